// The shared helpers against hand-worked values: settings as text, lock
// modes, tray boxes and build styles on scenes built here.
#include "QxTestSupport.h"

#include "VxGen/VxBoxes.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"

#include "qxscene/QxScene.h"

#include "platform/Profile.h"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace vx_gen_test {

// Returns the file's bytes unchanged, or empty text when it can't be opened.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(VxGenProfile, IntegersFloatsAndDefaults) {
    struct Row {
        const char* stored; // null: key absent
        int asInt;
        float asFloat;
    };
    // Integers accept hex and stop at the first character that doesn't fit, so "2.5mm" gives 2 and
    // "1e2" gives 1, while the float reader takes 2.5 and 100 from them. Text that starts with no
    // number gives the default, -7, just as an absent or empty value does.
    const Row rows[] = {
        {"0x10", 16, 0},   {"0x1001", 4097, 0}, {"10", 10, 10},     {"0", 0, 0},    {"", -7, -7},
        {nullptr, -7, -7}, {"abc", -7, -7},     {"2.5mm", 2, 2.5f}, {"-3", -3, -3}, {"1e2", 1, 100},
    };
    qxtest::TempDir dir;
    for (const Row& row : rows) {
        if (row.stored)
            VxSetProfileString("Sec", "Key", row.stored);
        else
            platform::profile::EditFile(dir / "ini/VxStudio.ini", [](std::string& text) {
                // The row before left a value under the same key, so an absent key has to be made
                // by removing it.
                platform::profile::RemoveValue(text, "Sec", "Key");
                return true;
            });
        const char* shown = row.stored ? row.stored : "(absent)";
        EXPECT_EQ(VxGetProfileInt("Sec", "Key", -7), row.asInt) << shown;
        EXPECT_FLOAT_EQ(VxGetProfileFloat("Sec", "Key", -7), row.asFloat) << shown;
    }
}

TEST(VxGenProfile, WritesTextFormsIntoTheIniFolder) {
    qxtest::TempDir dir;
    VxSetProfileInt("VxConstraints", "MaxLevel", 3);
    VxSetProfileFloat("VxConstraints", "TrayOffsetX", 0.25f);
    VxSetProfileString("VxMaterials", "Gray", "1,2,3");
    // The file is read as plain text here, so the written form itself is checked and not just what
    // the profile functions make of it.
    const std::string text = ReadAll(dir / "ini/VxStudio.ini");
    EXPECT_NE(text.find("MaxLevel=3"), std::string::npos) << text;
    EXPECT_NE(text.find("TrayOffsetX=0.25"), std::string::npos) << text;
    EXPECT_EQ(VxGetProfileString("VxMaterials", "Gray", ""), "1,2,3");
}

// Inside a read scope a file is read once: a change another writer makes
// meanwhile shows after the scope, the scope's own writes at once, in the
// order of the rows; a nested scope ends with the outer one.
TEST(VxGenProfile, AReadScopeKeepsWhatItReadAndSeesItsOwnWrites) {
    qxtest::TempDir dir;
    const std::string ini = dir / "ini/VxStudio.ini";
    VxSetProfileString("Sec", "Key", "first");
    struct Row {
        const char* step;
        const char* otherWriter; // written around CVxProfile, or null
        const char* ownWrite;    // written through it, or null
        int scopes;              // read scopes open when the value is read
        const char* read;
    };
    // Each row starts from the file and the scopes the row before left. "third" and "fourth" reach
    // the file but stay hidden behind the "second" already read; the scope's own "fifth" shows at
    // once; "sixth" shows only when the last scope has closed.
    const Row rows[] = {
        {"outside", "second", nullptr, 0, "second"},
        {"scope opened", nullptr, nullptr, 1, "second"},
        {"changed by another", "third", nullptr, 1, "second"},
        {"nested", "fourth", nullptr, 2, "second"},
        {"own write", nullptr, "fifth", 2, "fifth"},
        {"changed again", "sixth", nullptr, 1, "fifth"},
        {"scope closed", nullptr, nullptr, 0, "sixth"},
    };
    // Holds the open scopes with the innermost last, so popping from the back ends them in the
    // reverse order of opening.
    std::vector<std::unique_ptr<CVxProfileReadScope>> open;
    for (const Row& row : rows) {
        if (row.otherWriter)
            platform::profile::WriteString(ini, "Sec", "Key", row.otherWriter);
        if (row.ownWrite)
            VxSetProfileString("Sec", "Key", row.ownWrite);
        // Scopes are opened or closed after the row's writes and before its read. In "changed
        // again" the write therefore happens with two scopes open and the read with one.
        while (int(open.size()) < row.scopes)
            open.push_back(std::make_unique<CVxProfileReadScope>());
        while (int(open.size()) > row.scopes)
            open.pop_back();
        EXPECT_EQ(VxGetProfileString("Sec", "Key", "none"), row.read) << row.step;
        // A missing key gives the default with or without an open scope.
        EXPECT_EQ(VxGetProfileString("Sec", "Missing", "none"), "none") << row.step;
    }
}

