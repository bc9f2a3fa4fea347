/*
 * Runs find, count and replace on top of a Matcher, which the constructor picks by pattern kind
 * and drops when it can't be used. The operations pass it a range of starts and a sink whose false
 * return ends the scan; they differ in what the sink keeps. Finding backwards scans forwards in
 * windows and keeps the last match. For replacing, the replacement is parsed into text and group
 * references and then expanded, and the output moves to UTF-8 once a replacement doesn't fit the
 * text's own encoding.
 */
#include "text_search.h"

#include "literal_matcher.h"
#include "regex_matcher.h"
#include "search_internal.h"

#include <algorithm>
#include <utility>

using namespace search_detail;

namespace {

// A replacement: pieces of text (UTF-8, line breaks already the document's)
// and references to groups.
struct Piece {
    std::string text;
    int group = -1; // >= 0: the group's text instead
};

struct Template {
    std::vector<Piece> pieces;
    std::string error;
    bool hasGroups = false;
};

// Joins text to the piece before it unless that is a group, so "a$1b" becomes three pieces: "a",
// group 1, "b".
void AddText(Template& t, std::string_view s)
{
    if (t.pieces.empty() || t.pieces.back().group >= 0) t.pieces.push_back({});
    t.pieces.back().text += s;
}

// Line breaks of the replacement as the document's.
void AddWithBreaks(Template& t, std::string_view s, std::string_view lineBreak)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' || s[i] == '\n') {
            AddText(t, lineBreak);
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            AddText(t, s.substr(i, 1));
        }
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

Template ParseTemplate(std::string_view s, std::string_view lineBreak, const Matcher& matcher, bool regex)
{
    Template t;
    if (!regex) {
        AddWithBreaks(t, s, lineBreak);
        return t;
    }
    const auto group = [&](int n) {
        if (n < 0 || static_cast<std::uint32_t>(n) > matcher.GroupCount()) {
            if (t.error.empty()) t.error = "no group " + std::to_string(n) + " in the regular expression";
            return;
        }
        t.pieces.push_back({{}, n});
        t.hasGroups = true;
    };
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        // An escape not listed here keeps its backslash: \q stays \q. A backslash that ends the
        // replacement falls through to the plain text below, as does a final dollar.
        if (c == '\\' && i + 1 < s.size()) {
            const char e = s[i + 1];
            if (e == 'n') AddText(t, lineBreak);
            else if (e == 't') AddText(t, "\t");
            else if (e == '\\' || e == '$') AddText(t, s.substr(i + 1, 1));
            else AddText(t, s.substr(i, 2));
            i += 2;
            continue;
        }
        if (c == '$' && i + 1 < s.size()) {
            const char e = s[i + 1];
            if (e == '$') {
                AddText(t, "$");
                i += 2;
            } else if (e == '&') {
                group(0);
                i += 2;
            } else if (IsDigit(e)) {
                // At most two digits are taken. With five groups, $05 reads 0, then 0 * 10 + 5,
                // and means group 5, while $17 is group 1 followed by the text 7.
                int n = e - '0';
                i += 2;
                // A second digit when there is such a group ($12), else the digit follows ($1 then "2").
                if (i < s.size() && IsDigit(s[i]) && static_cast<std::uint32_t>(n * 10 + (s[i] - '0')) <= matcher.GroupCount()) {
                    n = n * 10 + (s[i] - '0');
                    ++i;
                }
                group(n);
            } else if (e == '{') {
                const std::size_t close = s.find('}', i + 2);
                if (close == std::string_view::npos) {
                    if (t.error.empty()) t.error = "missing } after ${";
                    AddText(t, s.substr(i));
                    break;
                }
                const std::string_view name = s.substr(i + 2, close - i - 2);
                // all_of holds for an empty range, so the empty name is ruled out before stoi,
                // which would throw on it. More than five digits go on as -1, which group()
                // refuses, and this keeps stoi within int's range.
                if (!name.empty() && std::all_of(name.begin(), name.end(), IsDigit)) {
                    group(name.size() > 5 ? -1 : std::stoi(std::string(name)));
                } else if (const int n = matcher.GroupNumber(name); n >= 0) {
                    group(n);
                } else if (t.error.empty()) {
                    t.error = "no group named \"" + std::string(name) + "\" in the regular expression";
                }
                i = close + 1;
            } else {
                AddText(t, "$");
                ++i;
            }
            continue;
        }
        const std::size_t breakLength = c == '\r' && i + 1 < s.size() && s[i + 1] == '\n' ? 2 : (c == '\r' || c == '\n');
        if (breakLength) {
            AddText(t, lineBreak);
            i += breakLength;
            continue;
        }
        AddText(t, s.substr(i, 1));
        ++i;
    }
    return t;
}

