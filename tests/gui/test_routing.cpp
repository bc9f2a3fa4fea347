// Where a conversion reads its source and where its result goes, along the
// four routes, and the two case commands that always work on the editor.
#include "form_fixture.h"
#include "case_convert.h"

#include "edit_view.h"
#include <QTest>

// Checks a conversion as the chain FetchSourceText, UpperCaseText, DeliverResult, with the route
// chosen beforehand by triggering a menu item of the form. What the chain did is read back from
// the editor text, its selection and modified flag, the fixture's clipboard and the message boxes
// it collected. The upper and lower case commands are triggered as items instead, and must reach
// the same editor without following the route. Every test function builds its own FormFixture, so
// no route, text or box carries over from one data row to the next.
class TestRouting : public QObject {
    Q_OBJECT
private slots:
    void routeMatrix_data();
    void routeMatrix();
    void equalWholeTextChangesNothing();
    void clipboardFailure_data();
    void clipboardFailure();
    void caseCommands_data();
    void caseCommands();
    void caseCommandsIgnoreRoute();
};

namespace {

// Works through key presses, so the selection comes about as a user would make it. Ctrl+Home first
// drops an earlier selection and puts the caret at the start; each Shift+Right then adds one
// character, leaving the caret at the right end. With 0 nothing is selected.
void SelectFirst(QWidget* memo, int characters)
{
    QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < characters; ++i) QTest::keyClick(memo, Qt::Key_Right, Qt::ShiftModifier);
}

} // namespace

void TestRouting::routeMatrix_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("select");
    QTest::addColumn<bool>("clipboardHasText");
    QTest::addColumn<QString>("text");      // editor text afterwards
    QTest::addColumn<int>("selection");     // selection length afterwards
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QString>("clipboard"); // "<none>" when it holds no text
    QTest::addColumn<bool>("notice");

    // Editor "abc def" (first three selected or nothing selected), clipboard
    // "xy" or no text; the conversion is upper case, delivered with announce.
    QTest::newRow("t_t1 sel clip") << "t_t1" << true << true << "ABC def" << 0 << true << "xy" << false;
    QTest::newRow("t_t1 sel none") << "t_t1" << true << false << "ABC def" << 0 << true << "<none>" << false;
    QTest::newRow("t_t1 all clip") << "t_t1" << false << true << "ABC DEF" << 0 << true << "xy" << false;
    QTest::newRow("t_t1 all none") << "t_t1" << false << false << "ABC DEF" << 0 << true << "<none>" << false;
    // With the clipboard as the destination the editor must stay untouched: text, modified flag
    // and the selection of 3 all survive, and only "ABC" reaches the clipboard.
    QTest::newRow("t_c1 sel clip") << "t_c1" << true << true << "abc def" << 3 << false << "ABC" << true;
    QTest::newRow("t_c1 sel none") << "t_c1" << true << false << "abc def" << 3 << false << "ABC" << true;
    QTest::newRow("t_c1 all clip") << "t_c1" << false << true << "abc def" << 0 << false << "ABC DEF" << true;
    QTest::newRow("t_c1 all none") << "t_c1" << false << false << "abc def" << 0 << false << "ABC DEF" << true;
    QTest::newRow("c_t1 sel clip") << "c_t1" << true << true << "XY def" << 0 << true << "xy" << false;
    // A clipboard without text is read as empty text, and the empty result is still delivered: it
    // replaces "abc", which leaves " def" and counts as an edit.
    QTest::newRow("c_t1 sel none") << "c_t1" << true << false << " def" << 0 << true << "<none>" << false;
    QTest::newRow("c_t1 all clip") << "c_t1" << false << true << "XY" << 0 << true << "xy" << false;
    QTest::newRow("c_t1 all none") << "c_t1" << false << false << "" << 0 << true << "<none>" << false;
    QTest::newRow("c_c1 sel clip") << "c_c1" << true << true << "abc def" << 3 << false << "XY" << true;
    QTest::newRow("c_c1 sel none") << "c_c1" << true << false << "abc def" << 3 << false << "" << true;
    QTest::newRow("c_c1 all clip") << "c_c1" << false << true << "abc def" << 0 << false << "XY" << true;
    QTest::newRow("c_c1 all none") << "c_c1" << false << false << "abc def" << 0 << false << "" << true;
}

void TestRouting::routeMatrix()
{
    QFETCH(QString, route);
    QFETCH(bool, select);
    QFETCH(bool, clipboardHasText);
    QFETCH(QString, text);
    QFETCH(int, selection);
    QFETCH(bool, modified);
    QFETCH(QString, clipboard);
    QFETCH(bool, notice);

    FormFixture f;
    f.form->Item(route)->trigger();
    f.memo().Load("abc def");
    // Has to follow Load, because the keys can only select text that is already in the editor.
    if (select) SelectFirst(f.form->MemoWidget(), 3);
    if (clipboardHasText) f.clipboard.text = "xy";

    const auto& routing = f.form->Routing();
    routing.DeliverResult(UpperCaseText(routing.FetchSourceText()), Announce::Yes);

    QCOMPARE(FormFixture::qs(f.memo().GetText()), text);
    QCOMPARE(f.memo().SelLength(), std::size_t(selection));
    QCOMPARE(f.memo().Modified(), modified);
    QCOMPARE(f.clipboard.text ? FormFixture::qs(*f.clipboard.text) : QString("<none>"), clipboard);
    // The count is compared before front() is used: a failing QCOMPARE leaves the function, so
    // front() is not called on an empty list.
    QCOMPARE(f.dialogs.messages.size(), std::size_t(notice ? 1 : 0));
    if (notice) {
        const MessageBoxRequest& box = f.dialogs.messages.front();
        QCOMPARE(box.text, UiText("Text successfully went to Clipboard"));
        QCOMPARE(box.caption, UiText("Vemtor (lightweight)"));
        QVERIFY(box.icon == MsgIcon::None);
        QVERIFY(box.buttons == std::vector<MsgButton>{MsgButton::Ok});
    }
    // Into a selection the caret stands after the inserted text.
    if (select && (route == "t_t1" || route == "c_t1")) {
        // The selection began at 0, so the caret equals the length of what was inserted: 3 for
        // "ABC", 2 for "XY", 0 when the clipboard had no text.
        const int inserted = route == "t_t1" ? 3 : (clipboardHasText ? 2 : 0);
        QCOMPARE(f.form->findChild<EditView*>("Memo1")->Caret(), std::size_t(inserted));
    }

    // Without announce no notice comes, on any route.
    f.dialogs.messages.clear();
    // This second delivery overwrites the editor or the clipboard, so it must stay after all the
    // comparisons above.
    routing.DeliverResult("q", Announce::No);
    QVERIFY(f.dialogs.messages.empty());
}

