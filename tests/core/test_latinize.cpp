/*
 * Checks the turning of Russian letters into Latin ones, which works on CP1251 text. The table
 * rows go from UTF-8 through Cp into LatinizeText and back through Shown to be compared. A second
 * test runs the 256 byte values through LatinizeChar and LatinizeByte and matches capitals with
 * small letters by position.
 */
#include "cp1251.h"
#include "latinize.h"

#include <QtTest>

#include <cctype>

namespace {

Text Cp(const QByteArray& utf8) { return Utf8ToCp1251(utf8.toStdString()); }

QByteArray Shown(const Text& text) { return QByteArray::fromStdString(Cp1251ToUtf8(text)); }

// Both alphabets list 33 letters in the same order, so after Cp index i is a capital in one and
// its small letter in the other.
const char* const kCapitals = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ";
const char* const kSmall = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя";

} // namespace

class TestLatinize : public QObject {
    Q_OBJECT

private slots:
    void text_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("capitals") << QByteArray(kCapitals) << QByteArray("ABVGDEYOZHZIJKLMNOPRSTUFHTSCHSHSCH'Y'EYUYA");
        QTest::newRow("small letters") << QByteArray(kSmall) << QByteArray("abvgdeyozhzijklmnoprstufhtschshsch'y'eyuya");
        QTest::newRow("Щука") << QByteArray("Щука") << QByteArray("SCHuka");
        QTest::newRow("Жук") << QByteArray("Жук") << QByteArray("ZHuk");
        QTest::newRow("Объём") << QByteArray("Объём") << QByteArray("Ob'yom");
        QTest::newRow("Эхо") << QByteArray("Эхо") << QByteArray("Eho");
        QTest::newRow("Йод") << QByteArray("Йод") << QByteArray("Jod");
        QTest::newRow("Хлеб") << QByteArray("Хлеб") << QByteArray("Hleb");
        // The non-Russian Cyrillic letters and № have CP1251 bytes of their own but are not in the
        // Russian alphabet, so they pass unchanged.
        QTest::newRow("no Russian letters") << QByteArray("Hello, 1\tі ї є ў ґ Ђ №\r\n") << QByteArray("Hello, 1\tі ї є ў ґ Ђ №\r\n");
        QTest::newRow("mixed") << QByteArray("Ёжик in fog!\r\nЁЖ") << QByteArray("YOzhik in fog!\r\nYOZH");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void text()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, expected);
        QCOMPARE(Shown(LatinizeText(Cp(source))), expected);
    }

    // Exactly the 66 Russian letters change; a capital gives its small
    // letter's form in capitals.
    void oneCharacter()
    {
        const Text capitals = Cp(kCapitals);
        const Text small = Cp(kSmall);
        int changed = 0;
        for (int b = 0; b < 256; ++b) {
            // Built by count and value, so byte 0 too is a text of one character.
            const Text one(1, static_cast<char>(b));
            const Text latin = LatinizeChar(one);
            QCOMPARE(Text(LatinizeByte(static_cast<unsigned char>(b))), latin);
            const bool russian = capitals.find(one) != Text::npos || small.find(one) != Text::npos;
            QCOMPARE(latin != one, russian);
            if (russian) {
                ++changed;
                QVERIFY(!latin.empty() && latin.size() <= 3);
                for (unsigned char c : latin) QVERIFY(c == '\'' || std::isalpha(c));
            }
        }
        QCOMPARE(changed, 66);
        for (std::size_t i = 0; i < capitals.size(); ++i) {
            Text upper = LatinizeChar(small.substr(i, 1));
            // The apostrophe of ъ and ь has no capital and stays; sch from щ becomes SCH, which Щ
            // must give.
            for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            QCOMPARE(LatinizeChar(capitals.substr(i, 1)), upper);
        }
        QCOMPARE(LatinizeChar(""), Text());
        // LatinizeChar converts a text of exactly one character; three letters come back as they
        // were.
        QCOMPARE(LatinizeChar(Cp("Жук")), Cp("Жук"));
    }
};

QTEST_APPLESS_MAIN(TestLatinize)
#include "test_latinize.moc"
