// Job control against the printer simulator: jobs run on the engine's build
// thread while another thread pauses, continues, stops, restarts and cancels
// them; the layers the printer receives are the engine's own planes, and a
// job continued after a stop prints exactly the layers that were missing.
#include "JobControl.h"
#include "EngineFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "SimLayers.h"
#include "TrayFixtures.h"
#include "link/PrinterSimProcess.h"

#include "LayerSection/LayerSection.h"

#include "report/RecordFileLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace job_control_test {

namespace {

using trayfixtures::Node;

// Polls the engine's status (it is set by the build thread) up to a limit.
bool WaitForStatus(const CLayerSectionApp& app, int status, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (app.GetStatus() != status) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

// A one-block tray of 11 layers (0.5 mm), and the engine set up for it.
struct JobFixture {
    fixtures::TempDir dir;
    std::string tray;
    JobFixture() {
        WriteModel();
        Node a("block.stl");
        a.material = "VeroWhite";
        trayfixtures::Translate(a, 12, 9, 0);
        tray = dir.Path("tray.vtf");
        trayfixtures::WriteTray(tray, {a});
    }
    void WriteModel() const {
        fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    }
    void SetUp(CJobControl& control, int port) const {
        const EngineSettings settings = enginefixtures::HalfMmLayersSmallTray(dir.Root());
        control.SetSettingsSource([settings](const std::string&) { return settings; });
        JobPrinterSettings printer;
        printer.address = "127.0.0.1";
        printer.port = port;
        printer.link.acknowledgeMs = 15000;
        printer.link.waitMs = 60000;
        printer.link.maxTry = 2;
        control.SetPrinter(printer);
    }
};

enum class OnLayer { Nothing, Pause, Stop };
enum class Then { Nothing, Continue, Restart, Stop, Cancel, BuildAgain };

struct JobRow {
    const char* name;
    std::vector<std::string> simArgs;
    OnLayer onLayer; // done from the build thread after layer `at` was sent
    int at;
    int firstStatus;   // the status the job rests in (4) or ends with
    int firstError;    // its error code
    int firstLayers;   // layers received by then (-1 all)
    Then then;         // what the operator does next, from another thread
    int finalStatus;   // after that
    int continuedFrom; // the first layer of a second job (-1 none)
    // A link that drops may also be the link's own failure.
    std::vector<int> orErrors = {};
    bool modelGone = false; // the model's file is gone when the job starts
};

TEST(JobControl, SequencesOfAnOperatorAgainstThePrinter) {
    const JobFixture fx;
    // The planes of a whole clean job: every later job must send the same.
    simlayers::PackedTray reference;
    int slices = 0;
    {
        PrinterSimProcess sim({"--materials", "VeroWhite"});
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        CJobControl control(app);
        fx.SetUp(control, sim.Port());
        control.SetPacked(
            [&](int layer, int, const SliceLayer& planes) { reference.Take(planes, layer - 1); });
        ASSERT_EQ(control.Build(fx.tray, false, "reference", 7, "operator@station"), 1);
        ASSERT_TRUE(control.WaitIdle(30000));
        ASSERT_EQ(app.GetStatus(), kJobDone) << app.GetErrorText();
        slices = app.NumberOfSlices();
        ASSERT_EQ(slices, 11);
        ASSERT_EQ(int(reference.layers.size()), slices);
        // The job's sender is its owner in the job record.
        const auto jobs = recordfiles::Lines(fx.dir.Path("VarnoJobDataCollection.txt"));
        ASSERT_EQ(jobs.size(), 2u);
        const auto fields = recordfiles::CsvFields(jobs[1]);
        ASSERT_EQ(fields.size(), 24u) << jobs[1];
        EXPECT_EQ(fields[16], "operator@station");
    }
    const std::vector<JobRow> rows = {
        {"a clean job",
         {},
         OnLayer::Nothing,
         0,
         kJobDone,
         kErrNone,
         -1,
         Then::Nothing,
         kJobDone,
         -1},
        {"paused at layer 4, then continued",
         {},
         OnLayer::Pause,
         4,
         kJobPaused,
         kErrNone,
         4,
         Then::Continue,
         kJobDone,
         -1},
        {"stopped at layer 3, then continued at the stopped layer",
         {},
         OnLayer::Stop,
         3,
         kJobStopped,
         kErrNone,
         3,
         Then::Continue,
         kJobDone,
         3},
        {"stopped at layer 5, then restarted",
         {},
         OnLayer::Stop,
         5,
         kJobStopped,
         kErrNone,
         5,
         Then::Restart,
         kJobDone,
         0},
        {"paused at layer 3, then built again",
         {},
         OnLayer::Pause,
         3,
         kJobPaused,
         kErrNone,
         3,
         Then::BuildAgain,
         kJobDone,
         -1},
        {"paused at layer 2, then stopped",
         {},
         OnLayer::Pause,
         2,
         kJobPaused,
         kErrNone,
         2,
         Then::Stop,
         kJobStopped,
         -1},
        {"paused at layer 6, then cancelled",
         {},
         OnLayer::Pause,
         6,
         kJobPaused,
         kErrNone,
         6,
         Then::Cancel,
         kJobNone,
         -1},
        {"the printer stops the job",
         {"--stop-after", "3"},
         OnLayer::Nothing,
         0,
         kJobError,
         kErrStoppedByPrinter,
         3,
         Then::Nothing,
         kJobError,
         -1},
        {"a slice refused once is sent again",
         {"--nak-slice", "2"},
         OnLayer::Nothing,
         0,
         kJobDone,
         kErrNone,
         -1,
         Then::Nothing,
         kJobDone,
         -1},
        {"materials the printer does not hold",
         {"--materials", "FullCure720"},
         OnLayer::Nothing,
         0,
         kJobError,
         kErrMaterialMismatch,
         0,
         Then::Nothing,
         kJobError,
         -1},
        {"the link is lost after layer 4",
         {"--drop-after", "4"},
         OnLayer::Nothing,
         0,
         kJobError,
         kErrStoppedByPrinter,
         4,
         Then::Nothing,
         kJobError,
         -1,
         {kErrSendFailed, kErrAckTimeout, kErrBadReply}},
        {"the model's file is gone",
         {},
         OnLayer::Nothing,
         0,
         kJobError,
         kErrModelNotPrepared,
         0,
         Then::Nothing,
         kJobError,
         -1,
         {},
         true},
    };
    for (const JobRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = fx.dir.Path(std::string("out_") + std::to_string(&row - &rows[0]));
        std::vector<std::string> args = {"--out", out};
        args.insert(args.end(), row.simArgs.begin(), row.simArgs.end());
        if (row.simArgs.empty() || row.simArgs[0] != "--materials")
            args.insert(args.end(), {"--materials", "VeroWhite"});
        PrinterSimProcess sim(args);
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        CJobControl control(app);
        fx.SetUp(control, sim.Port());
        std::atomic<int> sentInFirstJob{0};
        std::atomic<bool> firstJob{true};
        control.SetProgress([&](int layer, int) {
            if (firstJob)
                ++sentInFirstJob;
            if (firstJob && layer == row.at) {
                if (row.onLayer == OnLayer::Pause)
                    control.Pause();
                else if (row.onLayer == OnLayer::Stop)
                    control.Stop();
            }
        });
        if (row.modelGone)
            std::filesystem::remove(fx.dir.Path("block.stl"));
        ASSERT_EQ(control.Build(fx.tray, false, "job", 12, ""), 1);
        if (row.firstStatus == kJobPaused) {
            ASSERT_TRUE(WaitForStatus(app, kJobPaused));
            ASSERT_TRUE(sim.WaitForLine("paused"));
        } else {
            ASSERT_TRUE(control.WaitIdle(30000));
        }
        EXPECT_EQ(app.GetStatus(), row.firstStatus) << app.GetErrorText();
        if (std::find(row.orErrors.begin(), row.orErrors.end(), int(app.GetErrorCode())) ==
            row.orErrors.end())
            EXPECT_EQ(app.GetErrorCode(), row.firstError) << app.GetErrorText();
        if (row.modelGone) {
            // The error names the model.
            EXPECT_NE(app.GetErrorText().find("block"), std::string::npos) << app.GetErrorText();
            fx.WriteModel();
        }
        const int firstLayers = row.firstLayers < 0 ? slices : row.firstLayers;
        EXPECT_EQ(simlayers::ReceivedLayers(out), Range(0, firstLayers));
        if (row.firstStatus == kJobStopped)
            EXPECT_EQ(app.GetCurrSlice(), firstLayers - 1) << "the last printed layer";
        // The one-material printer holds another resin: unattended, the
        // operator is told to change it and restart.
        if (row.firstError == kErrMaterialMismatch)
            EXPECT_EQ(app.GetErrorText(), "Change Resin and press restart");

        firstJob = false;
        switch (row.then) {
        case Then::Nothing:
            break;
        case Then::Continue:
            // A paused job resumes; a stopped one goes on after its last
            // printed layer.
            ASSERT_EQ(control.Continue(fx.tray, app.GetCurrSlice() + 1, "job", 13, 12, 12, ""), 1);
            break;
        case Then::Restart:
            control.Restart(fx.tray, 14);
            break;
        case Then::BuildAgain:
            // The same tray again goes on; another tray is refused.
            EXPECT_EQ(control.Build(fx.dir.Path("other.vtf"), false, "job", 15, ""), 0);
            EXPECT_EQ(control.Build(fx.tray, false, "job", 15, ""), 1);
            break;
        case Then::Stop:
            control.Stop();
            break;
        case Then::Cancel:
            EXPECT_EQ(control.CancelJob(), 1);
            EXPECT_EQ(app.NumberOfSlices(), 0) << "the tray is freed";
            break;
        }
        ASSERT_TRUE(control.WaitIdle(30000));
        EXPECT_EQ(app.GetStatus(), row.finalStatus) << app.GetErrorText();
        if (row.continuedFrom >= 0) {
            std::string header, end;
            ASSERT_TRUE(sim.WaitForLine(row.continuedFrom > 0 ? " continued" : "job '", &header));
            ASSERT_TRUE(sim.WaitForLine("job end", &end));
            EXPECT_NE(end.find("slices " + std::to_string(slices - row.continuedFrom) + ","),
                      std::string::npos)
                << end;
        }
        if (row.finalStatus == kJobDone)
            EXPECT_EQ(simlayers::ReceivedLayers(out), Range(0, slices));
        else if (row.then == Then::Stop || row.then == Then::Cancel)
            EXPECT_EQ(simlayers::ReceivedLayers(out), Range(0, row.firstLayers));
        simlayers::ExpectLayersAsPacked(out, [&] {
            // Only the layers that arrived are compared.
            simlayers::PackedTray got = reference;
            for (auto it = got.layers.begin(); it != got.layers.end();)
                it = std::filesystem::exists(simlayers::LayerFile(out, it->first, 0))
                         ? std::next(it)
                         : got.layers.erase(it);
            return got;
        }());
    }
}

TEST(JobControl, MaterialsAndModeAreCheckedAgainstThePrinter) {
    CPrinterState multi;
    multi.version = CPrinterVersion{};
    multi.version->machineType = 5;
    multi.printerData = CPrinterData{};
    multi.printerData->modelMaterial = "VeroWhite";
    multi.printerData->additionalMaterials = {"VeroCyan"};
    CPrinterState single = multi;
    single.version->machineType = 2;
    single.printerData->additionalMaterials.clear();
    CPrinterState silent; // names nothing
    silent.version = multi.version;

    MainFrame_Var mixMode = trayfixtures::Record();
    mixMode.iJobType = 2;
    MainFrame_Var hq = trayfixtures::Record();
    hq.iJobType = 0;
    MainFrame_Var notAllowed = hq;
    notAllowed.m_iEnableModes = 0b10; // high speed only

    const struct {
        const char* name;
        std::vector<std::string> tray;
        const CPrinterState* printer;
        const MainFrame_Var* record;
        int message;
    } rows[] = {
        {"unnamed material builds in what is loaded", {}, &multi, &hq, 0},
        {"the loaded material", {"VeroWhite"}, &multi, &hq, 0},
        {"names compare without case", {"verowhite"}, &multi, &hq, 0},
        {"an additional material", {"VeroCyan"}, &multi, &mixMode, 0},
        {"two loaded materials in a mix mode", {"VeroWhite", "VeroCyan"}, &multi, &mixMode, 0},
        {"two materials in high quality", {"VeroWhite", "VeroCyan"}, &multi, &hq, 507},
        {"two materials on a one-material printer",
         {"VeroWhite", "VeroCyan"},
         &single,
         &mixMode,
         507},
        {"a material not loaded, multi-material printer", {"TangoBlack"}, &multi, &hq, 507},
        {"a material not loaded, one-material printer", {"TangoBlack"}, &single, &hq, 410},
        {"a printer that names nothing takes any", {"TangoBlack"}, &silent, &hq, 0},
        {"a mode the material does not allow", {"VeroWhite"}, &multi, &notAllowed, 407},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const JobMaterialCheck check = CheckJobMaterials(row.tray, *row.printer, *row.record);
        EXPECT_EQ(check.message, row.message);
        EXPECT_EQ(check.jobMaterials, row.tray);
    }
}

// Layers are composed ahead of a slow printer; what the job reports while it
// prints (the status events, GetCurrSlice) is the layer the printer has, so
// a host that keeps it to continue after a crash never skips a layer.
TEST(JobControl, TheLayerReportedIsThePrintersNotTheComposedOne) {
    const JobFixture fx;
    const std::string out = fx.dir.Path("out");
    PrinterSimProcess sim({"--out", out, "--materials", "VeroWhite", "--ack-delay-ms", "60"});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    CJobControl control(app);
    fx.SetUp(control, sim.Port());
    std::vector<std::pair<int, int>> events; // status, slice
    auto receiver = platform::events::Receiver::Create([&](const platform::events::Event& e) {
        if (e.id == kEventJobStatus)
            events.emplace_back(int(e.wParam), int(e.lParam));
        return 1;
    });
    app.SetUpdateTarget(platform::events::Target(receiver));
    control.SetProgress([&](int layer, int) {
        if (layer == 1)
            control.Stop();
    });
    ASSERT_EQ(control.Build(fx.tray, false, "job", 12, ""), 1);
    while (!control.WaitIdle(5))
        receiver->Pump();
    receiver->Pump();
    app.SetUpdateTarget({});
    ASSERT_EQ(app.GetStatus(), kJobStopped) << app.GetErrorText();
    EXPECT_EQ(simlayers::ReceivedLayers(out), Range(0, 1));
    EXPECT_EQ(app.GetCurrSlice(), 0);
    ASSERT_FALSE(events.empty());
    for (const auto& [status, slice] : events)
        EXPECT_LE(slice, 0) << "status " << status;
}

// A preview run walks the tray's layers with no printer: every step-th layer
// is composed and shown to the player, equal to the layer as the engine
// composes it alone; a held player holds the run after the layer it shows;
// the run ends with status 7, also when stopped, and the tray stays.
// The shadow of a tray: prepared for showing only, the call returning once
// the preparation has ended, and played by the player as it stands; a tray
// left prepared for an estimate is prepared again, and a model file that
// vanished fails the shadow with the error.
TEST(JobControl, AShadowIsShownOnceTheTrayIsPreparedForShowing) {
    const JobFixture fx;
    CLayerSectionApp app;
    CJobControl control(app);
    fx.SetUp(control, 1); // nothing is printed
    // The build monitor says the tray is prepared, then shows its first
    // slice.
    std::vector<platform::events::Event> monitor;
    auto receiver = platform::events::Receiver::Create([&](const platform::events::Event& e) {
        monitor.push_back(e);
        return int64_t(1);
    });
    app.SetMonitorTarget(platform::events::Target(receiver));
    const int wait = 60000;
    EXPECT_EQ(control.ShowShadow(fx.tray, wait), 1) << app.GetErrorText();
    EXPECT_EQ(app.GetStatus(), kJobPreparedForShowing);
    receiver->Pump();
    app.SetMonitorTarget({});
    ASSERT_EQ(monitor.size(), 2u);
    EXPECT_EQ(monitor[0].id, 1025u);
    EXPECT_EQ(monitor[0].wParam, 1);
    EXPECT_EQ(monitor[0].text, "Preprocessing...");
    EXPECT_EQ(monitor[1].id, 1027u);
    EXPECT_EQ(app.NumberOfSlices(), 11);
    EXPECT_FALSE(control.IsShowingShadow());
    EXPECT_TRUE(control.WaitIdle(0));

    // The player plays the shown tray as it stands: every layer, the tray
    // not prepared again for printing but still shown only.
    int played = 0;
    control.SetPreviewShown([&played](int, int, const SliceLayer&) { ++played; });
    ASSERT_EQ(control.Preview(fx.tray, 0, 1, 0), 1);
    ASSERT_TRUE(control.WaitIdle(30000));
    control.SetPreviewShown({});
    EXPECT_EQ(app.GetStatus(), kJobPreparedForShowing) << app.GetErrorText();
    EXPECT_EQ(played, 11);
    EXPECT_TRUE(app.IsShowOnly());

    app.PostJobStatus(kJobPreparedForEstimate, true);
    EXPECT_EQ(control.ShowShadow(fx.tray, wait), 1) << app.GetErrorText();
    EXPECT_EQ(app.GetStatus(), kJobPreparedForShowing);

    std::filesystem::remove(fx.dir.Path("block.stl"));
    EXPECT_EQ(control.ShowShadow(fx.tray, wait), 0);
    EXPECT_EQ(app.GetStatus(), kJobError);
    EXPECT_NE(app.GetErrorCode(), 0);
    EXPECT_FALSE(control.IsShowingShadow());
    EXPECT_EQ(control.ShowShadow("", wait), 0);
}

TEST(JobControl, APreviewRunShowsTheLayersWithoutAPrinter) {
    const JobFixture fx;
    CLayerSectionApp app;
    CJobControl control(app);
    fx.SetUp(control, 1); // nobody listens there: nothing may be sent
    // The layers as the engine composes them one by one.
    std::map<int, std::vector<uint8_t>> reference;
    {
        CLayerSectionApp alone;
        EngineSettings settings = enginefixtures::HalfMmLayersSmallTray(fx.dir.Path("alone"));
        alone.ApplySettings(settings);
        ASSERT_EQ(alone.PrepareTray(fx.tray, false), 1);
        for (int s = 0; s < alone.NumberOfSlices(); ++s) {
            alone.SetCurrentSlice(s);
            ASSERT_EQ(alone.AssemblyTray(), 1);
            reference[s].assign(alone.Planes().Plane(0),
                                alone.Planes().Plane(0) + alone.Planes().PlaneBytes());
        }
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> shown;
    std::vector<int> statuses;
    control.SetPreviewShown([&](int layer, int layers, const SliceLayer& planes) {
        const std::size_t bytes = planes.RowBytes() * std::size_t(planes.rows);
        EXPECT_EQ(layers, 11);
        ASSERT_TRUE(reference.count(layer));
        EXPECT_TRUE(std::equal(planes.planes[0], planes.planes[0] + bytes, reference[layer].begin(),
                               reference[layer].end()))
            << "layer " << layer;
        std::lock_guard<std::mutex> lock(mutex);
        shown.push_back(layer);
        changed.notify_all();
    });
    auto shownCount = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return shown.size();
    };
    auto waitShown = [&](std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return shown.size() >= n; });
    };

