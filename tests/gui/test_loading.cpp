// Loading a file in the background: the progress box and its Cancel, a file
// read completely when nobody cancels, the refusals, and what happens while
// a load is under way. Cancel leaves the previous document exactly as it was.
#include "encoding_commands.h"
#include "form_fixture.h"
#include "message_texts.h"
#include "temp_folder.h"
#include "text_encodings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <new>

#include <sys/stat.h>

namespace {

// Lines of Windows-1251 text with every kind of line break and a byte 0 (a
// control byte no text holds, so the file opens as Windows-1251), large
// enough to take several of the loader's blocks.
QByteArray BigText()
{
    QByteArray text;
    const QByteArray line = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! Hello, world.";
    const char* breaks[] = {"\r\n", "\n", "\r"};
    for (int i = 0; text.size() < 9 * 1024 * 1024; ++i) text += line + QByteArray::number(i) + breaks[i % 3];
    text[100] = '\0';
    return text;
}

// The same as the editor shows it.
QByteArray BigTextUtf8() { return Iconv(BigText(), "CP1251", "UTF-8"); }

struct Loading : FormFixture, TempFolder {
    // The document before the load: a.txt in KOI8-R, opened and edited.
    Loading()
    {
        form->LoadProgressDelay = std::chrono::milliseconds(0); // the box shows at once
        Write("a.txt", "\xF0\xD2\xC9\xD7\xC5\xD4"); // "Привет" in KOI8-R
        dialogs.openAnswers.push_back(FileDialogResult{Path("a.txt"), 0, {}});
        dialogs.progressCancels.push_back(false);
        Run(&TForm1::Open1Click);
        memo().ReplaceSel("edited ");
        dialogs.messages.clear();
        dialogs.progress.clear();
    }

    void Run(void (TForm1::*handler)(QObject*)) { form->RunCommand([&] { (form.get()->*handler)(nullptr); }); }
    QByteArray Text() { return QByteArray::fromStdString(memo().GetText()); }
    QStringList Errors() const
    {
        QStringList errors;
        for (const MessageBoxRequest& box : dialogs.messages)
            if (box.icon == MsgIcon::Error) errors << QString::fromStdString(box.text);
        return errors;
    }

    // The old document, unchanged in every part.
    void CheckOldDocument()
    {
        QCOMPARE(Text(), QByteArray::fromStdString(cp("edited Привет")));
        QVERIFY(memo().Modified());
        QCOMPARE(form->CurrentFile, Path("a.txt"));
        QCOMPARE(form->FileEncoding, TextEncoding::Koi8r);
        QCOMPARE(form->PanelText(1), QString("Modified"));
        QCOMPARE(form->PanelText(2), QString("a.txt"));
    }
};

// How each command reaches the load of `name`, answering the questions before it.
using Command = std::function<void(Loading&, const QString& name)>;

Command OpenCommand()
{
    return [](Loading& l, const QString& name) {
        l.dialogs.openAnswers.push_back(FileDialogResult{l.Path(name), 0, {}});
        l.dialogs.messageAnswers.push_back(MsgButton::No); // discard the edits
        l.Run(&TForm1::Open1Click);
    };
}
Command StartUpCommand()
{
    return [](Loading& l, const QString& name) {
        l.dialogs.messageAnswers.push_back(MsgButton::No);
        l.form->OpenAtStart(l.Path(name));
    };
}
// Reopen as reads CurrentFile: `name` replaces a.txt first.
Command ReopenCommand(TextEncoding encoding)
{
    return [encoding](Loading& l, const QString& name) {
        QFile::remove(l.dir.filePath("a.txt"));
        QVERIFY(QFile::copy(l.dir.filePath(name), l.dir.filePath("a.txt")));
        l.dialogs.messageAnswers.push_back(MsgButton::Yes);
        l.form->RunCommand([&] { l.form->ReopenAs(encoding); });
    };
}

// The commands, each with the name of the file it reads.
void AddCommandRows()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("read");
    QTest::newRow("Open") << OpenCommand() << "big.txt";
    QTest::newRow("start-up open") << StartUpCommand() << "big.txt";
    QTest::newRow("Reopen as Windows-1251") << ReopenCommand(TextEncoding::Cp1251) << "a.txt";
}

} // namespace

class TestLoading : public QObject {
    Q_OBJECT
private slots:
    void cancelKeepsOldDocument_data();
    void cancelKeepsOldDocument();
    void loadsCompletely_data();
    void loadsCompletely();
    void recognisesBeyondTheStart_data();
    void recognisesBeyondTheStart();
    void refusalEndsTheCommand_data();
    void refusalEndsTheCommand();
    void noOtherCommandWhileLoading();
    void outOfMemoryIsAnErrorBox();
};

void TestLoading::cancelKeepsOldDocument_data() { AddCommandRows(); }

