#pragma once
#include "dialogs.h"

#include <deque>
#include <functional>
#include <string>
#include <variant>
#include <vector>

// Thrown when a test did not script the box that came up. Not a
// std::exception, so the command dispatcher does not turn it into an error box.
struct UnscriptedDialog {
    std::string what;
};

// Dialogs for tests: every box pops the next scripted answer and records what
// it was asked to show. A box with no scripted answer fails the test loudly.
class ScriptedDialogs : public IDialogs {
public:
    // Answers, queued in the order the boxes will appear.
    std::deque<MsgButton> messageAnswers;
    std::deque<std::optional<std::string>> inputAnswers;
    std::deque<std::optional<FileDialogResult>> openAnswers;
    std::deque<std::optional<FileDialogResult>> saveAnswers;
    std::deque<std::optional<FontSpec>> fontAnswers;
    std::deque<std::optional<Rgb>> colorAnswers;
    // Whether the user presses Cancel in each progress box, in order; a box
    // without a scripted answer runs to the end (whether one shows at all
    // depends on how long the task takes).
    std::deque<bool> progressCancels;
    // Called with each progress a box reports, as the task's work goes on.
    std::function<void(std::size_t done, std::size_t total)> onProgress;
    // When set, a plain one-OK notice needs no scripted answer.
    bool autoAcknowledgeNotices = true;

    // What was shown.
    std::vector<MessageBoxRequest> messages;
    std::vector<InputBoxRequest> inputs;
    std::vector<FileDialogRequest> opens;
    std::vector<FileDialogRequest> saves;
    std::vector<FontSpec> fonts;
    std::vector<Rgb> colors;
    struct ProgressShown {
        UiText caption, what;
        std::size_t done = 0, total = 0; // the last progress reported
    };
    std::vector<ProgressShown> progress;

    MsgButton ShowMessage(const MessageBoxRequest& request) override
    {
        messages.push_back(request);
        if (autoAcknowledgeNotices && request.buttons == std::vector<MsgButton>{MsgButton::Ok})
            return MsgButton::Ok;
        return Pop(messageAnswers, "message box: " + request.text);
    }
    std::optional<SecretText> InputBox(const InputBoxRequest& request) override
    {
        inputs.push_back(request);
        auto answer = Pop(inputAnswers, "input box: " + request.caption);
        if (!answer) return std::nullopt;
        return SecretText(std::string(answer->substr(0, static_cast<std::size_t>(request.maxLength))));
    }
    std::optional<FileDialogResult> OpenFile(const FileDialogRequest& request) override
    {
        opens.push_back(request);
        return Pop(openAnswers, "open chooser");
    }
    std::optional<FileDialogResult> SaveFile(const FileDialogRequest& request) override
    {
        saves.push_back(request);
        return Pop(saveAnswers, "save chooser");
    }
    std::optional<FontSpec> ChooseFont(const FontSpec& current) override
    {
        fonts.push_back(current);
        return Pop(fontAnswers, "font chooser");
    }
    std::optional<Rgb> ChooseColor(Rgb current, CustomColors&) override
    {
        colors.push_back(current);
        return Pop(colorAnswers, "colour chooser");
    }

    std::unique_ptr<IProgressBox> ShowProgress(const UiText& caption, const UiText& what) override
    {
        progress.push_back({caption, what});
        bool cancel = false;
        if (!progressCancels.empty()) {
            cancel = progressCancels.front();
            progressCancels.pop_front();
        }
        return std::make_unique<Progress>(*this, progress.size() - 1, cancel);
    }

    bool AllAnswersUsed() const
    {
        return messageAnswers.empty() && progressCancels.empty() && inputAnswers.empty() && openAnswers.empty() && saveAnswers.empty()
            && fontAnswers.empty() && colorAnswers.empty();
    }

private:
    class Progress : public IProgressBox {
    public:
        Progress(ScriptedDialogs& owner, std::size_t index, bool cancel) : owner_(owner), index_(index), cancel_(cancel) {}
        void SetProgress(std::size_t done, std::size_t total) override
        {
            owner_.progress[index_].done = done;
            owner_.progress[index_].total = total;
            if (owner_.onProgress) owner_.onProgress(done, total);
        }
        bool CancelPressed() const override { return cancel_; }

    private:
        ScriptedDialogs& owner_;
        std::size_t index_;
        bool cancel_;
    };

    template <typename T>
    static T Pop(std::deque<T>& queue, const std::string& what)
    {
        if (queue.empty()) throw UnscriptedDialog{"unscripted " + what};
        T value = std::move(queue.front());
        queue.pop_front();
        return value;
    }
};

// The shell's open action, recorded.
class RecordingShell : public IShell {
public:
    std::vector<UiText> opened;
    void OpenUrl(const UiText& url) override { opened.push_back(url); }
};
