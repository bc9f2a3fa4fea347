// The recovery record: what the writer writes reads back as the same text;
// a record cut off or damaged anywhere gives the text as it was at the last
// whole record before the damage, and says it was damaged; records another
// writer still holds are never taken.
#include "recovery_journal.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TextOf(const ChunkedText& text)
{
    std::string out;
    text.CopyTo(0, text.Size(), out);
    return out;
}

// The text a parsed record gives over an inline or empty base.
std::string Replayed(const ParsedRecovery& parsed)
{
    ChunkedText text(parsed.baseText);
    ReplayRecovery(parsed, text);
    return TextOf(text);
}

struct Edit {
    std::uint64_t position, removed;
    std::string inserted;
};

// A record of an untitled document: the base text, then the edits; and the
// text after each whole record, by the record's end offset.
struct Sample {
    std::string bytes;
    std::vector<std::pair<std::size_t, std::string>> states; // (end of record, text then)
};

Sample MakeSample(const std::string& folder)
{
    const std::string base = "Привет, world\r\n";
    const std::vector<Edit> edits = {
        {0, 0, "Hello "}, {6, 0, "ж"}, {4, 3, ""}, {3, 0, std::string("\0\xff\r", 3)}, {0, 2, "Юникод 中文 😀"},
    };
    auto writer = RecoveryWriter::Create(folder);
    RecoveryHeader header;
    header.base = RecoveryHeader::Base::Text;
    header.path = "/home/user/notes.txt";
    header.fileEncoding = TextEncoding::Koi8r;
    writer->Begin(header, [&](const auto& sink) { sink(base); });
    writer->Flush();
    Sample sample;
    std::string text = base;
    sample.states.emplace_back(ReadFile(writer->Path()).size(), text);
    for (const Edit& e : edits) {
        writer->Edit(e.position, e.removed, e.inserted);
        writer->Flush();
        text.replace(e.position, e.removed, e.inserted);
        sample.states.emplace_back(ReadFile(writer->Path()).size(), text);
    }
    writer->Note("/home/user/renamed.txt", TextEncoding::Utf8, TextEncoding::Cp1251);
    writer->Flush();
    sample.states.emplace_back(ReadFile(writer->Path()).size(), text);
    sample.bytes = ReadFile(writer->Path());
    writer->Remove();
    return sample;
}

// The state a reader must come back with when the record is read up to `length` bytes.
const std::pair<std::size_t, std::string>* StateAt(const Sample& sample, std::size_t length)
{
    const std::pair<std::size_t, std::string>* last = nullptr;
    for (const auto& state : sample.states)
        if (state.first <= length) last = &state;
    return last;
}

} // namespace

class TestRecoveryJournal : public QObject {
    Q_OBJECT
private slots:
    void writtenRecordReadsBack();
    void everyCutRecoversUpToIt();
    void everyFlippedByteStopsAtItsRecord();
    void damage_data();
    void damage();
    void newHeaderDropsEverythingBefore();
    void recordsOfRunningWritersAreNotTaken();
    void writesWithoutBeingAsked();
    void checksumOfPieces_data();
    void checksumOfPieces();
};

