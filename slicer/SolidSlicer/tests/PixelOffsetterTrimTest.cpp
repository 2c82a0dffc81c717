// Air-gap pass of the pixel offsetter against the row-and-column reference.
#include "PixelOffsetter.h"
#include "PixelOffsetterReference.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pixel_offsetter_trim_test {

namespace {

using namespace pixref;

struct TrimCase {
    const char* name;
    std::vector<std::string> picture;
    int width;
    double px, py;
    double gap, minSupport;
    int clearedAtLeast; // guards against a reference that expects nothing
};

std::vector<std::string> TwoSquares(int between) {
    const int w = 24 + between + 16;
    return Draw(
        w, 22,
        {{'s', {0, 0, w, 22}}, {'#', {6, 6, 16, 16}}, {'#', {16 + between, 6, 26 + between, 16}}});
}

const std::vector<TrimCase>& Cases() {
    static const std::vector<TrimCase> cases = {
        // 0.11 mm: two pixels of support all round; the corners stay.
        {"square_in_wide_support", Square(32, 26, {9, 8, 23, 18}, 8, true, true, true, true), 32,
         0.05, 0.05, 0.11, 0.1, 2 * (14 + 10) * 2},
        // 0.3 mm of support between two squares: each clears (0.35 - 0.1) / 2 mm
        // measured between edge pixels, 2 pixels; 0.21 mm elsewhere, 4 pixels.
        {"facing_squares_share", TwoSquares(6), 48, 0.05, 0.05, 0.21, 0.1, 2 * 10 * 2},
        // With 0.3 mm to remain between them nothing is cleared there.
        {"facing_squares_keep", TwoSquares(6), 48, 0.05, 0.05, 0.21, 0.3, 4 * 10},
        // Edges facing air, or support narrower than the gap, clear nothing.
        {"square_in_air", Square(32, 26, {9, 8, 23, 18}, 8, false, false, false, false), 32, 0.05,
         0.05, 0.11, 0.1, 0},
        {"narrow_support", Square(32, 26, {9, 8, 23, 18}, 1, true, true, true, true), 32, 0.05,
         0.05, 0.11, 0.1, 0},
        // Support in the merged bitmap is cleared there too.
        {"merged_support", Square(32, 26, {9, 8, 23, 18}, 8, true, true, false, false, 'g'), 32,
         0.05, 0.05, 0.11, 0.1, 2 * 10 * 2},
        // Pixels of 0.05 x 0.08 mm: 2 columns, 1 row for 0.13 mm.
        {"anisotropic_pixels", Square(32, 24, {9, 6, 23, 16}, 6, true, true, true, true), 32, 0.05,
         0.08, 0.13, 0.1, 2 * 10 * 2 + 2 * 14},
        // Model on the image border: that side is no edge.
        {"model_at_left_border", Rows("##########ssssssssss....", 5), 24, 0.05, 0.05, 0.11, 0.1,
         2 * 5},
        // Support running into the image border before the share limit: the full gap.
        {"support_to_border", Rows("....##########sss", 5), 24, 0.05, 0.05, 0.11, 0.1, 2 * 5},
        // Row padding: support reaches the last column of a 36-pixel picture in a
        // 40-pixel image, then the empty padding.
        {"row_padding", Rows("....................########ssssssss", 5), 40, 0.05, 0.05, 0.11, 0.1,
         2 * 5},
    };
    return cases;
}

class TrimPass : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimPass, MatchesReference) {
    const TrimCase& c = GetParam();
    const Layer layer = FromPicture(c.picture, c.width);
    InitArgs s = ArgsFor(layer, c.px, c.py);
    s.airGap = c.gap;
    s.minRemainSupport = c.minSupport;
    PixelOffsetter o;
    ASSERT_EQ(Init(o, s), 1) << o.Reason();

    const Result got = RunOnLayer(o, Pass::Trim, layer, RectangleContours(layer.model, s.px, s.py));

    const Grid cleared = ReferenceGapCleared(layer, {s.px, s.py, c.gap, c.minSupport});
    EXPECT_GE(cleared.Count(), c.clearedAtLeast);
    Grid receiving = layer.support, merged = layer.merged;
    for (std::size_t i = 0; i < receiving.cells.size(); ++i) {
        receiving.cells[i] = (layer.support.cells[i] || layer.merged.cells[i]) && !cleared.cells[i];
        merged.cells[i] = layer.merged.cells[i] && !cleared.cells[i];
    }
    EXPECT_EQ(got.receiving, receiving)
        << "expected:\n"
        << Picture(layer.model, layer.support, &cleared, 'x') << "got:\n"
        << Picture(got.model, got.receiving);
    EXPECT_EQ(got.merged, merged);
    EXPECT_EQ(got.model, layer.model);
}

INSTANTIATE_TEST_SUITE_P(PixelOffsetter, TrimPass, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// An air gap of 450 pixels walks far past the 400 x 400 distance table; the
// distances beyond it are the ones the table would hold.
TEST(PixelOffsetterTrim, GapBeyondTheDistanceTable) {
    const int w = 1024, h = 4;
    const double px = 0.01;
    const Layer layer =
        FromPicture(Rows(std::string(50, '#') + std::string(std::size_t(w - 50), 's'), h), w);
    InitArgs s;
    s.width = w;
    s.height = h;
    s.px = s.py = px;
    s.airGap = 4.505;
    PixelOffsetter o;
    ASSERT_EQ(Init(o, s), 1) << o.Reason();
    const Result got = RunOnLayer(o, Pass::Trim, layer, RectangleContours(layer.model, px, px));
    for (int y = 0; y < h; ++y)
        for (int x = 50; x < w; ++x)
            ASSERT_EQ(got.receiving.At(x, y), x >= 50 + 450) << x << "," << y;
    const Grid cleared = ReferenceGapCleared(layer, {px, px, s.airGap, s.minRemainSupport});
    EXPECT_EQ(cleared.Count(), 450 * h);
}

} // namespace

} // namespace pixel_offsetter_trim_test
