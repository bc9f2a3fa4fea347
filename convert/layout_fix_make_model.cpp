// Makes the model of the word fixer (layout_fix.h) from Debian's Hunspell
// dictionaries and from real text. A build tool, not part of the library:
//
//   layout_fix_make_model dictionary OUT.bin RU.aff RU.dic EN.aff EN.dic
//       Every word form the dictionaries hold (stems with their affixes
//       applied) as a hash table of the words' keys: 32-bit slots, each a
//       28-bit fingerprint and 4 flags, or 0. CMake runs this at build time
//       and the library takes the file in whole (layout_fix_dictionary.cpp).
//   layout_fix_make_model statistics OUT.inc RU_TEXT EN_TEXT RU.aff RU.dic EN.aff EN.dic
//       The frequent words of each language and letter trigram costs, from
//       Russian and English text (UTF-8) and the dictionaries' forms.
//       tools/make_layout_fix_statistics.sh runs this; its output is checked in.
#include "layout_fix_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace layout_fix;

namespace {

// ---- UTF-8 ----

std::u32string Decode(const std::string& s)
{
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        char32_t ch = 0xFFFD;
        std::size_t n = 1;
        if (b < 0x80) ch = b;
        else if ((b >> 5) == 6 && i + 1 < s.size()) ch = (b & 0x1F) << 6 | (s[i + 1] & 0x3F), n = 2;
        else if ((b >> 4) == 14 && i + 2 < s.size())
            ch = (b & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F), n = 3;
        else if ((b >> 3) == 30 && i + 3 < s.size()) ch = 0xFFFD, n = 4;
        out += ch;
        i += n;
    }
    return out;
}

// ---- Hunspell's affix files (the subset Debian's ru_RU and en_US use:
// one-character flags, prefixes and suffixes without continuation) ----

struct AffixRule {
    std::u32string strip, add;
    std::vector<std::pair<std::u32string, bool>> condition; // character sets, each maybe negated; empty set: any
};

struct AffixClass {
    bool prefix = false;
    bool cross = false;
    std::vector<AffixRule> rules;
};

std::vector<std::pair<std::u32string, bool>> ParseCondition(const std::u32string& text)
{
    std::vector<std::pair<std::u32string, bool>> sets;
    if (text == U".") return sets;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'[') {
            const std::size_t end = text.find(U']', i);
            std::u32string set = text.substr(i + 1, end - i - 1);
            bool negated = !set.empty() && set[0] == U'^';
            if (negated) set.erase(0, 1);
            sets.emplace_back(set, negated);
            i = end;
        } else if (text[i] == U'.') {
            sets.emplace_back(U"", true); // any character: a negated empty set
        } else {
            sets.emplace_back(std::u32string(1, text[i]), false);
        }
    }
    return sets;
}

bool Matches(const std::vector<std::pair<std::u32string, bool>>& condition, const std::u32string& word, bool prefix)
{
    if (condition.size() > word.size()) return false;
    const std::size_t start = prefix ? 0 : word.size() - condition.size();
    for (std::size_t i = 0; i < condition.size(); ++i) {
        const char32_t ch = word[start + i];
        const auto& [set, negated] = condition[i];
        const bool in = set.find(ch) != std::u32string::npos;
        if (in == negated) return false;
    }
    return true;
}

std::map<char32_t, AffixClass> ReadAffixes(const std::string& path)
{
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::map<char32_t, AffixClass> classes;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string kind, flag, a, b, c;
        fields >> kind >> flag >> a >> b >> c;
        if (kind != "SFX" && kind != "PFX") continue;
        const char32_t name = Decode(flag)[0];
        AffixClass& affix = classes[name];
        if (c.empty() && (a == "Y" || a == "N")) { // the class's header
            affix.prefix = kind == "PFX";
            affix.cross = a == "Y";
            continue;
        }
        AffixRule rule;
        if (a != "0") rule.strip = Decode(a);
        if (b != "0") rule.add = Decode(b.substr(0, b.find('/')));
        rule.condition = ParseCondition(Decode(c.empty() ? "." : c));
        affix.rules.push_back(rule);
    }
    return classes;
}

