// Edits of a toolkit scene through the calls its callers make: which
// notifications each change sends, refusals, batches, and undo and redo
// bringing back exactly what was there (matrices, data, ids, the nodes).
#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxScene.h"
#include "qxscene/QxSelectRule.h"
#include "qxscene/QxUI.h"

#include "QxTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace qx_scene_edit_test {

namespace {

using qxtest::Recorder;

// Everything a scene holds, as text: nodes by number with type, parent,
// place, matrix, visibility and data; the scene attributes.
std::string QxEditSnapshot(const QxScene& scene) {
    // Nodes are written in the order the tree is walked, so a node that comes back under the right
    // parent but at another place among its siblings makes the text differ.
    std::ostringstream out;
    const QxNode* root = scene.GetFirstTopNode();
    for (const QxNode* n = root; n; n = n->GetNextInTree(root)) {
        // The parent is written by number, with 0 for a node that has none, so the text holds no
        // addresses and two snapshots can be compared as strings.
        out << n->GetNumber() << " t" << n->GetType() << "/" << n->GetSubType() << " p"
            << (n->GetParentNode() ? n->GetParentNode()->GetNumber() : 0) << " v"
            << n->GetVisibleFlag() << " m[" << n->GetTrayMatrix().ToString() << "]";
        // Entries keep the order of the list, so an undo that restores a value at another position
        // in the list is seen as well.
        for (const std::string& e : n->GetData().List().Entries())
            out << " {" << e << "}";
        out << "\n";
    }
    for (const auto& e : scene.Attributes().Entries())
        out << "attr " << e.section << "@" << e.key << "=" << e.value << "\n";
    return out.str();
}

// A scene with a model `a` at the root and a group `g` holding a second model `b`, both read from
// the same cube file. The table test builds the same tree again in a scene of its own for each row
// and takes only the file from here.
class QxSceneEdits : public ::testing::Test {
protected:
    void SetUp() override {
        qxtest::WriteBinaryStl(dir / "cube.stl", qxtest::BoxSoup(0, 0, 0, 10, 10, 10));
        QxNode* root = scene.GetFirstTopNode();
        a = root->InsertFile((dir / "cube.stl").c_str(), nullptr, nullptr, QxNode::kAfterLast);
        g = root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
        b = g->InsertFile((dir / "cube.stl").c_str(), nullptr, nullptr, QxNode::kAfterLast);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // three nodes without checking them for null.
        ASSERT_TRUE(a && g && b);
        // The insertions above would otherwise count as steps, and the tests compare GetCount()
        // with exact numbers.
        scene.Undo().Clear();
    }

