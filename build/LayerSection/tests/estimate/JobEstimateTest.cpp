// The job estimate: trays of boxes worked by hand, a real cube through the
// engine against its volume, and a mixed tray estimated and then built to
// the printer simulator against the consumption of the layers it was sent.
#include "estimate/JobEstimate.h"
#include "estimate/BuildEstimate.h"

#include "HeadFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayBuild.h"
#include "TrayFixtures.h"
#include "link/PrinterSimProcess.h"

#include "QxBridge/QxBridge.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <thread>

namespace job_estimate_test {

namespace {

constexpr double kDx = 25.4 / 600, kDy = 25.4 / 300;

// A box standing on the tray: its rectangle in tray pixels and lines (from
// the top left of the models' union) from `bottom` to `top` mm.
class BoxModel : public IEstimateModel {
public:
    BoxModel(PixelRect rect, float bottom, float top, int channel = 0)
        : m_Rect(rect), m_Bottom(bottom), m_Top(top), m_Channel(channel) {}
    bool Excluded() const override { return false; }
    float Top() const override { return m_Top; }
    float Bottom() const override { return m_Bottom; }
    int Channel() const override { return m_Channel; }
    int Bands(float z, int, PixelRect* bands, int maxBands) override {
        if (z > m_Top || maxBands < 1 || (z < m_Bottom && z > 0.001f))
            return 0;
        bands[0] = m_Rect;
        return 1;
    }
    bool Volumes(float lo, float hi, float* channels, int count, float& grid,
                 float& support) override {
        std::fill(channels, channels + count, 0.0f);
        const float e = hi > 0 ? std::min(hi, m_Top) : m_Top;
        const double h = std::max(0.0, double(e) - std::max(double(lo), double(m_Bottom)));
        channels[0] = float(Area() * h);
        grid = 0;
        support = float(Area() * std::min(double(m_Bottom), std::max(0.0, double(e) - lo)));
        return true;
    }
    double Area() const { return m_Rect.Width() * kDx * m_Rect.Height() * kDy; }
    double FootprintMm2() override { return Area(); }

private:
    PixelRect m_Rect;
    float m_Bottom, m_Top;
    int m_Channel;
};

MainFrame_Var Record(float z = 0.05f) {
    MainFrame_Var r = trayfixtures::Record(z);
    return r;
}

// One head of 100 nozzles, scatter 10, plain kinematics, a weight factor of
// 1 mg/mm^3 at 0.05 mm ((50 + 0) / 10000 x 10 / 0.05) and at 0.1 mm, no maintenance.
Machine_Var Machine() {
    return headfixtures::PlainWeighingHead();
}

// Seconds of one layer of `passes` passes over `right` pixels, walked by
// hand: each pass a travel of the X stroke and one pass step (100 lines) in
// Y, the last one's return just as long (the scatter range is 0).
double LayerSeconds(int right, int passes) {
    const double dX = 50 + right * kDx;
    const double tX = dX / 100 + 0.01;
    auto tY = [](double lines) {
        const double d = lines * kLineMm;
        return d >= 1 ? 0.01 + d / 100 : std::sqrt(2 * d / 10000);
    };
    return (passes - 1) * (tX + tY(100)) + tX + tY(100.0 * (passes - 1));
}

struct TrayCase {
    const char* name;
    std::vector<PixelRect> boxes;
    double passesPerLayer;
    int right;
};

TEST(JobEstimate, TraysOfCubesWorkedByHand) {
    const Machine_Var m = Machine();
    const MainFrame_Var r = Record();
    // 5 mm cubes of 100 x 150 (4.2 x 12.7 mm): the printer sees the tray of
    // 600 lines upside down, so material from line 0 sits at the far end.
    const TrayCase cases[] = {
        {"one cube", {{0, 0, 100, 150}}, 2, 100},
        // Side by side in X: the same lines, the stroke grows.
        {"side by side", {{0, 0, 100, 150}, {200, 0, 300, 150}}, 2, 300},
        // One behind the other in Y: twice the lines, twice the passes.
        {"one above the other", {{0, 0, 100, 150}, {0, 150, 100, 300}}, 4, 100},
    };
    for (const TrayCase& c : cases) {
        std::vector<std::unique_ptr<BoxModel>> owned;
        std::vector<IEstimateModel*> models;
        for (const PixelRect& b : c.boxes) {
            owned.push_back(std::make_unique<BoxModel>(b, 0.0f, 5.0f));
            models.push_back(owned.back().get());
        }
        CJobEstimate estimate(m, r, EstimateSettings{});
        estimate.trayWidth = 400;
        estimate.trayLines = 600;
        estimate.numberOfSlices = 100;
        const JobEstimateResult& res = estimate.Run(models);
        // 100 layers of 0.05 mm from the first slice's 0.025 mm.
        EXPECT_NEAR(res.passes, 100 * c.passesPerLayer, 1e-6) << c.name;
        EXPECT_NEAR(res.travelTime, 100 * LayerSeconds(c.right, int(c.passesPerLayer)), 1e-3)
            << c.name;
        EXPECT_EQ(res.timeS, int(res.travelTime)) << c.name;
        EXPECT_EQ(res.skipped, 0) << c.name;
        // Material: the boxes' volume above the first height, 1 mg/mm^3.
        double volume = 0;
        for (const auto& b : owned)
            volume += b->Area() * (5 - 0.025);
        EXPECT_NEAR(res.materials.model[0], volume, volume * 1e-5) << c.name;
        EXPECT_EQ(res.materials.support, 0) << c.name;
        // The time table reaches the estimate at the last check point.
        EXPECT_EQ(res.timeTable[0], 0);
        EXPECT_EQ(res.timeTable[1], res.timeS);
        EXPECT_EQ(estimate.TimeTillSlice(99), res.timeS);
        EXPECT_EQ(estimate.TimeTillSlice(50), res.timeS * 51 / 100);
        // Past the last check point: the estimate less ten seconds.
        EXPECT_EQ(estimate.TimeTillSlice(100), res.timeS - 10);
    }
}

TEST(JobEstimate, AnEmptyLayerSkipsItsPasses) {
    const Machine_Var m = Machine();
    const MainFrame_Var r = Record();
    // A cube of 2 mm and one of 5 mm far apart in Y: above 2 mm only the
    // tall one prints, and a height without any model costs nothing.
    BoxModel low({0, 0, 100, 50}, 0, 2), tall({0, 500, 100, 550}, 0, 5);
    std::vector<IEstimateModel*> models = {&low, &tall};
    CJobEstimate estimate(m, r, EstimateSettings{});
    estimate.trayWidth = 100;
    estimate.trayLines = 600;
    estimate.numberOfSlices = 100;
    EXPECT_TRUE(estimate.GetPassRects(models, 6, 1).IsEmpty());
    PassRects both = estimate.GetPassRects(models, 1, 1);
    // The gap between the two is passed over.
    EXPECT_FALSE(both.r[1].IsEmpty());
    PassCount count = estimate.Head().EstimatePasses(both, true);
    EXPECT_GT(count.emptySum, 0);
    PassRects one = estimate.GetPassRects(models, 3, 1);
    EXPECT_TRUE(one.r[1].IsEmpty());
    const double onePrinted = estimate.Head().EstimatePasses(one, true).printed;
    EXPECT_EQ(onePrinted, 1);
    // Layer by layer: 40 layers (to 2 mm) of both, 60 of the tall one.
    const JobEstimateResult& exact = estimate.Run(models, -1, 0.05f);
    EXPECT_NEAR(exact.passes - exact.skipped, 40 * count.printed + 60 * onePrinted, 3.0);
    EXPECT_NEAR(exact.skipped, 40 * count.emptySum, 3 * count.emptySum);
    // In steps of 100 layers the step is refined where the passes change,
    // and what is printed never goes below zero.
    const JobEstimateResult& stepped = estimate.Run(models);
    EXPECT_GT(stepped.skipped, 0);
    EXPECT_GT(stepped.passes - stepped.skipped, 0);
    EXPECT_NEAR(stepped.passes - stepped.skipped, exact.passes - exact.skipped, 40);
}

TEST(JobEstimate, ATrayWithoutModelsHasNoEstimate) {
    CJobEstimate estimate(Machine(), Record(), EstimateSettings{});
    const JobEstimateResult& res = estimate.Run({});
    EXPECT_EQ(res.timeS, 0);
    EXPECT_EQ(res.passes, 0);
    EXPECT_EQ(res.materials.model[0], 0);
    EXPECT_EQ(estimate.TimeTillSlice(10), 0);
}

TEST(JobEstimate, HeatingMaintenanceAndTheirWasteAreAdded) {
    Machine_Var m = Machine();
    m.EstimHeatingTime = 500;
    m.longPurgePeriod = 1800;
    m.longPurgeDuration = 20;
    m.longPurgeConsumption = 2;
    const MainFrame_Var r = Record();
    BoxModel cube({0, 0, 100, 150}, 0, 5);
    CJobEstimate estimate(m, r, EstimateSettings{});
    estimate.trayWidth = 100;
    estimate.trayLines = 600;
    estimate.numberOfSlices = 100;
    const JobEstimateResult& res = estimate.Run({&cube});
    // Shorter than the purge period: the one long purge added.
    EXPECT_EQ(res.maintenanceTimeS, 20);
    EXPECT_EQ(res.timeS, int(500 + res.travelTime) + 20);
    EXPECT_NEAR(res.maintenanceWaste, 2000, 1e-3);
    EXPECT_NEAR(res.materials.model[0], cube.Area() * 4.975 + 2000, 1);
    EXPECT_NEAR(res.materials.support, 2000, 1e-3);
}

TEST(JobEstimate, OneModelMaterialNamedThreeWaysIsSplitInThree) {
    const Machine_Var m = Machine();
    const MainFrame_Var r = Record();
    BoxModel cube({0, 0, 100, 150}, 0, 5);
    EstimateSettings s;
    s.materials = {"A", "B", "C", "A"};
    CJobEstimate estimate(m, r, s);
    estimate.trayWidth = 100;
    estimate.trayLines = 600;
    estimate.numberOfSlices = 100;
    const JobEstimateResult& res = estimate.Run({&cube});
    const double third = cube.Area() * 4.975 / 3;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(res.materials.model[std::size_t(i)], third, 1e-2);
}

TEST(JobEstimate, TheOldEngineTimesPassesWithoutTravels) {
    Machine_Var m = Machine();
    m.TIME_FIRST_PASS_X = 1;
    m.TIME_NEXT_PASS_X = 2;
    const MainFrame_Var r = Record();
    BoxModel cube({0, 0, 100, 150}, 0, 5);
    EstimateSettings s;
    s.newEngine = false;
    CJobEstimate estimate(m, r, s);
    estimate.trayWidth = 100;
    estimate.trayLines = 600;
    estimate.numberOfSlices = 100;
    const JobEstimateResult& res = estimate.Run({&cube});
    EXPECT_EQ(res.timeS, int(100 * OldLayerTime(m, 100 * kDx, 2, 0)));
}

TEST(MaterialEnd, TanksAgainstWhatTheJobStillUses) {
    const Machine_Var m = Machine();
    const MainFrame_Var r = Record();
    BoxModel cube({0, 0, 100, 150}, 0, 5);
    CJobEstimate estimate(m, r, EstimateSettings{});
    estimate.trayWidth = 100;
    estimate.trayLines = 600;
    estimate.numberOfSlices = 100;
    estimate.Run({&cube});
    const double perSlice = cube.Area() * 0.05;
    MaterialEnd end;
    // A tank of 9 mg is empty at once.
    MaterialAmounts tanks;
    tanks.model[0] = 9;
    tanks.support = 1e6f;
    ASSERT_EQ(estimate.PredictMaterialEnd({&cube}, tanks, 0, 0, end), 1);
    EXPECT_EQ(end.flags, 1);
    EXPECT_EQ(end.slice, 1);
    // Enough for about 40 slices.
    tanks.model[0] = float(perSlice * 40.5);
    ASSERT_EQ(estimate.PredictMaterialEnd({&cube}, tanks, 0, 0, end), 1);
    EXPECT_EQ(end.prevFlags, 1);
    EXPECT_EQ(end.flags, 1);
    EXPECT_NEAR(end.slice, 41, 1);
    EXPECT_EQ(end.timeS, estimate.TimeTillSlice(end.slice));
    // Enough for the job.
    tanks.model[0] = 1e6f;
    ASSERT_EQ(estimate.PredictMaterialEnd({&cube}, tanks, 0, 0, end), 1);
    EXPECT_EQ(end.flags, 0);
    EXPECT_EQ(end.slice, 100);
}

// ---- Through the engine ----

class EngineEstimate : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures::WriteFile(m_Dir.Path("cube.stl"),
                            fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 10, 10, 10)));
        fixtures::WriteFile(m_Dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
        fixtures::WriteFile(m_Dir.Path("arch.stl"), fixtures::BinaryStl(trayfixtures::Arch()));
    }
    EngineSettings Settings(std::vector<std::string> materials, float layer) {
        EngineSettings s;
        s.record = Record(layer);
        s.threads = 2;
        s.materials = std::move(materials);
        s.log.folder = m_Dir.Root();
        s.log.writeLog = s.log.writeDebugLog = 0;
        return s;
    }
    std::string Tray(const std::string& name, const std::vector<trayfixtures::Node>& nodes) {
        const std::string path = m_Dir.Path(name);
        EXPECT_TRUE(trayfixtures::WriteTray(path, nodes));
        return path;
    }
    JobEstimateResult Estimate(CLayerSectionApp& app, const Machine_Var& m) {
        CJobEstimate estimate(m, app.Settings().record, EngineEstimateSettings(app, m));
        estimate.trayWidth = app.Planes().Width();
        estimate.trayLines = app.Planes().Height();
        estimate.numberOfSlices = app.NumberOfSlices();
        const CEngineEstimateModels models(app);
        return estimate.Run(models.Models());
    }
    fixtures::TempDir m_Dir;
};

