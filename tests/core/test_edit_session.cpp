// Editing without a display: caret moves over graphemes, CR LF and words;
// typing, Enter, Backspace and Delete; how they group for Undo; the caret
// following edits made by others; a single-byte text turning into UTF-8.
#include "document.h"
#include "edit_session.h"

#include <QTest>

namespace {

// QString holds UTF-16 and toStdString gives UTF-8, so the positions in the tables below count
// UTF-8 bytes: 1 for a Latin letter, 2 for a Cyrillic letter or U+0301, 4 for an emoji code point.
std::string Std(const QString& text) { return text.toStdString(); }

// Actions: "type:<text>", "rep:<text>" (replace the selection as a command),
// "enter", "bs", "del", "wbs", "wdel" (by word), "left", "right", "sleft",
// "sright" (with Shift), "wleft", "wright", "move:<pos>", "sel:<anchor>:<caret>",
// "all", "word:<pos>" (a double-click).
void Act(EditSession& session, const QStringList& actions)
{
    // The actions run in order on one session, so each starts from the caret, selection and undo
    // run the one before it left. An unknown verb fails the test and ends the list there.
    for (const QString& action : actions) {
        const QString verb = action.section(':', 0, 0);
        // Everything after the first colon, further colons included: "sel:1:3" gives "1:3", which
        // is split again below, and "type: " gives a single blank. A verb without a colon gets an
        // empty argument.
        const QString arg = action.section(':', 1);
        if (verb == "type") session.Type(Std(arg));
        else if (verb == "rep") session.ReplaceSelection(Std(arg));
        else if (verb == "enter") session.Enter();
        else if (verb == "bs") session.Backspace();
        else if (verb == "del") session.Delete();
        else if (verb == "wbs") session.Backspace(true);
        else if (verb == "wdel") session.Delete(true);
        else if (verb == "left") session.CharLeft();
        else if (verb == "right") session.CharRight();
        else if (verb == "sleft") session.CharLeft(true);
        else if (verb == "sright") session.CharRight(true);
        else if (verb == "wleft") session.WordLeft();
        else if (verb == "wright") session.WordRight();
        else if (verb == "move") session.MoveTo(arg.toULongLong());
        else if (verb == "sel") session.SetSelection(arg.section(':', 0, 0).toULongLong(), arg.section(':', 1).toULongLong());
        else if (verb == "all") session.SelectAll();
        else if (verb == "word") session.SelectWordAt(arg.toULongLong());
        else QFAIL(qPrintable("unknown action " + action));
    }
}

} // namespace

// Qt Test runs a slot once for each row its _data partner adds. Each run builds a new Document and
// then a session over it, so no text, caret or undo history passes between rows, and the Document,
// declared first, outlives its session.
class TestEditSession : public QObject {
    Q_OBJECT
private slots:
    void moves_data();
    void moves();
    void editsAndUndo_data();
    void editsAndUndo();
    void followsOtherEdits_data();
    void followsOtherEdits();
    void loadPutsTheCaretAtTheStart();
    void typingWhatSingleByteCannotHold();
    void failedEditKeepsTheCaret();
};

