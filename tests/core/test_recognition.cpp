// Recognising a file's encoding for the Unicode document: marks, UTF-8 with
// and without stray bytes, binary data, and the single-byte code page a text
// reads best in, for whole texts and for snippets of real ones.
#include "text_encodings.h"
#include "recognition.h"
#include "system_iconv.h"
#include "text_codec.h"
#include "utf8_codec.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <optional>
#include <random>


namespace {


// Encodes a UTF-8 literal with iconv and puts the encoding's byte order mark in front. If iconv
// refuses, the placeholder is returned as ordinary data; it is plain ASCII, so a row expecting a
// code page or UTF-16 then fails on its comparison instead of crashing.
QByteArray In(TextEncoding e, const char* utf8)
{
    const auto bytes = Iconv(std::string_view(utf8), "UTF-8", IconvName(e));
    return bytes ? QByteArray::fromStdString(std::string(ByteOrderMark(e)) + *bytes) : QByteArray("<iconv failed>");
}

// The text a file reads as in an encoding, in UTF-8.
std::string ReadAs(std::string_view bytes, TextEncoding e)
{
    std::string text;
    if (IsSingleByte(e)) SingleByteToUtf8(e, bytes, text);
    else text = FileToStorage(bytes, e).value_or("<not exact>");
    return text;
}

const char* kRussian = "Съешь же ещё этих мягких французских булок, да выпей чаю. "
                       "Широкая электрификация южных губерний даст мощный толчок подъёму сельского хозяйства.\n";
const char* kGerman = "Größere Änderungen übernimmt der Bäcker für die Straße; Übermäßig schön.\n";
const char* kFrench = "Les élèves français étudient à l'école où ça se passe très bien, déjà.\n";
// Ґ, ї, є and і are what tell KOI8-U from KOI8-R here: KOI8-R has no such letters, so a sample
// without them could not tell the two apart.
const char* kUkrainian = "Ґанок, їжак, єнот і ще. Жовтий ґудзик їде на святкову гру з Євгенією та Іваном.\n";

} // namespace

// Qt Test runs each slot once for every row that its `_data` slot adds, so a new case is a new row
// and the test bodies stay as they are.
class TestRecognition : public QObject {
    Q_OBJECT
private slots:
    void recognises_data();
    void recognises();
    void sampleMayEndInsideACharacter_data();
    void sampleMayEndInsideACharacter();
    void snippetsOfRealText_data();
    void snippetsOfRealText();
};

