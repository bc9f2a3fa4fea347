/*
 * Keeps a text's edits in an append-only file of checksummed records and rebuilds the text from
 * such a file. To write, Begin, Edit and Note build a body, Append frames it into pending_, and a
 * thread in Run carries that buffer to disk through WriteOut. To read, TakeOrphanRecords locks the
 * files, ParseRecovery checks and splits their bytes, and ReplayRecovery applies the edits. Adopt
 * joins the two sides by handing a locked file to a new writer. Edits and notes count only after a
 * header, so a new record needs Begin first.
 */
#include "recovery_journal.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kMagic = "VEMTOR-RECOVERY1";
constexpr char kHeader = 'H', kEdit = 'E', kNote = 'N';
constexpr std::uint8_t kVersion = 1;
// No record is larger than the editor's largest text and a little more.
constexpr std::uint64_t kLargestRecord = (std::uint64_t(1) << 31);
constexpr std::string_view kSuffix = ".vrec";

// Low byte first whatever the machine's own order: 0x0102 in two bytes goes out as 02 01. Bits
// above the given width are dropped without a sign.
void Put(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutText(std::string& out, std::string_view text)
{
    Put(out, text.size(), 4);
    out.append(text);
}

// Reads fields off a record's body; a read past the end fails the record.
class Fields {
public:
    explicit Fields(std::string_view body) : body_(body) {}
    // A failure sticks: later reads may succeed, but ok_ stays false, so a caller can read a whole
    // run of fields and test Ok() once at the end. On failure `value` keeps what it held.
    bool Get(std::uint64_t& value, int bytes)
    {
        if (body_.size() < static_cast<std::size_t>(bytes)) return ok_ = false;
        value = 0;
        // Without the cast to unsigned char a byte of 0x80 or more could be sign-extended and set
        // the higher bits too.
        for (int i = 0; i < bytes; ++i) value |= std::uint64_t(static_cast<unsigned char>(body_[i])) << (8 * i);
        body_.remove_prefix(bytes);
        return true;
    }
    bool GetEncoding(TextEncoding& encoding)
    {
        std::uint64_t v = 0;
        // The range is tested before the cast, so a damaged byte can't become an encoding outside
        // the known list.
        if (!Get(v, 1) || v >= kAllTextEncodings.size()) return ok_ = false;
        encoding = static_cast<TextEncoding>(v);
        return true;
    }
    bool GetText(std::string& text)
    {
        std::uint64_t n = 0;
        // The length comes from the file, so it is held against what is left of the body before
        // anything is copied.
        if (!Get(n, 4) || n > body_.size()) return ok_ = false;
        text.assign(body_.substr(0, n));
        body_.remove_prefix(n);
        return true;
    }
    // What the named fields left over, as a view into the record's own bytes: it lives no longer
    // than they do.
    std::string_view Rest() const { return body_; }
    bool Ok() const { return ok_; }

private:
    std::string_view body_;
    bool ok_ = true;
};

std::uint32_t Crc(std::string_view bytes)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    while (!bytes.empty()) {
        // zlib takes the length as a uInt, so a larger input goes in by pieces of at most 1 GiB.
        const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
        bytes.remove_prefix(n);
    }
    return static_cast<std::uint32_t>(crc);
}

