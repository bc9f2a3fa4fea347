// Files in UTF-8, KOI8-R, CP866 and Windows-1251 through the window: Open
// recognises the encoding, Save writes the document back in it byte for byte,
// a file the text cannot hold is refused with the place of the character, and
// the file-name panel shows the encoding and reopens the file in another.
#include "encoding_commands.h"
#include "form_fixture.h"
#include "temp_folder.h"
#include "system_iconv.h"
#include "message_texts.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>

#include <functional>

Q_DECLARE_METATYPE(Encoding)

namespace {

// A text in an encoding, from UTF-8.
QByteArray In(Encoding encoding, const QByteArray& utf8)
{
    switch (encoding) {
    case Encoding::Cp1251: return Iconv(utf8, "UTF-8", "CP1251");
    case Encoding::Utf8: return utf8;
    case Encoding::Utf8Bom: return QByteArray("\xEF\xBB\xBF") + utf8;
    case Encoding::Koi8r: return Iconv(utf8, "UTF-8", "KOI8-R");
    case Encoding::Cp866: return Iconv(utf8, "UTF-8", "CP866");
    }
    return {};
}

QString Name(Encoding encoding) { return QString::fromUtf8(EncodingDisplayName(encoding).data()); }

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
    void Reopen()
    {
        dialogs.messageAnswers.push_back(MsgButton::Yes);
        Run([&] { form->Reopen1Click(); });
    }
    QString Text() { return qs(memo().GetText()); }
    QString ToolTip() const { return form->findChild<QLabel*>("Panel3")->toolTip(); }
    QStringList Errors() const
    {
        QStringList errors;
        for (const MessageBoxRequest& box : dialogs.messages)
            if (box.icon == MsgIcon::Error) errors << QString::fromStdString(box.text);
        return errors;
    }
};

const QByteArray kRussian = "Съешь же ещё этих мягких французских булок,\r\nда выпей чаю. Ёлка №5 — 100°!\r\n";
const QByteArray kRussianUpper = "СЪЕШЬ ЖЕ ЕЩЁ ЭТИХ МЯГКИХ ФРАНЦУЗСКИХ БУЛОК,\r\nДА ВЫПЕЙ ЧАЮ. ЁЛКА №5 — 100°!\r\n";

} // namespace

class TestFileEncodings : public QObject {
    Q_OBJECT
private slots:
    void init() { MessageTexts = EnglishStartTexts(); }
    void openConvertSaveReopen_data();
    void openConvertSaveReopen();
    void everyCarriedByteSavesUnchanged_data();
    void everyCarriedByteSavesUnchanged();
    void fileTheTextCannotHoldIsRefused_data();
    void fileTheTextCannotHoldIsRefused();
    void saveRefusesWhatTheEncodingLacks();
    void newDocumentIsWindows1251();
    void reopenInAnotherEncoding();
    void openAtStartTakesTheGivenEncoding();
};

void TestFileEncodings::openConvertSaveReopen_data()
{
    QTest::addColumn<Encoding>("encoding");
    for (Encoding e : kAllEncodings) QTest::newRow(qPrintable(Name(e))) << e;
}

// Open recognises the encoding; an unchanged document saves the same bytes;
// a converted one saves in the file's encoding and reads back the same.
void TestFileEncodings::openConvertSaveReopen()
{
    QFETCH(Encoding, encoding);
    Files f;
    // "—" has no place in KOI8-R or CP866: those files do without it.
    const bool dashless = encoding == Encoding::Koi8r || encoding == Encoding::Cp866;
    QByteArray text = kRussian;
    QByteArray upper = kRussianUpper;
    if (dashless) {
        text.replace("— ", "");
        upper.replace("— ", "");
    }
    if (encoding == Encoding::Koi8r) { // nor "№" in KOI8-R
        text.replace("№", "N");
        upper.replace("№", "N");
    }
    const QByteArray bytes = In(encoding, text);
    f.Write("a.txt", bytes);

    f.Open("a.txt");
    QCOMPARE(f.Errors(), QStringList());
    QCOMPARE(f.Text(), QString::fromUtf8(text));
    QCOMPARE(f.ToolTip(), Name(encoding));

    f.SaveAs("same.txt");
    QCOMPARE(f.Read("same.txt"), bytes);

    f.Run([&] { f.form->u_case1Click(); });
    QCOMPARE(f.Text(), QString::fromUtf8(upper));
    f.Run([&] { f.form->Save1Click(); });
    QCOMPARE(f.Errors(), QStringList());
    QCOMPARE(f.Read("same.txt"), In(encoding, upper));
    QCOMPARE(f.Read("a.txt"), bytes);

    f.Reopen();
    QCOMPARE(f.Text(), QString::fromUtf8(upper));
    QCOMPARE(f.ToolTip(), Name(encoding));
}

