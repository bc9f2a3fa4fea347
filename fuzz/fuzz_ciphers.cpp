// The ciphers: decrypting an encrypted text gives it back, for every method
// and every password length from 0 to 255, and the streamed cipher fed in
// random pieces gives the same bytes as the whole-text one.
#include "ciphers.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const auto method = static_cast<CipherMethod>(input.Byte() % 3);
    const std::uint32_t seed = input.Byte();
    const std::string password = input.Bytes(input.Byte());
    const std::string text = input.Rest();

    const Text encrypted = ApplyCipher(method, CipherDirection::Encrypt, text, password);
    FUZZ_CHECK(encrypted.size() == text.size());
    FUZZ_CHECK(ApplyCipher(method, CipherDirection::Decrypt, encrypted, password) == text);

    for (const auto direction : {CipherDirection::Encrypt, CipherDirection::Decrypt}) {
        CipherStream stream(method, direction, password);
        Text streamed;
        for (const std::string_view piece : Pieces(text, seed, seed % 2 ? 300 : 7)) stream.Feed(piece, streamed);
        stream.Finish(streamed);
        FUZZ_CHECK(streamed == ApplyCipher(method, direction, text, password));
    }
    return 0;
}
