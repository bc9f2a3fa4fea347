/*
 * Checks the byte maps that turn keys of a Latin keyboard into the Cyrillic letters on the same
 * keys and back, in CP1251. Two strings written in key order serve as the reference, matched by
 * position. The tests go from whole rows and sample texts down to the 256 byte values, and hold
 * TransposeLayout, TransposeKey and the single map functions to the same answers.
 */
#include "cp1251.h"
#include "layout_map.h"

#include <QtTest>

#include <string>

using ByteMapFunction = unsigned char (*)(unsigned char);
// QTest keeps table columns in QVariant, so types of our own are declared to Qt before addColumn
// and QFETCH use them.
Q_DECLARE_METATYPE(LayoutDirection)
Q_DECLARE_METATYPE(ByteMapFunction)

namespace {

Text Cp(const char* utf8) { return Utf8ToCp1251(utf8); }

QByteArray Shown(const Text& text) { return QByteArray::fromStdString(Cp1251ToUtf8(text)); }

Text AllBytes()
{
    Text all;
    // b is an int because an unsigned char could not reach 256 and the loop would not end. Byte b
    // ends up at index b, which textMapsEachByte relies on.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    return all;
}

// The keys in keyboard order, read off the two keyboards.
const char* const kLatinKeys = "qwertyuiop[]asdfghjkl;'zxcvbnm,.QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>";
const char* const kCyrillicKeys =
    "йцукенгшщзхъфывапролджэячсмитьбюЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ";

} // namespace

class TestLayoutMap : public QObject {
    Q_OBJECT

private slots:
    void keyboardRows()
    {
        const Text latin = kLatinKeys;
        const Text cyrillic = Cp(kCyrillicKeys);
        QCOMPARE(latin.size(), 64u);
        QCOMPARE(Shown(TransposeLayout(latin, LayoutDirection::LatinToCyrillic)), Shown(cyrillic));
        QCOMPARE(Shown(TransposeLayout(cyrillic, LayoutDirection::CyrillicToLatin)), Shown(latin));
        // A byte is mapped by its own value and not by its neighbours, so the two halves swap in
        // one pass.
        QCOMPARE(Shown(TransposeLayout(latin + cyrillic, LayoutDirection::BothWays)), Shown(cyrillic + latin));
    }

    void transpose_data()
    {
        QTest::addColumn<LayoutDirection>("direction");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("expected");
        const auto to = LayoutDirection::LatinToCyrillic;
        const auto back = LayoutDirection::CyrillicToLatin;
        const auto both = LayoutDirection::BothWays;
        QTest::newRow("words") << to << QByteArray("Ghbdtn vbh") << QByteArray("Привет мир");
        // The map works key by key and knows no words, so the comma turns into б even after a
        // finished word.
        QTest::newRow("comma is б, ! and space stay") << to << QByteArray("Ghbdtn, vbh!") << QByteArray("Приветб мир!");
        QTest::newRow("back") << back << QByteArray("Руддщ") << QByteArray("Hello");
        // Ё is byte 168 in CP1251, outside the run of 64 letters from 192 to 255 that the map
        // moves.
        QTest::newRow("Ё is no key") << back << QByteArray("Ёлка") << QByteArray("Ёkrf");
        QTest::newRow("both in one pass") << both << QByteArray("Ghbdtn Руддщ") << QByteArray("Привет Hello");
        QTest::newRow("unmapped keys") << to << QByteArray("/?`~!@#$%^&*()-_=+\\| 0123456789")
                                       << QByteArray("/?`~!@#$%^&*()-_=+\\| 0123456789");
        QTest::newRow("Latin stays on the way back") << back << QByteArray("abc Где") << QByteArray("abc Ult");
        QTest::newRow("Cyrillic stays on the way there") << to << QByteArray("abc Где") << QByteArray("фис Где");
        QTest::newRow("line breaks stay") << to << QByteArray("a\r\nb\r\n") << QByteArray("ф\r\nи\r\n");
        QTest::newRow("empty") << both << QByteArray() << QByteArray();
    }

    void transpose()
    {
        QFETCH(LayoutDirection, direction);
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, expected);
        const Text result = TransposeLayout(Cp(source.constData()), direction);
        QCOMPARE(result.size(), Cp(source.constData()).size());
        QCOMPARE(Shown(result), expected);
    }

    // Only the 64 key bytes of each side move; each map undoes the other.
    void identityBytesAndInverses()
    {
        const Text latin = kLatinKeys;
        int changedLatin = 0;
        int changedCyrillic = 0;
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<unsigned char>(b);
            const bool isLatinKey = latin.find(static_cast<char>(byte)) != Text::npos;
            const unsigned char cyrillic = LatinToCyrillicKey(byte);
            const unsigned char back = CyrillicToLatinKey(byte);
            QCOMPARE(cyrillic != byte, isLatinKey);
            QCOMPARE(back != byte, b >= 192);
            if (isLatinKey) {
                ++changedLatin;
                QVERIFY(cyrillic >= 192);
                // q is 113, goes to й at 233 and has to come back as 113.
                QCOMPARE(CyrillicToLatinKey(cyrillic), byte);
            }
            if (b >= 192) {
                ++changedCyrillic;
                QVERIFY(back < 128);
                QCOMPARE(LatinToCyrillicKey(back), byte);
            }
            QCOMPARE(BothWaysKey(BothWaysKey(byte)), byte);
            // The two sets can't collide, since the Latin keys lie below 128 and the letters from
            // 192 up, so the byte alone selects the map. From 128 to 191 neither map moves it.
            QCOMPARE(BothWaysKey(byte), b >= 192 ? back : cyrillic);
        }
        QCOMPARE(changedLatin, 64);
        QCOMPARE(changedCyrillic, 64);
    }

    void textMapsEachByte_data()
    {
        QTest::addColumn<LayoutDirection>("direction");
        QTest::addColumn<ByteMapFunction>("map");
        // A direction is paired with the function it must agree with, passed as a pointer so that
        // one test body serves the three rows.
        QTest::newRow("latin to cyrillic") << LayoutDirection::LatinToCyrillic << &LatinToCyrillicKey;
        QTest::newRow("cyrillic to latin") << LayoutDirection::CyrillicToLatin << &CyrillicToLatinKey;
        QTest::newRow("both ways") << LayoutDirection::BothWays << &BothWaysKey;
    }

    void textMapsEachByte()
    {
        QFETCH(LayoutDirection, direction);
        QFETCH(ByteMapFunction, map);
        const Text all = AllBytes();
        const Text mapped = TransposeLayout(all, direction);
        QCOMPARE(mapped.size(), all.size());
        for (int b = 0; b < 256; ++b) {
            QCOMPARE(static_cast<unsigned char>(mapped[b]), map(static_cast<unsigned char>(b)));
            QCOMPARE(TransposeKey(static_cast<unsigned char>(b), direction), map(static_cast<unsigned char>(b)));
        }
        // Both ways is its own inverse; each one-way map lands where it does nothing.
        const Text twice = TransposeLayout(mapped, direction);
        // Going to Cyrillic, q becomes й, and й is no Latin key, so a second pass leaves it; both
        // ways would bring back q.
        if (direction == LayoutDirection::BothWays) QVERIFY(twice == all);
        else QVERIFY(twice == mapped);
    }
};

QTEST_APPLESS_MAIN(TestLayoutMap)
#include "test_layout_map.moc"
