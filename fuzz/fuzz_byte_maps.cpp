// The byte maps and latinise: each whole-text function equals its byte
// function applied byte by byte, the layout maps undo each other, and a case
// change done twice changes nothing more.
#include "case_convert.h"
#include "fuzz_input.h"
#include "latinize.h"
#include "layout_map.h"

// The fuzzer calls this again and again with arbitrary bytes, an empty input included, for which
// the loop is skipped. A broken rule is reported by FUZZ_CHECK, not by the return value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const Text upper = UpperCaseText(text);
    const Text lower = LowerCaseText(text);
    const Text toCyrillic = TransposeLayout(text, LayoutDirection::LatinToCyrillic);
    const Text toLatin = TransposeLayout(text, LayoutDirection::CyrillicToLatin);
    const Text both = TransposeLayout(text, LayoutDirection::BothWays);
    // The sizes are checked before the loop, which indexes all five results up to size.
    FUZZ_CHECK(upper.size() == size && lower.size() == size && toCyrillic.size() == size &&
               toLatin.size() == size && both.size() == size);

    Text latin;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char byte = data[i];
        // The casts matter where char is signed: byte 0xC0 would otherwise compare as -64 against
        // 192.
        FUZZ_CHECK(static_cast<unsigned char>(upper[i]) == UpperCaseByte(byte));
        FUZZ_CHECK(static_cast<unsigned char>(lower[i]) == LowerCaseByte(byte));
        FUZZ_CHECK(static_cast<unsigned char>(toCyrillic[i]) == LatinToCyrillicKey(byte));
        FUZZ_CHECK(static_cast<unsigned char>(toLatin[i]) == CyrillicToLatinKey(byte));
        FUZZ_CHECK(static_cast<unsigned char>(both[i]) == BothWaysKey(byte));
        for (const auto direction :
             {LayoutDirection::LatinToCyrillic, LayoutDirection::CyrillicToLatin, LayoutDirection::BothWays})
            FUZZ_CHECK(TransposeKey(byte, direction) == static_cast<unsigned char>(TransposeLayout(
                                                            std::string_view(text).substr(i, 1), direction)[0]));
        // A byte one map changes, the other map brings back.
        if (LatinToCyrillicKey(byte) != byte) FUZZ_CHECK(CyrillicToLatinKey(LatinToCyrillicKey(byte)) == byte);
        // The condition is needed: a byte this map leaves alone may be one the other map changes,
        // and it would then not come back.
        if (CyrillicToLatinKey(byte) != byte) FUZZ_CHECK(LatinToCyrillicKey(CyrillicToLatinKey(byte)) == byte);
        // Collects the expected text byte by byte; a byte's Latin form need not be one character,
        // so no size check covers it.
        latin += LatinizeByte(byte);
        FUZZ_CHECK(LatinizeChar(text.substr(i, 1)) == LatinizeByte(byte));
    }
    FUZZ_CHECK(LatinizeText(text) == latin);
    FUZZ_CHECK(UpperCaseText(upper) == upper && LowerCaseText(lower) == lower);
    // Going through the other case first must lose nothing, so a letter lowered without a way back
    // up would fail here.
    FUZZ_CHECK(UpperCaseText(lower) == upper && LowerCaseText(upper) == lower);
    return 0;
}