void TestRouting::equalWholeTextChangesNothing()
{
    FormFixture f;
    f.memo().Load("ABC");
    int changes = 0;
    // Hooked up after Load, so that only changes made by the deliveries are counted. No route is
    // chosen here: the test relies on a new form reading from and writing to the editor.
    f.memo().SetOnChange([&] { ++changes; });
    const auto& routing = f.form->Routing();
    routing.DeliverResult(UpperCaseText(routing.FetchSourceText()), Announce::No);
    QCOMPARE(changes, 0);
    QVERIFY(!f.memo().Modified());

    // Into a selection the same text still counts as an edit.
    SelectFirst(f.form->MemoWidget(), 2);
    // "AB" is replaced by "AB". The text stays "ABC", yet the change is reported once and the
    // modified flag is set.
    routing.DeliverResult(UpperCaseText(routing.FetchSourceText()), Announce::No);
    QCOMPARE(changes, 1);
    QVERIFY(f.memo().Modified());
    QCOMPARE(f.memo().GetText(), Text("ABC"));
}

void TestRouting::clipboardFailure_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("reading fails") << "c_t1";
    QTest::newRow("writing fails") << "t_c1";
}

void TestRouting::clipboardFailure()
{
    QFETCH(QString, route);
    FormFixture f;
    f.form->Item(route)->trigger();
    f.memo().Load("abc");
    f.clipboard.text = "xy";
    f.clipboard.failing = true;
    // Fetching and delivering run as one command, so a failed read must also prevent the delivery:
    // with c_t1 the editor keeps "abc" instead of being emptied or set to "XY".
    f.form->RunCommand([&] {
        const auto& routing = f.form->Routing();
        routing.DeliverResult(UpperCaseText(routing.FetchSourceText()), Announce::Yes);
    });
    QCOMPARE(f.memo().GetText(), Text("abc"));
    QVERIFY(!f.memo().Modified());
    QCOMPARE(*f.clipboard.text, Text("xy"));
    QCOMPARE(f.dialogs.messages.size(), std::size_t(1)); // the error box, no notice
    QCOMPARE(f.dialogs.messages.front().text, UiText("Cannot open clipboard."));
    QVERIFY(f.dialogs.messages.front().icon == MsgIcon::Error);
}

void TestRouting::caseCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("select");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("modified");
    // ё lies outside the unbroken Unicode range а to я, so shifting that range by a fixed offset
    // would miss it; the row below does the same for Ё and Ї.
    QTest::newRow("upper") << "u_case1" << "Привет, world ё" << 0 << "ПРИВЕТ, WORLD Ё" << true;
    QTest::newRow("lower") << "l_case1" << "ЁЛКА Ї 2" << 0 << "ёлка ї 2" << true;
    QTest::newRow("upper selection") << "u_case1" << "abc def" << 3 << "ABC def" << true;
    // µ is expected to stay as it is. The whole result then equals the editor's text, so nothing
    // is modified; the next row shows that the same equality inside a selection does count.
    QTest::newRow("upper of capitals, whole text") << "u_case1" << "ABC µ" << 0 << "ABC µ" << false;
    QTest::newRow("upper of capitals, selection") << "u_case1" << "ABC" << 2 << "ABC" << true;
    QTest::newRow("empty editor") << "l_case1" << "" << 0 << "" << false;
}

void TestRouting::caseCommands()
{
    QFETCH(QString, command);
    QFETCH(QString, before);
    QFETCH(int, select);
    QFETCH(QString, after);
    QFETCH(bool, modified);
    FormFixture f;
    f.memo().Load(FormFixture::cp(before.toUtf8().constData()));
    if (select) SelectFirst(f.form->MemoWidget(), select);
    f.form->Item(command)->trigger();
    QCOMPARE(FormFixture::qs(f.memo().GetText()), after);
    QCOMPARE(f.memo().Modified(), modified);
}

void TestRouting::caseCommandsIgnoreRoute()
{
    FormFixture f;
    // Chooses the route that leaves the editor alone. A command that followed it would keep "text"
    // in the editor and put "CLIP" on the clipboard.
    f.form->c_c1->trigger();
    f.clipboard.text = "clip";
    f.memo().Load("text");
    f.form->u_case1->trigger();
    QCOMPARE(f.memo().GetText(), Text("TEXT"));
    QCOMPARE(*f.clipboard.text, Text("clip"));
    // Counting writes also catches one that puts the same text back, which the comparison above
    // cannot see.
    QCOMPARE(f.clipboard.writes, 0);
    QVERIFY(f.dialogs.messages.empty());
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestRouting)
#include "test_routing.moc"
