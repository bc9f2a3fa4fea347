#pragma once
#include "clipboard.h"
#include "chunked_text.h"
#include "document.h"
#include "edit_control.h"

#include <algorithm>
#include <exception>
#include <functional>

// The edit control without a display: a document, a selection and the view
// settings as plain values. Clipboard commands go through the given
// clipboard. Tests act as the user would through Type, Enter, Backspace,
// Delete and MoveCaret; these group for Undo as keys do in the real control
// (a run of typing or of deleting at one spot is one step), and the commands
// of the interface are steps of their own.
class FakeEditControl : public IEditControl {
public:
    explicit FakeEditControl(IClipboard& clipboard);
    ~FakeEditControl() override;
    FakeEditControl(const FakeEditControl&) = delete;
    FakeEditControl& operator=(const FakeEditControl&) = delete;

    Document& Doc() { return doc_; }
    const Document& Doc() const { return doc_; }

    // The user's keys. Typing replaces the selection; Backspace and Delete
    // remove the selection, or the character before or after the caret (a
    // CR LF is one character).
    void Type(std::string_view text);
    void Enter() { Type(doc_.NewLineBytes()); }
    void Backspace();
    void Delete();
    // A caret move by key or click: with `extend`, the selection grows from its anchor.
    void MoveCaret(std::size_t pos, bool extend = false);
    std::size_t Caret() const { return caret_; }
    std::size_t Anchor() const { return anchor_; }
    bool WantTabs() const { return wantTabs_; }
    int ChangeEvents() const { return changeEvents_; }

    Text GetText() const override { return doc_.Utf8(0, doc_.Size()); }
    void ForEachTextSpan(const std::function<void(std::string_view)>& visit) const override { doc_.ForEachSpan(0, doc_.Size(), visit); }
    TextEncoding Storage() const override { return doc_.Storage(); }
    std::string_view NewLineBytes() const override { return doc_.NewLineBytes(); }
    std::size_t TextLength() const override { return doc_.Size(); }
    std::size_t SelLength() const override;
    Text SelText() const override;
    std::size_t SelStart() const override { return std::min(anchor_, caret_); }
    void SetSelection(std::size_t start, std::size_t end) override;
    void ReplaceSel(std::string_view text) override;
    void ReplaceAll(std::string_view text) override;
    void ReplaceAllStored(std::string bytes, TextEncoding storage) override;
    void Clear() override;
    void Load(std::string_view text) override;
    void LoadChunks(ChunkedText text, TextEncoding storage) override;
    bool Modified() const override { return doc_.Modified(); }
    void SetModified(bool modified) override { doc_.SetModified(modified); }
    void SetOnChange(std::function<void()> handler) override { onChange_ = std::move(handler); }
    void SetOnError(std::function<void(const UiText&)>) override {}
    void CaretToStart() override { MoveCaret(0); }
    void SetWantTabs(bool wantTabs) override { wantTabs_ = wantTabs; }

    void Undo() override;
    void CutToClipboard() override;
    void CopyToClipboard() override;
    void PasteFromClipboard() override;
    void ClearSelection() override;
    void SelectAll() override;

    FontSpec Font() const override { return font_; }
    void SetFont(const FontSpec& font) override { font_ = font; }
    Rgb Color() const override { return background_; }
    void SetColor(Rgb background) override { background_ = background; }
    Rgb FontColor() const override { return text_; }
    void SetFontColor(Rgb text) override { text_ = text; }
    bool WordWrap() const override { return wordWrap_; }
    void SetWordWrap(bool wrap) override { wordWrap_ = wrap; }
    bool HasHorizontalScrollBar() const override { return !wordWrap_; }

private:
    std::size_t SelEnd() const { return std::max(anchor_, caret_); }
    // Replaces the selection and leaves the caret after the new text.
    void ReplaceSelection(std::string_view text, EditKind kind);
    void RaiseChange();

