// The file behind the document, as other programs change it: the questions
// when it is written, replaced by a rename or deleted, Save over a file that
// changed, the recent files, a dropped file, and the reasons of open errors.
// Offscreen, with the scripted dialogs, the fake watcher and real files.
#include "desktop_recent_files.h"
#include "disk_commands.h"
#include "edit_view.h"
#include "fake_clipboard.h"
#include "fake_file_watcher.h"
#include "memo_control.h"
#include "message_texts.h"
#include "qt_file_watcher.h"
#include "recent_files.h"
#include "scripted_dialogs.h"
#include "temp_folder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>
#include <ctime>

namespace {

const QByteArray kOld = "old text";
const QByteArray kNew = "new text from elsewhere";

FileDialogResult Chosen(const std::string& path) { return {path, 0, {}}; }

// A main window whose file is watched by the fake watcher, with its recent
// files kept in the temporary folder.
struct Disk : TempFolder {
    FakeClipboard clipboard;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    MemoControl memoControl{clipboard};
    FakeFileWatcher watcher;
    RecentFiles recent{Path(".state/recent-files")};
    std::unique_ptr<TForm1> form;

    Disk()
    {
        form = std::make_unique<TForm1>(
            TForm1::Services{clipboard, dialogs, shell, memoControl, memoControl.Widget(), &watcher, &recent});
        Form1 = form.get();
        Write("a.txt", kOld);
    }
    ~Disk()
    {
        if (Form1 == form.get()) Form1 = nullptr;
    }

    void Run(const std::function<void()>& command) { form->RunCommand(command); }
    void Open(const QString& name)
    {
        dialogs.openAnswers.push_back(Chosen(Path(name)));
        Run([&] { form->Open1Click(); });
    }
    void Save() { Run([&] { form->Save1Click(); }); }
    void Edit(const char* text) { form->Memo1().ReplaceSel(text); }
    QByteArray Text() { return QByteArray::fromStdString(form->Memo1().GetText()); }
    bool Modified() { return form->Memo1().Modified(); }
    // As editors and version control replace a file: a new one renamed over it.
    void RenameOver(const QString& name, const QByteArray& bytes)
    {
        Write(name + ".tmp", bytes);
        QVERIFY(::rename(Path(name + ".tmp").c_str(), Path(name).c_str()) == 0);
    }
    // Texts of the boxes that were not errors, in order.
    QStringList Questions() const
    {
        QStringList texts;
        for (const MessageBoxRequest& box : dialogs.messages)
            if (box.icon != MsgIcon::Error) texts << QString::fromStdString(box.text);
        return texts;
    }
    QStringList Errors() const
    {
        QStringList texts;
        for (const MessageBoxRequest& box : dialogs.messages)
            if (box.icon == MsgIcon::Error) texts << QString::fromStdString(box.text);
        return texts;
    }
    // The Recent Files submenu's items, as shown.
    QList<QAction*> RecentItems()
    {
        form->ShowRecentFiles();
        return form->RecentFiles1->actions();
    }
};

using Change = std::function<void(Disk&)>;

Change WrittenInPlace(QByteArray bytes = kNew)
{
    return [bytes](Disk& d) { d.Write("a.txt", bytes); };
}
Change RenamedOver(QByteArray bytes = kNew)
{
    return [bytes](Disk& d) { d.RenameOver("a.txt", bytes); };
}
const Change kDeleted = [](Disk& d) { QVERIFY(QFile::remove(d.dir.filePath("a.txt"))); };
const Change kNothing = [](Disk&) {};

} // namespace

Q_DECLARE_METATYPE(Change)

namespace {

} // namespace

