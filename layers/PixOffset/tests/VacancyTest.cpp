// Random vacancies of VacancyModel: the job check, the calling order, and the
// gaps against the independent check and against their expected statistics.
#include "../src/Rand15.h"
#include "TestLayer.h"
#include "VacancyOracle.h"

#include "PixOffset/VacancyModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vacancy_test {

namespace {

using namespace PixOffset;
using namespace pixtest;

VacancyJob Job(int w, int h, std::vector<double> extents, std::vector<double> widths, double pixel,
               int z, int step) {
    const int n = int(extents.size());
    extents.resize(20, 0.0);
    widths.resize(20, 0.0);
    return VacancyJob(w, h, n, extents.data(), widths.data(), pixel, z, step, step);
}

// A table at 600 dpi: 0.0423 mm pixels, 0.5 mm runs get 0.05 mm,
// 5 mm runs get 0.2 mm.
VacancyJob ExampleJob(int w, int h, int z, int step) {
    return Job(w, h, {0.5, 5.0}, {0.05, 0.2}, 0.0423, z, step);
}

// Rows of equal runs: each row holds runs of `length` separated by 3 clear
// pixels, the first starting at column 1.
Layer RunRows(int w, int h, int length) {
    Layer l(w, h);
    for (int y = 0; y < h; ++y)
        for (int x0 = 1; x0 + length < w; x0 += length + 3)
            for (int x = x0; x < x0 + length; ++x)
                l.Set(x, y);
    return l;
}

// Prepares slice s with a new run and puts every layer of its window; the
// layers are the model bitmaps of slices 0..n-1.
bool PutWindow(VacancyModel& m, const std::vector<Layer>& layers, int s, int z) {
    m.PrepareSlice(s);
    for (int k = std::max(0, s - z); k <= s + z; ++k) {
        if (!m.PutModelSlice(k, layers[std::size_t(k)].Data()))
            return false;
    }
    return true;
}

std::vector<Layer> Window(const std::vector<Layer>& layers, int s, int z) {
    std::vector<Layer> w;
    for (int k = std::max(0, s - z); k <= s + z; ++k)
        w.push_back(layers[std::size_t(k)]);
    return w;
}

// The draws are those of the C standard's sample rand(): seeded with 1 it
// gives 16838, 5758, 10113, 17515, 31051; every draw lies in 0..32767.
TEST(Rand15, DrawsOfTheSampleGenerator) {
    CRand15 r(1);
    for (int expected : {16838, 5758, 10113, 17515, 31051})
        EXPECT_EQ(r.Next(), expected);
    int lowest = 32767;
    int highest = 0;
    CRand15 s(SliceSeed(7, 3));
    for (int i = 0; i < 1000000; ++i) {
        const int d = s.Next();
        lowest = std::min(lowest, d);
        highest = std::max(highest, d);
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 32767);
}

TEST(VacancyJob, CheckJobRefusesBadTablesAndSizes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        VacancyJob job;
        bool ok;
    } rows[] = {
        {"valid", Job(64, 8, {0.5, 5.0}, {0.05, 0.2}, 0.0423, 3, 2), true},
        {"one_point", Job(64, 8, {0.5}, {0.05}, 0.0423, 3, 2), true},
        {"no_points", Job(64, 8, {}, {}, 0.0423, 3, 2), false},
        {"extents_not_increasing", Job(64, 8, {0.5, 0.5}, {0.05, 0.2}, 0.0423, 3, 2), false},
        {"extent_zero", Job(64, 8, {0.0, 5.0}, {0.0, 0.2}, 0.0423, 3, 2), false},
        {"width_negative", Job(64, 8, {0.5, 5.0}, {-0.01, 0.2}, 0.0423, 3, 2), false},
        {"width_equal_to_extent", Job(64, 8, {0.5, 5.0}, {0.05, 5.0}, 0.0423, 3, 2), false},
        {"extent_nan", Job(64, 8, {0.5, nan}, {0.05, 0.2}, 0.0423, 3, 2), false},
        {"width_not_multiple_of_32", Job(100, 8, {0.5, 5.0}, {0.05, 0.2}, 0.0423, 3, 2), false},
        {"height_zero", Job(64, 0, {0.5, 5.0}, {0.05, 0.2}, 0.0423, 3, 2), false},
        {"pixel_size_zero", Job(64, 8, {0.5, 5.0}, {0.05, 0.2}, 0.0, 3, 2), false},
        {"z_range_negative", Job(64, 8, {0.5, 5.0}, {0.05, 0.2}, 0.0423, -1, 2), false},
        {"z_range_beyond_a_byte", Job(64, 8, {0.5, 5.0}, {0.05, 0.2}, 0.0423, 128, 2), false},
        {"step_zero", Job(64, 8, {0.5, 5.0}, {0.05, 0.2}, 0.0423, 3, 0), false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.job.CheckJob(), r.ok) << r.name;
    VacancyJob tooMany = Job(64, 8, {0.5, 5.0}, {0.05, 0.2}, 0.0423, 3, 2);
    tooMany.count = 21;
    EXPECT_FALSE(tooMany.CheckJob());
}

TEST(VacancyModel, InvalidJobIsRefusedEverywhere) {
    Layer layer = RunRows(64, 8, 20);
    VacancyModel m(Job(64, 8, {0.5, 0.5}, {0.05, 0.2}, 0.0423, 0, 1), nullptr);
    m.PrepareSlice(0);
    EXPECT_FALSE(m.PutModelSlice(0, layer.Data()));
    const Layer before = layer;
    EXPECT_FALSE(m.ProcessSlice(layer.Data(), nullptr, nullptr));
    EXPECT_EQ(layer, before);
}

// Lengths 12..118 get gaps; a run of 12 gets 1 or 2 pixels, about 1.19 on average.
TEST(VacancyModel, LengthRangeAndMeanGapAt600Dpi) {
    const GapTable t = OracleGapTable(ExampleJob(256, 8, 0, 1));
    EXPECT_EQ(t.minLength, 12);
    EXPECT_EQ(t.maxLength, 118);

    struct Row {
        const char* name;
        int length;
        bool cut;
    } rows[] = {{"length_11", 11, false},
                {"length_12", 12, true},
                {"length_118", 118, true},
                {"length_119", 119, false}};
    for (const Row& r : rows) {
        const Layer src = RunRows(256, 200, r.length);
        VacancyModel m(ExampleJob(256, 200, 0, 1), nullptr);
        m.SetSeed(7);
        ASSERT_TRUE(PutWindow(m, {src}, 0, 0));
        Layer out = src;
        ASSERT_TRUE(m.ProcessSlice(out.Data(), nullptr, nullptr));
        const VacancyReport rep =
            CheckVacancies(ExampleJob(256, 200, 0, 1), {src}, src, nullptr, out);
        EXPECT_EQ(rep.error, "") << r.name;
        EXPECT_EQ(rep.cut > 0, r.cut) << r.name;
        if (r.cut) {
            EXPECT_EQ(rep.cut, rep.qualifying) << r.name;
        }
    }

    // The mean width of the gaps of 12-pixel runs: the whole pixel plus the
    // odds of rounding up, the fraction scaled to 0..32767 and drawn against 0..32767.
    const Layer src = RunRows(1024, 400, 12); // 68 runs a row, 27,200 runs
    VacancyModel m(ExampleJob(1024, 400, 0, 2), nullptr);
    m.SetSeed(12345);
    ASSERT_TRUE(PutWindow(m, {src}, 0, 0));
    Layer out = src;
    ASSERT_TRUE(m.ProcessSlice(out.Data(), nullptr, nullptr));
    const VacancyReport rep = CheckVacancies(ExampleJob(1024, 400, 0, 2), {src}, src, nullptr, out);
    ASSERT_EQ(rep.error, "");
    ASSERT_EQ(rep.cut, rep.qualifying);
    const double ideal = t.width[0];
    EXPECT_NEAR(ideal, 1.188, 0.001);
    const double p = std::floor((ideal - 1.0) * 32767.0 + 0.5) / 32768.0;
    const double n = double(rep.cut);
    const double sigma = std::sqrt(p * (1 - p) / n);
    EXPECT_NEAR(double(rep.cutPixels) / n, 1.0 + p, 5 * sigma);
    // Gaps of 1 leave 11 pixels, an odd remainder: about half move right by one.
    long ones = 0;
    long shifted = 0;
    for (std::size_t i = 0; i < rep.widths.size(); ++i) {
        if (rep.widths[i] == 1) {
            ++ones;
            shifted += rep.offsets[i];
        }
    }
    EXPECT_NEAR(double(shifted) / double(ones), 16383.0 / 32768.0,
                5 * std::sqrt(0.25 / double(ones)));
}

TEST(VacancyModel, RunsBesideTheSecondMaterialAreNeverCut) {
    const Layer src = RunRows(256, 64, 40);
    Layer other(256, 64);
    // Mark the left neighbour of the runs of even rows and the right one of odd rows.
    for (int y = 0; y < 64; ++y)
        for (int x0 = 1; x0 + 40 < 256; x0 += 43)
            other.Set(y % 2 == 0 ? x0 - 1 : x0 + 40, y);
    VacancyModel m(ExampleJob(256, 64, 0, 1), nullptr);
    ASSERT_TRUE(PutWindow(m, {src}, 0, 0));
    Layer out = src;
    ASSERT_TRUE(m.ProcessSlice(out.Data(), other.Data(), nullptr));
    EXPECT_EQ(out, src);
    const VacancyReport rep = CheckVacancies(ExampleJob(256, 64, 0, 1), {src}, src, &other, out);
    EXPECT_EQ(rep.error, "");
    EXPECT_EQ(rep.qualifying, 0);
}

TEST(VacancyModel, RunsAtTheRowEndsAreNeverCut) {
    // Runs from the first pixel and to the last pixel of every row.
    Layer src(64, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x)
            src.Set(x, y, x < 30 || x >= 34);
    VacancyModel m(Job(64, 16, {1.0, 100.0}, {0.5, 50.0}, 1.0, 0, 1), nullptr);
    ASSERT_TRUE(PutWindow(m, {src}, 0, 0));
    Layer out = src;
    ASSERT_TRUE(m.ProcessSlice(out.Data(), nullptr, nullptr));
    EXPECT_EQ(out, src);
}

TEST(VacancyModel, GapAsWideAsTheRunTakesTheWholeRun) {
    // 1 mm pixels; a run of 10 gets 9.86 pixels: 10 (the whole run) 86% of the time.
    const VacancyJob job = Job(512, 100, {1.0, 100.0}, {0.95, 99.0}, 1.0, 0, 1);
    const Layer src = RunRows(512, 100, 10);
    VacancyModel m(job, nullptr);
    ASSERT_TRUE(PutWindow(m, {src}, 0, 0));
    Layer out = src;
    ASSERT_TRUE(m.ProcessSlice(out.Data(), nullptr, nullptr));
    const VacancyReport rep = CheckVacancies(job, {src}, src, nullptr, out);
    ASSERT_EQ(rep.error, "");
    long whole = 0;
    for (int w : rep.widths)
        whole += w == 10;
    EXPECT_NEAR(double(whole) / double(rep.cut), 0.8636, 0.03);
}

TEST(VacancyModel, CallingOrder) {
    const int z = 2;
    std::vector<Layer> layers;
    for (int k = 0; k < 12; ++k)
        layers.push_back(RunRows(128, 32, 40));
    VacancyModel m(ExampleJob(128, 32, z, 2), nullptr);

    // A new run at slice 5 needs slices 3..7; an early ProcessSlice changes nothing.
    m.PrepareSlice(5);
    EXPECT_FALSE(m.PutModelSlice(8, layers[8].Data())) << "beyond the window";
    EXPECT_FALSE(m.PutModelSlice(2, layers[2].Data())) << "below the window";
    for (int k = 3; k <= 6; ++k)
        ASSERT_TRUE(m.PutModelSlice(k, layers[std::size_t(k)].Data()));
    Layer out = layers[5];
    EXPECT_FALSE(m.ProcessSlice(out.Data(), nullptr, nullptr));
    EXPECT_EQ(out, layers[5]);
    ASSERT_TRUE(m.PutModelSlice(7, layers[7].Data()));
    EXPECT_TRUE(m.ProcessSlice(out.Data(), nullptr, nullptr));
    EXPECT_NE(out, layers[5]);
    Layer again = layers[5];
    EXPECT_FALSE(m.ProcessSlice(again.Data(), nullptr, nullptr)) << "second process";

    // The next slice only needs the new top slice, 6 + z.
    m.PrepareSlice(6);
    EXPECT_FALSE(m.PutModelSlice(7, layers[7].Data())) << "not the new top slice";
    ASSERT_TRUE(m.PutModelSlice(8, layers[8].Data()));
    Layer out6 = layers[6];
    EXPECT_TRUE(m.ProcessSlice(out6.Data(), nullptr, nullptr));

    // Near the bottom only the slices that exist: s + z + 1 puts for s < z.
    VacancyModel bottom(ExampleJob(128, 32, z, 2), nullptr);
    bottom.PrepareSlice(1);
    for (int k = 0; k <= 2; ++k)
        ASSERT_TRUE(bottom.PutModelSlice(k, layers[std::size_t(k)].Data()));
    Layer out1 = layers[1];
    EXPECT_FALSE(bottom.ProcessSlice(out1.Data(), nullptr, nullptr));
    ASSERT_TRUE(bottom.PutModelSlice(3, layers[3].Data()));
    EXPECT_TRUE(bottom.ProcessSlice(out1.Data(), nullptr, nullptr));
}

// A stack of solid plates with a hole in layer 6: while layer 6 is in the
// window, no gap may open over the hole; before and after, gaps do. Map cells
// of 1, 2 and 3 pixels a side.
class VacancyEnclosure : public ::testing::TestWithParam<int> {};

TEST_P(VacancyEnclosure, GapsStayEnclosedInSolidLayers) {
    const int w = 256;
    const int h = 64;
    const int z = 2;
    const VacancyJob job = ExampleJob(w, h, z, GetParam());
    std::vector<Layer> layers;
    for (int k = 0; k < 13; ++k) {
        Layer l(w, h);
        for (int y = 4; y < 60; ++y)
            for (int x = 0; x < w; ++x)
                l.Set(x, y, (x % 50) >= 3); // runs of 47 from column 3
        if (k == 6)
            for (int y = 20; y < 40; ++y)
                for (int x = 60; x < 200; ++x)
                    l.Set(x, y, false);
        layers.push_back(l);
    }
    // Gaps in pixels whose map cell samples the hole (the map is as coarse as its cells).
    const int step = GetParam();
    auto gapsInHole = [&](const Layer& src, const Layer& out) {
        long n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int sx = x / step * step;
                const int sy = y / step * step;
                const bool hole = sy >= 20 && sy < 40 && sx >= 60 && sx < 200;
                n += hole && src.Get(x, y) && !out.Get(x, y);
            }
        return n;
    };

