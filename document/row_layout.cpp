/*
 * Works out on demand which bytes of a document share a visual row, and converts between byte
 * positions, x offsets and scroll bar values. With wrap off a row is a line; with wrap on RowAt
 * cuts a line into segments and LayOut breaks those into rows. Two caches carry the cost:
 * segmentCache_ holds the rows of segments, checkpointCache_ the x at regular steps along a line.
 * OnChange must run after a change to the document and before the next query, since both caches
 * hold byte positions in the text.
 */
#include "row_layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <string_view>

namespace {

// A unit marked invalid is not a blank, whatever its ch holds, so no row breaks after it.
bool IsBlank(const TextUnit& u) { return !u.invalid && (u.ch == ' ' || u.ch == '\t'); }

} // namespace

RowLayout::RowLayout(const Document& doc, const WidthSource& widths)
    : doc_(doc), widths_(widths), codec_(doc.Codec())
{
    OnWidthsChange();
}

void RowLayout::SetWrap(bool wrap)
{
    if (wrap == wrap_) return;
    wrap_ = wrap;
    // The checkpoints stay: they measure along an unbroken stretch, which neither wrapping nor its
    // width alters.
    segmentCache_.clear();
}

void RowLayout::SetWrapWidth(double width)
{
    if (width == wrapWidth_) return;
    wrapWidth_ = width;
    segmentCache_.clear();
}

void RowLayout::OnWidthsChange()
{
    // The lower bounds keep tabWidth_ at 1 or more, so TabAdvance doesn't divide by zero. Rows and
    // checkpoints are both made of widths, so both caches go.
    cell_ = std::max(1.0, widths_.CellWidth());
    tabWidth_ = std::max(cell_, widths_.TabWidth());
    segmentCache_.clear();
    checkpointCache_.clear();
}

void RowLayout::OnChange(const Document::Change& change)
{
    // The document already holds the new text, while the cached positions are still those of the
    // old one.
    const std::size_t p = change.position.value, r = change.removed, a = change.added;
    const bool sameCodec = doc_.Storage() == codec_.Storage();
    codec_ = doc_.Codec();
    if (change.kind == ChangeKind::Load || !sameCodec) {
        segmentCache_.clear();
    } else {
        // Typing in a long wrapped line lays out again only the rows from the
        // one before the change: the rows before it, the segments before the
        // change and those of later lines (shifted) stay.
        const std::size_t line = doc_.LineOf(StoragePos(p)).value;
        const std::size_t lineStart = doc_.LineStart(LineIndex(line)).value;
        const std::size_t lineEnd = doc_.LineEnd(LineIndex(line)).value;
        // Moves an old position behind the removed range to its new place: with r = 2 and a = 5,
        // 200 becomes 203.
        const auto shifted = [&](std::size_t pos) { return pos - r + a; };
        for (auto it = segmentCache_.begin(); it != segmentCache_.end();) {
            SegmentRows& seg = *it;
            // A position at a segment's end belongs to the next segment, except at the end of the
            // line, where there is none.
            const bool holds = seg.start <= p && (p < seg.end || (p == seg.end && seg.end == seg.lineEnd));
            bool keep = false;
            if (holds) {
                // Still the same line, its break where it was: no line break came or went.
                keep = seg.lineStart == lineStart && lineEnd == shifted(seg.lineEnd);
                if (keep) {
                    // Kept: the rows up to the one before the change's, whose
                    // wrap point the change may move.
                    const auto held = std::upper_bound(seg.rows.begin(), seg.rows.end(), p) - seg.rows.begin();
                    // With rows at 0, 80, 160 and 240 and p = 170, held is 3 and the rows at 0 and
                    // 80 stay. The row at 80 is laid out again because a shorter word at 160 may
                    // now fit on it. The first start stays in any case, as LayOut goes on from the
                    // last one kept.
                    seg.rows.erase(seg.rows.begin() + std::max<std::ptrdiff_t>(1, held - 1), seg.rows.end());
                    // Makes RowsOfSegment lay out the rest, which also sets the new seg.end.
                    seg.complete = false;
                    seg.lineEnd = lineEnd;
                }
            } else if (seg.end < p || (seg.end == p && seg.end < seg.lineEnd)) {
                keep = true; // before the change
            } else if (seg.lineStart > p + r) {
                // A later line: the same rows, moved.
                keep = true;
                seg.start = shifted(seg.start);
                seg.end = shifted(seg.end);
                seg.lineStart = shifted(seg.lineStart);
                seg.lineEnd = shifted(seg.lineEnd);
                for (std::size_t& start : seg.rows) start = shifted(start);
            }
            if (keep) ++it;
            else it = segmentCache_.erase(it);
        }
    }
    for (auto it = checkpointCache_.begin(); it != checkpointCache_.end();) {
        // A line wholly behind the change just moves. An insertion right at a line's start is a
        // change to that line and goes to the next branch.
        if (p + r <= it->lineStart && p < it->lineStart) {
            it->lineStart = it->lineStart - r + a;
        } else if (p >= it->lineStart) {
            // Values up to the change still hold, and the first, 0 at the line's start, is kept
            // throughout. The min keeps a change far behind from stretching the list with zeros.
            it->x.resize(std::min(it->x.size(), (p - it->lineStart) / kCheckpoint + 1));
        } else {
            // The removed range runs over this line's start, so nothing measured from it is of
            // use.
            it = checkpointCache_.erase(it);
            continue;
        }
        ++it;
    }
}

