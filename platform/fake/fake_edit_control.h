#pragma once
#include "clipboard.h"
#include "chunked_text.h"
#include "document.h"
#include "edit_control.h"
#include "edit_session.h"

#include <algorithm>
#include <exception>
#include <functional>

// The edit control without a display: a document, an EditSession over it and
// the view settings as plain values. Clipboard commands go through the given
// clipboard. Tests act as the user would through Type, Enter, Backspace,
// Delete and MoveCaret, which are the session's own calls (so they group for
// Undo as keys do in the real control); the interface's commands do what
// MemoControl's do, each a step of its own.
class FakeEditControl : public IEditControl {
public:
    explicit FakeEditControl(IClipboard& clipboard);
    ~FakeEditControl() override;
    FakeEditControl(const FakeEditControl&) = delete;
    FakeEditControl& operator=(const FakeEditControl&) = delete;

    Document& Doc() { return doc_; }
    const Document& Doc() const { return doc_; }
    EditSession& Session() { return session_; }

    // The user's keys. Typing replaces the selection; Backspace and Delete
    // remove the selection, or the grapheme before or after the caret (a
    // CR LF is one).
    void Type(std::string_view text) { session_.Type(text); }
    void Enter() { session_.Enter(); }
    void Backspace() { session_.Backspace(); }
    void Delete() { session_.Delete(); }
    // A caret move by click: with `extend`, the selection grows from its anchor.
    void MoveCaret(std::size_t pos, bool extend = false) { session_.MoveTo(pos, extend); }
    std::size_t Caret() const { return session_.Caret(); }
    std::size_t Anchor() const { return session_.Anchor(); }
    bool WantTabs() const { return wantTabs_; }
    int ChangeEvents() const { return changeEvents_; }

    Text GetText() const override { return doc_.Utf8(0, doc_.Size()); }
    void ForEachTextSpan(const std::function<void(std::string_view)>& visit) const override { doc_.ForEachSpan(0, doc_.Size(), visit); }
    TextEncoding Storage() const override { return doc_.Storage(); }
    std::string_view NewLineBytes() const override { return doc_.NewLineBytes(); }
    std::size_t SelLength() const override { return session_.SelectionEnd() - session_.SelectionStart(); }
    Text SelText() const override { return session_.SelectedText(); }
    StoragePos SelStart() const override { return StoragePos(session_.SelectionStart()); }
    void SetSelection(StoragePos start, StoragePos end) override { session_.SetSelection(start.value, end.value); }
    void ReplaceSel(std::string_view text) override { session_.ReplaceSelection(text); }
    void ReplaceAll(std::string_view text) override;
    void ReplaceAllStored(std::string bytes, TextEncoding storage) override;
    void ReplaceStored(StoragePos pos, std::size_t count, ChunkedText text, TextEncoding storage,
                       StoragePos caret) override
    {
        doc_.Replace(pos, count, std::move(text), storage);
        session_.SetSelection(std::min(caret.value, doc_.Size()), std::min(caret.value, doc_.Size()));
    }
    const ChunkedText& StoredText() const override { return doc_.Chunks(); }
    void Clear() override { Load({}); }
    void Load(std::string_view text) override { doc_.Load(std::string(text)); }
    void LoadChunks(ChunkedText text, TextEncoding storage) override { doc_.Load(std::move(text), storage); }
    bool Modified() const override { return doc_.Modified(); }
    void SetModified(bool modified) override { doc_.SetModified(modified); }
    void SetOnChange(std::function<void()> handler) override { onChange_ = std::move(handler); }
    void SetOnError(std::function<void(const UiText&)>) override {}
    void CaretToStart() override { session_.SetSelection(0, 0); }
    void SetWantTabs(bool wantTabs) override { wantTabs_ = wantTabs; }
    TextPlace CaretPlace() override
    {
        const LineColumn at = session_.CaretLineColumn();
        return {at.line + 1, at.column + 1};
    }
    void GoToPlace(TextPlace place) override
    {
        session_.GoTo({place.line > 0 ? place.line - 1 : 0, place.column > 0 ? place.column - 1 : 0});
    }
    void SetOnCaretMove(std::function<void()> handler) override { session_.SetOnCaretMove(std::move(handler)); }
    void SetWordFixer(WordFixer fixer) override { session_.SetWordFixer(std::move(fixer)); }

