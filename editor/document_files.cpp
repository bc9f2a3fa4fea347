#include "document_files.h"

#include "command_error.h"
#include "display_path.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kCapacityMessage = "Text exceeds memo capacity";
constexpr const char* kWriteMessage = "Stream write error";

[[noreturn]] void CannotOpen(const UiText& path) { throw CommandError("Cannot open file " + DisplayPath(path)); }

// The editor's words for a save that stopped.
[[noreturn]] void Refused(const UiText& path, const FileSaveError& failure)
{
    const UiText file = DisplayPath(path);
    std::string why;
    switch (failure.Step()) {
    case SaveStep::Write:
    case SaveStep::Stalled: throw CommandError(kWriteMessage);
    case SaveStep::ReadOnly: throw ReadOnlyFileError("The file " + file + " is read-only");
    case SaveStep::FolderLocked:
        why = failure.Error() == EROFS ? ": it is on a read-only file system"
                                       : ": its folder cannot be written, so the file cannot be replaced safely";
        break;
    case SaveStep::OtherOwner: why = ": it belongs to another user, and saving it would make it yours"; break;
    case SaveStep::UnsafeLink:
        why = ": it is a symbolic link that another user owns in a shared folder, so it is not followed";
        break;
    case SaveStep::Backup:
        why = ": it has more than one name, and no backup copy of it can be made beside it to keep it safe "
              "while it is overwritten";
        break;
    case SaveStep::Attributes:
        why = std::string(": its owner, permissions or attributes cannot be kept (") + std::strerror(failure.Error()) + ")";
        break;
    default: break; // as the system's own messages would say little more
    }
    throw CommandError("Cannot create file " + file + why);
}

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

void WriteDocumentFile(const UiText& path, const SpanSource& text, ReadOnlySave readOnly,
                       std::chrono::milliseconds stalledLimit)
{
    SaveOptions options;
    options.readOnly = readOnly;
    options.stalledLimit = stalledLimit;
    try {
        SaveFile(path, text, options);
    } catch (const FileSaveError& failure) {
        Refused(path, failure);
    }
}

void WriteDocumentFile(const UiText& path, std::string_view text, ReadOnlySave readOnly,
                       std::chrono::milliseconds stalledLimit)
{
    WriteDocumentFile(path, [text](const SpanSink& sink) { sink(text); }, readOnly, stalledLimit);
}
