// The x86-64 versions of the kernels. Each function is compiled for its own
// instruction set with a target attribute, so the build runs on any x86-64 and
// the CPU check in kernels.cpp decides which one is called.
#if defined(__x86_64__) && defined(__GNUC__)

#include "kernels_internal.h"

#include <immintrin.h>

#include <algorithm>

#define VEMTOR_SSSE3 __attribute__((target("ssse3,sse4.1")))
#define VEMTOR_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define VEMTOR_AVX512 \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,popcnt")))

namespace {

const KernelSet& Scalar() { return ScalarKernels(); }

// True when the table leaves every byte below 0x80 as it is.
bool AsciiUnchanged(const ExpandTable& table)
{
    for (int b = 0; b < 0x80; ++b)
        if (table.length[b] != 1 || table.first[b] != b) return false;
    return true;
}

// ---- SSSE3 ----

// A 256-entry lookup by 16-entry shuffles. A shuffle gives 0 where the index
// has its top bit set, so with the index lowered by 16 at each step, step k
// reaches only the bytes whose high nibble is at least k: XOR-ing the
// differences of consecutive rows then leaves each byte its own row. The
// bytes below 0x80 and those above go through two such chains.
struct NibbleRows {
    unsigned char rows[16][16];
};

NibbleRows RowDifferences(const ByteMap& map)
{
    NibbleRows d{};
    for (int h = 0; h < 16; ++h)
        for (int l = 0; l < 16; ++l) {
            const int prev = h % 8 == 0 ? 0 : map[16 * (h - 1) + l];
            d.rows[h][l] = static_cast<unsigned char>(map[16 * h + l] ^ prev);
        }
    return d;
}

VEMTOR_SSSE3 void MapBytesSsse3(const ByteMap& map, const unsigned char* in, std::size_t size, unsigned char* out)
{
    const NibbleRows d = RowDifferences(map);
    __m128i row[16];
    for (int h = 0; h < 16; ++h) row[h] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d.rows[h]));
    const __m128i sixteen = _mm_set1_epi8(16);
    const __m128i top = _mm_set1_epi8(static_cast<char>(0x80));
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        __m128i lowIndex = x;
        __m128i highIndex = _mm_xor_si128(x, top);
        __m128i low = _mm_shuffle_epi8(row[0], lowIndex);
        __m128i high = _mm_shuffle_epi8(row[8], highIndex);
        for (int k = 1; k < 8; ++k) {
            lowIndex = _mm_sub_epi8(lowIndex, sixteen);
            highIndex = _mm_sub_epi8(highIndex, sixteen);
            low = _mm_xor_si128(low, _mm_shuffle_epi8(row[k], lowIndex));
            high = _mm_xor_si128(high, _mm_shuffle_epi8(row[8 + k], highIndex));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_blendv_epi8(low, high, x));
    }
    Scalar().mapBytes(map, in + i, size - i, out + i);
}

VEMTOR_SSSE3 std::size_t AddKeyStreamSsse3(const KeyStream& stream, std::size_t phase, const unsigned char* in,
                                           std::size_t size, unsigned char* out)
{
    const std::size_t step = 16 % stream.period;
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stream.bytes.data() + phase));
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(x, k));
        phase += step;
        if (phase >= stream.period) phase -= stream.period;
    }
    return Scalar().addKeyStream(stream, phase, in + i, size - i, out + i);
}

// Blocks of ASCII are copied; the rest goes to the scalar loop in runs.
VEMTOR_SSSE3 std::size_t ExpandBytesSsse3(const ExpandTable& table, const unsigned char* in, std::size_t size,
                                          unsigned char* out)
{
    if (!AsciiUnchanged(table)) return Scalar().expandBytes(table, in, size, out);
    std::size_t i = 0;
    std::size_t o = 0;
    while (i + 16 <= size) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if (_mm_movemask_epi8(x) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), x);
            i += 16;
            o += 16;
            continue;
        }
        std::size_t end = i + 16;
        while (end + 16 <= size &&
               _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + end))) != 0)
            end += 16;
        o += Scalar().expandBytes(table, in + i, end - i, out + o);
        i = end;
    }
    return o + Scalar().expandBytes(table, in + i, size - i, out + o);
}

