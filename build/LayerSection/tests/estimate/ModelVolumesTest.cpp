// The volumes of prepared models against volumes worked from their shapes: a
// cube of a material mix spread by its shares, a coated cube, a hollow cube
// filled by its hollow grid, a cube on a pedestal; the mix shares read from a
// material-mix database made in the test.
#include "estimate/ModelVolumes.h"
#include "estimate/JobEstimate.h"

#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayFixtures.h"

#include "ZMManager/IZMManager.h"
#include "ZMManager/ZMUnitFile.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace model_volumes_test {

namespace {

struct Volumes {
    float channels[kMaxModelChannels] = {};
    float grid = 0, support = 0;
    double slicerCoat = 0; // mm^3
    double footprint = 0;  // mm^2
    double rectangleFootprint = 0;
};

class ModelVolumes : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures::WriteFile(m_Dir.Path("cube.stl"),
                            fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 20, 20, 20)));
    }
    // A 20 mm cube prepared alone on the tray, its whole volumes.
    Volumes Prepare(const MainFrame_Var& record, trayfixtures::Node node,
                    std::vector<std::string> materials, CompositionLookup lookup = {}) {
        EngineSettings s;
        s.record = record;
        s.threads = 2;
        s.materials = std::move(materials);
        s.log.folder = m_Dir.Root();
        s.log.writeLog = s.log.writeDebugLog = 0;
        m_App.SetNoShowMessages(1);
        m_App.ApplySettings(s);
        node.file = "cube.stl";
        trayfixtures::Translate(node, 20, 20, 0);
        const std::string tray = m_Dir.Path("tray.vtf");
        EXPECT_TRUE(trayfixtures::WriteTray(tray, {node}));
        Volumes v;
        if (m_App.PrepareTray(tray, false) != 1) {
            ADD_FAILURE() << m_App.GetErrorText();
            return v;
        }
        CEngineEstimateModels models(m_App, std::move(lookup));
        EXPECT_TRUE(models.Models()[0]->Volumes(0, 0, v.channels, 3, v.grid, v.support));
        v.footprint = models.Models()[0]->FootprintMm2();
        {
            // Without rendering (a build composes the model's planes on
            // another thread): the model's rectangle.
            CEngineEstimateModels again(m_App);
            const CNoModelRendering building;
            v.rectangleFootprint = again.Models()[0]->FootprintMm2();
        }
        // The slicer's measure of the first coat (the shell of a hollow model).
        float m = 0, t = 0, third = 0;
        double coats[kMaxCoatings] = {};
        m_App.Models()[0]->Slicer().CalculateVolumes(&m, &t, &third, nullptr, nullptr, coats);
        v.slicerCoat = coats[0];
        m_App.FreeTrayResources();
        return v;
    }
    static MainFrame_Var Record() {
        MainFrame_Var r = trayfixtures::Record(0.1f);
        r.Type_support = 1;
        r.iCoating = 0;
        r.doHollow = 0;
        r.doPedestal = 0;
        return r;
    }
    fixtures::TempDir m_Dir;
    CLayerSectionApp m_App;
};

constexpr double kCube = 20 * 20 * 20;

double Bits(const uint8_t* plane, std::size_t bytes) {
    double n = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        n += std::popcount(unsigned(plane[i]));
    return n;
}

TEST_F(ModelVolumes, AMixIsSpreadOverItsBaseMaterialsByItsShares) {
    trayfixtures::Node node;
    node.material = "Mix30";
    std::vector<std::string> asked;
    const Volumes v =
        Prepare(Record(), node, {"VeroWhite", "VeroCyan"}, [&](const std::string& name) {
            asked.push_back(name);
            return name == "Mix30" ? std::vector<float>{0.3f, 0.6f, 0, 0.1f, 0}
                                   : std::vector<float>{};
        });
    EXPECT_NEAR(v.channels[0], 0.3 * kCube, 0.3 * kCube * 0.02);
    EXPECT_NEAR(v.channels[1], 0.6 * kCube, 0.6 * kCube * 0.02);
    EXPECT_NEAR(v.support, 0.1 * kCube, 0.1 * kCube * 0.02);
    EXPECT_FALSE(asked.empty());
    // A job material is never asked for.
    trayfixtures::Node plain;
    plain.material = "VeroCyan";
    asked.clear();
    Prepare(Record(), plain, {"VeroWhite", "VeroCyan"}, [&](const std::string& name) {
        asked.push_back(name);
        return std::vector<float>{};
    });
    EXPECT_TRUE(asked.empty());
}