void TestEditSession::moves_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<qulonglong>("anchor");
    QTest::addColumn<qulonglong>("caret");
    // The e takes 1 byte and the accent 2, so one step to the right lands on 3.
    QTest::newRow("Right over e and a combining accent") << "e\u0301x" << QStringList{"right"} << 3ull << 3ull;
    QTest::newRow("Left over e and a combining accent") << "xe\u0301" << QStringList{"move:4", "left"} << 1ull << 1ull;
    // A flag is two regional indicators of 4 bytes each, passed in one step of 8.
    QTest::newRow("Right over a flag") << "🇷🇺." << QStringList{"right"} << 8ull << 8ull;
    QTest::newRow("Right over CR LF") << "a\r\nb" << QStringList{"move:1", "right"} << 3ull << 3ull;
    QTest::newRow("Left over CR LF") << "a\r\nb" << QStringList{"move:3", "left"} << 1ull << 1ull;
    QTest::newRow("never between CR and LF") << "a\r\nb" << QStringList{"move:2"} << 1ull << 1ull;
    // ж fills bytes 0 and 1, so the anchor asked for at 1 falls back to 0, while 3 is the end of
    // the text and stays.
    QTest::newRow("never inside a character") << "жx" << QStringList{"sel:1:3"} << 0ull << 3ull;
    // Only character starts are enforced when a position is set, not grapheme starts: 1 is where
    // the accent begins and is kept, and 2 is inside the accent's two bytes and falls back to 1.
    QTest::newRow("at a character start inside a grapheme") << "e\u0301x" << QStringList{"sel:1:2"} << 1ull << 1ull;
    QTest::newRow("Right from inside a grapheme to its end") << "e\u0301x" << QStringList{"move:1", "right"} << 3ull << 3ull;
    QTest::newRow("clipped to the text") << "abc" << QStringList{"move:99"} << 3ull << 3ull;
    // The arrow only drops the selection: the result is 1, not one step left of the caret at 3,
    // which would be 2.
    QTest::newRow("Left collapses a selection to its start") << "abcd" << QStringList{"sel:1:3", "left"} << 1ull << 1ull;
    // Here the selection was made backwards, with the caret at 1. Right still goes to the larger
    // end, 3, whichever of anchor and caret is there.
    QTest::newRow("Right collapses a selection to its end") << "abcd" << QStringList{"sel:3:1", "right"} << 3ull << 3ull;
    QTest::newRow("Shift+Left grows the selection") << "abcd" << QStringList{"move:3", "sleft", "sleft"} << 3ull << 1ull;
    QTest::newRow("Shift+Right over CR LF") << "a\r\nb" << QStringList{"move:1", "sright", "sright"} << 1ull << 4ull;
    QTest::newRow("word right past the blanks") << "hello  world" << QStringList{"wright"} << 7ull << 7ull;
    // Both words take 6 bytes and the blanks 2, so the word starts are 0 and 8: the caret goes
    // from 14 to 8, then to 0.
    QTest::newRow("word left to the word's start") << "кот  пёс" << QStringList{"move:14", "wleft", "wleft"} << 0ull << 0ull;
    // Unlike Right, a word move does not stop at the selection's end: it goes on from the caret at
    // 1 over "b" and the blank to 3.
    QTest::newRow("word right from a selection") << "ab cd" << QStringList{"sel:0:1", "wright"} << 3ull << 3ull;
    QTest::newRow("select all") << "ab\r\n" << QStringList{"move:1", "all"} << 0ull << 4ull;
    QTest::newRow("double-click on a word") << "one two" << QStringList{"word:5"} << 4ull << 7ull;
}

void TestEditSession::moves()
{
    QFETCH(QString, text);
    QFETCH(QStringList, actions);
    QFETCH(qulonglong, anchor);
    QFETCH(qulonglong, caret);
    Document doc;
    doc.Load(Std(text));
    EditSession session(doc);
    Act(session, actions);
    QCOMPARE(qulonglong(session.Anchor()), anchor);
    QCOMPARE(qulonglong(session.Caret()), caret);
}