    // Declared before the scene and so destroyed after it: the folder with the cube file is there
    // for as long as the scene lives.
    qxtest::TempDir dir;
    QxScene scene;
    // Plain pointers to nodes that belong to the scene; nothing here deletes them.
    QxNode *a = nullptr, *g = nullptr, *b = nullptr;
};

// A model takes two numbers, its own and that of its mesh child, which is why the group after `a`
// is 4 and not 3. The expected logs of the other tests are written with these numbers.
TEST_F(QxSceneEdits, NodesAreNumberedInInsertionOrderAndModelsCarryTheirMesh) {
    // root 1, a 2 (mesh 3), g 4, b 5 (mesh 6)
    EXPECT_EQ(a->GetNumber(), 2);
    EXPECT_EQ(g->GetNumber(), 4);
    EXPECT_EQ(b->GetNumber(), 5);
    EXPECT_EQ(a->GetType(), 1);
    EXPECT_EQ(a->GetSubType(), 2);
    EXPECT_EQ(g->GetSubType(), 4);
    ASSERT_NE(a->GetFirstChild(), nullptr);
    EXPECT_EQ(a->GetFirstChild()->GetType(), 4);
    EXPECT_TRUE(a->GetFirstChild()->IsGeometryChild());
    // One file, one mesh: both models share it.
    EXPECT_EQ(a->GetModelMesh().get(), b->GetModelMesh().get());
    EXPECT_EQ(scene.FindNode(b->GetItemID()), b);
    // The id's text is the scene's document number, a semicolon and the node's number.
    EXPECT_EQ(b->GetItemID().GetString(), std::to_string(scene.GetDocumentNumber()) + ";5");
}

// One edit and what must come of it. The edit gets the nodes of the row's own scene; the parameter
// names hide the fixture's members of the same names, so a row that leaves a parameter unnamed
// must not use that letter, or it would edit the fixture's node.
struct QxEditRow {
    const char* name;
    std::function<void(QxScene&, QxNode* a, QxNode* g, QxNode* b)> edit;
    // Notification codes the recorder answers with a refusal.
    std::vector<int> refuse;
    // The log in order: the code, then the number of the node or the name of the batch, and for
    // data the section and key as section@key.
    std::vector<std::string> expected;
    int steps; // undo steps made
};

// Each row is run in a new scene, its log and step count compared, and then undone, redone and
// undone again with a snapshot compared at each stop. A refusable change asks first and reports
// afterwards: a matrix sends 12, and 13 and 14 follow only when 12 was accepted.
TEST_F(QxSceneEdits, EachEditSendsItsSlotsAndUndoRedoRestoreTheSceneExactly) {
    QxMatrix moved;
    moved.Translate(5, 6, 7);
    QxMatrix turned;
    turned.RotateDegrees(0, 0, 30);
    const QxEditRow rows[] = {
        {"matrix",
         [&](QxScene&, QxNode* a, QxNode*, QxNode*) { a->SetPropertyMatrix(moved); },
         {},
         {"12 2", "13 2", "14 2"},
         1},
        {"matrix refused",
         [&](QxScene&, QxNode* a, QxNode*, QxNode*) { a->SetPropertyMatrix(moved); },
         {12},
         {"12 2"},
         0},
        {"same matrix is no change",
         [&](QxScene&, QxNode* a, QxNode*, QxNode*) { a->SetPropertyMatrix(QxMatrix()); },
         {},
         {},
         0},
        {"re-parent",
         [](QxScene&, QxNode* a, QxNode* g, QxNode* b) { a->SetParentNode(g, b); },
         {},
         {"15 2", "16 2"},
         1},
        {"re-parent refused",
         [](QxScene&, QxNode* a, QxNode* g, QxNode* b) { a->SetParentNode(g, b); },
         {15},
         {"15 2"},
         0},
        {"re-parent into own subtree fails",
         [](QxScene&, QxNode*, QxNode* g, QxNode* b) { g->SetParentNode(g, b); },
         {},
         {},
         0},
        {"remove a group",
         [](QxScene&, QxNode*, QxNode* g, QxNode*) { g->RemoveNode(); },
         {},
         {"20 4", "21 4", "21 5", "22"},
         1},
        {"insert a group",
         [](QxScene& s, QxNode*, QxNode*, QxNode*) {
             // The tree built for the row has used the numbers 1 to 6, so the new group is 7. The
             // codes 17 and 19 around it name the parent, here the root.
             s.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, nullptr);
         },
         {},
         {"17 1", "18 7", "19 1"},
         1},
        {"hide and show",
         [](QxScene&, QxNode* a, QxNode*, QxNode*) {
             // Four calls but three changes: the second Hide finds the node hidden already, so it
             // sends nothing and makes no step.
             a->Hide();
             a->Hide();
             a->Show();
             a->Hide();
         },
         {},
         {"26 2", "25 2", "26 2"},
         3},
        {"user data in a section",
         [](QxScene&, QxNode* a, QxNode*, QxNode*) {
             // Setting the value that is already there is no change. A key without a section is
             // logged with nothing before the @, and a removal sends the same code 27 as a
             // setting.
             a->SetPropertyUserData("Sec", "Key", "v1");
             a->SetPropertyUserData("Sec", "Key", "v1");
             a->SetPropertyUserData("Plain", "p");
             a->RemovePropertyUserData("Plain");
         },
         {},
         {"27 2 Sec@Key", "27 2 @Plain", "27 2 @Plain"},
         3},
        {"colour is system data",
         [](QxScene&, QxNode* a, QxNode*, QxNode*) {
             a->SetPropertyColor(QxColor{10, 20, 30});
         },
         {},
         {"27 2 sys@Color"},
         1},
        {"system keys refused as user data",
         [](QxScene&, QxNode* a, QxNode*, QxNode*) {
             // LockMode can be set through SetSysData, as a later test does, but not as user data.
             // The refusals are seen by their effect: an empty log, no step and an equal snapshot.
             a->SetPropertyUserData("LockMode", "1");
             a->SetSysData("OrgFname", "x.stl");
             a->SetSysData("Unknown", "1");
         },
         {},
         {},
         0},
        {"scene data",
         [](QxScene& s, QxNode*, QxNode*, QxNode*) {
             // Removing a key that is not there sends nothing, so four calls make three steps.
             s.SetUserData("Tray", "Size", "200");
             s.SetUserData("Tray", "Name", "t");
             s.SetUserData("Tray", "Name", "u");
             s.RemoveUserData("Tray", "Missing");
         },
         {},
         {"28 Tray@Size", "28 Tray@Name", "28 Tray@Name"},
         3},
        {"a batch is one step",
         [&](QxScene& s, QxNode* a, QxNode*, QxNode* b) {
             // The batch is closed by its destructor at the end of the lambda, which is where "34
             // Move" comes from; it must be a named object that outlives both edits.
             QxBatchCommands batch(&s, "Move");
             a->SetPropertyMatrix(moved);
             b->SetPropertyMatrix(turned);
         },
         {},
         {"33 Move", "12 2", "13 2", "14 2", "12 5", "13 5", "14 5", "34 Move"},
         1},
        {"nested batches join the outermost",
         [&](QxScene& s, QxNode* a, QxNode* g, QxNode* b) {
             QxBatchCommands outer(&s, "Outer");
             a->SetPropertyMatrix(moved);
             {
                 // The inner batch sends no 33 or 34 of its own, and its end does not close the
                 // step: the Hide after it still joins "Outer".
                 QxBatchCommands inner(&s, "Inner");
                 // With `b` moved out first, removing the group reports 21 for the group alone; in
                 // the row "remove a group" the model inside it is reported too.
                 b->SetParentNode(s.GetFirstTopNode(), QxNode::kAfterLast);
                 g->RemoveNode();
             }
             a->Hide();
         },
         {},
         {"33 Outer", "12 2", "13 2", "14 2", "15 5", "16 5", "20 4", "21 4", "22", "26 2",
          "34 Outer"},
         1},
        {"a refused change in a batch records nothing of itself",
         [&](QxScene& s, QxNode* a, QxNode*, QxNode*) {
             // Opening and closing are sent even so, but a batch in which nothing was recorded
             // leaves no step in the history.
             QxBatchCommands batch(&s, "Try");
             a->SetPropertyMatrix(moved);
         },
         {12},
         {"33 Try", "12 2", "34 Try"},
         0},
        {"insertions bracketed once",
         [](QxScene& s, QxNode*, QxNode*, QxNode*) {
             QxNode* root = s.GetFirstTopNode();
             // The bracket gathers only the notifications: 17 and 19 are sent once for both groups
             // instead of once for each. It is no batch, so the two insertions stay two steps.
             root->InsertStart();
             root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
             root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
             root->InsertEnd();
             root->InsertEnd(); // not open: nothing
         },
         {},
         {"17 1", "18 7", "18 8", "19 1"},
         2},
        {"a drag dropped is one step",
         [&](QxScene& s, QxNode* a, QxNode*, QxNode* b) {
             // Codes 7 to 11 belong to the drag itself. The drop then comes as a batch named
             // "Move" with an ordinary matrix change for each node, and that batch is the one
             // step.
             s.BeginDrag({a, b});
             s.Drag(moved);
             s.EndDrag(true);
         },
         {},
         {"7", "8 2", "8 5", "9 2", "9 5", "10 2", "10 5", "11", "33 Move", "12 2", "13 2", "14 2",
          "12 5", "13 5", "14 5", "34 Move"},
         1},
        {"a drag refused at its start",
         [&](QxScene& s, QxNode* a, QxNode*, QxNode*) {
             // With the start refused, the drag still closes with 11, but the drop opens no batch
             // although EndDrag is told to keep the move.
             EXPECT_FALSE(s.BeginDrag({a}));
             EXPECT_FALSE(s.Drag(moved));
             s.EndDrag(true);
         },
         {8},
         {"7", "8 2", "11"},
         0},
        {"a place refused while dragging",
         [&](QxScene& s, QxNode* a, QxNode*, QxNode*) {
             s.BeginDrag({a});
             // The refusal of 9 leaves the nodes without a new place, so the drop's batch opens
             // and closes with no matrix change inside and makes no step.
             EXPECT_FALSE(s.Drag(moved));
             s.EndDrag(true);
         },
         {9},
         {"7", "8 2", "9 2", "10 2", "11", "33 Move", "34 Move"},
         0},
        {"a drop refused",
         [&](QxScene& s, QxNode* a, QxNode*, QxNode*) {
             s.BeginDrag({a});
             s.Drag(moved);
             // Here the drag itself goes through and the matrix change at the drop is what is
             // refused, so 13 and 14 do not follow and nothing is recorded.
             s.EndDrag(true);
         },
         {12},
         {"7", "8 2", "9 2", "10 2", "11", "33 Move", "12 2", "34 Move"},
         0},
        {"a drag given up changes nothing",
         [&](QxScene& s, QxNode* a, QxNode*, QxNode*) {
             s.BeginDrag({a});
             s.Drag(moved);
             s.EndDrag(false);
         },
         {},
         {"7", "8 2", "9 2", "10 2", "11"},
         0},
        {"paused edits make no step",
         [&](QxScene& s, QxNode* a, QxNode*, QxNode*) {
             // The pause lasts as long as this object. The change is made and notified as usual
             // and only its recording is left out, so the scene ends up different with no step to
             // undo.
             QxUndoPause pause(&s);
             a->SetPropertyMatrix(moved);
         },
         {},
         {"12 2", "13 2", "14 2"},
         0},
    };
    for (const QxEditRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new scene starts numbering and history afresh, so no row depends on the ones before
        // it.
        QxScene s;
        QxNode* root = s.GetFirstTopNode();
        QxNode* ra = root->InsertFile((dir / "cube.stl").c_str(), nullptr, nullptr, nullptr);
        QxNode* rg = root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
        QxNode* rb = rg->InsertFile((dir / "cube.stl").c_str(), nullptr, nullptr, nullptr);
        s.Undo().Clear();
        const std::string before = QxEditSnapshot(s);
        // Attached after the tree is built, so the log starts with the row's edit.
        Recorder sink(&s);
        sink.refuse = row.refuse;
        row.edit(s, ra, rg, rb);
        EXPECT_EQ(sink.Log(), row.expected);
        EXPECT_EQ(s.Undo().GetCount(), row.steps);
        const std::string after = QxEditSnapshot(s);
        if (row.steps == 0) {
            // The one row whose scene may differ without a step. The literal is made a std::string
            // because comparing two char pointers would compare addresses, not text.
            if (row.name != std::string("paused edits make no step")) {
                EXPECT_EQ(after, before);
            }
            continue;
        }
        // Without a visible difference, the comparisons after undo and redo below would pass even
        // if neither did anything.
        EXPECT_NE(after, before);
        EXPECT_EQ(s.Undo().Undo(row.steps), row.steps);
        EXPECT_EQ(QxEditSnapshot(s), before);
        EXPECT_EQ(s.Undo().Redo(row.steps), row.steps);
        EXPECT_EQ(QxEditSnapshot(s), after);
        // A second undo shows that redo leaves a step that can be undone again, not just a scene
        // that looks right.
        EXPECT_EQ(s.Undo().Undo(row.steps), row.steps);
        EXPECT_EQ(QxEditSnapshot(s), before);
    }
}

