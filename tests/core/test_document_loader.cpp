// The background file loader: the whole file with its line index, progress,
// Cancel, and the files it refuses.
#include "document.h"
#include "file_loader.h"
#include "scan_level.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <random>
#include <thread>
#include <sys/stat.h>

namespace {

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a loader opens it. Binary mode keeps CR and LF as they are.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A second, deliberately plain way to find line starts, to compare with the loader's index. A
// break ends at LF, or at a CR with no LF after it, so CR LF counts once. "a\r\nb\r" gives 0, 3
// and 5, and an empty text still has one line, at 0.
std::vector<std::size_t> ModelStarts(const std::string& text)
{
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            starts.push_back(i + 1);
    return starts;
}

}  // namespace

class TestDocumentLoader : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(dir_.isValid()); }
    void loadsEveryByteWithItsLines_data();
    void loadsEveryByteWithItsLines();
    void refuses_data();
    void refuses();
    void cancelLeavesNoText();
    void byteMapCopyKeepsLinesNotYetIndexed();

private:
    std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }
    QTemporaryDir dir_;
};

// A text read from a file finds a chunk's line starts when a lookup first
// needs them; a conversion copies the chunks on a worker meanwhile, taking
// the starts found so far or finding its own.
void TestDocumentLoader::byteMapCopyKeepsLinesNotYetIndexed()
{
    std::mt19937 random(17);
    std::string bytes(3 * 1024 * 1024, '\0');
    for (char& c : bytes) c = "ab\r\nxyz "[random() % 8];
    const std::string path = Path("lines.txt");
    WriteFile(path, bytes);
    FileLoader::Options options;
    options.chunkLimits = {.target = 4096, .max = 8192, .min = 1024, .slab = 1 << 20};
    FileLoader loader(path, options);
    loader.Wait();
    QCOMPARE(loader.State(), FileLoader::Done);
    const ChunkedText text = loader.TakeText();
    const auto starts = ModelStarts(bytes);
    QCOMPARE(text.BreakCount() + 1, starts.size());

    const auto upper = [](const char* in, std::size_t size, char* out) {
        for (std::size_t i = 0; i < size; ++i) out[i] = in[i] >= 'a' && in[i] <= 'z' ? char(in[i] - 32) : in[i];
    };
    ChunkedText copy;
    std::thread worker([&] { copy = text.MapCopy(0, text.Size(), upper, true); });
    bool found = true;
    for (std::size_t line = 1; line < starts.size(); line += 3)   // every third: some chunks stay unbuilt
        found = found && text.BreakEnd(line - 1) == starts[line];
    worker.join();
    QVERIFY(found);
    copy.CheckInvariants();
    QCOMPARE(copy.BreakCount() + 1, starts.size());
    for (std::size_t line = 1; line < starts.size(); ++line)
        QCOMPARE(copy.BreakEnd(line - 1), starts[line]);
    text.CheckInvariants();
}

void TestDocumentLoader::loadsEveryByteWithItsLines_data()
{
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<bool>("tiny");   // chunks of a few hundred bytes, read into memory 64 KiB at a time
    QTest::addColumn<bool>("sse2");   // the line starts found without AVX2, where the processor has it
    QTest::newRow("empty file") << 0ull << false << false;
    QTest::newRow("a few bytes") << 300ull << false << false;
    // Larger than the loader's blocks, so that a CR LF can fall across two of them.
    QTest::newRow("several blocks") << qulonglong(9 * 1024 * 1024 + 17) << false << false;
    QTest::newRow("several blocks, tiny chunks") << qulonglong(9 * 1024 * 1024 + 17) << true << false;
    QTest::newRow("several blocks, SSE2") << qulonglong(9 * 1024 * 1024 + 17) << false << true;
    QTest::newRow("a few bytes, tiny chunks") << 300ull << true << false;
}

