/*
 * Detects the processor's best level once and keeps the level in use in one shared atomic that
 * starts there.
 */
#include "scan_level.h"

#include <atomic>

namespace {

ScanLevel Detect()
{
#if defined(__x86_64__) || defined(__i386__)
    // AVX2 without BMI2 or POPCNT still gives Sse2.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt"))
        return ScanLevel::Avx2;
#endif
    return ScanLevel::Sse2;
}

std::atomic<ScanLevel>& Current()
{
    static std::atomic<ScanLevel> level{BestScanLevel()};
    return level;
}

}  // namespace

ScanLevel BestScanLevel()
{
    static const ScanLevel best = Detect();
    return best;
}

ScanLevel CurrentScanLevel() { return Current().load(std::memory_order_relaxed); }

void SetScanLevel(ScanLevel level)
{
    // Compares by enum order, lowest first: Avx2 requested where the best is Sse2 stores Sse2.
    Current().store(static_cast<int>(level) <= static_cast<int>(BestScanLevel()) ? level : BestScanLevel(),
                    std::memory_order_relaxed);
}
