// Find and Replace over any text: in UTF-8 (stray bytes and byte 0 among
// the letters), Windows-1251 or KOI8-R, held in chunks of a few bytes or as
// one string. A literal pattern finds what a plain decode-fold-and-compare
// finds (whole words by the editor's WordAround); every pattern, regexes
// too, finds the same matches over either holding, each on character
// boundaries, in order and without overlaps, counted and replaced alike.
#include "chunked_text.h"
#include "document.h"
#include "fuzz_input.h"
#include "text_boundaries.h"
#include "text_search.h"

#include <unicode/uchar.h>

#include <array>
#include <string>
#include <vector>

namespace {

// What texts and patterns are made of: letters that fold into each other,
// line breaks, word edges, regex syntax; a byte from 0xE8 up stands for itself.
constexpr std::array<std::string_view, 40> kPieces = {
    "а", "А", "ё", "Ё", "б", "a", "A", "k", "K", "\u212A", "s", "ſ", " ", "\r\n", "\n", "\r", "\0", "e",
    "\u0301", "中", "_", "-", "ghbdtn", "привет", ".", "*", "+", "?", "[", "]", "^", "$", "\\w", "\\b",
    "\\s", "(", ")", "|", "{2}", "$1"};

std::string Make(const std::string& bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0xE8) out += c;
        else out += kPieces[b % kPieces.size()];
    }
    return out;
}

struct Unit {
    std::size_t start, end;
    char32_t key;
};

std::vector<Unit> Units(const std::string& bytes, TextEncoding storage, bool fold)
{
    std::vector<Unit> out;
    std::size_t at = 0;
    TextCodec(storage).ForEachUnit(bytes, true, [&](const TextUnit& u) {
        char32_t key = u.invalid ? 0x110100 + u.ch : fold ? static_cast<char32_t>(u_foldCase(u.ch, U_FOLD_CASE_DEFAULT)) : u.ch;
        if (!u.invalid && (u.ch == '\r' || u.ch == '\n')) key = 0x110000;
        if (!u.invalid && u.ch == '\n' && !out.empty() && at > 0 && bytes[at - 1] == '\r' && out.back().end == at)
            out.back().end = at + 1;
        else
            out.push_back({at, at + u.length, key});
        at += u.length;
        return true;
    });
    return out;
}

std::vector<Match> Reference(const std::string& bytes, TextEncoding storage, const std::string& pattern, bool fold,
                             bool wholeWords, const Document& doc)
{
    const std::vector<Unit> text = Units(bytes, storage, fold);
    const std::vector<Unit> pat = Units(pattern, TextEncoding::Utf8, fold);
    for (const Unit& u : pat)
        if (u.key >= 0x110100) return {}; // a stray byte in the pattern finds nothing
    const auto edge = [&](std::size_t pos) {
        if (pos == 0 || pos == bytes.size()) return true;
        const auto [first, second] = WordAround(doc, doc.Codec(), pos);
        return first == pos || second == pos;
    };
    std::vector<Match> out;
    for (std::size_t i = 0; !pat.empty() && i + pat.size() <= text.size();) {
        bool same = true;
        for (std::size_t k = 0; k < pat.size() && same; ++k) same = text[i + k].key == pat[k].key;
        const Match m{text[i].start, text[i + pat.size() - 1].end};
        if (same && (!wholeWords || (edge(m.start) && edge(m.end)))) {
            out.push_back(m);
            i += pat.size();
        } else {
            ++i;
        }
    }
    return out;
}

std::vector<Match> All(const TextSearch& search, const SearchText& text)
{
    std::vector<Match> out;
    std::size_t from = 0;
    while (auto found = search.FindNext(text, from, Wrap::No)) {
        out.push_back(found->match);
        from = search.ResumeAfter(text, found->match);
        if (from > text.Size() || out.size() > 100000) break;
    }
    return out;
}

bool OnBoundary(const std::string& bytes, TextEncoding storage, std::size_t pos)
{
    if (pos == 0 || pos == bytes.size()) return true;
    if (bytes[pos] == '\n' && bytes[pos - 1] == '\r') return false;
    return TextCodec(storage).UnitStart(bytes, pos) == pos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const unsigned char flags = input.Byte();
    const unsigned char shape = input.Byte();
    SearchOptions options;
    options.matchCase = flags & 1 ? MatchCase::Yes : MatchCase::No;
    options.wholeWords = flags & 2 ? WholeWords::Yes : WholeWords::No;
    options.kind = flags & 4 ? PatternKind::Regex : PatternKind::Literal;
    options.otherLayout = flags & 8 ? OtherLayout::Yes : OtherLayout::No;
    const TextEncoding storage = (flags >> 4) % 3 == 0 ? TextEncoding::Utf8
                                 : (flags >> 4) % 3 == 1 ? TextEncoding::Cp1251
                                                         : TextEncoding::Koi8r;
    const std::string pattern = Make(input.Bytes(shape % 8));
    std::string text = Make(input.Rest());
    if (storage != TextEncoding::Utf8) {
        // The text's characters the code page has, in it; the others left out.
        std::string encoded;
        TextCodec(TextEncoding::Utf8).ForEachUnit(text, true, [&](const TextUnit& u) {
            char b[4];
            if (!u.invalid && TextCodec(storage).Encode(u.ch, b) == 1) encoded += b[0];
            return true;
        });
        text = encoded;
    }

    const TextSearch search(pattern, options);
    Document chunked(ChunkLimits{3, 6, 1});
    chunked.Load(text, storage);
    const SearchText whole(text, storage), pieces(chunked);
    std::vector<Match> found;
    try {
        found = All(search, whole);
        FUZZ_CHECK(All(search, pieces) == found);
        FUZZ_CHECK(search.Count(pieces).count == found.size());
        FUZZ_CHECK(search.MatchesIn(pieces, 0, text.size(), 100001) == found);
        const ReplaceAllResult replaced = search.ReplaceAll(pieces, "<$1>");
        FUZZ_CHECK(replaced.count == found.size());
    } catch (const SearchError&) {
        return 0; // a regex past PCRE2's limits
    }
    std::size_t end = 0;
    for (const Match& m : found) {
        FUZZ_CHECK(m.start >= end && m.end >= m.start && m.end <= text.size());
        FUZZ_CHECK(OnBoundary(text, storage, m.start) && OnBoundary(text, storage, m.end));
        FUZZ_CHECK(options.otherLayout == OtherLayout::Yes || m.as == FoundAs::Typed);
        end = m.end;
    }
    if (options.kind == PatternKind::Literal && options.otherLayout == OtherLayout::No)
        FUZZ_CHECK(found == Reference(text, storage, pattern, options.matchCase == MatchCase::No,
                                      options.wholeWords == WholeWords::Yes, chunked));
    return 0;
}
