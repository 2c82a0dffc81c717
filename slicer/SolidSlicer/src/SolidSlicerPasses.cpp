// The passes a caller runs on a layer after GetSlice (grids, outlines, hollow
// and coats, vacancies, the compound split) and the volume estimates of a
// prepared model.
#include "SolidSlicer/SolidSlicer.h"

#include "GridPattern.h"
#include "SliceMgr.h"
#include "TrayShellManager.h"
#include "ZBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Bytes of one layer bitmap at one bit per pixel, each row padded to whole 32-bit words: a Width
// of 100 gives 128 bits, 16 bytes a row. Negative sizes count as 0, so the loops over the bitmap
// do nothing.
std::size_t LayerBytesOf(const SliceProperties& p) {
    const std::size_t w = std::size_t((std::max(int(p.Width), 0) + 31) & ~31);
    return w / 8 * std::size_t(std::max(int(p.Height), 0));
}

} // namespace

void ApplyGrid(float z, SliceProperties* props, unsigned char* target, unsigned char* mask,
               int type) {
    if (!props || !target || !mask)
        return;
    const SliceProperties& p = *props;
    const double t = p.LayerThickness, bottom = p.BottomZ;
    // Written as a negated test so that a not-a-number thickness is turned away together with zero
    // and negative ones.
    if (!(t > 0))
        return;
    // An eighth of a layer is added before truncation, so a height rounded slightly below its
    // layer still gets that layer's number: with a thickness of 0.1 and a bottom of 0, z = 0.2999
    // gives 3.12 and so layer 3.
    const int layer = int((z - bottom + t * 0.125) / t);
    CGridPattern grid = CGridPattern::ForRecord(p);
    switch (type) {
    case -1: {
        const int kind = p.GridType;
        const uint16_t period = uint16_t(int16_t(p.GridCycleLayers));
        if (kind == 4)
            grid.ApplyStripeGridA(p, target, mask, layer, period, -1);
        else if (kind == 5)
            grid.ApplyStripeGridB(p, target, mask, layer, period, -1);
        else
            grid.ApplyGridPattern(p, target, mask, layer, -1, -1);
        break;
    }
    case 5:
        // The layer number here counts downwards from 1 at z = 0 and ignores BottomZ: a thickness
        // of 0.25 and z = -0.5 give 3.
        grid.ApplyShellGrid(p, target, mask, int(1 - z / t), GetTrayShellManager().get());
        break;
    case 6:
        if (z == 0.0f) {
            // The two bitmaps change places: the pattern is applied to the mask, and the target
            // then becomes its exact complement. At a height other than exactly 0 both stay as
            // they were.
            grid.ApplyGridPattern(p, mask, target, 0, 6, -1);
            const std::size_t bytes = LayerBytesOf(p);
            for (std::size_t i = 0; i < bytes; ++i)
                target[i] = uint8_t(~mask[i]);
        }
        break;
    case 10:
        grid.ApplyGridPattern(p, target, mask, 0, 10, -1);
        break;
    default:
        break;
    }
}

void CSolidSlicer::AfterGridProcessing(unsigned char* model, unsigned char* support,
                                       unsigned char* third) {
    if (!m_pSliceMgr)
        return;
    CSliceMgr& mgr = *m_pSliceMgr;
    const std::size_t bytes = LayerBytesOf(mgr.Props());
    // Bitmaps the caller edited in buffers of its own are copied back over the manager's before
    // the slice is finished. A pointer that is null or already the manager's own is skipped, since
    // memcpy must not be given overlapping ranges.
    for (auto [given, current] :
         {std::pair{model, mgr.m_pModel}, std::pair{support, mgr.m_pSupport},
          std::pair{third, mgr.m_pThird}})
        if (given && current && given != current)
            std::memcpy(current, given, bytes);
    mgr.FinishSlice();
}

// Without a manager the buffer is dropped, not kept for later, so this has to follow the
// preparation of a model. InitFromNode replaces the manager, and the buffer set on the old one
// goes with it.
void CSolidSlicer::SetFineGridBuff(unsigned char* buffer) {
    if (m_pSliceMgr)
        m_pSliceMgr->SetFineGridBuff(buffer);
}

void CSolidSlicer::SetOutlineBuff(unsigned char* buffer) {
    if (m_pSliceMgr)
        m_pSliceMgr->SetOutlineBuff(buffer);
}

