// How an image-series job sends its layers to the printer simulator: what
// the update window hears (job status with the printer's layer, the tanks'
// grams), the debug log's lines per layer, the operator's pause, a request
// that does not come, and the accumulated time error every hundredth layer.
#include "series/BitmapBuild.h"

#include "SeriesFixtures.h"
#include "link/PrinterSimProcess.h"

#include "LayerSection/JobStatus.h"
#include "LayerSection/LayerSection.h"
#include "VxBuildProperies/GlobalProp.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/Events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>
#include <utility>

namespace series_send_test {

using namespace series_test;

namespace {

using platform::events::Event;
using platform::events::Receiver;
using platform::events::Target;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Jobs are printed at 0.03 mm layers.
EngineSettings PrinterSettings(const fs::path& logs) {
    EngineSettings s;
    s.record = SeriesRecord(0.03f);
    s.log.folder = logs.string();
    return s;
}

class SeriesSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/varno_seriessend_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_Dir = tmpl;
        SetSeriesPrinter(SeriesPrinter{1});
    }
    void TearDown() override { fs::remove_all(m_Dir); }
    fs::path m_Dir;
};

// (status, layer) of the job status events, and (model, support) grams of
// the tank weight events, in the order they came.
struct Heard {
    std::vector<std::pair<int64_t, int64_t>> statuses, tanks;
};

