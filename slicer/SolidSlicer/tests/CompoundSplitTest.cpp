// The compound split and the pedestal shell grid against the per-pixel
// oracle; the shell ring itself comes from the shell library.
#include "GridPattern.h"
#include "GridReference.h"
#include "GridTestHelpers.h"

#include "ShellCore/ShellJob.h"
#include "ShellCore/ShellManager.h"
#include "ShellCore/ShellModel.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace compound_split_test {

using gridref::Bitmap;
using gridtest::SetA;
using gridtest::SetB;

namespace {

// Checks CGridPattern's SplitCompound and ApplyShellGrid against the slower per-pixel rules in
// gridref. A test builds a record in millimetres, copies its bitmaps, runs the reference on the
// copies and the grid on the originals, then compares whole bitmaps. For the pedestal, a ring is
// drawn first with a ShellModel and cut out of the support, and each part gets its own grid before
// they are joined again. Other tests cover settings that switch a grid off, which succeed without
// moving pixels, and bad input, which must be refused with the bitmaps unchanged.
CompositeGrid Record(uint8_t stay, uint8_t move, double sx, double sy, double wx, double wy,
                     float phaseZ) {
    CompositeGrid r{};
    r.Material1 = stay;
    r.Material2 = move;
    r.SpaceX = sx;
    r.SpaceY = sy;
    r.SpaceZ = 0.04;
    r.WidthX = wx;
    r.WidthY = wy;
    r.WidthZ = 0.06;
    r.PhaseZ = phaseZ;
    return r;
}

// Layers 0.02 mm; CompositeA's band is 5 layers, CompositeB's 3.
SliceProperties SplitRecord() {
    SliceProperties p = gridtest::SupportGridRecord();
    // A keeps its pixels in the model (0) and moves the others to third (2), while B does the
    // reverse. With 5 and 3 layers the two bands repeat every 8 layers.
    p.CompositeA = Record(0, 2, 0.2, 0.1, 0.3, 0.2, 0.1f);
    p.CompositeB = Record(2, 0, 0.3, 0.2, 0.1, 0.1, 0.06f);
    return p;
}

struct SplitCase {
    const char* name;
    std::function<void(SliceProperties&)> setUp;
    // False passes a null pointer for that bitmap to both the reference and the grid, even if a
    // record names it as a target.
    bool withSupport;
    bool withThird;
};

// Sets where pixels stay (first of each pair) and where they move (second) for both records: 0 is
// the model, 2 third and 4 support; 3 names no bitmap, so pixels sent there vanish.
void Materials(SliceProperties& p, uint8_t a1, uint8_t a2, uint8_t b1, uint8_t b2) {
    SetA(p, [&](CompositeGrid& r) {
        r.Material1 = a1;
        r.Material2 = a2;
    });
    SetB(p, [&](CompositeGrid& r) {
        r.Material1 = b1;
        r.Material2 = b2;
    });
}

// Each case changes SplitRecord in one respect or a few, so a failing name points at the setting
// concerned. The missing-bitmap cases make sure that the records do name the bitmap left out.
const SplitCase kSplits[] = {
    {"ModelAndThirdPatternOther", [](SliceProperties& p) { p.SplitPattern = 1; }, true, true},
    {"PatternMode3", [](SliceProperties& p) { p.SplitPattern = 3; }, true, true},
    {"PatternStripeA", [](SliceProperties& p) { p.SplitPattern = 4; }, true, true},
    {"PatternStripeB", [](SliceProperties& p) { p.SplitPattern = 5; }, true, true},
    {"ModelAndSupport",
     [](SliceProperties& p) {
         Materials(p, 0, 4, 4, 0);
         p.SplitPattern = 4;
     },
     true, true},
    {"SupportMissing", [](SliceProperties& p) { Materials(p, 4, 2, 0, 4); }, false, true},
    {"ThirdMissing",
     [](SliceProperties& p) {
         Materials(p, 2, 0, 4, 2);
         p.SplitPattern = 4;
     },
     true, false},
    {"MovedPixelsVanish",
     [](SliceProperties& p) {
         // Both records move pixels to 3, so pixels leave the model without turning up elsewhere;
         // this is the one kind of case where the total falls.
         Materials(p, 0, 3, 2, 3);
         p.SplitPattern = 4;
     },
     true, true},
    {"MovedPixelsVanishWithDrop",
     [](SliceProperties& p) {
         Materials(p, 0, 3, 2, 3);
         SetA(p, [](CompositeGrid& r) { r.AirSupport = 1; });
     },
     true, true},
    {"SecondRecordWithoutGrid",
     [](SliceProperties& p) {
         // B keeps its band and widths but has next to no space between the bars, so its layers
         // are still B's although no grid can be drawn.
         SetB(p, [](CompositeGrid& r) {
             r.SpaceX = 0.0005;
             r.SpaceY = 0;
         });
     },
     true, true},
    {"OffsetsAndTaper",
     [](SliceProperties& p) {
         SetA(p, [](CompositeGrid& r) {
             r.OffsetX = 0.2f;
             r.OffsetY = 0.1f;
             r.AddOffsetCycle = 4;
             r.AddOffsetX = 0.1f;
         });
         SetB(p, [](CompositeGrid& r) {
             // The taper of 3 layers is as long as B's whole band of 0.06 mm, so every layer of
             // that band is affected, widening from 0.1 mm towards 0.4 and 0.3.
             r.TaperLayers = 3;
             r.MaxWidthX = 0.4;
             r.MaxWidthY = 0.3;
         });
         p.SplitPattern = 2;
     },
     true, true},
    // Bands of less than a layer together: every layer lies in A's band.
    {"BandsShorterThanALayer",
     [](SliceProperties& p) {
         // Together the bands are 0.016 mm, less than one 0.02 mm layer. A at 0.012 mm still
         // splits, whereas the 0.01 mm of ThinFirstBandSwitchesTheSplitOff does not.
         SetA(p, [](CompositeGrid& r) { r.PhaseZ = 0.012f; });
         SetB(p, [](CompositeGrid& r) { r.PhaseZ = 0.004f; });
     },
     true, true},
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitSweep : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitSweep, EqualsPixelRule) {
    SliceProperties p = SplitRecord();
    GetParam().setUp(p);
    // A width of 70 is no multiple of 8 or 32, so rows end inside a byte and inside a word, where
    // code working on whole words goes wrong most easily.
    const int width = 70, height = 19;
    CGridPattern grid(width, height);
    const int bytes = int(grid.LayerBytes());
    // Fifty layers run through the 8-layer cycle six times and start below zero, where a plain C++
    // remainder turns negative and would pick the wrong band.
    for (int layer = -9; layer <= 40; ++layer) {
        // The offset keeps the seed positive for layer -9 (91). Seeds depend on the layer alone,
        // so a failure can be repeated.
        const uint32_t seed = uint32_t(layer + 100);
        Bitmap model = gridref::Noise(width, height, seed, 70);
        Bitmap support = gridref::Noise(width, height, seed + 1, 10);
        Bitmap third = gridref::Noise(width, height, seed + 2, 10);
        // The copies must be taken before either run, since both the reference and the grid change
        // their bitmaps in place.
        Bitmap refModel = model, refSupport = support, refThird = third;
        gridref::Split(p, layer, refModel, GetParam().withSupport ? &refSupport : nullptr,
                       GetParam().withThird ? &refThird : nullptr);
        ASSERT_TRUE(grid.SplitCompound(p, bytes, layer, model.data(),
                                       GetParam().withSupport ? support.data() : nullptr,
                                       GetParam().withThird ? third.data() : nullptr))
            << grid.Reason();
        ASSERT_TRUE(model == refModel) << "layer " << layer;
        // If support was withheld, both bitmaps still hold the same noise and this holds
        // trivially; the model comparison is then the one that tells.
        ASSERT_TRUE(support == refSupport) << "layer " << layer;
        ASSERT_TRUE(third == refThird) << "layer " << layer;
    }
}

INSTANTIATE_TEST_SUITE_P(Records, SplitSweep, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompoundSplit, ThinFirstBandSwitchesTheSplitOff) {
    // Half a layer, nothing, a negative band and NaN all count as no first band. B's band stays at
    // 0.06 mm, which shows that B does not split on its own.
    for (float phase : {0.01f, 0.0f, -1.0f, NAN}) {
        SliceProperties p = SplitRecord();
        SetA(p, [&](CompositeGrid& r) { r.PhaseZ = phase; });
        CGridPattern grid(32, 8);
        Bitmap model = gridref::Noise(32, 8, 1), support(32, 8), third(32, 8);
        const Bitmap model0 = model;
        // Switched off is not an error: the call returns true and leaves the bitmaps alone, unlike
        // the refusals further down.
        ASSERT_TRUE(grid.SplitCompound(p, 32, 3, model.data(), support.data(), third.data()));
        EXPECT_TRUE(model == model0) << phase;
        EXPECT_TRUE(support == Bitmap(32, 8) && third == Bitmap(32, 8)) << phase;
    }
}

// Every model pixel ends in exactly one place: the grid shares the model out
// between the two bitmaps and copies nothing.
TEST(CompoundSplit, ModelPixelsAreSharedOutNotCopied) {
    SliceProperties p = SplitRecord();
    p.SplitPattern = 1;
    CGridPattern grid(64, 16);
    int inModel = 0, inThird = 0;
    for (int layer = 0; layer < 16; ++layer) {
        Bitmap model(64, 16), support(64, 16), third(64, 16);
        // Starting from a full model and two empty bitmaps, a set bit in third can only have come
        // from the model.
        std::fill(model.bytes.begin(), model.bytes.end(), 0xFF);
        ASSERT_TRUE(grid.SplitCompound(p, int(grid.LayerBytes()), layer, model.data(),
                                       support.data(), third.data()));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 64; ++x) {
                // Exactly one of the two may be set: both would mean a copied pixel, neither a
                // lost one.
                ASSERT_NE(model.Get(x, y), third.Get(x, y)) << layer << ": " << x << "," << y;
                ASSERT_FALSE(support.Get(x, y));
                inModel += model.Get(x, y);
                inThird += third.Get(x, y);
            }
    }
    // Without these totals a split that moved nothing, or everything, would pass the loop above.
    // The 16 layers take in both bands twice.
    EXPECT_GT(inModel, 0);
    EXPECT_GT(inThird, 0);
}

