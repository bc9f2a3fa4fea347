// The storage codecs: any bytes decode and encode back to themselves in every
// storage encoding, unit starts agree with a forward decode, the chunked scan
// agrees with the units, and recognition takes any bytes.
#include "fuzz_input.h"
#include "recognition.h"
#include "text_codec.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    // This one byte is used again below as a prefix length, a seed for the pieces and a flag,
    // while the rest of the data is the text.
    const unsigned char cut = input.Byte();
    const std::string bytes = input.Rest();

    const TextEncoding recognised = RecogniseEncoding(bytes);
    const Utf8Stats whole = ScanUtf8(bytes);
    // The result is dropped: the call only has to cope with a prefix whose statistics describe the
    // whole text. A cut past the end just takes everything.
    RecogniseEncoding(std::string_view(bytes).substr(0, cut), whole);
    // Either conversion may give nothing. If the first does, the check is skipped; once it
    // succeeds, the way back must succeed too and restore the exact bytes.
    if (const auto storage = FileToStorage(bytes, recognised)) {
        const auto file = StorageToFile(*storage, recognised);
        FUZZ_CHECK(file && *file == bytes);
    }

    for (const TextEncoding encoding : kAllTextEncodings) {
        // Skips encodings that are held in memory as another one; the unit checks apply only to
        // storage encodings.
        if (StorageOf(encoding) != encoding) continue;
        const TextCodec codec(encoding);
        std::string again;
        std::vector<std::size_t> starts;
        std::size_t invalid = 0;
        codec.ForEachUnit(bytes, true, [&](const TextUnit& unit) {
            FUZZ_CHECK(unit.length >= 1 && unit.length <= 4);
            char buffer[4];
            const std::size_t n = codec.Encode(unit, buffer);
            FUZZ_CHECK(n == unit.length);
            // Records the unit's start once for each of its bytes, before the append moves the
            // end. Units of 1, 2 and 1 bytes give 0, 1, 1, 3.
            for (std::size_t k = 0; k < n; ++k) starts.push_back(again.size());
            again.append(buffer, n);
            // Adds one per invalid unit, so the later comparison with invalidBytes also requires
            // each invalid unit to be a single byte.
            invalid += unit.invalid;
            return true;
        });
        // Must come before the loop below: starts has one entry per byte of again, so equality
        // keeps starts[offset] in range.
        FUZZ_CHECK(again == bytes);
        for (std::size_t offset = 0; offset < bytes.size(); ++offset)
            FUZZ_CHECK(codec.UnitStart(bytes, offset) == starts[offset]);

        if (codec.IsUtf8()) {
            FUZZ_CHECK(invalid == whole.invalidBytes);
            Utf8Scanner scanner;
            for (const std::string_view piece : Pieces(bytes, cut, 7)) scanner.Feed(piece);
            const Utf8Stats pieces = scanner.Finish();
            FUZZ_CHECK(pieces.invalidBytes == whole.invalidBytes && pieces.firstInvalid == whole.firstInvalid);
            FUZZ_CHECK(pieces.controlBytes == whole.controlBytes && pieces.multiByteCharacters == whole.multiByteCharacters);
            // Counting only controls and bounds from some point on: the bounds hold.
            Utf8Scanner bounded;
            // The split lies anywhere from 0 to the full size, and the + 1 avoids a division by
            // zero on empty text. With 4 bytes and cut 7, from is 2.
            const std::size_t from = cut % (bytes.size() + 1);
            bounded.Feed(std::string_view(bytes).substr(0, from));
            bounded.CountControlsOnly();
            for (const std::string_view piece : Pieces(std::string_view(bytes).substr(from), cut / 3, 5)) bounded.Feed(piece);
            const Utf8Stats bounds = bounded.Finish();
            FUZZ_CHECK(bounds.controlBytes == whole.controlBytes && bounds.bytes == whole.bytes);
            // Multi-byte characters are bounded from above, with unchecked leads added; the next
            // check bounds invalid bytes from below.
            FUZZ_CHECK(bounds.multiByteCharacters + bounds.uncheckedLeads >= whole.multiByteCharacters);
            FUZZ_CHECK(bounds.invalidBytes + bounds.surelyStray <= whole.invalidBytes);
            std::string utf16;
            // The same flag must go to both calls, or the way back would read the UTF-16
            // differently.
            if (Utf8ToUtf16(bytes, cut & 1, utf16)) {
                std::string back;
                FUZZ_CHECK(Utf16ToUtf8(utf16, cut & 1, back) && back == bytes);
            }
            for (const TextEncoding target : kSingleByteEncodings) {
                std::string single;
                // Converter and finder must agree on whether some character does not fit and on
                // the offset of the first problem.
                const auto problem = Utf8ToSingleByte(bytes, target, single);
                const auto found = FindUnencodable(bytes, target);
                FUZZ_CHECK(problem.has_value() == found.has_value());
                FUZZ_CHECK(!problem || (problem->offset == found->offset && problem->offset < bytes.size()));
            }
        } else {
            std::string utf8;
            SingleByteToUtf8(encoding, bytes, utf8);
            FUZZ_CHECK(ScanUtf8(utf8).Valid());
            std::string back;
            // The converter returns a problem, so an empty result means success.
            FUZZ_CHECK(!Utf8ToSingleByte(utf8, encoding, back) && back == bytes);
        }
    }
    return 0;
}
