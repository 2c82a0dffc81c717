// A model excluded while the engine builds the tray disappears from the job
// preview: the engine names it to the monitor by its place in the tray file,
// which the preview's own reading of the tray resolves to the same model.
#include "JobGlance/JobDocument.h"
#include "JobGlance/JobGlance.h"
#include "LayerSection/JobPreview.h"
#include "LayerSection/TrayChecks.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "ScenePicture.h"
#include "TrayFixtures.h"

#include "LinkBase/VxNode.h"
#include "LinkBase/VxScene.h"
#include "QxBridge/QxBridge.h"
#include "_QxScene/QxNode_.h"
#include "platform/Events.h"
#include "platform/Image.h"

#include "GlanceTray.h"
#include "PictureCounts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace exclusion_during_build_test {

namespace {

using picturecounts::Drawn;

platform::image::RgbImage ReadPicture(const std::string& path) {
    platform::image::RgbImage image;
    std::string error;
    EXPECT_TRUE(platform::image::ReadBmpFile(path, image, error)) << error;
    return image;
}

class ExclusionDuringBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VARNO_INI_DIR", m_Dir.Root().c_str(), 1);
        m_sTray = m_Dir.Path("two.vtf");
        ASSERT_TRUE(glancetray::WriteBlockAndArch(m_Dir, m_sTray));
        jobglance::RegisterJobPreview();
    }
    void TearDown() override {
        jobglance::CloseAllDocuments();
        ::RegisterJobPreview(nullptr);
    }

    EngineSettings Settings() {
        EngineSettings s;
        s.record = trayfixtures::Record();
        s.record.ResolutionZ = 1.0f;
        s.threads = 2;
        s.composeAhead = true;
        s.log.folder = m_Dir.Root();
        const float box[6] = {0, 100, 0, 80, 0, 50};
        std::copy(std::begin(box), std::end(box), s.trayBox);
        return s;
    }

    fixtures::TempDir m_Dir;
    std::string m_sTray;
};

TEST_F(ExclusionDuringBuildTest, TheMonitorHidesTheExcludedModelInThePreview) {
    // The monitor's end: its events arrive on this thread.
    std::vector<platform::events::Event> events;
    auto monitor = platform::events::Receiver::Create([&](const platform::events::Event& e) {
        events.push_back(e);
        return int64_t(1);
    });
    CLayerSectionApp app;
    app.ApplySettings(Settings());
    app.SetMonitorTarget(platform::events::Target(monitor));
    ASSERT_EQ(app.PrepareTray(m_sTray, false), 1) << app.GetErrorText();
    ASSERT_EQ(app.Models().size(), 2u);

    CJobDocument* document = jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr);
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->Models().size(), 2u);
    // Both readings of the tray name each model alike, though their own ids differ.
    const std::string archKey = app.Models()[1]->Source().trayKey;
    EXPECT_EQ(archKey, JobPreviewNodeKey(document->Models()[1].node));
    EXPECT_EQ(app.Models()[0]->Source().trayKey, JobPreviewNodeKey(document->Models()[0].node));
    EXPECT_NE(app.Models()[0]->Source().trayKey, archKey);
    EXPECT_NE(app.Models()[1]->Source().nodeId, document->Models()[1].node->ID().GetString());
    ASSERT_TRUE(jobglance::CreateSceneBitmap());
    const platform::image::RgbImage before = ReadPicture(m_Dir.Path("two.bmp"));

    // Nothing is excluded while the job prepares.
    app.PostJobStatus(kJobPreparing, false);
    EXPECT_EQ(app.SetModelsExcluded(archKey, true), 0);
    app.PostJobStatus(kJobPrinting, false);
    const int slices = app.NumberOfSlices();
    ASSERT_GT(slices, 6);
    for (int s = 0; s < slices; ++s) {
        if (s == 3)
            EXPECT_EQ(app.SetModelsExcluded(archKey, true), 1);
        app.SetCurrentSlice(s);
        // The block ends at 5 mm; without the arch nothing is left to build.
        if (app.AssemblyTray() != 1) {
            EXPECT_GE(s, 4) << app.GetErrorText();
            break;
        }
    }
    monitor->Pump();
    // One 1029 with the arch's key, one 1033 with the count.
    std::vector<std::string> hidden;
    int excludedCount = 0;
    for (const platform::events::Event& e : events) {
        if (e.id == 1029) {
            hidden.push_back(e.text);
            JobPreviewHideNode(e.text.c_str()); // as the monitor does
        } else if (e.id == 1033) {
            excludedCount += int(e.wParam);
        }
    }
    EXPECT_EQ(hidden, std::vector<std::string>{archKey});
    EXPECT_EQ(excludedCount, 1);
    EXPECT_TRUE(CJobDocument::IsShown(document->Models()[0].node));
    EXPECT_FALSE(CJobDocument::IsShown(document->Models()[1].node));

    // The picture no longer shows the arch: it is the tray drawn with the
    // arch hidden by hand, and less is drawn than before.
    const platform::image::RgbImage after = ReadPicture(m_Dir.Path("two.bmp"));
    CJobDocument byHand;
    std::string error;
    ASSERT_TRUE(byHand.Open(m_sTray, error)) << error;
    byHand.Models()[1].node->SetVisibleFlag(0);
    EXPECT_TRUE(after.rgb == DrawScene(byHand, 640, 400).rgb);
    EXPECT_LT(Drawn(after), Drawn(before));
    EXPECT_GT(Drawn(after), 0);
    app.FreeTrayResources();
    app.SetMonitorTarget({});
}