TEST_F(ModelVolumes, ACoatGoesToTheChannelOfItsMaterial) {
    MainFrame_Var r = Record();
    r.iCoating = 1;
    const float thick[6] = {1, 1, 1, 1, 1, 1};
    std::memcpy(&r.coatPhaseThick[0][0], thick, sizeof thick);
    trayfixtures::Node node;
    node.material = "VeroWhite";
    node.coat = "VeroCyan";
    const Volumes v = Prepare(r, node, {"VeroWhite", "VeroCyan"});
    // The cube is all model material; the coat, as the slicer measures it,
    // is the second material's and the rest the first's.
    ASSERT_GT(v.slicerCoat, 18.0 * 18 * 18 * 0.25); // about a 1 mm shell
    EXPECT_NEAR(v.channels[1], v.slicerCoat, 1);
    EXPECT_NEAR(v.channels[0], kCube - v.slicerCoat, kCube * 0.02);
    // A coat of the first material stays in the first channel.
    node.coat = "VeroWhite";
    const Volumes same = Prepare(r, node, {"VeroWhite", "VeroCyan"});
    EXPECT_NEAR(same.channels[0], kCube, kCube * 0.02);
    EXPECT_EQ(same.channels[1], 0);
}

// The layers of a coated cube against its exact shell: an 8 mm cube with a
// 1 mm coat in X, Y and Z holds 8^3 - 6^3 = 296 mm^3 of coat, on its sides,
// its top and its bottom (its first layer prints no coat: 64 mm^2 x 0.2 mm).
TEST_F(ModelVolumes, TheLayersOfACoatedCubeHoldItsShell) {
    fixtures::WriteFile(m_Dir.Path("small.stl"),
                        fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 8, 8, 8)));
    EngineSettings s;
    s.record = Record();
    s.record.ResolutionZ = 0.2f;
    s.record.iCoating = 1;
    const float thick[6] = {1, 1, 1, 1, 1, 1};
    std::memcpy(&s.record.coatPhaseThick[0][0], thick, sizeof thick);
    s.threads = 2;
    s.materials = {"VeroWhite", "VeroCyan"};
    s.log.folder = m_Dir.Root();
    s.log.writeLog = s.log.writeDebugLog = 0;
    m_App.SetNoShowMessages(1);
    m_App.ApplySettings(s);
    trayfixtures::Node node{"small.stl"};
    node.material = "VeroWhite";
    node.coat = "VeroCyan";
    trayfixtures::Translate(node, 20, 20, 0);
    const std::string tray = m_Dir.Path("small.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(tray, {node}));
    ASSERT_EQ(m_App.PrepareTray(tray, false), 1) << m_App.GetErrorText();
    const CLayerPlanes& planes = m_App.Planes();
    double first = 0, coat = 0;
    for (int slice = 0; slice < m_App.NumberOfSlices(); ++slice) {
        m_App.SetCurrentSlice(slice);
        ASSERT_EQ(m_App.AssemblyTray(), 1) << slice << ": " << m_App.GetErrorText();
        first += Bits(planes.Plane(0), planes.PlaneBytes());
        coat += Bits(planes.Plane(3), planes.PlaneBytes());
    }
    const MainFrame_Var& r = m_App.Settings().record;
    const double voxel = double(r.ResolutionX) * r.ResolutionY * r.ResolutionZ;
    const double shell = 8 * 8 * 8 - 6 * 6 * 6 - 8 * 8 * 0.2;
    EXPECT_NEAR(coat * voxel, shell, shell * 0.05);
    EXPECT_NEAR(first * voxel, 8 * 8 * 8 - shell, (8 * 8 * 8 - shell) * 0.05);
    m_App.FreeTrayResources();
}

TEST_F(ModelVolumes, AHollowModelIsAShellFilledByItsGrid) {
    MainFrame_Var r = Record();
    r.doHollow = 1;
    r.shieldThick = 1;
    r.hollowOutlineXY = 0;
    r.hollow_grid_type = 1;
    r.hollow_Grid_widthX = r.hollow_Grid_widthY = r.hollow_Grid_widthZ = 1;
    r.hollow_Grid_spaceX = r.hollow_Grid_spaceY = r.hollow_Grid_spaceZ = 1;
    trayfixtures::Node node;
    const Volumes v = Prepare(r, node, {});
    // The shell as the slicer measures it is model material; of the inside
    // the grid fills 1 x 1 x 1 mm of every 2 x 2 x 2 mm, the rest is support.
    ASSERT_GT(v.slicerCoat, kCube - 18.0 * 18 * 18 - 100);
    const double inside = kCube - v.slicerCoat;
    EXPECT_NEAR(v.channels[0], v.slicerCoat + inside / 8, kCube * 0.02);
    EXPECT_NEAR(v.support, inside * 7 / 8, kCube * 0.02);
}

