#pragma once
#include "ciphers.h"
#include "options.h"
#include "text.h"
#include "utf8_stream.h"

#include <cstdint>
#include <optional>
#include <string>

// One operation over Windows-1251 bytes, piece by piece.
class ByteConverter {
public:
    ByteConverter(Operation operation, CipherMethod method, std::string_view password);

    void Feed(std::string_view bytes, Text& out);
    void Finish(Text& out);

private:
    Operation operation_;
    std::optional<CipherStream> cipher_;
};

// The operation over the input's encoding. With UTF-8, characters are taken
// to Windows-1251 and back; those it cannot hold pass through the text
// operations as they are and stop a cipher.
class Pipeline {
public:
    // inputName names the input in error messages.
    Pipeline(const Options& options, std::string_view password, std::string inputName);

    // Throw RunError.
    void Feed(std::string_view chunk, std::string& out);
    void Finish(std::string& out);

private:
    void FlushRun(std::string& out);
    [[noreturn]] void Malformed(std::uint64_t offset) const;

    ByteConverter converter_;
    Encoding encoding_;
    bool cipher_;
    std::string inputName_;
    Utf8Decoder decoder_;
    Text run_;       // Windows-1251 bytes waiting for the converter
    Text converted_; // the converter's bytes waiting to be encoded
    std::uint64_t line_ = 1;
    std::uint64_t column_ = 0;
};
