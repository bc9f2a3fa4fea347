// The File menu, change tracking, Set File Filter and Save Settings, driven
// through the commands with scripted dialogs and real files; and the Qt file
// choosers themselves.
#include "document_files.h"
#include "file_loader.h"
#include "form_fixture.h"
#include "temp_folder.h"
#include "memo_control.h"
#include "message_texts.h"
#include "qt_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include "edit_view.h"
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The CR LF inside makes these 11 bytes useful as a yardstick: a load or save that turned the
// break into a lone LF would give 10 bytes and fail the comparison.
const QByteArray kSaved = "saved\r\ntext";
// Serves as both user id and group id where a test running as root needs a file owner, or a child
// process, that is not root.
constexpr uid_t kNobody = 65534;

// One scripted chooser answer: a confirmed path with the index of the chosen filter. Where a test
// queues std::nullopt instead, the chooser counts as cancelled.
FileDialogResult Chosen(const std::string& path, int filterIndex = 0) { return {path, filterIndex, {}}; }

// The error box's text: `message` with the path for its %1.
QString ErrorText(const QString& message, const std::string& path)
{
    // QString::arg prints a warning when there is no place marker, so a message such as "Stream
    // write error." is passed through as it is, while "Cannot create file %1." gets the path.
    return message.contains("%1") ? message.arg(QString::fromStdString(path)) : message;
}

// A main window with a temporary folder that holds a.txt (kSaved).
struct Doc : FormFixture, TempFolder {
    // Both bases are built before this body runs, so the folder exists when a.txt is written, and
    // the file is there before the first command of a test.
    Doc() { Write("a.txt", kSaved); }

    QStringList Entries() const
    {
        // Hidden catches temporary files whose names begin with a dot, and System catches pipes,
        // which QDir would otherwise leave out. Sorting by name lets two snapshots be compared as
        // lists.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // As the menu runs a command: a failure becomes the error box.
    void Run(void (TForm1::*handler)(QObject*)) { form->RunCommand([&] { (form.get()->*handler)(nullptr); }); }
    // Scripts the chooser first and then runs the command, because the answer has to be waiting
    // when the command asks for it. Answers to questions the command may raise must be queued
    // before this call.
    void Open(const QString& name)
    {
        dialogs.openAnswers.push_back(Chosen(Path(name)));
        Run(&TForm1::Open1Click);
    }
    // With nothing selected this inserts at the caret. Opening a file leaves the caret at 0, so
    // Edit("x") after Open("a.txt") gives "x" followed by kSaved. The text ends at its first zero
    // byte, being a plain C string.
    void Edit(const char* text) { memo().ReplaceSel(text); }

    // Goes through GetText, whereas Stored below collects the document's own spans; the line break
    // tests compare with Stored.
    QByteArray Text() { return QByteArray::fromStdString(memo().GetText()); }
    // The text as the document keeps it: the file's own bytes.
    QByteArray Stored()
    {
        QByteArray bytes;
        // The text arrives in pieces, and each piece is copied at once, so the result does not
        // depend on the spans staying valid after the callback.
        memo().ForEachTextSpan([&](std::string_view span) { bytes.append(span.data(), static_cast<qsizetype>(span.size())); });
        return bytes;
    }
    // The index counts from 0: panel 1 holds "Modified" or nothing, and panel 2 the file name. The
    // table columns named panel2 and panel3 are therefore Panel(1) and Panel(2).
    QString Panel(int index) const { return form->PanelText(index); }
    // The cast gives null if the memo's widget is not an EditView. Caret uses the result without a
    // check, so the fixture must be built on that widget.
    EditView* Editor() const { return qobject_cast<EditView*>(form->MemoWidget()); }
    int Caret() const { return static_cast<int>(Editor()->Caret()); }
    // Collects the text of the error boxes and leaves out questions and notices. The list covers
    // the whole life of the Doc, so a second failure in one test appears after the first instead
    // of replacing it.
    QStringList Errors() const
    {
        QStringList errors;
        for (const MessageBoxRequest& box : dialogs.messages)
            if (box.icon == MsgIcon::Error) errors << QString::fromStdString(box.text);
        return errors;
    }
    // A full path, or an empty string while the document is untitled; tables hold bare names,
    // which the tests turn into paths with Path before comparing.
    std::string Current() const { return form->CurrentFile; }
};

using Step = std::function<void(Doc&)>;

// Writes to files fail beyond `bytes` while this lives.
class FileSizeLimit {
public:
    // The limit holds for the whole process, test log included, so an object of this class should
    // live just as long as the save under test. It relies on SIGXFSZ being ignored, since that
    // signal would otherwise end the process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        // Lowers the soft limit and leaves the hard one alone, because an ordinary user may raise
        // the soft limit again up to the hard one but cannot raise a lowered hard limit.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

// A failed QCOMPARE returns from this helper and not from the test that called it. The test is
// still recorded as failed, but its remaining lines run.
void CheckWarning(const MessageBoxRequest& box, const UiText& text, std::vector<MsgButton> buttons, MsgButton escape)
{
    QCOMPARE(box.text, text);
    QCOMPARE(box.caption, UiText("Warning"));
    QCOMPARE(box.icon, MsgIcon::Warning);
    QVERIFY(box.buttons == buttons);
    QCOMPARE(box.defaultButton, MsgButton::Yes);
    QCOMPARE(box.escapeButton, escape);
}

// New, Close, Open and closing the window share this question. Its Esc button is Cancel, unlike
// the reopen question, where Esc means No.
void CheckSaveChangesQuestion(const MessageBoxRequest& box)
{
    CheckWarning(box, MessageTexts.SaveChangesQuestion, {MsgButton::Yes, MsgButton::No, MsgButton::Cancel}, MsgButton::Cancel);
}

// The chooser that is up, once it is up.
template <typename Dialog>
Dialog* WaitForModal()
{
    // Polls up to 500 times with 10 ms between, about 5 seconds, and returns null if no modal
    // widget of the wanted type turned up. QTest::qWait keeps events running, so a dialog still
    // being opened can finish coming up.
    Dialog* dialog = nullptr;
    for (int i = 0; i < 500 && !dialog; ++i) {
        dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog) QTest::qWait(10);
    }
    return dialog;
}

// The names the chooser lists, once its folder has been read.
QStringList ListedNames(QFileDialog& chooser, int expectedCount)
{
    // "listView" is the object name inside Qt's own file dialog. A native system chooser has no
    // such child, and then the lookup gives null.
    auto* view = chooser.findChild<QListView*>("listView");
    // Returns a name no test expects, so the comparison fails with a readable message instead of
    // using a null view.
    if (!view) return {"<no list>"};
    QAbstractItemModel* model = view->model();
    // Reads the model afresh on each call, because the file system model fills in its rows in the
    // background after the chooser is shown.
    auto names = [&] {
        QStringList listed;
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
            listed << model->index(row, 0, view->rootIndex()).data().toString();
        // Ignoring case gives the order the expected lists are written in: a.txt, B.TXT, c.log,
        // README. A plain sort would put the capital letters first.
        listed.sort(Qt::CaseInsensitive);
        return listed;
    };
    for (int i = 0; i < 500 && names().size() < expectedCount; ++i) QTest::qWait(10);
    // The loop above stops as soon as the expected number is reached. Without this pause, a filter
    // that lets too many files through could pass because the extra rows had not arrived yet.
    QTest::qWait(100); // anything more would arrive in the same batch
    return names();
}

} // namespace

// Lets a std::function be stored in a test table column, which is kept as a QVariant. It has to
// stand outside the unnamed namespace and before the first addColumn<Step>.
Q_DECLARE_METATYPE(Step)

class TestDocumentCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Tests here close the main window. Without this, closing the last visible window would
        // make the application quit while later rows still need a running event loop.
        qApp->setQuitOnLastWindowClosed(false);
        std::signal(SIGXFSZ, SIG_IGN); // a write past the size limit fails instead of killing us
    }
    // Runs before every row. Set File Filter changes the global MessageTexts, so without the reset
    // the filter typed in one row would leak into the next tests.
    void init() { MessageTexts = EnglishStartTexts(); }

    // Qt Test runs the slots in the order they are declared here. A slot whose name ends in _data
    // is not run as a test; it fills the table for the slot of the same name without the ending.
    void stateTable_data();
    void stateTable();
    void newStep_data();
    void newStep();
    void openAsksOnlyAfterChoosing_data();
    void openAsksOnlyAfterChoosing();
    void openRefusesWhatItCannotShow_data();
    void openRefusesWhatItCannotShow();
    void openNewName();
    void choosersRemember();
    void reopenAsksEvenWhenUntitled();
    void reopenKeepsTextWhenFileIsGone_data();
    void reopenKeepsTextWhenFileIsGone();
    void ctrlSFollowsModifiedState();
    void lineBreaks_data();
    void lineBreaks();
    void wrappedLineIsSavedAsOne();
    void loaderCapacity_data();
    void loaderCapacity();
    void failedSaveChangesNothing_data();
    void failedSaveChangesNothing();
    void saveKeepsWhatTheFileIs();
    void saveKeepsOwnerDropsSetuid();
    void inPlaceSave_data();
    void inPlaceSave();
    void saveIntoStalledPipeGivesUp();
    void failedSaveInsideNewStepEndsOpen();
    void closing_data();
    void closing();
    void setFileFilter_data();
    void setFileFilter();
    void saveSettings();
    void chooserShowsFilteredFiles_data();
    void chooserShowsFilteredFiles();
    void chooserStartsWhereToldAndReportsChoice();
    void saveChooserAsksBeforeReplacing_data();
    void saveChooserAsksBeforeReplacing();
    void realChoosersRememberConfirmedPair_data();
    void realChoosersRememberConfirmedPair();
    void focusReturnsToEditor_data();
    void focusReturnsToEditor();
    void questionsTakeBareAccessLetters_data();
    void questionsTakeBareAccessLetters();
    void encryptSaveReopenDecrypt_data();
    void encryptSaveReopenDecrypt();
};

