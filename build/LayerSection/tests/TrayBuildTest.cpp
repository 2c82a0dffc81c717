// Whole trays built to the printer simulator: every layer arrives, in order,
// and each decoded plane equals the planes the engine composed and packed.
#include "TrayBuild.h"
#include "CompositionFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "ReminderFixtures.h"
#include "SimBuildOptions.h"
#include "SimLayers.h"
#include "TrayFixtures.h"
#include "estimate/BuildEstimate.h"
#include "estimate/HeadModel.h"
#include "estimate/MaterialEstimate.h"
#include "link/PrinterSimProcess.h"
#include "platform/Format.h"

#include <gtest/gtest.h>

#include "VxBuildProperies/VxBuildProperies.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <thread>

namespace tray_build_test {

namespace {

using platform::format::Format;
using trayfixtures::Node;
using trayfixtures::WriteOneBlockTray;

using simbuild::SimulatorOptions;

// The tray "tray.vtf" in `dir`: that block and an arch standing up beside it.
bool WriteBlockAndArchTray(const fixtures::TempDir& dir) {
    fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    fixtures::WriteFile(dir.Path("arch.stl"), fixtures::BinaryStl(trayfixtures::Arch()));
    Node a("block.stl"), b("arch.stl");
    trayfixtures::Translate(a, 12, 9, 0);
    trayfixtures::StandUp(b, 40.3f, 30.7f, 0);
    return trayfixtures::WriteTray(dir.Path("tray.vtf"), {a, b});
}

// An engine on a tray box just larger than that block (small planes), two
// workers, its logs in `dir`.
EngineSettings SmallTraySettings(const fixtures::TempDir& dir, float layerMm) {
    EngineSettings settings;
    settings.record = trayfixtures::Record(layerMm);
    const float box[6] = {0, 50, 0, 40, 0, 100};
    std::copy(box, box + 6, settings.trayBox);
    settings.threads = 2;
    settings.log.folder = dir.Root();
    return settings;
}

TEST(TrayBuild, EveryLayerReachesThePrinterAsTheEngineComposedIt) {
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteBlockAndArchTray(dir));

    const std::string out = dir.Path("printed");
    PrinterSimProcess sim({"--out", out});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    EngineSettings settings;
    settings.record = trayfixtures::Record(0.4f);
    // A tray box just larger than the models keeps the planes small.
    const float box[6] = {0, 80, 0, 60, 0, 100};
    std::copy(box, box + 6, settings.trayBox);
    settings.threads = 4;
    settings.log.folder = dir.Root();
    app.ApplySettings(settings);

    // What the engine packed, per layer.
    simlayers::PackedTray packed;
    TrayBuildOptions options = SimulatorOptions(sim);
    options.packed = [&](int layer, int, const SliceLayer& planes) {
        packed.Take(planes, layer - 1);
    };
    options.jobNumber = 41;
    CTrayBuild build(app);
    ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
    EXPECT_EQ(app.GetStatus(), kJobDone);
    std::string summary;
    ASSERT_TRUE(sim.WaitForLine("job end", &summary));
    const int slices = app.NumberOfSlices();
    EXPECT_EQ(slices, 26); // the arch's 10 mm in 0.4 mm layers
    EXPECT_NE(summary.find("slices " + std::to_string(slices)), std::string::npos) << summary;
    ASSERT_EQ(int(packed.layers.size()), slices);
    simlayers::ExpectLayersAsPacked(out, packed);

    // The material booked is what the packets laid down: every set pixel of
    // the model plane (the grid merged into it) and of the support plane at
    // the printer's rate.
    Machine_Var m;
    GetMainFrameVar(nullptr, &m);
    const MainFrame_Var& r = app.Settings().record;
    const double perPixel = (double(r.ResolutionZ) * 1000 + m.Materl_Estim_Add_Factor) /
                            m.Materl_Estim_Div_Factor * 10 * r.ResolutionX * (25.4 / r.BuildResY) *
                            m.MYSTERY_FACTOR;
    double modelPixels = 0, supportPixels = 0;
    for (const auto& [slice, layer] : packed.layers) {
        for (uint8_t v : layer.model)
            modelPixels += std::popcount(unsigned(v));
        for (uint8_t v : layer.support)
            supportPixels += std::popcount(unsigned(v));
    }
    ASSERT_GT(modelPixels, 0);
    const TrayBuildStatistics stats = build.Statistics();
    // The printer told its tanks, so the job began with a long purge, which
    // empties model and support heads alike; the job is far shorter than a
    // maintenance period.
    const double purge = double(m.longPurgeConsumption) * 1000;
    ASSERT_GT(purge, 0);
    const double model = modelPixels * perPixel * m.MODEL_EVAP_FACTOR + purge;
    const double support =
        supportPixels * perPixel * m.Materl_Estim_Spprt_Ratio * m.SUPPORT_EVAP_FACTOR + purge;
    EXPECT_NEAR(stats.calculated.model[0], model, model * 1e-4);
    // (The arch's support is a grid of model material here: the support
    // plane may stay empty.)
    EXPECT_NEAR(stats.calculated.support, support, support * 1e-4 + 1e-6);
    EXPECT_GE(stats.lastActivity, stats.sendStart);
    // The job's statistics close the debug log.
    const std::string text = fixtures::ReadFile(dir.Path("Varno_debug.log"));
    EXPECT_NE(text.find("Actual Building Time: "), std::string::npos);
    EXPECT_NE(text.find("Calculated Support Consumption: "), std::string::npos);
    // The job, its start and its end are in the data collection files, named
    // by the job's number.
    for (int kind : {kDataJob, kDataStart, kDataEnd}) {
        std::ifstream file(dir.Path(std::string(DataCollectionBaseName(kind)) + ".txt"),
                           std::ios::binary);
        const std::string lines((std::istreambuf_iterator<char>(file)), {});
        const std::size_t header = lines.find("\r\n");
        ASSERT_NE(header, std::string::npos) << DataCollectionBaseName(kind);
        EXPECT_EQ(lines.compare(header + 2, 9, "41,41 ,41"), 0) << lines;
    }
}

// What the printer received, layer by layer, against two references made
// apart from the build: the tray composed alone by another engine, layer
// after layer as compose_tray does (the support grid goes into the model
// plane in the packet), and the union of the models' own slices taken from
// the slicer directly (a one-material tray whose models do not meet).
TEST(TrayBuild, ThePrinterReceivesTheTrayComposedAloneAndTheUnionOfTheModelsSlices) {
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteBlockAndArchTray(dir));
    const std::string tray = dir.Path("tray.vtf");
    EngineSettings settings = SmallTraySettings(dir, 0.4f);
    const float box[6] = {0, 80, 0, 60, 0, 100};
    std::copy(box, box + 6, settings.trayBox);

    const std::string out = dir.Path("printed");
    int slices = 0;
    {
        PrinterSimProcess sim({"--out", out});
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        app.ApplySettings(settings);
        TrayBuildOptions options = SimulatorOptions(sim);
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(tray, options), 1) << app.GetErrorText();
        ASSERT_TRUE(sim.WaitForLine("job end"));
        slices = app.NumberOfSlices();
    }
    ASSERT_EQ(slices, 26);
    // Every layer arrived, once, in order (the simulator names them).
    std::vector<int> all(static_cast<std::size_t>(slices));
    for (int i = 0; i < slices; ++i)
        all[std::size_t(i)] = i;
    ASSERT_EQ(simlayers::ReceivedLayers(out), all);

    CLayerSectionApp alone;
    alone.ApplySettings(settings);
    ASSERT_EQ(alone.PrepareTray(tray, false), 1) << alone.GetErrorText();
    ASSERT_EQ(alone.NumberOfSlices(), slices);
    const CLayerPlanes& planes = alone.Planes();
    const int w = planes.Width(), h = planes.Height();
    ASSERT_EQ(alone.TrayRect().left, 0);
    ASSERT_EQ(alone.TrayRect().top, 0);
    const MainFrame_Var r = alone.Settings().record;
    std::vector<std::unique_ptr<composefixtures::DirectSlicer>> direct;
    for (const char* file : {"block.stl", "arch.stl"}) {
        const auto& model = *alone.Models()[direct.size()];
        direct.push_back(std::make_unique<composefixtures::DirectSlicer>(
            dir.Path(file), model.Source().matrix, r, true));
    }
    long modelPixels = 0, gridPixels = 0, supportPixels = 0;
    for (int s = 0; s < slices; ++s) {
        SCOPED_TRACE("layer " + std::to_string(s));
        alone.SetCurrentSlice(s);
        ASSERT_EQ(alone.AssemblyTray(), 1) << alone.GetErrorText();
        const float z = alone.SliceHeight(s);
        composefixtures::Image composed = composefixtures::FromPlane(planes.Plane(0), w, h);
        const composefixtures::Image grid = composefixtures::FromPlane(planes.Plane(1), w, h);
        composefixtures::Image support = composefixtures::FromPlane(planes.Plane(2), w, h);
        composefixtures::Image own(w, h), ownGrid(w, h);
        for (auto& slicer : direct) {
            const composefixtures::DirectSlice& slice = slicer->At(z);
            composefixtures::PlaceFlipped(own, slice, 0);
            composefixtures::PlaceFlipped(ownGrid, slice, 1);
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                modelPixels += own.at(x, y);
                gridPixels += ownGrid.at(x, y);
                supportPixels += support.at(x, y);
            }
        EXPECT_TRUE(composed.px == own.px) << "the model plane is not the models' union";
        EXPECT_TRUE(grid.px == ownGrid.px) << "the grid is not the models' grids";
        simlayers::Bmp got[3];
        ASSERT_TRUE(got[0].Load(simlayers::LayerFile(out, s, 0)));
        const bool anySupport =
            std::any_of(support.px.begin(), support.px.end(), [](uint8_t v) { return v != 0; });
        const bool supportSent = got[2].Load(simlayers::LayerFile(out, s, 2));
        ASSERT_TRUE(supportSent || !anySupport);
        int wrong[2] = {0, 0};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto bit = [&](const simlayers::Bmp& b) {
                    return x < b.width && y < b.height && b.Get(x, y) ? 1 : 0;
                };
                wrong[0] += bit(got[0]) != (own.at(x, y) | ownGrid.at(x, y));
                if (supportSent)
                    wrong[1] += bit(got[2]) != support.at(x, y);
            }
        EXPECT_EQ(wrong[0], 0) << "model and grid pixels received otherwise";
        EXPECT_EQ(wrong[1], 0) << "support pixels received otherwise";
    }
    EXPECT_GT(modelPixels, 0);
    // The arch stands on a support grid (of model material: no support
    // material on this record).
    EXPECT_GT(gridPixels, 0);
    EXPECT_EQ(supportPixels, 0);
}

struct FaultRow {
    const char* name;
    std::vector<std::string> simArgs;
    int cancelAfter; // layers sent before the operator cancels; 0 never
    int result;
    int status;
    std::vector<int> errors; // any of these codes
    int layersSent;          // -1: all
    int waitMs = 60000;      // for the printer's request of the next layer
    // Lines the debug log gets from this job.
    std::vector<std::string> logLines = {};
    // Lines the job log gets from this job.
    std::vector<std::string> jobLogLines = {};
};

