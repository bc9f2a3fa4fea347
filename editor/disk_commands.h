#pragma once
// The file on disk behind the document: what it was when last read or
// written, the watch on it, the questions when another program changed,
// replaced or deleted it, and the recent-file list.
#include "dialogs.h"
#include "file_stamp.h"
#include "file_watcher.h"
#include "form1.h"
#include "recent_files.h"

#include <optional>

// The answers of the boxes about a file changed on disk.
inline constexpr MsgButton kReloadButton = MsgButton::Retry;
inline constexpr MsgButton kKeepMineButton = MsgButton::Ignore;
inline constexpr MsgButton kSaveAsButton = MsgButton::All;
inline constexpr MsgButton kSaveButton = MsgButton::Yes;

struct TForm1::DiskState {
    IFileWatcher* watcher = nullptr;
    RecentFiles ownRecent;
    RecentFiles* recent = &ownRecent;
    UiText stampPath;               // the file the stamp is of
    std::optional<FileStamp> stamp; // as last read or written by the editor
    std::optional<FileStamp> told;  // what the disk held when the user was last asked
    bool asking = false;            // a box about it is up
    bool askAgain = false;          // a notice came meanwhile

    ~DiskState()
    {
        if (watcher) watcher->SetOnChange({});
    }
};

// The document's file was read from `path` (Open, Reopen, Reload) or written
// (Save, Save as): its stamp is taken, the watch set on it, and it goes to
// the top of the recent files with the encoding it is in. `beforeRead`: the
// file as it was when the read began; a file that has changed since (while it
// was read, or just after) keeps that stamp, so that the change is told and
// Save asks before writing over it.
void NoteFileRead(TForm1& form, const UiText& path, const FileStamp& beforeRead);
void NoteFileSaved(TForm1& form);
// The document's file is a name with nothing there yet.
void NoteNewFileName(TForm1& form);
// The document has no file any more (New, Close).
void ForgetDiskFile(TForm1& form);
// Before Save writes over CurrentFile: when another program has changed or
// created it since the editor read or wrote it, the user is asked first.
// False: write nothing.
bool MayOverwriteDiskFile(TForm1& form);

// The second line of the open error's box: why the system refused the file
// (`error` an errno value), in the interface's language; empty when unknown.
UiText OpenFailureReason(const TForm1& form, int error);
