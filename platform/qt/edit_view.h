#pragma once
#include "document.h"
#include "text_codec.h"

#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QTimer>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The editor's view over a Document: caret, selection, keys, mouse and input
// methods, drawn from the document's bytes through its storage codec.
//
// Only what is on screen is decoded and laid out. Every character has one
// advance width per font (measured once, in the fallback font where the
// font lacks it; combining marks take none), so the width of a stretch of
// text and its wrap points are sums over characters. Lines longer than
// kSegment bytes are wrapped piecewise: every kSegment bytes of such a line
// (moved on to a character boundary) start a new row, so finding the rows
// around any position costs at most one segment's scan. Without wrapping, the
// x of a position in a long line comes from checkpoints every kCheckpoint
// bytes, filled lazily and kept for a few lines.
//
// The vertical scroll bar counts lines; while wrapping, each line is split
// into a fixed number of steps spread over its bytes, so a long line can be
// scrolled through row by row and no layout of the whole document is needed.
//
// Control characters (but TAB, CR and LF) and bytes that are no part of valid
// UTF-8 are drawn as stand-ins one cell wide with their hex code; CR LF, a
// lone CR and a lone LF each break the line. The caret moves by grapheme
// cluster and never stands between the CR and the LF of a pair.
//
// Clipboard keys, Undo and the context menu are only requested here (the
// signals below): the edit control behind the view carries them out.
class EditView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr std::size_t kSegment = 64 * 1024;
    static constexpr std::size_t kCheckpoint = 4096;

    explicit EditView(std::shared_ptr<Document> document, QWidget* parent = nullptr);
    ~EditView() override;

    Document& Doc() const { return *doc_; }

    std::size_t Caret() const { return caret_; }
    std::size_t Anchor() const { return anchor_; }
    std::size_t SelectionStart() const { return std::min(caret_, anchor_); }
    std::size_t SelectionEnd() const { return std::max(caret_, anchor_); }
    bool HasSelection() const { return caret_ != anchor_; }
    std::string SelectedBytes() const; // in the storage encoding
    std::string SelectedText() const;  // UTF-8
    // Selects [anchor, caret) (either order), clipped to the text and moved
    // off the middle of a CR LF pair, and scrolls the caret into view.
    void SetSelection(std::size_t anchor, std::size_t caret);
    void SelectAll();

    bool WordWrap() const { return wrap_; }
    void SetWordWrap(bool wrap);
    void SetWantTabs(bool want) { wantTabs_ = want; }
    bool WantTabs() const { return wantTabs_; }

    // The caret's rectangle and the top-left corner of a position's cell, in
    // viewport coordinates (for input methods and tests).
    QRect CaretRect() const;
    QPoint PointOf(std::size_t pos) const;
    // The text position nearest to a viewport point.
    std::size_t PositionAt(QPointF point) const;

    // The first byte of the top row on screen.
    std::size_t TopPosition() const { return top_; }
    void SetTopPosition(std::size_t top) { SetTop(top); }
    void EnsureCaretVisible();

signals:
    void copyRequested();
    void cutRequested();
    void pasteRequested();
    void undoRequested();
    void contextMenuRequested(const QPoint& globalPos);
    // An edit from the keyboard or an input method failed (no memory, the
    // capacity reached); the text is as it was before it.
    void editFailed(const QString& message);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void HandleKey(QKeyEvent* e);
    void HandleInputMethod(QInputMethodEvent* e);
    void HandleMousePress(QMouseEvent* e);
    template <typename Action> void Guarded(Action&& action);
    // One visual row: [start, end) of line `line`; `last` when the line's break
    // (or the text's end) follows it.
    struct Row {
        std::size_t line = 0, lineStart = 0, lineEnd = 0;
        std::size_t start = 0, end = 0;
        bool last = true;
    };
    struct SegmentRows {
        std::size_t start = 0;
        std::vector<std::size_t> rows; // row starts
    };
    struct Checkpoints {
        std::size_t lineStart = 0;
        std::vector<double> x; // x at lineStart + i * kCheckpoint
    };

    void OnChange(const Document::Change& change);
    void UpdateMetrics();
    void UpdateScrollBars();
    void RestartBlink();

    // Layout.
    double Advance(const TextUnit& unit, double x) const;
    double TabAdvance(double x) const;
    double MeasureWidth(const TextUnit& unit) const;
    // The character boundary at or after / at or before a byte position.
    std::size_t AlignUp(std::size_t pos) const;
    std::size_t AlignDown(std::size_t pos) const;
    std::size_t CheckpointPos(std::size_t lineStart, std::size_t k) const;
    void SumAdvances(std::size_t from, std::size_t to, double& x) const;
    QString Decode(std::size_t from, std::size_t to) const;
    std::size_t MoveByUtf16(std::size_t pos, long long units) const;
    const std::vector<std::size_t>& RowsOfSegment(std::size_t segStart, std::size_t segEnd) const;
    Row RowAt(std::size_t pos) const;
    std::optional<Row> NextRow(const Row& row) const;
    std::optional<Row> PrevRow(const Row& row) const;
    int FullRows() const;
    double WrapWidth() const;
    // x of pos within its row (wrapping) or its line (not wrapping).
    double XOf(const Row& row, std::size_t pos) const;
    std::size_t PosAtX(const Row& row, double x) const;
    double LineX(std::size_t lineStart, std::size_t pos) const;
    std::size_t LinePosAtX(std::size_t lineStart, std::size_t lineEnd, double x) const;
    Checkpoints& CheckpointsOf(std::size_t lineStart) const;
    void FillCheckpoints(Checkpoints& c, std::size_t k) const;
    std::size_t MaxTop() const;
    void SetTop(std::size_t top);
    void ScrollRows(long rows);
    int ValueOfTop(std::size_t top) const;
    std::size_t TopOfValue(int value) const;
    int LinesPerStep() const;

    // Caret movement and editing.
    std::size_t Snap(std::size_t pos) const;
    std::size_t CharBefore(std::size_t pos) const;
    std::size_t CharAfter(std::size_t pos) const;
    std::size_t WordLeft(std::size_t pos) const;
    std::size_t WordRight(std::size_t pos) const;
    std::pair<std::size_t, std::size_t> WordAt(std::size_t pos) const;
    void MoveCaret(std::size_t pos, bool select, bool keepGoalX = false);
    // Replaces [pos, pos+removed) with UTF-8 text.
    void Edit(std::size_t pos, std::size_t removed, const std::string& text, EditKind kind);
    void TypeText(const QString& text);
    void OfferSelection();

    std::shared_ptr<Document> doc_;
    int listener_ = -1;

    std::size_t caret_ = 0, anchor_ = 0;
    std::size_t top_ = 0;
    double goalX_ = -1;
    bool wrap_ = true;
    bool wantTabs_ = true;
    bool caretOn_ = true;
    bool selecting_ = false;
    bool dragPending_ = false; // pressed inside the selection: a drag may start
    QPointF dragFrom_;
    bool syncing_ = false;
    QTimer blink_;
    QString preedit_;

    TextCodec codec_; // the document's, as of its last change

    // Metrics of the current font: advances measured as characters are met,
    // -1 until then.
    std::unique_ptr<QFontMetricsF> metrics_;
    mutable std::array<float, 0x3000> narrow_{};
    mutable std::unordered_map<char32_t, double> wide_;
    double cell_ = 8, tabWidth_ = 64, ascent_ = 10;
    int lineHeight_ = 16;
    double hscroll_ = 0;

    mutable std::vector<SegmentRows> segmentCache_;
    mutable std::vector<Checkpoints> checkpointCache_;
};
