// The document when memory runs out: for every allocation an operation makes,
// that allocation fails once, and the operation must either complete or leave
// the text, its lines, the undo history and the modified flag exactly as they
// were, notifying nobody.
#include "chunked_text.h"
#include "document.h"

#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

// When armed, the allocation that finds `left` at 0 throws; the others count it down.
// With `none`, every allocation throws.
bool armed = false;
// Counts allocations still let through while armed: with 2, two pass and the third throws. It
// means nothing while armed is false.
long left = 0;
// Unlike armed, which clears itself after one failure, this stays in force until the test sets it
// back to false.
bool none = false;

// The one body behind the operator new forms below. An alignment of 0 stands for a plain new and
// goes to malloc. It reports failure by throwing; the nothrow forms turn that into null.
void* Allocate(std::size_t size, std::size_t alignment = 0)
{
    if (none)
        throw std::bad_alloc();
    // The test of armed comes first, so allocations made while it is false leave the count alone.
    // Clearing it before the throw makes the failure a single one: unwinding and rollback can
    // allocate again.
    if (armed && left-- == 0) {
        armed = false;
        throw std::bad_alloc();
    }
    // A new of zero bytes must still give a non-null pointer, while malloc(0) may return null,
    // which would pass for a lack of memory.
    size = size ? size : 1;
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 100
    // bytes aligned to 64 become (100 + 63) / 64 * 64 = 128.
    void* p = alignment ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment) : std::malloc(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

}  // namespace

// Replacing the global operators routes the document's containers and strings through Allocate
// with no hook in the document itself. Memory taken straight from malloc is neither counted nor
// failed.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return Allocate(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return Allocate(size, std::size_t(a)); }
// A nothrow request counts like the others and can be the one that fails, but its caller sees
// null. The exception must not leave a noexcept function, which would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try { return Allocate(size); } catch (const std::bad_alloc&) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try { return Allocate(size); } catch (const std::bad_alloc&) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return Allocate(size, std::size_t(a)); } catch (const std::bad_alloc&) { return nullptr; }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return Allocate(size, std::size_t(a)); } catch (const std::bad_alloc&) { return nullptr; }
}
// free takes back what either malloc or aligned_alloc gave, so the sized, aligned and nothrow
// forms can ignore their extra arguments. A new form of operator new must keep to memory that free
// accepts.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Brings a document to the state before the operation.
using Setup = std::function<void(Document&)>;
// The operation: it builds its arguments, calls arm() and then the document.
using Operation = std::function<void(Document&, const std::function<void()>& arm)>;

// Everything a document tells about its text and its history.
struct State {
    std::string text;
    TextEncoding storage = TextEncoding::Utf8;
    // starts and ends hold one entry per line; lineOf holds one per byte position, the end of the
    // text included, so a wrong line index shows even when the text is right.
    std::vector<std::size_t> starts, ends, lineOf;
    bool modified = false;
    std::size_t undoSteps = 0, redoSteps = 0, undoBytes = 0;
    // The texts, storages and flags of every step back, then forward again.
    std::vector<std::tuple<std::string, TextEncoding, bool>> history;
    // Compares member by member, history included, and != follows from it. A field added to State
    // joins the comparison by itself, but StateOf has to fill it.
    bool operator==(const State&) const = default;
};

// Walks the history to its start and end and back: the document ends as it
// was, but for its run of typing, which Undo ends.
State StateOf(Document& doc)
{
    // The text, lines, flag and counts are read first, because the walk below moves the document
    // through its history and changes them.
    State s;
    s.text = doc.Text();
    s.storage = doc.Storage();
    for (std::size_t line = 0; line < doc.LineCount(); ++line) {
        s.starts.push_back(doc.LineStart(line));
        s.ends.push_back(doc.LineEnd(line));
    }
    for (std::size_t pos = 0; pos <= doc.Size(); ++pos)
        s.lineOf.push_back(doc.LineOf(pos));
    s.modified = doc.Modified();
    s.undoSteps = doc.UndoSteps();
    s.redoSteps = doc.RedoSteps();
    s.undoBytes = doc.UndoBytes();
    // With one step to undo and one to redo, this loop records one entry and the Redo loop two.
    // The Undo loop at the end then goes back by the one step that was redoable at the start.
    while (doc.Undo())
        s.history.emplace_back(doc.Text(), doc.Storage(), doc.Modified());
    while (doc.Redo())
        s.history.emplace_back(doc.Text(), doc.Storage(), doc.Modified());
    for (std::size_t i = 0; i < s.redoSteps; ++i)
        doc.Undo();
    return s;
}

