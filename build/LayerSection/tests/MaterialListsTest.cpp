// Material parameter lists: records kept per material name, the record a
// node's material gives the scene bridge, and the record a model of a
// listed material is sliced with.
#include "LayerSection/MaterialLists.h"
#include "LayerSectionApp.h"
#include "MaterialLists.h"
#include "MeshFixtures.h"
#include "TrayFixtures.h"
#include "estimate/JobEstimate.h"
#include "estimate/MaterialEstimate.h"

#include "QxBridge/VxNode_NoUseGeom.h"
#include "_QxScene/QxNode_.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace material_lists_test {

namespace {

// t.vtf in `dir`: a block of each material, from (10, 10) 30 mm apart in X
// ("" for none named); the last coated with `lastCoat`.
bool WriteBlocksTray(const fixtures::TempDir& dir, const std::vector<std::string>& materials,
                     const std::string& lastCoat = "") {
    // The nodes name the mesh by its bare file name, so it is written into the tray's own folder.
    fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    std::vector<trayfixtures::Node> nodes;
    for (const std::string& material : materials) {
        trayfixtures::Node& n = nodes.emplace_back("block.stl");
        n.material = material;
        // The node is already in the list, hence the - 1: the first block stands at X = 10, the
        // second at 40.
        trayfixtures::Translate(n, 10 + 30 * float(nodes.size() - 1), 10, 0);
    }
    // Needs at least one material, since back() of an empty list is undefined.
    nodes.back().coat = lastCoat;
    return trayfixtures::WriteTray(dir.Path("t.vtf"), nodes);
}

// A default record with the grid suitability used as a tag, so that a test can tell which record
// it got back.
MainFrame_Var Marked(int grid) {
    MainFrame_Var r;
    r.m_iSutableforGrid = grid;
    return r;
}

TEST(MaterialLists, RecordsAreKeptByNameAndBothResetsDropEveryRecord) {
    CMaterialLists lists;
    lists.SetAdditional("VeroCyan", Marked(1));
    lists.SetAdditional("VeroCyan", Marked(2));
    lists.SetComplex("Stripes", Marked(3));
    MainFrame_Var out;
    ASSERT_TRUE(lists.Get("VeroCyan", out));
    EXPECT_EQ(int(out.m_iSutableforGrid), 2) << "the second record replaces the first";
    // The names are a plain list beside the map: setting a material twice lists it twice, though
    // one record is kept.
    EXPECT_EQ(lists.AdditionalNames(), (std::vector<std::string>{"VeroCyan", "VeroCyan"}));
    EXPECT_EQ(lists.CompositeNames(), (std::vector<std::string>{"Stripes"}));
    EXPECT_FALSE(lists.Has("verocyan")) << "names match exactly";
    // One map holds both kinds: resetting the additional materials drops
    // the composite records too.
    lists.ResetAdditional();
    EXPECT_FALSE(lists.Has("Stripes"));
    EXPECT_TRUE(lists.AdditionalNames().empty());
    // The composite's name outlives its record here, so a listed name does not prove that Get will
    // find something.
    EXPECT_EQ(lists.CompositeNames().size(), 1u);
    lists.SetAdditional("VeroCyan", Marked(4));
    // The same in the other direction: emptying the composites takes the additional material's
    // record along.
    lists.EmptyComplex();
    EXPECT_FALSE(lists.Has("VeroCyan"));
    EXPECT_TRUE(lists.CompositeNames().empty());
}

// ModelRecordFor starts from the material's own record and puts the job's resolutions into it,
// since the models of a tray share its layers. The last argument says whether the material is a
// further one, which also takes over the job type.
TEST(MaterialLists, AModelRecordKeepsTheJobsResolutions) {
    CMaterialLists lists;
    MainFrame_Var own = Marked(9);
    own.ResolutionZ = 0.5f;
    own.iJobType = 4;
    lists.SetAdditional("VeroCyan", own);
    MainFrame_Var current = trayfixtures::Record(0.03f);
    current.iJobType = 2;
    const MainFrame_Var a = ModelRecordFor(lists, "VeroCyan", current, false);
    EXPECT_EQ(int(a.m_iSutableforGrid), 9);
    EXPECT_EQ(float(a.ResolutionZ), 0.03f);
    EXPECT_EQ(float(a.ResolutionX), float(current.ResolutionX));
    EXPECT_EQ(int(a.iJobType), 4);
    const MainFrame_Var b = ModelRecordFor(lists, "VeroCyan", current, true);
    EXPECT_EQ(int(b.iJobType), 2) << "a further material prints in the job's mode";
    // VeroWhite has no record in the lists, so the record in use is the answer.
    const MainFrame_Var c = ModelRecordFor(lists, "VeroWhite", current, false);
    EXPECT_EQ(int(c.m_iSutableforGrid), int(current.m_iSutableforGrid));
}

TEST(MaterialLists, TheExportsAnswerTheSceneBridgeWithTheNodesMaterialRecord) {
    // The exports work on the application object that TheApp() returns, which outlives this test;
    // records left there by other tests would change the answers.
    ResetAdditionalLiquidParams();
    fixtures::TempDir dir;
    EngineSettings settings;
    settings.record = Marked(5);
    settings.log.folder = dir.Root();
    TheApp().ApplySettings(settings);
    MainFrame_Var cyan = Marked(6);
    SetAdditionalLiquidParams("VeroCyan", &cyan);
    EXPECT_EQ(IsAdditionalLiquidAdded("VeroCyan"), 1);
    EXPECT_EQ(IsAdditionalLiquidAdded("VeroMagenta"), 0);
    MainFrame_Var out;
    EXPECT_EQ(GetAdditionalLiquidParams("VeroCyan", &out), 1);
    EXPECT_EQ(int(out.m_iSutableforGrid), 6);
    EXPECT_EQ(GetAdditionalLiquidParams(nullptr, &out), 0);

    // The scene node carries its material as the user property VxMaterial; the bridge node made
    // over it is what GeMaterialParams reads the name from.
    QxNode_ listed, other;
    listed.SetPropertyUserData("VxMaterial", "VeroCyan");
    other.SetPropertyUserData("VxMaterial", "VeroMagenta");
    VxNode_NoUseGeom a(&listed), b(&other);
    EXPECT_EQ(int(GeMaterialParams(&a)->m_iSutableforGrid), 6);
    EXPECT_EQ(int(GeMaterialParams(&b)->m_iSutableforGrid), 5) << "the record in use";
    // A null node also gets the record in use, so callers receive a record to read here too.
    EXPECT_EQ(int(GeMaterialParams(nullptr)->m_iSutableforGrid), 5);
    ResetAdditionalLiquidParams();
    // The lookup is made anew at this call: with the lists emptied, the same node falls back to
    // the record in use.
    EXPECT_EQ(int(GeMaterialParams(&a)->m_iSutableforGrid), 5);
    // Puts default settings back, so that the record tagged 5 does not stay in the shared
    // application.
    EngineSettings plain;
    plain.log.folder = dir.Root();
    TheApp().ApplySettings(plain);
}

TEST(MaterialLists, AModelOfAListedMaterialIsSlicedWithItsRecord) {
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteBlocksTray(dir, {"VeroWhite", "VeroCyan"}));
    CLayerSectionApp app;
    EngineSettings settings;
    settings.record = trayfixtures::Record();
    settings.materials = {"VeroWhite", "VeroCyan"};
    settings.log.folder = dir.Root();
    app.ApplySettings(settings);
    // A layer height unlike the job's 0.03, to show below that the model takes the material's
    // suitability but not its layers.
    MainFrame_Var cyan = trayfixtures::Record(0.3f);
    cyan.m_iSutableforGrid = 42;
    // Has to come before PrepareTray, which makes the models and gives them their records.
    app.Materials().SetAdditional("VeroCyan", cyan);
    ASSERT_EQ(app.PrepareTray(dir.Path("t.vtf"), false), 1) << app.GetErrorText();
    ASSERT_EQ(app.Models().size(), 2u);
    EXPECT_NE(int(app.Models()[0]->Record().m_iSutableforGrid), 42);
    EXPECT_EQ(int(app.Models()[1]->Record().m_iSutableforGrid), 42);
    EXPECT_EQ(float(app.Models()[1]->Record().ResolutionZ), 0.03f);
    // The index is the material's place in settings.materials, where VeroCyan is second.
    EXPECT_EQ(app.Models()[1]->m_nMaterialIndex, 1);
}

