/*
 * Holds the one shared set of message texts and fills it from a language table. Code that reads
 * MessageTexts at the moment of use follows a language switch without being told.
 */
#include "message_texts.h"

#include "language_tables.h"

void SetLanguageMessages(TMessageTexts& texts, const LanguageTexts& language)
{
    const LanguageTexts::Messages& m = language.messages;
    texts.ModifiedStatusText = m.ModifiedStatusText;
    texts.FileFilter = m.FileFilter;
    texts.OpenDialogTitle = m.OpenDialogTitle;
    texts.SaveDialogTitle = m.SaveDialogTitle;
    texts.PasswordPrompt = m.PasswordPrompt;
    texts.PasswordCaption = m.PasswordCaption;
    texts.FilterCaption = m.FilterCaption;
    texts.FilterPrompt = m.FilterPrompt;
    texts.ClipboardNotice = m.ClipboardNotice;
    texts.SaveChangesQuestion = m.SaveChangesQuestion;
    texts.ConfirmQuestion = m.ConfirmQuestion;
}

TMessageTexts EnglishStartTexts()
{
    TMessageTexts texts; // CleanStatusText stays empty
    // Fills the other eleven fields, so the start texts and a later switch to English come from
    // the same table.
    SetLanguageMessages(texts, kEnglishTexts);
    return texts;
}

TMessageTexts MessageTexts = EnglishStartTexts();
