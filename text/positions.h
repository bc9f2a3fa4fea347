#pragma once
// Positions and lines as they cross from one part of the program to another,
// each its own type so that neither passes for a plain number nor for the
// other: a UTF-8 offset into Text handed out, a line number or a count cannot
// stand where a place in the storage is meant without saying so.
#include <compare>
#include <cstddef>

// A place in a text's storage: bytes from 0 into what the document holds, in
// its own encoding (UTF-8 or a single-byte code page). A count of storage
// bytes moves it; two of them are that many bytes apart.
struct StoragePos {
    std::size_t value = 0;

    constexpr StoragePos() noexcept = default;
    constexpr explicit StoragePos(std::size_t bytes) noexcept : value(bytes) {}

    friend constexpr bool operator==(StoragePos, StoragePos) noexcept = default;
    friend constexpr std::strong_ordering operator<=>(StoragePos, StoragePos) noexcept = default;

    friend constexpr StoragePos operator+(StoragePos pos, std::size_t bytes) noexcept
    {
        return StoragePos(pos.value + bytes);
    }
    friend constexpr StoragePos operator-(StoragePos pos, std::size_t bytes) noexcept
    {
        return StoragePos(pos.value - bytes);
    }
    friend constexpr std::size_t operator-(StoragePos to, StoragePos from) noexcept { return to.value - from.value; }
    constexpr StoragePos& operator+=(std::size_t bytes) noexcept
    {
        value += bytes;
        return *this;
    }
    constexpr StoragePos& operator-=(std::size_t bytes) noexcept
    {
        value -= bytes;
        return *this;
    }
};

// A line of a text, from 0 (the user counts them from 1). Lines step by a
// count of lines; two of them are that many lines apart.
struct LineIndex {
    std::size_t value = 0;

    constexpr LineIndex() noexcept = default;
    constexpr explicit LineIndex(std::size_t line) noexcept : value(line) {}

    friend constexpr bool operator==(LineIndex, LineIndex) noexcept = default;
    friend constexpr std::strong_ordering operator<=>(LineIndex, LineIndex) noexcept = default;

    friend constexpr LineIndex operator+(LineIndex line, std::size_t lines) noexcept
    {
        return LineIndex(line.value + lines);
    }
    friend constexpr LineIndex operator-(LineIndex line, std::size_t lines) noexcept
    {
        return LineIndex(line.value - lines);
    }
    friend constexpr std::size_t operator-(LineIndex to, LineIndex from) noexcept { return to.value - from.value; }
    constexpr LineIndex& operator++() noexcept
    {
        ++value;
        return *this;
    }
    constexpr LineIndex& operator--() noexcept
    {
        --value;
        return *this;
    }
};
