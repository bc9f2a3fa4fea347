// The view's rows and x over a document, with a table of widths for a font:
// wrap points and x in lines of mixed scripts (CJK, emoji sequences,
// combining marks, Cyrillic, tabs, stray bytes), hit-testing, a long line
// with and without wrapping, a Windows-1251 text, the scroll bar's mapping,
// and what the layout forgets when the text or the font changes.
#include "document.h"
#include "row_layout.h"
#include "text_codec.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

Q_DECLARE_METATYPE(TextEncoding)

namespace {

using Row = RowLayout::Row;

// A font by table: CJK and emoji two cells, combining marks and joiners
// none, Cyrillic a cell and a quarter (so a text decoded in the wrong
// encoding measures differently), the rest one cell. Controls get three
// cells: the layout must draw them as one-cell stand-ins without asking.
class TableWidths : public WidthSource {
public:
    double Advance(const TextUnit& u) const override
    {
        const char32_t c = u.ch;
        if ((c >= 0x300 && c < 0x370) || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F)) return 0;
        if ((c >= 0x2E80 && c < 0xA000) || (c >= 0xAC00 && c < 0xD7A4) || (c >= 0xFF01 && c < 0xFF61)
            || (c >= 0x1F300 && c < 0x1FB00))
            return 2 * scale;
        if (c >= 0x400 && c < 0x500) return 1.25 * scale;
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 3;
        return scale;
    }
    double CellWidth() const override { return scale; }
    double TabWidth() const override { return 4 * scale; }
    double scale = 1;
};

// One unit of the text as the layout should measure it.
struct Unit {
    std::size_t start, end;
    double x, w;
};

// The units of [from, to) and their x from `from`, summed one by one.
std::vector<Unit> Units(const Document& doc, std::size_t from, std::size_t to, const WidthSource& widths)
{
    std::vector<Unit> units;
    double x = 0;
    std::size_t at = from;
    doc.Codec().ForEachUnit(doc.Bytes(from, to - from), true, [&](const TextUnit& u) {
        const double tab = widths.TabWidth();
        const double w = IsStandIn(u) ? widths.CellWidth()
                         : u.ch == '\t' ? (std::floor(x / tab) + 1) * tab - x
                                        : widths.Advance(u);
        units.push_back({at, at + u.length, x, w});
        x += w;
        at += u.length;
        return true;
    });
    return units;
}

// A document and its layout, told of every change.
struct Laid {
    explicit Laid(const std::string& text, double wrapWidth = 0, TextEncoding storage = TextEncoding::Utf8)
    {
        doc.Load(text, storage);
        layout.emplace(doc, widths);
        layout->SetWrap(wrapWidth > 0);
        if (wrapWidth > 0) layout->SetWrapWidth(wrapWidth);
        listener = doc.AddListener([this](const Document::Change& change) { layout->OnChange(change); });
    }
    ~Laid() { doc.RemoveListener(listener); }

    std::vector<Row> Rows() const
    {
        std::vector<Row> rows{layout->RowAt(0)};
        while (const auto next = layout->NextRow(rows.back())) rows.push_back(*next);
        return rows;
    }
    QByteArray Bytes(const Row& row) const { return QByteArray::fromStdString(doc.Bytes(row.start, row.end - row.start)); }
    // Where x starts from: the row's start while wrapping, else the line's.
    std::size_t Origin(const Row& row) const { return layout->Wrap() ? row.start : row.lineStart; }

    Document doc;
    TableWidths widths;
    std::optional<RowLayout> layout;
    int listener = -1;
};

bool SameRow(const Row& a, const Row& b)
{
    return a.line == b.line && a.lineStart == b.lineStart && a.lineEnd == b.lineEnd && a.start == b.start
           && a.end == b.end && a.last == b.last;
}

QByteArray Where(const char* what, std::size_t pos) { return what + QByteArray(" at ") + QByteArray::number(qulonglong(pos)); }

