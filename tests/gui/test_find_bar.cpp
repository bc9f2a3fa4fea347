// Find and Replace through the window, with the find bar and the edit
// control faked (keys, options, the status bar, marks, undo), and the real
// bar's keys in the real window.
#include "fake_clipboard.h"
#include "fake_edit_control.h"
#include "fake_find_bar.h"
#include "find_commands.h"
#include "form1.h"
#include "form_fixture.h"
#include "qt_find_bar.h"
#include "scripted_dialogs.h"

#include <QClipboard>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>

namespace {

enum Option { MatchCaseOn = 1, WholeWordsOn = 2, RegexOn = 4, OtherLayoutOn = 8 };

FindBarOptions OptionsOf(int flags)
{
    return {(flags & MatchCaseOn) != 0, (flags & WholeWordsOn) != 0, (flags & RegexOn) != 0, (flags & OtherLayoutOn) != 0};
}

struct FindFixture {
    FakeClipboard clipboard;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    FakeEditControl memo{clipboard};
    FakeFindBar bar;
    std::unique_ptr<TForm1> form;

    explicit FindFixture(std::string_view text)
        : form(std::make_unique<TForm1>(TForm1::Services{clipboard, dialogs, shell, memo, nullptr, nullptr, nullptr, &bar, nullptr}))
    {
        Form1 = form.get();
        memo.Load(text);
    }
    ~FindFixture()
    {
        if (Form1 == form.get()) Form1 = nullptr;
    }
    // Ctrl+F, the options ticked, the pattern typed.
    void Find(const char* pattern, int options = 0)
    {
        form->Find1Click();
        if (options) bar.SetOptions(OptionsOf(options));
        bar.TypePattern(pattern);
    }
    QString Status() const { return form->statusBar()->currentMessage(); }
    std::size_t Start() { return memo.SelStart(); }
    std::string Selected() const { return memo.SelText(); }
};

} // namespace

class TestFindBar : public QObject {
    Q_OBJECT
private slots:
    void navigation_data();
    void navigation();
    void notFoundAndBadRegex();
    void escapeLeavesTheMatchToTypeOver();
    void stepWithTheBarClosed();
    void marksOnScreen();
    void marksOfALongLineRowByRow();
    void replaceAllIsOneUndoStep_data();
    void replaceAllIsOneUndoStep();
    void replaceStepsThroughMatches();
    void countsOnInSlices();
    void countFollowsEdits_data();
    void countFollowsEdits();
    void recountLeavesOtherMessages();
    void backgroundSearchCancelledByEscape();
    void languageSwitch();
    void realBarKeepsItsEditingKeys();
};

// Keys: n Enter (next), p Shift+Enter (previous), 3 F3, # Shift+F3. `starts`
// holds the selection's start after typing and after each key.
void TestFindBar::navigation_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("options");
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QList<int>>("starts");
    QTest::addColumn<QString>("status"); // what the status bar says at the end

    QTest::newRow("next wraps at the end") << QByteArray("cat dog cat") << QByteArray("cat") << 0 << QByteArray("nn")
                                           << QList<int>{0, 8, 0} << "Reached the end, continued from the start. 1 of 2";
    QTest::newRow("previous wraps at the start") << QByteArray("cat dog cat") << QByteArray("cat") << 0 << QByteArray("p")
                                                 << QList<int>{0, 8} << "Reached the start, continued from the end. 2 of 2";
    QTest::newRow("F3 and Shift+F3") << QByteArray("a1 a2 a3") << QByteArray("a") << 0 << QByteArray("33#")
                                     << QList<int>{0, 3, 6, 3} << "2 of 3";
    // Ё/ё fold without Match case; "Ёж " is five bytes.
    QTest::newRow("any case, Ё and ё") << QByteArray("Ёж ёж") << QByteArray("ёж") << 0 << QByteArray("n")
                                       << QList<int>{0, 5} << "2 of 2";
    QTest::newRow("match case") << QByteArray("Ёж ёж") << QByteArray("ёж") << int(MatchCaseOn) << QByteArray("n")
                                << QList<int>{5, 5} << "Reached the end, continued from the start. 1 of 1";
    QTest::newRow("whole words") << QByteArray("котёнок кот") << QByteArray("кот") << int(WholeWordsOn) << QByteArray("")
                                 << QList<int>{15} << "1 of 1";
    QTest::newRow("regex with a Cyrillic class") << QByteArray("кот, кит; кат") << QByteArray("к[аи]т") << int(RegexOn)
                                                 << QByteArray("n") << QList<int>{8, 16} << "2 of 2";
    QTest::newRow("other layout, found as typed on it") << QByteArray("привет ghbdtn") << QByteArray("привет")
                                                        << int(OtherLayoutOn) << QByteArray("n") << QList<int>{0, 13}
                                                        << "2 of 2, found as typed on the other layout";
    QTest::newRow("other layout the other way") << QByteArray("руддщ hello") << QByteArray("hello") << int(OtherLayoutOn)
                                                << QByteArray("") << QList<int>{0}
                                                << "1 of 2, found as typed on the other layout";
    QTest::newRow("a break in a CR LF text") << QByteArray("a\r\nb a\r\nb") << QByteArray("b a") << 0 << QByteArray("")
                                             << QList<int>{3} << "1 of 1";
    QTest::newRow("match at the very end") << QByteArray("xy xyz") << QByteArray("z") << 0 << QByteArray("n")
                                           << QList<int>{5, 5} << "Reached the end, continued from the start. 1 of 1";
}

