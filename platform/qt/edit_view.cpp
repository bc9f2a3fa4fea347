#include "edit_view.h"

#include "cp1251.h"
#include "text_border.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <climits>
#include <cmath>

namespace {

constexpr int kMargin = 4; // between the frame and the text

// Drawn as a stand-in, a box one cell wide with the byte's hex code, rather
// than as the font's glyph: the control bytes but TAB, CR and LF, and the
// bytes whose character has no visible glyph of its own (the unassigned 0x98
// and the soft hyphen). Few fonts have the control pictures.
bool IsStandIn(unsigned char b)
{
    return (b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F || b == 0x98 || b == 0xAD;
}

const std::array<bool, 256>& WordBytes()
{
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[b] = b == '_' || QChar(static_cast<char16_t>(Cp1251ToUnicode(static_cast<unsigned char>(b)))).isLetterOrNumber();
        return t;
    }();
    return table;
}

bool IsBlank(unsigned char b) { return b == ' ' || b == '\t'; }

QString Decode(std::string_view bytes)
{
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (unsigned char b : bytes) out += QChar(static_cast<char16_t>(Cp1251ToUnicode(b)));
    return out;
}

// The selection offered to other programs on X11, converted only when one of
// them asks for it.
class SelectionData : public QMimeData {
public:
    explicit SelectionData(const EditView* view) : view_(view) {}
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString& type) const override { return type == QLatin1String("text/plain"); }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        if (!view_ || !hasFormat(type)) return {};
        return ClipboardStringFromText(view_->SelectedBytes());
    }

private:
    QPointer<const EditView> view_;
};

} // namespace

EditView::EditView(std::shared_ptr<Document> document, QWidget* parent)
    : QAbstractScrollArea(parent), doc_(std::move(document))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listener_ = doc_->AddListener([this](const Document::Change& change) { OnChange(change); });
    connect(&blink_, &QTimer::timeout, this, [this] {
        caretOn_ = !caretOn_;
        viewport()->update(CaretRect().adjusted(-1, 0, 1, 0));
    });
    UpdateMetrics();
}

EditView::~EditView() { doc_->RemoveListener(listener_); }

// ---- Metrics and layout ----

void EditView::UpdateMetrics()
{
    QFont f = font();
    f.setKerning(false);
    const QFontMetricsF fm(f);
    cell_ = std::max(1.0, fm.horizontalAdvance(QLatin1Char('0')));
    tabWidth_ = std::max(cell_, 8 * fm.horizontalAdvance(QLatin1Char(' ')));
    ascent_ = fm.ascent();
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(fm.height())));
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        double w = cell_;
        if (!IsStandIn(byte)) w = fm.horizontalAdvance(QChar(static_cast<char16_t>(Cp1251ToUnicode(byte))));
        advance_[b] = w >= 1 ? w : cell_;
    }
    segmentCache_.clear();
    checkpointCache_.clear();
    UpdateScrollBars();
    viewport()->update();
}

double EditView::Advance(unsigned char byte, double x) const
{
    if (byte == '\t') {
        const double next = (std::floor(x / tabWidth_) + 1) * tabWidth_;
        return next - x;
    }
    return advance_[byte];
}

double EditView::WrapWidth() const { return std::max(cell_ * 4, viewport()->width() - 2.0 * kMargin - cell_); }

int EditView::FullRows() const { return std::max(1, viewport()->height() / lineHeight_); }

const std::vector<std::size_t>& EditView::RowsOfSegment(std::size_t segStart, std::size_t segEnd) const
{
    for (const SegmentRows& cached : segmentCache_)
        if (cached.start == segStart) return cached.rows;
    if (segmentCache_.size() >= 256) segmentCache_.clear();

    SegmentRows seg;
    seg.start = segStart;
    seg.rows.push_back(segStart);
    const std::string bytes = doc_->Bytes(segStart, segEnd - segStart);
    const double width = WrapWidth();
    std::size_t rowStart = 0;
    std::size_t lastBreak = 0; // after the last blank of this row; 0 when none
    double x = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const double w = Advance(b, x);
        if (IsBlank(b)) { // blanks may hang past the edge
            x += w;
            lastBreak = i + 1;
            continue;
        }
        if (x + w > width && i > rowStart) {
            const std::size_t brk = lastBreak > rowStart ? lastBreak : i;
            seg.rows.push_back(segStart + brk);
            rowStart = brk;
            lastBreak = 0;
            x = 0;
            for (std::size_t j = brk; j < i; ++j) x += Advance(static_cast<unsigned char>(bytes[j]), x);
            x += Advance(b, x);
        } else {
            x += w;
        }
    }
    segmentCache_.push_back(std::move(seg));
    return segmentCache_.back().rows;
}

