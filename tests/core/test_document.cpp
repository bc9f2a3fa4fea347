// The document: its bytes, its line index, the undo history, the modified
// flag and the change notifications.
#include "chunked_text.h"
#include "document.h"
#include "memo_capacity.h"

#include <QTest>

#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Starts = std::vector<std::size_t>;

// One step of a scripted test. The rows fill it by position, {pos, remove, insert, kind,
// endRunBefore}, so the order of the fields matters. Only undo() reads endRunBefore, and only
// editsAcrossChunkBoundaries() reads the undo and redo flags; the other tests treat each entry as
// a plain replace.
struct Edit {
    std::size_t pos = 0;
    std::size_t remove = 0;
    std::string insert;
    EditKind kind = EditKind::Command;
    bool endRunBefore = false;   // the caret moved before this edit
    bool undo = false;           // an Undo instead of the replace
    bool redo = false;           // a Redo instead of the replace
};
using Edits = std::vector<Edit>;

// The size is passed along so that a byte 0 inside the array does not end the string early.
std::string Bytes(const QByteArray& bytes) { return std::string(bytes.constData(), std::size_t(bytes.size())); }

// Line starts of a text by the plain rule: after CR LF, after a lone CR, after a lone LF.
Starts ModelStarts(const std::string& text)
{
    // Even an empty text has one line, starting at 0.
    Starts starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR with an LF behind it is passed over and the LF counts for the pair: in "ab\r\ncd"
        // the CR at 2 adds nothing and the LF at 3 adds the start 4. A CR as the last byte has
        // nothing behind it and counts at once.
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            starts.push_back(i + 1);
    }
    return starts;
}

// Compares everything the document says about its text and lines with the
// model; returns a description of the first difference, or an empty string.
std::string Disagreement(const Document& doc, const std::string& model)
{
    // A broken invariant is turned into a returned message, so that the callers can add the chunk
    // size, the step or the seed to it.
    try {
        doc.CheckInvariants();
    } catch (const std::logic_error& broken) {
        return broken.what();
    }
    // The size is compared before the bytes, as its message says more, and everything below relies
    // on both texts being equal.
    if (doc.Size() != model.size())
        return "size " + std::to_string(doc.Size()) + " instead of " + std::to_string(model.size());
    if (doc.Text() != model)
        return "the bytes differ";
    const Starts starts = ModelStarts(model);
    if (doc.LineCount() != starts.size())
        return "line count " + std::to_string(doc.LineCount()) + " instead of " + std::to_string(starts.size());
    for (std::size_t line = 0; line < starts.size(); ++line) {
        if (doc.LineStart(LineIndex(line)).value != starts[line])
            return "line " + std::to_string(line) + " starts at " + std::to_string(doc.LineStart(LineIndex(line)).value)
                + " instead of " + std::to_string(starts[line]);
        // The last line has no following start, so it runs to the end of the text.
        const std::size_t next = line + 1 < starts.size() ? starts[line + 1] : model.size();
        std::size_t end = next;
        if (line + 1 < starts.size())
            end = next >= 2 && model[next - 1] == '\n' && model[next - 2] == '\r' ? next - 2 : next - 1;
        if (doc.LineEnd(LineIndex(line)).value != end)
            return "line " + std::to_string(line) + " ends at " + std::to_string(doc.LineEnd(LineIndex(line)).value);
        // Only the first and the last byte of each line are probed. The bytes of a break belong to
        // the line they end, so position next - 1 must still give this line. An empty last line
        // probes its start twice.
        for (std::size_t pos : {starts[line], next > starts[line] ? next - 1 : starts[line]}) {
            if (pos <= model.size() && doc.LineOf(StoragePos(pos)).value != (pos == next && line + 1 < starts.size() ? line + 1 : line))
                return "position " + std::to_string(pos) + " is in line " + std::to_string(doc.LineOf(StoragePos(pos)).value);
        }
    }
    if (doc.LineOf(StoragePos(model.size())).value != starts.size() - 1)
        return "the end is not in the last line";
    return {};
}

// Chunks of about `chunk` bytes, so that short texts cross many chunk boundaries.
ChunkLimits Small(std::size_t chunk) { return {chunk, chunk * 2, chunk / 4}; }

}  // namespace

// QTest carries column values in QVariant, which has to know these types. The macro must stand
// outside any namespace and ahead of the first use of the type in a column or a QFETCH.
Q_DECLARE_METATYPE(Starts)
Q_DECLARE_METATYPE(Edits)
Q_DECLARE_METATYPE(LineBreak)

class TestDocument : public QObject {
    Q_OBJECT
private slots:
    // QTest pairs a slot with its table by name: x_data() fills the rows and x() then runs once
    // for each. Rename the two together, or the test runs without its rows.
    void lineIndex_data();
    void lineIndex();
    void lineIndexAfterEdits_data();
    void lineIndexAfterEdits();
    void editsAcrossChunkBoundaries_data();
    void editsAcrossChunkBoundaries();
    void lineIndexOfLargeChunks_data();
    void lineIndexOfLargeChunks();
    void newLineBreak_data();
    void newLineBreak();
    void everyByteKept();
    void undo_data();
    void undo();
    void undoWithoutStep();
    void runs_data();
    void runs();
    void savedText_data();
    void savedText();
    void wholeTextStepMovesChunks();
    void budgetDropsOldestSteps();
    void capacity_data();
    void capacity();
    void loadForgetsUndoAndKeepsModified();
    void listenersSeeEachChange();
    void randomEditsAgreeWithModel_data();
    void randomEditsAgreeWithModel();
};

void TestDocument::lineIndex_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Starts>("starts");
    QTest::newRow("empty") << QByteArray() << Starts{0};
    QTest::newRow("no break") << QByteArray("abc") << Starts{0};
    QTest::newRow("CR LF") << QByteArray("ab\r\ncd") << Starts{0, 4};
    QTest::newRow("lone CR") << QByteArray("ab\rcd") << Starts{0, 3};
    QTest::newRow("lone LF") << QByteArray("ab\ncd") << Starts{0, 3};
    // LF CR is no pair: the LF at 2 ends a line at 3 and the CR at 3 ends an empty line at 4.
    QTest::newRow("LF CR is two breaks") << QByteArray("ab\n\rcd") << Starts{0, 3, 4};
    // Only the second CR belongs to the LF. The CR at 2 is a break by itself, giving 3, and the
    // pair at 3 and 4 gives 5.
    QTest::newRow("CR CR LF") << QByteArray("ab\r\r\ncd") << Starts{0, 3, 5};
    QTest::newRow("ends with CR LF") << QByteArray("ab\r\n") << Starts{0, 4};
    QTest::newRow("ends with lone CR") << QByteArray("ab\r") << Starts{0, 3};
    QTest::newRow("only breaks") << QByteArray("\n\r\n\r") << Starts{0, 1, 3, 4};
    // The length 5 is spelled out because the literal holds a byte 0, where a length found by
    // searching for the terminator would stop.
    QTest::newRow("byte 0 is no break") << QByteArray("a\0b\nc", 5) << Starts{0, 4};
}

