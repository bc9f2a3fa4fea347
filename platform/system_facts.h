#pragma once
#include "edit_control.h"
#include "text.h"

#include <array>
#include <cstdint>
#include <string_view>

// The system's name and release, from uname.
struct OsVersionFacts {
    unsigned long major = 0;
    unsigned long minor = 0;
    unsigned long build = 0;
    UiText systemName; // "Linux", ...
    UiText release;    // the full release, e.g. "6.1.0-13-amd64"
};

// The version facts of the running system. A failed query gives zeros and
// empty texts.
OsVersionFacts QueryOsVersion();

// The operating-system line of the About box: "Linux 6.1 (Release 6.1.0-13-amd64)".
UiText FillOSinfo(const OsVersionFacts& facts);

// Total physical memory in bytes; 0 when it cannot be read.
std::uint64_t QueryTotalPhysicalMemory();

// Whole kilobytes, digits grouped by threes with `thousandsSeparator` (UTF-8).
UiText FillMem(std::uint64_t totalBytes, std::string_view thousandsSeparator);

// The logo's palette mapped to the desktop's 3-D colours.
struct ButtonColors {
    Rgb highlight;
    Rgb face;
    Rgb shadow;
    Rgb text;
};
using Palette16 = std::array<Rgb, 16>;

// White -> highlight, silver -> face, grey -> shadow, black -> text, in that
// order, each tried against the entry as the pairs before left it.
Palette16 RecolorTo3DColors(Palette16 palette, const ButtonColors& colors);
