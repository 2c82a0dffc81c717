// Read-only services over a prepared upper map: the column volume between two
// heights and the slice rectangle of a layer.
#include "SolidSlicer/SliceRect.h"
#include "ZBuffer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// trunc(z / t + 0.5) within the signed 16-bit heights a mask can compare.
int LayerOf(double z, double t) {
    const double v = std::trunc(z / t + 0.5);
    if (!(v > 0))
        return 0;
    return v >= 32767 ? 32767 : int(v);
}

} // namespace

double CZBuffer::VolumeBetween(float& out, double z0, double z1) const {
    out = 0;
    if (!m_pUpper || !(m_LayerT > 0))
        return 0;
    const int g = LayerOf(z0, m_LayerT);
    int h = LayerOf(z1, m_LayerT);
    if (g >= h)
        h = 32767;
    // Cells are read as signed 16-bit heights, as the layer masks read them.
    const uint16_t* cells = m_pUpper.get();
    const std::size_t n = CellCount();
    int64_t layers = 0;
    for (std::size_t i = 0; i < n; ++i)
        layers += std::clamp(int(int16_t(cells[i])), g, h) - g;
    return double(layers) * m_LayerT * m_PixelX * m_PixelY;
}

bool CZBuffer::SliceRect(int32_t& firstRow, int32_t* bandStarts, int32_t& rightExtent,
                         int32_t* bandEnds, float z, int gap) const {
    if (!(m_LayerT > 0) || !m_pUpper)
        return false;
    const double layer = std::trunc(double(z) / m_LayerT);
    if (!(layer <= m_LayerCount))
        return false;
    const std::size_t bytes = CellCount() / 8;
    std::vector<uint8_t> mask(bytes);
    if (!LayerMask(mask.data(), int(std::max(layer, -1.0)), nullptr))
        return false;
    return GetSliceRect(firstRow, bandStarts, rightExtent, bandEnds, gap, mask.data(), m_Width / 8,
                        int32_t(bytes)) != 0;
}
