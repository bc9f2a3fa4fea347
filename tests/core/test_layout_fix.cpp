/*
 * Runs text typed on the wrong keyboard layout through the fixer and checks both what changes and
 * what stays. FixLayoutWords takes a whole text and returns it with a list of changes, LayoutFixer
 * gives the same from pieces passed to Feed and closed by Finish, and FixTypedWord judges one word
 * by the text before it. The last tests look at the dictionary and the costs directly, then
 * measure the share of words restored in a large corpus.
 */
#include "layout_fix.h"
#include "layout_fix_corpus.h"

#include <QtTest>

#include <random>
#include <string>

namespace {

// Carries the length along, so zero bytes and invalid UTF-8 reach the comparison whole.
QByteArray Bytes(const std::string& s) { return QByteArray::fromStdString(s); }

// The text with each change applied at its place: the changes must account
// for every difference between the source and the result.
std::string Applied(const std::string& source, const std::vector<LayoutFixChange>& changes)
{
    std::string out;
    std::size_t at = 0;
    for (const auto& change : changes) {
        // Offsets are bytes of the source, so changes must come in rising order without overlap;
        // otherwise the unsigned subtraction would wrap and copy too much. In "как ltkf" the
        // change is at 7, so 7 bytes are copied, "дела" is added and at becomes 11.
        out.append(source, at, change.offset - at);
        out += change.to;
        // Steps by the length of the source word, since the replacement's can differ: ltkf is 4
        // bytes, дела 8.
        at = change.offset + change.length;
    }
    return out + source.substr(at);
}

} // namespace

class TestLayoutFix : public QObject {
    Q_OBJECT

private slots:
    void fixWords_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("expected");
        auto row = [](const char* name, const char* source, const char* expected) {
            QTest::newRow(name) << QByteArray(source) << QByteArray(expected);
        };
        row("only the wrong words", "Ghbdtn, how are you? Z gjlevfk, xnj ns ghbitk",
            "Привет, how are you? Я подумал, что ты пришел");
        row("English typed on the Russian layout", "руддщ цщкдв", "hello world");
        row("both ways in one line", "руддщ world, ghbdtn мир", "hello world, привет мир");

        // One- and two-letter words change among words of their language only.
        row("я at a sentence's start", "Z gjlevfk", "Я подумал");
        // The single b is и here because its neighbours read as мама and папа; the lone z below
        // has no neighbours and stays.
        row("и between words", "vfvf b gfgf", "мама и папа");
        row("у and а", "e vtyz tcnm rjn, f e nt,z", "у меня есть кот, а у тебя");
        row("а and не", "f yt ghfdlf kb", "а не правда ли");
        row("English short words stay", "this is a test of it", "this is a test of it");
        row("English i typed as ш", "I think ш am right", "I think i am right");
        row("a lone letter stays without context", "z", "z");
        row("a lone Cyrillic letter stays", "я", "я");
        row("a letter in quotes is a letter's name", "Нажмите «d» для удаления", "Нажмите «d» для удаления");
        row("an initial stays", "Автор: B. Smith", "Автор: B. Smith");

        // Punctuation keys as letters: , . ; ' [ ] ` are б ю ж э х ъ ё.
        row("comma inside a word is б", "j,sxysq ntrcn", "обычный текст");
        // One key, two readings: in nt,z the comma is the б of тебя, and in k.,k. both full stops
        // are ю. The next row adds one more full stop, and just that one remains punctuation.
        row("comma and full stop inside and at the end", "Z nt,z k.,k.", "Я тебя люблю");
        row("full stop after ю is a full stop", "Z nt,z k.,k..", "Я тебя люблю.");
        row("semicolon at the start is ж", ";ehyfk ghjxbnfy", "журнал прочитан");
        row("bracket at the start is х", "[jhjij", "хорошо");
        row("apostrophe at the start is э", "'nj ghfdlf", "это правда");
        row("backtick is ё", "to` hfp", "ещё раз");
        // Read as a letter the comma would make приветб, so it stays a comma; in j,sxysq above it
        // is needed for обычный.
        row("comma after a word is a comma", "ghbdtn, vbh", "привет, мир");
        row("full stop after a word ends the sentence", "Z ljvf. Ns ult?", "Я дома. Ты где?");
        // The apostrophe shares a key with э, so вщтэе read back key by key is don't.
        row("apostrophe of English from э", "I вщтэе know", "I don't know");
        row("б at the end of an English word is a comma", "руддщб world", "hello, world");
        row("hyphenated", "xnj-nj gjikj yt nfr", "что-то пошло не так");