    VacancyModel run(job, nullptr);
    run.SetSeed(99);
    for (int s = 0; s <= 10; ++s) {
        if (s == 0) {
            ASSERT_TRUE(PutWindow(run, layers, 0, z));
        } else {
            run.PrepareSlice(s);
            ASSERT_TRUE(run.PutModelSlice(s + z, layers[std::size_t(s + z)].Data()));
        }
        const Layer& src = layers[std::size_t(s)];
        Layer out = src;
        ASSERT_TRUE(run.ProcessSlice(out.Data(), nullptr, nullptr)) << "slice " << s;
        const VacancyReport rep = CheckVacancies(job, Window(layers, s, z), src, nullptr, out);
        EXPECT_EQ(rep.error, "") << "slice " << s;
        EXPECT_GT(rep.cut, 0) << "slice " << s;
        if (s >= 4 && s <= 8) {
            EXPECT_EQ(gapsInHole(src, out), 0) << "slice " << s;
        } else if (s != 6) {
            EXPECT_GT(gapsInHole(src, out), 0) << "slice " << s;
        }

        // A run of consecutive slices knows what a fresh start at this slice knows.
        VacancyModel fresh(job, nullptr);
        fresh.SetSeed(99);
        ASSERT_TRUE(PutWindow(fresh, layers, s, z));
        Layer freshOut = src;
        ASSERT_TRUE(fresh.ProcessSlice(freshOut.Data(), nullptr, nullptr));
        EXPECT_EQ(freshOut, out) << "slice " << s;
    }
}

