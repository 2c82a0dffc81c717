#pragma once
// The slicing record the slicer tests start from: pixel sizes and layer
// thickness as given, no scaling, full support processing, one model.
#include "SolidSlicer/SliceProperties.h"

namespace fixtures {

inline SliceProperties Props(double px, double py, double t) {
    SliceProperties p;
    p.PixelSizeX = px;
    p.PixelSizeY = py;
    p.LayerThickness = t;
    p.ScaleX = p.ScaleY = p.ScaleZ = 1;
    p.SliceMode = 3;
    p.ModelId = 1;
    p.SubSampleX = p.SubSampleY = 1;
    return p;
}

} // namespace fixtures