// A reader of material records that knows a few materials by name and
// notes what it was asked.
struct Reader {
    std::map<std::string, MainFrame_Var> records;
    std::vector<std::string> asked;
    std::vector<std::string> bases; // of the last composite asked for
    // The callbacks hold a pointer to this Reader, so it must outlive the application that uses
    // them; the tests declare it before the app for that reason.
    MaterialRecordReader Make() {
        MaterialRecordReader r;
        r.material = [this](const std::string& name, MainFrame_Var& out) {
            // Noted before the lookup, so a request for an unknown material shows in the list as
            // well.
            asked.push_back(name);
            const auto it = records.find(name);
            if (it == records.end())
                return false;
            out = it->second;
            return true;
        };
        r.composite = [this](const std::vector<std::string>& b, const std::string& name,
                             MainFrame_Var& out) {
            // The prefix tells a composite request from a plain one for the same name. A mix is
            // answered whatever its name, with the tag 77.
            asked.push_back("mix:" + name);
            bases = b;
            out = Marked(77);
            return true;
        };
        return r;
    }
};

// Unlike Marked, this starts from the tray fixtures' record, so a tray can be prepared with it.
// The suitabilities are stored in 8 bits: keep them within 0 to 255.
MainFrame_Var Suited(int grid, int carpet) {
    MainFrame_Var r = trayfixtures::Record();
    r.m_iSutableforGrid = uint8_t(grid);
    r.m_iSutableforCarpet = uint8_t(carpet);
    return r;
}

