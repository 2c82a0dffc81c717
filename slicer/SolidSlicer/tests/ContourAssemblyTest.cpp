#include "ContourAssembly.h"
#include "GeomFixtures.h"
#include "MeshFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace contour_assembly_test {

namespace {

using geomtest::kPi;
using geomtest::SignedArea;

struct P {
    double x, y;
};

// The segments of a closed polygon, p[i] -> p[i + 1].
std::vector<RasterEdge> Loop(const std::vector<P>& p) {
    std::vector<RasterEdge> s;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const P& a = p[i];
        const P& b = p[(i + 1) % p.size()];
        s.push_back({float(a.x), float(a.y), float(b.x), float(b.y)});
    }
    return s;
}

RasterEdge Reversed(RasterEdge e) {
    return {e.x1, e.y1, e.x0, e.y0};
}

std::vector<RasterEdge> Square(double x, double y, double side) {
    return Loop({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}});
}

// Twice the area enclosed by a set of consistently directed segments, in any order.
double SegmentTwiceArea(const std::vector<RasterEdge>& s) {
    double sum = 0;
    for (const RasterEdge& e : s)
        sum += double(e.x0) * e.y1 - double(e.x1) * e.y0;
    return sum;
}

struct AssemblyCase {
    std::string name;
    std::vector<RasterEdge> segments;
    int result;
    int32_t flags;
    std::vector<int> pointCounts; // per contour, in list order
    std::vector<double> areas;    // signed, per contour
    double tolerance;             // mm^2
};

std::vector<AssemblyCase> AssemblyCases() {
    std::vector<AssemblyCase> cases;
    {
        // Every end 0.0005 mm to the right of the start it meets.
        std::vector<RasterEdge> s = Square(0, 0, 10);
        for (RasterEdge& e : s)
            e.x1 += 0.0005f;
        cases.push_back({"CornersApart", s, 1, 0, {4}, {100}, 0.02});
    }
    {
        std::vector<RasterEdge> s = Square(0, 0, 10);
        s[2] = Reversed(s[2]);
        cases.push_back({"OneSegmentReversed", s, 1, kAssemblyMixedJoin, {4}, {100}, 1e-3});
    }
    {
        // The first segment is the odd one out: the contour still runs the
        // way the majority runs.
        std::vector<RasterEdge> s = Square(0, 0, 10);
        s[0] = Reversed(s[0]);
        cases.push_back({"FirstSegmentReversed", s, 1, kAssemblyMixedJoin, {4}, {100}, 1e-3});
    }
    {
        // A tie: the first segment's direction wins.
        std::vector<RasterEdge> s = Square(0, 0, 10);
        s[1] = Reversed(s[1]);
        s[3] = Reversed(s[3]);
        cases.push_back({"TieFollowsFirstSegment", s, 1, kAssemblyMixedJoin, {4}, {100}, 1e-3});
    }
    {
        // Numbered in the array order of each chain's first free segment.
        std::vector<RasterEdge> s = Square(50, 50, 5);
        for (const RasterEdge& e : Square(0, 0, 10))
            s.push_back(e);
        cases.push_back({"TwoSquares", s, 1, 0, {4, 4}, {25, 100}, 1e-3});
    }
    {
        std::vector<RasterEdge> s = Square(0, 0, 10);
        // A clockwise hole.
        for (const RasterEdge& e : Loop({{4, 4}, {4, 6}, {6, 6}, {6, 4}}))
            s.push_back(e);
        cases.push_back({"SquareWithHole", s, 1, 0, {4, 4}, {100, -4}, 1e-3});
    }
    {
        // The chain's ends are 0.02 mm apart and stay open; the middle segment
        // comes first in the array, so the chain is walked both ways. The
        // contour follows the chain and closes across the gap.
        const std::vector<RasterEdge> s = {
            {10, 10, 0, 10}, {0, 10, 0, 0.02f}, {0, 0, 10, 0}, {10, 0, 10, 10}};
        cases.push_back({"OpenChainWalkedBothWays", s, 0, kAssemblyOpenChain, {5}, {100}, 1e-3});
    }
    {
        // The segment before the first one's start is stored reversed, so the
        // backward walk enters it through its start.
        // Off the axes, so that the reversed segment's direction shows in the
        // segments' area (the open gap adds 0.05).
        const std::vector<RasterEdge> s = {
            {15, 5, 15, 15}, {15, 5, 5, 5}, {15, 15, 5, 15}, {5, 15, 5, 5.02f}};
        cases.push_back({"OpenChainBackwardThroughStart",
                         s,
                         0,
                         kAssemblyOpenChain | kAssemblyMixedJoin,
                         {5},
                         {100},
                         0.06});
    }
    {
        // A regular 64-gon whose segment ends miss by up to 0.007 mm.
        std::vector<P> p;
        for (int i = 0; i < 64; ++i)
            p.push_back({20 * std::cos(2 * kPi * i / 64), 20 * std::sin(2 * kPi * i / 64)});
        std::vector<RasterEdge> s = Loop(p);
        for (std::size_t i = 0; i < s.size(); ++i) {
            s[i].x1 += float(0.005 * std::cos(double(i)));
            s[i].y1 += float(0.005 * std::sin(double(i)));
        }
        const double area = 64 / 2.0 * 400 * std::sin(2 * kPi / 64);
        cases.push_back({"JitteredPolygon", s, 1, 0, {64}, {area}, 0.5});
    }
    cases.push_back({"NoSegments", {}, 1, 0, {}, {}, 0});
    return cases;
}

