#pragma once
// The text of the editor, GUI-free: its bytes, the index of its line starts,
// the undo history, the modified flag and change notifications.
// The bytes are the text in its storage encoding (Storage()): UTF-8, or the
// single-byte code page of the file it came from, kept as the file holds it.
// All positions are byte offsets into the document's bytes. One thread uses a
// document at a time: lookups bring cached line counts up to date, so even
// the const members must not run concurrently.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "text_codec.h"

class ChunkedText;
struct ChunkLimits;

enum class LineBreak { CrLf, Lf, Cr };
enum class EditKind { Typing, Deleting, Command };   // how Undo groups a change
// What made a change: Replace, Undo, Redo, or Load and Clear (which replace everything
// without the user editing, so the window does not mark the text modified).
enum class ChangeKind { Edit, Undo, Load, Redo };

// A Replace that would make the text larger than the document's capacity.
class TextTooLarge : public std::length_error {
public:
    TextTooLarge() : std::length_error("Text exceeds memo capacity") {}
};

class Document {
public:
    struct Change {
        std::size_t position, removed, added;   // bytes
        ChangeKind kind;
        std::uint64_t revision;                 // Revision() after the change
    };
    using Listener = std::function<void(const Change&)>;

    Document();
    // Chunk sizes other than the usual ones, for the text and what is taken out
    // of it; tests make them tiny.
    explicit Document(const ChunkLimits& limits);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The text: any byte 0..255; line breaks kept exactly as read.
    std::size_t Size() const;
    unsigned char At(std::size_t pos) const;
    std::string Bytes(std::size_t pos, std::size_t count) const;    // a copy, clipped at the end
    std::string Text() const;                                       // the whole text
    // The stored pieces of [pos, pos+count) in order, for scans without copying.
    void ForEachSpan(std::size_t pos, std::size_t count, const std::function<void(std::string_view)>& visit) const;

    // The encoding the bytes are in, and its codec: UTF-8 for a new document.
    TextEncoding Storage() const;
    TextCodec Codec() const { return TextCodec(Storage()); }

    // Lines: a line ends at CR LF, at a lone CR or at a lone LF; the break belongs to the line it ends.
    std::size_t LineCount() const;                  // 1 for an empty text; a text ending with a break has an empty last line
    std::size_t LineStart(std::size_t line) const;
    std::size_t LineEnd(std::size_t line) const;    // where the line's break starts (Size() for the last line)
    std::size_t LineOf(std::size_t pos) const;      // the line holding pos (pos == Size() is in the last line)
    // The break Enter inserts: the document's first line break as read; LF for a new or empty document
    // or a text without breaks. Load() sets it; edits never change it.
    LineBreak NewLineBreak() const;
    std::string_view NewLineBytes() const;          // "\r\n", "\n" or "\r"

    // Editing. Replace is the one primitive: every change goes through it, is recorded for Undo by its kind,
    // sets Modified() and notifies the listeners after the change. A replace that removes nothing and
    // inserts nothing does nothing.
    // Runs: Typing at the end of the previous Typing, or Deleting next to the previous Deleting, with nothing
    // replaced, extends the same step; Command always makes a step of its own. Typing that removes nothing
    // where a run of Deleting stopped (the caret where the deleted text was) joins that step too: it becomes
    // a Typing step, and one Undo takes the typed text away and brings the deleted text back.
    // A run ends (the next edit makes a step of its own) at EndUndoRun(), after a pause of kRunPause or
    // more since the run last grew, and where a word starts after blanks (space, tab, CR, LF): typing a
    // non-blank after a typed blank, Backspace taking a blank before a deleted non-blank, Delete taking a
    // non-blank after a deleted blank. So "hello world" typed is two steps, "hello " and "world".
    // Throws TextTooLarge, changing nothing, when the text would grow past Capacity().
    void Replace(std::size_t pos, std::size_t removeCount, std::string_view insert, EditKind kind);
    // The same with UTF-8 text (stray bytes of it kept as they are), encoded into the storage encoding.
    // Text a single-byte storage cannot hold turns the whole document into UTF-8 storage first: then the
    // change replaces everything (one Command step, whose Undo brings the old bytes and storage back).
    // Returns where the inserted text ends.
    std::size_t ReplaceText(std::size_t pos, std::size_t removeCount, std::string_view utf8, EditKind kind);
    // Replaces everything with `text`, already in `storage`: a Command step like any other, whose Undo
    // brings back the old text in its old storage. The old text's chunks go into the history as they are.
    void ReplaceAll(std::string text, TextEncoding storage);
    // Replaces [pos, pos+removeCount) with `text`, already in `storage` and built with Limits(): a Command
    // step like any other, taking the new chunks as they are (no copy). A storage other than Storage() needs
    // the whole text replaced (std::logic_error otherwise); Undo then brings back the old storage too.
    void Replace(std::size_t pos, std::size_t removeCount, ChunkedText text, TextEncoding storage);
    // The chunk limits of the text, for a text built to go into it.
    ChunkLimits Limits() const;
    // The text's chunks themselves, for conversions that read them as they are.
    const ChunkedText& Chunks() const;
    // How many characters (units) come before `pos`, and where the n-th one starts (Size() past the end).
    std::size_t CharactersBefore(std::size_t pos) const;
    std::size_t PositionOfCharacter(std::size_t n) const;
    // The text of [pos, pos+count) as UTF-8 (exact: encoding it back into the storage gives the same bytes).
    std::string Utf8(std::size_t pos, std::size_t count) const;
    // The largest text Replace makes: kMemoCapacity unless set (for tests). A text already larger
    // (loaded) may still be edited smaller.
    std::size_t Capacity() const;
    void SetCapacity(std::size_t bytes);
    // The document commands' own operations: replace everything, forget the undo history, leave Modified()
    // alone (unmodified, the new text is the saved one), notify the listeners with a Change of kind Load
    // covering everything.
    void Load(std::string text, TextEncoding storage = TextEncoding::Utf8);
    void Clear();   // an empty UTF-8 document
    // Load() of a text already held in chunks with its line starts (what FileLoader delivers): no copy, no
    // scan. The document keeps the text's chunk limits from then on.
    void Load(ChunkedText text, TextEncoding storage = TextEncoding::Utf8);