// The text and caret are given after all the actions, then after a single Undo, so the undone text
// shows where the last step began. A row whose edited text equals its text expects that there is
// nothing to undo.
void TestEditSession::editsAndUndo_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<qulonglong>("caret");  // after the edits
    QTest::addColumn<QString>("undone");
    QTest::addColumn<qulonglong>("undoneCaret");

    // Graphemes and line breaks.
    QTest::newRow("Backspace takes e and its accent") << "cafe\u0301" << QStringList{"move:6", "bs"} << "caf" << 3ull
                                                      << "cafe\u0301" << 6ull;
    // Undo puts the caret at the end of the bytes it brings back, here 3, and not at 0, where it
    // stood when Delete was pressed.
    QTest::newRow("Delete takes e and its accent") << "e\u0301!" << QStringList{"del"} << "!" << 0ull << "e\u0301!" << 3ull;
    QTest::newRow("Backspace takes CR LF whole") << "a\r\nb" << QStringList{"move:3", "bs"} << "ab" << 1ull << "a\r\nb" << 3ull;
    QTest::newRow("Delete takes CR LF whole") << "a\r\nb" << QStringList{"move:1", "del"} << "ab" << 1ull << "a\r\nb" << 3ull;
    QTest::newRow("Backspace takes an emoji sequence")
        << "x👍🏽" << QStringList{"move:9", "bs"} << "x" << 1ull << "x👍🏽" << 9ull;
    QTest::newRow("word Backspace") << "hello world" << QStringList{"move:11", "wbs"} << "hello " << 6ull << "hello world" << 11ull;
    QTest::newRow("word Delete takes the blanks after") << "hello  world" << QStringList{"wdel"} << "world" << 0ull
                                                        << "hello  world" << 7ull;
    // Backspace at 0 and Delete at the end change nothing, and must not leave an empty step for
    // Undo either.
    QTest::newRow("Backspace and Delete at the ends") << "ab" << QStringList{"bs", "move:2", "del"} << "ab" << 2ull << "ab" << 2ull;

    // Typing and Enter.
    QTest::newRow("a typed run is one step") << "" << QStringList{"type:ab", "type:c"} << "abc" << 3ull << "" << 0ull;
    // The caret was at 0 when the typing began, yet Undo leaves it at 5, the end of the restored
    // "hello". Replacing the selection and the letters after it form one step.
    QTest::newRow("typing over a selection, on and on")
        << "hello world" << QStringList{"sel:5:0", "type:o", "type:k"} << "ok world" << 2ull << "hello world" << 5ull;
    // Enter inserts the CR LF the text already uses, moving the caret from 1 to 3. The x typed
    // after it is a new step, so Undo takes the x alone; in the next row Enter comes after the
    // letter and joins its step.
    QTest::newRow("Enter is the document's break")
        << "a\r\nb" << QStringList{"move:1", "enter", "type:x"} << "a\r\nx\r\nb" << 4ull << "a\r\n\r\nb" << 3ull;
    QTest::newRow("Enter and typing, one word") << "ab" << QStringList{"move:1", "type:x", "enter"} << "ax\nb" << 3ull
                                                << "ab" << 1ull;
    // Both typed breaks become the text's CR, so the 3 bytes of U+2029 shrink to 1 and the caret
    // ends at 4.
    QTest::newRow("typed line feeds and U+2029 as the document's break")
        << "x\ry" << QStringList{"type:1\n2\u2029"} << "1\r2\rx\ry" << 4ull << "x\ry" << 0ull;
    QTest::newRow("Enter in a new text") << "" << QStringList{"type:a", "enter"} << "a\n" << 2ull << "" << 0ull;

    // Undo runs.
    QTest::newRow("a Backspace run") << "abcdef" << QStringList{"move:6", "bs", "bs", "bs"} << "abc" << 3ull << "abcdef" << 6ull;
    QTest::newRow("a Delete run") << "abcdef" << QStringList{"move:1", "del", "del"} << "adef" << 1ull << "abcdef" << 3ull;
    QTest::newRow("typing where deleting stopped joins the step")
        << "hello" << QStringList{"move:5", "bs", "bs", "type:p!"} << "help!" << 5ull << "hello" << 5ull;
    // The caret is back at 2, where the typing stopped, so its position alone cannot tell that the
    // run is over: the move itself has to end it.
    QTest::newRow("arrow keys end the run")
        << "" << QStringList{"type:ab", "left", "right", "type:c"} << "abc" << 3ull << "ab" << 2ull;
    QTest::newRow("a selection made ends the run")
        << "" << QStringList{"type:ab", "sleft", "sright", "type:c"} << "abc" << 3ull << "ab" << 2ull;
    // A blank and an Enter join the word before them, and the first letter after them opens a new
    // step, so Undo takes only the c.
    QTest::newRow("a word after blanks starts a step")
        << "" << QStringList{"type:ab", "type: ", "enter", "type:c"} << "ab \nc" << 5ull << "ab \n" << 4ull;
    // The caret is already at 1, so this move goes nowhere and still ends the run.
    QTest::newRow("MoveTo ends the run") << "" << QStringList{"type:a", "move:1", "type:b"} << "ab" << 2ull << "a" << 1ull;
    QTest::newRow("MoveTo between deleting and typing")
        << "abc" << QStringList{"move:1", "del", "move:1", "type:x"} << "axc" << 2ull << "ac" << 1ull;
    QTest::newRow("typing elsewhere starts a step")
        << "xy" << QStringList{"type:ab", "sel:4:4", "type:cd"} << "abxycd" << 6ull << "abxy" << 4ull;
    QTest::newRow("Backspace after typing starts a step") << "" << QStringList{"type:abc", "bs"} << "ab" << 2ull << "abc" << 3ull;
    // The first Backspace leaves "abcef". Removing the selected "bc" does not join it, though both
    // are deletions, so Undo restores only those two bytes and puts the caret at 3.
    QTest::newRow("deleting a selection is a step of its own")
        << "abcdef" << QStringList{"move:4", "bs", "sel:1:3", "bs"} << "aef" << 1ull << "abcef" << 3ull;
    // The other order does join: "bcd" goes first, then the a before it, and one Undo brings back
    // bytes 0 to 4.
    QTest::newRow("Backspace after deleting a selection joins it")
        << "abcdef" << QStringList{"sel:4:1", "bs", "bs"} << "ef" << 0ull << "abcdef" << 4ull;
    QTest::newRow("replacing the selection is a command")
        << "abc" << QStringList{"sel:1:2", "rep:XY", "type:z"} << "aXYzc" << 4ull << "aXYc" << 3ull;
    // The typed e and the accent now form one grapheme of 3 bytes, yet the caret stays at 1, right
    // after what was typed, and is not pushed to the grapheme's end.
    QTest::newRow("typing before a combining accent")
        << "\u0301b" << QStringList{"type:e"} << "e\u0301b" << 1ull << "\u0301b" << 0ull;
}

