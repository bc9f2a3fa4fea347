#pragma once
#include "text.h"

// The twelve language-dependent texts, held once for the whole program.
struct TMessageTexts {
    UiText ModifiedStatusText;
    UiText CleanStatusText; // always empty
    UiText FileFilter;
    UiText OpenDialogTitle;
    UiText SaveDialogTitle;
    UiText PasswordPrompt;
    UiText PasswordCaption;
    UiText FilterCaption;
    UiText FilterPrompt;
    UiText ClipboardNotice;
    UiText SaveChangesQuestion;
    UiText ConfirmQuestion;
};

struct LanguageTexts;

// The English values the program starts with.
TMessageTexts EnglishStartTexts();

// Sets every text to the language's, but CleanStatusText, which stays as it is.
void SetLanguageMessages(TMessageTexts& texts, const LanguageTexts& language);

extern TMessageTexts MessageTexts;

// The application title: captions the notices and error boxes.
inline constexpr const char* kApplicationTitle = "Vemtor (lightweight)";

// The third status panel while the document is untitled.
inline constexpr const char* kUntitledPanelText = "*?-?-?*";
