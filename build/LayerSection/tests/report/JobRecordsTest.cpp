// A tray built to the printer simulator leaves its data collection records:
// the job, one line per model and the start when sending starts, the end
// when the job ends, and the models' descriptions in the build log.
#include "EngineFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayBuild.h"
#include "TrayFixtures.h"
#include "link/PrinterSimProcess.h"
#include "report/DataCollection.h"
#include "report/JobReport.h"
#include "report/RecordFileLines.h"

#include "VxBuildProperies/SceneExports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace job_records_test {

namespace {

using trayfixtures::Node;

using recordfiles::Fields;
using recordfiles::Lines;

struct RecordRow {
    const char* name;
    std::vector<std::string> simArgs;
    int jobNumber;
    int result;
    bool records; // the job's lines are written
    bool stopMessage;
    bool pause = false; // paused at the third layer, then resumed
};

TEST(JobRecords, ABuiltTrayLeavesItsRecordsInTheLogFolder) {
    const std::vector<RecordRow> rows = {
        {"a clean job", {}, 41, 1, true, false},
        {"the printer stops the job", {"--stop-after", "3"}, 42, 0, true, true},
        {"a job without a number", {}, 0, 1, false, false},
        {"a paused job", {}, 43, 1, true, false, true},
    };
    for (const RecordRow& row : rows) {
        SCOPED_TRACE(row.name);
        fixtures::TempDir dir;
        fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
        Node a("block.stl"), b("block.stl");
        trayfixtures::Translate(a, 12, 9, 0);
        trayfixtures::Translate(b, 40, 9, 0);
        // The tray's validation marked both; the second is a twin of the
        // first and is described by it.
        a.marks = {{"Validate Status", "8"}};
        b.marks = {{"Validate Status", "4"}};
        ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("tray.vtf"), {a, b}));
        PrinterSimProcess sim(row.simArgs);
        ASSERT_GT(sim.Port(), 0);
        const enginefixtures::ServerBuildMode server;
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        EngineSettings settings = enginefixtures::HalfMmLayers(dir.Root()); // 10 layers
        app.ApplySettings(settings);
        CTrayBuild build(app);
        TrayBuildOptions options;
        options.port = sim.Port();
        options.jobName = "Bracket, left";
        options.jobNumber = row.jobNumber;
        options.link.acknowledgeMs = 15000;
        std::thread resumer;
        if (row.pause) {
            options.progress = [&](int layer, int) {
                if (layer == 3)
                    build.Pause();
            };
            // The operator resumes the paused job.
            resumer = std::thread([&] {
                for (int i = 0; i < 3000 && app.GetStatus() != kJobPaused; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                build.Resume();
            });
        }
        const int result = build.Build(dir.Path("tray.vtf"), options);
        if (resumer.joinable())
            resumer.join();
        ASSERT_EQ(result, row.result) << app.GetErrorText();

        const auto job = Lines(dir.Path("VarnoJobDataCollection.txt"));
        const auto models = Lines(dir.Path("VarnoModelDataCollection.txt"));
        const auto start = Lines(dir.Path("VarnoStartJobDataCollection.txt"));
        const auto end = Lines(dir.Path("VarnoEndJobDataCollection.txt"));
        const auto events = Lines(dir.Path("VarnoEventDataCollection.txt"));
        const auto errors = Lines(dir.Path("VarnoErrorDataCollection.txt"));
        if (!row.records) {
            // The files are made, with nothing but their headers.
            for (const auto* f : {&job, &models, &start, &end, &events, &errors})
                EXPECT_LE(f->size(), 1u);
            continue;
        }
        // Events: the pause and the resume; errors: the job's error, as the
        // engine runs in build mode (as in the job queue server).
        ASSERT_EQ(events.size(), row.pause ? 3u : 1u);
        ASSERT_EQ(errors.size(), row.stopMessage ? 2u : 1u);
        if (row.pause) {
            const auto paused = Fields(events[1]), resumed = Fields(events[2]);
            ASSERT_EQ(paused.size(), 20u) << events[1];
            EXPECT_EQ(paused[7], "4");
            EXPECT_EQ(paused[8], "Paused");
            EXPECT_EQ(resumed[8], "Resumed");
        }
        if (row.stopMessage) {
            const auto e = Fields(errors[1]);
            ASSERT_EQ(e.size(), 11u) << errors[1];
            EXPECT_EQ(e[7], "5");
            EXPECT_EQ(e[8], app.GetErrorText());
            EXPECT_EQ(e[9], std::to_string(app.GetErrorCode()));
        }
        ASSERT_EQ(job.size(), 2u);
        ASSERT_EQ(models.size(), 3u);
        ASSERT_EQ(start.size(), 2u);
        ASSERT_EQ(end.size(), 2u);
        EXPECT_EQ(job[0] + "\n", std::string(DataCollectionHeader(kDataJob)));
        const std::string id = std::to_string(row.jobNumber);
        const std::string prefix = id + "," + id + " ," + id + ",";
        for (const auto* f : {&job, &start, &end})
            EXPECT_EQ(f->back().rfind(prefix, 0), 0u) << f->back();
        EXPECT_EQ(models[1].rfind(prefix, 0), 0u) << models[1];
        EXPECT_EQ(job[1].back(), '\r');

        // Job: the name quoted (it holds a comma), the tray and its picture,
        // two models.
        EXPECT_NE(job[1].find(",0,\"Bracket, left\"," + dir.Path("tray.vtf") + "," +
                              dir.Path("tray.bmp") + ",2,"),
                  std::string::npos)
            << job[1];
        // Models: their names and their master's validation mark; a 12 mm block 12 mm
        // wide; its 12 x 8 x 5 mm = 0.48 cm^3 of model material (less its
        // first layer, which the estimate counts from), no support under it.
        for (int i = 1; i <= 2; ++i) {
            const auto f = Fields(models[std::size_t(i)]);
            ASSERT_EQ(f.size(), 30u) << models[std::size_t(i)];
            EXPECT_EQ(f[9], "block");
            EXPECT_EQ(f[13], "8");
            EXPECT_NEAR(std::stod(f[19]), 0.48 + 0.05, 0.06) << models[std::size_t(i)];
            EXPECT_EQ(f[20], "0.1"); // no second material (0 + 0.05)
            EXPECT_EQ(f[23], "12") << "the block's triangles";
            EXPECT_NEAR(std::stod(f[26]), 12.0, 0.3);
            EXPECT_NEAR(std::stod(f[28]), 5.0, 0.5);
        }
        // Start: from layer 0 to the layer count (after the quoted name,
        // which this split takes as two fields).
        const auto s = Fields(start[1]);
        ASSERT_GE(s.size(), 12u);
        EXPECT_EQ(s[8] + "," + s[9], "\"Bracket, left\"");
        EXPECT_EQ(s[10], "0");
        EXPECT_EQ(s[11], std::to_string(app.NumberOfSlices()));
        // End: the error text and code of a failed job, nothing for a
        // finished one.
        const auto e = Fields(end[1]);
        ASSERT_GE(e.size(), 10u);
        if (row.stopMessage) {
            EXPECT_EQ(e[8], app.GetErrorText());
            EXPECT_EQ(e[9], std::to_string(app.GetErrorCode()));
            EXPECT_NE(e[9], "0");
        } else {
            EXPECT_EQ(e[8], "");
            EXPECT_EQ(e[9], "0");
        }
        // Every model is described in the build log when sending starts.
        std::ifstream log(dir.Path("Varno.log"), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(log)), {});
        EXPECT_NE(text.find("Model: block"), std::string::npos);
        // With complex support: the model's grid; its sizes in the debug log.
        EXPECT_NE(text.find(" Grid Style:\r\n      Outline:  XY = "), std::string::npos) << text;
        EXPECT_NE(text.find("         Grid width:  X = "), std::string::npos);
        EXPECT_EQ(text.find("The Model Statistics"), std::string::npos);
        std::ifstream debugLog(dir.Path("Varno_debug.log"), std::ios::binary);
        const std::string debug((std::istreambuf_iterator<char>(debugLog)), {});
        EXPECT_NE(debug.find("The Model Statistics: \r\n Number of verticles 8\r\nNumber of "
                             "triagles 12\r\n"),
                  std::string::npos);
    }
}