// Reads the fields in the very order Begin puts them; a change to one needs the same change in the
// other, and a new kVersion. On false, `header` may be half filled, which is why ParseRecovery
// passes a local one.
bool ParseHeader(std::string_view body, RecoveryHeader& header, std::string_view& text)
{
    Fields f(body);
    std::uint64_t version = 0, base = 0, lineBreak = 0, mtime = 0;
    f.Get(version, 1);
    f.Get(base, 1);
    f.GetEncoding(header.storage);
    f.GetEncoding(header.baseEncoding);
    f.Get(lineBreak, 1);
    f.Get(header.fileSize, 8);
    f.Get(mtime, 8);
    f.Get(header.baseSize, 8);
    std::uint64_t crc = 0;
    f.Get(crc, 4);
    f.GetText(header.basePath);
    f.GetText(header.path);
    f.GetEncoding(header.fileEncoding);
    f.GetEncoding(header.diskEncoding);
    if (!f.Ok() || version != kVersion || base > 2 || lineBreak > 2) return false;
    header.base = static_cast<RecoveryHeader::Base>(base);
    header.lineBreak = static_cast<LineBreak>(lineBreak);
    header.fileMtimeNs = static_cast<std::int64_t>(mtime);
    header.baseCrc = static_cast<std::uint32_t>(crc);
    text = f.Rest();
    // The declared size must agree with the text that follows: a Text header that says 500 bytes
    // and carries 499 is refused, and the other two kinds may carry none.
    switch (header.base) {
    case RecoveryHeader::Base::Empty: return header.baseSize == 0 && text.empty();
    case RecoveryHeader::Base::Text: return header.baseSize == text.size();
    case RecoveryHeader::Base::File: return text.empty();
    }
    return false;
}

[[noreturn]] void ThrowErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

} // namespace

ParsedRecovery ParseRecovery(std::string_view bytes)
{
    // validBytes moves on only after a record has been checked and applied, so each break below
    // leaves it at the end of the last good one. baseText and the inserted texts are views into
    // `bytes`, which the caller must keep alive until the replay is done.
    ParsedRecovery parsed;
    // On input shorter than the magic, substr gives a shorter view and the comparison fails. An
    // empty input counts as no record, not as a damaged one.
    if (bytes.substr(0, kMagic.size()) != kMagic) {
        parsed.damaged = !bytes.empty();
        return parsed;
    }
    std::size_t at = kMagic.size();
    parsed.validBytes = at;
    while (at < bytes.size()) {
        if (bytes.size() - at < 4) break;
        std::uint64_t length = 0;
        Fields(bytes.substr(at, 4)).Get(length, 4);
        // Length 0 would leave no type byte to read. The subtraction can't wrap, as at least four
        // bytes were found just above. A length of 3 needs 4 + 3 + 4 = 11 bytes in the file.
        if (length == 0 || length > kLargestRecord || bytes.size() - at - 4 < length + 4) break;
        const std::string_view payload = bytes.substr(at + 4, length);
        std::uint64_t crc = 0;
        Fields(bytes.substr(at + 4 + length, 4)).Get(crc, 4);
        if (Crc(payload) != crc) break;
        const char type = payload[0];
        const std::string_view body = payload.substr(1);
        if (type == kHeader) {
            // Parsed into a local, so a bad header further on leaves the earlier header and its
            // edits in force.
            RecoveryHeader header;
            std::string_view text;
            if (!ParseHeader(body, header, text)) break;
            parsed.hasHeader = true;
            parsed.header = std::move(header);
            parsed.baseText = text;
            // Edits made before this header belong to a text it replaces.
            parsed.edits.clear();
            parsed.size = parsed.header.baseSize;
        } else if (type == kEdit && parsed.hasHeader) {
            Fields f(body);
            RecoveryEdit edit;
            f.Get(edit.position, 8);
            f.Get(edit.removed, 8);
            // Written as a subtraction so that a huge `removed` can't wrap around; the test before
            // it keeps the difference from going below zero. With size 10 and position 8, removing
            // 3 fails because 3 > 2.
            if (!f.Ok() || edit.position > parsed.size || edit.removed > parsed.size - edit.position) break;
            edit.inserted = f.Rest();
            // Keeps the running size within kLargestRecord. The inserted bytes are shorter than
            // their record, so the right side doesn't wrap.
            if (parsed.size - edit.removed > kLargestRecord - edit.inserted.size()) break;
            parsed.size = parsed.size - edit.removed + edit.inserted.size();
            parsed.edits.push_back(edit);
        } else if (type == kNote && parsed.hasHeader) {
            Fields f(body);
            RecoveryHeader& h = parsed.header;
            std::string path;
            // Read into locals and checked, trailing bytes included, before the header is touched:
            // a note takes effect whole or not at all.
            TextEncoding fileEncoding{}, diskEncoding{};
            f.GetText(path);
            f.GetEncoding(fileEncoding);
            f.GetEncoding(diskEncoding);
            if (!f.Ok() || !f.Rest().empty()) break;
            h.path = std::move(path);
            h.fileEncoding = fileEncoding;
            h.diskEncoding = diskEncoding;
        } else {
            break;
        }
        // The length field, the payload and the checksum: this is the one place that steps
        // forward, reached when no check has failed.
        at += 4 + length + 4;
        parsed.validBytes = at;
    }
    parsed.damaged = parsed.validBytes < bytes.size();
    return parsed;
}

