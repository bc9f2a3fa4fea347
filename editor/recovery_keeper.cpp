#include "recovery_keeper.h"

#include <cerrno>
#include <new>
#include <system_error>

#include <sys/stat.h>

namespace {

std::int64_t MtimeNs(const struct stat& info)
{
    return std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

} // namespace

RecoveryKeeper::RecoveryKeeper(std::string folder, Document& document) : folder_(std::move(folder)), document_(document)
{
    base_.storage = document_.Storage();
    listener_ = document_.AddListener([this](const Document::Change& change) { Changed(change); });
}

RecoveryKeeper::~RecoveryKeeper()
{
    document_.RemoveListener(listener_);
    Drop();
}

int RecoveryKeeper::Error() const
{
    if (error_) return error_;
    return writer_ ? writer_->Error() : 0;
}

void RecoveryKeeper::Drop()
{
    if (!writer_) return;
    writer_->Remove();
    writer_.reset();
}

void RecoveryKeeper::SetBase(const std::string& readFrom, const std::string& path, TextEncoding fileEncoding,
                             TextEncoding diskEncoding)
{
    Drop();
    base_ = RecoveryHeader{};
    base_.storage = document_.Storage();
    base_.lineBreak = document_.NewLineBreak();
    base_.path = path;
    base_.fileEncoding = fileEncoding;
    base_.diskEncoding = diskEncoding;
    baseIsText_ = false;
    missed_ = false;
    struct stat info {};
    if (readFrom.empty()) {
        // An empty text; a text that is not empty and comes from no file is copied.
        baseIsText_ = document_.Size() > 0;
    } else if (StorageOf(diskEncoding) != document_.Storage() || ::stat(readFrom.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        // Reading the file again would not give this text (saved as UTF-8
        // from a single-byte text, or no regular file): a record copies it.
        baseIsText_ = true;
    } else {
        base_.base = RecoveryHeader::Base::File;
        base_.baseEncoding = diskEncoding;
        base_.fileSize = static_cast<std::uint64_t>(info.st_size);
        base_.fileMtimeNs = MtimeNs(info);
        base_.baseSize = document_.Size();
        base_.baseCrc = RecoveryCrc([this](const auto& sink) { document_.ForEachSpan(0, document_.Size(), sink); });
        base_.basePath = readFrom;
    }
    notedPath_ = path;
    notedFile_ = fileEncoding;
    notedDisk_ = diskEncoding;
}

bool RecoveryKeeper::StartRecord()
{
    if (writer_) return true;
    // After a failure, not at every key: a full disk would have each one copy the text.
    if (missed_ && std::chrono::steady_clock::now() < failedAt_ + retryPause) return false;
    try {
        writer_ = RecoveryWriter::Create(folder_);
    } catch (const std::system_error& failure) {
        Failed(failure.code().value());
        return false;
    }
    error_ = 0;
    recordStorage_ = document_.Storage();
    if (baseIsText_ || missed_) {
        Compact(); // the text as it is now
        missed_ = false;
        return false;
    }
    const RecoveryHeader& header = base_;
    writer_->Begin(header);
    if (notedPath_ != header.path || notedFile_ != header.fileEncoding || notedDisk_ != header.diskEncoding)
        writer_->Note(notedPath_, notedFile_, notedDisk_);
    return true;
}

// The record afresh, holding the whole text as it is now and nothing of what
// it held before.
void RecoveryKeeper::Compact()
{
    RecoveryHeader header;
    header.base = RecoveryHeader::Base::Text;
    header.storage = recordStorage_ = document_.Storage();
    header.lineBreak = document_.NewLineBreak();
    header.path = notedPath_;
    header.fileEncoding = notedFile_;
    header.diskEncoding = notedDisk_;
    writer_->Begin(header, [this](const auto& sink) { document_.ForEachSpan(0, document_.Size(), sink); });
}

// A record that missed a change would replay to another text: it goes, and
// the next one starts from a copy of the whole text.
void RecoveryKeeper::Failed(int error)
{
    Drop();
    missed_ = true;
    failedAt_ = std::chrono::steady_clock::now();
    const bool first = error_ == 0;
    error_ = error;
    if (first && onFailure) onFailure(error_);
}

void RecoveryKeeper::Changed(const Document::Change& change)
{
    if (change.kind == ChangeKind::Load) {
        // The document commands' own load or clear: the window says what the text is now.
        Drop();
        return;
    }
    if (!document_.Modified()) { // back at the saved text
        Drop();
        missed_ = false;
        return;
    }
    try {
        if (writer_ && writer_->Error()) Failed(writer_->Error()); // the record lost a write
        if (!writer_) {
            if (!StartRecord()) return; // a text copied whole, or no record possible
        }
        const std::size_t before = document_.Size() - change.added + change.removed;
        const bool wholeText = change.position.value == 0 && change.removed == before && before > 0;
        if (wholeText || document_.Storage() != recordStorage_) {
            Compact();
            return;
        }
        writer_->Edit(change.position.value, change.removed,
                      change.added ? document_.Bytes(change.position.value, change.added) : std::string());
    } catch (const std::bad_alloc&) {
        Failed(ENOMEM);
    } catch (const std::system_error& failure) {
        Failed(failure.code().value());
    }
}

void RecoveryKeeper::NoteNames(const std::string& path, TextEncoding fileEncoding, TextEncoding diskEncoding)
{
    if (path == notedPath_ && fileEncoding == notedFile_ && diskEncoding == notedDisk_) return;
    notedPath_ = path;
    notedFile_ = fileEncoding;
    notedDisk_ = diskEncoding;
    if (!document_.Modified()) return;
    try {
        if (!writer_) {
            StartRecord(); // notes the names itself
            return;
        }
        writer_->Note(path, fileEncoding, diskEncoding);
    } catch (const std::bad_alloc&) {
        Failed(ENOMEM);
    }
}

void RecoveryKeeper::Adopt(LockedRecord record, std::size_t validBytes, const RecoveryHeader& names)
{
    Drop();
    recordStorage_ = document_.Storage();
    notedPath_ = names.path;
    notedFile_ = names.fileEncoding;
    notedDisk_ = names.diskEncoding;
    // The text as it is now is nowhere else: should this record go, a new one copies it.
    base_ = RecoveryHeader{};
    base_.path = names.path;
    base_.fileEncoding = names.fileEncoding;
    base_.diskEncoding = names.diskEncoding;
    baseIsText_ = true;
    writer_ = RecoveryWriter::Adopt(std::move(record), validBytes);
}

void RecoveryKeeper::BaseChanged()
{
    if (base_.base != RecoveryHeader::Base::File) return;
    baseIsText_ = true;
    if (!writer_) return; // a record made later copies the text
    try {
        Compact();
    } catch (const std::bad_alloc&) {
        Failed(ENOMEM);
    }
}

void RecoveryKeeper::Flush()
{
    if (writer_) writer_->Flush();
}
