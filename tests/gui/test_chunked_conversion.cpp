// The editor's conversions chunk by chunk (editor/chunked_conversion.h)
// against the whole-text functions, and the document's step for their result.
#include "chunked_conversion.h"
#include "document.h"
#include "text_encodings.h"
#include "unicode_conversions.h"

#include <QTest>

#include <optional>
#include <string>
#include <vector>

// Checks ConvertStoredRange, which converts a range of a ChunkedText, against the whole-text
// functions run on the same characters. Data slots supply storage encoding, UTF-8 text and
// operation; each test turns the text into stored bytes, builds the chunks and compares the
// result's bytes, encoding, end and flags. A result that the storage encoding cannot hold must
// come back as the entire text in UTF-8, so callers have to look at `whole` before they place it.
// Further tests cover progress, cancelling, the size limit, and undo and redo once a Document has
// taken the result.
Q_DECLARE_METATYPE(TextOperation)
Q_DECLARE_METATYPE(CipherMethod)

namespace {

// Tiny chunks and slabs: chunk borders fall inside characters and between CR
// and LF (which the text keeps together), slab borders inside pieces.
const ChunkLimits kTiny{5, 9, 2, 4096};

std::string Bytes(const ChunkedText& text)
{
    std::string out;
    text.CopyTo(0, text.Size(), out);
    return out;
}

// Brings stored bytes back to UTF-8, so that results in different encodings can be compared with
// one expected string.
std::string Decoded(TextEncoding storage, std::string_view bytes)
{
    if (storage == TextEncoding::Utf8) return std::string(bytes);
    std::string out;
    SingleByteToUtf8(storage, bytes, out);
    return out;
}

// The whole-text function the chunks must agree with; throws CipherTextError.
std::string Reference(TextOperation operation, CipherMethod method, std::string_view utf8)
{
    switch (operation) {
    case TextOperation::Upper: return UpperCaseUtf8(utf8);
    case TextOperation::Lower: return LowerCaseUtf8(utf8);
    case TextOperation::LatinToCyrillic: return TransposeLayoutUtf8(utf8, LayoutDirection::LatinToCyrillic);
    case TextOperation::CyrillicToLatin: return TransposeLayoutUtf8(utf8, LayoutDirection::CyrillicToLatin);
    case TextOperation::BothWays: return TransposeLayoutUtf8(utf8, LayoutDirection::BothWays);
    case TextOperation::Latinize: return LatinizeUtf8(utf8);
    case TextOperation::Encrypt: return ApplyCipherUtf8(method, CipherDirection::Encrypt, utf8, "pa$$");
    case TextOperation::Decrypt: return ApplyCipherUtf8(method, CipherDirection::Decrypt, utf8, "pa$$");
    }
    // Each case returns, so only a value without a case gets here.
    return {};
}

// The first character boundary at or after `pos`.
std::size_t Boundary(TextEncoding storage, std::string_view bytes, std::size_t pos)
{
    // In a single-byte encoding every offset is a boundary. In UTF-8 the loop steps over
    // continuation bytes, those of the form 10xxxxxx: "П" is D0 9F, so an offset on the 9F moves
    // one byte on.
    if (storage != TextEncoding::Utf8) return pos;
    while (pos < bytes.size() && (static_cast<unsigned char>(bytes[pos]) & 0xC0) == 0x80) ++pos;
    return pos;
}

} // namespace

class TestChunkedConversion : public QObject {
    Q_OBJECT
private slots:
    // QTest runs a slot once for each row that the slot of the same name ending in _data adds.
    void sameAsWholeText_data();
    void sameAsWholeText();
    void cancelAndProgress();
    void capacity_data();
    void capacity();
    void undoRedoOfTheStep_data();
    void undoRedoOfTheStep();
};

