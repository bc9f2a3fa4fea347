// The editor under an address-space limit: open, type, convert, undo, copy
// and save a large file with less and less memory. A step that runs out of
// memory may fail with an error box, but it never changes or loses the text
// or the file, and no run crashes or hangs.
//
// Each limit runs in a child process (this test's own binary), which checks
// every step against fingerprints of the text taken in a streaming way, so
// that the checks themselves need next to no memory.
#include "form_fixture.h"
#include "layout_map.h"
#include "memory_limit.h"
#include "message_texts.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr std::size_t kFileSize = 60u << 20;

struct Fingerprint {
    std::uint64_t hash = 1469598103934665603ull;
    std::size_t size = 0;
    void Add(std::string_view bytes)
    {
        for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        size += bytes.size();
    }
    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

Fingerprint OfText(const IEditControl& memo, std::size_t skip = 0, const ByteMap* map = nullptr)
{
    Fingerprint print;
    std::size_t seen = 0;
    memo.ForEachTextSpan([&](std::string_view span) {
        const std::size_t drop = std::min(span.size(), skip > seen ? skip - seen : 0);
        seen += span.size();
        span.remove_prefix(drop);
        if (!map) return print.Add(span);
        char block[4096];
        while (!span.empty()) {
            const std::size_t n = std::min(span.size(), sizeof block);
            for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<char>((*map)[static_cast<unsigned char>(span[i])]);
            print.Add({block, n});
            span.remove_prefix(n);
        }
    });
    return print;
}

Fingerprint OfFile(const std::string& path)
{
    Fingerprint print;
    const int fd = ::open(path.c_str(), O_RDONLY);
    char block[1 << 16];
    for (ssize_t got; fd >= 0 && (got = ::read(fd, block, sizeof block)) > 0;) print.Add({block, std::size_t(got)});
    if (fd >= 0) ::close(fd);
    return print;
}

// One run of the steps; prints a line per step and "done" at the end.
// Exit status 1 names the step whose result broke the rules.
int RunSteps(const std::string& path)
{
    FormFixture f;
    if (!f.ShowWithEditorFocus()) return 3;
    const Fingerprint original = OfFile(path);
    const auto errors = [&] { return f.dialogs.messages.size(); };
    std::size_t before = errors();
    const auto report = [&](const char* step, bool ok) {
        const bool failed = errors() > before;
        std::printf("%s %s%s (%zu bytes)\n", step, failed ? "refused: " : "done", failed ? f.dialogs.messages.back().text.c_str() : "",
                    f.memo().TextDocument().Size());
        std::fflush(stdout);
        before = errors();
        if (!ok) {
            std::printf("BROKEN at %s\n", step);
            std::exit(1);
        }
        return !failed;
    };
    QWidget* editor = f.form->MemoWidget();

    f.form->OpenAtStart(path, TextEncoding::Cp1251);
    Fingerprint now = OfText(f.memo());
    if (!report("open", now == original || now == Fingerprint())) return 0;

    Fingerprint was = now;
    QTest::keyClick(editor, Qt::Key_X);
    now = OfText(f.memo());
    Fingerprint rest = OfText(f.memo(), 1);
    report("type", now == was || (rest == was && now.size == was.size + 1));

    was = now;
    const Fingerprint converted = OfText(f.memo(), 0, &LayoutMap(LayoutDirection::LatinToCyrillic));
    QTest::keyClick(editor, Qt::Key_Q, Qt::ControlModifier);
    now = OfText(f.memo());
    const bool convertedOk = now == converted;
    report("convert", now == was || convertedOk);

    const Fingerprint beforeUndo = now;
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    now = OfText(f.memo());
    report("undo", now == beforeUndo || (convertedOk && now == was) || (!convertedOk && now == original));

    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    const Fingerprint afterCopy = OfText(f.memo());
    Fingerprint copied;
    // The clipboard carries UTF-8; the document keeps the file's Windows-1251.
    if (f.clipboard.text) copied.Add(Utf8ToCp1251(*f.clipboard.text));
    report("copy", afterCopy == now && (copied == now || !f.clipboard.text));

    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    const Fingerprint onDisk = OfFile(path);
    report("save", OfText(f.memo()) == now && (onDisk == now || onDisk == original));
    std::puts("finished");
    return 0;
}

} // namespace

class TestMemoryLimits : public QObject {
    Q_OBJECT
private slots:
    void stepsKeepTheText();
};

void TestMemoryLimits::stepsKeepTheText()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves terabytes of address space: no address-space limit can apply");
#endif
    QTemporaryDir dir;
    const std::string path = dir.filePath("big.txt").toStdString();
    {
        // Latin and Cyrillic lines, so that the conversion changes most bytes.
        const std::string line = Utf8ToCp1251("Ghbdtn, vbh! Привет, мир! The quick brown fox 0123456789\r\n");
        std::string block;
        while (block.size() < (1u << 20)) block += line;
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (std::size_t done = 0; done < kFileSize; done += block.size()) QVERIFY(file.write(block.data(), qint64(block.size())) > 0);
    }
    int finished = 0;
    for (long limit = 200000; limit <= 800000; limit += 20000) {
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({"--steps-under-limit", QString::number(limit), QString::fromStdString(path)});
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start();
        QVERIFY(child.waitForStarted());
        const bool ended = child.waitForFinished(120000);
        const QByteArray output = child.readAll();
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        const QByteArray where = "limit " + QByteArray::number(qlonglong(limit)) + " KiB:\n" + output;
        QVERIFY2(ended, "hung, " + where);
        QVERIFY2(child.exitStatus() == QProcess::NormalExit, "crashed, " + where);
        QVERIFY2(child.exitCode() == 0 && !output.contains("BROKEN"), "text changed, " + where);
        finished += output.contains("finished");
        if (limit == 800000) QVERIFY2(!output.contains("refused"), "short of memory with plenty, " + where);
        qInfo().noquote() << QString::fromUtf8(where).trimmed().replace('\n', " | ");
    }
    // With enough memory the whole sequence went through at least once.
    QVERIFY(finished > 0);
}

int main(int argc, char* argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "--steps-under-limit") == 0) {
        const rlim_t kib = std::strtoul(argv[2], nullptr, 10);
        const rlimit limit{kib * 1024, kib * 1024};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return 4;
        FitThreadsUnderMemoryLimit(); // as the program does at start
        QApplication app(argc, argv);
        MessageTexts = EnglishStartTexts();
        return RunSteps(argv[3]);
    }
    QApplication app(argc, argv);
    TestMemoryLimits test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_memory_limits.moc"
