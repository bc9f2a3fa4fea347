// The document: its bytes, its line index, the one-step undo, the modified
// flag and the change notifications.
#include "chunked_text.h"
#include "document.h"
#include "edit_control.h"

#include <QTest>

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Starts = std::vector<std::size_t>;

struct Edit {
    std::size_t pos = 0;
    std::size_t remove = 0;
    std::string insert;
    EditKind kind = EditKind::Command;
    bool endRunBefore = false;   // the caret moved before this edit
    bool undo = false;           // an Undo instead of the replace
};
using Edits = std::vector<Edit>;

std::string Bytes(const QByteArray& bytes) { return std::string(bytes.constData(), std::size_t(bytes.size())); }

// Line starts of a text by the plain rule: after CR LF, after a lone CR, after a lone LF.
Starts ModelStarts(const std::string& text)
{
    Starts starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            starts.push_back(i + 1);
    }
    return starts;
}

// Compares everything the document says about its text and lines with the
// model; returns a description of the first difference, or an empty string.
std::string Disagreement(const Document& doc, const std::string& model)
{
    try {
        doc.CheckInvariants();
    } catch (const std::logic_error& broken) {
        return broken.what();
    }
    if (doc.Size() != model.size())
        return "size " + std::to_string(doc.Size()) + " instead of " + std::to_string(model.size());
    if (doc.Text() != model)
        return "the bytes differ";
    const Starts starts = ModelStarts(model);
    if (doc.LineCount() != starts.size())
        return "line count " + std::to_string(doc.LineCount()) + " instead of " + std::to_string(starts.size());
    for (std::size_t line = 0; line < starts.size(); ++line) {
        if (doc.LineStart(line) != starts[line])
            return "line " + std::to_string(line) + " starts at " + std::to_string(doc.LineStart(line))
                + " instead of " + std::to_string(starts[line]);
        const std::size_t next = line + 1 < starts.size() ? starts[line + 1] : model.size();
        std::size_t end = next;
        if (line + 1 < starts.size())
            end = next >= 2 && model[next - 1] == '\n' && model[next - 2] == '\r' ? next - 2 : next - 1;
        if (doc.LineEnd(line) != end)
            return "line " + std::to_string(line) + " ends at " + std::to_string(doc.LineEnd(line));
        for (std::size_t pos : {starts[line], next > starts[line] ? next - 1 : starts[line]}) {
            if (pos <= model.size() && doc.LineOf(pos) != (pos == next && line + 1 < starts.size() ? line + 1 : line))
                return "position " + std::to_string(pos) + " is in line " + std::to_string(doc.LineOf(pos));
        }
    }
    if (doc.LineOf(model.size()) != starts.size() - 1)
        return "the end is not in the last line";
    return {};
}

// Chunks of about `chunk` bytes, so that short texts cross many chunk boundaries.
ChunkLimits Small(std::size_t chunk) { return {chunk, chunk * 2, chunk / 4}; }

}  // namespace

Q_DECLARE_METATYPE(Starts)
Q_DECLARE_METATYPE(Edits)
Q_DECLARE_METATYPE(LineBreak)

class TestDocument : public QObject {
    Q_OBJECT
private slots:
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
    QTest::newRow("LF CR is two breaks") << QByteArray("ab\n\rcd") << Starts{0, 3, 4};
    QTest::newRow("CR CR LF") << QByteArray("ab\r\r\ncd") << Starts{0, 3, 5};
    QTest::newRow("ends with CR LF") << QByteArray("ab\r\n") << Starts{0, 4};
    QTest::newRow("ends with lone CR") << QByteArray("ab\r") << Starts{0, 3};
    QTest::newRow("only breaks") << QByteArray("\n\r\n\r") << Starts{0, 1, 3, 4};
    QTest::newRow("byte 0 is no break") << QByteArray("a\0b\nc", 5) << Starts{0, 4};
}

void TestDocument::lineIndex()
{
    QFETCH(QByteArray, text);
    QFETCH(Starts, starts);
    const std::string bytes = Bytes(text);
    QCOMPARE(ModelStarts(bytes), starts);
    Document doc;
    doc.Load(bytes);
    const std::string problem = Disagreement(doc, bytes);
    QVERIFY2(problem.empty(), problem.c_str());
    // Every position, not only the ends of lines.
    for (std::size_t pos = 0; pos <= bytes.size(); ++pos) {
        std::size_t line = 0;
        while (line + 1 < starts.size() && starts[line + 1] <= pos)
            ++line;
        QCOMPARE(doc.LineOf(pos), line);
    }
}

