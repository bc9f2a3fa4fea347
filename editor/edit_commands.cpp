/*
 * Carries out the editing, word wrap, font and colour commands by passing them to the editor
 * control that Memo1() returns, which holds the text and its look. The handlers keep no document
 * state of their own; choices and messages go through Dialogs(), and a chooser that returns
 * nothing changes nothing.
 */
#include "form1.h"
#include "message_texts.h"

#include <string>

void TForm1::Edit1Click(QObject*)
{
    Paste1->setEnabled(Clipboard().HasText());
    // With only a caret the length is 0, so Cut, Copy and ClearSelection1 are disabled together.
    const bool selected = Memo1().SelLength() > 0;
    Cut1->setEnabled(selected);
    Copy1->setEnabled(selected);
    ClearSelection1->setEnabled(selected);
    // From here on the items are enabled unconditionally, whatever the undo history or the text
    // holds.
    Undo1->setEnabled(true);
    Redo1->setEnabled(true);
    SelectAll1->setEnabled(true);
    GoToLine1->setEnabled(true);
    for (QAction* item : {Find1, FindNext1, FindPrevious1, Replace1}) item->setEnabled(true);
}

void TForm1::Undo1Click(QObject*) { Memo1().Undo(); }
void TForm1::Redo1Click(QObject*) { Memo1().Redo(); }
void TForm1::Cut1Click(QObject*) { Memo1().CutToClipboard(); }
void TForm1::Copy1Click(QObject*) { Memo1().CopyToClipboard(); }
void TForm1::Paste1Click(QObject*) { Memo1().PasteFromClipboard(); }
void TForm1::ClearSelection1Click(QObject*) { Memo1().ClearSelection(); }
void TForm1::SelectAll1Click(QObject*) { Memo1().SelectAll(); }

void TForm1::Wordwrap1Click(QObject*)
{
    Memo1().SetWordWrap(!Memo1().WordWrap());
    // The check mark is read back from the editor after the switch, so it shows the state the
    // editor is really in.
    Wordwrap1->setChecked(Memo1().WordWrap());
}

void TForm1::ChangeFont1Click(QObject*)
{
    const std::optional<FontSpec> chosen = Dialogs().ChooseFont(Memo1().Font());
    if (chosen) Memo1().SetFont(*chosen);
}

void TForm1::ColorClick(QObject* Sender)
{
    const bool background = Sender == Background1;
    // One handler serves both colour items, and any other sender, null included, leaves before a
    // chooser opens.
    if (!background && Sender != Foreground1) return;
    // The chooser works on a copy, so that custom colours defined in a
    // cancelled chooser are not offered again.
    CustomColors custom = ColorDialogCustomColors;
    const std::optional<Rgb> chosen = Dialogs().ChooseColor(background ? Memo1().Color() : Memo1().FontColor(), custom);
    if (!chosen) return;
    ColorDialogCustomColors = custom;
    if (background) Memo1().SetColor(*chosen);
    else Memo1().SetFontColor(*chosen);
}

void TForm1::Contents1Click(QObject*)
{
    MessageBoxRequest help;
    help.text = "Help !!!";
    help.caption = "Warning";
    help.icon = MsgIcon::Warning;
    help.buttons = {MsgButton::Yes,   MsgButton::No,    MsgButton::Ok,     MsgButton::Cancel, MsgButton::Abort,
                    MsgButton::Retry, MsgButton::Ignore, MsgButton::All, MsgButton::Help};
    help.defaultButton = MsgButton::Ok;
    help.escapeButton = MsgButton::Cancel;
    const MsgButton answer = Dialogs().ShowMessage(help);

    // Shows the answer as its MsgButton number, so renumbering that enum changes the text shown
    // here.
    Dialogs().ShowMessage(Notice(std::to_string(static_cast<int>(answer)), kApplicationTitle));
}
