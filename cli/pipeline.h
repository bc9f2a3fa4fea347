#pragma once
#include "ciphers.h"
#include "options.h"
#include "text.h"
#include "text_position.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A buffer of bytes that grows and keeps its room; nothing is zeroed.
class ByteBuffer {
public:
    unsigned char* Room(std::size_t extra); // room for `extra` bytes after the current end
    void Grow(std::size_t written) { size_ += written; }
    void Clear() { size_ = 0; }
    unsigned char* Data() { return data_.get(); }
    std::size_t Size() const { return size_; }
    std::string_view View() const { return {reinterpret_cast<const char*>(data_.get()), size_}; }

private:
    std::unique_ptr<unsigned char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// One operation over Windows-1251 bytes, piece by piece.
class ByteConverter {
public:
    ByteConverter(Operation operation, CipherMethod method, std::string_view password);

    // The room Convert may need for `size` bytes.
    std::size_t Room(std::size_t size) const;
    // Writes to `out` (not overlapping `in`); returns the bytes written.
    std::size_t Convert(const unsigned char* in, std::size_t size, unsigned char* out);
    // True when Convert may write over its input (same length, same place).
    bool InPlace() const;
    // `out` has Room(0) bytes.
    std::size_t Finish(unsigned char* out);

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

    // The result for the next piece of the input, valid until the next call.
    // Throw RunError.
    std::string_view Convert(std::string_view chunk);
    // The same, free to convert the piece where it lies.
    std::string_view Convert(char* chunk, std::size_t size);
    std::string_view Finish();

    void Feed(std::string_view chunk, std::string& out) { out += Convert(chunk); }
    void Finish(std::string& out) { out += Finish(); }

private:
    void ConvertUtf8(const unsigned char* in, std::size_t size);
    // Takes one character the bulk decoder stopped at; returns its length,
    // or 0 when the input ends inside it.
    std::size_t TakeOneChar(const unsigned char* in, std::size_t size, std::uint64_t offset);
    void FlushRun();
    [[noreturn]] void Malformed(std::uint64_t offset) const;

    ByteConverter converter_;
    Encoding encoding_;
    bool cipher_;
    std::string inputName_;
    ByteBuffer out_;
    ByteBuffer run_;       // Windows-1251 bytes waiting for the converter
    ByteBuffer converted_; // the converter's bytes waiting to be encoded
    std::string carry_;    // the start of a character cut by the end of a piece
    std::uint64_t offset_ = 0; // of the next piece in the input
    TextPosition position_;
};