// Every row of the document's state table: the steps, then the document.
void TestDocumentCommands::stateTable_data()
{
    // Each row must supply its values in the order of these columns and with these types, because
    // the test fetches them by name and type.
    QTest::addColumn<Step>("steps");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QString>("currentFile"); // in the temporary folder
    QTest::addColumn<QString>("panel2");
    QTest::addColumn<QString>("panel3");
    QTest::addColumn<bool>("caretAtStart");

    QTest::newRow("start-up") << Step([](Doc&) {}) << QByteArray() << false << "" << "" << "*?-?-?*" << true;
    // Sends real key events to the widget instead of calling the memo, so the path from keyboard
    // to change tracking is covered. The caret ends up after the "b", hence no caret check.
    QTest::newRow("typing") << Step([](Doc& d) { QTest::keyClicks(d.form->MemoWidget(), "ab"); })
                            << QByteArray("ab") << true << "" << "Modified" << "*?-?-?*" << false;
    QTest::newRow("a change of a titled document") << Step([](Doc& d) {
        d.Open("a.txt");
        d.Edit("x");
    }) << "x" + kSaved << true << "a.txt" << "Modified" << "a.txt" << false;
    // ResetDocument discards the edit with no answer queued for a question. The checks at the end
    // of stateTable confirm that a.txt still holds kSaved.
    QTest::newRow("ResetDocument") << Step([](Doc& d) {
        d.Open("a.txt");
        d.Edit("x");
        d.form->ResetDocument();
    }) << QByteArray() << false << "" << "" << "*?-?-?*" << true;
    QTest::newRow("Open") << Step([](Doc& d) { d.Open("a.txt"); }) << kSaved << false << "a.txt" << "" << "a.txt" << true;
    // Reopen asks before dropping the edit, so one Yes is queued; afterwards the "x" is gone and
    // the document equals the file again.
    QTest::newRow("Reopen") << Step([](Doc& d) {
        d.Open("a.txt");
        d.Edit("x");
        d.dialogs.messageAnswers.push_back(MsgButton::Yes);
        d.Run(&TForm1::Reopen1Click);
    }) << kSaved << false << "a.txt" << "" << "a.txt" << true;
    // The edit leaves the caret at 1, yet the row expects it at 0: a successful save puts the
    // caret back at the start. A failed save leaves it where it was, as failedSaveChangesNothing
    // checks.
    QTest::newRow("Save") << Step([](Doc& d) {
        d.Open("a.txt");
        d.Edit("x");
        d.Run(&TForm1::Save1Click);
    }) << "x" + kSaved << false << "a.txt" << "" << "a.txt" << true;
    // The document moves to b.txt with the edit in it, while a.txt must keep its old bytes.
    QTest::newRow("Save as") << Step([](Doc& d) {
        d.Open("a.txt");
        d.Edit("x");
        d.dialogs.saveAnswers.push_back(Chosen(d.Path("b.txt")));
        d.Run(&TForm1::Saveas1Click);
    }) << "x" + kSaved << false << "b.txt" << "" << "b.txt" << true;
}

void TestDocumentCommands::stateTable()
{
    QFETCH(Step, steps);
    QFETCH(QByteArray, text);
    QFETCH(bool, modified);
    QFETCH(QString, currentFile);
    QFETCH(QString, panel2);
    QFETCH(QString, panel3);
    QFETCH(bool, caretAtStart);

    Doc d;
    steps(d);
    // Checked first so that a step that failed reports its own message instead of a puzzling
    // difference in text or state.
    QCOMPARE(d.Errors(), QStringList());
    // An answer left over means that a dialog the row expected did not come up.
    QVERIFY(d.dialogs.AllAnswersUsed());
    QCOMPARE(d.Text(), text);
    QCOMPARE(d.memo().Modified(), modified);
    // The empty name is handled apart, because an untitled document has an empty CurrentFile and
    // not the path of the folder.
    QCOMPARE(d.Current(), currentFile.isEmpty() ? std::string() : d.Path(currentFile));
    QCOMPARE(d.Panel(0), QString());
    QCOMPARE(d.Panel(1), panel2);
    QCOMPARE(d.Panel(2), panel3);
    // False in the table means "not checked", not "the caret is somewhere else".
    if (caretAtStart) {
        QCOMPARE(d.Caret(), 0);
        QCOMPARE(d.memo().SelLength(), 0u);
    }
    // Opening the File menu is what brings the Save item's enabled state up to date, so the item
    // is worth checking only after this call.
    d.form->File1Click(d.form->File1);
    QCOMPARE(d.form->Save1->isEnabled(), modified);
    // A titled document that is not modified is what its file holds; a.txt
    // changes only when it is the file saved.
    if (!modified && !currentFile.isEmpty()) QCOMPARE(d.Read(currentFile), text);
    if (currentFile != "a.txt") QCOMPARE(d.Read("a.txt"), kSaved);
}

// New and Close: the save-changes question and what each answer does.
void TestDocumentCommands::newStep_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("titled");   // a.txt opened first
    QTest::addColumn<bool>("modified"); // "typed" added
    QTest::addColumn<int>("answer");    // 0: no question expected
    QTest::addColumn<QString>("saveAs");  // null: no chooser; empty: cancelled
    QTest::addColumn<bool>("emptied");
    QTest::addColumn<QString>("currentFile");

    // The buttons are carried as plain ints, which Qt Test can store without further registration.
    // Since 0 stands for "no question", none of these buttons may have the value 0.
    const int none = 0, yes = int(MsgButton::Yes), no = int(MsgButton::No), cancel = int(MsgButton::Cancel);
    QTest::newRow("not modified: emptied without a question") << "New1" << true << false << none << QString() << true << "";
    QTest::newRow("Close is the same step") << "Close1" << true << false << none << QString() << true << "";
    QTest::newRow("No: emptied") << "New1" << true << true << no << QString() << true << "";
    QTest::newRow("Cancel: unchanged") << "Close1" << true << true << cancel << QString() << false << "a.txt";
    // Yes saves and then stops: New does not go on to empty the document. Emptying takes a second
    // New, which the test performs for the rows that saved.
    QTest::newRow("Yes, titled: saved in place, kept") << "New1" << true << true << yes << QString() << false << "a.txt";
    QTest::newRow("Yes, untitled: chooser cancelled") << "New1" << false << true << yes << "" << false << "";
    // Without a file name, Yes leads through the save chooser, and the chosen name becomes the
    // document's name.
    QTest::newRow("Yes, untitled: saved under the chosen name, kept") << "New1" << false << true << yes << "b.txt" << false << "b.txt";
}

void TestDocumentCommands::newStep()
{
    QFETCH(QString, item);
    QFETCH(bool, titled);
    QFETCH(bool, modified);
    QFETCH(int, answer);
    QFETCH(QString, saveAs);
    QFETCH(bool, emptied);
    QFETCH(QString, currentFile);

    Doc d;
    if (titled) d.Open("a.txt");
    if (modified) d.Edit("typed");
    // Taken after the edit, so it is both the text that must survive a cancelled step and the
    // content expected in the saved file.
    const QByteArray before = d.Text();
    if (answer) d.dialogs.messageAnswers.push_back(MsgButton(answer));
    // Three cases: no chooser expected, so nothing is queued; a chooser that is cancelled; and a
    // chooser that returns a path.
    if (!saveAs.isNull()) d.dialogs.saveAnswers.push_back(saveAs.isEmpty() ? std::nullopt : std::optional(Chosen(d.Path(saveAs))));
    // Triggers the menu item itself, so the connection from item to handler is tested along with
    // the handler.
    d.form->Item(item)->trigger();

    QVERIFY(d.dialogs.AllAnswersUsed());
    QCOMPARE(d.Errors(), QStringList());
    QCOMPARE(d.dialogs.messages.size(), answer ? 1u : 0u);
    if (answer) CheckSaveChangesQuestion(d.dialogs.messages[0]);
    QCOMPARE(d.Text(), emptied ? QByteArray() : before);
    QCOMPARE(d.Current(), currentFile.isEmpty() ? std::string() : d.Path(currentFile));
    QCOMPARE(d.Panel(2), currentFile.isEmpty() ? QString("*?-?-?*") : currentFile);
    // Yes alone is not enough: with the chooser cancelled the answer is Yes but nothing was
    // written, and the row shows that by leaving currentFile empty.
    const bool saved = answer == int(MsgButton::Yes) && !currentFile.isEmpty();
    // The mark goes away in two ways, by emptying or by saving. In the Cancel row neither
    // happened, so true && !false && !false expects the text to be still modified.
    QCOMPARE(d.memo().Modified(), modified && !emptied && !saved);
    if (saved) {
        QCOMPARE(d.Read(currentFile), before);
        // The text stays until New is chosen again, which then asks nothing.
        d.form->Item(item)->trigger();
        QCOMPARE(d.Text(), QByteArray());
        // The count is still 1 after the second New, so the question was asked the first time and
        // not again.
        QCOMPARE(d.dialogs.messages.size(), 1u);
    }
    if (!saved || currentFile != "a.txt") QCOMPARE(d.Read("a.txt"), kSaved);
}

