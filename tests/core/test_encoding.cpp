// The encodings at the file border: recognition, byte-exact reading and
// writing, and the position of the first character the text cannot hold.
#include "cp1251.h"
#include "encoding.h"

#include "system_iconv.h"

#include <QTest>

#include <optional>

// Registers the enum with Qt's meta-type system, so that rows can hold an Encoding in a QVariant
// and QFETCH can take it out again.
Q_DECLARE_METATYPE(Encoding)

namespace {

// Converts a literal of this source, which must therefore stay saved as UTF-8. A failed conversion
// yields marker text instead of an empty optional, so the result can go straight into a data row.
std::string FromUtf8(std::string_view utf8, const char* encoding)
{
    const auto converted = Iconv(utf8, "UTF-8", encoding);
    return converted ? *converted : std::string("<iconv failed>");
}

// The size is passed along so that zero bytes inside the view survive; from a bare pointer
// QByteArray would stop at the first one. The bytes are copied, so the view may point into a
// temporary.
QByteArray Bytes(std::string_view s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// Each byte value stands at the index equal to itself, which lets a caller drop byte 0x98 by
// erasing at position 0x98.
std::string AllBytes()
{
    std::string all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    return all;
}

// Meant for the two encodings compared with iconv. Anything other than Koi8r gets "CP866", so a
// further single-byte encoding needs a branch of its own here.
const char* IconvName(Encoding e)
{
    return e == Encoding::Koi8r ? "KOI8-R" : "CP866";
}

} // namespace

// QtTest pairs the slots by name: `x_data` fills a table, and `x` then runs once for each of its
// rows. The slots share no members, so a row depends on nothing left by an earlier one.
class TestEncoding : public QObject {
    Q_OBJECT
private slots:
    void recognise_data();
    void recognise();
    void singleByteTablesAgreeWithIconv_data();
    void singleByteTablesAgreeWithIconv();
    void roundTripsEveryCarriedByte_data();
    void roundTripsEveryCarriedByte();
    void utf8CarriesEveryModelByte();
    void decodeProblemPosition_data();
    void decodeProblemPosition();
    void encodeRefusesWhatTheTargetLacks_data();
    void encodeRefusesWhatTheTargetLacks();
    void problemMessages();
    void names_data();
    void names();
};

void TestEncoding::recognise_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Encoding>("expected");
    QTest::addColumn<bool>("exact"); // false: anything but UTF-8
    const char* russian = "Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n";
    const char* shortRussian = "Привет, мир";
    // Nothing in an empty or pure ASCII file tells the encodings apart, so the answer is a
    // convention: these rows pin it to Windows-1251.
    QTest::newRow("empty") << QByteArray() << Encoding::Cp1251 << true;
    QTest::newRow("pure ASCII") << QByteArray("Hello, world\r\nline two\n") << Encoding::Cp1251 << true;
    QTest::newRow("Windows-1251") << Bytes(FromUtf8(russian, "CP1251")) << Encoding::Cp1251 << true;
    QTest::newRow("KOI8-R") << Bytes(FromUtf8(russian, "KOI8-R")) << Encoding::Koi8r << true;
    QTest::newRow("CP866") << Bytes(FromUtf8(russian, "CP866")) << Encoding::Cp866 << true;
    // Nine letters give the statistics far less to go on than the full sentence above, yet the
    // answer must still be exact.
    QTest::newRow("Windows-1251 short") << Bytes(FromUtf8(shortRussian, "CP1251")) << Encoding::Cp1251 << true;
    QTest::newRow("KOI8-R short") << Bytes(FromUtf8(shortRussian, "KOI8-R")) << Encoding::Koi8r << true;
    QTest::newRow("CP866 short") << Bytes(FromUtf8(shortRussian, "CP866")) << Encoding::Cp866 << true;
    QTest::newRow("UTF-8") << QByteArray(russian) << Encoding::Utf8 << true;
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF").append(russian) << Encoding::Utf8Bom << true;
    QTest::newRow("BOM alone") << QByteArray("\xEF\xBB\xBF") << Encoding::Utf8Bom << true;
    // Recognition depends on the form of the bytes, not on whether the model can hold the
    // characters. That refusal comes later, from DecodeToModel.
    QTest::newRow("UTF-8 outside the model") << QByteArray("Текст 中文 😀") << Encoding::Utf8 << true;
    // Invalid UTF-8, even with valid sequences before the fault, is read as one
    // of the single-byte encodings (which one the statistics decide).
    QTest::newRow("invalid UTF-8") << QByteArray("Привет\xFF") << Encoding::Utf8 << false;
    // 0xD0 announces a two-byte character, but the file ends before its second byte.
    QTest::newRow("cut UTF-8") << QByteArray("Привет, мир\xD0") << Encoding::Utf8 << false;
    // 0xC0 0xAF would decode to 0x2F, which fits in one byte, so UTF-8 forbids the longer form.
    QTest::newRow("overlong UTF-8") << QByteArray("a\xC0\xAF") << Encoding::Utf8 << false;
    // These bytes would decode to U+D800, a surrogate, which UTF-8 may not carry although the bit
    // pattern is regular.
    QTest::newRow("surrogate in UTF-8") << QByteArray("\xED\xA0\x80") << Encoding::Utf8 << false;
    // 0xF4 0x90 0x80 0x80 would decode to U+110000, one past the last Unicode character.
    QTest::newRow("UTF-8 past U+10FFFF") << QByteArray("Привет \xF4\x90\x80\x80") << Encoding::Utf8 << false;
    // "Р°" in Windows-1251 is the valid UTF-8 for "а": valid UTF-8 wins.
    QTest::newRow("Windows-1251 that is valid UTF-8") << Bytes(FromUtf8("Р°", "CP1251")) << Encoding::Utf8 << true;
}

