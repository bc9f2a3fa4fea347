#pragma once
#include <cstdint>
#include <string_view>

// Where the next character of a text stands, for messages that name a line
// and a column. Lines end at CR LF, a lone CR or a lone LF; columns count
// characters from 1. A text may be fed in pieces, split anywhere, even
// between the CR and the LF of a pair or inside a UTF-8 sequence.
class TextPosition {
public:
    std::uint64_t Line() const { return line_; }
    std::uint64_t Column() const { return column_; }

    // One character.
    void Advance(char32_t ch);
    // UTF-8: each byte that is not a continuation byte starts a character.
    void AdvanceUtf8(std::string_view bytes);
    // A single-byte encoding: each byte is a character.
    void AdvanceBytes(std::string_view bytes);

private:
    template <bool kUtf8>
    void AdvanceOver(std::string_view bytes);

    std::uint64_t line_ = 1;
    std::uint64_t column_ = 1;
    bool afterCr_ = false;
};
