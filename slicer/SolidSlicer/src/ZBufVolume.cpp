// Read-only services over a prepared upper map: the column volume between two
// heights and the slice rectangle of a layer.
#include "SliceBands.h"
#include "SolidSlicer/SliceRect.h"
#include "ZBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
    int64_t layers = 0;
    if (!m_UpperRowStretches.empty() && m_UpperTop < 32768) {
        // With the summary, and no cell the masks would read as negative, only
        // the stretches' runs hold cells above g (0 <= g): a run whose cells
        // all lie at or below g adds nothing, one whose cells all reach h adds
        // 32 (h - g). The sum is of integers, so it is the same in any order.
        const std::size_t words = std::size_t(m_Width) / 32;
        for (std::size_t row = 0; row < std::size_t(m_Height); ++row)
            for (uint32_t s = m_UpperRowStretches[row]; s < m_UpperRowStretches[row + 1]; ++s) {
                const RunStretch& stretch = m_UpperStretches[s];
                if (int(stretch.top) <= g)
                    continue;
                for (std::size_t k = row * words + stretch.first; k < row * words + stretch.end;
                     ++k) {
                    if (int(m_UpperRunMax[k]) <= g)
                        continue;
                    if (int(m_UpperRunMin[k]) >= h) {
                        layers += 32 * int64_t(h - g);
                        continue;
                    }
                    const uint16_t* run = cells + 32 * k;
                    int sum = 0;
                    for (int i = 0; i < 32; ++i)
                        sum += std::clamp(int(run[i]), g, h) - g;
                    layers += sum;
                }
            }
        return double(layers) * m_LayerT * m_PixelX * m_PixelY;
    }
    const std::size_t n = CellCount();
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
    const int n = int(std::max(layer, -1.0));
    bool found = false;
    if (SummarySliceRect(firstRow, bandStarts, rightExtent, bandEnds, n, gap, found))
        return found;
    const std::size_t bytes = CellCount() / 8;
    std::vector<uint8_t> mask(bytes);
    if (!LayerMask(mask.data(), n, nullptr))
        return false;
    return GetSliceRect(firstRow, bandStarts, rightExtent, bandEnds, gap, mask.data(), m_Width / 8,
                        int32_t(bytes)) != 0;
}

bool CZBuffer::SummarySliceRect(int32_t& firstRow, int32_t* bandStarts, int32_t& rightExtent,
                                int32_t* bandEnds, int n, int gap, bool& found) const {
    // The mask compares cells as signed heights: the summary's unsigned
    // maxima say the same only while no cell reaches 32768, and a layer below
    // 0 sets the empty cells too, which no stretch holds.
    if (m_UpperRowStretches.empty() || n < 0 || m_UpperTop >= 32768 ||
        CellCount() / 8 > std::size_t(INT32_MAX))
        return false;
    // The bounds the mask's scan takes (see GetSliceRect).
    found = false;
    if (!bandEnds)
        return true;
    const int32_t lastAsked = bandEnds[0];
    if (lastAsked < 0)
        return true;
    int64_t rows = m_Height;
    if (lastAsked > 0)
        rows = std::min(rows, int64_t(lastAsked) + 1);
    const int64_t start = std::max(firstRow, 0);
    if (start >= rows)
        return true;
    const std::size_t words = std::size_t(m_Width) / 32;
    const uint16_t* cells = m_pUpper.get();
    const uint32_t* rowStretches = m_UpperRowStretches.data();
    const uint16_t* runMax = m_UpperRunMax.data();
    auto occupied = [&](int64_t row) {
        for (uint32_t s = rowStretches[row]; s < rowStretches[row + 1]; ++s)
            if (int(m_UpperStretches[s].top) > n)
                return true;
        return false;
    };
    // A row is occupied when one of its stretches reaches above the layer;
    // its rightmost cell above the layer lies in the rightmost such stretch,
    // in that stretch's rightmost run that does. Only runs right of the
    // widest row found so far can widen the rectangle.
    int32_t widest = -1; // largest byte index within a row
    auto rowExtent = [&](int32_t row) {
        const std::size_t base = std::size_t(row) * words;
        for (uint32_t s = rowStretches[row + 1]; s-- > rowStretches[row];) {
            const RunStretch& stretch = m_UpperStretches[s];
            if (int(stretch.top) <= n)
                continue;
            for (uint32_t k = stretch.end; k-- > stretch.first && int64_t(k) * 4 + 3 > widest;) {
                if (int(runMax[base + k]) <= n)
                    continue;
                const uint16_t* run = cells + (base + k) * 32;
                int c = 31;
                while (int(run[c]) <= n)
                    --c;
                widest = std::max(widest, int32_t((k * 32 + uint32_t(c)) / 8));
                break;
            }
            return true;
        }
        return false;
    };
    int64_t first = start;
    while (first < rows && !occupied(first))
        ++first;
    if (first >= rows)
        return true;
    int64_t last = rows - 1;
    while (!occupied(last))
        --last;
    SplitSliceBands(int32_t(first), int32_t(last), gap, rowExtent, bandStarts, bandEnds);
    firstRow = int32_t(first);
    rightExtent = (widest + 1) * 8;
    found = true;
    return true;
}
