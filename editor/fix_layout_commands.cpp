// Fix Wrong-Layout Words: only the words that read as the other language
// typed on the wrong keyboard layout change; the rest of the text stays.
#include "form1.h"

#include "layout_fix.h"

#include <QStatusBar>

namespace {

struct FixLayoutTexts {
    const char* caption;
    const char* changed;   // %1 how many words
    const char* nothing;
};

const FixLayoutTexts kEnglish{"Fix Wrong-Layout Words", "Words fixed: %1", "No word was typed on the wrong layout"};
const FixLayoutTexts kRussian{"Исправить слова в другой раскладке", "Исправлено слов: %1",
                              "Слов, набранных не в той раскладке, нет"};

const FixLayoutTexts& TextsOf(const TForm1& form)
{
    return form.Russian1 && form.Russian1->isChecked() ? kRussian : kEnglish;
}

} // namespace

// Follows the route like the other conversions: the selection or the whole
// text, from the editor or the clipboard, to either; one step for Undo.
void TForm1::FixLayout1Click(QObject*)
{
    LayoutFixResult fixed = FixLayoutWords(Routing().FetchSourceText());
    Routing().DeliverResult(fixed.text, Announce::No);
    const FixLayoutTexts& texts = TextsOf(*this);
    statusBar()->showMessage(fixed.changed ? QString::fromUtf8(texts.changed).arg(fixed.changed)
                                           : QString::fromUtf8(texts.nothing),
                             8000);
}

// Fix Layout as I Type: words typed on the wrong layout change as they end.
void TForm1::FixAsTyped1Click(QObject*)
{
    FixLayoutAsTyped = !FixLayoutAsTyped;
    FixAsTyped1->setChecked(FixLayoutAsTyped);
    if (!FixLayoutAsTyped) return Memo1().SetWordFixer({});
    Memo1().SetWordFixer([](std::string_view before, std::string_view typed) -> std::optional<WordFix> {
        std::optional<EndedWordFix> fix = FixEndedWord(before, typed);
        if (!fix) return std::nullopt;
        return WordFix{fix->start, std::move(fix->replacement)};
    });
}

void TForm1::ShowFixLayoutCaption() { FixLayout1->setText(QString::fromUtf8(TextsOf(*this).caption)); }
