// The carpet band and its removal, against distances to the model's walls and
// against the map as it stood before the carpet.
#include "SolidSlicer/ProcessState.h"
#include "ZBuffer.h"
#include "ZBufferPassChecks.h"
#include "ZBufferTestFrames.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace z_buffer_carpet_test {

namespace {

using passcheck::Box;
using zbuftest::Fill;
using zbuftest::Frame;

std::vector<uint16_t> Copy(const uint16_t* map, const CZBuffer& z) {
    return std::vector<uint16_t>(map, map + std::size_t(z.m_Width) * z.m_Height);
}

// The summary of the upper map's 32-cell runs against their cells.
void ExpectSummaryOfUpper(const CZBuffer& z) {
    ASSERT_NE(z.UpperRunMin(), nullptr);
    for (std::size_t k = 0; k < std::size_t(z.m_Width) * z.m_Height / 32; ++k) {
        const uint16_t* run = z.m_pUpper.get() + 32 * k;
        EXPECT_EQ(z.UpperRunMin()[k], *std::min_element(run, run + 32)) << "run " << k;
        EXPECT_EQ(z.UpperRunMax()[k], *std::max_element(run, run + 32)) << "run " << k;
    }
}

struct BandCase {
    const char* name;
    double px, py;
    uint16_t modelHeight;
    uint16_t carpet;
    double distance; // mm
    bool band;       // whether a band is expected
    double tol;      // mm either side of the distance where a cell may go either way
};

TEST(ZBufferCarpet, BandWithinTheCarpetDistance) {
    const BandCase cases[] = {
        {"three_layers_around_fifty", 0.05, 0.05, 50, 3, 0.3, true, 0.05},
        // Radii of 9 columns and 4 rows (0.378 and 0.34 mm): an ellipse up to
        // a pixel short of the distance.
        {"rectangular_pixels", 0.042, 0.085, 50, 3, 0.4, true, 0.085},
        {"model_lower_than_the_carpet", 0.05, 0.05, 2, 6, 0.25, true, 0.05},
        {"footprint_one_layer_high", 0.05, 0.05, 1, 3, 0.3, false, 0.05},
        {"narrower_than_a_pixel", 0.042, 0.042, 40, 3, 0.02, false, 0.042},
    };
    for (const BandCase& k : cases) {
        SCOPED_TRACE(k.name);
        const int W = 128, H = int(4.0 / k.py);
        const Box box = {1.5, 1.0, 3.0, 2.5, k.modelHeight};
        auto z = Frame(W, H, k.px, k.py, 0.1, 60);
        passcheck::Draw(z->m_pUpper.get(), W, H, k.px, k.py, {box});
        z->ThickenCarpet(k.distance, k.distance, k.carpet);
        EXPECT_EQ(z->m_CarpetValue, k.carpet);
        const double tol = k.tol;
        const Box centres = passcheck::CentreBox(box, k.px, k.py);
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                const double d = passcheck::Distance(centres, (c + 0.5) * k.px, (r + 0.5) * k.py);
                const uint16_t v = z->m_pUpper[r * W + c];
                if (d == 0) {
                    // Inside, the model keeps its height; one lower than the
                    // carpet is raised near its walls only.
                    ASSERT_GE(v, k.modelHeight) << r << "," << c;
                    ASSERT_LE(v, std::max(k.modelHeight, k.carpet)) << r << "," << c;
                } else if (!k.band || d > k.distance + tol) {
                    ASSERT_EQ(v, 0) << r << "," << c;
                } else if (d <= k.distance - tol) {
                    ASSERT_EQ(v, k.carpet) << r << "," << c;
                }
            }
    }
}