void TestDocumentCommands::openAsksOnlyAfterChoosing_data()
{
    QTest::addColumn<bool>("choose");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saveChooserCancelled");
    QTest::addColumn<bool>("loaded");
    // The text is modified, yet a cancelled chooser raises no question: the question belongs to
    // replacing the text, and nothing is going to replace it.
    QTest::newRow("chooser cancelled: no question, no change") << false << 0 << false << false;
    QTest::newRow("Cancel: nothing loaded") << true << int(MsgButton::Cancel) << false << false;
    // Giving up in the save chooser counts as giving up the whole Open, so the unsaved text is not
    // lost.
    QTest::newRow("Yes, save chooser cancelled: nothing loaded") << true << int(MsgButton::Yes) << true << false;
    QTest::newRow("No: loaded, edits dropped") << true << int(MsgButton::No) << false << true;
}

void TestDocumentCommands::openAsksOnlyAfterChoosing()
{
    QFETCH(bool, choose);
    QFETCH(int, answer);
    QFETCH(bool, saveChooserCancelled);
    QFETCH(bool, loaded);

    Doc d;
    d.Edit("unsaved");
    // The untitled text is modified from the start, so any row that gets past the open chooser
    // must answer the save-changes question.
    d.dialogs.openAnswers.push_back(choose ? std::optional(Chosen(d.Path("a.txt"))) : std::nullopt);
    if (answer) d.dialogs.messageAnswers.push_back(MsgButton(answer));
    if (saveChooserCancelled) d.dialogs.saveAnswers.push_back(std::nullopt);
    d.form->Open1->trigger();

    QVERIFY(d.dialogs.AllAnswersUsed());
    QCOMPARE(d.dialogs.opens.size(), 1u);
    QCOMPARE(d.dialogs.opens[0].title, MessageTexts.OpenDialogTitle);
    QCOMPARE(d.dialogs.opens[0].filter, MessageTexts.FileFilter);
    QCOMPARE(d.dialogs.messages.size(), answer ? 1u : 0u);
    if (answer) CheckSaveChangesQuestion(d.dialogs.messages[0]);
    QCOMPARE(d.Text(), loaded ? kSaved : QByteArray("unsaved"));
    // Loading is the one outcome here that clears the mark, because none of these rows saves the
    // text.
    QCOMPARE(d.memo().Modified(), !loaded);
    QCOMPARE(d.Panel(1), loaded ? QString() : QString("Modified"));
    QCOMPARE(d.Panel(2), loaded ? QString("a.txt") : QString("*?-?-?*"));
}

// A file the editor cannot hold is refused before anything is touched, and
// CurrentFile never points at it, so a later Save cannot overwrite it.
// (A name that does not exist is a new file: see openNewName.)
void TestDocumentCommands::openRefusesWhatItCannotShow_data()
{
    // A QVERIFY inside one of these lambdas returns from the lambda and not from the test, but it
    // still marks the test as failed.
    QTest::addColumn<Step>("make"); // creates "bad" in the folder
    QTest::addColumn<QString>("message");
    QTest::newRow("a folder") << Step([](Doc& d) { QDir(d.dir.path()).mkdir("bad"); }) << "Cannot open file %1.\nIt is a folder.";
    QTest::newRow("a pipe") << Step([](Doc& d) { QVERIFY(::mkfifo(d.Path("bad").c_str(), 0600) == 0); })
                            << "Cannot open file %1.\nIt is not a regular file (a device, a pipe or a socket).";
    QTest::newRow("beyond the capacity") << Step([](Doc& d) {
        QFile file(d.dir.filePath("bad"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(kMemoCapacity) + 1)); // sparse: costs no disk
    }) << "Text exceeds memo capacity.\nThe file is larger than the 1 GiB limit.";
}

void TestDocumentCommands::openRefusesWhatItCannotShow()
{
    QFETCH(Step, make);
    QFETCH(QString, message);

    Doc d;
    make(d);
    // Taken after "bad" is made and before b.txt is saved, so the comparison at the end expects
    // exactly one new name.
    const QStringList entries = d.Entries();
    // Read is used for a regular file alone: opening a pipe for reading would wait for a writer.
    // The marker stands in for a folder or a pipe and is not compared later.
    const QByteArray badBytes = QFileInfo(d.dir.filePath("bad")).isFile() ? d.Read("bad") : QByteArray("<missing>");
    d.Edit("keep me");
    // Yes: the text is saved to b.txt first, then the open fails.
    d.dialogs.messageAnswers.push_back(MsgButton::Yes);
    d.dialogs.saveAnswers.push_back(Chosen(d.Path("b.txt")));
    d.Open("bad");

    QCOMPARE(d.Errors(), QStringList{ErrorText(message, d.Path("bad"))});
    // The error box comes last, after the save-changes question, so it is at the back of the list.
    QCOMPARE(d.dialogs.messages.back().caption, UiText(kApplicationTitle));
    QCOMPARE(d.Text(), QByteArray("keep me"));
    // The mark is gone because the save to b.txt succeeded before the open was refused. The text
    // itself stays on screen under its new name.
    QVERIFY(!d.memo().Modified());
    QCOMPARE(d.Current(), d.Path("b.txt"));
    QCOMPARE(d.Panel(1), QString());
    QCOMPARE(d.Panel(2), QString("b.txt"));

    // The save put the caret back at the start, so the new characters land in front: "! keep me".
    d.Edit("! ");
    d.Run(&TForm1::Save1Click);
    QCOMPARE(d.Read("b.txt"), QByteArray("! keep me"));
    if (QFileInfo(d.dir.filePath("bad")).isFile()) QCOMPARE(d.Read("bad"), badBytes);
    QStringList expected = entries + QStringList{"b.txt"};
    // The added name has to be sorted in, since Entries returns b.txt between a.txt and bad.
    expected.sort();
    QCOMPARE(d.Entries(), expected);
}

// A name that does not exist still raises an error box, but unlike a refused file it becomes the
// current file of an emptied document, and the next Save creates it.
void TestDocumentCommands::openNewName()
{
    Doc d;
    d.Edit("keep me");
    d.dialogs.messageAnswers.push_back(MsgButton::Yes);
    d.dialogs.saveAnswers.push_back(Chosen(d.Path("b.txt")));
    d.Open("new.txt");

    QCOMPARE(d.Errors(), QStringList{ErrorText("Cannot open file %1.\nThere is no such file.", d.Path("new.txt"))});
    QCOMPARE(d.Text(), QByteArray());
    QVERIFY(!d.memo().Modified());
    QCOMPARE(d.Current(), d.Path("new.txt"));
    QCOMPARE(d.Panel(1), QString());
    // The panel and CurrentFile differ here on purpose: the panel still shows the file saved in
    // the New step, while Save would already write to new.txt.
    QCOMPARE(d.Panel(2), QString("b.txt")); // as the New step left it
    QCOMPARE(d.Read("b.txt"), QByteArray("keep me"));

    d.Edit("fresh");
    d.Run(&TForm1::Save1Click);
    // Save writes to new.txt without a chooser, which shows that CurrentFile, not the panel,
    // decides where the text goes.
    QCOMPARE(d.Read("new.txt"), QByteArray("fresh"));
}

void TestDocumentCommands::choosersRemember()
{
    Doc d;
    d.dialogs.openAnswers.push_back(Chosen(d.Path("a.txt"), 1));
    d.Run(&TForm1::Open1Click);
    // The cancelled second chooser is there for its request, which shows what the first one left
    // behind. Cancelling must not change the remembered values.
    d.dialogs.openAnswers.push_back(std::nullopt);
    d.Run(&TForm1::Open1Click);
    QCOMPARE(d.dialogs.opens[0].filterIndex, 0);
    QCOMPARE(d.dialogs.opens[0].initialPath, UiText());
    QCOMPARE(d.dialogs.opens[1].filterIndex, 1);
    QCOMPARE(d.dialogs.opens[1].initialPath, d.Path("a.txt"));

    // The save chooser starts with filter index 0 although the open chooser is already at 1, but
    // its path starts at the opened a.txt.
    d.dialogs.saveAnswers.push_back(Chosen(d.Path("b.txt"), 1));
    d.Run(&TForm1::Saveas1Click);
    d.dialogs.saveAnswers.push_back(std::nullopt);
    d.Run(&TForm1::Saveas1Click);
    QCOMPARE(d.dialogs.saves[0].title, MessageTexts.SaveDialogTitle);
    QCOMPARE(d.dialogs.saves[0].filter, MessageTexts.FileFilter);
    QCOMPARE(d.dialogs.saves[0].filterIndex, 0);
    QCOMPARE(d.dialogs.saves[0].initialPath, d.Path("a.txt"));
    QCOMPARE(d.dialogs.saves[1].filterIndex, 1);
    QCOMPARE(d.dialogs.saves[1].initialPath, d.Path("b.txt"));
    // Each chooser keeps its own pair.
    d.dialogs.openAnswers.push_back(std::nullopt);
    d.Run(&TForm1::Open1Click);
    // The open chooser still has a.txt after the document moved to b.txt through Save as.
    QCOMPARE(d.dialogs.opens[2].filterIndex, 1);
    QCOMPARE(d.dialogs.opens[2].initialPath, d.Path("a.txt"));
}