// Edits next to each other (a run of typing, Backspace over it) join into one
// before they reach the text: a change of the text costs far more than one of
// a short string.
void ReplayRecovery(const ParsedRecovery& parsed, ChunkedText& text)
{
    // Beyond 64 KiB a run grows only by text put at its end; changes inside so long a string would
    // move its tail time and again.
    constexpr std::size_t kLargestJoined = std::size_t(1) << 16;
    bool pending = false;
    std::uint64_t pos = 0, removed = 0; // of the text before the joined edits
    std::string inserted;
    // Hands the joined edit to the text. Only `pending` is reset, since the next edit that starts
    // a run overwrites the other three.
    const auto flush = [&] {
        if (!pending) return;
        if (removed == 0) text.Insert(pos, inserted);
        else text.Replace(pos, removed, inserted);
        pending = false;
    };
    for (const RecoveryEdit& edit : parsed.edits) {
        const std::uint64_t size = inserted.size();
        // The edit touches the joined one's text [pos, pos + size).
        if (pending && edit.position <= pos + size && edit.position + edit.removed >= pos
            && (size < kLargestJoined || edit.position == pos + size)) {
            // The part of the removal that lies before the joined text. Backspace at pos 10 with
            // nothing joined yet (position 9, removed 1) gives before = 1, so pos becomes 9 and
            // removed grows by one.
            const std::uint64_t before = edit.position < pos ? pos - edit.position : 0;
            const std::uint64_t end = edit.position + edit.removed - pos; // in the joined text
            // The part that reaches past the joined text and so takes more of the old text. With
            // pos 10 and "abc" joined, removing 4 at position 12 gives end = 6 and after = 3,
            // while lo = 2 and hi = 3 cut the "c".
            const std::uint64_t after = end > size ? end - size : 0;
            const std::uint64_t lo = edit.position > pos ? edit.position - pos : 0;
            const std::uint64_t hi = std::min(end, size);
            inserted.replace(lo, hi - lo, edit.inserted);
            pos -= before;
            removed += before + after;
            continue;
        }
        flush();
        pending = true;
        pos = edit.position;
        removed = edit.removed;
        inserted.assign(edit.inserted);
    }
    // The last run has no later edit to push it out.
    flush();
}

