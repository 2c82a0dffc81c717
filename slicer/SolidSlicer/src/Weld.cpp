// Snapping vertices to the 16-bit slicing grid, welding equal grid points and
// dropping collapsed triangles.
#include "SlicerParallel.h"
#include "SolidSlicer/Database.h"
#include "platform/Debug.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

// trunc(max(0, v)) keeping the low 16 bits; values past the grid wrap, so the
// slice set-up chooses steps that keep a model inside 65536 of them.
uint16_t ToGrid(double v) {
    const double r = std::max(0.0, v);
    const uint64_t whole = r < 9.0e18 ? uint64_t(r) : 0;
    return uint16_t(whole & 0xFFFF);
}

uint64_t Key(const GridVertex& g) {
    return uint64_t(g.iz) << 32 | uint64_t(g.iy) << 16 | g.ix;
}

// The vertex numbers in the order of their keys (iz, iy, ix): a stable LSD
// radix sort, one 16-bit word a pass, of the numbers alone; the keys are read
// from the vertices. Four bytes a vertex twice over, where records of key and
// number cost twelve twice over. A word's counts do not depend on the order
// the numbers are in: the three are counted in one sweep over the vertices.
// Empty when there is no memory for it.
std::vector<uint32_t> KeyOrder(const GridVertex* grid, int32_t count) {
    constexpr std::size_t kWords = 65536;
    std::vector<uint32_t> order, scratch, counts;
    try {
        order.resize(std::size_t(count));
        scratch.resize(std::size_t(count));
        counts.resize(3 * kWords);
    } catch (const std::bad_alloc&) {
        return {};
    }
    uint32_t* cx = counts.data();
    uint32_t* cy = cx + kWords;
    uint32_t* cz = cy + kWords;
    for (int32_t i = 0; i < count; ++i) {
        ++cx[grid[i].ix];
        ++cy[grid[i].iy];
        ++cz[grid[i].iz];
    }
    for (uint32_t* c : {cx, cy, cz}) {
        uint32_t sum = 0;
        for (std::size_t k = 0; k < kWords; ++k)
            sum += std::exchange(c[k], sum);
    }
    for (int32_t i = 0; i < count; ++i)
        scratch[cx[grid[i].ix]++] = uint32_t(i);
    for (const uint32_t i : scratch)
        order[cy[grid[i].iy]++] = i;
    for (const uint32_t i : order)
        scratch[cz[grid[i].iz]++] = i;
    return scratch;
}

} // namespace

void Database::QuantizeVertices(float stepX, float stepY, float stepZ, float keepAboveStep) {
    const double sx = stepX, sy = stepY, sz = stepZ;
    auto grid = std::make_unique<GridVertex[]>(std::max(m_nVertices, 1));
    // Every vertex is snapped on its own: large meshes in parts on threads.
    constexpr int64_t kVerticesAPart = 65536;
    if (m_pVertices) {
        const bool lift = keepAboveStep < stepZ;
        slicerparallel::ForEachPart(m_nVertices, kVerticesAPart, [&](int64_t begin, int64_t end) {
            for (int64_t i = begin; i < end; ++i) {
                const Vertex& v = m_pVertices[i];
                GridVertex& g = grid[i];
                g.ix = ToGrid((v.x - m_dOriginX) / sx + 0.5);
                g.iy = ToGrid((v.y - m_dOriginY) / sy + 0.5);
                g.iz = ToGrid(v.z / sz + 0.5);
                // A vertex at least half a keepAboveStep above the bottom stays off layer 0.
                if (lift && g.iz == 0 && ToGrid(v.z / double(keepAboveStep) + 0.5) > 0)
                    g.iz = 1;
            }
        });
    } else if (m_pGridVertices) {
        const double rx = sx / m_dGridStepX, ry = sy / m_dGridStepY, rz = sz / m_dGridStepZ;
        slicerparallel::ForEachPart(m_nVertices, kVerticesAPart, [&](int64_t begin, int64_t end) {
            for (int64_t i = begin; i < end; ++i) {
                const GridVertex& old = m_pGridVertices[i];
                grid[i] = {ToGrid(old.ix / rx + 0.5), ToGrid(old.iy / ry + 0.5),
                           ToGrid(old.iz / rz + 0.5)};
            }
        });
    }
    m_pGridVertices = std::move(grid);
    m_pVertices.reset();
    m_nVertexCapacity = 0;
    m_dGridStepX = sx;
    m_dGridStepY = sy;
    m_dGridStepZ = sz;
    WeldGridVertices();

    std::vector<uint8_t> keep(m_nTriangles);
    const int parts = slicerparallel::PartsFor(m_nTriangles, 65536);
    std::vector<int32_t> keptInPart(static_cast<std::size_t>(parts), 0);
    slicerparallel::RunParts(parts, m_nTriangles, [&](int part, int64_t begin, int64_t end) {
        int32_t n = 0;
        for (int64_t i = begin; i < end; ++i) {
            const Triangle& t = m_pTriangles[i];
            keep[std::size_t(i)] = t.i0 != t.i1 && t.i1 != t.i2 && t.i2 != t.i0;
            n += keep[std::size_t(i)];
        }
        keptInPart[std::size_t(part)] = n;
    });
    int32_t kept = 0;
    for (const int32_t n : keptInPart)
        kept += n;
    // When every triangle collapsed they all stay: the checks ignore such edges.
    if (kept > 0 && kept < m_nTriangles)
        KeepTriangles(keep, kept);
}

