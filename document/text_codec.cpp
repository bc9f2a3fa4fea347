/*
 * Turns file bytes into stored text and back, and measures how well a run of bytes fits UTF-8.
 * FileToStorage strips the byte order mark and turns UTF-16 into UTF-8; StorageToFile undoes both,
 * while code page text is stored as it is. Code pages work through shared tables built on first
 * use, and TextCodec chooses its path by whether it holds one. Stray bytes travel as invalid units
 * of one byte, so UTF-8 storage can give them back unchanged. Utf8Scanner takes text in chunks
 * through Feed, carries unfinished state between them, and settles the rest in Finish, which must
 * come last.
 */
#include "text_codec.h"

#include "cp1251.h"
#include "scan_level.h"
#include "utf8_codec.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Windows-1252's 0x80..0x9F; 0 where the code page leaves the byte undefined.
constexpr char16_t kCp1252C1[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// KOI8-U is KOI8-R with the Ukrainian letters in place of eight box-drawing
// characters.
constexpr std::pair<unsigned char, char16_t> kKoi8uLetters[] = {
    {0xA4, 0x0454}, {0xA6, 0x0456}, {0xA7, 0x0457}, {0xAD, 0x0491},
    {0xB4, 0x0404}, {0xB6, 0x0406}, {0xB7, 0x0407}, {0xBD, 0x0490},
};

// Builds both directions of one code page: first the character of each byte, then the inverse from
// the finished forward table. Encodings without a case here, such as Latin-1, keep the byte value
// as the character.
SingleByteTable MakeTable(TextEncoding encoding)
{
    SingleByteTable t;
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        char32_t ch = byte;
        switch (encoding) {
        case TextEncoding::Cp1251: ch = Cp1251ToUnicode(byte); break;
        case TextEncoding::Koi8r:
        case TextEncoding::Koi8u: ch = SingleByteCharacter(Encoding::Koi8r, byte); break;
        case TextEncoding::Cp866: ch = SingleByteCharacter(Encoding::Cp866, byte); break;
        case TextEncoding::Cp1252:
            // A byte the code page leaves undefined keeps its own value: 0x81 becomes U+0081 and
            // encodes back to 0x81, so such bytes survive a round trip.
            if (b >= 0x80 && b < 0xA0 && kCp1252C1[b - 0x80] != 0) ch = kCp1252C1[b - 0x80];
            break;
        default: break;
        }
        t.toUnicode[b] = ch;
    }
    // The Ukrainian letters must be laid over the KOI8-R values before the inverse is built.
    // Otherwise U+0454 would have no byte, and the replaced box-drawing character would still map
    // to 0xA4.
    if (encoding == TextEncoding::Koi8u)
        for (const auto& [b, ch] : kKoi8uLetters) t.toUnicode[b] = ch;
    for (int b = 0; b < 256; ++b) t.fromUnicode[t.toUnicode[b]] = static_cast<std::uint8_t>(b);
    return t;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Control bytes that do not occur in text files: all below 0x20 but tab, LF,
// VT, FF, CR and ESC (coloured logs), and DEL.
// The set bits of each byte value.
constexpr std::array<std::uint8_t, 256> kBitCount = [] {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = static_cast<std::uint8_t>(std::popcount(static_cast<unsigned>(b)));
    return t;
}();

// Unit, Units and FeedUnchecked add these flags straight to a counter, true counting as one. The
// vector loops spell out the same set as range tests, so a change here has to be made there too.
constexpr std::array<bool, 256> kControl = [] {
    std::array<bool, 256> t{};
    for (int b = 0; b < 0x20; ++b) t[b] = true;
    for (int b : {9, 10, 11, 12, 13, 0x1B}) t[b] = false;
    t[0x7F] = true;
    return t;
}();

// Changes ASCII letters only and ignores the locale; bytes above 0x7F pass through as they are.
std::string Lower(std::string_view name)
{
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    return lower;
}

// Writes one 16-bit code unit, so the value must be below 0x10000; larger characters have to be
// split into surrogates by the caller. U+0416 gives 16 04 in little-endian order and 04 16 in
// big-endian.
void AppendUtf16(std::string& out, char32_t unit, bool bigEndian)
{
    const char hi = static_cast<char>(unit >> 8);
    const char lo = static_cast<char>(unit & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
}

} // namespace

// The marked and UTF-16 forms exist only in files. In memory they are all plain UTF-8, while a
// code page is its own storage.
TextEncoding StorageOf(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
    case TextEncoding::Utf8Bom:
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be: return TextEncoding::Utf8;
    default: return encoding;
    }
}

