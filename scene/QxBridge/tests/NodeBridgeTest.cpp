/*
 * Tests node wrappers on trays built from small generated files: bounding boxes and their cache,
 * matrices through nested assemblies, triangles gathered into a Database, file units, SLC
 * contours, null nodes and removal. The tests insert raw QxNode_ nodes, wrap them and ask the
 * wrapper. The box cache is the node's user data "BBX" and not part of the wrapper, so a second
 * wrapper on the same node sees what the first one stored, and tests delete the model file to tell
 * a cached answer from a fresh one.
 */
#include "BridgeFixture.h"

#include "SolidSlicer/Database.h"

#include <cmath>
#include <filesystem>
#include <memory>

namespace node_bridge_test {

namespace {

using bridgetest::BridgeTest;
using bridgetest::ExpectBox;

// The pointer owns the wrapper and not the node, so a wrapper may be a temporary within one
// expression while the node stays in the tray.
std::unique_ptr<VxNode> Wrap(QxNode_* node) {
    return std::unique_ptr<VxNode>(GetNode(node));
}

TEST_F(BridgeTest, LeafBoxFollowsTheMatrixAndIsCached) {
    QxNode_* tray = NewTray();
    const std::string stl = Stl("part.stl", 0, 0, 0, 10, 20, 30);
    QxMatrix m;
    m.Rotate(0, 0, float(M_PI / 2)); // x -> y, y -> -x for row vectors
    m.Translate(100, 50, 5);
    QxNode_* part = tray->InsertFile(stl.c_str(), &m, nullptr, QxNode_::kAfterLast);

    auto node = Wrap(part);
    VxBox box;
    ASSERT_EQ(node->GetPropertyBoundingBox(box, 0, nullptr), QxErrorNone);
    // The turn takes x 0..10, y 0..20 to x -20..0, y 0..10. The shift then gives x 80..100, y
    // 50..60 and z 5..35.
    ExpectBox(box, 80, 50, 5, 100, 60, 35, 1e-4f, "turned and moved");
    std::string cached;
    ASSERT_EQ(part->GetPropertyUserData("BBX", cached), QxErrorNone);
    float v[6];
    // The text holds the three minima and then the three maxima, so v[0] is the lowest x and v[5]
    // the highest z.
    ASSERT_EQ(
        std::sscanf(cached.c_str(), "%f, %f, %f,%f, %f, %f", v, v + 1, v + 2, v + 3, v + 4, v + 5),
        6);
    EXPECT_NEAR(v[0], 80, 1e-4);
    EXPECT_NEAR(v[5], 35, 1e-4);

    // A new wrapper answers from "BBX" without the file.
    std::filesystem::remove(stl);
    VxBox again;
    ASSERT_EQ(Wrap(part)->GetPropertyBoundingBox(again, 0, nullptr), QxErrorNone);
    ExpectBox(again, 80, 50, 5, 100, 60, 35, 1e-4f, "from the cache");

    // Six zeros are no cache: the box is read from the file again.
    part->SetPropertyUserData("BBX", "0.000000, 0.000000, 0.000000,0.000000, 0.000000, 0.000000");
    // The file was removed above, so going back to it has to fail. Success here would mean that
    // the zeros were taken for a box.
    EXPECT_EQ(Wrap(part)->GetPropertyBoundingBox(again, 0, nullptr), QxErrorFailed);
}

TEST_F(BridgeTest, AGivenMatrixNeverUsesNorSpoilsTheCache) {
    QxNode_* tray = NewTray();
    QxMatrix m = Translation(5, 0, 0);
    QxNode_* part = tray->InsertFile(Stl("part.stl", 0, 0, 0, 1, 2, 3).c_str(), &m, nullptr,
                                     QxNode_::kAfterLast);
    auto node = Wrap(part);
    VxBox own, moved;
    // This first call stores the node's own box. The calls with a matrix that follow must neither
    // answer from it nor replace it.
    ASSERT_EQ(node->GetPropertyBoundingBox(own, 0, nullptr), QxErrorNone);
    ExpectBox(own, 5, 0, 0, 6, 2, 3, 1e-6f, "own matrix");
    std::unique_ptr<VxMatrix> other(GetVxMatrix());
    other->Translate(0, 100, 0);
    ASSERT_EQ(node->GetPropertyBoundingBox(moved, 0, other.get()), QxErrorNone);
    // The part's own shift of 5 in x is gone: combined with it, the box would start at x 5 instead
    // of 0.
    ExpectBox(moved, 0, 100, 0, 1, 102, 3, 1e-6f, "given matrix replaces the node's");
    float m16[16];
    ReadMatrixCells(*other, m16);
    ASSERT_EQ(node->GetPropertyBoundingBox(moved, m16), QxErrorNone);
    ExpectBox(moved, 0, 100, 0, 1, 102, 3, 1e-6f, "given as floats");
    // A new wrapper is used so that the answer comes from the node and not from anything held in
    // the old wrapper.
    ASSERT_EQ(Wrap(part)->GetPropertyBoundingBox(own, 0, nullptr), QxErrorNone);
    ExpectBox(own, 5, 0, 0, 6, 2, 3, 1e-6f, "the cache still holds the node's own box");
}

TEST_F(BridgeTest, NewMatrixForgetsBoxesAboveAndBelow) {
    QxNode_* tray = NewTray();
    QxNode_* assembly = tray->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
    // The mark "1" makes the group an assembly whose matrix also moves the nodes below it.
    assembly->SetPropertyUserData("VxAssembly", "1");
    QxNode_* a = assembly->InsertFile(Stl("a.stl", 0, 0, 0, 1, 1, 1).c_str(), nullptr, nullptr,
                                      QxNode_::kAfterLast);
    QxMatrix shift = Translation(10, 0, 0);
    QxNode_* b = assembly->InsertFile(Stl("b.stl", 0, 0, 0, 2, 2, 2).c_str(), &shift, nullptr,
                                      QxNode_::kAfterLast);
    VxBox box;
    ASSERT_EQ(Wrap(assembly)->GetPropertyBoundingBox(box, 0, nullptr), QxErrorNone);
    // The first part covers x 0..1 and the second, shifted by 10, covers 10..12, so the union is
    // 0..12. This call also leaves a stored box that the moves below must make invalid.
    ExpectBox(box, 0, 0, 0, 12, 2, 2, 1e-6f, "union of the parts");

    // Moving the assembly moves its parts: no stale box may answer.
    std::unique_ptr<VxMatrix> up(GetVxMatrix());
    up->Translate(0, 0, 50);
    ASSERT_EQ(Wrap(assembly)->SetPropertyMatrix(*up), QxErrorNone);
    ASSERT_EQ(Wrap(assembly)->GetPropertyBoundingBox(box, 0, nullptr), QxErrorNone);
    ExpectBox(box, 0, 0, 50, 12, 2, 52, 1e-6f, "assembly moved");
    ASSERT_EQ(Wrap(a)->GetPropertyBoundingBox(box, 0, nullptr), QxErrorNone);
    // The part's own matrix was not touched. Its z range 50..51 comes from the assembly alone, so
    // a box stored before the move would be wrong.
    ExpectBox(box, 0, 0, 50, 1, 1, 51, 1e-6f, "part moved with it");

    // Moving a part forgets the assembly's box.
    std::unique_ptr<VxMatrix> far(GetVxMatrix());
    far->Translate(100, 0, 0);
    ASSERT_EQ(Wrap(b)->SetPropertyMatrix(*far), QxErrorNone);
    ASSERT_EQ(Wrap(assembly)->GetPropertyBoundingBox(box, 0, nullptr), QxErrorNone);
    // The new matrix replaces the part's old shift of 10: x ends at 100 + 2 = 102 and not at 112.
    // The assembly's shift of 50 in z still applies.
    ExpectBox(box, 0, 0, 50, 102, 2, 52, 1e-6f, "part moved inside");
}

TEST_F(BridgeTest, AssemblyMatricesComposeOutward) {
    QxNode_* tray = NewTray();
    QxMatrix outerM = Translation(0, 10, 0);
    QxNode_* outer = tray->InsertGroupNode(&outerM, nullptr, QxNode_::kAfterLast);
    outer->SetPropertyUserData("VxAssembly", "1");
    // The shift is large so that a mistake shows: if this group's matrix entered the product, x
    // would be 1002 and not 2.
    QxMatrix notAssemblyM = Translation(1000, 0, 0);
    QxNode_* marked2 = outer->InsertGroupNode(&notAssemblyM, nullptr, QxNode_::kAfterLast);
    marked2->SetPropertyUserData("VxAssembly", "2");
    QxMatrix innerM;
    innerM.Scale(2, 2, 2);
    QxNode_* inner = marked2->InsertGroupNode(&innerM, nullptr, QxNode_::kAfterLast);
    inner->SetPropertyUserData("VxAssembly", "1");
    QxMatrix partM = Translation(1, 0, 0);
    // The path names no real file. Asking for the matrix does not read the model.
    QxNode_* part = inner->InsertFile("/none.stl", &partM, nullptr, QxNode_::kAfterLast);

    std::unique_ptr<VxMatrix> m(GetVxMatrix());
    ASSERT_EQ(Wrap(part)->GetPropertyMatrix(*m, 0), QxErrorNone);
    // The origin of the part: moved by 1 in x, doubled, moved by 10 in y; the
    // group marked "2" encloses nothing.
    EXPECT_FLOAT_EQ(m->Cell(3, 0), 2);
    EXPECT_FLOAT_EQ(m->Cell(3, 1), 10);
    EXPECT_FLOAT_EQ(m->Cell(0, 0), 2);
    EXPECT_TRUE(Wrap(marked2)->IsAssemblyNode()) << "an assembly for the walk, not for placement";
}

TEST_F(BridgeTest, GeometryOfTwoLeavesGathersIntoOneDatabase) {
    QxNode_* tray = NewTray();
    QxNode_* first = tray->InsertFile(Stl("a.stl", 0, 0, 0, 1, 1, 1).c_str(), nullptr, nullptr,
                                      QxNode_::kAfterLast);
    QxMatrix shift = Translation(10, 0, 0);
    QxNode_* second = tray->InsertFile(Stl("b.stl", 0, 0, 0, 2, 2, 2).c_str(), &shift, nullptr,
                                       QxNode_::kAfterLast);
    // A null pointer asks for a new database, which then belongs to the caller. A pointer that is
    // already set is appended to.
    Database* db = nullptr;
    ASSERT_EQ(Wrap(first)->GetGeometry(7, &db, true), 0);
    std::unique_ptr<Database> owned(db);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->m_nProgressId, 7);
    // The counts are saved because the second call enlarges this same database.
    const int32_t firstVertices = db->m_nVertices, firstTriangles = db->m_nTriangles;
    // A box has six sides of two triangles each, which gives 12.
    ASSERT_EQ(firstTriangles, 12);
    ASSERT_EQ(Wrap(second)->GetGeometry(7, &db, true), 0);
    EXPECT_EQ(db, owned.get()) << "appended to the same database";
    EXPECT_EQ(db->m_nTriangles, 24);
    EXPECT_EQ(db->m_nVertices, 2 * firstVertices);
    // Appended triangles must have their indices raised by the number of vertices already present.
    // Without that they would point into the first block, whose x values are below 10.
    for (int32_t i = firstTriangles; i < db->m_nTriangles; ++i)
        for (int32_t index :
             {db->m_pTriangles[i].i0, db->m_pTriangles[i].i1, db->m_pTriangles[i].i2}) {
            EXPECT_GE(index, firstVertices);
            EXPECT_LT(index, db->m_nVertices);
            EXPECT_GE(db->m_pVertices[index].x, 10.0f) << "placed by its own matrix";
        }
    // The first block's triangles must still point at their own vertices after the append.
    for (int32_t i = 0; i < firstTriangles; ++i)
        EXPECT_LT(db->m_pTriangles[i].i0, firstVertices);

