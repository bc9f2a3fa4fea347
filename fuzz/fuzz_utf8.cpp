// The command-line tool's UTF-8 decoder: fed in random pieces it gives the
// same characters as fed whole, they encode back to the very bytes read, and
// a malformed text is refused at the offset of its first malformed sequence,
// the one the bulk check finds too.
#include "fuzz_input.h"
#include "utf8_reference.h"
#include "utf8_stream.h"

#include <optional>

namespace {

struct Decoded {
    std::u32string characters;
    std::optional<std::uint64_t> malformedAt;
};

Decoded Decode(const std::vector<std::string_view>& pieces)
{
    Decoded result;
    Utf8Decoder decoder;
    try {
        for (const std::string_view piece : pieces)
            decoder.Feed(piece, [&](char32_t ch) { result.characters += ch; });
        decoder.Finish();
    } catch (const Utf8Decoder::Malformed& malformed) {
        result.malformedAt = malformed.offset;
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::uint32_t seed = input.Byte();
    const std::string text = input.Rest();

    const Decoded whole = Decode({text});
    const Decoded pieces = Decode(Pieces(text, seed, seed % 2 ? 5 : 100));
    FUZZ_CHECK(whole.characters == pieces.characters && whole.malformedAt == pieces.malformedAt);

    std::string encoded;
    for (const char32_t ch : whole.characters) AppendUtf8(encoded, ch);
    const std::size_t malformed = FirstMalformedOffset(text);
    FUZZ_CHECK(FindInvalidUtf8(text) == malformed);
    if (malformed == std::string_view::npos) {
        FUZZ_CHECK(!whole.malformedAt);
        FUZZ_CHECK(encoded == text);
    } else {
        FUZZ_CHECK(whole.malformedAt && *whole.malformedAt == malformed);
        FUZZ_CHECK(std::string_view(text).substr(0, malformed).starts_with(encoded));
    }
    return 0;
}
