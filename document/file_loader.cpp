#include "file_loader.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr std::size_t kBlock = 4 * 1024 * 1024;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

FileLoader::FileLoader(std::string path) : FileLoader(std::move(path), Options()) {}

FileLoader::FileLoader(std::string path, Options options)
    : path_(std::move(path)), options_(std::move(options)), text_(options_.chunkLimits)
{
    worker_ = std::thread([this] { Work(); });
}

FileLoader::~FileLoader()
{
    Cancel();
    if (worker_.joinable())
        worker_.join();
}

void FileLoader::Wait()
{
    if (worker_.joinable())
        worker_.join();
}

std::string FileLoader::ErrorMessage() const
{
    const int code = ErrorCode();
    if (code == 0)
        return {};
    return std::system_category().message(code);
}

ChunkedText FileLoader::TakeText()
{
    if (State() != Done)
        return {};
    return std::move(text_);
}

void FileLoader::Finish(Status status, int error)
{
    error_ = error;
    if (status != Done)
        text_.Clear();
    status_.store(status, std::memory_order_release);
    if (options_.onFinished)
        options_.onFinished();
}

void FileLoader::Work()
{
    // Non-blocking, so that opening a pipe nobody writes to cannot hang; it is refused below.
    const Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return Finish(Failed, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return Finish(Failed, errno);
    if (S_ISDIR(info.st_mode))
        return Finish(Failed, EISDIR);
    if (!S_ISREG(info.st_mode))
        return Finish(Failed, EINVAL);
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size > options_.limit)
        return Finish(Failed, EFBIG);
    total_.store(size, std::memory_order_relaxed);

    try {
        const auto block = std::make_unique<char[]>(kBlock);
        std::size_t done = 0;
        for (;;) {
            if (cancel_.load())
                return Finish(Cancelled);
            const ssize_t got = ::read(fd.get(), block.get(), kBlock);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return Finish(Failed, errno);
            }
            if (got == 0)
                break;
            done += static_cast<std::size_t>(got);
            if (done > options_.limit)   // the file grew while it was read
                return Finish(Failed, EFBIG);
            const std::string_view bytes(block.get(), static_cast<std::size_t>(got));
            if (options_.onBlock)
                options_.onBlock(bytes);
            text_.Append(bytes);
            read_.store(done, std::memory_order_relaxed);
            if (done > total_.load(std::memory_order_relaxed))
                total_.store(done, std::memory_order_relaxed);
            if (options_.onProgress)
                options_.onProgress(done, total_.load(std::memory_order_relaxed));
        }
    } catch (const std::bad_alloc&) {
        return Finish(Failed, ENOMEM);
    } catch (const std::length_error&) {
        return Finish(Failed, ENOMEM);
    }
    if (cancel_.load())
        return Finish(Cancelled);
    Finish(Done);
}
