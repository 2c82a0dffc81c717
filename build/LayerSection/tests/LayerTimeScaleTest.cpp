// The shrink compensation of a prepared tray: the models are made with the
// scale factors that the tray's layer time gives their records.
#include "HeadFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayFixtures.h"

#include <gtest/gtest.h>

namespace layer_time_scale_test {

namespace {

using trayfixtures::Node;

// A small, quick head: every layer of a small tray is raised to the
// machine's minimum layer time of 35 s.
Machine_Var Machine() {
    Machine_Var m = headfixtures::PlainHead();
    headfixtures::NoOverheads(m);
    m.PrinterType = 1;
    m.HEAD_DPI = 300;
    m.AtLeastDelayTimeBetweenLayers = 35;
    return m;
}

class TrayLayerTimeScale : public ::testing::Test {
protected:
    void SetUp() override {
        // 12 x 8 x 5 mm.
        fixtures::WriteFile(m_Dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    }

    EngineSettings Settings(bool machine) {
        EngineSettings s;
        s.record = trayfixtures::Record(0.1f);
        s.threads = 2;
        s.log.folder = m_Dir.Root();
        const float box[6] = {0, 100, 0, 80, 0, 50};
        std::copy(std::begin(box), std::end(box), s.trayBox);
        if (machine)
            s.machine = Machine();
        return s;
    }

    std::string Tray(const std::vector<Node>& nodes) {
        const std::string path = m_Dir.Path("tray.vtf");
        EXPECT_TRUE(trayfixtures::WriteTray(path, nodes));
        return path;
    }

    static double SizeX(const CModel& m) { return m.Box()[1] - m.Box()[0]; }
    static double SizeY(const CModel& m) { return m.Box()[3] - m.Box()[2]; }

    fixtures::TempDir m_Dir;
};

TEST_F(TrayLayerTimeScale, TheModelsAreMadeWithTheirRecordsCompensatedForTheLayerTime) {
    Node a{"block.stl"}, b{"block.stl"};
    trayfixtures::Translate(a, 10, 10, 0);
    trayfixtures::Translate(b, 50, 30, 0);
    b.material = "Slow";
    // The record in use: 10 % constant, 7 % less for every 35 s of layer.
    EngineSettings s = Settings(true);
    s.record.fScaleFactorCnst = 1.10f;
    s.record.fScaleFactorLnr = 7;
    s.record.factorY = 1.0f;
    CLayerSectionApp app;
    app.ApplySettings(s);
    // A material of its own constant and no linear factor: 20 % at any time.
    MainFrame_Var slow = s.record;
    slow.fScaleFactorCnst = 1.20f;
    slow.fScaleFactorLnr = 0;
    slow.factorY = 0.5f;
    app.Materials().Store("Slow", slow);
    ASSERT_EQ(app.PrepareTray(Tray({a, b}), false), 1) << app.GetErrorText();
    ASSERT_EQ(app.Models().size(), 2u);
    // The layer is raised to 35 s: (10 - 7 x 35 / 35) / 100 + 1 = 1.03; Y =
    // HEAD_DPI x 1.03 / 300 x factorY.
    EXPECT_NEAR(app.Settings().record.Scale_FactorX, 1.03, 1e-6);
    EXPECT_NEAR(app.Settings().record.Scale_FactorY, 1.03, 1e-6);
    const double px = 25.4 / 600, py = 25.4 / 300;
    EXPECT_NEAR(SizeX(*app.Models()[0]), 12 * 1.03, px);
    EXPECT_NEAR(SizeY(*app.Models()[0]), 8 * 1.03, py);
    // The scale keeps the lower corner.
    EXPECT_NEAR(app.Models()[0]->Box()[0], 10, px);
    EXPECT_NEAR(SizeX(*app.Models()[1]), 12 * 1.20, px);
    EXPECT_NEAR(SizeY(*app.Models()[1]), 8 * 1.20 * 0.5, py);
    // A layer's workers may take 1.2 layer times, never less than before.
    EXPECT_EQ(app.CompensateLayerTime({}, {}), 42000);
}

TEST_F(TrayLayerTimeScale, RecordsWithoutFactorsOrAMachineKeepTheirScale) {
    Node a{"block.stl"};
    trayfixtures::Translate(a, 10, 10, 0);
    for (bool machine : {false, true}) {
        SCOPED_TRACE(machine);
        // A record made in code holds no shrink constant: the compensation
        // would make its models of size 0.
        EngineSettings s = Settings(machine);
        s.record.fScaleFactorCnst = 0;
        s.record.fScaleFactorLnr = 3;
        s.record.factorY = 0;
        CLayerSectionApp app;
        app.ApplySettings(s);
        ASSERT_EQ(app.PrepareTray(Tray({a}), false), 1) << app.GetErrorText();
        EXPECT_EQ(app.Settings().record.Scale_FactorX, 1.0f);
        EXPECT_EQ(app.Settings().record.Scale_FactorY, 1.0f);
        EXPECT_NEAR(SizeX(*app.Models()[0]), 12, 25.4 / 600);
        EXPECT_NEAR(SizeY(*app.Models()[0]), 8, 25.4 / 300);
    }
    // Without a machine a record with factors is not compensated either.
    EngineSettings s = Settings(false);
    s.record.fScaleFactorCnst = 1.10f;
    s.record.fScaleFactorLnr = 7;
    s.record.factorY = 1;
    CLayerSectionApp app;
    app.ApplySettings(s);
    ASSERT_EQ(app.PrepareTray(Tray({a}), false), 1) << app.GetErrorText();
    EXPECT_EQ(app.Settings().record.Scale_FactorX, 1.0f);
    EXPECT_EQ(app.CompensateLayerTime({}, {}), 0);
}

} // namespace

} // namespace layer_time_scale_test
