#include "document.h"

#include "chunked_text.h"
#include "memo_capacity.h"

#include <algorithm>
#include <map>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Chunks made by edits live on the heap, whose allocator keeps freed blocks
// for later; once the history lets go of many of them, their pages go back to
// the system. (Chunks in slabs, read from a file or made by a conversion,
// give back their own pages; trimming the heap for them would only cost.)
void GiveBackFreed(std::size_t bytes) noexcept
{
#if defined(__GLIBC__)
    if (bytes >= (std::size_t(8) << 20))
        malloc_trim(0);
#else
    (void)bytes;
#endif
}

LineBreak FirstBreak(const ChunkedText& text)
{
    if (text.BreakCount() == 0)
        return LineBreak::Lf;
    const std::size_t end = text.BreakEnd(0);
    if (text.At(end - 1) == '\r')
        return LineBreak::Cr;
    return end >= 2 && text.At(end - 2) == '\r' ? LineBreak::CrLf : LineBreak::Lf;
}

}  // namespace

struct Document::Impl {
    ChunkedText text;
    TextEncoding storage = TextEncoding::Utf8;
    LineBreak newLine = LineBreak::Lf;
    bool modified = false;
    std::uint64_t revision = 0;
    std::size_t capacity = kMemoCapacity;

    // One step of the history: [position, position + added) holds what replaced `removed`. Undo and Redo
    // swap the two, so a step reads the same way whichever side of it the text is on.
    struct Step {
        std::size_t position = 0;
        std::size_t added = 0;
        ChunkedText removed;
        EditKind kind = EditKind::Command;
        TextEncoding storage = TextEncoding::Utf8;   // of `removed`, when the step changed the storage
        bool storageChanged = false;
        bool hasCarets = false;                      // Undo and Redo put the caret at these
        std::size_t undoCaret = 0, redoCaret = 0;
        std::chrono::steady_clock::time_point grown; // when a run last grew
    };
    // [0, done) can be undone, [done, size) redone; steps[done - 1] may grow while `open`.
    std::vector<Step> steps;
    std::size_t done = 0;
    bool open = false;
    std::size_t held = 0;          // UndoBytes()
    std::uint64_t dropped = 0;     // steps dropped from the front since the last Load
    // dropped + done when the text was the saved one; nothing when no text of the history is.
    std::optional<std::uint64_t> saved = 0;
    std::size_t budget = 0;        // 0: the default
    Clock clock = [] { return std::chrono::steady_clock::now(); };

    static constexpr std::size_t kStepCost = sizeof(Step) + 64;   // what a step costs beside its text, roughly

    // Shared so that a listener removed while it runs lives to its end, and so
    // that notifying copies nothing that could fail after a change.
    std::map<int, std::shared_ptr<Listener>> listeners;
    int nextListener = 1;

    void Notify(const Change& change)
    {
        // A listener may add or remove listeners while it runs: those added
        // now hear of the next change, those removed hear no more.
        const int end = nextListener;
        for (auto it = listeners.begin(); it != listeners.end() && it->first < end;) {
            const int id = it->first;
            const std::shared_ptr<Listener> listener = it->second;
            if (*listener)
                (*listener)(change);
            it = listeners.upper_bound(id);
        }
    }

    void ClearHistory() noexcept
    {
        std::size_t freed = 0;
        for (const Step& step : steps)
            freed += step.removed.HeapBytes();
        steps.clear();
        GiveBackFreed(freed);
        done = 0;
        open = false;
        held = 0;
        dropped = 0;
    }

    void TakeLoad(ChunkedText loaded, TextEncoding loadedStorage)
    {
        const std::size_t oldSize = text.Size();
        const LineBreak loadedBreak = FirstBreak(loaded);   // may allocate: before anything changes
        ClearHistory();
        saved = modified ? std::nullopt : std::optional<std::uint64_t>(0);
        text = std::move(loaded);
        storage = StorageOf(loadedStorage);
        newLine = loadedBreak;
        Changed(Change{StoragePos(0), oldSize, text.Size(), ChangeKind::Load, 0});
    }

