/*
 * Maps each outcome to an exit status: RunConversion's own result for a run, 2 for a UsageError, 1
 * for other standard exceptions.
 */
#include "conversion.h"
#include "errors.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    try {
        const Options options = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
        switch (options.request) {
        // Flushing before returning lets a failed write to standard output turn the status into 1.
        case Request::Help: std::fputs(kUsageText, stdout); return std::fflush(stdout) == 0 ? 0 : 1;
        case Request::Version: std::puts("vemtor-convert " VEMTOR_VERSION); return std::fflush(stdout) == 0 ? 0 : 1;
        case Request::Run: break;
        }
        return RunConversion(options);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "vemtor-convert: %s\n", error.what());
        return 2;
    } catch (const std::exception& error) { // RunError, and running out of memory
        std::fprintf(stderr, "vemtor-convert: %s\n", error.what());
        return 1;
    }
}
