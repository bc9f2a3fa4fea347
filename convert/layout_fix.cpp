#include "layout_fix.h"

#include "layout_fix_keys.h"
#include "text_position.h"
#include "utf8_codec.h"

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace layout_fix {
namespace statistics {
struct FrequentWord {
    const char* keys;
    std::uint32_t count;
};
#include "layout_fix_statistics.inc"
} // namespace statistics

// The dictionary's hash table, made at build time (layout_fix_dictionary.cpp).
extern "C" const std::uint32_t vemtor_layout_fix_dictionary[];
extern "C" const std::uint32_t vemtor_layout_fix_dictionary_end[];
} // namespace layout_fix

using namespace layout_fix;

namespace {

// ---- the model's weights, in nats ----

// A word of the dictionary that is not among the frequent ones costs half its
// trigram cost and this much; a word in neither costs its trigram cost and
// kUnknownWord more.
constexpr float kDictionaryWord = 5.0f;
constexpr float kUnknownWord = 5.0f;
// Case: a capital first letter (sentence starts, names), all capitals, and
// any other mix (which is rarely a word).
constexpr float kCapitalized = 1.0f;
constexpr float kAllCapitals = 2.5f;
constexpr float kMixedCase = 9.0f;
constexpr float kCamelCase = 3.0f; // a capital inside an English reading starts a new word
constexpr float kLowercaseName = 3.0f; // a word the dictionary has only with a capital, written without one
// Punctuation in a word's reading: at its edges ("word," "(word"), and
// between letters ("file.txt", "e.g").
constexpr float kEdgePunctuation = 0.4f;
constexpr float kInnerPunctuation = 5.0f;
// The same in a word typed on the wrong layout: English has few words with
// punctuation inside ("e.g"), and Russian letters give it often.
constexpr float kInnerPunctuationTyped = 9.0f;
// A word typed on the wrong layout, and a word of the other language in the
// middle of text (a name, a term, a command), each against a word of the
// text's own. Latin words in Russian text are common; Russian ones in English
// text are not.
const float kLogWrongLayout = std::log(0.04f);
const float kLogLatinInRussian = std::log(0.1f);
const float kLogLatinLetterInRussian = std::log(0.02f);
const float kLogCyrillicInEnglish = std::log(0.02f);
// A Cyrillic run that is no Russian word (an abbreviation typed on the wrong
// layout: ЗДЕ for PLT) in English text is rarer still.
const float kLogUnknownCyrillicInEnglish = std::log(0.004f);
const float kLogRightLayout = std::log(0.9f);
// A reading on the wrong layout that is no word of the other language needs
// this much more; a word of one letter in quotes (a key's name, «d») more still.
constexpr float kUnknownRussianWord = 2.0f;
constexpr float kUnknownEnglishWord = 1.5f;
constexpr float kUnknownShortEnglishWord = 3.5f; // of up to three letters
constexpr float kLoneLetter = 5.0f;
constexpr float kNever = -1e9f;
// Changing language from one word to the next, after a space, a hyphen, the
// end of a sentence and a line break.
constexpr float kSwitchAfterSpace = 3.5f;
constexpr float kSwitchInHyphenated = 8.0f;
constexpr float kSwitchAfterSentence = 2.5f;
constexpr float kSwitchAfterLine = 1.5f;
// FixTypedWord sees no words after the one typed: a short word changes only
// by this much more.
constexpr float kTypedShortWordMargin = 1.5f;

constexpr int kMaxWordKeys = 48; // longer runs are left alone
constexpr int kMaxEdgeKeys = 3;  // punctuation keys at a word's edge that may be letters

enum Lang : int { kEnglish = 0, kRussian = 1 };

// ---- the model ----

// The frequent words of both languages, by their keys' hash: a slot holds
// 32 bits of the mixed hash (never 0; 0 is an empty slot) and the word's cost
// in each language in 256ths of a nat (kAbsent where it is not frequent).
// 128 KiB: it stays in the CPU's cache.
class FrequentWords {
public:
    static constexpr std::uint16_t kAbsent = 0xFFFF;

    FrequentWords()
    {
        Add(statistics::kRussianFrequent, std::size(statistics::kRussianFrequent), statistics::kRussianWordsCounted,
            kRussian);
        Add(statistics::kEnglishFrequent, std::size(statistics::kEnglishFrequent), statistics::kEnglishWordsCounted,
            kEnglish);
    }

    // The costs in both languages, or nullptr for a word frequent in neither.
    const std::uint16_t* Find(std::uint64_t hash) const
    {
        const std::uint64_t mixed = MixHash(hash);
        const std::uint32_t check = static_cast<std::uint32_t>(mixed >> 32) | 1;
        std::size_t slot = mixed & (kSlots - 1);
        while (slots_[slot].check) {
            if (slots_[slot].check == check) return slots_[slot].cost;
            slot = (slot + 1) & (kSlots - 1);
        }
        return nullptr;
    }

private:
    static constexpr std::size_t kSlots = 1 << 14;
    struct Slot {
        std::uint32_t check = 0;
        std::uint16_t cost[2] = {kAbsent, kAbsent};
    };

    void Add(const statistics::FrequentWord* words, std::size_t count, std::uint64_t total, Lang language)
    {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t keys[kMaxWordKeys];
            int n = 0;
            for (const char* c = words[i].keys; *c && n < kMaxWordKeys; ++c)
                keys[n++] = kAsciiKeys[static_cast<unsigned char>(*c)].key;
            const std::uint64_t mixed = MixHash(KeyHash(keys, n));
            const std::uint32_t check = static_cast<std::uint32_t>(mixed >> 32) | 1;
            std::size_t slot = mixed & (kSlots - 1);
            while (slots_[slot].check && slots_[slot].check != check) slot = (slot + 1) & (kSlots - 1);
            slots_[slot].check = check;
            const float cost = -std::log(static_cast<float>(words[i].count) / static_cast<float>(total));
            slots_[slot].cost[language] = static_cast<std::uint16_t>(std::lround(cost * 256));
        }
    }

    std::array<Slot, kSlots> slots_{};
};

const FrequentWords& Frequent()
{
    static const FrequentWords words;
    return words;
}

// The dictionary entry of a word's keys: its flags, 0 when absent.
std::uint8_t DictionaryFlags(std::uint64_t hash)
{
    static const std::size_t slots =
        static_cast<std::size_t>(vemtor_layout_fix_dictionary_end - vemtor_layout_fix_dictionary);
    const std::uint64_t h = MixHash(hash);
    std::uint32_t fingerprint = static_cast<std::uint32_t>(h >> 36) & 0x0FFFFFFF;
    if (fingerprint == 0) fingerprint = 1;
    std::size_t slot = h & (slots - 1);
    while (const std::uint32_t entry = vemtor_layout_fix_dictionary[slot]) {
        if (entry >> 4 == fingerprint) return static_cast<std::uint8_t>(entry & 15);
        slot = (slot + 1) & (slots - 1);
    }
    return 0;
}

const std::uint8_t* TrigramTable(Lang language)
{
    return language == kRussian ? statistics::kRussianTrigramCost : statistics::kEnglishTrigramCost;
}

float TrigramCostOf(Lang language, const std::uint8_t* keys, int n)
{
    const std::uint8_t* table = TrigramTable(language);
    unsigned sum = 0;
    int a = 0, b = 0;
    for (int i = 0; i < n; ++i) {
        sum += table[(a * kSymbols + b) * kSymbols + keys[i]];
        a = b;
        b = keys[i];
    }
    sum += table[(a * kSymbols + b) * kSymbols];
    return static_cast<float>(sum) * 0.125f;
}

// Unknown < a name (only ever written with a capital) < a dictionary word < a frequent word.
// Both languages' trigram costs of the same keys, in one pass.
void TrigramCostsOf(const std::uint8_t* keys, int n, float costs[2])
{
    const std::uint8_t* english = statistics::kEnglishTrigramCost;
    const std::uint8_t* russian = statistics::kRussianTrigramCost;
    unsigned sumEnglish = 0, sumRussian = 0;
    int b = 0, ab = 0; // ab: (a * kSymbols + b) * kSymbols
    for (int i = 0; i < n; ++i) {
        const int c = keys[i];
        sumEnglish += english[ab + c];
        sumRussian += russian[ab + c];
        ab = (b * kSymbols + c) * kSymbols;
        b = c;
    }
    sumEnglish += english[ab];
    sumRussian += russian[ab];
    costs[kEnglish] = static_cast<float>(sumEnglish) * 0.125f;
    costs[kRussian] = static_cast<float>(sumRussian) * 0.125f;
}

