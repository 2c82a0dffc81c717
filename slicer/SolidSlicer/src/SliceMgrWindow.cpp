// The layer window: the cut layers around the current one, the distance maps
// and the shell and vacancy stacks they feed, and the rasterisation of the
// current layer into the manager's three bitmaps.
//
// A caller that walks up one layer at a time costs one cut per call: the
// layer entering the window. Every other move rebuilds the window from its
// first layer. The raster sets are the manager's own and are initialised
// again for every layer, so the walk allocates no layer bitmap after its
// first call.
#include "SliceMgr.h"

#include "GridPattern.h"
#include "LayerRasterSet.h"
#include "PrepProgress.h"
#include "SliceSegments.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/LayerBits.h"
#include "SolidSlicer/SLCDatabase.h"
#include "TriangleZIndex.h"
#include "ZBuffer.h"
#include "platform/Debug.h"

#include "PixOffset/VacancyModel.h"
#include "ShellCore/ShellModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The passes that run on a rasterised layer belong to the finishing and coat
// work of the manager; a manager without them still produces its layers.
template <class M> void RunFinishSlice(M& m) {
    if constexpr (requires { m.FinishSlice(); })
        m.FinishSlice();
}

template <class M> void RunUnionOutlineZ(M& m) {
    if constexpr (requires { m.UnionOutlineZ(); })
        m.UnionOutlineZ();
    else if constexpr (requires { m.UnionOutlineZ(0); })
        m.UnionOutlineZ(0);
}

} // namespace

// ---- Cutting and rasterising one layer ----

std::unique_ptr<SliceSegments> CSliceMgr::CutModelAt(float height) {
    auto segs = std::make_unique<SliceSegments>();
    segs->m_fZ = height;
    if (m_pSlcDatabase) {
        if (m_pSlcDatabase->FindLayer(height))
            m_pSlcDatabase->TakeLayerContours(height, segs.get());
    } else if (m_pDatabase && m_pMeshSlicer) {
        m_pMeshSlicer->Advance(height);
        m_pDatabase->CutLayer(height, m_pMeshSlicer->GetActiveCount(), m_pMeshSlicer->GetActive(),
                              segs.get());
    }
    return segs;
}

std::unique_ptr<SliceSegments> CSliceMgr::CutWindowLayer(int layer) {
    const double t = m_pProps->LayerThickness, bottom = m_pProps->BottomZ;
    double z = bottom + double(layer) * t;
    // The first two layers are both cut one layer above the bottom: a plane
    // at the bottom itself would only touch the model's underside.
    if (z >= 0)
        z = std::max(z, bottom + t);
    return CutModelAt(float(z));
}

LayerRasterSet& CSliceMgr::LayerRaster(int which) {
    uint8_t* work = reinterpret_cast<uint8_t*>(m_pHeights);
    std::unique_ptr<LayerRasterSet>& set = m_pLayerRasters[which];
    // A set borrows the work area of the Z-buffer object; a new set-up gives a
    // new area, so the set is made again rather than left pointing at the old.
    if (!set || m_pRasterWork[which] != work) {
        set = std::make_unique<LayerRasterSet>(work);
        m_pRasterWork[which] = work;
        // The entering layer's set and the current layer's walk heights a
        // layer apart over the same Z-buffer: they keep its runs together.
        const int partner = which == 0 ? 2 : which == 2 ? 0 : -1;
        if (partner >= 0 && m_pLayerRasters[partner] && m_pRasterWork[partner] == work) {
            set->ShareRunWords(*m_pLayerRasters[partner]);
            // The entering layer's support is the current layer's of the
            // next call.
            if (which == 0)
                set->CarrySupportTo(*m_pLayerRasters[2]);
            else
                m_pLayerRasters[0]->CarrySupportTo(*set);
        }
    }
    return *set;
}