TEST(TrayBuild, FaultsAndCancelEndTheJobAsAnOperatorExpects) {
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteOneBlockTray(dir));
    const std::vector<FaultRow> rows = {
        // The printer's end of the job is logged with the time it came.
        {"a clean job",
         {},
         0,
         1,
         kJobDone,
         {kErrNone},
         -1,
         60000,
         {"Printer stopped at ", ", Reason : End of Model, on slice ",
          // The printer's version reply: its model, type, address and software.
          "Printer VESK 415 (12) on IP 127.0.0.1, ver. 2.3.1, received at ", "Protocol version 7:"},
         {"Printer stopped at ", ", Reason : End of Model, on slice "}},
        {"a refused slice is sent again", {"--nak-slice", "2"}, 0, 1, kJobDone, {kErrNone}, -1},
        {"the printer stops the job",
         {"--stop-after", "3"},
         0,
         0,
         kJobError,
         {kErrStoppedByPrinter},
         3,
         60000,
         {"Slice #: 3 on height: 1.750000 was not sent: Stopped",
          "Stopped by Embedded: last slice #: 2 on height: 1.500000", "Printer stopped at ",
          ", Reason1 : "},
         {"Printer stopped at ", ", Reason1 : "}},
        {"the link is lost mid-job",
         {"--drop-after", "4"},
         0,
         0,
         kJobError,
         // A link that drops is the printer ending the job (1) unless the
         // link itself failed first.
         {kErrStoppedByPrinter, kErrSendFailed, kErrAckTimeout, kErrBadReply, kErrNoConnection},
         4,
         60000,
         // The link finds the printer gone when it next reads from it.
         {"rcv(0): The connection was closed by Embedded ?",
          "the error code for the last Windows Sockets API routine "}},
        {"the operator cancels",
         {},
         2,
         0,
         kJobNone,
         {kErrNone},
         2,
         60000,
         {"Slice #: 2 on height: 1.250000 was not sent: Stopped",
          "Last printed slice #1 on height"}},
        // Messages are suppressed: a request that does not come in time does
        // not hold the job, the next layer goes anyway.
        {"a request that comes late",
         {"--pause-after", "2", "--pause-ms", "600"},
         0,
         1,
         kJobDone,
         {kErrNone},
         -1,
         150},
    };
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.name);
        PrinterSimProcess sim(row.simArgs);
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        app.ApplySettings(SmallTraySettings(dir, 0.5f)); // 10 layers
        CTrayBuild build(app);
        TrayBuildOptions options = SimulatorOptions(sim);
        options.link.waitMs = row.waitMs;
        options.link.maxTry = 2;
        options.progress = [&](int layer, int) {
            if (layer == row.cancelAfter)
                build.Cancel();
        };
        const std::string debugLog = dir.Path("Varno_debug.log");
        const auto logged = std::filesystem::exists(debugLog)
                                ? std::streamoff(std::filesystem::file_size(debugLog))
                                : std::streamoff(0);
        const std::string jobLog = dir.Path("Varno.log");
        const auto jobLogged = std::filesystem::exists(jobLog)
                                   ? std::streamoff(std::filesystem::file_size(jobLog))
                                   : std::streamoff(0);
        EXPECT_EQ(build.Build(dir.Path("tray.vtf"), options), row.result) << app.GetErrorText();
        std::ifstream debug(debugLog, std::ios::binary);
        debug.seekg(logged);
        const std::string text((std::istreambuf_iterator<char>(debug)), {});
        for (const std::string& line : row.logLines)
            EXPECT_NE(text.find(line), std::string::npos) << line;
        std::ifstream job(jobLog, std::ios::binary);
        job.seekg(jobLogged);
        const std::string jobText((std::istreambuf_iterator<char>(job)), {});
        for (const std::string& line : row.jobLogLines)
            EXPECT_NE(jobText.find(line), std::string::npos) << line;
        EXPECT_EQ(app.GetStatus(), row.status);
        EXPECT_NE(std::find(row.errors.begin(), row.errors.end(), int(app.GetErrorCode())),
                  row.errors.end())
            << app.GetErrorCode() << " " << app.GetErrorText();
        EXPECT_EQ(build.LayersSent(), row.layersSent < 0 ? app.NumberOfSlices() : row.layersSent);
    }
}

// The printer's request for the third layer comes late: the operator
// decides. Abort ends the job (1017); Retry waits again; Ignore sends the
// layer unasked, once what the printer sent meanwhile has been read: a stop
// among it ends the job as the printer's. A station that asks only yes/no
// questions waits again on yes.
TEST(TrayBuild, ALateRequestIsTheOperatorsToAbortRetryOrIgnore) {
    using Answer = CLayerSectionApp::Answer;
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteOneBlockTray(dir));
    const std::vector<std::string> late = {"--pause-after", "2", "--pause-ms", "700"};
    const struct Row {
        const char* name;
        std::vector<std::string> simArgs;
        std::vector<Answer> answers; // in turn, the last one repeated; none: yes/no only
        int askedMs;                 // the operator takes this long to answer
        int result, status, error;
        int layersSent; // -1: all
        std::vector<std::string> logged, notLogged;
    } rows[] = {
        {"abort",
         late,
         {Answer::Abort},
         0,
         0,
         kJobError,
         kErrEmptySlice,
         2,
         {"'Wait' timeout expired: : ABORT", "Slice #: 2 on height: 1.250000 was not sent"},
         {"SEND NEXT SLICE", "Send slice #: 2 "}},
        {"retry, then ignore",
         late,
         {Answer::Retry, Answer::Ignore},
         0,
         1,
         kJobDone,
         kErrNone,
         -1,
         {"'Wait' timeout expired: : WAIT", "'Wait' timeout expired: : SEND NEXT SLICE"},
         {"ABORT"}},
        {"ignore",
         late,
         {Answer::Ignore},
         0,
         1,
         kJobDone,
         kErrNone,
         -1,
         {"'Wait' timeout expired: : SEND NEXT SLICE", "Send slice #: 2 "},
         {"WAIT", "ABORT"}},
        {"yes on a yes/no station",
         late,
         {},
         0,
         1,
         kJobDone,
         kErrNone,
         -1,
         {"'Wait' timeout expired: : WAIT"},
         {"SEND NEXT SLICE", "ABORT"}},
        {"the printer stops while the operator is asked",
         {"--stop-after", "2", "--stop-ms", "400"},
         {Answer::Ignore},
         900,
         0,
         kJobError,
         kErrStoppedByPrinter,
         2,
         {"Stopped by Embedded: last slice #: 1 on height: 1.000000"},
         {"SEND NEXT SLICE", "Send slice #: 2 "}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PrinterSimProcess sim(row.simArgs);
        ASSERT_GT(sim.Port(), 0);
        fixtures::TempDir logs;
        CLayerSectionApp app;
        EngineSettings settings = SmallTraySettings(dir, 0.5f); // 10 layers
        settings.log.folder = logs.Root();
        app.ApplySettings(settings);
        std::size_t asked = 0;
        const std::string question = "Query for next slice not yet received!\n\rWait?";
        if (row.answers.empty()) {
            app.SetQuestionHandler([&](const std::string& q) {
                EXPECT_EQ(q, question);
                ++asked;
                return true;
            });
        } else {
            app.SetAbortRetryIgnoreHandler([&](const std::string& q) {
                EXPECT_EQ(q, question);
                std::this_thread::sleep_for(std::chrono::milliseconds(row.askedMs));
                return row.answers[std::min(asked++, row.answers.size() - 1)];
            });
        }
        CTrayBuild build(app);
        TrayBuildOptions options = SimulatorOptions(sim);
        options.link.waitMs = 250;
        EXPECT_EQ(build.Build(dir.Path("tray.vtf"), options), row.result) << app.GetErrorText();
        EXPECT_GE(asked, 1u);
        EXPECT_EQ(app.GetStatus(), row.status);
        EXPECT_EQ(app.GetErrorCode(), row.error) << app.GetErrorText();
        EXPECT_EQ(build.LayersSent(), row.layersSent < 0 ? app.NumberOfSlices() : row.layersSent);
        const std::string text = fixtures::ReadFile(logs.Path("Varno_debug.log"));
        for (const std::string& line : row.logged)
            EXPECT_NE(text.find(line), std::string::npos) << line;
        for (const std::string& line : row.notLogged)
            EXPECT_EQ(text.find(line), std::string::npos) << line;
    }
}

// Another thread asks for the printer's material data while a job prints:
// the sending thread asks the printer (after a layer, or while it waits for
// the printer's request) and the caller gets the data in its record. A
// printer before protocol 4 cannot be asked: served, no answer. Without a
// job nothing is asked.
TEST(TrayBuild, MaterialDataAskedDuringAJobIsAskedBetweenLayers) {
    using Query = CLayerSectionApp::MaterialQuery;
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteOneBlockTray(dir));
    const struct {
        const char* name;
        std::vector<std::string> simArgs;
        Query expected;
        bool beforeThirdLayer; // asked within the wait for the third layer's request
    } rows[] = {
        {"printing", {"--no-decode"}, Query::Answered, false},
        {"the printer holds back its request",
         {"--pause-after", "2", "--pause-ms", "3000"},
         Query::Answered,
         true},
        {"a printer before protocol 4", {"--no-decode", "--protocol", "3"}, Query::NoAnswer, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PrinterSimProcess sim(row.simArgs);
        ASSERT_GT(sim.Port(), 0);
        fixtures::TempDir logs;
        CLayerSectionApp app;
        EngineSettings settings = SmallTraySettings(dir, 0.5f);
        settings.log.folder = logs.Root();
        app.ApplySettings(settings);
        Machine_Var record{};
        record.ResolutionType = 0; // mode 1, "HQ"
        record.AtLeastDelayTimeBetweenLayers = -7;
        // Not while no job sends layers.
        EXPECT_EQ(app.RequestMaterialData(record, {"FullCure720"}, 100), Query::NoJob);
        std::optional<Query> result;
        std::thread asker;
        CTrayBuild build(app);
        TrayBuildOptions options = SimulatorOptions(sim);
        options.progress = [&](int layer, int) {
            if (layer != 2)
                return;
            asker = std::thread(
                [&] { result = app.RequestMaterialData(record, {"FullCure720"}, 20000); });
            // The query waits before the job sends on (the progress is told
            // on the sending thread).
            for (int i = 0; i < 5000 && !app.IsMaterialDataRequested(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        EXPECT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
        ASSERT_TRUE(asker.joinable());
        asker.join();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, row.expected);
        EXPECT_EQ(build.LayersSent(), app.NumberOfSlices());
        EXPECT_FALSE(app.IsMaterialDataRequested());
        const std::string text = fixtures::ReadFile(logs.Path("Varno_debug.log"));
        const std::size_t asked = text.find("Query MaterialPrinterData for HQ Mode FullCure720");
        if (row.expected == Query::NoAnswer) {
            EXPECT_EQ(asked, std::string::npos);
            EXPECT_EQ(record.AtLeastDelayTimeBetweenLayers, -7);
            continue;
        }
        // The printer's data (the simulator's least delay between layers).
        EXPECT_EQ(record.AtLeastDelayTimeBetweenLayers, 5);
        ASSERT_NE(asked, std::string::npos);
        const std::size_t success = text.find("Success", asked);
        EXPECT_NE(text.find("Request for MaterialPrinterData...", asked), std::string::npos);
        EXPECT_NE(success, std::string::npos);
        if (row.beforeThirdLayer)
            EXPECT_LT(success, text.find("Send slice #: 2 on height"));
    }
}

// A stop or a cancel while the models are prepared cancels their
// preparation: no model finishes it, the job ends as stopped (6, 1003) or
// cancelled (9, the tray freed, 1003 kept), and the next job of the engine
// prepares and prints the tray as usual.
TEST(TrayBuild, AStopWhileTheModelsArePreparedCancelsTheirPreparation) {
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteBlockAndArchTray(dir));
    // A model that tells, as it goes, whether its slicer was prepared.
    struct Watched : CModel {
        using CModel::CModel;
        std::atomic<int>* prepared = nullptr;
        ~Watched() override {
            if (PlaneRows() > 0)
                ++*prepared;
        }
    };
    const struct {
        const char* name;
        bool cancel;
        int status, error;
    } rows[] = {
        {"stopped", false, kJobError, kErrPreparationCancelled},
        {"cancelled", true, kJobNone, kErrPreparationCancelled},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        EngineSettings settings = SmallTraySettings(dir, 0.5f);
        const float box[6] = {0, 80, 0, 60, 0, 100};
        std::copy(box, box + 6, settings.trayBox);
        app.ApplySettings(settings);
        CTrayBuild build(app);
        std::atomic<int> made{0}, prepared{0};
        bool stopping = true;
        app.SetModelFactory([&](const ModelSource& s, const MainFrame_Var& r,
                                const ModelContext& c) -> std::unique_ptr<CModel> {
            // The operator stops as the first model is made, before any is
            // prepared.
            if (stopping && made++ == 0)
                row.cancel ? build.Cancel() : build.Stop();
            auto model = std::make_unique<Watched>(s, r, c);
            model->prepared = &prepared;
            return model;
        });
        // The printer is reached before the models are prepared.
        PrinterSimProcess sim(std::vector<std::string>{});
        ASSERT_GT(sim.Port(), 0);
        TrayBuildOptions options;
        options.port = sim.Port();
        options.link.acknowledgeMs = 15000;
        const std::string logPath = dir.Path("Varno.log");
        const std::size_t logBefore = fixtures::ReadFile(logPath).size();
        EXPECT_EQ(build.Build(dir.Path("tray.vtf"), options), 0);
        EXPECT_EQ(app.GetStatus(), row.status);
        EXPECT_EQ(app.GetErrorCode(), row.error) << app.GetErrorText();
        // A model the stop ended did not fail.
        const std::string logged = fixtures::ReadFile(logPath).substr(logBefore);
        EXPECT_NE(logged.find("Starting to Build Tray"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("Failed to process model"), std::string::npos) << logged;
        EXPECT_EQ(made, 2);
        EXPECT_EQ(app.NumberOfSlices(), 0) << "the tray is not kept";
        app.SetModelFactory({});
        EXPECT_EQ(prepared, 0) << "a model finished its preparation";

        // The next job prepares again: the slicers are no longer cancelled.
        stopping = false;
        ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
        EXPECT_EQ(build.LayersSent(), 21);
        EXPECT_TRUE(sim.WaitForLine("job end"));
    }
}

TEST(TrayBuild, OneEngineBuildsTwoTraysOneAfterTheOther) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    fixtures::WriteFile(dir.Path("arch.stl"), fixtures::BinaryStl(trayfixtures::Arch()));
    Node a("block.stl"), b("arch.stl");
    trayfixtures::Translate(a, 12, 9, 0);
    trayfixtures::StandUp(b, 40.3f, 30.7f, 0);
    ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("first.vtf"), {a}));
    ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("second.vtf"), {a, b}));
    CLayerSectionApp app;
    EngineSettings settings;
    settings.record = trayfixtures::Record(0.5f);
    const float box[6] = {0, 80, 0, 60, 0, 100};
    std::copy(box, box + 6, settings.trayBox);
    settings.threads = 3;
    settings.log.folder = dir.Root();
    app.ApplySettings(settings);
    const struct {
        const char* tray;
        int layers;
    } jobs[] = {{"first.vtf", 11}, {"second.vtf", 21}};
    for (const auto& job : jobs) {
        PrinterSimProcess sim(std::vector<std::string>{});
        ASSERT_GT(sim.Port(), 0);
        CTrayBuild build(app);
        TrayBuildOptions options = SimulatorOptions(sim);
        ASSERT_EQ(build.Build(dir.Path(job.tray), options), 1) << app.GetErrorText();
        EXPECT_EQ(build.LayersSent(), job.layers) << job.tray;
        EXPECT_EQ(app.GetStatus(), kJobDone);
        std::string summary;
        ASSERT_TRUE(sim.WaitForLine("job end", &summary));
        EXPECT_NE(summary.find("slices " + std::to_string(job.layers)), std::string::npos)
            << summary;
    }
    // The build log holds both jobs.
    const std::string text = fixtures::ReadFile(dir.Path("Varno.log"));
    EXPECT_NE(text.find("first.vtf"), std::string::npos);
    EXPECT_NE(text.find("second.vtf"), std::string::npos);
    EXPECT_NE(text.find("End Job..."), std::string::npos);
}

