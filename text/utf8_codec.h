#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The program's one UTF-8 codec, used by the command-line tool, the file
// encodings and the Windows-1251 border alike. It is strict: overlong forms
// (C0 80 for U+0000 among them), surrogates, values past U+10FFFF, stray
// continuation bytes and sequences cut short are all malformed.

enum class Utf8Result {
    Ok,        // a character: `ch` and `length` are set
    Truncated, // the bytes end inside a character that more bytes could complete
    Malformed, // no character starts here
};

// Decodes the character at the start of `bytes` (not empty).
Utf8Result DecodeUtf8Char(std::string_view bytes, char32_t& ch, std::size_t& length);

// The offset of the first byte of the first malformed or cut-off sequence,
// or npos when the whole text is well-formed.
std::size_t FindInvalidUtf8(std::string_view bytes);

// Appends a character (at most U+10FFFF, not a surrogate).
void AppendUtf8(std::string& out, char32_t ch);

// "U+0416"
std::string CodePointName(char32_t ch);
