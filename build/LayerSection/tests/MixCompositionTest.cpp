// Models of a composite (material-mix) material: the engine splits each
// layer of such a model over the job's material planes through the mix
// server. The reference slices the model with the slicer alone, splits it
// with a server object of its own and resolves the planes pixel by pixel.
#include "CompositionFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayFixtures.h"

#include "ZMManager/IZMManager.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mix_composition_test {

namespace {

using namespace composefixtures;
using trayfixtures::Node;

const char* const kWhite = "Rigid White";
const char* const kBlack = "Rigid Black";

std::shared_ptr<IZMManager> Server() {
    return std::shared_ptr<IZMManager>(
        CreateZMManagerAt(std::string(VARNO_SOURCE_DIR) + "/testdata/mixdb/ZMDesign", 1));
}

class MixComposition : public BlockAndArchTest {
protected:
    EngineSettings Settings(int threads) {
        EngineSettings s;
        s.record = trayfixtures::Record(0.1f);
        s.threads = threads;
        s.materials = {kWhite, kBlack};
        s.mixServer = Server();
        s.log.folder = m_Dir.Root();
        // A small tray keeps the per-pixel references quick.
        const float box[6] = {0, 80, 0, 70, 0, 50};
        std::copy(std::begin(box), std::end(box), s.trayBox);
        return s;
    }

