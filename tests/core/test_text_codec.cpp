// The storage codecs of the Unicode document: every byte sequence decodes into
// units and encodes back to itself, the code pages agree with the system's
// converter, and a text moves between storages exactly or says where it cannot.
#include "text_encodings.h"
#include "system_iconv.h"
#include "recognition.h"
#include "scan_level.h"
#include "text_codec.h"
#include "utf8_codec.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <optional>
#include <random>
#include <vector>


namespace {


// The system's converter; from UTF-8, a character the target lacks is left out.
std::optional<std::string> IconvLeavingOut(std::string_view input, const char* from, const char* to)
{
    // Without a callback for unconvertible input, a byte the source code page does not define
    // makes the whole conversion return nothing. The table test depends on that to tell undefined
    // bytes from defined ones.
    if (std::string_view(from) != "UTF-8") return Iconv(input, from, to);
    // The callback gets the input from the character the target lacks onwards and answers with the
    // number of bytes to skip. One character is decoded for its length, so a missing em dash drops
    // three bytes together and the conversion resumes at the next character.
    return Iconv(input, from, to, [](std::string_view rest) {
        char32_t ch = 0;
        std::size_t length = 1;
        DecodeUtf8Char(rest, ch, length);
        return length;
    });
}

std::string Std(const QByteArray& bytes) { return bytes.toStdString(); }

// "U+0041 !C0": characters, and invalid bytes by their hex code.
QString Describe(const std::vector<TextUnit>& units)
{
    QStringList parts;
    // For an invalid unit, ch holds the raw byte rather than a character, hence two hex digits
    // padded with zero: byte 0xC0 becomes "!C0".
    for (const TextUnit& u : units)
        parts << (u.invalid ? QStringLiteral("!%1").arg(u.ch, 2, 16, QLatin1Char('0')).toUpper()
                            : QString::fromStdString(CodePointName(u.ch)));
    return parts.join(' ');
}

std::vector<TextUnit> DecodeAll(const TextCodec& codec, std::string_view bytes)
{
    std::vector<TextUnit> units;
    // Passing true says that nothing follows these bytes, so a sequence cut short at the end comes
    // out as invalid bytes instead of being held back. The callback returns true to keep the
    // decoding going.
    codec.ForEachUnit(bytes, true, [&](const TextUnit& u) {
        units.push_back(u);
        return true;
    });
    return units;
}

std::string EncodeAll(const TextCodec& codec, const std::vector<TextUnit>& units)
{
    std::string out;
    // Four bytes hold the longest UTF-8 sequence, and Encode returns how many of them it wrote.
    // Invalid units write their original byte, which is what lets broken input come back
    // unchanged.
    char buffer[4];
    for (const TextUnit& u : units) out.append(buffer, codec.Encode(u, buffer));
    return out;
}

// Decodes in pieces of `piece` bytes, as a reader of chunks would, carrying
// a cut-off sequence to the next piece.
std::vector<TextUnit> DecodeInPieces(const TextCodec& codec, std::string_view bytes, std::size_t piece)
{
    std::vector<TextUnit> units;
    std::string carried;
    // The piece must be at least one byte, or the loop would not advance. With pieces of four on
    // "A Ж €" without the spaces, the first call gets 41 D0 96 E2, consumes three bytes and
    // carries E2; the second gets E2 82 AC and whatever follows.
    for (std::size_t at = 0; at < bytes.size() || !carried.empty();) {
        const std::size_t take = std::min(piece, bytes.size() - at);
        carried.append(bytes.substr(at, take));
        at += take;
        const bool atEnd = at == bytes.size();
        // Only the last piece is decoded as final. Before that, a cut-off sequence has to be
        // reported and left unconsumed, otherwise its first bytes would become invalid units
        // although their tail is in the next piece.
        const DecodeProgress p = codec.ForEachUnit(carried, atEnd, [&](const TextUnit& u) {
            units.push_back(u);
            return true;
        });
        if (!atEnd) {
            if (!p.cutOff && p.bytes != carried.size()) return {}; // stopped for no reason
        }
        // Consumed bytes leave the front, so what remains is the start of the cut sequence. If
        // anything remains after the final piece, the empty result makes the caller's comparison
        // fail.
        carried.erase(0, p.bytes);
        if (atEnd && !carried.empty()) return {};
    }
    return units;
}

// The literal is split before B because B is a hex digit and would otherwise extend the \x82
// escape. The text is 27 bytes long: 11 valid ones first, then 15 invalid bytes and the letter B.
// It holds no zero byte, so it can be passed on as a plain C string.
const char* kMixedUtf8 = "A\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80z"  // A Ж € 😀 z
                         "\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80\x80" // overlong, surrogate, too big, stray
                         "\xE2\x82" "B\xF0\x9F\x98";                // cut short, then at the end

QStringList RegularFiles(const QString& folder, int limit)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    // The limit counts accepted files, in the order the iterator yields them. Sorting afterwards
    // orders the result but does not decide which files were picked.
    while (it.hasNext() && files.size() < limit) {
        const QString path = it.next();
        if (path.endsWith(".gz") || path.endsWith(".xz") || path.endsWith(".bz2")) continue;
        // Files above 4 << 20 = 4194304 bytes are left out, which bounds the memory and time of
        // the test that reads whole files.
        if (QFileInfo(path).size() > (4 << 20)) continue;
        files << path;
    }
    files.sort();
    return files;
}

