// The monitor's slice preview turned on and off (with the support code
// asked outside show-only jobs), the job preview's section following the
// build, and the job preview prepared for a tray document.
#include "LayerSection/JobPreview.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayFixtures.h"

#include "LinkBase/VxBox.h"
#include "QxBridge/QxBridge.h"
#include "SolidSlicer/SolidSlicer.h"
#include "VxBuildProperies/DialogProvider.h"
#include "VxBuildProperies/SceneExports.h"
#include "_QxScene/QxNode_.h"
#include "_QxScene/QxScene_.h"
#include "platform/Events.h"
#include "platform/Format.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace preview_exports_test {

namespace {

using trayfixtures::Node;

// What the job preview was asked.
struct PreviewCalls {
    std::vector<std::pair<float, int>> sections; // height, showCompleted
    std::vector<std::string> hidden;
};
PreviewCalls& Calls() {
    static PreviewCalls calls;
    return calls;
}
const JobPreviewProvider kPreview{nullptr,
                                  [](float height, int showCompleted) {
                                      Calls().sections.emplace_back(height, showCompleted);
                                      return 1;
                                  },
                                  [](const char* id) { Calls().hidden.push_back(id); }};

// The support code dialog: its answer and how often it was shown.
bool g_bAccept = false;
int g_nAsked = 0;
bool CheckPasswordEntry(int kind, int, int) {
    EXPECT_EQ(kind, 1);
    ++g_nAsked;
    return g_bAccept;
}

class PreviewExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Calls() = {};
        // The engine is one per process: no slice preview left on and no
        // tray shown only (a job preview) by an earlier test; a preparation
        // takes its mode before it reads the tray, and this one finds none
        // (its failure is no job's status: the engine holds no job).
        TheApp().SetPreview(false, false);
        TheApp().PrepareTray(m_Dir.Path("no_tray.vtf"), false);
        TheApp().PostJobStatus(kJobNone, true);
        // No tray and no slice left from an earlier job of the engine.
        TheApp().FreeTrayResources();
        TheApp().EndSliceReport();
        TheApp().SetCurrentSlice(0);
        g_bAccept = false;
        g_nAsked = 0;
        RegisterJobPreview(&kPreview);
        DialogProvider dialogs;
        dialogs.CheckPassword = &CheckPasswordEntry;
        RegisterDialogProvider(&dialogs);
        m_pMonitor = platform::events::Receiver::Create([this](const platform::events::Event& e) {
            m_Events.push_back(e);
            return int64_t(1);
        });
        TheApp().SetMonitorTarget(platform::events::Target(m_pMonitor));
        fixtures::WriteFile(m_Dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    }
    void TearDown() override {
        TheApp().SetPreview(false, false);
        TheApp().FreeTrayResources();
        TheApp().SetMonitorTarget({});
        RegisterDialogProvider(nullptr);
        RegisterJobPreview(nullptr);
    }

    // The monitor's events since the last call.
    std::vector<platform::events::Event> Events() {
        m_pMonitor->Pump();
        return std::exchange(m_Events, {});
    }

    fixtures::TempDir m_Dir;
    std::shared_ptr<platform::events::Receiver> m_pMonitor;
    std::vector<platform::events::Event> m_Events;
};

TEST_F(PreviewExportsTest, TheSlicePreviewAsksForTheSupportCodeWhenTurnedOn) {
    CLayerSectionApp& app = TheApp();
    // Refused: off, and the monitor hears nothing; the section flag was
    // taken all the same.
    EXPECT_EQ(SetPreview(1, 1), 0);
    EXPECT_EQ(g_nAsked, 1);
    EXPECT_FALSE(app.IsSlicePreview());
    EXPECT_TRUE(app.IsFollowSection());
    EXPECT_TRUE(Events().empty());

    // Accepted: the monitor shows itself (its refresh count starts again)
    // with the preview's text; without a tray there is no section to show.
    g_bAccept = true;
    EXPECT_EQ(SetPreview(1, 1), 1);
    EXPECT_EQ(g_nAsked, 2);
    EXPECT_TRUE(app.IsSlicePreview());
    std::vector<platform::events::Event> events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, 0x10002u);
    EXPECT_EQ(events[0].wParam, 1);
    EXPECT_EQ(events[0].lParam, 1);
    EXPECT_EQ(events[1].id, 1031u);
    EXPECT_EQ(events[1].text, "0 x 0 - Slice 0 Height 0.00");
    EXPECT_TRUE(Calls().sections.empty());

    // Already on: not asked again. Off: never asked; the monitor hides.
    EXPECT_EQ(SetPreview(1, 0), 1);
    EXPECT_EQ(g_nAsked, 2);
    EXPECT_FALSE(app.IsFollowSection());
    Events();
    g_bAccept = false;
    EXPECT_EQ(SetPreview(0, 0), 1);
    EXPECT_EQ(g_nAsked, 2);
    EXPECT_FALSE(app.IsSlicePreview());
    events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, 0x10002u);
    EXPECT_EQ(events[0].wParam, 0);

    // Without a monitor the flags still follow.
    app.SetMonitorTarget({});
    g_bAccept = true;
    EXPECT_EQ(SetPreview(1, 0), 1);
    EXPECT_TRUE(app.IsSlicePreview());
    EXPECT_TRUE(Events().empty());
}

