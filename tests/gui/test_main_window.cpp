// The main window as it starts: its menu tree, radio groups and start state,
// and the way menu shortcuts reach the commands.
#include "form_fixture.h"
#include "message_texts.h"

#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QLabel>
#include <QTest>

// Each test makes its own FormFixture, so no menu state, text or clipboard leaks from one test, or
// one row, to the next. Qt Test runs the private slots in the order they are declared, and a slot
// named with _data supplies the rows for the slot it is named after, which then runs once per row.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void menuTree_data();
    void menuTree();
    void menuOrder();
    void startState();
    void radioGroups_data();
    void radioGroups();
    void shortcutRunsMenuHandlerFirst_data();
    void shortcutRunsMenuHandlerFirst();
    void disabledShortcutNeverReachesEditor_data();
    void disabledShortcutNeverReachesEditor();
    void saveShortcutFollowsModifiedState();
    void shortcutOnRussianLayout();
    void failureShowsErrorBox_data();
    void failureShowsErrorBox();
};

namespace {

// name, parent, caption, shortcut, state ("menu", "", "disabled", "checked",
// "radio", "radio checked", "separator")
struct MenuRow {
    // The object name of the action. It also becomes the row's tag, so it has to be unique in the
    // table.
    const char* name;
    // Object name of the menu that holds the item, empty for a menu on the menu bar itself.
    const char* parent;
    const char* caption;
    // In Qt's portable notation, empty when the item has no shortcut.
    const char* shortcut;
    // Compared as a whole string with what StateOf builds, so the words must stand in the order
    // StateOf adds them.
    const char* state;
};

const MenuRow kMenuTree[] = {
    {"File1", "", "&File", "", "menu"},
    {"New1", "File1", "&New", "Ctrl+N", ""},
    {"Open1", "File1", "&Open...", "Ctrl+O", ""},
    {"RecentFiles1", "File1", "Recent &Files", "", "menu"},
    {"Reopen1", "File1", "&Reopen", "Ctrl+R", ""},
    {"Save1", "File1", "&Save", "Ctrl+S", "disabled"},
    {"Saveas1", "File1", "Save &as...", "", ""},
    {"Close1", "File1", "&Close", "", ""},
    {"N1", "File1", "", "", "separator"},
    {"Quit1", "File1", "&Quit", "F10", ""},
    {"Edit1", "", "&Edit", "", "menu"},
    {"Undo1", "Edit1", "&Undo", "Ctrl+Z", ""},
    {"Redo1", "Edit1", "&Redo", "Ctrl+Y", ""},
    {"N3", "Edit1", "", "", "separator"},
    {"Cut1", "Edit1", "&Cut", "Ctrl+X", ""},
    {"Copy1", "Edit1", "Cop&y", "Ctrl+C", ""},
    {"Paste1", "Edit1", "&Paste", "Ctrl+V", ""},
    {"ClearSelection1", "Edit1", "Clear &Selection", "Ctrl+Del", ""},
    {"SelectAll1", "Edit1", "Select &All", "Ctrl+A", ""},
    {"N10", "Edit1", "", "", "separator"},
    {"GoToLine1", "Edit1", "&Go to Line...", "Ctrl+G", ""},
    {"Options1", "", "&Options", "", "menu"},
    {"Setf1", "Options1", "&Set File Filter...", "", ""},
    {"N7", "Options1", "", "", "separator"},
    {"ChangeFont1", "Options1", "Change &Font...", "", ""},
    {"ChangeColor1", "Options1", "Change &Color", "", "menu"},
    {"Background1", "ChangeColor1", "&Background...", "", ""},
    {"Foreground1", "ChangeColor1", "&Foreground...", "", ""},
    {"N8", "Options1", "", "", "separator"},
    {"Wordwrap1", "Options1", "&Word-wrap", "", "checked"},
    {"SavSet1", "Options1", "Sa&ve Settings...", "", ""},
    {"Convertions1", "", "&Convertions", "", "menu"},
    {"Textdirection1", "Convertions1", "&Text direction", "", "menu"},
    {"t_t1", "Textdirection1", "None (text => text)", "", "radio checked"},
    {"t_c1", "Textdirection1", "Text => Clipboard", "", "radio"},
    {"c_t1", "Textdirection1", "Clipboard => Text", "", "radio"},
    {"c_c1", "Textdirection1", "Clipboard => Clipboard", "", "radio"},
    {"EncryptionMethod1", "Convertions1", "Encryption &Method", "", "menu"},
    {"method1", "EncryptionMethod1", "Method &1 (straight)", "", "radio checked"},
    {"method2", "EncryptionMethod1", "Method &2 (recycler)", "", "radio"},
    {"method3", "EncryptionMethod1", "Method &3 (zapper)", "", "radio"},
    {"N5", "Convertions1", "", "", "separator"},
    {"Cipher1", "Convertions1", "&Encrypt Text...", "F5", ""},
    {"Decipher1", "Convertions1", "&Decrypt Text...", "F6", ""},
    {"N4", "Convertions1", "", "", "separator"},
    {"EngRus1", "Convertions1", "QWERTY => ЙЦУКЕН", "Ctrl+Q", ""},
    {"RusEng1", "Convertions1", "ЙЦУКЕН => QWERTY", "Ctrl+W", ""},
    {"rus_eng_rus1", "Convertions1", "Both (QWERTY <=> ЙЦУКЕН)", "", ""},
    {"N6", "Convertions1", "", "", "separator"},
    {"u_case1", "Convertions1", "&Uppercase Text", "", ""},
    {"l_case1", "Convertions1", "&Lowercase Text", "", ""},
    {"N9", "Convertions1", "", "", "separator"},
    {"latinize1", "Convertions1", "Latini&ze Cyrrilic...", "Ctrl+L", ""},
    {"FixLayout1", "Convertions1", "Fix Wrong-Layout Words", "Ctrl+Shift+Q", ""},
    {"Language1", "", "&Language", "", "menu"},
    {"ENGLISH1", "Language1", "&ENGLISH (английский)", "", "radio checked"},
    {"Russian1", "Language1", "РУССКИЙ (&Russian)", "", "radio"},
    {"Help1", "", "&Help", "", "menu"},
    {"Contents1", "Help1", "&Contents", "F1", ""},
    {"N2", "Help1", "", "", "separator"},
    {"About1", "Help1", "&About...", "", ""},
};

QString StateOf(const TForm1::MenuEntry& entry)
{
    QAction* item = entry.item;
    // Comes first, so an entry with a submenu is "menu" whatever its other properties are; a
    // disabled submenu would not show up here.
    if (entry.submenu) return "menu";
    if (item->isSeparator()) return "separator";
    // The words go in a fixed order and are joined with spaces: t_t1 gives "radio checked",
    // Wordwrap1, which is in no group, gives "checked", and a plain enabled item gives an empty
    // string.
    QStringList state;
    if (!item->isEnabled()) state << "disabled";
    if (item->actionGroup()) state << "radio";
    if (item->isChecked()) state << "checked";
    return state.join(' ');
}

// Linear search by object name. The first match wins, and null means that no entry has the name;
// menuTree checks for that before it uses the result.
const TForm1::MenuEntry* EntryNamed(const TForm1& form, const QString& name)
{
    for (const auto& entry : form.MenuEntries())
        if (entry.item->objectName() == name) return &entry;
    return nullptr;
}

} // namespace

