/*
 * Tests the scan-line rasters: CRaster, which fills a bitmap from unordered polygon edges, and the
 * two variants that write layer numbers into a caller's 16-bit cells. Small shapes are compared
 * with drawn pictures, and random stars with a brute-force winding number and the shoelace area. A
 * raster needs Init before Rasterize, and Rasterize moves edge ends in the array it is given, so
 * tests that use their edges again hand over a copy.
 */
#include "Raster.h"
#include "LwrZBufRuster.h"
#include "MeshFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace raster_test {

namespace {

using Polygon = std::vector<std::array<double, 2>>;

// Rows are RowBytes apart and the leftmost pixel is the highest bit of its byte: x = 10 is byte 1,
// shifted right by 5. There is no range check, so x and y must lie inside the raster.
bool Pixel(const CRaster& r, int x, int y) {
    return (r.Bits()[std::size_t(y) * r.RowBytes() + x / 8] >> (7 - x % 8)) & 1;
}

int CountPixels(const CRaster& r) {
    int n = 0;
    for (int y = 0; y < r.Height(); ++y)
        for (int x = 0; x < r.Width(); ++x)
            n += Pixel(r, x, y);
    return n;
}

// A bitmap as text, top row first ('#' set, '.' clear), over the leftmost columns.
std::string Picture(const CRaster& r, int columns) {
    std::string out;
    for (int y = r.Height() - 1; y >= 0; --y) {
        for (int x = 0; x < columns; ++x)
            out += Pixel(r, x, y) ? '#' : '.';
        out += '\n';
    }
    return out;
}

// The modulo closes the polygon from its last point to its first. Reversing swaps the ends of each
// edge but keeps the edge order, which turns the winding direction without moving the outline.
void AddPolygon(std::vector<RasterEdge>& edges, const Polygon& p, bool reverse = false) {
    const int n = int(p.size());
    for (int i = 0; i < n; ++i) {
        auto a = p[i], b = p[(i + 1) % n];
        if (reverse)
            std::swap(a, b);
        edges.push_back({float(a[0]), float(a[1]), float(b[0]), float(b[1])});
    }
}

// Counter-clockwise with y pointing up, provided x0 < x1 and y0 < y1; AddPolygon's reverse flag
// gives the clockwise form.
Polygon Square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

struct Frame {
    int width = 8, height = 6;
    double pixel = 1, originX = 0, originY = 0;
};

// Takes the edges by value because Rasterize shifts their ends; the caller's list stays as it was.
std::unique_ptr<CRaster> Fill(std::vector<RasterEdge> edges, int smart, Frame f = {}) {
    auto r = std::make_unique<CRaster>();
    r->Init(f.width, f.height, f.pixel, f.pixel, f.originX, f.originY, smart, 0);
    r->Rasterize(edges.data(), int(edges.size()));
    return r;
}

// A square from 0.2 to 3.8 holds the pixel centres 0.5 to 3.5, hence four pixels a side. Two
// nested squares of the same direction wind twice around the inner one: smart mode keeps it
// filled, even-odd cuts it out. With opposite directions both modes leave the hole. The sliver,
// 0.4 pixel wide, is drawn one pixel wide in smart mode and vanishes in even-odd mode.
TEST(Raster, FillRulesOnSmallShapes) {
    struct Row {
        const char* name;
        std::vector<std::pair<Polygon, bool>> polygons; // polygon, reversed
        int smart;
        const char* picture; // 8 columns, 6 rows, top first
    } rows[] = {
        {"square_ccw",
         {{Square(0.2, 0.2, 3.8, 3.8), false}},
         1,
         "........\n........\n####....\n####....\n####....\n####....\n"},
        {"square_cw",
         {{Square(0.2, 0.2, 3.8, 3.8), true}},
         1,
         "........\n........\n####....\n####....\n####....\n####....\n"},
        {"nested_same_smart",
         {{Square(0.2, 0.2, 5.8, 5.8), false}, {Square(2.2, 2.2, 3.8, 3.8), false}},
         1,
         "######..\n######..\n######..\n######..\n######..\n######..\n"},
        {"nested_same_even_odd",
         {{Square(0.2, 0.2, 5.8, 5.8), false}, {Square(2.2, 2.2, 3.8, 3.8), false}},
         0,
         "######..\n######..\n##..##..\n##..##..\n######..\n######..\n"},
        {"nested_opposite_smart",
         {{Square(0.2, 0.2, 5.8, 5.8), false}, {Square(2.2, 2.2, 3.8, 3.8), true}},
         1,
         "######..\n######..\n##..##..\n##..##..\n######..\n######..\n"},
        {"nested_opposite_even_odd",
         {{Square(0.2, 0.2, 5.8, 5.8), false}, {Square(2.2, 2.2, 3.8, 3.8), true}},
         0,
         "######..\n######..\n##..##..\n##..##..\n######..\n######..\n"},
        {"sliver_smart",
         {{Square(2.3, 0.2, 2.7, 1.8), false}},
         1,
         "........\n........\n........\n........\n..#.....\n..#.....\n"},
        {"sliver_even_odd",
         {{Square(2.3, 0.2, 2.7, 1.8), false}},
         0,
         "........\n........\n........\n........\n........\n........\n"},
        {"left_of_raster",
         {{Square(-5, 0.2, -1, 3.8), false}},
         1,
         "........\n........\n........\n........\n........\n........\n"},
        {"two_squares_side_by_side",
         {{Square(0.2, 0.2, 1.8, 1.8), false}, {Square(3.2, 0.2, 5.8, 1.8), true}},
         1,
         "........\n........\n........\n........\n##.###..\n##.###..\n"},
    };
    for (const Row& row : rows) {
        std::vector<RasterEdge> edges;
        for (const auto& [polygon, reversed] : row.polygons)
            AddPolygon(edges, polygon, reversed);
        auto r = Fill(edges, row.smart);
        EXPECT_EQ(Picture(*r, 8), row.picture) << row.name;
    }
}

TEST(Raster, EmptyInputTouchesNothing) {
    CRaster r;
    r.Init(8, 2, 1, 1, 0, 0, 1, 0);
    r.Rasterize(nullptr, 0);
    EXPECT_FALSE(r.IsFilled());
    EXPECT_EQ(CountPixels(r), 0);
    EXPECT_EQ(r.Width(), 32) << "width padded to 32";
}

TEST(Raster, EndpointsAreSnappedOffTheScanLines) {
    // Scan lines at y = 0.5, 1.5, ... with pixel 1 and origin 0.
    struct Row {
        float y, expected;
    } rows[] = {
        {1.51f, 1.45f}, // 0.01 above a line: 0.05 below it
        {1.45f, 1.45f}, // already 0.05 below: stays
        {1.47f, 1.45f}, // 0.03 below: within 0.05, moves to 0.05 below
        {1.20f, 1.20f}, // clear of every line
        {0.49f, 0.45f},
    };
    for (const Row& row : rows) {
        // The same segment is passed in both directions so that the snapped point is once a start
        // and once an end; both must move alike, or joined edges would come apart.
        std::vector<RasterEdge> edges = {{0.2f, row.y, 3.0f, 5.2f}, {3.0f, 5.2f, 0.2f, row.y}};
        CRaster r;
        r.Init(8, 6, 1, 1, 0, 0, 1, 0);
        r.Rasterize(edges.data(), 2);
        EXPECT_NEAR(edges[0].y0, row.expected, 1e-5) << row.y;
        EXPECT_NEAR(edges[1].y1, row.expected, 1e-5) << row.y;
    }
    // Both ends within 0.05 of one line: horizontal after snapping, no crossing.
    std::vector<RasterEdge> flat = {{0, 1.52f, 5, 1.47f}, {5, 1.47f, 5, 4.2f}, {5, 4.2f, 0, 1.52f}};
    CRaster r;
    r.Init(8, 6, 1, 1, 0, 0, 1, 0);
    r.Rasterize(flat.data(), 3);
    // 1.52 and 1.47 both move to 1.45, and the comparison is exact because any remaining
    // difference would leave a slanted edge.
    EXPECT_EQ(flat[0].y0, flat[0].y1);
}

TEST(Raster, EmptyResultFallsBackOnceToEvenOdd) {
    fixtures::TempDir tmp;
    // The log read below is the file "w" in the temporary directory, so TMPDIR has to point at the
    // test's own folder before Rasterize runs.
    setenv("TMPDIR", tmp.Root().c_str(), 1);
    std::vector<RasterEdge> outside;
    AddPolygon(outside, Square(20, 20, 30, 30));
    CRaster r;
    r.Init(8, 6, 1, 1, 0, 0, 1, 0);
    r.SetRetryAllowed(true);
    r.Rasterize(outside.data(), int(outside.size()));
    EXPECT_FALSE(r.IsFilled());
    // The square starts at y = 20 and the raster ends at 6, so the retry finds nothing either; the
    // switch to even-odd stays in force all the same.
    EXPECT_EQ(r.Smart(), 0);
    std::ifstream log(tmp.Path("w"), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(log), {}};
    EXPECT_EQ(text.rfind("\r\n\r\n", 0), 0u);
    EXPECT_NE(text.find(" : Try without smart\n"), std::string::npos);
    EXPECT_EQ(text.find("Try without smart"), text.rfind("Try without smart")) << "one line";
    // Later layers stay even-odd and never log again.
    r.Rasterize(outside.data(), int(outside.size()));
    std::ifstream again(tmp.Path("w"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), text);
    unsetenv("TMPDIR");
}

TEST(Raster, SpansAreClippedToThePaddedWidth) {
    std::vector<RasterEdge> wide;
    AddPolygon(wide, Square(20.2, 0.2, 40.8, 0.8));
    CRaster r;
    // The span from 20.2 to 40.8 runs past the right side. Columns 30 and 31 lie beyond the
    // requested width but inside the padded row, and they are filled too.
    r.Init(30, 1, 1, 1, 0, 0, 1, 0); // padded to 32
    r.Rasterize(wide.data(), int(wide.size()));
    for (int x = 0; x < 32; ++x)
        EXPECT_EQ(Pixel(r, x, 0), x >= 20) << x;
}

// A polygon set's edges as plain numbers: the brute-force checks below visit
// every edge for every pixel of every trial.
struct OracleEdge {
    double ax, ay, bx, by, dx, dy, length2;
};

std::vector<OracleEdge> OracleEdges(const std::vector<Polygon>& polygons) {
    std::vector<OracleEdge> edges;
    for (const Polygon& p : polygons)
        for (std::size_t i = 0; i < p.size(); ++i) {
            const auto& a = p[i];
            const auto& b = p[(i + 1) % p.size()];
            const double dx = b[0] - a[0], dy = b[1] - a[1];
            edges.push_back({a[0], a[1], b[0], b[1], dx, dy, dx * dx + dy * dy});
        }
    return edges;
}

// Brute force: the winding number of a polygon set at a point.
int Winding(const std::vector<OracleEdge>& edges, double px, double py) {
    // Counts crossings to the right of the point, +1 for upward edges and -1 for downward ones.
    // One end of the y range is left out, so a vertex shared by two edges is not counted twice.
    // For a counter-clockwise square from 0 to 4 and the point (1, 1), the right edge gives cross
    // = 12 and adds 1, while the left edge gives 4, not below 0, and adds nothing.
    int w = 0;
    for (const OracleEdge& e : edges) {
        const double cross = e.dx * (py - e.ay) - (px - e.ax) * e.dy;
        if (e.ay <= py && e.by > py && cross > 0)
            ++w;
        else if (e.ay > py && e.by <= py && cross < 0)
            --w;
    }
    return w;
}

// Whether the point lies further than `limit` from every edge.
bool ClearOfEdges(const std::vector<OracleEdge>& edges, double px, double py, double limit) {
    const double limit2 = limit * limit;
    for (const OracleEdge& e : edges) {
        const double ux = px - e.ax, uy = py - e.ay;
        // Projects the point onto the edge and clamps to its ends, so the distance is to the
        // segment and not to the endless line. The division needs edges of non-zero length.
        double t = (ux * e.dx + uy * e.dy) / e.length2;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        const double x = ux - t * e.dx, y = uy - t * e.dy;
        if (x * x + y * y <= limit2)
            return false;
    }
    return true;
}

// The edges that can matter to the points of one scan row: those whose y
// span, widened by `reach`, holds py. Any other edge neither crosses the row
// (so adds nothing to a winding number) nor comes within `reach` of a point
// on it; leaving them out spares the brute force most of its visits.
std::vector<OracleEdge> RowEdges(const std::vector<OracleEdge>& edges, double py, double reach) {
    std::vector<OracleEdge> near;
    for (const OracleEdge& e : edges)
        if (std::min(e.ay, e.by) - reach <= py && py <= std::max(e.ay, e.by) + reach)
            near.push_back(e);
    return near;
}

// Signed: positive for counter-clockwise polygons and negative for clockwise ones, so adding an
// outline and its clockwise hole gives the net area.
double ShoelaceArea(const Polygon& p) {
    double s = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
        s += p[i][0] * p[(i + 1) % p.size()][1] - p[(i + 1) % p.size()][0] * p[i][1];
    return s / 2;
}

double Perimeter(const Polygon& p) {
    double s = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
        s += std::hypot(p[(i + 1) % p.size()][0] - p[i][0], p[(i + 1) % p.size()][1] - p[i][1]);
    return s;
}

// A star-shaped polygon with random radii around (cx, cy).
Polygon Star(std::mt19937& random, double cx, double cy, double rMin, double rMax, int points,
             bool clockwise) {
    std::uniform_real_distribution<double> radius(rMin, rMax);
    Polygon p;
    const double pi = std::acos(-1.0);
    for (int i = 0; i < points; ++i) {
        // Evenly spaced, steadily turning angles keep the outline from crossing itself whatever
        // the radii; negating them only reverses the direction.
        const double a = 2 * pi * i / points * (clockwise ? -1 : 1);
        const double r = radius(random);
        p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return p;
}

TEST(Raster, AgreesWithPointInPolygonAndShoelaceArea) {
    // One generator serves the trials in sequence, and the braced list below draws its stars from
    // left to right. An added or removed draw changes each later shape.
    std::mt19937 random(12345);
    for (int trial = 0; trial < 40; ++trial) {
        // An outer star with a clockwise star hole inside it.
        std::vector<Polygon> polygons = {Star(random, 3.1, 2.7, 1.8, 2.6, 5 + trial % 40, false),
                                         Star(random, 3.1, 2.7, 0.4, 0.9, 3 + trial % 17, true)};
        // The image covers 8.44 by 6.33 units. The outer star stays within x 0.5 to 5.7 and y 0.1
        // to 5.3, so nothing is clipped and the pixel count can stand for the whole area.
        Frame f;
        f.width = 400;
        f.height = 300;
        f.pixel = 0.0211;
        f.originX = 0.013;
        f.originY = -0.007;
        std::vector<RasterEdge> edges;
        for (const Polygon& p : polygons)
            AddPolygon(edges, p);
        // Edges arrive unordered from a cut.
        std::shuffle(edges.begin(), edges.end(), random);
        auto r = Fill(edges, 1, f);
        const std::vector<OracleEdge> oracle = OracleEdges(polygons);
        int mismatches = 0, count = 0;
        for (int y = 0; y < f.height; ++y) {
            const double py = f.originY + (y + 0.5) * f.pixel;
            // Twice the edge limit: rounding cannot drop an edge that counts.
            const std::vector<OracleEdge> row = RowEdges(oracle, py, 0.2 * f.pixel);
            for (int x = 0; x < f.width; ++x) {
                const double px = f.originX + (x + 0.5) * f.pixel;
                const bool set = Pixel(*r, x, y);
                count += set;
                // Snapping may move an end by 0.05 pixel: compare only clear of edges.
                if (ClearOfEdges(row, px, py, 0.1 * f.pixel))
                    mismatches += set != (Winding(row, px, py) != 0);
            }
        }
        EXPECT_EQ(mismatches, 0) << "trial " << trial;
        const double area = ShoelaceArea(polygons[0]) + ShoelaceArea(polygons[1]);
        // Allows an error of one pixel's width along both outlines.
        const double tolerance = (Perimeter(polygons[0]) + Perimeter(polygons[1])) * f.pixel;
        EXPECT_NEAR(count * f.pixel * f.pixel, area, tolerance) << "trial " << trial;
    }
}

TEST(ZBufRuster, RaisesCellsToOneBelowTheLayer) {
    // Width 8 is padded to 32, so a row takes 32 cells: cells[32 + 2] is column 2 of row 1.
    std::vector<uint16_t> cells(32 * 4, 0);
    CZBufRuster z;
    z.Init(8, 4, 1, 1, 0, 0, 1, cells.data());
    cells[0] = 9; // cleared by Init
    z.Init(8, 4, 1, 1, 0, 0, 1, cells.data());
    EXPECT_EQ(cells[0], 0);
    std::vector<RasterEdge> edges;
    AddPolygon(edges, Square(0.2, 0.2, 2.8, 1.8));
    z.m_nHeightValue = 0;
    std::vector<RasterEdge> copy = edges;
    z.Rasterize(copy.data(), int(copy.size()));
    for (uint16_t c : cells)
        EXPECT_EQ(c, 0) << "height 0 writes nothing";
    cells[1] = 9;
    z.m_nHeightValue = 7;
    copy = edges;
    z.Rasterize(copy.data(), int(copy.size()));
    // Height 7 writes 6 into columns 0 to 2, but a cell that already holds more keeps its value,
    // as the 9 does.
    const uint16_t expectRow0[4] = {6, 9, 6, 0};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(cells[x], expectRow0[x]) << x;
    EXPECT_EQ(cells[32 + 2], 6);
    EXPECT_EQ(cells[64], 0);
}

TEST(LwrZBufRuster, KeepsTheFirstLayerOfAColumn) {
    std::vector<uint16_t> cells(32 * 3, 0);
    {
        CLwrZBufRuster z;
        z.Init(8, 3, 1, 1, 0, 0, 1, cells.data());
        std::vector<RasterEdge> edges;
        AddPolygon(edges, Square(0.2, 0.2, 2.8, 1.8));
        for (uint16_t layer : {3, 4}) {
            std::vector<RasterEdge> copy = edges;
            z.m_nHeightValue = layer;
            z.Rasterize(copy.data(), int(copy.size()));
            // Called between layers, after the finished layer's Rasterize. Unlike CZBufRuster, the
            // cells receive the layer number itself, not one less.
            z.NextLayer();
        }
        // A wider layer after the square: only its new pixels take the index.
        std::vector<RasterEdge> wide;
        AddPolygon(wide, Square(0.2, 0.2, 4.8, 1.8));
        z.m_nHeightValue = 5;
        z.Rasterize(wide.data(), int(wide.size()));
    }
    // Columns 0 to 2 were covered by layer 3 first, so 4 and 5 leave them alone; columns 3 and 4
    // are first reached by the wider layer 5. A cell that was never covered stays 0.
    EXPECT_EQ(cells[0], 3);
    EXPECT_EQ(cells[2], 3);
    EXPECT_EQ(cells[3], 5);
    EXPECT_EQ(cells[4], 5);
    EXPECT_EQ(cells[32 + 1], 3);
    EXPECT_EQ(cells[64], 0);
    // The caller's buffer outlives the raster: still readable after destruction.
}

} // namespace

} // namespace raster_test
