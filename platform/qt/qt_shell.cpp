#include "qt_dialogs.h"

#include <QDesktopServices>
#include <QUrl>

// The desktop's URL handler starts the user's browser; its answer is not examined.
void QtShell::OpenUrl(const UiText& url)
{
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (address.isValid()) QDesktopServices::openUrl(address);
}
