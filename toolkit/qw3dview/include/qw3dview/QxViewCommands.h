#pragma once
// Command ids of the 3D view: zooms and the standard views of the views bar.
// Thread rule: constants.
#include "qw3dview/Qw3dViewExport.h"

namespace qxview {

constexpr int kZoomTray = 30021;      // full view
constexpr int kZoomWorkArea = 30022;  // the scene's work area
constexpr int kZoomObject = 30023;    // the selection, else everything
constexpr int kZoomRectangle = 30029; // the next left drag picks a rectangle
constexpr int kViewFirst = 30450;
constexpr int kViewLast = 30464;
constexpr int kViewAxo = 30456;
constexpr int kManipulateTranslate = 30470;
constexpr int kManipulateRotate = 30471;
constexpr int kManipulateScale = 30472;
constexpr int kManipulateOff = 30473;
constexpr int kViewPerspective = 30474;

// The views bar's names, in command order from kViewFirst.
QW3DVIEW_API const char* ViewName(int command);
// The command of a view name, 0 for none.
QW3DVIEW_API int ViewCommand(const char* name);

} // namespace qxview
