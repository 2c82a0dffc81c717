// Placing model buffers into tray planes and back, and plane exclusivity,
// against per-pixel references.
#include "LayerPlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace layer_planes_test {

namespace {

// Pixels are packed most significant bit first, so x = 0 is bit 7 of its byte. For x = 13 the byte
// is 1 and the shift is 7 - 5 = 2.
bool Bit(const uint8_t* p, int rowBytes, int x, int y) {
    return (p[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
}

TEST(LayerPlanes, PlaceAndExtractFollowTheRectangleAndTheFlip) {
    std::mt19937 rng(5);
    constexpr int W = 200, H = 40;
    const int trayRow = PlaneRowBytes(W);
    // Left edge and model width: on and off byte boundaries, rows of one and
    // of several words, and a model whose row padding runs past the plane's
    // (those pixels are dropped).
    const struct {
        // Rows are padded to 32 bits, so a 200-pixel tray row holds 224 pixels in 28 bytes. The
        // rectangle at 163 ends at 223: past W, but still inside the padded row, and the placement
        // must accept it.
        int left, width;
    } cases[] = {{0, 64}, {3, 64}, {8, 64}, {13, 64}, {101, 64}, {5, 150}, {163, 60}, {7, 17}};
    for (const auto& c : cases) {
        for (bool flipped : {false, true}) {
            const PixelRect rect{c.left, 5, c.left + c.width, 5 + 17};
            const int modelRow = PlaneRowBytes(c.width);
            std::vector<uint8_t> model(std::size_t(modelRow) * 17);
            // Random bytes also fill the padding bits at the end of each model row, so the
            // comparison below covers them too.
            for (auto& b : model)
                b = uint8_t(rng());
            std::vector<uint8_t> tray(std::size_t(trayRow) * H, 0);
            ASSERT_TRUE(PlaceInTray(model.data(), rect, tray.data(), W, H, flipped));
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    // The flip mirrors the rectangle about the tray's height. With H = 40 and top
                    // = 5, model row 0 lands on tray row 34 and row 16 on row 18; unflipped they
                    // land on rows 5 and 21.
                    const int my = flipped ? H - 1 - y - rect.top : y - rect.top;
                    const int mx = x - rect.left;
                    // The model's row padding goes with its row.
                    const bool expected = mx >= 0 && mx < modelRow * 8 && my >= 0 && my < 17 &&
                                          Bit(model.data(), modelRow, mx, my);
                    ASSERT_EQ(Bit(tray.data(), trayRow, x, y), expected)
                        << c.left << " " << flipped << " " << x << "," << y;
                }
            // Placed in bands of rows, in any order, the plane is the same.
            std::vector<uint8_t> banded(tray.size(), 0);
            // The start is chosen so that the last band ends exactly at H: 40 - 7 * 6 = -2, giving
            // bands from -2, 5, 12, 19, 26 and 33. The first is cut to start at row 0. The band
            // edges fall inside the rectangle, so one model is placed by several calls.
            for (int band = H - 7 * ((H + 6) / 7); band < H; band += 7)
                ASSERT_TRUE(PlaceInTrayRows(model.data(), rect, banded.data(), W, H, flipped,
                                            std::max(band, 0), band + 7));
            EXPECT_EQ(banded, tray) << c.left << " " << flipped;
            // Bits dropped at the plane's edge cannot be read back, so the round trip is skipped
            // there: the model at 163 has 64-pixel rows and would need 227 of 224 pixels.
            if (c.left + modelRow * 8 > trayRow * 8)
                continue;
            std::vector<uint8_t> back(model.size(), 0);
            // The same rectangle and flip undo the placement, and the result has to match the
            // model in its padding as well.
            ASSERT_TRUE(ExtractTrayRect(back.data(), rect, tray.data(), W, H, flipped));
            EXPECT_EQ(back, model);
        }
    }
}

TEST(LayerPlanes, DirtyRowsKeepTheRunsApartAndJoinThoseThatTouch) {
    const struct {
        // Pairs are half-open, first row and end row, listed in the order they are added. The
        // expected runs are sorted. In the last case rows 20 and 29 belong to no run, and those
        // one-row gaps must survive.
        std::vector<std::pair<int, int>> added, runs;
    } cases[] = {
        {{{5, 9}, {20, 30}, {0, 2}}, {{0, 2}, {5, 9}, {20, 30}}},
        {{{5, 9}, {9, 12}}, {{5, 12}}},                     // touching
        {{{20, 30}, {5, 9}, {8, 21}}, {{5, 30}}},           // one bridges two
        {{{5, 9}, {20, 30}, {40, 41}, {1, 50}}, {{1, 50}}}, // one covers all
        {{{5, 9}, {6, 7}, {3, 3}, {12, 10}}, {{5, 9}}},     // inside; empty
        {{{10, 20}, {30, 40}, {21, 29}}, {{10, 20}, {21, 29}, {30, 40}}},
    };
    for (const auto& c : cases) {
        std::vector<RowRun> runs;
        for (const auto& [first, end] : c.added)
            AddRowRun(runs, first, end);
        // The sizes must agree before the loop indexes both lists.
        ASSERT_EQ(runs.size(), c.runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].first, c.runs[i].first);
            EXPECT_EQ(runs[i].end, c.runs[i].second);
        }
    }
    // A clear clears the runs and nothing between them.
    CLayerPlanes planes;
    ASSERT_TRUE(planes.Allocate(32, 10, 3));
    // The plane is filled directly, without marking rows, so whatever still reads 0xFF after the
    // clear was not touched by it.
    std::fill(planes.Plane(1), planes.Plane(1) + planes.PlaneBytes(), uint8_t(0xFF));
    planes.MarkRows(1, 3);
    // The end is past the height of 10 and is cut to it, which the DirtyEnd check below confirms.
    planes.MarkRows(6, 20);
    EXPECT_EQ(planes.DirtyFirst(), 1);
    EXPECT_EQ(planes.DirtyEnd(), 10);
    planes.ClearAll();
    // Rows 0, 3, 4 and 5 lie outside the two runs and keep 0xFF. A row is 4 bytes at 32 pixels, so
    // row * 4 is its first byte.
    for (int row = 0; row < 10; ++row)
        EXPECT_EQ(planes.Plane(1)[row * 4], (row >= 1 && row < 3) || row >= 6 ? 0 : 0xFF) << row;
    EXPECT_TRUE(planes.DirtyRuns().empty());
}

