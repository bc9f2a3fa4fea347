// Find and Replace over a document in any storage: case folding (ё and Ё,
// beyond ASCII), whole words as the editor sees them, regular expressions
// with Cyrillic classes, the other keyboard layout in both directions, line
// breaks of any kind, byte 0 and stray bytes, matches across chunk
// boundaries and across the search's own windows; next and previous with
// wrapping; counting with progress and cancel; Replace all.
//
// Expected matches are marked in the row's text: ⟦...⟧ found as typed,
// ⟪...⟫ found on the other layout. Every row runs over the bytes held
// elsewhere, over a document with its usual chunks and over one with chunks
// of a few bytes, and must give the same matches each way they are asked for.
#include "chunked_text.h"
#include "regex_matcher.h"
#include "document.h"
#include "text_boundaries.h"
#include "text_encodings.h"
#include "text_search.h"

#include <unicode/uchar.h>

#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <random>
#include <string>
#include <vector>

namespace {

// Each of the four marks takes three bytes in UTF-8, which lets Parse step over any of them by
// kOpen.size(). A row can't use these characters as part of its own text.
constexpr std::string_view kOpen = "\u27E6", kClose = "\u27E7", kOpenOther = "\u27EA", kCloseOther = "\u27EB";

struct Marked {
    std::string bytes; // in the storage
    std::vector<Match> matches;
};

// The row's text in `storage` without its marks, and the marked matches at
// their storage offsets (each piece between marks converted by iconv).
Marked Parse(const QByteArray& marked, TextEncoding storage)
{
    Marked out;
    const std::string text = marked.toStdString();
    Match open;
    std::string piece;
    // The text before a mark must be converted and added before the size of out.bytes is read,
    // since that size is the mark's offset in the storage. For "⟦кот⟧" the match is 0-6 in UTF-8
    // and 0-3 in Windows-1251.
    const auto flush = [&] {
        out.bytes += In(storage, QByteArray::fromStdString(piece)).toStdString();
        piece.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view rest = std::string_view(text).substr(i);
        const bool isOpen = rest.starts_with(kOpen) || rest.starts_with(kOpenOther);
        const bool isClose = rest.starts_with(kClose) || rest.starts_with(kCloseOther);
        if (!isOpen && !isClose) {
            piece += text[i++];
            continue;
        }
        flush();
        if (isOpen) {
            // The end stays 0 until the closing mark fills it in. There is one open match at a
            // time, so marks don't nest, and whether it counts as typed or other layout is settled
            // by the opening mark alone.
            open = Match{out.bytes.size(), 0, rest.starts_with(kOpen) ? FoundAs::Typed : FoundAs::OtherLayout};
        } else {
            open.end = out.bytes.size();
            out.matches.push_back(open);
        }
        i += kOpen.size();
    }
    flush();
    return out;
}

// Gives "0-6 7-13o", with o for a match on the other layout. Spaces stand only between matches,
// and CheckAllWays counts them to learn how many matches it expects.
QString Describe(const std::vector<Match>& matches)
{
    QStringList parts;
    for (const Match& m : matches)
        parts << QString("%1-%2%3").arg(m.start).arg(m.end).arg(m.as == FoundAs::OtherLayout ? "o" : "");
    return parts.join(' ');
}

SearchOptions Options(const QString& flags)
{
    SearchOptions o;
    if (flags.contains('c')) o.matchCase = MatchCase::Yes;
    if (flags.contains('w')) o.wholeWords = WholeWords::Yes;
    if (flags.contains('r')) o.kind = PatternKind::Regex;
    if (flags.contains('o')) o.otherLayout = OtherLayout::Yes;
    return o;
}

ChunkLimits Tiny() { return {4, 8, 1}; }

std::vector<Match> AllByFindNext(const TextSearch& search, const SearchText& text)
{
    std::vector<Match> out;
    std::size_t from = 0;
    while (auto found = search.FindNext(text, from, Wrap::No)) {
        out.push_back(found->match);
        // The cap ends the loop if ResumeAfter ever returns a place that yields the same match
        // again; the test then fails on the comparison instead of hanging.
        if (out.size() > 1000) break;
        from = search.ResumeAfter(text, found->match);
        // A start equal to the size is still searched, because an empty match may stand at the
        // very end, as ^ does after a final line break. After that match the next start has to lie
        // past the size, which ends the walk.
        if (from > text.Size()) break;
    }
    return out;
}

std::vector<Match> AllByFindPrevious(const TextSearch& search, const SearchText& text)
{
    std::vector<Match> out;
    // FindPrevious looks for a match that starts before the given offset, so the walk begins one
    // past the size to include an empty match at the end. Putting each find at the front turns the
    // backward walk into the ascending order of the expected string.
    std::size_t before = text.Size() + 1;
    while (auto found = search.FindPrevious(text, before, Wrap::No)) {
        if (found->match.start >= before) break;
        out.insert(out.begin(), found->match);
        if (out.size() > 1000 || found->match.start == 0) break;
        before = found->match.start;
    }
    return out;
}

// Every way of asking for the matches, over one text.
void CheckAllWays(const TextSearch& search, const SearchText& text, const QString& expected, bool backwards)
{
    std::vector<Match> counted;
    const CountResult count = search.Count(text);
    QVERIFY(count.completed);
    QCOMPARE(Describe(AllByFindNext(search, text)), expected);
    QCOMPARE(Describe(search.MatchesIn(text, 0, text.Size())), expected);
    QCOMPARE(static_cast<qsizetype>(count.count), expected.isEmpty() ? 0 : expected.count(' ') + 1);
    // Overlapping candidates may pair up differently from the end: in a run of five equal letters
    // the forward walk takes letters 0-2 and 2-4, while a backward one could begin with 3-5. Rows
    // of that kind turn this check off.
    if (backwards) QCOMPARE(Describe(AllByFindPrevious(search, text)), expected);
}

// --- a plain reference for the random cross-check: decode, fold, compare ---

struct Unit {
    std::size_t start, end;
    char32_t key; // folded character; line breaks are one key, stray bytes keys of their own
};

// Characters end at 0x10FFFF, so the break key lies just past them. Stray bytes take keys from
// 0x110100 up to 0x1101FF, which meet neither, and so a stray byte equals only the same stray
// byte.
constexpr char32_t kBreakKey = 0x110000, kStrayKey = 0x110100;

std::vector<Unit> Units(const std::string& bytes, TextEncoding storage, bool fold)
{
    std::vector<Unit> out;
    const TextCodec codec(storage);
    std::size_t at = 0;
    codec.ForEachUnit(bytes, true, [&](const TextUnit& u) {
        char32_t key = u.invalid ? kStrayKey + u.ch : (fold ? static_cast<char32_t>(u_foldCase(u.ch, U_FOLD_CASE_DEFAULT)) : u.ch);
        if (!u.invalid && (u.ch == '\r' || u.ch == '\n')) key = kBreakKey;
        // An LF right behind a CR widens the unit of that CR instead of adding one: "a\r\nb" gives
        // 0-1, 1-3 and 3-4. A reference match can therefore neither begin nor end between the two.
        // The check for an empty list comes before bytes[at - 1], which would be out of range at
        // the start.
        if (!u.invalid && u.ch == '\n' && !out.empty() && bytes[at - 1] == '\r' && out.back().end == at) {
            out.back().end = at + 1;
        } else {
            out.push_back({at, at + u.length, key});
        }
        at += u.length;
        return true;
    });
    return out;
}

std::vector<Match> ReferenceMatches(const std::string& bytes, TextEncoding storage, const std::string& pattern,
                                    bool matchCase, bool wholeWords, const Document& doc)
{
    // Both sides become keys of characters, so a UTF-8 pattern can be compared with text in
    // another storage, and letters of different byte lengths that fold together are equal.
    const std::vector<Unit> text = Units(bytes, storage, !matchCase);
    const std::vector<Unit> pat = Units(pattern, TextEncoding::Utf8, !matchCase);
    // A word edge is an end of the text or a border of the word that WordAround finds at the
    // place. The document must hold the same bytes as the text, since the offsets are shared.
    const auto edge = [&](std::size_t pos) {
        if (pos == 0 || pos == bytes.size()) return true;
        const auto [first, second] = WordAround(doc, doc.Codec(), pos);
        return first == pos || second == pos;
    };
    std::vector<Match> out;
    // A match moves on by the whole pattern, so matches don't overlap and the leftmost wins;
    // anything else moves on by one unit. An empty pattern is kept out by the first condition, and
    // without it pat.size() - 1 would wrap around.
    for (std::size_t i = 0; !pat.empty() && i + pat.size() <= text.size();) {
        bool same = true;
        for (std::size_t k = 0; k < pat.size() && same; ++k) same = text[i + k].key == pat[k].key;
        const Match m{text[i].start, text[i + pat.size() - 1].end};
        if (same && (!wholeWords || (edge(m.start) && edge(m.end)))) {
            out.push_back(m);
            i += pat.size();
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace

class TestTextSearch : public QObject {
    Q_OBJECT
private slots:
    void find_data();
    void find();
    void randomLiteralAgainstReference();
    void acrossWindowsOfLargeText();
    void regexWindowsAgainstWholeText_data();
    void regexWindowsAgainstWholeText();
    void regexThatMayTakeALineBreak_data();
    void regexThatMayTakeALineBreak();
    void nextAndPreviousWrap();
    void replaceAll_data();
    void replaceAll();
    void replacementFor();
    void patternErrors();
    void countProgressAndCancel();
    void findCancelled();
    void snapshotOutlivesEdits();
};

void TestTextSearch::find_data()
{
    QTest::addColumn<TextEncoding>("storage");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QString>("flags"); // c match case, w whole words, r regex, o other layout
    QTest::addColumn<bool>("backwards"); // FindPrevious walks back over the same matches

    const auto utf8 = TextEncoding::Utf8;
    // Literals with their byte 0 and all.
    const auto row = [](const char* name, TextEncoding storage, const auto& text, const auto& pattern,
                        const char* flags = "", bool backwards = true) {
        // The literals come in as references to arrays, so sizeof knows their full length with a
        // byte 0 inside, and the 1 taken off is the terminator. As const char* the text would end
        // at the first zero.
        QTest::newRow(name) << storage << QByteArray(text, sizeof(text) - 1) << QByteArray(pattern, sizeof(pattern) - 1)
                            << QString(flags) << backwards;
    };
    // Case.
    row("case: Russian either case", utf8, "⟦Привет⟧, ⟦ПРИВЕТ⟧ и ⟦привет⟧ приве", "привет");
    row("case: ё and Ё, never е", utf8, "⟦Ёлка⟧ ⟦ёлка⟧ елка ⟦ЁЛКА⟧ Елка", "ёлка");
    row("case: match case", utf8, "⟦Ёлка⟧ ёлка ЁЛКА", "Ёлка", "c");
    // Simple folding maps one character to one, so ẞ equals ß but SS does not, although full
    // folding would make them equal.
    row("case: simple folding beyond ASCII", utf8, "⟦Straße⟧ ⟦STRAẞE⟧ STRASSE", "straße");
    row("case: Latin letters with accents", utf8, "⟦ÆØÅ⟧ ⟦æøå⟧ ⟦Æøå⟧ aoa", "æøå");
    // The Kelvin sign folds to k but takes three bytes against one, so the length of a match can't
    // be taken from the pattern.
    row("case: Kelvin sign takes more bytes", utf8, "⟦Kelvin⟧ ⟦\u212Aelvin⟧ ⟦KELVIN⟧ ſ⟦kelvin⟧", "kelvin");
    row("case: long s first", utf8, "x⟦ſoft⟧ ⟦Soft⟧ ⟦sOFT⟧", "soft");
    row("case: Greek sigma", utf8, "⟦Σ⟧⟦σ⟧⟦ς⟧s", "ς");
    // Whole words.
    row("words: Russian", utf8, "⟦кот⟧, котёнок, ⟦Кот⟧ скот кот_ ⟦кот⟧", "кот", "w");
    row("words: English with apostrophe and hyphen", utf8, "⟦cat⟧ cats concat ⟦cat⟧'s ⟦cat⟧-like", "cat", "w");
    row("words: letters of two scripts are one word", utf8, "abcабв ⟦abc⟧ абвabc", "abc", "w");
    row("words: edges that are no word characters", utf8, "⟦.net⟧ a⟦.net⟧ .netx", ".net", "w");
    row("words: combining accent belongs to the word", utf8, "cafe\u0301 ⟦cafe⟧ café", "cafe", "w");
    row("words: Chinese split by dictionary", utf8, "我喜欢⟦中文⟧", "中文", "w");
    row("words: inside a Chinese word", utf8, "我喜欢中文", "欢中", "w");
    row("words: regex", utf8, "⟦кот⟧ котик ⟦Кот⟧", "к.т", "rw");
    // Regular expressions.
    row("regex: Cyrillic class with ё", utf8, "⟦ёлка⟧ Ё⟦ж⟧ ⟦ъ⟧ ABC", "[а-яё]+", "rc");
    row("regex: class caseless", utf8, "⟦ПРИВЕТ⟧ ⟦Ёж⟧ 12", "[а-яё]+", "r");
    row("regex: \\w on Cyrillic", utf8, "⟦Съешь⟧ ⟦ещё⟧, ⟦123⟧! ⟦x_y⟧", "\\w+", "r");
    row("regex: \\b on Cyrillic", utf8, "⟦кот⟧ котик скот ⟦КОТ⟧", "\\bкот\\b", "r");
    row("regex: ^ and $ in CR LF", utf8, "⟦a⟧b\r\n⟦c⟧d\r\n", "^\\w", "r");
    row("regex: $ before CR LF", utf8, "a⟦x⟧\r\nb⟦x⟧\r\ncx y", "x$", "r");
    // The text is ab, CR LF, CR LF, c, and the matches are the empty ones at 0, 4 and 6. None may
    // be at 3 or 5, between a CR and its LF.
    row("regex: empty matches at line starts", utf8, "⟦⟧ab\r\n⟦⟧\r\n⟦⟧c", "^", "r");
    row("regex: empty match at the very end", utf8, "⟦⟧a\n⟦⟧", "^", "r");
    // The empty branch comes first and wins at each place, so the dot is never used. After an
    // empty match the search must step on by one unit, here also over the stray byte, which gives
    // 0, 1, 2 and 3.
    row("regex: after an empty match, the next character", utf8, "⟦⟧a⟦⟧\xFF⟦⟧b⟦⟧", "|.", "r");
    row("regex: \\n is any break", utf8, "⟦a\r\nb⟧ ⟦a\nb⟧ ⟦a\rb⟧ a b", "a\\nb", "r");
    row("regex: . never a break", utf8, "a\r\nb ⟦a-b⟧", "a.b", "r");
    // Line breaks in a literal pattern.
    row("breaks: pasted LF finds CR LF", utf8, "⟦a\r\nb⟧ ⟦a\nb⟧ ⟦a\rb⟧ a\n\nb", "a\nb");
    row("breaks: pasted CR LF finds LF", utf8, "⟦a\nb⟧", "a\r\nb");
    // After a the match begins at the CR, though the pattern was typed with a lone LF: a CR LF is
    // one break and is taken whole.
    row("breaks: never half a CR LF", utf8, "a⟦\r\nb⟧ ⟦\nb⟧", "\nb");
    row("breaks: a break at the end takes CR LF whole", utf8, "⟦a\r\n⟧b ⟦a\r⟧", "a\n");
    // The end of the text.
    row("end: literal", utf8, "abc ⟦end⟧", "end");
    row("end: regex", utf8, "en⟦d⟧\r\nen⟦d⟧", "d$", "r");
    row("end: one character", utf8, "⟦я⟧", "Я");
    // The other layout.
    row("layout: Russian typed, Latin found", utf8, "⟦привет⟧ ⟪ghbdtn⟫ ⟪Ghbdtn⟫ hello", "привет", "o");
    row("layout: Latin typed, Russian found", utf8, "⟦Hello⟧ ⟪руддщ⟫ ⟪РУДДЩ⟫ привет", "hello", "o");
    row("layout: match case", utf8, "⟦Привет⟧ привет ⟪Ghbdtn⟫ ghbdtn", "Привет", "co");
    // The key of б carries the comma on the other layout and, with shift, the < sign. The search
    // ignores case, so both of them are found along with б and Б.
    row("layout: punctuation keys", utf8, "⟪,⟫⟦б⟧⟪<⟫⟦Б⟧", "б", "o");
    row("layout: whole words", utf8, "⟪ntcn⟫ ntcns ⟦тест⟧ тесты", "тест", "ow");
    row("layout: not applied to a regex", utf8, "⟦привет⟧ ghbdtn", "привет", "ro");
    // Byte 0 and stray bytes.
    row("stray: byte 0", utf8, "a⟦\0⟧b", "\0");
    // ж is D0 B6. The two stray bytes at the start are the same ones with a space between them, so
    // they don't make the letter, and the D0 right before Ж must not swallow its first byte.
    row("stray: invalid bytes next to letters", utf8, "\xD0 \xB6⟦ж⟧\xD0⟦Ж⟧\xFF\xD0", "ж");
    row("stray: regex stops at invalid bytes", utf8, "⟦ab⟧\xFF⟦cd⟧ ⟦ж⟧\x80\xD0", "\\w+", "r");
    row("stray: regex dot never a stray byte", utf8, "b\xFF" "c ⟦bxc⟧", "b.c", "r");
    // Single-byte storages.
    row("cp1251: either case", TextEncoding::Cp1251, "⟦Привет⟧ ⟦ПРИВЕТ⟧ ёлка ⟦привет⟧", "привет");
    row("cp1251: ё", TextEncoding::Cp1251, "⟦Ёж⟧ ⟦ёж⟧ еж", "ёж");
    row("cp1251: regex class", TextEncoding::Cp1251, "⟦Ёлка⟧ ⟦ёлка⟧ елки", "[а-яё]+ка\\b", "r");
    row("cp1251: other layout", TextEncoding::Cp1251, "⟦привет⟧ ⟪ghbdtn⟫", "привет", "o");
    // The storage has no bytes for this pattern. That is not an error, as find checks, but a
    // search that matches nothing.
    row("cp1251: a character it lacks", TextEncoding::Cp1251, "привет", "日本");
    row("koi8-r: either case", TextEncoding::Koi8r, "⟦Щука⟧ ⟦щука⟧ ⟦ЩУКА⟧", "щука");
    row("koi8-r: regex and whole words", TextEncoding::Koi8r, "⟦ёлка⟧ ёлками ⟦Ёлка⟧", "ёлк\\w", "rw");
    row("koi8-r: break in pattern", TextEncoding::Koi8r, "⟦я\r\nты⟧", "я\nты");
    row("cp1252: ß without ẞ", TextEncoding::Cp1252, "⟦Straße⟧ STRASSE ⟦STRAßE⟧", "straße");
    // Overlapping candidates are taken left to right.
    row("overlap: literal", utf8, "⟦аа⟧⟦аа⟧а", "аа", "", false);
    row("overlap: regex", utf8, "⟦aa⟧⟦aa⟧a", "aa", "r", false);
}

void TestTextSearch::find()
{
    QFETCH(TextEncoding, storage);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, pattern);
    QFETCH(QString, flags);
    QFETCH(bool, backwards);
    const Marked marked = Parse(text, storage);
    const QString expected = Describe(marked.matches);
    const TextSearch search(pattern.toStdString(), Options(flags));
    QVERIFY(search.Error().empty());

    CheckAllWays(search, SearchText(marked.bytes, storage), expected, backwards);
    // A failed check inside CheckAllWays returns only from that function, so the caller has to ask
    // before it goes on; otherwise one wrong row could report again for each further text.
    if (QTest::currentTestFailed()) return;
    for (const ChunkLimits limits : {ChunkLimits{}, Tiny()}) {
        Document doc(limits);
        doc.Load(marked.bytes, storage);
        CheckAllWays(search, SearchText(doc), expected, backwards);
        if (QTest::currentTestFailed()) return;
        CheckAllWays(search, SearchText::Snapshot(doc), expected, backwards);
        if (QTest::currentTestFailed()) return;
    }
    // A regex is not carried over to the other layout, and Applied has to say so even when the
    // option was given.
    if (flags.contains('r')) QCOMPARE(search.Applied().otherLayout, OtherLayout::No);
}

// Random texts of a few letters that fold into each other, line breaks and
// stray bytes, random patterns: the matches equal a plain decode-and-compare.
void TestTextSearch::randomLiteralAgainstReference()
{
    const std::vector<std::string> pieces = {"а", "А", "ё", "Ё", "б", "a", "A", "k", "K", "\u212A", "s", "ſ",
                                             " ", "\r\n", "\n", "\r", "\xFF", "\xD0", "\0", "e\u0301", "中", "_"};
    const std::vector<std::string> patternPieces = {"а", "А", "ё", "б", "a", "k", "K", "s", "S", " ", "\n", "\0", "e"};
    // The fixed seed gives the same texts each time the same build runs, so the round number in a
    // failure message is enough to repeat the case.
    std::mt19937 random(20240611);
    for (int round = 0; round < 400; ++round) {
        std::string text, pattern;
        const int length = std::uniform_int_distribution<int>(0, 60)(random);
        for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
        const int patternLength = std::uniform_int_distribution<int>(1, 3)(random);
        for (int i = 0; i < patternLength; ++i) pattern += patternPieces[random() % patternPieces.size()];
        const bool matchCase = random() % 3 == 0, wholeWords = random() % 3 == 0;
        SearchOptions options;
        options.matchCase = matchCase ? MatchCase::Yes : MatchCase::No;
        options.wholeWords = wholeWords ? WholeWords::Yes : WholeWords::No;
        const TextSearch search(pattern, options);
        // Small chunks let matches cross chunk borders even in texts this short. The same document
        // also gives the reference its word edges.
        Document doc(ChunkLimits{3, 6, 1});
        doc.Load(text, TextEncoding::Utf8);
        const QString expected = Describe(ReferenceMatches(text, TextEncoding::Utf8, pattern, matchCase, wholeWords, doc));
        const QString context = QString("round %1").arg(round);
        QVERIFY2(Describe(AllByFindNext(search, SearchText(doc))) == expected, qPrintable(context));
        QVERIFY2(Describe(AllByFindNext(search, SearchText(text, TextEncoding::Utf8))) == expected, qPrintable(context));
    }
}

// Matches across the steps and windows the search reads large texts in (64
// KiB first, then up to a MiB), and a regex match longer than a window.
void TestTextSearch::acrossWindowsOfLargeText()
{
    std::string text(3 * 1024 * 1024 + 100, 'x');
    // "Ёж" (4 bytes) ending just before, at, or across the edges of the
    // pieces a count from the start reads (64 KiB, then twice as much each
    // time, up to a MiB) and of the document's chunks.
    std::vector<Match> at;
    constexpr std::size_t KiB = 1024;
    // The second number is how far before the edge the four bytes start. With 4 the match ends at
    // the edge, 2 cuts between the letters, 1 cuts inside Ё, 3 inside ж, and 5 ends one byte short
    // of it. The edges are sums of the steps: 64 + 128 = 192, then 448, 960, 1984 and 3008 KiB, of
    // which 448 isn't used.
    const std::pair<std::size_t, std::size_t> edges[] = {
        {64 * KiB, 4}, {192 * KiB, 2}, {960 * KiB, 1}, {1984 * KiB, 3}, {3008 * KiB, 5}};
    for (auto [edge, before] : edges) {
        // Four bytes replace four, so the size and the other offsets stay as they were.
        text.replace(edge - before, 4, "Ёж");
        at.push_back({edge - before, edge - before + 4});
    }
    const QString expected = Describe(at);
    Document doc;
    doc.Load(text, TextEncoding::Utf8);
    const SearchText source(doc);
    SearchOptions regex;
    regex.kind = PatternKind::Regex;
    for (const TextSearch& search : {TextSearch("ёж", {}), TextSearch("Ёж", regex)}) {
        QCOMPARE(Describe(AllByFindNext(search, source)), expected);
        QCOMPARE(search.Count(source).count, at.size());
        QCOMPARE(Describe(search.MatchesIn(source, 0, text.size())), expected);
        // The matches on screen far into the text.
        const std::size_t from = 1984 * KiB - 100;
        QCOMPARE(Describe(search.MatchesIn(source, from, from + 200)), Describe({at[3]}));
    }
    // A pattern of 100 KB pasted from the text, found across many chunks around each "Ёж".
    const std::string pasted = text.substr(at[1].start - 50000, 100000);
    std::vector<Match> around;
    for (const Match& m : at) around.push_back({m.start - 50000, m.start + 50000});
    QCOMPARE(Describe(AllByFindNext(TextSearch(pasted, {}), source)), Describe(around));
    // One match of the whole 3 MiB line, found from its start and counted once.
    const TextSearch line("^x[xЁж]*x$", regex);
    QCOMPARE(Describe(AllByFindNext(line, source)), QString("0-%1").arg(text.size()));
    QCOMPARE(line.Count(source).count, std::size_t{1});
}

// A regex over a few MiB of lines, some short, some longer than a window,
// with runs of empty lines: the matches, window by window, equal those of
// Qt's regular expressions (PCRE2 too) over the whole text at once. The
// patterns that may take a line break in are searched with partial matches;
// the others in windows that end after a line break.
void TestTextSearch::regexWindowsAgainstWholeText_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("caseless");
    for (const char* p : {"\\w+ость", "\\d+$", "^\\S+", "(?<=\\s)к\\w+", "\\bи\\b", "\\w+ ?$", "ё\\w*", "[а-я]+(?= \\d)",
                          // holding a literal that the literal search finds first
                          "кот\\w*", "гор\\w+ть", "ко?т", "ко{0,2}т", "к(о|е)т", "мо[сз]т", "\\Qмо\\Eст", "ра+дость",
                          "(?<=\\d )мост", "ещё\\b", "dость|кот",
                          // may take a line break in
                          "[А-ЯЁ][а-яё]+\\s+\\d+", "\\s+", "[^,.]+", "[\\x00-\\x20]+", "[\\t-\\r]{2,}",
                          "[[:space:]]{2}", "[^а-я]{5,}", ",[^.]*\\.", "(?s)д.{300}т", "\\D{4000}"})
        QTest::newRow(p) << QString::fromUtf8(p) << false;
    for (const char* p : {"КОТ\\w*", "иВАН", "ГОР\\w+ТЬ", "Ёлка", "FILE \\d+"})
        QTest::newRow((std::string(p) + " (any case)").c_str()) << QString::fromUtf8(p) << true;
}

void TestTextSearch::regexWindowsAgainstWholeText()
{
    QFETCH(QString, pattern);
    QFETCH(bool, caseless);
    // Static, so the 2 MiB are built once and shared by the rows. The only line break in the text
    // is LF, so the two engines can't differ over what ends a line.
    static const std::string text = [] {
        std::mt19937 random(866);
        const std::vector<std::string> words = {"кот", "гордость", "радость", "и", "ёлка", "Иван", "12", "345",
                                                "file", "к", "мост", ",", ".", "ещё", "кт"};
        std::string out;
        // Lines of a few words and empty lines; now and then a line of some 100 KiB, and once
        // one longer than the search's windows, with no digits in them.
        bool longer = false;
        while (out.size() < 2 * 1024 * 1024) {
            const int kind = static_cast<int>(random() % 1000);
            std::size_t lineWords = 1 + random() % 12;
            bool noDigits = false;
            // Once, after the first MiB, a line of 200000 words is made. Both kinds of long line
            // draw only from the first six words, which hold no digits, so a pattern such as
            // \D{4000} has long stretches to match in.
            if (!longer && out.size() > 1024 * 1024) {
                lineWords = 200000;
                noDigits = longer = true;
            } else if (kind < 3) {
                lineWords = 15000;
                noDigits = true;
            } else if (kind < 100) {
                lineWords = 0;
            }
            for (std::size_t w = 0; w < lineWords; ++w)
                out += words[random() % (noDigits ? 6 : words.size())] + (random() % 4 ? " " : "");
            out += '\n';
        }
        // The last line has no break after it, so $ also has to match at the bare end of the text.
        out += "конец";
        return out;
    }();
    // Qt's offsets are UTF-16 units: the byte offset of each.
    const QString whole = QString::fromStdString(text);
    // One entry more than the text has units, because a match may end at the very end. For "кот 1"
    // the entries are 0, 2, 4, 6, 7 and 8. A low surrogate would add nothing, but the words here
    // have no characters that need a pair.
    std::vector<std::size_t> byteOf(static_cast<std::size_t>(whole.size()) + 1);
    for (qsizetype i = 0, b = 0; i <= whole.size(); ++i) {
        byteOf[static_cast<std::size_t>(i)] = static_cast<std::size_t>(b);
        if (i < whole.size()) b += QString(whole[i]).toUtf8().size() * !whole[i].isLowSurrogate();
    }
    // The options bring Qt to the rules of the search: \w and \b know Cyrillic letters, and ^ and
    // $ match at each line.
    const QRegularExpression reference(pattern, QRegularExpression::UseUnicodePropertiesOption |
                                                    QRegularExpression::MultilineOption |
                                                    (caseless ? QRegularExpression::CaseInsensitiveOption
                                                              : QRegularExpression::NoPatternOption));
    std::vector<Match> expected;
    for (auto it = reference.globalMatch(whole); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        expected.push_back({byteOf[static_cast<std::size_t>(m.capturedStart())],
                            byteOf[static_cast<std::size_t>(m.capturedEnd())]});
    }
    // A pattern that finds nothing would agree with a search that finds nothing, and the row would
    // prove nothing.
    QVERIFY(!expected.empty());
    SearchOptions regex;
    regex.kind = PatternKind::Regex;
    regex.matchCase = caseless ? MatchCase::No : MatchCase::Yes;
    const TextSearch search(pattern.toStdString(), regex);
    Document doc;
    doc.Load(text, TextEncoding::Utf8);
    std::vector<Match> found;
    search.MatchesIn(SearchText(doc), 0, text.size(), 1000000).swap(found);
    QCOMPARE(Describe(found), Describe(expected));
    QCOMPARE(search.Count(SearchText(doc)).count, expected.size());
}

// Which patterns are searched in windows cut after a line break: a pattern
// taken for one that never holds a break, wrongly, loses matches at the cuts.
void TestTextSearch::regexThatMayTakeALineBreak_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("may");
    const auto row = [](const char* p, bool may) { QTest::newRow(p) << QString::fromUtf8(p) << may; };
    // A pattern listed here must be unable to take a CR as well as an LF: [^\r\n]+ belongs here,
    // while [^\n]+ is in the other list, as it still takes a CR.
    for (const char* p : {"\\w+ость", "[^\\r\\n]+", "[^\\s]+", "\\S+", "\\d", "\\h+", "\\V+", "\\N+", "(?i)ё",
                          "(?-s).", "[ -~]+", "[[:alpha:]]", "[^[:space:]]", "\\p{L}+", "\\pL", "\\p{Cyrillic}",
                          "\\Qa.b\\E", "$", "^", "[]a]", "a|b", "x(?=.)", "(a)\\1", "[а-яё\\-]", "\\bк\\B"})
        row(p, false);
    // Some of these take no break, such as (?x) a or (*CR)a, but the check has to answer yes for
    // them too. A yes only leads to the search with partial matches, whereas a wrong no would lose
    // matches.
    for (const char* p : {"[^,.]+", "[^\\n]+", "\\s", "\\D", "\\W", "\\H", "\\v", "\\R", "\\X", "\\C", "\\N{U+0A}",
                          "(?s).", "(?x) a", "(*CR)a", "\\x0a", "\\012", "\\cJ", "[\\x00-\\x20]", "[\\t-\\r]",
                          "[\\t-~]", "[\\t-x]", "[[:space:]]", "[[:cntrl:]]", "[^[:alpha:]]", "[[:^alpha:]]", "\\p{Cc}", "\\P{L}",
                          "\\p{Any}", "a\\nb", "a\nb", "a\r\nb", "\\z", "\\Z", "\\G", "[^]a]", "[\\]\\n]",
                          "(?<=\\s)x", "\\Qa\nb\\E", "[\\s\\S]"})
        row(p, true);
}

void TestTextSearch::regexThatMayTakeALineBreak()
{
    QFETCH(QString, pattern);
    QFETCH(bool, may);
    QCOMPARE(search_detail::MayMatchLineBreak(pattern.toStdString()), may);
}

void TestTextSearch::nextAndPreviousWrap()
{
    const Marked marked = Parse("один ⟦кот⟧ два ⟦кот⟧ три", TextEncoding::Utf8);
    const SearchText text(marked.bytes, TextEncoding::Utf8);
    const TextSearch search("КОТ", {});
    const Match first = marked.matches[0], second = marked.matches[1];

    auto found = search.FindNext(text, 0);
    QVERIFY(found && found->match == first && !found->wrapped);
    found = search.FindNext(text, search.ResumeAfter(text, first));
    QVERIFY(found && found->match == second && !found->wrapped);
    // No match is left after the second, so the search goes round to the first and says so; with
    // Wrap::No the same question has no answer.
    found = search.FindNext(text, search.ResumeAfter(text, second));
    QVERIFY(found && found->match == first && found->wrapped);
    QVERIFY(!search.FindNext(text, second.end, Wrap::No));

    found = search.FindPrevious(text, second.start);
    QVERIFY(found && found->match == first && !found->wrapped);
    found = search.FindPrevious(text, first.start);
    QVERIFY(found && found->match == second && found->wrapped);
    QVERIFY(!search.FindPrevious(text, first.start, Wrap::No));
    // The match under the caret is the next one from its start.
    found = search.FindNext(text, second.start);
    QVERIFY(found && found->match == second);

    // Asked from between the CR and the LF of a break: never half of it.
    const SearchText crlf("a\r\nb\r\n", TextEncoding::Utf8);
    SearchOptions regex;
    regex.kind = PatternKind::Regex;
    for (const TextSearch& lf : {TextSearch("\nb", {}), TextSearch("\\nb", regex), TextSearch("$", regex)}) {
        // In this text offset 2 lies between CR and LF. The literal and the regex with b can only
        // match at 1-4, which starts before the offset, so they are found by wrapping. The $ must
        // not stop at 2, nor at 5, the middle of the last pair.
        found = lf.FindNext(crlf, 2);
        QVERIFY(found && found->match.start != 2 && found->match.end != 2 && found->match.end != 5);
    }

    // Asked from inside a character.
    for (const TextSearch& any : {TextSearch(".", regex), TextSearch("о", {})}) {
        // The start lies in the middle of к, so the search goes on from the next whole character,
        // о, two bytes after the start of the word.
        found = any.FindNext(text, first.start + 1);
        QVERIFY(found && found->match.start == first.start + 2);
    }

    // Nothing to find, or nothing to find with.
    QVERIFY(!TextSearch("пёс", {}).FindNext(text, 3));
    QVERIFY(!TextSearch("пёс", {}).FindPrevious(text, 3));
    QVERIFY(!TextSearch("", {}).Usable());
    QVERIFY(!TextSearch("", {}).FindNext(text, 0));
    QVERIFY(!search.FindNext(SearchText("", TextEncoding::Utf8), 0));
}

void TestTextSearch::replaceAll_data()
{
    QTest::addColumn<TextEncoding>("storage");
    QTest::addColumn<QByteArray>("lineBreak");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QByteArray>("expected"); // UTF-8
    QTest::addColumn<TextEncoding>("resultStorage");
    QTest::addColumn<int>("count");

    const auto utf8 = TextEncoding::Utf8, cp1251 = TextEncoding::Cp1251;
    QTest::newRow("literal, either case") << utf8 << QByteArray("\n") << QByteArray("Кот и кот, КОТ!") << QByteArray("кот")
                                          << "" << QByteArray("пёс") << QByteArray("пёс и пёс, пёс!") << utf8 << 3;
    QTest::newRow("regex groups swapped") << utf8 << QByteArray("\n") << QByteArray("Иван Петров, Анна Сидорова")
                                          << QByteArray("(\\w+) (\\w+)") << "r" << QByteArray("$2 $1")
                                          << QByteArray("Петров Иван, Сидорова Анна") << utf8 << 2;
    // For 10 this puts together the named group, $$ as one dollar sign, \t as a tab and $& as the
    // whole match in brackets: 10$, a tab, [10].
    QTest::newRow("regex named group, $$, $& and \\t") << utf8 << QByteArray("\n") << QByteArray("цена 10, цена 25")
                                          << QByteArray("(?<n>\\d+)") << "r" << QByteArray("${n}$$\\t[$&]")
                                          << QByteArray("цена 10$\t[10], цена 25$\t[25]") << utf8 << 2;
    // There is only one group, so $12 is read as group 1 followed by the digit 2. The match a
    // becomes a2, and the b behind it stays.
    QTest::newRow("regex $12 when there is no group 12") << utf8 << QByteArray("\n") << QByteArray("ab")
                                          << QByteArray("(a)") << "r" << QByteArray("$12") << QByteArray("a2b") << utf8 << 1;
    QTest::newRow("line break in the replacement becomes CR LF") << utf8 << QByteArray("\r\n") << QByteArray("a;b\r\nc;d")
                                          << QByteArray(";") << "" << QByteArray("\n") << QByteArray("a\r\nb\r\nc\r\nd")
                                          << utf8 << 2;
    QTest::newRow("\\n in a regex replacement") << utf8 << QByteArray("\r\n") << QByteArray("a;b") << QByteArray(";")
                                          << "r" << QByteArray("\\n") << QByteArray("a\r\nb") << utf8 << 1;
    QTest::newRow("lines joined") << utf8 << QByteArray("\r\n") << QByteArray("a\r\nb\nc") << QByteArray("\\n") << "r"
                                  << QByteArray(" ") << QByteArray("a b c") << utf8 << 2;
    // The count is 3 for two lines of text, since ^ also matches at the empty line after the last
    // break.
    QTest::newRow("prefix every line") << utf8 << QByteArray("\n") << QByteArray("a\nb\n") << QByteArray("^") << "r"
                                       << QByteArray("> ") << QByteArray("> a\n> b\n> ") << utf8 << 3;
    QTest::newRow("other layout replaced by the right word") << utf8 << QByteArray("\n")
                                          << QByteArray("привет, ghbdtn и Ghbdtn") << QByteArray("привет") << "o"
                                          << QByteArray("привет") << QByteArray("привет, привет и привет") << utf8 << 3;
    QTest::newRow("cp1251 stays cp1251") << cp1251 << QByteArray("\r\n") << QByteArray("Ёж и ёж") << QByteArray("ёж")
                                         << "" << QByteArray("ёжик") << QByteArray("ёжик и ёжик") << cp1251 << 2;
    QTest::newRow("cp1251 becomes UTF-8 for a character it lacks") << cp1251 << QByteArray("\r\n")
                                          << QByteArray("кот, «кот»") << QByteArray("кот") << "" << QByteArray("猫")
                                          << QByteArray("猫, «猫»") << utf8 << 2;
    // Windows-1251 has the euro sign but not the arrow, so one missing character moves the whole
    // result to UTF-8, and the groups taken from the old storage must be converted as well.
    QTest::newRow("cp1251 regex groups, then UTF-8") << cp1251 << QByteArray("\r\n") << QByteArray("а1 б2")
                                          << QByteArray("(\\w)(\\d)") << "r" << QByteArray("$2$1€→")
                                          << QByteArray("1а€→ 2б€→") << utf8 << 2;
    const char strays[] = "\xFFкот\0кот\xD0";
    const char straysReplaced[] = "\xFFx\0x\xD0";
    QTest::newRow("stray bytes and byte 0 kept") << utf8 << QByteArray("\n") << QByteArray(strays, sizeof strays - 1)
                                          << QByteArray("кот") << "" << QByteArray("x")
                                          << QByteArray(straysReplaced, sizeof straysReplaced - 1) << utf8 << 2;
    QTest::newRow("nothing found") << utf8 << QByteArray("\n") << QByteArray("abc") << QByteArray("z") << ""
                                   << QByteArray("y") << QByteArray() << utf8 << 0;
}

void TestTextSearch::replaceAll()
{
    QFETCH(TextEncoding, storage);
    QFETCH(QByteArray, lineBreak);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, pattern);
    QFETCH(QString, flags);
    QFETCH(QByteArray, replacement);
    QFETCH(QByteArray, expected);
    QFETCH(TextEncoding, resultStorage);
    QFETCH(int, count);
    const std::string bytes = In(storage, text).toStdString();
    const TextSearch search(pattern.toStdString(), Options(flags));
    QVERIFY(search.ReplacementError(replacement.toStdString()).empty());
    for (const ChunkLimits limits : {ChunkLimits{}, Tiny()}) {
        Document doc(limits);
        // Some rows hold no line break to learn from. One is put at the end with a z behind it and
        // then removed again, which leaves the bytes of the row; the 1 added to lineBreak.size()
        // is the z.
        doc.Load(bytes + std::string(lineBreak.toStdString()) + "z", storage);
        doc.Replace(bytes.size(), lineBreak.size() + 1, "", EditKind::Command); // so that Enter's break is lineBreak
        const ReplaceAllResult result = search.ReplaceAll(SearchText(doc), replacement.toStdString());
        QVERIFY(result.completed);
        QCOMPARE(static_cast<int>(result.count), count);
        // With nothing found the text of the result isn't looked at, which is why that row leaves
        // expected empty.
        if (count == 0) continue;
        QCOMPARE(result.storage, resultStorage);
        QCOMPARE(QByteArray::fromStdString(result.text), In(resultStorage, expected));
        // The caller's one step.
        doc.ReplaceAll(result.text, result.storage);
        QCOMPARE(QByteArray::fromStdString(doc.Utf8(0, doc.Size())), expected);
    }
}

