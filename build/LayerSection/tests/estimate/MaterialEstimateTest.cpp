// Volumes into weights, the waste, the maintenance waste split and the
// search for the slice at which a tank runs out.
#include "estimate/MaterialEstimate.h"

#include <gtest/gtest.h>

namespace material_estimate_test {

namespace {

MainFrame_Var Record(float z) {
    MainFrame_Var r;
    r.ResolutionZ = z;
    return r;
}

Machine_Var Machine() {
    Machine_Var m;
    m.Materl_Estim_Add_Factor = 5;
    m.Materl_Estim_Div_Factor = 8000;
    m.Materl_Estim_Spprt_Ratio = 0.973;
    m.MYSTERY_FACTOR = 1;
    m.MODEL_EVAP_FACTOR = 1.05f;
    m.SUPPORT_EVAP_FACTOR = 1.025f;
    m.CONDENCE_PARAM = 1.2f;
    return m;
}

TEST(MaterialWeight, VolumeTimesTheDensityOfTheLayerThickness) {
    const Machine_Var m = Machine();
    struct Row {
        float z;
        double f; // (z x 1000 + 5) / 8000 x 10 / z
    } rows[] = {{0.016f, 21.0 / 8000 * 10 / 0.016}, {0.03f, 35.0 / 8000 * 10 / 0.03}};
    for (const Row& row : rows) {
        const MainFrame_Var r = Record(row.z);
        EXPECT_NEAR(MaterialWeightFactor(r, m), row.f, 1e-6); // z is a float
        // A 10 mm cube.
        EXPECT_NEAR(ModelWeightMg(r, m, 1000), 1.05 * row.f * 1000, 1e-2);
        EXPECT_NEAR(SupportWeightMg(r, m, 1000), 0.973 * row.f * 1.025 * 1000, 1e-2);
        EXPECT_NEAR(WasteMg(r, m, 1000, 500), (row.f - 1.2) * 1000 + (0.973 * row.f - 1.2) * 500,
                    1e-2);
    }
    EXPECT_NEAR(TrayWeightG(m, 1000, 500), (1.025 * 500 + 1.05 * 1000) * 1.2 / 1000, 1e-6);
    // No layer thickness or no divisor: no weight, never a division by zero.
    EXPECT_EQ(MaterialWeightFactor(Record(0), m), 0);
    Machine_Var noDiv = m;
    noDiv.Materl_Estim_Div_Factor = 0;
    EXPECT_EQ(ModelWeightMg(Record(0.016f), noDiv, 1000), 0);
}

TEST(MaintenanceWaste, HalfToEveryModelChannelWithSeveralMaterials) {
    MaterialAmounts one;
    AddMaintenanceWaste(one, 1000, 1, false);
    EXPECT_EQ(one.model[0], 1000);
    EXPECT_EQ(one.support, 1000);
    MaterialAmounts three;
    AddMaintenanceWaste(three, 1000, 3, false);
    EXPECT_EQ(three.model[0], 500);
    EXPECT_EQ(three.model[2], 500);
    EXPECT_EQ(three.model[3], 0);
    EXPECT_EQ(three.support, 1000);
    MaterialAmounts trivane;
    AddMaintenanceWaste(trivane, 1000, 3, true);
    EXPECT_EQ(trivane.support, 500);
}

// Every slice uses 10 mg of model material and 4 mg of support.
MaterialAmounts Uniform(int a, int b) {
    MaterialAmounts u;
    u.model[0] = 10.0f * float(b - a);
    u.support = 4.0f * float(b - a);
    return u;
}

TEST(MaterialEndSlice, TheSlicesTheTanksLast) {
    struct Row {
        const char* name;
        float model, support;
        int expected;
    } rows[] = {
        {"both last the job", 1e6f, 1e6f, 1000},
        {"model for 250 slices", 2505, 1e6f, 250},
        {"support for 100 slices", 1e6f, 402, 100},
        {"the first to run out counts", 2505, 802, 200},
    };
    for (const Row& row : rows) {
        MaterialAmounts tanks;
        tanks.model[0] = row.model;
        tanks.support = row.support;
        EXPECT_EQ(FindMaterialEndSlice(0, 1000, tanks, 1, Uniform), row.expected) << row.name;
    }
    // The amounts left after the job.
    MaterialAmounts tanks;
    tanks.model[0] = 20000;
    tanks.support = 5000;
    EXPECT_EQ(FindMaterialEndSlice(0, 1000, tanks, 1, Uniform), 1000);
    EXPECT_NEAR(tanks.model[0], 10000, 1e-3);
    EXPECT_NEAR(tanks.support, 1000, 1e-3);
    // A second channel that is not followed never ends the search.
    tanks = MaterialAmounts{};
    tanks.model[0] = 1e6f;
    tanks.model[1] = 0;
    tanks.support = 1e6f;
    EXPECT_EQ(FindMaterialEndSlice(0, 1000, tanks, 1, Uniform), 1000);
}

} // namespace

namespace {

TEST(PacketConsumption, PixelsTimesTheirWeight) {
    Machine_Var m;
    m.Materl_Estim_Add_Factor = 5;
    m.Materl_Estim_Div_Factor = 8000;
    m.MYSTERY_FACTOR = 1.1f;
    m.MODEL_EVAP_FACTOR = 1.05f;
    m.SUPPORT_EVAP_FACTOR = 1.025f;
    m.Materl_Estim_Spprt_Ratio = 0.973;
    MainFrame_Var r;
    r.ResolutionZ = 0.016f;
    r.ResolutionX = 25.4f / 600;
    r.BuildResY = 300;
    // ((16 + 5) / 8000) x 10 x (25.4 / 600) x (25.4 / 300) x 1.1 mg a pixel.
    const double C = 21.0 / 8000 * 10 * double(25.4f / 600) * (25.4 / 300) * double(1.1f);
    const uint64_t extra[2] = {300, 0};
    const MaterialAmounts a = PacketConsumptionMg(r, m, 1000, 2000, extra);
    EXPECT_NEAR(a.model[0], 1000 * C * 1.05, 1e-6);
    EXPECT_NEAR(a.model[1], 300 * C * 1.05, 1e-6);
    EXPECT_EQ(a.model[2], 0);
    EXPECT_NEAR(a.support, 2000 * C * 0.973 * 1.025, 1e-6);
    // No divisor, no weight.
    m.Materl_Estim_Div_Factor = 0;
    EXPECT_EQ(PacketConsumptionMg(r, m, 1000, 2000, extra).model[0], 0);
}

// Material numbers of the grid and the carpet: 0 to 3 the job's first model
// material, 4 + k its extra material k + 1.
TEST(GridMaterial, TheChannelTheGridIsPrintedIn) {
    struct Row {
        int gridResin, carpetResin, extra;
        bool carpetLayer;
        int channel;
    } rows[] = {
        {0, 0, 1, false, 0}, {3, 0, 1, false, 0}, {4, 0, 1, false, 1},
        {5, 0, 2, false, 2}, {4, 0, 0, false, 0}, // one model material: always the first
        {5, 0, 1, false, 0},                      // names a material the job does not have
        {0, 4, 1, true, 1},  {4, 3, 1, true, 0},  // a carpet layer: the carpet's material
    };
    for (const Row& row : rows) {
        MainFrame_Var r;
        r.Grid_Resin = int16_t(row.gridResin);
        r.iCarpet_Resin = uint8_t(row.carpetResin);
        EXPECT_EQ(GridChannel(r, row.extra, row.carpetLayer), row.channel)
            << row.gridResin << " " << row.carpetResin << " " << row.extra;
    }
}

} // namespace

} // namespace material_estimate_test
