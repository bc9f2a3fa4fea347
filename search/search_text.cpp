/*
 * Gives the matchers one way to read text that lies in a live document, in a snapshot's shared
 * chunks or in one run of bytes; the readers test for these sources in that order. Views then turn
 * scattered pieces into contiguous memory, handing out stored bytes where a piece is long enough
 * and a copy across the seams. The boundary helpers look at single bytes first and decode UTF-8
 * when those don't settle the answer.
 */
#include "chunked_text.h"
#include "document.h"
#include "search_internal.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

SearchText::SearchText(const Document& doc)
    : doc_(&doc), size_(doc.Size()), storage_(doc.Storage()), lineBreak_(doc.NewLineBytes())
{
}

SearchText::SearchText(std::string_view bytes, TextEncoding storage, std::string_view lineBreak)
    : bytes_(bytes), size_(bytes.size()), storage_(StorageOf(storage)), lineBreak_(lineBreak)
{
}

// The chunks a snapshot holds, and where each starts (one entry more: the size).
struct SearchText::Pieces {
    std::vector<ChunkBytes> chunks;
    std::vector<std::size_t> starts;

    // Finds the last start at or before pos: with chunks of 4 and 6 bytes, starts is {0, 4, 10}
    // and position 4 gives chunk 1. pos must be below the size, since position 10 would give 2,
    // one past the last chunk.
    std::size_t Holding(std::size_t pos) const
    {
        return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin()) - 1;
    }
};

SearchText SearchText::Snapshot(const Document& doc)
{
    auto pieces = std::make_shared<Pieces>();
    pieces->chunks = doc.Chunks().ShareChunks();
    pieces->starts.reserve(pieces->chunks.size() + 1);
    std::size_t at = 0;
    for (const ChunkBytes& chunk : pieces->chunks) {
        pieces->starts.push_back(at);
        at += chunk.size();
    }
    pieces->starts.push_back(at);
    SearchText text(std::string_view{}, doc.Storage(), doc.NewLineBytes());
    // The constructor took size 0 from the empty view, so the chunks' total has to be put in its
    // place.
    text.size_ = at;
    text.pieces_ = std::move(pieces);
    return text;
}

void SearchText::ForEachSpan(std::size_t pos, std::size_t count,
                             const std::function<void(std::string_view)>& visit) const
{
    if (pos >= size_ || count == 0) return;
    if (doc_) {
        doc_->ForEachSpan(pos, count, visit);
        return;
    }
    if (pieces_) {
        // Clipping count before adding keeps a huge count from wrapping the sum. With chunks of 4
        // and 6 bytes, pos 3 and count 4 give end 7: one byte of the first chunk, then three of
        // the second.
        const std::size_t end = pos + std::min(count, size_ - pos);
        for (std::size_t k = pieces_->Holding(pos); k < pieces_->chunks.size() && pieces_->starts[k] < end; ++k) {
            const std::size_t start = pieces_->starts[k];
            const std::string_view bytes = pieces_->chunks[k];
            const std::size_t lo = std::max(pos, start) - start, hi = std::min(end, start + bytes.size()) - start;
            visit(bytes.substr(lo, hi - lo));
        }
        return;
    }
    visit(bytes_.substr(pos, count));
}

unsigned char SearchText::At(std::size_t pos) const
{
    if (doc_) return doc_->At(pos);
    if (pieces_) {
        const std::size_t k = pieces_->Holding(pos);
        return static_cast<unsigned char>(pieces_->chunks[k][pos - pieces_->starts[k]]);
    }
    return static_cast<unsigned char>(bytes_[pos]);
}

std::string SearchText::Bytes(std::size_t pos, std::size_t count) const
{
    if (pos >= size_) return {};
    if (doc_) return doc_->Bytes(pos, count);
    if (pieces_) {
        std::string out;
        ForEachSpan(pos, count, [&](std::string_view span) { out.append(span); });
        return out;
    }
    return std::string(bytes_.substr(pos, count));
}

namespace search_detail {

namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

} // namespace

void ReserveFresh(std::string& s, std::size_t bytes)
{
    if (bytes <= s.capacity()) return;
    s.reserve(bytes);
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
    const auto at = reinterpret_cast<std::uintptr_t>(s.data());
    // Rounds the start up and the end down to 2 MiB, so the advice covers whole huge pages inside
    // the buffer and no neighbouring memory. A buffer from 3 to 9 MiB gives 4 to 8 MiB; one
    // without a whole huge page gives hi <= lo and no call.
    const std::uintptr_t lo = (at + kHuge - 1) & ~(kHuge - 1), hi = (at + s.capacity()) & ~(kHuge - 1);
    if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE); // only advice: failure changes nothing
#endif
}

