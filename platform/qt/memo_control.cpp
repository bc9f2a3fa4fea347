/*
 * Puts an edit control's interface over a shared Document and the EditView that shows it. Commands
 * from callers change the document directly and then place the view's selection, while undo, redo
 * and caret placement go through the view's EditSession. Keys and menu picks come back as signals
 * or menu actions and end in the same methods, wrapped so that a failure reaches the error
 * handler. Positions and lengths are bytes of the stored text, not characters. The view can be
 * gone while the control lives on, so methods test view_ and fall back to the document or to an
 * empty value.
 */
#include "memo_control.h"

#include "busy_cursor.h"
#include "chunked_text.h"
#include "edit_view.h"
#include "qt_values.h"

#include <QMenu>

#include <new>
#include <stdexcept>

namespace {
// Edits of more bytes than this take long enough to show the wait cursor.
constexpr std::size_t kBigEdit = 16u << 20;
} // namespace

// The view is built from doc_, so the class must declare doc_ before view_: members are
// initialised in the order of declaration.
MemoControl::MemoControl(IClipboard& clipboard, QObject* parent)
    : QObject(parent), clipboard_(clipboard), doc_(std::make_shared<Document>()), view_(new EditView(doc_))
{
    view_->setObjectName("Memo1");
    // Changes of kind Load are not passed on, so onChange_ hears of edits but not of a newly
    // loaded text.
    listener_ = doc_->AddListener([this](const Document::Change& change) {
        if (change.kind == ChangeKind::Load) return;
        if (onChange_) onChange_();
    });
    connect(view_, &EditView::copyRequested, this, [this] { Reporting([this] { CopyToClipboard(); }); });
    connect(view_, &EditView::cutRequested, this, [this] { Reporting([this] { CutToClipboard(); }); });
    connect(view_, &EditView::pasteRequested, this, [this] {
        Reporting([this] {
            // Pasting replaces the selection with whatever was read, so an empty result would
            // delete it. The menu guards against this by disabling its Paste item.
            if (ClipboardHasText()) PasteFromClipboard();
        });
    });
    connect(view_, &EditView::undoRequested, this, [this] { Reporting([this] { Undo(); }); });
    connect(view_, &EditView::redoRequested, this, [this] { Reporting([this] { Redo(); }); });
    // The lambda looks up onCaretMove_ at each call, so a handler may be set, replaced or cleared
    // later.
    view_->Session().SetOnCaretMove([this] {
        if (onCaretMove_) onCaretMove_();
    });
    connect(view_, &EditView::editFailed, this, [this](const QString& message) {
        if (onError_) onError_(message.toStdString());
    });
    connect(view_, &EditView::contextMenuRequested, this, &MemoControl::ShowContextMenu);
}

