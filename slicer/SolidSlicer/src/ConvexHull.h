#pragma once
// The convex hull of a model's footprint (its vertices projected on the XY
// plane, mm) and the turn about Z that fits the footprint into the tray best.
//
// The hull is a quickhull: the points are sorted by x, split by the line from
// the leftmost to the rightmost point into a lower and an upper list, and each
// list is split again at its point farthest from the current edge until no
// point lies farther out than the hull tolerance. Edges come out as the lower
// chain from left to right, then the upper chain from left to right.
//
// Thread rule: one thread at a time per object; objects share nothing.
#include "SolidSlicer/Database.h"

#include <cstdint>
#include <vector>

struct FootprintPoint {
    float x = 0;
    float y = 0;
};

struct HullEdge {
    float x0, y0, x1, y1;
    double slope; // (y1 - y0) / (x1 - x0), exactly 0 when y0 == y1; kVerticalSlope when vertical
    uint8_t vertical; // x0 == x1
};

// The slope stored for vertical edges: its arc tangent is a quarter turn.
inline constexpr double kVerticalSlope = 1e100;

class ConvexHull {
public:
    // Footprint of float-form vertices (x, y). `step` (mm) is the grid the
    // points are snapped to when there are more than 10000 of them, and sets
    // the hull tolerance. False when there is no point.
    bool Build(const Vertex* vertices, int32_t count, float step);
    // Footprint of grid vertices at step x ix, step x iy.
    bool Build(const GridVertex* vertices, int32_t count, float step);
    // Footprint of grid vertices at origin + ix x gridStepX, origin + iy x gridStepY.
    bool BuildFromGrid(const GridVertex* vertices, int32_t count, double originX, double originY,
                       double gridStepX, double gridStepY, float step);
    // Fills the edge list from `points` (sorted and, past 10000 points,
    // snapped in place). False when there is no point.
    bool quickHull(std::vector<FootprintPoint>& points, float step);

    // The turn about Z (radians) that best fits the footprint into a tray of
    // trayX x trayY mm. Edge directions within minAngle of an axis are not
    // tried, unless the footprint does not fit along X as it lies. 0 when the
    // hull has no edge.
    double TrayFitAngle(double trayX, double trayY, double minAngle);

    // The footprint's box turned by theta: with w and h its width and height,
    // min(w, h) when max(w, h) <= limit, else max(w, h). The extents stay in
    // m_fMinX .. m_fMaxY.
    double Extent(double theta, const FootprintPoint& f, const FootprintPoint& s, double limit);

    const std::vector<HullEdge>& Edges() const { return m_Edges; }
    // Distinct input points: the most edges the hull may get.
    int32_t DistinctPoints() const { return m_nDistinct; }
    int32_t InputPoints() const { return m_nPoints; }
    float Tolerance() const { return m_fTolerance; }

    float m_fMinX = 0;
    float m_fMinY = 0;
    float m_fMaxX = 0;
    float m_fMaxY = 0;

private:
    struct Task;
    void SplitChain(std::vector<FootprintPoint> points, FootprintPoint a, FootprintPoint b,
                    int side);
    void AddEdge(FootprintPoint a, FootprintPoint b);
    void DropOverflow();

    std::vector<HullEdge> m_Edges;
    int32_t m_nDistinct = 0;
    bool m_bOverflow = false;
    int32_t m_nPoints = 0;
    // Points nearer than this to an edge do not split it (mm). Kept per
    // object: hulls of models prepared at once do not share it.
    float m_fTolerance = 0;
};