std::optional<std::string> Unpack(const QString& catalogue)
{
    QProcess process;
    // msgunfmt turns a compiled gettext catalogue back into text on its standard output.
    process.start("msgunfmt", {catalogue});
    // A program that does not start, runs longer than 60 seconds or ends with an error gives no
    // text, and the caller then passes over that catalogue.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) return std::nullopt;
    return process.readAllStandardOutput().toStdString();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test of its own: it fills the table of rows for the slot of the same name, which then runs once
// per row and reads its row with QFETCH.
class TestTextCodec : public QObject {
    Q_OBJECT
private slots:
    void tablesAreBijectionsThatAgreeWithIconv_data();
    void tablesAreBijectionsThatAgreeWithIconv();
    void decodesUtf8_data();
    void decodesUtf8();
    void decodingCarriesCutSequencesAcrossPieces();
    void unitStartsAgreeWithForwardDecoding_data();
    void unitStartsAgreeWithForwardDecoding();
    void encodesCharacters_data();
    void encodesCharacters();
    void singleByteGoesToUtf8Exactly_data();
    void singleByteGoesToUtf8Exactly();
    void findsWhatACodePageLacks_data();
    void findsWhatACodePageLacks();
    void convertsUtf16OnlyWhenExact_data();
    void convertsUtf16OnlyWhenExact();
    void scansUtf8ChunkByChunk_data();
    void scansUtf8ChunkByChunk();
    void scanLevelsCountAlike_data();
    void scanLevelsCountAlike();
    void names();
    void realFilesRoundTrip_data();
    void realFilesRoundTrip();
};

void TestTextCodec::tablesAreBijectionsThatAgreeWithIconv_data()
{
    QTest::addColumn<TextEncoding>("encoding");
    // The row is named after the iconv name, so a failure says which code page it concerns. The
    // same rows serve singleByteGoesToUtf8Exactly.
    for (const TextEncoding e : kSingleByteEncodings) QTest::newRow(IconvName(e)) << e;
}

void TestTextCodec::tablesAreBijectionsThatAgreeWithIconv()
{
    QFETCH(TextEncoding, encoding);
    const SingleByteTable& table = SingleByteTableOf(encoding);
    const TextCodec codec(encoding);
    int undefined = 0;
    for (int b = 0; b < 256; ++b) {
        const char32_t ch = table.toUnicode[b];
        // Going from byte to character and back to the same byte for all 256 values proves that no
        // two bytes share a character. Converting a code page to Unicode and back loses nothing
        // because of this.
        QCOMPARE(table.ByteOf(ch), b);
        char out[4];
        QCOMPARE(codec.Encode(ch, out), std::size_t{1});
        QCOMPARE(static_cast<unsigned char>(out[0]), static_cast<unsigned char>(b));

        // One byte is converted at a time, so a failed conversion points at exactly this byte as
        // undefined.
        const auto reference = IconvLeavingOut(std::string(1, static_cast<char>(b)), IconvName(encoding), "UTF-8");
        if (!reference) {
            // Undefined in the code page: the C1 control of the same value.
            QVERIFY2(b >= 0x80 && b < 0xA0, qPrintable(QString::number(b, 16)));
            // Mapping an undefined byte to the control of equal value keeps the table complete.
            // Byte 0x98 in Windows-1251 becomes U+0098 and can be written back.
            QCOMPARE(ch, static_cast<char32_t>(b));
            ++undefined;
            continue;
        }
        char32_t expected = 0;
        std::size_t length = 0;
        QCOMPARE(DecodeUtf8Char(*reference, expected, length), Utf8Result::Ok);
        QVERIFY2(ch == expected, qPrintable(QStringLiteral("byte %1: U+%2, iconv U+%3")
                                                .arg(b, 2, 16)
                                                .arg(ch, 4, 16)
                                                .arg(expected, 4, 16)));
    }
    // Windows-1252 leaves five bytes undefined: 81, 8D, 8F, 90 and 9D. The limit keeps a converter
    // that rejects most of the range 0x80 to 0x9F from passing as a code page full of gaps.
    QVERIFY(undefined <= 5);
}

void TestTextCodec::decodesUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("units");
    QTest::newRow("latin and cyrillic") << QByteArray("Ab \xD0\x96\xD1\x91") << "U+0041 U+0062 U+0020 U+0416 U+0451";
    QTest::newRow("greek, cjk, emoji") << QByteArray("\xCE\xB1\xE4\xB8\xAD\xF0\x9F\x98\x80")
                                       << "U+03B1 U+4E2D U+1F600";
    // The length is given because a byte array built from a plain literal would end at the zero
    // byte, here before its first character.
    QTest::newRow("byte 0 and controls") << QByteArray("\0\x1B\x7F", 3) << "U+0000 U+001B U+007F";
    // These are the borders between sequence lengths and the end of Unicode: the first and last
    // two-byte characters, the first and last three-byte ones, and the highest code point.
    QTest::newRow("edges") << QByteArray("\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF")
                           << "U+0080 U+07FF U+0800 U+FFFF U+10FFFF";
    // C0 AF would carry the bits of 0x2F, a slash that fits in one byte. Such a spelling is
    // refused, and each of its bytes becomes an invalid unit of its own, so that encoding can
    // restore the exact bytes.
    QTest::newRow("overlong two") << QByteArray("\xC0\xAF\xC1\xBF") << "!C0 !AF !C1 !BF";
    QTest::newRow("overlong three") << QByteArray("\xE0\x80\xAF") << "!E0 !80 !AF";
    QTest::newRow("overlong four") << QByteArray("\xF0\x8F\xBF\xBF") << "!F0 !8F !BF !BF";
    // ED A0 80 has the form of a three-byte sequence but spells U+D800, half of a UTF-16 pair. The
    // decoder has to check the value as well as the shape of the bytes.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80x") << "!ED !A0 !80 U+0078";
    // F4 90 80 80 would be U+110000, the first value past the range. F5 can only start values that
    // are higher still.
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80\xF5\x80") << "!F4 !90 !80 !80 !F5 !80";
    QTest::newRow("stray continuation") << QByteArray("a\x80\xBF" "b") << "U+0061 !80 !BF U+0062";
    QTest::newRow("never valid") << QByteArray("\xFE\xFF") << "!FE !FF";
    // The letter after the broken sequence must survive. A decoder that trusted the length
    // announced by E2 would swallow it as the third byte.
    QTest::newRow("cut short before ASCII") << QByteArray("\xE2\x82" "A") << "!E2 !82 U+0041";
    QTest::newRow("cut short at the end") << QByteArray("a\xF0\x9F\x98") << "U+0061 !F0 !9F !98";
}