void TestMainWindow::menuTree_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QString>("state");
    // The object name serves as the row's tag, from which menuTree gets it back to look the item
    // up, so there is no column for it.
    for (const MenuRow& row : kMenuTree)
        QTest::newRow(row.name) << QString(row.parent) << QString::fromUtf8(row.caption) << QString(row.shortcut) << QString(row.state);
}

void TestMainWindow::menuTree()
{
    QFETCH(QString, parent);
    QFETCH(QString, caption);
    QFETCH(QString, shortcut);
    QFETCH(QString, state);
    FormFixture f;
    const auto* entry = EntryNamed(*f.form, QTest::currentDataTag());
    QVERIFY2(entry, "menu item missing");
    // A top-level entry has no parent and is compared as a null QString; Qt treats that as equal
    // to the empty string from the table.
    QCOMPARE(entry->parent ? entry->parent->objectName() : QString(), parent);
    QCOMPARE(entry->item->text(), caption);
    // PortableText gives the same spelling on every platform and in every locale, where native
    // text could differ from "Ctrl+Del".
    QCOMPARE(entry->item->shortcut().toString(QKeySequence::PortableText), shortcut);
    QCOMPARE(StateOf(*entry), state);
    // This is the visibility property of the action, not of a widget on screen, so it holds
    // although the window is never shown here.
    QVERIFY(entry->item->isVisible());
}

