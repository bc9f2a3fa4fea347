/*
 * Drives the vemtor-convert program from outside, one process per check, and compares its exit
 * status, its standard output and error, and the files it leaves with what each case expects. Most
 * tests come in pairs: a function ending in `_data` fills a table of rows, and the function of the
 * same name fetches one row, builds its files in a new temporary folder and starts the program.
 * Simple cases go through `Run`, which returns an `Outcome`; tests that need signals, limits, a
 * terminal or a special standard output handle a `QProcess` themselves. Listings of the folder
 * before and after a run show whether a temporary file stayed behind.
 */
#include "run_convert.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <iterator>

#include <poll.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The argument is read as UTF-8 and each character becomes one byte, so «ж» (two bytes) becomes
// 0xE6. Characters outside the code page have no such byte, so rows that hold them must not come
// through here.
QByteArray Cp1251(const QByteArray& utf8)
{
    QStringEncoder encoder("windows-1251");
    return encoder.encode(QString::fromUtf8(utf8));
}

// The checks here return from this helper only: a failure marks the running test as failed, but by
// default the caller goes on to its next statement. An existing file is truncated first, and its
// permission bits stay.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The marker for an unreadable file keeps a missing output from comparing equal to an expected
// empty one, as in the "empty input" row.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// `Hidden` is needed because the temporary files have names starting with a dot; without it a
// leftover would go unnoticed. Sorting by name gives two listings of the same content the same
// order, so they can be compared as lists.
QStringList Listing(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Rows are built before the temporary folder exists, so they carry the placeholder `@dir`, which
// is filled in here at run time. The list is taken by value, leaving the row's own copy as it was.
// The placeholder is replaced anywhere in an argument, so "@dir/./in" works too.
QStringList WithFolder(QStringList arguments, const QString& folder)
{
    for (auto& argument : arguments) argument.replace(QStringLiteral("@dir"), folder);
    return arguments;
}

// `lstat` describes a link itself and not its target, which lets a test check that a link is still
// a link. On failure the mode is set to 0, so both `S_ISLNK` and a comparison with a real file's
// mode fail.
struct stat Stat(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) info.st_mode = 0;
    return info;
}

// Whether the process holds a file in `folder` open (its output, named or not).
bool HoldsFileIn(qint64 pid, const QString& folder, const QString& except)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds + '/' + fd);
        if (target.startsWith(folder + '/') && target != except) return true;
    }
    return false;
}

// The seed is fixed by the caller, so each run of the tests sees the same bytes and a failure can
// be repeated. `bounded(256)` gives 0 to 255, line ends and zero bytes included.
QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

// The ciphers' formulas, positions from 1, for checking long streams.
QByteArray Enciphered(int method, const QByteArray& text, const QByteArray& password)
{
    const qsizetype k = password.size();
    const qsizetype t = text.size();
    // Going through `unsigned char` keeps bytes from 128 up positive where `char` is signed: «ж»
    // in cp1251 counts as 230, not -26.
    auto p = [&](qsizetype j) { return static_cast<int>(static_cast<unsigned char>(password[j - 1])); };
    if (k == 0) return text;
    // Method 2 uses one shift for the whole text. The step is the text's length, so a text at
    // least as long as the password adds up only the first character: "abc" on "Hello" gives 97 -
    // 6 = 91. With k = 1 the loop does not run and the shift stays 0.
    int recyclerShift = 0;
    for (qsizetype j = 1; j < k; j += t) recyclerShift += p(j) - 2 * static_cast<int>(k);
    QByteArray result(t, '\0');
    for (qsizetype i = 1; i <= t; ++i) {
        int shift = 0;
        // Method 1 cycles through the first k - 1 characters; the last one counts only through the
        // length k. For "abc" the positions run 1, 2, 1, 2, 1. A single-character password is a
        // case of its own because the remainder by k - 1 would divide by zero.
        if (method == 1) shift = p(k == 1 ? 1 : (i - 1) % (k - 1) + 1) - 2 * static_cast<int>(k);
        if (method == 2) shift = recyclerShift;
        // Method 3 reads the password from its end: for "abc" the positions run 3, 2, 1, 3, 2, so
        // the shifts are 96, 95, 94, 96, 95.
        if (method == 3) shift = p(k - (i - 1) % k) - static_cast<int>(k);
        // The sum may fall outside 0 to 255 and is cut to its low eight bits. With a password of
        // 255 letters 'a', method 3 shifts by 97 - 255 = -158, so 'H' becomes 72 - 158 = -86,
        // stored as 170.
        result[i - 1] = static_cast<char>(static_cast<unsigned char>(text[i - 1]) + shift);
    }
    return result;
}

} // namespace

// Each private slot is one test and Qt Test calls it by itself. The tests share no members, so
// they can be run singly and in any order.
class TestVemtorConvert : public QObject {
    Q_OBJECT

private:
    // One row in UTF-8 and, when it can be written in Windows-1251, one in cp1251.
    static void AddRow(const char* name, const QStringList& arguments, const QByteArray& password,
                       const QByteArray& input, const QByteArray& expected, bool alsoCp1251 = true)
    {
        // Password, input and expected output are converted together for the cp1251 row, so both
        // rows state the same characters. Pass false for `alsoCp1251` when one of them has no
        // place in that code page.
        QTest::addRow("%s, utf-8", name) << arguments << password << input << expected;
        if (alsoCp1251)
            QTest::addRow("%s, cp1251", name) << (arguments + QStringList{"-e", "cp1251"}) << Cp1251(password)
                                              << Cp1251(input) << Cp1251(expected);
    }

private slots:
    // Qt may be built without this encoding. A failure here keeps the other tests from running,
    // instead of letting `Cp1251` produce wrong bytes that look like errors of the program.
    void initTestCase() { QVERIFY(QStringEncoder("windows-1251").isValid()); }