void TestEncoding::recognise()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Encoding, expected);
    QFETCH(bool, exact);
    const Encoding recognised = Recognise(std::string_view(bytes.constData(), bytes.size()));
    if (exact) {
        // The comparison goes through the names, so it tells encodings apart only while their
        // display names differ.
        QCOMPARE(EncodingDisplayName(recognised), EncodingDisplayName(expected));
    } else {
        // The name is handed over as a C string, so it must be followed by a terminating zero.
        QVERIFY2(recognised != Encoding::Utf8 && recognised != Encoding::Utf8Bom,
                 EncodingDisplayName(recognised).data());
    }
}

void TestEncoding::singleByteTablesAgreeWithIconv_data()
{
    QTest::addColumn<Encoding>("encoding");
    QTest::newRow("KOI8-R") << Encoding::Koi8r;
    QTest::newRow("CP866") << Encoding::Cp866;
}

// Every one of the 256 bytes reads as the character iconv gives, or is
// refused naming that character when Windows-1251 lacks it.
void TestEncoding::singleByteTablesAgreeWithIconv()
{
    QFETCH(Encoding, encoding);
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        // Naming the byte order keeps iconv from putting a byte order mark in front, so one
        // character is exactly four bytes.
        const auto utf32 = Iconv(byte, IconvName(encoding), "UTF-32LE");
        QVERIFY2(utf32 && utf32->size() == 4, qPrintable(QString::number(b, 16)));
        char32_t ch = 0;
        // Starts at the most significant byte, which is last in little-endian order: 00 25 00 00
        // builds up to 0x2500. The cast keeps bytes from 0x80 up from being sign-extended over the
        // upper bits.
        for (int k = 3; k >= 0; --k) ch = (ch << 8) | static_cast<unsigned char>((*utf32)[k]);
        const auto decoded = DecodeToModel(byte, encoding);
        // A negative result means that Windows-1251 has no such character. The expected character
        // comes from iconv, so the table under test is not checked against itself.
        const int model = UnicodeToCp1251(ch);
        if (model >= 0) {
            QVERIFY2(!decoded.problem, qPrintable(QString::number(b, 16)));
            // Both sides are narrowed to unsigned char, since plain char may be signed and would
            // turn 0xC0 into -64 beside the int 192.
            QCOMPARE(static_cast<unsigned char>(decoded.text.at(0)), static_cast<unsigned char>(model));
        } else {
            QVERIFY2(decoded.problem, qPrintable(QString::number(b, 16)));
            QCOMPARE(uint(decoded.problem->character), uint(ch));
        }
    }
}

