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

int Run(const Options& options)
{
    SecretText password;
    if (options.passwordFile) password = ReadPasswordFile(*options.passwordFile, options.encoding);
    InputFile input(options.input);
    OutputFile output(options.output);
    Pipeline pipeline(options, password.Value(), input.Name());

    const auto buffer = std::make_unique_for_overwrite<char[]>(kChunkSize);
    while (const std::size_t read = input.Read(buffer.get(), kChunkSize))
        output.Write(pipeline.Convert(buffer.get(), read));
    output.Write(pipeline.Finish());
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