enum class WordKind : std::uint8_t { Unknown, Name, Dictionary, Frequent };

struct WordCostResult {
    float cost = 0;
    WordKind kind = WordKind::Unknown;
};

enum class Case : std::uint8_t { Lower, Capitalized, Upper, Mixed };

Case CaseOf(const bool* shifted, int n)
{
    int upper = 0;
    for (int i = 0; i < n; ++i) upper += shifted[i];
    if (upper == 0) return Case::Lower;
    if (shifted[0] && upper == 1) return Case::Capitalized;
    if (upper == n) return Case::Upper;
    return Case::Mixed;
}

// -ln P(word) in a language, the case included.
float CaseCost(Case wordCase, bool nameOnly)
{
    switch (wordCase) {
    case Case::Lower: return nameOnly ? kLowercaseName : 0;
    case Case::Capitalized: return nameOnly ? 0 : kCapitalized;
    case Case::Upper: return kAllCapitals;
    case Case::Mixed: break;
    }
    return kMixedCase;
}

// How exactly a word's cost is wanted: exactly (which looks in the
// dictionary), or bounds that the frequent words and trigrams alone give.
enum class Precision { Exact, Lower, Upper };

WordCostResult CostOfWord(Lang language, const std::uint8_t* keys, const bool* shifted, int n,
                          Precision precision = Precision::Exact)
{
    WordCostResult result;
    const std::uint64_t hash = KeyHash(keys, n);
    const Case wordCase = CaseOf(shifted, n);
    bool nameOnly = false;
    const std::uint16_t* frequent = Frequent().Find(hash);
    if (frequent && frequent[language] != FrequentWords::kAbsent) {
        result.cost = frequent[language] * (1.0f / 256);
        result.kind = WordKind::Frequent;
    } else if (precision != Precision::Exact) {
        const float trigrams = TrigramCostOf(language, keys, n);
        const float dictionary = 0.5f * trigrams + kDictionaryWord;
        if (precision == Precision::Lower) {
            result.cost = dictionary + std::min(CaseCost(wordCase, false), CaseCost(wordCase, true));
            result.kind = WordKind::Frequent;
        } else {
            result.cost = std::max({trigrams + kUnknownWord + CaseCost(wordCase, false),
                                    dictionary + CaseCost(wordCase, false), dictionary + CaseCost(wordCase, true)});
        }
        return result;
    } else {
        const std::uint8_t flags = DictionaryFlags(hash);
        const std::uint8_t word = language == kRussian ? kRussianWord : kEnglishWord;
        const float trigrams = TrigramCostOf(language, keys, n);
        if (flags & word) {
            nameOnly = flags & (language == kRussian ? kRussianNameOnly : kEnglishNameOnly);
            result.cost = 0.5f * trigrams + kDictionaryWord;
            result.kind = nameOnly ? WordKind::Name : WordKind::Dictionary;
        } else {
            result.cost = trigrams + kUnknownWord;
        }
    }
    result.cost += CaseCost(wordCase, nameOnly);
    return result;
}

// ---- characters ----

enum CharClass : std::uint8_t {
    kSpace,
    kNewline,
    kSeparator,   // punctuation that ends no sentence: ( ) « » — and the like
    kSentenceEnd, // ! ?
    kHyphen,
    kCode,   // digits, _ @ / \ % $ # & * = + | ^, letters of other scripts, stray bytes
    kLatin,  // a Latin letter
    kKeyPunct, // , . ; ' [ ] ` < > : " { } ~
    kCyrillic, // a letter of the Russian alphabet
};

constexpr std::array<CharClass, 128> MakeAsciiClasses()
{
    std::array<CharClass, 128> classes{};
    for (int c = 0; c < 128; ++c) classes[c] = kSeparator;
    for (int c = '0'; c <= '9'; ++c) classes[c] = kCode;
    for (const char c : std::string_view("_@/\\%$#&*=+|^")) classes[static_cast<unsigned char>(c)] = kCode;
    for (int c = 'a'; c <= 'z'; ++c) classes[c] = kLatin;
    for (int c = 'A'; c <= 'Z'; ++c) classes[c] = kLatin;
    for (const char c : std::string_view(",.;'[]`<>:\"{}~")) classes[static_cast<unsigned char>(c)] = kKeyPunct;
    classes[' '] = kSpace;
    classes['\t'] = kSpace;
    classes['\n'] = kNewline;
    classes['\r'] = kNewline;
    classes['\f'] = kNewline;
    classes['\v'] = kNewline;
    classes['!'] = kSentenceEnd;
    classes['?'] = kSentenceEnd;
    classes['-'] = kHyphen;
    return classes;
}
constexpr std::array<CharClass, 128> kAsciiClasses = MakeAsciiClasses();

struct CharInfo {
    CharClass cls = kCode;
    std::uint8_t key = 0;
    bool shifted = false;
    std::uint8_t length = 1;
};

constexpr std::array<CharInfo, 128> MakeAsciiInfo()
{
    std::array<CharInfo, 128> info{};
    for (int c = 0; c < 128; ++c) info[c] = {kAsciiClasses[c], kAsciiKeys[c].key, kAsciiKeys[c].shifted, 1};
    return info;
}
constexpr std::array<CharInfo, 128> kAsciiInfo = MakeAsciiInfo();

// U+0400..U+047F, the two-byte sequences D0 80..D1 BF: the Russian letters,
// and letters of other languages written in Cyrillic.
constexpr std::array<CharInfo, 128> MakeCyrillicInfo()
{
    std::array<CharInfo, 128> info{};
    for (int i = 0; i < 128; ++i) {
        const KeyOf key = CyrillicKey(static_cast<char32_t>(0x400 + i));
        info[i] = {key.key ? kCyrillic : kCode, key.key, key.shifted, 2};
    }
    return info;
}
constexpr std::array<CharInfo, 128> kCyrillicInfo = MakeCyrillicInfo();

CharInfo ClassifySlow(const unsigned char* p, std::size_t size);

inline CharInfo ClassifyAt(const unsigned char* p, std::size_t size)
{
    if (p[0] < 0x80) return kAsciiInfo[p[0]];
    if ((p[0] & 0xFE) == 0xD0 && size > 1 && (p[1] & 0xC0) == 0x80) return kCyrillicInfo[(p[0] & 1) << 6 | (p[1] & 0x3F)];
    return ClassifySlow(p, size);
}

CharInfo ClassifySlow(const unsigned char* p, std::size_t size)
{
    CharInfo info;
    char32_t ch = 0;
    std::size_t length = 0;
    if (DecodeUtf8Char({reinterpret_cast<const char*>(p), size}, ch, length) != Utf8Result::Ok) return info;
    info.length = static_cast<std::uint8_t>(length);
    const KeyOf key = CyrillicKey(ch);
    if (key.key) {
        info.cls = kCyrillic;
        info.key = key.key;
        info.shifted = key.shifted;
        return info;
    }
    if (ch == 0xA0 || (ch >= 0x2000 && ch <= 0x200B) || ch == 0x202F || ch == 0x205F || ch == 0x3000)
        info.cls = kSpace;
    else if (ch == 0x2028 || ch == 0x2029 || ch == 0x85)
        info.cls = kNewline;
    else if (ch == 0x2026 || ch == 0x203C || ch == 0x2047)
        info.cls = kSentenceEnd;
    else if (ch == 0x2010 || ch == 0x2011)
        info.cls = kHyphen;
    else if (u_isalnum(static_cast<UChar32>(ch)) || (U_GET_GC_MASK(static_cast<UChar32>(ch)) & U_GC_M_MASK))
        info.cls = kCode; // a letter or digit of another script, or a mark on the letter before
    else
        info.cls = kSeparator;
    return info;
}

// ---- words ----

enum class ChunkKind : std::uint8_t { Neutral, Latin, Cyrillic };