void TestDocument::lineIndexAfterEdits_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Edits>("edits");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<Starts>("starts");
    QTest::newRow("LF after a CR joins them") << QByteArray("a\rb") << Edits{{2, 0, "\n"}} << QByteArray("a\r\nb") << Starts{0, 3};
    QTest::newRow("CR before an LF joins them") << QByteArray("a\nb") << Edits{{1, 0, "\r"}} << QByteArray("a\r\nb") << Starts{0, 3};
    QTest::newRow("between CR and LF splits them") << QByteArray("a\r\nb") << Edits{{2, 0, "x"}} << QByteArray("a\rx\nb") << Starts{0, 2, 4};
    QTest::newRow("deleting the LF of CR LF") << QByteArray("a\r\nb") << Edits{{2, 1, ""}} << QByteArray("a\rb") << Starts{0, 2};
    QTest::newRow("deleting the CR of CR LF") << QByteArray("a\r\nb") << Edits{{1, 1, ""}} << QByteArray("a\nb") << Starts{0, 2};
    QTest::newRow("deleting what stood between CR and LF") << QByteArray("a\rx\nb") << Edits{{2, 1, ""}} << QByteArray("a\r\nb") << Starts{0, 3};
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
            doc.Replace(edit.pos, edit.remove, edit.insert, edit.kind);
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
    const QByteArray lines("ab\r\ncd\ref\ngh\r\n\r\nij\n\rkl\r\r\nmn");
    Edit undo;
    undo.undo = true;
    QTest::newRow("insert spanning many chunks, undone and redone")
        << lines << Edits{{5, 0, std::string(200, 'x') + "\r\n\r" + std::string(90, 'y'), C}, undo, undo};
    QTest::newRow("delete across every chunk, undone")
        << lines << Edits{{1, std::size_t(lines.size()) - 2, "", C}, undo};
    QTest::newRow("replace across chunks with breaks")
        << lines << Edits{{3, 20, "\n\r\n\r", C}, {0, 4, "\r", C}, undo};
    QTest::newRow("CR, LF and CR LF typed in a run")
        << lines << Edits{{8, 0, "\r", T}, {9, 0, "\n", T}, {10, 0, "\r\n", T}, undo};
    QTest::newRow("Backspace run back over several chunks")
        << lines << Edits{{20, 1, "", D}, {19, 1, "", D}, {17, 2, "", D}, {10, 7, "", D}, {0, 10, "", D}, undo};
    QTest::newRow("Delete run, then typing where it stopped")
        << lines << Edits{{4, 1, "", D}, {4, 3, "", D}, {4, 0, "\r", T}, {5, 0, "\n", T}, undo, undo};
    QTest::newRow("everything deleted and typed again")
        << lines << Edits{{0, std::size_t(lines.size()), "", C}, {0, 0, "\r", T}, {1, 0, "\n", T}, undo};
}

