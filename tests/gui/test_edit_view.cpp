// The editor's own view: caret and selection over every byte and every kind
// of line break, the mouse, scrolling in big texts, the context menu, and who
// owns whom.
#include "form_fixture.h"

#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

// Sends key, mouse and context menu events to an editor view and compares the text, anchor and
// caret that result. Positions are byte offsets into the stored text, so a CR LF counts as two and
// a Cyrillic letter as two. Most tests work through the Shown fixture, whose Run turns short step
// strings into events; the two table-driven tests build a fresh fixture for each row, so no row
// depends on another. The last two tests build a MemoControl and a window by hand, because they
// destroy one half of the pair and go on using the other.
class TestEditView : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with its _data slot by name: the table is filled first, then the test
    // runs once per row.
    void keys_data();
    void keys();
    void mouse();
    void caretStaysInView_data();
    void caretStaysInView();
    void contextMenuGoesThroughTheControl();
    void viewOutlivesItsControl();
    void controlOutlivesItsView();
};

namespace {

struct Shown : FormFixture {
    Shown() { QVERIFY(ShowWithEditorFocus()); }
    EditView* view() const { return widget(); }

    // "Shift+Right", "Backspace"... as keys; "type:abc" types; "set:2-5" selects bytes 2..5.
    void Run(const QString& step)
    {
        // Each character becomes its own key event: the key code comes from the upper-case letter,
        // the text keeps the case as written. So "type:z" sends Key_Z with the text "z", and no
        // Shift is reported even for "type:X".
        if (step.startsWith("type:")) {
            for (QChar ch : step.mid(5))
                QTest::sendKeyEvent(QTest::Click, view(), static_cast<Qt::Key>(ch.toUpper().unicode()), QString(ch),
                                    Qt::NoModifier);
        } else if (step.startsWith("set:")) {
            // The first number is the anchor and the second the caret, so "set:3-1" makes a
            // backward selection.
            memo().SetSelection(StoragePos(step.mid(4).section('-', 0, 0).toULongLong()),
                                StoragePos(step.mid(4).section('-', 1).toULongLong()));
        } else {
            // Any step without a prefix must be a name QKeySequence can parse; only its first key
            // combination is sent.
            const QKeyCombination key = QKeySequence(step)[0];
            QTest::keyClick(view(), key.key(), key.keyboardModifiers());
        }
    }
};

// The length is passed explicitly, since a plain C string would end at the first zero byte and
// "a\0b" would shrink to "a".
Text Bytes(const QByteArray& b) { return Text(b.constData(), static_cast<std::size_t>(b.size())); }

} // namespace

