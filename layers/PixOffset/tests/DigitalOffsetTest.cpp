// The digital offset of PixOffsetModel, against pictures worked out by hand,
// against the per-pixel reference, and against its own transpose.
#include "OffsetOracle.h"
#include "TestLayer.h"

#include "PixOffset/PixOffsetModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace digital_offset_test {

namespace {

using namespace PixOffset;
using namespace pixtest;

PixOffLut Lut(const std::vector<int>& v) {
    return PixOffLut(int(v.size()), v.data());
}

// A layer of `w` x `h` with the spans {y0, y1, x0, x1} (bounds included) set;
// overlapping spans add up.
struct Span {
    int y0, y1, x0, x1;
};
Layer Spans(int w, int h, const std::vector<Span>& spans) {
    Layer l(w, h);
    for (const Span& s : spans)
        for (int y = s.y0; y <= s.y1; ++y)
            for (int x = s.x0; x <= s.x1; ++x)
                l.Set(x, y);
    return l;
}

// The set pixels of the first and last row and column.
Layer Margins(const Layer& l) {
    Layer m(l.width, l.height);
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x)
            if ((x == 0 || y == 0 || x == l.width - 1 || y == l.height - 1) && l.Get(x, y))
                m.Set(x, y);
    return m;
}

// The model pass form: src offset in place, no support output.
Layer OffsetInPlace(const Layer& src, const Layer* other, const PixOffJob& job) {
    Layer out = src;
    PixOffsetModel model(job);
    EXPECT_TRUE(
        model.ProcessSlice(out.Data(), other ? other->Data() : nullptr, out.Data(), nullptr));
    return out;
}

struct Tables {
    PixOffLut matteX, matteY, glossyX, glossyY;
};

PixOffJob Job(const Layer& l, int options, const Tables& t) {
    return PixOffJob(l.width, l.height, options, t.matteX, t.matteY, t.glossyX, t.glossyY);
}

// ---------------------------------------------------------------------------
// Worked examples: each expected picture follows from the rules by hand.

struct Example {
    const char* name;
    int options;
    Tables tables;
    Layer src;
    Layer other; // empty layer for none
    Layer expected;
};

