/*
 * Keeps a text as a vector of byte chunks with running sums of bytes and line breaks before each,
 * and answers a query by a binary search of the sums and then a look inside one chunk. A change
 * takes two steps: Prepare copies the bytes around it into new chunks, reserves room and may
 * throw; Commit moves the result into place and may not. Refresh brings the sums up to date on
 * demand, from valid_ on. ChunkReader fills an empty text by repeated Room and Added, then Finish.
 * Throughout, no chunk is empty and none ends between CR and LF.
 */
#include "chunked_text.h"

#include "scan_level.h"
#include "text_scan_avx2.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// At 64 bytes to a word, one count covers 512 bytes, so Rank adds up at most seven whole words and
// part of an eighth after taking a block's count.
constexpr std::size_t kBlockWords = 8;                       // words of the bitmap one count covers
constexpr std::size_t kOffsetLimit = std::size_t(1) << 17;   // 16 bits and the high index reach this far

#ifdef __SSE2__
// Joins four 16-byte compares into one mask with bit i set where b[i] == c. It reads 64 bytes from
// b, aligned or not, so the caller must have that many there.
inline std::uint64_t Equal64(const char* b, char c)
{
    const __m128i want = _mm_set1_epi8(c);
    std::uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * part));
        mask |= std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)))) << (16 * part);
    }
    return mask;
}
#endif

// Bit i of words[i / 64] set where a line starts at i + 1: after an LF, and
// after a CR that no LF follows (a CR at the end is a break of its own).
void FindStarts(const char* b, std::size_t len, std::vector<std::uint64_t>& words)
{
    // assign also clears what an earlier chunk left in a reused vector. Bits past len in the last
    // word stay zero, which the later counting relies on.
    words.assign((len + 63) / 64, 0);
    std::size_t w = 0;
    if (CurrentScanLevel() == ScanLevel::Avx2 && len >= 64) {
        // LF and CR a block at a time, then the starts from both (the CR
        // words kept in a second array, for the word after each).
        thread_local std::vector<std::uint64_t> crs;
        const std::size_t whole = len / 64;
        crs.resize(whole);
        FindLineStartsAvx2(b, whole, words.data(), crs.data());
        for (; w < whole; ++w) {
            const std::uint64_t lf = words[w];
            // The follower of a word's last byte lies in the next word, so that one byte is looked
            // up in b; at the end of the bytes it counts as no LF.
            const std::uint64_t nextLf = w * 64 + 64 < len && b[w * 64 + 64] == '\n';
            // Moving the LF bits down by one strikes out the CR of a CR LF. For "a\r\nb", cr is
            // bit 1, lf is bit 2 and lf >> 1 is bit 1, so bit 2 alone stays and the next line
            // starts at 3.
            words[w] = lf | (crs[w] & ~((lf >> 1) | (nextLf << 63)));
        }
    }
    for (; w < words.size(); ++w) {
        const std::size_t base = w * 64;
        const std::size_t n = std::min<std::size_t>(64, len - base);
        std::uint64_t lf = 0;
        std::uint64_t cr = 0;
#ifdef __SSE2__
        // The vector compare would read past the end of a short last word, so that one goes byte
        // by byte.
        if (n == 64) {
            lf = Equal64(b + base, '\n');
            cr = Equal64(b + base, '\r');
        } else
#endif
        {
            for (std::size_t i = 0; i < n; ++i) {
                lf |= std::uint64_t(b[base + i] == '\n') << i;
                cr |= std::uint64_t(b[base + i] == '\r') << i;
            }
        }
        const std::uint64_t nextLf = base + 64 < len && b[base + 64] == '\n';
        words[w] = lf | (cr & ~((lf >> 1) | (nextLf << 63)));
    }
}

// The set bits of words[0, n), with the processor's own instruction where it
// has one (a third of the time of indexing a chunk's lines without it).
#if defined(__x86_64__) && !defined(__POPCNT__)
__attribute__((target_clones("popcnt", "default")))
#endif
std::size_t CountBits(const std::uint64_t* words, std::size_t n)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        count += static_cast<std::size_t>(std::popcount(words[i]));
    return count;
}

// Whether a line starts after byte i: an LF, or a CR no LF follows.
bool StartsAfter(std::string_view bytes, std::size_t i)
{
    return bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'));
}

std::size_t TotalSize(const std::vector<std::string_view>& pieces)
{
    std::size_t total = 0;
    for (std::string_view piece : pieces)
        total += piece.size();
    return total;
}

// `at` counts through the pieces laid end to end; past their end the answer is 0.
char ByteAt(const std::vector<std::string_view>& pieces, std::size_t at)
{
    for (std::string_view piece : pieces) {
        if (at < piece.size())
            return piece[at];
        at -= piece.size();
    }
    return 0;
}

}  // namespace

// What a change builds before it touches the text: chunks_[lo, hi) give way to
// `fresh`, whose empty entries at moveAt take the inner chunks of an inserted
// text; `removed` is what the range held, its entries at wholeAt taking the
// chunks that leave whole.
struct ChunkedText::Plan {
    std::size_t lo = 0, hi = 0;
    std::vector<Chunk> fresh;
    std::size_t moveAt = 0, moveCount = 0;
    ChunkedText removed;
    // Kept apart from removed.size_, which stays 0 until Commit has filled the empty entries.
    std::size_t removedSize = 0;
    std::size_t wholeFrom = 0, wholeCount = 0, wholeAt = 0;
    std::size_t size = 0;
};

// The order matters: max is raised to the corrected target, then min is lowered against the
// corrected max. Limits of target 0, max 0, min 100 become 1, 1, 0. With min at most half of max,
// two chunks that are both under min fit together in one. The target is divided by elsewhere, so
// it must not be 0.
ChunkLimits ChunkedText::Normalized(ChunkLimits limits) noexcept
{
    limits.target = std::max<std::size_t>(limits.target, 1);
    limits.max = std::max(limits.max, limits.target);
    limits.min = std::min(limits.min, limits.max / 2);
    return limits;
}

