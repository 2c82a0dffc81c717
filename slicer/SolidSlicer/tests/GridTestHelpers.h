#pragma once
// Record builders shared by the grid engine tests.
#include "SolidSlicer/SliceProperties.h"

#include <functional>

namespace gridtest {

inline CompositeGrid Record(double sx, double sy, double sz, double wx, double wy, double wz) {
    CompositeGrid r{};
    r.SpaceX = sx;
    r.SpaceY = sy;
    r.SpaceZ = sz;
    r.WidthX = wx;
    r.WidthY = wy;
    r.WidthZ = wz;
    return r;
}

// Pixels 0.1 mm, layers 0.02 mm; support grid bars of 2 px and gaps of 3 px
// in x, 3 px and 1 px in y, 0.2 mm and 0.06 mm in z.
inline SliceProperties SupportGridRecord() {
    SliceProperties p;
    p.PixelSizeX = 0.1;
    p.PixelSizeY = 0.1;
    p.LayerThickness = 0.02;
    p.GridWidthX = 0.2, p.GridSpaceX = 0.3;
    p.GridWidthY = 0.3, p.GridSpaceY = 0.1;
    p.GridWidthZ = 0.2, p.GridSpaceZ = 0.06;
    return p;
}

// Edits one composite record of `p` in place through a copy, so that a table
// row can change a field or two of it.
inline void Change(SliceProperties& p, CompositeGrid SliceProperties::*which,
                   const std::function<void(CompositeGrid&)>& change) {
    CompositeGrid r = p.*which;
    change(r);
    p.*which = r;
}
inline void SetA(SliceProperties& p, const std::function<void(CompositeGrid&)>& change) {
    Change(p, &SliceProperties::CompositeA, change);
}
inline void SetB(SliceProperties& p, const std::function<void(CompositeGrid&)>& change) {
    Change(p, &SliceProperties::CompositeB, change);
}
inline void SetC(SliceProperties& p, const std::function<void(CompositeGrid&)>& change) {
    Change(p, &SliceProperties::CompositeC, change);
}

} // namespace gridtest
