/*
 * Checks volumes, clipped triangles, projected areas and coat volumes of triangle meshes against
 * hand-worked numbers and independent integration. A mesh is first snapped to the grid; where
 * exact agreement matters, the expected value is taken from the snapped mesh, so that snapping
 * errors do not count. For a volume between two heights the tests call ComputeProjectedAreas,
 * build a TriangleZIndex over the same Database and then ask for the slab. The index is given a
 * pointer to the Database, which must therefore outlive it.
 */
#include "Volume.h"
#include "GeomFixtures.h"
#include "MeshFixtures.h"
#include "TriangleZIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace volume_test {

namespace {

using geomtest::kPi;

// The volume between two heights from the mesh's own cross-sections: the
// section area of a polyhedron is quadratic in z between vertex heights, so a
// three-point Gauss rule on each such interval is exact; its points never sit
// on a vertex height, where a horizontal face would make the area jump.
double SlabVolume(const fixtures::Mesh& mesh, double from, double to) {
    // The set sorts the heights and merges equal ones, so every interval has a positive length. If
    // both ends are equal, one cut remains and the result is 0.
    std::set<double> cuts = {from, to};
    for (const Vertex& v : mesh.vertices)
        if (v.z > from && v.z < to)
            cuts.insert(v.z);
    // Nodes and weights belong to the interval from -1 to 1, hence the scaling by half the length.
    // With area 1 between 0 and 2 the points are about 0.225, 1 and 1.775, and the weights add up
    // to (5 + 8 + 5) / 9 = 2.
    const double g = std::sqrt(0.6);
    const double nodes[3] = {-g, 0, g};
    const double weights[3] = {5.0 / 9, 8.0 / 9, 5.0 / 9};
    double sum = 0;
    for (auto it = cuts.begin(); std::next(it) != cuts.end(); ++it) {
        const double a = *it, b = *std::next(it);
        for (int k = 0; k < 3; ++k)
            sum += weights[k] * (b - a) / 2 *
                   fixtures::SectionArea(mesh, (a + b) / 2 + nodes[k] * (b - a) / 2);
    }
    return sum;
}

// Half the length of the cross product of two edges, summed over the triangles. It is taken from
// the unsnapped mesh, so comparisons with it need some tolerance.
double SurfaceArea(const fixtures::Mesh& m) {
    double sum = 0;
    for (const auto& t : m.triangles) {
        const Vertex &a = m.vertices[t[0]], &b = m.vertices[t[1]], &c = m.vertices[t[2]];
        const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        sum += std::sqrt(std::pow(uy * vz - uz * vy, 2) + std::pow(uz * vx - ux * vz, 2) +
                         std::pow(ux * vy - uy * vx, 2)) /
               2;
    }
    return sum;
}

// An open mesh of one triangle; the order of the corners decides which way it faces.
fixtures::Mesh Single(Vertex a, Vertex b, Vertex c) {
    fixtures::Mesh m;
    m.vertices = {a, b, c};
    m.triangles = {{0, 1, 2}};
    return m;
}

struct PrismCase {
    std::string name;
    Vertex a, b, c;
    float base;
    double sign;
    double expected;
};

class PrismVolumeTable : public testing::TestWithParam<PrismCase> {};

// The volume is the area seen from above times the distance of the mean height from the base,
// times the sign. Sloped has area 2 and mean height (1 + 2 + 3) / 3 = 2, which gives 4. The order
// of the corners does not matter, and a vertical triangle has no area from above.
TEST_P(PrismVolumeTable, IsAreaTimesMeanDistance) {
    const PrismCase& c = GetParam();
    EXPECT_NEAR(PrismVolume(c.base, c.a, c.b, c.c, c.sign), c.expected, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrismVolumeTable,
    testing::Values(PrismCase{"FlatAbove", {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, 0, 1, 0.5},
                    PrismCase{
                        "FlatBelowCountsAbsolute", {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, 2, 1, 0.5},
                    PrismCase{"Negated", {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, 0, -1, -0.5},
                    PrismCase{"Sloped", {0, 0, 1}, {2, 0, 2}, {0, 2, 3}, 0, 1, 4.0},
                    PrismCase{"ClockwiseSameVolume", {0, 0, 1}, {0, 2, 3}, {2, 0, 2}, 0, 1, 4.0},
                    PrismCase{"Vertical", {0, 0, 0}, {1, 0, 0}, {0, 0, 5}, -1, 1, 0.0}),
    [](const auto& info) { return info.param.name; });

// The result tells on which side of h the kept piece lies, or that the triangle was not cut.
struct ClipCase {
    std::string name;
    Vertex p[3];
    float h;
    int result;
    double pieceArea; // projected area of the piece the points hold afterwards
};

class ClipTable : public testing::TestWithParam<ClipCase> {};

TEST_P(ClipTable, KeepsTheLonePointsPiece) {
    const ClipCase& c = GetParam();
    // Clipping overwrites the points, so it works on a copy of the shared case.
    Vertex p[3] = {c.p[0], c.p[1], c.p[2]};
    ASSERT_EQ(ClipTriangleAtHeight(c.h, p), c.result);
    // Area ratios follow the square of the cut. OneAbove is cut halfway up, leaving 8 / 4 = 2;
    // OneBelow is cut at a quarter of its height, leaving 8 / 16 = 0.5.
    const double area = std::fabs((double(p[1].x) - p[0].x) * (double(p[2].y) - p[0].y) -
                                  (double(p[1].y) - p[0].y) * (double(p[2].x) - p[0].x)) /
                        2;
    EXPECT_NEAR(area, c.pieceArea, 1e-6);
    // The two cut points must have exactly the height h, not a value interpolated close to it. In
    // PointOnPlaneCountsBelow they were there from the start, so the area stays 8.
    if (c.result == kClipPartAbove || c.result == kClipPartBelow) {
        int onPlane = 0;
        for (const Vertex& v : p)
            onPlane += v.z == c.h;
        EXPECT_EQ(onPlane, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipTable,
    testing::Values(
        ClipCase{"AllAbove", {{0, 0, 2}, {4, 0, 3}, {0, 4, 5}}, 1, kClipAllAbove, 8},
        ClipCase{"AllBelow", {{0, 0, 0}, {4, 0, 1}, {0, 4, 0.5f}}, 1, kClipAllBelow, 8},
        // The lone point (0, 4, 4) above; its edges are cut halfway.
        ClipCase{"OneAbove", {{0, 0, 0}, {4, 0, 0}, {0, 4, 4}}, 2, kClipPartAbove, 2},
        ClipCase{"OneBelow", {{0, 0, 0}, {4, 0, 4}, {0, 4, 4}}, 1, kClipPartBelow, 0.5},
        ClipCase{
            "PointOnPlaneCountsBelow", {{0, 0, 1}, {4, 0, 1}, {0, 4, 3}}, 1, kClipPartAbove, 8},
        ClipCase{
            "VerticalFromTheEdgeCases", {{0, 0, 0}, {1, 0, 0}, {0, 0, 2}}, 1, kClipPartAbove, 0}),
    [](const auto& info) { return info.param.name; });

// The corners keep their places in the array: the cut points replace entries 0 and 1 and the lone
// point stays in entry 2, so the turn of the triangle is preserved.
TEST(ClipTriangleAtHeight, CrossingsLieOnTheEdges) {
    Vertex p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 2}};
    ASSERT_EQ(ClipTriangleAtHeight(1, p), kClipPartAbove);
    // The lone point stays; (0,0,0) and (1,0,0) move halfway up their edges.
    EXPECT_FLOAT_EQ(p[0].x, 0);
    EXPECT_FLOAT_EQ(p[0].z, 1);
    EXPECT_FLOAT_EQ(p[1].x, 0.5f);
    EXPECT_FLOAT_EQ(p[1].z, 1);
    EXPECT_FLOAT_EQ(p[2].z, 2);
}

// The steps are the grid spacing used for snapping, one for X and Y and one for Z.
struct MeshCase {
    std::string name;
    fixtures::Mesh mesh;
    double stepXY, stepZ;
};

// A square pyramid whose four faces each reach from the base to the apex.
fixtures::Mesh Pyramid(double side, double height) {
    fixtures::Mesh m;
    const float s = float(side), h = float(height);
    m.vertices = {{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}, {s / 2, s / 2, h}};
    // The first two triangles form the base and are wound to face down; the other four meet at
    // vertex 4, the apex, and face outward. Signed volumes depend on this winding.
    m.triangles = {{0, 2, 1}, {0, 3, 2}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
    return m;
}

std::vector<MeshCase> Meshes() {
    return {
        {"Pyramid", Pyramid(10, 10), 0.002, 0.002},
        {"Box", fixtures::MakeBox(1, 2, 0, 11, 7, 10), 0.01, 0.005},
        {"Sphere", fixtures::MakeSphere(20, 20, 15, 12, 40, 20), 0.002, 0.002},
        {"Tube", fixtures::MakeTube(20, 20, 12, 5, 1, 9, 36), 0.002, 0.002},
        {"Torus", geomtest::MakeTorus(25, 25, 8, 15, 6, 48, 24, 0.1), 0.002, 0.002},
        {"Ellipsoid", fixtures::MakeEllipsoid(20, 20, 10, 15, 8, 9, 36, 18), 0.002, 0.002},
    };
}

// The same snapped mesh in two forms, the Database under test and a plain mesh for the expected
// values, with its lowest and highest z.
struct Prepared {
    Database db;
    fixtures::Mesh grid;
    double minZ = 0, maxZ = 0;
};

void Prepare(Prepared& p, const MeshCase& c) {
    // Snapping must come first, since both the plain mesh and the bounds are read from the snapped
    // Database.
    geomtest::PrepareGrid(p.db, c.mesh, c.stepXY, c.stepZ);
    p.grid = geomtest::GridMesh(p.db);
    double minX, maxX, minY, maxY;
    p.db.GetBounds(minX, maxX, minY, maxY, p.minZ, p.maxZ);
}

class MeshVolumes : public testing::TestWithParam<MeshCase> {};

TEST_P(MeshVolumes, GetVolumeIsTheSignedTetrahedronVolume) {
    Prepared p;
    Prepare(p, GetParam());
    const double expected = fixtures::Volume(p.grid);
    // Lowering the base by 3 adds 3 times the sum of the signed projected areas, which is zero for
    // a closed mesh.
    EXPECT_NEAR(p.db.GetVolume(float(p.minZ)), expected, 1e-6 * expected);
    // Any base at or below the model gives the same.
    EXPECT_NEAR(p.db.GetVolume(float(p.minZ - 3)), expected, 1e-6 * expected);
}

TEST_P(MeshVolumes, VolumeBetweenMatchesTheIntegratedCrossSections) {
    Prepared p;
    Prepare(p, GetParam());
    // This overwrites ny of each triangle with its projected area, so the field no longer holds
    // part of the normal afterwards.
    p.db.ComputeProjectedAreas();
    TriangleZIndex index(&p.db);
    index.Build(0.1, 0);
    const double h = p.maxZ - p.minZ;
    const double whole = fixtures::Volume(p.grid);
    EXPECT_NEAR(p.db.GetVolumeBetween(index, p.minZ, p.maxZ, false), whole, 1e-5 * whole);
    // Fractions of the model's height. The last two slabs reach past the top and below the bottom,
    // where the part outside the model must add nothing.
    const double slabs[][2] = {{0.0, 0.3},  {0.1, 0.2}, {0.25, 0.75}, {0.5, 0.51},
                               {0.45, 1.0}, {0.8, 1.2}, {-0.5, 0.05}};
    for (const auto& s : slabs) {
        const double from = p.minZ + s[0] * h, to = p.minZ + s[1] * h;
        const double expected = SlabVolume(p.grid, from, to);
        // The tolerance is a share of the whole volume, so a thin slab gets the same absolute
        // margin as a thick one.
        EXPECT_NEAR(p.db.GetVolumeBetween(index, from, to, false), expected, 1e-5 * whole)
            << "slab " << from << " .. " << to;
        // The last argument must not change the result by even one bit.
        EXPECT_EQ(p.db.GetVolumeBetween(index, from, to, true),
                  p.db.GetVolumeBetween(index, from, to, false));
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, MeshVolumes, testing::ValuesIn(Meshes()),
                         [](const auto& info) { return info.param.name; });

TEST(GetVolume, BoxAboveAndAcrossTheBase) {
    Database db;
    geomtest::PrepareGrid(db, fixtures::MakeBox(0, 0, 0, 1, 1, 10), 0.01, 0.01);
    EXPECT_NEAR(db.GetVolume(0), 10, 1e-9);
    // The top face gives 14 and the bottom face, which faces down, takes away 4.
    EXPECT_NEAR(db.GetVolume(-4), 10, 1e-9);
    // Each prism counts as an absolute volume: 8 above the plane minus 2 below.
    EXPECT_NEAR(db.GetVolume(2), 6, 1e-9);
}

// The side faces reach from the bottom to the top; the triangles of the bottom
// face have the same lowest height and sort among them. Every face that
// reaches the slab must count.
TEST(GetVolumeBetween, BoxSlabCountsEverySideFace) {
    Database db;
    geomtest::PrepareGrid(db, fixtures::MakeBox(0, 0, 0, 1, 1, 10), 0.01, 0.01);
    db.ComputeProjectedAreas();
    TriangleZIndex index(&db);
    index.Build(0.1, 0);
    // The cross-section is 1, so a slab holds its own thickness. The one from 9.5 to 12 stops at
    // the top of the box and holds 0.5.
    EXPECT_NEAR(db.GetVolumeBetween(index, 2, 6, false), 4, 1e-9);
    EXPECT_NEAR(db.GetVolumeBetween(index, 0, 10, false), 10, 1e-9);
    EXPECT_NEAR(db.GetVolumeBetween(index, 9.5, 12, false), 0.5, 1e-9);
    // A slab of 0.005 is half the height step of 0.01 and comes out as exactly 0.
    EXPECT_EQ(db.GetVolumeBetween(index, 3, 3.005, false), 0);
    EXPECT_EQ(db.GetVolumeBetween(index, 11, 12, false), 0);
}

// Every face of the pyramid reaches from the base, where the base triangles
// sort among them, to the apex: each must count in every slab.
TEST(GetVolumeBetween, TallFacesAcrossTheSlabCount) {
    Database db;
    geomtest::PrepareGrid(db, Pyramid(10, 10), 0.01, 0.01);
    db.ComputeProjectedAreas();
    TriangleZIndex index(&db);
    index.Build(0.1, 0);
    // Section area 100 (1 - z / 10)^2.
    auto below = [](double z) { return 1000.0 / 3 * (1 - std::pow(1 - z / 10, 3)); };
    // Integrating the section area gives 1000 / 3 * (1 - (1 - z / 10)^3). From 2 to 6 that is 1000
    // / 3 * (0.512 - 0.064), about 149.33.
    EXPECT_NEAR(db.GetVolumeBetween(index, 2, 6, false), below(6) - below(2), 1e-6);
    EXPECT_NEAR(db.GetVolumeBetween(index, 0, 10, false), below(10), 1e-6);
    EXPECT_NEAR(db.GetVolumeBetween(index, 7, 8, false), below(8) - below(7), 1e-6);
}

TEST(ComputeProjectedAreas, StoresTheXYAreaAndKeepsTheNormal) {
    fixtures::Mesh mesh = fixtures::MakeSphere(10, 10, 10, 8, 24, 12);
    fixtures::Append(mesh, Single({30, 0, 0}, {32, 0, 0}, {30, 0, 3})); // vertical
    Database db;
    geomtest::PrepareGrid(db, mesh, 0.002, 0.002);
    // The triangles are copied first because the call writes the areas over ny; the other two
    // components must come through unchanged.
    std::vector<Triangle> before(db.m_pTriangles.get(), db.m_pTriangles.get() + db.m_nTriangles);
    const fixtures::Mesh grid = geomtest::GridMesh(db);
    db.ComputeProjectedAreas();
    bool sawVertical = false;
    for (int32_t i = 0; i < db.m_nTriangles; ++i) {
        const auto& t = grid.triangles[i];
        const Vertex &a = grid.vertices[t[0]], &b = grid.vertices[t[1]], &c = grid.vertices[t[2]];
        const double expected = std::fabs((double(b.x) - a.x) * (double(c.y) - a.y) -
                                          (double(b.y) - a.y) * (double(c.x) - a.x)) /
                                2;
        // The fixed part of the tolerance keeps the check meaningful for tiny triangles, where a
        // relative one would shrink to almost nothing.
        EXPECT_NEAR(db.m_pTriangles[i].ny, expected, 1e-4 * expected + 2e-5) << i;
        EXPECT_EQ(db.m_pTriangles[i].nx, before[i].nx);
        EXPECT_EQ(db.m_pTriangles[i].nz, before[i].nz);
        if (expected == 0) {
            sawVertical = true;
            EXPECT_EQ(db.m_pTriangles[i].ny, 0.0f);
        }
    }
    // Makes sure that the vertical triangle survived snapping and that the exact zero was really
    // tested.
    EXPECT_TRUE(sawVertical);
}

TEST(GridNormal, UsesEachAxisStep) {
    const GridVertex v[4] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 10}, {20, 0, 0}};
    Triangle t{0, 0, 0, 0, 1, 2};
    Vertex n;
    // Steps 0.1, 0.2, 0.05: edges (1, 0, 0) and (0, 2, 0.5).
    t.GridNormal(v, 0.1, 0.2, 0.05, n);
    // The cross product of the edges is (0, -0.5, 2), of length sqrt(0.25 + 4). A single step for
    // all axes would tilt the normal differently.
    const double l = std::sqrt(0.25 + 4);
    EXPECT_NEAR(n.x, 0, 1e-7);
    EXPECT_NEAR(n.y, -0.5 / l, 1e-7);
    EXPECT_NEAR(n.z, 2 / l, 1e-7);
    // Points 0, 1 and 3 lie on one line, so the cross product is zero. The result must be a zero
    // vector, not the NaN of a division by zero length.
    Triangle flat{0, 0, 0, 0, 1, 3};
    flat.GridNormal(v, 0.1, 0.2, 0.05, n);
    EXPECT_EQ(n.x, 0);
    EXPECT_EQ(n.y, 0);
    EXPECT_EQ(n.z, 0);
}

// A height limit of 0 in to leaves the top open: cases with 0 there still count the box's faces up
// to z = 5.
struct CoatCase {
    std::string name;
    fixtures::Mesh mesh;
    double from, to, side, top, bottom;
    bool upwardOnly;
    double expected;
    double tolerance;
};

std::vector<CoatCase> CoatCases() {
    // The sides measure 4 * 10 * 5 = 200 and the top and bottom 100 each, from which the box
    // results follow.
    const fixtures::Mesh box = fixtures::MakeBox(0, 0, 0, 10, 10, 5);
    const fixtures::Mesh sphere = fixtures::MakeSphere(20, 20, 20, 10, 96, 48);
    // The area of the smooth sphere. The faceted one differs a little, so cases using this value
    // allow 1 percent, while SphereEven uses the facets' own area and a much tighter margin.
    const double sphereArea = 4 * kPi * 100;
    return {
        {"BoxSidesOnly", box, 0, 0, 0.1, 0, 0, false, 0.1 * 200, 1e-6},
        {"BoxTopOnly", box, 0, 0, 0, 0.2, 0, false, 0.2 * 100, 1e-6},
        {"BoxBottomOnly", box, 0, 0, 0, 0, 0.3, false, 0.3 * 100, 1e-6},
        {"BoxAllCoats", box, 0, 0, 0.1, 0.2, 0.3, false, 20 + 20 + 30, 1e-6},
        {"BoxUpwardOnly", box, 0, 0, 1, 1, 1, true, 100, 1e-6},
        // Only the top face lies wholly above z = 2.
        {"BoxAboveFrom", box, 2, 0, 1, 1, 1, false, 100, 1e-6},
        // Faces reaching above z = 4 are left out: only the bottom counts.
        {"BoxBelowTo", box, 0, 4, 1, 1, 1, false, 100, 1e-6},
        {"AllZero", box, 0, 0, 0, 0, 0, false, 0, 0},
        {"SlabThinnerThanOne", box, 0, 0.5, 1, 1, 1, false, 0, 0},
        // Mean cos^2 of the slope over a sphere is 1/3.
        {"SphereFlatCoats", sphere, 0, 0, 0, 1, 1, false, sphereArea / 3, 0.01 * sphereArea / 3},
        {"SphereSideCoat", sphere, 0, 0, 1, 0, 0, false, sphereArea * 2 / 3,
         0.01 * sphereArea * 2 / 3},
        {"SphereEven", sphere, 0, 0, 0.5, 0.5, 0.5, false, 0.5 * SurfaceArea(sphere),
         1e-4 * sphereArea},
        {"HorizontalUpFacing", Single({0, 0, 0}, {2, 0, 0}, {0, 2, 0}), 0, 0, 0, 0.1, 0, false, 0.2,
         1e-6},
        {"Vertical", Single({0, 0, 0}, {2, 0, 0}, {0, 0, 2}), 0, 0, 0.05, 1, 1, false, 0.1, 1e-6},
        // Slope of 45 degrees: half side, half top.
        {"FortyFiveDegrees", Single({0, 0, 0}, {2, 0, 0}, {0, 2, 2}), 0, 0, 0.1, 0.3, 0, false,
         2 * std::sqrt(2.0) * 0.2, 1e-6},
    };
}

class CoatVolume : public testing::TestWithParam<CoatCase> {};

// The squared vertical part of the unit normal weights the top or bottom coat, and the rest
// weights the side coat. At 45 degrees both are 0.5, so coats of 0.1 and 0.3 average 0.2 over the
// area 2 * sqrt(2). The weights add up to 1, so equal coats give area times thickness on any
// slope.
TEST_P(CoatVolume, WeightsTheSurfaceBySlope) {
    const CoatCase& c = GetParam();
    Database db;
    geomtest::PrepareGrid(db, c.mesh, 0.005, 0.005);
    EXPECT_NEAR(db.GetCoatVolume(c.from, c.to, c.side, c.top, c.bottom, c.upwardOnly), c.expected,
                c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Cases, CoatVolume, testing::ValuesIn(CoatCases()),
                         [](const auto& info) { return info.param.name; });

} // namespace

} // namespace volume_test
