// The assembly composition (every printer): the parts of assemblies are
// sliced with their supports left whole (the slicer leaves grids, fine grid,
// outline and finishing to the tray, as the parts overlap). The composing
// thread lays the supports of all parts out over the tray, grids them as one,
// takes the parts' settled pixels back into each part for its finishing,
// mixes and coats, and places the result.
//
// The work is done in planes of its own (a second set of tray planes) and
// ORed into the tray layer: the tray's other models, placed by the workers,
// are never touched by the scratch planes.
#include "LayerSectionApp.h"
#include "MixMaterials.h"

#include "SolidSlicer/LayerBits.h"
#include "SolidSlicer/SolidSlicer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

int GridStyleOf(const CModel& model) {
    return std::clamp(int(model.Record().Grid_style), 0, 2);
}

// How far above its top a part still hands layers to the composition (its
// fine-grid outline, else its interface downwards).
float ComposeMargin(const CModel& model) {
    const MainFrame_Var& r = model.Record();
    const int gs = GridStyleOf(model);
    return r.do_Fine_grid[gs] ? float(r.Fine_grid_outline_z[gs]) : float(r.Interf_widthZDown[gs]);
}

} // namespace

bool CLayerSectionApp::ComposesAssemblies(float z) const {
    if (m_Planes.Count() < kTrayPlanes)
        return false;
    for (const auto& model : m_Models)
        if (model->ComposedInAssembly() && !model->m_bExcluded &&
            z <= model->GetTopHeight() + ComposeMargin(*model))
            return true;
    return false;
}

bool CLayerSectionApp::MixRegion(uint8_t* region, const std::string& material, float z,
                                 CLayerPlanes& planes) {
    uint8_t* const targets[3] = {planes.Plane(0), planes.Plane(3), planes.Plane(4)};
    std::string error;
    const RegionMix mix{RegionMixServer(), &m_Settings.materials, &m_Composites};
    if (!MixMaterials(mix, material, region, (planes.Width() + 31) & ~31, planes.Height(), z,
                      targets, planes.Plane(2), planes.PlaneBytes(), error)) {
        SetError(kErrSliceFailed, error);
        return false;
    }
    return true;
}

