// The generic grid engine against pictures drawn by hand and against the
// per-pixel oracle over grid kinds, modes, layers, tapers and offset cycles.
#include "GridPattern.h"
#include "GridReference.h"
#include "GridTestHelpers.h"

#include <climits>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace grid_pattern_test {

using gridref::Bitmap;
using gridtest::Record;
using gridtest::SetA;
using gridtest::SetB;
using gridtest::SetC;

namespace {

// Pixels of 0.1 x 0.1 mm, layers of 0.02 mm; every grid kind has sizes of its
// own so that a kind reading the wrong fields shows.
SliceProperties BaseRecord() {
    SliceProperties p;
    p.PixelSizeX = 0.1;
    p.PixelSizeY = 0.1;
    p.LayerThickness = 0.02;
    p.GridType = 1;
    // In pixels and layers the support grid has bars of 2 x 3 x 3 and gaps of 3 x 2 x 2, a period
    // of 5 in each direction. The drop flag test further down has these numbers written into its
    // expected picture, so change both together.
    p.GridSpaceX = 0.3, p.GridSpaceY = 0.2, p.GridSpaceZ = 0.04;
    p.GridWidthX = 0.2, p.GridWidthY = 0.3, p.GridWidthZ = 0.06;
    p.PedestalSpaceX = 0.1, p.PedestalSpaceY = 0.3, p.PedestalSpaceZ = 0.02;
    p.PedestalWidthX = 0.4, p.PedestalWidthY = 0.1, p.PedestalWidthZ = 0.04;
    p.CarpetGridSpaceX = 0.2f, p.CarpetGridSpaceY = 0.1f, p.CarpetGridSpaceZ = 0.02f;
    p.CarpetGridWidthX = 0.1f, p.CarpetGridWidthY = 0.2f, p.CarpetGridWidthZ = 0.04f;
    p.FineGridSpaceX = 0.1f, p.FineGridSpaceY = 0.2f;
    p.FineGridWidthX = 0.3f, p.FineGridWidthY = 0.1f;
    p.BaseGridSpaceX = 0.5, p.BaseGridSpaceY = 0.1, p.BaseGridSpaceZ = 0.06;
    p.BaseGridWidthX = 0.1, p.BaseGridWidthY = 0.2, p.BaseGridWidthZ = 0.02;
    // The PhaseZ values set how long a pair of records takes to repeat: A and B give 0.1 + 0.06
    // mm, 8 layers of 0.02 mm, and C and D give 0.04 + 0.08 mm, 6 layers. The sweep's layer range
    // has to stay longer than these cycles to reach both bands of a pair.
    CompositeGrid a = Record(0.2, 0.3, 0.02, 0.3, 0.2, 0.04);
    a.PhaseZ = 0.1f;
    CompositeGrid b = Record(0.4, 0.1, 0.04, 0.2, 0.2, 0.02);
    b.PhaseZ = 0.06f;
    CompositeGrid c = Record(0.1, 0.2, 0.0, 0.2, 0.1, 1.0);
    c.PhaseZ = 0.04f;
    CompositeGrid d = Record(0.3, 0.3, 0.0, 0.1, 0.3, 1.0);
    d.PhaseZ = 0.08f;
    p.CompositeA = a;
    p.CompositeB = b;
    p.CompositeC = c;
    p.CompositeD = d;
    return p;
}

// ---------------------------------------------------------------------------
// Pictures

struct PictureCase {
    const char* name;
    int layer;
    // Decides what happens in gap layers; a bar layer comes out the same whatever the mode.
    int mode;
    bool drop;
    std::vector<std::string> src;         // before
    std::vector<std::string> expectedSrc; // after
    std::vector<std::string> expectedDst; // after (dst starts empty)
};

// Support grid: bars 2 px in x, gaps 1 px; bars 1 row in y, gaps 1 row; bar
// layers 2, gap layers 1. Pixels 0.1 mm, layers 0.1 mm.
SliceProperties PictureRecord(bool drop) {
    SliceProperties p;
    p.PixelSizeX = 0.1;
    p.PixelSizeY = 0.1;
    p.LayerThickness = 0.1;
    p.GridType = 1;
    p.GridWidthX = 0.2, p.GridSpaceX = 0.1;
    p.GridWidthY = 0.1, p.GridSpaceY = 0.1;
    p.GridWidthZ = 0.2, p.GridSpaceZ = 0.1;
    // With the flag set the two bitmaps change roles: what the bars keep is written to dst, and
    // what falls into a gap is lost.
    p.AirSupportGrid = drop ? 1 : 0;
    return p;
}

// These strings must stay above the picture table, which copies them while it is being built:
// objects at namespace scope in one source file are initialised in the order of their definition.
const std::string kFull(32, 'X');
const std::string kNone(32, '.');
const std::string kBars = "XX.XX.XX.XX.XX.XX.XX.XX.XX.XX.XX";
const std::string kGaps = "..X..X..X..X..X..X..X..X..X..X..";

// The z period is 3 layers with bars in the first 2, so layers 0 and 1 are bar layers, while 2 and
// 5 are gap layers (5 mod 3 = 2, not below 2). In x a column is a gap when x mod 3 = 2: in the
// last case the set pixels at 2, 8 and 14 move, while the one at 4 lies in a bar and stays.
const PictureCase kPictures[] = {
    {"BarLayerKeepsCrossings",
     1,
     1,
     false,
     {kFull, kFull, kFull, kFull},
     {kBars, kNone, kBars, kNone},
     {kGaps, kFull, kGaps, kFull}},
    {"GapLayerMode1MovesAll",
     2,
     1,
     false,
     {kFull, kFull, kFull, kFull},
     {kNone, kNone, kNone, kNone},
     {kFull, kFull, kFull, kFull}},
    {"GapLayerMode2MovesNothing",
     5,
     2,
     false,
     {kFull, kFull, kFull, kFull},
     {kFull, kFull, kFull, kFull},
     {kNone, kNone, kNone, kNone}},
    // Rows y mod 2 < 1 stay whole, the others are grid rows without phase.
    {"GapLayerMode3KeepsBarRowsWhole",
     2,
     3,
     false,
     {kFull, kFull, kFull, kFull},
     {kFull, kBars, kFull, kBars},
     {kNone, kGaps, kNone, kGaps}},
    // The drop flag: the bars end in dst, the gaps vanish, src is empty.
    {"DropLeavesGapsEmpty",
     0,
     1,
     true,
     {kFull, kFull, kFull, kFull},
     {kNone, kNone, kNone, kNone},
     {kBars, kNone, kBars, kNone}},
    {"OnlySetPixelsMove",
     0,
     1,
     false,
     {"X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.", kNone, "XXXX............................", kNone},
     {"X...X.X...X.X...X.X...X.X...X.X.", kNone, "XX.X............................", kNone},
     {"..X.....X.....X.....X.....X.....", kNone, "..X.............................", kNone}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.name;
}

class GridPicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(GridPicture, MatchesDrawing) {
    const PictureCase& c = GetParam();
    const SliceProperties p = PictureRecord(c.drop);
    // Each picture row is 32 characters, exactly one padded row, so the comparison below covers
    // the bitmaps completely.
    Bitmap src = gridref::FromPicture(c.src);
    Bitmap dst(32, int(c.src.size()));
    CGridPattern grid(32, int(c.src.size()));
    ASSERT_TRUE(grid.ApplyGridPattern(p, src.data(), dst.data(), c.layer, -1, c.mode));
    EXPECT_EQ(gridref::ToPicture(src, 32), c.expectedSrc);
    EXPECT_EQ(gridref::ToPicture(dst, 32), c.expectedDst);
}

// The case name becomes the last part of the test name, so it must be unique in the table and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pictures, GridPicture, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Sweep against the oracle

struct SweepCase {
    const char* name;
    // Changes a fresh base record, so a case states just what differs from it and no case sees the
    // edits of another.
    std::function<void(SliceProperties&)> setUp;
};

// Cases for the branches of the cell rule. The cycles are kept short on purpose of coverage: the
// longest, OffsetCycle, takes 5 layers x 5 steps = 25 layers, which the sweep's layers 0 to 26
// still hold in full.
const SweepCase kSweeps[] = {
    {"Plain", [](SliceProperties&) {}},
    {"DropFlags",
     [](SliceProperties& p) {
         // The reference takes the flag from the record of the kind being drawn: the support grid
         // has its own, kind 12 reads A and kind 14 reads C.
         p.AirSupportGrid = 1;
         SetA(p, [](CompositeGrid& r) { r.AirSupport = 1; });
         SetC(p, [](CompositeGrid& r) { r.AirSupport = 1; });
     }},
    {"Offsets",
     [](SliceProperties& p) {
         // Offsets come from the first record of a pair even when the second is drawn, so kinds 12
         // and 13 both follow A. 0.35f lies just below 0.35 and rounds to 3 pixels, not 4; -0.2f
         // gives -2, which covers a negative phase.
         SetA(p, [](CompositeGrid& r) {
             r.OffsetX = 0.35f;
             r.OffsetY = -0.2f;
         });
         SetC(p, [](CompositeGrid& r) {
             r.OffsetX = -0.7f;
             r.OffsetY = 0.1f;
         });
     }},
    {"OffsetCycle",
     [](SliceProperties& p) {
         SetA(p, [](CompositeGrid& r) {
             r.PhaseZ = 0.06f;
             r.OffsetX = 0.1f;
             r.AddOffsetCycle = 5;
             r.AddOffsetX = 0.1f;
             r.AddOffsetY = 0.2f;
         });
         SetB(p, [](CompositeGrid& r) { r.PhaseZ = 0.04f; });
     }},
    {"OffsetCycleSmooth",
     [](SliceProperties& p) {
         // The smooth cycle runs up and back down: with 5 steps the multipliers of the added
         // offset are 0, 1, 2, 1, 0.
         SetA(p, [](CompositeGrid& r) {
             r.PhaseZ = 0.04f;
             r.AddOffsetCycle = 5;
             r.AddOffsetSmooth = 1;
             r.AddOffsetX = 0.1f;
             r.AddOffsetY = -0.1f;
         });
         SetB(p, [](CompositeGrid& r) { r.PhaseZ = 0.02f; });
     }},
    {"OffsetCycleSmoothEven",
     [](SliceProperties& p) {
         // An even cycle has a single peak and does not repeat the zero at its end: 6 steps give
         // 0, 1, 2, 3, 2, 1.
         SetA(p, [](CompositeGrid& r) {
             r.PhaseZ = 0.02f;
             r.AddOffsetCycle = 6;
             r.AddOffsetSmooth = 1;
             r.AddOffsetY = 0.1f;
         });
     }},
    {"TaperThickens",
     [](SliceProperties& p) {
         // On the last of the 4 taper steps the bar is 6 pixels wide in a period of 5, so the gap
         // comes out as -1 and no column counts as a gap. In y the bars get thinner instead.
         SetA(p, [](CompositeGrid& r) {
             r.TaperLayers = 4;
             r.MaxWidthX = 0.7;
             r.MaxWidthY = 0.1;
         });
     }},
    {"TaperOnSecondRecordOnly",
     [](SliceProperties& p) {
         // Kind 13 then gets tapered widths but keeps the phase given by A's offsets, because the
         // centring of a taper applies only when the first record tapers too.
         SetB(p, [](CompositeGrid& r) {
             r.TaperLayers = 3;
             r.MaxWidthX = 0.5;
             r.MaxWidthY = 0.0;
         });
     }},
    {"TaperOnBoth",
     [](SliceProperties& p) {
         SetA(p, [](CompositeGrid& r) {
             r.TaperLayers = 5;
             r.MaxWidthX = 0.0;
             r.MaxWidthY = 0.5;
         });
         SetB(p, [](CompositeGrid& r) {
             r.TaperLayers = 2;
             r.MaxWidthX = 0.4;
             r.MaxWidthY = 0.3;
         });
     }},
    {"BandsBelowHalfALayer",
     [](SliceProperties& p) {
         // 0.004 mm is 0.2 of a layer and rounds to 0, so the cycle is raised to its minimum of
         // one layer. The offset then takes a new step on each layer: 0, 1, 2, 0 and so on.
         SetA(p, [](CompositeGrid& r) {
             r.PhaseZ = 0.004f;
             r.AddOffsetCycle = 3;
             r.AddOffsetX = 0.1f;
         });
         SetB(p, [](CompositeGrid& r) { r.PhaseZ = 0.0f; });
         SetC(p, [](CompositeGrid& r) { r.PhaseZ = 0.0f; });
         CompositeGrid d = p.CompositeD;
         d.PhaseZ = 0.0f;
         p.CompositeD = d;
     }},
    {"ZeroSpacesMoveNothing",
     [](SliceProperties& p) {
         p.GridSpaceX = p.GridSpaceY = p.GridSpaceZ = 0;
         p.PedestalSpaceX = p.PedestalSpaceY = p.PedestalSpaceZ = 0;
     }},
    {"ZeroWidthMovesAll",
     [](SliceProperties& p) {
         // A bar size of zero in one direction is enough to leave no bars, so all set pixels move
         // to dst, in bar layers as well.
         p.GridWidthX = 0;
         p.PedestalWidthY = 0;
         p.BaseGridWidthZ = 0;
         p.FineGridWidthX = 0;
     }},
    {"ZeroPeriodDoesNothing",
     [](SliceProperties& p) {
         // Bar and gap are both zero here, which makes the period zero. This must win over the
         // zero-width rule, which would otherwise move the whole layer.
         p.GridWidthX = p.GridSpaceX = 0;
         p.PedestalWidthZ = p.PedestalSpaceZ = 0;
         p.CarpetGridWidthY = p.CarpetGridSpaceY = 0;
     }},
    {"PixelsNotSquare",
     [](SliceProperties& p) {
         // Sizes must be divided by the pixel size of their own axis: the support grid becomes 4 +
         // 6 pixels in x and 2 + 1 in y, so swapped axes show up.
         p.PixelSizeX = 0.05;
         p.PixelSizeY = 0.15;
     }},
};

void PrintTo(const SweepCase& c, std::ostream* os) {
    *os << c.name;
}

class GridSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(GridSweep, EqualsPixelRule) {
    SliceProperties p = BaseRecord();
    GetParam().setUp(p);
    // 7 and 16 have no branch of their own in the reference and stand for the kinds that fall
    // through to the base grid fields.
    const int kinds[] = {-1, 5, 6, 10, 12, 13, 14, 15, 7, 16};
    const int modes[] = {-1, 0, 1, 2, 3};
    const int gridTypes[] = {1, 2, 3};
    std::vector<int> layers;
    // Negative layers check that the pattern continues downwards without a mirror at zero; the two
    // int limits check that layer arithmetic does not overflow.
    for (int l = -7; l <= 26; ++l)
        layers.push_back(l);
    layers.push_back(INT_MIN);
    layers.push_back(INT_MAX);
    // One engine object serves the whole sweep, so a result that depended on an earlier call would
    // show as a mismatch.
    CGridPattern grid(70, 23); // a width padded to 96
    int runs = 0;
    for (int gridType : gridTypes) {
        p.GridType = gridType;
        for (int kind : kinds)
            for (int mode : modes)
                for (int layer : layers) {
                    // The grid type matters only as the replacement for mode -1, so the explicit
                    // modes run once, under type 1.
                    if (gridType != 1 && mode != -1)
                        continue;
                    // There are at most 2520 runs per case, fewer than 7777, so a src seed never
                    // equals a dst seed and each run gets new noise.
                    const uint32_t seed = uint32_t(runs++);
                    Bitmap src = gridref::Noise(70, 23, seed, 60);
                    // dst starts with pixels of its own, which must survive: an engine that
                    // overwrites dst where it should add to it fails here. The noise also fills
                    // the padding columns 70 to 95, so those are compared too.
                    Bitmap dst = gridref::Noise(70, 23, seed + 7777, 20);
                    Bitmap refSrc = src;
                    Bitmap refDst = dst;
                    gridref::Engine(p, refSrc, refDst, layer, kind, mode);
                    // Fatal assertions stop the case at the first bad combination, which keeps a
                    // broken engine from printing thousands of failures.
                    ASSERT_TRUE(grid.ApplyGridPattern(p, src.data(), dst.data(), layer, kind, mode))
                        << grid.Reason();
                    ASSERT_TRUE(src == refSrc && dst == refDst)
                        << "grid type " << gridType << " kind " << kind << " mode " << mode
                        << " layer " << layer;
                }
    }
}

INSTANTIATE_TEST_SUITE_P(Records, GridSweep, ::testing::ValuesIn(kSweeps),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Properties of the pattern's parameters, checked without the oracle

TEST(GridPattern, ZeroSpacesLeaveBothBitmapsAndWidthZeroMovesEverything) {
    SliceProperties p = BaseRecord();
    p.GridSpaceX = p.GridSpaceY = p.GridSpaceZ = 0;
    CGridPattern grid(64, 9);
    Bitmap src = gridref::Noise(64, 9, 1);
    Bitmap dst = gridref::Noise(64, 9, 2);
    const Bitmap src0 = src, dst0 = dst;
    // Without a z gap the period is the 3 bar layers, so these 6 layers are two full periods.
    for (int layer = 0; layer < 6; ++layer)
        ASSERT_TRUE(grid.ApplyGridPattern(p, src.data(), dst.data(), layer, -1, 1));
    EXPECT_TRUE(src == src0);
    EXPECT_TRUE(dst == dst0);

    // src and dst still hold their first noise, as just checked, so src0 and dst0 remain the right
    // starting point for the second half.
    p = BaseRecord();
    p.GridWidthX = 0;
    ASSERT_TRUE(grid.ApplyGridPattern(p, src.data(), dst.data(), 0, -1, 1));
    for (std::size_t i = 0; i < src.bytes.size(); ++i) {
        EXPECT_EQ(src.bytes[i], 0);
        EXPECT_EQ(dst.bytes[i], src0.bytes[i] | dst0.bytes[i]);
    }
}

TEST(GridPattern, DropFlagLeavesGapCellsInNeitherBitmap) {
    SliceProperties p = BaseRecord();
    p.AirSupportGrid = 1;
    const int width = 64, height = 12;
    Bitmap src(width, height);
    std::fill(src.bytes.begin(), src.bytes.end(), 0xFF);
    Bitmap dst(width, height);
    CGridPattern grid(width, height);
    ASSERT_TRUE(grid.ApplyGridPattern(p, src.data(), dst.data(), 0, -1, 1));
    // Bars 2 px of 5 in x, 3 rows of 5 in y: the cells that are bars in both.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Layer 0 is a bar layer, so the crossings survive in dst. Gap cells must be clear in
            // both bitmaps, and so must src under the bars.
            const bool bar = x % 5 < 2 && y % 5 < 3;
            EXPECT_FALSE(src.Get(x, y));
            EXPECT_EQ(dst.Get(x, y), bar) << x << "," << y;
        }
}

TEST(GridPattern, HugeBarsKeepEveryPixelOfTheBarLayer) {
    SliceProperties p = BaseRecord();
    // 1e300 mm has no whole pixel count that fits an integer, so the reference, which rounds to
    // long long, is not used and the result is stated directly. Bar and gap are both huge in x, so
    // their sum has to hold up as well.
    p.GridWidthX = 1e300;
    p.GridWidthY = 1e300;
    p.GridWidthZ = 1e300;
    p.GridSpaceX = 1e300;
    CGridPattern grid(64, 4);
    Bitmap src = gridref::Noise(64, 4, 3);
    Bitmap dst(64, 4);
    const Bitmap src0 = src;
    ASSERT_TRUE(grid.ApplyGridPattern(p, src.data(), dst.data(), 12345, -1, 1));
    EXPECT_TRUE(src == src0);
    EXPECT_TRUE(dst == Bitmap(64, 4));
}

// Bad input refuses and touches nothing.
struct RefusalCase {
    const char* name;
    std::function<void(SliceProperties&)> spoil;
    // Must be a kind that reads the spoiled field, or the call could rightly succeed. NaNPhase and
    // NaNBandOfSecondPair draw the second record of a pair while the bad value is set through the
    // first.
    int kind;
};

const RefusalCase kRefusals[] = {
    {"NegativeGap", [](SliceProperties& p) { p.GridSpaceX = -0.3; }, -1},
    {"NegativeBarLayers", [](SliceProperties& p) { p.PedestalWidthZ = -1; }, 5},
    {"NaNWidth", [](SliceProperties& p) { p.CarpetGridWidthY = std::nanf(""); }, 6},
    {"ZeroPixelSize", [](SliceProperties& p) { p.PixelSizeX = 0; }, 10},
    {"NegativeLayerThickness", [](SliceProperties& p) { p.LayerThickness = -0.02; }, 7},
    {"InfinitePixelSize",
     [](SliceProperties& p) { p.PixelSizeY = std::numeric_limits<double>::infinity(); }, -1},
    {"NegativeTaperWidth",
     [](SliceProperties& p) {
         // MaxWidthX takes part only while TaperLayers is at least 1, so both are set.
         SetA(p, [](CompositeGrid& r) {
             r.TaperLayers = 4;
             r.MaxWidthX = -5;
         });
     },
     12},
    {"NaNPhase", [](SliceProperties& p) { SetA(p, [](CompositeGrid& r) { r.OffsetX = NAN; }); },
     13},
    {"NaNBandOfSecondPair",
     [](SliceProperties& p) { SetC(p, [](CompositeGrid& r) { r.PhaseZ = NAN; }); }, 15},
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class GridRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(GridRefusal, TouchesNothing) {
    SliceProperties p = BaseRecord();
    GetParam().spoil(p);
    CGridPattern grid(40, 7);
    Bitmap src = gridref::Noise(40, 7, 4);
    Bitmap dst = gridref::Noise(40, 7, 5);
    const Bitmap src0 = src, dst0 = dst;
    // Four layers cover a whole taper cycle. On layer 0 the tapered width still equals the plain
    // width, yet the call must refuse there too: the field itself has to be checked, not just the
    // width worked out from it.
    for (int layer = 0; layer < 4; ++layer) {
        EXPECT_FALSE(grid.ApplyGridPattern(p, src.data(), dst.data(), layer, GetParam().kind, 1));
        EXPECT_FALSE(grid.Reason().empty());
    }
    EXPECT_TRUE(src == src0);
    EXPECT_TRUE(dst == dst0);
}

INSTANTIATE_TEST_SUITE_P(BadRecords, GridRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GridPattern, UnusableFramesAndMissingBitmapsAreRefused) {
    const SliceProperties p = BaseRecord();
    // 16 bytes are one layer of 32 x 4 pixels, enough for the one usable frame of this test.
    uint8_t a[16] = {};
    uint8_t b[16] = {};
    // INT_MAX - 30 is the smallest width for which adding 31, the usual step in rounding up to 32,
    // no longer fits an int.
    for (auto [w, h] : {std::pair{0, 4}, {32, 0}, {-32, 4}, {INT_MAX, 4}, {INT_MAX - 30, 4}}) {
        CGridPattern grid(w, h);
        EXPECT_FALSE(grid.IsUsable()) << w << "x" << h;
        EXPECT_FALSE(grid.ApplyGridPattern(p, a, b, 0, -1, 1));
        EXPECT_FALSE(grid.ApplyStripeGridA(p, a, b, 0, 0, -1));
        EXPECT_FALSE(grid.SplitCompound(p, 16, 0, a, b, b));
    }
    CGridPattern grid(32, 4);
    EXPECT_EQ(grid.Width(), 32);
    EXPECT_EQ(grid.LayerBytes(), 16u);
    EXPECT_FALSE(grid.ApplyGridPattern(p, nullptr, b, 0, -1, 1));
    EXPECT_FALSE(grid.ApplyStripeGridB(p, a, nullptr, 0, 0, -1));
    EXPECT_FALSE(grid.ApplyShellGrid(p, a, nullptr, 0, nullptr));

    SliceProperties sized = p;
    // The row is padded to a multiple of 32, so 70 becomes 96; the height is taken as it is.
    sized.Width = 70;
    sized.Height = 3;
    const CGridPattern fromRecord = CGridPattern::ForRecord(sized);
    EXPECT_EQ(fromRecord.Width(), 96);
    EXPECT_EQ(fromRecord.Height(), 3);
}

} // namespace

} // namespace grid_pattern_test
