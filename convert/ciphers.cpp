/*
 * Turns each password cipher into a repeating key stream that is added to the text, so one kernel
 * serves all three methods and decryption is the same stream negated. ApplyCipher does a whole
 * text at once. CipherStream does it in pieces and carries the position within the key in phase_
 * from one piece to the next. A recycler stream with a password of two or more bytes starts by
 * holding input, since its shift depends on the text's length, and settles the shift in FlushHeld.
 */
#include "ciphers.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string.h>

namespace {

int Sign(CipherDirection direction) { return direction == CipherDirection::Encrypt ? 1 : -1; }

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// The recycler's one shift: p[j] - 2K summed over j = 1, 1+T, 1+2T, ...
// below K (positions from 1).
int RecyclerShift(std::size_t textLength, std::string_view password)
{
    const std::size_t k = password.size();
    // A zero step would keep the loop below from ending.
    if (textLength == 0) return 0;
    int sum = 0;
    // With K = 4 and a text of 2 bytes, j is 1 and 3, so the shift is p[1] + p[3] - 16. Once the
    // text has K-1 bytes or more, only j = 1 is left and the length no longer matters. With K = 1
    // the sum is 0.
    for (std::size_t j = 1; j < k; j += textLength)
        sum += static_cast<unsigned char>(password[j - 1]) - 2 * static_cast<int>(k);
    return sum;
}

KeyStream ConstantStream(int shift)
{
    const auto byte = static_cast<unsigned char>(shift);
    return MakeKeyStream(&byte, 1, 0, 1);
}

// explicit_bzero is used because a plain memset of memory that is not read again may be optimized
// away.
void Wipe(void* bytes, std::size_t size) { explicit_bzero(bytes, size); }

} // namespace

KeyStream CipherKeyStream(CipherMethod method, CipherDirection direction, std::string_view password,
                          std::size_t textLength)
{
    const int sign = Sign(direction);
    const auto k = static_cast<int>(password.size());
    // An empty password must leave here: the straight cipher's period of K-1 would turn into a
    // huge unsigned number.
    if (k == 0) return ConstantStream(0);
    switch (method) {
    // For key bytes 97, 98, 99 the offset is -6 and the encrypting stream runs 91, 92, 91, 92. The
    // last byte counts only through the length.
    case CipherMethod::Straight:
        // Key positions 1..K-1, then again; with K = 1 the one character everywhere.
        return MakeKeyStream(Bytes(password), k == 1 ? 1 : k - 1, -2 * k, sign);
    case CipherMethod::Recycler: return ConstantStream(sign * RecyclerShift(textLength, password));
    case CipherMethod::Zapper: break;
    }
    // Key positions K, K-1, ..., 1, then K again.
    unsigned char reversed[kMaxPasswordLength];
    // The array has kMaxPasswordLength bytes, so the caller must have checked the length, as
    // ApplyCipher and CipherStream assert.
    std::reverse_copy(password.begin(), password.end(), reversed);
    // Key bytes 97, 98, 99 give 96, 95, 94 when encrypting.
    KeyStream stream = MakeKeyStream(reversed, password.size(), -k, sign);
    Wipe(reversed, sizeof reversed);
    return stream;
}

Text ApplyCipher(CipherMethod method, CipherDirection direction, std::string_view text, std::string_view password)
{
    assert(password.size() <= kMaxPasswordLength);
    KeyStream stream = CipherKeyStream(method, direction, password, text.size());
    Text out(text.size(), '\0');
    AddKeyStream(stream, 0, Bytes(text), text.size(), reinterpret_cast<unsigned char*>(out.data()));
    // The stream is derived from the password, so it is erased as well.
    Wipe(&stream, sizeof stream);
    return out;
}

