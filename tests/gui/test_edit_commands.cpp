// The Edit menu (enabling and commands, from the menu and from the
// shortcuts), the view commands of the Options menu and Contents.
#include "form_fixture.h"
#include "qt_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <functional>

// Drives the form's Edit, Options and Contents commands through triggered actions, key clicks and
// direct handler calls, then checks the memo's text, selection, colours and modified flag and the
// requests that reached the dialogs. A slot whose name ends in _data fills a table, and Qt Test
// runs the slot of the same stem once per row. Most tests build their own form with scripted
// dialogs, so answers have to be queued before the command that asks for them. Two tests put Qt's
// real dialogs in place of the scripted ones. There a zero-delay timer has to be armed before the
// command, because the command does not return until its modal box is closed.
class TestEditCommands : public QObject {
    Q_OBJECT
private slots:
    void enabling_data();
    void enabling();
    void selectAllEnablesCutAndCopy_data();
    void selectAllEnablesCutAndCopy();
    void undoThroughTheMenu();
    void goToLine_data();
    void goToLine();
    void droppedUndoStepsSaidOnce();
    void wordWrapTwiceReturnsToStart();
    void contentsAnswers_data();
    void contentsAnswers();
    void contentsWithRealBox();
    void changeFont();
    void color_data();
    void color();
    void customColorsKeptOnlyAfterOk();
    void colorFromAnyOtherSenderDoesNothing();
    void realChoosers();
};

namespace {

// A form on screen with the focus in the editor, which the tests that send keys to the memo widget
// rely on.
struct Shown : FormFixture {
    Shown() { QVERIFY(ShowWithEditorFocus()); }
    void SelectFirst(int characters)
    {
        // The positions are storage offsets, the end exclusive, so SelectFirst(3) on "abc def"
        // selects "abc". Offsets equal characters only for ASCII text; a Cyrillic letter takes
        // two.
        memo().SetSelection(StoragePos(0), StoragePos(static_cast<std::size_t>(characters)));
    }
};

// Runs `answer` on the modal box the next exec() brings up.
void WhenModal(std::function<void(QWidget*)> answer)
{
    // The timer cannot fire until an event loop runs, and the first to run is the one inside
    // exec(), when the box is already the active modal widget. So this has to be called before the
    // command that opens the box. The function is copied into the timer's lambda, but locals it
    // captured by reference must live until the box has closed.
    QTimer::singleShot(0, [answer] {
        QWidget* box = QApplication::activeModalWidget();
        QVERIFY(box);
        answer(box);
    });
}

} // namespace

void TestEditCommands::enabling_data()
{
    QTest::addColumn<bool>("select");
    QTest::addColumn<int>("clipboard"); // 0 text, 1 empty text, 2 no text (empty, or a picture only)
    // Two selection states times three clipboard states give six rows.
    for (bool select : {true, false})
        for (int clipboard : {0, 1, 2}) {
            static const char* const kClipboard[] = {"text", "empty text", "no text"};
            QTest::addRow("%s, clipboard %s", select ? "selection" : "no selection", kClipboard[clipboard])
                << select << clipboard;
        }
}

