// vemtor-convert with KOI8-R, CP866 and recognised encodings (-e auto), and
// the detect operation, run as a process.
#include "system_iconv.h"
#include "run_convert.h"

#include <QtTest>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// UTF-8 text in the encoding named as vemtor-convert names it.
QByteArray In(const QString& encoding, const QByteArray& utf8)
{
    // The test's literals are UTF-8 already, so this case skips iconv.
    if (encoding == "utf-8") return utf8;
    // The name is the tool's own, so the mark's three bytes are put in front by hand. Calling this
    // for an expected output as well means a mark that is lost or doubled fails the comparison.
    if (encoding == "utf-8-bom") return "\xEF\xBB\xBF" + utf8;
    if (encoding == "windows-1251") return Iconv(utf8, "UTF-8", "CP1251");
    // The remaining names become iconv's by upper-casing alone: koi8-r turns into KOI8-R and cp866
    // into CP866.
    return Iconv(utf8, "UTF-8", encoding.toUpper().toLatin1().constData());
}

// The spelling matters twice: In() must accept the name, and detect_data() expects the tool to
// print it back unchanged.
const QStringList kEncodings = {"windows-1251", "utf-8", "utf-8-bom", "koi8-r", "cp866"};
const QByteArray kRussian = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n";
// The letter-for-letter upper case of kRussian, so the two must be changed together. The sentence
// includes ё, which lies outside the а to я run of code points.
const QByteArray kRussianUpper = "СЪЕШЬ ЖЕ ЕЩЁ ЭТИХ МЯГКИХ ФРАНЦУЗСКИХ БУЛОК, ДА ВЫПЕЙ ЧАЮ.\n";

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table first, then the
// slot of the same name runs once for each row.
class TestConvertEncodings : public QObject {
    Q_OBJECT
private slots:
    void detect_data();
    void detect();
    void detectNamesEachOfSeveralInputs();
    void autoWritesTheInputsEncoding_data();
    void autoWritesTheInputsEncoding();
    void singleByteEncodings_data();
    void singleByteEncodings();
    void refused_data();
    void refused();
};

void TestConvertEncodings::detect_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    // The input comes through standard input, so the expected line is the bare name, with no path
    // before it.
    for (const QString& e : kEncodings) QTest::newRow(qPrintable(e)) << In(e, kRussian) << e.toUtf8() + "\n";
    // With no byte above 0x7F nothing tells the encodings apart, and the expected answer is then
    // windows-1251, not utf-8. The empty input below has the same answer.
    QTest::newRow("ASCII") << QByteArray("plain text\r\n") << QByteArray("windows-1251\n");
    QTest::newRow("empty") << QByteArray() << QByteArray("windows-1251\n");
    // A long ASCII start, and the input read in pieces that cut a character.
    QTest::newRow("UTF-8 after 100 KiB of ASCII") << QByteArray(100 * 1024, 'a') + kRussian << QByteArray("utf-8\n");
    // The sentence takes 104 bytes in UTF-8, so the division gives 20164 whole copies, 2097056
    // bytes, and the text never ends inside a character.
    QTest::newRow("UTF-8 of 2 MiB") << kRussian.repeated(2 * 1024 * 1024 / kRussian.size()) << QByteArray("utf-8\n");
    QTest::newRow("KOI8-R of 2 MiB") << In("koi8-r", kRussian).repeated(2 * 1024 * 1024 / kRussian.size())
                                     << QByteArray("koi8-r\n");
}

void TestConvertEncodings::detect()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const Outcome outcome = Run({"detect"}, input);
    // Standard error is compared first: QCOMPARE leaves the test at the first mismatch, so a
    // failing run shows the tool's message and not just a wrong status.
    QCOMPARE(outcome.err, QByteArray());
    QCOMPARE(outcome.status, 0);
    QCOMPARE(outcome.out, expected);
}

