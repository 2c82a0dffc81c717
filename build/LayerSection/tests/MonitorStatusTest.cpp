// The composed layers' status to the build monitor while the operator
// follows the build: every layer while the monitor keeps up, fewer while it
// lags, always the last one; in a show-only job the monitor draws each layer
// before the next is composed.
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "MonitorPeriod.h"
#include "TrayBuild.h"
#include "TrayFixtures.h"
#include "link/PrinterSimProcess.h"

#include "VxBuildProperies/DialogProvider.h"
#include "platform/Events.h"
#include "platform/Format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace monitor_status_test {

namespace {

using platform::events::Event;
using trayfixtures::Node;

struct PeriodRow {
    const char* name;
    bool everySlice;
    bool followShown;
    // The monitor shows each told slice this many slices after it was told
    // (-1: never).
    int lag;
    std::vector<int> told; // of 12 slices
};

// The throttle alone, slice by slice as the composition walks a tray.
TEST(MonitorPeriodTest, TheMonitorIsToldFewerLayersOnlyWhileItLags) {
    const std::vector<PeriodRow> rows = {
        {"keeps up", false, true, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        // Never shows anything: 1, 2, 3, 4 ... slices apart, the last one told.
        {"never shows", false, true, -1, {0, 1, 3, 6, 10, 11}},
        // Shows each told slice two slices late: every second one is told.
        {"two behind", false, true, 2, {0, 1, 3, 5, 7, 9, 11}},
        // The section alone follows the build: no lag is watched.
        {"section only", false, false, -1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"without printer", true, true, -1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const PeriodRow& row : rows) {
        SCOPED_TRACE(row.name);
        CMonitorPeriod period;
        period.Restart();
        std::vector<int> told;
        std::vector<std::pair<int, int>> pending; // slice, shown at
        for (int s = 0; s < 12; ++s) {
            for (auto it = pending.begin(); it != pending.end();)
                if (it->second <= s) {
                    period.Shown(it->first);
                    it = pending.erase(it);
                } else {
                    ++it;
                }
            if (!period.Tell(s, 12, row.everySlice, row.followShown))
                continue;
            told.push_back(s);
            if (row.lag == 0)
                period.Shown(s);
            else if (row.lag > 0)
                pending.emplace_back(s, s + row.lag);
        }
        EXPECT_EQ(told, row.told);
    }
    // A new walk from an earlier slice is told at once; Restart brings the
    // period back to one.
    CMonitorPeriod period;
    period.Restart();
    for (int s = 0; s < 6; ++s)
        period.Tell(s, 20, false, true);
    EXPECT_GT(period.Period(), 1);
    EXPECT_TRUE(period.Tell(2, 20, false, true));
    EXPECT_EQ(period.LastTold(), 2);
    period.Restart();
    EXPECT_EQ(period.Period(), 1);
    EXPECT_TRUE(period.Tell(0, 20, false, true));
    EXPECT_TRUE(period.Tell(1, 20, false, true));
}

bool g_bCodeAccepted = true;
bool AcceptCode(int, int, int) {
    return g_bCodeAccepted;
}

// A monitor the test pumps itself (a window that lags behind the build).
class MonitorStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        DialogProvider dialogs;
        dialogs.CheckPassword = &AcceptCode;
        RegisterDialogProvider(&dialogs);
        m_pMonitor = platform::events::Receiver::Create([this](const Event& e) {
            if (e.id == 1025)
                m_Status.push_back(e);
            if (onStatus)
                onStatus(e);
            return int64_t(1);
        });
        fixtures::WriteFile(m_Dir.Path("tall.stl"),
                            fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 10, 8, 12)));
        Node a("tall.stl");
        trayfixtures::Translate(a, 6, 5, 0);
        ASSERT_TRUE(trayfixtures::WriteTray(m_Dir.Path("tray.vtf"), {a}));
        EngineSettings settings;
        settings.record = trayfixtures::Record(0.5f);
        const float box[6] = {0, 30, 0, 25, 0, 100};
        std::copy(box, box + 6, settings.trayBox);
        settings.threads = 2;
        settings.log.folder = m_Dir.Root();
        m_App.ApplySettings(settings);
        m_App.SetMonitorTarget(platform::events::Target(m_pMonitor));
    }
    void TearDown() override { RegisterDialogProvider(nullptr); }

    // The status reports of the build, in order.
    std::vector<Event> Status() {
        m_pMonitor->Pump();
        return std::exchange(m_Status, {});
    }
    int Build(PrinterSimProcess& sim) {
        TrayBuildOptions options;
        options.port = sim.Port();
        options.link.acknowledgeMs = 15000;
        CTrayBuild build(m_App);
        return build.Build(m_Dir.Path("tray.vtf"), options);
    }

    fixtures::TempDir m_Dir;
    CLayerSectionApp m_App;
    std::shared_ptr<platform::events::Receiver> m_pMonitor;
    std::vector<Event> m_Status;
    std::function<void(const Event&)> onStatus;
};