TEST_F(ModelVolumes, APedestalAddsItsSupportUnderTheModel) {
    MainFrame_Var r = Record();
    r.doPedestal = 1;
    r.PedestThick = 1.05f;
    trayfixtures::Node node;
    const Volumes with = Prepare(r, node, {});
    const Volumes without = Prepare(Record(), node, {});
    EXPECT_NEAR(with.footprint, 400, 400 * 0.03);
    EXPECT_NEAR(with.rectangleFootprint, 400, 400 * 0.05);
    // Ten whole layers of 0.1 mm under the 20 x 20 mm footprint.
    EXPECT_NEAR(with.support - without.support, 10 * 0.1 * 400, 400 * 0.03);
    EXPECT_NEAR(with.channels[0], without.channels[0], kCube * 0.01);
}

// Views that share what the slicers measure answer as views that measure at
// each ask: two coated copies of the cube and a smaller coated box, their
// volumes asked in the order a build asks (whole, from the first layer, up
// to just above the top, a slab, whole again) and the bands of their layers.
TEST_F(ModelVolumes, SharedMeasuresAnswerAsMeasuringEachTime) {
    fixtures::WriteFile(m_Dir.Path("small.stl"),
                        fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 8, 8, 12)));
    EngineSettings s;
    s.record = Record();
    s.record.iCoating = 1;
    const float thick[6] = {1, 1, 1, 1, 1, 1};
    std::memcpy(&s.record.coatPhaseThick[0][0], thick, sizeof thick);
    s.threads = 2;
    s.materials = {"VeroWhite", "VeroCyan"};
    s.log.folder = m_Dir.Root();
    s.log.writeLog = s.log.writeDebugLog = 0;
    m_App.SetNoShowMessages(1);
    m_App.ApplySettings(s);
    std::vector<trayfixtures::Node> nodes;
    for (const auto& [file, x] :
         {std::pair{"cube.stl", 20.0f}, {"cube.stl", 60.0f}, {"small.stl", 100.0f}}) {
        trayfixtures::Node node{file};
        node.material = "VeroWhite";
        node.coat = "VeroCyan";
        trayfixtures::Translate(node, x, 20, 0);
        nodes.push_back(node);
    }
    const std::string tray = m_Dir.Path("three.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(tray, nodes));
    ASSERT_EQ(m_App.PrepareTray(tray, false), 1) << m_App.GetErrorText();
    ASSERT_EQ(m_App.Models().size(), 3u);
    auto measures = std::make_shared<CSlicerMeasures>();
    // A second set whose whole models were measured ahead, on the pool.
    auto ahead = std::make_shared<CSlicerMeasures>();
    std::vector<CSolidSlicer*> slicers;
    std::vector<std::unique_ptr<IEstimateModel>> shared, measuring, measuredAhead;
    // The copies stand at their own places: the bands are each view's.
    for (std::size_t m = 0; m < m_App.Models().size(); ++m) {
        CModel& model = *m_App.Models()[m];
        const int x = int(m) * 400, y = int(m) * 7;
        shared.push_back(MakeModelView(model, x, y, s.materials, 1, {}, nullptr, {}, measures));
        measuring.push_back(MakeModelView(model, x, y, s.materials, 1, {}));
        measuredAhead.push_back(MakeModelView(model, x, y, s.materials, 1, {}, nullptr, {}, ahead));
        slicers.push_back(&model.Slicer());
    }
    ahead->MeasureWhole(slicers, m_App.Pool());
    const float z = m_App.Settings().record.ResolutionZ;
    struct Range {
        const char* name;
        float lo, hi;
    };
    const Range ranges[] = {{"whole", 0, 0},
                            {"from the first layer", z, 0},
                            {"up to just above the top", 0, 20 + z / 2},
                            {"a slab", 5, 10},
                            {"whole again", z / 2, 0},
                            {"the upper half", 10, 0}};
    for (const Range& range : ranges) {
        for (std::size_t m = 0; m < shared.size(); ++m) {
            SCOPED_TRACE(std::string(range.name) + ", model " + std::to_string(m));
            Volumes a, b;
            ASSERT_TRUE(shared[m]->Volumes(range.lo, range.hi, a.channels, 2, a.grid, a.support));
            ASSERT_TRUE(
                measuring[m]->Volumes(range.lo, range.hi, b.channels, 2, b.grid, b.support));
            EXPECT_EQ(a.channels[0], b.channels[0]);
            EXPECT_EQ(a.channels[1], b.channels[1]);
            EXPECT_EQ(a.grid, b.grid);
            EXPECT_EQ(a.support, b.support);
            if (range.lo == 0 && range.hi == 0)
                EXPECT_GT(a.channels[1], 0); // the coat is measured
            Volumes c;
            ASSERT_TRUE(
                measuredAhead[m]->Volumes(range.lo, range.hi, c.channels, 2, c.grid, c.support));
            EXPECT_EQ(c.channels[0], b.channels[0]);
            EXPECT_EQ(c.channels[1], b.channels[1]);
            EXPECT_EQ(c.grid, b.grid);
            EXPECT_EQ(c.support, b.support);
        }
    }
    // The bands of a layer, asked twice: each view's at its place.
    for (const float h : {0.0001f, z, 5.0f, 11.95f, 19.95f, 25.0f}) {
        for (const int gap : {0, 3}) {
            for (int twice = 0; twice < 2; ++twice) {
                for (std::size_t m = 0; m < shared.size(); ++m) {
                    SCOPED_TRACE("height " + std::to_string(h) + ", gap " + std::to_string(gap) +
                                 ", model " + std::to_string(m));
                    PixelRect a[kMaxBands], b[kMaxBands];
                    const int n = shared[m]->Bands(h, gap, a, kMaxBands);
                    ASSERT_EQ(n, measuring[m]->Bands(h, gap, b, kMaxBands));
                    for (int i = 0; i < n; ++i) {
                        EXPECT_EQ(a[i].left, b[i].left);
                        EXPECT_EQ(a[i].top, b[i].top);
                        EXPECT_EQ(a[i].right, b[i].right);
                        EXPECT_EQ(a[i].bottom, b[i].bottom);
                    }
                    if (h == 5.0f)
                        EXPECT_EQ(n, 1);
                    if (h == 25.0f)
                        EXPECT_EQ(n, 0);
                }
            }
        }
    }
    // The smaller box is not taken for the cube.
    float c[kMaxModelChannels] = {}, grid = 0, support = 0;
    ASSERT_TRUE(shared[2]->Volumes(0, 0, c, 2, grid, support));
    EXPECT_NEAR(double(c[0]) + c[1], 8 * 8 * 12, 8 * 8 * 12 * 0.03);
    shared.clear();
    measuring.clear();
    m_App.FreeTrayResources();
}

