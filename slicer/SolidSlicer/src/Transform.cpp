// Moving a model's vertices and normals by a matrix, and its bound boxes.
#include "PointBounds.h"
#include "SlicerParallel.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/HeldMeshes.h"
#include "WideDoubles.h"
#include "platform/Debug.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>
#include <vector>

namespace {

using pointbounds::Apply;

// Items a thread is worth: a transform or a box of fewer points is made on
// the calling thread alone.
constexpr int64_t kPointsAPart = 65536;

struct Bounds {
    double min[3] = {1e16, 1e16, 1e16};
    double max[3] = {-1e16, -1e16, -1e16};
    void Widen(const Vertex& v) {
        const double p[3] = {v.x, v.y, v.z};
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], p[k]);
            max[k] = std::max(max[k], p[k]);
        }
    }
    // The box of two parts, as if one loop had seen both.
    void Join(const Bounds& other) {
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], other.min[k]);
            max[k] = std::max(max[k], other.max[k]);
        }
    }
    void Out(double& minX, double& maxX, double& minY, double& maxY, double& minZ,
             double& maxZ) const {
        minX = min[0], maxX = max[0], minY = min[1], maxY = max[1], minZ = min[2], maxZ = max[2];
    }
};

using Double4 = double __attribute__((vector_size(32)));
using Float4 = float __attribute__((vector_size(16)));

// Four points' x, y and z as doubles, each coordinate scaled as a float
// first (as Apply's callers scale it).
#if defined(__x86_64__)
__attribute__((target("avx"), always_inline))
#else
__attribute__((always_inline))
#endif
inline void
LoadFour(const float* xyz, float scale, Double4& x, Double4& y, Double4& z) {
    // x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3
    Float4 a, b, d;
    std::memcpy(&a, xyz, sizeof a);
    std::memcpy(&b, xyz + 4, sizeof b);
    std::memcpy(&d, xyz + 8, sizeof d);
    const Float4 ab = __builtin_shufflevector(a, b, 0, 3, 6, 1);  // x0 x1 x2 y0
    const Float4 ab2 = __builtin_shufflevector(a, b, 4, 7, 2, 5); // y1 y2 z0 z1
    Float4 fx = __builtin_shufflevector(ab, d, 0, 1, 2, 5);
    Float4 fy = __builtin_shufflevector(ab, ab2, 3, 4, 5, 0);
    fy = __builtin_shufflevector(fy, d, 0, 1, 2, 6);
    Float4 fz = __builtin_shufflevector(ab2, d, 2, 3, 4, 7);
    if (scale != 1.0f) {
        const Float4 s = {scale, scale, scale, scale};
        fx *= s, fy *= s, fz *= s;
    }
    x = __builtin_convertvector(fx, Double4);
    y = __builtin_convertvector(fy, Double4);
    z = __builtin_convertvector(fz, Double4);
}

// Four points at a time through wide registers: the same products and sums
// in the same order as Apply (no fused multiply-add), so each point lands
// on the same floats; the least and greatest of floats are the same in any
// order.
#if defined(__x86_64__)
__attribute__((target("avx")))
#endif
void WideBox(const float* xyz, int64_t count, float scale, const float* m, Bounds& out) {
    Double4 c[12];
    for (int k = 0; k < 12; ++k)
        c[k] = Double4{m[k], m[k], m[k], m[k]};
    Float4 lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = Float4{1e16f, 1e16f, 1e16f, 1e16f};
        hi[k] = Float4{-1e16f, -1e16f, -1e16f, -1e16f};
    }
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Double4 x, y, z;
        LoadFour(xyz + 3 * i, scale, x, y, z);
        const Float4 t[3] = {
            __builtin_convertvector(c[0] * x + c[1] * y + c[2] * z + c[3], Float4),
            __builtin_convertvector(c[4] * x + c[5] * y + c[6] * z + c[7], Float4),
            __builtin_convertvector(c[8] * x + c[9] * y + c[10] * z + c[11], Float4)};
        for (int k = 0; k < 3; ++k) {
            lo[k] = t[k] < lo[k] ? t[k] : lo[k];
            hi[k] = t[k] > hi[k] ? t[k] : hi[k];
        }
    }
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j) {
            out.min[k] = std::min(out.min[k], double(lo[k][j]));
            out.max[k] = std::max(out.max[k], double(hi[k][j]));
        }
    for (; i < count; ++i)
        out.Widen(Apply(m, double(xyz[3 * i] * scale), double(xyz[3 * i + 1] * scale),
                        double(xyz[3 * i + 2] * scale)));
}