std::uint32_t RecoveryCrc(const std::function<void(const std::function<void(std::string_view)>&)>& text)
{
    // The pieces are collected first and read after `text` has returned, so the views it hands
    // over must stay valid until this function ends.
    std::vector<std::string_view> pieces;
    std::size_t total = 0;
    text([&](std::string_view piece) {
        pieces.push_back(piece);
        total += piece.size();
    });
    // A big text is summed in parts on a few threads, and the parts' sums combined.
    constexpr std::size_t kPart = std::size_t(8) << 20;
    // One thread for each full 8 MiB, at least one and at most four: 20 MiB makes two parts, 100
    // MiB four.
    const std::size_t parts = std::min<std::size_t>(4, std::max<std::size_t>(1, total / kPart));
    std::vector<std::size_t> bounds{0};
    for (std::size_t i = 0, sum = 0; i < pieces.size(); ++i) {
        sum += pieces[i].size();
        // Pieces aren't split: a part ends after the piece that reaches its share. One huge piece
        // can leave a later part empty; its sum and length are then 0, which doesn't change the
        // combined result.
        if (bounds.size() < parts && sum >= total / parts * bounds.size()) bounds.push_back(i + 1);
    }
    bounds.push_back(pieces.size());
    std::vector<uLong> sums(bounds.size() - 1, crc32(0L, Z_NULL, 0));
    std::vector<std::uint64_t> lengths(sums.size(), 0);
    // Needs no lock: a part writes just its own slots of `sums` and `lengths`, and both vectors
    // got their size before the first thread started.
    const auto sumPart = [&](std::size_t part) {
        uLong crc = crc32(0L, Z_NULL, 0);
        for (std::size_t i = bounds[part]; i < bounds[part + 1]; ++i) {
            for (std::string_view rest = pieces[i]; !rest.empty();) {
                const std::size_t n = std::min<std::size_t>(rest.size(), 1u << 30);
                crc = crc32(crc, reinterpret_cast<const Bytef*>(rest.data()), static_cast<uInt>(n));
                rest.remove_prefix(n);
            }
            lengths[part] += pieces[i].size();
        }
        sums[part] = crc;
    };
    std::vector<std::thread> threads;
    try {
        // Part 0 is left for the calling thread.
        for (std::size_t part = 1; part < sums.size(); ++part) threads.emplace_back(sumPart, part);
    } catch (const std::system_error&) {
        // No thread to spare: the rest on this one.
        for (std::size_t part = threads.size() + 1; part < sums.size(); ++part) sumPart(part);
    }
    sumPart(0);
    // The sums may be read only once the threads that write them are joined.
    for (std::thread& thread : threads) thread.join();
    // Combined in the order of the text; to append a part's sum zlib needs that part's length, not
    // its bytes.
    uLong crc = sums[0];
    for (std::size_t part = 1; part < sums.size(); ++part)
        crc = crc32_combine(crc, sums[part], static_cast<z_off_t>(lengths[part]));
    return static_cast<std::uint32_t>(crc);
}

std::string DefaultRecoveryFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative path is passed over, as the XDG base directory rules ask, and the one under HOME
    // is used.
    if (state && state[0] == '/') return std::string(state) + "/vemtor";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.local/state/vemtor";
}

// ---- Locked records ----

LockedRecord::~LockedRecord()
{
    // Closing the descriptor also gives up the lock; the file itself stays.
    if (fd_ >= 0) ::close(fd_);
}

