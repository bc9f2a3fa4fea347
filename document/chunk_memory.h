#pragma once
// The memory a chunk's bytes live in. A chunk built by an edit owns a block
// of the heap; a chunk read from a file is a slice of a slab, one large
// mapping the file was read into directly, so that opening a large file
// neither copies its bytes again nor takes a page fault for every 4 KiB of
// them (a slab asks the kernel for huge pages). A slab lives as long as a
// chunk of it does; the whole pages of a chunk given up go back to the
// system at once.
//
// A chunk's bytes never change once made: every change of the text builds
// new chunks.
//
// A large slab that nobody holds any more is kept for a few seconds as a
// spare (its pages marked free, so the system may take them when it runs
// short), and the next slab asked for takes it instead of fresh memory: a
// conversion that follows the one whose step the history just dropped writes
// into pages that are there already, with no page faults. Spares go back to
// the system when their time is up, when there are too many, and at once
// when a new mapping fails.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

class ChunkSlabSpares;
class ChunkSlabPrefault;

class ChunkSlab {
public:
    // A mapping of at least `bytes` bytes, or a spare slab of at least `least`
    // (when given; for a maker that can go on in another slab), held once (by
    // its maker); throws std::bad_alloc when there is no memory for it.
    // `prefault`: a new large mapping is faulted in by a few helper threads,
    // from its start on, while the maker writes it.
    static ChunkSlab* Map(std::size_t bytes, std::size_t least = 0, bool prefault = false);

    // The bytes the spare slabs hold, and giving them all back now.
    static std::size_t SpareBytes() noexcept;
    static void DropSpares() noexcept;
    // How long a spare slab is kept (5 s unless set; tests shorten it).
    static void SetSpareHold(std::chrono::milliseconds hold) noexcept;

    char* Base() const { return base_; }
    std::size_t Capacity() const { return size_; }
    void Hold() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    // Gives up `holds` holds on the slab whose bytes were [from, from+count):
    // their whole pages go back to the system with others, once they make a
    // few MiB; the last hold makes the slab a spare or unmaps it. Any thread
    // may call it.
    void Release(const char* from, std::size_t count, std::size_t holds = 1) noexcept;
    // Unmaps the whole pages past the first `used` bytes, which nobody will
    // use: the slab's capacity becomes `used` rounded up to a page.
    void Trim(std::size_t used) noexcept;

private:
    friend class ChunkSlabSpares;

    ChunkSlab(char* base, std::size_t size, std::vector<std::uint64_t> freed) noexcept
        : base_(base), size_(size), freed_(std::move(freed))
    {
    }
    ~ChunkSlab();
    void GiveBack() noexcept;
    void StopPrefault() noexcept;

    char* base_;
    std::size_t size_;
    std::atomic<std::size_t> refs_{1};
    std::mutex mutex_;
    std::vector<std::uint64_t> freed_;   // a bit per page given up and not yet given back
    std::size_t freedPages_ = 0;
    ChunkSlabPrefault* prefault_ = nullptr;   // helpers still faulting pages in, if any
};

// The bytes of one chunk: its own heap block, or a slice of a slab it holds.
// Share() gives another holder of the same bytes (a reader on another thread
// keeps them after the text let go of its chunk); the last holder frees them.
class ChunkBytes {
public:
    ChunkBytes() noexcept = default;
    // A heap block of `count` bytes to fill through Writable() before anyone
    // reads them; throws std::bad_alloc.
    static ChunkBytes Allocate(std::size_t count);
    // [data, data+count) of `slab`, holding the slab once more.
    ChunkBytes(ChunkSlab* slab, const char* data, std::size_t count) noexcept;
    ChunkBytes(ChunkBytes&& other) noexcept;
    ChunkBytes& operator=(ChunkBytes&& other) noexcept;
    ChunkBytes(const ChunkBytes&) = delete;
    ChunkBytes& operator=(const ChunkBytes&) = delete;
    ~ChunkBytes() { Free(); }

    const char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    char operator[](std::size_t i) const noexcept { return data_[i]; }
    char front() const noexcept { return data_[0]; }
    char back() const noexcept { return data_[size_ - 1]; }
    operator std::string_view() const noexcept { return {data_, size_}; }
    char* Writable() noexcept { return const_cast<char*>(data_); }   // only while it is being made
    // Another holder of these bytes; throws std::bad_alloc. Only the thread
    // that owns this ChunkBytes may call it; the holders may go on any thread.
    ChunkBytes Share() const;
    ChunkSlab* Slab() const noexcept { return slab_; }                // null for a heap block
    bool Shared() const noexcept { return holders_ != nullptr; }
    // Forgets an unshared slice whose hold the caller has given up
    // (ChunkSlab::Release for a run of slices at once).
    void Forget() noexcept { data_ = nullptr; size_ = 0; slab_ = nullptr; }

private:
    void Free() noexcept;

    const char* data_ = nullptr;
    std::size_t size_ = 0;
    ChunkSlab* slab_ = nullptr;   // null for a heap block
    mutable std::atomic<std::size_t>* holders_ = nullptr;   // set once shared: how many hold the bytes
};
