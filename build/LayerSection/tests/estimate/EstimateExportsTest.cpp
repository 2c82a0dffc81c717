// The estimate exports on the process's engine: a tray file of a cube and an
// arch on support estimated, its models weighed one by one and together,
// against volumes worked from their shapes; the consumption told to the
// printer; the tray's extents; the waste container's warning in the build log
// and to the user.
#include "LayerSection/Estimates.h"
#include "LayerSection/LayerSection.h"

#include "estimate/BuildEstimate.h"
#include "estimate/EstimateStore.h"

#include "HeadFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayBuild.h"
#include "TrayFixtures.h"
#include "TrayScan.h"
#include "link/PrinterSimProcess.h"

#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/Prompt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace estimate_exports_test {

namespace {

// Plain kinematics and 1 mg of material a mm^3 at any layer thickness.
Machine_Var Machine() {
    Machine_Var m = headfixtures::PlainWeighingHead();
    m.PrinterType = 1;
    return m;
}

// Triangles of a binary STL file, read from its header.
uint32_t StlTriangles(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char header[84] = {};
    in.read(header, sizeof header);
    uint32_t n = 0;
    std::memcpy(&n, header + 80, 4);
    return n;
}

// The process's engine and the properties library's machine record, put back
// after each test.
class EstimateExports : public ::testing::Test {
protected:
    void SetUp() override {
        GetMainFrameVar(nullptr, &m_SavedMachine);
        const Machine_Var m = Machine();
        SetMainFrmVar(nullptr, &m);
        fixtures::WriteFile(m_Dir.Path("cube.stl"),
                            fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 10, 10, 10)));
        fixtures::WriteFile(m_Dir.Path("arch.stl"), fixtures::BinaryStl(trayfixtures::Arch()));
        EngineSettings s;
        s.record = trayfixtures::Record(0.1f);
        s.record.Type_support = 1; // support in support material only
        s.record.SendCarpet = 0;
        s.threads = 2;
        s.log.folder = m_Dir.Root();
        s.log.fileName = "estimate";
        TheApp().ApplySettings(s);
        SetNoShowMessages(1);
        trayfixtures::Node cube{"cube.stl"}, arch{"arch.stl"};
        trayfixtures::Translate(cube, 20, 20, 0);
        // Stood up at y = 30 the arch spans y 20 to 30 and its bridge, 6 to
        // 10 mm high, stands on support.
        trayfixtures::StandUp(arch, 50, 30, 0);
        m_sTray = m_Dir.Path("tray.vtf");
        ASSERT_TRUE(trayfixtures::WriteTray(m_sTray, {cube, arch}));
    }
    void TearDown() override {
        TheApp().FreeTrayResources();
        TheEstimateStore().Clear();
        TheEstimateStore().SetTankStatusUnavailable(false);
        SetNoShowMessages(0);
        SetMainFrmVar(nullptr, &m_SavedMachine);
    }
    std::string NodeOf(const std::string& file) const {
        for (const auto& model : TheApp().Models())
            if (model->Source().path.find(file) != std::string::npos)
                return model->Source().nodeId;
        return {};
    }

    fixtures::TempDir m_Dir;
    std::string m_sTray;
    Machine_Var m_SavedMachine;
};

// Volumes worked from the shapes (mm^3): the cube 10 x 10 x 10; the arch's
// 20 x 10 outline less its 12 x 6 opening, 10 mm deep; the support under its
// bridge 12 x 6 x 10.
constexpr double kCube = 1000, kArch = (20 * 10 - 12 * 6) * 10, kUnderBridge = 12 * 6 * 10;
// The estimate counts from the first slice's height (0.05 mm) up: less the
// cube's 100 mm^2 and the arch's two 4 x 10 legs and the bridge's opening.
constexpr double kFirst = 0.05;