    // Room for one more step, made before the text changes: the step then goes in without failing.
    void ReserveStep()
    {
        if (steps.size() > done || steps.capacity() > steps.size())
            return;
        steps.reserve(std::max<std::size_t>(16, steps.size() * 2));
    }

    // A command's step, once its new text is in (it replaced [position, position + removedCount) by
    // `added` bytes and took out `removed`): the history takes it, the storage becomes `newStorage`, and
    // the change is told; the step goes in without failing (ReserveStep made the room).
    void CommitCommand(ChunkedText removed, std::size_t position, std::size_t removedCount, std::size_t added,
                       TextEncoding newStorage)
    {
        Step step;
        step.removed = std::move(removed);
        step.position = position;
        step.added = added;
        step.kind = EditKind::Command;
        step.storage = storage;
        step.storageChanged = newStorage != storage;
        step.grown = clock();
        storage = newStorage;
        PushStep(std::move(step));
        modified = true;
        Changed(Change{StoragePos(position), removedCount, added, ChangeKind::Edit, 0});
    }

    // After a change made a new step: the steps to redo go, the new one comes in, and the oldest go while
    // the history holds more than its budget. Nothing here fails (ReserveStep made the room).
    void PushStep(Step&& step) noexcept
    {
        std::size_t heapFreed = 0;
        for (std::size_t i = done; i < steps.size(); ++i) {
            held -= steps[i].removed.Size() + kStepCost;
            heapFreed += steps[i].removed.HeapBytes();
        }
        steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(done), steps.end());
        if (saved && *saved > dropped + done)
            saved.reset();   // it was a text to redo
        held += step.removed.Size() + kStepCost;
        steps.push_back(std::move(step));
        ++done;
        open = true;
        heapFreed += Trim();
        GiveBackFreed(heapFreed);
    }

    std::size_t Budget() const { return budget ? budget : 2 * text.Size() + kUndoBudgetFloor; }

    // Over the budget, down to nine tenths of it: the steps after those dropped move up at most once
    // in a while, however many small steps there are. Returns the heap bytes the dropped steps held.
    std::size_t Trim() noexcept
    {
        const std::size_t limit = Budget();
        if (held <= limit)
            return 0;
        std::size_t drop = 0;
        std::size_t left = held;
        std::size_t heap = 0;
        while (left > limit / 10 * 9 && drop + 1 < done) {
            left -= steps[drop].removed.Size() + kStepCost;
            heap += steps[drop].removed.HeapBytes();
            ++drop;
        }
        if (drop == 0)
            return 0;
        steps.erase(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(drop));
        held = left;
        done -= drop;
        dropped += drop;
        if (saved && *saved < dropped)
            saved.reset();
        return heap;
    }

    // Undo (steps[done - 1]) or Redo (steps[done]): swaps the step's text with the text's.
    std::optional<Restored> Swap(bool undo)
    {
        if (undo ? done == 0 : done == steps.size())
            return std::nullopt;
        Step& step = steps[undo ? done - 1 : done];
        const std::size_t position = step.position;
        const std::size_t out = step.added;
        const std::size_t in = step.removed.Size();
        ChunkedText taken = text.Replace(position, out, std::move(step.removed));   // all or nothing
        held = held - in + taken.Size();
        step.removed = std::move(taken);
        step.added = in;
        if (step.storageChanged)
            std::swap(step.storage, storage);
        if (undo)
            --done;
        else
            ++done;
        open = false;
        modified = !(saved && *saved == dropped + done);
        const std::size_t caret = step.hasCarets ? (undo ? step.undoCaret : step.redoCaret) : position + in;
        Changed(Change{StoragePos(position), out, in, undo ? ChangeKind::Undo : ChangeKind::Redo, 0});
        return Restored{StoragePos(position), StoragePos(position + in), StoragePos(std::min(caret, text.Size()))};
    }

    // After a change is complete, which nothing from here on undoes.
    void Changed(Change change)
    {
        change.revision = ++revision;
#ifndef NDEBUG
        Check();
#endif
        Notify(change);
    }

    void Check() const
    {
        text.CheckInvariants();
        if (done > steps.size())
            throw std::logic_error("Document: more steps done than the history holds");
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            // The steps on either side of the text refer to it as it is.
            if ((i + 1 == done || i == done)
                && (step.position > text.Size() || step.added > text.Size() - step.position))
                throw std::logic_error("Document: an undo step reaches past the text");
            if (!(step.removed.Limits() == text.Limits()))
                throw std::logic_error("Document: an undo step has other chunk limits than the text");
            step.removed.CheckInvariants();
            bytes += step.removed.Size() + kStepCost;
        }
        if (bytes != held)
            throw std::logic_error("Document: the history's size is counted wrong");
        if (saved && *saved < dropped)
            throw std::logic_error("Document: the saved text is a dropped step's");
    }
};

