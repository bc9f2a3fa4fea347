#include "utf8_converter.h"

#include "case_convert.h"
#include "cp1251.h"
#include "latinize.h"
#include "layout_map.h"
#include "utf8.h"
#include "utf8_codec.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string.h>

namespace {

// The text is decoded and converted in blocks of this size, so that the
// steps work in the CPU's cache.
constexpr std::size_t kBlock = 64 * 1024;

const ByteMap* MapOf(TextOperation operation)
{
    switch (operation) {
    case TextOperation::LatinToCyrillic: return &LayoutMap(LayoutDirection::LatinToCyrillic);
    case TextOperation::CyrillicToLatin: return &LayoutMap(LayoutDirection::CyrillicToLatin);
    case TextOperation::BothWays: return &LayoutMap(LayoutDirection::BothWays);
    case TextOperation::Upper: return &UpperCaseMap();
    case TextOperation::Lower: return &LowerCaseMap();
    case TextOperation::Latinize:
    case TextOperation::Encrypt:
    case TextOperation::Decrypt: break;
    }
    return nullptr;
}

void StartCipher(std::optional<CipherStream>& cipher, TextOperation operation, CipherMethod method,
                 std::string_view password)
{
    if (operation == TextOperation::Encrypt) cipher.emplace(method, CipherDirection::Encrypt, password);
    if (operation == TextOperation::Decrypt) cipher.emplace(method, CipherDirection::Decrypt, password);
}

// Each byte's Latin form as UTF-8, for ExpandBytes: the Russian letters'
// forms are ASCII, and every other byte is its own character.
const ExpandTable& LatinizeUtf8Table()
{
    static const ExpandTable table = [] {
        ExpandTable t{};
        for (int b = 0; b < 256; ++b) {
            std::string utf8;
            for (const char byte : LatinizeByte(static_cast<unsigned char>(b)))
                AppendUtf8(utf8, Cp1251ToUnicode(static_cast<unsigned char>(byte)));
            if (utf8.size() > kMaxExpansion) throw std::logic_error("a Latin form too long for ExpandBytes");
            t.length[b] = static_cast<unsigned char>(utf8.size());
            t.first[b] = static_cast<unsigned char>(utf8[0]);
            t.second[b] = static_cast<unsigned char>(utf8.size() > 1 ? utf8[1] : 0);
            t.third[b] = static_cast<unsigned char>(utf8.size() > 2 ? utf8[2] : 0);
        }
        return t;
    }();
    return table;
}

std::size_t Utf8Length(char32_t ch) { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4; }

} // namespace

// ---- ByteBuffer ----

unsigned char* ByteBuffer::Room(std::size_t extra)
{
    if (size_ + extra > capacity_) {
        const std::size_t capacity = std::max(size_ + extra, 2 * capacity_);
        auto data = std::make_unique_for_overwrite<unsigned char[]>(capacity);
        if (size_) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }
    return data_.get() + size_;
}

void ByteBuffer::Append(const void* bytes, std::size_t size)
{
    std::memcpy(Room(size), bytes, size);
    Grow(size);
}

void ByteBuffer::Wipe()
{
    if (data_) explicit_bzero(data_.get(), capacity_);
    size_ = 0;
}

// ---- ByteConverter ----

ByteConverter::ByteConverter(TextOperation operation, CipherMethod method, std::string_view password)
    : operation_(operation)
{
    StartCipher(cipher_, operation, method, password);
}

std::size_t ByteConverter::Room(std::size_t size) const
{
    if (operation_ == TextOperation::Latinize) return kMaxExpansion * size;
    if (cipher_) return size + kCipherHeldBytes;
    return size;
}

std::size_t ByteConverter::Convert(const unsigned char* in, std::size_t size, unsigned char* out)
{
    if (const ByteMap* map = MapOf(operation_)) {
        MapBytes(*map, in, size, out);
        return size;
    }
    if (operation_ == TextOperation::Latinize) return ExpandBytes(LatinizeTable(), in, size, out);
    return cipher_->Feed(in, size, out);
}

bool ByteConverter::InPlace() const
{
    if (operation_ == TextOperation::Latinize) return false;
    return !cipher_ || !cipher_->Holding();
}

std::size_t ByteConverter::Finish(unsigned char* out) { return cipher_ ? cipher_->Finish(out) : 0; }

