// Per-height production: the slice type of a height and the recipe of each
// type for the model, support and third bitmaps of the layer.
//
// Layer indices here count from height 0 (n); the window counts from the
// model bottom. The manager works on the bitmaps of the latest slice call,
// so a caller may hand new bitmaps on every call and free the old ones.
#include "SliceMgr.h"

#include "GridPattern.h"
#include "LayerRasterSet.h"
#include "SliceSegments.h"
#include "SolidSlicer/LayerBits.h"
#include "ZBuffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// trunc(v) as an int; heights far outside any model keep their sign.
int TruncIndex(double v) {
    if (!(v == v))
        return INT_MIN;
    return int(std::clamp(std::trunc(v), double(INT_MIN / 2), double(INT_MAX / 2)));
}

bool IsModelType(int type) {
    return type == -1 || (type >= 1 && type <= 3) || type == 8 || type == 9;
}

// The bitmaps of a call become the working bitmaps; holding on to those of an
// earlier call would write into memory the caller may have freed. A null
// argument keeps the working bitmap. False while any of the three is missing.
bool AdoptBitmaps(uint8_t*& model, uint8_t*& support, uint8_t*& third, uint8_t*& workModel,
                  uint8_t*& workSupport, uint8_t*& workThird) {
    if (model)
        workModel = model;
    if (support)
        workSupport = support;
    if (third)
        workThird = third;
    if (!workModel || !workSupport || !workThird)
        return false;
    model = workModel, support = workSupport, third = workThird;
    return true;
}

// A layer that is all third: the footprint of layer n, nothing else.
void AllThird(CZBuffer& zbuf, int n, uint8_t* model, uint8_t* support, uint8_t* third,
              std::size_t bytes) {
    layerbits::Clear(third, bytes);
    zbuf.LayerMask(third, n);
    layerbits::Clear(model, bytes);
    layerbits::Clear(support, bytes);
}

} // namespace

uint8_t* CSliceMgr::SliceScratch() {
    const std::size_t n = LayerBytes();
    if (m_SliceScratch.size() < n)
        m_SliceScratch.assign(n, 0);
    return m_SliceScratch.data();
}

void CSliceMgr::ClearCoatBitmaps() {
    if (m_pCoats && m_nCoatBlocks > 0)
        layerbits::Clear(m_pCoats.get(), LayerBytes() * std::size_t(m_nCoatBlocks));
}

void CSliceMgr::BeginCoverSlice(uint8_t* model, uint8_t* support, uint8_t* third) {
    const SliceProperties& p = *m_pProps;
    const std::size_t bytes = LayerBytes();
    layerbits::Clear(model, bytes);
    layerbits::Clear(third, bytes);
    if (m_CoatLayers > 0 || p.CoatCount != 0)
        ClearCoatBitmaps();
    TopFootprint(support);
}

// The support above the model top: the footprint of the top layer, or of the
// layer below when the top one is empty.
void CSliceMgr::TopFootprint(uint8_t* support) {
    const SliceProperties& p = *m_pProps;
    const std::size_t n = LayerBytes();
    const double t = p.LayerThickness;
    const int bottomLayer = TruncIndex((p.BottomZ + t / 8) / t);
    const int index = int(int16_t(m_NumSlices - p.CoverLayers - bottomLayer - 1));
    layerbits::Clear(support, n);
    m_pZBuf->LayerMask(support, index);
    if (!layerbits::Any(support, n)) {
        layerbits::Clear(support, n);
        m_pZBuf->LayerMask(support, index - 1);
    }
}

int CSliceMgr::DecideSliceType(double& z, int n, int type, bool baseShiftRule) {
    const SliceProperties& p = *m_pProps;
    const double t = p.LayerThickness, bottom = p.BottomZ, c = t / 8;
    const int carpet = p.CarpetLayers, k = p.CarpetTopLayers, pedestal = p.BaseLayers;
    const int saved = m_SliceType;
    if (type == 11)
        return m_SliceType;
    if (type == 4)
        return m_SliceType = 4;
    if (z == 0 && carpet > 0 && saved != 5)
        return m_SliceType = (saved == 6 ? 7 : 6);
    if (z < bottom && (type == -1 || type == 5))
        return m_SliceType = 5;
    if (carpet > 0 && n <= carpet - k)
        return m_SliceType = 8;
    if (carpet > 0 && carpet - k < n && n <= carpet)
        return m_SliceType = 9;
    if (baseShiftRule && p.BaseShift && n > pedestal && bottom - c < z && z < bottom + t / 2)
        z = bottom + t / 2;
    return m_SliceType = (bottom + t / 2 - c > z ? 5 : type);
}