// A window that holds the tray document (its own reading of the tray file)
// excludes the arch during the build: the engine leaves it out, the monitor
// hears of it, and the window may take it back.
TEST_F(ExclusionDuringBuildTest, AWindowExcludesAModelOfItsOwnTrayDocument) {
    std::vector<platform::events::Event> events;
    auto monitor = platform::events::Receiver::Create([&](const platform::events::Event& e) {
        events.push_back(e);
        return int64_t(1);
    });
    CLayerSectionApp& app = TheApp();
    const EngineSettings saved = app.Settings();
    app.ApplySettings(Settings());
    app.SetMonitorTarget(platform::events::Target(monitor));
    ASSERT_EQ(app.PrepareTray(m_sTray, false), 1) << app.GetErrorText();
    ASSERT_EQ(app.Models().size(), 2u);

    CDocument* document = ::OpenDocumentFile(m_sTray.c_str(), nullptr);
    ASSERT_NE(document, nullptr);
    VxNode& top = GetScene(document)->GetFirstTopNode();
    std::unique_ptr<VxNode> block(top.GetFirstChild());
    ASSERT_TRUE(block && !block->IsNullNode());
    std::unique_ptr<VxNode> arch(block->GetNextNode());
    ASSERT_TRUE(arch && !arch->IsNullNode());

    struct Row {
        const char* name;
        int status;
        VxNode* node;
        int exclude;
        bool blockOut, archOut;
    } rows[] = {
        {"while preparing: nothing", kJobPreparing, arch.get(), 1, false, false},
        {"printing: the arch leaves", kJobPrinting, arch.get(), 1, false, true},
        {"again: no change", kJobPrinting, arch.get(), 1, false, true},
        {"paused: back in", kJobPaused, arch.get(), 0, false, false},
        {"no node", kJobPrinting, nullptr, 1, false, false},
        {"stopped: the arch leaves", kJobStopped, arch.get(), 1, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        app.PostJobStatus(row.status, false);
        EXPECT_EQ(OnExcludeNode(row.node, row.exclude), 0);
        EXPECT_EQ(app.Models()[0]->m_bExcluded != 0, row.blockOut);
        EXPECT_EQ(app.Models()[1]->m_bExcluded != 0, row.archOut);
    }
    // The build goes on without the arch; the monitor is told its key.
    app.PostJobStatus(kJobPrinting, false);
    app.SetCurrentSlice(0);
    EXPECT_EQ(app.AssemblyTray(), 1) << app.GetErrorText();
    monitor->Pump();
    std::vector<std::string> hidden;
    for (const platform::events::Event& e : events)
        if (e.id == 1029)
            hidden.push_back(e.text);
    EXPECT_EQ(hidden, std::vector<std::string>{app.Models()[1]->Source().trayKey});
    app.FreeTrayResources();
    app.PostJobStatus(kJobNone, false);
    app.SetMonitorTarget({});
    app.ApplySettings(saved);
}

TEST_F(ExclusionDuringBuildTest, TrayKeysThatNameNoNodeFindNothing) {
    CJobDocument* document = jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr);
    ASSERT_NE(document, nullptr);
    const std::string key = JobPreviewNodeKey(document->Models()[1].node);
    EXPECT_EQ(document->FindNode(key), document->Models()[1].node);
    EXPECT_EQ(document->FindNode("#0"), document->Root());
    for (const char* bad : {"#", "#1", "#0/", "#0//0", "#0/99", "#0/x", "#0/-1", "#0/0/0/0/0",
                            "#0/99999999999999999999", "#0/1/"})
        EXPECT_EQ(document->FindNode(bad), nullptr) << bad;
}

} // namespace

} // namespace exclusion_during_build_test
