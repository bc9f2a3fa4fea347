/*
 * Ties the window's document to a RecoveryKeeper and brings back text from leftover records.
 * StartRecovery makes the keeper, RecoveryCheckpoint tells it which text counts as saved, and
 * NoteRecoveryNames passes on names, encodings and late write errors. OfferRecovery goes through
 * the records until one is recovered: it rebuilds the text from a base and edits, loads it and
 * hands the record to the keeper. While recovery_ is null the other steps do nothing, so
 * StartRecovery comes first.
 */
#include "form1.h"

#include "busy_cursor.h"
#include "command_error.h"
#include "display_path.h"
#include "document_file.h"
#include "encoding_commands.h"
#include "language_tables.h"
#include "message_texts.h"
#include "recovery_keeper.h"

#include <QCoreApplication>
#include <QStatusBar>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include <sys/stat.h>

namespace {

// The start-up question comes before the user could choose a language: it
// follows the desktop's language then, and the interface's afterwards.
const RecoveryTexts& TextsFor(const TForm1& form)
{
    if (form.Russian1 && form.Russian1->isChecked()) return kRussianRecoveryTexts;
    // The first variable that is set and not empty decides alone: LANGUAGE=en with LANG=ru_RU
    // gives English.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        return std::strncmp(value, "ru", 2) == 0 ? kRussianRecoveryTexts : kEnglishRecoveryTexts;
    }
    return kEnglishRecoveryTexts;
}

UiText Fill(std::string pattern, const UiText& name, const UiText& when = {}, const UiText& why = {})
{
    for (const auto& [key, value] : {std::pair<const char*, const UiText&>{"%1", name}, {"%2", when}, {"%3", why}}) {
        // The search goes on after the inserted value, so a file name that itself contains %1
        // cannot make this loop run forever.
        for (std::size_t at = pattern.find(key); at != std::string::npos; at = pattern.find(key, at + value.size()))
            pattern.replace(at, 2, value);
    }
    return pattern;
}

UiText NameWithoutFolder(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return DisplayPath(slash == std::string::npos ? path : path.substr(slash + 1));
}

UiText QuotedName(const RecoveryTexts& texts, const std::string& path)
{
    return path.empty() ? UiText(texts.untitled) : "\"" + NameWithoutFolder(path) + "\"";
}

UiText LocalTime(std::time_t when)
{
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Reads the base file of a record as it was read before, waiting for the
// worker with the window painting. Nothing when it is not as it was then.
std::optional<ChunkedText> ReadBase(const RecoveryHeader& header, UiText& why)
{
    struct stat info {};
    if (::stat(header.basePath.c_str(), &info) != 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    // Computed as the keeper's MtimeNs does, since the two must be equal: 2 s and 5 ns give
    // 2000000005. A mismatch leaves `why` empty, which OfferRecovery reports as a changed file
    // rather than a failed read.
    const std::int64_t mtime = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (static_cast<std::uint64_t>(info.st_size) != header.fileSize || mtime != header.fileMtimeNs) return std::nullopt;
    BusyCursor busy;
    BackgroundFileRead read(header.basePath, header.baseEncoding, kMemoCapacity,
                            [] { QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection); });
    // WaitForMoreEvents may sleep until something arrives; the 10 ms tick bounds that wait, so
    // Finished is asked again. User input is held back meanwhile.
    QTimer tick;
    tick.start(10);
    while (!read.Finished())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    std::optional<BackgroundFileRead::Result> result;
    try {
        result = read.Take();
    } catch (const CommandError& failure) {
        why = failure.what();
        return std::nullopt;
    }
    if (!result || result->storage != header.storage || result->text.Size() != header.baseSize) return std::nullopt;
    const ChunkedText& text = result->text;
    // Size and time can match while the bytes differ, and edits replayed over other bytes would
    // give a wrong text. The checksum covers the whole text, as in the keeper's SetBase.
    if (RecoveryCrc([&text](const auto& sink) { text.ForEachSpan(0, text.Size(), sink); }) != header.baseCrc)
        return std::nullopt;
    return std::move(result->text);
}

} // namespace

