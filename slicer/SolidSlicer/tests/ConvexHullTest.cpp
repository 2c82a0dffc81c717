/*
 * Compares ConvexHull with slow, plain geometry computed here, then checks the tray-fit angle by
 * turning footprints with it. HullCases supplies named point sets, which are narrowed to float for
 * quickHull; HullPolygon joins the resulting edges into a polygon, which is measured against
 * BruteHullVertices by distance and area. FitCases feeds a hull to TrayFitAngle and judges the
 * extents after the turn. The vertices are not required to match the brute-force ones exactly,
 * because the hull works to a tolerance.
 */
#include "ConvexHull.h"
#include "GeomFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace convex_hull_test {

namespace {

using geomtest::kPi;

struct Pt {
    double x, y;
};

// Twice the signed area of the triangle o, a, b: positive when b lies left of the direction from o
// to a, 0 when it is on that line. Divided by the length from o to a it is the distance of b from
// the line, which Outside relies on.
double Cross(Pt o, Pt a, Pt b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Brute force: an ordered pair is a hull edge when no point lies on its right
// and no point of the line lies beyond its ends; the hull vertices are the
// starts of such edges.
std::vector<Pt> BruteHullVertices(const std::vector<Pt>& p) {
    // A corner that occurs twice in the input is listed twice. This does not disturb the area,
    // since the edge between equal points adds 0 to the shoelace sum.
    std::vector<Pt> vertices;
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = 0; j < p.size(); ++j) {
            // Without this skip a point paired with itself would pass as an edge: every cross
            // product, t and l would be 0, and each input point would become a vertex.
            if (p[i].x == p[j].x && p[i].y == p[j].y)
                continue;
            bool edge = true;
            for (std::size_t k = 0; k < p.size() && edge; ++k) {
                const double c = Cross(p[i], p[j], p[k]);
                if (c < 0)
                    edge = false;
                else if (c == 0) {
                    // On the line: must lie between the ends.
                    const double t = (p[k].x - p[i].x) * (p[j].x - p[i].x) +
                                     (p[k].y - p[i].y) * (p[j].y - p[i].y);
                    // t is 0 at point i and equals l, the squared length, at point j. A collinear
                    // point outside that range rejects the pair, so only the full side from corner
                    // to corner survives and points within a side never start an edge.
                    const double l = std::pow(p[j].x - p[i].x, 2) + std::pow(p[j].y - p[i].y, 2);
                    if (t < 0 || t > l)
                        edge = false;
                }
            }
            if (edge) {
                vertices.push_back(p[i]);
                // One edge per start is enough; going on would add the same point again when the
                // far corner has duplicates.
                break;
            }
        }
    // Counter-clockwise about the centroid.
    Pt c{0, 0};
    // The mean of the vertices lies inside the hull, so sorting by angle around it gives the order
    // along the boundary.
    for (const Pt& v : vertices)
        c.x += v.x / vertices.size(), c.y += v.y / vertices.size();
    std::sort(vertices.begin(), vertices.end(), [&](Pt a, Pt b) {
        return std::atan2(a.y - c.y, a.x - c.x) < std::atan2(b.y - c.y, b.x - c.x);
    });
    return vertices;
}

double Area(const std::vector<Pt>& poly) {
    // Shoelace sum, positive for a counter-clockwise polygon, which is why the order made by the
    // sort and by HullPolygon matters.
    double twice = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Pt& a = poly[i];
        const Pt& b = poly[(i + 1) % poly.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2;
}

// The hull's edges as a counter-clockwise polygon: the lower chain runs from
// the leftmost to the rightmost point, then the upper chain does the same.
std::vector<Pt> HullPolygon(const ConvexHull& hull) {
    const auto& e = hull.Edges();
    std::vector<Pt> lower, upper;
    std::size_t i = 0;
    // The edge list must hold both chains, and the second is recognised by an edge that starts at
    // a again. For the edges (0,0)-(7,-2), (7,-2)-(10,5), (0,0)-(3,8), (3,8)-(10,5), lower becomes
    // (0,0), (7,-2), b is (10,5) and upper is (3,8), (10,5).
    const Pt a{e[0].x0, e[0].y0};
    for (; i < e.size(); ++i) {
        lower.push_back({e[i].x0, e[i].y0});
        if (i + 1 < e.size() && e[i + 1].x0 == a.x && e[i + 1].y0 == a.y)
            break;
    }
    const Pt b{e[i].x1, e[i].y1};
    for (++i; i < e.size(); ++i)
        upper.push_back({e[i].x1, e[i].y1});
    // The upper chain is added backwards and without b, which both chains end at. The example
    // above gives (0,0), (7,-2), (10,5), (3,8).
    std::vector<Pt> poly = lower;
    poly.push_back(b);
    for (std::size_t k = upper.size(); k-- > 0;)
        if (!(upper[k].x == b.x && upper[k].y == b.y))
            poly.push_back(upper[k]);
    return poly;
}

// Distance of p outside a counter-clockwise convex polygon (0 inside).
double Outside(const std::vector<Pt>& poly, Pt p) {
    // Takes the largest distance to the right of any edge's line. Beyond a corner this is less
    // than the true distance: for the unit square and (-1, -1) it gives 1, not 1.41.
    double worst = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Pt& a = poly[i];
        const Pt& b = poly[(i + 1) % poly.size()];
        const double l = std::hypot(b.x - a.x, b.y - a.y);
        // Equal neighbours have no direction and would lead to a division by zero.
        if (l == 0)
            continue;
        worst = std::max(worst, -Cross(a, b, p) / l);
    }
    return worst;
}

struct HullCase {
    std::string name;
    std::vector<Pt> points;
    float step;
    int edges; // -1: not fixed
};

std::vector<Pt> Random(int n, double w, double h, unsigned seed, bool disk = false) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Pt> p;
    // Rejected draws do not count, so the disk variant also returns exactly n points. The disk is
    // tested in the unit square, so it becomes an ellipse when w and h differ.
    while (int(p.size()) < n) {
        const double x = u(rng), y = u(rng);
        if (disk && std::hypot(x - 0.5, y - 0.5) > 0.5)
            continue;
        // Rounded to float here, so that the later narrowing for the hull changes nothing.
        p.push_back({float(x * w), float(y * h)});
    }
    return p;
}

