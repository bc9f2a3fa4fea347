#pragma once
// Scans compiled for AVX2 (text_scan_avx2.cpp); call them only where
// CurrentScanLevel() is ScanLevel::Avx2.
#include <cstddef>
#include <cstdint>

// For each of `words` runs of 64 bytes: bit i of lf[w] set where byte
// 64w+i is LF, of cr[w] where it is CR.
void FindLineStartsAvx2(const char* bytes, std::size_t words, std::uint64_t* lf, std::uint64_t* cr);
