#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Strict UTF-8 decoding of a byte stream that arrives in pieces; a character
// may be split between two pieces. Overlong forms, surrogates and values past
// U+10FFFF are malformed.
class Utf8Decoder {
public:
    // Thrown with the offset of the first byte of the malformed sequence.
    struct Malformed {
        std::uint64_t offset;
    };

    template <typename OnChar>
    void Feed(std::string_view bytes, OnChar&& onChar)
    {
        for (char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            if (pending_ == 0) {
                start_ = offset_;
                if (byte < 0x80) {
                    ++offset_;
                    onChar(static_cast<char32_t>(byte));
                    continue;
                }
                Begin(byte);
            } else {
                if ((byte & 0xC0) != 0x80) throw Malformed{start_};
                value_ = (value_ << 6) | (byte & 0x3F);
                if (--pending_ == 0) {
                    if (value_ < least_ || (value_ >= 0xD800 && value_ <= 0xDFFF) || value_ > 0x10FFFF)
                        throw Malformed{start_};
                    ++offset_;
                    onChar(value_);
                    continue;
                }
            }
            ++offset_;
        }
    }

    // Throws Malformed when the stream ends inside a character.
    void Finish() const;

private:
    void Begin(unsigned char lead);

    std::uint64_t offset_ = 0;
    std::uint64_t start_ = 0;
    int pending_ = 0;
    char32_t value_ = 0;
    char32_t least_ = 0;
};

void AppendUtf8(std::string& out, char32_t ch);

// "U+0416"
std::string CodePointName(char32_t ch);
