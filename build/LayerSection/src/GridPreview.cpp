/*
 * Prepares slicer parameters for a grid preview and hands a registered window a callback that
 * computes the pattern. Registration and lookup share one pointer behind a mutex; with no window
 * registered, nothing is drawn.
 */
#include "LayerSection/GridPreview.h"

#include "ComposeSliceProperties.h"
#include "LayerSectionApp.h"

#include "SolidSlicer/SolidSlicer.h"

#include <cmath>
#include <memory>
#include <mutex>

namespace {

std::mutex& WindowMutex() {
    static std::mutex mutex;
    return mutex;
}

GridPreviewWindow& Window() {
    static GridPreviewWindow window = nullptr;
    return window;
}

} // namespace

void RegisterGridPreviewWindow(GridPreviewWindow window) {
    std::lock_guard<std::mutex> lock(WindowMutex());
    Window() = window;
}

int GridPreviewLayer(int mode, double layerThicknessMm) {
    if (mode == 1 || !(layerThicknessMm > 0))
        return 0;
    // The cast truncates: a 0.04 mm layer gives 37.5, so layer 37.
    return int(1.5 / layerThicknessMm);
}

void PreviewGrid(void* parent, int mode, MainFrame_Var* record) {
    if (!record)
        return;
    GridPreviewWindow window;
    {
        // Copied under the lock but called after its release, so the window may register another
        // without deadlock.
        std::lock_guard<std::mutex> lock(WindowMutex());
        window = Window();
    }
    record->ResolutionY = record->ResolutionX;
    auto props = std::make_shared<SliceProperties>();
    ComposeSliceProperties(*props, *record, 0, -1, false, 0, 0, 0, TheApp().Settings().compose);
    // One band through every layer: the preview shows the pattern in X and Y.
    for (CompositeGrid* grid : {&props->CompositeA, &props->CompositeB}) {
        grid->SpaceZ = 0;
        grid->WidthZ = 1.0;
        grid->PhaseZ = 1.0f;
    }
    if (!window)
        return;
    const int layer = GridPreviewLayer(mode, props->LayerThickness);
    // The callback holds its own reference to props, so the window can keep it after PreviewGrid
    // returns.
    window(parent, [props, layer](int bytes, uint8_t* a, uint8_t* b, uint8_t* c) {
        CSolidSlicer slicer;
        slicer.CalcCompoundMat(bytes, layer, a, b, c, props.get());
    });
}