// The source is set to -1, or its destructor would close the descriptor now owned here and drop
// the lock.
LockedRecord::LockedRecord(LockedRecord&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

LockedRecord& LockedRecord::operator=(LockedRecord&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

std::time_t LockedRecord::ModifiedAt() const
{
    // Gives 0 for a closed record or a failed fstat.
    struct stat info {};
    return fd_ >= 0 && ::fstat(fd_, &info) == 0 ? info.st_mtime : 0;
}

std::string LockedRecord::ReadAll() const
{
    std::string bytes;
    char block[1 << 16];
    for (off_t at = 0;;) {
        // pread keeps its own offset, so the descriptor's file position stays at the start. Adopt
        // has to allow for that.
        const ssize_t n = ::pread(fd_, block, sizeof block, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno("read");
        }
        if (n == 0) return bytes;
        bytes.append(block, static_cast<std::size_t>(n));
        at += n;
    }
}

void LockedRecord::Delete()
{
    // The name goes while the lock is still held, so a window that lists the folder after that no
    // longer finds the record. A second call does nothing.
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

int LockedRecord::Release()
{
    // The lock goes along with the descriptor. From here the caller must close it; path_ stays
    // readable.
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

namespace {

void MakeFolder(const std::string& folder)
{
    // Each missing folder on the way, for the user alone (as the state folder itself should be).
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        // The search starts at 1 to skip the root slash: "/home/u/x" gives "/home", "/home/u" and,
        // once no slash is left, the whole path.
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) ThrowErrno("mkdir");
        if (slash == std::string::npos) break;
    }
    // mkdir reports EEXIST for a plain file of that name as well, so the kind is checked here.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) ThrowErrno("stat");
    if (!S_ISDIR(info.st_mode)) throw std::system_error(ENOTDIR, std::generic_category(), "mkdir");
    if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid()) ::chmod(folder.c_str(), 0700);
}

} // namespace

std::vector<LockedRecord> TakeOrphanRecords(const std::string& folder)
{
    std::vector<std::pair<std::time_t, LockedRecord>> found;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return {};
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // Passes over a bare suffix too. Files still being made by Create end in ".new" and so
        // don't match.
        if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix) continue;
        const std::string path = folder + "/" + std::string(name);
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // The lock tells a dead writer from a live one: the system drops it when the process ends,
        // however it ends. A record this process is writing is refused as well, since flock counts
        // separate opens apart.
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
            || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        // The descriptor has an owner from here on, so the paths below need no close of their own.
        LockedRecord record(fd, path);
        // Written by a writer that never got to its header: nothing to recover.
        char head[64];
        const ssize_t n = ::pread(fd, head, sizeof head, 0);
        if (n <= static_cast<ssize_t>(kMagic.size())) {
            record.Delete();
            continue;
        }
        found.emplace_back(info.st_mtime, std::move(record));
    }
    ::closedir(dir);
    // Times are in whole seconds; records of the same second keep the order the folder gave them.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<LockedRecord> records;
    for (auto& [when, record] : found) records.push_back(std::move(record));
    return records;
}

// ---- Writing ----

RecoveryWriter::RecoveryWriter(int fd, std::string path) : fd_(fd), path_(std::move(path))
{
    // The writer owns fd from the start. An object whose constructor throws gets no destructor
    // call, so the descriptor is closed here.
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

std::unique_ptr<RecoveryWriter> RecoveryWriter::Create(const std::string& folder)
{
    MakeFolder(folder);
    for (int attempt = 0;; ++attempt) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const std::string path = folder + "/" + std::to_string(::getpid()) + "-"
            + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + std::string(kSuffix);
        // Made under another name and locked before it takes its own, so that
        // a window starting meanwhile never takes it for a dead one's.
        const std::string making = path + ".new";
        // O_APPEND matters to Begin: after the file is cut to nothing, the next write lands at
        // offset 0 and not at the old offset behind a hole.
        const int fd = ::open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            // The name holds the clock in nanoseconds, so a further attempt tries another one.
            if (errno == EEXIST && attempt < 100) continue;
            ThrowErrno("open");
        }
        // The lock belongs to the open file, not to its name, and survives the rename. errno is
        // saved first, since close and unlink may change it.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(making.c_str(), path.c_str()) != 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(making.c_str());
            throw std::system_error(error, std::generic_category(), "flock");
        }
        try {
            return std::unique_ptr<RecoveryWriter>(new RecoveryWriter(fd, path));
        } catch (...) {
            ::unlink(path.c_str());
            throw;
        }
    }
}

std::unique_ptr<RecoveryWriter> RecoveryWriter::Adopt(LockedRecord record, std::size_t validBytes)
{
    const std::string path = record.Path();
    const int fd = record.Release();
    // Cut first: ParseRecovery stops at a damaged record, so whatever was appended behind one
    // would be lost. O_APPEND is set because the file was opened without it and its position is
    // still at the start, where new records would overwrite old ones.
    if (::ftruncate(fd, static_cast<off_t>(validBytes)) != 0 || ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "ftruncate");
    }
    return std::unique_ptr<RecoveryWriter>(new RecoveryWriter(fd, path));
}

