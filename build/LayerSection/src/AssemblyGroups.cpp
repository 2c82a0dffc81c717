/*
 * Gathers the parts of each assembly into one group model. BuildAssemblyGroups sorts the parts by
 * assembly id, walks each run of equal ids, unites the parts' rectangles and then merges their
 * shapes into the new group. With height maps the rectangles are in slicer pixels and the maps are
 * raised; without them they are in tray pixels and the support planes are ORed. Both ways shift
 * each part into the group's own frame first.
 */
#include "AssemblyGroups.h"

#include "LayoutRaster.h"
#include "Model.h"

#include <algorithm>
#include <cstring>
#include <string>

PixelRect SlicingRect(const CModel& part) {
    const MainFrame_Var& r = part.Record();
    const PixelRect tray = part.GetSliceRect(r.ResolutionX, r.ResolutionY);
    int bytes = 0, width = 0, rows = 0;
    part.Slicer().GetSliceSize(bytes, width, rows);
    PixelRect out;
    // The slicers cut finer than the tray by the resolution factors.
    int xFactor = 1, yFactor = 1;
    if (part.PlaneWidth() > 0 && width > 0)
        xFactor = std::max(1, width / part.PlaneWidth());
    if (part.PlaneRows() > 0 && rows > 0)
        yFactor = std::max(1, rows / part.PlaneRows());
    // With a plane 100 pixels wide and a slicer width of 200 the factor is 2: a tray left of 10
    // becomes 20, and the width is rounded up to whole 32-pixel words, 224, so right is 244.
    out.left = tray.left * xFactor;
    out.top = tray.top * yFactor;
    out.right = out.left + (width + 31) / 32 * 32;
    out.bottom = out.top + rows;
    return out;
}

namespace {

// A part's rectangle in the group's frame: tray pixels without height maps.
PixelRect PartRect(const CModel& part, bool heightMaps) {
    if (heightMaps)
        return SlicingRect(part);
    const MainFrame_Var& r = part.Record();
    PixelRect rect = part.GetSliceRect(r.ResolutionX, r.ResolutionY);
    rect.right = rect.left + part.PlaneWidth();
    rect.bottom = rect.top + part.PlaneRows();
    return rect;
}

PixelRect Moved(PixelRect r, const PixelRect& frame) {
    r.left -= frame.left;
    r.right -= frame.left;
    r.top -= frame.top;
    r.bottom -= frame.top;
    return r;
}

} // namespace

bool RaiseGroupHeightMap(CModel& group, const std::vector<const CModel*>& parts) {
    uint16_t* map = group.HeightMap();
    if (!map)
        return false;
    const PixelRect frame = group.GetSliceRect(0, 0);
    const PixelRect bounds{0, 0, frame.Width(), frame.Height()};
    // Starts from zero, so that parts left out of this call leave no height behind from an earlier
    // one.
    std::fill(map, map + std::size_t(bounds.Width()) * std::size_t(bounds.Height()), uint16_t(0));
    for (const CModel* part : parts) {
        const uint16_t* cells = part->GetZBuffer();
        const double t = part->Props().LayerThickness;
        if (!cells || !(t > 0))
            continue;
        RaiseHeightMap(cells, Moved(SlicingRect(*part), frame), part->GetBottomHeight(), float(t),
                       map, bounds);
    }
    return true;
}

std::vector<std::unique_ptr<CModel>> BuildAssemblyGroups(const std::vector<CModel*>& models,
                                                         bool heightMaps) {
    std::vector<CModel*> parts;
    for (CModel* m : models)
        if (m && m->IsShell() && !m->IsGroup())
            parts.push_back(m);
    // The loop below finds an assembly as a run of neighbours, so equal ids must stand together;
    // the stable sort keeps their input order.
    std::stable_sort(parts.begin(), parts.end(), [](const CModel* a, const CModel* b) {
        return a->Source().assemblyId < b->Source().assemblyId;
    });
    std::vector<std::unique_ptr<CModel>> groups;
    for (std::size_t i = 0; i < parts.size();) {
        std::size_t j = i;
        PixelRect rect;
        float height = 0;
        std::vector<const CModel*> run;
        for (; j < parts.size() && parts[j]->Source().assemblyId == parts[i]->Source().assemblyId;
             ++j) {
            const PixelRect r = PartRect(*parts[j], heightMaps);
            // Empty rectangles stay out of the union, so a part without extent does not stretch
            // the frame.
            rect = rect.IsEmpty() ? r : r.IsEmpty() ? rect : rect.Union(r);
            height = std::max(height, parts[j]->GetSlicesHeight());
            run.push_back(parts[j]);
        }
        // The run holds at least parts[i], so j - 1 is valid: the last part of the run is the one
        // handed to the group.
        auto group = std::make_unique<CModel>(*parts[j - 1], rect, height, heightMaps);
        if (heightMaps) {
            RaiseGroupHeightMap(*group, run);
        } else if (uint8_t* plane = group->SupportMaterialPlane()) {
            const PixelRect bounds{0, 0, rect.Width(), rect.Height()};
            for (const CModel* part : run)
                if (const uint8_t* footprint = part->SupportMaterialPlane())
                    OrBitmap(footprint, Moved(PartRect(*part, false), rect), plane, bounds);
        }
        groups.push_back(std::move(group));
        i = j;
    }
    return groups;
}