// The carpet of a two-material job goes to the job's material that suits
// carpets better than the record in use.
TEST_F(EngineEstimate, TheCarpetTakesTheMaterialMostSuitedToIt) {
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    EngineSettings settings = Settings({"VeroWhite", "VeroCyan"}, 0.1f);
    settings.record.iJobType = 2;
    app.ApplySettings(settings);
    trayfixtures::Node cube{"cube.stl"};
    cube.material = "VeroWhite";
    trayfixtures::Translate(cube, 20, 20, 0);
    ASSERT_EQ(app.PrepareTray(Tray("cube.vtf", {cube}), false), 1) << app.GetErrorText();
    EXPECT_EQ(EngineEstimateSettings(app, Machine()).carpetChannel, 0);
    MainFrame_Var cyan = app.Settings().record;
    cyan.m_iSutableforCarpet = uint8_t(app.Settings().record.m_iSutableforCarpet + 1);
    app.Materials().SetAdditional("VeroCyan", cyan);
    EXPECT_EQ(EngineEstimateSettings(app, Machine()).carpetChannel, 1);
    app.FreeTrayResources();
}

TEST_F(EngineEstimate, ACubeWeighsItsVolumeTimesTheDensity) {
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    app.ApplySettings(Settings({}, 0.05f));
    trayfixtures::Node cube{"cube.stl"};
    trayfixtures::Translate(cube, 20, 20, 0);
    ASSERT_EQ(app.PrepareTray(Tray("cube.vtf", {cube}), false), 1) << app.GetErrorText();
    const JobEstimateResult res = Estimate(app, Machine());
    // 1 mg per mm^3: 10 x 10 mm over the 9.975 mm above the first height.
    EXPECT_NEAR(res.materials.model[0], 997.5, 997.5 * 0.02);
    EXPECT_NEAR(res.materials.support, 0, 10);
    EXPECT_EQ(res.triangles, 12);
    EXPECT_GT(res.timeS, 0);
    // 200 layers of a 10 mm (118 line) band: two passes each.
    EXPECT_NEAR(res.passes, 2 * app.NumberOfSlices(), 2 * 2);
    app.FreeTrayResources();
}

