// Layer times, shrink compensation, scale recalculation, the tray's minimum
// layer time and the tray time of a packing candidate, worked by hand.
#include "estimate/LayerTimes.h"

#include "HeadFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace layer_times_test {

namespace {

MainFrame_Var Record() {
    MainFrame_Var r;
    r.ResolutionX = 25.4f / 600;
    r.ResolutionY = 25.4f / 300;
    r.ResolutionZ = 0.05f;
    r.BuildResX = 600;
    r.BuildResY = 300;
    r.SendCarpet = 0;
    r.fScaleFactorCnst = 1.02f;
    r.fScaleFactorLnr = 0.5f;
    r.factorY = 1.0f;
    r.Scale_FactorY = 1.03f;
    return r;
}

// One head of 100 nozzles, scatter 10, plain kinematics (100 mm/s, 10000
// mm/s^2) without overheads.
Machine_Var Machine() {
    Machine_Var m = headfixtures::PlainHead();
    headfixtures::NoOverheads(m);
    m.PrinterType = 1;
    m.HEAD_DPI = 300;
    m.ResolutionType = 0;
    m.TIME_FIRST_PASS_X = 1;
    m.TIME_NEXT_PASS_X = 0.5f;
    m.TIME_NEXT_PASS_X2 = 0.25f;
    m.TIME_SKIPPED_PASS_Y = 0;
    return m;
}

// One axis of a travel that reaches full speed: d / v + v / a.
double Axis(double mm) {
    return mm / 100 + 0.01;
}

TEST(TrayBoxLayerTime, PassesOverTheBoxThenTravelsOverItsWidthInPixels) {
    const Machine_Var m = Machine();
    const MainFrame_Var r = Record();
    CHeadModel head(m, r);
    head.ResetScatter();
    // 100 x 25 mm with 0.1 mm lines: 250 lines, 250 / 100 + 1 = 3 passes
    // (v mod N = 51 leaves the scatter nothing to add).
    const double t = TrayBoxLayerTime(head, 100, 25, 0.1, true);
    // The stroke: 50 mm + 2362 px (100 mm / (25.4 / 600)) x 25.4 / 600 mm.
    const double stroke = 50 + int(100 / (25.4f / 600)) * double(25.4f / 600);
    // Two moves of one pass (100 lines) and the return of two passes.
    const double expected = 3 * Axis(stroke) + 2 * Axis(100 * kLineMm) + Axis(200 * kLineMm);
    EXPECT_NEAR(t, expected, 1e-4);
    // Without travels: 3 passes x (50 + 100) / 100 + the first pass 1 s +
    // the next passes 0.5 + 0.25 s.
    CHeadModel old(m, r);
    old.ResetScatter();
    EXPECT_NEAR(TrayBoxLayerTime(old, 100, 25, 0.1, false), 3 * 1.5 + 1 + 0.5 + 0.25, 1e-6);
}

TEST(LayerTimeScale, LongerLayersShrinkLessAndYFollowsTheHead) {
    const Machine_Var m = Machine();
    MainFrame_Var r = Record();
    r.fScaleFactorLnr = 0.7f;
    r.factorY = 1.01f;
    ApplyLayerTimeScale(r, m, 70);
    // ((1.02 - 1) x 100 - 0.7 x 70 / 35) / 100 + 1 = 1.006.
    EXPECT_NEAR(r.Scale_FactorX, 1.006, 1e-6);
    EXPECT_NEAR(r.Scale_FactorY, 300 * 1.006 / 300 * 1.01, 1e-6);
}

TEST(LayerTimeScale, ARecordThatNeverReadItsFactorsKeepsItsScale) {
    const Machine_Var m = Machine();
    // A record made in code: no shrink constant, no Y factor.
    MainFrame_Var blank;
    blank.fScaleFactorCnst = 0;
    blank.fScaleFactorLnr = 0;
    blank.factorY = 0;
    blank.Scale_FactorX = 1.0f;
    blank.Scale_FactorY = 1.0f;
    ApplyLayerTimeScale(blank, m, 20);
    EXPECT_EQ(blank.Scale_FactorX, 1.0f);
    EXPECT_EQ(blank.Scale_FactorY, 1.0f);
    // A constant without a Y factor: X compensated, Y kept.
    MainFrame_Var noY = blank;
    noY.fScaleFactorCnst = 1.004f;
    ApplyLayerTimeScale(noY, m, 20);
    EXPECT_NEAR(noY.Scale_FactorX, 1.004, 1e-6);
    EXPECT_EQ(noY.Scale_FactorY, 1.0f);
    // A configured record without a linear factor keeps its constant at any
    // layer time: Scale_FactorY = HEAD_DPI x Scale_FactorX / 300 x factorY.
    MainFrame_Var read = blank;
    read.fScaleFactorCnst = 1.005f;
    read.factorY = 1.0f;
    for (double t : {0.0, 10.0, 300.0}) {
        ApplyLayerTimeScale(read, m, t);
        EXPECT_FLOAT_EQ(read.Scale_FactorX, 1.005f);
        EXPECT_FLOAT_EQ(read.Scale_FactorY, 1.005f);
    }
}

TEST(LayerTimeScale, ExtraMaterialsTakeTheLayerTimeTheRestItsMinimum) {
    Machine_Var m = Machine();
    m.AtLeastDelayTimeBetweenLayers = 35;
    const MainFrame_Var base = Record();
    std::vector<MainFrame_Var> extra(2, base), assemblies(1, base);
    MainFrame_Var inUse = base;
    CHeadModel head(m, base);
    head.ResetScatter();
    float box[6] = {10, 110, 0, 25, 0, 40};
    int rescans = 0;
    auto rescan = [&](float b[6]) {
        ++rescans;
        b[1] = b[0] + 50; // the models scaled: a narrower tray
        return true;
    };
    int waitMs = 0;
    // The formula without travels (the travel model itself stretches a layer
    // to the minimum).
    const float sx = CalcLayerTimeScale(head, box, 0.1, false,
                                        LayerTimeScaleRecords{&extra, &assemblies, &inUse}, rescan,
                                        2.0, &waitMs);
    EXPECT_EQ(rescans, 2);
    EXPECT_FLOAT_EQ(box[1], 60);
    // The second round times the narrower box (50 x 25 mm, 3 passes):
    // 3 x (50 + 50) / 100 + 1 + 0.5 + 0.25 s.
    const double t = 4.75;
    MainFrame_Var expectExtra = base, expectRaised = base;
    ApplyLayerTimeScale(expectExtra, m, t);
    ApplyLayerTimeScale(expectRaised, m, 35);
    EXPECT_FLOAT_EQ(extra[1].Scale_FactorX, expectExtra.Scale_FactorX);
    EXPECT_FLOAT_EQ(assemblies[0].Scale_FactorX, expectRaised.Scale_FactorX);
    EXPECT_FLOAT_EQ(inUse.Scale_FactorX, expectRaised.Scale_FactorX);
    // 1.02 - 0.5 x 35 / 35 / 100 = 1.015.
    EXPECT_NEAR(sx, 1.015, 1e-6);
    EXPECT_EQ(waitMs, 70000);
}

TEST(LayerTimeScale, ABoxAtTheOriginIsNotLaidOutAgain) {
    const Machine_Var m = Machine();
    const MainFrame_Var base = Record();
    CHeadModel head(m, base);
    head.ResetScatter();
    float box[6] = {};
    int rescans = 0;
    MainFrame_Var inUse = base;
    CalcLayerTimeScale(
        head, box, 0.1, true, LayerTimeScaleRecords{nullptr, nullptr, &inUse},
        [&](float*) { return ++rescans > 0; }, 1, nullptr);
    EXPECT_EQ(rescans, 0);
}

TEST(RecalculateScaleFactors, AMeasuredPartGivesTheConstantThatPrintsItToSize) {
    Machine_Var m = Machine();
    // Every layer is raised to 35 s, so the compensation is exactly
    // fScaleFactorLnr percent.
    m.AtLeastDelayTimeBetweenLayers = 35;
    MainFrame_Var r = Record();
    ASSERT_TRUE(RecalculateScaleFactors(r, m, 1000, 1000, 995, 990, true));
    // Printed factor ((2 - 0.5) / 100 + 1) / 0.995, then its constant.
    const double printed = 1.015 / 0.995;
    EXPECT_NEAR(r.Scale_FactorX, ((printed - 1) * 100 + 0.5) / 100 + 1, 1e-6);
    const double factorY = 1.0 / 0.99 * 0.995;
    EXPECT_NEAR(r.factorY, factorY, 1e-6);
    EXPECT_NEAR(r.Scale_FactorY, 1.03 * factorY, 1e-6);
    // A part printed to size keeps the constant.
    MainFrame_Var exact = Record();
    ASSERT_TRUE(RecalculateScaleFactors(exact, m, 1000, 1000, 1000, 1000, true));
    EXPECT_NEAR(exact.Scale_FactorX, 1.02, 1e-6);
    EXPECT_NEAR(exact.factorY, 1.0, 1e-6);
}

TEST(RecalculateScaleFactors, SizesOfZeroChangeNothing) {
    const Machine_Var m = Machine();
    const int rows[][4] = {{0, 1000, 1000, 1000},
                           {1000, 0, 1000, 1000},
                           {1000, 1000, 0, 1000},
                           {1000, 1000, 1000, -5}};
    for (const auto& row : rows) {
        MainFrame_Var r = Record();
        const float before = r.Scale_FactorX;
        EXPECT_FALSE(RecalculateScaleFactors(r, m, row[0], row[1], row[2], row[3], true));
        EXPECT_EQ(r.Scale_FactorX, before);
    }
}

TEST(TrayMinLayerTime, SmallPartsNeedNoDelayOthersTheirMaterials) {
    MainFrame_Var slow = Record(), fast = Record(), none = Record();
    slow.AtLeastDelayTimeBetweenLayers = 20;
    slow.fMinPartX_NoDelay = slow.fMinPartY_NoDelay = slow.fMinPartZ_NoDelay = 10;
    fast.AtLeastDelayTimeBetweenLayers = 8;
    fast.fMinPartX_NoDelay = fast.fMinPartY_NoDelay = fast.fMinPartZ_NoDelay = 0;
    none.AtLeastDelayTimeBetweenLayers = 0;
    none.fMinPartX_NoDelay = none.fMinPartY_NoDelay = none.fMinPartZ_NoDelay = 0;
    struct Row {
        const char* name;
        std::vector<LayerDelayModel> models;
        float expected;
    } rows[] = {
        {"no model", {}, -1},
        {"a small part", {{&slow, {5, 5, 5}}}, 0},
        {"taller than the no-delay part", {{&slow, {5, 5, 12}}}, 20},
        {"a material without no-delay sizes", {{&fast, {1, 1, 1}}}, 8},
        {"a material without delay", {{&none, {50, 50, 50}}}, -1},
        {"the largest wins", {{&slow, {5, 5, 5}}, {&fast, {1, 1, 1}}, {&slow, {20, 1, 1}}}, 20},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TrayMinLayerTime(row.models), row.expected) << row.name;
}

TEST(EstimateTrayTime, EachMillimetreTimesTheUnionOfThePlacedModels) {
    const Machine_Var m = Machine();
    const MainFrame_Var r = Record();
    const std::vector<PixelRect> a = {{0, 0, 100, 200}, {0, 0, 100, 150}, {0, 0, 50, 100}};
    const std::vector<PixelRect> b = {{0, 0, 80, 80}, {0, 0, 40, 40}};
    std::vector<PackedModelLayers> models(3);
    models[0].heights = &a;
    models[1].heights = &b;
    models[1].offsetX = 200;
    models[1].raiseMm = 1; // its bottom layer twice, then its second
    models[2].heights = &a;
    models[2].excluded = true;
    CHeadModel head(m, r);
    head.ResetScatter();
    int passes = 0;
    const double t =
        EstimateTrayTime(head, models, PixelRect{0, 50, 250, 300}, 3, 1, true, &passes);
    // Unions {0,0,280,200}, {0,0,280,150}, {0,0,240,100}, cut at column 250;
    // every height is timed down to the bottom of the first (200 lines).
    CHeadModel check(m, r);
    check.ResetScatter();
    double p = 0, expected = 0;
    expected += 2 * check.EstimateLayerTime(PixelRect{0, 0, 250, 200}, 1, &p, true);
    expected += check.EstimateLayerTime(PixelRect{0, 0, 240, 200}, 1, &p, true);
    EXPECT_NEAR(t, expected, 1e-9);
    // 200 lines: 200 / 100 + 1 = 3 passes a height.
    EXPECT_EQ(passes, 9);
}

TEST(EstimateTrayTime, AModelTurnedByNinetyDegreesTurnsInItsFrame) {
    const Machine_Var m = Machine();
    const MainFrame_Var r = Record();
    const std::vector<PixelRect> a = {{0, 0, 100, 300}};
    std::vector<PackedModelLayers> models(1);
    models[0].heights = &a;
    models[0].angle = 90;
    CHeadModel head(m, r);
    head.ResetScatter();
    const double t =
        EstimateTrayTime(head, models, PixelRect{0, 0, 1000, 1000}, 1, 1, true, nullptr);
    CHeadModel check(m, r);
    check.ResetScatter();
    double p = 0;
    // 100 x 300 turned: 300 x 100.
    EXPECT_NEAR(t, check.EstimateLayerTime(PixelRect{0, 0, 300, 100}, 1, &p, true), 1e-9);
}

} // namespace

} // namespace layer_times_test