bool IsSingleByte(TextEncoding encoding) { return StorageOf(encoding) != TextEncoding::Utf8; }

std::string_view EncodingDisplayName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8: return "UTF-8";
    case TextEncoding::Utf8Bom: return "UTF-8 with BOM";
    case TextEncoding::Utf16Le: return "UTF-16 LE";
    case TextEncoding::Utf16Be: return "UTF-16 BE";
    case TextEncoding::Cp1251: return "Windows-1251";
    case TextEncoding::Koi8r: return "KOI8-R";
    case TextEncoding::Koi8u: return "KOI8-U";
    case TextEncoding::Cp866: return "CP866";
    case TextEncoding::Cp1252: return "Windows-1252";
    case TextEncoding::Latin1: return "ISO-8859-1";
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

std::string_view EncodingCommandName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8: return "utf-8";
    case TextEncoding::Utf8Bom: return "utf-8-bom";
    case TextEncoding::Utf16Le: return "utf-16le";
    case TextEncoding::Utf16Be: return "utf-16be";
    case TextEncoding::Cp1251: return "windows-1251";
    case TextEncoding::Koi8r: return "koi8-r";
    case TextEncoding::Koi8u: return "koi8-u";
    case TextEncoding::Cp866: return "cp866";
    case TextEncoding::Cp1252: return "windows-1252";
    case TextEncoding::Latin1: return "iso-8859-1";
    }
    return {};
}

// Tries the command and display names of the listed encodings first, then the aliases, ignoring
// ASCII case. Nothing is trimmed, so a name with a space around it finds nothing.
std::optional<TextEncoding> TextEncodingFromName(std::string_view name)
{
    const std::string lower = Lower(name);
    for (TextEncoding e : kAllTextEncodings)
        if (lower == EncodingCommandName(e) || lower == Lower(EncodingDisplayName(e))) return e;
    // Compared with the lowered name, so an alias written with a capital letter would never match.
    static constexpr std::pair<std::string_view, TextEncoding> kAliases[] = {
        {"utf8", TextEncoding::Utf8},          {"utf8-bom", TextEncoding::Utf8Bom},
        {"utf-16-le", TextEncoding::Utf16Le},  {"utf16le", TextEncoding::Utf16Le},
        {"utf-16-be", TextEncoding::Utf16Be},  {"utf16be", TextEncoding::Utf16Be},
        {"cp1251", TextEncoding::Cp1251},      {"koi8r", TextEncoding::Koi8r},
        {"koi8u", TextEncoding::Koi8u},        {"ibm866", TextEncoding::Cp866},
        {"cp1252", TextEncoding::Cp1252},      {"latin1", TextEncoding::Latin1},
        {"latin-1", TextEncoding::Latin1},     {"iso8859-1", TextEncoding::Latin1},
    };
    for (const auto& [alias, e] : kAliases)
        if (lower == alias) return e;
    return std::nullopt;
}

TextEncoding ToTextEncoding(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Cp1251: return TextEncoding::Cp1251;
    case Encoding::Utf8: return TextEncoding::Utf8;
    case Encoding::Utf8Bom: return TextEncoding::Utf8Bom;
    case Encoding::Koi8r: return TextEncoding::Koi8r;
    case Encoding::Cp866: return TextEncoding::Cp866;
    }
    return TextEncoding::Utf8;
}

// The result stays valid until the program ends, which lets TextCodec keep a pointer to it. An
// encoding that has no table, UTF-8 included, gets the Windows-1251 one, so callers must sort
// those out beforehand.
const SingleByteTable& SingleByteTableOf(TextEncoding encoding)
{
    // Built once, on the first call; the language makes that initialisation thread-safe. The order
    // must match the indices in the switch below.
    static const SingleByteTable tables[] = {
        MakeTable(TextEncoding::Cp1251), MakeTable(TextEncoding::Koi8r),  MakeTable(TextEncoding::Koi8u),
        MakeTable(TextEncoding::Cp866),  MakeTable(TextEncoding::Cp1252), MakeTable(TextEncoding::Latin1),
    };
    switch (encoding) {
    case TextEncoding::Koi8r: return tables[1];
    case TextEncoding::Koi8u: return tables[2];
    case TextEncoding::Cp866: return tables[3];
    case TextEncoding::Cp1252: return tables[4];
    case TextEncoding::Latin1: return tables[5];
    default: return tables[0];
    }
}

