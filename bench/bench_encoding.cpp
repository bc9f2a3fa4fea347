// How often the encoding recognition names the right encoding of short
// Russian texts, beside libenca and libuchardet when they are built in.
//
//   msgunfmt ru/LC_MESSAGES/*.mo | python3 tools/russian_sentences.py |
//       build/bench/bench_encoding [lengths=20,40,60] [max snippets=5000]
//
// Each input line (UTF-8) of at least N characters gives one snippet: its
// first N characters, written in Windows-1251, KOI8-R and CP866. Lines that
// one of them cannot hold are skipped; at most `max snippets` are taken,
// spread evenly over the input. Measure on other text than the bigram table
// was made from (tools/make_russian_bigrams.py).
#include "encoding.h"

#include <array>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#ifdef VEMTOR_HAVE_ENCA
#include <enca.h>
#endif
#ifdef VEMTOR_HAVE_UCHARDET
#include <uchardet/uchardet.h>
#endif

namespace {

// The first `count` characters of a UTF-8 line, or empty when it is shorter.
std::string FirstCharacters(const std::string& line, std::size_t count)
{
    std::size_t i = 0;
    for (std::size_t n = 0; n < count; ++n) {
        if (i >= line.size()) return {};
        const auto b = static_cast<unsigned char>(line[i]);
        i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    }
    return i <= line.size() ? line.substr(0, i) : std::string();
}

#if defined(VEMTOR_HAVE_ENCA) || defined(VEMTOR_HAVE_UCHARDET)
// Windows-1251, KOI8-R, CP866 or "" from a library's charset name.
std::string Normalise(std::string name)
{
    for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.find("1251") != std::string::npos) return "Windows-1251";
    if (name.find("KOI8") != std::string::npos) return "KOI8-R";
    if (name.find("866") != std::string::npos) return "CP866";
    if (name.find("UTF-8") != std::string::npos || name.find("UTF8") != std::string::npos) return "UTF-8";
    return name.empty() ? "?" : name;
}
#endif

struct Detector {
    std::string name;
    std::function<std::string(const std::string&)> detect;
};

} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::size_t> lengths = {20, 40, 60};
    if (argc > 1) {
        lengths.clear();
        std::stringstream list(argv[1]);
        for (std::string item; std::getline(list, item, ',');) lengths.push_back(std::stoul(item));
    }
    const std::size_t maxSnippets = argc > 2 ? std::stoul(argv[2]) : 5000;

    std::vector<std::string> lines;
    for (std::string line; std::getline(std::cin, line);) lines.push_back(line);

    std::vector<Detector> detectors;
    detectors.push_back({"vemtor", [](const std::string& s) { return std::string(EncodingDisplayName(Recognise(s))); }});
#ifdef VEMTOR_HAVE_ENCA
    EncaAnalyser enca = enca_analyser_alloc("ru");
    enca_set_threshold(enca, 1.38);
    enca_set_multibyte(enca, 1);
    enca_set_ambiguity(enca, 1);
    enca_set_garbage_test(enca, 1);
    detectors.push_back({"libenca", [enca](const std::string& s) {
                             const EncaEncoding e = enca_analyse_const(
                                 enca, reinterpret_cast<const unsigned char*>(s.data()), s.size());
                             const char* name = enca_charset_name(e.charset, ENCA_NAME_STYLE_ICONV);
                             return Normalise(name ? name : "");
                         }});
#endif
#ifdef VEMTOR_HAVE_UCHARDET
    detectors.push_back({"libuchardet", [](const std::string& s) {
                             uchardet_t u = uchardet_new();
                             uchardet_handle_data(u, s.data(), s.size());
                             uchardet_data_end(u);
                             std::string name = uchardet_get_charset(u);
                             uchardet_delete(u);
                             return Normalise(name);
                         }});
#endif

    const Encoding targets[] = {Encoding::Cp1251, Encoding::Koi8r, Encoding::Cp866};
    std::printf("%-12s %6s %9s", "recogniser", "chars", "snippets");
    for (Encoding e : targets) std::printf(" %13s", std::string(EncodingDisplayName(e)).c_str());
    std::printf(" %9s %10s\n", "all", "us/snippet");
    for (std::size_t length : lengths) {
        // Each snippet in the three encodings.
        std::vector<std::array<std::string, 3>> snippets;
        for (const auto& line : lines) {
            const std::string utf8 = FirstCharacters(line, length);
            if (utf8.empty()) continue;
            const auto model = DecodeToModel(utf8, Encoding::Utf8);
            if (model.problem) continue;
            std::array<std::string, 3> encoded;
            bool ok = true;
            for (int k = 0; k < 3; ++k) {
                auto bytes = EncodeFromModel(model.text, targets[k]);
                ok = ok && !bytes.problem;
                encoded[k] = bytes.bytes;
            }
            if (ok) snippets.push_back(encoded);
        }
        if (snippets.size() > maxSnippets) {
            std::vector<std::array<std::string, 3>> spread;
            for (std::size_t i = 0; i < maxSnippets; ++i) spread.push_back(snippets[i * snippets.size() / maxSnippets]);
            snippets.swap(spread);
        }
        for (const auto& detector : detectors) {
            std::size_t right[3] = {};
            const auto start = std::chrono::steady_clock::now();
            for (const auto& snippet : snippets)
                for (int k = 0; k < 3; ++k)
                    right[k] += detector.detect(snippet[k]) == EncodingDisplayName(targets[k]);
            const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
                              (3.0 * static_cast<double>(std::max<std::size_t>(snippets.size(), 1)));
            const double n = static_cast<double>(snippets.size());
            std::printf("%-12s %6zu %9zu", detector.name.c_str(), length, snippets.size());
            for (int k = 0; k < 3; ++k) std::printf(" %12.1f%%", 100.0 * static_cast<double>(right[k]) / n);
            std::printf(" %8.1f%% %10.1f\n", 100.0 * static_cast<double>(right[0] + right[1] + right[2]) / (3 * n), us);
        }
    }
#ifdef VEMTOR_HAVE_ENCA
    enca_analyser_free(enca);
#endif
}
