/*
 * Checks the cells that track how far the nearest marked layer is while a column moves past them,
 * one layer per advance. Scripted marks and moves pin down exact distances, then random columns
 * are compared with a plain search through the same layers. The last tests cover the choice of
 * cell type from window depth and step, and the cell array that samples a bitmap on a coarser
 * grid. Cells are initialised before use, and a distance with no mark in sight reads as the cell
 * type's maximum.
 */
#include "ShellCore/ZStack.h"
#include "SimpleShellModel.h"
#include "TestBitmaps.h"
#include "ZStackArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

namespace z_stack_test {

using namespace ShellLib;

namespace {

// In bits, 0x9900 begins with 9 twice in four bits each, 0xBDC00000 with 23 twice in five, and the
// 64-bit value with 53 twice in six: the same maxima that GetDist returns.
TEST(ZStackTest, FreshCellsSeeNothing) {
    ZStack16 a;
    a.Init();
    ZStack32 b;
    b.Init();
    ZStack64 c;
    c.Init();
    EXPECT_EQ(a.m_Value, 0x9900);
    EXPECT_EQ(b.m_Value, 0xBDC00000u);
    EXPECT_EQ(c.m_Value, 0xD750000000000000ull);
    EXPECT_EQ(a.GetDist(), 9);
    EXPECT_EQ(b.GetDist(), 23);
    EXPECT_EQ(c.GetDist(), 53);
    EXPECT_EQ(ZStack16::GetMaxDist(), Z16_MaxVal);
    EXPECT_EQ(ZStack32::GetMaxDist(), Z32_MaxVal);
    EXPECT_EQ(ZStack64::GetMaxDist(), Z64_MaxVal);
}

// A script of marks (m<h>) and advances (a), with D and U after each step.
TEST(ZStackTest, ScriptedWindows) {
    // D is the distance to the nearest mark on either side, U to the nearest one at or behind the
    // cell. Marks at -3 and 2 give (2, 3); an advance brings one nearer and leaves the other
    // farther, (1, 4); the next lands on the mark, (0, 0).
    struct Row {
        const char* name;
        std::vector<int> script;                   // INT_MIN: advance; else MarkHeight(value)
        std::vector<std::pair<int, int>> expected; // (D, U) after each step
    } rows[] = {
        {"mark_ahead_then_pass_it",
         {3, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN},
         {{3, 9}, {2, 9}, {1, 9}, {0, 0}, {1, 1}, {2, 2}}},
        {"mark_behind", {-2, INT_MIN}, {{2, 2}, {3, 3}}},
        {"mark_here_whatever_the_mask", {5, 1, 0}, {{5, 9}, {1, 9}, {0, 0}}},
        {"ahead_nearer_than_behind", {-3, 2, INT_MIN, INT_MIN}, {{3, 3}, {2, 3}, {1, 4}, {0, 0}}},
        {"behind_nearer_than_ahead",
         {-1, 4, INT_MIN, INT_MIN, INT_MIN},
         {{1, 1}, {1, 1}, {2, 2}, {2, 3}, {1, 4}}},
    };
    for (const Row& row : rows) {
        ZStack16 cell;
        cell.Init();
        // Each script entry needs its own expected pair, since both vectors are indexed by i
        // without a bounds check.
        for (std::size_t i = 0; i < row.script.size(); ++i) {
            if (row.script[i] == INT_MIN)
                cell.Advance();
            else
                cell.MarkHeight(row.script[i]);
            EXPECT_EQ(cell.GetDist(), row.expected[i].first) << row.name << " step " << i;
            EXPECT_EQ(cell.GetUpDist(), row.expected[i].second) << row.name << " step " << i;
        }
    }
    // Nothing more to see: D and U grow to MaxVal and stay.
    ZStack16 cell;
    cell.Init();
    cell.MarkHeight(0);
    for (int i = 1; i <= 12; ++i) {
        cell.Advance();
        EXPECT_EQ(cell.GetDist(), std::min(i, 9));
        EXPECT_EQ(cell.GetUpDist(), std::min(i, 9));
    }
}

// The RL cell answers -1 even with marks given, where a ZStack16 would read 1 after the same
// calls.
TEST(ZStackTest, DeepWindowKeepsNothing) {
    ZStackRL cell;
    cell.Init();
    cell.MarkHeight(0);
    cell.Advance();
    cell.MarkHeight(-3);
    EXPECT_EQ(cell.GetDist(), -1);
}

// A column fed as a shell model feeds it: the whole window at the start,
// then one new layer `reach` ahead per step. D must equal the distance to the
// nearest fed marked layer, capped at MaxVal.
template <class Cell> void CheckAgainstDirectSearch(int reach, unsigned seed, double density) {
    std::mt19937 random(seed);
    std::bernoulli_distribution marked(density);
    const int steps = 400;
    std::vector<bool> layers(steps + reach + 1);
    for (std::size_t l = 0; l < layers.size(); ++l)
        layers[l] = marked(random);
    const int start = reach; // layers 0 .. 2 reach at the start
    Cell cell;
    cell.Init();
    for (int l = 0; l <= 2 * reach; ++l)
        if (layers[l])
            cell.MarkHeight(l - start);
    // The first pass checks the window as first fed, without moving. Later passes advance before
    // marking, because the new layer lies `reach` ahead of the new position; the other order would
    // put it one layer off.
    for (int c = start; c + reach < int(layers.size()); ++c) {
        if (c > start) {
            cell.Advance();
            if (layers[c + reach])
                cell.MarkHeight(reach);
        }
        // Starting from the maximum applies the cap. The search stops at c + reach since later
        // layers haven't been fed: with reach 1, a mark 2 ahead must not count yet.
        int nearest = Cell::GetMaxDist();
        for (int l = 0; l <= c + reach; ++l)
            if (layers[l])
                nearest = std::min(nearest, std::abs(l - c));
        ASSERT_EQ(cell.GetDist(), nearest)
            << "reach " << reach << " seed " << seed << " layer " << c;
    }
}

// The largest reaches, 8, 22 and 52, are each one below their cell's maximum, so a mark at the
// window's edge still differs from no mark.
TEST(ZStackTest, DistancesMatchDirectSearchOnRandomMarks) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        for (double density : {0.02, 0.1, 0.4}) {
            for (int reach : {1, 3, 8})
                CheckAgainstDirectSearch<ZStack16>(reach, seed, density);
            for (int reach : {5, 22})
                CheckAgainstDirectSearch<ZStack32>(reach, seed, density);
            for (int reach : {9, 52})
                CheckAgainstDirectSearch<ZStack64>(reach, seed, density);
        }
    }
}

