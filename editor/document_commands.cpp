#include "form1.h"

#include "busy_cursor.h"
#include "command_error.h"
#include "disk_commands.h"
#include "display_path.h"
#include "document_files.h"
#include "document_file.h"
#include "encoding_commands.h"
#include "message_texts.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

// The name the panels and boxes show: the last part of the path's bytes.
UiText NameWithoutFolder(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return DisplayPath(slash == std::string::npos ? path : path.substr(slash + 1));
}

// Whether `path` names a file (or something that cannot be looked at, which
// is then not taken for a new name). A link that leads nowhere names the
// file Save will create.
bool SomethingAt(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 || errno != ENOENT;
}

MsgButton AskSaveChanges(TForm1& form)
{
    return form.Dialogs().ShowMessage(Question(MessageTexts.SaveChangesQuestion, WithCancel::Yes));
}

// Reads `path` in a worker thread while the window keeps painting. Input
// waits until the read is over; once it has taken longer than the form's
// LoadProgressDelay, a modal progress box with Cancel shows. Nothing when the
// user cancelled; a file that cannot be read or decoded throws CommandError.
std::optional<BackgroundFileRead::Result> ReadInBackground(TForm1& form, const UiText& path, std::optional<TextEncoding> encoding)
{
    const TForm1::LoadingScope loading(form);
    BusyCursor busy;
    std::optional<BackgroundFileRead> reading;
    try {
        // The loop below wakes as soon as the read is over, not at its next tick.
        reading.emplace(path, encoding, kMemoCapacity,
                        [] { QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection); });
    } catch (const std::system_error&) {
        // No thread for the read: the address space is used up.
        throw CommandError("Cannot open file " + DisplayPath(path) + ": not enough memory");
    }
    BackgroundFileRead& read = *reading;
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<IProgressBox> box;
    QTimer tick; // wakes the loop below to look at the worker
    tick.start(10);
    for (;;) {
        const bool finished = read.Finished();
        if (!box && std::chrono::steady_clock::now() - started >= form.LoadProgressDelay)
            box = form.Dialogs().ShowProgress(kApplicationTitle, NameWithoutFolder(path));
        if (box) {
            box->SetProgress(read.BytesRead(), read.TotalBytes());
            if (box->CancelPressed()) return std::nullopt;
        }
        if (finished) break;
        // While a box shows it keeps the window's input to itself; before, input waits.
        QCoreApplication::processEvents((box ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents)
                                        | QEventLoop::WaitForMoreEvents);
    }
    try {
        return read.Take();
    } catch (const CommandError& failure) {
        // The message as it always was, and the system's reason below it.
        const UiText reason = OpenFailureReason(form, read.ErrorCode());
        if (reason.empty()) throw;
        throw CommandError(std::string(failure.what()) + ".\n" + reason);
    }
}

// Reads before it touches the editor, so that a file that cannot be read
// (or a read the user cancels) leaves the editor, its text, its modified
// flag, CurrentFile and the encoding as they were. False when cancelled.
bool LoadFile(TForm1& form, const UiText& path, std::optional<TextEncoding> encoding = std::nullopt)
{
    const FileStamp beforeRead = StampFile(path, StampHash::No);
    auto loaded = ReadInBackground(form, path, encoding);
    if (!loaded) return false;
    form.Memo1().LoadChunks(std::move(loaded->text), loaded->storage);
    form.Memo1().SetModified(false);
    form.Memo1().CaretToStart();
    form.SetPanelText(1, MessageTexts.CleanStatusText);
    form.SetPanelText(2, NameWithoutFolder(path));
    form.FileEncoding = form.DiskEncoding = loaded->encoding;
    ShowDocumentEncoding(form);
    NoteFileRead(form, path, beforeRead);
    form.RecoveryCheckpoint(path);
    return true;
}

bool InRussian(const TForm1& form) { return form.Russian1 && form.Russian1->isChecked(); }

UiText ReadOnlyQuestion(const TForm1& form)
{
    return InRussian(form) ? "Файл доступен только для чтения. Всё равно сохранить?"
                           : "The file is read-only. Save anyway?";
}

UiText SaveAsUtf8Question(const TForm1& form, const UnencodableTextError& error)
{
    const std::string encoding(EncodingDisplayName(error.file));
    const std::string where = DescribeCharacterAt(error.at);
    if (InRussian(form))
        return "Кодировка " + encoding + " не может хранить часть символов текста (" + where +
               "). Сохранить файл в UTF-8?";
    return "The text holds characters " + encoding + " cannot hold (" + where + "). Save the file as UTF-8 instead?";
}