        // Names, identifiers, addresses, options, abbreviations stay.
        row("a Latin name in Russian text", "Я использую Linux каждый день", "Я использую Linux каждый день");
        row("a Latin first name", "Vtyz pjden Ivan", "Меня зовут Ivan");
        row("options and format strings", "Используйте --help для справки, -d для отладки и %s",
            "Используйте --help для справки, -d для отладки и %s");
        row("URL and host name", "ссылка https://example.com/ghbdtn и www.ghbdtn.ru",
            "ссылка https://example.com/ghbdtn и www.ghbdtn.ru");
        row("e-mail address", "пишите на ghbdtn@mail.ru", "пишите на ghbdtn@mail.ru");
        row("identifiers", "вызов getValue() и file_name, utf8, x86_64", "вызов getValue() и file_name, utf8, x86_64");
        row("mixed case", "Купил iPhone вчера", "Купил iPhone вчера");
        row("code words", "Я пишу code на C++", "Я пишу code на C++");
        row("a hyphenated name", "сервис D-Bus работает", "сервис D-Bus работает");
        row("Latin abbreviations", "порт USB и протокол HTTP", "порт USB и протокол HTTP");
        row("Russian abbreviations in English", "sizes in КиБ and МиБ", "sizes in КиБ and МиБ");
        // Switching the Latin half would give привет, yet a word holding both scripts is left
        // whole.
        row("mixed scripts in a word", "ghbвет", "ghbвет");