void TestChunkedConversion::sameAsWholeText_data()
{
    QTest::addColumn<TextEncoding>("storage");
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<TextOperation>("operation");
    QTest::addColumn<CipherMethod>("method");
    QTest::addColumn<bool>("selection");

    struct Fixture {
        const char* name;
        TextEncoding storage;
        std::string utf8;
    };
    const std::string russian = "Ghbdtn, vbh!\r\nПривет, Мир! Ёлка ёж щука\r\n\r\n[kt,] 12\n";
    // One copy of the line block is 71 bytes in UTF-8 and 52 in a single-byte Cyrillic encoding,
    // so 120 copies make 8520 or 6240 bytes.
    std::string repeated;
    for (int i = 0; i < 120; ++i) repeated += russian;   // past several slabs of kTiny
    // Every text must be convertible to its own storage encoding, or the row fails before any
    // conversion. The UTF-8 one carries invalid bytes on purpose: FF, and a lead byte D0 without
    // its continuation, once in the middle and once at the very end.
    const std::vector<Fixture> fixtures = {
        {"utf8", TextEncoding::Utf8, repeated + "«µ» é ł ß ı K 中文 😀 e\u0301 \xFF\xD0 end\xD0"},
        {"cp1251", TextEncoding::Cp1251, repeated + "«µ» \xC2\x98 \xE2\x80\xB0"},   // U+0098 and ‰
        {"koi8r", TextEncoding::Koi8r, repeated + "\xE2\x94\x80 ё #"},  // ─ (not in Windows-1251); # becomes №, not in KOI8-R
        // Ÿ and Cyrillic letters are not in ISO-8859-1: the whole text turns into UTF-8.
        {"latin1", TextEncoding::Latin1, "Müller ÿ straße ghbdtn\r\n" + repeated.substr(0, 14)},
    };
    struct Operation {
        const char* name;
        TextOperation operation;
        CipherMethod method;
    };
    // Straight only fills the column for the operations that are not ciphers: Reference passes the
    // method on for Encrypt and Decrypt alone.
    const std::vector<Operation> operations = {
        {"upper", TextOperation::Upper, CipherMethod::Straight},
        {"lower", TextOperation::Lower, CipherMethod::Straight},
        {"latin-to-cyrillic", TextOperation::LatinToCyrillic, CipherMethod::Straight},
        {"cyrillic-to-latin", TextOperation::CyrillicToLatin, CipherMethod::Straight},
        {"both-ways", TextOperation::BothWays, CipherMethod::Straight},
        {"latinize", TextOperation::Latinize, CipherMethod::Straight},
        {"encrypt-straight", TextOperation::Encrypt, CipherMethod::Straight},
        {"encrypt-recycler", TextOperation::Encrypt, CipherMethod::Recycler},
        {"decrypt-recycler", TextOperation::Decrypt, CipherMethod::Recycler},
        {"encrypt-zapper", TextOperation::Encrypt, CipherMethod::Zapper},
    };
    // Four texts, ten operations, each with and without a selection: 80 rows.
    for (const Fixture& fixture : fixtures)
        for (const Operation& operation : operations)
            for (const bool selection : {false, true})
                QTest::addRow("%s %s%s", fixture.name, operation.name, selection ? " selection" : "")
                    << fixture.storage << QByteArray::fromStdString(fixture.utf8) << operation.operation
                    << operation.method << selection;
}