// Where each plane can hold pixels: narrowed only by the writer that says so,
// never past the dirty rows, and widened again by every write that does not
// say where (100 pixels wide: rows of 128).
TEST(LayerPlanes, BoundsHoldEveryRowAndColumnAPlaneWasWrittenIn) {
    using Runs = std::vector<std::pair<int, int>>;
    // The expected bound of one plane: the row runs it may hold pixels in, and one half-open
    // column range shared by all of those runs.
    struct Expect {
        int plane;
        Runs runs;
        int left, right;
    };
    // Looks at the listed planes alone, in whatever order they are given. Runs are turned into
    // pairs so that whole lists compare at once, and step names the stage in a failure message.
    auto check = [](const CLayerPlanes& planes, const std::vector<Expect>& expected,
                    const char* step) {
        for (const Expect& e : expected) {
            const PlaneBound& bound = planes.Bound(e.plane);
            Runs runs;
            for (const RowRun& r : bound.runs)
                runs.emplace_back(r.first, r.end);
            EXPECT_EQ(runs, e.runs) << step << ", plane " << e.plane;
            EXPECT_EQ(bound.left, e.left) << step << ", plane " << e.plane;
            EXPECT_EQ(bound.right, e.right) << step << ", plane " << e.plane;
        }
    };
    // Builds the same expectation for all kTrayPlanes indices. Bounds are read this way even on an
    // object with no planes or with just three, so Bound has to answer for each index regardless
    // of the allocation.
    auto every = [](const Runs& runs, int left, int right) {
        std::vector<Expect> all;
        for (int i = 0; i < kTrayPlanes; ++i)
            all.push_back({i, runs, left, right});
        return all;
    };
    auto toRuns = [](const Runs& runs) {
        std::vector<RowRun> out;
        for (const auto& [first, end] : runs)
            out.push_back({first, end});
        return out;
    };
    CLayerPlanes planes;
    ASSERT_TRUE(planes.Allocate(100, 30, kTrayPlanes));
    check(planes, every({}, 0, 0), "new");
    planes.MarkRows(2, 5);
    check(planes, every({{2, 5}}, 0, 128), "rows marked");
    planes.SetDirtyRuns(toRuns({{0, 10}, {20, 25}}));
    check(planes, every({{0, 10}, {20, 25}}, 0, 128), "dirty rows set");
    // A bound is intersected with the dirty runs: rows 5 to 22 against 0 to 10 and 20 to 25 leave
    // 5 to 10 and 20 to 22.
    planes.SetBound(1, {toRuns({{5, 22}}), 10, 40});
    // Rows 11 to 19 fall wholly in the gap between the dirty runs, so nothing is left and the
    // columns collapse to 0, 0 too.
    planes.SetBound(2, {toRuns({{11, 19}}), 3, 9});
    // Values outside the plane are cut to the dirty rows and to columns 0 to 128, which gives the
    // full bound again.
    planes.SetBound(0, {toRuns({{-4, 40}}), -5, 500});
    // An empty column range empties the rows as well, although rows 0 to 10 are dirty.
    planes.SetBound(3, {toRuns({{0, 10}}), 50, 50});
    const std::vector<Expect> narrowed = {{0, {{0, 10}, {20, 25}}, 0, 128},
                                          {1, {{5, 10}, {20, 22}}, 10, 40},
                                          {2, {}, 0, 0},
                                          {3, {}, 0, 0},
                                          {4, {{0, 10}, {20, 25}}, 0, 128}};
    check(planes, narrowed, "bounds set");
    // Taken away with the planes, and back.
    CLayerPlanes other;
    // The bounds travel with the planes, and this object takes over the empty state of the other.
    planes.Swap(other);
    check(other, narrowed, "swapped");
    check(planes, every({}, 0, 0), "swapped");
    other.Swap(planes);
    // The new rows join each plane's runs without bringing back rows narrowed away before. The
    // columns return to full width, because one range serves all runs and the new rows could hold
    // pixels anywhere.
    planes.MarkRows(27, 29);
    check(planes,
          {{1, {{5, 10}, {20, 22}, {27, 29}}, 0, 128},
           {2, {{27, 29}}, 0, 128},
           {0, {{0, 10}, {20, 25}, {27, 29}}, 0, 128}},
          "rows marked after the bounds");
    // Widening drops the narrowing of rows too: each plane gets all the dirty runs back.
    planes.WidenBounds();
    check(planes, every({{0, 10}, {20, 25}, {27, 29}}, 0, 128), "widened");
    // One plane is narrowed again so that the clear starts from unequal bounds.
    planes.SetBound(4, {toRuns({{1, 3}}), 0, 8});
    planes.ClearAll();
    check(planes, every({}, 0, 0), "cleared");
    // A new block starts clear.
    planes.MarkRows(0, 30);
    // Rows are still marked when the new block is requested, so leftover runs or bounds from the
    // old one would show here.
    ASSERT_TRUE(planes.Allocate(64, 30, 3));
    check(planes, every({}, 0, 0), "allocated anew");
}

