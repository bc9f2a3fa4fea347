#pragma once
// The rows of the edit view and the x of every position in them, GUI-free:
// the view draws and hit-tests through this, and asks it how the vertical
// scroll bar maps onto the text.
//
// Only what is on screen is decoded and laid out. Every character has one
// advance width in the current font (a WidthSource gives it); tabs go to the
// next tab stop and stand-ins take one cell, so the width of a stretch of text
// and its wrap points are sums over characters. Rows wrap at blanks (which may
// hang past the edge), else before the character that would cross it; a mark
// that takes no room stays with the character before it.
//
// Lines longer than kSegment bytes are wrapped piecewise: every kSegment bytes
// of such a line (moved on to a character boundary) start a new row, so
// finding the rows around any position costs at most one segment's scan.
// Without wrapping, the x of a position in a long line comes from checkpoints
// every kCheckpoint bytes, filled lazily and kept for a few lines.
//
// The vertical scroll bar counts lines; while wrapping, each line is split
// into a fixed number of steps spread over its bytes, so a long line can be
// scrolled through row by row and no layout of the whole document is needed.
//
// Positions are byte offsets of the document, in its storage encoding. The
// layout keeps what it measured: the owner passes it every change of the
// document (OnChange) and of the widths (OnWidthsChange, SetWrapWidth).
#include "document.h"
#include "text_codec.h"

#include <cstddef>
#include <optional>
#include <vector>

// How wide characters are in the current font.
class WidthSource {
public:
    virtual ~WidthSource() = default;
    // The advance of a printable character (the layout itself places tabs at
    // tab stops and gives stand-ins and stray bytes one cell).
    virtual double Advance(const TextUnit& unit) const = 0;
    virtual double CellWidth() const = 0; // a digit's advance; at least 1
    virtual double TabWidth() const = 0;  // the distance between tab stops
};

// Drawn as a stand-in, a box one cell wide with a hex code, rather than as
// the font's glyph: a byte that is no part of a valid UTF-8 sequence (its
// byte's code), the control characters but TAB, CR and LF (C1 included, such
// as Windows-1251's unassigned 0x98), and the soft hyphen, which has no
// visible glyph of its own. Few fonts have the control pictures.
inline bool IsStandIn(const TextUnit& u)
{
    const char32_t c = u.ch;
    return u.invalid || (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || (c >= 0x7F && c < 0xA0) || c == 0xAD;
}

class RowLayout {
public:
    static constexpr std::size_t kSegment = 64 * 1024;
    static constexpr std::size_t kCheckpoint = 4096;

    // One visual row: [start, end) of line `line`; `last` when the line's break
    // (or the text's end) follows it. Without wrapping a row is its line.
    struct Row {
        std::size_t line = 0, lineStart = 0, lineEnd = 0;
        std::size_t start = 0, end = 0;
        bool last = true;
    };

    // Both must outlive the layout.
    RowLayout(const Document& doc, const WidthSource& widths);

    bool Wrap() const { return wrap_; }
    void SetWrap(bool wrap);
    // The room for a row's text while wrapping.
    double WrapWidth() const { return wrapWidth_; }
    void SetWrapWidth(double width);

    // After every change of the document's text (and its storage encoding).
    void OnChange(const Document::Change& change);
    // After the width source changed its font: everything measured is forgotten.
    void OnWidthsChange();

    const TextCodec& Codec() const { return codec_; }
    // The advance of a unit starting at x (x matters for tabs only).
    double Advance(const TextUnit& unit, double x) const
    {
        if (IsStandIn(unit)) return cell_;
        if (unit.ch == '\t') return TabAdvance(x);
        return widths_.Advance(unit);
    }
    double CellWidth() const { return cell_; }
    // The character boundary at or after / at or before a byte position.
    std::size_t AlignUp(std::size_t pos) const;
    std::size_t AlignDown(std::size_t pos) const;

    // The row holding pos; the end of a wrapped row belongs to the next one.
    Row RowAt(std::size_t pos) const;
    std::optional<Row> NextRow(const Row& row) const;
    std::optional<Row> PrevRow(const Row& row) const;

    // x of pos within its row (wrapping) or its line (not wrapping), and the
    // position nearest to x there: a character start, the nearer side of the
    // character under x, never the end of a wrapped row that goes on.
    double XOf(const Row& row, std::size_t pos) const;
    std::size_t PosAtX(const Row& row, double x) const;
    // The same along a whole line, as if it were not wrapped.
    double LineX(std::size_t lineStart, std::size_t pos) const;
    std::size_t LinePosAtX(std::size_t lineStart, std::size_t lineEnd, double x) const;

    // The start of the highest top row that still fills `visibleRows` rows.
    std::size_t MaxTop(int visibleRows) const;
    // The vertical scroll bar: its value for a top row start, and the start of
    // the row a value shows at the top; steps per line while wrapping.
    int LinesPerStep() const;
    int ValueOfTop(std::size_t top) const;
    std::size_t TopOfValue(int value) const;

private:
    struct SegmentRows {
        std::size_t start = 0, end = 0;         // the segment's bytes
        std::size_t lineStart = 0, lineEnd = 0; // of its line, when it was laid out
        std::vector<std::size_t> rows;          // row starts
        bool complete = true;                   // else laid out only up to rows.back()
    };
    // Appends the rows that start after rows.back() up to `end`.
    void LayOut(SegmentRows& seg, std::size_t end) const;
    struct Checkpoints {
        std::size_t lineStart = 0;
        std::vector<double> x; // x at lineStart + i * kCheckpoint
    };

    double TabAdvance(double x) const;
    std::size_t CheckpointPos(std::size_t lineStart, std::size_t k) const;
    void SumAdvances(std::size_t from, std::size_t to, double& x) const;
    const std::vector<std::size_t>& RowsOfSegment(std::size_t segStart, std::size_t segEnd) const;
    Checkpoints& CheckpointsOf(std::size_t lineStart) const;
    void FillCheckpoints(Checkpoints& c, std::size_t k) const;

    const Document& doc_;
    const WidthSource& widths_;
    TextCodec codec_; // the document's, as of its last change
    bool wrap_ = true;
    double wrapWidth_ = 80;
    double cell_ = 8, tabWidth_ = 64;

    mutable std::vector<SegmentRows> segmentCache_;
    mutable std::vector<Checkpoints> checkpointCache_;
};