void TestEncoding::roundTripsEveryCarriedByte_data()
{
    QTest::addColumn<Encoding>("encoding");
    // The temporary string supplies the terminating zero that newRow needs; it lives until the end
    // of the statement, and QtTest keeps its own copy of the tag.
    for (Encoding e : kAllEncodings) QTest::newRow(std::string(EncodingDisplayName(e)).c_str()) << e;
}

// A file of every byte the encoding can carry into the model, in every order
// of line breaks, is read and written back byte for byte.
void TestEncoding::roundTripsEveryCarriedByte()
{
    QFETCH(Encoding, encoding);
    std::string file;
    if (encoding == Encoding::Koi8r || encoding == Encoding::Cp866) {
        for (int b = 0; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            // One byte without a counterpart in Windows-1251 would make the whole file be refused,
            // so such bytes are left out one at a time.
            if (!DecodeToModel(byte, encoding).problem) file += byte;
        }
        // Guards the filter above: if it dropped nearly everything, the round trip would still
        // succeed on an almost empty file.
        QVERIFY(file.size() >= 128 + 66); // ASCII, the 66 letters and more
    } else {
        // All 256 model bytes written by iconv (0x98 has no character there).
        std::string all = AllBytes();
        all.erase(0x98, 1);
        const auto utf8 = Iconv(all, "CP1251", "UTF-8");
        QVERIFY(utf8);
        // For Windows-1251 the file can hold all 256 bytes, 0x98 among them. The UTF-8 files come
        // from iconv, so the decoder meets text that EncodeFromModel did not write.
        file = encoding == Encoding::Cp1251 ? AllBytes() : *utf8;
        if (encoding == Encoding::Utf8Bom) file = "\xEF\xBB\xBF" + file;
    }
    // The length 9 keeps the two zero bytes; without it the literal would end after six. The tail
    // mixes CR LF, lone LF and lone CR and ends in a CR, so normalising any break would change the
    // bytes.
    file += std::string("\r\n\n\r\r\n\0\0\r", 9);
    const auto decoded = DecodeToModel(file, encoding);
    QVERIFY(!decoded.problem);
    const auto encoded = EncodeFromModel(decoded.text, encoding);
    QVERIFY(!encoded.problem);
    QCOMPARE(Bytes(encoded.bytes), Bytes(file));
}

// Every model byte, 0x98 and byte 0 included, goes to UTF-8 and comes back.
void TestEncoding::utf8CarriesEveryModelByte()
{
    for (Encoding encoding : {Encoding::Utf8, Encoding::Utf8Bom}) {
        const auto encoded = EncodeFromModel(AllBytes(), encoding);
        QVERIFY(!encoded.problem);
        // The mark belongs to the file and not to the text: encoding adds it for Utf8Bom alone,
        // and the comparison below shows that decoding takes it off again.
        QCOMPARE(encoded.bytes.starts_with("\xEF\xBB\xBF"), encoding == Encoding::Utf8Bom);
        // Byte 0x98 travels as U+0098, the character of the same number, whose UTF-8 form is C2
        // 98.
        QVERIFY(encoded.bytes.find("\xC2\x98") != std::string::npos);
        const auto decoded = DecodeToModel(encoded.bytes, encoding);
        QVERIFY(!decoded.problem);
        QCOMPARE(Bytes(decoded.text), Bytes(AllBytes()));
    }
}