// The view's own keys run outside any command, where nothing would catch a
// failure: it is reported to the window instead.
template <typename Action> void MemoControl::Reporting(Action&& action)
{
    // bad_alloc derives from std::exception and has to be caught first to get its own message. The
    // handler runs after the catch blocks, once the exception is done with.
    UiText failure;
    try {
        action();
        return;
    } catch (const std::bad_alloc&) {
        failure = "Not enough memory to complete the command";
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (onError_) onError_(failure);
}

MemoControl::~MemoControl()
{
    // The view shares the document and can keep it alive after this control, so the listener,
    // which captures this, has to go first.
    doc_->RemoveListener(listener_);
    // A view a window still holds may outlive this control: it must not call back into it.
    if (view_) view_->Session().SetOnCaretMove({});
    if (view_ && !view_->parent()) delete view_.data(); // no window has taken it
}

QWidget* MemoControl::Widget() const { return view_; }
EditView* MemoControl::View() const { return view_; }

Text MemoControl::GetText() const { return doc_->Utf8(0, doc_->Size()); }

void MemoControl::ForEachTextSpan(const std::function<void(std::string_view)>& visit) const
{
    doc_->ForEachSpan(0, doc_->Size(), visit);
}

TextEncoding MemoControl::Storage() const { return doc_->Storage(); }

std::string_view MemoControl::NewLineBytes() const { return doc_->NewLineBytes(); }


// Counts stored bytes: a selected "é" gives 2 in a UTF-8 document. SelText is UTF-8 whatever the
// storage, so its size can differ from this.
std::size_t MemoControl::SelLength() const { return view_ ? view_->SelectionEnd() - view_->SelectionStart() : 0; }

Text MemoControl::SelText() const { return view_ ? view_->SelectedText() : Text(); }

StoragePos MemoControl::SelStart() const { return StoragePos(view_ ? view_->SelectionStart() : 0); }

void MemoControl::SetSelection(StoragePos start, StoragePos end)
{
    // The end becomes the caret. The view clips both positions, moves them back to grapheme
    // boundaries and scrolls the caret into view.
    if (view_) view_->SetSelection(start.value, end.value);
}

void MemoControl::ReplaceSel(std::string_view text)
{
    const BusyCursor busy(text.size() > kBigEdit || SelLength() > kBigEdit);
    // The selection is read before the edit, and the caret then collapses to the position the
    // document returns. Without a view both values are 0, so the text goes in at the start and
    // nothing is removed.
    const StoragePos end = doc_->ReplaceText(SelStart(), SelLength(), text, EditKind::Command);
    SetSelection(end, end);
}

void MemoControl::ReplaceAll(std::string_view text)
{
    // The caret and the view stay where they were, as far as the new text reaches.
    const BusyCursor busy(text.size() > kBigEdit || doc_->Size() > kBigEdit);
    // Both are noted before the edit, which can move them.
    const std::size_t caret = view_ ? view_->Caret() : 0;
    const std::size_t top = view_ ? view_->TopPosition() : 0;
    doc_->ReplaceText(StoragePos(0), doc_->Size(), text, EditKind::Command);
    if (view_) {
        // The top row is restored first, because SetSelection may scroll again to show the caret.
        // Positions past the new end are cut back: a caret at 120 in a text now 80 bytes long
        // lands at 80.
        view_->SetTopPosition(std::min(top, doc_->Size()));
        view_->SetSelection(std::min(caret, doc_->Size()), std::min(caret, doc_->Size()));
    }
}

void MemoControl::ReplaceAllStored(std::string bytes, TextEncoding storage)
{
    const BusyCursor busy(bytes.size() > kBigEdit || doc_->Size() > kBigEdit);
    // The caret stays before the same character.
    const std::size_t before = doc_->CharactersBefore(StoragePos(view_ ? view_->Caret() : 0));
    // The caret is carried over as a count of characters, since byte offsets differ between
    // encodings. In "éa" stored with one byte per character, a caret at byte 1 has one character
    // before it; in UTF-8 that is byte 2.
    doc_->ReplaceAll(std::move(bytes), storage);
    const std::size_t caret = doc_->PositionOfCharacter(before).value;
    if (view_) view_->SetSelection(caret, caret);
}

void MemoControl::ReplaceStored(StoragePos pos, std::size_t count, ChunkedText text, TextEncoding storage,
                                StoragePos caret)
{
    const std::size_t top = view_ ? view_->TopPosition() : 0;
    // The given caret is a position in the text after this replacement, so it is clipped against
    // the new size.
    doc_->Replace(pos, count, std::move(text), storage);
    if (view_) {
        view_->SetTopPosition(std::min(top, doc_->Size()));
        view_->SetSelection(std::min(caret.value, doc_->Size()), std::min(caret.value, doc_->Size()));
    }
}

const ChunkedText& MemoControl::StoredText() const { return doc_->Chunks(); }

void MemoControl::Clear() { Load({}); }

void MemoControl::Load(std::string_view text)
{
    const BusyCursor busy(text.size() > kBigEdit);
    doc_->Load(std::string(text));
    SetSelection(StoragePos(0), StoragePos(0));
}

void MemoControl::LoadChunks(ChunkedText text, TextEncoding storage)
{
    doc_->Load(std::move(text), storage);
    SetSelection(StoragePos(0), StoragePos(0));
}

bool MemoControl::Modified() const { return doc_->Modified(); }
void MemoControl::SetModified(bool modified) { doc_->SetModified(modified); }

void MemoControl::CaretToStart() { SetSelection(StoragePos(0), StoragePos(0)); }

void MemoControl::SetWantTabs(bool wantTabs)
{
    if (view_) view_->SetWantTabs(wantTabs);
}

void MemoControl::Undo()
{
    // The view's session places the caret (back where a switch to UTF-8 began).
    // Undo and Redo move chunks: no wait cursor even for a whole large text.
    if (!view_) {
        doc_->Undo();
        return;
    }
    // The session has already set its anchor and caret; passing them through the view scrolls the
    // caret into view and keeps the selection's direction.
    if (view_->Session().Undo()) view_->SetSelection(view_->Anchor(), view_->Caret());
}

void MemoControl::Redo()
{
    if (!view_) {
        doc_->Redo();
        return;
    }
    if (view_->Session().Redo()) view_->SetSelection(view_->Anchor(), view_->Caret());
}

TextPlace MemoControl::CaretPlace()
{
    if (!view_) return {};
    const LineColumn at = view_->Session().CaretLineColumn();
    // The session counts lines and columns from 0, callers from 1: {2, 0} becomes {3, 1}.
    // GoToPlace does the reverse and takes 0 as the first line or column.
    return {at.line + 1, at.column + 1};
}

void MemoControl::GoToPlace(TextPlace place)
{
    if (!view_) return;
    EditSession& session = view_->Session();
    session.GoTo({place.line > 0 ? place.line - 1 : 0, place.column > 0 ? place.column - 1 : 0});
    view_->SetSelection(session.Anchor(), session.Caret()); // scrolls it into view
}

void MemoControl::SetOnCaretMove(std::function<void()> handler) { onCaretMove_ = std::move(handler); }

void MemoControl::SetWordFixer(WordFixer fixer)
{
    if (view_) view_->Session().SetWordFixer(std::move(fixer));
}

bool MemoControl::ClipboardHasText() const
{
    try {
        // A failing clipboard counts as empty. ShowContextMenu calls this outside Reporting, where
        // an exception would not be caught.
        return clipboard_.HasText();
    } catch (const std::exception&) {
        return false;
    }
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
    // Reached only once the text is on the clipboard, so a failed write leaves the selection in
    // place.
    ReplaceSel({});
}

void MemoControl::PasteFromClipboard()
{
    Text text;
    try {
        text = clipboard_.ReadText(doc_->NewLineBytes());
    } catch (const std::exception&) {
        return;
    }
    // Stays outside the try block: a clipboard failure is swallowed, but a failed edit must reach
    // the caller.
    ReplaceSel(text);
}

void MemoControl::ClearSelection()
{
    if (SelLength() > 0) ReplaceSel({});
}

void MemoControl::SelectAll()
{
    if (view_) view_->SelectAll();
}

void MemoControl::ShowContextMenu(const QPoint& globalPos)
{
    if (!view_) return;
    // The usual menu of an edit field; every item goes through the control.
    QMenu menu(view_);
    const bool selected = SelLength() > 0;
    menu.addAction(tr("&Undo"), this, [this] { Reporting([this] { Undo(); }); })->setEnabled(doc_->CanUndo());
    menu.addAction(tr("&Redo"), this, [this] { Reporting([this] { Redo(); }); })->setEnabled(doc_->CanRedo());
    menu.addSeparator();
    menu.addAction(tr("Cu&t"), this, [this] { Reporting([this] { CutToClipboard(); }); })->setEnabled(selected);
    menu.addAction(tr("&Copy"), this, [this] { Reporting([this] { CopyToClipboard(); }); })->setEnabled(selected);
    menu.addAction(tr("&Paste"), this, [this] { Reporting([this] { PasteFromClipboard(); }); })->setEnabled(ClipboardHasText());
    menu.addAction(tr("Delete"), this, [this] { Reporting([this] { ClearSelection(); }); })->setEnabled(selected);
    menu.addSeparator();
    // Offered only while something is left to select: with 10 bytes of text and all 10 selected,
    // the item is disabled.
    menu.addAction(tr("Select All"), this, [this] { SelectAll(); })->setEnabled(doc_->Size() > 0 && SelLength() < doc_->Size());
    menu.exec(globalPos);
}

FontSpec MemoControl::Font() const { return view_ ? ToFontSpec(view_->font()) : FontSpec{}; }

void MemoControl::SetFont(const FontSpec& wanted)
{
    if (!view_) return;
    QFont font = ToQFont(wanted);
    // The hint guides Qt towards a fixed-width substitute when the wanted family is not installed.
    font.setStyleHint(QFont::TypeWriter);
    view_->setFont(font);
}

Rgb MemoControl::Color() const { return view_ ? ToRgb(view_->palette().color(QPalette::Base)) : Rgb{}; }

void MemoControl::SetColor(Rgb background)
{
    if (!view_) return;
    // A copy of the current palette is changed, so the other colours, such as the text colour, are
    // kept.
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Base, ToQColor(background));
    view_->setPalette(palette);
}

Rgb MemoControl::FontColor() const { return view_ ? ToRgb(view_->palette().color(QPalette::Text)) : Rgb{}; }

void MemoControl::SetFontColor(Rgb text)
{
    if (!view_) return;
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Text, ToQColor(text));
    view_->setPalette(palette);
}

bool MemoControl::WordWrap() const { return wrap_; }

void MemoControl::SetWordWrap(bool wrap)
{
    // Kept here as well, so that WordWrap can answer without a view.
    wrap_ = wrap;
    if (view_) view_->SetWordWrap(wrap);
}

void MemoControl::SetMarks(TextMarkSource source)
{
    if (view_) view_->SetMarks(std::move(source));
}

bool MemoControl::HasHorizontalScrollBar() const
{
    // Tells whether the policy allows a bar, not whether one is showing now: a bar shown only as
    // needed counts too.
    return view_ && view_->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}