void TestEditSession::editsAndUndo()
{
    QFETCH(QString, text);
    QFETCH(QStringList, actions);
    QFETCH(QString, edited);
    QFETCH(qulonglong, caret);
    QFETCH(QString, undone);
    QFETCH(qulonglong, undoneCaret);
    Document doc;
    doc.Load(Std(text));
    EditSession session(doc);
    Act(session, actions);
    QCOMPARE(doc.Text(), Std(edited));
    QCOMPARE(qulonglong(session.Caret()), caret);
    QVERIFY(!session.HasSelection());
    // With no step recorded there is nothing to redo either, so the undone columns of such a row
    // go unused.
    if (edited == text) {
        QVERIFY(!session.Undo());
        return;
    }
    QVERIFY(session.Undo());
    QCOMPARE(doc.Text(), Std(undone));
    QCOMPARE(qulonglong(session.Caret()), undoneCaret);
    QVERIFY(!session.HasSelection());
    // Redo has to bring back the caret as well as the text, exactly as the actions left them.
    QVERIFY(session.Redo());
    QCOMPARE(doc.Text(), Std(edited));
    QCOMPARE(qulonglong(session.Caret()), caret);
}

// The edit is given as a start and a count of removed bytes in the text before it. Positions after
// it shift by the change in length, and positions inside the removed part go to its start.
void TestEditSession::followsOtherEdits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qulonglong>("anchor");
    QTest::addColumn<qulonglong>("caret");
    QTest::addColumn<qulonglong>("at");
    QTest::addColumn<qulonglong>("removed");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<qulonglong>("anchorAfter");
    QTest::addColumn<qulonglong>("caretAfter");
    QTest::newRow("insert before") << "abcdef" << 2ull << 4ull << 0ull << 0ull << "xy" << 4ull << 6ull;
    QTest::newRow("insert after") << "abcdef" << 2ull << 4ull << 5ull << 0ull << "xy" << 2ull << 4ull;
    // A position equal to the insertion point stays in front of the new text, unlike the caret of
    // the session's own typing, which moves behind it.
    QTest::newRow("insert at the caret") << "abcdef" << 2ull << 4ull << 4ull << 0ull << "xy" << 2ull << 4ull;
    QTest::newRow("remove before") << "abcdef" << 2ull << 4ull << 0ull << 2ull << "" << 0ull << 2ull;
    QTest::newRow("remove around the caret") << "abcdef" << 2ull << 4ull << 3ull << 3ull << "" << 2ull << 3ull;
    // Bytes 1 to 5 are replaced and both ends lie within them, so both collapse to 1, the start of
    // the replacement and not its end.
    QTest::newRow("replace around both") << "abcdef" << 4ull << 2ull << 1ull << 4ull << "XYZ" << 1ull << 1ull;
    // Removing the b shifts 3 to 2, which now lies between CR and LF, so the position is moved
    // back once more, to 1.
    QTest::newRow("CR and LF brought together") << "a\rb\nc" << 3ull << 3ull << 2ull << 1ull << "" << 1ull << 1ull;
}

