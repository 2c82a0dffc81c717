/*
 * Holds copies of the models' rendered layers for the last few slices, so that they can be read
 * after the models' own planes have moved on. The composing side builds a whole record per slice
 * and hands it to Keep; readers get copies by slice number or the latest one. One mutex guards the
 * list, and pixel copying runs before it is taken.
 */
#include "ModelLayerCopies.h"

#include "LayerSectionApp.h"

#include <algorithm>

void CModelLayerCopies::Keep(ModelLayersOfSlice layer) {
    std::lock_guard lock(m_Mutex);
    // A slice kept again replaces its earlier record and moves to the back, so the back is the
    // latest kept, not necessarily the highest slice.
    std::erase_if(m_Layers, [&](const ModelLayersOfSlice& l) { return l.slice == layer.slice; });
    m_Layers.push_back(std::move(layer));
    while (m_Layers.size() > kKept)
        m_Layers.pop_front();
}

ModelLayersOfSlice CModelLayerCopies::Take(int slice) const {
    std::lock_guard lock(m_Mutex);
    for (const ModelLayersOfSlice& l : m_Layers)
        if (l.slice == slice)
            return l;
    // An unknown or already dropped slice gives a default record.
    return {};
}

ModelLayersOfSlice CModelLayerCopies::Last() const {
    std::lock_guard lock(m_Mutex);
    return m_Layers.empty() ? ModelLayersOfSlice{} : m_Layers.back();
}

void CModelLayerCopies::Clear() {
    std::lock_guard lock(m_Mutex);
    m_Layers.clear();
}

// ---- The engine's side: copies made by the composing thread ----

void CLayerSectionApp::CopyModelLayers(int s, float z) {
    if (!m_ModelCopies.IsOn())
        return;
    const MainFrame_Var& r = m_Settings.record;
    ModelLayersOfSlice layer;
    layer.slice = s;
    layer.height = z;
    layer.models.reserve(m_Models.size());
    const int count = std::min(m_Planes.Count(), 5);
    for (const auto& model : m_Models) {
        ModelLayerCopy& c = layer.models.emplace_back();
        c.nodeId = model->Source().nodeId;
        c.name = model->Source().name;
        c.excluded = model->m_bExcluded != 0;
        c.topHeight = model->GetTopHeight();
        c.sliceRect = model->GetSliceRect(r.ResolutionX, r.ResolutionY);
        const ModelLayer& placed = LayerOf(*model);
        c.trayRect = ModelTrayRect(*model, placed.rows);
        // Such a model keeps its entry, with name and rectangles but no pixels copied.
        if (c.excluded || c.topHeight < z || c.trayRect.IsEmpty())
            continue;
        // What PlaceModel placed (from the model's planes or the layer it
        // rendered ahead): the rows of the tray rectangle, each of
        // PlaneRowBytes(width) bytes (a clone's are its master's).
        const uint8_t* const* sources = placed.planes;
        const std::size_t bytes =
            std::size_t(PlaneRowBytes(c.trayRect.Width())) * std::size_t(c.trayRect.Height());
        // Stops at the first null plane, so planeCount covers an unbroken run from index 0.
        for (int i = 0; i < count && sources[i]; ++i, ++c.planeCount)
            c.planes[i].assign(sources[i], sources[i] + bytes);
    }
    m_ModelCopies.Keep(std::move(layer));
}
