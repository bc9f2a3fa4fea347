#pragma once
// Shared between the search's translation units.
#include "text_search.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace search_detail {

// A contiguous piece of the text: data[0] is the text's byte `start`. Matches
// starting in [lo, hi) are looked for in it; it reaches the margin asked for
// past hi, or the end of the text.
struct View {
    const char* data = nullptr;
    std::size_t start = 0, length = 0;
    std::size_t lo = 0, hi = 0;
    std::size_t End() const { return start + length; }
};

// Covers the starts [from, to) with views, each reaching `margin` bytes past
// its `hi`: a stored piece of the text where one is long enough, else a copy
// in `scratch`. Stops when fn returns false (and returns false).
bool ForEachView(const SearchText& text, std::size_t from, std::size_t to, std::size_t margin,
                 const std::function<bool(const View&)>& fn, std::string& scratch);

// A regex match's groups, for the replacement: PCRE2's subject (UTF-8) and
// offset pairs into it.
struct Groups {
    const char* subject = nullptr;
    const std::size_t* ovector = nullptr;
    std::uint32_t pairs = 0;
};

// Receives each match in order; returns false to stop.
using MatchSink = std::function<bool(const Match&, const Groups*)>;

// Progress and the cancel flag of a long scan.
class Progress {
public:
    Progress(const SearchControl* control, std::size_t total) : control_(control), total_(total) {}
    // Reports `done` bytes; false when the caller cancelled.
    bool At(std::size_t done) const
    {
        if (!control_) return true;
        if (control_->progress) control_->progress(done, total_);
        return !(control_->cancel && control_->cancel->load(std::memory_order_relaxed));
    }

private:
    const SearchControl* control_;
    std::size_t total_;
};

class Matcher {
public:
    virtual ~Matcher() = default;
    // Calls sink for each match starting in [from, to), leftmost first and
    // without overlaps, whole words kept to when asked. Returns false when
    // the sink stopped it or the progress said cancel.
    virtual bool Scan(const SearchText& text, std::size_t from, std::size_t to, const MatchSink& sink,
                      const Progress* progress) const = 0;
    // How far before `from` a scan for the matches overlapping `from` starts.
    virtual std::size_t Lookback(const SearchText& text, std::size_t from) const = 0;
    virtual bool Usable() const = 0;
    virtual bool OtherLayoutApplied() const { return false; }
    // A regex's groups: how many, and a named one's number (-1 when none).
    virtual std::uint32_t GroupCount() const { return 0; }
    virtual int GroupNumber(std::string_view) const { return -1; }
};

// Whether a match may start or end at `pos` with whole words on: no word of
// the editor's runs across it. `view` may hold the bytes around pos.
bool IsWordEdge(const SearchText& text, std::size_t pos, const View* view);

// The character boundary after `pos` (CR LF is one step); Size() at the end.
std::size_t NextBoundary(const SearchText& text, std::size_t pos);

// The start of the character holding `pos` in UTF-8 storage (pos itself in a
// single-byte storage), and the same not inside CR LF.
std::size_t BoundaryAtOrBefore(const SearchText& text, std::size_t pos);

// Reserves room for `bytes` in `s`, asking the kernel for huge pages where
// it gives them on request: the first touch of 100 MiB of fresh 4 KiB pages
// costs more than the search that fills them.
void ReserveFresh(std::string& s, std::size_t bytes);

// The pattern's line breaks and the replacement's: CR LF, CR, LF.
inline bool IsBreakByte(unsigned char b) { return b == '\r' || b == '\n'; }

} // namespace search_detail
