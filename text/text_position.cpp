#include "text_position.h"

#include <cstring>

namespace {

template <bool kUtf8>
std::uint64_t Characters(const char* begin, const char* end)
{
    if constexpr (!kUtf8) {
        return static_cast<std::uint64_t>(end - begin);
    } else {
        std::uint64_t count = 0;
        for (const char* p = begin; p != end; ++p) count += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
        return count;
    }
}

} // namespace

void TextPosition::Advance(char32_t ch)
{
    if (ch == U'\n' && afterCr_) {
        afterCr_ = false;
        return;
    }
    afterCr_ = ch == U'\r';
    if (ch == U'\r' || ch == U'\n') {
        ++line_;
        column_ = 1;
    } else {
        ++column_;
    }
}

void TextPosition::AdvanceUtf8(std::string_view bytes) { AdvanceOver<true>(bytes); }

void TextPosition::AdvanceBytes(std::string_view bytes) { AdvanceOver<false>(bytes); }

// The line breaks are found with memchr; the characters are counted only
// after the last of them.
template <bool kUtf8>
void TextPosition::AdvanceOver(std::string_view bytes)
{
    if (bytes.empty()) return;
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    const char* last = nullptr; // the last CR or LF
    for (const char* p = end; p != begin && !last;) {
        --p;
        if (*p == '\r' || *p == '\n') last = p;
    }
    if (!last) {
        column_ += Characters<kUtf8>(begin, end);
        afterCr_ = false;
        return;
    }
    // Each CR ends a line, and each LF that does not follow a CR.
    const char* stop = last + 1;
    const auto find = [stop](const char* from, char c) {
        return static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(stop - from)));
    };
    for (const char* p = find(begin, '\r'); p; p = find(p + 1, '\r')) ++line_;
    for (const char* p = find(begin, '\n'); p; p = find(p + 1, '\n'))
        if (p == begin ? !afterCr_ : p[-1] != '\r') ++line_;
    column_ = 1 + Characters<kUtf8>(stop, end);
    afterCr_ = *last == '\r' && stop == end;
}
