// The conversion kernels: every instruction-set level this CPU can run gives
// exactly the scalar version's bytes, for any map, expansion table, key
// stream and text, at any alignment and length, and the kernels that may
// write over their input give the same bytes when they do.
#include "fuzz_input.h"
#include "kernels.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    // From 0 to 63, so the 64 spare bytes in the buffers below always leave room for the shifted
    // text.
    const std::size_t shift = input.Byte() % 64; // where the text starts in its buffer
    ByteMap map{};
    ExpandTable table{};
    // Each round takes two input bytes. Once the input runs out they read as 0, which leaves an
    // identity map and entries of length 1. Lengths stay within 1 to kMaxExpansion, which bounds
    // the expanded output.
    for (int i = 0; i < 256; ++i) {
        map[i] = static_cast<unsigned char>(i ^ input.Byte());
        table.length[i] = 1 + input.Byte() % kMaxExpansion;
        table.first[i] = static_cast<unsigned char>(i);
        table.second[i] = static_cast<unsigned char>(i + 1);
        table.third[i] = static_cast<unsigned char>(i + 2);
    }
    const std::size_t period = 1 + input.Byte() % 255;
    // Bytes may return fewer than `period` bytes, even none; the padding keeps a full period
    // readable. With a period of 5 and 2 bytes left, the key is those 2 and then "kkk".
    const std::string key = input.Bytes(period) + std::string(period, 'k');
    const KeyStream stream = MakeKeyStream(reinterpret_cast<const unsigned char*>(key.data()), period,
                                           input.Byte() - 128, input.Byte() % 2 ? 1 : -1);
    const std::size_t phase = input.Byte() % period;
    const std::string text = input.Rest();
    const std::size_t n = text.size();

    std::vector<unsigned char> in(n + shift + 64);
    std::memcpy(in.data() + shift, text.data(), n);
    const unsigned char* source = in.data() + shift;

    const KernelSet& scalar = KernelsFor(KernelLevel::Scalar);
    // Sized for the worst expansion of n bytes; the extra 64 also hold the mapped output written
    // at `shift`.
    std::vector<unsigned char> expected(kMaxExpansion * n + 64), got(kMaxExpansion * n + 64);
    std::vector<unsigned char> same(n + shift + 64); // the in-place runs' buffer
    unsigned char* const inPlace = same.data() + shift;
    // An in-place run destroys its input, so the original text must be put back before each one.
    auto refill = [&] { std::memcpy(inPlace, source, n); };
    for (const KernelLevel level : SupportedKernelLevels()) {
        const KernelSet& kernels = KernelsFor(level);

        scalar.mapBytes(map, source, n, expected.data());
        kernels.mapBytes(map, source, n, got.data() + shift);
        FUZZ_CHECK(std::memcmp(expected.data(), got.data() + shift, n) == 0);
        refill();
        kernels.mapBytes(map, inPlace, n, inPlace);
        FUZZ_CHECK(std::memcmp(expected.data(), inPlace, n) == 0);

        // Not repeated in place, since the output can be longer than the text. The sizes are
        // compared first, because the byte comparison relies on them.
        const std::size_t expandedSize = scalar.expandBytes(table, source, n, expected.data());
        FUZZ_CHECK(kernels.expandBytes(table, source, n, got.data()) == expandedSize);
        FUZZ_CHECK(std::memcmp(expected.data(), got.data(), expandedSize) == 0);

        // The returned phase must match as well as the bytes.
        const std::size_t nextPhase = scalar.addKeyStream(stream, phase, source, n, expected.data());
        FUZZ_CHECK(kernels.addKeyStream(stream, phase, source, n, got.data()) == nextPhase);
        FUZZ_CHECK(std::memcmp(expected.data(), got.data(), n) == 0);
        refill();
        FUZZ_CHECK(kernels.addKeyStream(stream, phase, inPlace, n, inPlace) == nextPhase);
        FUZZ_CHECK(std::memcmp(expected.data(), inPlace, n) == 0);

        // Both counts must agree: bytes written and bytes read. Only the first `decoded` bytes are
        // compared. A Cyrillic letter shrinks from two bytes to one, so the output fits over its
        // input.
        std::size_t expectedRead = 0, gotRead = 0;
        const std::size_t decoded = scalar.decodeUtf8ToCp1251(source, n, expected.data(), expectedRead);
        FUZZ_CHECK(kernels.decodeUtf8ToCp1251(source, n, got.data(), gotRead) == decoded);
        FUZZ_CHECK(gotRead == expectedRead && std::memcmp(expected.data(), got.data(), decoded) == 0);
        refill();
        FUZZ_CHECK(kernels.decodeUtf8ToCp1251(inPlace, n, inPlace, gotRead) == decoded);
        FUZZ_CHECK(gotRead == expectedRead && std::memcmp(expected.data(), inPlace, decoded) == 0);
    }
    return 0;
}