bool ForEachView(const SearchText& text, std::size_t from, std::size_t to, std::size_t margin,
                 const std::function<bool(const View&)>& fn, std::string& scratch)
{
    const std::size_t size = text.Size();
    to = std::min(to, size);
    if (from >= to) return true;
    const std::size_t end = std::min(size, to + margin);
    if (text.Contiguous()) {
        std::string_view all;
        text.ForEachSpan(from, end - from, [&](std::string_view span) { all = span; });
        return fn(View{all.data(), from, all.size(), from, to});
    }
    struct Span {
        std::size_t start;
        std::string_view bytes;
    };
    std::vector<Span> spans;
    std::size_t at = from;
    text.ForEachSpan(from, end - from, [&](std::string_view bytes) {
        spans.push_back({at, bytes});
        at += bytes.size();
    });
    // The bytes [a, b) of the spans, copied.
    const auto copy = [&](std::size_t a, std::size_t b) {
        // The buffer is reused, so a view of it holds good just until fn returns.
        scratch.clear();
        for (const Span& s : spans) {
            const std::size_t lo = std::max(a, s.start), hi = std::min(b, s.start + s.bytes.size());
            if (lo < hi) scratch.append(s.bytes.substr(lo - s.start, hi - lo));
        }
    };
    std::size_t q = from;
    for (const Span& s : spans) {
        const std::size_t e = s.start + s.bytes.size();
        const std::size_t inLo = std::max(q, s.start);
        // A start is served from the span itself when margin bytes follow it there; at the text's
        // end none are needed. For a 200-byte text in two spans of 100 and margin 10, the first
        // span serves [0, 90), a copy of [90, 110) serves the starts [90, 100), and the second
        // span serves [100, 200).
        std::size_t inHi = e == size ? e : (e - s.start > margin ? e - margin : s.start);
        inHi = std::min(inHi, to);
        // A span no longer than margin (and not at the text's end) serves nothing; q stays put, so
        // its starts go into a later copy.
        if (inHi <= inLo) continue;
        if (inLo > q) {
            const std::size_t b = std::min(size, inLo + margin);
            copy(q, b);
            if (!fn(View{scratch.data(), q, scratch.size(), q, inLo})) return false;
        }
        if (!fn(View{s.bytes.data() + (inLo - s.start), inLo, e - inLo, inLo, inHi})) return false;
        q = inHi;
    }
    if (q < to) {
        copy(q, end);
        if (!fn(View{scratch.data(), q, scratch.size(), q, to})) return false;
    }
    return true;
}

std::size_t BoundaryAtOrBefore(const SearchText& text, std::size_t pos)
{
    if (pos >= text.Size()) return text.Size();
    if (pos > 0 && text.At(pos) == '\n' && text.At(pos - 1) == '\r') return pos - 1;
    if (IsSingleByte(text.Storage())) return pos;
    const std::size_t lo = pos >= 3 ? pos - 3 : 0;
    const std::string bytes = text.Bytes(lo, pos - lo + 1);
    const TextCodec codec(text.Storage());
    // Any byte that is no continuation byte starts a unit; from the nearest
    // one before pos the decoder tells whether pos is inside its unit.
    std::size_t i = bytes.size() - 1;
    while (i > 0 && IsContinuation(static_cast<unsigned char>(bytes[i]))) --i;
    // No lead byte within reach: pos is a stray byte and a character of its own.
    if (IsContinuation(static_cast<unsigned char>(bytes[i]))) return pos;
    const std::size_t more = std::min<std::size_t>(4, text.Size() - (lo + i));
    const std::string unitBytes = text.Bytes(lo + i, more);
    TextUnit unit;
    codec.Decode(unitBytes, &unit, 1, true);
    // With C3 A9 at 5 and pos 6, the unit from 5 ends at 7, past pos, so the answer is 5. With an
    // ASCII letter at 5 and a stray byte at 6, the unit ends at 6 and pos stands.
    return lo + i + unit.length > pos ? lo + i : pos;
}

std::size_t NextBoundary(const SearchText& text, std::size_t pos)
{
    const std::size_t size = text.Size();
    if (pos >= size) return size;
    const unsigned char b = text.At(pos);
    if (b == '\r') return pos + 1 < size && text.At(pos + 1) == '\n' ? pos + 2 : pos + 1;
    if (b < 0x80 || IsSingleByte(text.Storage())) return pos + 1;
    const std::string bytes = text.Bytes(pos, 4);
    TextUnit unit;
    TextCodec(text.Storage()).Decode(bytes, &unit, 1, true);
    // At least one byte, so that a loop stepping through the text moves on whatever the decoder
    // reports.
    return pos + std::max<std::size_t>(unit.length, 1);
}

} // namespace search_detail