// Reopen asks its question even without a file to load. Answering Yes then changes nothing, so the
// typed text and its mark must survive.
void TestDocumentCommands::reopenAsksEvenWhenUntitled()
{
    Doc d;
    d.Open("a.txt");
    d.Run(&TForm1::New1Click); // not modified: emptied, untitled
    d.Edit("typed");
    // The Yes is used up by Reopen on the next line. The No stays in the queue for the
    // save-changes question that Open raises further down.
    d.dialogs.messageAnswers = {MsgButton::Yes, MsgButton::No};
    d.Run(&TForm1::Reopen1Click);
    QCOMPARE(d.dialogs.messages.size(), 1u);
    // This question has no Cancel button, and Esc counts as No.
    CheckWarning(d.dialogs.messages[0], MessageTexts.ConfirmQuestion, {MsgButton::Yes, MsgButton::No}, MsgButton::No);
    QCOMPARE(d.Text(), QByteArray("typed"));
    QVERIFY(d.memo().Modified());

    d.Open("a.txt"); // typed text dropped with No
    d.Edit("edit ");
    d.dialogs.messageAnswers = {MsgButton::No};
    d.Run(&TForm1::Reopen1Click);
    // No leaves both the edit and the text after it in place; the file is not read in again.
    QCOMPARE(d.Text(), "edit " + kSaved);
    QVERIFY(d.memo().Modified());
    QCOMPARE(d.Panel(1), QString("Modified"));
    QVERIFY(d.dialogs.AllAnswersUsed());
}

void TestDocumentCommands::reopenKeepsTextWhenFileIsGone_data()
{
    QTest::addColumn<Step>("spoil");
    QTest::addColumn<QString>("message");
    // Each step replaces a.txt after it was opened, so the document still points at a name that
    // can no longer be loaded.
    QTest::newRow("deleted") << Step([](Doc& d) { QFile::remove(d.dir.filePath("a.txt")); }) << "Cannot open file %1.\nThere is no such file.";
    QTest::newRow("now a folder") << Step([](Doc& d) {
        QFile::remove(d.dir.filePath("a.txt"));
        QDir(d.dir.path()).mkdir("a.txt");
    }) << "Cannot open file %1.\nIt is a folder.";
    QTest::newRow("now a pipe") << Step([](Doc& d) {
        QFile::remove(d.dir.filePath("a.txt"));
        QVERIFY(::mkfifo(d.Path("a.txt").c_str(), 0600) == 0);
    }) << "Cannot open file %1.\nIt is not a regular file (a device, a pipe or a socket).";
}

void TestDocumentCommands::reopenKeepsTextWhenFileIsGone()
{
    QFETCH(Step, spoil);
    QFETCH(QString, message);

    Doc d;
    d.Open("a.txt");
    // The typed words exist nowhere but in the editor, so a Reopen that emptied the document
    // before finding the file unreadable would lose them.
    d.Edit("only copy ");
    // Read after the edit, which put it at 10, the length of "only copy ". A text that was cleared
    // and put back would be likely to move it.
    const int caret = d.Caret();
    spoil(d);
    d.dialogs.messageAnswers.push_back(MsgButton::Yes);
    d.form->Reopen1->trigger();

    QCOMPARE(d.Errors(), QStringList{ErrorText(message, d.Path("a.txt"))});
    QCOMPARE(d.Text(), "only copy " + kSaved);
    QVERIFY(d.memo().Modified());
    QCOMPARE(d.Caret(), caret);
    QCOMPARE(d.Current(), d.Path("a.txt"));
    QCOMPARE(d.Panel(1), QString("Modified"));
    QCOMPARE(d.Panel(2), QString("a.txt"));
}

// Ctrl+S runs File1Click first, so it saves exactly when the text is
// modified, whatever the Save item's state was left at.
void TestDocumentCommands::ctrlSFollowsModifiedState()
{
    Doc d;
    // Keyboard shortcuts work for a window that is shown, so the key presses below need it
    // visible.
    d.form->show();
    d.Open("a.txt");
    // Leaves the item enabled although nothing is modified, a stale state that Ctrl+S must not
    // trust.
    d.form->Save1->setEnabled(true);
    // If Ctrl+S saved anyway, kSaved would replace these words, and the next check would show it.
    d.Write("a.txt", "changed elsewhere");
    QTest::keyClick(d.form->MemoWidget(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(d.Read("a.txt"), QByteArray("changed elsewhere"));
    QVERIFY(!d.form->Save1->isEnabled());

    // The file changed behind the editor's back: Save asks before writing over it.
    d.Edit("x");
    d.dialogs.messageAnswers.push_back(MsgButton::Yes);
    QTest::keyClick(d.form->MemoWidget(), Qt::Key_S, Qt::ControlModifier);
    // The answer Yes writes the editor's text over the other program's, so "changed elsewhere" is
    // gone.
    QCOMPARE(d.Read("a.txt"), "x" + kSaved);
    QVERIFY(!d.memo().Modified());
    // A single box in total: the unmodified Ctrl+S asked nothing, and the second one asked once.
    QCOMPARE(d.dialogs.messages.size(), 1u);
    QVERIFY(d.dialogs.messages[0].text.find("changed by another program") != std::string::npos);

    d.Run(&TForm1::New1Click);
    d.Edit("new");
    d.dialogs.saveAnswers.push_back(Chosen(d.Path("new.txt")));
    QTest::keyClick(d.form->MemoWidget(), Qt::Key_S, Qt::ControlModifier);
    // For an untitled document, Ctrl+S goes through the save chooser; the two earlier key presses
    // did not raise one.
    QCOMPARE(d.dialogs.saves.size(), 1u);
    QCOMPARE(d.Read("new.txt"), QByteArray("new"));
}

// Open and Reopen take every byte as it is, line breaks of every kind and
// byte 0 included; a file saved without edits is byte-identical.
void TestDocumentCommands::lineBreaks_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("LF only") << QByteArray("a\nb\n");
    QTest::newRow("CR only") << QByteArray("a\rb");
    QTest::newRow("LF CR") << QByteArray("a\n\rb");
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb");
    QTest::newRow("mixed, no break at the end") << QByteArray("a\r\nb\nc\rd");
    QTest::newRow("a break at the end stays") << QByteArray("a\r\nb\r\n");
    QTest::newRow("empty") << QByteArray();
    // The length is given explicitly, because the one-argument constructor stops at the first zero
    // byte and would make an empty array.
    QTest::newRow("byte 0 alone") << QByteArray("\0", 1);
    // The 7 bytes are CR, 0, LF, 0, CR, LF, 0, so a zero byte stands next to each kind of break.
    QTest::newRow("byte 0 next to line breaks") << QByteArray("\r\0\n\0\r\n\0", 7);
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b) everyByte += char(b);
    // 256 + 2 + 256 + 4 + 3 = 521 bytes. Repeating the run puts a CR LF between byte 255 and byte
    // 0, and the tail adds an empty line and an end without a break.
    everyByte = everyByte + "\r\n" + everyByte + "\r\n\r\n" + "\xC0\xFF\x98";
    QTest::newRow("every byte round-trips") << everyByte;
}

void TestDocumentCommands::lineBreaks()
{
    QFETCH(QByteArray, file);
    Doc d;
    d.Write("in.txt", file);
    d.Open("in.txt");
    // Compares the bytes the document keeps, before any save, so a fault in loading is not
    // mistaken for one in writing.
    QCOMPARE(d.Stored(), file);
    d.dialogs.saveAnswers.push_back(Chosen(d.Path("out.txt")));
    d.Run(&TForm1::Saveas1Click);
    QCOMPARE(d.Errors(), QStringList());
    QCOMPARE(d.Read("out.txt"), file);
    // Saving under another name must leave the source file alone.
    QCOMPARE(d.Read("in.txt"), file);
    // The edit makes sure that Reopen really replaces the text; without it, a Reopen that did
    // nothing would pass as well.
    d.Edit("x");
    d.dialogs.messageAnswers.push_back(MsgButton::Yes);
    d.Run(&TForm1::Reopen1Click);
    QCOMPARE(d.Stored(), file);
}

void TestDocumentCommands::wrappedLineIsSavedAsOne()
{
    Doc d;
    // One line of 400 * 5 = 2000 characters, far too long for the window, followed by one real
    // break and a short last line.
    const QByteArray line = QByteArray("word ").repeated(400) + "\r\nend";
    d.Write("long.txt", line);
    d.Open("long.txt");
    d.form->show();
    // The text is wrapped to the width of the widget, so the window has to be on screen before
    // positions mean anything.
    QVERIFY(QTest::qWaitForWindowExposed(d.form.get()));
    QVERIFY(d.memo().WordWrap());
    // The CR sits at the end of the long line. If it lies lower than the first character, the line
    // takes several rows on screen. The check is repeated because layout may finish a little
    // later.
    QTRY_VERIFY(d.Editor()->PointOf(line.indexOf('\r')).y() > d.Editor()->PointOf(0).y()); // wrapped
    d.Edit("x");
    d.Run(&TForm1::Save1Click);
    // Equality shows that none of the breaks seen on screen reached the file.
    QCOMPARE(d.Read("long.txt"), "x" + line);
}

void TestDocumentCommands::loaderCapacity_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("fits");
    QTest::newRow("at the limit") << QByteArray("12345678") << true;
    QTest::newRow("one byte over") << QByteArray("123456789") << false;
    // 7 digits and one LF make 8 bytes, which just fits. If a lone LF were counted as CR LF, the
    // sum would be 9 and the file would be refused.
    QTest::newRow("a lone LF is one byte") << QByteArray("1234567\n") << true;
    QTest::newRow("lone CRs past the limit") << QByteArray("\r\r\r\r\r\r\r\r\r") << false;
}

