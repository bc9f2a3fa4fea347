// A save killed with SIGKILL at random moments, through the editor's own
// writer (tests/support/save_driver): the file is always exactly the old text
// or the new one, whether the file system gives unnamed temporary files or
// not (a preloaded shim takes them away), and a folder that takes no new file
// refuses the save and keeps the file as it was.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kKills = 20;

QByteArray Text(char letter, int lines)
{
    QByteArray line(76, letter);
    line += "\r\n";
    return line.repeated(lines);
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestSaveKilled : public QObject {
    Q_OBJECT

private slots:
    void killedSaveLeavesOldOrNew_data();
    void killedSaveLeavesOldOrNew();
};

void TestSaveKilled::killedSaveLeavesOldOrNew_data()
{
    QTest::addColumn<bool>("unnamed");
    QTest::addColumn<bool>("lockedFolder");
    QTest::newRow("writable folder") << true << false;
    QTest::newRow("writable folder, no unnamed temporary files") << false << false;
    QTest::newRow("read-only folder") << true << true;
}

void TestSaveKilled::killedSaveLeavesOldOrNew()
{
    QFETCH(bool, unnamed);
    QFETCH(bool, lockedFolder);

    QTemporaryDir dir;
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString folder = dir.filePath("saves");
    const QString target = folder + "/text.txt";
    QVERIFY(QDir().mkdir(folder));
    // About 30 MB each, different in length and in every line.
    const QByteArray texts[2] = {Text('o', 390000), Text('n', 380000)};
    const QString sources[2] = {dir.filePath("old"), dir.filePath("new")};
    for (int i = 0; i < 2; ++i) {
        QFile file(sources[i]);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(texts[i]) == texts[i].size());
    }
    QVERIFY(QFile::copy(sources[0], target));
    const bool root = ::geteuid() == 0;
    if (lockedFolder) {
        if (root) {
            QVERIFY(::chown(QFile::encodeName(folder).constData(), kNobody, kNobody) == 0);
            QVERIFY(::chown(QFile::encodeName(target).constData(), kNobody, kNobody) == 0);
        }
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!unnamed) {
        environment.insert("LD_PRELOAD", NO_TMPFILE_SHIM);
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    }
    // Saves the text the file does not hold; returns the driver's exit, or
    // -1 when it was killed.
    int holding = 0;
    const auto save = [&](int killAfterMs, qint64* tookMs = nullptr) {
        QProcess driver;
        driver.setProcessEnvironment(environment);
        QStringList arguments{sources[1 - holding], target};
        if (lockedFolder) arguments << "--as-nobody";
        driver.start(SAVE_DRIVER, arguments);
        if (!driver.waitForStarted() || !driver.waitForReadyRead(20000)) return -2;
        QElapsedTimer clock;
        clock.start();
        if (killAfterMs >= 0) {
            QTest::qSleep(killAfterMs);
            ::kill(static_cast<pid_t>(driver.processId()), SIGKILL);
        }
        driver.waitForFinished(60000);
        if (tookMs) *tookMs = clock.elapsed();
        if (driver.exitStatus() == QProcess::CrashExit) return -1;
        if (driver.exitCode() == 1 && !lockedFolder) qWarning("%s", driver.readAllStandardError().constData());
        return driver.exitCode();
    };
    const auto check = [&](const char* when) {
        const QByteArray now = ReadAll(target);
        if (now == texts[0]) holding = 0;
        else if (now == texts[1]) holding = 1;
        else QFAIL(qPrintable(QString("%1: the file is neither text (%2 bytes)").arg(when).arg(now.size())));
        if (lockedFolder) QCOMPARE(holding, 0);
    };

    // One whole save first, to spread the kills over how long one takes.
    qint64 took = 0;
    QCOMPARE(save(-1, &took), lockedFolder ? 1 : 0);
    check("after a whole save");
    const int span = std::max<int>(int(took * 12 / 10), 20);
    int leftovers = 0;
    for (int i = 0; i < kKills; ++i) {
        const int at = int(QRandomGenerator::global()->bounded(span));
        const int status = save(at);
        QVERIFY2(status != -2, "the driver did not start");
        check(qPrintable(QString("killed after %1 ms").arg(at)));
        // Only this program's temporary files, which the next save removes.
        for (const QString& name : Entries(folder)) {
            if (name == "text.txt") continue;
            QVERIFY2(name.startsWith(".vemtor-") && name.endsWith(".tmp"), qPrintable(name));
            ++leftovers;
        }
    }
    QCOMPARE(save(-1), lockedFolder ? 1 : 0);
    check("after the last save");
    QCOMPARE(Entries(folder), QStringList{"text.txt"});
    // Without unnamed files the kills must have caught named ones.
    if (!unnamed && !lockedFolder) QVERIFY(leftovers > 0);
    qInfo("one save took %lld ms; %d temporary files left by kills", took, leftovers);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

QTEST_GUILESS_MAIN(TestSaveKilled)
#include "test_save_killed.moc"
