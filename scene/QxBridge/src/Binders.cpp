// The binders: scenes, nodes and matrices of the active bridge.
#include "QxBridge/QxBridge.h"
#include "QxBridge/VxMatrix_NoUseGeom.h"

#include "BridgeState.h"

#include "LinkBase/Document.h"
#include "SolidSlicer/SceneBinders.h"

void UseSceneGeometry(int flag) {
    SceneGeometrySwitch() = flag;
}

bool bUseSceneGeometry() {
    return SceneGeometrySwitch() != 0;
}

VxScene* GetScene(CDocument* document) {
    if (!document)
        return nullptr;
    if (SceneGeometrySwitch()) {
        // Receives a copy of the entries, so a withdrawal on another thread cannot change them
        // between the test and the call. A registered bridge may still leave single entries null,
        // hence the second test.
        BridgeQuintrelExports toolkit;
        return ToolkitBridge(toolkit) && toolkit.GetScenebyDoc ? toolkit.GetScenebyDoc(document)
                                                               : nullptr;
    }
    // Runs on each call. The address returned is the same static scene every time, so a scene
    // pointer kept from an earlier call refers to whatever was opened last.
    LightScene().OpenModelFile(document->GetPathName().c_str());
    return &LightScene();
}

VxScene* GetScene(void* toolkitScene) {
    if (SceneGeometrySwitch()) {
        BridgeQuintrelExports toolkit;
        return ToolkitBridge(toolkit) && toolkit.GetSceneEx ? toolkit.GetSceneEx(toolkitScene)
                                                            : nullptr;
    }
    // The argument plays no part here; there is only one light scene.
    return &LightScene();
}

VxMatrix* GetVxMatrix() {
    if (SceneGeometrySwitch()) {
        BridgeQuintrelExports toolkit;
        return ToolkitBridge(toolkit) && toolkit.GetVxMatrix ? toolkit.GetVxMatrix() : nullptr;
    }
    return new VxMatrix_NoUseGeom();
}

VxNode* GetNode(void* handle) {
    if (SceneGeometrySwitch()) {
        BridgeQuintrelExports toolkit;
        return ToolkitBridge(toolkit) && toolkit.GetNodeEx ? toolkit.GetNodeEx(handle) : nullptr;
    }
    // The cast is unchecked: the handle must be a QxNode_ of the light graph, so a toolkit handle
    // must not be used after switching back to 0.
    return new VxNode_NoUseGeom(static_cast<QxNode_*>(handle));
}

int VxPlacementAutoLayout1(VxScene* scene, VxBox& trayBox) {
    if (!SceneGeometrySwitch())
        return 0;
    BridgeQuintrelExports toolkit;
    return ToolkitBridge(toolkit) && toolkit.VxPlacementAutoLayout1
               ? toolkit.VxPlacementAutoLayout1(scene, &trayBox)
               : 0;
}

namespace {
// The slicer reads scene nodes through these binders; it cannot link this
// library back, so they are handed to it when this library loads.
const bool kSlicerBindersRegistered = [] {
    // Static, so the table outlives the initialiser that passes its address on.
    static const SlicerSceneBinders binders{&GetNode, &GetVxMatrix, &UseSceneGeometry};
    RegisterSceneBinders(&binders);
    return true;
}();
} // namespace