void TestLoading::cancelKeepsOldDocument()
{
    QFETCH(Command, command);
    QFETCH(QString, read);
    Loading l;
    l.Write("big.txt", BigText());
    l.dialogs.progressCancels.push_back(true);
    command(l, "big.txt");

    QCOMPARE(l.dialogs.progress.size(), std::size_t(1));
    QCOMPARE(l.dialogs.progress[0].caption, UiText(kApplicationTitle));
    QVERIFY(QString::fromStdString(l.dialogs.progress[0].what).contains(read));
    QCOMPARE(l.Errors(), QStringList());
    QVERIFY(l.dialogs.AllAnswersUsed());
    l.CheckOldDocument();
    // The old text is still the editor's own: its edit can be undone.
    l.memo().Undo();
    QCOMPARE(l.Text(), QByteArray::fromStdString(FormFixture::cp("Привет")));
}

void TestLoading::loadsCompletely_data() { AddCommandRows(); }

void TestLoading::loadsCompletely()
{
    QFETCH(Command, command);
    QFETCH(QString, read);
    Loading l;
    const QByteArray text = BigText();
    l.Write("big.txt", text);
    command(l, "big.txt");

    QCOMPARE(l.Errors(), QStringList());
    QVERIFY(l.dialogs.AllAnswersUsed());
    QCOMPARE(l.dialogs.progress.size(), std::size_t(1));
    QCOMPARE(l.Text(), BigTextUtf8());
    QVERIFY(!l.memo().Modified());
    QCOMPARE(l.memo().SelStart().value, std::size_t(0));
    QCOMPARE(l.form->FileEncoding, TextEncoding::Cp1251);
    QCOMPARE(l.form->PanelText(1), QString());
    QCOMPARE(l.form->CurrentFile, l.Path(read));
    QCOMPARE(l.form->PanelText(2), read);
    QCOMPARE(l.dialogs.progress[0].done, std::size_t(text.size()));
    QCOMPARE(l.dialogs.progress[0].total, std::size_t(text.size()));
    // Saved without edits, the file is as it was read.
    l.Run(&TForm1::Save1Click);
    QFile saved(QString::fromStdString(l.form->CurrentFile));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), text);
}

// The encoding is told by the whole file, not by its start: a long ASCII
// start followed by Russian text, in UTF-8 with characters that straddle the
// places where the text is cut into pieces. Saved unchanged, each file is
// what it was.
void TestLoading::recognisesBeyondTheStart_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<QByteArray>("text"); // UTF-8
    const QByteArray ascii(5 * 1024 * 1024, 'a');
    QByteArray russianUtf8;
    for (int i = 0; i < 40000; ++i) russianUtf8 += "Жёлтый дом\r\n";
    const QByteArray russian1251 = In(TextEncoding::Cp1251, russianUtf8);
    QTest::newRow("UTF-8 after ASCII") << ascii + russianUtf8 << TextEncoding::Utf8 << ascii + russianUtf8;
    QTest::newRow("Windows-1251 after ASCII") << ascii + russian1251 << TextEncoding::Cp1251 << ascii + russianUtf8;
    QTest::newRow("KOI8-R after ASCII") << ascii + In(TextEncoding::Koi8r, russianUtf8) << TextEncoding::Koi8r
                                        << ascii + russianUtf8;
    // A sequence the end cuts short is one stray byte, kept as it is.
    QTest::newRow("UTF-8 cut short at the end") << ascii + russianUtf8 + "\xD0" << TextEncoding::Utf8
                                                << ascii + russianUtf8 + "\xD0";
    QTest::newRow("all ASCII") << ascii + "\r\nend" << TextEncoding::Utf8 << ascii + "\r\nend";
    QTest::newRow("UTF-8 with its mark") << "\xEF\xBB\xBF" + ascii + russianUtf8 << TextEncoding::Utf8Bom
                                         << ascii + russianUtf8;
    QTest::newRow("UTF-16 LE with its mark") << In(TextEncoding::Utf16Le, ascii + russianUtf8)
                                             << TextEncoding::Utf16Le << ascii + russianUtf8;
}

void TestLoading::recognisesBeyondTheStart()
{
    QFETCH(QByteArray, file);
    QFETCH(TextEncoding, encoding);
    QFETCH(QByteArray, text);
    Loading l;
    l.Write("b.txt", file);
    OpenCommand()(l, "b.txt");

    QCOMPARE(l.Errors(), QStringList());
    l.Run(&TForm1::Save1Click);
    QVERIFY(l.Read("b.txt") == file);
    QCOMPARE(l.form->FileEncoding, encoding);
    QCOMPARE(l.Text(), text);
}

