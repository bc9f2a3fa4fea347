// Find and Replace through the find bar (see find_commands.h).
#include "find_commands.h"

#include "command_error.h"
#include "document.h"
#include "language_tables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

QString Utf8(const char* text) { return QString::fromUtf8(text); }
QString Q(const UiText& text) { return QString::fromStdString(text); }

// A count slice is sized to take about this long, so the window stays lively.
constexpr qint64 kSliceMilliseconds = 8;
// Counting at once, before the status shows, for up to this long.
constexpr qint64 kQuickCountMilliseconds = 15;
constexpr std::size_t kQuickCountBytes = std::size_t(4) << 20;

SearchOptions EngineOptions(const FindBarOptions& options)
{
    SearchOptions engine;
    engine.matchCase = options.matchCase ? MatchCase::Yes : MatchCase::No;
    engine.wholeWords = options.wholeWords ? WholeWords::Yes : WholeWords::No;
    engine.kind = options.regex ? PatternKind::Regex : PatternKind::Literal;
    engine.otherLayout = options.otherLayout ? OtherLayout::Yes : OtherLayout::No;
    return engine;
}

// A pattern taken from the selection when the bar opens: one short line.
bool GoodPattern(const Text& text)
{
    return !text.empty() && text.size() <= 200 && text.find_first_of("\r\n") == Text::npos;
}

} // namespace

FindController::FindController(IEditControl& memo, IFindBar& bar, Hooks hooks)
    : memo_(memo), bar_(bar), hooks_(std::move(hooks))
{
    countTimer_.setInterval(0);
    connect(&countTimer_, &QTimer::timeout, this, [this] { hooks_.run([this] { CountTurn(); }); });
    recountTimer_.setSingleShot(true);
    connect(&recountTimer_, &QTimer::timeout, this, [this] { hooks_.run([this] { Recount(); }); });
    listener_ = memo_.TextDocument().AddListener([this](const Document::Change& change) { TextChanged(change); });
    const auto command = [this](void (FindController::*handler)()) {
        return [this, handler] { hooks_.run([this, handler] { (this->*handler)(); }); };
    };
    bar_.SetHandlers({command(&FindController::Edited), command(&FindController::Next), command(&FindController::Previous),
                      command(&FindController::Replace), command(&FindController::ReplaceAll),
                      command(&FindController::Escape)});
    ShowTexts();
}

FindController::~FindController()
{
    // The worker keeps its own references to the search and the text.
    DropSearch();
    memo_.TextDocument().RemoveListener(listener_);
    memo_.SetMarks({});
}

const FindTexts& FindController::Texts() const
{
    return hooks_.russian && hooks_.russian() ? kRussianFindTexts : kEnglishFindTexts;
}

void FindController::ShowTexts()
{
    const FindTexts& t = Texts();
    bar_.SetTexts({t.find, t.replace, t.previous, t.next, t.replaceOne, t.replaceAll, t.close, t.matchCase, t.wholeWords,
                   t.regex, t.otherLayout});
    const FindBarOptions options = bar_.Options();
    bar_.SetNote(options.regex && options.otherLayout ? t.otherLayoutNoRegex : "");
    if (bar_.IsOpen() && (current_ || Counting() || countKnown_)) ShowStatus();
}

void FindController::Open(bool withReplace) { OpenBar(withReplace, true); }

// Without `search` (F3 and Shift+F3 opening the bar) the step that follows
// searches: a search as typed first would go one match too far.
void FindController::OpenBar(bool withReplace, bool search)
{
    // The selection becomes the pattern, unless it is the match the bar found.
    const Text selected = memo_.SelLength() > 0 && !SelectedMatch() ? memo_.SelText() : Text{};
    if (GoodPattern(selected)) bar_.SetPattern(selected);
    origin_ = memo_.SelStart();
    const bool wasOpen = bar_.IsOpen();
    bar_.Open(withReplace);
    memo_.SetMarks([this](std::size_t from, std::size_t to) { return MarksIn(from, to); });
    if (!wasOpen || GoodPattern(selected)) {
        compiled_ = false;
        if (search && !bar_.Pattern().empty()) Edited();
    }
}