TEST_F(SeriesSendTest, EachLayerIsSentAsATraysIs) {
    WriteSeriesJob(m_Dir, 3, 0.03); // 3 layers
    struct Row {
        const char* name;
        std::vector<std::string> simArgs;
        bool messagesOff = true;
        int answers = 0; // the operator's answers to 428: wait again this often, then abort
        bool pause = false;
        int stopAfter = 0; // layers sent before the operator stops (0 never)
        bool cancel = false;
        int result = 1;
        std::vector<std::pair<int64_t, int64_t>> statuses;
        int layersSent = 3;
        const char* line = nullptr; // in the debug log
        int waitMs = 60000;
    };
    // Status 0 as sending starts, then once per layer with the layer the
    // printer took (from 0); 3 as the job ends, 5 once the printer confirmed.
    const std::vector<std::pair<int64_t, int64_t>> clean = {{0, 0}, {0, 0}, {0, 1},
                                                            {0, 2}, {3, 2}, {5, 2}};
    const Row rows[] = {
        {.name = "a clean job", .simArgs = {"--no-decode"}, .statuses = clean},
        {.name = "the printer uses material",
         .simArgs = {"--tank-use", "7", "--pause-after", "2", "--pause-ms", "100"},
         .statuses = clean},
        {.name = "the operator pauses after the second layer",
         .simArgs = {"--pause-after", "2", "--pause-ms", "100"},
         .pause = true,
         .statuses = {{0, 0}, {0, 0}, {0, 1}, {4, 1}, {0, 1}, {0, 2}, {3, 2}, {5, 2}},
         .line = "Pause"},
        // The printer is told to stop; the job ends at the last layer it
        // printed.
        {.name = "the operator stops after the second layer",
         .simArgs = {"--no-decode"},
         .stopAfter = 2,
         .result = 0,
         .statuses = {{0, 0}, {0, 0}, {0, 1}, {3, 1}, {2, 1}},
         .layersSent = 2,
         .line = "Stop"},
        {.name = "the operator cancels after the second layer",
         .simArgs = {"--no-decode"},
         .stopAfter = 2,
         .cancel = true,
         .result = 0,
         .statuses = {{0, 0}, {0, 0}, {0, 1}, {3, 1}, {2, 1}, {9, 1}},
         .layersSent = 2,
         .line = "Stop"},
        {.name = "the printer stops the job after the second layer",
         .simArgs = {"--stop-after", "2"},
         .result = 0,
         .statuses = {{0, 0}, {0, 0}, {0, 1}, {6, 1}},
         .layersSent = 2,
         .line = "Slice #: 2 on height: 0.075000 was not sent: Stopped"},
        {.name = "a late request, messages off: the next layer goes",
         .simArgs = {"--pause-after", "1", "--pause-ms", "300"},
         .statuses = clean,
         .line = "'Wait' timeout expired: : SEND NEXT SLICE",
         .waitMs = 100},
        {.name = "a late request, the operator waits",
         .simArgs = {"--pause-after", "1", "--pause-ms", "300"},
         .messagesOff = false,
         .answers = 100,
         .statuses = clean,
         .line = "'Wait' timeout expired: : WAIT",
         .waitMs = 100},
        {.name = "a late request, the operator aborts",
         .simArgs = {"--pause-after", "1", "--pause-ms", "300"},
         .messagesOff = false,
         .result = 0,
         .statuses = {{0, 0}, {0, 0}, {6, 0}},
         .layersSent = 1,
         .line = "'Wait' timeout expired: : ABORT",
         .waitMs = 100},
    };
    int run = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path logs = m_Dir / ("logs" + std::to_string(run++));
        fs::create_directories(logs);
        PrinterSimProcess sim(row.simArgs);
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        app.SetNoShowMessages(row.messagesOff ? 1 : 0);
        int asked = 0;
        app.SetQuestionHandler([&](const std::string& q) {
            EXPECT_EQ(q, "Query for next slice not yet received!\n\rWait?");
            return asked++ < row.answers;
        });
        app.ApplySettings(PrinterSettings(logs));
        Heard heard;
        auto receiver = Receiver::Create([&heard](const Event& e) {
            if (e.id == uint32_t(kEventJobStatus))
                heard.statuses.emplace_back(e.wParam, e.lParam);
            if (e.id == uint32_t(kEventTankWeights))
                heard.tanks.emplace_back(e.wParam, e.lParam);
            return int64_t(1);
        });
        app.SetUpdateTarget(Target(receiver));
        CBitmapBuild build(app);
        BitmapBuildOptions options;
        options.port = sim.Port();
        options.link.waitMs = row.waitMs;
        // A printer that uses material is weighed in every wait for it.
        const bool uses = row.simArgs[0] == std::string("--tank-use");
        if (uses)
            options.link.statusPollMs = 5;
        std::thread resumer;
        std::atomic<bool> done{false};
        if (row.stopAfter > 0)
            options.progress = [&](int layer, int) {
                if (layer == row.stopAfter)
                    row.cancel ? build.Cancel() : build.Stop();
            };
        if (row.pause) {
            options.progress = [&](int layer, int) {
                if (layer == 2)
                    build.Pause();
            };
            // The operator resumes a second later (the printer holds back
            // its next request a little, so the pause is made before it).
            resumer = std::thread([&] {
                for (int i = 0; i < 3000 && !done && app.GetStatus() != kJobPaused; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                std::this_thread::sleep_for(std::chrono::milliseconds(1050));
                build.Resume();
            });
        }
        const int result = build.Build((m_Dir / "job.txt").string(), options);
        done = true;
        if (resumer.joinable())
            resumer.join();
        receiver->Pump();
        app.SetUpdateTarget({});
        EXPECT_EQ(result, row.result) << app.GetErrorText();
        EXPECT_EQ(build.LayersSent(), row.layersSent);
        EXPECT_EQ(heard.statuses, row.statuses);

        const std::string debug = ReadAll(logs / "Varno_debug.log");
        if (row.line) {
            EXPECT_NE(debug.find(row.line), std::string::npos) << debug;
        }
        // Each layer is made, then sent (numbered from 1), before the next
        // is made.
        const char* heights[] = {"0.015000", "0.045000", "0.075000"};
        std::size_t at = 0;
        for (int s = 0; s < row.layersSent; ++s) {
            const std::string made =
                "Slice #: " + std::to_string(s) + " on height: " + heights[s] + " is created";
            const std::string sent =
                "Send slice #: " + std::to_string(s + 1) + " on height: " + heights[s];
            const std::size_t madeAt = debug.find(made, at);
            ASSERT_NE(madeAt, std::string::npos) << made << "\n" << debug;
            at = debug.find(sent, madeAt);
            ASSERT_NE(at, std::string::npos) << sent << "\n" << debug;
        }
        EXPECT_EQ(debug.find("Send slice #: " + std::to_string(row.layersSent + 1)),
                  std::string::npos);

        const SendWaitTimes waits = build.Waits();
        // No wait was long enough to be the printer heating or waiting.
        EXPECT_EQ(waits.heatingS, 0);
        EXPECT_EQ(waits.waitingS, 0);
        if (row.pause) {
            EXPECT_GE(waits.pausedS, 1);
            EXPECT_LE(waits.pausedS, 3);
            char line[80];
            std::snprintf(line, sizeof line, "Time in 'Paused from Host' condition: 00:00:%02d",
                          waits.pausedS);
            EXPECT_NE(debug.find(line), std::string::npos) << debug;
        } else {
            EXPECT_EQ(waits.pausedS, 0);
        }

        const std::string log = ReadAll(logs / "Varno.log");
        // The end of the job is a line with the time of day, not a dated one.
        const std::regex timed("\\r\\n\\d\\d:\\d\\d:\\d\\d (End|Stop) Job\\.\\.\\.");
        if (row.result == 1) {
            EXPECT_NE(log.find("Last printed slice: #2, total height: 0.090000."),
                      std::string::npos)
                << log;
            EXPECT_TRUE(std::regex_search(log, timed)) << log;
        } else if (row.stopAfter > 0) {
            EXPECT_NE(log.find("Stop Job..."), std::string::npos) << log;
            EXPECT_TRUE(std::regex_search(log, timed)) << log;
            EXPECT_NE(log.find("Last printed slice #1 on height 0.060000."), std::string::npos)
                << log;
            EXPECT_EQ(app.GetCurrSlice(), 1);
        } else if (row.simArgs[0] == std::string("--stop-after")) {
            EXPECT_EQ(app.GetStatus(), kJobError);
            EXPECT_EQ(app.GetErrorCode(), kErrStoppedByPrinter);
            EXPECT_NE(debug.find("Stopped by Embedded: last slice #: 1 on height: 0.060000"),
                      std::string::npos)
                << debug;
            EXPECT_EQ(app.GetCurrSlice(), 1);
        } else {
            EXPECT_EQ(app.GetStatus(), kJobError);
            EXPECT_EQ(app.GetErrorCode(), kErrEmptySlice);
            EXPECT_EQ(asked, row.answers + 1);
        }
        // The printer's tanks (3000 g and 2500 g at first, each 7 g less for
        // every layer it took) are told when they changed: after the second
        // layer at the latest, while the printer waited before asking for the
        // third.
        if (uses) {
            ASSERT_FALSE(heard.tanks.empty());
            EXPECT_NE(std::find(heard.tanks.begin(), heard.tanks.end(),
                                std::pair<int64_t, int64_t>{2986, 2486}),
                      heard.tanks.end());
            int64_t last = 3000;
            for (const auto& [model, support] : heard.tanks) {
                EXPECT_LT(model, last);
                EXPECT_EQ((3000 - model) % 7, 0);
                EXPECT_EQ(3000 - model, 2500 - support);
                last = model;
            }
        } else {
            EXPECT_TRUE(heard.tanks.empty());
        }
    }
}

