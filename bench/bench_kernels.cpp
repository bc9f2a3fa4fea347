// Every conversion kernel at every level this CPU runs, in GiB/s of input,
// with a plain copy as the ceiling. Google Benchmark; for example
//   build/bench/bench_kernels --benchmark_filter=map
#include "case_convert.h"
#include "ciphers.h"
#include "cp1251.h"
#include "kernels.h"
#include "latinize.h"
#include "utf8.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Russian text in Windows-1251 with some ASCII, as the conversions meet it.
std::vector<unsigned char> RussianText(std::size_t size)
{
    const std::string utf8 = "Съешь же ещё этих мягких французских булок, да выпей чаю. "
                             "В чащах юга жил бы цитрус? Да, но фальшивый экземпляр! 1234567890\r\n";
    std::string cp1251;
    Utf8Decoder decoder;
    // The callback gets one decoded character at a time and adds exactly one byte for it, so the
    // sample ends up shorter than its UTF-8 form.
    decoder.Feed(utf8, [&](char32_t ch) { cp1251 += static_cast<char>(UnicodeToCp1251(ch)); });
    std::vector<unsigned char> text(size);
    // The sample repeats until size bytes are filled and may stop mid-word; with one byte per
    // character no cut can split a character.
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<unsigned char>(cp1251[i % cp1251.size()]);
    return text;
}

std::vector<unsigned char> InUtf8(const std::vector<unsigned char>& cp1251)
{
    // Room for the worst case, kMaxExpansion bytes for each input byte; the resize then trims to
    // the count ExpandBytes returns.
    std::vector<unsigned char> out(cp1251.size() * kMaxExpansion);
    out.resize(ExpandBytes(Cp1251ToUtf8Table(), cp1251.data(), cp1251.size(), out.data()));
    return out;
}

struct Inputs {
    std::vector<unsigned char> text, utf8;
    std::vector<unsigned char> out;
    // Members are initialised in declaration order, so text must stay before utf8 and utf8 before
    // out. Sizing out by the longer utf8 leaves room for the kernels that read either one.
    explicit Inputs(std::size_t size) : text(RussianText(size)), utf8(InUtf8(text)), out(utf8.size() * kMaxExpansion) {}
};

Inputs& InputsOf(std::size_t size)
{
    // Both sets are built on the first call, whichever size is asked for, and then shared by all
    // benchmarks. Callers fetch them ahead of their timed loop.
    static Inputs small(64 * 1024);         // in the cache
    static Inputs large(64 * 1024 * 1024); // from memory
    // 65536 picks small; any other size, such as 67108864, gets large, so a new Arg needs its own
    // set here.
    return size == small.text.size() ? small : large;
}

void Copy(benchmark::State& state)
{
    Inputs& in = InputsOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::memcpy(in.out.data(), in.text.data(), in.text.size());
        benchmark::DoNotOptimize(in.out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.text.size()));
}

template <typename Body>
void AtLevel(benchmark::State& state, KernelLevel level, Body body)
{
    // Set when the benchmark runs, not in Register: main registers all levels before the first one
    // runs.
    if (!ForceKernelLevel(level)) {
        state.SkipWithError("not supported by this CPU");
        return;
    }
    Inputs& in = InputsOf(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The body returns the input bytes it read, so the rate is of input even where the output
        // is longer.
        bytes += body(in);
        benchmark::DoNotOptimize(in.out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void Register(KernelLevel level)
{
    const std::string suffix = std::string("/") + KernelLevelName(level);
    auto add = [&](const std::string& name, auto body) {
        // level and body are captured by value because the benchmark runs after Register has
        // returned.
        benchmark::RegisterBenchmark((name + suffix).c_str(),
                                     [level, body](benchmark::State& state) { AtLevel(state, level, body); })
            ->Arg(64 * 1024)
            ->Arg(64 * 1024 * 1024);
    };
    add("map_upper", [](Inputs& in) {
        MapBytes(UpperCaseMap(), in.text.data(), in.text.size(), in.out.data());
        return in.text.size();
    });
    add("latinize", [](Inputs& in) {
        benchmark::DoNotOptimize(ExpandBytes(LatinizeTable(), in.text.data(), in.text.size(), in.out.data()));
        return in.text.size();
    });
    add("cipher_zapper", [](Inputs& in) {
        // Made on the first call and reused by every level and size, so later iterations time
        // AddKeyStream alone.
        static const KeyStream stream =
            CipherKeyStream(CipherMethod::Zapper, CipherDirection::Encrypt, "a password of some length", 0);
        AddKeyStream(stream, 0, in.text.data(), in.text.size(), in.out.data());
        return in.text.size();
    });
    add("utf8_decode", [](Inputs& in) {
        std::size_t used = 0;
        benchmark::DoNotOptimize(DecodeUtf8ToCp1251(in.utf8.data(), in.utf8.size(), in.out.data(), used));
        // Counts the UTF-8 bytes, which are more than the benchmark's Arg.
        return in.utf8.size();
    });
    add("utf8_encode", [](Inputs& in) {
        benchmark::DoNotOptimize(ExpandBytes(Cp1251ToUtf8Table(), in.text.data(), in.text.size(), in.out.data()));
        return in.text.size();
    });
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("copy", Copy)->Arg(64 * 1024)->Arg(64 * 1024 * 1024);
    for (KernelLevel level : SupportedKernelLevels()) Register(level);
    benchmark::Initialize(&argc, argv);
    // Initialize removes the options it knows from argv; anything left ends the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
