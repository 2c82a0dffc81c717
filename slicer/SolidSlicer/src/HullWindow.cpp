// The footprint hull's test window: the slicer computes what it shows, the
// window library registered in HullWindowProvider.h shows it.
#include "ConvexHull.h"
#include "SliceMgr.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/HullWindowProvider.h"
#include "SolidSlicer/SolidSlicer.h"

#include <atomic>
#include <vector>

namespace {

std::atomic<void (*)(const HullWindowData*)> g_ShowHull{nullptr};

// The tray the test window fits the footprint into, mm.
constexpr double kTestTrayX = 263;
constexpr double kTestTrayY = 293;

} // namespace

void RegisterHullWindowProvider(const HullWindowProvider* provider) {
    g_ShowHull = provider ? provider->ShowHull : nullptr;
}

void CSolidSlicer::TestConvexHull() {
    auto show = g_ShowHull.load();
    if (!show || !m_pSliceMgr)
        return;
    const Database* db = m_pSliceMgr->GetDatabase();
    if (!db || db->m_nVertices <= 0)
        return;
    ConvexHull hull;
    const float step = float(db->m_dGridStepX);
    bool built = false;
    if (db->m_pGridVertices && db->m_dGridStepX > 0)
        built = hull.BuildFromGrid(db->m_pGridVertices.get(), db->m_nVertices, db->m_dOriginX,
                                   db->m_dOriginY, db->m_dGridStepX, db->m_dGridStepY, step);
    else if (db->m_pVertices)
        // A database kept in float form has no grid step; a hundredth of a
        // millimetre stands in for it.
        built = hull.Build(db->m_pVertices.get(), db->m_nVertices, 0.01f);
    if (!built)
        return;
    HullWindowData data;
    data.angle = hull.TrayFitAngle(kTestTrayX, kTestTrayY, 0);
    std::vector<float> edges;
    edges.reserve(hull.Edges().size() * 4);
    for (const HullEdge& e : hull.Edges())
        edges.insert(edges.end(), {e.x0, e.y0, e.x1, e.y1});
    data.edges = edges.data();
    data.edgeCount = int32_t(hull.Edges().size());
    data.vertexCount = db->m_nVertices;
    show(&data);
}