void TestFindBar::navigation()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, pattern);
    QFETCH(int, options);
    QFETCH(QByteArray, keys);
    QFETCH(QList<int>, starts);
    QFETCH(QString, status);

    FindFixture f(text.toStdString());
    f.Find(pattern.constData(), options);
    QList<int> seen{int(f.Start())};
    for (const char key : keys) {
        if (key == 'n') f.bar.PressEnter();
        else if (key == 'p') f.bar.PressShiftEnter();
        else if (key == '3') f.form->FindNext1->trigger();
        else f.form->FindPrevious1->trigger();
        seen << int(f.Start());
    }
    QCOMPARE(seen, starts);
    QCOMPARE(f.Status(), status);
    QVERIFY(f.dialogs.messages.empty());
}

void TestFindBar::notFoundAndBadRegex()
{
    FindFixture f("alpha beta");
    f.memo.SetSelection(6, 6);
    f.Find("gamma");
    QCOMPARE(f.bar.FieldState(), FindFieldState::NotFound);
    QCOMPARE(f.Status(), QString("Not found: gamma"));
    QCOMPARE(f.Start(), std::size_t(6)); // the caret stays
    QCOMPARE(f.memo.SelLength(), std::size_t(0));

    f.bar.SetOptions(OptionsOf(RegexOn));
    f.bar.TypePattern("(be");
    QCOMPARE(f.bar.FieldState(), FindFieldState::Error);
    QVERIFY2(f.Status().startsWith("Regular expression error: "), qPrintable(f.Status()));
    f.bar.PressEnter(); // nothing to find, no error box
    QVERIFY(f.dialogs.messages.empty());
    QVERIFY(f.memo.MarksIn(0, 10).empty());

    // A regex with the other layout: the bar says the option does not apply.
    f.bar.SetOptions(OptionsOf(RegexOn | OtherLayoutOn));
    QCOMPARE(QString::fromStdString(f.bar.Note()), QString("The other layout does not apply to a regular expression"));
    f.bar.SetOptions(OptionsOf(OtherLayoutOn));
    QCOMPARE(f.bar.Note(), std::string());
}

void TestFindBar::escapeLeavesTheMatchToTypeOver()
{
    FindFixture f("one two one two");
    f.Find("two");
    f.bar.PressEnter();
    QCOMPARE(f.Start(), std::size_t(12));
    f.bar.PressEscape();
    QVERIFY(!f.bar.IsOpen());
    QCOMPARE(f.Selected(), std::string("two"));
    QVERIFY(f.memo.MarksIn(0, 15).empty());
    QVERIFY(f.Status().isEmpty());
    f.memo.Type("2");
    QCOMPARE(f.memo.GetText(), std::string("one two one 2"));

    // Opened again, the bar searches on from the typed-over place; the
    // selection (not a match it found) becomes the pattern.
    f.memo.SetSelection(0, 3);
    f.form->Find1Click();
    QCOMPARE(f.bar.Pattern(), std::string("one"));
    QCOMPARE(f.Start(), std::size_t(0));
    QCOMPARE(f.Status(), QString("1 of 2"));
}

