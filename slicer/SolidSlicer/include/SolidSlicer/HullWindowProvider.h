#pragma once
// The footprint hull's test window lives in a window library of its own
// (programs without windows never load one). That library registers its entry
// here when it loads; while none is registered, CSolidSlicer::TestConvexHull
// shows nothing.
//
// Thread rule: register from any thread; the entry runs on the thread that
// calls TestConvexHull (a window thread).
#include "SolidSlicer/SolidSlicerExport.h"

#include <cstdint>

// What the window shows. Everything is borrowed for the duration of the call.
struct HullWindowData {
    const float* edges = nullptr; // x0, y0, x1, y1 of each hull edge, mm
    int32_t edgeCount = 0;
    int32_t vertexCount = 0; // vertices the hull was built from
    double angle = 0;        // the tray-fit angle, radians
};

struct HullWindowProvider {
    // Shows the window and returns when the operator closes it.
    void (*ShowHull)(const HullWindowData* data) = nullptr;
};

// The entry is copied; null withdraws it.
extern "C" SOLIDSLICER_API void RegisterHullWindowProvider(const HullWindowProvider* provider);
