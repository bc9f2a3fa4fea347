/*
 * Checks three byte-shifting ciphers against formulas worked out by hand. A password of K
 * characters moves text bytes mod 256: Straight by p[j] - 2K with j cycling through 1 to K - 1,
 * Zapper by p[j] - K with j running down from K to 1, Recycler by one shift for the whole text.
 * Decryption subtracts what encryption adds. The direct functions meet the formulas first, and
 * ApplyCipher and CipherStream are then compared with results computed in one call.
 */
#include "ciphers.h"

#include <QtTest>

#include <random>
#include <vector>

using CipherFunction = Text (*)(std::string_view, std::string_view);
// Qt Test handles table cells by metatype, so the function pointer and both enums are declared
// before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(CipherFunction)
Q_DECLARE_METATYPE(CipherMethod)
Q_DECLARE_METATYPE(CipherDirection)

namespace {

// The standard fixes the mt19937 sequence for a given seed, so a failing case repeats exactly. The
// low eight bits of each draw become one byte.
Text RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    Text bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

Text AllBytes()
{
    Text all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    return all;
}

// Goes through unsigned char because plain char may be signed: byte 0xFF would then widen to -1
// instead of 255.
int At(const Text& text, std::size_t index) { return static_cast<unsigned char>(text[index]); }

// Every byte of `result` is the byte of `source` moved by `shift`, mod 256.
bool ShiftedBy(const Text& source, const Text& result, int shift)
{
    // Comparing sizes first keeps the loop from indexing past the end of result. Shifts may be
    // negative or larger than a byte: byte 3 moved by -10 gives -7, which the mask turns into 249.
    if (source.size() != result.size()) return false;
    for (std::size_t i = 0; i < source.size(); ++i)
        if (At(result, i) != ((At(source, i) + shift) & 0xFF)) return false;
    return true;
}

// Ties each direct function to the method and direction that select it in ApplyCipher. Column
// names must match the QFETCH names; a test may leave a column unread, as streamMatchesWhole does
// with transform.
void AddTransformRows()
{
    QTest::addColumn<CipherFunction>("transform");
    QTest::addColumn<CipherMethod>("method");
    QTest::addColumn<CipherDirection>("direction");
    const auto encrypt = CipherDirection::Encrypt;
    const auto decrypt = CipherDirection::Decrypt;
    QTest::newRow("straight encrypt") << &EncryptStraight << CipherMethod::Straight << encrypt;
    QTest::newRow("straight decrypt") << &DecryptStraight << CipherMethod::Straight << decrypt;
    QTest::newRow("recycler encrypt") << &EncryptRecycler << CipherMethod::Recycler << encrypt;
    QTest::newRow("recycler decrypt") << &DecryptRecycler << CipherMethod::Recycler << decrypt;
    QTest::newRow("zapper encrypt") << &EncryptZapper << CipherMethod::Zapper << encrypt;
    QTest::newRow("zapper decrypt") << &DecryptZapper << CipherMethod::Zapper << decrypt;
}

} // namespace

class TestCiphers : public QObject {
    Q_OBJECT

private slots:
    // «Hello» with a three-character password c1 c2 c3: each result byte is
    // a constant plus or minus one password character.
    void workedHello_data()
    {
        QTest::addColumn<CipherFunction>("transform");
        QTest::addColumn<QList<int>>("constants");
        QTest::addColumn<QList<int>>("keyPositions");
        QTest::addColumn<int>("sign");
        // The constants join the text byte and the length term: 'H' is 72 and K is 3, so Straight
        // has 72 - 2 * 3 = 66 when encrypting and 72 + 6 = 78 when decrypting. Positions alternate
        // 1, 2 because the third character is not used.
        QTest::newRow("1 encrypt") << &EncryptStraight << QList{66, 95, 102, 102, 105} << QList{1, 2, 1, 2, 1} << 1;
        QTest::newRow("1 decrypt") << &DecryptStraight << QList{78, 107, 114, 114, 117} << QList{1, 2, 1, 2, 1} << -1;
        QTest::newRow("2 encrypt") << &EncryptRecycler << QList{66, 95, 102, 102, 105} << QList{1, 1, 1, 1, 1} << 1;
        QTest::newRow("2 decrypt") << &DecryptRecycler << QList{78, 107, 114, 114, 117} << QList{1, 1, 1, 1, 1} << -1;
        // Zapper subtracts K once, 72 - 3 = 69, and walks the password backwards from its last
        // character: 3, 2, 1, then 3 again.
        QTest::newRow("3 encrypt") << &EncryptZapper << QList{69, 98, 105, 105, 108} << QList{3, 2, 1, 3, 2} << 1;
        QTest::newRow("3 decrypt") << &DecryptZapper << QList{75, 104, 111, 111, 114} << QList{3, 2, 1, 3, 2} << -1;
    }

