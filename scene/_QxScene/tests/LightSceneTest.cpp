/*
 * Checks the scene tree and the small data classes around it without any archive work: user data
 * lists, attribute profiles, node kinds, tree edits, status bits, boxes and the memory stream.
 * Most cases build a root QxNode_ on the stack, hang nodes below it and compare the outcome with
 * exact lists, so order is tested along with content. The Children helper reads a node's child
 * list in both directions and so checks the links each time it is used. In the calls tested here
 * for an int result, 0 mostly means done and 1 refused or not found.
 */
#include "TestSupport.h"
#include "_QxScene/QiPrmList.h"

#include "_QxScene/QFileMem.h"
#include "_QxScene/QiProfile.h"
#include "_QxScene/QxBBox.h"
#include "_QxScene/QxNode_.h"
#include "_QxScene/QxScene_.h"

#include <memory>
#include <string>

namespace light_scene_test {

namespace {

std::vector<QxNode_*> Children(const QxNode_* parent) {
    std::vector<QxNode_*> out;
    for (QxNode_* c = parent->GetFirstChild(); c; c = c->GetNextNode())
        out.push_back(c);
    // The back links must tell the same story.
    std::vector<QxNode_*> back;
    // Walking from the last child and inserting at the front gives forward order again, so a
    // broken previous link shows up as a difference between the two lists.
    for (QxNode_* c = parent->GetLastChild(); c; c = c->GetPrevNode())
        back.insert(back.begin(), c);
    EXPECT_EQ(out, back);
    for (QxNode_* c : out)
        EXPECT_EQ(c->GetParentNode(), parent);
    return out;
}

TEST(LightScene, NodeUserDataRules) {
    QxNode_ node;
    std::string v;
    struct Row {
        const char* name;
        std::function<int()> call;
        int result;
    } rows[] = {
        {"set_one_key", [&] { return node.SetPropertyUserData("Build Style", "2"); }, 0},
        {"set_sectioned", [&] { return node.SetPropertyUserData("Tray", "Color", "red"); }, 0},
        {"empty_name", [&] { return node.SetPropertyUserData("", "x"); }, 1},
        {"name_259", [&] { return node.SetPropertyUserData(std::string(259, 'n').c_str(), "x"); },
         0},
        {"name_260", [&] { return node.SetPropertyUserData(std::string(260, 'n').c_str(), "x"); },
         1},
        {"value_1023",
         [&] { return node.SetPropertyUserData("long", std::string(1023, 'v').c_str()); }, 0},
        {"value_1024",
         [&] { return node.SetPropertyUserData("long", std::string(1024, 'w').c_str()); }, 1},
        {"name_with_equals", [&] { return node.SetPropertyUserData("a=b", "c"); }, 1},
        {"remove_missing", [&] { return node.RemovePropertyUserData("nothing"); }, 1},
    };
    // The rows run in order on one node and build on each other: value_1023 stores the text that
    // the refused value_1024 must leave in place.
    for (const Row& row : rows)
        EXPECT_EQ(row.call(), row.result) << row.name;
    EXPECT_EQ(node.GetPropertyUserData("long", v), 0);
    EXPECT_EQ(v, std::string(1023, 'v')) << "a refused write leaves the value";
    EXPECT_EQ(node.GetPropertyUserData("Build Style", v), 0);
    EXPECT_EQ(v, "2");

    std::vector<std::string> sections;
    node.Data().GetUserDataSectionNames(sections);
    // Properties set without a section are listed under the empty section name.
    EXPECT_EQ(sections, (std::vector<std::string>{"", "Tray"}));
    std::vector<std::string> keys;
    node.Data().GetUserDataSection("", keys, 1);
    // The 259-character name and "long" are in this section too, so only the first key is
    // compared. Mode 1 gives bare names, mode 0 below gives "name=value".
    EXPECT_EQ(keys.front(), "Build Style");
    node.Data().GetUserDataSection("Tray", keys, 0);
    EXPECT_EQ(keys, (std::vector<std::string>{"Color=red"}));

    EXPECT_EQ(node.SetPropertyUserData("Tray", "Color", ""), 0) << "an empty value removes";
    EXPECT_NE(node.GetPropertyUserData("Tray", "Color", v), 0);
    // Clearing a value that is already gone succeeds, unlike RemovePropertyUserData, which
    // returned 1 for a missing name above.
    EXPECT_EQ(node.SetPropertyUserData("Tray", "Color", nullptr), 0) << "also when missing";
}

// Entries keep their order through replacements and removals, and every
// entry is still found by its exact name after those before it went.
TEST(LightScene, UserDataKeepsOrderThroughRemovals) {
    QiPrmList list;
    for (const char* name : {"a", "b", "c", "d", "e"})
        ASSERT_EQ(list.Set(name, name), 0);
    EXPECT_EQ(list.Remove("b"), 0);
    // Setting an empty text removes the entry, so after this step the list is a, c, e.
    EXPECT_EQ(list.Set("d", ""), 0);
    EXPECT_EQ(list.Set("c", "C"), 0);
    // A name that was removed counts as new and goes to the end, while "c" above was replaced in
    // its old place.
    EXPECT_EQ(list.Set("b", "again"), 0);
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"a=a", "c=C", "e=e", "b=again"}));
    std::string v;
    for (auto [name, value] : {std::pair{"a", "a"}, {"c", "C"}, {"e", "e"}, {"b", "again"}}) {
        ASSERT_EQ(list.Get(name, v), 0) << name;
        EXPECT_EQ(v, value) << name;
    }
    EXPECT_EQ(list.Get("d", v), 1);
    // Entries are held as "name=value" texts, so a lookup must compare the name part alone.
    EXPECT_EQ(list.Get("a=a", v), 1) << "a whole entry is not a name";
    EXPECT_EQ(list.Remove("a"), 0);
    EXPECT_EQ(list.Remove("e"), 0);
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"c=C", "b=again"}));
    EXPECT_EQ(list.Get("b", v), 0);
    EXPECT_EQ(v, "again");
}

