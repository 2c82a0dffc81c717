// A placed model's grid form straight from a mesh the host holds: the
// placement of a large model otherwise copies a million triangles, works out
// their normals, moves the copy, turns the normals and drops the triangles
// the grid collapses, one pass over the whole array after another.
#include "PointBounds.h"
#include "PrepProgress.h"
#include "SlicerParallel.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/HeldMeshes.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace {

// As QuantizeVertices snaps: trunc(max(0, v)) keeping the low 16 bits.
uint16_t GridNumber(double v) {
    const double r = std::max(0.0, v);
    const uint64_t whole = r < 9.0e18 ? uint64_t(r) : 0;
    return uint16_t(whole & 0xFFFF);
}

// The normal Triangle::FixNormal gives a triangle stored without one (the
// geometric normal, in extended precision, or the degenerate mark), without
// its comparison with the stored one: a unit normal never agrees with
// (0, 0, 0).
Vertex FreshNormal(const Vertex& a, const Vertex& b, const Vertex& c) {
    const long double ux = (long double)b.x - a.x, uy = (long double)b.y - a.y,
                      uz = (long double)b.z - a.z;
    const long double vx = (long double)c.x - a.x, vy = (long double)c.y - a.y,
                      vz = (long double)c.z - a.z;
    const long double g[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
    const long double length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    if (length < 1e-10L)
        return {kDegenerateNormal, kDegenerateNormal, kDegenerateNormal};
    return {float(g[0] / length), float(g[1] / length), float(g[2] / length)};
}

} // namespace

bool Database::TakeDeferredPlaced(const float* matrix, bool flip, const float* normalMatrix,
                                  float stepX, float stepY, float stepZ, float keepAboveStep,
                                  double originX, double originY) {
    if (!m_pDeferred || m_fDeferredScale != 1.0f)
        return false;
    const HeldMesh mesh = *m_pDeferred;
    ReportPrepProgress(0, m_nProgressId, 0.0f);
    // Each point as Transform moves it, snapped as QuantizeVertices snaps
    // the float form: the same expressions on the same floats.
    const double sx = stepX, sy = stepY, sz = stepZ;
    const bool lift = keepAboveStep < stepZ;
    std::unique_ptr<GridVertex[]> grid(new (std::nothrow)
                                           GridVertex[std::size_t(mesh.vertexCount)]);
    if (!grid)
        return false;
    slicerparallel::ForEachPart(mesh.vertexCount, 65536, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            const float* p = mesh.vertices + 3 * std::size_t(i);
            const Vertex v = pointbounds::Apply(matrix, p[0], p[1], p[2]);
            GridVertex& g = grid[std::size_t(i)];
            g.ix = GridNumber((v.x - originX) / sx + 0.5);
            g.iy = GridNumber((v.y - originY) / sy + 0.5);
            g.iz = GridNumber(v.z / sz + 0.5);
            if (lift && g.iz == 0 && GridNumber(v.z / double(keepAboveStep) + 0.5) > 0)
                g.iz = 1;
        }
    });
    std::unique_ptr<GridVertex[]> before = std::move(m_pGridVertices);
    const int32_t beforeCount = m_nVertices;
    const auto restore = [&] {
        m_pGridVertices = std::move(before);
        m_nVertices = beforeCount;
        return false;
    };
    m_pGridVertices = std::move(grid);
    m_nVertices = mesh.vertexCount;
    std::vector<int32_t> map;
    if (!WeldMap(map))
        return restore();
    // The triangles that keep three distinct grid points, in their order
    // (all of them when every one collapses, as QuantizeVertices keeps
    // them): counted part by part, then each written at its place with the
    // normal its unsnapped corners give, turned as TransformNormals turns it.
    const int64_t count = mesh.facetCount;
    const int parts = slicerparallel::PartsFor(count, 65536);
    std::vector<int64_t> first(std::size_t(parts) + 1, 0);
    const auto collapsed = [&](int64_t k) {
        const int32_t* c = mesh.corners + 3 * k;
        const int32_t a = map[std::size_t(c[0])], b = map[std::size_t(c[1])],
                      d = map[std::size_t(c[2])];
        return a == b || b == d || d == a;
    };
    slicerparallel::RunParts(parts, count, [&](int part, int64_t begin, int64_t end) {
        int64_t n = 0;
        for (int64_t k = begin; k < end; ++k)
            n += !collapsed(k);
        first[std::size_t(part) + 1] = n;
    });
    for (int part = 0; part < parts; ++part)
        first[std::size_t(part) + 1] += first[std::size_t(part)];
    const bool all = first[std::size_t(parts)] == 0;
    const int64_t total = all ? count : first[std::size_t(parts)];
    std::unique_ptr<Triangle[]> triangles(new (std::nothrow) Triangle[std::size_t(total)]);
    if (!triangles)
        return restore();
    const float* m = normalMatrix;
    slicerparallel::RunParts(parts, count, [&](int part, int64_t begin, int64_t end) {
        int64_t at = all ? begin : first[std::size_t(part)];
        for (int64_t k = begin; k < end; ++k) {
            if (!all && collapsed(k))
                continue;
            const int32_t* c = mesh.corners + 3 * k;
            Vertex corners[3];
            for (int j = 0; j < 3; ++j) {
                const float* p = mesh.vertices + 3 * std::size_t(c[j]);
                corners[j] = {p[0], p[1], p[2]};
            }
            const Vertex n = FreshNormal(corners[0], corners[1], corners[2]);
            Triangle t;
            const double x = n.x, y = n.y, z = n.z;
            t.nx = float(m[0] * x + m[1] * y + m[2] * z);
            t.ny = float(m[4] * x + m[5] * y + m[6] * z);
            t.nz = float(m[8] * x + m[9] * y + m[10] * z);
            t.i0 = map[std::size_t(c[0])];
            t.i1 = map[std::size_t(c[flip ? 2 : 1])];
            t.i2 = map[std::size_t(c[flip ? 1 : 2])];
            triangles[std::size_t(at++)] = t;
        }
    });
    std::unique_ptr<GridVertex[]> welded = std::move(m_pGridVertices);
    const int32_t weldedCount = m_nVertices;
    ReleaseArrays();
    m_pGridVertices = std::move(welded);
    m_nVertices = weldedCount;
    m_pTriangles = std::move(triangles);
    m_nTriangles = m_nTriangleCapacity = int32_t(total);
    m_dGridStepX = sx;
    m_dGridStepY = sy;
    m_dGridStepZ = sz;
    m_dOriginX = originX;
    m_dOriginY = originY;
    m_bLoaded = 1;
    ReportPrepProgress(0, m_nProgressId, 1.0f);
    return true;
}
