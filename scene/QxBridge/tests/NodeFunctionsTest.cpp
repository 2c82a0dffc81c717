/*
 * Checks the bridge's node functions against small scene trees built by hand under a fresh tray. A
 * test inserts groups and models, tags them with user data such as VxType, VxSlave or VxAssembly,
 * wraps the raw nodes in short-lived VxNode objects and compares the answers with fixed values.
 * Larger cases are tables of rows whose lambdas or expected boxes run in one loop. The open scene,
 * the varno.ini below m_Dir, the current property record and the registered callbacks are shared
 * state, so the order of steps inside a test matters.
 */
#include "BridgeFixture.h"

#include "platform/Profile.h"

#include <functional>
#include <memory>

namespace node_functions_test {

namespace {

using bridgetest::BridgeTest;
using bridgetest::ExpectBox;

// The caller owns what GetNode returns, so the unique_ptr frees the wrapper at the end of the
// statement that made it. The scene node outlives its wrapper, which is why the tests can wrap the
// same node again and again.
std::unique_ptr<VxNode> WrapNode(QxNode_* node) {
    return std::unique_ptr<VxNode>(GetNode(node));
}

// Inserting after the last child keeps siblings in the order of the calls; the next-sibling checks
// rely on that.
QxNode_* Group(QxNode_* parent, const char* assembly = nullptr) {
    QxNode_* g = parent->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
    if (assembly)
        g->SetPropertyUserData("VxAssembly", assembly);
    return g;
}

// The default path serves tests that look at tags and tree position. Tests that measure a box
// insert a file made by Stl() instead.
QxNode_* Model(QxNode_* parent, const char* path = "/m/x.stl") {
    return parent->InsertFile(path, nullptr, nullptr, QxNode_::kAfterLast);
}

TEST_F(BridgeTest, TraySlaveObjectAndAssemblyQueries) {
    QxNode_* tray = NewTray();
    QxNode_* trayNode = Model(tray, "/m/tray.stl");
    trayNode->SetPropertyUserData("VxType", "Tray");
    QxNode_* lower = Model(tray);
    // Differs from the mark above in letter case alone; the row tray_case_differs expects it not
    // to count as a tray.
    lower->SetPropertyUserData("VxType", "tray");
    QxNode_* slave = Model(tray);
    slave->SetPropertyUserData("VxSlave", "0xabc");
    // Two nested assemblies with the part in the inner one, so a lookup from the part can stop at
    // the nearest group or go on to the outermost. The loose model hangs directly on the tray as
    // the counterexample.
    QxNode_* outer = Group(tray, "1");
    QxNode_* inner = Group(outer, "3");
    QxNode_* part = Model(inner);
    QxNode_* loose = Model(tray);

    auto null = WrapNode(nullptr);
    struct Row {
        const char* name;
        // The wrapper made inside a lambda lives until the bridge call returns, so the raw pointer
        // passed by get() stays valid for the call.
        std::function<int()> call;
        int expected;
    } rows[] = {
        {"tray", [&] { return IsTrayNode(WrapNode(trayNode).get()); }, 1},
        {"tray_case_differs", [&] { return bVxIsTrayNode(WrapNode(lower).get()); }, 0},
        {"tray_null", [&] { return IsTrayNode(null.get()); }, 0},
        {"slave_any", [&] { return bVxIsSlaveNode(WrapNode(slave).get(), nullptr); }, 1},
        {"slave_exact", [&] { return bVxIsSlaveNode(WrapNode(slave).get(), "0xabc"); }, 1},
        {"slave_other", [&] { return bVxIsSlaveNode(WrapNode(slave).get(), "0xABC"); }, 0},
        {"object_model", [&] { return bVxIsObjectNode(WrapNode(loose).get()); }, 1},
        {"object_not_slave", [&] { return bVxIsObjectNode(WrapNode(slave).get()); }, 0},
        {"object_not_tray", [&] { return bVxIsObjectNode(WrapNode(trayNode).get()); }, 0},
        {"object_not_null", [&] { return bVxIsObjectNode(null.get()); }, 0},
        {"assembly_own", [&] { return bVxIsAssemblyNode(WrapNode(inner).get(), 0); }, 1},
        {"assembly_part_alone", [&] { return bVxIsAssemblyNode(WrapNode(part).get(), 0); }, 0},
        {"assembly_part_up", [&] { return bVxIsAssemblyNode(WrapNode(part).get(), 1); }, 1},
        {"part_of_assembly", [&] { return bVxIsPartofAssembly(WrapNode(part).get()); }, 1},
        {"outer_not_part", [&] { return bVxIsPartofAssembly(WrapNode(outer).get()); }, 0},
        {"loose_not_part", [&] { return bVxIsPartofAssembly(WrapNode(loose).get()); }, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.call(), row.expected) << row.name;

    // The search climbs from part past inner to outer and returns a new wrapper, which the caller
    // must free.
    std::unique_ptr<VxNode> assembly(pGetAssemblyNode(WrapNode(part).get()));
    ASSERT_NE(assembly, nullptr);
    EXPECT_EQ(assembly->GetInfo(), outer) << "the outermost of the chain";
    // Without an assembly above the node the result is a plain null pointer, not a wrapper around
    // a null node as pVxGetNextNode gives below, so callers need a different test for each.
    EXPECT_EQ(pGetAssemblyNode(WrapNode(loose).get()), nullptr);
    std::unique_ptr<VxNode> group(pGetGroupNode(WrapNode(part).get()));
    EXPECT_EQ(group->GetInfo(), outer) << "\"3\" is no sub-type 4";

    // The last child has no next sibling: a null node, the given wrapper kept.
    VxNode* last = GetNode(loose);
    std::unique_ptr<VxNode> after(pVxGetNextNode(last));
    EXPECT_TRUE(after->IsNullNode());
    EXPECT_EQ(last->GetInfo(), loose);
    // With no next sibling the call did not consume its argument, so it is freed by hand. In the
    // case below the call has already deleted the wrapper, and a second delete would be a double
    // free.
    delete last;
    VxNode* first = GetNode(trayNode);
    std::unique_ptr<VxNode> next(pVxGetNextNode(first)); // deletes `first`
    EXPECT_EQ(next->GetInfo(), lower);
}

TEST_F(BridgeTest, TrayNodeIsTheMarkedChildElseTheFirstBox) {
    QxNode_* tray = NewTray();
    auto boxRecord = std::make_unique<QxNodeInfo>();
    boxRecord->m_nKind = 2;
    QxNode_* box = new QxNode_(std::move(boxRecord));
    // Attached before the marked model, so the box is the earlier child and the later check can
    // tell a mark from mere order.
    box->SetParentNode(tray, QxNode_::kAfterLast);
    QxNode_* marked = Model(tray);
    VxScene* scene = GetScene(static_cast<void*>(nullptr));
    {
        std::unique_ptr<VxNode> found(pVxGetTrayNode(scene));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->GetInfo(), box) << "no child is marked yet";
    }
    marked->SetPropertyUserData("VxType", "Tray");
    std::unique_ptr<VxNode> found(pVxGetTrayNode(scene));
    EXPECT_EQ(found->GetInfo(), marked) << "the mark wins over an earlier box";
    // Closing through a temporary QxScene_ also empties what the earlier scene handle sees: the
    // same lookup now gives null.
    QxScene_().CloseModelFile();
    EXPECT_EQ(pVxGetTrayNode(scene), nullptr);
}

TEST_F(BridgeTest, MaterialsAndMasters) {
    QxNode_* tray = NewTray();
    QxNode_* assembly = Group(tray, "1");
    assembly->SetPropertyUserData("VxMaterial", "VeroBlue");
    QxNode_* part = Model(assembly);
    QxNode_* master = Model(assembly);
    master->SetPropertyUserData("VxMaterial", "VeroCyan");
    // The last argument decides whether the lookup climbs: with 0 the part's own missing material
    // gives an empty text, with 1 the assembly's VeroBlue is found.
    EXPECT_EQ(sVxGetMaterial(WrapNode(part).get(), 0), "");
    EXPECT_EQ(sVxGetMaterial(WrapNode(part).get(), 1), "VeroBlue");
    EXPECT_EQ(bVxSetMaterial(WrapNode(part).get(), "VeroMagenta"), 1);
    EXPECT_EQ(sVxGetMaterial(WrapNode(part).get(), 1), "VeroMagenta");
    EXPECT_EQ(bVxSetMaterial(WrapNode(nullptr).get(), "x"), 0);

    VxScene* scene = GetScene(static_cast<void*>(nullptr));
    EXPECT_EQ(sVxGetMasterMaterial(scene, WrapNode(part).get()), "");
    // The assembly stores the master's ID as text. The lookup goes from part to assembly, from
    // that ID to the master node, and reads its VxMaterial. A missing ID and one that matches no
    // node both give an empty text.
    assembly->SetPropertyUserData("Assembly Color Master", master->ID().GetString().c_str());
    EXPECT_EQ(sVxGetMasterMaterial(scene, WrapNode(part).get()), "VeroCyan");
    assembly->SetPropertyUserData("Assembly Color Master", "no such node");
    EXPECT_EQ(sVxGetMasterMaterial(scene, WrapNode(part).get()), "");

    VxColor red{255, 0, 0};
    ASSERT_EQ(bVxSetMaterialColor("VeroCyan", red), 1);
    EXPECT_EQ(
        platform::profile::GetString(m_Dir / "data/Config/varno.ini", "VxMaterials", "VeroCyan"),
        "255,0,0");
    SetAssemblyNodeColor(WrapNode(assembly).get(), red); // the light graph keeps no colours

    // A colour written is the colour read; texts that are no colour leave
    // the caller's colour as it was.
    VxColor read{1, 2, 3};
    EXPECT_EQ(bVxGetMaterialColor("VeroCyan", read), 1);
    EXPECT_EQ(read.red, 255);
    EXPECT_EQ(read.green, 0);
    EXPECT_EQ(read.blue, 0);
    // In turn: nothing at all, a component above 255, too few components, trailing text, a
    // negative component and letters.
    for (const char* text : {"", "256,0,0", "1,2", "1,2,3x", "-1,0,0", "a,b,c"}) {
        platform::profile::WriteString(m_Dir / "data/Config/varno.ini", "VxMaterials", "Odd", text);
        VxColor kept{7, 8, 9};
        EXPECT_EQ(bVxGetMaterialColor("Odd", kept), 0) << text;
        // Checking the first and last components catches a partial write, such as "1,2" storing
        // its red before the missing blue is noticed.
        EXPECT_EQ(kept.red, 7) << text;
        EXPECT_EQ(kept.blue, 9) << text;
    }
    VxColor none{};
    EXPECT_EQ(bVxGetMaterialColor("NoSuchMaterial", none), 0);
    EXPECT_EQ(bVxGetMaterialColor(nullptr, none), 0);
}

TEST_F(BridgeTest, BuildStylesAndThickness) {
    UseRecords();
    QxNode_* tray = NewTray();
    QxNode_* same = Group(tray, "1");
    Model(same)->SetPropertyUserData("Build Style", "2");
    Model(same)->SetPropertyUserData("Build Style", "2");
    QxNode_* mixed = Group(tray, "1");
    Model(mixed)->SetPropertyUserData("Build Style", "2");
    Model(mixed)->SetPropertyUserData("Build Style", "3");
    QxNode_* withSlave = Group(tray, "1");
    Model(withSlave)->SetPropertyUserData("VxSlave", "x");
    Model(withSlave)->SetPropertyUserData("Build Style", "1");
    QxNode_* empty = Group(tray, "1");
    QxNode_* plain = Model(tray);
    struct Row {
        // A group has a style when its children agree, and -1 when they differ or there are none.
        // A leading slave makes the answer 0, although the child after it says 1. Style 2 has
        // thickness 0; the other rows give 0.5.
        const char* name;
        QxNode_* node;
        int style;
        double thick;
    } rows[] = {
        {"shared_style", same, 2, 0.0},     {"mixed_styles", mixed, -1, 0.5},
        {"slave_first", withSlave, 0, 0.5}, {"empty_group", empty, -1, 0.5},
        {"record_default", plain, 0, 0.5},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(GetNodeStyle(WrapNode(row.node).get()), row.style) << row.name;
        EXPECT_DOUBLE_EQ(GetNodeThick(WrapNode(row.node).get()), row.thick) << row.name;
    }
    plain->SetPropertyUserData("Build Style", "1");
    // The expected value is a float widened to double. A plain 0.4 would differ by about 6e-9, far
    // more than EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(GetNodeThick(WrapNode(plain).get()), double(0.4f)) << "the larger of the two";
    // Kept last, because without this callback the thickness reads as 0 whatever the node's style.
    RegisterGetMainFrmVar(nullptr);
    EXPECT_EQ(GetNodeThick(WrapNode(plain).get()), 0.0) << "no properties library";
}

TEST_F(BridgeTest, TrayBoxFromDefaultsNodeAndUserData) {
    QxNode_* tray = NewTray();
    // The shift by 10 and 20 must not show up in the tray box, which starts at 0,0,0. The mesh
    // height of 50 gives way to 200 as well.
    QxMatrix at = Translation(10, 20, 0);
    QxNode_* trayNode = tray->InsertFile(Stl("tray.stl", 0, 0, 0, 300, 290, 50).c_str(), &at,
                                         nullptr, QxNode_::kAfterLast);
    trayNode->SetPropertyUserData("VxType", "Tray");
    VxBox box;
    VxScene* scene = GetScene(static_cast<void*>(nullptr));
    ASSERT_EQ(bVxGetTrayBoundingBox(scene, box, false), 1);
    ExpectBox(box, 0, 0, 0, 300, 290, 200, 1e-4f, "extent at the origin, height 200");
    // Blanks around the commas are accepted, and the maximum stays at 300, 290, 200 while the
    // minimum moves.
    trayNode->SetPropertyUserData("VxTrayMin", "5 , 6 , 7");
    ASSERT_EQ(bVxGetTrayBoundingBox(scene, box, false), 1);
    ExpectBox(box, 5, 6, 7, 300, 290, 200, 1e-4f, "minimum from the user data");
    trayNode->SetPropertyUserData("VxTrayMax", "100,110,120");
    trayNode->SetPropertyUserData("VxTrayMaxV", "90,95,99");
    ASSERT_EQ(bVxGetTrayBoundingBox(scene, box, false), 1);
    ExpectBox(box, 5, 6, 7, 90, 95, 99, 1e-4f, "the working maximum first");
    ASSERT_EQ(bVxGetTrayBoundingBox(scene, box, true), 1);
    ExpectBox(box, 5, 6, 7, 100, 110, 120, 1e-4f, "the full maximum asked for");
    // A bad VxTrayMaxV does not fall back to the VxTrayMax still set on the node; the result is
    // the extent again.
    trayNode->SetPropertyUserData("VxTrayMaxV", "nonsense");
    ASSERT_EQ(bVxGetTrayBoundingBox(scene, box, false), 1);
    ExpectBox(box, 5, 6, 7, 300, 290, 200, 1e-4f, "an unreadable maximum keeps the extent");

    scenetest::WriteText(m_Dir / "data/Config/varno.ini", "[VxTray]\r\nMaxX=350\r\nMinZ=bad\r\n");
    // The call returns 0 for the null node yet still fills the box. MaxX comes from the ini as
    // 350, the unreadable MinZ becomes 0, and keys not written keep 290 and 200. The cast selects
    // the node overload over the scene one.
    EXPECT_EQ(bVxGetTrayBoundingBox(static_cast<VxNode*>(nullptr), box, false), 0);
    ExpectBox(box, 0, 0, 0, 350, 290, 200, 0, "machine ini defaults");
}

TEST_F(BridgeTest, BuildBoxOfAModel) {
    UseRecords();
    QxNode_* tray = NewTray();
    QxMatrix at = Translation(10, 20, 0);
    QxNode_* part = tray->InsertFile(Stl("p.stl", 0, 0, 0, 10, 10, 10).c_str(), &at, nullptr,
                                     QxNode_::kAfterLast);
    VxScene* scene = GetScene(static_cast<void*>(nullptr));
    scenetest::WriteText(m_Dir / "data/Config/varno.ini",
                         "[VxConstraints]\r\nObjectOffsetZ=1.5\r\n");
    // The expected growth: t on the four sides, cover on top. For the 10 mm cube moved to 10,20
    // this gives X 9.5 to 20.5, Y 19.5 to 30.5 and a top at 10.09.
    const float t = 0.5f, cover = 3 * 0.03f;
    // Rows build on one another: what a setup changes in the scene, the record or the part stays
    // for the rows after it. The pedestal lowers the bottom from -1.5 to -2.0 and is switched off
    // again in the next row. There X grows from 10 to 11 and Z from 10 to 20 with the minimum
    // fixed, giving maxima of 21.5 and 20.09. The unscaled row keeps those factors in the record
    // and shows that scale 0 ignores them.
    struct Row {
        const char* name;
        std::function<void()> setup;
        int scale;
        VxBox expected;
    } rows[] = {
        {"style0_offset_below_cover_above", [] {}, 1,
         VxBox(10 - t, 20 - t, -1.5f, 20 + t, 30 + t, 10 + cover)},
        {"pedestal_from_the_scene",
         [&] { scene->SetUserData("Improve support", "Build Pedestal", "1"); }, 1,
         VxBox(10 - t, 20 - t, -2.0f, 20 + t, 30 + t, 10 + cover)},
        {"scaled_about_the_minimum",
         [&] {
             scene->SetUserData("Improve support", "Build Pedestal", "0");
             bridgetest::g_current.Put(272, 1.1f);
             bridgetest::g_current.Put(280, 2.0f);
         },
         1, VxBox(10 - t, 20 - t, -1.5f, 10 + 11 + t, 30 + t, 20 + cover)},
        {"unscaled_when_not_asked", [] {}, 0,
         VxBox(10 - t, 20 - t, -1.5f, 20 + t, 30 + t, 10 + cover)},
        {"style2_no_cover", [&] { part->SetPropertyUserData("Build Style", "2"); }, 0,
         VxBox(10, 20, -1.5f, 20, 30, 10)},
    };
    for (const Row& row : rows) {
        row.setup();
        VxBox box;
        ASSERT_EQ(bVxGetBoundingBox(scene, part, box, 0, row.scale, 1, nullptr), 1) << row.name;
        const VxBox& e = row.expected;
        ExpectBox(box, e.minX, e.minY, e.minZ, e.maxX, e.maxY, e.maxZ, 1e-4f, row.name);
    }
    EXPECT_GT(bridgetest::g_materialCalls, 0);

    // Measuring can change the node: with the sixth argument set to 1, the hidden part comes back
    // visible.
    part->SetVisibleFlag(0);
    VxBox box;
    ASSERT_EQ(bVxGetBoundingBox(scene, part, box, 0, 0, 1, nullptr), 1);
    EXPECT_EQ(part->GetVisibleFlag(), 1) << "shown when asked";
    RegisterGeMaterialParams(nullptr);
    // The last row left the part at style 2, whose box has no cover. Style 0 is restored so that
    // the box depends on the material parameters just removed.
    part->SetPropertyUserData("Build Style", "0");
    EXPECT_EQ(bVxGetBoundingBox(scene, part, box, 0, 0, 0, nullptr), 0) << "no build engine";
    RegisterGetMainFrmVar(nullptr);
    EXPECT_EQ(bVxGetBoundingBox(scene, part, box, 0, 0, 0, nullptr), 0) << "no properties library";
    EXPECT_EQ(bVxGetBoundingBox(scene, nullptr, box, 0, 0, 0, nullptr), 0);
}

TEST_F(BridgeTest, BuildBoxOfAnAssemblyIsTheUnionOfItsParts) {
    UseRecords();
    QxNode_* tray = NewTray();
    QxNode_* assembly = Group(tray, "1");
    QxMatrix a = Translation(0, 0, 0), b = Translation(20, 0, 0);
    assembly->InsertFile(Stl("a.stl", 0, 0, 0, 10, 10, 10).c_str(), &a, nullptr,
                         QxNode_::kAfterLast);
    assembly->InsertFile(Stl("b.stl", 0, 0, 0, 5, 5, 5).c_str(), &b, nullptr, QxNode_::kAfterLast);
    VxScene* scene = GetScene(static_cast<void*>(nullptr));
    const float t = 0.5f, cover = 3 * 0.03f;
    VxBox box;
    ASSERT_EQ(bVxGetBoundingBox(scene, assembly, box, 0, 0, 0, nullptr), 1);
    // The first part grows to X -0.5 to 10.5 and the second, 5 wide at 20, to 19.5 to 25.5, so the
    // union runs from -0.5 to 25.5. Y and the top come from the larger part. The bottom is 0
    // because this test writes no ObjectOffsetZ.
    ExpectBox(box, -t, -t, 0, 25 + t, 10 + t, 10 + cover, 1e-4f, "union of grown parts");
    QxNode_* empty = Group(tray, "1");
    // An assembly without parts has nothing to unite and reports failure instead of an empty box.
    EXPECT_EQ(bVxGetBoundingBox(scene, empty, box, 0, 0, 0, nullptr), 0);
}

} // namespace

} // namespace node_functions_test
