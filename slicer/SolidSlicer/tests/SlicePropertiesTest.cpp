/*
 * Checks the slicing record at byte level and through its small query methods. The copy tests fill
 * a source and a target with different byte patterns, assign one to the other and read fixed
 * offsets to see which bytes moved. Those offsets tie the tests to the record's exact layout, so
 * moving or resizing a field means recomputing them. The remaining tests start from the all-zero
 * record that construction gives and set just the fields a query depends on.
 */
#include "SolidSlicer/SliceProperties.h"

#include <cstring>
#include <gtest/gtest.h>

namespace slice_properties_test {

namespace {

unsigned char* Bytes(SliceProperties& p) {
    return reinterpret_cast<unsigned char*>(&p);
}

SliceProperties Filled(unsigned char value) {
    SliceProperties p;
    // Overwrites the count fields too, so a test that copies the record sets CoatCount itself
    // first.
    std::memset(Bytes(p), value, sizeof(p));
    return p;
}

TEST(SliceProperties, ConstructionZeroesAllBytes) {
    SliceProperties p;
    for (std::size_t i = 0; i < sizeof(p); ++i)
        ASSERT_EQ(Bytes(p)[i], 0) << "byte " << i;
}

TEST(SliceProperties, AllZeroRecordAnswersNoToEveryPredicate) {
    SliceProperties p;
    EXPECT_EQ(SliceProperties::LutCount(p.OffsetLutXKeys, p.OffsetLutXValues), 0);
    EXPECT_FALSE(p.AirGapInForce());
    EXPECT_EQ(p.VacancyDistCount(), 0);
    EXPECT_FALSE(p.HasShellGrid());
    SliceProperties copy;
    copy = p;
    // Assignment skips some bytes, yet the whole records compare equal because construction has
    // already zeroed those bytes in the copy.
    EXPECT_EQ(std::memcmp(&copy, &p, sizeof(p)), 0);
}

TEST(SliceProperties, CopyLeavesReservedBytesAndUncountedCoatsAlone) {
    SliceProperties source = Filled(0x11);
    source.CoatCount = 2;
    SliceProperties target = Filled(0xEE);
    target = source;
    const unsigned char* t = Bytes(target);
    // Reserved: byte 5916 and 76..93 of CompositeC (5789..5806) and CompositeD (5883..5900).
    EXPECT_EQ(t[5916], 0xEE);
    for (int i = 5789; i <= 5806; ++i)
        EXPECT_EQ(t[i], 0xEE) << i;
    for (int i = 5883; i <= 5900; ++i)
        EXPECT_EQ(t[i], 0xEE) << i;
    // Coats 0 and 1 are copied, coat 2 on is not.
    const int coatArrays[] = {1527, 1567, 1607};
    // Each array holds 4-byte entries, so coats 0 and 1 fill base to base + 7 and base + 8 is the
    // first byte of coat 2.
    for (int base : coatArrays) {
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(t[base + i], 0x11) << base;
        EXPECT_EQ(t[base + 8], 0xEE) << base;
    }
    EXPECT_EQ(t[1663], 0x11);           // wall coat 0
    // Wall data takes 404 bytes per coat, which puts coat 2 at 1663 + 808 = 2471.
    EXPECT_EQ(t[1663 + 2 * 404], 0xEE); // wall coat 2
    EXPECT_EQ(t[1647], 0x11);           // coat 0 support override
    // Everything that is not a coat or reserved is copied.
    for (int i : {0, 1334, 1522, 1659, 5703, 5713 + 75, 5807 + 75, 5901, 5915, 5917, 7529})
        EXPECT_EQ(t[i], 0x11) << i;
}

TEST(SliceProperties, CopyWithNoCoatsOrImpossibleCountStaysInBounds) {
    struct Row {
        const char* name;
        int32_t count;
        unsigned char expectCoat0, expectCoat9;
    } rows[] = {{"none", 0, 0xEE, 0xEE},
                {"all_ten", 10, 0x11, 0x11},
                {"too_many", 1000, 0x11, 0x11},
                {"negative", -5, 0xEE, 0xEE}};
    for (const Row& row : rows) {
        SliceProperties source = Filled(0x11);
        source.CoatCount = row.count;
        SliceProperties target = Filled(0xEE);
        target = source;
        // The count is copied as it stands, even when it is out of range; only the number of coats
        // copied is limited to 0 through 10.
        EXPECT_EQ(int32_t(target.CoatCount), row.count) << row.name;
        EXPECT_EQ(Bytes(target)[1527], row.expectCoat0) << row.name;
        // Coat 9 is the last slot: 9 * 4 = 36 bytes into the array.
        EXPECT_EQ(Bytes(target)[1527 + 36], row.expectCoat9) << row.name;
        EXPECT_EQ(Bytes(target)[1647], row.expectCoat0) << row.name;
    }
}

TEST(SliceProperties, LutCountStopsAtTheFirstEmptyPair) {
    struct Row {
        const char* name;
        std::vector<std::pair<float, float>> pairs;
        int expected;
    } rows[] = {
        {"empty", {}, 0},
        {"empty_first_pair", {{0, 0}, {1, 1}, {2, 2}}, 0},
        {"key_only", {{1, 0}, {2, 0}}, 2},
        {"value_only", {{0, 0.5f}}, 1},
        {"negative_ends", {{1, 1}, {-1, -1}, {3, 3}}, 1},
        {"full", std::vector<std::pair<float, float>>(50, {1, 1}), 50},
    };
    for (const Row& row : rows) {
        float keys[50] = {}, values[50] = {};
        // Slots past the row's pairs stay zero and end the table; the full row has no such end, so
        // the count must stop at 50 by itself.
        for (std::size_t i = 0; i < row.pairs.size(); ++i)
            keys[i] = row.pairs[i].first, values[i] = row.pairs[i].second;
        EXPECT_EQ(SliceProperties::LutCount(keys, values), row.expected) << row.name;
    }
}

TEST(SliceProperties, AirGapAndShellGridPredicates) {
    SliceProperties p;
    p.AirGapSize = 0.1;
    EXPECT_TRUE(p.AirGapInForce()) << "without digital offset the size decides";
    p.DigitalOffset = 1;
    EXPECT_FALSE(p.AirGapInForce()) << "with digital offset only the tables decide";
    p.AirGapLutYValues[0] = 0.2f;
    EXPECT_TRUE(p.AirGapInForce());

    SliceProperties s;
    s.ShellGridRadius2 = 1.0;
    EXPECT_FALSE(s.HasShellGrid()) << "base grid equal to the pedestal grid";
    s.BaseGridWidthZ = 0.5;
    EXPECT_TRUE(s.HasShellGrid());
    // The base grid still differs here, so the zero radius alone turns the answer to no.
    s.ShellGridRadius2 = 0;
    EXPECT_FALSE(s.HasShellGrid());

    SliceProperties v;
    v.VacancyDist[0] = 1, v.VacancyDist[1] = 2, v.VacancyDist[3] = 4;
    // Slot 2 is zero and ends the count, so the 4 in slot 3 is not reached.
    EXPECT_EQ(v.VacancyDistCount(), 2);
}

} // namespace

} // namespace slice_properties_test
