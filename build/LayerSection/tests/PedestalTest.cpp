// Models are lifted onto the pedestal before they are sliced: each model (an
// assembly as a whole) whose lowest point lies below the pedestal's top. A
// run that starts on the pedestal has its models slice one layer first.
#include "Pedestal.h"
#include "LayerSectionApp.h"
#include "PlaneBytes.h"
#include "WorkerPool.h"

#include "MeshFixtures.h"
#include "TrayFixtures.h"

#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

namespace pedestal_test {

namespace {

ModelSource Source(const std::string& path, float z) {
    ModelSource m;
    m.path = path;
    m.name = "m";
    m.matrix[14] = z;
    return m;
}

TEST(Pedestal, ModelsBelowItsTopStandOnItAndAssembliesMoveAsAWhole) {
    fixtures::TempDir dir;
    // A cube from z = 0 to 2, and one whose lowest point is 1 mm below its
    // origin.
    const std::string cube = fixtures::WriteFile(
        dir.Path("cube.stl"), fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 2, 2, 2)));
    const std::string sunk = fixtures::WriteFile(
        dir.Path("sunk.stl"), fixtures::BinaryStl(fixtures::MakeBox(0, 0, -1, 2, 2, 1)));
    std::vector<ModelSource> models = {
        Source(cube, 0),    // 0: on the floor: up by the pedestal
        Source(cube, 0.8f), // 1: above the pedestal: stays
        Source(cube, 0.3f), // 2: partly in the pedestal: onto it
        Source(sunk, 0.5f), // 3: below the floor: onto the pedestal
        Source(cube, 0),    // 4: assembly part on the floor
        Source(cube, 2),    // 5: its other part, higher: moves with it
        Source(cube, 0.5f), // 6: laid on the pedestal already
        Source(cube, 0),    // 7: excluded: not built, not moved
    };
    models[7].excluded = true;
    AssemblyGroup assembly;
    assembly.id = "A";
    assembly.members = {4, 5};
    CWorkerPool pool(2);
    std::string name, error;
    ASSERT_TRUE(LiftOntoPedestal(models, {assembly}, 0, 0.5, pool, name, error)) << error;
    const float want[] = {0.5f, 0.8f, 0.5f, 1.5f, 0.5f, 2.5f, 0.5f, 0};
    for (std::size_t i = 0; i < models.size(); ++i)
        EXPECT_NEAR(models[i].matrix[14], want[i], 1e-5) << "model " << i;

    // A tray floor above 0 lifts to the pedestal on it; no pedestal, no lift.
    std::vector<ModelSource> raised = {Source(cube, 1)};
    ASSERT_TRUE(LiftOntoPedestal(raised, {}, 2, 0.5, pool, name, error));
    EXPECT_NEAR(raised[0].matrix[14], 2.5f, 1e-5);
    ASSERT_TRUE(LiftOntoPedestal(raised, {}, 0, 0, pool, name, error));
    EXPECT_NEAR(raised[0].matrix[14], 2.5f, 1e-5);

    // A model file that cannot be read is named.
    std::vector<ModelSource> gone = {Source(dir.Path("gone.stl"), 0)};
    gone[0].name = "gone";
    EXPECT_FALSE(LiftOntoPedestal(gone, {}, 0, 0.5, pool, name, error));
    EXPECT_EQ(name, "gone");
    EXPECT_FALSE(error.empty());
}

TEST(Pedestal, ThePartsTopLosesWhatThePedestalHasBeyondWholeLayers) {
    MainFrame_Var r = trayfixtures::Record(0.1f);
    r.doPedestal = 1;
    const struct {
        float thickness;
        double top;
    } rows[] = {{0.55f, 5.5}, {0.58f, 5.47}, {0.6f, 5.55}, {0, 5.55}};
    for (const auto& row : rows) {
        r.PedestThick = row.thickness;
        EXPECT_NEAR(PartsTop(5.55, r), row.top, 1e-5) << row.thickness;
    }
    r.doPedestal = 0;
    r.PedestThick = 0.55f;
    EXPECT_NEAR(PartsTop(5.55, r), 5.55, 1e-9);
    EXPECT_EQ(PedestalThickness(r), 0.0f);
}

// A model that notes the heights and types it is asked for and fails from a
// height on.
class NotingModel : public CModel {
public:
    using CModel::CModel;
    int RenderSlice(float z, int type) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            asked.emplace_back(z, type);
        }
        return z > failFrom ? 0 : CModel::RenderSlice(z, type);
    }
    static inline std::mutex mutex;
    static inline std::vector<std::pair<float, int>> asked;
    static inline float failFrom = 1e9f;
};

