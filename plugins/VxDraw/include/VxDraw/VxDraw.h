#pragma once
// Drawings in the tray scene itself, as slave nodes of their masters (never
// in the undo history, never dragged): a box around every model or assembly
// ("Draw BBox", draw mask 1), a selection frame with grips around every
// selected model ("Draw Select", mask 4) and the tray's frame ("Draw Tray
// BBox", mask 8). Under the rule "VxSelectRule" a click on a drawing selects
// its master; picking a selection frame near a corner chooses the rotating
// manipulator, elsewhere the translating one. The selection frames are
// kept in no tray file: a saved tray does not depend on what was selected.
//
// Settings ("VxStudio.ini"): [VxBBoxDraw] "Material" ("Basic:Glass"), "Box"
// (1), "Frame" (1), "bObjectCoordinate" (0); [VxSelectDraw] "Material"
// ("Basic:Invisible"), "FrameColor" ("&255:255:0"), "FrameRadius" (-0.002),
// "GripColor" ("&255:255:255"), "GripRadius" (1.5 x the frame radius),
// "GripLength" (-0.02), "bObjectCoordinate" (1). A negative size is relative:
// minus it times the smaller of the tray box's width and depth.
// Thread rule: the main thread.
#include "_QxScene/QxBBox.h"

#include <functional>
#include <string>

#define VXDRAW_API __attribute__((visibility("default")))

class CDocument;
class QxNode;
class QxScene;
struct QxPickInfo;

// The three sinks of the document and the current selection rule
// "VxSelectRule".
VXDRAW_API void VxCreateDrawEvents(CDocument* document);
// Redraws every model box of the active document.
VXDRAW_API void VxUpdateAll();
// Draws the active document's tray frame anew.
VXDRAW_API void VxUpdateTray();

// The frame sizes the selection drawing uses on this scene (relative
// settings resolved against the tray box; `drawn`, when given, stands in
// for a scene without a tray box).
struct VxSelectSizes {
    float frameRadius, gripRadius, gripLength;
};
VXDRAW_API VxSelectSizes VxGetSelectSizes(const QxScene* scene, const QxBBox* drawn = nullptr);

// The drawing of `master` by the sink of `kind` ("Draw BBox", "Draw Select",
// "Draw Tray BBox"); null when it has none.
VXDRAW_API QxNode* VxGetDrawing(const QxNode* master, const char* kind);

// Sets the command a manipulator choice checks ("ManipulateRotate" or
// "ManipulateTranslate"); the window library hands the view's command
// checker here.
VXDRAW_API void VxSetManipulatorHook(std::function<void(const char*)> check);
// The manipulator a pick on a selection frame chooses: "ManipulateRotate"
// within the grip length of a corner, else "ManipulateTranslate"; null when
// the pick is on no selection frame.
VXDRAW_API const char* VxChooseManipulator(const QxScene* scene, const QxPickInfo& pick);