    void operations_data()
    {
        // The column names and types must match the `QFETCH` lines of `operations`; columns are
        // looked up by name at run time.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        const QStringList encrypt = {"encrypt", "--password-file", "@dir/pw"};
        const QStringList decrypt = {"decrypt", "--password-file", "@dir/pw"};

        // The comma changes as well, since its key carries «б» in the other layout, while '!' and
        // the line end pass. In the next row «Ё» has no Latin counterpart and stays, although the
        // letters around it are converted.
        AddRow("qwerty-to-jcuken", {"qwerty-to-jcuken"}, {}, "Ghbdtn, vbh!\r\n", "Приветб мир!\r\n");
        AddRow("jcuken-to-qwerty", {"jcuken-to-qwerty"}, {}, "Руддщ, Ёлка", "Hello, Ёkrf");
        AddRow("swap-layout", {"swap-layout"}, {}, "Ghbdtn Руддщ", "Привет Hello");
        AddRow("upper", {"upper"}, {}, "Привет, world ё", "ПРИВЕТ, WORLD Ё");
        AddRow("lower", {"lower"}, {}, "ЁЛКА Ї 2", "ёлка ї 2");
        AddRow("latinize", {"latinize"}, {}, "Щука, Объём!\n", "SCHuka, Ob'yom!\n");
        AddRow("empty input", {"latinize"}, {}, "", "");

        AddRow("foreign characters pass latinize", {"latinize"}, {}, "Жук 中😀 é\n", "ZHuk 中😀 é\n", false);
        AddRow("foreign characters pass the layout", {"qwerty-to-jcuken"}, {}, "ghbdtn ☺ ok", "привет ☺ щл", false);
        AddRow("foreign characters pass the case", {"upper"}, {}, "straße ß", "STRAßE ß", false);
        // Letters outside Windows-1251 by Unicode's case mapping, where the length stays.
        AddRow("Unicode upper", {"upper"}, {}, "éłǆ σς 𐐨 ß ı µ ж", "ÉŁǄ ΣΣ 𐐀 ß ı µ Ж", false);
        // The Kelvin sign U+212A, «İ» and «ẞ» are expected to pass unchanged although Unicode
        // gives them lower-case forms.
        AddRow("Unicode lower", {"lower"}, {}, "ÉŁ ΣΑ \u212A İ ẞ Ж", "éł σα \u212A İ ẞ ж", false);
        // The length 6 is given because the data begins with a zero byte, which would end a plain
        // C string at once. Only two bytes change: 0xFF (я) becomes 0xDF (Я), and 0x9A (љ) becomes
        // 0x8A (Љ).
        QTest::addRow("every byte passes in cp1251")
            << QStringList{"upper", "-e", "cp1251"} << QByteArray() << QByteArray("\x00\x98\xff\x9a\r\n", 6)
            << QByteArray("\x00\x98\xdf\x8a\r\n", 6);

        // «Hello» with "abc": the worked examples with c1..c3 = 97, 98, 99.
        QTest::addRow("method 1, utf-8") << encrypt << QByteArray("abc\n") << QByteArray("Hello") << QByteArray("ЈБЗИК");
        // Worked through for "Hello": 72 + 91 = 0xA3, 101 + 92 = 0xC1, 108 + 91 = 0xC7, 108 + 92 =
        // 0xC8, 111 + 91 = 0xCA. The UTF-8 row above expects the same five values as characters.
        QTest::addRow("method 1, cp1251") << (encrypt + QStringList{"-e", "cp1251"}) << QByteArray("abc")
                                          << QByteArray("Hello") << QByteArray("\xA3\xC1\xC7\xC8\xCA");
        QTest::addRow("method 2, utf-8") << (encrypt + QStringList{"-m", "2"}) << QByteArray("abc") << QByteArray("Hello")
                                         << QByteArray("ЈАЗЗК");
        // The CRLF after "abc" is not part of the password; counted in, it would change k and with
        // it each shift. The row also covers the long option names written with '='.
        QTest::addRow("method 3, cp1251") << (encrypt + QStringList{"--method=3", "--encoding=cp1251"})
                                          << QByteArray("abc\r\n") << QByteArray("Hello")
                                          << QByteArray("\xA8\xC4\xCA\xCC\xCE");
        // '9' + 'a' - 2 is 0x98, which UTF-8 text holds as U+0098.
        QTest::addRow("0x98, utf-8") << encrypt << QByteArray("a") << QByteArray("9") << QByteArray("\xc2\x98");
        QTest::addRow("0x98 back, utf-8") << decrypt << QByteArray("a") << QByteArray("\xc2\x98") << QByteArray("9");
        QTest::addRow("0x98, cp1251") << (encrypt + QStringList{"-e", "cp1251"}) << QByteArray("a") << QByteArray("9")
                                      << QByteArray("\x98");
        // Only the first line of the password file counts, so the second line here must have no
        // effect.
        AddRow("decrypt method 1", decrypt, "abc\r\nnot the password", "ЈБЗИК", "Hello");
        // «ж» is 230 in cp1251, also when it is read from a UTF-8 file. With k = 1 the shift is
        // 230 - 2 = 228, and 'A' becomes 65 + 228 - 256 = 37, which is '%'.
        AddRow("Cyrillic password", encrypt, "ж", "AB", "%&");
        // This is the longest password accepted; `errors` covers 256 characters. It also covers an
        // option value attached to its letter, "-m3".
        AddRow("255 characters", encrypt + QStringList{"-m3"}, QByteArray(255, 'a'), "Hello", "ЄЗООС");
    }

    void operations()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QTemporaryDir folder;
        WriteFile(folder.filePath("pw"), password);
        WriteFile(folder.filePath("in"), input);

        // Standard error is compared first, so a failing run reports its own message and not just
        // a wrong status. An unexpected warning fails the row as well.
        const Outcome fromStdin = Run(WithFolder(arguments, folder.path()), input);
        QCOMPARE(fromStdin.err, QByteArray());
        QCOMPARE(fromStdin.status, 0);
        QCOMPARE(fromStdin.out, expected);

