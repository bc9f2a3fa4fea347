// The conversions over UTF-8 text: what each does to the characters it knows,
// the ones it does not and the stray bytes; the ciphers' round trip through
// the code page's bijection and their refusals; the text split anywhere.
#include "case_convert.h"
#include "cp1251.h"
#include "unicode_conversions.h"
#include "utf8_codec.h"
#include "utf8_converter.h"

#include <QtTest>

#include <unicode/uchar.h>

#include <vector>

// Checks the UTF-8 text conversions in tables of input and expected output. Whole texts go through
// Run or ApplyCipherUtf8, while Fed pushes the same text through a Utf8Converter in pieces, so
// that the two ways in can be held to the same results. Cipher results are compared with the byte
// cipher's by mapping Windows-1251 bytes to characters and back. The Russian catalogue text
// depends on msgunfmt, and its test is skipped without it. The enums are declared as metatypes
// before the tests, because a QFETCH or a column of such a type needs it.
Q_DECLARE_METATYPE(TextOperation)
Q_DECLARE_METATYPE(CipherMethod)
Q_DECLARE_METATYPE(CipherDirection)

namespace {

// The operations that need nothing but the text. Encrypt and Decrypt are left out because they
// also need a method and a password, and Run gives an empty result for them.
constexpr TextOperation kTextOperations[] = {TextOperation::LatinToCyrillic, TextOperation::CyrillicToLatin,
                                             TextOperation::BothWays,        TextOperation::Upper,
                                             TextOperation::Lower,           TextOperation::Latinize};
constexpr CipherMethod kMethods[] = {CipherMethod::Straight, CipherMethod::Recycler, CipherMethod::Zapper};

const char* Name(TextOperation operation)
{
    switch (operation) {
    case TextOperation::LatinToCyrillic: return "to Cyrillic";
    case TextOperation::CyrillicToLatin: return "to Latin";
    case TextOperation::BothWays: return "both ways";
    case TextOperation::Upper: return "upper";
    case TextOperation::Lower: return "lower";
    case TextOperation::Latinize: return "latinize";
    case TextOperation::Encrypt: return "encrypt";
    case TextOperation::Decrypt: return "decrypt";
    }
    // Reached by a value outside the enumerators. With no default label above, a compiler can
    // report an enumerator that has no case.
    return "?";
}

// Calls the one-call function for each operation, not the converter, so the expected values built
// from it do not depend on how a text is cut.
Text Run(TextOperation operation, std::string_view utf8)
{
    switch (operation) {
    case TextOperation::LatinToCyrillic: return TransposeLayoutUtf8(utf8, LayoutDirection::LatinToCyrillic);
    case TextOperation::CyrillicToLatin: return TransposeLayoutUtf8(utf8, LayoutDirection::CyrillicToLatin);
    case TextOperation::BothWays: return TransposeLayoutUtf8(utf8, LayoutDirection::BothWays);
    case TextOperation::Upper: return UpperCaseUtf8(utf8);
    case TextOperation::Lower: return LowerCaseUtf8(utf8);
    case TextOperation::Latinize: return LatinizeUtf8(utf8);
    // The ciphers need a method and a key, for which Run has no parameters; they fall through to
    // the empty Text below.
    case TextOperation::Encrypt:
    case TextOperation::Decrypt: break;
    }
    return {};
}

// The converter fed `text` cut at `cuts` (ascending offsets).
struct Outcome {
    std::string out;
    std::optional<Utf8Stop> stop;
};

// Feeds n cuts as n + 1 pieces and then finishes. The cuts must ascend, because the piece length
// `cut - from` is unsigned; two equal cuts give an empty piece, which the converter has to accept
// as well.
Outcome Fed(TextOperation operation, StrayBytes strays, std::string_view text, const std::vector<std::size_t>& cuts,
            CipherMethod method = CipherMethod::Straight, std::string_view password = {})
{
    Utf8Converter converter(operation, strays, method, password);
    ByteBuffer out;
    std::size_t from = 0;
    bool going = true;
    for (std::size_t cut : cuts) {
        // Once a call returns false, the short circuit keeps the converter from being called
        // again, while `from` still moves on. Stopped() then reports the first stop.
        going = going && converter.Convert(text.substr(from, cut - from), out);
        from = cut;
    }
    going = going && converter.Convert(text.substr(from), out);
    // The text may end inside a character. Convert cannot tell that from a character continued in
    // the next piece, so Finish has to settle it.
    going = going && converter.Finish(out);
    return {std::string(out.View()), converter.Stopped()};
}

// Throws std::bad_optional_access when a character is outside Windows-1251, so it is for texts
// known to fit.
std::string Cp1251Bytes(std::string_view utf8) { return PasswordBytes(utf8).value(); }

// Windows-1251 bytes as UTF-8 through the bijection.
std::string Utf8Of(std::string_view bytes)
{
    // Each byte gives one character, so no byte is dropped or merged: 0xE0 becomes U+0430, written
    // as D0 B0. Comparing such strings therefore compares the bytes behind them.
    std::string utf8;
    for (unsigned char b : bytes) AppendUtf8(utf8, Cp1251ToUnicode(b));
    return utf8;
}

// Russian text from the system's message catalogues (the English msgids and
// their translations), only the lines Windows-1251 holds: at least `size`
// bytes, or empty without msgunfmt.
std::string CatalogueText(std::size_t size)
{
    if (QStandardPaths::findExecutable("msgunfmt").isEmpty()) return {};
    const QString folder = "/usr/share/locale/ru/LC_MESSAGES";
    std::string text;
    for (const QString& name : QDir(folder).entryList({"*.mo"}, QDir::Files, QDir::Name)) {
        QProcess process;
        process.start("msgunfmt", {folder + "/" + name});
        // A tool that does not start, takes over a minute or reports an error costs one catalogue,
        // not the whole text.
        if (!process.waitForFinished(60000) || process.exitCode() != 0) continue;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            const std::string utf8 = line.toStdString();
            // PasswordBytes serves as the filter here: it has a value just when the whole line
            // converts to Windows-1251. The split removed the line feed, so each kept line gets a
            // CR LF of its own.
            if (PasswordBytes(utf8)) text += utf8 + "\r\n";
        }
        // Tested after a whole catalogue, so the text can run past `size`.
        if (text.size() >= size) break;
    }
    return text;
}

} // namespace