TEST(MixDatabase, SharesOfAMixOfTheJobsMaterials) {
    fixtures::TempDir dir;
    const char* before = std::getenv("VARNO_DATA_DIR");
    const std::string saved = before ? before : "";
    setenv("VARNO_DATA_DIR", dir.Root().c_str(), 1);
    {
        std::unique_ptr<IZMManager> zm(CreateZMManager());
        std::string folder;
        ASSERT_EQ(zm->GetZentileMaterialFolder("VeroWhite", "VeroCyan", "", 1, folder), kZMOk);
        ZMUnitRecord unit;
        unit.random = true;
        unit.materialCount = 2;
        unit.materials[0] = "VeroWhite";
        unit.materials[1] = "VeroCyan";
        unit.randomShares[0] = 0.25f;
        unit.randomShares[1] = 0.75f;
        std::string error;
        ASSERT_TRUE(WriteUnitFile(folder + "Sky.zmu", unit, nullptr, 0, false, "", &error))
            << error;
    }
    const CompositionLookup lookup = MixDatabaseCompositions({"VeroWhite", "VeroCyan"});
    const std::vector<float> shares = lookup("Sky");
    if (before)
        setenv("VARNO_DATA_DIR", saved.c_str(), 1);
    else
        unsetenv("VARNO_DATA_DIR");
    ASSERT_GE(shares.size(), 4u);
    EXPECT_NEAR(shares[0], 0.25, 1e-4);
    EXPECT_NEAR(shares[1], 0.75, 1e-4);
    EXPECT_TRUE(lookup("NoSuchMix").empty());
    EXPECT_TRUE(MixDatabaseCompositions({"VeroWhite"})("Sky").empty());
}

} // namespace

} // namespace model_volumes_test
