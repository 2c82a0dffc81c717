// The insertion heights and their per-layer rule, against brute-force
// erosions, the slope limit's own local rule run to its end, and a flat
// underside whose heights are known.
#include "MeshFixtures.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/SliceProperties.h"
#include "ZBuffer.h"
#include "ZBufferTestFrames.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace z_buffer_insertion_test {

namespace {

using zbuftest::Fill;
using zbuftest::Frame;

// Takes the cell count from the frame, not from the map, so the map must hold at least width times
// height cells.
std::vector<uint16_t> CopyInsertionDepths(const uint16_t* map, const CZBuffer& z) {
    return std::vector<uint16_t>(map, map + std::size_t(z.m_Width) * z.m_Height);
}

// A linear congruential generator modulo 2^32. Each test seeds it with a constant, so a failing
// trial can be run again with the same numbers.
struct Lcg {
    uint32_t seed;
    uint32_t Next() {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so only the upper half is
        // handed out. Results lie in 0 .. 65535, enough to index the small maps here by remainder.
        return seed >> 16;
    }
};

// ---- Kernels ----

struct KernelCase {
    const char* name;
    // Semi-axes of the ellipsoid along the columns, along the rows and in height.
    double a, b, c;   // mm
    double px, py, t; // mm
    // Whether the build is expected to succeed. A semi-axis that is too small makes it return
    // false.
    bool built;
};

TEST(ZBufferInsertion, KernelHoldsTheLatticePointsInsideTheEllipse) {
    const KernelCase cases[] = {
        {"round", 1.0, 1.0, 1.0, 0.25, 0.25, 0.1, true},
        {"rectangular_pixels", 0.5, 0.5, 0.5, 0.042, 0.085, 0.028, true},
        {"flat_and_wide", 0.8, 0.3, 0.2, 0.05, 0.05, 0.05, true},
        {"radius_on_the_lattice", 0.5, 0.5, 0.5, 0.1, 0.1, 0.1, true},
        {"below_the_smallest_radius", 0.009, 0.5, 0.5, 0.1, 0.1, 0.1, false},
        {"no_height", 0.5, 0.5, 0.005, 0.1, 0.1, 0.1, false},
    };
    for (const KernelCase& k : cases) {
        SCOPED_TRACE(k.name);
        auto z = Frame(64, 64, k.px, k.py, k.t, 100);
        // Starts with one cell in it, so that the check for an empty kernel after a refused build
        // shows that the old contents were cleared.
        std::vector<KernelCell> kernel = {{1, 1, 1, 1}};
        ASSERT_EQ(z->BuildEllipsoidKernel(k.a, k.b, k.c, kernel), k.built);
        if (!k.built) {
            EXPECT_TRUE(kernel.empty());
            continue;
        }
        // Lattice points strictly inside, counted over a generous range.
        int inside = 0;
        // The longer semi-axis in pixels plus a margin. With 0.5 mm and pixels of 0.042 mm that is
        // 11 + 5 = 16, while the ellipse itself ends before column 12.
        const int span = int(std::max(k.a / k.px, k.b / k.py)) + 5;
        // The comparison is strict, so a point on the rim does not count: with a radius of 0.5 and
        // pixels of 0.1, column 5 of row 0 gives exactly 1 and stays out.
        for (int dx = -span; dx <= span; ++dx)
            for (int dy = -span; dy <= span; ++dy)
                inside += std::pow(dx * k.px / k.a, 2) + std::pow(dy * k.py / k.b, 2) < 1;
        ASSERT_EQ(int(kernel.size()), inside);
        int highest = 0;
        for (std::size_t i = 0; i < kernel.size(); ++i) {
            // Copies: the packed fields may sit unaligned.
            const int dx = kernel[i].dx, dy = kernel[i].dy, offset = kernel[i].offset;
            // The offset is the step in a row-by-row map as wide as the frame, 64 cells here. A
            // kernel therefore fits only maps of the width it was built for.
            EXPECT_EQ(offset, dx + dy * 64);
            highest = std::max<int>(highest, kernel[i].height);
            // Strictly rising order also rules out repeated cells, so the count checked above
            // cannot be reached by listing a point twice.
            if (i > 0) { // by column, then row
                const int pdx = kernel[i - 1].dx, pdy = kernel[i - 1].dy;
                EXPECT_TRUE(pdx < dx || (pdx == dx && pdy < dy));
            }
        }
        // The peak stands over the centre and is rounded to the nearest layer: 0.5 mm in layers of
        // 0.028 mm is 17.86, giving 18.
        EXPECT_EQ(highest, int(k.c / k.t + 0.5));
    }
}

// ---- Erosions ----

// target = source; every non-empty source cell (every cell, with fromEmpty)
// lowers the cells under the kernel standing on it, written as a scatter.
std::vector<uint16_t> ReferenceErode(const std::vector<uint16_t>& source, int W, int H,
                                     const std::vector<KernelCell>& kernel, bool fromEmpty) {
    // Heights are read from the source and lowered in the copy, so a lowered cell never lowers
    // others in turn and the scan order does not matter.
    std::vector<uint16_t> target = source;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            const int a = source[r * W + c];
            if (a == 0 && !fromEmpty)
                continue;
            for (const KernelCell& e : kernel) {
                // Row and column are checked separately. Adding the packed offset instead would
                // let a kernel at the right edge spill into the next row.
                const int rr = r + e.dy, cc = c + e.dx;
                if (rr < 0 || rr >= H || cc < 0 || cc >= W)
                    continue;
                uint16_t& t = target[rr * W + cc];
                // Stops at 0 instead of wrapping below it: a source of 12 under a kernel height of
                // 5 allows 7, a source of 5 allows 0. With fromEmpty an empty source cell
                // therefore clears everything under its kernel.
                t = e.height >= a ? 0 : std::min<int>(t, a - e.height);
            }
        }
    return target;
}

