#pragma once
// The triangulation that closes a split's cuts, for any caller with flat
// regions bounded by closed loops (the SLC display mesh's layer caps).
// Thread rule: plain function on values.
#include "qxscene/QxExport.h"

#include <cstdint>
#include <vector>

namespace qxscene {

// Triangulates simple polygons with holes (2D points; outlines counter-
// clockwise, holes clockwise, in any order): appends triangles of indices
// into `points`, counter-clockwise.
QX_API void TriangulateLoops(const std::vector<double>& points,
                             const std::vector<std::vector<int32_t>>& loops,
                             std::vector<int32_t>& triangles);

} // namespace qxscene
