// What a prepared model answers about itself: layer and memory sizes, bounds,
// material volumes of the model, its bands and coats and the support column,
// the slice rectangle, and the outline fill of a finished layer.
#include "SliceMgr.h"

#include "PixelOffsetter.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/SLCDatabase.h"
#include "TriangleZIndex.h"
#include "ZBuffer.h"

#include <algorithm>

// Rows hold one bit a pixel, padded to whole 32-bit words: a width of 100 gives (100 + 31) / 32 =
// 4 words, so 16 bytes a row. The width handed back is the unpadded one.
void CSliceMgr::GetBufferSize(int& bytes, int& width, int& height) const {
    width = m_pProps->Width;
    height = m_pProps->Height;
    bytes = (width + 31) / 32 * 4 * height;
}

void CSliceMgr::GetModelBounds(double& minX, double& maxX, double& minY, double& maxY, double& minZ,
                               double& maxZ) {
    // A top of exactly 0 marks the bounds as not yet read. The volume methods below read
    // m_Bounds[4] as it stands and do not trigger this read, so the bounds must be filled before
    // them.
    if (m_Bounds[5] == 0) {
        double* b = m_Bounds;
        if (m_pDatabase && m_pDatabase->m_nVertices > 0)
            m_pDatabase->GetBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
        else if (m_pSlcDatabase && m_pSlcDatabase->LayerCount() > 0)
            m_pSlcDatabase->GetBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
        // Without a model (a Z-buffer set-up) the bounds stay 0.
    }
    minX = m_Bounds[0], maxX = m_Bounds[1], minY = m_Bounds[2];
    maxY = m_Bounds[3], minZ = m_Bounds[4], maxZ = m_Bounds[5];
}

int64_t CSliceMgr::GetDatabaseBytes() const {
    if (!m_pDatabase)
        return 0;
    // A vertex counts 12 bytes in float form and 6 otherwise. The 64-bit factor keeps the products
    // from overflowing on large meshes.
    const int64_t perVertex = m_pDatabase->m_pVertices ? 12 : 6;
    return perVertex * m_pDatabase->m_nVertices + 24 * int64_t(m_pDatabase->m_nTriangles);
}

int64_t CSliceMgr::GetBufferBytes() const {
    const int64_t W = m_pProps->Width, H = m_pProps->Height;
    const int64_t N = W * H;
    // N is a map of one byte a pixel, B a packed bit layer with padded rows: 100 x 10 pixels give
    // N = 1000 and B = 128 * 10 / 8 = 160.
    const int64_t B = ((W + 31) & ~int64_t(31)) * H / 8;
    int64_t sum = 0;
    if (const CZBuffer* z = m_pZBuf.get()) {
        for (const void* map :
             {static_cast<const void*>(z->m_pUpper.get()), static_cast<const void*>(z->m_pLower),
              static_cast<const void*>(z->m_pVertical.get()),
              static_cast<const void*>(z->m_pHollow.get()),
              static_cast<const void*>(z->m_pUnderside.get())})
            if (map)
                sum += 2 * N;
        // Map entries take one byte while the depth is below 256, two from there on.
        if (z->m_pShortMap)
            sum += z->m_ShortDepth < 256 ? N : 2 * N;
        if (z->m_pLongMap)
            sum += z->m_LongDepth < 256 ? N : 2 * N;
        // When m_pLower is set, its 2 * N is already in the sum, so the block adds nothing more.
        if (z->m_pCoatBlock && !z->m_pLower)
            sum += 2 * N;
    }
    if (m_pOffsetter && m_pOffsetter->IsReady())
        sum += 3 * int64_t(m_pOffsetter->PixelCount());
    if (m_pOffsetterLow && m_pOffsetterLow->IsReady())
        sum += int64_t(m_pOffsetterLow->PixelCount());
    for (bool present : {m_pFineGrid != nullptr, m_pOutline != nullptr, bool(m_pTemp1),
                         bool(m_pCoats), bool(m_pTemp2)})
        if (present)
            sum += B;
    if (m_pHeights)
        sum += N;
    if (m_pHeights2)
        sum += N;
    // With an interface width, the height map is charged even before it exists; if it does exist,
    // it was added above and must not count twice.
    if (float(m_pProps->InterfWidthX) != 0) {
        if (!m_pHeights)
            sum += N;
        if (!m_pZBuf || !m_pZBuf->m_pWork)
            sum += N;
    }
    return sum + 3 * B;
}