// Every form of every stem of a .dic file.
std::vector<std::u32string> ExpandDictionary(const std::string& affPath, const std::string& dicPath)
{
    const auto classes = ReadAffixes(affPath);
    std::ifstream file(dicPath);
    if (!file) throw std::runtime_error("cannot read " + dicPath);
    std::vector<std::u32string> forms;
    std::string line;
    std::getline(file, line); // the count
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto slash = line.find('/');
        const std::u32string stem = Decode(line.substr(0, slash));
        const std::u32string flags = slash == std::string::npos ? U"" : Decode(line.substr(slash + 1));
        forms.push_back(stem);
        std::vector<std::u32string> prefixed; // cross-product prefixes, for the suffixes
        for (const char32_t flag : flags) {
            const auto found = classes.find(flag);
            if (found == classes.end() || !found->second.prefix) continue;
            for (const AffixRule& rule : found->second.rules) {
                if (!Matches(rule.condition, stem, true) || stem.compare(0, rule.strip.size(), rule.strip) != 0)
                    continue;
                std::u32string form = rule.add + stem.substr(rule.strip.size());
                forms.push_back(form);
                if (found->second.cross) prefixed.push_back(form);
            }
        }
        for (const char32_t flag : flags) {
            const auto found = classes.find(flag);
            if (found == classes.end() || found->second.prefix) continue;
            for (const AffixRule& rule : found->second.rules) {
                if (!Matches(rule.condition, stem, false)) continue;
                if (stem.size() < rule.strip.size() ||
                    stem.compare(stem.size() - rule.strip.size(), rule.strip.size(), rule.strip) != 0)
                    continue;
                forms.push_back(stem.substr(0, stem.size() - rule.strip.size()) + rule.add);
                if (!found->second.cross) continue;
                for (const auto& p : prefixed)
                    if (p.size() >= rule.strip.size()) forms.push_back(p.substr(0, p.size() - rule.strip.size()) + rule.add);
            }
        }
    }
    return forms;
}

// ---- words as keys ----

char32_t Lower(char32_t ch)
{
    if (ch >= U'A' && ch <= U'Z') return ch + 32;
    if (ch >= U'А' && ch <= U'Я') return ch + 0x20;
    if (ch == U'Ё') return U'ё';
    return ch;
}

bool IsUpper(char32_t ch) { return (ch >= U'A' && ch <= U'Z') || (ch >= U'А' && ch <= U'Я') || ch == U'Ё'; }

// A Russian word's keys; empty when it holds anything but Russian letters.
std::vector<std::uint8_t> RussianKeys(const std::u32string& word)
{
    std::vector<std::uint8_t> keys;
    for (const char32_t ch : word) {
        const KeyOf key = CyrillicKey(ch);
        if (key.key == 0) return {};
        keys.push_back(key.key);
    }
    return keys;
}

// An English word's keys (letters and the apostrophe); empty for any other.
std::vector<std::uint8_t> EnglishKeys(const std::u32string& word)
{
    std::vector<std::uint8_t> keys;
    for (const char32_t ch : word) {
        const bool letter = (ch >= U'a' && ch <= U'z') || (ch >= U'A' && ch <= U'Z');
        if (!letter && ch != U'\'') return {};
        keys.push_back(kAsciiKeys[static_cast<unsigned char>(Lower(ch))].key);
    }
    return keys;
}

std::string LatinOf(const std::vector<std::uint8_t>& keys)
{
    std::string s;
    for (const auto k : keys) s += kKeyLatin[k - 1];
    return s;
}

// Keys with Ё as Е, as KeyHash takes them.
std::vector<std::uint8_t> Folded(std::vector<std::uint8_t> keys)
{
    for (auto& key : keys)
        if (key == 33) key = 20;
    return keys;
}

struct KeysHash {
    std::size_t operator()(const std::vector<std::uint8_t>& keys) const
    {
        return MixHash(KeyHash(keys.data(), static_cast<int>(keys.size())));
    }
};
using KeyFlags = std::unordered_map<std::vector<std::uint8_t>, std::uint8_t, KeysHash>;