void TestFileEncodings::everyCarriedByteSavesUnchanged_data()
{
    QTest::addColumn<Encoding>("encoding");
    for (Encoding e : kAllEncodings) QTest::newRow(qPrintable(Name(e))) << e;
}

// Every character the encoding shares with the text, read in the encoding the
// user gives and written back byte for byte.
void TestFileEncodings::everyCarriedByteSavesUnchanged()
{
    QFETCH(Encoding, encoding);
    QByteArray model;
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n') model += static_cast<char>(b);
    model += "\r\n";
    QByteArray bytes;
    if (encoding == Encoding::Koi8r || encoding == Encoding::Cp866) {
        for (int b = 1; b < 256; ++b) {
            const QByteArray one(1, static_cast<char>(b));
            if (b != '\r' && b != '\n' && !DecodeToModel(one.toStdString(), encoding).problem) bytes += one;
        }
        bytes += "\r\n";
    } else if (encoding == Encoding::Cp1251) {
        bytes = model;
    } else {
        QByteArray withoutUndefined = model;
        withoutUndefined.replace("\x98", "");
        bytes = Iconv(withoutUndefined, "CP1251", "UTF-8");
        if (encoding == Encoding::Utf8Bom) bytes.prepend("\xEF\xBB\xBF");
    }
    Files f;
    const std::string path = f.Write("all.txt", bytes);
    f.form->OpenAtStart(path, encoding);
    QCOMPARE(f.Errors(), QStringList());
    QCOMPARE(f.ToolTip(), Name(encoding));
    f.SaveAs("copy.txt");
    QCOMPARE(f.Read("copy.txt"), bytes);
}

void TestFileEncodings::fileTheTextCannotHoldIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error"); // %1: the file's path
    QTest::newRow("Chinese in UTF-8") << QByteArray("Привет\r\nмир 中文")
                                      << "Cannot open file %1 as UTF-8. Line 2, column 5: the character \"中\" "
                                         "(U+4E2D) cannot be held in Windows-1251 text.";
    QTest::newRow("emoji in UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF" "ok 😀")
                                             << "Cannot open file %1 as UTF-8 with BOM. Line 1, column 4: the "
                                                "character \"😀\" (U+1F600) cannot be held in Windows-1251 text.";
    QTest::newRow("CP866 box drawing") << In(Encoding::Cp866, "Таблица:\r\n╔══╗ итого")
                                       << "Cannot open file %1 as CP866. Line 2, column 1: the character \"╔\" "
                                          "(U+2554) cannot be held in Windows-1251 text.";
}

// The error names the character and its place; the document is as an Open
// that fails leaves it: emptied by the New step, untitled, not modified, and
// the file is not touched.
void TestFileEncodings::fileTheTextCannotHoldIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    Files f;
    f.Write("a.txt", In(Encoding::Koi8r, "Привет"));
    f.Open("a.txt");
    const std::string bad = f.Write("bad.txt", bytes);

    f.Open("bad.txt");
    QCOMPARE(f.Errors(), QStringList{error.arg(QString::fromStdString(bad))});
    QCOMPARE(f.Text(), QString());
    QVERIFY(!f.memo().Modified());
    QCOMPARE(f.form->PanelText(2), QString(kUntitledPanelText));
    QCOMPARE(f.form->CurrentFile, std::string());
    QCOMPARE(f.ToolTip(), QString("Windows-1251"));
    QCOMPARE(f.Read("bad.txt"), bytes);
}

// A character typed into a KOI8-R document that KOI8-R lacks: the save
// refuses, the file and the document stay as they were.
void TestFileEncodings::saveRefusesWhatTheEncodingLacks()
{
    Files f;
    const QByteArray bytes = In(Encoding::Koi8r, "Цена: 5");
    f.Write("a.txt", bytes);
    f.Open("a.txt");
    f.memo().ReplaceSel(FormFixture::cp("€ "));
    f.Run([&] { f.form->Save1Click(); });
    QCOMPARE(f.Errors(), QStringList{QString("Cannot save file %1 in KOI8-R. Line 1, column 1: the character \"€\" "
                                             "(U+20AC) cannot be written in KOI8-R.")
                                         .arg(QString::fromStdString(f.Path("a.txt")))});
    QCOMPARE(f.Read("a.txt"), bytes);
    QVERIFY(f.memo().Modified());
    QCOMPARE(f.Text(), QString("€ Цена: 5"));
}

