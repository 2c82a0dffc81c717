// The server's debug mode as the operator toggles it: while it is on, a job's
// preparation leaves its trace lines in the engine's debug log (each model
// made, the tray rectangle growing by it, the tray freed); while it is off
// the debug log holds none of them.
#include "LayerSectionEngine.h"

#include "LayerSectionApp.h"
#include "TrayFixtures.h"
#include "link/PrinterSimProcess.h"
#include "platform/Events.h"

#include "LayerSection/JobStatus.h"
#include "LayerSection/LayerSection.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace debug_mode_trace_test {

namespace {

TEST(DebugModeTrace, TraceLinesFollowTheServersDebugMode) {
    fixtures::TempDir dir;
    ASSERT_TRUE(trayfixtures::WriteOneBlockTray(dir));
    PrinterSimProcess sim({});
    ASSERT_GT(sim.Port(), 0);
    PrinterLinkSettings link;
    link.acknowledgeMs = 15000;
    SetJobPrinter("127.0.0.1", sim.Port(), link);
    const std::string logs = dir.Root();
    auto engine = LayerSectionEngine({}, [logs](const std::string&) {
        EngineSettings settings;
        settings.record = trayfixtures::Record(0.5f);
        settings.threads = 2;
        settings.log.folder = logs;
        return settings;
    });
    const int initial = engine->GetDebugMode();
    ASSERT_EQ(initial, 0);
    const struct Row {
        const char* name;
        bool toggle; // the operator toggles the mode before the job
        int mode;    // the mode the job runs in
    } rows[] = {
        {"debug mode off", false, 0},
        {"toggled on", true, 1},
        {"toggled off again", true, 0},
    };
    const char* traces[] = {"Model block Created", "UnionRect x=", "FREETRAY",
                            "Free Resources INIT"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.toggle)
            EXPECT_EQ(engine->ToggleDebugMode(), row.mode);
        EXPECT_EQ(engine->GetDebugMode(), row.mode);
        // The engine keeps its debug log open: this job's lines are those
        // after the ones already there.
        const std::string debugLog = dir.Path("Varno_debug.log");
        const std::size_t before = fixtures::ReadFile(debugLog).size();
        ASSERT_TRUE(engine->OpenDocumentFile(dir.Path("tray.vtf"), ""));
        ASSERT_TRUE(engine->Build(row.name, 12, "tester"));
        ASSERT_TRUE(WaitForJobThread(60000));
        ASSERT_EQ(engine->GetStatus(), kJobDone) << engine->GetError();
        // The server lets the job's tray go on a thread of its own.
        engine->CancelJob();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (::InBuild() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(::InBuild(), 0);
        const std::string text = fixtures::ReadFile(debugLog).substr(before);
        // The job's own lines are there either way.
        EXPECT_NE(text.find("End Job..."), std::string::npos);
        EXPECT_NE(text.find("Model 0 is successfully proceeded."), std::string::npos);
        for (const char* trace : traces)
            EXPECT_EQ(text.find(trace) != std::string::npos, row.mode == 1) << trace;
    }
    engine.reset();
}

// A job cancelled while its tray is prepared: with debug mode on the debug
// log shows the cancel begun and the preparation ended by it. The server
// sees the job go from preparing to cancelled (9) with the preparation's
// cancel as its error (1003), never through an error (6, which it would
// record as a failed job) nor a model failure.
TEST(DebugModeTrace, ACancelDuringThePreparationIsTraced) {
    fixtures::TempDir dir;
    ASSERT_TRUE(trayfixtures::WriteOneBlockTray(dir));
    PrinterSimProcess sim({});
    ASSERT_GT(sim.Port(), 0);
    PrinterLinkSettings link;
    link.acknowledgeMs = 15000;
    SetJobPrinter("127.0.0.1", sim.Port(), link);
    const std::string logs = dir.Root();
    // The statuses as the server receives them.
    std::vector<int> statuses;
    auto receiver = platform::events::Receiver::Create([&](const platform::events::Event& e) {
        if (e.id == kEventJobStatus)
            statuses.push_back(int(e.wParam));
        return 1;
    });
    auto engine =
        LayerSectionEngine(platform::events::Target(receiver), [logs](const std::string&) {
            EngineSettings settings;
            settings.record = trayfixtures::Record(0.5f);
            settings.threads = 2;
            settings.log.folder = logs;
            return settings;
        });
    if (engine->GetDebugMode() == 0)
        EXPECT_EQ(engine->ToggleDebugMode(), 1);
    // No model starts its preparation until the cancel lets it go.
    HoldPreparation(0);
    ASSERT_TRUE(engine->OpenDocumentFile(dir.Path("tray.vtf"), ""));
    ASSERT_TRUE(engine->Build("cancelled", 13, "tester"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The job connects to the printer first; its models are then made and
    // wait for their turn.
    auto held = [] { return GetStatus() == kJobPreparing && TheApp().ModelsToBuild() > 0; };
    while (!held() && std::chrono::steady_clock::now() < deadline) {
        receiver->Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(held());
    // The server cancels on a thread of its own: its last trace line is
    // waited for.
    engine->CancelJob();
    std::string text;
    while (text.find("Cancel job Prep: SUCCESS") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        receiver->Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        text = fixtures::ReadFile(dir.Path("Varno_debug.log"));
    }
    HoldPreparation(-1);
    const std::size_t init = text.find("Cancel job Prep: INIT");
    const std::size_t success = text.find("Cancel job Prep: SUCCESS");
    ASSERT_NE(init, std::string::npos) << text;
    ASSERT_NE(success, std::string::npos) << text;
    EXPECT_LT(init, success);
    // The cancelled job is gone.
    // The server lets the job go on a thread of its own: it has ended when
    // the engine holds no job any more.
    while ((engine->GetStatus() != kJobNone || ::InBuild() != 0) &&
           std::chrono::steady_clock::now() < deadline) {
        receiver->Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    receiver->Pump();
    EXPECT_EQ(engine->GetStatus(), kJobNone);
    EXPECT_EQ(::GetErrorCode(), kErrPreparationCancelled);
    EXPECT_EQ(engine->GetError(), "Preprocessing was cancelled");
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), kJobNone);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kJobError), 0)
        << "the cancelled job was reported as failed";
    const auto preparing = std::find(statuses.begin(), statuses.end(), kJobPreparing);
    EXPECT_NE(preparing, statuses.end());
    // Neither log tells of a model that failed.
    for (const char* name : {"Varno.log", "Varno_debug.log"}) {
        const std::string log = fixtures::ReadFile(dir.Path(name));
        EXPECT_FALSE(log.empty()) << name;
        EXPECT_EQ(log.find("Failed to process model"), std::string::npos) << name << "\n" << log;
        EXPECT_EQ(log.find("Failed to proceed model"), std::string::npos) << name << "\n" << log;
        EXPECT_EQ(log.find("solidSlicer"), std::string::npos) << name << "\n" << log;
    }
    EXPECT_EQ(engine->ToggleDebugMode(), 0);
    engine.reset();
}

} // namespace

} // namespace debug_mode_trace_test
