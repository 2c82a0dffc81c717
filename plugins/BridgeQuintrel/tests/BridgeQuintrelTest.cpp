// The scene bridge over toolkit scenes built here: the slicer's triangle
// database against the meshes, the scene-held wrapper, one bridge scene a
// document, and the entries the light scene bridge finds registered.
#include "QxTestSupport.h"

#include "BridgeQuintrel/BridgeQuintrel.h"
#include "BridgeQuintrel/VxMatrix_UseGeom.h"
#include "BridgeQuintrel/VxSceneUseGeom.h"

#include "QxBridge/QxBridge.h"
#include "VxBuildProperies/MainFrame_Var.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include "LinkBase/VxBox.h"
#include "SolidSlicer/Database.h"
#include "qxscene/QxDocument.h"
#include "qxscene/QxScene.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace bridge_quintrel_test {

struct Doc {
    qxtest::TempDir dir;
    QxDocument doc;
    QxNode* root;
    Doc() {
        doc.OnNewDocument();
        root = doc.GetScene().GetFirstTopNode();
    }
    QxNode* Add(const char* name, const qxtest::Soup& soup) {
        const std::string path = dir / (std::string(name) + ".stl");
        qxtest::WriteBinaryStl(path, soup);
        return root->InsertFile(path.c_str(), nullptr, nullptr, QxNode::kAfterLast);
    }
};

// Triangles of the database as corner triples, for comparing with a soup.
std::vector<float> Corners(const Database& db, int first, int count) {
    std::vector<float> out;
    for (int t = first; t < first + count; ++t) {
        const Triangle& tri = db.m_pTriangles[t];
        for (int32_t i : {tri.i0, tri.i1, tri.i2}) {
            const Vertex& v = db.m_pVertices[i];
            out.insert(out.end(), {v.x, v.y, v.z});
        }
    }
    return out;
}

TEST(BridgeQuintrelGeometry, TwoModelsAppendedWithOffsets) {
    Doc d;
    const qxtest::Soup a = qxtest::BoxSoup(0, 0, 0, 2, 3, 4);
    const qxtest::Soup b = qxtest::BoxSoup(10, 0, 0, 11, 1, 1);
    QxNode* na = d.Add("a", a);
    QxNode* nb = d.Add("b", b);
    std::unique_ptr<VxNode> wa(GetNodeEx(na)), wb(GetNodeEx(nb));
    Database* filled = nullptr;
    EXPECT_EQ(wa->GetGeometry(7, &filled, true), 0) << "triangles only: nothing dropped";
    std::unique_ptr<Database> db(filled);
    ASSERT_TRUE(db);
    const int firstVertices = db->m_nVertices;
    EXPECT_EQ(wb->GetGeometry(7, &filled, true), 0);
    EXPECT_EQ(filled, db.get()) << "appended into the same database";
    EXPECT_EQ(db->m_nTriangles, 24);
    EXPECT_EQ(db->m_nVertices, 2 * firstVertices);
    // Each triangle of the database is the soup's triangle, in order: the
    // second model's indices are offset past the first model's vertices.
    EXPECT_EQ(Corners(*db, 0, 12), a);
    EXPECT_EQ(Corners(*db, 12, 12), b);
    for (int t = 12; t < 24; ++t)
        EXPECT_GE(db->m_pTriangles[t].i0, firstVertices);
    // Unit normals, outward: the first triangle of the soup lies in z = 0
    // (wound to look down).
    EXPECT_FLOAT_EQ(db->m_pTriangles[0].nz, -1);
}

