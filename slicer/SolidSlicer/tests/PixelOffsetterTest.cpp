// Pixel offsetter: parameter checks, lifecycle, caller areas, bitmap layout
// and independence of offsetters on different threads.
#include "PixelOffsetter.h"
#include "PixelOffsetterReference.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace pixel_offsetter_test {

namespace {

using namespace pixref;

// The size fits TestLayer, 32 x 26 pixels, and the width is a multiple of 8 as Init requires. The
// other fields keep the InitArgs defaults, so a pixel is 0.05 mm wide and high.
InitArgs Defaults() {
    InitArgs s;
    s.width = 32;
    s.height = 26;
    return s;
}

// Fifty pairs of increasing widths, none ending the table.
std::vector<std::pair<double, double>> Unended() {
    // The list has to fill all kVacancyPairs places. The Init helper copies pairs into zeroed
    // arrays, so a shorter list would be followed by a size of 0 and would count as ended.
    std::vector<std::pair<double, double>> t;
    for (int i = 0; i < PixelOffsetter::kVacancyPairs; ++i)
        t.push_back({0.1 * (i + 1), 0.1});
    return t;
}

// Each row makes one change to valid arguments, so a refusal can only come from that change. The
// limits are approached from both sides: with 0.05 mm pixels a band of 0.09 is under two pixels
// and refused, 0.1 is exactly two and accepted, and 4.0 is 80 pixels and refused.
TEST(PixelOffsetter, InitChecksItsParameters) {
    // Ordered comparisons with NaN are false, so a plain test for a size of zero or less would let
    // it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        std::function<void(InitArgs&)> change;
        int result;
        // Expected HasVacancyTable, which is separate from the result: Init can succeed and still
        // report no table, and after a refused Init it is 0.
        int vacancyTable;
    } rows[] = {
        {"defaults", [](InitArgs&) {}, 1, 0},
        {"width_100_not_multiple_of_8", [](InitArgs& s) { s.width = 100; }, 0, 0},
        {"width_40_multiple_of_8", [](InitArgs& s) { s.width = 40; }, 1, 0},
        {"width_0", [](InitArgs& s) { s.width = 0; }, 0, 0},
        {"height_0", [](InitArgs& s) { s.height = 0; }, 0, 0},
        {"pixel_width_0", [](InitArgs& s) { s.px = 0; }, 0, 0},
        {"pixel_height_negative", [](InitArgs& s) { s.py = -0.05; }, 0, 0},
        {"pixel_width_nan", [=](InitArgs& s) { s.px = nan; }, 0, 0},
        {"depth_low_0", [](InitArgs& s) { s.depthLow = 0; }, 0, 0},
        {"depth_low_equals_high", [](InitArgs& s) { s.depthLow = s.depthHigh; }, 0, 0},
        {"support_low_equals_high", [](InitArgs& s) { s.supportLow = s.supportHigh; }, 0, 0},
        {"support_low_0", [](InitArgs& s) { s.supportLow = 0; }, 1, 0},
        {"step_0", [](InitArgs& s) { s.step = 0; }, 0, 0},
        {"air_gap_negative", [](InitArgs& s) { s.airGap = -0.01; }, 0, 0},
        {"air_gap_0", [](InitArgs& s) { s.airGap = 0; }, 1, 0},
        {"band_under_two_pixels", [](InitArgs& s) { s.band = 0.09; }, 0, 0},
        {"band_of_two_pixels", [](InitArgs& s) { s.band = 0.1; }, 1, 0},
        {"band_negative", [](InitArgs& s) { s.band = -0.17; }, 1, 0},
        {"band_below_0_01_no_corner_discs", [](InitArgs& s) { s.band = 0.005; }, 1, 0},
        {"band_over_64_pixels", [](InitArgs& s) { s.band = 4.0; }, 0, 0},
        {"air_gap_beyond_reach_limit", [](InitArgs& s) { s.airGap = 1e6; }, 0, 0},
        {"depth_beyond_reach_limit", [](InitArgs& s) { s.depthHigh = 1e9; }, 0, 0},
        {"min_support_infinite",
         [](InitArgs& s) { s.minRemainSupport = std::numeric_limits<double>::infinity(); }, 0, 0},
        {"vacancy_table",
         [](InitArgs& s) {
             // Going by VacancySize in the reference, walls over 0.5 and up to 1.0 mm get 0.2,
             // those over 1.0 and up to 2.0 mm get 0.3, and the closing pair only sets the upper
             // limit.
             s.vacancy = {{0.5, 0.2}, {1.0, 0.3}, {2.0, 0}};
         },
         1, 1},
        {"vacancy_table_ending_first",
         [](InitArgs& s) {
             // The end comes before any usable size, so no wall width can get a vacancy. That is
             // valid input and simply means no table.
             s.vacancy = {{0.5, 0}};
         },
         1, 0},
        {"vacancy_sizes_under_a_pixel",
         [](InitArgs& s) {
             // A size of 0.04 mm holds no whole 0.05 mm pixel, so the table counts as absent
             // rather than wrong.
             s.vacancy = {{0.5, 0.04}, {1.0, 0}};
         },
         1, 0},
        {"vacancy_widths_not_increasing",
         [](InitArgs& s) {
             s.vacancy = {{0.5, 0.2}, {0.5, 0.3}, {2.0, 0}};
         },
         0, 0},
        {"vacancy_first_width_0",
         [](InitArgs& s) {
             s.vacancy = {{0, 0.2}, {1.0, 0}};
         },
         0, 0},
        {"vacancy_table_without_end", [](InitArgs& s) { s.vacancy = Unended(); }, 0, 0},
        {"vacancy_border_huge",
         [](InitArgs& s) {
             // This border distance is 2e10 pixels, more than a 32-bit int can hold, yet Init must
             // accept it and keep the table.
             s.vacancy = {{0.5, 0.2}, {1.0, 0}};
             s.borderDist = 1e9;
         },
         1, 1},
    };
    for (const Row& row : rows) {
        // Fresh arguments and a fresh offsetter for every row, so no change or state carries over
        // to the next.
        InitArgs s = Defaults();
        row.change(s);
        PixelOffsetter o;
        // The time limit matters for the huge distances: Init must refuse or bound them, not do
        // work in proportion to them.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Init(o, s), row.result) << row.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << row.name;
        EXPECT_EQ(o.IsReady(), row.result == 1) << row.name;
        // A reason must be present exactly when Init fails.
        EXPECT_EQ(o.Reason().empty(), row.result == 1) << row.name << ": " << o.Reason();
        EXPECT_EQ(o.HasVacancyTable(), row.vacancyTable) << row.name;
        if (row.result == 1)
            EXPECT_EQ(o.PixelCount(), std::size_t(s.width) * s.height) << row.name;
        else
            EXPECT_EQ(o.PixelCount(), 0u) << row.name;
    }
}