void CSliceMgr::InitLayerRaster(LayerRasterSet& set, int layer, uint8_t assemble) {
    const SliceProperties& p = *m_pProps;
    set.Init(p.Width, p.Height, p.PixelSizeX, p.PixelSizeY, p.OriginX, p.OriginY, layer,
             p.InterfWidthX, 0, 1, 0, assemble);
    set.m_pOutlineCopy = nullptr;
}

LayerRasterSet& CSliceMgr::RasterizeWindowLayer(LayerRasterSet& set, SliceSegments& segs, int layer,
                                                uint8_t* outline) {
    InitLayerRaster(set, layer, m_pProps->DigitalOffset ? 0 : 1);
    set.m_pOutlineCopy = outline;
    set.RasterizeLayer(segs, *m_pZBuf, m_SliceMode, 1);
    set.m_pOutlineCopy = nullptr;
    return set;
}

uint8_t* CSliceMgr::UnionOf(LayerRasterSet& set) {
    // Without a second bitmap the model bitmap is the union.
    if (set.SecondIsClear())
        return set.ModelBits();
    const std::size_t n = LayerBytes();
    if (m_UnionBits.size() < n)
        m_UnionBits.assign(n, 0);
    layerbits::Union(m_UnionBits.data(), set.ModelBits(), set.SecondBits(), n);
    return m_UnionBits.data();
}

void CSliceMgr::PutToDepth(LayerRasterSet& set, int layer, int depth, bool withSecond) {
    if (depth == 2 * m_CoatLayers && m_pShellModel.get()) {
        PutShellSlice(layer, 0, set.ModelBits());
        if (m_TwoMaterialShells && set.Support())
            PutShellSlice(layer, 1, set.Support());
        return;
    }
    const uint16_t d = uint16_t(std::clamp(depth, 0, 65535));
    // The support is asked for only where the maps read it: the layer set
    // builds it on demand.
    m_pZBuf->UpdateLayerMaps(
        UnionOf(set), withSecond && m_pZBuf->LayerMapsReadSecond(d) ? set.Support() : nullptr, true,
        d);
}

void CSliceMgr::PushEmptyDepth(int depth, bool decrement) {
    m_pZBuf->UpdateLayerMaps(nullptr, nullptr, decrement, uint16_t(std::clamp(depth, 0, 65535)));
}

// ---- The window ----