TEST(BridgeQuintrelGeometry, RotatedModelAsTheToolkitPlacesIt) {
    Doc d;
    QxNode* n = d.Add("a", qxtest::BoxSoup(0, 0, 0, 2, 3, 4));
    QxMatrix m;
    m.RotateDegrees(0, 0, 90);
    m.WorldTranslate(5, 6, 7);
    ASSERT_EQ(n->SetPropertyMatrix(m), QxErrorNone);
    std::unique_ptr<VxNode> w(GetNodeEx(n));
    Database* filled = nullptr;
    ASSERT_EQ(w->GetGeometry(0, &filled, true), 0);
    std::unique_ptr<Database> db(filled);
    // Turned a quarter about z the 2 x 3 footprint becomes 3 x 2: the box of
    // the database's vertices is the toolkit's box of the node.
    QxBBox box;
    n->GetPropertyBoundingBox(box, 0);
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (int i = 0; i < db->m_nVertices; ++i) {
        const float v[3] = {db->m_pVertices[i].x, db->m_pVertices[i].y, db->m_pVertices[i].z};
        for (int k = 0; k < 3; ++k)
            lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
    }
    EXPECT_NEAR(hi[0] - lo[0], 3, 1e-5);
    EXPECT_NEAR(hi[1] - lo[1], 2, 1e-5);
    EXPECT_NEAR(lo[2], 7, 1e-5);
    EXPECT_NEAR(lo[0], box.minX, 1e-5);
    EXPECT_NEAR(lo[1], box.minY, 1e-5);
    EXPECT_NEAR(hi[0], box.maxX, 1e-5);
    EXPECT_NEAR(hi[1], box.maxY, 1e-5);
    // Without the matrix: the mesh as it stands.
    Database* plain = nullptr;
    ASSERT_EQ(w->GetGeometry(0, &plain, false), 0);
    std::unique_ptr<Database> own(plain);
    EXPECT_EQ(Corners(*own, 0, 12), qxtest::BoxSoup(0, 0, 0, 2, 3, 4));
}

TEST(BridgeQuintrelGeometry, NodeWithoutMeshLeavesTheDatabase) {
    Doc d;
    QxNode* group = d.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    std::unique_ptr<VxNode> w(GetNodeEx(group));
    Database* db = nullptr;
    EXPECT_EQ(w->GetGeometry(0, &db, true), -1);
    EXPECT_EQ(db, nullptr);
}

// A model given another file through the bridge reads it at once: its box
// and the slicer's triangles are the new file's. A file that cannot be read,
// or a node that is no model, changes nothing.
TEST(BridgeQuintrelNode, AModelTakesAnotherFileAndItsMesh) {
    Doc d;
    QxNode* n = d.Add("a", qxtest::BoxSoup(0, 0, 0, 2, 3, 4));
    const std::string other = d.dir / "b.stl";
    qxtest::WriteBinaryStl(other, qxtest::BoxSoup(0, 0, 0, 5, 1, 1));
    std::unique_ptr<VxNode> w(GetNodeEx(n));
    const struct {
        const char* name;
        std::string path;
        QxError result;
        float maxX; // of the model's box afterwards
        std::string file;
    } rows[] = {
        {"readable", other, QxErrorNone, 5, other},
        {"missing", d.dir / "missing.stl", QxErrorFailed, 5, other},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(w->SetPropertyFileName(r.path.c_str()), r.result) << r.name;
        EXPECT_EQ(w->GetPropertyFileName(), r.file) << r.name;
        VxBox box;
        ASSERT_EQ(w->GetPropertyBoundingBox(box, 0, nullptr), QxErrorNone) << r.name;
        EXPECT_NEAR(box.maxX, r.maxX, 1e-5) << r.name;
        Database* filled = nullptr;
        ASSERT_EQ(w->GetGeometry(0, &filled, true), 0) << r.name;
        std::unique_ptr<Database> db(filled);
        EXPECT_EQ(Corners(*db, 0, 12), qxtest::BoxSoup(0, 0, 0, 5, 1, 1)) << r.name;
    }
    QxNode* group = d.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    std::unique_ptr<VxNode> g(GetNodeEx(group));
    EXPECT_EQ(g->SetPropertyFileName(other.c_str()), QxErrorFailed);
    std::unique_ptr<VxNode> none(GetNodeEx(nullptr));
    EXPECT_EQ(none->SetPropertyFileName(other.c_str()), QxErrorFailed);
}

