// The file encodings: recognising any bytes is safe; for every encoding, bytes
// that decode encode back to themselves, and a text that encodes decodes back
// to itself. A problem is placed inside the text, and invalid UTF-8 without a
// byte-order mark is never recognised as UTF-8.
#include "encoding.h"
#include "fuzz_input.h"

#include <algorithm>
#include <string>

namespace {

// Lines and characters in the text: an upper bound for where a problem may be.
void CheckPlace(const EncodingProblem& problem, std::string_view bytes)
{
    const std::size_t breaks = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n') +
                                                        std::count(bytes.begin(), bytes.end(), '\r'));
    FUZZ_CHECK(problem.line >= 1 && problem.line <= breaks + 1);
    FUZZ_CHECK(problem.column >= 1 && problem.column <= bytes.size() + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const Encoding recognised = Recognise(bytes);
    RecogniseStart(bytes);
    // (A byte-order mark alone makes UTF-8 with BOM, whatever follows it.)
    if (recognised == Encoding::Utf8) {
        const auto decoded = DecodeToModel(bytes, recognised);
        FUZZ_CHECK(!decoded.problem || decoded.problem->kind != EncodingProblem::Kind::Malformed);
    }

    for (const Encoding encoding : kAllEncodings) {
        // The file's bytes, decoded and written again.
        const auto decoded = DecodeToModel(bytes, encoding);
        if (decoded.problem) {
            FUZZ_CHECK(decoded.text.empty());
            CheckPlace(*decoded.problem, bytes);
            FUZZ_CHECK(!DescribeDecodeProblem(*decoded.problem, encoding).empty());
        } else {
            const auto again = EncodeFromModel(decoded.text, encoding);
            FUZZ_CHECK(!again.problem);
            FUZZ_CHECK(again.bytes == bytes);
        }

        // The same bytes as the document's text, written and read again.
        const auto encoded = EncodeFromModel(bytes, encoding);
        if (encoded.problem) {
            FUZZ_CHECK(encoded.bytes.empty());
            FUZZ_CHECK(encoded.problem->kind == EncodingProblem::Kind::CannotHold);
            CheckPlace(*encoded.problem, bytes);
            FUZZ_CHECK(!DescribeEncodeProblem(*encoded.problem, encoding).empty());
        } else {
            const auto back = DecodeToModel(encoded.bytes, encoding);
            FUZZ_CHECK(!back.problem);
            FUZZ_CHECK(back.text == bytes);
        }
    }
    return 0;
}
