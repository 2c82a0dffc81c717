#include "ZBuffer.h"
#include "ZBufferTestFrames.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace z_buffer_layer_maps_test {

namespace {

using zbuftest::Frame;

// A layer bitmap of the frame with the pixels of a rectangle set.
std::vector<uint8_t> Bits(const CZBuffer& z, int r0, int r1, int c0, int c1) {
    std::vector<uint8_t> bits(std::size_t(z.m_Width) * z.m_Height / 8, 0);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const std::size_t i = std::size_t(r) * z.m_Width + c;
            bits[i >> 3] |= uint8_t(0x80 >> (i & 7));
        }
    return bits;
}

bool Bit(const std::vector<uint8_t>& bits, int width, int r, int c) {
    const std::size_t i = std::size_t(r) * width + c;
    return (bits[i >> 3] >> (7 - (i & 7))) & 1;
}

int Count(const std::vector<uint8_t>& bits) {
    int n = 0;
    for (uint8_t b : bits)
        n += __builtin_popcount(b);
    return n;
}

// Layers a pixel set once still counts when it is no longer set.
int LayersCounted(uint16_t depth) {
    auto z = Frame(32, 2, 1, 1, 1, 10);
    z->SetUpLayerMaps(depth, depth, 0);
    const std::vector<uint8_t> set = Bits(*z, 0, 0, 3, 3);
    std::vector<uint8_t> mask(8);
    z->UpdateLayerMaps(set.data(), nullptr, true, depth);
    int layers = 0;
    for (;;) {
        z->LayerMapMask(mask.data(), CZBuffer::LayerMap::Short, 0);
        if (!Bit(mask, 32, 0, 3) || layers > 1000)
            return layers;
        ++layers;
        z->UpdateLayerMaps(nullptr, nullptr, true, depth);
    }
}

TEST(ZBufferLayerMaps, DeepMapsHoldSixteenBitCells) {
    EXPECT_EQ(LayersCounted(300), 300);
    EXPECT_EQ(LayersCounted(255), 255);
    EXPECT_EQ(LayersCounted(3), 3);
}

TEST(ZBufferLayerMaps, UpdatePicksTheMapByItsDepth) {
    auto z = Frame(32, 2, 1, 1, 1, 10);
    EXPECT_EQ(z->SetUpLayerMaps(10, 6, 4), 10);
    ASSERT_TRUE(z->m_pShortMap && z->m_pLongMap && z->m_pCoatBlock);
    EXPECT_EQ(z->m_pLower, z->m_pCoatBlock.get()); // the coat block is the lower map's memory
    const std::vector<uint8_t> a = Bits(*z, 0, 0, 0, 0), b = Bits(*z, 1, 1, 1, 1);
    std::vector<uint8_t> shortMask(8), longMask(8);
    auto masks = [&] {
        z->LayerMapMask(shortMask.data(), CZBuffer::LayerMap::Short, 0);
        z->LayerMapMask(longMask.data(), CZBuffer::LayerMap::Long, 0);
    };
    z->UpdateLayerMaps(a.data(), nullptr, true, 6);
    masks();
    EXPECT_EQ(Count(shortMask), 1);
    EXPECT_EQ(Count(longMask), 0);
    z->UpdateLayerMaps(b.data(), nullptr, true, 20); // deeper than any map: the long one
    masks();
    EXPECT_EQ(Count(longMask), 1);
    EXPECT_TRUE(Bit(longMask, 32, 1, 1));
    EXPECT_EQ(Count(shortMask), 1);
    z->UpdateLayerMaps(a.data(), b.data(), false, 4);
    const uint8_t* second = reinterpret_cast<const uint8_t*>(z->m_pCoatBlock.get());
    EXPECT_EQ(z->m_pCoatMap[0], 4);
    EXPECT_EQ(second[32 + 1], 4);
    EXPECT_EQ(z->m_pCoatMap[32 + 1], 0);
    z->UpdateLayerMaps(nullptr, nullptr, true, 7); // no map of depth 7
    masks();
    EXPECT_EQ(Count(shortMask), 1);
    z->ClearLayerMaps();
    masks();
    EXPECT_EQ(Count(shortMask) + Count(longMask), 0);
    EXPECT_EQ(z->m_pCoatMap[0], 0);
}