void ByteConverter::Feed(std::string_view bytes, Text& out)
{
    const std::size_t start = out.size();
    out.resize(start + Room(bytes.size()));
    const std::size_t written = Convert(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                        reinterpret_cast<unsigned char*>(out.data()) + start);
    out.resize(start + written);
}

void ByteConverter::Finish(Text& out)
{
    const std::size_t start = out.size();
    out.resize(start + Room(0));
    out.resize(start + Finish(reinterpret_cast<unsigned char*>(out.data()) + start));
}

// ---- Utf8Converter ----

Utf8Converter::Utf8Converter(TextOperation operation, StrayBytes strays, CipherMethod method,
                             std::string_view passwordCp1251)
    : operation_(operation), stopStrays_(strays == StrayBytes::Stop || IsCipherOperation(operation))
{
    StartCipher(cipher_, operation, method, passwordCp1251);
    map_ = MapOf(operation);
    table_ = operation == TextOperation::Latinize ? &LatinizeUtf8Table() : &Cp1251ToUtf8Table();
}

Utf8Converter::~Utf8Converter()
{
    // A cipher's text may be the secret one.
    if (cipher_) {
        run_.Wipe();
        converted_.Wipe();
        explicit_bzero(carry_, sizeof carry_);
    }
}

void Utf8Converter::Stop(Utf8Stop::Reason reason, std::uint64_t offset, char32_t value)
{
    Utf8Stop stop;
    stop.reason = reason;
    stop.offset = offset;
    stop.value = value;
    if (cipher_) {
        TextPosition position = carryPosition_;
        if (offset >= offset_) {
            position = position_;
            position.AdvanceUtf8({reinterpret_cast<const char*>(piece_), static_cast<std::size_t>(offset - offset_)});
        }
        stop.line = position.Line();
        stop.column = position.Column();
    }
    stop_ = stop;
}

bool Utf8Converter::Convert(std::string_view piece, ByteBuffer& out)
{
    if (stop_) return false;
    out_ = &out;
    const auto* in = reinterpret_cast<const unsigned char*>(piece.data());
    piece_ = in;
    const std::size_t size = piece.size();
    std::size_t pos = carrySize_ > 0 ? TakeCarry(in, size) : 0;
    while (pos < size && !stop_) {
        const std::size_t block = std::min(kBlock, size - pos);
        std::size_t used = 0;
        run_.Grow(DecodeUtf8ToCp1251(in + pos, block, run_.Room(block), used));
        pos += used;
        if (run_.Size() >= kBlock) FlushRun();
        if (used == block) continue;
        const std::size_t taken = TakeSlow(in + pos, size - pos, offset_ + pos);
        if (taken == 0 && !stop_) {
            // A character cut by the end of the piece.
            carrySize_ = size - pos;
            carryOffset_ = offset_ + pos;
            std::memcpy(carry_, in + pos, carrySize_);
            break;
        }
        pos += taken;
    }
    FlushRun();
    // Lines and columns matter only for a cipher's stop.
    if (cipher_ && !stop_) {
        if (carrySize_ > 0 && carryOffset_ >= offset_) {
            carryPosition_ = position_;
            carryPosition_.AdvanceUtf8(piece.substr(0, static_cast<std::size_t>(carryOffset_ - offset_)));
        }
        position_.AdvanceUtf8(piece);
    }
    piece_ = nullptr;
    offset_ += size;
    return !stop_;
}

// The bytes carried over from the previous piece come first, with enough of
// this piece to complete their character: each byte of a character that
// cannot be completed is a stray byte, and the next character may start at
// the carried byte after it (a continuation byte, so a stray one too) or in
// this piece.
std::size_t Utf8Converter::TakeCarry(const unsigned char* in, std::size_t size)
{
    const std::size_t carried = carrySize_;
    unsigned char joined[8];
    std::memcpy(joined, carry_, carried);
    const std::size_t added = std::min(4 - carried, size);
    std::memcpy(joined + carried, in, added);
    const std::size_t total = carried + added;
    carrySize_ = 0;
    std::size_t p = 0;
    while (p < carried && !stop_) {
        const std::size_t taken = TakeSlow(joined + p, total - p, offset_ - carried + p);
        if (taken == 0 && !stop_) {
            // Still cut: the whole piece was too short to complete it.
            carrySize_ = total - p;
            carryOffset_ = offset_ - carried + p;
            std::memcpy(carry_, joined + p, carrySize_);
            explicit_bzero(joined, sizeof joined);
            return size;
        }
        p += taken;
    }
    explicit_bzero(joined, sizeof joined);
    return stop_ ? 0 : p - carried;
}

