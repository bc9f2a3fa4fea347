#include "about_box.h"
#include "form1.h"
#include "memo_control.h"
#include "message_texts.h"
#include "qt_clipboard.h"
#include "qt_dialogs.h"

#include <QApplication>

int main(int, char* argv[])
{
    // The program takes no command-line arguments, Qt's own options included.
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
    return app.exec();
}
