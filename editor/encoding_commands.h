#pragma once
#include "chunked_text.h"
#include "edit_control.h"
#include "encoding.h"
#include "file_loader.h"
#include "file_save.h"
#include "text.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

class QMenu;
class QWidget;
class TForm1;

// Document files in their encodings: the window reads a file into its
// Windows-1251 text and writes it back in the encoding it was read in.


// A document file read, recognised and decoded in a worker thread. The caller
// keeps its event loop turning and polls Finished(); Cancel() stops the read
// after the block being read. Destroying it cancels and waits for the worker.
class BackgroundFileRead {
public:
    // `encoding` overrides the recognition; a file larger than `capacity` is refused.
    BackgroundFileRead(UiText path, std::optional<Encoding> encoding, std::size_t capacity = kMemoCapacity);
    ~BackgroundFileRead() { Cancel(); }
    BackgroundFileRead(const BackgroundFileRead&) = delete;
    BackgroundFileRead& operator=(const BackgroundFileRead&) = delete;

    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    std::size_t BytesRead() const { return loader_.BytesRead(); }
    std::size_t TotalBytes() const { return loader_.TotalBytes(); }
    void Cancel();

    struct Result {
        ChunkedText text; // Windows-1251, as the document holds it
        Encoding encoding;
    };
    // Once Finished(): the text, or nothing when it was cancelled. Throws
    // CommandError when the file could not be read or decoded: "Text exceeds
    // memo capacity" over the capacity, "Cannot open file <path>" otherwise.
    std::optional<Result> Take();

private:
    void Recognise(); // on the worker thread, once the bytes are in

    UiText path_;
    std::optional<Encoding> forced_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    FileLoader::Status status_ = FileLoader::Running;
    int error_ = 0;
    Result result_{};
    std::optional<EncodingProblem> problem_;
    FileLoader loader_; // last: its worker uses the members above
};

// Encodes the text piece by piece as the source hands it over, and writes it
// to `path` (see WriteDocumentFile). Throws CommandError naming the first
// character the encoding lacks; the file is then left alone, and nothing is
// written. The source may be called twice.
void WriteEncodedFile(const UiText& path, const SpanSource& text, Encoding encoding,
                      ReadOnlySave readOnly = ReadOnlySave::Refuse);
void WriteEncodedFile(const UiText& path, std::string_view text, Encoding encoding,
                      ReadOnlySave readOnly = ReadOnlySave::Refuse);

// The file-name panel of the status bar: its tool tip names the document's
// encoding, and its context menu reopens the file in another one.
void InstallEncodingPanel(TForm1& form);
void ShowDocumentEncoding(TForm1& form);
// The panel's context menu: "Reopen as <encoding>" for each encoding, disabled
// while the document has no file.
std::unique_ptr<QMenu> BuildEncodingMenu(TForm1& form, QWidget* parent = nullptr);