// Layers packed on several threads at once still leave in the order they
// were composed: the packed planes, the log and the packets follow the
// layers, and the printer gets the same packets as from one packer.
TEST(TrayBuild, LayersPackedAtOnceLeaveInTheOrderTheyWereComposed) {
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteBlockAndArchTray(dir));
    std::vector<std::string> summaries;
    for (int packers : {1, 4}) {
        SCOPED_TRACE(packers);
        fixtures::TempDir logs;
        CLayerSectionApp app;
        EngineSettings settings = SmallTraySettings(logs, 0.4f);
        const float box[6] = {0, 80, 0, 60, 0, 100};
        std::copy(box, box + 6, settings.trayBox);
        app.ApplySettings(settings);
        const std::string out = logs.Path("printed");
        PrinterSimProcess sim({"--out", out});
        ASSERT_GT(sim.Port(), 0);
        simlayers::PackedTray packed;
        std::vector<int> packedOrder, sentOrder;
        TrayBuildOptions options = SimulatorOptions(sim);
        options.packingThreads = packers;
        options.packed = [&](int layer, int, const SliceLayer& planes) {
            packedOrder.push_back(layer);
            packed.Take(planes, layer - 1);
        };
        options.progress = [&](int layer, int) { sentOrder.push_back(layer); };
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
        std::string summary;
        ASSERT_TRUE(sim.WaitForLine("job end", &summary));
        summaries.push_back(summary);
        const int slices = app.NumberOfSlices();
        ASSERT_EQ(slices, 26);
        std::vector<int> layers(std::size_t(slices), 0);
        for (int i = 0; i < slices; ++i)
            layers[std::size_t(i)] = i + 1;
        EXPECT_EQ(packedOrder, layers);
        EXPECT_EQ(sentOrder, layers);
        simlayers::ExpectLayersAsPacked(out, packed);
        const std::string text = fixtures::ReadFile(logs.Path("Varno_debug.log"));
        std::size_t at = 0;
        for (int i = 0; i < slices; ++i) {
            at = text.find("Slice #: " + std::to_string(i) + " on height", at);
            ASSERT_NE(at, std::string::npos) << "layer " << i << " is not logged in its place";
        }
    }
    // The same packets, byte for byte as many.
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0], summaries[1]);
}

// A composed layer handed to the packers is reused: it takes the engine's
// planes over only on the rows that may hold pixels, and clears what it held
// before elsewhere; what the packers get is always the engine's planes.
// The build takes each composed layer's planes from the engine and gives it
// those of a layer packed before: what it takes is the layer as an engine
// that keeps its planes composes it, whatever the planes it got back held.
TEST(TrayBuild, PlanesTakenFromTheEngineHoldTheLayerItComposed) {
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteBlockAndArchTray(dir));
    CLayerSectionApp taking, keeping;
    EngineSettings settings = SmallTraySettings(dir, 0.3f);
    const float box[6] = {0, 80, 0, 60, 0, 100};
    std::copy(box, box + 6, settings.trayBox);
    for (CLayerSectionApp* app : {&taking, &keeping}) {
        app->ApplySettings(settings);
        ASSERT_EQ(app->PrepareTray(dir.Path("tray.vtf"), false), 1) << app->GetErrorText();
    }
    const int slices = taking.NumberOfSlices();
    ASSERT_GT(slices, 12);
    CLayerPlanes none;
    EXPECT_FALSE(CLayerSectionApp().TakePlanes(none));
    // Given back in turn: none yet, then planes of another size holding
    // pixels everywhere, then the layers taken before.
    std::vector<CLayerPlanes> spares(3);
    ASSERT_TRUE(spares[1].Allocate(40, 7, kTrayPlanes));
    for (int i = 0; i < spares[1].Count(); ++i)
        std::memset(spares[1].Plane(i), 0xA5, spares[1].PlaneBytes());
    spares[1].SetDirtyRuns({{0, 7}});
    // Low layers of both models and of one, layers in and out of order, the
    // top one, and the first again.
    const int walk[] = {0, 1, 2, slices / 2, slices / 2 + 1, 3, slices - 1, 4, 0, 1};
    for (std::size_t k = 0; k < std::size(walk); ++k) {
        const int s = walk[k];
        SCOPED_TRACE(s);
        CLayerPlanes& spare = spares[k % spares.size()];
        taking.SetCurrentSlice(s);
        keeping.SetCurrentSlice(s);
        ASSERT_EQ(taking.AssemblyTray(), 1);
        ASSERT_EQ(keeping.AssemblyTray(), 1);
        ASSERT_TRUE(taking.TakePlanes(spare));
        const CLayerPlanes& expected = keeping.Planes();
        ASSERT_EQ(spare.Width(), expected.Width());
        ASSERT_EQ(spare.Height(), expected.Height());
        ASSERT_EQ(spare.Count(), expected.Count());
        EXPECT_EQ(taking.Planes().Width(), expected.Width());
        EXPECT_EQ(taking.Planes().Height(), expected.Height());
        EXPECT_EQ(taking.Planes().Count(), expected.Count());
        long long pixels = 0;
        for (int i = 0; i < expected.Count(); ++i) {
            const std::size_t n = expected.PlaneBytes();
            EXPECT_EQ(std::memcmp(spare.Plane(i), expected.Plane(i), n), 0) << "plane " << i;
            for (std::size_t b = 0; b < n; ++b)
                pixels += std::popcount(unsigned(expected.Plane(i)[b]));
        }
        EXPECT_GT(pixels, 0);
    }
}

// A simple carpet reaches CarpetThicken beyond the models on every side: a
// model closer than that to the tray's edge would put the carpet past the
// tray, and the job is refused before anything is printed. Without a carpet
// (or with a carpet under each model) the same place is inside the tray.
TEST(TrayBuild, AModelWithinTheCarpetsMarginIsOutsideTheTray) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    // The block is 12 x 8 mm; the tray 50 x 40 mm; the carpet's margin 2 mm.
    const struct Row {
        const char* name;
        float x, y;
        int sendCarpet;
        bool built;
    } rows[] = {
        {"clear of the margin", 2.5f, 9, 1, true},
        {"in the margin at the left", 1.5f, 9, 1, false},
        {"in the margin at the front", 12, 1.5f, 1, false},
        {"in the margin at the right", 50 - 12 - 1.5f, 9, 1, false},
        {"in the margin at the back", 12, 40 - 8 - 1.5f, 1, false},
        {"there without a carpet", 1.5f, 9, 0, true},
        // Without a carpet a model may reach past the tray's edge by the
        // hundredth of a millimetre that placing it leaves.
        {"beyond the right edge by less than 0.01 mm", 50 - 12 + 0.005f, 9, 0, true},
        {"beyond the back by less than 0.01 mm", 12, 40 - 8 + 0.005f, 0, true},
        {"beyond the right edge by 0.02 mm", 50 - 12 + 0.02f, 9, 0, false},
        {"beyond the left edge by 0.02 mm", -0.02f, 9, 0, false},
        {"there with a carpet under each model", 50 - 12 - 1.5f, 9, 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Node block("block.stl");
        trayfixtures::Translate(block, row.x, row.y, 0);
        ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("edge.vtf"), {block}));
        CLayerSectionApp app;
        EngineSettings settings;
        settings.record = trayfixtures::Record(0.5f);
        settings.record.SendCarpet = row.sendCarpet;
        settings.record.CarpetHeight = 0.9f;
        settings.record.CarpetThicken = 2.0f;
        const float box[6] = {0, 50, 0, 40, 0, 100};
        std::copy(box, box + 6, settings.trayBox);
        settings.threads = 2;
        settings.log.folder = dir.Root();
        app.ApplySettings(settings);
        // The build monitor is raised for the operator when a model is outside.
        int raised = 0;
        auto monitor = platform::events::Receiver::Create([&](const platform::events::Event& e) {
            raised += e.id == 0x10003u ? 1 : 0;
            return int64_t(1);
        });
        app.SetMonitorTarget(platform::events::Target(monitor));
        PrinterSimProcess sim(std::vector<std::string>{});
        ASSERT_GT(sim.Port(), 0);
        CTrayBuild build(app);
        EXPECT_EQ(build.Build(dir.Path("edge.vtf"), SimulatorOptions(sim)), row.built ? 1 : 0)
            << app.GetErrorText();
        monitor->Pump();
        app.SetMonitorTarget({});
        EXPECT_EQ(raised, row.built ? 0 : 1);
        if (row.built) {
            EXPECT_TRUE(sim.WaitForLine("job end"));
        } else {
            EXPECT_EQ(app.GetErrorCode(), kErrModelOutsideTray);
            EXPECT_EQ(app.GetStatus(), kJobError);
        }
    }
}

