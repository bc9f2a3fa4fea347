/*
 * Shows a document's text in a scrolling Qt widget and turns keys, mouse actions, input-method
 * text and drops into caret moves and edits. Edits go through session_; the document then calls
 * OnChange, which updates layout_ and top_ before the event code scrolls the caret into view.
 * Positions are byte offsets into the document, and layout_ maps them to rows and x coordinates
 * with the advances FontWidths measures. top_ is the offset where the first row on screen begins,
 * and painting, hit testing and caret placement all walk rows from it, so it has to be re-aligned
 * whenever the rows change.
 */
#include "edit_view.h"

#include "text_border.h"
#include "text_boundaries.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextLayout>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <new>
#include <stdexcept>
#include <unordered_map>

namespace {

constexpr int kMargin = 4; // between the frame and the text

// Adds one decoded character as UTF-16. An invalid one becomes U+FFFD, one above U+FFFF becomes a
// surrogate pair. Utf16Length must count exactly what is appended here, since input methods are
// given lengths of strings built this way and answer with offsets in the same units.
void AppendUnit(QString& out, const TextUnit& u)
{
    if (u.invalid) out += QChar(0xFFFD);
    else if (u.ch < 0x10000) out += QChar(static_cast<char16_t>(u.ch));
    else out += QString::fromUcs4(&u.ch, 1);
}

int Utf16Length(const TextUnit& u) { return !u.invalid && u.ch >= 0x10000 ? 2 : 1; }

// The view's font: drawn and measured without kerning, so every character
// keeps its own advance.
QFont ViewFont(QFont font)
{
    font.setKerning(false);
    return font;
}

// The selection offered to other programs on X11, converted only when one of
// them asks for it.
class SelectionData : public QMimeData {
public:
    // Holds the view and not the text: the selection is read when another program asks, so it is
    // the one present at that moment, not the one present when it was offered.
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
    // Turns null when the view is destroyed while the clipboard still holds this object;
    // retrieveData then returns an empty value.
    QPointer<const EditView> view_;
};

} // namespace

// The advances of the view's font, each measured once: in a table for the
// characters below U+3000, the others in a map.
class EditView::FontWidths final : public WidthSource {
public:
    explicit FontWidths(const QFont& font) { SetFont(font); }

    // Both caches belong to one font, so they are emptied with every font change. The array starts
    // out as zeros, which Advance would take for measured widths, so the fill with -1 has to come
    // before the first lookup; the constructor sees to that by calling this.
    void SetFont(const QFont& font)
    {
        metrics_ = std::make_unique<QFontMetricsF>(font);
        cell_ = std::max(1.0, metrics_->horizontalAdvance(QLatin1Char('0')));
        // Eight spaces wide, but never less than a cell: with a 4 pixel space and an 8 pixel '0'
        // this gives 32.
        tab_ = std::max(cell_, 8 * metrics_->horizontalAdvance(QLatin1Char(' ')));
        std::fill(narrow_.begin(), narrow_.end(), -1.0f);
        wide_.clear();
    }
    const QFontMetricsF& Metrics() const { return *metrics_; }

    // Const for its callers, yet it fills the mutable caches as it goes: the first request for a
    // character measures it, later ones only look it up.
    double Advance(const TextUnit& u) const override
    {
        if (u.ch < narrow_.size()) {
            float& w = narrow_[u.ch];
            if (w < 0) w = static_cast<float>(Measure(u));
            return w;
        }
        const auto found = wide_.find(u.ch);
        if (found != wide_.end()) return found->second;
        const double w = Measure(u);
        // Keeps the map from growing without end on a text with very many different characters;
        // dropped widths are measured again when needed.
        if (wide_.size() > 65536) wide_.clear();
        wide_.emplace(u.ch, w);
        return w;
    }
    double CellWidth() const override { return cell_; }
    double TabWidth() const override { return tab_; }

private:
    // The advance of one character in the font, or in the font the system
    // falls back on for it; marks that combine with the character before
    // take none.
    double Measure(const TextUnit& u) const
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
        // A character the font gives no real width still takes a cell. Zero is thus left to the
        // categories above, and paintEvent relies on that when it tells marks from characters by w
        // > 0.
        return w >= 1 ? w : cell_;
    }

    std::unique_ptr<QFontMetricsF> metrics_;
    // -1 until measured.
    mutable std::array<float, 0x3000> narrow_{};
    mutable std::unordered_map<char32_t, double> wide_;
    double cell_ = 8, tab_ = 64;
};

// session_ and layout_ refer to what doc_ and widths_ point to. Members are initialised in the
// order of their declaration, so those two must stay declared first.
EditView::EditView(std::shared_ptr<Document> document, QWidget* parent)
    : QAbstractScrollArea(parent), doc_(std::move(document)), session_(*doc_), widths_(std::make_unique<FontWidths>(ViewFont(font()))),
      layout_(*doc_, *widths_)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // Tells Qt not to clear the viewport before painting, so paintEvent has to cover the whole
    // area itself; it does so by filling it with the base colour first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listener_ = doc_->AddListener([this](const Document::Change& change) { OnChange(change); });
    connect(&blink_, &QTimer::timeout, this, [this] {
        caretOn_ = !caretOn_;
        // CaretRect rounds x down while paintEvent draws at the fractional x, so the rectangle is
        // a pixel wider on both sides: a caret at 10.6 reaches 12.6, beyond the two pixels that
        // start at 10.
        viewport()->update(CaretRect().adjusted(-1, 0, 1, 0));
    });
    UpdateMetrics();
}