TEST(ZBufferInsertion, ErosionsMatchAScatterOfTheKernel) {
    Lcg rng{99};
    for (int trial = 0; trial < 16; ++trial) {
        SCOPED_TRACE(trial);
        const int W = 64, H = 40;
        const bool rectangular = trial % 2;
        auto z = Frame(W, H, 0.1, rectangular ? 0.2 : 0.1, 0.1, 200);
        std::vector<KernelCell> kernel;
        // Kernel peaks run from 6 to 12 layers against source heights of 1 to 60, so some cells
        // are cut to 0 and others only lowered.
        const double radius = 0.3 + 0.1 * (trial % 4);
        ASSERT_TRUE(z->BuildEllipsoidKernel(radius, radius * 1.3, radius * 2, kernel));
        std::vector<uint16_t> source(W * H, 0);
        for (int k = 0; k < 12; ++k) {
            const int r = int(rng.Next() % H), c = int(rng.Next() % W);
            Fill(source.data(), W, r, std::min(r + int(rng.Next() % 15), H - 1), c,
                 std::min(c + int(rng.Next() % 20), W - 1), uint16_t(1 + rng.Next() % 60));
        }
        for (bool fromEmpty : {false, true}) {
            // The filler is higher than any source cell, so a cell that the erosion forgets to
            // write shows up in the comparison.
            std::vector<uint16_t> target(W * H, 12345);
            if (fromEmpty)
                z->ErodeByKernelAll(kernel, target.data(), source.data());
            else
                z->ErodeByKernel(kernel, target.data(), source.data());
            ASSERT_EQ(target, ReferenceErode(source, W, H, kernel, fromEmpty)) << fromEmpty;
        }
    }
}

// ---- Slope limit ----

