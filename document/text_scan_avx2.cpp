// The whole-text scans at 32 bytes a step, for processors with AVX2 (see
// scan_level.h): compiled for AVX2 function by function, called only where
// the processor runs it.
#include "text_scan_avx2.h"

#include "text_codec.h"

#if defined(__x86_64__) || defined(__i386__)
#include <bit>

#include <immintrin.h>

#define VEMTOR_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

namespace {

VEMTOR_AVX2 std::size_t SumLanes(__m256i counts)
{
    const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<std::size_t>(_mm_cvtsi128_si64(half)) + static_cast<std::size_t>(_mm_extract_epi64(half, 1));
}

VEMTOR_AVX2 __m256i Table(const signed char (&t)[16])
{
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    return _mm256_broadcastsi128_si256(half);
}

// Adds the counts gathered in the lanes to the totals, and empties the lanes.
// (No lambda touches a vector here: a lambda is not compiled for AVX2.)
VEMTOR_AVX2 void Gather(Utf8Stats& stats, __m256i& leads, __m256i& controls, int& gathered)
{
    stats.multiByteCharacters += SumLanes(leads);
    stats.controlBytes += SumLanes(controls);
    leads = controls = _mm256_setzero_si256();
    gathered = 0;
}

// Each byte's high and low four bits, as indexes into a table of 16.
VEMTOR_AVX2 __m256i HighNibbles(__m256i x) { return _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(0x0F)); }
VEMTOR_AVX2 __m256i LowNibbles(__m256i x) { return _mm256_and_si256(x, _mm256_set1_epi8(0x0F)); }

// The 32 bytes before x's: the last of `before`'s, then x's.
template <int N>
VEMTOR_AVX2 __m256i Back(__m256i x, __m256i before)
{
    return _mm256_alignr_epi8(x, _mm256_permute2x128_si256(before, x, 0x21), 16 - N);
}

// Unsigned lo <= x <= hi, lane by lane.
VEMTOR_AVX2 __m256i InRange(__m256i x, unsigned char lo, unsigned char hi)
{
    const __m256i shifted = _mm256_xor_si256(_mm256_sub_epi8(x, _mm256_set1_epi8(char(lo))), _mm256_set1_epi8(char(0x80)));
    return _mm256_cmpgt_epi8(_mm256_set1_epi8(char(0x80 + hi - lo + 1)), shifted);
}

// Control bytes (those below 0x20 but tab, LF, VT, FF, CR and ESC, and DEL)
// by two table look-ups: a bit for the high four bits 0, 1 and 7, set in the
// low table for the low four bits that make a control byte with them.
constexpr signed char kControlHigh[16] = {1, 2, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr signed char kControlLow[16] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 0, 2, 2, 3, 7};

// The checks of well-formed UTF-8 on each byte and the one before it, after
// Keiser and Lemire ("Validating UTF-8 in less than one instruction per
// byte"): a bit for each kind of error, set in all three tables where the
// pair of bytes makes it. A continuation byte after a continuation byte sets
// kTwoContinuations, which the third or fourth byte of a sequence needs.
constexpr signed char kTooShort = 1 << 0;      // a lead, then no continuation
constexpr signed char kTooLong = 1 << 1;       // ASCII, then a continuation
constexpr signed char kOverlong3 = 1 << 2;     // E0 80..9F
constexpr signed char kTooLarge = 1 << 3;      // F4 90..BF, F5..FF
constexpr signed char kSurrogate = 1 << 4;     // ED A0..BF
constexpr signed char kOverlong2 = 1 << 5;     // C0, C1
constexpr signed char kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
constexpr signed char kOverlong4 = 1 << 6;     // F0 80..8F
constexpr signed char kTwoContinuations = static_cast<signed char>(1 << 7);
constexpr signed char kCarry = kTooShort | kTooLong | kTwoContinuations;