TEST(ZBufferLayerMaps, AgingAndSetting) {
    struct Case {
        const char* name;
        uint8_t start;
        bool set, decrement;
        uint8_t expected;
    };
    const Case cases[] = {
        {"one_ages_to_zero", 1, false, true, 0}, {"set_pixel_takes_the_depth", 1, true, true, 5},
        {"zero_stays_zero", 0, false, true, 0},  {"without_decrement_it_keeps", 3, false, false, 3},
        {"set_never_lowers", 5, true, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto z = Frame(32, 1, 1, 1, 1, 10);
        z->SetUpLayerMaps(5, 5, 0);
        uint8_t* cells = reinterpret_cast<uint8_t*>(z->m_pShortMap.get());
        cells[2] = c.start;
        z->MarkLayerMapsUnknown(); // written outside the maps' own calls
        const std::vector<uint8_t> bits = Bits(*z, 0, 0, 2, 2);
        z->UpdateLayerMaps(c.set ? bits.data() : nullptr, nullptr, c.decrement, 5);
        EXPECT_EQ(cells[2], c.expected);
    }
}

// Long walks over a frame of many stretches against the countdown rule kept
// cell by cell: sparse rectangles and whole bands of rows come and go, some
// layers age without pixels or do not age, the maps are cleared mid-way, and
// a cell written behind the ageing's back is taken into account once
// announced.
TEST(ZBufferLayerMaps, LongWalksFollowTheCountdownRule) {
    constexpr int W = 160, H = 40;
    constexpr uint16_t kShort = 5, kLong = 300, kCoat = 4;
    auto z = Frame(W, H, 1, 1, 1, 1000);
    z->SetUpLayerMaps(kLong, kShort, kCoat);
    z->ClearLayerMaps();
    const std::size_t n = std::size_t(W) * H;
    uint8_t* shortCells = reinterpret_cast<uint8_t*>(z->m_pShortMap.get());
    uint16_t* longCells = z->m_pLongMap.get();
    uint8_t* coatCells = z->m_pCoatMap;
    uint8_t* secondCells = reinterpret_cast<uint8_t*>(z->m_pCoatBlock.get());
    std::vector<int> shortRef(n, 0), longRef(n, 0), coatRef(n, 0), secondRef(n, 0);

    std::mt19937 rng(7);
    const auto randomBits = [&] {
        std::vector<uint8_t> bits(n / 8, 0);
        const int rects = int(rng() % 3); // often none
        for (int k = 0; k < rects; ++k) {
            // Now and then whole rows, so that some stretches are all set.
            const bool band = rng() % 4 == 0;
            const int r0 = int(rng() % H), c0 = band ? 0 : int(rng() % W);
            const int r1 = std::min(H - 1, r0 + int(rng() % (band ? 12 : 6))),
                      c1 = band ? W - 1 : std::min(W - 1, c0 + int(rng() % 40));
            const std::vector<uint8_t> rect = Bits(*z, r0, r1, c0, c1);
            for (std::size_t i = 0; i < bits.size(); ++i)
                bits[i] |= rect[i];
        }
        return bits;
    };
    const auto age = [&](std::vector<int>& ref, const std::vector<uint8_t>* bits, bool step,
                         int depth) {
        for (std::size_t i = 0; i < n; ++i) {
            int m = ref[i] - (step && ref[i] > 0 ? 1 : 0);
            if (bits && Bit(*bits, W, int(i / W), int(i % W)))
                m = std::max(m, depth);
            ref[i] = m;
        }
    };
    for (int layer = 0; layer < 400; ++layer) {
        SCOPED_TRACE(layer);
        std::vector<uint8_t> a = randomBits(), b = randomBits();
        // Before the clearing, a band set layer after layer: whole stretches
        // whose cells stay at the depth, then cleared or left to age.
        if (layer >= 140 && layer < 150) {
            const std::vector<uint8_t> band = Bits(*z, 20, 31, 0, W - 1);
            for (std::size_t i = 0; i < band.size(); ++i) {
                a[i] |= band[i];
                b[i] |= layer < 147 ? band[i] : 0;
            }
        }
        const bool step = rng() % 5 != 0,
                   withBits = rng() % 4 != 0 || (layer >= 140 && layer < 150);
        const std::vector<uint8_t>* pa = withBits ? &a : nullptr;
        z->UpdateLayerMaps(withBits ? a.data() : nullptr, nullptr, step, kShort);
        age(shortRef, pa, step, kShort);
        z->UpdateLayerMaps(withBits ? a.data() : nullptr, nullptr, step, kLong);
        age(longRef, pa, step, kLong);
        z->UpdateLayerMaps(withBits ? a.data() : nullptr, b.data(), step, kCoat);
        age(coatRef, pa, step, kCoat);
        age(secondRef, &b, step, kCoat); // follows its own bitmap whenever one is given
        if (layer == 150) {
            z->ClearLayerMaps();
            for (auto* ref : {&shortRef, &longRef, &coatRef, &secondRef})
                std::fill(ref->begin(), ref->end(), 0);
        }
        if (layer == 250) {
            shortCells[17 * W + 99] = 3;
            longCells[3 * W + 5] = 290;
            z->MarkLayerMapsUnknown();
            shortRef[17 * W + 99] = 3;
            longRef[3 * W + 5] = 290;
        }
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(shortCells[i], shortRef[i]) << "short cell " << i;
            ASSERT_EQ(longCells[i], longRef[i]) << "long cell " << i;
            ASSERT_EQ(coatCells[i], coatRef[i]) << "coat cell " << i;
            ASSERT_EQ(secondCells[i], secondRef[i]) << "second coat cell " << i;
        }
    }
}

