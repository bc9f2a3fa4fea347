#include "chunked_text.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

std::size_t kTarget = 64 * 1024;   // the size chunks are built at
std::size_t kMax = 128 * 1024;     // an edit that would grow a chunk past this splits it
std::size_t kMin = 16 * 1024;      // a chunk smaller than this merges with a neighbour

inline void Consider(const char* b, std::size_t len, std::size_t i, std::vector<std::uint32_t>& out)
{
    if (b[i] == '\n' || i + 1 == len || b[i + 1] != '\n')
        out.push_back(static_cast<std::uint32_t>(i + 1));
}

void FindStarts(const char* b, std::size_t len, std::vector<std::uint32_t>& out)
{
    out.clear();
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= len; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        while (mask) {
            Consider(b, len, i + static_cast<std::size_t>(__builtin_ctz(mask)), out);
            mask &= mask - 1;
        }
    }
#endif
    for (; i < len; ++i)
        if (b[i] == '\n' || b[i] == '\r')
            Consider(b, len, i, out);
}

}  // namespace

ChunkedText::Limits ChunkedText::ChunkLimits()
{
    return {kTarget, kMax, kMin};
}

void ChunkedText::SetChunkLimits(Limits limits)
{
    kTarget = std::max<std::size_t>(limits.target, 1);
    kMax = std::max(limits.max, kTarget);
    kMin = std::min(limits.min, kMax / 2);
}

void ChunkedText::Rescan(Chunk& chunk)
{
    thread_local std::vector<std::uint32_t> scratch;
    FindStarts(chunk.bytes.data(), chunk.bytes.size(), scratch);
    chunk.starts.assign(scratch.begin(), scratch.end());
}

ChunkedText::ChunkedText(std::string_view bytes) : chunks_(MakeChunks(bytes)), size_(bytes.size()) {}

std::vector<ChunkedText::Chunk> ChunkedText::MakeChunks(std::string_view bytes) const
{
    std::vector<Chunk> made;
    made.reserve(bytes.size() / kTarget + 1);
    while (!bytes.empty()) {
        std::size_t take = std::min(kTarget, bytes.size());
        if (take < bytes.size() && bytes[take - 1] == '\r' && bytes[take] == '\n')
            ++take;   // keep CR LF together
        Chunk chunk;
        chunk.bytes.assign(bytes.data(), take);
        Rescan(chunk);
        made.push_back(std::move(chunk));
        bytes.remove_prefix(take);
    }
    return made;
}

ChunkedText::ChunkedText(ChunkedText&& other) noexcept
{
    *this = std::move(other);
}

ChunkedText& ChunkedText::operator=(ChunkedText&& other) noexcept
{
    if (this != &other) {
        chunks_ = std::move(other.chunks_);
        size_ = other.size_;
        posBefore_.assign(1, 0);
        breaksBefore_.assign(1, 0);
        valid_ = 0;
        hint_ = 0;
        other.Clear();
    }
    return *this;
}

void ChunkedText::Dirty(std::size_t chunk) const
{
    valid_ = std::min(valid_, chunk);
}

void ChunkedText::Refresh(std::size_t upTo) const
{
    upTo = std::min(upTo, chunks_.size());
    if (valid_ >= upTo && posBefore_.size() == chunks_.size() + 1)
        return;
    posBefore_.resize(chunks_.size() + 1);
    breaksBefore_.resize(chunks_.size() + 1);
    for (std::size_t k = valid_; k < upTo; ++k) {
        posBefore_[k + 1] = posBefore_[k] + chunks_[k].bytes.size();
        breaksBefore_[k + 1] = breaksBefore_[k] + chunks_[k].starts.size();
    }
    valid_ = std::max(valid_, upTo);
}

