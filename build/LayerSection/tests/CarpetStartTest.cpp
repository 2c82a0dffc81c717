// A complex carpet's start layers: how many, at which heights the job's
// slices are composed, and the slicer's start layer types.
#include "CarpetStart.h"

#include "TrayFixtures.h"

#include <gtest/gtest.h>

namespace carpet_start_test {

namespace {

TEST(CarpetStart, TheCarpetsWholeLayersUpToTwoStartTheJobAtHeightZero) {
    const struct {
        int sendCarpet;
        float carpetMm;
        int start;
        float heights[4]; // of slices 0 .. 3, layers of 0.1 mm
    } rows[] = {
        {2, 0.2f, 2, {0, 0, 0.05f, 0.15f}},
        {2, 0.5f, 2, {0, 0, 0.05f, 0.15f}}, // at most two
        {2, 0.12f, 1, {0, 0.05f, 0.15f, 0.25f}},
        {2, 0.15f, 1, {0, 0.05f, 0.15f, 0.25f}}, // one and a half: one
        {2, 0.16f, 2, {0, 0, 0.05f, 0.15f}},
        {2, 0.04f, 0, {0.05f, 0.15f, 0.25f, 0.35f}},
        {1, 0.2f, 0, {0.05f, 0.15f, 0.25f, 0.35f}}, // a simple carpet is a packet of its own
        {0, 0.2f, 0, {0.05f, 0.15f, 0.25f, 0.35f}},
    };
    for (const auto& row : rows) {
        MainFrame_Var r = trayfixtures::Record(0.1f);
        r.SendCarpet = row.sendCarpet;
        r.CarpetHeight = row.carpetMm;
        SCOPED_TRACE(testing::Message() << row.sendCarpet << " " << row.carpetMm);
        EXPECT_EQ(CarpetStartLayers(r), row.start);
        for (int s = 0; s < 4; ++s)
            EXPECT_NEAR(TraySliceHeight(r, s), row.heights[s], 1e-6) << s;
        EXPECT_EQ(CarpetStartType(r, 0), row.sendCarpet == 2 ? 6 : -1);
        EXPECT_EQ(CarpetStartType(r, 1), row.sendCarpet == 2 ? 7 : -1);
        EXPECT_EQ(CarpetStartType(r, 2), -1);
    }
}

} // namespace

} // namespace carpet_start_test
