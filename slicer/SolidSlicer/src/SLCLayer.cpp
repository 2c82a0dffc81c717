#include "SolidSlicer/SLCLayer.h"

#include "ContourList.h"
#include "ContourWalker.h"
#include "RasterEdge.h"

#include <algorithm>
#include <cmath>
#include <limits>

SLCLayer::SLCLayer(int32_t contourCount, float z)
    : m_pContours(new ContourList(contourCount)), m_Z(z) {}

SLCLayer::~SLCLayer() {
    delete m_pContours;
}

std::unique_ptr<RasterEdge[]> SLCLayer::GetEdges(uint32_t& count) {
    count = 0;
    uint64_t total = 0;
    for (int i = 0; i < m_pContours->Count(); ++i)
        if (const Contour* c = m_pContours->At(i))
            total += uint64_t(c->m_nCount);
    // The rasteriser takes an int count; the reader bounds the points by the
    // file, so only a corrupt list could pass this.
    if (total == 0 || total > uint64_t(std::numeric_limits<int32_t>::max()))
        return nullptr;
    auto edges = std::make_unique<RasterEdge[]>(total);
    ContourWalker walker;
    walker.Start(m_pContours);
    for (; walker.Index() < m_pContours->Count(); walker.NextContour()) {
        if (!walker.CurrentContour())
            continue;
        for (; walker.HasNext(); walker.Advance()) {
            const ContourPoint& a = walker.Current();
            const ContourPoint& b = walker.NextPoint();
            edges[count++] = RasterEdge{a.x, a.y, b.x, b.y};
        }
    }
    return edges;
}

double SLCLayer::GetArea() {
    // The first-corner sign of ContourWalker::GetArea makes every convex contour
    // positive, holes included, which would count a hole as material. The plain
    // shoelace sum subtracts holes; its magnitude does not depend on which way
    // the file runs its contours.
    double twice = 0;
    ContourWalker walker;
    walker.Start(m_pContours);
    for (; walker.Index() < m_pContours->Count(); walker.NextContour()) {
        if (!walker.CurrentContour())
            continue;
        for (; walker.HasNext(); walker.Advance()) {
            const ContourPoint& a = walker.Current();
            const ContourPoint& b = walker.NextPoint();
            twice += double(a.x) * b.y - double(b.x) * a.y;
        }
    }
    return std::fabs(twice) * 0.5;
}

double SLCLayer::GetBandMeasure(double width) {
    double sum = 0;
    ContourWalker walker;
    walker.Start(m_pContours);
    for (; walker.Index() < m_pContours->Count(); walker.NextContour()) {
        if (!walker.CurrentContour())
            continue;
        double perimeter = 0, shoelace = 0;
        for (; walker.HasNext(); walker.Advance()) {
            const ContourPoint& a = walker.Current();
            const ContourPoint& b = walker.NextPoint();
            const float squared = float((double(a.y) - b.y) * (double(a.y) - b.y) +
                                        (double(a.x) - b.x) * (double(a.x) - b.x));
            perimeter += std::sqrt(squared);
            shoelace += double(a.x) * b.y - double(b.x) * a.y;
        }
        // A hole is as much a wall as an outer contour: its band adds, whichever
        // way it runs (its shoelace sum alone would subtract twice its area).
        sum += std::min(perimeter * width, std::fabs(shoelace));
    }
    return sum;
}
