#pragma once
// The grid preview: the support-grid pattern the slicer's compound-material
// pass gives for a process record, shown in a small window beside a parent.
// The engine computes the pattern; the window belongs to the window library
// (LayerSectionUi), which a program that shows windows registers here:
//
//   RegisterGridPreviewWindow(&ShowGridPreviewWindow); // LayerSectionUi/GridPreview.h
//
// Without a registered window PreviewGrid shows nothing (the record is still
// changed as below).
//
// Thread rule: the window thread.
#include "LayerSection/LayerSectionExport.h"

#include <cstdint>
#include <functional>

struct MainFrame_Var;

// Fills the planes of a window's size: `bytes` each, rows of the width rounded
// up to 32 pixels; `a` all set on entry, `b` and `c` clear.
using GridPlanesFill = std::function<void(int bytes, uint8_t* a, uint8_t* b, uint8_t* c)>;
// Shows the preview beside `parent` (a window of the toolkit, may be null) and
// returns when the operator closed it.
using GridPreviewWindow = void (*)(void* parent, const GridPlanesFill& fill);

// Null withdraws the window.
LAYERSECTION_API void RegisterGridPreviewWindow(GridPreviewWindow window);

// The layer the preview shows: 0 for mode 1, else the layers in 1.5 mm.
LAYERSECTION_API int GridPreviewLayer(int mode, double layerThicknessMm);

extern "C" {
// Shows the grid pattern of `record`: its Y pixel size becomes its X pixel
// size (the caller's record is changed), the pattern is computed for layer
// GridPreviewLayer(mode, ...) in the window's size. Returns when the preview
// is closed.
LAYERSECTION_API void PreviewGrid(void* parent, int mode, MainFrame_Var* record);
}