TEST_F(QxSceneEdits, UndoOfARemovalBringsBackTheSameNodesWithTheirIds) {
    // Taken while the node is in the scene; the same id must find nothing after the removal and
    // the node again after the undo.
    const QxItemID id = b->GetItemID();
    {
        QxBatchCommands batch(&scene, "Delete");
        g->RemoveNode();
    }
    EXPECT_EQ(scene.FindNode(id), nullptr);
    Recorder sink(&scene);
    EXPECT_EQ(scene.Undo().Undo(), 1);
    EXPECT_EQ(scene.FindNode(id), b); // the very node, not a copy
    EXPECT_EQ(b->GetParentNode(), g);
    EXPECT_EQ(g->GetParentNode(), scene.GetFirstTopNode());
    // Undoing a removal is reported as an insertion, 17 to 19, between 35 and 36; the redo below
    // is reported as a deletion between 37 and 38. The batch codes 33 and 34 are not sent again.
    EXPECT_EQ(sink.Log(),
              (std::vector<std::string>{"35 Delete", "17 1", "18 4", "18 5", "19 1", "36 Delete"}));
    // The recorder goes on adding to the same log, so it is emptied for the redo to be compared
    // alone.
    sink.Log().clear();
    EXPECT_EQ(scene.Undo().Redo(), 1);
    EXPECT_EQ(sink.Log(),
              (std::vector<std::string>{"37 Delete", "20 4", "21 4", "21 5", "22", "38 Delete"}));
    EXPECT_EQ(scene.FindNode(id), nullptr);
}