void TestDocument::editsAcrossChunkBoundaries()
{
    QFETCH(QByteArray, text);
    QFETCH(Edits, edits);
    for (std::size_t chunk : {std::size_t(1), std::size_t(4), std::size_t(8)}) {
        Document doc(Small(chunk));
        std::string model = Bytes(text);
        doc.Load(model);
        std::string before;
        for (std::size_t i = 0; i < edits.size(); ++i) {
            const Edit& edit = edits[i];
            if (edit.undo) {
                QVERIFY(doc.Undo());
                std::swap(model, before);
            } else {
                // The rows' runs of Typing and Deleting all extend their step.
                const bool extends = i > 0 && !edits[i - 1].undo && edit.kind != EditKind::Command
                                     && edits[i - 1].kind != EditKind::Command;
                if (!extends)
                    before = model;
                doc.Replace(edit.pos, edit.remove, edit.insert, edit.kind);
                model.replace(edit.pos, edit.remove, edit.insert);
            }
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
    QTest::newRow("only LF grown to the chunk maximum") << repeat("\n", 64 * k) << Edits{{1, 0, std::string(64 * k - 1, '\n')}};
    QTest::newRow("CR LF where the text is cut into chunks") << repeat("\r\n", 300 * k + 1).mid(1) << Edits{};
    QTest::newRow("LF typed after a CR that ends a chunk") << repeat("ab\r", 64 * k) << Edits{{64 * k, 0, "\n"}, {64 * k + 1, 0, "\r"}};
    QTest::newRow("short lines turned long") << repeat("\n", 200 * k) << Edits{{1000, 150 * k, repeat("xy", 150 * k).toStdString()}};
}

void TestDocument::lineIndexOfLargeChunks()
{
    QFETCH(QByteArray, text);
    QFETCH(Edits, edits);
    std::string model = Bytes(text);
    Document doc;
    doc.Load(model);
    for (const Edit& edit : edits) {
        doc.Replace(edit.pos, edit.remove, edit.insert, edit.kind);
        model.replace(edit.pos, edit.remove, edit.insert);
    }
    const std::string problem = Disagreement(doc, model);
    QVERIFY2(problem.empty(), problem.c_str());
    const Starts starts = ModelStarts(model);
    std::size_t line = 0;
    for (std::size_t pos = 0; pos <= model.size(); ++pos) {
        while (line + 1 < starts.size() && starts[line + 1] <= pos)
            ++line;
        if (doc.LineOf(pos) != line)
            QFAIL(qPrintable(QString("position %1 is in line %2, not %3").arg(pos).arg(doc.LineOf(pos)).arg(line)));
    }
}

void TestDocument::newLineBreak_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<LineBreak>("lineBreak");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray() << LineBreak::Lf << QByteArray("\n");
    QTest::newRow("no break") << QByteArray("abc") << LineBreak::Lf << QByteArray("\n");
    QTest::newRow("CR LF first") << QByteArray("a\r\nb\nc\r") << LineBreak::CrLf << QByteArray("\r\n");
    QTest::newRow("LF first") << QByteArray("a\nb\r\nc") << LineBreak::Lf << QByteArray("\n");
    QTest::newRow("CR first") << QByteArray("a\rb\r\n") << LineBreak::Cr << QByteArray("\r");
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
    doc.Replace(0, doc.Size(), "x\ry\n", EditKind::Command);
    QCOMPARE(doc.NewLineBreak(), lineBreak);
    doc.Clear();
    QCOMPARE(doc.NewLineBreak(), LineBreak::Lf);
}

void TestDocument::everyByteKept()
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    Document doc;
    doc.Load(all + all);
    QCOMPARE(doc.Size(), std::size_t(512));
    QCOMPARE(doc.Text(), all + all);
    for (std::size_t i = 0; i < 512; ++i)
        QCOMPARE(int(doc.At(i)), int(i % 256));
    // Typed in the middle, byte 0 first.
    doc.Replace(256, 0, all, EditKind::Typing);
    QCOMPARE(doc.Text(), all + all + all);
    QCOMPARE(doc.Bytes(0, 3), std::string("\0\1\2", 3));
    QCOMPARE(doc.Bytes(766, 10), std::string("\xFE\xFF"));   // clipped at the end
    QCOMPARE(doc.Bytes(800, 10), std::string());
    std::string spans;
    doc.ForEachSpan(10, 700, [&spans](std::string_view span) { spans.append(span); });
    QCOMPARE(spans, (all + all + all).substr(10, 700));
}

void TestDocument::undo_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Edits>("edits");
    QTest::addColumn<QByteArray>("undone");
    QTest::addColumn<qulonglong>("from");
    QTest::addColumn<qulonglong>("to");
    const auto T = EditKind::Typing;
    const auto D = EditKind::Deleting;
    const auto C = EditKind::Command;
    QTest::newRow("typing run") << QByteArray("ab") << Edits{{2, 0, "x", T}, {3, 0, "y", T}, {4, 0, "\r\n", T}, {6, 0, "z", T}}
                                << QByteArray("ab") << 2ull << 2ull;
    QTest::newRow("typed over a selection, then typing") << QByteArray("hello world") << Edits{{0, 5, "o", T}, {1, 0, "k", T}}
                                                         << QByteArray("hello world") << 0ull << 5ull;
    QTest::newRow("Backspace run") << QByteArray("abcdef") << Edits{{5, 1, "", D}, {4, 1, "", D}, {3, 1, "", D}}
                                   << QByteArray("abcdef") << 3ull << 6ull;
    QTest::newRow("Delete run") << QByteArray("abcdef") << Edits{{2, 1, "", D}, {2, 1, "", D}, {2, 1, "", D}}
                                << QByteArray("abcdef") << 2ull << 5ull;
    QTest::newRow("selection deleted, then Delete") << QByteArray("hello world") << Edits{{0, 5, "", D}, {0, 1, "", D}}
                                                    << QByteArray("hello world") << 0ull << 6ull;
    QTest::newRow("typing elsewhere starts a step") << QByteArray("abc") << Edits{{3, 0, "x", T}, {0, 0, "y", T}, {1, 0, "z", T}}
                                                    << QByteArray("abcx") << 0ull << 0ull;
    QTest::newRow("caret moved between keys") << QByteArray("abc") << Edits{{3, 0, "x", T}, {4, 0, "y", T, true}}
                                              << QByteArray("abcx") << 4ull << 4ull;
    QTest::newRow("Backspace after typing") << QByteArray("abc") << Edits{{3, 0, "x", T}, {3, 1, "", D}}
                                            << QByteArray("abcx") << 3ull << 4ull;
    // Typing where deleting stopped joins the step: Undo brings the deleted text back.
    QTest::newRow("typing after Backspace") << QByteArray("abc") << Edits{{2, 1, "", D}, {2, 0, "z", T}}
                                            << QByteArray("abc") << 2ull << 3ull;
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
        doc.Replace(edit.pos, edit.remove, edit.insert, edit.kind);
    }
    const std::string edited = doc.Text();
    doc.SetModified(false);
    QVERIFY(doc.CanUndo());
    const auto range = doc.Undo();
    QVERIFY(range.has_value());
    QCOMPARE(doc.Text(), Bytes(undone));
    QCOMPARE(qulonglong(range->first), from);
    QCOMPARE(qulonglong(range->second), to);
    QVERIFY(doc.Modified());
    // A second Undo reverses the first, and a third the second.
    QVERIFY(doc.Undo().has_value());
    QCOMPARE(doc.Text(), edited);
    QVERIFY(doc.Undo().has_value());
    QCOMPARE(doc.Text(), Bytes(undone));
    // Typing after an Undo never joins the restored text.
    doc.Replace(range->second, 0, "q", EditKind::Typing);
    doc.Undo();
    QCOMPARE(doc.Text(), Bytes(undone));
}

