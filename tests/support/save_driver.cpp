// Saves a file through the editor's WriteDocumentFile, for tests that stop
// it at random moments: save_driver SOURCE TARGET [--as-nobody]. Reads
// SOURCE, prints "ready", then saves its bytes to TARGET in 64 KiB pieces.
// Exits 0 when saved, 1 with the message when the save was refused.
#include "document_files.h"

#include <cstdio>
#include <string>

#include <grp.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    // In one read: byte by byte, a sanitizer build takes seconds over 30 MB.
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in || std::fseek(in, 0, SEEK_END) != 0) return 2;
    std::string text(static_cast<std::size_t>(std::ftell(in)), '\0');
    std::rewind(in);
    if (std::fread(text.data(), 1, text.size(), in) != text.size()) return 2;
    std::fclose(in);
    if (argc > 3 && std::string(argv[3]) == "--as-nobody" && ::geteuid() == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    try {
        WriteDocumentFile(argv[2], [&](const SpanSink& sink) {
            for (std::size_t at = 0; at < text.size(); at += 64 * 1024)
                sink(std::string_view(text).substr(at, 64 * 1024));
        });
    } catch (const CommandError& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
