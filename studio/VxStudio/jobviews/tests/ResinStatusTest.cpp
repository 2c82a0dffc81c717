#include "VxJobViews/ResinStatus.h"

#include "JobViewsFixtures.h"

#include <gtest/gtest.h>

namespace resin_status_test {

using jobviews_fixtures::Station;

TEST(ResinStatusCtrl, HueColoursWorkedByHand) {
    // 0.5833333 x 6 = 3.5: sector 3, green 255 x 0.5 truncated.
    EXPECT_EQ(CResinStatusCtrl::HueColour(kModelHue), (Rgb{0, 127, 255}));
    // 0.7083333 x 6 = 4.25: sector 4, red 255 x 0.25 truncated.
    EXPECT_EQ(CResinStatusCtrl::HueColour(kSupportHue), (Rgb{63, 0, 255}));
    EXPECT_EQ(CResinStatusCtrl::HueColour(0), (Rgb{255, 0, 0}));
    EXPECT_EQ(CResinStatusCtrl::HueColour(1), (Rgb{255, 0, 0}));
    EXPECT_EQ(CResinStatusCtrl::HueColour(0.5f), (Rgb{0, 255, 255}));
    // A grey keeps its grey; a half-saturated red turned to blue keeps value
    // and saturation: (100, 50, 50) -> (50, 50, 100).
    EXPECT_EQ(CResinStatusCtrl::Rehue({80, 80, 80}, 0.3f), (Rgb{80, 80, 80}));
    EXPECT_EQ(CResinStatusCtrl::Rehue({100, 50, 50}, 2 / 3.0f), (Rgb{50, 50, 100}));
    EXPECT_EQ(CResinStatusCtrl::Rehue({0, 0, 0}, 0.5f), (Rgb{0, 0, 0}));
}

TEST(ResinStatusCtrl, LevelsCellsAndHits) {
    CResinStatusCtrl ctrl;
    ctrl.SetBodySize(40, 100);
    ctrl.SetClientWidth(300);
    ctrl.SetTextWidth([](const std::string& s) { return int(s.size()) * 10; });
    for (const char* name : {"S", "Model", "A very long name indeed"})
        ctrl.AddMaterial(name, kModelHue, 2);
    // An amount beyond the capacity is a full container.
    EXPECT_TRUE(ctrl.SetLevel(1, 2, 3));
    EXPECT_FALSE(ctrl.SetLevel(1, 2, 2));
    EXPECT_FALSE(ctrl.SetLevel(5, 1, 1));
    float capacity = 0, amount = 0;
    ASSERT_TRUE(ctrl.GetLevel(1, capacity, amount));
    EXPECT_EQ(capacity, 2000);
    EXPECT_EQ(amount, 2000);
    EXPECT_FALSE(ctrl.GetLevel(3, capacity, amount));
    // Cells: W = 100; widths max(text + 5, W, body + 10).
    EXPECT_EQ(ctrl.CellWidth(0), 100);
    EXPECT_EQ(ctrl.CellWidth(2), 235);
    EXPECT_EQ(ctrl.CellHeight(), 160);
    EXPECT_EQ(ctrl.VisibleCells(), 3);
    const CellRect second = ctrl.GetCellRect(1);
    EXPECT_EQ(second.left, 100);
    EXPECT_EQ(second.right, 200);
    EXPECT_EQ(ctrl.HitTest(150, 10), 1);
    EXPECT_EQ(ctrl.HitTest(250, 159), 2);
    EXPECT_EQ(ctrl.HitTest(250, 160), -1);
    // More containers than fit: only the first ones are there. W = 43, the
    // first cell 50 wide: two cells.
    ctrl.SetClientWidth(130);
    EXPECT_EQ(ctrl.CellWidth(0), 50);
    EXPECT_EQ(ctrl.VisibleCells(), 2);
    EXPECT_TRUE(ctrl.GetCellRect(2).IsEmpty());
    EXPECT_EQ(ctrl.HitTest(40, 10), 0);
    EXPECT_EQ(ctrl.HitTest(70, 10), 1);
    EXPECT_EQ(ctrl.HitTest(100, 10), -1);
}

TEST(ResinStatusCtrl, AmountTextsAndLiquid) {
    CResinStatusCtrl ctrl;
    ctrl.AddMaterial("M", kModelHue, 2);
    ctrl.SetLevel(0, 2, 1.2345f);
    EXPECT_EQ(ctrl.AmountText(0), "1235 gram");
    ctrl.SetLevel(0, 2, 0.0005f);
    EXPECT_EQ(ctrl.AmountText(0), "1 gram");
    ctrl.SetLevel(0, 0, 0);
    ctrl.SetClientWidth(100); // the one container drawn
    ctrl.FixCapacities();
    EXPECT_EQ(ctrl.Materials()[0].fCapacity, 1000);
    // Picture 100 high, strip 10, margins bottom 12 top 28.
    ctrl.SetMargins(12, 28, 4);
    LiquidRows empty = ctrl.Liquid(100, 10, 0);
    EXPECT_EQ(empty.levelTop, 78); // its bottom row on row 87, above the margin
    EXPECT_GT(empty.fillFrom, empty.fillTo);
    LiquidRows full = ctrl.Liquid(100, 10, 1);
    EXPECT_EQ(full.levelTop, 29); // top margin + 1 below the top
    EXPECT_EQ(full.fillFrom, 39);
    EXPECT_EQ(full.fillTo, 87);
}

TEST(JQTaskPane, ContainersFromTheStationsMaterials) {
    // (materials, second, third, names of the containers)
    const struct {
        int materials;
        const char* second;
        const char* third;
        std::vector<std::string> names;
    } cases[] = {
        {1, "", "", {"S1", "<M1>"}},
        {2, "M2", "", {"S1", "<M2>", "<M1>"}},
        {2, "m1", "", {"S1", "<M1>"}},
        {3, "", "", {"S1", "<M1>"}},
        {3, "M2", "", {"S1", "<M2>", "<M1>"}},
        {3, "M2", "M3", {"S1", "<M3>", "<M2>", "<M1>"}},
        {3, "M2", "M1", {"S1", "<M2>", "<M1>"}},
    };
    for (const auto& c : cases) {
        JobStation s = Station(c.materials);
        s.secondResin = c.second;
        s.thirdResin = c.third;
        CJQTaskPane pane;
        pane.FillMaterials(true, s);
        std::vector<std::string> names;
        for (const TMaterialInfo& m : pane.Models().Materials())
            names.push_back(m.name);
        EXPECT_EQ(names, c.names) << c.materials << " " << c.second << " " << c.third;
        EXPECT_EQ(pane.Models().Materials()[0].fHue, kSupportHue);
    }
}

TEST(JQTaskPane, StatusRecordsInReverse) {
    JobStation s = Station(2);
    s.secondResin = "M2";
    CJQTaskPane pane;
    pane.FillMaterials(false, s);
    ASSERT_EQ(pane.Models().Count(), 3);
    int reapplied = 0;
    // Fewer than two records change nothing.
    pane.UpdateResinStatus({{5000, 1000, 1}}, s, [&](int) { ++reapplied; });
    float capacity = 0, amount = 0;
    pane.Models().GetLevel(2, capacity, amount);
    EXPECT_EQ(amount, 0);
    // Records: model 1, model 2, support, waste.
    pane.UpdateResinStatus({{2000, 1500, 4}, {2000, 500, 0}, {3600, 1200, 2}, {10000, 200, 0}}, s,
                           [&](int) { ++reapplied; });
    EXPECT_EQ(reapplied, 0);
    pane.Models().GetLevel(2, capacity, amount);
    EXPECT_EQ(amount, 1500);
    pane.Models().GetLevel(1, capacity, amount);
    EXPECT_EQ(amount, 500);
    pane.Models().GetLevel(0, capacity, amount);
    EXPECT_EQ(capacity, 3600);
    EXPECT_EQ(amount, 1200);
    pane.Waste().GetLevel(0, capacity, amount);
    EXPECT_EQ(capacity, 10000);
    EXPECT_EQ(amount, 200);
    EXPECT_FLOAT_EQ(pane.CartridgeValues()[0], 0.004f);
    EXPECT_FLOAT_EQ(pane.CartridgeValues()[2], 0.002f);
    // Another record count: the application re-applies its material (job
    // mode 3 beyond two records) and the containers are made again.
    int mode = 0;
    pane.UpdateResinStatus({{2000, 1500, 4}, {3600, 1200, 2}, {10000, 200, 0}}, s,
                           [&](int m) { mode = m; });
    EXPECT_EQ(mode, 3);
}

// A printer that reports one model tank while the station loads two: the
// tank is the first slot's, shown under the current material; the second
// material's container keeps what it had, the support its own record.
TEST(JQTaskPane, FewerModelTanksThanLoadedMaterials) {
    JobStation s = Station(2);
    s.secondResin = "M2";
    CJQTaskPane pane;
    pane.FillMaterials(false, s);
    ASSERT_EQ(pane.Models().Count(), 3);
    pane.UpdateResinStatus({{2000, 1500, 4}, {2000, 500, 0}, {3600, 1200, 2}, {10000, 200, 0}}, s,
                           {});
    // Records: model (slot 1), support, waste.
    pane.UpdateResinStatus({{3000, 2900, 4}, {3600, 2500, 2}, {10000, 300, 0}}, s, {});
    const struct {
        int container;
        float amount;
    } rows[] = {{2, 2900}, {1, 500}, {0, 2500}};
    for (const auto& r : rows) {
        float capacity = 0, amount = 0;
        ASSERT_TRUE(pane.Models().GetLevel(r.container, capacity, amount));
        EXPECT_EQ(amount, r.amount) << pane.Models().GetName(r.container);
    }
}

} // namespace resin_status_test
