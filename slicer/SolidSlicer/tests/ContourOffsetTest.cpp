/*
 * Exercises the contour operations of SliceSegments: offsetting with mitred or cut corners,
 * dropping contours that an offset would close up, removing redundant points and setting
 * orientation flags. Polygons are built from double points, narrowed into a ContourList and passed
 * to static functions that edit the list in place or, for offsetting, append to a second list.
 * Expected areas come from fixed numbers or from helpers that work on the double polygon,
 * independently of the code under test. Orientation carries meaning: counter-clockwise contours
 * are material, clockwise ones are holes, and a positive distance grows material and narrows
 * holes.
 */
#include "GeomFixtures.h"
#include "SliceSegments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace contour_offset_test {

namespace {

using geomtest::kPi;
using geomtest::SignedArea;

struct P {
    double x, y;
};

// Coordinates are narrowed to float here, so results are compared with a tolerance rather than
// exactly.
void AddContour(ContourList& list, const std::vector<P>& points) {
    Contour* c = list.AppendContour();
    for (const P& p : points)
        c->Append(float(p.x), float(p.y));
}

// An empty inner vector still appends a contour, one with no points; the tests on degenerate input
// rely on that.
ContourList ListOf(const std::vector<std::vector<P>>& contours) {
    ContourList list;
    for (const auto& c : contours)
        AddContour(list, c);
    return list;
}

// Counter-clockwise from the lower left corner. The clockwise form is the same list reversed, so
// it starts at (x, y + side) instead, which matters to a test that looks at point order.
std::vector<P> Square(double x, double y, double side, bool clockwise = false) {
    std::vector<P> p = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
    if (clockwise)
        std::reverse(p.begin(), p.end());
    return p;
}

// Counter-clockwise, with r the distance from centre to corner and the first corner at angle
// phase.
std::vector<P> RegularPolygon(double cx, double cy, double r, int n, double phase = 0) {
    std::vector<P> p;
    for (int i = 0; i < n; ++i) {
        const double a = phase + 2 * kPi * i / n;
        p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return p;
}

double Perimeter(const std::vector<P>& p) {
    double sum = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const P& a = p[i];
        const P& b = p[(i + 1) % p.size()];
        sum += std::hypot(b.x - a.x, b.y - a.y);
    }
    return sum;
}

// Exterior turn (radians, left turns positive) at every vertex.
std::vector<double> Turns(const std::vector<P>& p) {
    std::vector<double> turns;
    const std::size_t n = p.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Adding n before subtracting keeps the unsigned index from wrapping below zero at i = 0.
        const P& q = p[(i + n - 1) % n];
        const P& v = p[i];
        const P& c = p[(i + 1) % n];
        const double a = std::atan2(v.y - q.y, v.x - q.x), b = std::atan2(c.y - v.y, c.x - v.x);
        double t = b - a;
        // The difference of two atan2 angles can lie outside (-pi, pi]. At the top left corner of
        // a square the direction goes from 180 to -90 degrees: -270 becomes the left turn of 90.
        while (t > kPi)
            t -= 2 * kPi;
        while (t <= -kPi)
            t += 2 * kPi;
        turns.push_back(t);
    }
    return turns;
}

