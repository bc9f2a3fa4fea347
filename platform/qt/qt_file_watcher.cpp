#include "qt_file_watcher.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

QtFileWatcher::QtFileWatcher()
{
    settle_.setSingleShot(true);
    connect(&settle_, &QTimer::timeout, this, [this] { Settled(); });
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { settle_.start(150); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_.start(150); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && !file_.isEmpty()) Tell();
    });
}

void QtFileWatcher::Watch(const UiText& path)
{
    if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
    if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
    settle_.stop();
    file_ = path.empty() ? QString() : QFile::decodeName(QByteArray::fromStdString(path));
    folder_ = file_.isEmpty() ? QString() : QFileInfo(file_).absolutePath();
    Arm();
}

void QtFileWatcher::Arm()
{
    if (file_.isEmpty()) return;
    // A replaced file is a new inode: the old watch went with the old file.
    if (!watcher_.files().contains(file_) && QFileInfo::exists(file_)) watcher_.addPath(file_);
    if (!watcher_.directories().contains(folder_) && QFileInfo::exists(folder_)) watcher_.addPath(folder_);
}

void QtFileWatcher::Settled()
{
    Arm();
    // Otherwise the window is told when the program is active again.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) Tell();
}

void QtFileWatcher::Tell()
{
    // Not over another box or chooser: once it has closed.
    if (QApplication::activeModalWidget()) {
        settle_.start(500);
        return;
    }
    if (onChange_) onChange_();
}
