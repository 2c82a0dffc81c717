#pragma once
// Plane alignment: while a document's scene is in plane pick mode (the
// toolkit's pick mode 16), a picked face of a model is marked by a square
// (a slave "Draw Plane" under the root, draw mask 2) and VxAlignToPlane turns
// the model so that the face points along a target axis, then drops it onto
// the tray floor. The picked plane travels with the model, so aligning again
// works on it.
//
// Settings (section "VxPlaneAlignment" of "VxStudio.ini"): "Material"
// ("Basic:Glass") of the marker, "Rect" (1) draw the square, "Frame" (1)
// draw its outline.
// Thread rule: the main thread.
#include "_QxScene/QxMatrix.h"

#define VXPLANEALIGNMENT_API __attribute__((visibility("default")))

class CDocument;
class QxNode;

// Targets of VxAlignToPlane.
enum VxAlignTarget {
    kAlignPlusZ = 0,
    kAlignMinusZ,
    kAlignPlusY,
    kAlignMinusY,
    kAlignPlusX,
    kAlignMinusX
};

// The document's sink (one per document; the mode off).
VXPLANEALIGNMENT_API void VxCreatePlaneAlignEvents(CDocument* document);
// 1 when the document has a sink and its scene is in plane pick mode.
VXPLANEALIGNMENT_API int VxGetPlaneAlignmentMode(CDocument* document);
VXPLANEALIGNMENT_API void VxSetPlaneAlignmentMode(CDocument* document, int on);
// 1 when a plane is picked on a model.
VXPLANEALIGNMENT_API int VxCanAlignToPlane(CDocument* document);
// Turns the picked model (the caller wraps it in its own undo batch); 1 when
// it was turned or dropped.
VXPLANEALIGNMENT_API int VxAlignToPlane(CDocument* document, int target);

// The picked plane's unit normal in the tray frame; false when none.
VXPLANEALIGNMENT_API bool VxGetPickedPlaneNormal(CDocument* document, float normal[3]);
// The picked point in the tray frame; false when none.
VXPLANEALIGNMENT_API bool VxGetPickedPlanePoint(CDocument* document, float point[3]);
// The marker node of the document (null without a sink).
VXPLANEALIGNMENT_API QxNode* VxGetPlaneMarker(CDocument* document);

// The turn of `normal` onto `target` (both made unit): false when they are
// parallel (no rotation; `same` tells whether they point the same way) or
// either is zero. The rotation is appended to `m` (this = this x R).
VXPLANEALIGNMENT_API bool VxRotateNormalOnto(const float normal[3], const float target[3],
                                             QxMatrix& m, bool* same = nullptr);
