// The file loader: any bytes written to a file come back byte for byte, with
// the same line starts as the same text loaded straight into a document; the
// progress never runs past the file's size; a file over the size limit fails.
#include "chunked_text.h"
#include "document.h"
#include "file_loader.h"
#include "fuzz_input.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

// One scratch file for the whole run, rewritten for each input.
struct ScratchFile {
    std::string path;
    int fd = -1;
    ScratchFile()
    {
        path = (std::filesystem::temp_directory_path() / "vemtor-fuzz-loader-XXXXXX").string();
        fd = ::mkstemp(path.data());
        FUZZ_CHECK(fd >= 0);
    }
    ~ScratchFile()
    {
        ::close(fd);
        ::unlink(path.c_str());
    }
    void Write(std::string_view bytes) const
    {
        FUZZ_CHECK(::ftruncate(fd, 0) == 0);
        FUZZ_CHECK(::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ScratchFile file;

    // The first byte sets a size limit now and then; the rest is the file.
    FuzzInput input(data, size);
    const unsigned char first = input.Byte();
    const std::string bytes = input.Rest();
    file.Write(bytes);

    FileLoader::Options options;
    options.chunkLimits = {8, 16, 4};
    if (first & 1) options.limit = first >> 1;
    bool pastSize = false;
    options.onProgress = [&](std::size_t read, std::size_t total) { pastSize |= read > total || total != bytes.size(); };
    FileLoader loader(file.path, options);
    loader.Wait();
    FUZZ_CHECK(!pastSize);
    if (bytes.size() > options.limit) {
        FUZZ_CHECK(loader.State() == FileLoader::Failed && loader.ErrorCode() == EFBIG);
        return 0;
    }
    FUZZ_CHECK(loader.State() == FileLoader::Done);
    FUZZ_CHECK(loader.BytesRead() == bytes.size());

    ChunkedText text = loader.TakeText();
    std::string read;
    text.CopyTo(0, text.Size(), read);
    FUZZ_CHECK(read == bytes);

    Document loaded;
    loaded.Load(std::move(text));
    Document direct;
    direct.Load(bytes);
    FUZZ_CHECK(loaded.Text() == bytes);
    FUZZ_CHECK(loaded.LineCount() == direct.LineCount());
    for (std::size_t line = 0; line < direct.LineCount(); ++line) {
        FUZZ_CHECK(loaded.LineStart(LineIndex(line)) == direct.LineStart(LineIndex(line)));
        FUZZ_CHECK(loaded.LineEnd(LineIndex(line)) == direct.LineEnd(LineIndex(line)));
    }
    FUZZ_CHECK(loaded.NewLineBreak() == direct.NewLineBreak());
    return 0;
}
