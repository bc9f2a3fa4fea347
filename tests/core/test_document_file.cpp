// The document's file border over small files: each is recognised, read into
// a document and saved back to the same bytes; a typed character adds only
// its own bytes in the file's encoding; a character the file's encoding lacks
// is found and refused; a forced encoding reads the file as asked or says why
// it cannot.
#include "text_encodings.h"
#include "document.h"
#include "document_file.h"
#include "document_file_io.h"
#include "system_iconv.h"
#include "temp_folder.h"
#include "text_codec.h"

#include <QTest>

#include <optional>
#include <string>

namespace {

// The bytes of UTF-8 text in `e`, without a mark.
std::string Encoded(TextEncoding e, const QString& text)
{
    return Iconv(text.toUtf8(), "UTF-8", IconvName(e)).toStdString();
}

const QByteArray kRussian = "В начале июля, в чрезвычайно жаркое время, под вечер, один молодой человек\n"
                            "вышел из своей каморки, которую нанимал от жильцов в переулке, на улицу\n"
                            "и медленно, как бы в нерешимости, отправился к мосту. Ещё было светло.\n";
const QByteArray kUkrainian = "Ґава сиділа на гілці й дивилася на їжака, що ніс яблуко до своєї нори.\n"
                              "Євген і Ірина їдуть до Києва, щоб побачити ґанок старої церкви.\n"
                              "У нашому селі є річка, і влітку діти купаються в ній щодня.\n";
const QByteArray kWestern = "Jörg Müller, café, naïve\r\n"
                            "Größere Änderungen übernimmt der Bäcker für die Straße.\r\n"
                            "Les élèves étudient à l'école, déjà; señor Núñez.\r\n";

QByteArray WithCrLf(QByteArray text) { return text.replace("\n", "\r\n"); }

QByteArray EveryByteTwice()
{
    QByteArray bytes;
    for (int round = 0; round < 2; ++round)
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

struct Opened {
    QByteArray file;
    BackgroundFileRead::Result read;
};

} // namespace

class TestDocumentFile : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(folder_.dir.isValid()); }
    void opensAndSavesUnchanged_data();
    void opensAndSavesUnchanged();
    void typedCharacterAddsOnlyItsBytes_data() { opensAndSavesUnchanged_data(); }
    void typedCharacterAddsOnlyItsBytes();
    void characterTheFileCannotHold_data();
    void characterTheFileCannotHold();
    void strayByteTheFileCannotHold_data();
    void strayByteTheFileCannotHold();
    void forcedUtf16WithoutItsMarkFails_data();
    void forcedUtf16WithoutItsMarkFails();
    void forcedEncodingKeepsEveryByte_data();
    void forcedEncodingKeepsEveryByte();

private:
    TempFolder folder_;
};

