#include "edit_view.h"

#include "text_border.h"
#include "text_boundaries.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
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

// Drawn as a stand-in, a box one cell wide with a hex code, rather than as
// the font's glyph: a byte that is no part of a valid UTF-8 sequence (its
// byte's code), the control characters but TAB, CR and LF (C1 included, such
// as Windows-1251's unassigned 0x98), and the soft hyphen, which has no
// visible glyph of its own. Few fonts have the control pictures.
bool IsStandIn(const TextUnit& u)
{
    const char32_t c = u.ch;
    return u.invalid || (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || (c >= 0x7F && c < 0xA0) || c == 0xAD;
}

bool IsBlank(const TextUnit& u) { return !u.invalid && (u.ch == ' ' || u.ch == '\t'); }

void AppendUnit(QString& out, const TextUnit& u)
{
    if (u.invalid) out += QChar(0xFFFD);
    else if (u.ch < 0x10000) out += QChar(static_cast<char16_t>(u.ch));
    else out += QString::fromUcs4(&u.ch, 1);
}

int Utf16Length(const TextUnit& u) { return !u.invalid && u.ch >= 0x10000 ? 2 : 1; }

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
        return ClipboardStringFromText(view_->SelectedText());
    }

private:
    QPointer<const EditView> view_;
};

} // namespace

EditView::EditView(std::shared_ptr<Document> document, QWidget* parent)
    : QAbstractScrollArea(parent), doc_(std::move(document)), codec_(doc_->Storage())
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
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
    metrics_ = std::make_unique<QFontMetricsF>(f);
    std::fill(narrow_.begin(), narrow_.end(), -1.0f);
    wide_.clear();
    segmentCache_.clear();
    checkpointCache_.clear();
    UpdateScrollBars();
    viewport()->update();
}

double EditView::Advance(const TextUnit& u, double x) const
{
    if (u.invalid) return cell_;
    if (u.ch < narrow_.size()) {
        float& w = narrow_[u.ch];
        if (w < 0) w = static_cast<float>(MeasureWidth(u));
        return u.ch == '\t' ? TabAdvance(x) : w;
    }
    const auto found = wide_.find(u.ch);
    if (found != wide_.end()) return found->second;
    const double w = MeasureWidth(u);
    if (wide_.size() > 65536) wide_.clear();
    wide_.emplace(u.ch, w);
    return w;
}

double EditView::TabAdvance(double x) const { return (std::floor(x / tabWidth_) + 1) * tabWidth_ - x; }

// The advance of one character in the font, or in the font the system falls
// back on for it; marks that combine with the character before take none.
double EditView::MeasureWidth(const TextUnit& u) const
{
    if (IsStandIn(u)) return cell_;
    if (u.ch == '\t' || u.ch == '\r' || u.ch == '\n') return cell_;
    switch (QChar::category(u.ch)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return 0;
    default:
        break;
    }
    QString s;
    AppendUnit(s, u);
    const double w = metrics_->horizontalAdvance(s);
    return w >= 1 ? w : cell_;
}

std::size_t EditView::AlignUp(std::size_t pos) const
{
    if (!codec_.IsUtf8() || pos == 0 || pos >= doc_->Size()) return std::min(pos, doc_->Size());
    const std::size_t from = pos >= 3 ? pos - 3 : 0;
    const std::string bytes = doc_->Bytes(from, pos - from + 4);
    const std::size_t start = from + codec_.UnitStart(bytes, pos - from);
    if (start == pos) return pos;
    TextUnit u;
    codec_.ForEachUnit(std::string_view(bytes).substr(start - from), true, [&](const TextUnit& unit) {
        u = unit;
        return false;
    });
    return std::max(pos, start + u.length);
}

