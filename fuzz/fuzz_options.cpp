// The option parser: any command line either is refused as a usage error or
// gives options that hold together, and those options written out again as a
// command line parse to the same options.
#include "errors.h"
#include "fuzz_input.h"
#include "options.h"

#include <optional>

namespace {

// Only UsageError counts as a refusal. Any other exception passes through and ends the run as a
// failure.
std::optional<Options> Parse(const std::vector<std::string>& arguments)
{
    try {
        return ParseArguments(arguments);
    } catch (const UsageError&) {
        return std::nullopt;
    }
}

const char* OperationName(Operation operation)
{
    // The switch has no default, so a value outside the listed enumerators falls through to the
    // abort instead of yielding a wrong name.
    switch (operation) {
    case Operation::QwertyToJcuken: return "qwerty-to-jcuken";
    case Operation::JcukenToQwerty: return "jcuken-to-qwerty";
    case Operation::SwapLayout: return "swap-layout";
    case Operation::Upper: return "upper";
    case Operation::Lower: return "lower";
    case Operation::Latinize: return "latinize";
    case Operation::Encrypt: return "encrypt";
    case Operation::Decrypt: return "decrypt";
    case Operation::Detect: return "detect";
    case Operation::FixLayout: return "fix-layout";
    }
    std::abort();
}

bool Same(const Options& a, const Options& b)
{
    // Compares field by field, so a field left out here could be lost in the round trip without
    // failing the check.
    return a.request == b.request && a.operation == b.operation && a.method == b.method &&
           a.encoding == b.encoding && a.recogniseEncoding == b.recogniseEncoding && a.input == b.input &&
           a.inputs == b.inputs && a.output == b.output && a.passwordFile == b.passwordFile && a.explain == b.explain;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Arguments are separated by byte 0, as in a process's argument block.
    std::vector<std::string> arguments(1);
    // Each byte 0 opens a new argument, even an empty one: "a", 0, 0, "b" gives "a", "" and "b".
    // Empty data still gives one empty argument.
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) arguments.emplace_back();
        else arguments.back() += static_cast<char>(data[i]);
    }
    const std::optional<Options> options = Parse(arguments);
    if (!options || options->request != Request::Run) return 0;

    FUZZ_CHECK(!options->input.empty() && !options->output.empty());
    // detect reads no text to encipher and lets the cipher options pass unused.
    if (options->operation != Operation::Detect)
        FUZZ_CHECK(IsCipher(options->operation) == options->passwordFile.has_value());
    if (options->passwordFile) FUZZ_CHECK(!options->passwordFile->empty());

    // With recognition on, only "auto" is written, yet Same also compares the encoding field, so
    // the parser must give that field the same value again.
    const std::string encoding =
        options->recogniseEncoding ? std::string("auto") : std::string(EncodingCommandName(options->encoding));
    std::vector<std::string> again = {OperationName(options->operation), "-o", options->output, "-e", encoding};
    if (options->passwordFile) again.insert(again.end(), {"--password-file", *options->passwordFile});
    if (options->explain) {
        FUZZ_CHECK(options->operation == Operation::FixLayout);
        again.push_back("--explain");
    }
    // The enum counts methods from 0 and the command line from 1, so value 0 is written as "1".
    // Other operations get no -m, so their method must come back as the parser's default.
    if (IsCipher(options->operation) || options->operation == Operation::Detect)
        again.insert(again.end(), {"-m", std::to_string(static_cast<int>(options->method) + 1)});
    // Ends the options, so that an input name beginning with '-' is still read as a name.
    again.push_back("--");
    // Detect takes a list of inputs, the others a single one. Same compares both fields in either
    // case.
    if (options->operation == Operation::Detect) {
        FUZZ_CHECK(!options->inputs.empty());
        again.insert(again.end(), options->inputs.begin(), options->inputs.end());
    } else {
        again.push_back(options->input);
    }
    const std::optional<Options> reparsed = Parse(again);
    FUZZ_CHECK(reparsed && Same(*reparsed, *options));
    return 0;
}
