#pragma once
// The encodings of a Unicode document. The document keeps the file's own
// bytes ("storage"): UTF-8, or one single-byte code page. A codec decodes the
// bytes the view shows into units and encodes typed characters; every byte
// sequence decodes, and encodes back to exactly the same bytes.
#include "encoding.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// File encodings. UTF-8 with BOM and UTF-16 are stored as UTF-8; the others
// are stored as they are.
enum class TextEncoding : std::uint8_t {
    Utf8,
    Utf8Bom,
    Utf16Le, // with a byte-order mark
    Utf16Be, // with a byte-order mark
    Cp1251,
    Koi8r,
    Koi8u,
    Cp866,
    Cp1252,
    Latin1,
};

inline constexpr std::array<TextEncoding, 10> kAllTextEncodings = {
    TextEncoding::Utf8,   TextEncoding::Utf8Bom, TextEncoding::Utf16Le, TextEncoding::Utf16Be,
    TextEncoding::Cp1251, TextEncoding::Koi8r,   TextEncoding::Koi8u,   TextEncoding::Cp866,
    TextEncoding::Cp1252, TextEncoding::Latin1};

inline constexpr std::array<TextEncoding, 6> kSingleByteEncodings = {
    TextEncoding::Cp1251, TextEncoding::Koi8r,  TextEncoding::Koi8u,
    TextEncoding::Cp866,  TextEncoding::Cp1252, TextEncoding::Latin1};

// The encoding a file's text is kept in: UTF-8 or the single-byte encoding itself.
TextEncoding StorageOf(TextEncoding encoding);
bool IsSingleByte(TextEncoding encoding);

// "Windows-1251", "UTF-8", "UTF-8 with BOM", "KOI8-R", "CP866", "KOI8-U",
// "Windows-1252", "ISO-8859-1", "UTF-16 LE", "UTF-16 BE".
std::string_view EncodingDisplayName(TextEncoding encoding);
// "windows-1251", "utf-8", "utf-8-bom", "koi8-r", "cp866", "koi8-u",
// "windows-1252", "iso-8859-1", "utf-16le", "utf-16be".
std::string_view EncodingCommandName(TextEncoding encoding);
// Either name above in any letter case, and the usual aliases ("cp1251",
// "utf8", "koi8r", "ibm866", "cp1252", "latin1", "utf-16-le", ...).
std::optional<TextEncoding> TextEncodingFromName(std::string_view name);
TextEncoding ToTextEncoding(Encoding encoding);

// One unit of storage: a character, or (UTF-8 only) a byte that is no part of
// a valid sequence, kept as it is and shown by its hex code; then `ch` is the
// byte's value.
struct TextUnit {
    char32_t ch = 0;
    std::uint8_t length = 0;
    bool invalid = false;
};

struct DecodeProgress {
    std::size_t bytes = 0; // bytes decoded
    std::size_t units = 0; // units written
    bool cutOff = false;   // stopped at a sequence the span ends inside of
};

// A single-byte code page as a bijection of the 256 byte values: bytes the
// code page leaves undefined are the C1 control of the same value.
struct SingleByteTable {
    std::array<char32_t, 256> toUnicode{};
    // The byte of each character below kReach; 0 for none but U+0000.
    static constexpr char32_t kReach = 0x2600;
    std::array<std::uint8_t, kReach> fromUnicode{};
    int ByteOf(char32_t ch) const
    {
        if (ch >= kReach) return -1;
        const int b = fromUnicode[ch];
        return (b != 0 || ch == 0) ? b : -1;
    }
};
const SingleByteTable& SingleByteTableOf(TextEncoding encoding); // single-byte encodings only

// The codec of a storage encoding; cheap to copy.
class TextCodec {
public:
    // The codec of `encoding`'s storage.
    explicit TextCodec(TextEncoding encoding);

    TextEncoding Storage() const { return storage_; }
    bool IsUtf8() const { return table_ == nullptr; }

    // Calls visit(const TextUnit&) for each unit of `bytes`, which start at a
    // unit boundary, until it returns false. Unless `atEnd`, a UTF-8 sequence
    // the span ends inside of is left for the caller to continue with more
    // bytes; at the end it is invalid bytes.
    template <class Visit>
    DecodeProgress ForEachUnit(std::string_view bytes, bool atEnd, Visit&& visit) const;

    // The same into an array, up to `capacity` units.
    DecodeProgress Decode(std::string_view bytes, TextUnit* out, std::size_t capacity, bool atEnd = true) const;

    // The start of the unit holding bytes[offset]. bytes[0] must be a unit
    // boundary; the span should reach the end of that unit (or the text).
    std::size_t UnitStart(std::string_view bytes, std::size_t offset) const;

    // Writes the storage bytes of `ch` to `out` (room for 4) and returns how
    // many; 0 when the storage cannot hold it.
    std::size_t Encode(char32_t ch, char* out) const;
    // The same for a decoded unit; an invalid byte is written as itself.
    std::size_t Encode(const TextUnit& unit, char* out) const;
    bool CanEncode(char32_t ch) const;

private:
    static bool DecodeSlow(std::string_view bytes, bool atEnd, TextUnit& unit);

    TextEncoding storage_;
    const SingleByteTable* table_ = nullptr;
};

