/*
 * Picks where a conversion's text comes from and where its result goes. FetchSourceText and
 * DeliverResult each ask for the route and look at the selection for themselves, so both should
 * stay unchanged between the two calls of one conversion.
 */
#include "routing.h"

Text ConversionRouting::EditorSelectionOrAll() const
{
    return ctx_.editor.SelLength() > 0 ? ctx_.editor.SelText() : ctx_.editor.GetText();
}

Text ConversionRouting::FetchSourceText() const
{
    const ConversionRoute route = ctx_.route();
    if (route == ConversionRoute::TextToText || route == ConversionRoute::TextToClipboard)
        return EditorSelectionOrAll();
    return ctx_.clipboard.ReadText(ctx_.editor.NewLineBytes());
}

void ConversionRouting::DeliverToEditor(std::string_view result) const
{
    // A selection is replaced even by an equal result; only the whole-text case compares first.
    if (ctx_.editor.SelLength() > 0) {
        ctx_.editor.ReplaceSel(result);
        return;
    }
    if (result != ctx_.editor.GetText())
        ctx_.editor.ReplaceAll(result);
}

void ConversionRouting::DeliverResult(std::string_view result, Announce announce) const
{
    const ConversionRoute route = ctx_.route();
    if (route == ConversionRoute::TextToText || route == ConversionRoute::ClipboardToText) {
        DeliverToEditor(result);
    } else {
        ctx_.clipboard.WriteText(result);
        if (announce == Announce::Yes) ctx_.dialogs.ShowMessage(Notice(ctx_.clipboardNotice(), ctx_.applicationTitle));
    }
}