    void workedHello()
    {
        QFETCH(CipherFunction, transform);
        QFETCH(QList<int>, constants);
        QFETCH(QList<int>, keyPositions);
        QFETCH(int, sign);
        // Values at both ends of the byte range and around the sign change at 128; three at a time
        // they make 14 * 14 * 14 = 2744 passwords.
        const int choices[] = {0, 1, 2, 5, 6, 7, 32, 127, 128, 129, 200, 250, 254, 255};
        for (int c1 : choices)
            for (int c2 : choices)
                for (int c3 : choices) {
                    const int c[] = {0, c1, c2, c3};
                    const Text password = {static_cast<char>(c1), static_cast<char>(c2), static_cast<char>(c3)};
                    const Text result = transform("Hello", password);
                    QCOMPARE(result.size(), 5u);
                    // With c1 = 255, Straight encryption of 'H' gives 66 + 255 = 321, which wraps
                    // to 65; decryption gives 78 - 255 = -177, which wraps to 79.
                    for (int i = 0; i < 5; ++i)
                        QCOMPARE(At(result, i), (constants[i] + sign * c[keyPositions[i]]) & 0xFF);
                }
    }

    // «Hi» with eight characters takes positions 1, 3, 5 and 7.
    void workedHiRecycler()
    {
        std::mt19937 generator(8);
        for (int round = 0; round < 3000; ++round) {
            Text password = RandomBytes(8, generator());
            // The first two rounds pin the extremes: s is 0 for zero bytes and 4 * 255 = 1020 for
            // 0xFF bytes, where 8 + 1020 = 1028 wraps to 4.
            if (round == 0) password = Text(8, '\0');
            if (round == 1) password = Text(8, '\xFF');
            const int s = At(password, 0) + At(password, 2) + At(password, 4) + At(password, 6);
            const Text encrypted = EncryptRecycler("Hi", password);
            const Text decrypted = DecryptRecycler("Hi", password);
            // Four terms bring -2 * 8 each, together -64: 'H' gives 72 - 64 = 8 and 'i' 105 - 64 =
            // 41. Decryption adds the 64 instead, hence 136 and 169.
            QCOMPARE(At(encrypted, 0), (8 + s) & 0xFF);
            QCOMPARE(At(encrypted, 1), (41 + s) & 0xFF);
            QCOMPARE(At(decrypted, 0), (136 - s) & 0xFF);
            QCOMPARE(At(decrypted, 1), (169 - s) & 0xFF);
        }
    }

    void roundTrip_data()
    {
        QTest::addColumn<CipherMethod>("method");
        QTest::newRow("straight") << CipherMethod::Straight;
        QTest::newRow("recycler") << CipherMethod::Recycler;
        QTest::newRow("zapper") << CipherMethod::Zapper;
    }

    void roundTrip()
    {
        QFETCH(CipherMethod, method);
        const auto encrypt = CipherDirection::Encrypt;
        const auto decrypt = CipherDirection::Decrypt;
        for (int k = 1; k <= 255; ++k) {
            const Text password = RandomBytes(k, k);
            // The recycler's number of terms depends on the text length, so lengths on both sides
            // of K - 1 matter. For k = 1 and 2, k - 2 is not positive and the check below drops
            // it.
            for (int length : {1, 2, k - 2, k - 1, k, k + 1, 600}) {
                if (length < 1) continue;
                const Text text = RandomBytes(length, 1000 + length);
                const Text encrypted = ApplyCipher(method, encrypt, text, password);
                QCOMPARE(encrypted.size(), text.size());
                QVERIFY2(ApplyCipher(method, decrypt, encrypted, password) == text, qPrintable(QString::number(k)));
                // Decrypting first must be undone as well. The length does not change in between,
                // so the recycler arrives at the same sum both times.
                QVERIFY(ApplyCipher(method, encrypt, ApplyCipher(method, decrypt, text, password), password) == text);
            }
        }
    }