    void Undo() override { session_.Undo(); }
    void Redo() override { session_.Redo(); }
    std::uint64_t DroppedUndoSteps() const override { return doc_.DroppedUndoSteps(); }
    void CutToClipboard() override;
    void CopyToClipboard() override;
    void PasteFromClipboard() override;
    void ClearSelection() override;
    void SelectAll() override { session_.SelectAll(); }

    FontSpec Font() const override { return font_; }
    void SetFont(const FontSpec& font) override { font_ = font; }
    Rgb Color() const override { return background_; }
    void SetColor(Rgb background) override { background_ = background; }
    Rgb FontColor() const override { return text_; }
    void SetFontColor(Rgb text) override { text_ = text; }
    bool WordWrap() const override { return wordWrap_; }
    void SetWordWrap(bool wrap) override { wordWrap_ = wrap; }
    bool HasHorizontalScrollBar() const override { return !wordWrap_; }
    const Document& TextDocument() const override { return doc_; }
    void SetMarks(TextMarkSource source) override { marks_ = std::move(source); }
    std::vector<TextMark> MarksIn(std::size_t from, std::size_t to) const
    {
        return marks_ ? marks_(from, to) : std::vector<TextMark>{};
    }
    Document* ObservedDocument() override { return &doc_; }

private:
    void RaiseChange();

    IClipboard& clipboard_;
    Document doc_;
    EditSession session_{doc_};
    int listener_ = 0;
    std::function<void()> onChange_;
    int changeEvents_ = 0;
    bool wantTabs_ = false;
    FontSpec font_;
    Rgb background_{255, 255, 255};
    Rgb text_{0, 0, 0};
    bool wordWrap_ = false;
    TextMarkSource marks_;
};

inline FakeEditControl::FakeEditControl(IClipboard& clipboard) : clipboard_(clipboard)
{
    listener_ = doc_.AddListener([this](const Document::Change& change) {
        if (change.kind != ChangeKind::Load)
            RaiseChange();
    });
}

inline FakeEditControl::~FakeEditControl() { doc_.RemoveListener(listener_); }

inline void FakeEditControl::RaiseChange()
{
    ++changeEvents_;
    if (onChange_)
        onChange_();
}

inline void FakeEditControl::ReplaceAll(std::string_view text)
{
    if (doc_.Size() == 0 && text.empty()) {
        // Nothing to replace, but a change all the same.
        doc_.SetModified(true);
        RaiseChange();
        return;
    }
    // The caret stays where it was, as far as the new text reaches.
    const std::size_t caret = session_.Caret();
    doc_.ReplaceText(StoragePos(0), doc_.Size(), text, EditKind::Command);
    session_.SetSelection(std::min(caret, doc_.Size()), std::min(caret, doc_.Size()));
}

inline void FakeEditControl::ReplaceAllStored(std::string bytes, TextEncoding storage)
{
    // The caret stays before the same character.
    const std::size_t before = doc_.CharactersBefore(StoragePos(session_.Caret()));
    doc_.ReplaceAll(std::move(bytes), storage);
    const std::size_t caret = doc_.PositionOfCharacter(before).value;
    session_.SetSelection(caret, caret);
}

// A clipboard that cannot be opened makes these do nothing, as the control's
// own commands report no errors.
inline void FakeEditControl::CopyToClipboard()
{
    if (!session_.HasSelection())
        return;
    try {
        clipboard_.WriteText(SelText());
    } catch (const std::exception&) {
    }
}

inline void FakeEditControl::CutToClipboard()
{
    if (!session_.HasSelection())
        return;
    try {
        clipboard_.WriteText(SelText());
    } catch (const std::exception&) {
        return;
    }
    ReplaceSel({});
}

inline void FakeEditControl::PasteFromClipboard()
{
    Text text;
    try {
        text = clipboard_.ReadText(doc_.NewLineBytes());
    } catch (const std::exception&) {
        return;
    }
    ReplaceSel(text);
}

inline void FakeEditControl::ClearSelection()
{
    if (session_.HasSelection())
        ReplaceSel({});
}