// Rebuilds the search when the pattern or an option changed; false when it
// can find nothing (an empty pattern, a regex that does not compile).
bool FindController::Compile()
{
    const UiText pattern = bar_.Pattern();
    const FindBarOptions options = bar_.Options();
    if (!compiled_ || pattern != compiledPattern_ || options != compiledOptions_) {
        search_ = std::make_shared<const TextSearch>(pattern, EngineOptions(options));
        compiledPattern_ = pattern;
        compiledOptions_ = options;
        compiled_ = true;
        current_.reset();
        countKnown_ = false;
        StopCount();
        bar_.SetNote(options.regex && options.otherLayout ? Texts().otherLayoutNoRegex : "");
    }
    return search_->Usable();
}

void FindController::Edited()
{
    DropSearch();
    const bool usable = Compile();
    RefreshMarks();
    if (!search_->Error().empty()) {
        bar_.SetFieldState(FindFieldState::Error);
        Say(Utf8(Texts().regexError).arg(Q(search_->Error())).toStdString());
        return;
    }
    if (!usable) {
        bar_.SetFieldState(FindFieldState::Normal);
        Say({});
        return;
    }
    Find(origin_, Direction::Forward, false);
}

std::optional<Match> FindController::SelectedMatch() const
{
    if (!current_ || currentRevision_ != memo_.TextDocument().Revision()) return std::nullopt;
    if (memo_.SelStart() != current_->start || memo_.SelLength() != current_->end - current_->start) return std::nullopt;
    return current_;
}

void FindController::Next()
{
    if (!bar_.IsOpen()) OpenBar(false, false);
    DropSearch();
    if (!Compile()) return Edited();
    std::size_t from = memo_.SelStart() + memo_.SelLength();
    const std::optional<Match> selected = SelectedMatch();
    if (selected) from = search_->ResumeAfter(SearchText(memo_.TextDocument()), *selected);
    Find(from, Direction::Forward, selected.has_value());
}

void FindController::Previous()
{
    if (!bar_.IsOpen()) OpenBar(false, false);
    DropSearch();
    if (!Compile()) return Edited();
    const std::optional<Match> selected = SelectedMatch();
    Find(memo_.SelStart(), Direction::Backward, selected.has_value());
}

void FindController::Find(std::size_t from, Direction direction, bool stepped)
{
    const Document& doc = memo_.TextDocument();
    const SearchOptions applied = search_->Applied();
    const bool slow = applied.kind == PatternKind::Regex || applied.wholeWords == WholeWords::Yes;
    if (!slow || doc.Size() <= backgroundBytes) {
        const SearchText text(doc);
        Outcome outcome;
        outcome.found = direction == Direction::Forward ? search_->FindNext(text, from) : search_->FindPrevious(text, from);
        return Show(outcome, direction, stepped);
    }
    // On a worker, over the text's chunks as they are now: edits meanwhile
    // make new chunks and leave these alone.
    auto snapshot = std::make_shared<const SearchText>(SearchText::Snapshot(doc));
    Say(Texts().searching);
    pending_ = std::make_unique<QFutureWatcher<Outcome>>();
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    const std::uint64_t revision = doc.Revision();
    connect(pending_.get(), &QFutureWatcher<Outcome>::finished, this, [this, direction, stepped, revision] {
        const Outcome outcome = pending_->result();
        pending_.reset();
        if (revision != memo_.TextDocument().Revision()) return Say({});
        hooks_.run([&] { Show(outcome, direction, stepped); });
    });
    pending_->setFuture(QtConcurrent::run([search = search_, text = std::move(snapshot), cancel = cancel_, from, direction] {
        Outcome outcome;
        SearchControl control;
        control.cancel = cancel.get();
        try {
            outcome.found = direction == Direction::Forward ? search->FindNext(*text, from, Wrap::Yes, control)
                                                            : search->FindPrevious(*text, from, Wrap::Yes, control);
        } catch (const SearchError& error) {
            outcome.error = error.what();
        }
        return outcome;
    }));
}