class TestDiskChanges : public QObject {
    Q_OBJECT
private slots:
    void changedBehindTheEditor_data();
    void changedBehindTheEditor();
    void saveAfterAnOutsideChange_data();
    void saveAfterAnOutsideChange();
    void changedWhileBeingRead();
    void ownSavesNeverAsk();
    void questionsInRussian();
    void qtWatcherSeesReplaceAndDelete_data();
    void qtWatcherSeesReplaceAndDelete();
    void recentFiles();
    void recentFilesRememberEncodingAndName();
    void recentFilesOfWindowsAtOnce();
    void desktopRecentFiles();
    void damagedRecentStore_data();
    void damagedRecentStore();
    void droppedFileOpensThroughTheGate();
    void openErrorsNameTheReason_data();
    void openErrorsNameTheReason();
};

// The watcher's notice after another program's change: the box that comes,
// and what each answer does to the text, the modified flag and the file.
void TestDiskChanges::changedBehindTheEditor_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("modified");  // the document has unsaved edits ("x ")
    QTest::addColumn<QString>("box");    // the question's opening, empty: none comes
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("text");  // the editor's text after
    QTest::addColumn<bool>("modifiedAfter");
    QTest::addColumn<QByteArray>("file");  // a.txt after; "<missing>" when gone

    const int yes = int(MsgButton::Yes), no = int(MsgButton::No);
    const int reload = int(kReloadButton), keep = int(kKeepMineButton), saveAs = int(kSaveAsButton),
              save = int(kSaveButton);
    const QString reloadQuestion = "has been changed by another program. Reload it?";
    const QString modifiedQuestion = "has been changed by another program, and your changes";
    const QString deletedNotice = "has been deleted or moved away";
    const QByteArray mine = "x " + kOld;

    QTest::newRow("unmodified, written in place: Yes reloads")
        << WrittenInPlace() << false << reloadQuestion << yes << kNew << false << kNew;
    QTest::newRow("unmodified, replaced by rename: Yes reloads")
        << RenamedOver() << false << reloadQuestion << yes << kNew << false << kNew;
    QTest::newRow("unmodified, replaced by rename: No keeps the text")
        << RenamedOver() << false << reloadQuestion << no << kOld << false << kNew;
    QTest::newRow("modified, written in place: Reload drops the edits")
        << WrittenInPlace() << true << modifiedQuestion << reload << kNew << false << kNew;
    QTest::newRow("modified, replaced by rename: Keep mine")
        << RenamedOver() << true << modifiedQuestion << keep << mine << true << kNew;
    QTest::newRow("modified, replaced by rename: Save as")
        << RenamedOver() << true << modifiedQuestion << saveAs << mine << false << kNew;
    QTest::newRow("unmodified, deleted: kept, and now unsaved")
        << kDeleted << false << deletedNotice << keep << kOld << true << QByteArray("<missing>");
    QTest::newRow("modified, deleted: Save writes it again")
        << kDeleted << true << deletedNotice << save << mine << false << mine;
    QTest::newRow("rewritten with the same bytes: nothing to say")
        << RenamedOver(kOld) << false << QString() << 0 << kOld << false << kOld;
    QTest::newRow("written in place with the same bytes, modified: nothing to say")
        << WrittenInPlace(kOld) << true << QString() << 0 << mine << true << kOld;
    QTest::newRow("a notice with no change: nothing to say")
        << kNothing << true << QString() << 0 << mine << true << kOld;
}

