#include "conversion.h"

#include "encoded_stream.h"
#include "errors.h"
#include "files.h"
#include "pipeline.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Large blocks, yet small enough to stay in the CPU's cache with the output.
constexpr std::size_t kChunkSize = 256 * 1024;

// Whether the output is the input byte for byte, compared as both stream by.
// Holds only the input the output has not caught up with.
class SameBytes {
public:
    void Input(std::string_view bytes)
    {
        if (differ_) return;
        read_ |= !bytes.empty();
        behind_ += bytes;
    }
    void Output(std::string_view bytes)
    {
        if (differ_) return;
        if (bytes.size() > behind_.size() || behind_.compare(0, bytes.size(), bytes) != 0) {
            differ_ = true;
            WipeString(behind_);
            return;
        }
        behind_.erase(0, bytes.size());
    }
    // A text that came out as it went in (not an empty one).
    bool Same() const { return read_ && !differ_ && behind_.empty(); }
    ~SameBytes() { WipeString(behind_); }

private:
    std::string behind_;
    bool read_ = false;
    bool differ_ = false;
};

// Prints each input's encoding, after its name when there are several.
int Detect(const Options& options)
{
    OutputFile output(options.output);
    for (const auto& name : options.inputs) {
        InputFile input(name);
        std::string head;
        const Encoding encoding = RecogniseInput(input, head);
        std::string line = options.inputs.size() > 1 ? input.Name() + ": " : "";
        line += EncodingCommandName(encoding);
        output.Write(line + "\n");
    }
    output.Commit();
    return 0;
}

} // namespace

int RunConversion(Options options)
{
    if (options.operation == Operation::Detect) return Detect(options);
    // The file the text comes from cannot also give the password: its first
    // line would be both.
    if (options.passwordFile && SameFile(*options.passwordFile, options.input))
        throw UsageError(options.input == "-" ? "the password and the input cannot both come from standard input"
                                              : "the password file and the input are the same file");
    // Nor may the output replace the password file before the password is read.
    if (options.passwordFile && OutputReplaces(options.output, *options.passwordFile))
        throw UsageError("the password file and the output are the same file");
    InputFile input(options.input);
    // With -e auto the input's first bytes decide, and are converted first.
    std::string head;
    if (options.recogniseEncoding) {
        Encoding recognised = RecogniseInput(input, head);
        // The byte-order mark is a character of the UTF-8 text: it passes
        // through the text operations and is written back.
        if (recognised == Encoding::Utf8Bom) recognised = Encoding::Utf8;
        if (IsCipher(options.operation) && (recognised == Encoding::Koi8r || recognised == Encoding::Cp866))
            throw RunError(input.Name() + ": the text is " + std::string(EncodingDisplayName(recognised)) +
                           "; encrypt and decrypt take UTF-8 or Windows-1251 only");
        options.encoding = recognised;
    }
    SecretText password;
    if (options.passwordFile) password = ReadPasswordFile(*options.passwordFile, options.encoding);
    OutputFile output(options.output);
    // KOI8-R and CP866 go through the UTF-8 pipeline, and so does every
    // encoding for fix-layout, which reads words in UTF-8.
    const Encoding encoding = options.encoding;
    const bool singleByte = encoding == Encoding::Koi8r || encoding == Encoding::Cp866 ||
                            (encoding == Encoding::Cp1251 && options.operation == Operation::FixLayout);
    if (singleByte) options.encoding = Encoding::Utf8;
    Pipeline pipeline(options, password.Value(), input.Name());
    Utf8ToSingleByte encoder(encoding, options.output == "-" ? "standard output" : options.output);

    std::string in;
    std::string out;
    std::string encoded;
    auto feed = [&](std::string_view chunk) {
        if (singleByte) {
            in.clear();
            SingleByteToUtf8(chunk, encoding, in);
            chunk = in;
        }
        pipeline.Feed(chunk, out);
    };
    auto write = [&] {
        if (singleByte) {
            encoded.clear();
            encoder.Feed(out, encoded);
            output.Write(encoded);
        } else {
            output.Write(out);
        }
        out.clear();
    };
    SameBytes same;
    const bool encrypting = options.operation == Operation::Encrypt;
    if (!head.empty()) {
        if (encrypting) same.Input(head);
        feed(head);
        if (encrypting) same.Output(out);
        write();
    }
    const auto buffer = std::make_unique_for_overwrite<char[]>(kChunkSize);
    while (const std::size_t read = input.Read(buffer.get(), kChunkSize)) {
        if (singleByte) {
            feed({buffer.get(), read});
            write();
            continue;
        }
        // Before the pipeline, which may convert the piece where it lies.
        if (encrypting) same.Input({buffer.get(), read});
        const std::string_view converted = pipeline.Convert(buffer.get(), read);
        if (encrypting) same.Output(converted);
        output.Write(converted);
    }
    pipeline.Finish(out);
    if (encrypting) same.Output(out);
    write();
    output.Commit();
    // An empty password, or a one-character one with method 2, scrambles
    // nothing: the text is written as it is, but the user must know.
    if (encrypting && same.Same()) std::fputs("vemtor-convert: warning: the password leaves the text unchanged\n", stderr);
    return 0;
}
