/*
 * Keeps a caret and an anchor, as byte positions, in step with a document and turns user actions
 * into replacements on it. Moves go through Place, which ends the undo run; typing and deletions
 * go through Edit, which changes the document and then places the caret. The document reports each
 * change back to OnChange, which shifts both positions. After typing, a word fixer may replace the
 * word just ended as a second step, matched by document revision so that Undo or Backspace can
 * recognise it and leave that word alone afterwards.
 */
#include "edit_session.h"

#include "text_boundaries.h"
#include "text_codec.h"
#include "utf8_codec.h"

#include <algorithm>

EditSession::EditSession(Document& doc) : doc_(doc)
{
    listener_ = doc_.AddListener([this](const Document::Change& change) { OnChange(change); });
    caret_ = anchor_ = Snap(0);
}

// The listener holds a pointer to this session, so it must go before the session does; the
// document therefore has to outlive the session.
EditSession::~EditSession() { doc_.RemoveListener(listener_); }

void EditSession::OnChange(const Document::Change& change)
{
    // The line counter hears of the change first, because the caret handler called below may ask
    // for the caret's line and column.
    counter_.Changed(change);
    if (change.kind == ChangeKind::Load) {
        caret_ = anchor_ = 0;
    } else {
        const std::size_t p = change.position.value, r = change.removed, a = change.added;
        // With p = 10, r = 4 and a = 1, position 12 goes to 10 and position 14 to 11. A caret
        // exactly at an insertion stays before the new text; Edit puts it after.
        const auto moved = [&](std::size_t pos) { return pos <= p ? pos : pos >= p + r ? pos - r + a : p; };
        caret_ = Snap(moved(caret_));
        anchor_ = Snap(moved(anchor_));
    }
    // The session's own edits tell once they have placed the caret.
    if (!editing_) CaretMoved();
}

void EditSession::Place(std::size_t anchor, std::size_t caret)
{
    // A move to where both ends already stand neither ends the undo run nor calls the handler.
    if (anchor == anchor_ && caret == caret_) return;
    doc_.EndUndoRun();
    typed_.valid = false;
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
        // A UTF-8 character has at most four bytes, so its start lies at most three before pos.
        // For pos 10 the seven bytes from 7 to 13 are read, enough to see the whole character
        // around it.
        const std::size_t from = pos >= 3 ? pos - 3 : 0;
        const std::string bytes = doc_.Bytes(from, pos - from + 4);
        pos = from + codec.UnitStart(bytes, pos - from);
    }
    // Comes after the step to a character start, and takes a position between CR and LF back to
    // the CR.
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
    // SetSelection does nothing when the caret stays put, so the run is ended here again in any
    // case.
    SetSelection(extend ? anchor_ : pos, pos);
    doc_.EndUndoRun();
    typed_.valid = false;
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

// Both ends of the text are character starts already, so no snapping is needed.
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
    // The replacement may change the storage encoding, and with it byte positions, so the encoding
    // and the old selection end are noted beforehand.
    const TextEncoding storage = doc_.Storage();
    const std::size_t before = SelectionEnd();
    // OnChange still runs during the replacement, but the caret handler waits until the caret is
    // placed. The flag is reset even when the replacement throws.
    const std::size_t end = Quietly([&] { return doc_.ReplaceText(StoragePos(pos), removed, utf8, kind).value; });
    caret_ = anchor_ = Snap(end);
    // The step covers the whole text: Undo puts the caret back where the edit was.
    if (doc_.Storage() != storage) doc_.SetStepCarets(StoragePos(before), StoragePos(caret_));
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
    const std::size_t at = SelectionStart();
    // Asked before Edit, which changes both the caret and the revision. Typing one byte at 5 and
    // another at 6 gives a run from 5 to 7; a change made elsewhere in between starts a new run.
    const bool goingOn = typed_.valid && typed_.revision == doc_.Revision() && typed_.to == caret_ && !HasSelection();
    if (!Edit(at, SelectionEnd() - at, bytes, EditKind::Typing)) return false;
    typed_ = {true, goingOn ? typed_.from : at, caret_, doc_.Revision()};
    if (fixer_) FixEndedWord(at, utf8);
    return true;
}

