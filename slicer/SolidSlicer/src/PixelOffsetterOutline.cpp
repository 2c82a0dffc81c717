// Outline pass: moves a band of model pixels along the model's edge into the
// receiving bitmap where enough support lies outside the edge.
//
// Model image values during the pass: 0 empty, 1 model, 2 model pixel to move,
// 3 model pixel protected from moving. Protection always wins: a pixel once
// marked 3 never becomes 2 again.
//
//          support | model
//      <-- w ----->|<-- c -->|<-- protected up to the band -->
//                  P (edge pixel), rays walk along the edge's normal
#include "PixelOffsetter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint8_t kMove = 2;
constexpr uint8_t kProtect = 3;
constexpr int32_t kDropped = INT32_MIN;

} // namespace

int PixelOffsetter::OutlineEdge(double x0, double y0, double x1, double y1, bool first,
                                bool contourEnd, int /*pass*/, bool skip) {
    if (skip || !Working())
        return 1;
    if (contourEnd) {
        // Close the contour: the corner between its last and its first edge.
        if (m_FirstEdge.side != 0 && m_PreviousEdge.side != 0)
            FillCorner(m_PreviousEdge, m_FirstEdge, m_FirstEdge.firstPixel);
        m_FirstEdge = {};
        m_PreviousEdge = {};
        return 1;
    }
    if (first) {
        m_FirstEdge = {};
        m_PreviousEdge = {};
    }
    EdgeState edge;
    double length = 0;
    if (!UnitVectors(x0, y0, x1, y1, edge.ux, edge.uy, edge.nx, edge.ny, length))
        return 1;
    edge.direction = DirectionIndex(edge.nx, edge.ny);
    const Ray& ray = m_Rays[std::size_t(edge.direction % 180)];

    int vote = 0;
    const int count =
        SnapEdgePixels(DrawLine(x0, y0, edge.ux, edge.uy, length, m_EdgePixels.data()), ray, vote);
    if (vote == 0 || count == 0)
        return 1;
    edge.side = vote > 0 ? 1 : -1;

    for (int i = 0; i < count; ++i) {
        const Pixel p = m_EdgePixels[std::size_t(i)];
        if (Inside(p.x, p.y))
            Paint(p, edge.direction, edge.side, false);
    }

    edge.firstPixel = m_EdgePixels[0];
    edge.lastPixel = m_EdgePixels[std::size_t(count - 1)];
    if (first) {
        m_FirstEdge = edge;
        m_PreviousEdge = edge;
        return 1;
    }
    if (m_PreviousEdge.side != 0)
        FillCorner(m_PreviousEdge, edge, m_PreviousEdge.lastPixel);
    m_PreviousEdge = edge;
    return 1;
}

