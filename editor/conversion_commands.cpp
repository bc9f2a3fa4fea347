#include "form1.h"
#include "message_texts.h"

#include "command_error.h"
#include "unicode_conversions.h"

// The conversions take the text's characters and leave every character they
// do not know as it is.

// The case commands always work on the editor, whatever the route.
void TForm1::u_case1Click(QObject*) { Routing().DeliverToEditor(UpperCaseUtf8(Routing().EditorSelectionOrAll())); }
void TForm1::l_case1Click(QObject*) { Routing().DeliverToEditor(LowerCaseUtf8(Routing().EditorSelectionOrAll())); }

void TForm1::EngRus1Click(QObject*)
{
    Routing().DeliverResult(TransposeLayoutUtf8(Routing().FetchSourceText(), LayoutDirection::LatinToCyrillic), Announce::No);
}

void TForm1::RusEng1Click(QObject*)
{
    Routing().DeliverResult(TransposeLayoutUtf8(Routing().FetchSourceText(), LayoutDirection::CyrillicToLatin), Announce::No);
}

void TForm1::rus_eng_rus1Click(QObject*)
{
    Routing().DeliverResult(TransposeLayoutUtf8(Routing().FetchSourceText(), LayoutDirection::BothWays), Announce::No);
}

void TForm1::Cipher1Click(QObject* Sender)
{
    // The source is read before the password box opens; the clipboard is
    // never held across the box.
    Text result = Routing().FetchSourceText();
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
            result = ApplyCipherUtf8(CurrentMethod(), direction, result, password.Value());
        } catch (const CipherTextError& error) {
            throw CommandError(std::string("Cannot ") + (direction == CipherDirection::Encrypt ? "encrypt" : "decrypt") +
                               " the text. " + error.what());
        }
    }
    // Cancelled: the source goes out unchanged.
    Routing().DeliverResult(result, Announce::Yes);
}

void TForm1::latinize1Click(QObject*)
{
    if (Dialogs().ShowMessage(Question(MessageTexts.ConfirmQuestion, WithCancel::No)) != MsgButton::Yes) return;
    Routing().DeliverResult(LatinizeUtf8(Routing().FetchSourceText()), Announce::No);
}
