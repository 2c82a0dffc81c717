// The tray's build settings kept in its scene: the tray parameters written to
// a tray file and read back, one model's settings, the tray's materials and
// job type.
#include "ConfigFixture.h"

#include "VxBuildProperies/SceneExports.h"
#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include "QxBridge/QxBridge.h"
#include "QxBridge/VxSceneNoUseGeom.h"
#include "_QxScene/QxNode_.h"

#include <cmath>
#include <functional>

namespace scene_settings_test {

namespace {

// The light scene, counting what is written into its user data.
class CCountingScene : public VxSceneNoUseGeom {
public:
    // Being an override, this also counts writes made through a base class pointer, which is how
    // the code under test reaches the scene. Writes by the tests themselves count too, and nothing
    // resets the counter, so a test compares it with an earlier reading.
    QxError SetUserData(const char* section, const char* key, const char* value) override {
        ++m_nWrites;
        return VxSceneNoUseGeom::SetUserData(section, key, value);
    }
    QxNode_* Root() { return static_cast<QxScene_*>(GetSceneInfo())->GetFirstTopNode(); }
    // The result code of GetUserData is dropped, so a failed read shows up only as a text that
    // differs from the expected one.
    std::string Value(const char* section, const char* key) {
        std::string text;
        GetUserData(section, key, text);
        return text;
    }
    int m_nWrites = 0;
};

// Gives each test a new, empty scene and the copied configuration. The functions under test mostly
// find the scene through SetScene and not through an argument, so what a test puts into m_Scene is
// what they read.
class SceneSettingsTest : public ConfigFixture {
protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        CopyFixture();
        // A failure here is fatal, so the test body does not run without an open scene.
        ASSERT_EQ(m_Scene.OpenNewModelFile(""), QxErrorNone);
        SetScene(&m_Scene);
    }
    void TearDown() override {
        // The scene is a member of the fixture and dies with it, so the global pointer has to be
        // cleared before that.
        SetScene(nullptr);
        ConfigFixture::TearDown();
    }
    // Appends the model as the last child, so the order of the calls is the order of the children.
    // The clone test relies on this for its first child.
    QxNode_* AddModel(QxNode_* parent, const char* file) {
        return parent->InsertFile((m_Root / file).c_str(), nullptr, nullptr, QxNode_::kAfterLast);
    }
    CCountingScene m_Scene;
};

// Values that the tray's texts ("%.2f", "%.3f", "%f") carry exactly.
MainFrame_Var TrayRecord(MainFrame_Var f) {
    f.SendCarpet = 2;
    f.CarpetThicken = 0.25f;
    f.CarpetHeight = 0.125f;
    f.protector_XY = 0.5f;
    f.protector_Z = 0.375f;
    f.top_protector_Z = 3;
    f.Carpet_grid_width = 0.75f;
    f.Carpet_grid_type = 2;
    f.separatePedestal = 0.125f;
    f.doPedestal = 1;
    f.PedestThick = 1.5f;
    f.Style = 2;
    // Entries 0 and 3 are both read back from the one text "Thick Matte", so they have to be equal
    // here for the round trip to match.
    f.thickening_model[0] = f.thickening_model[3] = 0.25f;
    f.thickening_supp[0] = f.thickening_supp[3] = 0.5f;
    f.thick_cover[0] = 12;
    f.thickening_model[1] = 0.125f;
    f.thickening_supp[1] = 0.375f;
    f.thick_cover[1] = 7;
    f.thickening_supp[2] = 0.625f;
    f.thickening_model[2] = 0;
    f.min_vert_angle[3] = 45.5f;
    f.min_vert_angle[0] = f.min_vert_angle[1] = 30.25f;
    f.Type_support = 1;
    f.Grid_style = 2;
    f.Grid_Resin = 1;
    // The tray stores only the text "600". ResolutionY is worked out again on reading as 25.4 /
    // 600, about 0.0423, so the two fields have to agree here.
    f.BuildResY = 600;
    f.ResolutionY = 25.4f / 600;
    // Scaling by k gives each field another value in each of the three grids, so a mixed-up index
    // shows: Grid_widthY is 0.5, 1 and 1.5. Inside one grid the scaled values all differ, so two
    // swapped fields show as well. Multiples of 0.25 survive two decimals without rounding.
    for (int g = 0; g < 3; ++g) {
        const float k = float(g + 1);
        f.Grid_type[g] = g + 1;
        f.do_Fine_grid[g] = g & 1;
        f.Grid_widthX[g] = 0.25f * k;
        f.Grid_widthY[g] = 0.5f * k;
        f.Grid_widthZ[g] = 0.75f * k;
        f.Grid_spaceX[g] = 1.25f * k;
        f.Grid_spaceY[g] = 1.5f * k;
        f.Grid_spaceZ[g] = 1.75f * k;
        f.FineGrid_space[g] = 2.25f * k;
        f.FineGrid_width[g] = 2.5f * k;
        f.Fine_grid_outline[g] = 2.75f * k;
        f.Fine_grid_outline_z[g] = 3.25f * k;
        f.Interf_widthX[g] = 3.5f * k;
        f.Interf_widthZDown[g] = 3.75f * k;
        f.Interf_widthZUp[g] = 4.25f * k;
    }
    f.PedestalGrid_widthX = 0.25f;
    f.PedestalGrid_widthY = 0.5f;
    f.PedestalGrid_widthZ = 0.75f;
    f.PedestalGrid_spaceX = 1.25f;
    f.PedestalGrid_spaceY = 1.5f;
    f.PedestalGrid_spaceZ = 1.75f;
    f.CanDoReinforcedPedestal = 1;
    f.DoReinforcedPedestal = 1;
    return f;
}

// Every field the tray carries, by name.
struct Field {
    const char* name;
    // Integers and floats both widen to double without loss, so the round trip can be compared
    // exactly and needs no tolerance.
    std::function<double(const MainFrame_Var&)> get;
};

// Only what is listed here is compared after the round trip. A new tray field therefore needs an
// entry here as well as a distinct value in TrayRecord.
std::vector<Field> TrayFields() {
    std::vector<Field> fields = {
        {"SendCarpet", [](auto& f) { return f.SendCarpet; }},
        {"CarpetThicken", [](auto& f) { return f.CarpetThicken; }},
        {"CarpetHeight", [](auto& f) { return f.CarpetHeight; }},
        {"protector_XY", [](auto& f) { return f.protector_XY; }},
        {"protector_Z", [](auto& f) { return f.protector_Z; }},
        {"top_protector_Z", [](auto& f) { return f.top_protector_Z; }},
        {"Carpet_grid_width", [](auto& f) { return f.Carpet_grid_width; }},
        {"Carpet_grid_type", [](auto& f) { return f.Carpet_grid_type; }},
        {"separatePedestal", [](auto& f) { return f.separatePedestal; }},
        {"doPedestal", [](auto& f) { return f.doPedestal; }},
        {"PedestThick", [](auto& f) { return f.PedestThick; }},
        {"Style", [](auto& f) { return f.Style; }},
        {"BuildResY", [](auto& f) { return f.BuildResY; }},
        {"ResolutionY", [](auto& f) { return f.ResolutionY; }},
        {"Type_support", [](auto& f) { return f.Type_support; }},
        {"Grid_style", [](auto& f) { return f.Grid_style; }},
        {"Grid_Resin", [](auto& f) { return f.Grid_Resin; }},
        {"thick_cover[1]", [](auto& f) { return f.thick_cover[1]; }},
        {"thickening_supp[2]", [](auto& f) { return f.thickening_supp[2]; }},
        {"PedestalGrid_spaceZ", [](auto& f) { return f.PedestalGrid_spaceZ; }},
        {"PedestalGrid_widthX", [](auto& f) { return f.PedestalGrid_widthX; }},
        {"DoReinforcedPedestal", [](auto& f) { return f.DoReinforcedPedestal; }},
    };
    // The index is captured by value because the getters outlive the loop. The entries share one
    // name, so a failure message does not tell the index.
    for (int i = 0; i < 4; ++i)
        fields.push_back({"thickening_model", [i](auto& f) { return f.thickening_model[i]; }});
    for (int i : {0, 1, 3}) // the minimum gloss angle (2) is not the tray's
        fields.push_back({"min_vert_angle", [i](auto& f) { return f.min_vert_angle[i]; }});
    for (int g = 0; g < 3; ++g) {
        fields.push_back({"Grid_type", [g](auto& f) { return f.Grid_type[g]; }});
        fields.push_back({"do_Fine_grid", [g](auto& f) { return f.do_Fine_grid[g]; }});
        fields.push_back({"Grid_widthY", [g](auto& f) { return f.Grid_widthY[g]; }});
        fields.push_back({"Grid_spaceZ", [g](auto& f) { return f.Grid_spaceZ[g]; }});
        fields.push_back(
            {"Fine_grid_outline_z", [g](auto& f) { return f.Fine_grid_outline_z[g]; }});
        fields.push_back({"Interf_widthZDown", [g](auto& f) { return f.Interf_widthZDown[g]; }});
        fields.push_back({"Interf_widthZUp", [g](auto& f) { return f.Interf_widthZUp[g]; }});
    }
    return fields;
}

// Follows the record along its whole path: into the process with SetMainFrmVar, into the scene's
// user data with SaveTrayParams, through a file, and back with LoadTrayParams into a new record.
TEST_F(SceneSettingsTest, TrayParametersGoThroughATrayFileAndBack) {
    MainFrame_Var current;
    GetMainFrameVar(&current, nullptr);
    const MainFrame_Var tray = TrayRecord(current);
    SetMainFrmVar(&tray, nullptr);
    EXPECT_TRUE(IsChanged());
    SaveTrayParams();
    EXPECT_GT(m_Scene.m_nWrites, 60);
    // The three parts are thickening_model[0], thickening_supp[0] and thick_cover[0], in that
    // order.
    EXPECT_EQ(m_Scene.Value("Improve support", "Thick Matte"), "0.250000, 0.500000, 12");
    EXPECT_EQ(m_Scene.Value("Carpet", "Carpet Height"), "0.125");
    EXPECT_EQ(m_Scene.Value("Process", "Resolution Y"), "600");
    // TrayRecord sets neither this limit nor the material and machine version below, so they show
    // that a save also stores values from the station's setup.
    EXPECT_EQ(m_Scene.Value("VxTray", "MaxY"), "300");
    EXPECT_EQ(m_Scene.Value("Resin Type", "Color"), "VeroClear");
    EXPECT_EQ(m_Scene.Value("Tray", "Machine Version"), "12");
    // Stored once: a second save finds nothing changed.
    EXPECT_FALSE(IsChanged());
    const int writes = m_Scene.m_nWrites;
    SaveTrayParams();
    EXPECT_EQ(m_Scene.m_nWrites, writes);

    const std::string path = (m_Root / "tray.vtf").string();
    ASSERT_EQ(m_Scene.SaveModelFile(path.c_str()), QxErrorNone);
    // Closing and reopening makes the values come from the file and not from what the scene still
    // holds in memory.
    m_Scene.CloseModelFile();
    ASSERT_EQ(m_Scene.OpenModelFile(path.c_str()), QxErrorNone);
    MainFrame_Var back; // reset: every value comes from the file
    std::string error;
    ASSERT_TRUE(LoadTrayParams(&back, &error)) << error;
    for (const Field& field : TrayFields())
        EXPECT_EQ(field.get(back), field.get(tray)) << field.name;
}

TEST_F(SceneSettingsTest, AChangedRecordIsStoredAgainAndAChoiceOnTheTrayIsKept) {
    MainFrame_Var tray = TrayRecord(MainFrame_Var());
    SetMainFrmVar(&tray, nullptr);
    // The record asks for 1, but the tray already carries a 0 when the save runs. The value on the
    // tray wins and is not overwritten.
    m_Scene.SetUserData("Grid", "Do Reinforced Pedestal Grid", "0");
    SaveTrayParams();
    EXPECT_EQ(m_Scene.Value("Grid", "Do Reinforced Pedestal Grid"), "0");
    // One differing field is enough to make IsChanged true again and to have the next save write
    // it.
    tray.Style = 1;
    SetMainFrmVar(&tray, nullptr);
    EXPECT_TRUE(IsChanged());
    SaveTrayParams();
    EXPECT_EQ(m_Scene.Value("Improve support", "Build Style"), "1");
}

// Each row takes one required value off a complete tray. The load has to fail with the text that
// names this value, keep what it read before that point, and leave the tray counting as changed.
TEST_F(SceneSettingsTest, AMissingRequiredValueStopsTheReadWithItsReason) {
    struct Row {
        const char* section;
        const char* key;
        const char* reason;
    } rows[] = {
        {"Improve support", "Build Pedestal", "Bad VTF - Build Pedestal"},
        {"Improve support", "Thick Satin", "Bad VTF - IMPROVEMENT_THICKENING_SATEN"},
        {"Improve support", "Grid Style", "Bad VTF - Grid Style"},
        {"Heavy Grid", "Grid WidthY", "Bad VTF - Grid WidthY"},
        {"Grid", "Pedestal Grid spaceZ", "Bad VTF - Pedestal Grid spaceZ"},
    };
    const MainFrame_Var tray = TrayRecord(MainFrame_Var());
    for (const Row& r : rows) {
        SetMainFrmVar(&tray, nullptr);
        m_Scene.RemoveUserData("Process", "Resolution Y");
        // The save has to put back the key that the previous round took away; otherwise this
        // round's load could stop at the old gap and give the wrong reason.
        SaveTrayParams();
        if (std::string(r.key) == "Thick Satin")
            m_Scene.SetUserData(r.section, r.key, ""); // empty counts as missing
        else
            m_Scene.RemoveUserData(r.section, r.key);
        // A new record each round, so that nothing read in an earlier round can satisfy the checks
        // below.
        MainFrame_Var back;
        std::string error;
        EXPECT_FALSE(LoadTrayParams(&back, &error)) << r.key;
        EXPECT_EQ(error, r.reason);
        EXPECT_EQ(back.SendCarpet, 2) << "values before the missing one are kept";
        EXPECT_TRUE(IsChanged()) << r.key;
    }
    // The satin values stay as they were; the matte ones are read.
    SetMainFrmVar(&tray, nullptr);
    SaveTrayParams();
    m_Scene.RemoveUserData("Improve support", "Thick Satin");
    MainFrame_Var back;
    // The error text is optional, and the load fails the same way without it.
    EXPECT_FALSE(LoadTrayParams(&back));
    EXPECT_EQ(back.thickening_model[0], 0.25f);
    EXPECT_EQ(back.thickening_model[3], 0.25f);
    EXPECT_EQ(back.thickening_model[1], 0.0f);
    // The tray holds 1, so 0 shows that the read stopped at the satin values and never reached the
    // support type.
    EXPECT_EQ(back.Type_support, 0);
}

// Unlike the required values, a missing or odd resolution does not fail the load. Whatever is not
// "600" counts as 300, even "1200", and ResolutionY follows from the result: 25.4 / 300 is about
// 0.0847.
TEST_F(SceneSettingsTest, ResolutionYIs600OnlyWhenTheTraySaysSo) {
    struct Row {
        const char* value; // null: no value
        float resY;
    } rows[] = {{"600", 600}, {"300", 300}, {"1200", 300}, {"", 300}, {nullptr, 300}};
    const MainFrame_Var tray = TrayRecord(MainFrame_Var());
    SetMainFrmVar(&tray, nullptr);
    SaveTrayParams();
    for (const Row& r : rows) {
        if (r.value)
            m_Scene.SetUserData("Process", "Resolution Y", r.value);
        else
            m_Scene.RemoveUserData("Process", "Resolution Y");
        MainFrame_Var back;
        ASSERT_TRUE(LoadTrayParams(&back));
        EXPECT_EQ(back.BuildResY, r.resY) << (r.value ? r.value : "-");
        EXPECT_FLOAT_EQ(back.ResolutionY, 25.4f / r.resY);
    }
}

// Each function has its own answer when no scene is set: loading fails with a reason, the job type
// is 255, the policy is 0, and support and model material fall back to the station's own names.
TEST_F(SceneSettingsTest, WithoutASceneNothingIsReadOrWritten) {
    SetScene(nullptr);
    MainFrame_Var back;
    std::string error;
    EXPECT_FALSE(LoadTrayParams(&back, &error));
    EXPECT_FALSE(error.empty());
    // No scene counts as changed, yet the save that follows has nowhere to write and must simply
    // return.
    EXPECT_TRUE(IsChanged());
    SaveTrayParams();
    EXPECT_EQ(m_Scene.m_nWrites, 0);
    EXPECT_EQ(CheckJobType(), 255);
    EXPECT_EQ(LoadBuildPolicy(), 0);
    std::string support;
    EXPECT_EQ(GetTraySupport(support), "Tintora390");
    std::vector<std::string> resins;
    EXPECT_EQ(GetTrayResins(resins, 0, true, false), 1);
    EXPECT_EQ(resins, std::vector<std::string>{"VeroClear"});
}

// -- one model's settings --

TEST_F(SceneSettingsTest, CoatsComeFromTheMaterialFirstAndFromTheNodeAfter) {
    // The number of coats is the larger of the material's and the node's, capped at 10. A coat
    // below the material's count takes the material's values, and the node supplies the rest. With
    // 1 material coat and 2 node coats, coat 0 is the material's 0.3 and not the node's 0.9, and
    // coat 1 is the node's 0.5.
    struct Row {
        const char* name;
        const char* materialCoats; // scene [VeroCyan] "Do Coating"
        const char* nodeCoats;     // node "Do Coating"
        // The first coat's key has no number and the second one ends in 1, so the suffix is the
        // coat's index, left out for 0.
        std::vector<std::pair<const char*, const char*>> materialKeys, nodeKeys;
        int coats;
        // A material text fills the first three values and leaves the others 0; missing numbers
        // are replaced by the first, so "0.7, 0.8" gives 0.7, 0.8, 0.7. A single number on the
        // node fills all six.
        std::vector<std::vector<float>> values; // the coats' six values
    } rows[] = {
        {"two material coats",
         "2",
         "1",
         {{"Coating Thickness", "0.1, 0.2, 0.3"}, {"Coating Thickness1", "0.4, 0.5, 0.6"}},
         {{"Coating Thickness", "9"}},
         2,
         {{0.1f, 0.2f, 0.3f, 0, 0, 0}, {0.4f, 0.5f, 0.6f, 0, 0, 0}}},
        {"one number fills three",
         "1",
         nullptr,
         {{"Coating Thickness", "0.7"}},
         {},
         1,
         {{0.7f, 0.7f, 0.7f, 0, 0, 0}}},
        {"two numbers and the first again",
         "1",
         nullptr,
         {{"Coating Thickness", "0.7, 0.8"}},
         {},
         1,
         {{0.7f, 0.8f, 0.7f, 0, 0, 0}}},
        {"node coats fill six",
         nullptr,
         "2",
         {},
         {{"Coating Thickness", "0.25"}, {"Coating Thickness1", "0.5"}},
         2,
         {{0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}}},
        {"material coat beyond the node's",
         "1",
         "2",
         {{"Coating Thickness", "0.3"}},
         {{"Coating Thickness", "0.9"}, {"Coating Thickness1", "0.5"}},
         2,
         {{0.3f, 0.3f, 0.3f, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}}},
        {"more coats than the record holds", nullptr, "50", {}, {}, 10, {}},
    };
    for (const Row& r : rows) {
        // A new scene drops the previous row's user data and nodes, so the model has to be added
        // again.
        ASSERT_EQ(m_Scene.OpenNewModelFile(""), QxErrorNone);
        QxNode_* node = AddModel(m_Scene.Root(), "a.stl");
        // This name is also the scene section in which the material's coats are looked up.
        node->SetPropertyUserData("VxMaterial", "VeroCyan");
        if (r.materialCoats)
            m_Scene.SetUserData("VeroCyan", "Do Coating", r.materialCoats);
        if (r.nodeCoats)
            node->SetPropertyUserData("Do Coating", r.nodeCoats);
        for (auto [key, value] : r.materialKeys)
            m_Scene.SetUserData("VeroCyan", key, value);
        for (auto [key, value] : r.nodeKeys)
            node->SetPropertyUserData(key, value);
        MainFrame_Var m;
        ParseNode(node, &m);
        EXPECT_EQ(m.iCoating, r.coats) << r.name;
        // The row with 50 coats lists no values, so for it only the capped count is checked.
        for (std::size_t c = 0; c < r.values.size(); ++c)
            for (int i = 0; i < 6; ++i)
                EXPECT_FLOAT_EQ(m.coatPhaseThick[c][i], r.values[c][i])
                    << r.name << " coat " << c << " value " << i;
    }
}

TEST_F(SceneSettingsTest, NodeSettingsOverlayTheRecord) {
    QxNode_* assembly = m_Scene.Root()->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
    assembly->SetPropertyUserData("VxAssembly", "1");
    // For a model inside an assembly this setting is read from the assembly, so 3 wins over the
    // model's own 1.
    assembly->SetPropertyUserData("Grid Style", "3");
    QxNode_* node = AddModel(assembly, "a.stl");
    node->SetPropertyUserData("Build Style", "2");
    node->SetPropertyUserData("Grid Style", "1"); // the assembly's counts
    node->SetPropertyUserData("Do Hollow", "1");
    // The leading space belongs to the key; without it the thickness would be stored under another
    // name.
    node->SetPropertyUserData(" Hollow Thickness", "1.5");

    MainFrame_Var current;
    GetMainFrameVar(&current, nullptr);
    // Set in the process's current record only, while m below keeps its default. The expected 1
    // can therefore only have come from the current record.
    current.bLockOrientation = 1;
    SetMainFrmVar(&current, nullptr);

    MainFrame_Var m;
    // A value that the node must replace, to show that its "Build Style" wins over what the record
    // already held.
    m.Style = 7;
    ParseNode(node, &m);
    EXPECT_EQ(m.Style, 2);
    EXPECT_EQ(m.Grid_style, 3);
    EXPECT_EQ(m.bLockOrientation, 1) << "absent: the current record's";
    EXPECT_EQ(m.doHollow, 1);
    EXPECT_FLOAT_EQ(m.shieldThick, 1.5f);

    // Now that the node has its own value, it wins over the 1 in the current record.
    node->SetPropertyUserData("Lock Orientation", "0");
    MainFrame_Var kept;
    // The node still asks for hollowing with 1 and 1.5, but a record whose doHollow is already set
    // takes neither.
    kept.doHollow = 2;
    kept.shieldThick = 0.5f;
    ParseNode(node, &kept);
    EXPECT_EQ(kept.bLockOrientation, 0);
    EXPECT_EQ(kept.doHollow, 2) << "a record that hollows keeps its hollowing";
    EXPECT_FLOAT_EQ(kept.shieldThick, 0.5f);

    MainFrame_Var untouched;
    ParseNode(nullptr, &untouched);
    EXPECT_EQ(untouched, MainFrame_Var());
}

// A group counts as clones when it is marked and its children show the same model and differ only
// by a shift. The file names are compared without regard to case, as part.stl and PART.STL show. A
// clone's settings then come from the first child.
TEST_F(SceneSettingsTest, ClonesTakeTheSettingsOfTheGroupsFirstChild) {
    QxNode_* group = m_Scene.Root()->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
    group->SetPropertyUserData("VxAssembly", "1");
    group->SetPropertyUserData("Clone", "1");
    QxMatrix moved;
    moved.Translate(40, 0, 0);
    QxNode_* first = AddModel(group, "part.stl");
    first->SetPropertyUserData("Build Style", "1");
    QxNode_* clone =
        group->InsertFile((m_Root / "PART.STL").c_str(), &moved, nullptr, QxNode_::kAfterLast);
    clone->SetPropertyUserData("Build Style", "3");
    EXPECT_TRUE(IsGroupOfClones(group));
    EXPECT_FALSE(IsGroupOfClones(first));
    EXPECT_FALSE(IsGroupOfClones(nullptr));

    // GetNode hands over an object that the caller has to free.
    std::unique_ptr<VxNode> node(GetNode(clone));
    ModelProp mp;
    GetModelProp(node.get(), &mp);
    EXPECT_STREQ(mp.sFileName, "PART.STL");
    // The clone itself says 3; the 1 is the first child's. The file name above stays the clone's
    // own, without its folder.
    EXPECT_EQ(mp.Var.Style, 1);

    // A turned clone, another model or an unmarked group is no group of clones.
    struct Row {
        const char* name;
        std::function<void()> spoil, mend;
    } rows[] = {
        {"turned",
         [&] {
             QxMatrix turned;
             turned.Rotate(0, 0, 0.5f);
             clone->SetPropertyMatrix(turned);
         },
         [&] { clone->SetPropertyMatrix(moved); }},
        {"other model", [&] { clone->SetPropertyFileName((m_Root / "other.stl").c_str()); },
         [&] { clone->SetPropertyFileName((m_Root / "PART.STL").c_str()); }},
        {"unmarked", [&] { group->SetPropertyUserData("Clone", "0"); },
         [&] { group->SetPropertyUserData("Clone", "1"); }},
    };
    // Each change is undone and the group checked again, so every row starts from a valid group
    // and fails for its own reason alone.
    for (const Row& r : rows) {
        r.spoil();
        EXPECT_FALSE(IsGroupOfClones(group)) << r.name;
        r.mend();
        EXPECT_TRUE(IsGroupOfClones(group)) << r.name;
    }
}

// -- the tray's materials, job type, policy and box --

TEST_F(SceneSettingsTest, TrayMaterials) {
    // Material A is stored as "Color" before each row's own values. Repeated names are dropped
    // unless keepDuplicates is set, and names that differ in case are different materials. A
    // material marked for mixing only is left out, but just when zmRules is 1; with 0 the marks
    // have no effect.
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, const char*>> values; // [Resin Type]
        int zmRules;
        bool keepDuplicates;
        std::vector<std::string> expected;
    } rows[] = {
        {"three", {{"Resin2", "B"}, {"Resin3", "C"}}, 0, false, {"A", "B", "C"}},
        {"repeated once", {{"Resin2", "A"}, {"Resin3", "C"}}, 0, false, {"A", "C"}},
        {"repeated kept", {{"Resin2", "A"}, {"Resin3", "C"}}, 0, true, {"A", "A", "C"}},
        {"case counts", {{"Resin2", "a"}}, 0, false, {"A", "a"}},
        {"first mixing only",
         {{"Resin2", "B"}, {"Resin3", "C"}, {"UseResinInZMonly", "1"}},
         1,
         false,
         {"B", "C"}},
        {"second mixing only",
         {{"Resin2", "B"}, {"Resin3", "C"}, {"UseResin2InZMonly", "1"}},
         1,
         false,
         {"A", "C"}},
        {"third mixing only",
         {{"Resin2", "B"}, {"Resin3", "C"}, {"UseResin3InZMonly", "1"}},
         1,
         false,
         {"A", "B"}},
        {"marks without rules",
         {{"Resin2", "B"}, {"UseResinInZMonly", "1"}, {"UseResin2InZMonly", "1"}},
         0,
         false,
         {"A", "B"}},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(m_Scene.OpenNewModelFile(""), QxErrorNone);
        m_Scene.SetUserData("Resin Type", "Color", "A");
        for (auto [key, value] : r.values)
            m_Scene.SetUserData("Resin Type", key, value);
        // The old entry must be gone afterwards: the function replaces the list and does not
        // append to it.
        std::vector<std::string> out{"stale"};
        EXPECT_EQ(GetTrayResins(out, r.zmRules, true, r.keepDuplicates), int(r.expected.size()))
            << r.name;
        EXPECT_EQ(out, r.expected) << r.name;
    }
    // A one-material printer reads the first material only, unless all are asked for.
    std::vector<std::string> out;
    // The scene still holds A and B from the last row, so the 1 comes from the limit and not from
    // a lack of materials.
    EXPECT_EQ(GetTrayResins(out, 0, false, false), 1);
}

