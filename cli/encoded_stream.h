#pragma once
#include "encoding.h"
#include "text_position.h"
#include "utf8_stream.h"

#include <cstdint>
#include <string>
#include <string_view>

// KOI8-R and CP866 around the UTF-8 pipeline: the input is taken to UTF-8
// byte by byte, and the pipeline's UTF-8 is written back in the encoding.

// Appends the UTF-8 of single-byte `bytes` in `encoding` to `out`.
void SingleByteToUtf8(std::string_view bytes, Encoding encoding, std::string& out);

class Utf8ToSingleByte {
public:
    // outputName names the output in error messages.
    Utf8ToSingleByte(Encoding encoding, std::string outputName);

    // Throws RunError naming the first character the encoding lacks, with its
    // line and column in the output.
    void Feed(std::string_view utf8, std::string& out);

private:
    Encoding encoding_;
    std::string outputName_;
    Utf8Decoder decoder_;
    TextPosition position_;
};

// The encoding of an input from its first bytes: enough of them to decide,
// read until a byte above ASCII shows and `lookahead` bytes more, or the end.
// `head` gets every byte read, to be converted before the rest.
class InputFile;
Encoding RecogniseInput(InputFile& input, std::string& head, std::size_t lookahead = 1 << 20);