// The bitmaps of a layer with model, support and merged support all round.
Layer TestLayer() {
    // The model is 14 x 10 pixels, 0.7 x 0.5 mm, with 8 pixels or 0.4 mm of support on each side.
    // Both are beyond the upper ends of the default ramps, 0.4 for depth and 0.3 for support, so
    // the reference gives the full outline band. The ring is drawn with 's', which puts it in the
    // receiving bitmap and leaves the merged one empty.
    return FromPicture(Square(32, 26, {9, 8, 23, 18}, 8, true, true, true, true), 32);
}

// Runs all three passes on the layer; returns the six bitmaps side by side.
std::vector<uint8_t> AllPasses(PixelOffsetter& o, const Layer& layer) {
    // The pixel size is fixed here, so the offsetter must have been initialised with 0.05 mm
    // pixels and the size of this layer.
    const auto contours = RectangleContours(layer.model, 0.05, 0.05);
    std::vector<uint8_t> all;
    for (Pass pass : {Pass::Outline, Pass::Vacancy, Pass::Trim}) {
        // Every pass starts from the untouched layer, so a difference in one pass cannot spread to
        // the next. For the 32 x 26 layer each bitmap is 104 bytes, and three bitmaps from three
        // passes give 936.
        auto m = ToBits(layer.model), r = ToBits(layer.support), g = ToBits(layer.merged);
        RunPass(o, pass, contours, m.data(), r.data(), g.data());
        for (auto* v : {&m, &r, &g})
            all.insert(all.end(), v->begin(), v->end());
    }
    return all;
}