EditView::Row EditView::RowAt(std::size_t pos) const
{
    pos = std::min(pos, doc_->Size());
    Row row;
    row.line = doc_->LineOf(pos);
    row.lineStart = doc_->LineStart(row.line);
    row.lineEnd = doc_->LineEnd(row.line);
    pos = std::clamp(pos, row.lineStart, row.lineEnd);
    if (!wrap_) {
        row.start = row.lineStart;
        row.end = row.lineEnd;
        row.last = true;
        return row;
    }
    const std::size_t offset = pos - row.lineStart;
    const std::size_t seg = (pos == row.lineEnd && offset > 0) ? (offset - 1) / kSegment : offset / kSegment;
    const std::size_t segStart = row.lineStart + seg * kSegment;
    const std::size_t segEnd = std::min(segStart + kSegment, row.lineEnd);
    const std::vector<std::size_t>& rows = RowsOfSegment(segStart, segEnd);
    const auto it = std::upper_bound(rows.begin(), rows.end(), pos) - 1;
    row.start = *it;
    row.end = (it + 1 != rows.end()) ? *(it + 1) : segEnd;
    row.last = row.end == row.lineEnd;
    return row;
}

std::optional<EditView::Row> EditView::NextRow(const Row& row) const
{
    if (!row.last) return RowAt(row.end);
    if (row.line + 1 < doc_->LineCount()) return RowAt(doc_->LineStart(row.line + 1));
    return std::nullopt;
}

std::optional<EditView::Row> EditView::PrevRow(const Row& row) const
{
    if (row.start > row.lineStart) return RowAt(row.start - 1);
    if (row.line > 0) return RowAt(doc_->LineEnd(row.line - 1));
    return std::nullopt;
}

EditView::Checkpoints& EditView::CheckpointsOf(std::size_t lineStart) const
{
    for (Checkpoints& c : checkpointCache_)
        if (c.lineStart == lineStart) return c;
    if (checkpointCache_.size() >= 8) checkpointCache_.erase(checkpointCache_.begin());
    checkpointCache_.push_back({lineStart, {0.0}});
    return checkpointCache_.back();
}

void EditView::FillCheckpoints(Checkpoints& c, std::size_t k) const
{
    while (c.x.size() <= k) {
        double cx = c.x.back();
        const std::size_t s = c.lineStart + (c.x.size() - 1) * kCheckpoint;
        doc_->ForEachSpan(s, kCheckpoint, [&](std::string_view span) {
            for (unsigned char b : span) cx += Advance(b, cx);
        });
        c.x.push_back(cx);
    }
}

double EditView::LineX(std::size_t lineStart, std::size_t pos) const
{
    std::size_t from = lineStart;
    double x = 0;
    if (pos - lineStart >= 2 * kCheckpoint) {
        Checkpoints& c = CheckpointsOf(lineStart);
        const std::size_t k = (pos - lineStart) / kCheckpoint;
        FillCheckpoints(c, k);
        from = lineStart + k * kCheckpoint;
        x = c.x[k];
    }
    doc_->ForEachSpan(from, pos - from, [&](std::string_view span) {
        for (unsigned char b : span) x += Advance(b, x);
    });
    return x;
}

std::size_t EditView::LinePosAtX(std::size_t lineStart, std::size_t lineEnd, double target) const
{
    std::size_t from = lineStart;
    double x = 0;
    if (lineEnd - lineStart >= 2 * kCheckpoint) {
        Checkpoints& c = CheckpointsOf(lineStart);
        const std::size_t last = (lineEnd - lineStart) / kCheckpoint;
        while (c.x.size() <= last && c.x.back() <= target) FillCheckpoints(c, c.x.size());
        const auto it = std::upper_bound(c.x.begin(), c.x.end(), target);
        const std::size_t k = it == c.x.begin() ? 0 : static_cast<std::size_t>(it - c.x.begin()) - 1;
        from = lineStart + k * kCheckpoint;
        x = c.x[k];
    }
    std::size_t pos = from;
    bool found = false;
    doc_->ForEachSpan(from, lineEnd - from, [&](std::string_view span) {
        for (unsigned char b : span) {
            if (found) return;
            const double w = Advance(b, x);
            if (x + w / 2 > target) {
                found = true;
                return;
            }
            x += w;
            ++pos;
        }
    });
    return pos;
}

double EditView::XOf(const Row& row, std::size_t pos) const
{
    if (!wrap_) return LineX(row.lineStart, pos);
    double x = 0;
    doc_->ForEachSpan(row.start, pos - row.start, [&](std::string_view span) {
        for (unsigned char b : span) x += Advance(b, x);
    });
    return x;
}

