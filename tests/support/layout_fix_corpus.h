#pragma once
// Real Russian and English text with some of its words switched to the wrong
// keyboard layout, and the measure of how a fixer restores it: for the word
// fixer's corpus test and its benchmark (bench/bench_fix_layout.cpp).
// Standard C++ and POSIX only.
//
// The text comes from what Debian installs: the messages of the Russian
// catalogues (msgunfmt's msgstr) and English (their msgid, and the READMEs,
// NEWS, changelogs and copyright files of /usr/share/doc). Each catalogue and
// each package's documentation falls into one of two halves by its name (the
// low bit of the name's 32-bit FNV-1a hash). Half 0 taught the fixer's
// statistics (tools/make_layout_fix_statistics.sh, via
// bench/layout_fix_corpus.sh, which splits the same way); measurements take
// half 1, text the fixer has not seen.
#include "layout_fix_keys.h"
#include "utf8_codec.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace layout_fix_corpus {

inline int HalfOf(std::string_view name)
{
    std::uint32_t h = 2166136261u;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return static_cast<int>(h & 1);
}

inline std::vector<std::string> List(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string Quoted(const std::string& path)
{
    std::string q = "'";
    for (const char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A command's standard output.
inline std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A message of msgunfmt's output: the single-line string after `keyword`, unescaped.
inline bool Message(const std::string& line, const std::string& keyword, std::string& message)
{
    const std::string start = keyword + " \"";
    if (!line.starts_with(start) || line.size() <= start.size() + 1 || line.back() != '"') return false;
    message.clear();
    for (std::size_t i = start.size(); i + 1 < line.size(); ++i) {
        if (line[i] == '\\' && i + 2 < line.size()) {
            const char e = line[++i];
            message += e == 'n' || e == 't' ? ' ' : e;
        } else {
            message += line[i];
        }
    }
    return true;
}

inline std::size_t CountWords(const std::string& line)
{
    std::size_t n = 0;
    bool inWord = false;
    for (const char c : line) {
        const bool space = c == ' ' || c == '\t';
        n += !space && !inWord;
        inWord = !space;
    }
    return n;
}

// Adds lines not seen before, valid UTF-8 and not empty, until `words` words.
inline void Take(const std::vector<std::string>& lines, std::vector<std::string>& to, std::unordered_set<std::string>& seen,
                 std::size_t& words, std::size_t most)
{
    for (const auto& line : lines) {
        if (words >= most) return;
        if (CountWords(line) == 0 || FindInvalidUtf8(line) != std::string::npos || !seen.insert(line).second) continue;
        to.push_back(line);
        words += CountWords(line);
    }
}

struct Texts {
    std::vector<std::string> russian, english; // lines
};

// Up to `most` words of each language from `half`.
inline Texts Gather(int half, std::size_t most)
{
    Texts texts;
    std::unordered_set<std::string> seen;
    std::size_t russianWords = 0, englishWords = 0;
    const std::string locale = "/usr/share/locale/ru/LC_MESSAGES/";
    for (const auto& name : List(locale)) {
        if (!name.ends_with(".mo") || HalfOf(name.substr(0, name.size() - 3)) != half) continue;
        std::vector<std::string> ru, en;
        std::string message;
        for (const auto& line : Lines(Output("msgunfmt " + Quoted(locale + name) + " 2>/dev/null"))) {
            if (Message(line, "msgstr", message)) ru.push_back(message);
            else if (Message(line, "msgid", message)) en.push_back(message);
        }
        Take(ru, texts.russian, seen, russianWords, most);
        Take(en, texts.english, seen, englishWords, most);
    }
    const std::string doc = "/usr/share/doc/";
    for (const auto& package : List(doc)) {
        if (englishWords >= most) break;
        if (HalfOf(package) != half) continue;
        for (const auto& name : List(doc + package)) {
            const bool wanted = name.starts_with("README") || name.starts_with("NEWS") ||
                                name.starts_with("changelog") || name == "copyright" || name.starts_with("TODO");
            if (!wanted || name.ends_with(".html") || name.ends_with(".htm") || name.ends_with(".pdf")) continue;
            const std::string path = doc + package + "/" + name;
            const std::string command = name.ends_with(".gz") ? "gzip -dc " : "cat ";
            Take(Lines(Output(command + Quoted(path) + " 2>/dev/null")), texts.english, seen, englishWords, most);
        }
    }
    return texts;
}

// ---- switching words to the wrong layout ----

inline bool IsRussianLetter(char32_t ch) { return layout_fix::CyrillicKey(ch).key != 0; }
inline bool IsLatinLetter(char32_t ch) { return (ch >= U'a' && ch <= U'z') || (ch >= U'A' && ch <= U'Z'); }

inline std::u32string Decode(std::string_view s)
{
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t ch = 0;
        std::size_t length = 1;
        if (DecodeUtf8Char(s.substr(i), ch, length) != Utf8Result::Ok) ch = 0xFFFD, length = 1;
        out += ch;
        i += length;
    }
    return out;
}

inline std::string Encode(const std::u32string& s)
{
    std::string out;
    for (const char32_t ch : s) AppendUtf8(out, ch);
    return out;
}

// Punctuation that may stand at the edges of a word. A hyphen or an
// asterisk makes no word of what follows ("-c", "--verbose", "*emphasis*"):
// those are options and markup, not words a person types.
inline bool IsEdgePunctuation(char32_t ch)
{
    return std::u32string_view(U"()[]{}«»\"',.;:!?…„“”‘’").find(ch) != std::u32string_view::npos;
}

// A token (text between spaces) whose core, past the punctuation at its
// edges, is one word of one script: letters, hyphens between letters and,
// in English, apostrophes between letters. Its core's bounds.
inline bool WordCore(const std::u32string& token, std::size_t& begin, std::size_t& end, bool& russian)
{
    begin = 0;
    end = token.size();
    while (begin < end && IsEdgePunctuation(token[begin])) ++begin;
    while (end > begin && IsEdgePunctuation(token[end - 1])) --end;
    if (begin == end) return false;
    russian = IsRussianLetter(token[begin]);
    for (std::size_t i = begin; i < end; ++i) {
        const char32_t ch = token[i];
        const bool letter = russian ? IsRussianLetter(ch) : IsLatinLetter(ch);
        if (letter) continue;
        const bool joiner = (ch == U'-' || (!russian && ch == U'\'')) && i > begin && i + 1 < end;
        if (!joiner) return false;
    }
    return IsRussianLetter(token[begin]) || IsLatinLetter(token[begin]);
}

// The core as typed on the other layout: every key of a letter (and the
// apostrophe, which is a key of ЙЦУКЕН's э) to the other layout's character.
inline std::u32string Switched(const std::u32string& core)
{
    std::u32string out;
    for (const char32_t ch : core) {
        const layout_fix::KeyOf cyrillic = layout_fix::CyrillicKey(ch);
        if (cyrillic.key) {
            out += static_cast<char32_t>(layout_fix::LatinOfKey(cyrillic.key, cyrillic.shifted));
        } else if (ch < 128 && layout_fix::kAsciiKeys[ch].key) {
            const layout_fix::KeyOf key = layout_fix::kAsciiKeys[ch];
            out += layout_fix::CyrillicOfKey(key.key, key.shifted);
        } else {
            out += ch;
        }
    }
    return out;
}

struct Token {
    std::string original; // as the text has it
    std::string typed;    // as the corpus has it: switched or the same
    bool word = false;    // a word that could be switched
    bool switched = false;
    bool russian = false;
    bool hasLetter = false;
};

struct Corpus {
    std::string text; // the lines, tokens joined by single spaces, lines by LF
    std::vector<Token> tokens;
};

// Blocks of lines of each language in turn, `share` of the words switched.
inline Corpus Build(const Texts& texts, double share, unsigned seed, std::size_t block = 10)
{
    Corpus corpus;
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> uniform(0, 1);
    std::size_t r = 0, e = 0;
    bool russianTurn = true;
    while (r < texts.russian.size() || e < texts.english.size()) {
        const auto& lines = russianTurn ? texts.russian : texts.english;
        std::size_t& at = russianTurn ? r : e;
        for (std::size_t k = 0; k < block && at < lines.size(); ++k, ++at) {
            std::size_t start = 0;
            const std::string& line = lines[at];
            bool first = true;
            while (start < line.size()) {
                while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
                std::size_t end = start;
                while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
                if (end == start) break;
                Token token;
                token.original = line.substr(start, end - start);
                token.typed = token.original;
                const std::u32string chars = Decode(token.original);
                for (const char32_t ch : chars) token.hasLetter |= IsRussianLetter(ch) || IsLatinLetter(ch);
                std::size_t begin = 0, stop = 0;
                token.word = WordCore(chars, begin, stop, token.russian);
                if (token.word && uniform(random) < share) {
                    token.switched = true;
                    token.typed = Encode(chars.substr(0, begin) + Switched(chars.substr(begin, stop - begin)) +
                                         chars.substr(stop));
                }
                if (!first) corpus.text += ' ';
                first = false;
                corpus.text += token.typed;
                corpus.tokens.push_back(std::move(token));
                start = end;
            }
            corpus.text += '\n';
        }
        russianTurn = !russianTurn;
    }
    return corpus;
}

struct Score {
    std::size_t switched = 0, restored = 0;
    std::size_t correct = 0, changed = 0; // words (tokens with a letter) left as they were, and those the fixer changed
    std::size_t switchedRussian = 0, restoredRussian = 0, correctRussian = 0, changedRussian = 0;
    std::vector<std::string> missed, spoiled; // examples: "typed -> got (expected)"

    double Restored() const { return switched ? double(restored) / double(switched) : 0; }
    double Changed() const { return correct ? double(changed) / double(correct) : 0; }
};

// Compares a fixer's output token by token (the fixers change no spacing).
inline Score Measure(const Corpus& corpus, const std::string& output, std::size_t examples = 0)
{
    Score score;
    std::size_t p = 0;
    auto nextToken = [&]() {
        while (p < output.size() && (output[p] == ' ' || output[p] == '\n')) ++p;
        const std::size_t start = p;
        while (p < output.size() && output[p] != ' ' && output[p] != '\n') ++p;
        return output.substr(start, p - start);
    };
    for (const Token& token : corpus.tokens) {
        const std::string got = nextToken();
        if (token.switched) {
            ++score.switched;
            score.switchedRussian += token.russian;
            const bool ok = got == token.original;
            score.restored += ok;
            score.restoredRussian += ok && token.russian;
            if (!ok && score.missed.size() < examples)
                score.missed.push_back(token.typed + " -> " + got + " (" + token.original + ")");
        } else if (token.hasLetter) {
            ++score.correct;
            score.correctRussian += token.word && token.russian;
            const bool changed = got != token.original;
            score.changed += changed;
            score.changedRussian += changed && token.word && token.russian;
            if (changed && score.spoiled.size() < examples) score.spoiled.push_back(token.original + " -> " + got);
        }
    }
    return score;
}

} // namespace layout_fix_corpus
