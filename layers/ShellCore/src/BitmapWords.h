#pragma once
// Word access to layer bitmaps. In memory each 32-pixel group is a big-endian
// word with the leftmost pixel in its most significant bit; in a register
// (after ToHost) bit 31 is the leftmost pixel. Bitwise AND/OR/XOR of whole
// words need no conversion.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace ShellLib {

inline uint32_t ToHost(uint32_t word) {
    if constexpr (std::endian::native == std::endian::little)
        return __builtin_bswap32(word);
    else
        return word;
}

inline uint32_t ToMemory(uint32_t value) {
    return ToHost(value);
}

inline int RowWords(int width) {
    return (width + 31) / 32;
}

inline bool GetPixel(const uint32_t* bits, int rowWords, int x, int y) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(bits);
    return (bytes[std::size_t(y) * std::size_t(rowWords) * 4 + std::size_t(x >> 3)] >>
            (7 - (x & 7))) &
           1;
}

inline void SetPixel(uint32_t* bits, int rowWords, int x, int y) {
    auto* bytes = reinterpret_cast<uint8_t*>(bits);
    bytes[std::size_t(y) * std::size_t(rowWords) * 4 + std::size_t(x >> 3)] |=
        uint8_t(0x80u >> (x & 7));
}

} // namespace ShellLib