void TestTextCodec::decodesUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, units);
    const TextCodec codec(TextEncoding::Utf8);
    const std::string input = Std(bytes);
    const auto decoded = DecodeAll(codec, input);
    QCOMPARE(Describe(decoded), units);
    // The round trip holds for broken input too, since each unit remembers either a character in
    // its shortest form or the raw byte.
    QCOMPARE(EncodeAll(codec, decoded), input);

    // The array form stops when it is full and says how far it got.
    std::vector<TextUnit> some(2);
    // In the row "greek, cjk, emoji" the two units are U+03B1 and U+4E2D, so the result is 2 units
    // and 2 + 3 = 5 bytes, and a caller can go on decoding at byte 5.
    const DecodeProgress p = codec.Decode(input, some.data(), some.size());
    QCOMPARE(p.units, std::min<std::size_t>(2, decoded.size()));
    QCOMPARE(p.bytes, std::size_t{decoded[0].length} + (decoded.size() > 1 ? decoded[1].length : 0));
}

void TestTextCodec::decodingCarriesCutSequencesAcrossPieces()
{
    const TextCodec codec(TextEncoding::Utf8);
    const std::string bytes = kMixedUtf8;
    const auto whole = DecodeAll(codec, bytes);

    // Cut mid-sequence: the span stops before it, and the rest continues.
    const std::string_view first = std::string_view(bytes).substr(0, 4); // A, Ж, half of €
    // Passing false says that more bytes may follow. The four bytes are 41 D0 96 E2: two units
    // take three bytes, and E2 stays with the caller to be prefixed to the next chunk.
    const DecodeProgress p = codec.ForEachUnit(first, false, [](const TextUnit&) { return true; });
    QVERIFY(p.cutOff);
    QCOMPARE(p.bytes, std::size_t{3});
    QCOMPARE(p.units, std::size_t{2});

    // With sizes from one byte to the whole text, each multi-byte sequence is cut at each of its
    // inner positions, including the malformed ones, where it is harder to tell a cut from an
    // error.
    for (std::size_t piece = 1; piece <= bytes.size(); ++piece)
        QVERIFY2(Describe(DecodeInPieces(codec, bytes, piece)) == Describe(whole), qPrintable(QString::number(piece)));
}

void TestTextCodec::unitStartsAgreeWithForwardDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("mixed") << QByteArray(kMixedUtf8);
    // The four 80 bytes follow a complete euro sign. A search backwards from offset 3 meets the
    // lead E2 at offset 0, but that unit ends before offset 3, so the answer has to be 3 itself.
    QTest::newRow("continuation run") << QByteArray("\xE2\x82\xAC\x80\x80\x80\x80" "a\xBF");
    // A lead byte with no tail is a unit of one byte. Looking back from the emoji's tail must stop
    // at the second F0, not at the first.
    QTest::newRow("leads without tails") << QByteArray("\xC3\xE2\xF0\xF0\x9F\x98\x80\xC3");
    QTest::newRow("emoji at the end") << QByteArray("x\xF0\x9F\x98\x80");
}

