#pragma once
// One layer of an SLC contour model: its height and its closed contours.
//
// The record is shared by pointer with the scene bridges, which walk its
// contours, so its layout is fixed: packed, the owned contour list first, then
// the height. The list is a plain pointer for that reason; the layer deletes it.
//
// Thread rule: one thread at a time; walking the contours writes their cursors.
#include "SolidSlicer/SolidSlicerExport.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class ContourList;
struct RasterEdge;

#pragma pack(push, 1)
class SOLIDSLICER_API SLCLayer {
public:
    // A layer with `contourCount` empty contour slots at height z (mm).
    SLCLayer(int32_t contourCount, float z);
    ~SLCLayer();
    SLCLayer(const SLCLayer&) = delete;
    SLCLayer& operator=(const SLCLayer&) = delete;

    // One edge per contour edge (a contour of n >= 1 points gives n edges, the
    // last back to its first point), contours in slot order. Null with count 0
    // when the layer has no edge at all.
    std::unique_ptr<RasterEdge[]> GetEdges(uint32_t& count);

    // Area of the layer's material, mm^2: the signed shoelace areas of all its
    // contours added, so holes (running the other way) are taken out.
    double GetArea();

    // Area of a band of `width` mm along the contours: per contour the smaller of
    // perimeter x width and twice its enclosed area.
    double GetBandMeasure(double width);

    ContourList* m_pContours; // owned
    float m_Z;                // height, mm
};
#pragma pack(pop)

static_assert(sizeof(SLCLayer) == 12);
static_assert(offsetof(SLCLayer, m_Z) == 8);