// A run of letters and punctuation keys, and how it reads both ways.
struct Chunk {
    std::uint32_t begin = 0, end = 0; // bytes in the segment
    ChunkKind kind = ChunkKind::Neutral;
    float gap = 0;   // the cost of changing language since the word before
    float keep = 0;  // log-score of the word as it is, in its script's language
    float wrong = 0; // of the word typed on the wrong layout (the other reading)
    float foreign = 0; // of the word as it is, as a foreign word in the other language
    std::uint8_t leadPunct = 0, trailPunct = 0; // a Latin word's edge keys kept as punctuation when converted
    WordKind keepKind = WordKind::Unknown, otherKind = WordKind::Unknown;
    bool converted = false;
    float margin = 0;
    std::uint8_t letters = 0; // letters in the word's own reading
    bool joined = false;      // by a hyphen to the word before
};

// The readings of the words seen last, by their bytes: text repeats its
// words (a few hundred make half of any text), and a word reads the same
// wherever it stands, but for the two things about its neighbours Analyze
// asks, which are part of the key.
class ReadingMemo {
public:
    // What Analyze gives a chunk, in 20 bytes.
    struct Reading {
        float keep = 0, wrong = 0, foreign = 0;
        ChunkKind kind = ChunkKind::Neutral;
        std::uint8_t leadPunct = 0, trailPunct = 0;
        WordKind keepKind = WordKind::Unknown, otherKind = WordKind::Unknown;
        std::uint8_t letters = 0;
        void From(const Chunk& c)
        {
            keep = c.keep, wrong = c.wrong, foreign = c.foreign, kind = c.kind, leadPunct = c.leadPunct,
            trailPunct = c.trailPunct, keepKind = c.keepKind, otherKind = c.otherKind, letters = c.letters;
        }
        void To(Chunk& c) const
        {
            c.keep = keep, c.wrong = wrong, c.foreign = foreign, c.kind = kind, c.leadPunct = leadPunct,
            c.trailPunct = trailPunct, c.keepKind = keepKind, c.otherKind = otherKind, c.letters = letters;
        }
    };
    struct Entry {
        std::uint64_t key = 0;
        Reading reading;
    };
    static std::uint64_t KeyOf(const unsigned char* bytes, std::size_t size, bool isolated, bool nextLower)
    {
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            h = (h ^ word) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 29;
        }
        // The last 0..7 bytes, as a memcpy of them would give, in two or three loads.
        const std::size_t n = size - i;
        const unsigned char* t = bytes + i;
        std::uint64_t tail = 0;
        if (n >= 4) {
            std::uint32_t low, high;
            std::memcpy(&low, t, 4);
            std::memcpy(&high, t + n - 4, 4);
            tail = low | std::uint64_t(high) << (8 * (n - 4));
        } else if (n > 0) {
            tail = t[0] | std::uint64_t(t[n / 2]) << (8 * (n / 2)) | std::uint64_t(t[n - 1]) << (8 * (n - 1));
        }
        h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 32;
        // The length and the two flags go in after the bytes, mixed: put in
        // beside them, they met the last bytes' low bits ("a" and "`", "clock"
        // and "block" had one key).
        h = (h ^ (size << 2 | (isolated ? 1 : 0) | (nextLower ? 2 : 0))) * 0xFF51AFD7ED558CCDull;
        return (h ^ (h >> 29)) | 1;
    }
    // `entries`: a power of two, at least 4. They go in sets of four, two
    // cache lines each, picked by the key's bits above the lowest (which is
    // always 1); a set keeps the readings used last.
    explicit ReadingMemo(std::size_t entries = 65536) : sets_(entries / kWays) {}
    // The reading of a key, or nullptr.
    const Reading* Find(std::uint64_t key)
    {
        Set& set = SetOf(key);
        if (set.way[0].key == key) return &set.way[0].reading;
        for (int i = 1; i < kWays; ++i)
            if (set.way[i].key == key) {
                const Entry found = set.way[i];
                for (int j = i; j > 0; --j) set.way[j] = set.way[j - 1];
                set.way[0] = found;
                return &set.way[0].reading;
            }
        return nullptr;
    }
    // Where a key's reading goes, in place of its set's oldest one.
    Reading& Add(std::uint64_t key)
    {
        Set& set = SetOf(key);
        for (int j = kWays - 1; j > 0; --j) set.way[j] = set.way[j - 1];
        set.way[0].key = key;
        return set.way[0].reading;
    }
    void Prefetch(std::uint64_t key) const
    {
        const Set* set = &sets_[(key >> 1) & (sets_.size() - 1)];
        __builtin_prefetch(set);
        __builtin_prefetch(reinterpret_cast<const char*>(set) + 64);
    }

    // Tokenize's words waiting for their readings: the key and the two things
    // Analyze asks, by the word's place among the chunks.
    struct Pending {
        std::uint64_t key;
        bool isolated, nextLower;
    };
    std::vector<Pending> pending;

private:
    static constexpr int kWays = 4;
    struct alignas(128) Set {
        Entry way[kWays];
    };
    static_assert(sizeof(Set) == 128);
    Set& SetOf(std::uint64_t key) { return sets_[(key >> 1) & (sets_.size() - 1)]; }
    std::vector<Set> sets_;
};

struct RunChars {
    RunChars() {} // the arrays are filled as far as n says
    int n = 0;
    std::uint8_t key[kMaxWordKeys];
    bool shifted[kMaxWordKeys];
    CharClass cls[kMaxWordKeys];
};

// The cost of a punctuation key at a word's edge as punctuation: a full stop
// or a comma after a word is common, a bracket before one less so, and a
// backtick or an opening bracket after one rare (it is likelier a letter).
// Russian quotes words with « » or " ", seldom with '. A full stop before a
// word in small letters is unlikely.
float EdgeCost(Lang language, std::uint8_t key, bool shifted, bool leading, bool nextLower)
{
    const char c = LatinOfKey(key, shifted);
    const bool russian = language == kRussian;
    if (leading) {
        switch (c) {
        case '"': return russian ? 1.0f : 0.5f;
        case '\'': return russian ? 3.0f : 1.0f;
        case '[': return 3.0f;
        case '{': case '<': case '`': return 4.0f;
        default: return 7.0f;
        }
    }
    switch (c) {
    case '.': return nextLower ? 3.0f : 0.2f;
    case ',': return 0.4f;
    case ':': return 0.6f;
    case ';': return 1.0f;
    case '"': return 1.0f;
    case '\'': return russian ? 3.0f : 1.5f;
    case ']': return 2.0f;
    case '}': case '>': return 3.0f;
    case '[': case '{': case '<': case '`': case '~': return 12.0f;
    default: return 7.0f;
    }
}

// The reading of keys as text of a language in which keys[i] is a letter
// when letter[i]: its words' costs and its punctuation's. In English an
// apostrophe between two letters belongs to the word. `kinds` gets the
// least known of its words.
float ReadingCost(Lang language, const std::uint8_t* keys, const bool* shifted, const bool* letter, int n,
                  bool nextLower, WordKind& kinds, int& wordLetters, float inner = kInnerPunctuation,
                  Precision precision = Precision::Exact)
{
    float cost = 0;
    kinds = WordKind::Frequent;
    wordLetters = 0;
    bool anyWord = false;
    int i = 0;
    while (i < n) {
        if (!letter[i]) {
            const bool leading = !anyWord;
            bool trailing = true;
            for (int j = i + 1; j < n; ++j) trailing &= !letter[j];
            cost += leading || trailing ? EdgeCost(language, keys[i], shifted[i], leading, nextLower) : inner;
            ++i;
            continue;
        }
        int end = i;
        while (end < n && (letter[end] || (language == kEnglish && keys[end] == 30 && !shifted[end] &&
                                            end + 1 < n && letter[end + 1] && end > i))) {
            // English identifiers join words with capitals: PackageKit.
            if (language == kEnglish && end > i + 1 && shifted[end] && letter[end] && !shifted[end - 1]) {
                cost += kCamelCase;
                break;
            }
            ++end;
        }
        const WordCostResult word = CostOfWord(language, keys + i, shifted + i, end - i, precision);
        cost += word.cost;
        kinds = std::min(kinds, word.kind);
        wordLetters += end - i;
        anyWord = true;
        i = end;
    }
    if (!anyWord) kinds = WordKind::Unknown;
    return cost;
}

// The case of a run's letters of one script.
Case CaseOfLetters(const RunChars& run, CharClass cls)
{
    bool shifted[kMaxWordKeys];
    int n = 0;
    for (int i = 0; i < run.n; ++i)
        if (run.cls[i] == cls) shifted[n++] = run.shifted[i];
    return CaseOf(shifted, n);
}

