// Any bytes as a tray scene file whose build settings are read: the tray's
// parameters, and every node's settings and clone test, give values or a
// reason, never a crash or an overrun (a coat count from the file included).
#include "FuzzInput.h"

#include "VxBuildProperies/SceneExports.h"

#include "QxBridge/QxBridge.h"
#include "QxBridge/VxSceneNoUseGeom.h"
#include "_QxScene/QxNode_.h"

#include <cstdlib>
#include <memory>

namespace {

void Walk(QxNode_* node, int depth) {
    for (; node && depth < 64; node = node->GetNextNode()) {
        MainFrame_Var frame;
        ParseNode(node, &frame);
        if (frame.iCoating < 0 || frame.iCoating > 10)
            __builtin_trap();
        IsGroupOfClones(node);
        Walk(node->GetFirstChild(), depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool configured = [] {
        const std::string folder = varno_fuzz::ProcessFolder().string();
        setenv("VARNO_DATA_DIR", folder.c_str(), 1);
        setenv("VARNO_INI_DIR", folder.c_str(), 1);
        return true;
    }();
    (void)configured;
    const std::string path = varno_fuzz::WriteInput(data, size, ".vtf");
    VxSceneNoUseGeom scene;
    if (scene.OpenModelFile(path.c_str()) != QxErrorNone)
        return 0;
    SetScene(&scene);
    MainFrame_Var frame;
    std::string error;
    if (!LoadTrayParams(&frame, &error) && error.empty())
        __builtin_trap(); // a refusal always says why
    Walk(static_cast<QxScene_*>(scene.GetSceneInfo())->GetFirstTopNode(), 0);
    std::vector<std::string> resins;
    GetTrayResins(resins, 1, true, false);
    SetScene(nullptr);
    return 0;
}
