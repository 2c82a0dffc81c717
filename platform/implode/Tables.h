#pragma once
// Code tables of the implode format, shared by the encoder and the decoder.

#include <array>
#include <cstdint>

namespace platform::implode::detail {

// Bit lengths of the 16 length codes and the 64 distance codes. Codes are canonical (shorter
// codes first, then by symbol) and are written most significant bit first with every bit
// inverted, into a stream that fills each byte from its least significant bit.
inline constexpr std::array<std::uint8_t, 16> kLengthCodeBits = {2, 3, 3, 3, 4, 4, 4, 5,
                                                                 5, 5, 5, 6, 6, 6, 7, 7};
inline constexpr std::array<std::uint16_t, 16> kLengthBase = {3,  2,  4,  5,  6,  7,  8,   9,
                                                              10, 12, 16, 24, 40, 72, 136, 264};
inline constexpr std::array<std::uint8_t, 16> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0,
                                                              1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::array<std::uint8_t, 64> MakeDistanceCodeBits() {
    std::array<std::uint8_t, 64> bits{};
    for (int s = 0; s < 64; ++s)
        bits[s] = s == 0 ? 2 : s <= 2 ? 4 : s <= 6 ? 5 : s <= 21 ? 6 : s <= 47 ? 7 : 8;
    return bits;
}
inline constexpr std::array<std::uint8_t, 64> kDistanceCodeBits = MakeDistanceCodeBits();

constexpr unsigned kMinMatch = 2;
constexpr unsigned kMaxMatch = 518;
constexpr unsigned kEndLength = 519;
constexpr unsigned kMaxShortDistance = 256; // a length-2 copy keeps only 2 low distance bits

// The canonical codes of a table, in the form written to the stream: bit-reversed and inverted,
// so that the encoder emits them with one least-significant-first put.
template <std::size_t N>
constexpr std::array<std::uint16_t, N> StreamCodes(const std::array<std::uint8_t, N>& bits) {
    std::array<std::uint16_t, N> out{};
    unsigned code = 0;
    unsigned prevLen = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        for (std::size_t s = 0; s < N; ++s) {
            if (bits[s] != len)
                continue;
            if (prevLen != 0)
                code = (code + 1) << (len - prevLen);
            prevLen = len;
            unsigned inverted = ~code & ((1u << len) - 1);
            unsigned reversed = 0;
            for (unsigned b = 0; b < len; ++b)
                reversed |= ((inverted >> b) & 1u) << (len - 1 - b);
            out[s] = static_cast<std::uint16_t>(reversed);
        }
    }
    return out;
}

} // namespace platform::implode::detail