// Consecutive rows follow each other without gaps, each starting at a
// character, and RowAt() of any byte of a row (the middle of a UTF-8 sequence
// too) is that row.
void CheckRowsCover(const Laid& t, const std::vector<Row>& rows)
{
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (i > 0) {
            const Row& before = rows[i - 1];
            QVERIFY2(row.start == (before.last ? t.doc.LineStart(LineIndex(before.line + 1)).value : before.end), Where("gap", row.start));
            QVERIFY2(SameRow(*t.layout->PrevRow(row), before), Where("PrevRow", row.start));
        }
        QVERIFY2(t.layout->AlignDown(row.start) == row.start, Where("row inside a character", row.start));
        QVERIFY2(row.end > row.start || row.last, Where("empty row", row.start));
        for (std::size_t pos = row.start; pos < row.end + (row.last ? 1 : 0); ++pos)
            QVERIFY2(SameRow(t.layout->RowAt(pos), row), Where("RowAt", pos));
    }
}

// XOf at every character boundary of a row is the sum of the advances before it.
void CheckX(const Laid& t, const Row& row)
{
    const std::vector<Unit> units = Units(t.doc, t.Origin(row), row.end, t.widths);
    for (const Unit& u : units)
        if (u.start >= row.start) QVERIFY2(t.layout->XOf(row, u.start) == u.x, Where("XOf", u.start));
    const double end = units.empty() ? 0 : units.back().x + units.back().w;
    QVERIFY2(t.layout->XOf(row, row.end) == end, Where("XOf at the end", row.end));
}

// PosAtX answers a character start: the nearer side of the character under
// x; before the row its start; past it the end of a last row, else the
// start of the row's last character (the row's end is the next row's).
void CheckHits(const Laid& t, const Row& row)
{
    std::vector<Unit> units = Units(t.doc, t.Origin(row), row.end, t.widths);
    std::erase_if(units, [&](const Unit& u) { return u.start < row.start; });
    const std::size_t past = row.last || units.empty() ? row.end : units.back().start;
    const auto at = [&](double x) { return t.layout->PosAtX(row, x); };
    const double x0 = units.empty() ? 0 : units.front().x;
    QVERIFY2(at(x0 - 5) == row.start, Where("before the row", row.start));
    QVERIFY2(at(x0 + 1000) == past, Where("past the row", row.start));
    for (const Unit& u : units) {
        if (u.w == 0) continue;
        QVERIFY2(at(u.x + u.w * 0.3) == u.start, Where("left side", u.start));
        QVERIFY2(at(u.x + u.w * 0.7) == (u.end == row.end ? past : u.end), Where("right side", u.start));
    }
}

std::string Repeat(std::string_view piece, std::size_t bytes)
{
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) out += piece;
    return out;
}

// A line of every kind of character, with sequences cut by every segment and
// checkpoint boundary sooner or later.
std::string MixedLine(std::size_t bytes)
{
    return Repeat("Съешь ещё 中文字体 \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB e\xCC\x81\xCC\x82 \xE2\x9D\xA4\xEF\xB8\x8F "
                  "abc\tdef \xFF \xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE4\xBD\x93\xE6\x8E\x92\xE7\x89\x88 ",
                  bytes);
}

} // namespace

