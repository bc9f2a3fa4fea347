// Files in every encoding through the window: Open recognises the encoding
// (or takes the one given), the editor shows the text as UTF-8, typed
// characters go into the file's own encoding, and Save writes the document
// back in it byte for byte. A character the file's encoding cannot hold is
// saved only as UTF-8, when the user agrees; the file-name panel names the
// encoding and reopens the file in, or converts the text to, another one.
#include "encoding_commands.h"
#include "form_fixture.h"
#include "message_texts.h"
#include "temp_folder.h"
#include "text_encodings.h"

#include <QFile>
#include <QLabel>
#include <QMenu>

#include <functional>

namespace {

QString Name(TextEncoding encoding) { return QString::fromUtf8(EncodingDisplayName(encoding).data()); }

struct Files : FormFixture, TempFolder {
    void Run(const std::function<void()>& command) { form->RunCommand(command); }
    void Open(const QString& name)
    {
        dialogs.openAnswers.push_back(FileDialogResult{Path(name), 0, {}});
        Run([&] { form->Open1Click(); });
    }
    void SaveAs(const QString& name)
    {
        dialogs.saveAnswers.push_back(FileDialogResult{Path(name), 0, {}});
        Run([&] { form->Saveas1Click(); });
    }
    void Save() { Run([&] { form->Save1Click(); }); }
    void Reopen()
    {
        dialogs.messageAnswers.push_back(MsgButton::Yes);
        Run([&] { form->Reopen1Click(); });
    }
    QByteArray Text() { return QByteArray::fromStdString(memo().GetText()); }
    QString ToolTip() const { return form->findChild<QLabel*>("Panel3")->toolTip(); }
    QStringList Errors() const
    {
        QStringList errors;
        for (const MessageBoxRequest& box : dialogs.messages)
            if (box.icon == MsgIcon::Error) errors << QString::fromStdString(box.text);
        return errors;
    }
    // The panel's menu item with this text, triggered; false when there is none.
    bool Trigger(const QString& text)
    {
        const auto menu = BuildEncodingMenu(*form);
        for (QAction* item : menu->actions())
            if (item->text() == text) {
                item->trigger();
                return true;
            }
        return false;
    }
};

const QByteArray kRussian = "Съешь же ещё этих мягких французских булок,\r\nда выпей чаю.\r\n";

} // namespace

class TestFileEncodings : public QObject {
    Q_OBJECT
private slots:
    void init() { MessageTexts = EnglishStartTexts(); }
    void openTypeSaveReopen_data();
    void openTypeSaveReopen();
    void everyByteSavesUnchanged_data();
    void everyByteSavesUnchanged();
    void saveAsksBeforeUtf8_data();
    void saveAsksBeforeUtf8();
    void reopenInAnotherEncoding();
    void convertToAnotherEncoding_data();
    void convertToAnotherEncoding();
    void newDocumentIsUtf8WithLf();
    void openAtStartTakesTheGivenEncoding();
};

void TestFileEncodings::openTypeSaveReopen_data()
{
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<QByteArray>("text");  // UTF-8
    QTest::addColumn<QByteArray>("typed"); // a character the encoding holds
    QTest::addColumn<bool>("recognised");  // else opened in the encoding given
    const QByteArray west = "Falsches Üben von Xylophonmusik quält jeden größeren Zwerg.\r\n";
    const QByteArray world = "Привет\r\nмир 中文, 😀 ok\n";
    QTest::newRow("UTF-8 with Chinese and emoji") << TextEncoding::Utf8 << world << QByteArray("😀") << true;
    QTest::newRow("UTF-8 with BOM, emoji") << TextEncoding::Utf8Bom << world << QByteArray("中") << true;
    QTest::newRow("UTF-16 LE") << TextEncoding::Utf16Le << world << QByteArray("𝄞") << true;
    QTest::newRow("UTF-16 BE") << TextEncoding::Utf16Be << world << QByteArray("é") << true;
    QTest::newRow("Windows-1251") << TextEncoding::Cp1251 << kRussian + "Ёлка №5 — 100°!\r\n" << QByteArray("№")
                                  << true;
    QTest::newRow("KOI8-R with box drawing") << TextEncoding::Koi8r << kRussian + "┌──┐ итого\r\n" << QByteArray("╬")
                                             << true;
    QTest::newRow("KOI8-U") << TextEncoding::Koi8u
                            << QByteArray("Чуєш їх, доцю, га? Кумедна ж ти, прощайся без ґольфів!\n")
                            << QByteArray("Ґ") << true;
    QTest::newRow("CP866 with box drawing") << TextEncoding::Cp866 << "Таблица:\r\n╔══╗ итого\r\n" + kRussian
                                            << QByteArray("╝") << true;
    QTest::newRow("Windows-1252") << TextEncoding::Cp1252 << west + "Prix : 5 € — « ça »\r\n" << QByteArray("œ")
                                  << true;
    // ISO-8859-1 is never guessed: its files read as Windows-1252.
    QTest::newRow("ISO-8859-1") << TextEncoding::Latin1 << west << QByteArray("ÿ") << false;
}