TEST(CompoundSplit, ShortBitmapsOrBadLayerThicknessRefuseUntouched) {
    CGridPattern grid(64, 4);
    Bitmap model = gridref::Noise(64, 4, 9), support(64, 4), third(64, 4);
    const Bitmap model0 = model;
    SliceProperties p = SplitRecord();
    // 64 x 4 pixels at one bit each need 32 bytes, so 31 is just too short.
    EXPECT_FALSE(grid.SplitCompound(p, 31, 0, model.data(), support.data(), third.data()));
    EXPECT_FALSE(grid.SplitCompound(p, -5, 0, model.data(), support.data(), third.data()));
    EXPECT_FALSE(grid.SplitCompound(p, 32, 0, nullptr, support.data(), third.data()));
    p.LayerThickness = 0;
    EXPECT_FALSE(grid.SplitCompound(p, 32, 0, model.data(), support.data(), third.data()));
    // The record is built anew because the layer thickness of 0 would otherwise cause the refusal
    // and hide the negative width.
    p = SplitRecord();
    SetA(p, [](CompositeGrid& r) { r.WidthX = -1; });
    EXPECT_FALSE(grid.SplitCompound(p, 32, 0, model.data(), support.data(), third.data()));
    EXPECT_FALSE(grid.Reason().empty());
    // The bitmaps are compared once, after all the refused calls, so a change made by any one of
    // them shows here.
    EXPECT_TRUE(model == model0);
    EXPECT_TRUE(support == Bitmap(64, 4) && third == Bitmap(64, 4));
}