void TestEditView::keys_data()
{
    // The order of the columns is the order of the values in each row; anchor and caret are the
    // offsets expected after the last step.
    QTest::addColumn<QByteArray>("loaded");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");

    // The break occupies bytes 2 and 3, so one Left from 4 lands on 2.
    QTest::newRow("Left steps over CR LF") << QByteArray("ab\r\ncd") << QStringList{"set:4-4", "Left"} << QByteArray("ab\r\ncd") << 2 << 2;
    QTest::newRow("Right steps over CR LF") << QByteArray("ab\r\ncd") << QStringList{"set:2-2", "Right"} << QByteArray("ab\r\ncd") << 4 << 4;
    QTest::newRow("Right over a lone CR") << QByteArray("a\rb") << QStringList{"set:1-1", "Right"} << QByteArray("a\rb") << 2 << 2;
    QTest::newRow("Shift+Right selects CR LF whole") << QByteArray("a\r\nb") << QStringList{"set:1-1", "Shift+Right"} << QByteArray("a\r\nb") << 1 << 3;
    // Offset 2 lies between CR and LF; both ends of the selection are moved back to 1, before the
    // pair.
    QTest::newRow("never between CR and LF") << QByteArray("a\r\nb") << QStringList{"set:2-2"} << QByteArray("a\r\nb") << 1 << 1;
    QTest::newRow("Backspace takes CR LF whole") << QByteArray("ab\r\ncd") << QStringList{"set:4-4", "Backspace"} << QByteArray("abcd") << 2 << 2;
    QTest::newRow("Delete takes CR LF whole") << QByteArray("ab\r\ncd") << QStringList{"set:2-2", "Delete"} << QByteArray("abcd") << 2 << 2;
    QTest::newRow("Backspace a lone LF") << QByteArray("a\nb") << QStringList{"set:2-2", "Backspace"} << QByteArray("ab") << 1 << 1;
    // LF is byte 1 and CR byte 2, so the first Down reaches the empty line at 2 and the second
    // reaches "b" at 3. Read as one break, the pair would leave no line for the second Down.
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QStringList{"set:0-0", "Down", "Down"} << QByteArray("a\n\rb") << 3 << 3;
    // The explicit 3 keeps the bytes after the zero; without it QByteArray would stop there.
    QTest::newRow("byte 0 is one character") << QByteArray("a\0b", 3) << QStringList{"set:0-0", "Right", "Delete"} << QByteArray("ab") << 1 << 1;
    QTest::newRow("typing over byte 0") << QByteArray("a\0b", 3) << QStringList{"set:1-2", "type:X"} << QByteArray("aXb") << 2 << 2;
    QTest::newRow("control bytes stay") << QByteArray("\x01\x7f\x98", 3) << QStringList{"Ctrl+End", "type:z"} << QByteArray("\x01\x7f\x98z") << 4 << 4;
    QTest::newRow("Ctrl+Right by word") << QByteArray("one two") << QStringList{"set:0-0", "Ctrl+Right"} << QByteArray("one two") << 4 << 4;
    QTest::newRow("Ctrl+Left by word") << QByteArray("one two") << QStringList{"set:7-7", "Ctrl+Left"} << QByteArray("one two") << 4 << 4;
    // "a " takes two bytes and the three Cyrillic letters six, so the end is 8 and the word starts
    // at 2. The anchor stays at 8 while the caret moves.
    QTest::newRow("Ctrl+Shift+Left selects a Cyrillic word") << QByteArray("a кот") << QStringList{"set:8-8", "Ctrl+Shift+Left"} << QByteArray("a кот") << 8 << 2;
    // The accent takes two bytes after "e", so Left goes from 4 to 1 and never stops at 2.
    QTest::newRow("Left steps over a letter and its accent") << QByteArray("ae\xCC\x81") << QStringList{"Ctrl+End", "Left"} << QByteArray("ae\xCC\x81") << 1 << 1;
    QTest::newRow("Backspace takes a whole emoji sequence") << QByteArray("a\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB") << QStringList{"Ctrl+End", "Backspace"} << QByteArray("a") << 1 << 1;
    // The literal is split before "b" because b is a hex digit and would otherwise be read as part
    // of the last escape.
    QTest::newRow("Delete takes a flag") << QByteArray("\xF0\x9F\x87\xB7\xF0\x9F\x87\xBA" "b") << QStringList{"set:0-0", "Delete"} << QByteArray("b") << 0 << 0;
    // Unlike the letter "e" above, the stray byte does not join with the accent that follows it:
    // Right stops at 2, between them.
    QTest::newRow("a stray byte is a character of its own") << QByteArray("a\xFF\xCC\x81") << QStringList{"set:1-1", "Right"} << QByteArray("a\xFF\xCC\x81") << 2 << 2;
    QTest::newRow("Ctrl+Backspace deletes a word") << QByteArray("one two") << QStringList{"set:7-7", "Ctrl+Backspace"} << QByteArray("one ") << 4 << 4;
    QTest::newRow("Down keeps the column") << QByteArray("abc\ndef") << QStringList{"set:2-2", "Down"} << QByteArray("abc\ndef") << 6 << 6;
    // The second line starts at 5, so 7 is column 2, which is offset 2 on the first line.
    QTest::newRow("Up keeps the column") << QByteArray("abc\r\ndef") << QStringList{"set:7-7", "Up"} << QByteArray("abc\r\ndef") << 2 << 2;
    QTest::newRow("End stops before the break") << QByteArray("ab\r\ncd") << QStringList{"set:0-0", "End"} << QByteArray("ab\r\ncd") << 2 << 2;
    QTest::newRow("Home") << QByteArray("ab\r\ncd") << QStringList{"set:5-5", "Home"} << QByteArray("ab\r\ncd") << 4 << 4;
    QTest::newRow("Shift+Ctrl+End") << QByteArray("ab\r\ncd") << QStringList{"set:1-1", "Shift+Ctrl+End"} << QByteArray("ab\r\ncd") << 1 << 6;
    // The caret is already at 1, the start of the selection; Left only drops the selection and
    // does not move on to 0.
    QTest::newRow("Left collapses a selection to its start") << QByteArray("abcd") << QStringList{"set:3-1", "Left"} << QByteArray("abcd") << 1 << 1;
    QTest::newRow("Enter in an LF text") << QByteArray("a\nb") << QStringList{"set:1-1", "Return"} << QByteArray("a\n\nb") << 2 << 2;
    // Enter inserts the kind of break the text already uses: here a single CR, taking the end from
    // 3 to 4.
    QTest::newRow("Enter in a CR text") << QByteArray("a\rb") << QStringList{"set:3-3", "Return"} << QByteArray("a\rb\r") << 4 << 4;
    QTest::newRow("Tab") << QByteArray("ab") << QStringList{"set:1-1", "Tab"} << QByteArray("a\tb") << 2 << 2;
}