// --- TextCodec ---

TextCodec::TextCodec(TextEncoding encoding) : storage_(StorageOf(encoding))
{
    // A set table_ is what the other methods take as the sign of single-byte storage.
    if (storage_ != TextEncoding::Utf8) table_ = &SingleByteTableOf(storage_);
}

// Decodes the first unit of `bytes`, which must not be empty. False means the sequence is cut off
// and more bytes may follow, and `unit` is then left alone. With E2 82 and `atEnd` set, the unit
// is the single invalid byte E2, leaving 82 to be judged by itself.
bool TextCodec::DecodeSlow(std::string_view bytes, bool atEnd, TextUnit& unit)
{
    char32_t ch = 0;
    std::size_t length = 0;
    switch (DecodeUtf8Char(bytes, ch, length)) {
    case Utf8Result::Ok: unit = {ch, static_cast<std::uint8_t>(length), false}; return true;
    case Utf8Result::Truncated:
        if (!atEnd) return false;
        [[fallthrough]];
    // An invalid unit carries the raw byte in `ch`, not a character; Encode relies on this to
    // write the same byte back.
    case Utf8Result::Malformed: unit = {static_cast<unsigned char>(bytes[0]), 1, true}; return true;
    }
    return true;
}

DecodeProgress TextCodec::Decode(std::string_view bytes, TextUnit* out, std::size_t capacity, bool atEnd) const
{
    // The callback stores a unit before it checks for room, so a zero capacity has to be turned
    // away here.
    if (capacity == 0) return {};
    std::size_t n = 0;
    return ForEachUnit(bytes, atEnd, [&](const TextUnit& unit) {
        out[n++] = unit;
        return n < capacity;
    });
}

// Moves an offset inside a valid sequence back to its lead byte; other offsets come back
// unchanged, including those at or past the end. Single-byte text needs no search, as each byte is
// a unit.
std::size_t TextCodec::UnitStart(std::string_view bytes, std::size_t offset) const
{
    if (table_ || offset >= bytes.size() || !IsContinuation(static_cast<unsigned char>(bytes[offset]))) return offset;
    // A sequence has at most four bytes, so its lead lies at most three back.
    for (std::size_t back = 1; back <= 3 && back <= offset; ++back) {
        const std::size_t start = offset - back;
        if (IsContinuation(static_cast<unsigned char>(bytes[start]))) continue;
        // A lead byte is always a unit boundary: no valid sequence holds one
        // past its first byte.
        char32_t ch = 0;
        std::size_t length = 0;
        // The sequence must also reach `offset`. In C3 A9 A9, offset 2 finds the lead two bytes
        // back, but that sequence is only two long, so the last A9 is a stray unit and 2 is
        // returned.
        if (DecodeUtf8Char(bytes.substr(start), ch, length) == Utf8Result::Ok && length > back) return start;
        break;
    }
    return offset;
}

// Returns the number of bytes written, or 0 with `out` untouched when the storage cannot hold the
// character. `out` needs room for four bytes in UTF-8.
std::size_t TextCodec::Encode(char32_t ch, char* out) const
{
    if (table_) {
        const int b = table_->ByteOf(ch);
        if (b < 0) return 0;
        out[0] = static_cast<char>(b);
        return 1;
    }
    if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return 0;
    if (ch < 0x80) {
        out[0] = static_cast<char>(ch);
        return 1;
    }
    const std::size_t length = ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
    static constexpr unsigned char kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    // Fills from the last byte back, six bits at a time, leaving the top bits for the lead. U+20AC
    // puts AC in out[2] and 82 in out[1], and the remaining 2 makes the lead E2.
    for (std::size_t k = length - 1; k > 0; --k, ch >>= 6) out[k] = static_cast<char>(0x80 | (ch & 0x3F));
    out[0] = static_cast<char>(kLead[length] | ch);
    return length;
}

