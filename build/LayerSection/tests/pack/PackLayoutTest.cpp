// Footprints and the layout raster's search, on bitmaps small enough to work
// out by hand; every packed layout is checked by intersecting the placed
// footprints pairwise, pixel by pixel.
#include "pack/PackLayout.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace pack_layout_test {

namespace {

// A bitmap from rows of 'X' and '.', in the plane convention.
std::vector<uint8_t> Plane(const std::vector<std::string>& rows, int& width) {
    width = int(rows.front().size());
    const int rowBytes = PlaneRowBytes(width);
    std::vector<uint8_t> bits(std::size_t(rowBytes) * rows.size(), 0);
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (int x = 0; x < width; ++x)
            if (rows[y][std::size_t(x)] == 'X')
                bits[y * std::size_t(rowBytes) + std::size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    return bits;
}

std::vector<std::string> Rows(const FootprintBits& f) {
    std::vector<std::string> out;
    for (int y = 0; y < f.rows; ++y) {
        std::string row;
        for (int x = 0; x < f.width; ++x)
            row += f.Get(x, y) ? 'X' : '.';
        out.push_back(row);
    }
    return out;
}

std::array<FootprintBits, 4> Footprints(const std::vector<std::string>& rows, int grow = 0) {
    int width = 0;
    const std::vector<uint8_t> bits = Plane(rows, width);
    return BuildFootprints(bits.data(), width, int(rows.size()), grow, grow);
}

PackItem Item(const std::vector<std::string>& rows, float top = 1, bool turns = true) {
    PackItem item;
    item.footprints = Footprints(rows);
    if (!turns)
        for (int k = 1; k < 4; ++k)
            item.footprints[std::size_t(k)] = FootprintBits{};
    item.boxWidth = item.footprints[0].width;
    item.boxDepth = item.footprints[0].rows;
    item.top = top;
    return item;
}

PackItem Block(int w, int h, float top = 1, bool turns = false) {
    return Item(std::vector<std::string>(std::size_t(h), std::string(std::size_t(w), 'X')), top,
                turns);
}

// The independent check of a layout: inside the raster, and no pixel of the
// tray under two placed footprints.
void ExpectDisjointInside(const std::vector<PackItem>& items, int width, int height) {
    std::vector<int> owner(std::size_t(width) * std::size_t(height), -1);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const PackItem& item = items[i];
        if (!item.placed)
            continue;
        const FootprintBits& f = item.Footprint();
        for (int y = 0; y < f.rows; ++y)
            for (int x = 0; x < f.width; ++x) {
                if (!f.Get(x, y))
                    continue;
                const int tx = item.x + x, ty = item.y + y;
                ASSERT_TRUE(tx >= 0 && tx < width && ty >= 0 && ty < height)
                    << "item " << i << " leaves the raster at " << tx << "," << ty;
                int& o = owner[std::size_t(ty) * std::size_t(width) + std::size_t(tx)];
                ASSERT_EQ(o, -1) << "items " << o << " and " << i << " meet at " << tx << "," << ty;
                o = int(i);
            }
    }
}

TEST(Footprints, TurnCounterClockwiseAndGrow) {
    // An L of three pixels in a larger, partly empty plane: cropped first.
    const auto f = Footprints({".....", "X....", "XX...", "....."});
    using R = std::vector<std::string>;
    EXPECT_EQ(Rows(f[0]), (R{"X.", "XX"}));
    EXPECT_EQ(Rows(f[1]), (R{"XX", "X."}));
    EXPECT_EQ(Rows(f[2]), (R{"XX", ".X"}));
    EXPECT_EQ(Rows(f[3]), (R{".X", "XX"}));
    EXPECT_EQ(f[0].originX, 0);
    EXPECT_EQ(f[0].originY, 1);
    EXPECT_EQ(f[0].referenceRow, 1);
    EXPECT_EQ(f[0].spans[1], (RowSpan{0, 1}));
    EXPECT_EQ(f[0].spans[0], (RowSpan{0, 0}));
    // Four quarter turns are the footprint again.
    EXPECT_EQ(Rows(TurnFootprint(f[3])), Rows(f[0]));

    // Grown by one pixel: every pixel covers the 3 x 3 square around it.
    const auto g = Footprints({"X.", "XX"}, 1);
    EXPECT_EQ(Rows(g[0]), (R{"XXX.", "XXXX", "XXXX", "XXXX"}));
    EXPECT_EQ(g[0].marginLeft, 1);
    EXPECT_EQ(g[0].originX, -1);
    EXPECT_EQ(g[0].referenceRow, 1);
}

TEST(Footprints, LongestRunAndExtentOfARow) {
    const auto f = Footprints({"XX.XXX.X"});
    EXPECT_EQ(f[0].spans[0], (RowSpan{3, 5}));
    EXPECT_EQ(f[0].extents[0], (RowSpan{0, 7}));
    EXPECT_TRUE(Footprints({"...", "..."})[0].IsEmpty());
}

TEST(PackLayout, OneModelGoesToTheBottomLeftCorner) {
    std::vector<PackItem> items{Block(4, 3)};
    const PackOutcome out = PackItems(items, 16, 8, false, {}, {});
    EXPECT_EQ(out.placed, 1);
    EXPECT_TRUE(items[0].placed);
    EXPECT_EQ(items[0].Rect(), (PixelRect{0, 5, 4, 8}));
}

TEST(PackLayout, HandWorkedFirstFit) {
    // 16 x 8 raster, no pass bands. The first block fills the bottom-left
    // corner; the second finds the free run beside it (one pixel left free
    // next to the first) once the X limit has grown past the used width; a
    // block as wide as the raster goes above both.
    CPackLayout layout(16, 8, {});
    layout.Reset(3);
    PackItem a = Block(4, 4), b = Block(4, 4), c = Block(16, 2);
    PixelRect r;
    ASSERT_TRUE(layout.FindPlace(a, {}, false, false, r));
    EXPECT_EQ(r, (PixelRect{0, 4, 4, 8}));
    EXPECT_FALSE(layout.Commit(a, r));
    EXPECT_EQ(layout.Runs(4), (std::vector<FreeRun>{{5, 16}}));
    ASSERT_TRUE(layout.FindPlace(b, layout.Used(), false, false, r));
    EXPECT_EQ(r, (PixelRect{5, 4, 9, 8}));
    layout.Commit(b, r);
    EXPECT_EQ(layout.Runs(7), (std::vector<FreeRun>{{10, 16}}));
    ASSERT_TRUE(layout.FindPlace(c, layout.Used(), false, false, r));
    EXPECT_EQ(r, (PixelRect{0, 2, 16, 4}));
    layout.Commit(c, r);
    EXPECT_EQ(layout.Placed(), 3);
    EXPECT_EQ(layout.Used(), (PixelRect{0, 2, 16, 8}));
    // Nothing 8 wide and 3 high fits any more: seven columns are left
    // beside the two blocks and two rows above.
    PackItem d = Block(8, 3);
    EXPECT_FALSE(layout.FindPlace(d, layout.Used(), false, false, r));
    ExpectDisjointInside({a, b, c}, 16, 8);
}

TEST(PackLayout, PocketOverlapOfTheHighParts) {
    // The window: the first 4 columns and the last 3 rows of the bitmap.
    int width = 0;
    const auto bits = Plane({"XXXXXX", "X.....", "......", "..X...", ".....X"}, width);
    const PocketOverlap o = FindPocketOverlap(bits.data(), width, 5, 4, 3);
    EXPECT_EQ(o.column, 2);
    EXPECT_EQ(o.depth, 2);
    const PocketOffsets d = OffsetsOf(o, 4, 3);
    EXPECT_EQ(d.dx, 3);
    EXPECT_EQ(d.dy, 2);
    // Nothing in the window: a pixel's room either way.
    const auto none = Plane({"XXXXXX", "......", "......"}, width);
    const PocketOverlap n = FindPocketOverlap(none.data(), width, 3, 4, 2);
    EXPECT_EQ(n.column, 4);
    EXPECT_EQ(n.depth, 2);
    EXPECT_EQ(OffsetsOf(n, 4, 2).dx, 1);
    EXPECT_EQ(OffsetsOf(n, 4, 2).dy, 1);
    // The high parts in each footprint's frame turn with the footprint.
    const auto grown = Footprints({"XX.", "XXX"});
    const auto high = Plane({"...", "..X"}, width);
    const auto frames = PocketFrames(high.data(), width, 2, grown[0], 0, 0);
    using R = std::vector<std::string>;
    EXPECT_EQ(Rows(frames[0]), (R{"...", "..X"}));
    EXPECT_EQ(Rows(frames[1]), (R{"..", "..", "X."}));
}

TEST(PackLayout, HandWorkedPocket) {
    // 16 x 8 raster with a pocket of 4 x 3 pixels at the corner filled first.
    // Blocks whose parts reach above the pocket keep out of it.
    CPackLayout layout(16, 8, {});
    layout.SetPocket(4, 3);
    layout.Reset(4);
    PackItem high = Block(3, 2), high2 = Block(3, 2), high3 = Block(3, 2), low = Block(3, 2);
    for (PackItem* item : {&high, &high2, &high3})
        item->pocket.fill({4, 3});
    PixelRect r;
    // The first goes beside the pocket.
    ASSERT_TRUE(layout.Fit(high, 16, 8, 0, r));
    EXPECT_EQ(r, (PixelRect{4, 6, 7, 8}));
    layout.Commit(high, r);
    // The next high one beside it, not in the pocket.
    ASSERT_TRUE(layout.Fit(high2, 16, 8, 0, r));
    EXPECT_EQ(r, (PixelRect{8, 6, 11, 8}));
    // Limited to the first seven columns: above the first, clear of the
    // pocket's rows.
    ASSERT_TRUE(layout.Fit(high3, 7, 8, 0, r));
    EXPECT_EQ(r, (PixelRect{4, 4, 7, 6}));

    // First placements: a low block in the pocket's corner; a model mostly
    // in the pocket's rows beside it, or in front of it when the limit leaves
    // no room beside.
    CPackLayout first(16, 8, {});
    first.SetPocket(4, 3);
    first.Reset(2);
    ASSERT_TRUE(first.Fit(low, 16, 8, 0, r));
    EXPECT_EQ(r, (PixelRect{0, 6, 3, 8}));
    ASSERT_TRUE(first.Fit(high, 6, 8, 0, r));
    EXPECT_EQ(r, (PixelRect{0, 3, 3, 5}));
    PackItem shallow = Block(3, 2);
    shallow.pocket.fill({4, 1});
    ASSERT_TRUE(first.Fit(shallow, 16, 8, 0, r));
    EXPECT_EQ(r, (PixelRect{0, 5, 3, 7}));
    // Too large: wider than the room beside the pocket and deeper than the
    // room in front of it.
    std::vector<PackItem> items{Block(13, 6)};
    items[0].pocket.fill({4, 3});
    EXPECT_EQ(PackItems(items, 16, 8, 4, 3, false, {}, {}).tooLarge, 1);
}

TEST(PackLayout, PassCheck) {
    // Passes of two rows: a block 4 wide and 2 deep already placed needs one
    // pass; a 2 x 4 model standing up needs two on its own, lying down one.
    PassGeometry pass;
    pass.nozzles = 2;
    EXPECT_EQ(pass.Passes(0), 0);
    EXPECT_EQ(pass.Passes(1), 1);
    EXPECT_EQ(pass.Passes(2), 1);
    EXPECT_EQ(pass.Passes(3), 2);
    CPackLayout layout(16, 8, pass);
    layout.Reset(2);
    std::vector<PackItem> items{Block(4, 2, 3), Block(2, 4, 2, true)};
    PixelRect r;
    ASSERT_TRUE(layout.FindPlace(items[0], {}, false, false, r));
    layout.Commit(items[0], r);
    PackItem& model = items[1];
    EXPECT_TRUE(layout.AddsPasses(model, items));
    model.Rotate90();
    EXPECT_FALSE(layout.AddsPasses(model, items));
    // Above the placed block's top (3 mm) nothing else is printed: a model
    // reaching higher needs passes of its own there.
    model.top = 4;
    EXPECT_TRUE(layout.AddsPasses(model, items));
    // Without pass bands there is nothing to add.
    CPackLayout plain(16, 8, {});
    plain.Reset(2);
    EXPECT_FALSE(plain.AddsPasses(model, items));
}

TEST(PackLayout, CollisionTestShiftsAcrossBytes) {
    CPackLayout layout(32, 4, {});
    layout.Reset(2);
    PackItem a = Block(3, 2);
    layout.Commit(a, {10, 0, 13, 2}); // pixels 10-12 of rows 0 and 1
    const PackItem pair = Block(2, 1);
    const FootprintBits& f = pair.Footprint();
    EXPECT_FALSE(layout.Collides(f, 8, 0));  // pixels 8, 9
    EXPECT_TRUE(layout.Collides(f, 9, 0));   // 9, 10
    EXPECT_TRUE(layout.Collides(f, 12, 1));  // 12, 13
    EXPECT_FALSE(layout.Collides(f, 13, 1)); // 13, 14
    EXPECT_FALSE(layout.Collides(f, 12, 2)); // below the block
    EXPECT_TRUE(layout.Collides(f, 31, 0));  // leaves the raster on the right
    EXPECT_TRUE(layout.Collides(f, 0, 4));   // and at the bottom
}

TEST(PackLayout, OrientationBelowTheRowLimit) {
    PackItem tall = Block(2, 6, 1, true);
    tall.ChooseOrientation(4, false);
    EXPECT_EQ(tall.angle % 2, 1); // lies down: 2 rows
    EXPECT_LT(tall.Height(), 4);
    EXPECT_EQ(tall.cachedOrientation, tall.angle);
    // No orientation is below the limit: it stays at 0 degrees.
    PackItem none = Block(2, 6, 1, true);
    none.ChooseOrientation(2, false);
    EXPECT_EQ(none.angle, 0);
    // With one footprint only a tall model lies down once.
    PackItem single = Block(2, 6, 1, false);
    single.ChooseOrientation(4, false);
    EXPECT_EQ(single.angle, 1);
}

TEST(PackLayout, TooLargeModelsStayUnplaced) {
    std::vector<PackItem> items{Block(4, 4), Block(20, 2), Block(3, 3)};
    items[2].tooLarge = true; // marked by the preparation
    const PackOutcome out = PackItems(items, 16, 8, false, {}, {});
    EXPECT_EQ(out.placed, 1);
    EXPECT_EQ(out.tooLarge, 2);
    EXPECT_TRUE(items[0].placed);
    EXPECT_FALSE(items[1].placed);
    EXPECT_FALSE(items[2].placed);
}

TEST(PackLayout, LaterAttemptsWinOnlyWhenFaster) {
    // Equal times keep the first attempt's layout; a time that falls with
    // every attempt keeps the last one.
    for (const bool falling : {false, true}) {
        std::vector<std::vector<PackItem>> seen;
        const LayoutTimeFunction time = [&](const std::vector<PackItem>& items, const PixelRect&) {
            seen.push_back(items);
            return falling ? 100.0 - double(seen.size()) : 50.0;
        };
        std::vector<PackItem> items{Block(5, 3, 3), Block(4, 4, 2), Block(6, 2, 1), Block(3, 3, 4)};
        const PackOutcome out = PackItems(items, 12, 10, true, {}, time);
        ASSERT_EQ(out.placed, 4);
        ASSERT_EQ(out.attempts, 4);
        ASSERT_EQ(seen.size(), 4u);
        const std::vector<PackItem>& kept = falling ? seen.back() : seen.front();
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].Rect(), kept[i].Rect()) << "item " << i << " falling " << falling;
            EXPECT_EQ(items[i].angle, kept[i].angle);
        }
        EXPECT_EQ(out.timeS, falling ? 96.0 : 50.0);
        ExpectDisjointInside(items, 12, 10);
    }
}

