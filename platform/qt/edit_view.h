#pragma once
#include "document.h"
#include "edit_control.h"
#include "edit_session.h"
#include "row_layout.h"
#include "text_codec.h"

#include <QAbstractScrollArea>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <memory>
#include <string>

// The editor's view over a Document: keys, mouse and input methods turned
// into the calls of an EditSession (which holds the caret and the selection
// and does the editing), and the text drawn from the document's bytes through
// its storage codec.
//
// Only what is on screen is decoded and laid out: the rows, the x of every
// position and the scroll bar's mapping come from a RowLayout (row_layout.h).
// Every character has one advance width per font, measured once (in the
// fallback font where the font lacks it; combining marks take none).
//
// Control characters (but TAB, CR and LF) and bytes that are no part of valid
// UTF-8 are drawn as stand-ins one cell wide with their hex code; CR LF, a
// lone CR and a lone LF each break the line. The caret moves by grapheme
// cluster and never stands between the CR and the LF of a pair.
//
// Clipboard keys, Undo, Redo and the context menu are only requested here (the
// signals below): the edit control behind the view carries them out.
class EditView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit EditView(std::shared_ptr<Document> document, QWidget* parent = nullptr);
    ~EditView() override;

    Document& Doc() const { return *doc_; }
    EditSession& Session() { return session_; }

    std::size_t Caret() const { return session_.Caret(); }
    std::size_t Anchor() const { return session_.Anchor(); }
    std::size_t SelectionStart() const { return session_.SelectionStart(); }
    std::size_t SelectionEnd() const { return session_.SelectionEnd(); }
    bool HasSelection() const { return session_.HasSelection(); }
    std::string SelectedBytes() const { return session_.SelectedBytes(); } // in the storage encoding
    std::string SelectedText() const { return session_.SelectedText(); }   // UTF-8
    // Selects [anchor, caret) (either order), clipped to the text and moved
    // back to grapheme boundaries, and scrolls the caret into view.
    void SetSelection(std::size_t anchor, std::size_t caret);
    void SelectAll();

    bool WordWrap() const { return layout_.Wrap(); }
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

    // The found places marked on screen (see IEditControl::SetMarks).
    void SetMarks(TextMarkSource source);

signals:
    void copyRequested();
    void cutRequested();
    void pasteRequested();
    void undoRequested();
    void redoRequested();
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
    using Row = RowLayout::Row;

    void OnChange(const Document::Change& change);
    void UpdateMetrics();
    void UpdateScrollBars();
    void RestartBlink();

    // Decoding around the caret; the rows and their x come from layout_.
    const TextCodec& Codec() const { return layout_.Codec(); }
    QString Decode(std::size_t from, std::size_t to) const;
    std::size_t MoveByUtf16(std::size_t pos, long long units) const;
    int FullRows() const;
    double WrapWidth() const;
    std::size_t MaxTop() const { return layout_.MaxTop(FullRows()); }
    void SetTop(std::size_t top);
    void ScrollRows(long rows);

    // Caret movement and editing.
    std::size_t Snap(std::size_t pos) const;
    void MoveCaret(std::size_t pos, bool select, bool keepGoalX = false);
    // After the session moved the caret or (when `changed`) edited the text.
    void CaretMoved(bool offer = false);
    void Edited(bool changed);
    void TypeText(const QString& text);
    void OfferSelection();

    std::shared_ptr<Document> doc_;
    EditSession session_; // hears of changes before the view does
    int listener_ = -1;

    std::size_t top_ = 0;
    double goalX_ = -1;
    bool wantTabs_ = true;
    bool caretOn_ = true;
    bool selecting_ = false;
    bool dragPending_ = false; // pressed inside the selection: a drag may start
    QPointF dragFrom_;
    bool syncing_ = false;
    QTimer blink_;
    QString preedit_;

    // The current font's advances, measured as characters are met.
    class FontWidths;
    std::unique_ptr<FontWidths> widths_;
    double ascent_ = 10;
    int lineHeight_ = 16;
    double hscroll_ = 0;
    // Runs of text shaped for the current font, by their text: the glyphs,
    // placed below the line's top by `ascent`.
    struct ShapedRun {
        QList<QGlyphRun> glyphs;
        double ascent = 0;
    };
    QHash<QString, ShapedRun> shapedRuns_;
    // The whole viewport repainted, or (while typing decides) only noted.
    void Repaint();
    bool repaintHeld_ = false, repaintWanted_ = false;

    RowLayout layout_;
    TextMarkSource marks_;
};
