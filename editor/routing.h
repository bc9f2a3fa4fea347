#pragma once
#include "clipboard.h"
#include "dialogs.h"
#include "edit_control.h"
#include "text.h"

#include <functional>

enum class ConversionRoute { TextToText, TextToClipboard, ClipboardToText, ClipboardToClipboard };

enum class Announce { No, Yes };

// Where a conversion reads its source and where its result goes. The route
// and the notice text are read anew at every call.
class ConversionRouting {
public:
    struct Context {
        IEditControl& editor;
        IClipboard& clipboard;
        IDialogs& dialogs;
        std::function<ConversionRoute()> route;
        std::function<UiText()> clipboardNotice;
        UiText applicationTitle;
    };

    explicit ConversionRouting(Context context) : ctx_(std::move(context)) {}

    // The selection when there is one, otherwise the whole text.
    Text EditorSelectionOrAll() const;
    Text FetchSourceText() const;
    // Whether the route takes the editor's text and gives the result back to it.
    bool EditorToEditor() const { return ctx_.route() == ConversionRoute::TextToText; }
    void DeliverResult(std::string_view result, Announce announce) const;
    // Into the selection when there is one, otherwise over the whole text
    // (an equal whole text is left untouched).
    void DeliverToEditor(std::string_view result) const;

private:
    Context ctx_;
};