TEST_F(PreviewExportsTest, AShowOnlyJobShowsItsSectionAtTheCurrentHeight) {
    CLayerSectionApp& app = TheApp();
    EngineSettings settings;
    settings.record = trayfixtures::Record(0.5f);
    settings.threads = 1;
    settings.log.folder = m_Dir.Root();
    const EngineSettings saved = app.Settings();
    app.ApplySettings(settings);
    Node block{"block.stl"};
    trayfixtures::Translate(block, 10, 10, 0);
    const std::string tray = m_Dir.Path("tray.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(tray, {block}));
    ASSERT_EQ(app.PrepareTray(tray, true), 1) << app.GetErrorText();
    ASSERT_TRUE(app.IsShowOnly());
    ASSERT_GT(app.NumberOfSlices(), 5);
    app.SetCurrentSlice(5);
    Events();

    // A show-only job asks for no code.
    EXPECT_EQ(SetPreview(1, 1), 1);
    EXPECT_EQ(g_nAsked, 0);
    const float height = 5.5f * 0.5f;
    ASSERT_EQ(Calls().sections.size(), 1u);
    EXPECT_FLOAT_EQ(Calls().sections[0].first, height);
    EXPECT_EQ(Calls().sections[0].second, 1);
    const std::vector<platform::events::Event> events = Events();
    ASSERT_EQ(events.size(), 2u);
    // The tray rectangle is the tray box (in whole mm).
    const PixelRect rect = app.TrayRect();
    const int widthMm = int(float(rect.Width()) * settings.record.ResolutionX);
    const int depthMm = int(float(rect.Height()) * settings.record.ResolutionY);
    EXPECT_NEAR(widthMm, settings.trayBox[1] - settings.trayBox[0], 1.5);
    EXPECT_NEAR(depthMm, settings.trayBox[3] - settings.trayBox[2], 1.5);
    EXPECT_EQ(events[1].text,
              platform::format::Format("%d x %d - Slice 5 Height 2.75", widthMm, depthMm));
    EXPECT_EQ(events[1].lParam, 5);
    app.FreeTrayResources();
    app.ApplySettings(saved);
}

TEST_F(PreviewExportsTest, TheJobPreviewStartsAtTheTrayTopWithoutTheExcludedModels) {
    Node kept{"block.stl"}, left{"block.stl"};
    trayfixtures::Translate(kept, 10, 10, 0);
    trayfixtures::Translate(left, 40, 10, 0);
    left.excluded = true;
    const std::string tray = m_Dir.Path("tray.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(tray, {kept, left}));
    CDocument* document = OpenDocumentFile(tray.c_str(), nullptr);
    ASSERT_NE(document, nullptr);

    EXPECT_EQ(InitPreview(document), 1);
    // (The document's scene as InitPreview read it.)
    VxScene* scene = GetScene(document);
    QxNode_* root = static_cast<QxScene_*>(scene->GetSceneInfo())->GetFirstTopNode();
    QxNode_* second = root->GetFirstChild()->GetNextNode();
    // The section at the top of the tray box the properties library gives.
    VxBox box;
    const Machine_Var machine;
    GetTraySize(scene, box, machine.HEAD_DPI / 300.0f, IsBuildMode() == 0);
    ASSERT_EQ(Calls().sections.size(), 1u);
    EXPECT_FLOAT_EQ(Calls().sections[0].first, box.maxZ);
    EXPECT_EQ(Calls().sections[0].second, 0);
    // Only the excluded model is hidden.
    EXPECT_EQ(Calls().hidden, std::vector<std::string>{JobPreviewNodeKey(second)});
    EXPECT_EQ(InitPreview(nullptr), 0);
}

} // namespace

} // namespace preview_exports_test
