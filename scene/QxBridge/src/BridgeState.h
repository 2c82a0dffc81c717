#pragma once
// The process state of the library: the scene-geometry switch, the static
// light scene and the registered callers-back, reached through one accessor
// each.
#include "QxBridge/Providers.h"
#include "QxBridge/VxSceneNoUseGeom.h"

#include <atomic>

std::atomic<int>& SceneGeometrySwitch();
VxSceneNoUseGeom& LightScene();

// The current parameter record, or null when the properties library has not
// registered.
MainFrame_Var* CurrentMainFrame();
// The record of the node's material, or null when the build engine has not
// registered.
MainFrame_Var* MaterialParams(VxNode* node);
// The toolkit bridge's entries; false when it has not registered.
bool ToolkitBridge(BridgeQuintrelExports& out);