std::string Hms(int seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

// The hundredth layer sent logs how far the job is behind what was foreseen:
// with no estimate, nothing but the printer's heating.
TEST_F(SeriesSendTest, TheHundredthLayerLogsTheAccumulatedTimeError) {
    WriteSeriesJob(m_Dir, 4, 0.9); // 120 layers
    PrinterSimProcess sim({"--no-decode"});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    app.ApplySettings(PrinterSettings(m_Dir));
    CBitmapBuild build(app);
    BitmapBuildOptions options;
    options.port = sim.Port();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(build.Build((m_Dir / "job.txt").string(), options), 1) << app.GetErrorText();
    const int took = int(std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - started)
                             .count()) +
                     1;
    ASSERT_GE(build.LayersSent(), 119);
    Machine_Var machine;
    GetMainFrameVar(nullptr, &machine);
    const std::string debug = ReadAll(m_Dir / "Varno_debug.log");
    const std::size_t first = debug.find("Accumulated Time Error: ");
    ASSERT_NE(first, std::string::npos) << debug;
    // It follows the hundredth layer sent, before the next is made.
    EXPECT_LT(debug.find("Send slice #: 100 "), first);
    EXPECT_GT(debug.find("Slice #: 100 on height"), first);
    const std::string line = debug.substr(first, debug.find_first_of("\r\n", first) - first);
    bool matched = false;
    for (int s = 0; s <= took && !matched; ++s) {
        const std::string error = Hms(machine.EstimHeatingTime + s);
        matched = line == "Accumulated Time Error: " + error + ", Dif. = " + error;
    }
    EXPECT_TRUE(matched) << line << " heating " << machine.EstimHeatingTime;
    // Then the printer's tanks (the simulator's, full), before the next layer.
    const std::size_t tanks = debug.find("Model Tank: 3000 g\r\nSupport Tank: 2500 g", first);
    EXPECT_LT(tanks, debug.find("Slice #: 100 on height"));
    // Only once; the job's statistics have a line of their own form.
    EXPECT_EQ(debug.find(", Dif. = ", first + line.size()), std::string::npos);
}