// To the next tab stop, and a full tab when already on one: with stops every 32, x = 10 advances
// 22 and x = 32 advances 32.
double RowLayout::TabAdvance(double x) const { return (std::floor(x / tabWidth_) + 1) * tabWidth_ - x; }

std::size_t RowLayout::AlignUp(std::size_t pos) const
{
    if (!codec_.IsUtf8() || pos == 0 || pos >= doc_.Size()) return std::min(pos, doc_.Size());
    // A UTF-8 character has at most four bytes, so one that covers pos starts no more than three
    // before it. For a three-byte character at 10, pos 11 gives 13 here and 10 in AlignDown.
    const std::size_t from = pos >= 3 ? pos - 3 : 0;
    const std::string bytes = doc_.Bytes(from, pos - from + 4);
    const std::size_t start = from + codec_.UnitStart(bytes, pos - from);
    if (start == pos) return pos;
    TextUnit u;
    codec_.ForEachUnit(std::string_view(bytes).substr(start - from), true, [&](const TextUnit& unit) {
        u = unit;
        return false;
    });
    // The result doesn't fall below pos, even when the unit found is shorter than expected.
    return std::max(pos, start + u.length);
}

std::size_t RowLayout::AlignDown(std::size_t pos) const
{
    pos = std::min(pos, doc_.Size());
    if (!codec_.IsUtf8() || pos == 0 || pos == doc_.Size()) return pos;
    const std::size_t from = pos >= 3 ? pos - 3 : 0;
    const std::string bytes = doc_.Bytes(from, pos - from + 4);
    return from + codec_.UnitStart(bytes, pos - from);
}

// ---- Rows ----

const std::vector<std::size_t>& RowLayout::RowsOfSegment(std::size_t segStart, std::size_t segEnd) const
{
    // The result is a reference into the cache, good until a later call changes it; RowAt copies
    // what it needs at once.
    for (SegmentRows& cached : segmentCache_) {
        if (cached.start != segStart) continue;
        if (!cached.complete || cached.end != segEnd) LayOut(cached, segEnd);
        return cached.rows;
    }
    if (segmentCache_.size() >= 256) segmentCache_.clear();

    SegmentRows seg;
    seg.start = segStart;
    const std::size_t line = doc_.LineOf(StoragePos(segStart)).value;
    seg.lineStart = doc_.LineStart(LineIndex(line)).value;
    seg.lineEnd = doc_.LineEnd(LineIndex(line)).value;
    // The list is never empty: its first entry is the segment's start, on which LayOut and RowAt
    // both rely.
    seg.rows.push_back(segStart);
    seg.complete = false;
    LayOut(seg, segEnd);
    segmentCache_.push_back(std::move(seg));
    return segmentCache_.back().rows;
}