RecoveryWriter::~RecoveryWriter()
{
    {
        // Set under the lock so that Run can't test stop_, miss the change and then sleep through
        // the wake-up.
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (fd_ >= 0) {
        // Run leaves its loop without writing, so what came in last goes out here, after the join.
        // After Remove there is no descriptor and this is skipped.
        WriteOut(true);
        ::close(fd_);
    }
}

void RecoveryWriter::Append(char type, std::string_view body, std::string_view tail)
{
    // An edit that inserts one byte has length 1 + 16 + 1 = 18 and takes 26 bytes with its length
    // field and checksum. The checksum is worked out before the lock is taken, so a large tail
    // doesn't hold up the writer thread.
    const std::uint64_t length = 1 + body.size() + tail.size();
    uLong crc = crc32(0L, Z_NULL, 0);
    const Bytef t = static_cast<Bytef>(type);
    crc = crc32(crc, &t, 1);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    for (std::string_view rest = tail; !rest.empty();) {
        const std::size_t n = std::min<std::size_t>(rest.size(), 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(rest.data()), static_cast<uInt>(n));
        rest.remove_prefix(n);
    }
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        // Records added to a buffer that already holds some go out with the write that is on its
        // way, so just the first one wakes the thread.
        wake = pending_.empty();
        pending_.reserve(pending_.size() + length + 8);
        Put(pending_, length, 4);
        pending_ += type;
        pending_.append(body);
        pending_.append(tail);
        Put(pending_, crc, 4);
    }
    if (wake) wake_.notify_all();
}

void RecoveryWriter::Begin(const RecoveryHeader& header,
                           const std::function<void(const std::function<void(std::string_view)>&)>& text)
{
    std::string body;
    Put(body, kVersion, 1);
    Put(body, static_cast<std::uint8_t>(header.base), 1);
    Put(body, static_cast<std::uint8_t>(header.storage), 1);
    Put(body, static_cast<std::uint8_t>(header.baseEncoding), 1);
    Put(body, static_cast<std::uint8_t>(header.lineBreak), 1);
    Put(body, header.fileSize, 8);
    Put(body, static_cast<std::uint64_t>(header.fileMtimeNs), 8);
    std::string inline_;
    if (header.base == RecoveryHeader::Base::Text && text) text([&inline_](std::string_view piece) { inline_.append(piece); });
    // For Text the size is counted from the bytes gathered, whatever header.baseSize says, as
    // ParseHeader demands that the two agree.
    Put(body, header.base == RecoveryHeader::Base::Text ? inline_.size() : header.baseSize, 8);
    Put(body, header.baseCrc, 4);
    PutText(body, header.basePath);
    PutText(body, header.path);
    Put(body, static_cast<std::uint8_t>(header.fileEncoding), 1);
    Put(body, static_cast<std::uint8_t>(header.diskEncoding), 1);
    {
        // What was pending belongs to the old text: it is never written.
        const std::lock_guard lock(mutex_);
        // Set together under one lock. The thread may still write the magic alone before Append
        // runs; the header then follows in a later write. An Edit from another thread in that gap
        // would land before the header, so the calls must come one after another.
        pending_.clear();
        pending_.append(kMagic);
        truncate_ = true;
    }
    Append(kHeader, body, inline_);
    wake_.notify_all(); // the magic made the buffer non-empty before Append looked
}

void RecoveryWriter::Edit(std::uint64_t position, std::uint64_t removed, std::string_view inserted)
{
    // Offsets count in the text as the earlier edits left it, so the calls must come in the order
    // the edits were made.
    char body[16];
    for (int i = 0; i < 8; ++i) body[i] = static_cast<char>((position >> (8 * i)) & 0xFF);
    for (int i = 0; i < 8; ++i) body[8 + i] = static_cast<char>((removed >> (8 * i)) & 0xFF);
    Append(kEdit, std::string_view(body, sizeof body), inserted);
}

