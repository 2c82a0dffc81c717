// A prepared tray serving again: an unchanged tray (or one whose models were
// only moved) is not sliced again, and its layers are those of a fresh
// preparation of the tray as it is now; any other change prepares it again.
// Single nodes prepared for the estimate dialog; the estimate's union of the
// models and the Y resolution an estimate-only preparation keeps.
#include "HeadFixtures.h"
#include "JobControl.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayFixtures.h"
#include "TrayScan.h"
#include "estimate/BuildEstimate.h"

#include "LayerSection/Estimates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

namespace tray_reuse_test {

namespace {

using trayfixtures::Node;

// Plain kinematics and 1 mg of material a mm^3.
Machine_Var Machine() {
    Machine_Var m = headfixtures::PlainHead();
    headfixtures::OneMgPerMm3(m);
    m.PrinterType = 1;
    return m;
}

// A block and a standing arch on a small tray, 0.5 mm layers; every model
// the engine makes is counted.
struct ReuseFixture {
    fixtures::TempDir dir;
    std::string tray = dir.Path("tray.vtf");
    std::vector<Node> nodes;
    int made = 0;
    ReuseFixture() {
        fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
        fixtures::WriteFile(dir.Path("arch.stl"), fixtures::BinaryStl(trayfixtures::Arch()));
        Node block("block.stl"), arch("arch.stl");
        block.material = arch.material = "VeroWhite";
        trayfixtures::Translate(block, 8, 6, 0);
        trayfixtures::StandUp(arch, 30, 40, 0);
        nodes = {block, arch};
        Write();
    }
    void Write() const { ASSERT_TRUE(trayfixtures::WriteTray(tray, nodes)); }
    EngineSettings Settings() const {
        EngineSettings s;
        s.record = trayfixtures::Record(0.5f);
        s.record.Type_support = 1;
        const float box[6] = {0, 70, 0, 50, 0, 100};
        std::copy(box, box + 6, s.trayBox);
        s.threads = 2;
        s.log.folder = dir.Root();
        return s;
    }
    void SetUp(CLayerSectionApp& app) {
        app.SetNoShowMessages(1);
        app.ApplySettings(Settings());
        app.SetModelFactory(
            [this](const ModelSource& s, const MainFrame_Var& r, const ModelContext& c) {
                ++made;
                return std::make_unique<CModel>(s, r, c);
            });
    }
};

std::vector<const CModel*> Identities(const CLayerSectionApp& app) {
    std::vector<const CModel*> out;
    for (const auto& m : app.Models())
        out.push_back(m.get());
    return out;
}

// The first plane of every layer of the prepared tray.
std::vector<std::vector<uint8_t>> Layers(CLayerSectionApp& app) {
    std::vector<std::vector<uint8_t>> out;
    for (int s = 0; s < app.NumberOfSlices(); ++s) {
        app.SetCurrentSlice(s);
        EXPECT_EQ(app.AssemblyTray(), 1) << app.GetErrorText();
        const uint8_t* p = app.Planes().Plane(0);
        out.emplace_back(p, p + app.Planes().PlaneBytes());
    }
    return out;
}

// The layers of a fresh engine preparing the tray as it is now.
std::vector<std::vector<uint8_t>> FreshLayers(const ReuseFixture& fx) {
    CLayerSectionApp fresh;
    fresh.SetNoShowMessages(1);
    fresh.ApplySettings(fx.Settings());
    EXPECT_EQ(fresh.PrepareTray(fx.tray, false), 1) << fresh.GetErrorText();
    return Layers(fresh);
}

TEST(TrayReuse, AnUnchangedOrMovedTrayServesWithoutSlicingAgain) {
    ReuseFixture fx;
    CLayerSectionApp app;
    fx.SetUp(app);
    ASSERT_EQ(app.PrepareTray(fx.tray, false), 1) << app.GetErrorText();
    ASSERT_EQ(fx.made, 2);
    const std::vector<const CModel*> models = Identities(app);
    const auto before = Layers(app);

    EXPECT_EQ(app.IsTrayChanged(fx.tray), 0);
    EXPECT_EQ(app.ReusePreparedTray(fx.tray), 1);
    EXPECT_EQ(fx.made, 2);
    EXPECT_EQ(Identities(app), models);
    EXPECT_EQ(Layers(app), before);
    // Another tray file is not this tray.
    EXPECT_EQ(app.IsTrayChanged(fx.dir.Path("other.vtf")), 1);

    // The block moved 9.3 mm right and 4.1 mm down the tray, the arch left
    // where it was: the same models, printed where a fresh preparation
    // prints them.
    trayfixtures::Translate(fx.nodes[0], 17.3f, 10.1f, 0);
    fx.Write();
    EXPECT_EQ(app.ReusePreparedTray(fx.tray), 1);
    EXPECT_EQ(fx.made, 2);
    EXPECT_EQ(Identities(app), models);
    const auto moved = Layers(app);
    EXPECT_NE(moved, before);
    EXPECT_EQ(moved, FreshLayers(fx));
    // Moved back: compared with where it stood last.
    trayfixtures::Translate(fx.nodes[0], 8, 6, 0);
    fx.Write();
    EXPECT_EQ(app.ReusePreparedTray(fx.tray), 1);
    EXPECT_EQ(Layers(app), before);
    EXPECT_EQ(fx.made, 2);

    // Moved off the tray: nothing changes and the caller is told.
    trayfixtures::Translate(fx.nodes[0], 65, 6, 0);
    fx.Write();
    EXPECT_EQ(app.ReusePreparedTray(fx.tray), -1);
    EXPECT_EQ(Identities(app), models);
    EXPECT_EQ(Layers(app), before);
    app.FreeTrayResources();
    EXPECT_EQ(app.IsTrayChanged(fx.tray), 1);
    EXPECT_EQ(app.ReusePreparedTray(fx.tray), 0);
}

// Every change that gives other slices prepares the tray again, and so does
// any change of the settings applied since.
TEST(TrayReuse, AChangedTrayIsPreparedAgain) {
    struct Row {
        const char* what;
        std::function<void(ReuseFixture&)> change;
        std::function<void(CLayerSectionApp&, ReuseFixture&)> settings;
    };
    const auto turn = [](ReuseFixture& fx) {
        // The block turned a quarter about Z where it stands.
        Node& n = fx.nodes[0];
        const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 20, 6, 0, 1};
        std::copy(std::begin(m), std::end(m), n.matrix);
    };
    const Row rows[] = {
        {"turned", turn, {}},
        {"raised", [](ReuseFixture& fx) { fx.nodes[0].matrix[14] = 2; }, {}},
        {"another material", [](ReuseFixture& fx) { fx.nodes[1].material = "VeroCyan"; }, {}},
        {"a coat", [](ReuseFixture& fx) { fx.nodes[1].coat = "VeroCyan"; }, {}},
        {"excluded", [](ReuseFixture& fx) { fx.nodes[1].excluded = true; }, {}},
        {"its own build style",
         [](ReuseFixture& fx) {
             fx.nodes[0].marks.push_back({"Build Style", "2"});
         },
         {}},
        {"a node added", [](ReuseFixture& fx) { fx.nodes.push_back(fx.nodes[0]); }, {}},
        {"a node removed", [](ReuseFixture& fx) { fx.nodes.pop_back(); }, {}},
        {"the model file written again",
         [](ReuseFixture& fx) {
             fixtures::WriteFile(fx.dir.Path("block.stl"),
                                 fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 12, 8, 6)));
         },
         {}},
        {"thinner layers",
         {},
         [](CLayerSectionApp& app, ReuseFixture& fx) {
             EngineSettings s = fx.Settings();
             s.record.ResolutionZ = 0.25f;
             app.ApplySettings(s);
         }},
        // The layer time compensates the shrink, and it follows the layout.
        {"moved with the layer time compensating",
         [](ReuseFixture& fx) { trayfixtures::Translate(fx.nodes[0], 12, 6, 0); },
         [](CLayerSectionApp& app, ReuseFixture& fx) {
             EngineSettings s = fx.Settings();
             s.machine = Machine();
             app.ApplySettings(s);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ReuseFixture fx;
        CLayerSectionApp app;
        fx.SetUp(app);
        if (row.settings && row.change)
            row.settings(app, fx); // prepared with these settings already
        ASSERT_EQ(app.PrepareTray(fx.tray, false), 1) << app.GetErrorText();
        const int made = fx.made;
        if (row.change) {
            row.change(fx);
            fx.Write();
        } else {
            row.settings(app, fx);
        }
        const bool changed = app.IsTrayChanged(fx.tray) != 0;
        EXPECT_TRUE(changed || app.ReusePreparedTray(fx.tray) == 0);
        EXPECT_EQ(fx.made, made);
        // Prepared again, it serves as it is from then on.
        ASSERT_EQ(app.PrepareTray(fx.tray, false), 1) << app.GetErrorText();
        EXPECT_GT(fx.made, made);
        EXPECT_EQ(app.ReusePreparedTray(fx.tray), 1);
    }
}

// A stopped job's tray shows its shadow as it is; so does a shadow shown
// before, with a model moved; a model turned is sliced again, and one moved
// off the tray fails the shadow.
TEST(TrayReuse, AShadowShowsThePreparedTrayWithoutSlicingItAgain) {
    ReuseFixture fx;
    CLayerSectionApp app;
    fx.SetUp(app);
    CJobControl control(app);
    const EngineSettings settings = fx.Settings();
    control.SetSettingsSource([settings](const std::string&) { return settings; });
    ASSERT_EQ(app.PrepareTray(fx.tray, false), 1) << app.GetErrorText();
    ASSERT_EQ(app.GetStatus(), kJobStopped);
    const int wait = 60000;
    EXPECT_EQ(control.ShowShadow(fx.tray, wait), 1) << app.GetErrorText();
    EXPECT_EQ(app.GetStatus(), kJobPreparedForShowing);
    EXPECT_TRUE(app.IsShowOnly());
    EXPECT_EQ(fx.made, 2);

    trayfixtures::Translate(fx.nodes[1], 24, 40, 0);
    fx.Write();
    EXPECT_EQ(control.ShowShadow(fx.tray, wait), 1) << app.GetErrorText();
    EXPECT_EQ(fx.made, 2);

    fx.nodes[1].matrix[14] = 1;
    fx.Write();
    EXPECT_EQ(control.ShowShadow(fx.tray, wait), 1) << app.GetErrorText();
    EXPECT_EQ(fx.made, 4);

    // A job stopped on it, then the model moved off the tray.
    app.PostJobStatus(kJobStopped, true);
    trayfixtures::Translate(fx.nodes[1], 65, 40, 1);
    fx.Write();
    EXPECT_EQ(control.ShowShadow(fx.tray, wait), 0);
    EXPECT_EQ(app.GetErrorCode(), kErrModelOutsideTray);
    EXPECT_EQ(fx.made, 4);
}

// Nodes of a real tray file prepared one by one for the estimate dialog:
// each joins the prepared models, estimated as the whole tray estimates it.
TEST(TrayReuse, ANodePreparedAloneJoinsTheModelsForTheEstimate) {
    const std::string tray = std::string(VARNO_SOURCE_DIR) + "/testdata/trays/one_material.vtf";
    TrayScan scan;
    ASSERT_TRUE(ScanTrayFile(tray, scan));
    ASSERT_EQ(scan.models.size(), 3u);
    const std::string archKey = scan.models[2].trayKey, blockKey = scan.models[0].trayKey;
    fixtures::TempDir dir;
    EngineSettings settings;
    settings.record = trayfixtures::Record(0.3f);
    settings.record.Type_support = 1;
    settings.threads = 2;
    settings.log.folder = dir.Root();
    const Machine_Var machine = Machine();

    // The whole tray: each model's material as the estimate weighs it.
    std::vector<MaterialAmounts> whole;
    {
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        app.ApplySettings(settings);
        ASSERT_EQ(app.PrepareTray(tray, false, true), 1) << app.GetErrorText();
        CBuildEstimate estimate(app, machine);
        estimate.Run(true);
        whole = estimate.ModelMaterials();
        ASSERT_EQ(whole.size(), 3u);
    }

    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    app.ApplySettings(settings);
    int made = 0;
    app.SetModelFactory([&](const ModelSource& s, const MainFrame_Var& r, const ModelContext& c) {
        ++made;
        return std::make_unique<CModel>(s, r, c);
    });
    ASSERT_EQ(app.OnAddNode(tray, archKey), 1) << app.GetErrorText();
    EXPECT_TRUE(app.IsEstimateOnly());
    EXPECT_TRUE(app.IsNodePreparation());
    EXPECT_EQ(app.GetStatus(), kJobPreparedForEstimate);
    ASSERT_EQ(app.Models().size(), 1u);
    EXPECT_EQ(app.Models()[0]->Source().name, "arch");
    EXPECT_EQ(app.ComputeUnionCount(), 0);
    {
        CBuildEstimate estimate(app, machine);
        estimate.Run(true);
        const auto alone = estimate.ModelMaterials();
        ASSERT_EQ(alone.size(), 1u);
        EXPECT_NEAR(alone[0].model[0], whole[2].model[0], whole[2].model[0] * 0.01);
        EXPECT_NEAR(alone[0].support, whole[2].support, whole[2].support * 0.01 + 1);
        EXPECT_GT(alone[0].support, 0);
    }
    // The block joins: the estimate takes the models' union first.
    ASSERT_EQ(app.OnAddNode(tray, blockKey), 1) << app.GetErrorText();
    ASSERT_EQ(app.Models().size(), 2u);
    EXPECT_EQ(app.ComputeUnionCount(), 1);
    {
        CBuildEstimate estimate(app, machine);
        estimate.Run(true);
        EXPECT_EQ(app.ComputeUnionCount(), 0);
        const auto both = estimate.ModelMaterials();
        ASSERT_EQ(both.size(), 2u);
        EXPECT_NEAR(both[1].model[0], whole[0].model[0], whole[0].model[0] * 0.01);
    }
    // The same node again replaces its model; an unknown node fails.
    EXPECT_EQ(app.OnAddNode(tray, blockKey), 1);
    EXPECT_EQ(app.Models().size(), 2u);
    EXPECT_EQ(made, 3);
    EXPECT_EQ(app.OnAddNode(tray, "#9/9"), 0);
    EXPECT_EQ(app.GetStatus(), kJobError);
    EXPECT_EQ(app.Models().size(), 2u);
    // A tray made of single nodes is not one that a shadow or a build reuses.
    EXPECT_EQ(app.IsTrayChanged(tray), 1);
    app.FreeTrayResources();
    EXPECT_FALSE(app.IsEstimateOnly());
    EXPECT_FALSE(app.IsNodePreparation());
}

// An interleaved tray prepared for an estimate only is measured at the
// head's 300 dpi; the estimate gives the record in use its 600 back, once.
TEST(TrayReuse, AnEstimateOnlyPreparationKeepsTheYResolutionForTheEstimate) {
    ReuseFixture fx;
    CLayerSectionApp app;
    fx.SetUp(app);
    EngineSettings s = fx.Settings();
    s.record.BuildResY = 600;
    s.record.ResolutionY = 25.4f / 600;
    s.compose.halfY = true;
    app.ApplySettings(s);
    ASSERT_EQ(app.PrepareTray(fx.tray, false, true), 1) << app.GetErrorText();
    EXPECT_FALSE(app.HalfY());
    // Fields of the packed record are read by value.
    const float measuredAt = app.Settings().record.BuildResY;
    EXPECT_EQ(measuredAt, 300.0f);
    CBuildEstimate estimate(app, Machine());
    estimate.Run(true);
    const float printedAt = app.Settings().record.BuildResY;
    const float pixelY = app.Settings().record.ResolutionY;
    EXPECT_EQ(printedAt, 600.0f);
    EXPECT_FLOAT_EQ(pixelY, 25.4f / 300);
    EXPECT_FALSE(app.RestoreSavedBuildResY());
    // Prepared for printing it is interleaved.
    app.ApplySettings(s);
    ASSERT_EQ(app.PrepareTray(fx.tray, false), 1) << app.GetErrorText();
    EXPECT_TRUE(app.HalfY());
    EXPECT_FALSE(app.RestoreSavedBuildResY());
}

} // namespace

} // namespace tray_reuse_test