TEST(ZBufferLayerMaps, WithoutAnyDepthAScratchMapStillExists) {
    auto z = Frame(32, 2, 1, 1, 1, 10);
    EXPECT_EQ(z->SetUpLayerMaps(0, 0, 0), 0);
    EXPECT_TRUE(z->m_pShortMap);
    EXPECT_FALSE(z->m_pLongMap);
    EXPECT_EQ(z->m_pLower, nullptr);
}

TEST(ZBufferLayerMaps, EdgeBandOfASquare) {
    // A square 40 pixels wide, band radius 3 pixels both ways.
    auto z = Frame(96, 64, 0.05, 0.05, 0.1, 10);
    const std::vector<uint8_t> in = Bits(*z, 12, 51, 20, 59);
    std::vector<uint8_t> out(in.size(), 0);
    ASSERT_TRUE(z->EdgeBand(0.15, 0.15, in.data(), out.data(), nullptr));
    for (int c = 0; c < 96; ++c) {
        // Middle row: three pixels either side of the left edge, and on the
        // right one column short (columns col - w .. col + w - 1).
        const bool expected = (c >= 17 && c <= 22) || (c >= 56 && c <= 61);
        EXPECT_EQ(Bit(out, 96, 31, c), expected) << c;
    }
    for (int r = 0; r < 64; ++r) {
        // Rows reach the full radius both ways.
        const bool expected = (r >= 9 && r <= 15) || (r >= 48 && r <= 54);
        EXPECT_EQ(Bit(out, 96, r, 40), expected) << r;
    }
    // With the work area of the widening passes as scratch, the same band.
    z->m_pWork = std::make_unique<uint16_t[]>(96 * 64);
    std::vector<uint8_t> again(in.size(), 0), scratch(96 * 64);
    ASSERT_TRUE(z->EdgeBand(0.15, 0.15, in.data(), again.data(), scratch.data()));
    EXPECT_EQ(again, out);
}