void TestDiskChanges::changedBehindTheEditor()
{
    QFETCH(Change, change);
    QFETCH(bool, modified);
    QFETCH(QString, box);
    QFETCH(int, answer);
    QFETCH(QByteArray, text);
    QFETCH(bool, modifiedAfter);
    QFETCH(QByteArray, file);

    Disk d;
    d.Open("a.txt");
    QCOMPARE(d.watcher.watched, d.Path("a.txt"));
    if (modified) d.Edit("x ");
    change(d);
    if (answer) d.dialogs.messageAnswers.push_back(MsgButton(answer));
    if (answer == int(kSaveAsButton)) d.dialogs.saveAnswers.push_back(Chosen(d.Path("b.txt")));
    d.watcher.Fire();

    QVERIFY(d.dialogs.AllAnswersUsed());
    QCOMPARE(d.Errors(), QStringList());
    if (box.isEmpty()) {
        QCOMPARE(d.Questions(), QStringList());
    } else {
        QCOMPARE(d.Questions().size(), 1);
        QVERIFY2(d.Questions()[0].contains(box), qPrintable(d.Questions()[0]));
        QVERIFY(d.Questions()[0].contains(QString::fromStdString(d.Path("a.txt"))));
        const MessageBoxRequest& shown = d.dialogs.messages[0];
        QCOMPARE(shown.icon, MsgIcon::Warning);
        // Where the user could lose work, Enter and Esc keep it.
        if (shown.buttons.size() == 3) {
            QCOMPARE(shown.captions.size(), 3u);
            QCOMPARE(shown.defaultButton, kKeepMineButton);
            QCOMPARE(shown.escapeButton, kKeepMineButton);
        }
    }
    QCOMPARE(d.Text(), text);
    QCOMPARE(d.Modified(), modifiedAfter);
    QCOMPARE(d.Read("a.txt"), file);
    if (answer == int(kSaveAsButton)) {
        QCOMPARE(d.Read("b.txt"), text);
        QCOMPARE(d.form->CurrentFile, d.Path("b.txt"));
        QCOMPARE(d.watcher.watched, d.Path("b.txt"));
    }

    // Told once: another notice about the same bytes on disk asks nothing,
    // even once the file has been touched.
    const auto shown = d.dialogs.messages.size();
    d.watcher.Fire();
    QCOMPARE(d.dialogs.messages.size(), shown);
    if (QFile::exists(d.dir.filePath("a.txt"))) {
        const timespec later[2] = {{::time(nullptr) + 60, 0}, {::time(nullptr) + 60, 0}};
        QVERIFY(::utimensat(AT_FDCWD, d.Path("a.txt").c_str(), later, 0) == 0);
    }
    d.watcher.Fire();
    QCOMPARE(d.dialogs.messages.size(), shown);
}

// Save never writes over what another program put at the file's path since
// the editor read or wrote it, without asking; No writes nothing.
void TestDiskChanges::saveAfterAnOutsideChange_data()
{
    QTest::addColumn<bool>("startNew"); // the file is a name at start-up, with nothing there yet
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("file");

    const int yes = int(MsgButton::Yes), no = int(MsgButton::No);
    const QByteArray mine = "x " + kOld;
    QTest::newRow("written in place, Yes") << false << WrittenInPlace() << true << yes << mine;
    QTest::newRow("written in place, No") << false << WrittenInPlace() << true << no << kNew;
    QTest::newRow("replaced by rename, No") << false << RenamedOver() << true << no << kNew;
    QTest::newRow("same size, written at once") << false << WrittenInPlace("new text") << true << no << QByteArray("new text");
    QTest::newRow("deleted: written again") << false << kDeleted << false << 0 << mine;
    QTest::newRow("the same bytes rewritten") << false << RenamedOver(kOld) << false << 0 << mine;
    QTest::newRow("nothing changed") << false << kNothing << false << 0 << mine;
    QTest::newRow("created meanwhile, No")
        << true << Change([](Disk& d) { d.Write("new.txt", kNew); }) << true << no << kNew;
    QTest::newRow("a new name still free") << true << kNothing << false << 0 << QByteArray("x ");
}

void TestDiskChanges::saveAfterAnOutsideChange()
{
    QFETCH(bool, startNew);
    QFETCH(Change, change);
    QFETCH(bool, asks);
    QFETCH(int, answer);
    QFETCH(QByteArray, file);

    Disk d;
    const QString name = startNew ? "new.txt" : "a.txt";
    if (startNew) d.form->OpenAtStart(d.Path(name));
    else d.Open(name);
    d.Edit("x ");
    change(d);
    if (answer) d.dialogs.messageAnswers.push_back(MsgButton(answer));
    d.Save();

    QVERIFY(d.dialogs.AllAnswersUsed());
    QCOMPARE(d.Errors(), QStringList());
    QCOMPARE(d.Questions().size(), asks ? 1 : 0);
    if (asks) {
        QCOMPARE(d.dialogs.messages[0].defaultButton, MsgButton::No);
        QVERIFY(d.Questions()[0].contains(QString::fromStdString(d.Path(name))));
    }
    QCOMPARE(d.Read(name), file);
    QCOMPARE(d.Modified(), answer == int(MsgButton::No));
}

