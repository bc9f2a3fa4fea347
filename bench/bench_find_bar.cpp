// The find bar through the window over a large text: each keystroke of a
// pattern typed into the find field until its first match is selected and
// painted, and Replace all (the window's command) with its Undo.
//   bench_find_bar FILE [PATTERN = сообщение] [REPLACE_PATTERN = у] [runs = 3]
// Replace all puts "ю" for each match of REPLACE_PATTERN (any case).
#include "fake_clipboard.h"
#include "fake_find_bar.h"
#include "find_commands.h"
#include "form1.h"
#include "memo_control.h"
#include "scripted_dialogs.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QStatusBar>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

template <typename F> double Ms(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The UTF-8 prefixes of a pattern, one more character each.
std::vector<std::string> Prefixes(const std::string& pattern)
{
    std::vector<std::string> out;
    for (std::size_t i = 1; i <= pattern.size(); ++i)
        if (i == pattern.size() || (static_cast<unsigned char>(pattern[i]) & 0xC0) != 0x80) out.push_back(pattern.substr(0, i));
    return out;
}

// The text's repaint, now: the view paints in its scroll area's viewport.
void Repaint(TForm1& form)
{
    QWidget* memo = form.MemoWidget();
    if (auto* area = qobject_cast<QAbstractScrollArea*>(memo)) area->viewport()->repaint();
    else memo->repaint();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_find_bar FILE [PATTERN] [REPLACE_PATTERN] [runs]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string pattern = argc > 2 ? argv[2] : "сообщение";
    const std::string replacePattern = argc > 3 ? argv[3] : "у";
    const int runs = argc > 4 ? std::atoi(argv[4]) : 3;

    FakeClipboard clipboard;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    MemoControl memo(clipboard);
    FakeFindBar bar;
    TForm1 form({clipboard, dialogs, shell, memo, memo.Widget(), nullptr, nullptr, &bar, nullptr});
    Form1 = &form;
    form.show();
    memo.Load(text);
    QApplication::processEvents();
    std::printf("text: %.1f MiB\n", text.size() / 1048576.0);

    // Each keystroke: the search as typed, the status, and the repaint with the marks.
    std::vector<double> keys, firsts, counts;
    std::string status;
    for (int r = 0; r < runs; ++r) {
        form.Find1Click();
        for (const std::string& typed : Prefixes(pattern)) {
            keys.push_back(Ms([&] {
                bar.TypePattern(typed);
                Repaint(form);
            }));
        }
        bar.PressEscape();
        memo.SetSelection(0, 0);
        // From the start of the text, as typed in one go (a pasted pattern).
        form.Find1Click();
        bar.TypePattern({});
        firsts.push_back(Ms([&] {
            bar.TypePattern(pattern);
            Repaint(form);
        }));
        // The count goes on turn by turn of the event loop.
        counts.push_back(Ms([&] {
            while (form.Finder().Counting()) QApplication::processEvents();
        }));
        status = form.statusBar()->currentMessage().toStdString();
        bar.PressEscape();
        memo.SetSelection(0, 0);
    }
    std::printf("\"N of M\" counted in the background after it: median %.1f ms\n", Median(counts));
    std::printf("keystroke in the find field (%zu keys x %d): median %.2f ms, max %.2f ms; whole pattern at once: median %.2f ms"
                " (%s)\n",
                Prefixes(pattern).size(), runs, Median(keys), *std::max_element(keys.begin(), keys.end()), Median(firsts),
                status.c_str());

    // Replace all through the window's command, then its Undo.
    std::vector<double> replaces, undos;
    std::string said;
    for (int r = 0; r < runs; ++r) {
        form.Replace1Click();
        bar.TypeReplacement("ю");
        bar.TypePattern(replacePattern);
        replaces.push_back(Ms([&] {
            bar.PressReplaceAll();
            QApplication::processEvents();
        }));
        said = form.statusBar()->currentMessage().toStdString();
        bar.PressEscape();
        undos.push_back(Ms([&] {
            form.Undo1Click();
            QApplication::processEvents();
        }));
        if (memo.TextLength() != text.size()) std::printf("Undo did not bring the text back\n");
    }
    std::printf("Replace all (%s): median %.1f ms; its Undo: median %.2f ms\n", said.c_str(), Median(replaces), Median(undos));

    // With the bar open on the text, a typed character (the count then follows the text).
    {
        form.Find1Click();
        bar.TypePattern(pattern);
        form.Finder().FinishCount();
        std::vector<double> typed, recounts;
        for (int r = 0; r < runs; ++r) {
            memo.SetSelection(text.size() / 2, text.size() / 2);
            typed.push_back(Ms([&] {
                memo.ReplaceSel("ж");
                QApplication::processEvents();
            }));
            recounts.push_back(Ms([&] { form.Finder().FinishCount(); }));
        }
        std::printf("a character typed with the bar open: median %.2f ms; the count again after it: median %.1f ms (%s)\n",
                    Median(typed), Median(recounts), form.statusBar()->currentMessage().toStdString().c_str());
        bar.PressEscape();
    }

    // A regex on the worker: how long the window waits to start it (the
    // snapshot of the text), and how soon Escape stops it (the worker's end).
    {
        form.Finder().backgroundBytes = 0;
        form.Find1Click();
        bar.SetOptions({false, false, true, false});
        std::vector<double> starts, stops;
        for (int r = 0; r < runs; ++r) {
            bar.TypePattern({});
            memo.SetSelection(0, 0);
            starts.push_back(Ms([&] { bar.TypePattern("[а-я]{3}\\d{3}"); })); // found nowhere: reads the whole text, most of a second
            QThread::msleep(20);
            stops.push_back(Ms([&] {
                bar.PressEscape();
                QThreadPool::globalInstance()->waitForDone();
            }));
        }
        std::printf("regex on the worker: the window waits %.2f ms to start it; Escape stops it in %.2f ms (median)\n",
                    Median(starts), Median(stops));
        bar.SetOptions({});
        bar.PressEscape();
        bar.PressEscape();
    }

    // Marks on screen with a regex in a 10 MiB line, wrapped: a repaint of
    // the window with the bar open, against one with it closed.
    {
        std::string line = text.substr(0, std::min<std::size_t>(text.size(), 10u << 20));
        std::replace(line.begin(), line.end(), '\n', ' ');
        std::replace(line.begin(), line.end(), '\r', ' ');
        memo.Load(line);
        if (!memo.WordWrap()) form.Wordwrap1Click();
        form.resize(1280, 800);
        QApplication::processEvents();
        const auto paints = [&] {
            std::vector<double> v;
            for (int r = 0; r < 20; ++r) v.push_back(Ms([&] { Repaint(form); }));
            return Median(v);
        };
        memo.SetSelection(line.size() / 2, line.size() / 2);
        QApplication::processEvents();
        const double closed = paints();
        form.Find1Click();
        bar.SetOptions({false, false, true, false});
        std::vector<double> firstPaints;
        for (int r = 0; r < 10; ++r) {
            // A new search each time: the screen's first paint with its marks.
            bar.TypePattern(r % 2 ? "[а-я]+ние" : "[а-я]+ния");
            memo.SetSelection(line.size() / 2, line.size() / 2);
            firstPaints.push_back(Ms([&] { Repaint(form); }));
        }
        const double open = paints();
        std::printf("a repaint in a 10 MiB line, wrapped: %.2f ms; with a regex's marks: first %.2f ms, then %.2f ms"
                    " (medians of 10 and 20)\n", closed, Median(firstPaints), open);
        bar.PressEscape();
    }
    Form1 = nullptr;
    return 0;
}