// Flags: the language; the NameOnly bit stays while no lowercase form is seen.
void AddForms(KeyFlags& words, const std::vector<std::u32string>& forms, bool russian)
{
    const std::uint8_t language = russian ? kRussianWord : kEnglishWord;
    const std::uint8_t nameOnly = russian ? kRussianNameOnly : kEnglishNameOnly;
    for (const auto& form : forms) {
        const auto keys = Folded(russian ? RussianKeys(form) : EnglishKeys(form));
        if (keys.empty() || keys.size() > 40) continue;
        const bool name = IsUpper(form[0]);
        std::uint8_t& flags = words[keys];
        if (!(flags & language)) flags |= language | nameOnly;
        if (!name) flags &= ~nameOnly;
    }
}

int Dictionary(const std::vector<std::string>& args)
{
    if (args.size() != 6) throw std::runtime_error("dictionary OUT.bin RU.aff RU.dic EN.aff EN.dic");
    KeyFlags words;
    AddForms(words, ExpandDictionary(args[2], args[3]), true);
    AddForms(words, ExpandDictionary(args[4], args[5]), false);
    std::size_t slots = 1;
    while (slots * 4 < words.size() * 5) slots *= 2; // at most four fifths full
    std::vector<std::uint32_t> table(slots, 0);
    for (const auto& [keys, flags] : words) {
        const std::uint64_t h = MixHash(KeyHash(keys.data(), static_cast<int>(keys.size())));
        std::uint32_t fingerprint = static_cast<std::uint32_t>(h >> 36) & 0x0FFFFFFF;
        if (fingerprint == 0) fingerprint = 1;
        std::size_t slot = h & (slots - 1);
        while (table[slot] != 0) slot = (slot + 1) & (slots - 1);
        table[slot] = fingerprint << 4 | flags;
    }
    // The slots as they lie in memory (little-endian, like every target we build for).
    std::ofstream out(args[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size() * 4));
    std::cerr << "layout_fix_make_model: " << words.size() << " words in " << slots << " slots\n";
    return out ? 0 : 1;
}

// ---- statistics ----

// The words of a text in one script: letters of the script only (and, in
// English, apostrophes inside a word); a run that touches a digit, a letter
// of another script or a character of code is no word.
std::vector<std::vector<std::uint8_t>> TextWords(const std::string& path, bool russian)
{
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::vector<std::vector<std::uint8_t>> words;
    std::string line;
    auto isLetter = [&](char32_t ch) {
        return russian ? CyrillicKey(ch).key != 0 : ((ch >= U'a' && ch <= U'z') || (ch >= U'A' && ch <= U'Z'));
    };
    auto spoils = [&](char32_t ch) {
        if (ch >= U'0' && ch <= U'9') return true;
        if (ch == U'_' || ch == U'@' || ch == U'/' || ch == U'\\' || ch == U'%' || ch == U'$' || ch == U'#' ||
            ch == U'&' || ch == U'=' || ch == U'+' || ch == U'*' || ch == U'|' || ch == U'<' || ch == U'>' ||
            ch == U'~' || ch == U'^' || ch == U'{' || ch == U'}')
            return true;
        const bool latin = (ch >= U'a' && ch <= U'z') || (ch >= U'A' && ch <= U'Z');
        const bool other = ch >= 0x80 && CyrillicKey(ch).key == 0 && ch != 0xAB && ch != 0xBB && ch != 0x2014 &&
                           ch != 0x2013 && ch != 0x2026 && ch != 0x201C && ch != 0x201D && ch != 0x2019;
        return russian ? latin || other : CyrillicKey(ch).key != 0 || other;
    };
    while (std::getline(file, line)) {
        const std::u32string text = Decode(line);
        std::size_t i = 0;
        while (i < text.size()) {
            if (!isLetter(text[i])) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < text.size() &&
                   (isLetter(text[end]) || (!russian && text[end] == U'\'' && end + 1 < text.size() &&
                                            isLetter(text[end + 1]) && end > i)))
                ++end;
            const bool spoiled = (i > 0 && spoils(text[i - 1])) || (end < text.size() && spoils(text[end])) ||
                                 (i > 0 && text[i - 1] == U'.' && i > 1 && isLetter(text[i - 2]));
            if (!spoiled) {
                const std::u32string word = text.substr(i, end - i);
                // Mixed case (identifiers, names like McKay) teaches nothing about words.
                bool mixed = false;
                for (std::size_t j = 1; j < word.size(); ++j)
                    if (IsUpper(word[j]) && !IsUpper(word[j - 1])) mixed = true;
                if (!mixed) {
                    auto keys = russian ? RussianKeys(word) : EnglishKeys(word);
                    if (!keys.empty()) words.push_back(std::move(keys));
                }
            }
            i = end;
        }
    }
    return words;
}

