#include "GeomFixtures.h"
#include "MeshFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace mesh_check_test {

namespace {

using Face = std::array<int32_t, 3>;

// A database of bare triangles: the check reads vertex indices only.
void SetTriangles(Database& db, const std::vector<Face>& faces) {
    auto triangles = std::make_unique<Triangle[]>(std::max<std::size_t>(faces.size(), 1));
    for (std::size_t i = 0; i < faces.size(); ++i)
        triangles[i] = {0, 0, 1, faces[i][0], faces[i][1], faces[i][2]};
    db.SetTriangles(std::move(triangles), int32_t(faces.size()));
}

struct Counters {
    int result;
    int32_t badEdges, orientation, reserved;
};

Counters Check(const Database& db) {
    Counters c{};
    c.result = db.CheckConnectivity(c.badEdges, c.orientation, c.reserved);
    return c;
}

struct ConnectivityCase {
    std::string name;
    std::vector<Face> faces;
    int result;
    int32_t badEdges;
    int32_t orientation;
};

class ConnectivityTable : public testing::TestWithParam<ConnectivityCase> {};

TEST_P(ConnectivityTable, CountsBadEdgesAndOrientation) {
    const ConnectivityCase& c = GetParam();
    Database db;
    SetTriangles(db, c.faces);
    const Counters got = Check(db);
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.badEdges, c.badEdges);
    EXPECT_EQ(got.orientation, c.orientation);
    EXPECT_EQ(got.reserved, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectivityTable,
    testing::Values(
        ConnectivityCase{
            "ClosedTetrahedron", {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}, 1, 0, 0},
        ConnectivityCase{
            "EveryFaceReversed", {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}}, 1, 0, 0},
        ConnectivityCase{
            "FirstFaceReversed", {{0, 1, 2}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}, 7, 1, 1},
        ConnectivityCase{"LastFaceMissing", {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}}, 7, 3, 0},
        ConnectivityCase{"SingleTriangle", {{0, 1, 2}}, 7, 3, 1},
        ConnectivityCase{"TwoConsistent", {{0, 1, 2}, {0, 2, 3}}, 7, 4, 1},
        ConnectivityCase{"TwoInconsistent", {{0, 1, 2}, {0, 3, 2}}, 7, 5, 0},
        // Its edge without direction is ignored; the other two pair up.
        ConnectivityCase{
            "CollapsedTriangle", {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}, {4, 4, 5}}, 1, 0, 0},
        ConnectivityCase{"Empty", {}, 6, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST(CheckConnectivity, OpenListFullStopsAtItsLimit) {
    // 30000 separate triangles: each leaves a descending edge without partner.
    std::vector<Face> faces;
    for (int32_t i = 0; i < 30000; ++i)
        faces.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    Database db;
    SetTriangles(db, faces);
    const Counters got = Check(db);
    EXPECT_EQ(got.result, 7);
    EXPECT_EQ(got.badEdges, 10000);
}

// Generated closed meshes, welded on the grid: the check passes and the
// Euler characteristic V - E + F is 2 for a sphere-like solid, 0 with a hole.
struct ClosedCase {
    std::string name;
    fixtures::Mesh mesh;
    int euler;
};

class ClosedMeshes : public testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedMeshes, PassAfterWelding) {
    const ClosedCase& c = GetParam();
    Database db;
    geomtest::PrepareGrid(db, c.mesh, 0.002, 0.002);
    ASSERT_EQ(db.m_nTriangles, int32_t(c.mesh.triangles.size()));
    std::set<std::pair<int32_t, int32_t>> edges;
    for (int32_t i = 0; i < db.m_nTriangles; ++i) {
        const Triangle& t = db.m_pTriangles[i];
        for (auto [a, b] : {std::pair{t.i0, t.i1}, std::pair{t.i1, t.i2}, std::pair{t.i2, t.i0}})
            edges.insert({std::min(a, b), std::max(a, b)});
    }
    EXPECT_EQ(db.m_nVertices - int32_t(edges.size()) + db.m_nTriangles, c.euler);
    const Counters got = Check(db);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.badEdges, 0);
    EXPECT_EQ(got.orientation, 0);

    // One triangle turned over: three edges now run the same way twice.
    std::swap(db.m_pTriangles[db.m_nTriangles / 3].i1, db.m_pTriangles[db.m_nTriangles / 3].i2);
    const Counters flipped = Check(db);
    EXPECT_EQ(flipped.result, 7);
    EXPECT_EQ(2 * flipped.badEdges + flipped.orientation, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ClosedMeshes,
    testing::Values(ClosedCase{"Box", fixtures::MakeBox(0, 0, 0, 10, 20, 5), 2},
                    ClosedCase{"Sphere", fixtures::MakeSphere(20, 20, 20, 10, 32, 16), 2},
                    ClosedCase{"Tube", fixtures::MakeTube(20, 20, 10, 4, 0, 6, 24), 0},
                    ClosedCase{"Torus", geomtest::MakeTorus(25, 25, 8, 15, 6, 40, 20), 0}),
    [](const auto& info) { return info.param.name; });

