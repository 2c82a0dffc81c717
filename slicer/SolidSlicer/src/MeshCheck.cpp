// Whether a welded mesh is closed and consistently oriented.
//
// In a closed, consistently oriented mesh every undirected edge is used once in
// each direction. The edges running the way most edges run (ascending or
// descending vertex index) form a sorted list; every edge of the other
// direction must find its partner there. Because the majority is chosen by
// count, a mesh whose every triangle is reversed passes too: IsTopFacingDown
// catches that case.
#include "SolidSlicer/Database.h"
#include "platform/Debug.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

namespace {

// Minority edges without a partner are kept in a list of at most this many;
// a mesh that fills it is reported with this many bad edges.
constexpr int32_t kOpenListLimit = 10000;

// Upper half the smaller vertex index, lower half the larger; the top bit is
// a mark, ignored when keys are compared.
constexpr uint64_t kMark = uint64_t(1) << 63;

uint64_t EdgeKey(uint32_t a, uint32_t b) {
    const uint32_t lo = std::min(a, b), hi = std::max(a, b);
    return uint64_t(lo) << 32 | hi;
}

uint64_t Unmarked(uint64_t key) {
    return key & ~kMark;
}

// Calls f(start, end) for the three directed edges of every triangle.
template <typename F> void ForEachEdge(const Triangle* triangles, int32_t count, F f) {
    for (int32_t i = 0; i < count; ++i) {
        const Triangle& t = triangles[i];
        const uint32_t v[3] = {uint32_t(t.i0), uint32_t(t.i1), uint32_t(t.i2)};
        for (int k = 0; k < 3; ++k)
            f(v[k], v[(k + 1) % 3]);
    }
}

void ReportBadEdge(uint64_t key) {
    const uint64_t k = Unmarked(key);
    platform::debug::Print("Bad edge: v1=%d, v2=%d\r\n", int(uint32_t(k)), int(uint32_t(k >> 32)));
}

} // namespace

int Database::CheckConnectivity(int32_t& badEdges, int32_t& orientation, int32_t& reserved) const {
    const std::clock_t start = std::clock();
    badEdges = orientation = reserved = 0;
    if (m_nTriangles <= 0 || !m_pTriangles)
        return 6;
    const Triangle* triangles = m_pTriangles.get();

    int64_t ascending = 0;
    ForEachEdge(triangles, m_nTriangles, [&](uint32_t a, uint32_t b) { ascending += a < b; });
    const int64_t half = int64_t(m_nTriangles) * 3 / 2;
    const bool majorityAscending = ascending >= half;
    auto isMajority = [&](uint32_t a, uint32_t b) { return majorityAscending ? a < b : a > b; };
    auto isMinority = [&](uint32_t a, uint32_t b) { return majorityAscending ? a > b : a < b; };

    std::vector<uint64_t> majority;
    majority.reserve(std::size_t(half) + 1);
    ForEachEdge(triangles, m_nTriangles, [&](uint32_t a, uint32_t b) {
        if (isMajority(a, b))
            majority.push_back(EdgeKey(a, b));
    });
    std::sort(majority.begin(), majority.end());
    orientation = int32_t(int64_t(majority.size()) - half);

    // Once the open list is full the answer is settled, so the remaining edges
    // are not scanned against it: a badly broken mesh costs no more than that.
    std::vector<uint64_t> open;
    ForEachEdge(triangles, m_nTriangles, [&](uint32_t a, uint32_t b) {
        if (!isMinority(a, b) || int32_t(open.size()) >= kOpenListLimit)
            return;
        const uint64_t key = EdgeKey(a, b);
        // Marks are clear while sorting, so the list is ordered by unmarked key.
        auto found = std::lower_bound(majority.begin(), majority.end(), key,
                                      [](uint64_t e, uint64_t k) { return Unmarked(e) < k; });
        if (found != majority.end() && Unmarked(*found) == key) {
            *found ^= kMark;
            return;
        }
        for (uint64_t& e : open)
            if (Unmarked(e) == key)
                e ^= kMark;
        if (int32_t(open.size()) < kOpenListLimit)
            open.push_back(key);
    });

    if (int32_t(open.size()) >= kOpenListLimit) {
        badEdges = kOpenListLimit;
        return 7;
    }
    for (uint64_t e : open)
        if (!(e & kMark)) {
            ++badEdges;
            ReportBadEdge(e);
        }
    // A run of equal keys pairs up when its records plus its marks are even.
    for (std::size_t i = 0; i < majority.size();) {
        std::size_t j = i;
        int64_t g = 0;
        while (j < majority.size() && Unmarked(majority[j]) == Unmarked(majority[i])) {
            g += 1 + ((majority[j] & kMark) ? 1 : 0);
            ++j;
        }
        if (g % 2) {
            ++badEdges;
            ReportBadEdge(majority[i]);
        }
        i = j;
    }
    platform::debug::Print("Connectivity time = %d\r\n", int(std::clock() - start));
    platform::debug::Print("iSummaryEdgesCount=%d iSummaryOrientation = %d\r\n", badEdges,
                           orientation);
    return badEdges != 0 || orientation != 0 || reserved != 0 ? 7 : 1;
}

