#include "document.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Starts of every line after the first: the position after each line break.
void FindLineStarts(std::string_view text, std::vector<std::size_t>& starts)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            starts.push_back(i + 1);
        } else if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            starts.push_back(i + 1);
        }
    }
}

LineBreak FirstBreak(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n')
            return LineBreak::Lf;
        if (text[i] == '\r')
            return i + 1 < text.size() && text[i + 1] == '\n' ? LineBreak::CrLf : LineBreak::Cr;
    }
    return LineBreak::CrLf;
}

}  // namespace

struct Document::Impl {
    std::string text;
    std::vector<std::size_t> lineStarts{0};
    LineBreak newLine = LineBreak::CrLf;
    bool modified = false;
    bool lastWasLoad = false;

    // The one undo step: [position, position + added) holds what replaced `removed`.
    struct Step {
        std::size_t position = 0;
        std::size_t added = 0;
        std::string removed;
        EditKind kind = EditKind::Command;
    };
    std::optional<Step> step;

    std::map<int, Listener> listeners;
    int nextListener = 1;

    void Reindex()
    {
        lineStarts.assign(1, 0);
        FindLineStarts(text, lineStarts);
    }

    void Notify(const Change& change)
    {
        // A listener may add or remove listeners while it runs.
        const auto copy = listeners;
        for (const auto& [id, listener] : copy)
            if (listener)
                listener(change);
    }

    void Apply(std::size_t pos, std::size_t removeCount, std::string_view insert)
    {
        text.replace(pos, removeCount, insert);
        Reindex();
    }
};

Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::~Document() = default;

std::size_t Document::Size() const { return impl_->text.size(); }

unsigned char Document::At(std::size_t pos) const
{
    return pos < impl_->text.size() ? static_cast<unsigned char>(impl_->text[pos]) : 0;
}

std::string Document::Bytes(std::size_t pos, std::size_t count) const
{
    const auto& t = impl_->text;
    if (pos >= t.size())
        return {};
    return t.substr(pos, std::min(count, t.size() - pos));
}

std::string Document::Text() const { return impl_->text; }

void Document::ForEachSpan(std::size_t pos, std::size_t count,
                           const std::function<void(std::string_view)>& visit) const
{
    const auto& t = impl_->text;
    if (pos >= t.size() || count == 0)
        return;
    visit(std::string_view(t).substr(pos, std::min(count, t.size() - pos)));
}

std::size_t Document::LineCount() const { return impl_->lineStarts.size(); }

std::size_t Document::LineStart(std::size_t line) const
{
    const auto& s = impl_->lineStarts;
    return line < s.size() ? s[line] : impl_->text.size();
}

std::size_t Document::LineEnd(std::size_t line) const
{
    const auto& s = impl_->lineStarts;
    const auto& t = impl_->text;
    if (line + 1 >= s.size())
        return t.size();
    std::size_t end = s[line + 1];
    // The break is CR LF, CR or LF.
    if (end >= 2 && t[end - 1] == '\n' && t[end - 2] == '\r')
        return end - 2;
    return end - 1;
}

std::size_t Document::LineOf(std::size_t pos) const
{
    const auto& s = impl_->lineStarts;
    const auto it = std::upper_bound(s.begin(), s.end(), pos);
    return static_cast<std::size_t>(it - s.begin()) - 1;
}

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
    pos = std::min(pos, d.text.size());
    removeCount = std::min(removeCount, d.text.size() - pos);
    if (removeCount == 0 && insert.empty())
        return;

    auto& step = d.step;
    const bool extendsTyping = kind == EditKind::Typing && step && step->kind == EditKind::Typing
        && removeCount == 0 && pos == step->position + step->added;
    const bool extendsDeleting = kind == EditKind::Deleting && step && step->kind == EditKind::Deleting
        && insert.empty() && step->added == 0 && (pos == step->position || pos + removeCount == step->position);
    if (extendsTyping) {
        step->added += insert.size();
    } else if (extendsDeleting) {
        std::string gone = d.text.substr(pos, removeCount);
        if (pos == step->position) {
            step->removed += gone;                      // Delete: the text after the caret
        } else {
            step->removed.insert(0, gone);              // Backspace: the text before it
            step->position = pos;
        }
    } else {
        step = Impl::Step{pos, insert.size(), d.text.substr(pos, removeCount), kind};
    }

    d.Apply(pos, removeCount, insert);
    d.modified = true;
    d.lastWasLoad = false;
    d.Notify(Change{pos, removeCount, insert.size()});
}

void Document::Load(std::string text)
{
    auto& d = *impl_;
    const std::size_t oldSize = d.text.size();
    d.text = std::move(text);
    d.Reindex();
    d.newLine = FirstBreak(d.text);
    d.step.reset();
    d.lastWasLoad = true;
    d.Notify(Change{0, oldSize, d.text.size()});
}

void Document::Clear() { Load(std::string()); }

bool Document::LastChangeWasLoad() const { return impl_->lastWasLoad; }

bool Document::CanUndo() const { return impl_->step.has_value(); }

std::optional<std::pair<std::size_t, std::size_t>> Document::Undo()
{
    auto& d = *impl_;
    if (!d.step)
        return std::nullopt;
    Impl::Step old = std::move(*d.step);
    // The reverse of the step becomes the step, so a second Undo restores it.
    d.step = Impl::Step{old.position, old.removed.size(), d.text.substr(old.position, old.added), EditKind::Command};
    d.Apply(old.position, old.added, old.removed);
    d.modified = true;
    d.lastWasLoad = false;
    d.Notify(Change{old.position, old.added, old.removed.size()});
    return std::make_pair(old.position, old.position + old.removed.size());
}

void Document::ForgetUndo() { impl_->step.reset(); }

bool Document::Modified() const { return impl_->modified; }
void Document::SetModified(bool modified) { impl_->modified = modified; }

int Document::AddListener(Listener listener)
{
    const int id = impl_->nextListener++;
    impl_->listeners.emplace(id, std::move(listener));
    return id;
}

void Document::RemoveListener(int id) { impl_->listeners.erase(id); }
