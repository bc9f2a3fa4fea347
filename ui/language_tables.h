#pragma once
#include <span>

// The fixed texts of one interface language, as the language commands apply
// them. All texts are UTF-8.
struct MenuCaption {
    const char* item;    // the menu item's name
    const char* caption; // with '&' before the access letter
};

struct LanguageTexts {
    const char* windowCaption;
    const char* languageMenu; // Language1: set before the check mark moves
    std::span<const MenuCaption> menuCaptions; // every other item it sets, in menu order

    struct Messages { // MessageTexts 1 and 3 to 12; CleanStatusText stays empty
        const char* ModifiedStatusText;
        const char* FileFilter;
        const char* OpenDialogTitle;
        const char* SaveDialogTitle;
        const char* PasswordPrompt;
        const char* PasswordCaption;
        const char* FilterCaption;
        const char* FilterPrompt;
        const char* ClipboardNotice;
        const char* SaveChangesQuestion;
        const char* ConfirmQuestion;
    } messages;

    struct About {
        const char* Label1;
        const char* Label3;
        const char* Label4; // who made it
        const char* Label5; // what it is made with
        const char* Label6;
        const char* kb;
        const char* caption;
    } about;
};

extern const LanguageTexts kEnglishTexts;
extern const LanguageTexts kRussianTexts;

// The find bar: its menu items, its labels and what it says in the status bar.
struct FindTexts {
    const char *findItem, *findNextItem, *findPreviousItem, *replaceItem;
    const char *find, *replace, *previous, *next, *replaceOne, *replaceAll, *close;
    const char *matchCase, *wholeWords, *regex, *otherLayout;
    const char* matchOf;         // %1 which, %2 how many
    const char* matchOfCounting; // %1 which, %2 how many so far, %3 percent counted
    const char* counting;        // %1 percent counted
    const char* notFound;        // %1 the pattern
    const char* wrappedEnd;
    const char* wrappedStart;
    const char* foundOtherLayout;
    const char* otherLayoutNoRegex;
    const char* regexError;       // %1 the engine's message
    const char* replacementError; // %1 the engine's message
    const char* replaced;         // %1 how many
    const char* nothingReplaced;
    const char* searching;
    const char* cancelled;
    const char* matchCount;       // %1 how many (after an edit, with no match found to count from)
};

extern const FindTexts kEnglishFindTexts;
extern const FindTexts kRussianFindTexts;

// The texts of crash recovery. "%1" is the file's name (or `untitled`), "%2"
// the time of the last change, "%3" a reason.
struct RecoveryTexts {
    const char* question;     // %1 %2: the start-up question, answered Yes, No or Later
    const char* untitled;     // the name of a document that has none yet
    const char* damaged;      // %1: after a recovery from a damaged record
    const char* baseChanged;  // %1: the file the changes were made to is not as it was
    const char* cannotRead;   // %1 %3: the record or its file cannot be read
    const char* notKept;      // %3: no record can be written (a note in the status bar)
};

extern const RecoveryTexts kEnglishRecoveryTexts;
extern const RecoveryTexts kRussianRecoveryTexts;
