#pragma once
// The cut of a model at one height: its directed segments (material on the
// left seen from +z), unordered, plus the layer's contours, the offset
// contours and their edges. Thread rule: one thread at a time.
#include "ContourList.h"
#include "RasterEdge.h"

#include <memory>

class SliceSegments {
public:
    SliceSegments();

    // Keeps the storage when n fits and is more than half of it; otherwise
    // allocates exactly n records (their contents are not kept).
    void ReserveSegments(int n);
    void AddSegment(float fromX, float fromY, float toX, float toY);
    void ReleaseSegments();
    void ReserveEdges(int n);
    void ResetOffsetContours();
    // Rebuilds the segments from the edges of every contour of `list`.
    void SegmentsFromContours(ContourList& list);
    // Appends the edges of every contour of `list` to the edge array.
    void EdgesFromContours(ContourList& list);

    // Contour operations before an outline is offset by d mm (a positive d
    // grows the material). Each returns 1, or 0 when the list is null or has
    // no contours.
    // Orientation flag of every contour of 2 or more points: 1 when its signed
    // area is positive (counter-clockwise).
    static int SetOrientationFlags(ContourList* list);
    // Removes points that add nothing at offset d; deletes contours left with
    // fewer than 2 points.
    static int SimplifyContours(ContourList* list, double d);
    // Sets the orientation flags and deletes the holes a growing offset would
    // close and the islands a shrinking one would remove (either side of the
    // box not over 2 |d|).
    static int DropClosingContours(ContourList* list, double d);
    // Appends the contours of `in` moved by d to `out`, in the input's order;
    // input contours that give no points add no contour.
    static int OffsetContours(ContourList* in, ContourList* out, double d);

    RasterEdge* Segments() const { return m_pSegments.get(); }
    int SegmentCount() const { return m_nSegmentCount; }
    int SegmentCapacity() const { return m_nSegmentCapacity; }
    RasterEdge* Edges() const { return m_pEdges.get(); }
    int EdgeCount() const { return m_nEdgeCount; }

    float m_fZ = 0; // height asked for
    std::unique_ptr<ContourList> m_pContours;
    std::unique_ptr<ContourList> m_pOffsetContours;

private:
    static void Append(std::unique_ptr<RasterEdge[]>& array, int& count, int& capacity,
                       const RasterEdge& edge);
    template <typename Sink> static void WalkEdges(ContourList& list, Sink sink);

    std::unique_ptr<RasterEdge[]> m_pSegments;
    int m_nSegmentCount = 0;
    int m_nSegmentCapacity = 0;
    std::unique_ptr<RasterEdge[]> m_pEdges;
    int m_nEdgeCount = 0;
    int m_nEdgeCapacity = 0;
};