std::size_t EditView::PosAtX(const Row& row, double x) const
{
    std::size_t pos = wrap_ ? LinePosAtX(row.start, row.end, x) : LinePosAtX(row.lineStart, row.lineEnd, x);
    // The end of a wrapped row is the start of the next one: stay on this row.
    if (!row.last && pos >= row.end && row.end > row.start) pos = row.end - 1;
    return pos;
}

// ---- Scrolling ----

int EditView::LinesPerStep() const
{
    // Steps of the vertical scroll bar per line while wrapping.
    const std::size_t lines = doc_->LineCount();
    const std::size_t steps = (static_cast<std::size_t>(INT_MAX) / 2) / (lines + 1);
    return static_cast<int>(std::clamp<std::size_t>(steps, 1, std::size_t(1) << 20));
}

int EditView::ValueOfTop(std::size_t top) const
{
    const std::size_t line = doc_->LineOf(top);
    if (!wrap_) return static_cast<int>(std::min<std::size_t>(line, INT_MAX));
    const std::size_t steps = static_cast<std::size_t>(LinesPerStep());
    const std::size_t start = doc_->LineStart(line);
    const std::size_t length = doc_->LineEnd(line) - start;
    const std::size_t within = length ? (top - start) * steps / (length + 1) : 0;
    return static_cast<int>(std::min<std::size_t>(line * steps + within, INT_MAX));
}

std::size_t EditView::TopOfValue(int value) const
{
    value = std::max(0, value);
    if (!wrap_) return doc_->LineStart(std::min<std::size_t>(value, doc_->LineCount() - 1));
    const std::size_t steps = static_cast<std::size_t>(LinesPerStep());
    const std::size_t line = std::min<std::size_t>(value / steps, doc_->LineCount() - 1);
    const std::size_t start = doc_->LineStart(line);
    const std::size_t length = doc_->LineEnd(line) - start;
    const std::size_t within = (static_cast<std::size_t>(value) % steps) * (length + 1) / steps;
    return RowAt(start + std::min(within, length)).start;
}

std::size_t EditView::MaxTop() const
{
    if (!wrap_) {
        const std::size_t lines = doc_->LineCount();
        const std::size_t rows = static_cast<std::size_t>(FullRows());
        return doc_->LineStart(lines > rows ? lines - rows : 0);
    }
    Row row = RowAt(doc_->Size());
    for (int i = 1; i < FullRows(); ++i) {
        const auto prev = PrevRow(row);
        if (!prev) break;
        row = *prev;
    }
    return row.start;
}

void EditView::SetTop(std::size_t top)
{
    top = std::min(RowAt(top).start, MaxTop());
    top_ = top;
    UpdateScrollBars();
    viewport()->update();
}

void EditView::ScrollRows(long rows)
{
    Row row = RowAt(top_);
    for (; rows > 0; --rows) {
        const auto next = NextRow(row);
        if (!next) break;
        row = *next;
    }
    for (; rows < 0; ++rows) {
        const auto prev = PrevRow(row);
        if (!prev) break;
        row = *prev;
    }
    SetTop(row.start);
}

void EditView::UpdateScrollBars()
{
    syncing_ = true;
    QScrollBar* v = verticalScrollBar();
    const int rows = FullRows();
    if (wrap_) {
        const int steps = LinesPerStep();
        v->setRange(0, ValueOfTop(MaxTop()));
        v->setSingleStep(steps);
        v->setPageStep(static_cast<int>(std::min<long long>(INT_MAX / 2, static_cast<long long>(steps) * rows)));
    } else {
        const std::size_t lines = doc_->LineCount();
        v->setRange(0, static_cast<int>(std::min<std::size_t>(lines > std::size_t(rows) ? lines - rows : 0, INT_MAX)));
        v->setSingleStep(1);
        v->setPageStep(rows);
    }
    v->setValue(ValueOfTop(top_));

    QScrollBar* h = horizontalScrollBar();
    if (wrap_) {
        hscroll_ = 0;
        h->setRange(0, 0);
    } else {
        // As wide as the widest line on screen.
        double widest = 0;
        Row row = RowAt(top_);
        for (int i = 0; i <= rows; ++i) {
            widest = std::max(widest, LineX(row.lineStart, row.lineEnd));
            const auto next = NextRow(row);
            if (!next) break;
            row = *next;
        }
        const double room = viewport()->width() - 2.0 * kMargin - cell_;
        const int max = static_cast<int>(std::ceil(std::max({0.0, widest - room, hscroll_})));
        h->setRange(0, max);
        h->setSingleStep(static_cast<int>(std::ceil(cell_)));
        h->setPageStep(std::max(1, viewport()->width()));
        h->setValue(static_cast<int>(hscroll_));
    }
    syncing_ = false;
}