// The local rule run to its end in plain raster order: a cell that takes part
// drops to its lowest taking-part neighbour plus that neighbour's rise, and
// pulls down every neighbour standing more than its rise above it.
void ReferenceLimitSlope(std::vector<uint16_t>& V, const std::vector<uint16_t>& M,
                         const std::vector<uint16_t>& U, int W, int H, const SlopeStep* table) {
    // Taking part depends on the two maps that stay fixed, not on the height being limited. A cell
    // of height 0 can thus take part through its upper cell and pull its neighbours down.
    auto part = [&](int i) { return M[i] != 0 || U[i] != 0; };
    // Cells only ever go down and cannot pass 0, so the passes come to an end. Changes are made in
    // place, and later cells of the same pass already see them.
    for (bool changed = true; changed;) {
        changed = false;
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                const int i = r * W + c;
                if (!part(i))
                    continue;
                int lowest = -1;
                for (int k = 0; k < 8; ++k) {
                    const int rr = r + table[k].dy, cc = c + table[k].dx;
                    // A rise of 0 switches a direction off; it does not demand a level surface.
                    // When every rise is 0, no neighbour is found and the map stays as it is.
                    if (table[k].rise == 0 || rr < 0 || rr >= H || cc < 0 || cc >= W ||
                        !part(rr * W + cc))
                        continue;
                    if (lowest < 0 ||
                        V[rr * W + cc] < V[(r + table[lowest].dy) * W + c + table[lowest].dx])
                        lowest = k;
                }
                if (lowest < 0)
                    continue;
                const int b = V[(r + table[lowest].dy) * W + c + table[lowest].dx];
                // With a lowest neighbour at 30 and a rise of 3, a cell at 90 drops to 33, while
                // one at 33 or less stays.
                if (b < V[i] && table[lowest].rise < V[i] - b) {
                    V[i] = uint16_t(b + table[lowest].rise);
                    changed = true;
                }
                // The lowest neighbour need not be the tightest one, because rises differ by
                // direction. Pushing the limit outwards from each cell covers the other directions
                // as well.
                for (int k = 0; k < 8; ++k) {
                    const int rr = r + table[k].dy, cc = c + table[k].dx;
                    if (table[k].rise == 0 || rr < 0 || rr >= H || cc < 0 || cc >= W ||
                        !part(rr * W + cc))
                        continue;
                    uint16_t& e = V[rr * W + cc];
                    if (e > V[i] + table[k].rise) {
                        // The sum is below the height the cell already holds, so the cast loses
                        // nothing.
                        e = uint16_t(V[i] + table[k].rise);
                        changed = true;
                    }
                }
            }
    }
}

TEST(ZBufferInsertion, SlopeLimitMatchesItsLocalRule) {
    Lcg rng{4242};
    const double angles[] = {30, 45, 60, 75, 0};
    int limited = 0; // trials in which the limit lowered something
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        const int W = 48, H = 32;
        auto z = Frame(W, H, 0.05, trial % 3 == 0 ? 0.1 : 0.05, 0.028, 500);
        z->m_SlopeDeg = angles[trial % 5];
        // asin(1) is a quarter turn, so this is degrees times pi / 180. Degrees and radians are
        // separate fields, and both are set before the table is built.
        z->m_SlopeRad = z->m_SlopeDeg * std::asin(1.0) / 90;
        z->BuildSlopeTable();
        std::vector<uint16_t> V(W * H, 0), M(W * H, 0);
        for (int k = 0; k < 14; ++k) {
            const int r = int(rng.Next() % H), c = int(rng.Next() % W);
            const int r1 = std::min(r + int(rng.Next() % 12), H - 1);
            const int c1 = std::min(c + int(rng.Next() % 16), W - 1);
            const uint16_t v = uint16_t(rng.Next() % 300);
            Fill(V.data(), W, r, r1, c, c1, v);
            // Both maps get the same rectangle. When the drawn height is 0, its cells drop out
            // unless an upper cell brings them back in.
            Fill(M.data(), W, r, r1, c, c1, v);
        }
        // Upper cells make a few empty-valued cells take part too.
        for (int k = 0; k < 40; ++k)
            z->m_pUpper[rng.Next() % (W * H)] = 1;
        const std::vector<uint16_t> U = CopyInsertionDepths(z->m_pUpper.get(), *z);
        std::vector<uint16_t> expected = V;
        ReferenceLimitSlope(expected, M, U, W, H, z->m_SlopeTable);
        // Counted from the reference, not from the code under test, to show that the trials have
        // something to limit. The angle 0 comes up in 4 of the 20 and lowers nothing, which leaves
        // 16 that can reach the 14 required below.
        limited += expected != V;
        z->LimitSlope(V.data(), M.data());
        ASSERT_EQ(V, expected);
    }
    EXPECT_GE(limited, 14);
}