TEST(VxGenProfile, EmptyNameIsTheUserDataStoreNeverAFile) {
    qxtest::TempDir dir;
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        // Each name gets its own section; otherwise the second pass would find the first one's
        // value where it expects "none".
        const std::string section = name ? "Empty" : "Null";
        CVxProfile store(name);
        EXPECT_EQ(store.GetString(section.c_str(), "BackgroundColor", "none"), "none");
        store.SetString(section.c_str(), "BackgroundColor", "1,2,3;4,5,6");
        EXPECT_EQ(store.GetString(section.c_str(), "BackgroundColor", "none"), "1,2,3;4,5,6");
        store.SetInt(section.c_str(), "Count", 0x20);
        EXPECT_EQ(store.GetInt(section.c_str(), "Count", 0), 32);
    }
    // Neither name may fall back to the ini file, which would exist by now if a write had gone
    // there.
    EXPECT_FALSE(std::filesystem::exists(dir / "ini/VxStudio.ini"));
}

TEST(VxGenProfile, ToolkitVariablesReachTheFileExpanded) {
    qxtest::TempDir dir;
    // The variable's value comes from the [Env] section of the ini file, so it must be written
    // before the profile that uses it is made.
    platform::profile::WriteString(dir / "ini/VxStudio.ini", "Env", "QR_ROOT", dir / "root");
    std::filesystem::create_directories(dir / "root/SysDef");
    CVxProfile draw("${QR_ROOT}\\SysDef\\QrDraw.dat");
    // Besides the variable being replaced, the backslashes have become slashes.
    EXPECT_EQ(draw.GetFileName(), dir / "root/SysDef/QrDraw.dat");
    draw.SetString("Config", "SelectColor", "255,0,0");
    EXPECT_EQ(platform::profile::GetString(dir / "root/SysDef/QrDraw.dat", "Config", "SelectColor"),
              "255,0,0");
    // This variable is not set in the test, yet it leads to a file in the ini folder.
    CVxProfile user("${QR_USR_INI}");
    EXPECT_EQ(user.GetFileName(), dir / "ini/QrUser.ini");
}

// A scene with a tray box and models made from cubes.
struct Tray {
    // The order of the members matters: root is taken from scene, so scene must be built first,
    // and the folder with the model files is removed only after the scene is gone.
    qxtest::TempDir dir;
    QxScene scene;
    QxNode* root = scene.GetFirstTopNode();
    QxNode* AddModel(const char* name, float x0, float y0, float z0, float x1, float y1, float z1) {
        const std::string path = dir / (std::string(name) + ".stl");
        qxtest::WriteBinaryStl(path, qxtest::BoxSoup(x0, y0, z0, x1, y1, z1));
        return root->InsertFile(path.c_str(), nullptr, nullptr, QxNode::kAfterLast);
    }
};