// QtTest runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its table. The tests share no state, apart from the catalogue text that
// cipherRoundTripOfRealText keeps between its rows.
class TestUnicodeConversions : public QObject {
    Q_OBJECT

private slots:
    void textOperations_data()
    {
        QTest::addColumn<TextOperation>("operation");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        // The texts arrive as C strings, so a row cannot contain a NUL: QByteArray would end
        // there.
        const auto row = [](const char* name, TextOperation operation, const char* text, const char* expected) {
            QTest::newRow(name) << operation << QByteArray(text) << QByteArray(expected);
        };
        // Letter by letter: M is on the key of Ь, l on that of д, e on у and r on к, while ü has
        // no key in the table and stays, giving "Ьüддук".
        row("keys, foreign letters and emoji stay", TextOperation::LatinToCyrillic, "Müller ghbdtn 😀", "Ьüддук привет 😀");
        row("Cyrillic keys back, Ё is no key", TextOperation::CyrillicToLatin, "Руддщ ☺ Ёлка", "Hello ☺ Ёkrf");
        // Each letter is turned according to its own alphabet. Two passes, one per direction,
        // would not do: the second would turn the fresh "Привет" back into Latin.
        row("both ways in one pass", TextOperation::BothWays, "Ghbdtn Руддщ 中", "Привет Hello 中");
        row("U+0098 is a byte like any other", TextOperation::BothWays, "q\xc2\x98й", "й\xc2\x98q");
        // ÿ (C3 BF) leaves Latin-1 for Ÿ (C5 B8). Both take two bytes, so the change is allowed.
        row("Latin-1 and Latin Extended", TextOperation::Upper, "é ł ǆ ø ÿ", "É Ł Ǆ Ø Ÿ");
        // Both σ and ς become Σ, so lowering the result does not restore the text.
        row("Greek, Armenian, four-byte Deseret", TextOperation::Upper, "σς ա 𐐨", "ΣΣ Ա 𐐀");
        row("Windows-1251 letters", TextOperation::Upper, "привет, ёж ў ґ", "ПРИВЕТ, ЁЖ Ў Ґ");
        // µ's Unicode capital (U+039C) has its length, but µ is a byte of the code page with no partner.
        row("µ stays", TextOperation::Upper, "µ", "µ");
        row("ß, dotless ı and long ſ would shrink", TextOperation::Upper, "ß ı ſ ﬀ", "ß ı ſ ﬀ");
        // The last letter of ΣΑΣ becomes σ, not the final form ς: the mapping looks at one
        // character at a time, without its neighbours.
        row("lower", TextOperation::Lower, "É Ł ΣΑΣ ПРИВЕТ Ё 𐐀", "é ł σασ привет ё 𐐨");
        // The Kelvin sign takes three bytes and k one, İ two and i one, ẞ three and ß two.
        row("Kelvin sign, İ and capital ẞ would shrink", TextOperation::Lower, "\u212A İ ẞ", "\u212A İ ẞ");
        // Latinizing may change the length, unlike the case operations: Щ is two bytes and SCH
        // three. The hard sign becomes an apostrophe and ё becomes yo.
        row("latinize", TextOperation::Latinize, "Щука, Объём! 中 é", "SCHuka, Ob'yom! 中 é");
        row("control characters", TextOperation::Upper, "a\r\n\tb", "A\r\n\tB");
    }

