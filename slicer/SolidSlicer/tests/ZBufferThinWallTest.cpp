// Model thickening that keeps thin walls free: fins of known thickness and
// height on a plinth, against what the plain thickening does to them.
#include "ZBuffer.h"
#include "ZBufferPassChecks.h"
#include "ZBufferTestFrames.h"

#include <gtest/gtest.h>
#include <vector>

namespace z_buffer_thin_wall_test {

namespace {

using zbuftest::Fill;
using zbuftest::Frame;

constexpr int kThinW = 96, kThinH = 96;
constexpr uint16_t kPlinth = 10;

// A plinth at 10 over rows and columns 10 .. 85 with a wall standing on it
// over rows 20 .. 75; 0.05 mm pixels, 0.1 mm layers.
std::unique_ptr<CZBuffer> Plinth(int col0, int width, uint16_t rise) {
    auto z = Frame(kThinW, kThinH, 0.05, 0.05, 0.1, 60);
    Fill(z->m_pUpper.get(), kThinW, 10, 85, 10, 85, kPlinth);
    Fill(z->m_pUpper.get(), kThinW, 20, 75, col0, col0 + width - 1, uint16_t(kPlinth + rise));
    return z;
}

uint16_t At(const CZBuffer& z, int r, int c) {
    return z.m_pUpper[r * kThinW + c];
}

struct FinCase {
    const char* name;
    int width;         // columns
    uint16_t rise;     // layers above the plinth
    uint16_t besideAt; // expected 3 columns left of the wall
};

TEST(ZBufferThinWall, ThinFinsAreSurroundedOnlyAtTheirFoot) {
    // Thickening 0.25 mm (5 pixels), thin-wall width 0.3 mm (6 pixels).
    const FinCase cases[] = {
        {"one_pixel_30_layers_up", 1, 30, kPlinth + 1},
        {"three_pixels_30_layers_up", 3, 30, kPlinth + 1},
        {"one_pixel_15_layers_up", 1, 15, kPlinth + 15},    // not more than 20: no thin wall
        {"eight_pixels_30_layers_up", 8, 30, kPlinth + 30}, // wider than the window
    };
    for (const FinCase& k : cases) {
        SCOPED_TRACE(k.name);
        auto z = Plinth(40, k.width, k.rise);
        z->ThickenModelStyle1(0.25, 0.25, 0, 0, 0.3, 0, 0);
        EXPECT_EQ(At(*z, 48, 37), k.besideAt);
        EXPECT_EQ(At(*z, 48, 40 + k.width + 2), k.besideAt);
        for (int c = 40; c < 40 + k.width; ++c)
            EXPECT_EQ(At(*z, 48, c), kPlinth + k.rise) << c; // the fin keeps its height
        EXPECT_EQ(At(*z, 48, 30), kPlinth);                  // the plinth away from it
        // The plinth's own wall is thickened by 0.25 mm like any wall.
        EXPECT_EQ(At(*z, 48, 6), kPlinth);
        EXPECT_EQ(At(*z, 48, 4), 0);
    }
}

TEST(ZBufferThinWall, CleanDistanceKeepsNeighboursFromBuryingAFin) {
    // A one-pixel fin with a thick block four columns to its right: the
    // block's thickening fills the gap up to the block's height unless the
    // fin's thin-wall area is spread by the clean distance over the gap.
    for (double clean : {0.0, 0.25}) {
        SCOPED_TRACE(clean);
        auto z = Plinth(40, 1, 30);
        Fill(z->m_pUpper.get(), kThinW, 20, 75, 45, 60, kPlinth + 30);
        z->ThickenModelStyle1(0.25, 0.25, 0, 0, 0.3, 0, clean);
        EXPECT_EQ(At(*z, 48, 43), clean > 0 ? kPlinth + 1 : kPlinth + 30);
        EXPECT_EQ(At(*z, 48, 40), kPlinth + 30);
        EXPECT_EQ(At(*z, 48, 45), kPlinth + 30);
        EXPECT_EQ(At(*z, 48, 37), kPlinth + 1);
    }
}

TEST(ZBufferThinWall, ThinOverhangingSheetsAreNotSeeds) {
    // A sheet one layer thick at 30 (its underside at 29 in the lower map)
    // hanging beside a column: thinner than the thin-wall width in layers
    // (3), so its rim does not grow; with no lower map it does.
    for (bool withLower : {false, true}) {
        SCOPED_TRACE(withLower);
        auto z = Frame(kThinW, kThinH, 0.05, 0.05, 0.1, 60);
        Fill(z->m_pUpper.get(), kThinW, 30, 60, 30, 60, 30);
        std::vector<uint16_t> lower(kThinW * kThinH, 0);
        Fill(lower.data(), kThinW, 30, 60, 30, 60, 29);
        Fill(lower.data(), kThinW, 40, 50, 40, 50, 0); // the column under the sheet
        if (withLower)
            z->m_pLower = lower.data();
        z->ThickenModelStyle1(0.25, 0.25, 0, 0, 0.3, 0, 0);
        EXPECT_EQ(At(*z, 45, 63), withLower ? 0 : 30);
        EXPECT_EQ(At(*z, 45, 45), 30);
        z->m_pLower = nullptr;
    }
}

TEST(ZBufferThinWall, BaseBorderAroundTheFootprint) {
    auto z = Plinth(40, 8, 30);
    z->ThickenModelStyle1(0.1, 0.1, 0.3, 0.3, 0.3, 0, 0);
    EXPECT_EQ(At(*z, 48, 8), kPlinth); // within the model thickening (2 pixels)
    EXPECT_EQ(At(*z, 48, 6), 1);       // within the support border (6 pixels)
    EXPECT_EQ(At(*z, 48, 2), 0);
}

TEST(ZBufferThinWall, NothingBelowAPixel) {
    auto z = Plinth(40, 1, 30);
    const std::vector<uint16_t> before(z->m_pUpper.get(), z->m_pUpper.get() + kThinW * kThinH);
    z->ThickenModelStyle1(0.02, 0.25, 0, 0, 0.3, 0, 0);
    EXPECT_EQ(std::vector<uint16_t>(z->m_pUpper.get(), z->m_pUpper.get() + kThinW * kThinH),
              before);
}

} // namespace

} // namespace z_buffer_thin_wall_test
