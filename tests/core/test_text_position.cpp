// Lines and columns for messages: CR LF, a lone CR and a lone LF each end a
// line, columns count characters from 1, and pieces may split anywhere.
#include "text_position.h"
#include "utf8_codec.h"

#include <QTest>

// Checks that the line and column come out the same however the text is fed in. Each row's text
// goes through AdvanceUtf8 in two pieces, cut at every byte offset, then through Advance one
// decoded character at a time. A separate case feeds raw bytes through AdvanceBytes.
class TestTextPosition : public QObject {
    Q_OBJECT
private slots:
    void rules_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::newRow("empty") << QByteArray() << 1 << 1;
        QTest::newRow("characters, not bytes") << QByteArray("Привет 中") << 1 << 9;
        QTest::newRow("CR LF is one break") << QByteArray("ab\r\ncd") << 2 << 3;
        QTest::newRow("lone CR and lone LF") << QByteArray("a\rb\nc\r\n\r\nxy") << 5 << 3;
        QTest::newRow("LF CR is two breaks") << QByteArray("a\n\r") << 3 << 1;
        QTest::newRow("ends with CR") << QByteArray("ab\r") << 2 << 1;
        // Longer than the 16 bytes the counts take at a time, breaks anywhere among them.
        QTest::newRow("long lines") << QByteArray("Съешь же ещё этих мягких булок\r\nи 中文 emoji 😀 тоже,\n"
                                                  "и ещё одна строка подлиннее\r\r\nбез конца строки и ещё, и ещё 😀😀 и ещё")
                                    << 5 << 39;
    }
    void rules()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(int, line);
        QFETCH(int, column);
        const std::string_view text(utf8.constData(), std::size_t(utf8.size()));
        // Both ends are included, so either piece may be empty; cuts also fall inside a character
        // and between CR and LF.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            TextPosition pieces;
            pieces.AdvanceUtf8(text.substr(0, cut));
            pieces.AdvanceUtf8(text.substr(cut));
            QCOMPARE(int(pieces.Line()), line);
            QCOMPARE(int(pieces.Column()), column);
        }
        TextPosition each;
        for (std::size_t i = 0; i < text.size();) {
            char32_t ch = 0;
            std::size_t length = 0;
            // A failed check returns from the method, so the loop never steps on with a length of
            // 0.
            QVERIFY(DecodeUtf8Char(text.substr(i), ch, length) == Utf8Result::Ok);
            each.Advance(ch);
            i += length;
        }
        QCOMPARE(int(each.Line()), line);
        QCOMPARE(int(each.Column()), column);
    }

    // The CR LF split between the calls is one break, and the two bytes after it, never valid in
    // UTF-8, take a column each: 1 + 2 = 3.
    void bytesAreCharacters()
    {
        TextPosition position;
        position.AdvanceBytes("x\r");
        position.AdvanceBytes("\n\xC0\xC1");
        QCOMPARE(int(position.Line()), 2);
        QCOMPARE(int(position.Column()), 3);
    }
};

QTEST_APPLESS_MAIN(TestTextPosition)
#include "test_text_position.moc"