namespace {

// The storage bytes of UTF-8 text in a document's storage: as many as its
// characters in a single-byte one.
std::size_t StoredSize(const TextCodec& codec, std::string_view utf8)
{
    if (codec.IsUtf8()) return utf8.size();
    // Counts the bytes that are not continuation bytes: "é" is C3 A9 in UTF-8 and counts once.
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

} // namespace

// `typed` went in at `at`, and the caret stands after it.
void EditSession::FixEndedWord(std::size_t at, std::string_view typed)
{
    constexpr std::size_t kContext = 512;
    // The fixer gets about 512 bytes of context: for at = 600 it starts at 88, or slightly earlier
    // so as not to cut a character.
    const std::size_t contextFrom = Snap(at > kContext ? at - kContext : 0);
    std::string before;
    std::optional<WordFix> fix;
    try {
        before = doc_.Utf8(contextFrom, at - contextFrom);
        fix = fixer_(before, typed);
    } catch (const std::exception&) {
        return; // no memory to decide: the word stays as typed, the key went in
    }
    // The start is an offset into the context; at or past its end there is no word to replace.
    if (!fix || fix->start >= before.size()) return;
    const std::string_view word = std::string_view(before).substr(fix->start);
    const TextCodec codec = doc_.Codec();
    const std::size_t wordSize = StoredSize(codec, word);
    // The word runs up to the typed text. In a single-byte storage "né" takes two bytes, not
    // three, so with at = 10 it starts at 8.
    const std::size_t wordAt = at - wordSize;
    // Typed in one go, and not taken back before.
    if (wordAt < typed_.from || leftAlone_.count(word)) return;
    // A fix never changes the document's encoding: a word the storage cannot hold stays.
    if (!codec.IsUtf8()) {
        for (std::size_t i = 0; i < fix->replacement.size();) {
            char32_t ch = 0;
            std::size_t length = 0;
            if (DecodeUtf8Char(std::string_view(fix->replacement).substr(i), ch, length) != Utf8Result::Ok ||
                !codec.CanEncode(ch))
                return;
            i += length;
        }
    }
    const std::size_t caret = caret_;
    try {
        Quietly([&] { return doc_.ReplaceText(StoragePos(wordAt), wordSize, fix->replacement, EditKind::Command); });
    } catch (const std::exception&) {
        return; // no room for the fix: the word stays as typed, the key went in
    }
    // OnChange has already shifted the caret by the difference in length: a three-byte word
    // replaced by four bytes takes it from 11 to 12.
    caret_ = anchor_ = Snap(caret_);
    doc_.SetStepCarets(StoragePos(caret), StoragePos(caret_));
    // The word is copied, since it is a view into the local context.
    lastFix_ = {true, doc_.Revision(), caret_, std::string(word)};
    CaretMoved();
}

bool EditSession::Enter() { return Type("\n"); }

bool EditSession::Backspace(bool word)
{
    // Right after a word was fixed, Backspace takes the fix back.
    if (lastFix_.valid && lastFix_.revision == doc_.Revision() && lastFix_.caret == caret_ && !HasSelection())
        return Undo();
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
    // Decided before the undo, which changes the document and would make the revisions differ.
    const bool takingBackFix = undo && lastFix_.valid && lastFix_.revision == doc_.Revision();
    const auto restored = Quietly([&] { return undo ? doc_.Undo() : doc_.Redo(); });
    if (!restored) return false;
    // Reached only after a successful undo; from then on FixEndedWord skips this word.
    if (takingBackFix) leftAlone_.insert(std::move(lastFix_.word));
    lastFix_.valid = false;
    caret_ = anchor_ = Snap(restored->caret.value);
    CaretMoved();
    return true;
}

bool EditSession::Undo() { return Restore(true); }
bool EditSession::Redo() { return Restore(false); }
