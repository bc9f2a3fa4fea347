// Caret steps and words over a document in its storage encoding: grapheme
// clusters, line breaks and stray bytes; words in English, Russian, mixed
// scripts and the scripts split by dictionary; the same answers whichever way
// the decoded window cuts the line, and at both ends of a long line.
#include "document.h"
#include "text_boundaries.h"
#include "text_codec.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <QTest>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

// Needed for the "storage" columns, whose values travel through QVariant.
Q_DECLARE_METATYPE(TextEncoding)

namespace {

// Copies the bytes as they are, so that stray ones such as 0xFF reach the document undecoded.
std::string Std(const QByteArray& bytes) { return bytes.toStdString(); }

// Appends whole pieces until the text holds at least the given number of bytes, so no character is
// cut and the result may run over. The 15-byte Chinese phrase asked for 1048576 bytes gives 69906
// copies, 1048590 bytes. The piece must not be empty, or the loop would not end.
std::string Repeat(std::string_view piece, std::size_t bytes)
{
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) out += piece;
    return out;
}

// The grapheme boundaries of a whole text by ICU over all of it at once, a
// stray byte standing for a control as in the editor.
std::vector<std::size_t> WholeTextBoundaries(const std::string& text, const TextCodec& codec)
{
    // ICU counts in UTF-16 units while the editor counts in bytes, so offsets holds one byte
    // offset for every unit. For "a" and a four-byte emoji it is {0, 1, 1, 5}, and ICU's
    // boundaries 0, 1, 3 become bytes 0, 1, 5.
    std::u16string units;
    std::vector<std::size_t> offsets;
    std::size_t offset = 0;
    codec.ForEachUnit(text, true, [&](const TextUnit& unit) {
        offsets.push_back(offset);
        if (unit.invalid) {
            // Clusters break on both sides of a control, so an accent after a stray byte stands
            // alone instead of joining it.
            units.push_back(0x1A);
        } else if (unit.ch < 0x10000) {
            units.push_back(static_cast<char16_t>(unit.ch));
        } else {
            units.push_back(static_cast<char16_t>(U16_LEAD(unit.ch)));
            units.push_back(static_cast<char16_t>(U16_TRAIL(unit.ch)));
            // The trail surrogate needs its own entry, or every later index would be off by one.
            // It repeats the offset of the character's first byte.
            offsets.push_back(offset);
        }
        offset += unit.length;
        return true;
    });
    // ICU reports the end of the text as its last boundary, at index units.size(), and this entry
    // gives it a byte offset.
    offsets.push_back(offset);
    UErrorCode status = U_ZERO_ERROR;
    // The iterator refers to the buffer of units without copying it, so units must stay alive and
    // unchanged until ubrk_close.
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(units.data()),
                                   static_cast<int32_t>(units.size()), &status);
    std::vector<std::size_t> boundaries;
    for (int32_t b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it)) boundaries.push_back(offsets[b]);
    ubrk_close(it);
    return boundaries;
}

// Every position of the text, units' insides and the middle of CR LF too,
// against the sorted boundaries: the next one after, the one before, the one
// at or before.
void CheckGraphemes(const Document& doc, const TextCodec& codec, const std::vector<std::size_t>& boundaries)
{
    // The searches below rely on these two checks: with 0 in front, upper_bound never returns
    // begin(), and after - 1 is valid for every position.
    QCOMPARE(boundaries.front(), std::size_t{0});
    QCOMPARE(boundaries.back(), doc.Size());
    // Goes one past the end to pin down positions out of range: there the next boundary and the
    // one at or before are both Size(), the previous one is the same as from Size(), and the
    // position itself is no boundary.
    for (std::size_t pos = 0; pos <= doc.Size() + 1; ++pos) {
        // With boundaries {0, 3, 4}, position 1 expects next 3, previous 0 and start 0, while
        // position 3 expects next 4, previous 0 and start 3.
        const auto after = std::upper_bound(boundaries.begin(), boundaries.end(), pos);
        const std::size_t next = after == boundaries.end() ? doc.Size() : *after;
        const std::size_t atOrBefore = *(after - 1);
        // lower_bound finds the first boundary not below the position, so the entry before it is
        // strictly smaller even when the position is itself a boundary. At 0 there is none, and
        // the step stays at 0.
        const auto before = std::lower_bound(boundaries.begin(), boundaries.end(), std::min(pos, doc.Size()));
        const std::size_t prev = before == boundaries.begin() ? 0 : *(before - 1);
        const QByteArray where = QByteArray::number(qulonglong(pos));
        QVERIFY2(NextGrapheme(doc, codec, pos) == next, where);
        QVERIFY2(PrevGrapheme(doc, codec, pos) == prev, where);
        QVERIFY2(GraphemeStart(doc, codec, pos) == atOrBefore, where);
        QVERIFY2(IsGraphemeBoundary(doc, codec, pos) == (atOrBefore == pos), where);
    }
}

