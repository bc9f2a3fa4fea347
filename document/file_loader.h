#pragma once
// Reads a regular file in a worker thread, in large blocks, into chunks with
// their line starts, so that Document::Load() of the result costs nothing
// more. The caller is never blocked: it polls the state and the bytes read,
// or is called back (on the worker thread) with progress and at the end.
//
//   FileLoader::Options options;
//   options.limit = kMemoCapacity;
//   FileLoader loader(path, options);
//   ... poll loader.State() / BytesRead() / TotalBytes() from a timer, or use the callbacks
//   ... a Cancel button calls loader.Cancel(); the document stays as it was
//   if (loader.State() == FileLoader::Done) document.Load(loader.TakeText());
//   else if (loader.State() == FileLoader::Failed) show loader.ErrorMessage()
//
// The callbacks run on the worker thread: a GUI hands them to its own thread
// (a queued call) before it touches a widget; a large file is scanned on a
// second worker, which then makes the calls. Destroying the loader cancels
// the read and waits for the worker, which stops after the block it is reading;
// so a callback must never destroy its loader.

#include "chunked_text.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <thread>

class FileLoader {
public:
    enum Status { Running, Done, Failed, Cancelled };

    struct Options {
        // A file larger than this fails with EFBIG before anything is read.
        std::size_t limit = std::numeric_limits<std::size_t>::max();
        // Called after each block with the bytes read so far and the file's size.
        std::function<void(std::size_t read, std::size_t total)> onProgress;
        // Called once the state is no longer Running.
        std::function<void()> onFinished;
        // The chunk sizes of the text read (tests make them tiny).
        ChunkLimits chunkLimits;
        // Called with each block as it is read, before it joins the text,
        // for a scan over bytes still in the cache.
        std::function<void(std::string_view block)> onBlock;
    };

    explicit FileLoader(std::string path);
    FileLoader(std::string path, Options options);
    ~FileLoader();
    FileLoader(const FileLoader&) = delete;
    FileLoader& operator=(const FileLoader&) = delete;

    void Cancel() { cancel_.store(true); }
    Status State() const { return status_.load(std::memory_order_acquire); }
    std::size_t BytesRead() const { return read_.load(std::memory_order_relaxed); }
    std::size_t TotalBytes() const { return total_.load(std::memory_order_relaxed); }
    // Blocks until the worker ends; for tests and command-line use.
    void Wait();

    // After Failed: the errno value (ENOMEM when memory ran out, EFBIG over the
    // limit, EISDIR or EINVAL for what is not a regular file) and its text.
    int ErrorCode() const { return State() == Failed ? error_ : 0; }
    std::string ErrorMessage() const;

    // After Done: the text, once; empty otherwise.
    ChunkedText TakeText();

private:
    void Work();
    void ReadInto(int fd, std::size_t size, Status& status, int& error);
    void Finish(Status status, int error = 0);

    std::string path_;
    Options options_;
    std::atomic<bool> cancel_{false};
    std::atomic<Status> status_{Running};
    std::atomic<std::size_t> read_{0};
    std::atomic<std::size_t> total_{0};
    int error_ = 0;
    ChunkedText text_;
    std::thread worker_;
};