    IClipboard& clipboard_;
    Document doc_;
    int listener_ = 0;
    std::function<void()> onChange_;
    int changeEvents_ = 0;
    std::size_t anchor_ = 0;
    std::size_t caret_ = 0;
    bool wantTabs_ = false;
    FontSpec font_;
    Rgb background_{255, 255, 255};
    Rgb text_{0, 0, 0};
    bool wordWrap_ = false;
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

inline std::size_t FakeEditControl::SelLength() const
{
    // Characters, a CR LF counting as one.
    std::size_t length = SelEnd() - SelStart();
    if (length == 0)
        return 0;
    char previous = 0;
    doc_.ForEachSpan(SelStart(), SelEnd() - SelStart(), [&](std::string_view span) {
        for (char c : span) {
            if (c == '\n' && previous == '\r')
                --length;
            previous = c;
        }
    });
    return length;
}

inline Text FakeEditControl::SelText() const { return doc_.Utf8(SelStart(), SelEnd() - SelStart()); }

inline void FakeEditControl::SetSelection(std::size_t start, std::size_t end)
{
    anchor_ = std::min(start, doc_.Size());
    caret_ = std::min(end, doc_.Size());
    doc_.EndUndoRun();
}

inline void FakeEditControl::MoveCaret(std::size_t pos, bool extend)
{
    caret_ = std::min(pos, doc_.Size());
    if (!extend)
        anchor_ = caret_;
    doc_.EndUndoRun();
}

inline void FakeEditControl::ReplaceSelection(std::string_view text, EditKind kind)
{
    const std::size_t start = SelStart();
    const std::size_t length = SelEnd() - start;
    // The caret is placed before the listeners hear of the change (where the
    // storage is UTF-8, as it is unless a single-byte file was loaded).
    if (doc_.Storage() == TextEncoding::Utf8)
        anchor_ = caret_ = start + text.size();
    anchor_ = caret_ = doc_.ReplaceText(start, length, text, kind);
}

inline void FakeEditControl::Type(std::string_view text) { ReplaceSelection(text, EditKind::Typing); }

inline void FakeEditControl::Backspace()
{
    if (anchor_ == caret_) {
        if (caret_ == 0)
            return;
        const bool crlf = caret_ >= 2 && doc_.At(caret_ - 1) == '\n' && doc_.At(caret_ - 2) == '\r';
        anchor_ = caret_ - (crlf ? 2 : 1);
    }
    ReplaceSelection({}, EditKind::Deleting);
}

inline void FakeEditControl::Delete()
{
    if (anchor_ == caret_) {
        if (caret_ == doc_.Size())
            return;
        const bool crlf = caret_ + 1 < doc_.Size() && doc_.At(caret_) == '\r' && doc_.At(caret_ + 1) == '\n';
        anchor_ = caret_ + (crlf ? 2 : 1);
    }
    ReplaceSelection({}, EditKind::Deleting);
}

inline void FakeEditControl::ReplaceSel(std::string_view text) { ReplaceSelection(text, EditKind::Command); }

inline void FakeEditControl::ReplaceAll(std::string_view text)
{
    const std::size_t anchor = anchor_;
    const std::size_t caret = caret_;
    if (doc_.Size() == 0 && text.empty()) {
        // Nothing to replace, but a change all the same.
        doc_.SetModified(true);
        RaiseChange();
        return;
    }
    // The caret stays where it was, as far as the new text reaches.
    anchor_ = std::min(anchor, text.size());
    caret_ = std::min(caret, text.size());
    doc_.ReplaceText(0, doc_.Size(), text, EditKind::Command);
    anchor_ = std::min(anchor_, doc_.Size());
    caret_ = std::min(caret_, doc_.Size());
}

inline void FakeEditControl::ReplaceAllStored(std::string bytes, TextEncoding storage)
{
    // The caret stays before the same character.
    const std::size_t before = doc_.CharactersBefore(caret_);
    doc_.ReplaceAll(std::move(bytes), storage);
    anchor_ = caret_ = doc_.PositionOfCharacter(before);
}

inline void FakeEditControl::Clear() { Load({}); }

inline void FakeEditControl::Load(std::string_view text)
{
    anchor_ = caret_ = 0;
    doc_.Load(std::string(text));
}

inline void FakeEditControl::LoadChunks(ChunkedText text, TextEncoding storage)
{
    anchor_ = caret_ = 0;
    doc_.Load(std::move(text), storage);
}

inline void FakeEditControl::Undo()
{
    if (!doc_.CanUndo())
        return;
    const auto range = doc_.Undo();
    if (range)
        anchor_ = caret_ = range->second;
}

// A clipboard that cannot be opened makes these do nothing, as the control's
// own commands report no errors.
inline void FakeEditControl::CopyToClipboard()
{
    if (anchor_ == caret_)
        return;
    try {
        clipboard_.WriteText(SelText());
    } catch (const std::exception&) {
    }
}

inline void FakeEditControl::CutToClipboard()
{
    if (anchor_ == caret_)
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
    if (anchor_ != caret_)
        ReplaceSel({});
}

inline void FakeEditControl::SelectAll() { SetSelection(0, doc_.Size()); }