TEST_F(QxSceneEdits, ANewStepDropsTheStepsUndoneAndTheHistoryIsBounded) {
    QxMatrix m;
    for (int i = 1; i <= 5; ++i) {
        // The matrix adds up over the loop, so the five steps put the model at x = 1, 2, 3, 4 and
        // 5.
        m.Translate(1, 0, 0);
        a->SetPropertyMatrix(m);
    }
    EXPECT_EQ(scene.Undo().GetCount(), 5);
    scene.Undo().Undo(2);
    EXPECT_EQ(scene.Undo().GetPosition(), 3);
    // At position 3 this change drops the two undone moves: 3 kept + 1 new = 4 steps, and nothing
    // is left to redo.
    a->Hide();
    EXPECT_EQ(scene.Undo().GetCount(), 4);
    EXPECT_EQ(scene.Undo().Redo(), 0);
    // The limit drops the oldest steps at once. What stays is the move from x = 2 to 3 and the
    // Hide, so undoing as far as possible ends at x = 2.
    scene.Undo().SetLimit(2);
    EXPECT_EQ(scene.Undo().GetCount(), 2);
    EXPECT_EQ(scene.Undo().Undo(10), 2);
    QxMatrix m3;
    m3.Translate(2, 0, 0);
    EXPECT_EQ(a->GetTrayMatrix(), m3); // back to the second move: older steps are gone
    EXPECT_EQ(scene.Undo().SetPosition(2), 2);
    EXPECT_EQ(a->GetVisibleFlag(), 0);
}

