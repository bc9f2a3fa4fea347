// The GUI-free edit control over the document: keys, selection, undo groups,
// clipboard commands and change events.
#include "fake/fake_clipboard.h"
#include "fake/fake_edit_control.h"

#include <QTest>

namespace {

// Passes the length along, so a zero byte within the text doesn't end it.
std::string Bytes(const QByteArray& bytes) { return std::string(bytes.constData(), std::size_t(bytes.size())); }

// Actions: "type:<text>", "enter", "bs", "del", "move:<pos>", "sel:<start>:<end>".
void Act(FakeEditControl& edit, const QStringList& actions)
{
    for (const QString& action : actions) {
        // The parts serve for the name and the numbers. Typed text is taken from the whole action
        // after the five characters of "type:", so "type:a:b" types "a:b".
        const QStringList parts = action.split(':');
        if (parts[0] == "type")
            edit.Type(action.mid(5).toStdString());
        else if (parts[0] == "enter")
            edit.Enter();
        else if (parts[0] == "bs")
            edit.Backspace();
        else if (parts[0] == "del")
            edit.Delete();
        else if (parts[0] == "move")
            edit.MoveCaret(parts[1].toULongLong());
        else if (parts[0] == "sel")
            edit.SetSelection(StoragePos(parts[1].toULongLong()), StoragePos(parts[2].toULongLong()));
        else
            QFAIL(qPrintable("unknown action " + action));
    }
}

}  // namespace

// Each test builds its own clipboard and edit control, so no text, selection or history passes
// from one test or row to the next.
class TestDocumentEdit : public QObject {
    Q_OBJECT
private slots:
    void keysAndUndo_data();
    void keysAndUndo();
    void clipboardCommands();
    void changeEventsAndModified();
};

// edited is the text after the actions, and again after Undo and Redo; undone is the text after a
// single Undo. How much that one Undo takes back shows which actions were joined into one step.
// Positions are byte offsets.
void TestDocumentEdit::keysAndUndo_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QByteArray>("edited");
    QTest::addColumn<QByteArray>("undone");
    QTest::addColumn<qulonglong>("caret");   // after the Undo
    // Replacing the selection and typing the second letter form one step. The caret returns to the
    // end of the restored "hello", with nothing selected.
    QTest::newRow("typed over a selection") << QByteArray("hello world") << QStringList{"sel:0:5", "type:o", "type:k"}
                                            << QByteArray("ok world") << QByteArray("hello world") << 5ull;
    QTest::newRow("Backspace run") << QByteArray("abcdef") << QStringList{"move:6", "bs", "bs", "bs"}
                                   << QByteArray("abc") << QByteArray("abcdef") << 6ull;
    // Both deletions happen at position 1, and Undo puts the caret behind the restored "bc", at 1
    // + 2 = 3, not where it stood before.
    QTest::newRow("Delete run") << QByteArray("abcdef") << QStringList{"move:1", "del", "del"}
                                << QByteArray("adef") << QByteArray("abcdef") << 3ull;
    QTest::newRow("Backspace takes CR LF whole") << QByteArray("ab\r\ncd") << QStringList{"move:4", "bs"}
                                                 << QByteArray("abcd") << QByteArray("ab\r\ncd") << 4ull;
    QTest::newRow("Delete takes CR LF whole") << QByteArray("ab\r\ncd") << QStringList{"move:2", "del"}
                                              << QByteArray("abcd") << QByteArray("ab\r\ncd") << 4ull;
    // The accent is a separate two-byte character after the "e", so one Backspace removes three
    // bytes, from 6 down to 3.
    QTest::newRow("Backspace takes a letter with its accent") << QByteArray("cafe\xCC\x81") << QStringList{"move:6", "bs"}
                                                              << QByteArray("caf") << QByteArray("cafe\xCC\x81") << 6ull;
    // Typing where Backspace stopped joins its step, so one Undo takes out "xy" and brings back
    // "ef".
    QTest::newRow("typing after Backspace, one step") << QByteArray("abcdef") << QStringList{"move:6", "bs", "bs", "type:x", "type:y"}
                                                      << QByteArray("abcdxy") << QByteArray("abcdef") << 6ull;
    // The caret is already at 1 when it is moved there, yet the move splits the step: Undo removes
    // the "x" and leaves the "b" deleted.
    QTest::newRow("a caret move between Delete and typing") << QByteArray("abc") << QStringList{"move:1", "del", "move:1", "type:x"}
                                                            << QByteArray("axc") << QByteArray("ac") << 1ull;
    QTest::newRow("a caret move ends the run") << QByteArray("") << QStringList{"type:a", "move:1", "type:b"}
                                               << QByteArray("ab") << QByteArray("a") << 1ull;
    // Undo takes back the "x" alone and leaves the new line, so typing after Enter starts a new
    // step.
    QTest::newRow("Enter gives the document's break") << QByteArray("a\nb") << QStringList{"move:1", "enter", "type:x"}
                                                      << QByteArray("a\nx\nb") << QByteArray("a\n\nb") << 2ull;
    // Enter itself joins the typing before it: one Undo removes both the break and the "a".
    QTest::newRow("Enter in a new document") << QByteArray("") << QStringList{"type:a", "enter"}
                                             << QByteArray("a\n") << QByteArray("") << 0ull;
    // The selection is given backwards, from 4 to 1. The first Backspace removes "bcd" and the
    // second the "a" before it; one Undo restores both, with the caret at 4, behind "abcd".
    QTest::newRow("Backspace over a selection") << QByteArray("abcdef") << QStringList{"sel:4:1", "bs", "bs"}
                                                << QByteArray("ef") << QByteArray("abcdef") << 4ull;
}

