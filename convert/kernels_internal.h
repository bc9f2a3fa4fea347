#pragma once
#include "kernels.h"

#include <array>

// Shared between the kernels' translation units.

// Windows-1251 byte of each code point below U+0800, or -1 (ASCII included).
const std::array<int, 2048>& TwoByteCp1251Table();

const KernelSet& ScalarKernels();
#if defined(__x86_64__) && defined(__GNUC__)
const KernelSet& Ssse3Kernels();
const KernelSet& Avx2Kernels();
const KernelSet& Avx512Kernels();
#endif