TEST(ZBufferInsertion, SlopeTableRises) {
    auto z = Frame(32, 32, 0.3, 0.5, 0.1, 100);
    z->m_SlopeDeg = 45;
    z->m_SlopeRad = 45 * std::asin(1.0) / 90;
    z->BuildSlopeTable();
    // tan 45 = 1: 0.3 mm over a column is 3 layers, 0.5 mm over a row 5, the
    // diagonal sqrt(0.34) = 0.583 mm 5.83 -> 6.
    const int expected[8] = {3, 6, 5, 6, 3, 6, 5, 6};
    // Entries 0 and 4 step along the columns, 2 and 6 along the rows, and the odd ones diagonally,
    // as the expected rises show.
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(z->m_SlopeTable[k].rise, expected[k]) << k;
        EXPECT_EQ(z->m_SlopeTable[k].offset, z->m_SlopeTable[k].dx + z->m_SlopeTable[k].dy * 32);
    }
    z->m_SlopeDeg = 0;
    z->m_SlopeRad = 0;
    z->BuildSlopeTable();
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(z->m_SlopeTable[k].rise, 0) << k;
}

// ---- The insertion heights ----

// A frame whose underside holds `value` over rows and columns 8 .. 55, with
// an outer kernel 10 layers high and an outline kernel 4 layers high.
std::unique_ptr<CZBuffer> FlatUnderside(uint16_t value, double slope) {
    const int W = 64, H = 64;
    auto z = Frame(W, H, 0.25, 0.25, 0.1, 200);
    z->m_pUnderside = std::make_unique<uint16_t[]>(W * H);
    z->m_pInsertTop = std::make_unique<uint16_t[]>(W * H);
    Fill(z->m_pUnderside.get(), W, 8, 55, 8, 55, value);
    // The upper surface lies 50 layers above the underside, so every cell of the footprint takes
    // part in the slope limit, also when a test lowers the underside afterwards.
    Fill(z->m_pUpper.get(), W, 8, 55, 8, 55, uint16_t(value + 50));
    EXPECT_TRUE(z->BuildEllipsoidKernel(1.0, 1.0, 1.0, z->m_OuterKernel));
    EXPECT_TRUE(z->BuildEllipsoidKernel(0.4, 0.4, 0.4, z->m_OutlineKernel));
    z->m_SlopeDeg = slope;
    z->m_SlopeRad = slope * std::asin(1.0) / 90;
    // Set by hand because these frames do not go through PrepareModel, which sets the switch from
    // the properties.
    z->m_Insertion = true;
    return z;
}

TEST(ZBufferInsertion, FlatUndersideGivesTopAndBottom) {
    auto z = FlatUnderside(100, 90);
    // The build works in place: m_pUnderside goes in as the underside and comes out as the
    // insertion bottom. The top is 100 - 10 = 90 and the bottom 90 - 4 = 86, so a second build on
    // the same frame would start from the wrong heights.
    z->BuildInsertion(false);
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c) {
            // The heights hold right up to the border of the footprint, since the empty cells
            // around it do not lower their neighbours.
            const bool in = r >= 8 && r <= 55 && c >= 8 && c <= 55;
            ASSERT_EQ(z->m_pInsertTop[r * 64 + c], in ? 90 : 0) << r << "," << c;
            ASSERT_EQ(z->m_pUnderside[r * 64 + c], in ? 86 : 0) << r << "," << c;
        }
}