    // Grows by one with every change of the text (Replace, Undo, Redo, Load, Clear), so a reader can tell
    // whether anything changed since it last looked.
    std::uint64_t Revision() const;

    // The undo history: every change since the last Load, step by step. Undo takes the last step back,
    // Redo puts the next undone one in again; a new change drops the steps there were to redo. Each step
    // holds the text its change took out (moved chunks, not a copy) and where the new text stands, so Undo
    // and Redo move chunks and cost no more than the change itself did.
    // Both return where the caret goes: after the text they put back, or for a step given carets with
    // SetStepCarets, there. Nothing when there is no step.
    struct Restored {
        std::size_t from = 0, to = 0;   // the range now holding the restored text
        std::size_t caret = 0;
    };
    bool CanUndo() const;
    bool CanRedo() const;
    std::optional<Restored> Undo();
    std::optional<Restored> Redo();
    std::size_t UndoSteps() const;
    std::size_t RedoSteps() const;
    void ForgetUndo();   // the whole history
    // The next Typing or Deleting makes a step of its own even where it would extend the run:
    // the edit control calls it when the caret moves without an edit.
    void EndUndoRun();
    // Where Undo and Redo of the last step put the caret instead (an edit that turned the whole text into
    // UTF-8, whose step covers everything). No step, nothing.
    void SetStepCarets(std::size_t undoCaret, std::size_t redoCaret) noexcept;

    // The history's memory: the bytes its steps hold (with a little for each step). Past the budget the
    // oldest steps are dropped after a change, never the newest. The budget is twice the text and
    // kUndoBudgetFloor more, unless set (0: that again).
    static constexpr std::size_t kUndoBudgetFloor = std::size_t(64) << 20;
    std::size_t UndoBytes() const;
    std::size_t UndoBudget() const;
    void SetUndoBudget(std::size_t bytes);
    // Steps dropped for the budget since the last Load or Clear.
    std::uint64_t DroppedUndoSteps() const;

    // What the pause rule of the runs reads; steady_clock::now() unless set (tests).
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kRunPause{1000};
    void SetClock(Clock clock);

    // Modified() follows the saved text: SetModified(false) marks the text as it is now as saved (and ends
    // the run, so that typing on makes a step of its own); Undo and Redo make the document unmodified when
    // they come back to that text and modified when they leave it. SetModified(true) says no text of the
    // history is the saved one. Any other change makes the document modified.
    bool Modified() const;
    void SetModified(bool modified);

    // Every change above either completes or, when it throws (std::bad_alloc, TextTooLarge), leaves the
    // text, its lines, the undo history and Modified() as they were and notifies nobody. Listeners run after
    // the change is complete.

    // Listening changes nothing of the text, so a reader holding a const Document may listen too.
    int AddListener(Listener listener) const;    // returns an id
    void RemoveListener(int id) const;

    // Throws std::logic_error on the first broken rule of the text's layout or of the history (a step next
    // to the text reaching past it). Debug builds run it after every change.
    void CheckInvariants() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