// Under a model on a pedestal, or standing above the floor, every layer up
// to the model's bottom prints its footprint (pedestal or support), and the
// model's own layers follow: a 10 mm cube so raised has a band of the cube's
// width in every layer (two passes each, counted by hand as above) and is
// timed as a cube standing on the floor as high as the raised cube's top.
struct RaisedCube {
    const char* name;
    float pedestal; // mm
    float lift;     // mm above the floor (or the pedestal's top)
};

class RaisedCubeEstimate : public EngineEstimate, public ::testing::WithParamInterface<RaisedCube> {
protected:
    JobEstimateResult Run(float height, float pedestal, float lift, int& slices) {
        fixtures::WriteFile(m_Dir.Path("tall.stl"),
                            fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 10, 10, height)));
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        EngineSettings settings = Settings({}, 0.05f);
        settings.record.doPedestal = pedestal > 0;
        settings.record.PedestThick = pedestal;
        app.ApplySettings(settings);
        trayfixtures::Node cube{"tall.stl"};
        trayfixtures::Translate(cube, 20, 20, lift);
        EXPECT_EQ(app.PrepareTray(Tray("tall.vtf", {cube}), false), 1) << app.GetErrorText();
        const JobEstimateResult res = Estimate(app, Machine());
        slices = app.NumberOfSlices();
        app.FreeTrayResources();
        return res;
    }
};

