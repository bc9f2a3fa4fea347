#pragma once
// What any strict UTF-8 decoder must agree with, checked through the encoder:
// a well-formed sequence is exactly the encoding of one scalar value.
#include "utf8_stream.h"

#include <cstddef>
#include <string>
#include <string_view>

// The length of the well-formed sequence that `bytes` starts with, or 0 when
// it starts with none (or is empty).
inline std::size_t WellFormedLength(std::string_view bytes)
{
    if (bytes.empty()) return 0;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || bytes.size() < length) return 0;
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) value = value << 6 | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    std::string encoded;
    AppendUtf8(encoded, value);
    return encoded == bytes.substr(0, length) ? length : 0;
}

// The offset of the first byte that does not start a well-formed sequence, or
// npos when the whole text is well-formed.
inline std::size_t FirstMalformedOffset(std::string_view bytes)
{
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const std::size_t length = WellFormedLength(bytes.substr(offset));
        if (length == 0) return offset;
        offset += length;
    }
    return std::string_view::npos;
}