void TestTextSearch::replacementFor()
{
    SearchOptions regex;
    regex.kind = PatternKind::Regex;
    const TextSearch search("(\\w+)@(\\w+)", regex);
    const std::string text = "пишите: иван@почта, ольга@сайт";
    const SearchText source(text, TextEncoding::Utf8);
    const auto found = search.FindNext(source, 0);
    QVERIFY(found);
    QCOMPARE(search.ReplacementFor(source, found->match, "$2 для $1").value_or("<none>"), std::string("почта для иван"));
    // The text changed under the match: it ends elsewhere now.
    const Match gone{found->match.start, found->match.end - 2};
    QVERIFY(!search.ReplacementFor(source, gone, "$1"));
    // In a single-byte storage the groups come back as UTF-8.
    Document doc;
    doc.Load(In(TextEncoding::Koi8r, QByteArray::fromStdString(text)).toStdString(), TextEncoding::Koi8r);
    const SearchText koi8(doc);
    const auto second = search.FindPrevious(koi8, doc.Size());
    QVERIFY(second);
    QCOMPARE(search.ReplacementFor(koi8, second->match, "<$0>").value_or("<none>"), std::string("<ольга@сайт>"));
    // Replace all within a selection: a match reaching past it stays.
    const std::string cats = "кот кот кот";
    const SearchText three(cats, TextEncoding::Utf8);
    // The words lie at 0-6, 7-13 and 14-20. The range 3 to 16 cuts into the first and the last, so
    // only the middle one is replaced, but the result holds the whole text.
    const ReplaceAllResult middle = TextSearch("КОТ", {}).ReplaceAll(three, "пёс", {}, 3, 16);
    QCOMPARE(middle.count, std::size_t{1});
    QCOMPARE(middle.text, std::string("кот пёс кот"));
}