        // The same conversion by way of files must give the same bytes and leave standard output
        // empty.
        const Outcome fromFile = Run(WithFolder(arguments + QStringList{"@dir/in", "-o", "@dir/out"}, folder.path()));
        QCOMPARE(fromFile.status, 0);
        QCOMPARE(fromFile.out, QByteArray());
        QCOMPARE(ReadFile(folder.filePath("out")), expected);
    }

    void passwordFromStandardInput()
    {
        QTemporaryDir folder;
        WriteFile(folder.filePath("in"), "Hello");
        // Standard input carries the password only, and the text comes from a file, since the two
        // cannot share it. What follows the first line, "rest", is not used.
        const Outcome outcome = Run({"encrypt", "--password-file", "-", folder.filePath("in")}, "abc\nrest");
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.out, QByteArray("ЈБЗИК"));
    }

    // Several megabytes through standard input, against the formulas.
    void longStreamCipher_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QByteArray>("password");
        // The lengths give different cycles: method 1 repeats after 6 characters here and after
        // 254 in the next row, method 3 after all 254 of its password. A program that restarts its
        // position with each buffer would depart from the formulas.
        QTest::newRow("1, K = 7") << 1 << RandomBytes(7, 1);
        QTest::newRow("1, K = 255") << 1 << RandomBytes(255, 2);
        QTest::newRow("2, K = 255") << 2 << RandomBytes(255, 3);
        QTest::newRow("3, K = 254") << 3 << RandomBytes(254, 4);
    }

    void longStreamCipher()
    {
        QFETCH(int, method);
        QFETCH(QByteArray, password);
        QTemporaryDir folder;
        // `replace` changes `password` itself, so the later call of `Enciphered` uses exactly what
        // the file holds. Without it, a random line end would cut the password short in the
        // program but not in the formula.
        WriteFile(folder.filePath("pw"), password.replace('\r', 'r').replace('\n', 'n'));
        // The extra 17 bytes keep the text from ending on a round buffer size, so the last block
        // is a partial one.
        const QByteArray text = RandomBytes(3 * 1024 * 1024 + 17, 5);
        const QStringList common = {"-e", "cp1251", "-m", QString::number(method), "--password-file", folder.filePath("pw")};

        const Outcome encrypted = Run(QStringList{"encrypt"} + common, text);
        QCOMPARE(encrypted.status, 0);
        QVERIFY(encrypted.out == Enciphered(method, text, password));
        const Outcome decrypted = Run(QStringList{"decrypt"} + common, encrypted.out);
        QCOMPARE(decrypted.status, 0);
        QVERIFY(decrypted.out == text);
    }

    // Multi-byte characters cut by the read buffer; the output grows.
    void longStreamUtf8()
    {
        const QByteArray unit = "Жук 中😀 щи, "; // odd length: every cut point comes round
        // The unit has 21 bytes. Being odd, it shares no factor with a buffer size that is a power
        // of two, so successive buffers end at different places in it; an edit that made it even
        // would lose some of them.
        QVERIFY(unit.size() % 2 == 1);
        const Outcome latin = Run({"latinize"}, unit.repeated(200000));
        QCOMPARE(latin.status, 0);
        // In each unit 11 characters become 14, while the bytes go from 21 to 19, so input and
        // output positions drift apart along the stream.
        QVERIFY(latin.out == QByteArray("ZHuk 中😀 schi, ").repeated(200000));

        QTemporaryDir folder;
        WriteFile(folder.filePath("pw"), "пароль");
        QByteArray text;
        // Each entry can be enciphered, the control character U+0098 included. The zero byte is
        // built with a count because a literal "\0" would give an empty array. One to three bytes
        // per character, in random order, put the buffer's cuts at varied places.
        const QByteArray characters[] = {"Ж", "ы", "Ё", "a", "\n", QByteArray(1, '\0'), "\xc2\x98", "№", "Ђ", "ї"};
        QRandomGenerator generator(6);
        while (text.size() < 2 * 1024 * 1024) text += characters[generator.bounded(int(std::size(characters)))];
        // A round trip must give back the exact text for each method. It cannot tell a wrong
        // formula applied both ways from a right one; that is left to `operations` and
        // `longStreamCipher`.
        for (const QString method : {"1", "2", "3"}) {
            const QStringList common = {"-m", method, "--password-file", folder.filePath("pw")};
            const Outcome encrypted = Run(QStringList{"encrypt"} + common, text);
            QCOMPARE(encrypted.status, 0);
            const Outcome decrypted = Run(QStringList{"decrypt"} + common, encrypted.out);
            QCOMPARE(decrypted.status, 0);
            QVERIFY(decrypted.out == text);
        }
    }

    // Every failure: its status, one line naming the file and the reason, and
    // the output folder as it was (no new file, the old output untouched).
    void errors_data()
    {
        // Status 2 stands for a wrong command line and status 1 for a failure with the files or
        // their content. `message` needs to be only a part of the line printed, and may hold
        // `@dir`.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QByteArray none;
        QTest::newRow("unknown operation") << QStringList{"frobnicate", "@dir/in"} << none << 2 << "unknown operation 'frobnicate'";
        QTest::newRow("no operation") << QStringList{} << none << 2 << "no operation";
        QTest::newRow("unknown option") << QStringList{"upper", "--frob"} << none << 2 << "unknown option '--frob'";
        QTest::newRow("option without value") << QStringList{"upper", "-e"} << none << 2 << "'-e' needs a value";
        QTest::newRow("unknown method") << QStringList{"encrypt", "-m", "4", "--password-file", "@dir/pw"} << none << 2
                                        << "unknown cipher method '4'";
        QTest::newRow("unknown encoding") << QStringList{"upper", "--encoding=latin1"} << none << 2 << "unknown encoding 'latin1'";
        QTest::newRow("no password file") << QStringList{"decrypt", "@dir/in"} << none << 2 << "decrypt needs --password-file";
        QTest::newRow("password for text") << QStringList{"upper", "--password-file", "@dir/pw"} << none << 2
                                           << "--password-file is only for encrypt and decrypt";
        QTest::newRow("method for text") << QStringList{"latinize", "-m", "2"} << none << 2 << "--method is only for encrypt";
        QTest::newRow("two inputs") << QStringList{"upper", "@dir/in", "@dir/in"} << none << 2 << "unexpected argument";
        QTest::newRow("password and text from stdin") << QStringList{"encrypt", "--password-file", "-"} << none << 2
                                                      << "cannot both come from standard input";
        // Standard input named by its path must be recognized like "-". Otherwise both readers
        // would take from one stream and the text would lose its beginning.
        QTest::newRow("password from /dev/stdin, text from stdin")
            << QStringList{"encrypt", "--password-file", "/dev/stdin"} << QByteArray("abc\nHello") << 2
            << "cannot both come from standard input";
        // The two paths are spelled differently but lead to one file, so comparing the strings is
        // not enough.
        QTest::newRow("password file is the input") << QStringList{"decrypt", "--password-file", "@dir/in", "@dir/./in"}
                                                    << none << 2 << "the same file";
        // The row names only the password file; the output comes from the "-o @dir/out" that
        // `errors` puts in front of each row.
        QTest::newRow("output is the password file") << QStringList{"encrypt", "--password-file", "@dir/out", "@dir/in"}
                                                     << none << 2 << "the password file and the output are the same file";

        QTest::newRow("missing input") << QStringList{"upper", "@dir/missing"} << none << 1
                                       << "@dir/missing: No such file or directory";
        QTest::newRow("input is a folder") << QStringList{"upper", "@dir/sub"} << none << 1 << "@dir/sub: Is a directory";
        QTest::newRow("malformed UTF-8") << QStringList{"upper"} << QByteArray("ab\xff") << 1
                                         << "standard input: not valid UTF-8 at byte offset 2";
        // 0xD0 begins a two-byte character that never ends. The offset names the start of the
        // broken character, not the end of the input. The next two rows likewise give offset 1,
        // right after the 'a'.
        QTest::newRow("cut off at the end") << QStringList{"latinize"} << QByteArray("ab\xd0") << 1 << "byte offset 2";
        QTest::newRow("overlong") << QStringList{"lower"} << QByteArray("a\xe0\x80\xaf") << 1 << "byte offset 1";
        QTest::newRow("surrogate") << QStringList{"lower"} << QByteArray("a\xed\xa0\x80") << 1 << "byte offset 1";
        // The offset counts from the start of the input and not from the current buffer: 200000
        // good bytes stand before the bad one.
        QTest::newRow("malformed past the first buffer") << QStringList{"upper"} << QByteArray(200000, 'a') + "\xff" << 1
                                                         << "byte offset 200000";
        QTest::newRow("malformed into a new file") << QStringList{"upper", "-o", "@dir/new"} << QByteArray("\xff") << 1
                                                   << "byte offset 0";
        // Lines and columns count from 1: after the line end, 'c' and 'd' are columns 1 and 2, so
        // «中» is at column 3.
        QTest::newRow("cipher meets a foreign character")
            << QStringList{"encrypt", "--password-file", "@dir/pw"} << QByteArray("ab\ncd中") << 1
            << "standard input: line 2, column 3: U+4E2D";
        QTest::newRow("missing password file") << QStringList{"encrypt", "--password-file", "@dir/nope", "@dir/in"} << none
                                               << 1 << "@dir/nope: No such file or directory";
        // The file holds 256 characters and a line end. The matching cp1251 row below must fail in
        // the same way.
        QTest::newRow("password too long") << QStringList{"encrypt", "--password-file", "@dir/long-pw", "@dir/in"} << none
                                           << 1 << "@dir/long-pw: the password is longer than 255 characters";
        QTest::newRow("password too long, cp1251")
            << QStringList{"decrypt", "-e", "cp1251", "--password-file", "@dir/long-pw", "@dir/in"} << none << 1
            << "longer than 255";
        QTest::newRow("password malformed") << QStringList{"encrypt", "--password-file", "@dir/bad-pw", "@dir/in"} << none
                                            << 1 << "@dir/bad-pw: not valid UTF-8 at byte offset 1";
        QTest::newRow("password foreign") << QStringList{"encrypt", "--password-file", "@dir/cjk-pw", "@dir/in"} << none
                                          << 1 << "@dir/cjk-pw: the password holds U+4E2D";
        QTest::newRow("output is a folder") << QStringList{"upper", "@dir/in", "-o", "@dir/sub"} << none << 1
                                            << "@dir/sub: Is a directory";
        QTest::newRow("output folder missing") << QStringList{"upper", "@dir/in", "-o", "@dir/none/out"} << none << 1
                                               << "@dir/none/out: No such file or directory";
    }

    void errors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(int, status);
        QFETCH(QString, message);
        QTemporaryDir folder;
        const QString dir = folder.path();
        // Files for all rows are created each time, whether a row uses them or not, so the listing
        // before the run is the same set for each.
        WriteFile(folder.filePath("in"), "Hello");
        WriteFile(folder.filePath("out"), "keep me\n");
        WriteFile(folder.filePath("pw"), "abc");
        WriteFile(folder.filePath("long-pw"), QByteArray(256, 'x') + "\n");
        WriteFile(folder.filePath("bad-pw"), "a\xff");
        WriteFile(folder.filePath("cjk-pw"), "中");
        QVERIFY(QDir(dir).mkdir("sub"));
        const QStringList before = Listing(dir);

        // The "-o @dir/out" comes first, and a row that brings its own "-o" relies on the later
        // one winning. With it, each failing row also checks that an existing output is kept.
        const Outcome outcome = Run(WithFolder(QStringList{"-o", "@dir/out"} + arguments, dir), input);
        QCOMPARE(outcome.status, status);
        QCOMPARE(outcome.out, QByteArray());
        const QString err = QString::fromUtf8(outcome.err);
        // Exactly one line end, and that at the end, means the message is a single line, so
        // scripts can read it.
        QVERIFY2(err.startsWith("vemtor-convert: ") && err.endsWith('\n') && err.count('\n') == 1, qPrintable(err));
        QVERIFY2(err.contains(QString(message).replace("@dir", dir)), qPrintable(err));
        // Catches both a new output that should not exist and a temporary file left by the failed
        // run.
        QCOMPARE(Listing(dir), before);
        QCOMPARE(ReadFile(folder.filePath("out")), QByteArray("keep me\n"));
    }

    // The output replaces an existing file whole, keeping its permission
    // bits, and may be the input itself.
    void outputFile()
    {
        QTemporaryDir folder;
        const QString dir = folder.path();
        const QString path = folder.filePath("text");
        WriteFile(path, "Ghbdtn");
        const auto permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(path, permissions));
        // The bits are read back rather than compared with `permissions`, because Qt also reports
        // flags for the current user that were not in the value set.
        const auto before = QFile::permissions(path);

        // Input and output are one file: had the program emptied the output before reading, the
        // text would be lost.
        Outcome outcome = Run({"qwerty-to-jcuken", path, "--output", path});
        QCOMPARE(outcome.status, 0);
        QCOMPARE(ReadFile(path), QByteArray("Привет"));
        QCOMPARE(QFile::permissions(path), before);

        // A new file gets the usual mode for the umask, not the owner-only
        // mode its temporary file is written under.
        const mode_t mask = ::umask(027);
        outcome = Run({"latinize", path, "-o", folder.filePath("new")});
        ::umask(mask);
        QCOMPARE(outcome.status, 0);
        QCOMPARE(ReadFile(folder.filePath("new")), QByteArray("Privet"));
        // Exactly two names means that neither run left a temporary file.
        QCOMPARE(Listing(dir), (QStringList{"new", "text"}));
        struct stat info {};
        QVERIFY(::stat(folder.filePath("new").toLocal8Bit().constData(), &info) == 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0640));
    }

    // An output that names the standard output, or the file it goes to, is
    // written through it: a shell's ">> log" keeps what the log held.
    void outputIsStandardOutput_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("/dev/stdout") << "/dev/stdout";
        QTest::newRow("/proc/self/fd/1") << "/proc/self/fd/1";
        QTest::newRow("/dev/fd/1") << "/dev/fd/1";
        QTest::newRow("the log by its name") << "@dir/log";
        QTest::newRow("the log through a link") << "@dir/link";
    }

    void outputIsStandardOutput()
    {
        QFETCH(QString, output);
        QTemporaryDir folder;
        WriteFile(folder.filePath("in"), "hello\n");
        WriteFile(folder.filePath("log"), "line1 existing log\n");
        QVERIFY(QFile::link(folder.filePath("log"), folder.filePath("link")));

        QProcess process;
        // The child's standard output is the log itself, opened for appending. Replacing the log
        // by a new file, as for an ordinary output, would lose its first line.
        process.setStandardOutputFile(folder.filePath("log"), QIODevice::Append);
        process.start(QStringLiteral(VEMTOR_CONVERT_EXE),
                      {"upper", folder.filePath("in"), "-o", QString(output).replace("@dir", folder.path())});
        QVERIFY(process.waitForFinished(-1));
        QCOMPARE(process.readAllStandardError(), QByteArray());
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(ReadFile(folder.filePath("log")), QByteArray("line1 existing log\nHELLO\n"));
        // Together with the content check this shows that the link is still there and that no
        // other file was put beside the log.
        QCOMPARE(Listing(folder.path()), (QStringList{"in", "link", "log"}));
    }

    // A symbolic link in a sticky folder that anyone may write to is followed
    // only when it belongs to the user or to the folder's owner, as the
    // kernel does for processes that open files there.
    void linkInSharedFolder_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("folderOwner");
        QTest::addColumn<int>("linkOwner");
        QTest::addColumn<bool>("followed");
        const int nobody = 65534;
        // Each row is a combination of folder mode, folder owner and link owner, with 0 for root,
        // who runs the test. 01733 refuses reading to others but still lets them write, so it
        // counts as shared. 01775 does not, and there the link is followed whoever owns it.
        QTest::newRow("another user's link, sticky 1777") << 01777 << 0 << nobody << false;
        QTest::newRow("another user's link, 1733") << 01733 << 0 << nobody << false;
        QTest::newRow("the user's own link") << 01777 << 0 << 0 << true;
        QTest::newRow("the folder owner's link") << 01777 << nobody << nobody << true;
        QTest::newRow("not sticky") << 0777 << 0 << nobody << true;
        QTest::newRow("sticky, not world-writable") << 01775 << 0 << nobody << true;
    }

    void linkInSharedFolder()
    {
        QFETCH(int, folderMode);
        QFETCH(int, folderOwner);
        QFETCH(int, linkOwner);
        QFETCH(bool, followed);
        if (::geteuid() != 0) QSKIP("needs root to give files to other users");
        QTemporaryDir folder;
        const QString shared = folder.filePath("shared");
        const QString victim = folder.filePath("victim");
        const QString link = shared + "/link";
        WriteFile(victim, "root's secret\n");
        WriteFile(folder.filePath("in"), "hello\n");
        QVERIFY(QDir(folder.path()).mkdir("shared"));
        QVERIFY(QFile::link(victim, link));
        // The mode is set explicitly because `mkdir` is subject to the umask, which would usually
        // take away the write permission for others.
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), folderMode) == 0);
        QVERIFY(::chown(QFile::encodeName(shared).constData(), folderOwner, folderOwner) == 0);
        // `lchown` changes the link itself; `chown` would follow it and give away the target
        // instead.
        QVERIFY(::lchown(QFile::encodeName(link).constData(), linkOwner, linkOwner) == 0);

        const Outcome outcome = Run({"upper", folder.filePath("in"), "-o", link});
        if (followed) {
            QCOMPARE(outcome.err, QByteArray());
            QCOMPARE(outcome.status, 0);
            QCOMPARE(ReadFile(victim), QByteArray("HELLO\n"));
        } else {
            QCOMPARE(outcome.status, 1);
            // The message must name the link as it was given on the command line, not the file it
            // points to.
            QVERIFY2(outcome.err.startsWith("vemtor-convert: " + QFile::encodeName(link) + ": ") &&
                         outcome.err.contains("symbolic link"),
                     outcome.err.constData());
            QCOMPARE(ReadFile(victim), QByteArray("root's secret\n"));
        }
        // Whether followed or refused, the link must survive as a link: a run that put a regular
        // file in its place would pass the content check on a followed link but fail here.
        QVERIFY(S_ISLNK(Stat(link).st_mode));
        QCOMPARE(Listing(shared), QStringList{"link"});
    }

    // Stopped by a signal while writing, the run leaves the folder as it was:
    // no temporary file (it may hold a decrypted text) and the old output.
    void interrupted_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("existing");
        const QStringList decrypt = {"decrypt", "--password-file", "@dir/pw"};
        // The rows cover three signals, and decrypting as well as plain text, with and without an
        // old output to keep.
        QTest::newRow("SIGINT, new file") << QStringList{"upper"} << SIGINT << false;
        QTest::newRow("SIGTERM, existing file") << QStringList{"lower"} << SIGTERM << true;
        QTest::newRow("SIGTERM, decrypt") << decrypt << SIGTERM << false;
        QTest::newRow("SIGHUP, decrypt, existing file") << decrypt << SIGHUP << true;
    }

    void interrupted()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, signal);
        QFETCH(bool, existing);
        QTemporaryDir folder;
        const QString dir = folder.path();
        WriteFile(folder.filePath("pw"), "abc");
        if (existing) WriteFile(folder.filePath("out"), "keep me\n");
        const QStringList before = Listing(dir);

        QProcess process;
        process.start(QStringLiteral(VEMTOR_CONVERT_EXE), WithFolder(arguments + QStringList{"-o", "@dir/out"}, dir));
        QVERIFY(process.waitForStarted());
        // The write channel is left open on purpose: the program goes on waiting for more input,
        // so it cannot finish before the signal comes.
        process.write(QByteArray(200000, 'a'));
        QVERIFY(process.waitForBytesWritten());
        // The signal may be sent only once the output is open; sent earlier, it would end the
        // program before there was anything to clean up. The password file lies in the same
        // folder, so it is left out of the search.
        QTRY_VERIFY_WITH_TIMEOUT(HoldsFileIn(process.processId(), dir, folder.filePath("pw")), 10000);
        QVERIFY(::kill(static_cast<pid_t>(process.processId()), signal) == 0);
        QVERIFY(process.waitForFinished(10000));
        // `CrashExit` means the process was ended by the signal itself. A program that cleaned up
        // and then exited with a status would hide from its caller that it was interrupted.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(Listing(dir), before);
        if (existing) QCOMPARE(ReadFile(folder.filePath("out")), QByteArray("keep me\n"));
    }

    // Past the file-size limit the run fails with a message, and leaves no
    // partial file behind.
    void fileSizeLimit_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new file") << false;
        QTest::newRow("existing file") << true;
    }

    void fileSizeLimit()
    {
        QFETCH(bool, existing);
        QTemporaryDir folder;
        const QString dir = folder.path();
        if (existing) WriteFile(folder.filePath("out"), "keep me\n");
        const QStringList before = Listing(dir);

        QProcess process;
        // The modifier runs in the child after the fork and before the program starts, so the
        // limit of 16384 bytes does not touch the test process. The 200000 bytes written below go
        // well past it.
        process.setChildProcessModifier([] {
            const rlimit limit{16 * 1024, 16 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        process.start(QStringLiteral(VEMTOR_CONVERT_EXE), {"upper", "-o", folder.filePath("out")});
        QVERIFY(process.waitForStarted());
        process.write(QByteArray(200000, 'a'));
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(10000));
        // Past this limit the system sends SIGXFSZ, which by default kills the process. A normal
        // exit shows that the program got the error from its write and could report it and clean
        // up.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(process.readAllStandardError(),
                 "vemtor-convert: " + QFile::encodeName(folder.filePath("out")) + ": File too large\n");
        QCOMPARE(Listing(dir), before);
        if (existing) QCOMPARE(ReadFile(folder.filePath("out")), QByteArray("keep me\n"));
    }

    // Faults of the file system while the output is written: the run fails
    // with the system's reason, and the folder keeps what it held.
    void fileSystemFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("reason");
        // The strings are the system's own texts for the errors and are compared exactly, as part
        // of the whole line.
        QTest::newRow("full disk, new file") << "full" << false << "No space left on device";
        QTest::newRow("full disk, existing file") << "full" << true << "No space left on device";
        QTest::newRow("read-only folder") << "read-only" << true << "Read-only file system";
        QTest::newRow("folder removed while writing") << "vanished" << false << "No such file or directory";
    }

    void fileSystemFaults()
    {
        QFETCH(QString, fault);
        QFETCH(bool, existing);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        const QString dir = folder.filePath("fs");
        QVERIFY(QDir(folder.path()).mkdir("fs"));
        const QByteArray mountPoint = QFile::encodeName(dir);
        if (fault != "vanished") {
            // A small file system of its own gives a real full disk without touching the
            // machine's: 64 KiB hold less than the 100000 bytes written below. Where mounting is
            // refused the row is skipped, not failed.
            if (::geteuid() != 0 || ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
                QSKIP("needs root to mount a small file system");
        }
        // Declared after `folder`, so it runs before the folder is removed; otherwise the removal
        // would meet a mount point. `MNT_DETACH` lets the unmount succeed even if something there
        // is still open, and the guard also runs when a check returns early.
        const auto unmount = qScopeGuard([&] {
            if (fault != "vanished") ::umount2(mountPoint.constData(), MNT_DETACH);
        });
        // The old output has to be written before the remount below makes the file system
        // read-only.
        if (existing) WriteFile(dir + "/out", "keep me\n");
        if (fault == "read-only")
            QVERIFY(::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k") == 0);
        const QStringList before = Listing(dir);

        QProcess process;
        process.start(QStringLiteral(VEMTOR_CONVERT_EXE), {"upper", "-o", dir + "/out"});
        QVERIFY(process.waitForStarted());
        process.write(QByteArray(100000, 'a'));
        if (fault == "vanished") {
            // The folder may go only after the output has been opened in it; removed earlier, the
            // run would fail at opening and not at the end of its writing. No password file is
            // involved, so nothing is left out of the search.
            QTRY_VERIFY_WITH_TIMEOUT(HoldsFileIn(process.processId(), dir, {}), 10000);
            // `rmdir` removes only an empty folder, so this step also requires that the output
            // being written has no name in it yet.
            QVERIFY(QDir(folder.path()).rmdir("fs"));
        }
        // The end of the input comes after the folder is gone, so the program finds out when it
        // tries to finish its output.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()), "vemtor-convert: " + dir + "/out: " + reason + "\n");
        if (fault == "vanished") {
            // "fs" was the only entry, so an empty listing shows that the program did not create
            // the folder again.
            QCOMPARE(Listing(folder.path()), QStringList());
        } else {
            QCOMPARE(Listing(dir), before);
            if (existing) QCOMPARE(ReadFile(dir + "/out"), QByteArray("keep me\n"));
        }
    }

    // Names up to the file system's 255 bytes, new or replaced.
    void longNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("existing");
        QTest::newRow("240 bytes, new") << QByteArray(240, 'n') << false;
        QTest::newRow("255 bytes, new") << QByteArray(255, 'n') << false;
        QTest::newRow("255 bytes, existing") << QByteArray(255, 'n') << true;
        // The limit counts bytes, not characters: 127 times two bytes plus one is 255. A temporary
        // name made by adding to such an output name would be too long.
        QTest::newRow("255 bytes of Cyrillic, existing") << QByteArray("Ж").repeated(127) + "z" << true;
    }

    void longNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, existing);
        QTemporaryDir folder;
        const QString path = folder.path() + '/' + QFile::decodeName(name);
        WriteFile(folder.filePath("in"), "hello\n");
        if (existing) WriteFile(path, "old\n");

        const Outcome outcome = Run({"upper", folder.filePath("in"), "-o", path});
        QCOMPARE(outcome.err, QByteArray());
        QCOMPARE(outcome.status, 0);
        QCOMPARE(ReadFile(path), QByteArray("HELLO\n"));
        // The two entries are the input and the output, so no temporary file is left under a
        // shortened name either.
        QCOMPARE(Listing(folder.path()).size(), 2);
    }

    // Temporary files that a killed run left (their process is gone) go with
    // the next run into the folder; a running one's stay.
    void deadTemporariesRemoved()
    {
        QTemporaryDir folder;
        WriteFile(folder.filePath("in"), "hello\n");
        // This yields a process number that has just gone out of use. The child leaves with
        // `_exit`, so it runs none of the test's exit handlers, and the wait matters because an
        // ended child that nobody has waited for still counts as existing.
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        ::waitpid(child, nullptr, 0);
        // The number in the name tells whose file it is. The live name carries this test's own
        // number, and the test is running during the whole run. The third name has no number
        // there, so it must be left alone.
        const QString dead = QStringLiteral(".vemtor-%1-abcdefghij.tmp").arg(child);
        const QString live = QStringLiteral(".vemtor-%1-abcdefghij.tmp").arg(::getpid());
        const QString other = ".vemtor-notes.tmp";
        for (const QString& name : {dead, live, other}) WriteFile(folder.filePath(name), "left");

        const Outcome outcome = Run({"upper", folder.filePath("in"), "-o", folder.filePath("out")});
        QCOMPARE(outcome.err, QByteArray());
        QCOMPARE(outcome.status, 0);
        // The order follows the sorting by name: dots before letters, and the digit after
        // ".vemtor-" before the 'n' of "notes".
        QCOMPARE(Listing(folder.path()), (QStringList{live, other, "in", "out"}));
    }

    // A new output file gets the umask's mode, whatever the operation.
    void newFileMode_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("mode");
        const QStringList decrypt = {"decrypt", "--password-file", "@dir/pw"};
        // The mode is 0666 without the mask's bits: 022 gives 0644, 077 gives 0600 and 002 gives
        // 0664.
        QTest::newRow("decrypt, 022") << decrypt << 022 << 0644;
        QTest::newRow("encrypt, 077") << QStringList{"encrypt", "--password-file", "@dir/pw"} << 077 << 0600;
        QTest::newRow("upper, 022") << QStringList{"upper"} << 022 << 0644;
        QTest::newRow("latinize, 002") << QStringList{"latinize"} << 002 << 0664;
    }

    void newFileMode()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, umask);
        QFETCH(int, mode);
        QTemporaryDir folder;
        WriteFile(folder.filePath("pw"), "abc");
        WriteFile(folder.filePath("in"), "Hello");
        // The local `umask` from `QFETCH` hides the function, hence the `::`. The input files are
        // written before the mask is set, so only the program's output depends on it.
        const mode_t saved = ::umask(static_cast<mode_t>(umask));
        const Outcome outcome = Run(WithFolder(arguments + QStringList{"@dir/in", "-o", "@dir/new"}, folder.path()));
        ::umask(saved);
        QCOMPARE(outcome.status, 0);
        // Masking with 07777 also catches set-user-ID, set-group-ID and sticky bits that a new
        // file should not have.
        QCOMPARE(int(Stat(folder.filePath("new")).st_mode & 07777), mode);
    }

    // Replacing a file keeps its owner and group where the user may give
    // them, and drops the set-user-ID and set-group-ID bits.
    void replacedFileOwnerAndMode_data()
    {
        QTest::addColumn<int>("owner");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("expectedMode");
        QTest::newRow("another user's file") << 65534 << 0640 << 0640;
        // 04755 loses only the set-user-ID bit and 02775 only the set-group-ID bit; the nine
        // permission bits stay. The sticky bit is not dropped.
        QTest::newRow("setuid") << 65534 << 04755 << 0755;
        QTest::newRow("setgid") << 0 << 02775 << 0775;
        QTest::newRow("sticky stays") << 65534 << 01644 << 01644;
    }

    void replacedFileOwnerAndMode()
    {
        QFETCH(int, owner);
        QFETCH(int, mode);
        QFETCH(int, expectedMode);
        if (::geteuid() != 0) QSKIP("needs root to give files to other users");
        QTemporaryDir folder;
        const QString path = folder.filePath("text");
        WriteFile(path, "hello\n");
        const QByteArray name = QFile::encodeName(path);
        // The owner is set before the mode because a change of owner can clear the set-user-ID and
        // set-group-ID bits that the row needs.
        QVERIFY(::chown(name.constData(), owner, owner) == 0);
        QVERIFY(::chmod(name.constData(), mode) == 0);

        const Outcome outcome = Run({"upper", path, "-o", path});
        QCOMPARE(outcome.status, 0);
        QCOMPARE(ReadFile(path), QByteArray("HELLO\n"));
        const struct stat info = Stat(path);
        // The program runs as root, so a replacement file would belong to root unless the owner
        // and group are carried over.
        QCOMPARE(int(info.st_uid), owner);
        QCOMPARE(int(info.st_gid), owner);
        QCOMPARE(int(info.st_mode & 07777), expectedMode);
    }

    // A password that leaves the text as it is: the text is still written,
    // with a warning.
    void unchangedByPassword_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("warned");
        const QStringList encrypt = {"encrypt", "--password-file", "@dir/pw"};
        // The warning belongs to encrypting a text that is not empty. A file holding only a line
        // end is an empty password. A single character with method 2 gives a shift of 0, while
        // "xy" gives 120 - 4 = 116. Decrypting with an empty password stays silent.
        QTest::newRow("empty password, method 1") << encrypt << QByteArray() << QByteArray("Hello") << true;
        QTest::newRow("empty password, method 3, cp1251") << (encrypt + QStringList{"-m3", "-e", "cp1251"})
                                                          << QByteArray("\n") << QByteArray("Hello") << true;
        QTest::newRow("method 2, one character") << (encrypt + QStringList{"-m", "2"}) << QByteArray("x")
                                                 << QByteArray("Привет, мир") << true;
        QTest::newRow("method 2, two characters") << (encrypt + QStringList{"-m", "2"}) << QByteArray("xy")
                                                  << QByteArray("Привет, мир") << false;
        QTest::newRow("method 2, one character, long text")
            << (encrypt + QStringList{"-m", "2"}) << QByteArray("x") << QByteArray(300000, 'q') << true;
        QTest::newRow("empty text") << encrypt << QByteArray("abc") << QByteArray() << false;
        QTest::newRow("decrypt") << QStringList{"decrypt", "--password-file", "@dir/pw"} << QByteArray() << QByteArray("Hello")
                                 << false;
    }

    void unchangedByPassword()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, input);
        QFETCH(bool, warned);
        QTemporaryDir folder;
        WriteFile(folder.filePath("pw"), password);
        const Outcome outcome = Run(WithFolder(arguments, folder.path()), input);
        QCOMPARE(outcome.status, 0);
        if (warned) {
            // The warning does not replace the output: the text still comes out whole and the
            // status is 0.
            QVERIFY(outcome.out == input);
            QCOMPARE(outcome.err, QByteArray("vemtor-convert: warning: the password leaves the text unchanged\n"));
        } else {
            QCOMPARE(outcome.err, QByteArray());
        }
    }

    // "--password-file -" at a terminal asks for the password there and does
    // not show it.
    void passwordAtTerminal()
    {
        QTemporaryDir folder;
        WriteFile(folder.filePath("in"), "Hello");
        // The program runs with a pseudo-terminal as its controlling terminal
        // and its standard input, output and error.
        const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0);
        const QByteArray side = ::ptsname(terminal);
        QProcess process;
        // A process can take a controlling terminal only as leader of a session without one, so
        // `setsid` comes first, then the open and `TIOCSCTTY`. Copying the descriptor to 0, 1 and
        // 2 replaces the channels that `QProcess` had set up.
        process.setChildProcessModifier([&side] {
            ::setsid();
            const int fd = ::open(side.constData(), O_RDWR);
            ::ioctl(fd, TIOCSCTTY, 0);
            for (int i = 0; i < 3; ++i) ::dup2(fd, i);
        });
        process.start(QStringLiteral(VEMTOR_CONVERT_EXE),
                      {"encrypt", "--password-file", "-", folder.filePath("in"), "-o", folder.filePath("out")});
        QVERIFY(process.waitForStarted());

        // Everything the terminal shows, until `until` appears or the program ends.
        QByteArray screen;
        // Reads in waits of at most 100 ms so that the limit of ten seconds is checked again and
        // again. `screen` keeps growing over the calls. A read that returns nothing or fails, as
        // it does once the program has closed its side, ends the loop; the result then tells
        // whether the text was seen.
        const auto readUntil = [&](const QByteArray& until) {
            QElapsedTimer timer;
            timer.start();
            while (!screen.contains(until) && timer.elapsed() < 10000) {
                pollfd ready{terminal, POLLIN, 0};
                if (::poll(&ready, 1, 100) <= 0) continue;
                char buffer[256];
                const ssize_t got = ::read(terminal, buffer, sizeof buffer);
                if (got <= 0) break;
                screen.append(buffer, got);
            }
            return screen.contains(until);
        };
        // The password is typed only after the prompt has appeared. Typed earlier, the terminal
        // could show it before the program had turned the echo off.
        const bool prompted = readUntil("Password: ");
        if (prompted) QVERIFY(::write(terminal, "abc\n", 4) == 4);
        const bool finished = process.waitForFinished(10000);
        // This text never appears, so the call collects all that is left on the terminal until its
        // other side is closed. The search for a shown password then covers the whole run.
        readUntil("<the end>");
        ::close(terminal);
        // The checks wait until the terminal is closed, since a failing one returns at once. What
        // the screen showed is printed with the failure.
        QVERIFY2(prompted, screen.constData());
        QVERIFY(finished);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(!screen.contains("abc"), screen.constData());
        QCOMPARE(ReadFile(folder.filePath("out")), QByteArray("ЈБЗИК"));
    }

    void helpAndVersion_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("--help") << QStringList{"--help"} << QByteArray("Usage: vemtor-convert OPERATION");
        // Asking for help wins over the operation: no input is read and nothing is converted.
        QTest::newRow("-h after an operation") << QStringList{"upper", "-h"} << QByteArray("Usage: vemtor-convert OPERATION");
        QTest::newRow("--version") << QStringList{"--version"} << QByteArray("vemtor-convert 0.166\n");
    }

    void helpAndVersion()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, start);
        const Outcome outcome = Run(arguments);
        QCOMPARE(outcome.status, 0);
        // Only the beginning is compared, so the rest of the help text can change without touching
        // the test.
        QVERIFY(outcome.out.startsWith(start));
        QCOMPARE(outcome.err, QByteArray());
    }
};

// Supplies a `main` with a core application, so the tests need no display. The moc file is
// included after the class because a class with `Q_OBJECT` declared in a source file needs its
// generated code in the same unit.
QTEST_GUILESS_MAIN(TestVemtorConvert)
#include "test_vemtor_convert.moc"
