// What the editor records of its file, and how it tells another program's
// change from none: metadata first, the bytes where the metadata cannot tell.
#include "file_stamp.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Put(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QVERIFY(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Sets the file's mtime, as a file system with a coarse clock leaves it for
// two writes within one tick.
void SetTime(const std::string& path, time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    QVERIFY(::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0);
}

using Step = std::function<void(const std::string& path)>;

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(DiskChange)

class TestFileStamp : public QObject {
    Q_OBJECT
private slots:
    void changes_data()
    {
        QTest::addColumn<Step>("before"); // makes the file the editor reads
        QTest::addColumn<Step>("change"); // another program's doing
        QTest::addColumn<DiskChange>("expected");
        const Step file = [](const std::string& p) { Put(p, "old text"); };
        const Step none = [](const std::string&) {};
        const time_t now = ::time(nullptr);
        QTest::newRow("nothing done") << file << none << DiskChange::None;
        QTest::newRow("rewritten in the same clock tick, same size") << Step([now](const std::string& p) {
            Put(p, "old text");
            SetTime(p, now);
        }) << Step([now](const std::string& p) {
            Put(p, "new text");
            SetTime(p, now);
        }) << DiskChange::Changed;
        QTest::newRow("touched, same bytes") << file << Step([now](const std::string& p) { SetTime(p, now + 5); })
                                             << DiskChange::None;
        QTest::newRow("renamed over, same bytes") << file << Step([](const std::string& p) {
            Put(p + ".new", "old text");
            QVERIFY(::rename((p + ".new").c_str(), p.c_str()) == 0);
        }) << DiskChange::None;
        QTest::newRow("renamed over, other bytes") << file << Step([](const std::string& p) {
            Put(p + ".new", "new text");
            QVERIFY(::rename((p + ".new").c_str(), p.c_str()) == 0);
        }) << DiskChange::Changed;
        QTest::newRow("grew") << file << Step([](const std::string& p) { Put(p, "old text, and more"); })
                              << DiskChange::Changed;
        QTest::newRow("deleted") << file << Step([](const std::string& p) { QVERIFY(::unlink(p.c_str()) == 0); })
                                 << DiskChange::Deleted;
        QTest::newRow("created") << none << file << DiskChange::Created;
        QTest::newRow("still nothing there") << none << none << DiskChange::None;
        QTest::newRow("now a folder") << file << Step([](const std::string& p) {
            QVERIFY(::unlink(p.c_str()) == 0);
            QVERIFY(::mkdir(p.c_str(), 0700) == 0);
        }) << DiskChange::Changed;
        // Too large to hash: only the metadata tells, and a touch is a change.
        QTest::newRow("past the hash limit, touched") << Step([](const std::string& p) {
            Put(p, "");
            QVERIFY(::truncate(p.c_str(), off_t(kStampHashLimit) + 1) == 0);
        }) << Step([now](const std::string& p) { SetTime(p, now + 5); }) << DiskChange::Changed;
    }

    void changes()
    {
        QFETCH(Step, before);
        QFETCH(Step, change);
        QFETCH(DiskChange, expected);
        QTemporaryDir dir;
        const std::string path = dir.filePath("f.txt").toStdString();
        before(path);
        const FileStamp recorded = StampFile(path);
        change(path);
        FileStamp now;
        QCOMPARE(CheckFileStamp(path, recorded, now), expected);
        // What is there now, recorded in turn, is no change.
        FileStamp again;
        QCOMPARE(CheckFileStamp(path, StampFile(path), again), DiskChange::None);
    }
};

QTEST_APPLESS_MAIN(TestFileStamp)
#include "test_file_stamp.moc"
