// Areas and volumes of a grid-form mesh by column integration.
#include "Volume.h"
#include "SlicerMath.h"

#include "TriangleZIndex.h"

#include <algorithm>
#include <cmath>

namespace {

// Triangles with |nz| below this stand vertically and add no column.
constexpr double kVertical = 1e-16;
constexpr double kFlatNormal = 1e-5;

double Determinant(const Vertex& p, const Vertex& q, const Vertex& r, const Vertex& s) {
    const double ax = double(q.x) - p.x, ay = double(q.y) - p.y, az = double(q.z) - p.z;
    const double bx = double(r.x) - p.x, by = double(r.y) - p.y, bz = double(r.z) - p.z;
    const double cx = double(s.x) - p.x, cy = double(s.y) - p.y, cz = double(s.z) - p.z;
    return ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
}

Vertex Crossing(const Vertex& lone, const Vertex& other, float height) {
    const double t = (double(height) - lone.z) / (double(other.z) - lone.z);
    return {float(lone.x + t * (double(other.x) - lone.x)),
            float(lone.y + t * (double(other.y) - lone.y)), height};
}

double ProjectedArea(const Vertex (&p)[3]) {
    const double ux = double(p[1].x) - p[0].x, uy = double(p[1].y) - p[0].y;
    const double vx = double(p[2].x) - p[0].x, vy = double(p[2].y) - p[0].y;
    return std::fabs(ux * vy - uy * vx) / 2;
}

// The column between the triangle and the plane z = h, over the part of the
// triangle that lies above the plane: the integral of (z - h)+ over its
// projection.
double ColumnAbove(const Vertex (&corners)[3], float h) {
    Vertex p[3] = {corners[0], corners[1], corners[2]};
    switch (ClipTriangleAtHeight(h, p)) {
    case kClipAllAbove:
    case kClipPartAbove:
        return PrismVolume(h, p[0], p[1], p[2], 1.0);
    case kClipPartBelow: {
        // The part above is a quadrilateral: the signed column of the whole
        // triangle plus the (absolute) column of the part below.
        const double meanZ = (double(corners[0].z) + corners[1].z + corners[2].z) / 3;
        return ProjectedArea(corners) * (meanZ - h) + PrismVolume(h, p[0], p[1], p[2], 1.0);
    }
    default:
        return 0.0;
    }
}

// Model heights of a grid value, clamped to the grid range instead of wrapping.
int32_t GridHeight(double z, double step, double bias) {
    const double v = std::trunc(z / step + bias);
    if (!(v > 0))
        return 0;
    return v < 65535 ? int32_t(v) : 65535;
}

} // namespace

double PrismVolume(float base, const Vertex& a, const Vertex& b, const Vertex& c, double sign) {
    const Vertex a2{a.x, a.y, base}, b2{b.x, b.y, base}, c2{c.x, c.y, base};
    return (std::fabs(Determinant(a, b, c, a2)) + std::fabs(Determinant(a, b, c, b2)) +
            std::fabs(Determinant(a, b, c, c2))) *
           sign / 6;
}

int ClipTriangleAtHeight(float height, Vertex (&points)[3]) {
    int above = 0;
    for (const Vertex& p : points)
        above += p.z > height;
    if (above == 3)
        return kClipAllAbove;
    if (above == 0)
        return kClipAllBelow;
    const bool loneAbove = above == 1;
    int lone = 0;
    while ((points[lone].z > height) != loneAbove)
        ++lone;
    const Vertex l = points[lone];
    for (int k = 1; k < 3; ++k) {
        Vertex& other = points[(lone + k) % 3];
        other = Crossing(l, other, height);
    }
    return loneAbove ? kClipPartAbove : kClipPartBelow;
}

void Triangle::GridNormal(const GridVertex* vertices, double stepX, double stepY, double stepZ,
                          Vertex& normal) const {
    const GridVertex &p0 = vertices[i0], &p1 = vertices[i1], &p2 = vertices[i2];
    const double ax = (double(p1.ix) - p0.ix) * stepX, ay = (double(p1.iy) - p0.iy) * stepY,
                 az = (double(p1.iz) - p0.iz) * stepZ;
    const double bx = (double(p2.ix) - p0.ix) * stepX, by = (double(p2.iy) - p0.iy) * stepY,
                 bz = (double(p2.iz) - p0.iz) * stepZ;
    const double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (length == 0) {
        normal = {0, 0, 0};
        return;
    }
    normal = {float(nx / length), float(ny / length), float(nz / length)};
}