int CSliceMgr::PrepareSlice(double z) {
    if (!m_pZBuf || !m_pModel || !m_pSupport || !m_pThird)
        return 0;
    if (!m_pSlcDatabase && !(m_pDatabase && m_pMeshSlicer))
        return 0;
    const SliceProperties& p = *m_pProps;
    const double t = p.LayerThickness, bottom = p.BottomZ;
    if (!(t > 0))
        return 0;
    const int N = m_NumSlices - p.CoverLayers;
    const double layerValue = std::trunc((z - bottom + t / 8) / t);
    if (!(layerValue >= 0) || !(layerValue <= double(N) - 1))
        return -1;
    const int o = int(layerValue);

    const int V = m_VacancyLayers;
    const int down = std::max({m_LookDown, m_ShellDepth, V});
    const int up = std::max({m_LookUp, m_ShellDepth, V});
    const int e = m_LookUp - m_OutlineDepth, f = m_LookDown - m_OutlineDepth;
    const int g = std::min(m_LookUp, m_ShellDepth), h = std::min(m_LookDown, m_ShellDepth);
    const int l = std::min(m_LookUp, m_CoatLayers), m = std::min(m_LookDown, m_CoatLayers);
    const int v = std::max(o - down, 0), w = std::min(o + up, N - 1), B = o - v;
    const int Q = down + up;
    const int S = std::min(2 * m_ShellDepth, m_LookDown + m_LookUp);
    const int O = m_LookDown + m_LookUp - 2 * m_OutlineDepth;
    // Every layer of the window has a slot, whatever the look ranges.
    const int capacity = std::max(m_WindowSize, up + down + 1);
    if (int(m_Window.size()) < capacity)
        m_Window.resize(std::size_t(capacity));

    m_PrevDirection = m_Direction;
    if (m_CurLayer < o) {
        m_Direction = 1;
    } else if (o < m_CurLayer) {
        m_Direction = -1;
    } else if (!m_Rebuild) {
        return RasterizeSlice(nullptr, B) ? 1 : 0;
    }
    int cur = m_CurLayer;
    if (m_Direction == 1 && cur == -5 && o <= 1)
        cur = o - 1; // a first call at layer 0 or 1 counts as a step up
    m_Restart = (o - cur != m_Direction) || (m_WindowFill < w - v) || (m_Direction < 0);
    const int at = m_Direction > 0 ? 1 : 0;

    ShellLib::ShellModel* shells = m_pShellModel.get();
    PixOffset::VacancyModel* vacancies = m_pVacancyModel.get();
    if (shells) {
        platform::debug::Print("PrepareSlice: aSliceIdx=%d\r\n", o);
        shells->PrepareSlice(std::max(o, 0));
    }
    if (vacancies)
        vacancies->PrepareSlice(std::max(o, 0));

    LayerRasterSet* handed = nullptr;
    try {
        if (m_Restart || m_Rebuild) {
            const int F = w - v;
            const int firstExact = std::max(B - f, 0);
            const int outlineEnd = std::min(B + e, F);
            const int shellLo = std::max(B - std::max(h, m), 0);
            const int shellHi = std::min(B + std::max(g, l), F);
            const int vacLo = std::max(B - V, 0), vacHi = std::min(F, B + V);

            m_pCurContours = nullptr;
            m_pLooseCut.reset();
            for (auto& slot : m_Window)
                slot.reset();
            m_WindowFill = 0;
            if (m_pMeshSlicer)
                m_pMeshSlicer->Reset();
            m_pZBuf->ClearLayerMaps();

            LayerRasterSet& set = LayerRaster(0);
            const auto feed = [&](int slot) {
                if (m_ShellDepth > 0 && slot >= shellLo && slot <= shellHi)
                    PutToDepth(set, v + slot, S, true);
                if (V > 0 && vacancies && slot >= vacLo && slot <= vacHi)
                    vacancies->PutModelSlice(v + slot, set.ModelBits());
            };
            const auto progress = [&](int slot) {
                ReportPrepProgress(10, p.ModelId, F > 0 ? float(slot) / float(F) : 1.0f);
            };
            // Far layers only age the long map: one cut stands for a batch.
            const int batch = shells ? 1 : 10;
            for (int slot = 0; slot < firstExact; slot += batch) {
                {
                    std::unique_ptr<SliceSegments> segs = CutWindowLayer(v + slot);
                    RasterizeWindowLayer(set, *segs, v + slot, nullptr);
                }
                const int end = std::min(slot + batch, firstExact);
                for (int s = slot; s < end; ++s) {
                    PutToDepth(set, v + s, Q, true);
                    feed(s);
                }
                progress(end);
            }
            for (int slot = firstExact; slot <= F; ++slot) {
                std::unique_ptr<SliceSegments> segs = CutWindowLayer(v + slot);
                RasterizeWindowLayer(set, *segs, v + slot, nullptr);
                PutToDepth(set, v + slot, Q, true);
                if (m_OutlineDepth > 0 && slot <= outlineEnd)
                    m_pZBuf->UpdateLayerMaps(UnionOf(set), nullptr, true,
                                             uint16_t(std::clamp(O, 0, 65535)));
                feed(slot);
                if (slot >= B && F < capacity)
                    m_Window[std::size_t(slot)] = std::move(segs);
                progress(slot);
            }
            m_WindowFill = F + 1;
            m_CurLayer = o;
            m_Restart = false;
            m_Rebuild = false;
        } else {
            // One layer up: the layer entering the window is cut.
            LayerRasterSet& set = LayerRaster(0);
            std::unique_ptr<SliceSegments> entering;
            if (o + up < N) {
                entering = CutWindowLayer(w);
                RasterizeWindowLayer(set, *entering, w, nullptr);
                PutToDepth(set, w, Q, true);
            }
            if (down + at - 1 < o) {
                // The window start moves: every entry shifts down one slot.
                m_Window.front().reset();
                std::rotate(m_Window.begin(), m_Window.begin() + 1, m_Window.end());
                if (entering) {
                    const int slot = std::max(m_WindowFill - 1, 0);
                    m_Window[std::size_t(slot)] = std::move(entering);
                    m_WindowFill = slot + 1;
                } else if (m_WindowFill > 0) {
                    --m_WindowFill;
                }
            } else {
                const int slot = up + o - v;
                if (slot < capacity)
                    m_Window[std::size_t(slot)] = std::move(entering);
                if (m_WindowFill < capacity)
                    ++m_WindowFill;
            }
            const auto kept = [&](int slot) -> SliceSegments* {
                if (slot < 0 || slot > up + down || slot >= m_WindowFill || slot >= capacity)
                    return nullptr;
                return m_Window[std::size_t(slot)].get();
            };
            if (V > 0 && vacancies) {
                if (SliceSegments* segs = kept(B + V)) {
                    RasterizeWindowLayer(set, *segs, o + V, nullptr);
                    vacancies->PutModelSlice(o + V, set.ModelBits());
                }
            }
            if ((m_ShellDepth >= 1 &&
                 (double(p.FillFractionModel) > 0 || double(p.FillFractionSupport) > 0)) ||
                m_CoatLayers >= 1) {
                if (SliceSegments* segs = kept(B + std::max(g, l))) {
                    RasterizeWindowLayer(set, *segs, o + l, nullptr);
                    PutToDepth(set, o + m_CoatLayers, S, true);
                } else if (S != 2 * m_CoatLayers) {
                    PushEmptyDepth(S, h + at - 1 < o);
                }
            }
            if (m_OutlineDepth > 0) {
                if (SliceSegments* segs = kept(B + e)) {
                    LayerRasterSet& outline = LayerRaster(1);
                    RasterizeWindowLayer(outline, *segs, o + e, m_pOutline);
                    PutToDepth(outline, o + e, O, false);
                    if (e + f == 0)
                        handed = &outline;
                } else if (O != 2 * m_CoatLayers) {
                    PushEmptyDepth(O, f + at - 1 < o);
                }
            }
            m_CurLayer = o;
        }
        RasterizeSlice(handed, B);
    } catch (...) {
        // A cancel or a failure mid-way leaves the window half moved: the
        // next call starts it again from scratch.
        m_Rebuild = true;
        throw;
    }
    for (int slot = 0; slot < B && slot < int(m_Window.size()); ++slot)
        m_Window[std::size_t(slot)].reset();
    return 1;
}