std::size_t TextCodec::Encode(const TextUnit& unit, char* out) const
{
    // A stray byte is written back raw, which only UTF-8 storage can do; in a code page the byte
    // would turn into some unrelated character.
    if (unit.invalid) {
        if (table_ || unit.ch > 0xFF) return 0;
        out[0] = static_cast<char>(unit.ch);
        return 1;
    }
    return Encode(unit.ch, out);
}

// Must accept just the characters for which Encode returns a length above 0.
bool TextCodec::CanEncode(char32_t ch) const
{
    if (table_) return table_->ByteOf(ch) >= 0;
    return ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF);
}

// --- transcoding ---

void SingleByteToUtf8(TextEncoding from, std::string_view bytes, std::string& out)
{
    const SingleByteTable& table = SingleByteTableOf(from);
    out.reserve(out.size() + bytes.size() + bytes.size() / 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // ASCII is the same in these code pages, so it skips the table.
        if (b < 0x80) out += c;
        else AppendUtf8(out, table.toUnicode[b]);
    }
}

// Appends to `out` and stops at the first character the code page lacks or the first stray byte.
// The result gives its byte offset in `utf8`; `out` then keeps what was converted before it. An
// empty result means the whole text went through.
std::optional<Unencodable> Utf8ToSingleByte(std::string_view utf8, TextEncoding to, std::string& out)
{
    const SingleByteTable& table = SingleByteTableOf(to);
    out.reserve(out.size() + utf8.size());
    std::size_t offset = 0;
    std::optional<Unencodable> problem;
    TextCodec(TextEncoding::Utf8).ForEachUnit(utf8, true, [&](const TextUnit& unit) {
        const int b = unit.invalid ? -1 : table.ByteOf(unit.ch);
        if (b < 0) {
            problem = Unencodable{offset, unit};
            return false;
        }
        out += static_cast<char>(b);
        offset += unit.length;
        return true;
    });
    return problem;
}

// Makes the same test as Utf8ToSingleByte without producing output, so an empty result here means
// that conversion would succeed.
std::optional<Unencodable> FindUnencodable(std::string_view utf8, TextEncoding to)
{
    const SingleByteTable& table = SingleByteTableOf(to);
    std::size_t offset = 0;
    std::optional<Unencodable> problem;
    TextCodec(TextEncoding::Utf8).ForEachUnit(utf8, true, [&](const TextUnit& unit) {
        if (unit.invalid || table.ByteOf(unit.ch) < 0) {
            problem = Unencodable{offset, unit};
            return false;
        }
        offset += unit.length;
        return true;
    });
    return problem;
}

