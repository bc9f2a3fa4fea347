#pragma once
#include "text.h"

#include <functional>

// The find bar under the text: a find field, an optional replace field, the
// search options and their buttons. It only shows what it is told and reports
// what the user did; the searching is the window's (editor/find_commands).
struct FindBarOptions {
    bool matchCase = false;
    bool wholeWords = false;
    bool regex = false;
    bool otherLayout = false;
    friend bool operator==(const FindBarOptions&, const FindBarOptions&) = default;
};

// Every text the bar shows, in the interface's language.
struct FindBarTexts {
    UiText find, replace;                       // the fields' labels
    UiText previous, next, replaceOne, replaceAll, close;
    UiText matchCase, wholeWords, regex, otherLayout;
};

enum class FindFieldState { Normal, NotFound, Error };

struct FindBarHandlers {
    std::function<void()> edited;   // the pattern or an option changed
    std::function<void()> next;     // Enter in the find field, the Next button
    std::function<void()> previous; // Shift+Enter, the Previous button
    std::function<void()> replace;  // Enter in the replace field, the Replace button
    std::function<void()> replaceAll;
    std::function<void()> close;    // Escape in the bar, its close button
};

class IFindBar {
public:
    virtual ~IFindBar() = default;
    virtual void SetHandlers(FindBarHandlers handlers) = 0;
    virtual void SetTexts(const FindBarTexts& texts) = 0;
    // Shows the bar (with the replace field or without it) and puts the
    // keyboard focus in the find field, its text selected.
    virtual void Open(bool withReplace) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual bool ReplaceShown() const = 0;
    virtual UiText Pattern() const = 0;
    // Sets the find field without raising `edited`.
    virtual void SetPattern(const UiText& pattern) = 0;
    virtual UiText Replacement() const = 0;
    virtual FindBarOptions Options() const = 0;
    virtual void SetFieldState(FindFieldState state) = 0;
    // A short remark beside the options (empty: none).
    virtual void SetNote(const UiText& note) = 0;
};