// Columns: the file, the encoding it must be recognised as, the text the
// document must show (null: not checked), and a character that encoding holds.
void TestDocumentFile::opensAndSavesUnchanged_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TextEncoding>("expected");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("typed");
    using E = TextEncoding;
    const QByteArray coloured = "\x1B[31mОшибка: файл не найден\n" + kRussian;
    QTest::newRow("UTF-8 with an ESC byte") << coloured << E::Utf8 << coloured << "ж";
    QTest::newRow("UTF-8 with a mark") << In(E::Utf8Bom, kRussian) << E::Utf8Bom << kRussian << "ж";
    QTest::newRow("UTF-16 LE") << In(E::Utf16Le, kRussian + "Ёлка 😀\n") << E::Utf16Le << kRussian + "Ёлка 😀\n"
                               << "ж";
    QTest::newRow("UTF-16 BE") << In(E::Utf16Be, WithCrLf(kRussian) + "😀") << E::Utf16Be
                               << WithCrLf(kRussian) + "😀" << "😀";
    QTest::newRow("KOI8-U Ukrainian") << In(E::Koi8u, kUkrainian) << E::Koi8u << kUkrainian << "ґ";
    QTest::newRow("KOI8-R Russian") << In(E::Koi8r, kRussian) << E::Koi8r << kRussian << "ж";
    QTest::newRow("CP866 Russian, CR LF") << In(E::Cp866, WithCrLf(kRussian)) << E::Cp866 << WithCrLf(kRussian)
                                          << "Ё";
    QTest::newRow("Windows-1251 Russian") << In(E::Cp1251, kRussian) << E::Cp1251 << kRussian << "ж";
    QTest::newRow("ISO-8859-1 Western") << In(E::Latin1, kWestern) << E::Cp1252 << kWestern << "é";
    // The euro sign is Windows-1252's own (ISO-8859-1 lacks it).
    QTest::newRow("Windows-1252 Western") << In(E::Cp1252, kWestern) << E::Cp1252 << kWestern << "€";
    QByteArray stray;
    while (stray.size() < 4000) stray += kRussian;
    // Each at a line's start, so that no character around it is cut.
    stray.insert(stray.indexOf('\n', 1000) + 1, '\xFF');
    stray.insert(stray.indexOf('\n', 3000) + 1, '\xC0');
    QTest::newRow("UTF-8 with two invalid bytes") << stray << E::Utf8 << stray << "ж";
    QTest::newRow("empty") << QByteArray() << E::Utf8 << QByteArray("") << "ж";
    QTest::newRow("UTF-8 mark alone") << In(E::Utf8Bom, "") << E::Utf8Bom << QByteArray("") << "ж";
    QTest::newRow("UTF-16 LE mark alone") << In(E::Utf16Le, "") << E::Utf16Le << QByteArray("") << "ж";
    QTest::newRow("every byte value, twice") << EveryByteTwice() << E::Cp1251 << QByteArray() << "ж";
}

void TestDocumentFile::opensAndSavesUnchanged()
{
    QFETCH(QByteArray, file);
    QFETCH(TextEncoding, expected);
    QFETCH(QByteArray, text);
    const std::string path = folder_.Write("file.txt", file);
    BackgroundFileRead::Result read = ReadDocumentFile(path);
    QCOMPARE(EncodingDisplayName(read.encoding), EncodingDisplayName(expected));
    QCOMPARE(EncodingDisplayName(read.storage), EncodingDisplayName(StorageOf(expected)));

    Document document;
    document.Load(std::move(read.text), read.storage);
    if (!text.isNull()) QCOMPARE(QByteArray::fromStdString(document.Utf8(0, document.Size())), text);
    QVERIFY(!FindUnencodable(DocumentSource(document), document.Storage(), read.encoding));
    // As stored, and cut so that characters (and UTF-16's pairs) straddle the pieces.
    for (const std::size_t piece : {0, 1, 2, 3, 5}) {
        const std::string difference = SaveMismatch(document, read.encoding, file.toStdString(), piece);
        QVERIFY2(difference.empty(),
                 qPrintable(QStringLiteral("in pieces of %1 bytes: %2").arg(piece).arg(difference.c_str())));
    }
}

void TestDocumentFile::typedCharacterAddsOnlyItsBytes()
{
    QFETCH(QByteArray, file);
    QFETCH(TextEncoding, expected);
    QFETCH(QString, typed);
    const std::string path = folder_.Write("file.txt", file);
    BackgroundFileRead::Result read = ReadDocumentFile(path);
    QCOMPARE(EncodingDisplayName(read.encoding), EncodingDisplayName(expected));

    Document document;
    document.Load(std::move(read.text), read.storage);
    document.ReplaceText(StoragePos(document.Size()), 0, typed.toStdString(), EditKind::Typing);
    QCOMPARE(EncodingDisplayName(document.Storage()), EncodingDisplayName(read.storage));
    const std::string wanted = file.toStdString() + Encoded(read.encoding, typed);
    for (const std::size_t piece : {0, 1, 3}) {
        const std::string difference = SaveMismatch(document, read.encoding, wanted, piece);
        QVERIFY2(difference.empty(),
                 qPrintable(QStringLiteral("in pieces of %1 bytes: %2").arg(piece).arg(difference.c_str())));
    }
}

// "é" typed into a KOI8-R text with CR LF breaks: the document turns to UTF-8
// storage, the file's encoding cannot hold the letter, and the place named is
// the letter's line and column in characters.
void TestDocumentFile::characterTheFileCannotHold_data()
{
    QTest::addColumn<int>("line");   // 0-based; -1: the empty line after the last break
    QTest::addColumn<int>("offset"); // characters into the line; -1: its end, before the break
    QTest::newRow("inside line 2") << 1 << 4;
    QTest::newRow("start of the text") << 0 << 0;
    QTest::newRow("end of line 3") << 2 << -1;
    QTest::newRow("after the last break") << -1 << 0;
}