void RowLayout::LayOut(SegmentRows& seg, std::size_t end) const
{
    // A row's wrap points depend only on the text from its start: the rows
    // kept before rows.back() stay as they are.
    const std::size_t from = seg.rows.back();
    const std::string bytes = doc_.Bytes(from, end - from);
    const double width = wrapWidth_;
    std::size_t rowStart = 0;
    std::size_t lastBreak = 0; // after the last blank of this row; 0 when none
    double x = 0;
    std::size_t i = 0;
    codec_.ForEachUnit(bytes, true, [&](const TextUnit& u) {
        const double w = Advance(u, x);
        if (IsBlank(u)) { // blanks may hang past the edge
            x += w;
            i += u.length;
            lastBreak = i;
            return true;
        }
        // Marks that take no room stay with the character before them.
        if (x + w > width && i > rowStart && w > 0) {
            // With width 10 and characters of width 1, "hello world" overflows at "d": lastBreak
            // is 6, so the new row starts at "w". A word with no blank before it on the row is cut
            // where it overflows.
            const std::size_t brk = lastBreak > rowStart ? lastBreak : i;
            seg.rows.push_back(from + brk);
            rowStart = brk;
            lastBreak = 0;
            x = 0;
            // The characters carried over are measured again from the new row's left edge, and
            // then u as well, whose w was taken at the old x.
            codec_.ForEachUnit(std::string_view(bytes).substr(brk, i - brk), true, [&](const TextUnit& v) {
                x += Advance(v, x);
                return true;
            });
            x += Advance(u, x);
        } else {
            x += w;
        }
        i += u.length;
        return true;
    });
    seg.end = end;
    seg.complete = true;
}

RowLayout::Row RowLayout::RowAt(std::size_t pos) const
{
    pos = std::min(pos, doc_.Size());
    Row row;
    row.line = doc_.LineOf(StoragePos(pos)).value;
    row.lineStart = doc_.LineStart(LineIndex(row.line)).value;
    row.lineEnd = doc_.LineEnd(LineIndex(row.line)).value;
    // A position inside the line break counts as the end of the line.
    pos = std::clamp(pos, row.lineStart, row.lineEnd);
    if (!wrap_) {
        row.start = row.lineStart;
        row.end = row.lineEnd;
        row.last = true;
        return row;
    }
    const std::size_t offset = pos - row.lineStart;
    // Splitting into segments means a very long line is laid out just around pos. The end of the
    // line belongs to the segment before it: a line of exactly kSegment bytes gives segment 0, not
    // an empty segment 1.
    std::size_t seg = (pos == row.lineEnd && offset > 0) ? (offset - 1) / kSegment : offset / kSegment;
    // Segments start at character boundaries.
    std::size_t segStart = seg == 0 ? row.lineStart : AlignUp(row.lineStart + seg * kSegment);
    // Aligning may push a segment's start past pos, when pos lies within the character on the
    // border; that character belongs to the segment before.
    if (segStart > pos || (segStart == pos && pos == row.lineEnd && seg > 0)) {
        --seg;
        segStart = seg == 0 ? row.lineStart : AlignUp(row.lineStart + seg * kSegment);
    }
    const std::size_t segEnd = std::min(AlignUp(row.lineStart + (seg + 1) * kSegment), row.lineEnd);
    const std::vector<std::size_t>& rows = RowsOfSegment(segStart, segEnd);
    // The first entry is segStart, which is not past pos, so stepping back one is valid. A
    // position on a border falls to the row that starts there.
    const auto it = std::upper_bound(rows.begin(), rows.end(), pos) - 1;
    row.start = *it;
    // A row also ends where its segment does, however much room is left on it.
    row.end = (it + 1 != rows.end()) ? *(it + 1) : segEnd;
    row.last = row.end == row.lineEnd;
    return row;
}

std::optional<RowLayout::Row> RowLayout::NextRow(const Row& row) const
{
    if (!row.last) return RowAt(row.end);
    if (row.line + 1 < doc_.LineCount()) return RowAt(doc_.LineStart(LineIndex(row.line + 1)).value);
    return std::nullopt;
}