void EditView::scrollContentsBy(int, int)
{
    if (syncing_) return;
    top_ = std::min(TopOfValue(verticalScrollBar()->value()), MaxTop());
    if (!wrap_) hscroll_ = horizontalScrollBar()->value();
    viewport()->update();
}

void EditView::EnsureCaretVisible()
{
    const Row caretRow = RowAt(caret_);
    const int rows = FullRows();
    std::size_t top = RowAt(top_).start;
    if (caretRow.start < top) {
        top = caretRow.start;
    } else {
        Row row = RowAt(top);
        bool seen = false;
        for (int i = 0; i < rows; ++i) {
            if (row.start == caretRow.start) {
                seen = true;
                break;
            }
            const auto next = NextRow(row);
            if (!next) break;
            row = *next;
        }
        if (!seen) {
            row = caretRow;
            for (int i = 1; i < rows; ++i) {
                const auto prev = PrevRow(row);
                if (!prev) break;
                row = *prev;
            }
            top = row.start;
        }
    }
    top_ = std::min(top, MaxTop());
    if (!wrap_) {
        const double x = LineX(caretRow.lineStart, caret_);
        const double room = std::max(cell_, viewport()->width() - 2.0 * kMargin - cell_);
        if (x < hscroll_) hscroll_ = std::max(0.0, x - room / 3);
        else if (x > hscroll_ + room) hscroll_ = x - room * 2 / 3;
    }
    UpdateScrollBars();
    viewport()->update();
}

// ---- Document changes ----

void EditView::OnChange(const Document::Change& change)
{
    ++changes_;
    segmentCache_.clear();
    const std::size_t p = change.position, r = change.removed, a = change.added;
    for (auto it = checkpointCache_.begin(); it != checkpointCache_.end();) {
        if (p + r <= it->lineStart && p < it->lineStart) {
            it->lineStart = it->lineStart - r + a;
        } else if (p >= it->lineStart) {
            it->x.resize(std::min(it->x.size(), (p - it->lineStart) / kCheckpoint + 1));
        } else {
            it = checkpointCache_.erase(it);
            continue;
        }
        ++it;
    }
    if (change.kind == ChangeKind::Load) {
        caret_ = anchor_ = top_ = 0;
        hscroll_ = 0;
        goalX_ = -1;
    } else {
        const auto moved = [&](std::size_t pos) { return pos <= p ? pos : pos >= p + r ? pos - r + a : p; };
        caret_ = Snap(moved(caret_));
        anchor_ = Snap(moved(anchor_));
        top_ = moved(top_);
    }
    top_ = std::min(RowAt(top_).start, MaxTop());
    UpdateScrollBars();
    viewport()->update();
}

// ---- Positions ----

std::size_t EditView::Snap(std::size_t pos) const
{
    pos = std::min(pos, doc_->Size());
    if (pos > 0 && pos < doc_->Size() && doc_->At(pos - 1) == '\r' && doc_->At(pos) == '\n') --pos;
    return pos;
}

std::size_t EditView::CharBefore(std::size_t pos) const
{
    if (pos == 0) return 0;
    if (pos >= 2 && doc_->At(pos - 1) == '\n' && doc_->At(pos - 2) == '\r') return pos - 2;
    return pos - 1;
}

std::size_t EditView::CharAfter(std::size_t pos) const
{
    const std::size_t size = doc_->Size();
    if (pos >= size) return size;
    if (doc_->At(pos) == '\r' && pos + 1 < size && doc_->At(pos + 1) == '\n') return pos + 2;
    return pos + 1;
}

std::size_t EditView::WordRight(std::size_t pos) const
{
    const auto& word = WordBytes();
    const std::size_t size = doc_->Size();
    if (pos >= size) return size;
    if (word[doc_->At(pos)]) {
        while (pos < size && word[doc_->At(pos)]) ++pos;
    } else if (!IsBlank(doc_->At(pos))) {
        pos = CharAfter(pos);
    }
    while (pos < size && IsBlank(doc_->At(pos))) ++pos;
    return pos;
}

std::size_t EditView::WordLeft(std::size_t pos) const
{
    const auto& word = WordBytes();
    while (pos > 0 && IsBlank(doc_->At(pos - 1))) --pos;
    if (pos > 0 && word[doc_->At(pos - 1)]) {
        while (pos > 0 && word[doc_->At(pos - 1)]) --pos;
    } else {
        pos = CharBefore(pos);
    }
    return pos;
}