Document::Document() : impl_(std::make_unique<Impl>()) {}

Document::Document(const ChunkLimits& limits) : impl_(std::make_unique<Impl>())
{
    impl_->text.SetLimits(limits);
}

Document::~Document() = default;

std::size_t Document::Size() const { return impl_->text.Size(); }

unsigned char Document::At(std::size_t pos) const { return impl_->text.At(pos); }

std::string Document::Bytes(std::size_t pos, std::size_t count) const
{
    std::string out;
    impl_->text.CopyTo(pos, count, out);
    return out;
}

std::string Document::Text() const { return Bytes(0, Size()); }

void Document::ForEachSpan(std::size_t pos, std::size_t count,
                           const std::function<void(std::string_view)>& visit) const
{
    impl_->text.ForEachSpan(pos, count, visit);
}

std::size_t Document::LineCount() const { return impl_->text.BreakCount() + 1; }

StoragePos Document::LineStart(LineIndex line) const
{
    return StoragePos(line.value == 0 ? 0 : impl_->text.BreakEnd(line.value - 1));
}

StoragePos Document::LineEnd(LineIndex line) const
{
    const auto& t = impl_->text;
    if (line.value + 1 >= LineCount())
        return StoragePos(t.Size());
    const std::size_t next = t.BreakEnd(line.value);
    if (next >= 2 && t.At(next - 1) == '\n' && t.At(next - 2) == '\r')
        return StoragePos(next - 2);
    return StoragePos(next - 1);
}

LineIndex Document::LineOf(StoragePos pos) const { return LineIndex(impl_->text.BreaksUpTo(pos.value)); }

LineBreak Document::NewLineBreak() const { return impl_->newLine; }

std::string_view Document::NewLineBytes() const
{
    switch (impl_->newLine) {
    case LineBreak::Lf: return "\n";
    case LineBreak::Cr: return "\r";
    case LineBreak::CrLf: break;
    }
    return "\r\n";
}

void Document::Replace(StoragePos at, std::size_t removeCount, std::string_view insert, EditKind kind)
{
    auto& d = *impl_;
    const std::size_t pos = std::min(at.value, d.text.Size());
    removeCount = std::min(removeCount, d.text.Size() - pos);
    if (removeCount == 0 && insert.empty())
        return;
    if (insert.size() > removeCount && d.text.Size() - removeCount + insert.size() > d.capacity)
        throw TextTooLarge();

    // Each branch makes its one change of the text (which either completes or
    // throws having changed nothing), then records the step with moves alone.
    const auto now = d.clock();
    Impl::Step* last = d.open && d.done > 0 ? &d.steps[d.done - 1] : nullptr;
    if (last && now - last->grown >= kRunPause)
        last = nullptr;
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    if (last && kind == EditKind::Typing && last->kind == EditKind::Typing && removeCount == 0
        && pos == last->position + last->added
        && !(last->added > 0 && blank(d.text.At(pos - 1)) && !blank(static_cast<unsigned char>(insert[0])))) {
        d.text.Insert(pos, insert);
        last->added += insert.size();
        last->grown = now;
    } else if (last && kind == EditKind::Typing && last->kind == EditKind::Deleting && last->added == 0
               && removeCount == 0 && pos == last->position) {
        // Typing where the deleting stopped: one Undo restores the deleted text.
        d.text.Insert(pos, insert);
        last->kind = EditKind::Typing;
        last->added = insert.size();
        last->grown = now;
    } else if (last && kind == EditKind::Deleting && last->kind == EditKind::Deleting && insert.empty()
               && last->added == 0 && !last->removed.Empty()
               && ((pos + removeCount == last->position   // Backspace: the text before the caret
                    && !(blank(d.text.At(pos + removeCount - 1)) && !blank(last->removed.At(0))))
                   || (pos == last->position
                       && !(blank(last->removed.At(last->removed.Size() - 1)) && !blank(d.text.At(pos)))))) {
        const bool before = pos != last->position;
        d.text.Replace(pos, removeCount, {}, last->removed, before);
        d.held += removeCount;
        last->position = pos;
        last->grown = now;
    } else {
        d.ReserveStep();
        Impl::Step step;
        step.removed = d.text.Replace(pos, removeCount, insert);
        step.position = pos;
        step.added = insert.size();
        step.kind = kind;
        step.storage = d.storage;
        step.grown = now;
        d.PushStep(std::move(step));
    }

    d.modified = true;
    d.Changed(Change{StoragePos(pos), removeCount, insert.size(), ChangeKind::Edit, 0});
}