// Open shows the file's text; unchanged, it saves the same bytes. A character
// typed in stays in the file's encoding, and the file reads back the same.
void TestFileEncodings::openTypeSaveReopen()
{
    QFETCH(TextEncoding, encoding);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, typed);
    QFETCH(bool, recognised);
    Files f;
    const QByteArray bytes = In(encoding, text);
    const std::string path = f.Write("a.txt", bytes);

    if (recognised) f.Open("a.txt");
    else f.form->OpenAtStart(path, encoding);
    QCOMPARE(f.Errors(), QStringList());
    QCOMPARE(f.ToolTip(), Name(encoding));
    QCOMPARE(f.form->FileEncoding, encoding);
    QCOMPARE(f.Text(), text);
    QCOMPARE(f.form->PanelText(2), QString("a.txt"));
    QVERIFY(!f.memo().Modified());

    f.SaveAs("same.txt");
    QCOMPARE(f.Read("same.txt"), bytes);

    f.memo().ReplaceSel(typed.toStdString());
    QVERIFY(f.memo().Modified());
    QCOMPARE(f.memo().Storage(), StorageOf(encoding));
    f.Save();
    QCOMPARE(f.Errors(), QStringList());
    QVERIFY(f.dialogs.AllAnswersUsed());
    QVERIFY(!f.memo().Modified());
    QCOMPARE(f.Read("same.txt"), In(encoding, typed + text));
    QCOMPARE(f.Read("a.txt"), bytes);

    f.Reopen();
    QCOMPARE(f.Text(), typed + text);
    QCOMPARE(f.ToolTip(), Name(encoding));
    QVERIFY(!f.memo().Modified());
}

void TestFileEncodings::everyByteSavesUnchanged_data()
{
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text"); // UTF-8
    QByteArray all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // In UTF-8 every byte from 0x80 up is out of place here, and stays as it is.
    QTest::newRow("UTF-8, stray bytes") << TextEncoding::Utf8 << all << all;
    QTest::newRow("UTF-8 with BOM, stray bytes") << TextEncoding::Utf8Bom << "\xEF\xBB\xBF" + all << all;
    for (TextEncoding encoding : kSingleByteEncodings) {
        // Byte by byte, as the system reads it; a byte the code page leaves
        // undefined is the C1 control of the same value.
        QByteArray text;
        for (int b = 0; b < 256; ++b) {
            const QByteArray one = Iconv(all.mid(b, 1), IconvName(encoding), "UTF-8");
            text += one != "<iconv failed>" ? one : QString(QChar(b)).toUtf8();
        }
        QTest::newRow(qPrintable(Name(encoding))) << encoding << all << text;
    }
}

// Every byte value, read in the encoding given, shows as its character and is
// written back unchanged.
void TestFileEncodings::everyByteSavesUnchanged()
{
    QFETCH(TextEncoding, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    Files f;
    f.form->OpenAtStart(f.Write("all.txt", bytes), encoding);
    QCOMPARE(f.Errors(), QStringList());
    QCOMPARE(f.ToolTip(), Name(encoding));
    QCOMPARE(f.Text(), text);
    f.SaveAs("copy.txt");
    QCOMPARE(f.Read("copy.txt"), bytes);
}

void TestFileEncodings::saveAsksBeforeUtf8_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QList<MsgButton>>("answers");
    QTest::addColumn<bool>("written");
    QTest::newRow("No") << false << QList<MsgButton>{MsgButton::No} << false;
    QTest::newRow("Yes") << false << QList<MsgButton>{MsgButton::Yes} << true;
    QTest::newRow("read-only file, Yes and Yes") << true << QList<MsgButton>{MsgButton::Yes, MsgButton::Yes} << true;
}