void TestEditSession::followsOtherEdits()
{
    QFETCH(QString, text);
    QFETCH(qulonglong, anchor);
    QFETCH(qulonglong, caret);
    QFETCH(qulonglong, at);
    QFETCH(qulonglong, removed);
    QFETCH(QString, inserted);
    QFETCH(qulonglong, anchorAfter);
    QFETCH(qulonglong, caretAfter);
    Document doc;
    doc.Load(Std(text));
    EditSession session(doc);
    session.SetSelection(anchor, caret);
    // The edit goes to the document directly, past the session, which has to learn of it from the
    // document to adjust its anchor and caret.
    doc.ReplaceText(StoragePos(at), removed, Std(inserted), EditKind::Command);
    QCOMPARE(qulonglong(session.Anchor()), anchorAfter);
    QCOMPARE(qulonglong(session.Caret()), caretAfter);
}

void TestEditSession::loadPutsTheCaretAtTheStart()
{
    Document doc;
    EditSession session(doc);
    session.Type("typed text");
    session.SetSelection(2, 5);
    doc.Load("other");
    QCOMPARE(session.Anchor(), std::size_t(0));
    QCOMPARE(session.Caret(), std::size_t(0));
    doc.Load("x");
    QVERIFY(!session.Undo());  // nothing to take back after a Load
    QVERIFY(!session.Redo());
    QCOMPARE(doc.Text(), std::string("x"));
}

void TestEditSession::typingWhatSingleByteCannotHold()
{
    // Windows-1251 "абв" holds no é: the text turns into UTF-8 to take it.
    const std::string cp1251 = "\xE0\xE1\xE2";
    Document doc;
    doc.Load(cp1251, TextEncoding::Cp1251);
    EditSession session(doc);
    session.MoveTo(1);
    session.Type("ж");  // the storage holds it
    QCOMPARE(doc.Storage(), TextEncoding::Cp1251);
    // One byte per character in this storage, so the caret moves from 1 to 2; in UTF-8 the same
    // text would put it at 4.
    QCOMPARE(session.Caret(), std::size_t(2));
    session.SetSelection(2, 3);
    session.Type("é");
    QCOMPARE(doc.Storage(), TextEncoding::Utf8);
    QCOMPARE(doc.Text(), std::string("ажéв"));
    // The conversion also changes the offsets before the caret: а, ж and é take 2 bytes each, so
    // it stands at 6.
    QCOMPARE(session.Caret(), std::size_t(6));
    session.Undo();
    QCOMPARE(doc.Storage(), TextEncoding::Cp1251);
    QCOMPARE(doc.Text(), std::string("\xE0\xE6\xE1\xE2"));
    QCOMPARE(session.Caret(), std::size_t(3));  // the end of what the typing replaced
    session.Redo();
    QCOMPARE(doc.Storage(), TextEncoding::Utf8);
    QCOMPARE(session.Caret(), std::size_t(6));

    // Typing after the switch is a step of its own, undone as any other.
    session.Undo();
    session.MoveTo(0);
    session.Type("é");
    session.Type("!");
    // Only the "!" goes. The é that caused the switch stays, so the text remains UTF-8 and the
    // caret is at 2, after its two bytes.
    session.Undo();
    QCOMPARE(doc.Text(), std::string("éажбв"));
    QCOMPARE(session.Caret(), std::size_t(2));
}

void TestEditSession::failedEditKeepsTheCaret()
{
    Document doc;
    doc.Load("abcd");
    doc.SetCapacity(5);
    EditSession session(doc);
    session.SetSelection(1, 2);
    // Replacing the b with three bytes would make 6, over the capacity of 5. The throw must leave
    // text and selection as they were, since the next Type relies on b still being selected: with
    // two bytes the result is exactly 5 and fits.
    QVERIFY_THROWS_EXCEPTION(TextTooLarge, session.Type("xyz"));
    QCOMPARE(doc.Text(), std::string("abcd"));
    QCOMPARE(session.Anchor(), std::size_t(1));
    QCOMPARE(session.Caret(), std::size_t(2));
    QVERIFY(session.Type("xy"));
    QCOMPARE(doc.Text(), std::string("axycd"));
}

QTEST_GUILESS_MAIN(TestEditSession)
#include "test_edit_session.moc"