std::size_t Document::Capacity() const { return impl_->capacity; }

void Document::SetCapacity(std::size_t bytes) { impl_->capacity = bytes; }

void Document::Load(std::string text, TextEncoding storage)
{
    impl_->TakeLoad(ChunkedText(text, impl_->text.Limits()), storage);
}

void Document::Load(ChunkedText text, TextEncoding storage)
{
    impl_->TakeLoad(std::move(text), storage);
}

void Document::Clear() { impl_->TakeLoad(ChunkedText(impl_->text.Limits()), TextEncoding::Utf8); }

TextEncoding Document::Storage() const { return impl_->storage; }

std::size_t Document::CharactersBefore(StoragePos at) const
{
    const std::size_t pos = std::min(at.value, Size());
    if (impl_->storage != TextEncoding::Utf8)
        return pos;
    std::size_t count = 0;
    ForEachSpan(0, pos, [&](std::string_view span) {
        for (const char c : span)
            count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    return count;
}

StoragePos Document::PositionOfCharacter(std::size_t n) const
{
    if (impl_->storage != TextEncoding::Utf8)
        return StoragePos(std::min(n, Size()));
    // Lead bytes count; a position inside a sequence is moved to its start.
    std::size_t pos = 0, count = 0;
    bool found = false;
    ForEachSpan(0, Size(), [&](std::string_view span) {
        for (std::size_t i = 0; i < span.size() && !found; ++i) {
            if ((static_cast<unsigned char>(span[i]) & 0xC0) != 0x80 && count++ == n) {
                found = true;
                return;
            }
            ++pos;
        }
    });
    return StoragePos(found ? pos : Size());
}

std::string Document::Utf8(std::size_t pos, std::size_t count) const
{
    if (impl_->storage == TextEncoding::Utf8)
        return Bytes(pos, count);
    std::string out;
    ForEachSpan(pos, count, [&](std::string_view span) { SingleByteToUtf8(impl_->storage, span, out); });
    return out;
}

void Document::ReplaceAll(std::string text, TextEncoding storage)
{
    auto& d = *impl_;
    storage = StorageOf(storage);
    if (text.size() > d.text.Size() && text.size() > d.capacity)
        throw TextTooLarge();
    const std::size_t oldSize = d.text.Size();
    d.ReserveStep();
    ChunkedText removed = d.text.Replace(0, oldSize, text);
    d.CommitCommand(std::move(removed), 0, oldSize, text.size(), storage);
}

void Document::Replace(StoragePos at, std::size_t removeCount, ChunkedText text, TextEncoding storage)
{
    auto& d = *impl_;
    storage = StorageOf(storage);
    const std::size_t pos = std::min(at.value, d.text.Size());
    removeCount = std::min(removeCount, d.text.Size() - pos);
    if (storage != d.storage && (pos != 0 || removeCount != d.text.Size()))
        throw std::logic_error("Document: a new storage needs the whole text replaced");
    if (removeCount == 0 && text.Empty() && storage == d.storage)
        return;
    if (!(text.Limits() == d.text.Limits()))
        throw std::logic_error("Document: new chunks with other limits than the text's");
    const std::size_t added = text.Size();
    if (added > removeCount && d.text.Size() - removeCount + added > d.capacity)
        throw TextTooLarge();
    d.ReserveStep();
    ChunkedText removed = d.text.Replace(pos, removeCount, std::move(text));   // all or nothing
    d.CommitCommand(std::move(removed), pos, removeCount, added, storage);
}

ChunkLimits Document::Limits() const { return impl_->text.Limits(); }

const ChunkedText& Document::Chunks() const { return impl_->text; }

StoragePos Document::ReplaceText(StoragePos at, std::size_t removeCount, std::string_view utf8, EditKind kind)
{
    auto& d = *impl_;
    const StoragePos pos(std::min(at.value, d.text.Size()));
    removeCount = std::min(removeCount, d.text.Size() - pos.value);
    if (d.storage == TextEncoding::Utf8) {
        Replace(pos, removeCount, utf8, kind);
        return pos + utf8.size();
    }
    std::string encoded;
    encoded.reserve(utf8.size());
    if (!Utf8ToSingleByte(utf8, d.storage, encoded)) {
        Replace(pos, removeCount, encoded, kind);
        return pos + encoded.size();
    }
    // The storage cannot hold the new text: the whole document becomes UTF-8.
    std::string whole = Utf8(0, pos.value);
    const StoragePos end(whole.size() + utf8.size());
    whole += utf8;
    whole += Utf8(pos.value + removeCount, d.text.Size() - pos.value - removeCount);
    ReplaceAll(std::move(whole), TextEncoding::Utf8);
    return end;
}


std::uint64_t Document::Revision() const { return impl_->revision; }

void Document::CheckInvariants() const { impl_->Check(); }

bool Document::CanUndo() const { return impl_->done > 0; }
bool Document::CanRedo() const { return impl_->done < impl_->steps.size(); }
std::size_t Document::UndoSteps() const { return impl_->done; }
std::size_t Document::RedoSteps() const { return impl_->steps.size() - impl_->done; }

std::optional<Document::Restored> Document::Undo() { return impl_->Swap(true); }
std::optional<Document::Restored> Document::Redo() { return impl_->Swap(false); }

void Document::ForgetUndo()
{
    auto& d = *impl_;
    const bool atSaved = d.saved && *d.saved == d.dropped + d.done;
    d.ClearHistory();
    d.saved = atSaved ? std::optional<std::uint64_t>(0) : std::nullopt;
}

void Document::EndUndoRun() { impl_->open = false; }

void Document::SetStepCarets(StoragePos undoCaret, StoragePos redoCaret) noexcept
{
    auto& d = *impl_;
    if (d.done == 0)
        return;
    Impl::Step& step = d.steps[d.done - 1];
    step.hasCarets = true;
    step.undoCaret = undoCaret.value;
    step.redoCaret = redoCaret.value;
}

std::size_t Document::UndoBytes() const { return impl_->held; }
std::size_t Document::UndoBudget() const { return impl_->Budget(); }
void Document::SetUndoBudget(std::size_t bytes) { impl_->budget = bytes; }
std::uint64_t Document::DroppedUndoSteps() const { return impl_->dropped; }

void Document::SetClock(Clock clock)
{
    impl_->clock = clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); });
}

bool Document::Modified() const { return impl_->modified; }

void Document::SetModified(bool modified)
{
    auto& d = *impl_;
    d.modified = modified;
    if (modified) {
        d.saved.reset();
    } else {
        d.saved = d.dropped + d.done;
        d.open = false;
    }
}

int Document::AddListener(Listener listener) const
{
    const int id = impl_->nextListener++;
    impl_->listeners.emplace(id, std::make_shared<Listener>(std::move(listener)));
    return id;
}

void Document::RemoveListener(int id) const { impl_->listeners.erase(id); }
