// Typing into a big document, and the memory the undo history keeps.
//
// Loads a multi-line Windows-1251 text into the real editor (offscreen),
// times keystrokes at the end and in the middle, replaces the whole text N
// times (as a conversion does) printing the resident memory after each, and
// finally times the same keystrokes in a bare QPlainTextEdit without undo
// and with Qt's own undo, for comparison.
//
//   bench_typing [megabytes=50] [conversions=5] [keystrokes=200]
#include "edit_view.h"
#include "form1.h"
#include "memo_control.h"
#include "qt_clipboard.h"
#include "qt_dialogs.h"
#include "text_border.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Lines of 60-70 characters of Russian-like words, CR LF between lines.
Text MakeText(std::size_t bytes)
{
    // The fixed seed gives the same text on every run, so timings from different runs compare like
    // with like.
    std::mt19937 random(1251);
    Text text;
    // The loop can pass the requested size by at most 11 bytes (a ten-letter word and CR LF after
    // the last check), so the reserve never has to grow.
    text.reserve(bytes + 80);
    std::size_t lineStart = 0;
    const std::size_t lineLength = 60 + random() % 11;
    std::size_t target = lineLength;
    while (text.size() < bytes) {
        const int word = 2 + static_cast<int>(random() % 9);
        for (int i = 0; i < word; ++i) {
            const unsigned pick = random() % 10;
            // Four letters in five fall in 0xE0..0xFF, the lower-case Cyrillic range of
            // Windows-1251; the rest are a to z.
            text += pick < 8 ? static_cast<char>(0xE0 + random() % 32) : static_cast<char>('a' + random() % 26);
        }
        // A line breaks only after a whole word, so it can overrun its target: at 69 of 70
        // characters a space and a ten-letter word still follow, giving 80.
        if (text.size() - lineStart >= target) {
            text += "\r\n";
            lineStart = text.size();
            target = 60 + random() % 11;
        } else {
            text += ' ';
        }
    }
    return text;
}

// Reads the kernel's figure for this process, in KiB. Returns -1 where it is not available, which
// the callers' division by 1024 prints as 0.
long RssKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

struct Times {
    double median = 0, max = 0;
};

// Each keystroke with the repaint it causes.
void PlaceCaret(QPlainTextEdit* edit, long long position)
{
    // textCursor() returns a copy, so the move takes effect only once the cursor is set back.
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(static_cast<int>(position));
    edit->setTextCursor(cursor);
}
void PlaceCaret(EditView* edit, long long position)
{
    edit->SetSelection(static_cast<std::size_t>(position), static_cast<std::size_t>(position));
}
// Qt counts a closing paragraph separator even in an empty document, so the last caret position is
// one less than the count.
long long Length(QPlainTextEdit* edit) { return edit->document()->characterCount() - 1; }
long long Length(EditView* edit) { return static_cast<long long>(edit->Doc().Size()); }