// Writes `text` to CurrentFile in its encoding on a worker thread, while the
// window keeps painting and its input waits; once that takes longer than the
// form's LoadProgressDelay, a progress box with Cancel shows. False when the
// user cancelled: the old file is then as it was. Failures are thrown here,
// on the window's thread.
bool WriteInBackground(TForm1& form, const std::vector<std::string_view>& pieces, std::size_t total, TextEncoding storage,
                       TextEncoding encoding, ReadOnlySave readOnly)
{
    struct Cancelled {};
    std::atomic<bool> cancel{false}, finished{false};
    std::atomic<std::size_t> written{0};
    std::exception_ptr failure;
    bool cancelled = false;
    const SpanSource text = [&](const SpanSink& sink) {
        written.store(0, std::memory_order_relaxed);
        for (const std::string_view piece : pieces) {
            if (cancel.load(std::memory_order_relaxed)) throw Cancelled{};
            sink(piece);
            written.fetch_add(piece.size(), std::memory_order_relaxed);
        }
    };
    // The worker reads only its own copies of the window's state.
    const UiText path = form.CurrentFile;
    const TForm1::LoadingScope busyWindow(form);
    BusyCursor busy;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                WriteEncodedFile(path, text, storage, encoding, readOnly);
            } catch (const Cancelled&) {
                cancelled = true;
            } catch (...) {
                failure = std::current_exception();
            }
            finished.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        // No thread to spare: write on this one.
        WriteEncodedFile(path, text, storage, encoding, readOnly);
        return true;
    }
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<IProgressBox> box;
    QTimer tick; // wakes the loop below to look at the worker
    tick.start(10);
    while (!finished.load(std::memory_order_acquire)) {
        if (!box && std::chrono::steady_clock::now() - started >= form.LoadProgressDelay)
            box = form.Dialogs().ShowProgress(kApplicationTitle, NameWithoutFolder(path));
        if (box) {
            box->SetProgress(written.load(std::memory_order_relaxed), total);
            if (box->CancelPressed()) cancel.store(true);
        }
        QCoreApplication::processEvents((box ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents)
                                        | QEventLoop::WaitForMoreEvents);
    }
    worker.join();
    if (failure) std::rethrow_exception(failure);
    return !cancelled;
}

// Writes the text to CurrentFile in its encoding, straight from the pieces the
// editor holds, then marks the document clean. A read-only file is replaced
// only when the user says so; otherwise, and when the user cancels, nothing
// is written and the document stays modified.
void SaveToCurrentFile(TForm1& form)
{
    // The pieces stay as they are while the save runs: the window takes no
    // input meanwhile, and nothing else edits the text.
    std::vector<std::string_view> pieces;
    std::size_t total = 0;
    form.Memo1().ForEachTextSpan([&](std::string_view piece) {
        pieces.push_back(piece);
        total += piece.size();
    });
    if (!MayOverwriteDiskFile(form)) return;
    const TextEncoding storage = form.Memo1().Storage();
    TextEncoding encoding = form.FileEncoding; // the file's only once it is written
    ReadOnlySave readOnly = ReadOnlySave::Refuse;
    bool saved = false;
    for (;;) {
        try {
            saved = WriteInBackground(form, pieces, total, storage, encoding, readOnly);
            break;
        } catch (const ReadOnlyFileError&) {
            if (form.Dialogs().ShowMessage(Question(ReadOnlyQuestion(form), WithCancel::No)) != MsgButton::Yes) return;
            readOnly = ReadOnlySave::Anyway;
        } catch (const UnencodableTextError& error) {
            // Nothing was written. UTF-8 holds every character and every byte.
            if (form.Dialogs().ShowMessage(Question(SaveAsUtf8Question(form, error), WithCancel::No)) != MsgButton::Yes)
                return;
            encoding = TextEncoding::Utf8;
        }
    }
    if (!saved) return;
    form.FileEncoding = form.DiskEncoding = encoding;
    NoteFileSaved(form);
    ShowDocumentEncoding(form);
    form.Memo1().SetModified(false);
    form.Memo1().CaretToStart();
    form.SetPanelText(1, MessageTexts.CleanStatusText);
    form.RecoveryCheckpoint(form.CurrentFile);
}

