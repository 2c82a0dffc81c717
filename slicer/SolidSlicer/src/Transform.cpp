// Moving a model's vertices and normals by a matrix, and its bound boxes.
#include "SlicerParallel.h"
#include "SolidSlicer/Database.h"
#include "platform/Debug.h"

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

namespace {

// One path for every processor: sums in double, stored as float, so a model
// lands on the same coordinates whatever the machine offers.
Vertex Apply(const float* m, double x, double y, double z) {
    return {float(m[0] * x + m[1] * y + m[2] * z + m[3]),
            float(m[4] * x + m[5] * y + m[6] * z + m[7]),
            float(m[8] * x + m[9] * y + m[10] * z + m[11])};
}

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

} // namespace

void Database::Transform(const float* matrix) {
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
