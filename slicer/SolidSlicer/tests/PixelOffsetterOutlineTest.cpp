// Outline pass of the pixel offsetter against the row-and-column reference.
#include "PixelOffsetter.h"
#include "PixelOffsetterReference.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace pixel_offsetter_outline_test {

namespace {

using namespace pixref;

// Band 0.17 mm: 3 pixels of 0.05 mm, 2 of 0.08 mm. Depth ramp 0.2 .. 0.4 mm,
// support ramp 0.1 .. 0.3 mm.
OutlineParams Params(const InitArgs& s) {
    return {s.px, s.py, s.band, s.depthLow, s.depthHigh, s.supportLow, s.supportHigh};
}

struct OutlineCase {
    const char* name;
    std::vector<std::string> picture;
    int width; // image width, a multiple of 8 (>= the picture's)
    double px, py;
    int movedAtLeast; // guards against a reference that expects nothing
    double depthLow = 0.2, depthHigh = 0.4;
};

const std::vector<OutlineCase>& Cases() {
    static const std::vector<OutlineCase> cases = {
        // Full support, thick walls: a band of 3 pixels all round, corners by both sides.
        {"square_full_support", Square(32, 26, {9, 8, 23, 18}, 8, true, true, true, true), 32, 0.05,
         0.05, 14 * 10 - 8 * 4},
        // No support: nothing moves.
        {"square_in_air", Square(32, 26, {9, 8, 23, 18}, 8, false, false, false, false), 32, 0.05,
         0.05, 0},
        // Support on the left only: the left band moves except within the band of
        // the sides that face air.
        {"support_left_only", Square(32, 26, {9, 8, 23, 18}, 8, true, false, false, false), 32,
         0.05, 0.05, 3 * 4},
        // Support in the merged bitmap counts as support.
        {"merged_support", Square(32, 26, {9, 8, 23, 18}, 8, true, true, true, true, 'g'), 32, 0.05,
         0.05, 14 * 10 - 8 * 4},
        // Pixels of 0.05 x 0.08 mm: 3 columns, 2 rows.
        {"anisotropic_pixels", Square(32, 24, {9, 6, 23, 16}, 6, true, true, true, true), 32, 0.05,
         0.08, 14 * 10 - 10 * 6},
        // Support of 4, 5, 3 and 2 pixels (0.2, 0.25, 0.15, 0.1 mm) beside thick
        // walls: bands of 1, 2, 0 and 0 pixels; beyond them the band is kept.
        {"support_ramp", Rows("....ssss################sssss...sss################ss...", 6), 64,
         0.05, 0.05, 3 * 6},
        // Walls of 4, 5, 6 and 7 pixels (0.2 .. 0.35 mm) in full support: 0, 0, 1
        // and 2 pixels move from each side.
        {"depth_ramp", Rows("ssssssss####ssssssss#####ssssssss######ssssssss#######ssssssss", 5),
         64, 0.05, 0.05, 6 * 5},
        // A wall of 5 pixels with a depth ramp of 0.1 .. 0.2 mm: the right side,
        // in full support, would move 3 pixels; the left side, with 3 pixels of
        // support (w = 0.0425 mm), keeps its band's pixels beyond that, so the
        // middle pixel stays.
        {"kept_band_stops_other_side", Rows("...sss#####ssssssss...", 5), 24, 0.05, 0.05, 2 * 5,
         0.1, 0.2},
        // Walls thinner than the depth ramp keep every pixel.
        {"thin_walls", Rows("ssssssss##ssssssss###ssssssss#ssssssss", 4), 40, 0.05, 0.05, 0},
        // The model meets the image's left border: that side is no edge; the
        // right side's band moves.
        {"model_at_left_border", Rows("##########ssssssss......", 5), 24, 0.05, 0.05, 3 * 5},
        // The support runs into the image border after 3 pixels: too little.
        {"support_cut_by_border", Rows("sss##########........", 5), 24, 0.05, 0.05, 0},
        // Row padding: a 40-pixel image (5 bytes a row) holding a 36-pixel
        // picture; the model's right side faces the empty padding columns.
        {"row_padding", Rows("....................ssssssss########", 5), 40, 0.05, 0.05, 3 * 5},
        // Model in the last padded column: its right side lies on the border.
        {"model_in_last_column", Rows("................ssssssss########", 4), 32, 0.05, 0.05,
         3 * 4},
    };
    return cases;
}

class OutlinePass : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(OutlinePass, MatchesReference) {
    const OutlineCase& c = GetParam();
    const Layer layer = FromPicture(c.picture, c.width);
    InitArgs s = ArgsFor(layer, c.px, c.py);
    s.depthLow = c.depthLow;
    s.depthHigh = c.depthHigh;
    PixelOffsetter o;
    ASSERT_EQ(Init(o, s), 1) << o.Reason();

    const Result got =
        RunOnLayer(o, Pass::Outline, layer, RectangleContours(layer.model, s.px, s.py));

