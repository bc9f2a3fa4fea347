#include "recognition.h"

#include "encoding_bigrams.h"

#include <algorithm>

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
    const SingleByteTable& western = SingleByteTableOf(TextEncoding::Cp1252);
    const auto isLatinLetter = [&](unsigned char b) {
        const char32_t ch = western.toUnicode[b];
        return ch >= 0xC0 && ch != 0xD7 && ch != 0xF7 && ch < 0x250;
    };
    std::size_t highPairs = 0;
    std::size_t besideLatin = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) continue;
        const unsigned char before = i > 0 ? static_cast<unsigned char>(bytes[i - 1]) : ' ';
        const unsigned char after = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : ' ';
        // Not "«" beside a no-break space: a pair needs a byte from 0xC0 up,
        // a letter in every Cyrillic code page but CP866's first half.
        highPairs += after >= 0x80 && (b >= 0xC0 || after >= 0xC0);
        besideLatin += isLatinLetter(b) && (IsAsciiLetter(before) || IsAsciiLetter(after));
    }
    return besideLatin >= highPairs;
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
    TextEncoding best = TextEncoding::Cp1251;
    long bestScore = RussianScore(sample, TextEncoding::Cp1251);
    for (const TextEncoding e : {TextEncoding::Koi8r, TextEncoding::Cp866}) {
        const long score = RussianScore(sample, e);
        if (score > bestScore) best = e, bestScore = score;
    }
    if (best == TextEncoding::Koi8r && ReadsAsUkrainian(sample)) return TextEncoding::Koi8u;
    return best;
}

TextEncoding RecogniseEncoding(std::string_view bytes) { return RecogniseEncoding(bytes, ScanUtf8(bytes)); }
