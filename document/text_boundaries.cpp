#include "text_boundaries.h"

#include "document.h"
#include "text_codec.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// A window reaches this far past `pos` at first, in the direction of the walk.
constexpr std::size_t kReach = 64;
// Each window a walk loads reaches twice as far as the one before, up to this,
// so a walk along a long word reloads seldom.
constexpr std::size_t kMaxSlide = 64 * 1024;
// The text on each side of a possible word break in Chinese, Japanese or Thai
// that the word rules see.
constexpr std::size_t kWordContext = 128;
// What a stray byte is to the break rules: a control, so it stays alone.
constexpr char16_t kStrayByte = 0x1A;

// Characters with no break rule but the default: no marks, joiners, prefixes,
// emoji or jamo among them. Between two of them there is a grapheme boundary.
bool IsPlain(char16_t u) { return u < 0x300 || (u >= 0x400 && u < 0x483) || (u >= 0x48A && u < 0x530); }

bool IsBreakByte(unsigned char b) { return b == '\r' || b == '\n'; }
bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

enum class Kind : std::uint8_t { Word, Blank, Other, LineBreak };

Kind KindOf(UChar32 c)
{
    if (c < 0x80) {
        if (c == ' ' || c == '\t') return Kind::Blank;
        const bool word = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        return word ? Kind::Word : Kind::Other;
    }
    const std::uint32_t category = U_GET_GC_MASK(c);
    if (category & U_GC_ZS_MASK) return Kind::Blank;
    if (category & (U_GC_L_MASK | U_GC_N_MASK | U_GC_PC_MASK)) return Kind::Word;
    return Kind::Other;
}

// Scripts written without spaces between words, which the word rules split by
// dictionary.
bool IsDictionaryScript(UChar32 c)
{
    if (c < 0x0E00) return false; // Thai is the first of them
    if (u_getIntPropertyValue(c, UCHAR_LINE_BREAK) == U_LB_COMPLEX_CONTEXT) return true;
    UErrorCode status = U_ZERO_ERROR;
    switch (uscript_getScript(c, &status)) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA: return true;
    default: return u_getIntPropertyValue(c, UCHAR_WORD_BREAK) == U_WB_KATAKANA;
    }
}

// Whether the grapheme rules break between c1 and c2 whatever comes before c1:
// neither is a mark, a joiner, a prefix or a regional indicator, and they are
// no two jamo of one Hangul syllable. A window whose start is not the line's
// trusts its grapheme boundaries from the first such break on.
bool BreaksRegardless(UChar32 c1, UChar32 c2)
{
    if (c1 < 0x80 && c2 < 0x80) return true; // CR LF never stands inside a window
    const auto g1 = static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(c1, UCHAR_GRAPHEME_CLUSTER_BREAK));
    const auto g2 = static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(c2, UCHAR_GRAPHEME_CLUSTER_BREAK));
    const auto plain = [](UGraphemeClusterBreak g) {
        switch (g) {
        case U_GCB_OTHER:
        case U_GCB_CONTROL:
        case U_GCB_CR:
        case U_GCB_LF:
        case U_GCB_L:
        case U_GCB_V:
        case U_GCB_T:
        case U_GCB_LV:
        case U_GCB_LVT: return true;
        default: return false;
        }
    };
    if (!plain(g1) || !plain(g2)) return false;
    if (g1 == U_GCB_L) return g2 != U_GCB_L && g2 != U_GCB_V && g2 != U_GCB_LV && g2 != U_GCB_LVT;
    if (g1 == U_GCB_LV || g1 == U_GCB_V) return g2 != U_GCB_V && g2 != U_GCB_T;
    if (g1 == U_GCB_LVT || g1 == U_GCB_T) return g2 != U_GCB_T;
    return true;
}