VEMTOR_SSSE3 std::size_t DecodeUtf8ToCp1251Ssse3(const unsigned char* in, std::size_t size, unsigned char* out,
                                                 std::size_t& consumed)
{
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < size) {
        if (i + 16 <= size) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            if (_mm_movemask_epi8(x) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), x);
                i += 16;
                o += 16;
                continue;
            }
        }
        std::size_t used = 0;
        o += Scalar().decodeUtf8ToCp1251(in + i, std::min<std::size_t>(size - i, 64), out + o, used);
        if (used == 0) break;
        i += used;
    }
    consumed = i;
    return o;
}

// ---- AVX2 ----

VEMTOR_AVX2 void MapBytesAvx2(const ByteMap& map, const unsigned char* in, std::size_t size, unsigned char* out)
{
    const NibbleRows d = RowDifferences(map);
    __m256i row[16];
    for (int h = 0; h < 16; ++h)
        row[h] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d.rows[h])));
    const __m256i sixteen = _mm256_set1_epi8(16);
    const __m256i top = _mm256_set1_epi8(static_cast<char>(0x80));
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        __m256i lowIndex = x;
        __m256i highIndex = _mm256_xor_si256(x, top);
        __m256i low = _mm256_shuffle_epi8(row[0], lowIndex);
        __m256i high = _mm256_shuffle_epi8(row[8], highIndex);
        for (int k = 1; k < 8; ++k) {
            lowIndex = _mm256_sub_epi8(lowIndex, sixteen);
            highIndex = _mm256_sub_epi8(highIndex, sixteen);
            low = _mm256_xor_si256(low, _mm256_shuffle_epi8(row[k], lowIndex));
            high = _mm256_xor_si256(high, _mm256_shuffle_epi8(row[8 + k], highIndex));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_blendv_epi8(low, high, x));
    }
    Scalar().mapBytes(map, in + i, size - i, out + i);
}

VEMTOR_AVX2 std::size_t AddKeyStreamAvx2(const KeyStream& stream, std::size_t phase, const unsigned char* in,
                                         std::size_t size, unsigned char* out)
{
    const std::size_t step = 32 % stream.period;
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(stream.bytes.data() + phase));
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_add_epi8(x, k));
        phase += step;
        if (phase >= stream.period) phase -= stream.period;
    }
    return Scalar().addKeyStream(stream, phase, in + i, size - i, out + i);
}

VEMTOR_AVX2 std::size_t ExpandBytesAvx2(const ExpandTable& table, const unsigned char* in, std::size_t size,
                                        unsigned char* out)
{
    if (!AsciiUnchanged(table)) return Scalar().expandBytes(table, in, size, out);
    std::size_t i = 0;
    std::size_t o = 0;
    while (i + 32 <= size) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        if (_mm256_movemask_epi8(x) == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), x);
            i += 32;
            o += 32;
            continue;
        }
        std::size_t end = i + 32;
        while (end + 32 <= size &&
               _mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + end))) != 0)
            end += 32;
        o += Scalar().expandBytes(table, in + i, end - i, out + o);
        i = end;
    }
    return o + Scalar().expandBytes(table, in + i, size - i, out + o);
}

VEMTOR_AVX2 std::size_t DecodeUtf8ToCp1251Avx2(const unsigned char* in, std::size_t size, unsigned char* out,
                                               std::size_t& consumed)
{
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < size) {
        if (i + 32 <= size) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
            if (_mm256_movemask_epi8(x) == 0) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), x);
                i += 32;
                o += 32;
                continue;
            }
        }
        std::size_t used = 0;
        o += Scalar().decodeUtf8ToCp1251(in + i, std::min<std::size_t>(size - i, 64), out + o, used);
        if (used == 0) break;
        i += used;
    }
    consumed = i;
    return o;
}

