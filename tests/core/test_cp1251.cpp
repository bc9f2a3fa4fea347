// The code page table: a bijection of the 256 bytes with 256 characters.
#include "cp1251.h"

#include <QTest>

#include <set>

class TestCp1251 : public QObject {
    Q_OBJECT
private slots:
    void bijection();
    void knownCharacters_data();
    void knownCharacters();
    void utf8Conversions();
    void malformedUtf8BecomesQuestionMarks_data();
    void malformedUtf8BecomesQuestionMarks();
};

void TestCp1251::bijection()
{
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) {
        const char32_t ch = Cp1251ToUnicode(static_cast<unsigned char>(b));
        // The insert reports false for a character already seen, so 256 passes prove 256 distinct
        // characters; the next line proves that the reverse lookup returns to the same byte.
        QVERIFY(seen.insert(ch).second);
        QCOMPARE(UnicodeToCp1251(ch), b);
    }
    // The result -1 lies outside 0 to 255 and cannot be mistaken for a byte. The low byte of
    // 0x240D is 0x0D, and 0x1F600 does not fit in 16 bits, so a lookup that cut the value short
    // could find a false match.
    QCOMPARE(UnicodeToCp1251(U'€' + 1), -1);
    QCOMPARE(UnicodeToCp1251(0x240D), -1);
    QCOMPARE(UnicodeToCp1251(0x1F600), -1);
}

void TestCp1251::knownCharacters_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<uint>("unicode");
    QTest::newRow("A") << 0x41 << 0x41u;
    QTest::newRow("Ђ") << 0x80 << 0x0402u;
    QTest::newRow("€") << 0x88 << 0x20ACu;
    // Windows-1251 assigns no character to 0x98; mapping it to U+0098 keeps the table complete and
    // reversible.
    QTest::newRow("undefined 0x98") << 0x98 << 0x0098u;
    QTest::newRow("nbsp") << 0xA0 << 0x00A0u;
    QTest::newRow("Ё") << 0xA8 << 0x0401u;
    QTest::newRow("µ") << 0xB5 << 0x00B5u;
    QTest::newRow("ё") << 0xB8 << 0x0451u;
    QTest::newRow("№") << 0xB9 << 0x2116u;
    QTest::newRow("А") << 0xC0 << 0x0410u;
    QTest::newRow("я") << 0xFF << 0x044Fu;
}

void TestCp1251::knownCharacters()
{
    QFETCH(int, byte);
    QFETCH(uint, unicode);
    QCOMPARE(uint(Cp1251ToUnicode(static_cast<unsigned char>(byte))), unicode);
}

void TestCp1251::utf8Conversions()
{
    const std::string utf8 = "Привет, Ёж! № 5 €";
    const Text text = Utf8ToCp1251(utf8);
    // One byte for each character, where the UTF-8 form takes 29 bytes.
    QCOMPARE(text.size(), std::size_t(17));
    QCOMPARE(Cp1251ToUtf8(text), utf8);
    // A well-formed character outside the table costs one '?' for its three bytes, unlike a
    // malformed sequence.
    QCOMPARE(Utf8ToCp1251("a\xE2\x98\x83z"), Text("a?z")); // a snowman has no byte
    QCOMPARE(Utf8ToCp1251("a\xFFz\xD0"), Text("a?z?"));    // malformed and cut-short sequences
}

// Only well-formed UTF-8 gives a character; every byte of a malformed
// sequence becomes a '?', so no forbidden form slips in as a real byte (an
// overlong C0 80 as byte 0, say).
void TestCp1251::malformedUtf8BecomesQuestionMarks_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QByteArray>("expected");
    // The literal is split because b is a hex digit and would otherwise join the escape before it.
    QTest::newRow("overlong byte 0, two bytes") << QByteArray("a\xC0\x80" "b") << QByteArray("a??b");
    QTest::newRow("overlong '{', two bytes") << QByteArray("\xC1\xBB") << QByteArray("??");
    QTest::newRow("overlong 'A', three bytes") << QByteArray("\xE0\x81\x81") << QByteArray("???");
    // The payload bits give 0x10 * 64 + 0x16 = 0x416, which is Ж, but two bytes would hold it, so
    // this form is overlong.
    QTest::newRow("overlong 'Ж', three bytes") << QByteArray("\xE0\x90\x96") << QByteArray("???");
    QTest::newRow("overlong byte 0, four bytes") << QByteArray("\xF0\x80\x80\x80", 4) << QByteArray("????");
    // These three bytes would decode to 0xD800, and the four in the next row to 0x110000, one past
    // the last code point.
    QTest::newRow("surrogate") << QByteArray("x\xED\xA0\x80y") << QByteArray("x???y");
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80z") << QByteArray("????z");
    // Decoding resumes right after the bad C0: the two bytes of Ж still become C6, and C2 A0
    // becomes A0.
    QTest::newRow("well-formed neighbours") << QByteArray("\xC0Ж\xC2\xA0") << QByteArray("?\xC6\xA0");
}

void TestCp1251::malformedUtf8BecomesQuestionMarks()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QByteArray, expected);
    const Text text = Utf8ToCp1251(std::string_view(utf8.constData(), utf8.size()));
    QCOMPARE(QByteArray(text.data(), text.size()), expected);
}

QTEST_APPLESS_MAIN(TestCp1251)
#include "test_cp1251.moc"