    // Held from the start: the first layer is shown, then the run waits.
    control.SetPreviewPlay(false);
    ASSERT_EQ(control.Preview(fx.tray, 1, 2, 0), 1);
    EXPECT_EQ(control.Preview(fx.tray, 0, 1, 0), 0) << "one run at a time";
    ASSERT_TRUE(waitShown(1));
    EXPECT_FALSE(control.WaitIdle(50)) << "held after the first layer";
    EXPECT_EQ(shownCount(), 1u);
    EXPECT_EQ(app.GetStatus(), kJobPrinting);
    control.SetPreviewPlay(true);
    ASSERT_TRUE(control.WaitIdle(30000));
    EXPECT_EQ(app.GetStatus(), kJobPreparedForShowing);
    EXPECT_EQ(shown, (std::vector<int>{1, 3, 5, 7, 9}));

    // Stopped while held: it ends as a finished run, the tray kept.
    shown.clear();
    control.SetPreviewPlay(false);
    ASSERT_EQ(control.Preview(fx.tray, 0, 1, 0), 1);
    ASSERT_TRUE(waitShown(1));
    control.Stop();
    ASSERT_TRUE(control.WaitIdle(30000));
    EXPECT_EQ(app.GetStatus(), kJobPreparedForShowing);
    EXPECT_EQ(shown, (std::vector<int>{0}));
    EXPECT_EQ(app.NumberOfSlices(), 11);
    control.SetPreviewPlay(true);
    EXPECT_EQ(control.CancelJob(), 1);
    EXPECT_EQ(app.NumberOfSlices(), 0);
}

