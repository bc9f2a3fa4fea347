#include "about_box.h"
#include "form1.h"
#include "message_texts.h"
#include "qt_clipboard.h"
#include "qt_dialogs.h"

#include <QApplication>

#include <csignal>

int main(int, char* argv[])
{
    std::signal(SIGPIPE, SIG_IGN); // a save into a pipe whose reader quit fails instead of killing the editor
    std::signal(SIGXFSZ, SIG_IGN); // so does a save past the file-size limit
    // The program takes no command-line arguments, Qt's own options included.
    int argumentCount = 1;
    QApplication app(argumentCount, argv);
    QApplication::setApplicationName(kApplicationTitle);

    QtClipboard clipboard;
    QtDialogs dialogs;
    QtShell shell;
    TForm1 form({clipboard, dialogs, shell});
    Form1 = &form;
    dialogs.SetOwner(&form);
    TAboutBox aboutBox(shell, &form); // hidden until Help > About
    AboutBox = &aboutBox;

    form.show();
    return app.exec();
}