UBreakIterator* Clone(UBreakIteratorType type)
{
    struct Prototype {
        UBreakIterator* it = nullptr;
        explicit Prototype(UBreakIteratorType type)
        {
            UErrorCode status = U_ZERO_ERROR;
            it = ubrk_open(type, "", nullptr, 0, &status);
            if (U_FAILURE(status)) it = nullptr;
        }
        ~Prototype() { ubrk_close(it); }
        Prototype(const Prototype&) = delete;
        Prototype& operator=(const Prototype&) = delete;
    };
    thread_local Prototype characters(UBRK_CHARACTER), words(UBRK_WORD);
    const Prototype& prototype = type == UBRK_CHARACTER ? characters : words;
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = prototype.it ? ubrk_clone(prototype.it, &status) : nullptr;
    if (!it || U_FAILURE(status)) {
        ubrk_close(it);
        throw std::runtime_error("ICU break iterator unavailable");
    }
    return it;
}

bool IsPlainWord(char16_t u) { return IsPlain(u) && KindOf(u) == Kind::Word; }

struct Grapheme {
    std::size_t start = 0, end = 0;
    Kind kind = Kind::Other;
    bool dictionary = false; // starts with a character of a script split by dictionary
};

// The graphemes of a document, read through a window of one line's text
// decoded to UTF-16 for ICU. A walk asks for the grapheme at or before a
// position; a position the window cannot answer for reloads it around that
// position, larger each time the grapheme does not fit.
class Graphemes {
public:
    Graphemes(const Document& doc, const TextCodec& codec)
        : doc_(doc), codec_(codec), size_(doc.Size()), characters_(Clone(UBRK_CHARACTER))
    {
    }
    ~Graphemes()
    {
        ubrk_close(characters_);
        ubrk_close(words_);
        utext_close(&text_);
    }
    Graphemes(const Graphemes&) = delete;
    Graphemes& operator=(const Graphemes&) = delete;

    std::size_t Size() const { return size_; }

    // The grapheme holding the unit at pos; pos < Size().
    Grapheme At(std::size_t pos)
    {
        if (!InText(pos)) {
            const unsigned char b = doc_.At(pos);
            if (b == '\n') return {pos, pos + 1, Kind::LineBreak};
            if (b == '\r') return {pos, pos + (pos + 1 < size_ && doc_.At(pos + 1) == '\n' ? 2 : 1), Kind::LineBreak};
        }
        for (std::size_t reach = reach_;; reach *= 4) {
            if (InText(pos)) {
                const std::int32_t i = Index(pos);
                if (i >= trusted_) {
                    const std::int32_t start = StartOf(i);
                    const std::int32_t end = ubrk_following(characters_, start);
                    if (end != length() || !openRight_) return Make(start, end);
                }
            }
            Load(pos, std::max<std::size_t>(reach / 4, 16), reach);
        }
    }

    // The grapheme holding the unit before pos; 0 < pos <= Size().
    Grapheme Before(std::size_t pos)
    {
        if (!InText(pos - 1)) {
            const unsigned char b = doc_.At(pos - 1);
            if (b == '\n') return {pos >= 2 && doc_.At(pos - 2) == '\r' ? pos - 2 : pos - 1, pos, Kind::LineBreak};
            if (b == '\r') return {pos - 1, pos < size_ && doc_.At(pos) == '\n' ? pos + 1 : pos, Kind::LineBreak};
        }
        for (std::size_t reach = reach_;; reach *= 4) {
            if (InText(pos - 1)) {
                // Before the start of the grapheme just given: only back.
                if (const Known* k = KnownAt(pos); k && k->index > trusted_)
                    return Make(ubrk_preceding(characters_, k->index), k->index);
                const std::int32_t i = Index(pos - 1);
                if (i >= trusted_) {
                    const std::int32_t start = StartOf(i);
                    const std::int32_t end = ubrk_following(characters_, start);
                    if (end != length() || !openRight_) return Make(start, end);
                }
            }
            Load(pos, reach, std::max<std::size_t>(reach / 4, 16));
        }
    }