void TestTextCodec::unitStartsAgreeWithForwardDecoding()
{
    QFETCH(QByteArray, bytes);
    const std::string input = Std(bytes);
    const TextCodec codec(TextEncoding::Utf8);
    std::vector<std::size_t> startOf(input.size());
    std::size_t at = 0;
    for (const TextUnit& u : DecodeAll(codec, input)) {
        // Each byte is mapped to the start of the unit that contains it, as forward decoding found
        // it. For "x" and an emoji the table is 0 1 1 1 1.
        for (std::size_t k = 0; k < u.length; ++k) startOf[at + k] = at;
        at += u.length;
    }
    // The unit lengths must add up to the input, or some entries of the table would not have been
    // filled in.
    QCOMPARE(at, input.size());
    for (std::size_t offset = 0; offset < input.size(); ++offset)
        QVERIFY2(codec.UnitStart(input, offset) == startOf[offset], qPrintable(QString::number(offset)));
    // In a single-byte storage each byte is a unit, so an offset is its own start whatever the
    // bytes are.
    QCOMPARE(TextCodec(TextEncoding::Koi8r).UnitStart(input, 3), std::size_t{3});
}

void TestTextCodec::encodesCharacters_data()
{
    QTest::addColumn<TextEncoding>("storage");
    QTest::addColumn<uint>("ch");
    QTest::addColumn<QByteArray>("bytes"); // empty: the storage lacks it
    QTest::newRow("euro in UTF-8") << TextEncoding::Utf8 << 0x20ACu << QByteArray("\xE2\x82\xAC");
    QTest::newRow("emoji in UTF-8") << TextEncoding::Utf8 << 0x1F600u << QByteArray("\xF0\x9F\x98\x80");
    QTest::newRow("U+07FF in UTF-8") << TextEncoding::Utf8 << 0x7FFu << QByteArray("\xDF\xBF");
    // A surrogate is not a character, so Encode writes nothing for it, although its bits would fit
    // a three-byte sequence.
    QTest::newRow("surrogate in UTF-8") << TextEncoding::Utf8 << 0xD800u << QByteArray();
    QTest::newRow("past U+10FFFF") << TextEncoding::Utf16Le << 0x110000u << QByteArray();
    QTest::newRow("euro in Windows-1252") << TextEncoding::Cp1252 << 0x20ACu << QByteArray("\x80");
    QTest::newRow("euro in ISO-8859-1") << TextEncoding::Latin1 << 0x20ACu << QByteArray();
    QTest::newRow("Zhe in KOI8-R") << TextEncoding::Koi8r << 0x416u << QByteArray("\xF6");
    QTest::newRow("Ghe with upturn in KOI8-R") << TextEncoding::Koi8r << 0x490u << QByteArray();
    QTest::newRow("Ghe with upturn in KOI8-U") << TextEncoding::Koi8u << 0x490u << QByteArray("\xBD");
    // This is the writing side of the rule for undefined bytes: the control U+0098 encodes to the
    // byte that Windows-1251 leaves undefined.
    QTest::newRow("C1 0x98 in Windows-1251") << TextEncoding::Cp1251 << 0x98u << QByteArray("\x98");
    QTest::newRow("em dash in CP866") << TextEncoding::Cp866 << 0x2014u << QByteArray();
    QTest::newRow("Zhe in Windows-1252") << TextEncoding::Cp1252 << 0x416u << QByteArray();
}

void TestTextCodec::encodesCharacters()
{
    QFETCH(TextEncoding, storage);
    QFETCH(uint, ch);
    QFETCH(QByteArray, bytes);
    const TextCodec codec(storage);
    char out[4];
    const std::size_t n = codec.Encode(static_cast<char32_t>(ch), out);
    // Encode returns 0 for a character the storage lacks, which gives an empty array and matches
    // the empty expectation. CanEncode has to give the same verdict without writing.
    QCOMPARE(QByteArray(out, static_cast<qsizetype>(n)), bytes);
    QCOMPARE(codec.CanEncode(static_cast<char32_t>(ch)), !bytes.isEmpty());
}

void TestTextCodec::singleByteGoesToUtf8Exactly_data() { tablesAreBijectionsThatAgreeWithIconv_data(); }

void TestTextCodec::singleByteGoesToUtf8Exactly()
{
    QFETCH(TextEncoding, encoding);
    std::string all;
    for (int b = 255; b >= 0; --b) all += static_cast<char>(b);
    // The text already in the output shows that the conversions append and do not clear it. Its
    // five ASCII characters are the same in the code pages, so they return unchanged in front of
    // the 256 bytes.
    std::string utf8 = "kept ";
    SingleByteToUtf8(encoding, all, utf8);
    QVERIFY(ScanUtf8(utf8).Valid());
    QCOMPARE(DecodeAll(TextCodec(TextEncoding::Utf8), utf8.substr(5)).size(), std::size_t{256});
    QVERIFY(!FindUnencodable(utf8, encoding));
    std::string back;
    // An empty result means that no problem was found, so the negation checks for success.
    QVERIFY(!Utf8ToSingleByte(utf8, encoding, back));
    QCOMPARE(back, "kept " + all);
}