// Without a successful Init, or before BeginSlice, edge calls return 1 and no
// call touches a bitmap.
TEST(PixelOffsetter, CallsOutOfOrderChangeNothing) {
    const Layer layer = TestLayer();
    auto m = ToBits(layer.model), r = ToBits(layer.support), g = ToBits(layer.merged);
    const auto m0 = m, r0 = r, g0 = g;
    auto calls = [&](PixelOffsetter& o) {
        // This is the lower side of TestLayer's rectangle, from pixel 9 to 23 at row 8. A ready
        // offsetter would have a real edge to work on, so the 1 comes from the missing setup.
        EXPECT_EQ(o.OutlineEdge(0.45, 0.4, 1.15, 0.4, true, false, 0, false), 1);
        EXPECT_EQ(o.VacancyEdge(0.45, 0.4, 1.15, 0.4, true, false, 0), 1);
        EXPECT_EQ(o.TrimEdge(0.45, 0.4, 1.15, 0.4, true, false, 0), 1);
        o.EndOutline();
        o.EndVacancy();
        o.EndTrim();
    };
    PixelOffsetter never;
    never.BeginSlice(m.data(), r.data(), g.data());
    calls(never);
    PixelOffsetter failed;
    InitArgs bad = Defaults();
    bad.width = 100;
    EXPECT_EQ(Init(failed, bad), 0);
    failed.BeginSlice(m.data(), r.data(), g.data());
    calls(failed);
    // Here Init succeeds but no bitmaps are handed over, which leaves the return values of the
    // edge calls as the check.
    PixelOffsetter notBegun;
    ASSERT_EQ(Init(notBegun, Defaults()), 1);
    calls(notBegun);
    EXPECT_EQ(m, m0);
    EXPECT_EQ(r, r0);
    EXPECT_EQ(g, g0);
}

// The slice manager initialises again for every layer: the same parameters
// give the same results; other sizes set the offsetter up anew.
TEST(PixelOffsetter, RepeatedInitKeepsResults) {
    const Layer layer = TestLayer();
    PixelOffsetter o;
    InitArgs s = Defaults();
    // Both walls of the rectangle, 0.7 and 0.5 mm, lie in this range, so the vacancy pass has work
    // to repeat too.
    s.vacancy = {{0.3, 0.15}, {1.0, 0}};
    ASSERT_EQ(Init(o, s), 1);
    const auto first = AllPasses(o, layer);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Init(o, s), 1);
        EXPECT_EQ(AllPasses(o, layer), first);
    }
    // Going to 64 columns and back shows that nothing sized for the wider image remains in use at
    // 32.
    InitArgs wide = s;
    wide.width = 64;
    ASSERT_EQ(Init(o, wide), 1);
    EXPECT_EQ(o.Width(), 64);
    ASSERT_EQ(Init(o, s), 1);
    EXPECT_EQ(AllPasses(o, layer), first);
    o.Release();
    EXPECT_FALSE(o.IsReady());
}

// Caller areas that are large enough serve as the byte images; smaller ones
// are left alone and the offsetter uses its own. Results are the same.
TEST(PixelOffsetter, CallerAreasUsedOnlyWhenLargeEnough) {
    const Layer layer = TestLayer();
    PixelOffsetter own;
    ASSERT_EQ(Init(own, Defaults()), 1);
    const auto expected = AllPasses(own, layer);

    // One byte a pixel, 832 for this image, plus the slack the offsetter asks for.
    const std::size_t needed = std::size_t(32) * 26 + PixelOffsetter::kImageSlack;
    struct Row {
        const char* name;
        std::size_t bytes;
        bool used;
    } rows[] = {{"large_enough", needed, true}, {"one_byte_short", needed - 1, false}};
    for (const Row& row : rows) {
        // The 64 bytes past the needed size show any overrun. Both areas are declared before the
        // offsetter, so they outlive it.
        std::vector<uint8_t> other(needed + 64, 0xA5), model(needed + 64, 0xA5);
        PixelOffsetter o;
        o.SetBuffers(other.data(), model.data(), row.bytes);
        ASSERT_EQ(Init(o, Defaults()), 1) << row.name;
        EXPECT_EQ(AllPasses(o, layer), expected) << row.name;
        // A byte that lost the fill value shows that the area was used. In the short case the
        // whole needed range must keep it.
        const bool touched = std::any_of(model.begin(), model.begin() + long(needed),
                                         [](uint8_t b) { return b != 0xA5; });
        EXPECT_EQ(touched, row.used) << row.name;
        // Nothing is ever written past the area the caller offered.
        EXPECT_TRUE(std::all_of(model.begin() + long(row.bytes), model.end(), [](uint8_t b) {
            return b == 0xA5;
        })) << row.name;
        EXPECT_TRUE(std::all_of(other.begin() + long(row.bytes), other.end(), [](uint8_t b) {
            return b == 0xA5;
        })) << row.name;
    }
}