// With a simple carpet the printer first gets the carpet: model material
// under the whole job and its margins (the thicken rounded to 16 pixels
// across, to rows along), counted as one more slice; every layer then stands
// at the carpet's margin. A job continued at a later layer sends no carpet.
TEST(TrayBuild, ASimpleCarpetGoesFirstAndMovesTheLayersByItsMargins) {
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteOneBlockTray(dir));
    CLayerSectionApp app;
    EngineSettings settings;
    settings.record = trayfixtures::Record(0.5f);
    settings.record.SendCarpet = 1;
    settings.record.CarpetHeight = 0.9f; // two layers
    settings.record.CarpetThicken = 1.0f;
    const float box[6] = {0, 50, 0, 40, 0, 100};
    std::copy(box, box + 6, settings.trayBox);
    settings.threads = 2;
    settings.log.folder = dir.Root();
    app.ApplySettings(settings);
    // 1 mm is 23.6 pixels at 600 dpi: 32 with the 16-pixel rounding; 11.8
    // rows at 300 dpi: 12.
    const int mx = 32, my = 12;
    for (const int from : {0, 4}) {
        SCOPED_TRACE(from);
        const std::string out = dir.Path("printed" + std::to_string(from));
        PrinterSimProcess sim({"--out", out});
        ASSERT_GT(sim.Port(), 0);
        simlayers::PackedTray packed;
        TrayBuildOptions options = SimulatorOptions(sim);
        options.continueSlice = from;
        options.packed = [&](int layer, int, const SliceLayer& planes) {
            packed.Take(planes, layer - 1);
        };
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
        const int slices = app.NumberOfSlices();
        ASSERT_EQ(slices, 11);
        std::string header, end;
        ASSERT_TRUE(sim.WaitForLine("job '", &header));
        EXPECT_NE(header.find("slices 12"), std::string::npos) << header;
        ASSERT_TRUE(sim.WaitForLine("job end", &end));
        EXPECT_NE(end.find("slices " + std::to_string(slices - from + (from == 0 ? 1 : 0)) + ","),
                  std::string::npos)
            << end;
        std::vector<int> expected;
        for (int i = from; i < slices; ++i)
            expected.push_back(i);
        EXPECT_EQ(simlayers::ReceivedLayers(out), expected);
        simlayers::Bmp carpet;
        if (from > 0) {
            EXPECT_FALSE(carpet.Load(out + "/carpet_plane_0.bmp")) << "a continued job";
            continue;
        }
        ASSERT_TRUE(carpet.Load(out + "/carpet_plane_0.bmp"));
        const int w32 = (packed.width + 31) / 32 * 32;
        EXPECT_EQ(carpet.width, w32 + 2 * mx);
        EXPECT_EQ(carpet.height, packed.height + 2 * my);
        int unset = 0;
        for (int y = 0; y < carpet.height; ++y)
            for (int x = 0; x < carpet.width; ++x)
                unset += !carpet.Get(x, y);
        EXPECT_EQ(unset, 0);
        // The debug log tells the carpet's rectangle as the printer took it.
        EXPECT_NE(fixtures::ReadFile(dir.Path("Varno_debug.log"))
                      .find(Format("Rect: X=0, Y=0, W=%d, H=%d", carpet.width, carpet.height)),
                  std::string::npos);
        simlayers::Bmp support;
        if (support.Load(out + "/carpet_plane_1.bmp"))
            for (int y = 0; y < support.height; ++y)
                for (int x = 0; x < support.width; ++x)
                    ASSERT_FALSE(support.Get(x, y)) << "the carpet holds no support";
        // A layer stands at the margins: its pixels moved by (mx, my).
        const int layer = 5;
        ASSERT_TRUE(packed.layers.count(layer));
        simlayers::Bmp got;
        ASSERT_TRUE(got.Load(simlayers::LayerFile(out, layer, 0)));
        int set = 0, wrong = 0;
        for (int y = 0; y < packed.height; ++y)
            for (int x = 0; x < packed.width; ++x) {
                const bool want =
                    simlayers::PlaneBit(packed.layers[layer].model, packed.width, x, y);
                const int gx = x + mx, gy = y + my;
                const bool have = gx < got.width && gy < got.height && got.Get(gx, gy);
                set += want;
                wrong += want != have;
            }
        EXPECT_GT(set, 0);
        EXPECT_EQ(wrong, 0);
    }
    // The job's description tells how it is sent.
    const std::string text = fixtures::ReadFile(dir.Path("Varno.log"));
    for (const char* line :
         {"    Send from slice # 0\r\n    Wait Timeout: 600000;  Acknowledge Timeout: 15000;  Max "
          "Try: 1",
          "    Send from slice # 4\r\n", "    Send ZIP-compressed data\r\n",
          "    Shrink Compensation : X= 0.000 %, Y= 0.000 %, Z= 0.000 %\r\n",
          "    With Simple Carpet:    Height  0.900.  Thicken  1.000.",
          "    Pixel Sizes (mm):  Z = 0.500000  X = 0.0423  Y = 0.0847\r\n    Machine Resolution "
          "(dpi):  X = 600.0   Y = 300.0",
          "    With complex support."})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// In debug mode every layer's model plane is left in the temporary folder as
// the engine packed it, the name telling the layer, the resolution, the
// width and the rows.
TEST(TrayBuild, DebugModeLeavesEachLayersPlanesInTheTemporaryFolder) {
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteOneBlockTray(dir));
    const std::string tmp = dir.Path("tmp");
    std::filesystem::create_directories(tmp);
    const char* before = std::getenv("TMPDIR");
    struct Restore {
        bool had;
        std::string kept;
        ~Restore() {
            if (had)
                setenv("TMPDIR", kept.c_str(), 1);
            else
                unsetenv("TMPDIR");
        }
    } restore{before != nullptr, before ? before : ""};
    setenv("TMPDIR", tmp.c_str(), 1);
    PrinterSimProcess sim(std::vector<std::string>{});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    app.ApplySettings(SmallTraySettings(dir, 0.5f));
    app.m_nDebugMode = 1;
    simlayers::PackedTray packed;
    TrayBuildOptions options = SimulatorOptions(sim);
    options.packed = [&](int layer, int, const SliceLayer& planes) {
        packed.Take(planes, layer - 1);
    };
    CTrayBuild build(app);
    ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
    ASSERT_FALSE(packed.layers.empty());
    const int w32 = (packed.width + 31) / 32 * 32;
    for (const auto& [slice, layer] : packed.layers) {
        const std::string name =
            Format("/Model_#%d_Resolution=%f  width=%d  trayH=%d.bmp", slice,
                   double(app.Settings().record.BuildResX), w32, packed.height);
        simlayers::Bmp dump;
        ASSERT_TRUE(dump.Load(tmp + name)) << name;
        ASSERT_EQ(dump.width, w32);
        ASSERT_EQ(dump.height, packed.height);
        for (int y = 0; y < packed.height; ++y)
            for (int x = 0; x < packed.width; ++x)
                ASSERT_EQ(dump.Get(x, packed.height - 1 - y),
                          simlayers::PlaneBit(layer.model, packed.width, x, y))
                    << name << " " << x << "," << y;
    }
}

// A printer whose heads print 300 dpi in Y (as its printer data says)
// builds a 600 dpi tray by interleaving: the job header says so, and every
// layer sent holds half the tray's rows; one that prints 600 dpi does not.
TEST(TrayBuild, AnInterleavedTrayTellsThePrinterAndSendsHalfTheRows) {
    // The material booked is the block's either way: half the rows, each a
    // 300 dpi line.
    double booked[2] = {};
    for (const bool halfY : {false, true}) {
        SCOPED_TRACE(halfY ? "interleaved" : "plain");
        fixtures::TempDir dir;
        ASSERT_TRUE(WriteOneBlockTray(dir));
        EngineSettings settings = SmallTraySettings(dir, 0.5f);
        settings.record.BuildResY = 600;
        settings.record.ResolutionY = 25.4f / 600;
        CLayerSectionApp app;
        app.ApplySettings(settings);
        PrinterSimProcess sim({"--no-decode", "--resolution", halfY ? "600,300" : "600,600"});
        ASSERT_GT(sim.Port(), 0);
        TrayBuildOptions options = SimulatorOptions(sim);
        int layers = 0;
        bool halfRows = true;
        options.packed = [&](int, int, const SliceLayer& planes) {
            ++layers;
            const int trayRows = app.TrayRect().Height();
            halfRows = halfRows && planes.rows == (halfY ? trayRows / 2 + trayRows % 2 : trayRows);
        };
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
        EXPECT_EQ(app.HalfY(), halfY);
        std::string header;
        ASSERT_TRUE(sim.WaitForLine("job header:", &header));
        EXPECT_NE(header.find(halfY ? "half Y 2" : "half Y 1"), std::string::npos) << header;
        EXPECT_EQ(layers, app.NumberOfSlices());
        EXPECT_TRUE(halfRows);
        // (Less the long purge the job began with.)
        Machine_Var m;
        GetMainFrameVar(nullptr, &m);
        booked[halfY] =
            build.Statistics().calculated.model[0] - double(m.longPurgeConsumption) * 1000;
        const std::string text = fixtures::ReadFile(dir.Path("Varno.log"));
        EXPECT_EQ(text.find("Y = 0.0847\r\n    Machine Resolution (dpi):  X = 600.0   Y = 300.0") !=
                      std::string::npos,
                  halfY)
            << "an interleaved tray's layers are printed at 300 dpi in Y";
    }
    ASSERT_GT(booked[0], 0);
    EXPECT_NEAR(booked[1], booked[0], booked[0] * 0.02);
}

// Every hundredth layer the debug log tells how far the job is from its
// estimate, and by how much that changed since the last such line, and then
// the printer's tanks.
TEST(TrayBuild, EveryHundredthLayerLogsTheAccumulatedTimeError) {
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteOneBlockTray(dir));
    CLayerSectionApp app;
    app.ApplySettings(SmallTraySettings(dir, 0.024f));
    PrinterSimProcess sim({"--no-decode"});
    ASSERT_GT(sim.Port(), 0);
    TrayBuildOptions options = SimulatorOptions(sim);
    CTrayBuild build(app);
    ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
    const int slices = app.NumberOfSlices();
    ASSERT_GE(slices, 200);
    ASSERT_LT(slices, 300);
    const std::string text = fixtures::ReadFile(dir.Path("Varno_debug.log"));
    int lines = 0;
    for (std::size_t at = text.find("Accumulated Time Error: "); at != std::string::npos;
         at = text.find("Accumulated Time Error: ", at + 1)) {
        const std::size_t end = text.find_first_of("\r\n", at);
        const std::string line = text.substr(at, end - at);
        // The job's statistics at the end have a line of their own form.
        if (line.find(", Dif. = ") == std::string::npos)
            continue;
        ++lines;
        EXPECT_NE(line.find(":", line.find("Dif. = ")), std::string::npos) << line;
        // It follows the hundredth (or two hundredth) layer sent.
        const std::string sent = "Send slice #: " + std::to_string(lines * 100 - 1) + " ";
        const std::size_t sentAt = text.rfind(sent, at);
        EXPECT_NE(sentAt, std::string::npos) << line;
        const std::size_t next = text.find("Send slice #: " + std::to_string(lines * 100) + " ");
        EXPECT_TRUE(next == std::string::npos || next > at) << "written before the next layer went";
        // Then the printer's tanks (the simulator's, full).
        const std::size_t tanks = text.find("Model Tank: 3000 g\r\nSupport Tank: 2500 g", at);
        EXPECT_TRUE(tanks != std::string::npos && (next == std::string::npos || tanks < next))
            << "the tanks' line follows the time error";
        // The station's memory, between that layer and the time error.
        const std::size_t memory = text.find(" percent of memory is in use.", sentAt);
        EXPECT_TRUE(memory != std::string::npos && memory < at)
            << "the memory figures come with the hundredth layer";
        EXPECT_NE(text.find(" free Kbytes of physical memory.", sentAt), std::string::npos);
    }
    EXPECT_EQ(lines, 2);
    int memoryLines = 0;
    for (std::size_t at = text.find(" percent of memory is in use."); at != std::string::npos;
         at = text.find(" percent of memory is in use.", at + 1))
        ++memoryLines;
    EXPECT_EQ(memoryLines, 2) << "once every hundredth layer, not with every layer";
}

