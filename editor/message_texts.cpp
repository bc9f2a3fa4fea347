#include "message_texts.h"

TMessageTexts EnglishStartTexts()
{
    TMessageTexts texts;
    texts.ModifiedStatusText = "Modified";
    texts.CleanStatusText = "";
    texts.FileFilter = "All filezz (*.*)|*.*|Text filezz (*.txt)|*.txt";
    texts.OpenDialogTitle = "Open a text file...";
    texts.SaveDialogTitle = "Save the file as...";
    texts.PasswordPrompt = "Type in your password";
    texts.PasswordCaption = "Password input";
    texts.FilterCaption = "New file filter entry";
    texts.FilterPrompt = "Enter new filter for viewing files in dialog boxes";
    texts.ClipboardNotice = "Text successfully went to Clipboard";
    texts.SaveChangesQuestion = "The file wasn't saved since the last modification. Save it now?";
    texts.ConfirmQuestion = "Are you sure?";
    return texts;
}

TMessageTexts MessageTexts = EnglishStartTexts();
