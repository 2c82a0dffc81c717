// Air-gap pass: clears the support pixels within the air gap of the model's
// edge, in the receiving and the merged bitmap alike. Where another model edge
// faces this one across a narrow support region, each side clears only half of
// what exceeds the minimum remaining support, so that support stays between
// them.
//
//   model B | support ...........................| F model
//           |<- gap, or (l - minSupport) / 2 ->|
//           |<------------------ l ----------------->|
//
// Mark bit 4 of the support image: support pixel inside an air gap.
#include "PixelOffsetter.h"

#include <algorithm>

namespace {

constexpr uint8_t kGap = 4;

} // namespace

int PixelOffsetter::TrimEdge(double x0, double y0, double x1, double y1, bool /*first*/,
                             bool contourEnd, int /*pass*/) {
    if (!Working() || contourEnd)
        return 1;
    double ux = 0, uy = 0, nx = 0, ny = 0, length = 0;
    if (!UnitVectors(x0, y0, x1, y1, ux, uy, nx, ny, length))
        return 1;
    const int edgeCount = DrawLine(x0, y0, ux, uy, length, m_EdgePixels.data());
    if (edgeCount <= 0)
        return 1;

    // The normal through the edge's middle pixel, as offsets from its own middle.
    const Pixel m = m_EdgePixels[std::size_t(edgeCount / 2)];
    const int rayCount = DrawLine(m.x * m_dPx - m_dGapReach * nx, m.y * m_dPy - m_dGapReach * ny,
                                  nx, ny, 2 * m_dGapReach, m_RayPixels.data());
    if (rayCount <= 0)
        return 1;
    const Pixel origin = m_RayPixels[std::size_t(rayCount / 2)];
    for (int k = 0; k < rayCount; ++k) {
        Pixel& p = m_RayPixels[std::size_t(k)];
        p = {p.x - origin.x, p.y - origin.y};
    }

    for (int i = 0; i < edgeCount; ++i) {
        const Pixel c = m_EdgePixels[std::size_t(i)];
        if (!Inside(c.x, c.y))
            continue;
        int edgeIndex = 0, modelSign = 0;
        if (FindModelEdge(c, rayCount, edgeIndex, modelSign))
            MarkGap(c, rayCount, edgeIndex, modelSign);
    }
    return 1;
}

PixelOffsetter::Pixel PixelOffsetter::RayPixelAt(Pixel c, int k) const {
    const Pixel o = m_RayPixels[std::size_t(k)];
    return {std::clamp(c.x + o.x, 0, m_nWidth - 1), std::clamp(c.y + o.y, 0, m_nHeight - 1)};
}

// Finds the model's edge pixel along the normal ray translated to c, within
// the search depth of its middle. modelSign: the model lies towards increasing
// (+1) or decreasing (-1) ray indices.
bool PixelOffsetter::FindModelEdge(Pixel c, int count, int& edgeIndex, int& modelSign) const {
    const int middle = count / 2;
    auto isModel = [&](int k) {
        const Pixel p = RayPixelAt(c, k);
        return m_pModelImage[Index(p.x, p.y)] != 0;
    };
    const bool onModel = isModel(middle);
    for (int k = 1; k <= m_nSearchDepth; ++k) {
        if (middle - k < 0 || middle + k >= count)
            return false;
        const bool before = isModel(middle - k), after = isModel(middle + k);
        if (onModel) {
            if (!before) {
                edgeIndex = middle - (k - 1);
                modelSign = 1;
                return true;
            }
            if (!after) {
                edgeIndex = middle + (k - 1);
                modelSign = -1;
                return true;
            }
        } else {
            if (before && after)
                return false;
            if (before) {
                edgeIndex = middle - k;
                modelSign = -1;
                return true;
            }
            if (after) {
                edgeIndex = middle + k;
                modelSign = 1;
                return true;
            }
        }
    }
    return false;
}

// Walks from the edge pixel away from the model, decides the band width and
// marks the support pixels within it.
void PixelOffsetter::MarkGap(Pixel c, int count, int edgeIndex, int modelSign) {
    const int away = -modelSign;
    const Pixel b = RayPixelAt(c, edgeIndex);
    double band = m_dGap;
    for (int k = 1;; ++k) {
        const int index = edgeIndex + away * k;
        if (index < 0 || index >= count)
            break;
        const Pixel p = RayPixelAt(c, index);
        const double d = Distance(p.x - b.x, p.y - b.y);
        const std::size_t i = Index(p.x, p.y);
        const bool support = (m_pOtherImage[i] & 1) != 0;
        if (d <= m_dGapSearch) {
            if (!support)
                return;
            continue;
        }
        if (d >= m_dGapShareLimit)
            break; // no facing edge near enough: the full gap
        if (support)
            continue;
        // The first pixel that is not support: a facing model edge shares the gap.
        if (m_pModelImage[i] != 0) {
            if (d <= m_dMinSupport)
                return;
            band = (d - m_dMinSupport) / 2;
        }
        break;
    }
    for (int k = 1;; ++k) {
        const int index = edgeIndex + away * k;
        if (index < 0 || index >= count)
            break;
        const Pixel p = RayPixelAt(c, index);
        if (Distance(p.x - b.x, p.y - b.y) > band)
            break;
        m_pOtherImage[Index(p.x, p.y)] |= kGap;
    }
}

void PixelOffsetter::EndTrim() {
    if (!Working())
        return;
    // The model image now holds the merged bitmap.
    if (m_pMergedBits)
        Unpack(m_pMergedBits, m_pModelImage, m_nPixelCount);
    else
        std::fill_n(m_pModelImage, m_nPixelCount, uint8_t(0));
    for (std::size_t i = 0; i < m_nPixelCount; ++i)
        if ((m_pOtherImage[i] & kGap) != 0) {
            m_pOtherImage[i] = 0;
            m_pModelImage[i] = 0;
        }
    Pack(m_pOtherImage, m_pReceivingBits, m_nPixelCount);
    if (m_pMergedBits)
        Pack(m_pModelImage, m_pMergedBits, m_nPixelCount);
}