TEST(LayerPlanes, BuffersComeZeroedAlignedAndWritableToTheirLastByte) {
    // Sizes about the 2 MB from which a buffer is mapped on its own, and a
    // tray's block of planes; each is filled, freed and asked for again, so
    // that a buffer reused or mapped anew is zero as well.
    constexpr std::size_t kMb = std::size_t(1) << 20;
    const struct {
        std::size_t bytes, align;
    } cases[] = {
        {1, 16},
        {100, 16},
        {2 * kMb - 1, 16},
        {2 * kMb, 2 * kMb},
        {2 * kMb + 1, 2 * kMb},
        {5 * kMb + 12345, 2 * kMb},
    };
    for (const auto& c : cases) {
        // The first round leaves 0xA5 throughout the buffer and frees it at the end of the scope.
        // If the second round receives the same memory, it must be zero again.
        for (int round = 0; round < 2; ++round) {
            AlignedBytes buffer = AllocAligned(c.bytes);
            ASSERT_NE(buffer, nullptr) << c.bytes;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % c.align, 0u) << c.bytes;
            EXPECT_EQ(std::count(buffer.get(), buffer.get() + c.bytes, uint8_t(0)),
                      std::ptrdiff_t(c.bytes))
                << c.bytes << " round " << round;
            std::fill(buffer.get(), buffer.get() + c.bytes, uint8_t(0xA5));
            EXPECT_EQ(buffer[c.bytes - 1], 0xA5);
        }
    }
    // A block of planes a tray wide: every plane zero, and apart.
    CLayerPlanes planes;
    // Each plane takes 752 * 2400 = 1,804,800 bytes, so the three together pass the 2 MB mark.
    ASSERT_TRUE(planes.Allocate(6000, 2400, 3));
    for (int i = 0; i < planes.Count(); ++i) {
        // Plane i is checked after the planes before it were filled, so a fill running on into the
        // next plane is caught here.
        EXPECT_EQ(std::count(planes.Plane(i), planes.Plane(i) + planes.PlaneBytes(), uint8_t(0)),
                  std::ptrdiff_t(planes.PlaneBytes()))
            << i;
        std::fill(planes.Plane(i), planes.Plane(i) + planes.PlaneBytes(), uint8_t(i + 1));
    }
    // The second pass catches a later fill reaching back into an earlier plane: first and last
    // byte must both still be i + 1.
    for (int i = 0; i < planes.Count(); ++i)
        EXPECT_EQ(planes.Plane(i)[0] + planes.Plane(i)[planes.PlaneBytes() - 1], 2 * (i + 1)) << i;
}

