#include "pipeline.h"

#include "case_convert.h"
#include "cp1251.h"
#include "errors.h"
#include "latinize.h"
#include "layout_map.h"

namespace {

void AppendMapped(std::string_view bytes, Text& out, unsigned char (*map)(unsigned char))
{
    const std::size_t start = out.size();
    out.resize(start + bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[start + i] = static_cast<char>(map(static_cast<unsigned char>(bytes[i])));
}

unsigned char BothWays(unsigned char byte) { return BothWaysKey(byte); }

} // namespace

ByteConverter::ByteConverter(Operation operation, CipherMethod method, std::string_view password)
    : operation_(operation)
{
    if (operation == Operation::Encrypt) cipher_.emplace(method, CipherDirection::Encrypt, password);
    if (operation == Operation::Decrypt) cipher_.emplace(method, CipherDirection::Decrypt, password);
}

void ByteConverter::Feed(std::string_view bytes, Text& out)
{
    switch (operation_) {
    case Operation::QwertyToJcuken: return AppendMapped(bytes, out, LatinToCyrillicKey);
    case Operation::JcukenToQwerty: return AppendMapped(bytes, out, CyrillicToLatinKey);
    case Operation::SwapLayout: return AppendMapped(bytes, out, BothWays);
    case Operation::Upper: return AppendMapped(bytes, out, UpperCaseByte);
    case Operation::Lower: return AppendMapped(bytes, out, LowerCaseByte);
    case Operation::Latinize:
        for (unsigned char byte : bytes) out += LatinizeByte(byte);
        return;
    case Operation::Encrypt:
    case Operation::Decrypt: return cipher_->Feed(bytes, out);
    case Operation::Detect: return; // converts nothing: it only reads
    }
}

void ByteConverter::Finish(Text& out)
{
    if (cipher_) cipher_->Finish(out);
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

void Pipeline::FlushRun(std::string& out)
{
    converter_.Feed(run_, converted_);
    run_.clear();
    for (unsigned char byte : converted_) AppendUtf8(out, Cp1251ToUnicode(byte));
    converted_.clear();
}

void Pipeline::Feed(std::string_view chunk, std::string& out)
{
    if (encoding_ == Encoding::Cp1251) {
        converter_.Feed(chunk, out);
        return;
    }
    try {
        decoder_.Feed(chunk, [&](char32_t ch) {
            ++column_;
            const int byte = UnicodeToCp1251(ch);
            if (byte >= 0) {
                run_ += static_cast<char>(byte);
            } else if (cipher_) {
                throw RunError(inputName_ + ": line " + std::to_string(line_) + ", column " +
                               std::to_string(column_) + ": " + CodePointName(ch) +
                               " is not a Windows-1251 character and cannot be enciphered");
            } else {
                FlushRun(out);
                AppendUtf8(out, ch);
            }
            if (ch == U'\n') {
                ++line_;
                column_ = 0;
            }
        });
    } catch (const Utf8Decoder::Malformed& malformed) {
        Malformed(malformed.offset);
    }
    FlushRun(out);
}

void Pipeline::Finish(std::string& out)
{
    if (encoding_ == Encoding::Utf8) {
        try {
            decoder_.Finish();
        } catch (const Utf8Decoder::Malformed& malformed) {
            Malformed(malformed.offset);
        }
    }
    converter_.Finish(converted_);
    if (encoding_ == Encoding::Cp1251) {
        out += converted_;
    } else {
        for (unsigned char byte : converted_) AppendUtf8(out, Cp1251ToUnicode(byte));
    }
    converted_.clear();
}