TEST_F(EstimateExports, ATrayFileIsPreparedEstimatedAndWeighed) {
    float model[3] = {-1, -1, -1}, support = -1;
    int kb = -1, triangles = -1;
    const int timeS = Estimate(m_sTray.c_str(), model, &support, 3, &kb, &triangles);
    ASSERT_GT(timeS, 0) << GetError();
    EXPECT_EQ(GetStatus(), kJobPreparedForEstimate);
    const double expectModel = kCube + kArch - kFirst * (100 + 80);
    const double expectSupport = kUnderBridge - kFirst * 120;
    EXPECT_NEAR(model[0], expectModel, expectModel * 0.03);
    EXPECT_EQ(model[1], 0);
    EXPECT_NEAR(support, expectSupport, expectSupport * 0.05);
    const auto bytes = std::filesystem::file_size(m_Dir.Path("cube.stl")) +
                       std::filesystem::file_size(m_Dir.Path("arch.stl"));
    EXPECT_EQ(kb, int(bytes / 1024));
    EXPECT_EQ(triangles,
              int(StlTriangles(m_Dir.Path("cube.stl")) + StlTriangles(m_Dir.Path("arch.stl"))));

    // One model at a time, the whole of it.
    float m = 0, s = 0;
    ASSERT_EQ(EstimateNode(NodeOf("cube.stl").c_str(), &m, &s), 1);
    EXPECT_NEAR(m, kCube, kCube * 0.02);
    EXPECT_NEAR(s, 0, 5);
    ASSERT_EQ(EstimateNode(NodeOf("arch.stl").c_str(), &m, &s), 1);
    EXPECT_NEAR(m, kArch, kArch * 0.03);
    EXPECT_NEAR(s, kUnderBridge, kUnderBridge * 0.05);
    EXPECT_EQ(EstimateNode("no such node", &m, &s), 0);
    EXPECT_EQ(EstimateNode(nullptr, &m, &s), 0);
    // The tray off the printer: every mm^3 weighs 1 mg.
    const double grams = (kCube + kArch + kUnderBridge) / 1000;
    EXPECT_NEAR(GetTrayWeight(m_sTray.c_str()), grams, grams * 0.04);

    // Extents: the models span x 20 to 70 and y 20 to 30 mm, 10 mm high; in
    // X a model's rectangle is its plane, whose rows hold whole 32-pixel words.
    float x = 0, y = 0, z = 0;
    GetTrayCube(&x, &y, &z, 0);
    EXPECT_NEAR(x, 50 + 0.7, 32 * 25.4 / 600 / 2);
    EXPECT_NEAR(y, 10, 0.2);
    EXPECT_NEAR(z, 10, 0.1);
    // Reading the scene's job type first changes nothing of the extents.
    float cx = 0, cy = 0, cz = 0;
    GetTrayCube(&cx, &cy, &cz, 1);
    EXPECT_EQ(cx, x);
    EXPECT_EQ(cy, y);
    EXPECT_EQ(cz, z);

    // The time till a slice grows with the slice and ends at the job's time.
    const int last = GetNumOfSlices();
    ASSERT_GT(last, 50);
    EXPECT_LE(GetTimeTillSlice(1), GetTimeTillSlice(50));
    EXPECT_LE(GetTimeTillSlice(50), GetTimeTillSlice(last));
    EXPECT_LE(GetTimeTillSlice(last), timeS);
    EXPECT_GE(GetTimeTillSlice(last), timeS - 10);
    EXPECT_EQ(GetTimeTillSlice(-1), 0);
}