    void textOperations()
    {
        QFETCH(TextOperation, operation);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(QByteArray::fromStdString(Run(operation, text.toStdString())), expected);
    }

    // Each stray byte stays where it stands and the text around it converts
    // as it would alone.
    void strayBytesKept_data()
    {
        QTest::addColumn<TextOperation>("operation");
        QTest::addColumn<QByteArray>("stray");
        // Each entry breaks UTF-8 in another way. The lone D0 is the delicate one: the text after
        // it starts with Ж (D0 96), so the bytes read D0 D0 96, and the first alone is stray;
        // taking two bytes for it would destroy the letter. The byte 98 by itself is stray too,
        // while C2 98 is the character U+0098.
        const std::pair<const char*, QByteArray> strays[] = {
            {"lone FF", "\xff"},
            {"continuation byte", "\x80"},
            {"cut three-byte sequence", "\xe2\x82"},
            {"lead before a two-byte character", "\xd0"},
            {"overlong NUL", "\xc0\x80"},
            {"surrogate", "\xed\xa0\x80"},
            {"0x98 as a byte", "\x98"},
        };
        for (TextOperation operation : kTextOperations)
            for (const auto& [name, bytes] : strays) QTest::addRow("%s, %s", Name(operation), name) << operation << bytes;
    }

    void strayBytesKept()
    {
        QFETCH(TextOperation, operation);
        QFETCH(QByteArray, stray);
        // Two-byte characters stand on both sides of the stray bytes, so a decoder that steps one
        // byte too far or too few damages a neighbour and the comparison fails.
        const std::string before = "Ghbdtn щука é";
        const std::string after = "Жук ß qw";
        const std::string strays = stray.toStdString();
        QCOMPARE(Run(operation, before + strays + after), Run(operation, before) + strays + Run(operation, after));
        // At the very end, and as the whole text.
        QCOMPARE(Run(operation, before + strays), Run(operation, before) + strays);
        QCOMPARE(Run(operation, strays), strays);
    }

    // Every code point, one after another: those of the code page through
    // its byte table, every other by Unicode's simple case mapping where the
    // length stays.
    void caseOfEveryCodePoint()
    {
        // The text holds 1,112,064 characters: 128 of one byte, 1,920 of two, 61,440 of three and
        // 1,048,576 of four, 4,382,592 bytes together. `points` keeps their order for the walk
        // over the result.
        std::string text;
        std::vector<char32_t> points;
        for (char32_t ch = 0; ch <= 0x10FFFF; ++ch) {
            // Surrogates are not characters and have no valid UTF-8 form; encoded here, they would
            // be stray bytes.
            if (ch >= 0xD800 && ch <= 0xDFFF) continue;
            points.push_back(ch);
            AppendUtf8(text, ch);
        }
        const auto expected = [](char32_t ch, bool upper) {
            // The code page is asked first, since its table and Unicode can disagree: µ is a byte
            // without a partner and stays, though u_toupper would give U+039C of the same length.
            const int byte = UnicodeToCp1251(ch);
            if (byte >= 0) {
                const auto b = static_cast<unsigned char>(byte);
                return Cp1251ToUnicode(upper ? UpperCaseByte(b) : LowerCaseByte(b));
            }
            const auto mapped = static_cast<char32_t>(upper ? u_toupper(static_cast<UChar32>(ch))
                                                            : u_tolower(static_cast<UChar32>(ch)));
            std::string a, b;
            AppendUtf8(a, ch);
            AppendUtf8(b, mapped);
            return a.size() == b.size() ? mapped : ch;
        };
        for (const bool upper : {true, false}) {
            const Text result = upper ? UpperCaseUtf8(text) : LowerCaseUtf8(text);
            // Follows from the rule on equal lengths, and fails early if a single character grew
            // or shrank.
            QCOMPARE(result.size(), text.size());
            std::size_t at = 0;
            int changed = 0;
            for (char32_t ch : points) {
                char32_t got = 0;
                std::size_t length = 0;
                // `length` tells how far the next character is. Decoding from `at` each time also
                // proves that the result is well-formed at every step.
                QCOMPARE(DecodeUtf8Char(std::string_view(result).substr(at), got, length), Utf8Result::Ok);
                if (got != expected(ch, upper))
                    QFAIL(qPrintable(QString("U+%1 became U+%2").arg(uint(ch), 4, 16, QChar('0')).arg(uint(got), 4, 16, QChar('0'))));
                changed += got != ch;
                at += length;
            }
            // The comparison above would also hold if neither side mapped anything; this makes
            // sure that real changes took place.
            QVERIFY(changed > 1000);
        }
    }