std::vector<std::pair<float, int>> TakeAsked() {
    std::lock_guard<std::mutex> lock(NotingModel::mutex);
    return std::exchange(NotingModel::asked, {});
}

std::vector<uint8_t> Layer(const CLayerSectionApp& app) {
    return planebytes::Layer(app.Planes());
}

// The first layer of a run on a pedestal is preceded by slice 0 composed one
// layer up (the slicers start on it, under the first layer's long wait); the
// layer asked for follows at its own height, as it would without it. Later
// layers, and runs not starting on the pedestal, are asked for alone.
TEST(Pedestal, TheFirstLayerOfARunOnThePedestalFollowsSliceZeroOneLayerUp) {
    const float t = 0.1f;
    const struct {
        const char* name;
        bool pedestal;
        int first;      // the run's first slice
        float failFrom; // the model fails above this height
        bool warmUp;    // slice 0 at 1.5 layers comes first
        int result;     // of the first layer
    } rows[] = {
        {"on the pedestal", true, 0, 1e9f, true, 1},
        {"a run from a higher pedestal layer", true, 3, 1e9f, true, 1},
        {"a run from above the pedestal", true, 10, 1e9f, false, 1},
        {"no pedestal", false, 0, 1e9f, false, 1},
        {"a warm-up that fails ends the layer", true, 0, 0.1f, true, 0},
    };
    fixtures::TempDir dir;
    ASSERT_TRUE(trayfixtures::WriteOneBlockTray(dir));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EngineSettings settings;
        settings.record = trayfixtures::Record(t);
        settings.record.doPedestal = row.pedestal ? 1 : 0;
        settings.record.PedestThick = 0.55f;
        settings.threads = 2;
        // Each layer on request: the heights asked are those of the layers.
        settings.composeAhead = false;
        settings.log.folder = dir.Root();
        const float box[6] = {0, 40, 0, 30, 0, 20};
        std::copy(std::begin(box), std::end(box), settings.trayBox);
        CLayerSectionApp app;
        app.ApplySettings(settings);
        app.SetModelFactory(
            [](const ModelSource& s, const MainFrame_Var& r, const ModelContext& c) {
                return std::make_unique<NotingModel>(s, r, c);
            });
        NotingModel::failFrom = row.failFrom;
        ASSERT_EQ(app.PrepareTray(dir.Path("tray.vtf"), false), 1) << app.GetErrorText();
        TakeAsked();
        const int pedestalType = row.pedestal ? 5 : -1;
        const float z = app.SliceHeight(row.first);
        app.SetCurrentSlice(row.first);
        ASSERT_EQ(app.AssemblyTray(), row.result) << app.GetErrorText();
        std::vector<std::pair<float, int>> want;
        if (row.warmUp)
            want.emplace_back(app.SliceHeight(1), 5);
        if (row.result == 1)
            want.emplace_back(z, z < 0.6f ? pedestalType : -1);
        const auto asked = TakeAsked();
        ASSERT_EQ(asked.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(asked[i].first, want[i].first, 1e-5) << i;
            EXPECT_EQ(asked[i].second, want[i].second) << i;
        }
        if (row.result != 1) {
            EXPECT_EQ(app.GetErrorCode(), kErrComposeFailed);
            EXPECT_EQ(app.GetStatus(), kJobError);
            continue;
        }
        // The layer asked for stays the current one.
        EXPECT_EQ(app.GetCurrSlice(), row.first);
        EXPECT_FLOAT_EQ(app.CurrentHeight(), z);
        const std::vector<uint8_t> first = Layer(app);
        // The next layers are asked for alone.
        for (int s = row.first + 1; s <= row.first + 2; ++s) {
            app.SetCurrentSlice(s);
            ASSERT_EQ(app.AssemblyTray(), 1) << s << ": " << app.GetErrorText();
            ASSERT_EQ(TakeAsked().size(), 1u) << s;
        }
        // The first layer again, later in the run: as the warm-up left it.
        app.SetCurrentSlice(row.first);
        ASSERT_EQ(app.AssemblyTray(), 1) << app.GetErrorText();
        EXPECT_TRUE(Layer(app) == first);
        ASSERT_EQ(TakeAsked().size(), 1u);
        // A new run starts with a warm-up again.
        app.StartFirstLayer();
        app.SetCurrentSlice(row.first);
        ASSERT_EQ(app.AssemblyTray(), 1) << app.GetErrorText();
        EXPECT_EQ(TakeAsked().size(), row.warmUp ? 2u : 1u);
        EXPECT_TRUE(Layer(app) == first);
    }
}

} // namespace

} // namespace pedestal_test
