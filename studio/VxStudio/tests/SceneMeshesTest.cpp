// The engine's model reads served from the meshes the tray application's
// scene holds: every file kind gives the slicer the same database as a read
// of the file, and a file the scene holds is not read again.
#include "SceneMeshes.h"

#include "SolidSlicer/Database.h"
#include "SolidSlicer/HeldMeshes.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A closed octahedron-like sphere of latitude bands: n x m quads.
std::vector<float> Sphere(int n, int m, double r) {
    std::vector<float> facets; // 9 floats a facet
    auto at = [&](int i, int j, float* p) {
        const double u = 2 * M_PI * i / n, v = M_PI * j / m;
        p[0] = float(r * std::sin(v) * std::cos(u) + 3.25);
        p[1] = float(r * std::sin(v) * std::sin(u) - 1.5);
        p[2] = float(r * std::cos(v) + r);
    };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            float a[3], b[3], c[3], d[3];
            at(i, j, a);
            at(i, j + 1, b);
            at(i + 1, j + 1, c);
            at(i + 1, j, d);
            for (const float* f : {a, b, c, a, c, d})
                facets.insert(facets.end(), f, f + 3);
        }
    return facets;
}

// Binary STL; `extra` more facets than the header counts; normals given or 0.
void WriteBinary(const std::string& path, const std::vector<float>& facets, int extra,
                 bool normals) {
    const uint32_t all = uint32_t(facets.size() / 9);
    const uint32_t count = all - uint32_t(extra);
    std::ofstream out(path, std::ios::binary);
    char header[80] = {};
    out.write(header, 80);
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (uint32_t k = 0; k < all; ++k) {
        const float* f = &facets[9 * k];
        float n[3] = {0, 0, 0};
        if (normals) {
            const double u[3] = {f[3] - f[0], f[4] - f[1], f[5] - f[2]};
            const double v[3] = {f[6] - f[0], f[7] - f[1], f[8] - f[2]};
            const double g[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                 u[0] * v[1] - u[1] * v[0]};
            const double l = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
            for (int i = 0; i < 3 && l > 0; ++i)
                n[i] = float(g[i] / l + 0.0004); // a writer's rounding
        }
        out.write(reinterpret_cast<const char*>(n), 12);
        out.write(reinterpret_cast<const char*>(f), 36);
        const uint16_t attribute = 0;
        out.write(reinterpret_cast<const char*>(&attribute), 2);
    }
}

void WriteText(const std::string& path, const std::vector<float>& facets) {
    std::ofstream out(path);
    out << "solid t\n";
    for (std::size_t k = 0; k < facets.size() / 9; ++k) {
        out << "facet normal 0 0 0\nouter loop\n";
        for (int c = 0; c < 3; ++c)
            out << "vertex " << facets[9 * k + 3 * c] << ' ' << facets[9 * k + 3 * c + 1] << ' '
                << facets[9 * k + 3 * c + 2] << '\n';
        out << "endloop\nendfacet\n";
    }
    out << "endsolid t\n";
}

struct Read {
    int result = 0;
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
    std::string warning;
    double box[6] = {};
};

Read ReadWith(const std::string& path, float scale, bool pointsOnly = false) {
    Database db(-1);
    db.m_fScale = scale;
    Read r;
    r.result = pointsOnly ? db.ReadModelPoints(path.c_str()) : db.ReadModelFile(path.c_str());
    r.vertices.assign(db.m_pVertices.get(), db.m_pVertices.get() + db.m_nVertices);
    if (db.m_pTriangles)
        r.triangles.assign(db.m_pTriangles.get(), db.m_pTriangles.get() + db.m_nTriangles);
    r.warning = db.ReadWarning();
    if (r.result == Database::kRead)
        db.GetBounds(r.box[0], r.box[1], r.box[2], r.box[3], r.box[4], r.box[5]);
    return r;
}

// The read as it is without the scene: the source switched off for it.
Read ReadFromFile(const std::string& path, float scale) {
    SetHeldMeshSource({});
    return ReadWith(path, scale);
}

class SceneMeshesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Dir = fs::temp_directory_path() / ("scene_meshes_" + std::to_string(::getpid()));
        fs::create_directories(m_Dir);
    }
    void TearDown() override {
        SetHeldMeshSource({});
        fs::remove_all(m_Dir);
    }
    fs::path m_Dir;
};

