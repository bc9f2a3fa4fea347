#pragma once
// Where the caret may stand and where words are, over a document in its
// storage encoding. GUI-free: the edit view asks these for the arrow keys,
// Backspace and Delete, their Ctrl forms, mouse clicks and double-clicks.
//
// Positions are byte offsets of the document. A position given inside a unit
// (a UTF-8 sequence) counts as the start of that unit; every position returned
// is a grapheme boundary.
//
// Graphemes are the extended grapheme clusters of Unicode: a letter with its
// combining accents, an emoji sequence joined by ZWJ, a flag (a pair of
// regional indicators), a Hangul syllable written as jamo each make one step.
// A line break (CR LF, a lone CR, a lone LF) is one step of its own, and so is
// a stray byte of a UTF-8 text (a byte no valid sequence holds): it never
// joins its neighbours, not even a combining mark after it.
//
// Words. Each grapheme is one of:
//   word   - it starts with a letter, a digit or a connector such as '_'
//            (its combining marks come with it: "café" is one word however
//            the accent is written);
//   blank  - it starts with a tab or a space character (' ', no-break space,
//            ideographic space, ...);
//   other  - punctuation, symbols, emoji, controls, stray bytes;
//   a line break.
// A word is a run of word graphemes, split further where the Unicode word
// rules break between two graphemes and one of them is written without
// spaces between words (Chinese, Japanese, Thai, Lao, Khmer, Myanmar), so
// "我喜欢中文" is three words and "abc中文" two. Elsewhere a run of letters and
// digits is one word whatever its scripts ("Müller", "кот", "x1_y2",
// "abcабв"), and an apostrophe or a hyphen ends it.
//
// Cost: a call decodes a window of the line around `pos`, about a hundred
// bytes at first, clipped to the line; it grows only while a grapheme or a
// word runs past it (Chinese, Japanese and Thai words are judged with a few
// hundred bytes around them). So a step costs the same at the end of a 10 MiB
// line as in a short one, a few microseconds; only a move across a long word
// costs in proportion to the word.
#include <cstddef>
#include <utility>

class Document;
class TextCodec;

// The boundary after the grapheme at `pos` (Right arrow, Delete); Size() at the end.
std::size_t NextGrapheme(const Document& doc, const TextCodec& codec, std::size_t pos);
// The boundary before `pos` (Left arrow, Backspace); 0 at the start.
std::size_t PrevGrapheme(const Document& doc, const TextCodec& codec, std::size_t pos);
// The boundary at or before `pos`: where a click at `pos` puts the caret. A
// position past the end is the end; one between CR and LF is before the CR.
std::size_t GraphemeStart(const Document& doc, const TextCodec& codec, std::size_t pos);
bool IsGraphemeBoundary(const Document& doc, const TextCodec& codec, std::size_t pos);

// Ctrl+Right and Ctrl+Delete: from a word, to its end; from any other grapheme
// but a blank, past that grapheme (a line break too); then past the blanks
// that follow. Size() at the end.
std::size_t NextWordStop(const Document& doc, const TextCodec& codec, std::size_t pos);
// Ctrl+Left and Ctrl+Backspace: back over blanks; then to the start of the
// word before, or one grapheme back if what comes before is no word. 0 at the start.
std::size_t PrevWordStop(const Document& doc, const TextCodec& codec, std::size_t pos);
// What a double-click at `pos` selects, as [first, second): the word holding
// the grapheme at `pos`, else the word ending at `pos`, else the grapheme at
// `pos` alone (empty at the end of the text).
std::pair<std::size_t, std::size_t> WordAround(const Document& doc, const TextCodec& codec, std::size_t pos);
