#include "ciphers.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace {

int Sign(CipherDirection direction) { return direction == CipherDirection::Encrypt ? 1 : -1; }

unsigned char Shifted(char byte, int shift)
{
    return static_cast<unsigned char>(static_cast<unsigned char>(byte) + shift);
}

unsigned char PasswordByte(std::string_view password, std::size_t index)
{
    return static_cast<unsigned char>(password[index]);
}

// Key positions 1..K-1, then again; with K = 1 the one character everywhere.
Text Straight(std::string_view text, std::string_view password, int sign)
{
    const auto k = static_cast<int>(password.size());
    if (k == 0) return Text(text);
    const std::size_t cycle = k == 1 ? 1 : k - 1;
    Text out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<char>(Shifted(text[i], sign * (PasswordByte(password, i % cycle) - 2 * k)));
    return out;
}

// The one shift of the recycler: p[j] - 2K summed over j = 1, 1+T, 1+2T, ...
// below K (positions from 1).
int RecyclerShift(std::size_t textLength, std::string_view password)
{
    const std::size_t k = password.size();
    if (textLength == 0) return 0;
    int sum = 0;
    for (std::size_t j = 1; j < k; j += textLength)
        sum += PasswordByte(password, j - 1) - 2 * static_cast<int>(k);
    return sum;
}

Text Recycler(std::string_view text, std::string_view password, int sign)
{
    const int shift = sign * RecyclerShift(text.size(), password);
    Text out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(Shifted(text[i], shift));
    return out;
}

// Key positions K, K-1, ..., 1, then K again.
Text Zapper(std::string_view text, std::string_view password, int sign)
{
    const std::size_t k = password.size();
    if (k == 0) return Text(text);
    Text out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char p = PasswordByte(password, k - 1 - i % k);
        out[i] = static_cast<char>(Shifted(text[i], sign * (p - static_cast<int>(k))));
    }
    return out;
}

} // namespace

Text EncryptStraight(std::string_view text, std::string_view password) { return Straight(text, password, 1); }
Text DecryptStraight(std::string_view text, std::string_view password) { return Straight(text, password, -1); }
Text EncryptRecycler(std::string_view text, std::string_view password) { return Recycler(text, password, 1); }
Text DecryptRecycler(std::string_view text, std::string_view password) { return Recycler(text, password, -1); }
Text EncryptZapper(std::string_view text, std::string_view password) { return Zapper(text, password, 1); }
Text DecryptZapper(std::string_view text, std::string_view password) { return Zapper(text, password, -1); }

Text ApplyCipher(CipherMethod method, CipherDirection direction, std::string_view text,
                 std::string_view password)
{
    const int sign = Sign(direction);
    switch (method) {
    case CipherMethod::Straight: return Straight(text, password, sign);
    case CipherMethod::Recycler: return Recycler(text, password, sign);
    case CipherMethod::Zapper: break;
    }
    return Zapper(text, password, sign);
}

CipherStream::CipherStream(CipherMethod method, CipherDirection direction, std::string_view password)
    : method_(method), sign_(Sign(direction))
{
    assert(password.size() <= kMaxPasswordLength);
    // Room beyond the short-string buffer, so that no copy is left unwiped.
    std::string copy;
    copy.reserve(kMaxPasswordLength + 1);
    copy.assign(password);
    password_ = SecretText(std::move(copy));
    if (method_ == CipherMethod::Recycler && password.size() <= 1) shiftKnown_ = true;
}

CipherStream::~CipherStream() { WipeString(held_); }

void CipherStream::FlushHeld(int shift, Text& out)
{
    for (char byte : held_) out += static_cast<char>(Shifted(byte, shift));
    WipeString(held_);
}

void CipherStream::Feed(std::string_view chunk, Text& out)
{
    const std::string& password = password_.Value();
    const std::size_t k = password.size();
    if (k == 0) {
        out.append(chunk);
        return;
    }
    switch (method_) {
    case CipherMethod::Straight: {
        const std::size_t cycle = k == 1 ? 1 : k - 1;
        const int length = 2 * static_cast<int>(k);
        for (char byte : chunk) {
            out += static_cast<char>(Shifted(byte, sign_ * (PasswordByte(password, position_) - length)));
            if (++position_ == cycle) position_ = 0;
        }
        return;
    }
    case CipherMethod::Zapper: {
        for (char byte : chunk) {
            const unsigned char p = PasswordByte(password, k - 1 - position_);
            out += static_cast<char>(Shifted(byte, sign_ * (p - static_cast<int>(k))));
            if (++position_ == k) position_ = 0;
        }
        return;
    }
    case CipherMethod::Recycler: break;
    }
    if (!shiftKnown_) {
        // Until K-1 bytes have come the length may still matter.
        const std::size_t wanted = k - 1 - held_.size();
        const std::size_t taken = std::min(wanted, chunk.size());
        held_.append(chunk.substr(0, taken));
        chunk.remove_prefix(taken);
        if (held_.size() < k - 1) return;
        shiftKnown_ = true;
        shift_ = sign_ * (PasswordByte(password, 0) - 2 * static_cast<int>(k));
        FlushHeld(shift_, out);
    }
    for (char byte : chunk) out += static_cast<char>(Shifted(byte, shift_));
}

void CipherStream::Finish(Text& out)
{
    if (method_ == CipherMethod::Recycler && !shiftKnown_) {
        FlushHeld(sign_ * RecyclerShift(held_.size(), password_.Value()), out);
        shiftKnown_ = true;
    }
}
