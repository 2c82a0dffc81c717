// The separation on models of two boxes built here: where the shells land,
// which assembly takes them, what a failure leaves.
#include "QxTestSupport.h"

#include "VxShells/VxShells.h"

#include "VxGen/VxNodes.h"

#include "qxscene/QxDocument.h"
#include "qxscene/QxScene.h"
#include "qxscene/QxSelectRule.h"

#include <gtest/gtest.h>

namespace vx_shells_test {

// A document with one tray and a temporary directory for the model files. Members are destroyed in
// reverse order, so the document goes before the directory its models were loaded from.
class Tray {
public:
    Tray() {
        m_Doc.OnNewDocument();
        root = Scene().GetFirstTopNode();
    }
    QxScene& Scene() { return m_Doc.GetScene(); }
    // Two unit-height boxes 0..2 and 5..7 on x in one model, moved by (dx, dy, 0).
    QxNode* AddTwo(const char* name, QxNode* parent, float dx, float dy) {
        const std::string path = dir / (std::string(name) + ".stl");
        // The gap from x 2 to x 5 keeps the boxes from touching, so the one mesh holds exactly two
        // separate shells.
        qxtest::Soup soup = qxtest::BoxSoup(0, 0, 0, 2, 2, 1);
        const qxtest::Soup second = qxtest::BoxSoup(5, 0, 0, 7, 2, 1);
        soup.insert(soup.end(), second.begin(), second.end());
        qxtest::WriteBinaryStl(path, soup);
        QxMatrix m;
        m.Translate(dx, dy, 0);
        return parent->InsertFile(path.c_str(), &m, nullptr, QxNode::kAfterLast);
    }