void TestDocumentFile::characterTheFileCannotHold()
{
    QFETCH(int, line);
    QFETCH(int, offset);
    const QByteArray text = WithCrLf(kRussian);
    const QByteArray file = In(TextEncoding::Koi8r, text);
    BackgroundFileRead::Result read = ReadDocumentFile(folder_.Write("koi8r.txt", file));
    QCOMPARE(EncodingDisplayName(read.encoding), EncodingDisplayName(TextEncoding::Koi8r));
    Document document;
    document.Load(std::move(read.text), read.storage);
    if (line < 0) line = static_cast<int>(document.LineCount()) - 1;
    if (offset < 0) offset = static_cast<int>(document.LineEnd(LineIndex(line)) - document.LineStart(LineIndex(line)));
    QVERIFY(document.LineStart(LineIndex(line)).value + offset <= document.LineEnd(LineIndex(line)).value);
    // One byte a character while the storage is KOI8-R.
    const std::size_t at = document.LineStart(LineIndex(line)).value + offset;
    const QString before = QString::fromUtf8(document.Utf8(0, at));
    document.ReplaceText(StoragePos(at), 0, "é", EditKind::Typing);
    QCOMPARE(EncodingDisplayName(document.Storage()), EncodingDisplayName(TextEncoding::Utf8));

    const std::optional<UnencodableCharacter> found =
        FindUnencodable(DocumentSource(document, 1), document.Storage(), TextEncoding::Koi8r);
    QVERIFY(found);
    QCOMPARE(uint(found->unit.ch), 0xE9u);
    QVERIFY(!found->unit.invalid);
    QCOMPARE(qulonglong(found->line), qulonglong(line + 1));
    QCOMPARE(qulonglong(found->column), qulonglong(offset + 1));

    try {
        SavedBytes(document, TextEncoding::Koi8r);
        QFAIL("a KOI8-R save of a text with \"é\" went through");
    } catch (const UnencodableTextError& error) {
        QCOMPARE(qulonglong(error.at.line), qulonglong(found->line));
        QCOMPARE(qulonglong(error.at.column), qulonglong(found->column));
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.contains("KOI8-R") && message.contains("\"é\" (U+00E9)") &&
                     message.contains(QStringLiteral("line %1, column %2").arg(line + 1).arg(offset + 1)),
                 qPrintable(message));
    }

    const QByteArray utf8 = before.toUtf8() + "é" + text.mid(before.toUtf8().size());
    QCOMPARE(QByteArray::fromStdString(SavedBytes(document, TextEncoding::Utf8)), utf8);
    QCOMPARE(QByteArray::fromStdString(SavedBytes(document, TextEncoding::Utf8, 1)), utf8);

    // Undo brings back the KOI8-R bytes, which save as they were read.
    QVERIFY(document.Undo());
    QCOMPARE(EncodingDisplayName(document.Storage()), EncodingDisplayName(TextEncoding::Koi8r));
    QCOMPARE(QByteArray::fromStdString(SavedBytes(document, TextEncoding::Koi8r)), file);
}

// A byte kept from a UTF-8 file with a few invalid ones is no character: a
// single-byte encoding or UTF-16 cannot write it, and the message names it.
void TestDocumentFile::strayByteTheFileCannotHold_data()
{
    QTest::addColumn<TextEncoding>("file");
    QTest::newRow("KOI8-R") << TextEncoding::Koi8r;
    QTest::newRow("Windows-1252") << TextEncoding::Cp1252;
    QTest::newRow("UTF-16 LE") << TextEncoding::Utf16Le;
}

