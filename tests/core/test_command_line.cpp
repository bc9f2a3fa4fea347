// The program's command line: what each form of it asks for.
#include "command_line.h"

#include <QTest>

// Table-driven: QTest runs parse() once for each row of parse_data(). A row gives an argument list
// and everything the parser must answer for it, so a new form of the command line needs only a new
// row.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TestCommandLine::parse_data()
{
    // parse() fetches these columns by name with QFETCH, so a column's name and type must change
    // in both places together.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("encoding"); // command name, or empty for none
    QTest::addColumn<QString>("problem");  // what the usage message says first
    // The expected action is kept as a plain int, which QTest can store and print without a
    // metatype declaration for the enum.
    const int run = int(CommandLine::Action::Run);
    const int usage = int(CommandLine::Action::Usage);
    QTest::newRow("nothing") << QStringList{} << run << "" << "" << "";
    QTest::newRow("a file") << QStringList{"notes.txt"} << run << "notes.txt" << "" << "";
    QTest::newRow("a Russian name with spaces") << QStringList{"мои заметки.txt"} << run << "мои заметки.txt" << "" << "";
    QTest::newRow("-e and a file") << QStringList{"-e", "KOI8-R", "old.txt"} << run << "old.txt" << "koi8-r" << "";
    QTest::newRow("-e latin1 alias") << QStringList{"-e", "latin1", "a"} << run << "a" << "iso-8859-1" << "";
    // After "--" a leading dash means nothing, so "-b" is counted as a second file here, where
    // "-x" in a row below is an unknown option.
    QTest::newRow("two files after --") << QStringList{"--", "a", "-b"} << usage << "" << "" << "only one FILE can be opened, and '-b' is one more";
    QTest::newRow("-e alias") << QStringList{"-e", "cp1251", "a"} << run << "a" << "windows-1251" << "";
    QTest::newRow("-- before a dash name") << QStringList{"--", "-notes"} << run << "-notes" << "" << "";
    QTest::newRow("lone dash is a file") << QStringList{"-"} << run << "-" << "" << "";
    QTest::newRow("--help") << QStringList{"--help"} << int(CommandLine::Action::Help) << "" << "" << "";
    QTest::newRow("--version") << QStringList{"--version"} << int(CommandLine::Action::Version) << "" << "" << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << usage << "" << "" << "unknown option '--bogus'";
    QTest::newRow("short unknown option") << QStringList{"-x", "a"} << usage << "" << "" << "unknown option '-x'";
    QTest::newRow("two files") << QStringList{"a", "b"} << usage << "" << "" << "only one FILE can be opened, and 'b' is one more";
    // The number of arguments after "-e" picks the message: with one, only the file is missing;
    // with none, as in the next row, both are.
    QTest::newRow("-e without a file") << QStringList{"-e", "utf-8"} << usage << "" << "" << "option '-e' needs a FILE to read in that encoding";
    QTest::newRow("-e alone") << QStringList{"-e"} << usage << "" << "" << "option '-e' needs an ENCODING and a FILE";
    QTest::newRow("-e with an unknown encoding") << QStringList{"-e", "latin9", "a"} << usage << "" << "" << "unknown encoding 'latin9'";
    QTest::newRow("-e after the file") << QStringList{"a", "-e", "utf-8"} << usage << "" << "" << "option '-e' must come first, before FILE";
    QTest::newRow("--help with a file") << QStringList{"--help", "a"} << usage << "" << "" << "option '--help' takes no other argument";
    QTest::newRow("empty file name") << QStringList{""} << usage << "" << "" << "the FILE name is empty";
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, file);
    QFETCH(QString, encoding);
    QFETCH(QString, problem);
    std::vector<std::string> args;
    // toStdString() gives UTF-8, and the file is read back as UTF-8 below, so the Russian name has
    // to survive the round trip.
    for (const auto& a : arguments) args.push_back(a.toStdString());
    const CommandLine parsed = ParseCommandLine(args);
    QCOMPARE(int(parsed.action), action);
    QCOMPARE(QString::fromStdString(parsed.file), file);
    // The encoding's command name is compared, not what was typed: "latin1" must come back as
    // "iso-8859-1". With no encoding a null QString is compared, which equals the empty column.
    QCOMPARE(parsed.encoding ? QString::fromUtf8(EncodingCommandName(*parsed.encoding).data()) : QString(), encoding);
    QCOMPARE(QString::fromStdString(parsed.problem), problem);
    // What standard error shows: the problem first, then the usage line.
    if (parsed.action == CommandLine::Action::Usage)
        QCOMPARE(QString::fromStdString(ProblemAndUsage(parsed)), "vemtor: " + problem + "\n" + QString::fromStdString(UsageLine()) + "\n");
}

// No application object is created; these tests only call functions on strings.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