void TestDocument::undoWithoutStep()
{
    Document doc;
    QVERIFY(!doc.CanUndo());
    QVERIFY(!doc.Undo().has_value());
    doc.Load("abc");
    doc.Replace(1, 0, "", EditKind::Typing);   // nothing removed, nothing inserted: no change
    QVERIFY(!doc.CanUndo());
    QVERIFY(!doc.Modified());
    doc.Replace(1, 1, "x", EditKind::Command);
    doc.ForgetUndo();
    QVERIFY(!doc.CanUndo());
    QVERIFY(!doc.Undo().has_value());
    QCOMPARE(doc.Text(), std::string("axc"));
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
    QTest::newRow("typing that would extend a run past it") << QByteArray("abcdef") << Edits{{6, 0, "g", T}, {7, 0, "hi", T}} << true;
    QTest::newRow("typing where deleting stopped, past it") << QByteArray("abcdefgh") << Edits{{7, 1, "", D}, {7, 0, "xy", T}} << true;
    QTest::newRow("replace that grows past it") << QByteArray("abcdefgh") << Edits{{2, 2, "xyz", C}} << true;
    QTest::newRow("replace of the same length at it") << QByteArray("abcdefgh") << Edits{{0, 8, "\r\n\r\n\r\n\r\n", C}} << false;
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
    doc.SetCapacity(8);
    doc.Load(Bytes(text));
    for (std::size_t i = 0; i + 1 < edits.size(); ++i)
        doc.Replace(edits[i].pos, edits[i].remove, edits[i].insert, edits[i].kind);
    const std::string before = doc.Text();
    const bool couldUndo = doc.CanUndo();
    std::string undone = before;
    if (couldUndo) {
        doc.Undo();
        undone = doc.Text();
        doc.Undo();
    }
    doc.SetModified(false);
    int heard = 0;
    doc.AddListener([&heard](const Document::Change&) { ++heard; });
    const Edit& last = edits.back();
    try {
        doc.Replace(last.pos, last.remove, last.insert, last.kind);
        QVERIFY(!refused);
        QCOMPARE(doc.Text(), std::string(before).replace(last.pos, last.remove, last.insert));
    } catch (const TextTooLarge& e) {
        QVERIFY(refused);
        const std::length_error& asLengthError = e;
        QCOMPARE(std::string(asLengthError.what()), std::string("Text exceeds memo capacity"));
        QCOMPARE(doc.Text(), before);
        QCOMPARE(heard, 0);
        QVERIFY(!doc.Modified());
        QCOMPARE(doc.CanUndo(), couldUndo);
        doc.Undo();
        QCOMPARE(doc.Text(), undone);
    }
}

void TestDocument::loadForgetsUndoAndKeepsModified()
{
    Document doc;
    doc.Load("abc");
    QVERIFY(!doc.Modified());
    doc.Replace(0, 1, "x", EditKind::Typing);
    QVERIFY(doc.Modified());
    QVERIFY(doc.CanUndo());
    doc.Load("new text");
    QVERIFY(!doc.CanUndo());
    QVERIFY(doc.Modified());            // left as it was
    doc.SetModified(false);
    doc.Replace(0, 0, "y", EditKind::Typing);
    doc.SetModified(false);
    doc.Clear();
    QVERIFY(!doc.CanUndo());
    QVERIFY(!doc.Modified());
    QCOMPARE(doc.Size(), std::size_t(0));
    QCOMPARE(doc.LineCount(), std::size_t(1));
}