std::size_t Utf8Converter::TakeSlow(const unsigned char* in, std::size_t size, std::uint64_t offset)
{
    std::size_t pos = 0;
    while (pos < size) {
        char32_t ch = 0;
        std::size_t length = 0;
        const Utf8Result result = DecodeUtf8Char({reinterpret_cast<const char*>(in + pos), size - pos}, ch, length);
        if (result == Utf8Result::Truncated) return pos;
        if (result == Utf8Result::Malformed) {
            if (stopStrays_) {
                Stop(Utf8Stop::Reason::StrayByte, offset + pos, in[pos]);
                return pos;
            }
            Pass(in + pos, 1);
            ++pos;
            continue;
        }
        const int byte = UnicodeToCp1251(ch);
        if (byte >= 0) {
            *run_.Room(1) = static_cast<unsigned char>(byte);
            run_.Grow(1);
            return pos + length;
        }
        if (cipher_) {
            Stop(Utf8Stop::Reason::NotInCp1251, offset + pos, ch);
            return pos;
        }
        if (operation_ == TextOperation::Upper || operation_ == TextOperation::Lower) CaseMapped(ch, in + pos, length);
        else Pass(in + pos, length);
        pos += length;
    }
    return pos;
}

void Utf8Converter::Pass(const unsigned char* bytes, std::size_t size)
{
    FlushRun();
    out_->Append(bytes, size);
}

// Unicode's simple case mapping, where it keeps the character's length: the
// text keeps its size and every position in it.
void Utf8Converter::CaseMapped(char32_t ch, const unsigned char* bytes, std::size_t length)
{
    const auto code = static_cast<UChar32>(ch);
    const auto mapped =
        static_cast<char32_t>(operation_ == TextOperation::Upper ? u_toupper(code) : u_tolower(code));
    if (mapped == ch || Utf8Length(mapped) != length) {
        Pass(bytes, length);
        return;
    }
    FlushRun();
    char form[4];
    std::size_t n = 0;
    switch (length) {
    case 2:
        form[n++] = static_cast<char>(0xC0 | (mapped >> 6));
        break;
    case 3:
        form[n++] = static_cast<char>(0xE0 | (mapped >> 12));
        form[n++] = static_cast<char>(0x80 | ((mapped >> 6) & 0x3F));
        break;
    default:
        form[n++] = static_cast<char>(0xF0 | (mapped >> 18));
        form[n++] = static_cast<char>(0x80 | ((mapped >> 12) & 0x3F));
        form[n++] = static_cast<char>(0x80 | ((mapped >> 6) & 0x3F));
        break;
    }
    form[n++] = static_cast<char>(0x80 | (mapped & 0x3F));
    out_->Append(form, n);
}

// The run's bytes through the operation and back to UTF-8. A byte map works
// in place before the way back rather than in one table with it: the map's
// kernel is fast at every level, while the way back has a fast path for
// ASCII at the lower levels only when the table leaves ASCII as it is.
void Utf8Converter::FlushRun()
{
    std::size_t size = run_.Size();
    if (size == 0) return;
    unsigned char* bytes = run_.Data();
    if (map_) {
        MapBytes(*map_, bytes, size, bytes);
    } else if (cipher_) {
        if (cipher_->Holding()) {
            size = cipher_->Feed(run_.Data(), size, converted_.Room(size + kCipherHeldBytes));
            bytes = converted_.Data();
        } else {
            size = cipher_->Feed(bytes, size, bytes);
        }
    }
    out_->Grow(ExpandBytes(*table_, bytes, size, out_->Room(kMaxExpansion * size)));
    run_.Clear();
}

bool Utf8Converter::Finish(ByteBuffer& out)
{
    if (stop_) return false;
    out_ = &out;
    if (carrySize_ > 0) {
        // The text ends inside a character.
        if (stopStrays_) {
            Stop(Utf8Stop::Reason::StrayByte, carryOffset_, carry_[0]);
            return false;
        }
        Pass(carry_, carrySize_);
        carrySize_ = 0;
    }
    if (cipher_) {
        const std::size_t size = cipher_->Finish(converted_.Room(kCipherHeldBytes));
        out.Grow(ExpandBytes(*table_, converted_.Data(), size, out.Room(kMaxExpansion * size)));
    }
    return true;
}
