// The two language commands: every caption and text they write, compared with
// the texts the program must show, and what they leave alone.
#include "about_box.h"
#include "form_fixture.h"
#include "message_texts.h"

#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Runs the language handlers on a live form and About box, then compares what those objects show
// with three tables of expected texts. VerifyTexts walks the tables, and the Lang value picks the
// column; StartUp differs from English only for menu and window captions. Each test function that
// checks something builds its own LanguageFixture, which also hooks its About box into the global
// AboutBox pointer before a command runs. MessageTexts is a global too: the checks read it
// directly, and commands() writes to it between clicks.
enum class Lang { StartUp, English, Russian };

// The window caption and every menu caption: after the English command, at
// start-up where that differs (nullptr: the same), after the Russian command.
struct CaptionRow {
    // Object name of a menu item, looked up at run time; "Form1" stands for the window title
    // instead.
    const char* target;
    const char* english;
    // May be null, and Expected then falls back to `english`.
    const char* startUp;
    const char* russian;
};

// Comparison is exact, including the & that marks the access key, so moving an & in the program
// means changing the row here. Rows with the same text in all columns, such as EngRus1, check that
// neither command alters the caption.
const CaptionRow kCaptions[] = {
    {"Form1", "V e m t o r", "V e m t o r (lite) - the lightweight edition", "V e m t o r (Текстовый редактор)"},
    {"File1", "&File", nullptr, "&Файл"},
    {"New1", "&New", nullptr, "&Новый"},
    {"Open1", "&Open...", nullptr, "&Открыть..."},
    {"RecentFiles1", "Recent &Files", nullptr, "&Последние файлы"},
    {"Reopen1", "&Reopen", nullptr, "О&ткрыть заново"},
    {"Save1", "&Save", nullptr, "&Сохранить"},
    {"Saveas1", "&Save as...", "Save &as...", "Сохранить &как..."},
    {"Close1", "&Close", nullptr, "&Закрыть"},
    {"Quit1", "&Quit", nullptr, "&Выход"},
    {"Edit1", "&Edit", nullptr, "&Правка"},
    {"Undo1", "&Undo", nullptr, "&Отменить"},
    {"Redo1", "&Redo", nullptr, "&Вернуть"},
    {"Cut1", "&Cut", nullptr, "В&ырезать"},
    {"Copy1", "Cop&y", nullptr, "&Копировать"},
    {"Paste1", "&Paste", nullptr, "В&ставить"},
    {"ClearSelection1", "Clear &Selection", nullptr, "О&чистить"},
    {"SelectAll1", "Select &All", nullptr, "Выделить Вс&е"},
    {"GoToLine1", "&Go to Line...", nullptr, "&Перейти к строке..."},
    {"Options1", "&Options", nullptr, "&Настройка"},
    {"Setf1", "&Set File Filter...", nullptr, "&Фильтр файлов..."},
    {"ChangeFont1", "Change &Font...", nullptr, "Изменить &Шрифт..."},
    {"ChangeColor1", "Change &Color", nullptr, "Изменить &Цвет"},
    {"Background1", "&Background...", nullptr, "Цвет &Фона..."},
    {"Foreground1", "&Foreground...", nullptr, "Цвет &Текста..."},
    {"Wordwrap1", "&Word-wrap", nullptr, "Сворачивать &Текст"},
    {"SavSet1", "Sa&ve Settings...", nullptr, "&Сохранить Настройки..."},
    {"Convertions1", "&Convertions", nullptr, "&Преобразования"},
    {"Textdirection1", "&Text direction", nullptr, "Направление &Преобразования"},
    {"t_t1", "None (text-to-text)", "None (text => text)", "Нет (Из Текста в Текст)"},
    {"t_c1", "Text-to-Clipboard", "Text => Clipboard", "Из Текста в Буфер"},
    {"c_t1", "Clipboard-to-Text", "Clipboard => Text", "Из Буфера в Текст"},
    {"c_c1", "Clipboard-to-Clipboard", "Clipboard => Clipboard", "Из Буфера в Буфер"},
    {"EncryptionMethod1", "Encryption &Method", nullptr, "&Метод Шифровки"},
    {"method1", "Method &1 (straight)", nullptr, "Метод &1"},
    {"method2", "Method &2 (recycler)", nullptr, "Метод &2"},
    {"method3", "Method &3 (zapper)", nullptr, "Метод &3"},
    {"Cipher1", "&Encrypt Text...", nullptr, "&Зашифровать Текст..."},
    {"Decipher1", "&Decrypt Text...", nullptr, "&Расшифровать Текст..."},
    {"EngRus1", "QWERTY => ЙЦУКЕН", nullptr, "QWERTY => ЙЦУКЕН"},
    {"RusEng1", "ЙЦУКЕН => QWERTY", nullptr, "ЙЦУКЕН => QWERTY"},
    {"rus_eng_rus1", "Both (QWERTY <=> ЙЦУКЕН)", nullptr, "Оба (QWERTY <=> ЙЦУКЕН)"},
    {"u_case1", "&Uppercase Text", nullptr, "&Верхний Регистр"},
    {"l_case1", "&Lowercase Text", nullptr, "&Нижний Регистр"},
    {"latinize1", "Latini&ze Cyrillic...", "Latini&ze Cyrrilic...", "&Латинизировать Кириллицу..."},
    {"FixLayout1", "Fix Wrong-Layout Words", nullptr, "Исправить слова в другой раскладке"},
    {"Language1", "&Language", nullptr, "&Язык"},
    {"ENGLISH1", "&ENGLISH (английский)", nullptr, "&ENGLISH (английский)"},
    {"Russian1", "РУССКИЙ (&Russian)", nullptr, "РУССКИЙ (&Russian)"},
    {"Help1", "&Help", nullptr, "&Помощь"},
    {"Contents1", "&Contents", nullptr, "&Содержание"},
    {"About1", "&About...", nullptr, "&О программе..."},
};

