#include "OrientSearch.h"
#include "GeomFixtures.h"
#include "MatrixChecks.h"
#include "MeshFixtures.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/ProcessState.h"
#include "VertexTurn.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace orient_search_test {

namespace {

using Matrix = std::array<float, 16>; // scene order: row vectors, translation in row 3

Matrix Identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// A turn about one axis in the scene's order (p' = p x M), written out here
// so the test shares no arithmetic with the search.
Matrix SceneTurn(int axis, double degrees) {
    const double a = degrees * geomtest::kPi / 180, c = std::cos(a), s = std::sin(a);
    Matrix m = Identity();
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    m[i * 4 + i] = float(c), m[i * 4 + j] = float(s);
    m[j * 4 + i] = float(-s), m[j * 4 + j] = float(c);
    return m;
}

// Where the scene puts a model point: the row vector times the matrix.
std::array<double, 3> Place(const Matrix& m, const Vertex& v) {
    std::array<double, 3> p;
    for (int c = 0; c < 3; ++c)
        p[c] = v.x * double(m[c]) + v.y * double(m[4 + c]) + v.z * double(m[8 + c]) + m[12 + c];
    return p;
}

struct Box3 {
    double lo[3] = {1e300, 1e300, 1e300};
    double hi[3] = {-1e300, -1e300, -1e300};
    double Extent(int k) const { return hi[k] - lo[k]; }
};

Box3 Bounds(const fixtures::Mesh& mesh, const Matrix& m) {
    Box3 b;
    for (const Vertex& v : mesh.vertices) {
        const auto p = Place(m, v);
        for (int k = 0; k < 3; ++k) {
            b.lo[k] = std::min(b.lo[k], p[k]);
            b.hi[k] = std::max(b.hi[k], p[k]);
        }
    }
    return b;
}

// The largest deviation of the rotation part from R R^T = I.
//
// The search's last step makes every cell within 1e-5 of an integer that
// integer; cos 0.25 degrees (0.9999905) is such a cell while its sine stays,
// so a fine turn leaves rows longer by up to 1e-5 and R R^T off by up to 2e-5.
constexpr double kOrthonormalTolerance = 2.5e-5;

// The search measures the model on a 0.9 mm grid: each vertex moves by up to
// half a grid cell's diagonal (0.78 mm), so a height measured there differs
// from the true one by up to twice that.
const double kGridSlack = 0.9 * std::sqrt(3.0);
double Determinant3(const Matrix& m) {
    return double(m[0]) * (double(m[5]) * m[10] - double(m[6]) * m[9]) -
           double(m[1]) * (double(m[4]) * m[10] - double(m[6]) * m[8]) +
           double(m[2]) * (double(m[4]) * m[9] - double(m[5]) * m[8]);
}

// A cone over a regular polygon: apex up or down. Counter-clockwise seen from
// outside.
fixtures::Mesh MakeCone(double r, double h, int segments, bool apexUp) {
    fixtures::Mesh m;
    const double baseZ = apexUp ? 0 : h, apexZ = apexUp ? h : 0;
    for (int i = 0; i < segments; ++i) {
        const double a = 2 * geomtest::kPi * i / segments;
        m.vertices.push_back({float(r * std::cos(a)), float(r * std::sin(a)), float(baseZ)});
    }
    const int apex = segments, centre = segments + 1;
    m.vertices.push_back({0, 0, float(apexZ)});
    m.vertices.push_back({0, 0, float(baseZ)});
    for (int i = 0; i < segments; ++i) {
        const int j = (i + 1) % segments;
        if (apexUp) {
            m.triangles.push_back({i, j, apex});
            m.triangles.push_back({centre, j, i});
        } else {
            m.triangles.push_back({j, i, apex});
            m.triangles.push_back({centre, i, j});
        }
    }
    return m;
}

// Restores the process-wide cancel flag whatever a test does with it.
struct CancelGuard {
    CancelGuard() { SetCancel(false); }
    ~CancelGuard() { SetCancel(false); }
};

// ---- Shapes whose best orientation is known ----

struct ShapeCase {
    const char* name;
    fixtures::Mesh (*mesh)();
    Matrix start;
    double height;    // mm, the lowest the shape can stand
    double tolerance; // mm, for the lowest height
    double measured;  // mm, reported against measured height: 0.9 mm grid slack off the grid
    bool integerCells;
};

fixtures::Mesh Plate() {
    return fixtures::MakeBox(0, 0, 0, 36, 27, 2.7);
}
fixtures::Mesh LBracket() {
    return fixtures::MakePrism({{0, 0}, {36, 0}, {36, 3.6}, {3.6, 3.6}, {3.6, 27}, {0, 27}}, 0, 9);
}
// The plate with its vertices turned 30 degrees about X and 20 about Y: the
// search must turn it back by a turn that is no quarter turn, which a matrix
// turned the wrong way round would double instead of undo.
fixtures::Mesh PlateTiltedInModel() {
    fixtures::Mesh m = Plate();
    const double a = 30 * geomtest::kPi / 180, b = 20 * geomtest::kPi / 180;
    for (Vertex& v : m.vertices) {
        const double y = v.y * std::cos(a) - v.z * std::sin(a);
        const double z = v.y * std::sin(a) + v.z * std::cos(a);
        const double x = v.x * std::cos(b) + z * std::sin(b);
        v = {float(x), float(y), float(-v.x * std::sin(b) + z * std::cos(b))};
    }
    return m;
}
fixtures::Mesh ConeDown() {
    return MakeCone(20, 18, 48, false);
}
fixtures::Mesh ConeUp() {
    return MakeCone(20, 18, 48, true);
}

// The search run on `mesh` from the placement `m`, which it turns in place.
OrientResult Oriented(const fixtures::Mesh& mesh, Matrix& m) {
    Database db(1);
    fixtures::Load(db, mesh);
    return COrientSearch(0).OrientInPlace(db, m.data());
}

class OrientShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(OrientShapes, EndsAtTheLowestHeightWithAMatrixInStep) {
    CancelGuard guard;
    const ShapeCase& c = GetParam();
    const fixtures::Mesh mesh = c.mesh();
    Matrix m = c.start;
    const OrientResult r = Oriented(mesh, m);
    ASSERT_EQ(r.result, 1) << r.reason;

