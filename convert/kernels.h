#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The conversion kernels: one routine per operation over a span of bytes,
// written into a buffer the caller gives. Each has a portable scalar version,
// which is the reference, and faster versions for the instruction sets the
// running CPU has, chosen at run time (the build never targets its own CPU).
//
// The level in use is the best the CPU supports, unless the environment
// variable VEMTOR_KERNEL (scalar, ssse3, avx2, avx512), read once at the
// first call, or ForceKernelLevel names a lower one.

enum class KernelLevel {
    Scalar, // portable C++
    Ssse3,  // x86-64 with SSSE3 and SSE4.1
    Avx2,   // x86-64 with AVX2 and BMI2
    Avx512, // x86-64 with AVX-512 F, BW, VL, VBMI and VBMI2 (Ice Lake, Zen 4 and later)
};

const char* KernelLevelName(KernelLevel level);
// Every level this CPU can run, Scalar first.
std::vector<KernelLevel> SupportedKernelLevels();
KernelLevel ActiveKernelLevel();
// Makes `level` the one in use, for tests and benchmarks. False, and nothing
// changes, when the CPU cannot run it.
bool ForceKernelLevel(KernelLevel level);

using ByteMap = std::array<unsigned char, 256>;

// out[i] = map[in[i]]. `in` and `out` may be the same buffer.
void MapBytes(const ByteMap& map, const unsigned char* in, std::size_t size, unsigned char* out);

// A table that turns each byte into one to three bytes.
struct ExpandTable {
    std::array<unsigned char, 256> first, second, third;
    std::array<unsigned char, 256> length; // 1, 2 or 3
};

inline constexpr std::size_t kMaxExpansion = 3;

// Writes the expansion of every byte of `in` to `out`, which has room for
// kMaxExpansion * size bytes (the room past the result may be scribbled on);
// returns the result's length. The buffers must not overlap.
std::size_t ExpandBytes(const ExpandTable& table, const unsigned char* in, std::size_t size, unsigned char* out);

// A repeating key of period 1..255, stored with 64 bytes of its own
// repetition after the period so that any window of 64 bytes from a position
// below the period can be read at once.
struct KeyStream {
    std::array<unsigned char, 255 + 64> bytes{};
    std::size_t period = 1;
};

// period bytes from `key`, each shifted by `offset` and multiplied by `sign`
// (+1 or -1): byte i of the stream is sign * (key[i] + offset) mod 256.
KeyStream MakeKeyStream(const unsigned char* key, std::size_t period, int offset, int sign);

// out[i] = in[i] + stream[(phase + i) mod period], mod 256; returns the phase
// of the byte after the last. `in` and `out` may be the same buffer.
std::size_t AddKeyStream(const KeyStream& stream, std::size_t phase, const unsigned char* in, std::size_t size,
                         unsigned char* out);

// Windows-1251 bytes from UTF-8, in bulk: ASCII and the two-byte sequences of
// characters the code page holds. Stops at the first byte that starts
// anything else (a longer sequence, a malformed one, a character the code page
// lacks, a sequence cut by the end of the input). Returns the bytes written
// (at most `size`) and sets `consumed` to the UTF-8 bytes read. `in` and `out`
// may be the same buffer.
std::size_t DecodeUtf8ToCp1251(const unsigned char* in, std::size_t size, unsigned char* out, std::size_t& consumed);

// The levels' own versions, for the test that holds them to the scalar one
// and for the benchmarks. They run only on a CPU that supports the level.
struct KernelSet {
    void (*mapBytes)(const ByteMap&, const unsigned char*, std::size_t, unsigned char*);
    std::size_t (*expandBytes)(const ExpandTable&, const unsigned char*, std::size_t, unsigned char*);
    std::size_t (*addKeyStream)(const KeyStream&, std::size_t, const unsigned char*, std::size_t, unsigned char*);
    std::size_t (*decodeUtf8ToCp1251)(const unsigned char*, std::size_t, unsigned char*, std::size_t&);
};
const KernelSet& KernelsFor(KernelLevel level);
