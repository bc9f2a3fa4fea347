// Lines and columns of positions, as the caret panel shows them and Go to
// line takes them: line breaks of every kind, columns in characters (UTF-8
// and single-byte), clipping to the text, what is typed into Go to line, and
// the counter's kept column staying right while the text changes around it.
#include "document.h"
#include "edit_session.h"
#include "line_column.h"

#include <QTest>

#include <cstdint>
#include <random>
#include <string>

namespace {

// The result is UTF-8, so offsets into it are bytes, not QString positions.
std::string Std(const QString& text) { return text.toStdString(); }

// Lines and columns by the plain rules, for any position.
LineColumn ModelAt(const std::string& text, std::size_t pos, bool utf8)
{
    LineColumn at;
    for (std::size_t i = 0; i < pos; ++i) {
        const bool breaks = text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
        if (breaks) {
            ++at.line;
            at.column = 0;
        } else if (!utf8 || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // In UTF-8 only bytes that begin a character count: "ж" is D0 B6 and adds one column,
            // at D0. In a single-byte encoding each byte counts.
            ++at.column;
        }
    }
    return at;
}

} // namespace

Q_DECLARE_METATYPE(LineColumn)

class TestLineColumn : public QObject {
    Q_OBJECT
private slots:
    void goTo_data();
    void goTo();
    void typed_data();
    void typed();
    void countedAsTheTextChanges();
};

// A session on `text` (in `storage`), sent to line:column (from 1 as typed):
// where the caret goes and what the panel then says.
void TestLineColumn::goTo_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cp1251");
    QTest::addColumn<qulonglong>("line");
    QTest::addColumn<qulonglong>("column");
    // An offset in the encoding the document is stored in, so the same text has other values in
    // UTF-8 than in Windows-1251.
    QTest::addColumn<qulonglong>("caret");   // bytes of storage
    QTest::addColumn<LineColumn>("shown");   // from 0
    const QString lf = "one\ntwo\nthree";
    const QString cr = "one\rtwo\rthree";
    const QString crlf = "one\r\ntwo\r\nthree";
    const QString mixed = "a\r\nb\rc\nd";
    QTest::newRow("LF: a line") << lf << false << 2ull << 1ull << 4ull << LineColumn{1, 0};
    QTest::newRow("LF: line and column") << lf << false << 3ull << 4ull << 11ull << LineColumn{2, 3};
    QTest::newRow("lone CR: line and column") << cr << false << 2ull << 3ull << 6ull << LineColumn{1, 2};
    QTest::newRow("lone CR: past the line's end") << cr << false << 1ull << 99ull << 3ull << LineColumn{0, 3};
    QTest::newRow("CR LF: the end of a line, before its break") << crlf << false << 2ull << 4ull << 8ull << LineColumn{1, 3};
    QTest::newRow("CR LF: past the end stays before CR LF") << crlf << false << 1ull << 7ull << 3ull << LineColumn{0, 3};
    QTest::newRow("every kind of break") << mixed << false << 4ull << 1ull << 7ull << LineColumn{3, 0};
    // Only the line is clipped and the column still applies: the last line starts at byte 8, and
    // column 2 is byte 9.
    QTest::newRow("past the last line: the last") << lf << false << 99ull << 2ull << 9ull << LineColumn{2, 1};
    QTest::newRow("line 0 is the first") << lf << false << 0ull << 0ull << 0ull << LineColumn{0, 0};
    QTest::newRow("a text ending with a break has an empty last line") << "ab\n" << false << 2ull << 5ull << 3ull
                                                                         << LineColumn{1, 0};
    // The first line takes 12 bytes and its break one, so the second starts at 13. Three letters
    // of two bytes and a space lead to column 5, at 13 + 7 = 20.
    QTest::newRow("Cyrillic in UTF-8: columns are characters") << "строка\nещё одна строка" << false << 2ull << 5ull
                                                               << 20ull << LineColumn{1, 4};
    QTest::newRow("Cyrillic after Latin") << "ab\r\nxyЖЁлка" << false << 2ull << 5ull << 10ull << LineColumn{1, 4};
    QTest::newRow("a character of four bytes is one") << "😀😀x\ny" << false << 1ull << 3ull << 8ull << LineColumn{0, 2};
    QTest::newRow("Cyrillic in Windows-1251: a byte each") << "строка\rещё одна" << true << 2ull << 5ull << 11ull
                                                           << LineColumn{1, 4};
}

void TestLineColumn::goTo()
{
    QFETCH(QString, text);
    QFETCH(bool, cp1251);
    QFETCH(qulonglong, line);
    QFETCH(qulonglong, column);
    QFETCH(qulonglong, caret);
    QFETCH(LineColumn, shown);
    Document doc;
    if (cp1251) {
        std::string bytes;
        QVERIFY(!Utf8ToSingleByte(Std(text), TextEncoding::Cp1251, bytes));
        doc.Load(bytes, TextEncoding::Cp1251);
    } else {
        doc.Load(Std(text));
    }
    EditSession session(doc);
    // Typed numbers count from 1 and GoTo counts from 0. A typed 0 is kept at 0, as subtracting
    // from it would wrap round to the largest value and lead to the end of the text instead of its
    // start.
    session.GoTo({line > 0 ? line - 1 : 0, column > 0 ? column - 1 : 0});
    QCOMPARE(qulonglong(session.Caret()), caret);
    QCOMPARE(session.CaretLineColumn(), shown);
    // The model has to know the encoding: "ё" is B8 in Windows-1251, which looks like a UTF-8
    // continuation byte and would be left out of the column, giving 3 instead of 4 in the last
    // row.
    QCOMPARE(session.CaretLineColumn(), ModelAt(doc.Text(), session.Caret(), !cp1251));
}