// Lines and columns count from 1. For a malformed sequence `character` holds its first byte;
// otherwise it holds the code point that Windows-1251 lacks.
void TestEncoding::decodeProblemPosition_data()
{
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("malformed");
    QTest::addColumn<uint>("character");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::newRow("first character") << Encoding::Utf8 << QByteArray("中") << false << 0x4E2Du << 1 << 1;
    // "Привет " is 7 characters in 13 bytes, so the next column is 8 and not 14.
    QTest::newRow("columns count characters") << Encoding::Utf8 << QByteArray("Привет 中") << false << 0x4E2Du << 1 << 8;
    QTest::newRow("CR LF is one break") << Encoding::Utf8 << QByteArray("ab\r\ncd😀") << false << 0x1F600u << 2 << 3;
    QTest::newRow("lone CR and lone LF")
        << Encoding::Utf8 << QByteArray("a\rb\nc\r\n\r\nxy😀") << false << 0x1F600u << 5 << 3;
    QTest::newRow("LF CR is two breaks") << Encoding::Utf8 << QByteArray("a\n\ré") << false << 0xE9u << 3 << 1;
    // The explicit length 6 carries the literal past its zero byte, which takes up a column like
    // any other character.
    QTest::newRow("after a byte 0") << Encoding::Utf8 << QByteArray("a\0b\xE2\x82\xBD", 6) << false << 0x20BDu << 1 << 4;
    // The literal is split because a hex escape swallows all the hex digits that follow: "\xBFab"
    // would be read as one escape.
    QTest::newRow("the BOM is no column") << Encoding::Utf8Bom << QByteArray("\xEF\xBB\xBF" "ab\xE2\x82\xBD") << false
                                          << 0x20BDu << 1 << 3;
    QTest::newRow("invalid UTF-8") << Encoding::Utf8 << QByteArray("ok\nПри\xD0") << true << 0xD0u << 2 << 4;
    QTest::newRow("overlong byte 0") << Encoding::Utf8 << QByteArray("ab\r\nc\xC0\x80") << true << 0xC0u << 2 << 2;
    // 'Ж' is U+0416, properly D0 96. E0 90 96 holds the same value in three bytes, so the position
    // is that of the E0, after one good character.
    QTest::newRow("overlong 'Ж' in three bytes")
        << Encoding::Utf8 << QByteArray("Ж\xE0\x90\x96") << true << 0xE0u << 1 << 2;
    QTest::newRow("surrogate") << Encoding::Utf8 << QByteArray("\n\xED\xB0\x80") << true << 0xEDu << 2 << 1;
    QTest::newRow("past U+10FFFF") << Encoding::Utf8Bom << QByteArray("\xEF\xBB\xBF" "a\xF4\x90\x80\x80") << true
                                   << 0xF4u << 1 << 2;
    QTest::newRow("CP866 box drawing") << Encoding::Cp866 << Bytes("\x84\xA0\r\n\xC9\xCD") << false << 0x2554u << 2 << 1;
    QTest::newRow("KOI8-R box drawing") << Encoding::Koi8r << Bytes("x\r\ry\x80") << false << 0x2500u << 3 << 2;
    QTest::newRow("KOI8-R square") << Encoding::Koi8r << Bytes("\x9D") << false << 0x00B2u << 1 << 1;
}

void TestEncoding::decodeProblemPosition()
{
    QFETCH(Encoding, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, malformed);
    QFETCH(uint, character);
    QFETCH(int, line);
    QFETCH(int, column);
    const auto decoded = DecodeToModel(std::string_view(bytes.constData(), bytes.size()), encoding);
    QVERIFY(decoded.problem);
    // A refused file gives no partial text, which a caller might otherwise save over the original.
    QVERIFY(decoded.text.empty());
    QCOMPARE(decoded.problem->kind == EncodingProblem::Kind::Malformed, malformed);
    QCOMPARE(uint(decoded.problem->character), character);
    QCOMPARE(int(decoded.problem->line), line);
    QCOMPARE(int(decoded.problem->column), column);
}

void TestEncoding::encodeRefusesWhatTheTargetLacks_data()
{
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<uint>("character");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    // Windows-1251 bytes: 0x80 "Ђ", 0x88 "€", 0x98 the undefined one.
    QTest::newRow("KOI8-R lacks Ђ") << Encoding::Koi8r << QByteArray("ab\r\n\x80") << 0x0402u << 2 << 1;
    // 0xE0 is "а", which KOI8-R has, so encoding gets past it and stops in column 2. The undefined
    // byte is reported as U+0098.
    QTest::newRow("KOI8-R lacks 0x98") << Encoding::Koi8r << QByteArray("\n\n\xE0\x98") << 0x0098u << 3 << 2;
    QTest::newRow("CP866 lacks €") << Encoding::Cp866 << QByteArray("x\ry\x88") << 0x20ACu << 2 << 2;
}

