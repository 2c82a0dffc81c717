// Model thickening, the grey dilation, the percent-ratio stamp and the
// widening of thin upright walls, against distances to known walls and
// brute-force references written from the definitions.
#include "SolidSlicer/ProcessState.h"
#include "ZBuffer.h"
#include "ZBufferPassChecks.h"
#include "ZBufferTestFrames.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

namespace z_buffer_model_test {

namespace {

using passcheck::Box;
using zbuftest::Fill;
using zbuftest::Frame;

std::vector<uint16_t> Copy(const uint16_t* map, const CZBuffer& z) {
    return std::vector<uint16_t>(map, map + std::size_t(z.m_Width) * z.m_Height);
}

int RoundHalf(double v) {
    return int(v + 0.5);
}

// ---- StampPercent ----

struct PercentCase {
    const char* name;
    int rx, ry;
};

TEST(ZBufferModel, PercentStampCoversTheEllipseOfItsRatio) {
    const PercentCase cases[] = {
        {"wider_than_tall", 3, 2}, {"circle", 5, 5},     {"taller_than_wide", 2, 4},
        {"no_rows", 4, 0},         {"no_columns", 0, 3}, {"large", 9, 7},
    };
    for (const PercentCase& k : cases) {
        SCOPED_TRACE(k.name);
        const int W = 32, H = 32, r = 15, c = 14;
        auto z = Frame(W, H, 0.1, 0.1, 0.1, 20);
        std::vector<int> scratch;
        z->StampPercent(r, c, k.ry, k.rx, 0, scratch, z->m_pUpper.get(), 7);
        // The shape from its definition: half-width of row offset dr is
        // round(e sqrt((2ry - i) i) / 100), i = ry - |dr|, e = trunc(100 rx / ry).
        for (int row = 0; row < H; ++row)
            for (int col = 0; col < W; ++col) {
                const int dr = row - r, dc = col - c;
                bool inside = false;
                if (k.ry == 0) {
                    inside = dr == 0 && std::abs(dc) <= k.rx;
                } else if (std::abs(dr) <= k.ry) {
                    const int e = 100 * k.rx / k.ry, i = k.ry - std::abs(dr);
                    inside =
                        std::abs(dc) <= RoundHalf(e * std::sqrt(double(2 * k.ry - i) * i) / 100);
                }
                ASSERT_EQ(z->m_pUpper[row * W + col], inside ? 7 : 0) << row << "," << col;
            }
    }
}

TEST(ZBufferModel, PercentStampDiagonalsUseTheRatio) {
    // rx 3, ry 2: e = 150, so the diagonals at row offset 1 lie at column
    // offsets -1 and +1. With the octants left of the left diagonal and right
    // of the right one skipped in the next rows (bits 1 and 6), row offset +1
    // keeps only columns -1 .. 1 of its -3 .. 3.
    const int W = 32, r = 10, c = 10;
    auto z = Frame(W, 24, 0.1, 0.1, 0.1, 20);
    std::vector<int> scratch;
    z->StampPercent(r, c, 2, 3, 0x42, scratch, z->m_pUpper.get(), 5);
    for (int dc = -3; dc <= 3; ++dc) {
        EXPECT_EQ(z->m_pUpper[(r + 1) * W + c + dc], std::abs(dc) <= 1 ? 5 : 0) << dc;
        EXPECT_EQ(z->m_pUpper[(r - 1) * W + c + dc], 5)
            << dc; // previous rows untouched by the flags
    }
    // All octants filled: nothing at all.
    auto full = Frame(W, 24, 0.1, 0.1, 0.1, 20);
    full->StampPercent(r, c, 2, 3, 0xFF, scratch, full->m_pUpper.get(), 5);
    EXPECT_EQ(Copy(full->m_pUpper.get(), *full), std::vector<uint16_t>(W * 24, 0));
}

TEST(ZBufferModel, PercentStampClipsAtTheFrame) {
    auto z = Frame(32, 8, 0.1, 0.1, 0.1, 20);
    std::vector<int> scratch;
    z->StampPercent(0, 0, 5, 5, 0, scratch, z->m_pUpper.get(), 3);
    z->StampPercent(7, 31, 5, 5, 0, scratch, z->m_pUpper.get(), 4);
    EXPECT_EQ(z->m_pUpper[0], 3);
    EXPECT_EQ(z->m_pUpper[7 * 32 + 31], 4);
    EXPECT_EQ(z->m_pUpper[0 * 32 + 5], 3);
}

// ---- ThickenModel ----

struct WallCase {
    const char* name;
    double px, py;
    double tx, ty; // thickening, mm
    std::vector<Box> boxes;
};

TEST(ZBufferModel, WallsMoveOutByTheThickness) {
    const WallCase cases[] = {
        {"box", 0.05, 0.05, 0.4, 0.4, {{1.5, 1.5, 3.0, 3.0, 10}}},
        {"box_on_rectangular_pixels", 0.05, 0.1, 0.4, 0.4, {{1.5, 1.5, 3.0, 3.0, 10}}},
        {"tower_on_a_plinth",
         0.05,
         0.05,
         0.3,
         0.3,
         {{1.0, 1.0, 3.5, 3.5, 10}, {2.0, 2.0, 2.5, 2.5, 30}}},
        {"two_walls_and_a_gap",
         0.05,
         0.05,
         0.25,
         0.25,
         {{1.0, 1.0, 1.6, 4.0, 20}, {2.2, 1.0, 2.6, 4.0, 12}}},
        {"fin_one_pixel_thick", 0.05, 0.05, 0.2, 0.2, {{2.0, 1.0, 2.05, 3.5, 25}}},
    };
    for (const WallCase& k : cases) {
        SCOPED_TRACE(k.name);
        const int W = 96, H = int(4.8 / k.py);
        auto z = Frame(W, H, k.px, k.py, 0.1, 40);
        passcheck::Draw(z->m_pUpper.get(), W, H, k.px, k.py, k.boxes);
        z->ThickenModel(k.tx, k.ty, 0, 0, z->m_pUpper.get(), 0, 0, 0);
        const double tol = std::max(k.px, k.py);
        EXPECT_EQ(passcheck::CheckWidened(z->m_pUpper.get(), W, H, k.px, k.py, k.boxes, k.tx, tol),
                  "");
    }
}

TEST(ZBufferModel, ThickeningAlongOneAxisOnly) {
    // 0.1 mm with 0.25 mm columns and 0.1 mm rows: no column, one row.
    {
        auto z = Frame(32, 32, 0.25, 0.1, 0.1, 20);
        Fill(z->m_pUpper.get(), 32, 10, 20, 10, 20, 6);
        z->ThickenModel(0.1, 0.1, 0, 0, z->m_pUpper.get(), 0, 0, 0);
        EXPECT_EQ(z->m_pUpper[9 * 32 + 15], 6);
        EXPECT_EQ(z->m_pUpper[21 * 32 + 15], 6);
        EXPECT_EQ(z->m_pUpper[8 * 32 + 15], 0);
        EXPECT_EQ(z->m_pUpper[15 * 32 + 9], 0);
        EXPECT_EQ(z->m_pUpper[15 * 32 + 21], 0);
    }
    // The other way round: three columns and no row. The whole X thickening
    // applies, not a single column.
    {
        auto z = Frame(32, 32, 0.1, 0.25, 0.1, 20);
        Fill(z->m_pUpper.get(), 32, 10, 20, 10, 20, 6);
        z->ThickenModel(0.3, 0.1, 0, 0, z->m_pUpper.get(), 0, 0, 0);
        EXPECT_EQ(z->m_pUpper[15 * 32 + 7], 6);
        EXPECT_EQ(z->m_pUpper[15 * 32 + 23], 6);
        EXPECT_EQ(z->m_pUpper[15 * 32 + 6], 0);
        EXPECT_EQ(z->m_pUpper[15 * 32 + 24], 0);
        EXPECT_EQ(z->m_pUpper[9 * 32 + 15], 0);
    }
    // Below half a pixel along both axes: nothing.
    {
        auto z = Frame(32, 32, 0.1, 0.1, 0.1, 20);
        Fill(z->m_pUpper.get(), 32, 10, 20, 10, 20, 6);
        const std::vector<uint16_t> before = Copy(z->m_pUpper.get(), *z);
        z->ThickenModel(0.04, 0.04, 0, 0, z->m_pUpper.get(), 0, 0, 0);
        EXPECT_EQ(Copy(z->m_pUpper.get(), *z), before);
    }
}

TEST(ZBufferModel, WallNearTheFrameKeepsItsShape) {
    // A wall two rows from the frame's lower edge is widened sideways by the
    // full radius, not by a stamp shrunk to the rows left below it.
    auto z = Frame(64, 32, 0.05, 0.05, 0.1, 20);
    Fill(z->m_pUpper.get(), 64, 0, 2, 20, 30, 9);
    z->ThickenModel(0.3, 0.3, 0, 0, z->m_pUpper.get(), 0, 0, 0);
    EXPECT_EQ(z->m_pUpper[2 * 64 + 36], 9);
    EXPECT_EQ(z->m_pUpper[2 * 64 + 14], 9);
    EXPECT_EQ(z->m_pUpper[2 * 64 + 37], 0);
}

struct GradedCase {
    const char* name;
    float wallStart, wallRange, minDrop; // mm
    double tx;                           // mm
    int dropLayers;                      // t = 0.05 mm
    int expectedColumns;                 // widening beside the wall
};

TEST(ZBufferModel, GradedThickeningOfTheVerticalMapFollowsTheDrop) {
    const GradedCase cases[] = {
        // 0.1 + (0.5 - 0.1) / 1 * 0.5 = 0.3 mm: 6 pixels.
        {"half_mm_drop", 0.1f, 1.0f, 0, 0.5, 10, 6},
        {"drop_below_the_minimum", 0.1f, 1.0f, 0.6f, 0.5, 10, 0},
        // 0.1 + 0.8 * 1.0 = 0.9 mm, held to the thickness 0.5 mm.
        {"held_to_the_thickness", 0.1f, 0.5f, 0, 0.5, 20, 10},
        {"not_graded", 0, 0, 0, 0.5, 4, 10},
        {"small_drop", 0.1f, 1.0f, 0, 0.5, 2, 2}, // 0.1 + 0.4 * 0.1 = 0.14 mm
    };
    for (const GradedCase& k : cases) {
        SCOPED_TRACE(k.name);
        const int W = 96, H = 64;
        auto z = Frame(W, H, 0.05, 0.05, 0.05, 40);
        Fill(z->m_pUpper.get(), W, 20, 44, 30, 50, uint16_t(k.dropLayers));
        z->m_pVertical = std::make_unique<uint16_t[]>(W * H);
        Fill(z->m_pVertical.get(), W, 20, 44, 30, 50, uint16_t(k.dropLayers));
        const std::vector<uint16_t> upper = Copy(z->m_pUpper.get(), *z);
        z->ThickenModel(k.tx, k.tx, 0, 0, z->m_pVertical.get(), k.wallStart, k.wallRange,
                        k.minDrop);
        EXPECT_EQ(passcheck::CountAtLeast(z->m_pVertical.get(), W, 32, 1),
                  21 + 2 * k.expectedColumns);
        EXPECT_EQ(Copy(z->m_pUpper.get(), *z), upper); // the limit is not written
    }
}

TEST(ZBufferModel, VerticalMapGrowsOnlyOutsideTheModel) {
    // The vertical map holds a steep overhang at 12 on the right half of a
    // model whose left half stands at 30: the stamps stop at the taller part.
    const int W = 96, H = 64;
    auto z = Frame(W, H, 0.05, 0.05, 0.1, 40);
    Fill(z->m_pUpper.get(), W, 20, 44, 20, 40, 30);
    Fill(z->m_pUpper.get(), W, 20, 44, 41, 60, 12);
    z->m_pVertical = std::make_unique<uint16_t[]>(W * H);
    Fill(z->m_pVertical.get(), W, 20, 44, 41, 60, 12);
    z->ThickenModel(0.3, 0.3, 0, 0, z->m_pVertical.get(), 0, 0, 0);
    for (int c = 20; c <= 40; ++c)
        ASSERT_EQ(z->m_pVertical[32 * W + c], 0) << c;
    EXPECT_EQ(z->m_pVertical[32 * W + 66], 12);
    EXPECT_EQ(z->m_pVertical[32 * W + 67], 0);
}

TEST(ZBufferModel, BaseBorderOfTheSupportWidth) {
    // Model thickening of 0.1 mm (2 pixels) with support 0.3 mm (6 pixels)
    // wider: a one-layer border reaches 0.3 mm around the footprint.
    const int W = 96, H = 64;
    const std::vector<Box> box = {{1.5, 1.0, 3.0, 2.2, 20}};
    auto z = Frame(W, H, 0.05, 0.05, 0.1, 40);
    passcheck::Draw(z->m_pUpper.get(), W, H, 0.05, 0.05, box);
    z->ThickenModel(0.1, 0.1, 0.3, 0.3, z->m_pUpper.get(), 0, 0, 0);
    const double tol = 0.05;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            const double d = passcheck::Distance(box[0], (c + 0.5) * 0.05, (r + 0.5) * 0.05);
            const uint16_t v = z->m_pUpper[r * W + c];
            const int expected = d <= 0.1 - tol                    ? 20
                                 : d > 0.1 + tol && d <= 0.3 - tol ? 1
                                 : d > 0.3 + tol                   ? 0
                                                                   : -1;
            if (expected >= 0) {
                ASSERT_EQ(v, expected) << r << "," << c;
            }
        }
}

TEST(ZBufferModel, WorkAreaServesAsTheSnapshot) {
    // With a work block handed in, the result is the same and the block stays.
    const int W = 64, H = 48;
    auto plain = Frame(W, H, 0.05, 0.05, 0.1, 40);
    Fill(plain->m_pUpper.get(), W, 10, 30, 10, 40, 15);
    Fill(plain->m_pUpper.get(), W, 18, 22, 20, 24, 35);
    auto withWork = Frame(W, H, 0.05, 0.05, 0.1, 40);
    std::copy_n(plain->m_pUpper.get(), W * H, withWork->m_pUpper.get());
    withWork->m_pWork = std::make_unique<uint16_t[]>(W * H + 32);
    const uint16_t* block = withWork->m_pWork.get();
    plain->ThickenModel(0.3, 0.3, 0, 0, plain->m_pUpper.get(), 0, 0, 0);
    withWork->ThickenModel(0.3, 0.3, 0, 0, withWork->m_pUpper.get(), 0, 0, 0);
    EXPECT_EQ(Copy(withWork->m_pUpper.get(), *withWork), Copy(plain->m_pUpper.get(), *plain));
    EXPECT_EQ(withWork->m_pWork.get(), block);
}

// ---- GrowMap ----

// The inner-edge circle in mm for row radius ry, written from its definition.
std::vector<int> Circle(double s, int ry) {
    std::vector<int> p(ry + 1);
    p[0] = RoundHalf(s * std::sqrt(ry - 0.25));
    for (int k = 1; k <= ry; ++k)
        p[k] = RoundHalf(s * std::sqrt(double(k) * (2 * ry - k)));
    return p;
}

TEST(ZBufferModel, GrowMapMatchesABruteForceDilation) {
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 16;
    };
    const struct {
        double px, py, dx, dy;
    } grids[] = {{0.05, 0.05, 0.2, 0.2}, {0.05, 0.1, 0.3, 0.3}, {0.1, 0.05, 0.3, 0.2}};
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE(trial);
        const auto& g = grids[trial % 3];
        const int W = 64, H = 40, layers = 12;
        auto z = Frame(W, H, g.px, g.py, 0.1, layers);
        uint16_t* m = z->m_pUpper.get();
        for (int k = 0; k < 25; ++k) {
            const int r = int(next() % H), c = int(next() % W);
            Fill(m, W, r, std::min(r + int(next() % 6), H - 1), c,
                 std::min(c + int(next() % 6), W - 1), uint16_t(next() % (layers + 1)));
        }
        const std::vector<uint16_t> before = Copy(m, *z);
        const int rx = int(g.dx / g.px + 1e-6), ry = int(g.dy / g.py + 1e-6);
        const std::vector<int> prof = Circle(g.py / g.px, ry);
        std::vector<uint16_t> expected = before;
        for (int r = ry; r < H - ry; ++r)
            for (int c = rx; c < W - rx; ++c) {
                const uint16_t v = before[r * W + c];
                const bool plateau = before[r * W + c - 1] == v && before[r * W + c + 1] == v &&
                                     before[(r - 1) * W + c] == v && before[(r + 1) * W + c] == v;
                if (v == 0 || plateau)
                    continue;
                for (int dr = -ry; dr <= ry; ++dr)
                    for (int dc = -prof[ry - std::abs(dr)]; dc <= prof[ry - std::abs(dr)]; ++dc) {
                        const int rr = r + dr, cc = c + dc;
                        if (rr >= 0 && rr < H && cc >= 0 && cc < W)
                            expected[rr * W + cc] = std::max(expected[rr * W + cc], v);
                    }
            }
        z->GrowMap(g.dx, g.dy, m, nullptr);
        ASSERT_EQ(Copy(m, *z), expected);
    }
}

