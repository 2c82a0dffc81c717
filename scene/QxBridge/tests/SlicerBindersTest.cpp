// The binders this library hands to the slicer when it loads: the slicer
// prepares a scene node of the light scene graph, an assembly as one model,
// and its build mode switches the bridge the other way.
#include "BridgeFixture.h"

#include "SolidSlicer/Database.h"
#include "SolidSlicer/HeldMeshes.h"
#include "SolidSlicer/SliceProperties.h"
#include "SolidSlicer/SolidSlicer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace slicer_binders_test {

using bridgetest::BridgeTest;

namespace {

SliceProperties Record() {
    SliceProperties p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.PixelSizeX = p.PixelSizeY = 25.4 / 300;
    p.LayerThickness = 0.1;
    p.ScaleX = p.ScaleY = p.ScaleZ = 1;
    p.SliceMode = 3;
    p.ModelId = 1;
    p.SubSampleX = p.SubSampleY = 1;
    return p;
}

class SlicerBindersTest : public BridgeTest {};

TEST_F(SlicerBindersTest, SlicerPreparesALightSceneNode) {
    QxNode_* tray = NewTray();
    QxNode_* model = tray->InsertFile(Stl("a.stl", 0, 0, 0, 4, 3, 2).c_str(), nullptr, nullptr,
                                      QxNode_::kAfterLast);
    SliceProperties p = Record();
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CSolidSlicer slicer;
    ASSERT_EQ(slicer.InitFromNode(model, "", m, &p, 100, true, false, false, 0, 0, 0, false, 200),
              1);
    EXPECT_EQ(slicer.GetNumTriangles(), 12);
    double b[6];
    slicer.GetBoundBox(b[0], b[1], b[2], b[3], b[4], b[5]);
    EXPECT_NEAR(b[1] - b[0], 4, 0.1);
    EXPECT_NEAR(b[3] - b[2], 3, 0.1);
}

TEST_F(SlicerBindersTest, ReorientLaysATallModelDownOnItsBottom) {
    QxNode_* tray = NewTray();
    QxNode_* model = tray->InsertFile(Stl("tall.stl", 0, 0, 0, 2, 3, 8).c_str(), nullptr, nullptr,
                                      QxNode_::kAfterLast);
    SliceProperties p = Record();
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CSolidSlicer slicer;
    ASSERT_EQ(slicer.InitFromNode(model, "", m, &p, 100, true, false, false, 0, 0, 0, true, 200),
              1);
    double b[6];
    slicer.GetBoundBox(b[0], b[1], b[2], b[3], b[4], b[5]);
    // The least height first: the 8 mm side lies flat, the bottom stays at 0.
    EXPECT_NEAR(b[5] - b[4], 2, 0.15);
    EXPECT_NEAR(b[4], 0, 0.15);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_NE(std::memcmp(m, identity, sizeof m), 0) << "the turn is written into the matrix";
}

// A box's corners and its twelve facets over them, as a scene holds a mesh.
struct BoxMesh {
    std::vector<float> vertices;
    std::vector<int32_t> corners;
};

BoxMesh MakeBoxMesh(float x0, float y0, float z0, float x1, float y1, float z1) {
    BoxMesh m;
    for (int k = 0; k < 8; ++k)
        m.vertices.insert(m.vertices.end(), {k & 1 ? x1 : x0, k & 2 ? y1 : y0, k & 4 ? z1 : z0});
    m.corners = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return m;
}

void WriteBinaryStl(const std::string& path, const BoxMesh& m) {
    std::ofstream out(path, std::ios::binary);
    const char header[80] = {};
    out.write(header, 80);
    const uint32_t count = uint32_t(m.corners.size() / 3);
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (uint32_t f = 0; f < count; ++f) {
        const float normal[3] = {0, 0, 0};
        out.write(reinterpret_cast<const char*>(normal), 12);
        for (int k = 0; k < 3; ++k)
            out.write(
                reinterpret_cast<const char*>(&m.vertices[3 * std::size_t(m.corners[3 * f + k])]),
                12);
        const uint16_t attribute = 0;
        out.write(reinterpret_cast<const char*>(&attribute), 2);
    }
}

// The host's source: `m` for `path` alone, alive while `keep` is.
void ServeHeld(const std::string& path, const BoxMesh& m, const std::shared_ptr<int>& keep) {
    SetHeldMeshSource([&path, &m, &keep](const std::string& asked, HeldMesh& mesh) {
        if (asked != path)
            return false;
        mesh.vertices = m.vertices.data();
        mesh.vertexCount = int32_t(m.vertices.size() / 3);
        mesh.corners = m.corners.data();
        mesh.facetCount = int32_t(m.corners.size() / 3);
        mesh.keep = keep;
        return true;
    });
}

// Every triangle's corners, in the database's order.
std::vector<float> Corners(const Database& db) {
    std::vector<float> out;
    for (int32_t i = 0; i < db.m_nTriangles; ++i) {
        const Triangle& t = db.m_pTriangles[i];
        for (int32_t k : {t.i0, t.i1, t.i2})
            out.insert(out.end(), {db.m_pVertices[k].x, db.m_pVertices[k].y, db.m_pVertices[k].z});
    }
    return out;
}

// The parts of an assembly gather into one model, whether the parts' files
// are read or the scene holds their meshes (the orientation's collection
// notes a held mesh instead of copying it: a part added to it, or moved,
// must still be all there).
TEST_F(SlicerBindersTest, AssemblyPartsGatherIntoOneModel) {
    const BoxMesh a = MakeBoxMesh(0, 0, 0, 1, 1, 1), b = MakeBoxMesh(0, 0, 0, 2, 2, 2);
    std::vector<float> gathered[2];
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "files");
        const std::string pathA = m_Dir / (held ? "held_a.stl" : "a.stl");
        const std::string pathB = m_Dir / (held ? "held_b.stl" : "b.stl");
        WriteBinaryStl(pathA, a);
        WriteBinaryStl(pathB, b);
        if (held)
            SetHeldMeshSource([&](const std::string& path, HeldMesh& mesh) {
                const BoxMesh* m = path == pathA ? &a : path == pathB ? &b : nullptr;
                if (!m)
                    return false;
                mesh.vertices = m->vertices.data();
                mesh.vertexCount = int32_t(m->vertices.size() / 3);
                mesh.corners = m->corners.data();
                mesh.facetCount = int32_t(m->corners.size() / 3);
                mesh.keep = std::make_shared<int>(0);
                return true;
            });
        QxNode_* tray = NewTray();
        QxNode_* assembly = tray->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
        assembly->SetPropertyUserData("VxAssembly", "1");
        QxMatrix shift = Translation(10, 0, 0);
        assembly->InsertFile(pathA.c_str(), nullptr, nullptr, QxNode_::kAfterLast);
        assembly->InsertFile(pathB.c_str(), &shift, nullptr, QxNode_::kAfterLast);
        CSolidSlicer::m_pDB = nullptr;
        ASSERT_EQ(CSolidSlicer::AddNode2DB(assembly), 1);
        SetHeldMeshSource({});
        ASSERT_NE(CSolidSlicer::m_pDB, nullptr);
        EXPECT_FALSE(CSolidSlicer::m_pDB->HasDeferredTake());
        EXPECT_EQ(CSolidSlicer::m_pDB->m_nTriangles, 24);
        if (held) // the scene's corners are shared
            EXPECT_EQ(CSolidSlicer::m_pDB->m_nVertices, 16);
        gathered[held] = Corners(*CSolidSlicer::m_pDB);
        delete CSolidSlicer::m_pDB;
        CSolidSlicer::m_pDB = nullptr;
    }
    EXPECT_EQ(gathered[1], gathered[0]);
}

