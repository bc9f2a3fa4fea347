#include "pipeline.h"

#include "errors.h"
#include "utf8_codec.h"

#include <stdexcept>

TextOperation TextOperationOf(Operation operation)
{
    switch (operation) {
    case Operation::QwertyToJcuken: return TextOperation::LatinToCyrillic;
    case Operation::JcukenToQwerty: return TextOperation::CyrillicToLatin;
    case Operation::SwapLayout: return TextOperation::BothWays;
    case Operation::Upper: return TextOperation::Upper;
    case Operation::Lower: return TextOperation::Lower;
    case Operation::Latinize: return TextOperation::Latinize;
    case Operation::Encrypt: return TextOperation::Encrypt;
    case Operation::Decrypt: return TextOperation::Decrypt;
    case Operation::Detect: break;
    }
    throw std::invalid_argument("detect converts nothing");
}

Pipeline::Pipeline(const Options& options, std::string_view password, std::string inputName)
    : inputName_(std::move(inputName))
{
    const TextOperation operation = TextOperationOf(options.operation);
    if (options.encoding == Encoding::Cp1251) bytes_.emplace(operation, options.method, password);
    else utf8_.emplace(operation, StrayBytes::Stop, options.method, password);
}

void Pipeline::Fail() const
{
    const Utf8Stop& stop = *utf8_->Stopped();
    if (stop.reason == Utf8Stop::Reason::StrayByte)
        throw RunError(inputName_ + ": not valid UTF-8 at byte offset " + std::to_string(stop.offset));
    throw RunError(inputName_ + ": line " + std::to_string(stop.line) + ", column " + std::to_string(stop.column) +
                   ": " + CodePointName(stop.value) + " is not a Windows-1251 character and cannot be enciphered");
}

std::string_view Pipeline::Convert(std::string_view chunk)
{
    out_.Clear();
    if (bytes_) {
        const auto* in = reinterpret_cast<const unsigned char*>(chunk.data());
        out_.Grow(bytes_->Convert(in, chunk.size(), out_.Room(bytes_->Room(chunk.size()))));
    } else if (!utf8_->Convert(chunk, out_)) {
        Fail();
    }
    return out_.View();
}

std::string_view Pipeline::Convert(char* chunk, std::size_t size)
{
    if (!bytes_ || !bytes_->InPlace()) return Convert(std::string_view(chunk, size));
    auto* bytes = reinterpret_cast<unsigned char*>(chunk);
    return {chunk, bytes_->Convert(bytes, size, bytes)};
}

std::string_view Pipeline::Finish()
{
    out_.Clear();
    if (bytes_) out_.Grow(bytes_->Finish(out_.Room(bytes_->Room(0))));
    else if (!utf8_->Finish(out_)) Fail();
    return out_.View();
}
