#include "about_box.h"
#include "command_line.h"
#include "desktop_recent_files.h"
#include "form1.h"
#include "memo_control.h"
#include "memory_limit.h"
#include "message_texts.h"
#include "qt_clipboard.h"
#include "qt_dialogs.h"
#include "qt_file_watcher.h"
#include "recent_files.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Set when Qt could not start a thread while the application object was made:
// with little address space left (ulimit -v) the window system's reader
// thread fails, and the window would stay black and never answer.
bool threadFailedAtStart = false;
QtMessageHandler previousHandler = nullptr;

void WatchStartMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("QThread::start: Thread creation error"))) threadFailedAtStart = true;
    if (previousHandler) previousHandler(type, context, message);
}

} // namespace

int main(int argc, char* argv[])
{
    const CommandLine commandLine = ParseCommandLine({argv + 1, argv + argc});
    switch (commandLine.action) {
    case CommandLine::Action::Help: std::fputs(HelpText().c_str(), stdout); return 0;
    case CommandLine::Action::Version: std::puts("vemtor " VEMTOR_VERSION); return 0;
    case CommandLine::Action::Usage: std::fputs(ProblemAndUsage(commandLine).c_str(), stderr); return 2;
    case CommandLine::Action::Run: break;
    }

    std::signal(SIGPIPE, SIG_IGN); // a save into a pipe whose reader quit fails instead of killing the editor
    std::signal(SIGXFSZ, SIG_IGN); // so does a save past the file-size limit
    // Qt sees none of the arguments: they are all the program's own.
    int argumentCount = 1;
    FitThreadsUnderMemoryLimit();
    previousHandler = qInstallMessageHandler(WatchStartMessages);
    QApplication app(argumentCount, argv);
    qInstallMessageHandler(previousHandler);
    if (threadFailedAtStart) {
        std::fputs("vemtor: not enough memory to start (a thread of the window system could not be created)\n", stderr);
        return 1;
    }
    QApplication::setApplicationName(kApplicationTitle);

    QtClipboard clipboard;
    QtDialogs dialogs;
    QtShell shell;
    MemoControl memo(clipboard); // outlives the window, which takes its view
    QtFileWatcher watcher;
    RecentFiles recentFiles(RecentFiles::DefaultStorePath());
    recentFiles.alsoTell = AddToDesktopRecentFiles;
    TForm1 form({clipboard, dialogs, shell, memo, memo.Widget(), &watcher, &recentFiles});
    Form1 = &form;
    dialogs.SetOwner(&form);
    TAboutBox aboutBox(shell, &form); // hidden until Help > About
    AboutBox = &aboutBox;

    form.show();
    if (!commandLine.file.empty()) form.OpenAtStart(commandLine.file, commandLine.encoding);
    return app.exec();
}