void TestDocument::listenersSeeEachChange()
{
    struct Seen {
        std::size_t position, removed, added;
        ChangeKind kind;
        std::uint64_t revision, documentRevision;
        std::string text;
    };
    Document doc;
    std::vector<Seen> seen;
    const int id = doc.AddListener([&](const Document::Change& c) {
        seen.push_back({c.position, c.removed, c.added, c.kind, c.revision, doc.Revision(), doc.Text()});
    });
    // A listener that removes itself while it runs does not disturb the others.
    int once = 0;
    int selfRemoving = 0;
    selfRemoving = doc.AddListener([&](const Document::Change&) {
        ++once;
        doc.RemoveListener(selfRemoving);
    });

    doc.Load("hello");
    doc.Replace(1, 3, "EY", EditKind::Typing);
    doc.Replace(0, 0, "", EditKind::Typing);   // no change, no notification
    doc.Undo();
    doc.Clear();
    doc.RemoveListener(id);
    doc.Replace(0, 0, "x", EditKind::Typing);

    QCOMPARE(once, 1);
    QCOMPARE(seen.size(), std::size_t(4));
    const auto L = ChangeKind::Load;
    const auto E = ChangeKind::Edit;
    const auto U = ChangeKind::Undo;
    // The no-op replace counts no revision.
    const std::vector<std::tuple<std::size_t, std::size_t, std::size_t, ChangeKind, std::uint64_t, std::string>> expected{
        {0, 0, 5, L, 1, "hello"}, {1, 3, 2, E, 2, "hEYo"}, {1, 2, 3, U, 3, "hello"}, {0, 5, 0, L, 4, ""}};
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
    QCOMPARE(doc.Revision(), std::uint64_t(5));   // changes nobody listens to count too
}

void TestDocument::randomEditsAgreeWithModel_data()
{
    QTest::addColumn<qulonglong>("chunk");
    QTest::addColumn<int>("steps");
    QTest::newRow("tiny chunks") << 4ull << 3000;
    QTest::newRow("small chunks") << 64ull << 3000;
    QTest::newRow("usual chunks") << 0ull << 200;
}

// Thousands of random edits and undos on the document and on a plain string;
// after each step the bytes and every line start must agree. A failure prints
// the seed; VEMTOR_SEED=<seed> repeats the run.
void TestDocument::randomEditsAgreeWithModel()
{
    QFETCH(qulonglong, chunk);
    QFETCH(int, steps);
    const ChunkLimits usual;
    const char* fixed = std::getenv("VEMTOR_SEED");
    const std::uint64_t seed = fixed ? std::strtoull(fixed, nullptr, 10) : std::random_device{}();
    std::mt19937_64 random(seed);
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
    std::string before;   // the text before the last undoable change
    bool canUndo = false;
    std::string undoneTo;
    for (int step = 0; step < steps; ++step) {
        const std::size_t what = pick(20);
        std::string action;
        if (what == 0 && canUndo) {
            const std::string now = model;
            doc.Undo();
            model = before;
            before = now;
            action = "Undo";
        } else if (what == 1) {
            model = randomText(pick(big));
            doc.Load(model);
            canUndo = false;
            action = "Load";
        } else {
            const std::size_t pos = pick(model.size() + 1);
            const std::size_t remove = std::min(what < 5 ? pick(model.size() - pos + 1) : pick(3), model.size() - pos);
            const std::string insert = randomText(what < 5 ? pick(big) : pick(3));
            if (remove == 0 && insert.empty())
                continue;
            before = model;
            model.replace(pos, remove, insert);
            // Each edit is its own step: no run is ever extended here.
            doc.EndUndoRun();
            doc.Replace(pos, remove, insert, EditKind::Command);
            canUndo = true;
            action = "Replace(" + std::to_string(pos) + ", " + std::to_string(remove) + ", " + std::to_string(insert.size())
                + " bytes)";
        }
        const std::string problem = Disagreement(doc, model);
        QVERIFY2(problem.empty(), ("seed " + std::to_string(seed) + ", step " + std::to_string(step) + " " + action + ": "
                                   + problem).c_str());
    }
}

QTEST_GUILESS_MAIN(TestDocument)
#include "test_document.moc"