void NarrowBox(const float* xyz, int64_t count, float scale, const float* m, Bounds& out) {
    for (int64_t i = 0; i < count; ++i)
        out.Widen(Apply(m, double(xyz[3 * i] * scale), double(xyz[3 * i + 1] * scale),
                        double(xyz[3 * i + 2] * scale)));
}

// The least and greatest sum of each row over the points, the sums as
// Apply adds them before the translation (the same products and sums in the
// same order, no fused multiply-add); four points at a time through wide
// registers where the processor has them.
struct Sums {
    double least[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double greatest[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    void Widen(const float* m, double x, double y, double z) {
        for (int k = 0; k < 3; ++k) {
            const double s = m[4 * k] * x + m[4 * k + 1] * y + m[4 * k + 2] * z;
            least[k] = std::min(least[k], s);
            greatest[k] = std::max(greatest[k], s);
        }
    }
    void Join(const Sums& other) {
        for (int k = 0; k < 3; ++k) {
            least[k] = std::min(least[k], other.least[k]);
            greatest[k] = std::max(greatest[k], other.greatest[k]);
        }
    }
};

#if defined(__x86_64__)
__attribute__((target("avx")))
#endif
void WideSums(const float* xyz, int64_t count, float scale, const float* m, Sums& out) {
    Double4 c[12];
    for (int k = 0; k < 12; ++k)
        c[k] = Double4{m[k], m[k], m[k], m[k]};
    Double4 lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = Double4{HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL};
        hi[k] = Double4{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    }
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Double4 x, y, z;
        LoadFour(xyz + 3 * i, scale, x, y, z);
        const Double4 t[3] = {c[0] * x + c[1] * y + c[2] * z, c[4] * x + c[5] * y + c[6] * z,
                              c[8] * x + c[9] * y + c[10] * z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = t[k] < lo[k] ? t[k] : lo[k];
            hi[k] = t[k] > hi[k] ? t[k] : hi[k];
        }
    }
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j) {
            out.least[k] = std::min(out.least[k], lo[k][j]);
            out.greatest[k] = std::max(out.greatest[k], hi[k][j]);
        }
    for (; i < count; ++i)
        out.Widen(m, double(xyz[3 * i] * scale), double(xyz[3 * i + 1] * scale),
                  double(xyz[3 * i + 2] * scale));
}

void NarrowSums(const float* xyz, int64_t count, float scale, const float* m, Sums& out) {
    for (int64_t i = 0; i < count; ++i)
        out.Widen(m, double(xyz[3 * i] * scale), double(xyz[3 * i + 1] * scale),
                  double(xyz[3 * i + 2] * scale));
}

} // namespace