TEST(ZBufferModel, GrowMapStopsAtTheBlockMap) {
    // A seed at 8 beside a block wall of 10: nothing passes the wall.
    const int W = 64, H = 32;
    auto z = Frame(W, H, 0.05, 0.05, 0.1, 20);
    std::vector<uint16_t> block(W * H, 0);
    Fill(block.data(), W, 0, H - 1, 30, 31, 10);
    block[16 * W + 26] = 8;
    z->m_pUpper[16 * W + 26] = 8;
    z->GrowMap(0.4, 0.4, z->m_pUpper.get(), block.data());
    EXPECT_EQ(z->m_pUpper[16 * W + 20], 8);
    EXPECT_EQ(z->m_pUpper[16 * W + 29], 8);
    for (int r = 0; r < H; ++r)
        for (int c = 30; c < W; ++c)
            ASSERT_EQ(z->m_pUpper[r * W + c], 0) << r << "," << c;
}

// ---- ThickenVerticalWalls ----

struct UprightCase {
    const char* name;
    int width;           // columns of the wall
    uint16_t height;     // layers above the empty frame
    int expectedColumns; // wall width afterwards, in the middle rows
};

TEST(ZBufferModel, ThinUprightWallsAreWidened) {
    // Allowed thickness 0.3 mm = 6 pixels; walls at least 1 mm (10 layers) tall.
    const UprightCase cases[] = {
        {"two_pixels", 2, 30, 2 + 2 * 4},   // (6 - 2) pixels to each side
        {"three_pixels", 3, 30, 3 + 2 * 3}, // (6 - 3)
        {"five_pixels", 5, 30, 5 + 2 * 1},
        {"one_pixel_is_left", 1, 30, 1},
        {"as_thick_as_allowed", 6, 30, 6},
        {"thicker", 9, 30, 9},
        {"too_low", 3, 8, 3},
        // The cover layers leave a model's top one layer above the count (40).
        {"above_the_layer_count", 3, 41, 3 + 2 * 3},
    };
    for (const UprightCase& k : cases) {
        SCOPED_TRACE(k.name);
        const int W = 96, H = 96;
        auto z = Frame(W, H, 0.05, 0.05, 0.1, 40);
        Fill(z->m_pUpper.get(), W, 20, 75, 40, 40 + k.width - 1, k.height);
        z->ThickenVerticalWalls(0.1, 0.1, 0.3, 1.0);
        EXPECT_EQ(passcheck::CountAtLeast(z->m_pUpper.get(), W, 48, k.height), k.expectedColumns);
        EXPECT_EQ(passcheck::CountAtLeast(z->m_pUpper.get(), W, 48, 1), k.expectedColumns);
    }
}

