/*
 * Runs the byte conversions through a table of function pointers matched to the CPU. The first
 * call that needs the table picks the best level and publishes it, and later calls only load the
 * pointer; ForceKernelLevel swaps it. The scalar routines here serve as the fallback where no
 * faster set applies. The rest builds data the kernels work from: the two-byte UTF-8 table, the
 * repeated key stream and the differences between a map's rows.
 */
#include "kernels.h"
#include "kernels_internal.h"

#include "cp1251.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// ---- The scalar reference ----

void MapBytesScalar(const ByteMap& map, const unsigned char* in, std::size_t size, unsigned char* out)
{
    for (std::size_t i = 0; i < size; ++i) out[i] = map[in[i]];
}

// Three bytes are written for every byte and the cursor moves by the length:
// no branch on the data, and the writes stay below 3 * size.
std::size_t ExpandBytesScalar(const ExpandTable& table, const unsigned char* in, std::size_t size, unsigned char* out)
{
    // The output can outgrow the input read so far, which is why the buffers must not overlap.
    std::size_t o = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char b = in[i];
        out[o] = table.first[b];
        out[o + 1] = table.second[b];
        out[o + 2] = table.third[b];
        o += table.length[b];
    }
    return o;
}

std::size_t AddKeyStreamScalar(const KeyStream& stream, std::size_t phase, const unsigned char* in, std::size_t size,
                               unsigned char* out)
{
    while (size > 0) {
        // Each run stops at the end of the period, so the inner loop needs no modulo. The phase
        // must come in below the period, or this subtraction would wrap. With period 5, phase 3
        // and 9 bytes, the runs are 2, 5 and 2, and the returned phase is 2.
        const std::size_t run = std::min(stream.period - phase, size);
        const unsigned char* key = stream.bytes.data() + phase;
        for (std::size_t i = 0; i < run; ++i) out[i] = static_cast<unsigned char>(in[i] + key[i]);
        in += run;
        out += run;
        size -= run;
        phase += run;
        if (phase == stream.period) phase = 0;
    }
    return phase;
}

std::size_t DecodeUtf8ToCp1251Scalar(const unsigned char* in, std::size_t size, unsigned char* out,
                                     std::size_t& consumed)
{
    const auto& table = TwoByteCp1251Table();
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < size) {
        const unsigned char b = in[i];
        if (b < 0x80) {
            // At least one byte is read for each one written, so o never passes i and converting
            // in place cannot overwrite unread input.
            out[o++] = b;
            ++i;
            continue;
        }
        // The bounds test comes before in[i + 1] is read. A sequence cut by the end stops here
        // with its lead byte unconsumed, so the caller can offer it again with the rest.
        if (b < 0xC2 || b > 0xDF || i + 1 >= size || (in[i + 1] & 0xC0) != 0x80) break;
        // D0 9F gives index 0x41F, the letter П, and so byte 207.
        const int byte = table[((b & 0x1F) << 6) | (in[i + 1] & 0x3F)];
        if (byte < 0) break;
        out[o++] = static_cast<unsigned char>(byte);
        i += 2;
    }
    consumed = i;
    return o;
}

// The order must follow the fields of KernelSet.
constexpr KernelSet kScalar = {MapBytesScalar, ExpandBytesScalar, AddKeyStreamScalar, DecodeUtf8ToCp1251Scalar};

// ---- Choosing the level ----

bool CpuRuns(KernelLevel level)
{
    switch (level) {
    case KernelLevel::Scalar: return true;
#if defined(__x86_64__) && defined(__GNUC__)
    case KernelLevel::Ssse3: return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
    case KernelLevel::Avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    case KernelLevel::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
               __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
               __builtin_cpu_supports("popcnt");
#endif
    // On other platforms the vector cases are not compiled, so those levels end here and only
    // Scalar runs.
    default: return false;
    }
}

// Must stay in rising order: BestLevel keeps the last level that the CPU runs.
constexpr KernelLevel kAllLevels[] = {KernelLevel::Scalar, KernelLevel::Ssse3, KernelLevel::Avx2,
                                      KernelLevel::Avx512};

KernelLevel BestLevel()
{
    KernelLevel best = KernelLevel::Scalar;
    for (KernelLevel level : kAllLevels)
        if (CpuRuns(level)) best = level;
    // VEMTOR_KERNEL may name a lower level; an unknown or unsupported name is ignored.
    if (const char* wanted = std::getenv("VEMTOR_KERNEL")) {
        for (KernelLevel level : kAllLevels)
            if (std::string_view(wanted) == KernelLevelName(level) && CpuRuns(level)) best = level;
    }
    return best;
}

// Null until a level is chosen.
std::atomic<const KernelSet*> g_active{nullptr};
std::atomic<KernelLevel> g_level{KernelLevel::Scalar};

