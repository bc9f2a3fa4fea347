// The editor's conversions over a large UTF-8 text, whole-text calls as the
// editor makes them (a new result string each time), beside a copy of the
// text into a new string (in ordinary pages, and advised to huge pages as the
// conversions' results are) and a memcpy into a buffer already written (the
// ceilings); and the converter alone, its output going to one buffer that
// stays in the cache (as vemtor-convert's goes to the output file), beside
// the memcpy. Bytes per second are input bytes per wall-clock second. Google
// Benchmark, for example
//   build/bench/bench_unicode_conversions --benchmark_filter=upper
// The text is Russian prose with some ASCII, or the file VEMTOR_BENCH_TEXT
// names (UTF-8), repeated to VEMTOR_BENCH_MIB mebibytes (100 unless set).
#include "kernels.h"
#include "unicode_conversions.h"
#include "utf8_converter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/mman.h>

namespace {

std::string Unit()
{
    if (const char* path = std::getenv("VEMTOR_BENCH_TEXT")) {
        std::ifstream file(path, std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (!text.empty()) return text;
    }
    return "Съешь же ещё этих мягких французских булок, да выпей чаю — «В чащах юга жил бы цитрус?» "
           "Да, но фальшивый экземпляр! 1234567890\r\n";
}

const std::string& Text100()
{
    static const std::string text = [] {
        const char* mib = std::getenv("VEMTOR_BENCH_MIB");
        const std::size_t size = static_cast<std::size_t>(mib ? std::atof(mib) * 1024 * 1024 : 100 << 20);
        const std::string unit = Unit();
        std::string t;
        t.reserve(size + unit.size());
        while (t.size() < size) t += unit;
        return t;
    }();
    return text;
}

template <typename Body>
void Run(benchmark::State& state, Body body)
{
    const std::string& text = Text100();
    for (auto _ : state) {
        const std::string result = body(text);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void CopyIntoNewString(benchmark::State& state)
{
    Run(state, [](const std::string& text) { return std::string(text); });
}

// The same into memory advised to transparent huge pages, as the
// conversions reserve their results.
void CopyIntoNewStringHugePages(benchmark::State& state)
{
    Run(state, [](const std::string& text) {
        std::string copy;
        copy.reserve(text.size());
#ifdef MADV_HUGEPAGE
        constexpr std::uintptr_t kHugePage = 2 << 20;
        const auto start = reinterpret_cast<std::uintptr_t>(copy.data());
        const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t end = (start + copy.capacity()) & ~(kHugePage - 1);
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
        copy.append(text);
        return copy;
    });
}

void Memcpy(benchmark::State& state)
{
    const std::string& text = Text100();
    std::string out(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), text.data(), text.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <typename Body>
void Register(const char* name, Body body)
{
    for (KernelLevel level : SupportedKernelLevels()) {
        if (level == KernelLevel::Scalar || level == KernelLevel::Ssse3) continue;
        benchmark::RegisterBenchmark((std::string(name) + "/" + KernelLevelName(level)).c_str(),
                                     [level, body](benchmark::State& state) {
                                         ForceKernelLevel(level);
                                         Run(state, body);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

// The text in the pieces the whole-text calls use, each piece's result
// dropped.
void Stream(benchmark::State& state, TextOperation operation)
{
    const std::string& text = Text100();
    ByteBuffer out;
    for (auto _ : state) {
        Utf8Converter converter(operation, StrayBytes::Keep, CipherMethod::Zapper, "password");
        for (std::size_t done = 0; done < text.size(); done += 256 * 1024) {
            converter.Convert(std::string_view(text).substr(done, 256 * 1024), out);
            benchmark::DoNotOptimize(out.Data());
            out.Clear();
        }
        converter.Finish(out);
        out.Clear();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void RegisterStream(const char* name, TextOperation operation)
{
    for (KernelLevel level : SupportedKernelLevels()) {
        if (level == KernelLevel::Scalar || level == KernelLevel::Ssse3) continue;
        benchmark::RegisterBenchmark((std::string("stream_") + name + "/" + KernelLevelName(level)).c_str(),
                                     [level, operation](benchmark::State& state) {
                                         ForceKernelLevel(level);
                                         Stream(state, operation);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("memcpy", Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("copy_new_string", CopyIntoNewString)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("copy_new_string_huge_pages", CopyIntoNewStringHugePages)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    Register("upper", [](const std::string& t) { return UpperCaseUtf8(t); });
    Register("lower", [](const std::string& t) { return LowerCaseUtf8(t); });
    Register("layout_to_cyrillic", [](const std::string& t) {
        return TransposeLayoutUtf8(t, LayoutDirection::LatinToCyrillic);
    });
    Register("layout_to_latin", [](const std::string& t) {
        return TransposeLayoutUtf8(t, LayoutDirection::CyrillicToLatin);
    });
    Register("latinize", [](const std::string& t) { return LatinizeUtf8(t); });
    Register("encrypt_zapper", [](const std::string& t) {
        return ApplyCipherUtf8(CipherMethod::Zapper, CipherDirection::Encrypt, t, "password");
    });
    RegisterStream("upper", TextOperation::Upper);
    RegisterStream("layout_to_cyrillic", TextOperation::LatinToCyrillic);
    RegisterStream("latinize", TextOperation::Latinize);
    RegisterStream("encrypt_zapper", TextOperation::Encrypt);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