bool CSliceMgr::RasterizeSlice(LayerRasterSet* raster, int slot) {
    const SliceProperties& p = *m_pProps;
    SliceSegments* segs = nullptr;
    if (slot >= 0 && slot < int(m_Window.size()))
        segs = m_Window[std::size_t(slot)].get();
    if (!segs) {
        // The window keeps no cut of this layer (a range too small to hold
        // it): it is cut again rather than left unprinted.
        m_pLooseCut = CutWindowLayer(m_CurLayer);
        segs = m_pLooseCut.get();
        raster = nullptr;
    }
    if (!raster) {
        raster = &RasterizeWindowLayer(LayerRaster(2), *segs, m_CurLayer, m_pOutline);
        raster->SettleSupport(m_SliceMode);
    }
    m_pCurContours = segs;
    const std::size_t n = LayerBytes();
    layerbits::Copy(m_pModel, raster->ModelBits(), n);
    layerbits::Copy(m_pSupport, raster->GetSupport(*segs, *m_pZBuf, m_SliceMode), n);
    if (raster->SecondIsClear())
        layerbits::Clear(m_pThird, n);
    else
        layerbits::Copy(m_pThird, raster->SecondBits(), n);

    if (m_SliceMode == 3) {
        RunUnionOutlineZ(*this);
        const double fineOutline = p.FineOutlineXY;
        if (fineOutline > 0) {
            if (!m_pOutlineZ) {
                if (m_pFineGrid) {
                    m_pOutlineZ = m_pFineGrid;
                } else {
                    m_pOutlineZ = OwnOutlineZ();
                }
                layerbits::Clear(m_pOutlineZ, n);
            }
            raster->AddOutlineSupport(p.PixelSizeX, p.PixelSizeY, p.OriginX, p.OriginY, 1, *segs,
                                      m_pOutlineZ, float(fineOutline + double(p.InterfWidthX)));
        }
        CGridPattern& grid = LayerGrid();
        uint8_t* X = m_pOutlineZ;
        if (X) {
            layerbits::AndNot(X, m_pModel, n);
            layerbits::AndNot(m_pThird, m_pModel, n);
            layerbits::AndNot(m_pSupport, m_pThird, n);
            layerbits::AndNot(m_pSupport, X, n);
            layerbits::AndNot(X, m_pThird, n);
            if (!p.BaseShift && !p.FineGridAsMaterial)
                grid.ApplyGridPattern(p, X, m_pThird, m_CurLayer, CGridPattern::kFineGrid, -1);
        } else {
            layerbits::AndNot(m_pThird, m_pModel, n);
            layerbits::AndNot(m_pSupport, m_pThird, n);
        }
        if (!p.BaseShift && !p.SupportAsMaterial) {
            const int gridType = p.GridType;
            const uint16_t period = uint16_t(p.GridCycleLayers);
            if (gridType >= 1 && gridType <= 3)
                grid.ApplyGridPattern(p, m_pSupport, m_pThird, m_CurLayer,
                                      CGridPattern::kSupportGrid, -1);
            else if (gridType == 4)
                grid.ApplyStripeGridA(p, m_pSupport, m_pThird, m_CurLayer, period, -1);
            else if (gridType == 5)
                grid.ApplyStripeGridB(p, m_pSupport, m_pThird, m_CurLayer, period, -1);
        }
        if (X && !p.FineGridAsMaterial) {
            layerbits::Or(m_pSupport, X, n);
            layerbits::AndNot(m_pThird, X, n);
            m_pOutlineZ = nullptr;
        }
    }
    if (!(p.BaseShift && !p.SubSampledOffset))
        RunFinishSlice(*this);
    return true;
}

uint8_t* CSliceMgr::OwnOutlineZ() {
    const std::size_t n = LayerBytes();
    // 16 spare bytes so the bitmap can start on a 16-byte boundary.
    if (m_OutlineZStore.size() < n + 16)
        m_OutlineZStore.assign(n + 16, 0);
    const auto address = reinterpret_cast<std::uintptr_t>(m_OutlineZStore.data());
    return m_OutlineZStore.data() + ((16 - address % 16) % 16);
}

CGridPattern& CSliceMgr::LayerGrid() {
    const SliceProperties& p = *m_pProps;
    if (!m_pLayerGrid || m_pLayerGrid->Width() != ((std::max(p.Width, 0) + 31) & ~31) ||
        m_pLayerGrid->Height() != p.Height)
        m_pLayerGrid = std::make_unique<CGridPattern>(p.Width, p.Height);
    return *m_pLayerGrid;
}

int CSliceMgr::SplitCompound(int bytes, int layer, uint8_t* model, uint8_t* support,
                             uint8_t* third) {
    if (!m_pProps)
        return 0;
    return LayerGrid().SplitCompound(*m_pProps, bytes, layer, model, support, third) ? 1 : 0;
}