void TestConvertEncodings::detectNamesEachOfSeveralInputs()
{
    QTemporaryDir dir;
    const QString koi8 = dir.filePath("koi8.txt");
    const QString cp866 = dir.filePath("cp866.txt");
    for (const auto& [path, encoding] : {std::pair{koi8, "koi8-r"}, std::pair{cp866, "cp866"}}) {
        // The file is declared inside the loop so that its destructor flushes and closes it before
        // the tool is started on it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(In(encoding, kRussian));
    }
    Outcome outcome = Run({"detect", koi8, cp866});
    QCOMPARE(outcome.status, 0);
    // With several inputs each line starts with the path as it was given, in the order of the
    // arguments. The whole output is compared, so an extra line fails too.
    QCOMPARE(outcome.out, (koi8 + ": koi8-r\n" + cp866 + ": cp866\n").toUtf8());

    // One unreadable input is enough for status 1, even beside a good one. Standard output is not
    // compared here, so the test leaves open what is printed for the good file.
    outcome = Run({"detect", koi8, dir.filePath("missing.txt")});
    QCOMPARE(outcome.status, 1);
    QVERIFY2(outcome.err.contains("missing.txt"), outcome.err.constData());
}

void TestConvertEncodings::autoWritesTheInputsEncoding_data()
{
    QTest::addColumn<QString>("encoding");
    for (const QString& e : kEncodings) QTest::newRow(qPrintable(e)) << e;
}

void TestConvertEncodings::autoWritesTheInputsEncoding()
{
    QFETCH(QString, encoding);
    // No output encoding is named, so the tool has to write back the one it recognised, a
    // byte-order mark included.
    const Outcome outcome = Run({"upper", "-e", "auto"}, In(encoding, kRussian));
    QCOMPARE(outcome.err, QByteArray());
    QCOMPARE(outcome.status, 0);
    QCOMPARE(outcome.out, In(encoding, kRussianUpper));
}

void TestConvertEncodings::singleByteEncodings_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    for (const QString& e : {QString("koi8-r"), QString("cp866")}) {
        // The input is ASCII and thus the same bytes in both encodings; only the output shows
        // whether -e was applied. The keys G h b d t n give П р и в е т.
        QTest::newRow(qPrintable(e + " layout")) << QStringList{"qwerty-to-jcuken", "-e", e} << QByteArray("Ghbdtn vbh!\n")
                                                 << In(e, "Привет мир!\n");
        // The opposite direction: encoded input and ASCII output. One letter may become several, Щ
        // giving SCH, and the CR LF must survive.
        QTest::newRow(qPrintable(e + " latinize")) << QStringList{"latinize", "-e", e} << In(e, "Щука\r\n")
                                                   << QByteArray("SCHuka\r\n");
        // Box drawing has no place in the text's characters: it passes as it is.
        QTest::newRow(qPrintable(e + " box drawing passes")) << QStringList{"upper", "--encoding=" + e}
                                                             << In(e, "╔═ итог ═╗\n") << In(e, "╔═ ИТОГ ═╗\n");
    }
}

void TestConvertEncodings::singleByteEncodings()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const Outcome outcome = Run(arguments, input);
    QCOMPARE(outcome.err, QByteArray());
    QCOMPARE(outcome.status, 0);
    QCOMPARE(outcome.out, expected);
}

void TestConvertEncodings::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTemporaryDir dir;
    // Naming an encoding the cipher does not take is a usage error, status 2, and the message
    // expected is about the encoding, not the password file.
    QTest::newRow("cipher in KOI8-R") << QStringList{"encrypt", "-e", "koi8-r", "--password-file", "pw"} << QByteArray()
                                      << 2 << "encrypt takes -e utf-8, cp1251 or auto";
    // Here the encoding is known only once the text has been looked at, so the refusal has status
    // 1 instead of 2.
    QTest::newRow("cipher of a recognised CP866 text")
        << QStringList{"decrypt", "-e", "auto", "--password-file", VEMTOR_CONVERT_EXE} << In("cp866", kRussian) << 1
        << "decrypt take UTF-8 or Windows-1251 only";
    QTest::newRow("unknown encoding") << QStringList{"upper", "-e", "latin1"} << QByteArray() << 2
                                      << "expected utf-8, cp1251, koi8-r, cp866 or auto";
}

void TestConvertEncodings::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QString, message);
    const Outcome outcome = Run(arguments, input);
    QCOMPARE(outcome.status, status);
    // A refused run must leave standard output empty, so that no partial result reaches a pipe.
    QCOMPARE(outcome.out, QByteArray());
    QVERIFY2(outcome.err.contains(message.toUtf8()), outcome.err.constData());
}

// The guiless main needs no display. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestConvertEncodings)
#include "test_convert_encodings.moc"
