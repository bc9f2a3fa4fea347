// Options > Fix Layout as I Type: keys typed into the window, offscreen.
#include "form_fixture.h"

#include <QTest>

class TestFixAsTyped : public QObject {
    Q_OBJECT
private slots:
    void typing_data();
    void typing();
    void singleByteText_data();
    void singleByteText();
};

namespace {

// Presses the keys of `script` in the editor: '\b' Backspace, '\x1a' Ctrl+Z,
// '\n' Enter, '\x02' Left, '\x06' Right; any other character is typed.
void Press(QWidget* editor, const QString& script)
{
    for (const QChar c : script) {
        switch (c.unicode()) {
        case '\b': QTest::keyClick(editor, Qt::Key_Backspace); break;
        case 0x1a: QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier); break;
        case '\n': QTest::keyClick(editor, Qt::Key_Return); break;
        case 0x02: QTest::keyClick(editor, Qt::Key_Left); break;
        case 0x06: QTest::keyClick(editor, Qt::Key_Right); break;
        default:
            QTest::sendKeyEvent(QTest::Click, editor, static_cast<Qt::Key>(c.toUpper().unicode()), QString(c),
                                c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
            break;
        }
    }
}

} // namespace

void TestFixAsTyped::typing_data()
{
    QTest::addColumn<int>("clicks"); // on the Options item: 1 turns it on, 2 off again
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::newRow("space, to Russian") << 1 << "Ghbdtn " << "Привет ";
    QTest::newRow("Enter") << 1 << "ghbdtn\n" << "привет\n";
    QTest::newRow("punctuation") << 1 << "vbh!" << "мир!";
    QTest::newRow("letter keys inside") << 1 << "k.,jdm " << "любовь ";
    QTest::newRow("comma key as a comma") << 1 << "ghbdtn, " << "привет, ";
    QTest::newRow("to English") << 1 << "руддщ цщкдв " << "hello world ";
    QTest::newRow("mixed sentence") << 1 << "ghbdtn, how are you? " << "привет, how are you? ";
    QTest::newRow("not before the word ends") << 1 << "ghbdtn" << "ghbdtn";
    QTest::newRow("hyphenated") << 1 << "xnj-nj " << "что-то ";
    QTest::newRow("hyphen ends no word") << 1 << "xnj-" << "xnj-";
    QTest::newRow("hyphenated name") << 1 << "D-Bus " << "D-Bus ";
    // Digits and characters of code go on with the run: names, addresses.
    QTest::newRow("digit") << 1 << "ghbdtn2 " << "ghbdtn2 ";
    QTest::newRow("e-mail") << 1 << "ghbdtn@vbh.ru " << "ghbdtn@vbh.ru ";
    QTest::newRow("file name") << 1 << "ghbdtn_vbh " << "ghbdtn_vbh ";
    QTest::newRow("off at start") << 0 << "ghbdtn " << "ghbdtn ";
    QTest::newRow("turned off again") << 2 << "ghbdtn " << "ghbdtn ";
    QTest::newRow("right words stay") << 1 << "hello мир " << "hello мир ";
    // Taking the fix back leaves the word as typed, the caret after the
    // space; the same word is left alone from then on, other words are not.
    QTest::newRow("Ctrl+Z") << 1 << "ghbdtn \x1a" << "ghbdtn ";
    QTest::newRow("Ctrl+Z, caret stays") << 1 << "ghbdtn \x1avbh " << "ghbdtn мир ";
    QTest::newRow("Ctrl+Z, left alone") << 1 << "ghbdtn \x1aghbdtn " << "ghbdtn ghbdtn ";
    QTest::newRow("Ctrl+Z twice") << 1 << "ghbdtn \x1a\x1a" << "";
    QTest::newRow("Backspace") << 1 << "ghbdtn \b" << "ghbdtn ";
    QTest::newRow("Backspace, left alone") << 1 << "ghbdtn \bghbdtn " << "ghbdtn ghbdtn ";
    QTest::newRow("Backspace later deletes") << 1 << "ghbdtn x\b\b" << "привет";
    // Words corrected by hand stay as they are.
    QTest::newRow("letters deleted and retyped") << 1 << "ghbdtx\bn " << "ghbdtn ";
    QTest::newRow("caret came back") << 1 << "ghbdtn\x02\x06 " << "ghbdtn ";
    QTest::newRow("fix taken back, then typed on") << 1 << "ghbdtn \b\bx " << "ghbdtnx ";
}

void TestFixAsTyped::typing()
{
    QFETCH(int, clicks);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    FormFixture f;
    QVERIFY(f.ShowWithEditorFocus());
    QVERIFY(!f.form->FixAsTyped1->isChecked());
    for (int i = 0; i < clicks; ++i) f.form->FixAsTyped1->trigger();
    QCOMPARE(f.form->FixAsTyped1->isChecked(), clicks == 1);
    Press(f.form->MemoWidget(), keys);
    QCOMPARE(FormFixture::qs(f.memo().GetText()), text);
}

// In a document kept in a single-byte code page the word is found by its
// characters, and the page holds the new letters.
void TestFixAsTyped::singleByteText_data()
{
    QTest::addColumn<QByteArray>("loaded"); // Windows-1251
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("undone"); // after Ctrl+Z
    QTest::newRow("to Russian") << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2 ") << "vbh " << "Привет мир "
                                << "Привет vbh ";
    QTest::newRow("to English") << QByteArray("hello ") << "цщкдв\n" << "hello world\n" << "hello цщкдв\n";
}

void TestFixAsTyped::singleByteText()
{
    QFETCH(QByteArray, loaded);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(QString, undone);
    FormFixture f;
    QVERIFY(f.ShowWithEditorFocus());
    f.form->FixAsTyped1Click();
    f.widget()->Doc().Load(loaded.toStdString(), TextEncoding::Cp1251);
    QTest::keyClick(f.form->MemoWidget(), Qt::Key_End, Qt::ControlModifier);
    Press(f.form->MemoWidget(), keys);
    QCOMPARE(FormFixture::qs(f.memo().GetText()), text);
    QCOMPARE(f.widget()->Doc().Storage(), TextEncoding::Cp1251);
    QTest::keyClick(f.form->MemoWidget(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(FormFixture::qs(f.memo().GetText()), undone);
}

QTEST_MAIN(TestFixAsTyped)
#include "test_fix_as_typed.moc"
