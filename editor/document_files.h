#pragma once
#include "command_error.h"
#include "edit_control.h"
#include "file_save.h"
#include "text.h"

#include <chrono>
#include <cstddef>
#include <string_view>

// Document files: the bytes exactly as they are, every byte value and every
// line break (CR LF, lone LF, lone CR) kept, nothing added or taken away.
// Failures are thrown as CommandError with the message for the error box.

// How long a save into a pipe or a device waits for the other end to take
// more bytes before it gives up ("Stream write error").
inline constexpr std::chrono::milliseconds kStalledWriteLimit{3000};

// A save refused because the file is read-only (its owner marked it so, or
// this user may not write it); nothing was written. Asked to, the command
// saves again with ReadOnlySave::Anyway.
class ReadOnlyFileError : public CommandError {
public:
    using CommandError::CommandError;
};

// Writes the text exactly, as the source hands it over piece by piece (see
// file_save.h for how each kind of file is saved): either the whole new text
// is in the file's place or the file is as it was. A pipe or a device is
// written into without ever blocking the window for longer than
// `stalledLimit`. Failures: ReadOnlyFileError; "Stream write error" when the
// bytes could not be written; "Cannot create file <path>[: why]" otherwise.
// An exception from the source discards the save and goes on.
void WriteDocumentFile(const UiText& path, const SpanSource& text, ReadOnlySave readOnly = ReadOnlySave::Refuse,
                       std::chrono::milliseconds stalledLimit = kStalledWriteLimit);
void WriteDocumentFile(const UiText& path, std::string_view text, ReadOnlySave readOnly = ReadOnlySave::Refuse,
                       std::chrono::milliseconds stalledLimit = kStalledWriteLimit);
