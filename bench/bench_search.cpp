// Find and Replace over a file loaded into a document: the time of one
// operation of the search engine, the median of RUNS. GUI-free: links the
// search and document libraries only. bench_search.sh runs it beside grep.
//
//   bench_search [--encoding NAME] [--flags cwro] [--runs N] count FILE PATTERN
//   bench_search [...] first FILE PATTERN             Find next from the start after each keystroke of PATTERN
//   bench_search [...] replace FILE PATTERN REPLACEMENT   Replace all, then the document's ReplaceAll and Undo
//   bench_search [...] snapshot FILE                  the copy a count on a worker thread reads
//
// Flags: c match case, w whole words, r regular expression, o other layout.
// Prints "<median ms> ms" and what was found.
#include "document.h"
#include "text_search.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
double Time(F&& f)
{
    const auto start = Clock::now();
    f();
    return Ms(Clock::now() - start);
}

[[noreturn]] void Usage()
{
    std::fprintf(stderr,
                 "usage: bench_search [--encoding NAME] [--flags cwro] [--runs N] count|first|replace|snapshot FILE "
                 "[PATTERN [REPLACEMENT]]\n");
    std::exit(2);
}

SearchOptions Options(const std::string& flags)
{
    SearchOptions o;
    if (flags.find('c') != std::string::npos) o.matchCase = MatchCase::Yes;
    if (flags.find('w') != std::string::npos) o.wholeWords = WholeWords::Yes;
    if (flags.find('r') != std::string::npos) o.kind = PatternKind::Regex;
    if (flags.find('o') != std::string::npos) o.otherLayout = OtherLayout::Yes;
    return o;
}

// The pattern's prefixes as a user types it, one character more each time.
std::vector<std::string> Typed(const std::string& pattern)
{
    std::vector<std::string> out;
    for (std::size_t i = 1; i <= pattern.size(); ++i)
        if (i == pattern.size() || (static_cast<unsigned char>(pattern[i]) & 0xC0) != 0x80) out.push_back(pattern.substr(0, i));
    return out;
}

} // namespace

// The process's resident memory in MiB.
double ResidentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
    return 0;
}

int main(int argc, char** argv)
{
    TextEncoding encoding = TextEncoding::Utf8;
    std::string flags;
    int runs = 3;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--encoding" && i + 1 < argc) {
            const auto e = TextEncodingFromName(argv[++i]);
            if (!e) Usage();
            encoding = *e;
        } else if (a == "--flags" && i + 1 < argc) {
            flags = argv[++i];
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            args.push_back(a);
        }
    }
    if (args.size() < 2) Usage();
    const std::string mode = args[0];
    std::ifstream in(args[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", args[1].c_str());
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Document doc;
    doc.Load(std::move(bytes), encoding);
    const SearchText text(doc);
    const SearchOptions options = Options(flags);
    std::vector<double> times;

    if (mode == "snapshot") {
        for (int r = 0; r < runs; ++r) times.push_back(Time([&] { SearchText::Snapshot(doc); }));
        // The memory one held costs (what a worker's search keeps while it runs).
        const double before = ResidentMiB();
        const SearchText held = SearchText::Snapshot(doc);
        std::printf("%.2f ms, holds %.1f MiB\n", Median(times), ResidentMiB() - before);
        return 0;
    }
    if (args.size() < 3) Usage();
    const std::string pattern = args[2];

    if (mode == "count") {
        CountResult result;
        for (int r = 0; r < runs; ++r)
            times.push_back(Time([&] { result = TextSearch(pattern, options).Count(text); }));
        std::printf("%.1f ms  %zu matches\n", Median(times), result.count);
    } else if (mode == "first") {
        // The slowest keystroke: compiling the pattern typed so far and finding its first match.
        std::size_t found = 0;
        for (int r = 0; r < runs; ++r) {
            double slowest = 0;
            for (const std::string& typed : Typed(pattern)) {
                slowest = std::max(slowest, Time([&] {
                    const auto m = TextSearch(typed, options).FindNext(text, 0);
                    found = m ? m->match.start : static_cast<std::size_t>(-1);
                }));
            }
            times.push_back(slowest);
        }
        std::printf("%.3f ms  (the whole pattern found at byte %zu)\n", Median(times), found);
    } else if (mode == "replace") {
        if (args.size() < 4) Usage();
        std::vector<double> apply, undo;
        std::size_t count = 0, size = 0;
        for (int r = 0; r < runs; ++r) {
            ReplaceAllResult result;
            times.push_back(Time([&] { result = TextSearch(pattern, options).ReplaceAll(text, args[3]); }));
            count = result.count;
            size = result.text.size();
            if (count == 0) break;
            apply.push_back(Time([&] { doc.ReplaceAll(std::move(result.text), result.storage); }));
            undo.push_back(Time([&] { doc.Undo(); }));
        }
        std::printf("%.1f ms  (%zu replaced, new text %zu bytes; Document::ReplaceAll %.1f ms, Undo %.1f ms)\n",
                    Median(times), count, size, Median(apply), Median(undo));
    } else {
        Usage();
    }
    return 0;
}
