#include "about_box.h"
#include "form1.h"
#include "language_tables.h"
#include "message_texts.h"

#include <QMenu>

namespace {

QString Utf8(const char* text) { return QString::fromUtf8(text); }

// The steps both language commands take, in this order.
void ApplyLanguage(const LanguageTexts& texts, QObject* Sender)
{
    Form1->setWindowTitle(Utf8(texts.windowCaption));
    Form1->Language1->setTitle(Utf8(texts.languageMenu));
    Form1->ClikChek(Sender);
    for (const MenuCaption& entry : texts.menuCaptions) {
        QAction* item = Form1->Item(entry.item);
        Q_ASSERT(item);
        if (item) item->setText(Utf8(entry.caption));
    }
    Form1->ShowEditCaptions(); // Redo, Go to line and the caret panel
    Form1->ShowFixLayoutCaption();
    Form1->ShowFindCaptions(); // and the find bar's texts

    SetLanguageMessages(MessageTexts, texts); // also drops a filter the user set

    if (!AboutBox) return;
    const LanguageTexts::About& a = texts.about;
    AboutBox->Label1->setText(Utf8(a.Label1));
    AboutBox->Label3->setText(Utf8(a.Label3));
    AboutBox->Label4->setText(Utf8(a.Label4));
    AboutBox->Label5->setText(Utf8(a.Label5));
    AboutBox->Label6->setText(Utf8(a.Label6));
    AboutBox->kb->setText(Utf8(a.kb));
    AboutBox->setWindowTitle(Utf8(a.caption));
}

} // namespace

void TForm1::ENGLISH1Click(QObject* Sender) { ApplyLanguage(kEnglishTexts, Sender); }
void TForm1::Russian1Click(QObject* Sender) { ApplyLanguage(kRussianTexts, Sender); }

void TForm1::About1Click(QObject*)
{
    if (AboutBox) AboutBox->exec();
}