// The log's lines about a job: its start dated, the description that
// follows it plain (its first line with the time), the end or the stop
// with the time; the statistics in the debug log plain.
TEST(TrayBuild, TheJobsLinesInTheLogsAreDatedTimedOrPlainByWhatTheySay) {
    const std::string time = "\\r\\n\\d\\d:\\d\\d:\\d\\d ";
    const std::string date = "\\r\\n\\r\\n\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d : ";
    const struct {
        const char* name;
        bool stop;
        int result;
        const char* endLine;
    } rows[] = {
        {"built to its end", false, 1, "End Job\\.\\.\\."},
        {"stopped by the operator", true, 0, "Stop Job\\.\\.\\."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fixtures::TempDir dir;
        ASSERT_TRUE(WriteOneBlockTray(dir));
        CLayerSectionApp app;
        app.ApplySettings(SmallTraySettings(dir, 0.5f));
        PrinterSimProcess sim({"--no-decode"});
        ASSERT_GT(sim.Port(), 0);
        CTrayBuild build(app);
        TrayBuildOptions options = SimulatorOptions(sim);
        if (row.stop)
            options.progress = [&](int layer, int) {
                if (layer == 3)
                    build.Stop();
            };
        ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), row.result) << app.GetErrorText();
        const std::string log = fixtures::ReadFile(dir.Path("Varno.log"));
        const std::string debug = fixtures::ReadFile(dir.Path("Varno_debug.log"));
        const struct {
            const std::string& text;
            std::string pattern;
        } lines[] = {
            {log, date + "Starting to Build Tray: "},
            {log, time + "    Send from slice # 0\\r\\n    Wait Timeout: "},
            {log, "Max Try: \\d+\\r\\n    Send ZIP-compressed data\\r\\n"},
            {log, "\\r\\n    (With complex support\\.|With simple support\\.|Without support)"},
            {log, time + row.endLine},
            {debug, time + row.endLine},
            {debug, "\\r\\n\\r\\nJob started at "},
        };
        for (const auto& line : lines)
            EXPECT_TRUE(std::regex_search(line.text, std::regex(line.pattern))) << line.pattern;
        // Nothing of the job's end is stamped with the date.
        EXPECT_FALSE(std::regex_search(log, std::regex(" : (End|Stop) Job")));
        EXPECT_FALSE(std::regex_search(debug, std::regex(" : \\r\\nJob started at")));
    }
}

// One block's tray, and the engine set up for it (0.5 mm layers).
struct OneBlockJob {
    fixtures::TempDir dir;
    CLayerSectionApp app;
    OneBlockJob() {
        EXPECT_TRUE(WriteOneBlockTray(dir));
        app.ApplySettings(SmallTraySettings(dir, 0.5f));
    }
    int Build(const PrinterSimProcess& sim) {
        CTrayBuild build(app);
        return build.Build(dir.Path("tray.vtf"), SimulatorOptions(sim));
    }
};

// A tank the job's material empties is logged at the layer the material
// booked for the layers sent (and the start's purge) passed what the tank
// held: the model tank, else the support tank; full tanks log nothing.
TEST(TrayBuild, ATankTheJobEmptiesIsLogged) {
    OneBlockJob job;
    const struct {
        const char* tanks; // model, support, waste free space (g)
        const char* line;  // "" none
    } rows[] = {
        {"3000,2500,500", ""},
        {"0,2500,500", "Model Tank emptied on slice# 0"},
        {"3000,0,500", "Support Tank emptied on slice# 0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tanks);
        PrinterSimProcess sim({"--no-decode", "--tanks", row.tanks});
        ASSERT_GT(sim.Port(), 0);
        ASSERT_EQ(job.Build(sim), 1) << job.app.GetErrorText();
        // This job's lines only.
        const std::string all = fixtures::ReadFile(job.dir.Path("Varno.log"));
        const std::string log = all.substr(all.rfind("Starting to Build Tray"));
        if (*row.line == 0) {
            EXPECT_EQ(log.find("Tank emptied"), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find(row.line), std::string::npos) << log;
        }
    }
}

// The printer's status (its tanks) is read after every layer sent while the
// printer weighs its tanks; a printer whose weighing is off is not asked
// after each layer.
TEST(TrayBuild, ThePrintersStatusIsReadAfterEveryLayer) {
    OneBlockJob job;
    for (const bool weighs : {true, false}) {
        SCOPED_TRACE(weighs ? "weighing" : "no weighing");
        std::vector<std::string> args = {"--no-decode"};
        if (!weighs)
            args.push_back("--no-weighing");
        PrinterSimProcess sim(args);
        ASSERT_GT(sim.Port(), 0);
        ASSERT_EQ(job.Build(sim), 1) << job.app.GetErrorText();
        std::string line;
        ASSERT_TRUE(sim.WaitForLine("job end", &line));
        int slices = 0, asked = -1;
        ASSERT_EQ(std::sscanf(line.c_str(),
                              "job end: slices %d, packet bytes %*u, plane bytes "
                              "%*u, status after slices %d",
                              &slices, &asked),
                  2)
            << line;
        ASSERT_GT(slices, 5);
        if (weighs) {
            EXPECT_EQ(asked, slices);
        } else {
            EXPECT_LT(asked, slices / 2);
        }
    }
}

// The operator's tank reminder: once a job, when a tank holds less than the
// grams asked for (or the waste container has less free space), by e-mail
// (the tank lines, the warning as subject) and SMS, and in the debug log.
TEST(TrayBuild, ALowTankSendsTheOperatorsReminderOnce) {
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteOneBlockTray(dir));
    CLayerSectionApp app;
    app.ApplySettings(SmallTraySettings(dir, 0.5f));
    const struct {
        const char* remind; // "Do Remind gr", "Remind Before gr"
        const char* grams;
        const char* tanks; // model, support, waste free space (g)
        const char* warning;
        const char* lines;
    } rows[] = {
        {"1", "100 g", "3000,2500,500", "", ""},
        {"1", "2800 g", "3000,2500,3500",
         "\"127.0.0.1\": There is less than 2800 gram resin in Support Tank!",
         "Model Tank weight is 3000 g\r\nSupport Tank weight is 2500 g"},
        {"1", "3200", "3000,2500,3500",
         "\"127.0.0.1\": There is less than 3200 gram resin in Model and Support Tanks!",
         "Model Tank weight is 3000 g\r\nSupport Tank weight is 2500 g"},
        {"1", "600 g", "3000,2500,500",
         "\"127.0.0.1\": There is less than 600 gram empty space in the Waste container!", ""},
        {"0", "2800 g", "3000,2500,500", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.grams);
        const std::string ini = dir.Path("varno.ini");
        std::ofstream(ini) << "[Machine Settings]\r\nDo Remind gr=" << row.remind
                           << "\r\nRemind Before gr=" << row.grams << "\r\n";
        PrinterSimProcess sim({"--no-decode", "--tanks", row.tanks});
        ASSERT_GT(sim.Port(), 0);
        std::vector<std::string> mails, texts;
        TrayBuildOptions options = SimulatorOptions(sim);
        options.reminderIni = ini;
        options.reminderDelivery = reminderfixtures::Catch(mails, texts);
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
        if (*row.warning == 0) {
            EXPECT_TRUE(mails.empty());
            EXPECT_TRUE(texts.empty());
            continue;
        }
        EXPECT_EQ(mails, std::vector<std::string>{std::string(row.warning) + "|" + row.lines});
        EXPECT_EQ(texts, std::vector<std::string>{row.warning});
    }
    const std::string text = fixtures::ReadFile(dir.Path("Varno_debug.log"));
    EXPECT_NE(text.find("Reminder:  \"127.0.0.1\": There is less than 600 gram"),
              std::string::npos);
}

TEST(TrayBuild, APrinterThatCannotBeReachedIsAConnectionError) {
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteOneBlockTray(dir));
    CLayerSectionApp app;
    EngineSettings settings;
    settings.record = trayfixtures::Record(0.5f);
    settings.log.folder = dir.Root();
    app.ApplySettings(settings);
    TrayBuildOptions options;
    options.port = 1; // nobody listens
    options.link.connectAttempts = 1;
    options.link.connectTimeoutMs = 500;
    CTrayBuild build(app);
    EXPECT_EQ(build.Build(dir.Path("tray.vtf"), options), 0);
    EXPECT_EQ(app.GetErrorCode(), kErrNoConnection);
    EXPECT_EQ(app.GetStatus(), kJobError);
}

} // namespace

// Trays built on a pedestal: a block standing on the tray's floor is lifted
// onto the pedestal, one laid on it already stays. The printer first gets the
// pedestal's layers (up to its thickness and half a layer), their grid and
// support filling exactly the block's footprint, then the block's own 5 mm of
// layers, the footprint in model material. A pedestal that is not a whole
// number of layers adds no layer on top.
TEST(TrayBuild, AModelIsBuiltOnItsPedestal) {
    const struct {
        const char* name;
        float standsAt, thickness;
        int pedestalLayers;
    } rows[] = {
        {"on the floor", 0, 0.55f, 6},
        {"laid on the pedestal", 0.55f, 0.55f, 6},
        {"a pedestal of part of a layer more", 0, 0.58f, 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fixtures::TempDir dir;
        fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
        Node a("block.stl");
        trayfixtures::Translate(a, 12, 9, row.standsAt);
        ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("tray.vtf"), {a}));
        EngineSettings settings = SmallTraySettings(dir, 0.1f);
        MainFrame_Var& r = settings.record;
        r.doPedestal = 1;
        r.PedestThick = row.thickness;
        r.separatePedestal = 0.03f;
        r.PedestalGrid_spaceX = r.PedestalGrid_spaceY = 0.34f;
        r.PedestalGrid_spaceZ = 0;
        r.PedestalGrid_widthX = 0.212f;
        r.PedestalGrid_widthY = 0.169f;
        r.PedestalGrid_widthZ = 1;
        CLayerSectionApp app;
        app.ApplySettings(settings);
        const std::string out = dir.Path("printed");
        PrinterSimProcess sim({"--out", out});
        ASSERT_GT(sim.Port(), 0);
        TrayBuildOptions options = SimulatorOptions(sim);
        simlayers::PackedTray packed;
        options.packed = [&](int layer, int, const SliceLayer& planes) {
            packed.Take(planes, layer - 1);
        };
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
        ASSERT_EQ(app.Models().size(), 1u);
        // (The slicer keeps heights on a grid of half a layer.)
        EXPECT_NEAR(app.Models()[0]->GetBottomHeight(), row.thickness, 0.05 + 1e-4);
        simlayers::ExpectLayersAsPacked(out, packed);

        // The footprint in tray pixels: the pixels whose centres lie inside
        // it, moved right to the next byte as a model's rectangle is at 600
        // dpi, and upside down as the printer takes the rows.
        const double px = 25.4 / 600, py = 25.4 / 300;
        const int left = int(12 / px + 0.49), shift = (8 - left % 8) % 8;
        const int x0 = int(std::ceil(12 / px - 0.5)) + shift;
        const int x1 = int(std::floor(24 / px - 0.5)) + shift;
        const int y0 = int(std::ceil(9 / py - 0.5)), y1 = int(std::floor(17 / py - 0.5));
        const PixelRect tray = app.TrayRect();
        // The pedestal grid's share of model material, from its bars and gaps.
        const double grid = (0.212 * 0.169 * 1) / ((0.34 + 0.212) * (0.34 + 0.169) * (0 + 1));
        int pedestalLayers = 0, modelLayers = 0;
        for (const auto& [slice, layer] : packed.layers) {
            SCOPED_TRACE("layer " + std::to_string(slice));
            int model = 0, support = 0, outside = 0, missing = 0, both = 0;
            for (int y = 0; y < packed.height; ++y)
                for (int x = 0; x < packed.width; ++x) {
                    const bool m = simlayers::PlaneBit(layer.model, packed.width, x, y);
                    const bool s = simlayers::PlaneBit(layer.support, packed.width, x, y);
                    const int tx = x + tray.left, ty = packed.height - 1 - y + tray.top;
                    // A pixel on the footprint's edge may go either way.
                    const bool edge = tx == x0 - 1 || tx == x0 || tx == x1 || tx == x1 + 1 ||
                                      ty == y0 - 1 || ty == y0 || ty == y1 || ty == y1 + 1;
                    const bool inside = tx >= x0 && tx <= x1 && ty >= y0 && ty <= y1;
                    model += m;
                    support += s;
                    both += m && s;
                    if (!edge) {
                        outside += (m || s) && !inside;
                        missing += inside && !m && !s;
                    }
                }
            EXPECT_EQ(both, 0);
            EXPECT_EQ(outside, 0);
            EXPECT_EQ(missing, 0);
            if ((slice + 0.5) * 0.1 <= row.thickness + 0.05 + 1e-4) {
                // A pedestal layer: its grid in model material, the rest
                // support.
                ++pedestalLayers;
                EXPECT_NEAR(double(model) / (model + support), grid, grid * 0.15);
            } else {
                ++modelLayers;
                EXPECT_EQ(support, 0);
            }
        }
        EXPECT_EQ(pedestalLayers, row.pedestalLayers);
        EXPECT_EQ(modelLayers, 50);
        EXPECT_EQ(app.NumberOfSlices(), row.pedestalLayers + 50);
    }
}