void TestDocument::lineIndex()
{
    QFETCH(QByteArray, text);
    QFETCH(Starts, starts);
    const std::string bytes = Bytes(text);
    // The model is first held against the starts written by hand, since Disagreement() takes its
    // word for every other text.
    QCOMPARE(ModelStarts(bytes), starts);
    Document doc;
    doc.Load(bytes);
    const std::string problem = Disagreement(doc, bytes);
    QVERIFY2(problem.empty(), problem.c_str());
    // Every position, not only the ends of lines.
    for (std::size_t pos = 0; pos <= bytes.size(); ++pos) {
        // The expected line is the last one whose start is not past pos, found afresh from the
        // row's own starts.
        std::size_t line = 0;
        while (line + 1 < starts.size() && starts[line + 1] <= pos)
            ++line;
        QCOMPARE(doc.LineOf(StoragePos(pos)).value, line);
    }
}

void TestDocument::lineIndexAfterEdits_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Edits>("edits");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<Starts>("starts");
    // These rows change what a break is without touching all of its bytes. In "a\rb" the CR gives
    // the start 2; the LF put in at 2 must remove that start and give 3 instead, so an edit has to
    // look at the bytes on both sides of it.
    QTest::newRow("LF after a CR joins them") << QByteArray("a\rb") << Edits{{2, 0, "\n"}} << QByteArray("a\r\nb") << Starts{0, 3};
    QTest::newRow("CR before an LF joins them") << QByteArray("a\nb") << Edits{{1, 0, "\r"}} << QByteArray("a\r\nb") << Starts{0, 3};
    QTest::newRow("between CR and LF splits them") << QByteArray("a\r\nb") << Edits{{2, 0, "x"}} << QByteArray("a\rx\nb") << Starts{0, 2, 4};
    QTest::newRow("deleting the LF of CR LF") << QByteArray("a\r\nb") << Edits{{2, 1, ""}} << QByteArray("a\rb") << Starts{0, 2};
    QTest::newRow("deleting the CR of CR LF") << QByteArray("a\r\nb") << Edits{{1, 1, ""}} << QByteArray("a\nb") << Starts{0, 2};
    QTest::newRow("deleting what stood between CR and LF") << QByteArray("a\rx\nb") << Edits{{2, 1, ""}} << QByteArray("a\r\nb") << Starts{0, 3};
    // The five bytes from 1 on are "b\r\ncd". What stays is "a" and "\ref", and with two LFs
    // between them the lone CR keeps its own break: starts at 2, 3 and 4.
    QTest::newRow("replacing across a break") << QByteArray("ab\r\ncd\ref") << Edits{{1, 5, "\n\n"}} << QByteArray("a\n\n\ref") << Starts{0, 2, 3, 4};
    QTest::newRow("text ending with CR gets LF") << QByteArray("ab\r") << Edits{{3, 0, "\n"}} << QByteArray("ab\r\n") << Starts{0, 4};
    QTest::newRow("split and joined again") << QByteArray("a\r\nb") << Edits{{2, 0, "x"}, {2, 1, ""}} << QByteArray("a\r\nb") << Starts{0, 3};
}

void TestDocument::lineIndexAfterEdits()
{
    QFETCH(QByteArray, text);
    QFETCH(Edits, edits);
    QFETCH(QByteArray, result);
    QFETCH(Starts, starts);
    QCOMPARE(ModelStarts(Bytes(result)), starts);
    // Once within one chunk, once with every byte in a chunk of its own.
    for (std::size_t chunk : {std::size_t(64 * 1024), std::size_t(1)}) {
        Document doc(Small(chunk));
        doc.Load(Bytes(text));
        for (const Edit& edit : edits)
            doc.Replace(StoragePos(edit.pos), edit.remove, edit.insert, edit.kind);
        // This looks at the result of the last edit only; editsAcrossChunkBoundaries() checks
        // after every step.
        const std::string problem = Disagreement(doc, Bytes(result));
        QVERIFY2(problem.empty(), (problem + " with chunks of " + std::to_string(chunk)).c_str());
    }
}

// Edits and undos that cut, join and splice tiny chunks; after each the
// layout must hold and the text and lines agree with a plain string.
void TestDocument::editsAcrossChunkBoundaries_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Edits>("edits");
    const auto T = EditKind::Typing;
    const auto D = EditKind::Deleting;
    const auto C = EditKind::Command;
    // 27 bytes with pairs, lone CRs, lone LFs, LF CR and CR CR LF. The positions in the rows below
    // are offsets into this text, or into what the earlier edits of the row made of it.
    const QByteArray lines("ab\r\ncd\ref\ngh\r\n\r\nij\n\rkl\r\r\nmn");
    // Stands in a row for a call of Undo; its position, length and text are never read.
    Edit undo;
    undo.undo = true;
    Edit redo;
    redo.redo = true;
    QTest::newRow("insert spanning many chunks, undone and redone")
        << lines << Edits{{5, 0, std::string(200, 'x') + "\r\n\r" + std::string(90, 'y'), C}, undo, redo};
    // Everything but the first and the last byte goes, so chunks in the middle vanish whole and
    // the two at the ends are left with little.
    QTest::newRow("delete across every chunk, undone")
        << lines << Edits{{1, std::size_t(lines.size()) - 2, "", C}, undo};
    QTest::newRow("replace across chunks with breaks")
        << lines << Edits{{3, 20, "\n\r\n\r", C}, {0, 4, "\r", C}, undo};
    // The CR typed at 8 is a lone break until the next key puts an LF behind it, which turns two
    // breaks into one. Then a whole pair follows.
    QTest::newRow("CR, LF and CR LF typed in a run")
        << lines << Edits{{8, 0, "\r", T}, {9, 0, "\n", T}, {10, 0, "\r\n", T}, undo};
    // Each deletion ends where the one before it began, at 20, 19, 17 and 10, as repeated
    // Backspace does. They make one run, and the single Undo has to bring back all 21 bytes.
    QTest::newRow("Backspace run back over several chunks")
        << lines << Edits{{20, 1, "", D}, {19, 1, "", D}, {17, 2, "", D}, {10, 7, "", D}, {0, 10, "", D}, undo};
    QTest::newRow("Delete run, then typing where it stopped")
        << lines << Edits{{4, 1, "", D}, {4, 3, "", D}, {4, 0, "\r", T}, {5, 0, "\n", T}, undo, redo};
    // After three steps the history goes down to 1, up to 2, down to 0 and up to 3 again, so
    // pieces are moved between the text and both stacks several times.
    QTest::newRow("steps undone and redone in turn")
        << lines << Edits{{3, 20, "\n\r\n\r", C}, {0, 4, "\r", C}, {1, 0, "xy", T}, undo, undo, redo, undo, undo, redo, redo, redo};
    QTest::newRow("everything deleted and typed again")
        << lines << Edits{{0, std::size_t(lines.size()), "", C}, {0, 0, "\r", T}, {1, 0, "\n", T}, undo};
}

