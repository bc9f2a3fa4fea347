#include "qt_dialogs.h"

#include <QDesktopServices>
#include <QUrl>

void QtShell::OpenUrl(const UiText& url)
{
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}
