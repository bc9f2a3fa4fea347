// Whole-document commands of the real window on a large file: Open (time
// and resident memory), Save beside
// `cp` of the same file, and a whole-text conversion (Upper case, then the
// QWERTY-to-JCUKEN layout) with nothing selected, each followed by its Undo.
//
// Save goes through the window's Save command with the document's file set,
// so it writes a temporary file beside the target, syncs it and renames it
// over the target. `cp` is timed as it is and followed by an fsync of the copy
// (what Save does before it reports success). The runs alternate: Save, cp,
// cp + fsync, Save, ... Each conversion and each Undo is timed with the repaint
// it causes, beside the conversion's kernel alone over the same stored bytes
// (into a buffer already written, so without page faults), with the resident
// memory after each conversion and after its Undo, and at the end once the
// spare slabs' hold is up. Times in milliseconds; medians printed at the end.
//
//   bench_commands FILE [runs = 5] [folder for the copies = FILE's folder] [encoding = Windows-1251]
//
// The encoding is any name vemtor-convert takes (koi8-r, utf-8, ...); for a
// UTF-8 document the kernel alone is the UTF-8 converter, its output going to
// one buffer in the cache.
#include "chunk_memory.h"
#include "edit_view.h"
#include "form1.h"
#include "memo_control.h"
#include "qt_clipboard.h"
#include "qt_dialogs.h"
#include "utf8_converter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTest>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

double Median(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    return n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
}

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

double TimeMs(const std::function<void()>& action)
{
    QElapsedTimer timer;
    timer.start();
    action();
    return timer.nsecsElapsed() / 1e6;
}