// While a job is sent, paused and resumed, other threads write events (the
// build monitor) and ask for the report: the records and the report read the
// job as it stands without disturbing it, and every line is whole. The
// printer uses material as it prints, so the end of material is predicted
// again all along; the end record holds what its tanks lost and the passes it
// reported.
TEST(JobRecords, OtherThreadsWriteRecordsWhileAJobIsSent) {
    fixtures::TempDir dir;
    ASSERT_TRUE(trayfixtures::WriteOneBlockTray(dir));
    // 7 g from each tank per layer; the printer waits after the second
    // layer, so the pause asked for then is made before the third.
    PrinterSimProcess sim({"--tank-use", "7", "--pause-after", "2", "--pause-ms", "300"});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    EngineSettings settings = enginefixtures::HalfMmLayers(dir.Root());
    app.ApplySettings(settings);
    CTrayBuild build(app);
    TrayBuildOptions options;
    options.port = sim.Port();
    options.jobName = "monitored";
    options.jobNumber = 51;
    options.link.acknowledgeMs = 15000;
    // The tanks are weighed during every wait for the printer.
    options.link.statusPollMs = 5;
    options.progress = [&](int layer, int) {
        if (layer == 2)
            build.Pause();
    };
    std::atomic<bool> done{false};
    std::atomic<int> events{0};
    std::thread monitor([&] {
        for (int i = 0; i < 5000 && !done; ++i) {
            if (app.WriteDataCollectionRecord(kDataEvent, "Some models were excluded from build"))
                ++events;
            ReportJobState state;
            CurrentJobReportState(state);
            std::this_thread::yield();
        }
    });
    std::thread resumer([&] {
        while (!done && app.GetStatus() != kJobPaused)
            std::this_thread::yield();
        build.Resume();
    });
    const int result = build.Build(dir.Path("tray.vtf"), options);
    done = true;
    monitor.join();
    resumer.join();
    ASSERT_EQ(result, 1) << app.GetErrorText();
    std::string simEnd;
    ASSERT_TRUE(sim.WaitForLine("job end: slices", &simEnd));
    const int received = std::stoi(simEnd.substr(std::string("job end: slices ").size()));

    const auto lines = Lines(dir.Path("VarnoEventDataCollection.txt"));
    ASSERT_GE(lines.size(), 3u);
    int paused = 0, resumed = 0, excluded = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto f = Fields(lines[i]);
        ASSERT_EQ(f.size(), 20u) << lines[i];
        EXPECT_EQ(lines[i].rfind("51,51 ,51,", 0), 0u) << lines[i];
        EXPECT_EQ(lines[i].back(), '\r');
        paused += f[8] == "Paused";
        resumed += f[8] == "Resumed";
        excluded += f[8] == "Some models were excluded from build";
    }
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(excluded, events.load());

    const auto start = Lines(dir.Path("VarnoStartJobDataCollection.txt"));
    const auto end = Lines(dir.Path("VarnoEndJobDataCollection.txt"));
    ASSERT_EQ(start.size(), 2u);
    ASSERT_EQ(end.size(), 2u);
    const auto s = Fields(start[1]);
    const auto e = Fields(end[1]);
    ASSERT_EQ(s.size(), 28u) << start[1];
    ASSERT_EQ(e.size(), 44u) << end[1];
    // The tanks as sending started: the printer's full 3000 g and 2500 g.
    EXPECT_EQ(s[22], "3000");
    EXPECT_EQ(s[25], "2500");
    // Actual consumption = what each tank lost by its last weighing, at most
    // what the printer used for the layers it took.
    const double modelTank = std::stod(e[26]), supportTank = std::stod(e[29]);
    EXPECT_LT(modelTank, 3000);
    EXPECT_GE(modelTank, 3000 - 7 * received);
    EXPECT_NEAR(std::stod(e[18]), 3000 - modelTank, 0.11) << end[1];
    EXPECT_NEAR(std::stod(e[21]), 2500 - supportTank, 0.11) << end[1];
    EXPECT_EQ(e[19], "0.1"); // no second or third model material (0 g + 0.05)
    // The passes the printer reported (4 a layer), set against the estimate's.
    EXPECT_EQ(e[38], std::to_string(4 * received));
    EXPECT_EQ(e[39], std::to_string(4 * received));
    EXPECT_NEAR(std::stoi(e[42]), 4 * received - std::stoi(s[16]), 1);
    EXPECT_NEAR(std::stoi(e[43]), 4 * received - std::stoi(s[17]), 1);
    // The log tells both.
    std::ifstream log(dir.Path("Varno_debug.log"), std::ios::binary);
    const std::string debug((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(debug.find("Estimated\\Actual number of total passes per Job: "), std::string::npos);
    EXPECT_NE(debug.find("\\" + std::to_string(4 * received) +
                         "\r\nEstimated\\Actual number of "
                         "printed passes: "),
              std::string::npos);
    EXPECT_NE(
        debug.find("Actual Model Consumption: " + e[18] + " g\r\nActual Support Consumption: "),
        std::string::npos);
}

// One block built to the printer simulator: every column of its job, start
// and end lines as worked out by hand from the job, the tray and what the
// simulator reports. Columns only the estimate decides are held against the
// estimate's own lines in the build log; dates, times and the host are free.
TEST(JobRecords, TheLinesOfASmallJobAsWorkedOutByHand) {
    using recordfiles::ExpectFields;
    fixtures::TempDir dir;
    // 12 x 8 x 5 mm: 12 mm = 283.46 pixels at 600 dpi (a model's slices are
    // 284 pixels, rounded up to 288 = 12.19 mm), 8 mm = 94.49 lines at 300
    // (95 = 8.04 mm); its 0.5 mm layers: 11 slices, its top 10 x 0.5 + 0.25.
    fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    Node a("block.stl");
    trayfixtures::Translate(a, 12, 9, 0);
    ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("tray.vtf"), {a}));
    PrinterSimProcess sim({});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    EngineSettings settings = enginefixtures::HalfMmLayers(dir.Root());
    settings.record.densityFactor = 0.85f;
    settings.materials = {"VeroClear"};
    app.ApplySettings(settings);
    CTrayBuild build(app);
    TrayBuildOptions options;
    options.port = sim.Port();
    options.jobName = "Small job";
    options.jobNumber = 7;
    options.buildText = "operator, line 2";
    options.link.acknowledgeMs = 15000;
    ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
    std::string simEnd;
    ASSERT_TRUE(sim.WaitForLine("job end: slices", &simEnd));
    const int received = std::stoi(simEnd.substr(std::string("job end: slices ").size()));
    ASSERT_EQ(received, 11);

    const auto job = Lines(dir.Path("VarnoJobDataCollection.txt"));
    const auto start = Lines(dir.Path("VarnoStartJobDataCollection.txt"));
    const auto end = Lines(dir.Path("VarnoEndJobDataCollection.txt"));
    ASSERT_EQ(job.size(), 2u);
    ASSERT_EQ(start.size(), 2u);
    ASSERT_EQ(end.size(), 2u);
    std::string support;
    GetTraySupport(support); // the station's support material
    const std::string tray = dir.Path("tray.vtf"), picture = dir.Path("tray.bmp");
    // The job: one model, its extents on the tray, as high as its top; the
    // mode of job type 0; the sender's text quoted for its comma.
    ExpectFields(job[1], {"7",
                          "7 ",
                          "7",
                          "*",
                          "*",
                          "*",
                          "127.0.0.1",
                          "0",
                          "Small job",
                          tray,
                          picture,
                          "1",
                          "12.19",
                          "8.04",
                          "5.25",
                          "High Quality",
                          "operator, line 2",
                          "VeroClear",
                          "",
                          "",
                          support,
                          "600.00",
                          "300.00",
                          "0.85"});

    // The estimate's figures as the build log gives them.
    std::ifstream in(dir.Path("Varno.log"), std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    const std::string passesText = "Estimated total number of passes per Job: ";
    const std::size_t at = log.find(passesText);
    ASSERT_NE(at, std::string::npos) << log;
    double passes = 0, skipped = 0;
    int minScatter = 0, maxScatter = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + at + passesText.size(),
                          "%lf, MinScatter: %d, MaxScatter: %d\r\nEstimated number of skipped "
                          "passes: %lf",
                          &passes, &minScatter, &maxScatter, &skipped),
              4);
    const std::string total = std::to_string(int(passes));
    const std::string printed = std::to_string(int(passes - skipped));
    // Start: from layer 0 of 11, no carpet, the tray's 254 x 203.2 mm planes
    // (6000 pixels, 2400 lines), no second or third material, the full tanks
    // (model 1, 2, 3, support).
    ExpectFields(start[1], {"7",    "7 ",        "7",   "*",     "*",    "*",   "127.0.0.1",
                            "2",    "Small job", "0",   "11",    "0",    "0",   "6000",
                            "2400", "*",         total, printed, "*",    "0.1", "0.1",
                            "*",    "3000",      "0",   "0",     "2500", "0",   "-1"});
    // End: no message, no error; the printer's last layer 10 (its top at
    // 11 x 0.5 mm); nothing
    // waited or paused, nothing taken from the tanks; the passes the printer
    // reported (4 a layer, 44) against the estimate's.
    ExpectFields(end[1], {"7",
                          "7 ",
                          "7",
                          "*",
                          "*",
                          "*",
                          "127.0.0.1",
                          "3",
                          "",
                          "0",
                          "10",
                          "5.500000",
                          "*",
                          "*",
                          "0",
                          "0",
                          "*",
                          "*",
                          "0.1",
                          "0.1",
                          "0.1",
                          "0.1",
                          "*",
                          "0.5",
                          "0.5",
                          "*",
                          "3000",
                          "0",
                          "0",
                          "2500",
                          "*",
                          "0.0",
                          "0.0",
                          "*",
                          "*",
                          "0.0",
                          "0.0",
                          "*",
                          "44",
                          "44",
                          std::to_string(minScatter),
                          std::to_string(maxScatter),
                          std::to_string(44 - int(passes)),
                          std::to_string(44 - int(passes - skipped))});
}

