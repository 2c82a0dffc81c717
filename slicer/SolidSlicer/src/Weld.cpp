// Snapping vertices to the 16-bit slicing grid, welding equal grid points and
// dropping collapsed triangles.
#include "GridSnap.h"
#include "SlicerParallel.h"
#include "SolidSlicer/Database.h"
#include "platform/Debug.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

using gridsnap::ToGrid;
using gridsnap::WordRanges;

uint64_t Key(const GridVertex& g) {
    return uint64_t(g.iz) << 32 | uint64_t(g.iy) << 16 | g.ix;
}

constexpr uint16_t GridVertex::*kWords[3] = {&GridVertex::ix, &GridVertex::iy, &GridVertex::iz};

WordRanges RangesOf(const GridVertex* grid, int32_t count) {
    const int parts = slicerparallel::PartsFor(count, 65536);
    std::vector<WordRanges> seen(static_cast<std::size_t>(parts));
    slicerparallel::RunParts(parts, count, [&](int part, int64_t begin, int64_t end) {
        // Kept here while it changes: the parts' entries share cache lines.
        WordRanges s;
        for (int64_t i = begin; i < end; ++i)
            s.Widen(grid[i]);
        seen[std::size_t(part)] = s;
    });
    WordRanges all;
    for (const WordRanges& s : seen)
        all.Join(s);
    return all;
}