TEST_F(SceneSettingsTest, JobTypePolicySupportAndGridNames) {
    EXPECT_EQ(CheckJobType(), 255);
    m_Scene.SetUserData("Job Properties", "Job Type", "3");
    EXPECT_EQ(CheckJobType(), 3);
    // 300 does not fit into a byte. Cut down to one it would be 44, but it is treated like a
    // missing job type and gives 255.
    m_Scene.SetUserData("Job Properties", "Job Type", "300");
    EXPECT_EQ(CheckJobType(), 255);

    EXPECT_EQ(LoadBuildPolicy(), 0);
    m_Scene.SetUserData("Build Policy", "Allow Mix", "1");
    m_Scene.SetUserData("Build Policy", "Allow DJ HQ", "1");
    EXPECT_EQ(LoadBuildPolicy(), kPolicyAllowMix | kPolicyAllowDjHq);
    m_Scene.SetUserData("Build Policy", "Allow DJ HS", "1");
    // The three permissions together fill the lowest three bits, so each adds to the others
    // without replacing them.
    EXPECT_EQ(LoadBuildPolicy(), 7);

    std::string support;
    EXPECT_EQ(GetTraySupport(support), "Tintora390"); // the machine ini's
    m_Scene.SetUserData("Resin Type", "Support", "SUP706");
    EXPECT_EQ(GetTraySupport(support), "SUP706");

    char name[16];
    const char* expected[] = {"Standard", "Heavy", "Lite", "Auto", "", ""};
    // Matches expected entry by entry. The styles 4 and -1 lie outside the four names and give an
    // empty text.
    const int styles[] = {0, 1, 2, 3, 4, -1};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(GetGridQrName(styles[i], name, sizeof(name)), expected[i]);
    // Four bytes hold three letters and the closing zero, so a long name is cut and still
    // terminated.
    char small[4];
    EXPECT_STREQ(GetGridQrName(0, small, sizeof(small)), "Sta");
}