TEST_F(QxSceneEdits, UndoWaitsWhileABatchIsOpenAndAPausedChangeIsSkippedSafely) {
    // Gives the history a step, so the 0 from Undo() inside the batch comes from the open batch
    // and not from an empty history.
    a->Hide();
    {
        QxBatchCommands batch(&scene, "Open");
        EXPECT_EQ(scene.Undo().Undo(), 0);
        EXPECT_TRUE(scene.IsInBatch());
    }
    // A node added and removed while paused: the history never names it, and
    // undoing what it does name still works.
    scene.Undo().Pause(1);
    QxNode* helper = scene.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, nullptr);
    helper->RemoveNode();
    scene.Undo().Pause(0);
    // Only the Hide is counted: neither the empty batch nor the paused insertion and removal has
    // added a step.
    EXPECT_EQ(scene.Undo().GetCount(), 1);
    EXPECT_EQ(scene.Undo().Undo(), 1);
    EXPECT_EQ(a->GetVisibleFlag(), 1);
}

// The three recorders write to one log under their own prefixes, so the log shows the order among
// them. Higher priority is called first, and equal priorities in the order the sinks were made.
TEST_F(QxSceneEdits, SinksAreCalledByPriorityAndTheFirstRefusalStopsTheAsking) {
    std::vector<std::string> log;
    Recorder low(&scene, 10, &log, "low:");
    Recorder high(&scene, 50, &log, "high:");
    Recorder second(&scene, 50, &log, "second:");
    QxMatrix m;
    m.Translate(1, 2, 3);
    high.refuse = {12};
    EXPECT_EQ(a->SetPropertyMatrix(m), QxErrorFailed);
    // The refusal ends the round: neither `second` nor `low`, which come later, is asked.
    EXPECT_EQ(log, (std::vector<std::string>{"high:12 2"}));
    EXPECT_TRUE(a->GetTrayMatrix().IsIdent());
    log.clear();
    high.refuse.clear();
    // A new priority takes effect on a sink already attached: `low` moves from last to first.
    low.SetPriority(100);
    EXPECT_EQ(a->SetPropertyMatrix(m), QxErrorNone);
    // One code goes round the sinks before the next code is sent, so no sink hears that the change
    // was made while another has still to be asked.
    EXPECT_EQ(log, (std::vector<std::string>{"low:12 2", "high:12 2", "second:12 2", "low:13 2",
                                             "high:13 2", "second:13 2", "low:14 2", "high:14 2",
                                             "second:14 2"}));
}

