// What recording the open file costs at each open and save: the stat and,
// for files up to the hash limit, a hash of the bytes read back from the page
// cache. Beside it, a plain read of the same file (as `cat FILE >/dev/null`).
//   bench_file_stamp [RUNS]     medians, over files of 1, 16 and 100 MiB
#include "file_stamp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename F>
double Milliseconds(F&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void ReadAll(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    static char block[1 << 16];
    while (fd >= 0 && ::read(fd, block, sizeof block) > 0) {}
    if (fd >= 0) ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    char folder[] = "/tmp/bench_file_stamp-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    std::printf("| file | stamp (ms) | hashed | read (ms) |\n|---|---:|---|---:|\n");
    for (const std::size_t mib : {1, 16, 100}) {
        const std::string path = std::string(folder) + "/f" + std::to_string(mib);
        {
            std::string line = "Съешь же ещё этих мягких французских булок, да выпей чаю. 0123456789\n";
            std::string bytes;
            while (bytes.size() < mib << 20) bytes += line;
            bytes.resize(mib << 20);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return 1;
            ::close(fd);
        }
        ReadAll(path); // in the page cache, as after an open or a save
        std::vector<double> stamp, read;
        bool hashed = false;
        for (int i = 0; i < runs; ++i) {
            stamp.push_back(Milliseconds([&] { hashed = StampFile(path).hash.has_value(); }));
            read.push_back(Milliseconds([&] { ReadAll(path); }));
        }
        std::printf("| %zu MiB | %.2f | %s | %.2f |\n", mib, Median(stamp), hashed ? "yes" : "no", Median(read));
        ::unlink(path.c_str());
    }
    ::rmdir(folder);
}
