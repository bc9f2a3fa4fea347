/*
 * Guesses the encoding of a file's bytes, converts them to and from the Windows-1251 bytes of the
 * model, and words what went wrong. KOI8-R and CP866 go through byte-to-byte maps built from the
 * character tables, UTF-8 goes through Unicode, and Windows-1251 is copied. A conversion stops at
 * the first character it cannot carry over, empties its output and records the place, which the
 * Describe functions turn into a message. Recognition tries the firm signs first and compares
 * Russian scores only when these settle nothing.
 */
#include "encoding.h"

#include "cp1251.h"
#include "recognition.h"
#include "text_codec.h"
#include "text_position.h"
#include "utf8_codec.h"

#include <algorithm>
#include <cstdio>

namespace {

// The upper halves of KOI8-R and CP866; the lower halves are ASCII.
constexpr std::array<char16_t, 128> kKoi8rHigh = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, // 80
    0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248, // 90
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556, // A0
    0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565, // B0
    0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433, // C0 юабцдефг
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, //    хийклмно
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432, // D0 пярстужв
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A, //    ьызшэщчъ
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413, // E0
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412, // F0
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};

// Builds the table at compile time, indexed by the byte less 0x80. The small letters lie in two
// runs with the box-drawing characters between them: byte 0xAF is index 0x2F, U+043F, and the next
// letter, U+0440, is byte 0xE0, index 0x60.
constexpr std::array<char16_t, 128> MakeCp866High()
{
    std::array<char16_t, 128> t{};
    for (int i = 0; i < 32; ++i) t[i] = static_cast<char16_t>(0x0410 + i);        // 80 А..Я
    for (int i = 0; i < 16; ++i) t[0x20 + i] = static_cast<char16_t>(0x0430 + i); // A0 а..п
    constexpr char16_t box[48] = {
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0
        0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
        0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
        0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    };
    for (int i = 0; i < 48; ++i) t[0x30 + i] = box[i];
    for (int i = 0; i < 16; ++i) t[0x60 + i] = static_cast<char16_t>(0x0440 + i); // E0 р..я
    constexpr char16_t tail[16] = {
        0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, // F0
        0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
    };
    for (int i = 0; i < 16; ++i) t[0x70 + i] = tail[i];
    return t;
}
constexpr std::array<char16_t, 128> kCp866High = MakeCp866High();

// Meant for the single-byte encodings only: whatever is neither Cp1251 nor Koi8r is looked up as
// CP866, the UTF-8 values included.
char32_t SingleByteToUnicode(Encoding encoding, unsigned char byte)
{
    if (encoding == Encoding::Cp1251) return Cp1251ToUnicode(byte);
    if (byte < 0x80) return byte;
    return encoding == Encoding::Koi8r ? kKoi8rHigh[byte - 0x80] : kCp866High[byte - 0x80];
}

// For KOI8-R and CP866: the model byte of each file byte and the file byte of
// each model byte, -1 where there is none.
struct SingleByteMaps {
    // Elements are short because they must hold 0 to 255 and -1 as well.
    std::array<short, 256> toModel{};
    std::array<short, 256> fromModel{};
    explicit SingleByteMaps(Encoding encoding)
    {
        // The loop reaches only model bytes that some file byte maps to; the others have to read
        // as "none" and not as byte 0.
        fromModel.fill(-1);
        for (int b = 0; b < 256; ++b) {
            // KOI8-R byte 0xC1 is U+0430, which is 0xE0 in Windows-1251, so toModel[0xC1] is 0xE0
            // and fromModel[0xE0] is 0xC1. Byte 0x80 is a box-drawing line, U+2500, and gets -1.
            const int model = UnicodeToCp1251(SingleByteToUnicode(encoding, static_cast<unsigned char>(b)));
            toModel[b] = static_cast<short>(model);
            if (model >= 0) fromModel[model] = static_cast<short>(b);
        }
    }
};