void TestTextCodec::findsWhatACodePageLacks_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<TextEncoding>("target");
    QTest::addColumn<int>("offset"); // -1: it all fits
    QTest::addColumn<uint>("ch");
    QTest::addColumn<bool>("invalid");
    // Offsets count bytes of UTF-8, not characters. Six Cyrillic letters take 12 bytes, the comma
    // and space bring that to 14, three letters to 20 and a space to 21, which is where the dash
    // begins.
    const QByteArray russian = "Привет, мир — «ёлка» €";
    QTest::newRow("all in Windows-1251") << russian << TextEncoding::Cp1251 << -1 << 0u << false;
    QTest::newRow("dash not in KOI8-R") << russian << TextEncoding::Koi8r << 21 << 0x2014u << false;
    QTest::newRow("dash not in CP866") << russian << TextEncoding::Cp866 << 21 << 0x2014u << false;
    QTest::newRow("Cyrillic not in Windows-1252") << russian << TextEncoding::Cp1252 << 0 << 0x41Fu << false;
    QTest::newRow("invalid byte") << QByteArray("abc\xFF" "d") << TextEncoding::Latin1 << 3 << 0xFFu << true;
    // Two Cyrillic letters and a space take five bytes, so the letter U+0491 is found at offset 5.
    // KOI8-U has it and KOI8-R does not.
    QTest::newRow("Ukrainian in KOI8-R") << QByteArray("Ще \xD2\x91") << TextEncoding::Koi8r << 5 << 0x491u << false;
    QTest::newRow("Ukrainian in KOI8-U") << QByteArray("Ще \xD2\x91") << TextEncoding::Koi8u << -1 << 0u << false;
    // A sequence cut short is reported at its first byte, as an invalid unit holding E2, not at
    // the end of the text.
    QTest::newRow("cut short at the end") << QByteArray("ok\xE2\x82") << TextEncoding::Cp1251 << 2 << 0xE2u << true;
}

void TestTextCodec::findsWhatACodePageLacks()
{
    QFETCH(QByteArray, utf8);
    QFETCH(TextEncoding, target);
    QFETCH(int, offset);
    QFETCH(uint, ch);
    QFETCH(bool, invalid);
    const std::string text = Std(utf8);
    const auto problem = FindUnencodable(text, target);
    std::string out;
    const auto stopped = Utf8ToSingleByte(text, target, out);
    // The search and the conversion must agree on whether there is a problem. This check also
    // makes it valid to read both results further down.
    QCOMPARE(stopped.has_value(), problem.has_value());
    if (offset < 0) {
        QVERIFY(!problem);
        // When the whole text fits, the output must equal that of the system's converter byte for
        // byte.
        QCOMPARE(*IconvLeavingOut(text, "UTF-8", IconvName(target)), out);
        return;
    }
    QVERIFY(problem);
    QCOMPARE(problem->offset, static_cast<std::size_t>(offset));
    QCOMPARE(problem->unit.ch, static_cast<char32_t>(ch));
    QCOMPARE(problem->unit.invalid, invalid);
    QCOMPARE(stopped->offset, problem->offset);
    // What came before the problem was converted.
    QCOMPARE(out, *IconvLeavingOut(text.substr(0, problem->offset), "UTF-8", IconvName(target)));
}

void TestTextCodec::convertsUtf16OnlyWhenExact_data()
{
    QTest::addColumn<QByteArray>("utf16"); // little-endian, no mark
    QTest::addColumn<bool>("exact");
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("ascii and Cyrillic") << QByteArray("A\0\x16\x04", 4) << true << QByteArray("A\xD0\x96");
    // The units are D83D and DE00. Their low ten bits are 3D and 200, so the character is 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600.
    QTest::newRow("surrogate pair") << QByteArray("\x3D\xD8\x00\xDE", 4) << true << QByteArray("\xF0\x9F\x98\x80");
    QTest::newRow("byte 0") << QByteArray("\0\0", 2) << true << QByteArray("\0", 1);
    // A half pair or an odd byte has no UTF-8 form that would lead back to the same bytes, so the
    // conversion must refuse the input instead of replacing anything.
    QTest::newRow("high surrogate at the end") << QByteArray("A\0\x3D\xD8", 4) << false << QByteArray();
    QTest::newRow("high surrogate then a letter") << QByteArray("\x3D\xD8" "A\0", 4) << false << QByteArray();
    QTest::newRow("lone low surrogate") << QByteArray("\x00\xDE" "A\0", 4) << false << QByteArray();
    QTest::newRow("odd length") << QByteArray("A\0B", 3) << false << QByteArray();
}

void TestTextCodec::convertsUtf16OnlyWhenExact()
{
    QFETCH(QByteArray, utf16);
    QFETCH(bool, exact);
    QFETCH(QByteArray, utf8);
    // The rows are written in little-endian order. Swapping each pair of bytes gives the
    // big-endian input, and the last byte of an odd length stays where it is.
    for (const bool bigEndian : {false, true}) {
        std::string input = Std(utf16);
        if (bigEndian)
            for (std::size_t i = 0; i + 1 < input.size(); i += 2) std::swap(input[i], input[i + 1]);
        std::string out;
        QCOMPARE(Utf16ToUtf8(input, bigEndian, out), exact);
        const TextEncoding file = bigEndian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le;
        // FileToStorage works on the bytes of a file with the byte order mark in front, whereas
        // Utf16ToUtf8 takes the text alone. Both have to agree on what is exact.
        const std::string withMark = std::string(ByteOrderMark(file)) + input;
        QCOMPARE(FileToStorage(withMark, file).has_value(), exact);
        // A refused input has no storage form, so the checks below, which read the optional
        // results, apply to exact rows only.
        if (!exact) continue;
        QCOMPARE(out, Std(utf8));
        std::string back;
        QVERIFY(Utf8ToUtf16(out, bigEndian, back));
        QCOMPARE(back, input);
        QCOMPARE(*StorageToFile(*FileToStorage(withMark, file), file), withMark);
    }
    std::string sink;
    // An invalid byte in UTF-8 storage has no counterpart in UTF-16, so this direction can fail as
    // well.
    QVERIFY(!Utf8ToUtf16("a\xFF", false, sink));
}

