#include "pipeline.h"

#include "case_convert.h"
#include "cp1251.h"
#include "errors.h"
#include "kernels.h"
#include "latinize.h"
#include "layout_map.h"
#include "utf8.h"

#include <algorithm>
#include <cstring>

namespace {

// The UTF-8 input is decoded, converted and encoded in blocks of this size,
// so that the three steps work in the CPU's cache.
constexpr std::size_t kBlock = 64 * 1024;

const ByteMap* MapOf(Operation operation)
{
    switch (operation) {
    case Operation::QwertyToJcuken: return &LayoutMap(LayoutDirection::LatinToCyrillic);
    case Operation::JcukenToQwerty: return &LayoutMap(LayoutDirection::CyrillicToLatin);
    case Operation::SwapLayout: return &LayoutMap(LayoutDirection::BothWays);
    case Operation::Upper: return &UpperCaseMap();
    case Operation::Lower: return &LowerCaseMap();
    case Operation::Latinize:
    case Operation::Encrypt:
    case Operation::Decrypt:
    case Operation::Detect: break;
    }
    return nullptr;
}

} // namespace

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

ByteConverter::ByteConverter(Operation operation, CipherMethod method, std::string_view password)
    : operation_(operation)
{
    if (operation == Operation::Encrypt) cipher_.emplace(method, CipherDirection::Encrypt, password);
    if (operation == Operation::Decrypt) cipher_.emplace(method, CipherDirection::Decrypt, password);
}

std::size_t ByteConverter::Room(std::size_t size) const
{
    if (operation_ == Operation::Latinize) return kMaxExpansion * size;
    if (cipher_) return size + kCipherHeldBytes;
    return size;
}

std::size_t ByteConverter::Convert(const unsigned char* in, std::size_t size, unsigned char* out)
{
    if (const ByteMap* map = MapOf(operation_)) {
        MapBytes(*map, in, size, out);
        return size;
    }
    if (operation_ == Operation::Latinize) return ExpandBytes(LatinizeTable(), in, size, out);
    if (!cipher_) return 0; // detect converts nothing: it only reads
    return cipher_->Feed(in, size, out);
}

bool ByteConverter::InPlace() const
{
    if (operation_ == Operation::Latinize) return false;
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

Pipeline::Pipeline(const Options& options, std::string_view password, std::string inputName)
    : converter_(options.operation, options.method, password), encoding_(options.encoding),
      cipher_(IsCipher(options.operation)), inputName_(std::move(inputName))
{
}

void Pipeline::Malformed(std::uint64_t offset) const
{
    throw RunError(inputName_ + ": not valid UTF-8 at byte offset " + std::to_string(offset));
}

std::string_view Pipeline::Convert(std::string_view chunk)
{
    out_.Clear();
    const auto* in = reinterpret_cast<const unsigned char*>(chunk.data());
    if (encoding_ == Encoding::Cp1251) {
        out_.Grow(converter_.Convert(in, chunk.size(), out_.Room(converter_.Room(chunk.size()))));
    } else {
        ConvertUtf8(in, chunk.size());
    }
    offset_ += chunk.size();
    return out_.View();
}

std::string_view Pipeline::Convert(char* chunk, std::size_t size)
{
    if (encoding_ != Encoding::Cp1251 || !converter_.InPlace()) return Convert(std::string_view(chunk, size));
    auto* bytes = reinterpret_cast<unsigned char*>(chunk);
    const std::size_t written = converter_.Convert(bytes, size, bytes);
    offset_ += size;
    return {chunk, written};
}

std::string_view Pipeline::Finish()
{
    out_.Clear();
    if (encoding_ == Encoding::Cp1251) {
        out_.Grow(converter_.Finish(out_.Room(converter_.Room(0))));
        return out_.View();
    }
    if (!carry_.empty()) Malformed(offset_ - carry_.size());
    converted_.Clear();
    converted_.Grow(converter_.Finish(converted_.Room(converter_.Room(0))));
    const std::size_t size = converted_.Size();
    out_.Grow(ExpandBytes(Cp1251ToUtf8Table(), converted_.Data(), size, out_.Room(kMaxExpansion * size)));
    converted_.Clear();
    return out_.View();
}

void Pipeline::ConvertUtf8(const unsigned char* in, std::size_t size)
{
    std::size_t pos = 0;
    if (!carry_.empty()) {
        // Complete the character cut by the end of the previous piece.
        const std::size_t carried = carry_.size();
        const std::size_t added = std::min(4 - carried, size);
        std::string joined = carry_;
        joined.append(reinterpret_cast<const char*>(in), added);
        const std::size_t length = TakeOneChar(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(),
                                               offset_ - carried);
        if (length == 0) {
            carry_ = joined;
            return;
        }
        carry_.clear();
        pos = length - carried;
    }
    while (pos < size) {
        const std::size_t block = std::min(kBlock, size - pos);
        std::size_t used = 0;
        run_.Grow(DecodeUtf8ToCp1251(in + pos, block, run_.Room(block), used));
        // Lines and columns matter only for a cipher's error message.
        if (cipher_) position_.AdvanceUtf8({reinterpret_cast<const char*>(in + pos), used});
        pos += used;
        if (run_.Size() >= kBlock) FlushRun();
        if (used == block) continue;
        // The bulk decoder stopped at a character it does not take, or at
        // one cut by the end of the block.
        const std::size_t length = TakeOneChar(in + pos, size - pos, offset_ + pos);
        if (length == 0) {
            carry_.assign(reinterpret_cast<const char*>(in + pos), size - pos);
            break;
        }
        pos += length;
    }
    FlushRun();
}

std::size_t Pipeline::TakeOneChar(const unsigned char* in, std::size_t size, std::uint64_t offset)
{
    char32_t ch = 0;
    std::size_t length = 0;
    switch (DecodeUtf8Char({reinterpret_cast<const char*>(in), size}, ch, length)) {
    case Utf8Result::Truncated: return 0;
    case Utf8Result::Malformed: Malformed(offset);
    case Utf8Result::Ok: break;
    }
    const int byte = UnicodeToCp1251(ch);
    if (byte >= 0) {
        *run_.Room(1) = static_cast<unsigned char>(byte);
        run_.Grow(1);
    } else if (cipher_) {
        throw RunError(inputName_ + ": line " + std::to_string(position_.Line()) + ", column " +
                       std::to_string(position_.Column()) + ": " + CodePointName(ch) +
                       " is not a Windows-1251 character and cannot be enciphered");
    } else {
        FlushRun();
        std::memcpy(out_.Room(length), in, length);
        out_.Grow(length);
    }
    position_.Advance(ch);
    return length;
}

void Pipeline::FlushRun()
{
    if (run_.Size() == 0) return;
    converted_.Grow(converter_.Convert(run_.Data(), run_.Size(), converted_.Room(converter_.Room(run_.Size()))));
    run_.Clear();
    const std::size_t size = converted_.Size();
    out_.Grow(ExpandBytes(Cp1251ToUtf8Table(), converted_.Data(), size, out_.Room(kMaxExpansion * size)));
    converted_.Clear();
}