    void emptyPasswordOrText_data() { AddTransformRows(); }

    void emptyPasswordOrText()
    {
        QFETCH(CipherFunction, transform);
        const Text all = AllBytes();
        QVERIFY(transform(all, "") == all);
        QVERIFY(transform("", "secret").empty());
        QVERIFY(transform("", "").empty());
    }

    void applyCipherPicksTransform_data() { AddTransformRows(); }

    void applyCipherPicksTransform()
    {
        QFETCH(CipherFunction, transform);
        QFETCH(CipherMethod, method);
        QFETCH(CipherDirection, direction);
        const Text text = RandomBytes(50, 1);
        const Text password = "a few words";
        QVERIFY(ApplyCipher(method, direction, text, password) == transform(text, password));
    }

    void straightIgnoresLastCharacter()
    {
        const Text text = RandomBytes(700, 2);
        // Starts at 2 because with K = 1 the only character does count for Straight. The XOR with
        // a nonzero value guarantees that the last byte really changes.
        for (int k = 2; k <= 255; ++k) {
            Text password = RandomBytes(k, 3000 + k);
            Text other = password;
            other.back() = static_cast<char>(other.back() ^ 0x5A);
            QVERIFY(EncryptStraight(text, password) == EncryptStraight(text, other));
            QVERIFY(DecryptStraight(text, password) == DecryptStraight(text, other));
            // Zapper takes position K for the first text byte, so the same change must show here.
            QVERIFY(EncryptZapper(text, password) != EncryptZapper(text, other));
        }
        QVERIFY(ShiftedBy(text, EncryptStraight(text, "xy"), 'x' - 4));
    }

    // A password of one character moves every byte by the same amount.
    void oneCharacterPassword_data()
    {
        QTest::addColumn<CipherFunction>("transform");
        QTest::addColumn<int>("factor");
        QTest::addColumn<int>("constant");
        QTest::newRow("straight encrypt adds p - 2") << &EncryptStraight << 1 << -2;
        QTest::newRow("straight decrypt") << &DecryptStraight << -1 << 2;
        // No position from 1 up lies below K = 1, so the sum is empty and the shift is 0.
        QTest::newRow("recycler encrypt leaves the text") << &EncryptRecycler << 0 << 0;
        QTest::newRow("recycler decrypt") << &DecryptRecycler << 0 << 0;
        QTest::newRow("zapper encrypt adds p - 1") << &EncryptZapper << 1 << -1;
        QTest::newRow("zapper decrypt") << &DecryptZapper << -1 << 1;
    }

    void oneCharacterPassword()
    {
        QFETCH(CipherFunction, transform);
        QFETCH(int, factor);
        QFETCH(int, constant);
        const Text all = AllBytes();
        for (int p = 0; p < 256; ++p)
            QVERIFY2(ShiftedBy(all, transform(all, Text(1, static_cast<char>(p))), factor * p + constant),
                     qPrintable(QString::number(p)));
    }