void TestEditView::keys()
{
    QFETCH(QByteArray, loaded);
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    Shown f;
    f.memo().Load(Bytes(loaded));
    for (const QString& step : steps) f.Run(step);
    QCOMPARE(f.memo().GetText(), Bytes(text));
    // Anchor and caret are compared separately, so a selection made in the wrong direction fails
    // even if it covers the right bytes.
    QCOMPARE(f.view()->Anchor(), std::size_t(anchor));
    QCOMPARE(f.view()->Caret(), std::size_t(caret));
}

void TestEditView::mouse()
{
    Shown f;
    // "three" covers bytes 8 to 12, CR LF is 13 and 14, "four" starts at 15, and the text ends at
    // 19. The offsets below rely on this layout.
    f.memo().Load("one two three\r\nfour");
    EditView* v = f.view();
    const int half = v->CaretRect().height() / 2;
    // One pixel right and half a caret height down puts the pointer inside the row, just past the
    // boundary at pos, rather than on an edge.
    const auto at = [&](std::size_t pos) { return v->PointOf(pos) + QPoint(1, half); };

    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at(4));
    QCOMPARE(v->Caret(), std::size_t(4));
    QVERIFY(!v->HasSelection());

    // Shift+click extends from the anchor that the previous click left at 4, so the two clicks
    // must stay in this order.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(17));
    QCOMPARE(v->Anchor(), std::size_t(4));
    QCOMPARE(v->Caret(), std::size_t(17)); // across the line break

    QTest::mousePress(v->viewport(), Qt::LeftButton, {}, at(0));
    // A drag is reported with no button as the cause of the event, but with the left button among
    // those held down.
    QMouseEvent move(QEvent::MouseMove, QPointF(at(7)), v->viewport()->mapToGlobal(QPointF(at(7))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(v->viewport(), &move);
    QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, at(7));
    QCOMPARE(f.memo().SelText(), Text("one two"));

    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, at(10));
    QCOMPARE(f.memo().SelText(), Text("three"));

    // Past the end of a line: the line's end, never inside its CR LF.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(v->viewport()->width() - 5, half));
    QCOMPARE(v->Caret(), std::size_t(13));
    // Below the text: its end.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(5, v->viewport()->height() - 5));
    QCOMPARE(v->Caret(), std::size_t(19));
}

void TestEditView::caretStaysInView_data()
{
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<bool>("oneLine");
    QTest::newRow("lines, wrapped") << true << false;
    QTest::newRow("lines, not wrapped") << false << false;
    QTest::newRow("one long line, wrapped") << true << true;
    QTest::newRow("one long line, not wrapped") << false << true;
}