TEST(PackLayout, RandomShapesNeverMeet) {
    // Random blocks, Ls and crosses, some turned, on a small raster with pass
    // bands: whatever is placed is inside and alone.
    std::mt19937 random(7);
    const std::vector<std::vector<std::string>> shapes{{"XXXX", "X...", "X..."},
                                                       {".X.", "XXX", ".X."},
                                                       {"XX", "XX", "XX", "XX", "XX"},
                                                       {"XXXXXXX"},
                                                       {"X..X", "XXXX"},
                                                       {"X"}};
    for (int round = 0; round < 6; ++round) {
        std::vector<PackItem> items;
        const int n = 12 + round * 3;
        for (int i = 0; i < n; ++i) {
            PackItem item = Item(shapes[random() % shapes.size()], float(random() % 20), round % 2);
            items.push_back(std::move(item));
        }
        PassGeometry pass;
        pass.nozzles = 6;
        pass.scatter = 2;
        const PackOutcome out = PackItems(items, 24 + round * 2, 16, round % 2, pass,
                                          [](const std::vector<PackItem>&, const PixelRect& used) {
                                              return double(used.Width()) * used.Height();
                                          });
        EXPECT_GT(out.placed, 0);
        int placed = 0;
        for (const PackItem& item : items)
            placed += item.placed ? 1 : 0;
        EXPECT_EQ(placed, out.placed);
        ExpectDisjointInside(items, 24 + round * 2, 16);
    }
}

TEST(PackLayout, PassBoundaries) {
    PassGeometry pass;
    pass.nozzles = 96;
    EXPECT_EQ(pass.BandRows(0), 96);
    EXPECT_EQ(pass.BandRows(96), 192);
    pass.ratio = 2; // two print rows a raster row
    EXPECT_EQ(pass.BandRows(10), 48);
}

} // namespace

} // namespace pack_layout_test