    // Word letters that are graphemes of their own for certain, skipped without
    // the break rules: from the boundary pos, forward past (or back over) the
    // plain word characters of the window each followed (preceded) by another
    // plain character. Returns the boundary reached, pos when none.
    std::size_t SkipPlainWordForward(std::size_t pos)
    {
        if (!InText(pos)) return pos;
        std::int32_t i = Index(pos);
        if (i < trusted_) return pos;
        const std::int32_t n = length();
        while (i + 1 < n && IsPlainWord(units_[i]) && IsPlain(units_[i + 1])) ++i;
        return lo_ + offsets_[i];
    }
    std::size_t SkipPlainWordBack(std::size_t pos)
    {
        if (!InText(pos - 1)) return pos;
        std::int32_t i = Index(pos);
        if (i <= trusted_) return pos;
        while (i > trusted_ && IsPlainWord(units_[i - 1]) && (i - 1 == trusted_ || IsPlain(units_[i - 2]))) --i;
        return lo_ + offsets_[i];
    }

    // Whether the word rules break at pos, a boundary between two word
    // graphemes, judged with kWordContext of text on either side.
    bool WordBreakAt(std::size_t pos)
    {
        for (std::size_t reach = std::max(reach_, 2 * kWordContext);; reach *= 4) {
            if (InText(pos) && pos > lo_ && (!openLeft_ || pos - lo_ >= kWordContext) &&
                (!openRight_ || hi_ - pos >= kWordContext)) {
                if (!wordsReady_) {
                    if (!words_) words_ = Clone(UBRK_WORD);
                    UErrorCode status = U_ZERO_ERROR;
                    ubrk_setUText(words_, &text_, &status);
                    wordsReady_ = true;
                }
                return ubrk_isBoundary(words_, Index(pos)) != 0;
            }
            Load(pos, reach, reach);
        }
    }

private:
    struct Known {
        std::size_t pos = std::numeric_limits<std::size_t>::max();
        std::int32_t index = 0;
    };

    std::int32_t length() const { return static_cast<std::int32_t>(units_.size()); }

    // pos is in the window's text: a byte of the line, no line break.
    bool InText(std::size_t pos) const { return loaded_ && pos >= lo_ && pos < hi_; }

    // The index of the UTF-16 unit where the character holding the byte at pos
    // starts; pos in [lo_, hi_].
    std::int32_t Index(std::size_t pos) const
    {
        if (const Known* k = KnownAt(pos)) return k->index;
        const auto offset = static_cast<std::uint32_t>(pos - lo_);
        const auto after = std::upper_bound(offsets_.begin(), offsets_.end(), offset);
        auto i = static_cast<std::int32_t>(after - offsets_.begin()) - 1;
        if (i < length() && U16_IS_TRAIL(units_[i])) --i;
        return i;
    }

    // A walk asks next about an end or a start it was just given.
    const Known* KnownAt(std::size_t pos) const
    {
        for (const Known& known : known_)
            if (known.pos == pos) return &known;
        return nullptr;
    }

    std::int32_t StartOf(std::int32_t i)
    {
        if (ubrk_current(characters_) == i || ubrk_isBoundary(characters_, i)) return i;
        return ubrk_preceding(characters_, i);
    }

    Grapheme Make(std::int32_t start, std::int32_t end)
    {
        UChar32 c = 0;
        U16_GET(units_.data(), 0, start, length(), c);
        const Grapheme g{lo_ + offsets_[start], lo_ + offsets_[end], KindOf(c), IsDictionaryScript(c)};
        known_[0] = {g.start, start};
        known_[1] = {g.end, end};
        return g;
    }