// Whether the top faces down, with normals from the faces.
struct TopCase {
    std::string name;
    fixtures::Mesh mesh;
    bool facesDown;
};

fixtures::Mesh Tetrahedron(bool reversed) {
    fixtures::Mesh m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    m.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    if (reversed)
        for (auto& t : m.triangles)
            std::swap(t[1], t[2]);
    return m;
}

// A pyramid over the unit square whose apex leans out past the +x side, so
// that face overhangs (its outward normal points down) while the -x face is
// the steepest up-facing one.
fixtures::Mesh LeaningPyramid(bool reversed, const std::array<int, 4>& sideOrder) {
    fixtures::Mesh m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {3, 0.5f, 1}};
    m.triangles = {{0, 3, 2}, {0, 2, 1}};
    const std::array<std::array<int, 3>, 4> sides = {{{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}}};
    for (int k : sideOrder)
        m.triangles.push_back(sides[k]);
    if (reversed)
        for (auto& t : m.triangles)
            std::swap(t[1], t[2]);
    return m;
}

fixtures::Mesh FlatTop(bool up) {
    fixtures::Mesh m = fixtures::MakeBox(0, 0, 0, 2, 2, 2);
    if (!up)
        for (auto& t : m.triangles)
            std::swap(t[1], t[2]);
    return m;
}

// A slab 40 x 30 x 6.4 mm whose top face holds a sliver folded back over
// its neighbours, listed first: A (0, 15), B (20, 15 + `hair`), C (40, 15)
// with A and C on the slab's sides. The faces below the path A-B-C and above
// the line A-C both face up and cover the sliver, which faces down; the mesh
// is closed and consistently oriented.
fixtures::Mesh SlabWithFoldedSliver(bool reversed, float hair = 0.0005f) {
    const float h = 6.4f;
    fixtures::Mesh m;
    const std::array<std::array<float, 2>, 7> plan = {
        {{0, 0}, {40, 0}, {40, 15}, {40, 30}, {0, 30}, {0, 15}, {20, 15 + hair}}};
    for (float z : {h, 0.0f})
        for (const auto& p : plan)
            m.vertices.push_back({p[0], p[1], z});
    const int bottom = int(plan.size());
    const std::vector<std::array<int, 3>> top = {{5, 6, 2}, {6, 5, 0}, {6, 0, 1},
                                                 {6, 1, 2}, {5, 2, 3}, {5, 3, 4}};
    for (const auto& t : top)
        m.triangles.push_back(t);
    for (const auto& t : top)
        m.triangles.push_back({t[0] + bottom, t[2] + bottom, t[1] + bottom});
    // The sides along the outline 0-1-2-3-4-5, counter-clockwise from above.
    for (int i = 0; i < 6; ++i) {
        const int j = (i + 1) % 6;
        m.triangles.push_back({i + bottom, j + bottom, j});
        m.triangles.push_back({i + bottom, j, i});
    }
    if (reversed)
        for (auto& t : m.triangles)
            std::swap(t[1], t[2]);
    return m;
}

