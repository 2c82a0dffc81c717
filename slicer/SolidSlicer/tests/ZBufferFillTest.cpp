#include "GeomFixtures.h"
#include "MeshFixtures.h"
#include "SlicerParallel.h"
#include "SolidSlicer/Database.h"
#include "ZBuffer.h"
#include "ZBufferTestFrames.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace z_buffer_fill_test {

namespace {

using zbuftest::Frame;

TEST(ZBufferFill, SnapToRowCentre) {
    const double origin = 0.3, p = 0.2;
    const double centre = origin + (7 + 0.5) * p; // row 7
    const double snapped = float(origin + p * (7 + 0.45));
    struct Case {
        double offsetPixels, expected;
    };
    const Case cases[] = {
        {0.03, snapped},         {-0.03, snapped},          {0.0, snapped},
        {0.049, snapped},        {0.06, centre + 0.06 * p}, {-0.06, centre - 0.06 * p},
        {0.5, centre + 0.5 * p},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetPixels);
        EXPECT_DOUBLE_EQ(SnapToRowCentre(centre + c.offsetPixels * p, origin, p), c.expected);
    }
}

ZBufPolygon Square(double x0, double y0, double x1, double y1, double z) {
    ZBufPolygon p;
    p.count = 4;
    p.v[0] = {x0, y0, z};
    p.v[1] = {x1, y0, z};
    p.v[2] = {x1, y1, z};
    p.v[3] = {x0, y1, z};
    return p;
}

