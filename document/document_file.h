#pragma once
// Document files in their encodings, GUI-free: a file is read, its encoding
// recognised (or given), and its bytes become the document's storage as they
// are (UTF-8 with a byte-order mark loses only the mark, UTF-16 becomes
// UTF-8); a save writes the storage back in the file's encoding.
#include "chunked_text.h"
#include "command_error.h"
#include "file_loader.h"
#include "file_save.h"
#include "memo_capacity.h"
#include "text.h"
#include "text_codec.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <functional>
#include <optional>
#include <string>

// A document file read and recognised in a worker thread. The caller keeps
// its event loop turning and polls Finished(); Cancel() stops the read after
// the block being read. Destroying it cancels and waits for the worker.
class BackgroundFileRead {
public:
    // `encoding` overrides the recognition; a file larger than `capacity` is refused.
    // `onFinished` is called on the worker thread once Finished() is true (a GUI
    // wakes its own thread with it).
    BackgroundFileRead(UiText path, std::optional<TextEncoding> encoding, std::size_t capacity = kMemoCapacity,
                       std::function<void()> onFinished = {});
    ~BackgroundFileRead() { Cancel(); }
    BackgroundFileRead(const BackgroundFileRead&) = delete;
    BackgroundFileRead& operator=(const BackgroundFileRead&) = delete;

    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    std::size_t BytesRead() const { return loader_.BytesRead(); }
    std::size_t TotalBytes() const { return loader_.TotalBytes(); }
    void Cancel();

    struct Result {
        ChunkedText text;                          // in `storage`
        TextEncoding storage = TextEncoding::Utf8; // StorageOf(encoding)
        TextEncoding encoding = TextEncoding::Utf8;
    };
    // Once Finished(): the text, or nothing when it was cancelled. Throws
    // CommandError when the file could not be read or decoded: "Text exceeds
    // memo capacity" over the capacity, "Cannot open file <path>" otherwise.
    std::optional<Result> Take();
    // Once Finished(): the errno value of a read that failed, 0 otherwise.
    int ErrorCode() const { return error_; }

private:
    void Recognise(); // on the worker thread, once the bytes are in

    UiText path_;
    std::optional<TextEncoding> forced_;
    std::size_t capacity_;
    std::function<void()> onFinished_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    FileLoader::Status status_ = FileLoader::Running;
    int error_ = 0;
    Result result_{};
    UiText problem_; // why the bytes are not in the encoding asked for
    // Gathered as the blocks are read, while recognising.
    Utf8Scanner scanner_;
    std::size_t scanned_ = 0;
    std::size_t firstHigh_ = std::string_view::npos; // the first byte that is not ASCII
    void Scan(std::string_view block);
    FileLoader loader_; // last: its worker uses the members above
};

// The first character of a text, held in `storage`, that `file` cannot hold
// (or a byte that is no part of valid UTF-8, where `file` is not UTF-8), with
// its line and column (from 1, in characters).
struct UnencodableCharacter {
    TextUnit unit;
    std::uint64_t line = 1;
    std::uint64_t column = 1;
};
std::optional<UnencodableCharacter> FindUnencodable(const SpanSource& text, TextEncoding storage, TextEncoding file);

// Hands `sink` the file's bytes of a text held in `storage`: the mark, then
// the text encoded piece by piece. Throws UnencodableTextError at the first
// character `file` cannot hold, having handed over what came before it; so a
// caller that must write nothing on failure calls FindUnencodable first.
void EncodeForFile(const SpanSource& text, TextEncoding storage, TextEncoding file, const SpanSink& sink);

// What cannot be written, in words for an error box or a question:
// the character "é" (U+00E9) on line 3, column 7
// the byte 0xFF on line 1, column 2
std::string DescribeCharacterAt(const UnencodableCharacter& at);

class UnencodableTextError : public CommandError {
public:
    UnencodableTextError(const UnencodableCharacter& at, TextEncoding file);
    UnencodableCharacter at;
    TextEncoding file;
};
