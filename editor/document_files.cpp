/*
 * Runs a document save through SaveFile and turns its failures into the editor's error messages.
 * The overload for a ready string wraps it as a one-piece source and calls the other overload, so
 * both report failures alike. A FileSaveError goes to Refused, which never returns normally; other
 * exceptions pass through unchanged.
 */
#include "document_files.h"

#include "command_error.h"
#include "display_path.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* kWriteMessage = "Stream write error";

// The editor's words for a save that stopped.
[[noreturn]] void Refused(const UiText& path, const FileSaveError& failure)
{
    const UiText file = DisplayPath(path);
    std::string why;
    switch (failure.Step()) {
    case SaveStep::Write:
    case SaveStep::Stalled: throw CommandError(kWriteMessage);
    // The type matters: the save command catches ReadOnlyFileError by itself, asks the user and
    // tries again with ReadOnlySave::Anyway. As a plain CommandError it would end the save without
    // a question.
    case SaveStep::ReadOnly: throw ReadOnlyFileError("The file " + file + " is read-only");
    case SaveStep::FolderLocked:
        why = failure.Error() == EROFS ? ": it is on a read-only file system"
                                       : ": its folder cannot be written, so the file cannot be replaced safely";
        break;
    case SaveStep::OtherOwner: why = ": it belongs to another user, and saving it would make it yours"; break;
    case SaveStep::UnsafeLink:
        why = ": it is a symbolic link that another user owns in a shared folder, so it is not followed";
        break;
    case SaveStep::Backup:
        why = ": it has more than one name, and no backup copy of it can be made beside it to keep it safe "
              "while it is overwritten";
        break;
    case SaveStep::Attributes:
        why = std::string(": its owner, permissions or attributes cannot be kept (") + std::strerror(failure.Error()) + ")";
        break;
    // `why` stays empty here, so the message stops after the file name. That is why each reason
    // above brings its own leading ": ".
    default: break; // as the system's own messages would say little more
    }
    throw CommandError("Cannot create file " + file + why);
}

} // namespace

void WriteDocumentFile(const UiText& path, const SpanSource& text, ReadOnlySave readOnly,
                       std::chrono::milliseconds stalledLimit)
{
    SaveOptions options;
    options.readOnly = readOnly;
    options.stalledLimit = stalledLimit;
    try {
        SaveFile(path, text, options);
    } catch (const FileSaveError& failure) {
        Refused(path, failure);
    }
}

void WriteDocumentFile(const UiText& path, std::string_view text, ReadOnlySave readOnly,
                       std::chrono::milliseconds stalledLimit)
{
    WriteDocumentFile(path, [text](const SpanSink& sink) { sink(text); }, readOnly, stalledLimit);
}
