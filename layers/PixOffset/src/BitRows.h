#pragma once
// Word access to layer bitmaps.
//
// A layer bitmap is a stream of bits in pixel order: byte 0 holds pixels 0..7
// of row 0 with pixel 0 in its most significant bit, and every row is a whole
// number of 32-bit words. Two views of a 32-bit group are used here:
//   memory order - the four bytes as a host integer (what memcpy loads); bit
//                  operations between bitmaps (and, or, xor) work in this order
//                  without conversion;
//   pixel order  - pixel 0 of the group in bit 31 and pixel 31 in bit 0; shifts
//                  and bit scans that walk along a row need this order.
// The two differ by a byte swap on little-endian hosts.
#include <bit>
#include <cstdint>
#include <cstring>

namespace PixOffset {

inline constexpr uint32_t ToPixelOrder(uint32_t memoryWord) {
    if constexpr (std::endian::native == std::endian::little)
        return __builtin_bswap32(memoryWord);
    else
        return memoryWord;
}

inline constexpr uint32_t ToMemoryOrder(uint32_t pixelWord) {
    return ToPixelOrder(pixelWord);
}

// The same for 64 pixels (two words): the bytes are in pixel order throughout.
inline constexpr uint64_t ToPixelOrder(uint64_t memoryWords) {
    if constexpr (std::endian::native == std::endian::little)
        return __builtin_bswap64(memoryWords);
    else
        return memoryWords;
}

// Single-pixel masks in memory order, built at compile time: no load-time cost.
struct PixelMaskTable {
    uint32_t mask[32];
    constexpr PixelMaskTable() : mask{} {
        for (int k = 0; k < 32; ++k)
            mask[k] = ToMemoryOrder(0x80000000u >> k);
    }
};
inline constexpr PixelMaskTable kPixelMasks{};

// Pixels first..last (0..31, first <= last) of a group, in pixel order.
inline constexpr uint32_t PixelRangeBits(int first, int last) {
    return (0xFFFFFFFFu >> first) & (0xFFFFFFFFu << (31 - last));
}

inline uint32_t LoadWord(const unsigned char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

inline void StoreWord(unsigned char* p, uint32_t w) {
    std::memcpy(p, &w, 4);
}

inline uint64_t LoadTwoWords(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// A bitmap of whole rows seen through its geometry; does not own the bits.
struct BitRows {
    unsigned char* bits = nullptr;
    int width = 0;  // pixels, a multiple of 32
    int height = 0; // rows
    int words = 0;  // 32-bit words a row

    BitRows() = default;
    BitRows(unsigned char* b, int w, int h) : bits(b), width(w), height(h), words(w / 32) {}

    std::size_t RowBytes() const { return std::size_t(words) * 4; }
    std::size_t Bytes() const { return RowBytes() * std::size_t(height); }
    unsigned char* Row(int y) const { return bits + RowBytes() * std::size_t(y); }
    unsigned char* WordAt(int x, int y) const { return Row(y) + std::size_t(x >> 5) * 4; }

    bool Get(int x, int y) const {
        return (LoadWord(WordAt(x, y)) & kPixelMasks.mask[x & 31]) != 0;
    }
    void Set(int x, int y) const {
        unsigned char* p = WordAt(x, y);
        StoreWord(p, LoadWord(p) | kPixelMasks.mask[x & 31]);
    }
    void Clear(int x, int y) const {
        unsigned char* p = WordAt(x, y);
        StoreWord(p, LoadWord(p) & ~kPixelMasks.mask[x & 31]);
    }
    // Pixels x..x+31 of row y in pixel order (pixel x in bit 31); pixels beyond
    // the row read as clear. 0 <= x < width.
    uint32_t PixelsFrom(int x, int y) const {
        const unsigned char* row = Row(y);
        const int w = x >> 5;
        uint64_t two = uint64_t(ToPixelOrder(LoadWord(row + std::size_t(w) * 4))) << 32;
        if (w + 1 < words)
            two |= ToPixelOrder(LoadWord(row + std::size_t(w + 1) * 4));
        return uint32_t((two << (x & 31)) >> 32);
    }
    // Pixels x-31..x of row y with pixel x in bit 0; pixels before the row read
    // as clear. 0 <= x < width.
    uint32_t PixelsEndingAt(int x, int y) const {
        return x >= 31 ? PixelsFrom(x - 31, y) : PixelsFrom(0, y) >> (31 - x);
    }
    // Ors pixels x0..x1 of row y (x0 <= x1) into the bitmap, restricted to `limit`
    // when given (a bitmap of the same geometry).
    void OrRange(int x0, int x1, int y, const BitRows* limit = nullptr) const {
        for (int w = x0 >> 5; w <= (x1 >> 5); ++w) {
            const int first = w == (x0 >> 5) ? (x0 & 31) : 0;
            const int last = w == (x1 >> 5) ? (x1 & 31) : 31;
            uint32_t m = ToMemoryOrder(PixelRangeBits(first, last));
            unsigned char* p = Row(y) + std::size_t(w) * 4;
            if (limit != nullptr)
                m &= LoadWord(limit->Row(y) + std::size_t(w) * 4);
            StoreWord(p, LoadWord(p) | m);
        }
    }
};

} // namespace PixOffset
