#pragma once
// Footprints drawn in the packing tests from the models' own outlines, so
// that a packed tray is checked without the engine's rasters.
#include "_QxScene/QxMatrix.h"

#include <array>
#include <cstddef>
#include <vector>

namespace packoutlines {

using Polygon = std::vector<std::array<double, 2>>;

// An L, 16 x 12 mm, its arm 5 mm wide: turned wrongly, it would collide.
inline const Polygon kL{{0, 0}, {16, 0}, {16, 5}, {5, 5}, {5, 12}, {0, 12}};
inline const Polygon kBlock{{0, 0}, {12, 0}, {12, 8}, {0, 8}};

// Whether (x, y) lies inside the polygon (even-odd rule).
inline bool Inside(const Polygon& poly, double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto& a = poly[i];
        const auto& b = poly[j];
        if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0])
            in = !in;
    }
    return in;
}

// `outline` under the matrix `m` (row vectors), in mm.
inline Polygon Placed(const Polygon& outline, const QxMatrix& m) {
    Polygon out;
    for (const auto& p : outline)
        out.push_back({p[0] * m.Cell(0, 0) + p[1] * m.Cell(1, 0) + m.Cell(3, 0),
                       p[0] * m.Cell(0, 1) + p[1] * m.Cell(1, 1) + m.Cell(3, 1)});
    return out;
}

} // namespace packoutlines
