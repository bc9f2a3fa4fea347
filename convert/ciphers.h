#pragma once
#include "kernels.h"
#include "text.h"

#include <cstddef>

// The three password ciphers. Each transform keeps the length and shifts
// every byte, mod 256, by an amount that depends only on the password, the
// text's length and the byte's position. Passwords hold 0 to 255 bytes; an
// empty password or an empty text gives the text back.
Text EncryptStraight(std::string_view text, std::string_view password);
Text DecryptStraight(std::string_view text, std::string_view password);
Text EncryptRecycler(std::string_view text, std::string_view password);
Text DecryptRecycler(std::string_view text, std::string_view password);
Text EncryptZapper(std::string_view text, std::string_view password);
Text DecryptZapper(std::string_view text, std::string_view password);

enum class CipherMethod { Straight, Recycler, Zapper };
enum class CipherDirection { Encrypt, Decrypt };

inline constexpr std::size_t kMaxPasswordLength = 255;

Text ApplyCipher(CipherMethod method, CipherDirection direction, std::string_view text,
                 std::string_view password);

// The key stream of a transform: byte i of the result is byte i of the text
// plus byte i mod period of the stream. Only the recycler's depends on the
// text's length.
KeyStream CipherKeyStream(CipherMethod method, CipherDirection direction, std::string_view password,
                          std::size_t textLength);

// The same transforms over a text that arrives in pieces, in constant memory.
// Feed may hold back up to kCipherHeldBytes of a recycler text until it knows
// whether the whole text is shorter than the password less one; Finish gives
// them out. Concatenating everything written gives ApplyCipher of the whole.
inline constexpr std::size_t kCipherHeldBytes = kMaxPasswordLength - 2;

class CipherStream {
public:
    CipherStream(CipherMethod method, CipherDirection direction, std::string_view password);
    ~CipherStream();
    CipherStream(const CipherStream&) = delete;
    CipherStream& operator=(const CipherStream&) = delete;

    // `out` has room for size + kCipherHeldBytes bytes and does not overlap
    // `in`, unless Holding() is false: then `out` may be `in`. Returns the
    // bytes written.
    std::size_t Feed(const unsigned char* in, std::size_t size, unsigned char* out);
    // `out` has room for kCipherHeldBytes bytes.
    std::size_t Finish(unsigned char* out);
    // True while bytes may be held back: Feed then writes more than it reads.
    bool Holding() const { return !streamKnown_; }

    void Feed(std::string_view chunk, Text& out);
    void Finish(Text& out);

private:
    std::size_t FlushHeld(std::size_t textLength, unsigned char* out);

    CipherMethod method_;
    CipherDirection direction_;
    std::size_t passwordLength_;
    KeyStream stream_;
    std::size_t phase_ = 0;
    bool streamKnown_ = true; // recycler: false while the shift may still depend on the length
    unsigned char password_[kMaxPasswordLength] = {}; // kept only while the shift is unknown
    unsigned char held_[kCipherHeldBytes] = {};
    std::size_t heldSize_ = 0;
};
