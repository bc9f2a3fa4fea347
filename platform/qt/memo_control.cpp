#include "memo_control.h"

#include "text_border.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

// The widget. Everything that would bring text in or out past the Windows-1251
// border (the widget's own clipboard keys, drag and drop, middle-click paste,
// its context menu, characters the code page cannot hold) is routed through
// the control or stopped.
class MemoWidget : public QPlainTextEdit {
public:
    MemoWidget(MemoControl& owner, QWidget* parent) : QPlainTextEdit(parent), owner_(owner)
    {
        setContextMenuPolicy(Qt::NoContextMenu);
        setAcceptDrops(false);
        setUndoRedoEnabled(true);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // The widget's own clipboard and undo keys (Shift+Insert, Ctrl+Insert,
        // Shift+Delete, Alt+Backspace and the like) go through the control.
        if (e->matches(QKeySequence::Paste)) {
            if (owner_.clipboard_.HasText()) owner_.PasteFromClipboard();
        } else if (e->matches(QKeySequence::Copy)) {
            if (owner_.SelLength() > 0) owner_.CopyToClipboard();
        } else if (e->matches(QKeySequence::Cut)) {
            if (owner_.SelLength() > 0) owner_.CutToClipboard();
        } else if (e->matches(QKeySequence::Undo)) {
            owner_.Undo();
        } else if (e->matches(QKeySequence::Redo)) {
            // one-step undo has no redo of its own
        } else if (!e->text().isEmpty() && e->text().at(0).unicode() >= 0x20 && e->text().at(0).unicode() != 0x7F
                   && Representable(e->text()) != e->text()) {
            textCursor().insertText(Representable(e->text()));
        } else {
            QPlainTextEdit::keyPressEvent(e);
            return;
        }
        e->accept();
    }

    void inputMethodEvent(QInputMethodEvent* e) override
    {
        if (Representable(e->commitString()) == e->commitString()) {
            QPlainTextEdit::inputMethodEvent(e);
            return;
        }
        QInputMethodEvent fixed(e->preeditString(), e->attributes());
        fixed.setCommitString(Representable(e->commitString()), e->replacementStart(), e->replacementLength());
        QPlainTextEdit::inputMethodEvent(&fixed);
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::MiddleButton) return e->accept(); // no X selection paste
        QPlainTextEdit::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::MiddleButton) return e->accept();
        QPlainTextEdit::mouseReleaseEvent(e);
    }

    bool canInsertFromMimeData(const QMimeData*) const override { return false; }
    void insertFromMimeData(const QMimeData*) override {}
    QMimeData* createMimeDataFromSelection() const override
    {
        // Dragging text out: plain text through the border only.
        auto* data = new QMimeData;
        data->setText(ClipboardStringFromText(owner_.SelText()));
        return data;
    }

private:
    MemoControl& owner_;
};

MemoControl::MemoControl(IClipboard& clipboard, QWidget* parent)
    : QObject(parent), clipboard_(clipboard), widget_(new MemoWidget(*this, parent))
{
    widget_->setObjectName("Memo1");
    connect(widget_->document(), &QTextDocument::contentsChange, this, &MemoControl::OnContentsChange);
}

MemoControl::~MemoControl() = default;

QWidget* MemoControl::Widget() const { return widget_; }

void MemoControl::OnContentsChange(int, int removed, int added)
{
    if (silent_ || (removed == 0 && added == 0)) return;
    if (!undoing_) lastWasUndo_ = false;
    modified_ = true;
    if (onChange_) onChange_();
}

Text MemoControl::GetText() const { return TextFromEditorString(widget_->document()->toRawText()); }

std::size_t MemoControl::TextLength() const { return GetText().size(); }

std::size_t MemoControl::SelLength() const
{
    const QTextCursor cursor = widget_->textCursor();
    return static_cast<std::size_t>(cursor.selectionEnd() - cursor.selectionStart());
}

Text MemoControl::SelText() const { return TextFromEditorString(widget_->textCursor().selectedText()); }

void MemoControl::InsertAsOneStep(const QString& text)
{
    // Only the last edit is kept for Undo, so the document's history never
    // holds more than one replaced text.
    widget_->document()->clearUndoRedoStacks();
    QTextCursor cursor = widget_->textCursor();
    cursor.insertText(text);
    widget_->setTextCursor(cursor);
}

void MemoControl::ReplaceSel(std::string_view text) { InsertAsOneStep(EditorStringFromText(text)); }

void MemoControl::ReplaceAll(std::string_view text)
{
    widget_->selectAll();
    InsertAsOneStep(EditorStringFromText(text));
}

void MemoControl::Clear() { Load({}); }

void MemoControl::Load(std::string_view text)
{
    silent_ = true;
    widget_->setPlainText(EditorStringFromText(text)); // also empties the undo history
    silent_ = false;
    lastWasUndo_ = false;
}

void MemoControl::CaretToStart()
{
    QTextCursor cursor = widget_->textCursor();
    cursor.movePosition(QTextCursor::Start);
    widget_->setTextCursor(cursor);
}

void MemoControl::SetWantTabs(bool wantTabs) { widget_->setTabChangesFocus(!wantTabs); }

void MemoControl::Undo()
{
    undoing_ = true;
    if (lastWasUndo_) widget_->redo();
    else widget_->undo();
    undoing_ = false;
    lastWasUndo_ = !lastWasUndo_;
}

void MemoControl::CopyToClipboard()
{
    if (SelLength() > 0) clipboard_.WriteText(SelText());
}

void MemoControl::CutToClipboard()
{
    if (SelLength() == 0) return;
    clipboard_.WriteText(SelText());
    ReplaceSel({});
}

void MemoControl::PasteFromClipboard() { ReplaceSel(clipboard_.ReadText()); }

void MemoControl::ClearSelection()
{
    if (SelLength() > 0) ReplaceSel({});
}

void MemoControl::SelectAll() { widget_->selectAll(); }

FontSpec MemoControl::Font() const
{
    const QFont font = widget_->font();
    return {font.family().toStdString(), font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize(),
            font.bold(), font.italic()};
}

void MemoControl::SetFont(const FontSpec& spec)
{
    QFont font(QString::fromStdString(spec.family));
    font.setPixelSize(spec.pixelSize);
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    font.setStyleHint(QFont::TypeWriter);
    widget_->setFont(font);
}

namespace {
Rgb ToRgb(const QColor& c) { return {static_cast<unsigned char>(c.red()), static_cast<unsigned char>(c.green()), static_cast<unsigned char>(c.blue())}; }
QColor ToQColor(Rgb c) { return QColor(c.r, c.g, c.b); }
} // namespace

Rgb MemoControl::Color() const { return ToRgb(widget_->palette().color(QPalette::Base)); }

void MemoControl::SetColor(Rgb background)
{
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::Base, ToQColor(background));
    widget_->setPalette(palette);
}

Rgb MemoControl::FontColor() const { return ToRgb(widget_->palette().color(QPalette::Text)); }

void MemoControl::SetFontColor(Rgb text)
{
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::Text, ToQColor(text));
    widget_->setPalette(palette);
}

bool MemoControl::WordWrap() const { return widget_->lineWrapMode() != QPlainTextEdit::NoWrap; }

void MemoControl::SetWordWrap(bool wrap)
{
    widget_->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    widget_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    widget_->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
}

bool MemoControl::HasHorizontalScrollBar() const
{
    return widget_->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}
