// Layout raster primitives against per-pixel references.
#include "LayoutRaster.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace layout_raster_test {

namespace {

// Checks 1-bit raster operations, rectangle turns and height maps against results worked out cell
// by cell or written out by hand. Bits is the picture that the bitmap tests share: they draw
// footprints and targets with Set, pass the raw bytes with half-open rectangles to the primitives,
// and read the outcome back through Get. Bits does not check coordinates, so callers stay inside w
// x h. The random tests use fixed seeds, so a failure repeats.
struct Bits {
    int w, h, row;
    std::vector<uint8_t> b;
    Bits(int width, int height) : w(width), h(height), row(PlaneRowBytes(width)) {
        b.assign(std::size_t(row) * height, 0);
    }
    // The leftmost pixel is the high bit of its byte: x = 10 is bit 5 of byte 1, the bit that Set
    // marks with 0x80 >> 2.
    bool Get(int x, int y) const { return (b[y * row + x / 8] >> (7 - x % 8)) & 1; }
    void Set(int x, int y) { b[y * row + x / 8] |= uint8_t(0x80 >> (x % 8)); }
};

// Draws one number per pixel, row by row, so the size and the order of the calls decide the
// pattern; percent is the chance of a set pixel.
Bits Random(int w, int h, std::mt19937& rng, int percent) {
    Bits bits(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (int(rng() % 100) < percent)
                bits.Set(x, y);
    return bits;
}

TEST(LayoutRaster, OrAndClaimFollowThePixelsAcrossByteBoundaries) {
    std::mt19937 rng(3);
    const PixelRect bounds{0, 0, 96, 20};
    // -5 and -2 cut the footprint at the left and top, 70 and 15 at the right and bottom (70 + 32
    // > 96, 15 + 9 > 20); 3 and 9 shift it off the byte grid.
    for (int left : {-5, 0, 3, 9, 70})
        for (int top : {-2, 0, 7, 15}) {
            const PixelRect rect{left, top, left + 32, top + 9};
            const Bits fp = Random(32, 9, rng, 30);
            const Bits base = Random(96, 20, rng, 20);
            for (bool claim : {false, true}) {
                // Fresh copies for both modes: the call writes the target, and a claim changes the
                // footprint as well.
                Bits target = base, footprint = fp;
                const bool overlap =
                    claim ? OrBitmapClaim(footprint.b.data(), rect, target.b.data(), bounds)
                          : OrBitmap(footprint.b.data(), rect, target.b.data(), bounds);
                bool expectedOverlap = false;
                for (int y = 0; y < 20; ++y)
                    for (int x = 0; x < 96; ++x) {
                        const int fx = x - left, fy = y - top;
                        const bool in = fx >= 0 && fx < 32 && fy >= 0 && fy < 9 && fp.Get(fx, fy);
                        // Compared with base, not target: after the call the target holds the
                        // footprint too, and every pixel of it would count as an overlap.
                        expectedOverlap |= in && base.Get(x, y);
                        ASSERT_EQ(target.Get(x, y), base.Get(x, y) || in)
                            << left << "," << top << " " << x << "," << y;
                        // A claim leaves the footprint with just the pixels that were still free
                        // in the target.
                        if (claim && in) {
                            ASSERT_EQ(footprint.Get(fx, fy), !base.Get(x, y));
                        }
                    }
                EXPECT_EQ(overlap, expectedOverlap) << left << "," << top;
            }
        }
}

TEST(LayoutRaster, APixelOutsideTheBoundsCollidesAnEmptyOutsideDoesNot) {
    Bits target(64, 10), fp(32, 4);
    const PixelRect bounds{0, 0, 64, 10};
    // At left 50, top 2 this pixel lands on (52, 3), inside the 64 columns.
    fp.Set(2, 1);
    // Half outside on the right: the set pixel is inside.
    EXPECT_FALSE(BitmapCollides(fp.b.data(), {50, 2, 82, 6}, target.b.data(), bounds));
    fp.Set(20, 1); // now a pixel lies beyond the right edge
    EXPECT_TRUE(BitmapCollides(fp.b.data(), {50, 2, 82, 6}, target.b.data(), bounds));
    // The same footprint moved to the left edge: its second pixel now lands on (20, 3), within the
    // bounds and still free.
    EXPECT_FALSE(BitmapCollides(fp.b.data(), {0, 2, 32, 6}, target.b.data(), bounds));
    target.Set(20, 3);
    EXPECT_TRUE(BitmapCollides(fp.b.data(), {0, 2, 32, 6}, target.b.data(), bounds));
    EXPECT_FALSE(BitmapCollides(nullptr, {0, 2, 32, 6}, target.b.data(), bounds));
}

TEST(LayoutRaster, FreeRunsLeaveRoomBesideOccupiedPixels) {
    Bits row(64, 1);
    for (int x = 10; x <= 19; ++x)
        row.Set(x, 0);
    // Runs are half-open, as {0, 64} for an empty row shows. Pixels 8, 9 and 20 are clear but
    // withheld, as the room beside 10 to 19.
    EXPECT_EQ(RowFreeRuns(row.b.data(), 64), (std::vector<FreeRun>{{0, 8}, {21, 64}}));
    Bits empty(64, 1);
    EXPECT_EQ(RowFreeRuns(empty.b.data(), 64), (std::vector<FreeRun>{{0, 64}}));
    Bits full(64, 1);
    for (int x = 0; x < 64; ++x)
        full.Set(x, 0);
    EXPECT_TRUE(RowFreeRuns(full.b.data(), 64).empty());
}

TEST(LayoutRaster, CommitMarksTheRasterAndRebuildsTheRowsRuns) {
    CLayoutRaster raster;
    raster.Reset(64, 8);
    Bits fp(32, 2);
    for (int x = 0; x < 10; ++x) {
        fp.Set(x, 0);
        fp.Set(x, 1);
    }
    // Commit returns whether the footprint met occupied pixels. This one fills columns 10 to 19 of
    // rows 3 and 4.
    EXPECT_FALSE(raster.Commit(fp.b.data(), {10, 3, 42, 5}));
    EXPECT_EQ(raster.Runs(3), (std::vector<FreeRun>{{0, 8}, {21, 64}}));
    EXPECT_EQ(raster.Runs(2), (std::vector<FreeRun>{{0, 64}}));
    // Covers columns 15 to 24 of rows 4 and 5, so it meets the first footprint at 15 to 19 in row
    // 4.
    EXPECT_TRUE(raster.Commit(fp.b.data(), {15, 4, 47, 6}));
}

TEST(LayoutRaster, PassBoundaries) {
    EXPECT_EQ(NextPassBoundary(0, 96, 0, 0), 96);
    // The boundary lies strictly after the position: standing on 96 gives 192, not 96.
    EXPECT_EQ(NextPassBoundary(96, 96, 0, 0), 192);
    EXPECT_EQ(NextPassBoundary(95, 96, 0, 0), 96);
    EXPECT_EQ(NextPassBoundary(0, 96, 8, 0), 92);
}

// A rectangle turned inside its frame covers the turned pixels exactly.
TEST(LayoutRaster, RotateRectTurnsTheRectangleWithItsFrame) {
    const int W = 40, H = 25;
    const PixelRect r{3, 5, 17, 9};
    for (int angle : {90, 180, 270}) {
        const PixelRect t = RotateRect(r, angle, W, H);
        const int tw = angle == 180 ? W : H, th = angle == 180 ? H : W;
        // Turn every pixel of the frame and compare with the rectangle.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                int nx = x, ny = y;
                for (int k = 0; k < angle / 90; ++k) {
                    // The frame's width before this quarter turn; the sides swap with each one.
                    // Pixel (3, 5) goes to (5, 36), then with width 25 to (36, 19), the half turn
                    // in 40 x 25.
                    const int fw = k % 2 == 0 ? W : H;
                    const int px = nx, py = ny;
                    nx = py;
                    ny = fw - 1 - px;
                }
                ASSERT_TRUE(nx >= 0 && nx < tw && ny >= 0 && ny < th);
                const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                const bool turnedIn = nx >= t.left && nx < t.right && ny >= t.top && ny < t.bottom;
                ASSERT_EQ(in, turnedIn) << angle << " " << x << "," << y;
            }
    }
    PixelRect back = r;
    for (int k = 0; k < 4; ++k)
        back = RotateRect(back, 90, k % 2 == 0 ? W : H, k % 2 == 0 ? H : W);
    EXPECT_EQ(back, r);
    // An angle that is no quarter turn leaves the rectangle as it was.
    EXPECT_EQ(RotateRect(r, 45, W, H), r);
}

TEST(LayoutRaster, UnpackAndPackAreInverse) {
    std::mt19937 rng(1);
    std::vector<uint8_t> bits(13), bytes(100), back(13);
    for (auto& b : bits)
        b = uint8_t(rng());
    bits[12] &= 0xF0; // 100 pixels: the last nibble is not a pixel
    UnpackBits(bytes.data(), bits.data(), 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(bytes[i], ((bits[i / 8] >> (7 - i % 8)) & 1) ? 255 : 0);
    PackBits(back.data(), bytes.data(), 100);
    EXPECT_EQ(back, bits);
}

// A part's height map raised by the layers below it into its group's: the
// higher value wins, empty cells leave the target, the outside is cut off.
TEST(LayoutRaster, HeightMapsRiseByTheLayersBelowAndKeepTheHigherCell) {
    // 3 x 2 source at (2, 1) in a 3 x 3 target at (1, 0): its last column
    // lies beyond the target.
    const uint16_t source[6] = {1, 0, 7, //
                                2, 5, 9};
    uint16_t target[9] = {0, 0, 0, //
                          0, 9, 4, //
                          0, 0, 3};
    const PixelRect rect{2, 1, 5, 3}, bounds{1, 0, 4, 3};
    // 0.26 / 0.1 rounds to 3 layers (0.24 gives 2).
    ASSERT_TRUE(RaiseHeightMap(source, rect, 0.26f, 0.1f, target, bounds));
    const uint16_t expected[9] = {0, 0, 0, //
                                  0, 9, 4, //
                                  0, 5, 8};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(target[i], expected[i]) << "cell " << i;
    uint16_t low[1] = {0};
    const uint16_t one[1] = {1};
    ASSERT_TRUE(RaiseHeightMap(one, {0, 0, 1, 1}, 0.24f, 0.1f, low, {0, 0, 1, 1}));
    EXPECT_EQ(low[0], 3);
    const uint16_t top[1] = {65530};
    // 100 layers on 65530 would be 65630, more than 16 bits hold.
    ASSERT_TRUE(RaiseHeightMap(top, {0, 0, 1, 1}, 10.0f, 0.1f, low, {0, 0, 1, 1}));
    EXPECT_EQ(low[0], 65535) << "a height map saturates";
    EXPECT_FALSE(RaiseHeightMap(nullptr, rect, 0, 0.1f, target, bounds));
    EXPECT_FALSE(RaiseHeightMap(source, rect, 0, 0.1f, nullptr, bounds));
}

} // namespace

} // namespace layout_raster_test
