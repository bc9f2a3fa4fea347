#pragma once
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sys/stat.h>

// Saving a file so that it is either replaced whole or left as it was, for
// the editor and vemtor-convert alike. Paths are the file system's bytes.
//
// - A regular file is replaced by a temporary file written in its own folder,
//   synced, given the old file's owner, group, mode (less setuid and setgid)
//   and extended attributes (ACLs among them), then renamed over it. A folder
//   that takes no new file refuses the save: a rename needs that right too.
// - A regular file with more than one name is overwritten in place, so that
//   every name sees the new text, after a synced backup copy beside it; the
//   backup goes once the new text is synced, and puts the old text back when
//   the save fails.
// - A pipe or a device is written into.
// - A symbolic link is followed to the file it names (a dangling one creates
//   that file), unless another user planted it in a shared sticky folder.

// A file its owner marked read-only, or that this user may not write.
enum class ReadOnlySave { Refuse, Anyway };

// What a save stopped at.
enum class SaveStep {
    LookUp,       // the file or its folder could not be looked at
    UnsafeLink,   // a link another user owns in a sticky folder anyone may write to
    Folder,       // the path names a folder (EISDIR)
    ReadOnly,     // a read-only file, with ReadOnlySave::Refuse (EACCES)
    NotWritable,  // the file cannot be opened for writing (the caller asked to check)
    OtherOwner,   // another user's file whose owner this user cannot keep (EPERM)
    FolderLocked, // the folder takes no new file, so the file cannot be replaced safely
    Create,       // the temporary file, or a pipe or device, could not be opened
    Backup,       // the backup copy before an in-place write could not be made
    Write,        // writing or syncing the bytes
    Stalled,      // a pipe or device took nothing for the stalled-write limit
    Attributes,   // owner, mode or extended attributes could not be set
    Replace,      // the new file could not take the old one's name
};

class FileSaveError : public std::runtime_error {
public:
    FileSaveError(SaveStep step, int error);
    SaveStep Step() const { return step_; }
    int Error() const { return error_; } // errno, 0 when there is none

private:
    SaveStep step_;
    int error_;
};

// A text handed over in pieces: the source calls the sink once per piece.
using SpanSink = std::function<void(std::string_view)>;
using SpanSource = std::function<void(const SpanSink&)>;

struct SaveOptions {
    ReadOnlySave readOnly = ReadOnlySave::Refuse;
    // Refuse an existing regular file this process cannot open for writing.
    bool requireWritable = false;
    // A pipe or device that takes nothing for this long fails the save; zero
    // writes into it blocking.
    std::chrono::milliseconds stalledLimit{0};
};

// Whether a symbolic link whose lstat is `link`, in a folder whose stat is
// `folder`, may be followed: not when another user than the folder's owner
// and this user owns it in a sticky folder anyone may write to.
bool MayFollowLink(const struct stat& link, const struct stat& folder);

// Whether `name` (no folder) is a temporary file name this program uses.
bool IsTemporaryName(std::string_view name);

// One save in progress. The constructor looks at the target and opens what
// will be written; Write adds bytes; Commit puts them in the target's place.
// Destroyed without Commit, it leaves the old file as it was and no new one.
// Every failure throws FileSaveError.
class FileSave {
public:
    FileSave(const std::string& path, const SaveOptions& options);
    ~FileSave();
    FileSave(const FileSave&) = delete;
    FileSave& operator=(const FileSave&) = delete;

    void Write(std::string_view bytes);
    void Commit();

    // While a named temporary file exists (no unnamed files on this file
    // system): the folder's descriptor and its name there, for a signal
    // handler to remove; -1 and "" otherwise.
    int TemporaryFolder() const;
    const char* TemporaryName() const;

private:
    enum class Mode { Replace, InPlace, Stream };

    void Open(const std::string& path);
    void OpenTemporary();
    void OpenInPlace();
    void Flush();
    void WriteOut(std::string_view bytes);
    void KeepAttributes();
    void Install();
    void Discard() noexcept;
    [[noreturn]] void Fail(SaveStep step, int error);

    SaveOptions options_;
    Mode mode_ = Mode::Replace;
    int folder_ = -1;      // O_PATH descriptor of the target's folder
    std::string base_;     // the target's name in it
    bool exists_ = false;
    struct stat old_ {};
    int fd_ = -1;          // what the bytes go into
    bool unnamed_ = false; // fd_ is an unnamed temporary file
    std::string temporary_; // a named temporary file in the folder
    std::string backup_;    // the backup copy of an in-place write
    off_t written_ = 0;
    std::string buffer_;
    bool committed_ = false;
};

// Saves the text the source hands over: a FileSave from start to end. An
// exception from the source discards the save and goes on.
void SaveFile(const std::string& path, const SpanSource& source, const SaveOptions& options);
