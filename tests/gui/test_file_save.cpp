// Saving a file through the editor's writer (document/file_save.h under
// editor/document_files.h): what a save keeps of the file it replaces, what
// it refuses, and the encoded save that goes piece by piece.
#include "document_files.h"
#include "encoding_commands.h"
#include "text_encodings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Saves through WriteDocumentFile and WriteEncodedFile onto real files in a throwaway folder, then
// checks bytes, inode, mode, owner and folder entries. Rows of the refused and saved tests carry
// functions that alter a fresh Fixture before Save runs, and the saved rows add one that inspects
// the result. Save turns success and failure alike into a string, so a write done in a forked
// child compares the same way as one done in this process. The encoded test skips Save and feeds
// WriteEncodedFile the same text cut into pieces of different sizes.
constexpr uid_t kNobody = 65534;
// Both texts mix CR LF and LF, so a save that translated line breaks would fail the byte
// comparison.
const QByteArray kOld = "old\r\ntext\n";
const QByteArray kNew = "new\ntext, longer\r\n";

// The marker for an unreadable file differs from kOld and kNew, so a lost file cannot pass for an
// empty or unchanged one.
QByteArray ReadAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteAll(const std::string& path, const QByteArray& bytes)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) qFatal("cannot write %s", path.c_str());
}

QStringList Entries(const std::string& folder)
{
    // Hidden and System bring in dot names, such as leftover temporary files, and dangling links.
    // Sorting by name lets callers compare with a fixed list.
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// With follow false a symbolic link is described itself, not its target. On failure st_mode is 0,
// which matches no file type.
struct stat Stat(const std::string& path, bool follow = true)
{
    struct stat info {};
    if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) info.st_mode = 0;
    return info;
}

// A folder for one case: `dir`/f holds kOld unless the case changes that.
struct Fixture {
    // Members are initialised in the order declared, so the temporary folder must stay ahead of
    // dir, and dir ahead of file.
    QTemporaryDir temporary;
    std::string dir = temporary.path().toStdString();
    std::string file = dir + "/f";
    ReadOnlySave policy = ReadOnlySave::Refuse;
    bool asNobody = false; // save in a child that runs as nobody (root only)
    // Hands over kNew in a single call; rows that test a failing source replace this function.
    SpanSource text = [](const SpanSink& sink) {
        sink(std::string_view(kNew.constData(), std::size_t(kNew.size())));
    };
    // QTemporaryDir makes a folder only its owner may enter; the wider mode lets a child running
    // as nobody reach the file.
    Fixture()
    {
        ::chmod(dir.c_str(), 0755);
        WriteAll(file, kOld);
    }
};

using Setup = std::function<void(Fixture&)>;

// "saved", or the failure: its type and message.
QString Save(Fixture& f)
{
    // The handlers run from the narrow types to std::exception, so each failure keeps its own
    // prefix and a row can tell a read-only refusal from another one.
    const auto run = [&]() -> std::string {
        try {
            WriteDocumentFile(f.file, f.text, f.policy);
            return "saved";
        } catch (const ReadOnlyFileError& failure) {
            return std::string("read-only: ") + failure.what();
        } catch (const CommandError& failure) {
            return std::string("refused: ") + failure.what();
        } catch (const std::exception& failure) {
            return std::string("thrown: ") + failure.what();
        }
    };
    if (!f.asNobody) return QString::fromStdString(run());
    int channel[2];
    if (::pipe(channel) != 0) return "no pipe";
    const pid_t child = ::fork();
    // The child leaves through _exit on each path, so it runs no destructors: otherwise it would
    // remove the temporary folder the parent still has to check.
    if (child == 0) {
        ::close(channel[0]);
        // The group goes first, because after setuid the process no longer has the right to change
        // it.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        const std::string result = run();
        ::_exit(::write(channel[1], result.data(), result.size()) == ssize_t(result.size()) ? 0 : 3);
    }
    ::close(channel[1]);
    QByteArray result;
    char buffer[512];
    // Reading ends at end of file, which comes only because the parent has closed its own write
    // end. Reading before waitpid also keeps a long message from blocking the child on a full
    // pipe.
    for (ssize_t count; (count = ::read(channel[0], buffer, sizeof buffer)) > 0;) result.append(buffer, int(count));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that could not change user (2), could not send its result (3) or was killed gives a
    // text that no row expects.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? QString::fromUtf8(result) : "child failed";
}

