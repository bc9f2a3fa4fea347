/*
 * Builds three 256-entry byte tables at compile time from one list of key pairs, then converts by
 * table lookup. The two one-way tables start as the identity and are overwritten at the listed
 * keys; the two-way table is derived from them, so it has to be defined after both. Single bytes
 * index a table directly, while whole texts go through MapBytes.
 */
#include "layout_map.h"

#include <array>
#include <utility>

namespace {

// Latin key character, Cyrillic letter on the same key (Windows-1251).
constexpr std::pair<unsigned char, unsigned char> kKeys[] = {
    {'q', 233}, {'Q', 201}, {'w', 246}, {'W', 214}, {'e', 243}, {'E', 211},
    {'r', 234}, {'R', 202}, {'t', 229}, {'T', 197}, {'y', 237}, {'Y', 205},
    {'u', 227}, {'U', 195}, {'i', 248}, {'I', 216}, {'o', 249}, {'O', 217},
    {'p', 231}, {'P', 199}, {'[', 245}, {'{', 213}, {']', 250}, {'}', 218},
    {'a', 244}, {'A', 212}, {'s', 251}, {'S', 219}, {'d', 226}, {'D', 194},
    {'f', 224}, {'F', 192}, {'g', 239}, {'G', 207}, {'h', 240}, {'H', 208},
    {'j', 238}, {'J', 206}, {'k', 235}, {'K', 203}, {'l', 228}, {'L', 196},
    {';', 230}, {':', 198}, {'\'', 253}, {'"', 221},
    {'z', 255}, {'Z', 223}, {'x', 247}, {'X', 215}, {'c', 241}, {'C', 209},
    {'v', 236}, {'V', 204}, {'b', 232}, {'B', 200}, {'n', 242}, {'N', 210},
    {'m', 252}, {'M', 220}, {',', 225}, {'<', 193}, {'.', 254}, {'>', 222},
};
// Checks the count only. Neither column may repeat a byte, or a later pair overwrites an earlier
// one and the two tables stop undoing each other.
static_assert(std::size(kKeys) == 64);

constexpr ByteMap Identity()
{
    ByteMap map{};
    for (int b = 0; b < 256; ++b) map[b] = static_cast<unsigned char>(b);
    return map;
}

constexpr ByteMap MakeLatinToCyrillic()
{
    ByteMap map = Identity();
    for (auto [latin, cyrillic] : kKeys) map[latin] = cyrillic;
    return map;
}

constexpr ByteMap MakeCyrillicToLatin()
{
    ByteMap map = Identity();
    for (auto [latin, cyrillic] : kKeys) map[cyrillic] = latin;
    return map;
}

constexpr ByteMap kLatinToCyrillic = MakeLatinToCyrillic();
constexpr ByteMap kCyrillicToLatin = MakeCyrillicToLatin();

constexpr ByteMap MakeBothWays()
{
    ByteMap map{};
    for (int b = 0; b < 256; ++b) {
        const unsigned char latin = kCyrillicToLatin[b];
        // A byte the first table changes is a Cyrillic letter; any other takes the Latin table's
        // answer, which may be itself: 233 gives 'q', 'q' gives 233, '1' stays. Latin keys lie
        // below 128 and the letters from 192 up, so no byte is on both sides.
        map[b] = latin != b ? latin : kLatinToCyrillic[b];
    }
    return map;
}

constexpr ByteMap kBothWays = MakeBothWays();

} // namespace

const ByteMap& LayoutMap(LayoutDirection direction)
{
    switch (direction) {
    case LayoutDirection::LatinToCyrillic: return kLatinToCyrillic;
    case LayoutDirection::CyrillicToLatin: return kCyrillicToLatin;
    case LayoutDirection::BothWays: break;
    }
    // BothWays leaves the switch for this line, as would a value outside the enumeration.
    return kBothWays;
}

unsigned char LatinToCyrillicKey(unsigned char byte) { return kLatinToCyrillic[byte]; }
unsigned char CyrillicToLatinKey(unsigned char byte) { return kCyrillicToLatin[byte]; }
unsigned char BothWaysKey(unsigned char byte) { return kBothWays[byte]; }

unsigned char TransposeKey(unsigned char byte, LayoutDirection direction)
{
    return LayoutMap(direction)[byte];
}

Text TransposeLayout(std::string_view text, LayoutDirection direction)
{
    // Sized beforehand, as MapBytes writes through a bare pointer.
    Text out(text.size(), '\0');
    MapBytes(LayoutMap(direction), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
             reinterpret_cast<unsigned char*>(out.data()));
    return out;
}
