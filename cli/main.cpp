#include "errors.h"
#include "files.h"
#include "options.h"
#include "pipeline.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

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

    const auto buffer = std::make_unique<char[]>(kChunkSize);
    std::string out;
    while (const std::size_t read = input.Read(buffer.get(), kChunkSize)) {
        pipeline.Feed({buffer.get(), read}, out);
        output.Write(out);
        out.clear();
    }
    pipeline.Finish(out);
    output.Write(out);
    output.Commit();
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
