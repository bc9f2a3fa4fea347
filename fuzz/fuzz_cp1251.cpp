// The Windows-1251 border: bytes to Unicode and back is the identity, and a
// UTF-8 text taken to Windows-1251 without a substitute character comes back
// byte for byte (so no malformed or overlong form is taken for a character).
#include "cp1251.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    FUZZ_CHECK(Utf8ToCp1251(Cp1251ToUtf8(bytes)) == bytes);
    for (const unsigned char byte : bytes) FUZZ_CHECK(UnicodeToCp1251(Cp1251ToUnicode(byte)) == byte);

    // The same bytes read as UTF-8.
    const Text narrowed = Utf8ToCp1251(bytes);
    if (narrowed.find('?') == Text::npos) FUZZ_CHECK(Cp1251ToUtf8(narrowed) == bytes);

    // The same bytes read as code points, four at a time.
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        const char32_t ch = char32_t(data[i]) | char32_t(data[i + 1]) << 8 | char32_t(data[i + 2]) << 16 |
                            char32_t(data[i + 3] & 0x1F) << 24;
        const int byte = UnicodeToCp1251(ch);
        FUZZ_CHECK(byte >= -1 && byte <= 255);
        if (byte >= 0) FUZZ_CHECK(Cp1251ToUnicode(static_cast<unsigned char>(byte)) == ch);
    }
    return 0;
}