TEST(MaterialParams, AddingAMaterialReadsItsRecordOnceWithTheJobsScaleFactors) {
    fixtures::TempDir dir;
    Reader reader;
    reader.records["VeroCyan"] = Suited(7, 8);
    reader.records["VeroCyan"].Scale_FactorX = 1.5f;
    // The reader does know VeroWhite, so the refusal below comes from its place as the job's first
    // material and not from a missing record.
    reader.records["VeroWhite"] = Suited(9, 9);
    CLayerSectionApp app;
    EngineSettings settings;
    settings.record = trayfixtures::Record();
    settings.record.Scale_FactorX = 1.01f;
    settings.materials = {"VeroWhite", "VeroCyan"};
    settings.composites = {"Stripes"};
    settings.materialReader = reader.Make();
    settings.log.folder = dir.Root();
    app.ApplySettings(settings);
    EXPECT_FALSE(app.AddMaterialParams(""));
    EXPECT_FALSE(app.AddMaterialParams("VeroWhite"))
        << "the job's first material has the record in use";
    EXPECT_FALSE(app.AddMaterialParams("Unknown"));
    EXPECT_TRUE(app.AddMaterialParams("VeroCyan"));
    EXPECT_FALSE(app.AddMaterialParams("VeroCyan")) << "listed already";
    // Two requests for five calls: the empty name, the first material and the repeated VeroCyan
    // are turned away before the reader is asked.
    EXPECT_EQ(reader.asked, (std::vector<std::string>{"Unknown", "VeroCyan"}));
    MainFrame_Var out;
    ASSERT_TRUE(app.Materials().Get("VeroCyan", out));
    EXPECT_EQ(int(out.m_iSutableforGrid), 7);
    // The scale factor read with the record, 1.5, gives way to the job's 1.01.
    EXPECT_FLOAT_EQ(out.Scale_FactorX, 1.01f);
    EXPECT_TRUE(app.Materials().AdditionalNames().empty()) << "stored, not listed";
}

TEST(MaterialParams, AMixIsReadOverTheJobsBaseMaterialsWhenFurtherMaterialsAreListed) {
    fixtures::TempDir dir;
    Reader reader;
    CLayerSectionApp app;
    EngineSettings settings;
    settings.record = trayfixtures::Record();
    settings.materials = {"VeroWhite", "VeroCyan"};
    settings.composites = {"Stripes"};
    settings.materialReader = reader.Make();
    settings.log.folder = dir.Root();
    app.ApplySettings(settings);
    // Makes the list of further materials non-empty, the condition for the composite reader. The
    // plain reader knows no material here, so it could not supply the mix.
    app.Materials().SetAdditional("VeroCyan", Suited(1, 1));
    // With further materials listed, the mix's record comes from the
    // composite reader over the job's materials.
    ASSERT_TRUE(app.AddMaterialParams("Stripes"));
    // The bases are the job's full list, the first material included.
    EXPECT_EQ(reader.bases, settings.materials);
    MainFrame_Var out;
    ASSERT_TRUE(app.Materials().Get("Stripes", out));
    EXPECT_EQ(int(out.m_iSutableforGrid), 77);
}

