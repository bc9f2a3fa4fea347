// The undo history at size: memory after many whole-text conversions of a
// large text, the time of one Undo and one Redo of a whole-text step, the
// cost of the caret's line and column per key, and typing into a history
// that is full (where the oldest steps go).
// GUI-free in what it measures: the document alone.
//
//   bench_history [MiB = 100] [--steps N = 100] [--words N = 200000] [--fresh]
//
// --fresh drops the spare slabs before each conversion, so that every one
// meets fresh memory, as the first after an Open does.
//
// The text is Windows-1251 Russian-like words in lines of 60-70 characters;
// each conversion maps its letters to upper or to lower case (by turns) the
// way the editor's conversions do (ConvertStoredRange into new chunks, then
// Document::Replace: one step each), timed beside the kernel alone over the
// same bytes into a buffer already written.
#include "chunked_conversion.h"
#include "document.h"
#include "edit_session.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string MakeText(std::size_t bytes)
{
    std::mt19937 random(1251);
    std::string text;
    text.reserve(bytes + 80);
    std::size_t lineStart = 0;
    std::size_t target = 60 + random() % 11;
    while (text.size() < bytes) {
        const int word = 2 + static_cast<int>(random() % 9);
        for (int i = 0; i < word; ++i)
            text += random() % 10 < 8 ? static_cast<char>(0xE0 + random() % 32) : static_cast<char>('a' + random() % 26);
        if (text.size() - lineStart >= target) {
            text += "\r\n";
            lineStart = text.size();
            target = 60 + random() % 11;
        } else {
            text += ' ';
        }
    }
    text.resize(bytes);
    return text;
}

long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    return -1;
}

double RssMiB() { return StatusKiB("VmRSS:") / 1024.0; }
double PeakMiB() { return StatusKiB("VmHWM:") / 1024.0; }
// What the process holds once the allocator has given its free pages back.
double TrimmedRssMiB()
{
    malloc_trim(0);
    return RssMiB();
}

// The whole text in upper or lower case, as the editor converts it.
void Convert(Document& doc, bool upper)
{
    ConvertedText converted =
        ConvertStoredRange(doc.Chunks(), 0, doc.Size(), doc.Storage(), {upper ? TextOperation::Upper : TextOperation::Lower});
    doc.Replace(StoragePos(0), doc.Size(), std::move(converted.text), converted.storage);
}

