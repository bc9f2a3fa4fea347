#pragma once
#include "text.h"
#include "text_codec.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The files last opened or saved, newest first, each with the encoding it was
// read or written in, so that opening it again from the list reads it the
// same way. The list lives in a small file of the program's own, re-read
// before each change, so that several windows keep one list between them.
struct RecentFile {
    std::string path; // absolute, as the file system's bytes
    TextEncoding encoding = TextEncoding::Utf8;
};

class RecentFiles {
public:
    static constexpr std::size_t kMaxFiles = 10;

    // `storePath` empty: the list is kept in memory only.
    explicit RecentFiles(std::string storePath = {});

    // $XDG_STATE_HOME/vemtor/recent-files, by default under ~/.local/state.
    static std::string DefaultStorePath();

    // `path` to the top of the list (once), with its encoding; also handed
    // to `alsoTell` when set (the desktop's own list).
    void Add(const std::string& path, TextEncoding encoding);
    std::function<void(const std::string& path)> alsoTell;
    // The list as it stands now, leaving out the files that no longer exist.
    std::vector<RecentFile> Existing() const;

private:
    std::vector<RecentFile> Load() const;
    void Store(const std::vector<RecentFile>& files);

    std::string storePath_;
    std::vector<RecentFile> memory_; // when there is no store
};