    // Without applying the matrix the second block lies where the file has it.
    Database* plain = nullptr;
    ASSERT_EQ(Wrap(second)->GetGeometry(1, &plain, false), 0);
    std::unique_ptr<Database> ownedPlain(plain);
    double minX, maxX, minY, maxY, minZ, maxZ;
    // The bounds come in pairs, the minimum and maximum of one axis after the other.
    plain->GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
    EXPECT_EQ(minX, 0);
    EXPECT_EQ(maxX, 2);
}

// A model whose file is in other units ("Units": micrometres a unit of the
// file) is measured, gathered and placed in millimetres, before its matrix;
// a value that is no length leaves the file's numbers as millimetres.
TEST_F(BridgeTest, AModelInInchesIsMeasuredAndGatheredInMillimetres) {
    QxNode_* tray = NewTray();
    QxMatrix shift = Translation(100, 0, 0);
    QxNode_* part = tray->InsertFile(Stl("inch.stl", 0, 0, 0, 1, 2, 3).c_str(), &shift, nullptr,
                                     QxNode_::kAfterLast);
    // The scale is the value divided by 1000, so "25400" gives 25.4. Zero, a negative number and a
    // word that is no number give 1.
    const struct {
        const char* units;
        float scale;
    } rows[] = {{"25400", 25.4f}, {"1000", 1}, {"0", 1}, {"-5", 1}, {"inch", 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.units);
        part->SetPropertyUserData("Units", r.units);
        // Drops the box stored in the round before, so that each row is measured with its own
        // scale.
        part->RemovePropertyUserData("BBX");
        EXPECT_FLOAT_EQ(part->UnitsScale(), r.scale);
        // The part's matrix only shifts, so the first cell of the placement is the scale of the
        // units alone.
        EXPECT_FLOAT_EQ(part->TrayPlacement().Cell(0, 0), r.scale);
        VxBox box;
        ASSERT_EQ(Wrap(part)->GetPropertyBoundingBox(box, 0, nullptr), QxErrorNone);
        // For 25.4 the box spans x 100..125.4. If the units were applied after the matrix, the
        // shift of 100 would be scaled too and the box would start at 2540.
        ExpectBox(box, 100, 0, 0, 100 + r.scale, 2 * r.scale, 3 * r.scale, 1e-4f, "box");
        // Both forms are in millimetres. The flag decides only about the node's matrix, here the
        // shift of 100, and not about the units.
        for (const bool placed : {true, false}) {
            Database* db = nullptr;
            ASSERT_EQ(Wrap(part)->GetGeometry(1, &db, placed), 0);
            std::unique_ptr<Database> owned(db);
            double minX, maxX, minY, maxY, minZ, maxZ;
            db->GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
            EXPECT_NEAR(minX, placed ? 100 : 0, 1e-4);
            EXPECT_NEAR(maxX - minX, r.scale, 1e-4);
            EXPECT_NEAR(maxZ - minZ, 3 * r.scale, 1e-4);
        }
    }
}

// The results tell three cases apart: -1 when the node has no file name, -2 when the file cannot
// be read into a database made by the call, and 1 when it cannot be appended to a database that
// was passed in.
TEST_F(BridgeTest, GeometryFailuresKeepTheirPromises) {
    QxNode_* tray = NewTray();
    tray->GetInfo()->m_sFileName.clear(); // nothing to inherit
    QxNode_* noFile = tray->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
    // The address serves as a marker and is never followed. It shows that a node without a file
    // leaves the caller's pointer as it was.
    Database* untouched = reinterpret_cast<Database*>(0x1234);
    EXPECT_EQ(Wrap(noFile)->GetGeometry(1, &untouched, false), -1);
    EXPECT_EQ(untouched, reinterpret_cast<Database*>(0x1234));

    QxNode_* missing =
        tray->InsertFile((m_Dir / "missing.stl").c_str(), nullptr, nullptr, QxNode_::kAfterLast);
    Database* fresh = nullptr;
    EXPECT_EQ(Wrap(missing)->GetGeometry(1, &fresh, false), -2);
    ASSERT_NE(fresh, nullptr) << "the new database is the caller's also on failure";
    // The failed call has replaced the null pointer, so the database has to be freed here in spite
    // of the -2.
    std::unique_ptr<Database> owned(fresh);
    const int32_t triangles = fresh->m_nTriangles;
    QxNode_* good = tray->InsertFile(Stl("a.stl", 0, 0, 0, 1, 1, 1).c_str(), nullptr, nullptr,
                                     QxNode_::kAfterLast);
    Database* db = nullptr;
    ASSERT_EQ(Wrap(good)->GetGeometry(1, &db, false), 0);
    std::unique_ptr<Database> ownedDb(db);
    EXPECT_EQ(Wrap(missing)->GetGeometry(1, &db, false), 1);
    EXPECT_EQ(db->m_nTriangles, 12) << "a failed append leaves the database";
    EXPECT_EQ(fresh->m_nTriangles, triangles);
}

// An SLC file of two square layers (0, 0)-(10, 20) at z 0 and 1, thickness 1.
std::string SlcFile() {
    // The parts are appended in the order a reader meets them: the text header, 256 zero bytes, a
    // one-byte count, a table row of four floats, and then the layers. Numbers are written as raw
    // bytes in the machine's own order.
    std::string f = "-SLCVER 2.0 -UNIT MM -EXTENTS 0,10,0,20,0,2\r\n\x1A";
    f.append(256, '\0');
    f += char(1);
    const float table[4] = {0, 1, 0, 0};
    f.append(reinterpret_cast<const char*>(table), sizeof table);
    // Five points for four corners: the last one repeats the first to close the contour.
    const float square[10] = {0, 0, 10, 0, 10, 20, 0, 20, 0, 0};
    for (float z : {0.0f, 1.0f}) {
        const uint32_t contours = 1, points = 5, gaps = 0;
        f.append(reinterpret_cast<const char*>(&z), 4);
        f.append(reinterpret_cast<const char*>(&contours), 4);
        f.append(reinterpret_cast<const char*>(&points), 4);
        f.append(reinterpret_cast<const char*>(&gaps), 4);
        f.append(reinterpret_cast<const char*>(square), sizeof square);
    }
    // A height followed by all bits set in the place of the contour count ends the list of layers.
    const float z = 0;
    const uint32_t end = 0xFFFFFFFFu;
    f.append(reinterpret_cast<const char*>(&z), 4);
    f.append(reinterpret_cast<const char*>(&end), 4);
    if (f.size() < 2048)
        f.append(2048 - f.size(), '\0');
    return f;
}

TEST_F(BridgeTest, SlcNodesTakeTheirBoxFromTheContours) {
    QxNode_* tray = NewTray();
    scenetest::WriteText(m_Dir / "model.slc", SlcFile());
    QxMatrix m;
    m.Scale(2, 1, 1);
    m.Translate(100, 50, 5);
    QxNode_* slc =
        tray->InsertFile((m_Dir / "model.slc").c_str(), &m, nullptr, QxNode_::kAfterLast);
    // The mark "SLC" is what makes IsSLC true for this node.
    slc->SetPropertyUserData("SLC", "1");
    auto node = Wrap(slc);
    EXPECT_TRUE(IsSLC(node.get()));
    VxBox box;
    ASSERT_EQ(node->GetPropertyBoundingBox(box, 0, nullptr), QxErrorNone);
    // The file covers x 0..10, y 0..20 and z 0..2, as the upper layer starts at 1 and is 1 thick.
    // Doubling x and then shifting gives 100..120, 50..70 and 5..7.
    ExpectBox(box, 100, 50, 5, 120, 70, 7, 1e-5f, "node box");
    ASSERT_EQ(GetNodePropertyBoundingBox(node.get(), box, 0, nullptr), 1);
    ExpectBox(box, 100, 50, 5, 120, 70, 7, 1e-5f, "node function");
    std::unique_ptr<VxMatrix> extra(GetVxMatrix());
    extra->Translate(0, 0, 10);
    ASSERT_EQ(GetNodePropertyBoundingBox(node.get(), box, 0, extra.get()), 1);
    // Here the given matrix comes on top of the node's own, so z moves from 5..7 to 15..17. In the
    // node's GetPropertyBoundingBox it would take the place of the node's matrix.
    ExpectBox(box, 100, 50, 15, 120, 70, 17, 1e-5f, "with a further matrix");
    std::filesystem::remove(m_Dir / "model.slc");
    // The function returns 1 or 0, not a QxError. Once the file is gone it fails, although the
    // same box was worked out before.
    EXPECT_EQ(GetNodePropertyBoundingBox(node.get(), box, 0, nullptr), 0);
}

TEST_F(BridgeTest, NullNodesAnswerWithoutTouchingAnything) {
    auto null = std::unique_ptr<VxNode>(GetNode(nullptr));
    ASSERT_TRUE(null->IsNullNode());
    EXPECT_EQ(null->GetInfo(), nullptr);
    // Going to a neighbour of a null node gives a new wrapper and not a null pointer. The caller
    // owns it and has to delete it.
    for (VxNode* n : {null->GetParentNode(), null->GetFirstChild(), null->GetLastChild(),
                      null->GetNextNode(), null->GetPrevNode()}) {
        EXPECT_TRUE(n->IsNullNode());
        delete n;
    }
    VxBox box;
    std::string text;
    std::unique_ptr<VxMatrix> m(GetVxMatrix());
    EXPECT_EQ(null->GetPropertyBoundingBox(box, 0, nullptr), QxErrorFailed);
    EXPECT_EQ(null->GetPropertyUserData("k", text), QxErrorFailed);
    EXPECT_EQ(null->SetPropertyUserData("k", "v"), QxErrorFailed);
    EXPECT_EQ(null->GetPropertyMatrix(*m, 0), QxErrorFailed);
    EXPECT_EQ(null->SetPropertyMatrix(*m), QxErrorFailed);
    EXPECT_EQ(null->RemoveNode(), QxErrorFailed);
    EXPECT_EQ(null->GetId(), "");
    // DeleteNode returns nothing, so on a null node it must simply do nothing; the next line shows
    // that the wrapper can still be used.
    null->DeleteNode();
    EXPECT_EQ(null->NodeType(), QxNodeTypeOther);
}

TEST_F(BridgeTest, RemovingThroughAWrapperTakesTheSubtree) {
    QxNode_* tray = NewTray();
    QxNode_* group = tray->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
    // The id is kept as text because the child goes with its group, and its pointer must not be
    // used after that.
    const std::string childId = group->InsertGroupNode(nullptr, nullptr, nullptr)->ID().GetString();
    auto node = Wrap(group);
    node->DeleteNode();
    // The wrapper outlives the node it removed and becomes a null node, so it does not keep the
    // old handle.
    EXPECT_TRUE(node->IsNullNode());
    EXPECT_EQ(tray->GetFirstChild(), nullptr);
    VxScene* scene = GetScene(static_cast<void*>(nullptr));
    // FindNode allocates the wrapper behind the reference, so its address is taken over here to
    // free it, although no node was found.
    std::unique_ptr<VxNode> found(&scene->FindNode(childId.c_str()));
    EXPECT_TRUE(found->IsNullNode());
}

} // namespace

} // namespace node_bridge_test