// Appends to `out`. An odd length fails before anything is written, but an unpaired surrogate
// fails midway and leaves the text before it in `out`.
bool Utf16ToUtf8(std::string_view bytes, bool bigEndian, std::string& out)
{
    if (bytes.size() % 2 != 0) return false;
    const auto at = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    // Two bytes become at most three, and a surrogate pair's four stay four, so half as much again
    // is always enough.
    out.reserve(out.size() + bytes.size() + bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t ch = at(i);
        if (ch >= 0xDC00 && ch <= 0xDFFF) return false;
        if (ch >= 0xD800 && ch <= 0xDBFF) {
            // The size is even, so one check covers both bytes of the low half.
            if (i + 2 >= bytes.size()) return false;
            const char32_t low = at(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // Each half gives ten bits: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The
            // extra step of `i` then skips the low half.
            ch = 0x10000 + ((ch - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        AppendUtf8(out, ch);
    }
    return true;
}

// Returns false at the first stray byte, which UTF-16 has no way to hold; `out` then ends before
// it.
bool Utf8ToUtf16(std::string_view utf8, bool bigEndian, std::string& out)
{
    // The worst growth is ASCII, one byte to two; longer sequences take no more bytes in UTF-16
    // than in UTF-8.
    out.reserve(out.size() + utf8.size() * 2);
    bool exact = true;
    TextCodec(TextEncoding::Utf8).ForEachUnit(utf8, true, [&](const TextUnit& unit) {
        // Assigns and returns false in one step, which also ends the walk.
        if (unit.invalid) return exact = false;
        if (unit.ch >= 0x10000) {
            // The reverse of the sum in Utf16ToUtf8: U+1F600 leaves 0xF600, whose top bits 0x3D
            // give D83D and low bits 0x200 give DE00.
            AppendUtf16(out, 0xD800 + ((unit.ch - 0x10000) >> 10), bigEndian);
            AppendUtf16(out, 0xDC00 + ((unit.ch - 0x10000) & 0x3FF), bigEndian);
        } else {
            AppendUtf16(out, unit.ch, bigEndian);
        }
        return true;
    });
    return exact;
}

// The views are measured up to the first zero byte, which none of these marks contains.
std::string_view ByteOrderMark(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8Bom: return "\xEF\xBB\xBF";
    case TextEncoding::Utf16Le: return "\xFF\xFE";
    case TextEncoding::Utf16Be: return "\xFE\xFF";
    default: return {};
    }
}

// Fails when the encoding calls for a mark the file does not start with, or when UTF-16 is
// malformed. Encodings without a mark pass the first test always. Bytes of UTF-8 and code page
// files are copied unchecked, stray ones included.
std::optional<std::string> FileToStorage(std::string_view file, TextEncoding encoding)
{
    const std::string_view mark = ByteOrderMark(encoding);
    if (!file.starts_with(mark)) return std::nullopt;
    file.remove_prefix(mark.size());
    if (encoding != TextEncoding::Utf16Le && encoding != TextEncoding::Utf16Be) return std::string(file);
    std::string storage;
    if (!Utf16ToUtf8(file, encoding == TextEncoding::Utf16Be, storage)) return std::nullopt;
    return storage;
}

// Fails only for a UTF-16 target, when the storage holds a stray byte.
std::optional<std::string> StorageToFile(std::string_view storage, TextEncoding encoding)
{
    std::string file(ByteOrderMark(encoding));
    if (encoding != TextEncoding::Utf16Le && encoding != TextEncoding::Utf16Be) return file.append(storage);
    if (!Utf8ToUtf16(storage, encoding == TextEncoding::Utf16Be, file)) return std::nullopt;
    return file;
}

// --- the whole-text scan ---

// Counts the unit at bytes[i] and steps past it; a sequence the bytes end
// inside of waits in pending_ unless `atEnd`.
void Utf8Scanner::Unit(std::string_view bytes, std::size_t& i, bool atEnd)
{
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
        stats_.controlBytes += kControl[b];
        ++stats_.bytes;
        ++i;
        return;
    }
    // A byte that cannot start a sequence, or a lead no continuation byte
    // follows, is a stray byte of its own (most bytes of a single-byte text).
    const bool lead = b >= 0xC2 && b <= 0xF4;
    // A lead that is the last byte at hand is not stray yet; it goes on to the decoder, which
    // reports it as truncated.
    if (!lead || (i + 1 < bytes.size() && (static_cast<unsigned char>(bytes[i + 1]) & 0xC0) != 0x80)) {
        // stats_.bytes still excludes this byte, so it is the byte's offset from the start of the
        // whole text, not of the chunk.
        if (stats_.invalidBytes++ == 0) stats_.firstInvalid = stats_.bytes;
        ++stats_.bytes;
        ++i;
        return;
    }
    char32_t ch = 0;
    std::size_t length = 0;
    const Utf8Result result = DecodeUtf8Char(bytes.substr(i), ch, length);
    if (result == Utf8Result::Truncated && !atEnd) {
        // At most three bytes wait here. They stay out of stats_.bytes until they are settled,
        // which keeps later offsets right.
        pendingSize_ = bytes.size() - i;
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(), pending_);
        i = bytes.size();
        return;
    }
    if (result == Utf8Result::Ok) {
        ++stats_.multiByteCharacters;
    } else {
        if (stats_.invalidBytes++ == 0) stats_.firstInvalid = stats_.bytes;
        // Only the first byte of a broken sequence is given up; the bytes after it are judged
        // afresh by the next call.
        length = 1;
    }
    stats_.bytes += length;
    i += length;
}

// A sequence may run past `end`. ASCII and stray bytes are taken here, the
// rest by Unit().
void Utf8Scanner::Units(std::string_view bytes, std::size_t& i, std::size_t end)
{
    const std::size_t size = bytes.size();
    while (i < end && i < size) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            stats_.controlBytes += kControl[b];
        } else if (!(b >= 0xC2 && b <= 0xF4) || (i + 1 < size && (static_cast<unsigned char>(bytes[i + 1]) & 0xC0) != 0x80)) {
            if (stats_.invalidBytes++ == 0) stats_.firstInvalid = stats_.bytes;
        } else {
            // At the end of `bytes` this may put the sequence in pending_ and move `i` to the end,
            // which stops the loop.
            Unit(bytes, i, false);
            continue;
        }
        ++stats_.bytes;
        ++i;
    }
}