std::vector<Example> Examples() {
    const Tables glossy3459{LutEmpty, LutEmpty, Lut3459, LutEmpty};
    const Tables matte3glossy3459{Lut3, LutEmpty, Lut3459, LutEmpty};
    const Tables minimum4{Lut({4, 5}), LutEmpty, Lut({1, 2, 3, 5}), LutEmpty};
    const Tables all1234{LutEmpty, LutEmpty, Lut({1, 2, 3, 4}), Lut({1, 2, 3, 4})};
    const Tables steps2468{LutEmpty, LutEmpty, Lut({2, 4, 6, 8}), LutEmpty};
    const Tables columns{LutEmpty, Lut3, LutEmpty, Lut3459};
    const std::string empty(32, '.');
    std::vector<Example> e;

    // Offset 4 of a 10-pixel run: 2 pixels at each end.
    e.push_back({"glossy_run_of_10_loses_2_at_each_end", 0, glossy3459,
                 FromPicture({empty, ".....##########", empty}), Layer(32, 3),
                 FromPicture({empty, ".......######", empty})});
    // Left end beside the second material: matte offset 1 gives trim 0 there.
    e.push_back({"matte_start_uses_the_matte_table", 0, matte3glossy3459,
                 FromPicture({empty, ".....##########", empty}),
                 FromPicture({empty, "....#", empty}),
                 FromPicture({empty, ".....########", empty})});
    e.push_back({"two_pixel_rule_one_pixel_is_not_matte", kTwoPixelMatteX, matte3glossy3459,
                 FromPicture({empty, ".....##########", empty}),
                 FromPicture({empty, "....#", empty}),
                 FromPicture({empty, ".......######", empty})});
    e.push_back({"two_pixel_rule_two_pixels_are_matte", kTwoPixelMatteX, matte3glossy3459,
                 FromPicture({empty, ".....##########", empty}),
                 FromPicture({empty, "...##", empty}),
                 FromPicture({empty, ".....########", empty})});
    // The margin pixel stays; the rest, 1..9, is a run of 9 (offset 3: 1 and 2).
    e.push_back({"run_touching_first_column_keeps_its_border_pixel", 0, glossy3459,
                 FromPicture({empty, "##########", empty}), Layer(32, 3),
                 FromPicture({empty, "#.######", empty})});
    e.push_back({"run_touching_last_column_keeps_its_border_pixel", 0, glossy3459,
                 FromPicture({empty, "......................##########", empty}), Layer(32, 3),
                 FromPicture({empty, ".......................######..#", empty})});
    // A run of 6 trimmed by 2 at each end to 2 pixels, minimum 4: up to 2 back each side.
    e.push_back({"minimum_extent_gives_back_a_run_of_6", kCorrectMinimumExtent, minimum4,
                 FromPicture({empty, ".....######", empty}), Layer(32, 3),
                 FromPicture({empty, ".....######", empty})});
    e.push_back({"without_minimum_extent_a_run_of_6_keeps_2", 0, minimum4,
                 FromPicture({empty, ".....######", empty}), Layer(32, 3),
                 FromPicture({empty, ".......##", empty})});
    // An L: bar x 2..8 over rows 2..20, foot rows 14..20 over x 2..25; all trims 2.
    const Layer ell = Spans(32, 24, {{2, 20, 2, 8}, {14, 20, 2, 25}});
    e.push_back({"separable_trim_leaves_a_block_at_the_inner_corner", 0, all1234, ell,
                 Layer(32, 24), Spans(32, 24, {{4, 13, 4, 6}, {14, 15, 4, 8}, {16, 18, 4, 23}})});
    e.push_back({"inner_corner_map_takes_the_2x2_block", kInnerCornerMap, all1234, ell,
                 Layer(32, 24), Spans(32, 24, {{4, 15, 4, 6}, {16, 18, 4, 23}})});
    // Rows of 6 (trims 1 and 1) with a bump of rows of 9 (trims 2 and 2). The
    // starts line up, so the bump of the starts is a 2-row chain between lower
    // neighbours and drops to 1; the ends of the bump step out 3 pixels, touch
    // nothing, and stay.
    const Layer bump2 = Spans(32, 24, {{2, 21, 4, 9}, {10, 11, 4, 12}});
    e.push_back({"trim_bump_without_blob_elimination", 0, steps2468, bump2, Layer(32, 24),
                 Spans(32, 24, {{2, 9, 5, 8}, {10, 11, 6, 10}, {12, 21, 5, 8}})});
    e.push_back({"blob_elimination_lowers_a_2_row_bump", kEliminateBlobs, steps2468, bump2,
                 Layer(32, 24), Spans(32, 24, {{2, 9, 5, 8}, {10, 11, 5, 10}, {12, 21, 5, 8}})});
    // A bump of 6 rows is no blob at level 2 (chains of 6 or more stay).
    const Layer bump6 = Spans(32, 24, {{2, 21, 4, 9}, {10, 15, 4, 12}});
    e.push_back({"blob_elimination_keeps_a_6_row_bump", kEliminateBlobs, steps2468, bump6,
                 Layer(32, 24), Spans(32, 24, {{2, 9, 5, 8}, {10, 15, 6, 10}, {16, 21, 5, 8}})});
    // Column runs: rows 3..12 of column 5. Above the start, one set pixel of
    // the second bitmap is not enough in y; two make it matte (trim 0 there).
    const Layer column = Spans(32, 16, {{3, 12, 5, 5}});
    e.push_back(
        {"column_run_glossy", 0, columns, column, Layer(32, 16), Spans(32, 16, {{5, 10, 5, 5}})});
    e.push_back({"column_run_one_pixel_above_is_not_matte", 0, columns, column,
                 Spans(32, 16, {{2, 2, 5, 5}}), Spans(32, 16, {{5, 10, 5, 5}})});
    e.push_back({"column_run_two_pixels_above_are_matte", 0, columns, column,
                 Spans(32, 16, {{1, 2, 5, 5}}), Spans(32, 16, {{3, 10, 5, 5}})});
    // The second pixel would be row -1: a start in the first two rows is never matte.
    e.push_back({"column_run_starting_in_row_1_is_not_matte", 0, columns,
                 Spans(32, 16, {{1, 10, 5, 5}}), Spans(32, 16, {{0, 0, 5, 5}}),
                 Spans(32, 16, {{3, 8, 5, 5}})});
    return e;
}

TEST(DigitalOffset, WorkedExamples) {
    for (const Example& ex : Examples()) {
        const bool hasOther = ex.other.Count() > 0;
        const Layer out = OffsetInPlace(ex.src, hasOther ? &ex.other : nullptr,
                                        Job(ex.src, ex.options, ex.tables));
        EXPECT_EQ(out, ex.expected) << ex.name << "\ngot:\n"
                                    << ToPicture(out) << "expected:\n"
                                    << ToPicture(ex.expected);
        // The reference agrees with the hand-worked picture too.
        const OracleResult ref = OracleOffset(ex.src, hasOther ? &ex.other : nullptr,
                                              Job(ex.src, ex.options, ex.tables));
        EXPECT_EQ(ref.offset, ex.expected) << ex.name << " (reference)";
    }
}

