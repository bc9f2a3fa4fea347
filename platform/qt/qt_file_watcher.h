#pragma once
#include "file_watcher.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

// Watches the file through inotify (QFileSystemWatcher) and its folder too,
// so that a file replaced by a rename or created again is seen, and re-arms
// the file's watch once a new file stands at its path. A burst of notices
// settles into one call. While the program is not the active one the call
// waits, and coming back to it always makes one: it is also the check for
// file systems that send no notices. Nor does a call come while a modal box
// or chooser is up.
class QtFileWatcher : public QObject, public IFileWatcher {
public:
    QtFileWatcher();
    void Watch(const UiText& path) override;
    void SetOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }

private:
    void Arm();
    void Settled();
    void Tell();

    QFileSystemWatcher watcher_;
    QTimer settle_;
    QString file_, folder_;
    std::function<void()> onChange_;
};
