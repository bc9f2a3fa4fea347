#pragma once
// The text of the editor, GUI-free: its bytes, the index of its line starts,
// the one-step undo record, the modified flag and change notifications.
// The bytes are the text in its storage encoding (Storage()): UTF-8, or the
// single-byte code page of the file it came from, kept as the file holds it.
// All positions are byte offsets into the document's bytes. One thread uses a
// document at a time: lookups bring cached line counts up to date, so even
// the const members must not run concurrently.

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
// What made a change: Replace, Undo, or Load and Clear (which replace everything
// without the user editing, so the window does not mark the text modified).
enum class ChangeKind { Edit, Undo, Load };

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

    // Editing. Replace is the one primitive: every change goes through it, is recorded for Undo by its kind
    // (a run of Typing at the end of the previous Typing, or Deleting next to the previous Deleting, with
    // nothing replaced, extends the same step; Command always makes a step of its own), sets Modified()
    // and notifies the listeners after the change. A replace that removes nothing and inserts nothing does nothing.
    // Typing that removes nothing where a run of Deleting stopped (the caret where the deleted text was)
    // joins that step too: it becomes a Typing step, and one Undo takes the typed text away and brings
    // the deleted text back. EndUndoRun() stops this as it stops the other runs.
    // Throws TextTooLarge, changing nothing, when the text would grow past Capacity().
    void Replace(std::size_t pos, std::size_t removeCount, std::string_view insert, EditKind kind);
    // The same with UTF-8 text (stray bytes of it kept as they are), encoded into the storage encoding.
    // Text a single-byte storage cannot hold turns the whole document into UTF-8 storage first: then the
    // change replaces everything (one Command step, whose Undo brings the old bytes and storage back).
    // Returns where the inserted text ends.
    std::size_t ReplaceText(std::size_t pos, std::size_t removeCount, std::string_view utf8, EditKind kind);
    // Replaces everything with `text`, already in `storage`: a Command step like any other, whose Undo
    // brings back the old text in its old storage.
    void ReplaceAll(std::string text, TextEncoding storage);
    // How many characters (units) come before `pos`, and where the n-th one starts (Size() past the end).
    std::size_t CharactersBefore(std::size_t pos) const;
    std::size_t PositionOfCharacter(std::size_t n) const;
    // The text of [pos, pos+count) as UTF-8 (exact: encoding it back into the storage gives the same bytes).
    std::string Utf8(std::size_t pos, std::size_t count) const;
    // The largest text Replace makes: kMemoCapacity unless set (for tests). A text already larger
    // (loaded) may still be edited smaller.
    std::size_t Capacity() const;
    void SetCapacity(std::size_t bytes);
    // The document commands' own operations: replace everything, forget the undo step, leave Modified()
    // alone, notify the listeners with a Change of kind Load covering everything.
    void Load(std::string text, TextEncoding storage = TextEncoding::Utf8);
    void Clear();   // an empty UTF-8 document
    // Load() of a text already held in chunks with its line starts (what FileLoader delivers): no copy, no
    // scan. The document keeps the text's chunk limits from then on.
    void Load(ChunkedText text, TextEncoding storage = TextEncoding::Utf8);

    // Grows by one with every change of the text (Replace, Undo, Load, Clear), so a reader can tell
    // whether anything changed since it last looked.
    std::uint64_t Revision() const;

    // One-step undo: a second Undo reverses the first. Returns the range now holding the restored text
    // (the caret goes to its end), or nothing when there is no step.
    bool CanUndo() const;
    std::optional<std::pair<std::size_t, std::size_t>> Undo();
    void ForgetUndo();
    // The next Typing or Deleting makes a step of its own even where it would extend the run:
    // the edit control calls it when the caret moves without an edit.
    void EndUndoRun();

    bool Modified() const;
    void SetModified(bool modified);

    // Every change above either completes or, when it throws (std::bad_alloc, TextTooLarge), leaves the
    // text, its lines, the undo step and Modified() as they were and notifies nobody. Listeners run after
    // the change is complete.

    int AddListener(Listener listener);    // returns an id
    void RemoveListener(int id);

    // Throws std::logic_error on the first broken rule of the text's layout or an undo step reaching
    // past the text. Debug builds run it after every change.
    void CheckInvariants() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