// The time reminder: when the estimate foresees a tank running out within
// "Remind Before" seconds, the operator is told once, by e-mail (the short
// line, the reminder as its subject) and SMS, and the debug log keeps it.
TEST(TrayBuild, ATankForeseenToRunOutSendsTheTimeReminderOnce) {
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteOneBlockTray(dir));
    CLayerSectionApp app;
    app.ApplySettings(SmallTraySettings(dir, 0.5f));
    const struct {
        const char* doRemind;
        const char* tanks; // model, support, waste container (g)
        bool sent;
        bool waste = false; // the waste container fills, no tank runs out
    } rows[] = {
        {"1", "0,2500,3500", true},          // the model runs out at once
        {"0", "0,2500,3500", false},         // the reminder is off
        {"1", "3000,2500,3500", false},      // enough of everything
        {"1", "3000,2500,9499", true, true}, // a gram of room left in the waste container
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.doRemind) + " " + row.tanks);
        const std::string ini = dir.Path("varno.ini");
        std::ofstream(ini) << "[Machine Settings]\r\nDo Remind=" << row.doRemind
                           << "\r\nRemind Before=5400\r\nDo Remind gr=0\r\n";
        PrinterSimProcess sim({"--no-decode", "--tanks", row.tanks});
        ASSERT_GT(sim.Port(), 0);
        std::vector<std::string> mails, texts;
        TrayBuildOptions options = SimulatorOptions(sim);
        options.reminderIni = ini;
        options.reminderDelivery = reminderfixtures::Catch(mails, texts);
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
        if (!row.sent) {
            EXPECT_TRUE(mails.empty()) << (mails.empty() ? "" : mails[0]);
            EXPECT_TRUE(texts.empty());
            continue;
        }
        ASSERT_EQ(mails.size(), 1u);
        ASSERT_EQ(texts.size(), 1u);
        const std::string& reminder = texts[0];
        if (row.waste) {
            EXPECT_EQ(reminder.rfind("Waste will be full at about ", 0), 0u) << reminder;
            // A short job: the container is foreseen full within the minute.
            EXPECT_EQ(mails[0], reminder + "|Waste Waste container is over!");
            continue;
        }
        EXPECT_EQ(reminder.rfind("\"127.0.0.1\": Model", 0), 0u) << reminder;
        EXPECT_NE(reminder.find(" cartridge will empty at about "), std::string::npos) << reminder;
        EXPECT_TRUE(reminder.ends_with("...")) << reminder;
        EXPECT_EQ(mails[0].rfind(reminder + "|Model", 0), 0u) << mails[0];
        EXPECT_NE(mails[0].find(" Resin is "), std::string::npos) << mails[0];
        EXPECT_TRUE(mails[0].ends_with("!")) << mails[0];
        const std::string text = fixtures::ReadFile(dir.Path("Varno_debug.log"));
        EXPECT_NE(text.find("Reminder:  " + reminder), std::string::npos);
    }
}

// The layer at which the estimate foresees the model tank running out: as
// it is reached the debug log gives the tanks, the consumption booked and
// what the tanks lost, once. A job with enough material writes no such line.
TEST(TrayBuild, TheLayerATankIsForeseenToRunOutAtLogsTheTanks) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("tall.stl"),
                        fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 40, 30, 40)));
    Node a("tall.stl");
    trayfixtures::Translate(a, 5, 5, 0);
    ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("tray.vtf"), {a}));
    const struct {
        const char* tanks; // model, support, waste container (g)
        bool runsOut;
    } rows[] = {{"20,2500,3500", true}, {"3000,2500,3500", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tanks);
        fixtures::TempDir logs;
        CLayerSectionApp app;
        EngineSettings settings = SmallTraySettings(dir, 0.5f);
        settings.log.folder = logs.Root();
        app.ApplySettings(settings);
        PrinterSimProcess sim({"--no-decode", "--tanks", row.tanks});
        ASSERT_GT(sim.Port(), 0);
        TrayBuildOptions options = SimulatorOptions(sim);
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
        const std::string text = fixtures::ReadFile(logs.Path("Varno_debug.log"));
        const std::string head = "Estimated EOL slice reached:    Model Tank= ";
        const std::size_t at = text.find(head);
        const MaterialEnd end = build.Estimate()->End();
        if (!row.runsOut) {
            EXPECT_EQ(end.flags, 0);
            EXPECT_EQ(at, std::string::npos);
            continue;
        }
        // The model tank, not the support, runs out within the job.
        ASSERT_EQ(end.flags, 1);
        ASSERT_GT(end.slice, 0);
        ASSERT_LT(end.slice, app.NumberOfSlices());
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(text.find(head, at + 1), std::string::npos); // once
        // After the layer before it was sent, before that layer itself.
        const auto sent = [&](int slice) {
            return text.find(
                Format("Send slice #: %d on height: %f", slice, double(app.SliceHeight(slice))));
        };
        EXPECT_LT(sent(end.slice - 1), at);
        EXPECT_GT(sent(end.slice), at);
        // The printer's tanks did not change: they lost nothing; the job used
        // what its packets and its start purge booked.
        const std::string line =
            text.substr(at, text.find("\n", text.find("Tank consumption", at)) - at);
        EXPECT_EQ(line.rfind(head + "20 g,    Support Tank= 2500 g\r\nAccumulated consumption: "
                                    "Model= ",
                             0),
                  0u)
            << line;
        EXPECT_NE(line.find("\r\nTank consumption: Model= 0 g, Support: 0 g"), std::string::npos)
            << line;
    }
}

// A slice that cannot be made or sent because something throws on the way
// (here the operator's reminder on the composing thread, a caller's packed
// call on a packing thread) ends the job in error: the stages end, the
// printer is told the job is over, the statistics are written, and the
// engine builds the next job as usual.
TEST(TrayBuild, AnExceptionWhileASliceIsMadeEndsTheJobWithThePrinter) {
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteOneBlockTray(dir));
    const std::string ini = dir.Path("varno.ini");
    std::ofstream(ini) << "[Machine Settings]\r\nDo Remind=1\r\nRemind Before=5400\r\nDo "
                          "Remind gr=0\r\n";
    const struct {
        const char* name;
        bool inReminder; // else in the packed call of layer 3
    } rows[] = {{"the composing thread", true}, {"a packing thread", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fixtures::TempDir logs;
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        app.ApplySettings(SmallTraySettings(logs, 0.5f));
        CTrayBuild build(app);
        {
            // The model tank is empty: the time reminder goes out at once.
            PrinterSimProcess sim({"--tanks", "0,2500,3500"});
            ASSERT_GT(sim.Port(), 0);
            TrayBuildOptions options = SimulatorOptions(sim);
            options.reminderIni = ini;
            if (row.inReminder)
                options.reminderDelivery.sendEmail = [](const char*, const char*, const char*,
                                                        int) -> int {
                    throw std::runtime_error("no mail");
                };
            else
                options.packed = [](int layer, int, const SliceLayer&) {
                    if (layer == 3)
                        throw std::bad_alloc();
                };
            EXPECT_EQ(build.Build(dir.Path("tray.vtf"), options), 0);
            EXPECT_EQ(app.GetStatus(), kJobError);
            EXPECT_EQ(app.GetErrorCode(), kErrSendFailed);
            EXPECT_EQ(app.GetErrorText(), "Failed to get Slice!");
            EXPECT_LT(build.LayersSent(), 11);
            EXPECT_TRUE(sim.WaitForLine("job stopped"));
        }
        const std::string text = fixtures::ReadFile(logs.Path("Varno_debug.log"));
        EXPECT_NE(text.find("Broke on Exception: slice No: "), std::string::npos);
        EXPECT_NE(text.find("Actual Building Time: "), std::string::npos);

        PrinterSimProcess sim(std::vector<std::string>{});
        ASSERT_GT(sim.Port(), 0);
        TrayBuildOptions options = SimulatorOptions(sim);
        ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
        EXPECT_EQ(build.LayersSent(), 11);
    }
}

// The job description tells in the debug log whether the less-dense
// treatment is on, with the densities it leaves.
TEST(TrayBuild, TheJobDescriptionTellsTheLessDenseTreatment) {
    const struct {
        float most, factor;
        const char* line;
    } rows[] = {
        {0.8f, 0.5f,
         "Building with Less ON.\r\nDensity Factor for Model 0.90, Density Factor for Support "
         "0.00, OutlineZ 0.20, OutlineXY 0.10"},
        {0, 0.5f, "Building with Less OFF."},
        {0.8f, 0, "Building with Less OFF."}, // a factor of 0 leaves full density
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        fixtures::TempDir dir;
        ASSERT_TRUE(WriteOneBlockTray(dir));
        EngineSettings settings = SmallTraySettings(dir, 1.0f);
        settings.record.MaxLessDensityModel = row.most;
        settings.record.densityFactor = row.factor;
        settings.record.lessOutlineZ = 0.2f;
        settings.record.lessOutlineXY = 0.1f;
        CLayerSectionApp app;
        app.ApplySettings(settings);
        PrinterSimProcess sim({"--no-decode"});
        ASSERT_GT(sim.Port(), 0);
        TrayBuildOptions options = SimulatorOptions(sim);
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
        const std::string text = fixtures::ReadFile(dir.Path("Varno_debug.log"));
        EXPECT_NE(text.find(row.line), std::string::npos);
        EXPECT_EQ(text.find("multi-material"), std::string::npos);
    }
}