// The grid and carpet materials: the additional material most suitable for
// each, when it beats the record in use (4 + its index), else as they were.
TEST(MaterialParams, GridAndCarpetGoToTheMostSuitableAdditionalMaterial) {
    struct Row {
        int currentGrid, currentCarpet;
        std::vector<std::pair<int, int>> additional; // grid, carpet suitability
        int grid, carpet;
    };
    // In the second row the grid's best is M1 with 90 > 10, so 4 + 1 = 5, while its carpet value
    // 99 does not beat 100 and the 2 stays. In the fourth row M1 wins both, by 51 to 50 and 40 to
    // 20.
    const Row rows[] = {
        {100, 100, {{50, 50}, {90, 99}}, 1, 2}, {10, 100, {{50, 50}, {90, 99}}, 5, 2},
        {10, 10, {{50, 60}, {50, 40}}, 4, 4}, // the first of equals
        {10, 10, {{50, 20}, {51, 40}}, 5, 5},   {10, 30, {}, 1, 2},
    };
    for (const Row& row : rows) {
        fixtures::TempDir dir;
        CLayerSectionApp app;
        EngineSettings settings;
        settings.record = Suited(row.currentGrid, row.currentCarpet);
        // Start values below 4 cannot be mistaken for a chosen additional material, whose numbers
        // begin at 4.
        settings.record.Grid_Resin = 1;
        settings.record.iCarpet_Resin = 2;
        settings.log.folder = dir.Root();
        app.ApplySettings(settings);
        // The order of these calls sets the index that is added to 4: M0 gives 4, M1 gives 5.
        for (std::size_t k = 0; k < row.additional.size(); ++k)
            app.Materials().SetAdditional(
                "M" + std::to_string(k), Suited(row.additional[k].first, row.additional[k].second));
        app.SelectGridAndCarpetMaterials();
        EXPECT_EQ(int(app.Settings().record.Grid_Resin), row.grid) << row.currentGrid;
        EXPECT_EQ(int(app.Settings().record.iCarpet_Resin), row.carpet) << row.currentCarpet;
    }
}

// CarpetChannel walks the job's materials by position, leaves out the first and returns the last
// position whose carpet suitability beats the current record's 50, or 0 when there is none. The
// order in which the records were stored plays no part.
TEST(MaterialParams, TheCarpetChannelIsTheLastFurtherMaterialMoreSuitedThanTheRecordInUse) {
    CMaterialLists lists;
    lists.Store("B", Suited(0, 60));
    lists.Store("C", Suited(0, 40));
    lists.Store("A", Suited(0, 90));
    const MainFrame_Var current = Suited(0, 50);
    EXPECT_EQ(CarpetChannel(lists, {"A"}, current), 0) << "one material";
    EXPECT_EQ(CarpetChannel(lists, {"A", "B"}, current), 1);
    // C has 40, less than 50, so it does not take the channel from B although it comes later.
    EXPECT_EQ(CarpetChannel(lists, {"A", "B", "C"}, current), 1);
    EXPECT_EQ(CarpetChannel(lists, {"A", "C", "B"}, current), 2);
    // B would be suited with 60, but as the first material it does not count.
    EXPECT_EQ(CarpetChannel(lists, {"B", "C"}, current), 0);
    // A further material without a record is passed over.
    EXPECT_EQ(CarpetChannel(lists, {"B", "Unlisted"}, current), 0);
}

TEST(MaterialParams, PreparingATrayReadsTheRecordsOfItsFurtherMaterials) {
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteBlocksTray(dir, {"VeroWhite", "VeroCyan"}, "VeroMagenta"));
    Reader reader;
    // Nothing is put into the lists by hand in this test: the record has to reach the model
    // through the reader during PrepareTray.
    reader.records["VeroCyan"] = Suited(120, 130);
    reader.records["VeroCyan"].ResolutionZ = 0.5f;
    CLayerSectionApp app;
    EngineSettings settings;
    settings.record = trayfixtures::Record();
    settings.materials = {"VeroWhite", "VeroCyan"};
    settings.materialReader = reader.Make();
    settings.log.folder = dir.Root();
    app.ApplySettings(settings);
    // The reader has no record for the coat's material, and the preparation succeeds all the same.
    ASSERT_EQ(app.PrepareTray(dir.Path("t.vtf"), false), 1) << app.GetErrorText();
    EXPECT_EQ(int(app.Models()[1]->Record().m_iSutableforGrid), 120);
    EXPECT_EQ(float(app.Models()[1]->Record().ResolutionZ), 0.03f) << "the job's layers";
    EXPECT_NE(std::find(reader.asked.begin(), reader.asked.end(), "VeroMagenta"),
              reader.asked.end())
        << "a coat's record is read too";
    EXPECT_EQ(std::count(reader.asked.begin(), reader.asked.end(), "VeroCyan"), 1);
}

