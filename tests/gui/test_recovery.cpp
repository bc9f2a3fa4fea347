// Crash recovery through the window: a window keeps a record of its unsaved
// changes; a window that ends without saving (here: its record copied aside
// before it goes, as a kill would leave it) has its changes offered to the
// next one, which restores the exact bytes, the file's name and encoding,
// or deletes the record, or keeps it for later.
#include "disk_commands.h"
#include "form_fixture.h"
#include "language_tables.h"
#include "message_texts.h"
#include "recovery_keeper.h"
#include "temp_folder.h"

#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QTest>

#include <memory>

namespace {

const std::string kKoi8 = "\xf0\xd2\xc9\xd7\xc5\xd4\r\n"; // "Привет" in KOI8-R

QStringList Records(const QString& folder) { return QDir(folder).entryList({"*.vrec"}, QDir::Files); }

// A window keeping its records in `state`, and the folder a crashed window
// left its record in.
struct Window : FormFixture {
    explicit Window(const QString& state)
    {
        form->StartRecovery(state.toStdString());
    }
    std::string Stored()
    {
        std::string bytes;
        memo().ForEachTextSpan([&](std::string_view span) { bytes.append(span); });
        return bytes;
    }
    void Type(std::string_view text) { memo().ReplaceSel(text); }
};

struct Folders : TempFolder {
    QString state = dir.filePath("state");
    QString crashed = dir.filePath("crashed");
    // What a kill leaves: the window's record as it is on disk now.
    void Crash(Window& window)
    {
        window.form->Recovery()->Flush();
        QDir().mkpath(crashed);
        const QString record = QString::fromStdString(window.form->Recovery()->Writer()->Path());
        QVERIFY(QFile::copy(record, crashed + "/" + QFileInfo(record).fileName()));
    }
};

} // namespace

class TestRecovery : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void namedFileComesBackInItsEncoding();
    void changedFileIsNotReplayedOver();
    void fileChangedOnDiskIsCopied();
    void damagedRecordRecoversItsStart();
    void recordGoes_data();
    void recordGoes();
    void encryptionLeavesNoPlaintext();
    void questionInRussian();
    void recordThatCannotBeWrittenIsSaid();
};

void TestRecovery::answers_data()
{
    QTest::addColumn<MsgButton>("answer");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<int>("recordsLeft");
    QTest::newRow("Yes") << MsgButton::Yes << true << 1;  // the window goes on with it
    QTest::newRow("No") << MsgButton::No << false << 0;
    QTest::newRow("Later") << MsgButton::Later << false << 1;
}

// An untitled document typed into, with every kind of byte.
void TestRecovery::answers()
{
    QFETCH(MsgButton, answer);
    QFETCH(bool, restored);
    QFETCH(int, recordsLeft);
    Folders folders;
    const std::string typed = std::string("Привет, мир\r\nx\0y 中文 😀\n", 33);
    {
        Window first(folders.state);
        first.Type("draft");
        first.memo().SelectAll();
        first.Type(typed);
        first.memo().SetSelection(StoragePos(0), StoragePos(2));
        first.memo().ClearSelection();
        folders.Crash(first);
    }
    QCOMPARE(Records(folders.state).size(), 0); // the window ended cleanly

    Window second(folders.crashed);
    second.dialogs.messageAnswers = {answer};
    second.form->OfferRecovery();
    QCOMPARE(second.dialogs.messages.size(), std::size_t(1));
    const MessageBoxRequest& box = second.dialogs.messages[0];
    QVERIFY(box.text.find("an untitled document") != std::string::npos);
    QCOMPARE(box.buttons, (std::vector<MsgButton>{MsgButton::Yes, MsgButton::No, MsgButton::Later}));
    QCOMPARE(box.defaultButton, MsgButton::Yes);
    QCOMPARE(box.escapeButton, MsgButton::Later);
    const std::string expected = typed.substr(2);
    QCOMPARE(second.Stored(), restored ? expected : std::string());
    QCOMPARE(second.memo().Modified(), restored);
    QCOMPARE(second.form->PanelText(1), restored ? QString("Modified") : QString());
    QCOMPARE(Records(folders.crashed).size(), recordsLeft);
    // Recovered, the text goes on being kept in the same record.
    if (restored) {
        second.Type("!");
        second.form->Recovery()->Flush();
        QCOMPARE(QString::fromStdString(second.form->Recovery()->Writer()->Path()),
                 folders.crashed + "/" + Records(folders.crashed)[0]);
    }
    // Later asks again at the next start; No asked nothing more.
    Window third(folders.crashed);
    third.dialogs.messageAnswers = {MsgButton::Later};
    third.form->OfferRecovery();
    QCOMPARE(third.dialogs.messages.size(), std::size_t(answer == MsgButton::Later ? 1 : 0));
}

