/*
 * Asks the system through uname and sysconf for its version and memory size, and turns the answers
 * into display text. The queries and the formatting are separate steps: a caller passes the result
 * of QueryOsVersion to FillOSinfo, and a byte count to FillMem. The palette recolouring stands
 * apart and works on its arguments alone.
 */
#include "system_facts.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace {

// Moves p past the digits it reads; when there is no number it returns 0 and leaves p where it
// was.
unsigned long LeadingNumber(const char*& p)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(p, &end, 10);
    if (end == p) return 0;
    p = end;
    return value;
}

} // namespace

OsVersionFacts QueryOsVersion()
{
    OsVersionFacts facts;
    utsname names{};
    if (uname(&names) != 0) return facts;
    facts.systemName = names.sysname;
    facts.release = names.release;
    // "6.1.0-13-amd64": major, minor and patch level.
    const char* p = names.release;
    facts.major = LeadingNumber(p);
    // Each further part is read only if a dot stands where the last number ended, so "6.1-rc1"
    // leaves build at 0.
    if (*p == '.') facts.minor = LeadingNumber(++p);
    if (*p == '.') facts.build = LeadingNumber(++p);
    return facts;
}

UiText FillOSinfo(const OsVersionFacts& facts)
{
    UiText line = (facts.systemName.empty() ? std::string("Unix") : facts.systemName) + " " +
                  std::to_string(facts.major) + "." + std::to_string(facts.minor);
    if (!facts.release.empty()) line += " (Release " + facts.release + ")";
    return line;
}

std::uint64_t QueryTotalPhysicalMemory()
{
    // 64-bit: a 32-bit byte count wraps on machines with 4 GiB or more.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

UiText FillMem(std::uint64_t totalBytes, std::string_view thousandsSeparator)
{
    const std::string digits = std::to_string(totalBytes >> 10);
    UiText grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes in where a multiple of three digits remains: 1234567 gets one before
        // the 2 (six left) and one before the 5 (three left).
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += thousandsSeparator;
        grouped += digits[i];
    }
    return grouped;
}

Palette16 RecolorTo3DColors(Palette16 palette, const ButtonColors& colors)
{
    const std::pair<Rgb, Rgb> pairs[] = {
        {{255, 255, 255}, colors.highlight},
        {{192, 192, 192}, colors.face},
        {{128, 128, 128}, colors.shadow},
        {{0, 0, 0}, colors.text},
    };
    for (Rgb& entry : palette)
        for (const auto& [from, to] : pairs)
            if (entry == from) entry = to;
    return palette;
}