void TestChunkedConversion::sameAsWholeText()
{
    QFETCH(TextEncoding, storage);
    QFETCH(QByteArray, utf8);
    QFETCH(TextOperation, operation);
    QFETCH(CipherMethod, method);
    QFETCH(bool, selection);

    std::string stored = utf8.toStdString();
    if (storage != TextEncoding::Utf8) {
        stored.clear();
        // placeholder
        QVERIFY(!Utf8ToSingleByte(utf8.toStdString(), storage, stored));
    }
    // placeholder
    const ChunkedText text(stored, kTiny);
    // A selection from inside the first line to inside the last one but one.
    const std::size_t from = selection ? Boundary(storage, stored, 7) : 0;
    // Needs at least 30 stored bytes, or the subtraction wraps round. The shortest text, the
    // Latin-1 one, has 38, which gives the range 7 to 8: the single letter ÿ. Its capital does not
    // fit the encoding, so even this one-byte range tests the change to UTF-8.
    const std::size_t to = selection ? Boundary(storage, stored, stored.size() - 30) : stored.size();

    // Stays empty when the whole-text function refuses the text; the chunked conversion then has
    // to refuse it too.
    std::optional<std::string> expected;
    QString refusal;
    try {
        expected = Reference(operation, method, Decoded(storage, std::string_view(stored).substr(from, to - from)));
    } catch (const CipherTextError& error) {
        refusal = error.what();
    }
    // Must equal the password inside Reference, or the cipher rows compare different results.
    const std::string password = "pa$$";
    ConversionProgress progress;
    try {
        const ConvertedText converted =
            ConvertStoredRange(text, from, to - from, storage, {operation, method, password}, &progress);
        QVERIFY2(expected, qPrintable("no refusal; expected: " + refusal));
        converted.text.CheckInvariants();
        QVERIFY(converted.text.Limits() == kTiny);
        std::string encoded;
        // Utf8ToSingleByte gives a false value on success. For UTF-8 storage the test stops before
        // the call, so `encoded` is filled on the next line instead.
        const bool fits = storage == TextEncoding::Utf8 || !Utf8ToSingleByte(*expected, storage, encoded);
        if (storage == TextEncoding::Utf8) encoded = *expected;
        QCOMPARE(converted.whole, !fits);
        // When the result fits, `text` holds the converted range alone and `end` is its length,
        // counted from the start of the range.
        if (fits) {
            QCOMPARE(converted.storage, storage);
            QCOMPARE(Bytes(converted.text), encoded);
            QCOMPARE(converted.end, encoded.size());
            QCOMPARE(converted.unchanged, encoded == stored.substr(from, to - from));
        } else {
            QCOMPARE(converted.storage, TextEncoding::Utf8);
            // Otherwise `text` holds everything: the part before the range and the part after it
            // are only re-encoded, and `end` is the offset in the new UTF-8 text where the
            // converted part stops.
            const std::string before = Decoded(storage, std::string_view(stored).substr(0, from));
            QCOMPARE(Bytes(converted.text), before + *expected + Decoded(storage, std::string_view(stored).substr(to)));
            QCOMPARE(converted.end, before.size() + expected->size());
            QVERIFY(!converted.unchanged);
        }
        // The bar has to finish full, whichever of the two forms the result took.
        QCOMPARE(progress.done.load(), progress.total.load());
    } catch (const CipherTextError& error) {
        // A refusal is right only if the reference refused as well, and with the same words. The
        // reference saw just the range, so a place named in the message counts from the start of
        // the range.
        QVERIFY2(!expected, error.what());
        QCOMPARE(QString(error.what()), refusal);
    }
}

void TestChunkedConversion::cancelAndProgress()
{
    // 3 MiB of ASCII, in chunks of the default limits. The bytes are the same in UTF-8 and KOI8-R,
    // so one text serves both calls.
    const std::string stored(3 << 20, 'a');
    const ChunkedText text(stored);
    ConversionProgress progress;
    const ConvertedText converted =
        ConvertStoredRange(text, 0, stored.size(), TextEncoding::Utf8, {TextOperation::Upper}, &progress);
    QCOMPARE(Bytes(converted.text), std::string(stored.size(), 'A'));
    QCOMPARE(progress.total.load(), stored.size());
    QCOMPARE(progress.done.load(), stored.size());

    // Set before the call, so the conversion has to notice the request by itself and throw instead
    // of returning a partial text.
    progress.cancel = true;
    QVERIFY_THROWS_EXCEPTION(ConversionCancelled, ConvertStoredRange(text, 0, stored.size(), TextEncoding::Koi8r,
                                                                     {TextOperation::Upper}, &progress));
}

void TestChunkedConversion::capacity_data()
{
    QTest::addColumn<TextEncoding>("storage");
    QTest::addColumn<TextOperation>("operation");
    // Signed, since the rows go below the result's size.
    QTest::addColumn<int>("slack"); // capacity less the result's size
    QTest::addColumn<bool>("fits");
    // "ghbdtn" in UTF-8 becomes "привет", twice its size.
    QTest::newRow("utf8 grows past") << TextEncoding::Utf8 << TextOperation::LatinToCyrillic << -1 << false;
    QTest::newRow("utf8 grows to it") << TextEncoding::Utf8 << TextOperation::LatinToCyrillic << 0 << true;
    // Latin-1 cannot hold Cyrillic: the whole text turns into UTF-8.
    QTest::newRow("latin1 into utf8 past") << TextEncoding::Latin1 << TextOperation::LatinToCyrillic << -1 << false;
    QTest::newRow("latin1 into utf8 to it") << TextEncoding::Latin1 << TextOperation::LatinToCyrillic << 0 << true;
    // The same size is always allowed, even over the capacity.
    QTest::newRow("same size over it") << TextEncoding::Cp1251 << TextOperation::Upper << -100 << true;
}

