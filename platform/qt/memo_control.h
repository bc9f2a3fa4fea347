#pragma once
#include "clipboard.h"
#include "edit_control.h"

#include <QObject>
#include <QString>

class QWidget;
class MemoWidget;

// The editor: a QPlainTextEdit behind the byte-text interface. Clipboard
// commands go through the given clipboard, so that every text that leaves or
// enters the editor passes the Windows-1251 border.
//
// Undo keeps one step, as the classic Windows edit control does: a second
// Undo reverses the first; a run of typing (or of deleting) at one spot is one
// step; every command that changes the text is a step of its own. Qt's own
// undo history is off: it would keep every removed text for the whole run.
class MemoControl : public QObject, public IEditControl {
    Q_OBJECT
public:
    MemoControl(IClipboard& clipboard, QWidget* parent);
    ~MemoControl() override;

    // The widget to place in a window (and to send input to in tests).
    QWidget* Widget() const;

    Text GetText() const override;
    std::size_t TextLength() const override;
    std::size_t SelLength() const override;
    Text SelText() const override;
    std::size_t SelStart() const override;
    void SetSelection(std::size_t start, std::size_t end) override;
    void ReplaceSel(std::string_view text) override;
    void ReplaceAll(std::string_view text) override;
    void Clear() override;
    void Load(std::string_view text) override;
    bool Modified() const override { return modified_; }
    void SetModified(bool modified) override { modified_ = modified; }
    void SetOnChange(std::function<void()> handler) override { onChange_ = std::move(handler); }
    void CaretToStart() override;
    void SetWantTabs(bool wantTabs) override;

    void Undo() override;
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

private:
    friend class MemoWidget;

    // The step Undo takes back: `removed` stood at `position`, where `added`
    // characters stand now. Positions count the editor's characters (a line
    // break is one).
    struct UndoStep {
        int position = 0;
        QString removed;
        int added = 0;
    };
    enum class Run { None, Typing, Deleting };

    // The editor's text around the selection (or caret) before the user acts:
    // the lines it touches and one line on either side. Whatever a key, an
    // input method or a drag removes lies within it.
    struct Surroundings {
        int start = 0;
        int end = 0;
        QString text;
        int selStart = 0;
        int selEnd = 0;
        int length = 0; // of the whole text
    };

    void OnContentsChange(int position, int removed, int added);
    void RaiseChange();
    int Length() const;
    QString TextBetween(int start, int end) const;
    Surroundings Around(int selStart, int selEnd) const;
    Surroundings AroundSelection() const;
    // A change made by the user through the widget (typing, deleting, an
    // input method, dragging text out), recorded for Undo.
    template <typename Edit>
    void TrackUserEdit(const Surroundings& before, Edit&& edit);
    // False when the text is the same after all.
    bool RecordUserEdit(const Surroundings& before);
    // Replaces the range by the text as a step of its own.
    enum class Caret { AfterText, Kept };
    void ReplaceRange(int start, int end, const QString& text, Caret caret);
    void ForgetUndo();

    IClipboard& clipboard_;
    MemoWidget* widget_;
    std::function<void()> onChange_;
    bool modified_ = false;
    bool silent_ = false; // Clear and Load raise no change event

    bool hasUndo_ = false;
    UndoStep undo_;
    Run run_ = Run::None;

    // While a change of ours or a tracked user edit runs.
    int ownEdits_ = 0;
    bool changed_ = false;
    bool tracking_ = false;
    int trackStart_ = 0;
    int trackEnd_ = 0;
    bool trackedOutside_ = false;
};