// Appends to out without clearing it. A group the match has no pair for, or one PCRE2 marks as
// unset with the largest size value, adds nothing. Offsets {3, 8, 3, 5} make group 1 the two bytes
// from subject + 3.
void Expand(const Template& t, const Groups* groups, std::string& out)
{
    for (const Piece& piece : t.pieces) {
        if (piece.group < 0) {
            out += piece.text;
        } else if (groups && static_cast<std::uint32_t>(piece.group) < groups->pairs) {
            const std::size_t a = groups->ovector[2 * piece.group], b = groups->ovector[2 * piece.group + 1];
            if (a != static_cast<std::size_t>(-1) && b >= a) out.append(groups->subject + a, b - a);
        }
    }
}

} // namespace

struct TextSearch::Impl {
    SearchOptions options;
    std::string error;
    std::unique_ptr<Matcher> matcher;

    // The first match starting in [from, to); to = Size() + 1 takes in an empty match at the end.
    std::optional<Match> First(const SearchText& text, std::size_t from, std::size_t to, const Progress* progress) const
    {
        std::optional<Match> found;
        // Scan's result is dropped: it is false after a find as well as after a cancel, so callers
        // that go on from an empty result check the cancel flag themselves.
        matcher->Scan(text, from, to, [&](const Match& m, const Groups*) {
            if (m.start < to) found = m;
            return false;
        }, progress);
        return found;
    }

    // The last match starting in [lo, hi), looked for in windows growing back from hi.
    std::optional<Match> Last(const SearchText& text, std::size_t lo, std::size_t hi, const Progress* progress) const
    {
        // Windows grow fourfold from 64 KiB to 16 MiB, so a near match costs little and a far one
        // takes few scans.
        std::size_t window = 64 * 1024;
        std::size_t end = hi;
        while (end > lo) {
            std::size_t start = end - std::min(end - lo, window);
            // Starting inside a character or between CR and LF would hand the matcher a broken
            // first character, so the window is widened to the boundary before.
            start = std::max(lo, BoundaryAtOrBefore(text, start));
            std::optional<Match> found;
            const bool done = matcher->Scan(text, start, end, [&](const Match& m, const Groups*) {
                if (m.start >= end) return false;
                found = m;
                return true;
            }, progress);
            if (found) return found;
            if (!done) return std::nullopt; // cancelled
            end = start;
            if (progress && !progress->At(end)) return std::nullopt;
            window = std::min<std::size_t>(window * 4, 16 * 1024 * 1024);
        }
        return std::nullopt;
    }
};

TextSearch::TextSearch(std::string_view pattern, SearchOptions options) : impl_(std::make_unique<Impl>())
{
    impl_->options = options;
    if (options.kind == PatternKind::Regex) {
        if (!pattern.empty()) impl_->matcher = MakeRegexMatcher(pattern, options, impl_->error);
    } else {
        impl_->matcher = MakeLiteralMatcher(pattern, options);
    }
    // From here on a matcher that exists can be used, so Usable() is just a null test, which the
    // search methods make before they reach for it.
    if (impl_->matcher && !impl_->matcher->Usable()) impl_->matcher.reset();
}

TextSearch::~TextSearch() = default;
TextSearch::TextSearch(TextSearch&&) noexcept = default;
TextSearch& TextSearch::operator=(TextSearch&&) noexcept = default;

const std::string& TextSearch::Error() const { return impl_->error; }
bool TextSearch::Usable() const { return impl_->matcher != nullptr; }
const SearchOptions& TextSearch::Options() const { return impl_->options; }

SearchOptions TextSearch::Applied() const
{
    SearchOptions applied = impl_->options;
    applied.otherLayout = impl_->matcher && impl_->matcher->OtherLayoutApplied() ? OtherLayout::Yes : OtherLayout::No;
    return applied;
}

std::optional<Found> TextSearch::FindNext(const SearchText& text, std::size_t from, Wrap wrap,
                                          const SearchControl& control) const
{
    if (!Usable()) return std::nullopt;
    const Progress progress(&control, text.Size());
    const Progress* p = control.cancel || control.progress ? &progress : nullptr;
    const auto cancelled = [&] { return control.cancel && control.cancel->load(std::memory_order_relaxed); };
    const std::size_t end = text.Size() + 1;
    // from == Size() still scans, for an empty match at the end. In a text of 10 bytes end is 11,
    // and ResumeAfter gives 11 for an empty match at 10: this scan is skipped and the search can
    // wrap.
    if (from < end)
        if (auto m = impl_->First(text, from, end, p)) return Found{*m, false};
    // With from 0 the whole text has been searched. A cancelled scan also comes back empty, and
    // without the flag test the search would start over from the top.
    if (wrap == Wrap::No || from == 0 || cancelled()) return std::nullopt;
    if (auto m = impl_->First(text, 0, std::min(from, end), p)) return Found{*m, true};
    return std::nullopt;
}

