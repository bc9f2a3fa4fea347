/*
 * Checks the conversions between UTF-8 and Windows-1251, from the decoding of one character up to
 * whole buffers. The single-character decoder is held to a table of byte sequences, and then
 * serves as the yardstick for the streaming decoder, which must give the same result however its
 * input is split. The streaming decoder in turn supplies the expected output of the bulk decoder.
 * The two buffer conversions run once per supported kernel level, and the forced level is state
 * shared by the whole process, so it is put back after each row.
 */
#include "cp1251.h"
#include "kernels.h"
#include "utf8.h"

#include <QtTest>

#include <vector>

// Lets the enum travel through the test data table: addColumn and QFETCH move values by their Qt
// metatype.
Q_DECLARE_METATYPE(Utf8Result)

class TestKernelsUtf8 : public QObject {
    Q_OBJECT

private slots:
    // Runs after each data row, also when a failed check has left the test function early, so a
    // level forced by one row can't leak into the next.
    void cleanup() { ForceKernelLevel(KernelLevel::Scalar); }

    // The Ok rows sit at the edges of what UTF-8 allows, and the Malformed rows just past them: ED
    // 9F BF is U+D7FF, the last code point before the surrogates, and ED A0 80 would be U+D800,
    // the first of them.
    void decodeChar_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Utf8Result>("result");
        QTest::addColumn<uint>("ch");
        QTest::addColumn<int>("length");
        const auto ok = Utf8Result::Ok;
        const auto bad = Utf8Result::Malformed;
        const auto cut = Utf8Result::Truncated;
        // The second letter must be left alone: the decoder is given more than one character and
        // has to report a length of 1.
        QTest::newRow("ASCII") << QByteArray("Az") << ok << 0x41u << 1;
        // The size is given because a QByteArray made from a plain C string ends at the first NUL
        // and would be empty here.
        QTest::newRow("NUL") << QByteArray("\0", 1) << ok << 0u << 1;
        QTest::newRow("Zhe") << QByteArray("\xD0\x96") << ok << 0x416u << 2;
        QTest::newRow("smallest two-byte") << QByteArray("\xC2\x80") << ok << 0x80u << 2;
        QTest::newRow("euro") << QByteArray("\xE2\x82\xAC") << ok << 0x20ACu << 3;
        QTest::newRow("last before surrogates") << QByteArray("\xED\x9F\xBF") << ok << 0xD7FFu << 3;
        QTest::newRow("emoji") << QByteArray("\xF0\x9F\x98\x80") << ok << 0x1F600u << 4;
        QTest::newRow("U+10FFFF") << QByteArray("\xF4\x8F\xBF\xBF") << ok << 0x10FFFFu << 4;
        QTest::newRow("overlong NUL C0 80") << QByteArray("\xC0\x80") << bad << 0u << 0;
        QTest::newRow("overlong C1 BF") << QByteArray("\xC1\xBF") << bad << 0u << 0;
        QTest::newRow("overlong three-byte") << QByteArray("\xE0\x80\xAF") << bad << 0u << 0;
        QTest::newRow("overlong three-byte, high") << QByteArray("\xE0\x9F\xBF") << bad << 0u << 0;
        QTest::newRow("overlong four-byte") << QByteArray("\xF0\x8F\xBF\xBF") << bad << 0u << 0;
        QTest::newRow("surrogate D800") << QByteArray("\xED\xA0\x80") << bad << 0u << 0;
        QTest::newRow("surrogate DFFF") << QByteArray("\xED\xBF\xBF") << bad << 0u << 0;
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << bad << 0u << 0;
        QTest::newRow("lead F5") << QByteArray("\xF5\x80\x80\x80") << bad << 0u << 0;
        QTest::newRow("lead FF") << QByteArray("\xFF") << bad << 0u << 0;
        QTest::newRow("stray continuation") << QByteArray("\x80") << bad << 0u << 0;
        QTest::newRow("ASCII after a lead") << QByteArray("\xD0\x41") << bad << 0u << 0;
        QTest::newRow("third byte not a continuation") << QByteArray("\xE2\x82\x41") << bad << 0u << 0;
        QTest::newRow("cut two-byte") << QByteArray("\xD0") << cut << 0u << 0;
        QTest::newRow("cut three-byte") << QByteArray("\xE2\x82") << cut << 0u << 0;
        QTest::newRow("cut four-byte") << QByteArray("\xF0\x9F\x98") << cut << 0u << 0;
        // A cut sequence counts as Truncated only while some continuation could still complete it.
        // After E0 the second byte must be at least A0, so E0 80 is Malformed already, whatever
        // the third byte would have been.
        QTest::newRow("cut, and already overlong") << QByteArray("\xE0\x80") << bad << 0u << 0;
        QTest::newRow("cut, and already a surrogate") << QByteArray("\xED\xA0") << bad << 0u << 0;
    }

    void decodeChar()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Utf8Result, result);
        QFETCH(uint, ch);
        QFETCH(int, length);
        // No valid character has this value, so a decoder that returned Ok without storing its
        // result would fail the comparison below.
        char32_t decoded = 0xFFFFFFFF;
        std::size_t decodedLength = 0;
        QCOMPARE(DecodeUtf8Char({bytes.constData(), static_cast<std::size_t>(bytes.size())}, decoded, decodedLength),
                 result);
        // For a refused sequence only the verdict is checked; the zeros in the other two columns
        // are fillers.
        if (result != Utf8Result::Ok) return;
        QCOMPARE(static_cast<uint>(decoded), ch);
        QCOMPARE(static_cast<int>(decodedLength), length);
        std::string encoded;
        AppendUtf8(encoded, decoded);
        // Encoding the character again must give back the very bytes it was read from. This holds
        // because UTF-8 has one form per character and the overlong ones are refused.
        QCOMPARE(QByteArray::fromStdString(encoded), bytes.left(length));
    }

    // Any split of the stream gives the same characters, and the same offset
    // for the first fault, as the whole.
    void streamPiecesEqualWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Counts from the start of the stream to the first byte of the faulty sequence, not to the
        // byte that gave it away: in "ab", D0 96, C0 80 the offset is 4, that of C0.
        QTest::addColumn<int>("faultOffset"); // -1: none
        QTest::newRow("well-formed") << QByteArray("a\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80z") << -1;
        QTest::newRow("overlong inside") << QByteArray("ab\xD0\x96\xC0\x80z") << 4;
        QTest::newRow("surrogate inside") << QByteArray("\xE2\x82\xAC\xED\xA0\x80") << 3;
        QTest::newRow("cut at the end") << QByteArray("\xD0\x96\xF0\x9F\x98") << 2;
        QTest::newRow("stray continuation") << QByteArray("ab\x80") << 2;
        // Long enough for Validate's sixteen bytes at a time, faults at and
        // around the block's edge.
        const QByteArray zhe = "\xD0\x96";
        QTest::newRow("long Cyrillic") << zhe.repeated(20) + "a" << -1;
        // Fifteen letters put the lead at offset 15 and its continuation at 16, so a sound
        // character straddles two blocks of sixteen. The next row has the same lead followed by a
        // letter, and the fault belongs to the lead at 15.
        QTest::newRow("lead last in a block") << QByteArray(15, 'a') + zhe + QByteArray(20, 'b') << -1;
        QTest::newRow("lead last, no continuation") << QByteArray(15, 'a') + "\xD0" + QByteArray(20, 'b') << 15;
        QTest::newRow("continuation after a block") << zhe.repeated(8) + "\x96" + QByteArray(16, 'a') << 16;
        QTest::newRow("three bytes among two") << zhe.repeated(10) + "\xE2\x82\xAC" + zhe.repeated(10) << -1;
        QTest::newRow("overlong among two") << zhe.repeated(10) + "\xC1\x80" + QByteArray(16, 'a') << 20;
        QTest::newRow("cut after a long run") << zhe.repeated(12) + "\xE2\x82" << 24;
    }

    void streamPiecesEqualWhole()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, faultOffset);
        const std::string_view all(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        // Returns the characters handed out before the fault along with its offset, so a split
        // that loses or repeats a character shows even when the offset is right.
        auto decode = [&](const std::vector<std::string_view>& pieces) {
            std::u32string chars;
            Utf8Decoder decoder;
            try {
                for (auto piece : pieces) decoder.Feed(piece, [&](char32_t ch) { chars += ch; });
                // Feed can't tell a sequence cut by the end of the text from one that goes on in
                // the next piece; Finish settles it, as the rows that end inside a character need.
                decoder.Finish();
            } catch (const Utf8Decoder::Malformed& malformed) {
                return std::pair(chars, static_cast<int>(malformed.offset));
            }
            return std::pair(chars, -1);
        };
        // Validate, which skips what needs no decoding, finds the same fault.
        auto validate = [&](const std::vector<std::string_view>& pieces) {
            Utf8Decoder decoder;
            try {
                for (auto piece : pieces) decoder.Validate(piece);
                decoder.Finish();
            } catch (const Utf8Decoder::Malformed& malformed) {
                return static_cast<int>(malformed.offset);
            }
            return -1;
        };
        // The undivided result is checked against the table first, since every split below is
        // compared with it.
        const auto whole = decode({all});
        QCOMPARE(whole.second, faultOffset);
        QCOMPARE(validate({all}), faultOffset);
        for (std::size_t split = 0; split <= all.size(); ++split) {
            // Goes through every pair of cut points, equal ones included, so pieces may be empty
            // and a character of three or four bytes may arrive in three parts.
            for (std::size_t second = split; second <= all.size(); ++second) {
                const auto pieces = decode({all.substr(0, split), all.substr(split, second - split), all.substr(second)});
                QVERIFY2(pieces == whole, qPrintable(QStringLiteral("split at %1 and %2").arg(split).arg(second)));
                const std::vector<std::string_view> parts = {all.substr(0, split), all.substr(split, second - split),
                                                             all.substr(second)};
                QVERIFY2(validate(parts) == faultOffset,
                         qPrintable(QStringLiteral("Validate split at %1 and %2").arg(split).arg(second)));
            }
        }
        // Without a fault the characters are also compared with those of the single-character
        // decoder, stepping by the length it reports. With one, only the offset has a second
        // opinion.
        if (faultOffset < 0) {
            std::u32string expected;
            for (std::size_t i = 0; i < all.size();) {
                char32_t ch = 0;
                std::size_t length = 0;
                QCOMPARE(DecodeUtf8Char(all.substr(i), ch, length), Utf8Result::Ok);
                expected += ch;
                i += length;
            }
            QVERIFY(whole.first == expected);
            QCOMPARE(FindInvalidUtf8(all), std::string_view::npos);
        } else {
            QCOMPARE(static_cast<int>(FindInvalidUtf8(all)), faultOffset);
        }
    }

    // The bulk decoder takes ASCII and every two-byte character the code page
    // holds, and stops, at every level, at the first thing it does not take.
    void bulkDecodeStops_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("consumed");
        const QByteArray russian = QByteArray("Съешь же ещё этих мягких французских булок, да выпей чаю. Ёж! ");
        const QByteArray long64 = russian.repeated(3); // several vector blocks
        QTest::newRow("Russian and ASCII") << long64 << long64.size();
        // Adds 7 bytes, all taken: two for each guillemet, one for the letter and two for the
        // no-break space.
        QTest::newRow("guillemets and no-break space") << long64 + QByteArray("«a»\xC2\xA0") << long64.size() + 7;
        QTest::newRow("other Cyrillic letters") << long64 + QByteArray("ЂђЃѓЎўЈјҐґЄєЇїІіЅѕЉљЊњЋћЌќЏџ") << long64.size() + 56;
        // Windows-1251 does have the euro sign, but its UTF-8 form is three bytes long, so the
        // bulk decoder takes the letter before it and stops.
        QTest::newRow("euro: three bytes") << long64 + QByteArray("a€b") << long64.size() + 1;
        QTest::newRow("letter the code page lacks") << long64 + QByteArray("aĳb") << long64.size() + 1;
        QTest::newRow("Cyrillic the code page lacks") << long64 + QByteArray("a\xD0\x80") << long64.size() + 1;
        // The lone lead stays outside the consumed count, which ends at the last whole character.
        QTest::newRow("cut at the end") << long64 + QByteArray("ab\xD0") << long64.size() + 2;
        QTest::newRow("overlong") << long64 + QByteArray("a\xC1\x81") << long64.size() + 1;
        QTest::newRow("stray continuation") << long64 + QByteArray("a\x90") << long64.size() + 1;
        QTest::newRow("lead before ASCII") << long64 + QByteArray("a\xD0z") << long64.size() + 1;
        QTest::newRow("fault in the first block") << QByteArray("ab\xC0\x80") + long64 << 2;
    }

    void bulkDecodeStops()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, consumed);
        // What the codec and the code page make of the part taken.
        const std::string_view taken(bytes.constData(), static_cast<std::size_t>(consumed));
        std::string expected;
        Utf8Decoder decoder;
        // The part taken ends on a character boundary and holds only characters of the code page,
        // so each one becomes exactly one expected byte.
        decoder.Feed(taken, [&](char32_t ch) { expected += static_cast<char>(UnicodeToCp1251(ch)); });
        for (KernelLevel level : SupportedKernelLevels()) {
            QVERIFY(ForceKernelLevel(level));
            // One output byte per input byte is enough, as a character of one or two bytes turns
            // into a single one.
            std::vector<unsigned char> out(static_cast<std::size_t>(bytes.size()));
            std::size_t used = 0;
            const std::size_t written = DecodeUtf8ToCp1251(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                                           out.size(), out.data(), used);
            QCOMPARE(static_cast<int>(used), consumed);
            QCOMPARE(std::string(reinterpret_cast<const char*>(out.data()), written), expected);
        }
    }

    // Each byte's UTF-8 form decodes back to the byte: the border loses nothing.
    void cp1251ToUtf8RoundTrip()
    {
        // All 256 values take part, 0x98 too, which Windows-1251 leaves unassigned: it must still
        // map to some character that maps back to it.
        std::vector<unsigned char> all(256);
        for (int b = 0; b < 256; ++b) all[b] = static_cast<unsigned char>(b);
        for (KernelLevel level : SupportedKernelLevels()) {
            QVERIFY(ForceKernelLevel(level));
            std::vector<unsigned char> utf8(all.size() * kMaxExpansion);
            const std::size_t size = ExpandBytes(Cp1251ToUtf8Table(), all.data(), all.size(), utf8.data());
            std::string back;
            Utf8Decoder decoder;
            decoder.Feed({reinterpret_cast<const char*>(utf8.data()), size}, [&](char32_t ch) {
                // The length of what has been decoded so far is also the value of the byte now
                // due, because the input runs from 0 to 255 in order. The byte must therefore be
                // appended after this check, not before.
                QCOMPARE(Cp1251ToUnicode(static_cast<unsigned char>(back.size())), ch);
                back += static_cast<char>(UnicodeToCp1251(ch));
            });
            decoder.Finish();
            QCOMPARE(back, std::string(all.begin(), all.end()));
        }
    }
};

QTEST_APPLESS_MAIN(TestKernelsUtf8)
#include "test_kernels_utf8.moc"