// The faces lying in the plane of the highest point decide together, by
// their area: their stored normals' up or down, each weighed by the face's
// area, add up to the top's facing. A flat top often holds slivers of no
// measurable area whose winding folds back over their neighbours (an
// exporter's split of a long face); one such sliver facing down must not
// turn a sound part inside out, while a part whose every face is reversed
// still adds up to a top facing down.
//
//                  B                 seen from above: B lies a hair off the
//        A ________.--`--.________ C  line A-C; the sliver A-B-C faces down,
//                                     the faces beyond A-C and beyond A-B-C
//                                     face up and both cover it
//
// Without a face in that plane (a pointed or rounded top) the most nearly
// vertical normal among the triangles that touch the highest point decides.
// Its facing is compared by the steepness nz^2 / (nx^2 + ny^2) alone, so the
// answer does not depend on the order of the triangles.
bool Database::IsTopFacingDown() const {
    if (m_nVertices <= 0 || m_nTriangles <= 0 || (!m_pVertices && !m_pGridVertices))
        return false;
    WriteNormals();
    float zTop = VertexAt(0).z;
    for (int32_t i = 1; i < m_nVertices; ++i)
        zTop = std::max(zTop, VertexAt(i).z);

    double topArea = 0; // mm², signed by the stored normal's facing
    for (int32_t i = 0; i < m_nTriangles; ++i) {
        const Triangle& t = m_pTriangles[i];
        const Vertex a = VertexAt(t.i0), b = VertexAt(t.i1), c = VertexAt(t.i2);
        if (a.z != zTop || b.z != zTop || c.z != zTop || t.nz == 0)
            continue;
        const double cross =
            (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
        topArea += (t.nz > 0 ? 0.5 : -0.5) * std::fabs(cross);
    }
    if (topArea != 0)
        return topArea < 0;

    bool chosen = false;
    double steepest = 0;
    bool facesDown = false;
    for (int32_t i = 0; i < m_nTriangles; ++i) {
        const Triangle& t = m_pTriangles[i];
        if (VertexAt(t.i0).z != zTop && VertexAt(t.i1).z != zTop && VertexAt(t.i2).z != zTop)
            continue;
        const double horizontal = double(t.nx) * t.nx + double(t.ny) * t.ny;
        if (t.nx == 0 && t.ny == 0)
            return t.nz < 0;
        const double steepness = double(t.nz) * t.nz / horizontal;
        if (!chosen || steepness > steepest) {
            chosen = true;
            steepest = steepness;
            facesDown = t.nz < 0;
        }
    }
    return chosen && facesDown;
}