TEST(ZBufferFill, CellRulesOfTheFillModes) {
    const double t = 0.125, bottom = 1.0;
    struct Step {
        double zLayers; // height above the bottom in layers
        int mode;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        uint16_t expected;
    };
    const Case cases[] = {
        {"upper_rounds_up", {{2.5, 1}}, 3},
        {"upper_keeps_the_highest", {{2.5, 1}, {1.2, 1}}, 3},
        {"upper_raises", {{1.2, 1}, {2.5, 1}}, 3},
        {"upper_whole_layer", {{3.0, 1}}, 3},
        {"upper_at_the_bottom_writes_nothing", {{0.0, 1}}, 0},
        {"upper_below_the_bottom_writes_nothing", {{-2.0, 1}}, 0},
        {"conservative_as_upper", {{2.5, 5}}, 3},
        {"underside_at_the_bottom", {{0.0, 6}}, 1},
        {"underside_below_the_bottom", {{-2.0, 6}}, 1},
        {"underside_one_above_the_layer", {{2.5, 6}}, 4},
        {"underside_keeps_the_lowest", {{2.5, 6}, {1.2, 6}, {4.0, 6}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto z = Frame(32, 8, 1, 1, t, 100, bottom);
        for (const Step& s : c.steps) {
            z->m_FillMode = s.mode;
            z->ScanPolygon(Square(2.2, 2.2, 5.8, 5.8, bottom + s.zLayers * t), 32, 8,
                           z->m_pUpper.get());
        }
        EXPECT_EQ(z->m_pUpper[3 * 32 + 4], c.expected);
        EXPECT_EQ(z->m_pUpper[3 * 32 + 6], 0); // centre 6.5 lies outside
    }
}

// The cells a polygon writes, as (row, column) pairs.
std::set<std::pair<int, int>> Written(const CZBuffer& z) {
    std::set<std::pair<int, int>> cells;
    for (int r = 0; r < z.m_Height; ++r)
        for (int c = 0; c < z.m_Width; ++c)
            if (z.m_pUpper[r * z.m_Width + c])
                cells.insert({r, c});
    return cells;
}

TEST(ZBufferFill, SliversLeaveATraceOnlyWithConservativeCoverage) {
    struct Case {
        const char* name;
        ZBufPolygon polygon;
        std::set<std::pair<int, int>> conservative;
    };
    auto triangle = [](double ax, double ay, double bx, double by, double cx, double cy) {
        ZBufPolygon p;
        p.count = 3;
        p.v[0] = {ax, ay, 2.0};
        p.v[1] = {bx, by, 2.0};
        p.v[2] = {cx, cy, 2.0};
        return p;
    };
    const Case cases[] = {
        // Between the centres of columns 3 and 4, crossing the centres of rows 1..5.
        {"upright",
         triangle(3.6, 1.0, 3.8, 1.0, 3.7, 6.0),
         {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}}},
        // Between the centres of rows 2 and 3, crossing the centres of columns 1..5.
        {"lying", triangle(1.0, 2.6, 6.0, 2.7, 1.0, 2.8), {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}}},
        // Inside one pixel, crossing no centre line: nothing at all.
        {"speck", triangle(3.6, 3.6, 3.8, 3.6, 3.7, 3.8), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plain = Frame(32, 8, 1, 1, 1, 100);
        plain->ScanPolygon(c.polygon, 32, 8, plain->m_pUpper.get());
        EXPECT_TRUE(Written(*plain).empty());
        auto conservative = Frame(32, 8, 1, 1, 1, 100);
        conservative->m_FillMode = CZBuffer::kFillConservative;
        conservative->ScanPolygon(c.polygon, 32, 8, conservative->m_pUpper.get());
        EXPECT_EQ(Written(*conservative), c.conservative);
    }
}

TEST(ZBufferFill, PolygonsOutsideOrCorruptWriteNothing) {
    auto z = Frame(32, 8, 1, 1, 1, 100);
    z->m_FillMode = CZBuffer::kFillConservative;
    for (const ZBufPolygon& p : {Square(-50, -50, -10, -10, 3), Square(40, 1, 90, 5, 3),
                                 Square(1, 1e12, 5, 2e12, 3), Square(1, 1, 5, std::nan(""), 3)})
        z->ScanPolygon(p, 32, 8, z->m_pUpper.get());
    EXPECT_TRUE(Written(*z).empty());
}

// A mesh in float form, its bounding frame and a Z-buffer over it.
struct MeshFrame {
    Database db;
    std::unique_ptr<CZBuffer> z;
    double ox = 0, oy = 0;
    MeshFrame(const fixtures::Mesh& mesh, int w, int h, double px, double py, double t,
              int layers) {
        fixtures::Load(db, mesh);
        z = Frame(w, h, px, py, t, layers);
    }
    void Upper() {
        z->FillUpper(db, z->m_Width, z->m_Height, ox, oy, z->m_PixelX, z->m_PixelY,
                     z->m_pUpper.get());
    }
    uint16_t Cell(int r, int c) const { return z->m_pUpper[std::size_t(r) * z->m_Width + c]; }
    double CentreX(int c) const { return ox + (c + 0.5) * z->m_PixelX; }
    double CentreY(int r) const { return oy + (r + 0.5) * z->m_PixelY; }
};

TEST(ZBufferFill, BoxAgainstItsHeightField) {
    // Edges clear of every pixel centre by at least 0.2 pixel.
    const double x0 = 1.3, x1 = 5.7, y0 = 2.2, y1 = 4.85, zb = 0.375, zt = 3.0, t = 0.125;
    MeshFrame m(fixtures::MakeBox(x0, y0, zb, x1, y1, zt), 32, 24, 0.25, 0.25, t, 40);
    m.Upper();
    std::vector<uint16_t> lower(32 * 24, 0), under(32 * 24, 0);
    m.z->FillLower(m.db, 32, 24, 0, 0, 0.25, 0.25, lower.data(), 0);
    m.z->FillUnderside(m.db, 32, 24, 0, 0, 0.25, 0.25, under.data());
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 32; ++c) {
            const bool inside =
                m.CentreX(c) > x0 && m.CentreX(c) < x1 && m.CentreY(r) > y0 && m.CentreY(r) < y1;
            ASSERT_EQ(m.Cell(r, c), inside ? 24 : 0) << r << "," << c;
            ASSERT_EQ(lower[r * 32 + c], inside ? 3 : 0) << r << "," << c;
            ASSERT_EQ(under[r * 32 + c], inside ? 4 : 0) << r << "," << c;
        }
    EXPECT_EQ(m.z->m_FillMode, CZBuffer::kFillUpper); // the special fills restore the mode
}