std::size_t EditView::AlignDown(std::size_t pos) const
{
    pos = std::min(pos, doc_->Size());
    if (!codec_.IsUtf8() || pos == 0 || pos == doc_->Size()) return pos;
    const std::size_t from = pos >= 3 ? pos - 3 : 0;
    const std::string bytes = doc_->Bytes(from, pos - from + 4);
    return from + codec_.UnitStart(bytes, pos - from);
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
            const std::size_t brk = lastBreak > rowStart ? lastBreak : i;
            seg.rows.push_back(segStart + brk);
            rowStart = brk;
            lastBreak = 0;
            x = 0;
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
    std::size_t seg = (pos == row.lineEnd && offset > 0) ? (offset - 1) / kSegment : offset / kSegment;
    // Segments start at character boundaries.
    std::size_t segStart = seg == 0 ? row.lineStart : AlignUp(row.lineStart + seg * kSegment);
    if (segStart > pos || (segStart == pos && pos == row.lineEnd && seg > 0)) {
        --seg;
        segStart = seg == 0 ? row.lineStart : AlignUp(row.lineStart + seg * kSegment);
    }
    const std::size_t segEnd = std::min(AlignUp(row.lineStart + (seg + 1) * kSegment), row.lineEnd);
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

std::size_t EditView::CheckpointPos(std::size_t lineStart, std::size_t k) const
{
    return k == 0 ? lineStart : AlignUp(lineStart + k * kCheckpoint);
}

void EditView::SumAdvances(std::size_t from, std::size_t to, double& x) const
{
    if (to <= from) return;
    const std::string bytes = doc_->Bytes(from, to - from);
    codec_.ForEachUnit(bytes, true, [&](const TextUnit& u) {
        x += Advance(u, x);
        return true;
    });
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
        const std::size_t s = CheckpointPos(c.lineStart, c.x.size() - 1);
        const std::size_t e = CheckpointPos(c.lineStart, c.x.size());
        SumAdvances(s, e, cx);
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
        from = CheckpointPos(lineStart, k);
        x = c.x[k];
    }
    SumAdvances(from, pos, x);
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
        from = CheckpointPos(lineStart, k);
        x = c.x[k];
    }
    std::size_t pos = from;
    // In pieces, so a click near the start of a long stretch decodes little.
    constexpr std::size_t kPiece = 1024;
    for (bool found = false; !found && pos < lineEnd;) {
        const std::size_t end = std::min(lineEnd, AlignUp(pos + kPiece));
        const std::string bytes = doc_->Bytes(pos, end - pos);
        codec_.ForEachUnit(bytes, true, [&](const TextUnit& u) {
            const double w = Advance(u, x);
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

double EditView::XOf(const Row& row, std::size_t pos) const
{
    if (!wrap_) return LineX(row.lineStart, pos);
    double x = 0;
    SumAdvances(row.start, pos, x);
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
    codec_ = doc_->Codec();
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
    pos = AlignDown(pos);
    if (pos > 0 && pos < doc_->Size() && doc_->At(pos - 1) == '\r' && doc_->At(pos) == '\n') --pos;
    return pos;
}

std::size_t EditView::CharBefore(std::size_t pos) const { return PrevGrapheme(*doc_, codec_, pos); }

std::size_t EditView::CharAfter(std::size_t pos) const { return NextGrapheme(*doc_, codec_, pos); }

std::size_t EditView::WordRight(std::size_t pos) const { return NextWordStop(*doc_, codec_, pos); }

std::size_t EditView::WordLeft(std::size_t pos) const { return PrevWordStop(*doc_, codec_, pos); }

std::pair<std::size_t, std::size_t> EditView::WordAt(std::size_t pos) const { return WordAround(*doc_, codec_, pos); }

std::string EditView::SelectedBytes() const { return doc_->Bytes(SelectionStart(), SelectionEnd() - SelectionStart()); }

std::string EditView::SelectedText() const { return doc_->Utf8(SelectionStart(), SelectionEnd() - SelectionStart()); }

QString EditView::Decode(std::size_t from, std::size_t to) const
{
    QString out;
    if (to <= from) return out;
    const std::string bytes = doc_->Bytes(from, to - from);
    out.reserve(static_cast<qsizetype>(bytes.size()));
    codec_.ForEachUnit(bytes, true, [&](const TextUnit& u) {
        AppendUnit(out, u);
        return true;
    });
    return out;
}

std::size_t EditView::MoveByUtf16(std::size_t pos, long long units) const
{
    // Input methods count in UTF-16 code units around the caret.
    while (units > 0 && pos < doc_->Size()) {
        const std::size_t end = AlignUp(std::min(doc_->Size(), pos + 4));
        const std::string bytes = doc_->Bytes(pos, end - pos);
        TextUnit u;
        codec_.ForEachUnit(bytes, true, [&](const TextUnit& unit) {
            u = unit;
            return false;
        });
        if (u.length == 0) break;
        pos += u.length;
        units -= Utf16Length(u);
    }
    while (units < 0 && pos > 0) {
        const std::size_t start = AlignDown(pos - 1);
        const std::string bytes = doc_->Bytes(start, pos - start);
        TextUnit u;
        codec_.ForEachUnit(bytes, true, [&](const TextUnit& unit) {
            u = unit;
            return false;
        });
        pos = start;
        units += Utf16Length(u);
    }
    return pos;
}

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
    return GraphemeStart(*doc_, codec_, PosAtX(row, std::max(0.0, x)));
}

// ---- Editing ----

void EditView::Edit(std::size_t pos, std::size_t removed, const std::string& text, EditKind kind)
{
    if (removed == 0 && text.empty()) return;
    // Deleting a selection starts a step of its own.
    if (kind == EditKind::Deleting && HasSelection()) doc_->EndUndoRun();
    const std::size_t end = doc_->ReplaceText(pos, removed, text, kind);
    anchor_ = caret_ = Snap(end);
    goalX_ = -1;
    EnsureCaretVisible();
    RestartBlink();
}

void EditView::TypeText(const QString& text)
{
    // Any character goes in as UTF-8; a line break as the document's own.
    std::string bytes;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (!end && text.at(i) != QLatin1Char('\n') && text.at(i).unicode() != 0x2029) continue;
        bytes += QStringView(text).mid(from, i - from).toUtf8().toStdString();
        if (!end) bytes += doc_->NewLineBytes();
        from = i + 1;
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
        const std::size_t from = MoveByUtf16(caret_, e->replacementStart());
        anchor_ = Snap(from);
        caret_ = Snap(MoveByUtf16(from, e->replacementLength()));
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
    const std::size_t from = std::max(row.start, caret_ > 512 ? AlignUp(caret_ - 512) : 0);
    const std::size_t to = std::min(row.end, AlignUp(caret_ + 512));
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return CaretRect();
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return static_cast<int>(Decode(from, caret_).size());
    case Qt::ImAnchorPosition:
        return static_cast<int>(Decode(from, std::clamp(anchor_, from, to)).size());
    case Qt::ImSurroundingText:
        return Decode(from, to);
    case Qt::ImCurrentSelection:
        return SelectionEnd() - SelectionStart() <= 4096 ? Decode(SelectionStart(), SelectionEnd()) : QString();
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void EditView::mousePressEvent(QMouseEvent* e)
{
    Guarded([&] { HandleMousePress(e); });
    e->accept();
}

void EditView::HandleMousePress(QMouseEvent* e)
{
    const std::size_t pos = PositionAt(e->position());
    if (e->button() == Qt::MiddleButton) {
        // The X primary selection goes in where the click is, as in every X11 program.
        const QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard || !clipboard->supportsSelection()) return;
        const QString text = clipboard->text(QClipboard::Selection);
        if (text.isEmpty()) return;
        doc_->EndUndoRun();
        anchor_ = caret_ = pos;
        Edit(pos, 0, TextFromClipboardString(text, doc_->NewLineBytes()), EditKind::Command);
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    // A press inside the selection may start dragging it out.
    if (HasSelection() && !(e->modifiers() & Qt::ShiftModifier) && pos >= SelectionStart() && pos < SelectionEnd()) {
        dragFrom_ = e->position();
        dragPending_ = true;
        return;
    }
    MoveCaret(pos, e->modifiers() & Qt::ShiftModifier);
    selecting_ = true;
}

void EditView::mouseMoveEvent(QMouseEvent* e)
{
    if (dragPending_ && (e->buttons() & Qt::LeftButton)) {
        if ((e->position() - dragFrom_).manhattanLength() < QApplication::startDragDistance()) return;
        dragPending_ = false;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setText(ClipboardStringFromText(SelectedText()));
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
        return;
    }
    if (!selecting_ || !(e->buttons() & Qt::LeftButton)) return;
    caret_ = PositionAt(e->position());
    goalX_ = -1;
    EnsureCaretVisible();
    RestartBlink();
}

void EditView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && dragPending_) {
        // A click inside the selection without a drag places the caret.
        dragPending_ = false;
        MoveCaret(PositionAt(e->position()), false);
    }
    if (e->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        OfferSelection();
    }
    e->accept();
}

void EditView::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasText()) e->acceptProposedAction();
}