std::pair<std::size_t, std::size_t> EditView::WordAt(std::size_t pos) const
{
    const auto& word = WordBytes();
    const std::size_t size = doc_->Size();
    std::size_t start = pos, end = pos;
    if (pos < size && word[doc_->At(pos)]) {
    } else if (pos > 0 && word[doc_->At(pos - 1)]) {
        start = end = pos - 1;
    } else {
        return {pos, CharAfter(pos)};
    }
    while (start > 0 && word[doc_->At(start - 1)]) --start;
    while (end < size && word[doc_->At(end)]) ++end;
    return {start, end};
}

std::string EditView::SelectedBytes() const { return doc_->Bytes(SelectionStart(), SelectionEnd() - SelectionStart()); }

void EditView::SetSelection(std::size_t anchor, std::size_t caret)
{
    anchor_ = Snap(anchor);
    caret_ = Snap(caret);
    goalX_ = -1;
    EnsureCaretVisible();
    RestartBlink();
}

void EditView::SelectAll()
{
    anchor_ = 0;
    caret_ = doc_->Size();
    goalX_ = -1;
    EnsureCaretVisible();
    OfferSelection();
}

void EditView::SetWordWrap(bool wrap)
{
    if (wrap == wrap_) return;
    wrap_ = wrap;
    hscroll_ = 0;
    segmentCache_.clear();
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    top_ = RowAt(top_).start;
    EnsureCaretVisible();
}

QPoint EditView::PointOf(std::size_t pos) const
{
    pos = Snap(pos);
    const Row target = RowAt(pos);
    // Rows above or below the screen get a y outside the viewport.
    Row row = RowAt(top_);
    int y = 0;
    if (target.start >= row.start) {
        for (int i = 0; i <= FullRows() + 1 && row.start != target.start; ++i) {
            const auto next = NextRow(row);
            if (!next) break;
            row = *next;
            y += lineHeight_;
        }
        if (row.start != target.start) y = viewport()->height() + lineHeight_;
    } else {
        y = -lineHeight_;
    }
    const double x = kMargin + XOf(target, pos) - (wrap_ ? 0 : hscroll_);
    return QPoint(static_cast<int>(std::floor(x)), y);
}

QRect EditView::CaretRect() const
{
    const QPoint p = PointOf(caret_);
    return QRect(p.x(), p.y(), 2, lineHeight_);
}

std::size_t EditView::PositionAt(QPointF point) const
{
    Row row = RowAt(top_);
    long k = static_cast<long>(std::floor(point.y() / lineHeight_));
    for (; k > 0; --k) {
        const auto next = NextRow(row);
        if (!next) {
            // Below the last row: its end.
            return Snap(row.end);
        }
        row = *next;
    }
    for (; k < 0; ++k) {
        const auto prev = PrevRow(row);
        if (!prev) return 0;
        row = *prev;
    }
    const double x = point.x() - kMargin + (wrap_ ? 0 : hscroll_);
    return Snap(PosAtX(row, std::max(0.0, x)));
}

// ---- Editing ----

void EditView::Edit(std::size_t pos, std::size_t removed, const std::string& bytes, EditKind kind)
{
    if (removed == 0 && bytes.empty()) return;
    // Deleting a selection starts a step of its own.
    if (kind == EditKind::Deleting && HasSelection()) doc_->EndUndoRun();
    doc_->Replace(pos, removed, bytes, kind);
    anchor_ = caret_ = Snap(pos + bytes.size());
    goalX_ = -1;
    EnsureCaretVisible();
    RestartBlink();
}

void EditView::TypeText(const QString& text)
{
    std::string bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            bytes += '?';
            continue;
        }
        if (ch == u'\n' || ch == 0x2029) {
            bytes += doc_->NewLineBytes();
            continue;
        }
        const int byte = UnicodeToCp1251(ch);
        bytes += byte < 0 ? '?' : static_cast<char>(byte);
    }
    if (bytes.empty()) return;
    // Typing where a run of deleting stopped joins that step in the document,
    // so that one Undo brings back what was deleted.
    Edit(SelectionStart(), SelectionEnd() - SelectionStart(), bytes, EditKind::Typing);
}

void EditView::MoveCaret(std::size_t pos, bool select, bool keepGoalX)
{
    caret_ = Snap(pos);
    if (!select) anchor_ = caret_;
    if (!keepGoalX) goalX_ = -1;
    EnsureCaretVisible();
    RestartBlink();
    if (select && HasSelection()) OfferSelection();
}

void EditView::OfferSelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || !clipboard->supportsSelection() || !HasSelection()) return;
    clipboard->setMimeData(new SelectionData(this), QClipboard::Selection);
}

// ---- Events ----