void TestDocument::editsAcrossChunkBoundaries()
{
    QFETCH(QByteArray, text);
    QFETCH(Edits, edits);
    // With Small() these give targets of 1, 4 and 8 bytes, maxima of 2, 8 and 16 and minima of 0,
    // 1 and 2, so that chunks are cut at different places in the same row.
    for (std::size_t chunk : {std::size_t(1), std::size_t(4), std::size_t(8)}) {
        Document doc(Small(chunk));
        std::string model = Bytes(text);
        doc.Load(model);
        // The texts Undo and Redo give back. Where runs group is the document's
        // to say (runs() tests it): an edit that adds a step starts one here.
        std::vector<std::string> undone, redone;
        for (std::size_t i = 0; i < edits.size(); ++i) {
            const Edit& edit = edits[i];
            if (edit.undo || edit.redo) {
                // Both return an empty optional when there is no step, so a row that asks for one
                // Undo or Redo too many fails here.
                QVERIFY(edit.undo ? doc.Undo() : doc.Redo());
                // The current text moves to the opposite stack and the top of this one becomes the
                // model, which mirrors what the document has to do with its steps.
                auto& from = edit.undo ? undone : redone;
                (edit.undo ? redone : undone).push_back(model);
                model = from.back();
                from.pop_back();
            } else {
                // Taken before the edit, to tell afterwards whether it made a step or joined the
                // last one.
                const std::size_t steps = doc.UndoSteps();
                const std::string before = model;
                doc.Replace(StoragePos(edit.pos), edit.remove, edit.insert, edit.kind);
                model.replace(edit.pos, edit.remove, edit.insert);
                // An edit that joins a run leaves the count as it was and pushes nothing, so the
                // model's Undo goes back to the text before the first edit of the run.
                if (doc.UndoSteps() != steps)
                    undone.push_back(before);
                // Any edit drops the steps to redo, whether it started a step or joined one.
                redone.clear();
            }
            // The stacks must match in depth after every step, or the next Undo would be compared
            // with the wrong text.
            QCOMPARE(doc.UndoSteps(), undone.size());
            QCOMPARE(doc.RedoSteps(), redone.size());
            const std::string problem = Disagreement(doc, model);
            QVERIFY2(problem.empty(), (problem + " after step " + std::to_string(i) + " with chunks of "
                                       + std::to_string(chunk)).c_str());
        }
    }
}

// Texts whose chunks hold their line starts in either form: as 16-bit offsets
// (some past 65535 once a chunk grows) or as a bitmap (short lines). Every
// position's line is checked, not only the ends of lines.
void TestDocument::lineIndexOfLargeChunks_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Edits>("edits");
    // Adds whole pieces until the size is reached and then cuts to exactly that many bytes, so the
    // last piece, a CR LF for instance, may be cut in two.
    const auto repeat = [](const char* piece, std::size_t bytes) {
        QByteArray text;
        while (std::size_t(text.size()) < bytes)
            text += piece;
        return text.left(qsizetype(bytes));
    };
    const std::size_t k = 1024;
    QTest::newRow("only LF") << repeat("\n", 300 * k) << Edits{};
    QTest::newRow("only CR") << repeat("\r", 300 * k) << Edits{};
    QTest::newRow("only CR LF") << repeat("\r\n", 300 * k) << Edits{};
    QTest::newRow("mixed breaks") << repeat("\r\n\r\rx\n\n\r", 300 * k) << Edits{};
    QTest::newRow("long lines grown past 64 KiB in a chunk") << repeat("abcdefghijklmnopqrstuvwxyz\r\n", 200 * k)
                                                             << Edits{{100, 0, repeat("0123456789\r", 60 * k).toStdString()}};
    // 65536 breaks with 65535 more put in behind the first give 131071 lines of one byte each,
    // with the empty line after them.
    QTest::newRow("only LF grown to the chunk maximum") << repeat("\n", 64 * k) << Edits{{1, 0, std::string(64 * k - 1, '\n')}};
    // Dropping the first CR shifts every pair by one byte. The LFs now stand at even offsets, so a
    // cut at an even offset falls between a CR and its LF. The text begins with a lone LF and ends
    // with a lone CR.
    QTest::newRow("CR LF where the text is cut into chunks") << repeat("\r\n", 300 * k + 1).mid(1) << Edits{};
    QTest::newRow("LF typed after a CR that ends a chunk") << repeat("ab\r", 64 * k) << Edits{{64 * k, 0, "\n"}, {64 * k + 1, 0, "\r"}};
    // The size stays at 200 KiB, but 153600 of the 204800 breaks are replaced by bytes without
    // any, so the line starts fall from 204801 to 51201.
    QTest::newRow("short lines turned long") << repeat("\n", 200 * k) << Edits{{1000, 150 * k, repeat("xy", 150 * k).toStdString()}};
}

void TestDocument::lineIndexOfLargeChunks()
{
    QFETCH(QByteArray, text);
    QFETCH(Edits, edits);
    std::string model = Bytes(text);
    // Default limits, unlike the tests with Small(): here the chunks are meant to be large.
    Document doc;
    doc.Load(model);
    for (const Edit& edit : edits) {
        doc.Replace(StoragePos(edit.pos), edit.remove, edit.insert, edit.kind);
        model.replace(edit.pos, edit.remove, edit.insert);
    }
    const std::string problem = Disagreement(doc, model);
    QVERIFY2(problem.empty(), problem.c_str());
    const Starts starts = ModelStarts(model);
    std::size_t line = 0;
    for (std::size_t pos = 0; pos <= model.size(); ++pos) {
        while (line + 1 < starts.size() && starts[line + 1] <= pos)
            ++line;
        // The message is built only on failure, which matters in a loop over every byte.
        if (doc.LineOf(StoragePos(pos)).value != line)
            QFAIL(qPrintable(QString("position %1 is in line %2, not %3").arg(pos).arg(doc.LineOf(StoragePos(pos)).value).arg(line)));
    }
}

void TestDocument::newLineBreak_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<LineBreak>("lineBreak");
    QTest::addColumn<QByteArray>("bytes");
    // A text without any break gets LF. In the other rows the first break decides, however many of
    // another kind follow.
    QTest::newRow("empty") << QByteArray() << LineBreak::Lf << QByteArray("\n");
    QTest::newRow("no break") << QByteArray("abc") << LineBreak::Lf << QByteArray("\n");
    QTest::newRow("CR LF first") << QByteArray("a\r\nb\nc\r") << LineBreak::CrLf << QByteArray("\r\n");
    QTest::newRow("LF first") << QByteArray("a\nb\r\nc") << LineBreak::Lf << QByteArray("\n");
    QTest::newRow("CR first") << QByteArray("a\rb\r\n") << LineBreak::Cr << QByteArray("\r");
    // The CR is the last byte, so there is no next byte to look at, and it must still be taken for
    // a lone CR.
    QTest::newRow("CR at the end") << QByteArray("abc\r") << LineBreak::Cr << QByteArray("\r");
    QTest::newRow("LF CR") << QByteArray("\n\r") << LineBreak::Lf << QByteArray("\n");
}

void TestDocument::newLineBreak()
{
    QFETCH(QByteArray, text);
    QFETCH(LineBreak, lineBreak);
    QFETCH(QByteArray, bytes);
    Document doc;
    QCOMPARE(doc.NewLineBreak(), LineBreak::Lf); // a new document's, as Linux has them
    doc.Load(Bytes(text));
    QCOMPARE(doc.NewLineBreak(), lineBreak);
    QCOMPARE(std::string(doc.NewLineBytes()), Bytes(bytes));
    // Edits never change it, whatever breaks they bring.
    doc.Replace(StoragePos(0), doc.Size(), "x\ry\n", EditKind::Command);
    QCOMPARE(doc.NewLineBreak(), lineBreak);
    // Clear(), unlike an edit, starts over as for a new document and brings LF back.
    doc.Clear();
    QCOMPARE(doc.NewLineBreak(), LineBreak::Lf);
}