std::vector<Pt> Rectangle(double w, double h, double angle, double cx, double cy, int inside,
                          unsigned seed) {
    // The corners come first; the Duplicates case relies on that when it repeats the first four
    // points.
    std::vector<Pt> local = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    // The inner points keep 1% of each side clear of the border. For a width of 30 they lie within
    // -14.7 and 14.7 while the corners are at 15, so rounding cannot turn one into a hull vertex.
    for (const Pt& q : Random(inside, w * 0.98, h * 0.98, seed))
        local.push_back({q.x - w * 0.49, q.y - h * 0.49});
    std::vector<Pt> p;
    const double c = std::cos(angle), s = std::sin(angle);
    for (const Pt& q : local)
        p.push_back({float(cx + q.x * c - q.y * s), float(cy + q.x * s + q.y * c)});
    return p;
}

std::vector<HullCase> HullCases() {
    std::vector<HullCase> cases;
    cases.push_back({"RectangleCornersAndInside", Rectangle(30, 20, 0, 15, 10, 60, 1), 0.01f, 4});
    {
        std::vector<Pt> p = Rectangle(30, 20, 0, 15, 10, 20, 2);
        const std::vector<Pt> copy = p;
        p.insert(p.end(), copy.begin(), copy.end());
        // The corners now occur three times and the inner points twice, and still only four edges
        // are expected.
        p.insert(p.end(), copy.begin(), copy.begin() + 4);
        cases.push_back({"Duplicates", p, 0.01f, 4});
    }
    {
        std::vector<Pt> p = {{0, 0}, {10, 5}, {3, 8}, {7, -2}};
        // These lie on y = x / 2, the line from the leftmost point (0, 0) to the rightmost (10,
        // 5), and must not split it into more edges.
        for (int i = 1; i < 20; ++i)
            p.push_back({0.5 * i, 0.25 * i});
        cases.push_back({"CollinearOnTheSplitLine", p, 0.01f, 4});
    }
    {
        // The leftmost and the rightmost point lie at nearly the same height:
        // the top and bottom corners are far from the line between them.
        std::vector<Pt> p = {{0, 0}, {100, 0.01}, {50, 30}, {50, -30}};
        for (const Pt& q : Random(40, 40, 20, 3))
            p.push_back({float(30 + q.x), float(q.y - 10)});
        cases.push_back({"NearlyLevelSplitLine", p, 0.01f, 4});
    }
    cases.push_back({"Tilted", Rectangle(120, 40, 0.5236, 100, 100, 300, 4), 0.01f, 4});
    cases.push_back({"RandomSquare50", Random(50, 40, 40, 5), 0.01f, -1});
    cases.push_back({"RandomSquare500", Random(500, 80, 60, 6), 0.01f, -1});
    cases.push_back({"RandomDisk800", Random(800, 90, 90, 7, true), 0.01f, -1});
    {
        std::vector<Pt> p;
        // Neighbours are 5 degrees apart, so each point stands 30 * (1 - cos 5°), about 0.11, off
        // the chord between its neighbours. That is well above the step of 0.01, so all 72 must
        // stay.
        for (int i = 0; i < 72; ++i)
            p.push_back({float(50 + 30 * std::cos(2 * kPi * i / 72)),
                         float(50 + 30 * std::sin(2 * kPi * i / 72))});
        cases.push_back({"Circle72", p, 0.01f, 72});
    }
    // Input without any area is expected to give two edges, not a failure.
    cases.push_back({"AllEqual", {{5, 5}, {5, 5}, {5, 5}}, 0.01f, 2});
    cases.push_back({"VerticalLine", {{5, 1}, {5, 9}, {5, 4}, {5, 2}}, 0.01f, 2});
    return cases;
}

