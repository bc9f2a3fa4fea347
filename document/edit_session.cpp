/*
 * Keeps a caret and an anchor, both byte positions, in step with a document, and turns a user's
 * actions into changes of it. Moves work out a target, snap it and end in Place; typing and
 * deletions end in Edit, Undo and Redo in Restore. Changes of the document come back through the
 * listener, which shifts both positions. During the session's own changes the listener stays
 * silent, and Edit or Restore sets the final caret and then calls the handler.
 */
#include "edit_session.h"

#include "text_boundaries.h"
#include "text_codec.h"

#include <algorithm>

EditSession::EditSession(Document& doc) : doc_(doc)
{
    listener_ = doc_.AddListener([this](const Document::Change& change) { OnChange(change); });
    caret_ = anchor_ = Snap(0);
}

// The listener holds a pointer to this session, so it has to go first; the document must outlive
// the session.
EditSession::~EditSession() { doc_.RemoveListener(listener_); }

void EditSession::OnChange(const Document::Change& change)
{
    // The counter hears of the change first, because the handler called below may ask for the
    // caret's line and column.
    counter_.Changed(change);
    if (change.kind == ChangeKind::Load) {
        caret_ = anchor_ = 0;
    } else {
        const std::size_t p = change.position, r = change.removed, a = change.added;
        // With p = 10, r = 4, a = 1: 8 stays, 12 falls inside the removed range and becomes 10,
        // and 20 becomes 17. A position exactly at p stays before inserted text.
        const auto moved = [&](std::size_t pos) { return pos <= p ? pos : pos >= p + r ? pos - r + a : p; };
        // A shifted position can still be wrong: with the caret right after a CR, an LF inserted
        // there would leave it inside the pair.
        caret_ = Snap(moved(caret_));
        anchor_ = Snap(moved(anchor_));
    }
    // The session's own edits tell once they have placed the caret.
    if (!editing_) CaretMoved();
}

void EditSession::Place(std::size_t anchor, std::size_t caret)
{
    // Nothing moved, so the undo run goes on and the handler is not called.
    if (anchor == anchor_ && caret == caret_) return;
    doc_.EndUndoRun();
    anchor_ = anchor;
    caret_ = caret;
    CaretMoved();
}

std::size_t EditSession::Snap(std::size_t pos) const
{
    const std::size_t size = doc_.Size();
    pos = std::min(pos, size);
    if (pos == 0 || pos == size) return pos;
    const TextCodec codec = doc_.Codec();
    if (codec.IsUtf8()) {
        // A UTF-8 character has at most four bytes, so its start is at most three back. For pos =
        // 10 this reads 7 bytes from 7 and asks about offset 3.
        const std::size_t from = pos >= 3 ? pos - 3 : 0;
        const std::string bytes = doc_.Bytes(from, pos - from + 4);
        pos = from + codec.UnitStart(bytes, pos - from);
    }
    // The UTF-8 step may have reached 0, hence the second test; pos is still below the size, so
    // both bytes exist.
    if (pos > 0 && doc_.At(pos - 1) == '\r' && doc_.At(pos) == '\n') --pos;
    return pos;
}

std::string EditSession::SelectedBytes() const { return doc_.Bytes(SelectionStart(), SelectionEnd() - SelectionStart()); }

std::string EditSession::SelectedText() const { return doc_.Utf8(SelectionStart(), SelectionEnd() - SelectionStart()); }

// ---- Moves ----

void EditSession::SetSelection(std::size_t anchor, std::size_t caret)
{
    const std::size_t snapped = Snap(anchor);
    Place(snapped, anchor == caret ? snapped : Snap(caret));
}

void EditSession::MoveTo(std::size_t pos, bool extend)
{
    SetSelection(extend ? anchor_ : pos, pos);
    // Place returns early when nothing moves, so the run is ended here too.
    doc_.EndUndoRun();
}

void EditSession::CharLeft(bool extend)
{
    const std::size_t to = HasSelection() && !extend ? SelectionStart() : PrevGrapheme(doc_, doc_.Codec(), caret_);
    SetSelection(extend ? anchor_ : to, to);
}