void Database::ComputeProjectedAreas() {
    WriteNormals(); // nx and nz stay normals
    for (int32_t i = 0; i < m_nTriangles; ++i) {
        Triangle& t = m_pTriangles[i];
        const Vertex p[3] = {VertexAt(t.i0), VertexAt(t.i1), VertexAt(t.i2)};
        auto side = [&](int u, int v) {
            const double dx = double(p[u].x) - p[v].x, dy = double(p[u].y) - p[v].y;
            return double(std::sqrt(float(dx * dx + dy * dy)));
        };
        const double a = side(0, 1), b = side(1, 2), c = side(2, 0);
        const double s = (a + b + c) / 2;
        const double q = s * (s - a) * (s - b) * (s - c);
        t.ny = q > 0 ? float(std::sqrt(q)) : 0.0f;
    }
}

double Database::GetVolume(float base) const {
    if (!m_pVertices && !m_pGridVertices)
        return 0;
    WriteNormals();
    double up = 0, down = 0;
    for (int32_t i = 0; i < m_nTriangles; ++i) {
        const Triangle& t = m_pTriangles[i];
        if (std::fabs(double(t.nz)) < kVertical)
            continue;
        const double sign = t.nz > 0 ? 1.0 : -1.0;
        const double v = PrismVolume(base, VertexAt(t.i0), VertexAt(t.i1), VertexAt(t.i2), sign);
        (t.nz > 0 ? up : down) += v;
    }
    return up + down;
}

// Every triangle whose highest point reaches the slab is visited, from the top
// of the height-sorted list down; each adds the column between its part below
// `to` and the plane `from`, so triangles that cross either plane count
// exactly and a thin slab near the top of a tall model visits few triangles.
double Database::GetVolumeBetween(const TriangleZIndex& index, double from, double to,
                                  bool /*useSse*/) const {
    if (to - from < 0.01 || !m_pGridVertices || m_dGridStepZ <= 0)
        return 0;
    WriteNormals();
    const int32_t zFrom = GridHeight(from, m_dGridStepZ, 0.0);
    const double depth = to - from;
    const std::vector<TriangleZIndex::Entry>& topList = index.TopList();
    double up = 0, down = 0;
    for (std::size_t k = topList.size(); k-- > 0;) {
        if (topList[k].key < zFrom)
            break;
        const int32_t i = topList[k].triangle;
        if (i < 0 || i >= m_nTriangles)
            continue;
        const Triangle& t = m_pTriangles[i];
        if (std::fabs(double(t.nz)) < kVertical)
            continue;
        double& sum = t.nz > 0 ? up : down;
        const Vertex p[3] = {VertexAt(t.i0), VertexAt(t.i1), VertexAt(t.i2)};
        if (std::min({p[0].z, p[1].z, p[2].z}) >= to)
            sum += double(t.ny) * depth; // wholly above the slab
        else
            sum += ColumnAbove(p, float(from)) - ColumnAbove(p, float(to));
    }
    return up - down;
}

double Database::GetCoatVolume(double from, double to, double side, double top, double bottom,
                               bool upwardOnly) const {
    if (std::fabs(side) < 1e-5 && std::fabs(top) < 1e-5 && std::fabs(bottom) < 1e-5)
        return 0;
    if (to - from < 1.0 && to != 0)
        return 0;
    if (!m_pGridVertices || m_dGridStepZ <= 0)
        return 0;
    // Limits in grid steps; zHi = 0 means no upper limit.
    const int32_t zLo = GridHeight(from, m_dGridStepZ, 0.5);
    const int32_t zHi = GridHeight(to, m_dGridStepZ, 0.5);
    WriteNormals();
    double result = 0;
    for (int32_t i = 0; i < m_nTriangles; ++i) {
        const Triangle& t = m_pTriangles[i];
        const int32_t z[3] = {m_pGridVertices[t.i0].iz, m_pGridVertices[t.i1].iz,
                              m_pGridVertices[t.i2].iz};
        const int32_t lowest = std::min({z[0], z[1], z[2]});
        const int32_t highest = std::max({z[0], z[1], z[2]});
        if (lowest < zLo || (zHi > 0 && highest > zHi))
            continue;
        if (upwardOnly && t.nz < kFlatNormal)
            continue;
        Vertex n;
        t.GridNormal(m_pGridVertices.get(), m_dGridStepX, m_dGridStepY, m_dGridStepZ, n);
        // Angle between the surface normal and the vertical.
        const double theta =
            std::fabs(n.z) < kFlatNormal
                ? slicermath::kHalfPi
                : std::atan2(std::sqrt(double(n.x) * n.x + double(n.y) * n.y), std::fabs(n.z));
        const double c = std::cos(theta) * std::cos(theta);
        const double w = (1 - c) * side + c * (t.nz >= kFlatNormal ? top : bottom);
        const double q = SquaredTriangleArea(t);
        if (q > 0)
            result += std::sqrt(q) * w;
    }
    return result;
}