// The window counts in steps, not layers: 40 at step 2 is 20, which fits Z32, and 17 at step 2 is
// 8.5, which still fits Z16. Step 1 rows sit on both sides of the limits 9, 23 and 53.
TEST(ZStackTest, MethodFollowsWindowDepth) {
    struct Row {
        int depth, step;
        ZStackMethod expected;
    } rows[] = {
        {8, 1, ZStackMethod::Z16},  {9, 1, ZStackMethod::Z32},  {22, 1, ZStackMethod::Z32},
        {23, 1, ZStackMethod::Z64}, {52, 1, ZStackMethod::Z64}, {53, 1, ZStackMethod::RL},
        {40, 2, ZStackMethod::Z32}, {17, 2, ZStackMethod::Z16},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SimpleShellModel::CalcZStackMethod(row.depth, row.step), row.expected)
            << row.depth << "/" << row.step;
}

// Arrays sample the bitmap on their grid and mark clear pixels when inverted.
TEST(ZStackArrayTest, SamplesTheGridAndInverts) {
    ShellTest::Bitmap layer = ShellTest::Bitmap::FromPicture({
        "#...............................#",
        "..#.............................#",
        "#.#.............................#",
    });
    for (bool invert : {false, true}) {
        // A step of 2 both ways samples rows 0 and 2 of three, so the picture's middle line is
        // never seen. The cells span the padded width, so inverting also marks the clear padding
        // pixels.
        ZStackArray array(layer.PaddedWidth(), 3, 2, 2, 1, ZStackMethod::Z16, invert);
        ASSERT_EQ(array.CellsX(), 32);
        ASSERT_EQ(array.CellsY(), 2);
        array.Update(2, false, layer.Words());
        for (int cy = 0; cy < 2; ++cy)
            for (int cx = 0; cx < 32; ++cx) {
                const bool marked = layer.Get(2 * cx, 2 * cy) != invert;
                EXPECT_EQ(array.GetDist(cx, cy), marked ? 2 : 9)
                    << "invert " << invert << " cell " << cx << "," << cy;
            }
        array.Update(0, true, nullptr);
        EXPECT_EQ(array.GetDist(1, 0), invert ? 9 : 1) << "moved one step";
        array.InitCells();
        EXPECT_EQ(array.GetDist(1, 0), 9);
    }
}

} // namespace

} // namespace z_stack_test
