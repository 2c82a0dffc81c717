// Look-up tables, offset jobs and the conversion of millimetre curves.
#include "PixOffset/PixOffJob.h"
#include "PixOffset/PixOffLut.h"
#include "PixOffset/PixOffsetModel.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace lut_test {

namespace {

using namespace PixOffset;

// The count is taken from the vector, so a list that breaks the table rules still reaches
// PixOffLut unchanged and it is CheckLut that has to refuse it. An empty list gives count 0, and
// its data pointer may then be null.
PixOffLut MakeLut(const std::vector<int>& v) {
    return PixOffLut(int(v.size()), v.data());
}

// The ready tables are built by the compiler: usable in constant expressions.
static_assert(Lut3459.count == 4 && Lut3459.values[0] == 3 && Lut3459.values[3] == 9);
static_assert(Lut3.count == 1 && Lut3.values[0] == 3);
static_assert(LutEmpty.count == 0);

// A threshold counts only when it is strictly below the extent. With thresholds 3, 4, 5 and 9,
// extent 9 passes 3, 4 and 5 and gives 3, while extent 10 passes the 9 as well and gives 4. The
// rows sit on both sides of such a boundary, so a change from "below" to "at or below" fails here.
TEST(PixOffLut, GetOffsetCountsThresholdsBelowTheExtent) {
    struct Row {
        const char* name;
        PixOffLut lut;
        int extent;
        int expected;
    } rows[] = {
        {"extent_3_on_3459", Lut3459, 3, 0}, {"extent_4_on_3459", Lut3459, 4, 1},
        {"extent_6_on_3459", Lut3459, 6, 3}, {"extent_10_on_3459", Lut3459, 10, 4},
        {"extent_9_on_3459", Lut3459, 9, 3}, {"extent_0_on_3459", Lut3459, 0, 0},
        {"extent_4_on_3", Lut3, 4, 1},       {"extent_1000_on_empty", LutEmpty, 1000, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.lut.GetOffset(r.extent), r.expected) << r.name;
}

TEST(PixOffLut, CheckLutWantsStrictlyIncreasingValuesAndAtMost50) {
    // Both lists run upward from 1 in steps of 1, so they satisfy the ordering rule and only the
    // length can make the 51-entry one fail.
    std::vector<int> fifty(50), fiftyOne(51);
    std::iota(fifty.begin(), fifty.end(), 1);
    std::iota(fiftyOne.begin(), fiftyOne.end(), 1);
    struct Row {
        const char* name;
        PixOffLut lut;
        bool ok;
    } rows[] = {
        {"empty", LutEmpty, true},
        {"single", MakeLut({7}), true},
        {"increasing", MakeLut({3, 4, 5, 9}), true},
        {"repeated", MakeLut({3, 3}), false},
        {"decreasing", MakeLut({5, 4}), false},
        {"fifty", MakeLut(fifty), true},
        {"fifty_one", MakeLut(fiftyOne), false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.lut.CheckLut(), r.ok) << r.name;
}

// ConvertLut can return a negative count, as its negative_offsets row shows with -3. Callers may
// hand that result straight to the constructor, which has to turn it into a valid empty table.
TEST(PixOffLut, ConstructorTakesFailedConversionCountsAsEmpty) {
    const int values[] = {5, 6};
    EXPECT_EQ(PixOffLut(-3, values).count, 0);
    EXPECT_TRUE(PixOffLut(-3, values).CheckLut());
    // Values are not read from a null array; the count stays for the check.
    const PixOffLut noValues(2, nullptr);
    EXPECT_EQ(noValues.count, 2);
    EXPECT_EQ(noValues.values[0], 0);
}

// The printed extent is the threshold plus one because GetOffset compares strictly: threshold 3
// first takes effect at extent 4, where the offset becomes 1. The prefix is repeated on the
// threshold lines but not on the length line.
TEST(PixOffLut, ToStringListsEveryThresholdPlusOne) {
    std::ostringstream out;
    EXPECT_TRUE(MakeLut({3, 4}).ToString("matte_lut_x: ", out));
    EXPECT_EQ(out.str(), "Array length=2\n"
                         "matte_lut_x: Feature Extent 4 = 1\n"
                         "matte_lut_x: Feature Extent 5 = 2\n");
}

// A default job is a placeholder: its sizes are 0, so CheckJob refuses it until real dimensions
// are set. Options 7 sets the lower three of the four option bits; the fourth has to be asked for,
// as 15 does.
TEST(PixOffJob, DefaultJobHasOptions7AndEmptyTables) {
    const PixOffJob job;
    EXPECT_EQ(job.dim_x, 0);
    EXPECT_EQ(job.dim_y, 0);
    EXPECT_EQ(job.comp_options, 7);
    EXPECT_EQ(job.matte_lut_x.count, 0);
    EXPECT_EQ(job.glossy_lut_y.count, 0);
    EXPECT_FALSE(job.CheckJob());
}

// The width must be positive and a multiple of 32, and the two conditions are separate: 100 leaves
// a remainder of 4, while -32 divides evenly and fails only on its sign. The height needs only to
// be positive, so 10 is accepted.
TEST(PixOffJob, CheckJobRefusesImpossibleSizesAndTables) {
    struct Row {
        const char* name;
        int w, h;
        PixOffLut matteX;
        bool ok;
    } rows[] = {
        {"valid", 64, 10, Lut3459, true},
        {"width_100", 100, 10, Lut3459, false},
        {"width_0", 0, 10, Lut3459, false},
        {"width_negative", -32, 10, Lut3459, false},
        {"height_0", 64, 0, Lut3459, false},
        {"height_negative", 64, -1, Lut3459, false},
        {"table_not_increasing", 64, 10, MakeLut({3, 3}), false},
    };
    for (const Row& r : rows) {
        const PixOffJob job(r.w, r.h, 7, r.matteX, LutEmpty, LutEmpty, LutEmpty);
        EXPECT_EQ(job.CheckJob(), r.ok) << r.name;
    }
    // The rows above vary only the first table. This job breaks the last one, by setting its count
    // directly, so a check that stopped after the first table would be caught.
    PixOffJob tooLong(64, 10, 7, LutEmpty, LutEmpty, LutEmpty, LutEmpty);
    tooLong.glossy_lut_y.count = 51;
    EXPECT_FALSE(tooLong.CheckJob());
}

// The text is compared character for character, including the closing rule, which is shorter than
// the opening one. An empty table still writes its Start and End markers and a length of 0.
TEST(PixOffJob, ToStringWritesTheLogBlock) {
    const PixOffJob job(64, 48, 15, MakeLut({3, 4}), Lut3, LutEmpty, LutEmpty);
    std::ostringstream out;
    EXPECT_TRUE(job.ToString(out));
    EXPECT_EQ(out.str(), "PixOffJob logging start:\n"
                         "------------------------\n"
                         "dim_x=64\n"
                         "dim_y=48\n"
                         "comp_options=15\n"
                         "[matte_lut_x Start]\n"
                         "Array length=2\n"
                         "matte_lut_x: Feature Extent 4 = 1\n"
                         "matte_lut_x: Feature Extent 5 = 2\n"
                         "[matte_lut_x End]\n"
                         "[matte_lut_y Start]\n"
                         "Array length=1\n"
                         "matte_lut_y: Feature Extent 4 = 1\n"
                         "[matte_lut_y End]\n"
                         "[glossy_lut_x Start]\n"
                         "Array length=0\n"
                         "[glossy_lut_x End]\n"
                         "[glossy_lut_y Start]\n"
                         "Array length=0\n"
                         "[glossy_lut_y End]\n"
                         "----------------------\n"
                         "PixOffJob logging End:\n");
}

// Expected tables worked out by hand (or, for the 600 dpi curve, in double
// precision, where no value lies near a rounding boundary).
TEST(ConvertLut, ConvertsCurvesIntoPixelTables) {
    // The message starts non-empty, so a row that expects "" proves that ConvertLut clears the
    // caller's string, even when there are no points.
    const std::string untouched = "untouched";
    // Entry k of a table is the extent at which offset k + 1 is reached. At 25.4 dpi one
    // millimetre is one pixel, so those rows read directly in pixels. In
    // last_offset_raised_to_whole_pixels the last offset 2.6 becomes 3; on the line from (4, 0.5)
    // to (20, 3), offsets 1, 2 and 3 fall at 7.2, 13.6 and 20, rounded to 7, 14 and 20. In the
    // adjusted row the interpolated 2, 3, 9 are raised to 4, 5, 9, since entry k may not be below
    // k + 4, and the message keeps the values from before.
    struct Row {
        const char* name;
        std::vector<float> extents, offsets; // mm
        float dpi;
        int maxSize, minExtent, minOffset;
        int result;
        std::vector<int> table; // empty: out must stay untouched
        std::string message;
    } rows[] = {
        {"no_points", {}, {}, 600.0f, 50, 4, 1, 0, {}, ""},
        {"600_dpi_curve",
         {0.2f, 2.0f},
         {0.04f, 0.3f},
         600.0f,
         50,
         4,
         1,
         7,
         {5, 12, 19, 26, 33, 40, 47},
         ""},
        {"first_offset_too_big_with_short_first_extent",
         {3.0f, 10.0f},
         {1.5f, 5.0f},
         25.4f,
         50,
         4,
         1,
         0,
         {},
         "Error: first offset value is more than 1 pixel while\nfirst extent value is less than "
         "minimum extent of 4 pixels"},
        {"first_offset_too_big_with_minimum_offset_2",
         {6.0f, 10.0f},
         {1.5f, 5.0f},
         25.4f,
         50,
         4,
         2,
         0,
         {},
         "Error: first offset value is more than 1 pixel while\nfirst extent value is less than "
         "minimum extent of 4 pixels"},
        {"minimum_point_put_in_front",
         {6.0f, 10.0f},
         {1.5f, 5.0f},
         25.4f,
         50,
         4,
         1,
         5,
         {4, 7, 8, 9, 10},
         ""},
        {"too_large",
         {10.0f, 100.0f},
         {0.5f, 60.2f},
         25.4f,
         50,
         4,
         1,
         0,
         {},
         "Converted LUT Size Too Large"},
        {"empty",
         {10.0f, 20.0f},
         {0.1f, 0.3f},
         25.4f,
         50,
         4,
         1,
         0,
         {},
         "Empty LUT after conversion"},
        {"negative_offsets",
         {10.0f},
         {-3.0f},
         25.4f,
         50,
         4,
         1,
         -3,
         {},
         "Empty LUT after conversion"},
        {"adjusted",
         {1.0f, 3.0f, 9.0f},
         {0.0f, 2.0f, 3.0f},
         25.4f,
         50,
         4,
         1,
         3,
         {4, 5, 9},
         "LUT adjusted; interpolated values : 2 3 9"},
        {"last_offset_raised_to_whole_pixels",
         {4.0f, 20.0f},
         {0.5f, 2.6f},
         25.4f,
         50,
         4,
         1,
         3,
         {7, 14, 20},
         ""},
        // A curve ending flat at a whole offset: the offset is reached at the
        // first of the two points instead of dividing by their zero difference.
        {"equal_last_offsets",
         {0.381f, 1.27f, 2.54f},    // 9, 30 and 60 pixels at 600 dpi, exactly
         {0.0381f, 0.381f, 0.381f}, // 0.9, 9 and 9 pixels
         600.0f,
         50,
         4,
         1,
         9,
         {9, 12, 14, 17, 20, 22, 25, 27, 30},
         ""},
        // A single point is its own curve: its extent is where offset 1 is reached.
        {"one_point_curve", {6.0f}, {0.8f}, 25.4f, 50, 4, 1, 1, {6}, ""},
        {"one_point_curve_below_minimum",
         {2.0f},
         {0.8f},
         25.4f,
         50,
         4,
         1,
         1,
         {4},
         "LUT adjusted; interpolated values : 2"},
    };
    for (const Row& r : rows) {
        // The buffer is longer than the maximum size of 50 and filled with -7, a value no expected
        // table contains, so a stray write shows up even behind a full table.
        std::vector<int> out(60, -7);
        std::string message = untouched;
        const int n = int(r.extents.size());
        const int result =
            PixOffsetModel::ConvertLut(n, r.extents.data(), r.offsets.data(), r.dpi, r.maxSize,
                                       out.data(), r.minExtent, r.minOffset, message);
        EXPECT_EQ(result, r.result) << r.name;
        EXPECT_EQ(message, r.message) << r.name;
        // An empty expected table covers errors, empty results and negative counts alike; in these
        // cases the whole buffer must keep its fill.
        if (r.table.empty()) {
            EXPECT_EQ(out, std::vector<int>(60, -7)) << r.name;
        } else {
            EXPECT_EQ(std::vector<int>(out.begin(), out.begin() + long(r.table.size())), r.table)
                << r.name;
            EXPECT_EQ(out[r.table.size()], -7) << r.name << ": wrote past the table";
        }
    }
}

// Two rules work together here. In the third curve the points all lie at extent 5, so raising
// entries to k + 4 alone would give 5, 5, 6, which still repeats a value; each entry must also
// exceed the one before it.
TEST(ConvertLut, TablesAreStrictlyIncreasingAndAtLeastPositionPlus4) {
    // Curves whose interpolation would give flat or low entries.
    const std::vector<std::vector<float>> curves[] = {
        {{1.0f, 1.5f, 2.0f}, {0.2f, 3.0f, 9.0f}},
        {{0.1f, 0.2f}, {0.05f, 12.0f}},
        {{5.0f, 5.0f, 5.0f}, {0.5f, 4.0f, 8.0f}},
    };
    for (const auto& c : curves) {
        std::vector<int> out(50, 0);
        std::string message;
        const int n = PixOffsetModel::ConvertLut(int(c[0].size()), c[0].data(), c[1].data(), 25.4f,
                                                 50, out.data(), 4, 1, message);
        // This has to stop the test: with a count of 0 or less the loop below would check nothing
        // and pass.
        ASSERT_GT(n, 0) << message;
        for (int k = 0; k < n; ++k) {
            EXPECT_GE(out[std::size_t(k)], k + 4);
            if (k > 0) {
                EXPECT_GT(out[std::size_t(k)], out[std::size_t(k - 1)]);
            }
        }
        // Closes the loop with the consumer: a converted table must be accepted by the same check
        // that jobs apply to their tables.
        EXPECT_TRUE(PixOffLut(n, out.data()).CheckLut());
    }
}

// In C++, converting a NaN or an out-of-range float to int is undefined, so such values have to be
// caught before they become pixel counts or loop bounds. The finite curve at the end breaks the
// ascending order of extents instead.
TEST(ConvertLut, HostileCurvesGiveBoundedResults) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = 1.0e30f;
    const std::vector<std::vector<float>> curves[] = {
        {{nan, 2.0f}, {0.5f, 3.0f}},
        {{1.0f, 2.0f}, {0.5f, nan}},
        {{huge, 2.0f * huge}, {0.5f, 3.0f}},
        {{1.0f, 2.0f}, {0.5f, huge}},
        {{1.0f, 2.0f}, {0.5f, -huge}},
        {{5.0f, 1.0f, 3.0f}, {0.9f, 0.2f, 4.0f}}, // not ascending
    };
    for (const auto& c : curves) {
        std::vector<int> out(50, 0);
        std::string message;
        const int n = PixOffsetModel::ConvertLut(int(c[0].size()), c[0].data(), c[1].data(), 25.4f,
                                                 50, out.data(), 4, 1, message);
        // Only the upper bound is fixed, since out holds exactly 50 entries. Zero and negative
        // results are allowed, and the table's contents are left open.
        EXPECT_LE(n, 50);
    }
}

} // namespace

} // namespace lut_test