bool EditView::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        // Keys the editor handles itself are not shortcuts while it has the
        // focus (the window's menu claims its own keys before this).
        auto* k = static_cast<QKeyEvent*>(e);
        const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
        const bool plain = mods == Qt::NoModifier || mods == Qt::ShiftModifier;
        static const QKeySequence::StandardKey own[] = {
            QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Undo, QKeySequence::Redo,
            QKeySequence::SelectAll, QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
            QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine, QKeySequence::MoveToNextWord,
            QKeySequence::MoveToPreviousWord, QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord,
            QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
            QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument};
        bool mine = plain && k->key() < Qt::Key_Escape && !k->text().isEmpty();
        for (auto key : own) mine = mine || k->matches(key);
        if (mine) {
            e->accept();
            return true;
        }
    }
    if (e->type() == QEvent::KeyPress) {
        // Tab and Backtab insert text here, rather than moving the focus,
        // while tabs are wanted.
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && wantTabs_
            && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(k);
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

// Qt cannot carry an exception out of an event handler: an edit that fails
// is reported instead, and the text stays as it was.
template <typename Action> void EditView::Guarded(Action&& action)
{
    QString failure;
    try {
        action();
        return;
    } catch (const std::bad_alloc&) {
        failure = QStringLiteral("Not enough memory to complete the command");
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    viewport()->update();
    emit editFailed(failure);
}

void EditView::keyPressEvent(QKeyEvent* e)
{
    Guarded([&] { HandleKey(e); });
}

void EditView::inputMethodEvent(QInputMethodEvent* e)
{
    Guarded([&] { HandleInputMethod(e); });
    e->accept();
}

void EditView::HandleKey(QKeyEvent* e)
{
    // The clipboard and undo keys go through the edit control.
    if (e->matches(QKeySequence::Paste)) return emit pasteRequested();
    if (e->matches(QKeySequence::Copy)) return emit copyRequested();
    if (e->matches(QKeySequence::Cut)) return emit cutRequested();
    if (e->matches(QKeySequence::Undo)) return emit undoRequested();
    if (e->matches(QKeySequence::Redo) || e->matches(QKeySequence::DeleteEndOfLine)
        || e->matches(QKeySequence::DeleteCompleteLine))
        return; // no redo besides the second Undo, and no line-killing keys
    if (e->matches(QKeySequence::SelectAll)) return SelectAll();

    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const std::size_t size = doc_->Size();

    switch (e->key()) {
    case Qt::Key_Left:
        if (alt) break;
        if (ctrl) MoveCaret(WordLeft(caret_), shift);
        else if (HasSelection() && !shift) MoveCaret(SelectionStart(), false);
        else MoveCaret(CharBefore(caret_), shift);
        return;
    case Qt::Key_Right:
        if (alt) break;
        if (ctrl) MoveCaret(WordRight(caret_), shift);
        else if (HasSelection() && !shift) MoveCaret(SelectionEnd(), false);
        else MoveCaret(CharAfter(caret_), shift);
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        if (alt || (ctrl && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down))) {
            if (ctrl && !alt) ScrollRows(e->key() == Qt::Key_Up ? -1 : 1);
            return;
        }
        const Row here = RowAt(caret_);
        if (goalX_ < 0) goalX_ = XOf(here, caret_);
        const bool down = e->key() == Qt::Key_Down || e->key() == Qt::Key_PageDown;
        const bool page = e->key() == Qt::Key_PageUp || e->key() == Qt::Key_PageDown;
        const int steps = page ? std::max(1, FullRows() - 1) : 1;
        Row row = here;
        int moved = 0;
        for (; moved < steps; ++moved) {
            const auto next = down ? NextRow(row) : PrevRow(row);
            if (!next) break;
            row = *next;
        }
        std::size_t pos = PosAtX(row, goalX_);
        if (moved == 0 && page) pos = down ? size : 0;
        if (page) ScrollRows(down ? moved : -moved);
        MoveCaret(pos, shift, true);
        return;
    }
    case Qt::Key_Home:
        if (alt) break;
        MoveCaret(ctrl ? 0 : RowAt(caret_).start, shift);
        return;
    case Qt::Key_End: {
        if (alt) break;
        if (ctrl) return MoveCaret(size, shift);
        const Row row = RowAt(caret_);
        MoveCaret(row.last || row.end == row.start ? row.end : row.end - 1, shift);
        return;
    }
    case Qt::Key_Backspace:
        if (alt) break;
        if (HasSelection()) Edit(SelectionStart(), SelectionEnd() - SelectionStart(), {}, EditKind::Deleting);
        else if (caret_ > 0) {
            const std::size_t from = ctrl ? WordLeft(caret_) : CharBefore(caret_);
            Edit(from, caret_ - from, {}, EditKind::Deleting);
        }
        return;
    case Qt::Key_Delete:
        if (alt) break;
        if (shift && !ctrl) break; // Shift+Delete is Cut, handled above
        if (HasSelection()) Edit(SelectionStart(), SelectionEnd() - SelectionStart(), {}, EditKind::Deleting);
        else if (caret_ < size) {
            const std::size_t to = ctrl ? WordRight(caret_) : CharAfter(caret_);
            Edit(caret_, to - caret_, {}, EditKind::Deleting);
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (ctrl || alt) break;
        // Shift+Enter is a line break like Enter.
        TypeText(QStringLiteral("\n"));
        return;
    case Qt::Key_Tab:
        if (ctrl || alt) break;
        if (wantTabs_) TypeText(QStringLiteral("\t"));
        else focusNextPrevChild(true);
        return;
    case Qt::Key_Backtab:
        if (!wantTabs_) focusNextPrevChild(false);
        return;
    case Qt::Key_Insert:
        return; // no overwrite mode
    default:
        break;
    }
    const QString text = e->text();
    if (!text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F
        && !(mods & (Qt::ControlModifier | Qt::MetaModifier)) && !(alt && !(mods & Qt::GroupSwitchModifier))) {
        TypeText(text);
        return;
    }
    e->ignore();
}

void EditView::HandleInputMethod(QInputMethodEvent* e)
{
    if (e->replacementLength() > 0) {
        const long long start = static_cast<long long>(caret_) + e->replacementStart();
        const std::size_t from = static_cast<std::size_t>(std::max(0LL, start));
        anchor_ = Snap(from);
        caret_ = Snap(from + static_cast<std::size_t>(e->replacementLength()));
    }
    if (!e->commitString().isEmpty()) TypeText(e->commitString());
    else if (e->replacementLength() > 0 && HasSelection())
        Edit(SelectionStart(), SelectionEnd() - SelectionStart(), {}, EditKind::Deleting);
    preedit_ = e->preeditString();
    viewport()->update();
}

QVariant EditView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The surrounding text is the caret's row (or, in a long unwrapped line,
    // a stretch of it around the caret).
    const Row row = RowAt(caret_);
    const std::size_t from = std::max(row.start, caret_ > 512 ? caret_ - 512 : 0);
    const std::size_t to = std::min(row.end, caret_ + 512);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return CaretRect();
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return static_cast<int>(caret_ - from);
    case Qt::ImAnchorPosition:
        return static_cast<int>(std::clamp(anchor_, from, to) - from);
    case Qt::ImSurroundingText:
        return Decode(doc_->Bytes(from, to - from));
    case Qt::ImCurrentSelection:
        return SelectionEnd() - SelectionStart() <= 4096 ? Decode(SelectedBytes()) : QString();
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void EditView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return e->accept(); // no X selection paste on middle-click
    // A press inside the selection places the caret: no dragging text out.
    const std::size_t pos = PositionAt(e->position());
    MoveCaret(pos, e->modifiers() & Qt::ShiftModifier);
    selecting_ = true;
}

