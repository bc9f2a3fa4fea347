// The caret's place: its panel in the status bar, Go to line, and the texts
// of these and of Redo in both interface languages.
#include "command_error.h"
#include "form1.h"
#include "line_column.h"
#include "message_texts.h"

#include <QLabel>
#include <QStatusBar>

#include <string>

namespace {

// One language's set of texts, kept as UTF-8 literals. Both tables below fill it by position, so a
// new field needs its text at the same place in each, and the %1 and %2 markers must survive
// translation.
struct CaretTexts {
    const char* redoCaption;
    const char* goToLineCaption;
    const char* panel;          // %1 the line, %2 the column
    const char* boxCaption;
    const char* boxPrompt;
    const char* notANumber;     // %1 what was typed
    const char* undoDropped;
};

const CaretTexts kEnglish{"&Redo",
                          "&Go to Line...",
                          "Ln %1, Col %2",
                          "Go to Line",
                          "Line, or line:column",
                          "\"%1\" is not a line number. Type a line, or a line and a column as 12:5",
                          "Undo no longer reaches the oldest changes: they were dropped to save memory"};
const CaretTexts kRussian{"&Вернуть",
                          "&Перейти к строке...",
                          "Стр %1, Кол %2",
                          "Переход к строке",
                          "Строка или строка:столбец",
                          "«%1» — не номер строки. Введите строку или строку и столбец, например 12:5",
                          "Отмена больше не достаёт до самых старых изменений: они удалены ради экономии памяти"};

// The menu item's check mark is read anew on each call, so no language is stored here; without a
// Russian1 item the texts are English.
const CaretTexts& TextsOf(const TForm1& form)
{
    return form.Russian1 && form.Russian1->isChecked() ? kRussian : kEnglish;
}

QString Utf8(const char* text) { return QString::fromUtf8(text); }

} // namespace

void TForm1::ShowCaretPlace()
{
    // Without a panel there is nowhere to write, so the call does nothing.
    if (!panels_[3]) return;
    const TextPlace place = Memo1().CaretPlace();
    panels_[3]->setText(Utf8(TextsOf(*this).panel).arg(place.line).arg(place.column));
}

void TForm1::ShowEditCaptions()
{
    const CaretTexts& texts = TextsOf(*this);
    Redo1->setText(Utf8(texts.redoCaption));
    GoToLine1->setText(Utf8(texts.goToLineCaption));
    // The panel's wording depends on the language too, so it is redrawn along with the captions.
    ShowCaretPlace();
}

// The message disappears by itself after 8000 ms.
void TForm1::ShowUndoDropped() { statusBar()->showMessage(Utf8(TextsOf(*this).undoDropped), 8000); }

void TForm1::GoToLine1Click(QObject*)
{
    const CaretTexts& texts = TextsOf(*this);
    InputBoxRequest box;
    box.caption = texts.boxCaption;
    box.prompt = texts.boxPrompt;
    // The box opens with the caret's current line filled in.
    box.initialText = std::to_string(Memo1().CaretPlace().line);
    box.maxLength = 40;
    const std::optional<SecretText> typed = Dialogs().InputBox(box);
    // An empty result ends the command with the caret where it was.
    if (!typed) return;
    const std::optional<TypedLineColumn> place = ParseLineColumn(typed->Value());
    // Text that does not parse leaves the caret alone and is quoted back in the error, in the
    // language the box was shown in.
    if (!place) throw CommandError(Utf8(texts.notANumber).arg(QString::fromStdString(typed->Value())).toStdString());
    // Line 0 and column 0 are the nearest places there are: the first.
    Memo1().GoToPlace({place->line, place->column});
}
