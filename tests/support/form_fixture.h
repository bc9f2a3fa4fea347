#pragma once
// A main window wired to the scripted dialogs, an in-memory clipboard and a
// recording shell, for the GUI suites (run offscreen).
#include "cp1251.h"
#include "fake_clipboard.h"
#include "edit_view.h"
#include "form1.h"
#include "memo_control.h"
#include "scripted_dialogs.h"

#include <QAction>
#include <QTest>
#include <QString>

#include <chrono>
#include <memory>

struct FormFixture {
    FakeClipboard clipboard;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    MemoControl memoControl{clipboard};
    std::unique_ptr<TForm1> form;

    // The editor's clock: it moves only when a test waits, so that runs of
    // typing never end at a pause the machine's speed makes.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};

    FormFixture()
        : form(std::make_unique<TForm1>(TForm1::Services{clipboard, dialogs, shell, memoControl, memoControl.Widget()}))
    {
        Form1 = form.get();
        memoControl.View()->Doc().SetClock([this] { return now; });
    }
    ~FormFixture()
    {
        if (Form1 == form.get()) Form1 = nullptr;
    }

    IEditControl& memo() { return form->Memo1(); }
    EditView* widget() const { return qobject_cast<EditView*>(form->MemoWidget()); }
    // Shows the window and puts the keyboard focus in the editor, for tests
    // that send keys. False when the window never showed.
    [[nodiscard]] bool ShowWithEditorFocus()
    {
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) return false;
        form->MemoWidget()->setFocus();
        return true;
    }
    // Texts are UTF-8 in test sources and in the editor alike.
    static Text cp(const char* utf8) { return utf8; }
    static QString qs(const Text& text) { return QString::fromStdString(text); }
};
