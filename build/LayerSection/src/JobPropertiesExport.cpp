#include "LayerSection/JobProperties.h"

#include "TrayChecks.h"
#include "TrayParams.h"

#include "QxBridge/QxBridge.h"
#include "VxBuildProperies/SceneExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace job_properties_export {

std::vector<ModelProp> CollectModelProperties(VxScene& scene) {
    const CurrentSceneScope current(&scene);
    // The tray's settings over a copy of the station's record: asking about
    // a job does not change the record the station builds with.
    MainFrame_Var tray;
    if (const MainFrame_Var* station = GetMainFrmVar())
        tray = *station;
    LoadTrayParams(&tray); // a tray missing some settings keeps the station's for them
    std::vector<ModelProp> models;
    ScanNodes(
        scene,
        [&](VxNode& node) {
            if (IsModelNode(node, false)) {
                ModelProp mp;
                mp.Var = tray;
                GetModelProp(&node, &mp);
                models.push_back(mp);
            }
            return 1;
        },
        {}, false);
    return models;
}

} // namespace job_properties_export

ModelProp* GetJobProperties(CDocument* document, int* count) {
    if (count)
        *count = 0;
    try {
        VxScene* scene = document ? GetScene(document) : nullptr;
        if (!scene)
            return nullptr;
        const std::vector<ModelProp> models = job_properties_export::CollectModelProperties(*scene);
        if (models.empty())
            return nullptr;
        auto out = std::make_unique<ModelProp[]>(models.size());
        std::copy(models.begin(), models.end(), out.get());
        if (count)
            *count = int(models.size());
        return out.release();
    } catch (...) {
        return nullptr;
    }
}
