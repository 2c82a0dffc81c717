#pragma once
// Cell arithmetic and row operations shared by the grid engines.
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace gridcells {

// Sizes far beyond any layer are held at this many cells, so that sums and
// products of a few of them (a period times a 16-bit phase step) stay within
// 64 bits.
inline constexpr int64_t kMaxCells = int64_t(1) << 40;

inline int64_t Saturate(double x) {
    if (x > double(kMaxCells))
        return kMaxCells;
    if (x < -double(kMaxCells))
        return -kMaxCells;
    return int64_t(x);
}

// R(length / unit) = floor(x + 0.5). False for a unit that is not a positive
// number or a quotient that is not a number.
inline bool Cells(double length, double unit, int64_t& out) {
    if (!(unit > 0) || !std::isfinite(unit))
        return false;
    const double q = length / unit;
    if (std::isnan(q))
        return false;
    out = Saturate(std::floor(q + 0.5));
    return true;
}

// (int)(x): truncation toward zero, held within the cell range; 0 for NaN.
inline int64_t Trunc(double x) {
    return std::isnan(x) ? 0 : Saturate(std::trunc(x));
}

// Remainder and quotient rounded toward minus infinity (m > 0), so layers
// below the model bottom continue a periodic pattern.
inline int64_t FloorMod(int64_t a, int64_t m) {
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}
inline int64_t FloorDiv(int64_t a, int64_t m) {
    return (a - FloorMod(a, m)) / m;
}

// What happens to one row: the drop flag turns "moved" into "dropped" and
// sends the pixels that stay to the destination.
struct RowMover {
    bool drop = false;

    // Nothing moves.
    void Stay(uint8_t* src, uint8_t* dst, std::size_t n) const {
        if (!drop)
            return;
        for (std::size_t i = 0; i < n; ++i) {
            dst[i] |= src[i];
            src[i] = 0;
        }
    }
    // Every pixel moves.
    void MoveAll(uint8_t* src, uint8_t* dst, std::size_t n) const {
        for (std::size_t i = 0; i < n; ++i) {
            if (!drop)
                dst[i] |= src[i];
            src[i] = 0;
        }
    }
    // The pixels under the mask move.
    void Masked(uint8_t* src, uint8_t* dst, const uint8_t* mask, std::size_t n) const {
        if (drop) {
            for (std::size_t i = 0; i < n; ++i) {
                dst[i] |= uint8_t(src[i] & ~mask[i]);
                src[i] = 0;
            }
            return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const uint8_t s = src[i];
            dst[i] |= uint8_t(s & mask[i]);
            src[i] = uint8_t(s & ~mask[i]);
        }
    }
};

// The moving phase of the stripe patterns: over 4k layers the phase walks
// along the sides of a square of px by py pixels.
inline void WalkingShift(int64_t layer, int k, int64_t px, int64_t py, int64_t& xs, int64_t& ys) {
    xs = 0;
    ys = 0;
    if (k <= 0)
        return;
    const int64_t l = FloorMod(layer, 4 * int64_t(k));
    if (0 < l && l < k)
        xs = px * l / k;
    else if (k < l && l < 2 * k)
        ys = (l - k) * py / k;
    else if (2 * k < l && l < 3 * k)
        xs = px - (l - 2 * k) * px / k;
    else if (l > 3 * k)
        ys = py - (l - 3 * k) * py / k;
}

} // namespace gridcells