void TestDocument::everyByteKept()
{
    std::string all;
    // The counter is an int: an unsigned char would wrap from 255 to 0 and the loop would never
    // end.
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    Document doc;
    // These 512 bytes are not valid UTF-8. The document has to keep them as they are, without
    // repairing, replacing or stopping at any of them.
    doc.Load(all + all);
    QCOMPARE(doc.Size(), std::size_t(512));
    QCOMPARE(doc.Text(), all + all);
    for (std::size_t i = 0; i < 512; ++i)
        QCOMPARE(int(doc.At(i)), int(i % 256));
    // Typed in the middle, byte 0 first.
    doc.Replace(StoragePos(256), 0, all, EditKind::Typing);
    QCOMPARE(doc.Text(), all + all + all);
    QCOMPARE(doc.Bytes(0, 3), std::string("\0\1\2", 3));
    // The text is 768 bytes long now, so of the 10 bytes asked for from 766 on only the last two
    // exist.
    QCOMPARE(doc.Bytes(766, 10), std::string("\xFE\xFF"));   // clipped at the end
    // A start past the end gives an empty string and no exception.
    QCOMPARE(doc.Bytes(800, 10), std::string());
    std::string spans;
    // The text may arrive in several pieces, cut wherever chunks end, so only their concatenation
    // is compared. The second argument is a length: the range is 10 to 710.
    doc.ForEachSpan(10, 700, [&spans](std::string_view span) { spans.append(span); });
    QCOMPARE(spans, (all + all + all).substr(10, 700));
}

void TestDocument::undo_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Edits>("edits");
    QTest::addColumn<QByteArray>("undone");
    // The range Undo() reports, which covers the text it put back. When a step only inserted there
    // is nothing to put back, and both ends are the place where the typing began.
    QTest::addColumn<qulonglong>("from");
    QTest::addColumn<qulonglong>("to");
    const auto T = EditKind::Typing;
    const auto D = EditKind::Deleting;
    const auto C = EditKind::Command;
    QTest::newRow("typing run") << QByteArray("ab") << Edits{{2, 0, "x", T}, {3, 0, "y", T}, {4, 0, "\r\n", T}}
                                << QByteArray("ab") << 2ull << 2ull;
    QTest::newRow("typing run, then a word after the break") << QByteArray("ab")
        << Edits{{2, 0, "x", T}, {3, 0, "y", T}, {4, 0, "\r\n", T}, {6, 0, "z", T}} << QByteArray("abxy\r\n") << 6ull << 6ull;
    // Typing over a selection starts a step that the next key joins. One Undo removes "ok" and
    // puts "hello" back at 0 to 5.
    QTest::newRow("typed over a selection, then typing") << QByteArray("hello world") << Edits{{0, 5, "o", T}, {1, 0, "k", T}}
                                                         << QByteArray("hello world") << 0ull << 5ull;
    // The deletions at 5, 4 and 3 are collected from right to left, so "def" must come back in its
    // old order at 3 to 6.
    QTest::newRow("Backspace run") << QByteArray("abcdef") << Edits{{5, 1, "", D}, {4, 1, "", D}, {3, 1, "", D}}
                                   << QByteArray("abcdef") << 3ull << 6ull;
    // Delete leaves the caret at 2 and the text moves up to it, so "cde" is collected from left to
    // right and comes back at 2 to 5.
    QTest::newRow("Delete run") << QByteArray("abcdef") << Edits{{2, 1, "", D}, {2, 1, "", D}, {2, 1, "", D}}
                                << QByteArray("abcdef") << 2ull << 5ull;
    QTest::newRow("selection deleted, then Delete") << QByteArray("hello world") << Edits{{0, 5, "", D}, {0, 1, "", D}}
                                                    << QByteArray("hello world") << 0ull << 6ull;
    // The typing at 0 does not continue the "x" at 3 and starts a second step, which the "z" at 1
    // then joins. One Undo takes both away and keeps the "x".
    QTest::newRow("typing elsewhere starts a step") << QByteArray("abc") << Edits{{3, 0, "x", T}, {0, 0, "y", T}, {1, 0, "z", T}}
                                                    << QByteArray("abcx") << 0ull << 0ull;
    QTest::newRow("caret moved between keys") << QByteArray("abc") << Edits{{3, 0, "x", T}, {4, 0, "y", T, true}}
                                              << QByteArray("abcx") << 4ull << 4ull;
    // Joining works in one direction only: typing may join a deletion, as in the rows below, but a
    // deletion after typing is a step of its own.
    QTest::newRow("Backspace after typing") << QByteArray("abc") << Edits{{3, 0, "x", T}, {3, 1, "", D}}
                                            << QByteArray("abcx") << 3ull << 4ull;
    // Typing where deleting stopped joins the step: Undo brings the deleted text back.
    QTest::newRow("typing after Backspace") << QByteArray("abc") << Edits{{2, 1, "", D}, {2, 0, "z", T}}
                                            << QByteArray("abc") << 2ull << 3ull;
    // One step holds the deleted "ef" and the typed "xyz", which differ in length. The range
    // covers the two bytes put back, 4 to 6, and not the three taken out.
    QTest::newRow("typing after a Backspace run, then more") << QByteArray("abcdef")
        << Edits{{5, 1, "", D}, {4, 1, "", D}, {4, 0, "x", T}, {5, 0, "yz", T}} << QByteArray("abcdef") << 4ull << 6ull;
    QTest::newRow("typing after a Delete run") << QByteArray("abcdef") << Edits{{1, 1, "", D}, {1, 1, "", D}, {1, 0, "\r\n", T}}
                                               << QByteArray("abcdef") << 1ull << 3ull;
    QTest::newRow("typing after deleting a selection") << QByteArray("hello world") << Edits{{0, 6, "", D}, {0, 0, "W", T}}
                                                       << QByteArray("hello world") << 0ull << 6ull;
    QTest::newRow("caret moved between deleting and typing") << QByteArray("abc") << Edits{{2, 1, "", D}, {2, 0, "z", T, true}}
                                                             << QByteArray("ab") << 2ull << 2ull;
    QTest::newRow("typing away from where deleting stopped") << QByteArray("abc") << Edits{{2, 1, "", D}, {0, 0, "z", T}}
                                                             << QByteArray("ab") << 0ull << 0ull;
    // The typing begins at 1, not at 3 where the deletion stopped, and removes text itself, so it
    // is a separate step and the "d" stays deleted after one Undo.
    QTest::newRow("typing over a selection after deleting") << QByteArray("abcd") << Edits{{3, 1, "", D}, {1, 2, "z", T}}
                                                            << QByteArray("abc") << 1ull << 3ull;
    QTest::newRow("commands never join") << QByteArray("abc") << Edits{{3, 0, "x", C}, {4, 0, "y", C}}
                                         << QByteArray("abcx") << 4ull << 4ull;
    QTest::newRow("whole text replaced") << QByteArray("one\r\ntwo") << Edits{{0, 8, "\0ne\ntwo\r", C}}
                                         << QByteArray("one\r\ntwo") << 0ull << 8ull;
}