TEST_P(RaisedCubeEstimate, IsTimedOverEveryLayerUnderItAndItsOwn) {
    const RaisedCube& c = GetParam();
    int slices = 0, tallSlices = 0;
    const JobEstimateResult raised = Run(10, c.pedestal, c.lift, slices);
    // A model whose bottom lies on the pedestal's top or above it stays
    // where it stands; a lower one is lifted onto the pedestal.
    const JobEstimateResult tall = Run(10 + std::max(c.pedestal, c.lift), 0, 0, tallSlices);
    EXPECT_NEAR(slices, tallSlices, 2);
    EXPECT_NEAR(raised.passes, 2 * slices, 2 * 2);
    EXPECT_NEAR(raised.timeS, tall.timeS, 0.05 * tall.timeS);
}

INSTANTIATE_TEST_SUITE_P(EngineEstimate, RaisedCubeEstimate,
                         ::testing::Values(RaisedCube{"pedestal_3", 3, 0},
                                           RaisedCube{"pedestal_10", 10, 0},
                                           RaisedCube{"pedestal_20", 20, 0},
                                           RaisedCube{"above_the_floor", 0, 6},
                                           RaisedCube{"above_its_pedestal", 4, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

int Bits(const uint8_t* plane, std::size_t bytes) {
    int n = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        n += std::popcount(unsigned(plane[i]));
    return n;
}

// How the support of the mixed tray is printed: in support material, or as
// a grid of model material (with no grid widths the whole support region is
// grid) in the material the grid number names.
struct SupportCase {
    const char* name;
    int typeSupport;
    int gridResin;
    int gridPlane; // where the layers carry the grid: 0 first material, 3 second
};

class MixedTrayBuild : public EngineEstimate, public ::testing::WithParamInterface<SupportCase> {};

TEST_P(MixedTrayBuild, UsesWhatWasEstimated) {
    const SupportCase& row = GetParam();
    PrinterSimProcess sim({"--materials", "VeroWhite,VeroCyan"});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    EngineSettings settings = Settings({"VeroWhite", "VeroCyan"}, 0.1f);
    settings.record.Type_support = row.typeSupport;
    settings.record.Grid_Resin = int16_t(row.gridResin);
    settings.record.iJobType = 2; // a multi-material mode
    app.ApplySettings(settings);
    trayfixtures::Node block{"block.stl"}, arch{"arch.stl"};
    block.material = "VeroWhite";
    arch.material = "VeroCyan";
    trayfixtures::Translate(block, 20, 30, 0);
    // The arch's bridge stands on support.
    trayfixtures::StandUp(arch, 50, 30, 0);
    const std::string tray = Tray("mixed.vtf", {block, arch});
    ASSERT_EQ(app.PrepareTray(tray, false), 1) << app.GetErrorText();
    const Machine_Var m = Machine();
    const JobEstimateResult estimate = Estimate(app, m);
    const MainFrame_Var r = app.Settings().record;

    // The consumption of every layer sent, booked per pixel as the printer
    // is told: C = (Z x 1000 + add) / div x 10 x pixel width x pixel length.
    const double C = (r.ResolutionZ * 1000 + m.Materl_Estim_Add_Factor) /
                     m.Materl_Estim_Div_Factor * 10 * r.ResolutionX * (25.4 / r.BuildResY);
    double model = 0, support = 0, first = 0, second = 0;
    CTrayBuild build(app);
    TrayBuildOptions options;
    options.port = sim.Port();
    options.packed = [&](int, int, const SliceLayer& planes) {
        // The packet has merged the grid into its material's plane.
        first += Bits(planes.planes[0], planes.RowBytes() * std::size_t(planes.rows)) * C;
        second += Bits(planes.planes[3], planes.RowBytes() * std::size_t(planes.rows)) * C;
        model = first + second;
        support += Bits(planes.planes[2], planes.RowBytes() * std::size_t(planes.rows)) * C;
    };
    ASSERT_EQ(build.Build(tray, options), 1) << app.GetErrorText();
    double estimatedModel = 0;
    for (float v : estimate.materials.model)
        estimatedModel += v;
    EXPECT_GT(model, 0);
    // 1 mg per mm^3: the block (12 x 8 x 5 mm, 480 mm^3) in the first
    // material, the arch (1280 mm^3) in the second; a grid adds the support
    // region under the bridge to the material it names, and to no other.
    const bool grid = row.typeSupport >= 2;
    if (grid && row.gridPlane == 0)
        EXPECT_GT(first, 480 + 200);
    else
        EXPECT_NEAR(first, 480, 480 * 0.05);
    if (grid && row.gridPlane == 3)
        EXPECT_GT(second, 1280 + 200);
    else
        EXPECT_NEAR(second, 1280, 1280 * 0.05);
    if (row.typeSupport == 1)
        EXPECT_GT(support, 0);
    else
        EXPECT_EQ(support, 0);
    // Within 5 %: the estimate weighs the models' volumes, the printer's
    // books count the pixels of the layers.
    EXPECT_NEAR(estimatedModel, model, model * 0.05);
    EXPECT_NEAR(estimate.materials.model[0], first, first * 0.05);
    EXPECT_NEAR(estimate.materials.model[1], second, second * 0.05);
    EXPECT_NEAR(estimate.materials.support, support, std::max(support * 0.05, 1.0));
}

INSTANTIATE_TEST_SUITE_P(EngineEstimate, MixedTrayBuild,
                         ::testing::Values(SupportCase{"InSupportMaterial", 1, 0, 0},
                                           SupportCase{"AsAGridOfTheFirstMaterial", 2, 0, 0},
                                           SupportCase{"AsAGridOfTheSecondMaterial", 2, 4, 3}),
                         [](const ::testing::TestParamInfo<SupportCase>& info) {
                             return info.param.name;
                         });

} // namespace

namespace {

TEST_F(EngineEstimate, ABuildToldTheTanksAndWhatTheJobStillNeeds) {
    using platform::events::Event;
    using platform::events::Receiver;
    PrinterSimProcess sim({});
    ASSERT_GT(sim.Port(), 0);
    std::vector<Event> events;
    std::shared_ptr<Receiver> receiver = Receiver::Create([&events](const Event& e) {
        events.push_back(e);
        return int64_t(1);
    });
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    app.SetUpdateTarget(platform::events::Target(receiver));
    app.ApplySettings(Settings({}, 0.5f));
    trayfixtures::Node cube{"cube.stl"};
    trayfixtures::Translate(cube, 20, 20, 0);
    const std::string tray = Tray("cube.vtf", {cube});
    CTrayBuild build(app);
    TrayBuildOptions options;
    options.port = sim.Port();
    std::atomic<int> result{-1};
    std::thread builder([&] { result = build.Build(tray, options); });
    while (result == -1)
        receiver->WaitAndPump(std::chrono::milliseconds(20));
    builder.join();
    receiver->Pump();
    ASSERT_EQ(result, 1) << app.GetErrorText();
    ASSERT_NE(build.Estimate(), nullptr);
    EXPECT_GT(build.Estimate()->Result().timeS, 0);
    // The simulator's tanks hold 3000 g of model material and 2500 g of
    // support; a 10 mm cube runs neither out.
    auto find = [&events](uint32_t id) -> const Event* {
        for (const Event& e : events)
            if (e.id == id)
                return &e;
        return nullptr;
    };
    const Event* weights = find(kEventTankWeights);
    ASSERT_NE(weights, nullptr);
    EXPECT_EQ(weights->wParam, 3000);
    EXPECT_EQ(weights->lParam, 2500);
    const Event* left = find(kEventMaterialLeft);
    ASSERT_NE(left, nullptr);
    EXPECT_GT(left->wParam, 0);
    const Event* empty = find(kEventTankEmpty);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->wParam, 0);
    // The time till a layer grows with the layer.
    EXPECT_LE(build.Estimate()->TimeTillLayer(1), build.Estimate()->TimeTillLayer(15));
}

// A build to the printer simulator whose model tank holds what the models
// need but not the carpet too: the update window is told at the start that
// a tank will run out. The carpet's weight is the difference of the job
// estimated with and without it.
TEST_F(EngineEstimate, ATankTheCarpetEmptiesIsToldAtTheStart) {
    using platform::events::Event;
    using platform::events::Receiver;
    Machine_Var machine;
    GetMainFrameVar(nullptr, &machine);
    trayfixtures::Node cube{"cube.stl"};
    trayfixtures::Translate(cube, 20, 20, 0);
    const std::string tray = Tray("cube.vtf", {cube});
    auto settings = [this](int sendCarpet) {
        EngineSettings s = Settings({}, 0.5f);
        s.record.SendCarpet = sendCarpet;
        s.record.CarpetHeight = 1;
        s.record.CarpetThicken = 20;
        return s;
    };
    auto estimated = [&](int sendCarpet) {
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        app.ApplySettings(settings(sendCarpet));
        EXPECT_EQ(app.PrepareTray(tray, false), 1) << app.GetErrorText();
        const double mg = Estimate(app, machine).materials.model[0];
        app.FreeTrayResources();
        return mg;
    };
    const double models = estimated(0);
    const double withCarpet = estimated(1);
    ASSERT_GT(withCarpet - models, 2000) << "the carpet weighs over 2 g";
    // Whole grams: what the models and their purges need, and a gram more.
    const int tankG = int(models / 1000) + 2;
    ASSERT_LT(tankG * 1000.0, withCarpet);
    struct Row {
        const char* name;
        int sendCarpet;
        int64_t runsOut;
    } rows[] = {
        {"no carpet", 0, 0},
        {"a carpet", 1, 1},
    };
    for (const Row& row : rows) {
        PrinterSimProcess sim({"--tanks", std::to_string(tankG) + ",2500,500"});
        ASSERT_GT(sim.Port(), 0);
        std::vector<Event> events;
        std::shared_ptr<Receiver> receiver = Receiver::Create([&events](const Event& e) {
            events.push_back(e);
            return int64_t(1);
        });
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        app.SetUpdateTarget(platform::events::Target(receiver));
        app.ApplySettings(settings(row.sendCarpet));
        CTrayBuild build(app);
        TrayBuildOptions options;
        options.port = sim.Port();
        std::atomic<int> result{-1};
        std::thread builder([&] { result = build.Build(tray, options); });
        while (result == -1)
            receiver->WaitAndPump(std::chrono::milliseconds(20));
        builder.join();
        receiver->Pump();
        ASSERT_EQ(result, 1) << row.name << ": " << app.GetErrorText();
        // The first word on the tanks is the one of the job's start.
        const Event* told = nullptr;
        for (const Event& e : events)
            if (e.id == kEventTankEmpty && !told)
                told = &e;
        ASSERT_NE(told, nullptr) << row.name;
        EXPECT_EQ(told->wParam, row.runsOut) << row.name;
    }
}

} // namespace

namespace {

TEST_F(EngineEstimate, AnEstimateForAnotherModeEqualsAFreshEstimateInThatMode) {
    trayfixtures::Node block{"block.stl"}, arch{"arch.stl"};
    trayfixtures::Translate(block, 20, 30, 0);
    trayfixtures::StandUp(arch, 50, 30, 0);
    const std::string tray = Tray("modes.vtf", {block, arch});
    Machine_Var fast = Machine();
    fast.ResolutionType = 1; // the other mode's carriage speed
    fast.SPEED_X[1] = 80;
    struct Mode {
        float layer;
        Machine_Var machine;
    } modes[] = {{0.05f, Machine()}, {0.1f, fast}};
    // Fresh: the tray prepared and estimated in the second mode.
    CLayerSectionApp freshApp;
    freshApp.SetNoShowMessages(1);
    EngineSettings second = Settings({}, modes[1].layer);
    second.record.Type_support = 1;
    freshApp.ApplySettings(second);
    ASSERT_EQ(freshApp.PrepareTray(tray, false), 1) << freshApp.GetErrorText();
    const JobEstimateResult fresh = Estimate(freshApp, modes[1].machine);
    freshApp.FreeTrayResources();
    // Again: the tray prepared in the first mode, estimated for the second.
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    EngineSettings first = Settings({}, modes[0].layer);
    first.record.Type_support = 1;
    app.ApplySettings(first);
    ASSERT_EQ(app.PrepareTray(tray, false), 1) << app.GetErrorText();
    const JobEstimateResult mine = Estimate(app, modes[0].machine);
    const JobEstimateResult again = ReEstimateForMode(app, second.record, modes[1].machine);
    EXPECT_NEAR(again.timeS, fresh.timeS, fresh.timeS * 0.03);
    EXPECT_NEAR(again.passes, fresh.passes, fresh.passes * 0.03);
    EXPECT_NEAR(again.materials.model[0], fresh.materials.model[0],
                fresh.materials.model[0] * 0.03);
    EXPECT_NEAR(again.materials.support, fresh.materials.support, fresh.materials.support * 0.03);
    // And the mode does change the estimate.
    EXPECT_GT(std::abs(mine.timeS - again.timeS), again.timeS / 10);
}

// A model's own settings in the tray hold in the other mode too: a block
// hollowed in the tray is weighed hollow, as a fresh preparation in that mode
// weighs it.
TEST_F(EngineEstimate, AModelsOwnSettingsHoldInAnotherMode) {
    fixtures::WriteFile(m_Dir.Path("big.stl"),
                        fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 16, 12, 8)));
    trayfixtures::Node block{"big.stl"};
    trayfixtures::Translate(block, 20, 30, 0);
    block.marks = {{"Do Hollow", "1"}, {" Hollow Thickness", "1"}};
    const std::string tray = Tray("hollow.vtf", {block});
    auto settings = [&](float layer) {
        EngineSettings s = Settings({}, layer);
        s.record.Type_support = 1;
        // A sparse hollow grid: most of the inside is support.
        s.record.hollow_Grid_widthX = s.record.hollow_Grid_widthY = 1;
        s.record.hollow_Grid_widthZ = 1;
        s.record.hollow_Grid_spaceX = s.record.hollow_Grid_spaceY = 3;
        s.record.hollow_Grid_spaceZ = 3;
        return s;
    };
    const EngineSettings second = settings(0.1f);
    CLayerSectionApp freshApp;
    freshApp.SetNoShowMessages(1);
    freshApp.ApplySettings(second);
    ASSERT_EQ(freshApp.PrepareTray(tray, false), 1) << freshApp.GetErrorText();
    const JobEstimateResult fresh = Estimate(freshApp, Machine());
    freshApp.FreeTrayResources();
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    app.ApplySettings(settings(0.05f));
    ASSERT_EQ(app.PrepareTray(tray, false), 1) << app.GetErrorText();
    // The node's settings come from the tray as the engine's scene reads it.
    VxScene* scene = GetScene(static_cast<void*>(nullptr));
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->OpenModelFile(tray.c_str()), QxErrorNone);
    const JobEstimateResult again =
        ReEstimateForMode(app, second.record, Machine(), nullptr, scene);
    // Without the scene the block is the mode's record alone: solid.
    const JobEstimateResult solidAgain = ReEstimateForMode(app, second.record, Machine());
    // Hollow: far less model material than the solid block's 1536 mm^3.
    const double solid = ModelWeightMg(second.record, Machine(), 16 * 12 * 8);
    EXPECT_LT(fresh.materials.model[0], solid * 0.8);
    EXPECT_GT(solidAgain.materials.model[0], solid * 0.9);
    EXPECT_NEAR(again.materials.model[0], fresh.materials.model[0],
                fresh.materials.model[0] * 0.03);
    EXPECT_NEAR(again.materials.support, fresh.materials.support, fresh.materials.support * 0.03);
}

} // namespace

