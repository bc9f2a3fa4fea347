#include "form1.h"
#include "message_texts.h"

void TForm1::ENGLISH1Click(QObject* Sender) { ClikChek(Sender); }
void TForm1::Russian1Click(QObject* Sender) { ClikChek(Sender); }
void TForm1::About1Click(QObject*) {}