int CSolidSlicer::FillOutlineXY(unsigned char* model, unsigned char* support, unsigned char* third,
                                bool priming) {
    if (!m_pSliceMgr)
        return 0;
    // An exception must not leave the exported call; the caller sees it as the same 0 as an
    // outline that was not filled.
    try {
        return m_pSliceMgr->FillOutline(model, support, third, priming) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void CSolidSlicer::CalcOutlineZ(unsigned char* model, unsigned char* support,
                                unsigned char* third) {
    if (!m_pSliceMgr || !model || !support || !third)
        return;
    CSliceMgr& mgr = *m_pSliceMgr;
    // The manager borrows the caller's bitmaps, so UnionOutlineZ has to come after these
    // assignments.
    mgr.m_pSupport = support;
    mgr.m_pThird = third;
    SliceProperties& p = *mgr.m_pProps;
    if (p.DigitalOffset)
        mgr.OffsetSlice(model, support, third, true, p.AirGapInForce());
    mgr.UnionOutlineZ();
    // The outline bitmap is the caller's fine-grid bitmap or the manager's
    // own store; it is used here and forgotten, never freed.
    uint8_t* o = mgr.m_pOutlineZ;
    if (o) {
        const std::size_t words = LayerBytesOf(p) / 4;
        auto word = [](unsigned char* b, std::size_t k) {
            uint32_t w;
            std::memcpy(&w, b + 4 * k, 4);
            return w;
        };
        auto put = [](unsigned char* b, std::size_t k, uint32_t w) {
            std::memcpy(b + 4 * k, &w, 4);
        };
        // Sorts out overlaps word by word: the model wins over third and outline, third over
        // outline, and both over support. With model 1000, outline 1110, third 0100 and support
        // 0111, the outline becomes 0010, third stays 0100 and support becomes 0001.
        for (std::size_t k = 0; k < words; ++k) {
            const uint32_t m = word(model, k);
            uint32_t ow = word(o, k) & ~m, tw = word(third, k) & ~m;
            uint32_t sw = word(support, k) & ~tw & ~ow;
            ow &= ~tw;
            put(o, k, ow), put(third, k, tw), put(support, k, sw);
        }
        CGridPattern::ForRecord(p).ApplyGridPattern(p, o, third, 0, 10, -1);
        // What the grid left of the outline joins the support, and third is cut out once more so
        // that the two never share a pixel.
        for (std::size_t k = 0; k < words; ++k)
            put(support, k, (word(support, k) | word(o, k)) & ~word(third, k));
    }
    // Both pointers refer to memory the manager does not own, so they are dropped before the
    // caller can release it.
    mgr.m_pOutlineZ = nullptr;
    mgr.m_pSupport = nullptr;
}

void CSolidSlicer::CalcHollowZ(unsigned char* third) {
    if (m_pSliceMgr)
        m_pSliceMgr->CoatSlice(third);
}

bool CSolidSlicer::DoVacancy(unsigned char* model, unsigned char* support, unsigned char* third,
                             int rows) {
    if (!m_pSliceMgr)
        return false;
    CSliceMgr& mgr = *m_pSliceMgr;
    SliceProperties& p = *mgr.m_pProps;
    const bool coated = mgr.m_CoatLayers > 0;
    // OffsetSupport reads the distance from the manager's properties, so it is zeroed there for
    // this call and put back for the layers that follow.
    const double saved = p.VacancyDist[0];
    // No vacancies are cut under coats.
    if (coated)
        p.VacancyDist[0] = 0;
    const int result = mgr.OffsetSupport(model, support, third, rows, true);
    if (coated)
        p.VacancyDist[0] = saved;
    return result != 0;
}

void CSolidSlicer::CalcCompoundMat(int bytes, int layer, unsigned char* model, unsigned char* out1,
                                   unsigned char* out2, SliceProperties* props) {
    // A prepared model's own properties take precedence, and props is then ignored.
    if (m_pSliceMgr) {
        const SliceProperties& p = *m_pSliceMgr->m_pProps;
        const double t = p.LayerThickness;
        // Rounding up makes any positive first coat value count as at least one layer: 0.01 over a
        // thickness of 0.03 gives 1. When this band applies, out1 and out2 are left untouched.
        const bool coatBand = p.ClampedCoatCount() > 0 && t > 0 &&
                              std::ceil(double(p.CoatValue3[0]) / t) > 0 && p.BaseShift;
        if (!coatBand)
            m_pSliceMgr->SplitCompound(bytes, layer, model, out1, out2);
        return;
    }
    if (!props)
        return;
    // With no model prepared, a temporary manager holding just the given properties does the split
    // and is gone on return.
    CSliceMgr preview;
    preview.CopyProperties(props);
    preview.SplitCompound(bytes, layer, model, out1, out2);
}

void CSolidSlicer::RemoveCarpetGrid() {
    if (m_pSliceMgr && m_pSliceMgr->GetZBuf())
        m_pSliceMgr->GetZBuf()->RemoveCarpetGrid();
}