// The engine's Pause, Continue and Stop reach the job the job queue started
// (ImportBitmapsFile): paused while the printer holds back its request for
// the second layer, continued, and in a second job stopped there.
TEST_F(SeriesSendTest, TheEnginesPauseContinueAndStopReachTheJob) {
    WriteSeriesJob(m_Dir, 3, 0.03);
    GlobalProp* global = GetGlobalProp();
    ASSERT_NE(global, nullptr);
    const GlobalProp saved = *global;
    TheApp().SetNoShowMessages(1);
    TheApp().ApplySettings(PrinterSettings(m_Dir));
    const auto await = [](const std::function<bool()>& reached) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!reached() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return reached();
    };
    const auto status = [](int expected) {
        return [expected] { return TheApp().GetStatus() == expected; };
    };
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "paused and continued");
        PrinterSimProcess sim({"--pause-after", "1", "--pause-ms", "400"});
        ASSERT_GT(sim.Port(), 0);
        std::snprintf(global->sAddress, sizeof global->sAddress, "127.0.0.1");
        global->iPort = sim.Port();
        ASSERT_EQ(ImportBitmapsFile("", (m_Dir / "job.txt").c_str(), 0, 0), 1);
        // The first layer is with the printer.
        ASSERT_TRUE(await([] { return TheApp().GetCurrSlice() == 1; }));
        if (stop) {
            Stop();
            EXPECT_TRUE(await(status(kJobStopped))) << TheApp().GetStatus();
            // Continue from the next layer prints the rest.
            EXPECT_EQ(TheApp().GetCurrSlice(), 0);
        } else {
            Pause();
            ASSERT_TRUE(await(status(kJobPaused))) << TheApp().GetStatus();
            EXPECT_EQ(Continue("", 0, "", 0, 0, 0, ""), 1);
            EXPECT_TRUE(await(status(kJobDone))) << TheApp().GetStatus();
            // The printer was told (it answered the pause before status 4).
            EXPECT_TRUE(sim.WaitForLine("paused"));
        }
        // The job's last act is its end record (after the header, one line
        // per job): the next one may start.
        const fs::path ends = m_Dir / "VarnoEndJobDataCollection.txt";
        EXPECT_TRUE(await([&] {
            const std::string text = ReadAll(ends);
            return std::count(text.begin(), text.end(), '\n') == (stop ? 3 : 2);
        })) << ReadAll(ends);
    }
    *global = saved;
}

} // namespace

} // namespace series_send_test