// Fills in a chunk's readings from its characters.
// `isolated`: spaces or the ends of the text on both sides; `nextLower`: the
// next word starts with a small letter.
void Analyze(const RunChars& run, bool isolated, bool nextLower, Chunk& chunk)
{
    int latin = 0, cyrillic = 0;
    for (int i = 0; i < run.n; ++i) {
        latin += run.cls[i] == kLatin;
        cyrillic += run.cls[i] == kCyrillic;
    }
    if ((latin > 0) == (cyrillic > 0)) return; // mixed scripts, or punctuation alone
    chunk.kind = latin > 0 ? ChunkKind::Latin : ChunkKind::Cyrillic;
    const Case wordCase = CaseOfLetters(run, latin > 0 ? kLatin : kCyrillic);
    bool letter[kMaxWordKeys];
    // The costs of the word as written (own) and on the other layout (other).
    auto read = [&](Precision ownPrecision, Precision otherPrecision, float& own, float& other, int& otherLetters,
                    float& foreign) {
        WordKind kind;
        int letters = 0;
        if (chunk.kind == ChunkKind::Latin) {
            // As English: the letters, with the punctuation keys as punctuation.
            for (int i = 0; i < run.n; ++i) letter[i] = run.cls[i] == kLatin;
            own = ReadingCost(kEnglish, run.key, run.shifted, letter, run.n, nextLower, kind, letters,
                              kInnerPunctuation, ownPrecision);
            chunk.keepKind = kind;
            chunk.letters = static_cast<std::uint8_t>(letters);
            // A single Latin letter between spaces in Russian text is rarely meant as Latin.
            foreign = (letters == 1 ? kLogLatinLetterInRussian : kLogLatinInRussian) - own;
            // As Russian: every key a letter, except perhaps punctuation keys at the edges.
            int lead = 0, trail = 0;
            while (lead < run.n && run.cls[lead] == kKeyPunct) ++lead;
            while (trail < run.n - lead && run.cls[run.n - 1 - trail] == kKeyPunct) ++trail;
            other = std::numeric_limits<float>::infinity();
            for (int x = std::max(0, lead - kMaxEdgeKeys); x <= lead; ++x)
                for (int y = std::max(0, trail - kMaxEdgeKeys); y <= trail; ++y) {
                    for (int i = 0; i < run.n; ++i) letter[i] = i >= x && i < run.n - y;
                    float russian = ReadingCost(kRussian, run.key, run.shifted, letter, run.n, nextLower, kind,
                                                letters, kInnerPunctuation, otherPrecision);
                    if (letters == 1 && (x > 0 || y > 0 || !isolated)) russian += kLoneLetter;
                    if (russian < other) {
                        other = russian;
                        otherLetters = letters;
                        chunk.otherKind = kind;
                        chunk.leadPunct = static_cast<std::uint8_t>(x);
                        chunk.trailPunct = static_cast<std::uint8_t>(y);
                    }
                }
            return;
        }
        for (int i = 0; i < run.n; ++i) letter[i] = run.cls[i] == kCyrillic;
        own = ReadingCost(kRussian, run.key, run.shifted, letter, run.n, nextLower, kind, letters, kInnerPunctuation,
                          ownPrecision);
        chunk.keepKind = kind;
        chunk.letters = static_cast<std::uint8_t>(letters);
        // Bounds assume the word unknown, which makes its foreign reading least likely.
        foreign = (kind == WordKind::Unknown || ownPrecision != Precision::Exact ? kLogUnknownCyrillicInEnglish
                                                                                 : kLogCyrillicInEnglish) -
                  own;
        // As English: the Latin letters of the keys; б ю ж э х ъ ё give punctuation.
        for (int i = 0; i < run.n; ++i) letter[i] = run.cls[i] == kCyrillic && run.key[i] < kFirstPunctuationKey;
        other = ReadingCost(kEnglish, run.key, run.shifted, letter, run.n, nextLower, kind, otherLetters,
                            kInnerPunctuationTyped, otherPrecision);
        // The apostrophe inside an English word is the key of э.
        for (int i = 1; i + 1 < run.n; ++i)
            otherLetters += run.cls[i] == kCyrillic && run.key[i] == 30 && letter[i - 1] && letter[i + 1];
        chunk.otherKind = kind;
        if (kind == WordKind::Unknown)
            other += otherLetters <= 3 && wordCase != Case::Upper ? kUnknownShortEnglishWord : kUnknownEnglishWord;
        // Capitals mixed with small letters where a capital gives punctuation
        // (КиБ as Rb<) mix them in English too.
        bool shiftedPunctuation = false;
        for (int i = 0; i < run.n; ++i) shiftedPunctuation |= run.shifted[i] && !letter[i];
        if (wordCase == Case::Mixed && shiftedPunctuation) other += kMixedCase;
        if (otherLetters == 1 && (run.n > 1 || !isolated)) other += kLoneLetter;
    };
    // The common case first: one word of one script without a punctuation key
    // (not even as the other reading has it), whose two readings share their
    // keys: one look in the frequent words and one pass over the trigrams.
    bool simple = wordCase != Case::Mixed;
    for (int i = 0; i < run.n && simple; ++i) simple = run.cls[i] != kKeyPunct && run.key[i] < kFirstPunctuationKey;
    float own = 0, other = 0, foreign = 0;
    int otherLetters = 0;
    if (simple) {
        const Lang ownLanguage = chunk.kind == ChunkKind::Latin ? kEnglish : kRussian;
        const Lang otherLanguage = ownLanguage == kEnglish ? kRussian : kEnglish;
        const std::uint64_t hash = KeyHash(run.key, run.n);
        const std::uint16_t* frequent = Frequent().Find(hash);
        float trigrams[2];
        TrigramCostsOf(run.key, run.n, trigrams);
        const float caseCost = CaseCost(wordCase, false);
        const float nameCaseCost = CaseCost(wordCase, true);
        float ownHigh, otherLow;
        if (frequent && frequent[ownLanguage] != FrequentWords::kAbsent) {
            ownHigh = frequent[ownLanguage] * (1.0f / 256) + caseCost;
        } else {
            const float dictionary = 0.5f * trigrams[ownLanguage] + kDictionaryWord;
            ownHigh = std::max({trigrams[ownLanguage] + kUnknownWord + caseCost, dictionary + caseCost,
                                dictionary + nameCaseCost});
        }
        if (frequent && frequent[otherLanguage] != FrequentWords::kAbsent)
            otherLow = frequent[otherLanguage] * (1.0f / 256) + caseCost;
        else
            otherLow = 0.5f * trigrams[otherLanguage] + kDictionaryWord + std::min(caseCost, nameCaseCost);
        if (run.n == 1 && !isolated) otherLow += kLoneLetter;
        chunk.letters = static_cast<std::uint8_t>(run.n);
        chunk.keep = kLogRightLayout - ownHigh;
        chunk.foreign = (chunk.kind == ChunkKind::Cyrillic ? kLogUnknownCyrillicInEnglish
                         : run.n == 1                      ? kLogLatinLetterInRussian
                                                           : kLogLatinInRussian) -
                        ownHigh;
        if (kLogWrongLayout - otherLow <= chunk.foreign) {
            chunk.wrong = kNever;
            return;
        }
        // The exact costs as CostOfWord and ReadingCost give them for one
        // word of letters alone, from one look in the frequent words and
        // in the dictionary for both languages.
        std::uint8_t flags = 0;
        bool flagsRead = false;
        auto exact = [&](Lang language, WordKind& kind) {
            bool nameOnly = false;
            float cost;
            if (frequent && frequent[language] != FrequentWords::kAbsent) {
                cost = frequent[language] * (1.0f / 256);
                kind = WordKind::Frequent;
            } else {
                if (!flagsRead) flags = DictionaryFlags(hash);
                flagsRead = true;
                if (flags & (language == kRussian ? kRussianWord : kEnglishWord)) {
                    nameOnly = flags & (language == kRussian ? kRussianNameOnly : kEnglishNameOnly);
                    cost = 0.5f * trigrams[language] + kDictionaryWord;
                    kind = nameOnly ? WordKind::Name : WordKind::Dictionary;
                } else {
                    cost = trigrams[language] + kUnknownWord;
                    kind = WordKind::Unknown;
                }
            }
            return cost + CaseCost(wordCase, nameOnly);
        };
        own = exact(ownLanguage, chunk.keepKind);
        other = exact(otherLanguage, chunk.otherKind);
        otherLetters = run.n;
        if (chunk.kind == ChunkKind::Latin) {
            foreign = (run.n == 1 ? kLogLatinLetterInRussian : kLogLatinInRussian) - own;
        } else {
            foreign = (chunk.keepKind == WordKind::Unknown ? kLogUnknownCyrillicInEnglish : kLogCyrillicInEnglish) - own;
            if (chunk.otherKind == WordKind::Unknown)
                other += run.n <= 3 && wordCase != Case::Upper ? kUnknownShortEnglishWord : kUnknownEnglishWord;
        }
        if (run.n == 1 && !isolated) other += kLoneLetter;
    }
    // Most words read far better as written than the other way: bounds from
    // the frequent words and the trigrams show it without the dictionary.
    // Then the word is never taken as typed on the wrong layout (a foreign
    // word beats that reading), and how well it reads as written shifts both
    // languages' scores alike, so a bound does as well as the exact cost.
    // A simple word has had both, the bounds and the exact costs, above.
    if (!simple) {
        read(Precision::Upper, Precision::Lower, own, other, otherLetters, foreign);
        chunk.keep = kLogRightLayout - own;
        chunk.foreign = foreign;
        if (kLogWrongLayout - other <= foreign) {
            chunk.wrong = kNever;
            return;
        }
        read(Precision::Exact, Precision::Exact, own, other, otherLetters, foreign);
    }
    chunk.keep = kLogRightLayout - own;
    chunk.foreign = foreign;
    chunk.wrong = kLogWrongLayout - other;
    // Latin words that read as no Russian word are names and terms as often
    // as mistakes; Latin in capitals or a mix of cases (abbreviations,
    // identifiers) changes only when its Russian reading is a word.
    if (chunk.kind == ChunkKind::Latin && chunk.otherKind <= WordKind::Name) {
        if (chunk.otherKind == WordKind::Unknown) chunk.wrong -= kUnknownRussianWord;
        if (wordCase == Case::Mixed || wordCase == Case::Upper) chunk.wrong = kNever;
    }
    // A reading that is mostly punctuation is no word.
    int characters = 0;
    for (int i = 0; i < run.n; ++i) characters += run.cls[i] != kKeyPunct;
    if (3 * otherLetters < 2 * characters) chunk.wrong = kNever;
}

