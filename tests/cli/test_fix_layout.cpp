// vemtor-convert fix-layout, run as a process: only the words typed on the
// wrong layout change, in every encoding the tool reads, streaming; --explain
// names each change on standard error.
#include "run_convert.h"
#include "system_iconv.h"

#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Gives the UTF-8 text in the named encoding. The names used here need only upper-casing for
// iconv, cp1251 becoming CP1251, so there is no special case as for windows-1251.
QByteArray In(const QString& encoding, const QByteArray& utf8)
{
    if (encoding == "utf-8") return utf8;
    return Iconv(utf8, "UTF-8", encoding.toUpper().toLatin1().constData());
}

// Seven words are on the wrong layout, six on the first line and руддщ on the second, among words
// that must stay. explain() relies on that count and on the positions, so a change here has to be
// carried over there. The two lines end differently, CR LF and LF, to show that both breaks are
// kept.
const QByteArray kTyped = "Ghbdtn, how are you? Z gjlevfk, xnj ns ghbitk\r\nруддщ world, Ёлка\n";
// Commas stay commas although that key gives б on the Russian layout.
const QByteArray kFixed = "Привет, how are you? Я подумал, что ты пришел\r\nhello world, Ёлка\n";

} // namespace

class TestFixLayout : public QObject {
    Q_OBJECT

private slots:
    void encodings_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        // The same text goes through each encoding in turn, and the output is expected in the
        // encoding of the input.
        for (const QString encoding : {"utf-8", "cp1251", "koi8-r", "cp866"})
            QTest::newRow(qPrintable(encoding)) << QStringList{"fix-layout", "-e", encoding} << In(encoding, kTyped)
                                                << In(encoding, kFixed);
        // Without -e the input is read as UTF-8.
        QTest::newRow("default UTF-8") << QStringList{"fix-layout"} << kTyped << kFixed;
        // Enough Russian for the encoding to be recognised.
        const QByteArray russian = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n";
        // The added sentence is right as it stands, so it appears unchanged in the expected
        // output.
        QTest::newRow("auto, KOI8-R") << QStringList{"fix-layout", "-e", "auto"} << In("koi8-r", russian + kTyped)
                                      << In("koi8-r", russian + kFixed);
        // The mark must neither be dropped nor keep the first word, which follows it directly,
        // from being corrected.
        QTest::newRow("auto, UTF-8 with a byte-order mark")
            << QStringList{"fix-layout", "-e", "auto"} << "\xEF\xBB\xBF" + kTyped << "\xEF\xBB\xBF" + kFixed;
        // Words of both languages already on their right layout, a number, a format specifier and
        // an option name all pass unchanged.
        QTest::newRow("nothing to fix") << QStringList{"fix-layout"} << QByteArray("Hello, мир! 42 %s --help\n")
                                        << QByteArray("Hello, мир! 42 %s --help\n");
        QTest::newRow("empty") << QStringList{"fix-layout"} << QByteArray() << QByteArray();
        // The last word has no space or line break after it, so the end of the input has to
        // complete it. No line break may be added.
        QTest::newRow("no final line break") << QStringList{"fix-layout"} << QByteArray("ghbdtn") << QByteArray("привет");
    }

    void encodings()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        const Outcome outcome = Run(arguments, input);
        // Corrections are made silently unless --explain is given.
        QCOMPARE(outcome.err, QByteArray());
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.out, expected);
    }

    void fileToFile()
    {
        QTemporaryDir folder;
        QFile in(folder.filePath("in.txt"));
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write(kTyped);
        // Closing flushes QFile's buffer; without it the tool could read an empty or short file.
        in.close();
        const Outcome outcome = Run({"fix-layout", folder.filePath("in.txt"), "-o", folder.filePath("out.txt")});
        QCOMPARE(outcome.status, 0);
        // With -o the result goes to the file alone.
        QCOMPARE(outcome.out, QByteArray());
        QFile out(folder.filePath("out.txt"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), kFixed);
    }

    // Each change on a line of its own: where, what, which way and why; the
    // output is the same as without --explain.
    void explain()
    {
        const Outcome outcome = Run({"fix-layout", "--explain"}, kTyped);
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.out, kFixed);
        // Trimming removes the final line break, which would otherwise give split() an empty
        // eighth item.
        const QList<QByteArray> lines = outcome.err.trimmed().split('\n');
        // One line for each wrong word of kTyped. QCOMPARE leaves the test on a mismatch, so the
        // indexes up to 6 below stay in range.
        QCOMPARE(lines.size(), 7);
        QVERIFY2(lines[0].startsWith("standard input:1:1: Ghbdtn, -> Привет, (Russian typed on the English layout: "),
                 lines[0].constData());
        // Columns count from 1: "Ghbdtn, how are you? " takes 21 characters, which puts Z at 22.
        QVERIFY2(lines[1].startsWith("standard input:1:22: Z -> Я (Russian typed on the English layout: the likelier word; "),
                 lines[1].constData());
        QVERIFY2(lines[6].startsWith("standard input:2:1: руддщ -> hello (English typed on the Russian layout: a dictionary word; "),
                 lines[6].constData());
        for (const QByteArray& line : lines) QVERIFY2(line.endsWith(")"), line.constData());

        QTemporaryDir folder;
        QFile in(folder.filePath("typed.txt"));
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write("ok ghbdtn");
        in.close();
        // For a named file its path takes the place of "standard input". The word comes after "ok
        // ", three characters, hence column 4.
        const Outcome named = Run({"fix-layout", "--explain", folder.filePath("typed.txt")});
        QCOMPARE(named.out, QByteArray("ok привет"));
        QVERIFY2(named.err.startsWith(folder.filePath("typed.txt").toUtf8() + ":1:4: ghbdtn -> привет ("),
                 named.err.constData());
    }

    void errors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("message");
        // Options that do not fit the operation give status 2; the rows with invalid input further
        // down give status 1.
        QTest::newRow("--explain elsewhere") << QStringList{"upper", "--explain"} << QByteArray() << 2
                                            << QByteArray("--explain is only for fix-layout");
        QTest::newRow("--explain with detect") << QStringList{"detect", "--explain"} << QByteArray() << 2
                                              << QByteArray("--explain is only for fix-layout");
        QTest::newRow("a cipher method") << QStringList{"fix-layout", "-m", "2"} << QByteArray() << 2
                                        << QByteArray("--method is only for encrypt and decrypt");
        // The option itself is refused, so the message expected does not depend on a file named x.
        QTest::newRow("a password") << QStringList{"fix-layout", "--password-file", "x"} << QByteArray() << 2
                                   << QByteArray("--password-file is only for encrypt and decrypt");
        // Offsets count from 0: a and b are bytes 0 and 1, the stray byte is 2.
        QTest::newRow("a stray byte") << QStringList{"fix-layout"} << QByteArray("ab\xff") << 1
                                     << QByteArray("standard input: not valid UTF-8 at byte offset 2");
        // 0xD0 begins a two-byte sequence, so only the end of the input shows that it is
        // incomplete. The offset is that of the lead byte, after the seven bytes of "ghbdtn ".
        QTest::newRow("cut off at the end") << QStringList{"fix-layout"} << QByteArray("ghbdtn \xd0") << 1
                                           << QByteArray("not valid UTF-8 at byte offset 7");
        // The offset must count from the start of the whole input, not from the block in which the
        // byte was found.
        QTest::newRow("a stray byte past the first block")
            << QStringList{"fix-layout"} << QByteArray(300000, 'a') + "\xff" << 1
            << QByteArray("not valid UTF-8 at byte offset 300000");
    }

    void errors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(int, status);
        QFETCH(QByteArray, message);
        const Outcome outcome = Run(arguments, input);
        QCOMPARE(outcome.status, status);
        // Standard output is not compared, so these rows do not settle whether text ahead of a bad
        // byte is written.
        QVERIFY2(outcome.err.startsWith("vemtor-convert: ") && outcome.err.contains(message), outcome.err.constData());
    }

    // Megabytes through standard input, in the tool's blocks: characters and
    // lines cut anywhere, the same result for every copy of the text.
    void longStream()
    {
        // One copy is 74 bytes in UTF-8, which makes about 4.4 MB. As 74 is no power of two,
        // blocks of such a size would cut the copies at varying places.
        const int copies = 60000;
        const Outcome outcome = Run({"fix-layout"}, kTyped.repeated(copies));
        QCOMPARE(outcome.status, 0);
        // QVERIFY on a plain comparison keeps megabytes of text out of the failure report.
        QVERIFY(outcome.out == kFixed.repeated(copies));
    }

    void help()
    {
        const Outcome outcome = Run({"--help"});
        QCOMPARE(outcome.status, 0);
        // The spaces around the name match it as an entry of its own, not as part of a longer word
        // or of running text.
        QVERIFY(outcome.out.contains("  fix-layout "));
        QVERIFY(outcome.out.contains("--explain"));
    }
};

QTEST_GUILESS_MAIN(TestFixLayout)
#include "test_fix_layout.moc"