// A pid that no process has: a child's, once it has ended.
pid_t DeadPid()
{
    // The wait matters: until it is reaped, an ended child still holds its pid.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace

// Lets a Setup travel through the test table as a column and come back through QFETCH.
Q_DECLARE_METATYPE(Setup)

class TestFileSave : public QObject {
    Q_OBJECT

private slots:
    void refused_data();
    void refused();
    void saved_data();
    void saved();
    void encodedSaveGoesPieceByPiece_data();
    void encodedSaveGoesPieceByPiece();
};

// A refused save writes nothing: the old bytes and the folder stay as they
// were.
void TestFileSave::refused_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("result");
    const bool root = ::geteuid() == 0;
    // The refusal is expected for root too, whom mode bits do not stop.
    QTest::newRow("read-only file") << Setup([](Fixture& f) { ::chmod(f.file.c_str(), 0444); })
                                    << "read-only: The file @f is read-only";
    // Nobody owns the folder and could put a new file there, yet may not write root's 0644 file,
    // so the save must still count it as read-only.
    QTest::newRow("not this user's to write") << Setup([root](Fixture& f) {
        if (!root) QSKIP("needs root to give the file to another user");
        ::chmod(f.file.c_str(), 0644);
        QVERIFY(::chown(f.dir.c_str(), kNobody, kNobody) == 0);
        f.asNobody = true;
    }) << "read-only: The file @f is read-only";
    // Here nobody may write the bytes, but a replacement file would belong to nobody, and only a
    // privileged process can give it back to root.
    QTest::newRow("another user's file, as that user may not keep its owner") << Setup([root](Fixture& f) {
        if (!root) QSKIP("needs root to give the file to another user");
        ::chmod(f.file.c_str(), 0666); // root's, writable by all
        QVERIFY(::chown(f.dir.c_str(), kNobody, kNobody) == 0);
        f.asNobody = true;
    }) << "refused: Cannot create file @f: it belongs to another user";
    // Root would write into a 0555 folder regardless, so under root the folder and file are handed
    // to nobody and the save runs as that user.
    QTest::newRow("read-only folder") << Setup([root](Fixture& f) {
        if (root) QVERIFY(::chown(f.dir.c_str(), kNobody, kNobody) == 0 && ::chown(f.file.c_str(), kNobody, kNobody) == 0);
        ::chmod(f.dir.c_str(), 0555);
        f.asNobody = root;
    }) << "refused: Cannot create file @f: its folder cannot be written";
    // Putting a new file under one name would part it from the other, and the unwritable folder
    // has no room for a backup to write in place with.
    QTest::newRow("read-only folder, two names") << Setup([root](Fixture& f) {
        QVERIFY(::link(f.file.c_str(), (f.dir + "/g").c_str()) == 0);
        if (root) QVERIFY(::chown(f.dir.c_str(), kNobody, kNobody) == 0 && ::chown(f.file.c_str(), kNobody, kNobody) == 0);
        ::chmod(f.dir.c_str(), 0555);
        f.asNobody = root;
    }) << "refused: Cannot create file @f: it has more than one name, and no backup copy";
    QTest::newRow("another user's link in a sticky folder") << Setup([root](Fixture& f) {
        if (!root) QSKIP("needs root to give the link to another user");
        // The mode is set again after mkdir because the umask may have cleared some of its bits.
        const std::string shared = f.dir + "/shared";
        ::mkdir(shared.c_str(), 01777);
        ::chmod(shared.c_str(), 01777);
        QVERIFY(::symlink(f.file.c_str(), (shared + "/link").c_str()) == 0);
        QVERIFY(::lchown((shared + "/link").c_str(), kNobody, kNobody) == 0);
        f.file = shared + "/link";
    }) << "refused: Cannot create file @f: it is a symbolic link that another user owns";
    // The source throws after handing over more than the buffer holds, so the failure comes when
    // output may already be on disk.
    QTest::newRow("the text's source fails part-way") << Setup([](Fixture& f) {
        f.text = [](const SpanSink& sink) {
            sink(std::string(300000, 'x')); // past the writer's buffer
            throw std::runtime_error("no more text");
        };
    }) << "thrown: no more text";
    // With a second hard link the same failure must leave the old bytes in the shared inode; the
    // test compares both content and inode number.
    QTest::newRow("the source fails, two names") << Setup([](Fixture& f) {
        QVERIFY(::link(f.file.c_str(), (f.dir + "/g").c_str()) == 0);
        f.text = [](const SpanSink& sink) {
            sink(std::string(300000, 'x'));
            throw std::runtime_error("no more text");
        };
    }) << "thrown: no more text";
}

