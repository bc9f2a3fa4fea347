/*
 * Keeps the find bar's state as plain values. Calls through the interface set that state, while a
 * test plays the user and reads back the texts, field state and note. User actions reach the code
 * under test through the handlers from SetHandlers, which run before the action returns.
 */
#pragma once
#include "find_bar.h"

// The find bar without a widget: tests type into its fields, tick its
// options and press its keys; each raises what the real bar raises.
class FakeFindBar : public IFindBar {
public:
    void SetHandlers(FindBarHandlers handlers) override { handlers_ = std::move(handlers); }
    void SetTexts(const FindBarTexts& texts) override { texts_ = texts; }
    // Open(false) after Open(true) drops the replace part; the pattern, options and note carry
    // over.
    void Open(bool withReplace) override
    {
        open_ = true;
        replaceShown_ = withReplace;
    }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    bool ReplaceShown() const override { return replaceShown_; }
    UiText Pattern() const override { return pattern_; }
    // Raises nothing, unlike TypePattern, so a handler may set the pattern without calling itself
    // again.
    void SetPattern(const UiText& pattern) override { pattern_ = pattern; }
    UiText Replacement() const override { return replacement_; }
    FindBarOptions Options() const override { return options_; }
    void SetFieldState(FindFieldState state) override { state_ = state; }
    void SetNote(const UiText& note) override { note_ = note; }

    // The user's side.
    void TypePattern(const UiText& pattern) { pattern_ = pattern; Raise(handlers_.edited); }
    void TypeReplacement(const UiText& replacement) { replacement_ = replacement; }
    // Stored before the raise, so a handler reading Options() gets the new ones.
    void SetOptions(FindBarOptions options) { options_ = options; Raise(handlers_.edited); }
    void PressEnter() { Raise(handlers_.next); }
    void PressShiftEnter() { Raise(handlers_.previous); }
    void PressReplace() { Raise(handlers_.replace); }
    void PressReplaceAll() { Raise(handlers_.replaceAll); }
    // Leaves open_ alone: IsOpen() turns false only if the handler calls Close().
    void PressEscape() { Raise(handlers_.close); }

    const FindBarTexts& Texts() const { return texts_; }
    FindFieldState FieldState() const { return state_; }
    const UiText& Note() const { return note_; }

private:
    static void Raise(const std::function<void()>& handler)
    {
        // Before SetHandlers, or with a handler left empty, the action raises nothing.
        if (handler) handler();
    }

    FindBarHandlers handlers_;
    FindBarTexts texts_;
    bool open_ = false, replaceShown_ = false;
    UiText pattern_, replacement_, note_;
    FindBarOptions options_;
    FindFieldState state_ = FindFieldState::Normal;
};
