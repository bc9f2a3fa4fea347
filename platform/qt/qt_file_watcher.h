#pragma once
#include "file_watcher.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <string>

// Watches the file through inotify and its folder too, so that a file
// replaced by a rename or created again is seen, and re-arms the file's watch
// once a new file stands at its path. The paths are the file system's bytes
// (a name need not be UTF-8). A burst of notices settles into one call. While
// the program is not the active one the call waits, and coming back to it
// always makes one: it is also the check for file systems that send no
// notices. Nor does a call come while a modal box or chooser is up.
class QtFileWatcher : public QObject, public IFileWatcher {
public:
    QtFileWatcher();
    ~QtFileWatcher() override;
    void Watch(const UiText& path) override;
    void SetOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }

private:
    void Arm();
    void Unwatch(int& watch);
    void ReadNotices();
    void Settled();
    void Tell();

    int inotify_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    int fileWatch_ = -1, folderWatch_ = -1;
    QTimer settle_;
    std::string file_, folder_;
    std::function<void()> onChange_;
};
