#include "form1.h"
#include "message_texts.h"

#include "case_convert.h"
#include "ciphers.h"
#include "cp1251.h"
#include "latinize.h"
#include "layout_map.h"

// The case commands always work on the editor, whatever the route.
void TForm1::u_case1Click(QObject*) { Routing().DeliverToEditor(UpperCaseText(Routing().EditorSelectionOrAll())); }
void TForm1::l_case1Click(QObject*) { Routing().DeliverToEditor(LowerCaseText(Routing().EditorSelectionOrAll())); }

void TForm1::EngRus1Click(QObject*)
{
    Routing().DeliverResult(TransposeLayout(Routing().FetchSourceText(), LayoutDirection::LatinToCyrillic), Announce::No);
}

void TForm1::RusEng1Click(QObject*)
{
    Routing().DeliverResult(TransposeLayout(Routing().FetchSourceText(), LayoutDirection::CyrillicToLatin), Announce::No);
}

void TForm1::rus_eng_rus1Click(QObject*)
{
    Routing().DeliverResult(TransposeLayout(Routing().FetchSourceText(), LayoutDirection::BothWays), Announce::No);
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
        const SecretText password(Utf8ToCp1251(typed->Value()));
        const CipherDirection direction = Sender == Decipher1 ? CipherDirection::Decrypt : CipherDirection::Encrypt;
        result = ApplyCipher(CurrentMethod(), direction, result, password.Value());
    }
    // Cancelled: the source goes out unchanged.
    Routing().DeliverResult(result, Announce::Yes);
}

void TForm1::latinize1Click(QObject*)
{
    if (Dialogs().ShowMessage(Question(MessageTexts.ConfirmQuestion, WithCancel::No)) != MsgButton::Yes) return;
    Routing().DeliverResult(LatinizeText(Routing().FetchSourceText()), Announce::No);
}