// The listener captures this view, and the document is shared and may outlive it, so it has to be
// unregistered here.
EditView::~EditView() { doc_->RemoveListener(listener_); }

// ---- Metrics ----

void EditView::UpdateMetrics()
{
    // The order matters: the widths come first, because the layout's rows and the wrap width are
    // computed from them, and the scroll bars last, because they need the finished rows.
    // shapedRuns_ is keyed by text alone and would otherwise go on giving out glyphs of the former
    // font.
    widths_->SetFont(ViewFont(font()));
    const QFontMetricsF& fm = widths_->Metrics();
    ascent_ = fm.ascent();
    // At least 1, since FullRows and PositionAt divide by it and the loop over rows in paintEvent
    // steps by it.
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(fm.height())));
    shapedRuns_.clear();
    layout_.OnWidthsChange();
    layout_.SetWrapWidth(WrapWidth());
    UpdateScrollBars();
    Repaint();
}

double EditView::WrapWidth() const
{
    // Leaves out both margins and one spare cell, where the caret or a selected line break can
    // show after a full row. A viewport 800 wide with a cell of 8 gives 800 - 8 - 8 = 784; a very
    // narrow window still gets four cells.
    const double cell = layout_.CellWidth();
    return std::max(cell * 4, viewport()->width() - 2.0 * kMargin - cell);
}

// Counts only rows that fit entirely: a height of 605 with rows of 20 gives 30. The result is
// never 0, even before the widget has a size.
int EditView::FullRows() const { return std::max(1, viewport()->height() / lineHeight_); }

// ---- Scrolling ----

void EditView::SetTop(std::size_t top)
{
    // Accepts any position: it is moved back to the start of its row, then held to MaxTop.
    top = std::min(layout_.RowAt(top).start, MaxTop());
    top_ = top;
    UpdateScrollBars();
    Repaint();
}

// Positive scrolls down, negative up, one row at a time, stopping quietly at either end of the
// document. The caret stays where it is, even if that leaves it off screen.
void EditView::ScrollRows(long rows)
{
    Row row = layout_.RowAt(top_);
    for (; rows > 0; --rows) {
        const auto next = layout_.NextRow(row);
        if (!next) break;
        row = *next;
    }
    for (; rows < 0; ++rows) {
        const auto prev = layout_.PrevRow(row);
        if (!prev) break;
        row = *prev;
    }
    SetTop(row.start);
}

void EditView::UpdateScrollBars()
{
    // Setting a range or value makes Qt call scrollContentsBy. The flag makes that call return at
    // once; otherwise top_ and hscroll_ would be overwritten from bars that are only half set up.
    syncing_ = true;
    QScrollBar* v = verticalScrollBar();
    const int rows = FullRows();
    if (layout_.Wrap()) {
        const int steps = layout_.LinesPerStep();
        v->setRange(0, layout_.ValueOfTop(MaxTop()));
        v->setSingleStep(steps);
        // Multiplied as long long and capped, so that a large step times the row count cannot
        // overflow the int the bar takes.
        v->setPageStep(static_cast<int>(std::min<long long>(INT_MAX / 2, static_cast<long long>(steps) * rows)));
    } else {
        const std::size_t lines = doc_->LineCount();
        // Without wrapping a row is a line, so the bar counts lines: 100 lines with 30 rows give 0
        // to 70. The comparison comes before the subtraction because the count is unsigned and
        // would wrap around for 20 lines.
        v->setRange(0, static_cast<int>(std::min<std::size_t>(lines > std::size_t(rows) ? lines - rows : 0, INT_MAX)));
        v->setSingleStep(1);
        v->setPageStep(rows);
    }
    v->setValue(layout_.ValueOfTop(top_));

    QScrollBar* h = horizontalScrollBar();
    if (layout_.Wrap()) {
        hscroll_ = 0;
        h->setRange(0, 0);
    } else {
        // As wide as the widest line on screen.
        double widest = 0;
        // Measures only the rows on screen, including the partly visible one at the bottom, so the
        // cost does not grow with the document. The horizontal range therefore changes as the view
        // scrolls.
        Row row = layout_.RowAt(top_);
        for (int i = 0; i <= rows; ++i) {
            widest = std::max(widest, layout_.LineX(row.lineStart, row.lineEnd));
            const auto next = layout_.NextRow(row);
            if (!next) break;
            row = *next;
        }
        const double room = viewport()->width() - 2.0 * kMargin - layout_.CellWidth();
        // The current offset counts too, so the view does not jump sideways when a long line
        // scrolls away: with a widest line of 500, room for 400 and an offset of 250 the range
        // ends at 250, not 100.
        const int max = static_cast<int>(std::ceil(std::max({0.0, widest - room, hscroll_})));
        h->setRange(0, max);
        h->setSingleStep(static_cast<int>(std::ceil(layout_.CellWidth())));
        h->setPageStep(std::max(1, viewport()->width()));
        h->setValue(static_cast<int>(hscroll_));
    }
    syncing_ = false;
}

