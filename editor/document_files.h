#pragma once
#include "edit_control.h"
#include "text.h"

#include <cstddef>
#include <string_view>

// Document files: Windows-1251 bytes with CR LF line breaks, nothing added.
// Failures are thrown as CommandError with the message for the error box.

// Every lone CR and every lone LF becomes CR LF; all other bytes stay.
Text NormaliseLineBreaks(std::string_view bytes);
// The length NormaliseLineBreaks would give, without building the text.
std::size_t NormalisedLength(std::string_view bytes);

// The whole file with its line breaks normalised. Refuses a file that holds a
// byte 0 (the editor cannot hold it, and saving the rest would destroy the
// file) and one that grows beyond `capacity` bytes.
Text ReadDocumentFile(const UiText& path, std::size_t capacity = kMemoCapacity);

// Writes `text` exactly, through a temporary file in the same folder that
// replaces the old file only once it is complete; the old file's permissions
// stay. On failure the old file is as it was.
void WriteDocumentFile(const UiText& path, std::string_view text);