namespace {

// The waste of printing: (f - CONDENCE_PARAM) per mm^3 of model, with f = 1
// mg/mm^3 and CONDENCE_PARAM 0.5 half a milligram.
Machine_Var WasteMachine() {
    Machine_Var m = Machine();
    m.CONDENCE_PARAM = 0.5f;
    return m;
}

struct WasteTray {
    // A 100 x 150 pixel box 5 mm high: 100 slices of 0.05 mm, each wasting
    // 0.5 x area x 0.05 mg.
    BoxModel box{PixelRect{0, 0, 100, 150}, 0.0f, 5.0f};
    std::vector<IEstimateModel*> models{&box};
    double PerSlice() const { return 0.5 * box.Area() * 0.05; }
};

TEST(WasteContainer, TheSliceAtWhichTheRoomRunsOut) {
    WasteTray tray;
    const double w = tray.PerSlice();
    CJobEstimate estimate(WasteMachine(), Record(), EstimateSettings{});
    estimate.trayWidth = 400;
    estimate.trayLines = 600;
    estimate.numberOfSlices = 100;
    estimate.Run(tray.models);
    struct Row {
        const char* name;
        double room; // mg
        int expected;
    } rows[] = {
        // The waste from slice 1 to slice s is (s - 1) x w.
        {"room for 50.5 slices", 50.5 * w, 51},
        {"room for 10.2 slices", 10.2 * w, 11},
        {"room for the whole job", 200 * w, 100},
        {"a full container", 0, 1},
        {"an unknown room", -1, 1},
    };
    for (const Row& row : rows) {
        float room = float(row.room);
        EXPECT_EQ(estimate.EstimateWaste(tray.models, 1, room, 0), row.expected) << row.name;
        if (row.room >= 0 && row.expected < 100) {
            EXPECT_LT(room, w) << row.name; // what is left cannot take another slice
        }
    }
}

TEST(WasteContainer, ThePurgesOfTheMaintenanceFillItEarlier) {
    WasteTray tray;
    const double w = tray.PerSlice();
    Machine_Var m = WasteMachine();
    // One long purge of 10 mg, no time: the estimate counts twice its waste
    // into the container.
    m.longPurgeConsumption = 0.01f;
    m.longPurgeDuration = 0;
    CJobEstimate estimate(m, Record(), EstimateSettings{});
    estimate.trayWidth = 400;
    estimate.trayLines = 600;
    estimate.numberOfSlices = 100;
    const JobEstimateResult& res = estimate.Run(tray.models);
    ASSERT_NEAR(res.maintenanceWaste, 10, 1e-4);
    struct Row {
        const char* name;
        double room;
        int expected; // the last s with (s - 1) x w + 20 within the room
    } rows[] = {
        {"the printing fits, the purges do not", 140, int((140 - 20) / w) + 1},
        // The slice the printing alone fills it at stands (its search takes
        // the room below zero).
        {"the printing fills it first", 60, int(60 / w) + 1},
        {"everything fits", 99 * w + 25, 100},
    };
    for (const Row& row : rows) {
        estimate.FindWasteFill(tray.models, float(row.room));
        EXPECT_EQ(res.wasteFillSlice, row.expected) << row.name;
        if (row.expected < 100) {
            EXPECT_EQ(res.wasteFillTimeS, estimate.TimeTillSlice(row.expected)) << row.name;
            EXPECT_GT(res.wasteFillTimeS, 0) << row.name;
        } else {
            EXPECT_EQ(res.wasteFillTimeS, 0) << row.name;
        }
    }
}

} // namespace