TEST_F(SceneMeshesTest, TheSlicerReadsWhatTheFileGives) {
    struct Row {
        const char* name;
        int kind; // 0 binary, 1 binary with normals, 2 binary with extra facets, 3 text
        float scale;
        bool held; // the scene's mesh serves the read
    };
    const Row rows[] = {
        {"binary", 0, 1.0f, true},         {"binary_normals", 1, 1.0f, true},
        {"binary_scaled", 1, 25.4f, true}, {"binary_extra_facets", 2, 1.0f, false},
        {"text", 3, 1.0f, false},
    };
    const std::vector<float> facets = Sphere(24, 12, 7.5);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = (m_Dir / (std::string(row.name) + ".stl")).string();
        if (row.kind == 3)
            WriteText(path, facets);
        else
            WriteBinary(path, facets, row.kind == 2 ? 6 : 0, row.kind != 0);
        const Read file = ReadFromFile(path, row.scale);
        ASSERT_EQ(file.result, Database::kRead);

        // The scene reads the file as the tray application inserts it.
        QxScene scene;
        ASSERT_NE(
            scene.GetFirstTopNode()->InsertFile(path.c_str(), nullptr, nullptr, QxNode::kAfterLast),
            nullptr)
            << scene.GetLastError();
        studio_doc::ShareSceneMeshes();
        const Read held = ReadWith(path, row.scale);
        ASSERT_EQ(held.result, Database::kRead);
        ASSERT_EQ(held.triangles.size(), file.triangles.size());
        ASSERT_EQ(held.vertices.size(), file.vertices.size());
        EXPECT_EQ(held.warning, file.warning);
        for (std::size_t i = 0; i < file.vertices.size(); ++i) {
            ASSERT_EQ(held.vertices[i].x, file.vertices[i].x) << i;
            ASSERT_EQ(held.vertices[i].y, file.vertices[i].y) << i;
            ASSERT_EQ(held.vertices[i].z, file.vertices[i].z) << i;
        }
        for (std::size_t i = 0; i < file.triangles.size(); ++i) {
            const Triangle &a = held.triangles[i], &b = file.triangles[i];
            ASSERT_EQ(a.i0, b.i0);
            ASSERT_EQ(a.i1, b.i1);
            ASSERT_EQ(a.i2, b.i2);
            // A file's normal stays where it agrees with the winding to a
            // thousandth; the scene keeps none.
            EXPECT_NEAR(a.nx, b.nx, 1e-3);
            EXPECT_NEAR(a.ny, b.ny, 1e-3);
            EXPECT_NEAR(a.nz, b.nz, 1e-3);
        }
        // The box alone: the same from the scene's points.
        const Read points = ReadWith(path, row.scale, true);
        ASSERT_EQ(points.result, Database::kRead);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(points.box[k], file.box[k]) << k;
        if (row.held)
            EXPECT_LT(points.vertices.size(), file.vertices.size())
                << "the scene's points did not serve the box";
        else
            EXPECT_EQ(points.vertices.size(), file.vertices.size());

        // A turned and moved box, point by point as a transform places them
        // (double sums stored as floats), against the box the slicer gives
        // of the file's database and of the scene's points in place.
        const float turn[16] = {0.6f,  -0.8f, 0,    3.25f, 0.48f, 0.36f, -0.8f, -7,
                                0.64f, 0.48f, 0.6f, 0.5f,  0,     0,     0,     1};
        double expected[6] = {1e16, -1e16, 1e16, -1e16, 1e16, -1e16};
        for (const Vertex& v : file.vertices) {
            const double p[3] = {v.x, v.y, v.z};
            for (int k = 0; k < 3; ++k) {
                const double t = float(turn[4 * k] * p[0] + turn[4 * k + 1] * p[1] +
                                       turn[4 * k + 2] * p[2] + turn[4 * k + 3]);
                expected[2 * k] = std::min(expected[2 * k], t);
                expected[2 * k + 1] = std::max(expected[2 * k + 1], t);
            }
        }
        Database fromFile(-1);
        fromFile.m_fScale = row.scale;
        SetHeldMeshSource({});
        ASSERT_EQ(fromFile.ReadModelFile(path.c_str()), Database::kRead);
        studio_doc::ShareSceneMeshes();
        double b[6];
        fromFile.GetTransformedBounds(b[0], b[1], b[2], b[3], b[4], b[5], turn);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(b[k], expected[k]) << "file " << k;
        Database inPlace(-1);
        inPlace.m_fScale = row.scale;
        ASSERT_EQ(inPlace.HeldTransformedBounds(path.c_str(), turn, b), row.held);
        if (row.held)
            for (int k = 0; k < 6; ++k)
                EXPECT_EQ(b[k], expected[k]) << "held " << k;
    }
}

