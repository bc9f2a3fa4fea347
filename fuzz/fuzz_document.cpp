// The document against a plain string: random replaces of every kind, undo
// and redo, loads and ends of undo runs, with tiny chunks so that edits cross chunk
// boundaries. After each step the bytes, the size, the line count, every
// line's start and end, the line of a few positions and the break Enter
// inserts agree with what the string says, the layout of chunks and the undo
// history holds, and each change was told once, with its kind and the next
// revision. Now and then one allocation of an operation fails (the input says
// which): the operation then leaves the document as it was and tells no
// listener.
#include "chunked_text.h"
#include "document.h"
#include "fuzz_input.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// When armed, the allocation that finds `allocationsLeft` at 0 throws.
bool armed = false;
long allocationsLeft = 0;

void* Allocate(std::size_t size, std::size_t alignment = 0)
{
    if (armed && allocationsLeft-- == 0) {
        armed = false;
        throw std::bad_alloc();
    }
    size = size ? size : 1;
    void* p = alignment ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment) : std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return Allocate(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return Allocate(size, std::size_t(a)); }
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

// Line starts of a text: after CR LF, a lone CR and a lone LF.
std::vector<std::size_t> LineStarts(const std::string& text)
{
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        if (text[i] == '\r' || text[i] == '\n') starts.push_back(i + 1);
    }
    return starts;
}

LineBreak FirstBreak(const std::string& text)
{
    const std::size_t at = text.find_first_of("\r\n");
    if (at == std::string::npos) return LineBreak::Lf;
    if (text[at] == '\n') return LineBreak::Lf;
    return at + 1 < text.size() && text[at + 1] == '\n' ? LineBreak::CrLf : LineBreak::Cr;
}

// The model: the text, the whole texts Undo and Redo give back, the saved
// one, and what decides whether the next edit extends the last step.
struct Model {
    std::string text;
    LineBreak newLine = LineBreak::Lf;
    std::vector<std::string> undo; // undo.back(): the text Undo gives back
    std::vector<std::string> redo; // redo.back(): the text Redo gives back
    bool modified = false;
    std::optional<std::size_t> saved = 0; // undo.size() when the text was the saved one
    EditKind kind = EditKind::Command;
    bool open = false;
    std::size_t position = 0; // where the step's text starts
    std::size_t added = 0;    // and its length
    std::string removed;      // what the step took out

    static bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    void Replace(std::size_t pos, std::size_t removeCount, const std::string& insert, EditKind editKind)
    {
        pos = std::min(pos, text.size());
        removeCount = std::min(removeCount, text.size() - pos);
        if (removeCount == 0 && insert.empty()) return;
        const std::string old = text;
        const std::string taken = text.substr(pos, removeCount);
        text.replace(pos, removeCount, insert);
        modified = true;
        // Typing extends typing at its end, and a run of deleting where it
        // stopped; deleting extends deleting next to it. No run goes on where
        // a word starts after blanks.
        const bool typing = editKind == EditKind::Typing && removeCount == 0;
        const bool typedOn = typing && kind == EditKind::Typing && pos == position + added &&
                             !(added > 0 && Blank(old[pos - 1]) && !Blank(insert[0]));
        const bool typedWhereDeleted = typing && kind == EditKind::Deleting && added == 0 && pos == position;
        const bool deleting = editKind == EditKind::Deleting && kind == EditKind::Deleting && insert.empty() &&
                              added == 0 && !removed.empty();
        const bool backspace = deleting && pos + removeCount == position &&
                               !(Blank(taken.back()) && !Blank(removed.front()));
        const bool forward = deleting && pos == position && !(Blank(removed.back()) && !Blank(taken.front()));
        if (open && (typedOn || typedWhereDeleted || backspace || forward)) {
            if (editKind == EditKind::Typing) {
                added += insert.size();
            } else {
                removed = backspace ? taken + removed : removed + taken;
                position = pos;
            }
            kind = editKind;
            return;
        }
        undo.push_back(old);
        redo.clear();
        if (saved && *saved >= undo.size()) saved.reset();
        kind = editKind;
        open = true;
        position = pos;
        added = insert.size();
        removed = taken;
    }