void FindController::Show(const Outcome& outcome, Direction direction, bool stepped)
{
    if (!outcome.error.empty()) throw CommandError(Utf8(Texts().regexError).arg(Q(outcome.error)).toStdString());
    if (!outcome.found) return NotFound();
    const Match m = outcome.found->match;
    const bool wrapped = outcome.found->wrapped;
    const std::uint64_t revision = memo_.TextDocument().Revision();
    // Stepping on from the match before: its place in a finished count moves by one.
    const bool step = stepped && countKnown_ && countComplete_ && markCounted_ && countRevision_ == revision;
    current_ = m;
    currentRevision_ = revision;
    origin_ = m.start;
    memo_.SetSelection(m.start, m.end);
    bar_.SetFieldState(FindFieldState::Normal);
    const FindTexts& t = Texts();
    wrapNote_ = wrapped ? (direction == Direction::Forward ? t.wrappedEnd : t.wrappedStart) : "";
    if (step && countTotal_ > 0) {
        if (direction == Direction::Forward) countBefore_ = wrapped ? 0 : std::min(countBefore_ + 1, countTotal_ - 1);
        else countBefore_ = wrapped ? countTotal_ - 1 : (countBefore_ ? countBefore_ - 1 : 0);
        countMark_ = m.start;
        ShowStatus();
    } else {
        StartCount(m.start);
    }
    RefreshMarks();
}

void FindController::NotFound()
{
    current_.reset();
    StopCount();
    countKnown_ = false;
    bar_.SetFieldState(FindFieldState::NotFound);
    Say(Utf8(Texts().notFound).arg(Q(bar_.Pattern())).toStdString());
    RefreshMarks();
}

void FindController::StartCount(std::size_t mark)
{
    StopCount();
    countKnown_ = true;
    countComplete_ = false;
    markCounted_ = false;
    countRevision_ = memo_.TextDocument().Revision();
    countNext_ = countTotal_ = countBefore_ = 0;
    countMark_ = mark;
    countSlice_ = std::size_t(1) << 20;
    // A small text is counted at once; a large one from the next turn of the
    // event loop on, so that the match found shows first.
    if (memo_.TextDocument().Size() <= kQuickCountBytes) {
        QElapsedTimer clock;
        clock.start();
        while (!countComplete_ && clock.elapsed() < kQuickCountMilliseconds) CountSlice(countSlice_);
    }
    ShowStatus();
    if (!countComplete_) countTimer_.start();
}

void FindController::CountSlice(std::size_t budgetBytes)
{
    const SearchText text(memo_.TextDocument());
    const std::size_t to = std::min(text.Size(), countNext_ + budgetBytes);
    QElapsedTimer clock;
    clock.start();
    const CountResult r = search_->CountIn(text, countNext_, to, countMark_);
    countTotal_ += r.count;
    countBefore_ += r.before;
    countNext_ = std::max(r.next, to);
    if (countNext_ > countMark_) markCounted_ = true;
    if (countNext_ >= text.Size()) {
        countComplete_ = true;
        markCounted_ = true;
    }
    // The next slice sized for about kSliceMilliseconds.
    const qint64 took = clock.elapsed();
    if (took < kSliceMilliseconds / 2) countSlice_ = std::min<std::size_t>(countSlice_ * 2, std::size_t(64) << 20);
    else if (took > kSliceMilliseconds * 2) countSlice_ = std::max<std::size_t>(countSlice_ / 2, 64 << 10);
}

void FindController::CountTurn()
{
    if (countRevision_ != memo_.TextDocument().Revision() || !search_) {
        // The text changed under the count: what it counted no longer holds.
        StopCount();
        countKnown_ = false;
        return;
    }
    try {
        CountSlice(countSlice_);
    } catch (const SearchError& error) {
        StopCount();
        countKnown_ = false;
        Say(Utf8(Texts().regexError).arg(error.what()).toStdString());
        return;
    }
    if (countComplete_) countTimer_.stop();
    if (StatusIsOurs()) ShowStatus();
}

void FindController::FinishCount()
{
    if (recountTimer_.isActive()) {
        recountTimer_.stop();
        Recount();
    }
    while (countTimer_.isActive()) CountTurn();
}

void FindController::StopCount()
{
    countTimer_.stop();
    recountTimer_.stop();
}