void EditView::scrollContentsBy(int, int)
{
    // From here on the user has moved a bar, and the bars are the source for top_ and hscroll_.
    // The ranges are left alone, so a bar does not change under the mouse while it is dragged.
    if (syncing_) return;
    top_ = std::min(layout_.TopOfValue(verticalScrollBar()->value()), MaxTop());
    if (!layout_.Wrap()) hscroll_ = horizontalScrollBar()->value();
    Repaint();
}

void EditView::SetMarks(TextMarkSource source)
{
    // paintEvent calls the source for each row it draws, so whatever it captures must stay valid
    // until another source replaces it.
    marks_ = std::move(source);
    viewport()->update();
}

void EditView::EnsureCaretVisible()
{
    // Scrolls no more than needed. A caret above the screen gets its row at the top, one on screen
    // moves nothing, and one below ends up on the last full row: with 30 rows and the caret in row
    // 100, row 71 becomes the top.
    const Row caretRow = layout_.RowAt(Caret());
    const int rows = FullRows();
    std::size_t top = layout_.RowAt(top_).start;
    if (caretRow.start < top) {
        top = caretRow.start;
    } else {
        Row row = layout_.RowAt(top);
        bool seen = false;
        // Looks through one screenful at most, so a caret far away costs no more than one nearby.
        for (int i = 0; i < rows; ++i) {
            if (row.start == caretRow.start) {
                seen = true;
                break;
            }
            const auto next = layout_.NextRow(row);
            if (!next) break;
            row = *next;
        }
        if (!seen) {
            row = caretRow;
            for (int i = 1; i < rows; ++i) {
                const auto prev = layout_.PrevRow(row);
                if (!prev) break;
                row = *prev;
            }
            top = row.start;
        }
    }
    top_ = std::min(top, MaxTop());
    if (!layout_.Wrap()) {
        // Leaves some text visible around the caret instead of stopping at the edge. With room for
        // 600 and no offset, a caret at x 1000 gives 1000 - 400 = 600 and shows at 400; with an
        // offset of 300, a caret at 250 gives 250 - 200 = 50 and shows at 200.
        const double x = layout_.LineX(caretRow.lineStart, Caret());
        const double room = std::max(layout_.CellWidth(), viewport()->width() - 2.0 * kMargin - layout_.CellWidth());
        if (x < hscroll_) hscroll_ = std::max(0.0, x - room / 3);
        else if (x > hscroll_ + room) hscroll_ = x - room * 2 / 3;
    }
    UpdateScrollBars();
    Repaint();
}

// ---- Document changes ----

void EditView::OnChange(const Document::Change& change)
{
    // The layout must learn of the change first, because RowAt and MaxTop below are answered from
    // its rows.
    layout_.OnChange(change);
    const std::size_t p = change.position.value, r = change.removed, a = change.added;
    // The session has moved the caret and the anchor already.
    if (change.kind == ChangeKind::Load) {
        top_ = 0;
        hscroll_ = 0;
        goalX_ = -1;
    } else {
        // Keeps the same text at the top when the edit lies elsewhere. With 10 bytes at 100
        // replaced by 3, a top of 50 stays, 200 becomes 193, and 105, inside the removed bytes,
        // becomes 100.
        top_ = top_ <= p ? top_ : top_ >= p + r ? top_ - r + a : p;
    }
    // The shifted offset need not be the start of a row any more, as the edit may have wrapped the
    // line differently, and a shorter document may have a smaller MaxTop.
    top_ = std::min(layout_.RowAt(top_).start, MaxTop());
    UpdateScrollBars();
    Repaint();
}

// ---- Positions ----

std::size_t EditView::Snap(std::size_t pos) const
{
    // Gives a place where the caret can stand: the start of a character, and never between the two
    // halves of a CR LF pair. In "abc\r\n" position 4 becomes 3.
    pos = layout_.AlignDown(pos);
    if (pos > 0 && pos < doc_->Size() && doc_->At(pos - 1) == '\r' && doc_->At(pos) == '\n') --pos;
    return pos;
}

QString EditView::Decode(std::size_t from, std::size_t to) const
{
    // An empty or reversed range gives an empty string. inputMethodQuery uses the length of the
    // result as an offset, so each character must add exactly its UTF-16 units.
    QString out;
    if (to <= from) return out;
    const std::string bytes = doc_->Bytes(from, to - from);
    out.reserve(static_cast<qsizetype>(bytes.size()));
    Codec().ForEachUnit(bytes, true, [&](const TextUnit& u) {
        AppendUnit(out, u);
        return true;
    });
    return out;
}

