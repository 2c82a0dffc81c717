#include "MeshFixtures.h"
#include "SolidSlicer/Database.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <tuple>
#include <vector>

namespace weld_test {

namespace {

// Two triangles over the unit square, sharing the diagonal.
fixtures::Mesh TwoTriangles(float z = 0) {
    fixtures::Mesh m;
    m.vertices = {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}};
    m.triangles = {{0, 1, 2}, {0, 2, 3}};
    return m;
}

TEST(Weld, SharedEdgeGivesFourPoints) {
    Database db;
    fixtures::Load(db, TwoTriangles());
    ASSERT_EQ(db.m_nVertices, 6);
    db.QuantizeVertices(0.1f, 0.1f, 0.1f, 0.1f);
    EXPECT_EQ(db.m_nVertices, 4);
    EXPECT_EQ(db.m_nTriangles, 2);
    EXPECT_FALSE(db.m_pVertices);
    EXPECT_EQ(db.m_dGridStepX, double(0.1f));
    // Triangles still name their corners.
    EXPECT_EQ(db.m_pTriangles[0].i0, db.m_pTriangles[1].i0);
    EXPECT_EQ(db.m_pTriangles[0].i2, db.m_pTriangles[1].i1);
}

TEST(Weld, RoundingToTheGrid) {
    struct Row {
        const char* name;
        float x, z, keepAbove;
        uint16_t ix, iz;
    } rows[] = {
        {"origin", 0.0f, 0.0f, 0.03f, 0, 0},
        {"below_half_step", 0.04f, 0.0f, 0.03f, 0, 0},
        {"above_half_step", 0.06f, 0.0f, 0.03f, 1, 0},
        {"below_origin_clamps", -5.0f, -1.0f, 0.03f, 0, 0},
        {"lifted_off_the_bottom", 0.0f, 0.012f, 0.01f, 0, 1},
        {"too_low_to_lift", 0.0f, 0.004f, 0.01f, 0, 0},
        {"no_lift_when_keep_not_below_step", 0.0f, 0.012f, 0.03f, 0, 0},
        {"wraps_past_the_grid", 6553.7f, 0.0f, 0.03f, 1, 0},
    };
    for (const Row& row : rows) {
        fixtures::Mesh m;
        m.vertices = {{row.x, 0, row.z}, {100, 0, 0}, {0, 100, 0}};
        m.triangles = {{0, 1, 2}};
        Database db;
        fixtures::Load(db, m);
        db.m_dOriginX = 0;
        db.m_dOriginY = 0;
        db.QuantizeVertices(0.1f, 0.1f, 0.03f, row.keepAbove);
        const Triangle& t = db.m_pTriangles[0];
        const GridVertex& g = db.m_pGridVertices[t.i0];
        EXPECT_EQ(g.ix, row.ix) << row.name;
        EXPECT_EQ(g.iz, row.iz) << row.name;
    }
}

TEST(Weld, VerticesAreDistinctAndSortedByZYX) {
    Database db;
    fixtures::Mesh mesh = fixtures::MakeSphere(0, 0, 5, 5, 32, 16);
    fixtures::Load(db, mesh);
    db.m_dOriginX = -5;
    db.m_dOriginY = -5;
    db.QuantizeVertices(0.01f, 0.01f, 0.01f, 0.01f);
    EXPECT_EQ(db.m_nVertices, int(mesh.vertices.size()));
    EXPECT_EQ(db.m_nTriangles, int(mesh.triangles.size()));
    for (int32_t i = 1; i < db.m_nVertices; ++i) {
        const GridVertex &a = db.m_pGridVertices[i - 1], &b = db.m_pGridVertices[i];
        EXPECT_LT(std::make_tuple(a.iz, a.iy, a.ix), std::make_tuple(b.iz, b.iy, b.ix)) << i;
    }
    // Every edge of a closed welded mesh is used by exactly two triangles,
    // once in each direction: V - E + F = 2 for a sphere.
    std::set<std::pair<int, int>> edges;
    for (int32_t i = 0; i < db.m_nTriangles; ++i) {
        const Triangle& t = db.m_pTriangles[i];
        for (auto e : {std::pair{t.i0, t.i1}, std::pair{t.i1, t.i2}, std::pair{t.i2, t.i0}})
            EXPECT_TRUE(edges.insert(e).second) << "edge used twice in one direction";
    }
    for (auto [a, b] : edges)
        EXPECT_TRUE(edges.count({b, a})) << a << "-" << b;
    EXPECT_EQ(db.m_nVertices - int(edges.size()) / 2 + db.m_nTriangles, 2);
}

// Large meshes weld in parts on threads: the welded points, the triangles'
// corners and the triangles kept are what a brute-force weld of the same
// grid points gives (each corner snapped by the rounding rule, the distinct
// points ranked in (iz, iy, ix) order, triangles with three distinct points
// kept in their order). Rows: a fine grid that keeps every point apart, a
// coarse one that merges many and collapses triangles, and coarser ones
// whose grid cells are few beside the points (welded on a dense array of the
// box's cells instead of a sort).
TEST(Weld, LargeMeshInPartsGivesTheBruteForceWeld) {
    struct Row {
        const char* name;
        float step;
    } rows[] = {{"fine", 0.001f}, {"coarse", 0.2f}, {"dense", 0.3f}, {"denser", 0.9f}};
    // 400 x 200 facets around, each with three corners of its own: about half
    // a million vertices before the weld, several parts' worth.
    const fixtures::Mesh mesh = fixtures::MakeSphere(12, 12, 12, 10, 400, 200);
    for (const Row& row : rows) {
        Database db;
        fixtures::Load(db, mesh);
        ASSERT_GT(db.m_nVertices, 4 * 65536) << row.name;
        db.m_dOriginX = 0;
        db.m_dOriginY = 0;
        using Point = std::tuple<uint16_t, uint16_t, uint16_t>; // iz, iy, ix
        auto snap = [&](float v) { return uint16_t(uint64_t(double(v) / double(row.step) + 0.5)); };
        std::vector<std::array<Point, 3>> corners;
        std::set<Point> distinct;
        for (int32_t i = 0; i < db.m_nTriangles; ++i) {
            const Triangle& t = db.m_pTriangles[i];
            std::array<Point, 3> c;
            int k = 0;
            for (int32_t v : {t.i0, t.i1, t.i2}) {
                const Vertex& p = db.m_pVertices[v];
                c[std::size_t(k++)] = {snap(p.z), snap(p.y), snap(p.x)};
            }
            for (const Point& q : c)
                distinct.insert(q);
            corners.push_back(c);
        }
        db.QuantizeVertices(row.step, row.step, row.step, row.step);
        ASSERT_EQ(db.m_nVertices, int32_t(distinct.size())) << row.name;
        int32_t rank = 0;
        for (const Point& q : distinct) {
            const GridVertex& g = db.m_pGridVertices[rank++];
            ASSERT_EQ(Point(g.iz, g.iy, g.ix), q) << row.name << " point " << rank - 1;
        }
        std::vector<std::array<Point, 3>> kept;
        for (const auto& c : corners)
            if (c[0] != c[1] && c[1] != c[2] && c[2] != c[0])
                kept.push_back(c);
        if (row.step > 0.1f)
            EXPECT_LT(kept.size(), corners.size()) << row.name << ": nothing collapsed";
        ASSERT_EQ(db.m_nTriangles, int32_t(kept.size())) << row.name;
        for (int32_t i = 0; i < db.m_nTriangles; ++i) {
            const Triangle& t = db.m_pTriangles[i];
            int k = 0;
            for (int32_t v : {t.i0, t.i1, t.i2}) {
                const GridVertex& g = db.m_pGridVertices[v];
                ASSERT_EQ(Point(g.iz, g.iy, g.ix), kept[std::size_t(i)][std::size_t(k++)])
                    << row.name << " triangle " << i;
            }
        }
    }
}

TEST(Weld, CollapsedTrianglesAreDropped) {
    fixtures::Mesh m = TwoTriangles();
    m.vertices.push_back({5, 5, 0});
    m.vertices.push_back({5.01f, 5, 0});
    m.vertices.push_back({5, 5.01f, 0});
    m.triangles.push_back({4, 5, 6}); // collapses to one grid point
    Database db;
    fixtures::Load(db, m);
    db.QuantizeVertices(0.1f, 0.1f, 0.1f, 0.1f);
    EXPECT_EQ(db.m_nTriangles, 2);

    // When every triangle collapses none is removed.
    fixtures::Mesh tiny;
    tiny.vertices = {{0, 0, 0}, {0.01f, 0, 0}, {0, 0.01f, 0}};
    tiny.triangles = {{0, 1, 2}};
    Database all;
    fixtures::Load(all, tiny);
    all.QuantizeVertices(0.1f, 0.1f, 0.1f, 0.1f);
    EXPECT_EQ(all.m_nTriangles, 1);
    EXPECT_EQ(all.m_nVertices, 1);
}

// Most triangles of a large mesh collapse: the array is cut short where it
// lies, and the kept ones are exactly the others, in their order, whatever
// the pages past them became.
TEST(Weld, ManyCollapsedTrianglesLeaveTheRestIntact) {
    // Large tables are closed up in parts on threads: the kept triangles
    // must come out whole and in their order whatever the parts hold.
    struct Row {
        int big, tiny; // kept triangles, and collapsed ones after each
    };
    for (const Row row : {Row{4000, 3}, Row{60000, 3}, Row{160000, 1}}) {
        SCOPED_TRACE(row.big);
        fixtures::Mesh m;
        for (int k = 0; k < row.big; ++k) {
            // A triangle of grid points (k, 0, 2r), (k + 1, 0, 2r),
            // (k, 1, 2r + 1) on a grid of 0.5 (k taken modulo 20000, r the
            // row of 20000), then tiny ones at one grid point each.
            const int column = k % 20000, r = k / 20000;
            const float x = 0.5f * float(column), z = float(r);
            const int base = int(m.vertices.size());
            m.vertices.push_back({x, 0, z});
            m.vertices.push_back({x + 0.5f, 0, z});
            m.vertices.push_back({x, 0.5f, z + 0.5f});
            m.triangles.push_back({base, base + 1, base + 2});
            for (int t = 0; t < row.tiny; ++t) {
                const float y = 5.0f + 3.0f * float(t);
                const int at = int(m.vertices.size());
                m.vertices.push_back({x + 0.01f, y, z});
                m.vertices.push_back({x + 0.02f, y, z});
                m.vertices.push_back({x + 0.01f, y + 0.01f, z});
                m.triangles.push_back({at, at + 1, at + 2});
            }
        }
        Database db;
        fixtures::Load(db, m);
        db.QuantizeVertices(0.5f, 0.5f, 0.5f, 0.5f);
        ASSERT_EQ(db.m_nTriangles, row.big);
        int wrong = 0;
        for (int k = 0; k < row.big; ++k) {
            const Triangle& t = db.m_pTriangles[k];
            const uint16_t column = uint16_t(k % 20000), layer = uint16_t(2 * (k / 20000));
            const GridVertex expected[3] = {{column, 0, layer},
                                            {uint16_t(column + 1), 0, layer},
                                            {column, 1, uint16_t(layer + 1)}};
            const int32_t corners[3] = {t.i0, t.i1, t.i2};
            for (int c = 0; c < 3; ++c) {
                const GridVertex& g = db.m_pGridVertices[corners[c]];
                wrong += g.ix != expected[c].ix || g.iy != expected[c].iy || g.iz != expected[c].iz;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Weld, RegriddingRescalesWithTheDatabasesOwnSteps) {
    Database db;
    fixtures::Load(db, fixtures::MakeBox(0, 0, 0, 1, 2, 3));
    db.QuantizeVertices(0.1f, 0.1f, 0.1f, 0.1f);
    std::vector<GridVertex> before(db.m_pGridVertices.get(),
                                   db.m_pGridVertices.get() + db.m_nVertices);
    // Another model quantised meanwhile must not disturb this one.
    Database other;
    fixtures::Load(other, TwoTriangles());
    other.QuantizeVertices(0.7f, 0.7f, 0.7f, 0.7f);
    db.QuantizeVertices(0.05f, 0.05f, 0.05f, 0.05f);
    ASSERT_EQ(db.m_nVertices, int(before.size()));
    for (int32_t i = 0; i < db.m_nVertices; ++i) {
        EXPECT_EQ(db.m_pGridVertices[i].ix, 2 * before[i].ix);
        EXPECT_EQ(db.m_pGridVertices[i].iy, 2 * before[i].iy);
        EXPECT_EQ(db.m_pGridVertices[i].iz, 2 * before[i].iz);
    }
}

TEST(Weld, FlatAndSmallTriangleFilters) {
    Database flat;
    fixtures::Load(flat, fixtures::MakeBox(0, 0, 0, 1, 1, 1));
    flat.QuantizeVertices(0.1f, 0.1f, 0.1f, 0.1f);
    flat.RemoveFlatTriangles();
    EXPECT_EQ(flat.m_nTriangles, 8) << "top and bottom go, the walls stay";

    struct Row {
        const char* name;
        int big, small;
        int expected;
    } rows[] = {
        {"drops_the_small", 4, 2, 4},
        {"keeps_all_when_too_few_would_stay", 1, 20, 21},
        {"keeps_all_when_none_is_small", 3, 0, 3},
    };
    for (const Row& row : rows) {
        fixtures::Mesh m;
        for (int i = 0; i < row.big + row.small; ++i) {
            const float size = i < row.big ? 1.0f : 0.02f;
            const float x = 3.0f * i;
            const int base = int(m.vertices.size());
            m.vertices.push_back({x, 0, 0});
            m.vertices.push_back({x + size, 0, 0});
            m.vertices.push_back({x, size, size});
            m.triangles.push_back({base, base + 1, base + 2});
        }
        Database db;
        fixtures::Load(db, m);
        db.m_dGridStepX = db.m_dGridStepY = 0.1;
        db.RemoveSmallTriangles();
        EXPECT_EQ(db.m_nTriangles, row.expected) << row.name;
    }
    // The squared area by Heron's product, from float or grid vertices.
    Database db;
    fixtures::Load(db, TwoTriangles());
    EXPECT_NEAR(db.SquaredTriangleArea(db.m_pTriangles[0]), 0.25, 1e-9);
    db.QuantizeVertices(0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_NEAR(db.SquaredTriangleArea(db.m_pTriangles[0]), 0.25, 1e-9);
}

TEST(Database, CopyScaleAndTriangles) {
    Database source(7);
    fixtures::Load(source, fixtures::MakeBox(0, 0, 0, 1, 1, 1));
    source.m_pszPath = "/models/box.stl";
    source.m_bCheckPass = 1;
    Database copy(3);
    copy.Copy(source);
    EXPECT_EQ(copy.m_nTriangles, 12);
    EXPECT_EQ(copy.m_nVertices, 36);
    EXPECT_EQ(copy.m_pszPath, source.m_pszPath);
    EXPECT_EQ(copy.m_bCheckPass, 1);
    EXPECT_EQ(copy.m_nProgressId, 3);
    copy.Scale(2, 3, 4);
    EXPECT_EQ(copy.m_pVertices[35].x, 2 * source.m_pVertices[35].x);
    EXPECT_EQ(copy.m_pVertices[35].z, 4 * source.m_pVertices[35].z);

    auto replacement = std::make_unique<Triangle[]>(1);
    replacement[0] = {0, 0, 1, 0, 1, 2};
    auto old = copy.SetTriangles(std::move(replacement), 1);
    EXPECT_EQ(copy.m_nTriangles, 1);
    EXPECT_EQ(old[11].i2, source.m_pTriangles[11].i2);
}

} // namespace

} // namespace weld_test