// The records and the report are asked for by other threads while the models
// are still being made: they see the tray as not prepared yet (no models),
// never half of it. Once a twin is left out during the build, the report
// drops it and a model record shows it excluded, its master printed once.
TEST(JobRecords, OtherThreadsSeeThePreparedTrayWholeOrNotAtAll) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    Node a("block.stl"), b("block.stl");
    trayfixtures::Translate(a, 12, 9, 0);
    trayfixtures::Translate(b, 40, 9, 0);
    ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("tray.vtf"), {a, b}));
    PrinterSimProcess sim({"--no-decode"});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    EngineSettings settings = enginefixtures::HalfMmLayers(dir.Root());
    app.ApplySettings(settings);
    // Asked from another thread, as the monitor or a mail would.
    const auto reportFromElsewhere = [] {
        ReportJobState state;
        bool found = false;
        std::thread([&] { found = CurrentJobReportState(state); }).join();
        EXPECT_TRUE(found);
        return state;
    };
    std::vector<std::size_t> seenWhilePreparing;
    app.SetModelFactory(
        [&](const ModelSource& source, const MainFrame_Var& record, const ModelContext& context) {
            seenWhilePreparing.push_back(reportFromElsewhere().models.size());
            return std::make_unique<CModel>(source, record, context);
        });
    CTrayBuild build(app);
    TrayBuildOptions options;
    options.port = sim.Port();
    options.jobNumber = 61;
    options.link.acknowledgeMs = 15000;
    std::size_t beforeExclusion = 0, afterExclusion = 0;
    options.packed = [&](int layer, int, const SliceLayer&) {
        if (layer != 3)
            return;
        beforeExclusion = reportFromElsewhere().models.size();
        EXPECT_EQ(app.SetModelsExcluded(app.Models()[1]->Source().nodeId, true), 1);
        afterExclusion = reportFromElsewhere().models.size();
        std::thread([&] { app.WriteDataCollectionRecord(kDataModel, ""); }).join();
    };
    ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
    EXPECT_EQ(seenWhilePreparing, (std::vector<std::size_t>{0, 0}));
    EXPECT_EQ(beforeExclusion, 2u);
    EXPECT_EQ(afterExclusion, 1u);
    // The model file: the two lines of the start (the twin prints the
    // master's slices: two copies), then the two written after the
    // exclusion.
    const auto models = Lines(dir.Path("VarnoModelDataCollection.txt"));
    ASSERT_EQ(models.size(), 5u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"2", " 0\r"}, {"2", " 0\r"}, {"1", " 0\r"}, {"1", " 1\r"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto f = Fields(models[i + 1]);
        ASSERT_EQ(f.size(), 30u) << models[i + 1];
        EXPECT_EQ(f[14], expected[i].first) << models[i + 1];
        EXPECT_EQ(f[29], expected[i].second) << models[i + 1];
    }
}

} // namespace

} // namespace job_records_test