const SingleByteMaps& MapsOf(Encoding encoding)
{
    // Both maps are built on the first call, whichever is asked for, and then shared; the language
    // makes this initialisation run once even with several threads.
    static const SingleByteMaps koi8r(Encoding::Koi8r);
    static const SingleByteMaps cp866(Encoding::Cp866);
    return encoding == Encoding::Koi8r ? koi8r : cp866;
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A problem with `ch`, which stands right after `before`.
EncodingProblem ProblemAfter(EncodingProblem::Kind kind, char32_t ch, std::string_view before, bool utf8)
{
    // Counts from the beginning, so `before` must start where the text starts. Conversions call
    // this only on failure, and a good file does not pay for keeping count.
    TextPosition position;
    if (utf8) position.AdvanceUtf8(before);
    else position.AdvanceBytes(before);
    return {kind, ch, static_cast<std::size_t>(position.Line()), static_cast<std::size_t>(position.Column())};
}

long RussianScore(std::string_view bytes, Encoding encoding)
{
    // The leading :: picks the global scorer, which takes a TextEncoding; this overload only
    // converts the argument.
    return ::RussianScore(bytes, ToTextEncoding(encoding));
}

std::string Hex(char32_t ch, int digits)
{
    // A 32-bit value has at most eight hex digits, so the buffer is ample for the widths used
    // here, 2 and 4. The width is a minimum: with 4, 0x41 gives "0041" and 0x1F600 gives "1F600".
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, static_cast<unsigned>(ch));
    return buffer;
}

std::string CharacterForMessage(char32_t ch)
{
    std::string text = "U+" + Hex(ch, 4);
    // Control characters show nothing useful in a message, and surrogates have no UTF-8 form, so
    // these are given by number alone.
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || (ch >= 0xD800 && ch <= 0xDFFF)) return "the character " + text;
    std::string glyph;
    AppendUtf8(glyph, ch);
    return "the character \"" + glyph + "\" (" + text + ")";
}

std::string Where(const EncodingProblem& problem)
{
    return "Line " + std::to_string(problem.line) + ", column " + std::to_string(problem.column) + ": ";
}

} // namespace

std::string_view EncodingDisplayName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Cp1251: return "Windows-1251";
    case Encoding::Utf8: return "UTF-8";
    case Encoding::Utf8Bom: return "UTF-8 with BOM";
    case Encoding::Koi8r: return "KOI8-R";
    case Encoding::Cp866: return "CP866";
    }
    // Reached only by a value outside the enumerators, which gets an empty name.
    return {};
}

std::string_view EncodingCommandName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Cp1251: return "windows-1251";
    case Encoding::Utf8: return "utf-8";
    case Encoding::Utf8Bom: return "utf-8-bom";
    case Encoding::Koi8r: return "koi8-r";
    case Encoding::Cp866: return "cp866";
    }
    return {};
}

std::optional<Encoding> EncodingFromName(std::string_view name)
{
    std::string lower(name);
    // Lowers ASCII letters only, so the result does not depend on the locale.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    for (Encoding e : kAllEncodings)
        if (lower == EncodingCommandName(e)) return e;
    // Further spellings, already in lower case. "cp866" needs no line here, being a command name
    // that the loop above finds.
    if (lower == "cp1251") return Encoding::Cp1251;
    if (lower == "utf8") return Encoding::Utf8;
    if (lower == "koi8r") return Encoding::Koi8r;
    if (lower == "ibm866") return Encoding::Cp866;
    return std::nullopt;
}

char32_t SingleByteCharacter(Encoding encoding, unsigned char byte) { return SingleByteToUnicode(encoding, byte); }

// Searches the table on each call, which suits single characters; whole texts go through MapsOf.
// U+0430 stands at index 0x41 of the KOI8-R table and gives 0xC1, and at index 0x20 of the CP866
// one, giving 0xA0.
int SingleByteOf(Encoding encoding, char32_t ch)
{
    if (encoding == Encoding::Cp1251) return UnicodeToCp1251(ch);
    if (ch < 0x80) return static_cast<int>(ch);
    const auto& high = encoding == Encoding::Koi8r ? kKoi8rHigh : kCp866High;
    const auto at = std::find(high.begin(), high.end(), ch);
    return at == high.end() ? -1 : 0x80 + static_cast<int>(at - high.begin());
}