// A mesh the host holds is taken only where its numbers are sound: a corner
// that names no vertex, or a point that is not finite, and the file is read
// instead (its reader says what it finds there).
TEST_F(SlicerBindersTest, AHeldMeshWithBadNumbersIsReadFromItsFile) {
    struct Row {
        const char* name;
        int corner;    // facet corner given `badCorner`, or -1
        int badCorner; // its index
        int point;     // coordinate given `badPoint`, or -1
        float badPoint;
        bool held;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Row rows[] = {{"sound", -1, 0, -1, 0, true},
                        {"corner past the last vertex", 35, 8, -1, 0, false},
                        {"negative corner", 0, -1, -1, 0, false},
                        {"first corner past the last", 0, 1 << 30, -1, 0, false},
                        {"not a number", -1, 0, 23, nan, false},
                        {"infinite", -1, 0, 0, -inf, false}};
    const BoxMesh box = MakeBoxMesh(0, 0, 0, 2, 3, 4);
    const std::string path = m_Dir / "box.stl";
    WriteBinaryStl(path, box);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BoxMesh held = box;
        if (row.corner >= 0)
            held.corners[std::size_t(row.corner)] = row.badCorner;
        if (row.point >= 0)
            held.vertices[std::size_t(row.point)] = row.badPoint;
        const std::shared_ptr<int> keep = std::make_shared<int>(0);
        ServeHeld(path, held, keep);
        Database db(-1);
        ASSERT_EQ(db.ReadModelMesh(path.c_str()), Database::kRead);
        SetHeldMeshSource({});
        EXPECT_EQ(db.m_nTriangles, 12);
        // The held mesh shares its 8 corners; the file's facets have 3 each.
        EXPECT_EQ(db.m_nVertices, row.held ? 8 : 36);
        for (int32_t i = 0; i < db.m_nVertices; ++i)
            ASSERT_TRUE(std::isfinite(db.m_pVertices[i].x) && std::isfinite(db.m_pVertices[i].y) &&
                        std::isfinite(db.m_pVertices[i].z))
                << i;
    }
}