// A file replaced once its bytes were read, before the editor recorded it:
// the editor holds the old bytes, so Save asks before writing over the new
// ones, and the user is told of the change.
void TestDiskChanges::changedWhileBeingRead()
{
    Disk d;
    d.form->LoadProgressDelay = std::chrono::milliseconds(0);
    bool replaced = false;
    d.dialogs.onProgress = [&](std::size_t done, std::size_t total) {
        if (replaced || total == 0 || done != total) return;
        replaced = true;
        d.RenameOver("a.txt", kNew);
    };
    d.Open("a.txt");
    QVERIFY(replaced);
    QCOMPARE(d.Text(), kOld);

    d.dialogs.messageAnswers.push_back(MsgButton::No);
    d.watcher.Fire();
    QCOMPARE(d.Questions().size(), 1);
    QVERIFY2(d.Questions()[0].contains("has been changed by another program. Reload it?"), qPrintable(d.Questions()[0]));

    d.Edit("x ");
    d.dialogs.messageAnswers.push_back(MsgButton::No);
    d.Save();
    QVERIFY(d.dialogs.AllAnswersUsed());
    QCOMPARE(d.Questions().size(), 2);
    QCOMPARE(d.Read("a.txt"), kNew);
    QVERIFY(d.Modified());
}

// The editor's own saves, Save as included, re-stamp the file and re-arm the
// watch: their notices, and the next saves, ask nothing.
void TestDiskChanges::ownSavesNeverAsk()
{
    Disk d;
    d.Open("a.txt");
    for (const char* typed : {"1", "2", "3"}) {
        d.Edit(typed);
        d.Save();
        d.watcher.Fire();
    }
    d.Edit("4");
    d.dialogs.saveAnswers.push_back(Chosen(d.Path("b.txt")));
    d.Run([&] { d.form->Saveas1Click(); });
    d.watcher.Fire();
    d.Edit("5");
    d.Save();
    QCOMPARE(d.dialogs.messages.size(), 0u);
    QCOMPARE(d.Read("b.txt"), "54321" + kOld);
    QCOMPARE(d.watcher.watched, d.Path("b.txt"));

    // New lets the file go.
    d.Run([&] { d.form->New1Click(); });
    QCOMPARE(d.watcher.watched, UiText());
    d.Write("b.txt", kNew);
    d.watcher.Fire();
    QCOMPARE(d.dialogs.messages.size(), 0u);
}

void TestDiskChanges::questionsInRussian()
{
    Disk d;
    d.form->Russian1->trigger();
    d.Open("a.txt");
    d.Edit("x ");
    d.RenameOver("a.txt", kNew);
    d.dialogs.messageAnswers.push_back(kKeepMineButton);
    d.watcher.Fire();
    d.dialogs.messageAnswers.push_back(MsgButton::No);
    d.Save();

    QCOMPARE(d.Questions().size(), 2);
    QVERIFY2(d.Questions()[0].startsWith("Файл " + QString::fromStdString(d.Path("a.txt")) + " изменён другой программой"),
             qPrintable(d.Questions()[0]));
    QCOMPARE(d.dialogs.messages[0].captions, (std::vector<UiText>{"&Загрузить заново", "&Оставить мой", "Сохранить &как..."}));
    QVERIFY2(d.Questions()[1].contains("Всё равно сохранить"), qPrintable(d.Questions()[1]));
    QCOMPARE(d.form->RecentFiles1->title(), QString("&Последние файлы"));
}