void TestEditCommands::enabling()
{
    QFETCH(bool, select);
    QFETCH(int, clipboard);
    // Shared by the menu part and the shortcut part so that both start alike. An empty string and
    // a reset optional are different states: the first is text of no length, the second is no text
    // at all.
    const auto setUp = [&](Shown& f) {
        f.memo().Load("abc def");
        if (select) f.SelectFirst(3);
        if (clipboard == 0) f.clipboard.text = "XY";
        else if (clipboard == 1) f.clipboard.text = "";
        else f.clipboard.text.reset();
    };
    // Empty text still counts as something to paste; over a selection it deletes the selected
    // characters.
    const bool pasteOn = clipboard != 2;

    // Opening the menu; the items start from the opposite state.
    {
        Shown f;
        setUp(f);
        // Starting from the opposite state means a handler that left an item alone would fail the
        // comparison below.
        for (QAction* item : {f.form->Cut1, f.form->Copy1, f.form->ClearSelection1}) item->setEnabled(!select);
        f.form->Paste1->setEnabled(!pasteOn);
        // Emitting the signal runs the menu's enabling code without opening a popup, which would
        // wait for input.
        emit f.form->Edit1->aboutToShow();
        QCOMPARE(f.form->Cut1->isEnabled(), select);
        QCOMPARE(f.form->Copy1->isEnabled(), select);
        QCOMPARE(f.form->ClearSelection1->isEnabled(), select);
        QCOMPARE(f.form->Paste1->isEnabled(), pasteOn);
        // These four stay enabled in all six rows, with or without a selection or clipboard text.
        QVERIFY(f.form->Undo1->isEnabled());
        QVERIFY(f.form->Redo1->isEnabled());
        QVERIFY(f.form->SelectAll1->isEnabled());
        QVERIFY(f.form->GoToLine1->isEnabled());
    }

    // The shortcuts, each used up whether its item acts or not.
    struct Case {
        // One shortcut pressed together with Ctrl: whether it should act in this row, and the text
        // and clipboard expected if it does.
        Qt::Key key;
        bool acts;
        const char* text;
        const char* clipboard; // nullptr: as set up
    };
    // For Ctrl+V the result depends on both settings. With "XY" on the clipboard it is "XY def"
    // over the selected "abc" and "XYabc def" with the caret at the start; with empty text it is "
    // def" or the unchanged "abc def".
    const Case cases[] = {
        {Qt::Key_C, select, "abc def", "abc"},
        {Qt::Key_X, select, " def", "abc"},
        {Qt::Key_Delete, select, " def", nullptr},
        {Qt::Key_V, pasteOn, clipboard == 0 ? (select ? "XY def" : "XYabc def") : (select ? " def" : "abc def"), nullptr},
    };
    for (const Case& c : cases) {
        // A fresh form for each shortcut, as cutting or deleting would otherwise change the text
        // the next one starts from.
        Shown f;
        setUp(f);
        // Taken after setUp, so it holds this row's clipboard state, including the difference
        // between empty text and none.
        const std::optional<Text> before = f.clipboard.text;
        QTest::keyClick(f.form->MemoWidget(), c.key, Qt::ControlModifier);
        // Names the key in a failure message, since the loop runs several shortcuts within one
        // data row.
        const QByteArray what = QKeySequence(c.key | Qt::CTRL).toString().toUtf8();
        QVERIFY2(f.memo().GetText() == (c.acts ? Text(c.text) : Text("abc def")), what.constData());
        QVERIFY2(f.clipboard.text == (c.acts && c.clipboard ? std::optional<Text>(c.clipboard) : before), what.constData());
        // The flag has to follow the text, not the key press: copying, or pasting empty text with
        // no selection, leaves "abc def" and so leaves the memo unmodified.
        QVERIFY2(f.memo().Modified() == (f.memo().GetText() != "abc def"), what.constData());
    }
}

void TestEditCommands::selectAllEnablesCutAndCopy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("some text") << "abc" << true;
    QTest::newRow("empty text") << "" << false;
}

void TestEditCommands::selectAllEnablesCutAndCopy()
{
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    Shown f;
    f.memo().Load(text.toStdString());
    f.form->Edit1Click(f.form->Edit1);
    // Loading leaves nothing selected, so Copy has to be off before Ctrl+A; otherwise the later
    // check would prove nothing.
    QVERIFY(!f.form->Copy1->isEnabled());
    QTest::keyClick(f.form->MemoWidget(), Qt::Key_A, Qt::ControlModifier);
    // The item states are refreshed by this handler, so it runs again after the selection has
    // changed. For the empty text, selecting all gives an empty selection and the items stay off.
    f.form->Edit1Click(f.form->Edit1);
    QCOMPARE(f.form->Cut1->isEnabled(), enabled);
    QCOMPARE(f.form->Copy1->isEnabled(), enabled);
    QCOMPARE(f.form->ClearSelection1->isEnabled(), enabled);
    QCOMPARE(f.memo().SelText(), text.toStdString());
}

