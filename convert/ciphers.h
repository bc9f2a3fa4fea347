#pragma once
#include "secret_text.h"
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

// The same transforms over a text that arrives in pieces, in constant memory.
// Feed may hold back up to 253 bytes of a recycler text until it knows whether
// the whole text is shorter than the password less one; Finish gives them out.
// Concatenating everything appended to `out` gives ApplyCipher of the whole.
class CipherStream {
public:
    CipherStream(CipherMethod method, CipherDirection direction, std::string_view password);
    ~CipherStream();
    CipherStream(const CipherStream&) = delete;
    CipherStream& operator=(const CipherStream&) = delete;

    void Feed(std::string_view chunk, Text& out);
    void Finish(Text& out);

private:
    void FlushHeld(int shift, Text& out);

    CipherMethod method_;
    int sign_;
    SecretText password_;
    std::size_t position_ = 0; // key position of the next byte, from 0
    bool shiftKnown_ = false;  // recycler: the shift no longer depends on the length
    int shift_ = 0;
    Text held_;
};