class TopFacing : public testing::TestWithParam<TopCase> {};

TEST_P(TopFacing, FollowsTheSteepestNormalAtTheTop) {
    Database db;
    fixtures::Load(db, GetParam().mesh);
    EXPECT_EQ(db.IsTopFacingDown(), GetParam().facesDown);
}

std::vector<TopCase> TopCases() {
    std::vector<TopCase> cases = {
        {"Tetrahedron", Tetrahedron(false), false},
        {"TetrahedronInsideOut", Tetrahedron(true), true},
        {"FlatTopUp", FlatTop(true), false},
        {"FlatTopDown", FlatTop(false), true},
        {"SlabWithAFoldedSliverOnTop", SlabWithFoldedSliver(false), false},
        {"SlabWithAFoldedSliverOnTopInsideOut", SlabWithFoldedSliver(true), true},
    };
    // The answer does not depend on the order of the faces at the apex.
    std::array<int, 4> order = {0, 1, 2, 3};
    int n = 0;
    do {
        const std::string suffix = std::to_string(order[0]) + std::to_string(order[1]) +
                                   std::to_string(order[2]) + std::to_string(order[3]);
        cases.push_back({"LeaningPyramid" + suffix, LeaningPyramid(false, order), false});
        cases.push_back({"LeaningPyramidInsideOut" + suffix, LeaningPyramid(true, order), true});
        ++n;
    } while (std::next_permutation(order.begin(), order.end()));
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, TopFacing, testing::ValuesIn(TopCases()),
                         [](const auto& info) { return info.param.name; });

TEST(IsTopFacingDown, LeaningPyramidIsOutward) {
    // The fixture itself: outward faces enclose a positive volume.
    EXPECT_GT(fixtures::Volume(LeaningPyramid(false, {0, 1, 2, 3})), 0);
}

TEST(IsTopFacingDown, SlabWithAFoldedSliverIsClosedAndOutward) {
    // The fixture itself: a closed, consistently oriented solid of the
    // slab's volume, whose first face lies in the top and faces down.
    const fixtures::Mesh slab = SlabWithFoldedSliver(false);
    EXPECT_NEAR(fixtures::Volume(slab), 40.0 * 30.0 * 6.4, 0.01);
    Database db;
    fixtures::Load(db, slab);
    ASSERT_GT(db.m_nTriangles, 0);
    EXPECT_EQ(db.m_pTriangles[0].nx, 0.0f);
    EXPECT_EQ(db.m_pTriangles[0].ny, 0.0f);
    EXPECT_LT(db.m_pTriangles[0].nz, 0.0f);
    std::vector<Face> faces;
    for (const auto& t : slab.triangles)
        faces.push_back({t[0], t[1], t[2]});
    Database welded;
    SetTriangles(welded, faces);
    const Counters got = Check(welded);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.badEdges, 0);
    EXPECT_EQ(got.orientation, 0);
}

// A flat part of 260 facets from the outside world whose top holds such a
// sliver: its facets as written face out (admesh turns none over), and the
// same part with every facet turned over faces in.
TEST(IsTopFacingDown, RealFlatPartWithASliverOnTop) {
    const std::string path = "/usr/share/openscad/testdata/scad/misc/bad-stl-pcbvicebar.stl";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << path << " is not installed";
    Database db;
    ASSERT_EQ(db.ReadModelFile(path.c_str()), Database::kRead) << db.ReadError();
    ASSERT_EQ(db.m_nTriangles, 260);
    EXPECT_FALSE(db.IsTopFacingDown());

    db.WriteNormals();
    for (int32_t i = 0; i < db.m_nTriangles; ++i) {
        Triangle& t = db.m_pTriangles[i];
        std::swap(t.i1, t.i2);
        t.nx = -t.nx;
        t.ny = -t.ny;
        t.nz = -t.nz;
    }
    EXPECT_TRUE(db.IsTopFacingDown());
}