// ---------------------------------------------------------------------------
// Against the per-pixel reference on generated layers, every option combination.

struct Picture {
    const char* name;
    Layer src;
    Layer other;
};

std::vector<Picture> Pictures() {
    std::vector<Picture> p;
    p.push_back({"shapes_64x48", RandomShapes(64, 48, 12, 1), RandomShapes(64, 48, 6, 2)});
    p.push_back({"shapes_96x64", RandomShapes(96, 64, 20, 3), RandomShapes(96, 64, 10, 4)});
    p.push_back({"large_shapes_128x96", RandomShapes(128, 96, 8, 5), RandomNoise(128, 96, 30, 6)});
    p.push_back({"noise_64x64_dense", RandomNoise(64, 64, 80, 7), RandomNoise(64, 64, 50, 8)});
    p.push_back({"noise_32x40_half", RandomNoise(32, 40, 50, 9), Layer(32, 40)});
    p.push_back({"full_64x32", RandomNoise(64, 32, 100, 10), Layer(64, 32)});
    p.push_back({"two_rows", RandomNoise(64, 2, 100, 11), RandomNoise(64, 2, 50, 12)});
    p.push_back({"one_row", RandomNoise(32, 1, 100, 13), Layer(32, 1)});
    return p;
}

std::vector<std::pair<const char*, Tables>> TableSets() {
    return {
        {"ready_tables", {Lut3, Lut3, Lut3459, Lut3459}},
        {"slicer_style", {Lut({5, 12, 19, 26, 33, 40, 47}), Lut({4, 9, 14}), LutEmpty, LutEmpty}},
        {"small_thresholds",
         {Lut({1, 2, 3, 4, 5, 6}), Lut({1, 2, 3}), Lut({2, 3, 4}), Lut({1, 2, 3, 4, 5, 6, 7, 8})}},
        {"thresholds_below_1", {Lut({-5, 0, 2}), Lut({-1, 0, 1, 2}), Lut({0, 1}), Lut({-3, 4})}},
        {"long_tables",
         {Lut({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}),
          Lut({2, 4, 6, 8, 10, 12, 14, 16, 18, 20}), Lut({3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23}),
          Lut({4, 5, 6, 7, 8, 9, 10, 11, 12})}},
    };
}

TEST(DigitalOffset, MatchesPerPixelReferenceForEveryOptionAndOutputForm) {
    for (const Picture& pic : Pictures()) {
        for (const auto& [tableName, tables] : TableSets()) {
            for (int options = 0; options < 16; ++options) {
                const PixOffJob job = Job(pic.src, options, tables);
                const OracleResult ref = OracleOffset(pic.src, &pic.other, job);
                const std::string where = std::string(pic.name) + " / " + tableName +
                                          " / options " + std::to_string(options);

                // In place with support = other (the model pass).
                Layer src = pic.src;
                Layer support = pic.other;
                PixOffsetModel model(job);
                ASSERT_TRUE(
                    model.ProcessSlice(src.Data(), support.Data(), src.Data(), support.Data()));
                EXPECT_EQ(src, ref.offset) << where << "\ngot:\n"
                                           << ToPicture(src) << "expected:\n"
                                           << ToPicture(ref.offset);
                EXPECT_EQ(support, Or(ref.removed, pic.other)) << where << " (support)";

                // Into a separate bitmap: src keeps its content.
                Layer src2 = pic.src;
                Layer dst(pic.src.width, pic.src.height);
                Layer support2(pic.src.width, pic.src.height);
                ASSERT_TRUE(
                    model.ProcessSlice(src2.Data(), pic.other.Data(), dst.Data(), support2.Data()));
                EXPECT_EQ(src2, pic.src) << where << " (separate: src)";
                EXPECT_EQ(dst, ref.offset) << where << " (separate: dst)";
                EXPECT_EQ(support2, Or(ref.removed, pic.other)) << where << " (separate: support)";

                // No dst: src becomes the removed pixels, margins kept.
                Layer src3 = pic.src;
                ASSERT_TRUE(model.ProcessSlice(src3.Data(), pic.other.Data(), nullptr, nullptr));
                EXPECT_EQ(src3, Or(ref.removed, Margins(pic.src))) << where << " (no dst)";
            }
        }
    }
}

