// The AVX-512 level (with VBMI and VBMI2): the shared kernel bodies over
// 64-byte registers, with the 256-entry lookup done by two VPERMT2B and the
// tails by masked loads and stores; expansion and UTF-8 decoding have their
// own versions here, built on VPCOMPRESSB, which the narrower levels lack.
// Compiled with a target attribute, so the build runs on any x86-64 and the
// CPU check in kernels.cpp decides whether it is called.
#if defined(__x86_64__) && defined(__GNUC__)

#include "kernels_internal.h"

#include <immintrin.h>

#include <algorithm>

#define VEMTOR_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,popcnt")))
#define VEMTOR_OP VEMTOR_TARGET __attribute__((always_inline)) static inline

namespace {
namespace avx512 {

VEMTOR_OP __mmask64 LaneMask(std::size_t count)
{
    return count >= 64 ? ~__mmask64{0} : _bzhi_u64(~0ULL, static_cast<unsigned>(count));
}

struct V {
    using Reg = __m512i;
    static constexpr std::size_t kWidth = 64;
    static constexpr bool kMapPairs = true; // the lookup table takes four registers of 32, so two blocks fit in flight
    VEMTOR_OP Reg Load(const unsigned char* p) { return _mm512_loadu_si512(p); }
    VEMTOR_OP void Store(unsigned char* p, Reg r) { _mm512_storeu_si512(p, r); }
    VEMTOR_OP Reg LoadPartial(const unsigned char* p, std::size_t n) { return _mm512_maskz_loadu_epi8(LaneMask(n), p); }
    VEMTOR_OP void StorePartial(unsigned char* p, std::size_t n, Reg r) { _mm512_mask_storeu_epi8(p, LaneMask(n), r); }
    VEMTOR_OP Reg Splat(unsigned char b) { return _mm512_set1_epi8(static_cast<char>(b)); }
    VEMTOR_OP Reg Add(Reg a, Reg b) { return _mm512_add_epi8(a, b); }
    VEMTOR_OP Reg Sub(Reg a, Reg b) { return _mm512_sub_epi8(a, b); }
    VEMTOR_OP Reg Xor(Reg a, Reg b) { return _mm512_xor_si512(a, b); }
    VEMTOR_OP bool TopBits(Reg r) { return _mm512_movepi8_mask(r) != 0; }
};

struct LookupTable {
    __m512i q[4];
};

VEMTOR_OP LookupTable LoadTable(const unsigned char* bytes)
{
    LookupTable t;
    for (int k = 0; k < 4; ++k) t.q[k] = _mm512_loadu_si512(bytes + 64 * k);
    return t;
}

VEMTOR_OP LookupTable MakeLookup(const ByteMap& map) { return LoadTable(map.data()); }

// Two 128-entry permutes and a blend on the top bit.
VEMTOR_OP __m512i Lookup(const LookupTable& t, __m512i x)
{
    const __m512i low = _mm512_permutex2var_epi8(t.q[0], x, t.q[1]);
    const __m512i high = _mm512_permutex2var_epi8(t.q[2], x, t.q[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

#define VEMTOR_NATIVE_LOOKUP
#include "kernels_simd.inc"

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

VEMTOR_TARGET std::size_t ExpandBytesVbmi(const ExpandTable& table, const unsigned char* in, std::size_t size,
                                            unsigned char* out)
{
    const LookupTable first = LoadTable(table.first.data());
    const LookupTable second = LoadTable(table.second.data());
    const LookupTable third = LoadTable(table.third.data());
    const LookupTable length = LoadTable(table.length.data());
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
// Windows-1251 with masks and in-register tables, up to the first byte of
// anything else; a block that starts with one, or holds a character the code
// page lacks, goes to the scalar loop, which stops where the bulk ends.
VEMTOR_TARGET std::size_t DecodeUtf8ToCp1251Vbmi(const unsigned char* in, std::size_t size, unsigned char* out,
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
            const __mmask64 anyCont = _mm512_cmpeq_epi8_mask(_mm512_and_si512(x, top2), contTag);
            // The block is taken up to its first byte of anything else (the
            // lead of a longer sequence such as the dash's, a malformed byte),
            // which the scalar loop then meets; a lead in the last lane taken
            // waits for the next block.
            const __mmask64 other = ~(ascii | c2 | d0 | d1 | d2 | anyCont);
            __mmask64 lanes = other ? _bzhi_u64(~0ULL, static_cast<unsigned>(_tzcnt_u64(other))) : ~__mmask64{0};
            const bool cut = ((c2 | d0 | d1 | d2) & (lanes ^ (lanes >> 1))) != 0;
            if (cut) lanes >>= 1;
            const __mmask64 lead = (c2 | d0 | d1 | d2) & lanes;
            const __mmask64 cont = anyCont & lanes;
            if (lanes != 0 && cont == (lead << 1)) {
                // Each continuation byte's low six bits index its lead's table.
                __m512i bytes = _mm512_maskz_permutexvar_epi8(c2 << 1, x, tableC2);
                bytes = _mm512_mask_permutexvar_epi8(bytes, d0 << 1, x, tableD0);
                bytes = _mm512_mask_permutexvar_epi8(bytes, d1 << 1, x, tableD1);
                bytes = _mm512_mask_permutexvar_epi8(bytes, d2 << 1, x, tableD2);
                if ((_mm512_testn_epi8_mask(bytes, bytes) & cont) == 0) {
                    bytes = _mm512_mask_mov_epi8(bytes, ascii, x);
                    const __mmask64 kept = lanes & ~lead;
                    const auto count = static_cast<unsigned>(_mm_popcnt_u64(kept));
                    const __m512i packed = _mm512_maskz_compress_epi8(kept, bytes);
                    // o <= i, so a whole register stays inside `out` and over input already read,
                    // except in place over bytes not taken: then only the bytes kept.
                    const auto taken = static_cast<std::size_t>(_mm_popcnt_u64(lanes));
                    if (taken < 64) _mm512_mask_storeu_epi8(out + o, _bzhi_u64(~0ULL, count), packed);
                    else _mm512_storeu_si512(out + o, packed);
                    o += count;
                    i += taken;
                    continue;
                }
            }
        }
        std::size_t used = 0;
        o += ScalarKernels().decodeUtf8ToCp1251(in + i, std::min<std::size_t>(size - i, 64), out + o, used);
        if (used == 0) break;
        i += used;
    }
    consumed = i;
    return o;
}

constexpr KernelSet kKernels = {MapBytes, ExpandBytesVbmi, AddKeyStream, DecodeUtf8ToCp1251Vbmi};

} // namespace avx512
} // namespace

const KernelSet& Avx512Kernels() { return avx512::kKernels; }

#endif
