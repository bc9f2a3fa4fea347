#include "file_loader.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <span>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBlock = 4 * 1024 * 1024;
// Files from this size on are read and scanned at once, in blocks this large.
constexpr std::size_t kPipelineFrom = 8 * 1024 * 1024;
constexpr std::size_t kPipelineBlock = 2 * 1024 * 1024;

// The thread that reads a large file while the loader's worker scans and
// indexes what it read before. It reads block after block into the window
// of the text's memory the worker gives it, and hands each block over; at the
// window's end it waits for the next one. It allocates and frees nothing, so
// that it never takes a memory arena of its own (a C++ thread frees its state
// as it starts: hence a POSIX thread, on a small stack).
class ReadingThread {
public:
    struct Event {
        enum Kind { Block, WindowFull, End } kind = End;
        std::string_view bytes;   // a Block
        FileLoader::Status status = FileLoader::Done;   // the End's
        int error = 0;
    };

    // Throws std::system_error when there is no thread to be had.
    ReadingThread(int fd, std::size_t limit, const std::atomic<bool>& cancel) : fd_(fd), limit_(limit), cancel_(cancel)
    {
        pthread_attr_t attributes;
        int error = ::pthread_attr_init(&attributes);
        if (error == 0) {
            ::pthread_attr_setstacksize(&attributes, kStack);
            error = ::pthread_create(&thread_, &attributes, &ReadingThread::Start, this);
            ::pthread_attr_destroy(&attributes);
        }
        if (error != 0)
            throw std::system_error(error, std::system_category(), "no thread to read with");
    }
    ~ReadingThread()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        ::pthread_join(thread_, nullptr);
    }
    ReadingThread(const ReadingThread&) = delete;
    ReadingThread& operator=(const ReadingThread&) = delete;

    // Where to read next; after a WindowFull, or at the start.
    void GiveWindow(std::span<char> window)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            window_ = window;
            at_ = 0;
        }
        changed_.notify_all();
    }
    // The next event, in the order of the file; waits for it.
    Event Next()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return count_ > 0; });
        const Event event = events_[first_];
        first_ = (first_ + 1) % kEvents;
        --count_;
        changed_.notify_all();
        return event;
    }

private:
    static constexpr std::size_t kEvents = 64;
    static constexpr std::size_t kStack = 256 * 1024;

    static void* Start(void* self)
    {
        static_cast<ReadingThread*>(self)->Run();
        return nullptr;
    }

    // Waits for room in the queue; false when told to stop.
    bool Post(std::unique_lock<std::mutex>& lock, const Event& event)
    {
        changed_.wait(lock, [this] { return count_ < kEvents || stop_; });
        if (stop_)
            return false;
        events_[(first_ + count_) % kEvents] = event;
        ++count_;
        changed_.notify_all();
        return true;
    }

    void Run()
    {
        std::size_t done = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        const auto end = [&](FileLoader::Status status, int error) {
            Event event;
            event.status = status;
            event.error = error;
            Post(lock, event);
        };
        for (;;) {
            changed_.wait(lock, [this] { return at_ < window_.size() || stop_; });
            if (stop_)
                return;
            if (cancel_.load())
                return end(FileLoader::Cancelled, 0);
            char* into = window_.data() + at_;
            const std::size_t most = std::min(kPipelineBlock, window_.size() - at_);
            lock.unlock();
            const ssize_t got = ::read(fd_, into, most);
            const int error = errno;
            lock.lock();
            if (got < 0) {
                if (error == EINTR)
                    continue;
                return end(FileLoader::Failed, error);
            }
            if (got == 0)
                return end(FileLoader::Done, 0);
            done += static_cast<std::size_t>(got);
            if (done > limit_)   // the file grew while it was read
                return end(FileLoader::Failed, EFBIG);
            at_ += static_cast<std::size_t>(got);
            Event block;
            block.kind = Event::Block;
            block.bytes = std::string_view(into, static_cast<std::size_t>(got));
            if (!Post(lock, block))
                return;
            if (at_ == window_.size()) {
                Event full;
                full.kind = Event::WindowFull;
                if (!Post(lock, full))
                    return;
            }
        }
    }

    const int fd_;
    const std::size_t limit_;
    const std::atomic<bool>& cancel_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::span<char> window_;
    std::size_t at_ = 0;
    bool stop_ = false;
    Event events_[kEvents];
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    pthread_t thread_{};
};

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
        Status status = Done;
        int error = 0;
        ReadInto(fd.get(), size, status, error);
        if (status != Done)
            return Finish(status, error);
    } catch (const std::bad_alloc&) {
        return Finish(Failed, ENOMEM);
    } catch (const std::length_error&) {
        return Finish(Failed, ENOMEM);
    } catch (const std::system_error&) {   // no thread for the scan
        return Finish(Failed, ENOMEM);
    }
    if (cancel_.load())
        return Finish(Cancelled);
    Finish(Done);
}

// The bytes are read straight into the text's memory, and scanned and cut
// into chunks there. A large file is read by a thread of its own while this
// one scans and indexes what was read before, so that neither waits for the
// other.
void FileLoader::ReadInto(int fd, std::size_t size, Status& status, int& error)
{
    ChunkReader reader(text_, size);
    std::size_t taken = 0;
    const auto takeIn = [&](std::string_view block) {
        if (options_.onBlock)
            options_.onBlock(block);
        reader.Added(block.size());
        taken += block.size();
        read_.store(taken, std::memory_order_relaxed);
        if (taken > total_.load(std::memory_order_relaxed))
            total_.store(taken, std::memory_order_relaxed);
        if (options_.onProgress)
            options_.onProgress(taken, total_.load(std::memory_order_relaxed));
    };
    const std::size_t unlimited = std::numeric_limits<std::size_t>::max();

    if (size >= kPipelineFrom) {
        ReadingThread reading(fd, options_.limit, cancel_);
        reading.GiveWindow(reader.Room(unlimited));
        for (;;) {
            const ReadingThread::Event event = reading.Next();
            if (cancel_.load()) {   // the reading thread may be far ahead: stop taking its blocks in
                status = Cancelled;
                break;
            }
            if (event.kind == ReadingThread::Event::End) {
                status = event.status, error = event.error;
                break;
            }
            if (event.kind == ReadingThread::Event::WindowFull) {
                reading.GiveWindow(reader.Room(unlimited));   // every byte of the window is taken in: the next slab
                continue;
            }
            takeIn(event.bytes);
        }
    } else {
        std::size_t done = 0;
        for (;;) {
            if (cancel_.load()) {
                status = Cancelled;
                break;
            }
            const std::span<char> room = reader.Room(kBlock);
            const ssize_t got = ::read(fd, room.data(), room.size());
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                status = Failed, error = errno;
                break;
            }
            if (got == 0)
                break;
            done += static_cast<std::size_t>(got);
            if (done > options_.limit) {   // the file grew while it was read
                status = Failed, error = EFBIG;
                break;
            }
            takeIn(std::string_view(room.data(), static_cast<std::size_t>(got)));
        }
    }
    if (status == Done)
        reader.Finish();
}
