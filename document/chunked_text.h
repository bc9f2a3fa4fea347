#pragma once
// Bytes kept in chunks of some tens of KiB, each with the line starts found
// in it. An edit touches one chunk (or splices whole chunks), so its cost
// does not grow with the text; positions of chunks and counts of lines before
// them are prefix sums brought up to date lazily, so lookups are binary
// searches. Moving a range out and back in (what undo does) moves chunks, not
// bytes.
//
// A line starts after CR LF, after a lone CR and after a lone LF. A chunk never
// ends with the CR of a CR LF whose LF opens the next chunk, so the line starts
// of a chunk follow from its own bytes. A chunk keeps them as 16-bit offsets
// or, where that would take more room (many short lines), as a bitmap with a
// bit per byte: at most an eighth of the text whatever it holds.
//
// Every change either completes or, when it throws (std::bad_alloc), leaves
// the text as it was: the new chunks are built first, then put in place by
// moves that cannot fail.

#include "chunk_memory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The chunk sizes a text keeps: built at `target`, split past `max`, merged
// below `min` where a neighbour has room; and the most memory a ChunkReader
// maps at once for a file read into the text. Tests make them tiny so that
// short texts have many chunk boundaries.
struct ChunkLimits {
    std::size_t target = 64 * 1024;
    std::size_t max = 128 * 1024;
    std::size_t min = 16 * 1024;
    std::size_t slab = 64 * 1024 * 1024;
    bool operator==(const ChunkLimits&) const = default;
};

class ChunkedText {
public:
    ChunkedText() noexcept = default;
    explicit ChunkedText(ChunkLimits limits) noexcept;
    explicit ChunkedText(std::string_view bytes, ChunkLimits limits = {});
    ChunkedText(ChunkedText&& other) noexcept;                 // takes its limits too; leaves `other` empty
    ChunkedText& operator=(ChunkedText&& other) noexcept;
    ChunkedText(const ChunkedText&) = delete;
    ChunkedText& operator=(const ChunkedText&) = delete;
    ~ChunkedText();

    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    unsigned char At(std::size_t pos) const;
    // Appends the bytes of [pos, pos+count), clipped at the end, to `out`.
    void CopyTo(std::size_t pos, std::size_t count, std::string& out) const;
    void ForEachSpan(std::size_t pos, std::size_t count, const std::function<void(std::string_view)>& visit) const;

    // Line starts other than position 0: how many there are, the index-th of
    // them (0-based), and how many lie at or before pos.
    std::size_t BreakCount() const;
    std::size_t BreakEnd(std::size_t index) const;
    std::size_t BreaksUpTo(std::size_t pos) const;

    // Each change is all or nothing: when it throws, the text (and a text
    // passed in by rvalue) is as it was.
    // Replaces [pos, pos+count), clipped at the end, and returns what was there
    // (with this text's limits).
    ChunkedText Replace(std::size_t pos, std::size_t count, std::string_view insert);
    ChunkedText Replace(std::size_t pos, std::size_t count, ChunkedText&& insert);
    // Replaces [pos, pos+count) and puts the bytes it held into `keep`, at its
    // start or at its end, as one change of both texts.
    void Replace(std::size_t pos, std::size_t count, std::string_view insert, ChunkedText& keep, bool atStart);
    // Builds the text at its end; what a loader uses block by block.
    void Append(std::string_view bytes);
    void Insert(std::size_t pos, std::string_view bytes);
    void Insert(std::size_t pos, ChunkedText&& text);
    // Takes [pos, pos+count) out and returns it.
    ChunkedText Extract(std::size_t pos, std::size_t count);
    void Clear() noexcept;

    // Every chunk's bytes in order, read without the lookup caches (so another
    // thread may look things up meanwhile, as for MapCopy).
    void ForEachChunk(const std::function<void(std::string_view)>& visit) const;
    // Every chunk's bytes, held once more (ChunkBytes::Share): a copy of the
    // text that costs no copy of its bytes, which a reader on another thread
    // may keep while this text changes on.
    std::vector<ChunkBytes> ShareChunks() const;
    // [pos, pos+count) with every byte through `map` (which writes `size` bytes
    // at `out` for the `size` at `in`, and may throw), in chunks cut where this
    // text's are. A map that leaves CR and LF as they are and makes no other
    // byte either keeps every line start: `keepsLines` then copies each whole
    // chunk's line starts instead of finding them again. Reads only the chunks,
    // never the lookup caches, so another thread may look things up in this
    // text meanwhile (none may change it).
    ChunkedText MapCopy(std::size_t pos, std::size_t count,
                        const std::function<void(const char* in, std::size_t size, char* out)>& map,
                        bool keepsLines) const;

    // The heap memory the chunks hold: the bytes of those built by edits (the
    // others live in slabs) and every chunk's line starts.
    std::size_t HeapBytes() const noexcept;

