#include "unicode_conversions.h"

#include "cp1251.h"
#include "secret_text.h"
#include "utf8_codec.h"
#include "utf8_converter.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include <sys/mman.h>

namespace {

// The text goes to the converter in pieces of this size; each piece's result
// is appended to the whole from a buffer that stays in the CPU's cache.
constexpr std::size_t kPiece = 256 * 1024;

std::string Hex(unsigned value, int digits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

std::string StopMessage(const Utf8Stop& stop)
{
    std::string message = "Line " + std::to_string(stop.line) + ", column " + std::to_string(stop.column) + ": ";
    if (stop.reason == Utf8Stop::Reason::StrayByte)
        return message + "the byte 0x" + Hex(stop.value, 2) + " is not a character, which the ciphers need";
    const auto ch = static_cast<UChar32>(stop.value);
    message += "the character ";
    // Only a character that shows by itself is quoted.
    if (u_isgraph(ch) && (U_GET_GC_MASK(ch) & U_GC_M_MASK) == 0) {
        message += '"';
        AppendUtf8(message, stop.value);
        message += "\" (" + CodePointName(stop.value) + ")";
    } else {
        message += CodePointName(stop.value);
    }
    return message + " is not in Windows-1251, which the ciphers work in";
}

// Room for a result of `size` bytes. A result of many megabytes goes into
// fresh memory, whose first touch costs a page fault for every 4 KiB page, so
// much that the faults take longer than the conversion; where the system
// leaves its transparent huge pages to the program's advice, asking for them
// makes it one fault per 2 MiB. The advice is only that: when the system
// cannot follow it, nothing changes.
void ReserveResult(Text& out, std::size_t size)
{
    out.reserve(size);
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHugePage = 2 << 20;
    if (out.capacity() < 4 * kHugePage) return;
    const auto start = reinterpret_cast<std::uintptr_t>(out.data());
    const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + out.capacity()) & ~(kHugePage - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// Appends to a result reserved by ReserveResult; when it outgrows its room, it
// moves to twice the room, reserved the same way (the old room is wiped when
// `secret`).
void AppendResult(Text& out, std::string_view bytes, bool secret)
{
    if (out.size() + bytes.size() > out.capacity()) {
        Text bigger;
        ReserveResult(bigger, std::max(out.size() + bytes.size(), 2 * out.capacity()));
        bigger.append(out);
        if (secret) WipeString(out);
        out.swap(bigger);
    }
    out.append(bytes);
}

// `reserve`: the result's expected size.
Text Convert(std::string_view utf8, std::size_t reserve, TextOperation operation,
             CipherMethod method = CipherMethod::Straight, std::string_view password = {})
{
    Utf8Converter converter(operation, StrayBytes::Keep, method, password);
    ByteBuffer piece;
    const bool secret = IsCipherOperation(operation);
    Text out;
    ReserveResult(out, reserve);
    bool going = true;
    for (std::size_t done = 0; going && done < utf8.size(); done += kPiece) {
        going = converter.Convert(utf8.substr(done, kPiece), piece);
        AppendResult(out, piece.View(), secret);
        piece.Clear();
    }
    if (going) going = converter.Finish(piece);
    AppendResult(out, piece.View(), secret);
    if (secret) piece.Wipe();
    if (!going) {
        WipeString(out);
        throw CipherStopError(*converter.Stopped());
    }
    return out;
}

TextOperation LayoutOperation(LayoutDirection direction)
{
    switch (direction) {
    case LayoutDirection::LatinToCyrillic: return TextOperation::LatinToCyrillic;
    case LayoutDirection::CyrillicToLatin: return TextOperation::CyrillicToLatin;
    case LayoutDirection::BothWays: break;
    }
    return TextOperation::BothWays;
}

} // namespace

CipherTextError CipherStopError(const Utf8Stop& stop)
{
    return CipherTextError(StopMessage(stop), stop.offset, stop.line, stop.column);
}

// The room reserved is the most the result can take (the pages never written
// cost nothing): a Latin key becomes a two-byte Cyrillic letter and a
// Cyrillic letter a one-byte key; a two-byte Russian letter becomes up to
// three Latin ones. A cipher's result, whose characters may take up to three
// bytes for one, grows when it must.
Text TransposeLayoutUtf8(std::string_view utf8, LayoutDirection direction)
{
    const std::size_t most = direction == LayoutDirection::CyrillicToLatin ? utf8.size() : 2 * utf8.size();
    return Convert(utf8, most, LayoutOperation(direction));
}

Text UpperCaseUtf8(std::string_view utf8) { return Convert(utf8, utf8.size(), TextOperation::Upper); }

Text LowerCaseUtf8(std::string_view utf8) { return Convert(utf8, utf8.size(), TextOperation::Lower); }

Text LatinizeUtf8(std::string_view utf8)
{
    return Convert(utf8, utf8.size() + utf8.size() / 2, TextOperation::Latinize);
}

Text ApplyCipherUtf8(CipherMethod method, CipherDirection direction, std::string_view utf8,
                     std::string_view passwordCp1251)
{
    if (passwordCp1251.size() > kMaxPasswordLength) throw std::length_error("the password is too long");
    const TextOperation operation =
        direction == CipherDirection::Encrypt ? TextOperation::Encrypt : TextOperation::Decrypt;
    return Convert(utf8, 2 * utf8.size(), operation, method, passwordCp1251);
}

std::optional<std::string> PasswordBytes(std::string_view utf8)
{
    // Within the reserved room, so that no reallocation leaves a copy behind.
    std::string bytes;
    bytes.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t ch = 0;
        std::size_t length = 0;
        const int byte = DecodeUtf8Char(utf8.substr(i), ch, length) == Utf8Result::Ok ? UnicodeToCp1251(ch) : -1;
        if (byte < 0) {
            WipeString(bytes);
            return std::nullopt;
        }
        bytes += static_cast<char>(byte);
        i += length;
    }
    return bytes;
}