void TestDocumentLoader::loadsEveryByteWithItsLines()
{
    QFETCH(qulonglong, size);
    QFETCH(bool, tiny);
    QFETCH(bool, sse2);
    SetScanLevel(sse2 ? ScanLevel::Sse2 : BestScanLevel());
    const auto restore = qScopeGuard([] { SetScanLevel(BestScanLevel()); });
    // Every byte value, byte 0 included, with CR and LF frequent.
    std::mt19937 random(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = i < 256 ? static_cast<char>(i) : "ab\r\n\0"[random() % 5];
    for (std::size_t block = 4u << 20; block < bytes.size(); block += 4u << 20) {
        bytes[block - 1] = '\r';   // CR LF across a block boundary
        bytes[block] = '\n';
    }
    const std::string path = Path("text.txt");
    WriteFile(path, bytes);

    // Written by the worker, read once it has ended.
    std::size_t lastRead = 0;
    std::size_t lastTotal = 0;
    bool growing = true;
    std::atomic<int> finished{0};
    FileLoader::Options options;
    options.onProgress = [&](std::size_t read, std::size_t total) {
        growing = growing && read > lastRead;
        lastRead = read;
        lastTotal = total;
    };
    options.onFinished = [&] { ++finished; };
    if (tiny)
        options.chunkLimits = {.target = 300, .max = 600, .min = 75, .slab = 64 * 1024 + 3};
    FileLoader loader(path, options);
    loader.Wait();
    QCOMPARE(loader.State(), FileLoader::Done);
    QCOMPARE(finished.load(), 1);
    QCOMPARE(loader.BytesRead(), bytes.size());
    QVERIFY(growing);
    QCOMPARE(lastRead, bytes.size());
    QCOMPARE(lastTotal, bytes.size());

    ChunkedText text = loader.TakeText();
    text.CheckInvariants();
    Document doc;
    doc.Load("old");
    doc.Load(std::move(text));
    QVERIFY(doc.Text() == bytes);
    const auto starts = ModelStarts(bytes);
    QCOMPARE(doc.LineCount(), starts.size());
    for (std::size_t line = 0; line < starts.size(); ++line)
        QCOMPARE(doc.LineStart(line), starts[line]);
    QVERIFY(!doc.CanUndo());
    QVERIFY(loader.TakeText().Empty());   // only once
}

void TestDocumentLoader::refuses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::newRow("missing file") << "missing" << ENOENT;
    QTest::newRow("folder") << "folder" << EISDIR;
    // A blocking open of a pipe for reading waits for a writer, so a loader that did that would
    // hang in Wait() instead of reporting an error.
    QTest::newRow("pipe nobody writes to") << "pipe" << EINVAL;
    QTest::newRow("over the limit") << "big" << EFBIG;
}

void TestDocumentLoader::refuses()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    // The kind doubles as the file name. For "missing" nothing is created under it.
    std::string path = Path(qPrintable(kind));
    FileLoader::Options options;
    if (kind == "folder") {
        path = dir_.path().toStdString();
    } else if (kind == "pipe") {
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    } else if (kind == "big") {
        // One byte over the limit set below, the smallest size that has to be refused.
        WriteFile(path, std::string(1001, 'a'));
        options.limit = 1000;
    }
    FileLoader loader(path, options);
    loader.Wait();
    QCOMPARE(loader.State(), FileLoader::Failed);
    QCOMPARE(loader.ErrorCode(), error);
    QVERIFY(!loader.ErrorMessage().empty());
    QCOMPARE(loader.BytesRead(), std::size_t(0));
    QVERIFY(loader.TakeText().Empty());
}

void TestDocumentLoader::cancelLeavesNoText()
{
    const std::string path = Path("big.txt");
    WriteFile(path, std::string(20 * 1024 * 1024, 'a'));
    // Cancelled from the first progress report, so it cannot have finished yet.
    std::atomic<FileLoader*> self{nullptr};
    FileLoader::Options options;
    // The worker may report before the constructor has returned, so it spins until the address is
    // stored below. Cancel() then runs on the worker's own thread, and would deadlock if it waited
    // for that thread to end.
    options.onProgress = [&self](std::size_t, std::size_t) {
        while (!self.load()) {}
        self.load()->Cancel();
    };
    FileLoader loader(path, options);
    self = &loader;
    loader.Wait();
    QCOMPARE(loader.State(), FileLoader::Cancelled);
    QVERIFY(loader.BytesRead() < std::size_t(20 * 1024 * 1024));
    QVERIFY(loader.TakeText().Empty());
}

QTEST_GUILESS_MAIN(TestDocumentLoader)
#include "test_document_loader.moc"