// Walks the whole document by word stops from one end to the other and returns where it landed.
// The starting position is left out, so a complete walk to the right ends with the size and one to
// the left ends with 0. An empty document gives an empty list.
QList<int> Stops(const Document& doc, const TextCodec& codec, bool right)
{
    QList<int> stops;
    std::size_t pos = right ? 0 : doc.Size();
    while (right ? pos < doc.Size() : pos > 0) {
        const std::size_t next = right ? NextWordStop(doc, codec, pos) : PrevWordStop(doc, codec, pos);
        if (right ? next <= pos : next >= pos) break; // stuck: the comparison shows where
        stops << int(next);
        pos = next;
    }
    return stops;
}

} // namespace

class TestTextBoundaries : public QObject {
    Q_OBJECT
private slots:
    void graphemes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<TextEncoding>("storage");
        QTest::addColumn<QList<int>>("boundaries");
        const auto utf8 = TextEncoding::Utf8;
        QTest::newRow("empty") << QByteArray() << utf8 << QList<int>{0};
        QTest::newRow("accent written apart") << QByteArray("e\xCC\x81x") << utf8 << QList<int>{0, 3, 4};
        // The literal is split because a hex escape swallows every hex digit after it, and "b" is
        // one. Other rows here split theirs for the same reason.
        QTest::newRow("two accents") << QByteArray("a\xCC\x81\xCC\xA3" "b") << utf8 << QList<int>{0, 5, 6};
        // Three four-byte emoji and two three-byte joiners make one cluster of 18 bytes, from 1 to
        // 19.
        QTest::newRow("ZWJ family") << QByteArray("a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7" "b")
                                    << utf8 << QList<int>{0, 1, 19, 20};
        QTest::newRow("skin tone") << QByteArray("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!") << utf8 << QList<int>{0, 8, 9};
        QTest::newRow("keycap") << QByteArray("1\xEF\xB8\x8F\xE2\x83\xA3" "2") << utf8 << QList<int>{0, 7, 8};
        QTest::newRow("two flags") << QByteArray("x\xF0\x9F\x87\xB7\xF0\x9F\x87\xBA\xF0\x9F\x87\xBA\xF0\x9F\x87\xA6")
                                   << utf8 << QList<int>{0, 1, 9, 17};
        // Indicators pair up from the start of their run, so the third one is left over as a
        // cluster of its own, 8 to 12.
        QTest::newRow("flag and a lone indicator")
            << QByteArray("\xF0\x9F\x87\xB7\xF0\x9F\x87\xBA\xF0\x9F\x87\xBA") << utf8 << QList<int>{0, 8, 12};
        QTest::newRow("Hangul jamo and syllable")
            << QByteArray("\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xEA\xB8\x80") << utf8 << QList<int>{0, 9, 12};
        QTest::newRow("CJK") << QByteArray("\xE4\xB8\xAD\xE6\x96\x87") << utf8 << QList<int>{0, 3, 6};
        QTest::newRow("Thai vowel sign") << QByteArray("\xE0\xB8\x81\xE0\xB8\xB3\xE0\xB8\x81") << utf8 << QList<int>{0, 6, 9};
        QTest::newRow("CR LF, lone CR, lone LF") << QByteArray("a\r\nb\rc\n\n") << utf8 << QList<int>{0, 1, 3, 4, 5, 6, 7, 8};
        QTest::newRow("LF CR is two breaks") << QByteArray("\n\r") << utf8 << QList<int>{0, 1, 2};
        QTest::newRow("accent after a break") << QByteArray("\r\n\xCC\x81") << utf8 << QList<int>{0, 2, 4};
        QTest::newRow("stray byte keeps no accent") << QByteArray("\xFF\xCC\x81") << utf8 << QList<int>{0, 1, 3};
        QTest::newRow("stray bytes") << QByteArray("a\xFF\xFE" "b") << utf8 << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("cut sequence at the end") << QByteArray("a\xD0") << utf8 << QList<int>{0, 1, 2};
        // Each byte of the unfinished sequence is a step of its own, and neither takes in the CR
        // LF, which stays one cluster from 2 to 4.
        QTest::newRow("cut sequence before a break") << QByteArray("\xE2\x82\r\n") << utf8 << QList<int>{0, 1, 2, 4};
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << utf8 << QList<int>{0, 1, 2, 3};
        // The line break pairs up in a single-byte encoding too: bytes 3 and 4 are one step, while
        // every other byte is a character of its own.
        QTest::newRow("Windows-1251") << QByteArray("\xEA\xEE\xF2\r\n\xB9") << TextEncoding::Cp1251
                                      << QList<int>{0, 1, 2, 3, 5, 6};
        // Read as UTF-8 the same three bytes would be one cluster, {0, 3}, so the answer has to
        // come from the codec and not from the look of the bytes.
        QTest::newRow("Windows-1252 bytes that are UTF-8 in another file")
            << QByteArray("e\xCC\x81") << TextEncoding::Cp1252 << QList<int>{0, 1, 2, 3};
    }
    void graphemes()
    {
        QFETCH(QByteArray, text);
        QFETCH(TextEncoding, storage);
        QFETCH(QList<int>, boundaries);
        Document doc;
        doc.Load(Std(text));
        const TextCodec codec(storage);
        CheckGraphemes(doc, codec, std::vector<std::size_t>(boundaries.begin(), boundaries.end()));
    }

    // Texts long enough that the decoded windows start and end inside flags,
    // accents, emoji, jamo and UTF-8 sequences: the answers are ICU's over
    // the whole text.
    void graphemesAsTheWholeText()
    {
        // Besides whole characters there are a lone continuation byte and a cut sequence. Joined
        // at random they can change meaning: "\xE2\x82" followed by "\x80" becomes one valid
        // character. The expected boundaries are therefore worked out from the finished text and
        // not from the pieces.
        const std::vector<std::string> pieces = {
            "a", " ", "\xD0\xBA", "\xE4\xB8\xAD", "\r\n", "\r", "\n", "\xCC\x81", "\xE2\x80\x8D",
            "\xF0\x9F\x87\xB7", "\xF0\x9F\x91\xA8", "\xF0\x9F\x8F\xBD", "\xE1\x84\x92", "\xE1\x85\xA1",
            "\xE1\x86\xAB", "\xEA\xB0\x80", "\xFF", "\x80", "\xE2\x82", "\xD8\x80", "\xE0\xB8\xB3"};
        // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing
        // round comes back on the next run.
        std::mt19937 random(20240611);
        const TextCodec codec(TextEncoding::Utf8);
        for (int round = 0; round < 8; ++round) {
            std::string text;
            while (text.size() < 2000) {
                const std::string& piece = pieces[random() % pieces.size()];
                // Now and then a run longer than a window: flags, accents, joiners.
                const std::size_t times = random() % 20 == 0 ? 100 + random() % 300 : 1 + random() % 3;
                // A piece comes 1 to 3 times, or in about one case out of twenty 100 to 399 times.
                // A run of four-byte indicators can thus reach 1596 bytes.
                for (std::size_t k = 0; k < times; ++k) text += piece;
            }
            Document doc;
            doc.Load(text);
            CheckGraphemes(doc, codec, WholeTextBoundaries(text, codec));
            // A failed check returns only from CheckGraphemes, so the loop goes on. The first
            // round printed is the first that failed.
            if (QTest::currentTestFailed()) qInfo() << "round" << round;
        }
    }

    void words_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<TextEncoding>("storage");
        QTest::addColumn<QList<int>>("rightStops");
        QTest::addColumn<QList<int>>("leftStops");
        const auto utf8 = TextEncoding::Utf8;
        // The blanks after a word belong to its step, so both directions stop at word starts: to
        // the right at 4 and at the end 7, to the left at 4 and at 0.
        QTest::newRow("English") << QByteArray("one two") << utf8 << QList<int>{4, 7} << QList<int>{4, 0};
        QTest::newRow("Russian") << QByteArray("кот и пёс") << utf8 << QList<int>{7, 10, 16} << QList<int>{10, 7, 0};
        QTest::newRow("Russian, Windows-1251") << QByteArray("a \xEA\xEE\xF2") << TextEncoding::Cp1251
                                               << QList<int>{2, 5} << QList<int>{2, 0};
        QTest::newRow("Mueller and an apostrophe")
            << QByteArray("Müller's car") << utf8 << QList<int>{7, 8, 10, 13} << QList<int>{10, 8, 7, 0};
        QTest::newRow("accent written apart") << QByteArray("cafe\xCC\x81 ok") << utf8 << QList<int>{7, 9}
                                              << QList<int>{7, 0};
        // A change between Latin, Cyrillic and digits does not end a word: 3 + 6 + 1 bytes are
        // crossed in one step. Chinese next to Latin does split, as further rows show.
        QTest::newRow("scripts mixed in one word") << QByteArray("abcабв1") << utf8 << QList<int>{10} << QList<int>{0};
        QTest::newRow("underscores and digits")
            << QByteArray("foo_bar42 = x1;") << utf8 << QList<int>{10, 12, 14, 15} << QList<int>{14, 12, 10, 0};
        QTest::newRow("punctuation one at a time") << QByteArray("a..b") << utf8 << QList<int>{1, 2, 3, 4}
                                                   << QList<int>{3, 2, 1, 0};
        QTest::newRow("tab and no-break space are blanks")
            << QByteArray("a\t\xC2\xA0" "b") << utf8 << QList<int>{4, 5} << QList<int>{4, 0};
        // The step to the right stops before the break, at 2. The next one crosses CR LF together
        // with the indent of the following line and lands on "cd" at 6.
        QTest::newRow("line breaks") << QByteArray("ab\r\n  cd\n") << utf8 << QList<int>{2, 6, 8, 9}
                                     << QList<int>{8, 6, 2, 0};
        QTest::newRow("emoji between words") << QByteArray("a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" "b") << utf8
                                             << QList<int>{1, 9, 10} << QList<int>{9, 1, 0};
        QTest::newRow("stray byte inside a word") << QByteArray("ab\xFF" "cd") << utf8 << QList<int>{2, 3, 5}
                                                  << QList<int>{3, 2, 0};
        // The words are 3, 6 and 6 bytes long, with no blanks to mark them. This row and the
        // Japanese and Thai ones depend on the dictionary data ICU is running with.
        QTest::newRow("Chinese by dictionary") << QByteArray("我喜欢中文") << utf8 << QList<int>{3, 9, 15}
                                               << QList<int>{9, 3, 0};
        QTest::newRow("Japanese by dictionary") << QByteArray("日本語のテキスト") << utf8 << QList<int>{9, 12, 24}
                                                << QList<int>{12, 9, 0};
        QTest::newRow("Latin then Chinese") << QByteArray("abc中文 x") << utf8 << QList<int>{3, 10, 11}
                                            << QList<int>{10, 3, 0};
        QTest::newRow("Chinese then Latin") << QByteArray("中文abc") << utf8 << QList<int>{6, 9} << QList<int>{6, 0};
        QTest::newRow("Thai by dictionary") << QByteArray("สวัสดีครับ") << utf8 << QList<int>{18, 30}
                                            << QList<int>{18, 0};
    }
    void words()
    {
        QFETCH(QByteArray, text);
        QFETCH(TextEncoding, storage);
        QFETCH(QList<int>, rightStops);
        QFETCH(QList<int>, leftStops);
        Document doc;
        doc.Load(Std(text));
        const TextCodec codec(storage);
        // Each direction has its own expected list, as the two walks include different ends of the
        // text.
        QCOMPARE(Stops(doc, codec, true), rightStops);
        QCOMPARE(Stops(doc, codec, false), leftStops);
    }

    // Long words of letters with accents, jamo and joiners, in brackets: the
    // decoded windows cut them anywhere, and each is still one word.
    void wordsAcrossWindowEdges()
    {
        // Every piece may stand inside a word, and none is from a script split by dictionary. Any
        // sequence of them must therefore stay one word; a piece with a blank or a symbol would
        // break the test.
        const std::vector<std::string> pieces = {"a", "Z", "7", "_", "\xD0\xB6", "e\xCC\x81", "\xD0\xB8\xD2\x83",
                                                 "\xE1\x84\x92\xE1\x85\xA1", "\xEA\xB8\x80", "n\xE2\x80\x8C"};
        std::mt19937 random(7);
        const TextCodec codec(TextEncoding::Utf8);
        for (int round = 0; round < 40; ++round) {
            std::string word;
            const std::size_t length = 1 + random() % 400;
            while (word.size() < length) word += pieces[random() % pieces.size()];
            Document doc;
            doc.Load("(" + word + ")");
            // The opening bracket takes byte 0, so the word covers 1 to 1 + size. With no blank
            // before the closing bracket, the step to the right ends exactly at the word's end.
            const std::size_t end = 1 + word.size();
            const QByteArray where = QByteArray::fromStdString(word);
            QVERIFY2(NextWordStop(doc, codec, 1) == end, where);
            QVERIFY2(PrevWordStop(doc, codec, end) == 1, where);
            // Takes in positions inside a character and the word's end, where the word wins over
            // the bracket that follows.
            for (std::size_t pos = 1; pos <= end; ++pos)
                QVERIFY2(WordAround(doc, codec, pos) == std::make_pair(std::size_t{1}, end), where);
        }
    }

    void wordAround_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("pos");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::newRow("inside a word") << QByteArray("one two") << 5 << 4 << 7;
        QTest::newRow("at a word's start") << QByteArray("one two") << 4 << 4 << 7;
        // Position 3 touches both "one" and the blank after it, and the word is preferred.
        QTest::newRow("at a word's end") << QByteArray("one two") << 3 << 0 << 3;
        QTest::newRow("at the text's end") << QByteArray("one two") << 7 << 4 << 7;
        // Position 2 lies between two blanks and touches no word, so the answer is the single
        // blank from 2 to 3 and not the whole gap.
        QTest::newRow("between blanks: one blank") << QByteArray("a  b") << 2 << 2 << 3;
        QTest::newRow("a symbol") << QByteArray("a + b") << 2 << 2 << 3;
        QTest::newRow("an emoji whole") << QByteArray(" \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ") << 1 << 1 << 9;
        QTest::newRow("line break whole") << QByteArray(" \r\n ") << 1 << 1 << 3;
        QTest::newRow("Cyrillic word") << QByteArray("a кот.") << 4 << 2 << 8;
        // Position 4 lies between the "e" and its accent, inside a cluster, and still gives the
        // whole word of 7 bytes.
        QTest::newRow("accent inside the word") << QByteArray("cafe\xCC\x81s!") << 4 << 0 << 7;
        QTest::newRow("Chinese word") << QByteArray("我喜欢中文") << 6 << 3 << 9;
        QTest::newRow("empty text") << QByteArray() << 0 << 0 << 0;
    }
    void wordAround()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, pos);
        QFETCH(int, start);
        QFETCH(int, end);
        Document doc;
        doc.Load(Std(text));
        const TextCodec codec(TextEncoding::Utf8);
        const auto [first, second] = WordAround(doc, codec, std::size_t(pos));
        QCOMPARE(int(first), start);
        QCOMPARE(int(second), end);
    }

    // A mebibyte without a line break: the steps at both ends land where they
    // would in a short line.
    void longLine()
    {
        const TextCodec codec(TextEncoding::Utf8);
        const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
        const std::string accented = "cafe\xCC\x81";
        {
            Document doc;
            // The repeated piece is 12 bytes long and ends in a blank, so the accented word after
            // it starts a word of its own. The last 24 bytes are that word, 6, and the family
            // emoji, 18.
            doc.Load(Repeat("слово, ", 1 << 20) + accented + family);
            const std::size_t size = doc.Size();
            QCOMPARE(NextGrapheme(doc, codec, 0), std::size_t{2});
            QCOMPARE(NextWordStop(doc, codec, 0), std::size_t{10});
            QCOMPARE(PrevGrapheme(doc, codec, size), size - family.size());
            // One step back takes the "e" together with its two-byte accent, 3 bytes.
            QCOMPARE(PrevGrapheme(doc, codec, size - family.size()), size - family.size() - 3);
            QCOMPARE(PrevWordStop(doc, codec, size), size - family.size());
            QCOMPARE(PrevWordStop(doc, codec, size - family.size()), size - family.size() - accented.size());
            QCOMPARE(NextWordStop(doc, codec, size - family.size()), size);
        }
        {
            // One word the whole line long, an accent now and then.
            Document doc;
            // The piece is 16 bytes of letters, an accent and an underscore, so nothing ends the
            // word. Finding its edges means going through the whole mebibyte, and a limit on how
            // far the search looks would show up here.
            doc.Load(Repeat("абвгдеe\xCC\x81_", 1 << 20));
            const std::size_t size = doc.Size();
            QCOMPARE(NextWordStop(doc, codec, 0), size);
            QCOMPARE(PrevWordStop(doc, codec, size), std::size_t{0});
            QCOMPARE(WordAround(doc, codec, size / 2), std::make_pair(std::size_t{0}, size));
        }
        {
            // Chinese without a break: words are the dictionary's, not the line.
            Document doc;
            doc.Load(Repeat("我喜欢中文", 1 << 20));
            const std::size_t size = doc.Size();
            QCOMPARE(NextWordStop(doc, codec, 0), std::size_t{3});
            QCOMPARE(PrevWordStop(doc, codec, size), size - 6);
            // Counted from the end, the last word takes 6 bytes and the one before it 6 more. The
            // position size - 12 is the start of that earlier word.
            QCOMPARE(WordAround(doc, codec, size - 12), std::make_pair(size - 12, size - 6));
        }
        {
            // Flags the whole line long, an odd number of indicators: which
            // pair up is counted from the line's start, so the last stands alone.
            Document doc;
            // The repetition gives 262144 indicators, an even number, and the last one makes it
            // odd. Pairs start at byte 1, right after the "x".
            doc.Load("x" + Repeat("\xF0\x9F\x87\xB7", 1 << 20) + "\xF0\x9F\x87\xBA");
            const std::size_t size = doc.Size();
            // Pairing from the end would join the last two indicators and answer size - 8. The
            // right answer needs the parity of the whole run before the position.
            QCOMPARE(PrevGrapheme(doc, codec, size), size - 4);
            QCOMPARE(PrevGrapheme(doc, codec, size - 4), size - 12);
            // The position is the last byte of the final pair, which spans size - 12 to size - 4.
            QCOMPARE(GraphemeStart(doc, codec, size - 5), size - 12);
            QCOMPARE(NextGrapheme(doc, codec, 1), std::size_t{9});
        }
    }
};

// No application object is created, so the code tested here has to work without one.
QTEST_APPLESS_MAIN(TestTextBoundaries)
#include "test_text_boundaries.moc"