TEST(VxGenLockMode, HexAndDecimalAlike) {
    struct Row {
        const char* stored;
        unsigned clear, set;
        unsigned before;
        const char* after;
    };
    // The cleared bits go first, then the set bits are added: 4097 without 1 is 4096, with 2 it is
    // 4098. A changed mode is written in decimal, while an unchanged one keeps its text, so
    // "0x1001" stays hex. In the last row 12 is 8 + 4 and already holds the bit 4.
    const Row rows[] = {
        {"0x1001", 0, 0, 4097, "0x1001"}, // a slave's mark stays locked
        {"1022", 1022, 0, 1022, ""},      // all cleared: an empty value
        {"", 0, 6, 0, "6"},
        {"0x1001", 1, 2, 4097, "4098"},
        {"12", 0, 4, 12, "12"}, // no change, nothing written
    };
    Tray t;
    QxNode* model = t.AddModel("m", 0, 0, 0, 1, 1, 1);
    ASSERT_NE(model, nullptr);
    for (const Row& row : rows) {
        // Written straight to the node, so a row doesn't depend on what the one before left.
        model->SetSysData("LockMode", row.stored);
        EXPECT_EQ(eVxGetLockMode(model), row.before) << row.stored;
        EXPECT_TRUE(bVxModifyLockMode(model, row.clear, row.set)) << row.stored;
        std::string now;
        model->GetSysData("LockMode", now);
        EXPECT_EQ(now, row.after) << row.stored;
    }
}

