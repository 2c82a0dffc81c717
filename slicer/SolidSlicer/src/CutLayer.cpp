// The cut of a mesh with a horizontal plane: one directed segment per cut
// triangle, material on its left seen from +z.
#include "SliceSegments.h"
#include "SolidSlicer/Database.h"

int Database::CutLayer(float height, int32_t count, const int32_t* indices,
                       SliceSegments* out) const {
    out->m_fZ = height;
    if (!m_pGridVertices)
        return 1;
    // A quarter quantum below the height: vertex heights are whole quanta, so
    // no vertex lies on a plane asked for at a whole number of quanta.
    const float plane = float(height - 0.25 * m_dGridStepZ);
    // Single precision throughout, the same on every processor.
    const float sx = float(m_dGridStepX), sy = float(m_dGridStepY), sz = float(m_dGridStepZ);
    const float ox = float(m_dOriginX), oy = float(m_dOriginY);
    const GridVertex* grid = m_pGridVertices.get();
    for (int32_t k = 0; k < count; ++k) {
        const int32_t index = indices[k];
        if (index < 0 || index >= m_nTriangles)
            continue;
        const Triangle& t = m_pTriangles[index];
        const int32_t vi[3] = {t.i0, t.i1, t.i2};
        float x[3], y[3], z[3], d[3];
        bool below[3];
        for (int j = 0; j < 3; ++j) {
            const GridVertex& g = grid[vi[j]];
            x[j] = float(g.ix) * sx + ox;
            y[j] = float(g.iy) * sy + oy;
            z[j] = float(g.iz) * sz;
            d[j] = plane - z[j];
            below[j] = d[j] > 0; // a vertex on the plane counts as above
        }
        if (below[0] == below[1] && below[1] == below[2])
            continue;
        // L is the vertex alone on its side; N follows it, P precedes it.
        const int l = below[0] == below[1] ? 2 : (below[0] == below[2] ? 1 : 0);
        const int n = (l + 1) % 3, p = (l + 2) % 3;
        auto crossX = [&](int v) { return x[l] + (d[l] / (z[v] - z[l])) * (x[v] - x[l]); };
        auto crossY = [&](int v) { return y[l] + (d[l] / (z[v] - z[l])) * (y[v] - y[l]); };
        if (!below[l])
            out->AddSegment(crossX(n), crossY(n), crossX(p), crossY(p));
        else
            out->AddSegment(crossX(p), crossY(p), crossX(n), crossY(n));
    }
    return 1;
}
