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
// of a chunk follow from its own bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class ChunkedText {
public:
    ChunkedText() = default;
    explicit ChunkedText(std::string_view bytes);
    ChunkedText(ChunkedText&& other) noexcept;                 // leaves `other` empty
    ChunkedText& operator=(ChunkedText&& other) noexcept;
    ChunkedText(const ChunkedText&) = delete;
    ChunkedText& operator=(const ChunkedText&) = delete;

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

    // Builds the text at its end; what a loader uses block by block.
    void Append(std::string_view bytes);
    void Insert(std::size_t pos, std::string_view bytes);
    void Insert(std::size_t pos, ChunkedText&& text);
    // Takes [pos, pos+count) out and returns it.
    ChunkedText Extract(std::size_t pos, std::size_t count);
    void Clear();

    // The chunk sizes: built at `target`, split past `max`, merged below `min`.
    // Tests make them tiny so that short texts have many chunk boundaries.
    struct Limits { std::size_t target, max, min; };
    static Limits ChunkLimits();
    static void SetChunkLimits(Limits limits);

private:
    struct Chunk {
        std::string bytes;
        std::vector<std::uint32_t> starts;   // line starts in (0, size]
    };

    static void Rescan(Chunk& chunk);
    void Refresh(std::size_t upTo) const;
    void Dirty(std::size_t chunk) const;
    std::size_t ChunkHolding(std::size_t pos) const;   // pos < Size()
    std::size_t SplitAt(std::size_t pos);             // index of the chunk starting at pos
    void Tidy(std::size_t lo, std::size_t hi);
    std::vector<Chunk> MakeChunks(std::string_view bytes) const;

    std::vector<Chunk> chunks_;
    std::size_t size_ = 0;
    // posBefore_[k] and breaksBefore_[k] are right for k <= valid_.
    mutable std::vector<std::size_t> posBefore_{0};
    mutable std::vector<std::size_t> breaksBefore_{0};
    mutable std::size_t valid_ = 0;
    mutable std::size_t hint_ = 0;
};