// A held mesh's box under a matrix is remembered while the mesh lives: a
// mesh the host replaces, even in the same memory, is measured afresh, and
// another matrix gives its own box.
TEST_F(SlicerBindersTest, AHeldMeshsBoxFollowsTheMeshTheHostHolds) {
    const std::string path = m_Dir / "held_box.stl";
    BoxMesh held = MakeBoxMesh(0, 0, 0, 2, 3, 4);
    WriteBinaryStl(path, held);
    std::shared_ptr<int> keep = std::make_shared<int>(0);
    ServeHeld(path, held, keep);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float wider[16] = {2, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const auto maxX = [&](const float* matrix) {
        double b[6] = {};
        EXPECT_TRUE(Database(-1).HeldTransformedBounds(path.c_str(), matrix, b));
        return b[1];
    };
    EXPECT_EQ(maxX(identity), 2);
    EXPECT_EQ(maxX(identity), 2);
    EXPECT_EQ(maxX(wider), 5);
    // The host's next mesh in the same memory: its own box.
    for (std::size_t i = 0; i < held.vertices.size(); i += 3)
        held.vertices[i] *= 3;
    keep = std::make_shared<int>(1);
    EXPECT_EQ(maxX(identity), 6);
    EXPECT_EQ(maxX(wider), 13);
    SetHeldMeshSource({});
}

TEST_F(SlicerBindersTest, BuildModeSwitchesTheBridge) {
    SetBuildMode(1);
    EXPECT_FALSE(bUseSceneGeometry()) << "the job queue server reads the light scene graph";
    SetBuildMode(0);
    EXPECT_TRUE(bUseSceneGeometry());
    EXPECT_EQ(IsBuildMode(), 0);
}

} // namespace

} // namespace slicer_binders_test