class QuickHull : public testing::TestWithParam<HullCase> {};

TEST_P(QuickHull, MatchesBruteForce) {
    const HullCase& c = GetParam();
    std::vector<FootprintPoint> points;
    for (const Pt& p : c.points)
        points.push_back({float(p.x), float(p.y)});
    // The points as the hull sees them, widened from float.
    std::vector<Pt> input;
    for (const FootprintPoint& p : points)
        input.push_back({p.x, p.y});
    ConvexHull hull;
    ASSERT_TRUE(hull.quickHull(points, c.step));
    if (c.edges >= 0) {
        EXPECT_EQ(int(hull.Edges().size()), c.edges);
    }
    EXPECT_LE(int(hull.Edges().size()), hull.DistinctPoints());
    // Such a hull encloses nothing, so the polygon checks below would have no meaning.
    if (c.edges == 2)
        return;

    const std::vector<Pt> brute = BruteHullVertices(input);
    const std::vector<Pt> ours = HullPolygon(hull);
    // Convex, counter-clockwise, made of input points.
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // The small negative bound admits collinear neighbours and rounding, but not a real right
        // turn.
        EXPECT_GT(Cross(ours[i], ours[(i + 1) % ours.size()], ours[(i + 2) % ours.size()]), -1e-9)
            << "not convex at " << i;
        EXPECT_TRUE(std::any_of(input.begin(), input.end(),
                                [&](Pt p) { return p.x == ours[i].x && p.y == ours[i].y; }))
            << ours[i].x << ", " << ours[i].y;
    }
    // Nothing lies farther out than the hull's tolerances.
    const double slack = std::max(0.01, double(hull.Tolerance())) + 1e-6;
    for (const Pt& p : input)
        EXPECT_LE(Outside(ours, p), slack);
    const double bruteArea = Area(brute);
    // A polygon made of input points cannot be larger than their true hull.
    EXPECT_LE(Area(ours), bruteArea + 1e-6);
    double perimeter = 0;
    for (std::size_t i = 0; i < brute.size(); ++i)
        perimeter += std::hypot(brute[(i + 1) % brute.size()].x - brute[i].x,
                                brute[(i + 1) % brute.size()].y - brute[i].y);
    // What is missing may be at most a strip of width slack along the border: for 30 x 20 and a
    // slack of 0.01 that is 100 * 0.01 = 1 out of 600.
    EXPECT_GE(Area(ours), bruteArea - perimeter * slack);
}

