#pragma once
#include "ciphers.h"
#include "kernels.h"
#include "text.h"
#include "text_position.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The text operations, over Windows-1251 bytes and over UTF-8 text alike.
enum class TextOperation { LatinToCyrillic, CyrillicToLatin, BothWays, Upper, Lower, Latinize, Encrypt, Decrypt };

inline bool IsCipherOperation(TextOperation operation)
{
    return operation == TextOperation::Encrypt || operation == TextOperation::Decrypt;
}

// A buffer of bytes that grows and keeps its room; nothing is zeroed.
class ByteBuffer {
public:
    unsigned char* Room(std::size_t extra); // room for `extra` bytes after the current end
    void Grow(std::size_t written) { size_ += written; }
    void Clear() { size_ = 0; }
    unsigned char* Data() { return data_.get(); }
    std::size_t Size() const { return size_; }
    std::string_view View() const { return {reinterpret_cast<const char*>(data_.get()), size_}; }
    void Append(const void* bytes, std::size_t size);
    // Zeroes all the room, in a way the compiler keeps, and empties the buffer.
    void Wipe();

private:
    std::unique_ptr<unsigned char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// One operation over Windows-1251 bytes, piece by piece. The password of a
// cipher is in Windows-1251 too (at most kMaxPasswordLength bytes).
class ByteConverter {
public:
    explicit ByteConverter(TextOperation operation, CipherMethod method = CipherMethod::Straight,
                           std::string_view password = {});

    // The room Convert may need for `size` bytes.
    std::size_t Room(std::size_t size) const;
    // Writes to `out` (not overlapping `in`, unless InPlace()); returns the bytes written.
    std::size_t Convert(const unsigned char* in, std::size_t size, unsigned char* out);
    // True when Convert may write over its input (same length, same place).
    bool InPlace() const;
    // `out` has Room(0) bytes.
    std::size_t Finish(unsigned char* out);

    void Feed(std::string_view bytes, Text& out);
    void Finish(Text& out);

private:
    TextOperation operation_;
    std::optional<CipherStream> cipher_;
};

// What to do with a stray byte: one that is no part of a well-formed UTF-8
// sequence (codec as in utf8_codec.h; each byte of a malformed or cut-off
// sequence is a stray byte of its own).
enum class StrayBytes { Keep, Stop };

// Where and why a conversion of UTF-8 text stopped.
struct Utf8Stop {
    enum class Reason {
        StrayByte,   // `value` is the byte
        NotInCp1251, // a cipher met a character Windows-1251 lacks: `value` is the character
    };
    Reason reason = Reason::StrayByte;
    std::uint64_t offset = 0; // of the byte, or of the character's first byte, in the whole text
    char32_t value = 0;
    // The line and column of the byte or character (TextPosition's counting),
    // for the ciphers only; 0 for the other operations.
    std::uint64_t line = 0;
    std::uint64_t column = 0;
};

// An operation over UTF-8 text that arrives in pieces, split anywhere (even
// inside a character). Each character Windows-1251 holds (0x98 is U+0098)
// goes through the operation on its byte and comes back as UTF-8; the
// operations keep every other character as it is, except that Upper and
// Lower change it by Unicode's simple case mapping when the result has the
// same UTF-8 length. Stray bytes are kept where they stand, or stop the
// conversion. A cipher stops at a character Windows-1251 lacks and at a stray
// byte whatever `strays` says: every character it writes must decrypt back.
//
// Runs of ASCII and of two-byte characters of the code page go through the
// vector kernels in blocks; only other characters are taken one at a time.
class Utf8Converter {
public:
    Utf8Converter(TextOperation operation, StrayBytes strays, CipherMethod method = CipherMethod::Straight,
                  std::string_view passwordCp1251 = {});
    ~Utf8Converter();
    Utf8Converter(const Utf8Converter&) = delete;
    Utf8Converter& operator=(const Utf8Converter&) = delete;

    // Appends the result for the next piece to `out`. False when the
    // conversion has stopped (Stopped() says where); the piece's result is
    // then complete up to that point, and every later call returns false.
    bool Convert(std::string_view piece, ByteBuffer& out);
    // After the last piece: a character cut by the end of the text is stray
    // bytes; a recycler cipher gives out the bytes it held back.
    bool Finish(ByteBuffer& out);
    const std::optional<Utf8Stop>& Stopped() const { return stop_; }

private:
    // Takes the characters the bulk decoder stopped at, up to and including
    // the next one Windows-1251 holds. Returns the bytes taken: fewer than
    // `size` when it stopped or the rest is a character cut by the end.
    std::size_t TakeSlow(const unsigned char* in, std::size_t size, std::uint64_t offset);
    std::size_t TakeCarry(const unsigned char* in, std::size_t size);
    void Pass(const unsigned char* bytes, std::size_t size); // as they are
    void CaseMapped(char32_t ch, const unsigned char* bytes, std::size_t length);
    void FlushRun();
    void Stop(Utf8Stop::Reason reason, std::uint64_t offset, char32_t value);

    TextOperation operation_;
    bool stopStrays_;
    const ByteMap* map_ = nullptr;       // the byte map of a layout or case operation
    const ExpandTable* table_ = nullptr; // the way back: Windows-1251 to UTF-8 (latinizing on the way)
    std::optional<CipherStream> cipher_;
    ByteBuffer* out_ = nullptr;
    ByteBuffer run_;       // Windows-1251 bytes waiting for the operation
    ByteBuffer converted_; // a cipher's bytes that cannot be written over the run
    unsigned char carry_[4] = {}; // the start of a character cut by the end of a piece
    std::size_t carrySize_ = 0;
    std::uint64_t offset_ = 0; // of the next piece in the text
    std::uint64_t carryOffset_ = 0;
    // For a cipher's stop: where the piece being converted starts, and where
    // the carried character starts. The place of a stop is counted from them.
    TextPosition position_;
    TextPosition carryPosition_;
    const unsigned char* piece_ = nullptr;
    std::optional<Utf8Stop> stop_;
};