    // A block of the mix and an arch of the second material beside it.
    std::vector<Node> Nodes(const char* mix) {
        Node a{"block.stl"}, b{"arch.stl"};
        a.material = mix;
        b.material = kBlack;
        trayfixtures::Translate(a, 20, 30, 0);
        trayfixtures::StandUp(b, 50.5f, 45.2f, 0);
        return {a, b};
    }
};

TEST_F(MixComposition, AMixModelIsSplitOverTheMaterialPlanesAsTheMixServerSplitsItsSlice) {
    CLayerSectionApp app;
    app.ApplySettings(Settings(2));
    const std::vector<Node> nodes = Nodes("Stripes");
    ASSERT_EQ(app.PrepareTray(Tray("mix.vtf", nodes), false), 1) << app.GetErrorText();
    const CLayerPlanes& planes = app.Planes();
    ASSERT_EQ(planes.Count(), 6);
    const MainFrame_Var r = trayfixtures::Record(0.1f);
    DirectSlicer da(m_Dir.Path(nodes[0].file), nodes[0].matrix, r, false);
    DirectSlicer db(m_Dir.Path(nodes[1].file), nodes[1].matrix, r, false);
    auto reference = Server();
    std::vector<std::string> job = {kWhite, kBlack};
    ASSERT_EQ(reference->SetJobParametersEx(job, r.ResolutionX, r.ResolutionY, r.ResolutionZ),
              kZMOk);
    int split[2] = {0, 0};
    // Slice 0 lies at half a layer: the first layer is never split.
    for (int s : {0, 1, 7, 30, 49}) {
        app.SetCurrentSlice(s);
        const float z = app.SliceHeight(s);
        ASSERT_EQ(app.AssemblyTray(), 1) << s << ": " << app.GetErrorText();
        DirectSlice a = da.At(z);
        const DirectSlice& b = db.At(z);
        DirectSlice second = a; // the mix's pixels of the second material
        std::fill(second.planes[0].begin(), second.planes[0].end(), 0);
        if (s > 0) {
            uint8_t* models[2] = {a.planes[0].data(), second.planes[0].data()};
            ASSERT_EQ(reference->ProcessModelSliceEx("Stripes", (a.width + 31) & ~31, a.rows, z,
                                                     models, a.planes[2].data()),
                      kZMOk);
        }
        const int w = planes.Width(), h = planes.Height();
        Image m0(w, h), m3(w, h), grid(w, h), supp(w, h), mixFirst(w, h), mixSecond(w, h);
        PlaceFlipped(m0, a, 0);
        PlaceFlipped(mixFirst, a, 0);
        PlaceFlipped(m3, second, 0);
        PlaceFlipped(mixSecond, second, 0);
        PlaceFlipped(m3, b, 0);
        for (const DirectSlice* d : {static_cast<const DirectSlice*>(&a), &b}) {
            PlaceFlipped(grid, *d, 1);
            PlaceFlipped(supp, *d, 2);
        }
        const auto [e0, e1, e2, e3] = ResolvePlanes(m0, m3, grid, supp);
        if (s > 0)
            for (std::size_t i = 0; i < m0.px.size(); ++i) {
                split[0] += mixFirst.px[i];
                split[1] += mixSecond.px[i];
            }
        EXPECT_TRUE(FromPlane(planes.Plane(0), w, h).px == e0.px) << "plane 0, slice " << s;
        EXPECT_TRUE(FromPlane(planes.Plane(1), w, h).px == e1.px) << "plane 1, slice " << s;
        EXPECT_TRUE(FromPlane(planes.Plane(2), w, h).px == e2.px) << "plane 2, slice " << s;
        EXPECT_TRUE(FromPlane(planes.Plane(3), w, h).px == e3.px) << "plane 3, slice " << s;
    }
    // The mix gave pixels to both materials.
    EXPECT_GT(split[0], 0);
    EXPECT_GT(split[1], 0);
}

TEST_F(MixComposition, ARandomMixComposesTheSameLayersOnOneAndEightWorkers) {
    const std::string tray = Tray("smudge.vtf", Nodes("Smudge"));
    std::vector<std::vector<uint8_t>> results[2];
    for (int i = 0; i < 2; ++i) {
        CLayerSectionApp app;
        app.ApplySettings(Settings(i == 0 ? 1 : 8));
        ASSERT_EQ(app.PrepareTray(tray, false), 1) << app.GetErrorText();
        for (int s = 0; s < app.NumberOfSlices(); s += 4) {
            app.SetCurrentSlice(s);
            ASSERT_EQ(app.AssemblyTray(), 1) << s << ": " << app.GetErrorText();
            results[i].push_back(planebytes::Layer(app.Planes()));
        }
    }
    ASSERT_GT(results[0].size(), 10u);
    EXPECT_TRUE(results[0] == results[1]);
}

TEST_F(MixComposition, AMixTheDatabaseDoesNotKnowFailsTheLayerInsteadOfPrintingTheFirstMaterial) {
    EngineSettings s = Settings(2);
    s.composites = {"Stripes", "Moonlight"};
    CLayerSectionApp app;
    app.ApplySettings(s);
    ASSERT_EQ(app.PrepareTray(Tray("unknown.vtf", Nodes("Moonlight")), false), 1)
        << app.GetErrorText();
    // The first layer keeps a mix whole; the second asks the database.
    app.SetCurrentSlice(0);
    EXPECT_EQ(app.AssemblyTray(), 1) << app.GetErrorText();
    app.SetCurrentSlice(1);
    EXPECT_EQ(app.AssemblyTray(), 0);
    EXPECT_EQ(app.GetErrorCode(), kErrComposeFailed);
    EXPECT_NE(app.GetErrorText().find("Unknown material Moonlight"), std::string::npos)
        << app.GetErrorText();
}

TEST(CompositeMaterials, GenericIsNeverAMixAndNamesMatchInAnyCase) {
    const std::vector<std::string> composites = {"Stripes", "Generic", "Smudge"};
    EXPECT_TRUE(IsCompositeMaterial(composites, "stripes"));
    EXPECT_TRUE(IsCompositeMaterial(composites, "SMUDGE"));
    EXPECT_FALSE(IsCompositeMaterial(composites, "generic"));
    EXPECT_FALSE(IsCompositeMaterial(composites, "GENERIC"));
    EXPECT_FALSE(IsCompositeMaterial(composites, "Rigid White"));
    EXPECT_FALSE(IsCompositeMaterial(composites, ""));
}

// The job's mixes are those the database keeps for the printer model when it
// keeps some apart ("Station 500" has a folder of its own), else the common
// ones.
TEST_F(MixComposition, TheJobsMixesAreThoseOfThePrinterModel) {
    struct Row {
        const char* machine;
        const char* listed;
        const char* unlisted;
    } rows[] = {{"Station 500", "Night", "Stripes"}, {"Station 900", "Stripes", "Night"}};
    for (const Row& row : rows) {
        CLayerSectionApp app;
        EngineSettings s = Settings(1);
        s.machineName = row.machine;
        app.ApplySettings(s);
        const std::vector<std::string> mixes = app.LoadCompositeMaterialList({kWhite, kBlack});
        EXPECT_NE(std::find(mixes.begin(), mixes.end(), row.listed), mixes.end()) << row.machine;
        EXPECT_EQ(std::find(mixes.begin(), mixes.end(), row.unlisted), mixes.end()) << row.machine;
        EXPECT_EQ(app.CompositeMaterials(), mixes);
    }
    // The name is the whole process's: the other tests use the common mixes.
    Server()->sMhneName("");
}

} // namespace

} // namespace mix_composition_test