void TForm1::StartRecovery(const std::string& folder)
{
    // The old keeper goes first: its destructor takes its listener off the document and removes
    // its record. With no document or folder, recovery_ stays null.
    recovery_.reset();
    Document* document = Memo1().ObservedDocument();
    if (!document || folder.empty()) return;
    recovery_ = std::make_unique<RecoveryKeeper>(folder, *document);
    recovery_->onFailure = [this](int error) {
        statusBar()->showMessage(QString::fromStdString(Fill(TextsFor(*this).notKept, {}, {}, std::strerror(error))), 8000);
        toldRecoveryError_ = true;
    };
    // A modified text matches no file, so the empty name makes the keeper copy it into a new
    // record; otherwise CurrentFile serves as the base.
    RecoveryCheckpoint(Memo1().Modified() ? UiText() : CurrentFile);
}

void TForm1::RecoveryCheckpoint(const UiText& file)
{
    if (recovery_) recovery_->SetBase(file, file.empty() ? CurrentFile : file, FileEncoding, DiskEncoding);
}

void TForm1::NoteRecoveryNames()
{
    if (!recovery_) return;
    recovery_->NoteNames(CurrentFile, FileEncoding, DiskEncoding);
    // A write that failed on the writer's thread (a full disk) is said at the next change.
    const int error = recovery_->Error();
    if (error && !toldRecoveryError_) recovery_->onFailure(error);
    // Cleared once the error is gone, so a lasting failure is told once and a later one is told
    // again.
    toldRecoveryError_ = error != 0;
}

void TForm1::OfferRecovery()
{
    if (!recovery_) return;
    std::vector<LockedRecord> records = TakeOrphanRecords(recovery_->Folder());
    for (LockedRecord& record : records) {
        const RecoveryTexts& texts = TextsFor(*this);
        std::string bytes;
        try {
            bytes = record.ReadAll();
        } catch (const std::system_error& failure) {
            ShowErrorBox(Fill(texts.cannotRead, QuotedName(texts, {}), {}, failure.code().message()));
            continue;
        }
        const ParsedRecovery parsed = ParseRecovery(bytes);
        if (!parsed.hasHeader) { // nothing in it to recover
            record.Delete();
            continue;
        }
        const RecoveryHeader& header = parsed.header;
        const UiText name = QuotedName(texts, header.path);
        MessageBoxRequest box = Question(Fill(texts.question, name, LocalTime(record.ModifiedAt())), WithCancel::No);
        box.buttons = {MsgButton::Yes, MsgButton::No, MsgButton::Later};
        // Escape counts as Later, so dismissing the question does not delete the record.
        box.escapeButton = MsgButton::Later;
        const MsgButton answer = Dialogs().ShowMessage(box);
        if (answer == MsgButton::No) {
            record.Delete();
            continue;
        }
        if (answer != MsgButton::Yes) continue; // kept for the next start

        // Stays empty when the base is neither a file nor a copied text; the replay then starts
        // from nothing.
        ChunkedText text;
        if (header.base == RecoveryHeader::Base::File) {
            UiText why;
            std::optional<ChunkedText> base = ReadBase(header, why);
            if (!base) {
                ShowErrorBox(why.empty() ? Fill(texts.baseChanged, name) : Fill(texts.cannotRead, name, {}, why));
                continue;
            }
            text = std::move(*base);
        } else if (header.base == RecoveryHeader::Base::Text) {
            text = ChunkedText(parsed.baseText);
        }
        try {
            // Works on the local text, so running out of memory here leaves the window as it was
            // and the record undeleted.
            ReplayRecovery(parsed, text);
        } catch (const std::bad_alloc&) {
            ShowErrorBox(Fill(texts.cannotRead, name, {}, std::strerror(ENOMEM)));
            continue;
        }
        // The load must come before Adopt: the keeper drops its record on a Load change, which
        // would remove an adopted one. Adopt also notes the storage the document has after this.
        Memo1().LoadChunks(std::move(text), header.storage);
        Memo1().SetModified(true);
        Memo1().CaretToStart();
        CurrentFile = header.path;
        FileEncoding = header.fileEncoding;
        DiskEncoding = header.diskEncoding;
        SetPanelText(1, MessageTexts.ModifiedStatusText);
        SetPanelText(2, CurrentFile.empty() ? UiText(kUntitledPanelText) : NameWithoutFolder(CurrentFile));
        ShowDocumentEncoding(*this);
        const bool damaged = parsed.damaged;
        const std::size_t validBytes = parsed.validBytes;
        try {
            recovery_->Adopt(std::move(record), validBytes, header);
        } catch (const std::system_error&) {
            // The text is in the window; a new record follows the next change.
        }
        if (damaged) Dialogs().ShowMessage(Notice(Fill(texts.damaged, name), kApplicationTitle));
        return; // one document per window: the other records wait for the next start
    }
}