// cp as the user would run it, then optionally an fsync of the copy.
double TimeCp(const std::string& from, const std::string& to, bool sync)
{
    return TimeMs([&] {
        const std::string command = "cp '" + from + "' '" + to + "'";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cp failed\n");
        if (sync) {
            const int fd = ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0 || ::fsync(fd) != 0) std::fprintf(stderr, "fsync failed\n");
            if (fd >= 0) ::close(fd);
        }
    });
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_commands FILE [runs] [folder] [encoding]\n");
        return 2;
    }
    const std::string source = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string folder = argc > 3 ? argv[3] : QFileInfo(QString::fromStdString(source)).absolutePath().toStdString();
    const std::optional<TextEncoding> named = argc > 4 ? TextEncodingFromName(argv[4]) : TextEncoding::Cp1251;
    if (!named) {
        std::fprintf(stderr, "unknown encoding %s\n", argv[4]);
        return 2;
    }
    const TextEncoding encoding = *named;
    const std::string saved = folder + "/bench_commands_saved.txt";
    const std::string copied = folder + "/bench_commands_copied.txt";


    QtClipboard clipboard;
    QtDialogs dialogs;
    QtShell shell;
    MemoControl memo(clipboard);
    auto form = std::make_unique<TForm1>(TForm1::Services{clipboard, dialogs, shell, memo, memo.Widget()});
    Form1 = form.get();
    dialogs.SetOwner(form.get());
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return 1;
    auto* view = qobject_cast<EditView*>(form->MemoWidget());
    view->setFocus();
    const auto repainted = [&](const std::function<void()>& action) {
        return TimeMs([&] {
            action();
            QCoreApplication::processEvents();
            view->viewport()->repaint();
        });
    };

    // Open through the window (read in the background, as Open does) up to
    // the paint of the whole loaded text, and the memory it takes; then the
    // same file read into one string and decoded to UTF-16, for comparison.
    const long rssBefore = ResidentKiB();
    const double open = repainted([&] { form->OpenAtStart(source, encoding); });
    const long rssAfter = ResidentKiB();
    Text text;
    const double read = TimeMs([&] {
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0) return;
        text.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        text.resize(done);
        ::close(fd);
    });
    QStringDecoder decoder("windows-1251");
    QString decoded;
    const double decode = TimeMs([&] { decoded = decoder.decode(QByteArrayView(text.data(), qsizetype(text.size()))); });
    if (!decoder.isValid()) std::fprintf(stderr, "no windows-1251 decoder\n");
    decoded = QString();
    std::printf("platform %s; %zu bytes; %d runs; times in ms\n", qPrintable(QGuiApplication::platformName()),
                text.size(), runs);
    std::printf("open %.1f | the file read %.1f, decoded to UTF-16 %.1f (open/(read+decode) %.2fx) | resident %.1f MiB before, %.1f MiB after (%.2fx the file)\n",
                open, read, decode, open / (read + decode), rssBefore / 1024.0, rssAfter / 1024.0, (rssAfter - rssBefore) * 1024.0 / text.size());
    // The document keeps the file's own bytes.
    const auto stored = [&] {
        Text bytes;
        memo.ForEachTextSpan([&](std::string_view span) { bytes += span; });
        return bytes;
    };
    if (stored() != text) std::fprintf(stderr, "the opened text differs from the file\n");

    // Save against cp, alternating; the targets exist from the first round on,
    // as a saved document's file does.
    // What Save pays before it writes: the whole text as one string.
    std::vector<double> getText;
    for (int i = 0; i < runs; ++i) getText.push_back(TimeMs([&] { volatile auto size = memo.GetText().size(); (void)size; }));

    std::vector<double> save, cp, cpSync, ratio, ratioSync;
    form->CurrentFile = saved;
    form->FileEncoding = encoding;
    for (int i = 0; i < runs + 1; ++i) {
        memo.SetModified(true);
        const double s = repainted([&] { form->Save1Click(); });
        const double c = TimeCp(source, copied, false);
        const double cs = TimeCp(source, copied, true);
        if (memo.Modified()) std::fprintf(stderr, "save failed\n");
        if (i == 0) continue; // the first round creates the files
        save.push_back(s);
        cp.push_back(c);
        cpSync.push_back(cs);
        ratio.push_back(s / c);
        ratioSync.push_back(s / cs);
        std::printf("save %8.1f | cp %8.1f | cp+fsync %8.1f\n", s, c, cs);
        std::fflush(stdout);
    }
    {
        std::ifstream check(saved, std::ios::binary);
        const Text back{std::istreambuf_iterator<char>(check), std::istreambuf_iterator<char>()};
        if (back != text) std::fprintf(stderr, "the saved file differs from the text\n");
    }

    // Whole-text conversions with nothing selected, each then undone.
    struct Conversion {
        const char* name;
        void (TForm1::*handler)(QObject*);
        TextOperation operation;
    };
    const Conversion conversions[] = {{"upper case", &TForm1::u_case1Click, TextOperation::Upper},
                                      {"qwerty-to-jcuken", &TForm1::EngRus1Click, TextOperation::LatinToCyrillic}};
    std::vector<double> convert[2], undo[2], kernel[2], ratio3[2];
    std::vector<char> written(text.size());
    std::fill(written.begin(), written.end(), 1);
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < 2; ++k) {
            ByteConverter converter(conversions[k].operation);
            Utf8Converter utf8(conversions[k].operation, StrayBytes::Keep);
            ByteBuffer piece;
            const double alone = TimeMs([&] {
                std::size_t at = 0;
                memo.ForEachTextSpan([&](std::string_view span) {
                    if (memo.Storage() == TextEncoding::Utf8) {
                        utf8.Convert(span, piece);
                        piece.Clear();
                        return;
                    }
                    at += converter.Convert(reinterpret_cast<const unsigned char*>(span.data()), span.size(),
                                            reinterpret_cast<unsigned char*>(written.data()) + at);
                });
            });
            memo.CaretToStart();
            const double c = repainted([&] { (form.get()->*conversions[k].handler)(nullptr); });
            const long rssConverted = ResidentKiB();
            const double u = repainted([&] { form->Undo1Click(); });
            if (stored() != text) std::fprintf(stderr, "undo did not restore the text\n");
            convert[k].push_back(c);
            undo[k].push_back(u);
            kernel[k].push_back(alone);
            ratio3[k].push_back(c / alone);
            std::printf("%-16s %8.1f | kernel alone %6.1f (%5.2fx) | undo %6.1f | resident %.1f MiB converted, %.1f MiB undone\n",
                        conversions[k].name, c, alone, c / alone, u, rssConverted / 1024.0, ResidentKiB() / 1024.0);
            std::fflush(stdout);
        }
    }

    // The step the last conversion's Undo made a redo step stays; the slabs of
    // steps dropped before wait as spares for their hold, then go.
    const double spare = ChunkSlab::SpareBytes() / 1048576.0;
    const double rssNow = ResidentKiB() / 1024.0;
    QTest::qWait(5500);
    std::printf("after the conversions: resident %.1f MiB with %.1f MiB of spare slabs; %.1f MiB once their hold is up (%.1f MiB spare)\n",
                rssNow, spare, ResidentKiB() / 1024.0, ChunkSlab::SpareBytes() / 1048576.0);

    std::printf("\nmedians (ms): save %.1f, cp %.1f, cp+fsync %.1f; median ratios: save/cp %.2fx, save/(cp+fsync) %.2fx\n",
                Median(save), Median(cp), Median(cpSync), Median(ratio), Median(ratioSync));
    std::printf("median (ms): the text as one string (GetText) %.1f\n", Median(getText));
    for (int k = 0; k < 2; ++k)
        std::printf("medians (ms): %s %.1f, the kernel alone %.1f, ratio %.2fx; its undo %.1f\n", conversions[k].name,
                    Median(convert[k]), Median(kernel[k]), Median(ratio3[k]), Median(undo[k]));
    form.reset();
    Form1 = nullptr;
    ::unlink(saved.c_str());
    ::unlink(copied.c_str());
    return 0;
}
