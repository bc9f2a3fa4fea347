// The editor view against a bare QPlainTextEdit holding the same text.
//
// Drives the real window (offscreen by default; under Xvfb with
// QT_QPA_PLATFORM=xcb xvfb-run ...) on texts of lines (1, 10, 100 MiB, and
// 1 GiB when the largest size allows it) and on
// single lines (128 KiB, 1 MiB, 10 MiB), and on a one-line document of a few
// words as the reference for every size, with word-wrap on and off, and times
// each action with the repaint it causes: a keystroke at the end of the text,
// a scroll step and a Page Down from the top, Ctrl+End from the top, and
// Select All. Each figure is the median of a few runs (one run where a single
// one takes over a second), in milliseconds.
//
//   bench_view [largest size in MiB = 100] [all | vemtor] [part of a text's name]
//
// "vemtor" leaves out the QPlainTextEdit rows (which take minutes at 10 MiB
// and more); the last argument runs only the texts whose name contains it.
#include "edit_view.h"
#include "form1.h"
#include "memo_control.h"
#include "qt_clipboard.h"
#include "qt_dialogs.h"
#include "text_border.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Russian-like words with a few Latin ones, in UTF-8; lines of 60-70
// characters with CR LF between them, or one line. `mixed` adds words of
// Chinese characters, emoji (a ZWJ family and flags among them) and letters
// with combining accents.
Text MakeText(std::size_t bytes, bool lines, bool mixed = false)
{
    static const char* const kOthers[] = {"中文", "漢字", "😀", "👨‍👩‍👧", "🇷🇺", "e\u0301", "a\u0308", "ŀ", "ﬁ", "العربية"};
    std::mt19937 random(1251);
    Text text;
    text.reserve(bytes + 160);
    std::size_t lineStart = 0, characters = 0;
    std::size_t target = 60 + random() % 11;
    while (text.size() < bytes) {
        const int word = 2 + static_cast<int>(random() % 9);
        for (int i = 0; i < word; ++i) {
            const unsigned pick = random() % 10;
            if (mixed && pick == 9) {
                text += kOthers[random() % std::size(kOthers)];
            } else if (pick < 8) {
                const unsigned letter = random() % 32; // а..я
                text += static_cast<char>(letter < 16 ? 0xD0 : 0xD1);
                text += static_cast<char>(letter < 16 ? 0xB0 + letter : 0x80 + letter - 16);
            } else {
                text += static_cast<char>('a' + random() % 26);
            }
            ++characters;
        }
        if (lines && characters - lineStart >= target) {
            text += "\r\n";
            lineStart = characters;
            target = 60 + random() % 11;
        } else {
            text += ' ';
            ++characters;
        }
    }
    // Cut at a character's start.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// Milliseconds of one action and the repaint it causes.
double Time(QAbstractScrollArea* area, const std::function<void()>& action)
{
    QElapsedTimer timer;
    timer.start();
    action();
    // The repaint the action asked for, as the event loop does it: only the
    // part of the viewport the widget marked dirty.
    (void)area;
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

// The median of a few runs, each after `setup` (untimed).
double Median(QAbstractScrollArea* area, const std::function<void()>& setup, const std::function<void()>& action)
{
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        setup();
        QCoreApplication::processEvents();
        ms.push_back(Time(area, action));
        if (ms.back() > 1000) break;
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

struct Figures {
    double load = 0, key = 0, scroll = 0, pageDown = 0, ctrlEnd = 0, selectAll = 0;
};

void Key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(w, key, mods); }

Figures Measure(QAbstractScrollArea* area, const std::function<void()>& load, bool wrapScrollsByLine)
{
    Figures f;
    f.load = Time(area, load);
    QWidget* w = area;
    const auto top = [&] { Key(w, Qt::Key_Home, Qt::ControlModifier); };
    f.key = Median(area, [&] { Key(w, Qt::Key_End, Qt::ControlModifier); }, [&] { Key(w, Qt::Key_A); });
    f.scroll = Median(area, top, [&] { area->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); });
    f.pageDown = Median(area, top, [&] { Key(w, Qt::Key_PageDown); });
    f.ctrlEnd = Median(area, top, [&] { Key(w, Qt::Key_End, Qt::ControlModifier); });
    f.selectAll = Median(area, top, [&] { Key(w, Qt::Key_A, Qt::ControlModifier); });
    top();
    (void)wrapScrollsByLine;
    return f;
}

void Row(const char* text, const char* wrap, const char* who, const Figures& f)
{
    std::printf("| %-17s | %-4s | %-14s | %9.1f | %8.2f | %8.2f | %8.2f | %8.2f | %8.2f |\n", text, wrap, who, f.load, f.key,
                f.scroll, f.pageDown, f.ctrlEnd, f.selectAll);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int largest = argc > 1 ? std::atoi(argv[1]) : 100;
    const bool reference = argc > 2 ? std::string(argv[2]) != "vemtor" : true;
    const std::string only = argc > 3 ? argv[3] : "";

    struct Case {
        const char* name;
        std::size_t bytes;
        bool lines;
        bool mixed = false;
    };
    // The 1 GiB text leaves a MiB below the editor's capacity, which the
    // keystrokes would pass (their error box would wait for a click).
    const std::vector<Case> cases{{"a few words", 40, false},
                                  {"lines 1 MiB", 1u << 20, true},        {"lines 10 MiB", 10u << 20, true},
                                  {"lines 100 MiB", 100u << 20, true},    {"lines 1 GiB", (1u << 30) - (1u << 20), true},
                                  {"line 128 KiB", 128u << 10, false},
                                  {"line 1 MiB", 1u << 20, false},        {"line 10 MiB", 10u << 20, false},
                                  {"mixed 1 KiB", 1u << 10, false, true}, {"mixed lines 1 MiB", 1u << 20, true, true},
                                  {"mixed line 10 MiB", 10u << 20, false, true}};

    std::printf("platform %s; times in ms (load: Load or setPlainText and the first paint)\n\n",
                qPrintable(QGuiApplication::platformName()));
    std::printf("| %-17s | %-4s | %-14s | %9s | %8s | %8s | %8s | %8s | %8s |\n", "text", "wrap", "editor", "load", "key",
                "scroll", "PgDn", "Ctrl+End", "Sel. All");
    std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|\n");

    QtClipboard clipboard;
    QtDialogs dialogs;
    QtShell shell;
    for (const Case& c : cases) {
        if (c.bytes > (std::size_t(largest) << 20)) continue;
        if (!only.empty() && std::string(c.name).find(only) == std::string::npos) continue;
        const Text text = MakeText(c.bytes, c.lines, c.mixed);
        for (bool wrap : {true, false}) {
            QSize size;
            {
                MemoControl memo(clipboard);
                auto form = std::make_unique<TForm1>(TForm1::Services{clipboard, dialogs, shell, memo, memo.Widget()});
                Form1 = form.get();
                dialogs.SetOwner(form.get());
                form->show();
                if (!QTest::qWaitForWindowExposed(form.get())) return 1;
                if (!wrap) form->Wordwrap1->trigger();
                auto* view = qobject_cast<EditView*>(form->MemoWidget());
                view->setFocus();
                size = view->size();
                Row(c.name, wrap ? "on" : "off", "vemtor",
                    Measure(view, [&] { memo.Load(text); }, wrap));
                form.reset();
                Form1 = nullptr;
            }
            if (reference) {
                QPlainTextEdit bare;
                bare.resize(size);
                bare.setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
                bare.show();
                if (!QTest::qWaitForWindowExposed(&bare)) return 1;
                bare.setFocus();
                const QString shown = EditorStringFromText(text);
                Row(c.name, wrap ? "on" : "off", "QPlainTextEdit",
                    Measure(&bare, [&] { bare.setPlainText(shown); }, wrap));
            }
        }
    }
    return 0;
}