TEST(LayerPlanes, TheNonZeroSpanIsTheFirstAndLastSetByte) {
    // Lengths below, at and past the 64-byte blocks; set bytes at the ends,
    // on block edges and alone in the middle.
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(63), std::size_t(64),
                          std::size_t(65), std::size_t(200), std::size_t(1000)}) {
        std::vector<uint8_t> buffer(n, 0);
        EXPECT_TRUE(NonZeroSpan(buffer.data(), n).IsEmpty()) << n;
        // For n = 0 the last entry wraps round to the largest size_t; the a >= n test below
        // discards it along with the other spots past the end.
        std::vector<std::size_t> spots = {0, 1, 63, 64, 127, 128, n / 2, n - 1};
        for (std::size_t a : spots)
            for (std::size_t b : spots) {
                if (a >= n || b >= n || b < a)
                    continue;
                std::fill(buffer.begin(), buffer.end(), 0);
                buffer[a] = 0x01;
                // The bit is or-ed in so that a == b leaves 0x81 in one byte. Lowest and highest
                // bits are used because a byte counts as set whichever bit it holds.
                buffer[b] |= 0x80;
                const ByteSpan span = NonZeroSpan(buffer.data(), n);
                EXPECT_EQ(span.first, a) << n << " " << a << " " << b;
                EXPECT_EQ(span.end, b + 1) << n << " " << a << " " << b;
            }
    }
}