// The capacity counts the file's bytes as they are, line breaks included.
void TestDocumentCommands::loaderCapacity()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, fits);
    Doc d;
    FileLoader::Options options;
    // A limit of 8 bytes replaces the large default, so the boundary can be tested with files of 8
    // and 9 bytes.
    options.limit = 8;
    FileLoader loader(d.Write("f.txt", file), options);
    // The state is checked after the loader has finished; before that it need not be Done or
    // Failed yet.
    loader.Wait();
    if (fits) {
        QCOMPARE(loader.State(), FileLoader::Done);
        // The text is taken out of the loader once the state is Done, and then copied as one range
        // from 0 to its size.
        const ChunkedText text = loader.TakeText();
        std::string bytes;
        text.CopyTo(0, text.Size(), bytes);
        QCOMPARE(QByteArray::fromStdString(bytes), file);
    } else {
        QCOMPARE(loader.State(), FileLoader::Failed);
        QCOMPARE(loader.ErrorCode(), EFBIG);
    }
}

// A save that fails leaves the old file exactly as it was, leaves no
// temporary file behind, and leaves the document as it was (after Save as,
// CurrentFile already names the new path).
void TestDocumentCommands::failedSaveChangesNothing_data()
{
    QTest::addColumn<bool>("saveAs");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("sizeLimit");
    QTest::addColumn<QString>("message");
    QTest::newRow("Save as: the name of a folder") << true << "sub" << false << "Cannot create file %1.";
    QTest::newRow("Save as: a missing folder") << true << "missing/b.txt" << false << "Cannot create file %1.";
    QTest::newRow("Save: the file became a folder") << false << "a.txt" << false << "Cannot create file %1.";
    QTest::newRow("Save: the disk fills up part-way") << false << "a.txt" << true << "Stream write error.";
    QTest::newRow("Save as over a file: the disk fills up") << true << "old.txt" << true << "Stream write error.";
}

void TestDocumentCommands::failedSaveChangesNothing()
{
    QFETCH(bool, saveAs);
    QFETCH(QString, target);
    QFETCH(bool, sizeLimit);
    QFETCH(QString, message);

    Doc d;
    QDir(d.dir.path()).mkdir("sub");
    d.Write("old.txt", "old text");
    d.Open("a.txt");
    // 64 KiB is well above the 4096-byte limit set below, so that save fails after some bytes were
    // written and not before the first one.
    d.Edit(QByteArray(64 * 1024, 'z').constData());
    const QByteArray text = d.Text();
    const int caret = d.Caret();
    // Picks out the single row in which the file became a folder. The swap comes after opening and
    // editing, so the document is titled and modified when its file disappears.
    if (!saveAs && target == "a.txt" && !sizeLimit) {
        QFile::remove(d.dir.filePath("a.txt"));
        QDir(d.dir.path()).mkdir("a.txt");
        d.dialogs.messageAnswers.push_back(MsgButton::Yes); // write over what another program put there
    }
    // Taken after all preparations, so a leftover temporary file would be the difference.
    const QStringList entries = d.Entries();
    // Read before and after the save in the same way, so a target that is a folder or does not
    // exist is compared with its own earlier result.
    const QByteArray oldBytes = d.Read(target);
    if (saveAs) d.dialogs.saveAnswers.push_back(Chosen(d.Path(target)));
    {
        // The optional and its block limit file sizes for this one save; leaving the block
        // restores the old limit before the checks run.
        std::optional<FileSizeLimit> limit;
        if (sizeLimit) limit.emplace(4096);
        d.Run(saveAs ? &TForm1::Saveas1Click : &TForm1::Save1Click);
    }

    QCOMPARE(d.Errors(), QStringList{ErrorText(message, d.Path(target))});
    QCOMPARE(d.Read(target), oldBytes);
    QCOMPARE(d.Entries(), entries);
    QCOMPARE(d.Text(), text);
    QVERIFY(d.memo().Modified());
    QCOMPARE(d.Caret(), caret);
    QCOMPARE(d.Panel(1), QString("Modified"));
    QCOMPARE(d.Panel(2), QString("a.txt"));
    // After a failed Save as, CurrentFile and the panel disagree: the path is the new target, and
    // the panel still shows a.txt.
    QCOMPARE(d.Current(), d.Path(target));
}

