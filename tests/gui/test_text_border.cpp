// Every byte survives the way into the editor or onto the clipboard and back.
#include "form_fixture.h"
#include "qt_clipboard.h"
#include "text_border.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

// Pushes byte strings through the editor and the clipboard and compares what comes out byte for
// byte. The editor tests drive a FormFixture, whose clipboard is an in-memory fake, while the
// clipboard tests use a QtClipboard on the application's real one. Slots ending in _data fill the
// rows that the slot of the same name fetches and runs once per row. Exact bytes and the plain
// text seen elsewhere are checked separately, because the plain form loses the kind of line break.
class TestTextBorder : public QObject {
    Q_OBJECT
private slots:
    void editorRoundTrip_data();
    void editorRoundTrip();
    void allBytesThroughSelection();
    void typedCharactersOutsideCodePage();
    void clipboardRoundTrip_data();
    void clipboardRoundTrip();
    void foreignClipboardText_data();
    void foreignClipboardText();
    void plainTextForOtherPrograms_data();
    void plainTextForOtherPrograms();
    void zeroByteIsOneCharacter();
};

namespace {

// The counter is an int because a char can never reach 256, so the loop would not end. In
// ascending order LF (10) and CR (13) are not neighbours, so CR LF needs rows of its own.
Text AllBytes()
{
    Text all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    return all;
}

} // namespace

void TestTextBorder::editorRoundTrip_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    const Text all = AllBytes();
    QTest::newRow("bytes 0..255") << QByteArray(all.data(), all.size()) << QByteArray(all.data(), all.size());
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("lone CR and LF") << QByteArray("a\rb\nc") << QByteArray("a\rb\nc");
    QTest::newRow("LF CR") << QByteArray("\n\r") << QByteArray("\n\r");
    QTest::newRow("CR CR LF") << QByteArray("\r\r\n\r") << QByteArray("\r\r\n\r");
    // Both bytes are UTF-8 continuation bytes with no lead byte, so this is malformed text that
    // must still come back unchanged.
    QTest::newRow("nbsp and 0x98") << QByteArray("\xA0\x98") << QByteArray("\xA0\x98");
    QTest::newRow("byte 0 survives") << QByteArray("ab\0cd\0", 6) << QByteArray("ab\0cd\0", 6);
    // Seven bytes: 0, CR LF, 0, CR, 0, LF. The zero between the last CR and LF keeps them two
    // separate breaks. The length is given because QByteArray would otherwise stop at the first
    // zero.
    QTest::newRow("byte 0 beside breaks") << QByteArray("\0\r\n\0\r\0\n", 7) << QByteArray("\0\r\n\0\r\0\n", 7);
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

// Tries three ways in (Load, ReplaceAll, ReplaceSel) and two ways out (GetText, SelText).
void TestTextBorder::editorRoundTrip()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    FormFixture f;
    const std::string_view bytes(in.constData(), static_cast<std::size_t>(in.size()));
    const Text expected(out.constData(), static_cast<std::size_t>(out.size()));
    f.memo().Load(bytes);
    QCOMPARE(f.memo().GetText(), expected);
    f.memo().ReplaceAll(bytes);
    QCOMPARE(f.memo().GetText(), expected);
    f.memo().SelectAll();
    QCOMPARE(f.memo().SelText(), expected);
    f.memo().Load("<>");
    // Moves the caret from the start to between the brackets, so the insertion has text on both
    // sides: "\n\r" must give "<\n\r>".
    QTest::keyClick(f.form->MemoWidget(), Qt::Key_Right);
    f.memo().ReplaceSel(bytes);
    QCOMPARE(f.memo().GetText(), "<" + expected + ">");
}

void TestTextBorder::allBytesThroughSelection()
{
    // A selection that starts or ends inside a line break still maps back.
    FormFixture f;
    f.memo().Load("x\r\ny\rz\n");
    f.memo().SelectAll();
    QCOMPARE(f.memo().SelText(), Text("x\r\ny\rz\n"));
    // x, CR, LF, y, CR, z, LF make 7; counting CR LF as one character would give 6.
    QCOMPARE(f.memo().SelLength(), std::size_t(7)); // bytes
}

void TestTextBorder::typedCharactersOutsideCodePage()
{
    FormFixture f;
    QVERIFY(f.ShowWithEditorFocus());
    // Going by QChar works because these characters each fit in one UTF-16 unit; an emoji would be
    // split into two halves. U+240D, the picture of CR, must stay itself and not turn into a line
    // break.
    for (QChar ch : QString::fromUtf8("Яß☃\u240D"))
        QTest::sendKeyEvent(QTest::Click, f.form->MemoWidget(), static_cast<Qt::Key>(ch.toUpper().unicode()), QString(ch),
                            Qt::NoModifier);
    QCOMPARE(f.memo().GetText(), Text("Яß☃\u240D")); // nothing becomes '?'

}

void TestTextBorder::clipboardRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const Text all = AllBytes();
    QTest::newRow("bytes 0..255") << QByteArray(all.data(), all.size());
    QTest::newRow("lone CR and LF") << QByteArray("\r\n\n\r");
    QTest::newRow("byte 0 first and last") << QByteArray("\0a\r\0", 4);
    QTest::newRow("empty") << QByteArray();
}

