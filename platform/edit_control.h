#pragma once
#include "memo_capacity.h"
#include "positions.h"
#include "text.h"
#include "word_fix.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class ChunkedText;
struct ChunkLimits;
class Document;
enum class TextEncoding : std::uint8_t;

struct Rgb {
    unsigned char r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct FontSpec {
    UiText family;
    int pixelSize = 13;
    bool bold = false;
    bool italic = false;
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// A place in the text as the user counts it: line and column from 1, the
// column in characters (see line_column.h).
struct TextPlace {
    std::size_t line = 1;
    std::size_t column = 1;
    friend bool operator==(const TextPlace&, const TextPlace&) = default;
};

// A found place the view marks on screen, storage bytes [start, end);
// `alternate` for one found as typed on the other keyboard layout.
struct TextMark {
    std::size_t start = 0, end = 0;
    bool alternate = false;
    friend bool operator==(const TextMark&, const TextMark&) = default;
};
// What the view asks, for each row it paints, for the marks over [from, to).
using TextMarkSource = std::function<std::vector<TextMark>(std::size_t from, std::size_t to)>;

// The multi-line edit control. Everything that goes in or comes out is UTF-8
// text, every character (U+0000 included) and every line break (CR LF, lone
// CR, lone LF) exactly as it is; bytes of a file that are no part of valid
// UTF-8 come out and go back in as themselves. The control keeps the text in
// its storage encoding (the file's own single-byte code page, or UTF-8):
// positions and lengths count bytes of that storage, and text the storage
// cannot hold turns it into UTF-8.
class IEditControl {
public:
    virtual ~IEditControl() = default;

    virtual Text GetText() const = 0;
    // The whole text in its storage encoding, as the pieces it is stored in,
    // in order, without a copy.
    virtual void ForEachTextSpan(const std::function<void(std::string_view)>& visit) const = 0;
    virtual TextEncoding Storage() const = 0;
    // The line break Enter inserts, and a paste from other programs uses.
    virtual std::string_view NewLineBytes() const = 0;
    // Number of selected bytes of storage, 0 without a selection.
    virtual std::size_t SelLength() const = 0;
    virtual Text SelText() const = 0;
    // Where the selection (or the caret) starts, and a new selection, both in
    // bytes of storage; the caret ends at `end`.
    virtual StoragePos SelStart() const = 0;
    virtual void SetSelection(StoragePos start, StoragePos end) = 0;
    // Replaces the selection (or inserts at the caret); afterwards nothing is
    // selected and the caret stands after the inserted text. A change, unless
    // nothing was selected and nothing is inserted.
    virtual void ReplaceSel(std::string_view text) = 0;
    // Replaces the whole text. A change, also when the text is the same.
    virtual void ReplaceAll(std::string_view text) = 0;
    // Replaces the whole text with bytes already in `storage`, which becomes
    // the control's: one step for Undo, which brings back the old storage.
    virtual void ReplaceAllStored(std::string bytes, TextEncoding storage) = 0;
    // Replaces [pos, pos+count) of storage with `text`, chunks already in
    // `storage` built with StoredText()'s limits, taken without a copy: one step for
    // Undo. A storage other than Storage() needs the whole text replaced.
    // Afterwards nothing is selected and the caret stands at `caret` (clipped
    // to the text); the view's first row stays where it was.
    virtual void ReplaceStored(StoragePos pos, std::size_t count, ChunkedText text, TextEncoding storage,
                               StoragePos caret) = 0;
    // The stored text's chunks, as they are (see ChunkedText::MapCopy).
    virtual const ChunkedText& StoredText() const = 0;

    // The document commands' own operations: they raise no change event and
    // leave the modified flag as it was.
    virtual void Clear() = 0;
    virtual void Load(std::string_view text) = 0;
    // Load of a text already held in chunks (what the file loader reads) in
    // its storage encoding, taken without a copy.
    virtual void LoadChunks(ChunkedText text, TextEncoding storage) = 0;

    virtual bool Modified() const = 0;
    virtual void SetModified(bool modified) = 0;
    // Raised after every change of the text, except Clear and Load. The
    // control sets its modified flag before raising it.
    virtual void SetOnChange(std::function<void()> handler) = 0;
    // Raised when an edit the control makes on its own (typing, its keys for
    // the clipboard and undo) fails, with the message for the error box; the
    // text is then as it was. The control's methods throw instead.
    virtual void SetOnError(std::function<void(const UiText&)> handler) = 0;

    virtual void CaretToStart() = 0;
    virtual void SetWantTabs(bool wantTabs) = 0;

    // The caret's line and column, and the caret put at a line and column
    // (clipped to the text and the line), scrolled into view; that ends a run
    // of typing as any caret move does.
    virtual TextPlace CaretPlace() = 0;
    virtual void GoToPlace(TextPlace place) = 0;
    // Raised after anything that may move the caret's line or column: a caret
    // move, an edit, a load.
    virtual void SetOnCaretMove(std::function<void()> handler) = 0;
    // Words typed from the keyboard go past `fixer` as they end (none: they
    // stay as typed); see EditSession::SetWordFixer.
    virtual void SetWordFixer(WordFixer fixer) = 0;

    // The Edit menu's commands. Undo steps back through the history of the
    // text since it was loaded, one change (or run of typing) at a time; Redo
    // steps forward again until the next change. Both do nothing at the end.
    virtual void Undo() = 0;
    virtual void Redo() = 0;
    // Steps the undo history dropped to stay within its memory since the text
    // was loaded (see Document::UndoBudget).
    virtual std::uint64_t DroppedUndoSteps() const = 0;
    virtual void CutToClipboard() = 0;
    virtual void CopyToClipboard() = 0;
    virtual void PasteFromClipboard() = 0;
    virtual void ClearSelection() = 0;
    virtual void SelectAll() = 0;

    // View settings.
    virtual FontSpec Font() const = 0;
    virtual void SetFont(const FontSpec& font) = 0;
    virtual Rgb Color() const = 0;
    virtual void SetColor(Rgb background) = 0;
    virtual Rgb FontColor() const = 0;
    virtual void SetFontColor(Rgb text) = 0;
    virtual bool WordWrap() const = 0;
    // Switching wrap also sets the scroll bars: vertical only while wrapping, both while not.
    virtual void SetWordWrap(bool wrap) = 0;
    virtual bool HasHorizontalScrollBar() const = 0;

    // The text itself, read in place (for searching it on this thread).
    virtual const Document& TextDocument() const = 0;
    // Marks on screen (the find bar's matches), asked for as rows are painted;
    // an empty source marks nothing. Setting it repaints.
    virtual void SetMarks(TextMarkSource source) = 0;
    // The document behind the control, for a reader that follows its changes
    // as they happen (the recovery record); nullptr for a control without one.
    virtual Document* ObservedDocument() { return nullptr; }
};
