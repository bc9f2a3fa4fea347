#pragma once
#include "ciphers.h"
#include "layout_fix.h"
#include "options.h"
#include "text.h"
#include "utf8.h"
#include "utf8_converter.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The operation over the input's encoding: Windows-1251 bytes through a
// ByteConverter, UTF-8 through a Utf8Converter, which converts the
// characters Windows-1251 holds through the byte operation, keeps the others
// (the case operations map them by Unicode's rule) and stops a cipher at
// them. A stray byte in UTF-8 stops every operation. fix-layout takes UTF-8
// only (the caller brings other encodings to it), through a LayoutFixer; with
// --explain it names each change on standard error.
class Pipeline {
public:
    // inputName names the input in error messages.
    Pipeline(const Options& options, std::string_view password, std::string inputName);

    // The result for the next piece of the input, valid until the next call.
    // Throw RunError.
    std::string_view Convert(std::string_view chunk);
    // The same, free to convert the piece where it lies.
    std::string_view Convert(char* chunk, std::size_t size);
    std::string_view Finish();

    void Feed(std::string_view chunk, std::string& out) { out += Convert(chunk); }
    void Finish(std::string& out) { out += Finish(); }

private:
    [[noreturn]] void Fail() const;

    void Explain(const LayoutFixChange& change) const;

    std::optional<ByteConverter> bytes_; // Windows-1251 input
    std::optional<Utf8Converter> utf8_;  // UTF-8 input
    std::unique_ptr<LayoutFixer> fixer_; // fix-layout
    Utf8Decoder validator_;              // fix-layout: the input is UTF-8
    std::string fixed_;
    std::string inputName_;
    ByteBuffer out_;
};

// The conversions library's operation for a command's (not Detect or FixLayout).
TextOperation TextOperationOf(Operation operation);
