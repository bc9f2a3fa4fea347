#pragma once
// The recovery record of a document with unsaved changes, GUI-free: a journal
// of its edits, appended as they happen, from which the text is rebuilt after
// a crash.
//
// A record is one file: a magic line, then records of
//   [u32 length][length bytes: type + body][u32 CRC-32 of those bytes]
// (little-endian). The first is a header naming the base the edits apply to
// (a file as it was read, or the text itself), the storage encoding and the
// file's name and encodings; then edits (offset, removed length, inserted
// bytes, all in storage bytes) and notes of a new name or encoding. A header
// further on starts afresh: a change of the whole text rewrites the record as
// one header holding the new text, so nothing of the old text stays in it.
// A reader stops at the first record that is cut off, fails its checksum or
// does not fit the text, and keeps everything before it.
#include "chunked_text.h"
#include "document.h"
#include "text_codec.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct RecoveryHeader {
    enum class Base : std::uint8_t { Empty, File, Text };
    Base base = Base::Empty;
    TextEncoding storage = TextEncoding::Utf8;
    TextEncoding baseEncoding = TextEncoding::Utf8; // what the base file was read in
    LineBreak lineBreak = LineBreak::Lf;
    // The base file as it was read (Base::File): its path, its size on disk,
    // its modification time, and the size and CRC-32 of the text it gave.
    std::string basePath;
    std::uint64_t fileSize = 0;
    std::int64_t fileMtimeNs = 0;
    std::uint64_t baseSize = 0;
    std::uint32_t baseCrc = 0;
    // The document's file and the encodings it is saved in and was read in.
    std::string path;
    TextEncoding fileEncoding = TextEncoding::Utf8;
    TextEncoding diskEncoding = TextEncoding::Utf8;
};

struct RecoveryEdit {
    std::uint64_t position = 0, removed = 0;
    std::string_view inserted; // into the bytes parsed
};

struct ParsedRecovery {
    bool hasHeader = false;
    RecoveryHeader header;      // the last header, with the names and encodings of later notes
    std::string_view baseText;  // Base::Text: the text, into the bytes parsed
    std::vector<RecoveryEdit> edits; // after the last header
    std::uint64_t size = 0;     // of the text once the edits are made
    std::size_t validBytes = 0; // the record's bytes up to the damage (all when undamaged)
    bool damaged = false;       // something after validBytes could not be read
};

// Reads a record's bytes. Never throws on any input; a record without a
// whole header has hasHeader false.
ParsedRecovery ParseRecovery(std::string_view bytes);

// The text after the edits, made over `base` (the base's text: the file's as
// read, empty, or parsed.baseText).
void ReplayRecovery(const ParsedRecovery& parsed, ChunkedText& base);

// CRC-32 (zlib's) of a text handed over in pieces.
std::uint32_t RecoveryCrc(const std::function<void(const std::function<void(std::string_view)>&)>& text);

// The folder of the records: $XDG_STATE_HOME/vemtor, or ~/.local/state/vemtor.
std::string DefaultRecoveryFolder();

// A record file opened and locked by this process: a record whose writer
// still runs stays locked by it, so another window never takes it.
class LockedRecord {
public:
    LockedRecord() = default;
    LockedRecord(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~LockedRecord();
    LockedRecord(LockedRecord&& other) noexcept;
    LockedRecord& operator=(LockedRecord&& other) noexcept;

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    int Fd() const { return fd_; }
    std::time_t ModifiedAt() const;
    // The record's bytes; throws std::system_error.
    std::string ReadAll() const;
    void Delete(); // unlinks and closes
    int Release(); // hands the descriptor over

private:
    int fd_ = -1;
    std::string path_;
};

// The records in `folder` that no running Vemtor holds, each now locked by
// this process, the most recently changed first. Records without a header
// (the writer died before writing any) are deleted on the way.
std::vector<LockedRecord> TakeOrphanRecords(const std::string& folder);

// Writes one record. The calls append to a buffer; a writer thread writes it
// out within kWriteDelay and makes it durable (fdatasync) at least once per
// kSyncInterval while edits come, so that a crash loses at most the last
// moments of typing and the caller never waits for the disk.
class RecoveryWriter {
public:
    static constexpr std::chrono::milliseconds kWriteDelay{200};
    static constexpr std::chrono::milliseconds kSyncInterval{700};

    // A new record in `folder` (made, readable by the user alone, when
    // missing); throws std::system_error.
    static std::unique_ptr<RecoveryWriter> Create(const std::string& folder);
    // Goes on writing a record taken from an orphan, cut at `validBytes`.
    static std::unique_ptr<RecoveryWriter> Adopt(LockedRecord record, std::size_t validBytes);
    ~RecoveryWriter(); // writes out what is pending and closes, keeping the file
    RecoveryWriter(const RecoveryWriter&) = delete;
    RecoveryWriter& operator=(const RecoveryWriter&) = delete;

    const std::string& Path() const { return path_; }

    // Starts the record afresh with `header` (and the text itself, for Base::Text).
    void Begin(const RecoveryHeader& header, const std::function<void(const std::function<void(std::string_view)>&)>& text = {});
    void Edit(std::uint64_t position, std::uint64_t removed, std::string_view inserted);
    void Note(const std::string& path, TextEncoding fileEncoding, TextEncoding diskEncoding);
    // Writes and syncs everything pending before it returns.
    void Flush();
    // Deletes the record; the writer then does nothing more.
    void Remove();
    // The first failure to write, when there was one (the disk is full...).
    int Error() const;

private:
    RecoveryWriter(int fd, std::string path);
    void Append(char type, std::string_view body, std::string_view tail = {});
    void Run();
    void WriteOut(bool sync); // takes fileMutex_

    int fd_;
    std::string path_;
    mutable std::mutex mutex_; // guards the members below it
    std::string pending_;
    bool truncate_ = false; // the file starts afresh before pending_
    bool stop_ = false;
    int error_ = 0;
    bool unsynced_ = false; // written since the last sync
    std::chrono::steady_clock::time_point lastSync_{};
    std::condition_variable wake_;
    std::mutex fileMutex_; // one writer of the file at a time
    std::thread thread_;
};