// The vertex numbers in the order of their keys (iz, iy, ix): a stable LSD
// radix sort, one 16-bit word a pass, of the numbers alone; the keys are read
// from the vertices. Four bytes a vertex twice over, where records of key and
// number cost twelve twice over. Each pass runs in parts on threads: every
// part counts its own numbers' words, and the numbers of a word go out part
// after part, so the order is the one a single sweep gives. A word's counts
// cover only the values it takes (a model spans a few thousand grid steps of
// the 65536). The buffers are not cleared first: the passes write every
// entry, each part its own, so their pages are first touched on the threads.
// `spare` receives the other buffer (its contents of no use), for the
// caller's next array of as many numbers. Null when there is no memory for
// it.
std::unique_ptr<int32_t[]> KeyOrder(const GridVertex* grid, int32_t count, const WordRanges& ranges,
                                    std::unique_ptr<int32_t[]>& spare) {
    const int parts = slicerparallel::PartsFor(count, 65536);
    const uint16_t* least = ranges.least;
    const uint16_t* greatest = ranges.greatest;
    std::size_t values = 1;
    for (int w = 0; w < 3; ++w)
        if (greatest[w] >= least[w])
            values = std::max<std::size_t>(values, std::size_t(greatest[w] - least[w]) + 1);
    std::unique_ptr<int32_t[]> order, scratch;
    std::vector<uint32_t> counts;
    try {
        order = std::make_unique_for_overwrite<int32_t[]>(std::size_t(count));
        scratch = std::make_unique_for_overwrite<int32_t[]>(std::size_t(count));
        counts.resize(std::size_t(parts) * values);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The numbers of `from` (every vertex in its own order when null) put
    // into `to` by word w.
    auto pass = [&](int w, const int32_t* from, int32_t* to) {
        const uint16_t GridVertex::*word = kWords[w];
        const uint16_t base = least[w];
        const std::size_t span = std::size_t(greatest[w] - base) + 1;
        auto number = [from](int64_t i) { return from ? from[i] : int32_t(i); };
        slicerparallel::RunParts(parts, count, [&](int part, int64_t begin, int64_t end) {
            uint32_t* c = counts.data() + std::size_t(part) * values;
            std::fill_n(c, span, 0u);
            for (int64_t i = begin; i < end; ++i)
                ++c[grid[number(i)].*word - base];
        });
        uint32_t sum = 0;
        for (std::size_t k = 0; k < span; ++k)
            for (int part = 0; part < parts; ++part)
                sum += std::exchange(counts[std::size_t(part) * values + k], sum);
        slicerparallel::RunParts(parts, count, [&](int part, int64_t begin, int64_t end) {
            uint32_t* c = counts.data() + std::size_t(part) * values;
            for (int64_t i = begin; i < end; ++i) {
                const int32_t n = number(i);
                to[c[grid[n].*word - base]++] = n;
            }
        });
    };
    pass(0, nullptr, scratch.get());
    pass(1, scratch.get(), order.get());
    pass(2, order.get(), scratch.get());
    spare = std::move(order);
    return scratch;
}

// Where the points' box holds few grid cells for the points (a model snapped
// onto a coarse grid: most cells hold points, and most points share a cell
// with others), each point's cell on a dense array of the box stands in for
// the sort: the cells in array order are the keys in sorted order (iz, then
// iy, then ix), so the welded numbers are the ranks a sort gives. Three
// sweeps instead of three sorting passes. False when the box is too large
// for that or memory is short; nothing is changed then.
bool DenseWeld(const GridVertex* grid, int32_t count, const WordRanges& r,
               std::unique_ptr<int32_t[]>& map, std::unique_ptr<GridVertex[]>& out,
               int32_t& welded) {
    if (count <= 0)
        return false;
    const int64_t nx = int64_t(r.greatest[0]) - r.least[0] + 1;
    const int64_t ny = int64_t(r.greatest[1]) - r.least[1] + 1;
    const int64_t nz = int64_t(r.greatest[2]) - r.least[2] + 1;
    const int64_t cells = nx * ny * nz;
    if (cells > 2 * int64_t(count) || cells > (int64_t(1) << 28))
        return false;
    const auto cellOf = [&](const GridVertex& g) {
        return (int64_t(g.iz - r.least[2]) * ny + (g.iy - r.least[1])) * nx + (g.ix - r.least[0]);
    };
    // Neither array is cleared on this thread: the marks are cleared in
    // parts on the threads, and every entry of the map is written below.
    std::unique_ptr<int32_t[]> rank;
    try {
        rank = std::make_unique_for_overwrite<int32_t[]>(std::size_t(cells));
        map = std::make_unique_for_overwrite<int32_t[]>(std::size_t(count));
    } catch (const std::bad_alloc&) {
        map.reset();
        return false;
    }
    slicerparallel::ForEachPart(cells, 1 << 18, [&](int64_t begin, int64_t end) {
        std::fill(rank.get() + begin, rank.get() + end, 0);
    });
    // Every point marks its cell (many points write the same mark).
    slicerparallel::ForEachPart(count, 65536, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i)
            std::atomic_ref<int32_t>(rank[std::size_t(cellOf(grid[i]))])
                .store(1, std::memory_order_relaxed);
    });
    // The marked cells in order are numbered 0, 1, ...; a part's numbers
    // start after the marks of the parts before it.
    const int parts = slicerparallel::PartsFor(cells, 1 << 18);
    std::vector<int32_t> firstRank(std::size_t(parts) + 1, 0);
    slicerparallel::RunParts(parts, cells, [&](int part, int64_t begin, int64_t end) {
        int32_t n = 0;
        for (int64_t c = begin; c < end; ++c)
            n += rank[std::size_t(c)];
        firstRank[std::size_t(part) + 1] = n;
    });
    for (int part = 0; part < parts; ++part)
        firstRank[std::size_t(part) + 1] += firstRank[std::size_t(part)];
    welded = firstRank[std::size_t(parts)];
    try {
        out = std::make_unique_for_overwrite<GridVertex[]>(std::size_t(welded));
    } catch (const std::bad_alloc&) {
        return false;
    }
    slicerparallel::RunParts(parts, cells, [&](int part, int64_t begin, int64_t end) {
        int32_t next = firstRank[std::size_t(part)];
        for (int64_t c = begin; c < end; ++c) {
            if (!rank[std::size_t(c)])
                continue;
            rank[std::size_t(c)] = next;
            const int64_t column = c % nx, row = c / nx % ny, layer = c / nx / ny;
            out[std::size_t(next)] = {uint16_t(r.least[0] + column), uint16_t(r.least[1] + row),
                                      uint16_t(r.least[2] + layer)};
            ++next;
        }
    });
    slicerparallel::ForEachPart(count, 65536, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i)
            map[std::size_t(i)] = rank[std::size_t(cellOf(grid[i]))];
    });
    return true;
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
            for (int64_t i = begin; i < end; ++i)
                grid[i] = gridsnap::Snap(m_pVertices[i], m_dOriginX, m_dOriginY, sx, sy, sz, lift,
                                         keepAboveStep);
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