void TestTextSearch::patternErrors()
{
    SearchOptions regex;
    regex.kind = PatternKind::Regex;
    const TextSearch broken("(ёж", regex);
    QVERIFY(!broken.Usable());
    // The place counts characters: (ёж has 3 of them but 5 bytes.
    QCOMPARE(QString::fromStdString(broken.Error()), QString("missing closing parenthesis at 3"));
    QVERIFY(!broken.FindNext(SearchText("(ёж", TextEncoding::Utf8), 0));
    QCOMPARE(broken.Count(SearchText("(ёж", TextEncoding::Utf8)).count, std::size_t{0});
    const TextSearch two("(a)(b)", regex);
    QVERIFY(two.ReplacementError("$1$2").empty());
    QVERIFY(!two.ReplacementError("$3").empty());
    QVERIFY(!two.ReplacementError("${name}").empty());
    QVERIFY(TextSearch("a", {}).ReplacementError("$3").empty()); // literal: taken as it is
    // A regex that backtracks without end stops at PCRE2's limit with a message.
    const std::string as = std::string(60, 'a') + "cb";
    QVERIFY_THROWS_EXCEPTION(SearchError, TextSearch("(a|aa)+b", regex).Count(SearchText(as, TextEncoding::Utf8)));
    // A literal pattern with a stray byte finds nothing.
    QVERIFY(!TextSearch("a\xFF", {}).Usable());
}

