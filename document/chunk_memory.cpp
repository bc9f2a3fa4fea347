#include "chunk_memory.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include <sys/mman.h>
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

}  // namespace

ChunkSlab* ChunkSlab::Map(std::size_t bytes)
{
    const std::size_t page = PageSize();
    const std::size_t size = RoundUp(bytes == 0 ? 1 : bytes, page);
    // A slab of huge pages starts on a huge page, or the kernel cannot use them:
    // map a huge page more and start at the first boundary.
    const bool huge = size >= kHugePage;
    const std::size_t mapped = huge ? size + kHugePage : size;
    if (mapped < size)
        throw std::bad_alloc();
    void* mapping = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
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
    return slab;
}

ChunkSlab::~ChunkSlab()
{
    ::munmap(base_, size_);
}

void ChunkSlab::Release(const char* from, std::size_t count) noexcept
{
    // The last holder has nobody to share the slab with; the others mark their
    // pages before they let go, so that the slab outlives the marking.
    if (count > 0 && refs_.load(std::memory_order_acquire) > 1) {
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
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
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