// Chunks already cut could be larger than new limits allow, so limits change only while the text
// has no chunks.
void ChunkedText::SetLimits(ChunkLimits limits)
{
    if (!chunks_.empty())
        throw std::logic_error("chunk limits set on a text that has chunks");
    limits_ = Normalized(limits);
}

// Copies bytes [from, to) of the pieces laid end to end into a new heap block. Both bounds are
// shifted down as pieces go by: for "abc", "defg" and [2, 5), the first piece gives "c", the
// bounds become 0 and 2, and the second gives "de". The line starts are built at once.
ChunkedText::Chunk ChunkedText::MakeChunk(const std::vector<std::string_view>& pieces, std::size_t from, std::size_t to)
{
    Chunk chunk;
    chunk.bytes = ChunkBytes::Allocate(to - from);
    char* out = chunk.bytes.Writable();
    for (std::string_view piece : pieces) {
        if (from < piece.size() && to > 0) {
            const std::string_view part = piece.substr(from, std::min(to, piece.size()) - from);
            std::memcpy(out, part.data(), part.size());
            out += part.size();
        }
        from = from > piece.size() ? from - piece.size() : 0;
        to = to > piece.size() ? to - piece.size() : 0;
    }
    IndexLines(chunk);
    return chunk;
}

ChunkedText::Lines& ChunkedText::Lines::operator=(const Lines& other)
{
    if (this == &other)
        return *this;
    // The count is settled before others read a chunk, and IndexLines does not write it again when
    // it agrees, so it can be copied whether or not the starts are there.
    count = other.count;
    if (other.Indexed()) {
        high = other.high;
        low = other.low;
        bits = other.bits;
        before = other.before;
        indexed.store(true, std::memory_order_release);
    } else {   // the starts may be being built: this copy builds its own
        high = 0;
        low.clear();
        bits.clear();
        before.clear();
        indexed.store(false, std::memory_order_release);
    }
    return *this;
}

// The source keeps its count and its flag although its arrays are gone, so a moved-from Lines may
// be assigned to or destroyed but not queried. No other thread may be using either side.
ChunkedText::Lines& ChunkedText::Lines::operator=(Lines&& other) noexcept
{
    count = other.count;
    high = other.high;
    low = std::move(other.low);
    bits = std::move(other.bits);
    before = std::move(other.before);
    indexed.store(other.indexed.load(std::memory_order_relaxed), std::memory_order_release);
    return *this;
}

// Finds the breaks but keeps just their number, leaving the starts to be built by Indexed at the
// first query. A chunk without breaks is marked indexed straight away, since its empty arrays are
// already complete.
void ChunkedText::CountLines(Chunk& chunk)
{
    thread_local std::vector<std::uint64_t> words;
    FindStarts(chunk.bytes.data(), chunk.bytes.size(), words);
    chunk.lines = Lines();
    chunk.lines.count = static_cast<std::uint32_t>(CountBits(words.data(), words.size()));
    chunk.lines.indexed.store(chunk.lines.count == 0, std::memory_order_release);
}

