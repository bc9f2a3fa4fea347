#include "about_box.h"
#include "form1.h"
#include "message_texts.h"
#include "qt_clipboard.h"
#include "qt_dialogs.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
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