// The real watcher: a write, a replace by rename (which takes the old inode's
// watch away) and a deletion each make a call, once the program is active;
// also for a name that is not UTF-8.
void TestDiskChanges::qtWatcherSeesReplaceAndDelete_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("plain name") << QByteArray("w.txt");
    QTest::newRow("name that is not UTF-8") << QByteArray("caf\xE9.txt");
}

void TestDiskChanges::qtWatcherSeesReplaceAndDelete()
{
    QFETCH(QByteArray, name);
    TempFolder folder;
    const std::string path = folder.dir.path().toStdString() + "/" + name.toStdString();
    const std::string temporary = folder.Path("w.tmp");
    const auto write = [](const std::string& file, const QByteArray& bytes) {
        FILE* out = std::fopen(file.c_str(), "wb");
        QVERIFY(out && std::fwrite(bytes.data(), 1, bytes.size(), out) == std::size_t(bytes.size()) && std::fclose(out) == 0);
    };
    write(path, kOld);
    QWidget window;
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window) || QGuiApplication::applicationState() != Qt::ApplicationActive)
        QSKIP("the platform never makes the window active");

    QtFileWatcher watcher;
    int calls = 0;
    watcher.SetOnChange([&] { ++calls; });
    watcher.Watch(path);
    write(path, kNew);
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 5000);
    for (int round = 2; round <= 3; ++round) {
        write(temporary, kOld);
        QVERIFY(::rename(temporary.c_str(), path.c_str()) == 0);
        QTRY_COMPARE_WITH_TIMEOUT(calls, round, 5000);
    }
    write(path, kNew); // the watch is on the file renamed in
    QTRY_COMPARE_WITH_TIMEOUT(calls, 4, 5000);
    QVERIFY(::unlink(path.c_str()) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(calls, 5, 5000);

    watcher.Watch({});
    write(path, kNew);
    QTest::qWait(400);
    QCOMPARE(calls, 5);
}

// The last 10 files opened or saved, newest first, only those that exist.
void TestDiskChanges::recentFiles()
{
    Disk d;
    QCOMPARE(d.RecentItems().size(), 1);
    QVERIFY(!d.RecentItems()[0]->isEnabled()); // "(no recent files)"

    for (int i = 0; i < 12; ++i) {
        const QString name = QString("f%1.txt").arg(i);
        d.Write(name, "text");
        d.Open(name);
    }
    d.Open("f3.txt"); // again: to the top, once
    d.Edit("x");
    d.dialogs.saveAnswers.push_back(Chosen(d.Path("saved.txt")));
    d.Run([&] { d.form->Saveas1Click(); });
    QVERIFY(QFile::remove(d.dir.filePath("f10.txt")));

    QStringList shown;
    for (QAction* item : d.RecentItems()) shown << item->text();
    const auto entry = [&](int number, const QString& name) {
        return (number < 10 ? QString("&%1").arg(number) : QString("1&0")) + "  " + d.dir.filePath(name);
    };
    QCOMPARE(shown, (QStringList{entry(1, "saved.txt"), entry(2, "f3.txt"), entry(3, "f11.txt"), entry(4, "f9.txt"),
                                 entry(5, "f8.txt"), entry(6, "f7.txt"), entry(7, "f6.txt"), entry(8, "f5.txt"),
                                 entry(9, "f4.txt")}));

    // Another window's list is the same list; files gone leave room for others.
    RecentFiles other(d.Path(".state/recent-files"));
    QCOMPARE(other.Existing().size(), 9u);
    other.Add(d.Path("f0.txt"), TextEncoding::Utf8);
    QCOMPARE(d.RecentItems().size(), 10);
    QCOMPARE(d.RecentItems()[0]->text(), entry(1, "f0.txt"));
    QVERIFY((QFile::permissions(d.dir.filePath(".state/recent-files")) & (QFile::ReadGroup | QFile::ReadOther)) == 0);

    // Chosen from the menu, a file opens through the save-changes question.
    d.Edit("unsaved");
    d.dialogs.messageAnswers.push_back(MsgButton::Cancel);
    d.RecentItems()[2]->trigger();
    QCOMPARE(d.form->CurrentFile, d.Path("saved.txt"));
    d.dialogs.messageAnswers.push_back(MsgButton::No);
    d.RecentItems()[2]->trigger();
    QCOMPARE(d.form->CurrentFile, d.Path("f3.txt"));
    QCOMPARE(d.Text(), QByteArray("text"));
    QVERIFY(d.dialogs.AllAnswersUsed());
}

