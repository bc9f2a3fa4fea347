// The word fixer (convert/layout_fix.h) on real Russian and English text with
// a share of its words switched to the wrong layout, beside two baselines:
// a plain dictionary lookup (change a word when its other reading is a word
// of the other language and it is none of its own) and a letter-bigram
// scorer (change a word when its other reading's bigrams cost less per
// letter, by a margin). Prints how many switched words each restores, how
// many correct words each changes, and the fixer's speed on one core.
//
//   bench_fix_layout [--words N] [--share 0.1] [--seed 1] [--half 1]
//                    [--mib 32] [--examples 0] [--save FILE] [--typed KiB = 256]
//
// Then the cost of Fix Layout as I Type per key: the corpus typed key by key
// into the middle of a document of --mib MiB through the edit session, once
// with the fixer the window hands it and once without, the two interleaved
// key by key (so both see the same machine); the times of every key, and of
// the keys that end a word, where the fixer decides.
//
// --words: words of each language (from the catalogues and /usr/share/doc,
// the half the statistics did not learn from; see
// tests/support/layout_fix_corpus.h); --mib: the text the speed is measured
// on, the corpus repeated; --examples: misses and spoiled words to print;
// --save: write the corpus (with its switched words) to FILE.
#include "document.h"
#include "edit_session.h"
#include "layout_fix.h"
#include "layout_fix_corpus.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace layout_fix_corpus;