double CSliceMgr::GetModelVolume() const {
    if (m_pDatabase)
        return m_pDatabase->GetVolume(float(m_Bounds[4]));
    if (m_pSlcDatabase)
        return m_pSlcDatabase->m_Volume;
    return 0;
}

double CSliceMgr::GetVolumeBetween(double from, double to) const {
    if (!m_pDatabase)
        return 0;
    // Without a mesh slicer the range is ignored and the volume of the whole model comes back.
    if (!m_pMeshSlicer)
        return m_pDatabase->GetVolume(float(m_Bounds[4]));
    const double bottom = float(m_Bounds[4]);
    return m_pDatabase->GetVolumeBetween(*m_pMeshSlicer, std::max(from, bottom), to,
                                         m_pDatabase->m_bUseSse != 0);
}

double CSliceMgr::GetSupportVolume(float& out, double from, double to) const {
    // Set before the early returns, so the caller finds 0 there whichever one is taken.
    out = 0;
    const double z0 = m_Bounds[4];
    if (to < z0 && to > from)
        return 0; // the whole interval lies below the model
    if (!m_pZBuf)
        return 0;
    // The Z-buffer takes heights above the model's bottom: with z0 = 5, the range 3 to 12 becomes
    // 0 to 7.
    return m_pZBuf->VolumeBetween(out, std::max(0.0, from - z0), std::max(0.0, to - z0));
}

double CSliceMgr::GetBandVolumes(double& outFine, double from, double to) {
    // The cache answers only the range and the record it was computed for.
    if (m_bBandVolumesValid && m_BandFrom == from && m_BandTo == to) {
        outFine = m_BandVolumes[1];
        return m_BandVolumes[0];
    }
    const SliceProperties& p = *m_pProps;
    const bool upward = p.Style == 2;
    const float fillModel = p.FillFractionModel, fillSupport = p.FillFractionSupport;
    // A fraction of 0 or 1 needs no band of its own; only a partial fill strictly between them
    // does.
    const bool modelBand = fillModel > 0 && fillModel < 1;
    const bool supportBand = fillSupport > 0 && fillSupport < 1;
    // A mesh uses all three widths and the upward flag; layer data knows only the sideways width.
    auto band = [&](double side, double top, double bottom, bool upwardOnly) {
        if (m_pDatabase)
            return m_pDatabase->GetCoatVolume(from, to, side, top, bottom, upwardOnly);
        if (m_pSlcDatabase)
            return m_pSlcDatabase->GetBandVolume(from, to, side);
        return 0.0;
    };
    m_BandVolumes[0] = band(p.InterfWidthX, p.InterfWidthZDown, p.InterfWidthZUp, upward);
    m_BandVolumes[1] = band(p.FineOutlineXY, p.FineOutlineZ, p.FineOutlineZ, upward);
    // These last two are only stored here, not returned. They share their widths and differ in the
    // upward flag.
    m_BandVolumes[2] = modelBand ? band(p.LessOutlineXY, p.LessOutlineZ, p.LessOutlineZ, false) : 0;
    m_BandVolumes[3] =
        supportBand ? band(p.LessOutlineXY, p.LessOutlineZ, p.LessOutlineZ, upward) : 0;
    m_bBandVolumesValid = true;
    m_BandFrom = from;
    m_BandTo = to;
    outFine = m_BandVolumes[1];
    return m_BandVolumes[0];
}

