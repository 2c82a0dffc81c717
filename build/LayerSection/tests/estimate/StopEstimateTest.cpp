// Stop reaching an estimate that runs on the caller's thread: a tray of many
// models estimated on a thread of the test and stopped while its models are
// prepared ends soon, reports the cancelled preparation (6, 1003) and gives
// no figures; the progress it reported counted its models; and the next
// estimate, not stopped, gives the figures of a tray never stopped.
#include "LayerSection/Estimates.h"
#include "LayerSection/JobStatus.h"
#include "LayerSection/LayerSection.h"

#include "estimate/EstimateStore.h"

#include "HeadFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayFixtures.h"

#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace stop_estimate_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kModels = 60;
constexpr int kHeldAfter = 20;

class StopEstimate : public ::testing::Test {
protected:
    void SetUp() override {
        GetMainFrameVar(nullptr, &m_SavedMachine);
        Machine_Var m = headfixtures::PlainWeighingHead();
        m.PrinterType = 1;
        SetMainFrmVar(nullptr, &m);
        EngineSettings s;
        s.record = trayfixtures::Record(0.1f);
        s.record.SendCarpet = 0;
        s.threads = 2;
        s.log.folder = m_Dir.Root();
        s.log.fileName = "stop";
        TheApp().ApplySettings(s);
        SetNoShowMessages(1);
        std::vector<trayfixtures::Node> nodes;
        // Models of one file turned alike would be sliced once: each has
        // its own.
        for (int i = 0; i < kModels; ++i) {
            const std::string file = "pebble" + std::to_string(i) + ".stl";
            fixtures::WriteFile(m_Dir.Path(file), fixtures::BinaryStl(fixtures::MakeEllipsoid(
                                                      0, 0, 2, 3 + 0.01 * i, 2, 2, 96, 48)));
            trayfixtures::Node n{file.c_str()};
            trayfixtures::Translate(n, 10 + 10.0f * float(i % 20), 10 + 10.0f * float(i / 20), 0);
            nodes.push_back(n);
        }
        m_sTray = m_Dir.Path("tray.vtf");
        ASSERT_TRUE(trayfixtures::WriteTray(m_sTray, nodes));
    }
    void TearDown() override {
        TheApp().FreeTrayResources();
        TheEstimateStore().Clear();
        SetNoShowMessages(0);
        SetMainFrmVar(nullptr, &m_SavedMachine);
    }

    fixtures::TempDir m_Dir;
    std::string m_sTray;
    Machine_Var m_SavedMachine;
};

// Each way of estimating a tray, with what it answers once stopped.
struct StopRow {
    const char* name;
    std::function<int(const std::string& tray)> run;
    int stoppedResult;
};

TEST_F(StopEstimate, AStopEndsTheEstimateAtItsNextModel) {
    const StopRow rows[] = {
        {"Estimate",
         [](const std::string& tray) {
             float model[8] = {}, support = 0;
             return Estimate(tray.c_str(), model, &support, 8, nullptr, nullptr);
         },
         0},
        {"EstimateMaterials",
         [](const std::string& tray) { return EstimateMaterials(tray.c_str()); }, 1},
        {"EstimateMaterials1",
         [](const std::string& tray) { return EstimateMaterials1(nullptr, tray.c_str()); }, 1},
    };
    for (const StopRow& row : rows) {
        SCOPED_TRACE(row.name);
        TheApp().FreeTrayResources();
        int result = -1;
        // Stopped once some models are prepared and the rest are not: the
        // preparation is held after a third of them, however fast it runs.
        HoldPreparation(kHeldAfter);
        std::thread work([&] { result = row.run(m_sTray); });
        PrepStatus status;
        const auto limit = Clock::now() + 120s;
        while (Clock::now() < limit) {
            GetPrepStatus(&status);
            if (GetStatus() == kJobPreparing && status.nModels == kModels &&
                status.nPrepared == kHeldAfter)
                break;
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(status.nModels, kModels);
        EXPECT_EQ(status.nPrepared, kHeldAfter);
        const auto stopped = Clock::now();
        Stop();
        work.join();
        EXPECT_LT(Clock::now() - stopped, 2s);
        EXPECT_EQ(result, row.stoppedResult);
        EXPECT_EQ(GetStatus(), kJobError);
        EXPECT_EQ(GetErrorCode(), kErrPreparationCancelled);
        EXPECT_STREQ(GetError(), "Preprocessing was cancelled");
        EXPECT_FALSE(TheEstimateStore().Snapshot().valid) << "no figures of a stopped estimate";
        EXPECT_TRUE(TheApp().Models().empty());
    }

    // Not stopped, the same tray is estimated to its end, as a tray that
    // was never stopped is: no cancel lingers.
    float model[8] = {}, support = 0;
    const int stoppedBefore = Estimate(m_sTray.c_str(), model, &support, 8, nullptr, nullptr);
    EXPECT_GT(stoppedBefore, 0) << GetError();
    EXPECT_EQ(GetStatus(), kJobPreparedForEstimate);
    EXPECT_EQ(int(TheApp().Models().size()), kModels);
    TheApp().FreeTrayResources();
    TheEstimateStore().Clear();
    float again[8] = {}, supportAgain = 0;
    EXPECT_EQ(Estimate(m_sTray.c_str(), again, &supportAgain, 8, nullptr, nullptr), stoppedBefore);
    EXPECT_EQ(again[0], model[0]);
    EXPECT_EQ(supportAgain, support);

    // A Stop with nothing running stops nothing that comes after it.
    TheApp().FreeTrayResources();
    Stop();
    EXPECT_EQ(Estimate(m_sTray.c_str(), again, &supportAgain, 8, nullptr, nullptr), stoppedBefore);
}

} // namespace stop_estimate_test