// Reopened from the list, a file is read in the encoding it was opened or
// saved in, whatever recognition would say; odd names survive the store.
void TestDiskChanges::recentFilesRememberEncodingAndName()
{
    Disk d;
    // "Привет" in KOI8-R, whose bytes recognition would read otherwise too.
    const QByteArray koi8 = "\xF0\xD2\xC9\xD7\xC5\xD4";
    const QString odd = QString::fromUtf8("мой 100% файл\n\x01.txt");
    const std::string oddPath = d.Write(odd, koi8);
    d.form->OpenAtStart(oddPath, TextEncoding::Koi8r);
    QCOMPARE(d.Text(), QByteArray("Привет"));
    d.Open("a.txt");
    QCOMPARE(d.form->FileEncoding, TextEncoding::Utf8);

    QList<QAction*> items = d.RecentItems();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[1]->toolTip(), QString("KOI8-R"));
    items[1]->trigger();
    QCOMPARE(d.form->CurrentFile, oddPath);
    QCOMPARE(d.form->FileEncoding, TextEncoding::Koi8r);
    QCOMPARE(d.Text(), QByteArray("Привет"));

    // Saved in another encoding, the list follows.
    d.Run([&] { d.form->ConvertTo(TextEncoding::Utf8); });
    d.Save();
    RecentFiles again(d.Path(".state/recent-files"));
    const auto files = again.Existing();
    QCOMPARE(files.size(), 2u);
    QCOMPARE(files[0].path, oddPath);
    QCOMPARE(files[0].encoding, TextEncoding::Utf8);
    QCOMPARE(d.Read(odd), QByteArray("Привет"));
}

// Two windows (two processes) that open files at the same moment, as a file
// manager starts one for each file chosen: the list keeps every file.
void TestDiskChanges::recentFilesOfWindowsAtOnce()
{
    TempFolder folder;
    const std::string store = folder.Path("state/recent-files");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < RecentFiles::kMaxFiles; ++i) names.push_back(folder.Write(QString("f%1.txt").arg(i), "x"));
    for (int round = 0; round < 20; ++round) {
        QFile::remove(QString::fromStdString(store));
        int start[2];
        QVERIFY(::pipe(start) == 0);
        std::vector<pid_t> windows;
        for (std::size_t w = 0; w < 2; ++w) {
            const pid_t pid = ::fork();
            QVERIFY(pid >= 0);
            if (pid == 0) {
                ::close(start[1]);
                char go;
                if (::read(start[0], &go, 1) < 0) ::_exit(1); // all start together, at end of file
                RecentFiles recent(store);
                for (std::size_t i = w; i < names.size(); i += 2) recent.Add(names[i], TextEncoding::Utf8);
                ::_exit(0);
            }
            windows.push_back(pid);
        }
        ::close(start[0]);
        ::close(start[1]);
        for (const pid_t pid : windows) {
            int status = 0;
            QCOMPARE(::waitpid(pid, &status, 0), pid);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        QCOMPARE(RecentFiles(store).Existing().size(), names.size());
    }
}

