#pragma once
#include "text.h"

// The Windows-1251 code page as a bijection between the 256 byte values and
// 256 Unicode characters. 0x98, undefined in the code page, maps to U+0098 so
// that every byte survives a round trip.
char32_t Cp1251ToUnicode(unsigned char byte);

// The byte for a character, or -1 when Windows-1251 cannot hold it.
int UnicodeToCp1251(char32_t ch);

// UTF-8 <-> Windows-1251 for whole texts. Characters the code page cannot
// hold, and malformed UTF-8, become '?'.
std::string Cp1251ToUtf8(std::string_view text);
Text Utf8ToCp1251(std::string_view utf8);
