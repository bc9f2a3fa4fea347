/*
 * Converts between UTF-8 bytes and code points, one character at a time, and keeps no state
 * between calls. DecodeUtf8Char holds the rules of well-formedness, and FindInvalidUtf8 applies it
 * repeatedly to check a whole text. AppendUtf8 goes the other way and relies on its caller for a
 * valid code point.
 */
#include "utf8_codec.h"

#include <cstdio>

namespace {

bool InRange(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

} // namespace

Utf8Result DecodeUtf8Char(std::string_view bytes, char32_t& ch, std::size_t& length)
{
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and pass
    // as ASCII.
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        ch = lead;
        length = 1;
        return Utf8Result::Ok;
    }
    // The well-formed sequences: the second byte's range depends on the lead,
    // which rules out overlong forms, surrogates and values past U+10FFFF.
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (InRange(lead, 0xC2, 0xDF)) need = 2;
    else if (lead == 0xE0) need = 3, low = 0xA0;
    else if (InRange(lead, 0xE1, 0xEC) || lead == 0xEE || lead == 0xEF) need = 3;
    else if (lead == 0xED) need = 3, high = 0x9F;
    else if (lead == 0xF0) need = 4, low = 0x90;
    else if (InRange(lead, 0xF1, 0xF3)) need = 4;
    else if (lead == 0xF4) need = 4, high = 0x8F;
    else return Utf8Result::Malformed;

    // Keeps the lead's payload bits: for D0 96, D0 & 1F = 10, then (10 << 6) | 16 = 416, all hex.
    char32_t value = lead & (0x7F >> need);
    for (std::size_t i = 1; i < need; ++i) {
        // Tested byte by byte, so a bad byte before the end wins: E0 80 is Malformed, E0 A0
        // Truncated.
        if (i >= bytes.size()) return Utf8Result::Truncated;
        const unsigned char byte = at(i);
        if (i == 1 ? !InRange(byte, low, high) : !InRange(byte, 0x80, 0xBF)) return Utf8Result::Malformed;
        value = (value << 6) | (byte & 0x3F);
    }
    ch = value;
    length = need;
    return Utf8Result::Ok;
}

std::size_t FindInvalidUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t ch = 0;
        std::size_t length = 0;
        // A success sets length to at least 1, so the loop always moves on.
        if (DecodeUtf8Char(bytes.substr(i), ch, length) != Utf8Result::Ok) return i;
        i += length;
    }
    return std::string_view::npos;
}

void AppendUtf8(std::string& out, char32_t ch)
{
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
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
    // Fits "U+", eight hex digits and the terminator.
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(ch));
    return name;
}
