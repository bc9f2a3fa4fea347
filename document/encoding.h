#pragma once
#include "text.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The encodings a document file may be written in. The document itself always
// holds Windows-1251 bytes: a file is decoded into them when it is read and
// encoded back when it is saved.
enum class Encoding { Cp1251, Utf8, Utf8Bom, Koi8r, Cp866 };

inline constexpr std::array<Encoding, 5> kAllEncodings = {
    Encoding::Cp1251, Encoding::Utf8, Encoding::Utf8Bom, Encoding::Koi8r, Encoding::Cp866};

// "Windows-1251", "UTF-8", "UTF-8 with BOM", "KOI8-R", "CP866".
std::string_view EncodingDisplayName(Encoding encoding);
// "windows-1251", "utf-8", "utf-8-bom", "koi8-r", "cp866".
std::string_view EncodingCommandName(Encoding encoding);
// Takes either name above in any letter case, and "cp1251", "utf8", "koi8r",
// "ibm866" as well.
std::optional<Encoding> EncodingFromName(std::string_view name);

// The encoding a file is most likely written in:
// - a UTF-8 byte-order mark: UTF-8 with BOM;
// - only ASCII bytes, or control bytes besides tab, line and form feeds (an
//   encrypted text): Windows-1251, read as it is;
// - valid UTF-8 (then it holds at least one multi-byte sequence): UTF-8. This
//   wins even when the bytes would read as sensible Windows-1251 as well: a
//   few Windows-1251 characters can form valid UTF-8 ("Р°" is "а"), but real
//   Windows-1251 Russian text of more than a couple of words almost never
//   does, and Reopen as Windows-1251 is at hand for the rare miss;
// - otherwise whichever of Windows-1251, KOI8-R and CP866 reads most like
//   Russian text, Windows-1251 on a tie.
Encoding Recognise(std::string_view bytes);

// The same for the start of a longer text, which may end inside a UTF-8
// sequence.
Encoding RecogniseStart(std::string_view start);

// The single-byte encodings (Windows-1251, KOI8-R, CP866) character by
// character: the character of a byte, and the byte of a character or -1.
char32_t SingleByteCharacter(Encoding encoding, unsigned char byte);
int SingleByteOf(Encoding encoding, char32_t ch);

// Where reading or writing an encoding fails. Lines and columns count from 1
// in characters; CR LF, a lone CR and a lone LF each end a line.
struct EncodingProblem {
    enum class Kind {
        CannotHold, // `character` has no place in the target encoding
        Malformed,  // `character` is the first byte of an invalid UTF-8 sequence
    };
    Kind kind = Kind::CannotHold;
    char32_t character = 0;
    std::size_t line = 1;
    std::size_t column = 1;
};

struct DecodeResult {
    Text text; // the Windows-1251 bytes when there was no problem
    std::optional<EncodingProblem> problem;
};

struct EncodeResult {
    std::string bytes; // the file's bytes when there was no problem
    std::optional<EncodingProblem> problem;
};

// The file's bytes as Windows-1251 text. Every byte value and every line break
// stays as it is; a character Windows-1251 cannot hold (a CP866 box-drawing
// character, a Chinese character or an emoji in UTF-8) or invalid UTF-8 is a
// problem and gives no text. UTF-8 with BOM needs the mark at the start.
DecodeResult DecodeToModel(std::string_view bytes, Encoding encoding);

// The exact inverse of DecodeToModel for everything it produced, so a file
// read and written unchanged keeps its bytes. A character of the text the
// target encoding lacks (say "Ђ" in KOI8-R) is a problem and gives no bytes.
EncodeResult EncodeFromModel(std::string_view text, Encoding encoding);

// One line for an error box, in English, e.g.
// Line 3, column 7: the character "中" (U+4E2D) cannot be held in Windows-1251 text
std::string DescribeDecodeProblem(const EncodingProblem& problem, Encoding encoding);
// Line 3, column 7: the character "Ђ" (U+0402) cannot be written in KOI8-R
std::string DescribeEncodeProblem(const EncodingProblem& problem, Encoding encoding);