    EXPECT_LT(OrthonormalError(m), kOrthonormalTolerance);
    EXPECT_NEAR(Determinant3(m), 1.0, kOrthonormalTolerance);

    // The model placed by the returned matrix, measured here.
    const Box3 placed = Bounds(mesh, m);
    EXPECT_NEAR(placed.Extent(2), c.height, c.tolerance) << "height of the placed model";
    EXPECT_NEAR(r.height, placed.Extent(2), c.measured) << "reported against measured height";
    EXPECT_NEAR(r.cost, r.height * 1e7 + r.volume, 1e-6 * r.cost);
    if (c.integerCells) {
        for (int k = 0; k < 12; ++k) {
            if (k % 4 != 3) {
                EXPECT_EQ(m[k], std::round(m[k])) << "cell " << k;
            }
        }
    }
}

const ShapeCase kShapes[] = {
    {"PlateOnEdgeLiesFlat", Plate, SceneTurn(1, 90), 2.7, 1e-3, 1e-3, true},
    {"PlateOnOtherEdgeLiesFlat", Plate, SceneTurn(0, -90), 2.7, 1e-3, 1e-3, true},
    {"FlatPlateStaysFlat", Plate, Identity(), 2.7, 1e-3, 1e-3, true},
    {"StandingLBracketLiesOnItsSide", LBracket, SceneTurn(0, 90), 9, 1e-3, 1e-3, true},
    {"LBracketOnItsFlankLiesOnItsSide", LBracket, SceneTurn(1, 90), 9, 1e-3, 1e-3, true},
    {"TiltedPlateLiesFlat", Plate, SceneTurn(0, 37), 2.7, 0.9, kGridSlack, false},
    {"PlateTiltedInItsFileLiesFlat", PlateTiltedInModel, Identity(), 2.7, 0.9, kGridSlack, false},
    {"ConePointDown", ConeDown, Identity(), 18, 0.9, kGridSlack, false},
    {"ConePointUp", ConeUp, Identity(), 18, 0.9, kGridSlack, false},
};

INSTANTIATE_TEST_SUITE_P(Known, OrientShapes, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// A plate with a square post standing on its middle, 11.7 mm tall in all.
fixtures::Mesh PlateWithPost(double x, double y) {
    fixtures::Mesh m = fixtures::MakeBox(0, 0, 0, x, y, 2.7);
    fixtures::Append(
        m, fixtures::MakeBox(x / 2 - 2.25, y / 2 - 2.25, 2.7, x / 2 + 2.25, y / 2 + 2.25, 11.7));
    return m;
}
fixtures::Mesh BigPlateWithPost() {
    return PlateWithPost(54, 45);
}
// Turned over, this one saves only 8500 mm^3 of support: less than the
// 11000 a change of orientation must save.
fixtures::Mesh SmallPlateWithPost() {
    return PlateWithPost(36, 27);
}
constexpr int kPostTop = 8 + 4; // a top corner of the post, after the plate's 8 vertices
constexpr int kConeApex = 48;

// Shapes as low one way up as the other: standing on its point a cone needs
// support under its whole base, a plate standing on its post under all of
// the plate. The search turns them so that the point or the post ends at the
// top, which also shows the matrix follows each turn the right way round;
// unless the saving is too small to be worth a change.
struct UpCase {
    const char* name;
    fixtures::Mesh (*mesh)();
    Matrix start;
    int top;         // the vertex that ends highest when the shape is turned over
    double cylinder; // mm^3, the volume of the column the shape stands in
    bool turnsOver;
};

class OrientUpsideDown : public ::testing::TestWithParam<UpCase> {};

TEST_P(OrientUpsideDown, EndsTheRightWayUp) {
    CancelGuard guard;
    const UpCase& c = GetParam();
    const fixtures::Mesh mesh = c.mesh();
    Matrix m = c.start;
    const OrientResult r = Oriented(mesh, m);
    ASSERT_EQ(r.result, 1) << r.reason;
    const Box3 placed = Bounds(mesh, m);
    EXPECT_NEAR(r.height, placed.Extent(2), kGridSlack);
    if (c.turnsOver) {
        // Within a millimetre: a fine turn may tilt the top a little; upside
        // down it would be 9 mm or more below.
        EXPECT_NEAR(Place(m, mesh.vertices[c.top])[2], placed.hi[2], 1.0);
        // The right way up leaves at most half the column to fill.
        EXPECT_LT(r.volume, 0.5 * c.cylinder);
    } else {
        EXPECT_NEAR(Place(m, mesh.vertices[c.top])[2], placed.lo[2], 1.0);
        EXPECT_EQ(m[10], c.start[10]) << "the start's vertical stays";
        EXPECT_DOUBLE_EQ(r.volume, c.cylinder) << "1 mm cells, 12 layers";
    }
}

const UpCase kUpCases[] = {
    {"ConeStartingDown", ConeDown, Identity(), kConeApex, geomtest::kPi * 20 * 20 * 18, true},
    {"ConeStartingUp", ConeUp, Identity(), kConeApex, geomtest::kPi * 20 * 20 * 18, true},
    {"ConeStartingTilted", ConeDown, SceneTurn(1, 130), kConeApex, geomtest::kPi * 20 * 20 * 18,
     true},
    {"PlateStandingOnItsPost", BigPlateWithPost, SceneTurn(0, 180), kPostTop, 54 * 45 * 11.7, true},
    {"PlateTiltedOverItsPost", BigPlateWithPost, SceneTurn(0, 160), kPostTop, 54 * 45 * 11.7, true},
    {"PlateOnEdgeWithPost", BigPlateWithPost, SceneTurn(1, -100), kPostTop, 54 * 45 * 11.7, true},
    {"SmallSavingKeepsTheStart", SmallPlateWithPost, SceneTurn(0, 180), kPostTop, 36 * 27 * 12,
     false},
};

INSTANTIATE_TEST_SUITE_P(Known, OrientUpsideDown, ::testing::ValuesIn(kUpCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A flat box is already at its lowest; the search leaves it lying flat with
// its footprint, at most turned by quarter turns about the vertical, and its
// height map volume is that of its cells.
TEST(OrientSearch, FlatBoxKeepsItsFootprintAndVolume) {
    CancelGuard guard;
    const fixtures::Mesh mesh = Plate();
    Matrix m = Identity();
    const OrientResult r = Oriented(mesh, m);
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(m[10], 1.0f) << "z stays z";
    const Box3 placed = Bounds(mesh, m);
    const double a = placed.Extent(0), b = placed.Extent(1);
    EXPECT_NEAR(std::max(a, b), 36, 1e-4);
    EXPECT_NEAR(std::min(a, b), 27, 1e-4);
    // 36 x 27 cells of 1 mm, each 3 layers of 1 mm (ceil 2.7).
    EXPECT_DOUBLE_EQ(r.volume, 36.0 * 27 * 3);
    EXPECT_NEAR(r.height, 2.7, 1e-5);
}

// A box lying flat but turned about the vertical is lined up with the tray:
// its side faces end parallel to the axes.
TEST(OrientSearch, TurnedFlatBoxIsLinedUpWithTheTray) {
    CancelGuard guard;
    struct Row {
        double degrees;
        bool linedUp; // within 2 degrees of a quarter turn it stays as it is
    };
    for (const Row row : {Row{30, true}, Row{-50, true}, Row{71, true}, Row{1.5, false}}) {
        const fixtures::Mesh mesh = Plate();
        Matrix m = SceneTurn(2, row.degrees);
        const OrientResult r = Oriented(mesh, m);
        ASSERT_EQ(r.result, 1);
        const Box3 placed = Bounds(mesh, m);
        const double area = placed.Extent(0) * placed.Extent(1);
        if (row.linedUp)
            EXPECT_NEAR(area, 36.0 * 27, 1e-2) << row.degrees;
        else
            EXPECT_GT(area, 36.0 * 27 + 10) << row.degrees;
        EXPECT_NEAR(placed.Extent(2), 2.7, 1e-4) << row.degrees;
        EXPECT_LT(OrthonormalError(m), kOrthonormalTolerance);
    }
}

// The search never makes a model taller than it started, and an oriented
// model ends at a height no orientation of its hull undercuts by much.
TEST(OrientSearch, RealModelIsOriented) {
    CancelGuard guard;
    for (const char* file : {"/usr/share/openscad/testdata/stl/adns2610_dev_circuit_inv.stl",
                             "/usr/share/openscad/testdata/scad/misc/bad-stl-tardis.stl"}) {
        Database db(1);
        ASSERT_EQ(db.ReadModelFile(file), Database::kRead) << file;
        fixtures::Mesh mesh;
        for (int32_t i = 0; i < db.m_nVertices; ++i)
            mesh.vertices.push_back(db.m_pVertices[i]);
        const Matrix start = SceneTurn(0, 20);
        const double startHeight = Bounds(mesh, start).Extent(2);
        Matrix m = start;
        const OrientResult r = COrientSearch(0).OrientInPlace(db, m.data());
        ASSERT_EQ(r.result, 1) << file << ": " << r.reason;
        EXPECT_LT(OrthonormalError(m), kOrthonormalTolerance) << file;
        EXPECT_NEAR(Determinant3(m), 1.0, kOrthonormalTolerance) << file;
        const double height = Bounds(mesh, m).Extent(2);
        EXPECT_NEAR(r.height, height, kGridSlack) << file;
        EXPECT_LE(height, startHeight + kGridSlack) << file;
        EXPECT_GT(r.volume, 0) << file;
    }
}

// Brute force: the model placed by the scene matrix, stood on z = 0, and for
// every 1 mm cell the whole layers up to the highest triangle over its centre.
double VolumeUnderUpperSurface(const fixtures::Mesh& mesh, const Matrix& m) {
    std::vector<std::array<double, 3>> p;
    for (const Vertex& v : mesh.vertices)
        p.push_back(Place(m, v));
    const Box3 b = Bounds(mesh, m);
    const int columns = int(std::ceil(b.Extent(0))) + 1, rows = int(std::ceil(b.Extent(1))) + 1;
    std::vector<double> top(std::size_t(columns) * std::size_t(rows), 0.0);
    for (const auto& t : mesh.triangles) {
        const auto &a = p[std::size_t(t[0])], &c1 = p[std::size_t(t[1])],
                   &c2 = p[std::size_t(t[2])];
        const double det = (c1[0] - a[0]) * (c2[1] - a[1]) - (c2[0] - a[0]) * (c1[1] - a[1]);
        if (det == 0)
            continue;
        const double lo[2] = {std::min({a[0], c1[0], c2[0]}), std::min({a[1], c1[1], c2[1]})};
        const double hi[2] = {std::max({a[0], c1[0], c2[0]}), std::max({a[1], c1[1], c2[1]})};
        for (int j = std::max(0, int(lo[1] - b.lo[1])); j < rows && b.lo[1] + j + 0.5 <= hi[1]; ++j)
            for (int i = std::max(0, int(lo[0] - b.lo[0]));
                 i < columns && b.lo[0] + i + 0.5 <= hi[0]; ++i) {
                const double x = b.lo[0] + i + 0.5 - a[0], y = b.lo[1] + j + 0.5 - a[1];
                const double u = (x * (c2[1] - a[1]) - y * (c2[0] - a[0])) / det;
                const double v = (y * (c1[0] - a[0]) - x * (c1[1] - a[1])) / det;
                if (u < 0 || v < 0 || u + v > 1)
                    continue;
                const double z = a[2] + u * (c1[2] - a[2]) + v * (c2[2] - a[2]) - b.lo[2];
                double& cell = top[std::size_t(j) * std::size_t(columns) + std::size_t(i)];
                cell = std::max(cell, std::ceil(z));
            }
    }
    double volume = 0;
    for (double cell : top)
        volume += cell;
    return volume;
}

// An ellipsoid started tilted lies down on its short axis, and the volume the
// search reports is the one under the upper surface of the model it turned,
// on 1 mm cells, as brute force finds it for the placed model (the search
// measures it on its 0.9 mm grid and before its last turn about the vertical,
// so cells line up otherwise: within a few per cent). Its facets are larger
// than the grid, which keeps them all.
TEST(OrientSearch, ReportsTheVolumeUnderTheUpperSurfaceOfTheTurnedModel) {
    CancelGuard guard;
    const fixtures::Mesh mesh = fixtures::MakeEllipsoid(4, -3, 25, 30, 20, 10, 40, 20);
    Matrix m = SceneTurn(0, 33);
    const OrientResult r = Oriented(mesh, m);
    ASSERT_EQ(r.result, 1) << r.reason;
    EXPECT_NEAR(Bounds(mesh, m).Extent(2), 20, kGridSlack) << "lying on its short axis";
    const double expected = VolumeUnderUpperSurface(mesh, m);
    EXPECT_NEAR(r.volume, expected, 0.05 * expected);
}

// The search numbers a model's points again in the order its triangles first
// use them, so that its height maps read neighbouring corners: nothing it
// decides may depend on that numbering. The same models with their triangles
// in another order (and so every point numbered otherwise) end on the same
// bits and cost.
TEST(OrientSearch, TheOrderOfTheTrianglesChangesNothing) {
    CancelGuard guard;
    struct Row {
        const char* name;
        fixtures::Mesh mesh;
        Matrix start;
    };
    const Row rows[] = {
        {"ellipsoid", fixtures::MakeEllipsoid(4, -3, 25, 30, 20, 10, 40, 20), SceneTurn(0, 33)},
        {"tube", fixtures::MakeTube(2, 5, 12, 7, 0, 30, 48), SceneTurn(1, 61)},
    };
    for (const Row& row : rows) {
        fixtures::Mesh turned = row.mesh;
        std::reverse(turned.triangles.begin(), turned.triangles.end());
        // Each triangle starting at another corner as well: the same faces.
        for (auto& t : turned.triangles)
            std::rotate(t.begin(), t.begin() + 1, t.end());
        Matrix a = row.start, b = row.start;
        const OrientResult ra = Oriented(row.mesh, a), rb = Oriented(turned, b);
        ASSERT_EQ(ra.result, 1) << row.name << ": " << ra.reason;
        ASSERT_EQ(rb.result, 1) << row.name << ": " << rb.reason;
        EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(Matrix)), 0) << row.name;
        EXPECT_EQ(ra.cost, rb.cost) << row.name;
        EXPECT_EQ(ra.volume, rb.volume) << row.name;
        EXPECT_NE(std::memcmp(a.data(), row.start.data(), sizeof(Matrix)), 0)
            << row.name << ": the search did not turn it";
    }
}

// The same model and matrix give the same bits, run after run and on
// several threads at once: the search keeps no state between objects.
TEST(OrientSearch, SameResultOnEveryRunAndThread) {
    CancelGuard guard;
    auto run = [] {
        Matrix m = SceneTurn(1, 33);
        const OrientResult r = Oriented(fixtures::MakeEllipsoid(5, 7, 3, 14, 6, 9, 24, 12), m);
        return std::make_pair(m, r.cost);
    };
    const auto first = run();
    std::vector<std::future<std::pair<Matrix, double>>> others;
    for (int i = 0; i < 4; ++i)
        others.push_back(std::async(std::launch::async, run));
    for (auto& f : others) {
        const auto other = f.get();
        EXPECT_EQ(std::memcmp(other.first.data(), first.first.data(), sizeof(Matrix)), 0);
        EXPECT_EQ(other.second, first.second);
    }
}

// A model large enough that the search turns it and fills its height maps in
// parts on several threads gives the bits the search gives on a thread that
// may use one processor only (and so works alone).
TEST(OrientSearch, ALargeModelGivesOnSeveralThreadsWhatOneThreadGives) {
    CancelGuard guard;
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    if (CPU_COUNT(&mine) < 2)
        GTEST_SKIP() << "one processor: nothing runs in parts";
    const fixtures::Mesh mesh = fixtures::MakeEllipsoid(3, -2, 40, 60, 40, 30, 360, 180);
    auto run = [&] {
        Matrix m = SceneTurn(0, 37);
        const OrientResult r = Oriented(mesh, m);
        return std::make_tuple(m, r.result, r.cost, r.height, r.volume);
    };
    const auto shared = run();
    std::tuple<Matrix, int, double, double, double> alone;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &mine)) {
                CPU_SET(cpu, &one);
                break;
            }
        if (sched_setaffinity(0, sizeof one, &one) == 0)
            alone = run();
    }).join();
    ASSERT_EQ(std::get<1>(alone), 1) << "the search on one processor did not run";
    EXPECT_EQ(std::get<1>(shared), 1);
    EXPECT_EQ(std::memcmp(std::get<0>(shared).data(), std::get<0>(alone).data(), sizeof(Matrix)),
              0);
    EXPECT_EQ(std::get<2>(shared), std::get<2>(alone));
    EXPECT_EQ(std::get<3>(shared), std::get<3>(alone));
    EXPECT_EQ(std::get<4>(shared), std::get<4>(alone));
    // Not left as it stood: the search did turn it.
    EXPECT_NE(std::memcmp(std::get<0>(shared).data(), SceneTurn(0, 37).data(), sizeof(Matrix)), 0);
}