    // The converter fed in pieces cut anywhere, inside characters too, gives
    // what it gives for the whole: the result, or the same stop.
    void splitAnywhere_data()
    {
        QTest::addColumn<TextOperation>("operation");
        // Stored as int, because StrayBytes is not declared a metatype here; the test casts it
        // back.
        QTest::addColumn<int>("strays");
        QTest::addColumn<QByteArray>("text");
        // Holds stray bytes in the middle, a sequence cut short and a lead byte at the very end.
        // The literal is broken before the a, which would otherwise be read as a further digit of
        // the hex escape.
        const QByteArray mixed = "Жq\xff中—ёé\xe2\x82" "a😀\r\n\xd0";
        // Everything in it is in Windows-1251, U+0098 included, so the ciphers can take it whole.
        // The later rows append one thing that they cannot take.
        const QByteArray cp1251 = "Жq—ё\xc2\x98№\r\nщ«»a";
        for (TextOperation operation : kTextOperations) {
            QTest::addRow("%s, strays kept", Name(operation)) << operation << int(StrayBytes::Keep) << mixed;
            QTest::addRow("%s, strays stop", Name(operation)) << operation << int(StrayBytes::Stop) << mixed;
        }
        for (TextOperation operation : {TextOperation::Encrypt, TextOperation::Decrypt}) {
            QTest::addRow("%s", Name(operation)) << operation << int(StrayBytes::Keep) << cp1251;
            QTest::addRow("%s, foreign character", Name(operation)) << operation << int(StrayBytes::Keep)
                                                                    << cp1251 + "中";
            QTest::addRow("%s, cut at the end", Name(operation)) << operation << int(StrayBytes::Keep)
                                                                 << cp1251 + "\xd0";
        }
    }

    void splitAnywhere()
    {
        QFETCH(TextOperation, operation);
        QFETCH(int, strays);
        QFETCH(QByteArray, text);
        const std::string utf8 = text.toStdString();
        const auto mode = static_cast<StrayBytes>(strays);
        const std::string password = Cp1251Bytes("ключ");
        for (CipherMethod method : kMethods) {
            const Outcome whole = Fed(operation, mode, utf8, {}, method, password);
            // Tries each pair a <= b, which makes three pieces, empty ones included. The mixed
            // text has 24 bytes, so that is 25 * 26 / 2 = 325 splits.
            for (std::size_t a = 0; a <= utf8.size(); ++a)
                for (std::size_t b = a; b <= utf8.size(); ++b) {
                    const Outcome split = Fed(operation, mode, utf8, {a, b}, method, password);
                    const QByteArray where = QByteArray::number(qulonglong(a)) + "," + QByteArray::number(qulonglong(b));
                    QVERIFY2(split.stop.has_value() == whole.stop.has_value(), where);
                    if (whole.stop) {
                        // After a stop the place and the value have to agree; the output gathered
                        // before it is not compared.
                        QVERIFY2(split.stop->offset == whole.stop->offset && split.stop->value == whole.stop->value &&
                                     split.stop->line == whole.stop->line && split.stop->column == whole.stop->column,
                                 where);
                    } else {
                        QVERIFY2(split.out == whole.out, where);
                    }
                }
            // The method matters to the ciphers alone, so one round is enough for a text
            // operation.
            if (!IsCipherOperation(operation)) break;
        }
    }

    // Longer than the pieces and blocks the text goes through, with every
    // cut point coming round: the result is the unit's, repeated.
    void longText_data()
    {
        QTest::addColumn<TextOperation>("operation");
        for (TextOperation operation : kTextOperations) QTest::addRow("%s", Name(operation)) << operation;
    }

