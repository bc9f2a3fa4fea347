// The editor control: Undo and Redo through the history as keys group it,
// and the key handling around it.
#include "form_fixture.h"

#include <QTest>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QGuiApplication>

// Drives the editor control with synthetic key, mouse, input-method and drop events as well as
// direct calls, then compares its text, caret, selection, modified flag, status panels and
// clipboard. Each test builds a fresh Editor, so history and text start empty. Two tests are
// table-driven: Qt Test runs the function once for each row of its _data twin, and the undo table
// holds small scripts that Editor::Run carries out. The usual order is Load, then edits, then
// SetModified(false) standing in for a save, then Undo and Redo, because Load drops the history
// and the modified flag is judged against the saved text.
class TestMemoControl : public QObject {
    Q_OBJECT
private slots:
    void undoTakesBackOneStep_data();
    void undoTakesBackOneStep();
    void caretPanelFollowsTheCaret();
    void undoRightAfterStartChangesNothing();
    void undoAfterSaveMarksModified();
    void loadForgetsTheStep();
    void undoOfTypingOverTheEditorsOwnText();
    void replaceAllKeepsTheCaret();
    void inputMethodText();
    void clipboardKeysGoThroughTheControl();
    void unavailableClipboardDoesNothing();
    void pressInsideSelectionPlacesTheCaret();
    void droppedTextGoesInWhereItIsDropped();
    void keysStayWithinTheTextModel_data();
    void keysStayWithinTheTextModel();
};

namespace {

// The window fixture plus the script helpers. The clipboard and the clock `now` used below come
// from the base, so a test sets them on the same object it types into.
struct Editor : FormFixture {
    Editor() { QVERIFY(ShowWithEditorFocus()); }
    QString text() { return qs(memo().GetText()); }

    // Sends one key click per UTF-16 unit, so a character outside the BMP would arrive as two
    // keys. A line feed goes as Return and lets the control choose the line break. Other
    // characters carry their own text with no modifier, so a capital comes without Shift.
    void Type(const QString& typed)
    {
        for (QChar ch : typed) {
            if (ch == u'\n') QTest::keyClick(widget(), Qt::Key_Return);
            else QTest::sendKeyEvent(QTest::Click, widget(), static_cast<Qt::Key>(ch.toUpper().unicode()), QString(ch),
                                     Qt::NoModifier);
        }
    }
    // Positions in the scripts count a CR LF pair as one character.
    std::size_t Byte(int chars)
    {
        const Text all = memo().GetText();
        std::size_t at = 0;
        // Every byte that does not begin a CR LF counts as one character, so positions fit text
        // that is single-byte up to that point. In "ab\r\ncd" position 4 is byte 5: a, b, the pair
        // (2 bytes), c. A count past the end stops at the text's size.
        for (; chars > 0 && at < all.size(); --chars) at += all.compare(at, 2, "\r\n") == 0 ? 2 : 1;
        return at;
    }
    void Select(int start, int end) { memo().SetSelection(StoragePos(Byte(start)), StoragePos(Byte(end))); }

