#pragma once
// Whole-bitmap operations of the layer production and the tray's
// composition: the bitmaps of one operation have the same byte count, and the
// operations need no alignment of a caller's bitmap.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace layerbits {

inline void Clear(uint8_t* a, std::size_t n) {
    if (a && n)
        std::memset(a, 0, n);
}

// a = b; nothing when both are the same bitmap.
inline void Copy(uint8_t* a, const uint8_t* b, std::size_t n) {
    if (a && b && a != b && n)
        std::memmove(a, b, n);
}

// dst = op(a, b), eight bytes at a time (a layer bitmap is tens to hundreds
// of kilobytes; byte loops are neither widened at the sanitizer tree's -O1
// nor cheap to check), the last n % 8 bytes one by one. dst may be a or b.
template <typename Op>
inline void Combine(uint8_t* dst, const uint8_t* a, const uint8_t* b, std::size_t n, Op op) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x = op(x, y);
        std::memcpy(dst + i, &x, 8);
    }
    for (; i < n; ++i)
        dst[i] = uint8_t(op(uint64_t(a[i]), uint64_t(b[i])));
}

// a |= b
inline void Or(uint8_t* a, const uint8_t* b, std::size_t n) {
    Combine(a, a, b, n, [](uint64_t x, uint64_t y) { return x | y; });
}

// a &= b
inline void And(uint8_t* a, const uint8_t* b, std::size_t n) {
    Combine(a, a, b, n, [](uint64_t x, uint64_t y) { return x & y; });
}

// a &= ~b
inline void AndNot(uint8_t* a, const uint8_t* b, std::size_t n) {
    Combine(a, a, b, n, [](uint64_t x, uint64_t y) { return x & ~y; });
}

// dst = a | b
inline void Union(uint8_t* dst, const uint8_t* a, const uint8_t* b, std::size_t n) {
    Combine(dst, a, b, n, [](uint64_t x, uint64_t y) { return x | y; });
}

// Moves every pixel of `from` into `to`: to |= from, from cleared.
inline void MoveAll(uint8_t* from, uint8_t* to, std::size_t n) {
    Or(to, from, n);
    Clear(from, n);
}

// True when any pixel is set.
inline bool Any(const uint8_t* a, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, a + i, 8);
        if (x)
            return true;
    }
    for (; i < n; ++i)
        if (a[i])
            return true;
    return false;
}

} // namespace layerbits
