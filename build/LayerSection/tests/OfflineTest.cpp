// A station without a printer: the address "UNKNOWN" makes jobs work
// off-line (asked once whether to connect), and an off-line job walks
// through its layers and ends as a printed job does, with no link.
#include "EngineFixtures.h"
#include "ErrorTexts.h"
#include "JobControl.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "OfflinePrinter.h"
#include "TrayBuild.h"
#include "TrayFixtures.h"
#include "link/PrinterSimProcess.h"
#include "series/BitmapBuild.h"
#include "series/SeriesFixtures.h"

#include "LayerSection/LayerSection.h"
#include "VxBuildProperies/GlobalProp.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

namespace offline_test {

namespace {

using platform::events::Event;
using platform::events::Receiver;
using platform::events::Target;

// The engine's questions and address dialog as an operator answers them.
struct Operator {
    bool messagesOff = false;
    bool answer = false;           // to the question
    std::string addressGiven = ""; // in the address dialog
    std::vector<std::string> questions;
    int addressDialogs = 0;
    // The handlers keep a pointer to this Operator, so it must stay in place for as long as the
    // app may ask. They read answer and addressGiven at the moment of the question, which lets a
    // test change the reply after attaching.
    void Attach(CLayerSectionApp& app) {
        // Unlike the replies, messagesOff is read once, here; changing it later has no effect on
        // the app until Attach runs again.
        app.SetNoShowMessages(messagesOff ? 1 : 0);
        app.SetQuestionHandler([this](const std::string& q) {
            questions.push_back(q);
            return answer;
        });
        app.SetAddressHandler([this] {
            ++addressDialogs;
            return addressGiven;
        });
    }
};

// ChoosePrinter returns whether to connect, sets the app's off-line flag and may rewrite the
// address it is given. Each row checks these three results together with how often the operator
// was disturbed.
TEST(OfflinePrinter, TheAddressDecidesWhetherAJobConnects) {
    struct Row {
        const char* name;
        std::string address;
        bool messagesOff, answer;
        std::string addressGiven;
        // These two are not opposites. An operator who wants to connect but names no printer gets
        // false for both: there is nothing to connect to, yet the job must not silently run
        // off-line.
        bool connect, offline;
        std::string addressAfter;
        int questions, addressDialogs;
    };
    // "unknown" and "Unknown" give the same outcomes as "UNKNOWN", so letter case does not matter.
    // An empty address goes to the address dialog first, and the question follows only if that
    // dialog gives nothing; with messages off neither appears and the address becomes "UNKNOWN".
    const Row rows[] = {
        {"a printer's address", "10.0.0.7", false, false, "", true, false, "10.0.0.7", 0, 0},
        {"no printer, messages off", "UNKNOWN", true, true, "10.0.0.7", false, true, "UNKNOWN", 0,
         0},
        {"no printer, declined", "unknown", false, false, "10.0.0.7", false, true, "unknown", 1, 0},
        {"no printer, the operator connects", "UNKNOWN", false, true, "10.0.0.8", true, false,
         "10.0.0.8", 1, 1},
        {"connects but names no printer", "Unknown", false, true, "", false, false, "", 1, 1},
        {"connects but names none again", "UNKNOWN", false, true, "unknown", false, false,
         "unknown", 1, 1},
        {"no address: asked for one", "", false, false, "10.0.0.9", true, false, "10.0.0.9", 0, 1},
        {"no address and none given", "", false, false, "", false, true, "UNKNOWN", 1, 1},
        {"no address, messages off", "", true, true, "10.0.0.9", false, true, "UNKNOWN", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh app for each row, because the app remembers that the question was asked and a
        // later row would then count none.
        CLayerSectionApp app;
        Operator op;
        op.messagesOff = row.messagesOff;
        op.answer = row.answer;
        op.addressGiven = row.addressGiven;
        op.Attach(app);
        // A copy, since the call may overwrite its argument: declining leaves "unknown" as typed,
        // while connecting replaces "UNKNOWN" with the address from the dialog.
        std::string address = row.address;
        EXPECT_EQ(app.ChoosePrinter(address, true), row.connect);
        EXPECT_EQ(app.IsOffline(), row.offline);
        EXPECT_EQ(address, row.addressAfter);
        ASSERT_EQ(int(op.questions.size()), row.questions);
        for (const std::string& q : op.questions)
            EXPECT_EQ(q, "This Workstation was configured for DEMO use only!\n\r\n\rDo you want "
                         "to connect to 3D Printer ?");
        EXPECT_EQ(op.addressDialogs, row.addressDialogs);
    }
}

// One app is carried through the whole sequence, so each count of questions is a running total: 1
// after the first refusal, still 1 after three more off-line attempts, then 2 and 3 once the
// operator agrees to connect.
TEST(OfflinePrinter, TheQuestionIsAskedOnceUntilTheOperatorConnects) {
    CLayerSectionApp app;
    Operator op;
    op.Attach(app);
    std::string address = "UNKNOWN";
    EXPECT_FALSE(app.ChoosePrinter(address, true));
    EXPECT_TRUE(app.AddressQuestionAsked());
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Set again before each attempt because ChoosePrinter may have changed it in the one
        // before.
        address = "UNKNOWN";
        EXPECT_FALSE(app.ChoosePrinter(address, true));
        EXPECT_TRUE(app.IsOffline());
    }
    EXPECT_EQ(op.questions.size(), 1u);
    // A printer's address turns the flag off; the question stays answered.
    address = "10.0.0.1";
    EXPECT_TRUE(app.ChoosePrinter(address, true));
    EXPECT_FALSE(app.IsOffline());
    address = "UNKNOWN";
    EXPECT_FALSE(app.ChoosePrinter(address, true));
    EXPECT_EQ(op.questions.size(), 1u);
    // An empty address starts again: the question comes once more, and a
    // connection chosen there lets it come next time too.
    op.answer = true;
    address = "";
    EXPECT_FALSE(app.ChoosePrinter(address, true)); // the dialog gave none
    EXPECT_EQ(op.questions.size(), 2u);
    EXPECT_FALSE(app.AddressQuestionAsked());
    // The yes above cleared the asked mark, so "UNKNOWN" brings the question back, although the
    // same address was accepted without one earlier in this test.
    address = "UNKNOWN";
    app.ChoosePrinter(address, true);
    EXPECT_EQ(op.questions.size(), 3u);
    // Headless (no one to ask): off-line, and marked as asked.
    CLayerSectionApp headless;
    // No Operator is attached here and messages are not turned off, so it is the lack of a
    // question handler alone that leads to off-line.
    address = "UNKNOWN";
    EXPECT_FALSE(headless.ChoosePrinter(address, true));
    EXPECT_TRUE(headless.IsOffline());
    EXPECT_TRUE(headless.AddressQuestionAsked());
}

// OfflinePrinterDefaults fills in the machine and job records it is given and returns what has no
// field there. The rows vary printer type, job type, kind and build resolution, and check both the
// records and the returned data.
TEST(OfflinePrinter, TheStationsRecordsStandInForThePrinterData) {
    struct Row {
        const char* name;
        int printerType;
        bool kind1;
        int jobType;
        uint8_t doubleDrop;
        float buildResX, buildResY;
        // The position of a name matters: the first entry goes to model2 and the second to model3.
        // With {"", "Red"} model2 stays empty and model3 is "Red", while the returned list drops
        // the blank and holds just "Red".
        std::vector<std::string> further;
        // Expected:
        float modelResX;
        int headPpn;
        // True in the rows with a build resolution of 600 in Y and false in those with 300; the
        // machine's own Y resolution is 300 in both cases.
        bool halfY;
        std::vector<std::string> additional;
        const char* model2;
        const char* model3;
    };
    const Row rows[] = {
        {"single material, 600 x 600", 2, false, 0, 0, 600, 600, {}, 600, 2, true, {}, "", ""},
        {"double drop, 300 in Y", 2, false, 1, 1, 300, 300, {}, 600, 2, false, {}, "", ""},
        {"machine type 5", 5, false, 0, 0, 600, 300, {"Blue"}, 600, 4, false, {"Blue"}, "Blue", ""},
        {"kind 1", 3, true, 0, 0, 600, 300, {}, 600, 4, false, {}, "", ""},
        {"a multi-material mode", 2, false, 2, 0, 600, 300, {}, 600, 4, false, {}, "", ""},
        {"three materials, the second unnamed",
         6,
         false,
         2,
         0,
         600,
         300,
         {"", "Red"},
         600,
         4,
         false,
         {"Red"},
         "",
         "Red"},
        {"three materials",
         6,
         false,
         3,
         0,
         600,
         600,
         {"Cyan", "Red"},
         600,
         4,
         true,
         {"Cyan", "Red"},
         "Cyan",
         "Red"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Machine_Var m;
        m.PrinterType = row.printerType;
        m.NUMBER_OF_NOZZLES = 192;
        MainFrame_Var p;
        p.iJobType = uint8_t(row.jobType);
        p.doDoubleDrop = row.doubleDrop;
        p.BuildResX = row.buildResX;
        p.BuildResY = row.buildResY;
        const OfflinePrinterData data = OfflinePrinterDefaults(m, p, row.kind1, row.further);
        EXPECT_EQ(m.ModelResolutionY, 300.0f);
        // The model resolution in X is 600 in each row, even for the double drop row, whose build
        // resolution in X is 300.
        EXPECT_EQ(m.ModelResolutionX, row.modelResX);
        EXPECT_EQ(m.HEAD_PPN, row.headPpn);
        EXPECT_EQ(m.MaxScatter, 192);
        // Whole-number division: 2 for HEAD_PPN gives 100 scatter nozzles, 4 gives 50.
        EXPECT_EQ(m.numScatterNozzles, 200 / row.headPpn);
        // Dots per inch become a pixel size in millimetres: 25.4 / 600 is about 0.0423, and 25.4 /
        // 300 about 0.0847.
        EXPECT_FLOAT_EQ(p.ResolutionX, 25.4f / row.buildResX);
        EXPECT_FLOAT_EQ(p.ResolutionY, 25.4f / row.buildResY);
        EXPECT_EQ(data.halfResolutionY, row.halfY);
        EXPECT_EQ(data.additionalMaterials, row.additional);
        EXPECT_STREQ(m.m_sAdditionalModel, row.model2);
        EXPECT_STREQ(m.m_sAdditionalModel2, row.model3);
    }
    // A record without build resolutions keeps its pixel sizes.
    Machine_Var m;
    MainFrame_Var p;
    // Zero here would make the 25.4 / resolution conversion divide by zero, so the sizes already
    // in the record have to survive.
    p.BuildResX = p.BuildResY = 0;
    p.ResolutionX = p.ResolutionY = 0.5f;
    OfflinePrinterDefaults(m, p, false, {});
    EXPECT_EQ(p.ResolutionX, 0.5f);
    EXPECT_EQ(p.ResolutionY, 0.5f);
}

// Either cause is enough for IsOffLine: an empty global address or the app's own flag. The three
// checks take the address alone, neither, and the flag alone.
TEST(OfflinePrinter, AStationWithoutAnAddressIsOffLine) {
    GlobalProp* global = GetGlobalProp();
    ASSERT_NE(global, nullptr);
    // The global properties and the app are shared by the whole test process, so both are saved
    // here and put back at the end. The checks in between are EXPECTs, which do not return early
    // and skip the restoring.
    const GlobalProp saved = *global;
    const bool offline = TheApp().IsOffline();
    // The flag must be off first, or the next check could pass without the empty address having
    // any part in it.
    TheApp().SetOffline(false);
    global->sAddress[0] = '\0';
    EXPECT_EQ(IsOffLine(), 1);
    std::snprintf(global->sAddress, sizeof global->sAddress, "10.1.1.1");
    EXPECT_EQ(IsOffLine(), 0);
    TheApp().SetOffline(true);
    EXPECT_EQ(IsOffLine(), 1);
    TheApp().SetOffline(offline);
    *global = saved;
}

// The status reports of a job run on another thread, the receiver pumped
// here until the job returns.
struct JobRun {
    std::vector<Event> events;
    // The callback holds this, so a JobRun must not be copied or moved. Events are added while the
    // receiver is pumped in Run, on the caller's thread, so the list needs no lock.
    std::shared_ptr<Receiver> receiver = Receiver::Create([this](const Event& e) {
        events.push_back(e);
        return int64_t(1);
    });
    int Run(CLayerSectionApp& app, const std::function<int()>& job) {
        app.SetUpdateTarget(Target(receiver));
        // Atomic because the pumping loop reads it while the job thread may be writing. The plain
        // result is read only after join, which makes the job thread's write visible.
        std::atomic<bool> done{false};
        int result = -1;
        std::thread t([&] {
            result = job();
            done = true;
        });
        while (!done)
            receiver->WaitAndPump(std::chrono::milliseconds(5));
        t.join();
        // Events posted between the last pump and the job's end are still waiting; without this
        // call the closing statuses could be missing from the list.
        receiver->Pump();
        app.SetUpdateTarget({});
        return result;
    }
    // Keeps the order of arrival, on which the checks for "ending, then done" rely.
    std::vector<int64_t> Statuses() const {
        std::vector<int64_t> out;
        for (const Event& e : events)
            if (e.id == uint32_t(kEventJobStatus))
                out.push_back(e.wParam);
        return out;
    }
};

TEST(OfflineBuild, ATrayRunsToItsEndWithOrWithoutThePrinter) {
    fixtures::TempDir dir;
    ASSERT_TRUE(trayfixtures::WriteOneBlockTray(dir));
    struct Row {
        const char* name;
        bool messagesOff, answer, printer;
        int result, status, questions;
        bool offline;
    };
    const Row rows[] = {
        {"messages off: off-line", true, false, false, 1, kJobDone, 0, true},
        {"declined: off-line", false, false, false, 1, kJobDone, 1, true},
        {"the operator connects", false, true, true, 1, kJobDone, 1, false},
        {"connects, names no printer", false, true, false, 0, kJobError, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Declared before the app so that it is destroyed after it: the simulated printer is still
        // there while the app and its build are taken down.
        std::optional<PrinterSimProcess> sim;
        if (row.printer) {
            sim.emplace(std::vector<std::string>{"--out", dir.Path("printed")});
            ASSERT_GT(sim->Port(), 0);
        }
        CLayerSectionApp app;
        EngineSettings settings = enginefixtures::HalfMmLayersSmallTray(dir.Root());
        app.ApplySettings(settings);
        Operator op;
        op.messagesOff = row.messagesOff;
        op.answer = row.answer;
        op.addressGiven = row.printer ? "127.0.0.1" : "";
        op.Attach(app);
        TrayBuildOptions options;
        options.address = "UNKNOWN";
        // The port is known only once the simulator has started, so the options are filled after
        // it.
        options.port = sim ? sim->Port() : 1;
        options.jobNumber = 7;
        options.offlineDelayMs = 0;
        options.link.acknowledgeMs = 15000;
        std::vector<int> progress;
        options.progress = [&](int layer, int) { progress.push_back(layer); };
        CTrayBuild build(app);
        JobRun run;
        const int result = run.Run(app, [&] { return build.Build(dir.Path("tray.vtf"), options); });
        EXPECT_EQ(result, row.result) << app.GetErrorText();
        EXPECT_EQ(app.GetStatus(), row.status);
        EXPECT_EQ(int(op.questions.size()), row.questions);
        EXPECT_EQ(app.IsOffline(), row.offline);
        // A refused connection must end as an error with its own code and text. The layer, status
        // and log checks below hold only for a job that ran, so this row stops here.
        if (row.result != 1) {
            EXPECT_EQ(app.GetErrorCode(), kErrNoConnection);
            EXPECT_EQ(app.GetErrorText(), EngineMessage(420));
            continue;
        }
        // Every layer is told, in order, as a printed job tells it; the job
        // ends as a printed one: ending, then done.
        const int slices = app.NumberOfSlices();
        ASSERT_GE(slices, 10); // 5 mm in 0.5 mm layers
        EXPECT_EQ(build.LayersSent(), slices);
        ASSERT_EQ(int(progress.size()), slices);
        for (int i = 0; i < slices; ++i)
            EXPECT_EQ(progress[std::size_t(i)], i + 1);
        // Progress counts layers from 1, slices count from 0: with 10 slices the last progress is
        // 10 and the current slice stays at 9.
        EXPECT_EQ(app.GetCurrSlice(), slices - 1);
        const std::vector<int64_t> statuses = run.Statuses();
        // At least one printing status, then ending and done. The assertion also guards the index
        // size() - 2 below.
        ASSERT_GE(statuses.size(), 3u);
        EXPECT_EQ(statuses[statuses.size() - 2], kJobEnding);
        EXPECT_EQ(statuses.back(), kJobDone);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), int64_t(kJobError)), 0);
        // At least one printing status per slice; more are allowed, so the count is not compared
        // for equality.
        EXPECT_GE(std::count(statuses.begin(), statuses.end(), int64_t(kJobPrinting)), slices);
        const std::string log = fixtures::ReadFile(dir.Path("Varno_debug.log"));
        EXPECT_NE(log.find("End Job..."), std::string::npos);
        char last[96];
        // With 10 slices of 0.5 mm the expected text reads "#9, total height: 5.000000."
        std::snprintf(last, sizeof last, "Last printed slice: #%d, total height: %f.", slices - 1,
                      slices * 0.5);
        EXPECT_NE(log.find(last), std::string::npos) << last;
        EXPECT_NE(log.find("Actual Building Time: "), std::string::npos);
        if (row.printer) {
            std::string summary;
            ASSERT_TRUE(sim->WaitForLine("job end", &summary));
            EXPECT_NE(summary.find("slices " + std::to_string(slices)), std::string::npos)
                << summary;
        }
        // The rows share one folder; the log is removed so that the next row cannot pass on text
        // this one left behind.
        std::filesystem::remove(dir.Path("Varno_debug.log"));
    }
}

// Build runs on the test's own thread here, and Stop is called from inside its progress callback,
// so the stop arrives at a known layer.
TEST(OfflineBuild, AStopEndsAnOffLineJobAtItsLayer) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    trayfixtures::Node a("block.stl");
    ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("tray.vtf"), {a}));
    CLayerSectionApp app;
    EngineSettings settings = enginefixtures::HalfMmLayersSmallTray(dir.Root());
    app.ApplySettings(settings);
    // With messages off, "UNKNOWN" means off-line at once, so no question handler is needed.
    app.SetNoShowMessages(1);
    TrayBuildOptions options;
    options.address = "UNKNOWN";
    options.offlineDelayMs = 0;
    CTrayBuild build(app);
    // The job stops itself once its fourth layer is told.
    options.progress = [&](int layer, int) {
        if (layer == 4)
            build.Stop();
    };
    // A stopped job returns 0, as the failed one does in the test above; the status is what tells
    // the two apart.
    EXPECT_EQ(build.Build(dir.Path("tray.vtf"), options), 0);
    EXPECT_EQ(app.GetStatus(), kJobStopped);
    // Layer 4 is slice 3, and four layers of 0.5 mm reach 2 mm, the height named in the log.
    EXPECT_EQ(build.LayersSent(), 4);
    EXPECT_EQ(build.LastPrintedSlice(), 3);
    EXPECT_EQ(app.GetCurrSlice(), 3);
    const std::string log = fixtures::ReadFile(dir.Path("Varno_debug.log"));
    EXPECT_NE(log.find("Stop Job..."), std::string::npos);
    EXPECT_NE(log.find("Last printed slice #3 on height 2.000000."), std::string::npos);
}

