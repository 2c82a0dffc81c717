// The split's dialog rules, file names and folder questions, and the split
// itself on box models built here: sizes and shifts worked out by hand.
#include "QxTestSupport.h"

#include "VxSplit/VxSplit.h"

#include "VxGen/VxModes.h"
#include "VxGen/VxProfile.h"

#include "qxscene/QxDocument.h"
#include "qxscene/QxScene.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vx_split_test {

class Tray {
public:
    Tray() {
        m_Doc.OnNewDocument();
        root = Scene().GetFirstTopNode();
    }
    QxScene& Scene() { return m_Doc.GetScene(); }
    QxNode* Add(const char* name, float x0, float y0, float z0, float x1, float y1, float z1) {
        const std::string path = dir / (std::string(name) + ".stl");
        qxtest::WriteBinaryStl(path, qxtest::BoxSoup(x0, y0, z0, x1, y1, z1));
        return root->InsertFile(path.c_str(), nullptr, nullptr, QxNode::kAfterLast);
    }
    // The models below the root in order (the tray node skipped).
    std::vector<QxNode*> Models() const {
        std::vector<QxNode*> out;
        for (int i = 0; i < root->GetChildCount(); ++i)
            if (root->GetChild(i)->IsModel())
                out.push_back(root->GetChild(i));
        return out;
    }

    qxtest::TempDir dir;
    QxNode* root = nullptr;

private:
    QxDocument m_Doc;
};

QxBBox Box(const QxNode* node) {
    QxBBox b;
    node->GetPropertyBoundingBox(b, 0);
    return b;
}

