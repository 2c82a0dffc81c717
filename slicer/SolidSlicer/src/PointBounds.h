#pragma once
// The box of points (x, y, z floats one after another) moved by a matrix,
// for a model's vertices and for the points of a mesh the host holds alike.
#include "SolidSlicer/Database.h"
#include "SolidSlicer/HeldMeshes.h"

#include <cstdint>

namespace pointbounds {

// A point moved by `m` (row-major, translation in 3, 7, 11). One path for
// every processor: sums in double, stored as float, so a model lands on the
// same coordinates whatever the machine offers.
inline Vertex Apply(const float* m, double x, double y, double z) {
    return {float(m[0] * x + m[1] * y + m[2] * z + m[3]),
            float(m[4] * x + m[5] * y + m[6] * z + m[7]),
            float(m[8] * x + m[9] * y + m[10] * z + m[11])};
}

// box = {minX, maxX, minY, maxY, minZ, maxZ} of every point scaled by
// `scale` (as the readers scale a file's numbers) and moved by `matrix`
// (row-major, translation in 3, 7, 11), each sum in double and stored as a
// float, as Database::Transform would place it. Large arrays run in parts.
// An empty array gives the box (1e16, -1e16) on every axis.
void TransformedBox(const float* xyz, int64_t count, float scale, const float* matrix,
                    double box[6]);

// A point's coordinate on an axis is float(sum + translation), where the sum
// (row . point, in double) grows with the point along the row, and neither
// the double sum nor the float rounding ever falls as it grows: the box's
// faces are those of the least and greatest sums. Kept per row, they give
// the box under any translation, and under rows that are the same rows
// turned a quarter or a half about an axis or mirrored (each row the same
// numbers or all of them negated: every sum is then exactly the same or
// negated), without a pass over the points.
struct RowSums {
    float rows[9] = {};   // the matrix's rows without the translation
    double least[3] = {}; // the least and greatest sum of each row
    double greatest[3] = {};
};

// RowSums of the points scaled and moved as TransformedBox moves them.
// count > 0.
RowSums TransformedRowSums(const float* xyz, int64_t count, float scale, const float* matrix);

// The box TransformedBox gives under `matrix` from the sums of rows that are
// the matrix's own (the same or all negated, in any order); false when a
// row is not one of them, or where a face of the box is a zero whose sign
// depends on which of the points lies there.
bool BoxFromRowSums(const RowSums& sums, const float* matrix, double box[6]);

// TransformedBox of the points of a mesh the host holds. A model's box is
// asked for under the same matrix several times while it is oriented and
// placed (each asker on its own); the last few boxes are remembered for as
// long as the mesh lives, so that a repeated question costs no pass over a
// million points.
void HeldBox(const HeldMesh& mesh, float scale, const float* matrix, double box[6]);

} // namespace pointbounds
