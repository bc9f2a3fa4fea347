#pragma once
#include "document.h"
#include "edit_control.h"
#include "find_bar.h"
#include "text_search.h"

#include <QObject>
#include <QTimer>

#include <atomic>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct FindTexts;
template <typename T> class QFutureWatcher;

// Find and Replace: the find bar's commands over the search engine and the
// edit control. The pattern is searched as it is typed, from where the search
// started; matches on screen are marked; "N of M" is counted in slices on this
// thread (at once when that is quick, else turn by turn of the event loop).
// A regex or a whole-word search in a large text runs on a worker over a
// snapshot of the text (its chunks held, not copied), so the window never
// waits for it; Escape cancels it. After an edit the count follows the text:
// it is counted again once the typing pauses (at once in a small text).
class FindController : public QObject {
public:
    struct Hooks {
        std::function<void(const UiText&)> say; // the status bar
        std::function<bool()> russian;          // the interface's language
        std::function<void()> focusText;        // the keyboard focus back to the text
        // Runs what the bar asks for as a command (its failures shown in the error box).
        std::function<void(const std::function<void()>&)> run;
        // What the status bar shows now (none: the bar's own texts are all it shows).
        std::function<UiText()> shown;
    };
    FindController(IEditControl& memo, IFindBar& bar, Hooks hooks);
    ~FindController() override;

    // Opens the bar and searches for its pattern from the caret, as typed.
    void Open(bool withReplace);
    void Next();
    void Previous();
    void Replace();
    void ReplaceAll();
    // Escape: drops a search in progress, or else closes the bar and leaves
    // the match selected.
    void Escape();
    void ShowTexts();

    // Tests and benchmarks: the count's and the worker's state, and waits.
    bool Counting() const { return countTimer_.isActive() || recountTimer_.isActive(); }
    void FinishCount();
    bool Searching() const { return pending_ != nullptr; }
    void WaitForSearch();

    // Texts larger than this search on a worker when the pattern is slow to find.
    std::size_t backgroundBytes = std::size_t(8) << 20;
    // After an edit of a text larger than the quick count takes in, the count
    // starts again after this pause in the typing.
    int recountPauseMs = 300;

private:
    enum class Direction { Forward, Backward };
    struct Outcome {
        std::optional<Found> found;
        std::string error;
    };
    const FindTexts& Texts() const;
    void OpenBar(bool withReplace, bool search);
    bool Compile();
    void Edited();
    void TextChanged(const Document::Change& change);
    void Recount();
    void Say(const UiText& text);
    bool StatusIsOurs() const;
    void Find(std::size_t from, Direction direction, bool stepped);
    void Show(const Outcome& outcome, Direction direction, bool stepped);
    void NotFound();
    std::optional<Match> SelectedMatch() const;
    void StartCount(std::size_t mark);
    void CountSlice(std::size_t budgetBytes);
    void CountTurn();
    void StopCount();
    void DropSearch();
    void ShowStatus();
    void RefreshMarks();
    std::vector<TextMark> MarksIn(std::size_t from, std::size_t to) const;

    IEditControl& memo_;
    IFindBar& bar_;
    Hooks hooks_;

    std::shared_ptr<const TextSearch> search_;
    UiText compiledPattern_;
    FindBarOptions compiledOptions_;
    bool compiled_ = false;
    std::size_t origin_ = 0;            // where a search as typed starts
    std::optional<Match> current_;      // the match last selected
    std::uint64_t currentRevision_ = 0;
    UiText wrapNote_;

    // The count: slices [0, countNext_) counted of the text at countRevision_.
    QTimer countTimer_;
    bool countKnown_ = false, countComplete_ = false;
    std::uint64_t countRevision_ = 0;
    std::size_t countNext_ = 0, countTotal_ = 0, countBefore_ = 0, countMark_ = 0, countSlice_ = 0;
    bool markCounted_ = false; // the current match's place in the count is known

    QTimer recountTimer_; // a count again after an edit
    UiText said_;         // the status the bar last showed
    int listener_ = 0;

    // The marks on screen, taken a stretch of the text at a time (MarksIn).
    struct MarkStretch {
        std::size_t from = 0, to = 0;
        std::vector<TextMark> marks;
    };
    static constexpr std::size_t kMarkAhead = 32 * 1024, kMarkLimit = 4000, kMarkStretches = 128;
    mutable std::vector<MarkStretch> marksKept_;
    mutable std::shared_ptr<const TextSearch> markSearch_; // held: a new search never takes its address
    mutable std::uint64_t markRevision_ = 0;

    // The worker's search, and its cancel flag.
    std::unique_ptr<QFutureWatcher<Outcome>> pending_;
    std::shared_ptr<std::atomic<bool>> cancel_;
};
