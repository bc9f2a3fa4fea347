#pragma once
// Opening a file into a document and saving it back, as the editor does,
// for tests: the background read waited for, and the save collected into a
// string.
#include "document.h"
#include "document_file.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

// The file read and recognised (or read in `forced`); throws CommandError as
// Take() does. A read that never ends stops the test run.
inline BackgroundFileRead::Result ReadDocumentFile(const std::string& path,
                                                   std::optional<TextEncoding> forced = std::nullopt)
{
    BackgroundFileRead read(path, forced);
    const QDeadlineTimer deadline(60 * 1000);
    while (!read.Finished()) {
        if (deadline.hasExpired()) qFatal("the read of %s did not finish", path.c_str());
        QThread::msleep(1);
    }
    std::optional<BackgroundFileRead::Result> result = read.Take();
    if (!result) qFatal("the read of %s was cancelled", path.c_str());
    return std::move(*result);
}

// The document's text handed over in its stored spans, or cut into pieces of
// `piece` bytes (0: as stored), so that characters straddle the pieces.
inline SpanSource DocumentSource(const Document& document, std::size_t piece = 0)
{
    return [&document, piece](const SpanSink& sink) {
        document.ForEachSpan(0, document.Size(), [&](std::string_view span) {
            if (piece == 0) return sink(span);
            for (std::size_t at = 0; at < span.size(); at += piece) sink(span.substr(at, piece));
        });
    };
}

// The bytes a save of the document in `file` writes.
inline std::string SavedBytes(const Document& document, TextEncoding file, std::size_t piece = 0)
{
    std::string out;
    EncodeForFile(DocumentSource(document, piece), document.Storage(), file,
                  [&out](std::string_view bytes) { out.append(bytes); });
    return out;
}

// The offset of the first byte where two byte strings differ, or npos.
inline std::size_t FirstDifference(std::string_view a, std::string_view b)
{
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (ia == a.end() && ib == b.end()) return std::string_view::npos;
    return static_cast<std::size_t>(ia - a.begin());
}

// "" when the bytes are the same; else where they first differ, for a failure message.
inline std::string DescribeDifference(std::string_view got, std::string_view wanted)
{
    const std::size_t at = FirstDifference(got, wanted);
    if (at == std::string_view::npos) return {};
    auto byte = [at](std::string_view bytes) {
        if (at >= bytes.size()) return std::string("the end");
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(bytes[at])));
        return std::string(hex);
    };
    return "first difference at offset " + std::to_string(at) + ": " + byte(got) + " where " + byte(wanted) +
           " was due (" + std::to_string(got.size()) + " bytes, " + std::to_string(wanted.size()) + " due)";
}

// "" when a save of the document in `file` writes `wanted`; else what went wrong.
inline std::string SaveMismatch(const Document& document, TextEncoding file, std::string_view wanted,
                                std::size_t piece = 0)
{
    try {
        return DescribeDifference(SavedBytes(document, file, piece), wanted);
    } catch (const std::exception& error) {
        return std::string("the save threw: ") + error.what();
    }
}
