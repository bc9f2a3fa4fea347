// The file border of a document: a text held in any storage, handed over in
// pieces cut anywhere, encodes for any file encoding exactly as it does in one
// piece; the first character that does not fit is found at the same place
// either way, and EncodeForFile stops at it; a text saved in its own storage's
// encoding comes back as its bytes; and the pieces of a file scanned as the
// loader reads them give the scan of the whole.
#include "document_file.h"
#include "fuzz_input.h"

#include <vector>

namespace {

struct Encoded {
    std::string bytes;
    std::optional<UnencodableCharacter> stopped;
};

Encoded Encode(const SpanSource& text, TextEncoding storage, TextEncoding file)
{
    Encoded out;
    try {
        EncodeForFile(text, storage, file, [&](std::string_view piece) { out.bytes += piece; });
    } catch (const UnencodableTextError& error) {
        out.stopped = error.at;
    }
    return out;
}

bool Same(const std::optional<UnencodableCharacter>& a, const std::optional<UnencodableCharacter>& b)
{
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->unit.ch == b->unit.ch && a->unit.invalid == b->unit.invalid && a->line == b->line && a->column == b->column);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const TextEncoding storage = StorageOf(kAllTextEncodings[input.Byte() % kAllTextEncodings.size()]);
    const TextEncoding file = kAllTextEncodings[input.Byte() % kAllTextEncodings.size()];
    std::vector<std::size_t> cuts;
    for (int i = 0; i < 4; ++i) cuts.push_back(input.Byte() % 7 + 1);
    const std::string text = input.Rest();

    const SpanSource whole = [&](const SpanSink& sink) { sink(text); };
    const SpanSource pieces = [&](const SpanSink& sink) {
        std::size_t at = 0;
        for (std::size_t k = 0; at < text.size(); ++k) {
            const std::size_t n = std::min(cuts[k % cuts.size()], text.size() - at);
            sink(std::string_view(text).substr(at, n));
            at += n;
        }
    };

    const auto lacking = FindUnencodable(whole, storage, file);
    FUZZ_CHECK(Same(lacking, FindUnencodable(pieces, storage, file)));
    const Encoded one = Encode(whole, storage, file);
    const Encoded cut = Encode(pieces, storage, file);
    FUZZ_CHECK(one.bytes == cut.bytes);
    FUZZ_CHECK(Same(one.stopped, cut.stopped));
    FUZZ_CHECK(Same(one.stopped, lacking));
    if (storage == StorageOf(file) && file != TextEncoding::Utf16Le && file != TextEncoding::Utf16Be) {
        FUZZ_CHECK(!lacking);
        FUZZ_CHECK(one.bytes == std::string(ByteOrderMark(file)) + text);
    }
    // What encodes reads back: the file's bytes are the text again in storage.
    if (!one.stopped) {
        const auto back = FileToStorage(one.bytes, file);
        FUZZ_CHECK(back.has_value());
        if (storage == StorageOf(file)) FUZZ_CHECK(*back == text);
    }

    // The scan in pieces, as the loader feeds it, agrees with the scan of the whole.
    Utf8Scanner scanner;
    pieces([&](std::string_view piece) { scanner.Feed(piece); });
    const Utf8Stats a = scanner.Finish();
    const Utf8Stats b = ScanUtf8(text);
    FUZZ_CHECK(a.invalidBytes == b.invalidBytes && a.multiByteCharacters == b.multiByteCharacters &&
               a.controlBytes == b.controlBytes && a.firstInvalid == b.firstInvalid && a.bytes == b.bytes);
    return 0;
}