int CSliceMgr::StartSlice(float zIn, uint8_t*& model, uint8_t*& support, uint8_t*& third, int type,
                          bool fromMesh, SliceStart& start) {
    const SliceProperties& p = *m_pProps;
    const double t = p.LayerThickness, c = t / 8;
    if (!(t > 0) || !m_pZBuf || (!fromMesh && !m_pZBuf->m_pUpper))
        return 0;
    double z = zIn;
    if (!std::isfinite(z))
        return -1;
    const int n = TruncIndex((z + c) / t);
    const int a = m_NumSlices - p.CoverLayers;
    if (n == a)
        z += t / 2; // the last layer is cut half a layer higher
    if (!AdoptBitmaps(model, support, third, m_pModel, m_pSupport, m_pThird))
        return 0;
    m_pOutlineZ = nullptr;
    const int saved = m_SliceType;
    const int st = DecideSliceType(z, n, type, fromMesh);
    if (IsModelType(st) && n < a) {
        if (p.SliceMode != m_SliceMode)
            m_Rebuild = true;
        m_SliceMode = p.SliceMode;
    }
    start = SliceStart{z, n, a, LayerBytes(), saved, st};
    return 1;
}

int CSliceMgr::MakeSlice(float zIn, uint8_t* model, uint8_t* support, uint8_t* third, int type) {
    SliceStart start;
    if (const int r = StartSlice(zIn, model, support, third, type, true, start); r != 1)
        return r;
    const auto [z, n, a, bytes, saved, st] = start;
    const SliceProperties& p = *m_pProps;
    const double t = p.LayerThickness, bottom = p.BottomZ;

    if (IsModelType(st) && n < a) {
        const int r = PrepareSlice(z);
        if (r <= 0)
            return r;
    } else if (st == 4) {
        AllThird(*m_pZBuf, n, model, support, third, bytes);
    } else if (n >= a) {
        BeginCoverSlice(model, support, third);
        const int above = p.CoverLayers + n - m_NumSlices;
        if (!p.BaseShift && !p.FineGridAsMaterial) {
            if (above < m_LookDown - m_OutlineDepth) {
                layerbits::MoveAll(support, third, bytes);
            } else {
                const int kind = above < m_OutlineDepth ? CGridPattern::kFineGrid : st;
                LayerGrid().ApplyGridPattern(p, support, third, 0, kind, -1);
            }
        } else if (m_pFineGrid && above < m_OutlineDepth) {
            if (n < m_NumSlices)
                layerbits::Copy(m_pFineGrid, support, bytes);
            else
                m_pZBuf->LayerMapMask(m_pFineGrid, CZBuffer::LayerMap::Long,
                                      uint16_t(std::clamp(n - m_NumSlices + 1, 0, 65535)));
        }
    } else if (st == 5) {
        const double zp = z - (0.625 * t + bottom);
        if (zp >= 0)
            return 0;
        layerbits::Clear(model, bytes);
        const double D = -double(p.PedestalGap);
        double C = 0;
        if (p.BaseShift && double(p.BaseLayers) * t < bottom)
            C = -double(m_OutlineDepth) * t;
        layerbits::Clear(third, bytes);
        layerbits::Clear(support, bytes);
        m_pZBuf->LayerMask(support, 0);
        if (!p.BaseShift)
            LayerGrid().ApplyShellGrid(p, support, third, TruncIndex(1 - zp / t),
                                       GetShellManager());
        if (p.Insertion && p.InsertOnPedestal && m_pZBuf->m_Insertion) {
            if (p.HollowInsertion)
                m_pZBuf->ApplyHollowInsertion(0, support, third);
            else
                m_pZBuf->ApplyInsertion(0, support, third);
            layerbits::AndNot(third, support, bytes);
        }
        if (p.BaseShift && type != 5 && zp > C) {
            if (PrepareSlice(bottom + t / 2) > 0) {
                layerbits::Or(third, model, bytes);
                layerbits::AndNot(support, model, bytes);
                layerbits::Clear(model, bytes);
                if (m_pFineGrid)
                    layerbits::Copy(m_pFineGrid, third, bytes);
            }
        }
        if (zp > D && (m_pDatabase || m_pSlcDatabase)) {
            std::unique_ptr<SliceSegments> segs = CutModelAt(float(bottom + t));
            LayerRasterSet& set = LayerRaster(0);
            InitLayerRaster(set, 0, 0);
            set.RasterizeLayer(*segs, *m_pZBuf, m_SliceMode, 1);
            layerbits::Copy(model, set.ModelBits(), bytes);
            layerbits::Or(third, model, bytes);
            layerbits::AndNot(support, model, bytes);
            layerbits::Clear(model, bytes);
        }
    }

    if (st >= 6 && st <= 9)
        return FinishCarpetBase(st - 6, model, support, third);
    if (type == 11)
        m_SliceType = saved;
    return 1;
}

