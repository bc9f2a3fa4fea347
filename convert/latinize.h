#pragma once
#include "kernels.h"
#include "text.h"

// Russian letters of Windows-1251 in Latin letters, one to three characters
// each (capitals give capitals, Ъ and Ь an apostrophe). Not reversible.

// The Latin form of a one-character text, or the text itself when it is not
// one of the 66 Russian letters.
Text LatinizeChar(std::string_view oneChar);

// The Latin form of one byte; the byte itself when it is not a Russian letter.
std::string_view LatinizeByte(unsigned char byte);

Text LatinizeText(std::string_view text);

// The same forms as a table for ExpandBytes.
const ExpandTable& LatinizeTable();
