#pragma once
// A conversion of a range of the document's stored text into new chunks,
// piece by piece, with no whole-text string on the way. GUI-free: it reads
// only the spans it is given, so it may run on a worker thread while the
// window paints from the document.

#include "chunked_text.h"
#include "text_codec.h"
#include "utf8_converter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// What the window and the worker share: how far the conversion has got (bytes
// of the source read, of `total`) and the user's Cancel.
struct ConversionProgress {
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> total{0};
    std::atomic<bool> cancel{false};
};

// Thrown when ConversionProgress::cancel was set: nothing was changed.
struct ConversionCancelled {};

struct ConvertedText {
    ChunkedText text;     // the new bytes of the range, or of the whole text when `whole`
    TextEncoding storage; // the encoding they are in
    // The storage could not hold the result: `text` is the whole text in
    // UTF-8, the range converted and the rest decoded as it was.
    bool whole = false;
    std::size_t end = 0;    // where the converted range ends in the new text (`text` of the range: its size)
    bool unchanged = false; // the new bytes are the old ones (never when `whole`)
};

struct ConversionRequest {
    ConversionRequest(TextOperation operation_, CipherMethod method_ = CipherMethod::Straight,
                      std::string_view passwordCp1251_ = {})
        : operation(operation_), method(method_), passwordCp1251(passwordCp1251_)
    {
    }
    TextOperation operation;
    CipherMethod method;
    std::string_view passwordCp1251; // Windows-1251 bytes, at most kMaxPasswordLength
    // The most bytes the whole text may grow to: a result that would make it
    // larger stops the conversion as soon as it gets there (TextTooLarge),
    // not after the whole text. A text may always keep its size.
    std::size_t capacity = SIZE_MAX;
};

// Converts [from, from+count) of `text`, stored in `storage`, into chunks of
// its limits. Characters the operation does not know are kept, stray bytes
// too; a cipher refuses a character outside Windows-1251 (CipherTextError,
// its line and column counted from the range's start). Throws
// ConversionCancelled when `progress` says so, TextTooLarge, std::bad_alloc; either way
// `text` is as it was. Reads only the chunks (ChunkedText::ForEachChunk,
// MapCopy), so the window may look things up in the text meanwhile.
ConvertedText ConvertStoredRange(const ChunkedText& text, std::size_t from, std::size_t count, TextEncoding storage,
                                 const ConversionRequest& request, ConversionProgress* progress = nullptr);
