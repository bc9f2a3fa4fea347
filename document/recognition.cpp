#include "recognition.h"

#include "encoding_bigrams.h"

#include <algorithm>
#include <array>

namespace {

// Classes of the bigram table; keep in step with tools/make_russian_bigrams.py.
int CharClass(char32_t ch)
{
    if (ch < 0x80) return ((ch | 0x20) >= U'a' && (ch | 0x20) <= U'z') ? 1 : 0;
    if (ch >= 0x430 && ch <= 0x44F) return 2 + static_cast<int>(ch - 0x430);
    if (ch == 0x451) return 34;
    if (ch >= 0x410 && ch <= 0x42F) return 35 + static_cast<int>(ch - 0x410);
    if (ch == 0x401) return 67;
    return 68;
}

} // namespace

long RussianScore(std::string_view bytes, TextEncoding encoding)
{
    const SingleByteTable& table = SingleByteTableOf(encoding);
    std::array<unsigned char, 256> classOf{};
    for (int b = 0; b < 256; ++b) classOf[b] = static_cast<unsigned char>(CharClass(table.toUnicode[b]));
    long score = 0;
    int previous = 0;
    for (char c : bytes) {
        const int current = classOf[static_cast<unsigned char>(c)];
        score += kRussianBigrams[previous][current];
        previous = current;
    }
    return score;
}

namespace {

bool IsAsciiLetter(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

// Cyrillic words are runs of bytes above 0x7F in every Cyrillic code page;
// Western words are Latin letters with an accented one here and there. When
// neither shows (a lone "à" or "«"), Western: a Cyrillic text of one-letter
// words only is rarer still.
bool LooksWestern(std::string_view bytes)
{
    // What each byte is, as bits, so that the counts take no branch.
    constexpr unsigned kHigh = 1, kFromC0 = 2, kLatin = 4, kAsciiLetter = 8;
    static const std::array<unsigned char, 256> kinds = [] {
        const SingleByteTable& western = SingleByteTableOf(TextEncoding::Cp1252);
        std::array<unsigned char, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const char32_t ch = western.toUnicode[b];
            const bool latin = ch >= 0xC0 && ch != 0xD7 && ch != 0xF7 && ch < 0x250;
            t[b] = static_cast<unsigned char>((b >= 0x80 ? kHigh : 0) | (b >= 0xC0 ? kFromC0 : 0) | (latin ? kLatin : 0) |
                                              (IsAsciiLetter(static_cast<unsigned char>(b)) ? kAsciiLetter : 0));
        }
        return t;
    }();
    std::size_t highPairs = 0;
    std::size_t besideLatin = 0;
    unsigned before = kinds[' '];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned kind = kinds[static_cast<unsigned char>(bytes[i])];
        const unsigned after = i + 1 < bytes.size() ? kinds[static_cast<unsigned char>(bytes[i + 1])] : kinds[' '];
        // Not "«" beside a no-break space: a pair needs a byte from 0xC0 up,
        // a letter in every Cyrillic code page but CP866's first half.
        highPairs += kind & after & kHigh & ((kind | after) >> 1);
        besideLatin += (kind >> 2) & ((before | after) >> 3) & 1;
        before = kind;
    }
    return besideLatin >= highPairs;
}

// RussianScore() in three encodings at once: one pass over the bytes, the
// three sums kept apart so that they add up side by side.
std::array<long, 3> RussianScores(std::string_view bytes, const std::array<TextEncoding, 3>& encodings)
{
    std::array<std::array<unsigned char, 256>, 3> classOf{};
    for (std::size_t e = 0; e < 3; ++e) {
        const SingleByteTable& table = SingleByteTableOf(encodings[e]);
        for (int b = 0; b < 256; ++b) classOf[e][b] = static_cast<unsigned char>(CharClass(table.toUnicode[b]));
    }
    long a = 0, b = 0, c = 0;
    unsigned pa = 0, pb = 0, pc = 0;
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        const unsigned ca = classOf[0][byte], cb = classOf[1][byte], cc = classOf[2][byte];
        a += kRussianBigrams[pa][ca];
        b += kRussianBigrams[pb][cb];
        c += kRussianBigrams[pc][cc];
        pa = ca, pb = cb, pc = cc;
    }
    return {a, b, c};
}