        // Text already right, and everything that is not a word.
        row("Russian as it is", "Съешь же ещё этих мягких французских булок, да выпей чаю.",
            "Съешь же ещё этих мягких французских булок, да выпей чаю.");
        row("English as it is", "The quick brown fox jumps over the lazy dog's back.",
            "The quick brown fox jumps over the lazy dog's back.");
        row("other scripts pass", "Müller ghbdtn 😀 中文 ghbdtn", "Müller привет 😀 中文 привет");
        row("line breaks and spacing pass", "ghbdtn\r\n\tvbh  \r\nдом\rкот", "привет\r\n\tмир  \r\nдом\rкот");
        // The byte ff occurs nowhere in UTF-8, and d0 opens a character of two bytes that the end
        // of the text cuts off. Both must come out as they went in, with the words between them
        // still fixed.
        row("stray bytes pass", "ghbdtn \xff vbh \xd0", "привет \xff мир \xd0");
        row("empty", "", "");
    }

    void fixWords()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, expected);
        const LayoutFixResult result = FixLayoutWords(source.toStdString());
        QCOMPARE(Bytes(result.text), expected);
        QCOMPARE(result.changed, result.changes.size());
        // Rebuilding from the changes catches a result whose text is right while its offsets or
        // lengths are not.
        QCOMPARE(Bytes(Applied(source.toStdString(), result.changes)), expected);
    }

    void bytesPassExactly()
    {
        // Byte 0 and everything after it (QByteArray rows stop at a C string's end).
        const std::string text("ghbdtn\0vbh \xff", 12);
        // The lengths are given because a plain literal would end at the zero byte. 6 + 1 + 3 + 1
        // + 1 = 12 bytes go in; the Cyrillic letters take two bytes each, so 12 + 1 + 6 + 1 + 1 =
        // 21 come out.
        QCOMPARE(Bytes(FixLayoutWords(text).text), Bytes(std::string("привет\0мир \xff", 21)));
        // A stray byte touching a word is no part of text: the word stays.
        QCOMPARE(Bytes(FixLayoutWords("vbh\xff").text), QByteArray("vbh\xff"));
    }

    void changesTellWhereAndWhy()
    {
        const std::string text = "Hello,\r\nкак ltkf? руддщ\nghbdtn";
        const LayoutFixResult result = FixLayoutWords(text);
        QCOMPARE(Bytes(result.text), QByteArray("Hello,\r\nкак дела? hello\nпривет"));
        QCOMPARE(result.changes.size(), 3u);
        const LayoutFixChange& first = result.changes[0];
        // Offset and length are in bytes of the source: "Hello," with CR LF takes 8 and как with
        // its space 7, so ltkf starts at 15.
        QCOMPARE(first.offset, text.find("ltkf"));
        QCOMPARE(first.length, 4u);
        QCOMPARE(Bytes(first.from), QByteArray("ltkf"));
        QCOMPARE(Bytes(first.to), QByteArray("дела"));
        QCOMPARE(first.line, 2u);
        // Columns count characters from 1: как and a space take columns 1 to 4. Counted in bytes
        // this would be 8.
        QCOMPARE(first.column, 5u);
        QVERIFY(first.toRussian);
        QVERIFY(first.margin > 0);
        const LayoutFixChange& second = result.changes[1];
        QCOMPARE(Bytes(second.to), QByteArray("hello"));
        QVERIFY(!second.toRussian);
        QCOMPARE(second.line, 2u);
        QCOMPARE(second.column, 11u);
        QCOMPARE(result.changes[2].line, 3u);
        QCOMPARE(result.changes[2].column, 1u);
        QCOMPARE(result.changes[2].reason, LayoutFixReason::Dictionary);
    }

    // The result does not depend on how the text arrives: pieces cut
    // anywhere, inside characters too, give the whole text's result.
    void piecesGiveTheWhole()
    {
        // The unit mixes characters of one, two and four bytes with CR LF and commas that are
        // letters, so a random cut can split a character, a line break or a word.
        std::string unit = "Ghbdtn, how are you? Z gjlevfk, xnj ns ghbitk. Müller 😀 руддщ\r\n"
                           "обычный текст j,sxysq ntrcn и z b e\n";
        std::string text;
        std::mt19937 random(11);
        // Well past a segment, with a long line without breaks in the middle.
        while (text.size() < 300000) text += unit;
        // Some 59 KB without a line break: 7714 times 7 bytes and 1286 times 4.
        for (int i = 0; i < 9000; ++i) text += i % 7 ? "ghbdtn " : "vbh ";
        while (text.size() < 600000) text += unit;
        const LayoutFixResult whole = FixLayoutWords(text);
        // The long line has just 9000 words, so passing this also takes changes from the units
        // around it.
        QVERIFY(whole.changed > 10000);
        for (int round = 0; round < 3; ++round) {
            LayoutFixer fixer;
            std::vector<LayoutFixChange> changes;
            // Set before the first Feed, so that no change can be reported without being
            // collected.
            fixer.OnChange([&](const LayoutFixChange& change) { changes.push_back(change); });
            std::string out;
            std::size_t at = 0;
            while (at < text.size()) {
                // Round 0 takes pieces of 1 to 7 bytes, short enough to split words and characters
                // often; the other rounds go up to 90000. The minimum keeps the last piece within
                // the text.
                const std::size_t size = std::min<std::size_t>(text.size() - at, 1 + random() % (round == 0 ? 7 : 90000));
                fixer.Feed(std::string_view(text).substr(at, size), out);
                at += size;
            }
            // A word at the end of a piece can't be settled until what follows is known, so output
            // and changes are compared only after Finish.
            fixer.Finish(out);
            QVERIFY(out == whole.text);
            QCOMPARE(changes.size(), whole.changes.size());
            QCOMPARE(fixer.Changed(), whole.changed);
            // Offset and line count from the start of the whole text, not of the piece, so a count
            // that slipped at an earlier cut would still show in the last change.
            QCOMPARE(changes.back().offset, whole.changes.back().offset);
            QCOMPARE(changes.back().line, whole.changes.back().line);
        }
    }

    void typedWord_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("word");
        QTest::addColumn<QByteArray>("replacement"); // empty: stays
        QTest::newRow("a word alone") << QByteArray() << QByteArray("ghbdtn") << QByteArray("привет");
        QTest::newRow("with its comma") << QByteArray() << QByteArray("ghbdtn,") << QByteArray("привет,");
        QTest::newRow("after Russian words") << QByteArray("Я был ") << QByteArray("ljvf") << QByteArray("дома");
        // d is a word of one letter, so the Russian words before it decide; b two rows below has
        // nothing before it and stays.
        QTest::newRow("a short word after Russian words") << QByteArray("Мы были ") << QByteArray("d") << QByteArray("в");
        QTest::newRow("a short word after English words") << QByteArray("This is ") << QByteArray("a") << QByteArray();
        QTest::newRow("a short word with nothing before") << QByteArray() << QByteArray("b") << QByteArray();
        QTest::newRow("English typed in Russian") << QByteArray("Hello ") << QByteArray("цщкдв") << QByteArray("world");
        QTest::newRow("a right word") << QByteArray("Я ") << QByteArray("дома") << QByteArray();
        QTest::newRow("a name") << QByteArray("Я использую ") << QByteArray("Linux") << QByteArray();
        // The text before ends right at the word, so abcghbdtn is one word of which just the end
        // is offered, and it stays.
        QTest::newRow("part of a longer word") << QByteArray("abc") << QByteArray("ghbdtn") << QByteArray();
        QTest::newRow("after an address") << QByteArray("mail@") << QByteArray("ghbdtn") << QByteArray();
        QTest::newRow("empty") << QByteArray("Я ") << QByteArray() << QByteArray();
    }

    void typedWord()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, word);
        QFETCH(QByteArray, replacement);
        const auto fix = FixTypedWord(before.toStdString(), word.toStdString());
        // No fix and an expected empty value compare equal, as Qt takes a null QByteArray for an
        // empty one.
        QCOMPARE(fix ? Bytes(fix->replacement) : QByteArray(), replacement);
    }

    void typedWordSeesOnlyTheEndOfALongText()
    {
        // At least 1048576 bytes of English come first and three Russian words last; the typed
        // word must still turn Russian.
        std::string before;
        while (before.size() < 1 << 20) before += "some English words here ";
        before += "а теперь по-русски ";
        const auto fix = FixTypedWord(before, "ujdjhbv");
        QVERIFY(fix);
        QCOMPARE(Bytes(fix->replacement), QByteArray("говорим"));
    }

    void dictionaryAndCosts()
    {
        using layout_fix::Language;
        QVERIFY(layout_fix::InDictionary("привет", Language::Russian));
        QVERIFY(layout_fix::InDictionary("Пришли", Language::Russian)); // an inflected form, any case
        QVERIFY(layout_fix::InDictionary("ещё", Language::Russian));
        QVERIFY(layout_fix::InDictionary("hello", Language::English));
        QVERIFY(layout_fix::InDictionary("don't", Language::English));
        QVERIFY(!layout_fix::InDictionary("ghbdtn", Language::English));
        QVERIFY(!layout_fix::InDictionary("руддщ", Language::Russian));
        QVERIFY(!layout_fix::InDictionary("hello", Language::Russian)); // the script must be the language's
        // A lower cost means a likelier word. This check and the next compare spellings within one
        // language, while WordCost below is compared across languages for the same keys: в with d,
        // the with еру.
        QVERIFY(layout_fix::TrigramCost("привет", Language::Russian) < layout_fix::TrigramCost("руддщ", Language::Russian));
        QVERIFY(layout_fix::TrigramCost("hello", Language::English) < layout_fix::TrigramCost("ghbdtn", Language::English));
        QVERIFY(layout_fix::WordCost("в", Language::Russian) < layout_fix::WordCost("d", Language::English));
        QVERIFY(layout_fix::WordCost("the", Language::English) < layout_fix::WordCost("еру", Language::Russian));
    }

    // Real text from the half of the catalogues and documentation that the
    // statistics did not learn from, with 10% of its words switched to the
    // other layout: at least 99% of them restored and at most 0.2% of the
    // other words changed, with a small margin for the machine's text.
    void corpus()
    {
        using namespace layout_fix_corpus;
        const Texts texts = Gather(1, 40000);
        std::size_t russianWords = 0, englishWords = 0;
        for (const auto& line : texts.russian) russianWords += CountWords(line);
        for (const auto& line : texts.english) englishWords += CountWords(line);
        // Both languages need over 20000 words. On a machine without enough catalogues and
        // documentation the test fails here with the message and does not pass on too little text.
        QVERIFY2(russianWords > 20000 && englishWords > 20000,
                 "the corpus needs Debian's Russian catalogues (msgunfmt from gettext) and /usr/share/doc");
        // A tenth of more than 40000 words is switched, which fits the floor of 4000 checked
        // below.
        const Corpus text = Build(texts, 0.1, 2024);
        const Score score = Measure(text, FixLayoutWords(text.text).text, 5);
        const QString report = QStringLiteral("restored %1 of %2 switched words, changed %3 of %4 others; missed: %5; spoiled: %6")
                                   .arg(score.restored).arg(score.switched).arg(score.changed).arg(score.correct)
                                   .arg(QString::fromStdString(score.missed.empty() ? "" : score.missed.front()))
                                   .arg(QString::fromStdString(score.spoiled.empty() ? "" : score.spoiled.front()));
        qInfo("%s", qPrintable(report));
        QVERIFY(score.switched > 4000);
        QVERIFY2(score.Restored() >= 0.985, qPrintable(report));
        QVERIFY2(score.Changed() <= 0.003, qPrintable(report));
        // Both directions pull their weight.
        QVERIFY2(double(score.restoredRussian) / double(score.switchedRussian) >= 0.98, qPrintable(report));
        // What is not Russian is English, so it is the rest of each count. The total alone could
        // hide a weak side: with equal shares, 100% of one and 97% of the other give 98.5% and
        // pass above, but 97% fails here.
        QVERIFY2(double(score.restored - score.restoredRussian) / double(score.switched - score.switchedRussian) >= 0.98,
                 qPrintable(report));
    }
};

QTEST_GUILESS_MAIN(TestLayoutFix)
#include "test_layout_fix.moc"
