#pragma once
#include "clipboard.h"
#include "edit_control.h"

#include <QObject>

class QWidget;
class MemoWidget;

// The editor: a QPlainTextEdit behind the byte-text interface. Clipboard
// commands go through the given clipboard, so that every text that leaves or
// enters the editor passes the Windows-1251 border. Undo keeps one step: a
// second Undo reverses the first.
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
    void OnContentsChange(int position, int removed, int added);
    // Replaces the selection as one undoable edit, the only step kept.
    void InsertAsOneStep(const QString& text);

    IClipboard& clipboard_;
    MemoWidget* widget_;
    std::function<void()> onChange_;
    bool modified_ = false;
    bool silent_ = false;     // Clear and Load raise no change event
    bool undoing_ = false;    // inside Undo
    bool lastWasUndo_ = false;
};
