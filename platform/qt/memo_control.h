#pragma once
#include "clipboard.h"
#include "document.h"
#include "edit_control.h"

#include <QObject>
#include <QPointer>

#include <memory>

class EditView;
class QWidget;

// The editor: a Document of its own behind the byte-text interface, shown by
// an EditView. Clipboard commands go through the given clipboard, so that
// every text that leaves or enters the editor passes the Windows-1251 border.
//
// The control owns the document (shared with the view, so that either may go
// first) and the view until a window takes the view as its child; the view
// never refers back to the control, it only emits requests that the control
// answers while both live.
//
// Undo and Redo walk the document's history (document.h): a run of typing (or
// of deleting) at one spot is one step, broken at the start of a word, after
// a pause and by a caret move; every command that changes the text is a step
// of its own.
class MemoControl : public QObject, public IEditControl {
    Q_OBJECT
public:
    explicit MemoControl(IClipboard& clipboard, QObject* parent = nullptr);
    ~MemoControl() override;

    // The widget to place in a window (and to send input to in tests).
    QWidget* Widget() const;
    EditView* View() const;

    Text GetText() const override;
    void ForEachTextSpan(const std::function<void(std::string_view)>& visit) const override;
    TextEncoding Storage() const override;
    std::string_view NewLineBytes() const override;
    std::size_t SelLength() const override;
    Text SelText() const override;
    StoragePos SelStart() const override;
    void SetSelection(StoragePos start, StoragePos end) override;
    void ReplaceSel(std::string_view text) override;
    void ReplaceAll(std::string_view text) override;
    void ReplaceAllStored(std::string bytes, TextEncoding storage) override;
    void ReplaceStored(StoragePos pos, std::size_t count, ChunkedText text, TextEncoding storage,
                       StoragePos caret) override;
    const ChunkedText& StoredText() const override;
    void Clear() override;
    void Load(std::string_view text) override;
    void LoadChunks(ChunkedText text, TextEncoding storage) override;
    bool Modified() const override;
    void SetModified(bool modified) override;
    void SetOnChange(std::function<void()> handler) override { onChange_ = std::move(handler); }
    void SetOnError(std::function<void(const UiText&)> handler) override { onError_ = std::move(handler); }
    void CaretToStart() override;
    void SetWantTabs(bool wantTabs) override;
    TextPlace CaretPlace() override;
    void GoToPlace(TextPlace place) override;
    void SetOnCaretMove(std::function<void()> handler) override;
    void SetWordFixer(WordFixer fixer) override;

    void Undo() override;
    void Redo() override;
    std::uint64_t DroppedUndoSteps() const override { return doc_->DroppedUndoSteps(); }
    void CutToClipboard() override;
    void CopyToClipboard() override;
    void PasteFromClipboard() override;
    void ClearSelection() override;
    void SelectAll() override;

    FontSpec Font() const override;
    void SetFont(const FontSpec& font) override;
    Rgb Color() const override;
    void SetColor(Rgb background) override;
    Rgb FontColor() const override;
    void SetFontColor(Rgb text) override;
    bool WordWrap() const override;
    void SetWordWrap(bool wrap) override;
    bool HasHorizontalScrollBar() const override;
    const Document& TextDocument() const override { return *doc_; }
    void SetMarks(TextMarkSource source) override;
    Document* ObservedDocument() override { return doc_.get(); }

private:
    void ShowContextMenu(const QPoint& globalPos);
    bool ClipboardHasText() const;
    template <typename Action> void Reporting(Action&& action);

    IClipboard& clipboard_;
    std::shared_ptr<Document> doc_;
    QPointer<EditView> view_;
    int listener_ = -1;
    std::function<void()> onChange_;
    std::function<void(const UiText&)> onError_;
    std::function<void()> onCaretMove_;
    // Settings kept here too, for when the view is gone.
    bool wrap_ = true;
};
