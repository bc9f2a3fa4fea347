#pragma once
#include "recovery_journal.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

// Keeps the recovery record of one document while it has unsaved changes:
// the record is made at the first change after the text was saved (or read,
// or emptied), follows every change as it happens, and goes once the text is
// the saved one again or the keeper ends (a clean quit or close).
class RecoveryKeeper {
public:
    RecoveryKeeper(std::string folder, Document& document);
    ~RecoveryKeeper(); // removes the record
    RecoveryKeeper(const RecoveryKeeper&) = delete;
    RecoveryKeeper& operator=(const RecoveryKeeper&) = delete;

    const std::string& Folder() const { return folder_; }

    // The document's text is now the saved one: `path` read (or written) in
    // `diskEncoding`, or, with an empty `readFrom`, no file's text (a new
    // document, or the name of a file to be). Removes the record.
    void SetBase(const std::string& readFrom, const std::string& path, TextEncoding fileEncoding, TextEncoding diskEncoding);
    // The document's name and encodings as they are now; a record notes them
    // when they changed (and one is made for a change of encoding alone).
    void NoteNames(const std::string& path, TextEncoding fileEncoding, TextEncoding diskEncoding);
    // The file the text was read from changed on disk (another program wrote
    // it): the edits can no longer be replayed over it, so the record holds
    // the whole text from now on.
    void BaseChanged();
    // Goes on writing a recovered record, whose text is now the document's.
    void Adopt(LockedRecord record, std::size_t validBytes, const RecoveryHeader& names);
    void Flush();

    // The record being written, if any (tests).
    const RecoveryWriter* Writer() const { return writer_.get(); }
    // Why no record could be made or written (errno), 0 when all is well.
    int Error() const;
    // Called when a record cannot be made, with the errno value.
    std::function<void(int)> onFailure;
    // How long after a failure the next change tries again to make a record.
    std::chrono::milliseconds retryPause{5000};

private:
    void Changed(const Document::Change& change);
    bool StartRecord();
    void Compact();
    void Drop();
    void Failed(int error);

    std::string folder_;
    Document& document_;
    int listener_ = -1;
    RecoveryHeader base_;       // what a new record starts from
    bool baseIsText_ = false;   // the saved text cannot be read back from its file: a new record copies the text
    bool missed_ = false;       // a change went unrecorded: a new record copies the text
    std::chrono::steady_clock::time_point failedAt_{};
    std::unique_ptr<RecoveryWriter> writer_;
    TextEncoding recordStorage_ = TextEncoding::Utf8;
    std::string notedPath_;
    TextEncoding notedFile_ = TextEncoding::Utf8, notedDisk_ = TextEncoding::Utf8;
    int error_ = 0;
};
