#pragma once
// The geometry of VRML97 Shapes in scene coordinates: the matrices of
// Transform nodes, triangulated IndexedFaceSets and the closed meshes of the
// primitives.
#include "Facets.h"
#include "VrmlParser.h"

#include <array>
#include <string>
#include <vector>

namespace amflink {

// A 4x4 matrix, row-major, acting on column vectors.
struct Matrix4 {
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    Matrix4 operator*(const Matrix4& other) const;
    std::array<double, 3> Apply(const std::array<double, 3>& p) const;
    // Of the upper 3x3 part: negative for a mirror.
    double Determinant3() const;
};

// The local matrix of a Transform node: T * C * R * SR * S * -SR * -C.
Matrix4 TransformMatrix(const VrmlNode& transform);

// Triangles of one Shape geometry, corners in the geometry's own
// coordinates, each triangle's corners in outward (counter-clockwise) order.
struct LocalMesh {
    std::vector<std::array<double, 3>> points;
    std::vector<std::array<uint32_t, 3>> triangles;
};

// The triangles of an IndexedFaceSet, Box, Sphere, Cone or Cylinder; an
// empty mesh for any other geometry. False with `error` for an
// IndexedFaceSet that names a point it does not have.
bool GeometryTriangles(const VrmlNode& geometry, LocalMesh& mesh, std::string& error);

// Polygon corner indices (into `points`) cut into triangles: a fan for a
// convex polygon, ear clipping in the polygon's plane otherwise.
void TriangulatePolygon(const std::vector<std::array<double, 3>>& points,
                        const std::vector<uint32_t>& polygon, bool convex,
                        std::vector<std::array<uint32_t, 3>>& triangles);

} // namespace amflink