TEST(ZBufferFill, GridFormGivesTheSameBox) {
    // Corners on the quantisation grid: the grid form must land where the
    // float form does.
    const double t = 0.125;
    MeshFrame floatForm(fixtures::MakeBox(1.25, 2.25, 0, 5.75, 4.75, 3.0), 32, 24, 0.25, 0.25, t,
                        40);
    floatForm.Upper();
    MeshFrame gridForm(fixtures::MakeBox(1.25, 2.25, 0, 5.75, 4.75, 3.0), 32, 24, 0.25, 0.25, t,
                       40);
    gridForm.db.m_dOriginX = 1.25;
    gridForm.db.m_dOriginY = 2.25;
    gridForm.db.QuantizeVertices(0.125f, 0.0625f, 0.0625f, 0.0625f);
    ASSERT_TRUE(gridForm.db.m_pGridVertices);
    gridForm.Upper();
    for (int i = 0; i < 32 * 24; ++i)
        ASSERT_EQ(floatForm.z->m_pUpper[i], gridForm.z->m_pUpper[i]) << i;
}

TEST(ZBufferFill, SphereAgainstItsHeightField) {
    const double cx = 5.1, cy = 4.9, cz = 6.0, r = 4.0, px = 0.125, t = 0.1;
    MeshFrame m(fixtures::MakeSphere(cx, cy, cz, r, 128, 64), 96, 80, px, px, t, 200);
    m.Upper();
    std::vector<uint16_t> lower(96 * 80, 0);
    m.z->FillLower(m.db, 96, 80, 0, 0, px, px, lower.data(), 0);
    // The facets lie within 0.011 mm of the sphere and rows move by at most
    // 0.1 pixel, which the slope (at most 1.2 inside 0.77 r) turns into 0.015 mm.
    const double tolerance = 0.03;
    int checked = 0;
    for (int row = 0; row < 80; ++row)
        for (int col = 0; col < 96; ++col) {
            const double d = std::hypot(m.CentreX(col) - cx, m.CentreY(row) - cy);
            if (d > 0.77 * r) {
                if (d > r + 0.1) {
                    ASSERT_EQ(m.Cell(row, col), 0);
                }
                continue;
            }
            const double dz = std::sqrt(r * r - d * d);
            const double top = cz + dz, bottom = cz - dz;
            ASSERT_GE(m.Cell(row, col), std::ceil((top - tolerance) / t)) << row << "," << col;
            ASSERT_LE(m.Cell(row, col), std::ceil((top + tolerance) / t)) << row << "," << col;
            ASSERT_GE(lower[row * 96 + col], std::ceil((bottom - tolerance) / t));
            ASSERT_LE(lower[row * 96 + col], std::ceil((bottom + tolerance) / t));
            ++checked;
        }
    EXPECT_GT(checked, 1500);
}

