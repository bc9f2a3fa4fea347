// Open of a large file through the real window, from the command up to the
// first paint of its text, with the encoding recognised as Open does; beside
// it, the same for a 1 KiB file, and the time `cat FILE >/dev/null` takes on
// the same (cached) file. Also the peak resident memory the open adds, as a
// multiple of the file's size. Times in milliseconds, medians of the runs;
// each run opens the file in a fresh window.
//
//   bench_open FILE [runs = 5]
#include "edit_view.h"
#include "form1.h"
#include "memo_control.h"
#include "qt_clipboard.h"
#include "qt_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

double Median(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    return n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
}

long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return 0;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
void ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

double TimeMs(const std::function<void()>& action)
{
    QElapsedTimer timer;
    timer.start();
    action();
    return timer.nsecsElapsed() / 1e6;
}

struct Opened {
    double ms = 0;
    long peakKiB = 0; // above the resident size before the open
    TextEncoding encoding = TextEncoding::Utf8;
};

Opened OpenInFreshWindow(const std::string& path)
{
    QtClipboard clipboard;
    QtDialogs dialogs;
    QtShell shell;
    MemoControl memo(clipboard);
    auto form = std::make_unique<TForm1>(TForm1::Services{clipboard, dialogs, shell, memo, memo.Widget()});
    Form1 = form.get();
    dialogs.SetOwner(form.get());
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) std::exit(3);
    auto* view = qobject_cast<EditView*>(form->MemoWidget());
    QCoreApplication::processEvents();
    ResetPeak();
    const long before = StatusKiB("VmRSS:");
    Opened result;
    result.ms = TimeMs([&] {
        form->OpenAtStart(path);
        QCoreApplication::processEvents();
        view->viewport()->repaint();
    });
    result.peakKiB = StatusKiB("VmHWM:") - before;
    result.encoding = form->FileEncoding;
    if (memo.TextDocument().Size() == 0) std::fprintf(stderr, "nothing was opened\n");
    Form1 = nullptr;
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_open FILE [runs]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 2;

    // The 1 KiB file: the start of the big one.
    QTemporaryDir dir;
    const std::string small = dir.filePath("small.txt").toStdString();
    {
        std::ifstream in(path, std::ios::binary);
        std::string head(1024, '\0');
        in.read(head.data(), 1024);
        head.resize(static_cast<std::size_t>(in.gcount()));
        std::ofstream(small, std::ios::binary) << head;
    }
    const std::string cat = "cat '" + path + "' >/dev/null";
    if (std::system(cat.c_str()) != 0) return 2; // into the page cache

    std::vector<double> big, tiny, cats;
    long peak = 0;
    TextEncoding encoding = TextEncoding::Utf8;
    for (int i = 0; i < runs; ++i) {
        cats.push_back(TimeMs([&] {
            if (std::system(cat.c_str()) != 0) std::fprintf(stderr, "cat failed\n");
        }));
        tiny.push_back(OpenInFreshWindow(small).ms);
        const Opened opened = OpenInFreshWindow(path);
        big.push_back(opened.ms);
        peak = std::max(peak, opened.peakKiB);
        encoding = opened.encoding;
        std::printf("open %8.1f | 1 KiB open %6.1f | cat %6.1f\n", opened.ms, tiny.back(), cats.back());
        std::fflush(stdout);
    }
    const double bound = Median(tiny) + 2 * Median(cats);
    std::printf("\n%s, %.1f MiB, %d runs (ms, medians): open %.1f | 1 KiB open %.1f | cat %.1f | bound (1 KiB open + 2 x cat) %.1f "
                "| open/bound %.2fx | peak memory added %.2fx the file\n",
                EncodingDisplayName(encoding).data(), info.st_size / 1048576.0, runs, Median(big), Median(tiny), Median(cats), bound,
                Median(big) / bound, peak * 1024.0 / static_cast<double>(info.st_size));
    return 0;
}
