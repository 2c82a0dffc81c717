// The per-layer coat pass: coats through the ShellModel or through the
// Z-buffer's coat band, the vacancy and air-gap pass, and the share-out of
// the coats when the model is a compound of two materials.
#include "SliceMgr.h"

#include "GridPattern.h"
#include "SliceMgr.h"
#include "ZBuffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// trunc(v) for a count of layers or pixels taken from the record: 0 for
// values that are not numbers or below 0, cut at limit.
int CountOf(double v, int limit) {
    if (!(v > 0))
        return 0;
    return v >= double(limit) ? limit : int(v);
}

} // namespace

int CSliceMgr::CoatSlice(uint8_t* data) {
    const SliceProperties& p = *m_pProps;
    if (!(m_CoatLayers > 0 || p.ClampedCoatCount() > 0))
        return 0;
    if (m_SliceType != -1 && m_SliceType != 8 && m_SliceType != 9)
        return 0;
    if (!m_pModel || !m_pSupport || !m_pThird || !m_pCoats)
        return 0;
    uint8_t* model = m_pModel;
    uint8_t* support = m_pSupport;
    uint8_t* third = m_pThird;

    if (!m_pShellModel) {
        const int n = m_NumSlices - p.CoverLayers;
        if (m_CurLayer < m_CoatLayers || n - m_BottomLayer - m_CurLayer < m_CoatLayers)
            return OffsetSupport(model, support, third, true);
        if (!m_pTemp2 || !m_pZBuf)
            return 0;
        std::memcpy(m_pTemp2.get(), model, LayerBytes());
        const int result = OffsetSupport(model, support, third, true);
        CoatBandSlice(data);
        return result;
    }

    ShellCoatLayer();
    const int result = OffsetSupport(model, support, third, true);
    ClipCoatsToModel(model);
    if (!AnyCompound(p))
        return result;
    RemoveCoatsFromModel(model);
    SplitCompound(int(LayerBytes()), m_CurLayer, model, data, third);
    RestoreCompoundCoats(model, third);
    return result;
}

// m_pTemp2 (K) holds the model as it was before the vacancy pass.
void CSliceMgr::CoatBandSlice(uint8_t* data) {
    const SliceProperties& p = *m_pProps;
    const std::size_t bytes = LayerBytes();
    uint8_t* model = m_pModel;
    uint8_t* third = m_pThird;
    uint8_t* coat = m_pCoats.get();
    uint8_t* K = m_pTemp2.get();
    // The band's width in pixels; a record's width beyond the frame cannot
    // widen the band further, and it bounds the ellipse tables.
    const int frame = std::max(std::max(p.Width, 0), std::max(p.Height, 0));
    const int radius = CountOf(std::ceil(double(p.HollowOutlineXY) / double(p.PixelSizeX)), frame);
    m_pZBuf->CoatBand(K, coat, double(p.CoatValue1[0]), radius, m_pTemp1.get());
    for (std::size_t i = 0; i < bytes; ++i) {
        const uint8_t m = model[i];
        const uint8_t band = K[i];
        model[i] = uint8_t(band & m);
        K[i] = uint8_t(m & ~coat[i] & ~band);
        third[i] |= coat[i];
    }
    SplitCompound(int(bytes), m_CurLayer, K, data, third);
    std::memcpy(coat, model, bytes);
    std::memset(model, 0, bytes);
    if (m_pTemp1)
        std::memset(m_pTemp1.get(), 0, bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        model[i] |= K[i];
    CoatPhaseGrid(data);
}

// The layer lies in the CompositeC band for the first PhaseZ(C) of each
// cycle of PhaseZ(C) + PhaseZ(D), else in the CompositeD band; a cycle
// shorter than a layer keeps every layer in the CompositeC band and applies
// no grid.
void CSliceMgr::CoatPhaseGrid(uint8_t* data) {
    const SliceProperties& p = *m_pProps;
    const double t = p.LayerThickness;
    const float phaseC = p.CompositeC.PhaseZ;
    const float phaseD = p.CompositeD.PhaseZ;
    const int cycle = CountOf((double(phaseC) + double(phaseD)) / t, INT_MAX);
    const bool inC = cycle == 0 || m_CurLayer % cycle < CountOf(double(phaseC) / t, INT_MAX);
    const CompositeGrid& band = inC ? p.CompositeC : p.CompositeD;
    const int kind = inC ? CGridPattern::kCompositeC : CGridPattern::kCompositeD;
    // Selector 0 is the model, 4 the caller's third-material bitmap, any
    // other value third. Without the caller's bitmap its pixels stay with the
    // model, as in the compound split.
    auto target = [&](uint8_t selector) {
        if (selector == 0)
            return m_pModel;
        if (selector == 4)
            return data ? data : m_pModel;
        return m_pThird;
    };
    uint8_t* stay = target(band.Material1);
    uint8_t* moved = target(band.Material2);
    uint8_t* coat = m_pCoats.get();
    if (cycle > 0) {
        CGridPattern grid = CGridPattern::ForRecord(p);
        if (stay == m_pThird || moved == m_pThird)
            grid.ApplyStripeGridA(p, coat, moved, m_CurLayer, 0, kind);
        else
            grid.ApplyGridPattern(p, coat, moved, m_CurLayer, kind, 1);
    }
    const std::size_t bytes = LayerBytes();
    for (std::size_t i = 0; i < bytes; ++i)
        stay[i] |= coat[i];
}