void TestTextCodec::scansUtf8ChunkByChunk_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("invalid");
    QTest::addColumn<int>("multiByte");
    QTest::addColumn<int>("control");
    QTest::addColumn<int>("firstInvalid");
    // Escape, tab, carriage return, line feed, form feed and vertical tab occur in ordinary text
    // and logs and do not count as control bytes. The 13 multi-byte characters are the Cyrillic
    // letters: 6 + 1 + 6.
    const QByteArray log = "\x1B[31mОшибка\x1B[0m\tв строке 12\r\n\f\v";
    QTest::newRow("coloured log") << log << 0 << 13 << 0 << -1;
    QTest::newRow("mixed") << QByteArray(kMixedUtf8) << 15 << 3 << 0 << 11;
    QTest::newRow("controls in a long ASCII run")
        << QByteArray("0123456789abcdef\x01" "0123456789abcdef\x7F\0 0123456789abcdef", 52) << 0 << 0 << 3 << -1;
    QTest::newRow("late invalid byte") << QByteArray(40, 'x') + "\xD0" + QByteArray(20, 'y') << 1 << 0 << 0 << 40;
    // A two-byte sequence across sixteen-byte blocks, followed by what only goes unit by unit.
    const QByteArray fifteen(15, 'a');
    QTest::newRow("pair across blocks, then a longer one") << fifteen + "Ж€" + QByteArray(20, 'b') << 0 << 2 << 0 << -1;
    // The lead D0 is the last byte of the first block and FF the first of the next. Both are
    // invalid, and the first invalid offset must be 15, so the scan has to remember where the open
    // sequence began.
    QTest::newRow("lead across blocks, then a stray byte") << fifteen + "\xD0\xFF" + QByteArray(20, 'c') << 2 << 0 << 0 << 15;
    QTest::newRow("pair across the last blocks") << fifteen + "Ж" << 0 << 1 << 0 << -1;
    // Each Cyrillic letter here is a single byte from C0 upwards, and none is followed by a
    // continuation byte. All 36 are therefore invalid, starting at offset 0.
    QTest::newRow("Windows-1251 text")
        << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xDD\xF2\xEE \xF2\xE5\xEA\xF1\xF2 \xE2 "
                      "\xEA\xEE\xE4\xE8\xF0\xEE\xE2\xEA\xE5 Windows-1251, \xEE\xED \xE4\xEB\xE8\xED\xED\xFB\xE9.")
        << 36 << 0 << 0 << 0;
    QTest::newRow("stray byte, then a pair across blocks") << "\xFF" + QByteArray(14, 'a') + "Ж" + QByteArray(20, 'b') << 1 << 1 << 0 << 0;
    QTest::newRow("controls among Cyrillic") << QByteArray("Ошибка\x01\x02 в строке\x7F двенадцать\x1F конец") << 0 << 28 << 4 << -1;
}

void TestTextCodec::scansUtf8ChunkByChunk()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, invalid);
    QFETCH(int, multiByte);
    QFETCH(int, control);
    QFETCH(int, firstInvalid);
    const std::string input = Std(bytes);
    // The level set here applies to the scans that follow, so the same expectations are checked
    // with the baseline and with the best level of this machine. Where both are the same, the
    // checks simply run twice.
    for (const ScanLevel level : {ScanLevel::Sse2, BestScanLevel()}) {
    SetScanLevel(level);
    const Utf8Stats whole = ScanUtf8(input);
    QCOMPARE(whole.bytes, input.size());
    QCOMPARE(whole.invalidBytes, static_cast<std::size_t>(invalid));
    QCOMPARE(whole.multiByteCharacters, static_cast<std::size_t>(multiByte));
    QCOMPARE(whole.controlBytes, static_cast<std::size_t>(control));
    QCOMPARE(whole.firstInvalid, firstInvalid < 0 ? std::string_view::npos : static_cast<std::size_t>(firstInvalid));
    std::size_t invalidUnits = 0;
    // An invalid unit is one byte long, so the number of invalid units from the codec can be
    // compared with the scanner's count of invalid bytes.
    for (const TextUnit& u : DecodeAll(TextCodec(TextEncoding::Utf8), input)) invalidUnits += u.invalid;
    QCOMPARE(invalidUnits, whole.invalidBytes);

    for (std::size_t piece = 1; piece <= 5; ++piece) {
        Utf8Scanner scanner;
        for (std::size_t at = 0; at < input.size(); at += piece) scanner.Feed(std::string_view(input).substr(at, piece));
        // An empty chunk must change nothing, even while a sequence is still open from the chunk
        // before. Finish is what settles such a sequence as invalid.
        scanner.Feed({});
        const Utf8Stats pieces = scanner.Finish();
        QCOMPARE(pieces.invalidBytes, whole.invalidBytes);
        QCOMPARE(pieces.multiByteCharacters, whole.multiByteCharacters);
        QCOMPARE(pieces.controlBytes, whole.controlBytes);
        QCOMPARE(pieces.firstInvalid, whole.firstInvalid);
        QCOMPARE(pieces.bytes, whole.bytes);
    }
    // Once a file is unlikely to be UTF-8 its control bytes count as before,
    // and the rest gives bounds on its characters and stray bytes.
    for (std::size_t half = 0; half <= input.size(); half += 7) {
        Utf8Scanner scanner;
        scanner.Feed(std::string_view(input).substr(0, half));
        // The switch can fall in the middle of a sequence, since the split moves in steps of seven
        // bytes regardless of characters.
        scanner.CountControlsOnly();
        for (std::size_t at = half; at < input.size(); at += 20) scanner.Feed(std::string_view(input).substr(at, 20));
        const Utf8Stats bounded = scanner.Finish();
        QCOMPARE(bounded.controlBytes, whole.controlBytes);
        QCOMPARE(bounded.bytes, whole.bytes);
        // After the switch the counts are no longer exact. Adding the unchecked leads gives an
        // upper bound on the characters, and adding the surely stray bytes gives a lower bound on
        // the invalid ones.
        QVERIFY(bounded.multiByteCharacters + bounded.uncheckedLeads >= whole.multiByteCharacters);
        QVERIFY(bounded.invalidBytes + bounded.surelyStray <= whole.invalidBytes);
    }
    }
    SetScanLevel(BestScanLevel());
}