    // Decodes the line's text from up to `before` bytes before pos to up to
    // `after` bytes after it.
    void Load(std::size_t pos, std::size_t before, std::size_t after)
    {
        const std::size_t from = pos - std::min(pos, before);
        const std::size_t to = std::min(size_, pos + after);
        bytes_.clear();
        doc_.ForEachSpan(from, to - from, [this](std::string_view span) { bytes_.append(span); });
        const std::string_view bytes(bytes_);
        const std::size_t at = pos - from;

        std::size_t lo = 0, hi = bytes.size();
        bool openLeft = from > 0, openRight = to < size_;
        for (std::size_t k = at; k > 0; --k)
            if (IsBreakByte(static_cast<unsigned char>(bytes[k - 1]))) {
                lo = k;
                openLeft = false;
                break;
            }
        for (std::size_t k = at; k < bytes.size(); ++k)
            if (IsBreakByte(static_cast<unsigned char>(bytes[k]))) {
                hi = k;
                openRight = false;
                break;
            }
        // Cut into the text: start at a unit, a byte that is no continuation,
        // or one three continuations follow (no sequence holds it then).
        if (openLeft && codec_.IsUtf8()) {
            const auto c = [&](std::size_t k) { return IsContinuation(static_cast<unsigned char>(bytes[k])); };
            while (lo < at && c(lo) && !(lo >= 3 && c(lo - 1) && c(lo - 2) && c(lo - 3))) ++lo;
        }

        // At most two UTF-16 units a byte; written in place, then cut to size.
        units_.resize(2 * (hi - lo));
        offsets_.resize(2 * (hi - lo) + 1);
        char16_t* units = units_.data();
        std::uint32_t* offsets = offsets_.data();
        std::size_t n = 0;
        std::uint32_t offset = 0;
        const DecodeProgress progress =
            codec_.ForEachUnit(bytes.substr(lo, hi - lo), !openRight, [&](const TextUnit& unit) {
                offsets[n] = offset;
                if (unit.invalid) {
                    units[n++] = kStrayByte;
                } else if (unit.ch < 0x10000) {
                    units[n++] = static_cast<char16_t>(unit.ch);
                } else {
                    units[n++] = static_cast<char16_t>(U16_LEAD(unit.ch));
                    offsets[n] = offset + 1; // inside the character: never a boundary
                    units[n++] = static_cast<char16_t>(U16_TRAIL(unit.ch));
                }
                offset += unit.length;
                return true;
            });
        units_.resize(n);
        offsets_[n] = offset;
        offsets_.resize(n + 1);
        hi = lo + progress.bytes;

        lo_ = from + lo;
        hi_ = from + hi;
        openLeft_ = openLeft;
        openRight_ = openRight;
        trusted_ = openLeft ? std::numeric_limits<std::int32_t>::max() : 0;
        for (std::int32_t i = 0; openLeft && i < length();) {
            UChar32 c1 = 0, c2 = 0;
            U16_NEXT(units_.data(), i, length(), c1);
            if (i == length()) break;
            U16_GET(units_.data(), 0, i, length(), c2);
            if (BreaksRegardless(c1, c2)) {
                trusted_ = i;
                break;
            }
        }

        UErrorCode status = U_ZERO_ERROR;
        utext_openUChars(&text_, reinterpret_cast<const UChar*>(units_.data()), length(), &status);
        ubrk_setUText(characters_, &text_, &status);
        if (U_FAILURE(status)) throw std::runtime_error("ICU break iterator failed");
        wordsReady_ = false;
        known_[0] = known_[1] = Known{};
        loaded_ = true;
        reach_ = std::min(2 * reach_, kMaxSlide);
    }

    const Document& doc_;
    const TextCodec& codec_;
    const std::size_t size_;
    std::size_t reach_ = kReach;

    // The window: the text of [lo_, hi_), one line's or part of it.
    bool loaded_ = false;
    std::size_t lo_ = 0, hi_ = 0;
    bool openLeft_ = false, openRight_ = false; // the line goes on past lo_, hi_
    std::string bytes_;
    std::u16string units_;
    std::vector<std::uint32_t> offsets_;        // of each unit from lo_, and of the end
    std::int32_t trusted_ = 0;                  // the grapheme boundaries from here on are the line's own
    Known known_[2];                            // the last grapheme's start and end

    UText text_ = UTEXT_INITIALIZER;
    UBreakIterator* characters_ = nullptr;
    UBreakIterator* words_ = nullptr;
    bool wordsReady_ = false;
};

