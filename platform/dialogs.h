#pragma once
#include "edit_control.h"
#include "secret_text.h"
#include "text.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

enum class MsgIcon { None, Warning, Error, Information };

// The buttons of a message box; the values are the results the box reports.
enum class MsgButton { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7, All = 8, Help = 9 };

struct MessageBoxRequest {
    UiText text;
    UiText caption;
    MsgIcon icon = MsgIcon::None;
    std::vector<MsgButton> buttons{MsgButton::Ok}; // left to right
    MsgButton defaultButton = MsgButton::Ok;
    MsgButton escapeButton = MsgButton::Ok; // Esc and the close box answer this
    // When as many as `buttons`: the buttons' own captions, in the same order
    // (with '&' before the access letter); the results stay the MsgButton values.
    std::vector<UiText> captions;
};

enum class WithCancel { No, Yes };

// A question: warning icon, caption "Warning", Yes the default button; Esc
// and the close box answer Cancel, or No where there is no Cancel.
inline MessageBoxRequest Question(UiText text, WithCancel withCancel)
{
    MessageBoxRequest box;
    box.text = std::move(text);
    box.caption = "Warning";
    box.icon = MsgIcon::Warning;
    box.buttons = {MsgButton::Yes, MsgButton::No};
    if (withCancel == WithCancel::Yes) box.buttons.push_back(MsgButton::Cancel);
    box.defaultButton = MsgButton::Yes;
    box.escapeButton = withCancel == WithCancel::Yes ? MsgButton::Cancel : MsgButton::No;
    return box;
}

// A notice: no icon, one OK button.
inline MessageBoxRequest Notice(UiText text, UiText caption)
{
    MessageBoxRequest box;
    box.text = std::move(text);
    box.caption = std::move(caption);
    return box;
}

struct InputBoxRequest {
    UiText caption;
    UiText prompt;
    UiText initialText; // shown fully selected
    int maxLength = 255;
    bool masked = false; // a password: shown as mask characters
};

struct FileDialogRequest {
    UiText title;
    UiText filter;       // "description|pattern|description|pattern"
    int filterIndex = 0; // pair to select, counted from 0
    UiText initialPath;  // a file name or a folder, possibly empty
};

struct FileDialogResult {
    UiText path;
    int filterIndex = 0;
    UiText folder; // the folder the chooser was left in
};

using CustomColors = std::array<std::optional<Rgb>, 16>;

// A modal box showing how far a long task has got, with a Cancel button; it
// goes away when destroyed. The task runs while the caller keeps the event
// loop turning, and asks the box whether Cancel was pressed.
class IProgressBox {
public:
    virtual ~IProgressBox() = default;
    virtual void SetProgress(std::size_t done, std::size_t total) = 0;
    virtual bool CancelPressed() const = 0;
};

// The modal boxes and choosers the commands use. The Qt implementation shows
// real dialogs; tests script the answers and read back what was shown.
class IDialogs {
public:
    virtual ~IDialogs() = default;
    virtual MsgButton ShowMessage(const MessageBoxRequest& request) = 0;
    // The typed text, or nothing when the box was cancelled.
    virtual std::optional<SecretText> InputBox(const InputBoxRequest& request) = 0;
    virtual std::optional<FileDialogResult> OpenFile(const FileDialogRequest& request) = 0;
    // The save chooser asks before replacing an existing file.
    virtual std::optional<FileDialogResult> SaveFile(const FileDialogRequest& request) = 0;
    virtual std::optional<FontSpec> ChooseFont(const FontSpec& current) = 0;
    // `custom` holds the custom colours offered; it is updated only on OK.
    virtual std::optional<Rgb> ChooseColor(Rgb current, CustomColors& custom) = 0;
    // A progress box with `caption` and the line `what`, shown at once.
    virtual std::unique_ptr<IProgressBox> ShowProgress(const UiText& caption, const UiText& what) = 0;
};

// The desktop's handler for addresses (the browser for a web address).
class IShell {
public:
    virtual ~IShell() = default;
    virtual void OpenUrl(const UiText& url) = 0;
};