TEST_F(SceneSettingsTest, TrayBoxFromTheStationOrTheScene) {
    std::ofstream(m_Ini / "VxStudio.ini")
        << "[VxTray]\nMinX=-5\nMinY=10\nMinZ=0\nMaxX=250\nMaxY=310\nMaxZ=1.5e2\n";
    VxBox box;
    // The factor 0.5 shortens only the Y extent, measured from minY: 10 + (310 - 10) * 0.5 = 160.
    // X and Z keep their full size, and 1.5e2 is read as 150.
    GetTraySize(&m_Scene, box, 0.5f, false);
    EXPECT_FLOAT_EQ(box.minX, -5);
    EXPECT_FLOAT_EQ(box.maxX, 250);
    EXPECT_FLOAT_EQ(box.minY, 10);
    EXPECT_FLOAT_EQ(box.maxY, 160);
    EXPECT_FLOAT_EQ(box.maxZ, 150);

    const std::string tray =
        (std::filesystem::path(VARNO_SOURCE_DIR) / "testdata/trays/one_material.vtf").string();
    ASSERT_EQ(m_Scene.OpenModelFile(tray.c_str()), QxErrorNone);
    VxBox expected;
    bVxGetTrayBoundingBox(static_cast<VxScene*>(&m_Scene), expected, true);
    // With true the box comes from the open tray and not from VxStudio.ini. The same box is passed
    // again, so the station's values from the first call have to be overwritten.
    GetTraySize(&m_Scene, box, 1.0f, true);
    EXPECT_FLOAT_EQ(box.minX, expected.minX);
    EXPECT_FLOAT_EQ(box.maxY, expected.maxY);
}

} // namespace

} // namespace scene_settings_test