// New's question, without emptying the editor yet: the text goes only once
// the new file is in.
enum class NewStep { Stop, Saved, Discarded };
NewStep AskNewStep(TForm1& form)
{
    if (!form.Memo1().Modified()) return NewStep::Discarded;
    switch (AskSaveChanges(form)) {
    case MsgButton::Yes:
        form.Save1Click(); // keeps the text, as New does
        return form.Memo1().Modified() ? NewStep::Stop : NewStep::Saved;
    case MsgButton::No:
        return NewStep::Discarded;
    default:
        return NewStep::Stop;
    }
}

// What a name with no file behind it opens as.
enum class NewName {
    Refused, // the file chosen in the open chooser: an error, as ever
    Started, // a file to be, named on the command line: an empty document under its name
};

// Open's steps once a file is chosen: the New step, then the load.
void OpenChosenFile(TForm1& form, const UiText& path, std::optional<TextEncoding> encoding = std::nullopt,
                    NewName newName = NewName::Refused)
{
    const NewStep step = AskNewStep(form);
    if (step == NewStep::Stop) return;
    if (!SomethingAt(path)) {
        // The name of a file to be: it becomes the document's file with an
        // empty text, the error says it could not be opened, and Save creates it.
        if (step == NewStep::Discarded) form.ResetDocument();
        form.CurrentFile = path;
        form.Memo1().Clear();
        form.Memo1().SetModified(false);
        form.Memo1().CaretToStart();
        form.SetPanelText(1, MessageTexts.CleanStatusText);
        form.FileEncoding = form.DiskEncoding = encoding.value_or(TextEncoding::Utf8);
        ShowDocumentEncoding(form);
        form.RecoveryCheckpoint({});
        NoteNewFileName(form);
        if (newName == NewName::Started) {
            form.SetPanelText(2, NameWithoutFolder(path));
            return;
        }
        throw CommandError("Cannot open file " + DisplayPath(path) + ".\n" + OpenFailureReason(form, ENOENT));
    }
    // A file that exists but cannot be shown never becomes CurrentFile: the
    // next Save would overwrite it. A failed read ends the command with the
    // New step done, as it would be had the editor been emptied first; a
    // cancelled one leaves everything as it was before the command.
    try {
        if (LoadFile(form, path, encoding)) form.CurrentFile = path;
    } catch (...) {
        if (step == NewStep::Discarded) form.ResetDocument();
        throw;
    }
}

} // namespace

// The editor sets its modified flag before it raises the change event: an
// Undo or Redo that comes back to the saved text has cleared it.
void TForm1::TxtChange(QObject*)
{
    SetPanelText(1, Memo1().Modified() ? MessageTexts.ModifiedStatusText : MessageTexts.CleanStatusText);
    NoteRecoveryNames();
    const bool dropped = Memo1().DroppedUndoSteps() > 0;
    if (dropped && !toldUndoDropped_) ShowUndoDropped();
    toldUndoDropped_ = dropped;
}

void TForm1::File1Click(QObject*) { Save1->setEnabled(Memo1().Modified()); }

void TForm1::ResetDocument()
{
    ForgetDiskFile(*this);
    CurrentFile.clear();
    Memo1().Clear();
    Memo1().SetModified(false);
    Memo1().CaretToStart();
    SetPanelText(1, MessageTexts.CleanStatusText);
    SetPanelText(2, kUntitledPanelText);
    FileEncoding = DiskEncoding = TextEncoding::Utf8;
    ShowDocumentEncoding(*this);
    RecoveryCheckpoint({});
}

void TForm1::New1Click(QObject*)
{
    if (!Memo1().Modified()) {
        ResetDocument();
        return;
    }
    switch (AskSaveChanges(*this)) {
    case MsgButton::Yes:
        Save1Click(); // keeps the text; New again empties it
        break;
    case MsgButton::No:
        ResetDocument();
        break;
    default:
        break;
    }
}

void TForm1::Open1Click(QObject*)
{
    const auto chosen = Dialogs().OpenFile({MessageTexts.OpenDialogTitle, MessageTexts.FileFilter, OpenFilterIndex, OpenLastPath});
    if (!chosen) return;
    OpenFilterIndex = chosen->filterIndex;
    OpenLastPath = chosen->path;
    OpenChosenFile(*this, chosen->path);
}

void TForm1::Reopen1Click(QObject*)
{
    const MsgButton answer = Dialogs().ShowMessage(Question(MessageTexts.ConfirmQuestion, WithCancel::No));
    if (answer != MsgButton::Yes || CurrentFile.empty()) return;
    // In the encoding the file was read in: recognising it afresh could take
    // an encrypted text, saved as Windows-1251, for another encoding.
    LoadFile(*this, CurrentFile, DiskEncoding);
}

