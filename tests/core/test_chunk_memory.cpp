// Chunk memory kept for the next text: a spare slab is taken again with none
// of its old state, texts built in spares of any size keep every byte, spares
// go back when their time is up, and a mapping that finds no room gets the
// spares' room.
#include "chunk_memory.h"
#include "chunked_text.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

std::string Pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = i % 61 == 60 ? '\n' : static_cast<char>('a' + (i * 7 + seed) % 26);
    return bytes;
}

std::string Bytes(const ChunkedText& text)
{
    std::string out;
    text.CopyTo(0, text.Size(), out);
    return out;
}

long VmSizeKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::atol(line.c_str() + 7);
    return -1;
}

// In a child process: a spare of 16 MiB, then an address-space limit that
// leaves room for a new 20 MiB slab only once the spare is gone.
int MapUnderLimit()
{
    ChunkSlab* spare = ChunkSlab::Map(16 * kMiB);
    spare->Release(nullptr, 0);
    if (ChunkSlab::SpareBytes() < 16 * kMiB) return 3;
    const rlim_t limit = rlim_t(VmSizeKiB() + 12 * 1024) * 1024;
    const rlimit bounds{limit, limit};
    if (::setrlimit(RLIMIT_AS, &bounds) != 0) return 4;
    try {
        ChunkSlab* slab = ChunkSlab::Map(20 * kMiB);
        std::memset(slab->Base(), 1, 20 * kMiB);
        slab->Release(nullptr, 0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

}  // namespace

class TestChunkMemory : public QObject {
    Q_OBJECT
private slots:
    void init() { ChunkSlab::DropSpares(); }
    void spareComesBackClean();
    void textsInSparesKeepTheirBytes();
    void sharedChunksOutliveTheirText();
    void sparesGoBackInTime();
    void failedMappingTakesTheSparesRoom();
};

// Pages marked as given up in a slab's last life must not be given back in
// its next one, where they hold new bytes.
void TestChunkMemory::spareComesBackClean()
{
    const std::size_t size = 8 * kMiB;
    ChunkSlab* slab = ChunkSlab::Map(size);
    std::memset(slab->Base(), 'a', size);
    {
        ChunkBytes first(slab, slab->Base(), 3 * kMiB);
        ChunkBytes rest(slab, slab->Base() + 3 * kMiB, size - 3 * kMiB);
        slab->Release(nullptr, 0);
        first = ChunkBytes();   // 3 MiB marked: fewer than are given back at once
    }
    QVERIFY(ChunkSlab::SpareBytes() >= size);

    ChunkSlab* again = ChunkSlab::Map(size);
    QVERIFY(again == slab);   // the spare, not fresh memory
    const std::string bytes = Pattern(size, 5);
    std::memcpy(again->Base(), bytes.data(), size);
    ChunkBytes kept(again, again->Base(), 3 * kMiB);
    {
        ChunkBytes middle(again, again->Base() + 3 * kMiB, 2 * kMiB);
        ChunkBytes end(again, again->Base() + 5 * kMiB, size - 5 * kMiB);
        again->Release(nullptr, 0);
    }   // 5 MiB marked now, were the old marks still there: enough to give pages back
    QVERIFY(std::string_view(kept) == std::string_view(bytes).substr(0, 3 * kMiB));
}

// Conversions of changing sizes, each new text built in the spares the last
// one left (smaller or larger than it asks for), helpers faulting in the
// fresh slabs of the large ones.
void TestChunkMemory::textsInSparesKeepTheirBytes()
{
    const ChunkLimits limits{.target = 64 * 1024, .max = 128 * 1024, .min = 16 * 1024, .slab = 20 * kMiB};
    const std::string source = Pattern(40 * kMiB + 12345, 1);
    ChunkedText text(limits);
    {
        ChunkReader reader(text, source.size() / 3);   // past its guess: it goes on in larger slabs
        for (std::size_t at = 0; at < source.size(); at += 1000003) {
            const std::size_t n = std::min<std::size_t>(1000003, source.size() - at);
            std::size_t done = 0;
            while (done < n) {
                const std::span<char> room = reader.Room(n - done);
                std::memcpy(room.data(), source.data() + at + done, room.size());
                reader.Added(room.size());
                done += room.size();
            }
        }
        reader.Finish();
    }
    QVERIFY(Bytes(text) == source);
    const auto upper = [](const char* in, std::size_t size, char* out) {
        for (std::size_t i = 0; i < size; ++i) out[i] = in[i] >= 'a' && in[i] <= 'z' ? char(in[i] - 32) : in[i];
    };
    ChunkedText last(limits);
    for (const std::size_t from : {0ul, 9 * kMiB + 7, 1 * kMiB, 25 * kMiB + 1, 0ul}) {
        const std::size_t count = source.size() - from - (from % 3) * 4099;
        ChunkedText made = text.MapCopy(from, count, upper, true);
        made.CheckInvariants();
        std::string expected = source.substr(from, count);
        upper(expected.data(), expected.size(), expected.data());
        QVERIFY(Bytes(made) == expected);
        last = std::move(made);   // the text before goes whole: its slabs become spares
    }
    QVERIFY(Bytes(text) == source);
}

// A reader's chunks keep their slab when the text goes whole: it becomes
// no spare for the next text to write over.
void TestChunkMemory::sharedChunksOutliveTheirText()
{
    const ChunkLimits limits{.target = 64 * 1024, .max = 128 * 1024, .min = 16 * 1024, .slab = 4 * kMiB};
    const std::string source = Pattern(8 * kMiB, 3);
    std::vector<ChunkBytes> shared;
    {
        ChunkedText text(limits);
        ChunkReader reader(text, source.size());
        for (std::size_t done = 0; done < source.size();) {
            const std::span<char> room = reader.Room(source.size() - done);
            std::memcpy(room.data(), source.data() + done, room.size());
            reader.Added(room.size());
            done += room.size();
        }
        reader.Finish();
        shared = text.ShareChunks();
    }
    ChunkSlab* next = ChunkSlab::Map(4 * kMiB);
    std::memset(next->Base(), 'X', next->Capacity());
    std::string seen;
    for (const ChunkBytes& bytes : shared) seen += std::string_view(bytes);
    QVERIFY(seen == source);
    next->Release(nullptr, 0);
    shared.clear();
}

void TestChunkMemory::sparesGoBackInTime()
{
    ChunkSlab::SetSpareHold(std::chrono::milliseconds(50));
    ChunkSlab* slab = ChunkSlab::Map(4 * kMiB);
    std::memset(slab->Base(), 1, 4 * kMiB);
    slab->Release(nullptr, 0);
    QVERIFY(ChunkSlab::SpareBytes() >= 4 * kMiB);
    QTRY_COMPARE_WITH_TIMEOUT(ChunkSlab::SpareBytes(), std::size_t(0), 5000);
    ChunkSlab::SetSpareHold(std::chrono::milliseconds(5000));
}

void TestChunkMemory::failedMappingTakesTheSparesRoom()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves terabytes of address space: no address-space limit can apply");
#endif
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--map-under-limit"});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--map-under-limit") == 0) return MapUnderLimit();
    QCoreApplication app(argc, argv);
    TestChunkMemory test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_chunk_memory.moc"
