#include "form1.h"
#include "message_texts.h"

#include "busy_cursor.h"
#include "chunked_conversion.h"
#include "command_error.h"
#include "unicode_conversions.h"

#include <QAction>
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

// The conversions take the text's characters and leave every character they
// do not know as it is.

namespace {

UiText Caption(const QAction* action) { return action ? action->text().remove('&').toStdString() : UiText(); }

// Runs `work` on a worker thread while the window keeps painting and its
// input waits; once it takes longer than the form's LoadProgressDelay, the
// progress box shows, and its Cancel sets `progress.cancel`. What the work
// throws comes out here, on the window's thread. False when the user
// cancelled, even if the work had just finished.
bool RunWithProgress(TForm1& form, const UiText& what, ConversionProgress& progress, const std::function<void()>& work)
{
    std::atomic<bool> finished{false};
    std::exception_ptr failure;
    const auto body = [&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        finished.store(true, std::memory_order_release);
    };
    const TForm1::LoadingScope busyWindow(form);
    BusyCursor busy;
    std::thread worker;
    try {
        worker = std::thread([&] {
            body();
            // Wakes the loop below at once rather than at its next tick.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        body(); // no thread to spare: the work runs here
    }
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<IProgressBox> box;
    QTimer tick; // wakes the loop below to move the bar
    tick.start(50);
    for (;;) {
        const bool done = finished.load(std::memory_order_acquire);
        if (!box && std::chrono::steady_clock::now() - started >= form.LoadProgressDelay)
            box = form.Dialogs().ShowProgress(kApplicationTitle, what);
        if (box) {
            box->SetProgress(progress.done.load(std::memory_order_relaxed), progress.total.load(std::memory_order_relaxed));
            if (box->CancelPressed()) progress.cancel.store(true, std::memory_order_relaxed);
        }
        if (done) break;
        QCoreApplication::processEvents((box ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents)
                                        | QEventLoop::WaitForMoreEvents);
    }
    if (worker.joinable()) worker.join();
    if (progress.cancel.load(std::memory_order_relaxed)) return false;
    if (failure) std::rethrow_exception(failure);
    return true;
}

// Converts the editor's selection, or its whole text, in the editor itself:
// the stored chunks go through the converter piece by piece into new chunks
// on a worker thread, and the new text goes in as one undo step. Cancel
// leaves the text as it was. An equal whole text is left untouched.
void ConvertInEditor(TForm1& form, const UiText& what, ConversionRequest request)
{
    request.capacity = kMemoCapacity;
    IEditControl& memo = form.Memo1();
    // The text stays as it is while the worker reads it: the window takes no
    // input meanwhile, and nothing else edits it.
    const ChunkedText& text = memo.StoredText();
    const std::size_t size = text.Size();
    const bool selection = memo.SelLength() > 0;
    const StoragePos from = selection ? memo.SelStart() : StoragePos(0);
    const std::size_t count = selection ? memo.SelLength() : size;
    const TextEncoding storage = memo.Storage();
    ConversionProgress progress;
    std::optional<ConvertedText> converted;
    if (!RunWithProgress(form, what, progress, [&] {
            converted.emplace(ConvertStoredRange(text, from.value, count, storage, request, &progress));
        }))
        return;
    if (!selection && converted->unchanged) return;
    const StoragePos pos = converted->whole ? StoragePos(0) : from;
    const std::size_t removed = converted->whole ? size : count;
    const StoragePos caret = !selection         ? memo.SelStart()
                             : converted->whole ? StoragePos(converted->end)
                                                : from + converted->text.Size();
    memo.ReplaceStored(pos, removed, std::move(converted->text), converted->storage, caret);
}

} // namespace

// The case commands always work on the editor, whatever the route.
void TForm1::u_case1Click(QObject*) { ConvertInEditor(*this, Caption(u_case1), {TextOperation::Upper}); }
void TForm1::l_case1Click(QObject*) { ConvertInEditor(*this, Caption(l_case1), {TextOperation::Lower}); }

namespace {

void Transpose(TForm1& form, const QAction* action, LayoutDirection direction, TextOperation operation)
{
    if (form.Routing().EditorToEditor()) {
        ConvertInEditor(form, Caption(action), {operation});
        return;
    }
    form.Routing().DeliverResult(TransposeLayoutUtf8(form.Routing().FetchSourceText(), direction), Announce::No);
}

} // namespace

void TForm1::EngRus1Click(QObject*)
{
    Transpose(*this, EngRus1, LayoutDirection::LatinToCyrillic, TextOperation::LatinToCyrillic);
}

void TForm1::RusEng1Click(QObject*)
{
    Transpose(*this, RusEng1, LayoutDirection::CyrillicToLatin, TextOperation::CyrillicToLatin);
}

void TForm1::rus_eng_rus1Click(QObject*)
{
    Transpose(*this, rus_eng_rus1, LayoutDirection::BothWays, TextOperation::BothWays);
}

void TForm1::Cipher1Click(QObject* Sender)
{
    const bool inEditor = Routing().EditorToEditor();
    // The source is read before the password box opens; the clipboard is
    // never held across the box. The editor's text cannot change meanwhile.
    Text result = inEditor ? Text() : Routing().FetchSourceText();
    InputBoxRequest box;
    box.caption = MessageTexts.PasswordCaption;
    box.prompt = MessageTexts.PasswordPrompt;
    box.maxLength = static_cast<int>(kMaxPasswordLength);
    box.masked = true;
    if (std::optional<SecretText> typed = Dialogs().InputBox(box)) {
        // The ciphers work in Windows-1251 bytes, the password's too.
        std::optional<std::string> bytes = PasswordBytes(typed->Value());
        if (!bytes) throw CommandError("The password holds a character that Windows-1251 lacks; the ciphers take only its characters");
        const SecretText password(std::move(*bytes));
        const CipherDirection direction = Sender == Decipher1 ? CipherDirection::Decrypt : CipherDirection::Encrypt;
        try {
            if (inEditor) {
                const TextOperation operation =
                    direction == CipherDirection::Encrypt ? TextOperation::Encrypt : TextOperation::Decrypt;
                ConvertInEditor(*this, Caption(direction == CipherDirection::Encrypt ? Cipher1 : Decipher1),
                                {operation, CurrentMethod(), password.Value()});
                return;
            }
            result = ApplyCipherUtf8(CurrentMethod(), direction, result, password.Value());
        } catch (const CipherTextError& error) {
            throw CommandError(std::string("Cannot ") + (direction == CipherDirection::Encrypt ? "encrypt" : "decrypt") +
                               " the text. " + error.what());
        }
    } else if (inEditor) {
        // Cancelled: the source goes back unchanged.
        if (Memo1().SelLength() > 0) Routing().DeliverToEditor(Routing().EditorSelectionOrAll());
        return;
    }
    // Cancelled: the source goes out unchanged.
    Routing().DeliverResult(result, Announce::Yes);
}

void TForm1::latinize1Click(QObject*)
{
    if (Dialogs().ShowMessage(Question(MessageTexts.ConfirmQuestion, WithCancel::No)) != MsgButton::Yes) return;
    if (Routing().EditorToEditor()) {
        ConvertInEditor(*this, Caption(latinize1), {TextOperation::Latinize});
        return;
    }
    Routing().DeliverResult(LatinizeUtf8(Routing().FetchSourceText()), Announce::No);
}