bool CLayerSectionApp::ComposeAssemblies(int s, float z) {
    const MainFrame_Var& r = m_Settings.record;
    const float t = r.ResolutionZ;
    const float d = t * 0.1f;
    const int type = LayerType(s, z);
    const bool pedestal = type == 5;
    const float zEff = r.doPedestal && z > 0 ? z - r.PedestThick + t * 0.5f : z;
    const bool flip = Flipped();
    const int W = m_Planes.Width(), H = m_Planes.Height();
    CLayerPlanes& P = m_AssemblyPlanes;
    if (!P.Allocate(W, H, kTrayPlanes)) {
        SetError(kErrComposeFailed, "no memory for the assembly composition");
        return false;
    }
    // The scratch planes keep no dirty rows of their own: all of them are
    // cleared, or the support of the layers below would stay in them.
    P.MarkRows(0, H);
    P.ClearAll();
    const std::size_t n = P.PlaneBytes();
    if (!m_Vacancy || m_nVacancyBytes != n) {
        m_Vacancy = AllocAligned(n);
        m_nVacancyBytes = m_Vacancy ? n : 0;
        if (!m_Vacancy) {
            SetError(kErrComposeFailed, "no memory for the assembly composition");
            return false;
        }
    }
    uint8_t* const P0 = P.Plane(0);
    uint8_t* const P1 = P.Plane(1);
    uint8_t* const P2 = P.Plane(2);
    uint8_t* const P3 = P.Plane(3);
    uint8_t* const P5 = P.Plane(5);
    uint8_t* const V = m_Vacancy.get();
    const auto place = [&](const uint8_t* src, const PixelRect& rect, uint8_t* plane) {
        if (src)
            PlaceInTray(src, rect, plane, W, H, flip);
    };

    // 1. The parts that reach the height, or lie just below it and still
    // hand it their outline; by grid style.
    std::vector<CModel*> parts;
    for (const auto& model : m_Models)
        if (model->ComposedInAssembly() && !model->m_bExcluded &&
            z <= model->GetTopHeight() + ComposeMargin(*model)) {
            if (model->GetTopHeight() < z)
                model->SliceAndDiscard(z);
            parts.push_back(model.get());
        }
    std::stable_sort(parts.begin(), parts.end(), [](const CModel* a, const CModel* b) {
        return GridStyleOf(*a) < GridStyleOf(*b);
    });
    const auto rectOf = [&](const CModel& model) {
        return ModelTrayRect(model, LayerOf(model).rows);
    };

    // 2. The supports of each grid style laid out over the tray and gridded
    // as one.
    for (std::size_t first = 0; first < parts.size();) {
        std::size_t end = first + 1;
        while (end < parts.size() &&
               (pedestal || GridStyleOf(*parts[end]) == GridStyleOf(*parts[first])))
            ++end;
        const CModel& lead = *parts[first];
        SliceProperties props;
        ComposeSliceProperties(props, lead.Record(), 0, -1, false, 0, 0, 0, m_Settings.compose);
        props.OriginX = 0;
        props.OriginY = 0;
        props.Width = (W + 31) & ~31;
        props.Height = H;
        for (std::size_t i = first; i < end; ++i) {
            CModel& part = *parts[i];
            const PixelRect rect = rectOf(part);
            const float bottom = part.GetBottomHeight();
            const float m = ComposeMargin(part);
            if (bottom - d > z && !pedestal) {
                place(part.SupportMaterialPlane(), rect, P5);
                place(part.SupportGridPlane(), rect, P5);
                if (z > bottom - m) {
                    place(part.SupportMaterialPlane(), rect, P0);
                    place(part.FineGridBuffer(), rect, P0);
                }
            } else {
                place(part.FineGridBuffer(), rect, P0);
                place(part.SupportMaterialPlane(), rect, P2);
                place(part.SupportGridPlane(), rect, P5);
            }
        }
        layerbits::And(P0, P5, n);
        layerbits::AndNot(P0, P2, n);
        layerbits::AndNot(P5, P2, n);
        layerbits::AndNot(P5, P0, n);
        if (props.SupportAsMaterial) {
            if (!MixRegion(P5, RecordText(lead.Record().m_sSupportAsMaterial), zEff, P))
                return false;
        } else {
            ApplyGrid(zEff, &props, P5, P2, type);
            layerbits::Or(P1, P5, n);
        }
        std::memset(P5, 0, n);
        if (!props.FineGridAsMaterial || pedestal) {
            ApplyGrid(zEff, &props, P0, P2, 10);
            layerbits::Or(P1, P0, n);
            std::memset(P0, 0, n);
        } else if (!MixRegion(P0, RecordText(lead.Record().m_sFineGridAsMaterial), zEff, P)) {
            return false;
        }
        first = end;
    }

    // 3. The parts' settled pixels (step 9 claimed the overlaps) over the
    // tray; each part keeps its own as they were.
    std::vector<char> reaches(parts.size(), 0);
    if (!pedestal) {
        for (std::size_t i = 0; i < parts.size(); ++i) {
            CModel& part = *parts[i];
            if (part.GetBottomHeight() > z + d || part.GetTopHeight() <= z)
                continue;
            reaches[i] = 1;
            place(part.ModelPlane(), rectOf(part), P5);
            part.SaveOriginalModel(part.ModelPlane());
            part.ClearPlanes();
        }
    }
    std::memset(V, 0, n);
    std::memset(P0, 0, n);
    std::memset(P3, 0, n);

    // 4. Each part takes its composed support and the tray's pixels under it
    // back, is finished by its slicer and keeps its own pixels.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        CModel& part = *parts[i];
        const PixelRect rect = rectOf(part);
        const std::size_t bytes = part.LayerBytes();
        uint8_t* G = part.SupportGridPlane();
        uint8_t* I = part.SupportMaterialPlane();
        uint8_t* own = part.ModelPlane();
        uint8_t* F = part.FineGridBuffer();
        if (!G || !I || !own)
            continue;
        ExtractTrayRect(G, rect, P1, W, H, flip);
        ExtractTrayRect(I, rect, P2, W, H, flip);
        if (reaches[i]) {
            ExtractTrayRect(own, rect, P5, W, H, flip);
            part.CopyModelToFineGrid();
            layerbits::AndNot(G, own, bytes);
            layerbits::AndNot(I, own, bytes);
        } else if (F) {
            std::memset(F, 0, bytes);
        }
        if (!part.ProcessVacancy(z)) {
            SetError(kErrSliceFailed, SliceFailureText(part, z, 0));
            return false;
        }
        own = part.ModelPlane();
        if (part.m_nMixFlag > 0)
            for (int k = 1; k < 3; ++k)
                if (uint8_t* p = part.MaterialPlane(k); p && p != own)
                    std::memset(p, 0, bytes);
        place(I, rect, P2);
        if (part.Record().doHollow || part.CoatCount() > 0) {
            // The slicer hollows and coats the plane it sliced into: a part
            // of a further material lends it its pixels meanwhile, or its
            // coats would be cut to an empty plane.
            uint8_t* sliced = part.MaterialPlane(0);
            const bool lent = sliced && sliced != own;
            if (lent)
                std::memcpy(sliced, own, bytes);
            part.Slicer().CalcHollowZ(I);
            if (lent) {
                std::memcpy(own, sliced, bytes);
                std::memset(sliced, 0, bytes);
            }
        }
        uint8_t* S = part.SavedModel();
        F = part.FineGridBuffer();
        if (S && F) {
            for (std::size_t b = 0; b < bytes; ++b) {
                const uint8_t keep = S[b] & F[b];
                S[b] &= uint8_t(~own[b]);
                I[b] &= S[b];
                S[b] &= uint8_t(~I[b]);
                F[b] = keep;
            }
            // What the finishing took from the part and gave to no support
            // is left empty in every plane.
            place(S, rect, V);
            std::memcpy(S, F, bytes);
        } else if (S) {
            std::memset(S, 0, bytes);
        }
        const int extra = std::clamp(int(m_Settings.materials.size()) - 1, 0, 2);
        if (extra > 0 && part.CoatCount() > 0 && !part.ApplyCoatsNow()) {
            SetError(kErrSliceFailed, part.LastError());
            return false;
        }
        // Every material of the part stays within its own pixels.
        if (S)
            for (int k = 0; k < 3; ++k)
                if (uint8_t* p = part.MaterialPlane(k))
                    layerbits::And(p, S, bytes);
        if (part.m_nMixFlag > 0 && part.CoatCount() == 0 && extra > 0 && !part.SplitMixNow(zEff)) {
            SetError(kErrSliceFailed, part.LastError());
            return false;
        }
        place(part.MaterialPlane(0), rect, P0);
        if (extra >= 1)
            place(part.MaterialPlane(1), rect, P3);
        if (extra >= 2)
            place(part.MaterialPlane(2), rect, P.Plane(4));
        place(I, rect, P2);
    }

    // 5. The emptied pixels leave every plane; support under the parts'
    // outlines is printed as support.
    for (int k = 0; k < 5; ++k)
        layerbits::AndNot(P.Plane(k), V, n);
    std::memset(P5, 0, n);
    for (CModel* part : parts)
        place(part->OutlineBuffer(), rectOf(*part), P5);
    std::size_t b = 0;
    for (; b + 8 <= n; b += 8) {
        uint64_t grid, support, outline;
        std::memcpy(&grid, P1 + b, 8);
        std::memcpy(&support, P2 + b, 8);
        std::memcpy(&outline, P5 + b, 8);
        support |= grid & outline;
        grid &= ~support;
        std::memcpy(P1 + b, &grid, 8);
        std::memcpy(P2 + b, &support, 8);
    }
    for (; b < n; ++b) {
        P2[b] |= P1[b] & P5[b];
        P1[b] &= uint8_t(~P2[b]);
    }

    // Into the tray layer.
    for (int k = 0; k < 5; ++k)
        layerbits::Or(m_Planes.Plane(k), P.Plane(k), n);
    m_Planes.MarkRows(0, H);
    return true;
}
