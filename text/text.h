#pragma once
#include <string>
#include <string_view>

// A document text: Windows-1251 bytes, any value 0..255 (byte 0 included),
// kept exactly as they came, line breaks too.
using Text = std::string;

// A text of the interface (captions, prompts, messages, paths): UTF-8.
using UiText = std::string;