// The search turns its model hundreds of times with whatever registers the
// processor has, and a turn about one axis by shorter sums: every width and
// every turn must put each vertex on the floats a plain loop of doubles gives
// (written out here, every product in its place), signs of zeros included,
// and find the box of those floats, for counts that leave every possible
// remainder past the wide steps, on arrays that start off any alignment,
// lowered by whole, inexact and negative amounts first.
TEST(OrientSearch, EveryRegisterWidthTurnsVerticesOntoThePlainLoopsFloats) {
    struct Row {
        const char* name;
        int32_t count;
        float lower;
    } rows[] = {
        {"none", 0, 0},
        {"one", 1, 0.375f},
        {"seven", 7, 3.1f},
        {"eight", 8, 0},
        {"nine", 9, -17.25f},
        {"fifteen", 15, 3.1f},
        {"sixteen", 16, 0.375f},
        {"a part", 2021, 3.1f},
        {"a part unlowered", 2023, 0},
        {"a long part", 4099, -0.1f},
    };
    // Turns of 5 degrees about each axis as the search makes them (float
    // sines and cosines, exact zeros and ones, no shift), taken by the short
    // sums of a turn about one axis; one about X with zeros of both signs;
    // and, in the general sums, one about Z with a shift and one about Y
    // whose shift is -0.
    const float c = float(std::cos(0.0872664626)), s = float(std::sin(0.0872664626));
    const double turns[][12] = {
        {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0},          {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0},
        {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0},          {1, -0.0, 0, 0, -0.0, c, -s, 0, 0, s, c, 0},
        {c, -s, 0, 12.7, s, c, 0, -3.3, 0, 0, 1, 0.01}, {c, 0, s, 0, 0, 1, 0, -0.0, -s, 0, c, 0}};
    const vertexturn::Lanes widths[] = {vertexturn::Lanes::kOne, vertexturn::Lanes::kFour,
                                        vertexturn::Lanes::kEight};
    std::mt19937 random(73);
    std::uniform_real_distribution<float> coordinate(-150, 150);
    int widthsRun = 0;
    for (const vertexturn::Lanes lanes : widths) {
        if (!vertexturn::Runs(lanes))
            continue; // the processor lacks these registers
        ++widthsRun;
        for (const Row& row : rows)
            for (std::size_t turn = 0; turn < std::size(turns); ++turn)
                for (int offset = 0; offset < 4; ++offset) {
                    const double* m = turns[turn];
                    std::vector<float> x(std::size_t(row.count + offset)), y(x.size()), z(x.size());
                    // Zeros of both signs among the coordinates: where a turn's
                    // sums come to zero, their sign must be the general sums'.
                    const auto pick = [&](std::size_t i, int k) {
                        const std::size_t at = 3 * i + std::size_t(k);
                        return at % 7 == 0 ? 0.0f : at % 11 == 0 ? -0.0f : coordinate(random);
                    };
                    for (std::size_t i = 0; i < x.size(); ++i)
                        x[i] = pick(i, 0), y[i] = pick(i, 1), z[i] = pick(i, 2);
                    std::vector<float> ex = x, ey = y, ez = z;
                    float lo[3] = {1e16f, 1e16f, 1e16f}, hi[3] = {-1e16f, -1e16f, -1e16f};
                    for (std::size_t i = std::size_t(offset); i < x.size(); ++i) {
                        const double px = ex[i], py = ey[i], pz = float(ez[i] - double(row.lower));
                        const float t[3] = {float(m[0] * px + m[1] * py + m[2] * pz + m[3]),
                                            float(m[4] * px + m[5] * py + m[6] * pz + m[7]),
                                            float(m[8] * px + m[9] * py + m[10] * pz + m[11])};
                        ex[i] = t[0], ey[i] = t[1], ez[i] = t[2];
                        for (int k = 0; k < 3; ++k)
                            lo[k] = std::min(lo[k], t[k]), hi[k] = std::max(hi[k], t[k]);
                    }
                    vertexturn::Box box;
                    vertexturn::Turn(lanes, x.data() + offset, y.data() + offset, z.data() + offset,
                                     row.count, m, row.lower, box);
                    const std::string what =
                        std::string(row.name) + ", turn " + std::to_string(turn) + ", " +
                        std::to_string(int(lanes)) + " lanes, offset " + std::to_string(offset);
                    EXPECT_EQ(std::memcmp(x.data(), ex.data(), x.size() * sizeof(float)), 0)
                        << what;
                    EXPECT_EQ(std::memcmp(y.data(), ey.data(), y.size() * sizeof(float)), 0)
                        << what;
                    EXPECT_EQ(std::memcmp(z.data(), ez.data(), z.size() * sizeof(float)), 0)
                        << what;
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_EQ(box.lo[k], lo[k]) << what << " axis " << k;
                        EXPECT_EQ(box.hi[k], hi[k]) << what << " axis " << k;
                    }
                }
    }
    EXPECT_GE(widthsRun, 1);
    EXPECT_TRUE(vertexturn::Runs(vertexturn::Widest()));
}