// A job whose tray one lamp can cure takes its mode's one-lamp variant.
TEST(MaterialParams, ATrayOneLampCanCureTakesTheOneLampVariantOfItsMode) {
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteBlocksTray(dir, {""}));
    struct Row {
        int lamps;
        float partX; // the block is 12 mm long
        // The one-lamp variant is the mode + 8: 2 becomes 10 and 1 becomes 9. Mode 10 is one
        // already and 255 stays. With lamps 0 the sizes decide: the 12 mm block reaches a limit of
        // 10 but not one of 13.
        int mode, after;
    } rows[] = {
        {1, -1, 2, 10}, {1, -1, 10, 10}, {1, -1, 255, 255}, {0, -1, 1, 1},
        {0, 10, 1, 9},  {0, 13, 0, 0},   {2, -1, 4, 4},
    };
    CMaterialLists lists;
    for (const Row& row : rows) {
        EngineSettings settings;
        settings.record = trayfixtures::Record();
        settings.record.iUseLamps = uint8_t(row.lamps);
        // -1 switches a limit off, which leaves the part's X length as the one size that can
        // decide.
        settings.record.fMinTrayX_1Lamp = settings.record.fMinTrayY_1Lamp = -1;
        settings.record.fMinPartX_1Lamp = row.partX;
        settings.record.fMinPartY_1Lamp = -1;
        settings.record.iJobType = uint8_t(row.mode);
        // The result tells whether the mode was changed, not whether one lamp will do: mode 10
        // with one lamp returns false.
        EXPECT_EQ(ApplySingleLampMode(settings, lists, dir.Path("t.vtf")), row.after != row.mode)
            << row.lamps << " " << row.mode;
        EXPECT_EQ(int(settings.record.iJobType), row.after) << row.lamps << " " << row.mode;
    }
}

// A grid material loaded beyond the job's channels becomes the job's next
// channel (the grid then prints there); the next preparation starts from the
// job's materials as given.
TEST(MaterialParams, AGridMaterialBeyondTheJobsChannelsBecomesItsNextChannel) {
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteBlocksTray(dir, {"VeroWhite", "VeroCyan"}));
    Reader reader;
    CLayerSectionApp app;
    EngineSettings settings;
    // 100 lies between the cyan's 10 and the black's 200, so the black alone can displace the
    // record in use.
    settings.record = Suited(100, 100);
    settings.materials = {"VeroWhite", "VeroCyan"};
    settings.materialReader = reader.Make();
    settings.log.folder = dir.Root();
    app.ApplySettings(settings);
    Machine_Var machine{};
    struct Row {
        int blackGrid, blackCarpet;
        std::vector<std::string> materials;
        int grid, carpet;
    };
    // VeroBlack is the second additional material, hence 4 + 1 = 5 for the grid or the carpet it
    // wins. It joins the job's materials in both cases; where it wins neither, the job keeps its
    // two.
    const Row rows[] = {
        {200, 0, {"VeroWhite", "VeroCyan", "VeroBlack"}, 5, 0},
        {0, 0, {"VeroWhite", "VeroCyan"}, 0, 0},
        {0, 200, {"VeroWhite", "VeroCyan", "VeroBlack"}, 0, 5},
    };
    for (const Row& row : rows) {
        // Emptied and filled again in the same order for each row, because the index behind the 5
        // counts from the first additional material.
        app.Materials().ResetAdditional();
        app.Materials().SetAdditional("VeroCyan", Suited(10, 10));
        app.Materials().SetAdditional("VeroBlack", Suited(row.blackGrid, row.blackCarpet));
        ASSERT_EQ(app.PrepareTray(dir.Path("t.vtf"), false), 1) << app.GetErrorText();
        const MainFrame_Var& r = app.Settings().record;
        EXPECT_EQ(int(r.Grid_Resin), row.grid) << row.blackGrid;
        EXPECT_EQ(int(r.iCarpet_Resin), row.carpet) << row.blackCarpet;
        EXPECT_EQ(app.Settings().materials, row.materials) << row.blackGrid;
        // The job's materials beyond the first: 2 once the black has joined, otherwise 1.
        const int extra = int(row.materials.size()) - 1;
        EXPECT_EQ(EngineEstimateSettings(app, machine).extraMaterials, extra);
        // A choice of 5 maps to channel 2, the black's place in the extended list, and 0 stays
        // channel 0. The last argument asks for the carpet instead of the grid.
        EXPECT_EQ(GridChannel(r, extra, false), row.grid > 3 ? 2 : 0);
        EXPECT_EQ(GridChannel(r, extra, true), row.carpet > 3 ? 2 : 0);
        EXPECT_EQ(app.Planes().Count(), 6);
        // Releases the tray before the next row prepares it again.
        app.FreeTrayResources();
        // (The record in use chose nothing of its own for the next row.)
        app.ApplySettings(settings);
    }
    // Once the black is no longer loaded, the job is its two materials again.
    app.Materials().SetAdditional("VeroBlack", Suited(200, 0));
    ASSERT_EQ(app.PrepareTray(dir.Path("t.vtf"), false), 1) << app.GetErrorText();
    // The third material was added to the application's settings; the local settings still hold
    // two, and the comparison below relies on that.
    ASSERT_EQ(app.Settings().materials.size(), 3u);
    app.Materials().ResetAdditional();
    app.Materials().SetAdditional("VeroCyan", Suited(10, 10));
    ASSERT_EQ(app.PrepareTray(dir.Path("t.vtf"), false), 1) << app.GetErrorText();
    EXPECT_EQ(app.Settings().materials, settings.materials);
    // A job of one material prints its grid in that material.
    settings.materials = {"VeroWhite"};
    app.ApplySettings(settings);
    app.Materials().SetAdditional("VeroBlack", Suited(200, 200));
    // The black beats the record in use for both grid and carpet, yet the list of materials does
    // not grow.
    app.SelectGridAndCarpetMaterials();
    EXPECT_EQ(app.Settings().materials.size(), 1u);
}