int CSliceMgr::MakeSliceAlloc(float z, uint8_t** model, uint8_t** support, uint8_t** third,
                              int type) {
    if (!model || !support || !third)
        return 0;
    *model = *support = *third = nullptr;
    const std::size_t bytes = LayerBytes();
    if (bytes == 0)
        return 0;
    std::unique_ptr<uint8_t[]> m(new uint8_t[bytes]()), s(new uint8_t[bytes]()),
        t(new uint8_t[bytes]());
    m_pModel = m.get();
    m_pSupport = s.get();
    m_pThird = t.get();
    int result = 0;
    try {
        result = MakeSlice(z, m.get(), s.get(), t.get(), type);
    } catch (...) {
        m_pModel = m_pSupport = m_pThird = nullptr;
        throw;
    }
    if (result == 0) {
        // Nothing produced: the bitmaps go, and the manager forgets them.
        m_pModel = m_pSupport = m_pThird = nullptr;
        return result;
    }
    if (result < 0) {
        // A height outside the model: the caller gets the bitmaps and frees
        // them. The manager forgets them, so that bitmaps the caller has freed
        // are never worked on.
        m_pModel = m_pSupport = m_pThird = nullptr;
    }
    *model = m.release();
    *support = s.release();
    *third = t.release();
    return result;
}

int CSliceMgr::MakeZBufSlice(float zIn, uint8_t* model, uint8_t* support, uint8_t* third,
                             int type) {
    SliceStart start;
    if (const int r = StartSlice(zIn, model, support, third, type, false, start); r != 1)
        return r;
    const auto [z, n, a, bytes, saved, st] = start;
    const SliceProperties& p = *m_pProps;
    const double t = p.LayerThickness, bottom = p.BottomZ;

    if (IsModelType(st) && n < a) {
        const double band = p.InterfWidthX;
        // The band goes into third from the model bitmap the caller passed.
        layerbits::Clear(third, bytes);
        m_pZBuf->EdgeBand(band, band, model, third, nullptr);
        layerbits::Clear(support, bytes);
        m_pZBuf->LayerMask(support, n);
        layerbits::AndNot(support, model, bytes);
        layerbits::AndNot(support, third, bytes);
        m_CurLayer = n;
    } else if (st == 4) {
        AllThird(*m_pZBuf, n, model, support, third, bytes);
    } else if (n >= a) {
        BeginCoverSlice(model, support, third);
        layerbits::MoveAll(support, third, bytes);
    } else if (st == 5) {
        const double zp = z - (0.625 * t + bottom);
        if (zp >= 0)
            return 0;
        layerbits::Clear(model, bytes);
        layerbits::Clear(third, bytes);
        layerbits::Clear(support, bytes);
        m_pZBuf->LayerMask(support, 0);
    } else if (st == 6) {
        layerbits::Clear(model, bytes);
        layerbits::Clear(support, bytes);
        layerbits::Clear(third, bytes);
        m_pZBuf->LayerMask(third, 0);
    } else if (st == 7) {
        layerbits::Clear(model, bytes);
        layerbits::Clear(third, bytes);
        layerbits::Clear(support, bytes);
        m_pZBuf->LayerMask(support, 0);
    }
    if (type == 11)
        m_SliceType = saved;
    return 1;
}