void TestChunkedConversion::capacity()
{
    QFETCH(TextEncoding, storage);
    QFETCH(TextOperation, operation);
    QFETCH(int, slack);
    QFETCH(bool, fits);
    // 319 bytes, 314 of them letters. On the Cyrillic layout each letter takes two bytes, so the
    // result is 2 * 314 + 5 = 633 bytes: a capacity of 632 must be refused and 633 accepted.
    const std::string utf8 = "ab ghbdtn\r\n" + std::string(300, 'x') + "\r\nghbdtn";
    std::string stored = utf8;
    if (storage != TextEncoding::Utf8) {
        stored.clear();
        QVERIFY(!Utf8ToSingleByte(utf8, storage, stored));
    }
    const ChunkedText text(stored, kTiny);
    const std::string expected = operation == TextOperation::Upper ? UpperCaseUtf8(utf8)
                                                                   : TransposeLayoutUtf8(utf8, LayoutDirection::LatinToCyrillic);
    ConversionRequest request(operation);
    // The sum is done in a signed type so that a negative slack subtracts; only the total becomes
    // a size.
    request.capacity = static_cast<std::size_t>(static_cast<long>(expected.size()) + slack);
    if (!fits) {
        QVERIFY_THROWS_EXCEPTION(TextTooLarge, ConvertStoredRange(text, 0, text.Size(), storage, request));
        return;
    }
    const ConvertedText converted = ConvertStoredRange(text, 0, text.Size(), storage, request);
    // Decoded by the encoding of the result, not of the source, because the Latin-1 rows come back
    // in UTF-8.
    QCOMPARE(Decoded(converted.storage, Bytes(converted.text)), expected);
}

void TestChunkedConversion::undoRedoOfTheStep_data()
{
    QTest::addColumn<TextEncoding>("storage");
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<TextOperation>("operation");
    QTest::addColumn<bool>("selection");
    QTest::newRow("utf8 whole") << TextEncoding::Utf8 << QByteArray("ghbdtn\r\nмир 😀\r\n") << TextOperation::Upper << false;
    QTest::newRow("cp1251 selection") << TextEncoding::Cp1251 << QByteArray("ghbdtn\r\nмир\r\n") << TextOperation::BothWays << true;
    QTest::newRow("latin1 into utf8") << TextEncoding::Latin1 << QByteArray("ghbdtn\r\nMüller\r\n") << TextOperation::LatinToCyrillic << true;
}

void TestChunkedConversion::undoRedoOfTheStep()
{
    QFETCH(TextEncoding, storage);
    QFETCH(QByteArray, utf8);
    QFETCH(TextOperation, operation);
    QFETCH(bool, selection);
    std::string stored;
    if (storage == TextEncoding::Utf8) stored = utf8.toStdString();
    else QVERIFY(!Utf8ToSingleByte(utf8.toStdString(), storage, stored));

    Document doc(kTiny);
    doc.Load(stored, storage);
    // The selection leaves out two bytes at each end. For the Windows-1251 row, 13 bytes long,
    // that is offset 2 and 9 bytes, which stops just before the last CR LF.
    const std::size_t from = selection ? 2 : 0, count = selection ? doc.Size() - 4 : doc.Size();
    ConvertedText converted = ConvertStoredRange(doc.Chunks(), from, count, storage, {operation});
    // A whole result replaces the entire document, not the selection; putting it at `from` would
    // double the text around it. The size is read here, before Replace changes it.
    const std::size_t pos = converted.whole ? 0 : from, removed = converted.whole ? doc.Size() : count;
    doc.Replace(StoragePos(pos), removed, std::move(converted.text), converted.storage);
    const std::string after = doc.Text();
    const TextEncoding afterStorage = doc.Storage();
    QVERIFY(after != stored);
    // Text and encoding change in one step, so a single Undo has to bring back both.
    QCOMPARE(doc.UndoSteps(), std::size_t(1));
    QVERIFY(doc.Modified());
    doc.CheckInvariants();

    QVERIFY(doc.Undo());
    QCOMPARE(doc.Text(), stored);
    QCOMPARE(doc.Storage(), storage);
    // Undo returns to the state that Load left, which counts as unmodified.
    QVERIFY(!doc.Modified());
    QVERIFY(doc.Redo());
    QCOMPARE(doc.Text(), after);
    QCOMPARE(doc.Storage(), afterStorage);
    doc.CheckInvariants();
}

// Needs only a core application object, so the test runs without a display.
QTEST_GUILESS_MAIN(TestChunkedConversion)
#include "test_chunked_conversion.moc"
