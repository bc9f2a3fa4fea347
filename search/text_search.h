#pragma once
// Find and Replace over a document's text, GUI-free (standard C++, ICU,
// PCRE2). The find bar drives it; nothing here knows about a window.
//
// Positions are byte offsets of the document's storage (Document::Storage():
// UTF-8 or a single-byte code page), as everywhere in the document. A match
// starts and ends on character boundaries, never between the CR and the LF of
// a CR LF, and never takes in part of a stray byte's neighbours: byte 0 and
// the bytes of a UTF-8 text that are no part of valid UTF-8 are characters of
// their own that no letter, class or case rule matches (byte 0 is found by a
// pattern holding U+0000, a stray byte by nothing).
//
// What a pattern means:
// - Literal (the default): the text as typed. Without Match case, letters of
//   either case match by Unicode's simple case folding (Ё and ё, Ä and ä, Σ,
//   σ and ς, k and the Kelvin sign), never by full folding (ß does not find
//   "ss"). A line break in the pattern (CR LF, CR or LF, as pasted) finds any
//   line break of the document, CR LF, lone LF or lone CR, taken whole: "a\nb"
//   finds "a\r\nb" in a CR LF file.
// - Regex: PCRE2 in UTF mode with Unicode properties (\w, \d, \b, [[:alpha:]]
//   and case folding know Cyrillic; [а-яё] is a range of code points), JIT
//   compiled. ^ and $ match at every line start and end (the empty last line
//   after a final break too), . never matches a line break, and \R is any
//   line break. \n written in the pattern outside a character class, and a
//   line break pasted into it, find any line break, as in a literal pattern;
//   [\n] and [^\n] are LF alone. A regex that matches empty text finds each
//   empty place once: after an empty match the search goes on from the next
//   character (so ^ finds every line start, and "|." finds only empty places).
// - Whole words: a match counts only where it starts and ends at a word
//   boundary as the editor sees words (document/text_boundaries.h: a run of
//   letters, digits and connectors, split for Chinese, Japanese, Thai): "кот"
//   is found in "кот, кошка" but not in "котёнок"; a match whose first or last
//   character is no word character needs nothing on that side.
// - Other layout (literal patterns only): the pattern is also searched as the
//   same keys give it on the other keyboard layout (convert/layout_map.h, both
//   directions at once: "привет" also finds "ghbdtn", "hello" also finds
//   "руддщ"), with the same case rule; each match says which way it was found.
//   With Regex the option is not applied (a regex turned into other keys means
//   nothing): Applied().otherLayout is false then, so the find bar can say so.
//
// Matches are found left to right without overlapping, as Replace all takes
// them: after a match the next one starts at its end.
//
// Threads: a TextSearch is immutable once made, and its const functions may
// run on several threads at once. A SearchText over a Document reads the
// document in place, so it is used on the document's thread only; it takes
// the document's size, storage and line break when made, so make a new one
// (it costs nothing) after every change. For a worker thread make a
// Snapshot(), or count in slices with CountIn on the document's thread.
//
// Every function that runs a regex may throw SearchError.
//
// Cost: literal patterns are found by a vector scan for two bytes of the
// pattern chosen to be rare in the text (sampled where the search starts) and
// each candidate checked exactly, several GB/s. A regex runs PCRE2's JIT over
// windows of the text (copied, decoded first in a single-byte storage) that
// end after a line break; one that may take in a line break itself (\s,
// [^...], (?s)...) needs partial matching at the windows' ends, which keeps
// PCRE2 from skipping ahead and costs more. Find next and previous look at a
// small window first and widen it, so a match near the start comes back in
// well under a millisecond whatever the text's size. Replace all builds the
// new text at about memory speed.

#include "text_codec.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class Document;

enum class MatchCase { No, Yes };
enum class WholeWords { No, Yes };
enum class PatternKind { Literal, Regex };
enum class OtherLayout { No, Yes };
enum class Wrap { No, Yes };

struct SearchOptions {
    MatchCase matchCase = MatchCase::No;
    WholeWords wholeWords = WholeWords::No;
    PatternKind kind = PatternKind::Literal;
    OtherLayout otherLayout = OtherLayout::No;
};

// How a match was found: as the pattern was typed, or as its keys give it on
// the other keyboard layout.
enum class FoundAs : std::uint8_t { Typed, OtherLayout };

struct Match {
    std::size_t start = 0, end = 0; // storage bytes [start, end)
    FoundAs as = FoundAs::Typed;
    bool operator==(const Match&) const = default;
};

struct Found {
    Match match;
    bool wrapped = false; // the search went past the end (or the start) and on from the other side
};

// A regex that cannot run to its end (PCRE2's match or backtracking limit,
// its JIT stack): the message says why.
class SearchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text a search reads: bytes in a storage encoding, in pieces.
class SearchText {
public:
    // The document itself, read in place (see Threads above).
    explicit SearchText(const Document& doc);
    // Bytes held elsewhere in `storage`, with the line break Enter inserts.
    // The bytes must outlive the SearchText.
    SearchText(std::string_view bytes, TextEncoding storage, std::string_view lineBreak = "\n");
    // The document's text as it is now, for a search on a worker thread while
    // the user goes on editing: it holds the document's chunks (their bytes
    // never change; an edit makes new ones), so it costs no copy of the text,
    // only a few bytes per chunk, and keeps alive just the chunks the
    // document lets go of meanwhile. Make it on the document's thread.
    static SearchText Snapshot(const Document& doc);

    std::size_t Size() const { return size_; }
    TextEncoding Storage() const { return storage_; }
    std::string_view LineBreak() const { return lineBreak_; }