// ---- The copy form keeps the caller's vertices ----

TEST(OrientSearch, CopyLeavesVerticesAndFixesNormals) {
    CancelGuard guard;
    const fixtures::Mesh mesh = Plate();
    Database db(1);
    fixtures::Load(db, mesh);
    std::vector<Vertex> before(db.m_pVertices.get(), db.m_pVertices.get() + db.m_nVertices);
    std::vector<Triangle> normals(db.m_pTriangles.get(), db.m_pTriangles.get() + db.m_nTriangles);
    for (int32_t i = 0; i < db.m_nTriangles; ++i)
        db.m_pTriangles[i].nx = db.m_pTriangles[i].ny = db.m_pTriangles[i].nz = 0;
    Matrix m = SceneTurn(1, 90);
    const OrientResult r = COrientSearch(0).OrientCopy(db, m.data());
    ASSERT_EQ(r.result, 1);
    EXPECT_NEAR(Bounds(mesh, m).Extent(2), 2.7, 1e-3);
    ASSERT_EQ(db.m_nVertices, int32_t(before.size()));
    EXPECT_EQ(std::memcmp(db.m_pVertices.get(), before.data(), before.size() * sizeof(Vertex)), 0);
    for (int32_t i = 0; i < db.m_nTriangles; ++i) {
        EXPECT_NEAR(db.m_pTriangles[i].nx, normals[i].nx, 1e-6) << i;
        EXPECT_NEAR(db.m_pTriangles[i].nz, normals[i].nz, 1e-6) << i;
    }
}