void EditSession::CharRight(bool extend)
{
    const std::size_t to = HasSelection() && !extend ? SelectionEnd() : NextGrapheme(doc_, doc_.Codec(), caret_);
    SetSelection(extend ? anchor_ : to, to);
}

void EditSession::WordLeft(bool extend)
{
    const std::size_t to = PrevWordStop(doc_, doc_.Codec(), caret_);
    SetSelection(extend ? anchor_ : to, to);
}

void EditSession::WordRight(bool extend)
{
    const std::size_t to = NextWordStop(doc_, doc_.Codec(), caret_);
    SetSelection(extend ? anchor_ : to, to);
}

// Needs no Snap, which leaves 0 and the size as they are.
void EditSession::SelectAll() { Place(0, doc_.Size()); }

void EditSession::SelectWordAt(std::size_t pos)
{
    const auto [start, end] = WordAround(doc_, doc_.Codec(), pos);
    SetSelection(start, end);
}

// ---- Edits ----

bool EditSession::Edit(std::size_t pos, std::size_t removed, std::string_view utf8, EditKind kind)
{
    if (removed == 0 && utf8.empty()) return false;
    // Deleting a selection starts a step of its own.
    if (kind == EditKind::Deleting && HasSelection()) doc_.EndUndoRun();
    const TextEncoding storage = doc_.Storage();
    // Taken before the change, since the listener moves both positions during it.
    const std::size_t before = SelectionEnd();
    // If this throws, Quietly still clears its flag on the way out, and the lines below do not
    // run.
    const std::size_t end = Quietly([&] { return doc_.ReplaceText(pos, removed, utf8, kind); });
    caret_ = anchor_ = Snap(end);
    // The step covers the whole text: Undo puts the caret back where the edit was.
    if (doc_.Storage() != storage) doc_.SetStepCarets(before, caret_);
    CaretMoved();
    return true;
}

bool EditSession::Type(std::string_view utf8)
{
    // Any character goes in as it is; a line break as the document's own.
    const std::string_view lineBreak = doc_.NewLineBytes();
    constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";
    std::string bytes;
    bytes.reserve(utf8.size());
    // Going byte by byte is enough: in UTF-8 the byte of '\n' never occurs inside a longer
    // character.
    for (std::size_t i = 0; i < utf8.size();) {
        if (utf8[i] == '\n') {
            bytes += lineBreak;
            ++i;
        } else if (utf8.substr(i, 3) == kParagraphSeparator) {
            bytes += lineBreak;
            i += 3;
        } else {
            bytes += utf8[i++];
        }
    }
    return Edit(SelectionStart(), SelectionEnd() - SelectionStart(), bytes, EditKind::Typing);
}

bool EditSession::Enter() { return Type("\n"); }

bool EditSession::Backspace(bool word)
{
    if (HasSelection()) return Edit(SelectionStart(), SelectionEnd() - SelectionStart(), {}, EditKind::Deleting);
    if (caret_ == 0) return false;
    const std::size_t from = word ? PrevWordStop(doc_, doc_.Codec(), caret_) : PrevGrapheme(doc_, doc_.Codec(), caret_);
    return Edit(from, caret_ - from, {}, EditKind::Deleting);
}

bool EditSession::Delete(bool word)
{
    if (HasSelection()) return Edit(SelectionStart(), SelectionEnd() - SelectionStart(), {}, EditKind::Deleting);
    if (caret_ >= doc_.Size()) return false;
    const std::size_t to = word ? NextWordStop(doc_, doc_.Codec(), caret_) : NextGrapheme(doc_, doc_.Codec(), caret_);
    return Edit(caret_, to - caret_, {}, EditKind::Deleting);
}

bool EditSession::ReplaceSelection(std::string_view utf8)
{
    return Edit(SelectionStart(), SelectionEnd() - SelectionStart(), utf8, EditKind::Command);
}

bool EditSession::Restore(bool undo)
{
    // The listener has already shifted the caret by the time this returns; the step's own caret
    // then replaces that guess.
    const auto restored = Quietly([&] { return undo ? doc_.Undo() : doc_.Redo(); });
    if (!restored) return false;
    caret_ = anchor_ = Snap(restored->caret);
    CaretMoved();
    return true;
}

bool EditSession::Undo() { return Restore(true); }
bool EditSession::Redo() { return Restore(false); }
