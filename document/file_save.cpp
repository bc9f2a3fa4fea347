#include "file_save.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;
constexpr std::string_view kPrefix = ".vemtor-";
constexpr std::string_view kSuffix = ".tmp";
constexpr int kRandomLetters = 10;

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

private:
    int fd_;
};

// `.vemtor-<pid>-<random><suffix>`: the pid tells a later run whether the
// process that made it is gone, so the file is dead and may go.
std::string NewName(std::string_view suffix)
{
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name(kPrefix);
    name += std::to_string(::getpid());
    name += '-';
    for (int i = 0; i < kRandomLetters; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    name += suffix;
    return name;
}

// The pid in a temporary file's name, or 0.
pid_t PidOfTemporary(std::string_view name)
{
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return 0;
    name.remove_prefix(kPrefix.size());
    name.remove_suffix(kSuffix.size());
    const auto dash = name.find('-');
    if (dash == std::string_view::npos || name.size() - dash - 1 != kRandomLetters) return 0;
    for (const char c : name.substr(dash + 1))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return 0;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
    if (error != std::errc() || end != name.data() + dash || pid <= 0) return 0;
    return pid;
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Temporary files of this user whose process is gone (killed before it could
// remove them) are removed.
void RemoveDeadTemporaries(int folder)
{
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const pid_t pid = PidOfTemporary(entry->d_name);
        if (pid == 0 || Alive(pid)) continue;
        struct stat info {};
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid())
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(listing);
}

mode_t CurrentUmask()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

void SyncFolder(int folder)
{
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Copies everything from `from` (at its start) to `to` (at its start).
bool CopyAll(int from, int to)
{
    char buffer[64 * 1024];
    off_t at = 0;
    for (;;) {
        const ssize_t count = ::pread(from, buffer, sizeof buffer, at);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return false;
        if (count == 0) return true;
        for (ssize_t done = 0; done < count;) {
            const ssize_t put = ::pwrite(to, buffer + done, static_cast<std::size_t>(count - done), at + done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                if (put == 0) errno = ENOSPC;
                return false;
            }
            done += put;
        }
        at += count;
    }
}

} // namespace

FileSaveError::FileSaveError(SaveStep step, int error)
    : std::runtime_error(error ? std::strerror(error) : "the file cannot be saved"), step_(step), error_(error)
{
}

bool MayFollowLink(const struct stat& link, const struct stat& folder)
{
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == folder.st_uid || link.st_uid == ::geteuid();
}

bool IsTemporaryName(std::string_view name) { return PidOfTemporary(name) != 0; }

FileSave::FileSave(const std::string& path, const SaveOptions& options) : options_(options)
{
    try {
        Open(path);
    } catch (...) {
        Discard();
        if (folder_ >= 0) ::close(folder_);
        throw;
    }
}

FileSave::~FileSave()
{
    if (!committed_) Discard();
    if (folder_ >= 0) ::close(folder_);
}

void FileSave::Fail(SaveStep step, int error)
{
    Discard();
    throw FileSaveError(step, error);
}

void FileSave::Open(const std::string& path)
{
    // Follow the links one by one, each looked at beside its folder, so that
    // a path near PATH_MAX and the names made beside it stay short.
    std::string target = path;
    for (int hops = 0;; ++hops) {
        const auto slash = target.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        base_ = slash == std::string::npos ? target : target.substr(slash + 1);
        if (base_.empty() || base_ == "." || base_ == "..") throw FileSaveError(SaveStep::Folder, EISDIR);
        if (folder_ >= 0) ::close(std::exchange(folder_, -1));
        folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder_ < 0) throw FileSaveError(SaveStep::LookUp, errno);
        struct stat link {};
        if (::fstatat(folder_, base_.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) throw FileSaveError(SaveStep::LookUp, errno);
            break; // a new file (a dangling link's target among them)
        }
        if (!S_ISLNK(link.st_mode)) {
            exists_ = true;
            old_ = link;
            break;
        }
        if (hops == 40) throw FileSaveError(SaveStep::LookUp, ELOOP);
        struct stat shared {};
        if (::fstat(folder_, &shared) != 0) throw FileSaveError(SaveStep::LookUp, errno);
        if (!MayFollowLink(link, shared)) throw FileSaveError(SaveStep::UnsafeLink, EACCES);
        std::vector<char> next(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 255) + 2);
        const ssize_t length = ::readlinkat(folder_, base_.c_str(), next.data(), next.size());
        if (length < 0) throw FileSaveError(SaveStep::LookUp, errno);
        if (static_cast<std::size_t>(length) >= next.size()) throw FileSaveError(SaveStep::LookUp, ENAMETOOLONG);
        const std::string_view into(next.data(), static_cast<std::size_t>(length));
        target = into.starts_with('/') ? std::string(into) : folder + "/" + std::string(into);
    }

    if (exists_ && S_ISDIR(old_.st_mode)) throw FileSaveError(SaveStep::Folder, EISDIR);
    if (exists_ && !S_ISREG(old_.st_mode)) {
        // Renaming over a pipe or a device would replace the pipe or the
        // device itself: write into it. Without a reader, a non-blocking
        // open of a pipe fails at once (ENXIO) instead of waiting.
        mode_ = Mode::Stream;
        const int flags = O_WRONLY | O_CLOEXEC | (options_.stalledLimit.count() > 0 ? O_NONBLOCK : 0);
        fd_ = ::openat(folder_, base_.c_str(), flags);
        if (fd_ < 0) throw FileSaveError(SaveStep::Create, errno);
        return;
    }
    if (exists_) {
        if (options_.readOnly == ReadOnlySave::Refuse &&
            (!(old_.st_mode & S_IWUSR) ||
             (::faccessat(folder_, base_.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)))
            throw FileSaveError(SaveStep::ReadOnly, EACCES);
        if (options_.requireWritable) {
            const int probe = ::openat(folder_, base_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (probe < 0) throw FileSaveError(SaveStep::NotWritable, errno);
            ::close(probe);
        }
    }
    RemoveDeadTemporaries(folder_);
    if (exists_ && old_.st_nlink > 1) OpenInPlace();
    else OpenTemporary();
}

void FileSave::OpenTemporary()
{
    // The owner alone may read it while it is written: it may hold a
    // decrypted text that the finished file protects.
    fd_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        unnamed_ = true;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            std::string name = NewName(kSuffix);
            fd_ = ::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd_ >= 0) temporary_ = std::move(name);
            else if (errno != EEXIST) break;
        }
    }
    if (fd_ < 0) {
        const int error = errno;
        Fail(error == EACCES || error == EPERM || error == EROFS ? SaveStep::FolderLocked : SaveStep::Create, error);
    }
    if (!exists_) return;
    // Another user's file stays theirs (root may give it back) or is not
    // saved; a group the user is not in is the one thing that may change.
    if (::fchown(fd_, old_.st_uid, old_.st_gid) != 0) {
        const int error = errno;
        if (old_.st_uid != ::geteuid()) Fail(SaveStep::OtherOwner, error);
        if (error != EPERM && error != EINVAL) Fail(SaveStep::Attributes, error);
    }
}