TEST(ZBufferModel, UprightWallOnAPlinthCountsFromItsFoot) {
    // A 3-pixel wall standing 20 layers above a plinth at 10: the plinth is
    // not part of the wall, so the wall is widened at its own height.
    const int W = 96, H = 96;
    auto z = Frame(W, H, 0.05, 0.05, 0.1, 40);
    Fill(z->m_pUpper.get(), W, 10, 85, 10, 85, 10);
    Fill(z->m_pUpper.get(), W, 20, 75, 40, 42, 30);
    z->ThickenVerticalWalls(0.1, 0.1, 0.3, 1.0);
    EXPECT_EQ(passcheck::CountAtLeast(z->m_pUpper.get(), W, 48, 30), 3 + 2 * 3);
}

TEST(ZBufferModel, NoUprightWideningWithoutThickness) {
    auto z = Frame(64, 64, 0.05, 0.05, 0.1, 40);
    Fill(z->m_pUpper.get(), 64, 20, 40, 30, 31, 30);
    const std::vector<uint16_t> before = Copy(z->m_pUpper.get(), *z);
    z->ThickenVerticalWalls(0.04, 0.1, 0.3, 1.0); // no column radius
    z->ThickenVerticalWalls(0.1, 0.1, 0.04, 1.0); // no allowed thickness
    EXPECT_EQ(Copy(z->m_pUpper.get(), *z), before);
}