struct Trigrams {
    std::vector<double> counts3 = std::vector<double>(kSymbols * kSymbols * kSymbols);
    std::vector<double> counts2 = std::vector<double>(kSymbols * kSymbols);
    std::vector<double> counts1 = std::vector<double>(kSymbols);

    void Add(const std::vector<std::uint8_t>& keys, double weight)
    {
        int a = 0, b = 0;
        for (std::size_t i = 0; i <= keys.size(); ++i) {
            const int c = i < keys.size() ? keys[i] : 0;
            counts3[(a * kSymbols + b) * kSymbols + c] += weight;
            counts2[b * kSymbols + c] += weight;
            counts1[c] += weight;
            a = b;
            b = c;
        }
    }

    // Cost of c after a b in eighths of a nat, interpolated with the bigram,
    // the unigram and an even spread.
    std::vector<std::uint8_t> Costs() const
    {
        std::vector<double> context3(kSymbols * kSymbols), context2(kSymbols);
        double total = 0;
        for (int ab = 0; ab < kSymbols * kSymbols; ++ab)
            for (int c = 0; c < kSymbols; ++c) context3[ab] += counts3[ab * kSymbols + c];
        for (int b = 0; b < kSymbols; ++b)
            for (int c = 0; c < kSymbols; ++c) context2[b] += counts2[b * kSymbols + c];
        for (int c = 0; c < kSymbols; ++c) total += counts1[c];
        std::vector<std::uint8_t> costs(counts3.size());
        for (int a = 0; a < kSymbols; ++a)
            for (int b = 0; b < kSymbols; ++b)
                for (int c = 0; c < kSymbols; ++c) {
                    const int ab = a * kSymbols + b;
                    const double p3 = context3[ab] > 0 ? counts3[ab * kSymbols + c] / context3[ab] : 0;
                    const double p2 = context2[b] > 0 ? counts2[b * kSymbols + c] / context2[b] : 0;
                    const double p1 = counts1[c] / total;
                    // Trust the trigram as far as its context was seen.
                    const double seen = context3[ab] / (context3[ab] + 20.0);
                    const double p = seen * (0.9 * p3 + 0.1 * p2) + (1 - seen) * (0.85 * p2 + 0.15 * p1);
                    const double mixed = 0.995 * p + 0.005 / kSymbols;
                    costs[ab * kSymbols + c] =
                        static_cast<std::uint8_t>(std::min(255.0, std::round(-std::log(mixed) * 8)));
                }
        return costs;
    }

    // Cost of c after b, for the bigram-only baseline of the benchmark.
    std::vector<std::uint8_t> BigramCosts() const
    {
        std::vector<std::uint8_t> costs(kSymbols * kSymbols);
        double total = 0;
        for (int c = 0; c < kSymbols; ++c) total += counts1[c];
        for (int b = 0; b < kSymbols; ++b) {
            double context = 0;
            for (int c = 0; c < kSymbols; ++c) context += counts2[b * kSymbols + c];
            for (int c = 0; c < kSymbols; ++c) {
                const double p2 = context > 0 ? counts2[b * kSymbols + c] / context : 0;
                const double p = 0.995 * (0.9 * p2 + 0.1 * counts1[c] / total) + 0.005 / kSymbols;
                costs[b * kSymbols + c] = static_cast<std::uint8_t>(std::min(255.0, std::round(-std::log(p) * 8)));
            }
        }
        return costs;
    }
};

void WriteArray(std::ostream& out, const char* name, const std::vector<std::uint8_t>& values)
{
    out << "inline constexpr std::uint8_t " << name << "[" << values.size() << "] = {";
    for (std::size_t i = 0; i < values.size(); ++i) out << (i % 34 == 0 ? "\n" : "") << int(values[i]) << ',';
    out << "\n};\n";
}

