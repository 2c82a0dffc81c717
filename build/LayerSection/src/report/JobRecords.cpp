#include "JobRecords.h"

#include "LayerSectionApp.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string Format(const char* format, auto... args) {
    const int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0)
        return {};
    std::string out(std::size_t(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(std::size_t(n));
    return out;
}

const char* StyleName(int style) {
    switch (style) {
    case 0:
        return "Matte Surface";
    case 1:
        return "Satin Surface";
    case 2:
        return "Full Glossy Surface";
    default:
        return "Glossy Surface";
    }
}

} // namespace

void AddModelRecords(const CLayerSectionApp& app, DataCollectionState& s) {
    const MainFrame_Var& r = app.Settings().record;
    s.resolutionX = r.ResolutionX;
    s.resolutionY = r.ResolutionY;
    s.modelsToBuild = 0;
    s.models.clear();
    for (const auto& m : app.Models()) {
        DataCollectionModel d;
        const ModelSource& src = m->Source();
        d.nodeId = src.nodeId;
        d.name = src.name;
        d.path = src.path;
        d.style = m->Record().Style;
        d.gridStyle = m->Record().Grid_style;
        d.material = src.material;
        d.coated = m->Record().iCoating;
        d.coatingMaterial = src.coats[0];
        d.hollowed = m->Record().doHollow;
        const PixelRect rect = m->GetSliceRect(r.ResolutionX, r.ResolutionY);
        d.left = rect.left;
        d.top = rect.top;
        d.right = rect.right;
        d.bottom = rect.bottom;
        d.topHeightMm = m->GetTopHeight();
        d.excluded = m->m_bExcluded ? 1 : 0;
        if (!d.excluded)
            ++s.modelsToBuild;
        s.models.push_back(std::move(d));
    }
}

void LogModelDescription(CLayerSectionApp& app, const CModel& model) {
    CBuildLog& log = app.Log();
    const ModelSource& src = model.Source();
    const MainFrame_Var& r = model.Record();
    log.WriteLogStr(Format("%s: %s", "Model", src.name.c_str()), 0);
    const bool extraMaterials = app.Settings().materials.size() > 1;
    if (extraMaterials) {
        log.WriteLogStr(Format("Model scale is X=%f, Y=%f according to %s.",
                               double(r.Scale_FactorX), double(r.Scale_FactorY),
                               src.material.c_str()),
                        1);
        const std::string support;
        log.WriteLogStr(Format("Build Material: %s,  and Support Material: %s",
                               src.material.c_str(), support.c_str()),
                        0);
        for (int i = std::min(model.m_nCoatCount, kMaxCoatings) - 1; i >= 0; --i)
            log.WriteLogStr(Format("Coated by: %s", src.coats[i].c_str()), 0);
    }
    if (r.Type_support >= 1) {
        const int style = r.Style;
        const int k = style >= 0 && style < 4 ? style : 0;
        log.WriteLogStr(
            Format("    Building Style: %s\r\n        Thickenning: Support = %.3f,  Model = %.3f, "
                   "Cover = %d",
                   StyleName(style), double(r.thickening_supp[k]), double(r.thickening_model[k]),
                   style == 0 || style == 1 ? int(r.thick_cover[style]) : 0),
            0);
    }
}