struct LayerCase {
    const char* name;
    int n;
    bool modelBefore;
    bool modelAfter, supportAfter;
};

TEST(ZBufferInsertion, LayerRuleBetweenBottomAndTop) {
    // Top 90, bottom 86: layers 87 .. 89 go to support, layers up to 86 are
    // model, layer 90 and above are left alone.
    const LayerCase cases[] = {
        {"below_the_bottom_becomes_model", 10, false, true, false},
        {"at_the_bottom_model_stays", 86, true, true, false},
        {"at_the_bottom_becomes_model", 86, false, true, false},
        {"just_above_the_bottom_moves", 87, true, false, true},
        {"below_the_top_moves", 89, true, false, true},
        {"nothing_to_move", 89, false, false, false},
        {"at_the_top_untouched", 90, true, true, false},
        {"at_the_top_empty_untouched", 90, false, false, false},
    };
    auto z = FlatUnderside(100, 90);
    // One set of heights serves all the cases, as each case brings its own bit maps.
    z->BuildInsertion(false);
    // One bit per cell, eight cells to a byte.
    const std::size_t bytes = 64 * 64 / 8;
    for (const LayerCase& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> model(bytes, k.modelBefore ? 0xFF : 0), support(bytes, 0);
        z->ApplyInsertion(k.n, model.data(), support.data());
        // Byte 260 holds columns 32 .. 39 of row 32, all inside the footprint, so whole bytes can
        // be compared. Byte 20 lies in row 2, above the footprint.
        const std::size_t centre = (32 * 64 + 32) / 8, outside = (2 * 64 + 32) / 8;
        EXPECT_EQ(model[centre], k.modelAfter ? 0xFF : 0);
        EXPECT_EQ(support[centre], k.supportAfter ? 0xFF : 0);
        EXPECT_EQ(model[outside], k.modelBefore ? 0xFF : 0); // outside the footprint
        EXPECT_EQ(support[outside], 0);
    }
}

TEST(ZBufferInsertion, SlopeAngleLimitsTheTopOverAStep) {
    // Underside 100 on the left, 40 on the right: the top falls from 90 to 30
    // across the step. 50 degrees with 0.25 mm pixels and 0.1 mm layers lets
    // it rise 3 layers a column (2.98), 4 a diagonal step; 90 degrees (or
    // within 0.1 of it) and 0 degrees leave the step sharp.
    const struct {
        double slope;
        bool limited;
    } cases[] = {{50, true}, {90, false}, {89.95, false}, {0, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.slope);
        auto z = FlatUnderside(100, k.slope);
        // Must come before the build, which turns the underside into the bottom.
        Fill(z->m_pUnderside.get(), 64, 8, 55, 32, 55, 40);
        z->BuildInsertion(false);
        const uint16_t* top = z->m_pInsertTop.get();
        if (k.limited) {
            // Left of the step the top climbs from the low side's top, 3
            // layers a column from 36 two columns before it, up to 90.
            EXPECT_EQ(top[30 * 64 + 34], 30);
            EXPECT_EQ(top[30 * 64 + 28], 36);
            // Eight columns on from column 28 at 3 layers each: 36 + 24 = 60. After 18 columns the
            // climb meets the unlimited top, 36 + 54 = 90, at column 10.
            EXPECT_EQ(top[30 * 64 + 20], 60);
            for (int c = 9; c < 55; ++c)
                ASSERT_LE(top[30 * 64 + c] - top[30 * 64 + c + 1], 3) << c;
            EXPECT_LT(top[30 * 64 + 30], 90);
            EXPECT_EQ(top[30 * 64 + 10], 90);
        } else {
            // Column 27 is five columns from the step. The outer kernel has a radius of four
            // pixels, with the rim left out, so the low side cannot reach it.
            EXPECT_EQ(top[30 * 64 + 27], 90);
            EXPECT_EQ(top[30 * 64 + 36], 30);
        }
    }
}