void EditView::mouseMoveEvent(QMouseEvent* e)
{
    if (!selecting_ || !(e->buttons() & Qt::LeftButton)) return;
    caret_ = PositionAt(e->position());
    goalX_ = -1;
    EnsureCaretVisible();
    RestartBlink();
}

void EditView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        OfferSelection();
    }
    e->accept();
}

void EditView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return e->accept();
    const auto [start, end] = WordAt(PositionAt(e->position()));
    anchor_ = Snap(start);
    caret_ = Snap(end);
    goalX_ = -1;
    EnsureCaretVisible();
    OfferSelection();
}

void EditView::wheelEvent(QWheelEvent* e)
{
    const QPoint delta = e->angleDelta();
    if (delta.y() != 0) ScrollRows(-delta.y() / 40);
    else if (delta.x() != 0 && !wrap_) horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
    e->accept();
}

void EditView::contextMenuEvent(QContextMenuEvent* e)
{
    emit contextMenuRequested(e->globalPos());
    e->accept();
}

void EditView::focusInEvent(QFocusEvent* e)
{
    RestartBlink();
    QAbstractScrollArea::focusInEvent(e);
}

void EditView::focusOutEvent(QFocusEvent* e)
{
    blink_.stop();
    caretOn_ = false;
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(e);
}

void EditView::RestartBlink()
{
    caretOn_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0) blink_.start(flash / 2);
    else blink_.stop();
    viewport()->update();
}

void EditView::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange) UpdateMetrics();
    else if (e->type() == QEvent::PaletteChange) viewport()->update();
    QAbstractScrollArea::changeEvent(e);
}