TEST(JobControl, TheExportsRunAJobOnTheEngineOfTheProcess) {
    const JobFixture fx;
    const std::string out = fx.dir.Path("out");
    PrinterSimProcess sim({"--out", out, "--materials", "VeroWhite"});
    ASSERT_GT(sim.Port(), 0);
    fx.SetUp(TheJobControl(), sim.Port());
    SetNoShowMessages(1);
    // Status events reach a receiver on this thread while the job runs.
    std::vector<int> statuses;
    auto receiver = platform::events::Receiver::Create([&](const platform::events::Event& e) {
        if (e.id == kEventJobStatus && (statuses.empty() || statuses.back() != e.wParam))
            statuses.push_back(int(e.wParam));
        return 1;
    });
    SetUpdateTarget(platform::events::Target(receiver));
    // The outgoing slices: every layer as the printer receives it, in order.
    simlayers::PackedTray outgoing;
    std::vector<int> outgoingLayers;
    int outgoingCount = 0;
    SetOutgoingPlayer([&](int layer, int layers, const SliceLayer& planes) {
        outgoing.Take(planes, layer);
        outgoingLayers.push_back(layer);
        outgoingCount = layers;
    });
    ASSERT_EQ(Build(fx.tray.c_str(), 0, "exports", 3, ""), 1);
    EXPECT_EQ(Build(fx.tray.c_str(), 0, "exports", 3, ""), 1) << "already printing";
    while (!WaitForJobThread(5))
        receiver->Pump();
    receiver->Pump();
    EXPECT_EQ(GetStatus(), kJobDone) << GetError();
    EXPECT_EQ(InBuild(), 1);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), kJobPreparing);
    EXPECT_EQ(statuses.back(), kJobDone);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), kJobPrinting), statuses.end());
    EXPECT_EQ(simlayers::ReceivedLayers(out), Range(0, GetNumOfSlices()));
    EXPECT_EQ(outgoingLayers, Range(0, GetNumOfSlices()));
    EXPECT_EQ(outgoingCount, GetNumOfSlices());
    simlayers::ExpectLayersAsPacked(out, outgoing);
    SetOutgoingPlayer({});
    EXPECT_EQ(CancelJob(), 1);
    EXPECT_EQ(GetStatus(), kJobNone);
    EXPECT_EQ(InBuild(), 0);
    EXPECT_EQ(CancelJob(), 0) << "nothing left to cancel";
    SetUpdateTarget({});
    TheJobControl().SetSettingsSource({});
    TheJobControl().SetPrinter(std::nullopt);
    SetNoShowMessages(0);
}