    const Grid moved = ReferenceOutlineMoved(layer, Params(s));
    EXPECT_GE(moved.Count(), c.movedAtLeast);
    Grid model = layer.model, receiving = layer.support;
    for (std::size_t i = 0; i < model.cells.size(); ++i) {
        const bool support = layer.support.cells[i] || layer.merged.cells[i];
        model.cells[i] = layer.model.cells[i] && !moved.cells[i] && !support;
        receiving.cells[i] = support || moved.cells[i];
    }
    EXPECT_EQ(got.model, model) << "expected:\n"
                                << Picture(layer.model, layer.support, &moved) << "got:\n"
                                << Picture(got.model, got.receiving);
    EXPECT_EQ(got.receiving, receiving);
    EXPECT_EQ(got.merged, layer.merged);
}

INSTANTIATE_TEST_SUITE_P(PixelOffsetter, OutlinePass, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Distance from pixel (x, y) to the nearest support pixel, centre to centre.
double DistanceToSupport(const Layer& layer, int x, int y, double px, double py) {
    double best = 1e9;
    for (int j = 0; j < layer.Height(); ++j)
        for (int i = 0; i < layer.Width(); ++i)
            if (layer.IsSupport(i, j))
                best = std::min(best, std::hypot((i - x) * px, (j - y) * py));
    return best;
}

// A square hole of support in a thick model, itself in support: the band runs
// round the hole's concave corners by the corner fill, without a notch (the
// corner rays only move pixels), and round the outer convex corners without
// any fill.
TEST(PixelOffsetterOutline, ConcaveCornerRaysLeaveNoNotch) {
    const int w = 48, h = 48;
    const Rect outer{6, 6, 42, 42}, hole{17, 17, 31, 31};
    const Layer layer =
        FromPicture(Draw(w, h, {{'s', {0, 0, w, h}}, {'#', outer}, {'s', hole}}), w);
    InitArgs s;
    s.width = w;
    s.height = h;
    PixelOffsetter o;
    ASSERT_EQ(Init(o, s), 1) << o.Reason();
    // Hole clockwise (material on the left), off the pixel boundaries.
    const double px = s.px, py = s.py;
    const std::vector<Contour> contours = {RectangleContour(outer, px, py),
                                           {{hole.x0 * px + 0.01, hole.y0 * py + 0.01},
                                            {hole.x0 * px + 0.01, hole.y1 * py - 0.01},
                                            {hole.x1 * px - 0.01, hole.y1 * py - 0.01},
                                            {hole.x1 * px - 0.01, hole.y0 * py + 0.01}}};
    const Result got = RunOnLayer(o, Pass::Outline, layer, contours);

    int moved = 0;
    std::ostringstream failures;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!layer.model.At(x, y))
                continue;
            const double d = DistanceToSupport(layer, x, y, px, py);
            const bool gone = !got.model.At(x, y);
            moved += gone;
            EXPECT_EQ(gone, bool(got.receiving.At(x, y)));
            // Within the band less a pixel: moved; beyond the band and a pixel: kept.
            if ((d <= s.band - px && !gone) || (d > s.band + px && gone))
                failures << "(" << x << "," << y << ") ";
        }
    EXPECT_TRUE(failures.str().empty()) << failures.str() << "\n"
                                        << Picture(got.model, got.receiving);
    EXPECT_GT(moved, 4 * 3 * 14);
}

// With no outline band nothing moves; the end call still drops the model
// pixels that are also support.
TEST(PixelOffsetterOutline, ZeroBandMovesNothing) {
    const Layer layer = FromPicture(Rows("ssssssss##@@########ssssssss", 4), 32);
    InitArgs s;
    s.width = 32;
    s.height = 4;
    s.band = 0;
    PixelOffsetter o;
    ASSERT_EQ(Init(o, s), 1) << o.Reason();
    const Result got =
        RunOnLayer(o, Pass::Outline, layer, RectangleContours(layer.model, s.px, s.py));
    Grid model = layer.model;
    for (std::size_t i = 0; i < model.cells.size(); ++i)
        model.cells[i] = model.cells[i] && !layer.support.cells[i];
    EXPECT_EQ(got.model, model) << Picture(got.model, got.receiving);
    EXPECT_EQ(got.receiving, layer.support);
}

// Edges shorter than 1e-7 mm, edges far from the model and skipped calls change nothing.
TEST(PixelOffsetterOutline, EdgesThatChangeNothing) {
    const Layer layer = FromPicture(Square(48, 26, {9, 8, 23, 18}, 8, true, true, true, true), 48);
    InitArgs s;
    s.width = 48;
    s.height = 26;
    PixelOffsetter o;
    ASSERT_EQ(Init(o, s), 1) << o.Reason();
    struct Row {
        const char* name;
        std::vector<Contour> contours;
        bool skip;
    } rows[] = {
        {"tiny_edges", {{{0.6, 0.6}, {0.6 + 5e-8, 0.6}, {0.6, 0.6 + 5e-8}}}, false},
        // 13 pixels right of the square, beyond the search depth of 10.
        {"far_contour", {RectangleContour({36, 8, 44, 18}, s.px, s.py)}, false},
        {"skipped", {RectangleContour({9, 8, 23, 18}, s.px, s.py)}, true},
    };
    for (const Row& row : rows) {
        auto m = ToBits(layer.model), r = ToBits(layer.support);
        o.BeginSlice(m.data(), r.data(), nullptr);
        for (const Contour& c : row.contours) {
            for (std::size_t i = 0; i < c.size(); ++i) {
                const Point a = c[i], b = c[(i + 1) % c.size()];
                EXPECT_EQ(o.OutlineEdge(a.x, a.y, b.x, b.y, i == 0, false, 0, row.skip), 1);
            }
            EXPECT_EQ(o.OutlineEdge(0, 0, 0, 0, false, true, 0, row.skip), 1);
        }
        o.EndOutline();
        EXPECT_EQ(FromBits(m, 48, 26), layer.model) << row.name;
        EXPECT_EQ(FromBits(r, 48, 26), layer.support) << row.name;
    }
}

} // namespace

} // namespace pixel_offsetter_outline_test
