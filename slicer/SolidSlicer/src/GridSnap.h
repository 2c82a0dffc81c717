#pragma once
// Model coordinates snapped to the 16-bit slicing grid: one rule for the
// float form of a database and for a mesh put on the grid straight from
// where the host holds it, so both give the same grid numbers.
#include "SolidSlicer/Database.h"

#include <algorithm>
#include <cstdint>

namespace gridsnap {

// trunc(max(0, v)) keeping the low 16 bits; values past the grid wrap, so the
// slice set-up chooses steps that keep a model inside 65536 of them.
inline uint16_t ToGrid(double v) {
    const double r = std::max(0.0, v);
    const uint64_t whole = r < 9.0e18 ? uint64_t(r) : 0;
    return uint16_t(whole & 0xFFFF);
}

// A point's grid numbers: x and y counted from the grid's origin, z from 0.
// With `lift`, a point at least half a keepAboveStep above the bottom stays
// off layer 0.
inline GridVertex Snap(const Vertex& v, double originX, double originY, double stepX, double stepY,
                       double stepZ, bool lift, float keepAboveStep) {
    GridVertex g{ToGrid((v.x - originX) / stepX + 0.5), ToGrid((v.y - originY) / stepY + 0.5),
                 ToGrid(v.z / stepZ + 0.5)};
    if (lift && g.iz == 0 && ToGrid(v.z / double(keepAboveStep) + 0.5) > 0)
        g.iz = 1;
    return g;
}

// The least and greatest value of each grid word (ix, iy, iz) of a set of
// grid points; Widen takes one point, Join the ranges of another set.
struct WordRanges {
    uint16_t least[3] = {0xFFFF, 0xFFFF, 0xFFFF}, greatest[3] = {0, 0, 0};
    void Widen(const GridVertex& g) {
        const uint16_t w[3] = {g.ix, g.iy, g.iz};
        for (int k = 0; k < 3; ++k) {
            least[k] = std::min(least[k], w[k]);
            greatest[k] = std::max(greatest[k], w[k]);
        }
    }
    void Join(const WordRanges& other) {
        for (int k = 0; k < 3; ++k) {
            least[k] = std::min(least[k], other.least[k]);
            greatest[k] = std::max(greatest[k], other.greatest[k]);
        }
    }
};

} // namespace gridsnap