void TestDocumentEdit::keysAndUndo()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, actions);
    QFETCH(QByteArray, edited);
    QFETCH(QByteArray, undone);
    QFETCH(qulonglong, caret);
    FakeClipboard clipboard;
    FakeEditControl edit(clipboard);
    edit.Load(Bytes(text));
    Act(edit, actions);
    QCOMPARE(edit.GetText(), Bytes(edited));
    edit.Undo();
    QCOMPARE(edit.GetText(), Bytes(undone));
    QCOMPARE(qulonglong(edit.Caret()), caret);
    QCOMPARE(edit.SelLength(), std::size_t(0));
    // Redo has to bring back the whole step, so the text must equal the result of the actions
    // again.
    edit.Redo();
    QCOMPARE(edit.GetText(), Bytes(edited));
}

void TestDocumentEdit::clipboardCommands()
{
    FakeClipboard clipboard;
    FakeEditControl edit(clipboard);
    edit.Load("hello\r\nworld");
    // Bytes 3 to 9 run from the second "l" to the "o" of "world", with the break in between.
    // Cutting them joins "hel" and "rld".
    edit.SetSelection(StoragePos(3), StoragePos(9));
    QCOMPARE(edit.SelLength(), std::size_t(6));   // bytes of storage: the CR LF counts two
    QCOMPARE(edit.SelText(), Text("lo\r\nwo"));
    edit.CutToClipboard();
    QCOMPARE(clipboard.text.value(), Text("lo\r\nwo"));
    QCOMPARE(edit.GetText(), Text("helrld"));
    edit.MoveCaret(6);
    edit.PasteFromClipboard();
    QCOMPARE(edit.GetText(), Text("helrldlo\r\nwo"));
    QCOMPARE(edit.Caret(), std::size_t(12));
    // Takes back the paste as a whole and leaves the earlier cut in place.
    edit.Undo();
    QCOMPARE(edit.GetText(), Text("helrld"));

    // A clipboard that cannot be opened: Cut keeps the text, Paste adds nothing.
    clipboard.failing = true;
    // Selects the text so that a failed Cut has something to lose.
    edit.SelectAll();
    edit.CutToClipboard();
    QCOMPARE(edit.GetText(), Text("helrld"));
    edit.PasteFromClipboard();
    QCOMPARE(edit.GetText(), Text("helrld"));
    clipboard.failing = false;
    // Nothing is selected anew here, so the copy also shows that the selection outlived the failed
    // Cut and Paste.
    edit.CopyToClipboard();
    QCOMPARE(clipboard.text.value(), Text("helrld"));
    // Deletes the selected text, not just the selection: the document ends up empty.
    edit.ClearSelection();
    QCOMPARE(edit.GetText(), Text());
}

void TestDocumentEdit::changeEventsAndModified()
{
    FakeClipboard clipboard;
    FakeEditControl edit(clipboard);
    int events = 0;
    bool modifiedWhenRaised = false;
    // Reads the flag from inside the event, so the test fails if the control raises the event
    // before it marks the text as modified.
    edit.SetOnChange([&] {
        ++events;
        modifiedWhenRaised = edit.Modified();
    });
    edit.Load("abc");
    edit.Clear();
    edit.Load("abc");
    // Neither Load nor Clear raises the event, even when it replaces or empties a text.
    QCOMPARE(events, 0);
    QVERIFY(!edit.Modified());
    edit.ReplaceSel({});   // nothing selected, nothing inserted
    QCOMPARE(events, 0);
    edit.ReplaceAll("abc");   // the same text is a change all the same
    QCOMPARE(events, 1);
    QVERIFY(modifiedWhenRaised);
    edit.SetModified(false);
    edit.Type("x");
    edit.Undo();
    // Type and Undo raise one event each, on top of the one from ReplaceAll; SetModified adds
    // none.
    QCOMPARE(events, 3);
    edit.SetModified(false);
    edit.Load("other");
    QVERIFY(!edit.Modified());
    QCOMPARE(events, 3);
    edit.Clear();
    // The document is already empty after Clear, yet replacing nothing with nothing raises the
    // event and sets the flag, unlike ReplaceSel with nothing selected.
    edit.ReplaceAll({});
    QCOMPARE(events, 4);
    QVERIFY(edit.Modified());
}

QTEST_GUILESS_MAIN(TestDocumentEdit)
#include "test_document_edit.moc"