// MessageTexts: the English command's texts equal the start values.
struct MessageRow {
    // Used only in the failure message; the field itself is reached through `text`.
    const char* name;
    // Pointer to a member, so a wrong field name stops the build, unlike the target names of the
    // other tables, which fail only when the test runs.
    UiText TMessageTexts::*text;
    const char* english;
    const char* russian;
};

const MessageRow kMessages[] = {
    {"ModifiedStatusText", &TMessageTexts::ModifiedStatusText, "Modified", "Изменен"},
    {"CleanStatusText", &TMessageTexts::CleanStatusText, "", ""},
    {"FileFilter", &TMessageTexts::FileFilter, "All filezz (*.*)|*.*|Text filezz (*.txt)|*.txt",
     "Все файлы (*.*)|*.*|Текстовые файлы (*.txt)|*.txt"},
    {"OpenDialogTitle", &TMessageTexts::OpenDialogTitle, "Open a text file...", "Открыть текстовй файл..."},
    {"SaveDialogTitle", &TMessageTexts::SaveDialogTitle, "Save the file as...", "Сохранить файл как..."},
    {"PasswordPrompt", &TMessageTexts::PasswordPrompt, "Type in your password", "Введите свой пароль"},
    {"PasswordCaption", &TMessageTexts::PasswordCaption, "Password input", "Ввод пароля"},
    {"FilterCaption", &TMessageTexts::FilterCaption, "New file filter entry", "Ввод нового фильтра для файлов"},
    {"FilterPrompt", &TMessageTexts::FilterPrompt, "Enter new filter for viewing files in dialog boxes",
     "Фильтр для просмотра файлов в диалоговых окнах"},
    {"ClipboardNotice", &TMessageTexts::ClipboardNotice, "Text successfully went to Clipboard", "Текст успешно занесен в Буфер"},
    {"SaveChangesQuestion", &TMessageTexts::SaveChangesQuestion,
     "The file wasn't saved since the last modification. Save it now?",
     "Файл не был сохранен с момента последнего изменения. Сохранить его сейчас?"},
    {"ConfirmQuestion", &TMessageTexts::ConfirmQuestion, "Are you sure?", "Вы уверены?"},
};

// The About box: the English command's texts equal the start texts. The two
// credit lines are ours; they must name the makers and the tools truly.
struct AboutRow {
    // Object name of a label, or "AboutBox" for the title of the box.
    const char* target;
    const char* english;
    const char* russian;
};

const AboutRow kAbout[] = {
    {"Label1", "Memory available to Windows", "Память доступная Windows"},
    {"Label3", "Version 0.166 beta", "Версия 0.166 бета"},
    {"Label4", "Made by the Vemtor developers", "Сделано разработчиками Vemtor"},
    {"Label5", "Built with Qt 6 and C++", "Собрано на Qt 6 и C++"},
    {"Label6", "Visit my website", "Посетите мой сайт"},
    {"kb", "Kbytes", "Кбайт"},
    {"AboutBox", "About \"V e m t o r (lite)\"", "О программе \"V e m t o r (lite)\""},
};

struct LanguageFixture : FormFixture {
    // Built after the FormFixture base and destroyed before it, so the form setup exists for the
    // whole life of the box.
    TAboutBox about{shell};
    // Makes the program's pointer refer to the same box that VerifyTexts reads.
    LanguageFixture() { AboutBox = &about; }
};

// For Saveas1 this gives "Save &as..." at start-up and "&Save as..." after the English command;
// for File1, whose startUp is null, both give "&File".
QString Expected(const CaptionRow& row, Lang lang)
{
    if (lang == Lang::Russian) return QString::fromUtf8(row.russian);
    if (lang == Lang::StartUp && row.startUp) return QString::fromUtf8(row.startUp);
    return QString::fromUtf8(row.english);
}

