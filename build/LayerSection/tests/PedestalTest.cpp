// Models are lifted onto the pedestal before they are sliced: each model (an
// assembly as a whole) whose lowest point lies below the pedestal's top.
#include "Pedestal.h"
#include "WorkerPool.h"

#include "MeshFixtures.h"
#include "TrayFixtures.h"

#include <gtest/gtest.h>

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

} // namespace