// A single-byte storage span as UTF-8 storage, appended to `out`. Exact: every
// byte is a character, and encoding it back gives the same byte.
void SingleByteToUtf8(TextEncoding from, std::string_view bytes, std::string& out);

// The first unit of UTF-8 storage that a single-byte encoding cannot hold: a
// character its table lacks, or an invalid byte.
struct Unencodable {
    std::size_t offset = 0;
    TextUnit unit;
};
std::optional<Unencodable> FindUnencodable(std::string_view utf8, TextEncoding to);
// Appends `utf8` in the single-byte encoding `to`; on the first unit that does
// not fit, stops and returns it (what came before it is appended).
std::optional<Unencodable> Utf8ToSingleByte(std::string_view utf8, TextEncoding to, std::string& out);

// UTF-16 without its byte-order mark to UTF-8, appended to `out`. False when
// the bytes are not exactly UTF-16: an odd length or an unpaired surrogate.
bool Utf16ToUtf8(std::string_view bytes, bool bigEndian, std::string& out);
// UTF-8 to UTF-16 without a mark. False at an invalid byte, which UTF-16
// cannot carry.
bool Utf8ToUtf16(std::string_view utf8, bool bigEndian, std::string& out);

// The byte-order mark a file in `encoding` starts with, if any.
std::string_view ByteOrderMark(TextEncoding encoding);
// A whole file's bytes as storage, and back. nullopt when the file is not in
// the encoding exactly (no mark where one is due, or UTF-16 that does not
// convert exactly); StorageToFile fails only for UTF-16 and invalid bytes.
std::optional<std::string> FileToStorage(std::string_view file, TextEncoding encoding);
std::optional<std::string> StorageToFile(std::string_view storage, TextEncoding encoding);

// A whole-text UTF-8 scan, chunk by chunk: a sequence may straddle chunks.
// Invalid bytes are the ones a UTF-8 codec decodes as invalid units.
struct Utf8Stats {
    std::size_t bytes = 0;
    std::size_t invalidBytes = 0;
    std::size_t multiByteCharacters = 0;
    // Bytes below 0x20 other than tab, LF, VT, FF, CR and ESC, and 0x7F:
    // binary data or an encrypted text rather than text.
    std::size_t controlBytes = 0;
    std::size_t firstInvalid = std::string_view::npos;
    // Only counted after CountControlsOnly(), instead of the characters and
    // the invalid bytes: at most as many characters of more than one byte as
    // there are bytes C2..F4 that could start one, and at least the bytes
    // that are surely stray.
    std::size_t uncheckedLeads = 0;
    std::size_t surelyStray = 0;
    bool Valid() const { return invalidBytes == 0; }
};

class Utf8Scanner {
public:
    void Feed(std::string_view chunk);
    // The totals so far.
    const Utf8Stats& Current() const { return stats_; }
    // From now on only bytes, control bytes and bounds on the characters and
    // stray bytes are counted (fast): for a text already unlikely to be UTF-8.
    void CountControlsOnly()
    {
        controlsOnly_ = true;
        lastByte_ = 0x80;   // what came before counts for neither bound
    }
    // Whether the characters and invalid bytes are still counted exactly.
    bool Exact() const { return !controlsOnly_; }
    // The totals; a sequence cut off by the end counts as invalid bytes.
    Utf8Stats Finish();

private:
    void Unit(std::string_view bytes, std::size_t& i, bool atEnd);
    // The units from bytes[i] until i reaches `end` (the last may run past it).
    void Units(std::string_view bytes, std::size_t& i, std::size_t end);
    void FeedUnchecked(std::string_view chunk);
    // With AVX2, where the processor has it: the exact counts from bytes[i]
    // on, 32 bytes a step (a block holding anything but valid UTF-8 goes
    // unit by unit), up to where the rest is left to Unit(); and the bounds
    // of FeedUnchecked up to where a tail of under 32 bytes is left.
    std::size_t FeedAvx2(std::string_view chunk, std::size_t i);
    std::size_t FeedUncheckedAvx2(std::string_view chunk);
    Utf8Stats stats_;
    unsigned char lastByte_ = 0x80;
    char pending_[4] = {};
    std::size_t pendingSize_ = 0;
    bool controlsOnly_ = false;
};

Utf8Stats ScanUtf8(std::string_view bytes);

// --- inline: the view decodes a screenful at a time ---

template <class Visit>
DecodeProgress TextCodec::ForEachUnit(std::string_view bytes, bool atEnd, Visit&& visit) const
{
    DecodeProgress progress;
    std::size_t i = 0;
    const std::size_t size = bytes.size();
    if (table_) {
        for (; i < size; ++i) {
            const TextUnit unit{table_->toUnicode[static_cast<unsigned char>(bytes[i])], 1, false};
            ++progress.units;
            if (!visit(unit)) {
                ++i;
                break;
            }
        }
        progress.bytes = i;
        return progress;
    }
    while (i < size) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        TextUnit unit{b, 1, false};
        if (b >= 0x80 && !DecodeSlow(bytes.substr(i), atEnd, unit)) {
            progress.cutOff = true;
            break;
        }
        i += unit.length;
        ++progress.units;
        if (!visit(unit)) break;
    }
    progress.bytes = i;
    return progress;
}