std::optional<Found> TextSearch::FindPrevious(const SearchText& text, std::size_t before, Wrap wrap,
                                              const SearchControl& control) const
{
    if (!Usable()) return std::nullopt;
    const Progress progress(&control, text.Size());
    const Progress* p = control.cancel || control.progress ? &progress : nullptr;
    if (before > text.Size())
        if (auto m = impl_->First(text, text.Size(), text.Size() + 1, nullptr)) return Found{*m, false};
    before = std::min(before, text.Size());
    if (auto m = impl_->Last(text, 0, before, p)) return Found{*m, false};
    if (wrap == Wrap::No || (control.cancel && control.cancel->load(std::memory_order_relaxed))) return std::nullopt;
    // Matches at the very end (an empty one at Size()) count as the last.
    std::optional<Match> last;
    // Nothing was found before `before`, so after wrapping just [before, Size()] needs a look,
    // from its end backwards.
    if (auto m = impl_->First(text, text.Size(), text.Size() + 1, nullptr)) last = m;
    else last = impl_->Last(text, before, text.Size(), p);
    if (last) return Found{*last, true};
    return std::nullopt;
}

std::size_t TextSearch::ResumeAfter(const SearchText& text, const Match& m) const
{
    // A match [4, 7) gives 7. An empty one at 4 in front of CR LF gives 6; staying at 4 would find
    // it again for ever.
    if (m.end > m.start) return m.end;
    return m.end >= text.Size() ? text.Size() + 1 : NextBoundary(text, m.end);
}

std::vector<Match> TextSearch::MatchesIn(const SearchText& text, std::size_t from, std::size_t to,
                                         std::size_t limit) const
{
    std::vector<Match> out;
    // The sink adds a match before it compares with limit, so 0 has to be turned away here.
    if (!Usable() || limit == 0) return out;
    from = std::min(from, text.Size());
    to = std::min(to, text.Size());
    // Lookback must not exceed from, or the subtraction wraps.
    const std::size_t start = BoundaryAtOrBefore(text, from - impl_->matcher->Lookback(text, from));
    impl_->matcher->Scan(text, start, std::max(to, from), [&](const Match& m, const Groups*) {
        // With from 10, a match [7, 10) is dropped, while [8, 11) and an empty one at 10 are kept.
        if (m.end > from || (m.start == m.end && m.start >= from)) out.push_back(m);
        return out.size() < limit;
    }, nullptr);
    return out;
}

CountResult TextSearch::Count(const SearchText& text, std::size_t mark, const SearchControl& control) const
{
    return CountIn(text, 0, text.Size(), mark, control);
}

CountResult TextSearch::CountIn(const SearchText& text, std::size_t from, std::size_t to, std::size_t mark,
                                const SearchControl& control) const
{
    CountResult result;
    to = std::min(to, text.Size());
    // A match running over the slice's end pushes next on: [95, 103) in the slice [0, 100) gives
    // 103, so the next slice doesn't count inside it. When a match swallowed a whole slice, from
    // is past to and comes back as next.
    result.next = std::max(from, to);
    if (!Usable() || from > to) return result;
    const Progress progress(&control, text.Size());
    result.completed = impl_->matcher->Scan(text, from, to, [&](const Match& m, const Groups*) {
        ++result.count;
        if (m.start < mark) ++result.before;
        result.next = std::max(result.next, m.end);
        return true;
    }, &progress);
    return result;
}

std::string TextSearch::ReplacementError(std::string_view replacement) const
{
    if (!Usable()) return {};
    return ParseTemplate(replacement, "\n", *impl_->matcher, impl_->options.kind == PatternKind::Regex).error;
}

std::optional<std::string> TextSearch::ReplacementFor(const SearchText& text, const Match& m,
                                                      std::string_view replacement) const
{
    if (!Usable() || m.start > m.end || m.end > text.Size()) return std::nullopt;
    const Template t =
        ParseTemplate(replacement, text.LineBreak(), *impl_->matcher, impl_->options.kind == PatternKind::Regex);
    std::optional<std::string> out;
    // One start position is enough. The scan runs again because a Match doesn't keep its groups,
    // and a first match with other bounds means m no longer stands.
    const std::size_t to = m.start < text.Size() ? m.start + 1 : text.Size();
    impl_->matcher->Scan(text, m.start, to, [&](const Match& found, const Groups* groups) {
        if (found.start == m.start && found.end == m.end) {
            out.emplace();
            Expand(t, groups, *out);
        }
        return false;
    }, nullptr);
    return out;
}

