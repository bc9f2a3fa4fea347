// The word fixer: any bytes are safe; pieces cut anywhere give the whole
// text's result; the changes account for every difference between the text
// and the result, each replacing exactly the bytes it names with as many
// characters as they hold; fixing as one types is safe on any split.
#include "fuzz_input.h"
#include "layout_fix.h"

#include <string>

namespace {

std::size_t Characters(std::string_view utf8)
{
    std::size_t n = 0;
    for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::uint32_t seed = input.Byte();
    const std::size_t split = input.Byte();
    const std::string text = input.Rest();

    const LayoutFixResult whole = FixLayoutWords(text);
    FUZZ_CHECK(whole.changed == whole.changes.size());

    std::string applied;
    std::size_t at = 0;
    for (const LayoutFixChange& change : whole.changes) {
        FUZZ_CHECK(change.offset >= at && change.offset + change.length <= text.size());
        FUZZ_CHECK(text.compare(change.offset, change.length, change.from) == 0);
        FUZZ_CHECK(change.from != change.to);
        FUZZ_CHECK(Characters(change.from) == Characters(change.to));
        applied.append(text, at, change.offset - at);
        applied += change.to;
        at = change.offset + change.length;
    }
    applied.append(text, at);
    FUZZ_CHECK(applied == whole.text);

    LayoutFixer fixer;
    std::string pieces;
    for (const std::string_view piece : Pieces(text, seed)) fixer.Feed(piece, pieces);
    fixer.Finish(pieces);
    FUZZ_CHECK(pieces == whole.text);
    FUZZ_CHECK(fixer.Changed() == whole.changed);

    const std::size_t cut = text.empty() ? 0 : split % (text.size() + 1);
    if (const auto fix = FixTypedWord(std::string_view(text).substr(0, cut), std::string_view(text).substr(cut)))
        FUZZ_CHECK(!fix->replacement.empty());
    return 0;
}
