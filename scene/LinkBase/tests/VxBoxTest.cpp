/*
 * Checks the box arithmetic at its edges: emptiness, union, containment and growth. The table
 * tests run one row per case and pass the row name into each check, so a failure tells which case
 * broke.
 */
#include "LinkBase/VxBox.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace vx_box_test {

namespace {

VxBox Box(float x0, float y0, float z0, float x1, float y1, float z1) {
    return VxBox(x0, y0, z0, x1, y1, z1);
}

// Compares the bounds exactly, without a tolerance, so expected values must equal the float
// results bit for bit, apart from the sign of zero.
void ExpectBox(const VxBox& b, const VxBox& e, const char* name) {
    EXPECT_EQ(b.minX, e.minX) << name;
    EXPECT_EQ(b.minY, e.minY) << name;
    EXPECT_EQ(b.minZ, e.minZ) << name;
    EXPECT_EQ(b.maxX, e.maxX) << name;
    EXPECT_EQ(b.maxY, e.maxY) << name;
    EXPECT_EQ(b.maxZ, e.maxZ) << name;
}

TEST(VxBox, EmptinessIsAboutExtentNotPosition) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        VxBox box;
        int empty;
    } rows[] = {
        {"default", VxBox(), 1},
        {"flat_in_z_only", Box(0, 0, 0, 10, 10, 0), 0},
        {"tiny_far_away", Box(1000, 1000, 1000, 1000.000001f, 1000, 1000), 1},
        {"just_below_limit", Box(0, 0, 0, 0.000009f, 0.000009f, 0.000009f), 1},
        {"at_limit_in_y", Box(0, 0, 0, 0, 0.00002f, 0), 0},
        {"inverted_extent", Box(5, 5, 5, 4, 5, 5), 0},
        {"nan_is_not_small", Box(0, 0, 0, nan, 0, 0), 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.box.IsEmpty() != 0, row.empty != 0) << row.name;
}

// An empty start takes the other box whole, whereas an empty argument is united like any other and
// drags the minimum from 1 to 0. The flat start has extents 10, 10 and 0, so it is united rather
// than replaced.
TEST(VxBox, AddCopiesIntoEmptyAndOtherwiseUnites) {
    struct Row {
        const char* name;
        VxBox start, other, expected;
    } rows[] = {
        {"empty_takes_other", VxBox(), Box(1, 2, 3, 4, 5, 6), Box(1, 2, 3, 4, 5, 6)},
        {"zero_box_pulls_to_origin", Box(1, 1, 1, 2, 2, 2), VxBox(), Box(0, 0, 0, 2, 2, 2)},
        {"union", Box(0, 0, 0, 1, 1, 1), Box(-1, 0.5f, 0.5f, 0.5f, 3, 0.7f),
         Box(-1, 0, 0, 1, 3, 1)},
        {"flat_start_is_not_empty", Box(0, 0, 0, 10, 10, 0), Box(20, 20, 20, 21, 21, 21),
         Box(0, 0, 0, 21, 21, 21)},
    };
    for (Row& row : rows) {
        row.start.Add(&row.other);
        ExpectBox(row.start, row.expected, row.name);
    }
}

// Each low or high row pushes one bound out by 0.001 and leaves the other five on the limit, so
// every comparison is exercised alone.
TEST(VxBox, InsideIsInclusiveOnEverySide) {
    const VxBox outer = Box(0, 0, 0, 10, 20, 30);
    const float d = 0.001f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        VxBox box;
        int inside;
    } rows[] = {
        {"equal", outer, 1},
        {"strictly_inside", Box(1, 1, 1, 9, 19, 29), 1},
        {"low_x", Box(-d, 0, 0, 10, 20, 30), 0},
        {"low_y", Box(0, -d, 0, 10, 20, 30), 0},
        {"low_z", Box(0, 0, -d, 10, 20, 30), 0},
        {"high_x", Box(0, 0, 0, 10 + d, 20, 30), 0},
        {"high_y", Box(0, 0, 0, 10, 20 + d, 30), 0},
        {"high_z", Box(0, 0, 0, 10, 20, 30 + d), 0},
        {"nan", Box(nan, 0, 0, 10, 20, 30), 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.box.bInside(&outer) != 0, row.inside != 0) << row.name;
}

TEST(VxBox, SizeAndInflate) {
    VxBox b = Box(1, 2, 3, 4, 6, 8);
    const VxVector s = b.Size();
    EXPECT_EQ(s.x, 3);
    EXPECT_EQ(s.y, 4);
    EXPECT_EQ(s.z, 5);
    // The low vector is subtracted and the high one added: x goes from 1..4 to 0.5..5, y from 2..6
    // to 1..6, and z from 3..8 to 1..11.
    b.Inflate({0.5f, 1, 2}, {1, 0, 3});
    ExpectBox(b, Box(0.5f, 1, 1, 5, 6, 11), "inflate");
    b.Empty();
    EXPECT_TRUE(b.IsEmpty());
    ExpectBox(b, VxBox(), "emptied");
}

} // namespace

} // namespace vx_box_test