TEST(ZBufferFill, SteepSurfacesSelectedByAngle) {
    // A cone standing on its apex is down-facing everywhere on its side, tilted
    // atan(r / h) from horizontal: 45 degrees here.
    fixtures::Mesh cone = zbuftest::MakeCone(4, 4, 3, 3, 64);
    for (Vertex& v : cone.vertices)
        v.z = 4.0f - v.z; // base at z = 4, apex at z = 1
    for (auto& tri : cone.triangles)
        std::swap(tri[1], tri[2]);
    struct Case {
        const char* name;
        int fill; // 0 lower, 1 vertical
        double angle, minAngle;
        bool sideSelected;
    };
    const Case cases[] = {
        {"lower_all_down_facing", 0, 0, 0, true},    {"lower_within_50", 0, 50, 0, true},
        {"lower_within_40", 0, 40, 0, false},        {"vertical_up_to_50", 1, 50, 0, true},
        {"vertical_from_40_to_50", 1, 50, 40, true}, {"vertical_from_50_to_60", 1, 60, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshFrame m(cone, 64, 64, 0.125, 0.125, 0.1, 100);
        std::vector<uint16_t> map(64 * 64, 0);
        if (c.fill == 0)
            m.z->FillLower(m.db, 64, 64, 0, 0, 0.125, 0.125, map.data(), c.angle);
        else
            m.z->FillVertical(m.db, 64, 64, 0, 0, 0.125, 0.125, map.data(), c.angle, c.minAngle);
        // Half way out from the apex the side is 1.5 mm above the apex: 2.5 mm.
        const uint16_t at = map[std::size_t(4.0 / 0.125) * 64 + std::size_t(5.5 / 0.125)];
        if (c.sideSelected) {
            EXPECT_NEAR(at, 25, 1);
        } else {
            EXPECT_EQ(at, 0);
        }
    }
}

TEST(ZBufferFill, UndersideOfAnOverhang) {
    // A column from the bottom carrying a shelf from z = 3 to 4.
    fixtures::Mesh t = fixtures::MakeBox(2, 2, 0, 4, 4, 3);
    fixtures::Append(t, fixtures::MakeBox(1, 1, 3, 7, 5, 4));
    MeshFrame m(t, 64, 48, 0.125, 0.125, 0.25, 40);
    std::vector<uint16_t> under(64 * 48, 0), lower(64 * 48, 0);
    m.z->FillUnderside(m.db, 64, 48, 0, 0, 0.125, 0.125, under.data());
    m.z->FillLower(m.db, 64, 48, 0, 0, 0.125, 0.125, lower.data(), 0);
    auto at = [](const std::vector<uint16_t>& map, double x, double y) {
        return map[std::size_t(y / 0.125) * 64 + std::size_t(x / 0.125)];
    };
    EXPECT_EQ(at(under, 3, 3), 1);      // the column stands on the bottom
    EXPECT_EQ(at(under, 6, 3), 12 + 1); // the shelf's underside, 3 mm up
    EXPECT_EQ(at(under, 7.5, 3), 0);
    EXPECT_EQ(at(lower, 3, 3), 12); // the bottom writes nothing; the shelf face above does
    EXPECT_EQ(at(lower, 6, 3), 12);
}

TEST(ZBufferFill, LayerMaskIsTheFootprintAboveALayer) {
    auto z = Frame(32, 2, 1, 1, 1, 10);
    const uint16_t cells[8] = {0, 1, 5, 10, 11, 0x8000, 3, 4};
    std::copy(cells, cells + 8, z->m_pUpper.get() + 8);
    uint8_t out[8] = {};
    ASSERT_TRUE(z->LayerMask(out, 3));
    // Cells above 3: 5, 10, 11 and 4; 0x8000 reads as negative.
    EXPECT_EQ(out[1], 0b00111001);
    EXPECT_EQ(out[0], 0);
    ASSERT_TRUE(z->LayerMask(out, 10));
    EXPECT_EQ(out[1], 0b00001000);
    std::fill(out, out + 8, 0xAA);
    EXPECT_FALSE(z->LayerMask(out, 11));
    EXPECT_EQ(out[1], 0xAA);
}

struct VolumeCase {
    const char* name;
    fixtures::Mesh mesh;
};

TEST(ZBufferFill, ColumnVolumeOfOverhangFreeSolidsMatchesTheirVolume) {
    const double px = 0.1, t = 0.05;
    const VolumeCase cases[] = {
        {"box", fixtures::MakeBox(1.03, 1.07, 0, 7.01, 5.02, 2.49)},
        {"dome", zbuftest::MakeDome(5, 5, 3.7, 96, 32)},
        {"cone", zbuftest::MakeCone(5, 5, 3.9, 4.3, 96)},
        {"cylinder", fixtures::MakeTube(5, 5, 4.1, 0.0001, 0, 2.2, 96)},
    };
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        MeshFrame m(c.mesh, 128, 104, px, px, t, 200);
        m.Upper();
        float out = 1;
        const double got = m.z->VolumeBetween(out, 0, 0);
        EXPECT_EQ(out, 0);
        double minX, maxX, minY, maxY, minZ, maxZ;
        m.db.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
        // Each column rounds up by less than a layer; each boundary pixel may
        // take or lose up to its whole column.
        const double area = (maxX - minX) * (maxY - minY);
        const double perimeter = 2 * (maxX - minX + maxY - minY);
        const double tolerance = area * t + 0.6 * perimeter * px * maxZ;
        EXPECT_NEAR(got, fixtures::Volume(c.mesh), tolerance);
    }
}