TEST_F(MonitorStatusTest, ABuildTellsALaggingMonitorFewerLayersAndTheLastOne) {
    PrinterSimProcess sim({"--no-decode"});
    ASSERT_GT(sim.Port(), 0);
    ASSERT_EQ(m_App.SetPreview(true, false), 1);
    Status(); // the preview's own events
    // The monitor is not pumped during the build: it shows nothing.
    ASSERT_EQ(Build(sim), 1) << m_App.GetErrorText();
    const int slices = m_App.NumberOfSlices();
    ASSERT_EQ(slices, 25);
    const std::vector<Event> status = Status();
    ASSERT_GE(status.size(), 3u);
    EXPECT_LT(int(status.size()), slices / 2);
    EXPECT_GT(m_App.MonitorPeriod(), 2);
    // 0, 1, 3, 6 ... each further apart, the last layer told.
    for (std::size_t i = 1; i < status.size(); ++i)
        EXPECT_GT(status[i].lParam, status[i - 1].lParam);
    EXPECT_EQ(status[0].lParam, 0);
    EXPECT_EQ(status[1].lParam, 1);
    EXPECT_EQ(status[2].lParam, 3);
    EXPECT_EQ(status.back().lParam, slices - 1);
    // The step's text: the tray rectangle in mm and pixels, the resolutions.
    const MainFrame_Var& r = m_App.Settings().record;
    const PixelRect rect = m_App.TrayRect();
    const Event& last = status.back();
    EXPECT_EQ(last.wParam, 1);
    EXPECT_EQ(last.text,
              platform::format::Format(
                  "%dX%d - Slice %d, Height %.2f,  ResX=%f,  ResY=%f,  ResZ=%f,  RectWidth=%d,  "
                  "RectHeight=%d",
                  int(float(rect.Width()) * r.ResolutionX),
                  int(float(rect.Height()) * r.ResolutionY), slices - 1,
                  double(m_App.SliceHeight(slices - 1)), double(r.ResolutionX),
                  double(r.ResolutionY), double(r.ResolutionZ), rect.Width(), rect.Height()));
    EXPECT_NE(last.text.find("X24 - Slice 24, Height 12.25,  ResX=0.042333,  ResY="),
              std::string::npos)
        << last.text;
}

TEST_F(MonitorStatusTest, AnOffLineJobTellsEveryLayerToALaggingMonitor) {
    ASSERT_EQ(m_App.SetPreview(true, false), 1);
    Status();
    m_App.SetNoShowMessages(1);
    TrayBuildOptions options;
    options.address = "UNKNOWN"; // a station without a printer
    options.offlineDelayMs = 0;
    CTrayBuild build(m_App);
    ASSERT_EQ(build.Build(m_Dir.Path("tray.vtf"), options), 1) << m_App.GetErrorText();
    EXPECT_TRUE(m_App.IsOffline());
    // The monitor was not pumped during the job, yet no layer was left out.
    const std::vector<Event> status = Status();
    ASSERT_EQ(int(status.size()), m_App.NumberOfSlices());
    for (std::size_t i = 0; i < status.size(); ++i)
        EXPECT_EQ(status[i].lParam, int64_t(i));
}

TEST_F(MonitorStatusTest, TheSectionAloneIsFollowedOnEveryLayerWithoutTheCode) {
    PrinterSimProcess sim({"--no-decode"});
    ASSERT_GT(sim.Port(), 0);
    g_bCodeAccepted = false;
    ASSERT_EQ(m_App.SetPreview(false, true), 1);
    g_bCodeAccepted = true;
    Status();
    ASSERT_EQ(Build(sim), 1) << m_App.GetErrorText();
    const std::vector<Event> status = Status();
    ASSERT_EQ(int(status.size()), m_App.NumberOfSlices());
    for (std::size_t i = 0; i < status.size(); ++i)
        EXPECT_EQ(status[i].lParam, int64_t(i));
    EXPECT_EQ(m_App.MonitorPeriod(), 1);
    // Neither flag: the monitor hears nothing of the layers.
    m_App.SetPreview(false, false);
    Status();
    ASSERT_EQ(Build(sim), 1) << m_App.GetErrorText();
    EXPECT_TRUE(Status().empty());
}

