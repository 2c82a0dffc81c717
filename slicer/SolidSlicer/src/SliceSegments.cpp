/*
 * Holds one layer's segments, contours and edges, and turns contours into flat edge arrays. Both
 * conversions read the contours through WalkEdges, but SegmentsFromContours replaces the old
 * segments while EdgesFromContours adds to the edges already there. When a fresh edge array is
 * wanted, ResetOffsetContours or ReserveEdges therefore has to come first.
 */
#include "SliceSegments.h"

#include "ContourWalker.h"

#include <algorithm>

namespace {
constexpr int kInitialEdges = 1024;
}

SliceSegments::SliceSegments()
    : m_pContours(std::make_unique<ContourList>()),
      m_pOffsetContours(std::make_unique<ContourList>()),
      m_pEdges(std::make_unique<RasterEdge[]>(kInitialEdges)), m_nEdgeCapacity(kInitialEdges) {}

void SliceSegments::ReserveSegments(int n) {
    // With a capacity of 100, a request for 51 to 100 keeps the block; 50 or fewer shrinks it and
    // 101 or more enlarges it.
    if (n <= m_nSegmentCapacity && n > m_nSegmentCapacity / 2)
        return;
    m_pSegments = n > 0 ? std::make_unique<RasterEdge[]>(n) : nullptr;
    m_nSegmentCapacity = std::max(n, 0);
    m_nSegmentCount = std::min(m_nSegmentCount, m_nSegmentCapacity);
}

void SliceSegments::Append(std::unique_ptr<RasterEdge[]>& array, int& count, int& capacity,
                           const RasterEdge& edge) {
    if (count >= capacity) {
        // Doubling keeps the copying cheap over many appends; the max lets an array of capacity 0
        // start at 1.
        const int grown = std::max(1, capacity * 2);
        auto bigger = std::make_unique<RasterEdge[]>(grown);
        std::copy_n(array.get(), count, bigger.get());
        array = std::move(bigger);
        capacity = grown;
    }
    array[count++] = edge;
}

void SliceSegments::AddSegment(float fromX, float fromY, float toX, float toY) {
    Append(m_pSegments, m_nSegmentCount, m_nSegmentCapacity, {fromX, fromY, toX, toY});
}

void SliceSegments::ReleaseSegments() {
    m_pSegments.reset();
    m_nSegmentCount = m_nSegmentCapacity = 0;
}

void SliceSegments::ReserveEdges(int n) {
    // Unlike ReserveSegments this replaces the block on each call and drops the edges in it.
    m_pEdges = n > 0 ? std::make_unique<RasterEdge[]>(n) : nullptr;
    m_nEdgeCapacity = std::max(n, 0);
    m_nEdgeCount = 0;
}

void SliceSegments::ResetOffsetContours() {
    m_pOffsetContours = std::make_unique<ContourList>();
    // Only the count goes back to 0; the edge storage is kept for the next layer.
    m_nEdgeCount = 0;
}

template <typename Sink> void SliceSegments::WalkEdges(ContourList& list, Sink sink) {
    ContourWalker walker;
    walker.Start(&list);
    for (; walker.Index() < list.Count(); walker.NextContour()) {
        // The list may hold null contours; they are passed over here and in the count of
        // SegmentsFromContours.
        if (!walker.CurrentContour())
            continue;
        for (; walker.HasNext(); walker.Advance()) {
            const ContourPoint& a = walker.Current();
            const ContourPoint& b = walker.NextPoint();
            sink(RasterEdge{a.x, a.y, b.x, b.y});
        }
    }
}

void SliceSegments::SegmentsFromContours(ContourList& list) {
    ReleaseSegments();
    int total = 0;
    for (int i = 0; i < list.Count(); ++i)
        if (list.At(i))
            total += list.At(i)->m_nCount;
    if (total == 0)
        return;
    // One record per contour point, allocated once. The walk below writes without a capacity
    // check, so it must not yield more edges than there are points.
    m_pSegments = std::make_unique<RasterEdge[]>(total);
    m_nSegmentCapacity = total;
    WalkEdges(list, [&](const RasterEdge& e) { m_pSegments[m_nSegmentCount++] = e; });
}

void SliceSegments::EdgesFromContours(ContourList& list) {
    if (m_nEdgeCapacity == 0)
        ReserveEdges(kInitialEdges);
    WalkEdges(list,
              [&](const RasterEdge& e) { Append(m_pEdges, m_nEdgeCount, m_nEdgeCapacity, e); });
}