void TestDocument::undo()
{
    QFETCH(QByteArray, text);
    QFETCH(Edits, edits);
    QFETCH(QByteArray, undone);
    QFETCH(qulonglong, from);
    QFETCH(qulonglong, to);
    Document doc;
    doc.Load(Bytes(text));
    for (const Edit& edit : edits) {
        if (edit.endRunBefore)
            doc.EndUndoRun();
        doc.Replace(StoragePos(edit.pos), edit.remove, edit.insert, edit.kind);
    }
    const std::string edited = doc.Text();
    // Makes the edited text the saved one. Undo then has to set the flag, and Redo, which returns
    // to that text, has to clear it.
    doc.SetModified(false);
    QVERIFY(doc.CanUndo());
    const auto range = doc.Undo();
    QVERIFY(range.has_value());
    QCOMPARE(doc.Text(), Bytes(undone));
    QCOMPARE(qulonglong(range->from.value), from);
    QCOMPARE(qulonglong(range->to.value), to);
    // The caret goes behind the text that was put back.
    QCOMPARE(range->caret.value, range->to.value);
    QVERIFY(doc.Modified());
    // Redo puts the step in again, and Undo takes it back once more.
    QVERIFY(doc.CanRedo());
    const auto again = doc.Redo();
    QVERIFY(again.has_value());
    QCOMPARE(doc.Text(), edited);
    QCOMPARE(qulonglong(again->from.value), from);
    QCOMPARE(again->caret.value, again->to.value);
    QVERIFY(!doc.Modified());   // the saved text again
    QVERIFY(!doc.Redo().has_value());
    QVERIFY(doc.Undo().has_value());
    QCOMPARE(doc.Text(), Bytes(undone));
    // Typing after an Undo never joins the restored text, and drops the step to redo.
    doc.Replace(range->to, 0, "q", EditKind::Typing);
    QVERIFY(!doc.CanRedo());
    doc.Undo();
    QCOMPARE(doc.Text(), Bytes(undone));
}

void TestDocument::undoWithoutStep()
{
    Document doc;
    QVERIFY(!doc.CanUndo());
    QVERIFY(!doc.Undo().has_value());
    QVERIFY(!doc.CanRedo());
    QVERIFY(!doc.Redo().has_value());
    doc.Load("abc");
    doc.Replace(StoragePos(1), 0, "", EditKind::Typing);   // nothing removed, nothing inserted: no change
    QVERIFY(!doc.CanUndo());
    QVERIFY(!doc.Modified());
    doc.Replace(StoragePos(1), 1, "x", EditKind::Command);
    // Only the history is dropped; the edit itself stays in the text.
    doc.ForgetUndo();
    QVERIFY(!doc.CanUndo());
    QVERIFY(!doc.Undo().has_value());
    QCOMPARE(doc.Text(), std::string("axc"));
}

// Runs of typing and deleting as keys make them, one byte a key, and where
// they end: the texts successive Undos give back, down to the loaded one.
// Actions: "type:<text>" (a key per byte at the caret), "bs", "del",
// "caret:<pos>" (ends the run, as the edit control does), "wait:<ms>".
void TestDocument::runs_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("undone");   // after each Undo
    const QStringList end11{"caret:11"};
    // Eleven keys, one for each byte of "hello world".
    const QStringList bs11(11, "bs"), del11(11, "del");
    // A run ends where a word begins after blanks, so the steps are "hello " and "world". The list
    // holds the text after each Undo, newest step first, and ends with the loaded text.
    QTest::newRow("a word and its blanks, then the next word") << QByteArray() << QStringList{"type:hello world"}
                                                              << QStringList{"hello ", ""};
    QTest::newRow("blanks after blanks stay in the run") << QByteArray() << QStringList{"type:ab \t cd"}
                                                         << QStringList{"ab \t ", ""};
    // CR and LF arrive as two keys here. Both count as blanks, so the pair is not torn apart, and
    // the steps are "ab\r\n", "cd\r" and "ef".
    QTest::newRow("line breaks are blanks") << QByteArray() << QStringList{"type:ab\r\ncd\ref"}
                                            << QStringList{"ab\r\ncd\r", "ab\r\n", ""};
    QTest::newRow("punctuation is no blank") << QByteArray() << QStringList{"type:a,b.c-d"} << QStringList{""};
    // The limit itself ends the run: 1000 ms starts a new step, while 999 ms in the next row does
    // not.
    QTest::newRow("a pause of a second ends a run") << QByteArray() << QStringList{"type:ab", "wait:1000", "type:cd"}
                                                    << QStringList{"ab", ""};
    QTest::newRow("a shorter pause does not") << QByteArray() << QStringList{"type:ab", "wait:999", "type:cd"}
                                              << QStringList{""};
    // 1200 ms pass in total, but no gap is longer than 600 ms, so all three keys stay in one step.
    QTest::newRow("pauses count from the last key") << QByteArray()
        << QStringList{"type:a", "wait:600", "type:b", "wait:600", "type:c"} << QStringList{""};
    // The caret is back at 2 when the typing goes on. That the position fits is not enough to join
    // once the run has been ended.
    QTest::newRow("a caret move ends a run") << QByteArray() << QStringList{"type:ab", "caret:1", "caret:2", "type:cd"}
                                             << QStringList{"ab", ""};
    // Backwards the word goes first: one step takes "world", the next takes the blank and "hello".
    // Forwards, in the next row, "hello " goes first, so both directions keep the blank with the
    // word before it.
    QTest::newRow("Backspace over two words") << QByteArray("hello world") << end11 + bs11
                                              << QStringList{"hello ", "hello world"};
    QTest::newRow("Delete over two words") << QByteArray("hello world") << QStringList{"caret:0"} + del11
                                           << QStringList{"world", "hello world"};
    QTest::newRow("a pause ends a Backspace run") << QByteArray("abcd") << QStringList{"caret:4", "bs", "bs", "wait:1500", "bs"}
                                                  << QStringList{"ab", "abcd"};
    QTest::newRow("typing where Backspace stopped joins it")
        << QByteArray("hello world") << end11 + QStringList(5, "bs") + QStringList{"type:there"} << QStringList{"hello world"};
    QTest::newRow("typing after a pause where Backspace stopped")
        << QByteArray("hello world") << end11 + QStringList(5, "bs") + QStringList{"wait:1000", "type:there"}
        << QStringList{"hello ", "hello world"};
}

void TestDocument::runs()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, undone);
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    Document doc;
    // The document reads the time from now, which only the "wait:" actions move. The gaps between
    // keys are exact to the millisecond and the test never sleeps.
    doc.SetClock([&now] { return now; });
    doc.Load(Bytes(text));
    std::size_t caret = doc.Size();
    for (const QString& action : actions) {
        // Everything behind the first colon, so the typed text may hold colons itself.
        const QString arg = action.section(':', 1);
        if (action.startsWith("type:")) {
            for (const char c : arg.toStdString()) {
                doc.Replace(StoragePos(caret), 0, std::string(1, c), EditKind::Typing);
                ++caret;
            }
        } else if (action == "bs") {
            // The caret is moved back first, because Backspace removes the byte before it. A row
            // must not press it at the start of the text, where the unsigned position would wrap.
            doc.Replace(StoragePos(--caret), 1, {}, EditKind::Deleting);
        } else if (action == "del") {
            doc.Replace(StoragePos(caret), 1, {}, EditKind::Deleting);
        } else if (action.startsWith("caret:")) {
            caret = arg.toULongLong();
            // Every caret action ends the run, even one that does not change the position.
            doc.EndUndoRun();
        } else if (action.startsWith("wait:")) {
            now += std::chrono::milliseconds(arg.toInt());
        } else {
            QFAIL(qPrintable("unknown action " + action));
        }
    }
    const std::string edited = doc.Text();
    QStringList texts;
    // Undo() returns an empty optional once no step is left, which ends the loop with the loaded
    // text as the last entry.
    while (doc.Undo())
        texts << QString::fromStdString(doc.Text());
    QCOMPARE(texts, undone);
    // Redo goes the same way forward, step by step.
    for (qsizetype i = undone.size() - 2; i >= 0; --i) {
        QVERIFY(doc.Redo());
        QCOMPARE(QString::fromStdString(doc.Text()), undone[i]);
    }
    QVERIFY(doc.Redo());
    QCOMPARE(doc.Text(), edited);
    QVERIFY(!doc.CanRedo());
}

