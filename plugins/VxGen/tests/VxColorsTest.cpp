// The colour, master and path helpers against hand-worked values: settings
// written here as text, scenes built from cubes.
#include "QxTestSupport.h"

#include "VxGen/VxColors.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxPaths.h"
#include "VxGen/VxProfile.h"

#include "qxraster/QxRaster.h"
#include "qxscene/QxScene.h"

#include "platform/Profile.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace vx_colors_test {

TEST(VxGenPaths, FolderFileAndTitle) {
    struct Row {
        const char* path;
        const char* folder;
        const char* file;
        const char* title;
    };
    const Row rows[] = {
        {"/trays/models/arch.stl", "/trays/models", "arch.stl", "arch"},
        {"/trays/models//arch.v1.stl", "/trays/models", "arch.v1.stl", "arch.v1"},
        {"C:\\Trays\\Models\\Arch.STL", "C:\\Trays\\Models", "Arch.STL", "Arch"},
        {"arch", "", "arch", "arch"},
        {"/arch.stl", "/", "arch.stl", "arch"},
        {"/trays/", "/trays", "", ""},
        {"", "", "", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FmGetFolderName(row.path), row.folder) << row.path;
        EXPECT_EQ(FmGetFileName(row.path), row.file) << row.path;
        EXPECT_EQ(FmGetTitleName(row.path), row.title) << row.path;
    }
    EXPECT_EQ(FmGetFileName(nullptr), "");
}

