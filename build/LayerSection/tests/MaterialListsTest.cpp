// Material parameter lists: records kept per material name, the record a
// node's material gives the scene bridge, and the record a model of a
// listed material is sliced with.
#include "LayerSection/MaterialLists.h"
#include "LayerSectionApp.h"
#include "MaterialLists.h"
#include "MeshFixtures.h"
#include "TrayFixtures.h"

#include "QxBridge/VxNode_NoUseGeom.h"
#include "_QxScene/QxNode_.h"

#include <gtest/gtest.h>

namespace {

MainFrame_Var Marked(int grid) {
    MainFrame_Var r;
    r.m_iSutableforGrid = grid;
    return r;
}

TEST(MaterialLists, RecordsAreKeptByNameAndBothResetsDropEveryRecord) {
    CMaterialLists lists;
    lists.SetAdditional("VeroCyan", Marked(1));
    lists.SetAdditional("VeroCyan", Marked(2));
    lists.SetComplex("Stripes", Marked(3));
    MainFrame_Var out;
    ASSERT_TRUE(lists.Get("VeroCyan", out));
    EXPECT_EQ(int(out.m_iSutableforGrid), 2) << "the second record replaces the first";
    EXPECT_EQ(lists.AdditionalNames(), (std::vector<std::string>{"VeroCyan", "VeroCyan"}));
    EXPECT_EQ(lists.CompositeNames(), (std::vector<std::string>{"Stripes"}));
    EXPECT_FALSE(lists.Has("verocyan")) << "names match exactly";
    // One map holds both kinds: resetting the additional materials drops
    // the composite records too.
    lists.ResetAdditional();
    EXPECT_FALSE(lists.Has("Stripes"));
    EXPECT_TRUE(lists.AdditionalNames().empty());
    EXPECT_EQ(lists.CompositeNames().size(), 1u);
    lists.SetAdditional("VeroCyan", Marked(4));
    lists.EmptyComplex();
    EXPECT_FALSE(lists.Has("VeroCyan"));
    EXPECT_TRUE(lists.CompositeNames().empty());
}

TEST(MaterialLists, AModelRecordKeepsTheJobsResolutions) {
    CMaterialLists lists;
    MainFrame_Var own = Marked(9);
    own.ResolutionZ = 0.5f;
    own.iJobType = 4;
    lists.SetAdditional("VeroCyan", own);
    MainFrame_Var current = trayfixtures::Record(0.03f);
    current.iJobType = 2;
    const MainFrame_Var a = ModelRecordFor(lists, "VeroCyan", current, false);
    EXPECT_EQ(int(a.m_iSutableforGrid), 9);
    EXPECT_EQ(float(a.ResolutionZ), 0.03f);
    EXPECT_EQ(float(a.ResolutionX), float(current.ResolutionX));
    EXPECT_EQ(int(a.iJobType), 4);
    const MainFrame_Var b = ModelRecordFor(lists, "VeroCyan", current, true);
    EXPECT_EQ(int(b.iJobType), 2) << "a further material prints in the job's mode";
    const MainFrame_Var c = ModelRecordFor(lists, "VeroWhite", current, false);
    EXPECT_EQ(int(c.m_iSutableforGrid), int(current.m_iSutableforGrid));
}

TEST(MaterialLists, TheExportsAnswerTheSceneBridgeWithTheNodesMaterialRecord) {
    ResetAdditionalLiquidParams();
    fixtures::TempDir dir;
    EngineSettings settings;
    settings.record = Marked(5);
    settings.log.folder = dir.Root();
    TheApp().ApplySettings(settings);
    MainFrame_Var cyan = Marked(6);
    SetAdditionalLiquidParams("VeroCyan", &cyan);
    EXPECT_EQ(IsAdditionalLiquidAdded("VeroCyan"), 1);
    EXPECT_EQ(IsAdditionalLiquidAdded("VeroMagenta"), 0);
    MainFrame_Var out;
    EXPECT_EQ(GetAdditionalLiquidParams("VeroCyan", &out), 1);
    EXPECT_EQ(int(out.m_iSutableforGrid), 6);
    EXPECT_EQ(GetAdditionalLiquidParams(nullptr, &out), 0);

    QxNode_ listed, other;
    listed.SetPropertyUserData("VxMaterial", "VeroCyan");
    other.SetPropertyUserData("VxMaterial", "VeroMagenta");
    VxNode_NoUseGeom a(&listed), b(&other);
    EXPECT_EQ(int(GeMaterialParams(&a)->m_iSutableforGrid), 6);
    EXPECT_EQ(int(GeMaterialParams(&b)->m_iSutableforGrid), 5) << "the record in use";
    EXPECT_EQ(int(GeMaterialParams(nullptr)->m_iSutableforGrid), 5);
    ResetAdditionalLiquidParams();
    EXPECT_EQ(int(GeMaterialParams(&a)->m_iSutableforGrid), 5);
    EngineSettings plain;
    plain.log.folder = dir.Root();
    TheApp().ApplySettings(plain);
}

TEST(MaterialLists, AModelOfAListedMaterialIsSlicedWithItsRecord) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    trayfixtures::Node a{"block.stl"}, b{"block.stl"};
    a.material = "VeroWhite";
    b.material = "VeroCyan";
    trayfixtures::Translate(a, 10, 10, 0);
    trayfixtures::Translate(b, 40, 10, 0);
    ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("t.vtf"), {a, b}));
    CLayerSectionApp app;
    EngineSettings settings;
    settings.record = trayfixtures::Record();
    settings.materials = {"VeroWhite", "VeroCyan"};
    settings.log.folder = dir.Root();
    app.ApplySettings(settings);
    MainFrame_Var cyan = trayfixtures::Record(0.3f);
    cyan.m_iSutableforGrid = 42;
    app.Materials().SetAdditional("VeroCyan", cyan);
    ASSERT_EQ(app.PrepareTray(dir.Path("t.vtf"), false), 1) << app.GetErrorText();
    ASSERT_EQ(app.Models().size(), 2u);
    EXPECT_NE(int(app.Models()[0]->Record().m_iSutableforGrid), 42);
    EXPECT_EQ(int(app.Models()[1]->Record().m_iSutableforGrid), 42);
    EXPECT_EQ(float(app.Models()[1]->Record().ResolutionZ), 0.03f);
    EXPECT_EQ(app.Models()[1]->m_nMaterialIndex, 1);
}

} // namespace