class TestRowLayout : public QObject {
    Q_OBJECT
private slots:
    void mixedScriptRows_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<double>("width");
        QTest::addColumn<QList<QByteArray>>("rows");
        QTest::newRow("wraps at blanks, which hang") << QByteArray("Привет мир, hello world") << 12.0
                                                     << QList<QByteArray>{"Привет ", "мир, hello ", "world"};
        QTest::newRow("CJK wraps anywhere") << QByteArray("中文字体排版测试") << 5.0
                                            << QList<QByteArray>{"中文", "字体", "排版", "测试"};
        QTest::newRow("CJK among Latin") << QByteArray("abc中文def") << 6.0 << QList<QByteArray>{"abc中", "文def"};
        QTest::newRow("marks stay with their letter")
            << QByteArray("e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81") << 3.0
            << QList<QByteArray>{"e\xCC\x81" "e\xCC\x81" "e\xCC\x81", "e\xCC\x81" "e\xCC\x81"};
        QTest::newRow("marks at the edge") << QByteArray("abc\xCC\x81\xCC\x82" "d") << 3.0
                                           << QList<QByteArray>{"abc\xCC\x81\xCC\x82", "d"};
        QTest::newRow("ZWJ sequences")
            << QByteArray("👩‍💻👩‍💻👩‍💻") << 5.0 << QList<QByteArray>{"👩‍💻", "👩‍💻", "👩‍💻"};
        QTest::newRow("emoji, variation selector, Cyrillic, CJK")
            << QByteArray("ok 👍 да ❤️ 中") << 6.0 << QList<QByteArray>{"ok 👍 ", "да ❤️ ", "中"};
        QTest::newRow("tabs to tab stops hang") << QByteArray("a\tb\tc") << 4.0 << QList<QByteArray>{"a\t", "b\t", "c"};
        QTest::newRow("a word longer than the row") << QByteArray("abcdefghij") << 4.0
                                                    << QList<QByteArray>{"abcd", "efgh", "ij"};
        QTest::newRow("a character wider than the row") << QByteArray("中文") << 1.0 << QList<QByteArray>{"中", "文"};
        QTest::newRow("stray bytes and controls are one cell")
            << QByteArray("ab\xFF" "\x01" "cd") << 3.0 << QList<QByteArray>{"ab\xFF", "\x01" "cd"};
        QTest::newRow("line breaks and empty lines") << QByteArray("ab cd\r\nef\n\rg") << 3.0
                                                     << QList<QByteArray>{"ab ", "cd", "ef", "", "g"};
        QTest::newRow("not wrapped: lines") << QByteArray("one two\r\n中文 дa\rthree\n") << 0.0
                                            << QList<QByteArray>{"one two", "中文 дa", "three", ""};
    }
    void mixedScriptRows()
    {
        QFETCH(QByteArray, text);
        QFETCH(double, width);
        QFETCH(QList<QByteArray>, rows);
        Laid t(text.toStdString(), width);
        const std::vector<Row> laid = t.Rows();
        QList<QByteArray> got;
        for (const Row& row : laid) got << t.Bytes(row);
        QCOMPARE(got, rows);
        QCOMPARE(laid.back().end, t.doc.Size());
        QVERIFY(!t.layout->PrevRow(laid.front()));
        CheckRowsCover(t, laid);
        for (const Row& row : laid) CheckX(t, row);
        // Without wrapping, the same x along whole lines.
        t.layout->SetWrap(false);
        for (const Row& row : t.Rows()) CheckX(t, row);
    }

    void hitTesting_data() { mixedScriptRows_data(); }
    void hitTesting()
    {
        QFETCH(QByteArray, text);
        QFETCH(double, width);
        Laid t(text.toStdString(), width);
        for (const Row& row : t.Rows()) CheckHits(t, row);
        t.layout->SetWrap(false);
        for (const Row& row : t.Rows()) CheckHits(t, row);
    }

    // Windows-1251 storage: a byte a character, measured as the Cyrillic it
    // stands for; 0x98 (unassigned) a stand-in.
    void singleByteStorage()
    {
        std::string bytes;
        QVERIFY(!Utf8ToSingleByte("Съешь же ещё этих\tмягких булок", TextEncoding::Cp1251, bytes));
        bytes += "\x98 ok";
        Laid t(bytes, 9, TextEncoding::Cp1251);
        QList<QByteArray> got;
        for (const Row& row : t.Rows()) got << QByteArray::fromStdString(t.doc.Utf8(row.start, row.end - row.start));
        QCOMPARE(got, (QList<QByteArray>{"Съешь ", "же ещё ", "этих\t", "мягких ", "булок\xC2\x98 ", "ok"}));
        const std::vector<Row> rows = t.Rows();
        CheckRowsCover(t, rows);
        for (const Row& row : rows) {
            CheckX(t, row);
            CheckHits(t, row);
        }
        QCOMPARE(t.layout->XOf(rows[4], rows[4].end), 5 * 1.25 + 1 + 1);
        t.layout->SetWrap(false);
        // 25 letters, 5 blanks, a tab from 20.5 to 24, a stand-in and "ok".
        QCOMPARE(t.layout->LineX(0, t.doc.Size()), 25 * 1.25 + 5 + 3.5 + 1 + 2);
    }

    // Without wrapping, x along a long line comes from checkpoints: the same
    // as the plain sum everywhere, at the checkpoints themselves, and at the
    // end; and hit-testing finds every character.
    void longLineUnwrapped()
    {
        Laid t("first line\n" + MixedLine(3 << 20) + "\nlast");
        const Row row = t.layout->RowAt(20);
        QCOMPARE(row.lineStart, std::size_t{11});
        const std::vector<Unit> units = Units(t.doc, row.lineStart, row.lineEnd, t.widths);
        const auto check = [&](std::size_t i) {
            const Unit& u = units[i];
            QVERIFY2(t.layout->XOf(row, u.start) == u.x, Where("XOf", u.start));
            if (u.w > 0) {
                QVERIFY2(t.layout->PosAtX(row, u.x + u.w * 0.3) == u.start, Where("left side", u.start));
                QVERIFY2(t.layout->PosAtX(row, u.x + u.w * 0.7) == u.end, Where("right side", u.start));
            }
        };
        // From the end backwards first, so the checkpoints fill in one go.
        QCOMPARE(t.layout->LineX(row.lineStart, row.lineEnd), units.back().x + units.back().w);
        std::size_t i = 0;
        for (std::size_t k = 1; k * RowLayout::kCheckpoint < row.lineEnd - row.lineStart; k += 7) {
            const std::size_t near = row.lineStart + k * RowLayout::kCheckpoint;
            while (i < units.size() && units[i].end + 8 < near) ++i;
            for (std::size_t j = i; j < units.size() && units[j].start < near + 8; ++j) check(j);
            if (QTest::currentTestFailed()) return;
        }
        std::mt19937 random(1251);
        for (int n = 0; n < 3000; ++n) check(random() % units.size());
    }

    // Wrapped, a long line is laid out segment by segment: every segment
    // starts a row at a character boundary, rows cover the line without gaps
    // and fit the width, and RowAt() agrees with the walk row by row.
    void longLineWrapped()
    {
        const double width = 40;
        const Laid t("first line\n" + MixedLine(3 << 20) + "\nlast", width);
        const std::vector<Row> rows = t.Rows();
        const Row& first = rows[1];
        QCOMPARE(first.lineStart, std::size_t{11});
        const std::vector<Unit> units = Units(t.doc, first.lineStart, first.lineEnd, t.widths);
        std::vector<std::size_t> starts;
        for (const Row& row : rows) starts.push_back(row.start);
        std::size_t u = 0;
        for (std::size_t r = 1; r + 1 < rows.size(); ++r) {
            const Row& row = rows[r];
            QVERIFY2(row.start == (r == 1 ? first.lineStart : rows[r - 1].end), Where("gap", row.start));
            while (units[u].start < row.start) ++u;
            QVERIFY2(units[u].start == row.start, Where("row inside a character", row.start));
            // The row fits, but for blanks hanging at its end or a single
            // character (with its marks) wider than the room.
            double ink = 0;
            int wide = 0;
            for (const Unit& v : Units(t.doc, row.start, row.end, t.widths)) {
                const char c = t.doc.At(v.start);
                if (c != ' ' && c != '\t') ink = v.x + v.w;
                wide += v.w > 0 ? 1 : 0;
            }
            QVERIFY2(ink <= width || wide == 1, Where("row too wide", row.start));
            if (QTest::currentTestFailed()) return;
        }
        QCOMPARE(rows[rows.size() - 2].end, first.lineEnd);
        for (std::size_t k = 1; k * RowLayout::kSegment < first.lineEnd - first.lineStart; ++k) {
            const std::size_t segment = t.layout->AlignUp(first.lineStart + k * RowLayout::kSegment);
            QVERIFY2(std::binary_search(starts.begin(), starts.end(), segment), Where("segment", segment));
        }
        std::mt19937 random(866);
        for (int n = 0; n < 3000; ++n) {
            const std::size_t pos = random() % t.doc.Size();
            const auto it = std::upper_bound(starts.begin(), starts.end(), pos) - 1;
            QVERIFY2(SameRow(t.layout->RowAt(pos), rows[it - starts.begin()]), Where("RowAt", pos));
        }
        CheckRowsCover(t, {rows.end() - 40, rows.end()});
    }

    // The scroll bar's value of every top row gives that row back, values
    // grow down the text, and the highest top leaves a screenful of rows.
    void scrollMapping_data()
    {
        QTest::addColumn<double>("width");
        QTest::newRow("wrapped") << 20.0;
        QTest::newRow("not wrapped") << 0.0;
    }
    void scrollMapping()
    {
        QFETCH(double, width);
        const Laid t("short\r\n\r\n" + MixedLine(5000) + "\r\n中文 text\r\n" + MixedLine(300) + "\r\nend", width);
        const std::vector<Row> rows = t.Rows();
        QVERIFY(width == 0 || rows.size() > 100);
        int before = -1;
        for (const Row& row : rows) {
            const int value = t.layout->ValueOfTop(row.start);
            QVERIFY2(value > before, Where("value", row.start));
            QVERIFY2(t.layout->TopOfValue(value) == row.start, Where("round trip", row.start));
            before = value;
        }
        // Any value shows a row from its start.
        for (int value = 0; value <= before; value += 4099) {
            const std::size_t top = t.layout->TopOfValue(value);
            QVERIFY2(t.layout->RowAt(top).start == top, Where("value", value));
        }
        for (const int visible : {1, 2, 5}) {
            const std::size_t top = t.layout->MaxTop(visible);
            QVERIFY2(SameRow(t.layout->RowAt(top), rows[rows.size() - visible]), Where("MaxTop", visible));
        }
        QCOMPARE(t.layout->MaxTop(int(rows.size()) + 5), std::size_t{0});
    }

    // After an edit, a change of storage or of the font, the layout answers as
    // a new one over the same text would, though it had measured before.
    void forgetsWhatChanged_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("position"); // from the start of the long line
        QTest::addColumn<int>("removed");
        QTest::addColumn<QByteArray>("added");
        QTest::addColumn<double>("scale"); // of the font's widths
        for (const double width : {30.0, 0.0}) {
            const char* wrap = width > 0 ? "wrapped: " : "not wrapped: ";
            QTest::newRow(QByteArray(wrap) + "typing in the long line") << width << 70000 << 0 << QByteArray("中文 ") << 1.0;
            QTest::newRow(QByteArray(wrap) + "deleting in the long line") << width << 9000 << 5000 << QByteArray() << 1.0;
            QTest::newRow(QByteArray(wrap) + "a line shorter above") << width << -5 << 2 << QByteArray() << 1.0;
            QTest::newRow(QByteArray(wrap) + "lines joined") << width << -1 << 1 << QByteArray() << 1.0;
            QTest::newRow(QByteArray(wrap) + "a line broken") << width << 40000 << 0 << QByteArray("\r\n") << 1.0;
            // Where rows were laid out before: the rows before the change stay.
            QTest::newRow(QByteArray(wrap) + "typing at the end of the long line") << width << 200000 << 0 << QByteArray("é 😀") << 1.0;
            QTest::newRow(QByteArray(wrap) + "deleting where rows were laid out") << width << 149990 << 25 << QByteArray() << 1.0;
            QTest::newRow(QByteArray(wrap) + "a long word typed where rows were laid out") << width << 150003 << 0 << QByteArray(300, 'w') << 1.0;
            QTest::newRow(QByteArray(wrap) + "a line broken where rows were laid out") << width << 150003 << 0 << QByteArray("\n") << 1.0;
            QTest::newRow(QByteArray(wrap) + "a bigger font") << width << 0 << 0 << QByteArray() << 1.5;
        }
    }
    void forgetsWhatChanged()
    {
        QFETCH(double, width);
        QFETCH(int, position);
        QFETCH(int, removed);
        QFETCH(QByteArray, added);
        QFETCH(double, scale);
        const std::string head = "one\t\xD0\xB4\xD0\xB2\xD0\xB0\n";
        Laid t(head + MixedLine(200000) + "\nlast line", width);
        const auto warm = [&](const Laid& l) {
            // Rows and x at both ends of the long line, measured and kept.
            const Row last = l.layout->RowAt(l.doc.LineEnd(LineIndex(1)).value);
            l.layout->XOf(last, last.end);
            l.layout->PosAtX(l.layout->RowAt(l.doc.LineStart(LineIndex(1)).value + 150000), 17);
            l.layout->XOf(l.layout->RowAt(100), 100);
        };
        warm(t);
        if (scale != 1) {
            t.widths.scale = scale;
            t.layout->OnWidthsChange();
            t.layout->SetWrapWidth(width * scale);
        } else {
            const std::size_t at = static_cast<std::size_t>(static_cast<long>(head.size()) + position);
            t.doc.Replace(StoragePos(at), static_cast<std::size_t>(removed), added.toStdString(), EditKind::Command);
        }
        Laid fresh(t.doc.Text(), width * scale);
        fresh.widths.scale = scale;
        fresh.layout->OnWidthsChange();
        std::mt19937 random(1252);
        for (int n = 0; n < 400; ++n) {
            const std::size_t pos = t.layout->AlignDown(n < 200 ? random() % t.doc.Size() : t.doc.Size() - n);
            const Row row = t.layout->RowAt(pos);
            QVERIFY2(SameRow(row, fresh.layout->RowAt(pos)), Where("RowAt", pos));
            QVERIFY2(t.layout->XOf(row, pos) == fresh.layout->XOf(row, pos), Where("XOf", pos));
            QVERIFY2(t.layout->PosAtX(row, 33.3) == fresh.layout->PosAtX(row, 33.3), Where("PosAtX", pos));
        }
    }

    // Deleting at the start of a row can make room for its first word on
    // the row before: that row's wrap point moves too.
    void deletingPullsAWordBackUp()
    {
        Laid t("aaaa bbbbbbb cc dd", 10);
        QCOMPARE(t.Rows().size(), std::size_t(3)); // "aaaa ", "bbbbbbb cc " and "dd"
        t.doc.Replace(StoragePos(5), 4, "", EditKind::Deleting);  // "aaaa bbb cc dd"
        Laid fresh(t.doc.Text(), 10);
        const std::vector<Row> rows = t.Rows(), expected = fresh.Rows();
        QCOMPARE(rows.size(), expected.size());
        for (std::size_t i = 0; i < rows.size(); ++i) QVERIFY2(SameRow(rows[i], expected[i]), Where("row", i));
    }

    // Text a Windows-1251 document cannot hold turns it into UTF-8: the
    // layout decodes the new bytes as UTF-8.
    void storageChange()
    {
        std::string bytes;
        QVERIFY(!Utf8ToSingleByte("мир и дом", TextEncoding::Cp1251, bytes));
        Laid t(bytes, 0, TextEncoding::Cp1251);
        QCOMPARE(t.layout->LineX(0, t.doc.Size()), 7 * 1.25 + 2);
        t.doc.ReplaceText(StoragePos(t.doc.Size()), 0, " 中", EditKind::Typing);
        QCOMPARE(t.doc.Storage(), TextEncoding::Utf8);
        QCOMPARE(t.layout->LineX(0, t.doc.Size()), 7 * 1.25 + 3 + 2);
        QCOMPARE(t.layout->PosAtX(t.layout->RowAt(0), 1.3), std::size_t{2});
    }
};

QTEST_APPLESS_MAIN(TestRowLayout)
#include "test_row_layout.moc"
