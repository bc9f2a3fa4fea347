// Crash recovery's costs, in the real window (offscreen):
//  1. a keystroke (key press and repaint) into a big file with the recovery
//     record on, against the same without it, alternating rounds;
//  2. recovering a record of many edits over that file (the start-up offer
//     answered Yes: read the record, read the file and check it, replay,
//     show), against opening the file through the window as Open does
//     (recognising its encoding), each up to the first paint.
//
//   bench_recovery [megabytes=100] [edits=100000] [keystrokes=300] [rounds=5] [run=50]
//
// The record's edits come in runs of `run` keys at one place (1: every edit
// somewhere else, which nobody types but which no edit can join).
#include "edit_view.h"
#include "form1.h"
#include "memo_control.h"
#include "qt_clipboard.h"
#include "recovery_journal.h"
#include "recovery_keeper.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include <sys/stat.h>

namespace {

// Lines of 60-70 characters of Russian-like words in Windows-1251, CR LF between lines.
std::string MakeText(std::size_t bytes)
{
    std::mt19937 random(1251);
    std::string text;
    text.reserve(bytes + 80);
    std::size_t lineStart = 0;
    while (text.size() < bytes) {
        const int word = 2 + static_cast<int>(random() % 9);
        for (int i = 0; i < word; ++i)
            text += random() % 10 < 8 ? static_cast<char>(0xE0 + random() % 32) : static_cast<char>('a' + random() % 26);
        if (text.size() - lineStart >= 60 + random() % 11) {
            text += "\r\n";
            lineStart = text.size();
        } else {
            text += ' ';
        }
    }
    return text;
}

// Answers every question with `answer` and shows nothing else.
class ScriptDialogs : public IDialogs {
public:
    MsgButton answer = MsgButton::No;
    MsgButton ShowMessage(const MessageBoxRequest& request) override
    {
        return request.buttons.size() > 1 ? answer : MsgButton::Ok;
    }
    std::optional<SecretText> InputBox(const InputBoxRequest&) override { return std::nullopt; }
    std::optional<FileDialogResult> OpenFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<FileDialogResult> SaveFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<FontSpec> ChooseFont(const FontSpec&) override { return std::nullopt; }
    std::optional<Rgb> ChooseColor(Rgb, CustomColors&) override { return std::nullopt; }
    std::unique_ptr<IProgressBox> ShowProgress(const UiText&, const UiText&) override { return nullptr; }
};
class NoShell : public IShell {
public:
    void OpenUrl(const UiText&) override {}
};

double Median(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Keystrokes in the middle of the text, each with its repaint; milliseconds each.
std::vector<double> Type(EditView* view, int keystrokes)
{
    view->SetSelection(view->Doc().Size() / 2, view->Doc().Size() / 2);
    QCoreApplication::processEvents();
    std::vector<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < keystrokes; ++i) {
        timer.start();
        if (i % 20 == 19) QTest::keyClick(view, Qt::Key_Return);
        else QTest::keyClick(view, static_cast<Qt::Key>(Qt::Key_A + i % 26), Qt::NoModifier);
        QCoreApplication::processEvents();
        view->viewport()->repaint();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    return ms;
}

// A record of `edits` edits over the file as `header` names it, left behind
// as a crash leaves it: runs of typing and deleting at random places.
void MakeRecord(const std::string& folder, const RecoveryHeader& header, int edits, int run)
{
    auto writer = RecoveryWriter::Create(folder);
    writer->Begin(header);
    std::mt19937 random(42);
    std::uint64_t size = header.baseSize, at = 0;
    for (int i = 0; i < edits; ++i) {
        if (i % run == 0) at = random() % size;
        if (random() % 8 == 0 && at > 0) {
            writer->Edit(at - 1, 1, {});
            --at, --size;
        } else {
            writer->Edit(at, 0, "\xe0");
            ++at, ++size;
        }
    }
    writer->Flush();
    struct stat info {};
    if (::stat(writer->Path().c_str(), &info) == 0 && header.fileMtimeNs != 0)
        std::printf("record: %d edits in runs of %d, %lld bytes\n", edits, run, static_cast<long long>(info.st_size));
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 100;
    const int edits = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int keystrokes = argc > 3 ? std::atoi(argv[3]) : 300;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
    const int run = argc > 5 ? std::max(1, std::atoi(argv[5])) : 50;

    QTemporaryDir dir;
    const std::string path = dir.filePath("big.txt").toStdString();
    const std::string state = dir.filePath("state").toStdString();
    {
        const std::string text = MakeText(static_cast<std::size_t>(megabytes) << 20);
        std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
        std::printf("file: %zu bytes of Windows-1251 text\n", text.size());
    }

    QtClipboard clipboard;
    ScriptDialogs dialogs;
    NoShell shell;

    // 1. Typing, with and without the record.
    {
        MemoControl memo(clipboard);
        TForm1 form({clipboard, dialogs, shell, memo, memo.Widget()});
        Form1 = &form;
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) return 1;
        auto* view = qobject_cast<EditView*>(form.MemoWidget());
        view->setFocus();
        std::vector<double> off, on;
        for (int round = 0; round < rounds; ++round) {
            for (const bool record : {false, true}) {
                form.StartRecovery(record ? state : std::string()); // an empty folder keeps no record
                dialogs.answer = MsgButton::No; // the typing of the round before is dropped
                form.OpenAtStart(path, TextEncoding::Cp1251);
                Type(view, 20); // the first keys make the record
                for (double t : Type(view, keystrokes)) (record ? on : off).push_back(t);
                if (record && !form.Recovery()->Writer()) std::printf("  (no record was made)\n");
            }
        }
        const double medianOff = Median(off), medianOn = Median(on);
        std::printf("keystroke in the middle, %d x %d each: without the record median %.3f ms, with it %.3f ms: %.2fx\n",
                    rounds, keystrokes, medianOff, medianOn, medianOn / medianOff);
        Form1 = nullptr;
    }

    // 2. A record of `edits` edits over the file: runs of typing and deleting at random places.
    {
        struct stat info {};
        ::stat(path.c_str(), &info);
        ChunkedText base;
        {
            std::ifstream in(path, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            base = ChunkedText(bytes);
        }
        RecoveryHeader header;
        header.base = RecoveryHeader::Base::File;
        header.storage = header.baseEncoding = header.fileEncoding = header.diskEncoding = TextEncoding::Cp1251;
        header.lineBreak = LineBreak::CrLf;
        header.basePath = header.path = path;
        header.fileSize = static_cast<std::uint64_t>(info.st_size);
        header.fileMtimeNs = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        header.baseSize = base.Size();
        header.baseCrc = RecoveryCrc([&](const auto& sink) { base.ForEachSpan(0, base.Size(), sink); });
        const std::string folder = dir.filePath("crashed").toStdString();
        MakeRecord(folder, header, edits, run);
        base.Clear();

        std::vector<double> open, recover;
        for (int round = 0; round < rounds; ++round) {
            {
                MemoControl memo(clipboard);
                TForm1 form({clipboard, dialogs, shell, memo, memo.Widget()});
                Form1 = &form;
                form.show();
                if (!QTest::qWaitForWindowExposed(&form)) return 1;
                QElapsedTimer timer;
                timer.start();
                form.OpenAtStart(path); // recognised, as Open does
                QCoreApplication::processEvents();
                memo.View()->viewport()->repaint();
                open.push_back(timer.nsecsElapsed() / 1e6);
                Form1 = nullptr;
            }
            {
                MemoControl memo(clipboard);
                TForm1 form({clipboard, dialogs, shell, memo, memo.Widget()});
                Form1 = &form;
                form.show();
                if (!QTest::qWaitForWindowExposed(&form)) return 1;
                form.StartRecovery(folder);
                dialogs.answer = MsgButton::Yes;
                QElapsedTimer timer;
                timer.start();
                form.OfferRecovery();
                QCoreApplication::processEvents();
                memo.View()->viewport()->repaint();
                recover.push_back(timer.nsecsElapsed() / 1e6);
                if (!form.Memo1().Modified() || form.Memo1().TextDocument().Size() == 0) std::printf("  (nothing was recovered)\n");
                Form1 = nullptr;
            } // the window's end removes the record it took over
            if (round + 1 < rounds) MakeRecord(folder, header, edits, run);
        }
        const double medianOpen = Median(open), medianRecover = Median(recover);
        std::printf("to the first paint: open median %.1f ms; recovery of %d edits median %.1f ms: %.2fx\n", medianOpen,
                    edits, medianRecover, medianRecover / medianOpen);
    }
    return 0;
}
