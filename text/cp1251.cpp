/*
 * Converts between Windows-1251 and UTF-8 one character at a time. Decoding splits the bytes into
 * three ranges: ASCII as it is, 0x80..0xBF through a 64-entry table, 0xC0..0xFF by a fixed offset.
 * Encoding looks the character up in a table that inverts the same three rules, so a change to one
 * direction's ranges must be made in the other too.
 */
#include "cp1251.h"

#include "utf8_codec.h"

#include <array>

namespace {

constexpr std::array<char16_t, 64> kHighHalf = {
    // 0x80..0xBF
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// Reverse map for the characters above 0x7F that the code page holds.
struct ReverseTable {
    std::array<short, 0x10000> byteOf{};
    constexpr ReverseTable()
    {
        // Comes before the loops that fill in real bytes: 0 is itself a valid byte, so it cannot
        // mark a character without one.
        for (auto& b : byteOf) b = -1;
        for (int b = 0; b < 0x80; ++b) byteOf[b] = static_cast<short>(b);
        for (int i = 0; i < 64; ++i) byteOf[kHighHalf[i]] = static_cast<short>(0x80 + i);
        for (int i = 0; i < 64; ++i) byteOf[0x0410 + i] = static_cast<short>(0xC0 + i);
    }
};

const ReverseTable& Reverse()
{
    static const ReverseTable table;
    return table;
}

} // namespace

char32_t Cp1251ToUnicode(unsigned char byte)
{
    if (byte < 0x80) return byte;
    if (byte < 0xC0) return kHighHalf[byte - 0x80];
    // Byte 0xE0 gives 0x0410 + 0x20 = U+0430.
    return 0x0410 + (byte - 0xC0);
}

int UnicodeToCp1251(char32_t ch)
{
    // The table ends at U+FFFF; a larger character would index past it.
    if (ch >= 0x10000) return -1;
    return Reverse().byteOf[ch];
}

std::string Cp1251ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (unsigned char b : text) AppendUtf8(out, Cp1251ToUnicode(b));
    return out;
}

Text Utf8ToCp1251(std::string_view utf8)
{
    Text out;
    // Enough for any input, since each output byte uses up at least one input byte.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t ch = 0;
        std::size_t length = 0;
        if (DecodeUtf8Char(utf8.substr(i), ch, length) != Utf8Result::Ok) {
            // A malformed or cut-off sequence gives one '?' for its lead byte;
            // decoding goes on at the next byte.
            out += '?';
            ++i;
            continue;
        }
        i += length;
        const int byte = UnicodeToCp1251(ch);
        out += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return out;
}