// Where the word holding word grapheme g ends and starts.
std::size_t WordEnd(Graphemes& text, const Grapheme& g)
{
    std::size_t end = g.end;
    bool dictionary = g.dictionary; // the grapheme before `end`
    while (end < text.Size()) {
        if (!dictionary) {
            const std::size_t skipped = text.SkipPlainWordForward(end);
            if (skipped != end) {
                end = skipped;
                continue;
            }
        }
        const Grapheme next = text.At(end);
        if (next.kind != Kind::Word) break;
        if ((dictionary || next.dictionary) && text.WordBreakAt(next.start)) break;
        end = next.end;
        dictionary = next.dictionary;
    }
    return end;
}

std::size_t WordStart(Graphemes& text, const Grapheme& g)
{
    std::size_t start = g.start;
    bool dictionary = g.dictionary; // the grapheme at `start`
    while (start > 0) {
        if (!dictionary) {
            const std::size_t skipped = text.SkipPlainWordBack(start);
            if (skipped != start) {
                start = skipped;
                continue;
            }
        }
        const Grapheme prev = text.Before(start);
        if (prev.kind != Kind::Word) break;
        if ((dictionary || prev.dictionary) && text.WordBreakAt(start)) break;
        start = prev.start;
        dictionary = prev.dictionary;
    }
    return start;
}

} // namespace

std::size_t NextGrapheme(const Document& doc, const TextCodec& codec, std::size_t pos)
{
    if (pos >= doc.Size()) return doc.Size();
    Graphemes text(doc, codec);
    return text.At(pos).end;
}

std::size_t PrevGrapheme(const Document& doc, const TextCodec& codec, std::size_t pos)
{
    pos = std::min(pos, doc.Size());
    if (pos == 0) return 0;
    Graphemes text(doc, codec);
    return text.Before(pos).start;
}

std::size_t GraphemeStart(const Document& doc, const TextCodec& codec, std::size_t pos)
{
    if (pos == 0 || pos >= doc.Size()) return std::min(pos, doc.Size());
    if (doc.At(pos - 1) == '\r' && doc.At(pos) == '\n') return pos - 1;
    Graphemes text(doc, codec);
    return text.At(pos).start;
}

bool IsGraphemeBoundary(const Document& doc, const TextCodec& codec, std::size_t pos)
{
    return pos <= doc.Size() && GraphemeStart(doc, codec, pos) == pos;
}

std::size_t NextWordStop(const Document& doc, const TextCodec& codec, std::size_t pos)
{
    const std::size_t size = doc.Size();
    if (pos >= size) return size;
    Graphemes text(doc, codec);
    Grapheme g = text.At(pos);
    if (g.kind == Kind::Word) pos = WordEnd(text, g);
    else if (g.kind != Kind::Blank) pos = g.end;
    while (pos < size) {
        g = text.At(pos);
        if (g.kind != Kind::Blank) break;
        pos = g.end;
    }
    return pos;
}

std::size_t PrevWordStop(const Document& doc, const TextCodec& codec, std::size_t pos)
{
    pos = std::min(pos, doc.Size());
    Graphemes text(doc, codec);
    while (pos > 0) {
        const Grapheme g = text.Before(pos);
        if (g.kind == Kind::Word) return WordStart(text, g);
        if (g.kind != Kind::Blank) return g.start;
        pos = g.start;
    }
    return 0;
}

std::pair<std::size_t, std::size_t> WordAround(const Document& doc, const TextCodec& codec, std::size_t pos)
{
    const std::size_t size = doc.Size();
    if (pos >= size) {
        pos = size;
        if (pos == 0) return {0, 0};
    }
    Graphemes text(doc, codec);
    if (pos < size) {
        const Grapheme g = text.At(pos);
        if (g.kind == Kind::Word) return {WordStart(text, g), WordEnd(text, g)};
    }
    if (pos > 0) {
        const Grapheme g = text.Before(pos);
        if (g.kind == Kind::Word) return {WordStart(text, g), WordEnd(text, g)};
    }
    if (pos == size) return {size, size};
    const Grapheme g = text.At(pos);
    return {g.start, g.end};
}