TEST(ZBufferCarpet, RemovalGivesBackTheMapWithoutTheCarpet) {
    // A tall box, a model column exactly as tall as the carpet, a low column
    // inside the band, and support (the lower map, merged after the carpet as
    // the preparation does) inside the band both above and below the carpet.
    const int W = 96, H = 64;
    const uint16_t c = 3;
    auto z = Frame(W, H, 0.05, 0.05, 0.1, 60);
    uint16_t* upper = z->m_pUpper.get();
    Fill(upper, W, 20, 40, 20, 40, 50);
    Fill(upper, W, 20, 22, 70, 72, c);
    upper[30 * W + 44] = 2;
    z->m_pLowerOwned = std::make_unique<uint16_t[]>(W * H);
    z->m_pLower = z->m_pLowerOwned.get();
    z->m_pLower[30 * W + 18] = 5;
    z->m_pLower[25 * W + 16] = 2;
    std::vector<uint16_t> withoutCarpet = Copy(upper, *z);
    for (int i = 0; i < W * H; ++i)
        withoutCarpet[i] = std::max(withoutCarpet[i], z->m_pLower[i]);

    z->ThickenCarpet(0.3, 0.3, c);
    for (int i = 0; i < W * H; ++i)
        upper[i] = std::max(upper[i], z->m_pLower[i]);
    EXPECT_EQ(upper[30 * W + 45], c); // band beside the box
    EXPECT_EQ(upper[21 * W + 74], c); // band beside the short column
    EXPECT_EQ(upper[25 * W + 16], c); // support below the carpet, covered
    EXPECT_EQ(upper[30 * W + 18], 5); // support above the carpet
    EXPECT_EQ(upper[21 * W + 71], c); // the column as tall as the carpet

    z->SummariseUpper();
    ExpectSummaryOfUpper(*z);
    z->RemoveCarpetGrid();
    EXPECT_EQ(Copy(upper, *z), withoutCarpet);
    // The per-layer rules read the summary: it follows the map.
    ExpectSummaryOfUpper(*z);
    z->RemoveCarpetGrid(); // nothing left to take out
    EXPECT_EQ(Copy(upper, *z), withoutCarpet);
}

TEST(ZBufferCarpet, NoBandMeansNothingToRemove) {
    // A carpet narrower than a pixel stamps no band; its value is still set,
    // yet the model's cells of exactly that height stay.
    auto z = Frame(64, 64, 0.042, 0.042, 0.028, 60);
    Fill(z->m_pUpper.get(), 64, 20, 40, 20, 40, 3);
    Fill(z->m_pUpper.get(), 64, 25, 35, 25, 35, 30);
    const std::vector<uint16_t> before = Copy(z->m_pUpper.get(), *z);
    z->ThickenCarpet(0.02, 0.02, 3);
    EXPECT_EQ(z->m_CarpetValue, 3);
    z->RemoveCarpetGrid();
    EXPECT_EQ(Copy(z->m_pUpper.get(), *z), before);
}

TEST(ZBufferCarpet, LaterRaisedCellsAreNoLongerCarpet) {
    auto z = Frame(64, 64, 0.05, 0.05, 0.1, 60);
    Fill(z->m_pUpper.get(), 64, 20, 40, 20, 40, 30);
    z->ThickenCarpet(0.3, 0.3, 4);
    ASSERT_EQ(z->m_pUpper[30 * 64 + 43], 4);
    z->m_pUpper[30 * 64 + 43] = 30; // widened over the carpet afterwards
    z->RemoveCarpetGrid();
    EXPECT_EQ(z->m_pUpper[30 * 64 + 43], 30);
    EXPECT_EQ(z->m_pUpper[30 * 64 + 44], 0);
}

TEST(ZBufferCarpet, CoatBlockServesAsTheSnapshot) {
    const int W = 64, H = 64;
    auto build = [&] {
        auto z = Frame(W, H, 0.05, 0.05, 0.1, 60);
        Fill(z->m_pUpper.get(), W, 20, 40, 20, 40, 30);
        Fill(z->m_pUpper.get(), W, 28, 32, 28, 32, 45);
        return z;
    };
    auto plain = build();
    auto coat = build();
    coat->SetUpLayerMaps(0, 0, 4); // the coat block, also the lower map
    ASSERT_TRUE(coat->m_pCoatBlock);
    const std::vector<uint16_t> before = Copy(coat->m_pUpper.get(), *coat);
    plain->ThickenCarpet(0.3, 0.3, 3);
    coat->ThickenCarpet(0.3, 0.3, 3);
    EXPECT_EQ(Copy(coat->m_pUpper.get(), *coat), Copy(plain->m_pUpper.get(), *plain));
    // The block keeps the raised values, at least the map before the carpet.
    for (int i = 0; i < W * H; ++i)
        ASSERT_GE(coat->m_pCoatBlock[i], before[i]) << i;
    coat->RemoveCarpetGrid();
    EXPECT_EQ(Copy(coat->m_pUpper.get(), *coat), before);
}

} // namespace

} // namespace z_buffer_carpet_test
