#pragma once
// The boxes that placement works with: the tray box and a model's build box
// (its box with the thickening, cover and pedestal margins the build adds and
// the shrink compensation of the current build parameters).
// Thread rule: the scene's thread.
#include "VxGen/VxGenExport.h"

#include "_QxScene/QxBBox.h"
#include "_QxScene/QxMatrix.h"

class QxNode;
class QxScene;

// The tray box: "VxStudio.ini" [VxTray] MinX..MaxZ (0, 0, 0 to 300, 290,
// 200), replaced by (0, 0, 0) to (width, depth, 200) of the tray node's box,
// then by the node's "VxTrayMin" and "VxTrayMax" (or "VxTrayMaxV" unless
// useMax). False (the box from the settings) without a tray node.
VXGEN_API bool bVxGetTrayBoundingBox(const QxNode* trayNode, QxBBox& box, bool useMax);
VXGEN_API bool bVxGetTrayBoundingBox(const QxScene* scene, QxBBox& box, bool useMax);

// The node's box as the toolkit gives it (flag: 1 own frame, 0 tray frame;
// `matrix` replaces the node's own), or, for an SLC model while the slicer
// builds, the extent of its SLC file under the node's matrix times `matrix`.
VXGEN_API bool GetNodePropertyBoundingBox(const QxNode* node, QxBBox& box, int flag,
                                          const QxMatrix* matrix);
// The build box of a model or group (see the source for the steps). With
// showHidden a hidden node is shown first; a model without "Build Style"
// gets the current default written on it.
VXGEN_API bool bVxGetBoundingBox(QxNode* node, QxBBox& box, int boxFlag, bool scale,
                                 bool showHidden, const QxMatrix* matrix);
// A model's "Build Style", else the current default; for a group the style
// its children share (-1 when they differ or it has none).
VXGEN_API int GetNodeStyle(const QxNode* node);
// The larger of the model and support thickening of the node's style (0 for
// a style outside the four).
VXGEN_API float GetNodeThick(const QxNode* node);
