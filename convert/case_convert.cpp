#include "case_convert.h"

#include <utility>

namespace {

// Lower-case member first.
constexpr std::pair<unsigned char, unsigned char> kExtraPairs[] = {
    {184, 168}, // ё Ё
    {131, 129}, // ѓ Ѓ
    {144, 128}, // ђ Ђ
    {154, 138}, // љ Љ
    {156, 140}, // њ Њ
    {157, 141}, // ќ Ќ
    {158, 142}, // ћ Ћ
    {159, 143}, // џ Џ
    {162, 161}, // ў Ў
    {179, 178}, // і І
    {180, 165}, // ґ Ґ
    {186, 170}, // є Є
    {188, 163}, // ј Ј
    {190, 189}, // ѕ Ѕ
    {191, 175}, // ї Ї
};

constexpr ByteMap MakeMap(bool toUpper)
{
    ByteMap map{};
    for (int b = 0; b < 256; ++b) map[b] = static_cast<unsigned char>(b);
    auto pair = [&](int lower, int upper) {
        if (toUpper) map[lower] = static_cast<unsigned char>(upper);
        else map[upper] = static_cast<unsigned char>(lower);
    };
    for (int i = 0; i < 26; ++i) pair('a' + i, 'A' + i);
    for (int i = 0; i < 32; ++i) pair(224 + i, 192 + i);
    for (auto [lower, upper] : kExtraPairs) pair(lower, upper);
    return map;
}

constexpr ByteMap kUpper = MakeMap(true);
constexpr ByteMap kLower = MakeMap(false);

Text MapText(std::string_view text, const ByteMap& map)
{
    Text out(text.size(), '\0');
    MapBytes(map, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
             reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

} // namespace

unsigned char UpperCaseByte(unsigned char byte) { return kUpper[byte]; }
unsigned char LowerCaseByte(unsigned char byte) { return kLower[byte]; }
const ByteMap& UpperCaseMap() { return kUpper; }
const ByteMap& LowerCaseMap() { return kLower; }
Text UpperCaseText(std::string_view text) { return MapText(text, kUpper); }
Text LowerCaseText(std::string_view text) { return MapText(text, kLower); }