TEST(LayerPlanes, ARectangleOutsideThePlaneIsRefused) {
    std::vector<uint8_t> tray(PlaneRowBytes(64) * 10, 0), model(4 * 10, 0xFF);
    // Three ways out of a 64 by 10 plane: right edge at 72, bottom at 11 (with the flip), and left
    // edge at -8. The model is all ones, so even a partial write before the refusal would show in
    // the count.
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
            // At 72 pixels a row is 12 bytes, so nine rows make 108 bytes a plane, which is no
            // multiple of 8.
            ASSERT_TRUE(planes.Allocate(72, 9, extra ? 6 : 3)); // a tail beyond whole words
            const std::size_t n = planes.PlaneBytes();
            std::vector<std::vector<uint8_t>> before(6);
            for (int i = 0; i < planes.Count(); ++i) {
                for (std::size_t b = 0; b < n; ++b)
                    planes.Plane(i)[b] = uint8_t(rng());
                // Resolving works in place, so the per-pixel reference below needs this copy of
                // the input.
                before[i].assign(planes.Plane(i), planes.Plane(i) + n);
            }
            // Writing through Plane() marks nothing, and rows that are not dirty are left alone by
            // the resolve, so they have to be marked by hand.
            planes.MarkRows(0, planes.Height());
            // Settled in bands of two rows (a band starts inside a word),
            // a copy comes out the same.
            CLayerPlanes banded;
            ASSERT_TRUE(banded.Allocate(72, 9, planes.Count()));
            for (int i = 0; i < planes.Count(); ++i)
                std::copy(before[i].begin(), before[i].end(), banded.Plane(i));
            // Marked out of order, the four runs join into a single one from row 1 to 9, leaving
            // row 0 out on purpose.
            banded.MarkRows(1, 4);
            banded.MarkRows(6, 7);
            banded.MarkRows(4, 6);
            banded.MarkRows(7, planes.Height());
            ASSERT_EQ(banded.DirtyRuns().size(), 1u);
            // The first band includes row 0, which is not dirty, and the last one, 8 to 10, runs
            // past the height of 9.
            for (int band = 0; band < planes.Height(); band += 2)
                ResolvePlaneOverlapsRows(banded, extra, gridWins, band, band + 2);
            ResolvePlaneOverlaps(planes, extra, gridWins);
            for (int i = 0; i < planes.Count(); ++i) {
                // Row 0 lay outside the dirty rows: untouched.
                const std::size_t row = std::size_t(planes.RowBytes());
                EXPECT_TRUE(std::equal(banded.Plane(i), banded.Plane(i) + row, before[i].begin()));
                EXPECT_TRUE(
                    std::equal(banded.Plane(i) + row, banded.Plane(i) + n, planes.Plane(i) + row));
            }
            // Clearing a band of rows leaves the others.
            banded.ClearRows(-3, 2);
            for (int i = 0; i < planes.Count(); ++i) {
                const std::size_t row = std::size_t(planes.RowBytes());
                EXPECT_EQ(std::count(banded.Plane(i), banded.Plane(i) + 2 * row, 0), long(2 * row));
                EXPECT_TRUE(std::equal(banded.Plane(i) + 2 * row, banded.Plane(i) + n,
                                       planes.Plane(i) + 2 * row));
            }
            for (std::size_t b = 0; b < n; ++b)
                for (int bit = 0; bit < 8; ++bit) {
                    // A plane that was not allocated reads as empty.
                    auto in = [&](int i) {
                        return i < planes.Count() && (before[i][b] >> bit) & 1;
                    };
                    auto out = [&](int i) { return (planes.Plane(i)[b] >> bit) & 1; };
                    bool e[5] = {};
                    if (extra == 0) {
                        e[0] = in(0);
                        // Plane 0 beats both others and gridWins orders planes 1 and 2. A pixel
                        // set in 1 and 2 alone stays in 1 when it is true and in 2 when it is
                        // false.
                        if (gridWins) {
                            e[1] = in(1) && !in(0);
                            e[2] = in(2) && !in(0) && !in(1);
                        } else {
                            e[2] = in(2) && !in(0);
                            e[1] = in(1) && !in(0) && !in(2);
                        }
                    } else if (extra == 1) {
                        // Plane 3 comes first, then plane 0, then a, then bb.
                        e[3] = in(3);
                        e[0] = in(0) && !in(3);
                        const int a = gridWins ? 1 : 2, bb = gridWins ? 2 : 1;
                        // Testing the input of a is enough: where a itself loses its pixel, plane
                        // 3 or plane 0 has it, and bb loses it as well.
                        e[bb] = in(bb) && !e[0] && !in(3) && !in(a);
                        e[a] = in(a) && !in(3) && !e[0];
                    } else {
                        // Earlier planes win: model, then each extra material
                        // in order, over both support planes.
                        e[0] = in(0);
                        e[3] = in(3) && !in(0);
                        e[4] = in(4) && !in(0) && !e[3];
                        e[1] = in(1) && !in(0) && !e[3] && !e[4];
                        // Planes 1 and 2 are not settled against each other here, so a pixel set
                        // in just those two stays in both, and gridWins makes no difference.
                        e[2] = in(2) && !in(0) && !e[3] && !e[4];
                    }
                    // With one extra, six planes are allocated but the rules cover the first four;
                    // with two, the first five.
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

} // namespace layer_planes_test