// A sink that removes a group when a deletion leaves it empty, inside the
// deletion's end: its own removal is an operation of its own.
class QxEditEmptyGroupSweeper : public QxEvents {
public:
    explicit QxEditEmptyGroupSweeper(QxScene* scene) : QxEvents(scene, 1, 1) {}
    // The node still has its parent at this point. The group is kept by number, so that it can be
    // looked up again at the end, when it may be gone.
    void OnNodeDelete(QxNode* node) override {
        QxNode* parent = node->GetParentNode();
        if (parent && parent->GetSubType() == QxNode::kSubGroup)
            m_nPending = parent->GetNumber();
    }
    void OnNodeDeleteEnd() override {
        QxNode* group = GetScene()->FindNode(m_nPending);
        // Cleared before RemoveNode, because that call is a deletion with notifications of its own
        // and can come through these two methods again.
        m_nPending = 0;
        if (group && group->GetChildCount() == 0)
            group->RemoveNode();
    }

private:
    // Number of the group to look at when the deletion ends; 0 when there is none.
    int m_nPending = 0;
};

TEST_F(QxSceneEdits, ASinkMayEditInsideANotificationAndOwnedSinksDieWithTheScene) {
    new QxEditEmptyGroupSweeper(&scene); // owned by the scene from here on
    {
        // The batch makes one step of both removals, the model's and the one the sink adds, so a
        // single undo brings both nodes back.
        QxBatchCommands batch(&scene, "Delete");
        b->RemoveNode();
    }
    EXPECT_EQ(scene.FindNode(4), nullptr); // the emptied group went too
    EXPECT_EQ(scene.Undo().GetCount(), 1);
    EXPECT_EQ(scene.Undo().Undo(), 1);
    ASSERT_NE(scene.FindNode(5), nullptr);
    EXPECT_EQ(scene.FindNode(5)->GetParentNode(), scene.FindNode(4));
}

TEST_F(QxSceneEdits, SelectionKeepsItsOrderMapsToGroupsAndForgetsRemovedNodes) {
    Recorder sink(&scene);
    EXPECT_EQ(scene.SelectTarget(b), g); // group mode by default
    scene.SetSelectMode(QxScene::kSelectElements);
    EXPECT_EQ(scene.SelectTarget(b->GetFirstChild()), b);
    scene.SelectNode(b);
    // The second argument 1 adds to the selection; `b` stays selected and first, and the node
    // added last becomes the active one.
    scene.SelectNode(a, 1);
    scene.SelectNode(a, 1); // no change, no notification
    EXPECT_EQ(scene.GetFirstSelectedNode(), b);
    EXPECT_EQ(scene.GetNextSelectedNode(b), a);
    EXPECT_EQ(scene.GetNextSelectedNode(a), nullptr);
    EXPECT_EQ(scene.GetActiveNode(), a);
    // Two notifications for three SelectNode calls; the changed select mode and the SelectTarget
    // questions send none.
    EXPECT_EQ(sink.Log(), (std::vector<std::string>{"5", "5"}));
    g->RemoveNode();
    EXPECT_FALSE(scene.IsSelectedNode(b));
    // `b` left the selection along with its group; `a` is the one that remains.
    EXPECT_EQ(scene.GetSelectedCount(), 1);
    scene.Undo().Undo();
    EXPECT_EQ(scene.GetSelectedCount(), 1); // undo restores nodes, not the selection
    scene.SelectAllNodes();
    EXPECT_EQ(scene.GetSelectedCount(), 2);
    scene.UnselectAllNodes();
    EXPECT_EQ(scene.GetActiveNode(), nullptr);
}

