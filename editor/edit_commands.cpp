#include "form1.h"
#include "message_texts.h"

void TForm1::Edit1Click(QObject*)
{
    Paste1->setEnabled(Clipboard().HasText());
    const bool selected = Memo1().SelLength() > 0;
    Cut1->setEnabled(selected);
    Copy1->setEnabled(selected);
    ClearSelection1->setEnabled(selected);
}

void TForm1::Undo1Click(QObject*) { Memo1().Undo(); }
void TForm1::Cut1Click(QObject*) { Memo1().CutToClipboard(); }
void TForm1::Copy1Click(QObject*) { Memo1().CopyToClipboard(); }
void TForm1::Paste1Click(QObject*) { Memo1().PasteFromClipboard(); }
void TForm1::ClearSelection1Click(QObject*) { Memo1().ClearSelection(); }
void TForm1::SelectAll1Click(QObject*) { Memo1().SelectAll(); }

void TForm1::Wordwrap1Click(QObject*)
{
    Memo1().SetWordWrap(!Memo1().WordWrap());
    Wordwrap1->setChecked(Memo1().WordWrap());
}

void TForm1::ChangeFont1Click(QObject*) {}
void TForm1::ColorClick(QObject*) {}
void TForm1::Contents1Click(QObject*) {}