ReplaceAllResult TextSearch::ReplaceAll(const SearchText& text, std::string_view replacement,
                                        const SearchControl& control, std::size_t from, std::size_t to) const
{
    ReplaceAllResult result;
    result.storage = text.Storage();
    if (!Usable()) return result;
    const std::size_t size = text.Size();
    from = std::min(from, size);
    to = std::min(to, size);
    const Template t =
        ParseTemplate(replacement, text.LineBreak(), *impl_->matcher, impl_->options.kind == PatternKind::Regex);
    const TextEncoding storage = text.Storage();
    // Tells the encoding of `out` at the moment, while `storage` stays that of the source; when
    // they differ, copied text is converted.
    bool inUtf8 = !IsSingleByte(storage);
    std::string& out = result.text;
    ReserveFresh(out, size + size / 16);
    // Room for `more` bytes, grown by half again (and fresh pages) when short.
    const auto room = [&](std::size_t more) {
        if (out.size() + more > out.capacity()) ReserveFresh(out, out.size() + more + out.capacity() / 2);
    };
    std::size_t copied = 0; // the text before this is in `out`
    const auto copyUpTo = [&](std::size_t pos) {
        // A single-byte character can take three bytes in UTF-8, as the euro sign does (E2 82 AC).
        // pos must not be below `copied`, which holds as matches come in order without overlap.
        room((pos - copied) * (inUtf8 && IsSingleByte(storage) ? 3 : 1));
        text.ForEachSpan(copied, pos - copied, [&](std::string_view span) {
            if (inUtf8 && IsSingleByte(storage)) SingleByteToUtf8(storage, span, out);
            else out.append(span);
        });
        copied = pos;
    };
    // Converts what `out` holds so far, so it has to run while `out` is still all in the source's
    // encoding, before the replacement that doesn't fit is added. It runs at most once, as inUtf8
    // then stays true.
    const auto toUtf8 = [&] {
        std::string converted;
        ReserveFresh(converted, 2 * size + out.size());
        SingleByteToUtf8(storage, out, converted);
        out = std::move(converted);
        inUtf8 = true;
        result.storage = TextEncoding::Utf8;
    };
    // Without groups the replacement is the same each time: expanded and encoded once.
    std::string fixed;
    std::string fixedInStorage;
    bool fixedFits = true;
    if (!t.hasGroups) {
        Expand(t, nullptr, fixed);
        // Utf8ToSingleByte returns a value when the text doesn't fit the code page.
        if (IsSingleByte(storage)) fixedFits = !Utf8ToSingleByte(fixed, storage, fixedInStorage).has_value();
    }
    std::string expanded;
    const Progress progress(&control, size);
    const bool completed = impl_->matcher->Scan(text, from, to, [&](const Match& m, const Groups* groups) {
        // A match that starts inside the range but ends past it is left alone; `copied` doesn't
        // move, so its text is copied later.
        if (m.end > to) return true;
        copyUpTo(m.start);
        // Jumping over the match is what removes it. Replacing [0, 3) of "one two" with "1" copies
        // nothing first, moves `copied` to 3 and adds "1"; the final copy then adds " two".
        copied = m.end;
        ++result.count;
        if (!t.hasGroups) {
            if (!inUtf8 && !fixedFits) toUtf8();
            const std::string& piece = inUtf8 ? fixed : fixedInStorage;
            room(piece.size());
            out += piece;
            return true;
        }
        expanded.clear();
        Expand(t, groups, expanded);
        room(expanded.size());
        if (inUtf8) {
            out += expanded;
        } else {
            const std::size_t mark = out.size();
            if (Utf8ToSingleByte(expanded, storage, out)) {
                // Drops whatever the failed conversion wrote past mark, so that toUtf8 sees just
                // the text from before this replacement.
                out.resize(mark);
                toUtf8();
                out += expanded;
            }
        }
        return true;
    }, &progress);
    if (!completed || result.count == 0) {
        const TextEncoding kept = text.Storage();
        // Partial output is thrown away, and the storage goes back to the text's own, since toUtf8
        // may have changed it.
        result = ReplaceAllResult{};
        result.storage = kept;
        result.completed = completed;
        return result;
    }
    // Copies the tail after the last match, including the text past `to`; the text before `from`
    // came with the first match.
    copyUpTo(size);
    return result;
}