void TForm1::Save1Click(QObject*)
{
    if (CurrentFile.empty()) {
        Saveas1Click();
        return;
    }
    SaveToCurrentFile(*this);
}

void TForm1::Saveas1Click(QObject*)
{
    const auto chosen = Dialogs().SaveFile({MessageTexts.SaveDialogTitle, MessageTexts.FileFilter, SaveFilterIndex, CurrentFile});
    if (!chosen || chosen->path.empty()) return;
    SaveFilterIndex = chosen->filterIndex;
    CurrentFile = chosen->path;
    SaveToCurrentFile(*this);
    SetPanelText(2, NameWithoutFolder(CurrentFile));
}

void TForm1::Quit1Click(QObject*)
{
    New1Click();
    if (!Memo1().Modified()) close();
}

void TForm1::Setf1Click(QObject*)
{
    InputBoxRequest box;
    box.caption = MessageTexts.FilterCaption;
    box.prompt = MessageTexts.FilterPrompt;
    box.initialText = MessageTexts.FileFilter;
    box.maxLength = 255;
    if (const auto typed = Dialogs().InputBox(box)) MessageTexts.FileFilter = typed->Value();
}

void TForm1::SavSet1Click(QObject*)
{
    Dialogs().ShowMessage(Notice(MessageTexts.ConfirmQuestion, kApplicationTitle));
}

// Closing the window in any way other than Quit (close box, Alt+F4, the
// session ending) asks the same question as Quit instead of dropping the text.
void TForm1::closeEvent(QCloseEvent* event)
{
    if (Loading()) { // the load's own box offers Cancel
        event->ignore();
        return;
    }
    bool mayClose = !Memo1().Modified();
    if (!mayClose) {
        RunCommand([&] {
            switch (AskSaveChanges(*this)) {
            case MsgButton::Yes:
                Save1Click();
                mayClose = !Memo1().Modified();
                break;
            case MsgButton::No:
                mayClose = true;
                break;
            default:
                break;
            }
        });
    }
    event->setAccepted(mayClose);
}

void TForm1::OpenAtStart(const UiText& path, std::optional<TextEncoding> encoding)
{
    RunCommand([&] { OpenChosenFile(*this, path, encoding, NewName::Started); });
}

void TForm1::OpenRecentFile(const UiText& path, TextEncoding encoding) { OpenChosenFile(*this, path, encoding); }

void TForm1::OpenDroppedFile(const UiText& path) { OpenChosenFile(*this, path); }

void TForm1::ReloadFromDisk()
{
    if (!CurrentFile.empty()) LoadFile(*this, CurrentFile, DiskEncoding);
}

void TForm1::ReopenAs(TextEncoding encoding)
{
    const MsgButton answer = Dialogs().ShowMessage(Question(MessageTexts.ConfirmQuestion, WithCancel::No));
    if (answer != MsgButton::Yes || CurrentFile.empty()) return;
    LoadFile(*this, CurrentFile, encoding);
}

void TForm1::ConvertTo(TextEncoding encoding)
{
    const TextEncoding storage = StorageOf(encoding);
    const TextEncoding from = Memo1().Storage();
    if (storage != from) {
        // A single-byte storage becomes UTF-8 exactly; UTF-8 becomes a single-byte one only if it holds
        // every character, and then exactly too.
        const SpanSource text = [this](const SpanSink& sink) { Memo1().ForEachTextSpan(sink); };
        if (const auto lacking = FindUnencodable(text, from, encoding))
            throw CommandError("Cannot convert the text to " + std::string(EncodingDisplayName(encoding)) + ": it cannot hold " +
                               DescribeCharacterAt(*lacking));
        std::string bytes;
        EncodeForFile(text, from, storage, [&](std::string_view piece) { bytes += piece; });
        Memo1().ReplaceAllStored(std::move(bytes), storage);
    } else if (encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be) {
        const SpanSource text = [this](const SpanSink& sink) { Memo1().ForEachTextSpan(sink); };
        if (const auto lacking = FindUnencodable(text, from, encoding))
            throw CommandError("Cannot convert the text to " + std::string(EncodingDisplayName(encoding)) + ": it cannot hold " +
                               DescribeCharacterAt(*lacking));
    }
    if (storage == from && encoding != FileEncoding) { // the same text, to be saved otherwise
        Memo1().SetModified(true);
        TxtChange();
    }
    FileEncoding = encoding;
    ShowDocumentEncoding(*this);
    NoteRecoveryNames();
}