std::size_t ChunkedText::ChunkHolding(std::size_t pos) const
{
    if (hint_ < chunks_.size() && hint_ + 1 <= valid_ && posBefore_[hint_] <= pos && pos < posBefore_[hint_ + 1])
        return hint_;
    Refresh(chunks_.size());
    const auto it = std::upper_bound(posBefore_.begin(), posBefore_.end(), pos);
    hint_ = static_cast<std::size_t>(it - posBefore_.begin()) - 1;
    return hint_;
}

unsigned char ChunkedText::At(std::size_t pos) const
{
    if (pos >= size_)
        return 0;
    const std::size_t k = ChunkHolding(pos);
    return static_cast<unsigned char>(chunks_[k].bytes[pos - posBefore_[k]]);
}

void ChunkedText::ForEachSpan(std::size_t pos, std::size_t count,
                              const std::function<void(std::string_view)>& visit) const
{
    if (pos >= size_)
        return;
    count = std::min(count, size_ - pos);
    if (count == 0)
        return;
    std::size_t k = ChunkHolding(pos);
    std::size_t offset = pos - posBefore_[k];
    while (count > 0) {
        const std::string& bytes = chunks_[k].bytes;
        const std::size_t take = std::min(count, bytes.size() - offset);
        visit(std::string_view(bytes).substr(offset, take));
        count -= take;
        offset = 0;
        ++k;
    }
}

void ChunkedText::CopyTo(std::size_t pos, std::size_t count, std::string& out) const
{
    if (pos >= size_)
        return;
    out.reserve(out.size() + std::min(count, size_ - pos));
    ForEachSpan(pos, count, [&out](std::string_view span) { out.append(span); });
}

std::size_t ChunkedText::BreakCount() const
{
    Refresh(chunks_.size());
    return breaksBefore_.back();
}

std::size_t ChunkedText::BreakEnd(std::size_t index) const
{
    Refresh(chunks_.size());
    const auto it = std::upper_bound(breaksBefore_.begin(), breaksBefore_.end(), index);
    if (it == breaksBefore_.end())
        return size_;
    const std::size_t k = static_cast<std::size_t>(it - breaksBefore_.begin()) - 1;
    return posBefore_[k] + chunks_[k].starts[index - breaksBefore_[k]];
}

std::size_t ChunkedText::BreaksUpTo(std::size_t pos) const
{
    if (pos == 0 || size_ == 0)
        return 0;
    pos = std::min(pos, size_);
    const std::size_t k = ChunkHolding(pos - 1);
    const auto& starts = chunks_[k].starts;
    const auto offset = static_cast<std::uint32_t>(pos - posBefore_[k]);
    return breaksBefore_[k] + static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin());
}

std::size_t ChunkedText::SplitAt(std::size_t pos)
{
    if (pos == 0)
        return 0;
    if (pos >= size_)
        return chunks_.size();
    const std::size_t k = ChunkHolding(pos);
    const std::size_t offset = pos - posBefore_[k];
    if (offset == 0)
        return k;
    Chunk tail;
    tail.bytes.assign(chunks_[k].bytes, offset);
    chunks_[k].bytes.resize(offset);
    chunks_[k].bytes.shrink_to_fit();
    Rescan(chunks_[k]);
    Rescan(tail);
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(k + 1), std::move(tail));
    Dirty(k);
    return k + 1;
}

// Removes empty chunks, merges small neighbours and keeps CR LF within one
// chunk, over the boundaries of chunks lo-1 .. hi+1.
void ChunkedText::Tidy(std::size_t lo, std::size_t hi)
{
    std::size_t i = lo > 0 ? lo - 1 : 0;
    hi = hi + 1;
    while (i < chunks_.size() && i <= hi) {
        Chunk& c = chunks_[i];
        if (c.bytes.empty()) {
            chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(i));
            Dirty(i);
            if (hi > i)
                --hi;
            continue;
        }
        if (i + 1 < chunks_.size()) {
            Chunk& d = chunks_[i + 1];
            if (d.bytes.empty()) {
                chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(i + 1));
                Dirty(i + 1);
                if (hi > i)
                    --hi;
                continue;
            }
            if ((c.bytes.size() < kMin || d.bytes.size() < kMin) && c.bytes.size() + d.bytes.size() <= kMax) {
                c.bytes += d.bytes;
                Rescan(c);
                chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(i + 1));
                Dirty(i);
                if (hi > i)
                    --hi;
                continue;
            }
            if (c.bytes.back() == '\r' && d.bytes.front() == '\n') {
                c.bytes += '\n';
                d.bytes.erase(0, 1);
                Rescan(c);
                Rescan(d);
                Dirty(i);
                continue;
            }
        }
        ++i;
    }
}

