#pragma once
#include "edit_control.h"
#include "text.h"

#include <chrono>
#include <cstddef>
#include <string_view>

// Document files: the bytes exactly as they are, every byte value and every
// line break (CR LF, lone LF, lone CR) kept, nothing added or taken away.
// Failures are thrown as CommandError with the message for the error box.

// The whole file, byte for byte. Refuses anything but a regular file and a
// file that grows beyond `capacity` bytes.
Text ReadDocumentFile(const UiText& path, std::size_t capacity = kMemoCapacity);

// How long a save into a pipe or a device waits for the other end to take
// more bytes before it gives up ("Stream write error").
inline constexpr std::chrono::milliseconds kStalledWriteLimit{3000};

// Writes `text` exactly. A regular file (or the file a link leads to) is
// replaced through a temporary file in the same folder only once the text is
// written and synced; it keeps its permissions less setuid and setgid, and
// its owner and group where the user may set them. In a folder where no
// temporary file can be made, the file is written in place, but only after
// the room for the new text has been reserved. A pipe or a device is written
// into without ever blocking the window for longer than `stalledLimit`.
// On failure a regular file is as it was.
void WriteDocumentFile(const UiText& path, std::string_view text,
                       std::chrono::milliseconds stalledLimit = kStalledWriteLimit);
