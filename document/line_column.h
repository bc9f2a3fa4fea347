#pragma once
// Lines and columns of a document's positions, as the status bar shows the
// caret's and Go to line takes them: lines from the document's line index,
// columns in characters from the line's start (in UTF-8 storage a character
// starts at every byte that is no continuation byte; in a single-byte storage
// every byte is one). GUI-free.
//
// The counter keeps the column of one position a little way behind the last
// one asked for, while no change reaches before it: the next question in that
// line (the caret one key further, or back after Backspace) counts only from
// there, so a line of many megabytes costs no more per key than a short one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "document.h"

// Both from 0.
struct LineColumn {
    std::size_t line = 0;
    std::size_t column = 0;
    bool operator==(const LineColumn&) const = default;
};

// Characters in [from, to) of the document.
std::size_t CountCharacters(const Document& doc, std::size_t from, std::size_t to);

class LineColumnCounter {
public:
    explicit LineColumnCounter(const Document& doc) : doc_(doc) {}

    // The line and column of `pos` (clipped to the text).
    LineColumn At(std::size_t pos);
    // Where the character `place.column` of line `place.line` starts: the
    // line's end when the line is shorter, the last line when there are fewer.
    std::size_t PositionOf(LineColumn place) const;
    // The document changed: what the counter knows stays only if the change
    // came after it. Unheard changes make it start afresh.
    void Changed(const Document::Change& change);

private:
    struct Known {
        std::size_t lineStart, pos, column;
        std::uint64_t revision;
    };
    const Document& doc_;
    std::optional<Known> known_;
};

// "12" or "12:5" (spaces around, a sign allowed) as typed into Go to line:
// the line and column from 1 as given (0 or less kept as 0, more than the
// counter holds as its largest); nothing when it is no such number. Without a
// column, the column is 1.
struct TypedLineColumn {
    std::size_t line = 0;
    std::size_t column = 1;
    bool operator==(const TypedLineColumn&) const = default;
};
std::optional<TypedLineColumn> ParseLineColumn(std::string_view typed);