// "é" typed into a KOI8-R document, which KOI8-R lacks: the save asks first,
// naming the character and its place. No writes nothing and the document
// stays modified; Yes writes the file as UTF-8, which it is from then on.
void TestFileEncodings::saveAsksBeforeUtf8()
{
    QFETCH(bool, readOnly);
    QFETCH(QList<MsgButton>, answers);
    QFETCH(bool, written);
    Files f;
    const QByteArray bytes = In(TextEncoding::Koi8r, "Цена:\n5 рублей");
    const std::string path = f.Write("a.txt", bytes);
    if (readOnly) QFile::setPermissions(QString::fromStdString(path), QFileDevice::ReadOwner);
    f.form->OpenAtStart(path, TextEncoding::Koi8r);
    f.memo().SetSelection(StoragePos(7), StoragePos(7)); // after "5"
    f.memo().ReplaceSel("é");
    QCOMPARE(f.Text(), QByteArray("Цена:\n5é рублей"));

    for (MsgButton answer : answers) f.dialogs.messageAnswers.push_back(answer);
    f.Save();
    QVERIFY(f.dialogs.AllAnswersUsed());
    QCOMPARE(f.Errors(), QStringList());
    QCOMPARE(f.dialogs.messages.front().text,
             UiText("The text holds characters KOI8-R cannot hold (the character \"é\" (U+00E9) on line 2, column 2). "
                    "Save the file as UTF-8 instead?"));
    QCOMPARE(f.dialogs.messages.front().buttons, (std::vector<MsgButton>{MsgButton::Yes, MsgButton::No}));
    if (!written) {
        QCOMPARE(f.Read("a.txt"), bytes);
        QVERIFY(f.memo().Modified());
        QCOMPARE(f.form->PanelText(1), QString("Modified"));
        QCOMPARE(f.form->FileEncoding, TextEncoding::Koi8r);
        QCOMPARE(f.ToolTip(), QString("KOI8-R"));
        return;
    }
    QCOMPARE(f.Read("a.txt"), QByteArray("Цена:\n5é рублей"));
    QVERIFY(!f.memo().Modified());
    QCOMPARE(f.form->FileEncoding, TextEncoding::Utf8);
    QCOMPARE(f.ToolTip(), QString("UTF-8"));
    if (readOnly) {
        QCOMPARE(f.dialogs.messages.back().text, UiText("The file is read-only. Save anyway?"));
        QVERIFY(!(QFile::permissions(QString::fromStdString(path)) & QFileDevice::WriteOwner));
    }
    f.Reopen();
    QCOMPARE(f.Text(), QByteArray("Цена:\n5é рублей"));
    QCOMPARE(f.ToolTip(), QString("UTF-8"));
}

