#pragma once
// The entries the light scene bridge calls when the slicer works on a tray
// the toolkit holds. They are registered with QxBridge when this library
// loads, and exported by name for a host that loads it itself.
//
// Each toolkit scene has its own bridge scene, made on first use and kept
// until the scene is destroyed: slicing one tray is never redirected to
// another document's.
// Thread rule: the scene's thread (GetGeometry of the nodes: any thread).
#include "BridgeQuintrel/BridgeQuintrelExport.h"

class CDocument;
class VxBox;
class VxMatrix;
class VxNode;
class VxScene;

extern "C" {
// The bridge scene of a toolkit document (a QxDocument); null for another
// document or null. Owned by the bridge.
BRIDGEQUINTREL_API VxScene* GetScenebyDoc(CDocument* document);
// The bridge scene of a toolkit scene (QxScene*); owned by the bridge.
BRIDGEQUINTREL_API VxScene* GetSceneEx(void* toolkitScene);
// A new identity matrix; the caller deletes it.
BRIDGEQUINTREL_API VxMatrix* GetVxMatrix();
// A new wrapper of a toolkit node (QxNode*); the caller deletes it.
BRIDGEQUINTREL_API VxNode* GetNodeEx(void* toolkitNode);
// The automatic layout of the scene's tray into the box (the tray when it
// is empty); 1 when every model fitted.
BRIDGEQUINTREL_API int VxPlacementAutoLayout1(VxScene* scene, const VxBox* box);
}