    // One step of a row's script: "type:abc", "key:Backspace", "caret:3",
    // "select:0-5", "replaceSel:xyz", "replaceAll:xyz", "cut", "paste", "clear".
    void Run(const QString& step)
    {
        const QString verb = step.section(':', 0, 0);
        // Everything after the first colon, further colons included; empty for steps such as
        // "cut".
        const QString arg = step.section(':', 1);
        // A key name new to the scripts has to be added here: value() gives a default key for a
        // name it lacks, and the failure at the end of the chain catches unknown verbs, not
        // unknown keys.
        static const QHash<QString, Qt::Key> keys{{"Backspace", Qt::Key_Backspace}, {"Delete", Qt::Key_Delete},
                                                  {"Left", Qt::Key_Left},           {"Right", Qt::Key_Right},
                                                  {"End", Qt::Key_End},             {"Home", Qt::Key_Home},
                                                  {"Return", Qt::Key_Return}};
        // "type" and "key" pass through the widget's event handling, where runs are grouped; the
        // editing verbs call the control directly, as menu commands would. "wait" moves the
        // fixture's clock forward without sleeping.
        if (verb == "type") Type(arg);
        else if (verb == "key") QTest::keyClick(widget(), keys.value(arg));
        else if (verb == "caret") Select(arg.toInt(), arg.toInt());
        else if (verb == "select") Select(arg.section('-', 0, 0).toInt(), arg.section('-', 1).toInt());
        else if (verb == "replaceSel") memo().ReplaceSel(cp(arg.toUtf8().constData()));
        else if (verb == "replaceAll") memo().ReplaceAll(cp(arg.toUtf8().constData()));
        else if (verb == "cut") memo().CutToClipboard();
        else if (verb == "paste") memo().PasteFromClipboard();
        else if (verb == "clear") memo().ClearSelection();
        else if (verb == "wait") now += std::chrono::milliseconds(arg.toInt());
        else QFAIL(qPrintable("unknown step " + step));
    }
};

} // namespace

// A row loads a text, runs its steps, and gives the text expected after them and after a single
// Undo, so the last column shows where the last step of the history began.
void TestMemoControl::undoTakesBackOneStep_data()
{
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QString>("undone");
    // In "type:" a line feed is the Enter key; in the texts line breaks are CR LF.

    QTest::newRow("a typed run: the last word") << "" << QStringList{"type:hello world"} << "hello world" << "hello ";
    QTest::newRow("a typed word") << "" << QStringList{"type:hello"} << "hello" << "";
    // 1200 ms is past the one second within which typing still joins the run, so "lo" is a step of
    // its own.
    QTest::newRow("a pause ends a typed run") << "" << QStringList{"type:hel", "wait:1200", "type:lo"} << "hello" << "hel";
    // A line break counts as a blank: "c" after it starts a new step, and the second Enter joins
    // "cd". One Undo therefore takes "cd" and its break together.
    QTest::newRow("a typed run across lines") << "" << QStringList{"type:ab\ncd\n"} << "ab\ncd\n" << "ab\n"; // a new text's breaks are LF
    QTest::newRow("Cyrillic and a snowman typed") << "" << QStringList{"type:Ёж☃"} << "Ёж☃" << "";
    QTest::newRow("typing after leaving and coming back is a step of its own")
        << "" << QStringList{"type:ab", "key:Left", "key:Right", "type:c"} << "abc" << "ab";
    QTest::newRow("typing elsewhere starts a step")
        << "xy" << QStringList{"caret:0", "type:ab", "key:End", "type:cd"} << "abxycd" << "abxy";
    QTest::newRow("Backspace run") << "hello" << QStringList{"key:End", "key:Backspace", "key:Backspace", "key:Backspace"}
                                   << "he" << "hello";
    // Deleting backwards also breaks at a word's start: three presses remove "you" as one step,
    // and the fourth, which takes the space, begins another.
    QTest::newRow("Backspace run back to a word's start")
        << "hi you" << QStringList{"key:End", "key:Backspace", "key:Backspace", "key:Backspace", "key:Backspace"} << "hi"
        << "hi ";
    QTest::newRow("Delete run") << "hello" << QStringList{"caret:1", "key:Delete", "key:Delete", "key:Delete"} << "ho"
                                << "hello";
    // Position 4 is after "c". The first Backspace removes "c", the second removes CR and LF
    // together, and Undo must bring back both bytes of the pair.
    QTest::newRow("Backspace across a line break") << "ab\r\ncd" << QStringList{"caret:4", "key:Backspace", "key:Backspace"}
                                                   << "abd" << "ab\r\nd"; // a word's start after the break
    QTest::newRow("Backspace after typing starts a step")
        << "" << QStringList{"type:abc", "key:Backspace"} << "ab" << "abc";
    // Typing at the place where a deletion ended joins that deletion, so one Undo removes "p!" and
    // restores "lo". The reverse order, in the row above, makes two steps.
    QTest::newRow("typing where deleting stopped")
        << "hello" << QStringList{"key:End", "key:Backspace", "key:Backspace", "type:p!"} << "help!" << "hello";
    // The first letter replaces the selection and the next two extend the same step, so Undo needs
    // no second call to bring "hello" back.
    QTest::newRow("typing over a selection")
        << "hello world" << QStringList{"select:0-5", "type:bye"} << "bye world" << "hello world";
    QTest::newRow("typing over a selection, on and on")
        << "hello world" << QStringList{"select:0-5", "type:o", "type:k"} << "ok world" << "hello world";
    // Positions 2 to 9 cover "e", a break, "two", a break and "t", which are bytes 2 to 11,
    // leaving "on" and "hree".
    QTest::newRow("Backspace on a selection across lines")
        << "one\r\ntwo\r\nthree" << QStringList{"select:2-9", "key:Backspace"} << "onhree" << "one\r\ntwo\r\nthree";
    QTest::newRow("ReplaceSel") << "abc" << QStringList{"select:1-2", "replaceSel:XYZ"} << "aXYZc" << "abc";
    QTest::newRow("ReplaceAll") << "abc\r\ndef" << QStringList{"replaceAll:q"} << "q" << "abc\r\ndef";
    // The history has to give back the exact bytes; normalising line breaks on the way in or out
    // would fail here.
    QTest::newRow("ReplaceAll keeps lone CR and LF") << "a\rb\nc" << QStringList{"replaceAll:z"} << "z" << "a\rb\nc";
    // Text put in by a command is no run of typing, so letters typed right at its end must not
    // extend it. The next row checks the opposite order.
    QTest::newRow("typing after a conversion is a step")
        << "" << QStringList{"replaceSel:X", "type:yz"} << "Xyz" << "X";
    QTest::newRow("a conversion after typing is a step")
        << "" << QStringList{"type:ab", "replaceSel:X"} << "abX" << "ab";
    QTest::newRow("cut") << "abcd" << QStringList{"select:1-3", "cut"} << "ad" << "abcd";
    // "CLIP" is what the test function puts on the fixture's clipboard before each row.
    QTest::newRow("paste") << "abcd" << QStringList{"select:1-3", "paste"} << "aCLIPd" << "abcd";
    QTest::newRow("clear selection") << "abcd" << QStringList{"select:0-2", "clear"} << "cd" << "abcd";
}

