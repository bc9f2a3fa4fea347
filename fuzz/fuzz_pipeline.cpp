// The command-line tool's pipeline: the same text fed in random pieces (also
// converted where they lie) gives the same output or the same error as fed
// whole, a UTF-8 error names the
// offset of the first malformed sequence, and decrypt undoes encrypt.
#include "errors.h"
#include "fuzz_input.h"
#include "options.h"
#include "pipeline.h"
#include "utf8_reference.h"

#include <optional>

namespace {

struct Outcome {
    std::string out;
    std::optional<std::string> error;
};

// `inPlace`: each piece handed over in a buffer of its own that the pipeline
// may convert where it lies, as the program does with what it reads.
Outcome Convert(const Options& options, const std::string& password, const std::vector<std::string_view>& pieces,
                bool inPlace = false)
{
    Outcome outcome;
    try {
        Pipeline pipeline(options, password, "input");
        for (const std::string_view piece : pieces) {
            if (inPlace) {
                std::string copy(piece);
                outcome.out += pipeline.Convert(copy.data(), copy.size());
            } else {
                outcome.out += pipeline.Convert(piece);
            }
        }
        outcome.out += pipeline.Finish();
    } catch (const RunError& error) {
        outcome.error = error.what();
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const unsigned char choice = input.Byte();
    const std::uint32_t seed = input.Byte();
    Options options;
    options.operation = static_cast<Operation>(choice % 8);
    options.encoding = choice & 0x08 ? Encoding::Cp1251 : Encoding::Utf8;
    options.method = static_cast<CipherMethod>((choice >> 4) % 3);
    const std::string password = IsCipher(options.operation) ? input.Bytes(input.Byte()) : std::string();
    const std::string text = input.Rest();

    const Outcome whole = Convert(options, password, {text});
    const Outcome pieces = Convert(options, password, Pieces(text, seed, seed % 2 ? 3 : 70), seed & 2);
    FUZZ_CHECK(whole.error == pieces.error);
    if (!whole.error) FUZZ_CHECK(whole.out == pieces.out);

    if (options.encoding == Encoding::Cp1251) {
        FUZZ_CHECK(!whole.error);
    } else {
        const std::size_t malformed = FirstMalformedOffset(text);
        const bool utf8Error = whole.error && whole.error->find("not valid UTF-8") != std::string::npos;
        if (malformed == std::string_view::npos) FUZZ_CHECK(!utf8Error);
        if (utf8Error) FUZZ_CHECK(*whole.error == "input: not valid UTF-8 at byte offset " + std::to_string(malformed));
        // Only a cipher refuses anything else.
        if (!IsCipher(options.operation))
            FUZZ_CHECK(utf8Error == (malformed != std::string_view::npos) && utf8Error == whole.error.has_value());
    }

    if (options.operation == Operation::Encrypt && !whole.error) {
        Options back = options;
        back.operation = Operation::Decrypt;
        const Outcome decrypted = Convert(back, password, Pieces(whole.out, seed + 1), true);
        FUZZ_CHECK(!decrypted.error && decrypted.out == text);
    }
    return 0;
}
