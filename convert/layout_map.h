#pragma once
#include "kernels.h"
#include "text.h"

// Re-mapping text typed on the wrong keyboard layout, between US QWERTY and
// Russian ЙЦУКЕН, byte for byte over Windows-1251. Each map changes only the
// 64 bytes of its side; every other byte (Ё and ё among them) maps to itself.
unsigned char LatinToCyrillicKey(unsigned char byte);
unsigned char CyrillicToLatinKey(unsigned char byte);

// Cyrillic letters go to their Latin keys and Latin key characters to their
// Cyrillic letters, in one pass.
unsigned char BothWaysKey(unsigned char byte);

enum class LayoutDirection { LatinToCyrillic, CyrillicToLatin, BothWays };

unsigned char TransposeKey(unsigned char byte, LayoutDirection direction);

// The byte map of a direction, for MapBytes.
const ByteMap& LayoutMap(LayoutDirection direction);

// Same length as the source; each result byte depends only on the source
// byte at the same position.
Text TransposeLayout(std::string_view text, LayoutDirection direction);
