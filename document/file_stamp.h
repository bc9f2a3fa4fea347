#pragma once
// What a file on disk was when the editor last read or wrote it, so that a
// change by another program (an edit, a replace by rename, a deletion) is
// told apart from nothing at all, and from the editor's own save.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Files up to this size are also told by their bytes' hash: a rewrite within
// the same clock tick is caught, and a rewrite with the same bytes (a touch, a
// checkout of the same version) is no change.
inline constexpr std::size_t kStampHashLimit = std::size_t(16) << 20;

struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;      // mtime, in nanoseconds
    std::optional<std::uint64_t> hash; // of the bytes, for a regular file up to kStampHashLimit
    std::int64_t takenNs = 0;          // the clock when the stamp was taken

    // Written so shortly before the stamp was taken that another write in the
    // same tick of the file system's clock would leave the same time: only
    // the bytes can tell.
    bool Racy() const { return exists && takenNs - modifiedNs < 2'000'000'000; }

    // Same file, same size, same time: nothing has written it.
    bool SameMetadata(const FileStamp& other) const
    {
        return exists == other.exists && (!exists || (device == other.device && inode == other.inode &&
                                                      size == other.size && modifiedNs == other.modifiedNs));
    }
};

enum class StampHash { No, Yes };

// The file at `path` now (following links, as the editor reads it).
FileStamp StampFile(const std::string& path, StampHash hash = StampHash::Yes);

enum class DiskChange {
    None,    // as recorded, or rewritten with the very same bytes
    Changed, // other bytes, or another file in its place
    Deleted, // nothing at the path any more
    Created, // nothing was there, now something is
};

// How `now` differs from `recorded`. When only the metadata differs and both
// hashes are known, the bytes decide.
DiskChange CompareStamps(const FileStamp& recorded, const FileStamp& now);

// The file at `path` against `recorded`, reading its bytes only when its
// metadata differs; `now` receives what is there now.
DiskChange CheckFileStamp(const std::string& path, const FileStamp& recorded, FileStamp& now);