// Reads the live text, never a table. An unknown name gives a placeholder that equals no expected
// caption, so the check fails with the name in its message instead of dereferencing null.
QString Caption(TForm1& form, const char* target)
{
    if (QString(target) == "Form1") return form.windowTitle();
    QAction* item = form.Item(target);
    return item ? item->text() : QString("<no item %1>").arg(target);
}

QString AboutText(TAboutBox& box, const char* target)
{
    if (QString(target) == "AboutBox") return box.windowTitle();
    // Searches all descendants of the box and matches both type and name, so a widget that isn't a
    // QLabel counts as not found.
    auto* label = box.findChild<QLabel*>(target);
    return label ? label->text() : QString("<no label %1>").arg(target);
}

// Every text the language commands write, as `lang` has it.
void VerifyTexts(LanguageFixture& f, Lang lang)
{
    // On a mismatch QVERIFY2 returns from VerifyTexts alone: the remaining rows are skipped, while
    // the calling test goes on and is still recorded as failed.
    for (const CaptionRow& row : kCaptions)
        QVERIFY2(Caption(*f.form, row.target) == Expected(row, lang),
                 qPrintable(QString("%1: \"%2\"").arg(row.target, Caption(*f.form, row.target))));
    for (const MessageRow& row : kMessages) {
        // Applies the row's member pointer to the global object, so the value is read at this
        // moment, after the commands have run.
        const QString actual = QString::fromStdString(MessageTexts.*row.text);
        // Start-up and English share a column here, as in the About table below.
        const QString expected = QString::fromUtf8(lang == Lang::Russian ? row.russian : row.english);
        QVERIFY2(actual == expected, qPrintable(QString("%1: \"%2\"").arg(row.name, actual)));
    }
    for (const AboutRow& row : kAbout) {
        const QString actual = AboutText(f.about, row.target);
        const QString expected = QString::fromUtf8(lang == Lang::Russian ? row.russian : row.english);
        QVERIFY2(actual == expected, qPrintable(QString("%1: \"%2\"").arg(row.target, actual)));
    }
}

// Texts of the About box that no language command touches.
QStringList FixedAboutTexts(TAboutBox& box)
{
    // Serves as a snapshot to compare before and after the commands, so no expected values are
    // written down for these four.
    return {box.OSinfo->text(), box.Mem->text(), box.Label7->text(), box.Button1->text()};
}

// Shortcut, enabled and checked state of every menu entry.
QStringList MenuStates(TForm1& form)
{
    QStringList states;
    // Each entry becomes one string that starts with the object name and a space, and commands()
    // filters on that prefix. Flags print as 1 or 0: an enabled, unchecked Save1 without a
    // shortcut gives "Save1  1 0".
    for (const TForm1::MenuEntry& entry : form.MenuEntries())
        states << QString("%1 %2 %3 %4")
                      .arg(entry.item->objectName(), entry.item->shortcut().toString())
                      .arg(entry.item->isEnabled())
                      .arg(entry.item->isChecked());
    return states;
}

} // namespace

// Qt Test runs each private slot as a test of its own, except that commands_data only supplies the
// rows for commands().
class TestLanguage : public QObject {
    Q_OBJECT

private slots:
    // No command runs here, so this covers the texts the form, the box and MessageTexts begin
    // with.
    void startsInEnglish()
    {
        LanguageFixture f;
        VerifyTexts(f, Lang::StartUp);
        QVERIFY(f.form->ENGLISH1->isChecked());
        QVERIFY(!f.form->Russian1->isChecked());
    }