// F3 and Shift+F3 with the bar closed open it and step from the caret or the
// selection, as with it open: the match next to the caret is not skipped.
void TestFindBar::stepWithTheBarClosed()
{
    FindFixture f("a1 a2 a3 a4");
    f.Find("a");
    f.bar.PressEscape();
    f.memo.SetSelection(4, 4);
    f.form->FindNext1->trigger();
    QVERIFY(f.bar.IsOpen());
    QCOMPARE(f.Start(), std::size_t(6));
    QCOMPARE(f.Status(), QString("3 of 4"));
    f.bar.PressEscape(); // the match stays selected: F3 goes on from it
    f.form->FindNext1->trigger();
    QCOMPARE(f.Start(), std::size_t(9));
    f.bar.PressEscape();
    f.memo.SetSelection(4, 4);
    f.form->FindPrevious1->trigger();
    QCOMPARE(f.Start(), std::size_t(3));
    // A selection made by hand becomes the pattern, and F3 finds the next one.
    f.bar.PressEscape();
    f.memo.SetSelection(3, 4);
    f.form->FindNext1->trigger();
    QCOMPARE(f.bar.Pattern(), std::string("a"));
    QCOMPARE(f.Start(), std::size_t(6));
}

void TestFindBar::marksOnScreen()
{
    FindFixture f("hello руддщ hello");
    f.Find("hello", OtherLayoutOn);
    const std::vector<TextMark> all{{0, 5, false}, {6, 16, true}, {17, 22, false}};
    QCOMPARE(f.memo.MarksIn(0, 22), all);
    // The view asks row by row: only what overlaps.
    QCOMPARE(f.memo.MarksIn(7, 9), (std::vector<TextMark>{{6, 16, true}}));
    f.bar.SetOptions(OptionsOf(OtherLayoutOn | MatchCaseOn | WholeWordsOn));
    f.bar.TypePattern("");
    QVERIFY(f.memo.MarksIn(0, 22).empty());
}

// Rows of one long line asked for in turn, as the view paints them, get the
// matches a search of each row alone gets; after an edit and a new pattern too.
void TestFindBar::marksOfALongLineRowByRow()
{
    std::string line;
    for (int i = 0; line.size() < 200 * 1024; ++i) line += "ёж" + std::to_string(i % 1000) + (i % 7 ? " " : "  ");
    FindFixture f(line);
    const auto check = [&](const char* pattern) {
        const TextSearch search(pattern, {MatchCase::No, WholeWords::No, PatternKind::Regex, OtherLayout::No});
        const SearchText text(f.memo.TextDocument());
        for (std::size_t from = 100 * 1024 - 333; from < 140 * 1024; from += 97) {
            std::vector<TextMark> expected;
            for (const Match& m : search.MatchesIn(text, from, from + 97, 2000)) expected.push_back({m.start, m.end, false});
            QCOMPARE(f.memo.MarksIn(from, from + 97), expected);
        }
    };
    f.Find("ж\\d+ +", RegexOn);
    check("ж\\d+ +");
    f.memo.SetSelection(0, 0);
    f.memo.Type("ж1 ");
    check("ж\\d+ +");
    f.bar.TypePattern("\\d{2} ");
    check("\\d{2} ");
}

void TestFindBar::replaceAllIsOneUndoStep_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("options");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("count");

    QTest::newRow("literal, any case") << QByteArray("Cat cat CAT dog") << QByteArray("cat") << 0 << QByteArray("кот")
                                       << QByteArray("кот кот кот dog") << 3;
    QTest::newRow("regex groups") << QByteArray("2024-01-05 and 1999-12-31") << QByteArray("(\\d+)-(\\d+)-(\\d+)")
                                  << int(RegexOn) << QByteArray("$3.$2.$1") << QByteArray("05.01.2024 and 31.12.1999") << 2;
    QTest::newRow("other layout fixed to the right word")
        << QByteArray("привет, ghbdtn! Ghbdtn") << QByteArray("привет") << int(OtherLayoutOn) << QByteArray("привет")
        << QByteArray("привет, привет! привет") << 3;
    QTest::newRow("whole words only") << QByteArray("кот котёнок кот") << QByteArray("кот") << int(WholeWordsOn)
                                      << QByteArray("пёс") << QByteArray("пёс котёнок пёс") << 2;
    QTest::newRow("line breaks stay the text's") << QByteArray("a;b\r\nc;d") << QByteArray(";") << 0
                                                 << QByteArray("\n") << QByteArray("a\r\nb\r\nc\r\nd") << 2;
}