struct HollowCase {
    const char* name;
    int n;
    bool grid;
    int row, col;
    // Height put into the hollow map at the tested cell alone; all other cells hold 60.
    uint16_t hollow;
    bool modelAfter; // model bit before: clear
};

TEST(ZBufferInsertion, HollowInsertionRule) {
    // Top 50, bottom 40 everywhere; bottom layers 20; grid of 4 pixels with
    // walls of 1.
    const HollowCase cases[] = {
        {"above_bottom_layers_hollow_below", 35, false, 9, 9, 30, true},
        {"above_bottom_layers_inside_the_hollow", 35, false, 9, 9, 36, false},
        {"above_the_bottom_moves", 45, false, 9, 9, 0, false},
        {"bottom_layers_without_grid", 10, false, 9, 9, 30, true},
        {"bottom_layers_grid_off_the_walls", 10, true, 9, 9, 30, false},
        {"bottom_layers_grid_row_wall", 10, true, 8, 9, 30, true},
        {"bottom_layers_grid_column_wall", 10, true, 9, 12, 30, true},
        {"bottom_layers_grid_hollow_below", 10, true, 9, 9, 5, true},
    };
    // Up to the insertion bottom, a layer becomes model where it lies above the hollow height: 35
    // over 30 does, 35 under 36 does not. In the bottom layers the grid decides: without it the
    // cell is filled, with it only on a wall or above the hollow height.
    for (const HollowCase& k : cases) {
        SCOPED_TRACE(k.name);
        const int W = 32, H = 16;
        auto z = Frame(W, H, 0.1, 0.1, 0.1, 100);
        z->m_Insertion = true;
        z->m_pInsertTop = std::make_unique<uint16_t[]>(W * H);
        z->m_pUnderside = std::make_unique<uint16_t[]>(W * H);
        z->m_pHollow = std::make_unique<uint16_t[]>(W * H);
        std::fill_n(z->m_pInsertTop.get(), W * H, uint16_t(50));
        std::fill_n(z->m_pUnderside.get(), W * H, uint16_t(40));
        std::fill_n(z->m_pHollow.get(), W * H, uint16_t(60));
        z->m_pHollow[k.row * W + k.col] = k.hollow;
        z->m_InsertionBottomLayers = 20;
        z->m_HollowGrid = k.grid;
        // Walls take the first pixel of every four. Row 8 and column 12 leave no remainder and lie
        // on a wall, while row 9 and column 9 leave 1 and lie between walls.
        z->m_GridStepX = z->m_GridStepY = 4;
        z->m_GridWallX = z->m_GridWallY = 1;
        std::vector<uint8_t> model(W * H / 8, 0), support(W * H / 8, 0);
        z->ApplyHollowInsertion(k.n, model.data(), support.data());
        const int i = k.row * W + k.col;
        // The leftmost cell of a byte is its highest bit. Row 9, column 9 is cell 297, which is
        // bit 6 of byte 37.
        EXPECT_EQ((model[i / 8] >> (7 - i % 8)) & 1, k.modelAfter ? 1 : 0);
    }
}

// ---- Through the preparation ----

SliceProperties InsertionProps() {
    SliceProperties p;
    p.Width = 64;
    p.Height = 64;
    p.PixelSizeX = p.PixelSizeY = 0.125;
    p.LayerThickness = 0.125;
    p.ModelId = 7;
    p.Insertion = 1;
    // The outline thickness is taken off this distance to give the outer radius: 0.5 - 0.25 = 0.25
    // mm, or 2 layers.
    p.InsertDist = 0.5f;
    p.OutlineThickness = 0.25;
    p.SlopeAngle = 90;
    return p;
}