// The case names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Footprints, QuickHull, testing::ValuesIn(HullCases()),
                         [](const auto& info) { return info.param.name; });

TEST(QuickHull, ManyPointsAreSnappedToTheStep) {
    std::vector<FootprintPoint> points;
    for (const Pt& p : Random(20000, 80, 80, 8, true))
        points.push_back({float(p.x), float(p.y)});
    // Copied before the call, so the distances are measured from the points as they were drawn.
    const std::vector<FootprintPoint> original = points;
    ConvexHull hull;
    ASSERT_TRUE(hull.quickHull(points, 0.05f));
    EXPECT_FLOAT_EQ(hull.Tolerance(), 0.05f);
    for (const HullEdge& e : hull.Edges()) {
        EXPECT_NEAR(e.x0 / 0.05, std::round(e.x0 / 0.05), 1e-3);
        EXPECT_NEAR(e.y0 / 0.05, std::round(e.y0 / 0.05), 1e-3);
    }
    const std::vector<Pt> ours = HullPolygon(hull);
    // Two errors add up: the hull's tolerance of 0.05 and the move to the nearest grid point, at
    // most half a cell's diagonal, 0.05 * sqrt(0.5) or about 0.035.
    for (const FootprintPoint& p : original)
        EXPECT_LE(Outside(ours, {p.x, p.y}), 0.05 + 0.05 * std::sqrt(0.5) + 1e-6);
}

TEST(QuickHull, NoPointsIsAFailure) {
    std::vector<FootprintPoint> none;
    ConvexHull hull;
    EXPECT_FALSE(hull.quickHull(none, 0.01f));
    // After a failed build the angle is 0, meaning no turn.
    EXPECT_EQ(hull.TrayFitAngle(263, 293, 0), 0);
}

TEST(ConvexHull, BuildsFromEveryVertexForm) {
    // The fourth point (2, 1) lies under the side from (0, 0) to (4, 3), which passes x = 2 at
    // 1.5, so three edges remain. The differing z values must have no effect.
    const Vertex v[4] = {{0, 0, 5}, {4, 0, 1}, {4, 3, 2}, {2, 1, 0}};
    ConvexHull fromFloats;
    ASSERT_TRUE(fromFloats.Build(v, 4, 0.01f));
    EXPECT_EQ(fromFloats.Edges().size(), 3u);
    // Build reads one grid unit as 0.01, so 400 stands for 4. BuildFromGrid is given the origin
    // and the steps, which makes it 10 + 400 * 0.01 = 14 in x.
    const GridVertex g[4] = {{0, 0, 5}, {400, 0, 1}, {400, 300, 2}, {200, 100, 0}};
    ConvexHull fromGrid;
    ASSERT_TRUE(fromGrid.Build(g, 4, 0.01f));
    ConvexHull withOrigin;
    ASSERT_TRUE(withOrigin.BuildFromGrid(g, 4, 10, 20, 0.01, 0.01, 0.01f));
    ASSERT_EQ(fromGrid.Edges().size(), 3u);
    ASSERT_EQ(withOrigin.Edges().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(fromGrid.Edges()[i].x1, fromFloats.Edges()[i].x1, 1e-5);
        EXPECT_NEAR(fromGrid.Edges()[i].y1, fromFloats.Edges()[i].y1, 1e-5);
        EXPECT_NEAR(withOrigin.Edges()[i].x1, fromFloats.Edges()[i].x1 + 10, 1e-4);
        EXPECT_NEAR(withOrigin.Edges()[i].y1, fromFloats.Edges()[i].y1 + 20, 1e-4);
    }
}

