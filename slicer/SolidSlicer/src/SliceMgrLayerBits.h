#pragma once
// Whole-bitmap operations of the layer production: every layer bitmap of a
// manager has the same byte count, and the operations work byte by byte so
// that a caller's bitmap needs no alignment.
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

// a |= b
inline void Or(uint8_t* a, const uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        a[i] |= b[i];
}

// a &= ~b
inline void AndNot(uint8_t* a, const uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        a[i] &= uint8_t(~b[i]);
}

// dst = a | b
inline void Union(uint8_t* dst, const uint8_t* a, const uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = a[i] | b[i];
}

// Moves every pixel of `from` into `to`: to |= from, from cleared.
inline void MoveAll(uint8_t* from, uint8_t* to, std::size_t n) {
    Or(to, from, n);
    Clear(from, n);
}

// True when any pixel is set.
inline bool Any(const uint8_t* a, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (a[i])
            return true;
    return false;
}

} // namespace layerbits
