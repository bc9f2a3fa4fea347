#include "document.h"

#include "chunked_text.h"
#include "edit_control.h"

#include <algorithm>
#include <map>

namespace {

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

    // The one undo step: [position, position + added) holds what replaced `removed`.
    struct Step {
        // Declared, not defaulted: clang cannot use the member initializers
        // below for std::optional<Step> while Impl is still being defined.
        Step() noexcept {}
        std::size_t position = 0;
        std::size_t added = 0;
        ChunkedText removed;
        EditKind kind = EditKind::Command;
        bool open = true;   // a following Typing or Deleting may extend it
        TextEncoding storage = TextEncoding::Utf8;   // of `removed`, when the step changed the storage
        bool storageChanged = false;
    };
    std::optional<Step> step;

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

    void TakeLoad(ChunkedText loaded, TextEncoding loadedStorage)
    {
        const std::size_t oldSize = text.Size();
        const LineBreak loadedBreak = FirstBreak(loaded);   // may allocate: before anything changes
        step.reset();
        text = std::move(loaded);
        storage = StorageOf(loadedStorage);
        newLine = loadedBreak;
        Changed(Change{0, oldSize, text.Size(), ChangeKind::Load, 0});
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
        if (!step)
            return;
        if (step->position > text.Size() || step->added > text.Size() - step->position)
            throw std::logic_error("Document: the undo step reaches past the text");
        if (!(step->removed.Limits() == text.Limits()))
            throw std::logic_error("Document: the undo step has other chunk limits than the text");
        step->removed.CheckInvariants();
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

std::size_t Document::LineStart(std::size_t line) const
{
    return line == 0 ? 0 : impl_->text.BreakEnd(line - 1);
}

std::size_t Document::LineEnd(std::size_t line) const
{
    const auto& t = impl_->text;
    if (line + 1 >= LineCount())
        return t.Size();
    const std::size_t next = t.BreakEnd(line);
    if (next >= 2 && t.At(next - 1) == '\n' && t.At(next - 2) == '\r')
        return next - 2;
    return next - 1;
}

std::size_t Document::LineOf(std::size_t pos) const { return impl_->text.BreaksUpTo(pos); }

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

void Document::Replace(std::size_t pos, std::size_t removeCount, std::string_view insert, EditKind kind)
{
    auto& d = *impl_;
    pos = std::min(pos, d.text.Size());
    removeCount = std::min(removeCount, d.text.Size() - pos);
    if (removeCount == 0 && insert.empty())
        return;
    if (insert.size() > removeCount && d.text.Size() - removeCount + insert.size() > d.capacity)
        throw TextTooLarge();

    // Each branch makes its one change of the text (which either completes or
    // throws having changed nothing), then records the step with moves alone.
    auto& step = d.step;
    const bool open = step && step->open;
    if (open && kind == EditKind::Typing && step->kind == EditKind::Typing && removeCount == 0
        && pos == step->position + step->added) {
        d.text.Insert(pos, insert);
        step->added += insert.size();
    } else if (open && kind == EditKind::Typing && step->kind == EditKind::Deleting && step->added == 0
               && removeCount == 0 && pos == step->position) {
        // Typing where the deleting stopped: one Undo restores the deleted text.
        d.text.Insert(pos, insert);
        step->kind = EditKind::Typing;
        step->added = insert.size();
    } else if (open && kind == EditKind::Deleting && step->kind == EditKind::Deleting && insert.empty()
               && step->added == 0 && (pos == step->position || pos + removeCount == step->position)) {
        const bool before = pos != step->position;   // Backspace: the text before the caret
        d.text.Replace(pos, removeCount, {}, step->removed, before);
        step->position = pos;
    } else {
        ChunkedText removed = d.text.Replace(pos, removeCount, insert);
        step.emplace();
        step->position = pos;
        step->added = insert.size();
        step->removed = std::move(removed);
        step->kind = kind;
    }

    d.modified = true;
    d.Changed(Change{pos, removeCount, insert.size(), ChangeKind::Edit, 0});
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

std::size_t Document::CharactersBefore(std::size_t pos) const
{
    pos = std::min(pos, Size());
    if (impl_->storage != TextEncoding::Utf8)
        return pos;
    std::size_t count = 0;
    ForEachSpan(0, pos, [&](std::string_view span) {
        for (const char c : span)
            count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    return count;
}

std::size_t Document::PositionOfCharacter(std::size_t n) const
{
    if (impl_->storage != TextEncoding::Utf8)
        return std::min(n, Size());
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
    return found ? pos : Size();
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
    std::optional<Impl::Step> newStep;   // made before the text changes: building it may fail
    newStep.emplace();
    ChunkedText removed = d.text.Replace(0, oldSize, text);
    newStep->position = 0;
    newStep->added = text.size();
    newStep->removed = std::move(removed);
    newStep->kind = EditKind::Command;
    newStep->storage = d.storage;
    newStep->storageChanged = storage != d.storage;
    d.step = std::move(newStep);
    d.storage = storage;
    d.modified = true;
    d.Changed(Change{0, oldSize, text.size(), ChangeKind::Edit, 0});
}

std::size_t Document::ReplaceText(std::size_t pos, std::size_t removeCount, std::string_view utf8, EditKind kind)
{
    auto& d = *impl_;
    pos = std::min(pos, d.text.Size());
    removeCount = std::min(removeCount, d.text.Size() - pos);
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
    std::string whole = Utf8(0, pos);
    const std::size_t end = whole.size() + utf8.size();
    whole += utf8;
    whole += Utf8(pos + removeCount, d.text.Size() - pos - removeCount);
    ReplaceAll(std::move(whole), TextEncoding::Utf8);
    return end;
}


std::uint64_t Document::Revision() const { return impl_->revision; }

void Document::CheckInvariants() const { impl_->Check(); }

bool Document::CanUndo() const { return impl_->step.has_value(); }

std::optional<std::pair<std::size_t, std::size_t>> Document::Undo()
{
    auto& d = *impl_;
    if (!d.step)
        return std::nullopt;
    Impl::Step& step = *d.step;
    const std::size_t position = step.position;
    const std::size_t undone = step.added;
    const std::size_t restored = step.removed.Size();
    // The reverse of the step becomes the step, so a second Undo restores it.
    ChunkedText taken = d.text.Replace(position, undone, std::move(step.removed));
    step.removed = std::move(taken);
    step.added = restored;
    step.kind = EditKind::Command;
    step.open = true;
    if (step.storageChanged)
        std::swap(step.storage, d.storage);
    d.modified = true;
    d.Changed(Change{position, undone, restored, ChangeKind::Undo, 0});
    return std::make_pair(position, position + restored);
}

void Document::ForgetUndo() { impl_->step.reset(); }

void Document::EndUndoRun()
{
    if (impl_->step)
        impl_->step->open = false;
}

bool Document::Modified() const { return impl_->modified; }
void Document::SetModified(bool modified) { impl_->modified = modified; }

int Document::AddListener(Listener listener)
{
    const int id = impl_->nextListener++;
    impl_->listeners.emplace(id, std::make_shared<Listener>(std::move(listener)));
    return id;
}

void Document::RemoveListener(int id) { impl_->listeners.erase(id); }