void TestLineColumn::typed_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qulonglong>("line");
    QTest::addColumn<qulonglong>("column");
    // A line typed alone gets column 1.
    QTest::newRow("a line") << "12" << true << 12ull << 1ull;
    QTest::newRow("line and column") << "12:5" << true << 12ull << 5ull;
    QTest::newRow("spaces around") << "  7 : 3 " << true << 7ull << 3ull;
    QTest::newRow("zero") << "0:0" << true << 0ull << 0ull;
    QTest::newRow("negative is zero") << "-4:-1" << true << 0ull << 0ull;
    // The number doesn't fit 64 bits; it is held at the maximum rather than refused or wrapped, so
    // it still means the last line.
    QTest::newRow("too large is the largest") << "99999999999999999999999" << true << qulonglong(SIZE_MAX) << 1ull;
    QTest::newRow("empty") << "" << false << 0ull << 0ull;
    QTest::newRow("a word") << "abc" << false << 0ull << 0ull;
    QTest::newRow("a number and more") << "12x" << false << 0ull << 0ull;
    QTest::newRow("a colon without a column") << "12:" << false << 0ull << 0ull;
    QTest::newRow("two colons") << "1:2:3" << false << 0ull << 0ull;
    // This is the Cyrillic letter Ze, not the digit three.
    QTest::newRow("Cyrillic digits look-alike") << "З" << false << 0ull << 0ull;
}

void TestLineColumn::typed()
{
    QFETCH(QString, typed);
    QFETCH(bool, valid);
    QFETCH(qulonglong, line);
    QFETCH(qulonglong, column);
    const auto parsed = ParseLineColumn(Std(typed));
    QCOMPARE(parsed.has_value(), valid);
    // Refused input leaves the optional empty, so there is nothing to read the numbers from.
    if (!valid) return;
    QCOMPARE(qulonglong(parsed->line), line);
    QCOMPARE(qulonglong(parsed->column), column);
}

// A long line with a caret moving, typing and deleting in it, and edits
// elsewhere (before the kept column too): the counter always agrees with a
// count from scratch.
void TestLineColumn::countedAsTheTextChanges()
{
    // Each run takes another path; the seed is printed on failure, and putting it here in place of
    // the random one repeats the run.
    const std::uint32_t seed = std::random_device{}();
    std::mt19937 random(seed);
    // Gives 0 to n - 1, and 0 for an empty range, where the remainder would divide by zero.
    const auto pick = [&random](std::size_t n) { return n ? std::size_t(random() % n) : 0; };
    // Characters of one, two and four bytes, and each kind of break. CR and LF also come singly,
    // so that an edit may join them into one break or part them again.
    static const char* const kPieces[] = {"a", "ж", "😀", " ", "\n", "\r", "\r\n", "xyz"};
    const auto piece = [&] { return std::string(kPieces[pick(std::size(kPieces))]); };
    Document doc;
    std::string text;
    // Lines of some thousands of characters, past what the counter keeps behind.
    for (int i = 1; i <= 6000; ++i) {
        const std::string p = piece();
        // Breaks drawn at random become "q", and only every 2000th piece is a line feed. The
        // loaded text thus has three lines of at least 1999 characters and an empty last one;
        // other breaks come in with the edits.
        text += i % 2000 == 0 ? "\n" : p.find_first_of("\r\n") == std::string::npos ? p : "q";
    }
    doc.Load(text);
    LineColumnCounter counter(doc);
    // The counter hears of each change through this listener, and needs to, since what it keeps
    // about a position would otherwise describe the old text.
    const int listener = doc.AddListener([&counter](const Document::Change& change) { counter.Changed(change); });
    std::size_t caret = 0;
    for (int step = 0; step < 3000; ++step) {
        const std::size_t what = pick(10);
        if (what == 0) {
            caret = pick(doc.Size() + 1);
        } else if (what < 4) {
            // Moves by up to 39 bytes, not characters, so the caret may stop inside a character or
            // between CR and LF, and the count must be right there too.
            caret = what == 1 ? std::min(doc.Size(), caret + pick(40)) : caret - std::min(caret, pick(40));
        } else if (what < 7) {
            const std::string typed = piece();
            doc.Replace(StoragePos(caret), 0, typed, EditKind::Typing);
            caret += typed.size();
        } else if (what < 9 && caret > 0) {
            // Removes a single byte, which may leave half a character behind; the model and the
            // counter have to agree on such text as well.
            doc.Replace(StoragePos(caret - 1), 1, {}, EditKind::Deleting);
            --caret;
        } else {
            // Also reached when a deletion was drawn with the caret at 0. The caret keeps its byte
            // offset, clipped to the new size, so an edit before it changes the line and column it
            // stands for.
            const std::size_t at = pick(doc.Size() + 1);
            doc.Replace(StoragePos(at), std::min(pick(5), doc.Size() - at), piece(), EditKind::Command);
            caret = std::min(caret, doc.Size());
        }
        const LineColumn expected = ModelAt(doc.Text(), caret, true);
        // Asked after every step, so that the counter goes on from its last position instead of
        // starting afresh.
        const LineColumn counted = counter.At(caret);
        QVERIFY2(counted == expected, qPrintable(QString("seed %1, step %2: %3:%4 instead of %5:%6")
                                                     .arg(seed).arg(step).arg(counted.line).arg(counted.column)
                                                     .arg(expected.line).arg(expected.column)));
    }
    doc.RemoveListener(listener);
}

QTEST_GUILESS_MAIN(TestLineColumn)
#include "test_line_column.moc"