// Build and Continue return 1 once the job is accepted, and WaitIdle then waits for its end. Both
// jobs write to the same list, so a layer walked twice or left out shows in the final comparison.
TEST(OfflineBuild, AStoppedJobContinuedOffLineWalksTheLayersThatWereMissing) {
    fixtures::TempDir dir;
    ASSERT_TRUE(trayfixtures::WriteOneBlockTray(dir));
    const std::string tray = dir.Path("tray.vtf");
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    CJobControl control(app);
    const EngineSettings settings = enginefixtures::HalfMmLayersSmallTray(dir.Root());
    control.SetSettingsSource([settings](const std::string&) { return settings; });
    JobPrinterSettings printer;
    printer.address = "UNKNOWN";
    control.SetPrinter(printer);
    std::mutex mutex;
    std::vector<int> walked;
    // The callback may run on another thread than the test's, hence the lock around the list. It
    // stores slice numbers, one less than the layer told.
    control.SetProgress([&](int layer, int) {
        std::lock_guard<std::mutex> lock(mutex);
        walked.push_back(layer - 1);
        // The continued job goes on counting at layer 5 rather than 1, so this condition is met
        // once and does not stop the second job.
        if (layer == 4)
            control.Stop();
    });
    ASSERT_EQ(control.Build(tray, false, "job", 3, ""), 1);
    ASSERT_TRUE(control.WaitIdle(60000));
    ASSERT_EQ(app.GetStatus(), kJobStopped) << app.GetErrorText();
    const int last = app.GetCurrSlice();
    EXPECT_EQ(last, 3);
    // The job resumes at the slice after the last one printed: 3 was the last, so it starts at 4.
    ASSERT_EQ(control.Continue(tray, last + 1, "job", 4, 3, 3, ""), 1);
    ASSERT_TRUE(control.WaitIdle(60000));
    EXPECT_EQ(app.GetStatus(), kJobDone) << app.GetErrorText();
    EXPECT_TRUE(app.IsOffline());
    std::vector<int> every;
    for (int s = 0; s < app.NumberOfSlices(); ++s)
        every.push_back(s);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(walked, every);
}

