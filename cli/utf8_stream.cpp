/*
 * Holds the UTF-8 decoder's handling of lead bytes and of the input's end, along with the encoder
 * for one character and its U+ name for messages.
 */
#include "utf8_stream.h"

#include <cstdio>

void Utf8Decoder::Begin(unsigned char lead)
{
    // C0 and C1 could only start overlong forms, and leads above F4 would pass U+10FFFF, so both
    // fall through to the throw. least_ is the smallest value that needs the chosen length.
    if (lead >= 0xC2 && lead <= 0xDF) {
        pending_ = 1;
        value_ = lead & 0x1F;
        least_ = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        pending_ = 2;
        value_ = lead & 0x0F;
        least_ = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        pending_ = 3;
        value_ = lead & 0x07;
        least_ = 0x10000;
    } else {
        throw Malformed{offset_};
    }
}

void Utf8Decoder::Finish() const
{
    // An unfinished sequence is reported at start_, not at the end of the input.
    if (pending_ != 0) throw Malformed{start_};
}

void AppendUtf8(std::string& out, char32_t ch)
{
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        // For example, U+044F gives D1 8F.
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

std::string CodePointName(char32_t ch)
{
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(ch));
    return name;
}