// The panel's context menu reopens the file in every encoding, the current
// one checked, after the same question as Reopen.
void TestFileEncodings::reopenInAnotherEncoding()
{
    Files f;
    QCOMPARE(f.form->findChild<QLabel*>("Panel3")->contextMenuPolicy(), Qt::CustomContextMenu);
    QStringList reopens, converts;
    for (TextEncoding encoding : kAllTextEncodings) {
        reopens << "Reopen as " + Name(encoding);
        converts << "Convert to " + Name(encoding);
    }
    {
        // Untitled: nothing to reopen; the text converts to all but its own UTF-8.
        const auto menu = BuildEncodingMenu(*f.form);
        QStringList texts, enabled, checked;
        for (QAction* item : menu->actions()) {
            if (item->isSeparator()) continue;
            texts << item->text();
            if (item->isEnabled()) enabled << item->text();
            if (item->isChecked()) checked << item->text();
        }
        QCOMPARE(texts, reopens + converts);
        QCOMPARE(enabled, converts.mid(1));
        QCOMPARE(checked, QStringList());
    }
    // "Привет" in KOI8-R is "рТЙЧЕФ" in Windows-1251.
    const QByteArray bytes = In(TextEncoding::Koi8r, "Привет");
    f.form->OpenAtStart(f.Write("a.txt", bytes), TextEncoding::Cp1251);
    QCOMPARE(f.Text(), QByteArray("рТЙЧЕФ"));
    {
        const auto menu = BuildEncodingMenu(*f.form);
        QStringList enabled, checked;
        for (QAction* item : menu->actions()) {
            if (item->isEnabled() && !item->isSeparator()) enabled << item->text();
            if (item->isChecked()) checked << item->text();
        }
        QStringList allButOwn = converts;
        allButOwn.removeAll("Convert to Windows-1251");
        QCOMPARE(enabled, reopens + allButOwn);
        QCOMPARE(checked, QStringList{"Reopen as Windows-1251"});
    }

    f.dialogs.messageAnswers.push_back(MsgButton::Yes);
    QVERIFY(f.Trigger("Reopen as KOI8-R"));
    QCOMPARE(f.dialogs.messages.back().text, MessageTexts.ConfirmQuestion);
    QCOMPARE(f.Text(), QByteArray("Привет"));
    QCOMPARE(f.ToolTip(), QString("KOI8-R"));
    QCOMPARE(f.memo().Storage(), TextEncoding::Koi8r);

    // No: nothing is read again.
    f.memo().ReplaceSel("Ну, ");
    f.dialogs.messageAnswers.push_back(MsgButton::No);
    QVERIFY(f.Trigger("Reopen as CP866"));
    QCOMPARE(f.Text(), QByteArray("Ну, Привет"));
    QVERIFY(f.memo().Modified());

    // KOI8-R bytes are not UTF-8: as UTF-8 they are stray bytes, kept as they are.
    f.dialogs.messageAnswers.push_back(MsgButton::Yes);
    QVERIFY(f.Trigger("Reopen as UTF-8"));
    QCOMPARE(f.Errors(), QStringList());
    QCOMPARE(f.Text(), bytes);
    QCOMPARE(f.ToolTip(), QString("UTF-8"));
    f.SaveAs("b.txt");
    QCOMPARE(f.Read("b.txt"), bytes);

    // Six bytes without a byte-order mark are no UTF-16: the error, and the text stays.
    f.dialogs.messageAnswers.push_back(MsgButton::Yes);
    QVERIFY(f.Trigger("Reopen as UTF-16 LE"));
    QCOMPARE(f.Errors(), QStringList{"Cannot open file " + QString::fromStdString(f.Path("b.txt")) +
                                     " as UTF-16 LE: it is not UTF-16 LE text with its byte-order mark."});
    QCOMPARE(f.Text(), bytes);
    QCOMPARE(f.ToolTip(), QString("UTF-8"));
    QVERIFY(f.dialogs.AllAnswersUsed());
}

void TestFileEncodings::convertToAnotherEncoding_data()
{
    QTest::addColumn<TextEncoding>("from");
    QTest::addColumn<QByteArray>("text"); // UTF-8, or the file's bytes for stray ones
    QTest::addColumn<TextEncoding>("to");
    QTest::addColumn<QString>("error"); // empty when it converts
    QTest::newRow("KOI8-R to UTF-8") << TextEncoding::Koi8r << kRussian << TextEncoding::Utf8 << QString();
    QTest::newRow("UTF-8 to KOI8-R") << TextEncoding::Utf8 << kRussian << TextEncoding::Koi8r << QString();
    QTest::newRow("Windows-1251 to CP866") << TextEncoding::Cp1251 << kRussian << TextEncoding::Cp866 << QString();
    QTest::newRow("UTF-8 to UTF-8 with BOM, the same text")
        << TextEncoding::Utf8 << kRussian << TextEncoding::Utf8Bom << QString();
    QTest::newRow("UTF-8 to UTF-16 BE") << TextEncoding::Utf8 << QByteArray("ok 😀\n") << TextEncoding::Utf16Be
                                        << QString();
    QTest::newRow("UTF-8 with é to KOI8-R")
        << TextEncoding::Utf8 << QByteArray("Цена:\r\n5 é") << TextEncoding::Koi8r
        << "Cannot convert the text to KOI8-R: it cannot hold the character \"é\" (U+00E9) on line 2, column 3.";
    QTest::newRow("Windows-1251 with a dash to KOI8-R")
        << TextEncoding::Cp1251 << QByteArray("a\rб — в") << TextEncoding::Koi8r
        << "Cannot convert the text to KOI8-R: it cannot hold the character \"—\" (U+2014) on line 2, column 3.";
    QTest::newRow("UTF-8 with a stray byte to UTF-16 LE")
        << TextEncoding::Utf8 << QByteArray("ab\nc\xFF") << TextEncoding::Utf16Le
        << "Cannot convert the text to UTF-16 LE: it cannot hold the byte 0xFF on line 2, column 2.";
}