void TestEditCommands::undoThroughTheMenu()
{
    Shown f;
    f.memo().Load("abc def");
    f.memo().SetModified(false);
    // Loading is not itself an undoable step, so this must change neither the text nor the flag.
    f.form->Undo1->trigger(); // right after loading: nothing to take back
    QCOMPARE(f.memo().GetText(), Text("abc def"));
    QVERIFY(!f.memo().Modified());

    f.SelectFirst(3);
    f.form->u_case1Click(); // a conversion replaces the selection
    QCOMPARE(f.memo().GetText(), Text("ABC def"));
    // Clearing the flag makes "ABC def" the saved state. Undoing away from it sets the flag again
    // and redoing back to it clears it.
    f.memo().SetModified(false); // saved
    // Emptied by hand so that "Modified" below can only have been written by the undo.
    f.form->SetPanelText(1, "");
    QTest::keyClick(f.form->MemoWidget(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.memo().GetText(), Text("abc def"));
    QVERIFY(f.memo().Modified());
    QCOMPARE(f.form->PanelText(1), QString("Modified"));
    // Redo, by either of its keys, and from the menu: back at the saved text.
    f.form->Redo1->trigger();
    QCOMPARE(f.memo().GetText(), Text("ABC def"));
    QVERIFY(!f.memo().Modified());
    QCOMPARE(f.form->PanelText(1), QString());
    // Each round undoes once and redoes once, ending on "ABC def", so the second key starts from
    // the same state as the first.
    for (const QKeyCombination redo : {Qt::CTRL | Qt::Key_Y, Qt::CTRL | Qt::SHIFT | Qt::Key_Z}) {
        QTest::keyClick(f.form->MemoWidget(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.memo().GetText(), Text("abc def"));
        QTest::keyClick(f.form->MemoWidget(), redo.key(), redo.keyboardModifiers());
        QCOMPARE(f.memo().GetText(), Text("ABC def"));
    }

    // Adds a second step to the history, which now runs "abc def" (loaded), "ABC def" (saved),
    // "abc def" (lower-cased).
    f.form->SelectAll1Click();
    f.form->l_case1Click(); // the whole text
    f.form->Undo1Click();
    QCOMPARE(f.memo().GetText(), Text("ABC def"));
    // Undo goes on back through the history, to the loaded text and no further.
    f.form->Undo1Click();
    QCOMPARE(f.memo().GetText(), Text("abc def"));
    f.form->Undo1Click();
    QCOMPARE(f.memo().GetText(), Text("abc def"));
    QVERIFY(f.memo().Modified()); // the saved text is the upper-cased one
    f.form->Redo1Click();
    QCOMPARE(f.memo().GetText(), Text("ABC def"));
    QVERIFY(!f.memo().Modified());
    f.form->Redo1Click();
    // The same characters as the loaded text, but reached at the far end of the history, two steps
    // on from it; this is why the next redo finds nothing.
    QCOMPARE(f.memo().GetText(), Text("abc def"));
    f.form->Redo1Click(); // nothing more to redo
    QCOMPARE(f.memo().GetText(), Text("abc def"));
    QVERIFY(f.memo().Modified());
}

// Go to line (Ctrl+G): asks for "line" or "line:column" and puts the caret
// there, in view; out of range is the nearest place, anything else an error
// in the interface's language.
void TestEditCommands::goToLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("typed");   // "<cancel>": the box cancelled
    QTest::addColumn<bool>("russian");
    QTest::addColumn<qulonglong>("caret");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("error");
    const QString lf = "one\ntwo\nthree", cr = "one\rtwo\rthree", crlf = "one\r\ntwo\r\nthree";
    QString many;
    for (int i = 1; i <= 500; ++i) many += QString("line %1\n").arg(i);
    QTest::newRow("LF: a line") << lf << "2" << false << 4ull << "Ln 2, Col 1" << "";
    QTest::newRow("lone CR: line and column") << cr << "3:4" << false << 11ull << "Ln 3, Col 4" << "";
    QTest::newRow("CR LF: line and column") << crlf << " 2 : 2 " << false << 6ull << "Ln 2, Col 2" << "";
    // Columns count characters while the caret counts UTF-8 bytes. The first line takes 12 bytes
    // plus the line feed, 13; the seven characters before column 8 are six two-byte letters and a
    // space, another 13; together 26.
    QTest::newRow("a column in a Cyrillic line") << "первая\nвторая строка" << "2:8" << false << 26ull << "Ln 2, Col 8" << "";
    // The column is held to the line's end, before the CR LF: offset 3, shown as column 4.
    QTest::newRow("past the line's end") << crlf << "1:99" << false << 3ull << "Ln 1, Col 4" << "";
    // The line is held to the last one, and with no column typed the caret goes to its start,
    // offset 8.
    QTest::newRow("past the last line") << lf << "99" << false << 8ull << "Ln 3, Col 1" << "";
    QTest::newRow("line 0, column 0") << lf << "0:0" << false << 0ull << "Ln 1, Col 1" << "";
    // The text is ASCII, so an index into the QString equals a storage offset; column 3 lies two
    // past the line's start.
    QTest::newRow("far down, scrolled into view") << many << "400:3" << false << qulonglong(many.indexOf("line 400") + 2)
                                                  << "Ln 400, Col 3" << "";
    QTest::newRow("not a number") << lf << "abc" << false << 0ull << "Ln 1, Col 1"
                                  << "\"abc\" is not a line number. Type a line, or a line and a column as 12:5.";
    QTest::newRow("not a number, in Russian") << lf << "2:x" << true << 0ull << "Стр 1, Кол 1"
                                              << "«2:x» — не номер строки. Введите строку или строку и столбец, например 12:5.";
    QTest::newRow("cancelled") << lf << "<cancel>" << false << 0ull << "Ln 1, Col 1" << "";
}

void TestEditCommands::goToLine()
{
    QFETCH(QString, text);
    QFETCH(QString, typed);
    QFETCH(bool, russian);
    QFETCH(qulonglong, caret);
    QFETCH(QString, panel);
    QFETCH(QString, error);
    Shown f;
    if (russian) f.form->Russian1->trigger();
    f.memo().Load(text.toStdString());
    // Queued before the key press because the box is asked for while the key is being handled. No
    // value stands for Cancel, which differs from an empty entry.
    f.dialogs.inputAnswers.push_back(typed == "<cancel>" ? std::nullopt : std::optional(typed.toStdString()));
    QTest::keyClick(f.form->MemoWidget(), Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(f.dialogs.inputs.size(), std::size_t(1));
    const InputBoxRequest& box = f.dialogs.inputs.front();
    QCOMPARE(QString::fromStdString(box.caption), russian ? QString("Переход к строке") : QString("Go to Line"));
    QCOMPARE(box.initialText, UiText("1")); // the caret's line
    QVERIFY(!box.masked);
    QCOMPARE(qulonglong(f.memo().SelStart().value), caret);
    QCOMPARE(f.memo().SelLength(), std::size_t(0));
    QCOMPARE(f.form->PanelText(3), panel);
    // Lets pending layout and scrolling finish, so that the caret rectangle is compared with the
    // viewport as it finally stands.
    QCoreApplication::processEvents();
    QVERIFY(f.widget()->viewport()->rect().contains(f.widget()->CaretRect()));
    QStringList errors;
    // Filtered by icon so that only errors count; a valid entry and a cancelled box must both give
    // an empty list.
    for (const MessageBoxRequest& shown : f.dialogs.messages)
        if (shown.icon == MsgIcon::Error) errors << QString::fromStdString(shown.text);
    QCOMPARE(errors, error.isEmpty() ? QStringList() : QStringList{error});
}

// When the history drops its oldest steps to stay within its memory, the
// status bar says so, once for a text; the caret panel stays in sight.
void TestEditCommands::droppedUndoStepsSaidOnce()
{
    Shown f;
    // A small budget, so that a few 1000-byte replacements overflow the history: after two nothing
    // has been dropped yet, after four something has.
    f.widget()->Doc().SetUndoBudget(3000);
    const auto replaceAll = [&](char c) { f.memo().ReplaceAll(std::string(1000, c)); };
    const QString said = "Undo no longer reaches the oldest changes: they were dropped to save memory";
    f.memo().Load("x");
    replaceAll('a');
    replaceAll('b');
    QCOMPARE(f.form->statusBar()->currentMessage(), QString());
    replaceAll('c');
    replaceAll('d');
    QCOMPARE(f.form->statusBar()->currentMessage(), said);
    // A temporary status bar message hides widgets added as normal ones but not permanent ones, so
    // the caret panel has to be checked while the message is up.
    QVERIFY(f.form->findChild<QLabel*>("Panel4")->isVisible());
    // With the old message cleared, an empty status bar after two more replacements shows that the
    // notice was not repeated.
    f.form->statusBar()->clearMessage();
    replaceAll('e');
    replaceAll('f');
    QCOMPARE(f.form->statusBar()->currentMessage(), QString());
    // A text loaded afresh is told again, in the language of the moment.
    f.form->Russian1->trigger();
    // Loading starts a new history and allows the notice once more. The language was switched
    // before it falls due, so it has to appear in Russian.
    f.memo().Load("y");
    for (const char c : {'a', 'b', 'c', 'd'}) replaceAll(c);
    QCOMPARE(f.form->statusBar()->currentMessage(),
             QString("Отмена больше не достаёт до самых старых изменений: они удалены ради экономии памяти"));
}

void TestEditCommands::wordWrapTwiceReturnsToStart()
{
    Shown f;
    // Too wide for the window, so it takes several rows when wrapped and one when not.
    const Text longLine(400, 'w');
    f.memo().Load(longLine + "\r\nshort");
    // Set before the switching so that check can show that neither the text nor the flag is
    // touched by it.
    f.memo().SetModified(true);
    const auto check = [&](bool wrap) {
        QCOMPARE(f.memo().WordWrap(), wrap);
        QCOMPARE(f.form->Wordwrap1->isChecked(), wrap);
        QCOMPARE(f.memo().HasHorizontalScrollBar(), !wrap);
        QCOMPARE(f.widget()->horizontalScrollBarPolicy(), wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
        QCOMPARE(f.widget()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCoreApplication::processEvents();
        // Rows the first line takes on screen.
        const int lines = f.widget()->PointOf(longLine.size()).y() / f.widget()->CaretRect().height() + 1;
        QVERIFY2(wrap ? lines > 1 : lines == 1, qPrintable(QString::number(lines)));
        QCOMPARE(f.memo().GetText(), longLine + "\r\nshort");
        QVERIFY(f.memo().Modified());
    };
    check(true);
    f.form->Wordwrap1->trigger();
    check(false);
    f.form->Wordwrap1->trigger();
    check(true);

    // The other half of the flag check: a memo that was not modified must stay so after a switch.
    f.memo().SetModified(false);
    f.form->Wordwrap1Click();
    QVERIFY(!f.memo().Modified());
}

void TestEditCommands::contentsAnswers_data()
{
    QTest::addColumn<MsgButton>("answer");
    QTest::addColumn<QString>("shown");
    // Eight of the nine buttons have a row. Help has none, because in the real box it leaves the
    // box open and so gives no result to show.
    QTest::newRow("Yes") << MsgButton::Yes << "6";
    QTest::newRow("No") << MsgButton::No << "7";
    QTest::newRow("OK") << MsgButton::Ok << "1";
    QTest::newRow("Cancel (Esc)") << MsgButton::Cancel << "2";
    QTest::newRow("Abort") << MsgButton::Abort << "3";
    QTest::newRow("Retry") << MsgButton::Retry << "4";
    QTest::newRow("Ignore") << MsgButton::Ignore << "5";
    QTest::newRow("All") << MsgButton::All << "8";
}

void TestEditCommands::contentsAnswers()
{
    QFETCH(MsgButton, answer);
    QFETCH(QString, shown);
    Shown f;
    // A single answer for two boxes: it goes to the first, and the second then shows the number of
    // the button chosen.
    f.dialogs.messageAnswers = {answer};
    QTest::keyClick(f.form->MemoWidget(), Qt::Key_F1);
    QCOMPARE(f.dialogs.messages.size(), std::size_t(2));
    const MessageBoxRequest& help = f.dialogs.messages[0];
    QCOMPARE(help.text, UiText("Help !!!"));
    QCOMPARE(help.caption, UiText("Warning"));
    QVERIFY(help.icon == MsgIcon::Warning);
    // Compared as a vector, so the order of the buttons counts as well as which ones there are.
    const std::vector<MsgButton> nine{MsgButton::Yes,   MsgButton::No,     MsgButton::Ok,  MsgButton::Cancel, MsgButton::Abort,
                                      MsgButton::Retry, MsgButton::Ignore, MsgButton::All, MsgButton::Help};
    QVERIFY(help.buttons == nine);
    QVERIFY(help.defaultButton == MsgButton::Ok);
    QVERIFY(help.escapeButton == MsgButton::Cancel);
    const MessageBoxRequest& result = f.dialogs.messages[1];
    QCOMPARE(QString::fromStdString(result.text), shown);
    QCOMPARE(result.caption, UiText("Vemtor (lightweight)"));
    QVERIFY(result.icon == MsgIcon::None);
    QVERIFY(result.buttons == std::vector<MsgButton>{MsgButton::Ok});
    QVERIFY(f.dialogs.AllAnswersUsed());
}

void TestEditCommands::contentsWithRealBox()
{
    // The real box: the nine buttons left to right, OK the default, Help
    // leaving it open, Esc answering Cancel.
    QtDialogs real;
    FakeClipboard clipboard;
    RecordingShell shell;
    MemoControl memo(clipboard);
    // The form is handed the clipboard, dialogs, shell and memo, all declared before it; locals
    // are destroyed in reverse order, so they outlive it.
    TForm1 form({clipboard, real, shell, memo, memo.Widget()});
    real.SetOwner(&form);
    QStringList captions;
    QString defaultButton;
    bool openAfterHelp = false;
    QString result;
    WhenModal([&](QWidget* box) {
        QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
        // findChildren does not return the buttons by their place on screen, so they are sorted by
        // x to read them left to right.
        std::sort(buttons.begin(), buttons.end(),
                  [](QPushButton* a, QPushButton* b) { return a->geometry().x() < b->geometry().x(); });
        for (QPushButton* button : buttons) {
            captions << button->text();
            if (button->isDefault()) defaultButton = button->text();
        }
        // value() gives null rather than going out of range if there are fewer than nine buttons,
        // and the next check catches that.
        QPushButton* help = buttons.value(8);
        QVERIFY(help);
        help->click();
        openAfterHelp = box->isVisible();
        // Armed before Esc closes the first box, so that it is waiting when the command opens the
        // second, whose label is read before Return dismisses it.
        WhenModal([&](QWidget* notice) {
            result = notice->findChild<QLabel*>("text")->text();
            QTest::keyClick(notice, Qt::Key_Return);
        });
        QTest::keyClick(box, Qt::Key_Escape);
    });
    form.Contents1Click(form.Contents1);
    QCOMPARE(captions, QStringList({"&Yes", "&No", "OK", "Cancel", "&Abort", "&Retry", "&Ignore", "&All", "&Help"}));
    QCOMPARE(defaultButton, QString("OK"));
    QVERIFY(openAfterHelp);
    // 2 is the number shown for Cancel, so Esc was taken as that button.
    QCOMPARE(result, QString("2"));
}

void TestEditCommands::changeFont()
{
    Shown f;
    f.memo().Load(FormFixture::cp("Ёжик"));
    const FontSpec start = f.memo().Font();
    const Rgb textColor = f.memo().FontColor();

    // Cancel comes first, which shows both the font the chooser was given and that the editor's
    // font survives.
    f.dialogs.fontAnswers = {std::nullopt};
    f.form->ChangeFont1->trigger();
    QVERIFY(f.dialogs.fonts.back() == start); // preset with the editor's font
    QVERIFY(f.memo().Font() == start);

    const FontSpec chosen{"DejaVu Serif", 21, true, true};
    f.dialogs.fontAnswers = {chosen};
    f.form->ChangeFont1->trigger();
    QVERIFY(f.memo().Font() == chosen);
    // A new font must leave the text colour, the contents and the modified flag as they were.
    QVERIFY(f.memo().FontColor() == textColor);
    QCOMPARE(f.widget()->font().underline(), false);
    QCOMPARE(f.memo().GetText(), FormFixture::cp("Ёжик"));
    QVERIFY(!f.memo().Modified());
}

void TestEditCommands::color_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("ok");
    QTest::newRow("Background OK") << "Background1" << true;
    QTest::newRow("Background Cancel") << "Background1" << false;
    QTest::newRow("Foreground OK") << "Foreground1" << true;
    QTest::newRow("Foreground Cancel") << "Foreground1" << false;
}

void TestEditCommands::color()
{
    QFETCH(QString, item);
    QFETCH(bool, ok);
    Shown f;
    // Black and lime are the background and text colours the form starts with; the third colour
    // differs from both, so a change cannot be mistaken for a starting value.
    const Rgb black{0, 0, 0}, lime{0, 255, 0}, chosen{10, 20, 30};
    const bool background = item == "Background1";
    f.dialogs.colorAnswers = {ok ? std::optional<Rgb>(chosen) : std::nullopt};
    f.form->Item(item)->trigger();
    QCOMPARE(f.dialogs.colors.size(), std::size_t(1));
    QVERIFY(f.dialogs.colors[0] == (background ? black : lime)); // preset with the current colour
    // Each command may change its own colour and only on OK. With "Foreground OK" the background
    // stays black and the text becomes 10, 20, 30; on Cancel both keep their starting values.
    QVERIFY(f.memo().Color() == (background && ok ? chosen : black));
    QVERIFY(f.memo().FontColor() == (!background && ok ? chosen : lime));
}

namespace {

// A chooser in which the user defines a custom colour each time.
struct DefiningDialogs : ScriptedDialogs {
    // The custom colours as they stood at the start of each call, before this chooser added its
    // own.
    std::vector<CustomColors> offered;
    std::optional<Rgb> ChooseColor(Rgb current, CustomColors& custom) override
    {
        offered.push_back(custom);
        // Slot and red value both equal the number of the call, so the third call writes 3, 0, 0
        // into slot 3 and a kept colour can be traced to its call. The change goes in before the
        // answer is known, so it is up to the form to drop it on Cancel.
        custom[static_cast<std::size_t>(offered.size())] = Rgb{static_cast<unsigned char>(offered.size()), 0, 0};
        return ScriptedDialogs::ChooseColor(current, custom);
    }
};

} // namespace

void TestEditCommands::customColorsKeptOnlyAfterOk()
{
    DefiningDialogs dialogs;
    FakeClipboard clipboard;
    RecordingShell shell;
    MemoControl memo(clipboard);
    TForm1 form({clipboard, dialogs, shell, memo, memo.Widget()});
    dialogs.colorAnswers = {std::nullopt, Rgb{1, 1, 1}, Rgb{2, 2, 2}};
    form.ColorClick(form.Background1); // defines slot 1, cancelled
    form.ColorClick(form.Foreground1); // defines slot 2, OK
    form.ColorClick(form.Background1);
    QCOMPARE(dialogs.offered.size(), std::size_t(3));
    // The second call is offered an empty set, so the colour defined before the Cancel was not
    // carried over.
    QVERIFY(dialogs.offered[1] == CustomColors{});
    QVERIFY(!dialogs.offered[2][1]);
    // The colour from the second call, which ended in OK, is offered to the third, while slot 1 is
    // still empty.
    QVERIFY(dialogs.offered[2][2] == Rgb({2, 0, 0}));
    QVERIFY(form.ColorDialogCustomColors[3] == Rgb({3, 0, 0}));
}

void TestEditCommands::colorFromAnyOtherSenderDoesNothing()
{
    FormFixture f;
    // The sender decides which colour is meant. An action of another command, or none at all, must
    // not even open a chooser.
    f.form->ColorClick(f.form->ChangeFont1);
    f.form->ColorClick(nullptr);
    QVERIFY(f.dialogs.colors.empty());
}

void TestEditCommands::realChoosers()
{
    // Qt's own choosers as the commands use them: the font chooser without
    // its effects, the colour chooser in its basic form, both left with OK
    // unchanged giving back what they were preset with, and Cancel.
    QtDialogs real;
    FakeClipboard clipboard;
    RecordingShell shell;
    MemoControl memo(clipboard);
    TForm1 form({clipboard, real, shell, memo, memo.Widget()});
    real.SetOwner(&form);
    const FontSpec font = form.Memo1().Font();

    // Starts as true so that the check after the command fails if the lambda stops before it has
    // looked at the groups.
    bool effectsShown = true;
    WhenModal([&](QWidget* chooser) {
        QVERIFY(qobject_cast<QFontDialog*>(chooser));
        effectsShown = false;
        // The effects are recognised as a visible group box that holds check boxes; groups without
        // any are ignored.
        for (QGroupBox* group : chooser->findChildren<QGroupBox*>())
            if (group->isVisible() && !group->findChildren<QCheckBox*>().isEmpty()) effectsShown = true;
        QTest::keyClick(chooser, Qt::Key_Return);
    });
    form.ChangeFont1Click();
    QVERIFY(!effectsShown);
    // OK without a change must return an equal font, so the conversion to Qt's font and back may
    // lose nothing.
    QVERIFY(form.Memo1().Font() == font);
    WhenModal([](QWidget* chooser) { QTest::keyClick(chooser, Qt::Key_Escape); });
    form.ChangeFont1Click();
    QVERIFY(form.Memo1().Font() == font);

    // The custom colours offered are ours; one defined in the chooser is
    // kept after OK only.
    form.ColorDialogCustomColors[0] = Rgb{1, 2, 3};
    bool basicForm = false;
    QColor offered;
    WhenModal([&](QWidget* chooser) {
        QWidget* picker = chooser->findChild<QWidget*>("defineCustomColors");
        basicForm = picker && picker->isVisible() && picker->isEnabled();
        // Qt keeps custom colours in one store for the whole application. The form therefore has
        // to put its own there before the chooser opens; slot 0 reading 1, 2, 3 shows that it did.
        offered = QColorDialog::customColor(0);
        // Defines a colour while the chooser is open, as a user would. After Esc it may remain in
        // Qt's store but must not reach the form's own array.
        QColorDialog::setCustomColor(5, QColor(4, 5, 6));
        QTest::keyClick(chooser, Qt::Key_Escape);
    });
    form.ColorClick(form.Foreground1);
    QVERIFY(basicForm);
    QCOMPARE(offered, QColor(1, 2, 3));
    QVERIFY(!form.ColorDialogCustomColors[5]);
    QVERIFY(form.Memo1().FontColor() == Rgb({0, 255, 0}));

    WhenModal([&](QWidget* chooser) {
        // Defined again within this run of the chooser, this time followed by OK, so slot 5 now
        // has to arrive in the form's array beside the untouched slot 0.
        QColorDialog::setCustomColor(5, QColor(4, 5, 6));
        QTest::keyClick(chooser, Qt::Key_Return);
    });
    form.ColorClick(form.Background1);
    QVERIFY(form.ColorDialogCustomColors[5] == Rgb({4, 5, 6}));
    QVERIFY(form.ColorDialogCustomColors[0] == Rgb({1, 2, 3}));
    QVERIFY(form.Memo1().Color() == Rgb({0, 0, 0})); // OK on black keeps black
}

// Supplies a main() that creates the QApplication and runs the slots. The class is declared in a
// .cpp file, so the generated .moc has to be included below it.
QTEST_MAIN(TestEditCommands)
#include "test_edit_commands.moc"
