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
};

void TestCp1251::bijection()
{
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) {
        const char32_t ch = Cp1251ToUnicode(static_cast<unsigned char>(b));
        QVERIFY(seen.insert(ch).second);
        QCOMPARE(UnicodeToCp1251(ch), b);
    }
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
    QCOMPARE(text.size(), std::size_t(17));
    QCOMPARE(Cp1251ToUtf8(text), utf8);
    QCOMPARE(Utf8ToCp1251("a\xE2\x98\x83z"), Text("a?z")); // a snowman has no byte
    QCOMPARE(Utf8ToCp1251("a\xFFz\xD0"), Text("a?z?"));    // malformed and cut-short sequences
}

QTEST_APPLESS_MAIN(TestCp1251)
#include "test_cp1251.moc"