// Random texts of every kind of unit, blocks of the vector scans cut
// anywhere: each level counts what the codec decodes, in pieces of any size,
// and the bounds counted without the units are the same at each level.
void TestTextCodec::scanLevelsCountAlike_data()
{
    QTest::addColumn<int>("seed");
    for (int seed = 1; seed <= 12; ++seed) QTest::newRow(qPrintable(QString::number(seed))) << seed;
}

void TestTextCodec::scanLevelsCountAlike()
{
    QFETCH(int, seed);
    // The generator yields the same sequence for the same seed on each platform, so a failing row
    // can be repeated by its name.
    std::mt19937 random(static_cast<unsigned>(seed));
    const std::vector<std::string> pieces = {
        "a", "Ж", "€", "😀", " ", "\r\n", "\x01", "\x1B", "\x7F", "\xFF", "\xC0\x80", "\xD0", "\x80", "\xE2\x82",
        "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF0\x9F\x98", "\xE0\x9F\x80", "\xF5\x80",
        std::string(40, 'x'), "Съешь же ещё этих мягких французских булок", "日本語のテキスト",
        "\xD1\xFA\xE5\xF8\xFC \xE6\xE5", // Windows-1251
        "\x91\xEA\xA5\xE8\xEC \xA6\xA5", // CP866: letters that are continuation bytes
    };
    // Mostly one kind of text, so that whole blocks of it come up.
    std::string text;
    // Two draws out of three add this main piece and the third picks any piece, possibly the main
    // one again. The text ends once it reaches 3000 bytes.
    const std::size_t main = random() % pieces.size();
    while (text.size() < 3000) text += pieces[random() % 3 ? main : random() % pieces.size()];

    Utf8Stats expected;
    const TextCodec codec(TextEncoding::Utf8);
    for (const TextUnit& u : DecodeAll(codec, text)) {
        // The offset of the first invalid byte is taken from the bytes counted so far. That is
        // right only because the unit's length is added at the end of the loop body.
        if (u.invalid && expected.invalidBytes++ == 0) expected.firstInvalid = expected.bytes;
        expected.multiByteCharacters += !u.invalid && u.length > 1;
        // Controls are the values below 0x20 and 0x7F, except 9 to 13 and 0x1B. So 0x01 counts, a
        // line feed does not, and neither does an invalid byte.
        expected.controlBytes += !u.invalid && u.ch < 0x80 && ((u.ch < 0x20 && !(u.ch >= 9 && u.ch <= 13) && u.ch != 0x1B) || u.ch == 0x7F);
        expected.bytes += u.length;
    }
    std::vector<Utf8Stats> bounds;
    for (const ScanLevel level : {ScanLevel::Sse2, BestScanLevel()}) {
        SetScanLevel(level);
        for (int round = 0; round < 4; ++round) {
            Utf8Scanner scanner;
            for (std::size_t at = 0; at < text.size();) {
                // Round 0 feeds the text whole, round 1 in pieces of 1 to 7 bytes, and the last
                // two in pieces of 1 to 300, which mixes cuts within sequences with runs long
                // enough for whole blocks.
                const std::size_t piece = round == 0 ? text.size() : 1 + random() % (round == 1 ? 7 : 300);
                scanner.Feed(std::string_view(text).substr(at, piece));
                at += piece;
            }
            const Utf8Stats got = scanner.Finish();
            QCOMPARE(got.bytes, expected.bytes);
            QCOMPARE(got.invalidBytes, expected.invalidBytes);
            QCOMPARE(got.firstInvalid, expected.firstInvalid);
            QCOMPARE(got.multiByteCharacters, expected.multiByteCharacters);
            QCOMPARE(got.controlBytes, expected.controlBytes);
        }
        Utf8Scanner bounded;
        // Called before the first Feed, so the entire text is measured by the bounds. One result
        // per level is kept, and the two are compared after the loop.
        bounded.CountControlsOnly();
        for (std::size_t at = 0; at < text.size(); at += 97) bounded.Feed(std::string_view(text).substr(at, 97));
        bounds.push_back(bounded.Finish());
    }
    SetScanLevel(BestScanLevel());
    QCOMPARE(bounds.front().uncheckedLeads, bounds.back().uncheckedLeads);
    QCOMPARE(bounds.front().surelyStray, bounds.back().surelyStray);
    QCOMPARE(bounds.front().controlBytes, expected.controlBytes);
    QCOMPARE(bounds.back().controlBytes, expected.controlBytes);
}