const KernelSet& Active()
{
    const KernelSet* set = g_active.load(std::memory_order_acquire);
    if (set) return *set;
    const KernelLevel level = BestLevel();
    // The level is stored before the pointer is released, so a thread that sees the pointer also
    // sees a level. Threads racing through their first call work out the same choice, so no lock
    // is needed.
    g_level.store(level, std::memory_order_relaxed);
    g_active.store(&KernelsFor(level), std::memory_order_release);
    return KernelsFor(level);
}

} // namespace

const std::array<int, 2048>& TwoByteCp1251Table()
{
    static const std::array<int, 2048> table = [] {
        std::array<int, 2048> t{};
        // 2048 entries cover every value two bytes can encode. Those below 0x80 are marked -1
        // because their two-byte form would be overlong. A negative entry stops the decoder.
        for (char32_t ch = 0; ch < 2048; ++ch) t[ch] = ch < 0x80 ? -1 : UnicodeToCp1251(ch);
        return t;
    }();
    return table;
}

const char* KernelLevelName(KernelLevel level)
{
    switch (level) {
    case KernelLevel::Scalar: return "scalar";
    case KernelLevel::Ssse3: return "ssse3";
    case KernelLevel::Avx2: return "avx2";
    case KernelLevel::Avx512: return "avx512";
    }
    return "scalar";
}

std::vector<KernelLevel> SupportedKernelLevels()
{
    std::vector<KernelLevel> levels;
    for (KernelLevel level : kAllLevels)
        if (CpuRuns(level)) levels.push_back(level);
    return levels;
}

KernelLevel ActiveKernelLevel()
{
    // Makes sure the choice has been made, since g_level reads Scalar before that.
    Active();
    return g_level.load(std::memory_order_relaxed);
}

bool ForceKernelLevel(KernelLevel level)
{
    // Tested before either store, so a refusal leaves the current level in place.
    if (!CpuRuns(level)) return false;
    g_level.store(level, std::memory_order_relaxed);
    g_active.store(&KernelsFor(level), std::memory_order_release);
    return true;
}

const KernelSet& KernelsFor(KernelLevel level)
{
    switch (level) {
#if defined(__x86_64__) && defined(__GNUC__)
    case KernelLevel::Ssse3: return Ssse3Kernels();
    case KernelLevel::Avx2: return Avx2Kernels();
    case KernelLevel::Avx512: return Avx512Kernels();
#endif
    default: return kScalar;
    }
}

void MapBytes(const ByteMap& map, const unsigned char* in, std::size_t size, unsigned char* out)
{
    Active().mapBytes(map, in, size, out);
}

std::size_t ExpandBytes(const ExpandTable& table, const unsigned char* in, std::size_t size, unsigned char* out)
{
    return Active().expandBytes(table, in, size, out);
}

KeyStream MakeKeyStream(const unsigned char* key, std::size_t period, int offset, int sign)
{
    KeyStream stream;
    // An empty key becomes a single zero byte, which leaves the text unchanged and keeps the
    // period usable as a divisor or bound.
    stream.period = period == 0 ? 1 : period;
    // Fills the whole array, not just one period, which gives the repetition that wide reads past
    // the period rely on.
    for (std::size_t i = 0; i < stream.bytes.size(); ++i) {
        const int value = period == 0 ? 0 : sign * (key[i % period] + offset);
        // The cast reduces mod 256, negative values included: key byte 97 with offset -6 and sign
        // -1 is -91, stored as 165, which undoes an added 91.
        stream.bytes[i] = static_cast<unsigned char>(value);
    }
    return stream;
}

std::size_t AddKeyStream(const KeyStream& stream, std::size_t phase, const unsigned char* in, std::size_t size,
                         unsigned char* out)
{
    return Active().addKeyStream(stream, phase, in, size, out);
}

std::size_t DecodeUtf8ToCp1251(const unsigned char* in, std::size_t size, unsigned char* out, std::size_t& consumed)
{
    return Active().decodeUtf8ToCp1251(in, size, out, consumed);
}

const KernelSet& ScalarKernels() { return kScalar; }

bool AsciiUnchanged(const ExpandTable& table)
{
    // The second and third tables need no check, since a length of 1 keeps only the first byte.
    for (int b = 0; b < 0x80; ++b)
        if (table.length[b] != 1 || table.first[b] != b) return false;
    return true;
}

NibbleRows RowDifferences(const ByteMap& map)
{
    NibbleRows d{};
    for (int h = 0; h < 16; ++h)
        for (int l = 0; l < 16; ++l) {
            // Each row of 16 is stored as its XOR with the row above, starting afresh at rows 0
            // and 8. XORing the stored rows from the start of a half down to row h gives back row
            // h of the map: rows 8, 9 and 10 together yield map[160] to map[175].
            const int prev = h % 8 == 0 ? 0 : map[16 * (h - 1) + l];
            d.rows[h][l] = static_cast<unsigned char>(map[16 * h + l] ^ prev);
        }
    return d;
}
