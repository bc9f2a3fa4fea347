// The layout, cipher and latinise commands from the menu, along the routes.
#include "form_fixture.h"
#include "message_texts.h"
#include "ciphers.h"
#include "temp_folder.h"
#include "unicode_conversions.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <QTest>

// Drives the form's layout, cipher, latinise and case commands as a user would, with a scripted
// clipboard and scripted dialog answers in place of real ones. A test picks the route, which says
// whether the text comes from the editor or the clipboard and where it goes, fills both, queues
// the answers and then triggers the command. Afterwards it compares editor, clipboard, modified
// flag and the recorded boxes. Answers have to be queued before the trigger, because the command
// asks while it runs.
class TestConversionCommands : public QObject {
    Q_OBJECT
private slots:
    void layoutCommands_data();
    void layoutCommands();
    void cipherRoundTripThroughClipboard_data();
    void cipherRoundTripThroughClipboard();
    void cipherPasswordBox();
    void encryptSaveReopenDecrypt_data();
    void encryptSaveReopenDecrypt();
    void cipherRefusesCharactersOutsideItsCodePage();
    void cipherCancel_data();
    void cipherCancel();
    void cipherClipboardUnreadable();
    void latinizeConfirmation_data();
    void latinizeConfirmation();
    void progressBoxAndCancel_data();
    void progressBoxAndCancel();
};

void TestConversionCommands::layoutCommands_data()
{
    // In a route name the first letter is the source and the second the target, t for the editor
    // and c for the clipboard: t_c1 reads the editor and writes the clipboard.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("editorAfter");
    QTest::addColumn<QString>("clipboardAfter");
    // Editor "Ghbdtn, vbh!", clipboard "Руддщ Ёлка".
    QTest::newRow("EngRus1 t_t1") << "EngRus1" << "t_t1" << "Приветб мир!" << "Руддщ Ёлка";
    QTest::newRow("EngRus1 t_c1") << "EngRus1" << "t_c1" << "Ghbdtn, vbh!" << "Приветб мир!";
    // Ё stays as it is while the letters after it become "krf".
    QTest::newRow("RusEng1 c_t1") << "RusEng1" << "c_t1" << "Hello Ёkrf" << "Руддщ Ёлка";
    QTest::newRow("RusEng1 c_c1") << "RusEng1" << "c_c1" << "Ghbdtn, vbh!" << "Hello Ёkrf";
    QTest::newRow("both c_c1") << "rus_eng_rus1" << "c_c1" << "Ghbdtn, vbh!" << "Hello Ёkrf";
    QTest::newRow("both t_t1") << "rus_eng_rus1" << "t_t1" << "Приветб мир!" << "Руддщ Ёлка";
    // Only the words typed on the wrong layout change.
    QTest::newRow("fix t_t1") << "FixLayout1" << "t_t1" << "Привет, мир!" << "Руддщ Ёлка";
    QTest::newRow("fix c_c1") << "FixLayout1" << "c_c1" << "Ghbdtn, vbh!" << "Hello Ёлка";
}

void TestConversionCommands::layoutCommands()
{
    QFETCH(QString, command);
    QFETCH(QString, route);
    QFETCH(QString, editorAfter);
    QFETCH(QString, clipboardAfter);
    FormFixture f;
    // The route has to be set before the command, which reads it when triggered.
    f.form->Item(route)->trigger();
    f.memo().Load("Ghbdtn, vbh!");
    f.clipboard.text = FormFixture::cp("Руддщ Ёлка");
    f.form->Item(command)->trigger();
    QCOMPARE(FormFixture::qs(f.memo().GetText()), editorAfter);
    QCOMPARE(FormFixture::qs(*f.clipboard.text), clipboardAfter);
    QVERIFY(f.dialogs.messages.empty()); // delivered silently
}

