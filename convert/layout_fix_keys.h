#pragma once
// The keys of the word fixer (layout_fix.h) and of the program that makes
// its model: the 33 keys that carry a Russian letter on ЙЦУКЕН, numbered
// 1..33 in the order of kKeyLatin. Key 0 stands for the edge of a word in
// the n-grams. The pairs are layout_map.h's, and ` ~ for ё Ё besides (the
// whole-text maps leave Ё alone; a word typed on the wrong layout has it on
// that key).
#include <array>
#include <cstdint>

namespace layout_fix {

inline constexpr int kKeys = 33;
inline constexpr int kSymbols = kKeys + 1; // with the word edge

// Unshifted Latin character of each key, and the shifted one.
inline constexpr char kKeyLatin[kKeys + 1] = "abcdefghijklmnopqrstuvwxyz,.;'[]`";
inline constexpr char kKeyLatinShifted[kKeys + 1] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ<>:\"{}~";
// The lowercase Cyrillic letter of each key.
inline constexpr char32_t kKeyCyrillic[kKeys] = {
    U'ф', U'и', U'с', U'в', U'у', U'а', U'п', U'р', U'ш', U'о', U'л', U'д', U'ь', U'т', U'щ', U'з', U'й',
    U'к', U'ы', U'е', U'г', U'м', U'ц', U'ч', U'н', U'я', U'б', U'ю', U'ж', U'э', U'х', U'ъ', U'ё'};

// The first key that is not a letter on QWERTY.
inline constexpr int kFirstPunctuationKey = 27;

struct KeyOf {
    std::uint8_t key = 0; // 1..33; 0: not a key
    bool shifted = false;
};

// The key of an ASCII character.
constexpr std::array<KeyOf, 128> MakeAsciiKeys()
{
    std::array<KeyOf, 128> keys{};
    for (int k = 0; k < kKeys; ++k) {
        keys[static_cast<unsigned char>(kKeyLatin[k])] = {static_cast<std::uint8_t>(k + 1), false};
        keys[static_cast<unsigned char>(kKeyLatinShifted[k])] = {static_cast<std::uint8_t>(k + 1), true};
    }
    return keys;
}
inline constexpr std::array<KeyOf, 128> kAsciiKeys = MakeAsciiKeys();

// The key of a Cyrillic letter of the Russian alphabet; key 0 for any other character.
constexpr KeyOf CyrillicKey(char32_t ch)
{
    bool shifted = false;
    if (ch >= U'А' && ch <= U'Я') {
        ch += 0x20;
        shifted = true;
    } else if (ch == U'Ё') {
        ch = U'ё';
        shifted = true;
    }
    for (int k = 0; k < kKeys; ++k)
        if (kKeyCyrillic[k] == ch) return {static_cast<std::uint8_t>(k + 1), shifted};
    return {};
}

constexpr char32_t CyrillicOfKey(int key, bool shifted)
{
    const char32_t lower = kKeyCyrillic[key - 1];
    if (!shifted) return lower;
    return lower == U'ё' ? U'Ё' : lower - 0x20;
}

constexpr char LatinOfKey(int key, bool shifted) { return shifted ? kKeyLatinShifted[key - 1] : kKeyLatin[key - 1]; }

// A word's keys (lowercase) as one number, for the dictionary's hash: exact
// for words of up to 12 keys, mixed for longer ones. Ё counts as Е (its key
// as T's), since Russian text writes ещё and еще alike; no English word has
// the backtick that shares ё's key.
constexpr std::uint64_t KeyHash(const std::uint8_t* keys, int size)
{
    std::uint64_t h = 0;
    for (int i = 0; i < size; ++i) {
        if (i == 12) h *= 0x9E3779B97F4A7C15ull;
        const std::uint8_t key = keys[i] == 33 ? 20 : keys[i];
        h = (h << 5 | h >> 59) ^ key ^ (i >= 12 ? static_cast<std::uint64_t>(i) << 40 : 0);
    }
    return h ^ static_cast<std::uint64_t>(size) << 60;
}

// The mixing of a hash into a table's slot and fingerprint.
constexpr std::uint64_t MixHash(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

// Flags of a dictionary entry: the language, and whether the word is only
// ever written with a capital (a name) or in capitals (an abbreviation).
enum : std::uint8_t {
    kRussianWord = 1,
    kEnglishWord = 2,
    kRussianNameOnly = 4, // every Russian form starts with a capital
    kEnglishNameOnly = 8,
};

} // namespace layout_fix