    // The recycler's one shift sums p[j] - 2K over j = 1, 1 + T, ... below K.
    void recyclerShift_data()
    {
        QTest::addColumn<int>("passwordLength");
        QTest::addColumn<int>("textLength");
        QTest::addColumn<QList<int>>("positions");
        QTest::newRow("T = K - 1: first only") << 8 << 7 << QList{1};
        QTest::newRow("T = K - 2: two terms") << 8 << 6 << QList{1, 7};
        QTest::newRow("Hi") << 8 << 2 << QList{1, 3, 5, 7};
        QTest::newRow("T = 1: all but the last") << 8 << 1 << QList{1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("T = 3") << 10 << 3 << QList{1, 4, 7};
        QTest::newRow("K = 2, T = 1") << 2 << 1 << QList{1};
        QTest::newRow("K = 1: no terms") << 1 << 1 << QList<int>{};
        QTest::newRow("K = 255, T = 254") << 255 << 254 << QList{1};
        QTest::newRow("K = 255, T = 253") << 255 << 253 << QList{1, 254};
        QTest::newRow("K = 255, T = 100") << 255 << 100 << QList{1, 101, 201};
        QTest::newRow("long text") << 255 << 5000 << QList{1};
    }

    void recyclerShift()
    {
        QFETCH(int, passwordLength);
        QFETCH(int, textLength);
        QFETCH(QList<int>, positions);
        const Text password = RandomBytes(passwordLength, 77);
        const Text text = RandomBytes(textLength, 78);
        int shift = 0;
        // Positions count from 1, hence j - 1. For K = 8 and T = 6 the terms are 1 and 7, giving
        // p[1] + p[7] - 32; the next position, 13, is past K and ends the sum.
        for (int j : positions) shift += At(password, j - 1) - 2 * passwordLength;
        QVERIFY(ShiftedBy(text, EncryptRecycler(text, password), shift));
        QVERIFY(ShiftedBy(text, DecryptRecycler(text, password), -shift));
    }

    // Key positions start afresh: a part decrypts alone only when it meets the
    // same key positions and, for the recycler, the same shift.
    void partialDecrypt_data()
    {
        QTest::addColumn<CipherMethod>("method");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("restored");
        // Password "abcde": K = 5.
        QTest::newRow("recycler, part of K - 1") << CipherMethod::Recycler << 3 << 4 << true;
        // All 40 bytes were encrypted with the single term 'a' - 10 = 87, and a part of 4 bytes
        // yields the same. With 3 bytes position 4 joins in, adding 'd' - 10 = 90, so 177 is
        // subtracted instead of 87.
        QTest::newRow("recycler, part shorter than K - 1") << CipherMethod::Recycler << 3 << 3 << false;
        // Straight repeats after K - 1 = 4 bytes, so a start at 8 falls on position 1 again, while
        // the start at 5 in the next row falls on position 2.
        QTest::newRow("straight, whole cycles of K - 1") << CipherMethod::Straight << 8 << 10 << true;
        QTest::newRow("straight, cycles of K") << CipherMethod::Straight << 5 << 10 << false;
        // Zapper repeats after K = 5 bytes: a start at 10 meets position 5 afresh, while a start
        // at 8 falls on position 2.
        QTest::newRow("zapper, whole cycles of K") << CipherMethod::Zapper << 10 << 10 << true;
        QTest::newRow("zapper, cycles of K - 1") << CipherMethod::Zapper << 8 << 10 << false;
    }

    void partialDecrypt()
    {
        QFETCH(CipherMethod, method);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(bool, restored);
        const Text text = RandomBytes(40, 5);
        const Text encrypted = ApplyCipher(method, CipherDirection::Encrypt, text, "abcde");
        const Text part = ApplyCipher(method, CipherDirection::Decrypt, encrypted.substr(start, length), "abcde");
        QCOMPARE(part == text.substr(start, length), restored);
    }

    void streamMatchesWhole_data() { AddTransformRows(); }

    // Pieces split around K - 1, where the recycler stops holding back.
    void streamMatchesWhole()
    {
        QFETCH(CipherMethod, method);
        QFETCH(CipherDirection, direction);
        // All pieces append to the same out. Finish must come last, since bytes may still be held
        // back until then.
        auto streamed = [&](const Text& password, const std::vector<std::string_view>& pieces) {
            CipherStream stream(method, direction, password);
            Text out;
            for (auto piece : pieces) stream.Feed(piece, out);
            stream.Finish(out);
            return out;
        };
        for (int k : {0, 1, 2, 3, 8, 100, 255}) {
            const Text password = RandomBytes(k, 90 + k);
            for (int length : {0, 1, k - 3, k - 2, k - 1, k, k + 1, 3000}) {
                if (length < 0) continue;
                const Text text = RandomBytes(length, 4000 + length);
                const std::string_view view = text;
                const Text whole = ApplyCipher(method, direction, text, password);
                for (int split = 0; split <= length; ++split) {
                    // Long texts try only splits up to K + 2 and the last two: for K = 100 and T =
                    // 3000 that means 0 to 102, 2999 and 3000.
                    if (split > k + 2 && split < length - 1) continue;
                    QVERIFY2(streamed(password, {view.substr(0, split), "", view.substr(split)}) == whole,
                             qPrintable(QStringLiteral("K %1, T %2, split %3").arg(k).arg(length).arg(split)));
                }
                // One byte per Feed is the finest split. An empty text gives no pieces at all, so
                // Finish runs alone.
                std::vector<std::string_view> bytes;
                for (std::size_t i = 0; i < view.size(); ++i) bytes.push_back(view.substr(i, 1));
                QVERIFY(streamed(password, bytes) == whole);
            }
        }
    }
};

QTEST_APPLESS_MAIN(TestCiphers)
#include "test_ciphers.moc"