namespace {

// Bounds on what a text not checked unit by unit holds, from each byte and
// the one before it: a byte that can start a sequence (C2..F4); a byte that
// no sequence can hold (C0, C1, F5..FF), a lead no continuation byte
// follows, or a continuation byte right after ASCII, each surely stray.
struct Bounds {
    static bool Lead(unsigned char b) { return b >= 0xC2 && b <= 0xF4; }
    static bool Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
    // Can be two for one byte: FF after C3 is impossible in itself and also leaves the lead C3
    // unfollowed. The third case excludes the other two, so two is the most.
    static std::size_t Stray(unsigned char before, unsigned char b)
    {
        return std::size_t(b == 0xC0 || b == 0xC1 || b >= 0xF5) + std::size_t(Lead(before) && !Continuation(b))
               + std::size_t(Continuation(b) && before < 0x80);
    }
};

}  // namespace

// Judges each byte by itself and its predecessor, with lastByte_ bridging the chunks, so nothing
// is decoded or left pending.
void Utf8Scanner::FeedUnchecked(std::string_view chunk)
{
    std::size_t at = 0;
    if (CurrentScanLevel() == ScanLevel::Avx2) {
        at = FeedUncheckedAvx2(chunk);
    } else {
#if defined(__SSE2__)
    // The same counts sixteen bytes at a time, gathered in vector lanes.
    const __m128i zero = _mm_setzero_si128();
    // SSE2 compares bytes as signed only, so the range is shifted to begin at -128. For C2..F4, C2
    // becomes -128 and F4 becomes -78, below the bound of -77; F5 equals the bound and C1 wraps to
    // 127, so both fall outside.
    const auto inRange = [](__m128i x, unsigned char low, unsigned char high) {
        const __m128i shifted = _mm_xor_si128(_mm_sub_epi8(x, _mm_set1_epi8(char(low))), _mm_set1_epi8(char(0x80)));
        return _mm_cmplt_epi8(shifted, _mm_set1_epi8(char(0x80 + high - low + 1)));
    };
    // Adds up the sixteen lanes as unsigned bytes, eight to each half.
    const auto sum = [&zero](__m128i lanes) {
        const __m128i halves = _mm_sad_epu8(lanes, zero);
        return static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
               static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(halves, halves)));
    };
    __m128i controls = zero, leads = zero, stray = zero;
    __m128i last = _mm_set1_epi8(char(lastByte_));
    for (int gathered = 0; at + 16 <= chunk.size(); at += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk.data() + at));
        // Lane k holds the byte before x's byte k; lane 0 takes the last byte of the previous
        // block, or lastByte_ at the start.
        const __m128i before = _mm_or_si128(_mm_slli_si128(x, 1), _mm_srli_si128(last, 15));
        last = x;
        // Bytes from 0x80 up are negative in a signed compare and would pass as below 0x20, so
        // they are masked out.
        const __m128i low = _mm_andnot_si128(_mm_cmplt_epi8(x, zero), _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)));
        const __m128i allowed = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(0x08)), _mm_cmplt_epi8(x, _mm_set1_epi8(0x0E))),
                                             _mm_cmpeq_epi8(x, _mm_set1_epi8(0x1B)));
        // A match is 0xFF, which is -1, so subtracting it adds one to the lane.
        controls = _mm_sub_epi8(controls, _mm_or_si128(_mm_andnot_si128(allowed, low), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F))));
        leads = _mm_sub_epi8(leads, inRange(x, 0xC2, 0xF4));
        const __m128i continuation = inRange(x, 0x80, 0xBF);
        stray = _mm_sub_epi8(stray, _mm_or_si128(inRange(x, 0xC0, 0xC1), inRange(x, 0xF5, 0xFF)));
        stray = _mm_sub_epi8(stray, _mm_andnot_si128(continuation, inRange(before, 0xC2, 0xF4)));
        stray = _mm_sub_epi8(stray, _mm_andnot_si128(_mm_cmplt_epi8(before, zero), continuation));
        // 127 blocks of two reach 254, just within a byte. The second test empties the lanes after
        // the last full block.
        if (++gathered == 127 || at + 32 > chunk.size()) {   // a lane gains at most two a block
            stats_.controlBytes += sum(controls);
            stats_.uncheckedLeads += sum(leads);
            stats_.surelyStray += sum(stray);
            controls = leads = stray = zero;
            gathered = 0;
        }
    }
    // The loop below looks at the byte before its first one, so this must be set before it runs.
    if (at > 0) lastByte_ = static_cast<unsigned char>(chunk[at - 1]);
