#pragma once
#include <string>
#include <string_view>

// A document text: Windows-1251 bytes, any value 0..255, CR LF between lines.
using Text = std::string;

// A text of the interface (captions, prompts, messages, paths): UTF-8.
using UiText = std::string;

// Texts handed to the editor or the clipboard end at their first byte 0.
inline std::string_view UpToFirstZero(std::string_view text)
{
    const auto zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}
