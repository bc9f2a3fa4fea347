#include "document_files.h"

#include "command_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <random>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kCapacityMessage = "Text exceeds memo capacity";
constexpr const char* kWriteMessage = "Stream write error";

[[noreturn]] void CannotOpen(const UiText& path) { throw CommandError("Cannot open file " + path); }
[[noreturn]] void CannotCreate(const UiText& path) { throw CommandError("Cannot create file " + path); }
[[noreturn]] void WriteFailed() { throw CommandError(kWriteMessage); }

// A file descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int Fd() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// A named temporary file, removed unless it was renamed into place.
class TemporaryName {
public:
    TemporaryName() = default;
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    ~TemporaryName()
    {
        if (!name_.empty()) ::unlink(name_.c_str());
    }
    void Set(std::string name) { name_ = std::move(name); }
    const std::string& Name() const { return name_; }
    void Release() { name_.clear(); }

private:
    std::string name_;
};

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name nobody else uses in `folder`, for a file that lives only while saving.
std::string TemporaryPath(const std::string& folder)
{
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = folder + (folder.ends_with('/') ? ".vemtor-" : "/.vemtor-");
    for (int i = 0; i < 10; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name + ".tmp";
}

// The file a link leads to, so that saving through a link keeps the link.
std::string RealPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string result(real);
    std::free(real);
    return result;
}

// Writes all of `text` to a file opened for blocking writes.
bool WriteAll(int fd, std::string_view text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(fd, text.data() + written, std::min<std::size_t>(text.size() - written, 1u << 20));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false; // a full disk, the file-size limit, an I/O error
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// A pipe or a device. It stays non-blocking: a reader that takes nothing for
// `stalledLimit` ends the save with an error instead of freezing the window.
void WriteIntoStream(const UiText& path, std::string_view text, std::chrono::milliseconds stalledLimit)
{
    // Without a reader, opening a pipe fails at once (ENXIO) instead of waiting.
    const Descriptor out(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!out.Valid()) CannotCreate(path);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(out.Fd(), text.data() + written, std::min<std::size_t>(text.size() - written, 1u << 20));
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd wait{out.Fd(), POLLOUT, 0};
            int ready = 0;
            do {
                ready = ::poll(&wait, 1, static_cast<int>(stalledLimit.count()));
            } while (ready < 0 && errno == EINTR);
            if (ready <= 0) WriteFailed(); // nobody took more in time
            continue;
        }
        WriteFailed(); // EPIPE once the reader has gone, ENOSPC, EIO
    }
}

// The file itself, overwritten where it stands, for a folder that takes no
// temporary file. The room for the whole text is reserved before the first
// old byte is overwritten, so that a full disk or the file-size limit stops
// the save while the old file is still whole.
void WriteInPlace(const UiText& path, const std::string& target, std::string_view text)
{
    const Descriptor file(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    struct stat info {};
    if (!file.Valid() || ::fstat(file.Fd(), &info) != 0 || !S_ISREG(info.st_mode)) CannotCreate(path);
    const auto newSize = static_cast<off_t>(text.size());
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && text.size() > limit.rlim_cur)
        WriteFailed();
    if (newSize > 0 && ::fallocate(file.Fd(), 0, 0, newSize) != 0) {
        const int why = errno;
        if (::ftruncate(file.Fd(), info.st_size) != 0) { /* the size did not change */ }
        if (why == ENOSPC || why == EFBIG || why == EDQUOT) WriteFailed();
        throw CommandError("Cannot create file " + path
                           + ": its folder takes no temporary file, and the room to write it in place cannot be reserved");
    }
    if (::lseek(file.Fd(), 0, SEEK_SET) != 0 || !WriteAll(file.Fd(), text)) WriteFailed();
    if (newSize < info.st_size && ::ftruncate(file.Fd(), newSize) != 0) WriteFailed();
    if (::fsync(file.Fd()) != 0) WriteFailed();
}

// Makes the unnamed temporary file `fd` visible under a fresh name in `folder`.
bool GiveName(int fd, const std::string& folder, TemporaryName& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = TemporaryPath(folder);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0
            || ::linkat(fd, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH) == 0) {
            name.Set(std::move(candidate));
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// A regular file (or a new one): the text goes to a temporary file beside it,
// which replaces it once written and synced.
void ReplaceFile(const UiText& path, const std::string& target, const struct stat* old, std::string_view text)
{
    const std::string folder = FolderOf(target);
    // Readable by the owner only until the old file's permissions are set;
    // a new file gets the usual ones (the umask applies).
    const mode_t createMode = old ? 0600 : 0666;
    TemporaryName name;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
    const bool unnamed = fd >= 0;
    if (!unnamed && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No unnamed temporary files on this file system: a named one.
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            std::string candidate = TemporaryPath(folder);
            fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
            if (fd >= 0) name.Set(std::move(candidate));
            else if (errno != EEXIST) break;
        }
    }
    if (fd < 0) {
        if (old) return WriteInPlace(path, target, text);
        CannotCreate(path);
    }
    const Descriptor file(fd);
    if (!WriteAll(fd, text)) WriteFailed();
    if (old) {
        // The owner and group stay where the user may set them (root can,
        // others only to a group of their own); setuid and setgid go.
        if (::fchown(fd, old->st_uid, old->st_gid) != 0 && errno != EPERM && errno != EINVAL) CannotCreate(path);
        if (::fchmod(fd, old->st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID)) != 0) CannotCreate(path);
    }
    if (::fsync(fd) != 0) WriteFailed();
    if (unnamed && !GiveName(fd, folder, name)) CannotCreate(path);
    if (::rename(name.Name().c_str(), target.c_str()) != 0) CannotCreate(path);
    name.Release();
}

} // namespace

Text ReadDocumentFile(const UiText& path, std::size_t capacity)
{
    // Only a regular file: a pipe would wait for a writer forever (hence the
    // non-blocking open), and a device may never end.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.Valid() || ::fstat(file.Fd(), &info) != 0 || !S_ISREG(info.st_mode)) CannotOpen(path);
    if (static_cast<std::uintmax_t>(info.st_size) > capacity) throw CommandError(kCapacityMessage);
    Text bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(file.Fd(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) CannotOpen(path);
        if (count == 0) break;
        if (bytes.size() + static_cast<std::size_t>(count) > capacity) throw CommandError(kCapacityMessage);
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

void WriteDocumentFile(const UiText& path, std::string_view text, std::chrono::milliseconds stalledLimit)
{
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0; // through links
    if (exists && S_ISDIR(info.st_mode)) CannotCreate(path);
    if (exists && !S_ISREG(info.st_mode)) {
        // Renaming a file over a pipe or a device would replace the pipe or
        // the device itself: write into it.
        WriteIntoStream(path, text, stalledLimit);
        return;
    }
    ReplaceFile(path, exists ? RealPath(path) : path, exists ? &info : nullptr, text);
}
