#pragma once
// Small bitmap files for the seed writers of the readers that take bitmaps
// (the bitmap reader, the plotter's plane reader, the package reader): w x h
// pixels of `bits` bits, bottom-up or top-down, with a colour table up to 8
// bits and the masks of compression 3; pixel bytes in a fixed pattern.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace seed_bitmap {

inline void SeedPut(std::vector<uint8_t>& b, std::size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
        b[at + std::size_t(i)] = uint8_t(v >> (8 * i));
}

inline std::vector<uint8_t> SeedBitmap(int w, int h, int bits, bool topDown,
                                       uint32_t compression = 0) {
    const uint32_t colours = bits <= 8 ? 1u << bits : 0;
    const uint32_t masks = compression == 3 ? 12 : 0;
    const uint32_t offset = 14 + 40 + masks + colours * 4;
    const uint32_t stride = (uint32_t(w) * uint32_t(bits) + 31) / 32 * 4;
    std::vector<uint8_t> b(offset + stride * uint32_t(h), 0);
    b[0] = 'B';
    b[1] = 'M';
    SeedPut(b, 2, uint32_t(b.size()), 4);
    SeedPut(b, 10, offset, 4);
    SeedPut(b, 14, 40, 4);
    SeedPut(b, 18, uint32_t(w), 4);
    SeedPut(b, 22, uint32_t(topDown ? -h : h), 4);
    SeedPut(b, 26, 1, 2);
    SeedPut(b, 28, uint32_t(bits), 2);
    SeedPut(b, 30, compression, 4);
    if (masks) {
        const bool five = bits == 16;
        SeedPut(b, 54, five ? 0x7C00 : 0xFF0000, 4);
        SeedPut(b, 58, five ? 0x03E0 : 0xFF00, 4);
        SeedPut(b, 62, five ? 0x001F : 0xFF, 4);
    }
    for (uint32_t i = 0; i < colours; ++i)
        SeedPut(b, 54 + masks + 4 * i, i * 0x010203u, 4);
    for (std::size_t i = offset; i < b.size(); ++i)
        b[i] = uint8_t(i * 37);
    return b;
}

} // namespace seed_bitmap