namespace {

// A model excluded while the job prints: the engine estimates the rest of
// the job again from the layer it noticed it at, without that model, and
// its times go on from where the first estimate had that layer.
TEST(TrayBuild, AModelExcludedDuringTheBuildLeavesTheEstimate) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("tall.stl"),
                        fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 12, 8, 20)));
    Node a("tall.stl"), b("tall.stl");
    trayfixtures::Translate(a, 5, 5, 0);
    trayfixtures::Translate(b, 25, 5, 0);
    ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("tray.vtf"), {a, b}));
    CLayerSectionApp app;
    app.ApplySettings(SmallTraySettings(dir, 0.5f));
    // The update receiver hears of the layer the exclusion was noticed at.
    std::vector<std::pair<int64_t, int64_t>> statuses;
    auto receiver = platform::events::Receiver::Create([&](const platform::events::Event& e) {
        if (e.id == kEventJobStatus)
            statuses.emplace_back(e.wParam, e.lParam);
        return int64_t(0);
    });
    app.SetUpdateTarget(platform::events::Target(receiver));
    PrinterSimProcess sim({"--no-decode"});
    ASSERT_GT(sim.Port(), 0);
    TrayBuildOptions options = SimulatorOptions(sim);
    CTrayBuild build(app);
    int before = 0; // the first estimate's time
    options.packed = [&](int layer, int, const SliceLayer&) {
        if (layer != 3)
            return;
        before = build.Estimate()->Result().timeS;
        EXPECT_EQ(app.SetModelsExcluded(app.Models()[1]->Source().nodeId, true), 1);
    };
    ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
    const int slices = app.NumberOfSlices();
    ASSERT_GE(slices, 40);
    const JobEstimateResult& res = build.Estimate()->Result();
    const int from = res.firstSlice;
    EXPECT_GE(from, 3);
    ASSERT_LT(from, slices);
    receiver->Pump();
    // Once, at the layer the composition noticed it: never before the layer
    // the exclusion came at; the composition may run some layers ahead of
    // the one being sent, so it need not be the estimate's first slice.
    std::vector<int64_t> noticedAt;
    for (const auto& [status, slice] : statuses)
        if (status == kJobPreparedForEstimate)
            noticedAt.push_back(slice);
    ASSERT_EQ(noticedAt.size(), 1u);
    EXPECT_GE(noticedAt[0], 3);
    EXPECT_LT(noticedAt[0], slices);
    // What is left of the one block that still prints, with the purges.
    Machine_Var m;
    GetMainFrameVar(nullptr, &m);
    const MainFrame_Var& r = app.Settings().record;
    const double h = EstimateSliceHeight(r, from + 1);
    const double left = ModelWeightMg(r, m, 12 * 8 * (20 - h));
    const double layer = ModelWeightMg(r, m, 12 * 8 * 0.5);
    EXPECT_NEAR(res.materials.model[0] - res.maintenanceWaste, left, layer + left * 0.02);
    // The rest of the job is timed anew from that layer on, after the
    // printer's heating: one block takes less than two.
    const int at = build.Estimate()->TimeTillLayer(from);
    EXPECT_GE(at, m.EstimHeatingTime);
    EXPECT_GT(res.timeS, at);
    EXPECT_LT(res.timeS, before);
}

// Builds the tray until its fourth layer is sent and stops the job there;
// then the models whose file ends in `excluded` ("": none) are excluded and
// `options` continues after the last printed slice.
void StopAtLayer3AndExclude(CLayerSectionApp& app, CTrayBuild& build, TrayBuildOptions& options,
                            const std::string& tray, const char* excluded) {
    options.progress = [&](int layer, int) {
        if (layer == 3)
            build.Stop();
    };
    ASSERT_EQ(build.Build(tray, options), 0);
    ASSERT_EQ(app.GetStatus(), kJobStopped);
    for (const auto& model : app.Models())
        if (*excluded && model->Source().path.ends_with(excluded))
            ASSERT_EQ(app.SetModelsExcluded(model->Source().nodeId, true), 1);
    options.progress = nullptr;
    options.continueSlice = build.LastPrintedSlice() + 1;
    ASSERT_GT(options.continueSlice, 0);
}

} // namespace

// A stopped job continued on its prepared tray: the models to build must
// still reach the top the tray was prepared with. Without the tallest model
// (excluded since) they do not: the job fails (1015) before a layer is sent
// and the printer is told to stop. Without the short one the top holds.
TEST(TrayBuild, AContinuedTrayWhoseModelsNoLongerReachItsTopStopsTheJob) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("tall.stl"),
                        fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 12, 8, 6)));
    fixtures::WriteFile(dir.Path("short.stl"),
                        fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 12, 8, 3)));
    Node tall("tall.stl"), low("short.stl");
    trayfixtures::Translate(tall, 5, 5, 0);
    trayfixtures::Translate(low, 25, 5, 0);
    ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("tray.vtf"), {tall, low}));
    const struct {
        const char* name;
        const char* excluded; // the model file excluded after the stop, "" none
        int result, status, error;
    } rows[] = {
        {"nothing excluded", "", 1, kJobDone, kErrNone},
        {"the short model excluded", "short.stl", 1, kJobDone, kErrNone},
        {"the tall model excluded", "tall.stl", 0, kJobError, kErrModelsBelowTray},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fixtures::TempDir logs;
        CLayerSectionApp app;
        EngineSettings settings = SmallTraySettings(dir, 0.5f);
        settings.log.folder = logs.Root();
        app.ApplySettings(settings);
        PrinterSimProcess sim({"--no-decode"});
        ASSERT_GT(sim.Port(), 0);
        CTrayBuild build(app);
        TrayBuildOptions options = SimulatorOptions(sim);
        ASSERT_NO_FATAL_FAILURE(
            StopAtLayer3AndExclude(app, build, options, dir.Path("tray.vtf"), row.excluded));
        ASSERT_EQ(app.Models().size(), 2u);
        const std::string debugLog = logs.Path("Varno_debug.log");
        const auto before = std::streamoff(std::filesystem::file_size(debugLog));
        ASSERT_TRUE(build.IsPreparedTray(dir.Path("tray.vtf")));
        EXPECT_EQ(build.Build(dir.Path("tray.vtf"), options), row.result) << app.GetErrorText();
        EXPECT_EQ(app.GetStatus(), row.status);
        EXPECT_EQ(app.GetErrorCode(), row.error) << app.GetErrorText();
        std::ifstream debug(debugLog, std::ios::binary);
        debug.seekg(before);
        const std::string text((std::istreambuf_iterator<char>(debug)), {});
        if (row.error == kErrNone) {
            EXPECT_NE(text.find("Send slice #: "), std::string::npos);
            continue;
        }
        EXPECT_EQ(app.GetErrorText(), "Error while reading STL...\n\rJob will be stopped!");
        EXPECT_EQ(text.find("Send slice #: "), std::string::npos);
        EXPECT_NE(text.find("Stop Job..."), std::string::npos);
    }
}

// The printer waits between layers as long as the models still built need:
// a small part needs no wait, a large one its material's least time. A
// stopped job continued without the large model tells the printer so.
TEST(TrayBuild, AContinuedJobWaitsBetweenLayersOnlyForTheModelsStillBuilt) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("large.stl"),
                        fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 24, 12, 4)));
    fixtures::WriteFile(dir.Path("small.stl"),
                        fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 8, 6, 4)));
    Node large("large.stl"), small("small.stl");
    trayfixtures::Translate(large, 4, 4, 0);
    trayfixtures::Translate(small, 34, 4, 0);
    ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("tray.vtf"), {large, small}));
    const struct {
        const char* name;
        const char* excluded; // the model file excluded after the stop, "" none
        const char* delay;    // what the continued job tells the printer
    } rows[] = {
        {"nothing excluded", "", "delay 15,"},
        {"the small model excluded", "small.stl", "delay 15,"},
        {"the large model excluded", "large.stl", "delay 0,"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fixtures::TempDir logs;
        CLayerSectionApp app;
        EngineSettings settings = SmallTraySettings(dir, 0.5f);
        settings.log.folder = logs.Root();
        // Parts within 20 mm every way print without a wait.
        settings.record.fMinPartX_NoDelay = 20;
        settings.record.fMinPartY_NoDelay = 20;
        settings.record.fMinPartZ_NoDelay = 20;
        settings.record.AtLeastDelayTimeBetweenLayers = 15;
        app.ApplySettings(settings);
        PrinterSimProcess sim({"--no-decode"});
        ASSERT_GT(sim.Port(), 0);
        CTrayBuild build(app);
        TrayBuildOptions options = SimulatorOptions(sim);
        ASSERT_NO_FATAL_FAILURE(
            StopAtLayer3AndExclude(app, build, options, dir.Path("tray.vtf"), row.excluded));
        std::string told;
        ASSERT_TRUE(sim.WaitForLine("flexible parameters", &told));
        EXPECT_NE(told.find("delay 15,"), std::string::npos) << told;
        ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
        ASSERT_TRUE(sim.WaitForLine("flexible parameters", &told));
        EXPECT_NE(told.find(row.delay), std::string::npos) << told;
    }
}

// A complex carpet begins the job with two start layers at height 0, made
// from the block's footprint: the first with the carpet's grid in support,
// the second all in model material; the block's layers follow. A job
// continued at the second start layer makes it as the whole job did.
TEST(TrayBuild, AComplexCarpetStartsWithTwoLayersOfTheFootprint) {
    std::optional<simlayers::PackedTray> first;
    for (int ahead : {0, 1, 4}) {
        SCOPED_TRACE("ahead " + std::to_string(ahead));
        fixtures::TempDir dir;
        ASSERT_TRUE(WriteOneBlockTray(dir)); // 12 x 8 x 5 mm at (12, 9, 0)
        EngineSettings settings = SmallTraySettings(dir, 0.1f);
        settings.composeAhead = ahead > 0;
        settings.aheadLayers = ahead;
        MainFrame_Var& r = settings.record;
        r.SendCarpet = 2;
        r.CarpetHeight = 0.2f;
        r.protector_Z = 0.1f;
        r.top_protector_Z = 0;
        r.Carpet_grid_type = 2;
        r.Carpet_grid_width = 0.085f;
        CLayerSectionApp app;
        app.ApplySettings(settings);
        const std::string out = dir.Path("printed");
        PrinterSimProcess sim({"--out", out});
        ASSERT_GT(sim.Port(), 0);
        TrayBuildOptions options = SimulatorOptions(sim);
        simlayers::PackedTray whole, continued;
        simlayers::PackedTray* packed = &whole;
        options.packed = [&](int layer, int, const SliceLayer& planes) {
            if (layer <= 3)
                packed->Take(planes, layer - 1);
        };
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
        EXPECT_EQ(app.NumberOfSlices(), 53); // two start layers and the block's 51
        std::string header;
        ASSERT_TRUE(sim.WaitForLine("job '", &header));
        EXPECT_NE(header.find("slices 53"), std::string::npos) << header;
        const std::string text = fixtures::ReadFile(dir.Path("Varno_debug.log"));
        for (const char* line :
             {"Send slice #: 0 on height: 0.000000", "Send slice #: 1 on height: 0.000000",
              "Send slice #: 2 on height: 0.050000"})
            EXPECT_NE(text.find(line), std::string::npos) << line;

        // The start layers cover the footprint and nothing else.
        const double px = 25.4 / 600, py = 25.4 / 300;
        const int left = int(12 / px + 0.49), shift = (8 - left % 8) % 8;
        const int x0 = int(std::ceil(12 / px - 0.5)) + shift;
        const int x1 = int(std::floor(24 / px - 0.5)) + shift;
        const int y0 = int(std::ceil(9 / py - 0.5)), y1 = int(std::floor(17 / py - 0.5));
        const PixelRect tray = app.TrayRect();
        int supportPixels[2] = {0, 0};
        for (int slice = 0; slice < 2; ++slice) {
            SCOPED_TRACE("start layer " + std::to_string(slice));
            const simlayers::PackedLayer& layer = whole.layers[slice];
            int outside = 0, missing = 0;
            for (int y = 0; y < whole.height; ++y)
                for (int x = 0; x < whole.width; ++x) {
                    const bool m = simlayers::PlaneBit(layer.model, whole.width, x, y);
                    const bool s = simlayers::PlaneBit(layer.support, whole.width, x, y);
                    const int tx = x + tray.left, ty = whole.height - 1 - y + tray.top;
                    const bool edge = tx == x0 - 1 || tx == x0 || tx == x1 || tx == x1 + 1 ||
                                      ty == y0 - 1 || ty == y0 || ty == y1 || ty == y1 + 1;
                    const bool inside = tx >= x0 && tx <= x1 && ty >= y0 && ty <= y1;
                    supportPixels[slice] += s;
                    if (!edge) {
                        outside += (m || s) && !inside;
                        missing += inside && !m && !s;
                    }
                }
            EXPECT_EQ(outside, 0);
            EXPECT_EQ(missing, 0);
        }
        EXPECT_GT(supportPixels[0], 0);
        EXPECT_EQ(supportPixels[1], 0);
        simlayers::ExpectLayersAsPacked(out, whole);

        // Continued at the second start layer: the same layers from there.
        PrinterSimProcess again({"--no-decode"});
        ASSERT_GT(again.Port(), 0);
        options.port = again.Port();
        options.continueSlice = 1;
        packed = &continued;
        ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
        for (int slice : {1, 2}) {
            ASSERT_EQ(continued.layers.count(slice), 1u) << slice;
            EXPECT_TRUE(continued.layers[slice].model == whole.layers[slice].model) << slice;
            EXPECT_TRUE(continued.layers[slice].support == whole.layers[slice].support) << slice;
        }
        // However far the models render ahead, the start is the same.
        if (!first)
            first = whole;
        for (int slice : {0, 1, 2}) {
            EXPECT_TRUE(whole.layers[slice].model == first->layers[slice].model) << slice;
            EXPECT_TRUE(whole.layers[slice].support == first->layers[slice].support) << slice;
        }
    }
}

