#pragma once
// The vector instructions the whole-text scans use (the UTF-8 counts of a
// file being opened, the line starts of a chunk): AVX2 where the processor
// has it, SSE2 otherwise. Tests and benchmarks set the lower level to check
// and measure both on the same processor.

enum class ScanLevel { Sse2, Avx2 };

// The best level the processor runs.
ScanLevel BestScanLevel();
// The level in use: the best unless set lower.
ScanLevel CurrentScanLevel();
// At most the best level; any thread may call it, between scans.
void SetScanLevel(ScanLevel level);