class AssembleContoursTable : public testing::TestWithParam<AssemblyCase> {};

TEST_P(AssembleContoursTable, ChainsWeldsAndOrients) {
    const AssemblyCase& c = GetParam();
    std::vector<RasterEdge> segments = c.segments;
    ContourList contours;
    int32_t flags = -1;
    const int result =
        AssembleContours(segments.data(), int32_t(segments.size()), contours, 0.001, 0.01, flags);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(flags, c.flags);
    ASSERT_EQ(contours.Count(), int(c.pointCounts.size()));
    for (int i = 0; i < contours.Count(); ++i) {
        EXPECT_EQ(contours.At(i)->m_nCount, c.pointCounts[i]) << "contour " << i;
        EXPECT_NEAR(SignedArea(*contours.At(i)), c.areas[i], c.tolerance) << "contour " << i;
    }
    // The segments now run the way their contours run.
    double total = 0;
    for (double a : c.areas)
        total += a;
    EXPECT_NEAR(SegmentTwiceArea(segments) / 2, total, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Cases, AssembleContoursTable, testing::ValuesIn(AssemblyCases()),
                         [](const auto& info) { return info.param.name; });

TEST(AssembleContours, WeldsCornersToTheMidpointOfTheirQuantisedPositions) {
    std::vector<RasterEdge> s = Square(0, 0, 10);
    s[0].x1 = 10.0005f; // meets (10, 0), the start of s[1]
    ContourList contours;
    int32_t flags = 0;
    ASSERT_EQ(AssembleContours(s.data(), 4, contours, 0.001, 0.01, flags), 1);
    const double qx = std::trunc(double(10.0005f) / 1e-6);
    const float mid = float(1e-6 * (qx + std::trunc(10.0 / 1e-6)) / 2);
    EXPECT_EQ(s[0].x1, mid);
    EXPECT_EQ(s[1].x0, mid);
    EXPECT_EQ(s[0].y1, s[1].y0);
}

TEST(AssembleContours, EveryChainEndsWhereItStartsAfterWelding) {
    std::vector<RasterEdge> s = Square(0, 0, 10);
    for (RasterEdge& e : s)
        e.y1 -= 0.003f;
    ContourList contours;
    int32_t flags = 0;
    ASSERT_EQ(AssembleContours(s.data(), 4, contours, 0.001, 0.01, flags), 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s[i].x1, s[(i + 1) % 4].x0);
        EXPECT_EQ(s[i].y1, s[(i + 1) % 4].y0);
    }
}

TEST(MatchWithTolerances, NonPositiveStepStillEnds) {
    std::vector<RasterEdge> s = {{0, 0, 1, 0}, {1, 0.5f, 0, 0}};
    ContourList contours;
    int32_t flags = 0;
    EXPECT_EQ(AssembleContours(s.data(), 2, contours, 0.0, 0.01, flags), 0);
    EXPECT_EQ(flags & kAssemblyOpenChain, kAssemblyOpenChain);
}

// Cuts of closed meshes chain into closed contours whose areas are the
// cross-section of the mesh, outer loops counter-clockwise and holes clockwise.
struct SectionCase {
    std::string name;
    fixtures::Mesh mesh;
    float height;
    int contours;
    int counterClockwise; // contours with positive area
    double analyticArea;  // of the cross-section; NaN to skip
    double analyticTolerance;
};