void TestDocumentFile::strayByteTheFileCannotHold()
{
    QFETCH(TextEncoding, file);
    // Plain letters before it, which every encoding holds; Russian text after it, so that it reads as UTF-8.
    const QByteArray text = "first line\nstray\xFF byte\n" + kRussian;
    BackgroundFileRead::Result read = ReadDocumentFile(folder_.Write("stray.txt", text));
    QCOMPARE(EncodingDisplayName(read.encoding), EncodingDisplayName(TextEncoding::Utf8));
    Document document;
    document.Load(std::move(read.text), read.storage);

    const std::optional<UnencodableCharacter> found =
        FindUnencodable(DocumentSource(document, 3), document.Storage(), file);
    QVERIFY(found);
    QVERIFY(found->unit.invalid);
    QCOMPARE(uint(found->unit.ch), 0xFFu);
    QCOMPARE(qulonglong(found->line), 2ull);
    QCOMPARE(qulonglong(found->column), 6ull);
    QCOMPARE(DescribeCharacterAt(*found), std::string("the byte 0xFF on line 2, column 6"));
    QVERIFY_THROWS_EXCEPTION(UnencodableTextError, SavedBytes(document, file));
    QCOMPARE(QByteArray::fromStdString(SavedBytes(document, TextEncoding::Utf8)), text);
}

void TestDocumentFile::forcedUtf16WithoutItsMarkFails_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TextEncoding>("forced");
    using E = TextEncoding;
    QTest::newRow("LE without a mark") << QByteArray("H\0i\0!\0\n\0", 8) << E::Utf16Le;
    QTest::newRow("BE without a mark") << QByteArray("\0H\0i\0!\0\n", 8) << E::Utf16Be;
    QTest::newRow("BE read of an LE mark") << In(E::Utf16Le, "Ёлка\n") << E::Utf16Be;
    QTest::newRow("LE over a UTF-8 mark") << In(E::Utf8Bom, "Ёлка\n") << E::Utf16Le;
    QTest::newRow("LE of odd length") << QByteArray("\xFF\xFEH\0i", 5) << E::Utf16Le;
    QTest::newRow("LE, unpaired surrogate") << QByteArray("\xFF\xFE" "A\0\x3D\xD8" "B\0", 8) << E::Utf16Le;
}

void TestDocumentFile::forcedUtf16WithoutItsMarkFails()
{
    QFETCH(QByteArray, file);
    QFETCH(TextEncoding, forced);
    const std::string path = folder_.Write("no-mark.txt", file);
    try {
        ReadDocumentFile(path, forced);
        QFAIL("the file opened");
    } catch (const CommandError& error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.contains("no-mark.txt") && message.contains(EncodingDisplayName(forced).data()),
                 qPrintable(message));
    }
}

// A forced encoding is taken as it is, whatever the bytes read best in: a
// Windows-1251 text with every byte value after it saves back unchanged, and
// typing adds the forced encoding's byte.
void TestDocumentFile::forcedEncodingKeepsEveryByte_data()
{
    QTest::addColumn<TextEncoding>("forced");
    QTest::addColumn<QString>("typed");
    QTest::newRow("KOI8-R") << TextEncoding::Koi8r << "ж";
    QTest::newRow("CP866") << TextEncoding::Cp866 << "ж";
    QTest::newRow("ISO-8859-1") << TextEncoding::Latin1 << "é";
    QTest::newRow("UTF-8") << TextEncoding::Utf8 << "ж";
}

void TestDocumentFile::forcedEncodingKeepsEveryByte()
{
    QFETCH(TextEncoding, forced);
    QFETCH(QString, typed);
    const QByteArray file = In(TextEncoding::Cp1251, kRussian) + EveryByteTwice();
    BackgroundFileRead::Result read = ReadDocumentFile(folder_.Write("cp1251.txt", file), forced);
    QCOMPARE(EncodingDisplayName(read.encoding), EncodingDisplayName(forced));
    QCOMPARE(EncodingDisplayName(read.storage), EncodingDisplayName(forced));
    Document document;
    document.Load(std::move(read.text), read.storage);
    QCOMPARE(QByteArray::fromStdString(SavedBytes(document, forced)), file);
    document.ReplaceText(StoragePos(document.Size()), 0, typed.toStdString(), EditKind::Typing);
    QCOMPARE(QByteArray::fromStdString(SavedBytes(document, forced)),
             file + QByteArray::fromStdString(Encoded(forced, typed)));
}

QTEST_GUILESS_MAIN(TestDocumentFile)
#include "test_document_file.moc"