// KOI8-U over KOI8-R when the bytes of the Ukrainian letters stand in words
// or alone ("і", "є") more often than beside other box-drawing characters.
bool ReadsAsUkrainian(std::string_view bytes)
{
    const SingleByteTable& koi8u = SingleByteTableOf(TextEncoding::Koi8u);
    const SingleByteTable& koi8r = SingleByteTableOf(TextEncoding::Koi8r);
    const auto isBox = [&](unsigned char b) {
        const char32_t ch = koi8u.toUnicode[b];
        return b >= 0x80 && !(ch >= 0x400 && ch <= 0x4FF);
    };
    std::size_t letters = 0;
    std::size_t boxes = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (koi8r.toUnicode[b] == koi8u.toUnicode[b]) continue;
        const bool framed = (i > 0 && isBox(static_cast<unsigned char>(bytes[i - 1]))) ||
                            (i + 1 < bytes.size() && isBox(static_cast<unsigned char>(bytes[i + 1])));
        (framed ? boxes : letters) += 1;
    }
    return letters > boxes;
}

// UTF-16 after a mark, as far as the sample goes: a sample shorter than the
// file may end inside a character.
bool ConvertsAsUtf16(std::string_view sample, const Utf8Stats& whole, bool bigEndian)
{
    if (whole.bytes % 2 != 0) return false;
    sample.remove_prefix(2);
    if (sample.size() + 2 < whole.bytes) {
        sample.remove_suffix(sample.size() % 2);
        if (sample.size() >= 2) {
            const auto hi = static_cast<unsigned char>(sample[sample.size() - (bigEndian ? 2 : 1)]);
            if (hi >= 0xD8 && hi <= 0xDB) sample.remove_suffix(2);
        }
    }
    std::string converted;
    return Utf16ToUtf8(sample, bigEndian, converted);
}

} // namespace

TextEncoding RecogniseEncoding(std::string_view sample, const Utf8Stats& whole)
{
    if (sample.starts_with(ByteOrderMark(TextEncoding::Utf8Bom))) return TextEncoding::Utf8Bom;
    for (const TextEncoding utf16 : {TextEncoding::Utf16Le, TextEncoding::Utf16Be})
        if (sample.starts_with(ByteOrderMark(utf16)) && ConvertsAsUtf16(sample, whole, utf16 == TextEncoding::Utf16Be))
            return utf16;
    if (whole.invalidBytes == 0) return TextEncoding::Utf8;
    if (whole.multiByteCharacters >= 8 * whole.invalidBytes) return TextEncoding::Utf8;
    // Binary data or an encrypted text: control bytes no text holds, more
    // than a stray one here and there (one byte in 256 of random bytes is
    // each value; a catalogue may hold a few unit separators).
    if (whole.controlBytes > whole.bytes / 1024) return TextEncoding::Cp1251;

    sample = sample.substr(0, std::size_t{1} << 20);
    if (LooksWestern(sample)) return TextEncoding::Cp1252;
    constexpr std::array<TextEncoding, 3> kCyrillic = {TextEncoding::Cp1251, TextEncoding::Koi8r, TextEncoding::Cp866};
    const std::array<long, 3> scores = RussianScores(sample, kCyrillic);
    TextEncoding best = kCyrillic[0];
    long bestScore = scores[0];
    for (std::size_t e = 1; e < kCyrillic.size(); ++e)
        if (scores[e] > bestScore) best = kCyrillic[e], bestScore = scores[e];
    if (best == TextEncoding::Koi8r && ReadsAsUkrainian(sample)) return TextEncoding::Koi8u;
    return best;
}

TextEncoding RecogniseEncoding(std::string_view bytes) { return RecogniseEncoding(bytes, ScanUtf8(bytes)); }
