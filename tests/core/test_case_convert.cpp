// The case tables: exactly the 73 letter pairs of Windows-1251.
#include "case_convert.h"

#include <QTest>

// Rebuilds both case tables from a list of pairs and holds the two byte functions to them over the
// full range 0 to 255.
class TestCaseConvert : public QObject {
    Q_OBJECT
private slots:
    void pairsAreExactlyTheLetters();
};

void TestCaseConvert::pairsAreExactlyTheLetters()
{
    // lower, upper
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < 26; ++i) pairs.push_back({'a' + i, 'A' + i});
    for (int i = 0; i < 32; ++i) pairs.push_back({224 + i, 192 + i});
    const int cyrillic[][2] = {{184, 168}, {131, 129}, {144, 128}, {154, 138}, {156, 140}, {157, 141}, {158, 142}, {159, 143},
                               {162, 161}, {179, 178}, {180, 165}, {186, 170}, {188, 163}, {190, 189}, {191, 175}};
    for (const auto& p : cyrillic) pairs.push_back({p[0], p[1]});
    QCOMPARE(pairs.size(), std::size_t(73));

    std::array<int, 256> upper{}, lower{};
    // Both tables start as identity, so a byte outside the 73 pairs, a digit for instance, must
    // come back unchanged from both functions.
    for (int b = 0; b < 256; ++b) upper[b] = lower[b] = b;
    for (auto [l, u] : pairs) {
        upper[l] = u;
        lower[u] = l;
    }
    for (int b = 0; b < 256; ++b) {
        QCOMPARE(int(UpperCaseByte(static_cast<unsigned char>(b))), upper[b]);
        QCOMPARE(int(LowerCaseByte(static_cast<unsigned char>(b))), lower[b]);
    }
    QCOMPARE(int(UpperCaseByte(181)), 181); // µ has no partner

    // The text includes byte 0, so the size check catches a conversion that stops at a terminator.
    // Byte 0xE0 (224) starts the run of 32 pairs and must become 0xC0 (192).
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
    QCOMPARE(UpperCaseText(all).size(), all.size());
    QCOMPARE(static_cast<unsigned char>(UpperCaseText(all)[0xE0]), static_cast<unsigned char>(0xC0));
}

QTEST_APPLESS_MAIN(TestCaseConvert)
#include "test_case_convert.moc"