void TestMemoControl::undoTakesBackOneStep()
{
    QFETCH(QString, loaded);
    QFETCH(QStringList, steps);
    QFETCH(QString, edited);
    QFETCH(QString, undone);
    Editor e;
    e.clipboard.text = "CLIP";
    e.memo().Load(Editor::cp(loaded.toUtf8().constData()));
    for (const QString& step : steps) e.Run(step);
    QCOMPARE(e.text(), edited);

    // Marks the edited text as the saved one. Undo must then set the flag, and Redo must clear it
    // by returning to that point in the history.
    e.memo().SetModified(false);
    e.memo().Undo();
    QCOMPARE(e.text(), undone);
    QVERIFY(e.memo().Modified());
    e.memo().Redo();
    QCOMPARE(e.text(), edited);
    QVERIFY(!e.memo().Modified()); // the saved text again
    // A second Undo shows that Redo left the step whole, with both its old and its new text.
    e.memo().Undo();
    QCOMPARE(e.text(), undone);
}

// The caret's line and column in the status bar, as keys and clicks move it
// and edits change what comes before it, in characters.
void TestMemoControl::caretPanelFollowsTheCaret()
{
    Editor e;
    const auto panel = [&] { return e.form->PanelText(3); };
    // Three lines ended by different breaks: CR LF, then a lone CR. Both must count as one line
    // end.
    e.memo().Load("первая\r\nвторая строка\rthird");
    QCOMPARE(panel(), QString("Ln 1, Col 1"));
    QTest::keyClick(e.widget(), Qt::Key_Down);
    QTest::keyClick(e.widget(), Qt::Key_End);
    // "вторая строка" has 13 characters, so its end is column 14; counting UTF-8 bytes would give
    // 26.
    QCOMPARE(panel(), QString("Ln 2, Col 14"));
    e.Type("ж");
    QCOMPARE(panel(), QString("Ln 2, Col 15"));
    QTest::keyClick(e.widget(), Qt::Key_Backspace);
    QTest::keyClick(e.widget(), Qt::Key_Left);
    QCOMPARE(panel(), QString("Ln 2, Col 13"));
    e.Run("caret:0");
    e.Type("\n");
    QCOMPARE(panel(), QString("Ln 2, Col 1"));
    e.memo().Undo();
    QCOMPARE(panel(), QString("Ln 1, Col 1"));
    QTest::keyClick(e.widget(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(panel(), QString("Ln 3, Col 6"));
    const QPoint second = e.widget()->PointOf(18) + QPoint(1, e.widget()->CaretRect().height() / 2);
    QTest::mouseClick(e.widget()->viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(panel(), QString("Ln 2, Col 3"));
    // Changing the language must rewrite the panel at once, though the caret has not moved.
    e.form->Russian1->trigger();
    QCOMPARE(panel(), QString("Стр 2, Кол 3"));
    e.memo().Load("x");
    QCOMPARE(panel(), QString("Стр 1, Кол 1"));
}

void TestMemoControl::undoRightAfterStartChangesNothing()
{
    Editor e;
    // Undo is tried both by key and by direct call, since either must cope with an empty history.
    QTest::keyClick(e.widget(), Qt::Key_Z, Qt::ControlModifier);
    e.memo().Undo();
    QCOMPARE(e.text(), QString());
    QVERIFY(!e.memo().Modified());
    QCOMPARE(e.form->PanelText(1), QString());

    // Nor does it leave anything behind that the next typing would trip over.
    e.Type("ab");
    e.memo().Undo();
    QCOMPARE(e.text(), QString());
}

void TestMemoControl::undoAfterSaveMarksModified()
{
    Editor e;
    e.Type("draft");
    e.memo().SetModified(false); // as a Save leaves it
    // Cleared by hand, so that "Modified" found after the Undo can only have been written because
    // of it.
    e.form->SetPanelText(1, "");
    QTest::keyClick(e.widget(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(e.text(), QString());
    QVERIFY(e.memo().Modified());
    QCOMPARE(e.form->PanelText(1), QString("Modified"));
    // Redo back to the saved text: unmodified again, and the panel says so.
    QTest::keyClick(e.widget(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(e.text(), QString("draft"));
    QVERIFY(!e.memo().Modified());
    QCOMPARE(e.form->PanelText(1), QString());
}

void TestMemoControl::loadForgetsTheStep()
{
    Editor e;
    e.Type("typed");
    e.memo().Load("loaded");
    e.memo().SetModified(false); // as Open leaves it
    // With the history dropped by Load, this must neither empty the text nor bring back "typed",
    // and must leave the modified flag clear.
    e.memo().Undo();
    QCOMPARE(e.text(), QString("loaded"));
    QVERIFY(!e.memo().Modified());
}

void TestMemoControl::undoOfTypingOverTheEditorsOwnText()
{
    // Typing a character equal to its neighbours, then deleting it: the run
    // is placed at the caret, not anywhere along the equal characters.
    Editor e;
    e.memo().Load("aaaa");
    e.Run("caret:2");
    e.Type("a");
    e.Run("key:Delete");
    QCOMPARE(e.text(), QString("aaaa"));
    e.memo().Undo(); // the Delete only
    QCOMPARE(e.text(), QString("aaaaa"));
    // The typed letter left the caret at 3 and Delete took the letter at 3. Undo puts it back and
    // sets the caret after it, at 4.
    QCOMPARE(e.widget()->Caret(), std::size_t(4));
    e.memo().Undo();
    QCOMPARE(e.text(), QString("aaaa"));
}

void TestMemoControl::replaceAllKeepsTheCaret()
{
    Editor e;
    e.memo().Load("hello world");
    e.Run("caret:6");
    e.memo().ReplaceAll("HELLO WORLD");
    QCOMPARE(e.widget()->Caret(), std::size_t(6));
    QVERIFY(!e.widget()->HasSelection());
    e.memo().ReplaceAll("hi");
    // The caret was at 6 and the new text is 2 bytes long, so it is held to the end.
    QCOMPARE(e.widget()->Caret(), std::size_t(2));
    // Each ReplaceAll is a step, so one Undo goes back to the first replacement and not to the
    // loaded text.
    e.memo().Undo();
    QCOMPARE(e.text(), QString("HELLO WORLD"));
    e.Type("!"); // typing after an Undo is a step of its own
    e.memo().Undo();
    QCOMPARE(e.text(), QString("HELLO WORLD"));
}

void TestMemoControl::inputMethodText()
{
    Editor e;
    e.Type("ab");
    e.memo().SetModified(false);
    // An event with preedit text and no commit string: the widget may show it, but the document
    // must not take it.
    QInputMethodEvent pending(QString::fromUtf8("ж"), {});
    QCoreApplication::sendEvent(e.widget(), &pending);
    QCOMPARE(e.text(), QString("ab"));
    QVERIFY(!e.memo().Modified()); // text still pending is no change

    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("ж☃"));
    QCoreApplication::sendEvent(e.widget(), &commit);
    QCOMPARE(e.text(), QString("abж☃"));
    QVERIFY(e.memo().Modified());
    e.Type("c"); // the committed text is typing like any other
    // "ж☃" and "c" form one run, so a single Undo removes all three. SetModified(false) ended the
    // run of "ab"; without that break "ab" would go too.
    e.memo().Undo(); // typing after the save is a step of its own
    QCOMPARE(e.text(), QString("ab"));
}

void TestMemoControl::clipboardKeysGoThroughTheControl()
{
    // The widget's own clipboard keys and mouse paste pass the code-page
    // border, never Qt's own clipboard.
    Editor e;
    e.memo().Load("one two");
    // A different text beforehand, so that the comparison after the copy proves the key replaced
    // it.
    e.clipboard.text = FormFixture::cp("Ж");
    e.Run("select:0-3");
    QTest::keyClick(e.widget(), Qt::Key_Insert, Qt::ControlModifier); // copy
    QCOMPARE(*e.clipboard.text, Text("one"));
    QTest::keyClick(e.widget(), Qt::Key_Delete, Qt::ShiftModifier); // cut
    QCOMPARE(e.text(), QString(" two"));
    e.memo().Undo();
    QCOMPARE(e.text(), QString("one two"));
    // Set again because the copy and the cut above left "one" there.
    e.clipboard.text = FormFixture::cp("Ж");
    e.Run("caret:0");
    QTest::keyClick(e.widget(), Qt::Key_Insert, Qt::ShiftModifier); // paste
    QCOMPARE(e.text(), QString("Жone two"));
    // A middle click pastes the X primary selection, not the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("→"), QClipboard::Selection);
    QTest::mouseClick(e.widget()->viewport(), Qt::MiddleButton, Qt::NoModifier, QPoint(1, 4));
    // Where the platform has no primary selection, the middle click has nothing to paste and the
    // text must stay as it was.
    QCOMPARE(e.text(), QGuiApplication::clipboard()->supportsSelection() ? QString("→Жone two") : QString("Жone two"));
    QVERIFY(e.widget()->acceptDrops());
}

void TestMemoControl::unavailableClipboardDoesNothing()
{
    Editor e;
    e.memo().Load("abc");
    e.Run("select:0-2");
    e.clipboard.text = "kept";
    e.clipboard.failing = true;
    // Cut may delete the selection only once the clipboard has taken it; otherwise "ab" would be
    // lost here.
    e.memo().CutToClipboard();
    e.memo().PasteFromClipboard();
    e.memo().CopyToClipboard();
    QCOMPARE(e.text(), QString("abc"));
    QVERIFY(!e.memo().Modified());
    e.clipboard.failing = false;
    // The earlier content is still there, so neither the failed cut nor the failed copy wrote
    // anything.
    QCOMPARE(*e.clipboard.text, Text("kept"));
}


void TestMemoControl::keysStayWithinTheTextModel_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<QByteArray>("text");
    // Qt's own text widgets answer Shift+Enter with a line separator character, U+2028. Here it
    // must be the same break as Enter, which is LF because the loaded text has none.
    QTest::newRow("Shift+Enter breaks the line") << (Qt::SHIFT | Qt::Key_Return) << QByteArray("one\n two");
    QTest::newRow("Enter") << QKeyCombination(Qt::Key_Return) << QByteArray("one\n two");
    // Qt's X11 key bindings delete to the end of the line with Ctrl+K and the whole line with
    // Ctrl+U. With the caret at 3, either would visibly change the text.
    QTest::newRow("Ctrl+K kills nothing") << (Qt::CTRL | Qt::Key_K) << QByteArray("one two");
    QTest::newRow("Ctrl+U kills nothing") << (Qt::CTRL | Qt::Key_U) << QByteArray("one two");
}

void TestMemoControl::keysStayWithinTheTextModel()
{
    QFETCH(QKeyCombination, key);
    QFETCH(QByteArray, text);
    Editor e;
    e.memo().Load("one two");
    e.Run("caret:3");
    QTest::keyClick(e.widget(), key.key(), key.keyboardModifiers());
    // Compares the raw bytes, so a separator character could not pass for a line feed.
    QCOMPARE(e.memo().GetText(), Text(text.constData(), static_cast<std::size_t>(text.size())));
}

void TestMemoControl::pressInsideSelectionPlacesTheCaret()
{
    Editor e;
    e.memo().Load("one two three");
    e.memo().SelectAll();
    // A point just inside the "t" of "two", which lies within the selection made above.
    const QPoint two = e.widget()->PointOf(4) + QPoint(2, e.widget()->CaretRect().height() / 2);
    QTest::mousePress(e.widget()->viewport(), Qt::LeftButton, {}, two);
    QTest::mouseRelease(e.widget()->viewport(), Qt::LeftButton, {}, two);
    // A press on selected text could be the start of a drag; released without moving, it must drop
    // the selection and leave the text alone.
    QCOMPARE(e.memo().SelLength(), std::size_t(0));
    QCOMPARE(e.text(), QString("one two three"));
}

// Text dragged in from another program goes in where it is dropped, copied
// (never moved), with the document's own line breaks, as one Undo step.
void TestMemoControl::droppedTextGoesInWhereItIsDropped()
{
    Editor e;
    e.memo().Load("one two\n");
    const QPoint two = e.widget()->PointOf(4) + QPoint(1, e.widget()->CaretRect().height() / 2);
    QMimeData data;
    // The dragged text uses CR LF while the document uses LF, so the expected result shows the
    // break converted.
    data.setText(QString::fromUtf8("café\r\n中 "));
    // The enter event goes first and must be accepted, as in a real drag, where a refused enter
    // would bring no drop.
    QDragEnterEvent enter(two, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(e.widget()->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(two), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(e.widget()->viewport(), &drop);
    QCOMPARE(e.text(), QString::fromUtf8("one café\n中 two\n"));
    QVERIFY(e.memo().Modified());
    // One call must remove both dropped lines together.
    e.memo().Undo();
    QCOMPARE(e.text(), QString("one two\n"));
}

// Supplies main() with a GUI application. The .moc include is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_MAIN(TestMemoControl)
#include "test_memo_control.moc"
