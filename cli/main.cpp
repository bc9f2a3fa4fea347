#include "errors.h"
#include "files.h"
#include "options.h"
#include "pipeline.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

namespace {

// Large blocks, yet small enough to stay in the CPU's cache with the output.
constexpr std::size_t kChunkSize = 256 * 1024;

// Whether the output is the input byte for byte, compared as both stream by.
// Holds only the input the output has not caught up with.
class SameBytes {
public:
    void Input(std::string_view bytes)
    {
        if (differ_) return;
        read_ |= !bytes.empty();
        behind_ += bytes;
    }
    void Output(std::string_view bytes)
    {
        if (differ_) return;
        if (bytes.size() > behind_.size() || behind_.compare(0, bytes.size(), bytes) != 0) {
            differ_ = true;
            WipeString(behind_);
            return;
        }
        behind_.erase(0, bytes.size());
    }
    // A text that came out as it went in (not an empty one).
    bool Same() const { return read_ && !differ_ && behind_.empty(); }
    ~SameBytes() { WipeString(behind_); }

private:
    std::string behind_;
    bool read_ = false;
    bool differ_ = false;
};

int Run(const Options& options)
{
    // The file the text comes from cannot also give the password: its first
    // line would be both.
    if (options.passwordFile && SameFile(*options.passwordFile, options.input))
        throw UsageError(options.input == "-" ? "the password and the input cannot both come from standard input"
                                              : "the password file and the input are the same file");
    SecretText password;
    if (options.passwordFile) password = ReadPasswordFile(*options.passwordFile, options.encoding);
    InputFile input(options.input);
    OutputFile output(options.output);
    Pipeline pipeline(options, password.Value(), input.Name());

    const auto buffer = std::make_unique_for_overwrite<char[]>(kChunkSize);
    SameBytes same;
    const bool encrypting = options.operation == Operation::Encrypt;
    while (const std::size_t read = input.Read(buffer.get(), kChunkSize)) {
        // Before the pipeline, which may convert the piece where it lies.
        if (encrypting) same.Input({buffer.get(), read});
        const std::string_view out = pipeline.Convert(buffer.get(), read);
        if (encrypting) same.Output(out);
        output.Write(out);
    }
    const std::string_view out = pipeline.Finish();
    if (encrypting) same.Output(out);
    output.Write(out);
    output.Commit();
    // An empty password, or a one-character one with method 2, scrambles
    // nothing: the text is written as it is, but the user must know.
    if (encrypting && same.Same()) std::fputs("vemtor-convert: warning: the password leaves the text unchanged\n", stderr);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const Options options = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
        switch (options.request) {
        case Request::Help: std::fputs(kUsageText, stdout); return std::fflush(stdout) == 0 ? 0 : 1;
        case Request::Version: std::puts("vemtor-convert " VEMTOR_VERSION); return std::fflush(stdout) == 0 ? 0 : 1;
        case Request::Run: break;
        }
        return Run(options);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "vemtor-convert: %s\n", error.what());
        return 2;
    } catch (const RunError& error) {
        std::fprintf(stderr, "vemtor-convert: %s\n", error.what());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vemtor-convert: %s\n", error.what());
        return 1;
    }
}
