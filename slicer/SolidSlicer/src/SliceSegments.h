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
