#pragma once
// Shared by the read-then-slice harnesses: any bytes as a model file,
// prepared on a small tray at a coarse resolution, then a few layers cut from
// bottom to top. Preparation refuses or succeeds; slicing never faults.
#include "FuzzInput.h"
#include "SolidSlicer/ProcessState.h"
#include "SolidSlicer/SolidSlicer.h"

#include <cstring>
#include <vector>

inline int SliceModelInput(const uint8_t* data, size_t size, bool slc) {
    const std::string path = varno_fuzz::WriteInput(data, size, slc ? ".slc" : ".stl");
    SliceProperties p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.PixelSizeX = p.PixelSizeY = 0.5;
    p.LayerThickness = 0.5;
    p.ScaleX = p.ScaleY = p.ScaleZ = 1;
    p.SliceMode = 3;
    p.ModelId = 1;
    p.SubSampleX = p.SubSampleY = 1;
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CSolidSlicer slicer;
    // A small tray keeps every accepted frame small.
    slicer.SetTaySize(60, 60);
    int prepared = 0;
    try {
        prepared = slicer.Init(path.c_str(), "", m, &p, 200, slc, true);
    } catch (int) {
        prepared = 0;
    }
    if (!prepared)
        return 0;
    int bytes = 0, width = 0, height = 0;
    slicer.GetSliceSize(bytes, width, height);
    const auto n = static_cast<size_t>(bytes);
    std::vector<unsigned char> a(n), b(n), c(n);
    const int layers = slicer.GetNumSlices();
    const int step = layers > 6 ? layers / 6 : 1;
    for (int layer = 0; layer < layers; layer += step) {
        unsigned char* planes[3] = {a.data(), b.data(), c.data()};
        const float z = float(p.BottomZ + (layer + 0.5) * p.LayerThickness);
        if (slicer.GetSlice(z, &planes[0], &planes[1], &planes[2], -1) < 0)
            break;
    }
    return 0;
}