// Convert turns the text into the encoding picked, which the next save writes,
// as one step that Undo takes back; a text the encoding cannot hold all of is
// refused, naming the first character that does not fit, and left alone.
void TestFileEncodings::convertToAnotherEncoding()
{
    QFETCH(TextEncoding, from);
    QFETCH(QByteArray, text);
    QFETCH(TextEncoding, to);
    QFETCH(QString, error);
    Files f;
    f.form->OpenAtStart(f.Write("a.txt", In(from, text)), from);
    QCOMPARE(f.Text(), text);

    QVERIFY(f.Trigger("Convert to " + Name(to)));
    QCOMPARE(f.Text(), text);
    if (!error.isEmpty()) {
        QCOMPARE(f.Errors(), QStringList{error});
        QCOMPARE(f.form->FileEncoding, from);
        QCOMPARE(f.ToolTip(), Name(from));
        QCOMPARE(f.memo().Storage(), StorageOf(from));
        QVERIFY(!f.memo().Modified());
        return;
    }
    QCOMPARE(f.Errors(), QStringList());
    QCOMPARE(f.form->FileEncoding, to);
    QCOMPARE(f.ToolTip(), Name(to));
    QCOMPARE(f.memo().Storage(), StorageOf(to));
    QVERIFY(f.memo().Modified());
    QCOMPARE(f.form->PanelText(1), QString("Modified"));
    f.Save();
    QCOMPARE(f.Read("a.txt"), In(to, text));
    QVERIFY(!f.memo().Modified());

    f.Run([&] { f.form->Undo1Click(); });
    QCOMPARE(f.Text(), text);
    QCOMPARE(f.memo().Storage(), StorageOf(from));
}

// A new document is UTF-8 and ends its lines with LF, whatever was open before.
void TestFileEncodings::newDocumentIsUtf8WithLf()
{
    Files f;
    QCOMPARE(f.ToolTip(), QString("UTF-8"));
    QCOMPARE(f.form->FileEncoding, TextEncoding::Utf8);
    QWidget* editor = f.form->MemoWidget();
    QTest::keyClick(editor, Qt::Key_Return);
    f.SaveAs("new.txt");
    QCOMPARE(f.Read("new.txt"), QByteArray("\n"));

    // A Windows-1251 file with CR LF breaks: Enter gives its break.
    const std::string path = f.Write("crlf.txt", In(TextEncoding::Cp1251, "Привет,\r\nмир\r\n"));
    f.form->OpenAtStart(path, TextEncoding::Cp1251);
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(f.Text(), QByteArray("\r\nПривет,\r\nмир\r\n"));

    f.dialogs.messageAnswers.push_back(MsgButton::No); // drop the change
    f.Run([&] { f.form->New1Click(); });
    QCOMPARE(f.ToolTip(), QString("UTF-8"));
    QCOMPARE(f.form->FileEncoding, TextEncoding::Utf8);
    QTest::keyClicks(editor, "a");
    QTest::keyClick(editor, Qt::Key_Return);
    f.memo().ReplaceSel("Ёж 😀");
    f.SaveAs("b.txt");
    QCOMPARE(f.Read("b.txt"), QByteArray("a\nЁж 😀"));
    QVERIFY(f.dialogs.AllAnswersUsed());
}

void TestFileEncodings::openAtStartTakesTheGivenEncoding()
{
    Files f;
    // A name that does not exist yet: an empty document under that name, no
    // error; its encoding is the one given, and Save creates the file in it.
    const std::string fresh = f.Path("new.txt");
    f.form->OpenAtStart(fresh, TextEncoding::Koi8r);
    QCOMPARE(f.Errors(), QStringList());
    QCOMPARE(f.form->CurrentFile, fresh);
    QCOMPARE(f.form->PanelText(2), QString("new.txt"));
    QCOMPARE(f.ToolTip(), QString("KOI8-R"));
    f.memo().ReplaceSel("Ёж");
    f.Save();
    QCOMPARE(f.Read("new.txt"), In(TextEncoding::Koi8r, "Ёж"));
    QCOMPARE(f.Errors(), QStringList());

    // Without one, such a name is UTF-8.
    Files g;
    g.form->OpenAtStart(g.Path("new.txt"));
    QCOMPARE(g.ToolTip(), QString("UTF-8"));
    g.memo().ReplaceSel("Ёж");
    g.Save();
    QCOMPARE(g.Read("new.txt"), QByteArray("Ёж"));
}

QTEST_MAIN(TestFileEncodings)
#include "test_file_encodings.moc"