void WriteFrequent(std::ostream& out, const char* name, const std::vector<std::vector<std::uint8_t>>& words,
                   std::size_t top, std::uint64_t& total)
{
    std::unordered_map<std::vector<std::uint8_t>, std::uint64_t, KeysHash> counts;
    for (const auto& w : words) ++counts[Folded(w)];
    total = words.size();
    std::vector<std::pair<std::uint64_t, std::string>> sorted;
    for (const auto& [keys, count] : counts)
        if (count >= 3) sorted.emplace_back(count, LatinOf(keys));
    std::sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) {
        return x.first != y.first ? x.first > y.first : x.second < y.second;
    });
    if (sorted.size() > top) sorted.resize(top);
    out << "inline constexpr FrequentWord " << name << "[] = {";
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        std::string escaped;
        for (const char ch : sorted[i].second) {
            if (ch == '"' || ch == '\\') escaped += '\\';
            escaped += ch;
        }
        out << (i % 6 == 0 ? "\n" : " ") << "{\"" << escaped << "\", " << sorted[i].first << "},";
    }
    out << "\n};\n";
}

int Statistics(const std::vector<std::string>& args)
{
    if (args.size() != 8)
        throw std::runtime_error("statistics OUT.inc RU_TEXT EN_TEXT RU.aff RU.dic EN.aff EN.dic");
    const auto russianText = TextWords(args[2], true);
    const auto englishText = TextWords(args[3], false);
    std::cerr << "layout_fix_make_model: " << russianText.size() << " Russian and " << englishText.size()
              << " English words of text\n";

    // Letter trigrams over the words of the dictionaries and of the texts,
    // each distinct word once (weighted by how often the text has it), so
    // that a handful of frequent words does not decide what a word looks like.
    auto trigrams = [](const std::vector<std::vector<std::uint8_t>>& text, const std::vector<std::u32string>& forms,
                       bool russian) {
        Trigrams t;
        std::unordered_set<std::vector<std::uint8_t>, KeysHash> seen;
        for (const auto& form : forms) {
            auto keys = russian ? RussianKeys(form) : EnglishKeys(form);
            if (!keys.empty() && seen.insert(keys).second) t.Add(keys, 1.0);
        }
        std::unordered_map<std::vector<std::uint8_t>, double, KeysHash> counts;
        for (const auto& w : text) counts[w] += 1;
        const double textWeight = russian ? 4.0 : 2.0;
        for (const auto& [keys, count] : counts) t.Add(keys, textWeight * (1 + std::log(count)));
        return t;
    };
    const auto russianForms = ExpandDictionary(args[4], args[5]);
    const auto englishForms = ExpandDictionary(args[6], args[7]);

    std::ofstream out(args[1]);
    out << "// The letter statistics of the word fixer: made by tools/make_layout_fix_statistics.sh\n"
           "// (layout_fix_make_model statistics) from Debian's Russian message catalogues,\n"
           "// English documentation and the Hunspell dictionaries. Do not edit.\n"
           "// Trigram costs: -ln P(c | a b) in eighths of a nat, at ((a * 34) + b) * 34 + c,\n"
           "// keys numbered as in layout_fix_keys.h (0 is the edge of a word). Bigram costs\n"
           "// -ln P(c | b) at b * 34 + c, for the benchmark's bigram-only baseline.\n"
           "// Frequent words: their keys as the Latin characters of QWERTY, and their counts.\n\n";
    const Trigrams russian = trigrams(russianText, russianForms, true);
    const Trigrams english = trigrams(englishText, englishForms, false);
    WriteArray(out, "kRussianTrigramCost", russian.Costs());
    WriteArray(out, "kEnglishTrigramCost", english.Costs());
    WriteArray(out, "kRussianBigramCost", russian.BigramCosts());
    WriteArray(out, "kEnglishBigramCost", english.BigramCosts());
    std::uint64_t russianTotal = 0, englishTotal = 0;
    WriteFrequent(out, "kRussianFrequent", russianText, 6000, russianTotal);
    WriteFrequent(out, "kEnglishFrequent", englishText, 6000, englishTotal);
    out << "inline constexpr std::uint64_t kRussianWordsCounted = " << russianTotal << ";\n";
    out << "inline constexpr std::uint64_t kEnglishWordsCounted = " << englishTotal << ";\n";
    return out ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (!args.empty() && args[0] == "dictionary") return Dictionary(args);
        if (!args.empty() && args[0] == "statistics") return Statistics(args);
        std::cerr << "usage: layout_fix_make_model dictionary|statistics ...\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "layout_fix_make_model: " << error.what() << '\n';
        return 1;
    }
}