int PixelOffsetter::SnapEdgePixels(int count, const Ray& ray, int& vote) {
    const int j = ray.centre;
    const uint8_t* model = m_pModelImage;
    auto isSet = [&](int x, int y) { return model[Index(x, y)] != 0; };
    vote = 0;
    for (int i = 0; i < count; ++i) {
        Pixel& p = m_EdgePixels[std::size_t(i)];
        int side = 0;
        if (Inside(p.x, p.y)) {
            if (isSet(p.x, p.y)) {
                // On the model: the empty neighbour along the normal tells the side.
                const Pixel minus = ray.offsets[std::size_t(j - 1)];
                const Pixel plus = ray.offsets[std::size_t(j + 1)];
                const int mx = p.x + minus.x, my = p.y + minus.y;
                const int qx = p.x + plus.x, qy = p.y + plus.y;
                if (Inside(mx, my) && Inside(qx, qy)) {
                    if (!isSet(mx, my))
                        side = 1;
                    else if (!isSet(qx, qy))
                        side = -1;
                }
            } else {
                // Off the model: look both ways along the normal for the edge.
                for (int k = 1; k <= m_nSearchDepth && k <= j; ++k) {
                    const Pixel minus = ray.offsets[std::size_t(j - k)];
                    const Pixel plus = ray.offsets[std::size_t(j + k)];
                    const int mx = p.x + minus.x, my = p.y + minus.y;
                    const int qx = p.x + plus.x, qy = p.y + plus.y;
                    if (!Inside(mx, my) || !Inside(qx, qy))
                        break;
                    const bool m = isSet(mx, my), q = isSet(qx, qy);
                    if (!m && !q)
                        continue;
                    if (!m && q) {
                        p = {qx, qy};
                        side = 1;
                    } else if (m && !q) {
                        p = {mx, my};
                        side = -1;
                    }
                    break;
                }
            }
        }
        if (side != 0)
            vote += side;
        else if (AllNeighboursSet(p.x, p.y))
            p.y = kDropped;
    }
    // Drop the marked pixels and consecutive duplicates.
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const Pixel p = m_EdgePixels[std::size_t(i)];
        if (p.y == kDropped)
            continue;
        if (kept > 0) {
            const Pixel last = m_EdgePixels[std::size_t(kept - 1)];
            if (last.x == p.x && last.y == p.y)
                continue;
        }
        m_EdgePixels[std::size_t(kept++)] = p;
    }
    return kept;
}

bool PixelOffsetter::AllNeighboursSet(int x, int y) const {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0)
                continue;
            if (!Inside(x + dx, y + dy) || m_pModelImage[Index(x + dx, y + dy)] == 0)
                return false;
        }
    return true;
}

// Paints along the ray of `degree` from edge pixel p; sign gives the side of
// the material along the ray's indices.
//
// A corner ray only moves pixels. The corner pixel is the last pixel of the
// edge before the corner, so the rays near the next edge's normal start beside
// that edge and meet model, not support, outside the corner; protecting what
// such a ray finds would keep a wedge of the band at every concave corner (a
// notch), against the band the two edges and the other corner rays move.
void PixelOffsetter::Paint(Pixel p, int degree, int sign, bool cornerRay) {
    const Ray& ray = m_Rays[std::size_t(degree % 180)];
    const int j = ray.centre;
    uint8_t* model = m_pModelImage;
    const uint8_t* other = m_pOtherImage;
    // Pixel k steps from the centre towards the material (towards = 1) or away.
    auto at = [&](int k, int towards, std::size_t& index) {
        const Pixel o = ray.offsets[std::size_t(j + towards * sign * k)];
        const int x = p.x + o.x, y = p.y + o.y;
        if (!Inside(x, y))
            return false;
        index = Index(x, y);
        return true;
    };

    // Support outside the edge gives the band width w.
    double w = 0, f = 0;
    bool reached = false;
    for (int k = 1; k <= j; ++k) {
        std::size_t i = 0;
        if (!at(k, -1, i))
            break;
        const double r = ray.inner[std::size_t(k)];
        const bool support = (other[i] & 1) != 0;
        if (!(r < m_dSupportLow ? support || model[i] != 0 : support))
            break;
        f = r;
        if (r >= m_dSupportHigh) {
            reached = true;
            break;
        }
    }
    if (reached)
        w = m_dBand;
    else if (m_dSupportHigh <= m_dSupportLow || f < m_dSupportLow)
        w = 0;
    else if (f > m_dSupportHigh)
        w = m_dBand;
    else
        w = m_dBand * (f - m_dSupportLow) / (m_dSupportHigh - m_dSupportLow);

    // Model depth behind the edge scales it to c.
    int last = -1;
    for (int k = 0; k <= j; ++k) {
        std::size_t i = 0;
        if (!at(k, 1, i) || model[i] == 0)
            break;
        last = k;
        if (ray.outer[std::size_t(k)] + 0.001 >= m_dDepthHigh)
            break;
    }
    if (last < 0)
        return;
    const double depth = std::min(ray.outer[std::size_t(last)], m_dDepthHigh);
    const double c = m_dDepthHigh <= m_dDepthLow || depth < m_dDepthLow
                         ? 0
                         : w * (depth - m_dDepthLow) / (m_dDepthHigh - m_dDepthLow);

    if (cornerRay) {
        if (c < 0.001)
            return;
        for (int k = 0; k <= last; ++k) {
            std::size_t i = 0;
            at(k, 1, i);
            if (ray.outer[std::size_t(k)] > c + 0.001 || model[i] == kProtect)
                break;
            model[i] = kMove;
        }
        return;
    }

    // Protect the part of the band disc beyond c, so that neighbouring rays do
    // not move what this one keeps.
    if (m_bCornerDiscs) {
        for (const SectorEntry& e : m_Sectors[std::size_t(degree)]) {
            if (!(e.projection > c))
                break;
            const int x = p.x + e.dx, y = p.y + e.dy;
            if (!Inside(x, y))
                continue;
            uint8_t& v = model[Index(x, y)];
            if (v == 0)
                break;
            v = kProtect;
        }
    }

    if (c < 0.001) {
        for (int k = 0; k <= j; ++k) {
            std::size_t i = 0;
            if (!at(k, 1, i) || model[i] == 0 || ray.outer[std::size_t(k)] - 0.00001 > m_dBand)
                break;
            model[i] = kProtect;
        }
    } else if (c < w) {
        int k = 0;
        for (; k <= last; ++k) {
            std::size_t i = 0;
            at(k, 1, i);
            if (ray.outer[std::size_t(k)] > c + 0.001 || model[i] == kProtect)
                break;
            model[i] = kMove;
        }
        for (; k <= last; ++k) {
            std::size_t i = 0;
            at(k, 1, i);
            if (ray.outer[std::size_t(k)] > w + 0.001 || model[i] == 0 || model[i] == kProtect)
                break;
            model[i] = kProtect;
        }
    } else {
        bool protect = false;
        for (int k = 0; k <= last; ++k) {
            std::size_t i = 0;
            at(k, 1, i);
            if (ray.outer[std::size_t(k)] > w + 0.001)
                break;
            if (model[i] == kProtect)
                protect = true;
            model[i] = protect ? kProtect : kMove;
        }
    }
}