void TestFindBar::replaceAllIsOneUndoStep()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, pattern);
    QFETCH(int, options);
    QFETCH(QByteArray, replacement);
    QFETCH(QByteArray, expected);
    QFETCH(int, count);

    FindFixture f(text.toStdString());
    f.form->Replace1Click();
    QVERIFY(f.bar.ReplaceShown());
    f.bar.SetOptions(OptionsOf(options));
    f.bar.TypeReplacement(replacement.toStdString());
    f.bar.TypePattern(pattern.toStdString());
    f.bar.PressReplaceAll();
    QCOMPARE(QByteArray::fromStdString(f.memo.GetText()), expected);
    QCOMPARE(f.Status(), QString("Replaced: %1").arg(count));
    QVERIFY(f.memo.Modified());
    f.form->Undo1Click();
    QCOMPARE(QByteArray::fromStdString(f.memo.GetText()), text);
    f.form->Redo1Click();
    QCOMPARE(QByteArray::fromStdString(f.memo.GetText()), expected);
    f.form->Undo1Click();
    f.form->Undo1Click(); // nothing before the load
    QCOMPARE(QByteArray::fromStdString(f.memo.GetText()), text);
}

void TestFindBar::replaceStepsThroughMatches()
{
    FindFixture f("a b a b");
    f.form->Replace1Click();
    f.bar.TypeReplacement("XY");
    f.bar.TypePattern("b");
    QCOMPARE(f.Start(), std::size_t(2));
    f.bar.PressReplace();
    QCOMPARE(f.memo.GetText(), std::string("a XY a b"));
    QCOMPARE(f.Start(), std::size_t(7)); // on to the next match
    QCOMPARE(f.Status(), QString("1 of 1"));
    f.bar.PressReplace();
    QCOMPARE(f.memo.GetText(), std::string("a XY a XY"));
    QCOMPARE(f.Status(), QString("Not found: b"));
    // A bad group reference is refused before anything changes.
    f.bar.SetOptions(OptionsOf(RegexOn));
    f.bar.TypePattern("(X)Y");
    f.bar.TypeReplacement("$2");
    f.dialogs.autoAcknowledgeNotices = true;
    f.bar.PressReplaceAll();
    QCOMPARE(f.memo.GetText(), std::string("a XY a XY"));
    QCOMPARE(f.dialogs.messages.size(), std::size_t(1));
    QVERIFY(QString::fromStdString(f.dialogs.messages[0].text).startsWith("Replacement error: "));
}

void TestFindBar::countsOnInSlices()
{
    // Two million matches: far more than a quick count takes in.
    std::string text;
    for (int i = 0; i < (1 << 20); ++i) text += "x.x;";
    FindFixture f(text);
    f.Find("x");
    f.form->Finder().FinishCount();
    QCOMPARE(f.Status(), QString("1 of 2097152"));
    f.bar.PressEnter();
    f.bar.PressEnter();
    QCOMPARE(f.Status(), QString("3 of 2097152"));
    f.bar.PressShiftEnter();
    QCOMPARE(f.Status(), QString("2 of 2097152"));
    // A change stops the count and counts again after a pause in the typing;
    // the match found (now one further on) keeps its place.
    f.memo.SetSelection(0, 0);
    f.memo.Type("x");
    QVERIFY(f.form->Finder().Counting());
    QCOMPARE(f.Status(), QString("Counting matches (0%)"));
    f.form->Finder().FinishCount();
    QCOMPARE(f.Status(), QString("3 of 2097153"));
    // The next search counts again.
    f.bar.PressEnter();
    f.form->Finder().FinishCount();
    QCOMPARE(f.Status(), QString("2 of 2097153"));
}