std::size_t ReadRun(const unsigned char* bytes, std::size_t size, std::size_t begin, RunChars& run, bool& tooLong);

// What Tokenize needs to know of a run before reading it whole.
struct RunShape {
    std::size_t end = 0;
    int characters = 0, letters = 0;
    CharClass first = kSpace, last = kSpace;
    bool fullStop = false; // it ends with a full stop
    char lastPunctuation = 0; // its last character, when a punctuation key
    CharClass next = kSpace; // of the character after it (kSpace at the end)
    int latin = 0, cyrillic = 0; // letters of each script
};

// The length of the run of ASCII letters at `p`, 16 bytes at a time while 16 are there.
[[gnu::always_inline]] inline std::size_t LatinRunEnd(const unsigned char* bytes, std::size_t size, std::size_t q)
{
#if defined(__SSE2__)
    const __m128i lowerCase = _mm_set1_epi8(0x20), a = _mm_set1_epi8('a'), z = _mm_set1_epi8(25);
    while (q + 16 <= size) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + q));
        const __m128i t = _mm_sub_epi8(_mm_or_si128(v, lowerCase), a);
        const unsigned letters = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(t, z), t)));
        if (letters != 0xFFFF) return q + static_cast<std::size_t>(__builtin_ctz(~letters));
        q += 16;
    }
#endif
    while (q < size && bytes[q] < 0x80 && kAsciiClasses[bytes[q]] == kLatin) ++q;
    return q;
}

// The end of the run of Russian letters (two bytes each: D0 81, D0 90..D1 8F,
// D1 91) at `q`, eight letters at a time while 16 bytes are there.
[[gnu::always_inline]] inline std::size_t CyrillicRunEnd(const unsigned char* bytes, std::size_t size, std::size_t q)
{
#if defined(__SSE2__)
    const __m128i upper = _mm_set1_epi16(static_cast<short>(0xD090)), upperSpan = _mm_set1_epi16(0xD0BF - 0xD090);
    const __m128i lower = _mm_set1_epi16(static_cast<short>(0xD180)), lowerSpan = _mm_set1_epi16(0xD18F - 0xD180);
    const __m128i yo = _mm_set1_epi16(static_cast<short>(0xD081)), smallYo = _mm_set1_epi16(static_cast<short>(0xD191));
    const __m128i zero = _mm_setzero_si128();
    while (q + 16 <= size) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + q));
        const __m128i pairs = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); // lead byte high
        const __m128i inUpper = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(pairs, upper), upperSpan), zero);
        const __m128i inLower = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(pairs, lower), lowerSpan), zero);
        const __m128i letter = _mm_or_si128(_mm_or_si128(inUpper, inLower),
                                            _mm_or_si128(_mm_cmpeq_epi16(pairs, yo), _mm_cmpeq_epi16(pairs, smallYo)));
        const unsigned letters = static_cast<unsigned>(_mm_movemask_epi8(letter));
        if (letters != 0xFFFF) return q + static_cast<std::size_t>(__builtin_ctz(~letters));
        q += 16;
    }
#endif
    while (q + 1 < size && (bytes[q] & 0xFE) == 0xD0 && (bytes[q + 1] & 0xC0) == 0x80 &&
           kCyrillicInfo[(bytes[q] & 1) << 6 | (bytes[q + 1] & 0x3F)].cls == kCyrillic)
        q += 2;
    return q;
}

[[gnu::always_inline]] inline RunShape ShapeOfRun(const unsigned char* bytes, std::size_t size, std::size_t begin)
{
    RunShape shape;
    std::size_t p = begin;
    CharInfo last{};
    int characters = 0, punctuation = 0;
    while (p < size) {
        // Runs of one script's letters go by in loops of their own.
        if (bytes[p] >= 0xD0 && bytes[p] <= 0xD1) {
            const std::size_t q = CyrillicRunEnd(bytes, size, p);
            if (q > p) {
                if (characters == 0) shape.first = kCyrillic;
                characters += static_cast<int>((q - p) / 2);
                shape.cyrillic += static_cast<int>((q - p) / 2);
                last = kCyrillicInfo[(bytes[q - 2] & 1) << 6 | (bytes[q - 1] & 0x3F)];
                p = q;
                continue;
            }
        } else if (kAsciiClasses[bytes[p] & 0x7F] == kLatin && bytes[p] < 0x80) {
            const std::size_t q = LatinRunEnd(bytes, size, p + 1);
            if (characters == 0) shape.first = kLatin;
            characters += static_cast<int>(q - p);
            shape.latin += static_cast<int>(q - p);
            last = kAsciiInfo[bytes[q - 1]];
            p = q;
            continue;
        }
        const CharInfo info = ClassifyAt(bytes + p, size - p);
        if (info.cls != kLatin && info.cls != kKeyPunct && info.cls != kCyrillic) {
            shape.next = info.cls;
            break;
        }
        if (characters == 0) shape.first = info.cls;
        ++characters;
        punctuation += info.cls == kKeyPunct;
        shape.latin += info.cls == kLatin;
        shape.cyrillic += info.cls == kCyrillic;
        last = info;
        p += info.length;
    }
    shape.end = p;
    shape.characters = characters;
    shape.letters = characters - punctuation;
    if (characters > 0) {
        shape.last = last.cls;
        shape.fullStop = last.key == 28 && !last.shifted;
        shape.lastPunctuation = last.cls == kKeyPunct ? LatinOfKey(last.key, last.shifted) : 0;
    }
    return shape;
}