// Offsetting the transposed layer in x equals offsetting the layer in y. Holds
// without the minimum-extent correction (it corrects rows before columns) and,
// when a second bitmap is given, with the two-pixel rule in x as in y.
TEST(DigitalOffset, TransposeIdentity) {
    const int optionSets[] = {0, kEliminateBlobs, kInnerCornerMap,
                              kEliminateBlobs | kInnerCornerMap};
    for (const Picture& pic : Pictures()) {
        if (pic.src.width % 32 != 0 || pic.src.height % 32 != 0)
            continue;
        for (const auto& [tableName, t] : TableSets()) {
            for (int options : optionSets) {
                for (bool withOther : {false, true}) {
                    const int opts = options | (withOther ? kTwoPixelMatteX : 0);
                    const Layer* other = withOther ? &pic.other : nullptr;
                    const Layer direct = OffsetInPlace(pic.src, other, Job(pic.src, opts, t));
                    const Layer ts = Transpose(pic.src);
                    const Layer to = Transpose(pic.other);
                    const Tables swapped{t.matteY, t.matteX, t.glossyY, t.glossyX};
                    const Layer viaT =
                        OffsetInPlace(ts, withOther ? &to : nullptr, Job(ts, opts, swapped));
                    EXPECT_EQ(Transpose(viaT), direct)
                        << pic.name << " / " << tableName << " / options " << opts;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Output forms, job changes and refusals.

TEST(DigitalOffset, NullDstLeavesWhatTheInPlaceCallRemoves) {
    // Margins clear, so the removed pixels are all that the null-dst form leaves.
    Layer src = RandomShapes(64, 48, 12, 21);
    for (int x = 0; x < 64; ++x) {
        src.Set(x, 0, false);
        src.Set(x, 47, false);
    }
    for (int y = 0; y < 48; ++y) {
        src.Set(0, y, false);
        src.Set(63, y, false);
    }
    const Layer other = AndNot(RandomShapes(64, 48, 6, 22), src);
    const PixOffJob job = Job(src, 15, {Lut3, Lut3, Lut3459, Lut3459});
    PixOffsetModel model(job);
    Layer inPlace = src;
    Layer support = other;
    ASSERT_TRUE(model.ProcessSlice(inPlace.Data(), other.Data(), inPlace.Data(), support.Data()));
    Layer removed = src;
    ASSERT_TRUE(model.ProcessSlice(removed.Data(), other.Data(), nullptr, nullptr));
    EXPECT_EQ(removed, AndNot(src, inPlace));
    EXPECT_GT(removed.Count(), 0);
    EXPECT_EQ(AndNot(support, other), removed);
}

TEST(DigitalOffset, MarginsAreNeverOffset) {
    const Layer full = RandomNoise(64, 40, 100, 0);
    const Layer out = OffsetInPlace(full, nullptr, Job(full, 15, {Lut3, Lut3, Lut3459, Lut3459}));
    for (int x = 0; x < 64; ++x) {
        EXPECT_TRUE(out.Get(x, 0));
        EXPECT_TRUE(out.Get(x, 39));
    }
    for (int y = 0; y < 40; ++y) {
        EXPECT_TRUE(out.Get(0, y));
        EXPECT_TRUE(out.Get(63, y));
    }
    // The inside is one 62 x 38 block: rows lose 2 at each end, columns too.
    EXPECT_FALSE(out.Get(1, 20));
    EXPECT_FALSE(out.Get(2, 20));
    EXPECT_TRUE(out.Get(3, 20));
    EXPECT_FALSE(out.Get(30, 2));
    EXPECT_TRUE(out.Get(30, 3));
}

TEST(DigitalOffset, SetJobWithAnotherSizeRebuildsTheStorage) {
    const Tables t{Lut3, Lut3, Lut3459, Lut3459};
    const Layer small = RandomShapes(32, 24, 6, 31);
    const Layer large = RandomShapes(96, 80, 20, 32);
    const Layer largeOther = RandomShapes(96, 80, 8, 33);
    PixOffsetModel model(Job(small, 15, t));
    Layer s = small;
    ASSERT_TRUE(model.ProcessSlice(s.Data(), nullptr, s.Data(), nullptr));
    // A larger layer after the storage was built for the small one: the
    // storage must follow, or the larger sweep would overrun it.
    ASSERT_TRUE(model.SetJob_(Job(large, 15, t)));
    Layer l = large;
    ASSERT_TRUE(model.ProcessSlice(l.Data(), largeOther.Data(), l.Data(), nullptr));
    EXPECT_EQ(l, OffsetInPlace(large, &largeOther, Job(large, 15, t)));
    // And back to the small size.
    ASSERT_TRUE(model.SetJob_(Job(small, 15, t)));
    Layer s2 = small;
    ASSERT_TRUE(model.ProcessSlice(s2.Data(), nullptr, s2.Data(), nullptr));
    EXPECT_EQ(s2, s);
}

TEST(DigitalOffset, SwappingTheTwoPassJobsMatchesFreshModels) {
    // The slicer's two passes on one model: the model pass, then the air gap.
    const TrayLayer tray = MakeTrayLayer(640, 480, 41);
    const PixOffJob modelJob(640, 480, 15, Lut({5, 12, 19}), Lut({4, 9}), LutEmpty, LutEmpty);
    const PixOffJob airGapJob(640, 480, 7, Lut({4, 6}), Lut({4}), LutEmpty, LutEmpty);
    PixOffsetModel shared(modelJob);
    Layer model = tray.model;
    Layer support = tray.support;
    for (int layer = 0; layer < 2; ++layer) {
        ASSERT_TRUE(shared.SetJob_(modelJob));
        ASSERT_TRUE(
            shared.ProcessSlice(model.Data(), support.Data(), model.Data(), support.Data()));
        ASSERT_TRUE(shared.SetJob_(airGapJob));
        ASSERT_TRUE(shared.ProcessSlice(support.Data(), model.Data(), support.Data(), nullptr));
    }
    Layer model2 = tray.model;
    Layer support2 = tray.support;
    for (int layer = 0; layer < 2; ++layer) {
        PixOffsetModel first(modelJob);
        ASSERT_TRUE(
            first.ProcessSlice(model2.Data(), support2.Data(), model2.Data(), support2.Data()));
        PixOffsetModel second(airGapJob);
        ASSERT_TRUE(second.ProcessSlice(support2.Data(), model2.Data(), support2.Data(), nullptr));
    }
    EXPECT_EQ(model, model2);
    EXPECT_EQ(support, support2);
}

TEST(DigitalOffset, InvalidJobsAreRefusedAndChangeNothing) {
    const Layer src = RandomShapes(64, 32, 8, 51);
    const PixOffJob good = Job(src, 7, {Lut3, Lut3, Lut3459, Lut3459});
    struct Row {
        const char* name;
        PixOffJob job;
    } rows[] = {
        {"width_not_multiple_of_32", PixOffJob(100, 32, 7, LutEmpty, LutEmpty, LutEmpty, LutEmpty)},
        {"width_0", PixOffJob(0, 32, 7, LutEmpty, LutEmpty, LutEmpty, LutEmpty)},
        {"height_negative", PixOffJob(64, -4, 7, LutEmpty, LutEmpty, LutEmpty, LutEmpty)},
        {"table_not_increasing", PixOffJob(64, 32, 7, Lut({4, 4}), LutEmpty, LutEmpty, LutEmpty)},
    };
    for (const Row& r : rows) {
        PixOffsetModel bad(r.job);
        Layer s = src;
        Layer d(64, 32);
        EXPECT_FALSE(bad.ProcessSlice(s.Data(), nullptr, d.Data(), nullptr)) << r.name;
        EXPECT_EQ(s, src) << r.name;
        EXPECT_EQ(d.Count(), 0) << r.name;

        // SetJob_ refuses it and keeps the previous job.
        PixOffsetModel model(good);
        EXPECT_FALSE(model.SetJob_(r.job)) << r.name;
        Layer s2 = src;
        ASSERT_TRUE(model.ProcessSlice(s2.Data(), nullptr, s2.Data(), nullptr)) << r.name;
        EXPECT_EQ(s2, OffsetInPlace(src, nullptr, good)) << r.name;
    }
    PixOffsetModel model(good);
    EXPECT_FALSE(model.ProcessSlice(nullptr, nullptr, nullptr, nullptr));
}

// Positions of run ends are full ints: rows wider than 65,535 pixels are
// trimmed where their runs are, not 65,536 pixels further left.
TEST(DigitalOffset, RowsWiderThan65535Pixels) {
    const int w = 65600;
    const int h = 5;
    const Layer src = Spans(w, h, {{2, 2, 4, 23}, {2, 2, 65540, 65559}, {1, 3, 65570, 65570}});
    const Tables t{LutEmpty, LutEmpty, Lut3459, Lut({1, 2})};
    const Layer out = OffsetInPlace(src, nullptr, Job(src, 15, t));
    // Rows: 20-pixel runs lose 2 at each end. Column 65,570: a 3-row run loses
    // 1 at each end.
    EXPECT_EQ(out, Spans(w, h, {{2, 2, 6, 21}, {2, 2, 65542, 65557}, {2, 2, 65570, 65570}}));
    EXPECT_EQ(out, OracleOffset(src, nullptr, Job(src, 15, t)).offset);
}

} // namespace

} // namespace digital_offset_test