// A file with several names keeps its inode, so that every name sees the new
// text. A synced copy of the old text beside it comes first; without one the
// save is refused.
void FileSave::OpenInPlace()
{
    mode_ = Mode::InPlace;
    const Descriptor source(::openat(folder_, base_.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.Fd() < 0) Fail(SaveStep::Backup, errno);
    fd_ = ::openat(folder_, base_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) Fail(SaveStep::Create, errno);
    int backup = -1;
    for (int attempt = 0; attempt < 100 && backup < 0; ++attempt) {
        std::string name = NewName(".bak");
        backup = ::openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (backup >= 0) backup_ = std::move(name);
        else if (errno != EEXIST) break;
    }
    if (backup < 0) Fail(SaveStep::Backup, errno);
    const Descriptor copy(backup);
    if (!CopyAll(source.Fd(), copy.Fd()) || ::fsync(copy.Fd()) != 0) Fail(SaveStep::Backup, errno);
    SyncFolder(folder_);
}

int FileSave::TemporaryFolder() const { return temporary_.empty() ? -1 : folder_; }

const char* FileSave::TemporaryName() const { return temporary_.c_str(); }

void FileSave::Write(std::string_view bytes)
{
    if (buffer_.size() + bytes.size() > kBufferSize) Flush();
    if (bytes.size() >= kBufferSize) {
        WriteOut(bytes);
        return;
    }
    if (buffer_.capacity() < kBufferSize) buffer_.reserve(kBufferSize);
    buffer_ += bytes;
}

void FileSave::Flush()
{
    if (buffer_.empty()) return;
    WriteOut(buffer_);
    buffer_.clear();
}

void FileSave::WriteOut(std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd_, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (count > 0) {
            done += static_cast<std::size_t>(count);
            written_ += count;
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && mode_ == Mode::Stream) {
            // A reader that takes nothing for the limit ends the save instead
            // of freezing the window.
            pollfd wait{fd_, POLLOUT, 0};
            int ready = 0;
            do {
                ready = ::poll(&wait, 1, static_cast<int>(options_.stalledLimit.count()));
            } while (ready < 0 && errno == EINTR);
            if (ready == 0) Fail(SaveStep::Stalled, EAGAIN);
            if (ready < 0) Fail(SaveStep::Write, errno);
            continue;
        }
        Fail(SaveStep::Write, count < 0 ? errno : ENOSPC); // full disk, file-size limit, EPIPE, EIO
    }
}

