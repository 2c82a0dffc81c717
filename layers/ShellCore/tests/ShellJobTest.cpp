/*
 * Checks how jobs of shell thicknesses are filled and queried. A ShellJob is built from flat
 * arrays or field by field, then asked for summed thicknesses, flat shell indices and its greatest
 * Z depth. The WallCoatJob tests build their coats with CoatJob and look for the last coat that
 * checks walls. The final test joins both types by exporting coats into a ShellJob.
 */
#include "ShellCore/ShellJob.h"
#include "ShellCore/WallCoatJob.h"
#include "ShellJobs.h"

#include <gtest/gtest.h>

#include <vector>

namespace shell_job_test {

using namespace ShellLib;

namespace {

TEST(ShellJobTest, ConstructorDealsThicknessesToEntriesInOrder) {
    // Thicknesses form one flat list that the entries use up in turn: counts {2, 1, 2} split 1 to
    // 5 into {1, 2}, {3} and {4, 5}. Entries and shells per entry are each cut to ten, a negative
    // count becomes 0, and a null list gives zero thicknesses.
    struct Row {
        const char* name;
        int count;
        std::vector<int> shellCounts;
        std::vector<float> thicknesses; // empty: null array
        int expectedCount;
        std::vector<std::vector<float>> expected; // per entry, per shell
    } rows[] = {
        {"three_entries", 3, {2, 1, 2}, {1, 2, 3, 4, 5}, 3, {{1, 2}, {3}, {4, 5}}},
        {"null_thicknesses", 2, {1, 2}, {}, 2, {{0}, {0, 0}}},
        {"count_cut_to_ten", 12, std::vector<int>(12, 1), std::vector<float>(12, 0.5f), 10,
         std::vector<std::vector<float>>(10, {0.5f})},
        {"shell_count_cut_to_ten",
         1,
         {14},
         std::vector<float>(14, 0.25f),
         1,
         {std::vector<float>(10, 0.25f)}},
        {"negative_counts_are_empty", -3, {1}, {1}, 0, {}},
    };
    for (const Row& row : rows) {
        // An empty vector stands for a null array here.
        ShellJob job(row.count, row.shellCounts.data(),
                     row.thicknesses.empty() ? nullptr : row.thicknesses.data());
        // Has to stop the test on a mismatch, because the loops below index entries and shells by
        // the expected sizes.
        ASSERT_EQ(job.m_nCount, row.expectedCount) << row.name;
        for (int a = 0; a < row.expectedCount; ++a) {
            ASSERT_EQ(job.m_Entries[a].m_nShellCount, int(row.expected[a].size())) << row.name;
            for (int n = 0; n < int(row.expected[a].size()); ++n) {
                const Point3D<float>& t = job.m_Entries[a].m_Layers[n].m_Thickness;
                EXPECT_EQ(t.x, row.expected[a][n]) << row.name << " entry " << a << " shell " << n;
                // One number per shell is spread to all three axes.
                EXPECT_EQ(t.y, t.x);
                EXPECT_EQ(t.z, t.x);
                // The constructor sets no overrides; callers add them afterwards.
                EXPECT_EQ(job.m_Entries[a].m_Layers[n].m_nOverrideCount, 0);
            }
        }
    }
}

using ShellTest::OverrideJob;

TEST(ShellJobTest, ShellThicknessSumsOverridesTowardsTheNamedMaterial) {
    const ShellJob job = OverrideJob();
    // The result sums shells 0 to n, taking the override of a shell that names material b and its
    // own thickness otherwise. Towards material 1, x is 0.3 + 0.2 = 0.5; towards material 2 it is
    // 0.1 + 0.2 = 0.3. The defined flag is false only for material 2, which no shell names; empty
    // space, material 0, counts as defined. One shell naming the material is enough, as shell 1
    // names nothing.
    struct Row {
        const char* name;
        int a, n, b;
        bool result;
        Point3D<float> thickness;
        bool defined;
    } rows[] = {
        {"towards_named_support", 0, 1, 1, true, {0.5f, 0.5f, 0.3f}, true},
        {"towards_unnamed_material", 0, 1, 2, true, {0.3f, 0.3f, 0.25f}, false},
        {"towards_empty_space", 0, 1, 0, true, {0.3f, 0.3f, 0.25f}, true},
        {"outer_shell_only", 0, 0, 1, true, {0.3f, 0.3f, 0.1f}, true},
        {"entry_out_of_range", 1, 0, 0, false, {}, false},
        {"negative_entry", -1, 0, 0, false, {}, false},
        {"shell_out_of_range", 0, 2, 0, false, {}, false},
        {"material_out_of_range", 0, 0, 10, false, {}, false},
    };
    for (const Row& row : rows) {
        // A value no row expects, so a refused call can be seen to leave the output alone.
        Point3D<float> t{-7, -7, -7};
        bool defined = false;
        ASSERT_EQ(job.GetShellThickness(row.a, row.n, row.b, t, defined), row.result) << row.name;
        if (!row.result) {
            EXPECT_EQ(t.x, -7) << row.name << ": nothing written";
            continue;
        }
        EXPECT_NEAR(t.x, row.thickness.x, 1e-6) << row.name;
        EXPECT_NEAR(t.y, row.thickness.y, 1e-6) << row.name;
        EXPECT_NEAR(t.z, row.thickness.z, 1e-6) << row.name;
        EXPECT_EQ(defined, row.defined) << row.name;
    }
    // The depth towards material 1, 0.1 + 0.2, is greater than the 0.25 of the shells' own
    // thicknesses.
    EXPECT_NEAR(job.GetMaxZHeight(), 0.3f, 1e-6);
}

TEST(ShellJobTest, ShellIndicesNumberAllShellsFlat) {
    const int counts[] = {2, 0, 3, 1};
    ShellJob job(4, counts, nullptr);
    // Each index is the number of shells in the entries before it. Entry 1 has none, so entries 1
    // and 2 both start at 2. Index 4, one past the last entry, gives the total, and so does 9.
    const int expected[] = {0, 2, 2, 5, 6};
    for (int a = 0; a <= 4; ++a)
        EXPECT_EQ(job.GetShellIdx(a), expected[a]) << a;
    EXPECT_EQ(job.GetShellIdx(9), 6);
    EXPECT_EQ(job.GetTotalShellNum(), 6);
    // A default job has no entries, so its total and its depth are both zero.
    EXPECT_EQ(ShellJob().GetTotalShellNum(), 0);
    EXPECT_EQ(ShellJob().GetMaxZHeight(), 0.0f);
}

TEST(ShellJobTest, MaxZHeightTakesTheDeepestEntryAndMaterial) {
    const int counts[] = {2, 1};
    const float t[] = {0.1f, 0.2f, 0.25f};
    ShellJob job(2, counts, t);
    // Entry 1 reaches only 0.25, so the sum of entry 0 decides.
    EXPECT_NEAR(job.GetMaxZHeight(), 0.3f, 1e-6); // entry 0: 0.1 + 0.2
    // The override replaces the shell's own 0.25 with 0.7 towards material 0, which now makes
    // entry 1 the deepest.
    job.m_Entries[1].m_Layers[0].m_nOverrideCount = 1;
    job.m_Entries[1].m_Layers[0].m_nOverrideMaterials[0] = 0;
    job.m_Entries[1].m_Layers[0].m_OverrideThickness[0] = {0.1f, 0.1f, 0.7f};
    EXPECT_NEAR(job.GetMaxZHeight(), 0.7f, 1e-6);
}

// Makes one coat per pair; the two flags are the wall checks of side 0 and side 1. There is no
// bound check, so the list must fit in m_Entries.
WallCoatJob CoatJob(std::vector<std::pair<bool, bool>> checks, bool matte = false) {
    WallCoatJob job;
    job.m_nCount = int(checks.size());
    for (int i = 0; i < job.m_nCount; ++i) {
        job.m_Entries[i].m_bUseMatte = matte;
        job.m_Entries[i].m_Sides[0].m_bCheckWall = checks[i].first;
        job.m_Entries[i].m_Sides[1].m_bCheckWall = checks[i].second;
        // Side 0 differs between coats in x and side 1 in z, so an export that mixes up coats or
        // sides gives a wrong number.
        job.m_Entries[i].m_Sides[0].m_Thickness = {0.1f * (i + 1), 0.2f, 0.3f};
        job.m_Entries[i].m_Sides[1].m_Thickness = {0.4f, 0.5f, 0.6f * (i + 1)};
    }
    return job;
}

TEST(WallCoatJobTest, CheckWallNumberIsTheLastCheckedCoat) {
    // The expected number counts from one, with 0 for no check: coats 0 and 2 checked give 3. A
    // check on side 1 counts only if the coat uses matte.
    struct Row {
        const char* name;
        WallCoatJob job;
        int expected;
    } rows[] = {
        {"entries_0_and_2", CoatJob({{true, false}, {false, false}, {true, false}}), 3},
        {"none", CoatJob({{false, false}, {false, false}}), 0},
        {"matte_side_without_matte", CoatJob({{false, true}}), 0},
        {"matte_side_with_matte", CoatJob({{false, false}, {false, true}}, true), 2},
        {"beyond_count_ignored",
         [] {
             WallCoatJob j = CoatJob({{true, false}});
             // Entry 3 lies past the count of 1, so its check must not change the result.
             j.m_Entries[3].m_Sides[0].m_bCheckWall = true;
             return j;
         }(),
         1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.job.GetCheckWallShellNum(), row.expected) << row.name;
        // CheckWall has to agree with the number: true exactly when it is above 0.
        EXPECT_EQ(row.job.CheckWall(), row.expected > 0) << row.name;
    }
    EXPECT_FALSE(CoatJob({{true, false}}).GetUseMatte());
    EXPECT_TRUE(CoatJob({{true, false}}, true).GetUseMatte());
}

TEST(WallCoatJobTest, ExportGivesOneShellPerCoatWithMatteOverride) {
    for (bool matte : {false, true}) {
        const WallCoatJob coats = CoatJob({{true, false}, {false, false}, {false, false}}, matte);
        ShellJob job;
        coats.ExportShellJob(job);
        // All coats go into a single entry, as its shells and in the same order.
        ASSERT_EQ(job.m_nCount, 1);
        ASSERT_EQ(job.m_Entries[0].m_nShellCount, 3);
        for (int i = 0; i < 3; ++i) {
            const ShellJobLayer& layer = job.m_Entries[0].m_Layers[i];
            EXPECT_EQ(layer.m_Thickness.x, coats.m_Entries[i].m_Sides[0].m_Thickness.x);
            EXPECT_EQ(layer.m_Thickness.z, coats.m_Entries[i].m_Sides[0].m_Thickness.z);
            // Without matte, side 1 is left out of the job altogether.
            EXPECT_EQ(layer.m_nOverrideCount, matte ? 1 : 0);
            if (matte) {
                // The matte side is exported as the shell's thickness towards material 1, while
                // side 0 remains the shell's own thickness.
                EXPECT_EQ(layer.m_nOverrideMaterials[0], 1);
                EXPECT_EQ(layer.m_OverrideThickness[0].z,
                          coats.m_Entries[i].m_Sides[1].m_Thickness.z);
            }
        }
    }
}

} // namespace

} // namespace shell_job_test