// At a corner where the inward normals diverge, paints every whole degree
// between the two normals from the corner pixel, so the band follows the corner.
void PixelOffsetter::FillCorner(const EdgeState& previous, const EdgeState& current, Pixel corner) {
    const double turn =
        (previous.ux + current.ux) * current.nx + (previous.uy + current.uy) * current.ny;
    if (turn < 0.00001 || !Inside(corner.x, corner.y))
        return;
    int c = previous.direction % 360, d = current.direction % 360;
    if (c > d)
        std::swap(c, d);
    auto paint = [&](int degree) { Paint(corner, degree, degree < 180 ? 1 : -1, true); };
    if (d - c > 179) {
        for (int g = 0; g <= c; ++g)
            paint(g);
        for (int g = d; g < 360; ++g)
            paint(g);
    } else {
        for (int g = c; g <= d; ++g)
            paint(g);
    }
}

void PixelOffsetter::EndOutline() {
    if (!Working())
        return;
    uint8_t* model = m_pModelImage;
    uint8_t* other = m_pOtherImage;
    const uint8_t* mark = m_pMarkImage;
    for (std::size_t i = 0; i < m_nPixelCount; ++i) {
        if (other[i] == 1 || (mark[i] & 4) != 0) {
            model[i] = 0;
        } else if (model[i] == kMove) {
            model[i] = 0;
            other[i] = 1;
        } else if (model[i] != 0) {
            model[i] = 1;
        }
    }
    Pack(model, m_pModelBits, m_nPixelCount);
    Pack(other, m_pReceivingBits, m_nPixelCount);
}