// The two UTF-8 bytes of each key's Russian letter, small and capital.
struct CyrillicBytes {
    char bytes[2];
};
constexpr std::array<std::array<CyrillicBytes, 2>, kSymbols> MakeCyrillicBytes()
{
    std::array<std::array<CyrillicBytes, 2>, kSymbols> table{};
    for (int key = 1; key < kSymbols; ++key)
        for (int shifted = 0; shifted < 2; ++shifted) {
            const char32_t ch = CyrillicOfKey(key, shifted);
            table[key][shifted] = {{static_cast<char>(0xC0 | ch >> 6), static_cast<char>(0x80 | (ch & 0x3F))}};
        }
    return table;
}
constexpr auto kCyrillicBytes = MakeCyrillicBytes();

// The converted text of a chunk's run, which starts at `bytes`. A word's
// characters are Latin letters and punctuation keys (a byte each) or Russian
// letters (two bytes each).
void AppendConverted(const unsigned char* bytes, const Chunk& chunk, std::string& out)
{
    const std::size_t size = chunk.end - chunk.begin;
    char converted[4 * kMaxWordKeys];
    std::size_t length = 0;
    if (chunk.kind == ChunkKind::Latin) {
        const std::size_t lead = chunk.leadPunct, trail = size - chunk.trailPunct;
        for (std::size_t i = 0; i < size; ++i) {
            const CharInfo info = kAsciiInfo[bytes[i] & 0x7F];
            if (i < lead || i >= trail) {
                converted[length++] = static_cast<char>(bytes[i]);
            } else {
                const CyrillicBytes& letter = kCyrillicBytes[info.key][info.shifted];
                converted[length++] = letter.bytes[0];
                converted[length++] = letter.bytes[1];
            }
        }
    } else {
        for (std::size_t p = 0; p < size;) {
            const CharInfo info = ClassifyAt(bytes + p, size - p);
            if (info.cls == kCyrillic) converted[length++] = LatinOfKey(info.key, info.shifted);
            else for (int i = 0; i < info.length; ++i) converted[length++] = static_cast<char>(bytes[p + i]);
            p += info.length;
        }
    }
    out.append(converted, length);
}

// Reads the run at `begin` (a letter or punctuation key) into `run`; returns its end.
std::size_t ReadRun(const unsigned char* bytes, std::size_t size, std::size_t begin, RunChars& run, bool& tooLong)
{
    run.n = 0;
    tooLong = false;
    std::size_t p = begin;
    while (p < size) {
        const CharInfo info = ClassifyAt(bytes + p, size - p);
        if (info.cls != kLatin && info.cls != kKeyPunct && info.cls != kCyrillic) break;
        if (run.n < kMaxWordKeys) {
            run.key[run.n] = info.key;
            run.shifted[run.n] = info.shifted;
            run.cls[run.n] = info.cls;
            ++run.n;
        } else {
            tooLong = true;
        }
        p += info.length;
    }
    return p;
}

LayoutFixReason ReasonOf(const Chunk& chunk)
{
    if (chunk.wrong <= chunk.keep) return LayoutFixReason::Context;
    const bool otherKnown = chunk.otherKind != WordKind::Unknown;
    const bool keepKnown = chunk.keepKind != WordKind::Unknown;
    if (otherKnown && !keepKnown) return LayoutFixReason::Dictionary;
    if (otherKnown && keepKnown) return LayoutFixReason::Frequency;
    return LayoutFixReason::Letters;
}

// The language a chunk's script gives it as written.
int OwnLanguage(const Chunk& chunk) { return chunk.kind == ChunkKind::Latin ? kEnglish : kRussian; }

// Decides which chunks change: the most likely languages of the words as a
// chain (a language per word, a cost for each change of language), with
// each word either as written, typed on the wrong layout or a foreign word.
// `carry` is the chain's score per language after the last word before the
// chunks, and becomes that after the last one. `lookahead`: whether the words
// after each one count (false for FixTypedWord).
void Decide(std::vector<Chunk>& chunks, std::array<float, 2>& carry, bool lookahead)
{
    // Tokenize hands over the words alone.
    const std::size_t n = chunks.size();
    if (n == 0) return;
    const std::array<float, 2> carryIn = carry;
    auto emission = [&](const Chunk& c, int language) {
        return language == OwnLanguage(c) ? c.keep : std::max(c.wrong, c.foreign);
    };
    auto step = [](const std::array<float, 2>& from, float gap) {
        return std::array<float, 2>{std::max(from[0], from[1] - gap), std::max(from[1], from[0] - gap)};
    };
    // before[k]: the best score of the words before word k, ending in each language (its own gap applied).
    // after[k], the same of the words after it, is kept in the chunks' margin field's place below.
    // emitted[k]: word k's emission in each language, for both passes.
    thread_local std::vector<std::array<float, 2>> before, emitted;
    before.resize(n);
    emitted.resize(n);
    std::array<float, 2> forward = carry;
    for (std::size_t k = 0; k < n; ++k) {
        const Chunk& c = chunks[k];
        emitted[k] = {emission(c, 0), emission(c, 1)};
        before[k] = step(forward, c.gap);
        forward = {before[k][0] + emitted[k][0], before[k][1] + emitted[k][1]};
    }
    // Keep the numbers small across a long text.
    const float top = std::max(forward[0], forward[1]);
    carry = {forward[0] - top, forward[1] - top};
    std::array<float, 2> backward = {0, 0};
    for (std::size_t k = n; k-- > 0;) {
        Chunk& c = chunks[k];
        const std::array<float, 2> after = lookahead ? backward : std::array<float, 2>{0, 0};
        const int own = OwnLanguage(c);
        const int other = 1 - own;
        const float converted = before[k][other] + c.wrong + after[other];
        const float kept = std::max(before[k][own] + c.keep + after[own], before[k][other] + c.foreign + after[other]);
        c.margin = converted - kept;
        c.converted = c.margin > 0;
        const std::array<float, 2> here = {backward[0] + emitted[k][0], backward[1] + emitted[k][1]};
        backward = step(here, c.gap);
    }
    // A word of one or two letters changes only next to a word of the
    // language it changes to ("Z gjlevfk", not "z" alone): the chain's
    // evidence for it may come from farther away, and such words are
    // common in both languages.
    auto languageOf = [](const Chunk& c) { return c.converted ? 1 - OwnLanguage(c) : OwnLanguage(c); };
    int left = -1; // the language the word before had before this pass
    for (std::size_t k = 0; k < n; ++k) {
        Chunk& c = chunks[k];
        const int language = languageOf(c);
        if (c.converted && c.letters <= 2) {
            const int other = 1 - OwnLanguage(c);
            const bool leftSame = k > 0 ? left == other : carryIn[other] > carryIn[1 - other];
            const bool right = lookahead && k + 1 < n && languageOf(chunks[k + 1]) == other;
            if (!leftSame && !right) c.converted = false;
        }
        left = language;
    }
    // In a hyphenated word a letter or two changes only with the rest: "D-Bus"
    // and "C-идентификатор" stay, "xnj-nj" becomes "что-то".
    for (std::size_t k = 0; k < n;) {
        std::size_t end = k + 1;
        while (end < n && chunks[end].joined) ++end;
        if (end - k > 1) {
            bool anyKept = false;
            for (std::size_t j = k; j < end; ++j) anyKept |= !chunks[j].converted;
            if (anyKept)
                for (std::size_t j = k; j < end; ++j) {
                    Chunk& c = chunks[j];
                    if (c.converted && c.letters <= 2) c.converted = false;
                }
        }
        k = end;
    }
}

// Whether the first letter after `at`, past spaces, is a small one.
bool NextWordLower(const unsigned char* bytes, std::size_t at, std::size_t size)
{
    while (at < size && (bytes[at] == ' ' || bytes[at] == '\t')) ++at;
    if (at == size) return false;
    const CharInfo info = ClassifyAt(bytes + at, size - at);
    return (info.cls == kLatin || info.cls == kCyrillic) && !info.shifted;
}