namespace pointbounds {

RowSums TransformedRowSums(const float* xyz, int64_t count, float scale, const float* matrix) {
    const int parts = slicerparallel::PartsFor(count, kPointsAPart);
    std::vector<Sums> sums(static_cast<std::size_t>(parts));
    const bool wide = widedoubles::Available();
    slicerparallel::RunParts(parts, count, [&](int part, int64_t begin, int64_t end) {
        (wide ? WideSums : NarrowSums)(xyz + 3 * begin, end - begin, scale, matrix,
                                       sums[std::size_t(part)]);
    });
    for (int part = 1; part < parts; ++part)
        sums[0].Join(sums[std::size_t(part)]);
    RowSums out;
    for (int k = 0; k < 3; ++k) {
        std::copy_n(matrix + 4 * k, 3, out.rows + 3 * k);
        out.least[k] = sums[0].least[k];
        out.greatest[k] = sums[0].greatest[k];
    }
    return out;
}

bool BoxFromRowSums(const RowSums& sums, const float* matrix, double box[6]) {
    for (int k = 0; k < 3; ++k) {
        const float* row = matrix + 4 * k;
        // A row equal in value to a kept one, or to it negated, adds up each
        // point to the same sum, or to it negated (rounding to nearest is
        // symmetric about zero; a zero's sign only reaches a zero sum).
        double least = 0, greatest = 0;
        bool found = false;
        for (int r = 0; r < 3 && !found; ++r) {
            const float* kept = sums.rows + 3 * r;
            if (row[0] == kept[0] && row[1] == kept[1] && row[2] == kept[2]) {
                least = sums.least[r], greatest = sums.greatest[r];
                found = true;
            } else if (row[0] == -kept[0] && row[1] == -kept[1] && row[2] == -kept[2]) {
                least = -sums.greatest[r], greatest = -sums.least[r];
                found = true;
            }
        }
        if (!found)
            return false;
        const double t = row[3];
        const float low = float(least + t), high = float(greatest + t);
        // A face at zero is +0 whatever point lies there where the point's
        // sum is the translation negated exactly (a translation this large
        // leaves no sum that rounds to zero otherwise), and where nothing
        // lies below a least sum of zero with no translation; otherwise
        // which point the pass meets first decides the zero's sign.
        const auto decided = [t](float face, double sum, bool least) {
            if (face != 0)
                return !std::isnan(face);
            if (std::fabs(t) >= 0x1p-60)
                return true;
            return least && sum == 0 && t == 0 && !std::signbit(t);
        };
        if (!decided(low, least, true) || !decided(high, greatest, false))
            return false;
        // As the point-by-point box starts: (1e16, -1e16).
        box[2 * k] = std::min(1e16, double(low));
        box[2 * k + 1] = std::max(-1e16, double(high));
    }
    return true;
}

void TransformedBox(const float* xyz, int64_t count, float scale, const float* matrix,
                    double box[6]) {
    const int parts = slicerparallel::PartsFor(count, kPointsAPart);
    std::vector<Bounds> boxes(static_cast<std::size_t>(parts));
    const bool wide = widedoubles::Available();
    slicerparallel::RunParts(parts, count, [&](int part, int64_t begin, int64_t end) {
        (wide ? WideBox : NarrowBox)(xyz + 3 * begin, end - begin, scale, matrix,
                                     boxes[std::size_t(part)]);
    });
    for (int part = 1; part < parts; ++part)
        boxes[0].Join(boxes[std::size_t(part)]);
    boxes[0].Out(box[0], box[1], box[2], box[3], box[4], box[5]);
}

} // namespace pointbounds

void Database::Transform(const float* matrix) {
    // A noted held mesh is copied first: the move applies to its points.
    if (m_pDeferred && TakeDeferred() != kRead)
        throw std::bad_alloc();
    const std::clock_t start = std::clock();
    if (m_pVertices) {
        Vertex* vertices = m_pVertices.get();
        slicerparallel::ForEachPart(m_nVertices, kPointsAPart, [&](int64_t begin, int64_t end) {
            for (int64_t i = begin; i < end; ++i) {
                const Vertex v = vertices[i];
                vertices[i] = Apply(matrix, v.x, v.y, v.z);
            }
        });
    } else if (m_pGridVertices) {
        auto vertices = std::make_unique<Vertex[]>(m_nVertices + 1);
        slicerparallel::ForEachPart(m_nVertices, kPointsAPart, [&](int64_t begin, int64_t end) {
            for (int64_t i = begin; i < end; ++i) {
                const GridVertex& g = m_pGridVertices[i];
                vertices[i] = Apply(matrix, GridToX(g.ix), GridToY(g.iy), GridToZ(g.iz));
            }
        });
        m_pVertices = std::move(vertices);
        m_nVertexCapacity = m_nVertices;
        m_pGridVertices.reset();
    }
    platform::debug::Print("MultMatrix4x4 time = %d\r\n", int(std::clock() - start));
}

