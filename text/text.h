#pragma once
#include <string>
#include <string_view>

// Bytes of a text: UTF-8, or a document's storage in its own encoding (UTF-8
// or a single-byte code page); any value 0..255 (byte 0 included), kept
// exactly as they came, line breaks too.
using Text = std::string;

// A text of the interface (captions, prompts, messages, paths): UTF-8.
using UiText = std::string;
