#include "memo_control.h"

#include "busy_cursor.h"
#include "qt_values.h"
#include "text_border.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <optional>

namespace {
// Edits of more characters than this take long enough to show the wait cursor.
constexpr qsizetype kBigEdit = 1 << 20;
} // namespace

// The widget's selection as plain text, through the code-page border,
// converted when asked for rather than at every change of the selection.
class SelectionData : public QMimeData {
public:
    explicit SelectionData(const QPlainTextEdit* widget) : widget_(widget) {}
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString& type) const override { return type == QLatin1String("text/plain"); }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        if (!widget_ || !hasFormat(type)) return {};
        return ClipboardStringFromText(TextFromEditorString(widget_->textCursor().selectedText()));
    }

private:
    QPointer<const QPlainTextEdit> widget_;
};

// The widget. Everything that would bring text in or out past the Windows-1251
// border (the widget's own clipboard keys, drag and drop, middle-click paste,
// its context menu, characters the code page cannot hold) is routed through
// the control or stopped. Every edit the user makes through it is recorded
// for Undo.
class MemoWidget : public QPlainTextEdit {
public:
    MemoWidget(MemoControl& owner, QWidget* parent) : QPlainTextEdit(parent), owner_(owner)
    {
        setContextMenuPolicy(Qt::NoContextMenu);
        setAcceptDrops(false);
        setUndoRedoEnabled(false);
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
        } else if (e->matches(QKeySequence::Redo) || e->matches(QKeySequence::DeleteEndOfLine)
                   || e->matches(QKeySequence::DeleteCompleteLine)) {
            // no redo besides the second Undo, and none of the line-killing
            // keys some desktops bind: a classic edit control has neither
        } else if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & Qt::ShiftModifier)) {
            // Shift+Enter would insert a line separator inside the line, which
            // the text model cannot hold: it is a line break like Enter.
            QKeyEvent plain(e->type(), e->key(), e->modifiers() & ~Qt::ShiftModifier, e->text(), e->isAutoRepeat(),
                            static_cast<quint16>(e->count()));
            keyPressEvent(&plain);
            return;
        } else if (!MayEdit(e)) {
            QPlainTextEdit::keyPressEvent(e); // moves the caret, nothing more
            return;
        } else if (!e->text().isEmpty() && e->text().at(0).unicode() >= 0x20 && e->text().at(0).unicode() != 0x7F
                   && Representable(e->text()) != e->text()) {
            owner_.TrackUserEdit(owner_.AroundSelection(), [&] {
                QTextCursor cursor = textCursor();
                cursor.insertText(Representable(e->text()));
                setTextCursor(cursor);
            });
        } else {
            owner_.TrackUserEdit(owner_.AroundSelection(), [&] { QPlainTextEdit::keyPressEvent(e); });
            return;
        }
        e->accept();
    }

    void inputMethodEvent(QInputMethodEvent* e) override
    {
        owner_.TrackUserEdit(owner_.AroundSelection(), [&] {
            if (Representable(e->commitString()) == e->commitString()) {
                QPlainTextEdit::inputMethodEvent(e);
                return;
            }
            QInputMethodEvent fixed(e->preeditString(), e->attributes());
            fixed.setCommitString(Representable(e->commitString()), e->replacementStart(), e->replacementLength());
            QPlainTextEdit::inputMethodEvent(&fixed);
        });
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::MiddleButton) return e->accept(); // no X selection paste
        // A press inside the selection would start dragging the text out (and
        // another program could take it away). As in a classic edit control,
        // a press puts the caret where it lands instead.
        if (e->button() == Qt::LeftButton && !(e->modifiers() & Qt::ShiftModifier) && textCursor().hasSelection()) {
            QTextCursor cursor = textCursor();
            cursor.clearSelection();
            setTextCursor(cursor);
        }
        QPlainTextEdit::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::MiddleButton) return e->accept();
        QPlainTextEdit::mouseReleaseEvent(e);
    }

    bool canInsertFromMimeData(const QMimeData*) const override { return false; }
    void insertFromMimeData(const QMimeData*) override {}
    // On X11 the selection is offered to other programs at every change of
    // it; the text is converted only when one of them asks.
    QMimeData* createMimeDataFromSelection() const override { return new SelectionData(this); }

private:
    // Keys without text that change nothing (arrows, Home, Page Down...)
    // need no record of what they might remove.
    static bool MayEdit(const QKeyEvent* e)
    {
        switch (e->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return true;
        default:
            return !e->text().isEmpty();
        }
    }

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