constexpr signed char kFirstHigh[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoContinuations, kTwoContinuations, kTwoContinuations, kTwoContinuations,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,
};
constexpr signed char kFirstLow[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,
    kCarry | kOverlong2,
    kCarry,
    kCarry,
    kCarry | kTooLarge,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
};
constexpr signed char kSecondHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort,
};
// 1 for the high four bits of a lead byte (C..F).
constexpr signed char kLeadHigh[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};

}  // namespace

VEMTOR_AVX2 std::size_t Utf8Scanner::FeedAvx2(std::string_view chunk, std::size_t i)
{
    const char* data = chunk.data();
    const std::size_t size = chunk.size();
    const __m256i zero = _mm256_setzero_si256();
    const __m256i firstHigh = Table(kFirstHigh), firstLow = Table(kFirstLow), secondHigh = Table(kSecondHigh);
    const __m256i controlHigh = Table(kControlHigh), controlLow = Table(kControlLow), leadHigh = Table(kLeadHigh);
    const __m256i one = _mm256_set1_epi8(1);
    // The 32 bytes before i when this loop counted them (a sequence of them
    // may run on into the block at i), else zeros: i starts a unit.
    __m256i before = zero;
    bool counted = false;
    __m256i leads = zero, controls = zero;
    int gathered = 0;
    // How far back the lead of a sequence the counted blocks end inside of
    // is; 0 when they end with a whole unit.
    const auto open = [&]() -> std::size_t {
        if (!counted) return 0;
        for (std::size_t back = 1; back <= 3; ++back) {
            const auto b = static_cast<unsigned char>(data[i - back]);
            if ((b & 0xC0) == 0x80) continue;
            const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            return length > back ? back : 0;
        }
        return 0;
    };
    // Steps back to that lead, taking back its count (the lanes gathered
    // first): it goes again, whole.
    const auto backUp = [&] {
        if (const std::size_t back = open()) {
            --stats_.multiByteCharacters;
            stats_.bytes -= back;
            i -= back;
        }
    };
    while (i + 32 <= size) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i prev1 = Back<1>(x, before);
        const __m256i high = HighNibbles(x);
        const __m256i pairs = _mm256_and_si256(
            _mm256_and_si256(_mm256_shuffle_epi8(firstHigh, HighNibbles(prev1)), _mm256_shuffle_epi8(firstLow, LowNibbles(prev1))),
            _mm256_shuffle_epi8(secondHigh, high));
        const __m256i third = _mm256_subs_epu8(Back<2>(x, before), _mm256_set1_epi8(char(0xE0 - 0x80)));
        const __m256i fourth = _mm256_subs_epu8(Back<3>(x, before), _mm256_set1_epi8(char(0xF0 - 0x80)));
        const __m256i must = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
        const __m256i error = _mm256_xor_si256(must, pairs);
        const __m256i control = _mm256_and_si256(_mm256_shuffle_epi8(controlHigh, high), _mm256_shuffle_epi8(controlLow, LowNibbles(x)));
        if (!_mm256_testz_si256(error, error)) {
            const auto continuations = static_cast<std::uint32_t>(
                _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(x, _mm256_set1_epi8(char(0xC0))), _mm256_set1_epi8(char(0x80)))));
            if (continuations == 0 && open() == 0) {
                // No continuation byte and no sequence begun before: every byte
                // above ASCII is a stray one (a single-byte text read as UTF-8).
                // The last may start a sequence the next block finishes.
                const auto highs = static_cast<std::uint32_t>(_mm256_movemask_epi8(x));
                const bool lastOpen = (highs >> 31) && (i + 32 >= size || (data[i + 32] & 0xC0) == 0x80);
                const std::uint32_t taken = lastOpen ? 0x7FFFFFFFu : 0xFFFFFFFFu;
                const std::uint32_t stray = highs & taken;
                if (stray != 0 && stats_.invalidBytes == 0)
                    stats_.firstInvalid = stats_.bytes + static_cast<std::size_t>(std::countr_zero(stray));
                stats_.invalidBytes += static_cast<std::size_t>(std::popcount(stray));
                const auto controlMask = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(control, zero))) & taken;
                stats_.controlBytes += static_cast<std::size_t>(std::popcount(controlMask));
                const std::size_t step = lastOpen ? 31 : 32;
                stats_.bytes += step;
                i += step;
                before = zero;
                counted = false;
                continue;
            }
            const std::size_t end = i + 32;
            Gather(stats_, leads, controls, gathered);
            backUp();
            Units(chunk, i, end);
            before = zero;
            counted = false;
            continue;
        }
        controls = _mm256_add_epi8(controls, _mm256_min_epu8(control, one));
        leads = _mm256_add_epi8(leads, _mm256_shuffle_epi8(leadHigh, high));
        if (++gathered == 255) Gather(stats_, leads, controls, gathered);
        stats_.bytes += 32;
        before = x;
        counted = true;
        i += 32;
    }
    Gather(stats_, leads, controls, gathered);
    backUp();
    return i;
}