void TestTextSearch::countProgressAndCancel()
{
    const std::string line = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n";
    std::string text;
    while (text.size() < 8 * 1024 * 1024) text += line;
    // Each line holds ещё once, so the number of lines is also the number of matches.
    const std::size_t lines = text.size() / line.size();
    std::size_t firstHalf = 0; // matches starting in the first half
    // This plain byte search counts apart from the search under test. After the last match find
    // returns npos, which is greater than half the size and would stop the loop too.
    for (std::size_t at = text.find("ещё"); at < text.size() / 2; at = text.find("ещё", at + 1)) ++firstHalf;
    Document doc;
    doc.Load(text, TextEncoding::Utf8);
    const SearchText source = SearchText::Snapshot(doc);
    for (const char* flags : {"", "r"}) {
        const TextSearch search("ещё", Options(flags));
        std::vector<std::size_t> reports;
        SearchControl control;
        control.progress = [&](std::size_t done, std::size_t total) {
            QCOMPARE(total, text.size());
            reports.push_back(done);
        };
        // The middle of the text is passed as a dividing place: count has all the matches, and
        // before has those that start ahead of it.
        const CountResult all = search.Count(source, text.size() / 2, control);
        QVERIFY(all.completed);
        QCOMPARE(all.count, lines);
        QCOMPARE(all.before, firstHalf);
        QVERIFY(reports.size() > 4);
        QVERIFY(std::is_sorted(reports.begin(), reports.end()));
        QVERIFY(reports.back() <= text.size());

        // The same count in slices of odd sizes on the document's thread.
        CountResult sum;
        for (std::size_t from = 0; from < text.size() || sum.count == 0;) {
            const CountResult slice = search.CountIn(SearchText(doc), from, from + 100003, text.size() / 2);
            // The end of a slice may fall inside a match or a character, so the slice says in next
            // where to go on, at or past the end that was asked for. Starting from there keeps a
            // match from being counted twice or lost.
            QVERIFY(slice.completed && slice.next >= std::min(from + 100003, text.size()));
            sum.count += slice.count;
            sum.before += slice.before;
            from = slice.next;
        }
        QCOMPARE(sum.count, lines);
        QCOMPARE(sum.before, firstHalf);

        // Escape pressed while counting.
        std::atomic<bool> cancel{false};
        control.cancel = &cancel;
        // The flag is set from inside the count once more than a quarter is done. The count must
        // stop soon enough that the result is partial: some matches, but fewer than all.
        control.progress = [&](std::size_t done, std::size_t) {
            if (done > text.size() / 4) cancel = true;
        };
        const CountResult part = search.Count(source, 0, control);
        QVERIFY(!part.completed);
        QVERIFY(part.count > 0 && part.count < lines);
        // With the flag set beforehand, ReplaceAll must give up and report 0 replacements, so that
        // its result can't be mistaken for a finished one.
        cancel = true;
        const ReplaceAllResult replaced = search.ReplaceAll(source, "x", control);
        QVERIFY(!replaced.completed);
        QCOMPARE(replaced.count, std::size_t{0});
    }
}