void TestMainWindow::menuOrder()
{
    FormFixture f;
    QStringList expected, actual;
    for (const MenuRow& row : kMenuTree) expected << row.name;
    // Walk the real widgets, depth first, as a user sees the menus.
    std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& items) {
        for (QAction* item : items) {
            actual << item->objectName();
            // Recent Files holds the files themselves.
            if (item->menu() && item->objectName() != "RecentFiles1") walk(item->menu()->actions());
        }
    };
    walk(f.form->MainMenu1->actions());
    QCOMPARE(actual, expected);
}

void TestMainWindow::startState()
{
    FormFixture f;
    QCOMPARE(f.form->windowTitle(), QString("V e m t o r (lite) - the lightweight edition"));
    QVERIFY(f.memo().GetText().empty());
    QVERIFY(!f.memo().Modified());
    QVERIFY(f.form->CurrentFile.empty());
    QCOMPARE(f.form->PanelText(0), QString());
    QCOMPARE(f.form->PanelText(1), QString());
    QCOMPARE(f.form->PanelText(2), QString("*?-?-?*"));
    QCOMPARE(f.form->PanelText(3), QString("Ln 1, Col 1"));
    QVERIFY(f.memo().WordWrap());
    QVERIFY(!f.memo().HasHorizontalScrollBar());
    QCOMPARE(f.memo().Color(), (Rgb{0, 0, 0}));
    QCOMPARE(f.memo().FontColor(), (Rgb{0, 255, 0}));
    QVERIFY(f.memo().Font().pixelSize >= 13 && f.memo().Font().pixelSize <= 14);
    QVERIFY(QFontInfo(f.form->MemoWidget()->font()).fixedPitch());
    QVERIFY(!f.form->windowIcon().isNull());
    QCOMPARE(MessageTexts.ModifiedStatusText, UiText("Modified"));
    QCOMPARE(MessageTexts.FileFilter, UiText("All filezz (*.*)|*.*|Text filezz (*.txt)|*.txt"));

    QVERIFY(f.ShowWithEditorFocus());
    // The status bar is 19 pixels high, or more where its font needs it:
    // every panel shows its text whole, descenders included.
    QVERIFY(f.form->statusBar()->height() >= 19);
    for (int i = 0; i < 4; ++i) {
        const auto* panel = f.form->findChild<QLabel*>(QStringLiteral("Panel%1").arg(i + 1));
        QVERIFY(panel);
        QVERIFY2(panel->contentsRect().height() >= panel->fontMetrics().height(), qPrintable(panel->objectName()));
    }
    QCOMPARE(f.form->centralWidget()->height(), 405);
    QCOMPARE(f.form->width(), 554);
    // Tab input is on: Tab types a tab character instead of moving the focus.
    QTest::keyClick(f.form->MemoWidget(), Qt::Key_Tab);
    QCOMPARE(f.memo().GetText(), Text("\t"));
}

void TestMainWindow::radioGroups_data()
{
    QTest::addColumn<QStringList>("clicks");
    // Expected names stand in menu order, not in the order of the clicks, since the test collects
    // them by going through MenuEntries().
    QTest::addColumn<QStringList>("checked");
    const QStringList start{"t_t1", "method1", "ENGLISH1"};
    QTest::newRow("start") << QStringList{} << start;
    // Triggering the checked item of an exclusive group must leave it checked, not switch the
    // group to nothing.
    QTest::newRow("checked item again") << QStringList{"t_t1"} << start;
    QTest::newRow("c_c1 leaves other groups") << QStringList{"c_c1"} << QStringList{"c_c1", "method1", "ENGLISH1"};
    // t_c1 replaces t_t1, method3 replaces method1, and c_t1 then replaces t_c1. The click on
    // method3 in between leaves the route alone, and ENGLISH1 is never touched.
    QTest::newRow("route then method") << QStringList{"t_c1", "method3", "c_t1"} << QStringList{"c_t1", "method3", "ENGLISH1"};
    QTest::newRow("method2 twice") << QStringList{"method2", "method2"} << QStringList{"t_t1", "method2", "ENGLISH1"};
}