// Builds the starts at first use, which is why a const chunk's lines can change. Null means there
// was no memory for them; the chunk keeps its count, and Rank and Select then scan the bytes
// instead.
const ChunkedText::Lines* ChunkedText::Indexed(const Chunk& chunk) noexcept
{
    if (!chunk.lines.Indexed()) {
        try {
            IndexLines(chunk);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return &chunk.lines;
}

void ChunkedText::IndexLines(const Chunk& chunk)
{
    thread_local std::vector<std::uint64_t> words;
    const std::size_t size = chunk.bytes.size();
    FindStarts(chunk.bytes.data(), size, words);
    Lines lines;   // put in place once whole
    const std::size_t count = CountBits(words.data(), words.size());
    lines.count = static_cast<std::uint32_t>(count);
    const std::size_t blocks = (words.size() + kBlockWords - 1) / kBlockWords;
    // The smaller form wins: two bytes per start, or the bitmap plus a four-byte count per block.
    // A chunk of 4096 bytes has 64 words and 8 blocks, so its bitmap takes 544 bytes and the list
    // is used up to 272 starts, about one per 15 bytes.
    if (size <= kOffsetLimit && count * 2 <= words.size() * 8 + blocks * 4) {
        // The starts in increasing order: those past 65536 begin after the
        // first 1024 words. Two are written for every word whatever it holds
        // (the room past the last is cut off after), so that words of
        // ordinary lines, with none, one or two starts, take no branch.
        lines.low.resize(count + 2);
        const std::uint64_t* word = words.data();
        const std::size_t wordCount = words.size();
        std::uint16_t* out = lines.low.data();
        const auto at = [](unsigned base, std::uint64_t m) {
            return static_cast<std::uint16_t>(base + static_cast<unsigned>(std::countr_zero(m)));
        };
        for (std::size_t w = 0; w < wordCount; ++w) {
            const std::uint64_t first = word[w];
            const std::uint64_t second = first & (first - 1);
            const auto base = static_cast<unsigned>(w * 64);
            // Where fewer than two bits are set, the surplus entries are meaningless and get
            // overwritten by later words or cut off, because `out` moves on by the real number
            // alone. The two extra entries of `low` keep these writes inside it even after the
            // last start.
            out[0] = at(base, first);
            out[1] = at(base, second);
            out += std::size_t(first != 0) + std::size_t(second != 0);
            for (std::uint64_t m = second & (second - 1); m; m &= m - 1)
                *out++ = at(base, m);
        }
        lines.low.resize(count);
        const std::size_t below = std::min<std::size_t>(wordCount, 65536 / 64);
        // Entries keep just 16 bits, so a start at bit 65541 is stored as 5. `high` is the index
        // of the first such entry, which lets a reader add the 65536 back.
        const std::size_t high = below < wordCount ? CountBits(word, below) : count;
        lines.high = static_cast<std::uint32_t>(high);
    } else {
        // Copied rather than moved, so that the thread's scratch vector keeps its room for the
        // next chunk.
        lines.bits.assign(words.begin(), words.end());
        lines.before.reserve(blocks);
        std::uint32_t before = 0;
        for (std::size_t w = 0; w < words.size(); w += kBlockWords) {
            lines.before.push_back(before);
            before += static_cast<std::uint32_t>(CountBits(&words[w], std::min(kBlockWords, words.size() - w)));
        }
    }
    // The starts first, then the word that they are there.
    Lines& into = chunk.lines;
    // Whatever can throw has run by now, so running out of memory leaves the chunk as it was,
    // still without starts.
    into.high = lines.high;
    into.low = std::move(lines.low);
    into.bits = std::move(lines.bits);
    into.before = std::move(lines.before);
    if (into.count != lines.count)   // a new chunk; a counted one is being read by others
        into.count = lines.count;
    into.indexed.store(true, std::memory_order_release);
}

// Cuts the bytes of `pieces` into chunks of about the target size, none
// ending between CR and LF; one chunk where they fit in the maximum.
void ChunkedText::Split(const std::vector<std::string_view>& pieces, const ChunkLimits& limits, std::vector<Chunk>& out)
{
    const std::size_t total = TotalSize(pieces);
    if (total == 0)
        return;
    const std::size_t parts = total <= limits.max ? 1 : (total + limits.target - 1) / limits.target;
    out.reserve(out.size() + parts);
    std::size_t from = 0;
    for (std::size_t i = 1; i <= parts; ++i) {
        // This is total * i / parts rounded down, worked out without the product that could
        // overflow. With a total of 10, target 4 and max 6 there are 3 parts, cut at 3, 6 and 10.
        std::size_t to = i == parts ? total : total / parts * i + total % parts * i / parts;
        if (to < total && to > from && ByteAt(pieces, to - 1) == '\r' && ByteAt(pieces, to) == '\n')
            ++to;
        // With very small targets, moving a cut past an LF can reach the next cut too; that part
        // is then empty and is skipped.
        if (to <= from)
            continue;
        out.push_back(MakeChunk(pieces, from, to));
        from = to;
    }
}

// Counts the breaks that end at or before `offset`, that is, the set bits below it. In "a\nb\n"
// bits 1 and 3 are set, so offset 2 gives 1 and offset 4 gives 2. The two early returns keep the
// code below from reading past the last word and from taking 1 off an offset of 0.
std::size_t ChunkedText::Rank(const Chunk& chunk, std::size_t offset)
{
    if (offset >= chunk.bytes.size())
        return chunk.lines.count;
    if (offset == 0)
        return 0;
    const Lines* indexed = Indexed(chunk);
    if (!indexed) {   // no memory for the starts: count them in the bytes
        std::size_t rank = 0;
        for (std::size_t i = 0; i < offset; ++i)
            rank += StartsAfter(chunk.bytes, i);
        return rank;
    }
    const Lines& lines = *indexed;
    if (lines.bits.empty()) {
        const auto low = lines.low.begin();
        const std::size_t last = offset - 1;   // the last byte a counted break may end at
        // The entries on each side of `high` are sorted on their own but not together, so just one
        // side is searched.
        if (last < 65536)
            return static_cast<std::size_t>(std::upper_bound(low, low + lines.high, std::uint16_t(last)) - low);
        return lines.high + static_cast<std::size_t>(std::upper_bound(low + lines.high, lines.low.end(),
                                                                      std::uint16_t(last - 65536)) - (low + lines.high));
    }
    const std::size_t word = offset / 64;
    const std::size_t block = word / kBlockWords;
    std::size_t rank = lines.before[block];
    for (std::size_t w = block * kBlockWords; w < word; ++w)
        rank += static_cast<std::size_t>(std::popcount(lines.bits[w]));
    // Counts the bits below `offset` in its own word: offset 70 looks at the low 6 bits of word 1.
    if (offset % 64)
        rank += static_cast<std::size_t>(std::popcount(lines.bits[word] & ((std::uint64_t(1) << (offset % 64)) - 1)));
    return rank;
}

// The reverse of Rank: the offset just after break number `index`, counted from 0 in this chunk.
// `index` must be below the chunk's count, since the loops below have no other end.
std::size_t ChunkedText::Select(const Chunk& chunk, std::size_t index)
{
    const Lines* indexed = Indexed(chunk);
    if (!indexed) {   // no memory for the starts: find the one asked for in the bytes
        for (std::size_t i = 0;; ++i)
            if (StartsAfter(chunk.bytes, i) && index-- == 0)
                return i + 1;
    }
    const Lines& lines = *indexed;
    if (lines.bits.empty())
        return lines.low[index] + (index >= lines.high ? 65536u : 0u) + 1;
    // Takes the last block whose count is not above `index`, and so passes over blocks without
    // starts. With counts 0, 5, 5, 9 and index 5 it picks block 2, as block 1 holds none.
    const std::size_t block =
        static_cast<std::size_t>(std::upper_bound(lines.before.begin(), lines.before.end(), index) - lines.before.begin()) - 1;
    std::size_t rest = index - lines.before[block];
    for (std::size_t w = block * kBlockWords;; ++w) {
        std::uint64_t m = lines.bits[w];
        const auto count = static_cast<std::size_t>(std::popcount(m));
        if (rest < count) {
            // Drops the lowest `rest` set bits, so that the lowest one left is the start asked
            // for.
            for (; rest > 0; --rest)
                m &= m - 1;
            return w * 64 + static_cast<std::size_t>(std::countr_zero(m)) + 1;
        }
        rest -= count;
    }
}

ChunkedText::ChunkedText(ChunkLimits limits) noexcept : limits_(Normalized(limits)) {}

ChunkedText::ChunkedText(std::string_view bytes, ChunkLimits limits) : limits_(Normalized(limits))
{
    // A new text is an insertion into an empty one: with no chunks there are no neighbours to
    // join, and Split alone decides the cuts.
    Plan plan = Prepare(0, 0, bytes, nullptr, false);
    Commit(plan, nullptr);
#ifndef NDEBUG
    CheckInvariants();
#endif
}

ChunkedText::ChunkedText(ChunkedText&& other) noexcept
{
    *this = std::move(other);
}

// The old chunks go through FreeChunks first, so that runs in a slab are let go of together. The
// source ends as an empty text that can be used again, with its limits kept.
ChunkedText& ChunkedText::operator=(ChunkedText&& other) noexcept
{
    if (this != &other) {
        FreeChunks();
        chunks_ = std::move(other.chunks_);
        size_ = other.size_;
        limits_ = other.limits_;
        posBefore_ = std::move(other.posBefore_);
        breaksBefore_ = std::move(other.breaksBefore_);
        valid_ = other.valid_;
        hint_ = 0;
        other.Clear();
    }
    return *this;
}

ChunkedText::~ChunkedText() { FreeChunks(); }

// A run of chunks side by side in one slab lets go of it at once, so that a
// text dropped whole (an undo step the history lets go of) leaves its slab
// whole, to be a spare, instead of giving its pages back a few MiB at a time.
// A chunk a reader shares goes by itself: its last holder lets go.
void ChunkedText::FreeChunks() noexcept
{
    const auto alone = [this](std::size_t k) { return chunks_[k].bytes.Slab() && !chunks_[k].bytes.Shared(); };
    for (std::size_t i = 0; i < chunks_.size();) {
        ChunkSlab* slab = chunks_[i].bytes.Slab();
        std::size_t j = i + 1;
        if (alone(i)) {
            const char* from = chunks_[i].bytes.data();
            const char* end = from + chunks_[i].bytes.size();
            while (j < chunks_.size() && alone(j) && chunks_[j].bytes.Slab() == slab && chunks_[j].bytes.data() == end)
                end += chunks_[j++].bytes.size();
            if (j - i > 1) {
                // Forgetting the slices first keeps chunks_.clear() from giving up the same holds
                // again after the one Release for the whole run. A run of a single chunk is left
                // to its own destructor.
                for (std::size_t k = i; k < j; ++k)
                    chunks_[k].bytes.Forget();
                slab->Release(from, static_cast<std::size_t>(end - from), j - i);
            }
        }
        i = j;
    }
    chunks_.clear();
}

// posBefore_[chunk] depends on the chunks before it alone, so the sums up to and including that
// entry stay good when `chunk` changes.
void ChunkedText::Dirty(std::size_t chunk) const
{
    valid_ = std::min(valid_, chunk);
}

// Carries the sums on from the last good entry, so a change near the end costs little. Queries are
// const but write the sums, valid_ and hint_ through here and ChunkHolding, so two threads must
// not query one text at once; ShareChunks hands out bytes for other threads.
void ChunkedText::Refresh(std::size_t upTo) const
{
    if (chunks_.empty())
        return;
    upTo = std::min(upTo, chunks_.size());
    if (posBefore_.size() != chunks_.size() + 1) {   // never after a change: it makes room for them
        posBefore_.resize(chunks_.size() + 1);
        breaksBefore_.resize(chunks_.size() + 1);
        posBefore_[0] = breaksBefore_[0] = 0;
        valid_ = 0;
    }
    for (std::size_t k = valid_; k < upTo; ++k) {
        posBefore_[k + 1] = posBefore_[k] + chunks_[k].bytes.size();
        breaksBefore_[k + 1] = breaksBefore_[k] + chunks_[k].lines.count;
    }
    valid_ = std::max(valid_, upTo);
}

// Needs pos < size_: at size_ the search would give an index past the last chunk. With chunks of 3
// and 4 bytes the sums are 0, 3, 7, and pos 3 falls in chunk 1.
std::size_t ChunkedText::ChunkHolding(std::size_t pos) const
{
    // Queries close together often hit the same chunk. The hint counts only when the sums on both
    // sides of it are good; a change may have left later ones stale.
    if (hint_ < chunks_.size() && hint_ + 1 <= valid_ && posBefore_[hint_] <= pos && pos < posBefore_[hint_ + 1])
        return hint_;
    Refresh(chunks_.size());
    const auto it = std::upper_bound(posBefore_.begin(), posBefore_.end(), pos);
    hint_ = static_cast<std::size_t>(it - posBefore_.begin()) - 1;
    return hint_;
}

// Past the end this gives 0, which a caller can't tell from a zero byte in the text.
unsigned char ChunkedText::At(std::size_t pos) const
{
    if (pos >= size_)
        return 0;
    const std::size_t k = ChunkHolding(pos);
    return static_cast<unsigned char>(chunks_[k].bytes[pos - posBefore_[k]]);
}

// Visits the range in order, one span per chunk touched, without copying. The spans point into the
// chunks, and `visit` must not change this text while the walk goes on.
void ChunkedText::ForEachSpan(std::size_t pos, std::size_t count,
                              const std::function<void(std::string_view)>& visit) const
{
    if (pos >= size_)
        return;
    // Clamping the count against what is left avoids adding it to pos, which could overflow for a
    // huge count.
    count = std::min(count, size_ - pos);
    if (count == 0)
        return;
    std::size_t k = ChunkHolding(pos);
    std::size_t offset = pos - posBefore_[k];
    while (count > 0) {
        const std::string_view bytes = chunks_[k].bytes;
        const std::size_t take = std::min(count, bytes.size() - offset);
        visit(std::string_view(bytes).substr(offset, take));
        count -= take;
        offset = 0;
        ++k;
    }
}

// Adds to what `out` already holds, and reserves the clamped length once for all spans.
void ChunkedText::CopyTo(std::size_t pos, std::size_t count, std::string& out) const
{
    if (pos >= size_)
        return;
    out.reserve(out.size() + std::min(count, size_ - pos));
    ForEachSpan(pos, count, [&out](std::string_view span) { out.append(span); });
}

std::size_t ChunkedText::BreakCount() const
{
    if (chunks_.empty())
        return 0;
    Refresh(chunks_.size());
    return breaksBefore_[chunks_.size()];
}

// Gives the position just after break number `index`, or the size of the text when there is no
// such break. For "a\nb\nc", index 1 gives 4 and index 2 gives 5. Chunks without breaks share a
// sum with their follower, and upper_bound passes over them.
std::size_t ChunkedText::BreakEnd(std::size_t index) const
{
    if (chunks_.empty())
        return size_;
    Refresh(chunks_.size());
    const auto it = std::upper_bound(breaksBefore_.begin(), breaksBefore_.end(), index);
    if (it == breaksBefore_.end())
        return size_;
    const std::size_t k = static_cast<std::size_t>(it - breaksBefore_.begin()) - 1;
    return posBefore_[k] + Select(chunks_[k], index - breaksBefore_[k]);
}

// Counts the breaks that end at or before pos: 1 for pos 3 and 2 for pos 4 in "a\nb\nc". Looking
// up pos - 1 makes a position on a chunk border, or at the end of the text, belong to the chunk
// before it, whose full count Rank then returns.
std::size_t ChunkedText::BreaksUpTo(std::size_t pos) const
{
    if (pos == 0 || size_ == 0)
        return 0;
    pos = std::min(pos, size_);
    const std::size_t k = ChunkHolding(pos - 1);
    return breaksBefore_[k] + Rank(chunks_[k], pos - posBefore_[k]);
}

// Everything that can fail happens here; `*this` and `text` stay as they are.
// The chunks from the one holding the byte before pos to the one holding the
// last byte removed (or the byte before pos) are built anew from their kept
// bytes and the inserted ones; a neighbour joins them when they would be
// small or when they would end with the CR of a CR LF.
ChunkedText::Plan ChunkedText::Prepare(std::size_t pos, std::size_t count, std::string_view bytes, ChunkedText* text,
                                       bool keepRemoved)
{
    Plan plan;
    pos = std::min(pos, size_);
    count = std::min(count, size_ - pos);
    const std::size_t n = chunks_.size();
    const std::size_t insertSize = text ? text->size_ : bytes.size();
    // Chunks cut by other limits are cut again.
    const bool spliced = text && text->chunks_.size() >= 3 && text->limits_ == limits_;
    // Must live as long as `bytes`, which views it until Split has copied from it.
    std::string flat;   // a small inserted text in one piece
    if (text && !spliced) {
        flat.reserve(text->size_);
        for (const Chunk& chunk : text->chunks_)
            flat += std::string_view(chunk.bytes);
        bytes = flat;
    }

    std::string_view head, tail, prev, next;
    if (n > 0) {
        // An insertion at a border rebuilds just the chunk before it: with "abcd" and "efgh" and
        // pos 4, both a and b are chunk 0, head is "abcd" and tail is empty.
        const std::size_t a = pos > 0 ? ChunkHolding(pos - 1) : 0;
        const std::size_t b = ChunkHolding(count > 0 ? pos + count - 1 : pos > 0 ? pos - 1 : 0);
        plan.lo = a;
        plan.hi = b + 1;
        head = std::string_view(chunks_[a].bytes).substr(0, pos - posBefore_[a]);
        tail = std::string_view(chunks_[b].bytes).substr(pos + count - posBefore_[b]);
        char last = 0;
        if (!tail.empty())
            last = tail.back();
        else if (spliced)
            last = text->chunks_.back().bytes.back();
        else if (!bytes.empty())
            last = bytes.back();
        else if (!head.empty())
            last = head.back();
        // Just the right edge needs this. With a tail left, the range ends on the same byte as
        // before; on the left, head begins with the same byte as before, or the range is at the
        // start of the text.
        if (tail.empty() && last == '\r' && plan.hi < n && chunks_[plan.hi].bytes.front() == '\n')
            next = chunks_[plan.hi++].bytes;
        const std::size_t total = head.size() + bytes.size() + tail.size() + next.size();
        // Joining happens only where the sum fits in max, so Split makes one chunk of it. With min
        // 4 and max 16, 3 bytes left beside a chunk of 10 become one chunk of 13. The previous
        // chunk is tried first.
        if (!spliced && total < limits_.min) {
            if (plan.lo > 0 && chunks_[plan.lo - 1].bytes.size() + total <= limits_.max)
                prev = chunks_[--plan.lo].bytes;
            else if (next.empty() && plan.hi < n && total + chunks_[plan.hi].bytes.size() <= limits_.max)
                next = chunks_[plan.hi++].bytes;
        }
    }
    if (spliced) {
        // Only the first and last chunks of the inserted text are copied, together with the bytes
        // they now touch. The ones between keep their bytes and borders, which already obey the
        // same limits, and get empty entries here for Commit to fill.
        const auto& inner = text->chunks_;
        Split({head, inner.front().bytes}, limits_, plan.fresh);
        plan.moveAt = plan.fresh.size();
        plan.moveCount = inner.size() - 2;
        plan.fresh.resize(plan.fresh.size() + plan.moveCount);
        Split({inner.back().bytes, tail, next}, limits_, plan.fresh);
    } else {
        Split({prev, head, bytes, tail, next}, limits_, plan.fresh);
    }

    plan.removed.limits_ = limits_;
    if (keepRemoved && count > 0) {
        auto& out = plan.removed.chunks_;
        const std::size_t ca = ChunkHolding(pos);
        const std::size_t cb = ChunkHolding(pos + count - 1);
        const std::size_t fromA = pos - posBefore_[ca];
        const std::size_t toB = pos + count - posBefore_[cb];
        // A range inside one chunk, or one shorter than min, is copied into a single chunk instead
        // of leaving tiny pieces at both ends.
        if (ca == cb || count < limits_.min) {
            std::vector<std::string_view> pieces;
            pieces.reserve(cb - ca + 1);
            for (std::size_t k = ca; k <= cb; ++k)
                pieces.push_back(chunks_[k].bytes);
            out.push_back(MakeChunk(pieces, fromA, fromA + count));
        } else {
            // Chunks wholly inside the range are moved later, not copied. With chunks of 100
            // bytes, removing 200 bytes from 50 copies 50 bytes of chunk 0 and 50 of chunk 2, and
            // chunk 1 leaves whole.
            const std::size_t wholeFrom = fromA == 0 ? ca : ca + 1;
            const std::size_t wholeTo = toB == chunks_[cb].bytes.size() ? cb + 1 : cb;
            out.reserve(wholeTo - wholeFrom + 2);
            if (fromA > 0)
                out.push_back(MakeChunk({chunks_[ca].bytes}, fromA, chunks_[ca].bytes.size()));
            plan.wholeAt = out.size();
            plan.wholeFrom = wholeFrom;
            plan.wholeCount = wholeTo - wholeFrom;
            out.resize(out.size() + plan.wholeCount);
            if (wholeTo == cb)
                out.push_back(MakeChunk({chunks_[cb].bytes}, 0, toB));
        }
        // Room for the sums is taken now, so that Commit can resize them without allocating.
        plan.removed.posBefore_.reserve(out.size() + 1);
        plan.removed.breaksBefore_.reserve(out.size() + 1);
        plan.removedSize = count;
    }

    // Commit inserts and resizes within this capacity and so cannot throw. Growing at least
    // twofold keeps a long run of small insertions from reallocating each time.
    const std::size_t after = n - (plan.hi - plan.lo) + plan.fresh.size();
    if (chunks_.capacity() < after)
        chunks_.reserve(std::max(after, chunks_.capacity() * 2));
    for (auto* prefix : {&posBefore_, &breaksBefore_})
        if (prefix->capacity() < after + 1)
            prefix->reserve(std::max(after + 1, prefix->capacity() * 2));
    plan.size = size_ - count + insertSize;
    return plan;
}

// Puts a prepared change in place with moves alone.
void ChunkedText::Commit(Plan& plan, ChunkedText* text) noexcept
{
    // Must come before Clear, which frees whatever chunks `text` still holds, here the first and
    // last, whose bytes were copied.
    for (std::size_t j = 0; j < plan.moveCount; ++j)
        plan.fresh[plan.moveAt + j] = std::move(text->chunks_[1 + j]);
    if (text)
        text->Clear();
    // The chunks that leave have to be moved out before their places are overwritten or erased
    // below.
    for (std::size_t j = 0; j < plan.wholeCount; ++j)
        plan.removed.chunks_[plan.wholeAt + j] = std::move(chunks_[plan.wholeFrom + j]);

    const std::size_t span = plan.hi - plan.lo;
    const std::size_t made = plan.fresh.size();
    // Overwrites as many old places as there are new chunks for, then inserts or erases just the
    // difference: for 2 old and 3 new, two are replaced and one is inserted after them.
    const std::size_t common = std::min(span, made);
    const auto at = chunks_.begin() + static_cast<std::ptrdiff_t>(plan.lo);
    std::move(plan.fresh.begin(), plan.fresh.begin() + static_cast<std::ptrdiff_t>(common), at);
    if (made > span)
        chunks_.insert(at + static_cast<std::ptrdiff_t>(span),
                       std::make_move_iterator(plan.fresh.begin() + static_cast<std::ptrdiff_t>(common)),
                       std::make_move_iterator(plan.fresh.end()));
    else
        chunks_.erase(at + static_cast<std::ptrdiff_t>(made), at + static_cast<std::ptrdiff_t>(span));
    size_ = plan.size;
    posBefore_.resize(chunks_.size() + 1);
    breaksBefore_.resize(chunks_.size() + 1);
    posBefore_[0] = breaksBefore_[0] = 0;
    // The sums before the first replaced chunk still hold; the rest wait for the next query.
    Dirty(plan.lo);
    hint_ = 0;

    ChunkedText& removed = plan.removed;
    if (!removed.chunks_.empty()) {
        removed.size_ = plan.removedSize;
        removed.posBefore_.resize(removed.chunks_.size() + 1);
        removed.breaksBefore_.resize(removed.chunks_.size() + 1);
        removed.posBefore_[0] = removed.breaksBefore_[0] = 0;
        removed.valid_ = 0;
    }
}

// `insert` may view this text's own bytes, since Prepare has copied them before Commit lets go of
// a chunk. If Prepare throws, nothing has changed.
ChunkedText ChunkedText::Replace(std::size_t pos, std::size_t count, std::string_view insert)
{
    Plan plan = Prepare(pos, count, insert, nullptr, true);
    Commit(plan, nullptr);
#ifndef NDEBUG
    CheckInvariants();
    plan.removed.CheckInvariants();
#endif
    return std::move(plan.removed);
}

// `insert` is emptied on success and left as it was when Prepare throws.
ChunkedText ChunkedText::Replace(std::size_t pos, std::size_t count, ChunkedText&& insert)
{
    Plan plan = Prepare(pos, count, {}, &insert, true);
    Commit(plan, &insert);
#ifndef NDEBUG
    CheckInvariants();
    plan.removed.CheckInvariants();
#endif
    return std::move(plan.removed);
}

// Moves the removed bytes onto one end of `keep`, in front when atStart is set, instead of
// returning them. `keep` must be another text than this one, because both plans are made before
// either is put in place.
void ChunkedText::Replace(std::size_t pos, std::size_t count, std::string_view insert, ChunkedText& keep, bool atStart)
{
    pos = std::min(pos, size_);
    std::string removed;
    CopyTo(pos, count, removed);
    // Both plans come first, so a failure in the second leaves both texts untouched; after that,
    // neither Commit can fail.
    Plan mine = Prepare(pos, count, insert, nullptr, false);
    Plan theirs = keep.Prepare(atStart ? 0 : keep.size_, 0, removed, nullptr, false);
    Commit(mine, nullptr);
    keep.Commit(theirs, nullptr);
#ifndef NDEBUG
    CheckInvariants();
    keep.CheckInvariants();
#endif
}

void ChunkedText::Append(std::string_view bytes)
{
    Insert(size_, bytes);
}

// An empty insertion returns early, because Replace would rebuild a chunk for nothing.
void ChunkedText::Insert(std::size_t pos, std::string_view bytes)
{
    if (!bytes.empty())
        Replace(pos, 0, bytes);
}

void ChunkedText::Insert(std::size_t pos, ChunkedText&& text)
{
    if (text.size_ > 0)
        Replace(pos, 0, std::move(text));
}

ChunkedText ChunkedText::Extract(std::size_t pos, std::size_t count)
{
    return Replace(pos, count, std::string_view());
}

// Counts heap blocks by size and line indexes by capacity. Bytes in a slab are left out, as are
// the arrays of a chunk not yet indexed, which may be changing at that moment.
std::size_t ChunkedText::HeapBytes() const noexcept
{
    std::size_t bytes = 0;
    for (const Chunk& chunk : chunks_) {
        if (!chunk.bytes.Slab())
            bytes += chunk.bytes.size();
        const Lines& lines = chunk.lines;
        if (!lines.Indexed())   // no starts yet, or a reader is building them
            continue;
        bytes += lines.low.capacity() * sizeof(lines.low[0]) + lines.bits.capacity() * sizeof(lines.bits[0]) +
                 lines.before.capacity() * sizeof(lines.before[0]);
    }
    return bytes;
}

// The limits stay, and the text can be filled again.
void ChunkedText::Clear() noexcept
{
    FreeChunks();
    size_ = 0;
    posBefore_.clear();
    breaksBefore_.clear();
    valid_ = 0;
    hint_ = 0;
}

// Reads every byte of the text, so it is called from debug builds' checks after a change; a broken
// rule throws std::logic_error naming the chunk.
void ChunkedText::CheckInvariants() const
{
    const auto fail = [](const std::string& what) { throw std::logic_error("ChunkedText: " + what); };
    const auto at = [](std::size_t k) { return "chunk " + std::to_string(k); };
    if (!(limits_ == Normalized(limits_)))
        fail("limits out of order");
    // Split may move a cut one byte on to keep a CR LF whole.
    const std::size_t largest = std::max(limits_.max, limits_.target + 1);
    std::size_t total = 0;
    std::size_t breaks = 0;
    // With valid_ at 0 the sums have not been built yet, and their length does not matter.
    if (valid_ > 0 && (valid_ > chunks_.size() || posBefore_.size() != chunks_.size() + 1
                       || breaksBefore_.size() != chunks_.size() + 1))
        fail("prefix sums of another length than the chunks");
    for (std::size_t k = 0; k < chunks_.size(); ++k) {
        const std::string_view b = chunks_[k].bytes;
        const Lines& lines = chunks_[k].lines;
        if (k < valid_ && (posBefore_[k] != total || breaksBefore_[k] != breaks))
            fail("stale prefix sums before " + at(k));
        if (b.empty())
            fail(at(k) + " is empty");
        if (b.size() > largest)
            fail(at(k) + " holds " + std::to_string(b.size()) + " bytes, past the limit");
        if (k + 1 < chunks_.size() && b.back() == '\r' && chunks_[k + 1].bytes.front() == '\n')
            fail(at(k) + " ends inside a CR LF");
        // Three shapes are allowed: no arrays before indexing, a list with one entry per start, or
        // a bitmap covering the chunk with one count per block.
        if (!lines.Indexed() ? !lines.low.empty() || !lines.bits.empty() || !lines.before.empty()
            : lines.bits.empty() ? lines.low.size() != lines.count || lines.high > lines.count
                                 : lines.bits.size() != (b.size() + 63) / 64
                                       || lines.before.size() != (lines.bits.size() + kBlockWords - 1) / kBlockWords)
            fail(at(k) + " has a malformed line index");
        std::size_t found = 0;
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (!StartsAfter(b, i))
                continue;
            // Select is asked only where the starts exist, so that the check does not build them
            // for a chunk that was just counted.
            if (found >= lines.count || (lines.Indexed() && Select(chunks_[k], found) != i + 1))
                fail(at(k) + " does not record the line start at " + std::to_string(i + 1));
            ++found;
        }
        if (found != lines.count)
            fail(at(k) + " records " + std::to_string(lines.count) + " line starts, its bytes hold "
                 + std::to_string(found));
        total += b.size();
        breaks += lines.count;
    }
    // The loop compares the sums before each chunk; the entry after the last one is left for here.
    if (valid_ > 0 && valid_ == chunks_.size() && (posBefore_[valid_] != total || breaksBefore_[valid_] != breaks))
        fail("stale prefix sums at the end");
    if (total != size_)
        fail("size " + std::to_string(size_) + ", chunks hold " + std::to_string(total));
}

namespace {

// The smallest slab a reader maps (unless the limits say less).
constexpr std::size_t kSlabLeast = 64 * 1024;

}  // namespace

void ChunkedText::ForEachChunk(const std::function<void(std::string_view)>& visit) const
{
    for (const Chunk& chunk : chunks_)
        visit(chunk.bytes);
}

// The holders see the bytes as they are now, since later edits build new chunks. A chunk shared
// this way no longer joins a run in FreeChunks while it counts as shared.
std::vector<ChunkBytes> ChunkedText::ShareChunks() const
{
    std::vector<ChunkBytes> shared;
    shared.reserve(chunks_.size());
    for (const Chunk& chunk : chunks_)
        shared.push_back(chunk.bytes.Share());
    return shared;
}

// Builds a new text of the mapped bytes [pos, pos + count) with the same chunk borders. `map` must
// write exactly `size` bytes and must not make a CR LF across a border. keepsLines is the caller's
// promise that line breaks stay where they are.
ChunkedText ChunkedText::MapCopy(std::size_t pos, std::size_t count,
                                 const std::function<void(const char* in, std::size_t size, char* out)>& map,
                                 bool keepsLines) const
{
    ChunkedText out(limits_);
    pos = std::min(pos, size_);
    count = std::min(count, size_ - pos);
    if (count == 0)
        return out;
    // Owns the maker's hold on the slab being filled. Done cuts off the unused pages and gives up
    // that hold, leaving the slab to its chunks; the destructor does the same when `map` or an
    // allocation throws.
    struct Held {
        ChunkSlab* slab = nullptr;
        std::size_t used = 0;
        void Done() noexcept
        {
            if (!slab)
                return;
            slab->Trim(used);
            slab->Release(nullptr, 0);
            slab = nullptr;
            used = 0;
        }
        ~Held() { Done(); }
    } held;
    std::size_t remaining = count;
    std::size_t at = 0;   // where chunk k starts
    for (std::size_t k = 0; k < chunks_.size() && at < pos + count; ++k) {
        const Chunk& from = chunks_[k];
        const std::size_t size = from.bytes.size();
        const std::size_t start = at;
        at += size;
        if (at <= pos)
            continue;
        const std::size_t begin = std::max(pos, start) - start;
        const std::size_t end = std::min(pos + count, at) - start;
        const std::size_t n = end - begin;
        // A chunk must lie in one slab, so a new one is started when the next does not fit. A
        // spare with room for just this chunk will do, because the loop can go on in another.
        if (!held.slab || held.used + n > held.slab->Capacity()) {
            held.Done();
            held.slab = ChunkSlab::Map(std::max(n, std::min(remaining, std::max<std::size_t>(limits_.slab, 1))), n, true);
        }
        char* bytes = held.slab->Base() + held.used;
        map(from.bytes.data() + begin, n, bytes);
        Chunk chunk;
        chunk.bytes = ChunkBytes(held.slab, bytes, n);
        held.used += n;
        remaining -= n;
        // Only a whole chunk can take over the source's index. A part has other offsets, and a cut
        // after the CR of a CR LF turns that CR into a break of its own.
        if (keepsLines && begin == 0 && end == size)
            chunk.lines = from.lines;
        else
            IndexLines(chunk);
        out.chunks_.push_back(std::move(chunk));
        out.size_ += n;
    }
    held.Done();
    // The sums get their length here and their values at the first query, since valid_ is 0.
    out.posBefore_.assign(out.chunks_.size() + 1, 0);
    out.breaksBefore_.assign(out.chunks_.size() + 1, 0);
    out.valid_ = 0;
    out.hint_ = 0;
#ifndef NDEBUG
    out.CheckInvariants();
#endif
    return out;
}

ChunkReader::ChunkReader(ChunkedText& text, std::size_t expected, bool prefault)
    : text_(text), expected_(expected), prefault_(prefault)
{
    if (!text.chunks_.empty())
        throw std::logic_error("a ChunkReader builds an empty text");
    // `expected` is a guess that saves reallocations, so it is capped before room is reserved for
    // it; more chunks than that simply make the vector grow.
    text.chunks_.reserve(std::min<std::size_t>(expected, std::size_t(1) << 32) / text.limits_.target + 1);
}

// Reached with a slab still held when Finish did not run to its end. Chunks already cut have holds
// of their own and keep their bytes.
ChunkReader::~ChunkReader()
{
    if (slab_)
        slab_->Release(nullptr, 0);
}

// Gives a place to write to, not empty but perhaps shorter than asked for. The caller fills it
// from the start and passes the number of bytes written to Added before asking again.
std::span<char> ChunkReader::Room(std::size_t most)
{
    most = std::max<std::size_t>(most, 1);
    if (!slab_ || used_ == slab_->Capacity()) {
        // A new slab for the rest of the file as far as known, taking along the
        // bytes that do not make a chunk yet.
        const std::size_t pending = used_ - from_;
        // Past what was expected, a quarter of what came so far: a text that
        // outgrows the guess (a conversion that lengthens it) still takes
        // few slabs.
        const std::size_t rest = expected_ > added_ ? expected_ - added_ : added_ / 4;
        // This inner `most` is the slab limit and hides the caller's. An expected rest of 100
        // bytes under a limit of 1 MiB asks for 65536. The extra byte in rest + 1 means that input
        // of just the expected size does not fill the slab, so one more call needs no new one.
        const std::size_t most = std::max<std::size_t>(text_.limits_.slab, 1);
        ChunkSlab* slab = ChunkSlab::Map(pending + std::clamp(rest + 1, std::min(kSlabLeast, most), most),
                                         pending + std::min(kSlabLeast, most), prefault_);
        // The pending bytes must be copied before the old slab is let go of, which may unmap it.
        // Added leaves at most max bytes pending, so this copy is small.
        if (pending > 0)
            std::memcpy(slab->Base(), slab_->Base() + from_, pending);
        if (slab_)
            slab_->Release(nullptr, 0);
        slab_ = slab;
        from_ = 0;
        used_ = pending;
    }
    return {slab_->Base() + used_, std::min(most, slab_->Capacity() - used_)};
}

// `count` must not exceed the span Room gave.
void ChunkReader::Added(std::size_t count)
{
    used_ += count;
    added_ += count;
    Cut(text_.limits_.max);
}

// Makes chunks of the target size of the pending bytes while more than
// `keep` of them are pending (at the end, the last chunk takes what is left
// when it fits the maximum).
void ChunkReader::Cut(std::size_t keep)
{
    const ChunkLimits& limits = text_.limits_;
    const char* base = slab_ ? slab_->Base() : nullptr;
    while (used_ - from_ > keep && used_ > from_) {
        // With target 4 and max 6, 11 pending bytes give chunks of 4 and 4, and the last 3 wait
        // for more input or for Finish.
        std::size_t size = keep == 0 && used_ - from_ <= limits.max ? used_ - from_ : std::min(limits.target, used_ - from_);
        // While input is still coming, more than max bytes are pending, so the byte after the cut
        // is already there and a CR is not parted from an LF yet to arrive.
        if (from_ + size < used_ && base[from_ + size - 1] == '\r' && base[from_ + size] == '\n')
            ++size;
        ChunkedText::Chunk chunk;
        chunk.bytes = ChunkBytes(slab_, base + from_, size);
        // Only counted here, so that reading a large file does not build line starts that may not
        // be asked for.
        ChunkedText::CountLines(chunk);
        text_.chunks_.push_back(std::move(chunk));
        text_.size_ += size;
        from_ += size;
    }
}

// Must follow the last Added: it turns the pending bytes into chunks and sizes the sums, which the
// first query fills in.
void ChunkReader::Finish()
{
    Cut(0);
    auto& text = text_;
    if (!text.chunks_.empty()) {
        text.posBefore_.resize(text.chunks_.size() + 1);
        text.breaksBefore_.resize(text.chunks_.size() + 1);
        text.posBefore_[0] = text.breaksBefore_[0] = 0;
    }
    text.valid_ = 0;
    text.hint_ = 0;
    if (slab_) {
        // Trimming waits until the last bytes are in chunks. Clearing slab_ afterwards keeps the
        // destructor from giving up the same hold twice.
        slab_->Trim(used_);
        slab_->Release(nullptr, 0);
        slab_ = nullptr;
    }
#ifndef NDEBUG
    text.CheckInvariants();
#endif
}
