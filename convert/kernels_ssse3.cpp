// The SSSE3 level: the shared kernel bodies over 16-byte registers. Compiled
// with a target attribute, so the build runs on any x86-64 and the CPU check
// in kernels.cpp decides whether it is called.
#if defined(__x86_64__) && defined(__GNUC__)

#include "kernels_internal.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#define VEMTOR_TARGET __attribute__((target("ssse3,sse4.1")))
#define VEMTOR_OP VEMTOR_TARGET __attribute__((always_inline)) static inline

namespace {
namespace ssse3 {

struct V {
    using Reg = __m128i;
    static constexpr std::size_t kWidth = 16;
    static constexpr bool kMapPairs = false; // the sixteen rows of the lookup already fill the registers
    VEMTOR_OP Reg Load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const Reg*>(p)); }
    VEMTOR_OP void Store(unsigned char* p, Reg r) { _mm_storeu_si128(reinterpret_cast<Reg*>(p), r); }
    VEMTOR_OP Reg LoadPartial(const unsigned char* p, std::size_t n)
    {
        alignas(16) unsigned char buffer[16] = {};
        std::memcpy(buffer, p, n);
        return _mm_load_si128(reinterpret_cast<const Reg*>(buffer));
    }
    VEMTOR_OP void StorePartial(unsigned char* p, std::size_t n, Reg r)
    {
        alignas(16) unsigned char buffer[16];
        _mm_store_si128(reinterpret_cast<Reg*>(buffer), r);
        std::memcpy(p, buffer, n);
    }
    VEMTOR_OP Reg Splat(unsigned char b) { return _mm_set1_epi8(static_cast<char>(b)); }
    VEMTOR_OP Reg Add(Reg a, Reg b) { return _mm_add_epi8(a, b); }
    VEMTOR_OP Reg Sub(Reg a, Reg b) { return _mm_sub_epi8(a, b); }
    VEMTOR_OP Reg Xor(Reg a, Reg b) { return _mm_xor_si128(a, b); }
    VEMTOR_OP bool TopBits(Reg r) { return _mm_movemask_epi8(r) != 0; }
    VEMTOR_OP Reg Row(const unsigned char* row) { return Load(row); }
    VEMTOR_OP Reg Shuffle16(Reg row, Reg index) { return _mm_shuffle_epi8(row, index); }
    VEMTOR_OP Reg BlendTop(Reg a, Reg b, Reg select) { return _mm_blendv_epi8(a, b, select); }
};

#include "kernels_simd.inc"

constexpr KernelSet kKernels = {MapBytes, ExpandBytes, AddKeyStream, DecodeUtf8ToCp1251};

} // namespace ssse3
} // namespace

const KernelSet& Ssse3Kernels() { return ssse3::kKernels; }

#endif