    void longText()
    {
        QFETCH(TextOperation, operation);
        const std::string unit = "Жук 中😀 é\xff щи, ghbdtn — !";
        // The unit is 37 bytes long. An odd length shares no factor with a block size that is a
        // power of two, so as the unit repeats, such a block's edge comes to fall on each of its
        // bytes in turn. An edit that makes the length even would lose that.
        QVERIFY(unit.size() % 2 == 1);
        std::string text, expected;
        const std::string converted = Run(operation, unit);
        // 30,000 units make 1,110,000 bytes. Repeating the converted unit is a fair expectation
        // because the unit starts and ends on whole characters.
        for (int i = 0; i < 30000; ++i) {
            text += unit;
            expected += converted;
        }
        QVERIFY(Run(operation, text) == expected);
    }

    void cipherRoundTripOfRealText_data()
    {
        QTest::addColumn<CipherMethod>("method");
        QTest::addColumn<QByteArray>("password");
        // The set runs from a key of one byte to one of 255. Row names show at most the first 30
        // bytes of a password.
        const QByteArray passwords[] = {"пароль", "correct horse battery staple", "Ключ-2024!", "x",
                                        QByteArray(255, 'z')};
        for (CipherMethod method : kMethods)
            for (const QByteArray& password : passwords)
                QTest::addRow("method %d, %s", int(method) + 1, password.left(30).constData()) << method << password;
    }

    // Encrypted, the text is well-formed UTF-8 of Windows-1251 characters
    // (so any encoding that holds them can save it), and decrypts back.
    void cipherRoundTripOfRealText()
    {
        QFETCH(CipherMethod, method);
        QFETCH(QByteArray, password);
        // Static, so that msgunfmt runs for the first row and the other fourteen (three methods by
        // five passwords) reuse the text.
        static const std::string text = CatalogueText(600 * 1024);
        if (text.empty()) QSKIP("no Russian message catalogues, or no msgunfmt (gettext)");
        QVERIFY(text.size() > 512 * 1024); // several of the pieces the text goes through
        const std::string key = Cp1251Bytes(password.toStdString());
        const Text encrypted = ApplyCipherUtf8(method, CipherDirection::Encrypt, text, key);
        // Encryption has to change the text, with one exception allowed: method 2 with a key of a
        // single byte, as in the row "x", may give it back as it was.
        QVERIFY(encrypted != text || (method == CipherMethod::Recycler && key.size() == 1));
        QCOMPARE(FindInvalidUtf8(encrypted), std::string::npos);
        QVERIFY(PasswordBytes(encrypted).has_value());
        QVERIFY(ApplyCipherUtf8(method, CipherDirection::Decrypt, encrypted, key) == text);
        // The bytes are the byte cipher's, through the bijection.
        QVERIFY(encrypted == Utf8Of(ApplyCipher(method, CipherDirection::Encrypt, Cp1251Bytes(text), key)));
    }

    // 0x98, which Windows-1251 leaves undefined, is U+0098 both ways.
    void cipherByte98()
    {
        // Method 1 with "a" adds 'a' - 2 = 95 to every byte: '9' + 95 = 0x98.
        QCOMPARE(ApplyCipherUtf8(CipherMethod::Straight, CipherDirection::Encrypt, "9", "a"), Text("\xc2\x98"));
        // The way back: 0x98 is 152, and 152 - 95 = 57, which is '9'.
        QCOMPARE(ApplyCipherUtf8(CipherMethod::Straight, CipherDirection::Decrypt, "\xc2\x98", "a"), Text("9"));
        std::string all;
        // Built byte by byte so that the NUL at the start is kept. With all 256 values in the
        // text, the round trip fails if two bytes share a character.
        for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
        const std::string utf8 = Utf8Of(all);
        for (CipherMethod method : kMethods) {
            const Text encrypted = ApplyCipherUtf8(method, CipherDirection::Encrypt, utf8, "abc");
            QCOMPARE(ApplyCipherUtf8(method, CipherDirection::Decrypt, encrypted, "abc"), utf8);
        }
    }