VEMTOR_AVX2 std::size_t Utf8Scanner::FeedUncheckedAvx2(std::string_view chunk)
{
    const char* data = chunk.data();
    const std::size_t size = chunk.size();
    const __m256i zero = _mm256_setzero_si256();
    const __m256i controlHigh = Table(kControlHigh), controlLow = Table(kControlLow);
    const __m256i one = _mm256_set1_epi8(1);
    __m256i controls = zero, leads = zero, stray = zero;
    __m256i last = _mm256_set1_epi8(char(lastByte_));
    std::size_t at = 0;
    for (int gathered = 0; at + 32 <= size; at += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        const __m256i before = Back<1>(x, last);
        last = x;
        const __m256i control = _mm256_and_si256(_mm256_shuffle_epi8(controlHigh, HighNibbles(x)), _mm256_shuffle_epi8(controlLow, LowNibbles(x)));
        controls = _mm256_add_epi8(controls, _mm256_min_epu8(control, one));
        leads = _mm256_sub_epi8(leads, InRange(x, 0xC2, 0xF4));
        const __m256i continuation = InRange(x, 0x80, 0xBF);
        stray = _mm256_sub_epi8(stray, _mm256_or_si256(InRange(x, 0xC0, 0xC1), InRange(x, 0xF5, 0xFF)));
        stray = _mm256_sub_epi8(stray, _mm256_andnot_si256(continuation, InRange(before, 0xC2, 0xF4)));
        stray = _mm256_sub_epi8(stray, _mm256_andnot_si256(_mm256_cmpgt_epi8(zero, before), continuation));
        if (++gathered == 127 || at + 64 > size) {   // a lane gains at most two a block
            stats_.controlBytes += SumLanes(controls);
            stats_.uncheckedLeads += SumLanes(leads);
            stats_.surelyStray += SumLanes(stray);
            controls = leads = stray = zero;
            gathered = 0;
        }
    }
    if (at > 0) lastByte_ = static_cast<unsigned char>(data[at - 1]);
    return at;
}

VEMTOR_AVX2 void FindLineStartsAvx2(const char* bytes, std::size_t words, std::uint64_t* lf, std::uint64_t* cr)
{
    const __m256i newLine = _mm256_set1_epi8('\n');
    const __m256i carriageReturn = _mm256_set1_epi8('\r');
    for (std::size_t w = 0; w < words; ++w) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 64 * w));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 64 * w + 32));
        lf[w] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, newLine))) |
                std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, newLine)))) << 32;
        cr[w] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, carriageReturn))) |
                std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, carriageReturn)))) << 32;
    }
}

#else

std::size_t Utf8Scanner::FeedAvx2(std::string_view, std::size_t i) { return i; }
std::size_t Utf8Scanner::FeedUncheckedAvx2(std::string_view) { return 0; }
void FindLineStartsAvx2(const char*, std::size_t, std::uint64_t*, std::uint64_t*) {}

#endif