void ChunkedText::Append(std::string_view bytes)
{
    Insert(size_, bytes);
}

void ChunkedText::Insert(std::size_t pos, std::string_view bytes)
{
    if (bytes.empty())
        return;
    pos = std::min(pos, size_);
    if (!chunks_.empty()) {
        // Into the chunk that holds the byte before pos, or the first one.
        const std::size_t k = pos == 0 ? 0 : ChunkHolding(pos - 1);
        Chunk& c = chunks_[k];
        if (c.bytes.size() + bytes.size() <= kMax) {
            c.bytes.insert(pos - posBefore_[k], bytes);
            Rescan(c);
            size_ += bytes.size();
            Dirty(k);
            Tidy(k, k);
            return;
        }
    }
    const std::size_t at = SplitAt(pos);
    std::vector<Chunk> made = MakeChunks(bytes);
    const std::size_t count = made.size();
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(at),
                   std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    size_ += bytes.size();
    Dirty(at);
    Tidy(at + count - 1, at + count - 1);
    Tidy(at, at);
}

void ChunkedText::Insert(std::size_t pos, ChunkedText&& text)
{
    if (text.size_ == 0)
        return;
    if (text.size_ < kMin || text.chunks_.size() == 1) {
        std::string flat;
        text.CopyTo(0, text.size_, flat);
        text.Clear();
        Insert(pos, flat);
        return;
    }
    pos = std::min(pos, size_);
    const std::size_t at = SplitAt(pos);
    const std::size_t count = text.chunks_.size();
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(at),
                   std::make_move_iterator(text.chunks_.begin()), std::make_move_iterator(text.chunks_.end()));
    size_ += text.size_;
    text.Clear();
    Dirty(at);
    Tidy(at + count - 1, at + count - 1);
    Tidy(at, at);
}

ChunkedText ChunkedText::Extract(std::size_t pos, std::size_t count)
{
    ChunkedText out;
    if (pos >= size_)
        return out;
    count = std::min(count, size_ - pos);
    if (count == 0)
        return out;
    const std::size_t k = ChunkHolding(pos);
    const std::size_t offset = pos - posBefore_[k];
    Chunk& c = chunks_[k];
    if (offset + count <= c.bytes.size() && count < kMin) {
        out = ChunkedText(std::string_view(c.bytes).substr(offset, count));
        c.bytes.erase(offset, count);
        Rescan(c);
        size_ -= count;
        Dirty(k);
        Tidy(k, k);
        return out;
    }
    const std::size_t first = SplitAt(pos);
    const std::size_t last = SplitAt(pos + count);
    out.chunks_.assign(std::make_move_iterator(chunks_.begin() + static_cast<std::ptrdiff_t>(first)),
                       std::make_move_iterator(chunks_.begin() + static_cast<std::ptrdiff_t>(last)));
    out.size_ = count;
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(first),
                  chunks_.begin() + static_cast<std::ptrdiff_t>(last));
    size_ -= count;
    Dirty(first);
    Tidy(first, first);
    return out;
}

void ChunkedText::Clear()
{
    chunks_.clear();
    size_ = 0;
    posBefore_.assign(1, 0);
    breaksBefore_.assign(1, 0);
    valid_ = 0;
    hint_ = 0;
}