void TestRecovery::namedFileComesBackInItsEncoding()
{
    Folders folders;
    const std::string path = folders.Write("письмо.txt", QByteArray::fromStdString(kKoi8 + "end"));
    {
        Window first(folders.state);
        first.form->OpenAtStart(path, TextEncoding::Koi8r);
        QCOMPARE(first.Stored(), kKoi8 + "end");
        first.memo().SetSelection(StoragePos(3), StoragePos(3));
        first.Type("ж");
        QCOMPARE(first.Stored(), std::string("\xf0\xd2\xc9\xd6\xd7\xc5\xd4\r\nend"));
        folders.Crash(first);
    }
    Window second(folders.crashed);
    second.dialogs.messageAnswers = {MsgButton::Yes};
    second.form->OfferRecovery();
    QVERIFY(second.dialogs.messages[0].text.find("\"письмо.txt\"") != std::string::npos);
    QCOMPARE(second.Stored(), std::string("\xf0\xd2\xc9\xd6\xd7\xc5\xd4\r\nend"));
    QCOMPARE(second.memo().Storage(), TextEncoding::Koi8r);
    QCOMPARE(second.form->FileEncoding, TextEncoding::Koi8r);
    QCOMPARE(second.form->CurrentFile, path);
    QCOMPARE(second.form->PanelText(2), QString("письмо.txt"));
    QVERIFY(second.memo().Modified());
    QCOMPARE(folders.Read("письмо.txt"), QByteArray::fromStdString(kKoi8 + "end")); // not saved
    second.Type("!");
    second.form->Save1Click();
    QCOMPARE(folders.Read("письмо.txt"), QByteArray::fromStdString("!\xf0\xd2\xc9\xd6\xd7\xc5\xd4\r\nend"));
    QCOMPARE(Records(folders.crashed).size(), 0);
}

// The edits were made to the file as it was; replayed over another text they
// would make nonsense, so the record is kept and the user told.
void TestRecovery::changedFileIsNotReplayedOver()
{
    Folders folders;
    const std::string path = folders.Write("a.txt", "one two");
    {
        Window first(folders.state);
        first.form->OpenAtStart(path);
        first.Type("zero ");
        folders.Crash(first);
    }
    folders.Write("a.txt", "changed by another program");
    Window second(folders.crashed);
    second.dialogs.messageAnswers = {MsgButton::Yes};
    second.form->OfferRecovery();
    QCOMPARE(second.dialogs.messages.size(), std::size_t(2));
    QVERIFY(second.dialogs.messages[1].text.find("the file has changed") != std::string::npos);
    QCOMPARE(second.dialogs.messages[1].icon, MsgIcon::Error);
    QCOMPARE(second.Stored(), std::string());
    QVERIFY(!second.memo().Modified());
    QCOMPARE(Records(folders.crashed).size(), 1);
}

// Once the window notices that the file changed on disk, the record copies the
// text, which then comes back whatever the file holds.
void TestRecovery::fileChangedOnDiskIsCopied()
{
    Folders folders;
    const std::string path = folders.Write("a.txt", "one two");
    {
        Window first(folders.state);
        first.form->OpenAtStart(path);
        first.Type("zero ");
        folders.Write("a.txt", "changed by another program, and longer");
        first.dialogs.messageAnswers = {kKeepMineButton}; // the window's question about the change
        first.form->DiskFileChanged();
        QCOMPARE(first.dialogs.messages.size(), std::size_t(1));
        first.Type("and ");
        folders.Crash(first);
    }
    Window second(folders.crashed);
    second.dialogs.messageAnswers = {MsgButton::Yes};
    second.form->OfferRecovery();
    QCOMPARE(second.dialogs.messages.size(), std::size_t(1));
    QCOMPARE(second.Stored(), std::string("zero and one two"));
    QCOMPARE(second.form->CurrentFile, path);
}

void TestRecovery::damagedRecordRecoversItsStart()
{
    Folders folders;
    {
        Window first(folders.state);
        first.Type("kept ");
        first.form->Recovery()->Flush();
        first.Type("torn");
        folders.Crash(first);
    }
    const QString record = folders.crashed + "/" + Records(folders.crashed)[0];
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(file.size() - 3)); // cut inside the last edit
    file.close();
    Window second(folders.crashed);
    second.dialogs.messageAnswers = {MsgButton::Yes};
    second.form->OfferRecovery();
    QCOMPARE(second.dialogs.messages.size(), std::size_t(2));
    QVERIFY(second.dialogs.messages[1].text.find("was damaged") != std::string::npos);
    QCOMPARE(second.Stored(), std::string("kept "));
    // The torn end is cut away before the record goes on.
    second.Type("X");
    second.form->Recovery()->Flush();
    QFile again(record);
    QVERIFY(again.open(QIODevice::ReadOnly));
    const std::string bytes = again.readAll().toStdString();
    const ParsedRecovery parsed = ParseRecovery(bytes);
    QVERIFY(!parsed.damaged);
    ChunkedText text(parsed.baseText);
    ReplayRecovery(parsed, text);
    std::string replayed;
    text.CopyTo(0, text.Size(), replayed);
    QCOMPARE(replayed, std::string("Xkept "));
}

