#include "form1.h"
#include "message_texts.h"

void TForm1::TxtChange(QObject*)
{
    Memo1().SetModified(true);
    SetPanelText(1, MessageTexts.ModifiedStatusText);
}

void TForm1::File1Click(QObject*) { Save1->setEnabled(Memo1().Modified()); }

void TForm1::ResetDocument() {}
void TForm1::New1Click(QObject*) {}
void TForm1::Open1Click(QObject*) {}
void TForm1::Reopen1Click(QObject*) {}
void TForm1::Save1Click(QObject*) {}
void TForm1::Saveas1Click(QObject*) {}
void TForm1::Quit1Click(QObject*) {}
void TForm1::Setf1Click(QObject*) {}
void TForm1::SavSet1Click(QObject*) {}