    // The stored pieces of [pos, pos+count), in order.
    void ForEachSpan(std::size_t pos, std::size_t count, const std::function<void(std::string_view)>& visit) const;
    unsigned char At(std::size_t pos) const;
    std::string Bytes(std::size_t pos, std::size_t count) const; // clipped at the end
    const Document* Doc() const { return doc_; }
    // All the text is one piece of memory (Bytes() given to the constructor).
    bool Contiguous() const { return !doc_ && !pieces_; }

    struct Pieces;

private:
    const Document* doc_ = nullptr;
    std::shared_ptr<const Pieces> pieces_;
    std::string_view bytes_;
    std::size_t size_ = 0;
    TextEncoding storage_ = TextEncoding::Utf8;
    std::string lineBreak_;
};

// A search on a worker thread: the caller's cancel flag (Escape), checked
// between pieces of at most a MiB or so, and progress (bytes done, total).
struct SearchControl {
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(std::size_t done, std::size_t total)> progress;
};

struct CountResult {
    std::size_t count = 0;     // matches in the text (so far, when cancelled)
    std::size_t before = 0;    // of them, those starting before the `mark` asked about: "before + 1 of count"
    bool completed = true;     // false when cancelled
    std::size_t next = 0;      // CountIn: where the next slice starts
};

struct ReplaceAllResult {
    std::size_t count = 0;     // matches replaced; with 0 there is nothing to do and `text` is empty
    std::string text;          // the whole new text, in `storage`
    TextEncoding storage = TextEncoding::Utf8;
    bool completed = true;     // false when cancelled: then count is 0 and text empty
};

class TextSearch {
public:
    // Compiles `pattern` (UTF-8). A regex that does not compile leaves
    // Error() set and the search finding nothing, as does an empty pattern
    // (without an error) and a literal pattern holding a stray byte.
    TextSearch(std::string_view pattern, SearchOptions options);
    ~TextSearch();
    TextSearch(TextSearch&&) noexcept;
    TextSearch& operator=(TextSearch&&) noexcept;

    // The regex's compile error: PCRE2's message with the offset in the
    // pattern as typed ("missing closing parenthesis at 5"); empty otherwise.
    const std::string& Error() const;
    // Whether the search can find anything at all.
    bool Usable() const;
    const SearchOptions& Options() const;
    // The options as they apply: otherLayout is No with a regex, and also when
    // the pattern is the same on both layouts ("123").
    SearchOptions Applied() const;

    // The first match starting at or after `from`; with Wrap::Yes, when there
    // is none, the first match of the text before `from`, marked wrapped.
    // After a match m, the next is FindNext(ResumeAfter(m)).
    // `control` (a search on a worker) is asked between windows of the text;
    // cancelled, both find functions return nullopt.
    std::optional<Found> FindNext(const SearchText& text, std::size_t from, Wrap wrap = Wrap::Yes,
                                  const SearchControl& control = {}) const;
    // The last match starting before `before` (the current match's start;
    // Size() + 1 takes in an empty match at the very end); with Wrap::Yes,
    // when there is none, the last match of the text, marked wrapped.
    std::optional<Found> FindPrevious(const SearchText& text, std::size_t before, Wrap wrap = Wrap::Yes,
                                      const SearchControl& control = {}) const;
    // Where to go on after m: its end, or one character further for an empty
    // match (past Size() for one at the very end: FindNext then wraps).
    std::size_t ResumeAfter(const SearchText& text, const Match& m) const;

    // The matches that overlap [from, to), in order, at most `limit` of them:
    // what the view highlights on screen. Matches are taken from a scan that
    // starts shortly before `from` (a literal's length before it; a regex's
    // line start, at most 64 KiB back).
    std::vector<Match> MatchesIn(const SearchText& text, std::size_t from, std::size_t to,
                                 std::size_t limit = 10000) const;

    // Every match of the text, for "N of M": `before` counts those starting
    // before `mark`. Throws SearchError (regex limits).
    CountResult Count(const SearchText& text, std::size_t mark = 0, const SearchControl& control = {}) const;
    // The matches starting in [from, to): a count in slices on the document's
    // own thread, a few MiB at each turn of the event loop, over the live
    // document instead of a snapshot. The first slice starts at 0, each next
    // one at the `next` of the one before (past `to` when a match ran over
    // it); the sums are Count()'s. Start again when the document changed
    // (Document::Revision()).
    CountResult CountIn(const SearchText& text, std::size_t from, std::size_t to, std::size_t mark = 0,
                        const SearchControl& control = {}) const;

    // Replacement text. In a literal search it is taken as it is; in a regex
    // search $1..$99 and ${12} are groups, ${name} a named group, $0 and $&
    // the whole match, $$ a dollar, \n a line break, \t a tab, \\ a backslash
    // (a reference to a group the regex lacks is an error: ReplacementError).
    // Either way a line break in it becomes the document's own (LineBreak()).
    // The same replacement serves matches found on the other layout.
    std::string ReplacementError(std::string_view replacement) const;
    // What replaces `m` (found by this search in this text), as UTF-8, for
    // Document::ReplaceText(m.start, m.end - m.start, ...); nullopt when m is no
    // longer a match there.
    std::optional<std::string> ReplacementFor(const SearchText& text, const Match& m, std::string_view replacement) const;
    // Every match replaced, as the document's next whole text: in the text's
    // storage, or in UTF-8 when a replacement holds a character that storage
    // cannot (then every other character is converted too). The caller makes it
    // one undo step with Document::ReplaceAll(std::move(r.text), r.storage).
    // Only matches inside [from, to) are replaced (the selection, or all).
    ReplaceAllResult ReplaceAll(const SearchText& text, std::string_view replacement, const SearchControl& control = {},
                                std::size_t from = 0, std::size_t to = static_cast<std::size_t>(-1)) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