// Turns an offset in UTF-16 units into a byte position, character by character. A count that would
// split a surrogate pair lands before the character: one unit forward over an emoji leaves -1, and
// the second loop then steps back over it. Both ends of the document stop the walk.
std::size_t EditView::MoveByUtf16(std::size_t pos, long long units) const
{
    // Input methods count in UTF-16 code units around the caret.
    while (units > 0 && pos < doc_->Size()) {
        const std::size_t end = layout_.AlignUp(std::min(doc_->Size(), pos + 4));
        const std::string bytes = doc_->Bytes(pos, end - pos);
        TextUnit u;
        Codec().ForEachUnit(bytes, true, [&](const TextUnit& unit) {
            u = unit;
            return false;
        });
        // Nothing was decoded; without this exit pos would stand still and the loop would never
        // end.
        if (u.length == 0) break;
        pos += u.length;
        units -= Utf16Length(u);
    }
    while (units < 0 && pos > 0) {
        const std::size_t start = layout_.AlignDown(pos - 1);
        const std::string bytes = doc_->Bytes(start, pos - start);
        TextUnit u;
        Codec().ForEachUnit(bytes, true, [&](const TextUnit& unit) {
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
    session_.SetSelection(anchor, caret);
    CaretMoved();
}

void EditView::SelectAll()
{
    session_.SelectAll();
    goalX_ = -1;
    EnsureCaretVisible();
    OfferSelection();
}

void EditView::SetWordWrap(bool wrap)
{
    // Returning early avoids laying the text out again and scrolling to the caret when nothing
    // changes.
    if (wrap == layout_.Wrap()) return;
    layout_.SetWrap(wrap);
    hscroll_ = 0;
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    // The start of a wrapped row inside a long line is no row start once wrapping is off, so the
    // top is aligned again under the new rows.
    top_ = layout_.RowAt(top_).start;
    EnsureCaretVisible();
}

// Gives the top left corner of the position in viewport coordinates. y is exact only on or close
// to the screen; farther away it just says above or below, so no caller may measure distances with
// it.
QPoint EditView::PointOf(std::size_t pos) const
{
    pos = Snap(pos);
    const Row target = layout_.RowAt(pos);
    // Rows above or below the screen get a y outside the viewport.
    Row row = layout_.RowAt(top_);
    int y = 0;
    if (target.start >= row.start) {
        // The walk ends soon after the bottom of the screen, so a far position does not cost a
        // walk through the whole document.
        for (int i = 0; i <= FullRows() + 1 && row.start != target.start; ++i) {
            const auto next = layout_.NextRow(row);
            if (!next) break;
            row = *next;
            y += lineHeight_;
        }
        if (row.start != target.start) y = viewport()->height() + lineHeight_;
    } else {
        y = -lineHeight_;
    }
    const double x = kMargin + layout_.XOf(target, pos) - (layout_.Wrap() ? 0 : hscroll_);
    return QPoint(static_cast<int>(std::floor(x)), y);
}

QRect EditView::CaretRect() const
{
    const QPoint p = PointOf(Caret());
    return QRect(p.x(), p.y(), 2, lineHeight_);
}

std::size_t EditView::PositionAt(QPointF point) const
{
    Row row = layout_.RowAt(top_);
    // Rounded down, not toward zero, so a point just above the viewport counts as the row before:
    // -5 with rows of 20 gives -1, where a plain cast would give 0. Dragging a selection past the
    // top edge depends on it.
    long k = static_cast<long>(std::floor(point.y() / lineHeight_));
    for (; k > 0; --k) {
        const auto next = layout_.NextRow(row);
        if (!next) {
            // Below the last row: its end.
            return Snap(row.end);
        }
        row = *next;
    }
    for (; k < 0; ++k) {
        const auto prev = layout_.PrevRow(row);
        if (!prev) return 0;
        row = *prev;
    }
    const double x = point.x() - kMargin + (layout_.Wrap() ? 0 : hscroll_);
    // A point in the left margin counts as the start of the row. GraphemeStart then keeps the
    // caret from landing between a character and the marks that belong to it.
    return GraphemeStart(*doc_, Codec(), layout_.PosAtX(row, std::max(0.0, x)));
}

// ---- Editing ----

void EditView::Edited(bool changed)
{
    // Takes the result of a session edit. If nothing changed, such as Backspace at the start of
    // the text, the view does not scroll and the remembered column stays.
    if (!changed) return;
    goalX_ = -1;
    EnsureCaretVisible();
    RestartBlink();
}

void EditView::TypeText(const QString& text)
{
    // The session puts line breaks in as the document's own. Typing that
    // stays in the last row of its line, with nothing selected, the view not
    // scrolled and no preedit, repaints only that row: the rows around it
    // are as they were.
    const bool plain = !HasSelection() && preedit_.isEmpty();
    // The state before the edit has to be taken now, since the edit itself moves the caret, the
    // rows and perhaps the top.
    const std::size_t top = top_;
    const double hscroll = hscroll_;
    const Row before = layout_.RowAt(Caret());
    const QByteArray utf8 = text.toUtf8();
    // While held, Repaint only notes that it was called. The edit calls it several times, through
    // OnChange, EnsureCaretVisible and RestartBlink, and what really has to be drawn is decided
    // once at the end.
    repaintHeld_ = true;
    repaintWanted_ = false;
    try {
        Edited(session_.Type(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))));
    } catch (...) {
        // The hold must be released on failure as well, or no later Repaint would reach the
        // screen. The exception goes on to Guarded, which reports it.
        repaintHeld_ = false;
        Repaint();
        throw;
    }
    repaintHeld_ = false;
    if (!repaintWanted_) return;
    // Same line, same row start and last row both before and after mean that no text moved to
    // another row. A typed line break changes the line and a word that wraps changes the row
    // start; both lead to a full repaint.
    const Row after = layout_.RowAt(Caret());
    if (plain && !HasSelection() && top == top_ && hscroll == hscroll_ && before.last && after.last
        && after.start == before.start && after.line == before.line) {
        const int y = PointOf(after.start).y();
        viewport()->update(QRect(0, y, viewport()->width(), lineHeight_));
    } else {
        Repaint();
    }
}

void EditView::Repaint()
{
    if (repaintHeld_) repaintWanted_ = true;
    else viewport()->update();
}

void EditView::CaretMoved(bool offer)
{
    // Any caret move forgets the column that vertical moves aim for; MoveCaret puts it back when
    // asked to.
    goalX_ = -1;
    EnsureCaretVisible();
    RestartBlink();
    if (offer && HasSelection()) OfferSelection();
}

void EditView::MoveCaret(std::size_t pos, bool select, bool keepGoalX)
{
    // Saved first because CaretMoved resets it. Up, Down and the page keys pass keepGoalX, so the
    // column survives a run of them.
    const double goalX = goalX_;
    session_.SetSelection(select ? Anchor() : pos, pos);
    CaretMoved(select);
    if (keepGoalX) goalX_ = goalX;
}

void EditView::OfferSelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // With nothing selected the earlier offer stays in place, so clicking elsewhere does not take
    // away what can be pasted with the middle button.
    if (!clipboard || !clipboard->supportsSelection() || !HasSelection()) return;
    // The clipboard takes ownership of the object, hence no delete here.
    clipboard->setMimeData(new SelectionData(this), QClipboard::Selection);
}