// 0: the usual chunk sizes.
ChunkLimits LimitsFor(std::size_t chunk)
{
    // A chunk of 8 gives the limits 8, 16 and 2.
    return chunk ? ChunkLimits{chunk, chunk * 2, chunk / 4} : ChunkLimits{};
}

// Empty when the document's layout holds.
std::string Broken(const Document& doc)
{
    // Turns the thrown logic_error into text that QVERIFY2 can show. Other exceptions pass through
    // to the caller.
    try {
        doc.CheckInvariants();
    } catch (const std::logic_error& broken) {
        return broken.what();
    }
    return {};
}

// Lines of every kind of break, `size` bytes.
std::string Lines(std::size_t size, char letter = 'a')
{
    static const char* const breaks[] = {"\r\n", "\n", "\r", "\n\r", "\r\r\n"};
    std::string text;
    // Line lengths run from 0 to 6 and the letter and break cycle too, so the text begins "\r\n",
    // "b\n", "cc\r", "aaa\n\r". The same arguments always give the same text, which lets
    // separately prepared documents be compared.
    for (std::size_t i = 0; text.size() < size; ++i)
        text += std::string(i % 7, char(letter + i % 3)) + breaks[i % 5];
    // The loop stops at or past the size, so the last piece is cut to fit, possibly in the middle
    // of a break.
    text.resize(size);
    return text;
}

}  // namespace

// QTest keeps column values in QVariant, which needs these function types declared as metatypes,
// and the declaration has to stand outside any namespace.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Operation)

class TestDocumentAlloc : public QObject {
    Q_OBJECT
private slots:
    // QTest pairs this with the test of the same name by its _data suffix and runs that test once
    // for each row added here.
    void everyAllocationFails_data();
    void everyAllocationFails();
    void lineLookupsOfAReadTextNeedNoMemory();
};

