#pragma once
// A straight edge in the layer plane (mm, raster frame), running from
// (x0, y0) to (x1, y1). The rasteriser snaps y0 and y1 in place. A plain
// record: callers of SLCLayer::GetEdges read it too.

struct RasterEdge {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
};
static_assert(sizeof(RasterEdge) == 16);