// ---- Events ----

bool EditView::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        // Keys the editor handles itself are not shortcuts while it has the
        // focus (the window's menu claims its own keys before this).
        auto* k = static_cast<QKeyEvent*>(e);
        // Keypad keys carry a modifier of their own; without masking it, digits typed there would
        // not count as plain typing.
        const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
        const bool plain = mods == Qt::NoModifier || mods == Qt::ShiftModifier;
        static const QKeySequence::StandardKey own[] = {
            QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Undo, QKeySequence::Redo,
            QKeySequence::SelectAll, QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
            QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine, QKeySequence::MoveToNextWord,
            QKeySequence::MoveToPreviousWord, QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord,
            QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
            QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument};
        // Qt numbers its non-character keys from Key_Escape upward, so this picks keys that type
        // something, alone or with Shift. Accepting the event makes Qt deliver the key as an
        // ordinary press instead of triggering a shortcut.
        bool mine = plain && k->key() < Qt::Key_Escape && !k->text().isEmpty();
        for (auto key : own) mine = mine || k->matches(key);
        mine = mine || (k->key() == Qt::Key_Y && mods == Qt::ControlModifier); // Redo as well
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
            // Called directly because the base class would use Tab to change the focus before
            // keyPressEvent ever saw it.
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
    // std::bad_alloc is itself a std::exception, so its handler has to stand first to give the
    // clearer message. The repaint comes before the signal, so the text is marked for redrawing
    // whatever the receiver does.
    QString failure;
    try {
        action();
        return;
    } catch (const std::bad_alloc&) {
        failure = QStringLiteral("Not enough memory to complete the command");
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    Repaint();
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
    if (e->matches(QKeySequence::Redo)
        || (e->key() == Qt::Key_Y && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier))
        return emit redoRequested();
    // Claimed in event() and swallowed here, so these keys neither delete anything nor reach the
    // window as shortcuts.
    if (e->matches(QKeySequence::DeleteEndOfLine) || e->matches(QKeySequence::DeleteCompleteLine))
        return; // no line-killing keys
    if (e->matches(QKeySequence::SelectAll)) return SelectAll();

    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const std::size_t size = doc_->Size();

    switch (e->key()) {
    case Qt::Key_Left:
        // Leaving the switch leads to the text check at the end, and a key without text is then
        // ignored, so the parent widget gets Alt+Left.
        if (alt) break;
        if (ctrl) session_.WordLeft(shift);
        else session_.CharLeft(shift);
        CaretMoved(shift);
        return;
    case Qt::Key_Right:
        if (alt) break;
        if (ctrl) session_.WordRight(shift);
        else session_.CharRight(shift);
        CaretMoved(shift);
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // Ctrl+Up and Ctrl+Down scroll by a row and leave the caret alone. With Alt, all four keys
        // are taken and do nothing.
        if (alt || (ctrl && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down))) {
            if (ctrl && !alt) ScrollRows(e->key() == Qt::Key_Up ? -1 : 1);
            return;
        }
        const Row here = layout_.RowAt(Caret());
        // Remembered at the first of a series of vertical moves, so passing through a short row
        // does not lose the column. A negative value means none is set.
        if (goalX_ < 0) goalX_ = layout_.XOf(here, Caret());
        const bool down = e->key() == Qt::Key_Down || e->key() == Qt::Key_PageDown;
        const bool page = e->key() == Qt::Key_PageUp || e->key() == Qt::Key_PageDown;
        // A page is one row short of the screen, so a row of the old page stays visible: 30 full
        // rows move 29.
        const int steps = page ? std::max(1, FullRows() - 1) : 1;
        Row row = here;
        int moved = 0;
        for (; moved < steps; ++moved) {
            const auto next = down ? layout_.NextRow(row) : layout_.PrevRow(row);
            if (!next) break;
            row = *next;
        }
        std::size_t pos = layout_.PosAtX(row, goalX_);
        // A page key pressed when already on the last or first row goes to the very end or start
        // of the document.
        if (moved == 0 && page) pos = down ? size : 0;
        // The view scrolls by as many rows as the caret moves, so the caret keeps its height on
        // screen where the document's ends allow. It has to happen before MoveCaret, which would
        // otherwise scroll just far enough to show the caret.
        if (page) ScrollRows(down ? moved : -moved);
        MoveCaret(pos, shift, true);
        return;
    }
    case Qt::Key_Home:
        if (alt) break;
        // Home goes to the start of the row on screen, which in a wrapped line need not be the
        // start of the line.
        MoveCaret(ctrl ? 0 : layout_.RowAt(Caret()).start, shift);
        return;
    case Qt::Key_End: {
        if (alt) break;
        if (ctrl) return MoveCaret(size, shift);
        const Row row = layout_.RowAt(Caret());
        // The end of a row that wraps on is also the start of the next row, and the caret would
        // show there. It goes one back to stay on this row: a row from 0 to 80 gives 79, while the
        // last row of a line gives its true end.
        MoveCaret(row.last || row.end == row.start ? row.end : row.end - 1, shift);
        return;
    }
    case Qt::Key_Backspace:
        if (alt) break;
        Edited(session_.Backspace(ctrl));
        return;
    case Qt::Key_Delete:
        if (alt) break;
        if (shift && !ctrl) break; // Shift+Delete is Cut, handled above
        Edited(session_.Delete(ctrl));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (ctrl || alt) break;
        // Shift+Enter is a line break like Enter.
        Edited(session_.Enter());
        return;
    case Qt::Key_Tab:
        if (ctrl || alt) break;
        if (wantTabs_) TypeText(QStringLiteral("\t"));
        else focusNextPrevChild(true);
        return;
    case Qt::Key_Backtab:
        // While tabs are wanted, Shift+Tab is taken without effect, so it cannot move the focus by
        // surprise.
        if (!wantTabs_) focusNextPrevChild(false);
        return;
    case Qt::Key_Insert:
        return; // no overwrite mode
    default:
        break;
    }
    const QString text = e->text();
    // Only printable text is typed: control characters and DEL are left out, as are combinations
    // with Ctrl or Meta. Alt prevents typing unless the group switch modifier is held as well.
    if (!text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F
        && !(mods & (Qt::ControlModifier | Qt::MetaModifier)) && !(alt && !(mods & Qt::GroupSwitchModifier))) {
        TypeText(text);
        return;
    }
    // Offers the key to the parent widget.
    e->ignore();
}