void TestMainWindow::radioGroups()
{
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, checked);
    FormFixture f;
    // trigger() takes the same path as a user's click, including the change of the check mark.
    for (const QString& name : clicks) f.form->Item(name)->trigger();
    QStringList actual;
    // Going by the action group keeps Wordwrap1 out: it is checked but belongs to no group. Two
    // checked items in one group, or none, would change the length of the list.
    for (const auto& entry : f.form->MenuEntries())
        if (entry.item->actionGroup() && entry.item->isChecked()) actual << entry.item->objectName();
    QCOMPARE(actual, checked);
}

void TestMainWindow::shortcutRunsMenuHandlerFirst_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<bool>("select");
    QTest::addColumn<bool>("clipboardText");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QString>("expectedClipboard");
    // The items start enabled; only the Edit menu's handler, run by the
    // shortcut, decides whether they act.
    QTest::newRow("Ctrl+C with selection") << (Qt::CTRL | Qt::Key_C) << true << false << "abc def" << "abc";
    // Without a selection the copy must leave the clipboard as it was, not put an empty text in
    // its place that a later paste would use.
    QTest::newRow("Ctrl+C without selection") << (Qt::CTRL | Qt::Key_C) << false << false << "abc def" << "";
    // Typing leaves the caret at the end, so "XY" is appended to "abc def".
    QTest::newRow("Ctrl+V with clipboard text") << (Qt::CTRL | Qt::Key_V) << false << true << "abc defXY" << "XY";
    QTest::newRow("Ctrl+V over selection") << (Qt::CTRL | Qt::Key_V) << true << true << "XY def" << "XY";
    QTest::newRow("Ctrl+V without clipboard text") << (Qt::CTRL | Qt::Key_V) << false << false << "abc def" << "";
    // The clipboard is filled here to show that deleting the selection is not a cut: "XY" is still
    // there afterwards.
    QTest::newRow("Ctrl+Del with selection") << (Qt::CTRL | Qt::Key_Delete) << true << true << " def" << "XY";
    QTest::newRow("Ctrl+Del without selection") << (Qt::CTRL | Qt::Key_Delete) << false << false << "abc def" << "";
}

void TestMainWindow::shortcutRunsMenuHandlerFirst()
{
    QFETCH(QKeyCombination, key);
    QFETCH(bool, select);
    QFETCH(bool, clipboardText);
    QFETCH(QString, expectedText);
    QFETCH(QString, expectedClipboard);
    FormFixture f;
    QVERIFY(f.ShowWithEditorFocus());
    // Typed through the widget, which also leaves the caret behind the last character for the rows
    // without a selection.
    QTest::keyClicks(f.form->MemoWidget(), "abc def");
    if (select) {
        // Home puts the caret at 0 and three Shift+Right steps extend the selection to 3, which
        // covers "abc".
        QTest::keyClick(f.form->MemoWidget(), Qt::Key_Home);
        for (int i = 0; i < 3; ++i) QTest::keyClick(f.form->MemoWidget(), Qt::Key_Right, Qt::ShiftModifier);
    }
    if (clipboardText) f.clipboard.text = "XY";
    QTest::keyClick(f.form->MemoWidget(), key.key(), key.keyboardModifiers());
    QCOMPARE(FormFixture::qs(f.memo().GetText()), expectedText);
    // A clipboard that holds no text at all counts as an empty string in the rows.
    QCOMPARE(FormFixture::qs(f.clipboard.text.value_or("")), expectedClipboard);
}

void TestMainWindow::disabledShortcutNeverReachesEditor_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::newRow("Ctrl+S") << (Qt::CTRL | Qt::Key_S);
    QTest::newRow("Ctrl+Del") << (Qt::CTRL | Qt::Key_Delete);
    QTest::newRow("Ctrl+C") << (Qt::CTRL | Qt::Key_C);
    QTest::newRow("Ctrl+V") << (Qt::CTRL | Qt::Key_V);
}