TEST(ZBufferInsertion, PreparationBuildsTheHeightsOfAFloatingBox) {
    // A box from z = 2 to 3 mm: its underside cells hold 1 + 16 layers. The
    // outer kernel (0.25 mm) is 2 layers high, the outline kernel too.
    SliceProperties p = InsertionProps();
    Database db;
    fixtures::Load(db, fixtures::MakeBox(2, 2, 2, 6, 6, 3));
    CZBuffer z(p);
    z.PrepareModel(db, p, 30, 200);
    ASSERT_TRUE(z.m_Insertion);
    ASSERT_TRUE(z.m_pInsertTop && z.m_pUnderside);
    EXPECT_FALSE(z.m_pHollow);
    // The underside fill stores one more than the layer, 2 / 0.125 + 1 = 17, and each of the two
    // kernels then takes off 2.
    EXPECT_EQ(z.m_pInsertTop[32 * 64 + 32], 17 - 2);
    EXPECT_EQ(z.m_pUnderside[32 * 64 + 32], 17 - 2 - 2);
    // The centre of this cell is at 1.31 mm, outside the box that starts at 2 mm.
    EXPECT_EQ(z.m_pInsertTop[10 * 64 + 10], 0);
}

TEST(ZBufferInsertion, PreparationSwitchesInsertionOffForAZeroRadius) {
    const struct {
        const char* name;
        float insertDist;
        double outline, gridStep;
        uint8_t hollow;
        bool on;
    } cases[] = {
        {"outer_radius_zero", 0.25f, 0.25, 0, 0, false},
        {"no_outline", 0.5f, 0.0, 0, 0, false},
        {"hollow_without_width", 0.5f, 0.25, 0, 1, false},
        {"grid_step_below_a_pixel", 0.5f, 0.25, 0.01, 1, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        SliceProperties p = InsertionProps();
        // A distance equal to the outline thickness leaves an outer radius of 0, which turns
        // insertion off.
        p.InsertDist = k.insertDist;
        p.OutlineThickness = k.outline;
        p.HollowInsertion = k.hollow;
        // Only the last case gets a width. The third asks for a hollow without one, and that
        // switches off the whole insertion, not just the hollow.
        p.HollowInsertWidth = k.on ? 0.25f : 0;
        p.HollowGridStep = k.gridStep;
        p.HollowGridWall = 0.125;
        p.InsertBottomThick = 1.0; // 8 layers of the grid
        Database db;
        fixtures::Load(db, fixtures::MakeBox(2, 2, 2, 6, 6, 3));
        CZBuffer z(p);
        z.PrepareModel(db, p, 30, 200);
        EXPECT_EQ(z.m_Insertion, k.on);
        if (k.on) {
            EXPECT_TRUE(z.m_HollowGrid);
            // A step of 0.01 mm is less than a tenth of a pixel, yet it has to come out as at
            // least one whole pixel.
            EXPECT_GE(z.m_GridStepX, 1);
            std::vector<uint8_t> model(64 * 64 / 8, 0), support(64 * 64 / 8, 0);
            // Layer 3 is within the 8 bottom layers, so the grid rule runs with its smallest step.
            // The maps are not compared; the call only has to return.
            z.ApplyHollowInsertion(3, model.data(), support.data());
        }
        // Without insertion the rule changes nothing.
        if (!k.on) {
            // The pattern mixes set and clear bits, so both a bit set and a bit cleared by mistake
            // would show. Layer 14 is between the bottom of 13 and the top of 15 that this box has
            // with insertion on, where the rule would move bits.
            std::vector<uint8_t> model(64 * 64 / 8, 0xA5), support(64 * 64 / 8, 0);
            z.ApplyInsertion(14, model.data(), support.data());
            EXPECT_EQ(model, std::vector<uint8_t>(64 * 64 / 8, 0xA5));
        }
    }
}

} // namespace

} // namespace z_buffer_insertion_test