// Takes over just the fields listed here; the Z widths of the bands and the LessOutline values
// stay those of the set-up.
void CSliceMgr::CopyEstimateFields(const SliceProperties& props) {
    SliceProperties& p = *m_pProps;
    p.InterfWidthX = props.InterfWidthX;
    p.FineOutlineXY = props.FineOutlineXY;
    p.FillFractionModel = props.FillFractionModel;
    p.FillFractionSupport = props.FillFractionSupport;
    // The count is copied unclamped, so code that indexes the coat arrays by it has to clamp it
    // first, as the loop below does.
    p.CoatCount = props.CoatCount;
    // Only the coats the new record has: the rest keep the values of the set-up.
    const int coats = props.ClampedCoatCount();
    for (int i = 0; i < coats; ++i) {
        p.CoatValue1[i] = props.CoatValue1[i];
        p.CoatValue2[i] = props.CoatValue2[i];
        p.CoatValue3[i] = props.CoatValue3[i];
    }
    if (coats > 0) {
        p.Coat0Value4 = props.Coat0Value4;
        p.Coat0Value5 = props.Coat0Value5;
        p.Coat0Value6 = props.Coat0Value6;
    }
    p.CompositeB.PhaseZ = props.CompositeB.PhaseZ;
    // The band volumes depend on these widths and fractions.
    m_bBandVolumesValid = false;
}

// Gives the volume of coats 0 to i together, not of coat i alone: thicknesses of 0.2 and 0.3 make
// a shell of 0.5 for i = 1. A negative i sums nothing and yields 0.
double CSliceMgr::GetCoatVolume(int i, double from, double to) const {
    const SliceProperties& p = *m_pProps;
    const int last = std::min(i, SliceProperties::kMaxCoats - 1);
    float sx = 0, sy = 0, sz = 0;
    for (int k = 0; k <= last; ++k) {
        sx += p.CoatValue1[k];
        sy += p.CoatValue2[k];
        sz += p.CoatValue3[k];
    }
    double side = std::max(sx, sy);
    if (!(sz > 0) && !(side > 0))
        return 0;
    const double t = p.LayerThickness, px = p.PixelSizeX;
    // Once either sum is positive, the other is raised to at least one layer or one pixel: sz = 0
    // with a layer of 0.1 gives a top of 0.1.
    const double top = std::max(double(sz), t);
    side = std::max(side, px);
    if (m_pDatabase)
        return m_pDatabase->GetCoatVolume(from, to, side, top, top, false);
    if (m_pSlcDatabase)
        return m_pSlcDatabase->GetBandVolume(from, to, side);
    return 0;
}

bool CSliceMgr::GetSliceRect(int32_t& firstRow, int32_t* bandStarts, int32_t& rightExtent,
                             int32_t* bandEnds, float z, int gap) const {
    // Without a Z-buffer the outputs are left untouched.
    return m_pZBuf && m_pZBuf->SliceRect(firstRow, bandStarts, rightExtent, bandEnds, z, gap);
}

bool CSliceMgr::FillOutline(uint8_t* model, uint8_t* support, uint8_t* third, bool record) {
    if (!m_pZBuf || !model || !support || !third)
        return false;
    const double band = m_pProps->InterfWidthX;
    if (!m_pZBuf->EdgeBand(band, band, model, support, nullptr))
        return false;
    const std::size_t n = LayerBytes();
    // Model wins over support, and both win over third. With m = 1100 and s = 0110, support
    // becomes 0010, model the union 1110, and third loses 1110. Both bytes are read before either
    // is written, as each result needs the old pair.
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t m = model[i], s = support[i];
        support[i] = uint8_t(s & ~m);
        model[i] = uint8_t(m | s);
        third[i] = uint8_t(third[i] & ~(m | s));
    }
    if (record) {
        // A window of 10 layers gives a depth of 9; a window of 0 means the full depth of the
        // Z-buffer.
        const uint16_t depth = m_WindowSize != 0 ? uint16_t(m_WindowSize - 1) : m_pZBuf->m_MaxDepth;
        m_pZBuf->UpdateLayerMaps(model, nullptr, true, depth);
    }
    // Must follow the recording, which needs the union. Taking support out again leaves model as
    // EdgeBand left it: 1110 without 0010 is 1100.
    for (std::size_t i = 0; i < n; ++i)
        model[i] = uint8_t(model[i] & ~support[i]);
    return true;
}