// The tray-fit angle, checked by turning the footprint by it.
struct FitCase {
    std::string name;
    std::vector<Pt> footprint;
    double trayX, trayY, minAngle;
    double angle;  // expected, or NaN when only the fit is checked
    double width;  // expected X extent after turning, or NaN
    double height; // expected Y extent after turning, or NaN
};

class TrayFit : public testing::TestWithParam<FitCase> {};

TEST_P(TrayFit, TurnsTheFootprintIntoTheTray) {
    const FitCase& c = GetParam();
    std::vector<FootprintPoint> points;
    for (const Pt& p : c.footprint)
        points.push_back({float(p.x), float(p.y)});
    ConvexHull hull;
    ASSERT_TRUE(hull.quickHull(points, 0.01f));
    const double r = hull.TrayFitAngle(c.trayX, c.trayY, c.minAngle);
    if (!std::isnan(c.angle)) {
        // The remainder removes full turns, so -30 and 330 degrees count as the same angle.
        EXPECT_NEAR(std::remainder(r - c.angle, 2 * kPi), 0, 1e-6);
    }
    // The turn is about the origin and shifts the footprint as well, so only its extents are
    // judged, not its position.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const Pt& p : c.footprint) {
        const double x = p.x * std::cos(r) - p.y * std::sin(r);
        const double y = p.x * std::sin(r) + p.y * std::cos(r);
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    EXPECT_LE(maxX - minX, c.trayX);
    EXPECT_LE(maxY - minY, c.trayY);
    if (!std::isnan(c.width)) {
        EXPECT_NEAR(maxX - minX, c.width, 1e-3);
    }
    if (!std::isnan(c.height)) {
        EXPECT_NEAR(maxY - minY, c.height, 1e-3);
    }
}

std::vector<FitCase> FitCases() {
    const double nan = std::nan("");
    const double deg = kPi / 180;
    // Fitting is not enough to stay as it lies: 50 x 200 is within the tray, yet a quarter turn is
    // expected to bring its long side along X. Tilted by 5 degrees, 120 x 40 covers about 123 x 50
    // and fits, so it stays put under a minimum of 10 degrees and is straightened under 0.
    return {
        {"FitsAsItLies", Rectangle(100, 50, 0, 60, 40, 20, 11), 263, 293, 0, 0, 100, 50},
        {"LongSideTurnedAlongX", Rectangle(50, 200, 0, 60, 120, 20, 12), 263, 293, 0, kPi / 2, 200,
         50},
        {"TiltedRectangleStraightened", Rectangle(120, 40, 30 * deg, 100, 100, 20, 13), 263, 293, 0,
         -30 * deg, 120, 40},
        // Edge directions within 10 degrees of an axis are not tried while the
        // footprint fits as it lies.
        {"SmallTiltKeptWithinMinimumAngle", Rectangle(120, 40, 5 * deg, 100, 100, 20, 14), 263, 293,
         10 * deg, 0, nan, nan},
        {"SmallTiltStraightenedWithoutMinimum", Rectangle(120, 40, 5 * deg, 100, 100, 20, 14), 263,
         293, 0, -5 * deg, 120, 40},
        // Too long for X either way: the sweep finds a diagonal that fits.
        {"TooLongForX", Rectangle(280, 30, 0, 200, 100, 20, 15), 263, 293, 0, nan, nan, nan},
        {"TooLongForXWithMinimumAngle", Rectangle(270, 40, 5 * deg, 200, 100, 20, 16), 263, 293,
         10 * deg, nan, nan, nan},
    };
}

INSTANTIATE_TEST_SUITE_P(Footprints, TrayFit, testing::ValuesIn(FitCases()),
                         [](const auto& info) { return info.param.name; });

} // namespace

} // namespace convex_hull_test