void TestFileSave::refused()
{
    QFETCH(Setup, setup);
    QFETCH(QString, result);
    Fixture f;
    setup(f);
    // Taken after the setup, which may have pointed f.file at a link.
    const std::string saved = f.file;
    const QByteArray old = ReadAll(saved);
    const QStringList entries = Entries(f.dir);
    const struct stat before = Stat(saved);

    // The folder mode is restored right after the save, before any check can return early, so that
    // the temporary folder can be removed.
    const QString outcome = Save(f);
    ::chmod(f.dir.c_str(), 0755);
    // The row writes @f for a path known only at run time. Only the start is compared, so the
    // message may go on after it.
    QVERIFY2(outcome.startsWith(QString(result).replace("@f", QString::fromStdString(saved))), qPrintable(outcome));
    QCOMPARE(ReadAll(saved), old);
    QCOMPARE(Entries(f.dir), entries);
    // An equal inode number shows that the file was not swapped for a copy with the same bytes.
    QCOMPARE(Stat(saved).st_ino, before.st_ino);
}

// A save that goes through keeps what the file is.
void TestFileSave::saved_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<Setup>("check");
    const bool root = ::geteuid() == 0;

    QTest::newRow("read-only file, saved anyway")
        << Setup([](Fixture& f) {
               ::chmod(f.file.c_str(), 0444);
               // The policy lets the write through, but the file must still end up read-only.
               f.policy = ReadOnlySave::Anyway;
           })
        << Setup([](Fixture& f) { QCOMPARE(Stat(f.file).st_mode & 07777, mode_t(0444)); });
    QTest::newRow("another user's file, saved by root")
        << Setup([root](Fixture& f) {
               if (!root) QSKIP("needs root to give the file to another user");
               QVERIFY(::chown(f.file.c_str(), kNobody, kNobody) == 0);
           })
        << Setup([](Fixture& f) {
               QCOMPARE(Stat(f.file).st_uid, kNobody);
               QCOMPARE(Stat(f.file).st_gid, gid_t(kNobody));
           });
    QTest::newRow("two names, one inode") << Setup([](Fixture& f) {
        QVERIFY(::link(f.file.c_str(), (f.dir + "/g").c_str()) == 0);
    }) << Setup([](Fixture& f) {
        // Had the save renamed a new file over f, g would still read as kOld.
        QCOMPARE(ReadAll(f.dir + "/g"), kNew);
        QCOMPARE(Stat(f.file).st_ino, Stat(f.dir + "/g").st_ino);
        QCOMPARE(Entries(f.dir), (QStringList{"f", "g"})); // no backup left
    });
    QTest::newRow("extended attributes") << Setup([](Fixture& f) {
        if (::setxattr(f.file.c_str(), "user.vemtor-test", "kept", 4, 0) != 0)
            QSKIP("the file system takes no user extended attributes");
    }) << Setup([](Fixture& f) {
        // The value is stored without a terminator; the zeroed buffer supplies it for the
        // QByteArray below.
        char value[16] = {};
        QCOMPARE(::getxattr(f.file.c_str(), "user.vemtor-test", value, sizeof value), ssize_t(4));
        QCOMPARE(QByteArray(value), QByteArray("kept"));
    });
    QTest::newRow("dangling link: its target is made") << Setup([](Fixture& f) {
        QVERIFY(::symlink("made", (f.dir + "/link").c_str()) == 0);
        f.file = f.dir + "/link";
    }) << Setup([](Fixture& f) {
        // Looks at the link itself: the save must create the target, not replace the link with a
        // plain file.
        QVERIFY(S_ISLNK(Stat(f.file, false).st_mode));
        QCOMPARE(ReadAll(f.dir + "/made"), kNew);
    });
    QTest::newRow("a 4087-byte path") << Setup([](Fixture& f) {
        // A short name in a folder of 4078 bytes: a temporary name beside it
        // would pass PATH_MAX.
        std::string path = f.dir;
        while (path.size() < 4078) {
            std::size_t length = std::min<std::size_t>(200, 4078 - path.size() - 1);
            // At 3876 bytes, 201 remain after the slash; a 200-byte name would leave 1, enough for
            // a slash but no name. Taking 199 gives 4076, and the next step adds a slash and one
            // letter to reach 4078.
            if (4078 - path.size() - 1 - length == 1) --length; // no empty name next
            path += "/" + std::string(length, 'd');
            QVERIFY(::mkdir(path.c_str(), 0755) == 0);
        }
        path += "/file.txt";
        QCOMPARE(path.size(), std::size_t(4087));
        WriteAll(path, kOld);
        f.file = path;
    }) << Setup([](Fixture&) {});
    // The pid in the name tells the two apart; the live one is this test's own process.
    QTest::newRow("a dead save's temporary file goes, a live one's stays") << Setup([](Fixture& f) {
        WriteAll(f.dir + "/.vemtor-" + std::to_string(DeadPid()) + "-abcdefghij.tmp", "dead");
        WriteAll(f.dir + "/.vemtor-" + std::to_string(::getpid()) + "-abcdefghij.tmp", "live");
    }) << Setup([](Fixture& f) {
        QCOMPARE(Entries(f.dir), (QStringList{".vemtor-" + QString::number(::getpid()) + "-abcdefghij.tmp", "f"}));
    });
}

