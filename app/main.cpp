#include "about_box.h"
#include "command_line.h"
#include "form1.h"
#include "memo_control.h"
#include "message_texts.h"
#include "qt_clipboard.h"
#include "qt_dialogs.h"

#include <QApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char* argv[])
{
    const CommandLine commandLine = ParseCommandLine({argv + 1, argv + argc});
    switch (commandLine.action) {
    case CommandLine::Action::Help: std::fputs(HelpText().c_str(), stdout); return 0;
    case CommandLine::Action::Version: std::puts("vemtor " VEMTOR_VERSION); return 0;
    case CommandLine::Action::Usage: std::fprintf(stderr, "%s\n", UsageLine().c_str()); return 2;
    case CommandLine::Action::Run: break;
    }

    std::signal(SIGPIPE, SIG_IGN); // a save into a pipe whose reader quit fails instead of killing the editor
    std::signal(SIGXFSZ, SIG_IGN); // so does a save past the file-size limit
    // Qt sees none of the arguments: they are all the program's own.
    int argumentCount = 1;
    QApplication app(argumentCount, argv);
    QApplication::setApplicationName(kApplicationTitle);

    QtClipboard clipboard;
    QtDialogs dialogs;
    QtShell shell;
    MemoControl memo(clipboard); // outlives the window, which takes its view
    TForm1 form({clipboard, dialogs, shell, memo, memo.Widget()});
    Form1 = &form;
    dialogs.SetOwner(&form);
    TAboutBox aboutBox(shell, &form); // hidden until Help > About
    AboutBox = &aboutBox;

    form.show();
    if (!commandLine.file.empty()) form.OpenAtStart(commandLine.file, commandLine.encoding);
    return app.exec();
}