// The preparation's progress as the queue server follows it: polled
// through the export while the job prepares its models (three spheres of
// many triangles, each of its own file, so each is prepared by the slicer).
TEST(JobControl, ThePreparationsProgressIsFollowedWhileTheModelsPrepare) {
    const JobFixture fx;
    std::vector<Node> nodes;
    for (int i = 0; i < 3; ++i) {
        const std::string file = "sphere" + std::to_string(i) + ".stl";
        fixtures::WriteFile(fx.dir.Path(file), fixtures::BinaryStl(fixtures::MakeSphere(
                                                   0, 0, 6, 6, 160 + 20 * i, 120)));
        Node n(file.c_str());
        n.material = "VeroWhite";
        trayfixtures::Translate(n, 8 + 14.0f * float(i), 10, 0);
        nodes.push_back(n);
    }
    const std::string tray = fx.dir.Path("spheres.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(tray, nodes));
    const std::string out = fx.dir.Path("out");
    PrinterSimProcess sim({"--out", out, "--materials", "VeroWhite"});
    ASSERT_GT(sim.Port(), 0);
    fx.SetUp(TheJobControl(), sim.Port());
    SetNoShowMessages(1);
    EXPECT_EQ(GetPrepStatus(nullptr), 0);

    const std::set<std::string> steps = {"",
                                         "Parsing STL file",
                                         "Filling upper zbuffer",
                                         "Filling lower zbuffer",
                                         "Filling vertical zbuffer",
                                         "Thickening",
                                         "Carpet Thickening",
                                         "Thin Support Thickening",
                                         "Checking thin walls",
                                         "Applying Filter",
                                         "Prepare for Slicing"};
    // The preparation is held after its first model, however fast it runs,
    // so that the follower surely sees it between two models; the hold is
    // lifted once seen (and at the end whatever happens).
    HoldPreparation(1);
    struct LiftHold {
        ~LiftHold() { HoldPreparation(-1); }
    } lift;
    ASSERT_EQ(Build(tray.c_str(), 0, "progress", 4, ""), 1);
    // The job connects to the printer first, then prepares.
    while (GetStatus() != kJobPreparing && !WaitForJobThread(0))
        std::this_thread::yield();
    int samples = 0, ofTheTray = 0, named = 0, lastPrepared = 0;
    bool held = true;
    while (GetStatus() == kJobPreparing) {
        // Read before the sample: a model prepared by then is the held one.
        const bool atTheHold = held && TheApp().ModelsPrepared() == 1;
        PrepStatus status;
        const int slicerCount = GetPrepStatus(&status);
        if (GetStatus() != kJobPreparing)
            break; // the preparation ended while it was asked
        ++samples;
        SCOPED_TRACE(status.sText);
        EXPECT_TRUE(steps.count(status.sText));
        EXPECT_GE(status.fProgress, 0.0f);
        EXPECT_LE(status.fProgress, 1.0f);
        EXPECT_GE(status.nPrepared, 0);
        EXPECT_LE(status.nPrepared, slicerCount);
        if (status.nModels == 3) {
            ++ofTheTray;
            EXPECT_LE(status.nPrepared, 3);
            EXPECT_GE(status.nPrepared, lastPrepared) << "models prepared never go back";
            lastPrepared = status.nPrepared;
            named += status.sText[0] != '\0';
            if (atTheHold) {
                // Between two models the step last reached stays named.
                EXPECT_NE(status.sText[0], '\0') << "the step of the held preparation";
                held = false;
                HoldPreparation(-1);
            }
        }
    }
    EXPECT_FALSE(held) << "the preparation was seen held after its first model";
    ASSERT_TRUE(WaitForJobThread(120000));
    EXPECT_EQ(GetStatus(), kJobDone) << GetError();
    EXPECT_GT(samples, 0);
    EXPECT_GT(ofTheTray, 0) << "the tray's models were counted while they prepared";
    EXPECT_GT(named, 0) << "a step of the slicer was named";
    EXPECT_EQ(CancelJob(), 1);
    TheJobControl().SetSettingsSource({});
    TheJobControl().SetPrinter(std::nullopt);
    SetNoShowMessages(0);
}

} // namespace

} // namespace job_control_test