    // Each byte of the text becomes a three-byte character: the result
    // outgrows the room first reserved for it.
    void cipherResultThreeTimesTheText()
    {
        // Method 1 with "a" adds 95: '&' + 95 = 0x85, the ellipsis U+2026.
        const std::string text(1000000, '&');
        // A million ampersands become 3,000,000 bytes, and decrypting has to shrink them to a
        // third again.
        std::string ellipses;
        for (std::size_t i = 0; i < text.size(); ++i) ellipses += "\u2026";
        const Text encrypted = ApplyCipherUtf8(CipherMethod::Straight, CipherDirection::Encrypt, text, "a");
        QVERIFY(encrypted == ellipses);
        QVERIFY(ApplyCipherUtf8(CipherMethod::Straight, CipherDirection::Decrypt, encrypted, "a") == text);
    }

    void cipherRefusal_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qulonglong>("offset");
        QTest::newRow("CR LF, LF") << QByteArray("ab\r\ncd\nefghij中k") << "Line 3, column 7: the character \"中\" "
                                   "(U+4E2D) is not in Windows-1251, which the ciphers work in" << 13ull;
        QTest::newRow("lone CR, empty line, emoji after a letter")
            << QByteArray("x\ry\r\n\nЖ😀") << "Line 4, column 2: the character \"😀\" (U+1F600) is not in "
                                              "Windows-1251, which the ciphers work in" << 8ull;
        QTest::newRow("stray byte") << QByteArray("a\xff") << "Line 1, column 2: the byte 0xFF is not a character, "
                                                              "which the ciphers need" << 1ull;
        QTest::newRow("cut at the end") << QByteArray("Жук\xd0") << "Line 1, column 4: the byte 0xD0 is not a "
                                                                    "character, which the ciphers need" << 6ull;
        // A combining mark would attach itself to the quotation mark before it, so the message
        // gives its number alone.
        QTest::newRow("combining mark, by number") << QByteArray("e\xcc\x81") << "Line 1, column 2: the character "
                                                   "U+0301 is not in Windows-1251, which the ciphers work in" << 1ull;
        QTest::newRow("the first of several") << QByteArray("\xff中") << "Line 1, column 1: the byte 0xFF is not "
                                                                     "a character, which the ciphers need" << 0ull;
        // The bytes before the arrow are 300,000 letters, the line feed and the two bytes of Ё,
        // which makes 300,003. Line, column and offset must go on counting across pieces.
        QTest::newRow("past the first piece") << QByteArray(300000, 'a') + "\nЁ\xe2\x86\x92"
                                              << "Line 2, column 2: the character \"→\" (U+2192) is not in "
                                                 "Windows-1251, which the ciphers work in" << 300003ull;
    }

    void cipherRefusal()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        QFETCH(qulonglong, offset);
        for (CipherMethod method : kMethods)
            for (CipherDirection direction : {CipherDirection::Encrypt, CipherDirection::Decrypt}) {
                try {
                    ApplyCipherUtf8(method, direction, text.toStdString(), "pw");
                    // Reached when the call returns without throwing. QFAIL records the failure
                    // and leaves the test.
                    QFAIL("no CipherTextError");
                } catch (const CipherTextError& error) {
                    QCOMPARE(QString::fromUtf8(error.what()), message);
                    QCOMPARE(error.Offset(), offset);
                }
            }
    }

    void passwordBytes_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QByteArray>("bytes");
        // The literal is split before the 1, which would otherwise be read as part of the hex
        // escape for № (0xB9).
        QTest::newRow("Russian") << QByteArray("пароль№1") << true << QByteArray("\xef\xe0\xf0\xee\xeb\xfc\xb9" "1");
        QTest::newRow("U+0098") << QByteArray("\xc2\x98") << true << QByteArray("\x98");
        // An empty password is held: the result is an empty string, not a missing one.
        QTest::newRow("empty") << QByteArray() << true << QByteArray();
        QTest::newRow("outside the code page") << QByteArray("ключ中") << false << QByteArray();
        QTest::newRow("stray byte") << QByteArray("a\xff") << false << QByteArray();
        QTest::newRow("cut at the end") << QByteArray("a\xd0") << false << QByteArray();
    }

    void passwordBytes()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(bool, held);
        QFETCH(QByteArray, bytes);
        const std::optional<std::string> result = PasswordBytes(utf8.toStdString());
        QCOMPARE(result.has_value(), held);
        // A missing result has no bytes to look at, and dereferencing it would be undefined.
        if (held) QCOMPARE(QByteArray::fromStdString(*result), bytes);
    }
};

// No application object is created. The tests use no widgets, and CatalogueText waits for its
// process by blocking, without an event loop.
QTEST_APPLESS_MAIN(TestUnicodeConversions)
#include "test_unicode_conversions.moc"