void TestRecoveryJournal::writtenRecordReadsBack()
{
    QTemporaryDir dir;
    const std::string folder = dir.filePath("state/vemtor").toStdString();
    const Sample sample = MakeSample(folder);
    const ParsedRecovery parsed = ParseRecovery(sample.bytes);
    QVERIFY(parsed.hasHeader);
    QVERIFY(!parsed.damaged);
    QCOMPARE(parsed.validBytes, sample.bytes.size());
    QCOMPARE(Replayed(parsed), sample.states.back().second);
    QCOMPARE(parsed.size, sample.states.back().second.size());
    // The last note names the file and its encodings.
    QCOMPARE(parsed.header.path, std::string("/home/user/renamed.txt"));
    QCOMPARE(parsed.header.fileEncoding, TextEncoding::Utf8);
    QCOMPARE(parsed.header.diskEncoding, TextEncoding::Cp1251);
    // The folder is the user's alone (and so were the records in it).
    struct stat info {};
    QCOMPARE(::stat(folder.c_str(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0700));
    auto writer = RecoveryWriter::Create(folder);
    QCOMPARE(::stat(writer->Path().c_str(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    writer->Remove();
    QVERIFY(::access(writer->Path().c_str(), F_OK) != 0);
}

// A crash or a power cut cuts the record anywhere.
void TestRecoveryJournal::everyCutRecoversUpToIt()
{
    QTemporaryDir dir;
    const Sample sample = MakeSample(dir.path().toStdString());
    for (std::size_t length = 0; length <= sample.bytes.size(); ++length) {
        const ParsedRecovery parsed = ParseRecovery(std::string_view(sample.bytes).substr(0, length));
        const auto* state = StateAt(sample, length);
        if (!state) {
            QVERIFY2(!parsed.hasHeader, qPrintable(QString::number(length)));
            continue;
        }
        QVERIFY2(parsed.hasHeader, qPrintable(QString::number(length)));
        QCOMPARE(Replayed(parsed), state->second);
        QCOMPARE(parsed.validBytes, state->first);
        QCOMPARE(parsed.damaged, length != state->first);
    }
}

void TestRecoveryJournal::everyFlippedByteStopsAtItsRecord()
{
    QTemporaryDir dir;
    const Sample sample = MakeSample(dir.path().toStdString());
    for (std::size_t at = 0; at < sample.bytes.size(); ++at) {
        std::string bytes = sample.bytes;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
        const ParsedRecovery parsed = ParseRecovery(bytes);
        QVERIFY(parsed.damaged);
        QVERIFY(parsed.validBytes <= at);
        const auto* state = StateAt(sample, at);
        if (!state) {
            QVERIFY(!parsed.hasHeader);
            continue;
        }
        QCOMPARE(parsed.validBytes, state->first);
        QCOMPARE(Replayed(parsed), state->second);
    }
}

// Records whose checksums hold but whose contents cannot be right.
void TestRecoveryJournal::damage_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QByteArray>("text");
    auto record = [](char type, const QByteArray& body) {
        QByteArray payload = type + body;
        QByteArray out;
        const quint32 length = static_cast<quint32>(payload.size());
        for (int i = 0; i < 4; ++i) out += char((length >> (8 * i)) & 0xFF);
        out += payload;
        const quint32 crc = RecoveryCrc([&](const auto& sink) { sink(std::string_view(payload.constData(), payload.size())); });
        for (int i = 0; i < 4; ++i) out += char((crc >> (8 * i)) & 0xFF);
        return out;
    };
    auto u64 = [](quint64 v) {
        QByteArray out;
        for (int i = 0; i < 8; ++i) out += char((v >> (8 * i)) & 0xFF);
        return out;
    };
    QTest::newRow("edit past the end") << record('E', u64(4) + u64(0) + "x") << QByteArray("abc");
    QTest::newRow("removal past the end") << record('E', u64(1) + u64(3) + "x") << QByteArray("abc");
    QTest::newRow("edit too short") << record('E', u64(1)) << QByteArray("abc");
    QTest::newRow("unknown record") << record('Z', "abc") << QByteArray("abc");
    QTest::newRow("empty record") << QByteArray("\0\0\0\0\0\0\0\0", 8) << QByteArray("abc");
    QTest::newRow("huge length") << QByteArray("\xff\xff\xff\xff", 4) << QByteArray("abc");
    QTest::newRow("note with an unknown encoding") << record('N', QByteArray("\0\0\0\0\x63\0", 6)) << QByteArray("abc");
    QTest::newRow("good edit, then garbage") << record('E', u64(3) + u64(0) + "d") + "garbage" << QByteArray("abcd");
}

void TestRecoveryJournal::damage()
{
    QFETCH(QByteArray, tail);
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    auto writer = RecoveryWriter::Create(dir.path().toStdString());
    RecoveryHeader header;
    header.base = RecoveryHeader::Base::Text;
    writer->Begin(header, [](const auto& sink) { sink("abc"); });
    writer->Flush();
    const std::string bytes = ReadFile(writer->Path()) + tail.toStdString();
    writer->Remove();
    const ParsedRecovery parsed = ParseRecovery(bytes);
    QVERIFY(parsed.hasHeader);
    QVERIFY(parsed.damaged);
    QCOMPARE(QByteArray::fromStdString(Replayed(parsed)), text);
}

// A change of the whole text (an encryption) leaves nothing of the old text in the record.
void TestRecoveryJournal::newHeaderDropsEverythingBefore()
{
    QTemporaryDir dir;
    auto writer = RecoveryWriter::Create(dir.path().toStdString());
    RecoveryHeader header;
    writer->Begin(header);
    writer->Edit(0, 0, "secret plain text");
    writer->Flush();
    QVERIFY(ReadFile(writer->Path()).find("secret") != std::string::npos);
    writer->Edit(0, 6, "hidden");
    header.base = RecoveryHeader::Base::Text;
    header.storage = TextEncoding::Cp1251;
    writer->Begin(header, [](const auto& sink) { sink("\xc0\xc1"); sink("\xc2"); });
    writer->Flush();
    const std::string bytes = ReadFile(writer->Path());
    QVERIFY(bytes.find("secret") == std::string::npos);
    QVERIFY(bytes.find("plain") == std::string::npos);
    const ParsedRecovery parsed = ParseRecovery(bytes);
    QVERIFY(!parsed.damaged);
    QCOMPARE(parsed.header.storage, TextEncoding::Cp1251);
    QCOMPARE(Replayed(parsed), std::string("\xc0\xc1\xc2"));
    writer->Remove();
}

void TestRecoveryJournal::recordsOfRunningWritersAreNotTaken()
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    auto running = RecoveryWriter::Create(folder);
    running->Begin({});
    running->Flush();
    auto ended = RecoveryWriter::Create(folder);
    ended->Begin({});
    ended->Edit(0, 0, "kept");
    const std::string endedPath = ended->Path();
    ended.reset(); // as a crash leaves it: written out, not removed
    WriteFile(folder + "/empty.vrec", ""); // a writer that died before its header
    WriteFile(folder + "/other.txt", "not a record");

    std::vector<LockedRecord> taken = TakeOrphanRecords(folder);
    QCOMPARE(taken.size(), std::size_t(1));
    QCOMPARE(taken[0].Path(), endedPath);
    QCOMPARE(Replayed(ParseRecovery(taken[0].ReadAll())), std::string("kept"));
    QVERIFY(::access((folder + "/empty.vrec").c_str(), F_OK) != 0);
    // While this process holds it, nobody else takes it; once let go, it is there for the next start.
    QVERIFY(TakeOrphanRecords(folder).empty());
    taken.clear();
    QCOMPARE(TakeOrphanRecords(folder).size(), std::size_t(1));
    // Taken over, it goes on from where it was whole.
    std::vector<LockedRecord> again = TakeOrphanRecords(folder);
    const std::string torn = again[0].ReadAll() + "torn";
    const ParsedRecovery parsed = ParseRecovery(torn);
    auto adopted = RecoveryWriter::Adopt(std::move(again[0]), parsed.validBytes);
    adopted->Edit(4, 0, "!");
    adopted->Flush();
    const std::string bytes = ReadFile(endedPath); // the parse points into it
    const ParsedRecovery after = ParseRecovery(bytes);
    QVERIFY(!after.damaged);
    QCOMPARE(Replayed(after), std::string("kept!"));
    adopted->Remove();
    running->Remove();
}

// Edits reach the file on their own within moments (a kill loses only those).
void TestRecoveryJournal::writesWithoutBeingAsked()
{
    QTemporaryDir dir;
    auto writer = RecoveryWriter::Create(dir.path().toStdString());
    writer->Begin({});
    writer->Edit(0, 0, "typed");
    QTRY_VERIFY_WITH_TIMEOUT(Replayed(ParseRecovery(ReadFile(writer->Path()))) == "typed", 5000);
    writer->Edit(5, 0, " on");
    QTRY_VERIFY_WITH_TIMEOUT(Replayed(ParseRecovery(ReadFile(writer->Path()))) == "typed on", 5000);
    QCOMPARE(writer->Error(), 0);
    writer->Remove();
}

// Big texts are summed in parts on several threads: the sum is still the whole text's.
void TestRecoveryJournal::checksumOfPieces_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("pieces");
    QTest::newRow("empty") << qint64(0) << 1;
    QTest::newRow("small, in pieces") << qint64(1000) << 7;
    QTest::newRow("two parts") << qint64(17 << 20) << 3;
    QTest::newRow("four parts, many pieces") << qint64((40 << 20) + 12345) << 641;
}

void TestRecoveryJournal::checksumOfPieces()
{
    QFETCH(qint64, size);
    QFETCH(int, pieces);
    std::string text(static_cast<std::size_t>(size), '\0');
    std::uint32_t x = 12345;
    for (char& c : text) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    const std::uint32_t whole = RecoveryCrc([&](const auto& sink) { sink(text); });
    const std::uint32_t inPieces = RecoveryCrc([&](const auto& sink) {
        const std::size_t step = text.size() / static_cast<std::size_t>(pieces) + 1;
        for (std::size_t at = 0; at < text.size(); at += step) sink(std::string_view(text).substr(at, step));
    });
    QCOMPARE(inPieces, whole);
    // zlib's CRC-32 of the bytes, one at a time over a sample of them.
    if (size == 1000) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char c : text) {
            crc ^= c;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        QCOMPARE(whole, ~crc);
    }
}

QTEST_GUILESS_MAIN(TestRecoveryJournal)
#include "test_recovery_journal.moc"