// Drops an unfinished last sequence before recognising, since otherwise a UTF-8 text cut in the
// middle of a character would count as invalid and be judged by its score. At most three bytes are
// looked at, as a cut sequence lacks at least one of its four.
Encoding RecogniseStart(std::string_view start)
{
    // Leave out a sequence cut off at the end.
    for (std::size_t back = 1; back <= 3 && back <= start.size(); ++back) {
        const auto b = static_cast<unsigned char>(start[start.size() - back]);
        if ((b & 0xC0) == 0x80) continue;
        // For an ending E2 80, the step back = 2 finds E2, which needs 3 bytes, and both go. For
        // D0 B0 it finds D0, which needs 2, and nothing goes. A single-byte text may lose up to
        // three letters here, which hardly matters to a score.
        const std::size_t needed = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (needed > back) start.remove_suffix(back);
        break;
    }
    return Recognise(start);
}

Encoding Recognise(std::string_view bytes)
{
    // Comes first because the mark is itself valid UTF-8 and would otherwise be taken for the
    // plain kind.
    if (bytes.starts_with(kBom)) return Encoding::Utf8Bom;
    // An empty input passes this test too and is Windows-1251.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return Encoding::Cp1251;
    // Control bytes other than tab, line and form feeds do not occur in text
    // files of any encoding, but do in the model's own files (an encrypted
    // text): those are read as they are, so their bytes reach the conversions
    // unchanged.
    if (std::any_of(bytes.begin(), bytes.end(), [](char c) {
            // Lets 0x09 to 0x0D through. The test stands before the UTF-8 one, so such bytes are
            // kept as they are even when they happen to form valid UTF-8.
            const auto b = static_cast<unsigned char>(c);
            return (b < 0x20 && b != '\t' && b != '\n' && b != '\v' && b != '\f' && b != '\r') || b == 0x7F;
        }))
        return Encoding::Cp1251;
    if (FindInvalidUtf8(bytes) == std::string_view::npos) return Encoding::Utf8;
    // The start of a big file tells as much as the whole.
    const auto sample = bytes.substr(0, 1 << 20);
    Encoding best = Encoding::Cp1251;
    long bestScore = RussianScore(sample, Encoding::Cp1251);
    for (Encoding e : {Encoding::Koi8r, Encoding::Cp866}) {
        const long score = RussianScore(sample, e);
        // Only a strictly higher score wins, so a tie keeps the earlier candidate: Windows-1251
        // first, then KOI8-R.
        if (score > bestScore) best = e, bestScore = score;
    }
    return best;
}

DecodeResult DecodeToModel(std::string_view bytes, Encoding encoding)
{
    DecodeResult result;
    switch (encoding) {
    case Encoding::Cp1251:
        result.text.assign(bytes);
        return result;
    case Encoding::Koi8r:
    case Encoding::Cp866: {
        const auto& maps = MapsOf(encoding);
        // One byte gives one byte, so the size is known beforehand and the loop writes in place.
        result.text.resize(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            const short model = maps.toModel[b];
            if (model < 0) {
                // No half-converted text is handed out along with a problem.
                result.text.clear();
                result.problem = ProblemAfter(EncodingProblem::Kind::CannotHold, SingleByteToUnicode(encoding, b),
                                              bytes.substr(0, i), false);
                return result;
            }
            result.text[i] = static_cast<char>(model);
        }
        return result;
    }
    case Encoding::Utf8Bom:
        if (!bytes.starts_with(kBom)) {
            result.problem = EncodingProblem{EncodingProblem::Kind::Malformed,
                                             bytes.empty() ? U'\0' : static_cast<unsigned char>(bytes[0])};
            return result;
        }
        // The mark is no part of the text, and EncodeFromModel writes it again. Under plain Utf8
        // it stays in and fails below, as U+FEFF has no place in Windows-1251.
        bytes.remove_prefix(kBom.size());
        [[fallthrough]];
    case Encoding::Utf8: {
        // An upper bound: each character takes at least one byte and becomes exactly one.
        result.text.reserve(bytes.size());
        for (std::size_t i = 0; i < bytes.size();) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b < 0x80) {
                result.text += static_cast<char>(b);
                ++i;
                continue;
            }
            char32_t ch = 0;
            std::size_t length = 0;
            if (DecodeUtf8Char(bytes.substr(i), ch, length) != Utf8Result::Ok) {
                // Malformed, or cut short by the end of the file.
                result.text.clear();
                // Reports the raw byte b, not ch, since no character was decoded;
                // DescribeDecodeProblem prints it as a byte.
                result.problem = ProblemAfter(EncodingProblem::Kind::Malformed, b, bytes.substr(0, i), true);
                return result;
            }
            // For D0 90 the character is U+0410, the model byte is 0xC0, and i moves on by 2.
            const int model = UnicodeToCp1251(ch);
            if (model < 0) {
                result.text.clear();
                result.problem = ProblemAfter(EncodingProblem::Kind::CannotHold, ch, bytes.substr(0, i), true);
                return result;
            }
            result.text += static_cast<char>(model);
            i += length;
        }
        return result;
    }
    }
    // Reached only by a value outside the enumerators: empty text and no problem.
    return result;
}

