#pragma once
// The box of points (x, y, z floats one after another) moved by a matrix,
// for a model's vertices and for the points of a mesh the host holds alike.
#include <cstdint>

namespace pointbounds {

// box = {minX, maxX, minY, maxY, minZ, maxZ} of every point scaled by
// `scale` (as the readers scale a file's numbers) and moved by `matrix`
// (row-major, translation in 3, 7, 11), each sum in double and stored as a
// float, as Database::Transform would place it. Large arrays run in parts.
// An empty array gives the box (1e16, -1e16) on every axis.
void TransformedBox(const float* xyz, int64_t count, float scale, const float* matrix,
                    double box[6]);

} // namespace pointbounds
