#pragma once
// The libraries QxBridge calls back into without linking them (they link
// QxBridge): the properties library (the current parameter record), the build
// engine (the parameter record of a node's material) and the bridge over the
// outside 3D toolkit. Each registers its entry points here when it loads;
// while none is registered, the calls that need it fail as for a missing
// library (a null scene, node or matrix, a result of 0).
//
// Thread rule: any thread; registering while calls run is safe, and a
// registration stays valid until it is withdrawn with null.
#include "QxBridge/QxBridgeExport.h"

class CDocument;
class VxBox;
class VxMatrix;
class VxNode;
class VxScene;
// The packed 9023-byte process parameter record of the properties library.
struct MainFrame_Var;

// The current record of the process; never null, never freed by callers.
using GetMainFrmVarFunction = MainFrame_Var* (*)();
// The record of a node's material ("VxMaterial"), or the current one; owned by
// the build engine and overwritten by its next call.
using GeMaterialParamsFunction = MainFrame_Var* (*)(VxNode* node);

struct BridgeQuintrelExports {
    VxScene* (*GetScenebyDoc)(CDocument* document); // the bridge's static scene
    VxScene* (*GetSceneEx)(void* toolkitScene);     // the bridge's static scene
    VxMatrix* (*GetVxMatrix)();                     // new; the caller deletes it
    VxNode* (*GetNodeEx)(void* toolkitNode);        // new; the caller deletes it
    int (*VxPlacementAutoLayout1)(VxScene* scene, const VxBox* trayBox);
};

QXBRIDGE_API void RegisterGetMainFrmVar(GetMainFrmVarFunction function);
QXBRIDGE_API void RegisterGeMaterialParams(GeMaterialParamsFunction function);
// The entries are copied; null withdraws the registration.
QXBRIDGE_API void RegisterBridgeQuintrel(const BridgeQuintrelExports* exports);