TEST(VxSplitChoice, TheDialogsRulesOnSizesAndNumbers) {
    struct Case {
        const char* what;
        int byNumber;
        float object[3], size[3], count[3];
        int refusal, field;
        float part[3]; // after Recompute
    };
    const Case cases[] = {
        // 2 x 1 x 1 parts of a 100 mm model: 50 on x, the whole model on y, z.
        {"by number 2 1 1", 1, {100, 40, 30}, {0, 0, 0}, {2, 1, 1}, 0, -1, {50, 40, 30}},
        {"by number, a 0 counts as 1",
         1,
         {100, 40, 30},
         {0, 0, 0},
         {0, 4, 1},
         0,
         -1,
         {100, 10, 30}},
        {"by number all 1", 1, {100, 40, 30}, {0, 0, 0}, {1, 1, 1}, 5, 3, {100, 40, 30}},
        {"by number, first field 1 or less",
         1,
         {100, 40, 30},
         {0, 0, 0},
         {3, 0.5f, 1},
         0,
         -1,
         {100.f / 3, 40, 30}},
        {"by size smaller on x",
         0,
         {100, 40, 30},
         {30, 320, 200},
         {1, 1, 1},
         0,
         -1,
         {30, 320, 200}},
        // A model smaller than the split size everywhere: nothing to do, the
        // focus on the first size not below the object.
        {"by size bigger everywhere",
         0,
         {100, 40, 30},
         {320, 320, 200},
         {1, 1, 1},
         4,
         0,
         {320, 320, 200}},
        {"by size equal on x", 0, {100, 40, 30}, {100, 50, 20}, {1, 1, 1}, 0, -1, {100, 50, 20}},
        {"by size 0 on y", 0, {100, 40, 30}, {50, 0, 20}, {1, 1, 1}, 7, 1, {50, 0, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VxSplitChoice choice;
        choice.byNumber = c.byNumber;
        for (int k = 0; k < 3; ++k) {
            choice.object[k] = c.object[k];
            choice.size[k] = c.size[k];
            choice.count[k] = c.count[k];
        }
        choice.Recompute();
        int field = 99;
        const int refusal = choice.Check(field);
        EXPECT_EQ(refusal, c.refusal);
        if (refusal)
            EXPECT_EQ(field, c.field);
        float part[3];
        choice.PartSize(part);
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(part[k], c.part[k]) << k;
    }
    // By size the numbers follow (fractions stay), "Default" takes the tray.
    VxSplitChoice choice;
    choice.object[0] = 100, choice.object[1] = 40, choice.object[2] = 30;
    choice.size[0] = 40, choice.size[1] = 80, choice.size[2] = 0;
    choice.Recompute();
    EXPECT_FLOAT_EQ(choice.count[0], 2.5f);
    EXPECT_FLOAT_EQ(choice.count[1], 1);
    EXPECT_FLOAT_EQ(choice.count[2], 1);
    choice.tray[0] = 290;
    choice.Default();
    EXPECT_FLOAT_EQ(choice.size[0], 290);
}

TEST(VxSplitChoice, OpensWithTheTrayLessItsOffsetsAndTheObjectsSize) {
    Tray t;
    VxSetProfileFloat("VxConstraints", "TrayOffsetX", 10);
    QxNode* node = t.Add("wide", 0, 0, 0, 700, 20, 10);
    CSplitNode op(node);
    VxSplitChoice choice;
    choice.Init(op);
    // No tray node: by number; the tray of the settings (300 x 290 x 200).
    EXPECT_EQ(choice.byNumber, 1);
    EXPECT_FLOAT_EQ(choice.tray[0], 290);
    EXPECT_FLOAT_EQ(choice.tray[1], 290);
    EXPECT_FLOAT_EQ(choice.object[0], 700);
    EXPECT_FLOAT_EQ(choice.size[0], 290);
    EXPECT_FLOAT_EQ(choice.count[0], 700.f / 290);
    EXPECT_FLOAT_EQ(choice.count[1], 1);
    EXPECT_EQ(choice.folder, t.dir.Path());
    // A tray node makes it by size.
    QxBBox tray;
    tray.minX = tray.minY = tray.minZ = 0, tray.maxX = 250, tray.maxY = 200, tray.maxZ = 100;
    QxNode* trayNode = t.root->InsertBox(tray, nullptr, QxNode::kAfterLast);
    trayNode->SetPropertyUserData("VxType", "Tray");
    choice.Init(op);
    EXPECT_EQ(choice.byNumber, 0);
    EXPECT_FLOAT_EQ(choice.tray[0], 240);
}

TEST(VxSplitFormat, FileNamesFromTheKeyOrTheDefault) {
    Tray t;
    QxNode* node = t.Add("part", 0, 0, 0, 1, 1, 1);
    const char* fallback = "${Dir}/${File}_Part${ID}.${Ext}";
    std::string folder = "/out";
    EXPECT_EQ(VxExpandFilesFormat(node, "VxSplit", fallback, folder, true), "/out/part_Part%1.stl");
    folder.clear();
    EXPECT_EQ(VxExpandFilesFormat(node, "VxSplit", fallback, folder, false), t.dir.Path());
    EXPECT_EQ(folder, t.dir.Path());
    // A key written with "\": the folder it names is ignored in file form.
    VxSetProfileString("VxSplit", "FilesNameFormat", "C:\\other\\${File}-${ID}.bin");
    folder = "/out";
    EXPECT_EQ(VxExpandFilesFormat(node, "VxSplit", fallback, folder, true), "/out/part-%1.bin");
    folder.clear();
    EXPECT_EQ(VxExpandFilesFormat(node, "VxSplit", fallback, folder, false), "C:/other");
    // A node that is no model read from a file (its tray's file does not
    // count): no files.
    QxNode* group = t.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    EXPECT_EQ(VxExpandFilesFormat(group, "VxSplit", fallback, folder, true), "");
}

// Answers from a list, writing down what was asked.
class ScriptedPrompts : public VxFolderPrompts {
public:
    std::vector<int> answers;
    std::vector<std::string> browsed;
    std::string asked;
    int Ask(int id, bool yesNoCancel) override {
        asked += "ask" + std::to_string(id) + (yesNoCancel ? "ync " : "oc ");
        const int a = answers.empty() ? kCancel : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return a;
    }
    void Tell(int id) override { asked += "tell" + std::to_string(id) + " "; }
    bool Browse(std::string& folder) override {
        asked += "browse ";
        if (browsed.empty())
            return false;
        folder = browsed.front();
        browsed.erase(browsed.begin());
        return true;
    }
};

TEST(VxSplitFolder, TheDestinationFolderQuestions) {
    qxtest::TempDir dir;
    const std::string existing = dir.Path(), fresh = dir / "new/deeper";
    struct Case {
        const char* what;
        std::string folder;
        std::vector<int> answers;
        std::vector<std::string> browsed;
        bool accepted;
        std::string asked, chosen;
    };
    const Case cases[] = {
        {"a new folder is taken at once", fresh, {}, {}, true, "", fresh},
        {"an existing one, Yes", existing, {VxFolderPrompts::kYes}, {}, true, "ask3ync ", existing},
        {"an existing one, Cancel",
         existing,
         {VxFolderPrompts::kCancel},
         {},
         false,
         "ask3ync ",
         existing},
        {"No browses to a new one",
         existing,
         {VxFolderPrompts::kNo},
         {fresh},
         true,
         "ask3ync browse ",
         fresh},
        {"No and nothing chosen",
         existing,
         {VxFolderPrompts::kNo},
         {},
         false,
         "ask3ync browse ",
         existing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPrompts prompts;
        prompts.answers = c.answers;
        prompts.browsed = c.browsed;
        std::string folder = c.folder;
        EXPECT_EQ(VxPrepareDestinationFolder(folder, prompts), c.accepted);
        EXPECT_EQ(prompts.asked, c.asked);
        EXPECT_EQ(folder, c.chosen);
        if (c.accepted)
            EXPECT_TRUE(std::filesystem::is_directory(folder));
        std::filesystem::remove_all(dir / "new");
    }
    // A folder that cannot be made is told with string 2.
    ScriptedPrompts prompts;
    std::string blocked = dir / "file/sub";
    qxtest::WriteTextStl(dir / "file", qxtest::BoxSoup(0, 0, 0, 1, 1, 1));
    EXPECT_FALSE(VxPrepareDestinationFolder(blocked, prompts));
    EXPECT_EQ(prompts.asked, "tell2 ");
    if (::geteuid() != 0) {
        // Yes on a folder that cannot be written asks string 2; OK browses.
        const std::string locked = dir / "locked";
        std::filesystem::create_directories(locked);
        std::filesystem::permissions(locked, std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
        ScriptedPrompts p;
        p.answers = {VxFolderPrompts::kYes, VxFolderPrompts::kOk};
        p.browsed = {fresh};
        std::string folder = locked;
        EXPECT_TRUE(VxPrepareDestinationFolder(folder, p));
        EXPECT_EQ(p.asked, "ask3ync ask2oc browse ");
        EXPECT_EQ(folder, fresh);
    }
}

TEST(VxSplitNode, PartsMoveByWholeGapsOfTheirCells) {
    Tray t;
    // An L: a slab 0..30 x 0..10 x 0..4 and a post on its right end
    // 20..30 x 0..10 x 4..12. Cut by 10 on x and 5 on z: the post's part in
    // the second z cell starts at z 5 (its cell), the one of the third cell
    // at 10; the slab's parts in the first. Parts of x cell 2 start at 20.
    const std::string path = t.dir / "l.stl";
    qxtest::Soup soup = qxtest::BoxSoup(0, 0, 0, 30, 10, 4);
    const qxtest::Soup post = qxtest::BoxSoup(20, 0, 4, 30, 10, 12);
    soup.insert(soup.end(), post.begin(), post.end());
    qxtest::WriteBinaryStl(path, soup);
    QxNode* node = t.root->InsertFile(path.c_str(), nullptr, nullptr, QxNode::kAfterLast);
    CSplitNode op(node);
    op.m_nMode = 1;
    op.m_fGap[0] = 5, op.m_fGap[2] = 2;
    eVxSetAutoLayoutMode(1);
    eVxSetAutoLayOnMode(2);
    const int steps = t.Scene().Undo().GetCount();
    const float size[3] = {10, 100, 5};
    ASSERT_EQ(op.Split(size, ""), 1);
    EXPECT_EQ(op.GetPartCount(), 5);
    // The modes are back; one undo step "Split".
    EXPECT_EQ(eVxGetAutoLayoutMode(), 1);
    EXPECT_EQ(eVxGetAutoLayOnMode(), 2);
    EXPECT_EQ(t.Scene().Undo().GetCount(), steps + 1);
    EXPECT_EQ(t.Scene().Undo().GetName(steps), "Split");
    // Mode 1: the model stays, parts are polygon lists beside it.
    EXPECT_EQ(node->GetParentNode(), t.root);
    std::vector<std::array<float, 2>> mins; // x, z of each part's box
    for (int i = 0; i < t.root->GetChildCount(); ++i) {
        const QxNode* n = t.root->GetChild(i);
        if (n != node && n->GetType() == QxNode::kTypePolygonList)
            mins.push_back({Box(n).minX, Box(n).minZ});
    }
    // Cells (x, z): (0,0) (1,0) (2,0) (2,1) (2,2): shifts 5 x, 2 z each.
    const std::vector<std::array<float, 2>> want = {{0, 0}, {15, 0}, {30, 0}, {30, 7}, {30, 14}};
    ASSERT_EQ(mins.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(mins[i][0], want[i][0], 1e-4) << i;
        EXPECT_NEAR(mins[i][1], want[i][1], 1e-4) << i;
    }
    // Undone in one step: only the model again.
    t.Scene().Undo().Undo(1);
    EXPECT_EQ(t.root->GetChildCount(), 1);
}

// A model inside a group that was moved (an assembly moved as a whole):
// its parts take the gaps in the tray and stay where the group put them.
TEST(VxSplitNode, GapsOfAModelInAMovedGroup) {
    struct Row {
        const char* name;
        float groupX, groupY; // the group's move
    };
    const Row rows[] = {{"NotMoved", 0, 0}, {"Moved", 100, 50}};
    for (const Row& row : rows) {
        Tray t;
        QxNode* group = t.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
        QxMatrix move;
        move.WorldTranslate(row.groupX, row.groupY, 0);
        ASSERT_EQ(group->SetPropertyMatrix(move), QxErrorNone) << row.name;
        const std::string path = t.dir / "bar.stl";
        qxtest::WriteBinaryStl(path, qxtest::BoxSoup(0, 0, 0, 30, 10, 4));
        QxNode* node = group->InsertFile(path.c_str(), nullptr, nullptr, QxNode::kAfterLast);
        ASSERT_NE(node, nullptr) << row.name;
        CSplitNode op(node);
        op.m_nMode = 1;
        op.m_fGap[0] = 5;
        const float size[3] = {10, 100, 100};
        ASSERT_EQ(op.Split(size, ""), 1) << row.name;
        std::vector<float> mins; // each part's box in the tray frame
        for (int i = 0; i < group->GetChildCount(); ++i) {
            const QxNode* n = group->GetChild(i);
            if (n != node && n->GetType() == QxNode::kTypePolygonList) {
                mins.push_back(Box(n).minX);
                EXPECT_NEAR(Box(n).minY, row.groupY, 1e-4) << row.name;
            }
        }
        const float want[] = {0, 15, 30};
        ASSERT_EQ(mins.size(), std::size(want)) << row.name;
        for (std::size_t i = 0; i < mins.size(); ++i)
            EXPECT_NEAR(mins[i], row.groupX + want[i], 1e-4) << row.name << " " << i;
    }
}

TEST(VxSplitNode, ModesDecideFilesNodesAndTheSource) {
    Tray t;
    struct Case {
        int mode;
        bool files, nodes, sourceStays;
    };
    const Case cases[] = {{0, true, false, true}, {1, false, true, true}, {2, true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        QxNode* node = t.Add(("m" + std::to_string(c.mode)).c_str(), 0, 0, 0, 20, 10, 10);
        const int before = t.root->GetChildCount();
        CSplitNode op(node);
        op.m_nMode = c.mode;
        std::string folder = t.dir / ("out" + std::to_string(c.mode));
        std::filesystem::create_directories(folder);
        const std::string format =
            c.mode == 1 ? std::string()
                        : VxExpandFilesFormat(node, "VxSplit", "${Dir}/${File}_Part${ID}.${Ext}",
                                              folder, true);
        const float size[3] = {10, 0, 0};
        ASSERT_EQ(op.Split(size, format.c_str()), 1);
        const std::string first = folder + "/m" + std::to_string(c.mode) + "_Part1.stl";
        EXPECT_EQ(std::filesystem::exists(first), c.files);
        EXPECT_EQ(t.root->GetChildCount(), before + (c.nodes ? 2 : 0) - (c.sourceStays ? 0 : 1));
        EXPECT_EQ(op.GetNode() != nullptr, c.sourceStays);
    }
}

} // namespace vx_split_test