int CSliceMgr::FinishCarpetBase(int kind, uint8_t* model, uint8_t* support, uint8_t* third) {
    const SliceProperties& p = *m_pProps;
    const std::size_t bytes = LayerBytes();
    if (kind == 0 || kind == 1) {
        layerbits::Clear(third, bytes);
        m_pZBuf->LayerMask(third, 0);
        m_Rebuild = (kind == 0);
        const int r = PrepareSlice(p.BottomZ);
        if (r <= 0)
            return r;
        m_Rebuild = false;
        layerbits::Copy(model, m_pModel, bytes);
        // support and third both take the footprint of the whole model.
        layerbits::Clear(third, bytes);
        m_pZBuf->LayerMask(third, 0);
        layerbits::Copy(support, third, bytes);
        ShrinkSlice(support, p.CarpetProtectorXY);
        layerbits::AndNot(third, model, bytes);
        layerbits::AndNot(third, support, bytes);
        layerbits::AndNot(support, model, bytes);
        if (kind == 0)
            LayerGrid().ApplyGridPattern(p, model, third, m_CurLayer, CGridPattern::kCarpetGrid, 1);
        layerbits::Or(support, model, bytes);
        layerbits::Clear(model, bytes);
    } else if (kind == 3) {
        uint8_t* M = SliceScratch();
        layerbits::Clear(M, bytes);
        m_pZBuf->LayerMask(M, int(p.CarpetLayers) - int(p.BaseLayers) + 1);
        for (std::size_t i = 0; i < bytes; ++i)
            M[i] = uint8_t((support[i] | third[i]) & ~M[i]);
        layerbits::Or(support, M, bytes);
        layerbits::AndNot(third, M, bytes);
        if (m_pZBuf->m_Insertion && p.Insertion) {
            const int layer = int(int16_t(m_CurLayer));
            if (p.HollowInsertion)
                m_pZBuf->ApplyHollowInsertion(layer, support, third);
            else
                m_pZBuf->ApplyInsertion(layer, support, third);
            layerbits::AndNot(third, support, bytes);
        }
    }
    return 1;
}

bool CSliceMgr::ShrinkSlice(uint8_t* bitmap, float d) {
    const SliceProperties& p = *m_pProps;
    if (!bitmap || !(p.PixelSizeX > 0) || !(p.PixelSizeY > 0) || !(d == d))
        return false;
    // A negative width would grow the bitmap; it shrinks by nothing instead.
    const int bx = std::max(0, TruncIndex(d / p.PixelSizeX + 0.49));
    const int by = std::max(0, TruncIndex(d / p.PixelSizeY + 0.49));
    if (bx == 0 && by == 0)
        return true;
    const std::size_t rowBytes = std::size_t((std::max(p.Width, 0) + 31) & ~31) / 8;
    const int H = std::max(p.Height, 0);
    const std::size_t bytes = rowBytes * std::size_t(H);
    const auto row = [&](const uint8_t* b, int r) { return b + std::size_t(r) * rowBytes; };
    int first = -1, last = -1;
    for (int r = 0; r < H; ++r)
        if (layerbits::Any(row(bitmap, r), rowBytes)) {
            if (first < 0)
                first = r;
            last = r;
        }
    if (first < 0 || first == last)
        return false;

    // Horizontal pass: every run of non-empty bytes loses bx / 8 whole bytes
    // at each end and its end bytes are shifted inwards by the rest. Every
    // row and (below) every byte column takes part: leaving out the end rows
    // or the last column would wipe material far from any edge on one side
    // only, and the erosion would no longer be symmetric.
    std::vector<uint8_t> A(bytes, 0);
    const int shift = bx % 8;
    const std::size_t cut = std::size_t(bx / 8);
    for (int r = first; r <= last; ++r) {
        const uint8_t* in = row(bitmap, r);
        uint8_t* out = A.data() + std::size_t(r) * rowBytes;
        std::size_t s = 0;
        while (s < rowBytes) {
            if (!in[s]) {
                ++s;
                continue;
            }
            std::size_t e = s;
            while (e < rowBytes && in[e])
                ++e;
            if (e >= s + 1 + 2 * cut) {
                const std::size_t lo = s + cut, hi = e - 1 - cut;
                for (std::size_t i = lo + 1; i < hi; ++i)
                    out[i] = 0xFF;
                out[lo] = uint8_t(in[lo] >> shift);
                out[hi] |= uint8_t(in[hi] << shift);
            }
            s = e;
        }
    }
    // Vertical pass: every column run of non-empty bytes keeps its rows from
    // by above its start to by below its end.
    std::vector<uint8_t> Bm(bytes, 0);
    for (std::size_t col = 0; col < rowBytes; ++col) {
        int r = 0;
        while (r < H) {
            if (!row(bitmap, r)[col]) {
                ++r;
                continue;
            }
            int end = r;
            while (end < H && row(bitmap, end)[col])
                ++end;
            for (int k = r + by; k <= end - 1 - by; ++k)
                Bm[std::size_t(k) * rowBytes + col] = A[std::size_t(k) * rowBytes + col];
            r = end;
        }
    }
    std::memcpy(bitmap, Bm.data(), bytes);
    return true;
}