    qxtest::TempDir dir;
    QxNode* root = nullptr;

private:
    QxDocument m_Doc;
};

// Uses box flag 0, the tray frame, so expected values include the moves of the parents as well as
// the node's own.
QxBBox Box(const QxNode* node) {
    QxBBox b;
    node->GetPropertyBoundingBox(b, 0);
    return b;
}

// The root is not an assembly, so mode 2 has to make one, and the removed model leaves it as the
// root's only child.
TEST(VxShellsNode, ANewAssemblyTakesTheShellsWhereTheModelStood) {
    Tray t;
    QxNode* model = t.AddTwo("two", t.root, 10, 20);
    t.Scene().SelectNode(model);
    CShellsNode op(model);
    op.m_nMode = 2;
    // Counted after the model was inserted, so it is also the index of the step that Separate
    // adds.
    const int steps = t.Scene().Undo().GetCount();
    ASSERT_TRUE(op.Separate(""));
    EXPECT_EQ(op.GetNode(), nullptr); // removed
    ASSERT_EQ(t.root->GetChildCount(), 1);
    QxNode* assembly = t.root->GetChild(0);
    EXPECT_TRUE(bVxIsAssemblyNode(assembly));
    EXPECT_EQ(assembly->GetVisibleFlag(), 1);
    EXPECT_TRUE(t.Scene().IsSelectedNode(assembly));
    ASSERT_EQ(assembly->GetChildCount(), 2);
    // The model is moved by 10 on x and its boxes start at 0 and 5, giving 10 and 15; both start
    // at y 0 and are moved by 20.
    const float want[2] = {10, 15};
    for (int i = 0; i < 2; ++i) {
        const QxNode* shell = assembly->GetChild(i);
        EXPECT_NEAR(Box(shell).minX, want[i], 1e-5);
        EXPECT_NEAR(Box(shell).minY, 20, 1e-5);
        EXPECT_EQ(eVxGetLockMode(shell), 1022u); // moves, turns, scales locked
    }
    // The selection rule is put back; one undo step.
    EXPECT_EQ(QxSelectRule::GetCurrent(), nullptr);
    EXPECT_EQ(t.Scene().Undo().GetCount(), steps + 1);
    EXPECT_EQ(t.Scene().Undo().GetName(steps), "Split to Shells");
    t.Scene().Undo().Undo(1);
    ASSERT_EQ(t.root->GetChildCount(), 1);
    // Undo must bring back the same node object, not a copy, because the pointer itself is
    // compared.
    EXPECT_EQ(t.root->GetChild(0), model);
    EXPECT_NEAR(Box(model).minX, 10, 1e-5);
}

// Here the assembly has a move of its own, which shows that the shells take the model's matrix
// inside it without counting the assembly's move twice.
TEST(VxShellsNode, AnExistingAssemblyTakesTheShellsSelected) {
    Tray t;
    QxMatrix at;
    at.Translate(100, 0, 0);
    QxNode* assembly = t.root->InsertGroupNode(&at, nullptr, QxNode::kAfterLast);
    bVxSetAssemblyNode(assembly);
    QxNode* model = t.AddTwo("two", assembly, 10, 20);
    CShellsNode op(model);
    op.m_nMode = 2;
    ASSERT_TRUE(op.Separate(""));
    EXPECT_EQ(t.root->GetChildCount(), 1); // no new assembly
    ASSERT_EQ(assembly->GetChildCount(), 2);
    // Assembly move 100 plus model move 10 plus box starts 0 and 5 give 110 and 115.
    const float want[2] = {110, 115};
    for (int i = 0; i < 2; ++i) {
        QxNode* shell = assembly->GetChild(i);
        EXPECT_NEAR(Box(shell).minX, want[i], 1e-5) << i;
        EXPECT_NEAR(Box(shell).minY, 20, 1e-5) << i;
        EXPECT_TRUE(bVxIsAssemblyChildNode(shell));
    }
    // Selected under the "unit" rule: the unit of each shell, the assembly.
    EXPECT_TRUE(t.Scene().IsSelectedNode(assembly));
}

// Mode 1 with a group under the root goes through the longest way back: a new assembly is made
// first, then the cut fails, the group returns to the root and the assembly is removed.
TEST(VxShellsNode, AFailedSeparationLeavesTheModelAsItWas) {
    Tray t;
    QxMatrix at;
    at.Translate(3, 4, 5);
    // A group has no mesh to separate.
    QxNode* group = t.root->InsertGroupNode(&at, nullptr, QxNode::kAfterLast);
    t.AddTwo("inside", group, 0, 0);
    CShellsNode op(group);
    op.m_nMode = 1;
    EXPECT_FALSE(op.Separate(""));
    // One child means that the temporary assembly is gone; the next check shows that the group
    // left it beforehand.
    ASSERT_EQ(t.root->GetChildCount(), 1);
    EXPECT_EQ(t.root->GetChild(0), group);
    QxMatrix m;
    group->GetPropertyMatrix(m, 1);
    // Separate had set this matrix to the identity, so equality proves that the remembered one was
    // put back.
    EXPECT_EQ(m, at);
    EXPECT_EQ(group->GetChildCount(), 1);
}

TEST(VxShellsNode, ModeZeroWritesFilesAndKeepsTheModel) {
    Tray t;
    QxNode* model = t.AddTwo("two", t.root, 10, 20);
    CShellsNode op(model);
    op.m_nMode = 0;
    const std::string format = op.FilesFormat(t.dir.Path());
    // The expected name is the built-in default format, so the check needs a profile without a
    // "FilesNameFormat" key in the "VxShells" section.
    EXPECT_EQ(format, t.dir / "two_Shell%1.stl");
    EXPECT_EQ(op.InitialFolder(), t.dir.Path());
    ASSERT_TRUE(op.Separate(format.c_str()));
    // A file numbered 2 shows that both boxes were written, while the single child of the root
    // shows that no shells were added to the scene.
    EXPECT_TRUE(std::filesystem::exists(t.dir / "two_Shell2.stl"));
    ASSERT_EQ(t.root->GetChildCount(), 1);
    EXPECT_EQ(t.root->GetChild(0), model);
    EXPECT_NEAR(Box(model).minX, 10, 1e-5);
    // The mode is read on every call, so changing it on the same object is enough to turn both
    // folder methods empty.
    op.m_nMode = 1;
    EXPECT_EQ(op.FilesFormat(t.dir.Path()), "");
    EXPECT_EQ(op.InitialFolder(), "");
}

} // namespace vx_shells_test