std::vector<SectionCase> SectionCases() {
    const double nan = std::nan("");
    std::vector<SectionCase> cases;
    cases.push_back({"Box", fixtures::MakeBox(1, 2, 0, 21, 12, 10), 5.0f, 1, 1, 200, 1e-3});
    cases.push_back({"Sphere", fixtures::MakeSphere(30, 30, 20, 15, 48, 24), 21.3f, 1, 1,
                     kPi * (225 - 1.3 * 1.3), 8.0});
    // Regular 40-gons of radii 20 and 8.
    const double ring = 40 / 2.0 * std::sin(2 * kPi / 40) * (400 - 64);
    cases.push_back(
        {"TubeThroughHole", fixtures::MakeTube(30, 30, 20, 8, 0, 10, 40), 4.0f, 2, 1, ring, 0.5});
    cases.push_back({"TorusMiddle", geomtest::MakeTorus(30, 30, 6, 15, 5, 64, 32), 6.0f, 2, 1,
                     kPi * ((20 * 20) - (10 * 10)), 3.0});
    cases.push_back(
        {"TorusUpperPart", geomtest::MakeTorus(30, 30, 6, 15, 5, 64, 32), 9.5f, 2, 1, nan, 0});
    fixtures::Mesh two = fixtures::MakeSphere(15, 15, 10, 8, 32, 16);
    fixtures::Append(two, fixtures::MakeSphere(40, 15, 10, 8, 32, 16));
    cases.push_back({"TwoSpheres", two, 10.0f, 2, 2, nan, 0});
    return cases;
}

class AssembledSections : public testing::TestWithParam<SectionCase> {};

TEST_P(AssembledSections, MatchTheMeshCrossSection) {
    const SectionCase& c = GetParam();
    const double stepXY = 0.002, stepZ = 0.005, layer = 0.01;
    Database db;
    geomtest::PrepareGrid(db, c.mesh, stepXY, stepZ);
    const fixtures::Mesh grid = geomtest::GridMesh(db);
    // The cut plane lies a quarter quantum below the height asked for.
    const double plane = double(float(c.height - 0.25 * stepZ));
    const double expected = fixtures::SectionArea(grid, plane);

    std::unique_ptr<SliceSegments> cut = geomtest::CutAt(db, c.height, layer);
    int32_t flags = -1;
    const int result = AssembleContours(cut->Segments(), cut->SegmentCount(), *cut->m_pContours,
                                        0.001, 0.01, flags);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(flags, 0);
    const ContourList& list = *cut->m_pContours;
    ASSERT_EQ(list.Count(), c.contours);
    double total = 0;
    int positive = 0;
    int points = 0;
    for (int i = 0; i < list.Count(); ++i) {
        const double a = SignedArea(*list.At(i));
        total += a;
        positive += a > 0;
        points += list.At(i)->m_nCount;
    }
    EXPECT_EQ(points, cut->SegmentCount()) << "a closed chain of m segments has m points";
    EXPECT_EQ(positive, c.counterClockwise);
    EXPECT_NEAR(total, expected, 1e-4 * std::fabs(expected) + 1e-3);
    if (!std::isnan(c.analyticArea)) {
        EXPECT_NEAR(total, c.analyticArea, c.analyticTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, AssembledSections, testing::ValuesIn(SectionCases()),
                         [](const auto& info) { return info.param.name; });

TEST(AssembleContours, FlippedTriangleIsTurnedToItsChain) {
    fixtures::Mesh mesh = fixtures::MakeSphere(20, 20, 20, 10, 36, 18);
    Database db;
    geomtest::PrepareGrid(db, mesh, 0.002, 0.005);
    const double plane = double(float(20.2f - 0.25 * 0.005));
    const double expected = fixtures::SectionArea(geomtest::GridMesh(db), plane);
    // Turn one triangle of the cut band over.
    std::unique_ptr<SliceSegments> probe = geomtest::CutAt(db, 20.2f, 0.01);
    ASSERT_GT(probe->SegmentCount(), 10);
    int flipped = -1;
    for (int32_t i = 0; i < db.m_nTriangles && flipped < 0; ++i) {
        const Triangle& t = db.m_pTriangles[i];
        const double z[3] = {db.GridToZ(db.m_pGridVertices[t.i0].iz),
                             db.GridToZ(db.m_pGridVertices[t.i1].iz),
                             db.GridToZ(db.m_pGridVertices[t.i2].iz)};
        if (std::min({z[0], z[1], z[2]}) < plane && std::max({z[0], z[1], z[2]}) > plane)
            flipped = i;
    }
    ASSERT_GE(flipped, 0);
    std::swap(db.m_pTriangles[flipped].i1, db.m_pTriangles[flipped].i2);

    std::unique_ptr<SliceSegments> cut = geomtest::CutAt(db, 20.2f, 0.01);
    int32_t flags = 0;
    EXPECT_EQ(AssembleContours(cut->Segments(), cut->SegmentCount(), *cut->m_pContours, 0.001, 0.01,
                               flags),
              1);
    EXPECT_EQ(flags, kAssemblyMixedJoin);
    ASSERT_EQ(cut->m_pContours->Count(), 1);
    EXPECT_NEAR(SignedArea(*cut->m_pContours->At(0)), expected, 1e-3 * expected);
    const std::vector<RasterEdge> after(cut->Segments(), cut->Segments() + cut->SegmentCount());
    EXPECT_NEAR(SegmentTwiceArea(after) / 2, expected, 1e-3 * expected);
}

} // namespace

} // namespace contour_assembly_test
