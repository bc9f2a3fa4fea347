#include "chunk_memory.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <new>
#include <thread>
#include <utility>

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;
// Pages given up go back to the system when they make this much: each time
// costs the other processors a flush of their address caches.
constexpr std::size_t kGiveBackBytes = 4 * 1024 * 1024;

std::size_t PageSize()
{
    static const std::size_t size = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t(4096);
    }();
    return size;
}

std::uintptr_t RoundUp(std::uintptr_t n, std::size_t to) { return (n + to - 1) / to * to; }
std::uintptr_t RoundDown(std::uintptr_t n, std::size_t to) { return n / to * to; }

// Smaller slabs are unmapped at once: fresh ones cost little.
constexpr std::size_t kSpareLeast = kHugePage;
constexpr std::size_t kSpareMost = std::size_t(1) << 30;
constexpr std::size_t kSpareSlots = 32;
// Helpers fault in new mappings of this size and more, this much at a time.
constexpr std::size_t kPrefaultLeast = 16 * 1024 * 1024;
constexpr std::size_t kPrefaultUnit = kHugePage;
constexpr unsigned kPrefaultHelpers = 3;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23   // Linux 5.14; older kernels refuse it and the writer faults its own pages
#endif

}  // namespace

// Faulting a page in the first time costs much more on a virtual machine
// than writing it, and the faults of several threads go on side by side.
class ChunkSlabPrefault {
public:
    ChunkSlabPrefault(char* base, std::size_t size) noexcept : base_(base), size_(size) {}

    // False when no helper could start.
    bool Start() noexcept
    {
        const unsigned cores = std::thread::hardware_concurrency();
        const unsigned helpers = std::min(kPrefaultHelpers, cores > 1 ? cores - 1 : 0);
        try {
            threads_.reserve(helpers);
            for (unsigned i = 0; i < helpers; ++i)
                threads_.emplace_back([this] { Run(); });
        } catch (...) {
            // Fewer helpers, or none: the writer faults the rest itself.
        }
        return !threads_.empty();
    }

    void Stop() noexcept
    {
        stop_.store(true, std::memory_order_relaxed);
        for (std::thread& thread : threads_)
            thread.join();
        threads_.clear();
    }

private:
    void Run() noexcept
    {
        while (!stop_.load(std::memory_order_relaxed)) {
            const std::size_t at = next_.fetch_add(kPrefaultUnit, std::memory_order_relaxed);
            if (at >= size_)
                return;
            // Only faults pages in: the bytes the writer has put there stay.
            if (::madvise(base_ + at, std::min(kPrefaultUnit, size_ - at), MADV_POPULATE_WRITE) != 0) {
                stop_.store(true, std::memory_order_relaxed);
                return;
            }
        }
    }

    char* base_;
    std::size_t size_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The spare slabs, oldest first, and the thread that gives them back when
// their time is up.
class ChunkSlabSpares {
public:
    static ChunkSlabSpares& Get() noexcept
    {
        // Never destroyed: its thread may still wait on it while the program ends.
        alignas(ChunkSlabSpares) static unsigned char storage[sizeof(ChunkSlabSpares)];
        static ChunkSlabSpares* spares = new (storage) ChunkSlabSpares;
        return *spares;
    }

