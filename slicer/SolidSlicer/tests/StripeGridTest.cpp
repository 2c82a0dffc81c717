// The stripe patterns (support grid types 4 and 5) against the per-pixel
// oracle over record kinds, phase periods and layers.
#include "GridPattern.h"
#include "GridReference.h"
#include "GridTestHelpers.h"

#include <climits>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace stripe_grid_test {

using gridref::Bitmap;
using gridtest::Record;

namespace {

// Pixels 0.1 mm, layers 0.02 mm. Support grid: F 2, G 3, D 3, E 1 pixels;
// w = R((0.2 - 0.06) / 2 / 0.02) = 4 and v = 3 layers.
SliceProperties StripeRecord() {
    // Each test starts from a fresh copy of this record and changes single fields. The four
    // composites differ from one another, so drawing with the wrong one can show up in the
    // picture.
    SliceProperties p = gridtest::SupportGridRecord();
    p.CompositeA = Record(0.1, 0.2, 0.02, 0.3, 0.1, 0.1);
    p.CompositeB = Record(0.4, 0.1, 0.04, 0.1, 0.2, 0.2);
    p.CompositeC = Record(0.2, 0.2, 0.0, 0.2, 0.1, 1.0);
    p.CompositeD = Record(0.1, 0.3, 0.0, 0.4, 0.2, 1.0);
    return p;
}

// The setup function edits a StripeRecord in place, so a case states just what differs from it.
struct StripeCase {
    const char* name;
    std::function<void(SliceProperties&)> setUp;
};

const StripeCase kStripes[] = {
    {"Plain", [](SliceProperties&) {}},
    // w negative: every layer lies past the first part of its cycle.
    {"GapThickerThanBar",
     [](SliceProperties& p) {
         // By the formula above, w = R((0.04 - 0.2) / 2 / 0.02) = -4 and v = 10, which makes a
         // cycle of 6 layers.
         p.GridWidthZ = 0.04;
         p.GridSpaceZ = 0.2;
     }},
    {"NoYGap", [](SliceProperties& p) { p.GridSpaceY = 0; }},
    {"NoXBar", [](SliceProperties& p) { p.GridWidthX = 0; }},
    {"NoYBar", [](SliceProperties& p) { p.GridWidthY = 0; }},
    {"OneLayerCycle",
     [](SliceProperties& p) {
         // Here w = 0 and v = 1, so the cycle number and its parity change with every layer.
         p.GridWidthZ = 0.02;
         p.GridSpaceZ = 0.02;
     }},
    {"CycleOfNoLayers",
     [](SliceProperties& p) {
         // w and v are both 0. A remainder by the cycle length would divide by zero, so this case
         // needs a path of its own.
         p.GridWidthZ = 0.0;
         p.GridSpaceZ = 0.0;
     }},
    {"NoXPeriod",
     [](SliceProperties& p) {
         // Bar and gap are both 0 in X, which leaves a period of no pixels to step by.
         p.GridWidthX = 0;
         p.GridSpaceX = 0;
     }},
    {"PixelsNotSquare",
     [](SliceProperties& p) {
         // Halving the X pixel roughly doubles the pixel counts in X while those in Y stay, so a
         // swap of the two sizes shows.
         p.PixelSizeX = 0.05;
         p.PixelSizeY = 0.1;
     }},
};

// The range from -12 to 70 gives 83 layers, several whole 7-layer cycles of both parities. The
// negative layers matter because C++ division rounds toward zero and leaves negative remainders.
std::vector<int> SweepLayers() {
    std::vector<int> layers;
    for (int l = -12; l <= 70; ++l)
        layers.push_back(l);
    // At these ends of int, negating the layer or adding an offset to it can overflow.
    for (int l : {INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 5})
        layers.push_back(l);
    return layers;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StripeCase; otherwise a failing case is printed as raw bytes.
void PrintTo(const StripeCase& c, std::ostream* os) {
    *os << c.name;
}

class StripeSweep : public ::testing::TestWithParam<StripeCase> {};

// One grid object serves all 6 * 5 * 87 = 2610 runs, so state left behind by a call would spoil a
// later comparison. ASSERT stops at the first mismatch, and its message names the combination.
TEST_P(StripeSweep, PatternAEqualsPixelRule) {
    SliceProperties p = StripeRecord();
    GetParam().setUp(p);
    CGridPattern grid(75, 29);
    int runs = 0;
    for (int recordKind : {-1, 12, 13, 14, 15, 3})
        for (int period : {0, 1, 3, 7, 65535})
            for (int layer : SweepLayers()) {
                const uint32_t seed = uint32_t(runs++);
                Bitmap src = gridref::Noise(75, 29, seed, 70);
                Bitmap dst = gridref::Noise(75, 29, seed + 999, 10);
                // The copies are taken before either side draws, so oracle and grid start from the
                // same pixels. Both images are compared afterwards, since a pattern may write to
                // either.
                Bitmap refSrc = src, refDst = dst;
                gridref::StripeA(p, refSrc, refDst, layer, period, recordKind);
                // The period is narrowed to 16 bits here while the oracle takes it as an int;
                // 65535 is the largest value that survives the cast.
                ASSERT_TRUE(grid.ApplyStripeGridA(p, src.data(), dst.data(), layer,
                                                  uint16_t(period), recordKind))
                    << grid.Reason();
                ASSERT_TRUE(src == refSrc && dst == refDst)
                    << "record " << recordKind << " period " << period << " layer " << layer;
            }
}

TEST_P(StripeSweep, PatternBEqualsPixelRule) {
    SliceProperties p = StripeRecord();
    GetParam().setUp(p);
    CGridPattern grid(75, 29);
    int runs = 0;
    for (int period : {0, 1, 2, 5, 65535})
        for (int layer : SweepLayers()) {
            const uint32_t seed = uint32_t(runs++);
            Bitmap src = gridref::Noise(75, 29, seed, 70);
            Bitmap dst = gridref::Noise(75, 29, seed + 999, 10);
            Bitmap refSrc = src, refDst = dst;
            gridref::StripeB(p, refSrc, refDst, layer, period);
            ASSERT_TRUE(
                grid.ApplyStripeGridB(p, src.data(), dst.data(), layer, uint16_t(period), -1))
                << grid.Reason();
            ASSERT_TRUE(src == refSrc && dst == refDst)
                << "period " << period << " layer " << layer;
        }
}

// The generator names each test after its case. GoogleTest requires such names to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Records, StripeSweep, ::testing::ValuesIn(kStripes),
                         [](const auto& info) { return std::string(info.param.name); });

// With period 0 the phase stands still: layers two cycles apart (same
// parity, same place in the cycle) give the same picture; with a period
// they do not in general.
TEST(StripeGrid, PeriodZeroDoesNotMoveThePhase) {
    const SliceProperties p = StripeRecord();
    CGridPattern grid(64, 16);
    // w + v = 4 + 3 layers. Going on by one cycle would flip the parity, hence the steps of 2 and
    // 6 cycles below.
    const int cycle = 7;
    auto run = [&](int layer, uint16_t period) {
        Bitmap src(64, 16);
        std::fill(src.bytes.begin(), src.bytes.end(), 0xFF);
        Bitmap dst(64, 16);
        // EXPECT is needed here: ASSERT returns without a value, which a lambda returning a Bitmap
        // does not allow.
        EXPECT_TRUE(grid.ApplyStripeGridA(p, src.data(), dst.data(), layer, period, -1));
        return src;
    };
    for (int layer = 0; layer < cycle * 2; ++layer) {
        EXPECT_TRUE(run(layer, 0) == run(layer + 2 * cycle, 0)) << layer;
        EXPECT_TRUE(run(layer, 0) == run(layer + 6 * cycle, 0)) << layer;
    }
    // With period 5 some layers may still match, so one differing layer out of 14 is enough.
    int differing = 0;
    for (int layer = 0; layer < cycle * 2; ++layer)
        differing += run(layer, 5) == run(layer + 2 * cycle, 5) ? 0 : 1;
    EXPECT_GT(differing, 0);
}

// The brick bond: past the first part of a cycle, every Y period the rows of
// bars shift by one X period.
TEST(StripeGrid, PatternBShiftsBricksEveryCourse) {
    SliceProperties p;
    p.PixelSizeX = p.PixelSizeY = 0.1;
    p.LayerThickness = 0.1;
    p.GridWidthX = 0.2, p.GridSpaceX = 0.2; // F 2, G 2: Px 4, Lx 8 past w
    p.GridWidthY = 0.1, p.GridSpaceY = 0.1; // D 1, E 1: Py 2
    p.GridWidthZ = 0.3, p.GridSpaceZ = 0.1; // w = R(1) = 1, v = 1
    Bitmap src(32, 4);
    std::fill(src.bytes.begin(), src.bytes.end(), 0xFF);
    Bitmap dst(32, 4);
    CGridPattern grid(32, 4);
    // Layer 1: even cycle 0, c = 1 >= w. Offsets start at 0; row 0 (m = 0)
    // advances it to 4, row 2 back to 0.
    ASSERT_TRUE(grid.ApplyStripeGridB(p, src.data(), dst.data(), 1, 0, -1));
    // Lx is 8, so row 0 at offset 4 keeps pixels 4, 5, 12, 13 and so on, and row 2 at offset 0
    // keeps 0, 1, 8, 9. Rows 1 and 3 fall in the Y gap.
    const std::vector<std::string> expected = {
        "....XX......XX......XX......XX..",
        "................................",
        "XX......XX......XX......XX......",
        "................................",
    };
    EXPECT_EQ(gridref::ToPicture(src, 32), expected);
}

TEST(StripeGrid, BadSizesRefuseAndTouchNothing) {
    CGridPattern grid(32, 8);
    // Each entry spoils one field of a good record. NAN needs its own entry because it compares
    // false with everything, so a plain test for a size below zero lets it through.
    const std::vector<std::function<void(SliceProperties&)>> spoils = {
        [](SliceProperties& p) { p.GridSpaceX = -0.1; },
        [](SliceProperties& p) { p.GridWidthZ = -0.5; },
        [](SliceProperties& p) { p.GridSpaceZ = NAN; },
        [](SliceProperties& p) { p.LayerThickness = 0; },
        [](SliceProperties& p) { p.PixelSizeY = -0.1; },
    };
    for (std::size_t i = 0; i < spoils.size(); ++i) {
        SliceProperties p = StripeRecord();
        spoils[i](p);
        Bitmap src = gridref::Noise(32, 8, uint32_t(i));
        Bitmap dst = gridref::Noise(32, 8, uint32_t(i) + 50);
        // Both patterns run on the same images, so one comparison at the end covers the two
        // refusals.
        const Bitmap src0 = src, dst0 = dst;
        EXPECT_FALSE(grid.ApplyStripeGridA(p, src.data(), dst.data(), 3, 4, -1)) << i;
        EXPECT_FALSE(grid.ApplyStripeGridB(p, src.data(), dst.data(), 3, 4, -1)) << i;
        EXPECT_TRUE(src == src0 && dst == dst0) << i;
    }
}

} // namespace

} // namespace stripe_grid_test