void EditView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    segmentCache_.clear();
    top_ = std::min(RowAt(top_).start, MaxTop());
    UpdateScrollBars();
}

// ---- Painting ----

void EditView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    QFont f = font();
    f.setKerning(false);
    p.setFont(f);
    const QPalette& pal = palette();
    const QColor base = pal.color(QPalette::Base), text = pal.color(QPalette::Text);
    const QColor highlight = pal.color(QPalette::Highlight), highlighted = pal.color(QPalette::HighlightedText);
    const QRect area = viewport()->rect();
    p.fillRect(area, base);
    QFont hexFont = f;
    hexFont.setPixelSize(std::max(6, lineHeight_ / 2));
    hexFont.setBold(false);

    const std::size_t selStart = SelectionStart(), selEnd = SelectionEnd();
    const double shift = kMargin - (wrap_ ? 0 : hscroll_);
    const double right = area.width() + (wrap_ ? 0 : hscroll_);
    double minAdvance = cell_;
    for (double w : advance_) minAdvance = std::min(minAdvance, w);

    Row row = RowAt(top_);
    for (int y = 0; y < area.height(); y += lineHeight_) {
        // The bytes of the row that can be on screen.
        std::size_t pos = row.start;
        double x = 0;
        if (!wrap_ && hscroll_ > 0) {
            pos = LinePosAtX(row.lineStart, row.lineEnd, hscroll_);
            pos = pos > row.lineStart ? pos - 1 : pos;
            x = LineX(row.lineStart, pos);
        }
        std::size_t count = row.end - pos;
        if (!wrap_) count = std::min<std::size_t>(count, static_cast<std::size_t>((right - x) / minAdvance) + 2);
        const std::string bytes = doc_->Bytes(pos, count);
        const double baseline = y + ascent_;

        QString run;
        double runX = 0;
        bool runSelected = false;
        const auto flush = [&] {
            if (run.isEmpty()) return;
            p.setPen(runSelected ? highlighted : text);
            p.drawText(QPointF(shift + runX, baseline), run);
            run.clear();
        };
        for (std::size_t i = 0; i < bytes.size() && x < right; ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            const std::size_t at = pos + i;
            const double w = Advance(b, x);
            const bool selected = at >= selStart && at < selEnd;
            if (selected != runSelected || b == '\t' || IsStandIn(b)) flush();
            runSelected = selected;
            if (selected) p.fillRect(QRectF(shift + x, y, w, lineHeight_), highlight);
            if (IsStandIn(b)) {
                // The two hex digits, one above the other, in a box.
                const QRectF cell(shift + x, y, w, lineHeight_);
                p.setPen(selected ? highlighted : text);
                p.drawRect(cell.adjusted(0.5, 0.5, -1.5, -1.5));
                p.setFont(hexFont);
                const QString hex = QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
                p.drawText(QRectF(cell.left(), cell.top(), cell.width(), cell.height() / 2), Qt::AlignCenter, hex.left(1));
                p.drawText(QRectF(cell.left(), cell.top() + cell.height() / 2 - 1, cell.width(), cell.height() / 2), Qt::AlignCenter, hex.right(1));
                p.setFont(f);
            } else if (b != '\t') {
                if (run.isEmpty()) runX = x;
                run += QChar(static_cast<char16_t>(Cp1251ToUnicode(b)));
            }
            x += w;
        }
        flush();
        // A selected line break shows as a selected cell after the line.
        if (row.last && row.lineEnd < doc_->Size() && selStart <= row.lineEnd && selEnd > row.lineEnd) {
            const double endX = wrap_ ? XOf(row, row.lineEnd) : LineX(row.lineStart, row.lineEnd);
            p.fillRect(QRectF(shift + endX, y, cell_, lineHeight_), highlight);
        }
        // The caret, and an input method's pending text at it.
        const bool caretHere = caret_ >= row.start && (caret_ < row.end || (caret_ == row.end && row.last));
        if (caretHere) {
            const double cx = shift + XOf(row, caret_);
            if (!preedit_.isEmpty()) {
                const QFontMetricsF fm(f);
                const QRectF box(cx, y, fm.horizontalAdvance(preedit_), lineHeight_);
                p.fillRect(box, base);
                QFont underlined = f;
                underlined.setUnderline(true);
                p.setFont(underlined);
                p.setPen(text);
                p.drawText(QPointF(cx, baseline), preedit_);
                p.setFont(f);
            }
            if (caretOn_ && hasFocus()) p.fillRect(QRectF(cx, y, 2, lineHeight_), text);
        }
        const auto next = NextRow(row);
        if (!next) break;
        row = *next;
    }
}