TEST(LightScene, SceneAttributesIgnoreLetterCaseAndKeepTheirOwn) {
    QiProfile p;
    p.Set("Resin Type", "Color", "A");
    p.Set("b", "k", "1");
    // This differs from the first Set only in letter case, so it replaces that entry: five calls
    // leave four entries.
    p.Set("RESIN TYPE", "COLOR", "B");
    p.Set("~hidden", "k", "1");
    p.Set("B", "~k", "2");
    std::string v;
    EXPECT_EQ(p.Get("resin type", "color", v), 0);
    EXPECT_EQ(v, "B");
    ASSERT_EQ(p.Entries().size(), 4u);
    EXPECT_EQ(p.Entries()[0].section, "RESIN TYPE") << "the last texts are kept";
    // Section names come back sorted without regard to case, not in the order of the calls, and
    // "b" keeps its first spelling although "B" was used later. Passing true drops names that
    // start with "~".
    EXPECT_EQ(p.SectionNames(), (std::vector<std::string>{"b", "RESIN TYPE", "~hidden"}));
    EXPECT_EQ(p.SectionNames(true), (std::vector<std::string>{"b", "RESIN TYPE"}));
    EXPECT_EQ(p.Section("B", 0), (std::vector<std::string>{"k=1", "~k=2"}));
    // With the hidden names left out, "~k" disappears and only "k" remains of the two keys.
    EXPECT_EQ(p.Section("B", 1, true), (std::vector<std::string>{"k"}));
    EXPECT_EQ(p.Remove("B", "K"), 0);
    EXPECT_EQ(p.Remove("B", "K"), 1);
}