void TestFileSave::saved()
{
    QFETCH(Setup, setup);
    QFETCH(Setup, check);
    Fixture f;
    setup(f);
    // A failed QVERIFY inside the setup returns only from that function, so the test has to stop
    // here itself.
    if (QTest::currentTestFailed()) return;
    QCOMPARE(Save(f), QString("saved"));
    QCOMPARE(ReadAll(f.file), kNew);
    check(f);
}

// Encoded piece by piece, however the pieces cut the characters, the file is
// what the system's converter makes of the whole text. A character the
// encoding lacks is named with its line and column (counted across the
// pieces), and the file is left alone.
void TestFileSave::encodedSaveGoesPieceByPiece_data()
{
    QTest::addColumn<TextEncoding>("storage");
    QTest::addColumn<TextEncoding>("file");
    QTest::addColumn<QByteArray>("text"); // UTF-8
    QTest::addColumn<QString>("error");   // empty when it saves
    const QByteArray lines = QByteArray("Привет\r\nмир\r\r\n\nabc\r").repeated(300);
    for (TextEncoding file : {TextEncoding::Utf8, TextEncoding::Utf8Bom, TextEncoding::Utf16Le, TextEncoding::Utf16Be,
                              TextEncoding::Koi8r, TextEncoding::Cp866, TextEncoding::Cp1251})
        QTest::addRow("UTF-8 text as %s", EncodingCommandName(file).data())
            << TextEncoding::Utf8 << file << lines + (IsSingleByte(file) ? "ёж" : "ёж 😀 中") << QString();
    for (TextEncoding file : {TextEncoding::Cp1251, TextEncoding::Utf8, TextEncoding::Utf16Be, TextEncoding::Koi8r})
        QTest::addRow("Windows-1251 text as %s", EncodingCommandName(file).data())
            << TextEncoding::Cp1251 << file << lines + "Ёж" << QString();
    // 1500 line breaks in `lines`, its last CR and a CR LF the pieces may split.
    QTest::newRow("KOI8-R lacks a character")
        << TextEncoding::Utf8 << TextEncoding::Koi8r << lines + "\r\nxЂ" + lines
        << "KOI8-R cannot hold the character \"Ђ\" (U+0402) on line 1502, column 2";
    QTest::newRow("CP866 lacks one after a lone CR")
        << TextEncoding::Cp1251 << TextEncoding::Cp866 << lines + "\rab—"
        << "CP866 cannot hold the character \"—\" (U+2014) on line 1502, column 3";
    // The emoji takes one column though it has four bytes, so the cut-off sequence after it starts
    // at column 2.
    QTest::newRow("UTF-16 holds no stray byte")
        << TextEncoding::Utf8 << TextEncoding::Utf16Le << lines + "😀\xF0\x9F"
        << "UTF-16 LE cannot hold the byte 0xF0 on line 1501, column 2";
}

void TestFileSave::encodedSaveGoesPieceByPiece()
{
    QFETCH(TextEncoding, storage);
    QFETCH(TextEncoding, file);
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    const std::string whole = In(storage, text).toStdString();
    const QByteArray wanted = In(file, text);
    // Pieces of one byte split every multi-byte character and every CR LF, pieces of seven cut at
    // shifting places, and the last size passes the text whole.
    for (const std::size_t piece : {std::size_t(1), std::size_t(7), whole.size()}) {
        Fixture f;
        const SpanSource source = [&](const SpanSink& sink) {
            for (std::size_t at = 0; at < whole.size(); at += piece) sink(std::string_view(whole).substr(at, piece));
        };
        QString message;
        try {
            WriteEncodedFile(f.file, source, storage, file);
        } catch (const UnencodableTextError& failure) {
            message = QString::fromUtf8(failure.what());
            QCOMPARE(failure.file, file);
        }
        // When nothing was thrown the message stays empty, which is what rows that save expect.
        QCOMPARE(message, error);
        QCOMPARE(ReadAll(f.file), error.isEmpty() ? wanted : kOld);
        // Neither a finished nor a refused save may leave a temporary file beside f.
        QCOMPARE(Entries(f.dir), QStringList{"f"});
    }
}

// Runs without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(TestFileSave)
#include "test_file_save.moc"