void EditView::HandleInputMethod(QInputMethodEvent* e)
{
    // The input method may replace text near the caret. The range is selected, then either
    // overwritten by the committed text or, if there is none, deleted. With plain ASCII and the
    // caret at 10, start -2 and length 2 select 8 to 10.
    if (e->replacementLength() > 0) {
        const std::size_t from = MoveByUtf16(Caret(), e->replacementStart());
        session_.SetSelection(from, MoveByUtf16(from, e->replacementLength()));
    }
    if (!e->commitString().isEmpty()) TypeText(e->commitString());
    else if (e->replacementLength() > 0 && HasSelection()) Edited(session_.Delete());
    // Pending text is kept only here and drawn over the row by paintEvent; it enters the document
    // when it is committed. An empty string ends the composition.
    preedit_ = e->preeditString();
    Repaint();
}

QVariant EditView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The surrounding text is the caret's row (or, in a long unwrapped line,
    // a stretch of it around the caret).
    const std::size_t caret = Caret();
    const Row row = layout_.RowAt(caret);
    // At most about 512 bytes to each side: a caret at 2000 in a long row gives 1488 to 2512. The
    // comparison guards the unsigned subtraction near the start of the document. Cursor and anchor
    // below are counted from this same position, as they must be to fit the surrounding text.
    const std::size_t from = std::max(row.start, caret > 512 ? layout_.AlignUp(caret - 512) : 0);
    const std::size_t to = std::min(row.end, layout_.AlignUp(caret + 512));
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return CaretRect();
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return static_cast<int>(Decode(from, caret).size());
    case Qt::ImAnchorPosition:
        // An anchor outside the reported stretch is given as its nearer end, so the offset never
        // points past the text sent.
        return static_cast<int>(Decode(from, std::clamp(Anchor(), from, to)).size());
    case Qt::ImSurroundingText:
        return Decode(from, to);
    case Qt::ImCurrentSelection:
        // A selection of more than 4096 bytes is answered with an empty string, so that a big one
        // is not decoded for every query.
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
        // Must be read before the caret moves: if the offer is this view's own, SelectionData
        // reads the live selection, which MoveTo is about to give up.
        const QString text = clipboard->text(QClipboard::Selection);
        if (text.isEmpty()) return;
        // Drops the current selection, so the pasted text is inserted at the click and does not
        // overwrite what was selected.
        session_.MoveTo(pos);
        Edited(session_.ReplaceSelection(TextFromClipboardString(text, doc_->NewLineBytes())));
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    // A press inside the selection may start dragging it out.
    if (HasSelection() && !(e->modifiers() & Qt::ShiftModifier) && pos >= SelectionStart() && pos < SelectionEnd()) {
        // The selection stays as it is for now. Moving far enough starts a drag; releasing the
        // button before that places the caret.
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
        // Cleared before exec, which returns only when the drag has ended and lets events be
        // handled in the meantime.
        dragPending_ = false;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        // The text is copied now, because dragging over this very view moves the caret in
        // dragMoveEvent and so loses the selection.
        data->setText(ClipboardStringFromText(SelectedText()));
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
        return;
    }
    if (!selecting_ || !(e->buttons() & Qt::LeftButton)) return;
    session_.SetSelection(Anchor(), PositionAt(e->position()));
    CaretMoved();
}