TEST(LightScene, KindsAndSubKinds) {
    QxNode_ root;
    QxNode_* file = root.InsertFile("/m/a.stl", nullptr, nullptr, QxNode_::kAfterLast);
    QxNode_* group = root.InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
    QxNode_* assembly = root.InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
    assembly->SetPropertyUserData("VxAssembly", "1");
    QxNode_* marked2 = root.InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
    marked2->SetPropertyUserData("VxAssembly", "2");
    auto boxRecord = std::make_unique<QxNodeInfo>();
    // There is no insert call for a box in this test, so the kind is set on a record that the new
    // node then takes over.
    boxRecord->m_nKind = 2;
    QxNode_* box = new QxNode_(std::move(boxRecord));
    box->SetParentNode(&root, QxNode_::kAfterLast);
    // The kind alone does not tell files, groups and assemblies apart, since all are of group
    // type. The sub-kind does, and only a "VxAssembly" value of "1" makes an assembly.
    struct Row {
        const char* name;
        QxNode_* node;
        QxNodeType type;
        QxNodeSubType sub;
    } rows[] = {
        {"root", &root, QxNodeTypeGroup, QxNodeSubTypeTop},
        {"file", file, QxNodeTypeGroup, QxNodeSubTypeFile},
        {"group", group, QxNodeTypeGroup, QxNodeSubTypeGroup},
        {"assembly", assembly, QxNodeTypeGroup, QxNodeSubTypeAssembly},
        {"assembly_two_is_a_group", marked2, QxNodeTypeGroup, QxNodeSubTypeGroup},
        {"box", box, QxNodeTypeBox, QxNodeSubTypeOther},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.node->NodeType(), row.type) << row.name;
        EXPECT_EQ(row.node->NodeSubType(), row.sub) << row.name;
    }
    std::string v;
    EXPECT_EQ(file->GetPropertyUserData("OrgFname", v), 0);
    EXPECT_EQ(v, "/m/a.stl");
    // A new group node already has a "State" property, which nothing in this test has set.
    EXPECT_EQ(group->GetPropertyUserData("State", v), 0);
    EXPECT_EQ(v, "4");
    EXPECT_EQ(Children(&root), (std::vector<QxNode_*>{file, group, assembly, marked2, box}));
}

TEST(LightScene, FileNamesInheritAndTreeEditsStayConsistent) {
    QxNode_ root;
    root.SetPropertyFileName("/t/tray.vtf");
    QxNode_* a = root.InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
    QxNode_* b = root.InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
    QxNode_* c = root.InsertGroupNode(nullptr, nullptr, nullptr);
    EXPECT_EQ(Children(&root), (std::vector<QxNode_*>{c, a, b})) << "null after: first child";
    EXPECT_EQ(a->GetPropertyFileName(), "/t/tray.vtf");
    // Storing the inherited name as the node's own would cut it off from later changes of the
    // parent's name.
    a->SetPropertyFileName("/t/tray.vtf");
    EXPECT_TRUE(a->OwnFileName().empty()) << "the parent's name keeps the node inheriting";
    a->SetPropertyFileName("/m/x.stl");
    EXPECT_EQ(a->OwnFileName(), "/m/x.stl");

    // a is a child of root, not of b, so it cannot serve as the place to insert after.
    EXPECT_EQ(c->SetParentNode(b, a), 0) << "an `after` from elsewhere means last";
    EXPECT_EQ(Children(&root), (std::vector<QxNode_*>{a, b}));
    EXPECT_EQ(Children(b), (std::vector<QxNode_*>{c}));
    // c now lies under b, so this move would close a loop in the tree.
    EXPECT_EQ(b->SetParentNode(c, QxNode_::kAfterLast), 1) << "under its own child";
    EXPECT_EQ(b->SetParentNode(b, QxNode_::kAfterLast), 1) << "under itself";
    EXPECT_EQ(b->SetParentNode(nullptr, nullptr), 1);
    // A null `after` would otherwise mean first child; under the same parent the call succeeds and
    // moves nothing.
    EXPECT_EQ(a->SetParentNode(&root, nullptr), 0);
    EXPECT_EQ(Children(&root), (std::vector<QxNode_*>{a, b})) << "same parent: no change";
    EXPECT_EQ(c->SetParentNode(&root, a), 0);
    EXPECT_EQ(Children(&root), (std::vector<QxNode_*>{a, c, b}));

    QxScene_ scene;
    const QxItemID cId = c->ID();
    // The tree was never opened through the scene, and still the scene finds its node by ID.
    EXPECT_EQ(scene.FindNode(cId), c);
    // IsParent asks whether the argument is the parent of the ID it is called on, and IsChild
    // whether the argument is its child.
    EXPECT_TRUE(cId.IsParent(root.ID()));
    EXPECT_TRUE(root.ID().IsChild(cId));
    EXPECT_FALSE(cId.IsParent(a->ID()));
    c->RemoveNode();
    // The ID was copied before the removal, so the lookup does not depend on c.
    EXPECT_EQ(scene.FindNode(cId), nullptr);
    EXPECT_EQ(Children(&root), (std::vector<QxNode_*>{a, b}));
}

