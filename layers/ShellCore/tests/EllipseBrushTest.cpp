/*
 * Checks the millimetre rounding, ellipse brushes and masked drawing of ShellManager. The tests
 * build on each other's subject: half-widths per row, then a brush placed at a column, then whole
 * ellipses clipped by the bitmap and a mask. Segments and drawn pixels are compared one by one
 * with InEllipse, which serves as the plain definition of the shape. The last test asks for the
 * same brush sets from several threads and compares the pointers.
 */
#include "EllipseBrushSet.h"
#include "ShellCore/ShellManager.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace ellipse_brush_test {

using namespace ShellLib;
using ShellTest::Bitmap;
using ShellTest::InEllipse;

namespace {

TEST(ShellManagerTest, MillimetresRoundHalfUpToPixels) {
    // Three different resolutions, so that a mixed-up axis shows. A pixel count is mm / 25.4 times
    // the resolution: 0.3 mm at 600 is 7.09, giving 7. The negative rows tell rounding from
    // truncation, as -2.6 must give -3.
    ShellManager manager(600, 300, 1200);
    struct Row {
        const char* name;
        float mm;
        int x, y, z;
    } rows[] = {
        {"zero", 0.0f, 0, 0, 0},
        {"shell_0_3mm", 0.3f, 7, 4, 14}, // 7.09, 3.54, 14.17
        {"one_inch", 25.4f, 600, 300, 1200},
        {"just_below_half", 0.0200f, 0, 0, 1},        // 0.47, 0.24, 0.94
        {"negative_small", -0.1016f, -2, -1, -5},     // -2.4, -1.2, -4.8
        {"negative_past_half", -0.1101f, -3, -1, -5}, // -2.6, -1.3, -5.2
    };
    for (const Row& row : rows) {
        EXPECT_EQ(manager.GetPixX(row.mm), row.x) << row.name;
        EXPECT_EQ(manager.GetPixY(row.mm), row.y) << row.name;
        EXPECT_EQ(manager.GetPixZ(row.mm), row.z) << row.name;
    }
}

std::vector<int> Segments(int rx, int ry) {
    // One half-width for each row from the centre to ry. The -1 start keeps a row that was not
    // written from passing as a half-width of 0, which means one pixel.
    std::vector<int> out(ry + 1, -1);
    ShellManager::GetEllipseSegments(rx, ry, out.data());
    return out;
}

TEST(EllipseBrushTest, SegmentsOfSmallEllipses) {
    // Expected values are half-widths from the centre row outwards: {2, 2, 1} is five pixels wide
    // in rows 0 and 1 and three wide in row 2.
    struct Row {
        const char* name;
        int rx, ry;
        std::vector<int> expected;
    } rows[] = {
        {"point", 0, 0, {0}},
        {"circle_2", 2, 2, {2, 2, 1}},
        {"vertical_line", 0, 3, {0, 0, 0, 0}},
        {"horizontal_line", 3, 0, {3}},
        {"circle_1", 1, 1, {1, 1}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Segments(row.rx, row.ry), row.expected) << row.name;
}

// Every segment is the widest run of the enlarged ellipse in that row, and
// turning the radii turns the ellipse.
TEST(EllipseBrushTest, SegmentsMatchPerPixelEllipseMembership) {
    for (int rx = 0; rx <= 24; ++rx) {
        for (int ry = 0; ry <= 24; ++ry) {
            const std::vector<int> out = Segments(rx, ry);
            for (int j = 0; j <= ry; ++j) {
                // Stays -1 if no pixel of the row is inside. The scan goes one column past rx, so
                // a shape reaching beyond its radius would be noticed.
                int widest = -1;
                for (int dx = 0; dx <= rx + 1; ++dx)
                    if (InEllipse(dx, j, rx, ry))
                        widest = dx;
                ASSERT_EQ(out[j], widest) << "rx " << rx << " ry " << ry << " row " << j;
            }
            const std::vector<int> turned = Segments(ry, rx);
            for (int dx = -rx - 1; dx <= rx + 1; ++dx)
                for (int dy = -ry - 1; dy <= ry + 1; ++dy) {
                    // The row test must come first, since out has only ry + 1 entries and the
                    // loops go one pixel past both radii. The next line guards turned in the same
                    // way.
                    const bool here = std::abs(dy) <= ry && std::abs(dx) <= out[std::abs(dy)];
                    const bool there = std::abs(dx) <= rx && std::abs(dy) <= turned[std::abs(dx)];
                    ASSERT_EQ(here, there) << rx << "x" << ry << " at " << dx << "," << dy;
                }
        }
    }
}

TEST(EllipseBrushTest, PlacementPutsTheCentreOnTheColumn) {
    ShellManager manager(600, 600, 600);
    // The word range is half open and may start left of the bitmap. Column 0 with radius 5 covers
    // pixels -5 to 5, so words -1 and 0, written as -1, 1. Column 100 with radius 40 covers 60 to
    // 140, so words 1 to 4, written as 1, 5.
    struct Row {
        const char* name;
        int x, rx;
        int firstWord, endWord;
    } rows[] = {
        {"origin_point", 0, 0, 0, 1},
        {"origin_radius_5", 0, 5, -1, 1},
        {"column_40_radius_5", 40, 5, 1, 2},
        {"column_31_radius_1", 31, 1, 0, 2},
        {"column_100_radius_40", 100, 40, 1, 5},
    };
    for (const Row& row : rows) {
        // No row expects 99, so an output that was not written fails.
        int first = 99;
        int end = 99;
        const uint32_t* brush = manager.GetEllipse(row.x, row.rx, 0, first, end);
        ASSERT_NE(brush, nullptr) << row.name;
        EXPECT_EQ(first, row.firstWord) << row.name;
        EXPECT_EQ(end, row.endWord) << row.name;
        // Exactly the pixels x - rx .. x + rx are set in the brush's only row.
        const int words = ShellManager::EllipseRowWords(row.rx);
        // Read as bytes with the leftmost pixel in the top bit, so the check does not depend on
        // the byte order of the host.
        const auto* bytes = reinterpret_cast<const uint8_t*>(brush);
        for (int p = 0; p < words * 32; ++p) {
            // The brush row starts at pixel 32 * first, which brings bit p back to a bitmap
            // column. Bits on both sides of the run are checked to be clear as well.
            const int column = 32 * first + p;
            const bool set = (bytes[p / 8] >> (7 - p % 8)) & 1;
            EXPECT_EQ(set, std::abs(column - row.x) <= row.rx) << row.name << " bit " << p;
        }
    }
    int first = 0;
    int end = 0;
    // A negative radius has no brush and gives null.
    EXPECT_EQ(manager.GetEllipse(3, -1, 2, first, end), nullptr);
}

TEST(EllipseBrushTest, DrawnEllipsesMatchMembershipAndClip) {
    ShellManager manager(600, 600, 600);
    // With every mask pixel set, only the bitmap border can cut an ellipse.
    Bitmap full(96, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 96; ++x)
            full.Set(x, y);
    // Centres may lie on or past the border: beyond_left is centred at -3 with radius 5, so only
    // columns 0 to 2 can show. word_seam covers columns 28 to 34 and so crosses from word 0 to
    // word 1.
    struct Row {
        const char* name;
        int x, y, rx, ry;
    } rows[] = {
        {"single_pixel", 10, 10, 0, 0},     {"circle_inside", 48, 20, 7, 7},
        {"left_edge", 0, 20, 6, 3},         {"right_edge", 95, 20, 9, 4},
        {"bottom_edge", 40, 0, 5, 8},       {"top_edge", 40, 39, 5, 8},
        {"word_seam", 31, 12, 3, 2},        {"wide_flat", 50, 5, 40, 2},
        {"tall_narrow", 63, 20, 1, 19},     {"beyond_left", -3, 20, 5, 5},
        {"corner_clipped", 95, 39, 12, 12},
    };
    for (const Row& row : rows) {
        Bitmap out(96, 40);
        manager.DrawEllipse(row.x, row.y, row.rx, row.ry, 96, 40, full.Words(), out.Words());
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 96; ++x)
                ASSERT_EQ(out.Get(x, y), InEllipse(x - row.x, y - row.y, row.rx, row.ry))
                    << row.name << " at " << x << "," << y << "\n"
                    << out.Picture();
    }
}

TEST(EllipseBrushTest, DrawingIsRestrictedToTheMask) {
    ShellManager manager(600, 600, 600);
    // The gap at columns 4 and 5 of row 3 lies just beside the centre (5, 2), so every ellipse
    // with ry of 1 or more has to leave it out.
    Bitmap mask = Bitmap::FromPicture({
        "................................",
        "..########......................",
        "..########......................",
        "..##..####......................",
        "..########......................",
        "................................",
    });
    Bitmap empty(32, 6);
    for (int rx : {0, 2, 5})
        for (int ry : {0, 1, 4}) {
            // One bitmap serves both draws. The empty mask must leave it blank, or the comparison
            // after the second draw would see leftovers.
            Bitmap out(32, 6);
            manager.DrawEllipse(5, 2, rx, ry, 32, 6, empty.Words(), out.Words());
            EXPECT_EQ(out.Count(), 0) << "empty mask draws nothing";
            manager.DrawEllipse(5, 2, rx, ry, 32, 6, mask.Words(), out.Words());
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 32; ++x)
                    EXPECT_EQ(out.Get(x, y), mask.Get(x, y) && InEllipse(x - 5, y - 2, rx, ry));
        }
    // Drawing ORs into what is there.
    Bitmap out(32, 6);
    // This pixel is outside both the mask and the ellipse, so it is still set only if drawing
    // keeps existing bits.
    out.Set(20, 0);
    manager.DrawEllipse(5, 2, 1, 1, 32, 6, mask.Words(), out.Words());
    EXPECT_TRUE(out.Get(20, 0));
}