void TestTextCodec::names()
{
    for (const TextEncoding e : kAllTextEncodings) {
        QVERIFY(TextEncodingFromName(EncodingCommandName(e)) == e);
        // Display names are accepted as well as command names, and the upper-case form shows that
        // the lookup ignores case.
        QVERIFY(TextEncodingFromName(QString::fromUtf8(EncodingDisplayName(e).data()).toUpper().toStdString()) == e);
    }
    for (const Encoding old : kAllEncodings) {
        // Both enumerations must show the same names for the same encoding, so a conversion
        // between them does not change what a user sees or types.
        QCOMPARE(EncodingDisplayName(ToTextEncoding(old)), EncodingDisplayName(old));
        QCOMPARE(EncodingCommandName(ToTextEncoding(old)), EncodingCommandName(old));
    }
    QVERIFY(TextEncodingFromName("Latin1") == TextEncoding::Latin1);
    QVERIFY(TextEncodingFromName("IBM866") == TextEncoding::Cp866);
    QVERIFY(!TextEncodingFromName("utf-32"));
}

void TestTextCodec::realFilesRoundTrip_data()
{
    // A source starting with a slash is a folder to search. Anything else is a language directory
    // under /usr/share/locale.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("convertTo"); // an iconv name, or empty
    QTest::newRow("documentation") << "/usr/share/doc" << QString();
    QTest::newRow("locale sources") << "/usr/share/i18n" << QString();
    QTest::newRow("Russian catalogues") << "ru" << QString();
    QTest::newRow("Russian catalogues in KOI8-R") << "ru" << "KOI8-R";
    QTest::newRow("Russian catalogues in CP866") << "ru" << "CP866";
    QTest::newRow("Russian catalogues in Windows-1251") << "ru" << "CP1251";
}

void TestTextCodec::realFilesRoundTrip()
{
    QFETCH(QString, source);
    QFETCH(QString, convertTo);
    std::vector<std::pair<QString, std::string>> files;
    if (source.startsWith('/')) {
        for (const QString& path : RegularFiles(source, 300)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) files.emplace_back(path, file.readAll().toStdString());
        }
    } else {
        if (QStandardPaths::findExecutable("msgunfmt").isEmpty()) QSKIP("msgunfmt (gettext) is not installed");
        QStringList catalogues = QDir("/usr/share/locale/" + source + "/LC_MESSAGES").entryList({"*.mo"}, QDir::Files);
        // At most 50 catalogues are unpacked, since each one starts a separate process.
        catalogues = catalogues.mid(0, 50);
        for (const QString& name : catalogues) {
            const QString path = "/usr/share/locale/" + source + "/LC_MESSAGES/" + name;
            auto text = Unpack(path);
            // Characters the target lacks are dropped before the test begins. The converted bytes
            // are the reference from here on, so the loss does not affect the round trip.
            if (text && !convertTo.isEmpty()) text = IconvLeavingOut(*text, "UTF-8", qPrintable(convertTo));
            if (text) files.emplace_back(path, *text);
        }
    }
    // Without files the loop below would pass without testing anything, so the row is reported as
    // skipped instead.
    if (files.empty()) QSKIP(qPrintable(source + " holds no files to read here"));

    for (const auto& [path, bytes] : files) {
        // The guess need not name the encoding the file was written in. Whatever is chosen, the
        // file must convert to storage and come back byte for byte.
        const TextEncoding encoding = RecogniseEncoding(bytes);
        const auto storage = FileToStorage(bytes, encoding);
        QVERIFY2(storage, qPrintable(path));
        const TextCodec codec(encoding);
        // Pieces of 4096 bytes cut sequences at arbitrary places in real text. A decoder that
        // stalls yields no units, and the comparison with the file then fails.
        const auto units = DecodeInPieces(codec, *storage, 4096);
        const auto again = StorageToFile(EncodeAll(codec, units), encoding);
        QVERIFY2(again && *again == bytes, qPrintable(path + " as " + EncodingDisplayName(encoding).data()));
    }
}

// The main function creates an application object without a user interface, so the test runs
// without a display. The moc output is included below because the class with Q_OBJECT is defined
// in a source file.
QTEST_GUILESS_MAIN(TestTextCodec)
#include "test_text_codec.moc"
