// What Open does below the window, GUI-free, on a file in the page cache:
// the loader alone (the bytes read into the text's memory, cut into chunks
// and their lines indexed), the whole background read (the loader with the
// UTF-8 scan and the recognition), and each scan alone over the bytes in
// memory; beside reading the file into one reused buffer as `cat` does.
// Wall-clock milliseconds, medians of the runs, and the processor time of
// the background read (all its threads).
//
//   bench_file_read FILE [runs = 7]
#include "document_file.h"
#include "file_loader.h"
#include "scan_level.h"
#include "text_codec.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    return n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
}

double TimeMs(const std::function<void()>& action)
{
    const auto start = Clock::now();
    action();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double CpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

std::string ReadAll(const char* path)
{
    std::string bytes;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[1 << 16];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return bytes;
}

void Cat(const char* path)
{
    static std::vector<char> buffer(128 * 1024);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_file_read FILE [runs]\n");
        return 2;
    }
    const char* path = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const std::string bytes = ReadAll(path);   // also puts the file in the page cache
    if (bytes.empty()) return 2;

    std::vector<double> cat, loader, read, readCpu, exact, bounds, exactSse2, boundsSse2;
    TextEncoding encoding = TextEncoding::Utf8;
    for (int i = 0; i < runs; ++i) {
        cat.push_back(TimeMs([&] { Cat(path); }));
        loader.push_back(TimeMs([&] {
            FileLoader load(path);
            load.Wait();
            if (load.State() != FileLoader::Done) std::fprintf(stderr, "the loader failed\n");
        }));
        const double cpu = CpuMs();
        read.push_back(TimeMs([&] {
            BackgroundFileRead background(path, std::nullopt);
            while (!background.Finished()) ::usleep(100);
            if (auto result = background.Take()) encoding = result->encoding;
        }));
        readCpu.push_back(CpuMs() - cpu);
        for (const ScanLevel level : {BestScanLevel(), ScanLevel::Sse2}) {
            SetScanLevel(level);
            const bool best = level == BestScanLevel();
            (best ? exact : exactSse2).push_back(TimeMs([&] {
                if (ScanUtf8(bytes).bytes != bytes.size()) std::fprintf(stderr, "the scan lost bytes\n");
            }));
            (best ? bounds : boundsSse2).push_back(TimeMs([&] {
                Utf8Scanner scanner;
                scanner.CountControlsOnly();
                scanner.Feed(bytes);
                if (scanner.Finish().bytes != bytes.size()) std::fprintf(stderr, "the scan lost bytes\n");
            }));
        }
        SetScanLevel(BestScanLevel());
    }
    std::printf("%s, %.1f MiB, %d runs (ms, medians): cat %.1f | loader %.1f | background read %.1f (processor %.1f) "
                "| exact UTF-8 scan %.1f (SSE2 %.1f) | bounds scan %.1f (SSE2 %.1f)\n",
                EncodingDisplayName(encoding).data(), bytes.size() / 1048576.0, runs, Median(cat), Median(loader),
                Median(read), Median(readCpu), Median(exact), Median(exactSse2), Median(bounds), Median(boundsSse2));
    return 0;
}