TEST(BridgeQuintrelScene, OneSceneADocumentAndItsHeldWrapper) {
    Doc one, two;
    VxScene* s1 = GetScenebyDoc(&one.doc);
    VxScene* s2 = GetScenebyDoc(&two.doc);
    ASSERT_NE(s1, nullptr);
    EXPECT_NE(s1, s2) << "slicing one tray is never redirected to another";
    EXPECT_EQ(GetScenebyDoc(&one.doc), s1);
    EXPECT_EQ(GetSceneEx(&one.doc.GetScene()), s1);
    EXPECT_EQ(s1->GetSceneInfo(), &one.doc.GetScene());
    EXPECT_EQ(GetScenebyDoc(nullptr), nullptr);

    QxNode* a = one.Add("a", qxtest::BoxSoup(0, 0, 0, 1, 1, 1));
    QxNode* b = one.Add("b", qxtest::BoxSoup(5, 0, 0, 6, 1, 1));
    one.doc.GetScene().SelectNode(a);
    one.doc.GetScene().SelectNode(b, 1);
    VxNode* first = s1->GetFirstSelectedNode();
    EXPECT_EQ(first->GetInfo(), a);
    VxNode* active = s1->GetActiveNode();
    EXPECT_EQ(active, first) << "the scene's one wrapper, re-pointed";
    EXPECT_EQ(active->GetInfo(), b);
    VxNode& found = s1->FindNode(a->GetItemID().GetString().c_str());
    EXPECT_EQ(found.GetInfo(), a);
    delete &found;
}

TEST(BridgeQuintrelScene, UnpackAnswersWhatTheToolkitDid) {
    Doc d;
    VxScene* scene = GetScenebyDoc(&d.doc);
    const std::string notAPack = d.dir / "not.vzf";
    qxtest::WriteBinaryStl(notAPack, qxtest::BoxSoup(0, 0, 0, 1, 1, 1));
    EXPECT_NE(scene->UnPackModel(notAPack.c_str(), (d.dir / "out").c_str()), QxErrorNone);
    EXPECT_NE(scene->UnPackModel((d.dir / "missing.vzf").c_str(), nullptr), QxErrorNone);
}

TEST(BridgeQuintrelMatrix, OperationsOnTheToolkitMatrix) {
    std::unique_ptr<VxMatrix> m(GetVxMatrix());
    EXPECT_TRUE(m->IsIdent());
    m->Translate(1, 2, 3);
    EXPECT_FLOAT_EQ(m->Cell(3, 0), 1);
    EXPECT_FLOAT_EQ(m->Cell(3, 2), 3);
    VxMatrix_UseGeom scale;
    scale.Scale(2, 2, 2);
    *m *= scale;
    EXPECT_FLOAT_EQ(m->Cell(3, 1), 4) << "row vectors: the translation is scaled too";
    VxMatrix_UseGeom copy(static_cast<const VxMatrix_UseGeom&>(*m));
    EXPECT_TRUE(copy == *m);
    copy.Inverse();
    copy *= *m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(copy.Cell(r, c), r == c ? 1 : 0, 1e-6) << r << c;
}

// The light scene bridge finds the layout registered when scene geometry is
// in use, as the build engine calls it.
TEST(BridgeQuintrelRegistration, LayoutThroughTheLightBridge) {
    // The document's folder is the station first: the properties library
    // starts again for a station named after its records were changed.
    Doc d;
    MainFrame_Var* mf = GetMainFrmVar();
    for (int i = 0; i < 4; ++i)
        mf->thickening_model[i] = mf->thickening_supp[i] = 0;
    mf->Scale_FactorX = mf->Scale_FactorY = mf->Scale_FactorZ = 1;
    QxNode* far = d.Add("far", qxtest::BoxSoup(900, 900, 40, 910, 905, 45));
    UseSceneGeometry(1);
    VxScene* scene = GetScene(&d.doc);
    ASSERT_NE(scene, nullptr);
    VxBox area(0, 0, 0, 100, 100, 50);
    EXPECT_EQ(::VxPlacementAutoLayout1(scene, area), 1);
    QxBBox box;
    far->GetPropertyBoundingBox(box, 0);
    EXPECT_NEAR(box.minX, 0, 1e-4);
    EXPECT_NEAR(box.maxY, 100, 1e-4);
    UseSceneGeometry(0);
}

} // namespace bridge_quintrel_test