// ---------------------------------------------------------------------------
// Pedestal shell grid

// Pedestal grid and ring grid differ; ring 3 px in x, 2 px in y.
SliceProperties ShellRecord() {
    SliceProperties p;
    p.PixelSizeX = 0.1;
    p.PixelSizeY = 0.1;
    p.LayerThickness = 0.02;
    // In pixels and layers the pedestal has spaces of 2, 2, 1 and widths of 3, 2, 2; the base grid
    // below has spaces of 1, 1, 0 and widths of 1, 1, 1. Swapping the two grids would therefore
    // show.
    p.PedestalSpaceX = 0.2, p.PedestalSpaceY = 0.2, p.PedestalSpaceZ = 0.02;
    p.PedestalWidthX = 0.3, p.PedestalWidthY = 0.2, p.PedestalWidthZ = 0.04;
    p.BaseGridSpaceX = 0.1, p.BaseGridSpaceY = 0.1, p.BaseGridSpaceZ = 0.0;
    p.BaseGridWidthX = 0.1, p.BaseGridWidthY = 0.1, p.BaseGridWidthZ = 0.02;
    p.ShellGridRadius1 = 0.3;
    p.ShellGridRadius2 = 0.2;
    return p;
}

// The upper limits are exclusive: x from 10 to 50 sets columns 10 to 49.
Bitmap Rectangle(int width, int height, int x0, int y0, int x1, int y1) {
    Bitmap b(width, height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            b.Set(x, y, true);
    return b;
}

// The ring as the shell library draws it for a one-shell job.
Bitmap RingOf(ShellLib::ShellManager& manager, const SliceProperties& p, Bitmap support) {
    ShellLib::ShellJob job;
    job.m_nCount = 1;
    job.m_Entries[0].m_nShellCount = 1;
    // The z thickness of 0 keeps the ring to the outline within the layer, so the layers above and
    // below need not be supplied.
    job.m_Entries[0].m_Layers[0].m_Thickness = {float(p.ShellGridRadius1),
                                                float(p.ShellGridRadius2), 0.0f};
    ShellLib::ShellModel model(&manager, job, support.w, support.h, 2, false);
    // The library works on 32-bit words, so the bytes are copied into word buffers; the bitmap's
    // size has to be a multiple of 4.
    std::vector<uint32_t> in(support.bytes.size() / 4), ring(in.size());
    std::memcpy(in.data(), support.data(), support.bytes.size());
    // The slice is prepared before its bitmap is put and shelled, the same order for every use of
    // a ShellModel here.
    model.PrepareSlice(1);
    uint32_t* shells[1] = {ring.data()};
    EXPECT_TRUE(model.PutModelSlice(1, 0, in.data()));
    EXPECT_TRUE(model.ShellSlice(1, shells));
    Bitmap r(support.w, support.h);
    std::memcpy(r.data(), ring.data(), r.bytes.size());
    return r;
}

TEST(ShellGrid, RingTakesTheBaseGridAndTheInsideThePedestalGrid) {
    const SliceProperties p = ShellRecord();
    ASSERT_TRUE(p.HasShellGrid());
    ShellLib::ShellManager manager(254, 254, 1270); // 0.1 mm pixels, 0.02 mm layers
    const int width = 64, height = 30;
    for (int layer = 1; layer <= 6; ++layer) {
        Bitmap support = Rectangle(width, height, 10, 6, 50, 24);
        // Third starts with noise, so the test also sees whether pixels already there survive when
        // moved ones are added.
        Bitmap third = gridref::Noise(width, height, uint32_t(layer), 5);
        const Bitmap ring = RingOf(manager, p, support);

        // The ring lies along the rectangle's edge, the centre is free of it.
        EXPECT_TRUE(ring.Get(10, 15) && ring.Get(49, 15) && ring.Get(30, 6) && ring.Get(30, 23));
        EXPECT_FALSE(ring.Get(30, 15));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_TRUE(!ring.Get(x, y) || support.Get(x, y)) << x << "," << y;

        // Expected: inside gets grid kind 5 into third, the ring kind 16
        // (mode 1) into a second bitmap that joins third.
        Bitmap inside = support, refThird = third;
        // Because the ring lies within the support, clearing its bits divides the support into two
        // parts with no pixel in both.
        for (std::size_t i = 0; i < inside.bytes.size(); ++i)
            inside.bytes[i] &= uint8_t(~ring.bytes[i]);
        gridref::Engine(p, inside, refThird, layer, 5, -1);
        // The ring's grid works on bitmaps of its own; run on the joined ones it would also cut
        // the pedestal's inside.
        Bitmap ringKept = ring, ringMoved(width, height);
        gridref::Engine(p, ringKept, ringMoved, layer, 16, 1);
        for (std::size_t i = 0; i < inside.bytes.size(); ++i) {
            // What each grid left in place goes back into the support, and what the ring's grid
            // moved joins the pedestal's pixels in third.
            inside.bytes[i] |= ringKept.bytes[i];
            refThird.bytes[i] |= ringMoved.bytes[i];
        }

        CGridPattern grid(width, height);
        ASSERT_TRUE(grid.ApplyShellGrid(p, support.data(), third.data(), layer, &manager));
        EXPECT_TRUE(support == inside) << layer;
        EXPECT_TRUE(third == refThird) << layer;
    }
}

// Without a shell grid in the record, or without a tray shell manager to draw
// the ring with, the whole pedestal takes the pedestal grid.
TEST(ShellGrid, WithoutRingItIsThePedestalGrid) {
    ShellLib::ShellManager manager(254, 254, 1270);
    struct Row {
        const char* name;
        std::function<void(SliceProperties&)> change;
        bool withManager;
    };
    // Three separate reasons for having no ring: no radii, a base grid equal to the pedestal grid,
    // and a complete record with no manager to draw it.
    const Row rows[] = {
        {"NoRadii", [](SliceProperties& p) { p.ShellGridRadius1 = p.ShellGridRadius2 = 0; }, true},
        {"SameGrids",
         [](SliceProperties& p) {
             p.BaseGridSpaceX = p.PedestalSpaceX, p.BaseGridSpaceY = p.PedestalSpaceY;
             p.BaseGridSpaceZ = p.PedestalSpaceZ, p.BaseGridWidthX = p.PedestalWidthX;
             p.BaseGridWidthY = p.PedestalWidthY, p.BaseGridWidthZ = p.PedestalWidthZ;
         },
         true},
        {"NoTrayShellManager", [](SliceProperties&) {}, false},
    };
    for (const Row& row : rows) {
        SliceProperties p = ShellRecord();
        row.change(p);
        CGridPattern grid(64, 20);
        for (int layer = 1; layer < 5; ++layer) {
            Bitmap support = Rectangle(64, 20, 3, 2, 60, 18);
            Bitmap third = gridref::Noise(64, 20, uint32_t(layer), 5);
            Bitmap refSupport = support, refThird = third;
            // The reference runs kind 5 over the whole support with nothing cut out, so any ring
            // treatment in the grid would show as a difference.
            gridref::Engine(p, refSupport, refThird, layer, 5, -1);
            ASSERT_TRUE(grid.ApplyShellGrid(p, support.data(), third.data(), layer,
                                            row.withManager ? &manager : nullptr));
            EXPECT_TRUE(support == refSupport && third == refThird) << row.name << " " << layer;
        }
    }
}

TEST(ShellGrid, BadRingGridRefusesBeforeAnyPixelMoves) {
    ShellLib::ShellManager manager(254, 254, 1270);
    SliceProperties p = ShellRecord();
    // Only the ring's grid is bad; the pedestal grid is still valid. Code that applied the
    // pedestal grid first and checked the ring's later would already have moved pixels.
    p.BaseGridWidthX = -0.1;
    CGridPattern grid(64, 20);
    Bitmap support = Rectangle(64, 20, 3, 2, 60, 18);
    Bitmap third(64, 20);
    const Bitmap support0 = support;
    EXPECT_FALSE(grid.ApplyShellGrid(p, support.data(), third.data(), 1, &manager));
    EXPECT_TRUE(support == support0 && third == Bitmap(64, 20));
}

} // namespace

} // namespace compound_split_test
