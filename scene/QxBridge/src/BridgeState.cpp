/*
 * Holds the process-wide state behind the binders: the bridge switch, the light scene and the
 * entry points other libraries register. Each object is a function-local static, built on first
 * use, so a library may register while it is still loading, whatever the load order. Single
 * function pointers are atomics; the toolkit's table is guarded by a mutex.
 */
#include "BridgeState.h"

#include <mutex>

namespace {

struct Registered {
    std::atomic<GetMainFrmVarFunction> mainFrame{nullptr};
    std::atomic<GeMaterialParamsFunction> materialParams{nullptr};
    std::mutex toolkitMutex;
    bool hasToolkit = false;
    BridgeQuintrelExports toolkit{};
};

Registered& Providers() {
    static Registered registered;
    return registered;
}

} // namespace

std::atomic<int>& SceneGeometrySwitch() {
    static std::atomic<int> flag{0};
    return flag;
}

VxSceneNoUseGeom& LightScene() {
    static VxSceneNoUseGeom scene;
    return scene;
}

void RegisterGetMainFrmVar(GetMainFrmVarFunction function) {
    Providers().mainFrame = function;
}

void RegisterGeMaterialParams(GeMaterialParamsFunction function) {
    Providers().materialParams = function;
}

void RegisterBridgeQuintrel(const BridgeQuintrelExports* exports) {
    Registered& r = Providers();
    // The table is several pointers wide; the lock keeps a reader from copying a mix of old and
    // new entries.
    std::lock_guard<std::mutex> lock(r.toolkitMutex);
    r.hasToolkit = exports != nullptr;
    r.toolkit = exports ? *exports : BridgeQuintrelExports{};
}

MainFrame_Var* CurrentMainFrame() {
    // Loaded once, so the pointer tested is the pointer called.
    const GetMainFrmVarFunction f = Providers().mainFrame;
    return f ? f() : nullptr;
}

MainFrame_Var* MaterialParams(VxNode* node) {
    const GeMaterialParamsFunction f = Providers().materialParams;
    return f ? f(node) : nullptr;
}

bool ToolkitBridge(BridgeQuintrelExports& out) {
    Registered& r = Providers();
    std::lock_guard<std::mutex> lock(r.toolkitMutex);
    out = r.toolkit;
    return r.hasToolkit;
}