// A store damaged or written by someone else gives the lines that still make
// sense, and the next change writes a sound one.
void TestDiskChanges::damagedRecentStore_data()
{
    QTest::addColumn<QByteArray>("store"); // %1: the folder
    QTest::addColumn<QStringList>("names"); // of the files listed, in order
    const QByteArray header = "# vemtor recent files 1\n";
    QTest::newRow("sound") << header + "koi8-r %1/a.txt\nutf-8 %1/b%20c.txt\n" << QStringList{"a.txt", "b c.txt"};
    QTest::newRow("no header") << QByteArray("utf-8 %1/a.txt\n") << QStringList{};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    QTest::newRow("binary junk") << QByteArray("\x00\xFF\x01junk\n\x00", 10) << QStringList{};
    QTest::newRow("bad lines among good ones")
        << header + "nonsense\nlatin9 %1/a.txt\nutf-8 relative.txt\nutf-8 %1/bad%zzescape\nutf-8 %1/cut%4\n"
                    "utf-8 \nutf-8 %1/a.txt\n"
        << QStringList{"a.txt"};
    QTest::newRow("cut off mid-line") << header + "utf-8 %1/a.txt\nutf-8 %1/b%20c." << QStringList{"a.txt"};
    QByteArray many = header;
    for (int i = 0; i < 50; ++i) many += "utf-8 %1/a.txt\n";
    QTest::newRow("one file many times") << many << QStringList{"a.txt"};
}

void TestDiskChanges::damagedRecentStore()
{
    QFETCH(QByteArray, store);
    QFETCH(QStringList, names);
    TempFolder folder;
    folder.Write("a.txt", "a");
    folder.Write("b c.txt", "b");
    folder.Write("recent", store.replace("%1", folder.dir.path().toUtf8()));
    RecentFiles recent(folder.Path("recent"));
    QStringList listed;
    for (const RecentFile& file : recent.Existing()) listed << QString::fromStdString(file.path).section('/', -1);
    QCOMPARE(listed, names);

    recent.Add(folder.Path("b c.txt"), TextEncoding::Cp866);
    const auto files = recent.Existing();
    QVERIFY(!files.empty() && files.size() <= RecentFiles::kMaxFiles);
    QCOMPARE(files[0].path, folder.Path("b c.txt"));
    QCOMPARE(files[0].encoding, TextEncoding::Cp866);
}

// The desktop's list gains the file once, under the program's name, its
// type given, and keeps what other programs put there.
void TestDiskChanges::desktopRecentFiles()
{
    TempFolder folder;
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", folder.dir.path().toUtf8());
    const QString list = folder.dir.filePath("recently-used.xbel");
    folder.Write("recently-used.xbel",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
                 "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                 "<bookmark href=\"file:///elsewhere/photo.png\" added=\"2026-01-01T00:00:00Z\" "
                 "modified=\"2026-01-01T00:00:00Z\" visited=\"2026-01-01T00:00:00Z\"><info><metadata "
                 "owner=\"http://freedesktop.org\"><mime:mime-type type=\"image/png\"/><bookmark:applications>"
                 "<bookmark:application name=\"viewer\" exec=\"viewer %u\" modified=\"2026-01-01T00:00:00Z\" "
                 "count=\"1\"/></bookmark:applications></metadata></info></bookmark>\n</xbel>\n");
    const std::string text = folder.Write("мои заметки.txt", "text");
    AddToDesktopRecentFiles(text);
    AddToDesktopRecentFiles(text);
    // A name that is not UTF-8 is listed by its own bytes.
    const std::string latin1 = folder.dir.path().toStdString() + "/caf\xE9.txt";
    AddToDesktopRecentFiles(latin1);
    qputenv("XDG_DATA_HOME", before);

    const QString xbel = QString::fromUtf8(folder.Read("recently-used.xbel"));
    const QString href = QUrl::fromLocalFile(QString::fromStdString(text)).toString(QUrl::FullyEncoded);
    QCOMPARE(xbel.count("<bookmark href=\"" + href + "\""), 1);
    QVERIFY(xbel.contains("file:///elsewhere/photo.png"));
    const QByteArray oddHref = "file://" + QByteArray::fromStdString(latin1).toPercentEncoding("/");
    QVERIFY2(xbel.contains("<bookmark href=\"" + QString::fromLatin1(oddHref) + "\""), qPrintable(xbel));
    QVERIFY(xbel.contains("type=\"text/plain\""));
    QVERIFY2(xbel.contains(QRegularExpression("name=\"vemtor\" exec=\"[^\"]*vemtor %u[^\"]*\"[^>]*count=\"2\"")),
             qPrintable(xbel));
    QVERIFY(QFileInfo::exists(list));
}

