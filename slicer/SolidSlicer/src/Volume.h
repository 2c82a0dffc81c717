#pragma once
// The pieces of the column integration behind the database's volumes: every
// triangle contributes the vertical prism between itself and a horizontal
// plane, added for triangles facing up and subtracted for those facing down.
// Thread rule: any thread (pure functions).
#include "SolidSlicer/Database.h"

// Volume (mm^3) of the vertical prism between triangle ABC and the plane
// z = base, times sign. Each of the three corner terms counts as an absolute
// value, so a triangle lying wholly on one side of the plane gives
// |projected area| x |mean height - base|; a triangle crossing the plane
// gives its projected area times the mean distance of its corners instead.
double PrismVolume(float base, const Vertex& a, const Vertex& b, const Vertex& c, double sign);

// Results of ClipTriangleAtHeight.
inline constexpr int kClipAllAbove = 3;
inline constexpr int kClipAllBelow = 2;
inline constexpr int kClipPartAbove = 1;  // points now hold the part above the plane
inline constexpr int kClipPartBelow = -1; // points now hold the part below the plane

// Cuts a triangle by the plane z = height; a point counts as below when its
// z <= height. When the plane separates one point from the other two, the
// points become the lone point and the crossings of its two edges (z = height
// exactly), in the triangle's order, so the piece keeps its winding.
int ClipTriangleAtHeight(float height, Vertex (&points)[3]);