// ---- Refusals: clear reasons, matrix untouched ----

struct RefusalCase {
    const char* name;
    void (*make)(Database&);
    bool nullMatrix;
};

void EmptyModel(Database&) {}
void BadIndex(Database& db) {
    fixtures::Load(db, Plate());
    db.m_pTriangles[3].i1 = db.m_nVertices + 5;
}
void NegativeIndex(Database& db) {
    fixtures::Load(db, Plate());
    db.m_pTriangles[0].i2 = -1;
}
void NotANumber(Database& db) {
    fixtures::Load(db, Plate());
    db.m_pVertices[4].y = std::nanf("");
}
void Huge(Database& db) {
    fixtures::Load(db, fixtures::MakeBox(0, 0, 0, 9000, 10, 10));
}
void AllSlivers(Database& db) {
    fixtures::Load(db, fixtures::MakeBox(0, 0, 0, 0.2, 0.2, 0.2));
}
void GridForm(Database& db) {
    fixtures::Load(db, Plate());
    db.QuantizeVertices(0.1f, 0.1f, 0.1f, 0.1f);
}
void Fine(Database& db) {
    fixtures::Load(db, Plate());
}

class OrientRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(OrientRefusals, RefuseWithAReason) {
    CancelGuard guard;
    const RefusalCase& c = GetParam();
    Database db(1);
    c.make(db);
    const Matrix start = SceneTurn(0, 90);
    Matrix m = start;
    const OrientResult r = COrientSearch(0).OrientInPlace(db, c.nullMatrix ? nullptr : m.data());
    EXPECT_EQ(r.result, 0);
    EXPECT_FALSE(r.reason.empty());
    EXPECT_EQ(std::memcmp(m.data(), start.data(), sizeof(Matrix)), 0);
}