void Database::TransformNormals(const float* m) {
    WriteNormals();
    Triangle* triangles = m_pTriangles.get();
    slicerparallel::ForEachPart(m_nTriangles, kPointsAPart, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            Triangle& t = triangles[i];
            const double x = t.nx, y = t.ny, z = t.nz;
            t.nx = float(m[0] * x + m[1] * y + m[2] * z);
            t.ny = float(m[4] * x + m[5] * y + m[6] * z);
            t.nz = float(m[8] * x + m[9] * y + m[10] * z);
        }
    });
}

void Database::GetBounds(double& minX, double& maxX, double& minY, double& maxY, double& minZ,
                         double& maxZ) const {
    if (!IsGridForm()) {
        const int parts = slicerparallel::PartsFor(m_nVertices, kPointsAPart);
        std::vector<Bounds> boxes(static_cast<std::size_t>(parts));
        slicerparallel::RunParts(parts, m_nVertices, [&](int part, int64_t begin, int64_t end) {
            Bounds& b = boxes[std::size_t(part)];
            for (int64_t i = begin; i < end; ++i)
                b.Widen(m_pVertices[i]);
        });
        for (int part = 1; part < parts; ++part)
            boxes[0].Join(boxes[std::size_t(part)]);
        boxes[0].Out(minX, maxX, minY, maxY, minZ, maxZ);
        return;
    }
    // Grid form: the origin is the model's minimum, so the smallest ix and iy are 0.
    uint16_t hiX = 0, hiY = 0, loZ = 0xFFFF, hiZ = 0;
    for (int32_t i = 0; i < m_nVertices; ++i) {
        const GridVertex& g = m_pGridVertices[i];
        hiX = std::max(hiX, g.ix);
        hiY = std::max(hiY, g.iy);
        loZ = std::min(loZ, g.iz);
        hiZ = std::max(hiZ, g.iz);
    }
    if (m_nVertices == 0)
        loZ = 0;
    minX = m_dOriginX;
    minY = m_dOriginY;
    maxX = GridToX(hiX);
    maxY = GridToY(hiY);
    minZ = GridToZ(loZ);
    maxZ = GridToZ(hiZ);
}

void Database::GetTransformedBounds(double& minX, double& maxX, double& minY, double& maxY,
                                    double& minZ, double& maxZ, const float* matrix,
                                    Vertex* highest) const {
    // A noted held mesh: the box its copy would have.
    if (!highest && m_pDeferred) {
        double b[6];
        pointbounds::HeldBox(*m_pDeferred, m_fDeferredScale, matrix, b);
        minX = b[0], maxX = b[1], minY = b[2], maxY = b[3], minZ = b[4], maxZ = b[5];
        return;
    }
    if (!highest && m_pVertices) {
        static_assert(sizeof(Vertex) == 3 * sizeof(float));
        double b[6];
        pointbounds::TransformedBox(&m_pVertices[0].x, m_nVertices, 1.0f, matrix, b);
        minX = b[0], maxX = b[1], minY = b[2], maxY = b[3], minZ = b[4], maxZ = b[5];
        return;
    }
    // Each part keeps its first point of greatest height; the parts in order
    // give the first of the whole, as one loop would.
    struct Part {
        Bounds box;
        Vertex top{0, 0, 0};
        bool hasTop = false;
    };
    const int parts = slicerparallel::PartsFor(m_nVertices, kPointsAPart);
    std::vector<Part> found(static_cast<std::size_t>(parts));
    slicerparallel::RunParts(parts, m_nVertices, [&](int part, int64_t begin, int64_t end) {
        Part& p = found[std::size_t(part)];
        for (int64_t i = begin; i < end; ++i) {
            const Vertex v = VertexAt(int32_t(i));
            const Vertex t = Apply(matrix, v.x, v.y, v.z);
            if (t.z > p.box.max[2]) {
                p.top = t;
                p.hasTop = true;
            }
            p.box.Widen(t);
        }
    });
    Bounds b;
    for (const Part& p : found) {
        if (highest && p.hasTop && p.top.z > b.max[2])
            *highest = p.top;
        b.Join(p.box);
    }
    b.Out(minX, maxX, minY, maxY, minZ, maxZ);
}

void Database::FlipOrientation() {
    for (int32_t i = 0; i < m_nTriangles; ++i)
        std::swap(m_pTriangles[i].i1, m_pTriangles[i].i2);
}