// A search on a worker, cancelled (Escape): Find next and previous stop
// between windows instead of reading on to the end, and find nothing.
void TestTextSearch::findCancelled()
{
    std::string text(8 * 1024 * 1024, 'a');
    for (std::size_t i = 63; i < text.size(); i += 64) text[i] = '\n';
    text.replace(9, 8, " needle ");
    text.replace(text.size() - 11, 8, " needle ");
    Document doc;
    doc.Load(text, TextEncoding::Utf8);
    const SearchText source = SearchText::Snapshot(doc);
    for (const char* flags : {"", "r", "w"}) {
        const TextSearch search(std::string(flags) == "r" ? "ne+dle" : "needle", Options(flags));
        std::atomic<bool> cancel{false};
        std::size_t reports = 0;
        SearchControl control;
        control.cancel = &cancel;
        control.progress = [&](std::size_t, std::size_t) { ++reports; };
        // Not cancelled: found past the first windows, both ways.
        QCOMPARE(search.FindNext(source, 100, Wrap::Yes, control)->match.start, text.size() - 10);
        QCOMPARE(search.FindPrevious(source, text.size() - 10, Wrap::Yes, control)->match.start, std::size_t(10));
        cancel = true;
        reports = 0;
        QVERIFY(!search.FindNext(source, 100, Wrap::Yes, control));
        QVERIFY(!search.FindPrevious(source, text.size() - 10, Wrap::Yes, control));
        QVERIFY2(reports <= 4, qPrintable(QString::number(reports))); // stopped at once, each way
        // A match in the first window still comes back: the flag is read between windows.
        QCOMPARE(search.FindNext(source, 0, Wrap::No, control)->match.start, std::size_t(10));
    }
}