void EditView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && dragPending_) {
        // A click inside the selection without a drag places the caret.
        dragPending_ = false;
        // The position is taken at the release, not at the press.
        MoveCaret(PositionAt(e->position()), false);
    }
    if (e->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        // Offered once when the button is released, not for every mouse move on the way.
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
    const std::size_t pos = PositionAt(e->position());
    // Collapses any selection in this view, so a drop inserts and replaces nothing.
    session_.SetSelection(pos, pos);
    EnsureCaretVisible();
    RestartBlink();
}

void EditView::dropEvent(QDropEvent* e)
{
    if (!e->mimeData()->hasText()) return;
    // Dropped text is copied in, never moved: the text dragged out stays.
    const QString text = e->mimeData()->text();
    Guarded([&] {
        session_.MoveTo(PositionAt(e->position()));
        Edited(session_.ReplaceSelection(TextFromClipboardString(text, doc_->NewLineBytes())));
    });
    // Set to copy whatever action was proposed, so the source is not told that its text was moved
    // and does not remove it.
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

void EditView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return e->accept();
    // selecting_ is not set, so moving the mouse with the button still down leaves the selected
    // word as it is.
    session_.SelectWordAt(PositionAt(e->position()));
    goalX_ = -1;
    EnsureCaretVisible();
    OfferSelection();
}

void EditView::wheelEvent(QWheelEvent* e)
{
    const QPoint delta = e->angleDelta();
    // A usual wheel notch is 120, which scrolls three rows; a positive delta means up, hence the
    // sign. Sideways movement counts only when there is no vertical part and lines are not
    // wrapped.
    if (delta.y() != 0) ScrollRows(-delta.y() / 40);
    else if (delta.x() != 0 && !layout_.Wrap()) horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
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
    // Without the focus the caret is hidden, not frozen in whichever phase it was in.
    blink_.stop();
    caretOn_ = false;
    Repaint();
    QAbstractScrollArea::focusOutEvent(e);
}

void EditView::RestartBlink()
{
    caretOn_ = true;
    // The flash time covers a whole cycle, on and off, so the timer runs at half of it: 1000 gives
    // a change every 500 ms. Zero or less means no blinking, and the caret stays lit.
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0) blink_.start(flash / 2);
    else blink_.stop();
    Repaint();
}

void EditView::changeEvent(QEvent* e)
{
    // A new font changes every width and so the rows. Colours are read afresh at each paint, so a
    // new palette needs only a repaint.
    if (e->type() == QEvent::FontChange) UpdateMetrics();
    else if (e->type() == QEvent::PaletteChange) viewport()->update();
    QAbstractScrollArea::changeEvent(e);
}

void EditView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // The new wrap width can move the row starts, so the top is aligned after it, and the scroll
    // bars are set from the result.
    layout_.SetWrapWidth(WrapWidth());
    top_ = std::min(layout_.RowAt(top_).start, MaxTop());
    UpdateScrollBars();
}

// ---- Painting ----

namespace {
// Found places: amber as typed, blue as typed on the other layout, dark text on both.
const QColor kMark(255, 205, 60), kAlternateMark(120, 195, 255), kMarkText(0, 0, 0);
} // namespace

