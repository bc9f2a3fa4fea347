// What the window does when an edit or a save cannot go through as asked: a
// typed key past the capacity, a paste into a full editor, a read-only file.
// The text, the file and the modified flag stay as they were unless the user
// chose otherwise.
#include "form_fixture.h"
#include "message_texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class TestEditGuards : public QObject {
    Q_OBJECT
private slots:
    void init() { MessageTexts = EnglishStartTexts(); }
    void keysPastCapacity_data();
    void keysPastCapacity();
    void readOnlyFileAsks_data();
    void readOnlyFileAsks();
    void saveCancelledKeepsTheOldFile();
};

void TestEditGuards::keysPastCapacity_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("a letter") << int(Qt::Key_X) << int(Qt::NoModifier);
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("Shift+Insert pastes") << int(Qt::Key_Insert) << int(Qt::ShiftModifier);
}

// A key that would grow the text past the capacity shows the capacity
// message and changes nothing; it never ends the program.
void TestEditGuards::keysPastCapacity()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    FormFixture f;
    QVERIFY(f.ShowWithEditorFocus());
    f.clipboard.text = "pasted";
    f.memo().ReplaceAll("full text");
    f.memo().SetModified(false);
    f.memo().SetSelection(StoragePos(4), StoragePos(4));
    f.widget()->Doc().SetCapacity(9);

    QTest::keyClick(f.form->MemoWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.memo().GetText(), Text("full text"));
    QVERIFY(!f.memo().Modified());
    QCOMPARE(f.dialogs.messages.size(), std::size_t(1));
    QCOMPARE(f.dialogs.messages.front().text, UiText("Text exceeds memo capacity."));

    // Deleting still works at the limit, and typing then fits again.
    QTest::keyClick(f.form->MemoWidget(), Qt::Key_Backspace);
    QTest::keyClick(f.form->MemoWidget(), Qt::Key_X);
    QCOMPARE(f.memo().GetText(), Text("fulx text"));
    QCOMPARE(f.dialogs.messages.size(), std::size_t(1));
}

void TestEditGuards::readOnlyFileAsks_data()
{
    QTest::addColumn<bool>("russian");
    QTest::addColumn<MsgButton>("answer");
    QTest::addColumn<QString>("question");
    QTest::newRow("yes replaces it") << false << MsgButton::Yes << "The file is read-only. Save anyway?";
    QTest::newRow("no writes nothing") << false << MsgButton::No << "The file is read-only. Save anyway?";
    QTest::newRow("asked in Russian") << true << MsgButton::No << "Файл доступен только для чтения. Всё равно сохранить?";
}

void TestEditGuards::readOnlyFileAsks()
{
    QFETCH(bool, russian);
    QFETCH(MsgButton, answer);
    QFETCH(QString, question);
    QTemporaryDir dir;
    const QString path = dir.filePath("locked.txt");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("old") == 3);
    }
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);

    FormFixture f;
    if (russian) f.form->Russian1Click(f.form->Russian1);
    f.form->OpenAtStart(path.toStdString(), std::nullopt);
    f.memo().SetSelection(StoragePos(3), StoragePos(3));
    f.memo().ReplaceSel(" new");
    f.dialogs.messageAnswers.push_back(answer);
    f.form->RunCommand([&] { f.form->Save1Click(); });

    QCOMPARE(f.dialogs.messages.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(f.dialogs.messages.front().text), question);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(answer == MsgButton::Yes ? "old new" : "old"));
    QCOMPARE(f.memo().Modified(), answer != MsgButton::Yes);
    struct stat info {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0444));
}

// Save runs beside the window with the load's progress box; Cancel leaves
// the old file and a modified document.
void TestEditGuards::saveCancelledKeepsTheOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("big.txt");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("old") == 3);
    }
    FormFixture f;
    f.form->OpenAtStart(path.toStdString(), std::nullopt);
    f.memo().ReplaceAll(std::string(64u << 20, 'n'));
    f.form->LoadProgressDelay = std::chrono::milliseconds(0);
    f.dialogs.progressCancels.push_back(true);
    f.form->RunCommand([&] { f.form->Save1Click(); });
    QCOMPARE(f.dialogs.progress.size(), std::size_t(1));
    QCOMPARE(f.dialogs.progress.front().what, UiText("big.txt"));
    QVERIFY(f.dialogs.messages.empty());
    QVERIFY(f.memo().Modified());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("old"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.txt"});

    // Without Cancel the same save goes through.
    f.form->RunCommand([&] { f.form->Save1Click(); });
    QVERIFY(!f.memo().Modified());
    QCOMPARE(QFileInfo(path).size(), qint64(64u << 20));
}

QTEST_MAIN(TestEditGuards)
#include "test_edit_guards.moc"