// One UV lamp: the record in use, then the models' records with the tray's
// and the models' sizes (the tray is 100 x 80 mm, the block 12 x 8 mm).
TEST(MaterialParams, TheSingleLampDecisionFollowsTheRecordsAndTheSizes) {
    struct Row {
        int lamps;
        float trayX, trayY, partX, partY;
        int answer, mode;
    };
    // A limit is met when the size reaches it: tray X 100 meets 50 but not 150, block Y 8 meets 7
    // but not 9. The mode is 2 where a tray limit is set, whatever the answer, and 0 where there
    // are just part limits or none.
    const Row rows[] = {
        {1, -1, -1, -1, -1, 1, 0}, {2, -1, -1, -1, -1, 0, 2},  {0, -1, -1, -1, -1, 0, 0},
        {0, 50, -1, -1, -1, 1, 2}, {0, 150, 90, -1, -1, 0, 2}, {0, -1, 70, -1, -1, 1, 2},
        {0, -1, -1, 10, -1, 1, 0}, {0, -1, -1, 13, 9, 0, 0},   {0, -1, -1, -1, 7, 1, 0},
    };
    fixtures::TempDir dir;
    ASSERT_TRUE(WriteBlocksTray(dir, {""}));
    for (const Row& row : rows) {
        CLayerSectionApp app;
        EngineSettings settings;
        settings.record = trayfixtures::Record();
        settings.record.iUseLamps = row.lamps;
        settings.record.fMinTrayX_1Lamp = row.trayX;
        settings.record.fMinTrayY_1Lamp = row.trayY;
        settings.record.fMinPartX_1Lamp = row.partX;
        settings.record.fMinPartY_1Lamp = row.partY;
        // Lower and upper bound for X, Y and Z in turn; this gives the tray limits the 100 x 80 mm
        // they are compared with.
        const float box[6] = {0, 100, 0, 80, 0, 50};
        std::copy(std::begin(box), std::end(box), settings.trayBox);
        settings.log.folder = dir.Root();
        app.ApplySettings(settings);
        EXPECT_EQ(app.UseSingleUV(dir.Path("t.vtf")), row.answer)
            << row.lamps << " " << row.trayX << " " << row.trayY << " " << row.partX << " "
            << row.partY;
        EXPECT_EQ(app.LampMode(), row.mode) << row.lamps << " " << row.trayX;
    }
    // An application without settings, asked about a tray that cannot be read, answers no.
    CLayerSectionApp app;
    EXPECT_EQ(app.UseSingleUV(dir.Path("missing.vtf")), 0);
}

} // namespace

} // namespace material_lists_test
