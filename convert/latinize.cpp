/*
 * Replaces each Windows-1251 byte with its Latin form through tables built at compile time. One
 * table of string views holds the forms and serves the single-byte and single-character lookups.
 * The second, derived from it, splits each form into length and byte columns for ExpandBytes,
 * which converts whole texts, so both routes give the same result.
 */
#include "latinize.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<char, 256> MakeIdentityBytes()
{
    std::array<char, 256> bytes{};
    for (int b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
    return bytes;
}

// The one-byte views in kTable point into this array, so it must have static storage and outlive
// them.
constexpr std::array<char, 256> kIdentityBytes = MakeIdentityBytes();

// А..Я (192..223); the small letters (224..255) take the same forms in small letters.
constexpr std::string_view kCapitals[32] = {
    "A", "B", "V", "G", "D", "E", "ZH", "Z", "I", "J", "K", "L", "M", "N", "O", "P",
    "R", "S", "T", "U", "F", "H", "TS", "CH", "SH", "SCH", "'", "Y", "'", "E", "YU", "YA",
};
constexpr std::string_view kSmall[32] = {
    "a", "b", "v", "g", "d", "e", "zh", "z", "i", "j", "k", "l", "m", "n", "o", "p",
    "r", "s", "t", "u", "f", "h", "ts", "ch", "sh", "sch", "'", "y", "'", "e", "yu", "ya",
};

constexpr unsigned char kCapitalYo = 168;
constexpr unsigned char kSmallYo = 184;

constexpr std::array<std::string_view, 256> MakeTable()
{
    std::array<std::string_view, 256> table{};
    for (int b = 0; b < 256; ++b) table[b] = std::string_view(&kIdentityBytes[b], 1);
    for (int i = 0; i < 32; ++i) {
        // For example, i = 25 puts "SCH" at 217 and "sch" at 249.
        table[192 + i] = kCapitals[i];
        table[224 + i] = kSmall[i];
    }
    table[kCapitalYo] = "YO";
    table[kSmallYo] = "yo";
    return table;
}

constexpr std::array<std::string_view, 256> kTable = MakeTable();

constexpr ExpandTable MakeExpandTable()
{
    ExpandTable table{};
    for (int b = 0; b < 256; ++b) {
        const std::string_view form = kTable[b];
        table.length[b] = static_cast<unsigned char>(form.size());
        // Reading form[0] needs no check, since no entry is empty: even byte 0 has a view of
        // length 1.
        table.first[b] = static_cast<unsigned char>(form[0]);
        table.second[b] = static_cast<unsigned char>(form.size() > 1 ? form[1] : 0);
        table.third[b] = static_cast<unsigned char>(form.size() > 2 ? form[2] : 0);
    }
    return table;
}

constexpr ExpandTable kExpandTable = MakeExpandTable();

} // namespace

const ExpandTable& LatinizeTable() { return kExpandTable; }

std::string_view LatinizeByte(unsigned char byte) { return kTable[byte]; }

Text LatinizeChar(std::string_view oneChar)
{
    if (oneChar.size() != 1) return Text(oneChar);
    // Without the cast, a signed char would make byte 192 the index -64.
    return Text(LatinizeByte(static_cast<unsigned char>(oneChar[0])));
}

Text LatinizeText(std::string_view text)
{
    // In blocks, so that a long text needs no room for three times its size.
    constexpr std::size_t kBlock = 16 * 1024;
    unsigned char buffer[kBlock * kMaxExpansion];
    Text out;
    out.reserve(text.size() + text.size() / 4);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t done = 0; done < text.size(); done += kBlock) {
        // Bytes expand independently, so a block may end anywhere: 40000 bytes go as 16384, 16384
        // and 7232.
        const std::size_t size = std::min(kBlock, text.size() - done);
        const std::size_t written = ExpandBytes(kExpandTable, in + done, size, buffer);
        out.append(reinterpret_cast<const char*>(buffer), written);
    }
    return out;
}
