#include "utf8.h"

#include "cp1251.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// How many bytes from the start of `p` are ASCII and whole two-byte
// characters (C2..DF and a continuation byte), sixteen at a time; the rest
// of the bytes are for the careful decoder. Never ends inside a character.
std::size_t TwoByteRun(const unsigned char* p, std::size_t n)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    while (i + 17 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Signed compares after the bias: continuation bytes 80..BF, leads C2..DF.
        const __m128i x = _mm_xor_si128(v, bias);
        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
        const unsigned cont = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(x, _mm_set1_epi8(0x40)))) & high;
        const unsigned lead = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
                                  _mm_cmpgt_epi8(x, _mm_set1_epi8(0x41)), _mm_cmplt_epi8(x, _mm_set1_epi8(0x60))))) &
                              high;
        // Every byte ASCII, a lead or a continuation; every continuation right
        // after a lead, and a lead in the last place followed by one (byte 16).
        const unsigned last = (p[i + 16] & 0xC0) == 0x80 ? 1u : 0u;
        if ((cont | lead) != high || ((lead << 1) & 0xFFFF) != (cont & ~1u) || ((lead >> 15) & 1u) != last ||
            (cont & 1u))
            break;
        i += 16 + ((lead >> 15) & 1u);
    }
#endif
    while (i < n) {
        if (p[i] < 0x80) ++i;
        else if (p[i] >= 0xC2 && p[i] <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) i += 2;
        else break;
    }
    return i;
}

} // namespace

void Utf8Decoder::Validate(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (heldSize_ > 0 && i < n) Feed(bytes.substr(i++, 1), [](char32_t) {});
    const std::uint64_t base = offset_ - i;
    while (i < n) {
        i += TwoByteRun(p + i, n - i);
        if (i == n) break;
        char32_t ch = 0;
        std::size_t length = 0;
        const Utf8Result result = DecodeUtf8Char(bytes.substr(i), ch, length);
        if (result == Utf8Result::Malformed) throw Malformed{base + i};
        if (result == Utf8Result::Truncated) {
            offset_ = base + i;
            heldSize_ = n - i;
            bytes.substr(i).copy(held_, heldSize_);
            return;
        }
        i += length;
    }
    offset_ = base + n;
}

void Utf8Decoder::Finish() const
{
    // Feed advances offset_ only past complete characters, so it still points at the first held
    // byte.
    if (heldSize_ != 0) throw Malformed{offset_};
}

const ExpandTable& Cp1251ToUtf8Table()
{
    static const ExpandTable table = [] {
        ExpandTable t{};
        for (int b = 0; b < 256; ++b) {
            std::string form;
            AppendUtf8(form, Cp1251ToUnicode(static_cast<unsigned char>(b)));
            t.length[b] = static_cast<unsigned char>(form.size());
            t.first[b] = static_cast<unsigned char>(form[0]);
            // Byte 233 is U+0439: length 2, 0xD0, 0xB9, then 0.
            t.second[b] = static_cast<unsigned char>(form.size() > 1 ? form[1] : 0);
            t.third[b] = static_cast<unsigned char>(form.size() > 2 ? form[2] : 0);
        }
        return t;
    }();
    return table;
}