bool Database::WeldMap(std::unique_ptr<int32_t[]>& map, const WordRanges* known) {
    const int32_t before = m_nVertices;
    const GridVertex* grid = m_pGridVertices.get();
    const WordRanges ranges = known ? *known : RangesOf(grid, before);
    {
        std::unique_ptr<GridVertex[]> out;
        int32_t welded = 0;
        if (DenseWeld(grid, before, ranges, map, out, welded)) {
            m_pGridVertices = std::move(out);
            m_nVertices = welded;
            return true;
        }
    }
    std::unique_ptr<int32_t[]> spare;
    std::unique_ptr<int32_t[]> order = KeyOrder(grid, before, ranges, spare);
    if (!order)
        return false;
    // map[old number] = the rank of its grid point among the distinct ones,
    // counted in parts: a part's ranks start after the points that begin in
    // the parts before it. The first number of each point is marked (the
    // sign bit), so that it alone writes the point below.
    // Every entry is written below (`order` holds each number once): the
    // sort's spare buffer serves, its pages already the process's.
    map = std::move(spare);
    const int parts = slicerparallel::PartsFor(before, 65536);
    auto begins = [&](int64_t j) {
        return j == 0 || Key(grid[order[j]]) != Key(grid[order[j - 1]]);
    };
    std::vector<int32_t> firstRank(std::size_t(parts) + 1, 0);
    slicerparallel::RunParts(parts, before, [&](int part, int64_t begin, int64_t end) {
        int32_t n = 0;
        for (int64_t j = begin; j < end; ++j)
            n += begins(j);
        firstRank[std::size_t(part) + 1] = n;
    });
    for (int part = 0; part < parts; ++part)
        firstRank[std::size_t(part) + 1] += firstRank[std::size_t(part)];
    constexpr uint32_t kFirst = 0x80000000u;
    slicerparallel::RunParts(parts, before, [&](int part, int64_t begin, int64_t end) {
        int32_t next = firstRank[std::size_t(part)] - 1;
        for (int64_t j = begin; j < end; ++j) {
            const bool first = begins(j);
            next += first;
            map[order[j]] = int32_t(uint32_t(next) | (first ? kFirst : 0u));
        }
    });
    const int32_t welded = firstRank[std::size_t(parts)];
    order.reset(); // gone before the welded array is made
    // A mesh read from STL repeats each vertex for every triangle around it
    // (about six times in a closed mesh): the array keeps only the welded
    // ones, as long as the model is sliced.
    std::unique_ptr<GridVertex[]> out;
    try {
        out = std::make_unique_for_overwrite<GridVertex[]>(std::size_t(welded));
    } catch (const std::bad_alloc&) {
        return false; // the vertices stay as they were, unwelded
    }
    slicerparallel::ForEachPart(before, 65536, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            const uint32_t m = uint32_t(map[std::size_t(i)]);
            if (m & kFirst) {
                map[std::size_t(i)] = int32_t(m & ~kFirst);
                out[m & ~kFirst] = grid[i];
            }
        }
    });
    m_pGridVertices = std::move(out);
    m_nVertices = welded;
    return true;
}

int Database::WeldGridVertices() {
    const std::clock_t start = std::clock();
    if (!m_pGridVertices || m_nVertices == 0)
        return 1;
    std::unique_ptr<int32_t[]> map;
    if (!WeldMap(map))
        return 2;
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