std::optional<RowLayout::Row> RowLayout::PrevRow(const Row& row) const
{
    // The byte before may lie inside a character; that is enough, as RowAt just looks for the row
    // around it.
    if (row.start > row.lineStart) return RowAt(row.start - 1);
    if (row.line > 0) return RowAt(doc_.LineEnd(LineIndex(row.line - 1)).value);
    return std::nullopt;
}

// ---- x ----

std::size_t RowLayout::CheckpointPos(std::size_t lineStart, std::size_t k) const
{
    // c.x[k] belongs to exactly this position, so whoever uses a checkpoint must get its place
    // from here.
    return k == 0 ? lineStart : AlignUp(lineStart + k * kCheckpoint);
}

// x goes in as well as out: the width of a tab depends on where it starts.
void RowLayout::SumAdvances(std::size_t from, std::size_t to, double& x) const
{
    if (to <= from) return;
    const std::string bytes = doc_.Bytes(from, to - from);
    codec_.ForEachUnit(bytes, true, [&](const TextUnit& u) {
        x += Advance(u, x);
        return true;
    });
}

RowLayout::Checkpoints& RowLayout::CheckpointsOf(std::size_t lineStart) const
{
    for (Checkpoints& c : checkpointCache_)
        if (c.lineStart == lineStart) return c;
    // Room for eight stretches; the one added first makes way. The reference returned holds until
    // another is added.
    if (checkpointCache_.size() >= 8) checkpointCache_.erase(checkpointCache_.begin());
    checkpointCache_.push_back({lineStart, {0.0}});
    return checkpointCache_.back();
}

void RowLayout::FillCheckpoints(Checkpoints& c, std::size_t k) const
{
    while (c.x.size() <= k) {
        // Goes on from the last value known, so a checkpoint is measured once until a change cuts
        // it off.
        double cx = c.x.back();
        const std::size_t s = CheckpointPos(c.lineStart, c.x.size() - 1);
        const std::size_t e = CheckpointPos(c.lineStart, c.x.size());
        SumAdvances(s, e, cx);
        c.x.push_back(cx);
    }
}

double RowLayout::LineX(std::size_t lineStart, std::size_t pos) const
{
    std::size_t from = lineStart;
    double x = 0;
    // Short stretches are summed directly. Further on, a position two and a half steps along
    // starts from checkpoint 2 and measures half a step. pos must not lie before lineStart, as the
    // difference is unsigned.
    if (pos - lineStart >= 2 * kCheckpoint) {
        Checkpoints& c = CheckpointsOf(lineStart);
        const std::size_t k = (pos - lineStart) / kCheckpoint;
        FillCheckpoints(c, k);
        from = CheckpointPos(lineStart, k);
        x = c.x[k];
    }
    SumAdvances(from, pos, x);
    return x;
}

std::size_t RowLayout::LinePosAtX(std::size_t lineStart, std::size_t lineEnd, double target) const
{
    std::size_t from = lineStart;
    double x = 0;
    if (lineEnd - lineStart >= 2 * kCheckpoint) {
        Checkpoints& c = CheckpointsOf(lineStart);
        const std::size_t last = (lineEnd - lineStart) / kCheckpoint;
        while (c.x.size() <= last && c.x.back() <= target) FillCheckpoints(c, c.x.size());
        const auto it = std::upper_bound(c.x.begin(), c.x.end(), target);
        // A target left of the start finds no checkpoint at or below it and uses the first.
        const std::size_t k = it == c.x.begin() ? 0 : static_cast<std::size_t>(it - c.x.begin()) - 1;
        from = CheckpointPos(lineStart, k);
        x = c.x[k];
    }
    std::size_t pos = from;
    // In pieces, so a click near the start of a long stretch decodes little.
    constexpr std::size_t kPiece = 1024;
    for (bool found = false; !found && pos < lineEnd;) {
        // Ends on a character border, so no character is split between two pieces.
        const std::size_t end = std::min(lineEnd, AlignUp(pos + kPiece));
        const std::string bytes = doc_.Bytes(pos, end - pos);
        codec_.ForEachUnit(bytes, true, [&](const TextUnit& u) {
            const double w = Advance(u, x);
            // The middle of a character decides: one at x 20 and 10 wide gives the position before
            // it for 24 and the one after it for 26.
            if (x + w / 2 > target) {
                found = true;
                return false;
            }
            x += w;
            pos += u.length;
            return true;
        });
    }
    return pos;
}