// Walks all rows on screen even for a small update and leaves it to Qt to clip the drawing; the
// kept glyph runs make that cheap.
void EditView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const QFont f = ViewFont(font());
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
    // Adding shift turns an x within the line into one on screen. right is the opposite, the
    // screen's right edge in line coordinates: a width of 800 scrolled by 300 gives 1100, to be
    // compared with x directly.
    const double shift = kMargin - (layout_.Wrap() ? 0 : hscroll_);
    const double right = area.width() + (layout_.Wrap() ? 0 : hscroll_);

    Row row = layout_.RowAt(top_);
    for (int y = 0; y < area.height(); y += lineHeight_) {
        // The bytes of the row that can be on screen.
        std::size_t pos = row.start;
        double x = 0;
        if (!layout_.Wrap() && hscroll_ > 0) {
            // In a sideways scrolled line, drawing starts near the left edge and not at the line's
            // start. x is measured up to the same position, so all that follows lands in its
            // proper place.
            pos = layout_.LinePosAtX(row.lineStart, row.lineEnd, hscroll_);
            pos = pos > row.lineStart ? pos - 1 : pos;
            x = layout_.LineX(row.lineStart, pos);
        }
        // An unwrapped line may be huge, so the next step limits this to what can show: 800 pixels
        // left and a cell of 8 give (800 / 2 + 64) * 4 = 1856 bytes.
        std::size_t count = row.end - pos;
        // Without wrapping, only what can reach the right edge: four bytes a
        // character at most, none narrower than a quarter cell but marks.
        if (!layout_.Wrap()) count = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(0.0, right - x) / (layout_.CellWidth() / 4) + 64) * 4);
        std::string bytes = doc_->Bytes(pos, count);
        // A cut at an arbitrary byte could split the last character, which would then be decoded
        // as an invalid one, so the end is moved back to a boundary.
        if (pos + count < row.end) bytes.resize(layout_.AlignDown(pos + count) - pos);
        const double baseline = y + ascent_;

        // Found places on this row: drawn like a selection in colours of their own.
        const std::vector<TextMark> marks = marks_ ? marks_(pos, pos + bytes.size()) : std::vector<TextMark>{};
        // Only moves forward, so styleAt has to be asked with rising positions, and the source
        // must give its marks in order of position.
        std::size_t markIndex = 0;
        // Gives 0 for plain text, 1 for the selection, 2 for a mark and 3 for an alternate mark.
        // The selection wins where they overlap.
        const auto styleAt = [&](std::size_t at) {
            if (at >= selStart && at < selEnd) return 1;
            while (markIndex < marks.size() && marks[markIndex].end <= at) ++markIndex;
            if (markIndex < marks.size() && marks[markIndex].start <= at) return marks[markIndex].alternate ? 3 : 2;
            return 0;
        };
        // Neighbouring characters of one style are collected and drawn together, starting at runX,
        // so that marks are shaped along with the characters they sit on.
        QString run;
        double runX = 0;
        int runStyle = 0;
        const auto flush = [&] {
            if (run.isEmpty()) return;
            p.setPen(runStyle == 1 ? highlighted : runStyle ? kMarkText : text);
            // Shaped once and kept: a keystroke repaints the screen, but
            // only the run it changed is shaped again. Drawn by its baseline,
            // whatever fallback fonts its line took.
            auto shaped = shapedRuns_.find(run);
            // Text alone is enough as the key: the colour comes from the pen at drawing time, and
            // a font change empties the cache.
            if (shaped == shapedRuns_.end()) {
                // Bounds the memory; the runs on screen are simply shaped again.
                if (shapedRuns_.size() >= 4096) shapedRuns_.clear();
                QTextLayout layout(run, f);
                QTextOption option;
                option.setWrapMode(QTextOption::NoWrap);
                layout.setTextOption(option);
                layout.beginLayout();
                QTextLine line = layout.createLine();
                layout.endLayout();
                shaped = shapedRuns_.insert(run, ShapedRun{layout.glyphRuns(), line.isValid() ? line.ascent() : ascent_});
            }
            for (const QGlyphRun& glyphs : shaped->glyphs)
                p.drawGlyphRun(QPointF(shift + runX, baseline - shaped->ascent), glyphs);
            run.clear();
        };
        std::size_t at = pos;
        Codec().ForEachUnit(bytes, true, [&](const TextUnit& u) {
            if (x >= right) return false;
            const double w = layout_.Advance(u, x);
            const int style = styleAt(at);
            const bool selected = style == 1;
            const bool standIn = IsStandIn(u);
            // Marks stay in the run of the character they sit on.
            if ((style != runStyle && w > 0) || u.ch == '\t' || standIn) flush();
            // A mark without width does not change the style of a run already begun, so it is
            // drawn in the colour of its base character.
            if (w > 0 || run.isEmpty()) runStyle = style;
            // Painted before flush draws the run's glyphs, so the background lies behind them.
            if (style) p.fillRect(QRectF(shift + x, y, w, lineHeight_), style == 1 ? highlight : style == 2 ? kMark : kAlternateMark);
            if (standIn) {
                // The two hex digits, one above the other, in a box.
                const QRectF cell(shift + x, y, w, lineHeight_);
                p.setPen(selected ? highlighted : style ? kMarkText : text);
                p.drawRect(cell.adjusted(0.5, 0.5, -1.5, -1.5));
                p.setFont(hexFont);
                // Padded to two digits, so each half of the box has one: 0xE9 shows E above 9.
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
        // The row's last run is still waiting, and it has to be drawn before the caret and the
        // pending text go over it.
        flush();
        // A selected line break shows as a selected cell after the line.
        if (row.last && row.lineEnd < doc_->Size() && selStart <= row.lineEnd && selEnd > row.lineEnd) {
            // In a wrapped line the last row starts again at the left, so x is measured within the
            // row; otherwise it is measured from the line's start.
            const double endX = layout_.Wrap() ? layout_.XOf(row, row.lineEnd) : layout_.LineX(row.lineStart, row.lineEnd);
            p.fillRect(QRectF(shift + endX, y, layout_.CellWidth(), lineHeight_), highlight);
        }
        // The caret, and an input method's pending text at it.
        const bool caretHere = Caret() >= row.start && (Caret() < row.end || (Caret() == row.end && row.last));
        // A position where a line wraps belongs to the next row, so the caret is drawn once: at
        // 80, after a row from 0 to 80 that is not the last, it shows on the row below.
        if (caretHere) {
            const double cx = shift + layout_.XOf(row, Caret());
            if (!preedit_.isEmpty()) {
                const QFontMetricsF fm(f);
                const QRectF box(cx, y, fm.horizontalAdvance(preedit_), lineHeight_);
                // Pending text is drawn over the row, not inserted into it, so the text beneath is
                // covered first to keep it readable.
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
        const auto next = layout_.NextRow(row);
        if (!next) break;
        row = *next;
    }
}
