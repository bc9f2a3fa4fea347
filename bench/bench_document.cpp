// The document at 1 MiB, 100 MiB and 1 GiB: load with the line index,
// keystrokes at the start, middle and end, a run of keystrokes, line lookups,
// a screenful of bytes, a whole-text replace, its undo and redo, and memory.
// GUI-free: links the document library only.
//
//   bench_document [sizes in MiB = 1 100 1024] [--keys N = 1000] [--dir FOLDER = .]
//   bench_document --memory MiB     the memory a loaded text of only LF and one of ordinary text take
//
// The file figures write the text to FOLDER once; it is read from the page cache.
#include "document.h"
#include "file_loader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor time of this process in ms: on a busy machine the wall clock also counts other people's work.
double CpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }
double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Lines of 60-70 characters of Russian-like words, CR LF between lines.
std::string MakeText(std::size_t bytes)
{
    std::mt19937 random(1251);
    std::string text;
    text.reserve(bytes + 80);
    std::size_t lineStart = 0;
    std::size_t target = 60 + random() % 11;
    while (text.size() < bytes) {
        const int word = 2 + static_cast<int>(random() % 9);
        for (int i = 0; i < word; ++i)
            text += random() % 10 < 8 ? static_cast<char>(0xE0 + random() % 32) : static_cast<char>('a' + random() % 26);
        if (text.size() - lineStart >= target) {
            text += "\r\n";
            lineStart = text.size();
            target = 60 + random() % 11;
        } else {
            text += ' ';
        }
    }
    text.resize(bytes);
    return text;
}

long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    return -1;
}

