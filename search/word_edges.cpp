// Whole words: a match's edges against the editor's words (text_boundaries.h).
#include "document.h"
#include "search_internal.h"
#include "text_boundaries.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>

namespace search_detail {

namespace {

// Up to 4 bytes of the text ending at `pos` (before) or starting there (at).
struct Bytes4 {
    unsigned char b[4] = {};
    std::size_t n = 0;
};

Bytes4 Fetch(const SearchText& text, std::size_t lo, std::size_t hi, const View* view)
{
    Bytes4 out;
    out.n = hi - lo;
    if (view && lo >= view->start && hi <= view->End()) {
        std::memcpy(out.b, view->data + (lo - view->start), out.n);
    } else {
        const std::string bytes = text.Bytes(lo, out.n);
        out.n = bytes.size();
        std::memcpy(out.b, bytes.data(), out.n);
    }
    return out;
}

struct Unit {
    char32_t ch = 0;
    bool invalid = false;
};

Unit DecodeAt(const SearchText& text, const TextCodec& codec, std::size_t pos, const View* view)
{
    const Bytes4 bytes = Fetch(text, pos, std::min(text.Size(), pos + 4), view);
    TextUnit unit;
    codec.Decode(std::string_view(reinterpret_cast<const char*>(bytes.b), bytes.n), &unit, 1, true);
    return {unit.ch, unit.invalid};
}

Unit DecodeBefore(const SearchText& text, const TextCodec& codec, std::size_t pos, const View* view)
{
    if (!codec.IsUtf8()) return DecodeAt(text, codec, pos - 1, view);
    const Bytes4 bytes = Fetch(text, pos - std::min<std::size_t>(pos, 4), pos, view);
    std::size_t j = bytes.n - 1;
    while (j > 0 && (bytes.b[j] & 0xC0) == 0x80) --j;
    TextUnit unit;
    codec.Decode(std::string_view(reinterpret_cast<const char*>(bytes.b + j), bytes.n - j), &unit, 1, true);
    if (unit.invalid || j + unit.length != bytes.n) return {bytes.b[bytes.n - 1], true};
    return {unit.ch, false};
}

// Characters that join no grapheme but by the default rule and take no part
// in the word rules of Chinese, Japanese or Thai: between two of them the
// editor's word boundary is just whether both are word characters.
bool IsPlain(const Unit& u)
{
    const char32_t c = u.ch;
    return !u.invalid && (c < 0x300 || (c >= 0x400 && c < 0x483) || (c >= 0x48A && c < 0x530));
}

// A letter, a digit or a connector, as text_boundaries.h counts word characters.
bool IsWordCharacter(char32_t c)
{
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_PC_MASK)) != 0;
}

// The editor's own answer: pos is an edge when the word (or grapheme)
// WordAround finds there starts or ends at pos.
bool EdgeByWordAround(const Document& doc, std::size_t pos)
{
    const TextCodec codec = doc.Codec();
    const auto [first, second] = WordAround(doc, codec, pos);
    return first == pos || second == pos;
}

// The same over text that is no Document: the line around pos, at most 1 KiB
// each side (more than the word rules ever look at), as a small document.
bool EdgeInWindow(const SearchText& text, std::size_t pos)
{
    constexpr std::size_t kReach = 1024;
    const std::size_t lo = pos - std::min(pos, kReach);
    const std::string bytes = text.Bytes(lo, pos - lo + kReach);
    std::size_t a = 0, b = bytes.size();
    const std::size_t at = pos - lo;
    for (std::size_t i = at; i-- > 0;)
        if (IsBreakByte(static_cast<unsigned char>(bytes[i]))) {
            a = i + 1;
            break;
        }
    for (std::size_t i = at; i < bytes.size(); ++i)
        if (IsBreakByte(static_cast<unsigned char>(bytes[i]))) {
            b = i;
            break;
        }
    // A window cut inside a UTF-8 sequence starts with stray bytes, which stay
    // graphemes of their own far from pos.
    Document window;
    window.Load(bytes.substr(a, b - a), text.Storage());
    return EdgeByWordAround(window, at - a);
}

} // namespace

bool IsWordEdge(const SearchText& text, std::size_t pos, const View* view)
{
    if (pos == 0 || pos >= text.Size()) return true;
    const TextCodec codec(text.Storage());
    const Unit before = DecodeBefore(text, codec, pos, view);
    const Unit at = DecodeAt(text, codec, pos, view);
    if (IsPlain(before) && IsPlain(at)) return !(IsWordCharacter(before.ch) && IsWordCharacter(at.ch));
    if (text.Doc()) return EdgeByWordAround(*text.Doc(), pos);
    return EdgeInWindow(text, pos);
}

} // namespace search_detail