// An edit with the bar open: "N of M" follows the text. The match found
// keeps its number when the edit was elsewhere; gone, the count is all.
void TestFindBar::countFollowsEdits_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("options");
    QTest::addColumn<int>("nexts"); // Enter pressed before the edit
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("afterUndo");

    QTest::newRow("before the match") << QByteArray("cat dog cat") << QByteArray("cat") << 0 << 1 << 0 << 0
                                      << QByteArray("cat ") << "3 of 3" << "2 of 2";
    QTest::newRow("right after the match") << QByteArray("cat dog cat") << QByteArray("cat") << 0 << 1 << 11 << 0
                                           << QByteArray(" cat") << "2 of 3" << "2 of 2";
    QTest::newRow("over the match") << QByteArray("cat dog cat") << QByteArray("cat") << 0 << 1 << 8 << 3
                                    << QByteArray("cow") << "Matches: 1" << "Matches: 2";
    QTest::newRow("next to it, no longer a whole word") << QByteArray("cat dog cat") << QByteArray("cat")
                                                         << int(WholeWordsOn) << 0 << 3 << 0 << QByteArray("s")
                                                         << "Matches: 1" << "Matches: 2";
    QTest::newRow("regex, a match more before") << QByteArray("a1 b22 c333") << QByteArray("\\d+") << int(RegexOn) << 1
                                                << 0 << 0 << QByteArray("9 ") << "3 of 4" << "2 of 3";
    QTest::newRow("none left") << QByteArray("кот") << QByteArray("кот") << 0 << 0 << 0 << 6 << QByteArray("пёс")
                               << "Matches: 0" << "Matches: 1";
}

void TestFindBar::countFollowsEdits()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, pattern);
    QFETCH(int, options);
    QFETCH(int, nexts);
    QFETCH(int, at);
    QFETCH(int, removed);
    QFETCH(QByteArray, typed);
    QFETCH(QString, status);
    QFETCH(QString, afterUndo);

    FindFixture f(text.toStdString());
    f.Find(pattern.constData(), options);
    for (int i = 0; i < nexts; ++i) f.bar.PressEnter();
    f.memo.SetSelection(at, at + removed);
    f.memo.Type(typed.toStdString());
    QCoreApplication::processEvents(); // a small text is counted again at once
    QCOMPARE(f.Status(), status);
    QVERIFY(!f.form->Finder().Counting());
    // Undo is an edit like any other.
    f.form->Undo1Click();
    f.form->Finder().FinishCount();
    QCOMPARE(f.Status(), afterUndo);
}

// The recount after an edit speaks only while the status is the bar's own:
// "Replaced: N" and another command's message stay.
void TestFindBar::recountLeavesOtherMessages()
{
    FindFixture f("cat cat cat");
    f.form->Replace1Click();
    f.bar.TypeReplacement("dog");
    f.bar.TypePattern("cat");
    f.bar.PressReplaceAll();
    QCoreApplication::processEvents();
    QCOMPARE(f.Status(), QString("Replaced: 3"));
    f.form->Undo1Click();
    f.form->Finder().FinishCount();
    QCOMPARE(f.Status(), QString("Matches: 3"));
    f.form->statusBar()->showMessage("Another command's news");
    f.memo.SetSelection(0, 0);
    f.memo.Type("cat ");
    f.form->Finder().FinishCount();
    QCOMPARE(f.Status(), QString("Another command's news"));
    f.bar.PressEnter(); // a search of its own speaks again
    QCOMPARE(f.Status(), QString("2 of 4"));
}

