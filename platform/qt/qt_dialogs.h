#pragma once
#include "dialogs.h"

#include <QPointer>
#include <QWidget>

// Puts the keyboard focus back where it was once a modal box or chooser has
// closed, so that typing reaches the editor again without a click. Focus
// left on the menu bar (a menu opened and closed with the keyboard) goes
// back to the window's main widget instead.
class ModalFocusReturn {
public:
    explicit ModalFocusReturn(QWidget* owner);
    ~ModalFocusReturn();
    ModalFocusReturn(const ModalFocusReturn&) = delete;
    ModalFocusReturn& operator=(const ModalFocusReturn&) = delete;

private:
    QPointer<QWidget> focus_;
};

// The real boxes and choosers, modal to `owner`. Message boxes are laid out
// by us so that their buttons stand exactly in the order given, whatever the
// desktop theme; the choosers are Qt's own non-native dialogs, so that every
// desktop behaves the same.
class QtDialogs : public IDialogs {
public:
    explicit QtDialogs(QWidget* owner = nullptr) : owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }

    MsgButton ShowMessage(const MessageBoxRequest& request) override;
    std::optional<SecretText> InputBox(const InputBoxRequest& request) override;
    std::optional<FileDialogResult> OpenFile(const FileDialogRequest& request) override;
    std::optional<FileDialogResult> SaveFile(const FileDialogRequest& request) override;
    std::optional<FontSpec> ChooseFont(const FontSpec& current) override;
    std::optional<Rgb> ChooseColor(Rgb current, CustomColors& custom) override;
    std::unique_ptr<IProgressBox> ShowProgress(const UiText& caption, const UiText& what) override;

private:
    QWidget* owner_;
};

class QtShell : public IShell {
public:
    void OpenUrl(const UiText& url) override;
};