TEST(OfflineBuild, ABitmapSeriesJobWalksThroughItsLayers) {
    namespace fs = std::filesystem;
    using namespace series_test;
    fixtures::TempDir dir;
    const fs::path root = dir.Root();
    constexpr int kLayers = 3;
    WriteSeriesJob(root, kLayers, 0.03);
    SetSeriesPrinter(SeriesPrinter{1});
    CLayerSectionApp app;
    EngineSettings settings;
    // The record's layer thickness matches the 0.03 the series was written with.
    settings.record = SeriesRecord(0.03f);
    settings.log.folder = dir.Root();
    app.ApplySettings(settings);
    app.SetNoShowMessages(1);
    CBitmapBuild build(app);
    BitmapBuildOptions options;
    options.address = "UNKNOWN";
    options.offlineDelayMs = 0;
    JobRun run;
    // Both the app's and the build's own error text are shown on failure, since either may hold
    // the reason.
    EXPECT_EQ(run.Run(app, [&] { return build.Build((root / "job.txt").string(), options); }), 1)
        << app.GetErrorText() << build.Error();
    EXPECT_EQ(app.GetStatus(), kJobDone);
    EXPECT_TRUE(app.IsOffline());
    EXPECT_EQ(build.LayersSent(), kLayers);
    const std::vector<int64_t> statuses = run.Statuses();
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses.back(), kJobDone);
    EXPECT_GE(std::count(statuses.begin(), statuses.end(), int64_t(kJobPrinting)), kLayers);
    // A series job is looked up in "Varno.log", whereas the tray jobs above are checked in
    // "Varno_debug.log".
    EXPECT_NE(fixtures::ReadFile(dir.Path("Varno.log")).find("End Job..."), std::string::npos);
}

} // namespace

} // namespace offline_test