// A complex carpet surrounds the block's first layers with the carpet
// distance (CarpetThicken and protector_XY) on every side, whatever the cover
// layers of the build style: the printer receives the same band with them as
// without. Against the block's geometry: every pixel within the distance
// (a pixel and a half of slack) holds material in a carpet layer, none
// beyond it in any layer. The block's 5 mm in 0.11 mm layers put its top,
// with two cover layers, one layer above the slicer's layer count.
TEST(TrayBuild, AComplexCarpetSurroundsTheModelWhateverItsCoverLayers) {
    constexpr double kDistance = 0.7; // mm: 0.5 and the protector's 0.2
    int carpetLayers[2] = {0, 0};
    for (int16_t cover : {0, 2}) {
        SCOPED_TRACE("cover " + std::to_string(cover));
        fixtures::TempDir dir;
        ASSERT_TRUE(WriteOneBlockTray(dir)); // 12 x 8 x 5 mm at (12, 9, 0)
        EngineSettings settings = SmallTraySettings(dir, 0.11f);
        MainFrame_Var& r = settings.record;
        r.SendCarpet = 2;
        r.CarpetThicken = 0.5f;
        r.protector_XY = 0.2f;
        r.protector_Z = 0.33f;
        r.top_protector_Z = 0;
        r.Carpet_grid_type = 0;
        r.Carpet_grid_width = 0.085f;
        r.Style = 0;
        r.thick_cover[0] = cover;
        CLayerSectionApp app;
        app.ApplySettings(settings);
        PrinterSimProcess sim({"--no-decode"});
        ASSERT_GT(sim.Port(), 0);
        TrayBuildOptions options = SimulatorOptions(sim);
        constexpr int kLooked = 8;
        simlayers::PackedTray packed;
        options.packed = [&](int layer, int, const SliceLayer& planes) {
            if (layer <= kLooked)
                packed.Take(planes, layer - 1);
        };
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
        ASSERT_EQ(int(packed.layers.size()), kLooked);

        const double px = 25.4 / 600, py = 25.4 / 300;
        const int left = int(12 / px + 0.49), shift = (8 - left % 8) % 8;
        const PixelRect tray = app.TrayRect();
        int& layers = carpetLayers[cover > 0];
        for (const auto& [slice, layer] : packed.layers) {
            SCOPED_TRACE("slice " + std::to_string(slice));
            int near = 0, nearSet = 0, farSet = 0;
            for (int y = 0; y < packed.height; ++y)
                for (int x = 0; x < packed.width; ++x) {
                    const bool set = simlayers::PlaneBit(layer.model, packed.width, x, y) ||
                                     simlayers::PlaneBit(layer.support, packed.width, x, y);
                    const int tx = x + tray.left, ty = packed.height - 1 - y + tray.top;
                    const double mx = (tx - shift + 0.5) * px, my = (ty + 0.5) * py;
                    const double d = std::hypot(std::max({12 - mx, 0.0, mx - 24}),
                                                std::max({9 - my, 0.0, my - 17}));
                    if (d > 0 && d < kDistance - 1.5 * py) {
                        ++near;
                        nearSet += set;
                    } else if (d > kDistance + 1.5 * py) {
                        farSet += set;
                    }
                }
            EXPECT_EQ(farSet, 0);
            if (nearSet > 0) {
                EXPECT_GE(nearSet, near - near / 100); // the whole band
                ++layers;
            }
        }
    }
    EXPECT_GE(carpetLayers[0], 3);
    EXPECT_EQ(carpetLayers[1], carpetLayers[0]);
}

// The printer asks for every packet of a job, and for the first one only
// when the station says it does: the engine sends the first packet unasked
// unless told to wait for that request too. A station that waits for a first
// request the printer never sends (prompts suppressed) sends the first
// packet once the wait has run out, and the rest as asked.
TEST(TrayBuild, TheFirstPacketWaitsForARequestOnlyWhenTheStationSaysSo) {
    const struct {
        bool engineWaits, printerAsks;
        int waitMs;
        int timeouts; // waits that ran out
    } rows[] = {
        {false, false, 5000, 0},
        {true, true, 5000, 0},
        {true, false, 700, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.engineWaits << " " << row.printerAsks);
        fixtures::TempDir dir;
        ASSERT_TRUE(WriteOneBlockTray(dir));
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        app.ApplySettings(SmallTraySettings(dir, 0.5f));
        std::vector<std::string> args = {"--no-decode"};
        if (row.printerAsks)
            args.push_back("--first-request");
        PrinterSimProcess sim(args);
        ASSERT_GT(sim.Port(), 0);
        TrayBuildOptions options = SimulatorOptions(sim);
        options.link.waitMs = row.waitMs;
        options.link.waitForFirstRequest = row.engineWaits;
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
        EXPECT_EQ(build.LayersSent(), app.NumberOfSlices());
        std::string end;
        ASSERT_TRUE(sim.WaitForLine("job end", &end));
        EXPECT_NE(end.find("slices " + std::to_string(app.NumberOfSlices()) + ","),
                  std::string::npos)
            << end;
        const std::string text = fixtures::ReadFile(dir.Path("Varno_debug.log"));
        int timeouts = 0;
        for (std::size_t at = text.find("SEND NEXT SLICE"); at != std::string::npos;
             at = text.find("SEND NEXT SLICE", at + 1))
            ++timeouts;
        EXPECT_EQ(timeouts, row.timeouts);
        // The first packet is the job's first layer either way.
        EXPECT_LT(text.find("Send slice #: 0 on height"), text.find("Send slice #: 1 on height"));
    }
}

namespace {

// Set pixels of one plane of every layer the simulator wrote in `out`, read
// from its bitmaps; layers from `from` to `to` (exclusive).
long SimulatorPixels(const std::string& out, int plane, int from = 0, int to = 1 << 30) {
    long pixels = 0;
    for (int slice : simlayers::ReceivedLayers(out)) {
        if (slice < from || slice >= to)
            continue;
        simlayers::Bmp bmp;
        if (!bmp.Load(simlayers::LayerFile(out, slice, plane)))
            continue;
        for (int y = 0; y < bmp.height; ++y)
            for (int x = 0; x < bmp.width; ++x)
                pixels += bmp.Get(x, y) ? 1 : 0;
    }
    return pixels;
}

} // namespace

// The station's "No Support": the slicer keeps only the models' footprints,
// so nothing is laid under the arch's bridge (from 6 mm up), while the same
// tray otherwise stands the bridge on support material: under it, every
// layer holds the bridge's underside, 12 x 10 mm.
TEST(TrayBuild, WithoutSupportNothingIsLaidUnderAnOverhang) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("arch.stl"), fixtures::BinaryStl(trayfixtures::Arch()));
    Node arch("arch.stl");
    trayfixtures::StandUp(arch, 10, 25, 0);
    ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("tray.vtf"), {arch}));
    const double underside = 12.0 * 10.0 / (25.4 / 600 * 25.4 / 300);
    const struct Row {
        const char* name;
        int noSupport;
        double supportPerLayer; // pixels of each layer under the bridge
    } rows[] = {{"with support", 0, underside}, {"without support", 1, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = dir.Path(std::string("printed") + std::to_string(row.noSupport));
        PrinterSimProcess sim({"--out", out});
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        EngineSettings settings = SmallTraySettings(dir, 0.5f);
        settings.record.Type_support = 1; // support material under the bridge
        settings.compose.noSupport = row.noSupport;
        app.ApplySettings(settings);
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(dir.Path("tray.vtf"), SimulatorOptions(sim)), 1)
            << app.GetErrorText();
        ASSERT_TRUE(sim.WaitForLine("job end"));
        // The layers between the tray's first layer and the bridge (0.5 mm
        // each, the last one's top at 6.5 mm).
        for (int layer = 1; layer < 12; ++layer)
            EXPECT_NEAR(double(SimulatorPixels(out, 1, layer, layer + 1)), row.supportPerLayer,
                        0.01 * underside)
                << "layer " << layer;
        EXPECT_GT(SimulatorPixels(out, 0), 0) << "the arch itself is built";
    }
}

// A layer sliced at twice the printer's X resolution and reduced: a model
// pixel that its two source pixels cover half is set by chance, half the
// time, so the model keeps its area (the slats' cross-section from their
// mesh); set only where both are covered it loses the half pixels of every
// edge. Slats leaning 13 mm over 15 mm cross the pixel pairs at every
// place, and they are all edge.
TEST(TrayBuild, AReducedLayerKeepsTheModelsAreaWhenPartPixelsAreDrawnByChance) {
    fixtures::TempDir dir;
    fixtures::Mesh slats;
    for (int i = 0; i < 6; ++i) {
        const double x = 2.0 * i;
        fixtures::Append(
            slats, fixtures::MakePrism({{x, 0}, {x + 0.8, 0}, {x + 13.8, 15}, {x + 13, 15}}, 0, 2));
    }
    fixtures::WriteFile(dir.Path("slats.stl"), fixtures::BinaryStl(slats));
    Node node("slats.stl");
    trayfixtures::Translate(node, 10.3f, 10.1f, 0);
    ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("tray.vtf"), {node}));
    // Pixels of a layer: the cross-section over a 600 x 300 dpi pixel.
    const double area = fixtures::SectionArea(slats, 1.0) / (25.4 / 600 * 25.4 / 300);
    const struct Row {
        const char* name;
        int xFactor;
        bool randomPixel;
        double low, high; // the layers' pixels against the area
    } rows[] = {
        {"sliced at the printer's resolution", 1, false, 0.99, 1.01},
        {"halved, set where covered whole", 2, false, 0.95, 0.985},
        {"halved, set by chance", 2, true, 0.99, 1.01},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = dir.Path(std::string("printed_") + row.name);
        PrinterSimProcess sim({"--out", out});
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        EngineSettings settings = SmallTraySettings(dir, 0.5f);
        settings.compose.xFactor = row.xFactor;
        settings.randomPixel = row.randomPixel;
        app.ApplySettings(settings);
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(dir.Path("tray.vtf"), SimulatorOptions(sim)), 1)
            << app.GetErrorText();
        ASSERT_TRUE(sim.WaitForLine("job end"));
        // The four layers of the slats' 2 mm.
        const double pixels = double(SimulatorPixels(out, 0, 0, 4)) / 4;
        EXPECT_GE(pixels, row.low * area);
        EXPECT_LE(pixels, row.high * area);
    }
}

// A tray with no model to build (every model left out of the build, or none
// at all) ends as done without a job on the printer: no job header is sent.
TEST(TrayBuild, ATrayWithoutModelsToBuildEndsWithoutAJobOnThePrinter) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    Node excluded("block.stl");
    trayfixtures::Translate(excluded, 12, 9, 0);
    excluded.excluded = true;
    const struct Row {
        const char* name;
        std::vector<Node> nodes;
    } rows[] = {{"every model left out", {excluded, excluded}}, {"no model at all", {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("empty.vtf"), row.nodes));
        PrinterSimProcess sim(std::vector<std::string>{});
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        app.ApplySettings(SmallTraySettings(dir, 0.5f));
        CTrayBuild build(app);
        EXPECT_EQ(build.Build(dir.Path("empty.vtf"), SimulatorOptions(sim)), 1)
            << app.GetErrorText();
        EXPECT_EQ(app.GetStatus(), kJobDone);
        EXPECT_EQ(app.GetErrorCode(), kErrNone) << app.GetErrorText();
        EXPECT_EQ(app.NumberOfSlices(), 0);
        const std::string said = sim.StopAndRead();
        EXPECT_EQ(said.find("job '"), std::string::npos) << said;
    }
}

} // namespace tray_build_test