// Modified() follows the saved text through Undo and Redo. Actions: "edit:<x>"
// (a command appending x), "type:<x>" (typing it at the end), "undo", "redo",
// "save" (SetModified(false)), "touch" (SetModified(true)), "load:<x>";
// after each, M (modified) or U.
void TestDocument::savedText_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("text");
    // One letter for each action: the edit gives M, the save U, the second edit M, and the Undo
    // reaches the saved "a" again, which gives U.
    QTest::newRow("Undo back to the saved text") << QStringList{"edit:a", "save", "edit:b", "undo"} << "MUMU" << "a";
    // The second Undo in a row finds no step and changes nothing, so the flag stays M there, and
    // the Redo after it leads back to the saved text.
    QTest::newRow("Redo away from it and back")
        << QStringList{"edit:a", "save", "undo", "redo", "undo", "undo", "redo"} << "MUMUMMU" << "a";
    QTest::newRow("saved after an Undo") << QStringList{"edit:a", "edit:b", "undo", "save", "undo", "redo", "redo"}
                                         << "MMMUMUM" << "ab";
    // The saved "ab" could only be reached by a Redo. The new edit drops that step, so no later
    // Undo or Redo may clear the flag, not even at the "a" both histories share.
    QTest::newRow("a new change drops the saved text with the steps to redo")
        << QStringList{"edit:a", "edit:b", "save", "undo", "edit:c", "redo", "undo", "redo"} << "MMUMMMMM" << "ac";
    // Setting the flag by hand means no text in the history counts as saved any more, so neither
    // Undo nor Redo can clear it.
    QTest::newRow("touched: no text is the saved one") << QStringList{"edit:a", "save", "touch", "undo", "redo"} << "MUMMM"
                                                      << "a";
    QTest::newRow("a loaded text, unmodified, is the saved one") << QStringList{"load:x", "edit:a", "undo"} << "UMU" << "x";
    QTest::newRow("a text loaded while modified is not") << QStringList{"edit:a", "load:x", "edit:b", "undo"} << "MMMM" << "x";
    // The save must end the run. Were "cd" to join "ab", the Undo would go past the saved text to
    // the empty one and the fourth letter would be M.
    QTest::newRow("typing on after a save is a step of its own")
        << QStringList{"type:ab", "save", "type:cd", "undo", "redo"} << "MUMUM" << "abcd";
}

void TestDocument::savedText()
{
    QFETCH(QStringList, actions);
    QFETCH(QString, flags);
    QFETCH(QString, text);
    Document doc;
    // The clock stands still, so no pause can split a run here: a step that begins between two
    // typings is due to the action between them.
    doc.SetClock([] { return std::chrono::steady_clock::time_point{}; });
    QString seen;
    for (const QString& action : actions) {
        const std::string arg = action.section(':', 1).toStdString();
        if (action.startsWith("edit:")) doc.Replace(StoragePos(doc.Size()), 0, arg, EditKind::Command);
        else if (action.startsWith("type:")) doc.Replace(StoragePos(doc.Size()), 0, arg, EditKind::Typing);
        else if (action == "undo") doc.Undo();
        else if (action == "redo") doc.Redo();
        else if (action == "save") doc.SetModified(false);
        else if (action == "touch") doc.SetModified(true);
        else if (action.startsWith("load:")) doc.Load(arg);
        else QFAIL(qPrintable("unknown action " + action));
        seen += doc.Modified() ? 'M' : 'U';
    }
    QCOMPARE(seen, flags);
    QCOMPARE(QString::fromStdString(doc.Text()), text);
}

// A whole-text step keeps the old text's own chunks: Undo puts the very same
// memory back, and Redo the new text's (but for the first and the last
// chunk, which are cut afresh with their neighbours).
void TestDocument::wholeTextStepMovesChunks()
{
    // Collects the address at which each piece of the text begins. The first and the last are
    // taken off, as they may be cut afresh, so the text must consist of at least two pieces.
    const auto spans = [](const Document& doc) {
        std::vector<const char*> starts;
        doc.ForEachSpan(0, doc.Size(), [&](std::string_view span) { starts.push_back(span.data()); });
        starts.erase(starts.begin());
        starts.pop_back();
        return starts;
    };
    Document doc(Small(64));
    const std::string cp1251(5000, '\xE0');
    doc.Load(cp1251, TextEncoding::Cp1251);
    const auto old = spans(doc);
    // Guards the comparisons below: with only a few chunks left in the list they would prove
    // little.
    QVERIFY(old.size() > 10);
    doc.ReplaceAll(std::string(4000, 'b') + "\xD0\xB6", TextEncoding::Utf8);
    const auto converted = spans(doc);
    // The step holds the 5000 old bytes plus less than 1 KiB of bookkeeping. The new text's 4002
    // bytes would not fit under that bound, so they must not be counted while the document itself
    // holds them.
    QVERIFY(doc.UndoBytes() >= cp1251.size() && doc.UndoBytes() < cp1251.size() + 1024);
    const auto undone = doc.Undo();
    QVERIFY(undone.has_value());
    // The step carries the storage encoding along with the bytes. Without it the restored bytes
    // would be read as UTF-8.
    QCOMPARE(doc.Storage(), TextEncoding::Cp1251);
    QCOMPARE(doc.Text(), cp1251);
    // Addresses are compared, not contents: a copy with the same bytes would fail.
    QCOMPARE(spans(doc), old);
    QCOMPARE(undone->to.value, cp1251.size());
    // After the Undo the step holds the other text, the 4000 letters and the two bytes of the last
    // character, so UndoBytes() counts steps to redo too.
    QVERIFY(doc.UndoBytes() >= 4002 && doc.UndoBytes() < 4002 + 1024);
    QVERIFY(doc.Redo());
    QCOMPARE(doc.Storage(), TextEncoding::Utf8);
    QCOMPARE(spans(doc), converted);
}