#endif
    }
    for (; at < chunk.size(); ++at) {
        const auto b = static_cast<unsigned char>(chunk[at]);
        stats_.controlBytes += kControl[b];
        stats_.uncheckedLeads += Bounds::Lead(b);
        stats_.surelyStray += Bounds::Stray(lastByte_, b);
        lastByte_ = b;
    }
    stats_.bytes += chunk.size();
}

void Utf8Scanner::Feed(std::string_view chunk)
{
    if (controlsOnly_) return FeedUnchecked(chunk);
    std::size_t i = 0;
    if (pendingSize_ > 0) {
        // Finish the units that began in the chunk before: with the next few
        // bytes after them, each either completes, proves invalid, or is cut
        // off again by a chunk this short.
        char buffer[8];
        const std::size_t old = pendingSize_;
        // Three more bytes complete any sequence already begun, and with at most three pending the
        // joined text fits the buffer.
        const std::size_t taken = std::min<std::size_t>(chunk.size(), 3);
        std::copy(pending_, pending_ + old, buffer);
        std::copy(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(taken), buffer + old);
        const std::string_view joined(buffer, old + taken);
        pendingSize_ = 0;
        std::size_t at = 0;
        while (at < old && pendingSize_ == 0) Unit(joined, at, false);
        // With three new bytes, at least four would follow from any pending lead, enough to settle
        // it. So being cut off again means the chunk was shorter and was taken whole.
        if (pendingSize_ > 0) return; // the whole chunk is pending now
        // Skips what the joined units used of this chunk. With E2 pending and 82 AC 41 arriving,
        // the unit takes three bytes, one of them old, so `i` starts at 2.
        i = at - old;
    }
    const std::size_t size = chunk.size();
    if (CurrentScanLevel() == ScanLevel::Avx2) {
        i = FeedAvx2(chunk, i);
        while (i < size) Unit(chunk, i, false);
        return;
    }
#if defined(__SSE2__)
    // ASCII and two-byte sequences (Cyrillic, Greek, accented Latin) sixteen
    // bytes at a time, without a branch between them and with a fixed stride,
    // so that one block need not wait for the one before: every continuation
    // byte follows a lead byte C2..DF (in the block or ending the one before)
    // and every such lead is followed by one. A block that holds anything
    // else (longer sequences, stray bytes) goes unit by unit, from the lead a
    // block before it left hanging. The counts gather in the lanes of a vector.
    const __m128i zero = _mm_setzero_si128();
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i tabBelow = _mm_set1_epi8(0x08);
    const __m128i crAbove = _mm_set1_epi8(0x0E);
    const __m128i esc = _mm_set1_epi8(0x1B);
    const __m128i del = _mm_set1_epi8(0x7F);
    __m128i carry = zero;   // 0xFF in the last lane where the block before ends with a lead
    __m128i leads = zero;
    __m128i controls = zero;
    int gathered = 0;
    const auto sum = [&zero](__m128i counts) {
        const __m128i halves = _mm_sad_epu8(counts, zero);
        return static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
               static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(halves, halves)));
    };
    const auto flush = [&] {
        stats_.multiByteCharacters += sum(leads);
        stats_.controlBytes += sum(controls);
        leads = controls = zero;
        gathered = 0;
    };
    while (i + 16 <= size) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk.data() + i));
        const __m128i c0c1 = _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(char(0xFE))), _mm_set1_epi8(char(0xC0)));
        const __m128i lead = _mm_andnot_si128(c0c1, _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(char(0xE0))), _mm_set1_epi8(char(0xC0))));
        const __m128i cont = _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(char(0xC0))), _mm_set1_epi8(char(0x80)));
        const __m128i longer = _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(char(0xE0))), _mm_set1_epi8(char(0xE0)));
        // Marks the lanes where a continuation byte must stand. XOR with the real ones shows both
        // a missing and an unexpected one.
        const __m128i expected = _mm_or_si128(_mm_slli_si128(lead, 1), _mm_srli_si128(carry, 15));
        const __m128i high = _mm_cmplt_epi8(x, zero);
        const __m128i low = _mm_andnot_si128(high, _mm_cmplt_epi8(x, space));
        const __m128i allowed = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi8(x, tabBelow), _mm_cmplt_epi8(x, crAbove)),
                                             _mm_cmpeq_epi8(x, esc));
        const __m128i control = _mm_or_si128(_mm_andnot_si128(allowed, low), _mm_cmpeq_epi8(x, del));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_xor_si128(cont, expected), _mm_or_si128(longer, c0c1))) != 0) {
            if (_mm_movemask_epi8(_mm_or_si128(cont, carry)) == 0) {
                // No continuation byte and no sequence begun before: every byte
                // above ASCII is a stray one (a single-byte text read as UTF-8).
                // The last may start a sequence the next block finishes.
                const auto highs = static_cast<unsigned>(_mm_movemask_epi8(high));
                // The last byte is left for the next round if its successor is a continuation byte
                // or not here yet. Advancing 15 then puts it first in what follows.
                const bool lastOpen = (highs & 0x8000) && (i + 16 >= size || (chunk[i + 16] & 0xC0) == 0x80);
                const unsigned taken = lastOpen ? 0x7FFF : 0xFFFF;
                const unsigned stray = highs & taken;
                if (stray != 0 && stats_.invalidBytes == 0)
                    stats_.firstInvalid = stats_.bytes + static_cast<std::size_t>(std::countr_zero(stray));
                stats_.invalidBytes += kBitCount[stray & 0xFF] + kBitCount[stray >> 8];
                const auto controlMask = static_cast<unsigned>(_mm_movemask_epi8(control)) & taken;
                stats_.controlBytes += kBitCount[controlMask & 0xFF] + kBitCount[controlMask >> 8];
                const std::size_t step = lastOpen ? 15 : 16;
                stats_.bytes += step;
                i += step;
                continue;
            }
            flush();
            // Taken before `i` may step back, so the units still cover this whole block.
            const std::size_t end = i + 16;
            if (_mm_movemask_epi8(carry) & 0x8000) {   // its lead is counted, and goes again by units
                --stats_.multiByteCharacters;
                --stats_.bytes;
                --i;
            }
            // Units() finishes the hanging lead and any sequence crossing the block's end, so the
            // next block must not expect a continuation byte.
            carry = zero;
            Units(chunk, i, end);
            continue;
        }
        leads = _mm_sub_epi8(leads, lead);
        controls = _mm_sub_epi8(controls, control);
        // A lane gains at most one a block here, so 255 blocks fit before it would wrap.
        if (++gathered == 255) flush();
        carry = lead;
        stats_.bytes += 16;
        i += 16;
    }
    flush();
    // The lead is uncounted and read again by the loop below, which either finds its continuation
    // byte or, at the end of the chunk, leaves it pending.
    if (_mm_movemask_epi8(carry) & 0x8000) {   // the last lead's sequence is finished by units
        --stats_.multiByteCharacters;
        --stats_.bytes;
        --i;
    }
#endif
    while (i < size) Unit(chunk, i, false);
}

// Settles what is still pending, now that no more bytes can come. Pending E2 82 becomes two
// invalid bytes, one per round of the loop.
Utf8Stats Utf8Scanner::Finish()
{
    if (controlsOnly_ && pendingSize_ > 0) {
        // A sequence begun before the counting changed may have been finished
        // after it: one more possible character, no surely stray byte.
        ++stats_.uncheckedLeads;
        stats_.bytes += pendingSize_;
        pendingSize_ = 0;
    }
    const std::string tail(pending_, pendingSize_);
    pendingSize_ = 0;
    for (std::size_t i = 0; i < tail.size();) Unit(tail, i, true);
    return stats_;
}

// For text that is in memory as a whole; firstInvalid is then an offset into `bytes`.
Utf8Stats ScanUtf8(std::string_view bytes)
{
    Utf8Scanner scanner;
    scanner.Feed(bytes);
    return scanner.Finish();
}