const RefusalCase kRefusals[] = {
    {"EmptyModel", EmptyModel, false},       {"IndexPastTheVertices", BadIndex, false},
    {"NegativeIndex", NegativeIndex, false}, {"CoordinateNotANumber", NotANumber, false},
    {"NineMetresLong", Huge, false},         {"EveryFaceBelowTheGrid", AllSlivers, false},
    {"GridFormOnly", GridForm, false},       {"NoMatrix", Fine, true},
};

INSTANTIATE_TEST_SUITE_P(Bad, OrientRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OrientSearch, NonFiniteMatrixIsRefused) {
    Database db(1);
    fixtures::Load(db, Plate());
    Matrix m = Identity();
    m[5] = INFINITY;
    EXPECT_EQ(COrientSearch(0).OrientCopy(db, m.data()).result, 0);
    EXPECT_EQ(m[5], INFINITY);
}

// ---- Cancel ----

TEST(OrientSearch, CancelBeforeStartThrowsTheCancelText) {
    CancelGuard guard;
    Database db(1);
    fixtures::Load(db, Plate());
    Matrix m = SceneTurn(1, 90);
    const Matrix start = m;
    SetCancel(true);
    try {
        COrientSearch(0).OrientInPlace(db, m.data());
        ADD_FAILURE() << "no cancel";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Cancel");
    }
    EXPECT_EQ(std::memcmp(m.data(), start.data(), sizeof(Matrix)), 0);
}

TEST(OrientSearch, CancelDuringTheSearchStopsItSoon) {
    CancelGuard guard;
    Database db(1);
    fixtures::Load(db, fixtures::MakeEllipsoid(0, 0, 0, 60, 30, 20, 400, 200));
    Matrix m = SceneTurn(0, 33);
    std::atomic<bool> started{false};
    auto work = std::async(std::launch::async, [&] {
        started = true;
        try {
            COrientSearch(0).OrientInPlace(db, m.data());
        } catch (const char* text) {
            return std::string(text);
        }
        return std::string("finished");
    });
    while (!started)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SetCancel(true);
    // A loaded machine (sanitizers, parallel tests) stretches any wall-clock
    // bound; the proof is that the search ends with the cancel text instead of
    // running to its end.
    ASSERT_EQ(work.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const std::string outcome = work.get();
    if (outcome == "finished")
        GTEST_SKIP() << "the search finished before the cancel";
    EXPECT_EQ(outcome, "Cancel");
}

} // namespace

} // namespace orient_search_test
