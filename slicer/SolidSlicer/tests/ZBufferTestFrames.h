#pragma once
// Height-map frames and small solids for the Z-buffer tests: a Z-buffer object
// set to a frame, maps drawn from rectangles, and meshes the mesh fixtures do
// not make (a dome and a cone standing on the plane z = 0).
#include "MeshFixtures.h"
#include "ZBuffer.h"

#include <cmath>
#include <memory>
#include <vector>

namespace zbuftest {

inline std::unique_ptr<CZBuffer> Frame(int width, int height, double pixelX, double pixelY,
                                       double layer, int layerCount, double bottom = 0) {
    auto z = std::make_unique<CZBuffer>();
    z->m_Width = width;
    z->m_Height = height;
    z->m_PixelX = pixelX;
    z->m_PixelY = pixelY;
    z->m_LayerT = layer;
    z->m_Bottom = bottom;
    z->m_LayerCount = layerCount;
    z->ResetUpper(width, height);
    return z;
}

inline uint16_t& At(std::vector<uint16_t>& map, int width, int row, int col) {
    return map[std::size_t(row) * width + col];
}

// Sets the cells of rows r0..r1 and columns c0..c1 (inclusive) to v.
inline void Fill(uint16_t* map, int width, int r0, int r1, int c0, int c1, uint16_t v) {
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            map[std::size_t(r) * width + c] = v;
}

// The upper hemisphere of radius r on the plane z = 0, closed by a flat disk.
inline fixtures::Mesh MakeDome(double cx, double cy, double r, int slices, int stacks) {
    fixtures::Mesh m;
    const double pi = std::acos(-1.0);
    auto add = [&](double x, double y, double z) {
        m.vertices.push_back({float(x), float(y), float(z)});
        return int(m.vertices.size()) - 1;
    };
    const int centre = add(cx, cy, 0);
    std::vector<std::vector<int>> rings;
    for (int j = 0; j < stacks; ++j) {
        const double theta = pi / 2 * j / stacks;
        std::vector<int> ring;
        for (int i = 0; i < slices; ++i) {
            const double phi = 2 * pi * i / slices;
            ring.push_back(add(cx + r * std::cos(theta) * std::cos(phi),
                               cy + r * std::cos(theta) * std::sin(phi), r * std::sin(theta)));
        }
        rings.push_back(ring);
    }
    const int apex = add(cx, cy, r);
    for (int i = 0; i < slices; ++i) {
        const int k = (i + 1) % slices;
        m.triangles.push_back({centre, rings[0][k], rings[0][i]});
        for (int j = 0; j + 1 < stacks; ++j) {
            m.triangles.push_back({rings[j][i], rings[j][k], rings[j + 1][k]});
            m.triangles.push_back({rings[j][i], rings[j + 1][k], rings[j + 1][i]});
        }
        m.triangles.push_back({rings[stacks - 1][i], rings[stacks - 1][k], apex});
    }
    return m;
}

// A cone of base radius r on z = 0 with its apex at height h.
inline fixtures::Mesh MakeCone(double cx, double cy, double r, double h, int slices) {
    fixtures::Mesh m;
    const double pi = std::acos(-1.0);
    m.vertices.push_back({float(cx), float(cy), 0});
    m.vertices.push_back({float(cx), float(cy), float(h)});
    for (int i = 0; i < slices; ++i) {
        const double phi = 2 * pi * i / slices;
        m.vertices.push_back({float(cx + r * std::cos(phi)), float(cy + r * std::sin(phi)), 0});
    }
    for (int i = 0; i < slices; ++i) {
        const int a = 2 + i, b = 2 + (i + 1) % slices;
        m.triangles.push_back({0, b, a});
        m.triangles.push_back({a, b, 1});
    }
    return m;
}

} // namespace zbuftest