// Models of one tray shell on several threads: every thread gets the same
// brush set for the same radii, made once, intact.
TEST(EllipseBrushTest, CacheIsSharedSafelyBetweenThreads) {
    ShellManager manager(600, 600, 600);
    constexpr int kThreads = 8;
    // Sized before the threads start, and each thread appends only to its own element, so the test
    // needs no lock.
    std::vector<std::vector<const EllipseBrushSet*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Adding t makes the threads ask in different orders. For each r the 50 rounds pass
            // through all 12 values of the first radius, so every thread asks for all 144 pairs.
            for (int round = 0; round < 50; ++round)
                for (int r = 0; r < 12; ++r)
                    seen[t].push_back(manager.GetEllipseSet((r + t + round) % 12, r));
        });
    for (std::thread& t : threads)
        t.join();
    std::set<const EllipseBrushSet*> distinct;
    for (int t = 0; t < kThreads; ++t)
        for (const EllipseBrushSet* set : seen[t]) {
            ASSERT_NE(set, nullptr);
            distinct.insert(set);
            // Asking again with the radii of a set must return that very set, not an equal copy.
            EXPECT_EQ(manager.GetEllipseSet(set->Rx(), set->Ry()), set);
        }
    // 12 times 12 radius pairs. A pair made twice and handed out as two objects would raise the
    // count.
    EXPECT_EQ(distinct.size(), 144u);
}

} // namespace

} // namespace ellipse_brush_test