EncodeResult EncodeFromModel(std::string_view text, Encoding encoding)
{
    EncodeResult result;
    switch (encoding) {
    case Encoding::Cp1251:
        result.bytes.assign(text);
        return result;
    case Encoding::Koi8r:
    case Encoding::Cp866: {
        const auto& maps = MapsOf(encoding);
        result.bytes.resize(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            // The cast matters: where char is signed, a byte from 0x80 up would otherwise be a
            // negative index.
            const short b = maps.fromModel[static_cast<unsigned char>(text[i])];
            if (b < 0) {
                result.bytes.clear();
                // The message needs the character, so the model byte is turned back into Unicode.
                // For CP866, 0xAB is reported as U+00AB, which that table lacks. The place is
                // counted in model bytes, one to a character.
                result.problem = ProblemAfter(EncodingProblem::Kind::CannotHold,
                                              Cp1251ToUnicode(static_cast<unsigned char>(text[i])), text.substr(0, i), false);
                return result;
            }
            result.bytes[i] = static_cast<char>(b);
        }
        return result;
    }
    case Encoding::Utf8:
    case Encoding::Utf8Bom: {
        // Made on first use and kept, so that each later character costs a lookup and no
        // conversion. Entry 0xE0 holds D0 B0.
        static const auto utf8Of = [] {
            std::array<std::string, 256> table;
            for (int b = 0; b < 256; ++b) AppendUtf8(table[b], Cp1251ToUnicode(static_cast<unsigned char>(b)));
            return table;
        }();
        // An estimate that suits mixed text; purely Cyrillic text doubles in size, and the string
        // then grows by itself.
        result.bytes.reserve(text.size() + text.size() / 2 + kBom.size());
        if (encoding == Encoding::Utf8Bom) result.bytes += kBom;
        for (char c : text) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x80) result.bytes += c;
            else result.bytes += utf8Of[b];
        }
        return result;
    }
    }
    return result;
}

std::string DescribeDecodeProblem(const EncodingProblem& problem, Encoding encoding)
{
    if (problem.kind == EncodingProblem::Kind::Malformed) {
        if (encoding == Encoding::Utf8Bom && problem.line == 1 && problem.column == 1)
            return "Line 1, column 1: the file does not start with a UTF-8 byte-order mark";
        // Here `character` holds a byte, hence two digits and no "U+".
        return Where(problem) + "the byte 0x" + Hex(problem.character, 2) + " is not valid UTF-8";
    }
    // Names Windows-1251 whatever the file's encoding is, because that is what every decode aims
    // at; the function below names the encoding being written.
    return Where(problem) + CharacterForMessage(problem.character) + " cannot be held in Windows-1251 text";
}

std::string DescribeEncodeProblem(const EncodingProblem& problem, Encoding encoding)
{
    return Where(problem) + CharacterForMessage(problem.character) + " cannot be written in " +
           std::string(EncodingDisplayName(encoding));
}