    // Takes a slab nobody holds; false when the caller is to unmap it. Over
    // the most they may hold, the oldest go, unmapped on the spares' thread
    // (unmapping 100 MiB can take milliseconds).
    bool Keep(ChunkSlab* slab) noexcept
    {
        const std::size_t size = slab->size_;
        if (size < kSpareLeast)
            return false;
        // Its bytes are nobody's: the system may take the pages when it runs
        // short, and the next maker finds none marked as given up.
        std::fill(slab->freed_.begin(), slab->freed_.end(), 0);
        slab->freedPages_ = 0;
#ifdef MADV_FREE
        ::madvise(slab->base_, size, MADV_FREE);
#endif
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!reaping_) {
                try {
                    std::thread([this] { Reap(); }).detach();
                    reaping_ = true;
                } catch (...) {
                    return false;   // nothing would give it back
                }
            }
            if (count_ == kSpareSlots)
                return false;
            spares_[count_++] = Spare{slab, Clock::now()};
            bytes_ += size;
        }
        wake_.notify_one();
        return true;
    }

    // The spare closest above `wanted` bytes (at most a few times more), else
    // the largest of at least `least` (when not 0); null when none fits.
    ChunkSlab* Take(std::size_t wanted, std::size_t least) noexcept
    {
        ChunkSlab* slab = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            std::size_t best = count_;
            for (std::size_t i = 0; i < count_; ++i) {
                const std::size_t size = spares_[i].slab->size_;
                if (size >= wanted && size / 4 <= wanted && (best == count_ || size < spares_[best].slab->size_))
                    best = i;
            }
            for (std::size_t i = 0; best == count_ && least > 0 && i < count_; ++i) {
                const std::size_t size = spares_[i].slab->size_;
                if (size >= least && size <= wanted && (best == count_ || size > spares_[best].slab->size_))
                    best = i;
            }
            if (best == count_)
                return nullptr;
            slab = Remove(best);
        }
        slab->refs_.store(1, std::memory_order_relaxed);
        return slab;
    }

    // True when there were any.
    bool Drop() noexcept
    {
        std::array<ChunkSlab*, kSpareSlots> gone{};
        std::size_t goneCount = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            while (count_ > 0)
                gone[goneCount++] = Remove(count_ - 1);
        }
        for (std::size_t i = 0; i < goneCount; ++i)
            delete gone[i];
        return goneCount > 0;
    }

    std::size_t Bytes() noexcept
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }

    void SetHold(std::chrono::milliseconds hold) noexcept
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            hold_ = hold;
        }
        wake_.notify_one();
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Spare {
        ChunkSlab* slab = nullptr;
        Clock::time_point since;
    };

    ChunkSlabSpares() noexcept = default;

    // Under the lock.
    ChunkSlab* Remove(std::size_t index) noexcept
    {
        ChunkSlab* slab = spares_[index].slab;
        std::move(spares_.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                  spares_.begin() + static_cast<std::ptrdiff_t>(count_), spares_.begin() + static_cast<std::ptrdiff_t>(index));
        --count_;
        bytes_ -= slab->size_;
        return slab;
    }

    void Reap() noexcept
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (count_ == 0) {
                wake_.wait(lock);
                continue;
            }
            const Clock::time_point due = spares_[0].since + hold_;
            if (bytes_ <= kSpareMost && Clock::now() < due) {
                wake_.wait_until(lock, due);
                continue;
            }
            ChunkSlab* slab = Remove(0);
            const bool last = count_ == 0;
            lock.unlock();
            delete slab;
#if defined(__GLIBC__)
            // The line starts and chunk lists of the texts that went are free
            // heap blocks now: their pages go back too, off the window's thread.
            if (last)
                malloc_trim(0);
#endif
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::array<Spare, kSpareSlots> spares_{};
    std::size_t count_ = 0;
    std::size_t bytes_ = 0;
    std::chrono::milliseconds hold_{5000};
    bool reaping_ = false;
};

ChunkSlab* ChunkSlab::Map(std::size_t bytes, std::size_t least, bool prefault)
{
    const std::size_t page = PageSize();
    const std::size_t size = RoundUp(bytes == 0 ? 1 : bytes, page);
    if (size < bytes)
        throw std::bad_alloc();
    ChunkSlabSpares& spares = ChunkSlabSpares::Get();
    if (size >= kSpareLeast)
        if (ChunkSlab* spare = spares.Take(size, least == 0 ? 0 : std::max<std::size_t>(RoundUp(least, page), kSpareLeast)))
            return spare;
    // A slab of huge pages starts on a huge page, or the kernel cannot use them:
    // map a huge page more and start at the first boundary.
    const bool huge = size >= kHugePage;
    const std::size_t mapped = huge ? size + kHugePage : size;
    if (mapped < size)
        throw std::bad_alloc();
    void* mapping = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The spares may hold the room that is missing.
    if (mapping == MAP_FAILED && spares.Drop())
        mapping = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        throw std::bad_alloc();
    char* base = static_cast<char*>(mapping);
    if (huge) {
        base = reinterpret_cast<char*>(RoundUp(reinterpret_cast<std::uintptr_t>(mapping), kHugePage));
        // Only the slab stays mapped.
        if (base > mapping)
            ::munmap(mapping, static_cast<std::size_t>(base - static_cast<char*>(mapping)));
        const std::size_t after = mapped - static_cast<std::size_t>(base - static_cast<char*>(mapping)) - size;
        if (after > 0)
            ::munmap(base + size, after);
#ifdef MADV_HUGEPAGE
        ::madvise(base, RoundDown(size, kHugePage), MADV_HUGEPAGE);   // a hint: without it the slab works all the same
#endif
    }
    std::vector<std::uint64_t> freed;
    try {
        freed.assign((size / page + 63) / 64, 0);
    } catch (...) {
        ::munmap(base, size);
        throw;
    }
    ChunkSlab* slab = new (std::nothrow) ChunkSlab(base, size, std::move(freed));
    if (!slab) {
        ::munmap(base, size);
        throw std::bad_alloc();
    }
    if (prefault && size >= kPrefaultLeast) {
        slab->prefault_ = new (std::nothrow) ChunkSlabPrefault(base, size);
        if (slab->prefault_ && !slab->prefault_->Start())
            slab->StopPrefault();
    }
    return slab;
}

