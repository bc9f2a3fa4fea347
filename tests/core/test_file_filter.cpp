/*
 * Checks how a filter string of descriptions and patterns separated by bars becomes entries, and
 * how an entry becomes the filter text of a file chooser. The parse rows flatten the entries with
 * Shown, so that one string comparison covers their number, order and contents. The chooserText
 * rows parse first and then convert the single entry.
 */
#include "file_filter.h"

#include <QtTest>

namespace {

// "description=pattern pattern" per entry, entries joined by " | ".
QString Shown(const std::vector<FileFilterEntry>& entries)
{
    QStringList shown;
    for (const FileFilterEntry& entry : entries) {
        QStringList patterns;
        for (const std::string& pattern : entry.patterns) patterns << QString::fromStdString(pattern);
        shown << QString::fromStdString(entry.description) + "=" + patterns.join(' ');
    }
    return shown.join(" | ");
}

} // namespace

class TestFileFilter : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("filter");
        QTest::addColumn<QString>("expected");
        QTest::newRow("start value") << QByteArray("All filezz (*.*)|*.*|Text filezz (*.txt)|*.txt")
                                     << "All filezz (*.*)=* | Text filezz (*.txt)=*.txt";
        // The space after the semicolon goes, the empty pattern in ";;" is dropped, and the second
        // *.cpp is not repeated.
        QTest::newRow("several patterns") << QByteArray("Sources|*.cpp; *.h;;*.cpp") << "Sources=*.cpp *.h";
        QTest::newRow("name.* also matches the bare name") << QByteArray("Readme|README.*") << "Readme=README.* README";
        QTest::newRow("empty") << QByteArray("") << "*=*";
        QTest::newRow("only bars") << QByteArray(" | || ") << "*=*";
        // Empty fields go before the rest are paired; otherwise the leading bar would shift each
        // description into a pattern's place.
        QTest::newRow("stray bars are skipped") << QByteArray("|Text|*.txt||All|*|") << "Text=*.txt | All=*";
        QTest::newRow("lone description shows all") << QByteArray("Text|*.txt|Everything") << "Text=*.txt | Everything=*";
        // With its wildcard the lone field serves as both parts, unlike "Everything" above, which
        // gets the pattern *.
        QTest::newRow("lone pattern is its own description") << QByteArray("*.log") << "*.log=*.log";
        QTest::newRow("pattern part of separators only") << QByteArray("Text|;") << "Text=*";
    }
    void parse()
    {
        QFETCH(QByteArray, filter);
        QFETCH(QString, expected);
        QCOMPARE(Shown(ParseFileFilter(filter.toStdString())), expected);
    }

    void chooserText_data()
    {
        QTest::addColumn<QByteArray>("filter");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << QByteArray("All filezz (*.*)|*.*") << QByteArray("All filezz (*.*) (*)");
        QTest::newRow("patterns joined by spaces") << QByteArray("C|*.c;*.h") << QByteArray("C (*.c *.h)");
        // Qt would take a pattern with these characters as no pattern at all.
        QTest::newRow("space, brackets, Cyrillic") << QByteArray("Mine|my [1] файл.txt")
                                                   << QByteArray("Mine (my??1??????.txt)");
        // Qt separates filters by ";;", so left in a description it would split the entry in two.
        QTest::newRow("line break and ;; in the description") << QByteArray("A\nB;;C|*") << QByteArray("A B; C (*)");
    }
    void chooserText()
    {
        QFETCH(QByteArray, filter);
        QFETCH(QByteArray, expected);
        const auto entries = ParseFileFilter(filter.toStdString());
        // Must precede front(), which is undefined on an empty vector; a failed QCOMPARE leaves
        // the function.
        QCOMPARE(entries.size(), 1u);
        QCOMPARE(QByteArray::fromStdString(ChooserFilterText(entries.front())), expected);
    }
};

QTEST_GUILESS_MAIN(TestFileFilter)
#include "test_file_filter.moc"