void TestTextBorder::clipboardRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QtClipboard clipboard;
    // Puts in other text first, so a write that did nothing, even of the empty row, shows up in
    // ReadText.
    QGuiApplication::clipboard()->setText("something else");
    clipboard.WriteText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    QVERIFY(clipboard.HasText());
    QCOMPARE(clipboard.ReadText(), Text(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // Other programs see plain text with '\n' line breaks.
    const QString plain = QGuiApplication::clipboard()->text();
    QVERIFY(!plain.contains("\r\n"));
}

void TestTextBorder::foreignClipboardText_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QByteArray>("lineBreak"); // the document's
    QTest::addColumn<QByteArray>("text");
    // A bare literal is stored as a QString, which suits the first column; the byte columns need
    // an explicit QByteArray, as the types must match.
    QTest::newRow("LF lines into an LF text") << "a\nb" << QByteArray("\n") << QByteArray("a\nb");
    QTest::newRow("CR LF lines into an LF text") << "a\r\nb\r" << QByteArray("\n") << QByteArray("a\nb\n");
    QTest::newRow("LF lines into a CR LF text") << "a\nb\rc" << QByteArray("\r\n") << QByteArray("a\r\nb\r\nc");
    QTest::newRow("any character") << QString::fromUtf8("Ёж☃ café 😀") << QByteArray("\n") << QByteArray("Ёж☃ café 😀");
    QTest::newRow("NUL is U+0000, nothing cut") << QString("ab") + QChar(0) + "c" << QByteArray("\n") << QByteArray("ab\0c", 4);
    // The reverse of what WriteText puts out for byte 0, so a picture character in foreign text
    // also arrives as a zero byte.
    QTest::newRow("the NUL picture is U+0000") << QString::fromUtf8("a\u2400") << QByteArray("\n") << QByteArray("a\0", 2);
}

void TestTextBorder::foreignClipboardText()
{
    QFETCH(QString, plain);
    QFETCH(QByteArray, lineBreak);
    QFETCH(QByteArray, text);
    QtClipboard clipboard;
    QGuiApplication::clipboard()->setText(plain);
    QVERIFY(clipboard.HasText());
    QCOMPARE(clipboard.ReadText(lineBreak.toStdString()), Text(text.constData(), static_cast<std::size_t>(text.size())));

    // A picture only is no text.
    auto* picture = new QMimeData;
    picture->setImageData(QImage(2, 2, QImage::Format_RGB32));
    // The clipboard takes ownership of the mime data, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(picture);
    QVERIFY(!clipboard.HasText());
    QCOMPARE(clipboard.ReadText(), Text());
}

// What other programs get as plain text: the code page's characters, one
// '\n' for each line break of any kind, the NUL picture for byte 0.
void TestTextBorder::plainTextForOtherPrograms_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("plain");
    QTest::newRow("CR LF") << QByteArray("a\r\nb") << "a\nb";
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << "a\nb\n";
    QTest::newRow("lone LF") << QByteArray("\na\nb") << "\na\nb";
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << "a\n\nb";
    QTest::newRow("byte 0") << QByteArray("a\0b", 3) << QString::fromUtf8("a\u2400b");
    QTest::newRow("any character") << QByteArray("При\xC2\x98 😀") << QString::fromUtf8("При\u0098 😀");
    // The literal is split because b is a hex digit and would be read as part of the escape. 0xFF
    // never occurs in UTF-8, so others see U+FFFD.
    QTest::newRow("a stray byte") << QByteArray("a\xFF" "b") << QString::fromUtf8("a\uFFFDb");
}

void TestTextBorder::plainTextForOtherPrograms()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, plain);
    QtClipboard clipboard;
    clipboard.WriteText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    QCOMPARE(QGuiApplication::clipboard()->text(), plain);
    // The plain text cannot give this back: "a\r\nb" and "a\nb" look the same there, and U+FFFD no
    // longer tells which byte it replaced.
    QCOMPARE(clipboard.ReadText(), Text(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Byte 0 in the editor is a character like any other: it is selected,
// deleted and typed over as one.
void TestTextBorder::zeroByteIsOneCharacter()
{
    FormFixture f;
    QVERIFY(f.ShowWithEditorFocus());
    f.memo().Load(std::string_view("a\0\0b", 4));
    f.memo().SetSelection(StoragePos(1), StoragePos(2));
    QCOMPARE(f.memo().SelLength(), std::size_t(1));
    QCOMPARE(f.memo().SelText(), Text(1, '\0'));
    // Copies before the typing below replaces the selected zero; the paste at the end needs it.
    f.memo().CopyToClipboard();
    QTest::keyClicks(f.form->MemoWidget(), "x");
    QCOMPARE(f.memo().GetText(), Text("ax\0b", 4));
    // The caret stands after x, so Delete takes the second zero: "ax\0b" becomes "axb", and the
    // paste then puts a zero back at the same place.
    QTest::keyClick(f.form->MemoWidget(), Qt::Key_Delete);
    QCOMPARE(f.memo().GetText(), Text("axb"));
    f.memo().PasteFromClipboard();
    QCOMPARE(f.memo().GetText(), Text("ax\0b", 4));
    // Built from a count and a character, since a "\0" literal would make an empty Text.
    QCOMPARE(f.clipboard.text, std::optional<Text>(Text(1, '\0')));
}

// Widgets and the clipboard need a GUI application object, which the guiless main would not
// create.
QTEST_MAIN(TestTextBorder)
#include "test_text_border.moc"