void TestFindBar::backgroundSearchCancelledByEscape()
{
    FindFixture f("one, two, three, two");
    f.form->Finder().backgroundBytes = 0; // every slow search on the worker
    f.Find("t[wh]", RegexOn);
    QVERIFY(f.form->Finder().Searching());
    QCOMPARE(f.Status(), QString("Searching... (Esc cancels)"));
    f.form->Finder().WaitForSearch();
    QCOMPARE(f.Selected(), std::string("tw"));
    QCOMPARE(f.Status(), QString("1 of 3"));

    f.bar.PressEnter();
    QVERIFY(f.form->Finder().Searching());
    f.bar.PressEscape(); // drops the search, keeps the bar
    QCOMPARE(f.Status(), QString("Search cancelled"));
    QVERIFY(f.bar.IsOpen());
    f.form->Finder().WaitForSearch();
    QCOMPARE(f.Selected(), std::string("tw"));

    // An edit drops a search of the text as it was; the count follows the edit.
    f.bar.PressEnter();
    QVERIFY(f.form->Finder().Searching());
    f.memo.SetSelection(0, 0);
    f.memo.Type("two ");
    QVERIFY(!f.form->Finder().Searching());
    f.form->Finder().FinishCount();
    QCOMPARE(f.Status(), QString("2 of 4"));
    f.bar.PressEscape();
    QVERIFY(!f.bar.IsOpen());
}

void TestFindBar::languageSwitch()
{
    FindFixture f("кот и кот");
    f.Find("кот");
    QCOMPARE(f.bar.Texts().find, std::string("Find:"));
    f.form->Russian1Click(f.form->Russian1);
    const FindBarTexts& t = f.bar.Texts();
    const std::vector<std::string> russian{t.find, t.replace, t.previous, t.next, t.replaceOne, t.replaceAll,
                                           t.close, t.matchCase, t.wholeWords, t.regex, t.otherLayout};
    const std::vector<std::string> expected{"Найти:", "Заменить на:", "Назад", "Далее", "Заменить", "Заменить все",
                                            "Закрыть (Esc)", "Регистр", "Слова целиком", "Рег. выражение",
                                            "И в раскладке"};
    QCOMPARE(russian, expected);
    QCOMPARE(f.Status(), QString("1 из 2"));
    f.bar.PressEnter();
    f.bar.PressEnter();
    QCOMPARE(f.Status(), QString("Достигнут конец текста, поиск продолжен с начала. 1 из 2"));
    f.form->ENGLISH1Click(f.form->ENGLISH1);
    QCOMPARE(f.bar.Texts().otherLayout, std::string("Also other layout"));
    QCOMPARE(f.form->Find1->text(), QString("&Find..."));
}

// The real bar in the real window: its keys, and the editing keys its fields
// keep instead of the menu's (Ctrl+V pastes into the field, not the text).
void TestFindBar::realBarKeepsItsEditingKeys()
{
    FormFixture f;
    f.memo().Load("red green red");
    QVERIFY(f.ShowWithEditorFocus());
    QTest::keyClick(f.form->MemoWidget(), Qt::Key_F, Qt::ControlModifier);
    auto* bar = f.form->findChild<QtFindBar*>();
    QVERIFY(bar && bar->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(bar->FindField()));
    f.clipboard.text = "WRONG"; // what the menu's Paste would put into the text
    QApplication::clipboard()->setText("red");
    QTest::keyClick(bar->FindField(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(bar->FindField()->text(), QString("red"));
    QCOMPARE(f.memo().GetText(), std::string("red green red"));
    QCOMPARE(f.memo().SelStart(), std::size_t(0));
    QCOMPARE(f.memo().SelLength(), std::size_t(3));
    QTest::keyClick(bar->FindField(), Qt::Key_Return);
    QCOMPARE(f.memo().SelStart(), std::size_t(10));
    QTest::keyClick(bar->FindField(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(f.memo().SelStart(), std::size_t(0));
    QTest::keyClick(bar->FindField(), Qt::Key_F3);
    QCOMPARE(f.memo().SelStart(), std::size_t(10));
    // The bar sits under the text, above the status bar.
    const QRect text = f.form->MemoWidget()->geometry();
    QVERIFY(bar->geometry().top() >= text.bottom());
    QVERIFY(bar->mapTo(f.form.get(), QPoint(0, bar->height())).y() <= f.form->statusBar()->geometry().top());
    QTest::keyClick(bar->FindField(), Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), f.form->MemoWidget());
    QTest::keyClicks(f.form->MemoWidget(), "blue");
    QCOMPARE(f.memo().GetText(), std::string("red green blue"));
}

QTEST_MAIN(TestFindBar)
#include "test_find_bar.moc"
