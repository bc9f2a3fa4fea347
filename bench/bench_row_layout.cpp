// The view's row layout, GUI-free, with widths from a table standing in for a
// font's cache (the view measures each character once, then looks it up):
//
//   Screen/<text>/<lines>   one screen (50 rows, 80 cells wide) laid out from
//                           nothing, its rows and the x of every row's end:
//                           lines of a few rows (1) or one 1 MiB line (0),
//                           where the rows come from the 64 KiB segment
//                           around them
//   XOfLineEnd/<bytes>/<cold>  XOf at the end of an unwrapped mixed-script
//                           line of 1 KiB or of 10 MiB and 4000 bytes (the
//                           end nearly a checkpoint's stretch past the last
//                           checkpoint, the most a warm call sums): cold,
//                           with the checkpoints forgotten first (the whole
//                           line is summed), or warm (the checkpoints kept)
//
//   build/bench/bench_row_layout [--benchmark_filter=REGEX]
#include "document.h"
#include "row_layout.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

namespace {

// Two cells for CJK and emoji, none for marks and joiners, one for the rest;
// the BMP from a table, as a font's cache would answer.
class TableWidths : public WidthSource {
public:
    TableWidths()
    {
        for (char32_t c = 0; c < bmp_.size(); ++c) bmp_[c] = static_cast<float>(Width(c));
    }
    double Advance(const TextUnit& u) const override { return u.ch < bmp_.size() ? bmp_[u.ch] : Width(u.ch); }
    double CellWidth() const override { return 8; }
    double TabWidth() const override { return 64; }

private:
    static double Width(char32_t c)
    {
        if ((c >= 0x300 && c < 0x370) || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F)) return 0;
        if ((c >= 0x2E80 && c < 0xA000) || (c >= 0xAC00 && c < 0xD7A4) || (c >= 0x1F300 && c < 0x1FB00)) return 16;
        return 8;
    }
    std::array<float, 0x10000> bmp_{};
};

const char* const kPieces[] = {
    // CJK with a few blanks
    "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE4\xBD\x93\xE6\x8E\x92\xE7\x89\x88\xE6\xB5\x8B\xE8\xAF\x95 ",
    // emoji: ZWJ sequences, a variation selector, a skin tone
    "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB \xE2\x9D\xA4\xEF\xB8\x8F \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ",
    // letters with combining accents
    "e\xCC\x81\xCC\x82" "a\xCC\x80 o\xCC\x88u\xCC\x8A ",
    // everything at once
    "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C abc \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB "
    "e\xCC\x81\tx ",
};
const char* const kPieceNames[] = {"CJK", "emoji", "combining", "mixed"};

std::string Repeat(std::string_view piece, std::size_t bytes)
{
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) out += piece;
    return out;
}

// 2000 lines of some 200 bytes (two or three rows each), or one 1 MiB line.
std::string TextOf(std::string_view piece, bool lines)
{
    if (!lines) return Repeat(piece, 1 << 20);
    const std::string line = Repeat(piece, 200) + "\r\n";
    return Repeat(line, 2000 * line.size());
}

void Screen(benchmark::State& state)
{
    const std::string_view piece = kPieces[state.range(0)];
    const bool lines = state.range(1) != 0;
    Document doc;
    doc.Load(TextOf(piece, lines));
    TableWidths widths;
    RowLayout layout(doc, widths);
    layout.SetWrapWidth(80 * widths.CellWidth());
    const std::size_t top = layout.RowAt(doc.Size() / 2).start;
    for (auto _ : state) {
        layout.OnWidthsChange(); // nothing measured
        RowLayout::Row row = layout.RowAt(top);
        double x = 0;
        for (int i = 0; i < 50; ++i) {
            x += layout.XOf(row, row.end);
            const auto next = layout.NextRow(row);
            if (!next) break;
            row = *next;
        }
        benchmark::DoNotOptimize(x);
    }
    state.SetLabel(kPieceNames[state.range(0)]);
}

void XOfLineEnd(benchmark::State& state)
{
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const bool cold = state.range(1) != 0;
    Document doc;
    std::string line = Repeat(kPieces[3], bytes);
    line.resize(bytes); // may cut the last character: a stray byte or two at the end
    doc.Load(std::move(line));
    TableWidths widths;
    RowLayout layout(doc, widths);
    layout.SetWrap(false);
    const RowLayout::Row row = layout.RowAt(0);
    benchmark::DoNotOptimize(layout.XOf(row, row.end));
    for (auto _ : state) {
        if (cold) layout.OnWidthsChange();
        benchmark::DoNotOptimize(layout.XOf(row, row.end));
    }
    if (cold) state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.Size()));
}

} // namespace

BENCHMARK(Screen)->ArgsProduct({{0, 1, 2, 3}, {1, 0}})->Unit(benchmark::kMicrosecond);
BENCHMARK(XOfLineEnd)->ArgsProduct({{1 << 10, (10 << 20) + 4000}, {1, 0}})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
