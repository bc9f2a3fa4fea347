#pragma once
#include "ciphers.h"
#include "layout_map.h"
#include "text.h"
#include "utf8_converter.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The conversions over UTF-8 text, the editor's and vemtor-convert's alike
// (both are Utf8Converter underneath). The text may hold stray bytes (bytes
// that are no part of a well-formed UTF-8 sequence): the text operations keep
// each of them where it stands, and so every character they do not know.

// The keyboard pairs of layout_map.h, over the characters of Windows-1251:
// "Müller ghbdtn 😀" -> (LatinToCyrillic) "Ьüддук привет 😀".
Text TransposeLayoutUtf8(std::string_view utf8, LayoutDirection direction);

// The 73 letter pairs of Windows-1251 as case_convert.h has them (µ stays),
// and every other character by Unicode's simple case mapping where the
// mapped character has the same UTF-8 length, so that the text keeps its
// size and every position in it: é <-> É and ł <-> Ł change; ß, the dotless ı
// and the Kelvin sign stay.
Text UpperCaseUtf8(std::string_view utf8);
Text LowerCaseUtf8(std::string_view utf8);

// The Russian letters in Latin letters (latinize.h); everything else as it is.
Text LatinizeUtf8(std::string_view utf8);

// Thrown when a cipher's text holds a character outside Windows-1251 or a
// stray byte. what() names the first of them and where it stands, lines and
// columns counted from 1 in characters, as TextPosition counts them (CR LF, a
// lone CR and a lone LF each end a line); Offset() is its first byte's.
class CipherTextError : public std::runtime_error {
public:
    CipherTextError(const std::string& message, std::uint64_t offset, std::uint64_t line, std::uint64_t column)
        : std::runtime_error(message), offset_(offset), line_(line), column_(column)
    {
    }
    std::uint64_t Offset() const { return offset_; }
    std::uint64_t Line() const { return line_; }
    std::uint64_t Column() const { return column_; }

private:
    std::uint64_t offset_;
    std::uint64_t line_;
    std::uint64_t column_;
};

// The error for a cipher's Utf8Converter that stopped, as ApplyCipherUtf8 throws it.
CipherTextError CipherStopError(const Utf8Stop& stop);

// The ciphers of ciphers.h over the text's Windows-1251 bytes, read through
// the code page as a bijection (0x98, which Windows-1251 leaves undefined, is
// U+0098); the result's bytes come back one character each through the same
// table, as UTF-8. So a text encrypted, saved in any encoding that holds its
// characters, reopened and decrypted is the text again. The password is
// Windows-1251 bytes (PasswordBytes), at most kMaxPasswordLength of them.
// Throws CipherTextError, e.g.
//   Line 3, column 7: the character "中" (U+4E2D) is not in Windows-1251, which the ciphers work in
//   Line 1, column 2: the byte 0xFF is not a character, which the ciphers need
// (a character with no glyph of its own, a control or a combining mark, is
// named by its number alone: the character U+0301 is not ...).
Text ApplyCipherUtf8(CipherMethod method, CipherDirection direction, std::string_view utf8,
                     std::string_view passwordCp1251);

// The Windows-1251 bytes of a password typed as UTF-8, through the same
// bijection; nullopt when it holds a character outside the code page or a
// stray byte. The length is not checked.
std::optional<std::string> PasswordBytes(std::string_view utf8);
