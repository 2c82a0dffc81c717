// The head model against cases worked by hand from its formulas.
#include "estimate/HeadModel.h"
#include "estimate/TravelsLog.h"

#include "HeadFixtures.h"
#include "MeshFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

namespace head_model_test {

namespace {

MainFrame_Var Record(float z = 0.05f) {
    MainFrame_Var r;
    r.ResolutionX = 25.4f / 600;
    r.ResolutionY = 25.4f / 300;
    r.ResolutionZ = z;
    r.BuildResX = 600;
    r.BuildResY = 300;
    return r;
}

// One head of 100 nozzles, scatter 10, no interlace, travels of plain
// kinematics without overheads.
Machine_Var Machine() {
    Machine_Var m = headfixtures::PlainHead();
    headfixtures::NoOverheads(m);
    headfixtures::NoMaintenance(m);
    return m;
}

TEST(SliceHeight, CarpetSlicesComeFirstWhenTheCarpetIsSentAsSlices) {
    struct Row {
        int sendCarpet;
        float carpet;
        int slice;
        float expected;
    } rows[] = {
        {0, 0, 1, 0.025f},    {0, 0, 3, 0.125f},    {1, 0.1f, 0, -0.025f}, {2, 0.1f, 0, 0},
        {2, 0.1f, 2, 0},      {2, 0.1f, 3, 0.025f}, {2, 0.1f, 5, 0.125f},  {0, 0, -1, 0},
        {2, 0.4f, 3, 0.025f}, // the carpet counts at most two slices
    };
    for (const Row& row : rows) {
        MainFrame_Var r = Record();
        r.SendCarpet = row.sendCarpet;
        r.CarpetHeight = row.carpet;
        EXPECT_NEAR(EstimateSliceHeight(r, row.slice), row.expected, 1e-6)
            << row.sendCarpet << " " << row.slice;
    }
    MainFrame_Var r = Record();
    r.SendCarpet = 2;
    r.CarpetHeight = 0.1f;
    EXPECT_EQ(CarpetSliceCount(r, 0), 2);
    EXPECT_EQ(CarpetSliceCount(r, 3), 0);
    r.SendCarpet = 1;
    EXPECT_EQ(CarpetSliceCount(r, 0), 0);
}

TEST(Maintenance, PurgesAndFireAllsOverTheStretchedTime) {
    Machine_Var m = Machine();
    m.longPurgePeriod = 1800;
    m.longPurgeDuration = 21;
    m.longPurgeConsumption = 8.26f;
    m.fireAllPeriod = 1200;
    m.fireAllDuration = 2.5f;
    m.fireAllConsumption = 0.1065f;
    float waste = 0;
    // 3600 s of printing stretch to 3600 / (1 - 21/1800 - 2.5/1200) = 3650 s:
    // two long purges and three fire-alls.
    EXPECT_EQ(CalcMaintenanceTime(m, 3600, &waste, false), 50); // 42 + 7.5, rounded
    EXPECT_NEAR(waste, (2 * 8.26 + 3 * 0.1065) * 1000, 0.5);
    // Shorter than both periods: nothing, but the added long purge.
    EXPECT_EQ(CalcMaintenanceTime(m, 1000, &waste, false), 0);
    EXPECT_EQ(waste, 0);
    EXPECT_EQ(CalcMaintenanceTime(m, 1000, &waste, true), 21);
    EXPECT_NEAR(waste, 8260, 0.5);
    EXPECT_EQ(CalcMaintenanceTime(m, -5, &waste, true), 0);
    // Maintenance that would take all the time never runs away.
    m.longPurgeDuration = 1800;
    EXPECT_GT(CalcMaintenanceTime(m, 3600, nullptr, false), 0);
    EXPECT_LT(CalcMaintenanceTime(m, 3600, nullptr, false), 10000);
}

TEST(TravelTime, AcceleratedOrTriangularMotionPlusOverhead) {
    Machine_Var m = Machine();
    m.SPEED_X[0] = 400;
    m.fAccelX = 2500;
    m.fMax_SPEED_Y = 190;
    m.fAccelY = 423;
    m.fTravelOH[3] = 0.33f;
    m.fTravelOH[0] = 0.26f;
    // 100 mm in X reaches full speed (400^2 / 2500 = 64 <= 100); 1 mm in Y
    // does not (190^2 / 423 > 1).
    const double tX = 100.0 / 400 + 400.0 / 2500, tY = std::sqrt(2.0 / 423);
    EXPECT_NEAR(CalcTravelTime(4, m, 100, 1, false), tX + tY + 0.33, 1e-6);
    // Travels inside a pass start Y while X slows down.
    EXPECT_NEAR(CalcTravelTime(1, m, 100, 1, false), tX + std::max(0.0, tY - 0.16) + 0.26, 1e-6);
    EXPECT_NEAR(CalcTravelTime(1, m, 100, 1, true), tX + tY + 0.26, 1e-6);
    // Short X: sqrt(2 d / a).
    EXPECT_NEAR(CalcTravelTime(4, m, 10, 0, false), std::sqrt(20.0 / 2500) + 0.33, 1e-6);
    // A machine without speeds has no travel time but its overhead.
    Machine_Var none = m;
    none.SPEED_X[0] = 0;
    none.fMax_SPEED_Y = 0;
    EXPECT_NEAR(CalcTravelTime(4, none, 100, 10, false), 0.33, 1e-6);
}

TEST(TravelTime, HeadShiftOfFourHeadsUsesTheSecondInterlace) {
    Machine_Var m = Machine();
    m.YInterlace = 7;
    m.HEAD_PPN = 2;
    EXPECT_EQ(IntraPassShift(m, 2), 7);
    m.HEAD_PPN = 4;
    m.YInterlaceB = 10;
    EXPECT_EQ(IntraPassShift(m, 2), -10);
    EXPECT_EQ(IntraPassShift(m, 3), 17);
    EXPECT_EQ(IntraPassShift(m, 4), -10);
    EXPECT_EQ(IntraPassShift(m, 5), 0);
}

TEST(OldLayerTime, PassesTimesStrokePlusNextPassTimes) {
    Machine_Var m = Machine();
    m.MIN_MOTION_X = 50;
    m.MAX_MOTION_X = 300;
    m.HEAD_PPN = 2;
    m.SPEED_X[0] = 500;
    m.TIME_FIRST_PASS_X = 1;
    m.TIME_NEXT_PASS_X = 2;
    m.TIME_NEXT_PASS_X2 = 3;
    m.TIME_SKIPPED_PASS_Y = 0.5f;
    const double pass = (50 + 200) * 2 / 500.0;
    EXPECT_NEAR(OldLayerTime(m, 200, 1, 0), pass + 1, 1e-9);
    EXPECT_NEAR(OldLayerTime(m, 200, 2, 0), 2 * pass + 1 + 2, 1e-9);
    EXPECT_NEAR(OldLayerTime(m, 200, 4, 1), 4 * pass + 1 + 2 * 3 + 2 + 0.5, 1e-9);
    // The stroke never exceeds the longest motion.
    EXPECT_NEAR(OldLayerTime(m, 900, 1, 0), (50 + 300) * 2 / 500.0 + 1, 1e-9);
}

struct PassCase {
    const char* name;
    int top, bottom; // the band (lines, as the printer sees them)
    double passes;
};

TEST(EstimatePasses, BandLinesOverNozzlesWithTheScatterFraction) {
    const Machine_Var m = Machine();
    const MainFrame_Var r = Record();
    // N = 100, S = 10: (u - top) / N + 1 passes, plus the fraction
    // min(S - (N - v mod N), S) / S when positive (v = u - top + 1).
    const PassCase cases[] = {
        {"one line", 500, 500, 1},      {"150 lines", 450, 600, 2}, {"300 lines", 300, 600, 4},
        {"v mod N = 96", 5, 300, 3.6},  // u - top = 295, v = 296: k = 10 - 4
        {"v mod N = 90", 11, 300, 3.0}, // k = 10 - 10 = 0
    };
    for (const PassCase& c : cases) {
        CHeadModel head(m, r);
        head.ResetScatter();
        PassRects rects;
        rects.r[0] = PixelRect{0, c.top, 100, c.bottom};
        const PassCount count = head.EstimatePasses(rects, true);
        EXPECT_NEAR(count.passes, c.passes, 1e-9) << c.name;
        EXPECT_NEAR(count.printed, c.passes, 1e-9) << c.name;
        EXPECT_EQ(head.minScatter, 10);
        EXPECT_EQ(head.maxScatter, 10);
    }
}

TEST(EstimatePasses, AnEmptyGapOfWholePassesIsSkipped) {
    const Machine_Var m = Machine();
    const MainFrame_Var r = Record();
    CHeadModel head(m, r);
    head.ResetScatter();
    // Material in lines 0-100 and 450-550: a gap of 350 lines.
    PassRects rects;
    rects.r[0] = PixelRect{0, 0, 100, 550};
    rects.r[1] = PixelRect{0, 100, 100, 450};
    const PassCount count = head.EstimatePasses(rects, true);
    // u = 550: passes 550 / 100 + 1 = 6, the scatter adds nothing
    // (v mod N = 51, 10 - 49 < 0).
    EXPECT_NEAR(count.passes, 6, 1e-9);
    // The gap: t = 100, b = 450, s = 0 - ((0 - 100 - 1 + 550) / 100) x 100 +
    // 550 = 150, e = 0 - ((0 - 450 - 1 + 550) / 100 + 1) x 100 + 550 = 550 -
    // 100 = 450; (b - s) / N = 3 whole empty passes.
    ASSERT_EQ(count.emptyCount, 1);
    EXPECT_NEAR(count.emptySum, 3, 1e-9);
    EXPECT_NEAR(count.printed, 3, 1e-9);
    EXPECT_EQ(rects.r[1].top, 150);
    EXPECT_EQ(rects.r[1].bottom, 450);
    // Without the pass mask nothing is skipped.
    Machine_Var noMask = m;
    noMask.UsePassMask = 0;
    CHeadModel plain(noMask, r);
    plain.ResetScatter();
    PassRects again;
    again.r[0] = PixelRect{0, 0, 100, 550};
    again.r[1] = PixelRect{0, 100, 100, 450};
    EXPECT_NEAR(plain.EstimatePasses(again, true).printed, 6, 1e-9);
}

TEST(CalcPassesTime, EachPassIsATravelToTheNextAndTheLastReturns) {
    const Machine_Var m = Machine();
    const MainFrame_Var r = Record();
    CHeadModel head(m, r);
    head.ResetScatter();
    PassRects rects;
    rects.r[0] = PixelRect{0, 450, 100, 600};
    head.EstimatePasses(rects, true);
    // Stroke: 50 mm + 100 px x 25.4 / 600 mm; full speed is reached
    // (100^2 / 10000 = 1 mm), so t = d / v + v / a on both axes.
    const double dX = 50 + 100 * (25.4 / 600);
    const double tX = dX / 100 + 0.01;
    const double tY = 0.01 + 100 * kLineMm / 100; // one pass step of 100 lines
    // Two passes: a move to the next pass, then the return of 100 lines to
    // the first (the scatter range does not move it).
    EXPECT_NEAR(head.CalcPassesTime(rects, nullptr, 2, 1), 2 * (tX + tY), 1e-4);
    EXPECT_NEAR(head.CalcPassesTime(rects, nullptr, 2, 10), 20 * (tX + tY), 1e-3);
    EXPECT_NEAR(head.travels, 2 + 20, 1e-9);
    // Half a pass more on half the layers: 5 layers of 3 passes and 5 of 2.
    const double three = head.CalcPassesTime(rects, nullptr, 3, 1);
    EXPECT_NEAR(head.CalcPassesTime(rects, nullptr, 2.5, 10), 5 * three + 10 * (tX + tY), 1e-3);
    // A minimum layer time stretches the return of the last pass.
    head.trayMinLayerTime = 10;
    EXPECT_NEAR(head.CalcPassesTime(rects, nullptr, 2, 1), 10, 1e-6);
    // A scan mode of 2 leaves the head where it is after the last pass.
    Machine_Var stay = m;
    stay.YScanMode = 2;
    CHeadModel still(stay, r);
    still.ResetScatter();
    EXPECT_NEAR(still.CalcPassesTime(rects, nullptr, 2, 1), 2 * tX + tY + 0.0, 1e-4);
}

TEST(CalcPassesTime, FourHeadsTravelInsideEveryPass) {
    Machine_Var m = Machine();
    m.HEAD_PPN = 4;
    m.YInterlace = 5;
    m.YInterlaceB = 10;
    const MainFrame_Var r = Record();
    CHeadModel head(m, r);
    head.ResetScatter();
    PassRects rects;
    rects.r[0] = PixelRect{0, 0, 100, 50};
    head.CalcPassesTime(rects, nullptr, 1, 1);
    // One pass: three travels inside it and the return.
    EXPECT_NEAR(head.travels, 4, 1e-9);
}

TEST(PlaceTray, NoTraySizeNoPlacement) {
    const Machine_Var m = Machine();
    const MainFrame_Var r = Record();
    CHeadModel head(m, r);
    head.ResetScatter();
    std::string text;
    EXPECT_EQ(head.PlaceTray(500, &text), 0);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(head.optMarginY, 0);
}

TEST(PlaceTray, ALongTrayGetsAForcedPassCountAndALogLine) {
    Machine_Var m = Machine();
    m.TrayYSize = 600;
    m.TrayRearOffset = 20;
    m.TrayFrontOffset = 30;
    const MainFrame_Var r = Record();
    CHeadModel head(m, r);
    head.ResetScatter();
    std::string text;
    // 700 lines do not fit 600 - 20: forced = (600 + 20) / 100 + 1.
    EXPECT_EQ(head.PlaceTray(700, &text), 7);
    EXPECT_EQ(text.rfind("Optimized Tray placement: X=0, Y=", 0), 0u) << text;
    EXPECT_NE(text.find("\r\nCurrent Tray placement:\tX=0, Y=0;"), std::string::npos) << text;
    // A short tray moves back by the rear offset.
    CHeadModel shortTray(m, r);
    shortTray.ResetScatter();
    EXPECT_EQ(shortTray.PlaceTray(300, nullptr), 0);
    EXPECT_EQ(shortTray.marginY, 20);
}

TEST(LayerTime, ARectangleAsTheTrayOfOneLayer) {
    const Machine_Var m = Machine();
    const MainFrame_Var r = Record();
    CHeadModel head(m, r);
    head.ResetScatter();
    double passes = 0;
    // 250 lines: (250 + 10 - 1) / 100 + 1 = 3 passes.
    const double t = head.EstimateLayerTime(PixelRect{0, 0, 100, 250}, 1, &passes, true);
    EXPECT_EQ(passes, 3);
    PassRects rects;
    rects.r[0] = PixelRect{0, 0, 100, 250};
    CHeadModel again(m, r);
    again.ResetScatter();
    EXPECT_NEAR(t, again.CalcPassesTime(rects, nullptr, 3, 100) / 100, 1e-9);
    const double old = head.EstimateLayerTime(PixelRect{0, 0, 100, 250}, 1, &passes, false);
    EXPECT_NEAR(old, OldLayerTime(m, 100 * 25.4 / 600, 3, 0), 1e-9);
}

TEST(TravelsLog, HeaderOnceAndWholeLinesFromSeveralThreads) {
    fixtures::TempDir dir;
    {
        CTravelsLog log;
        ASSERT_TRUE(log.Open(dir.Root()));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < 200; ++i) {
                    TravelRecord rec;
                    rec.id = 4660;
                    rec.layers = 100;
                    rec.xStart = t;
                    rec.xEnd = 1000 + i;
                    rec.xMm = 54.233333;
                    rec.yStart = 450;
                    rec.yEnd = 550;
                    rec.yMm = 8.466667;
                    rec.type = 4;
                    rec.seconds = 0.647;
                    log.Write(rec);
                }
            });
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(log.Lines(), 800);
    }
    {
        CTravelsLog again; // an existing log gets no second header
        ASSERT_TRUE(again.Open(dir.Root()));
    }
    std::ifstream in(dir.Path("TravelsList.csv"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    ASSERT_EQ(text.rfind(CTravelsLog::kHeader, 0), 0u);
    EXPECT_EQ(text.find("ID, Travels #", 1), std::string::npos);
    std::istringstream lines(text.substr(std::string(CTravelsLog::kHeader).size()));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        int id = 0, xs = 0, xe = 0, ys = 0, ye = 0, type = 0;
        float layers = 0, xmm = 0, ymm = 0, secs = 0;
        char yd = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d, %f, %d, %d, %f, %d, %d, %f, %d, %c, %f \r", &id,
                              &layers, &xs, &xe, &xmm, &ys, &ye, &ymm, &type, &yd, &secs),
                  11)
            << line;
        EXPECT_EQ(id, 4660);
        EXPECT_EQ(yd, 'F');
        EXPECT_EQ(line.back(), '\r');
    }
    EXPECT_EQ(count, 800);
    EXPECT_EQ(CTravelsLog::FormatLine(TravelRecord{}),
              "0, 0.00, 0, 0, 0.000000, 0, 0, 0.000000, 0, F, 0.000000 \r\n");
}

TEST(TravelsLog, AFolderThatCannotHoldTheLogWritesNothing) {
    CTravelsLog log;
    EXPECT_FALSE(log.Open("/nonexistent/folder"));
    log.Write(TravelRecord{});
    EXPECT_EQ(log.Lines(), 0);
}

} // namespace

} // namespace head_model_test
