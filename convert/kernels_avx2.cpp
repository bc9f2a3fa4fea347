// The AVX2 level: the shared kernel bodies over 32-byte registers. Compiled
// with a target attribute, so the build runs on any x86-64 and the CPU check
// in kernels.cpp decides whether it is called.
#if defined(__x86_64__) && defined(__GNUC__)

#include "kernels_internal.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#define VEMTOR_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define VEMTOR_OP VEMTOR_TARGET __attribute__((always_inline)) static inline

namespace {
namespace avx2 {

struct V {
    using Reg = __m256i;
    static constexpr std::size_t kWidth = 32;
    static constexpr bool kMapPairs = false; // the sixteen rows of the lookup already fill the registers
    VEMTOR_OP Reg Load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const Reg*>(p)); }
    VEMTOR_OP void Store(unsigned char* p, Reg r) { _mm256_storeu_si256(reinterpret_cast<Reg*>(p), r); }
    VEMTOR_OP Reg LoadPartial(const unsigned char* p, std::size_t n)
    {
        alignas(32) unsigned char buffer[32] = {};
        std::memcpy(buffer, p, n);
        return _mm256_load_si256(reinterpret_cast<const Reg*>(buffer));
    }
    VEMTOR_OP void StorePartial(unsigned char* p, std::size_t n, Reg r)
    {
        alignas(32) unsigned char buffer[32];
        _mm256_store_si256(reinterpret_cast<Reg*>(buffer), r);
        std::memcpy(p, buffer, n);
    }
    VEMTOR_OP Reg Splat(unsigned char b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    VEMTOR_OP Reg Add(Reg a, Reg b) { return _mm256_add_epi8(a, b); }
    VEMTOR_OP Reg Sub(Reg a, Reg b) { return _mm256_sub_epi8(a, b); }
    VEMTOR_OP Reg Xor(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
    VEMTOR_OP bool TopBits(Reg r) { return _mm256_movemask_epi8(r) != 0; }
    VEMTOR_OP Reg Row(const unsigned char* row)
    {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
    }
    VEMTOR_OP Reg Shuffle16(Reg row, Reg index) { return _mm256_shuffle_epi8(row, index); }
    VEMTOR_OP Reg BlendTop(Reg a, Reg b, Reg select) { return _mm256_blendv_epi8(a, b, select); }
};

#include "kernels_simd.inc"

constexpr KernelSet kKernels = {MapBytes, ExpandBytes, AddKeyStream, DecodeUtf8ToCp1251};

} // namespace avx2
} // namespace

const KernelSet& Avx2Kernels() { return avx2::kKernels; }

#endif
