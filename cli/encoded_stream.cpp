/*
 * Carries text between single-byte encodings and UTF-8, and settles an input's encoding from its
 * opening bytes. Input bytes map one at a time, so they may be split anywhere. Output goes through
 * a decoder and a position that persist between Feed calls, so pieces must arrive in output order.
 */
#include "encoded_stream.h"

#include "errors.h"
#include "files.h"

#include <algorithm>
#include <memory>


void SingleByteToUtf8(std::string_view bytes, Encoding encoding, std::string& out)
{
    for (char c : bytes) AppendUtf8(out, SingleByteCharacter(encoding, static_cast<unsigned char>(c)));
}

Utf8ToSingleByte::Utf8ToSingleByte(Encoding encoding, std::string outputName)
    : encoding_(encoding), outputName_(std::move(outputName))
{
}

void Utf8ToSingleByte::Feed(std::string_view utf8, std::string& out)
{
    decoder_.Feed(utf8, [&](char32_t ch) {
        const int byte = SingleByteOf(encoding_, ch);
        // The position advances only after a character is written, so it still points at the
        // failing one here.
        if (byte < 0)
            throw RunError(outputName_ + ": line " + std::to_string(position_.Line()) + ", column " +
                           std::to_string(position_.Column()) + ": " + CodePointName(ch) + " cannot be written in " +
                           std::string(EncodingDisplayName(encoding_)));
        out += static_cast<char>(byte);
        position_.Advance(ch);
    });
}

Encoding RecogniseInput(InputFile& input, std::string& head, std::size_t lookahead)
{
    constexpr std::size_t kChunk = 64 * 1024;
    const auto buffer = std::make_unique<char[]>(kChunk);
    std::size_t firstHigh = std::string::npos;
    // With the first high byte at index 10 and a lookahead of 4, reading goes on until head holds
    // at least 14 bytes.
    while (firstHigh == std::string::npos || head.size() < firstHigh + lookahead) {
        const std::size_t read = input.Read(buffer.get(), kChunk);
        if (read == 0) return Recognise(head);
        const std::size_t before = head.size();
        head.append(buffer.get(), read);
        // Earlier chunks held no high byte, so the search starts at the new bytes.
        if (firstHigh == std::string::npos) {
            const auto high = std::find_if(head.begin() + static_cast<std::ptrdiff_t>(before), head.end(),
                                           [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
            if (high != head.end()) firstHigh = static_cast<std::size_t>(high - head.begin());
        }
    }
    return RecogniseStart(head);
}