TEST(IsTopFacingDown, EmptyDatabaseIsNotFacingDown) {
    Database db;
    EXPECT_FALSE(db.IsTopFacingDown());
}

// Real meshes: the check passes on the closed ones, and damaged copies are
// counted as the outside tool counts them: every edge left without its
// partner facet is a bad edge, and edges run twice the same way make up
// 2 x bad edges + orientation.
struct AdmeshReport {
    int boundaryEdges = 0; // sum over k of k x facets with k disconnected edges
    int backwardsEdges = 0;
};

bool RunAdmesh(const std::string& path, AdmeshReport& report) {
    FILE* pipe = popen(("admesh -e '" + path + "' 2>&1").c_str(), "r");
    if (!pipe)
        return false;
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof(buffer), pipe))
        out.append(buffer, n);
    if (pclose(pipe) != 0)
        return false;
    // The last number on the line that starts with `label`.
    auto lastNumber = [&](const std::string& label, int& value) {
        const std::size_t at = out.find(label);
        if (at == std::string::npos)
            return false;
        std::istringstream line(
            out.substr(at + label.size(), out.find('\n', at) - at - label.size()));
        std::string token;
        bool found = false;
        while (line >> token)
            if (token.find_first_not_of("-0123456789") == std::string::npos && token != "-") {
                value = std::stoi(token);
                found = true;
            }
        return found;
    };
    for (int k = 1; k <= 3; ++k) {
        int facets = 0;
        if (!lastNumber("Facets with " + std::to_string(k) + " disconnected edge", facets))
            return false;
        report.boundaryEdges += k * facets;
    }
    return lastNumber("Backwards edges", report.backwardsEdges);
}

bool HaveAdmesh() {
    return std::system("admesh --version >/dev/null 2>&1") == 0;
}

// Reads an STL, moves it to z >= 0 and quantises it on the finest grid the
// model allows, welding equal grid points.
void LoadAndWeld(Database& db, const std::string& path) {
    ASSERT_EQ(db.ReadModelFile(path.c_str()), Database::kRead) << db.ReadError();
    double minX, maxX, minY, maxY, minZ, maxZ;
    db.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
    const float up[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, float(-minZ), 0, 0, 0, 1};
    db.Transform(up);
    db.m_dOriginX = minX;
    db.m_dOriginY = minY;
    const double span = std::max({maxX - minX, maxY - minY, maxZ - minZ});
    const float step = float(span / 60000);
    db.QuantizeVertices(step, step, step, step);
}

// Writes the welded mesh, with the given triangles dropped or turned over, as
// binary STL for admesh, and applies the same damage to the database.
std::string Damage(Database& db, const std::string& path, const std::vector<int>& drop,
                   const std::vector<int>& flip) {
    std::vector<Triangle> kept;
    for (int32_t i = 0; i < db.m_nTriangles; ++i) {
        Triangle t = db.m_pTriangles[i];
        if (std::find(drop.begin(), drop.end(), i) != drop.end())
            continue;
        if (std::find(flip.begin(), flip.end(), i) != flip.end())
            std::swap(t.i1, t.i2);
        kept.push_back(t);
    }
    auto triangles = std::make_unique<Triangle[]>(std::max<std::size_t>(kept.size(), 1));
    std::copy(kept.begin(), kept.end(), triangles.get());
    db.SetTriangles(std::move(triangles), int32_t(kept.size()));

    Database copy;
    copy.m_dOriginX = db.m_dOriginX;
    copy.m_dOriginY = db.m_dOriginY;
    copy.m_dGridStepX = db.m_dGridStepX;
    copy.m_dGridStepY = db.m_dGridStepY;
    copy.m_dGridStepZ = db.m_dGridStepZ;
    copy.m_pGridVertices = std::make_unique<GridVertex[]>(db.m_nVertices);
    std::copy_n(db.m_pGridVertices.get(), db.m_nVertices, copy.m_pGridVertices.get());
    copy.m_nVertices = db.m_nVertices;
    auto again = std::make_unique<Triangle[]>(std::max<std::size_t>(kept.size(), 1));
    std::copy(kept.begin(), kept.end(), again.get());
    copy.SetTriangles(std::move(again), int32_t(kept.size()));
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    copy.Transform(identity); // back to float form, equal grid points stay equal
    EXPECT_EQ(copy.WriteStlBinary(path.c_str()), 1);
    return path;
}