Text EncryptStraight(std::string_view text, std::string_view password)
{
    return ApplyCipher(CipherMethod::Straight, CipherDirection::Encrypt, text, password);
}
Text DecryptStraight(std::string_view text, std::string_view password)
{
    return ApplyCipher(CipherMethod::Straight, CipherDirection::Decrypt, text, password);
}
Text EncryptRecycler(std::string_view text, std::string_view password)
{
    return ApplyCipher(CipherMethod::Recycler, CipherDirection::Encrypt, text, password);
}
Text DecryptRecycler(std::string_view text, std::string_view password)
{
    return ApplyCipher(CipherMethod::Recycler, CipherDirection::Decrypt, text, password);
}
Text EncryptZapper(std::string_view text, std::string_view password)
{
    return ApplyCipher(CipherMethod::Zapper, CipherDirection::Encrypt, text, password);
}
Text DecryptZapper(std::string_view text, std::string_view password)
{
    return ApplyCipher(CipherMethod::Zapper, CipherDirection::Decrypt, text, password);
}

CipherStream::CipherStream(CipherMethod method, CipherDirection direction, std::string_view password)
    : method_(method), direction_(direction), passwordLength_(password.size())
{
    assert(password.size() <= kMaxPasswordLength);
    // The recycler's shift depends on the text's length until K-1 bytes have
    // come; until then the bytes are held and the password kept.
    if (method_ == CipherMethod::Recycler && passwordLength_ > 1) {
        streamKnown_ = false;
        std::copy(password.begin(), password.end(), password_);
    } else {
        // The length of 0 has no effect here: the straight and zapper streams ignore it, and a
        // recycler password of at most one byte gives a shift of 0.
        stream_ = CipherKeyStream(method, direction, password, 0);
    }
}

CipherStream::~CipherStream()
{
    Wipe(&stream_, sizeof stream_);
    Wipe(held_, sizeof held_);
    Wipe(password_, sizeof password_);
}

std::size_t CipherStream::FlushHeld(std::size_t textLength, unsigned char* out)
{
    const std::string_view password(reinterpret_cast<const char*>(password_), passwordLength_);
    // The stream must be built before password_ is wiped, as the view points into it. After this,
    // Feed takes the direct path.
    stream_ = CipherKeyStream(method_, direction_, password, textLength);
    Wipe(password_, sizeof password_);
    streamKnown_ = true;
    const std::size_t size = heldSize_;
    phase_ = AddKeyStream(stream_, 0, held_, size, out);
    Wipe(held_, sizeof held_);
    heldSize_ = 0;
    return size;
}

std::size_t CipherStream::Feed(const unsigned char* in, std::size_t size, unsigned char* out)
{
    std::size_t written = 0;
    if (!streamKnown_) {
        // Cannot go below zero, since fewer than K-1 bytes are held while the stream is unknown.
        // With K = 5 and pieces of 3 and 6 bytes, the first call returns 0; the second takes 1
        // more, flushes 4, converts the other 5 and returns 9.
        const std::size_t wanted = passwordLength_ - 1 - heldSize_;
        const std::size_t taken = std::min(wanted, size);
        std::memcpy(held_ + heldSize_, in, taken);
        heldSize_ += taken;
        in += taken;
        size -= taken;
        if (heldSize_ < passwordLength_ - 1) return 0;
        // The held count can stand in for the full length, because every length from K-1 up gives
        // the same shift.
        written = FlushHeld(heldSize_, out);
    }
    phase_ = AddKeyStream(stream_, phase_, in, size, out + written);
    return written + size;
}

std::size_t CipherStream::Finish(unsigned char* out)
{
    if (streamKnown_) return 0;
    // The text ended before K-1 bytes came, so the held count is its true length and the shift may
    // sum several key bytes. An empty text writes nothing.
    return FlushHeld(heldSize_, out);
}

void CipherStream::Feed(std::string_view chunk, Text& out)
{
    const std::size_t start = out.size();
    // Grows to the largest possible result and is cut back below. The start is kept as an offset
    // because resize may move the storage.
    out.resize(start + chunk.size() + kCipherHeldBytes);
    const std::size_t written =
        Feed(Bytes(chunk), chunk.size(), reinterpret_cast<unsigned char*>(out.data()) + start);
    out.resize(start + written);
}

void CipherStream::Finish(Text& out)
{
    const std::size_t start = out.size();
    out.resize(start + kCipherHeldBytes);
    out.resize(start + Finish(reinterpret_cast<unsigned char*>(out.data()) + start));
}