// Random bitmaps through a pass without edges: bit order, row padding and the
// merge of the merged bitmap, checked against the reference's own packing.
TEST(PixelOffsetter, EndCallsWithoutEdgesKeepTheBitmapLayout) {
    // A fixed seed gives the same bitmaps on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // Rows of 1, 5, 8 and 9 bytes, so row lengths that are not a multiple of 4 are covered as
    // well.
    for (int width : {8, 40, 64, 72}) {
        const int height = 9;
        Layer layer(width, height);
        for (auto* g : {&layer.model, &layer.support, &layer.merged})
            for (auto& c : g->cells)
                c = random() % 3 == 0;
        InitArgs s = Defaults();
        s.width = width;
        s.height = height;
        PixelOffsetter o;
        ASSERT_EQ(Init(o, s), 1);
        Grid support(width, height), modelLeft(width, height);
        for (std::size_t i = 0; i < support.cells.size(); ++i) {
            // Support from either bitmap ends up in the receiving one, and it wins over model. A
            // pixel set in model and merged but not in support is expected as receiving 1 and
            // model 0.
            support.cells[i] = layer.support.cells[i] || layer.merged.cells[i];
            modelLeft.cells[i] = layer.model.cells[i] && !support.cells[i];
        }
        // With no contours RunPass makes only the begin and end calls, so what changes is the
        // merging alone.
        const Result outline = RunOnLayer(o, Pass::Outline, layer, {});
        EXPECT_EQ(outline.model, modelLeft) << width;
        EXPECT_EQ(outline.receiving, support) << width;
        EXPECT_EQ(outline.merged, layer.merged) << width;
        const Result vacancy = RunOnLayer(o, Pass::Vacancy, layer, {});
        EXPECT_EQ(vacancy.model, modelLeft) << width;
        EXPECT_EQ(vacancy.receiving, support) << width;
        // Unlike the other two passes, trimming leaves the model bitmap as it was, even where
        // support overlaps it.
        const Result trim = RunOnLayer(o, Pass::Trim, layer, {});
        EXPECT_EQ(trim.model, layer.model) << width;
        EXPECT_EQ(trim.receiving, support) << width;
        EXPECT_EQ(trim.merged, layer.merged) << width;
    }
}

// Offsetters of different models share nothing: two threads running the
// passes at once get exactly what each gets alone.
TEST(PixelOffsetter, OffsettersOnTwoThreadsMatchOneThread) {
    const Layer a = TestLayer();
    // Walls of 7 and 15 pixels, 0.35 and 0.75 mm, both inside the vacancy range set below. The
    // image size differs from the first layer's, so state shared between the offsetters would
    // show.
    const Layer b = FromPicture(Rows("ssssssss#######sssssssss###############sssssssss", 12), 48);
    auto setUp = [](PixelOffsetter& o, int width, int height) {
        InitArgs s;
        s.width = width;
        s.height = height;
        s.vacancy = {{0.3, 0.15}, {1.0, 0}};
        s.borderDist = 0.05;
        // The result is returned for the caller to check, since ASSERT macros need a function
        // returning void.
        return Init(o, s);
    };
    PixelOffsetter aloneA, aloneB;
    ASSERT_EQ(setUp(aloneA, a.Width(), a.Height()), 1);
    ASSERT_EQ(setUp(aloneB, b.Width(), b.Height()), 1);
    const auto expectedA = AllPasses(aloneA, a), expectedB = AllPasses(aloneB, b);

    std::vector<uint8_t> gotA, gotB;
    auto work = [&](const Layer& layer, std::vector<uint8_t>& out) {
        PixelOffsetter o;
        // Leaving early keeps the output empty, so the comparison after the joins fails.
        if (setUp(o, layer.Width(), layer.Height()) != 1)
            return;
        // The rounds are repeated so that the two threads overlap, and the last round is the one
        // compared.
        for (int i = 0; i < 50; ++i)
            out = AllPasses(o, layer);
    };
    // std::thread copies its arguments, so the references are wrapped. Each thread writes only its
    // own vector, which is read after the join.
    std::thread ta(work, std::cref(a), std::ref(gotA));
    std::thread tb(work, std::cref(b), std::ref(gotB));
    ta.join();
    tb.join();
    EXPECT_EQ(gotA, expectedA);
    EXPECT_EQ(gotB, expectedB);
}

} // namespace

} // namespace pixel_offsetter_test
