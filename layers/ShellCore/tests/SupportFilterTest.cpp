/*
 * Tests FilterSupport on small pictures and a solid block with results worked out by hand, then on
 * random layers against a slow reference that applies the rule pixel by pixel. The comparisons go
 * through a helper that returns a new bitmap, so the inputs stay available to the reference. The
 * last test covers a missing model, a missing support and a zero width.
 */
#include "ShellCore/SupportFilter.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <random>

namespace support_filter_test {

using namespace ShellLib;
using ShellTest::Bitmap;

namespace {

// The rule pixel by pixel: a support pixel away from the top and bottom two
// rows goes when its 5 x 5 square holds two or more empty pixels; columns
// beyond the width count as not empty.
Bitmap DirectFilter(const Bitmap& model, const Bitmap& support, int width) {
    // Decisions read support while removals go into out. Reading out instead would let a removed
    // pixel count as empty for its neighbours, and the removal would spread.
    Bitmap out = support;
    // Keeps y + dy inside the bitmap. With fewer than five rows the loop does not run and the
    // result is a plain copy.
    for (int y = 2; y < support.Height() - 2; ++y)
        for (int x = 0; x < support.PaddedWidth(); ++x) {
            if (!support.Get(x, y))
                continue;
            int empty = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int qx = x + dx;
                    if (qx < 0 || qx >= width)
                        continue;
                    empty += !model.Get(qx, y + dy) && !support.Get(qx, y + dy);
                }
            if (empty >= 2)
                out.Set(x, y, false);
        }
    return out;
}

Bitmap Filtered(const Bitmap& model, const Bitmap& support, int width) {
    Bitmap out(support.Width(), support.Height());
    FilterSupport(width, support.Height(), model.Words(), support.Words(), out.Words());
    return out;
}

// In the first picture support fills the model's hole, so nothing is empty; in the second each
// pixel of the line has many empty neighbours; in the third no square holds more than one.
TEST(SupportFilterTest, PicturesFromTheRule) {
    struct Row {
        const char* name;
        std::vector<std::string> model, support, expected;
    } rows[] = {
        {"support_inside_model_unchanged",
         {"##########", "##########", "####..####", "####..####", "##########", "##########",
          "##########"},
         {"..........", "..........", "....##....", "....##....", "..........", "..........",
          ".........."},
         {"..........", "..........", "....##....", "....##....", "..........", "..........",
          ".........."}},
        {"one_pixel_line_disappears",
         {"..........", "..........", "..........", "..........", ".........."},
         {"..........", "..........", "..######..", "..........", ".........."},
         {"..........", "..........", "..........", "..........", ".........."}},
        {"single_empty_pixel_is_tolerated",
         {"..........", "..........", "..........", "..........", ".........."},
         {"##########", "##########", "####.#####", "##########", "##########"},
         {"##########", "##########", "####.#####", "##########", "##########"}},
    };
    for (const Row& row : rows) {
        const Bitmap model = Bitmap::FromPicture(row.model, 32);
        const Bitmap support = Bitmap::FromPicture(row.support, 32);
        const Bitmap expected = Bitmap::FromPicture(row.expected, 32);
        // The rows end at the picture's edge: beyond it nothing counts as empty.
        const Bitmap out = Filtered(model, support, int(row.model[0].size()));
        EXPECT_EQ(out, expected) << row.name << "\n" << out.Picture();
    }
}

TEST(SupportFilterTest, LargeBlockLosesItsTwoOuterRings) {
    Bitmap support(64, 40);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 50; ++x)
            support.Set(x, y);
    // At x = 11 the square includes column 9 with five empty pixels; at x = 12 it starts at column
    // 10 and is full. So columns 12 to 47 and rows 12 to 27 remain.
    const Bitmap out = Filtered(Bitmap(64, 40), support, 64);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x)
            EXPECT_EQ(out.Get(x, y), x >= 12 && x < 48 && y >= 12 && y < 28) << x << "," << y;
}

TEST(SupportFilterTest, MatchesTheDirectRuleOnRandomLayers) {
    std::mt19937 random(3);
    for (int trial = 0; trial < 60; ++trial) {
        // Gives 32, 64 or 96 pixels, and five fewer on each fourth trial, so that the last word of
        // a row is partly unused.
        const int width = 32 * (1 + trial % 3) - (trial % 4 == 3 ? 5 : 0);
        const int height = 3 + trial % 17;
        Bitmap model(width, height), support(width, height);
        std::bernoulli_distribution inModel(0.3 + 0.01 * (trial % 40));
        std::bernoulli_distribution inSupport(0.6);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Support is set only outside the model, so the two never overlap.
                if (inModel(random))
                    model.Set(x, y);
                else if (inSupport(random))
                    support.Set(x, y);
            }
        const Bitmap out = Filtered(model, support, width);
        const Bitmap expected = DirectFilter(model, support, width);
        ASSERT_EQ(out, expected) << "trial " << trial << "\n"
                                 << out.Picture() << "\n"
                                 << expected.Picture();
        for (int y : {0, 1, height - 2, height - 1})
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(out.Get(x, y), support.Get(x, y)) << "edge rows copied";
    }
}

TEST(SupportFilterTest, MissingModelCountsAsEmpty) {
    Bitmap support = Bitmap::FromPicture(
        {"########", "########", "########", "########", "########", "########"}, 32);
    // Support ends at column 7 of 32, so the middle rows have empty pixels beside it and something
    // to lose.
    Bitmap out(32, 6);
    FilterSupport(32, 6, nullptr, support.Words(), out.Words());
    EXPECT_EQ(out, Filtered(Bitmap(32, 6), support, 32));
    Bitmap untouched(32, 6);
    // Zero width or no support means nothing to filter, and no pixel may be set.
    FilterSupport(0, 6, nullptr, support.Words(), untouched.Words());
    FilterSupport(32, 6, nullptr, nullptr, untouched.Words());
    EXPECT_EQ(untouched.Count(), 0);
}

} // namespace

} // namespace support_filter_test
