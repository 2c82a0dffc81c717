// A placed model's grid form straight from a mesh the host holds: the
// placement of a large model otherwise copies a million triangles, works out
// their normals, moves the copy, turns the normals and drops the triangles
// the grid collapses, one pass over the whole array after another.
#include "GridSnap.h"
#include "PendingNormals.h"
#include "PointBounds.h"
#include "PrepProgress.h"
#include "SlicerParallel.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/HeldMeshes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Facet k's normal as its unsnapped corners give it, turned by `m` (row-major,
// none: as it is) as TransformNormals turns it, into t's normal words.
void PlacedNormal(const HeldMesh& mesh, int64_t k, const float* m, Triangle& t) {
    const int32_t* c = mesh.corners + 3 * k;
    Vertex corners[3];
    for (int j = 0; j < 3; ++j) {
        const float* p = mesh.vertices + 3 * std::size_t(c[j]);
        corners[j] = {p[0], p[1], p[2]};
    }
    const Vertex n = Triangle::FreshNormal(corners[0], corners[1], corners[2]);
    if (m) {
        const double x = n.x, y = n.y, z = n.z;
        t.nx = float(m[0] * x + m[1] * y + m[2] * z);
        t.ny = float(m[4] * x + m[5] * y + m[6] * z);
        t.nz = float(m[8] * x + m[9] * y + m[10] * z);
    } else {
        t.nx = n.x, t.ny = n.y, t.nz = n.z;
    }
}

} // namespace

bool Database::TakeDeferredPlaced(const float* matrix, bool flip, const float* normalMatrix,
                                  float stepX, float stepY, float stepZ, float keepAboveStep,
                                  double originX, double originY, bool normalsOnNeed) {
    return PlaceDeferred(matrix, 0.0, flip, normalMatrix, stepX, stepY, stepZ, keepAboveStep,
                         originX, originY, normalsOnNeed);
}

void Database::WriteNormals() const {
    if (!m_pPendingNormals)
        return;
    // Taken first: whatever happens below, the facet numbers are read once.
    const std::unique_ptr<PendingNormals> pending = std::move(m_pPendingNormals);
    const float* m = pending->turned ? pending->matrix : nullptr;
    Triangle* triangles = m_pTriangles.get();
    slicerparallel::ForEachPart(m_nTriangles, 65536, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            Triangle& t = triangles[i];
            int32_t facet;
            std::memcpy(&facet, &t.nx, sizeof facet);
            PlacedNormal(pending->mesh, facet, m, t);
        }
    });
}

bool Database::TakeDeferredOntoGrid(const float* matrix, float step, float keepAboveStep,
                                    double box[6]) {
    if (!m_pDeferred || m_fDeferredScale != 1.0f)
        return false;
    // The bounds Transform and GetBounds would give; the model then stands
    // on z = 0 and the grid starts at its least x and y.
    pointbounds::HeldBox(*m_pDeferred, 1.0f, matrix, box);
    return PlaceDeferred(matrix, box[4], false, nullptr, step, step, step, keepAboveStep, box[0],
                         box[2]);
}

bool Database::PlaceDeferred(const float* matrix, double lower, bool flip,
                             const float* normalMatrix, float stepX, float stepY, float stepZ,
                             float keepAboveStep, double originX, double originY,
                             bool normalsOnNeed) {
    if (!m_pDeferred || m_fDeferredScale != 1.0f)
        return false;
    const HeldMesh mesh = *m_pDeferred;
    std::unique_ptr<PendingNormals> pending;
    if (normalsOnNeed) {
        pending.reset(new (std::nothrow) PendingNormals{mesh, normalMatrix != nullptr, {}});
        if (!pending)
            return false;
        if (normalMatrix)
            std::copy_n(normalMatrix, 16, pending->matrix);
    }
    ReportPrepProgress(0, m_nProgressId, 0.0f);
    // Each point as Transform moves it (and as lowering every z by `lower`
    // stands it), snapped as QuantizeVertices snaps the float form: the same
    // expressions on the same floats.
    const double sx = stepX, sy = stepY, sz = stepZ;
    const bool lift = keepAboveStep < stepZ;
    std::unique_ptr<GridVertex[]> grid(new (std::nothrow)
                                           GridVertex[std::size_t(mesh.vertexCount)]);
    if (!grid)
        return false;
    // The weld's sort needs the grid words' ranges: each part finds its own
    // while the points are at hand.
    const int snapParts = slicerparallel::PartsFor(mesh.vertexCount, 65536);
    std::vector<gridsnap::WordRanges> seen(static_cast<std::size_t>(snapParts));
    slicerparallel::RunParts(
        snapParts, mesh.vertexCount, [&](int part, int64_t begin, int64_t end) {
            gridsnap::WordRanges s; // here, not in the shared array, while it changes
            for (int64_t i = begin; i < end; ++i) {
                const float* p = mesh.vertices + 3 * std::size_t(i);
                Vertex v = pointbounds::Apply(matrix, p[0], p[1], p[2]);
                if (lower != 0)
                    v.z = float(v.z - lower);
                const GridVertex g =
                    gridsnap::Snap(v, originX, originY, sx, sy, sz, lift, keepAboveStep);
                grid[std::size_t(i)] = g;
                s.Widen(g);
            }
            seen[std::size_t(part)] = s;
        });
    gridsnap::WordRanges ranges;
    for (const gridsnap::WordRanges& s : seen)
        ranges.Join(s);
    std::unique_ptr<GridVertex[]> before = std::move(m_pGridVertices);
    const int32_t beforeCount = m_nVertices;
    const auto restore = [&] {
        m_pGridVertices = std::move(before);
        m_nVertices = beforeCount;
        return false;
    };
    m_pGridVertices = std::move(grid);
    m_nVertices = mesh.vertexCount;
    std::unique_ptr<int32_t[]> map;
    if (!WeldMap(map, &ranges))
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
            Triangle t;
            if (pending) {
                // The facet's number where its normal will go.
                const int32_t facet = int32_t(k);
                std::memcpy(&t.nx, &facet, sizeof facet);
                t.ny = t.nz = 0.0f;
            } else {
                PlacedNormal(mesh, k, m, t);
            }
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
    m_pPendingNormals = std::move(pending);
    m_dGridStepX = sx;
    m_dGridStepY = sy;
    m_dGridStepZ = sz;
    m_dOriginX = originX;
    m_dOriginY = originY;
    m_bLoaded = 1;
    ReportPrepProgress(0, m_nProgressId, 1.0f);
    return true;
}