TEST_F(EstimateExports, ATrayThatCannotBePreparedHasNoEstimate) {
    float model[2] = {-1, -1}, support = -1;
    const std::string missing = m_Dir.Path("missing.vtf");
    EXPECT_EQ(Estimate(missing.c_str(), model, &support, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetStatus(), kJobError);
    EXPECT_EQ(Estimate(nullptr, model, &support, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetTrayWeight(nullptr), 0);
    EXPECT_EQ(GetTimeTillSlice(10), 0);
    float x = -1, y = -1, z = -1;
    GetTrayCube(&x, &y, &z, 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(z, 0);
}

TEST_F(EstimateExports, ConsumptionToldToThePrinterInGramsWhileItReportsItsTanks) {
    ASSERT_GT(Estimate(m_sTray.c_str(), nullptr, nullptr, 0, nullptr, nullptr), 0);
    MaterialAmounts used;
    used.model[0] = 1500;
    used.model[1] = 250;
    used.support = 500;
    TheEstimateStore().AddConsumption(used);
    TheEstimateStore().AddConsumption(used);
    float model[3] = {}, support = 0;
    GetActConsumptions(model, 3, &support);
    EXPECT_FLOAT_EQ(model[0], 3.0f);
    EXPECT_FLOAT_EQ(model[1], 0.5f);
    EXPECT_FLOAT_EQ(model[2], 0);
    EXPECT_FLOAT_EQ(support, 1.0f);
    TheEstimateStore().SetTankStatusUnavailable(true);
    GetActConsumptions(model, 3, &support);
    EXPECT_EQ(model[0], 0);
    EXPECT_EQ(support, 0);
    // A new estimate starts the books again.
    TheEstimateStore().SetTankStatusUnavailable(false);
    ASSERT_GT(Estimate(m_sTray.c_str(), nullptr, nullptr, 0, nullptr, nullptr), 0);
    GetActConsumptions(model, 3, &support);
    EXPECT_EQ(model[0], 0);
}

TEST_F(EstimateExports, TheWindowsAreToldOfANewEstimate) {
    using platform::events::Event;
    using platform::events::Receiver;
    std::vector<Event> monitor, dialog;
    auto monitorReceiver = Receiver::Create([&](const Event& e) {
        monitor.push_back(e);
        return int64_t(0);
    });
    // The dialog also follows every status report (1025); the estimate is
    // what it is told with 1027.
    std::vector<Event> refreshes;
    auto dialogReceiver = Receiver::Create([&](const Event& e) {
        (e.id == 1025 ? refreshes : dialog).push_back(e);
        return int64_t(0);
    });
    SetEstimateWindows(platform::events::Target(monitorReceiver),
                       platform::events::Target(dialogReceiver));
    float support = 0;
    float model[1] = {};
    ASSERT_GT(Estimate(m_sTray.c_str(), model, &support, 1, nullptr, nullptr), 0);
    monitorReceiver->Pump();
    dialogReceiver->Pump();
    SetEstimateWindows({}, {});
    ASSERT_EQ(monitor.size(), 1u);
    EXPECT_EQ(monitor[0].id, 1028u);
    EXPECT_FALSE(refreshes.empty());
    ASSERT_EQ(dialog.size(), 1u);
    EXPECT_EQ(dialog[0].id, 1027u);
    EXPECT_EQ(dialog[0].wParam, int64_t(model[0] / 1000 + 0.5f));
    EXPECT_EQ(dialog[0].lParam, int64_t(support / 1000 + 0.5f));
}

TEST_F(EstimateExports, AWasteContainerThatWillFillIsLoggedAndTheUserTold) {
    std::vector<std::string> shown;
    platform::prompt::SetMessageHandler([&](const std::string& text) { shown.push_back(text); });
    CLayerSectionApp& app = TheApp();
    EngineSettings s = app.Settings();
    s.log.writeLog = 1;
    app.ApplySettings(s);
    ASSERT_EQ(app.PrepareTray(m_sTray, false), 1) << app.GetErrorText();
    Machine_Var m = Machine();
    m.CONDENCE_PARAM = 0.5f; // half of every mg goes into the container
    CBuildEstimate estimate(app, m);
    const JobEstimateResult& res = estimate.Run();
    ASSERT_GT(res.timeS, 0);
    // Room for a fifth of the job's waste.
    SetNoShowMessages(0);
    estimate.OnWasteRoom(float((kCube + kArch + kUnderBridge) * 0.5 / 5));
    platform::prompt::SetMessageHandler({});
    ASSERT_GT(res.wasteFillSlice, 1);
    EXPECT_LT(res.wasteFillSlice, app.NumberOfSlices());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(
        shown[0].rfind("The Zuz Erevevu has determined that the Waste Container will fill", 0), 0u);
    std::ifstream in(CBuildLog::LogPath(s.log));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Estimated 'till Waste Container will fill' Time: "),
              std::string::npos);
    EXPECT_NE(text.str().find("Estimated slice when Waste Container will fill is slice#: " +
                              std::to_string(res.wasteFillSlice)),
              std::string::npos);
    EXPECT_NE(text.str().find("Estimated total number of passes per Job: "), std::string::npos);
    EXPECT_NE(text.str().find("Estimated total number of travels per Job: "), std::string::npos);
}

TEST_F(EstimateExports, ScaleFactorsRecalculatedThroughTheExport) {
    MainFrame_Var r = trayfixtures::Record(0.1f);
    r.fScaleFactorCnst = 1.02f;
    r.fScaleFactorLnr = 0;
    r.factorY = 1;
    r.Scale_FactorY = 1.02f;
    Machine_Var m = Machine();
    // Without the linear term the constant just follows the measured size.
    ASSERT_EQ(RecalculateScaleXY(&r, &m, 1000, 500, 1010, 500), 1);
    EXPECT_NEAR(r.Scale_FactorX, 1.02 / 1.01, 1e-6);
    EXPECT_NEAR(r.factorY, 1.01, 1e-6);
    EXPECT_EQ(RecalculateScaleXY(nullptr, &m, 1000, 500, 1010, 500), 0);
    EXPECT_EQ(RecalculateScaleXY(&r, nullptr, 1000, 500, 1010, 500), 0);
}

} // namespace

namespace {

TEST_F(EstimateExports, AnEstimatedTrayReEstimatedForAnotherModeAsIfPreparedInIt) {
    // The other mode: thicker layers and a slower carriage.
    MainFrame_Var other = TheApp().Settings().record;
    other.ResolutionZ = 0.05f;
    other.iJobType = 1;
    Machine_Var slow = Machine();
    slow.SPEED_X[0] = slow.SPEED_X[1] = 60;
    // Not estimated yet: nothing to re-estimate.
    SetMainFrmVar(&other, &slow);
    EXPECT_EQ(ReEstimate4OtherMode(m_sTray.c_str(), 0), 0);

    // Fresh: the tray prepared and estimated in the other mode.
    EngineSettings fresh = TheApp().Settings();
    const EngineSettings first = fresh;
    fresh.record = other;
    TheApp().ApplySettings(fresh);
    float freshModel[1] = {}, freshSupport = 0;
    const int freshTime = Estimate(m_sTray.c_str(), freshModel, &freshSupport, 1, nullptr, nullptr);
    ASSERT_GT(freshTime, 0);
    // Again: prepared and estimated in the first mode, then re-estimated.
    TheApp().ApplySettings(first);
    const Machine_Var m = Machine();
    SetMainFrmVar(nullptr, &m);
    const int firstTime = Estimate(m_sTray.c_str(), nullptr, nullptr, 0, nullptr, nullptr);
    ASSERT_GT(firstTime, 0);
    SetMainFrmVar(&other, &slow);
    const int again = ReEstimate4OtherMode(m_sTray.c_str(), 0);
    EXPECT_NEAR(again, freshTime, freshTime * 0.03);
    EXPECT_GT(std::abs(again - firstTime), firstTime / 10);
    // The time till a slice follows the other mode's slices.
    EXPECT_NEAR(GetTimeTillSlice(1000), again, 12);
    // A multi-material mode leaves the estimate as it was.
    other.iJobType = 2;
    SetMainFrmVar(&other, &slow);
    EXPECT_EQ(ReEstimate4OtherMode(m_sTray.c_str(), 0), 0);
}

} // namespace

namespace {

TEST_F(EstimateExports, ABuildToThePrinterConsumesWhatWasEstimated) {
    PrinterSimProcess sim({});
    ASSERT_GT(sim.Port(), 0);
    CTrayBuild build(TheApp());
    TrayBuildOptions options;
    options.port = sim.Port();
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(build.Build(m_sTray, options), 1) << GetError();
    const std::time_t after = std::time(nullptr);
    ASSERT_NE(build.Estimate(), nullptr);
    const JobEstimateResult& estimate = build.Estimate()->Result();
    // The job's start lies within the build; the three durations within it too.
    int start = 0, waiting = -1, paused = -1, heating = -1;
    GetStatisticTimes(&start, &waiting, &paused, &heating);
    EXPECT_GE(start, before);
    EXPECT_LE(start, after);
    for (int seconds : {waiting, paused, heating}) {
        EXPECT_GE(seconds, 0);
        EXPECT_LE(seconds, after - before);
    }
    GetStatisticTimes(nullptr, nullptr, nullptr, nullptr);
    // What the packets told the printer, in grams, against the estimate.
    float model[1] = {}, support = 0;
    GetActConsumptions(model, 1, &support);
    EXPECT_GT(model[0], 0);
    EXPECT_NEAR(model[0], estimate.materials.model[0] / 1000, model[0] * 0.05);
    EXPECT_NEAR(support, estimate.materials.support / 1000, support * 0.05);
}

} // namespace

namespace {

TEST_F(EstimateExports, EveryMaintenancePeriodOfPrintingBooksThePurges) {
    CLayerSectionApp& app = TheApp();
    ASSERT_EQ(app.PrepareTray(m_sTray, false), 1) << app.GetErrorText();
    Machine_Var m = Machine();
    // A long purge of 20 mg every 700 s (the booking period is then 700 s).
    m.longPurgePeriod = 700;
    m.longPurgeDuration = 0;
    m.longPurgeConsumption = 0.02f;
    CBuildEstimate estimate(app, m);
    estimate.Run();
    SlicePacketCounts counts;
    counts.model = 1000;
    const uint64_t none[2] = {};
    const double layer = PacketConsumptionMg(app.Settings().record, m, 1000, 0, none).model[0];
    struct Row {
        double printingS;
        double model; // mg booked so far
    } rows[] = {
        {100, layer},
        {650, 2 * layer},
        // Past 700 s: the purges of the 710 s printed (one), to the one
        // model channel and to the support.
        {710, 3 * layer + 20},
        {1000, 4 * layer + 20},
        {1500, 5 * layer + 40},
    };
    for (const Row& row : rows) {
        estimate.OnSliceSent(counts, row.printingS);
        float model[1] = {}, support = 0;
        GetActConsumptions(model, 1, &support);
        EXPECT_NEAR(model[0] * 1000, row.model, 1e-2) << row.printingS;
    }
    float model[1] = {}, support = 0;
    GetActConsumptions(model, 1, &support);
    EXPECT_NEAR(support * 1000, 40, 1e-3);
}

} // namespace

namespace {

// A one-material job on a printer that names further model materials draws
// from all its tanks alike: each packet's model material is booked evenly
// over channel 0 and one channel per name.
TEST_F(EstimateExports, APrinterOfSeveralMaterialsSharesAOneMaterialJob) {
    CLayerSectionApp& app = TheApp();
    ASSERT_EQ(app.PrepareTray(m_sTray, false), 1) << app.GetErrorText();
    const Machine_Var m = Machine();
    SlicePacketCounts counts;
    counts.model = 3000;
    const uint64_t none[2] = {};
    const double packet = PacketConsumptionMg(app.Settings().record, m, 3000, 0, none).model[0];
    struct Row {
        std::vector<std::string> names; // the printer's further materials
        int channels;
    } rows[] = {
        {{}, 1},
        {{"VeroCyan"}, 2},
        {{"VeroCyan", "VeroMagenta"}, 3},
        {{"", "VeroMagenta"}, 2}, // an empty tank slot names nothing
    };
    for (const Row& row : rows) {
        CBuildEstimate estimate(app, m);
        estimate.Run();
        CPrinterState state;
        state.printerData.emplace();
        state.printerData->modelMaterial = "VeroWhite";
        state.printerData->additionalMaterials = row.names;
        estimate.OnPrinterMaterials(state);
        estimate.OnSliceSent(counts, 1);
        float model[4] = {}, support = 0;
        GetActConsumptions(model, 4, &support);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(model[i] * 1000, i < row.channels ? packet / row.channels : 0, 1e-3)
                << row.names.size() << " names, channel " << i;
    }
}

TEST_F(EstimateExports, AnOpenEstimateDialogTakesTheNeedsInsteadOfTheUpdateWindow) {
    using platform::events::Event;
    using platform::events::Receiver;
    std::vector<uint32_t> updates;
    auto update = Receiver::Create([&](const Event& e) {
        updates.push_back(e.id);
        return int64_t(0);
    });
    auto dialog = Receiver::Create([](const Event&) { return int64_t(0); });
    CLayerSectionApp& app = TheApp();
    app.SetUpdateTarget(platform::events::Target(update));
    ASSERT_EQ(app.PrepareTray(m_sTray, false), 1) << app.GetErrorText();
    CBuildEstimate estimate(app, Machine());
    estimate.Run();
    CPrinterState state;
    state.bWeightsInvalid = false;
    state.modelWeightMg = 3e6f;
    state.supportWeightMg = 2e6f;
    state.wasteWeightMg = -1;
    for (const bool dialogOpen : {false, true}) {
        SetEstimateWindows({}, dialogOpen ? platform::events::Target(dialog)
                                          : platform::events::Target());
        update->Pump();
        updates.clear();
        estimate.OnTankWeights(state, 5);
        update->Pump();
        const bool needs = std::find(updates.begin(), updates.end(),
                                     uint32_t(kEventMaterialLeft)) != updates.end();
        EXPECT_NE(std::find(updates.begin(), updates.end(), uint32_t(kEventTankWeights)),
                  updates.end());
        EXPECT_EQ(needs, !dialogOpen);
    }
    SetEstimateWindows({}, {});
    app.SetUpdateTarget({});
}

} // namespace

namespace {

TEST_F(EstimateExports, EstimateMaterialsTellsOfAModelOutsideTheTray) {
    std::vector<std::string> shown;
    platform::prompt::SetMessageHandler([&](const std::string& text) { shown.push_back(text); });
    SetNoShowMessages(0);
    EXPECT_EQ(EstimateMaterials(m_sTray.c_str()), 0);
    EXPECT_EQ(GetStatus(), kJobPreparedForEstimate);
    EXPECT_TRUE(shown.empty());
    trayfixtures::Node far{"cube.stl"};
    trayfixtures::Translate(far, 300, 20, 0); // beyond the tray's 254 mm
    const std::string outside = m_Dir.Path("outside.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(outside, {far}));
    EXPECT_EQ(EstimateMaterials(outside.c_str()), 1);
    EXPECT_EQ(GetErrorCode(), kErrModelOutsideTray);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Some models are outside tray limits. Please reposition!");
    // Quietly with messages off.
    SetNoShowMessages(1);
    EXPECT_EQ(EstimateMaterials(outside.c_str()), 1);
    EXPECT_EQ(shown.size(), 1u);
    platform::prompt::SetMessageHandler({});
}

} // namespace

namespace {

// EstimateMaterials estimates a tray prepared already without slicing it
// again, also with a model moved (the estimate then follows the move); a
// model moved off the tray is shown to the user and nothing else is done;
// a turned model prepares the tray again.
TEST_F(EstimateExports, EstimateMaterialsEstimatesAPreparedTrayWithoutSlicingItAgain) {
    int made = 0;
    TheApp().SetModelFactory(
        [&](const ModelSource& s, const MainFrame_Var& r, const ModelContext& c) {
            ++made;
            return std::make_unique<CModel>(s, r, c);
        });
    std::vector<std::string> shown;
    platform::prompt::SetMessageHandler([&](const std::string& text) { shown.push_back(text); });
    SetNoShowMessages(0);
    EXPECT_EQ(EstimateMaterials(m_sTray.c_str()), 0);
    EXPECT_EQ(GetStatus(), kJobPreparedForEstimate);
    EXPECT_EQ(made, 2);
    float x = 0, y = 0, z = 0;
    GetTrayCube(&x, &y, &z, 0);
    // A stopped job's tray serves as well.
    TheApp().PostJobStatus(kJobStopped, true);
    EXPECT_EQ(EstimateMaterials(m_sTray.c_str()), 0);
    EXPECT_EQ(GetStatus(), kJobPreparedForEstimate);
    EXPECT_EQ(made, 2);

    trayfixtures::Node cube{"cube.stl"}, arch{"arch.stl"};
    trayfixtures::Translate(cube, 120, 20, 0);
    trayfixtures::StandUp(arch, 50, 30, 0);
    ASSERT_TRUE(trayfixtures::WriteTray(m_sTray, {cube, arch}));
    EXPECT_EQ(EstimateMaterials(m_sTray.c_str()), 0);
    EXPECT_EQ(made, 2);
    EXPECT_GT(TheApp().Models()[0]->Box()[0], 119.9);
    float moved[3] = {};
    GetTrayCube(&moved[0], &moved[1], &moved[2], 0);
    EXPECT_FLOAT_EQ(moved[2], z);

    trayfixtures::Translate(cube, 250, 20, 0);
    ASSERT_TRUE(trayfixtures::WriteTray(m_sTray, {cube, arch}));
    EXPECT_EQ(EstimateMaterials(m_sTray.c_str()), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Some models are outside tray limits. Please reposition!");
    EXPECT_EQ(made, 2);
    EXPECT_EQ(GetStatus(), kJobPreparedForEstimate);

    trayfixtures::StandUp(cube, 20, 20, 0);
    ASSERT_TRUE(trayfixtures::WriteTray(m_sTray, {cube, arch}));
    EXPECT_EQ(EstimateMaterials(m_sTray.c_str()), 0);
    EXPECT_EQ(made, 4);
    EXPECT_EQ(shown.size(), 1u);
    TheApp().SetModelFactory({});
    platform::prompt::SetMessageHandler({});
}

} // namespace

namespace {

// The estimate dialog's node: prepared alone, estimated and weighed.
TEST_F(EstimateExports, ANodeAddedIsPreparedAloneAndWeighed) {
    TrayScan scan;
    ASSERT_TRUE(ScanTrayFile(m_sTray, scan));
    ASSERT_EQ(scan.models.size(), 2u);
    ASSERT_EQ(OnAddNode(m_sTray.c_str(), scan.models[0].trayKey.c_str()), 1)
        << TheApp().GetErrorText();
    EXPECT_EQ(GetStatus(), kJobPreparedForEstimate);
    ASSERT_EQ(TheApp().Models().size(), 1u);
    float model = 0, support = 0;
    ASSERT_EQ(EstimateNode(NodeOf("cube").c_str(), &model, &support), 1);
    EXPECT_NEAR(model, kCube, kCube * 0.02);
    EXPECT_NEAR(GetTrayWeight(m_sTray.c_str()), kCube / 1000, kCube / 1000 * 0.02);
    EXPECT_GT(GetTimeTillSlice(50), 0);
    EXPECT_EQ(OnAddNode(m_sTray.c_str(), "#7"), 0);
    EXPECT_EQ(OnAddNode(nullptr, "#7"), 0);
}

} // namespace

namespace {

// A resolution of 50.8 dpi is a pixel of exactly half a millimetre: the
// fraction is not dropped on the way to the engine's record.
TEST_F(EstimateExports, AFractionalResolutionReEstimatesInItsOwnPixels) {
    ASSERT_GT(Estimate(m_sTray.c_str(), nullptr, nullptr, 0, nullptr, nullptr), 0);
    MainFrame_Var other = TheApp().Settings().record;
    other.iJobType = 1;
    const Machine_Var m = Machine();
    SetMainFrmVar(&other, &m);
    ASSERT_GT(ReEstimate4OtherMode(m_sTray.c_str(), 50.8f), 0);
    const MainFrame_Var& used = TheEstimateStore().Snapshot().record;
    EXPECT_NEAR(used.ResolutionX, 0.5f, 1e-6f);
    EXPECT_NEAR(used.ResolutionY, 0.5f, 1e-6f);
}

} // namespace

} // namespace estimate_exports_test
