#pragma once
// Shared by the fuzz targets: taking values off the front of the fuzzer's
// bytes, cutting a text into pieces, and stopping on a broken property.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// A broken property is a crash to the fuzzer, with the reason on stderr.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    // One byte; 0 once the input is used up.
    unsigned char Byte()
    {
        if (rest_.empty()) return 0;
        const auto byte = static_cast<unsigned char>(rest_[0]);
        rest_.remove_prefix(1);
        return byte;
    }

    // Up to `count` bytes.
    std::string Bytes(std::size_t count)
    {
        const std::string_view taken = rest_.substr(0, count);
        rest_.remove_prefix(taken.size());
        return std::string(taken);
    }

    bool Empty() const { return rest_.empty(); }

    std::string Rest()
    {
        std::string all(rest_);
        rest_ = {};
        return all;
    }

private:
    std::string_view rest_;
};

// Cuts `text` into pieces whose sizes come from `seed` (a small generator, so
// that the same input always cuts the same way). Empty pieces are included.
inline std::vector<std::string_view> Pieces(std::string_view text, std::uint32_t seed, std::size_t largest = 64)
{
    std::vector<std::string_view> pieces;
    std::uint32_t state = seed * 2654435761u + 1;
    while (!text.empty()) {
        state = state * 1664525u + 1013904223u;
        const std::size_t size = (state >> 16) % (largest + 1);
        pieces.push_back(text.substr(0, size));
        text.remove_prefix(pieces.back().size());
    }
    return pieces;
}