// A file dropped on the window opens as File > Open does: after the
// save-changes question, which can stop it; dropped text is the editor's.
void TestDiskChanges::droppedFileOpensThroughTheGate()
{
    Disk d;
    d.Write("dropped.txt", "dropped");
    d.form->show();
    QWidget* target = d.form->MemoWidget();
    const auto drop = [&](QMimeData& data) {
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent dropped(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        QCoreApplication::processEvents();
        return enter.isAccepted() && dropped.isAccepted();
    };
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(d.dir.filePath("dropped.txt"))});

    d.Edit("unsaved");
    d.dialogs.messageAnswers.push_back(MsgButton::Cancel);
    QVERIFY(drop(file));
    QCOMPARE(d.Text(), QByteArray("unsaved"));
    QVERIFY(d.form->CurrentFile.empty());

    d.dialogs.messageAnswers.push_back(MsgButton::No);
    QVERIFY(drop(file));
    QCOMPARE(d.Text(), QByteArray("dropped"));
    QCOMPARE(d.form->CurrentFile, d.Path("dropped.txt"));
    QCOMPARE(d.form->PanelText(2), QString("dropped.txt"));
    QVERIFY(d.dialogs.AllAnswersUsed());

    QMimeData web;
    web.setUrls({QUrl("https://example.org/a.txt")});
    web.setText("https://example.org/a.txt");
    drop(web);
    QCOMPARE(d.form->CurrentFile, d.Path("dropped.txt"));

    // A name that is not UTF-8, as a file manager sends it: its bytes percent-encoded.
    const std::string latin1 = d.dir.path().toStdString() + "/caf\xE9.txt";
    {
        FILE* out = std::fopen(latin1.c_str(), "wb");
        QVERIFY(out && std::fputs("odd name", out) >= 0 && std::fclose(out) == 0);
    }
    QMimeData oddName;
    oddName.setData("text/uri-list", "file://" + QByteArray::fromStdString(latin1).toPercentEncoding("/") + "\r\n");
    QVERIFY(drop(oddName));
    QCOMPARE(d.Errors(), QStringList());
    QCOMPARE(d.form->CurrentFile, latin1);
    QCOMPARE(d.Text(), QByteArray("odd name"));
}

// The message as it always was, and the system's reason on a second line,
// in the interface's language.
void TestDiskChanges::openErrorsNameTheReason_data()
{
    QTest::addColumn<bool>("russian");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("a folder") << false << "sub" << "Cannot open file %1.\nIt is a folder.";
    QTest::newRow("a folder, Russian") << true << "sub" << "Cannot open file %1.\nЭто папка.";
    QTest::newRow("a device") << false << "/dev/null"
                              << "Cannot open file %1.\nIt is not a regular file (a device, a pipe or a socket).";
    QTest::newRow("a device, Russian") << true << "/dev/null"
                                       << "Cannot open file %1.\nЭто не обычный файл (устройство, канал или сокет).";
    QTest::newRow("no such file, Russian") << true << "gone.txt" << "Cannot open file %1.\nТакого файла нет.";
}

void TestDiskChanges::openErrorsNameTheReason()
{
    QFETCH(bool, russian);
    QFETCH(QString, name);
    QFETCH(QString, message);
    Disk d;
    QDir(d.dir.path()).mkdir("sub");
    if (russian) d.form->Russian1->trigger();
    const std::string path = name.startsWith('/') ? name.toStdString() : d.Path(name);
    d.dialogs.openAnswers.push_back(Chosen(path));
    d.Run([&] { d.form->Open1Click(); });
    QCOMPARE(d.Errors(), QStringList{message.arg(QString::fromStdString(path))});
}

QTEST_MAIN(TestDiskChanges)
#include "test_disk_changes.moc"