void TestConversionCommands::cipherRoundTripThroughClipboard_data()
{
    QTest::addColumn<QString>("method");
    QTest::newRow("straight") << "method1";
    QTest::newRow("recycler") << "method2";
    QTest::newRow("zapper") << "method3";
}

void TestConversionCommands::cipherRoundTripThroughClipboard()
{
    QFETCH(QString, method);
    FormFixture f;
    f.form->Item(method)->trigger();
    f.form->c_c1->trigger();
    const Text plain = FormFixture::cp("Секрет: meet at 5\r\n");
    f.clipboard.text = plain;
    // One answer for each command: the first encrypts, the second decrypts.
    f.dialogs.inputAnswers = {std::string("ключ"), std::string("ключ")};
    f.form->Cipher1->trigger();
    // Any name other than method1 and method2 counts as Zapper, so a new row with another method
    // needs a case here.
    const CipherMethod m = method == "method1" ? CipherMethod::Straight : method == "method2" ? CipherMethod::Recycler : CipherMethod::Zapper;
    // The expected text comes straight from the cipher function, with the password in the bytes it
    // takes. Without this check a command that did nothing in both directions would still pass the
    // round trip.
    const Text encrypted = ApplyCipherUtf8(m, CipherDirection::Encrypt, plain, *PasswordBytes("ключ"));
    QVERIFY(encrypted.find('\0') == Text::npos); // the clipboard would cut the text there
    QCOMPARE(*f.clipboard.text, encrypted);
    QVERIFY(*f.clipboard.text != plain);
    f.form->Decipher1->trigger();
    QCOMPARE(*f.clipboard.text, plain);
    QCOMPARE(f.dialogs.messages.size(), std::size_t(2)); // one notice per command
    QCOMPARE(f.dialogs.messages[1].text, UiText("Text successfully went to Clipboard"));
}

// The ciphers work in Windows-1251 bytes: a text with a character it lacks is
// refused, naming the character and its place, and stays as it was.
void TestConversionCommands::cipherRefusesCharactersOutsideItsCodePage()
{
    FormFixture f;
    f.memo().Load("Привет\nмир 中文");
    // The password is given, so the refusal comes from the text and not from a cancelled box.
    f.dialogs.inputAnswers = {std::string("ключ")};
    f.form->Cipher1->trigger();
    QCOMPARE(f.memo().GetText(), Text("Привет\nмир 中文"));
    QVERIFY(!f.memo().Modified());
    QCOMPARE(f.dialogs.messages.size(), std::size_t(1));
    const UiText& error = f.dialogs.messages[0].text;
    // Columns count characters, not bytes: "мир " is four characters, so 中 is in column 5, though
    // it starts at the eighth UTF-8 byte of its line. The first letters of "line" and "column" are
    // left out so that either case matches.
    QVERIFY2(error.find("中") != UiText::npos && error.find("ine 2") != UiText::npos &&
                 error.find("olumn 5") != UiText::npos, error.c_str());
}

namespace {

// Real Russian text: a few paragraphs, and more from the system's message
// catalogues where gettext's msgunfmt is installed (the lines the ciphers
// take, Windows-1251's).
Text RussianText()
{
    Text text = "Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n"
                "В чащах юга жил бы цитрус? Да, но фальшивый экземпляр!\r\n"
                "Широкая электрификация южных губерний даст мощный толчок подъёму сельского хозяйства.\r\n"
                "«Ёлка» — 5 000 руб.? Нет: №7, 12 руб.\tИтого…\r\n";
    // Without the tool the four lines above are the whole text, so the test still runs, only on
    // less.
    if (QStandardPaths::findExecutable("msgunfmt").isEmpty()) return text;
    const QString folder = "/usr/share/locale/ru/LC_MESSAGES";
    // Sorted by name, so the same set of catalogues gives the same text on each run.
    for (const QString& name : QDir(folder).entryList({"*.mo"}, QDir::Files, QDir::Name)) {
        QProcess process;
        process.start("msgunfmt", {folder + "/" + name});
        // A catalogue that cannot be read within a minute, or that the tool rejects, is skipped
        // and the next one tried.
        if (!process.waitForFinished(60000) || process.exitCode() != 0) continue;
        // PasswordBytes serves as the test for Windows-1251 here: it gives nothing for a line with
        // other characters. One such line would make the cipher refuse the entire text.
        for (const QByteArray& line : process.readAllStandardOutput().split('\n'))
            if (PasswordBytes(line.toStdString())) text += line.toStdString() + "\n";
        // Checked after a full catalogue, so the text may end well above 65536 bytes.
        if (text.size() > 64 * 1024) break;
    }
    return text;
}

} // namespace