// Shoelace sum: positive for counter-clockwise polygons, negative for clockwise ones.
double Area(const std::vector<P>& p) {
    double twice = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const P& a = p[i];
        const P& b = p[(i + 1) % p.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2;
}

// Uses EXPECT_EQ because a fatal ASSERT cannot be used in a function that returns a value; after a
// failure the caller still gets the list and goes on.
ContourList Offset(ContourList& in, double d) {
    ContourList out;
    EXPECT_EQ(SliceSegments::OffsetContours(&in, &out, d), 1);
    return out;
}

// Two segments cross properly (not at a shared end).
bool Crosses(P a, P b, P c, P d) {
    // Cross product whose sign tells on which side of the line p-q the point r lies; zero means it
    // is on the line.
    auto side = [](P p, P q, P r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
    const double d1 = side(a, b, c), d2 = side(a, b, d), d3 = side(c, d, a), d4 = side(c, d, b);
    // Each segment must have its ends strictly on opposite sides of the other. Touching ends and
    // collinear overlaps give a zero and do not count as crossings.
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// Tests each pair of non-adjacent edges, which is quadratic but enough for these small outlines.
bool IsSimple(const Contour& c) {
    const int n = c.m_nCount;
    auto at = [&](int i) { return P{c.m_pPoints[i % n].x, c.m_pPoints[i % n].y}; };
    for (int i = 0; i < n; ++i)
        for (int j = i + 2; j < n; ++j) {
            // The closing edge and edge 0 share point 0, so they are neighbours although their
            // indices are far apart.
            if (i == 0 && j == n - 1)
                continue;
            if (Crosses(at(i), at(i + 1), at(j), at(j + 1)))
                return false;
        }
    return true;
}

TEST(OffsetContours, SquareOfSideTenGrowsToTwelveFromTheImageOfPointOne) {
    ContourList in = ListOf({Square(0, 0, 10)});
    ContourList out = Offset(in, 1);
    ASSERT_EQ(out.Count(), 1);
    const Contour& c = *out.At(0);
    ASSERT_EQ(c.m_nCount, 4);
    // The output starts with the image of input point 1, (10, 0), and ends with that of point 0.
    // Other tests that index output points depend on this shift.
    const P expected[4] = {{11, -1}, {11, 11}, {-1, 11}, {-1, -1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(c.m_pPoints[i].x, expected[i].x, 1e-5) << i;
        EXPECT_NEAR(c.m_pPoints[i].y, expected[i].y, 1e-5) << i;
    }
    EXPECT_GT(SignedArea(c), 0);
}

// Miter corners of a convex polygon: A + P d + d^2 sum tan(turn / 2). A corner
// that is cut off (a turn whose cosine is below -0.3 with d > 0) adds
// 2 d^2 tan(turn / 4) instead: the cut is tangent to the circle of radius d
// about the corner.
struct ConvexCase {
    std::string name;
    std::vector<P> polygon;
    double d;
    // Expected output count: one point for a mitred corner, two for one that is cut off. The
    // regular triangle turns by 120 degrees at each corner, cosine -0.5, so 3 corners give 6
    // points.
    int points;
};

class ConvexOffsetArea : public testing::TestWithParam<ConvexCase> {};

TEST_P(ConvexOffsetArea, MatchesTheCornerFormula) {
    const ConvexCase& c = GetParam();
    double corners = 0;
    for (double turn : Turns(c.polygon))
        corners += c.d > 0 && std::cos(turn) < -0.3 ? 2 * std::tan(turn / 4) : std::tan(turn / 2);
    // For the square of side 10 and d = 1 this is 100 + 40 + 4 * tan(45 deg) = 144; for d = -1 it
    // is 100 - 40 + 4 = 64.
    const double expected = Area(c.polygon) + Perimeter(c.polygon) * c.d + c.d * c.d * corners;
    ContourList in = ListOf({c.polygon});
    ContourList out = Offset(in, c.d);
    ASSERT_EQ(out.Count(), 1);
    EXPECT_EQ(out.At(0)->m_nCount, c.points);
    EXPECT_NEAR(SignedArea(*out.At(0)), expected, 1e-4 * std::fabs(expected) + 1e-4);
    EXPECT_TRUE(IsSimple(*out.At(0)));
}

// In the obtuse triangle the two flat corners turn by about 163 degrees and are cut, while the
// apex turns by about 33 and keeps its mitre: 2 + 2 + 1 = 5 points.
INSTANTIATE_TEST_SUITE_P(
    Polygons, ConvexOffsetArea,
    testing::Values(ConvexCase{"SquareGrows", Square(0, 0, 10), 1, 4},
                    ConvexCase{"SquareShrinks", Square(0, 0, 10), -1, 4},
                    ConvexCase{"RectangleGrows", {{2, 3}, {32, 3}, {32, 8}, {2, 8}}, 0.4, 4},
                    ConvexCase{"HexagonGrows", RegularPolygon(5, 5, 10, 6, 0.3), 0.7, 6},
                    ConvexCase{"HexagonShrinks", RegularPolygon(5, 5, 10, 6, 0.3), -2, 6},
                    ConvexCase{"Octagon", RegularPolygon(0, 0, 25, 8), 1.5, 8},
                    ConvexCase{"SixtyFourGonShrinks", RegularPolygon(0, 0, 25, 64), -3, 64},
                    ConvexCase{"Pentagon", {{0, 0}, {10, 0}, {13, 6}, {6, 11}, {-2, 6}}, 0.5, 5},
                    ConvexCase{"TriangleBevelled", RegularPolygon(0, 0, 10, 3), 1, 6},
                    ConvexCase{
                        "ObtuseTriangleTwoCornersBevelled", {{0, 0}, {20, 0}, {10, 3}}, 0.2, 5}),
    [](const auto& info) { return info.param.name; });

// A sharp notch in the top of a block, shrunk: at the notch tip the moved
// edges part, and the cut must be tangent to the circle of radius |d| about
// the tip on both edges, whatever the turn, and keep the outline simple.
struct NotchCase {
    std::string name;
    double turnDegrees; // right turn at the notch tip
    double d;
};

class ShrunkNotch : public testing::TestWithParam<NotchCase> {};

TEST_P(ShrunkNotch, BevelIsTangentToTheCircleAboutTheTip) {
    const NotchCase& c = GetParam();
    // The notch is 2 wide at the top, so its half width of 1 and the half opening angle fix the
    // depth. A turn of 140 degrees leaves an opening of 40, a depth of 1 / tan(20 deg) = 2.75 and
    // a tip at y = 7.25. Sharper turns lower the tip, which must stay above the bottom of the
    // block at y = 0.
    const double halfOpening = (180 - c.turnDegrees) / 2 * kPi / 180;
    const double depth = 1 / std::tan(halfOpening);
    const P tip{5, 10 - depth};
    const std::vector<P> block = {{0, 0}, {10, 0}, {10, 10}, {6, 10}, tip, {4, 10}, {0, 10}};
    ContourList in = ListOf({block});
    ContourList out = Offset(in, c.d);
    ASSERT_EQ(out.Count(), 1);
    const Contour& o = *out.At(0);
    // Vertices come from point 1 on; the tip (point 4) is the fourth and gives two points.
    ASSERT_EQ(o.m_nCount, 8);
    const double turn = c.turnDegrees * kPi / 180;
    // Each cut end is where two tangents of the circle meet, the moved edge and the cut. Their
    // normals are turn / 2 apart, so the point lies |d| / cos(turn / 4) from the tip: for 140
    // degrees and |d| = 0.2 that is 0.2 / cos(35 deg) = 0.244.
    const double expectedDistance = std::fabs(c.d) / std::cos(turn / 4);
    // Input points 1 to 3 fill indices 0 to 2, so the two images of the tip are at 3 and 4.
    for (int k : {3, 4}) {
        const double dist = std::hypot(o.m_pPoints[k].x - tip.x, o.m_pPoints[k].y - tip.y);
        EXPECT_NEAR(dist, expectedDistance, 1e-4) << "point " << k;
    }
    EXPECT_TRUE(IsSimple(o));
}

INSTANTIATE_TEST_SUITE_P(Turns, ShrunkNotch,
                         testing::Values(NotchCase{"Turn110", 110, -0.3},
                                         NotchCase{"Turn140", 140, -0.2},
                                         NotchCase{"Turn160", 160, -0.1}),
                         [](const auto& info) { return info.param.name; });

TEST(OffsetContours, SpikeVertexIsDropped) {
    // A turn of 170 degrees at (20, 0).
    const double back = 10 * kPi / 180;
    // The other three corners turn by about 3, 97 and 90 degrees; their cosines stay above -0.3,
    // so each gives one point and the count of 3 means the spike gave none.
    const std::vector<P> spike = {
        {0, 0}, {20, 0}, {20 - 10 * std::cos(back), 10 * std::sin(back)}, {0, 3}};
    ContourList in = ListOf({spike});
    ContourList out = Offset(in, 0.1);
    ASSERT_EQ(out.Count(), 1);
    EXPECT_EQ(out.At(0)->m_nCount, 3);
}

TEST(OffsetContours, ContoursWithoutPointsLeaveNoEmptyContourAndKeepOrder) {
    // The two-point line and the empty contour must both vanish from the result, leaving the
    // squares of side 10 + 2 and 4 + 2 behind the contour already in the output.
    ContourList in = ListOf({{{0, 0}, {1, 1}}, Square(0, 0, 10), {}, Square(20, 0, 4)});
    ContourList out;
    AddContour(out, Square(100, 100, 1)); // already there: stays first
    ASSERT_EQ(SliceSegments::OffsetContours(&in, &out, 1), 1);
    ASSERT_EQ(out.Count(), 3);
    EXPECT_NEAR(SignedArea(*out.At(0)), 1, 1e-6);
    EXPECT_NEAR(SignedArea(*out.At(1)), 144, 1e-3);
    EXPECT_NEAR(SignedArea(*out.At(2)), 36, 1e-3);
}

TEST(ContourOperations, ListWithoutContoursGivesZero) {
    ContourList empty;
    ContourList out;
    EXPECT_EQ(SliceSegments::SetOrientationFlags(&empty), 0);
    EXPECT_EQ(SliceSegments::SimplifyContours(&empty, 1), 0);
    EXPECT_EQ(SliceSegments::DropClosingContours(&empty, 1), 0);
    EXPECT_EQ(SliceSegments::OffsetContours(&empty, &out, 1), 0);
    EXPECT_EQ(SliceSegments::SetOrientationFlags(nullptr), 0);
    EXPECT_EQ(out.Count(), 0);
}

TEST(SetOrientationFlags, FollowsTheSignOfTheArea) {
    ContourList list = ListOf({Square(0, 0, 2), Square(5, 5, 1, true), {{0, 0}}});
    // 7 is neither of the two values the function sets, so an overwrite would show.
    list.At(2)->m_nOrientation = 7; // fewer than 2 points: left alone
    ASSERT_EQ(SliceSegments::SetOrientationFlags(&list), 1);
    EXPECT_EQ(list.At(0)->m_nOrientation, 1);
    EXPECT_EQ(list.At(1)->m_nOrientation, 0);
    EXPECT_EQ(list.At(2)->m_nOrientation, 7);
}

struct DropCase {
    std::string name;
    std::vector<P> contour;
    double d;
    bool kept;
};

class DropClosing : public testing::TestWithParam<DropCase> {};

TEST_P(DropClosing, DeletesWhatTheOffsetClosesUp) {
    const DropCase& c = GetParam();
    // The examined contour sits between two others that survive either distance, so a deletion
    // that shifts the list wrongly or skips an entry shows up in their areas.
    ContourList list = ListOf({Square(-50, -50, 100), c.contour, Square(60, 60, 5)});
    ASSERT_EQ(SliceSegments::DropClosingContours(&list, c.d), 1);
    ASSERT_EQ(list.Count(), c.kept ? 3 : 2);
    // The outline and the contour after the examined one are never touched.
    EXPECT_NEAR(SignedArea(*list.At(0)), 10000, 1e-3);
    EXPECT_NEAR(SignedArea(*list.At(list.Count() - 1)), 25, 1e-6);
}

// Each side moves by |d|, so a width shrinks by 2 when d = 1 closes a hole or d = -1 shrinks an
// island: 1.5 closes up, 2.5 leaves 0.5. The thin hole goes although its length would still be 28,
// because its width of 1.5 is used up.
INSTANTIATE_TEST_SUITE_P(
    Cases, DropClosing,
    testing::Values(DropCase{"SmallHoleGrowing", Square(0, 0, 1.5, true), 1, false},
                    DropCase{"LargerHoleGrowing", Square(0, 0, 2.5, true), 1, true},
                    DropCase{"SmallIslandShrinking", Square(0, 0, 1.5), -1, false},
                    DropCase{"SmallIslandGrowing", Square(0, 0, 1.5), 1, true},
                    DropCase{"SmallHoleShrinking", Square(0, 0, 1.5, true), -1, true},
                    DropCase{
                        "ThinLongHoleGrowing", {{0, 0}, {0, 1.5}, {30, 1.5}, {30, 0}}, 1, false}),
    [](const auto& info) { return info.param.name; });

TEST(OffsetContours, KeptHoleShrinksToHalfAMillimetre) {
    ContourList list = ListOf({Square(0, 0, 2.5, true)});
    // Dropping has to come before offsetting: by the mitre formula a hole of side 1.5 would also
    // give an area of (1.5 - 2)^2 = 0.25 with its sign kept, so the offset area cannot tell a
    // closed hole from an open one.
    ASSERT_EQ(SliceSegments::DropClosingContours(&list, 1), 1);
    ContourList out = Offset(list, 1);
    ASSERT_EQ(out.Count(), 1);
    EXPECT_NEAR(SignedArea(*out.At(0)), -0.25, 1e-5);
}

struct SimplifyCase {
    std::string name;
    std::vector<P> contour;
    double d;
    int pointsLeft; // 0: the contour is deleted
    double area;
};

class Simplify : public testing::TestWithParam<SimplifyCase> {};

TEST_P(Simplify, RemovesPointsThatAddNothing) {
    const SimplifyCase& c = GetParam();
    ContourList list = ListOf({c.contour, Square(50, 50, 3)});
    ASSERT_EQ(SliceSegments::SimplifyContours(&list, c.d), 1);
    ASSERT_EQ(list.Count(), c.pointsLeft ? 2 : 1);
    EXPECT_EQ(list.At(list.Count() - 1)->m_nCount, 4) << "the next contour is untouched";
    // With the contour deleted, At(0) is the following square, so the checks below would look at
    // the wrong contour.
    if (!c.pointsLeft)
        return;
    EXPECT_EQ(list.At(0)->m_nCount, c.pointsLeft);
    EXPECT_NEAR(SignedArea(*list.At(0)), c.area, 1e-4);
}

// The close point is hypot(0.005, 0.004) = 0.0064 from its neighbour, under 0.01 * d for d = 1. An
// area of 100 shows that the corner (10, 0) stayed; keeping the other point instead would give
// 100.005. In the path doubling back, 75 is the area left when (10, 10) goes and (10, 5) stays;
// the other way round it would be 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, Simplify,
    testing::Values(
        SimplifyCase{
            "CollinearMiddlePoint", {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, 1, 4, 100},
        SimplifyCase{"PointsCloserThanAHundredthOfD",
                     {{0, 0}, {10, 0}, {10.005, 0.004}, {10, 10}, {0, 10}},
                     1,
                     4,
                     100},
        SimplifyCase{"CloseNeighbourKeptWhenShrinking",
                     {{0, 0}, {10, 0}, {10.005, 0.004}, {10, 10}, {0, 10}},
                     -1,
                     5,
                     100.025},
        SimplifyCase{"PathDoublingBack", {{0, 0}, {10, 0}, {10, 10}, {10, 5}, {0, 10}}, 1, 4, 75},
        SimplifyCase{"ReducedBelowTwoPoints", {{0, 0}, {1, 0}, {2, 0}}, 1, 0, 0},
        // Point 0 lies in the middle of the left edge of a clockwise square:
        // the last point (a corner) must be judged against point 1, not
        // against the dropped point 0.
        SimplifyCase{"CornerBeforeDroppedFirstPoint",
                     {{0, 5}, {0, 10}, {10, 10}, {10, 0}, {0, 0}},
                     1,
                     4,
                     -100}),
    [](const auto& info) { return info.param.name; });

} // namespace

} // namespace contour_offset_test