void MemoControl::OnContentsChange(int position, int removed, int added)
{
    if (silent_ || (removed == 0 && added == 0)) return;
    if (tracking_) {
        // Raised once the user's edit is known to have changed the text.
        changed_ = true;
        // Qt may count the document's closing separator into a change at the end.
        const int lengthBefore = Length() - added + removed;
        const int slack = trackEnd_ == lengthBefore ? 1 : 0;
        if (position < trackStart_ || position + removed > trackEnd_ + slack) trackedOutside_ = true;
        trackEnd_ += added - removed;
        return;
    }
    if (ownEdits_ == 0) ForgetUndo(); // a change we cannot take back
    RaiseChange();
}

void MemoControl::RaiseChange()
{
    modified_ = true;
    if (onChange_) onChange_();
}

int MemoControl::Length() const { return widget_->document()->characterCount() - 1; }

QString MemoControl::TextBetween(int start, int end) const
{
    QTextCursor cursor(widget_->document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

MemoControl::Surroundings MemoControl::Around(int selStart, int selEnd) const
{
    const QTextDocument* doc = widget_->document();
    QTextBlock first = doc->findBlock(selStart);
    QTextBlock last = doc->findBlock(selEnd);
    if (first.previous().isValid()) first = first.previous();
    if (last.next().isValid()) last = last.next();
    Surroundings around;
    around.length = Length();
    around.start = first.position();
    around.end = std::min(last.position() + last.length(), around.length);
    around.text = TextBetween(around.start, around.end);
    around.selStart = selStart;
    around.selEnd = selEnd;
    return around;
}

MemoControl::Surroundings MemoControl::AroundSelection() const
{
    const QTextCursor cursor = widget_->textCursor();
    return Around(cursor.selectionStart(), cursor.selectionEnd());
}

template <typename Edit>
void MemoControl::TrackUserEdit(const Surroundings& before, Edit&& edit)
{
    changed_ = false;
    trackedOutside_ = false;
    trackStart_ = before.start;
    trackEnd_ = before.end;
    {
        const QScopedValueRollback tracking(tracking_, true);
        edit();
    }
    if (!changed_) return;
    if (trackedOutside_) ForgetUndo();
    else if (!RecordUserEdit(before)) return; // only an input method's pending text was redrawn
    RaiseChange();
}

bool MemoControl::RecordUserEdit(const Surroundings& before)
{
    // What changed: the old surroundings against the same stretch now, less
    // what both begin and end with. The common beginning stops at the old
    // selection, so that a deleted or typed character is placed where the
    // caret was, not anywhere along a run of equal characters.
    const QString& old = before.text;
    const QString now = TextBetween(before.start, before.end + Length() - before.length);
    const qsizetype prefixLimit = std::min({qsizetype(before.selStart - before.start), old.size(), now.size()});
    qsizetype prefix = 0;
    while (prefix < prefixLimit && old[prefix] == now[prefix]) ++prefix;
    qsizetype suffix = 0;
    while (suffix < old.size() - prefix && suffix < now.size() - prefix
           && old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    const int position = before.start + static_cast<int>(prefix);
    const QString removed = old.mid(prefix, old.size() - prefix - suffix);
    const int added = static_cast<int>(now.size() - prefix - suffix);
    if (removed.isEmpty() && added == 0) return false;

    // A run goes on where it stopped, with nothing selected: typing after
    // typing, deleting after deleting, typing where the deleting stopped.
    const bool goesOn = hasUndo_ && before.selStart == before.selEnd;
    const bool inserts = removed.isEmpty() && added > 0;
    const bool deletes = !removed.isEmpty() && added == 0;
    if (goesOn && run_ == Run::Typing && inserts && position == undo_.position + undo_.added) {
        undo_.added += added;
    } else if (goesOn && run_ == Run::Deleting && inserts && position == undo_.position) {
        undo_.added += added;
    } else if (goesOn && run_ == Run::Deleting && deletes && position + removed.size() == undo_.position) {
        undo_.removed.prepend(removed); // Backspace
        undo_.position = position;
    } else if (goesOn && run_ == Run::Deleting && deletes && position == undo_.position) {
        undo_.removed.append(removed); // Delete
    } else {
        undo_ = {position, removed, added};
        hasUndo_ = true;
    }
    run_ = added > 0 ? Run::Typing : Run::Deleting;
    return true;
}

void MemoControl::ForgetUndo()
{
    hasUndo_ = false;
    undo_ = {};
    run_ = Run::None;
}

void MemoControl::ReplaceRange(int start, int end, const QString& text, Caret caret)
{
    if (start == end && text.isEmpty()) return; // nothing replaced by nothing: no edit
    const BusyCursor busy(std::max<qsizetype>(text.size(), end - start) > kBigEdit);
    const int lengthBefore = Length();
    QTextCursor range(widget_->document());
    range.setPosition(start);
    range.setPosition(end, QTextCursor::KeepAnchor);
    UndoStep step{start, range.selectedText(), 0};

    const QScopedValueRollback ownEdit(ownEdits_, ownEdits_ + 1);
    if (start == 0 && end == lengthBefore) {
        // A fresh document rather than an edit of the old one, whose
        // storage Qt would keep, unreachable, for a while.
        const int oldCaret = widget_->textCursor().position();
        const int oldScroll = widget_->verticalScrollBar()->value();
        {
            const QScopedValueRollback silent(silent_, true);
            widget_->setPlainText(text);
        }
        QTextCursor moved = widget_->textCursor();
        moved.setPosition(caret == Caret::Kept ? std::min(oldCaret, Length()) : Length());
        widget_->setTextCursor(moved);
        if (caret == Caret::Kept) widget_->verticalScrollBar()->setValue(oldScroll);
        RaiseChange();
    } else {
        range.insertText(text);
        QTextCursor moved = widget_->textCursor();
        moved.setPosition(range.position());
        widget_->setTextCursor(moved);
    }
    step.added = Length() - lengthBefore + (end - start);
    undo_ = std::move(step);
    hasUndo_ = true;
    run_ = Run::None;
}

Text MemoControl::GetText() const { return TextFromEditorString(widget_->document()->toRawText()); }

std::size_t MemoControl::TextLength() const { return GetText().size(); }

std::size_t MemoControl::SelLength() const
{
    const QTextCursor cursor = widget_->textCursor();
    return static_cast<std::size_t>(cursor.selectionEnd() - cursor.selectionStart());
}

Text MemoControl::SelText() const { return TextFromEditorString(widget_->textCursor().selectedText()); }

std::size_t MemoControl::SelStart() const
{
    return TextFromEditorString(TextBetween(0, widget_->textCursor().selectionStart())).size();
}

void MemoControl::SetSelection(std::size_t start, std::size_t end)
{
    // Byte offsets to editor positions: a CR LF pair is one character there.
    const auto position = [&](std::size_t offset) {
        return EditorStringFromText(std::string_view(GetText()).substr(0, offset)).size();
    };
    QTextCursor cursor = widget_->textCursor();
    cursor.setPosition(static_cast<int>(position(start)));
    cursor.setPosition(static_cast<int>(position(end)), QTextCursor::KeepAnchor);
    widget_->setTextCursor(cursor);
}

void MemoControl::ReplaceSel(std::string_view text)
{
    const QTextCursor cursor = widget_->textCursor();
    ReplaceRange(cursor.selectionStart(), cursor.selectionEnd(), EditorStringFromText(text), Caret::AfterText);
}

void MemoControl::ReplaceAll(std::string_view text)
{
    // The caret (and the view) stay where they were, as far as the new text reaches.
    ReplaceRange(0, Length(), EditorStringFromText(text), Caret::Kept);
}

void MemoControl::Clear() { Load({}); }

void MemoControl::Load(std::string_view text)
{
    const BusyCursor busy(text.size() > kBigEdit);
    {
        const QScopedValueRollback silent(silent_, true);
        widget_->setPlainText(EditorStringFromText(text));
    }
    ForgetUndo();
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
    // Taking the step back is itself the step the next Undo takes back.
    if (!hasUndo_ || undo_.position + undo_.added > Length()) return;
    const UndoStep step = std::move(undo_);
    ReplaceRange(step.position, step.position + step.added, step.removed, Caret::AfterText);
}

// A clipboard that cannot be opened makes these do nothing, as the control's
// own commands report no errors.
void MemoControl::CopyToClipboard()
{
    if (SelLength() == 0) return;
    try {
        clipboard_.WriteText(SelText());
    } catch (const std::exception&) {
    }
}

void MemoControl::CutToClipboard()
{
    if (SelLength() == 0) return;
    try {
        clipboard_.WriteText(SelText());
    } catch (const std::exception&) {
        return;
    }
    ReplaceSel({});
}

void MemoControl::PasteFromClipboard()
{
    Text text;
    try {
        text = clipboard_.ReadText();
    } catch (const std::exception&) {
        return;
    }
    ReplaceSel(text);
}

void MemoControl::ClearSelection()
{
    if (SelLength() > 0) ReplaceSel({});
}

void MemoControl::SelectAll() { widget_->selectAll(); }

FontSpec MemoControl::Font() const { return ToFontSpec(widget_->font()); }

void MemoControl::SetFont(const FontSpec& wanted)
{
    QFont font = ToQFont(wanted);
    font.setStyleHint(QFont::TypeWriter);
    widget_->setFont(font);
}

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
