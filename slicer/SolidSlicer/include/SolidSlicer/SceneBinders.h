#pragma once
// The scene binders the slicer needs to read a scene node: the scene bridge
// library links the slicer, so the slicer cannot link it back; the bridge
// registers these entries when it loads. While none is registered,
// InitFromNode and AddNode2DB answer 0 and SetBuildMode only keeps its flag.
//
// Thread rule: any thread; a registration stays valid until it is withdrawn
// with null.
#include "SolidSlicer/SolidSlicerExport.h"

class VxMatrix;
class VxNode;

struct SlicerSceneBinders {
    // A new wrapper of a node handle (the caller deletes it), or null.
    VxNode* (*GetNode)(void* handle);
    // A new identity matrix of the active bridge (the caller deletes it), or null.
    VxMatrix* (*GetVxMatrix)();
    // Picks the bridge: 0 the light scene graph, non-zero the outside toolkit.
    void (*UseSceneGeometry)(int flag);
};

// The entries are copied; null withdraws the registration.
SOLIDSLICER_API void RegisterSceneBinders(const SlicerSceneBinders* binders);
