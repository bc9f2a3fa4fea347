#pragma once
#include "file_watcher.h"

#include <vector>

// A watcher for tests: it records what it was asked to watch, and Fire()
// plays the change notice a real watcher would send.
class FakeFileWatcher : public IFileWatcher {
public:
    UiText watched;
    std::vector<UiText> watchCalls;

    void Watch(const UiText& path) override
    {
        watched = path;
        watchCalls.push_back(path);
    }
    void SetOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }
    void Fire() const
    {
        if (onChange_) onChange_();
    }

private:
    std::function<void()> onChange_;
};