void TestRecovery::recordGoes_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("Save") << "save";
    QTest::newRow("New, discarding") << "new";
    QTest::newRow("Open another file") << "open";
    QTest::newRow("Quit, discarding") << "quit";
    QTest::newRow("Undo back to the saved text") << "undo";
}

void TestRecovery::recordGoes()
{
    QFETCH(QString, step);
    Folders folders;
    const std::string path = folders.Write("a.txt", "text");
    const std::string other = folders.Write("b.txt", "other");
    auto window = std::make_unique<Window>(folders.state);
    window->form->OpenAtStart(path);
    window->memo().SetSelection(StoragePos(4), StoragePos(4));
    window->Type(" more");
    window->form->Recovery()->Flush();
    QCOMPARE(Records(folders.state).size(), 1);
    if (step == "save") {
        window->form->Save1Click();
        QCOMPARE(folders.Read("a.txt"), QByteArray("text more"));
    } else if (step == "new") {
        window->dialogs.messageAnswers = {MsgButton::No};
        window->form->New1Click();
    } else if (step == "open") {
        window->dialogs.messageAnswers = {MsgButton::No};
        window->dialogs.openAnswers = {FileDialogResult{other, 0, {}}};
        window->form->Open1Click();
        QCOMPARE(window->Stored(), std::string("other"));
    } else if (step == "quit") {
        window->dialogs.messageAnswers = {MsgButton::No};
        window->form->Quit1Click();
        window.reset();
    } else if (step == "undo") {
        window->memo().Undo();
        QVERIFY(!window->memo().Modified());
    }
    QCOMPARE(Records(folders.state).size(), 0);
    if (!window) return;
    // A change after that starts a record that replays over what is now saved.
    window->Type("#");
    folders.Crash(*window);
    const std::string expected = window->Stored();
    window.reset();
    Window next(folders.crashed);
    next.dialogs.messageAnswers = {MsgButton::Yes};
    next.form->OfferRecovery();
    QCOMPARE(next.Stored(), expected);
}

// After encryption the record holds the encrypted text and nothing of the plain one.
void TestRecovery::encryptionLeavesNoPlaintext()
{
    Folders folders;
    Window window(folders.state);
    window.Type("Секретный план: meet at noon");
    window.form->Recovery()->Flush();
    const QString record = folders.state + "/" + Records(folders.state)[0];
    auto holds = [&](const char* text) {
        QFile file(record);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
    };
    QVERIFY(holds("meet at noon"));
    window.dialogs.inputAnswers = {std::string("ключ"), std::string("ключ")};
    window.form->Cipher1->trigger();
    const std::string encrypted = window.Stored();
    QVERIFY(encrypted.find("meet") == std::string::npos);
    window.form->Recovery()->Flush();
    QVERIFY(!holds("meet at noon"));
    QVERIFY(!holds("Секрет"));
    QVERIFY(!holds("noon"));
    folders.Crash(window);
    Window next(folders.crashed);
    next.dialogs.messageAnswers = {MsgButton::Yes};
    next.form->OfferRecovery();
    QCOMPARE(next.Stored(), encrypted);
}

void TestRecovery::questionInRussian()
{
    Folders folders;
    {
        Window first(folders.state);
        first.Type("черновик");
        folders.Crash(first);
    }
    Window second(folders.crashed);
    second.form->Russian1->trigger();
    second.dialogs.messageAnswers = {MsgButton::Later};
    second.form->OfferRecovery();
    QVERIFY(second.dialogs.messages[0].text.find("Восстановить их?") != std::string::npos);
    QVERIFY(second.dialogs.messages[0].text.find(kRussianRecoveryTexts.untitled) != std::string::npos);
}

// A state folder that cannot be made: typing goes on, and the status bar says
// the changes are not kept.
void TestRecovery::recordThatCannotBeWrittenIsSaid()
{
    Folders folders;
    folders.Write("state", "a file where the folder should be");
    Window window(folders.state);
    window.Type("typed");
    QCOMPARE(window.Stored(), std::string("typed"));
    QVERIFY(!window.form->Recovery()->Writer());
    QVERIFY(window.form->statusBar()->currentMessage().contains("cannot be kept for recovery"));
    QVERIFY(window.form->statusBar()->currentMessage().contains("Not a directory"));

    // Once a record can be made, it starts from the whole text: the change it missed is in it.
    window.form->Recovery()->retryPause = std::chrono::milliseconds(0);
    QVERIFY(QFile::remove(folders.state));
    window.Type(" on");
    QVERIFY(window.form->Recovery()->Writer());
    QCOMPARE(window.form->Recovery()->Error(), 0);
    folders.Crash(window);
    Window next(folders.crashed);
    next.dialogs.messageAnswers = {MsgButton::Yes};
    next.form->OfferRecovery();
    QCOMPARE(next.Stored(), std::string("typed on"));
}

QTEST_MAIN(TestRecovery)
#include "test_recovery.moc"