double RowLayout::XOf(const Row& row, std::size_t pos) const
{
    if (!wrap_) return LineX(row.lineStart, pos);
    double x = 0;
    SumAdvances(row.start, pos, x);
    return x;
}

std::size_t RowLayout::PosAtX(const Row& row, double x) const
{
    // A wrapped row is measured like a line that begins at row.start. AlignDown is needed below
    // because row.end - 1 may be inside a character.
    std::size_t pos = wrap_ ? LinePosAtX(row.start, row.end, x) : LinePosAtX(row.lineStart, row.lineEnd, x);
    // The end of a wrapped row is the start of the next one: stay on this
    // row, before its last character.
    if (!row.last && pos >= row.end && row.end > row.start) pos = AlignDown(row.end - 1);
    return pos;
}

// ---- Scrolling ----

std::size_t RowLayout::MaxTop(int visibleRows) const
{
    if (!wrap_) {
        const std::size_t lines = doc_.LineCount();
        const std::size_t rows = static_cast<std::size_t>(std::max(1, visibleRows));
        return doc_.LineStart(LineIndex(lines > rows ? lines - rows : 0)).value;
    }
    // Walks up from the last row, so just the rows of one screen are laid out and not the whole
    // document.
    Row row = RowAt(doc_.Size());
    for (int i = 1; i < visibleRows; ++i) {
        const auto prev = PrevRow(row);
        if (!prev) break;
        row = *prev;
    }
    return row.start;
}

int RowLayout::LinesPerStep() const
{
    // Steps of the vertical scroll bar per line while wrapping.
    const std::size_t lines = doc_.LineCount();
    // Keeps lines times steps within half of INT_MAX: 1,048,575 lines leave 1023 steps each. Short
    // documents stop at 2^20, and at least one step remains.
    const std::size_t steps = (static_cast<std::size_t>(INT_MAX) / 2) / (lines + 1);
    return static_cast<int>(std::clamp<std::size_t>(steps, 1, std::size_t(1) << 20));
}

int RowLayout::ValueOfTop(std::size_t top) const
{
    const std::size_t line = doc_.LineOf(StoragePos(top)).value;
    if (!wrap_) return static_cast<int>(std::min<std::size_t>(line, INT_MAX));
    const std::size_t steps = static_cast<std::size_t>(LinesPerStep());
    const std::size_t start = doc_.LineStart(LineIndex(line)).value;
    const std::size_t length = doc_.LineEnd(LineIndex(line)).value - start;
    // Dividing by length + 1 keeps the result below `steps`, so a place in one line doesn't reach
    // the next line's value.
    const std::size_t within = length ? (top - start) * steps / (length + 1) : 0;
    return static_cast<int>(std::min<std::size_t>(line * steps + within, INT_MAX));
}

std::size_t RowLayout::TopOfValue(int value) const
{
    value = std::max(0, value);
    if (!wrap_) return doc_.LineStart(LineIndex(std::min<std::size_t>(value, doc_.LineCount() - 1))).value;
    const std::size_t steps = static_cast<std::size_t>(LinesPerStep());
    const std::size_t line = std::min<std::size_t>(value / steps, doc_.LineCount() - 1);
    const std::size_t start = doc_.LineStart(LineIndex(line)).value;
    const std::size_t length = doc_.LineEnd(LineIndex(line)).value - start;
    // Rounded up, as ValueOfTop() rounds down: a row start's own value gives
    // that row back, not the one before it.
    const std::size_t within = ((static_cast<std::size_t>(value) % steps) * (length + 1) + steps - 1) / steps;
    // Rounding up can go one past the line's length, hence the min; RowAt then snaps to the start
    // of a row.
    return RowAt(start + std::min(within, length)).start;
}