void TestEncoding::encodeRefusesWhatTheTargetLacks()
{
    QFETCH(Encoding, encoding);
    QFETCH(QByteArray, model);
    QFETCH(uint, character);
    QFETCH(int, line);
    QFETCH(int, column);
    const auto encoded = EncodeFromModel(std::string_view(model.constData(), model.size()), encoding);
    QVERIFY(encoded.problem);
    // As with decoding, a refusal leaves no bytes, so half a file cannot be written by mistake.
    QVERIFY(encoded.bytes.empty());
    QCOMPARE(uint(encoded.problem->character), character);
    QCOMPARE(int(encoded.problem->line), line);
    QCOMPARE(int(encoded.problem->column), column);
}

// Fixes the exact wording, so a change to a message must be made here too. A malformed sequence is
// described by its byte, a lacking character by its code point.
void TestEncoding::problemMessages()
{
    const auto chinese = DecodeToModel("ab\ncd中", Encoding::Utf8);
    QVERIFY(chinese.problem);
    QCOMPARE(DescribeDecodeProblem(*chinese.problem, Encoding::Utf8),
             std::string("Line 2, column 3: the character \"中\" (U+4E2D) cannot be held in Windows-1251 text"));
    const auto broken = DecodeToModel("a\xFF", Encoding::Utf8);
    QVERIFY(broken.problem);
    QCOMPARE(DescribeDecodeProblem(*broken.problem, Encoding::Utf8),
             std::string("Line 1, column 2: the byte 0xFF is not valid UTF-8"));
    // U+0098 is a control character with nothing to show, so the expected message gives the number
    // without a quoted character.
    const auto lacking = EncodeFromModel("\x98", Encoding::Koi8r);
    QVERIFY(lacking.problem);
    QCOMPARE(DescribeEncodeProblem(*lacking.problem, Encoding::Koi8r),
             std::string("Line 1, column 1: the character U+0098 cannot be written in KOI8-R"));
}

void TestEncoding::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expected"); // -1: not an encoding
    QTest::newRow("windows-1251") << "windows-1251" << int(Encoding::Cp1251);
    QTest::newRow("CP1251") << "CP1251" << int(Encoding::Cp1251);
    QTest::newRow("utf-8") << "utf-8" << int(Encoding::Utf8);
    QTest::newRow("UTF8") << "UTF8" << int(Encoding::Utf8);
    QTest::newRow("utf-8-bom") << "utf-8-bom" << int(Encoding::Utf8Bom);
    QTest::newRow("KOI8-R") << "KOI8-R" << int(Encoding::Koi8r);
    QTest::newRow("koi8r") << "koi8r" << int(Encoding::Koi8r);
    QTest::newRow("cp866") << "cp866" << int(Encoding::Cp866);
    QTest::newRow("ibm866") << "ibm866" << int(Encoding::Cp866);
    // A real encoding name, but of none that the program carries, so it must be refused and not
    // mapped to a near one.
    QTest::newRow("latin1") << "latin1" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestEncoding::names()
{
    QFETCH(QString, name);
    QFETCH(int, expected);
    const auto encoding = EncodingFromName(name.toStdString());
    QCOMPARE(encoding ? int(*encoding) : -1, expected);
    // The name the program itself gives for an encoding must be accepted as input and lead back to
    // the same value. The check comes first because an empty optional may not be dereferenced.
    if (encoding) QCOMPARE(EncodingFromName(EncodingCommandName(*encoding)), encoding);
}

// Runs the tests without creating an application object, so nothing here may depend on an event
// loop.
QTEST_APPLESS_MAIN(TestEncoding)
#include "test_encoding.moc"