// The band by its definition: every pixel inside the frame border that is set
// and has a clear neighbour stamps, on each row offset o, the columns
// col - w .. col + w - 1 with w = InnerEdgeProfile's width for |o|.
std::vector<uint8_t> BandByDefinition(const CZBuffer& z, const std::vector<uint8_t>& in, double a,
                                      double b) {
    const int w = z.m_Width, h = z.m_Height;
    const int R = int(std::floor(b / z.m_PixelY + 0.5)), C = int(std::floor(a / z.m_PixelX + 0.5));
    const std::vector<int> profile =
        R > 0 ? CZBuffer::InnerEdgeProfile(double(C) / R, R) : std::vector<int>{C};
    std::vector<uint8_t> out(in.size(), 0);
    for (int r = 1; r < h - 1; ++r)
        for (int c = 1; c < w - 1; ++c) {
            if (!Bit(in, w, r, c))
                continue;
            bool edge = false;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    edge |= !Bit(in, w, r + dr, c + dc);
            if (!edge)
                continue;
            for (int o = -R; o <= R; ++o) {
                if (r + o < 0 || r + o >= h)
                    continue;
                const int half = profile[R - std::abs(o)];
                for (int x = std::max(c - half, 0); x <= std::min(c + half, w) - 1; ++x) {
                    const std::size_t i = std::size_t(r + o) * w + x;
                    out[i >> 3] |= uint8_t(0x80 >> (i & 7));
                }
            }
        }
    return out;
}

TEST(ZBufferLayerMaps, EdgeBandMatchesItsDefinitionOnRandomLayers) {
    std::mt19937 random(99);
    struct Row {
        int width, height;
        double a, b;
    } rows[] = {{96, 40, 0.15, 0.15}, {128, 50, 0.3, 0.1}, {64, 64, 0.05, 0.4},
                {160, 30, 0.0, 0.0},  {32, 20, 0.12, 0.0}, {224, 45, 0.5, 0.5}};
    for (const Row& row : rows) {
        auto z = Frame(row.width, row.height, 0.05, 0.05, 0.1, 10);
        for (int trial = 0; trial < 4; ++trial) {
            // Random rectangles and scattered pixels, some touching the frame border.
            std::vector<uint8_t> in(std::size_t(z->m_Width) * z->m_Height / 8, 0);
            std::uniform_int_distribution<int> col(0, z->m_Width - 1), line(0, z->m_Height - 1);
            for (int k = 0; k < 6; ++k) {
                int r0 = line(random), r1 = line(random), c0 = col(random), c1 = col(random);
                const auto box = Bits(*z, std::min(r0, r1), std::max(r0, r1), std::min(c0, c1),
                                      std::max(c0, c1));
                for (std::size_t i = 0; i < in.size(); ++i)
                    in[i] |= box[i];
            }
            for (int k = 0; k < 40; ++k) {
                const std::size_t i = std::size_t(line(random)) * z->m_Width + col(random);
                in[i >> 3] ^= uint8_t(0x80 >> (i & 7));
            }
            std::vector<uint8_t> out(in.size(), 0xA5);
            ASSERT_TRUE(z->EdgeBand(row.a, row.b, in.data(), out.data(), nullptr));
            EXPECT_EQ(out, BandByDefinition(*z, in, row.a, row.b))
                << row.width << "x" << row.height << " trial " << trial;
        }
    }
}

TEST(ZBufferLayerMaps, BandMasks) {
    auto z = Frame(64, 32, 0.05, 0.05, 0.1, 10);
    std::unique_ptr<uint8_t[]> holder;
    std::vector<uint8_t> A = Bits(*z, 8, 23, 16, 47), B(A.size(), 0);
    EXPECT_FALSE(z->BandMasks(A.data(), B.data(), holder, nullptr, 0.1, 0, 0, false));
    z->SetUpLayerMaps(0, 0, 6);
    // The coat map holds 6 over the square's lower half.
    const std::vector<uint8_t> lowerHalf = Bits(*z, 8, 15, 16, 47);
    z->UpdateLayerMaps(lowerHalf.data(), nullptr, true, 6);

    // Without width: A marks the pixels whose coat count differs from c.
    ASSERT_TRUE(z->BandMasks(A.data(), B.data(), holder, nullptr, 0, 0, 6, false));
    EXPECT_EQ(Count(A), 64 * 32 - 8 * 32);
    EXPECT_FALSE(Bit(A, 64, 10, 20));

    // With width: the band around the edges of A joins, and B (the second coat
    // map, empty) stays clear.
    A = Bits(*z, 8, 23, 16, 47);
    ASSERT_TRUE(z->BandMasks(A.data(), B.data(), holder, nullptr, 0.1, 0, 0, false));
    ASSERT_TRUE(holder);
    EXPECT_EQ(Count(B), 0);
    EXPECT_TRUE(Bit(A, 64, 10, 20));  // coat count 6 != 0
    EXPECT_TRUE(Bit(A, 64, 20, 16));  // on the left edge of the square
    EXPECT_TRUE(Bit(A, 64, 20, 15));  // just outside it
    EXPECT_FALSE(Bit(A, 64, 20, 30)); // the upper half's middle
    EXPECT_FALSE(Bit(A, 64, 20, 5));  // far outside

    // A coat depth above what a byte holds: fresh cells hold 255 and still
    // count as the full depth.
    z->SetUpLayerMaps(0, 0, 300);
    z->ClearLayerMaps();
    z->UpdateLayerMaps(lowerHalf.data(), nullptr, true, 300);
    A = Bits(*z, 8, 23, 16, 47);
    ASSERT_TRUE(z->BandMasks(A.data(), B.data(), holder, nullptr, 0, 0, 300, false));
    EXPECT_EQ(Count(A), 64 * 32 - 8 * 32);
    EXPECT_FALSE(Bit(A, 64, 10, 20));
}