// Extended attributes (ACLs among them) go over to the new file; a file
// system without them, or a namespace only the privileged may write, drops them.
void FileSave::KeepAttributes()
{
    const std::string old = ProcPath(folder_) + "/" + base_;
    std::vector<char> names(1024);
    ssize_t length;
    while ((length = ::listxattr(old.c_str(), names.data(), names.size())) < 0 && errno == ERANGE)
        names.resize(names.size() * 4);
    if (length < 0) {
        if (errno == ENOTSUP) return;
        Fail(SaveStep::Attributes, errno);
    }
    std::vector<char> value;
    for (const char* name = names.data(); name < names.data() + length; name += std::strlen(name) + 1) {
        const ssize_t size = ::getxattr(old.c_str(), name, nullptr, 0);
        if (size < 0 && errno == ENODATA) continue;
        if (size < 0) Fail(SaveStep::Attributes, errno);
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::getxattr(old.c_str(), name, value.data(), value.size());
        if (got < 0) Fail(SaveStep::Attributes, errno);
        if (::fsetxattr(fd_, name, value.data(), static_cast<std::size_t>(got), 0) == 0) continue;
        const std::string_view space(name);
        const bool privileged = space.starts_with("trusted.") || space.starts_with("security.");
        if (errno == ENOTSUP || (privileged && (errno == EPERM || errno == EACCES))) continue;
        Fail(SaveStep::Attributes, errno);
    }
}

void FileSave::Commit()
{
    Flush();
    switch (mode_) {
    case Mode::Stream:
        break;
    case Mode::InPlace:
        if (::ftruncate(fd_, written_) != 0 || ::fsync(fd_) != 0) Fail(SaveStep::Write, errno);
        ::unlinkat(folder_, backup_.c_str(), 0);
        backup_.clear();
        break;
    case Mode::Replace:
        Install();
        break;
    }
    committed_ = true;
    ::close(std::exchange(fd_, -1)); // the bytes are synced and in place already
}

// Owner (set when the temporary file was made), attributes, mode, the bytes
// on disk, and only then the target's name, in one rename.
void FileSave::Install()
{
    mode_t mode = 0;
    if (exists_) {
        KeepAttributes();
        // New contents have not earned setuid and setgid.
        mode = old_.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID);
    } else {
        mode = 0666 & ~CurrentUmask();
    }
    if (::fchmod(fd_, mode) != 0) Fail(SaveStep::Attributes, errno);
    // On disk before it takes the name, so that a crash cannot leave an empty
    // file in the old one's place.
    if (::fsync(fd_) != 0) Fail(SaveStep::Write, errno);
    if (unnamed_) {
        const std::string self = ProcPath(fd_);
        const auto link = [&](const char* name) {
            return ::linkat(AT_FDCWD, self.c_str(), folder_, name, AT_SYMLINK_FOLLOW) == 0 ||
                   (errno != EEXIST && ::linkat(fd_, "", folder_, name, AT_EMPTY_PATH) == 0);
        };
        if (!exists_) {
            if (link(base_.c_str())) {
                SyncFolder(folder_);
                return;
            }
            if (errno != EEXIST) Fail(SaveStep::Replace, errno);
        }
        for (int attempt = 0; attempt < 100 && temporary_.empty(); ++attempt) {
            std::string name = NewName(kSuffix);
            if (link(name.c_str())) temporary_ = std::move(name);
            else if (errno != EEXIST) Fail(SaveStep::Replace, errno);
        }
        if (temporary_.empty()) Fail(SaveStep::Replace, EEXIST);
    }
    if (::renameat(folder_, temporary_.c_str(), folder_, base_.c_str()) != 0) Fail(SaveStep::Replace, errno);
    temporary_.clear();
    SyncFolder(folder_);
}

void FileSave::Discard() noexcept
{
    if (mode_ == Mode::InPlace && !backup_.empty() && fd_ >= 0 && written_ > 0) {
        // Puts the old text back; the backup stays when that fails.
        const Descriptor backup(::openat(folder_, backup_.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        if (backup.Fd() >= 0 && ::fstat(backup.Fd(), &info) == 0 && CopyAll(backup.Fd(), fd_) &&
            ::ftruncate(fd_, info.st_size) == 0 && ::fsync(fd_) == 0)
            ::unlinkat(folder_, backup_.c_str(), 0);
        backup_.clear();
    } else if (!backup_.empty()) {
        ::unlinkat(folder_, backup_.c_str(), 0); // nothing was written yet
        backup_.clear();
    }
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temporary_.empty()) {
        ::unlinkat(folder_, temporary_.c_str(), 0);
        temporary_.clear();
    }
}

void SaveFile(const std::string& path, const SpanSource& source, const SaveOptions& options)
{
    FileSave save(path, options);
    source([&](std::string_view span) { save.Write(span); });
    save.Commit();
}