// An encrypted text is characters like any other: saved in UTF-8 or
// Windows-1251, opened again (its encoding recognised) and decrypted, it is
// the text again, exactly.
void TestConversionCommands::encryptSaveReopenDecrypt_data()
{
    QTest::addColumn<QString>("method");
    // The encoding travels as an int and is cast back before use.
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("password");
    const struct {
        const char* name;
        TextEncoding encoding;
    } files[] = {{"UTF-8", TextEncoding::Utf8}, {"Windows-1251", TextEncoding::Cp1251}};
    for (const auto& file : files) {
        QTest::addRow("straight, %s", file.name) << "method1" << int(file.encoding) << "ключ";
        QTest::addRow("recycler, %s", file.name) << "method2" << int(file.encoding) << "Password123";
        QTest::addRow("zapper, %s", file.name) << "method3" << int(file.encoding) << "мой пароль 2026";
    }
}

void TestConversionCommands::encryptSaveReopenDecrypt()
{
    QFETCH(QString, method);
    QFETCH(int, encoding);
    QFETCH(QString, password);
    // Static, so the catalogues are read once and not again for each of the six rows.
    static const Text plain = RussianText();
    // Declared outside the inner block, since the file has to outlast the first form.
    TempFolder folder;
    const std::string path = folder.Path("secret.txt");
    {
        FormFixture f;
        f.form->Item(method)->trigger();
        f.memo().Load(plain);
        f.dialogs.inputAnswers = {password.toStdString()};
        f.form->Cipher1->trigger();
        QVERIFY(f.memo().GetText() != plain);
        // The target is set by hand, so that Save1Click has a path and an encoding to write with.
        f.form->CurrentFile = path;
        f.form->FileEncoding = static_cast<TextEncoding>(encoding);
        f.form->Save1Click();
        QVERIFY(f.dialogs.messages.size() <= 1); // no error, no question
        QVERIFY(!f.memo().Modified());
    }
    // A second form, made after the first is gone, knows nothing but the file. Method and password
    // have to be given again, and the encoding has to be found from the bytes.
    FormFixture f;
    f.form->Item(method)->trigger();
    f.form->OpenAtStart(path);
    // Checked before decrypting: read in the wrong encoding, the characters would differ and the
    // cipher could not give the text back.
    QCOMPARE(int(f.form->FileEncoding), encoding);
    f.dialogs.inputAnswers = {password.toStdString()};
    f.form->Decipher1->trigger();
    QVERIFY(f.memo().GetText() == plain);
}

void TestConversionCommands::cipherPasswordBox()
{
    FormFixture f;
    // An empty string is an answer, the OK button with nothing typed; cancelling is std::nullopt,
    // as in cipherCancel.
    f.dialogs.inputAnswers = {std::string("")};
    f.form->Cipher1Click(f.form->Cipher1); // an empty editor still asks
    QCOMPARE(f.dialogs.inputs.size(), std::size_t(1));
    const InputBoxRequest& box = f.dialogs.inputs.front();
    QCOMPARE(box.caption, UiText("Password input"));
    QCOMPARE(box.prompt, UiText("Type in your password"));
    QCOMPARE(box.initialText, UiText());
    QCOMPARE(box.maxLength, 255);
    QVERIFY(box.masked);
    QVERIFY(!f.memo().Modified());
}