    void commands_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<int>("lang");
        // Not a no-op, although English is already checked: Saveas1 must go from "Save &as..." to
        // "&Save as...".
        QTest::newRow("English right after start") << QStringList{"ENGLISH1"} << int(Lang::English);
        QTest::newRow("Russian") << QStringList{"Russian1"} << int(Lang::Russian);
        QTest::newRow("Russian then English") << QStringList{"Russian1", "ENGLISH1"} << int(Lang::English);
        QTest::newRow("Russian twice") << QStringList{"Russian1", "Russian1"} << int(Lang::Russian);
        QTest::newRow("English, Russian, English, Russian")
            << QStringList{"ENGLISH1", "Russian1", "ENGLISH1", "Russian1"} << int(Lang::Russian);
    }
    void commands()
    {
        QFETCH(QStringList, clicks);
        QFETCH(int, lang);
        LanguageFixture f;
        // Checks of the other groups and states the commands must leave alone.
        f.form->c_c1->trigger();
        f.form->method3->trigger();
        f.form->Wordwrap1->setChecked(false);
        f.form->Save1->setEnabled(true);
        // Taken before the first click, so the comparison at the end spans the whole sequence.
        const QStringList fixedAbout = FixedAboutTexts(f.about);

        for (const QString& name : clicks) {
            // Retaken for every click, so a state that one command changes and a later one
            // restores is still caught.
            QStringList statesBefore = MenuStates(*f.form);
            // Set again before each click; the FileFilter row in VerifyTexts then passes only if
            // the command replaced this value.
            MessageTexts.FileFilter = "Mine|*.c"; // a filter set with Set File Filter
            // The handlers themselves: a menu click would set the check mark on its own.
            if (name == "ENGLISH1") f.form->ENGLISH1Click(f.form->ENGLISH1);
            else f.form->Russian1Click(f.form->Russian1);
            // Only the two language check marks may have moved.
            QStringList statesAfter = MenuStates(*f.form);
            // The space after the name keeps the match to that one item. Removal preserves order,
            // so the lists still compare entry by entry.
            statesBefore.removeIf([](const QString& s) { return s.startsWith("ENGLISH1 ") || s.startsWith("Russian1 "); });
            statesAfter.removeIf([](const QString& s) { return s.startsWith("ENGLISH1 ") || s.startsWith("Russian1 "); });
            QCOMPARE(statesAfter, statesBefore);
        }

        // Only the last click decides the expected language; the earlier ones must leave no trace
        // in the texts.
        VerifyTexts(f, Lang(lang));
        QCOMPARE(f.form->ENGLISH1->isChecked(), Lang(lang) == Lang::English);
        QCOMPARE(f.form->Russian1->isChecked(), Lang(lang) == Lang::Russian);
        QVERIFY(f.form->c_c1->isChecked());
        QVERIFY(f.form->method3->isChecked());
        QCOMPARE(FixedAboutTexts(f.about), fixedAbout);
    }

    // Labels keep their edge when a language changes their text.
    void aboutLabelsKeepTheirEdges()
    {
        // Five labels must keep their left edge and Label5 its right one, while every width
        // follows the new text.
        LanguageFixture f;
        f.form->Russian1->trigger();
        TAboutBox& box = f.about;
        // The casts give the braced list a single element type, which the loop needs to deduce it.
        for (QLabel* label : {static_cast<QLabel*>(box.Label1), static_cast<QLabel*>(box.Label3),
                              static_cast<QLabel*>(box.Label4), static_cast<QLabel*>(box.Label6),
                              static_cast<QLabel*>(box.kb)}) {
            // The width must be exactly that of the text in the label's own font, with no slack
            // left from the previous language.
            QCOMPARE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
        }
        QCOMPARE(box.Label1->x(), 12);
        QCOMPARE(box.Label3->x(), 4);
        QCOMPARE(box.Label4->x(), 4);
        QCOMPARE(box.Label6->x(), 6);
        QCOMPARE(box.kb->x(), 296);
        // Here x has to move when the width changes: a text 150 wide must start at 184 to end at
        // 334.
        QCOMPARE(box.Label5->x() + box.Label5->width(), 334);
        QCOMPARE(box.Label5->width(), box.Label5->fontMetrics().horizontalAdvance(box.Label5->text()));
    }

    // The second panel keeps its text until the document next writes it.
    void statusPanelFollowsAtNextChange()
    {
        LanguageFixture f;
        // Changing the document writes the panel, here with the English text. Panels count from 0,
        // so 1 is the second.
        f.memo().ReplaceAll("x");
        QCOMPARE(f.form->PanelText(1), QString("Modified"));
        f.form->Russian1->trigger();
        QCOMPARE(f.form->PanelText(1), QString("Modified"));
        // Another change is needed for the panel to pick up the Russian text now held in
        // MessageTexts.
        f.memo().ReplaceAll("y");
        QCOMPARE(f.form->PanelText(1), QString("Изменен"));
    }

    // The About box shown after a switch shows the new language.
    void aboutBoxShownAfterSwitch()
    {
        LanguageFixture f;
        f.form->Russian1->trigger();
        bool checked = false;
        // Queued before About1 is triggered, because it has to run from the event loop while the
        // box is open. If the box never appears, `checked` stays false and the test fails.
        QTimer::singleShot(0, &f.about, [&] {
            checked = f.about.isVisible() && f.about.windowTitle() == "О программе \"V e m t o r (lite)\""
                && f.about.kb->text() == "Кбайт";
            // Closes the box from inside the callback, so that the trigger call below can return.
            f.about.Button1->click();
        });
        f.form->About1->trigger();
        QVERIFY(checked);
    }
};

// The class is declared in a .cpp file, so its generated meta-object code has to be included after
// it, as below.
QTEST_MAIN(TestLanguage)
#include "test_language.moc"