namespace {

TEST(JobEstimate, ACarpetSentAsSlicesLiesUnderTheModelsFromWhereTheJobStarts) {
    const Machine_Var m = Machine();
    MainFrame_Var r = Record();
    r.SendCarpet = 2;
    r.CarpetHeight = 0.1f; // two layers of 0.05 mm
    BoxModel box{PixelRect{0, 0, 100, 150}, 0.0f, 5.0f};
    std::vector<IEstimateModel*> models{&box};
    const double A = box.Area();
    struct Row {
        const char* name;
        int firstSlice;
        double expected; // mg: the model from the first height up, the carpet under it
    } rows[] = {
        // The carpet's two slices come first: slice 1 lies at 0 mm.
        {"from the start", -1, A * 5 + A * 0.1},
        // Slice 3, the first above the carpet, at 0.025 mm; one carpet
        // layer is left.
        {"from the carpet's second layer", 2, A * 4.975 + A * 0.05},
        {"above the carpet", 3, A * 4.925},
    };
    for (const Row& row : rows) {
        CJobEstimate estimate(m, r, EstimateSettings{});
        estimate.trayWidth = 400;
        estimate.trayLines = 600;
        estimate.numberOfSlices = 102;
        const JobEstimateResult& res = estimate.Run(models, row.firstSlice);
        EXPECT_NEAR(res.materials.model[0], row.expected, 1e-3 * row.expected) << row.name;
        EXPECT_NEAR(res.carpetHeightMm, 0.1, 1e-6) << row.name;
    }
    // With two model materials the carpet is printed in the one most suited
    // to carpets; the model keeps its own.
    EstimateSettings two;
    two.extraMaterials = 1;
    two.carpetChannel = 1;
    CJobEstimate estimate(m, r, two);
    estimate.trayWidth = 400;
    estimate.trayLines = 600;
    estimate.numberOfSlices = 102;
    const JobEstimateResult& res = estimate.Run(models);
    EXPECT_NEAR(res.materials.model[0], A * 5, 1e-3 * A * 5);
    EXPECT_NEAR(res.materials.model[1], A * 0.1, 1e-3 * A * 0.1);
}

} // namespace