TEST(VxGenTray, FindsTheTrayNodeAndItsBox) {
    struct Row {
        const char* name;
        const char* mark;     // "VxType" of the box node, or null
        const char* trayMin;  // "VxTrayMin", or null
        const char* trayMax;  // "VxTrayMax", or null
        const char* trayMaxV; // "VxTrayMaxV", or null
        bool useMax;
        float box[6];
    };
    // Without usable entries the box starts at 0 and takes its width and depth from the node: 410
    // - 10 = 400 and 320 - 20 = 300, with a height of 200. "VxTrayMin" and "VxTrayMax" replace
    // their corner, and "VxTrayMaxV" goes before "VxTrayMax" unless useMax is set. Entries without
    // commas or with too few numbers are passed over.
    const Row rows[] = {
        {"BoxNodeUnmarked", nullptr, nullptr, nullptr, nullptr, true, {0, 0, 0, 400, 300, 200}},
        {"Marked", "Tray", "5 , 6 , 0", nullptr, nullptr, true, {5, 6, 0, 400, 300, 200}},
        {"MaxVUnlessUseMax",
         "Tray",
         nullptr,
         "300 , 290 , 200",
         "100 , 100 , 50",
         false,
         {0, 0, 0, 100, 100, 50}},
        {"UseMax",
         "Tray",
         nullptr,
         "300 , 290 , 200",
         "100 , 100 , 50",
         true,
         {0, 0, 0, 300, 290, 200}},
        {"MaxVWithoutMax",
         "Tray",
         nullptr,
         nullptr,
         "100 , 100 , 50",
         false,
         {0, 0, 0, 100, 100, 50}},
        {"Malformed", "Tray", "5 6 0", "1 , 2", nullptr, true, {0, 0, 0, 400, 300, 200}},
    };
    for (const Row& row : rows) {
        Tray t;
        QxBBox none;
        // With no tray in the scene the call returns false but still fills in a default box of 300
        // x 290 x 200.
        EXPECT_FALSE(bVxGetTrayBoundingBox(&t.scene, none, true)) << row.name;
        EXPECT_FLOAT_EQ(none.maxX, 300) << row.name;
        EXPECT_FLOAT_EQ(none.maxY, 290) << row.name;
        EXPECT_FLOAT_EQ(none.maxZ, 200) << row.name;
        // A model stands before the tray, so taking the first node would not find it.
        t.AddModel("first", 0, 0, 0, 1, 1, 1);
        QxBBox span;
        span.minX = 10, span.minY = 20, span.minZ = -1;
        span.maxX = 410, span.maxY = 320, span.maxZ = 0;
        QxNode* tray = t.root->InsertBox(span, nullptr, QxNode::kAfterLast);
        ASSERT_NE(tray, nullptr);
        const std::pair<const char*, const char*> data[] = {{"VxType", row.mark},
                                                            {"VxTrayMin", row.trayMin},
                                                            {"VxTrayMax", row.trayMax},
                                                            {"VxTrayMaxV", row.trayMaxV}};
        for (const auto& [key, value] : data)
            if (value)
                tray->SetPropertyUserData(key, value);
        // The first row has no "VxType" mark, so there the tray must be found as a box node alone.
        EXPECT_EQ(pVxGetTrayNode(&t.scene), tray) << row.name;
        QxBBox box;
        EXPECT_TRUE(bVxGetTrayBoundingBox(&t.scene, box, row.useMax)) << row.name;
        const float got[6] = {box.minX, box.minY, box.minZ, box.maxX, box.maxY, box.maxZ};
        for (int i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(got[i], row.box[i]) << row.name << " " << i;
    }
}

TEST(VxGenStyle, GroupsShareTheirChildrensStyle) {
    struct Row {
        const char* name;
        std::vector<const char*> styles;
        int expected;
    };
    // -1 stands for no common style, both for a group without children and for one whose children
    // differ.
    const Row rows[] = {
        {"Empty", {}, -1}, {"Same", {"2", "2"}, 2}, {"Differ", {"1", "2"}, -1}, {"One", {"3"}, 3}};
    for (const Row& row : rows) {
        // A new scene for each row keeps the groups and files of the rows apart.
        Tray t;
        QxNode* group = t.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
        for (std::size_t i = 0; i < row.styles.size(); ++i) {
            const std::string path = t.dir / ("p" + std::to_string(i) + ".stl");
            qxtest::WriteBinaryStl(path, qxtest::BoxSoup(0, 0, 0, 1, 1, 1));
            QxNode* part = group->InsertFile(path.c_str(), nullptr, nullptr, QxNode::kAfterLast);
            part->SetPropertyUserData("Build Style", row.styles[i]);
        }
        EXPECT_EQ(GetNodeStyle(group), row.expected) << row.name;
    }
}

TEST(VxGenNodes, AssembliesAndSlaves) {
    Tray t;
    QxNode* outer = t.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    QxNode* inner = outer->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    const std::string path = t.dir / "part.stl";
    qxtest::WriteBinaryStl(path, qxtest::BoxSoup(0, 0, 0, 1, 1, 1));
    QxNode* part = inner->InsertFile(path.c_str(), nullptr, nullptr, QxNode::kAfterLast);
    // Being inside groups is not enough; a group counts as an assembly only once it is marked.
    EXPECT_EQ(pGetAssemblyNode(part), nullptr);
    ASSERT_TRUE(bVxSetAssemblyNode(inner));
    EXPECT_EQ(pGetAssemblyNode(part), inner);
    outer->SetPropertyUserData("VxAssembly", "7");
    // With both groups marked the outermost one is returned, no longer the nearer inner one.
    EXPECT_EQ(pGetAssemblyNode(part), outer);
    EXPECT_TRUE(bVxIsPartofAssembly(part));
    EXPECT_TRUE(bVxSetAssemblyChildNode(part));
    // 1022 is 0x3FE, the bits 1 to 9 without bit 0.
    EXPECT_EQ(eVxGetLockMode(part), 1022u);
    EXPECT_TRUE(bVxIsObjectNode(part));
    // A slave names its master by item identifier. With that entry the part is no longer an object
    // node, and the identifier leads back to the node it came from.
    part->SetPropertyUserData("VxSlave", outer->GetItemID().GetString().c_str());
    EXPECT_FALSE(bVxIsObjectNode(part));
    EXPECT_EQ(pVxGetMasterNode(part), outer);
    ASSERT_TRUE(bVxSetMaterial(part, "Gray"));
    EXPECT_EQ(sVxGetMaterial(part), "Gray");
    // One undo step takes the material back.
    t.scene.Undo().Undo();
    EXPECT_EQ(sVxGetMaterial(part), "");
}

} // namespace vx_gen_test
