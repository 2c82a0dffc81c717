// Placing model buffers into tray planes and back, and plane exclusivity,
// against per-pixel references.
#include "LayerPlanes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

bool Bit(const uint8_t* p, int rowBytes, int x, int y) {
    return (p[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
}

TEST(LayerPlanes, PlaceAndExtractFollowTheRectangleAndTheFlip) {
    std::mt19937 rng(5);
    constexpr int W = 200, H = 40;
    const int trayRow = PlaneRowBytes(W);
    for (int left : {0, 3, 8, 13, 101}) {
        for (bool flipped : {false, true}) {
            const PixelRect rect{left, 5, left + 64, 5 + 17};
            const int modelRow = PlaneRowBytes(64);
            std::vector<uint8_t> model(std::size_t(modelRow) * 17);
            for (auto& b : model)
                b = uint8_t(rng());
            std::vector<uint8_t> tray(std::size_t(trayRow) * H, 0);
            ASSERT_TRUE(PlaceInTray(model.data(), rect, tray.data(), W, H, flipped));
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const int my = flipped ? H - 1 - y - rect.top : y - rect.top;
                    const int mx = x - rect.left;
                    const bool expected = mx >= 0 && mx < 64 && my >= 0 && my < 17 &&
                                          Bit(model.data(), modelRow, mx, my);
                    ASSERT_EQ(Bit(tray.data(), trayRow, x, y), expected)
                        << left << " " << flipped << " " << x << "," << y;
                }
            std::vector<uint8_t> back(model.size(), 0);
            ASSERT_TRUE(ExtractTrayRect(back.data(), rect, tray.data(), W, H, flipped));
            EXPECT_EQ(back, model);
        }
    }
}

TEST(LayerPlanes, ARectangleOutsideThePlaneIsRefused) {
    std::vector<uint8_t> tray(PlaneRowBytes(64) * 10, 0), model(4 * 10, 0xFF);
    EXPECT_FALSE(PlaceInTray(model.data(), {40, 0, 72, 10}, tray.data(), 64, 10, false));
    EXPECT_FALSE(PlaceInTray(model.data(), {0, 1, 32, 11}, tray.data(), 64, 10, true));
    EXPECT_FALSE(PlaceInTray(model.data(), {-8, 0, 24, 10}, tray.data(), 64, 10, false));
    EXPECT_EQ(std::count(tray.begin(), tray.end(), 0), long(tray.size()));
}

TEST(LayerPlanes, OverlapsResolveByThePerPixelRules) {
    std::mt19937 rng(9);
    for (int extra = 0; extra <= 2; ++extra)
        for (bool gridWins : {false, true}) {
            CLayerPlanes planes;
            ASSERT_TRUE(planes.Allocate(72, 9, extra ? 6 : 3)); // a tail beyond whole words
            const std::size_t n = planes.PlaneBytes();
            std::vector<std::vector<uint8_t>> before(6);
            for (int i = 0; i < planes.Count(); ++i) {
                for (std::size_t b = 0; b < n; ++b)
                    planes.Plane(i)[b] = uint8_t(rng());
                before[i].assign(planes.Plane(i), planes.Plane(i) + n);
            }
            planes.MarkRows(0, planes.Height());
            ResolvePlaneOverlaps(planes, extra, gridWins);
            for (std::size_t b = 0; b < n; ++b)
                for (int bit = 0; bit < 8; ++bit) {
                    auto in = [&](int i) {
                        return i < planes.Count() && (before[i][b] >> bit) & 1;
                    };
                    auto out = [&](int i) { return (planes.Plane(i)[b] >> bit) & 1; };
                    bool e[5] = {};
                    if (extra == 0) {
                        e[0] = in(0);
                        if (gridWins) {
                            e[1] = in(1) && !in(0);
                            e[2] = in(2) && !in(0) && !in(1);
                        } else {
                            e[2] = in(2) && !in(0);
                            e[1] = in(1) && !in(0) && !in(2);
                        }
                    } else if (extra == 1) {
                        e[3] = in(3);
                        e[0] = in(0) && !in(3);
                        const int a = gridWins ? 1 : 2, bb = gridWins ? 2 : 1;
                        e[bb] = in(bb) && !e[0] && !in(3) && !in(a);
                        e[a] = in(a) && !in(3) && !e[0];
                    } else {
                        // Earlier planes win: model, then each extra material
                        // in order, over both support planes.
                        e[0] = in(0);
                        e[3] = in(3) && !in(0);
                        e[4] = in(4) && !in(0) && !e[3];
                        e[1] = in(1) && !in(0) && !e[3] && !e[4];
                        e[2] = in(2) && !in(0) && !e[3] && !e[4];
                    }
                    const int count = 3 + extra;
                    for (int i = 0; i < count; ++i)
                        ASSERT_EQ(out(i), e[i]) << extra << gridWins << " plane " << i;
                }
            if (extra == 0) {
                EXPECT_TRUE(CheckPlanesDisjoint(planes, 0));
            }
            planes.ClearAll();
            for (int i = 0; i < planes.Count(); ++i)
                EXPECT_EQ(std::count(planes.Plane(i), planes.Plane(i) + n, 0), long(n));
        }
}

} // namespace