// An edit with the bar open: the count no longer holds. The match found keeps
// its place in the count when the edit was elsewhere.
void FindController::TextChanged(const Document::Change& change)
{
    if (!bar_.IsOpen() || !search_ || !search_->Usable()) return;
    const bool shown = countKnown_ || current_ || pending_ || !said_.empty(); // the status speaks of the search
    if (pending_) {
        DropSearch(); // what it would find is of the text before
        Say({});
    }
    if (current_ && currentRevision_ + 1 == change.revision && change.kind != ChangeKind::Load) {
        Match& m = *current_;
        if (change.position + change.removed <= m.start) {
            m.start = m.start - change.removed + change.added;
            m.end = m.end - change.removed + change.added;
            currentRevision_ = change.revision;
        } else if (change.position >= m.end && !(m.start == m.end && change.position == m.end)) {
            currentRevision_ = change.revision;
        } else {
            current_.reset();
        }
    } else {
        current_.reset();
    }
    StopCount();
    countKnown_ = false;
    wrapNote_.clear();
    if (!shown) return;
    if (memo_.TextDocument().Size() <= kQuickCountBytes) return recountTimer_.start(0);
    // Until the typing pauses the status says the count is to be made again.
    if (StatusIsOurs()) Say(Utf8(Texts().counting).arg(0).toStdString());
    recountTimer_.start(recountPauseMs);
}

void FindController::Recount()
{
    const Document& doc = memo_.TextDocument();
    if (!bar_.IsOpen() || !search_ || !search_->Usable() || pending_ || !StatusIsOurs()) return;
    if (countKnown_ && countRevision_ == doc.Revision()) return;
    if (current_ && currentRevision_ != doc.Revision()) current_.reset();
    try {
        if (current_) {
            // Still a match where it stands now? (A change next to it may have made it none.)
            const std::vector<Match> around =
                search_->MatchesIn(SearchText(doc), current_->start, current_->end + 1, 16);
            if (std::find(around.begin(), around.end(), *current_) == around.end()) current_.reset();
        }
        StartCount(current_ ? current_->start : 0);
    } catch (const SearchError& error) {
        StopCount();
        countKnown_ = false;
        Say(Utf8(Texts().regexError).arg(error.what()).toStdString());
    }
}

void FindController::Say(const UiText& text)
{
    said_ = text;
    hooks_.say(text);
}

// Whether the status bar still shows what the bar said (and not another
// command's message since), so that a count going on may update it.
bool FindController::StatusIsOurs() const
{
    if (!hooks_.shown) return true;
    const UiText shown = hooks_.shown();
    return shown.empty() || shown == said_;
}