void RecoveryWriter::Note(const std::string& path, TextEncoding fileEncoding, TextEncoding diskEncoding)
{
    std::string body;
    PutText(body, path);
    Put(body, static_cast<std::uint8_t>(fileEncoding), 1);
    Put(body, static_cast<std::uint8_t>(diskEncoding), 1);
    Append(kNote, body);
}

void RecoveryWriter::WriteOut(bool sync)
{
    // fileMutex_ is taken before mutex_, here and in Remove; the opposite order could deadlock. It
    // is held to the end so that buffers reach the file in order, while mutex_ is let go during
    // disk work so that Append needn't wait.
    const std::lock_guard file(fileMutex_);
    std::string out;
    bool truncate = false;
    {
        const std::lock_guard lock(mutex_);
        // Swapped out before the test of fd_: after Remove this still empties the buffer, which
        // would otherwise grow and keep Run awake.
        out.swap(pending_);
        truncate = truncate_;
        truncate_ = false;
    }
    if (fd_ < 0) return;
    int error = 0;
    if (truncate && ::ftruncate(fd_, 0) != 0) error = errno;
    // A write may take just part of the bytes; the rest goes round again, and so does a call cut
    // short by a signal.
    for (std::string_view rest = out; !rest.empty() && !error;) {
        const ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n < 0) {
            if (errno != EINTR) error = errno;
            continue;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    const auto now = std::chrono::steady_clock::now();
    bool syncNow = false;
    {
        const std::lock_guard lock(mutex_);
        if (!out.empty()) unsynced_ = true;
        // Without `sync`, 300 ms after the last one nothing is synced and unsynced_ stays set; Run
        // then comes back when the 700 ms are over.
        syncNow = !error && unsynced_ && (sync || now - lastSync_ >= kSyncInterval);
        if (syncNow) {
            unsynced_ = false;
            lastSync_ = now;
        }
    }
    if (syncNow && ::fdatasync(fd_) != 0) error = errno;
    if (error) {
        const std::lock_guard lock(mutex_);
        if (!error_) error_ = error;
    }
}

void RecoveryWriter::Run()
{
    std::unique_lock lock(mutex_);
    while (!stop_) {
        wake_.wait(lock, [this] { return stop_ || !pending_.empty() || unsynced_; });
        if (stop_) break;
        // Let the edits of the next moments join this write.
        wake_.wait_for(lock, kWriteDelay, [this] { return stop_; });
        // WriteOut locks mutex_ itself; calling it with the lock held would deadlock.
        lock.unlock();
        WriteOut(false);
        // Still unsynced (synced too recently): sync once the interval is over.
        lock.lock();
        if (unsynced_ && pending_.empty() && !stop_) {
            const auto due = lastSync_ + kSyncInterval;
            wake_.wait_until(lock, due, [this] { return stop_ || !pending_.empty(); });
            // New records send the loop back to its start, where they get the usual delay;
            // otherwise this call has nothing to write and just syncs.
            if (pending_.empty() && !stop_) {
                lock.unlock();
                WriteOut(false);
                lock.lock();
            }
        }
    }
}

// Waits for a write under way, then also syncs bytes that an earlier write left unsynced.
void RecoveryWriter::Flush() { WriteOut(true); }

void RecoveryWriter::Remove()
{
    // Waits for a running write, which would otherwise have its descriptor closed under it.
    const std::lock_guard file(fileMutex_);
    const std::lock_guard lock(mutex_);
    pending_.clear();
    unsynced_ = false;
    if (fd_ >= 0) {
        ::unlink(path_.c_str());
        ::close(fd_);
        fd_ = -1;
    }
}

int RecoveryWriter::Error() const
{
    const std::lock_guard lock(mutex_);
    return error_;
}