namespace {

// Support only, A mm^2 of it at every height.
class SupportColumn : public IEstimateModel {
public:
    explicit SupportColumn(PixelRect rect, float top) : m_Box(rect, 0, top) {}
    bool Excluded() const override { return false; }
    float Top() const override { return m_Box.Top(); }
    float Bottom() const override { return 0; }
    int Channel() const override { return 0; }
    int Bands(float z, int gap, PixelRect* bands, int maxBands) override {
        return m_Box.Bands(z, gap, bands, maxBands);
    }
    bool Volumes(float lo, float hi, float* channels, int count, float& grid,
                 float& support) override {
        std::fill(channels, channels + count, 0.0f);
        grid = 0;
        const float e = hi > 0 ? std::min(hi, Top()) : Top();
        support = float(m_Box.Area() * std::max(0.0, double(e) - lo));
        return true;
    }
    double Area() const { return m_Box.Area(); }

private:
    BoxModel m_Box;
};

TEST(MaterialEnd, TheSupportMustKeepRoomForThePurges) {
    Machine_Var m = Machine();
    // A long purge every 10 s of printing, taking no time.
    m.longPurgePeriod = 10;
    m.longPurgeDuration = 0;
    const MainFrame_Var r = Record();
    SupportColumn column({0, 0, 100, 150}, 5);
    std::vector<IEstimateModel*> models{&column};
    const double perSlice = column.Area() * 0.05; // mg of support a slice
    // Purges that together take 20 slices' support over the job.
    float W = 0;
    {
        CJobEstimate probe(m, r, EstimateSettings{});
        probe.trayWidth = 100;
        probe.trayLines = 600;
        probe.numberOfSlices = 100;
        probe.Run(models);
        Machine_Var gram = m;
        gram.longPurgeConsumption = 1;
        CalcMaintenanceTime(gram, probe.TimeTillSlice(100), &W, false);
        ASSERT_GT(W, 0);
        m.longPurgeConsumption = float(20 * perSlice / W);
        CalcMaintenanceTime(m, probe.TimeTillSlice(100), &W, false);
    }
    CJobEstimate estimate(m, r, EstimateSettings{});
    estimate.trayWidth = 100;
    estimate.trayLines = 600;
    estimate.numberOfSlices = 100;
    estimate.Run(models);
    ASSERT_NEAR(W, 20 * perSlice, perSlice);
    MaterialAmounts tanks;
    tanks.model[0] = float(0.2 * W); // the model tank cannot take them either
    tanks.support = float(99 * perSlice + 0.4 * W);
    MaterialEnd end;
    ASSERT_EQ(estimate.PredictMaterialEnd(models, tanks, 0, 0, end), 1);
    EXPECT_EQ(end.flags, 2);
    // The support must keep 0.6 W more: it lasts till the slice that leaves
    // that much of the job unprinted.
    const double expected = 100 - 0.6 * W / perSlice;
    EXPECT_NEAR(end.slice, expected, 1.5);
    EXPECT_EQ(end.timeS, estimate.TimeTillSlice(end.slice));
    // With room for the purges in the support tank the prediction ends clean.
    tanks.support = float(99 * perSlice + W + 1);
    ASSERT_EQ(estimate.PredictMaterialEnd(models, tanks, 0, 0, end), 1);
    EXPECT_EQ(end.flags, 0);
    EXPECT_EQ(end.timeS, 0);
}

// The carpet is printed before the models: a tank that cannot hold it runs
// out on the carpet, and a carpet already down is not asked of the tanks
// again.
TEST(MaterialEnd, TheCarpetComesFirst) {
    const Machine_Var m = Machine();
    BoxModel cube({0, 0, 100, 150}, 0, 5);
    std::vector<IEstimateModel*> models{&cube};
    const double perSlice = cube.Area() * 0.05; // mg of the model a slice
    // No margins (CarpetThicken 0): a sheet of the tray's 100 x 600 pixels,
    // 0.5 mm (ten layers) high; 1 mg/mm^3.
    const double sheet = 100 * kDx * 600 * kDy * 0.5;
    // Sent as slices: the cube's footprint as high (a tank below 10 mg
    // counts as empty already).
    const double footprint = cube.Area() * 0.5;
    struct Row {
        const char* name;
        int sendCarpet;
        float carpetHeight;
        int currentSlice;
        double tank; // mg of model material
        uint8_t flags;
        int slice;       // -1: about `near`
        double near;     // the slice the tank lasts to
        bool carpetTime; // the end time is the carpet's
    } rows[] = {
        {"a sheet the tank cannot hold", 1, 0.5f, 0, 0.5 * sheet, 1, 1, 0, true},
        {"the sheet and half the models", 1, 0.5f, 0, sheet + 50.5 * perSlice, 1, -1, 51, false},
        {"the sheet is down", 1, 0.5f, 5, 96 * perSlice, 0, 100, 0, false},
        {"without a carpet the models take it", 0, 0.5f, 0, 0.5 * sheet, 1, -1,
         0.5 * sheet / perSlice, false},
        {"slices of carpet the tank cannot hold", 2, 0.5f, 0, 0.5 * footprint, 1, 2, 0, true},
        {"slices of carpet and the models", 2, 0.5f, 0, footprint + 101 * perSlice, 0, 100, 0,
         false},
    };
    for (const Row& row : rows) {
        MainFrame_Var r = Record();
        r.SendCarpet = row.sendCarpet;
        r.CarpetHeight = row.carpetHeight;
        r.CarpetThicken = 0;
        CJobEstimate estimate(m, r, EstimateSettings{});
        estimate.trayWidth = 100;
        estimate.trayLines = 600;
        estimate.numberOfSlices = 100;
        const JobEstimateResult& res = estimate.Run(models);
        MaterialAmounts tanks;
        tanks.model[0] = float(row.tank);
        tanks.support = 1e6f;
        MaterialEnd end;
        ASSERT_EQ(estimate.PredictMaterialEnd(models, tanks, row.currentSlice, 0, end), 1)
            << row.name;
        EXPECT_EQ(end.flags, row.flags) << row.name;
        if (row.slice >= 0)
            EXPECT_EQ(end.slice, row.slice) << row.name;
        else
            EXPECT_NEAR(end.slice, row.near, 1.5) << row.name;
        if (row.carpetTime) {
            EXPECT_GT(res.carpetTimeS, 0) << row.name;
            EXPECT_EQ(end.timeS, res.carpetTimeS) << row.name;
        }
    }
}

} // namespace

} // namespace job_estimate_test