void TestConversionCommands::cipherCancel_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("notices");
    QTest::newRow("t_t1 whole text: nothing changes") << "t_t1" << false << "old" << 0;
    // Cancelling skips only the cipher, not the delivery: the source "plain" still reaches the
    // clipboard, unencrypted, and the notice appears.
    QTest::newRow("t_c1: source goes out with the notice") << "t_c1" << false << "plain" << 1;
    QTest::newRow("c_c1: clipboard written anew") << "c_c1" << false << "old" << 1;
}

void TestConversionCommands::cipherCancel()
{
    QFETCH(QString, route);
    QFETCH(bool, modified);
    QFETCH(QString, clipboard);
    QFETCH(int, notices);
    FormFixture f;
    f.form->Item(route)->trigger();
    f.memo().Load("plain");
    f.clipboard.text = "old";
    // No value stands for the Cancel button of the password box.
    f.dialogs.inputAnswers = {std::nullopt};
    f.form->Cipher1->trigger();
    QCOMPARE(f.memo().GetText(), Text("plain"));
    QCOMPARE(f.memo().Modified(), modified);
    QCOMPARE(QString::fromStdString(*f.clipboard.text), clipboard);
    QCOMPARE(int(f.dialogs.messages.size()), notices);
}

void TestConversionCommands::cipherClipboardUnreadable()
{
    FormFixture f;
    f.form->c_t1->trigger();
    f.clipboard.failing = true;
    // The clipboard is read before the password is asked for, so a failure there ends the command
    // with the error box alone.
    f.form->Decipher1->trigger(); // no password answer scripted: the box must not come
    QVERIFY(f.dialogs.inputs.empty());
    QCOMPARE(f.dialogs.messages.size(), std::size_t(1));
    QCOMPARE(f.dialogs.messages.front().text, UiText("Cannot open clipboard."));
}

void TestConversionCommands::latinizeConfirmation_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("editorAfter");
    QTest::addColumn<QString>("clipboardAfter");
    // The signs become several letters or a mark: ъ gives ', ё gives yo and Щ gives SCH, so
    // "Объём" turns into "Ob'yom".
    QTest::newRow("Yes t_t1") << "t_t1" << int(MsgButton::Yes) << "Ob'yom SCHuka" << "Жук";
    QTest::newRow("Yes c_c1") << "c_c1" << int(MsgButton::Yes) << "Объём Щука" << "ZHuk";
    QTest::newRow("No c_c1") << "c_c1" << int(MsgButton::No) << "Объём Щука" << "Жук";
    QTest::newRow("No t_t1") << "t_t1" << int(MsgButton::No) << "Объём Щука" << "Жук";
}

void TestConversionCommands::latinizeConfirmation()
{
    QFETCH(QString, route);
    QFETCH(int, answer);
    QFETCH(QString, editorAfter);
    QFETCH(QString, clipboardAfter);
    FormFixture f;
    f.form->Item(route)->trigger();
    f.memo().Load(FormFixture::cp("Объём Щука"));
    f.clipboard.text = FormFixture::cp("Жук");
    // The column holds an int, so the button is cast back here.
    f.dialogs.messageAnswers = {static_cast<MsgButton>(answer)};
    f.form->latinize1->trigger();
    QCOMPARE(FormFixture::qs(f.memo().GetText()), editorAfter);
    QCOMPARE(FormFixture::qs(*f.clipboard.text), clipboardAfter);
    // Counts writes as well as comparing the text, because writing the old text again would look
    // the same. One write is due only for Yes with the clipboard as target; No must leave it
    // untouched.
    QCOMPARE(f.clipboard.writes, answer == int(MsgButton::Yes) && route == "c_c1" ? 1 : 0);
    QCOMPARE(f.dialogs.messages.size(), std::size_t(1)); // the question only, no notice
    const MessageBoxRequest& box = f.dialogs.messages.front();
    QCOMPARE(box.text, UiText("Are you sure?"));
    QCOMPARE(box.caption, UiText("Warning"));
    QVERIFY(box.icon == MsgIcon::Warning);
    // The extra parentheses keep the comma inside the braces from splitting the macro's argument.
    QVERIFY((box.buttons == std::vector<MsgButton>{MsgButton::Yes, MsgButton::No}));
    // Enter accepts and Escape declines.
    QVERIFY(box.defaultButton == MsgButton::Yes && box.escapeButton == MsgButton::No);
}

