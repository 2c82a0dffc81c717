#pragma once
// Helpers of the contour, volume, mesh-check and hull tests: a torus, the
// grid-form preparation of a fixture mesh, the mesh a grid-form database
// stands for, and the cut of one layer.
#include "MeshFixtures.h"
#include "SliceSegments.h"
#include "SolidSlicer/Database.h"
#include "TriangleZIndex.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace geomtest {

inline const double kPi = std::acos(-1.0);

// A torus about the z axis: ring radius R, tube radius r, nu steps around z
// and nv around the tube; counter-clockwise seen from outside.
inline fixtures::Mesh MakeTorus(double cx, double cy, double cz, double R, double r, int nu, int nv,
                                double tubePhase = 0) {
    fixtures::Mesh m;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const double u = 2 * kPi * i / nu, v = 2 * kPi * j / nv + tubePhase;
            m.vertices.push_back({float(cx + (R + r * std::cos(v)) * std::cos(u)),
                                  float(cy + (R + r * std::cos(v)) * std::sin(u)),
                                  float(cz + r * std::sin(v))});
        }
    auto at = [&](int i, int j) { return (i % nu) * nv + (j % nv); };
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            m.triangles.push_back({a, b, c});
            m.triangles.push_back({a, c, d});
        }
    return m;
}

// Loads the mesh, puts the grid origin at its lower corner and quantises it
// with the given steps (mm), welding equal grid points.
inline void PrepareGrid(Database& db, const fixtures::Mesh& mesh, double stepXY, double stepZ) {
    fixtures::Load(db, mesh);
    double minX, maxX, minY, maxY, minZ, maxZ;
    db.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
    db.m_dOriginX = minX;
    db.m_dOriginY = minY;
    db.QuantizeVertices(float(stepXY), float(stepXY), float(stepZ), float(stepZ));
}

// The mesh a grid-form database stands for, in model coordinates.
inline fixtures::Mesh GridMesh(const Database& db) {
    fixtures::Mesh m;
    for (int32_t i = 0; i < db.m_nVertices; ++i) {
        const GridVertex& g = db.m_pGridVertices[i];
        m.vertices.push_back(
            {float(db.GridToX(g.ix)), float(db.GridToY(g.iy)), float(db.GridToZ(g.iz))});
    }
    for (int32_t i = 0; i < db.m_nTriangles; ++i) {
        const Triangle& t = db.m_pTriangles[i];
        m.triangles.push_back({t.i0, t.i1, t.i2});
    }
    return m;
}

// The cut of a grid-form database at `height`, as the slice manager makes it.
inline std::unique_ptr<SliceSegments> CutAt(Database& db, float height, double layer) {
    TriangleZIndex index(&db);
    index.Build(layer, 0);
    index.Advance(height);
    auto segments = std::make_unique<SliceSegments>();
    segments->ReserveSegments(index.GetActiveCount());
    db.CutLayer(height, index.GetActiveCount(), index.GetActive(), segments.get());
    return segments;
}

// Twice the signed area of a point list (positive counter-clockwise).
template <typename Points> double TwiceArea(const Points& p, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        sum += double(p[i].x) * p[j].y - double(p[j].x) * p[i].y;
    }
    return sum;
}

inline double SignedArea(const Contour& c) {
    return TwiceArea(c.m_pPoints.get(), c.m_nCount) / 2;
}

} // namespace geomtest