// The overloads of PlaceCaret and Length let one template drive both editors. Needs at least one
// keystroke, as the median and maximum are read from the samples.
template <typename Edit>
Times TypeAt(Edit* edit, long long position, int keystrokes)
{
    PlaceCaret(edit, position);
    // Work left over from moving the caret is done here, so the first sample does not pay for it.
    QCoreApplication::processEvents();
    std::vector<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < keystrokes; ++i) {
        timer.start();
        // Every twentieth key is Return, the others walk the alphabet: i = 19 breaks the line and
        // i = 20 types U.
        if (i % 20 == 19) QTest::keyClick(edit, Qt::Key_Return);
        else QTest::keyClick(edit, static_cast<Qt::Key>(Qt::Key_A + i % 26), Qt::NoModifier);
        QCoreApplication::processEvents();
        edit->viewport()->repaint();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

void Report(const char* what, const char* where, Times t)
{
    std::printf("  %-34s %-7s median %7.3f ms   max %8.3f ms\n", what, where, t.median, t.max);
}

template <typename Edit>
void TimeTyping(const char* what, Edit* edit, int keystrokes)
{
    // Taken once, before typing, so the middle is half the original length and ignores the
    // keystrokes just added at the end.
    const long long length = Length(edit);
    Report(what, "end", TypeAt(edit, length, keystrokes));
    Report(what, "middle", TypeAt(edit, length / 2, keystrokes));
}

// Words typed key by key, half of them on the wrong layout, each key with its
// repaint: the times of the keys that end a word (space, comma, Enter), where
// Fix Layout as I Type decides, and of the others.
struct WordKeyTimes {
    Times enders, letters;
    int fixed = 0; // words the editor changed
};

WordKeyTimes TypeWords(EditView* edit, long long position, int words)
{
    static const char* const kWords[] = {"ghbdtn", "hello", "vbh", "world", "rfr", "ltkf", "руддщ", "привет",
                                         "цщкдв", "мир", "ntrcn", "text", "ujdjhbn", "editor", "ыщгксу", "файл"};
    PlaceCaret(edit, position);
    QCoreApplication::processEvents();
    const std::size_t before = edit->Doc().Size();
    std::vector<double> enders, letters;
    QElapsedTimer timer;
    std::size_t typedBytes = 0;
    for (int w = 0; w < words; ++w) {
        const QString word = QString::fromUtf8(kWords[w % std::size(kWords)]);
        const QChar end = w % 10 == 9 ? QChar('\n') : w % 4 == 3 ? QChar(',') : QChar(' ');
        for (const QChar c : word + (end == ',' ? QString(", ") : QString(end))) {
            timer.start();
            if (c == '\n') QTest::keyClick(edit, Qt::Key_Return);
            else QTest::sendKeyEvent(QTest::Click, edit, static_cast<Qt::Key>(c.toUpper().unicode()), QString(c), Qt::NoModifier);
            QCoreApplication::processEvents();
            edit->viewport()->repaint();
            const double ms = timer.nsecsElapsed() / 1e6;
            (c == ' ' || c == '\n' ? enders : letters).push_back(ms);
        }
        typedBytes += word.toUtf8().size() + (end == ',' ? 2 : end == '\n' ? edit->Doc().NewLineBytes().size() : 1);
    }
    WordKeyTimes result;
    // A fixed word changes its bytes: Cyrillic letters take two in UTF-8, one in a code page.
    result.fixed = edit->Doc().Size() != before + typedBytes;
    std::sort(enders.begin(), enders.end());
    std::sort(letters.begin(), letters.end());
    result.enders = {enders[enders.size() / 2], enders.back()};
    result.letters = {letters[letters.size() / 2], letters.back()};
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 50;
    const int conversions = argc > 2 ? std::atoi(argv[2]) : 5;
    const int keystrokes = argc > 3 ? std::atoi(argv[3]) : 200;

    const Text text = MakeText(static_cast<std::size_t>(megabytes) * 1024 * 1024);
    std::printf("text: %zu bytes, %lld lines; RSS at start %ld MiB\n", text.size(),
                static_cast<long long>(std::count(text.begin(), text.end(), '\n')) + 1, RssKiB() / 1024);

    QtClipboard clipboard;
    QtDialogs dialogs;
    QtShell shell;
    MemoControl memoControl(clipboard);
    auto form = std::make_unique<TForm1>(TForm1::Services{clipboard, dialogs, shell, memoControl, memoControl.Widget()});
    Form1 = form.get();
    dialogs.SetOwner(form.get());
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return 1;
    auto* memo = qobject_cast<EditView*>(form->MemoWidget());
    memo->setFocus();

    QElapsedTimer timer;
    timer.start();
    form->Memo1().Load(text);
    QCoreApplication::processEvents();
    std::printf("load into the editor: %.2f s; RSS %ld MiB\n", timer.elapsed() / 1e3, RssKiB() / 1024);

    std::printf("keystrokes (%d each, key press and repaint):\n", keystrokes);
    TimeTyping("vemtor editor (undo history)", memo, keystrokes);
    std::printf("RSS after typing: %ld MiB\n", RssKiB() / 1024);

    // Fix Layout as I Type, off and on, typing words in the middle of the text.
    std::printf("words typed in the middle (%d words; keys that end a word / the other keys):\n", keystrokes);
    for (const bool on : {false, true}) {
        if (form->FixLayoutAsTyped != on) form->FixAsTyped1Click();
        const WordKeyTimes t = TypeWords(memo, Length(memo) / 2, keystrokes);
        Report(on ? "Fix Layout as I Type on, word ends" : "Fix Layout as I Type off, word ends", "middle", t.enders);
        Report(on ? "Fix Layout as I Type on, letters" : "Fix Layout as I Type off, letters", "middle", t.letters);
        if (on) std::printf("  (the text changed by fixes: %s)\n", t.fixed ? "yes" : "NO");
    }
    if (form->FixLayoutAsTyped) form->FixAsTyped1Click();

    // Whole-text conversions, each one undoable step.
    Text other = text;
    for (char& c : other)
        if (static_cast<unsigned char>(c) >= 0xE0) c = static_cast<char>(static_cast<unsigned char>(c) - 0x20);
    std::printf("whole-text replacements (undo on):\n");
    for (int i = 1; i <= conversions; ++i) {
        timer.start();
        form->Memo1().ReplaceAll(i % 2 ? other : text);
        QCoreApplication::processEvents();
        std::printf("  %2d: %.2f s, RSS %ld MiB\n", i, timer.elapsed() / 1e3, RssKiB() / 1024);
    }
    const Text beforeLast = conversions % 2 ? text : other;
    timer.start();
    form->Memo1().Undo();
    QCoreApplication::processEvents();
    std::printf("  undo: %.2f s, RSS %ld MiB, text restored: %s\n", timer.elapsed() / 1e3, RssKiB() / 1024,
                conversions < 2 ? "-" : form->Memo1().GetText() == beforeLast ? "yes" : "NO");
    Report("vemtor editor after the replacements", "end", TypeAt(memo, Length(memo), keystrokes));
    const QSize editorSize = memo->size();
    form.reset();

    {
        // The same widget class without our control, for comparison.
        QPlainTextEdit bare;
        bare.resize(editorSize);
        bare.setUndoRedoEnabled(false);
        bare.setPlainText(EditorStringFromText(text));
        bare.show();
        if (!QTest::qWaitForWindowExposed(&bare)) return 1;
        TimeTyping("bare QPlainTextEdit, no undo", &bare, keystrokes);
        bare.setUndoRedoEnabled(true);
        TimeTyping("bare QPlainTextEdit, Qt's undo", &bare, keystrokes);
    }
    return 0;
}