void FindController::WaitForSearch()
{
    if (pending_) pending_->waitForFinished();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void FindController::DropSearch()
{
    if (!pending_) return;
    cancel_->store(true, std::memory_order_relaxed); // the worker stops at its next window
    pending_->disconnect();
    pending_.reset(); // it ends on its own; its result is dropped
    cancel_.reset();
}

void FindController::ShowStatus()
{
    const FindTexts& t = Texts();
    QString status;
    if (countKnown_) {
        const std::size_t size = std::max<std::size_t>(memo_.TextDocument().Size(), 1);
        const int percent = static_cast<int>(std::min<std::size_t>(99, countNext_ * 100 / size));
        if (!current_) status = countComplete_ ? Utf8(t.matchCount).arg(countTotal_) : Utf8(t.counting).arg(percent);
        else if (countComplete_) status = Utf8(t.matchOf).arg(countBefore_ + 1).arg(countTotal_);
        else if (markCounted_) status = Utf8(t.matchOfCounting).arg(countBefore_ + 1).arg(countTotal_).arg(percent);
        else status = Utf8(t.counting).arg(percent);
    }
    if (current_ && current_->as == FoundAs::OtherLayout) status += QStringLiteral(", ") + Utf8(t.foundOtherLayout);
    if (!wrapNote_.empty()) status = Q(wrapNote_) + QStringLiteral(". ") + status;
    Say(status.toStdString());
}

void FindController::Escape()
{
    if (pending_) {
        DropSearch();
        Say(Texts().cancelled);
        return;
    }
    StopCount();
    bar_.Close();
    memo_.SetMarks({});
    Say({});
    if (hooks_.focusText) hooks_.focusText();
}

void FindController::Replace()
{
    if (!bar_.IsOpen()) Open(true);
    DropSearch();
    if (!Compile()) return Edited();
    const UiText replacement = bar_.Replacement();
    if (const std::string error = search_->ReplacementError(replacement); !error.empty())
        throw CommandError(Utf8(Texts().replacementError).arg(Q(error)).toStdString());
    std::optional<Match> m = SelectedMatch();
    if (!m && memo_.SelLength() > 0) {
        // A selection made by hand that is a match counts as one.
        const SearchText text(memo_.TextDocument());
        const std::optional<Found> found = search_->FindNext(text, memo_.SelStart(), Wrap::No);
        if (found && found->match.start == memo_.SelStart() && found->match.end == memo_.SelStart() + memo_.SelLength())
            m = found->match;
    }
    if (m) {
        const std::optional<std::string> with = search_->ReplacementFor(SearchText(memo_.TextDocument()), *m, replacement);
        if (with) {
            memo_.SetSelection(m->start, m->end);
            memo_.ReplaceSel(*with);
            current_.reset();
            countKnown_ = false;
            Find(memo_.SelStart(), Direction::Forward, false);
            return;
        }
    }
    Next();
}

void FindController::ReplaceAll()
{
    if (!bar_.IsOpen()) Open(true);
    DropSearch();
    if (!Compile()) return Edited();
    const UiText replacement = bar_.Replacement();
    const FindTexts& t = Texts();
    if (const std::string error = search_->ReplacementError(replacement); !error.empty())
        throw CommandError(Utf8(t.replacementError).arg(Q(error)).toStdString());
    ReplaceAllResult r = search_->ReplaceAll(SearchText(memo_.TextDocument()), replacement);
    if (r.count == 0) {
        bar_.SetFieldState(FindFieldState::NotFound);
        Say(t.nothingReplaced);
        return;
    }
    memo_.ReplaceAllStored(std::move(r.text), r.storage); // one step for Undo
    current_.reset();
    StopCount(); // "Replaced: N" stays, and no count of what is left
    countKnown_ = false;
    wrapNote_.clear();
    RefreshMarks();
    Say(Utf8(t.replaced).arg(r.count).toStdString());
}

void FindController::RefreshMarks()
{
    if (bar_.IsOpen()) memo_.SetMarks([this](std::size_t from, std::size_t to) { return MarksIn(from, to); });
}

// The view asks row by row as it paints. A regex's scan starts back at the
// line's start (up to 64 KiB before), so each row asking for itself would
// rescan that much: the matches are taken for a stretch ahead at once and
// kept while the text and the search stay, so the rows of a screen (and its
// repaints) cost one scan.
std::vector<TextMark> FindController::MarksIn(std::size_t from, std::size_t to) const
{
    std::vector<TextMark> marks;
    if (!bar_.IsOpen() || !search_ || !search_->Usable()) return marks;
    const Document& doc = memo_.TextDocument();
    if (markSearch_ != search_ || markRevision_ != doc.Revision() || marksKept_.size() > kMarkStretches) {
        marksKept_.clear();
        markSearch_ = search_;
        markRevision_ = doc.Revision();
    }
    const auto kept = std::find_if(marksKept_.begin(), marksKept_.end(),
                                   [&](const MarkStretch& k) { return k.from <= from && to <= k.to; });
    const MarkStretch* stretch = kept != marksKept_.end() ? &*kept : nullptr;
    if (!stretch) {
        MarkStretch fresh;
        fresh.from = from;
        fresh.to = std::min(doc.Size(), std::max(to, from + kMarkAhead));
        try {
            const std::vector<Match> found = search_->MatchesIn(SearchText(doc), fresh.from, fresh.to, kMarkLimit);
            fresh.marks.reserve(found.size());
            for (const Match& m : found) fresh.marks.push_back({m.start, m.end, m.as == FoundAs::OtherLayout});
            // Cut short by the limit: what it holds is whole up to its last match's start.
            if (found.size() >= kMarkLimit) fresh.to = std::max(from, found.back().start);
        } catch (const SearchError&) {
            fresh.marks.clear(); // a regex past its limits marks nothing
        }
        marksKept_.push_back(std::move(fresh));
        stretch = &marksKept_.back();
        if (!(stretch->from <= from && to <= stretch->to)) {
            // A row with more matches than the limit: its own, as many as the limit takes.
            marks = stretch->marks;
            marksKept_.pop_back();
            return marks;
        }
    }
    // The kept matches that overlap [from, to), as MatchesIn would give them.
    // They do not overlap, so their ends rise with their starts.
    const std::size_t size = doc.Size();
    const auto first = std::partition_point(stretch->marks.begin(), stretch->marks.end(), [&](const TextMark& m) {
        return m.end < from || (m.end == from && m.start < m.end);
    });
    for (auto m = first; m != stretch->marks.end(); ++m) {
        if (m->start > to || (m->start == to && !(m->start == m->end && to == size))) break;
        if (m->end > from || (m->start == m->end && m->start >= from)) marks.push_back(*m);
    }
    return marks;
}

// The window's side: the bar under the text, the menu commands and their captions.
#include "form1.h"
#include "qt_find_bar.h"

#include <QKeyEvent>
#include <QStatusBar>
#include <QVBoxLayout>

void TForm1::SetUpFindBar() { setCentralWidget(memoWidget_); }

// Made when first asked for: a window that never finds builds no bar, and
// starts and paints as it did before there was one.
FindController& TForm1::Finder()
{
    if (finder_) return *finder_;
    findBar_ = services_.findBar;
    findBarWidget_ = services_.findBarWidget;
    if (!findBar_) {
        auto* bar = new QtFindBar;
        findBar_ = bar;
        findBarWidget_ = bar;
    }
    // The text above, the bar below it, both inside the window's client area.
    if (findBarWidget_) {
        const bool focused = memoWidget_->hasFocus();
        takeCentralWidget();
        auto* central = new QWidget;
        central->setObjectName("Client1");
        central->setFocusProxy(memoWidget_);
        auto* column = new QVBoxLayout(central);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(memoWidget_, 1);
        column->addWidget(findBarWidget_);
        setCentralWidget(central);
        central->show();
        memoWidget_->show();
        if (focused) memoWidget_->setFocus();
    }

    FindController::Hooks hooks;
    hooks.say = [this](const UiText& text) {
        if (text.empty()) statusBar()->clearMessage();
        else statusBar()->showMessage(QString::fromStdString(text));
    };
    hooks.russian = [this] { return Russian1 && Russian1->isChecked(); };
    hooks.focusText = [this] { memoWidget_->setFocus(Qt::OtherFocusReason); };
    hooks.run = [this](const std::function<void()>& command) { RunCommand(command); };
    hooks.shown = [this] { return statusBar()->currentMessage().toStdString(); };
    finder_ = std::make_unique<FindController>(*memo_, *findBar_, std::move(hooks));
    return *finder_;
}

IFindBar& TForm1::FindBar()
{
    Finder();
    return *findBar_;
}

// Keys the bar's fields edit with (Ctrl+C, Ctrl+V, Ctrl+Z, Ctrl+A...) stay
// theirs while they have the focus, instead of editing the text.
bool TForm1::FindBarKeepsKey(QObject* watched, const QKeyEvent* event) const
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!findBarWidget_ || !widget || !findBarWidget_->isAncestorOf(widget)) return false;
    const MenuEntry* entry = ShortcutEntry(event);
    if (!entry) return false;
    for (QAction* item : {Undo1, Redo1, Cut1, Copy1, Paste1, ClearSelection1, SelectAll1})
        if (entry->item == item) return true;
    return false;
}

void TForm1::Find1Click(QObject*) { Finder().Open(false); }
void TForm1::Replace1Click(QObject*) { Finder().Open(true); }
void TForm1::FindNext1Click(QObject*) { Finder().Next(); }
void TForm1::FindPrevious1Click(QObject*) { Finder().Previous(); }

void TForm1::ShowFindCaptions()
{
    const FindTexts& t = Russian1 && Russian1->isChecked() ? kRussianFindTexts : kEnglishFindTexts;
    Find1->setText(QString::fromUtf8(t.findItem));
    FindNext1->setText(QString::fromUtf8(t.findNextItem));
    FindPrevious1->setText(QString::fromUtf8(t.findPreviousItem));
    Replace1->setText(QString::fromUtf8(t.replaceItem));
    if (finder_) finder_->ShowTexts();
}
