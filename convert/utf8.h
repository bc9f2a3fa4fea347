#pragma once
#include "kernels.h"
#include "utf8_codec.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Each Windows-1251 byte's UTF-8 form, for ExpandBytes.
const ExpandTable& Cp1251ToUtf8Table();

// Strict decoding of a byte stream that arrives in pieces; a character may be
// split between two pieces.
class Utf8Decoder {
public:
    // Thrown with the stream offset of the first byte of the malformed sequence.
    struct Malformed {
        std::uint64_t offset;
    };

    template <typename OnChar>
    void Feed(std::string_view bytes, OnChar&& onChar)
    {
        while (!bytes.empty()) {
            if (heldSize_ > 0) {
                // Complete the character split off the previous piece.
                held_[heldSize_++] = bytes.front();
                bytes.remove_prefix(1);
            } else if (static_cast<unsigned char>(bytes.front()) < 0x80) {
                ++offset_;
                onChar(static_cast<char32_t>(static_cast<unsigned char>(bytes.front())));
                bytes.remove_prefix(1);
                continue;
            } else {
                char32_t ch = 0;
                std::size_t length = 0;
                const Utf8Result result = DecodeUtf8Char(bytes, ch, length);
                if (result == Utf8Result::Malformed) throw Malformed{offset_};
                if (result == Utf8Result::Ok) {
                    offset_ += length;
                    bytes.remove_prefix(length);
                    onChar(ch);
                    continue;
                }
                heldSize_ = bytes.size();
                bytes.copy(held_, heldSize_);
                return;
            }
            char32_t ch = 0;
            std::size_t length = 0;
            const Utf8Result result = DecodeUtf8Char({held_, heldSize_}, ch, length);
            if (result == Utf8Result::Malformed) throw Malformed{offset_};
            if (result == Utf8Result::Ok) {
                heldSize_ = 0;
                offset_ += length;
                onChar(ch);
            }
        }
    }

    // Feed without the characters: only whether the bytes are UTF-8, sixteen
    // bytes of ASCII and two-byte characters at a time.
    void Validate(std::string_view bytes);

    // Throws Malformed when the stream ends inside a character.
    void Finish() const;

private:
    std::uint64_t offset_ = 0; // of the next character
    char held_[4] = {};
    std::size_t heldSize_ = 0;
};