void TestFileEncodings::newDocumentIsWindows1251()
{
    Files f;
    QCOMPARE(f.ToolTip(), QString("Windows-1251"));
    f.Write("a.txt", "Привет");
    f.Open("a.txt");
    QCOMPARE(f.ToolTip(), QString("UTF-8"));
    f.Run([&] { f.form->New1Click(); });
    QCOMPARE(f.ToolTip(), QString("Windows-1251"));
    f.memo().ReplaceSel(FormFixture::cp("Пока"));
    f.SaveAs("b.txt");
    QCOMPARE(f.Read("b.txt"), In(Encoding::Cp1251, "Пока"));
}

// The panel's context menu reopens the file in the encoding picked, after the
// same question as Reopen; a file that fails in it keeps the document.
void TestFileEncodings::reopenInAnotherEncoding()
{
    Files f;
    QCOMPARE(f.form->findChild<QLabel*>("Panel3")->contextMenuPolicy(), Qt::CustomContextMenu);
    {
        const auto untitled = BuildEncodingMenu(*f.form);
        for (QAction* item : untitled->actions()) QVERIFY(!item->isEnabled());
    }
    // "Привет" in KOI8-R is "рТЙЧЕФ" in Windows-1251; too short to tell apart
    // by this pair of encodings alone, so -e picks the wrong one.
    const QByteArray bytes = In(Encoding::Koi8r, "Привет");
    const std::string path = f.Write("a.txt", bytes);
    f.form->OpenAtStart(path, Encoding::Cp1251);
    QCOMPARE(f.Text(), QString::fromUtf8(Iconv(bytes, "CP1251", "UTF-8")));

    const auto menu = BuildEncodingMenu(*f.form);
    QStringList texts;
    for (QAction* item : menu->actions()) texts << item->text();
    QCOMPARE(texts, (QStringList{"Reopen as Windows-1251", "Reopen as UTF-8", "Reopen as KOI8-R", "Reopen as CP866"}));
    QVERIFY(menu->actions()[0]->isChecked());

    f.dialogs.messageAnswers.push_back(MsgButton::Yes);
    menu->actions()[2]->trigger();
    QCOMPARE(f.dialogs.messages.back().text, MessageTexts.ConfirmQuestion);
    QCOMPARE(f.Text(), QString("Привет"));
    QCOMPARE(f.ToolTip(), QString("KOI8-R"));
    QCOMPARE(f.Errors(), QStringList());

    // KOI8-R bytes are not valid UTF-8: the error, and the text stays.
    f.memo().ReplaceSel(FormFixture::cp("Ну, "));
    f.dialogs.messageAnswers.push_back(MsgButton::Yes);
    BuildEncodingMenu(*f.form)->actions()[1]->trigger();
    QCOMPARE(f.Errors().size(), 1);
    QVERIFY2(f.Errors()[0].contains("is not valid UTF-8"), qPrintable(f.Errors()[0]));
    QCOMPARE(f.Text(), QString("Ну, Привет"));
    QCOMPARE(f.ToolTip(), QString("KOI8-R"));

    // No: nothing is read again.
    f.dialogs.messageAnswers.push_back(MsgButton::No);
    BuildEncodingMenu(*f.form)->actions()[3]->trigger();
    QCOMPARE(f.Text(), QString("Ну, Привет"));
}

// -e on the command line: the file is read in the encoding given, and a name
// that does not exist yet is saved in it.
void TestFileEncodings::openAtStartTakesTheGivenEncoding()
{
    Files f;
    const std::string fresh = f.Path("new.txt");
    f.form->OpenAtStart(fresh, Encoding::Utf8);
    QCOMPARE(f.form->CurrentFile, fresh);
    QCOMPARE(f.ToolTip(), QString("UTF-8"));
    f.memo().ReplaceSel(FormFixture::cp("Ёж"));
    f.Run([&] { f.form->Save1Click(); });
    QCOMPARE(f.Read("new.txt"), QByteArray("Ёж"));
}

QTEST_MAIN(TestFileEncodings)
#include "test_file_encodings.moc"