void TestEditView::caretStaysInView()
{
    QFETCH(bool, wrap);
    QFETCH(bool, oneLine);
    Shown f;
    f.memo().SetWordWrap(wrap);
    Text text;
    // Without oneLine, a break follows each number divisible by 9, so lines hold nine words after
    // the first, which is just "word 0". With oneLine there is no break at all.
    for (int i = 0; text.size() < 300000; ++i) text += "word " + std::to_string(i) + (oneLine ? " " : i % 9 ? " " : "\r\n");
    f.memo().Load(text);
    EditView* v = f.view();
    const QRect area = v->viewport()->rect();
    // Both the top and the bottom of the caret must be inside the viewport, so a row cut off at
    // the edge does not pass.
    const auto inView = [&] { return area.contains(v->CaretRect().topLeft()) && area.contains(v->CaretRect().bottomLeft()); };

    // One unwrapped line scrolls sideways only.
    const bool rows = wrap || !oneLine;
    f.Run("Ctrl+End");
    f.Run("type:x");
    QCOMPARE(f.memo().GetText(), text + "x");
    QVERIFY(inView());
    QCOMPARE(v->TopPosition() > 0, rows);
    QCOMPARE(v->horizontalScrollBar()->value() > 0, !rows);
    QCOMPARE(v->verticalScrollBar()->value(), v->verticalScrollBar()->maximum());

    f.Run("Ctrl+Home");
    QCOMPARE(v->TopPosition(), std::size_t(0));
    QCOMPARE(v->horizontalScrollBar()->value(), 0);
    QVERIFY(inView());
    // A single unwrapped line has no further rows to page through.
    if (!rows) return;
    // This is 0 after Ctrl+Home. PgUp has to bring the caret back to it, since the last check
    // compares with the same value after the bar has moved.
    const std::size_t before = v->Caret();
    f.Run("PgDown");
    QVERIFY(v->Caret() > before);
    QVERIFY(v->TopPosition() > 0);
    QVERIFY(inView());
    f.Run("PgUp");
    QCOMPARE(v->TopPosition(), std::size_t(0));

    // Scrolling by the bar shows the text there and leaves the caret.
    v->verticalScrollBar()->setValue(v->verticalScrollBar()->maximum() / 2);
    // The middle half of the text is accepted, roughly bytes 75000 to 225000, because rows differ
    // in byte length and half the bar is not exactly half the bytes.
    QVERIFY(v->TopPosition() > text.size() / 4 && v->TopPosition() < text.size() * 3 / 4);
    QCOMPARE(v->Caret(), before);
}

void TestEditView::contextMenuGoesThroughTheControl()
{
    Shown f;
    f.memo().Load("abc");
    f.memo().SetSelection(StoragePos(0), StoragePos(1));
    f.clipboard.text = FormFixture::cp("Ж");
    QStringList enabled;
    // The timer must be set before the event is sent: the menu is handled within sendEvent, and
    // this code runs from the menu's event loop. It also has to close the menu so that sendEvent
    // can return.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // With no menu open the list stays empty, and the comparison below reports the failure.
        if (!menu) return;
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->isEnabled()) enabled << a->text();
        // Paste waits for a second pass, so the enabled entries are recorded before the paste
        // changes the text and selection.
        for (QAction* a : menu->actions())
            if (a->text() == "&Paste") a->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), f.view()->viewport()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(f.view()->viewport(), &event);
    QCOMPARE(enabled, (QStringList{"Cu&t", "&Copy", "&Paste", "Delete", "Select All"}));
    // The paste replaces the selected "a", bytes 0 to 1, and leaves "bc".
    QCOMPARE(f.memo().GetText(), FormFixture::cp("Жbc"));
    QVERIFY(f.memo().Modified());
}

void TestEditView::viewOutlivesItsControl()
{
    FakeClipboard clipboard;
    QWidget window;
    auto memo = std::make_unique<MemoControl>(clipboard);
    memo->Load("abc");
    // QPointer turns null if the widget is deleted, which is how the check after memo.reset() can
    // tell that the view survived.
    QPointer<QWidget> view = memo->Widget();
    view->setParent(&window);
    memo.reset();
    // The view stays with its window, showing the text, and its keys reach no dead control.
    QVERIFY(view);
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_End);
    QTest::keyClick(view, Qt::Key_X);
    // The text is read from the view's own document, as the control no longer exists.
    QCOMPARE(qobject_cast<EditView*>(view.data())->Doc().Text(), std::string("abcx"));
}

void TestEditView::controlOutlivesItsView()
{
    FakeClipboard clipboard;
    MemoControl memo(clipboard);
    {
        // The window owns the view once it is its parent, so leaving this block deletes the view
        // while memo lives on.
        QWidget window;
        memo.Widget()->setParent(&window);
    }
    QVERIFY(!memo.Widget());
    memo.Load("abc");
    memo.SelectAll();
    memo.ReplaceAll("x");
    // A single Undo takes back the whole ReplaceAll, from "x" to "abc", with no view present.
    memo.Undo();
    QCOMPARE(memo.GetText(), Text("abc"));
}

// The moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file rather than in a header.
QTEST_MAIN(TestEditView)
#include "test_edit_view.moc"
