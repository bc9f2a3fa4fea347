#include "document.h"

#include "chunked_text.h"

#include <algorithm>
#include <map>

namespace {

LineBreak FirstBreak(const ChunkedText& text)
{
    if (text.BreakCount() == 0)
        return LineBreak::CrLf;
    const std::size_t end = text.BreakEnd(0);
    if (text.At(end - 1) == '\r')
        return LineBreak::Cr;
    return end >= 2 && text.At(end - 2) == '\r' ? LineBreak::CrLf : LineBreak::Lf;
}

}  // namespace

struct Document::Impl {
    ChunkedText text;
    LineBreak newLine = LineBreak::CrLf;
    bool modified = false;
    bool lastWasLoad = false;

    // The one undo step: [position, position + added) holds what replaced `removed`.
    struct Step {
        // Declared, not defaulted: clang cannot use the member initializers
        // below for std::optional<Step> while Impl is still being defined.
        Step() {}
        std::size_t position = 0;
        std::size_t added = 0;
        ChunkedText removed;
        EditKind kind = EditKind::Command;
        bool open = true;   // a following Typing or Deleting may extend it
    };
    std::optional<Step> step;

    std::map<int, Listener> listeners;
    int nextListener = 1;

    void Notify(const Change& change)
    {
        // A listener may add or remove listeners while it runs.
        const auto copy = listeners;
        for (const auto& [id, listener] : copy)
            if (listener)
                listener(change);
    }

    void TakeLoad(ChunkedText loaded)
    {
        const std::size_t oldSize = text.Size();
        step.reset();
        text = std::move(loaded);
        newLine = FirstBreak(text);
        lastWasLoad = true;
        Notify(Change{0, oldSize, text.Size()});
    }
};

Document::Document() : impl_(std::make_unique<Impl>()) {}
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

    ChunkedText removed = d.text.Extract(pos, removeCount);
    d.text.Insert(pos, insert);

    auto& step = d.step;
    const bool open = step && step->open && step->kind == kind;
    if (open && kind == EditKind::Typing && removeCount == 0 && pos == step->position + step->added) {
        step->added += insert.size();
    } else if (open && kind == EditKind::Deleting && insert.empty() && step->added == 0
               && (pos == step->position || pos + removeCount == step->position)) {
        if (pos == step->position) {
            step->removed.Insert(step->removed.Size(), std::move(removed));   // Delete: the text after the caret
        } else {
            step->removed.Insert(0, std::move(removed));                      // Backspace: the text before it
            step->position = pos;
        }
    } else {
        step.emplace();
        step->position = pos;
        step->added = insert.size();
        step->removed = std::move(removed);
        step->kind = kind;
    }

    d.modified = true;
    d.lastWasLoad = false;
    d.Notify(Change{pos, removeCount, insert.size()});
}

void Document::Load(std::string text)
{
    impl_->TakeLoad(ChunkedText(text));
}

void Document::Load(ChunkedText text)
{
    impl_->TakeLoad(std::move(text));
}

void Document::Clear() { impl_->TakeLoad(ChunkedText()); }

bool Document::LastChangeWasLoad() const { return impl_->lastWasLoad; }

bool Document::CanUndo() const { return impl_->step.has_value(); }

std::optional<std::pair<std::size_t, std::size_t>> Document::Undo()
{
    auto& d = *impl_;
    if (!d.step)
        return std::nullopt;
    Impl::Step old = std::move(*d.step);
    const std::size_t restored = old.removed.Size();
    // The reverse of the step becomes the step, so a second Undo restores it.
    d.step.emplace();
    d.step->position = old.position;
    d.step->added = restored;
    d.step->removed = d.text.Extract(old.position, old.added);
    d.step->kind = EditKind::Command;
    d.text.Insert(old.position, std::move(old.removed));
    d.modified = true;
    d.lastWasLoad = false;
    d.Notify(Change{old.position, old.added, restored});
    return std::make_pair(old.position, old.position + restored);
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
    impl_->listeners.emplace(id, std::move(listener));
    return id;
}

void Document::RemoveListener(int id) { impl_->listeners.erase(id); }
