// The shrink compensation of a tray about to be prepared: the layer time of
// the box its models fill sets the scale factors of every record the models
// are made with.
#include "LayerSectionApp.h"

#include "estimate/JobEstimate.h"
#include "estimate/LayerTimes.h"
#include "pack/LayoutModels.h"

#include "platform/Debug.h"

#include <algorithm>
#include <cstring>

int CLayerSectionApp::CompensateLayerTime(const std::vector<ModelSource>& models,
                                          const std::vector<AssemblyGroup>& assemblies) {
    m_WorkerWait = m_BaseWorkerWait;
    if (!m_Settings.machine)
        return 0;
    const Machine_Var& machine = *m_Settings.machine;
    MainFrame_Var& inUse = m_Settings.record;

    // The records compensated: the materials' (by name), the masters' (by
    // assembly id) and the record in use.
    const std::vector<std::string> names = m_Materials.StoredNames();
    std::vector<MainFrame_Var> materials(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        m_Materials.Get(names[i], materials[i]);
    std::vector<std::string> masterIds;
    std::vector<MainFrame_Var> masters;
    for (const auto& [id, master] : m_Masters) {
        masterIds.push_back(id);
        masters.push_back(master.record);
    }
    auto recordOf = [&](const std::string& material) -> const MainFrame_Var* {
        const auto it = std::find(names.begin(), names.end(), material);
        return material.empty() || it == names.end() ? &inUse
                                                     : &materials[std::size_t(it - names.begin())];
    };

    // The models as placed, each scaled by the records it is made with.
    const std::vector<int> assemblyOf = AssemblyOfModels(models.size(), assemblies);
    std::vector<ScaledModelBox> boxes;
    std::vector<LayerDelayModel> delays;
    CModelBoxes reader;
    for (std::size_t k = 0; k < models.size(); ++k) {
        const ModelSource& source = models[k];
        if (source.excluded)
            continue;
        QxMatrix placement;
        std::memcpy(placement.Data(), source.matrix, sizeof source.matrix);
        ScaledModelBox m;
        std::string error;
        // A model that cannot be read fails its own preparation later.
        if (!reader.Box(source, placement, m.box, error))
            continue;
        const MainFrame_Var* own = recordOf(source.material);
        m.scaleXY = m.scaleZ = own;
        if (assemblyOf[k] >= 0) {
            const AssemblyGroup& group = assemblies[std::size_t(assemblyOf[k])];
            m.unit = assemblyOf[k];
            const auto it = std::find(masterIds.begin(), masterIds.end(), group.id);
            m.scaleXY =
                it == masterIds.end() ? &inUse : &masters[std::size_t(it - masterIds.begin())];
        }
        boxes.push_back(m);
        LayerDelayModel d;
        d.record = own;
        for (int i = 0; i < 3; ++i)
            d.size[i] = float(m.box[2 * i + 1] - m.box[2 * i]);
        delays.push_back(d);
    }

    float box[6];
    int waitMs = 0;
    const float scaleX = CompensateTrayRecords(*this, machine, boxes, delays,
                                               LayerTimeScaleRecords{&materials, &masters, &inUse},
                                               m_Settings.sliceWaitFactor, &waitMs, box);

    for (std::size_t i = 0; i < names.size(); ++i)
        m_Materials.Store(names[i], materials[i]);
    for (std::size_t i = 0; i < masterIds.size(); ++i)
        m_Masters[masterIds[i]].record = masters[i];
    m_WorkerWait = std::max(m_BaseWorkerWait, std::chrono::milliseconds(waitMs));
    platform::debug::Print(
        "Layer time scale: X=%f, Y=%f; tray %.1f x %.1f mm; slice wait %d ms\r\n", double(scaleX),
        double(inUse.Scale_FactorY), double(box[1] - box[0]), double(box[3] - box[2]), waitMs);
    return waitMs;
}