double RssMiB() { return StatusKiB("VmRSS:") / 1024.0; }
double PeakMiB() { return StatusKiB("VmHWM:") / 1024.0; }
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void Run(std::size_t mib, int keys, const std::string& folder)
{
    const std::size_t size = mib * 1024 * 1024;
    std::printf("== %zu MiB\n", mib);
    const double baseRss = RssMiB();
    ResetPeak();
    {
        std::string text = MakeText(size);
        // The reference: one copy of the text at memory speed.
        std::string copy;
        auto t0 = Clock::now();
        double c0 = CpuMs();
        copy.assign(text);
        std::printf("  memcpy of the text (reference)  %9.1f ms   (cpu %.1f ms)\n", Ms(Clock::now() - t0), CpuMs() - c0);
        copy.clear();
        copy.shrink_to_fit();

        // From a file: the loader against a plain read() of the file into one buffer.
        const std::string path = folder + "/bench_document.tmp";
        std::ofstream(path, std::ios::binary) << text;
        {
            t0 = Clock::now();
            c0 = CpuMs();
            const int fd = ::open(path.c_str(), O_RDONLY);
            std::unique_ptr<char[]> buffer(new char[size]);
            std::size_t got = 0;
            for (ssize_t n; got < size && (n = ::read(fd, buffer.get() + got, size - got)) > 0;)
                got += static_cast<std::size_t>(n);
            ::close(fd);
            std::printf("  read() of the file (reference)  %9.1f ms   (cpu %.1f ms)\n", Ms(Clock::now() - t0), CpuMs() - c0);
        }
        {
            Document fromFile;
            t0 = Clock::now();
            c0 = CpuMs();
            FileLoader loader(path);
            loader.Wait();
            fromFile.Load(loader.TakeText());
            const std::size_t lines = fromFile.LineCount();
            std::printf("  FileLoader + Load + LineCount   %9.1f ms   (cpu %.1f ms; %zu lines)\n", Ms(Clock::now() - t0),
                        CpuMs() - c0, lines);
        }
        std::remove(path.c_str());

        Document doc;
        t0 = Clock::now();
        c0 = CpuMs();
        doc.Load(std::move(text));
        std::printf("  Load with line index            %9.1f ms   (cpu %.1f ms; %zu lines)\n", Ms(Clock::now() - t0),
                    CpuMs() - c0, doc.LineCount());
        std::printf("  RSS after load                  %9.1f MiB  (%.2fx the text)\n", RssMiB() - baseRss,
                    (RssMiB() - baseRss) / static_cast<double>(mib));

        // Single keystrokes, each after one at another place.
        for (const auto& [name, where] : {std::pair{"start", std::size_t(0)}, std::pair{"middle", size / 2},
                                          std::pair{"end", size}, std::pair{"start again", std::size_t(0)}}) {
            const std::size_t pos = std::min(where, doc.Size());
            t0 = Clock::now();
            doc.Replace(StoragePos(pos), 0, "x", EditKind::Typing);
            std::printf("  keystroke at the %-12s     %9.1f us\n", name, Us(Clock::now() - t0));
        }

        // A run of keystrokes in the middle, every 20th an Enter, then Backspaces.
        std::vector<double> times;
        std::size_t caret = doc.LineStart(doc.LineOf(StoragePos(size / 2))).value;
        t0 = Clock::now();
        for (int i = 0; i < keys; ++i) {
            const auto k0 = Clock::now();
            const std::string_view key = i % 20 == 19 ? doc.NewLineBytes() : std::string_view("\xE0");
            doc.Replace(StoragePos(caret), 0, key, EditKind::Typing);
            caret += key.size();
            times.push_back(Us(Clock::now() - k0));
        }
        const double typing = Ms(Clock::now() - t0);
        std::printf("  %d keystrokes in the middle     %9.1f ms   (median %.1f us, max %.1f us)\n", keys, typing,
                    Median(times), *std::max_element(times.begin(), times.end()));
        times.clear();
        for (int i = 0; i < keys; ++i) {
            const auto k0 = Clock::now();
            doc.Replace(StoragePos(caret - 1), 1, {}, EditKind::Deleting);
            --caret;
            times.push_back(Us(Clock::now() - k0));
        }
        std::printf("  %d Backspaces                   median %.1f us, max %.1f us\n", keys, Median(times),
                    *std::max_element(times.begin(), times.end()));

        // Lookups at random places; the first after an edit brings the index up to date.
        std::mt19937_64 random(7);
        const std::size_t lines = doc.LineCount();
        const int lookups = 1000000;
        std::size_t sink = 0;
        doc.Replace(StoragePos(size / 3), 0, "y", EditKind::Command);
        t0 = Clock::now();
        sink += doc.LineStart(LineIndex(lines / 2)).value;
        std::printf("  first LineStart after an edit   %9.1f us\n", Us(Clock::now() - t0));
        t0 = Clock::now();
        for (int i = 0; i < lookups; ++i)
            sink += doc.LineOf(StoragePos(random() % doc.Size())).value;
        std::printf("  LineOf                          %9.1f ns each\n", Us(Clock::now() - t0) * 1000 / lookups);
        t0 = Clock::now();
        for (int i = 0; i < lookups; ++i)
            sink += doc.LineStart(LineIndex(random() % lines)).value;
        std::printf("  LineStart                       %9.1f ns each\n", Us(Clock::now() - t0) * 1000 / lookups);

        // What a view reads for one frame: 60 lines from a random line.
        const int screens = 10000;
        t0 = Clock::now();
        for (int i = 0; i < screens; ++i) {
            const std::size_t first = random() % lines;
            const std::size_t from = doc.LineStart(LineIndex(first)).value;
            const std::size_t to = doc.LineStart(LineIndex(std::min(first + 60, lines - 1))).value;
            sink += doc.Bytes(from, to - from).size();
        }
        std::printf("  Bytes() of a screenful          %9.1f us each\n", Us(Clock::now() - t0) / screens);

        // A whole-text conversion: every byte changed, same length; then its Undo.
        std::string converted;
        converted.reserve(doc.Size());
        doc.ForEachSpan(0, doc.Size(), [&converted](std::string_view span) {
            for (char c : span)
                converted += static_cast<char>(c ^ 0x20);
        });
        t0 = Clock::now();
        c0 = CpuMs();
        doc.Replace(StoragePos(0), doc.Size(), converted, EditKind::Command);
        std::printf("  whole-text Replace              %9.1f ms   (cpu %.1f ms)\n", Ms(Clock::now() - t0), CpuMs() - c0);
        converted.clear();
        converted.shrink_to_fit();
        std::printf("  RSS with the undo step          %9.1f MiB  (%.2fx the text)\n", RssMiB() - baseRss,
                    (RssMiB() - baseRss) / static_cast<double>(mib));
        t0 = Clock::now();
        c0 = CpuMs();
        doc.Undo();
        std::printf("  its Undo                        %9.1f ms   (cpu %.1f ms)\n", Ms(Clock::now() - t0), CpuMs() - c0);
        t0 = Clock::now();
        doc.Redo();
        std::printf("  its Redo                        %9.1f ms\n", Ms(Clock::now() - t0));
        if (sink == 42)
            std::printf(" ");
    }
    std::printf("  peak RSS of this size's run     %9.1f MiB  (%.2fx the text; the generator, the bench's converted\n"
                "                                                copy and the document's two texts all included)\n",
                PeakMiB(), PeakMiB() / static_cast<double>(mib));
}

// What the document holds for a text of `mib` MiB: the resident memory it
// adds, measured after the source string is gone.
void Memory(const char* name, std::size_t mib, bool onlyLf)
{
    const double base = RssMiB();
    ResetPeak();
    {
        Document doc;
        doc.Load(onlyLf ? std::string(mib * 1024 * 1024, '\n') : MakeText(mib * 1024 * 1024));
        const std::size_t lines = doc.LineCount();
        const double held = RssMiB() - base;
        std::printf("  %-16s %5zu MiB: %10zu lines, document holds %7.1f MiB (%.2fx the text), peak %7.1f MiB\n", name, mib,
                    lines, held, held / static_cast<double>(mib), PeakMiB() - base);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);   // each figure as soon as it is measured
    std::vector<std::size_t> sizes;
    int keys = 1000;
    std::string folder = ".";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--memory") == 0 && i + 1 < argc) {
            const std::size_t mib = std::strtoul(argv[++i], nullptr, 10);
            std::printf("== memory of a loaded text (RSS)\n");
            Memory("only LF", mib, true);
            Memory("ordinary text", mib, false);
            return 0;
        }
        if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc)
            keys = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            folder = argv[++i];
        else
            sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    }
    if (sizes.empty())
        sizes = {1, 100, 1024};
    for (std::size_t mib : sizes)
        Run(mib, std::max(keys, 1), folder);
}