void EditView::dragMoveEvent(QDragMoveEvent* e)
{
    if (!e->mimeData()->hasText()) return;
    e->acceptProposedAction();
    // The caret shows where the text will go.
    caret_ = anchor_ = PositionAt(e->position());
    EnsureCaretVisible();
    RestartBlink();
}

void EditView::dropEvent(QDropEvent* e)
{
    if (!e->mimeData()->hasText()) return;
    // Dropped text is copied in, never moved: the text dragged out stays.
    const QString text = e->mimeData()->text();
    Guarded([&] {
        const std::size_t pos = PositionAt(e->position());
        doc_->EndUndoRun();
        anchor_ = caret_ = pos;
        Edit(pos, 0, TextFromClipboardString(text, doc_->NewLineBytes()), EditKind::Command);
    });
    e->setDropAction(Qt::CopyAction);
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
        // Without wrapping, only what can reach the right edge: four bytes a
        // character at most, none narrower than a quarter cell but marks.
        if (!wrap_) count = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(0.0, right - x) / (cell_ / 4) + 64) * 4);
        std::string bytes = doc_->Bytes(pos, count);
        if (pos + count < row.end) bytes.resize(AlignDown(pos + count) - pos);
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
        std::size_t at = pos;
        codec_.ForEachUnit(bytes, true, [&](const TextUnit& u) {
            if (x >= right) return false;
            const double w = Advance(u, x);
            const bool selected = at >= selStart && at < selEnd;
            const bool standIn = IsStandIn(u);
            // Marks stay in the run of the character they sit on.
            if ((selected != runSelected && w > 0) || u.ch == '\t' || standIn) flush();
            if (w > 0 || run.isEmpty()) runSelected = selected;
            if (selected) p.fillRect(QRectF(shift + x, y, w, lineHeight_), highlight);
            if (standIn) {
                // The two hex digits, one above the other, in a box.
                const QRectF cell(shift + x, y, w, lineHeight_);
                p.setPen(selected ? highlighted : text);
                p.drawRect(cell.adjusted(0.5, 0.5, -1.5, -1.5));
                p.setFont(hexFont);
                const QString hex = QStringLiteral("%1").arg(static_cast<unsigned>(u.ch), 2, 16, QLatin1Char('0')).toUpper();
                p.drawText(QRectF(cell.left(), cell.top(), cell.width(), cell.height() / 2), Qt::AlignCenter, hex.left(1));
                p.drawText(QRectF(cell.left(), cell.top() + cell.height() / 2 - 1, cell.width(), cell.height() / 2), Qt::AlignCenter, hex.right(1));
                p.setFont(f);
            } else if (u.ch != '\t') {
                if (run.isEmpty()) runX = x;
                AppendUnit(run, u);
            }
            x += w;
            at += u.length;
            return true;
        });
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
