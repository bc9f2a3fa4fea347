#pragma once
#include "text.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Fixing only the words typed on the wrong keyboard layout, in UTF-8 text:
// "Ghbdtn, how are you? Z gjlevfk" -> "Привет, how are you? Я подумал".
// A word that reads as Russian typed on QWERTY becomes the Russian word, one
// that reads as English typed on ЙЦУКЕН becomes the English word (the key
// pairs of layout_map.h, and ` ~ for ё Ё); everything else passes through
// byte for byte: other words, other scripts, digits, spacing, line breaks and
// stray bytes.
//
// A word is a run of Latin or Russian letters and the punctuation keys that
// carry a Russian letter (, . ; ' [ ] ` and < > : " { } ~). A run that touches
// a digit, a letter of another script or a character of code (_ @ / \ % $ #
// & * = + | ^), or follows a lone hyphen ("-d", "--help"), is no word: file
// names, identifiers, URLs, e-mail addresses and options stay as they are, and
// so do runs that mix the two scripts.
//
// The decision weighs how each word reads in both languages (the Hunspell
// dictionaries' word forms, the frequent words and letter trigrams of real
// text) with the language of the words around it: words of one or two
// letters ("z" for "я", "b" for "и") change only beside a word of the
// language they change to, and a Latin name, abbreviation or identifier in
// Russian text stays unless its Russian reading is a word.

enum class LayoutFixReason : std::uint8_t {
    Dictionary, // the other reading is a word of the other language's dictionary; this one is not
    Frequency,  // both are words, and the other reading is the likelier one here
    Letters,    // neither is a word: the letters read as the other language
    Context,    // by itself it reads better as it is; the words around it make it change
};

// How a reason reads in --explain: "a dictionary word", "the likelier word",
// "its letters", "the words around it".
const char* LayoutFixReasonName(LayoutFixReason reason);

struct LayoutFixChange {
    std::uint64_t offset = 0; // of the word's first byte in the source
    std::size_t length = 0;   // the word's bytes in the source
    // Where it starts, from 1: lines end at CR LF, a lone CR or a lone LF;
    // columns count characters.
    std::uint64_t line = 1, column = 1;
    std::string from;         // the source bytes
    std::string to;           // what replaces them
    LayoutFixReason reason = LayoutFixReason::Dictionary;
    bool toRussian = false; // Latin typed for Russian; false: Cyrillic typed for English
    // How much likelier the new reading is than the old one, in nats (the
    // natural logarithm of the odds), the words around it included.
    float margin = 0;
};

struct LayoutFixResult {
    Text text;
    std::size_t changed = 0; // the number of words changed
    std::vector<LayoutFixChange> changes;
};

// The whole text at once.
LayoutFixResult FixLayoutWords(std::string_view utf8);

// The same for text that arrives in pieces, split anywhere (even inside a
// character): the result is the same however the text is cut. The text is
// decided in segments of up to 64 KiB ending at a line break where there is
// one, so output lags the input by up to 64 KiB; memory stays within a few
// times that, and 2 MiB for the readings of the words met.
class LayoutFixer {
public:
    LayoutFixer();
    ~LayoutFixer();
    LayoutFixer(const LayoutFixer&) = delete;
    LayoutFixer& operator=(const LayoutFixer&) = delete;

    // Called for every change, in order, before its text is appended.
    void OnChange(std::function<void(const LayoutFixChange&)> report);
    // Appends to `out` the fixed text of what can be decided so far.
    void Feed(std::string_view piece, std::string& out);
    // After the last piece: the rest.
    void Finish(std::string& out);
    std::size_t Changed() const;

private:
    friend LayoutFixResult FixLayoutWords(std::string_view utf8);
    struct State;
    std::unique_ptr<State> state_;
};

// For fixing as one types: `word` is the word just finished (the run of
// letters and punctuation keys before the caret, e.g. "ghbdtn,", or the
// hyphenated parts of one, "xnj-nj", which change together), `before`
// the text before it (a line or so is plenty; the nearest words weigh most).
// The replacement for `word` when it should change, nothing otherwise. Only
// the words before it give context, so it is a little more careful than
// FixLayoutWords with short words. Takes microseconds.
struct TypedWordFix {
    std::string replacement;
    LayoutFixReason reason = LayoutFixReason::Dictionary;
};
std::optional<TypedWordFix> FixTypedWord(std::string_view before, std::string_view word);

// The same as the editor meets it: `typed` was just typed after `before`.
// When it ends a word (a space, a line break, punctuation that shares no key
// with a letter) and the word at the end of `before` should change: where that
// word starts in `before`, and its replacement. Digits and characters of code
// (_ @ / ...) end no word: the run goes on; nor does a hyphen, which joins the
// parts of a word decided together when it ends ("xnj-nj " -> "что-то ").
struct EndedWordFix {
    std::size_t start = 0;
    std::string replacement;
};
std::optional<EndedWordFix> FixEndedWord(std::string_view before, std::string_view typed);

// The words and their readings, for the tests and the benchmark.
namespace layout_fix {
enum class Language { English, Russian };
// Whether the dictionaries hold the word (any case; Russian in Cyrillic,
// English in Latin letters).
bool InDictionary(std::string_view utf8Word, Language language);
// The cost of a word, -ln P(word), in a language, from its letter trigrams alone.
double TrigramCost(std::string_view utf8Word, Language language);
// The same from letter bigrams: the benchmark's bigram-only baseline.
double BigramCost(std::string_view utf8Word, Language language);
// The cost of a word in a language: frequency, dictionary and trigrams.
double WordCost(std::string_view utf8Word, Language language);
} // namespace layout_fix