    void Undo(bool back)
    {
        auto& from = back ? undo : redo;
        auto& to = back ? redo : undo;
        if (from.empty()) return;
        to.push_back(text);
        text = std::move(from.back());
        from.pop_back();
        open = false;
        modified = !(saved && *saved == undo.size());
    }

    void Load(std::string loaded)
    {
        text = std::move(loaded);
        newLine = FirstBreak(text);
        undo.clear();
        redo.clear();
        open = false;
        saved = modified ? std::nullopt : std::optional<std::size_t>(0);
    }
};

// Fuzz bytes made into text with plenty of line breaks.
std::string Insertion(FuzzInput& input, std::size_t length)
{
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char b = input.Byte();
        if ((b & 0xC0) == 0) out += "\r\n"[b & 1];
        else out += static_cast<char>(b);
    }
    return out;
}

void Agree(const Document& document, const Model& model, FuzzInput& input)
{
    const std::string& text = model.text;
    FUZZ_CHECK(document.Size() == text.size());
    FUZZ_CHECK(document.Text() == text);
    const std::size_t from = input.Byte() % (text.size() + 1);
    const std::size_t count = input.Byte();
    FUZZ_CHECK(document.Bytes(from, count) == text.substr(from, count));
    const auto starts = LineStarts(text);
    FUZZ_CHECK(document.LineCount() == starts.size());
    for (std::size_t line = 0; line < starts.size(); ++line) {
        FUZZ_CHECK(document.LineStart(LineIndex(line)).value == starts[line]);
        std::size_t end = text.size();
        if (line + 1 < starts.size()) {
            end = starts[line + 1] - 1;
            if (text[end] == '\n' && end > starts[line] && text[end - 1] == '\r') --end;
        }
        FUZZ_CHECK(document.LineEnd(LineIndex(line)).value == end);
    }
    const auto lineOf = [&](std::size_t pos) {
        return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin()) - 1;
    };
    for (const std::size_t pos : {std::size_t{0}, text.size(), from, input.Byte() % (text.size() + 1)})
        FUZZ_CHECK(document.LineOf(StoragePos(pos)).value == lineOf(pos));
    FUZZ_CHECK(document.NewLineBreak() == model.newLine);
    FUZZ_CHECK(document.CanUndo() == !model.undo.empty());
    FUZZ_CHECK(document.CanRedo() == !model.redo.empty());
    FUZZ_CHECK(document.UndoSteps() == model.undo.size());
    FUZZ_CHECK(document.RedoSteps() == model.redo.size());
    FUZZ_CHECK(document.Modified() == model.modified);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ChunkLimits tiny{8, 16, 4};
    FuzzInput input(data, size);
    Document document(tiny);
    document.SetClock([] { return std::chrono::steady_clock::time_point{}; }); // no pause ends a run
    Model model;
    std::uint64_t heard = 0;
    ChangeKind heardKind = ChangeKind::Edit;
    document.AddListener([&](const Document::Change& change) {
        FUZZ_CHECK(change.revision == document.Revision());
        ++heard;
        heardKind = change.kind;
    });
    std::optional<long> failAt; // the allocation of the next operation that fails
    // Runs one operation of the document, with the chosen allocation failing;
    // true when it completed. A change it makes must be told once, as `kind`.
    const auto attempt = [&](ChangeKind kind, const auto& operation) {
        const std::uint64_t heardBefore = heard;
        if (failAt) {
            allocationsLeft = *failAt;
            armed = true;
            failAt.reset();
        }
        try {
            operation();
        } catch (const std::bad_alloc&) {
            armed = false;
            FUZZ_CHECK(heard == heardBefore);
            return false;
        }
        armed = false;
        FUZZ_CHECK(heard - heardBefore <= 1);
        FUZZ_CHECK(heard == heardBefore || heardKind == kind);
        return true;
    };
    for (int step = 0; step < 64 && size > 0; ++step) {
        const unsigned char op = input.Byte();
        switch (op % 8) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const EditKind kind = op % 4 == 0 ? EditKind::Typing : op % 4 == 1 ? EditKind::Deleting : EditKind::Command;
            const std::size_t low = input.Byte();
            const std::size_t pos = (low | std::size_t{input.Byte()} << 8) % (model.text.size() + 2);
            const std::size_t removeCount = (op >> 3) % 4 == 0 ? input.Byte() : input.Byte() % 4;
            const std::string insert = Insertion(input, (op >> 5) % 4 == 0 ? input.Byte() % 64 : input.Byte() % 4);
            const std::uint64_t heardBefore = heard;
            const std::size_t at = std::min(pos, model.text.size());
            const bool changes = !insert.empty() || std::min(removeCount, model.text.size() - at) > 0;
            if (attempt(ChangeKind::Edit, [&] { document.Replace(StoragePos(pos), removeCount, insert, kind); })) {
                FUZZ_CHECK((heard != heardBefore) == changes);
                model.Replace(pos, removeCount, insert, kind);
            }
            break;
        }
        case 4:
        case 5: {
            // Undo, and now and then Redo.
            const bool back = op % 8 == 4 || !(op & 0x80);
            const bool hadStep = back ? !model.undo.empty() : !model.redo.empty();
            const std::string old = model.text;
            std::optional<Document::Restored> range;
            if (!attempt(back ? ChangeKind::Undo : ChangeKind::Redo,
                         [&] { range = back ? document.Undo() : document.Redo(); }))
                break;
            model.Undo(back);
            FUZZ_CHECK(range.has_value() == hadStep);
            if (range) {
                // The range holds all that changed: the text around it is as it was.
                const std::string& text = model.text;
                const std::size_t from = range->from.value, to = range->to.value;
                FUZZ_CHECK(from <= to && to <= text.size());
                FUZZ_CHECK(range->caret == range->to);
                const std::size_t after = text.size() - to;
                FUZZ_CHECK(from + after <= old.size());
                FUZZ_CHECK(text.compare(0, from, old, 0, from) == 0);
                FUZZ_CHECK(text.compare(to, after, old, old.size() - after, after) == 0);
            }
            break;
        }
        case 6: {
            std::string loaded = Insertion(input, input.Byte() % 128);
            // Chunks cut by the usual limits now and then: the document takes them on.
            const bool completed = attempt(ChangeKind::Load, [&] {
                if (op & 0x80) document.Load(ChunkedText(loaded, op & 0x40 ? ChunkLimits{} : tiny));
                else document.Load(loaded);
            });
            if (completed) model.Load(std::move(loaded));
            break;
        }
        case 7:
            if (op & 0x80) {
                failAt = input.Byte();
                break;
            }
            if (op & 0x40) {
                // A conversion's step: a range mapped chunk by chunk (ASCII letters
                // to upper case) and put back as new chunks.
                const std::size_t pos = input.Byte() % (model.text.size() + 1);
                const std::size_t count = input.Byte() % (model.text.size() - pos + 1);
                std::string mapped = model.text.substr(pos, count);
                for (char& c : mapped)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
                const auto upper = [](const char* in, std::size_t n, char* out) {
                    for (std::size_t i = 0; i < n; ++i) out[i] = in[i] >= 'a' && in[i] <= 'z' ? static_cast<char>(in[i] - 32) : in[i];
                };
                if (attempt(ChangeKind::Edit, [&] {
                        ChunkedText copy = document.Chunks().MapCopy(pos, count, upper, true);
                        copy.CheckInvariants();
                        document.Replace(StoragePos(pos), count, std::move(copy), document.Storage());
                    }))
                    model.Replace(pos, count, mapped, EditKind::Command);
                break;
            }
            document.EndUndoRun();
            model.open = false;
            break;
        }
        Agree(document, model, input);
        document.CheckInvariants();
        FUZZ_CHECK(document.Revision() == heard);
        if (input.Empty()) break;
    }
    return 0;
}