// The band of one lone pixel is its ellipse: rows -R .. R, each as wide as
// the R + 1 row profile gives it at R - |offset| (the outermost rows taking
// the half-row entry), against the profile worked out here.
TEST(ZBufferLayerMaps, BandOfALonePixelFollowsTheProfile) {
    struct Row {
        const char* name;
        double a, pixelX, pixelY;
    } rows[] = {
        {"square_pixels", 0.43, 0.1, 0.1},
        {"tall_pixels", 0.43, 0.05, 0.1},
        {"one_row", 0.16, 0.1, 0.1},
        {"wide_band", 1.01, 0.1, 0.1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        constexpr int W = 96, H = 48, r0 = 24, c0 = 40;
        auto z = Frame(W, H, row.pixelX, row.pixelY, 0.1, 10);
        z->SetUpLayerMaps(0, 0, 2); // coat maps, all 0
        const int C = int(row.a / row.pixelX + 0.5);
        const int R = int(std::max(row.a / row.pixelY - 0.5, 0.0));
        std::vector<int> prof(std::size_t(R) + 2);
        prof[0] = int(C * std::sqrt(R + 0.75) / (R + 1) + 0.5);
        for (int i = 1; i <= R + 1; ++i)
            prof[std::size_t(i)] = int(C * std::sqrt(double(i) * (2 * R + 2 - i)) / (R + 1) + 0.5);
        std::vector<uint8_t> A = Bits(*z, r0, r0, c0, c0), B(A.size(), 0);
        std::unique_ptr<uint8_t[]> holder;
        ASSERT_TRUE(z->BandMasks(A.data(), B.data(), holder, nullptr, row.a, 0, 0, false));
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                const int o = r - r0;
                const int w = std::abs(o) <= R ? prof[std::size_t(R - std::abs(o))] : -1;
                const bool inBand = w >= 0 && c >= c0 - w && c < c0 + w;
                ASSERT_EQ(Bit(A, W, r, c), inBand) << "row " << r << " column " << c;
            }
    }
}

TEST(ZBufferLayerMaps, CoatBandLiesOutsideTheNewSourceAndInsideTheOld) {
    auto z = Frame(128, 32, 0.05, 0.05, 0.1, 10);
    z->SetUpLayerMaps(0, 0, 3);
    std::vector<uint8_t> src = Bits(*z, 4, 27, 16, 111);
    const std::vector<uint8_t> old = src;
    std::vector<uint8_t> dst(src.size(), 0);
    z->CoatBand(src.data(), dst.data(), 0, 24, nullptr);
    EXPECT_EQ(src, old); // no thickness: nothing
    // Fresh material counts the coat depth in the coat map.
    z->UpdateLayerMaps(src.data(), nullptr, true, 3);
    z->CoatBand(src.data(), dst.data(), 0.2, 24, nullptr);
    int band = 0;
    for (std::size_t i = 0; i < src.size(); ++i) {
        EXPECT_EQ(dst[i] & src[i], 0) << i;
        EXPECT_EQ(dst[i] & ~old[i], 0) << i;
        band += __builtin_popcount(dst[i]);
    }
    EXPECT_GT(band, 0);
}

} // namespace

} // namespace z_buffer_layer_maps_test