// A node's geometry from the scene's mesh shares its corners; snapped to a
// grid and welded, as every preparation does first, it is the database that
// the file's facets give. The large mesh's corners are taken, looked over,
// snapped and welded in parts on several threads.
TEST_F(SceneMeshesTest, ANodesSharedCornersWeldToTheFilesDatabase) {
    struct Row {
        const char* name;
        float step;
        float scale;
        int bands; // the sphere's: twice bands x bands / 2 facets
    };
    const Row rows[] = {{"fine", 0.01f, 1.0f, 40},
                        {"coarse", 0.5f, 1.0f, 40},
                        {"scaled", 0.05f, 2.5f, 40},
                        {"large_in_parts", 0.02f, 1.0f, 380}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = (m_Dir / (std::string(row.name) + ".stl")).string();
        WriteBinary(path, Sphere(row.bands, row.bands / 2, 12), 0, true);
        QxScene scene;
        ASSERT_NE(
            scene.GetFirstTopNode()->InsertFile(path.c_str(), nullptr, nullptr, QxNode::kAfterLast),
            nullptr);
        auto welded = [&](bool shared) {
            auto db = std::make_unique<Database>(-1);
            db->m_fScale = row.scale;
            studio_doc::ShareSceneMeshes();
            EXPECT_EQ(shared ? db->ReadModelMesh(path.c_str()) : db->ReadModelFile(path.c_str()),
                      Database::kRead);
            if (shared)
                EXPECT_LT(db->m_nVertices, 3 * db->m_nTriangles) << "the corners are not shared";
            else
                EXPECT_EQ(db->m_nVertices, 3 * db->m_nTriangles);
            double b[6];
            db->GetBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
            db->m_dOriginX = b[0];
            db->m_dOriginY = b[2];
            db->QuantizeVertices(row.step, row.step, row.step, row.step);
            return db;
        };
        const auto node = welded(true), file = welded(false);
        ASSERT_EQ(node->m_nVertices, file->m_nVertices);
        ASSERT_EQ(node->m_nTriangles, file->m_nTriangles);
        for (int32_t i = 0; i < file->m_nVertices; ++i) {
            ASSERT_EQ(node->m_pGridVertices[i].ix, file->m_pGridVertices[i].ix) << i;
            ASSERT_EQ(node->m_pGridVertices[i].iy, file->m_pGridVertices[i].iy) << i;
            ASSERT_EQ(node->m_pGridVertices[i].iz, file->m_pGridVertices[i].iz) << i;
        }
        for (int32_t i = 0; i < file->m_nTriangles; ++i) {
            ASSERT_EQ(node->m_pTriangles[i].i0, file->m_pTriangles[i].i0) << i;
            ASSERT_EQ(node->m_pTriangles[i].i1, file->m_pTriangles[i].i1) << i;
            ASSERT_EQ(node->m_pTriangles[i].i2, file->m_pTriangles[i].i2) << i;
        }
    }
}

TEST_F(SceneMeshesTest, AFileTheSceneHoldsIsNotReadAgainUntilItChanges) {
    const std::string path = (m_Dir / "held.stl").string();
    const std::vector<float> first = Sphere(16, 8, 5);
    WriteBinary(path, first, 0, false);
    QxScene scene;
    ASSERT_NE(
        scene.GetFirstTopNode()->InsertFile(path.c_str(), nullptr, nullptr, QxNode::kAfterLast),
        nullptr);
    studio_doc::ShareSceneMeshes();
    const Read before = ReadWith(path, 1.0f);
    ASSERT_EQ(before.result, Database::kRead);

    // Other bytes of the same size under the same modification time: a read
    // of the file would give the moved model, the scene's mesh gives the one
    // the scene shows.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    std::vector<float> moved = first;
    for (std::size_t i = 0; i < moved.size(); i += 3)
        moved[i] += 100;
    WriteBinary(path, moved, 0, false);
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const Read held = ReadWith(path, 1.0f);
    ASSERT_EQ(held.result, Database::kRead);
    EXPECT_EQ(held.box[0], before.box[0]);

    // A changed modification time: the file is read.
    const timespec later[2] = {info.st_atim, {info.st_mtim.tv_sec + 5, info.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    const Read changed = ReadWith(path, 1.0f);
    ASSERT_EQ(changed.result, Database::kRead);
    EXPECT_NEAR(changed.box[0], before.box[0] + 100, 1e-3);

    // Once no node holds the mesh, the file is read too.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    scene.GetFirstTopNode()->GetChild(0)->RemoveNode();
    scene.Undo().Clear();
    const Read dropped = ReadWith(path, 1.0f);
    ASSERT_EQ(dropped.result, Database::kRead);
    EXPECT_NEAR(dropped.box[0], before.box[0] + 100, 1e-3);
}

} // namespace
