#include "text_position.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// The sum of a vector's 16 bytes.
std::uint64_t SumBytes(__m128i bytes)
{
    const __m128i sums = _mm_sad_epu8(bytes, _mm_setzero_si128());
    return static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}
#endif

template <bool kUtf8>
std::uint64_t Characters(const char* begin, const char* end)
{
    if constexpr (!kUtf8) {
        return static_cast<std::uint64_t>(end - begin);
    } else {
        std::uint64_t count = 0;
        const char* p = begin;
#if defined(__SSE2__)
        // Continuation bytes are 0x80..0xBF: as signed bytes, less than -64.
        const __m128i limit = _mm_set1_epi8(-64);
        while (end - p >= 16) {
            __m128i continuations = _mm_setzero_si128(); // per byte, up to 255
            std::size_t blocks = std::min<std::size_t>(static_cast<std::size_t>(end - p) / 16, 255);
            count += blocks * 16;
            for (; blocks > 0; --blocks, p += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                continuations = _mm_sub_epi8(continuations, _mm_cmplt_epi8(v, limit));
            }
            count -= SumBytes(continuations);
        }
#endif
        for (; p != end; ++p) count += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
        return count;
    }
}

// The last CR or LF in [begin, end), or nullptr.
const char* LastLineBreak(const char* begin, const char* end)
{
    const char* p = end;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    for (; p - begin >= 16; p -= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 16));
        const unsigned breaks = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
        if (breaks) return p - 16 + (31 - __builtin_clz(breaks));
    }
#endif
    while (p != begin) {
        --p;
        if (*p == '\r' || *p == '\n') return p;
    }
    return nullptr;
}

// The lines [begin, end) ends: each CR, and each LF that does not follow a
// CR (`afterCr`: the byte before `begin` was one).
std::uint64_t LineBreaks(const char* begin, const char* end, bool afterCr)
{
    std::uint64_t breaks = 0;
    const char* p = begin;
#if defined(__SSE2__)
    if (end - p > 16) {
        // The first byte here; then each byte's one before it is in the text.
        breaks += *p == '\r' || (*p == '\n' && !afterCr);
        ++p;
        const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
        while (end - p >= 16) {
            __m128i ends = _mm_setzero_si128(); // per byte, up to 255
            for (std::size_t blocks = std::min<std::size_t>(static_cast<std::size_t>(end - p) / 16, 255); blocks > 0;
                 --blocks, p += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i afterCrs = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1)), cr);
                const __m128i lineEnds =
                    _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_andnot_si128(afterCrs, _mm_cmpeq_epi8(v, lf)));
                ends = _mm_sub_epi8(ends, lineEnds);
            }
            breaks += SumBytes(ends);
        }
        afterCr = p[-1] == '\r';
    }
#endif
    for (; p != end; ++p) {
        if (*p == '\r') ++breaks;
        else if (*p == '\n' && !afterCr) ++breaks;
        afterCr = *p == '\r';
    }
    return breaks;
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

// The line breaks are counted up to the last of them; the characters only
// after the last of them.
template <bool kUtf8>
void TextPosition::AdvanceOver(std::string_view bytes)
{
    if (bytes.empty()) return;
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    const char* last = LastLineBreak(begin, end);
    if (!last) {
        column_ += Characters<kUtf8>(begin, end);
        afterCr_ = false;
        return;
    }
    const char* stop = last + 1;
    line_ += LineBreaks(begin, stop, afterCr_);
    column_ = 1 + Characters<kUtf8>(stop, end);
    afterCr_ = *last == '\r' && stop == end;
}