TEST_F(QxSceneEdits, NamesLockModesAndUnits) {
    EXPECT_EQ(scene.GetUniqueObjName("Part"), "Part");
    a->SetSysData("ObjName", "Part");
    b->SetSysData("ObjName", "Part_1");
    // "Part" and "Part_1" are both in use, so the first free number is 2.
    EXPECT_EQ(scene.GetUniqueObjName("Part"), "Part_2");
    std::string name;
    a->GetNodeName(name);
    EXPECT_EQ(name, "Part");
    g->GetNodeName(name);
    // The string held "Part" before the call, so this also shows that a group without a name
    // overwrites it with an empty one.
    EXPECT_EQ(name, "");
    a->SetSysData("ObjName", nullptr);
    a->GetNodeName(name);
    EXPECT_EQ(name, "cube"); // the file's title

    struct {
        // The lock mode is kept as text and read as hexadecimal after 0x or 0X, otherwise as
        // decimal; 0x1001 and 4097 are the same number. Leading blanks are skipped and an empty
        // text gives 0.
        const char* text;
        unsigned expected;
    } locks[] = {{"0x1001", 0x1001}, {"4097", 4097}, {"0X10", 16}, {" 7", 7}, {"", 0}};
    for (const auto& row : locks) {
        a->SetSysData("LockMode", row.text);
        EXPECT_EQ(a->GetLockMode(), row.expected) << row.text;
    }

    QxBBox box;
    ASSERT_EQ(a->GetPropertyBoundingBox(box, 1), QxErrorNone);
    EXPECT_FLOAT_EQ(box.maxX, 10);
    a->SetNodeUnits(25400); // inches: the same numbers are 2.54 times larger
    a->GetPropertyBoundingBox(box, 1);
    // The file's corner at 10 now counts as 10 inches, and 10 x 25.4 = 254.
    EXPECT_FLOAT_EQ(box.maxX, 254);
    EXPECT_EQ(a->GetNodeUnits(), 25400);

    // The units of the table next to an asked length, on the asked side
    // (0: at least that long, 1: at most), none past either end.
    const struct {
        // An entry of exactly the asked length is the answer in both directions. 12000 lies
        // between two entries and gives 25400 upwards and 10000 downwards; 0 means that no entry
        // is left on that side.
        double asked;
        int direction, found;
    } finds[] = {{12000, 0, 25400}, {10000, 0, 10000}, {999, 0, 1000}, {25401, 0, 0},
                 {12000, 1, 10000}, {1000, 1, 1000},   {999, 1, 0},    {1e6, 1, 25400}};
    for (const auto& row : finds)
        EXPECT_EQ(QxUI::FindUnits(row.asked, row.direction), row.found)
            << row.asked << " " << row.direction;
    EXPECT_EQ(QxUI::FindLargestUnits(), 25400);
    EXPECT_EQ(QxUI::FindSmallestUnits(), 1000);
    EXPECT_EQ(QxUI::GetUnitsName(25400), "Inch");
    EXPECT_EQ(QxUI::GetUnitsName(2000), "2 mm");
    // A millimetre is 1000 in these units, so 2 inches are 2 x 25400 / 1000 = 50.8.
    EXPECT_DOUBLE_EQ(QxUI::ConvertToUnits(2, 25400, 1000), 50.8);
    // Without a window host the units dialog takes the proposal; a host's
    // dialog that is cancelled changes nothing.
    EXPECT_EQ(a->OpenUnitsDialog(10000), 1);
    EXPECT_EQ(a->GetNodeUnits(), 10000);
    // The dialog writes a unit and then reports a cancel, so the check below shows that neither
    // the written 1000 nor the proposed 25400 is taken over.
    QxNode::SetUnitsDialog([](QxNode&, int& units) {
        units = 1000;
        return false;
    });
    EXPECT_EQ(a->OpenUnitsDialog(25400), 2);
    EXPECT_EQ(a->GetNodeUnits(), 10000);
    // The dialog is set for the class, not for one node, so it is removed here to keep later tests
    // from meeting it.
    QxNode::SetUnitsDialog({});
}
} // namespace

TEST_F(QxSceneEdits, ADragMovesNodesInsideMovedGroupsByTheTrayFramesDelta) {
    QxMatrix placed;
    // The group is turned by a quarter and shifted so that the frames differ: a delta wrongly
    // applied in the group's own frame would come out with its x and y parts exchanged.
    placed.RotateDegrees(0, 0, 90);
    placed.WorldTranslate(100, 0, 0);
    ASSERT_EQ(g->SetPropertyMatrix(placed), QxErrorNone);
    QxBBox before, after;
    ASSERT_EQ(b->GetPropertyBoundingBox(before, 0), QxErrorNone);
    QxMatrix delta;
    delta.Translate(1, 2, 3);
    ASSERT_TRUE(scene.BeginDrag({b}));
    // The refused second start leaves the first drag in force; the calls below go on with `b`.
    EXPECT_FALSE(scene.BeginDrag({a})); // one drag at a time
    ASSERT_TRUE(scene.Drag(delta));
    ASSERT_EQ(b->GetPropertyBoundingBox(after, 0), QxErrorNone);
    EXPECT_EQ(after.minX, before.minX); // nothing moves before the drop
    scene.EndDrag(true);
    ASSERT_EQ(b->GetPropertyBoundingBox(after, 0), QxErrorNone);
    EXPECT_NEAR(after.minX, before.minX + 1, 1e-4);
    EXPECT_NEAR(after.minY, before.minY + 2, 1e-4);
    EXPECT_NEAR(after.minZ, before.minZ + 3, 1e-4);
    // An unchanged width shows that the box was only shifted, not turned or scaled on its way
    // through the group's frame.
    EXPECT_NEAR(after.maxX - after.minX, before.maxX - before.minX, 1e-4);
    EXPECT_EQ(b->GetParentNode(), g);
}