void TestRecognition::recognises_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TextEncoding>("expected");
    using E = TextEncoding;
    QTest::newRow("empty") << QByteArray() << E::Utf8;
    QTest::newRow("ASCII") << QByteArray("Just plain words.\r\n") << E::Utf8;
    QTest::newRow("UTF-8 Russian") << QByteArray(kRussian) << E::Utf8;
    QTest::newRow("UTF-8 short") << QByteArray("Ёлка") << E::Utf8;
    QTest::newRow("UTF-8 with one ESC") << QByteArray("\x1B[31mОшибка\x1B[0m: файл не найден\n") << E::Utf8;
    // Whole copies of the Russian text up to at least 20,000 bytes. The bytes 0xFF and 0xC0 never
    // occur in valid UTF-8; they overwrite rather than insert, so the size stays the same. So few
    // errors in so much text must not push the answer to a code page.
    QByteArray stray;
    while (stray.size() < 20000) stray += kRussian;
    stray[5000] = '\xFF';
    stray[15001] = '\xC0';
    QTest::newRow("UTF-8 with two invalid bytes in 20 KB") << stray << E::Utf8;
    // The mark decides here: the stray 0xFF after it must not turn the answer into a code page.
    QTest::newRow("UTF-8 with a mark and a stray byte") << QByteArray("\xEF\xBB\xBFok\xFF") << E::Utf8Bom;
    // Latin-1 text is expected back as Cp1252: the two agree on every byte from 0xA0 up, where
    // these accented letters lie, so the text reads the same.
    QTest::newRow("Latin-1 German") << In(E::Latin1, kGerman) << E::Cp1252;
    QTest::newRow("Latin-1 French") << In(E::Latin1, kFrench) << E::Cp1252;
    QTest::newRow("Latin-1 short") << In(E::Latin1, "Müller kommt später zurück.") << E::Cp1252;
    QTest::newRow("Latin-1 one word") << In(E::Latin1, "Café") << E::Cp1252;
    // Curly quotes and the dash lie in 0x80 to 0x9F, which Windows-1252 uses for punctuation and
    // Latin-1 for control characters.
    QTest::newRow("Windows-1252 curly quotes")
        << In(E::Cp1252, "“Don’t,” she said — “it’s fine.” Voilà.") << E::Cp1252;
    QTest::newRow("KOI8-R Russian") << In(E::Koi8r, kRussian) << E::Koi8r;
    QTest::newRow("KOI8-R short") << In(E::Koi8r, "Съешь же ещё этих мягких булок") << E::Koi8r;
    QTest::newRow("KOI8-U Ukrainian") << In(E::Koi8u, kUkrainian) << E::Koi8u;
    QTest::newRow("KOI8-U short") << In(E::Koi8u, "Ґанок, їжак, єнот і ще") << E::Koi8u;
    QTest::newRow("CP866 Russian") << In(E::Cp866, kRussian) << E::Cp866;
    QTest::newRow("CP866 short") << In(E::Cp866, "Съешь же ещё этих мягких булок") << E::Cp866;
    QTest::newRow("Windows-1251 Russian") << In(E::Cp1251, kRussian) << E::Cp1251;
    QTest::newRow("Windows-1251 short") << In(E::Cp1251, "Съешь же ещё этих мягких булок") << E::Cp1251;
    QTest::newRow("Windows-1251 Ukrainian") << In(E::Cp1251, kUkrainian) << E::Cp1251;
    // The fixed seed gives the same 4,096 bytes on every run. Data that fits nothing better is
    // expected to come out as Windows-1251, as are the two broken UTF-16 rows below.
    std::mt19937 random(1251);
    QByteArray binary;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>(random() & 0xFF);
    QTest::newRow("random bytes") << binary << E::Cp1251;
    QTest::newRow("UTF-16 LE") << In(E::Utf16Le, kRussian) << E::Utf16Le;
    QTest::newRow("UTF-16 BE") << In(E::Utf16Be, "Ёлка 😀") << E::Utf16Be;
    // After the mark come 'A', the high surrogate D83D and 'B' where a low surrogate should
    // follow. The literal is split because A and B are hex digits and would be taken into the
    // escape before them; the length is given because the data holds zero bytes.
    QTest::newRow("UTF-16 LE unpaired surrogate") << QByteArray("\xFF\xFE" "A\0\x3D\xD8" "B\0", 8) << E::Cp1251;
    // The mark, one whole unit for 'A', then a single byte that is half a unit.
    QTest::newRow("UTF-16 BE odd length") << QByteArray("\xFE\xFF\0A\0", 5) << E::Cp1251;
}

void TestRecognition::recognises()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TextEncoding, expected);
    const std::string input = bytes.toStdString();
    QCOMPARE(EncodingDisplayName(RecogniseEncoding(input)), EncodingDisplayName(expected));
}

void TestRecognition::sampleMayEndInsideACharacter_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("sample");
    // `sample` counts bytes. The mark, 'a' and 'b' take 6, so 8 ends between the two surrogates of
    // the emoji.
    QTest::newRow("UTF-16 LE inside a pair") << In(TextEncoding::Utf16Le, "ab😀cd") << 8;
    // The mark and 'a' take 4 bytes, so 5 ends halfway through 'b'.
    QTest::newRow("UTF-16 BE inside a unit") << In(TextEncoding::Utf16Be, "abcd") << 5;
    // Three Cyrillic letters take 6 bytes, so 7 ends after the first byte of the fourth.
    QTest::newRow("UTF-8 inside a sequence") << QByteArray(kRussian) << 7;
    QTest::newRow("KOI8-R") << In(TextEncoding::Koi8r, kRussian) << 60;
}

void TestRecognition::sampleMayEndInsideACharacter()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, sample);
    const std::string input = bytes.toStdString();
    // The counts come from the whole input while the sample is a prefix of it; together they must
    // lead to the same answer as the whole input alone.
    const Utf8Stats whole = ScanUtf8(input);
    QCOMPARE(EncodingDisplayName(RecogniseEncoding(std::string_view(input).substr(0, sample), whole)),
             EncodingDisplayName(RecogniseEncoding(input)));
}

