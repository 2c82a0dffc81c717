// The hull test window's data: what the slicer hands the registered window
// for a prepared box, and nothing without a window or a model.
#include "SolidSlicer/HullWindowProvider.h"
#include "SolidSlicer/SolidSlicer.h"

#include "MeshFixtures.h"
#include "PrepProgress.h"
#include "SlicerRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace hull_window_test {

namespace {

struct Seen {
    int calls = 0;
    std::vector<float> edges;
    int vertices = 0;
    double angle = 0;
};
Seen g_Seen;

void Capture(const HullWindowData* data) {
    ++g_Seen.calls;
    g_Seen.edges.assign(data->edges, data->edges + 4 * data->edgeCount);
    g_Seen.vertices = data->vertexCount;
    g_Seen.angle = data->angle;
}

class HullWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessStateForTests();
        g_Seen = {};
        const HullWindowProvider provider{&Capture};
        RegisterHullWindowProvider(&provider);
    }
    void TearDown() override {
        RegisterHullWindowProvider(nullptr);
        ResetProcessStateForTests();
    }
    // A box of 30 x 10 x 5 mm prepared for slicing.
    void Prepare(CSolidSlicer& slicer) {
        const std::string path = fixtures::WriteFile(
            m_Dir.Path("box.stl"), fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 30, 10, 5)));
        std::array<float, 16> m{};
        m[0] = m[5] = m[10] = m[15] = 1;
        SliceProperties p = fixtures::Props(25.4 / 300, 25.4 / 300, 0.03);
        ASSERT_NE(slicer.Init(path.c_str(), "", m.data(), &p, 200, false, true), 0);
    }
    fixtures::TempDir m_Dir;
};

TEST_F(HullWindowTest, BoxFootprintIsARectangleOfFourEdges) {
    CSolidSlicer slicer;
    Prepare(slicer);
    slicer.TestConvexHull();
    ASSERT_EQ(g_Seen.calls, 1);
    ASSERT_EQ(g_Seen.edges.size(), 16u);
    EXPECT_EQ(g_Seen.vertices, slicer.GetNumVertices());
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (std::size_t i = 0; i < g_Seen.edges.size(); i += 2) {
        minX = std::min(minX, g_Seen.edges[i]);
        maxX = std::max(maxX, g_Seen.edges[i]);
        minY = std::min(minY, g_Seen.edges[i + 1]);
        maxY = std::max(maxY, g_Seen.edges[i + 1]);
    }
    // The grid of the prepared mesh is a quarter pixel: the footprint keeps
    // its size within one step.
    const double step = 25.4 / 300 / 4;
    EXPECT_NEAR(maxX - minX, 30, step);
    EXPECT_NEAR(maxY - minY, 10, step);
    // Every edge is axis-parallel.
    for (std::size_t i = 0; i < g_Seen.edges.size(); i += 4)
        EXPECT_TRUE(g_Seen.edges[i] == g_Seen.edges[i + 2] ||
                    g_Seen.edges[i + 1] == g_Seen.edges[i + 3])
            << "edge " << i / 4;
    // Already fitting the 263 x 293 tray along X: no turn.
    EXPECT_EQ(g_Seen.angle, 0);
}

TEST_F(HullWindowTest, NothingIsShownWithoutAModelOrAWindow) {
    CSolidSlicer empty;
    empty.TestConvexHull();
    EXPECT_EQ(g_Seen.calls, 0);
    CSolidSlicer slicer;
    Prepare(slicer);
    RegisterHullWindowProvider(nullptr);
    slicer.TestConvexHull();
    EXPECT_EQ(g_Seen.calls, 0);
}

} // namespace

} // namespace hull_window_test