// The saved file is still what it was: its permissions, the link that leads
// to it, a pipe.
void TestDocumentCommands::saveKeepsWhatTheFileIs()
{
    Doc d;
    // Owner read and write plus group read is mode 0640, checked after the save. New files
    // commonly get another mode, so a save that made a new file without copying the mode would
    // show.
    QVERIFY(QFile::setPermissions(d.dir.filePath("a.txt"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QVERIFY(QFile::link(d.dir.filePath("a.txt"), d.dir.filePath("link.txt")));
    QVERIFY(::mkfifo(d.Path("pipe").c_str(), 0600) == 0);

    d.Open("a.txt");
    d.Edit("1");
    d.Run(&TForm1::Save1Click);
    struct stat info {};
    QVERIFY(::stat(d.Path("a.txt").c_str(), &info) == 0);
    // The mask keeps the permission bits and removes the file type, which st_mode also carries.
    QCOMPARE(info.st_mode & 07777, mode_t(0640));

    d.Open("link.txt");
    d.Edit("2");
    d.Run(&TForm1::Save1Click);
    // The link is still a link and the text arrived in a.txt. A save that replaced the name it was
    // given would have left a regular file here and the old text in a.txt.
    QVERIFY(QFileInfo(d.dir.filePath("link.txt")).isSymLink());
    QCOMPARE(d.Read("a.txt"), "21" + kSaved);

    // A non-blocking open for reading returns at once even without a writer, and it gives the save
    // below a reader to write to.
    const int reader = ::open(d.Path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    d.dialogs.saveAnswers.push_back(Chosen(d.Path("pipe")));
    d.Run(&TForm1::Saveas1Click);
    char buffer[64] = {};
    // The 13 bytes, "21" and kSaved, wait in the pipe after the save has finished, so a single
    // read collects them in this buffer of 64.
    const auto count = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    QCOMPARE(QByteArray(buffer, int(count)), "21" + kSaved);
    // Exists but is not a regular file: the pipe was written to and not replaced by a file of the
    // same name.
    QVERIFY(QFileInfo(d.dir.filePath("pipe")).exists() && !QFileInfo(d.dir.filePath("pipe")).isFile());
    QCOMPARE(d.Errors(), QStringList());

    // A pipe nobody reads or writes fails at once instead of freezing the window.
    d.dialogs.saveAnswers.push_back(Chosen(d.Path("pipe")));
    d.Run(&TForm1::Saveas1Click);
    QCOMPARE(d.Errors(), QStringList{ErrorText("Cannot create file %1.", d.Path("pipe"))});
    d.Open("pipe");
    // Errors keeps what was collected before, so the failed save is the first entry and the
    // refused open the second.
    QCOMPARE(d.Errors().size(), 2);
    QCOMPARE(d.Errors().back(), ErrorText("Cannot open file %1.\nIt is not a regular file (a device, a pipe or a socket).", d.Path("pipe")));
}

// Saving keeps the file's owner and group (root saving another user's file
// must not make it root's) and drops setuid and setgid.
void TestDocumentCommands::saveKeepsOwnerDropsSetuid()
{
    Doc d;
    const std::string path = d.Path("a.txt");
    const bool root = ::geteuid() == 0;
    // The owner is set before the mode, because changing the owner may clear the setuid and setgid
    // bits.
    if (root) QVERIFY(::chown(path.c_str(), kNobody, kNobody) == 0);
    // Setuid and setgid on top of 0750; after the save just the 0750 may be left.
    QVERIFY(::chmod(path.c_str(), 06750) == 0);
    // The owner is compared with what stat reported before and not with kNobody, so the check also
    // works when the test does not run as root.
    struct stat before {};
    QVERIFY(::stat(path.c_str(), &before) == 0);
    d.Open("a.txt");
    d.Edit("1");
    d.Run(&TForm1::Save1Click);
    QCOMPARE(d.Errors(), QStringList());
    QCOMPARE(d.Read("a.txt"), "1" + kSaved);
    struct stat after {};
    QVERIFY(::stat(path.c_str(), &after) == 0);
    QCOMPARE(after.st_mode & 07777, mode_t(0750));
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
}

// A folder that takes no new file cannot take a rename either: the save is
// refused, the old bytes stay, and nothing is written in place (a kill would
// leave half a file). A file with a second name is written in place only
// after a backup beside it, which the folder refuses too. Run in a child
// process as a user who may not write into the folder (root may write
// anywhere).
void TestDocumentCommands::inPlaceSave_data()
{
    QTest::addColumn<bool>("secondName");
    QTest::addColumn<QString>("why");
    QTest::newRow("a file") << false << "its folder cannot be written, so the file cannot be replaced safely";
    QTest::newRow("a file with a second name") << true << "it has more than one name, and no backup copy";
}

void TestDocumentCommands::inPlaceSave()
{
    QFETCH(bool, secondName);
    QFETCH(QString, why);

    QTemporaryDir dir;
    // A folder of its own inside the temporary one, so it can be closed for writing without
    // touching its parent.
    const QString folder = dir.filePath("locked");
    QVERIFY(QDir().mkdir(folder));
    const std::string path = (folder + "/a.txt").toStdString();
    // 20000 bytes with a line break at every 77th place, long enough that a partial or shortened
    // write would show in the comparison at the end.
    QByteArray old(20000, 'o');
    for (int i = 0; i < old.size(); i += 77) old[i] = '\n';
    {
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    // A hard link, giving the same file two names; replacing it by a rename would split the two.
    if (secondName) QVERIFY(::link(path.c_str(), (folder + "/b.txt").toLocal8Bit().constData()) == 0);
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Much shorter than the old content, so even a complete write in place would be noticed.
    const QByteArray text(5, 'n');
    // QTemporaryDir makes its folder accessible to its owner alone. The other user needs the right
    // to pass through it to reach the locked folder.
    QVERIFY(::chmod(dir.path().toLocal8Bit().constData(), 0711) == 0);
    if (::geteuid() == 0) {
        // Folder and file go to the user the child will become, so that the missing write
        // permission on the folder is what stops the save, not a foreign owner.
        QVERIFY(::chown(folder.toLocal8Bit().constData(), kNobody, kNobody) == 0);
        QVERIFY(::chown(path.c_str(), kNobody, kNobody) == 0);
    }
    // Read and search but no write: files in the folder can be opened, while creating, renaming
    // and removing names is refused.
    QVERIFY(::chmod(folder.toLocal8Bit().constData(), 0555) == 0);

    // Carries the text of the error from the child to the parent, because memory is no longer
    // shared after the fork.
    int channel[2];
    QVERIFY(::pipe(channel) == 0);
    // The user change happens in a child so that the test process keeps its own rights for
    // cleaning up and for the tests that follow.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // The group goes first: once the user id has been given up, the process may no longer
        // change its group. Exit status 2 tells this failure apart from a message that was not
        // sent, which is 3.
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(2);
        std::string message;
        // If the save went through, the message stays empty and the parent's check of its
        // beginning fails, so a missing error does not pass unnoticed.
        try {
            WriteDocumentFile(path, std::string_view(text.constData(), std::size_t(text.size())));
        } catch (const CommandError& failure) {
            message = failure.what();
        }
        const bool sent = ::write(channel[1], message.data(), message.size()) == ssize_t(message.size());
        ::_exit(sent ? 0 : 3);
    }
    ::close(channel[1]);
    QByteArray message;
    char buffer[256];
    // Reading ends when the last write end is closed. That is why the parent closes its own copy
    // first; otherwise it would wait here even after the child has exited.
    for (ssize_t count; (count = ::read(channel[0], buffer, sizeof buffer)) > 0;) message.append(buffer, int(count));
    ::close(channel[0]);
    int status = 0;
    // The child is collected after its message has been read, which also makes its exit status
    // available.
    QCOMPARE(::waitpid(child, &status, 0), child);
    ::chmod(folder.toLocal8Bit().constData(), 0755);
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(QString("child status %1").arg(status)));

    QVERIFY2(QString::fromUtf8(message).startsWith(QString::fromStdString("Cannot create file " + path + ": " ) + why),
             message.constData());
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    // The same names as before: neither a temporary file nor a backup was left behind.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries);
}

// A reader that never reads does not freeze the window: the save gives up
// once the pipe has taken nothing for a while, and the text stays.
void TestDocumentCommands::saveIntoStalledPipeGivesUp()
{
    Doc d;
    QVERIFY(::mkfifo(d.Path("pipe").c_str(), 0600) == 0);
    // Opened and kept open but not read from, so the save can start and then finds the pipe full.
    const int reader = ::open(d.Path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    // 1 MiB is more than a pipe holds by default, so the write cannot be finished without someone
    // reading.
    d.Edit(QByteArray(1 << 20, 'p').constData());
    d.dialogs.saveAnswers.push_back(Chosen(d.Path("pipe")));
    d.Run(&TForm1::Saveas1Click);
    ::close(reader);
    QCOMPARE(d.Errors(), QStringList{"Stream write error."});
    QCOMPARE(d.Text(), QByteArray(1 << 20, 'p'));
    QVERIFY(d.memo().Modified());
}

// Opening another file first saves the changed one. If that save fails, the open must end there,
// or c.txt would replace text that is stored nowhere.
void TestDocumentCommands::failedSaveInsideNewStepEndsOpen()
{
    Doc d;
    d.Write("c.txt", "other");
    d.Open("a.txt");
    d.Edit("mine ");
    QFile::remove(d.dir.filePath("a.txt"));
    QDir(d.dir.path()).mkdir("a.txt");
    d.dialogs.messageAnswers.push_back(MsgButton::Yes);
    d.dialogs.messageAnswers.push_back(MsgButton::Yes); // write over the folder put in its place
    d.Open("c.txt");
    // One error, from the save; c.txt is not opened, and the document keeps its text, its mark and
    // its name.
    QCOMPARE(d.Errors().size(), 1);
    QCOMPARE(d.Text(), "mine " + kSaved);
    QVERIFY(d.memo().Modified());
    QCOMPARE(d.Current(), d.Path("a.txt"));
}

// Quit and every other way of closing the window ask the same question; the
// window closes only when the text is saved or the user dropped it.
void TestDocumentCommands::closing_data()
{
    QTest::addColumn<bool>("viaQuit");
    QTest::addColumn<bool>("titled");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("saveAs"); // null: no chooser; empty: cancelled
    QTest::addColumn<bool>("saveFails");
    QTest::addColumn<bool>("closed");

    const int none = 0, yes = int(MsgButton::Yes), no = int(MsgButton::No), cancel = int(MsgButton::Cancel);
    // Runs the same seven cases through both ways of closing, 14 rows in all, so the two cannot
    // drift apart.
    for (const bool viaQuit : {true, false}) {
        const QString via = viaQuit ? "Quit: " : "close box: ";
        // Returns the row with its first column already filled in, so each line below continues
        // with the second column.
        auto row = [&](const char* name) -> QTestData& { return QTest::newRow((via + name).toUtf8().constData()) << viaQuit; };
        row("not modified") << true << false << none << QString() << false << true;
        row("No") << true << true << no << QString() << false << true;
        row("Cancel") << true << true << cancel << QString() << false << false;
        // Unlike New, which stops after a successful save, closing goes on, so a single Yes both
        // saves and closes.
        row("Yes, titled") << true << true << yes << QString() << false << true;
        row("Yes, titled, save fails") << true << true << yes << QString() << true << false;
        row("Yes, untitled, chooser cancelled") << false << true << yes << "" << false << false;
        row("Yes, untitled, saved") << false << true << yes << "b.txt" << false << true;
    }
}

void TestDocumentCommands::closing()
{
    QFETCH(bool, viaQuit);
    QFETCH(bool, titled);
    QFETCH(bool, modified);
    QFETCH(int, answer);
    QFETCH(QString, saveAs);
    QFETCH(bool, saveFails);
    QFETCH(bool, closed);

    Doc d;
    // The window must be visible first, or the later check that it is hidden would pass without
    // anything having been closed.
    d.form->show();
    if (titled) d.Open("a.txt");
    if (modified) d.Edit("typed ");
    const QByteArray text = d.Text();
    if (saveFails) {
        QFile::remove(d.dir.filePath("a.txt"));
        QDir(d.dir.path()).mkdir("a.txt");
    }
    if (answer) d.dialogs.messageAnswers.push_back(MsgButton(answer));
    // Queued second, because the save-changes question comes before the one about overwriting.
    if (saveFails) d.dialogs.messageAnswers.push_back(MsgButton::Yes); // write over the folder put in its place
    if (!saveAs.isNull()) d.dialogs.saveAnswers.push_back(saveAs.isEmpty() ? std::nullopt : std::optional(Chosen(d.Path(saveAs))));
    // Quit returns nothing, so there the result shows in the window's visibility alone; close also
    // reports whether it was accepted.
    if (viaQuit) d.form->Quit1->trigger();
    else QCOMPARE(d.form->close(), closed);

    QVERIFY(d.dialogs.AllAnswersUsed());
    QCOMPARE(d.form->isVisible(), !closed);
    QCOMPARE(d.Errors().size(), saveFails ? 1 : 0);
    // A failed save means three boxes: the save-changes question, the question about overwriting
    // and the error, so 1 + 2.
    QCOMPARE(d.dialogs.messages.size(), (answer ? 1u : 0u) + (saveFails ? 2u : 0u));
    if (answer) CheckSaveChangesQuestion(d.dialogs.messages[0]);
    if (!closed) {
        QCOMPARE(d.Text(), text);
        QVERIFY(d.memo().Modified());
    }
    // A close that saved must have written the text; in the other rows, except where the file was
    // swapped for a folder, a.txt has to be untouched.
    if (answer == int(MsgButton::Yes) && closed) QCOMPARE(d.Read(titled ? "a.txt" : saveAs), text);
    else if (!saveFails) QCOMPARE(d.Read("a.txt"), kSaved);
}

void TestDocumentCommands::setFileFilter_data()
{
    // An invalid QVariant stands for Cancel, which keeps it apart from OK with an empty field.
    QTest::addColumn<QVariant>("typed"); // invalid: Cancel
    QTest::addColumn<QString>("filter");
    const QString start = QString::fromStdString(EnglishStartTexts().FileFilter);
    QTest::newRow("OK") << QVariant(QString("Logs|*.log")) << "Logs|*.log";
    QTest::newRow("OK with an empty field") << QVariant(QString("")) << "";
    QTest::newRow("Cancel") << QVariant() << start;
}

void TestDocumentCommands::setFileFilter()
{
    QFETCH(QVariant, typed);
    QFETCH(QString, filter);
    Doc d;
    d.dialogs.inputAnswers.push_back(typed.isValid() ? std::optional(typed.toString().toStdString()) : std::nullopt);
    d.form->Setf1->trigger();
    QCOMPARE(d.dialogs.inputs.size(), 1u);
    const InputBoxRequest& box = d.dialogs.inputs[0];
    QCOMPARE(box.caption, MessageTexts.FilterCaption);
    QCOMPARE(box.prompt, MessageTexts.FilterPrompt);
    // The box opens with the filter in force, which init has set back to the starting text. Cancel
    // keeps that text.
    QCOMPARE(box.initialText, EnglishStartTexts().FileFilter);
    QCOMPARE(box.maxLength, 255);
    QVERIFY(!box.masked);
    QCOMPARE(QString::fromStdString(MessageTexts.FileFilter), filter);
    // The next chooser shows it.
    d.dialogs.openAnswers.push_back(std::nullopt);
    d.Run(&TForm1::Open1Click);
    QCOMPARE(QString::fromStdString(d.dialogs.opens[0].filter), filter);
}

void TestDocumentCommands::saveSettings()
{
    Doc d;
    d.Edit("text");
    d.form->SavSet1->trigger();
    QCOMPARE(d.dialogs.messages.size(), 1u);
    const MessageBoxRequest& box = d.dialogs.messages[0];
    QCOMPARE(box.text, MessageTexts.ConfirmQuestion);
    QCOMPARE(box.caption, UiText(kApplicationTitle));
    QCOMPARE(box.icon, MsgIcon::None);
    QVERIFY(box.buttons == std::vector<MsgButton>{MsgButton::Ok});
    QCOMPARE(d.Text(), QByteArray("text"));
    QVERIFY(d.memo().Modified());
    // The command puts up one box with an OK button, leaves the document as it was and creates no
    // file in the folder.
    QCOMPARE(d.Entries(), QStringList{"a.txt"});
}

// The real Qt chooser, offscreen: which files each filter lets through.
void TestDocumentCommands::chooserShowsFilteredFiles_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("listed");
    const QString start = QString::fromStdString(EnglishStartTexts().FileFilter);
    // Listed in the order in which ListedNames sorts, so the two can be compared directly.
    const QStringList all{"a.txt", "B.TXT", "c.log", "README"};
    QTest::newRow("*.* lists every file") << start << 0 << all;
    QTest::newRow("*.txt, either case") << start << 1 << QStringList{"a.txt", "B.TXT"};
    QTest::newRow("index beyond the list: the first pair") << start << 7 << all;
    QTest::newRow("empty filter") << "" << 0 << all;
    // Empty parts between the bars are skipped. What remains is the pair Logs with *.log at index
    // 0 and the description Rest, without a pattern, at index 1.
    QTest::newRow("stray bars and a lone description") << "||Logs|*.log||Rest" << 0 << QStringList{"c.log"};
    QTest::newRow("lone description lists every file") << "||Logs|*.log||Rest" << 1 << all;
    QTest::newRow("name.* also lists the bare name") << "Readme|README.*" << 0 << QStringList{"README"};
    // Qt separates patterns by spaces and encloses them in parentheses, so "a (1).txt" cannot be
    // handed over in that form. The *.txt beside it must still work.
    QTest::newRow("a pattern Qt could not parse") << "Text|a (1).txt;*.txt" << 0 << QStringList{"a.txt", "B.TXT"};
}

void TestDocumentCommands::chooserShowsFilteredFiles()
{
    QFETCH(QString, filter);
    QFETCH(int, index);
    QFETCH(QStringList, listed);

    QTemporaryDir dir;
    for (const char* name : {"a.txt", "B.TXT", "c.log", "README"}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QtDialogs dialogs;
    QStringList shown;
    // Set up before OpenFile, which does not return until the chooser is closed. The timer fires
    // inside the chooser's own event loop.
    QTimer::singleShot(0, [&] {
        auto* chooser = WaitForModal<QFileDialog>();
        if (!chooser) return;
        shown = ListedNames(*chooser, int(listed.size()));
        // Closes the chooser after the names have been collected; this is what lets OpenFile
        // return, with no result.
        chooser->reject();
    });
    const auto result = dialogs.OpenFile({"Open", filter.toStdString(), index, dir.path().toStdString()});
    QVERIFY(!result);
    QCOMPARE(shown, listed);
}

void TestDocumentCommands::chooserStartsWhereToldAndReportsChoice()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.txt");
    QtDialogs dialogs;
    QString folder, name, title;
    // A value no combo box index of a chosen entry has, so a chooser that was not reached shows up
    // in the check.
    int startIndex = -1;
    QTimer::singleShot(0, [&] {
        auto* chooser = WaitForModal<QFileDialog>();
        if (!chooser) return;
        folder = chooser->directory().absolutePath();
        name = chooser->findChild<QLineEdit*>("fileNameEdit")->text();
        title = chooser->windowTitle();
        auto* types = chooser->findChild<QComboBox*>("fileTypeCombo");
        startIndex = types->currentIndex();
        // Moves from pair 1 back to pair 0, so the reported index must come from the user's choice
        // and not from the request.
        types->setCurrentIndex(0);
        chooser->findChild<QLineEdit*>("fileNameEdit")->setText("new.txt");
        // QFileDialog does not offer accept publicly, but QDialog does. The call is virtual, so
        // the file dialog's own checks still run.
        static_cast<QDialog*>(chooser)->accept(); // QFileDialog::accept
    });
    const auto result = dialogs.OpenFile({"Open a text file...", EnglishStartTexts().FileFilter, 1, file.toStdString()});
    QCOMPARE(title, QString("Open a text file..."));
    // The initial path was a file: its folder becomes the starting folder, and its name goes into
    // the name field.
    QCOMPARE(folder, dir.path());
    QCOMPARE(name, QString("a.txt"));
    QCOMPARE(startIndex, 1);
    QVERIFY(result);
    // The open chooser takes a name that does not exist.
    QCOMPARE(QString::fromStdString(result->path), dir.filePath("new.txt"));
    QCOMPARE(result->filterIndex, 0);
}

// Replacing a file takes the chooser's own question; No keeps the chooser up.
void TestDocumentCommands::saveChooserAsksBeforeReplacing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("answer"); // 0: no question expected
    QTest::addColumn<bool>("accepted");
    QTest::newRow("new file: no question") << "new.txt" << 0 << true;
    QTest::newRow("existing, Yes") << "a.txt" << int(QMessageBox::Yes) << true;
    QTest::newRow("existing, No") << "a.txt" << int(QMessageBox::No) << false;
}

void TestDocumentCommands::saveChooserAsksBeforeReplacing()
{
    QFETCH(QString, name);
    QFETCH(int, answer);
    QFETCH(bool, accepted);

    QTemporaryDir dir;
    {
        QFile file(dir.filePath("a.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QtDialogs dialogs;
    QString question;
    bool stillUp = false;
    QTimer::singleShot(0, [&] {
        auto* chooser = WaitForModal<QFileDialog>();
        if (!chooser) return;
        if (answer) {
            // Must be scheduled before accept is called, because accept shows the question and
            // does not return until it is answered.
            QTimer::singleShot(0, [&] {
                auto* box = WaitForModal<QMessageBox>();
                if (!box) return;
                question = box->text();
                box->button(QMessageBox::StandardButton(answer))->click();
            });
        }
        chooser->findChild<QLineEdit*>("fileNameEdit")->setText(name);
        static_cast<QDialog*>(chooser)->accept(); // QFileDialog::accept
        // After Yes, or without a question, the chooser is closed by now. After No it is still
        // open and has to be rejected, or SaveFile would not return.
        stillUp = chooser->isVisible();
        if (stillUp) chooser->reject();
    });
    const auto result = dialogs.SaveFile({"Save the file as...", "", 0, dir.path().toStdString()});
    // Holds in both directions: a new name must not raise the question, and an existing one must.
    QCOMPARE(!question.isEmpty(), answer != 0);
    if (answer) QVERIFY2(question.contains("a.txt"), qPrintable(question));
    QCOMPARE(bool(result), accepted);
    QCOMPARE(stillUp, !accepted);
    if (result) QCOMPARE(QString::fromStdString(result->path), dir.filePath(name));
}

// The window with Qt's own choosers: the pair confirmed in a chooser is the
// one it shows the next time.
void TestDocumentCommands::realChoosersRememberConfirmedPair_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("open chooser") << false;
    QTest::newRow("save chooser") << true;
}

void TestDocumentCommands::realChoosersRememberConfirmedPair()
{
    QFETCH(bool, save);
    QTemporaryDir dir;
    // Built by hand because Doc answers through scripted dialogs. These objects are declared
    // before the form, so they are destroyed after it.
    FakeClipboard clipboard;
    QtDialogs dialogs;
    RecordingShell shell;
    MemoControl memo(clipboard);
    TForm1 form({clipboard, dialogs, shell, memo, memo.Widget()});
    dialogs.SetOwner(&form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (save) form.Memo1().ReplaceSel("text");
    const QString file = dir.filePath("a.txt");
    QFile(file).open(QIODevice::WriteOnly);

    QStringList shown;
    // Schedules the answer and then runs the command, which returns once the chooser is closed.
    // That is why the timer may refer to local variables; confirm is copied.
    auto answer = [&](bool confirm) {
        QTimer::singleShot(0, [&, confirm] {
            auto* chooser = WaitForModal<QFileDialog>();
            if (!chooser) return;
            auto* types = chooser->findChild<QComboBox*>("fileTypeCombo");
            // Read before the selection is changed, so it records what the chooser remembered and
            // not what this call picks.
            shown << types->currentText();
            if (!confirm) return chooser->reject();
            types->setCurrentIndex(1);
            // Qt's question about replacing a.txt, answered Yes.
            QTimer::singleShot(0, [] {
                // The question comes up for the save chooser. In the open row no message box
                // appears, and the wait ends with null.
                if (auto* box = WaitForModal<QMessageBox>()) box->button(QMessageBox::Yes)->click();
            });
            chooser->findChild<QLineEdit*>("fileNameEdit")->setText("a.txt");
            static_cast<QDialog*>(chooser)->accept(); // QFileDialog::accept
        });
        form.RunCommand([&] { save ? form.Saveas1Click() : form.Open1Click(); });
    };
    // Points both choosers at the temporary folder, so the name a.txt typed below refers to the
    // file created there.
    form.CurrentFile = file.toStdString();
    form.OpenLastPath = file.toStdString();
    answer(true);
    // The second chooser is opened to see which filter it starts with, and is then cancelled.
    answer(false);
    // The first entry is the starting pair. The second is the pair confirmed in the first round.
    QCOMPARE(shown, (QStringList{"All filezz (*.*)", "Text filezz (*.txt)"}));
}

// After any box or chooser closes, typing reaches the editor again, also
// after a menu was opened and closed with the keyboard first.
void TestDocumentCommands::focusReturnsToEditor_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("byShortcut"); // Ctrl+O, or the item itself
    QTest::newRow("open chooser, Ctrl+O") << "Open1" << true;
    QTest::newRow("save chooser") << "Saveas1" << false;
    QTest::newRow("question box") << "Reopen1" << false;
    QTest::newRow("notice box") << "SavSet1" << false;
    QTest::newRow("input box") << "Setf1" << false;
}

void TestDocumentCommands::focusReturnsToEditor()
{
    QFETCH(QString, item);
    QFETCH(bool, byShortcut);
    FakeClipboard clipboard;
    QtDialogs dialogs;
    RecordingShell shell;
    MemoControl memo(clipboard);
    TForm1 form({clipboard, dialogs, shell, memo, memo.Widget()});
    dialogs.SetOwner(&form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    form.MemoWidget()->setFocus();
    // Focus arrives through events after the request, so the check is repeated until it holds. The
    // rest of the test depends on this starting point.
    QTRY_COMPARE(QApplication::focusWidget(), form.MemoWidget());

    // Alt+H opens the Help menu, Esc closes it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());

    bool closed = false;
    QTimer::singleShot(0, [&] {
        QWidget* box = nullptr;
        // Accepts any modal widget, because the rows raise different kinds: a file chooser, a
        // message box or an input box.
        for (int i = 0; i < 500 && !box; ++i) {
            box = QApplication::activeModalWidget();
            if (!box) QTest::qWait(10);
        }
        if (!box) return;
        // The key goes to the child that has the focus, as it would from a keyboard, or to the box
        // itself if no child has it.
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Escape);
        closed = true;
    });
    if (byShortcut) QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
    else form.Item(item)->trigger();
    // True only if a dialog really appeared; without this, an item that did nothing would pass the
    // focus check.
    QVERIFY(closed);
    QTRY_COMPARE(QApplication::focusWidget(), form.MemoWidget());
    QTest::keyClicks(QApplication::focusWidget(), "typed");
    // The keys go to whichever widget has the focus, so finding them in the memo shows that the
    // editor takes typing again.
    QCOMPARE(form.Memo1().GetText(), Text("typed"));
}

// A question's Yes and No answer to their bare access letters, as they do
// with Alt; Cancel has no access letter, so C does nothing.
void TestDocumentCommands::questionsTakeBareAccessLetters_data()
{
    QTest::addColumn<bool>("withCancel");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("answer");
    const int yes = int(MsgButton::Yes), no = int(MsgButton::No), cancel = int(MsgButton::Cancel);
    QTest::newRow("Y: Yes") << true << int(Qt::Key_Y) << 0 << yes;
    QTest::newRow("N: No") << true << int(Qt::Key_N) << 0 << no;
    QTest::newRow("Shift+N: No") << true << int(Qt::Key_N) << int(Qt::ShiftModifier) << no;
    QTest::newRow("Alt+N: No") << true << int(Qt::Key_N) << int(Qt::AltModifier) << no;
    QTest::newRow("Y without Cancel: Yes") << false << int(Qt::Key_Y) << 0 << yes;
    QTest::newRow("N without Cancel: No") << false << int(Qt::Key_N) << 0 << no;
    QTest::newRow("C: nothing, then Esc: Cancel") << true << int(Qt::Key_C) << 0 << cancel;
    // With Ctrl held, the letter is no access key. This question has no Cancel, so the Esc that
    // follows gives No.
    QTest::newRow("Ctrl+Y: nothing, then Esc: No") << false << int(Qt::Key_Y) << int(Qt::ControlModifier) << no;
}

void TestDocumentCommands::questionsTakeBareAccessLetters()
{
    QFETCH(bool, withCancel);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, answer);
    QtDialogs dialogs;
    bool stillUp = false;
    QTimer::singleShot(0, [&] {
        QWidget* box = nullptr;
        for (int i = 0; i < 500 && !box; ++i) {
            box = QApplication::activeModalWidget();
            if (!box) QTest::qWait(10);
        }
        if (!box) return;
        // Remembered before the key is sent, so the Esc, if needed, goes to the same widget.
        QWidget* focused = box->focusWidget() ? box->focusWidget() : box;
        QTest::keyClick(focused, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Gives the box time to close, so that one that is closing is not taken for one that
        // ignored the key.
        QTest::qWait(50);
        stillUp = box->isVisible();
        if (stillUp) QTest::keyClick(focused, Qt::Key_Escape);
    });
    const MsgButton result = dialogs.ShowMessage(Question("Save?", withCancel ? WithCancel::Yes : WithCancel::No));
    QCOMPARE(int(result), answer);
    // The box should still be up in two rows: C, the one row whose answer is Cancel, and Ctrl+Y,
    // the one row with the Ctrl modifier. In the others the letter alone must have closed it.
    QCOMPARE(stillUp, answer == int(MsgButton::Cancel) || modifiers == int(Qt::ControlModifier));
}

// A paragraph of ordinary Russian (from bash's Russian messages) with CR LF
// line breaks, tabs and guillemets.
const char* const kRussianParagraph =
    "Добавляет каталог в начало стека каталогов или выполняет\r\n"
    "ротацию стека, помещая в начало стека текущий рабочий\r\n"
    "каталог.  Если аргументы не указаны, меняет местами два первых каталога.\r\n"
    "\r\n"
    "Аргументы:\r\n"
    "  +N\tвыполняет ротацию стека, чтобы N-й каталог (слева\r\n"
    "\tв списке, показанного командой «dirs», начиная с нуля)\r\n"
    "\tстал первым в стеке.\r\n";

// Encrypt, save, reopen, decrypt gives back the original byte for byte: the
// encrypted text holds byte 0, lone CR and lone LF for most passwords, and
// each must survive the editor and the file.
void TestDocumentCommands::encryptSaveReopenDecrypt_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("password");
    // 3 methods times 6 passwords make 18 rows. The passwords differ in length and in alphabet,
    // two of them being Cyrillic.
    for (const char* method : {"method1", "method2", "method3"})
        for (const char* password : {"Пароль-42", "Hello", "qwerty123", "kot", "ab", "Ёжик в тумане, 1975 г."})
            QTest::newRow(qPrintable(QString("%1, %2").arg(method, QString::fromUtf8(password))))
                << QString(method) << QString::fromUtf8(password);
}

void TestDocumentCommands::encryptSaveReopenDecrypt()
{
    QFETCH(QString, method);
    QFETCH(QString, password);
    const Text original = FormFixture::cp(kRussianParagraph);
    Doc d;
    d.Write("ru.txt", QByteArray::fromStdString(original));
    d.Open("ru.txt");
    d.form->RunCommand([&] { d.form->ClikChek(d.form->Item(method)); });
    d.dialogs.inputAnswers.push_back(password.toStdString());
    // The same handler encrypts and decrypts; the item passed as sender decides which. Decipher1
    // is passed further down.
    d.form->RunCommand([&] { d.form->Cipher1Click(d.form->Cipher1); });
    const Text encrypted = d.memo().GetText();
    // Guards the round trip: if neither step changed anything, the final comparison would succeed
    // without proving anything.
    QVERIFY(encrypted != original);
    d.Run(&TForm1::Save1Click);
    QCOMPARE(d.Read("ru.txt"), QByteArray::fromStdString(encrypted));

    // Reopen asks although the text has just been saved, so an answer is needed here as well.
    d.dialogs.messageAnswers.push_back(MsgButton::Yes);
    d.Run(&TForm1::Reopen1Click);
    // Compared before decrypting, so damage done by the file or the loader is told apart from
    // damage done by the cipher.
    QCOMPARE(d.memo().GetText(), encrypted);
    // The password is asked for again when decrypting, so it is queued a second time.
    d.dialogs.inputAnswers.push_back(password.toStdString());
    d.form->RunCommand([&] { d.form->Cipher1Click(d.form->Decipher1); });
    QCOMPARE(d.Errors(), QStringList());
    QVERIFY(d.dialogs.AllAnswersUsed());
    QCOMPARE(d.memo().GetText(), original);
}

// Supplies main with an application object for widgets. The moc output is included below because a
// class with Q_OBJECT that is defined in a source file needs its generated code in the same file.
QTEST_MAIN(TestDocumentCommands)
#include "test_document_commands.moc"