void TestRecognition::snippetsOfRealText_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<double>("floor"); // the share of snippets that must read right
    for (const TextEncoding e : {TextEncoding::Utf8, TextEncoding::Cp1251, TextEncoding::Koi8r, TextEncoding::Cp866})
        QTest::newRow(qPrintable(QStringLiteral("Russian in ") + IconvName(e))) << "ru" << e << 0.95;
    QTest::newRow("Ukrainian in KOI8-U") << "uk" << TextEncoding::Koi8u << 0.9;
    QTest::newRow("Ukrainian in CP1251") << "uk" << TextEncoding::Cp1251 << 0.9;
    QTest::newRow("German in ISO-8859-1") << "de" << TextEncoding::Latin1 << 0.95;
    QTest::newRow("French in ISO-8859-1") << "fr" << TextEncoding::Latin1 << 0.95;
    QTest::newRow("French in CP1252") << "fr" << TextEncoding::Cp1252 << 0.95;
}

// 1,000 snippets of 40 characters, each with a letter beyond ASCII, from the
// system's message catalogues; a snippet reads right when the recognised
// encoding gives back its characters (KOI8-U text without its own letters
// reads the same in KOI8-R, and so on).
void TestRecognition::snippetsOfRealText()
{
    QFETCH(QString, language);
    QFETCH(TextEncoding, encoding);
    QFETCH(double, floor);
    if (QStandardPaths::findExecutable("msgunfmt").isEmpty()) QSKIP("msgunfmt (gettext) is not installed");
    const QString folder = "/usr/share/locale/" + language + "/LC_MESSAGES";
    QStringList catalogues = QDir(folder).entryList({"*.mo"}, QDir::Files);
    if (catalogues.isEmpty()) QSKIP(qPrintable("no message catalogues in " + folder));

    // Translations only, one per line: the msgstr lines of each catalogue.
    QStringList lines;
    for (const QString& name : catalogues.mid(0, 50)) {
        QProcess process;
        process.start("msgunfmt", {"--no-wrap", folder + "/" + name});
        if (!process.waitForFinished(60000)) continue;
        // Plural forms such as msgstr[0] match too. The text runs from after the first quote to
        // before the closing one, and an escaped line break becomes a blank. An empty msgstr adds
        // an empty line, which yields no snippet.
        for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n'))
            if (line.startsWith("msgstr")) lines << line.mid(line.indexOf('"') + 1).chopped(1).replace("\\n", " ");
    }
    int tried = 0;
    int right = 0;
    QStringList wrong;
    for (const QString& line : lines) {
        // Snippets do not overlap, and a remainder under 40 is dropped: a line of 95 gives
        // snippets at 0 and 40.
        for (qsizetype at = 0; at + 40 <= line.size() && tried < 1000; at += 40) {
            const QString snippet = line.mid(at, 40);
            // Pure ASCII reads the same in all the encodings tried here, so it would count as
            // right whatever was recognised.
            if (std::all_of(snippet.begin(), snippet.end(), [](QChar c) { return c.unicode() < 0x80; })) continue;
            const std::string utf8 = snippet.toStdString();
            const auto bytes = encoding == TextEncoding::Utf8 ? std::optional(utf8) : Iconv(utf8, "UTF-8", IconvName(encoding));
            if (!bytes) continue; // a character the code page lacks
            ++tried;
            const TextEncoding recognised = RecogniseEncoding(*bytes);
            if (ReadAs(*bytes, recognised) == utf8) ++right;
            else if (wrong.size() < 3) wrong << snippet + " as " + EncodingDisplayName(recognised).data();
        }
    }
    // Too small a sample says little about the share; this also keeps the division below from
    // dividing by zero.
    if (tried < 100) QSKIP("too few snippets beyond ASCII in the catalogues here");
    const double share = static_cast<double>(right) / tried;
    qInfo("%s: %d of %d snippets read right (%.1f%%)%s", QTest::currentDataTag(), right, tried, 100 * share,
          wrong.isEmpty() ? "" : qPrintable("; e.g. " + wrong.join(" | ")));
    // With 1,000 tried, 940 right passes a floor of 0.9 but not one of 0.95.
    QVERIFY(share >= floor);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestRecognition)
#include "test_recognition.moc"
