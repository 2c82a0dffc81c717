// The shrink compensation of a layout run: the record the models are laid
// out with takes the scale factors the build will give it for the layer time
// of the tray the models fill.
#include "pack/LayoutModels.h"

#include "LayerSectionApp.h"
#include "estimate/JobEstimate.h"
#include "estimate/LayerTimes.h"

#include <map>

std::vector<ScaledModelBox> LayoutModelBoxes(const std::vector<LayoutNode>& nodes,
                                             const MainFrame_Var& record) {
    std::map<std::string, int> units;
    std::vector<ScaledModelBox> out;
    out.reserve(nodes.size());
    for (const LayoutNode& n : nodes) {
        ScaledModelBox m;
        std::copy(std::begin(n.box), std::end(n.box), m.box);
        m.scaleXY = m.scaleZ = &record;
        if (!n.source.assemblyId.empty())
            m.unit = units.try_emplace(n.source.assemblyId, int(units.size())).first->second;
        out.push_back(m);
    }
    return out;
}

void CompensateLayoutRecord(const CLayerSectionApp& app, const Machine_Var& machine,
                            const std::vector<LayoutNode>& nodes, MainFrame_Var& record) {
    const std::vector<ScaledModelBox> boxes = LayoutModelBoxes(nodes, record);
    // The tray's minimum layer time from the models' materials.
    std::vector<MainFrame_Var> materials(nodes.size());
    std::vector<LayerDelayModel> delays;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const LayoutNode& n = nodes[i];
        LayerDelayModel d;
        d.record =
            !n.source.material.empty() && app.Materials().Get(n.source.material, materials[i])
                ? &materials[i]
                : &record;
        for (int k = 0; k < 3; ++k)
            d.size[k] = float(n.box[2 * k + 1] - n.box[2 * k]);
        delays.push_back(d);
    }
    float box[6];
    CompensateTrayRecords(app, machine, boxes, delays,
                          LayerTimeScaleRecords{nullptr, nullptr, &record}, 1, nullptr, box);
}

float CompensateTrayRecords(const CLayerSectionApp& app, const Machine_Var& machine,
                            const std::vector<ScaledModelBox>& boxes,
                            const std::vector<LayerDelayModel>& delays,
                            const LayerTimeScaleRecords& records, double sliceWaitFactor,
                            int* sliceWaitMs, float box[6]) {
    const EstimateSettings settings = EngineEstimateSettings(app, machine);
    // The head keeps the record as it was: the compensation changes the one in use.
    const MainFrame_Var headRecord = *records.inUse;
    CHeadModel head(machine, headRecord);
    head.multiHead = settings.multiHead;
    head.halfY = settings.halfY;
    head.sorel = settings.sorel;
    head.trayMinLayerTime = TrayMinLayerTime(delays);
    head.ResetScatter();
    ScaledTrayBox(boxes, box);
    return CalcLayerTimeScale(
        head, box, kLineMm, settings.newEngine, records,
        [&](float next[6]) {
            ScaledTrayBox(boxes, next);
            return true;
        },
        sliceWaitFactor, sliceWaitMs);
}
