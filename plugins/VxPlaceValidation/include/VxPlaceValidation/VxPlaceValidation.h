#pragma once
// Keeping models on the tray and apart: the collision sink that refuses moves
// out of the tray or into another model, the whole-tray validation that
// colours offending models, lay-on (a model set down on the tray floor) and
// the automatic layout that packs the models into rows and levels.
//
// The checks read "VxStudio.ini" [VxConstraints] anew at every check:
// "bDynamicCheck", "WhenToCheck" (0 on drop, 1 also while dragging),
// "bObjectOutSideTray", "bObjectCollision", "bObjectCoordinate" (oriented
// boxes), "TrayOffsetX/Y/Z" (margins kept free), "MaxLevel" (levels of the
// layout, 0 no limit). While a layout runs the sinks stay quiet.
//
// The sinks are made per document and deleted with its scene.
// Thread rule: the scene's thread.
#include "VxPlaceValidation/VxPlaceValidationExport.h"

#include "_QxScene/QxBBox.h"

#include <string>
#include <vector>

class CDocument;
class QxNode;
class QxScene;

// What the validation found for one model: 0 fine, 1 outside the tray, 2
// colliding, 3 both.
struct VxPlacementCode {
    QxNode* node;
    int code;
};

// What a layout run did.
struct VxAutoLayoutReport {
    QxBBox area;     // the box models were packed into
    float offset[3]; // the margins kept free inside it
    int maxLevel;    // "MaxLevel" of the run
    int placed;      // models that fitted
    int overflow;    // models put in front of the area
};

extern "C" {
// The sinks of a document (a QxDocument); the scene owns them.
VXPLACEVALIDATION_API void VxCreateCollisionEvents(CDocument* document);
VXPLACEVALIDATION_API void VxCreateAutoLayOnEvents(CDocument* document);
VXPLACEVALIDATION_API void VxCreateAutoLayoutEvents(CDocument* document);

// Lays the node on its tray's floor; 1 when it moved.
VXPLACEVALIDATION_API int VxPlacementLayOn(QxNode* node);
// Lays every selected node on the floor; 1 (0 for a null scene).
VXPLACEVALIDATION_API int VxPlacementLayOnSelection(QxScene* scene);
// Lays every model of the scene on the floor; 1 (0 for a null scene).
VXPLACEVALIDATION_API int VxPlacementLayOnAll(QxScene* scene);
// Packs the scene's models into `box`, or into the tray (its far 1 % of
// depth kept free) when the box is null or empty. 1 when every model fitted.
VXPLACEVALIDATION_API int VxPlacementAutoLayout(QxScene* scene, QxBBox* box);
}

// The lay-on walk of VxPlacementLayOnAll with a lay-on mode (0 never, 1
// always, 2 only models below the floor); answers the models moved.
VXPLACEVALIDATION_API int VxPlacementLayOnAllMode(QxScene* scene, int mode);
// VxPlacementAutoLayout, telling what it did when `report` is given.
VXPLACEVALIDATION_API int VxPlacementAutoLayoutReport(QxScene* scene, QxBBox* box,
                                                      VxAutoLayoutReport* report);
// Validates and colours the whole tray; non-zero when no model is outside
// or colliding (0 for a null scene). Each leaf model's code goes to `codes`
// when given, in scene order.
VXPLACEVALIDATION_API int VxPlacementValidation(QxScene* scene,
                                                std::vector<VxPlacementCode>* codes = nullptr);