// The kernel alone over the same bytes, into `out` (already written).
void KernelAlone(const Document& doc, bool upper, std::vector<char>& out)
{
    ByteConverter converter(upper ? TextOperation::Upper : TextOperation::Lower);
    std::size_t at = 0;
    doc.ForEachSpan(0, doc.Size(), [&](std::string_view span) {
        at += converter.Convert(reinterpret_cast<const unsigned char*>(span.data()), span.size(),
                                reinterpret_cast<unsigned char*>(out.data()) + at);
    });
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t mib = 100;
    int steps = 100;
    long words = 200000;
    bool fresh = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--steps" && i + 1 < argc) steps = std::atoi(argv[++i]);
        else if (arg == "--fresh") fresh = true;
        else if (arg == "--words" && i + 1 < argc) words = std::atol(argv[++i]);
        else mib = std::strtoul(argv[i], nullptr, 10);
    }
    const std::size_t size = mib << 20;

    const double base = TrimmedRssMiB();
    Document doc;
    {
        std::string text = MakeText(size);
        doc.Load(std::move(text), TextEncoding::Cp1251);
    }
    const double loaded = TrimmedRssMiB() - base;
    std::printf("== %zu MiB of Windows-1251 text, %d whole-text conversions\n", mib, steps);
    std::printf("  RSS after load                 %9.1f MiB  (%.2fx the text)\n", loaded, loaded / double(mib));
    std::printf("  undo budget                    %9.1f MiB\n", doc.UndoBudget() / 1048576.0);

    std::vector<double> convert, kernel, ratio;
    std::vector<char> written(size, 1);
    double worst = 0;
    for (int i = 0; i < steps; ++i) {
        auto start = Clock::now();
        KernelAlone(doc, i % 2 == 0, written);
        kernel.push_back(Ms(Clock::now() - start));
        if (fresh) ChunkSlab::DropSpares();
        start = Clock::now();
        Convert(doc, i % 2 == 0);
        convert.push_back(Ms(Clock::now() - start));
        ratio.push_back(convert.back() / kernel.back());
        worst = std::max(worst, RssMiB() - base);
    }
    std::vector<char>().swap(written);
    const double untrimmed = RssMiB() - base;
    const double after = TrimmedRssMiB() - base;
    const double spares = ChunkSlab::SpareBytes() / 1048576.0;
    std::printf("  one conversion (ConvertStoredRange + Replace), median %.1f ms (%.1f-%.1f); the kernel alone %.1f ms; "
                "median ratio %.2fx\n",
                Median(convert), *std::min_element(convert.begin(), convert.end()),
                *std::max_element(convert.begin(), convert.end()), Median(kernel), Median(ratio));
    std::printf("  history: %zu steps kept, %llu dropped, %.1f MiB held (%.2fx the text)\n", doc.UndoSteps(),
                static_cast<unsigned long long>(doc.DroppedUndoSteps()), doc.UndoBytes() / 1048576.0,
                doc.UndoBytes() / double(size));
    std::printf("  RSS after %d conversions      %9.1f MiB  (%.2fx the text; %.1f MiB before malloc_trim; at most %.1f MiB "
                "between them, the kernel's buffer of %zu MiB included; %.1f MiB of spare slabs)\n",
                steps, after, after / double(mib), untrimmed, worst, mib, spares);

    // Undo and Redo of the last whole-text step, back and forth.
    std::vector<double> undo, redo;
    const std::string last = doc.Bytes(0, 64);
    for (int i = 0; i < 7; ++i) {
        auto start = Clock::now();
        doc.Undo();
        undo.push_back(Ms(Clock::now() - start));
        start = Clock::now();
        doc.Redo();
        redo.push_back(Ms(Clock::now() - start));
    }
    if (doc.Bytes(0, 64) != last) std::printf("  (Undo and Redo gave another text!)\n");
    std::printf("  Undo of a whole-text step      %9.3f ms median, %.3f ms at most\n", Median(undo),
                *std::max_element(undo.begin(), undo.end()));
    std::printf("  Redo of a whole-text step      %9.3f ms median, %.3f ms at most\n", Median(redo),
                *std::max_element(redo.begin(), redo.end()));
    // Undo all the way back, then Redo all the way forward.
    auto start = Clock::now();
    std::size_t undone = 0;
    while (doc.Undo()) ++undone;
    const double back = Ms(Clock::now() - start);
    start = Clock::now();
    while (doc.Redo()) {}
    std::printf("  Undo of all %zu steps %.1f ms, Redo of them %.1f ms\n", undone, back, Ms(Clock::now() - start));
    std::printf("  peak RSS of the run            %9.1f MiB  (%.2fx the text)\n", PeakMiB() - base, (PeakMiB() - base) / double(mib));
    doc.ForgetUndo();
    std::printf("  RSS once the history is forgotten %6.1f MiB  (%.2fx the text), without malloc_trim; %.1f MiB of it spare slabs\n",
                RssMiB() - base, (RssMiB() - base) / double(mib), ChunkSlab::SpareBytes() / 1048576.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    std::printf("  RSS once the spares' hold is up   %6.1f MiB  (%.2fx the text)\n", RssMiB() - base,
                (RssMiB() - base) / double(mib));

    // The caret's line and column, as the status panel asks after every key:
    // in the middle of the 100 MiB text, and at the end of a 20 MiB line.
    {
        const auto perKey = [](EditSession& session, bool ask) {
            const auto start = Clock::now();
            std::size_t sink = 0;
            for (int i = 0; i < 2000; ++i) {
                if (i % 4 == 3) session.Backspace();
                else session.Type("ж"); // UTF-8, as keys give it
                if (ask) sink += session.CaretLineColumn().column;
            }
            if (sink == 1) std::printf(" ");
            return Ms(Clock::now() - start) * 1000 / 2000;
        };
        EditSession session(doc);
        session.MoveTo(doc.Size() / 2);
        const double bare = perKey(session, false), asked = perKey(session, true);
        const LineColumn at = session.CaretLineColumn();
        std::printf("  a key in the middle: %.2f us, with the caret's line and column %.2f us (line %zu)\n", bare, asked,
                    at.line + 1);
        Document line;
        line.Load(std::string(20u << 20, 'a'), TextEncoding::Utf8);
        EditSession end(line);
        end.MoveTo(line.Size());
        const double lineBare = perKey(end, false), lineAsked = perKey(end, true);
        std::printf("  a key at the end of a 20 MiB line: %.2f us, with the caret's line and column %.2f us (column %zu)\n",
                    lineBare, lineAsked, end.CaretLineColumn().column + 1);
    }

    // Typing words into the text, each word a step: with the history kept
    // within a small budget, the oldest steps go as the words come.
    if (words > 0) {
        Document typed;
        typed.Load(MakeText(1 << 20), TextEncoding::Cp1251);
        typed.SetUndoBudget(16u << 20);
        EditSession session(typed);
        session.MoveTo(typed.Size() / 2);
        std::vector<double> keys;
        keys.reserve(static_cast<std::size_t>(words) * 6);
        const auto begin = Clock::now();
        for (long w = 0; w < words; ++w) {
            for (const char* key : {"с", "л", "о", "в", "о", " "}) {
                const auto at = Clock::now();
                session.Type(key);
                keys.push_back(Ms(Clock::now() - at));
            }
        }
        const double total = Ms(Clock::now() - begin);
        std::printf("== typing %ld words of 6 keys into a 1 MiB text, history budget 16 MiB\n", words);
        std::printf("  %zu steps kept, %llu dropped; a key %.2f us on average, %.3f ms at most\n", typed.UndoSteps(),
                    static_cast<unsigned long long>(typed.DroppedUndoSteps()), total * 1000 / double(keys.size()),
                    *std::max_element(keys.begin(), keys.end()));
    }
    return 0;
}