void TestMainWindow::disabledShortcutNeverReachesEditor()
{
    QFETCH(QKeyCombination, key);
    FormFixture f;
    QVERIFY(f.ShowWithEditorFocus());
    f.memo().Load("one two");
    // Text has to follow the caret, or Ctrl+Del would have nothing to delete and its row would
    // pass even if the key did reach the editor.
    f.memo().CaretToStart();
    // Gives Ctrl+V something to insert if it gets through, and serves as a marker that Ctrl+C has
    // not overwritten.
    f.clipboard.text = "pasted";
    // A disabled menu (the path ends there) leaves every item below it dead.
    f.form->File1->menuAction()->setEnabled(false);
    // Both menus are needed: Ctrl+S belongs to File, the other three keys to Edit.
    f.form->Edit1->menuAction()->setEnabled(false);
    QTest::keyClick(f.form->MemoWidget(), key.key(), key.keyboardModifiers());
    QCOMPARE(f.memo().GetText(), Text("one two"));
    QVERIFY(!f.memo().Modified());
    QCOMPARE(*f.clipboard.text, Text("pasted"));
    // The refused shortcut is silent as well: no message box tells the user about it.
    QVERIFY(f.dialogs.messages.empty());

}

void TestMainWindow::saveShortcutFollowsModifiedState()
{
    FormFixture f;
    QVERIFY(f.ShowWithEditorFocus());
    f.memo().Load("one two");
    f.memo().CaretToStart();
    // Save stays disabled while the document is not modified: Ctrl+S saves
    // nothing and does not type an 's'.
    QTest::keyClick(f.form->MemoWidget(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!f.form->Save1->isEnabled());
    QCOMPARE(f.memo().GetText(), Text("one two"));
    QVERIFY(f.dialogs.saves.empty());

    // Once the text changes, the File menu's handler enables Save on the way
    // to it: Ctrl+S saves (an untitled text goes to the save chooser).
    QTest::keyClick(f.form->MemoWidget(), Qt::Key_X);
    // The save chooser is answered without a file name, so nothing gets written; the test only
    // needs to see that the chooser was asked.
    f.dialogs.saveAnswers = {std::nullopt};
    QTest::keyClick(f.form->MemoWidget(), Qt::Key_S, Qt::ControlModifier);
    // No save was completed, so the text is still modified and Save stays enabled.
    QVERIFY(f.form->Save1->isEnabled());
    // Exactly one request, from the second Ctrl+S; the first one left the list empty.
    QCOMPARE(f.dialogs.saves.size(), std::size_t(1));
    // The "x" went in at the caret, which was at the start, and neither Ctrl+S added an "s".
    QCOMPARE(f.memo().GetText(), Text("xone two"));
}

void TestMainWindow::shortcutOnRussianLayout()
{
    FormFixture f;
    QVERIFY(f.ShowWithEditorFocus());
    // Nothing is selected and the route is the starting t_t1, so the command works on the whole
    // text in place. Ctrl+Q is the shortcut of EngRus1, which maps each QWERTY key to the Russian
    // letter on it: G to П, h to р, b to и, d to в, t to е and n to т.
    f.memo().Load("Ghbdtn");
    // Ctrl with the key that gives "Й" on the Russian layout is Ctrl+Q.
    QTest::sendKeyEvent(QTest::Click, f.form->MemoWidget(), static_cast<Qt::Key>(0x0419), QString::fromUtf8("й"),
                        Qt::ControlModifier);
    QCOMPARE(f.memo().GetText(), FormFixture::cp("Привет"));
}

void TestMainWindow::failureShowsErrorBox_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // The box shows a sentence, so a message without a closing full stop gets one, while the next
    // row must not end up with two.
    QTest::newRow("full stop added") << "Cannot open clipboard" << "Cannot open clipboard.";
    QTest::newRow("full stop kept") << "Stream write error." << "Stream write error.";
}

void TestMainWindow::failureShowsErrorBox()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    FormFixture f;
    f.memo().Load("kept");
    bool after = false;
    // RunCommand has to catch the CommandError itself and turn it into a message box. If the
    // exception got out, the test would end here.
    f.form->RunCommand([&] {
        f.memo().ReplaceAll("done before");
        throw CommandError(message.toStdString());
        after = true;
    });
    QVERIFY(!after);
    QCOMPARE(f.memo().GetText(), Text("done before")); // what ran before the failure stays done
    QCOMPARE(f.dialogs.messages.size(), std::size_t(1));
    // front() needs a message in the list; the size check above leaves the test before this line
    // when there is none.
    const MessageBoxRequest& box = f.dialogs.messages.front();
    QCOMPARE(QString::fromStdString(box.text), shown);
    QCOMPARE(box.caption, UiText("Vemtor (lightweight)"));
    QVERIFY(box.icon == MsgIcon::Error);
    QVERIFY(box.buttons == std::vector<MsgButton>{MsgButton::Ok});
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in a .cpp file and has no header for moc to read.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