void TestDocumentAlloc::everyAllocationFails_data()
{
    QTest::addColumn<qulonglong>("chunk");   // 0: the usual chunk sizes
    QTest::addColumn<std::size_t>("size");   // of the loaded text
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<Operation>("operation");
    const auto T = EditKind::Typing;
    const auto D = EditKind::Deleting;
    const auto C = EditKind::Command;
    // Captures by value, because the operation runs long after this function has returned, and
    // many times over. arm() comes right before the document call, so building the arguments isn't
    // counted.
    const auto replace = [](std::size_t pos, std::size_t remove, std::string insert, EditKind kind) {
        return Operation([=](Document& doc, const std::function<void()>& arm) {
            arm();
            doc.Replace(pos, remove, insert, kind);
        });
    };
    const auto edits = [](std::vector<std::tuple<std::size_t, std::size_t, std::string, EditKind>> list) {
        return Setup([=](Document& doc) {
            for (const auto& [pos, remove, insert, kind] : list)
                doc.Replace(pos, remove, insert, kind);
        });
    };
    // Leaves the document as loaded. Inside this function the name hides the namespace's none
    // flag.
    const Setup none = [](Document&) {};
    const Operation undo = [](Document& doc, const std::function<void()>& arm) {
        arm();
        doc.Undo();
    };
    const Operation redo = [](Document& doc, const std::function<void()>& arm) {
        arm();
        doc.Redo();
    };
    // Edits, then `undos` Undos.
    const auto history = [](std::vector<std::tuple<std::size_t, std::size_t, std::string, EditKind>> list, int undos) {
        // Undoing some of the edits leaves steps to redo: two edits and one Undo give one step
        // each way.
        return Setup([=](Document& doc) {
            for (const auto& [pos, remove, insert, kind] : list)
                doc.Replace(pos, remove, insert, kind);
            for (int i = 0; i < undos; ++i)
                doc.Undo();
        });
    };

    // Each row below is added twice, once per chunk setting, with sizes to match. The test
    // prepares a new document for each allocation it fails, so larger sizes multiply its running
    // time.
    for (const qulonglong chunk : {8ull, 0ull}) {
        const std::size_t size = chunk ? 300 : 200 * 1024;
        const std::size_t big = chunk ? 100 : 150 * 1024;
        const std::string name = chunk ? " (tiny chunks)" : " (usual chunks)";
        const auto row = [&](const char* what, const Setup& setup, const Operation& operation) {
            QTest::newRow((what + name).c_str()) << chunk << size << setup << operation;
        };
        // With size 300 the first edit leaves 300 - 150 + 2 = 152 bytes and the second swaps 100
        // bytes for 100. Positions in the rows that start from these edits must fit the shortened
        // text.
        const auto two = std::vector<std::tuple<std::size_t, std::size_t, std::string, EditKind>>{
            {3, size / 2, "q\n", C}, {0, size / 3, Lines(big, 'r'), C}};
        row("small insert", none, replace(size / 2, 0, "x\r\ny", T));
        // The loaded text starts with CR LF, as its first line has no letters, so position 1 lies
        // between the two.
        row("insert at a CR LF", none, replace(1, 0, "\n", T));
        row("chunk-sized insert", none, replace(size / 3, 0, Lines(big, 'k'), C));
        row("whole-text replace", none, replace(0, size, Lines(size + 5, 'p'), C));
        // Keeps 5 bytes at the start and 6 at the end: of 300 bytes, 289 go.
        row("delete across chunks", none, replace(5, size - 11, "", C));
        row("replace across chunks", none, replace(size / 4, size / 2, "\r", C));
        row("Undo", edits({{0, size, Lines(size - 3, 'p'), C}}), undo);
        row("Undo of the second of two steps", history(two, 0), undo);
        row("Undo of the first of two steps", history(two, 1), undo);
        row("Redo", history(two, 2), redo);
        row("Redo of the last step", history(two, 1), redo);
        // One Undo leaves size / 2 + 2 bytes, so the insert lands two bytes before the end.
        row("a change that drops the steps to redo", history(two, 1), replace(size / 2, 0, "s", T));
        // The budget is set before the edits and equals the length of the text that the operation
        // inserts.
        row("a change past the budget", [=](Document& doc) {
            doc.SetUndoBudget(size);
            history(two, 0)(doc);
        }, replace(0, size / 2, Lines(size, 't'), C));
        // The Redo has to change text and storage together; State compares both, so half of the
        // change would show.
        row("Undo and Redo of a whole text in another storage", [=](Document& doc) {
            doc.ReplaceAll(Lines(size, 'u'), TextEncoding::Cp1251);
            doc.Undo();
        }, redo);
        // The second insert begins at size / 2 + 2, right behind the "ab" typed by the setup, so
        // the two are contiguous.
        row("typing that extends a step", edits({{size / 2, 0, "ab", T}}), replace(size / 2 + 2, 0, std::string(big, 'c'), T));
        // The removed range ends where the setup's deletion took place: for 300 bytes it is 100 to
        // 150, as Backspace moves toward the start.
        row("Backspace that extends a step", edits({{size / 2, 1, "", D}}), replace(size / 2 - big / 2, big / 2, "", D));
        row("Delete that extends a step", edits({{size / 2, 1, "", D}}), replace(size / 2, big, "", D));
        row("typing where deleting stopped", edits({{size / 2, 3, "", D}}), replace(size / 2, 0, "\n\r", T));
        // The setup's edit gives the document a history that a failed Load must keep. The new text
        // is built before arm(), so its own allocations don't count.
        row("Load", edits({{0, 1, "z", T}}), [=](Document& doc, const std::function<void()>& arm) {
            std::string text = Lines(big, 'm');
            arm();
            doc.Load(std::move(text));
        });
        row("Load of chunks", edits({{0, 1, "z", T}}), [=](Document& doc, const std::function<void()>& arm) {
            ChunkedText text(Lines(big, 'm'), LimitsFor(chunk));
            arm();
            doc.Load(std::move(text));
        });
        row("Clear", edits({{0, 1, "z", T}}), [](Document& doc, const std::function<void()>& arm) {
            arm();
            doc.Clear();
        });
    }
}

