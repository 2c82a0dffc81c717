// The binders this library hands to the slicer when it loads: the slicer
// prepares a scene node of the light scene graph, an assembly as one model,
// and its build mode switches the bridge the other way.
#include "BridgeFixture.h"

#include "SolidSlicer/Database.h"
#include "SolidSlicer/SliceProperties.h"
#include "SolidSlicer/SolidSlicer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace slicer_binders_test {

using bridgetest::BridgeTest;

namespace {

SliceProperties Record() {
    SliceProperties p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.PixelSizeX = p.PixelSizeY = 25.4 / 300;
    p.LayerThickness = 0.1;
    p.ScaleX = p.ScaleY = p.ScaleZ = 1;
    p.SliceMode = 3;
    p.ModelId = 1;
    p.SubSampleX = p.SubSampleY = 1;
    return p;
}

class SlicerBindersTest : public BridgeTest {};

TEST_F(SlicerBindersTest, SlicerPreparesALightSceneNode) {
    QxNode_* tray = NewTray();
    QxNode_* model = tray->InsertFile(Stl("a.stl", 0, 0, 0, 4, 3, 2).c_str(), nullptr, nullptr,
                                      QxNode_::kAfterLast);
    SliceProperties p = Record();
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CSolidSlicer slicer;
    ASSERT_EQ(slicer.InitFromNode(model, "", m, &p, 100, true, false, false, 0, 0, 0, false, 200),
              1);
    EXPECT_EQ(slicer.GetNumTriangles(), 12);
    double b[6];
    slicer.GetBoundBox(b[0], b[1], b[2], b[3], b[4], b[5]);
    EXPECT_NEAR(b[1] - b[0], 4, 0.1);
    EXPECT_NEAR(b[3] - b[2], 3, 0.1);
}

TEST_F(SlicerBindersTest, ReorientLaysATallModelDownOnItsBottom) {
    QxNode_* tray = NewTray();
    QxNode_* model = tray->InsertFile(Stl("tall.stl", 0, 0, 0, 2, 3, 8).c_str(), nullptr, nullptr,
                                      QxNode_::kAfterLast);
    SliceProperties p = Record();
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CSolidSlicer slicer;
    ASSERT_EQ(slicer.InitFromNode(model, "", m, &p, 100, true, false, false, 0, 0, 0, true, 200),
              1);
    double b[6];
    slicer.GetBoundBox(b[0], b[1], b[2], b[3], b[4], b[5]);
    // The least height first: the 8 mm side lies flat, the bottom stays at 0.
    EXPECT_NEAR(b[5] - b[4], 2, 0.15);
    EXPECT_NEAR(b[4], 0, 0.15);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_NE(std::memcmp(m, identity, sizeof m), 0) << "the turn is written into the matrix";
}

TEST_F(SlicerBindersTest, AssemblyPartsGatherIntoOneModel) {
    QxNode_* tray = NewTray();
    QxNode_* assembly = tray->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
    assembly->SetPropertyUserData("VxAssembly", "1");
    QxMatrix shift = Translation(10, 0, 0);
    assembly->InsertFile(Stl("a.stl", 0, 0, 0, 1, 1, 1).c_str(), nullptr, nullptr,
                         QxNode_::kAfterLast);
    assembly->InsertFile(Stl("b.stl", 0, 0, 0, 2, 2, 2).c_str(), &shift, nullptr,
                         QxNode_::kAfterLast);
    CSolidSlicer::m_pDB = nullptr;
    ASSERT_EQ(CSolidSlicer::AddNode2DB(assembly), 1);
    ASSERT_NE(CSolidSlicer::m_pDB, nullptr);
    EXPECT_EQ(CSolidSlicer::m_pDB->m_nTriangles, 24);
    delete CSolidSlicer::m_pDB;
    CSolidSlicer::m_pDB = nullptr;
}

TEST_F(SlicerBindersTest, BuildModeSwitchesTheBridge) {
    SetBuildMode(1);
    EXPECT_FALSE(bUseSceneGeometry()) << "the job queue server reads the light scene graph";
    SetBuildMode(0);
    EXPECT_TRUE(bUseSceneGeometry());
    EXPECT_EQ(IsBuildMode(), 0);
}

} // namespace

} // namespace slicer_binders_test
