// A model turned for the least support through the export, on a tray of the
// light scene: a tall block lies down on its largest face (its smallest side
// becomes its height), staying at its minimum X, maximum Y and minimum Z.
#include "LayerSection/Orientation.h"
#include "MeshFixtures.h"
#include "TrayFixtures.h"

#include "QxBridge/QxBridge.h"
#include "_QxScene/QxScene_.h"

#include <gtest/gtest.h>

#include <memory>

namespace orientation_test {

VxBox BoxOf(QxNode_* handle) {
    std::unique_ptr<VxNode> node(GetNode(handle));
    VxBox box;
    EXPECT_TRUE(node && GetNodePropertyBoundingBox(node.get(), box, 0, nullptr));
    return box;
}

std::string Value(QxNode_* node, const char* key) {
    std::string v;
    node->GetPropertyUserData(key, v);
    return v;
}

TEST(Orientation, ATallBlockLiesDownWhereItStood) {
    fixtures::TempDir dir;
    // 4 x 6 x 30 mm standing upright at (20, 30).
    fixtures::WriteFile(dir.Path("tall.stl"),
                        fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 4, 6, 30)));
    trayfixtures::Node tall{"tall.stl"};
    trayfixtures::Translate(tall, 20, 30, 0);
    const std::string path = dir.Path("tray.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(path, {tall}));
    CDocument* document = OpenDocumentFile(path.c_str(), nullptr);
    ASSERT_NE(document, nullptr);
    VxScene* scene = GetScene(document);
    ASSERT_NE(scene, nullptr);
    QxNode_* node =
        static_cast<QxScene_*>(scene->GetSceneInfo())->GetFirstTopNode()->GetFirstChild();
    ASSERT_NE(node, nullptr);
    const VxBox before = BoxOf(node);
    ASSERT_NEAR(before.maxZ - before.minZ, 30, 1e-3);

    OrientateNode(document, node, 0.0);
    const VxBox after = BoxOf(node);
    const VxVector size = after.Size();
    EXPECT_NEAR(size.z, 4, 1e-3); // the lowest it can be built
    // The same block: its two other sides lie in the tray's plane.
    EXPECT_NEAR(size.x * size.y, 6 * 30, 1e-2);
    EXPECT_NEAR(after.minX, before.minX, 1e-3);
    EXPECT_NEAR(after.maxY, before.maxY, 1e-3);
    EXPECT_NEAR(after.minZ, before.minZ, 1e-3);
    EXPECT_EQ(Value(node, "Auto Oriented"), "1");

    // A null handle changes nothing and throws nothing; no document, no scan.
    OrientateNode(document, nullptr, 0.0);
    EXPECT_EQ(CalcAssemblyScales(nullptr), 0);
}

// An assembly turns as one piece made of its own parts only: a tall block
// in an assembly lies down even with a broad plate elsewhere on the tray
// (the plate and the block together would rather stay as they stand).
TEST(Orientation, AnAssemblyTurnsAsItsPartsAlone) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("tall.stl"),
                        fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 4, 6, 30)));
    fixtures::WriteFile(dir.Path("plate.stl"),
                        fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 150, 150, 1)));
    trayfixtures::Node tall{"tall.stl"}, plate{"plate.stl"};
    trayfixtures::Translate(tall, 20, 30, 1);
    const std::string path = dir.Path("tray.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(path, {plate, tall}));
    CDocument* document = OpenDocumentFile(path.c_str(), nullptr);
    ASSERT_NE(document, nullptr);
    VxScene* scene = GetScene(document);
    ASSERT_NE(scene, nullptr);
    QxNode_* top = static_cast<QxScene_*>(scene->GetSceneInfo())->GetFirstTopNode();
    QxNode_* block = top->GetLastChild();
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->OwnFileName().find("tall.stl") != std::string::npos, true);
    // The block becomes the one part of an assembly.
    QxNodeData data;
    data.SetUserData("VxAssembly", "1");
    QxNode_* assembly = top->InsertGroupNode(nullptr, &data, QxNode_::kAfterLast);
    ASSERT_NE(assembly, nullptr);
    ASSERT_EQ(block->SetParentNode(assembly, nullptr), QxErrorNone);
    ASSERT_NEAR(BoxOf(assembly).Size().z, 30, 1e-3);

    OrientateNode(document, assembly, 0.0);
    const VxVector size = BoxOf(assembly).Size();
    EXPECT_NEAR(size.z, 4, 1e-3);
    EXPECT_NEAR(size.x * size.y, 6 * 30, 1e-2);
    EXPECT_EQ(Value(assembly, "Auto Oriented"), "1");
    // Its part keeps its place in it; the plate is not moved.
    EXPECT_NEAR(BoxOf(top->GetFirstChild()).Size().z, 1, 1e-3);
}

} // namespace orientation_test