// Splits bytes[0, size) into runs of letters and punctuation keys, and reads
// each; `chunks` gets the words among them (the runs that may change).
// `startGap` is the cost of a change of language before the first word.
// Returns the cost before the word after them.
float Tokenize(const unsigned char* bytes, std::size_t size, float startGap, std::vector<Chunk>& chunks,
               ReadingMemo& memo)
{
    chunks.clear();
    memo.pending.clear();
    float gap = startGap;
    CharClass previous = kSpace; // the class of the character before p
    bool wordBefore = false;     // that character ends a run with a letter
    bool hyphenAfterWord = false; // the hyphen before p follows such a run
    std::size_t p = 0;
    while (p < size) {
        if (bytes[p] == ' ') { // the commonest character, quickly
            hyphenAfterWord = wordBefore = false;
            previous = kSpace;
            ++p;
            continue;
        }
        const CharInfo info = ClassifyAt(bytes + p, size - p);
        if (info.cls != kLatin && info.cls != kKeyPunct && info.cls != kCyrillic) {
            switch (info.cls) {
            case kNewline: gap = std::min(gap, kSwitchAfterLine); break;
            case kSentenceEnd: gap = std::min(gap, kSwitchAfterSentence); break;
            case kHyphen:
                if (previous != kLatin && previous != kCyrillic && previous != kKeyPunct)
                    gap = std::min(gap, kSwitchAfterSentence);
                break;
            default: break;
            }
            hyphenAfterWord = info.cls == kHyphen && wordBefore;
            wordBefore = false;
            previous = info.cls;
            p += info.length;
            continue;
        }
        const RunShape shape = ShapeOfRun(bytes, size, p);
        const std::size_t end = shape.end;
        // Built in place; taken off again unless it is a word.
        Chunk& chunk = chunks.emplace_back();
        chunk.begin = static_cast<std::uint32_t>(p);
        chunk.end = static_cast<std::uint32_t>(end);
        const CharClass next = shape.next;
        // An option ("-d", "--help", "[-n]"): a hyphen that follows no word.
        const bool option = previous == kHyphen && !hyphenAfterWord;
        // One letter against punctuation ("(C)", "«d»", "B.", "[f]") names a
        // letter, a key or a person more often than it is a word.
        const bool isolated = (previous == kSpace || previous == kNewline) && (next == kSpace || next == kNewline);
        // One letter enclosed on both sides («d», [f], (c), "x") is a letter's name.
        const bool openBefore = (previous != kSpace && previous != kNewline && p > 0) || shape.first == kKeyPunct;
        const bool openAfter = (next != kSpace && next != kNewline && end < size) || shape.last == kKeyPunct;
        const bool enclosedLetter = shape.letters == 1 && openBefore && openAfter;
        const bool tooLong = shape.characters > kMaxWordKeys;
        // A word of one script (Analyze reads no other); its reading comes
        // below, once the memo's slots for all the words have been fetched.
        if (!tooLong && previous != kCode && next != kCode && !option && !enclosedLetter &&
            (shape.latin > 0) != (shape.cyrillic > 0)) {
            chunk.kind = shape.latin > 0 ? ChunkKind::Latin : ChunkKind::Cyrillic;
            // Only a full stop at the end asks what follows.
            const bool nextLower = shape.fullStop && NextWordLower(bytes, end, size);
            const std::uint64_t key = ReadingMemo::KeyOf(bytes + p, end - p, isolated, nextLower);
            memo.Prefetch(key);
            memo.pending.push_back({key, isolated, nextLower});
        }
        if (chunk.kind != ChunkKind::Neutral) {
            // A hyphen between two words joins them.
            const bool hyphenated = previous == kHyphen && hyphenAfterWord;
            chunk.gap = hyphenated ? kSwitchInHyphenated : std::min(gap, kSwitchAfterSpace);
            if (hyphenated && gap < kSwitchAfterSpace) chunk.gap = gap;
            chunk.joined = hyphenated;
            gap = kSwitchAfterSpace * 2;
            // The sentence ends after this word when its last key is a full stop.
            const char last = shape.lastPunctuation;
            if (last == '.' || last == ':' || last == ';') gap = kSwitchAfterSentence;
        } else {
            // Code, numbers, other scripts between two words weaken the link.
            gap = std::min(gap, kSwitchAfterSpace);
        }
        // Only the words take part in the decision; the rest stays as it is.
        if (chunk.kind == ChunkKind::Neutral) chunks.pop_back();
        previous = shape.last;
        wordBefore = shape.letters > 0;
        p = end;
    }
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        Chunk& chunk = chunks[i];
        const ReadingMemo::Pending& word = memo.pending[i];
        if (const ReadingMemo::Reading* seen = memo.Find(word.key)) {
            seen->To(chunk);
            continue;
        }
        RunChars run;
        bool cut = false;
        ReadRun(bytes, size, chunk.begin, run, cut);
        Chunk read;
        Analyze(run, word.isolated, word.nextLower, read);
        ReadingMemo::Reading& reading = memo.Add(word.key);
        reading.From(read);
        reading.To(chunk);
    }
    return gap;
}

} // namespace

const char* LayoutFixReasonName(LayoutFixReason reason)
{
    switch (reason) {
    case LayoutFixReason::Dictionary: return "a dictionary word";
    case LayoutFixReason::Frequency: return "the likelier word";
    case LayoutFixReason::Letters: return "its letters";
    case LayoutFixReason::Context: return "the words around it";
    }
    return "";
}

// ---- the streaming fixer ----

namespace {
// The text is decided in segments of at most this many bytes, cut after a
// line break (or else a space, or else between characters) where the bytes
// themselves say, so that the result does not depend on how the text came in
// pieces. The words after a word count as far as its segment goes; the words
// before it, across segments.
constexpr std::size_t kSegment = 64 * 1024;
} // namespace

struct LayoutFixer::State {
    std::function<void(const LayoutFixChange&)> report;
    std::vector<LayoutFixChange>* changes = nullptr; // FixLayoutWords' list, filled in place instead
    std::string pending;      // input not yet decided, from `head` on
    std::string_view text;    // what the segments are taken from: pending, or the whole text
    std::size_t head = 0;
    std::uint64_t offset = 0; // of pending[head] in the whole input
    std::array<float, 2> carry = {0, 0};
    float nextGap = kSwitchAfterLine; // before the first word of the next segment
    std::size_t changed = 0;
    TextPosition position; // of text[head], kept for the report only
    std::vector<Chunk> chunks;
    ReadingMemo memo;

    void Segment(std::size_t size, std::string& out);
    // The size of the next segment: all that is left when `last`.
    std::size_t Cut(bool last) const;
};

std::size_t LayoutFixer::State::Cut(bool last) const
{
    const std::size_t left = text.size() - head;
    if (last && left <= kSegment) return left;
    const std::string_view window = text.substr(head, kSegment);
    std::size_t at = window.rfind('\n');
    if (at == std::string_view::npos) at = window.find_last_of(" \t");
    if (at != std::string_view::npos) return at + 1;
    at = kSegment;
    while (at > kSegment - 4 && (static_cast<unsigned char>(window[at]) & 0xC0) == 0x80) --at;
    return at;
}

// Fixes the next `size` bytes of pending into `out`.
void LayoutFixer::State::Segment(std::size_t size, std::string& out)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data() + head);
    nextGap = Tokenize(bytes, size, nextGap, chunks, memo);
    Decide(chunks, carry, true);

    std::size_t copied = 0;
    std::size_t positioned = 0; // the bytes `position` has passed in this segment
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        if (!c.converted) continue;
        out.append(reinterpret_cast<const char*>(bytes) + copied, c.begin - copied);
        const std::size_t start = out.size();
        AppendConverted(bytes + c.begin, c, out);
        copied = c.end;
        ++changed;
        if (report || changes) {
            LayoutFixChange local;
            LayoutFixChange& change = changes ? changes->emplace_back() : local;
            position.AdvanceUtf8({reinterpret_cast<const char*>(bytes) + positioned, c.begin - positioned});
            positioned = c.begin;
            change.line = position.Line();
            change.column = position.Column();
            change.offset = offset + c.begin;
            change.length = c.end - c.begin;
            change.from.assign(reinterpret_cast<const char*>(bytes) + c.begin, c.end - c.begin);
            change.to.assign(out, start, out.size() - start);
            change.reason = ReasonOf(c);
            change.toRussian = c.kind == ChunkKind::Latin;
            change.margin = c.margin;
            if (!changes) report(change);
        }
    }
    out.append(reinterpret_cast<const char*>(bytes) + copied, size - copied);
    if (report || changes) position.AdvanceUtf8({reinterpret_cast<const char*>(bytes) + positioned, size - positioned});
    // After the first segment of a long text, room for as many changes again
    // per byte: the list then seldom moves (the room asked for and never
    // used is address space, not memory).
    if (changes && offset == 0 && text.size() > 4 * size && !changes->empty())
        changes->reserve(changes->size() * (text.size() / size) * 5 / 4);
    head += size;
    offset += size;
}

