#include "form1.h"
#include "message_texts.h"

#include "case_convert.h"

void TForm1::u_case1Click(QObject*) { Routing().DeliverToEditor(UpperCaseText(Routing().EditorSelectionOrAll())); }
void TForm1::l_case1Click(QObject*) { Routing().DeliverToEditor(LowerCaseText(Routing().EditorSelectionOrAll())); }

void TForm1::EngRus1Click(QObject*) {}
void TForm1::RusEng1Click(QObject*) {}
void TForm1::rus_eng_rus1Click(QObject*) {}
void TForm1::Cipher1Click(QObject*) {}
void TForm1::latinize1Click(QObject*) {}