// A snapshot holds the document's chunks: edits, Undo, a new load and the
// document's end leave it the text it was made of (run under ASan too).
void TestTextSearch::snapshotOutlivesEdits()
{
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "кот и пёс; ";
    for (const bool fromSlab : {false, true}) {
        const ChunkLimits limits = fromSlab ? ChunkLimits{} : Tiny();
        auto doc = std::make_unique<Document>(limits);
        if (fromSlab) {
            // As a file is read: straight into a slab the chunks are slices of.
            ChunkedText read(limits);
            ChunkReader reader(read, text.size());
            for (std::size_t done = 0; done < text.size();) {
                const std::span<char> room = reader.Room(text.size() - done);
                const std::size_t n = std::min(room.size(), text.size() - done);
                std::copy_n(text.data() + done, n, room.data());
                reader.Added(n);
                done += n;
            }
            reader.Finish();
            doc->Load(std::move(read), TextEncoding::Utf8);
        } else {
            doc->Load(text, TextEncoding::Utf8);
        }
        doc->Replace(0, 0, "x", EditKind::Typing); // heap chunks as well as loaded ones
        const std::string before = doc->Text();
        const SearchText snapshot = SearchText::Snapshot(*doc);
        const TextSearch search("пёс", {});
        const std::size_t count = search.Count(snapshot).count;
        doc->Replace(5, 3, "кит", EditKind::Typing);
        doc->Replace(before.size() / 2, 100, "", EditKind::Deleting);
        doc->ReplaceAll(std::string(1000, 'z'), TextEncoding::Utf8);
        doc->Undo();
        doc->Load("new", TextEncoding::Utf8);
        doc.reset();
        QCOMPARE(snapshot.Size(), before.size());
        QVERIFY(snapshot.Bytes(0, snapshot.Size()) == before);
        QCOMPARE(search.Count(snapshot).count, count);
        const std::optional<Found> last = search.FindPrevious(snapshot, snapshot.Size());
        QVERIFY(last && snapshot.Bytes(last->match.start, last->match.end - last->match.start) == "пёс");
        QCOMPARE(last->match.start, before.rfind("пёс"));
    }
}

QTEST_GUILESS_MAIN(TestTextSearch)
#include "test_text_search.moc"
