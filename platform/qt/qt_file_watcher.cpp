#include "qt_file_watcher.h"

#include <QApplication>
#include <QGuiApplication>

#include <cerrno>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE | IN_MOVE_SELF | IN_DELETE_SELF;
constexpr std::uint32_t kFolderEvents = IN_ATTRIB | IN_MOVE | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

QtFileWatcher::QtFileWatcher()
{
    settle_.setSingleShot(true);
    connect(&settle_, &QTimer::timeout, this, [this] { Settled(); });
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(inotify_, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { ReadNotices(); });
    }
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && !file_.empty()) Tell();
    });
}

QtFileWatcher::~QtFileWatcher()
{
    notifier_.reset();
    if (inotify_ >= 0) ::close(inotify_);
}

void QtFileWatcher::Unwatch(int& watch)
{
    if (watch >= 0) ::inotify_rm_watch(inotify_, watch);
    watch = -1;
}

void QtFileWatcher::Watch(const UiText& path)
{
    Unwatch(fileWatch_);
    Unwatch(folderWatch_);
    settle_.stop();
    file_ = path;
    folder_ = path.empty() ? std::string() : FolderOf(path);
    Arm();
}

void QtFileWatcher::Arm()
{
    if (file_.empty() || inotify_ < 0) return;
    // A replaced file is a new inode: the watch goes to the file now at the
    // path (the same inode gives the same watch back).
    const int file = ::inotify_add_watch(inotify_, file_.c_str(), kFileEvents);
    if (file != fileWatch_) Unwatch(fileWatch_);
    fileWatch_ = file;
    if (folderWatch_ < 0) folderWatch_ = ::inotify_add_watch(inotify_, folder_.c_str(), kFolderEvents);
}

void QtFileWatcher::ReadNotices()
{
    alignas(inotify_event) char buffer[16 * 1024];
    bool any = false;
    for (;;) {
        const ssize_t got = ::read(inotify_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) { // notices were lost: look again
                any = true;
                continue;
            }
            if (event->wd != fileWatch_ && event->wd != folderWatch_) continue; // a watch let go of
            any = true;
            if (event->mask & IN_IGNORED) { // the watched file or folder is gone
                if (event->wd == fileWatch_) fileWatch_ = -1;
                if (event->wd == folderWatch_) folderWatch_ = -1;
            }
        }
    }
    if (any && !file_.empty()) settle_.start(150);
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
