#include "pipeline.h"

#include "errors.h"
#include "utf8_codec.h"

#include <cstdio>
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
    // Both leave the switch for the throw. The constructor deals with FixLayout before it calls
    // here, so from there only Detect reaches it.
    case Operation::Detect:
    case Operation::FixLayout: break;
    }
    throw std::invalid_argument("no byte operation for detect or fix-layout");
}

Pipeline::Pipeline(const Options& options, std::string_view password, std::string inputName)
    : inputName_(std::move(inputName))
{
    if (options.operation == Operation::FixLayout) {
        fixer_ = std::make_unique<LayoutFixer>();
        // The callback keeps this pointer, so the Pipeline must stay at its address while the
        // fixer can call it.
        if (options.explain) fixer_->OnChange([this](const LayoutFixChange& change) { Explain(change); });
        return;
    }
    const TextOperation operation = TextOperationOf(options.operation);
    if (options.encoding == Encoding::Cp1251) bytes_.emplace(operation, options.method, password);
    else utf8_.emplace(operation, StrayBytes::Stop, options.method, password);
}

void Pipeline::Fail() const
{
    // Dereferenced without a test: call this only after utf8_ has returned false from Convert or
    // Finish.
    const Utf8Stop& stop = *utf8_->Stopped();
    if (stop.reason == Utf8Stop::Reason::StrayByte)
        throw RunError(inputName_ + ": not valid UTF-8 at byte offset " + std::to_string(stop.offset));
    throw RunError(inputName_ + ": line " + std::to_string(stop.line) + ", column " + std::to_string(stop.column) +
                   ": " + CodePointName(stop.value) + " is not a Windows-1251 character and cannot be enciphered");
}

// "standard input:3:7: ghbdtn, -> привет, (Russian typed on the English layout: a dictionary word; 14.2)"
void Pipeline::Explain(const LayoutFixChange& change) const
{
    std::string line = inputName_ + ":" + std::to_string(change.line) + ":" + std::to_string(change.column) + ": " +
                       change.from + " -> " + change.to + " (" +
                       (change.toRussian ? "Russian typed on the English layout: "
                                         : "English typed on the Russian layout: ") +
                       LayoutFixReasonName(change.reason);
    char margin[32];
    std::snprintf(margin, sizeof margin, "; %.1f)\n", static_cast<double>(change.margin));
    line += margin;
    std::fputs(line.c_str(), stderr);
}

std::string_view Pipeline::Convert(std::string_view chunk)
{
    if (fixer_) {
        try {
            validator_.Validate(chunk);
        } catch (const Utf8Decoder::Malformed& malformed) {
            throw RunError(inputName_ + ": not valid UTF-8 at byte offset " + std::to_string(malformed.offset));
        }
        fixed_.clear();
        fixer_->Feed(chunk, fixed_);
        return fixed_;
    }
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
    // Everything but an in-place byte conversion goes to the other overload and its separate
    // buffer.
    if (fixer_ || !bytes_ || !bytes_->InPlace()) return Convert(std::string_view(chunk, size));
    auto* bytes = reinterpret_cast<unsigned char*>(chunk);
    return {chunk, bytes_->Convert(bytes, size, bytes)};
}

std::string_view Pipeline::Finish()
{
    if (fixer_) {
        try {
            // A sequence cut off by the end of the input throws here, before the fixer gives out
            // its tail.
            validator_.Finish();
        } catch (const Utf8Decoder::Malformed& malformed) {
            throw RunError(inputName_ + ": not valid UTF-8 at byte offset " + std::to_string(malformed.offset));
        }
        fixed_.clear();
        fixer_->Finish(fixed_);
        return fixed_;
    }
    out_.Clear();
    // No input is left, so the room asked for is that of a piece of size zero.
    if (bytes_) out_.Grow(bytes_->Finish(out_.Room(bytes_->Room(0))));
    else if (!utf8_->Finish(out_)) Fail();
    return out_.View();
}
