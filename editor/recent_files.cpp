#include "recent_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kHeader = "# vemtor recent files 1";

// A path as one line of plain ASCII: control bytes, spaces, '%' and every
// byte over 0x7E as %XX, so that any name the file system allows survives.
std::string Escape(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        if (c <= 0x20 || c == '%' || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool Unescape(const std::string& text, std::string& path)
{
    path.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            path += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return !path.empty() && path[0] == '/';
}

std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/') return path;
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

bool Exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Creates the folders down to `folder`, readable by the user alone.
void MakeFolders(const std::string& folder)
{
    std::string step;
    std::size_t from = 1;
    while (from <= folder.size()) {
        const std::size_t slash = folder.find('/', from);
        step = folder.substr(0, slash == std::string::npos ? folder.size() : slash);
        ::mkdir(step.c_str(), 0700);
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
}

// Another window's change of the list waits until this one's is written:
// each reads the list and writes it back changed, and without the lock one
// window's file would be lost. Without a store, or where the lock cannot be
// had, the change goes ahead as it is.
class StoreLock {
public:
    explicit StoreLock(const std::string& storePath)
    {
        if (storePath.empty()) return;
        const std::size_t slash = storePath.rfind('/');
        if (slash != std::string::npos && slash > 0) MakeFolders(storePath.substr(0, slash));
        fd_ = ::open((storePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~StoreLock()
    {
        if (fd_ >= 0) ::close(fd_); // lets the lock go
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

RecentFiles::RecentFiles(std::string storePath) : storePath_(std::move(storePath)) {}

std::string RecentFiles::DefaultStorePath()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string folder;
    if (state && state[0] == '/') {
        folder = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return {};
        folder = std::string(home) + "/.local/state";
    }
    return folder + "/vemtor/recent-files";
}

std::vector<RecentFile> RecentFiles::Load() const
{
    if (storePath_.empty()) return memory_;
    std::vector<RecentFile> files;
    std::ifstream in(storePath_, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != kHeader) return files;
    while (files.size() < kMaxFiles && std::getline(in, line)) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const auto encoding = TextEncodingFromName(line.substr(0, space));
        RecentFile file;
        if (!encoding || !Unescape(line.substr(space + 1), file.path)) continue; // a damaged line is skipped
        if (std::any_of(files.begin(), files.end(), [&](const RecentFile& seen) { return seen.path == file.path; }))
            continue;
        file.encoding = *encoding;
        files.push_back(std::move(file));
    }
    return files;
}

void RecentFiles::Store(const std::vector<RecentFile>& files)
{
    if (storePath_.empty()) {
        memory_ = files;
        return;
    }
    std::string text = std::string(kHeader) + "\n";
    for (const RecentFile& file : files)
        text += std::string(EncodingCommandName(file.encoding)) + " " + Escape(file.path) + "\n";
    // Written beside and renamed over, so that a reader never sees half a list.
    const std::string temporary = storePath_ + ".new-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return; // the list is a convenience: nothing to report
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (::close(fd) != 0 || !written || std::rename(temporary.c_str(), storePath_.c_str()) != 0)
        ::unlink(temporary.c_str());
}

void RecentFiles::Add(const std::string& path, TextEncoding encoding)
{
    if (path.empty()) return;
    const std::string absolute = Absolute(path);
    {
        const StoreLock lock(storePath_);
        std::vector<RecentFile> files = Load();
        // Files gone since leave room for ones that are there.
        std::erase_if(files, [&](const RecentFile& file) { return file.path == absolute || !Exists(file.path); });
        files.insert(files.begin(), RecentFile{absolute, encoding});
        if (files.size() > kMaxFiles) files.resize(kMaxFiles);
        Store(files);
    }
    if (alsoTell) alsoTell(absolute);
}

std::vector<RecentFile> RecentFiles::Existing() const
{
    std::vector<RecentFile> files = Load();
    std::erase_if(files, [](const RecentFile& file) { return !Exists(file.path); });
    return files;
}