std::size_t ChunkSlab::SpareBytes() noexcept { return ChunkSlabSpares::Get().Bytes(); }
void ChunkSlab::DropSpares() noexcept { ChunkSlabSpares::Get().Drop(); }
void ChunkSlab::SetSpareHold(std::chrono::milliseconds hold) noexcept { ChunkSlabSpares::Get().SetHold(hold); }

void ChunkSlab::StopPrefault() noexcept
{
    if (!prefault_)
        return;
    prefault_->Stop();
    delete prefault_;
    prefault_ = nullptr;
}

ChunkSlab::~ChunkSlab()
{
    StopPrefault();
    ::munmap(base_, size_);
}

void ChunkSlab::Release(const char* from, std::size_t count, std::size_t holds) noexcept
{
    // The last holder has nobody to share the slab with; the others mark their
    // pages before they let go, so that the slab outlives the marking.
    if (count > 0 && refs_.load(std::memory_order_acquire) > holds) {
        const std::size_t page = PageSize();
        const auto start = reinterpret_cast<std::uintptr_t>(base_);
        const std::size_t first = (RoundUp(reinterpret_cast<std::uintptr_t>(from), page) - start) / page;
        const std::size_t last = (RoundDown(reinterpret_cast<std::uintptr_t>(from) + count, page) - start) / page;
        if (last > first) {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t p = first; p < last; ++p)
                freed_[p / 64] |= std::uint64_t(1) << (p % 64);
            freedPages_ += last - first;
            if (freedPages_ * page >= kGiveBackBytes)
                GiveBack();
        }
    }
    if (refs_.fetch_sub(holds, std::memory_order_acq_rel) == holds) {
        StopPrefault();
        if (!ChunkSlabSpares::Get().Keep(this))
            delete this;
    }
}

// Returns the marked pages to the system, a run of them at a time.
void ChunkSlab::GiveBack() noexcept
{
    const std::size_t page = PageSize();
    const std::size_t pages = freed_.size() * 64;
    const auto marked = [this](std::size_t p) { return (freed_[p / 64] >> (p % 64)) & 1; };
    for (std::size_t p = 0; p < pages;) {
        if (!marked(p)) {
            ++p;
            continue;
        }
        std::size_t end = p;
        while (end < pages && marked(end))
            ++end;
        if (end * page <= size_)   // pages trimmed away are gone already
            ::madvise(base_ + p * page, (end - p) * page, MADV_DONTNEED);
        p = end;
    }
    std::fill(freed_.begin(), freed_.end(), 0);
    freedPages_ = 0;
}

void ChunkSlab::Trim(std::size_t used) noexcept
{
    const std::size_t page = PageSize();
    const std::size_t keep = RoundUp(used == 0 ? 1 : used, page);
    if (keep < size_)
        StopPrefault();   // none may fault in pages past the end
    if (keep < size_ && ::munmap(base_ + keep, size_ - keep) == 0)
        size_ = keep;
}

ChunkBytes ChunkBytes::Allocate(std::size_t count)
{
    ChunkBytes bytes;
    if (count > 0) {
        bytes.data_ = new char[count];
        bytes.size_ = count;
    }
    return bytes;
}

ChunkBytes::ChunkBytes(ChunkSlab* slab, const char* data, std::size_t count) noexcept
    : data_(data), size_(count), slab_(slab)
{
    slab_->Hold();
}

ChunkBytes::ChunkBytes(ChunkBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      slab_(std::exchange(other.slab_, nullptr)), holders_(std::exchange(other.holders_, nullptr))
{
}

ChunkBytes& ChunkBytes::operator=(ChunkBytes&& other) noexcept
{
    if (this != &other) {
        Free();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        slab_ = std::exchange(other.slab_, nullptr);
        holders_ = std::exchange(other.holders_, nullptr);
    }
    return *this;
}

ChunkBytes ChunkBytes::Share() const
{
    ChunkBytes copy;
    if (!data_)
        return copy;
    if (!holders_)
        holders_ = new std::atomic<std::size_t>(1);
    holders_->fetch_add(1, std::memory_order_relaxed);
    copy.data_ = data_;
    copy.size_ = size_;
    copy.slab_ = slab_;
    copy.holders_ = holders_;
    return copy;
}

void ChunkBytes::Free() noexcept
{
    if (holders_) {
        // Only the last holder gives the bytes up.
        if (holders_->fetch_sub(1, std::memory_order_acq_rel) != 1) {
            data_ = nullptr;
            size_ = 0;
            slab_ = nullptr;
            holders_ = nullptr;
            return;
        }
        delete holders_;
        holders_ = nullptr;
    }
    if (slab_)
        slab_->Release(data_, size_);
    else
        delete[] data_;
    data_ = nullptr;
    size_ = 0;
    slab_ = nullptr;
}
