#pragma once
#include "kernels.h"

#include <array>

// Shared between the kernels' translation units.

// Windows-1251 byte of each code point below U+0800, or -1 (ASCII included).
const std::array<int, 2048>& TwoByteCp1251Table();

const KernelSet& ScalarKernels();

// True when the table leaves every byte below 0x80 as it is.
bool AsciiUnchanged(const ExpandTable& table);

// The map as sixteen rows of sixteen, each the XOR of its row and the one
// before within its half (rows 0 and 8 as they are): what a lookup by 16-entry
// shuffles takes.
struct NibbleRows {
    unsigned char rows[16][16];
};
NibbleRows RowDifferences(const ByteMap& map);
#if defined(__x86_64__) && defined(__GNUC__)
const KernelSet& Ssse3Kernels();
const KernelSet& Avx2Kernels();
const KernelSet& Avx512Kernels();
#endif