void TestConversionCommands::progressBoxAndCancel_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("selection");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("converted");
    // The cancelled rows give no converted text, since the test returns before it would compare
    // one.
    QTest::newRow("upper case") << "u_case1" << false << false << "GHBDTN, VBH! ПРИВЕТ\r\n";
    QTest::newRow("upper case cancelled") << "u_case1" << false << true << "";
    QTest::newRow("layout in the selection") << "EngRus1" << true << false << "Ghbdtтб мир! Привет\r\n";
    QTest::newRow("layout in the selection cancelled") << "EngRus1" << true << true << "";
}

// A conversion that runs past the delay shows the progress box; its bar ends
// at the whole source, and Cancel leaves the text, the modified flag and the
// history as they were.
void TestConversionCommands::progressBoxAndCancel()
{
    QFETCH(QString, command);
    QFETCH(bool, selection);
    QFETCH(bool, cancel);
    QFETCH(QString, converted);
    FormFixture f;
    f.form->t_t1->trigger();
    const Text original = "Ghbdtn, vbh! Привет\r\n";
    f.memo().Load(original);
    // Offsets are bytes. 5 to 13 covers "n, vbh! ", all ASCII; 5 to 5 is an empty selection, for
    // which the command converts the whole text.
    f.memo().SetSelection(StoragePos(5), StoragePos(selection ? 13 : 5));
    // With no delay the box appears however short the conversion is.
    f.form->LoadProgressDelay = std::chrono::milliseconds(0);
    f.dialogs.progressCancels = {cancel};
    f.form->Item(command)->trigger();
    QCOMPARE(f.dialogs.progress.size(), std::size_t(1));
    QCOMPARE(f.dialogs.progress[0].caption, UiText(kApplicationTitle));
    QVERIFY(!f.dialogs.progress[0].what.empty());
    QVERIFY(f.dialogs.messages.empty());
    if (cancel) {
        QCOMPARE(f.memo().GetText(), original);
        QVERIFY(!f.memo().Modified());
        // Undo after a cancelled command must find nothing to take back; a step left in the
        // history would show here as a changed text.
        f.memo().Undo();
        QCOMPARE(f.memo().GetText(), original);
        return;
    }
    // The total counts source bytes, not result bytes: 8 for the selection, though its result is
    // longer.
    QCOMPARE(f.dialogs.progress[0].total, selection ? std::size_t(8) : original.size());
    // The 8 selected bytes become "тб мир! ", five Cyrillic letters of two bytes and three ASCII
    // characters, 13 bytes in all, so the caret lands at 5 + 13 = 18. Without a selection it stays
    // at 5.
    QCOMPARE(f.memo().SelStart().value, selection ? std::size_t(18) : std::size_t(5)); // after the new text
    QCOMPARE(f.dialogs.progress[0].done, f.dialogs.progress[0].total);
    QCOMPARE(FormFixture::qs(f.memo().GetText()), converted);
    QVERIFY(f.memo().Modified());
    // One Undo has to take back the entire conversion.
    f.memo().Undo();
    QCOMPARE(f.memo().GetText(), original);
}

// Unlike the guiless main, this one starts a GUI application object before the slots run.
QTEST_MAIN(TestConversionCommands)
#include "test_conversion_commands.moc"
