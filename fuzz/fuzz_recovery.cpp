// The recovery record's reader: any bytes are read without a crash; what it
// keeps reads again the same and undamaged, and replays to a text of the size
// it said, the same as the edits one by one.
#include "fuzz_input.h"
#include "recovery_journal.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ParsedRecovery parsed = ParseRecovery(bytes);
    FUZZ_CHECK(parsed.validBytes <= bytes.size());
    FUZZ_CHECK(parsed.damaged == (parsed.validBytes < bytes.size()));
    if (!parsed.hasHeader) return 0;

    const ParsedRecovery again = ParseRecovery(bytes.substr(0, parsed.validBytes));
    FUZZ_CHECK(again.hasHeader && !again.damaged);
    FUZZ_CHECK(again.validBytes == parsed.validBytes && again.size == parsed.size);
    FUZZ_CHECK(again.edits.size() == parsed.edits.size());

    // A file's base stands in as bytes of its size (when small enough to make).
    if (parsed.header.baseSize > (std::uint64_t(1) << 20)) return 0;
    ChunkedText text = parsed.header.base == RecoveryHeader::Base::File
        ? ChunkedText(std::string(parsed.header.baseSize, 'b'), ChunkLimits{64, 128, 16, 4096})
        : ChunkedText(parsed.baseText, ChunkLimits{64, 128, 16, 4096});
    std::string naive;
    text.CopyTo(0, text.Size(), naive);
    ReplayRecovery(parsed, text);
    FUZZ_CHECK(text.Size() == parsed.size);
    // Edits joined before they reach the text give what each applied alone gives.
    for (const RecoveryEdit& edit : parsed.edits) naive.replace(edit.position, edit.removed, edit.inserted);
    std::string replayed;
    text.CopyTo(0, text.Size(), replayed);
    FUZZ_CHECK(replayed == naive);
    return 0;
}