// ---- Cancel ----

TEST(ZBufferModel, CancelStopsEveryPassAndKeepsTheObject) {
    struct Guard {
        ~Guard() { SetCancel(false); }
    } guard;
    const int W = 64, H = 64;
    auto z = Frame(W, H, 0.05, 0.05, 0.1, 40);
    Fill(z->m_pUpper.get(), W, 20, 40, 20, 40, 30);
    z->m_pVertical = std::make_unique<uint16_t[]>(W * H);
    Fill(z->m_pVertical.get(), W, 20, 40, 20, 40, 12);
    std::vector<uint16_t> scratch(W * H, 0);
    Fill(scratch.data(), W, 30, 31, 30, 31, 5);
    SetCancel(true);
    const std::function<void()> passes[] = {
        [&] { z->ThickenModel(0.3, 0.3, 0, 0, z->m_pUpper.get(), 0, 0, 0); },
        [&] { z->ThickenModel(0.3, 0.3, 0, 0, z->m_pVertical.get(), 0.1f, 1.0f, 0); },
        [&] { z->ThickenModelStyle1(0.3, 0.3, 0, 0, 0.3, 0, 0.1); },
        [&] { z->GrowMap(0.3, 0.3, scratch.data(), nullptr); },
        [&] { z->ThickenVerticalWalls(0.1, 0.1, 0.3, 1.0); },
        [&] { z->ThickenCarpet(0.3, 0.3, 3); },
    };
    for (std::size_t i = 0; i < std::size(passes); ++i) {
        SCOPED_TRACE(i);
        try {
            passes[i]();
            ADD_FAILURE() << "no cancel";
        } catch (const char* text) {
            EXPECT_STREQ(text, "Cancel");
        }
    }
    SetCancel(false);
    z->ThickenModel(0.3, 0.3, 0, 0, z->m_pUpper.get(), 0, 0, 0); // still usable
    EXPECT_EQ(z->m_pUpper[30 * W + 46], 30);
}

} // namespace

} // namespace z_buffer_model_test