class RealMeshes : public testing::TestWithParam<std::string> {};

// admesh checks the very mesh the database holds after welding (exact
// matching), intact and with facets dropped or turned over.
TEST_P(RealMeshes, CheckAgreesWithAdmesh) {
    const std::string path = "/usr/share/openscad/testdata/" + GetParam();
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << path << " is not installed";
    if (!HaveAdmesh())
        GTEST_SKIP() << "admesh is not installed";
    fixtures::TempDir dir;

    struct Change {
        std::string name;
        std::vector<int> drop, flip;
    };
    Database probe;
    LoadAndWeld(probe, path);
    const int n = probe.m_nTriangles;
    const Change changes[] = {
        {"intact.stl", {}, {}},
        {"dropped.stl", {n / 7, n / 2, 5 * n / 6}, {}},
        {"dropped-neighbours.stl", {n / 3, n / 3 + 1}, {}},
        {"flipped.stl", {}, {n / 5, 3 * n / 4}},
        {"flipped-run.stl", {}, {n / 2, n / 2 + 1, n / 2 + 2}},
    };
    for (const Change& c : changes) {
        Database db;
        LoadAndWeld(db, path);
        const std::string written = Damage(db, dir.Path(c.name), c.drop, c.flip);
        AdmeshReport expected;
        ASSERT_TRUE(RunAdmesh(written, expected)) << c.name;
        const Counters got = Check(db);
        if (c.flip.empty()) {
            // Every edge left without its partner facet is a bad edge.
            EXPECT_EQ(got.badEdges, expected.boundaryEdges) << c.name;
        } else {
            // Edges used twice the same way: those of the minority direction
            // are bad edges, the others show in the orientation count.
            EXPECT_EQ(expected.boundaryEdges, 0) << c.name;
            EXPECT_EQ(2 * got.badEdges + got.orientation, expected.backwardsEdges / 2) << c.name;
        }
        const bool intact = c.drop.empty() && c.flip.empty();
        EXPECT_EQ(got.result, intact ? 1 : 7) << c.name;
        if (intact) {
            EXPECT_EQ(expected.boundaryEdges + expected.backwardsEdges, 0);
            EXPECT_EQ(got.orientation, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    OpenscadTestdata, RealMeshes,
    testing::Values("scad/misc/bad-stl-pcbvicebar.stl", "scad/misc/bad-stl-tardis.stl",
                    "scad/misc/bad-stl-wing.stl", "scad/bugs/issue945e.stl",
                    "scad/bugs/issue945f.stl", "scad/bugs/issue1580-back-to-back2.stl",
                    "scad/bugs/issue1580-zero-area-triangle.stl", "scad/3D/features/import.stl",
                    "stl/adns2610_dev_circuit_inv.stl"),
    [](const auto& info) {
        std::string name = std::filesystem::path(info.param).stem().string();
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

// Two solids touching along an edge: the edge is used twice in each
// direction; the check still pairs them up.
TEST(RealMeshes, BackToBackSolidsPass) {
    const std::string path = "/usr/share/openscad/testdata/scad/bugs/issue1580-back-to-back.stl";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << path << " is not installed";
    Database db;
    LoadAndWeld(db, path);
    const Counters got = Check(db);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.badEdges, 0);
    EXPECT_EQ(got.orientation, 0);
}

} // namespace

} // namespace mesh_check_test