int Database::WeldGridVertices() {
    const std::clock_t start = std::clock();
    if (!m_pGridVertices || m_nVertices == 0)
        return 1;
    const int32_t before = m_nVertices;
    const GridVertex* grid = m_pGridVertices.get();
    std::vector<uint32_t> order = KeyOrder(grid, before);
    if (order.empty())
        return 2;
    // map[old number] = the rank of its grid point among the distinct ones.
    std::vector<int32_t> map;
    try {
        map.resize(std::size_t(before));
    } catch (const std::bad_alloc&) {
        return 2;
    }
    int32_t next = 0;
    uint64_t last = Key(grid[order[0]]);
    for (const uint32_t i : order) {
        const uint64_t key = Key(grid[i]);
        if (key != last) {
            ++next;
            last = key;
        }
        map[i] = next;
    }
    std::vector<uint32_t>().swap(order); // gone before the welded array is made
    // A mesh read from STL repeats each vertex for every triangle around it
    // (about six times in a closed mesh): the array keeps only the welded
    // ones, as long as the model is sliced.
    const int32_t welded = next + 1;
    std::unique_ptr<GridVertex[]> out;
    try {
        out = std::make_unique_for_overwrite<GridVertex[]>(std::size_t(welded));
    } catch (const std::bad_alloc&) {
        return 2; // the vertices stay as they were, unwelded
    }
    for (int32_t i = 0; i < before; ++i)
        out[map[std::size_t(i)]] = grid[i];
    m_pGridVertices = std::move(out);
    m_nVertices = welded;
    Triangle* triangles = m_pTriangles.get();
    slicerparallel::ForEachPart(m_nTriangles, 65536, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            Triangle& t = triangles[i];
            t.i0 = map[std::size_t(t.i0)];
            t.i1 = map[std::size_t(t.i1)];
            t.i2 = map[std::size_t(t.i2)];
        }
    });
    platform::debug::Print("point_sh_compareyxz time = %d\r\n", int(std::clock() - start));
    return 1;
}

void Database::RemoveFlatTriangles() {
    if (!m_pGridVertices)
        return;
    std::vector<uint8_t> keep(m_nTriangles);
    int32_t kept = 0;
    for (int32_t i = 0; i < m_nTriangles; ++i) {
        const Triangle& t = m_pTriangles[i];
        const uint16_t z = m_pGridVertices[t.i0].iz;
        keep[i] = !(m_pGridVertices[t.i1].iz == z && m_pGridVertices[t.i2].iz == z);
        kept += keep[i];
    }
    if (kept < m_nTriangles)
        KeepTriangles(keep, kept);
}

double Database::SquaredTriangleArea(const Triangle& t) const {
    const Vertex p[3] = {VertexAt(t.i0), VertexAt(t.i1), VertexAt(t.i2)};
    auto side = [&](int a, int b) {
        const double dx = double(p[a].x) - p[b].x, dy = double(p[a].y) - p[b].y,
                     dz = double(p[a].z) - p[b].z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    const double a = side(0, 1), b = side(1, 2), c = side(2, 0);
    const double s = (a + b + c) / 2;
    return s * (s - a) * (s - b) * (s - c);
}

void Database::RemoveSmallTriangles() {
    // The product is the squared area, compared with half the area of a grid cell.
    const double limit = 0.5 * m_dGridStepX * m_dGridStepY;
    std::vector<uint8_t> keep(m_nTriangles);
    int32_t kept = 0;
    for (int32_t i = 0; i < m_nTriangles; ++i) {
        keep[i] = SquaredTriangleArea(m_pTriangles[i]) > limit;
        kept += keep[i];
    }
    if (kept < m_nTriangles && kept > m_nTriangles / 10)
        KeepTriangles(keep, kept);
}