TEST(ZBufferFill, VolumeBetweenHeights) {
    auto z = Frame(32, 4, 0.0423, 0.0423, 0.016, 100);
    z->m_pUpper[5] = 10;
    float out = 1;
    EXPECT_DOUBLE_EQ(z->VolumeBetween(out, 0, 1), 10 * 0.016 * 0.0423 * 0.0423);
    EXPECT_EQ(out, 0);
    // Box columns of 24 layers over 12 pixels: slabs count the layers inside.
    auto box = Frame(32, 4, 0.5, 0.5, 0.125, 100);
    zbuftest::Fill(box->m_pUpper.get(), 32, 1, 2, 3, 8, 24);
    const double cell = 0.5 * 0.5 * 0.125;
    struct Case {
        double z0, z1, layers;
    };
    const Case cases[] = {
        {0, 0, 12 * 24},     {0, 3.0, 12 * 24},  {1.0, 2.0, 12 * 8}, {2.5, 9.0, 12 * 4},
        {4.0, 5.0, 0},       {2.0, 1.0, 12 * 8}, // z1 below z0: everything above z0
        {-5.0, 1.0, 12 * 8},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(box->VolumeBetween(out, c.z0, c.z1), c.layers * cell)
            << c.z0 << ".." << c.z1;
}

TEST(ZBufferFill, OrientationHeightMapOfABox) {
    Database db;
    fixtures::Load(db, fixtures::MakeBox(0, 0, 0, 6, 4, 3));
    CZBuffer z;
    z.FillForOrientation(db, 32, 4, 1.0, 1.0, 1.0, 0, 0, 0, 4);
    float out;
    EXPECT_DOUBLE_EQ(z.VolumeBetween(out, 0, 3), 6 * 4 * 3);
    EXPECT_EQ(z.m_Width, 32);
    EXPECT_EQ(z.m_LayerCount, 4);
}

// A mesh large enough to be filled in parts on several threads gives the
// map that its parts give when each is filled alone and the maps are merged
// by their highest cells; and the volume of the sphere.
TEST(ZBufferFill, OrientationHeightMapOfALargeMeshInParts) {
    const fixtures::Mesh sphere = fixtures::MakeSphere(40, 40, 30, 30, 600, 300); // ~360 000
    ASSERT_GT(sphere.triangles.size(), 300000u);
    Database whole;
    fixtures::Load(whole, sphere);
    CZBuffer z;
    z.FillForOrientation(whole, 96, 81, 1.0, 1.0, 1.0, -5, -5, 0, 72);
    std::vector<uint16_t> merged(96 * 81, 0);
    constexpr int kParts = 7; // each below the size that a thread takes
    for (int part = 0; part < kParts; ++part) {
        fixtures::Mesh piece{sphere.vertices, {}};
        for (std::size_t i = part; i < sphere.triangles.size(); i += kParts)
            piece.triangles.push_back(sphere.triangles[i]);
        Database db;
        fixtures::Load(db, piece);
        CZBuffer alone;
        alone.FillForOrientation(db, 96, 81, 1.0, 1.0, 1.0, -5, -5, 0, 72);
        for (std::size_t i = 0; i < merged.size(); ++i)
            merged[i] = std::max(merged[i], alone.m_pUpper[i]);
    }
    for (std::size_t i = 0; i < merged.size(); ++i)
        ASSERT_EQ(z.m_pUpper[i], merged[i]) << "cell " << i;
    float out;
    // The volume under the upper surface: the sphere and the column below
    // its upper half, 4/3 pi r^3 / 2 + pi r^2 * (r + 0) for centre height r.
    const double expected = 2.0 / 3 * M_PI * 30 * 30 * 30 + M_PI * 30 * 30 * 30;
    EXPECT_NEAR(z.VolumeBetween(out, 0, 72), expected, 0.02 * expected);
}

// A mesh whose corners are moved onto a grid of `step` mm, as the
// orientation search moves its model before turning it: edges and corners
// then fall exactly on cell centres and on each other's rows.
fixtures::Mesh OnGrid(fixtures::Mesh mesh, float step) {
    for (Vertex& v : mesh.vertices) {
        v.x = std::round(v.x / step) * step;
        v.y = std::round(v.y / step) * step;
        v.z = std::round(v.z / step) * step;
    }
    return mesh;
}

// The orientation map's own fill (each corner put into map space once,
// triangles without a cell centre passed over, those whose rows hold one
// centre scanned on that row alone) writes the cells that the general scan
// writes for the same triangles, polygon by polygon: rows of pixel sizes and
// origins that put corners on, beside and between row centres, meshes
// reaching out of the frame and below the bottom, meshes of triangles
// smaller than a cell with corners on grids that put them on centres and
// half rows, triangles referring to vertices the model lacks or with a
// corner that is not a number (which write nothing), on one thread, on the
// slicer's part threads and on a team of the search's.
TEST(ZBufferFill, OrientationMapEqualsTheGeneralScan) {
    struct Row {
        const char* name;
        fixtures::Mesh mesh;
        int width, height;
        double pixelX, pixelY, layer, originX, originY, bottom;
        bool corrupt = false; // every 37th triangle spoilt
    };
    const Row rows[] = {
        {"small_torus_1mm", geomtest::MakeTorus(20, 18, 6, 12, 5, 90, 40), 64, 40, 1.0, 1.0, 1.0,
         0.0, 0.0, 0.0},
        {"small_torus_odd_pixels", geomtest::MakeTorus(20, 18, 6, 12, 5, 90, 40), 96, 70, 0.7, 0.55,
         0.3, 0.13, -0.21, 0.4},
        {"out_of_the_frame_and_below_the_bottom", geomtest::MakeTorus(3, 30, 1, 14, 6, 120, 50), 32,
         24, 1.0, 1.0, 0.5, 0.25, 0.5, 0.0},
        {"large_torus_on_threads", geomtest::MakeTorus(40, 40, 16, 25, 10, 400, 200), 96, 96, 1.0,
         1.0, 1.0, -5.0, -5.0, 0.0},
        {"sphere_on_row_centres", fixtures::MakeSphere(10.5, 10.5, 8, 6.5, 64, 32), 32, 24, 1.0,
         1.0, 0.25, 0.0, 0.0, 0.0},
        {"small_triangles_on_a_quarter_grid",
         OnGrid(fixtures::MakeSphere(16, 12, 9, 8.5, 160, 80), 0.25f), 32, 24, 1.0, 1.0, 1.0, 0.0,
         0.0, 0.0},
        {"small_triangles_on_the_search_grid",
         OnGrid(geomtest::MakeTorus(30, 28, 9, 20, 6, 300, 120), 0.9f), 64, 56, 1.0, 1.0, 1.0, 0.0,
         0.0, 0.0},
        {"spoilt_triangles", OnGrid(geomtest::MakeTorus(30, 28, 9, 20, 6, 300, 120), 0.9f), 64, 56,
         1.0, 1.0, 1.0, 0.0, 0.0, 0.0, true},
    };
    slicerparallel::LoopTeam team(2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Database db;
        fixtures::Load(db, row.mesh);
        constexpr int32_t kSpoilt = 37;
        if (row.corrupt)
            for (int32_t k = 0; k < db.m_nTriangles; k += kSpoilt) {
                Triangle& t = db.m_pTriangles[k];
                if (k % 3 == 0)
                    t.i1 = -1 - k;
                else if (k % 3 == 1)
                    t.i2 = db.m_nVertices + k;
                else
                    db.m_pVertices[t.i0].y = std::numeric_limits<float>::quiet_NaN();
            }
        CZBuffer fast, onTeam;
        fast.FillForOrientation(db, row.width, row.height, row.pixelX, row.pixelY, row.layer,
                                row.originX, row.originY, row.bottom, 64);
        onTeam.FillForOrientation(db, row.width, row.height, row.pixelX, row.pixelY, row.layer,
                                  row.originX, row.originY, row.bottom, 64, &team);
        auto general = zbuftest::Frame(row.width, row.height, row.pixelX, row.pixelY, row.layer, 64,
                                       row.bottom);
        general->m_FillMode = CZBuffer::kFillUpper;
        int written = 0;
        for (std::size_t i = 0; i < row.mesh.triangles.size(); ++i) {
            if (row.corrupt && i % kSpoilt == 0)
                continue;
            const auto& t = row.mesh.triangles[i];
            ZBufPolygon p;
            p.count = 3;
            for (int k = 0; k < 3; ++k) {
                const Vertex& v = row.mesh.vertices[std::size_t(t[std::size_t(k)])];
                p.v[k] = {(v.x - row.originX) / row.pixelX,
                          (SnapToRowCentre(v.y, row.originY, row.pixelY) - row.originY) /
                              row.pixelY,
                          double(v.z)};
            }
            general->ScanPolygon(p, row.width, row.height, general->m_pUpper.get());
        }
        for (int i = 0; i < row.width * row.height; ++i) {
            written += general->m_pUpper[std::size_t(i)] != 0;
            ASSERT_EQ(fast.m_pUpper[std::size_t(i)], general->m_pUpper[std::size_t(i)])
                << "cell " << i;
            ASSERT_EQ(onTeam.m_pUpper[std::size_t(i)], general->m_pUpper[std::size_t(i)])
                << "cell " << i << " on the team";
        }
        EXPECT_GT(written, 50);
    }
}

// The upper fill of a large mesh on a coarse frame (a placement's) runs in
// parts on several threads, each into a map of its own, merged cell by cell;
// on a fine frame one thread fills it. Either way each cell holds what the
// general scan gives polygon by polygon, in the upper and the conservative
// modes. Grid corners are put into map space through tables of the grid
// numbers; the general scan here works every corner out on its own.
TEST(ZBufferFill, UpperFillInPartsEqualsTheGeneralScan) {
    struct Row {
        const char* name;
        fixtures::Mesh mesh;
        int width, height;
        double pixel, originX, originY;
        int mode;
        double gridStep; // > 0: the mesh on the slicing grid, as a preparation fills it
        double bottom = 0.0;
        // > 0: the lower fill of the down-facing triangles no steeper than
        // this (degrees) from the horizontal
        double lowerAngle = 0.0;
    };
    const fixtures::Mesh smallTorus = geomtest::MakeTorus(20, 18, 6, 12, 5, 90, 40);
    const fixtures::Mesh torus = geomtest::MakeTorus(40, 40, 16, 25, 10, 400, 200);
    const Row rows[] = {
        {"coarse_frame_on_threads", torus, 96, 96, 1.0, -5.0, -5.0, CZBuffer::kFillUpper, 0},
        {"coarse_frame_conservative", torus, 160, 150, 0.55, -3.1, -2.7,
         CZBuffer::kFillConservative, 0},
        {"fine_frame_on_one_thread", torus, 640, 640, 0.14, -5.0, -5.0, CZBuffer::kFillUpper, 0},
        // Grid corners: most triangles are passed over from their grid
        // numbers; corners near row centres move off them.
        {"grid_coarse_frame", torus, 96, 96, 1.0, -5.0, -5.0, CZBuffer::kFillUpper, 0.01},
        {"grid_coarse_frame_odd_pitch", torus, 110, 120, 0.83, -3.07, -4.41, CZBuffer::kFillUpper,
         0.0125},
        {"grid_frame_origin_inside_the_model", torus, 90, 90, 0.9, 3.3, 17.2, CZBuffer::kFillUpper,
         0.02},
        {"grid_fine_frame", torus, 640, 640, 0.14, -5.0, -5.0, CZBuffer::kFillUpper, 0.035},
        {"grid_underside", torus, 100, 100, 0.97, -5.3, -5.6, CZBuffer::kFillUnderside, 0.01},
        {"grid_conservative", smallTorus, 64, 60, 0.7, -1.3, -0.9, CZBuffer::kFillConservative,
         0.015},
        // Corners below the bottom raise nothing; those above it by a part
        // of a layer round up.
        {"grid_above_a_raised_bottom", smallTorus, 62, 58, 0.73, -1.1, -0.7, CZBuffer::kFillUpper,
         0.0125, 4.3},
        {"grid_lower_fill", smallTorus, 60, 60, 0.77, -1.3, -1.6, CZBuffer::kFillUpper, 0.01, 0.0,
         60.0},
        // More grid numbers than corners: each corner is worked out on its own.
        {"grid_steps_finer_than_the_mesh", smallTorus, 70, 60, 0.6, -1.2, -1.4,
         CZBuffer::kFillUpper, 0.0007},
    };
    ASSERT_GT(torus.triangles.size(), 2u * 65536);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Database db;
        fixtures::Load(db, row.mesh);
        if (row.gridStep > 0) {
            double b[6];
            db.GetBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
            db.m_dOriginX = b[0];
            db.m_dOriginY = b[2];
            db.QuantizeVertices(float(row.gridStep), float(row.gridStep), float(row.gridStep),
                                float(row.gridStep));
            ASSERT_TRUE(db.m_pGridVertices);
        }
        auto filled =
            zbuftest::Frame(row.width, row.height, row.pixel, row.pixel, 0.5, 64, row.bottom);
        auto general =
            zbuftest::Frame(row.width, row.height, row.pixel, row.pixel, 0.5, 64, row.bottom);
        filled->m_FillMode = general->m_FillMode = row.mode;
        const double steepest = std::tan(row.lowerAngle * M_PI / 180);
        if (row.lowerAngle > 0)
            filled->FillLower(db, row.width, row.height, row.originX, row.originY, row.pixel,
                              row.pixel, filled->m_pUpper.get(), row.lowerAngle);
        else if (row.mode == CZBuffer::kFillUnderside)
            filled->FillUnderside(db, row.width, row.height, row.originX, row.originY, row.pixel,
                                  row.pixel, filled->m_pUpper.get());
        else
            filled->FillUpper(db, row.width, row.height, row.originX, row.originY, row.pixel,
                              row.pixel, filled->m_pUpper.get());
        for (int32_t i = 0; i < db.m_nTriangles; ++i) {
            const Triangle& t = db.m_pTriangles[i];
            if ((row.mode == CZBuffer::kFillUnderside || row.lowerAngle > 0) && !(t.nz < 0))
                continue;
            const double nz2 = double(t.nz) * t.nz;
            if (row.lowerAngle > 0 &&
                (double(t.nx) * t.nx + double(t.ny) * t.ny) / nz2 > steepest * steepest)
                continue;
            ZBufPolygon p;
            p.count = 3;
            const int32_t corner[3] = {t.i0, t.i1, t.i2};
            for (int k = 0; k < 3; ++k) {
                double x, y, z;
                if (row.gridStep > 0) {
                    const GridVertex& g = db.m_pGridVertices[corner[k]];
                    x = db.GridToX(g.ix), y = db.GridToY(g.iy), z = db.GridToZ(g.iz);
                } else {
                    const Vertex& v = db.m_pVertices[corner[k]];
                    x = v.x, y = v.y, z = v.z;
                }
                p.v[k] = {(x - row.originX) / row.pixel,
                          (SnapToRowCentre(y, row.originY, row.pixel) - row.originY) / row.pixel,
                          z};
            }
            general->ScanPolygon(p, row.width, row.height, general->m_pUpper.get());
        }
        int written = 0, wrong = 0;
        for (int i = 0; i < row.width * row.height; ++i) {
            written += general->m_pUpper[std::size_t(i)] != 0;
            wrong += filled->m_pUpper[std::size_t(i)] != general->m_pUpper[std::size_t(i)];
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(written, 500);
    }
}

} // namespace

} // namespace z_buffer_fill_test
