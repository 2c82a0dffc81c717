// The outline in Z of the fine grid and the less-density band near the
// model's surface, with its dither.
#include "SliceMgr.h"

#include "ZBuffer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr double kFillFractionOff = 0.00001; // fill fractions below this are off

// The Z-buffer's distance maps and masks cover its own frame; they are used on
// the layer bitmaps only when that frame is the layer's.
bool SameFrame(const CZBuffer& zbuf, std::size_t layerBytes) {
    return std::size_t(std::max(zbuf.m_Width, 0)) * std::size_t(std::max(zbuf.m_Height, 0)) / 8 ==
           layerBytes;
}

} // namespace

int CSliceMgr::UnionOutlineZ() {
    if (m_LookDown + m_LookUp == 0)
        return 0;
    const std::size_t bytes = LayerBytes();
    if (!m_pSupport || !m_pThird || !m_pZBuf || bytes == 0 || !SameFrame(*m_pZBuf, bytes))
        return 0;
    uint8_t* within = GetTempArray(true);
    for (std::size_t i = 0; i < bytes; ++i)
        within[i] = m_pSupport[i] | m_pThird[i];

    if (m_OutlineDepth > 0) {
        if (m_pFineGrid) {
            m_pOutlineZ = m_pFineGrid;
        } else {
            // One bitmap of the manager's own, reused from layer to layer.
            if (m_OutlineZOwn.size() != bytes)
                m_OutlineZOwn.assign(bytes, 0);
            m_pOutlineZ = m_OutlineZOwn.data();
        }
        std::memcpy(m_pOutlineZ, m_pThird, bytes);
        m_pZBuf->LayerMapMask(m_pOutlineZ, CZBuffer::LayerMap::Long, uint16_t(m_OutlineDepth));
    }
    if (m_OutlineDepth < m_LookDown)
        m_pZBuf->LayerMapMask(m_pThird, CZBuffer::LayerMap::Short, uint16_t(m_LookDown));

    for (std::size_t i = 0; i < bytes; ++i) {
        if (m_OutlineDepth > 0)
            m_pOutlineZ[i] &= within[i];
        m_pThird[i] &= within[i];
    }
    return 1;
}

int CSliceMgr::RandomFill() {
    const SliceProperties& p = *m_pProps;
    const double fm = p.FillFractionModel, fs = p.FillFractionSupport;
    if (m_ShellDepth <= 0 || m_CoatLayers != 0 ||
        !(fm >= kFillFractionOff || fs >= kFillFractionOff))
        return 0;
    // The first and last m_ShellDepth layers of the model are left whole.
    const int N = m_NumSlices - p.CoverLayers;
    if (m_CurLayer < m_ShellDepth || N - m_BottomLayer - m_CurLayer < m_ShellDepth)
        return 0;
    const std::size_t bytes = LayerBytes();
    if (!m_pModel || !m_pSupport || !m_pThird || !m_pZBuf || !m_pCoats || !m_pTemp2 || bytes == 0 ||
        !SameFrame(*m_pZBuf, bytes))
        return 0;

    // Footprint of the layer m_ShellDepth above: what lies outside it is near
    // the top surface and never thinned. A layer above the map has none.
    uint8_t* above = GetTempArray(true);
    if (!m_pZBuf->LayerMask(above, m_CurLayer + m_ShellDepth))
        std::memset(above, 0, bytes);

    uint8_t* M = m_pCoats.get(); // the first coat block serves as scratch
    uint8_t* S = m_pTemp2.get();
    std::memcpy(M, m_pModel, bytes);
    const std::size_t cells = std::size_t(m_pZBuf->m_Width) * std::size_t(m_pZBuf->m_Height);
    if (m_nBandHolderCells != cells) {
        m_pBandHolder.reset();
        m_nBandHolderCells = cells;
    }
    if (!m_pZBuf->BandMasks(M, S, m_pBandHolder, m_pHeights2, p.LessOutlineXY, p.LessGradOutlineXY,
                            0, true))
        return 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        M[i] |= uint8_t(~above[i]);
        S[i] |= uint8_t(~above[i]);
    }

    m_Random.Seed(0);
    if (fm > kFillFractionOff) {
        // The band masks measure the graded band only when it is at least a
        // pixel wide; otherwise the holder holds bitmaps, not distances, and
        // the whole band takes the row pattern of distance 0.
        if (!(double(p.LessGradOutlineXY) >= double(p.PixelSizeX)))
            std::memset(m_pBandHolder.get(), 0, cells);
        DitherBits(M, 1.0 - fm, m_pBandHolder.get());
    } else {
        std::memset(M, 0, bytes);
    }
    if (fs > kFillFractionOff)
        DitherBits(S, 1.0 - fs, nullptr);
    else
        std::memset(S, 0, bytes);

    for (std::size_t i = 0; i < bytes; ++i) {
        m_pModel[i] &= uint8_t(~M[i]);
        m_pSupport[i] &= uint8_t(~S[i]);
        m_pThird[i] &= uint8_t(~S[i]);
    }
    return 0;
}

void CSliceMgr::DitherBits(uint8_t* bitmap, double x, const uint8_t* values) {
    if (!bitmap)
        return;
    const SliceProperties& p = *m_pProps;
    const int W = (std::max(int(p.Width), 0) + 31) & ~31, H = std::max(int(p.Height), 0);
    // Draws of 0..32767 from the model's own source, on every platform.
    const int a = int(x * CModelRandom::kMax);
    auto bit = [bitmap](std::size_t i) { return (bitmap[i >> 3] >> (7 - (i & 7))) & 1; };
    auto put = [bitmap](std::size_t i, bool on) {
        const uint8_t mask = uint8_t(0x80u >> (i & 7));
        bitmap[i >> 3] = on ? uint8_t(bitmap[i >> 3] | mask) : uint8_t(bitmap[i >> 3] & ~mask);
    };

    if (!values) {
        const std::size_t pixels = std::size_t(W) * std::size_t(H);
        for (std::size_t i = 0; i < pixels; ++i)
            put(i, !bit(i) && m_Random.Next() < a);
        return;
    }

    // b: the graded band's width in pixels. Without a band (b of 0) there is
    // no ramp to divide along, and every clear pixel takes the row pattern.
    const double px = p.PixelSizeX;
    const double g = px > 0 ? double(p.LessGradOutlineXY) / px + 0.5 : 0.0;
    const int b = g >= 1 && g < 1e9 ? int(g) : 0;
    const int c = int(x * 1000);
    for (int r = 0; r < H; ++r) {
        int64_t d = m_Random.Next();
        for (int k = 0; k < W; ++k, d += c) {
            const std::size_t i = std::size_t(r) * std::size_t(W) + std::size_t(k);
            if (bit(i)) {
                put(i, false);
                continue;
            }
            const int v = values[i];
            if (b > 0 && v != 0 && v != b) {
                const int64_t share = int64_t(a) - int64_t(a) * (b - v) / b;
                put(i, m_Random.Next() < share);
            } else {
                put(i, d % 1000 < c);
            }
        }
    }
}
