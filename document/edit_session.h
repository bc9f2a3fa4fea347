#pragma once
// Editing a document as the user does, GUI-free: the caret and the selection,
// the caret moves, typing, Enter, Backspace and Delete, and how they group for
// Undo. The edit view turns keys, clicks and input methods into these calls;
// tests drive the same calls without a display.
//
// The caret and the anchor (the other end of the selection) are byte
// positions of the document. They always stand at the start of a character,
// never between the CR and the LF of a pair; the session's own moves and
// deletions go by grapheme (text_boundaries.h), so the caret stays on
// grapheme boundaries unless a position inside one is asked for (a selection
// set by a command, the end of text inserted before a combining mark). They
// follow every change of the document, whoever makes it: a position after the
// changed range moves with the text, one inside a removed range goes to its
// start, and a Load puts both at 0.
//
// Undo runs (document.h has the rules). Moving the caret or the selection
// ends a run, as every edit control does: typing on after leaving and coming
// back makes a step of its own. Deleting a selection starts a step of its own,
// and so does every command.
//
// An edit that fails (TextTooLarge, std::bad_alloc) throws and leaves the
// text, the caret and the anchor as they were.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "document.h"
#include "line_column.h"
#include "word_fix.h"

#include <functional>
#include <set>

class EditSession {
public:
    explicit EditSession(Document& doc);
    ~EditSession();
    EditSession(const EditSession&) = delete;
    EditSession& operator=(const EditSession&) = delete;

    Document& Doc() const { return doc_; }

    std::size_t Caret() const { return caret_; }
    std::size_t Anchor() const { return anchor_; }
    std::size_t SelectionStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
    std::size_t SelectionEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
    bool HasSelection() const { return caret_ != anchor_; }
    std::string SelectedBytes() const;  // in the storage encoding
    std::string SelectedText() const;   // UTF-8

    // Caret moves. Positions are clipped to the text and moved back to the
    // start of their character and off the middle of a CR LF pair.
    // Selects [anchor, caret) (either order). Every move that changes the
    // caret or the anchor ends the undo run.
    void SetSelection(std::size_t anchor, std::size_t caret);
    // Puts the caret at `pos` (with `extend`, the selection grows from its
    // anchor) and ends the undo run even where the caret stays: typing there
    // starts a step of its own.
    void MoveTo(std::size_t pos, bool extend = false);
    // The arrow keys: by grapheme, or by word (text_boundaries.h). Without
    // `extend` a selection collapses to its start (Left) or end (Right) instead
    // of the caret stepping.
    void CharLeft(bool extend = false);
    void CharRight(bool extend = false);
    void WordLeft(bool extend = false);
    void WordRight(bool extend = false);
    void SelectAll();
    // What a double-click at `pos` selects: the word there (WordAround).
    void SelectWordAt(std::size_t pos);

    // Edits; each returns whether the text changed.
    // Replaces the selection (or inserts at the caret) with UTF-8 text as
    // typing: '\n' and U+2029 go in as the document's own line break.
    bool Type(std::string_view utf8);
    bool Enter();
    // Removes the selection, else the grapheme (with `word`, back to the
    // previous word stop / on to the next) before or after the caret. A CR LF
    // is one grapheme.
    bool Backspace(bool word = false);
    bool Delete(bool word = false);
    // Replaces the selection with UTF-8 text, its bytes as they are, as a
    // command (a step of its own); the caret ends after the new text.
    bool ReplaceSelection(std::string_view utf8);
    // Takes back the document's last step, or puts the next undone one in
    // again; the caret goes to the end of the restored text. Where the step
    // turned a single-byte document into UTF-8 to hold typed text, the caret
    // goes back where the edit was (Undo) or to the end of what was typed
    // (Redo). Returns false when there is no step.
    bool Undo();
    bool Redo();

    // The caret's line and column (from 0, columns in characters), and the
    // caret put at a line and column (clipped to the text and the line) as
    // MoveTo puts it.
    LineColumn CaretLineColumn() { return counter_.At(caret_); }
    void GoTo(LineColumn place) { MoveTo(counter_.PositionOf(place)); }
    // Called after anything that may move the caret's line or column: a move,
    // an edit, any change of the document. It must not edit.
    void SetOnCaretMove(std::function<void()> handler) { onCaretMove_ = std::move(handler); }

    // Fixing words as they are typed. After Type puts in one character, the
    // fixer sees the text before it and may replace the word it ends: a step
    // of its own, the caret staying after the typed character. Only a word
    // typed in one go changes: not one the caret came back to, nor one whose
    // letters were deleted and typed again. The next Undo, or Backspace at
    // once, takes back just the fix, and that word (as typed) is then left
    // alone for as long as the session lives. None: words stay as typed.
    void SetWordFixer(WordFixer fixer) { fixer_ = std::move(fixer); }
    bool WordLeftAlone(std::string_view word) const { return leftAlone_.count(word) > 0; }

private:
    void OnChange(const Document::Change& change);
    std::size_t Snap(std::size_t pos) const;  // the character start at or before pos, off CR LF
    bool Edit(std::size_t pos, std::size_t removed, std::string_view utf8, EditKind kind);

    Document& doc_;
    int listener_ = -1;
    std::size_t caret_ = 0, anchor_ = 0;
    LineColumnCounter counter_{doc_};
    std::function<void()> onCaretMove_;
    bool editing_ = false;  // the session's own change: it tells once the caret is placed
    template <typename Change> auto Quietly(Change&& change)
    {
        struct Quiet {
            bool& flag;
            ~Quiet() { flag = false; }
        } quiet{editing_};
        editing_ = true;
        return change();
    }
    void Place(std::size_t anchor, std::size_t caret);  // snapped already; a move ends the run
    void CaretMoved() const
    {
        if (onCaretMove_) onCaretMove_();
    }
    bool Restore(bool undo);

    // Where the run of typing the caret stands at the end of began: the text
    // [from, caret) was typed in one go, while the document is at `revision`.
    struct TypedRun {
        bool valid = false;
        std::size_t from = 0, to = 0;
        std::uint64_t revision = 0;
    } typed_;
    // The last fix, while nothing has changed since: Undo or Backspace take it back.
    struct LastFix {
        bool valid = false;
        std::uint64_t revision = 0;
        std::size_t caret = 0;
        std::string word; // as typed
    } lastFix_;
    WordFixer fixer_;
    std::set<std::string, std::less<>> leftAlone_;
    void FixEndedWord(std::size_t at, std::string_view typed);
};