LayoutFixer::LayoutFixer() : state_(std::make_unique<State>()) {}
LayoutFixer::~LayoutFixer() = default;

void LayoutFixer::OnChange(std::function<void(const LayoutFixChange&)> report) { state_->report = std::move(report); }

std::size_t LayoutFixer::Changed() const { return state_->changed; }

void LayoutFixer::Feed(std::string_view piece, std::string& out)
{
    State& s = *state_;
    // Straight from the piece while nothing is held back; what is left waits.
    if (s.pending.empty()) {
        s.text = piece;
    } else {
        s.pending.append(piece);
        s.text = s.pending;
    }
    while (s.text.size() - s.head > kSegment) s.Segment(s.Cut(false), out);
    s.pending.assign(s.text.substr(s.head));
    s.text = {};
    s.head = 0;
}

void LayoutFixer::Finish(std::string& out)
{
    State& s = *state_;
    s.text = s.pending;
    while (s.head < s.text.size()) s.Segment(s.Cut(true), out);
    s.pending.clear();
    s.text = {};
    s.head = 0;
}

LayoutFixResult FixLayoutWords(std::string_view utf8)
{
    LayoutFixResult result;
    LayoutFixer fixer;
    fixer.state_->changes = &result.changes;
    result.text.reserve(utf8.size() + utf8.size() / 8);
    fixer.Feed(utf8, result.text);
    fixer.Finish(result.text);
    result.changed = fixer.Changed();
    return result;
}

std::optional<TypedWordFix> FixTypedWord(std::string_view before, std::string_view word)
{
    // The last line or so of the text before is enough.
    constexpr std::size_t kContext = 512;
    if (before.size() > kContext) {
        std::size_t start = before.size() - kContext;
        while (start < before.size() && (static_cast<unsigned char>(before[start]) & 0xC0) == 0x80) ++start;
        before.remove_prefix(start);
    }
    if (word.empty()) return std::nullopt;
    std::string text(before);
    // The word stands alone from what comes before it.
    if (!text.empty()) {
        const auto* last = reinterpret_cast<const unsigned char*>(text.data());
        std::size_t p = text.size() - 1;
        while (p > 0 && (last[p] & 0xC0) == 0x80) --p;
        const CharClass cls = ClassifyAt(last + p, text.size() - p).cls;
        if (cls == kLatin || cls == kCyrillic || cls == kKeyPunct) return std::nullopt;
    }
    text.append(word);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::vector<Chunk> chunks;
    ReadingMemo memo(64);
    Tokenize(bytes, text.size(), kSwitchAfterLine, chunks, memo);
    if (chunks.empty()) return std::nullopt;
    std::array<float, 2> carry = {0, 0};
    Decide(chunks, carry, false);
    // The word's chunks: one, or the parts of a hyphenated word ("xnj-nj").
    std::size_t first = chunks.size();
    while (first > 0 && chunks[first - 1].begin >= before.size()) --first;
    if (first == chunks.size() || chunks[first].begin != before.size() || chunks.back().end != text.size())
        return std::nullopt;
    for (std::size_t k = first + 1; k < chunks.size(); ++k)
        if (!chunks[k].joined) return std::nullopt;
    const Chunk& only = chunks[first];
    if (first + 1 == chunks.size() && only.letters <= 2 && only.margin < kTypedShortWordMargin) return std::nullopt;
    TypedWordFix fix;
    std::size_t copied = before.size();
    bool any = false;
    for (std::size_t k = first; k < chunks.size(); ++k) {
        const Chunk& c = chunks[k];
        if (!c.converted) continue;
        if (!any) fix.reason = ReasonOf(c);
        any = true;
        fix.replacement.append(text, copied, c.begin - copied);
        AppendConverted(bytes + c.begin, c, fix.replacement);
        copied = c.end;
    }
    if (!any) return std::nullopt;
    fix.replacement.append(text, copied, std::string::npos);
    return fix;
}

std::optional<EndedWordFix> FixEndedWord(std::string_view before, std::string_view typed)
{
    if (typed.empty() || before.empty()) return std::nullopt;
    const auto* ender = reinterpret_cast<const unsigned char*>(typed.data());
    const CharInfo info = ClassifyAt(ender, typed.size());
    if (info.length != typed.size()) return std::nullopt; // one character, as a key gives
    // A hyphen joins the parts of a word: the word is decided whole when it ends.
    switch (info.cls) {
    case kSpace: case kNewline: case kSeparator: case kSentenceEnd: break;
    default: return std::nullopt;
    }
    // The run of letters and punctuation keys at the end of `before`.
    const auto* bytes = reinterpret_cast<const unsigned char*>(before.data());
    std::size_t start = before.size();
    int characters = 0;
    while (start > 0 && characters <= kMaxWordKeys) {
        std::size_t p = start - 1;
        while (p > 0 && start - p < 4 && (bytes[p] & 0xC0) == 0x80) --p;
        const CharInfo at = ClassifyAt(bytes + p, before.size() - p);
        if (p + at.length != start || (at.cls != kLatin && at.cls != kKeyPunct && at.cls != kCyrillic)) break;
        start = p;
        ++characters;
    }
    if (start == before.size() || characters > kMaxWordKeys) return std::nullopt;
    // The parts before it of a hyphenated word, a few at most.
    for (int parts = 1; parts < 4 && start > 1 && bytes[start - 1] == '-'; ++parts) {
        std::size_t part = start - 1;
        int partCharacters = 0;
        while (part > 0 && partCharacters <= kMaxWordKeys) {
            std::size_t p = part - 1;
            while (p > 0 && part - p < 4 && (bytes[p] & 0xC0) == 0x80) --p;
            const CharInfo at = ClassifyAt(bytes + p, before.size() - p);
            if (p + at.length != part || (at.cls != kLatin && at.cls != kKeyPunct && at.cls != kCyrillic)) break;
            part = p;
            ++partCharacters;
        }
        if (partCharacters == 0 || partCharacters > kMaxWordKeys) break;
        start = part;
    }
    std::optional<TypedWordFix> fix = FixTypedWord(before.substr(0, start), before.substr(start));
    if (!fix) return std::nullopt;
    return EndedWordFix{start, std::move(fix->replacement)};
}

// ---- for the tests and the benchmark ----

namespace layout_fix {

namespace {

bool WordKeys(std::string_view utf8, Language language, RunChars& run)
{
    bool tooLong = false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    if (utf8.empty() || ReadRun(bytes, utf8.size(), 0, run, tooLong) != utf8.size() || tooLong) return false;
    for (int i = 0; i < run.n; ++i) {
        const bool ok = language == Language::Russian ? run.cls[i] == kCyrillic
                                                      : run.cls[i] == kLatin || run.key[i] == 30;
        if (!ok) return false;
    }
    return true;
}

Lang Internal(Language language) { return language == Language::Russian ? kRussian : kEnglish; }

} // namespace

bool InDictionary(std::string_view utf8Word, Language language)
{
    RunChars run;
    if (!WordKeys(utf8Word, language, run)) return false;
    return DictionaryFlags(KeyHash(run.key, run.n)) & (language == Language::Russian ? kRussianWord : kEnglishWord);
}

double TrigramCost(std::string_view utf8Word, Language language)
{
    RunChars run;
    if (!WordKeys(utf8Word, language, run)) return std::numeric_limits<double>::infinity();
    return TrigramCostOf(Internal(language), run.key, run.n);
}

double BigramCost(std::string_view utf8Word, Language language)
{
    RunChars run;
    if (!WordKeys(utf8Word, language, run)) return std::numeric_limits<double>::infinity();
    const std::uint8_t* table =
        language == Language::Russian ? statistics::kRussianBigramCost : statistics::kEnglishBigramCost;
    unsigned sum = 0;
    int b = 0;
    for (int i = 0; i < run.n; ++i) {
        sum += table[b * kSymbols + run.key[i]];
        b = run.key[i];
    }
    return (sum + table[b * kSymbols]) * 0.125;
}

double WordCost(std::string_view utf8Word, Language language)
{
    RunChars run;
    if (!WordKeys(utf8Word, language, run)) return std::numeric_limits<double>::infinity();
    return CostOfWord(Internal(language), run.key, run.shifted, run.n).cost;
}

} // namespace layout_fix