// The current rule is the process's: each case leaves none current.
struct QxEditNoRuleAfter {
    // Runs on an early return from a failed ASSERT too, so a failing case does not leave its rule
    // current for the next one.
    ~QxEditNoRuleAfter() { QxSelectRule::SetCurrent(nullptr); }
};

// A rule that selects a node's parent's first child (a stand-in for
// selecting a helper's master).
class QxEditFirstSiblingRule : public QxSelectRule {
public:
    // Constructing the rule is enough for SetCurrent and Find to know it by this name.
    QxEditFirstSiblingRule() : QxSelectRule("FirstSibling", 1, 1) {}
    // Only the node is exchanged; the base class then chooses as usual, so the result may still be
    // a group around that child. A node without a parent stands for itself.
    QxNode* GetSelectNode(QxNode* node) override {
        QxNode* parent = node->GetParentNode();
        return QxSelectRule::GetSelectNode(parent ? parent->GetFirstChild() : node);
    }
};

TEST_F(QxSceneEdits, SelectionRulesChooseWhatAClickAndASelectionSelect) {
    QxEditNoRuleAfter reset;
    // A group inside a group, so that the rows can tell the outermost group from the nearest one:
    // `deep` must answer `g`, not `inner`.
    QxNode* inner = g->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    QxNode* deep = inner->InsertFile((dir / "cube.stl").c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(deep, nullptr);
    QxBBox unit;
    unit.maxX = unit.maxY = unit.maxZ = 1;
    QxNode* tray = scene.GetFirstTopNode()->InsertBox(unit, nullptr, QxNode::kAfterLast);
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(QxSelectRule::GetCurrent(), nullptr);
    EXPECT_EQ(scene.SelectTarget(b), g);
    scene.SelectNode(b);
    // Without a rule only SelectTarget maps a node to its group; SelectNode takes the node as
    // given. With a rule current, as below, both go through it.
    EXPECT_EQ(scene.GetActiveNode(), b); // no rule: the node given

    ASSERT_EQ(QxSelectRule::SetCurrent("unit"), QxErrorNone);
    ASSERT_NE(QxSelectRule::GetCurrent(), nullptr);
    EXPECT_EQ(QxSelectRule::GetCurrent()->GetName(), "unit");
    scene.SetSelectMode(QxScene::kSelectElements); // the unit rule does not look at it
    struct {
        QxNode* picked;
        QxNode* selected;
    } const rows[] = {
        {b, g},    {b->GetFirstChild(), g},    {g, g},       {a, a}, {a->GetFirstChild(), a},
        {deep, g}, {deep->GetFirstChild(), g}, {tray, tray},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.picked->GetNumber());
        EXPECT_EQ(scene.SelectTarget(row.picked), row.selected);
        scene.SelectNode(row.picked);
        EXPECT_EQ(scene.GetActiveNode(), row.selected);
    }

    EXPECT_NE(QxSelectRule::SetCurrent("NoSuchRule"), QxErrorNone);
    EXPECT_EQ(QxSelectRule::GetCurrent()->GetName(), "unit"); // unchanged
    {
        // The block ends the rule's life while it is current, which the checks after it rely on.
        QxEditFirstSiblingRule rule;
        ASSERT_EQ(QxSelectRule::SetCurrent("FirstSibling"), QxErrorNone);
        // Back to group mode, which the base answer used by this rule is expected to follow here.
        scene.SetSelectMode(QxScene::kSelectGroups);
        // b's parent's first child is b; the base answer is then b's group.
        EXPECT_EQ(scene.SelectTarget(b), g);
        scene.SelectNode(tray);
        EXPECT_EQ(scene.GetActiveNode(), a); // the root's first child
    }
    EXPECT_EQ(QxSelectRule::GetCurrent(), nullptr); // a rule that goes stops being current
    // The destroyed rule can no longer be found by name either, so a later SetCurrent cannot reach
    // it.
    EXPECT_EQ(QxSelectRule::Find("FirstSibling"), nullptr);
    EXPECT_EQ(QxSelectRule::SetCurrent(nullptr), QxErrorNone);
}

} // namespace qx_scene_edit_test