void TestDocumentAlloc::everyAllocationFails()
{
    QFETCH(qulonglong, chunk);
    QFETCH(std::size_t, size);
    QFETCH(Setup, setup);
    QFETCH(Operation, operation);
    const ChunkLimits limits = LimitsFor(chunk);
    // Brings each document to the same state, which is what makes allocation n the same one from
    // round to round and the saved states comparable.
    const auto prepare = [&](Document& doc) {
        doc.SetClock([] { return std::chrono::steady_clock::time_point{}; });   // no pause ends a run
        doc.Load(Lines(size));
        doc.SetModified(false);
        setup(doc);
    };
    // What the document says before the operation, and after it.
    Document reference(limits);
    prepare(reference);
    const State before = StateOf(reference);
    // A second document is needed because StateOf ended the typing run in the first, and an edit
    // meant to extend a step would then start a new one.
    Document changed(limits);
    prepare(changed);
    operation(changed, [] {});
    const State after = StateOf(changed);
    // If the operation changed nothing, a failed run could not be told from a finished one.
    QVERIFY(after != before);

    // For an operation with three allocations, rounds 0, 1 and 2 each fail one, and round 3
    // completes with the failure still pending, which ends the loop.
    for (long n = 0;; ++n) {
        QVERIFY2(n < 100000, "the operation never completes");
        Document doc(limits);
        prepare(doc);
        int heard = 0;
        // Added after prepare, so changes made by the setup aren't counted.
        doc.AddListener([&heard](const Document::Change&) { ++heard; });
        bool failed = false;
        try {
            operation(doc, [n] {
                left = n;
                armed = true;
            });
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        // Still armed means that the operation ended before reaching allocation n. This is read
        // first, then the failure is switched off, since the checks below allocate too.
        const bool unused = armed;
        armed = false;
        const std::string broken = Broken(doc);
        QVERIFY2(broken.empty(), broken.c_str());
        if (!failed) {
            // An operation that returns normally although its allocation failed is rejected here:
            // the bad_alloc has to reach the caller.
            QVERIFY2(unused, qPrintable(QString("allocation %1 failed unseen").arg(n)));
            QVERIFY(heard > 0);
            QVERIFY(StateOf(doc) == after);
            break;
        }
        const std::string at = "after allocation " + std::to_string(n) + " failed";
        // The listener count is checked before StateOf, whose Undo and Redo calls change the
        // document and may notify as well.
        QVERIFY2(heard == 0, ("a listener was told " + at).c_str());
        QVERIFY2(StateOf(doc) == before, ("the document or its history changed " + at).c_str());
    }
}

// A text read from a file builds the line starts of a chunk when a lookup
// first needs them; with no memory for that, the lookups still answer right.
void TestDocumentAlloc::lineLookupsOfAReadTextNeedNoMemory()
{
    const std::string bytes = Lines(5000);
    const ChunkLimits limits{300, 600, 75, 64 * 1024};
    // The same bytes given as one string, with the same limits, serve as the expected answers.
    const ChunkedText model(bytes, limits);
    ChunkedText read(limits);
    {
        ChunkReader reader(read, bytes.size());
        for (std::size_t at = 0; at < bytes.size();) {
            const auto room = reader.Room(777);
            // The room offered may differ from the 777 bytes asked for, so the copy takes the
            // smaller of the room and what is left. Added then reports how many bytes were really
            // written.
            const std::size_t n = std::min(room.size(), bytes.size() - at);
            std::copy_n(bytes.data() + at, n, room.data());
            reader.Added(n);
            at += n;
        }
        reader.Finish();
    }
    read.CheckInvariants();
    // The loops below run to the model's count, so the two must agree before read is asked for
    // those breaks.
    QCOMPARE(read.BreakCount(), model.BreakCount());
    std::vector<std::size_t> ends, upTo;
    // Reserved while memory is there, so that push_back doesn't allocate below. upTo needs 5001
    // places, one for each position and the end.
    ends.reserve(model.BreakCount());
    upTo.reserve(bytes.size() + 1);
    // From here to the reset only lookups and push_back run. The answers are kept and compared
    // later, because the comparisons and the model may need memory themselves.
    none = true;
    for (std::size_t i = 0; i < model.BreakCount(); ++i)
        ends.push_back(read.BreakEnd(i));
    for (std::size_t pos = 0; pos <= bytes.size(); ++pos)
        upTo.push_back(read.BreaksUpTo(pos));
    none = false;
    for (std::size_t i = 0; i < model.BreakCount(); ++i)
        QCOMPARE(ends[i], model.BreakEnd(i));
    for (std::size_t pos = 0; pos <= bytes.size(); ++pos)
        QCOMPARE(upTo[pos], model.BreaksUpTo(pos));
    // With memory again, the starts are built and answer the same.
    for (std::size_t i = 0; i < model.BreakCount(); ++i)
        QCOMPARE(read.BreakEnd(i), model.BreakEnd(i));
    // Checked once more, now that the lookups have run both without memory and with it.
    read.CheckInvariants();
}

// Runs the tests under QCoreApplication, so no display is needed. The moc include follows because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDocumentAlloc)
#include "test_document_alloc.moc"