// ---- AVX-512 (with VBMI and VBMI2) ----

struct Table512 {
    __m512i q[4];
};

VEMTOR_AVX512 inline Table512 LoadTable(const unsigned char* bytes)
{
    Table512 t;
    for (int k = 0; k < 4; ++k) t.q[k] = _mm512_loadu_si512(bytes + 64 * k);
    return t;
}

// Two 128-entry permutes and a blend on the top bit.
VEMTOR_AVX512 inline __m512i Lookup(const Table512& t, __m512i x)
{
    const __m512i low = _mm512_permutex2var_epi8(t.q[0], x, t.q[1]);
    const __m512i high = _mm512_permutex2var_epi8(t.q[2], x, t.q[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

VEMTOR_AVX512 inline __mmask64 LaneMask(std::size_t count)
{
    return count >= 64 ? ~__mmask64{0} : _bzhi_u64(~0ULL, static_cast<unsigned>(count));
}

VEMTOR_AVX512 void MapBytesAvx512(const ByteMap& map, const unsigned char* in, std::size_t size, unsigned char* out)
{
    const Table512 t = LoadTable(map.data());
    std::size_t i = 0;
    for (; i + 128 <= size; i += 128) {
        const __m512i a = _mm512_loadu_si512(in + i);
        const __m512i b = _mm512_loadu_si512(in + i + 64);
        _mm512_storeu_si512(out + i, Lookup(t, a));
        _mm512_storeu_si512(out + i + 64, Lookup(t, b));
    }
    for (; i < size; i += 64) {
        const __mmask64 lanes = LaneMask(size - i);
        const __m512i x = _mm512_maskz_loadu_epi8(lanes, in + i);
        _mm512_mask_storeu_epi8(out + i, lanes, Lookup(t, x));
    }
}

VEMTOR_AVX512 std::size_t AddKeyStreamAvx512(const KeyStream& stream, std::size_t phase, const unsigned char* in,
                                             std::size_t size, unsigned char* out)
{
    const std::size_t period = stream.period;
    const std::size_t step = 64 % period;
    const unsigned char* key = stream.bytes.data();
    std::size_t i = 0;
    for (; i < size; i += 64) {
        const __mmask64 lanes = LaneMask(size - i);
        const __m512i k = _mm512_loadu_si512(key + phase);
        if (lanes == ~__mmask64{0}) {
            _mm512_storeu_si512(out + i, _mm512_add_epi8(_mm512_loadu_si512(in + i), k));
            phase += step;
            if (phase >= period) phase -= period;
        } else {
            const __m512i x = _mm512_maskz_loadu_epi8(lanes, in + i);
            _mm512_mask_storeu_epi8(out + i, lanes, _mm512_add_epi8(x, k));
            phase = (phase + (size - i)) % period;
        }
    }
    return phase;
}

// Sixteen source bytes at a time become up to 48: their three planes are
// interleaved so that byte j's output bytes sit at 3j, 3j+1 and 3j+2, the
// positions its length does not reach are masked off, and one VPCOMPRESSB
// closes the gaps.
struct ExpandIndices {
    alignas(64) unsigned char pair[4][64];  // planes one and two of group g, for VPERMT2B
    alignas(64) unsigned char third[4][64]; // source lane of each position
    alignas(64) unsigned char slot[64];     // 0, 1, 2, 0, 1, 2, ...
};

const ExpandIndices& Indices()
{
    static const ExpandIndices indices = [] {
        ExpandIndices t{};
        for (int g = 0; g < 4; ++g)
            for (int p = 0; p < 64; ++p) {
                const int j = std::min(p / 3, 15);
                const int k = p % 3;
                t.pair[g][p] = static_cast<unsigned char>(16 * g + j + (k == 1 ? 64 : 0));
                t.third[g][p] = static_cast<unsigned char>(16 * g + j);
            }
        for (int p = 0; p < 64; ++p) t.slot[p] = static_cast<unsigned char>(p < 48 ? p % 3 : 3);
        return t;
    }();
    return indices;
}

VEMTOR_AVX512 std::size_t ExpandBytesAvx512(const ExpandTable& table, const unsigned char* in, std::size_t size,
                                            unsigned char* out)
{
    const Table512 first = LoadTable(table.first.data());
    const Table512 second = LoadTable(table.second.data());
    const Table512 third = LoadTable(table.third.data());
    const Table512 length = LoadTable(table.length.data());
    const ExpandIndices& indices = Indices();
    __m512i pair[4], lane[4];
    for (int g = 0; g < 4; ++g) {
        pair[g] = _mm512_load_si512(indices.pair[g]);
        lane[g] = _mm512_load_si512(indices.third[g]);
    }
    const __m512i slot = _mm512_load_si512(indices.slot);
    constexpr __mmask64 kThirds = 0x924924924924ULL; // positions 2, 5, ..., 47
    const __m512i two = _mm512_set1_epi8(2);
    std::size_t o = 0;
    for (std::size_t i = 0; i < size; i += 64) {
        const __mmask64 lanes = LaneMask(size - i);
        const __m512i x = _mm512_maskz_loadu_epi8(lanes, in + i);
        // Lanes past the end get length 0, and so no output.
        const __m512i len = _mm512_maskz_mov_epi8(lanes, Lookup(length, x));
        const __m512i c1 = Lookup(first, x);
        if ((_mm512_cmpge_epu8_mask(len, two) & lanes) == 0) {
            _mm512_mask_storeu_epi8(out + o, lanes, c1);
            o += static_cast<std::size_t>(_mm_popcnt_u64(lanes));
            continue;
        }
        const __m512i c2 = Lookup(second, x);
        const __m512i c3 = Lookup(third, x);
        const int groups = static_cast<int>((std::min<std::size_t>(size - i, 64) + 15) / 16);
        for (int g = 0; g < groups; ++g) {
            __m512i q = _mm512_permutex2var_epi8(c1, pair[g], c2);
            q = _mm512_mask_permutexvar_epi8(q, kThirds, lane[g], c3);
            const __mmask64 valid = _mm512_cmpgt_epu8_mask(_mm512_maskz_permutexvar_epi8(~__mmask64{0}, lane[g], len), slot);
            const auto count = static_cast<unsigned>(_mm_popcnt_u64(valid));
            _mm512_mask_storeu_epi8(out + o, _bzhi_u64(~0ULL, count), _mm512_maskz_compress_epi8(valid, q));
            o += count;
        }
    }
    return o;
}

// The Windows-1251 byte of each two-byte sequence led by C2, D0, D1 or D2
// (U+0080..U+00BF, U+0400..U+04BF), by its second byte's low six bits; 0
// where the code page lacks the character.
struct TwoByteLeads {
    alignas(64) unsigned char c2[64], d0[64], d1[64], d2[64];
};

const TwoByteLeads& Leads()
{
    static const TwoByteLeads leads = [] {
        TwoByteLeads t{};
        const auto& table = TwoByteCp1251Table();
        for (int i = 0; i < 64; ++i) {
            const auto byte = [&](int base) { return static_cast<unsigned char>(std::max(table[base + i], 0)); };
            t.c2[i] = byte(0x80);
            t.d0[i] = byte(0x400);
            t.d1[i] = byte(0x440);
            t.d2[i] = byte(0x480);
        }
        return t;
    }();
    return leads;
}

// Blocks of ASCII and of the two-byte characters led by C2, D0, D1 and D2
// (the Russian letters, Ё and ё, the other Cyrillic letters of the code page,
// the Latin-1 signs such as « and ») are checked and turned into
// Windows-1251 with masks and in-register tables; any other block goes to the
// scalar loop, which stops where the bulk ends.
VEMTOR_AVX512 std::size_t DecodeUtf8ToCp1251Avx512(const unsigned char* in, std::size_t size, unsigned char* out,
                                                   std::size_t& consumed)
{
    const TwoByteLeads& leads = Leads();
    const __m512i tableC2 = _mm512_load_si512(leads.c2);
    const __m512i tableD0 = _mm512_load_si512(leads.d0);
    const __m512i tableD1 = _mm512_load_si512(leads.d1);
    const __m512i tableD2 = _mm512_load_si512(leads.d2);
    const __m512i top2 = _mm512_set1_epi8(static_cast<char>(0xC0));
    const __m512i contTag = _mm512_set1_epi8(static_cast<char>(0x80));
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < size) {
        if (i + 64 <= size) {
            const __m512i x = _mm512_loadu_si512(in + i);
            const __mmask64 ascii = ~_mm512_movepi8_mask(x);
            if (ascii == ~__mmask64{0}) {
                _mm512_storeu_si512(out + o, x);
                i += 64;
                o += 64;
                continue;
            }
            const __mmask64 c2 = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(static_cast<char>(0xC2)));
            const __mmask64 d0 = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(static_cast<char>(0xD0)));
            const __mmask64 d1 = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(static_cast<char>(0xD1)));
            const __mmask64 d2 = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(static_cast<char>(0xD2)));
            // A lead in the last lane waits for the next block.
            const bool cut = ((c2 | d0 | d1 | d2) >> 63) != 0;
            const __mmask64 lanes = cut ? (~__mmask64{0} >> 1) : ~__mmask64{0};
            const __mmask64 lead = (c2 | d0 | d1 | d2) & lanes;
            const __mmask64 cont = _mm512_cmpeq_epi8_mask(_mm512_and_si512(x, top2), contTag) & lanes;
            if (((ascii | lead | cont) & lanes) == lanes && cont == (lead << 1)) {
                // Each continuation byte's low six bits index its lead's table.
                __m512i bytes = _mm512_maskz_permutexvar_epi8(c2 << 1, x, tableC2);
                bytes = _mm512_mask_permutexvar_epi8(bytes, d0 << 1, x, tableD0);
                bytes = _mm512_mask_permutexvar_epi8(bytes, d1 << 1, x, tableD1);
                bytes = _mm512_mask_permutexvar_epi8(bytes, d2 << 1, x, tableD2);
                if ((_mm512_testn_epi8_mask(bytes, bytes) & cont) == 0) {
                    bytes = _mm512_mask_mov_epi8(bytes, ascii, x);
                    const __mmask64 kept = lanes & ~lead;
                    _mm512_storeu_si512(out + o, _mm512_maskz_compress_epi8(kept, bytes)); // o <= i: inside `out`
                    o += static_cast<std::size_t>(_mm_popcnt_u64(kept));
                    i += cut ? 63 : 64;
                    continue;
                }
            }
        }
        std::size_t used = 0;
        o += Scalar().decodeUtf8ToCp1251(in + i, std::min<std::size_t>(size - i, 64), out + o, used);
        if (used == 0) break;
        i += used;
    }
    consumed = i;
    return o;
}

constexpr KernelSet kSsse3 = {MapBytesSsse3, ExpandBytesSsse3, AddKeyStreamSsse3, DecodeUtf8ToCp1251Ssse3};
constexpr KernelSet kAvx2 = {MapBytesAvx2, ExpandBytesAvx2, AddKeyStreamAvx2, DecodeUtf8ToCp1251Avx2};
constexpr KernelSet kAvx512 = {MapBytesAvx512, ExpandBytesAvx512, AddKeyStreamAvx512, DecodeUtf8ToCp1251Avx512};

} // namespace

const KernelSet& Ssse3Kernels() { return kSsse3; }
const KernelSet& Avx2Kernels() { return kAvx2; }
const KernelSet& Avx512Kernels() { return kAvx512; }

#endif