TEST(VxGenPaths, AccessModes) {
    qxtest::TempDir dir;
    const std::string locked = dir / "locked";
    std::filesystem::create_directories(locked);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
    EXPECT_EQ(FmAccess(dir.Path().c_str(), 0), 0);
    EXPECT_EQ(FmAccess(dir.Path().c_str(), 2), 0);
    EXPECT_EQ(FmAccess(locked.c_str(), 0), 0);
    EXPECT_EQ(FmAccess((dir / "none").c_str(), 0), -1);
    EXPECT_EQ(FmAccess(nullptr, 0), -1);
    // Root may write anywhere; the bit only counts for other users.
    if (::geteuid() != 0)
        EXPECT_EQ(FmAccess(locked.c_str(), 2), -1);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

// A tray's colours as the station keeps them: [VxMaterials] entries, their
// matte entries, and the colour scale of assemblies.
struct Station {
    qxtest::TempDir dir;
    QxScene scene;
    QxNode* root = scene.GetFirstTopNode();
    Station() {
        const char* const entries[][2] = {
            {"Vero", "1,2,3"}, {"Vero_Matte", "4 , 5 , 6"}, {"Tango", "0x030201"}, {"Odd", "red"}};
        for (const auto& [key, value] : entries)
            VxSetProfileString("VxMaterials", key, value);
        VxSetProfileInt("VxPlacementValidation", "NotAssemScaleColor", 0x000010);
        VxSetProfileInt("VxPlacementValidation", "MasterScaleColor", 0x000020);
        VxSetProfileInt("VxPlacementValidation", "NoMasterScaleColor", 0x000030);
    }
    ~Station() { VxSetMultiColorMode(); }
    QxNode* AddPart(QxNode* parent, const char* name) {
        const std::string path = dir / (std::string(name) + ".stl");
        qxtest::WriteBinaryStl(path, qxtest::BoxSoup(0, 0, 0, 1, 1, 1));
        return parent->InsertFile(path.c_str(), nullptr, nullptr, QxNode::kAfterLast);
    }
};

int Packed(const QxColor& c) {
    return c.red | c.green << 8 | c.blue << 16;
}

TEST(VxGenColors, MaterialEntriesAndTheirMatteEntries) {
    Station s;
    struct Row {
        const char* material;
        int index;
        bool direct;
        bool found;
        int colour; // red in the low byte
    };
    const Row rows[] = {
        {"Vero", 0, true, true, 0x060504},  // a direct look-up of index 0: "Vero_Matte"
        {"Vero", 2, true, true, 0x030201},  // as the material lists ask
        {"Vero", 0, false, true, 0x030201}, // the material colour mode: its own entry
        {"Tango", 2, true, true, 0x030201}, // "0x%x", red in the low byte
        {"Tango", 0, true, false, 0},       // no matte entry
        {"Odd", 2, true, false, 0},         // neither form reads
        {"Missing", 1, false, false, 0},
    };
    for (const Row& row : rows) {
        QxColor c{};
        EXPECT_EQ(bVxGetMaterialColor(row.material, c, row.index, row.direct), row.found)
            << row.material << " " << row.index;
        if (row.found)
            EXPECT_EQ(Packed(c), row.colour) << row.material << " " << row.index;
    }
}

// The master's identifier as a tray written by another document keeps it:
// the model is found under this scene's document number, so parts of the
// master's material take the master's colour, others the other one.
TEST(VxGenColors, AssemblyScaleFindsTheMasterOfATrayOpenedAgain) {
    Station s;
    QxNode* assembly = s.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    ASSERT_TRUE(bVxSetAssemblyNode(assembly));
    QxNode* master = s.AddPart(assembly, "master");
    QxNode* same = s.AddPart(assembly, "same");
    QxNode* other = s.AddPart(assembly, "other");
    QxNode* alone = s.AddPart(s.root, "alone");
    master->SetPropertyUserData("VxMaterial", "Vero");
    same->SetPropertyUserData("VxMaterial", "Vero");
    other->SetPropertyUserData("VxMaterial", "Tango");
    const std::string id = master->GetItemID().GetString();
    const std::string foreign = "12345" + id.substr(id.find(';'));
    ASSERT_NE(s.scene.GetDocumentNumber(), 12345);
    assembly->SetPropertyUserData("Assembly Color Master", foreign.c_str());
    EXPECT_EQ(pGetMasterNode(other), master);
    EXPECT_EQ(sVxGetMasterMaterial(other), "Vero");
    EXPECT_EQ(pGetMasterNode(alone), nullptr);
    EXPECT_EQ(sVxGetMasterMaterial(alone), "");

    VxSetAsmScaleColorMode();
    SetNodeDfltColor(assembly, true);
    SetNodeDfltColor(alone, true);
    const std::pair<QxNode*, int> rows[] = {
        {master, 0x20}, {same, 0x20}, {other, 0x30}, {alone, 0x10}};
    for (const auto& [node, colour] : rows) {
        QxColor c{};
        ASSERT_EQ(node->GetPropertyColor(c), QxErrorNone);
        EXPECT_EQ(Packed(c), colour) << node->GetItemID().GetString();
    }
}

TEST(VxGenColors, SelectionAndBackgroundColoursOfTheViews) {
    qxtest::TempDir dir;
    // Without a setting, the views' own tint.
    EXPECT_EQ(GetSelectColor(), QxRaster::kSelectionTint);
    EXPECT_TRUE(bVxSetSelectColor(0x00FF8040));
    EXPECT_EQ(GetSelectColor(), 0x00FF8040u);
    EXPECT_EQ(platform::profile::GetString(dir / "data/Toolkit/SysDef/QrDraw.dat", "Config",
                                           "SelectColor"),
              "64,128,255");

    struct Row {
        const char* stored; // null: none
        bool read;
        uint32_t first, second;
    };
    const uint32_t kept = 0x00ABCDEF;
    const Row rows[] = {
        {nullptr, false, kept, kept},         {"10,20,30;40,50,60", true, 0x001E140A, 0x003C3228},
        {"10,20,30", true, 0x001E140A, kept}, {"10,20", true, kept, kept},
        {"dark", false, kept, kept},
    };
    for (const Row& row : rows) {
        if (row.stored)
            ASSERT_TRUE(bVxSetBkColor(row.stored));
        uint32_t colours[2] = {kept, kept};
        EXPECT_EQ(GetBkColor(colours), row.read) << (row.stored ? row.stored : "none");
        EXPECT_EQ(colours[0], row.first) << (row.stored ? row.stored : "none");
        EXPECT_EQ(colours[1], row.second) << (row.stored ? row.stored : "none");
    }
    const uint32_t two[2] = {0x00030201, 0x00060504};
    EXPECT_TRUE(bVxSetBkColor(two));
    std::string text;
    EXPECT_TRUE(bVxGetBkColor(text));
    EXPECT_EQ(text, "1,2,3;4,5,6");
}

TEST(VxGenColors, SelectionTrayAndResinColoursOfNodes) {
    Station s;
    ASSERT_TRUE(bVxSetSelectColor(0x000000FF));
    QxNode* group = s.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    QxNode* part = s.AddPart(group, "part");
    SetNodeSelectColor(group);
    for (QxNode* n : {group, part}) {
        QxColor c{};
        ASSERT_EQ(n->GetPropertyColor(c), QxErrorNone);
        EXPECT_EQ(Packed(c), 0xFF);
    }

    QxBBox span;
    span.minX = span.minY = span.minZ = 0, span.maxX = 300, span.maxY = 290, span.maxZ = 1;
    QxNode* tray = s.root->InsertBox(span, nullptr, QxNode::kAfterLast);
    tray->SetPropertyUserData("VxType", "Tray");
    SetTrayNodeColor(&s.scene); // no setting: -1, the tray keeps none
    QxColor none{};
    EXPECT_NE(tray->GetPropertyColor(none), QxErrorNone);
    VxSetProfileInt("VxPlacementValidation", "TrayColor", 0x00804020);
    SetTrayNodeColor(&s.scene);
    QxColor c{};
    ASSERT_EQ(tray->GetPropertyColor(c), QxErrorNone);
    EXPECT_EQ(Packed(c), 0x804020);

    std::string resin = "kept";
    EXPECT_FALSE(GetSceneResinColor(&s.scene, resin));
    EXPECT_EQ(resin, "kept");
    s.scene.SetUserData("Resin Type", "Color", "Vero");
    EXPECT_TRUE(GetSceneResinColor(&s.scene, resin));
    EXPECT_EQ(resin, "Vero");
    // A model of no material of its own shows the tray's.
    VxSetMultiColorMode();
    SetNodeDfltColor(part, false);
    ASSERT_EQ(part->GetPropertyColor(c), QxErrorNone);
    EXPECT_EQ(Packed(c), 0x030201);
}

// The model the user works on (the active one of the selection) shows the
// selection colour whatever its colour of the mode; the others, and every
// model as its file keeps it, the mode's colour.
TEST(VxGenColors, TheActiveModelShowsTheSelectionColour) {
    Station s;
    ASSERT_TRUE(bVxSetSelectColor(0x000000FF));
    QxNode* first = s.AddPart(s.root, "first");
    QxNode* active = s.AddPart(s.root, "active");
    for (QxNode* n : {first, active})
        n->SetPropertyUserData("VxMaterial", "Vero");
    ASSERT_EQ(s.scene.SelectNode(first), QxErrorNone);
    ASSERT_EQ(s.scene.SelectNode(active, 1), QxErrorNone);
    ASSERT_EQ(s.scene.GetActiveSelectedNode(), active);
    VxSetMultiColorMode();
    const auto colour = [](QxNode* n) {
        QxColor c{};
        EXPECT_EQ(n->GetPropertyColor(c), QxErrorNone);
        return Packed(c);
    };
    const struct {
        QxNode* node;
        bool byMode;
        int colour;
    } rows[] = {
        {first, false, 0x030201},  // selected, not the active one
        {active, false, 0x0000FF}, // the active one
        {active, true, 0x030201},  // its colour of the mode, for its file
    };
    for (const auto& row : rows) {
        row.byMode ? SetNodeModeColor(row.node, true) : SetNodeDfltColor(row.node, true);
        EXPECT_EQ(colour(row.node), row.colour) << row.node->GetItemID().GetString();
    }
}

// An assembly's colour reaches every model part, through nested assemblies;
// a plain group inside it is no part and keeps its colour. Parts are
// coloured only once the assembly has a model file name (here: the tray's,
// once it is saved).
TEST(VxGenColors, AnAssemblysColourReachesItsParts) {
    Station s;
    QxNode* assembly = s.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    ASSERT_TRUE(bVxSetAssemblyNode(assembly));
    QxNode* inner = assembly->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    ASSERT_TRUE(bVxSetAssemblyNode(inner));
    QxNode* group = assembly->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    QxNode* outer = s.AddPart(assembly, "outer");
    QxNode* nested = s.AddPart(inner, "nested");
    QxNode* grouped = s.AddPart(group, "grouped");
    QxNode* alone = s.AddPart(s.root, "alone");
    const QxColor red{200, 10, 20};
    const auto coloured = [&](QxNode* node) {
        QxColor c{};
        return node->GetPropertyColor(c) == QxErrorNone && Packed(c) == Packed(red);
    };
    // No file name yet: nothing coloured.
    ASSERT_TRUE(assembly->GetPropertyFileName().empty());
    SetAssemblyNodeColor(assembly, red);
    for (QxNode* node : {outer, nested, grouped, alone})
        EXPECT_FALSE(coloured(node)) << node->GetPropertyFileName();
    ASSERT_EQ(s.scene.SaveModelFile((s.dir / "tray.vtf").c_str()), QxErrorNone);
    ASSERT_FALSE(assembly->GetPropertyFileName().empty());
    SetAssemblyNodeColor(assembly, red);
    const std::pair<QxNode*, bool> rows[] = {
        {outer, true}, {nested, true}, {grouped, false}, {alone, false}};
    for (const auto& [node, expected] : rows)
        EXPECT_EQ(coloured(node), expected) << node->GetPropertyFileName();
    SetAssemblyNodeColor(nullptr, red); // nothing to colour
}

TEST(VxGenNodes, ObjectNodesShownOrNot) {
    Station s;
    QxNode* group = s.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    QxNode* part = s.AddPart(group, "part");
    EXPECT_TRUE(bVxIsObjectNode(part, true));
    group->Hide();
    EXPECT_TRUE(bVxIsObjectNode(part));
    EXPECT_FALSE(bVxIsObjectNode(part, true));
    group->Show();
    part->Hide();
    EXPECT_FALSE(bVxIsObjectNode(part, true));
}

} // namespace vx_colors_test