TEST(LightScene, RemovingTheOpenRootClosesTheDocument) {
    scenetest::TempDir dir;
    const std::string tray = dir / "tray.vtf";
    {
        QxScene_ scene;
        ASSERT_EQ(scene.OpenNewModelFile(""), QxErrorNone);
        ASSERT_EQ(scene.SaveModelFile(tray.c_str(), 0), QxErrorNone);
    }
    QxScene_ scene;
    ASSERT_EQ(scene.OpenModelFile(tray.c_str()), QxErrorNone);
    ASSERT_EQ(scene.GetModelFileName(), tray);
    QxNode_* root = scene.GetFirstTopNode();
    // The root gets a child first, so the removal covers a tree and not just a single node.
    root->InsertGroupNode(nullptr, nullptr, nullptr);
    root->RemoveNode();
    EXPECT_EQ(scene.GetFirstTopNode(), nullptr);
    // Nothing of the removed tray is reported any more, not even after a
    // failed open.
    EXPECT_EQ(scene.GetModelFileName(), "");
    EXPECT_NE(scene.OpenModelFile((dir / "missing.vtf").c_str()), QxErrorNone);
    EXPECT_EQ(scene.GetModelFileName(), "");
    // Closing with nothing open counts as success.
    EXPECT_EQ(scene.CloseModelFile(), QxErrorNone);
}

TEST(LightScene, StatusBits) {
    QxNode_ node;
    EXPECT_EQ(node.GetStatus(), -1);
    node.SetStatus(4);
    EXPECT_EQ(node.GetStatus(), 4);
    // Bits are added to those already set: 4 and 1 give 5. The -1 means no status and must not
    // enter the sum, since or-ing any bit into -1 leaves -1.
    node.SetStatus(1);
    EXPECT_EQ(node.GetStatus(), 5);
    node.ClearStatus();
    EXPECT_EQ(node.GetStatus(), -1);
    // A stored "0" is a status without bits, unlike the missing one, and adding 2 to it gives 2.
    node.SetPropertyUserData("Status", "0");
    node.SetStatus(2);
    EXPECT_EQ(node.GetStatus(), 2);
}

TEST(LightScene, BoxInsideTestsTheMinimumCornerOnly) {
    QxBBox outer;
    outer.maxX = outer.maxY = outer.maxZ = 10;
    QxBBox b;
    b.minX = b.minY = b.minZ = 9;
    // The maximum of 20 lies far beyond outer's 10, yet the box counts as inside because its
    // minimum of 9 does not.
    b.maxX = b.maxY = b.maxZ = 20;
    EXPECT_TRUE(b.bInside(outer));
    b.minZ = 11;
    EXPECT_FALSE(b.bInside(outer));
}

TEST(LightScene, MemoryStreamReadsLinesAndClampsSeeks) {
    QFileMem mem(4);
    const char text[] = "ab\r\ncd\nlast";
    // The text is 11 bytes without its end mark, more than the 4 given to the constructor, and
    // must be taken whole.
    ASSERT_EQ(mem.Write(text, 1, sizeof text - 1), int64_t(sizeof text - 1));
    EXPECT_EQ(mem.Size(), sizeof text - 1);
    mem.Seek(0, SEEK_SET);
    char line[8];
    ASSERT_TRUE(mem.ReadLine(line, sizeof line));
    EXPECT_STREQ(line, "ab\r\n");
    // A capacity of 3 holds two characters and the end mark; the newline left over must not come
    // back as a line of its own.
    ASSERT_TRUE(mem.ReadLine(line, 3));
    EXPECT_STREQ(line, "cd") << "cut to the capacity, the rest of the line consumed";
    ASSERT_TRUE(mem.ReadLine(line, sizeof line));
    EXPECT_STREQ(line, "last");
    EXPECT_FALSE(mem.ReadLine(line, sizeof line));
    char b[4];
    // At the end of the data Read gives -1 and not 0.
    EXPECT_EQ(mem.Read(b, 1, 4), -1);
    mem.Seek(-100, SEEK_SET);
    EXPECT_EQ(mem.Tell(), 0);
    mem.Seek(100, SEEK_CUR);
    EXPECT_EQ(mem.Tell(), int64_t(mem.Size()));
    // An offset from the end counts backwards: 11 - 2 puts the position at 9, before "st". Two
    // elements of two bytes are asked for and only one is left.
    mem.Seek(2, SEEK_END);
    EXPECT_EQ(mem.Read(b, 2, 2), 1) << "whole elements only";
    EXPECT_EQ(std::string(b, 2), "st");
}

} // namespace

} // namespace light_scene_test
