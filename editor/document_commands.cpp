#include "form1.h"

#include "busy_cursor.h"
#include "document_files.h"
#include "encoding_commands.h"
#include "message_texts.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>

#include <memory>

namespace {

UiText NameWithoutFolder(const UiText& path) { return QFileInfo(QString::fromStdString(path)).fileName().toStdString(); }

MsgButton AskSaveChanges(TForm1& form)
{
    return form.Dialogs().ShowMessage(Question(MessageTexts.SaveChangesQuestion, WithCancel::Yes));
}

// Reads before it touches the editor, so that a file that cannot be read
// leaves the editor's text alone.
void LoadFile(TForm1& form, const UiText& path, std::optional<Encoding> encoding = std::nullopt)
{
    BusyCursor busy;
    const auto [text, fileEncoding] = ReadEncodedFile(path, encoding);
    // Showing a big text blocks the window for seconds (about 1 s per 10 MiB):
    // a small window with the file's name says what is going on.
    constexpr std::size_t kBigText = 16u * 1024u * 1024u;
    const auto notice = text.size() >= kBigText ? form.Dialogs().ShowBusy(NameWithoutFolder(path)) : nullptr;
    form.Memo1().Load(text);
    form.Memo1().SetModified(false);
    form.Memo1().CaretToStart();
    form.SetPanelText(1, MessageTexts.CleanStatusText);
    form.SetPanelText(2, NameWithoutFolder(path));
    form.FileEncoding = fileEncoding;
    ShowDocumentEncoding(form);
}

// Save's steps 2 and 3.
void SaveToCurrentFile(TForm1& form)
{
    {
        BusyCursor busy;
        WriteEncodedFile(form.CurrentFile, form.Memo1().GetText(), form.FileEncoding);
    }
    form.Memo1().SetModified(false);
    form.Memo1().CaretToStart();
    form.SetPanelText(1, MessageTexts.CleanStatusText);
}

// Open's steps once a file is chosen: the New step, then the load.
void OpenChosenFile(TForm1& form, const UiText& path, std::optional<Encoding> encoding = std::nullopt)
{
    form.New1Click();
    if (form.Memo1().Modified()) return;
    if (!QFileInfo::exists(QString::fromStdString(path))) {
        // The name of a file to be: it becomes the document's file with an
        // empty text, the error says it could not be opened, and Save creates it.
        form.CurrentFile = path;
        form.Memo1().Clear();
        form.Memo1().SetModified(false);
        form.Memo1().CaretToStart();
        form.SetPanelText(1, MessageTexts.CleanStatusText);
        form.FileEncoding = encoding.value_or(Encoding::Cp1251);
        ShowDocumentEncoding(form);
    }
    // A file that exists but cannot be shown never becomes CurrentFile: the
    // next Save would overwrite it.
    LoadFile(form, path, encoding);
    form.CurrentFile = path;
}

} // namespace

void TForm1::TxtChange(QObject*)
{
    Memo1().SetModified(true);
    SetPanelText(1, MessageTexts.ModifiedStatusText);
}

void TForm1::File1Click(QObject*) { Save1->setEnabled(Memo1().Modified()); }

void TForm1::ResetDocument()
{
    CurrentFile.clear();
    Memo1().Clear();
    Memo1().SetModified(false);
    Memo1().CaretToStart();
    SetPanelText(1, MessageTexts.CleanStatusText);
    SetPanelText(2, kUntitledPanelText);
    FileEncoding = Encoding::Cp1251;
    ShowDocumentEncoding(*this);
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
    // The file is read again in the encoding the document has, not guessed anew.
    LoadFile(*this, CurrentFile, FileEncoding);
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

void TForm1::OpenAtStart(const UiText& path, std::optional<Encoding> encoding)
{
    RunCommand([&] { OpenChosenFile(*this, path, encoding); });
}

void TForm1::ReopenAs(Encoding encoding)
{
    const MsgButton answer = Dialogs().ShowMessage(Question(MessageTexts.ConfirmQuestion, WithCancel::No));
    if (answer != MsgButton::Yes || CurrentFile.empty()) return;
    LoadFile(*this, CurrentFile, encoding);
}