TEST_F(MonitorStatusTest, AShowOnlyLayerIsDrawnBeforeTheNextIsComposed) {
    // A tray prepared for showing tells the monitor it is being prepared,
    // then shows the monitor for the new run.
    std::vector<uint32_t> ids;
    onStatus = [&](const Event& e) { ids.push_back(e.id); };
    ASSERT_EQ(m_App.PrepareTray(m_Dir.Path("tray.vtf"), true), 1) << m_App.GetErrorText();
    const std::vector<Event> preparing = Status();
    EXPECT_EQ(ids, (std::vector<uint32_t>{1025, 1027}));
    ASSERT_EQ(preparing.size(), 1u);
    EXPECT_EQ(preparing[0].text, "Preprocessing...");
    // The monitor (on this thread) hears of each layer while it is composed.
    int composing = -1;
    std::vector<int> drawnWhileComposing;
    onStatus = [&](const Event& e) {
        if (e.id == 1025)
            drawnWhileComposing.push_back(composing == int(e.lParam) ? 1 : 0);
    };
    for (int s : {0, 4, 2}) {
        composing = s;
        m_App.SetCurrentSlice(s);
        ASSERT_EQ(m_App.AssemblyTray(), 1);
    }
    EXPECT_EQ(drawnWhileComposing, (std::vector<int>{1, 1, 1}));
    const std::vector<Event> status = Status();
    ASSERT_EQ(status.size(), 3u);
    EXPECT_NE(status[1].text.find("X24 - Slice 4, Height 2.25,  ResX="), std::string::npos)
        << status[1].text;
    m_App.FreeTrayResources();
}

// The monitor's show button on a tray prepared for printing: the slice is
// composed in show-only rows, as a tray prepared for showing composes it, and
// the monitor draws it before the call returns.
TEST_F(MonitorStatusTest, TheShowButtonComposesASliceAsAShowOnlyTray) {
    CLayerSectionApp showing;
    showing.ApplySettings(m_App.Settings());
    ASSERT_EQ(showing.PrepareTray(m_Dir.Path("tray.vtf"), true), 1) << showing.GetErrorText();
    showing.SetCurrentSlice(3);
    ASSERT_EQ(showing.AssemblyTray(), 1);
    const CLayerPlanes& expected = showing.Planes();

    ASSERT_EQ(m_App.PrepareTray(m_Dir.Path("tray.vtf"), false), 1) << m_App.GetErrorText();
    Status();
    std::vector<std::vector<uint8_t>> drawn; // what the monitor saw when told
    onStatus = [&](const Event& e) {
        if (e.id != 1025)
            return;
        const SliceLayer l = m_App.PreviewedLayer();
        for (int k = 0; k < 3; ++k)
            drawn.emplace_back(l.planes[std::size_t(k)],
                               l.planes[std::size_t(k)] + l.RowBytes() * std::size_t(l.rows));
    };
    EXPECT_EQ(m_App.PreviewSlice(3), 1);
    EXPECT_TRUE(m_App.IsShowOnly());
    EXPECT_EQ(m_App.GetCurrSlice(), 3);
    ASSERT_EQ(drawn.size(), 3u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(
            drawn[std::size_t(k)],
            std::vector<uint8_t>(expected.Plane(k), expected.Plane(k) + expected.PlaneBytes()))
            << k;
    const std::vector<Event> status = Status();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].lParam, 3);
    // The slice after the last one is still taken; one more is refused.
    const int slices = m_App.NumberOfSlices();
    EXPECT_EQ(m_App.PreviewSlice(slices), 1);
    EXPECT_EQ(m_App.PreviewSlice(slices + 1), 0);
    m_App.FreeTrayResources();
    EXPECT_EQ(m_App.PreviewSlice(0), 0);
    showing.FreeTrayResources();
}

} // namespace

} // namespace monitor_status_test