    // Texts taken out of this one (what Replace returns) get the same limits.
    ChunkLimits Limits() const { return limits_; }
    // Only on an empty text (std::logic_error otherwise): its chunks were cut by the old ones.
    void SetLimits(ChunkLimits limits);

    // Throws std::logic_error describing the first broken rule of the layout:
    // empty or oversized chunks, a CR LF split between chunks, stored line
    // starts that differ from the bytes, sizes or prefix sums that disagree.
    // Allocates nothing unless it throws.
    void CheckInvariants() const;

private:
    // The line starts of one chunk, in (0, size]: either `low` (the starts
    // less one, modulo 65536, with `high` the index of the first past 65536)
    // or `bits` (bit i set for a start at i+1) with `before` the count of
    // starts before each block of words. A chunk read from a file knows only
    // its count until a lookup needs its starts (most of a large file's
    // chunks are never looked into), and builds them then. The starts are
    // written before `indexed` says so, and never again: a copy made on
    // another thread (MapCopy's) takes them only once they are whole.
    struct Lines {
        std::uint32_t count = 0;
        std::uint32_t high = 0;
        std::atomic<bool> indexed{true};
        std::vector<std::uint16_t> low;
        std::vector<std::uint64_t> bits;
        std::vector<std::uint32_t> before;

        Lines() = default;
        Lines(const Lines& other) { *this = other; }
        Lines(Lines&& other) noexcept { *this = std::move(other); }
        Lines& operator=(const Lines& other);
        Lines& operator=(Lines&& other) noexcept;
        bool Indexed() const { return indexed.load(std::memory_order_acquire); }
    };
    struct Chunk {
        ChunkBytes bytes;
        mutable Lines lines;
    };
    struct Plan;

    static Chunk MakeChunk(const std::vector<std::string_view>& pieces, std::size_t from, std::size_t to);
    static void IndexLines(const Chunk& chunk);
    static void CountLines(Chunk& chunk);
    // The chunk's starts, built if need be; null when there is no memory to build them.
    static const Lines* Indexed(const Chunk& chunk) noexcept;
    static void Split(const std::vector<std::string_view>& pieces, const ChunkLimits& limits, std::vector<Chunk>& out);
    static ChunkLimits Normalized(ChunkLimits limits) noexcept;
    static std::size_t Rank(const Chunk& chunk, std::size_t offset);
    static std::size_t Select(const Chunk& chunk, std::size_t index);
    Plan Prepare(std::size_t pos, std::size_t count, std::string_view bytes, ChunkedText* text, bool keepRemoved);
    void Commit(Plan& plan, ChunkedText* text) noexcept;
    void FreeChunks() noexcept;
    void Refresh(std::size_t upTo) const;
    void Dirty(std::size_t chunk) const;
    std::size_t ChunkHolding(std::size_t pos) const;   // pos < Size()

    friend class ChunkReader;

    std::vector<Chunk> chunks_;
    std::size_t size_ = 0;
    ChunkLimits limits_;
    // posBefore_[k] and breaksBefore_[k] are right for k <= valid_; both hold
    // chunks_.size() + 1 entries once the text has chunks.
    mutable std::vector<std::size_t> posBefore_;
    mutable std::vector<std::size_t> breaksBefore_;
    mutable std::size_t valid_ = 0;
    mutable std::size_t hint_ = 0;
};

// Builds an empty text at its end from reads straight into the chunks'
// memory, with no copy: a loader reads into Room(), says how much it read
// with Added(), and calls Finish() at the end of the file. The text has its
// chunks as they are complete, and all of them after Finish().
//
//   ChunkReader reader(text, fileSize);
//   for (;;) { auto room = reader.Room(); n = read(fd, room.data(), room.size()); if (n == 0) break; reader.Added(n); }
//   reader.Finish();
//
// Every call may throw std::bad_alloc; the text then holds the chunks
// completed before, and may be cleared or destroyed.
class ChunkReader {
public:
    // `expected` is how many bytes will come (the file's size), a hint.
    // `prefault`: new large slabs are faulted in by helper threads meanwhile
    // (for a writer that fills them faster than the system faults pages in).
    ChunkReader(ChunkedText& text, std::size_t expected, bool prefault = false);
    ~ChunkReader();
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    // Room for at least one byte and at most `most` more.
    std::span<char> Room(std::size_t most);
    // The first `count` bytes of the last Room() hold text now.
    void Added(std::size_t count);
    void Finish();

private:
    void Cut(std::size_t upTo);

    ChunkedText& text_;
    std::size_t expected_;
    bool prefault_;
    std::size_t added_ = 0;       // bytes added in all
    ChunkSlab* slab_ = nullptr;   // held while it is being filled
    std::size_t from_ = 0;        // the slab's bytes not yet in a chunk: [from_, used_)
    std::size_t used_ = 0;
};