// Past its budget the history drops its oldest steps after a change, never
// the newest, and says how many it dropped; a dropped saved text is gone.
void TestDocument::budgetDropsOldestSteps()
{
    Document doc;
    QCOMPARE(doc.UndoBudget(), Document::kUndoBudgetFloor);
    doc.Load(std::string(10000, 'a'));
    // Loading raises the budget by twice the size of the text: 20000 for 10000 bytes.
    QCOMPARE(doc.UndoBudget(), Document::kUndoBudgetFloor + 20000);
    doc.SetModified(false);
    // Room for two steps of 10000 bytes but not for three.
    doc.SetUndoBudget(25000);
    // Each step keeps the text it replaced: first the a's, then the b's, then the c's. The third
    // brings the total to 30000, so the a's go, and two Undos from the d's end at the b's.
    for (char c : {'b', 'c', 'd'})
        doc.ReplaceAll(std::string(10000, c), TextEncoding::Utf8);
    // Three steps of 10000 bytes: the first went.
    QCOMPARE(doc.UndoSteps(), std::size_t(2));
    QCOMPARE(doc.DroppedUndoSteps(), std::uint64_t(1));
    QVERIFY(doc.UndoBytes() <= 25000);
    QVERIFY(doc.Undo());
    QVERIFY(doc.Undo());
    QCOMPARE(doc.Text(), std::string(10000, 'b'));
    QVERIFY(!doc.CanUndo());
    QVERIFY(doc.Modified());   // the saved text was the dropped step's
    // A new change drops the steps to redo; a step larger than the budget
    // alone stays, as the only one.
    doc.Replace(StoragePos(0), 10000, std::string(30000, 'e'), EditKind::Command);
    QCOMPARE(doc.UndoSteps(), std::size_t(1));
    QCOMPARE(doc.RedoSteps(), std::size_t(0));
    // This step keeps 30000 e's, more than the whole budget of 25000. The step before it is
    // dropped, the second drop in all, but the newest has to stay so that the last change can be
    // undone.
    doc.Replace(StoragePos(0), 30000, "f", EditKind::Command);
    QCOMPARE(doc.UndoSteps(), std::size_t(1));
    QCOMPARE(doc.DroppedUndoSteps(), std::uint64_t(2));
    QVERIFY(doc.Undo());
    QCOMPARE(doc.Text(), std::string(30000, 'e'));
    // A new text starts the count of dropped steps again from 0.
    doc.Load("x");
    QCOMPARE(doc.DroppedUndoSteps(), std::uint64_t(0));
}

void TestDocument::capacity_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Edits>("edits");      // the last one is the edit in question
    QTest::addColumn<bool>("refused");
    const auto T = EditKind::Typing;
    const auto D = EditKind::Deleting;
    const auto C = EditKind::Command;
    // The capacity is 8 bytes.
    QTest::newRow("typing up to the capacity") << QByteArray("abcdef") << Edits{{6, 0, "gh", T}} << false;
    QTest::newRow("typing past it") << QByteArray("abcdefgh") << Edits{{8, 0, "i", T}} << true;
    // 7 bytes and 2 more make 9. The refusal must leave the "g" typed before as a step that can
    // still be undone.
    QTest::newRow("typing that would extend a run past it") << QByteArray("abcdef") << Edits{{6, 0, "g", T}, {7, 0, "hi", T}} << true;
    // The deletion makes room for one byte, but two are typed: 7 + 2 = 9.
    QTest::newRow("typing where deleting stopped, past it") << QByteArray("abcdefgh") << Edits{{7, 1, "", D}, {7, 0, "xy", T}} << true;
    // What counts is the size afterwards, 8 - 2 + 3 = 9, not the length of the inserted text.
    QTest::newRow("replace that grows past it") << QByteArray("abcdefgh") << Edits{{2, 2, "xyz", C}} << true;
    QTest::newRow("replace of the same length at it") << QByteArray("abcdefgh") << Edits{{0, 8, "\r\n\r\n\r\n\r\n", C}} << false;
    // The result of 10 bytes is still past the limit of 8 but smaller than the 12 before. A text
    // that is too large can be worked down; only the growing edit in the last row is refused.
    QTest::newRow("a text loaded past it made smaller") << QByteArray("abcdefghijkl") << Edits{{0, 3, "x", C}} << false;
    QTest::newRow("a text loaded past it deleted from") << QByteArray("abcdefghijkl") << Edits{{11, 1, "", D}} << false;
    QTest::newRow("a text loaded past it grown") << QByteArray("abcdefghijkl") << Edits{{0, 0, "x", T}} << true;
}

void TestDocument::capacity()
{
    QFETCH(QByteArray, text);
    QFETCH(Edits, edits);
    QFETCH(bool, refused);
    QCOMPARE(Document().Capacity(), kMemoCapacity);
    Document doc;
    // Loading is not held to the limit, which is how the rows with 12 bytes get their text in.
    doc.SetCapacity(8);
    doc.Load(Bytes(text));
    // Runs every edit but the last. Writing i + 1 on the left avoids an unsigned size() - 1.
    for (std::size_t i = 0; i + 1 < edits.size(); ++i)
        doc.Replace(StoragePos(edits[i].pos), edits[i].remove, edits[i].insert, edits[i].kind);
    const std::string before = doc.Text();
    const bool couldUndo = doc.CanUndo();
    // The text an Undo must give after a refused edit, found by going one step back and forward
    // again. With no step to undo it is the present text, as Undo then changes nothing.
    std::string undone = before;
    if (couldUndo) {
        doc.Undo();
        undone = doc.Text();
        doc.Redo();
    }
    // Cleared, and the listener added, only after the preparing edits, so that whatever shows up
    // later comes from the edit in question.
    doc.SetModified(false);
    int heard = 0;
    doc.AddListener([&heard](const Document::Change&) { ++heard; });
    const Edit& last = edits.back();
    try {
        doc.Replace(StoragePos(last.pos), last.remove, last.insert, last.kind);
        QVERIFY(!refused);
        QCOMPARE(doc.Text(), std::string(before).replace(last.pos, last.remove, last.insert));
    } catch (const TextTooLarge& e) {
        QVERIFY(refused);
        // Compiles only while TextTooLarge derives from std::length_error, so handlers written for
        // the base class keep catching it.
        const std::length_error& asLengthError = e;
        QCOMPARE(std::string(asLengthError.what()), std::string("Text exceeds memo capacity"));
        QCOMPARE(doc.Text(), before);
        QCOMPARE(heard, 0);
        QVERIFY(!doc.Modified());
        QCOMPARE(doc.CanUndo(), couldUndo);
        // The history must be untouched as well: this Undo goes back past the last accepted step,
        // not to some half-done refused one.
        doc.Undo();
        QCOMPARE(doc.Text(), undone);
    }
}

void TestDocument::loadForgetsUndoAndKeepsModified()
{
    Document doc;
    doc.Load("abc");
    QVERIFY(!doc.Modified());
    doc.Replace(StoragePos(0), 1, "x", EditKind::Typing);
    QVERIFY(doc.Modified());
    QVERIFY(doc.CanUndo());
    doc.Undo();
    QVERIFY(doc.CanRedo());
    doc.Redo();
    doc.Load("new text");
    QVERIFY(!doc.CanUndo());
    QVERIFY(!doc.CanRedo());
    QVERIFY(doc.Modified());            // left as it was
    doc.SetModified(false);
    doc.Replace(StoragePos(0), 0, "y", EditKind::Typing);
    // Cleared again after the edit, so there is a step to forget while the flag is off. Clear()
    // must drop the first and leave the second alone.
    doc.SetModified(false);
    doc.Clear();
    QVERIFY(!doc.CanUndo());
    QVERIFY(!doc.Modified());
    QCOMPARE(doc.Size(), std::size_t(0));
    // No bytes, but still one empty line.
    QCOMPARE(doc.LineCount(), std::size_t(1));
}