// A file that cannot be read ends the command with the error box. Open has
// done its New step by then (here the edits were discarded by No); Reopen as
// leaves the old document as it was.
void TestLoading::refusalEndsTheCommand_data()
{
    using Make = std::function<void(Loading&)>; // makes "bad"
    QTest::addColumn<Make>("make");
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("keepsOld");
    const Make folder = [](Loading& l) { QVERIFY(QDir(l.dir.path()).mkdir("bad")); };
    const Make pipe = [](Loading& l) { QVERIFY(::mkfifo(l.Path("bad").c_str(), 0600) == 0); };
    const Make huge = [](Loading& l) {
        QFile file(l.dir.filePath("bad"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(kMemoCapacity) + 1)); // sparse: costs no disk
    };
    const Make noMark = [](Loading& l) { l.Write("bad", "caf\xE9"); };
    // Reopen as, once a.txt has become what `make` made.
    const auto reopenAs = [](TextEncoding encoding) -> Command {
        return [encoding](Loading& l, const QString&) {
            QFile::remove(l.dir.filePath("a.txt"));
            QVERIFY(QFile::rename(l.dir.filePath("bad"), l.dir.filePath("a.txt")));
            l.dialogs.messageAnswers.push_back(MsgButton::Yes);
            l.form->RunCommand([&] { l.form->ReopenAs(encoding); });
        };
    };
    const Command reopenAsUtf8 = reopenAs(TextEncoding::Utf8);
    QTest::newRow("Open a folder") << folder << OpenCommand() << "Cannot open file %1.\nIt is a folder." << false;
    QTest::newRow("start-up open of a pipe") << pipe << StartUpCommand() << "Cannot open file %1.\nIt is not a regular file (a device, a pipe or a socket)." << false;
    QTest::newRow("Open over the capacity") << huge << OpenCommand() << "Text exceeds memo capacity.\nThe file is larger than the 1 GiB limit." << false;
    QTest::newRow("Reopen as, now a folder") << folder << reopenAsUtf8 << "Cannot open file %1.\nIt is a folder." << true;
    QTest::newRow("Reopen as, over the capacity") << huge << reopenAsUtf8 << "Text exceeds memo capacity.\nThe file is larger than the 1 GiB limit." << true;
    QTest::newRow("Reopen as UTF-16 what has no mark")
        << noMark << reopenAs(TextEncoding::Utf16Be)
        << "Cannot open file %1 as UTF-16 BE: it is not UTF-16 BE text with its byte-order mark." << true;
}

void TestLoading::refusalEndsTheCommand()
{
    QFETCH(std::function<void(Loading&)>, make);
    QFETCH(Command, command);
    QFETCH(QString, message);
    QFETCH(bool, keepsOld);
    Loading l;
    make(l);
    const QString path = QString::fromStdString(l.Path(keepsOld ? "a.txt" : "bad"));
    command(l, "bad");

    QCOMPARE(l.Errors(), QStringList{message.contains("%1") ? message.arg(path) : message});
    QVERIFY(l.dialogs.AllAnswersUsed());
    if (keepsOld) {
        l.CheckOldDocument();
    } else {
        QCOMPARE(l.Text(), QByteArray());
        QVERIFY(!l.memo().Modified());
        QCOMPARE(l.form->CurrentFile, std::string());
        QCOMPARE(l.form->FileEncoding, TextEncoding::Utf8);
        QCOMPARE(l.form->PanelText(2), QString(kUntitledPanelText));
    }
}

// While the file is read, the menus start no other command and the window
// does not close.
void TestLoading::noOtherCommandWhileLoading()
{
    struct Meddling : ScriptedDialogs {
        std::function<void()> duringProgress;
        std::unique_ptr<IProgressBox> ShowProgress(const UiText& caption, const UiText& what) override
        {
            if (duringProgress) duringProgress();
            return ScriptedDialogs::ShowProgress(caption, what);
        }
    };
    Loading l;
    const QByteArray text = BigText();
    l.Write("big.txt", text);
    Meddling meddling;
    TForm1 form({l.clipboard, meddling, l.shell, l.memoControl, nullptr});
    form.LoadProgressDelay = std::chrono::milliseconds(0);
    form.CurrentFile = l.Path("big.txt");
    form.FileEncoding = form.DiskEncoding = TextEncoding::Cp1251; // as read
    bool closed = true;
    meddling.duringProgress = [&] {
        form.RunCommand([&] { form.New1Click(); });
        form.RunCommand([&] { form.CurrentFile = "changed"; });
        closed = form.close();
    };
    meddling.messageAnswers.push_back(MsgButton::Yes); // Reopen's question
    form.RunCommand([&] { form.Reopen1Click(); });

    QVERIFY(!closed);
    QCOMPARE(form.CurrentFile, l.Path("big.txt"));
    QCOMPARE(meddling.messages.size(), std::size_t(1)); // no save-changes question from New
    QCOMPARE(l.Text(), BigTextUtf8());
    // Once the load is over, commands run again.
    form.RunCommand([&] { form.New1Click(); });
    QCOMPARE(l.Text(), QByteArray());
}

// Running out of memory inside a command is an error box, and the program goes on.
void TestLoading::outOfMemoryIsAnErrorBox()
{
    Loading l;
    l.form->RunCommand([] { throw std::bad_alloc(); });
    QCOMPARE(l.Errors(), QStringList{"Not enough memory to complete the command."});
    l.CheckOldDocument();
}

QTEST_MAIN(TestLoading)
#include "test_loading.moc"
