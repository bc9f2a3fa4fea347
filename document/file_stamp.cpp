/*
 * Takes stamps of a path and tells two of them apart. CheckFileStamp looks at the metadata alone
 * first and has StampFile read the bytes only when that leaves a doubt the recorded hash can
 * settle. CompareStamps then decides, by the hashes when both stamps have one, otherwise by the
 * metadata.
 */
#include "file_stamp.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// FNV-1a over 8-byte words, then a final mix: fast enough to hash a file at
// open and after a save, and it has no need to resist an attacker.
class Hasher {
public:
    // Each call mixes in its own tail, so two values compare only when the bytes were fed in the
    // same pieces.
    void Add(const unsigned char* data, std::size_t size)
    {
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            Mix(word);
        }
        std::uint64_t tail = 0;
        for (std::size_t shift = 0; i < size; ++i, shift += 8) tail |= std::uint64_t(data[i]) << shift;
        // The tail holds at most 7 bytes, which leaves the top byte free for their count: of 10
        // bytes the loop takes 8, and the tail carries 2 bytes under a 2. Without the count, a
        // trailing zero byte would not show.
        Mix(tail ^ (std::uint64_t(size & 7) << 56));
    }
    std::uint64_t Value() const
    {
        std::uint64_t h = state_;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return h;
    }

private:
    void Mix(std::uint64_t word)
    {
        state_ ^= word;
        state_ *= 0x100000001b3ULL;
        state_ ^= state_ >> 29;
    }
    std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

std::optional<std::uint64_t> HashFile(const std::string& path, const struct stat& expected)
{
    // Without O_NONBLOCK the open could hang on a pipe put at the path since the stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::uint64_t> result;
    // Another file may have taken the path since the stat; its hash must not join the first one's
    // metadata.
    if (::fstat(fd, &info) == 0 && info.st_ino == expected.st_ino && info.st_dev == expected.st_dev) {
        Hasher hasher;
        unsigned char block[1 << 16];
        std::size_t total = 0;
        bool failed = false;
        for (;;) {
            const ssize_t got = ::read(fd, block, sizeof block);
            if (got < 0) {
                if (errno == EINTR) continue;
                failed = true;
                break;
            }
            if (got == 0) break;
            hasher.Add(block, static_cast<std::size_t>(got));
            total += static_cast<std::size_t>(got);
            // The file can grow while it is read, so the size checked earlier does not bound this
            // loop.
            if (total > kStampHashLimit) {
                failed = true;
                break;
            }
        }
        if (!failed) result = hasher.Value() ^ total;
    }
    ::close(fd);
    return result;
}

} // namespace

FileStamp StampFile(const std::string& path, StampHash hash)
{
    FileStamp stamp;
    timespec clock {};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    // Read before the stat, so that a write slipping in between still leaves the stamp Racy.
    stamp.takenNs = std::int64_t(clock.tv_sec) * 1000000000 + clock.tv_nsec;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // Something that cannot be looked at is not taken for a missing file.
        stamp.exists = errno != ENOENT && errno != ENOTDIR;
        return stamp;
    }
    stamp.exists = true;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.modifiedNs = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (hash == StampHash::Yes && S_ISREG(info.st_mode) && stamp.size <= kStampHashLimit)
        stamp.hash = HashFile(path, info);
    return stamp;
}

DiskChange CompareStamps(const FileStamp& recorded, const FileStamp& now)
{
    if (!recorded.exists) return now.exists ? DiskChange::Created : DiskChange::None;
    if (!now.exists) return DiskChange::Deleted;
    if (recorded.hash && now.hash) return *recorded.hash == *now.hash && recorded.size == now.size ? DiskChange::None
                                                                                                    : DiskChange::Changed;
    return recorded.SameMetadata(now) ? DiskChange::None : DiskChange::Changed;
}

DiskChange CheckFileStamp(const std::string& path, const FileStamp& recorded, FileStamp& now)
{
    now = StampFile(path, StampHash::No);
    if (recorded.SameMetadata(now) && !(recorded.Racy() && recorded.hash)) {
        // Hash and time stay a pair: with a fresh takenNs, a racy stamp without a hash would look
        // settled.
        now.hash = recorded.hash;
        now.takenNs = recorded.takenNs;
        return DiskChange::None;
    }
    // A different size already proves a change, so the bytes are left unread.
    if (now.exists && recorded.hash && now.size == recorded.size) now = StampFile(path, StampHash::Yes);
    return CompareStamps(recorded, now);
}