void TestDocument::listenersSeeEachChange()
{
    // Holds what the notification says next to what the document itself says at that moment, so
    // that a listener called too early would be noticed.
    struct Seen {
        std::size_t position, removed, added;
        ChangeKind kind;
        std::uint64_t revision, documentRevision;
        std::string text;
    };
    Document doc;
    std::vector<Seen> seen;
    const int id = doc.AddListener([&](const Document::Change& c) {
        seen.push_back({c.position.value, c.removed, c.added, c.kind, c.revision, doc.Revision(), doc.Text()});
    });
    // A listener that removes itself while it runs does not disturb the others.
    int once = 0;
    // Declared ahead of the listener because the lambda captures it by reference and AddListener()
    // returns the id only afterwards. It is set before the first change calls the listener.
    int selfRemoving = 0;
    selfRemoving = doc.AddListener([&](const Document::Change&) {
        ++once;
        doc.RemoveListener(selfRemoving);
    });

    doc.Load("hello");
    // "ell" becomes "EY": 3 bytes removed and 2 added at 1. The Undo below must report the same
    // place with the two numbers swapped.
    doc.Replace(StoragePos(1), 3, "EY", EditKind::Typing);
    doc.Replace(StoragePos(0), 0, "", EditKind::Typing);   // no change, no notification
    doc.Undo();
    doc.Redo();
    // Clear() is reported as a load that removes all 4 bytes and adds none.
    doc.Clear();
    doc.RemoveListener(id);
    doc.Replace(StoragePos(0), 0, "x", EditKind::Typing);

    QCOMPARE(once, 1);
    // Load, replace, Undo, Redo and Clear. The empty replace is silent and the last one comes
    // after the listener was removed.
    QCOMPARE(seen.size(), std::size_t(5));
    const auto L = ChangeKind::Load;
    const auto E = ChangeKind::Edit;
    const auto U = ChangeKind::Undo;
    const auto R = ChangeKind::Redo;
    // The no-op replace counts no revision.
    const std::vector<std::tuple<std::size_t, std::size_t, std::size_t, ChangeKind, std::uint64_t, std::string>> expected{
        {0, 0, 5, L, 1, "hello"}, {1, 3, 2, E, 2, "hEYo"}, {1, 2, 3, U, 3, "hello"}, {1, 3, 2, R, 4, "hEYo"},
        {0, 4, 0, L, 5, ""}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [position, removed, added, kind, revision, text] = expected[i];
        QCOMPARE(seen[i].position, position);
        QCOMPARE(seen[i].removed, removed);
        QCOMPARE(seen[i].added, added);
        QCOMPARE(seen[i].kind, kind);
        QCOMPARE(seen[i].revision, revision);
        QCOMPARE(seen[i].documentRevision, revision);   // the listener runs after the change
        QCOMPARE(seen[i].text, text);
    }
    QCOMPARE(doc.Revision(), std::uint64_t(6));   // changes nobody listens to count too
}

void TestDocument::randomEditsAgreeWithModel_data()
{
    // 0 stands for the default limits; any other value goes through Small().
    QTest::addColumn<qulonglong>("chunk");
    QTest::addColumn<int>("steps");
    QTest::newRow("tiny chunks") << 4ull << 3000;
    QTest::newRow("small chunks") << 64ull << 3000;
    QTest::newRow("usual chunks") << 0ull << 200;
}

// Thousands of random edits, undos and redos on the document and on a plain string;
// after each step the bytes and every line start must agree. A failure prints
// the seed; VEMTOR_SEED=<seed> repeats the run.
void TestDocument::randomEditsAgreeWithModel()
{
    QFETCH(qulonglong, chunk);
    QFETCH(int, steps);
    const ChunkLimits usual;
    const char* fixed = std::getenv("VEMTOR_SEED");
    // Text that is not a number would be read as the seed 0.
    const std::uint64_t seed = fixed ? std::strtoull(fixed, nullptr, 10) : std::random_device{}();
    std::mt19937_64 random(seed);
    // A number from 0 to n - 1, or 0 for n = 0, which would otherwise divide by zero. Each call
    // with a positive n uses up one random number, so adding, dropping or reordering calls changes
    // what an old seed replays.
    const auto pick = [&random](std::size_t n) { return n ? std::size_t(random() % n) : 0; };
    // Breaks and byte 0 often, the rest now and then.
    const auto randomText = [&](std::size_t length) {
        static const char common[] = {'a', 'b', '\r', '\n', '\0', ' '};
        std::string text(length, ' ');
        for (char& c : text)
            c = pick(4) ? common[pick(sizeof common)] : static_cast<char>(pick(256));
        return text;
    };
    // Big inserts reach across many chunks.
    const std::size_t big = chunk ? chunk * 40 : usual.target * 3;

    Document doc(chunk ? Small(chunk) : usual);
    std::string model = randomText(pick(big));
    doc.Load(model);
    std::vector<std::string> undone, redone;   // the texts Undo and Redo give back, the next last
    for (int step = 0; step < steps; ++step) {
        // Of 20 values one is an Undo, one a Load and one a Redo; 3 and 4 are large edits, and the
        // other 15 remove and insert at most two bytes each.
        const std::size_t what = pick(20);
        std::string action;
        if (what == 0 || what == 2) {
            const bool undo = what == 0;
            auto& from = undo ? undone : redone;
            const bool had = !from.empty();
            // With an empty stack the call must report that nothing happened; the comparison of
            // the texts below then shows that nothing did.
            QCOMPARE((undo ? doc.Undo() : doc.Redo()).has_value(), had);
            if (had) {
                (undo ? redone : undone).push_back(model);
                model = std::move(from.back());
                from.pop_back();
            }
            action = undo ? "Undo" : "Redo";
        } else if (what == 1) {
            model = randomText(pick(big));
            doc.Load(model);
            undone.clear();
            redone.clear();
            action = "Load";
        } else {
            const std::size_t pos = pick(model.size() + 1);
            // The small edits pick a length without looking at what is left behind pos, so it is
            // cut to that: at the end of the text nothing can be removed.
            const std::size_t remove = std::min(what < 5 ? pick(model.size() - pos + 1) : pick(3), model.size() - pos);
            const std::string insert = randomText(what < 5 ? pick(big) : pick(3));
            // The document makes no step of such an edit. Pushing the model here would put the two
            // histories out of step.
            if (remove == 0 && insert.empty())
                continue;
            undone.push_back(model);
            redone.clear();
            model.replace(pos, remove, insert);
            // Each edit is its own step: no run is ever extended here.
            doc.EndUndoRun();
            doc.Replace(StoragePos(pos), remove, insert, EditKind::Command);
            action = "Replace(" + std::to_string(pos) + ", " + std::to_string(remove) + ", " + std::to_string(insert.size())
                + " bytes)";
        }
        std::string problem = Disagreement(doc, model);
        // A step wrongly joined or lost leaves the text correct until some later Undo; the counts
        // show it at the step where it happens.
        if (problem.empty() && (doc.UndoSteps() != undone.size() || doc.RedoSteps() != redone.size()))
            problem = "the history holds other steps";
        QVERIFY2(problem.empty(), ("seed " + std::to_string(seed) + ", step " + std::to_string(step) + " " + action + ": "
                                   + problem).c_str());
    }
}

// Creates a QCoreApplication without any GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestDocument)
#include "test_document.moc"