namespace {

bool IsKeyPunctuation(char32_t ch) { return ch < 128 && std::strchr(",.;'[]`<>:\"{}~", static_cast<char>(ch)) && ch; }

// Punctuation around a word that is on no letter's key.
bool IsOuterPunctuation(char32_t ch) { return IsEdgePunctuation(ch) && !IsKeyPunctuation(ch); }

std::u32string StripKeyPunctuation(const std::u32string& s)
{
    std::size_t begin = 0, end = s.size();
    while (begin < end && IsKeyPunctuation(s[begin])) ++begin;
    while (end > begin && IsKeyPunctuation(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

// A word's cost in a language by a baseline; infinity when it cannot be one.
using Cost = std::function<double(const std::u32string&, layout_fix::Language)>;

// One token through a baseline: `better(own, other)` says whether the other
// reading wins. Latin words may take punctuation keys at their edges as
// Russian letters; the variant with the best cost is tried.
std::string BaselineToken(const std::string& token, const Cost& cost, const std::function<bool(double, double)>& better)
{
    const std::u32string chars = Decode(token);
    std::size_t begin = 0, end = chars.size();
    while (begin < end && IsOuterPunctuation(chars[begin])) ++begin;
    while (end > begin && IsOuterPunctuation(chars[end - 1])) --end;
    const std::u32string middle = chars.substr(begin, end - begin);
    if (middle.empty()) return token;
    bool latin = false, cyrillic = false, other = false;
    for (const char32_t ch : middle) {
        latin |= IsLatinLetter(ch);
        cyrillic |= IsRussianLetter(ch);
        other |= !IsLatinLetter(ch) && !IsRussianLetter(ch) && !IsKeyPunctuation(ch);
    }
    if (other || latin == cyrillic) return token;
    std::u32string replaced;
    if (latin) {
        const double own = cost(StripKeyPunctuation(middle), layout_fix::Language::English);
        std::size_t lead = 0, trail = 0;
        while (lead < middle.size() && IsKeyPunctuation(middle[lead])) ++lead;
        while (trail < middle.size() - lead && IsKeyPunctuation(middle[middle.size() - 1 - trail])) ++trail;
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t x = 0; x <= lead; ++x)
            for (std::size_t y = 0; y <= trail; ++y) {
                if (x + y >= middle.size()) continue;
                const std::u32string core = Switched(middle.substr(x, middle.size() - x - y));
                const double c = cost(core, layout_fix::Language::Russian);
                if (c < best) {
                    best = c;
                    replaced = middle.substr(0, x) + core + middle.substr(middle.size() - y);
                }
            }
        if (!better(own, best)) return token;
    } else {
        const std::u32string core = StripKeyPunctuation(middle);
        const double own = cost(core, layout_fix::Language::Russian);
        const double alt = cost(StripKeyPunctuation(Switched(core)), layout_fix::Language::English);
        if (!better(own, alt)) return token;
        replaced = Switched(middle);
    }
    return Encode(chars.substr(0, begin) + replaced + chars.substr(end));
}

std::string Baseline(const std::string& text, const Cost& cost, const std::function<bool(double, double)>& better)
{
    std::string out;
    out.reserve(text.size() * 2);
    std::size_t p = 0;
    while (p < text.size()) {
        if (text[p] == ' ' || text[p] == '\n') {
            out += text[p++];
            continue;
        }
        std::size_t end = p;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
        out += BaselineToken(text.substr(p, end - p), cost, better);
        p = end;
    }
    return out;
}

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Row(const char* name, const Score& s)
{
    std::printf("| %-34s | %6zu / %6zu = %6.2f%% | %5zu / %6zu = %5.2f%% |\n", name, s.restored, s.switched,
                100 * s.Restored(), s.changed, s.correct, 100 * s.Changed());
}

} // namespace

namespace {

struct KeyTimes {
    std::vector<double> all, enders; // microseconds
};

void Summary(const char* what, std::vector<double>& us)
{
    std::sort(us.begin(), us.end());
    if (us.empty()) return;
    std::printf("  %-40s %8zu keys: median %6.2f us, 99%% %7.2f us, 99.9%% %8.2f us, max %8.2f us\n", what, us.size(),
                us[us.size() / 2], us[us.size() * 99 / 100], us[us.size() * 999 / 1000], us.back());
}

// Types `keys` (UTF-8) character by character into the middle of `text`,
// with and without the fixer, a key of each in turn.
void TypeCorpus(const std::string& keys, const std::string& text)
{
    Document plainDoc, fixingDoc;
    plainDoc.Load(text);
    fixingDoc.Load(text);
    EditSession plain(plainDoc), fixing(fixingDoc);
    fixing.SetWordFixer([](std::string_view before, std::string_view typed) -> std::optional<WordFix> {
        std::optional<EndedWordFix> fix = FixEndedWord(before, typed);
        if (!fix) return std::nullopt;
        return WordFix{fix->start, std::move(fix->replacement)};
    });
    plain.MoveTo(text.size() / 2);
    fixing.MoveTo(text.size() / 2);
    KeyTimes times[2];
    const auto typeKey = [](EditSession& session, std::string_view key) {
        const auto start = std::chrono::steady_clock::now();
        if (key == "\n") session.Enter();
        else session.Type(key);
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    };
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t length = 1;
        while (i + length < keys.size() && (static_cast<unsigned char>(keys[i + length]) & 0xC0) == 0x80) ++length;
        const std::string_view key = std::string_view(keys).substr(i, length);
        const bool ender = key == " " || key == "\n" || key == "!" || key == "?" || key == "-" || key == "(" || key == ")";
        for (int which = 0; which < 2; ++which) {
            const double us = typeKey(which ? fixing : plain, key);
            times[which].all.push_back(us);
            if (ender) times[which].enders.push_back(us);
        }
        i += length;
    }
    std::printf("\nFix Layout as I Type: %zu KiB typed key by key into the middle of %.1f MiB (edit session, no display)\n",
                keys.size() / 1024, static_cast<double>(text.size()) / (1 << 20));
    Summary("off, every key", times[0].all);
    Summary("on, every key", times[1].all);
    Summary("off, keys that end a word", times[0].enders);
    Summary("on, keys that end a word", times[1].enders);
    // Each fix is an undo step of its own.
    std::printf("  words fixed as they were typed: %zu\n", fixingDoc.UndoSteps() - plainDoc.UndoSteps());
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t words = 150000;
    double share = 0.1;
    unsigned seed = 1;
    int half = 1;
    double mib = 32;
    std::size_t examples = 0;
    std::string save;
    double typedKiB = 256;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--words") words = std::strtoul(value, nullptr, 10);
        else if (name == "--share") share = std::atof(value);
        else if (name == "--seed") seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        else if (name == "--half") half = std::atoi(value);
        else if (name == "--mib") mib = std::atof(value);
        else if (name == "--examples") examples = std::strtoul(value, nullptr, 10);
        else if (name == "--save") save = value;
        else if (name == "--typed") typedKiB = std::atof(value);
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const Texts texts = Gather(half, words);
    const Corpus corpus = Build(texts, share, seed);
    std::printf("Corpus: %zu Russian and %zu English lines, %zu tokens, %.1f MiB; %.0f%% of the words switched (seed %u, half %d)\n\n",
                texts.russian.size(), texts.english.size(), corpus.tokens.size(),
                static_cast<double>(corpus.text.size()) / (1 << 20), 100 * share, seed, half);

    if (!save.empty()) {
        FILE* file = std::fopen(save.c_str(), "wb");
        if (!file || std::fwrite(corpus.text.data(), 1, corpus.text.size(), file) != corpus.text.size() ||
            std::fclose(file) != 0) {
            std::perror(save.c_str());
            return 1;
        }
    }
    const LayoutFixResult fixed = FixLayoutWords(corpus.text);
    const Score fixer = Measure(corpus, fixed.text, examples);

    const Cost dictionaryCost = [](const std::u32string& word, layout_fix::Language language) {
        return layout_fix::InDictionary(Encode(word), language) ? 0.0 : 1.0;
    };
    const Score dictionary = Measure(
        corpus, Baseline(corpus.text, dictionaryCost, [](double own, double other) { return own > 0 && other == 0; }));

    // Per letter, so that words of any length compare; the margin keeps the
    // baseline from changing every close call.
    constexpr double kBigramMargin = 0.5;
    const Cost bigramCost = [](const std::u32string& word, layout_fix::Language language) {
        return word.empty() ? std::numeric_limits<double>::infinity()
                            : layout_fix::BigramCost(Encode(word), language) / static_cast<double>(word.size() + 1);
    };
    const Score bigram = Measure(corpus, Baseline(corpus.text, bigramCost, [](double own, double other) {
                                     return other + kBigramMargin < own;
                                 }));

    std::printf("| %-34s | %-26s | %-24s |\n", "method", "switched words restored", "correct words changed");
    std::printf("|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(28, '-').c_str(), std::string(26, '-').c_str());
    Row("FixLayoutWords", fixer);
    Row("dictionary lookup", dictionary);
    Row("letter bigrams (margin 0.5 nat)", bigram);
    std::printf("\nFixLayoutWords by language: Russian words restored %.2f%% (%zu), English %.2f%% (%zu);\n"
                "correct Russian words changed %zu, other correct words changed %zu\n",
                100.0 * double(fixer.restoredRussian) / double(std::max<std::size_t>(1, fixer.switchedRussian)),
                fixer.switchedRussian,
                100.0 * double(fixer.restored - fixer.restoredRussian) /
                    double(std::max<std::size_t>(1, fixer.switched - fixer.switchedRussian)),
                fixer.switched - fixer.switchedRussian, fixer.changedRussian, fixer.changed - fixer.changedRussian);
    for (const auto& e : fixer.missed) std::printf("missed:  %s\n", e.c_str());
    for (const auto& e : fixer.spoiled) std::printf("spoiled: %s\n", e.c_str());

    // Speed: the corpus repeated, one thread, CPU time.
    std::string big;
    while (static_cast<double>(big.size()) < mib * (1 << 20)) big += corpus.text;
    if (!big.empty()) {
        double cpu = 1e9, wall = 0;
        std::size_t changed = 0;
        for (int run = 0; run < 3; ++run) { // the best of three
            const double start = CpuSeconds();
            const auto wallStart = std::chrono::steady_clock::now();
            const LayoutFixResult result = FixLayoutWords(big);
            const double spent = CpuSeconds() - start;
            if (spent < cpu) {
                cpu = spent;
                wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            }
            changed = result.changed;
        }
        std::printf("\nSpeed: %.1f MiB in %.3f s of CPU (%.3f s wall, best of 3): %.0f MB/s on one core; %zu words changed\n",
                    static_cast<double>(big.size()) / (1 << 20), cpu, wall, static_cast<double>(big.size()) / cpu / 1e6,
                    changed);
    }
    {
        // The corpus once, where no word's reading is left from a repeat: the
        // best of five runs.
        double best = 1e9;
        for (int run = 0; run < 5; ++run) {
            const double start = CpuSeconds();
            const LayoutFixResult result = FixLayoutWords(corpus.text);
            best = std::min(best, CpuSeconds() - start);
            if (result.text.empty() && !corpus.text.empty()) return 1;
        }
        std::printf("Speed on the corpus once (%.1f MiB, best of 5): %.3f s of CPU: %.0f MB/s\n",
                    static_cast<double>(corpus.text.size()) / (1 << 20), best,
                    static_cast<double>(corpus.text.size()) / best / 1e6);
    }
    if (!big.empty()) {
        // The streaming fixer, nothing recorded (as vemtor-convert runs it):
        // the text whole, and in pieces of 64 KiB; the best of three each.
        for (const std::size_t piece : {big.size(), std::size_t(64 * 1024)}) {
            double best = 1e9;
            for (int run = 0; run < 3; ++run) {
                std::string out;
                out.reserve(big.size() + big.size() / 8);
                const double start = CpuSeconds();
                LayoutFixer fixer;
                for (std::size_t at = 0; at < big.size(); at += piece)
                    fixer.Feed(std::string_view(big).substr(at, piece), out);
                fixer.Finish(out);
                best = std::min(best, CpuSeconds() - start);
                if (out.empty()) return 1;
            }
            std::printf("LayoutFixer without a change list, %s (%.1f MiB, best of 3): %.0f MB/s\n",
                        piece == big.size() ? "whole" : "in 64 KiB pieces", static_cast<double>(big.size()) / (1 << 20),
                        static_cast<double>(big.size()) / best / 1e6);
        }
    }
    if (typedKiB > 0) TypeCorpus(corpus.text.substr(0, static_cast<std::size_t>(typedKiB * 1024)), big);
    return 0;
}
