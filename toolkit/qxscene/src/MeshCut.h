#pragma once
// Cutting a closed triangle mesh by a plane into its two sides, each closed
// again by a cap: the cut edges are chained into loops, loops that lie in
// others become holes (bridged into their outline) and the outlines are ear
// clipped. The caps use the cut vertices themselves, so each edge of a closed
// input stays shared by two faces on both sides.
// Thread rule: plain functions on values.
#include "qxscene/QxLoops.h"
#include "qxscene/QxPlane.h"

#include <cstdint>
#include <vector>

namespace qxscene {

struct CutMesh {
    std::vector<double> vertices;   // x, y, z
    std::vector<int32_t> triangles; // three indices each
    bool Empty() const { return triangles.empty(); }
};

// The part of `mesh` on the kept side of the plane (a x + b y + c z + d >= 0)
// in `kept` and the rest in `other`. Vertices closer to the plane than
// `epsilon` (relative to the plane's normal length) count as on it.
void CutByPlane(const CutMesh& mesh, const QxPlane& plane, CutMesh& kept, CutMesh& other,
                double epsilon = 1e-9);

} // namespace qxscene