INSTANTIATE_TEST_SUITE_P(CellSteps, VacancyEnclosure, ::testing::Values(1, 2, 3));

TEST(VacancyModel, SameSeedSameGapsOtherSeedOtherGaps) {
    const TrayLayer tray = MakeTrayLayer(640, 480, 5);
    const VacancyJob job = Job(640, 480, {0.5, 5.0, 20.0}, {0.05, 0.2, 0.3}, 0.0423, 0, 2);
    auto run = [&](uint32_t seed, int slice, unsigned char* map) {
        VacancyModel m(job, map);
        m.SetSeed(seed);
        m.PrepareSlice(slice);
        EXPECT_TRUE(m.PutModelSlice(slice, tray.model.Data()));
        Layer src = tray.model;
        Layer out(640, 480);
        EXPECT_TRUE(m.ProcessSlice(src.Data(), tray.support.Data(), out.Data()));
        EXPECT_EQ(src, tray.model);
        return out;
    };
    const Layer a = run(1, 0, nullptr);
    EXPECT_EQ(a, run(1, 0, nullptr));
    EXPECT_NE(a, run(2, 0, nullptr));
    EXPECT_NE(a, run(1, 1, nullptr)) << "each slice draws its own vacancies";
    // A borrowed map works like an owned one.
    std::vector<unsigned char> map(320 * 240, 0xAB);
    EXPECT_EQ(a, run(1, 0, map.data()));

    // Separate dst: src is kept; the gaps pass the independent check.
    const VacancyReport rep = CheckVacancies(job, {tray.model}, tray.model, &tray.support, a);
    EXPECT_EQ(rep.error, "");
    EXPECT_GT(rep.cut, 100);
}

} // namespace

} // namespace vacancy_test
