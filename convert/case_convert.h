#pragma once
#include "kernels.h"
#include "text.h"

#include <array>

// Case change over the 73 letter pairs of Windows-1251, byte for byte; every
// other byte (digits, punctuation, CR, LF, µ) stays as it is.
Text UpperCaseText(std::string_view text);
Text LowerCaseText(std::string_view text);

unsigned char UpperCaseByte(unsigned char byte);
unsigned char LowerCaseByte(unsigned char byte);

// The byte maps, for MapBytes.
const ByteMap& UpperCaseMap();
const ByteMap& LowerCaseMap();
