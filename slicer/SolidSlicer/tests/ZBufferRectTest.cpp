/*
 * Tests how a layer is reduced to bands of material rows and a right edge, first with GetSliceRect
 * on hand-made bitmaps, then with SliceRect on a Z-buffer, and how StoreZBufBmp lays out a BMP
 * file. The first row and ends[0] carry the scan limits in and the answer out, so they have to be
 * set again before an independent call. The summary test collects its answers from the layer
 * masks, then calls SummariseUpper and asks the same questions again. The BMP tests point TMPDIR
 * at a temporary folder and check the stored bytes at their header offsets.
 */
#include "MeshFixtures.h"
#include "SolidSlicer/SliceRect.h"
#include "SolidSlicer/ZBufBmp.h"
#include "ZBuffer.h"
#include "ZBufferTestFrames.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <vector>

namespace z_buffer_rect_test {

namespace {

constexpr int kRowBytes = 4; // 32 pixels a row

// A bitmap of `rows` rows with pixel `col` set in every listed row range.
std::vector<uint8_t> Rows(int rows, std::vector<std::pair<int, int>> ranges, int col = 5) {
    // Pixels are packed with the leftmost in the top bit: column 17 is byte 2, mask 0x80 >> 1 =
    // 0x40.
    std::vector<uint8_t> bits(std::size_t(rows) * kRowBytes, 0);
    for (auto [from, to] : ranges)
        for (int r = from; r <= to; ++r)
            bits[r * kRowBytes + col / 8] |= uint8_t(0x80 >> (col % 8));
    return bits;
}

// firstIn and lastIn bound the scan, and a lastIn of 0 leaves it open to the bitmap's end. Where
// result is 0, the -7 entries for first and right are not read from the table, since the test then
// compares with the values it passed in.
struct RectCase {
    const char* name;
    std::vector<std::pair<int, int>> material;
    int col, gap, firstIn, lastIn;
    int result, first, right;
    std::vector<int32_t> starts, ends; // bands 1.. and 0..
};

TEST(SliceRect, RowsBandsAndWidth) {
    // A band ends once at least gap empty rows follow it. With gap 2, blocks 10..20 and 22..30
    // have one empty row between them and stay one band, while 10..20 and 23..30 have two and
    // split. The right edge is rounded up to a whole byte: column 17 gives (17 / 8 + 1) * 8 = 24.
    const RectCase cases[] = {
        {"empty", {}, 5, 0, 0, 0, 0, -7, -7, {}, {0}},
        {"one_block", {{10, 20}}, 17, 0, 0, 0, 1, 10, 24, {}, {20}},
        {"short_break_continues", {{10, 20}, {22, 30}}, 5, 2, 0, 0, 1, 10, 8, {}, {30}},
        {"long_break_splits", {{10, 20}, {23, 30}}, 5, 2, 0, 0, 1, 10, 8, {23}, {20, 30}},
        {"gap_0_never_splits", {{10, 20}, {23, 30}}, 31, 0, 0, 0, 1, 10, 32, {}, {30}},
        {"scan_from_a_row", {{10, 20}}, 5, 0, 15, 0, 1, 15, 8, {}, {20}},
        {"scan_up_to_a_row", {{10, 20}}, 5, 0, 0, 12, 1, 10, 8, {}, {12}},
        {"nothing_after_the_first_row", {{10, 20}}, 5, 0, 25, 0, 0, -7, -7, {}, {0}},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bits = Rows(40, c.material, c.col);
        int32_t first = c.firstIn, right = -7;
        // The -1 fill marks slots the call has not written, which the last check of the loop
        // relies on.
        std::vector<int32_t> starts(kMaxSliceBands + 1, -1), ends(kMaxSliceBands, 0);
        ends[0] = c.lastIn;
        const int result = GetSliceRect(first, starts.data(), right, ends.data(), c.gap,
                                        bits.data(), kRowBytes, int32_t(bits.size()));
        EXPECT_EQ(result, c.result);
        if (result == 0) {
            EXPECT_EQ(first, c.firstIn); // untouched
            EXPECT_EQ(right, -7);
            continue;
        }
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(right, c.right);
        // There is one more end than starts, because the start of band 0 comes back in first.
        for (std::size_t j = 0; j < c.ends.size(); ++j)
            EXPECT_EQ(ends[j], c.ends[j]) << "band " << j;
        for (std::size_t j = 0; j < c.starts.size(); ++j)
            EXPECT_EQ(starts[j + 1], c.starts[j]) << "band " << j + 1;
        EXPECT_EQ(starts[c.starts.size() + 1], -1);
    }
}

TEST(SliceRect, BandsBeyondTheCallersArraysJoinTheLast) {
    // 25 blocks of two rows, three empty rows apart.
    std::vector<std::pair<int, int>> blocks;
    // Block k covers rows 5k and 5k + 1, so the last is 120..121. The three empty rows after each
    // block exceed the gap of 2, so every block would be a band of its own if the arrays had room.
    for (int k = 0; k < 25; ++k)
        blocks.push_back({5 * k, 5 * k + 1});
    const std::vector<uint8_t> bits = Rows(130, blocks);
    int32_t first = 0, right = 0;
    // The arrays are longer than the limit so that a write past it lands on a -1 and is seen,
    // rather than running out of bounds.
    std::vector<int32_t> starts(kMaxSliceBands + 3, -1), ends(kMaxSliceBands + 2, -1);
    // ends[0] is an input, so the -1 of the fill must be replaced by 0, which scans to the last
    // row.
    ends[0] = 0;
    ASSERT_EQ(GetSliceRect(first, starts.data(), right, ends.data(), 2, bits.data(), kRowBytes,
                           int32_t(bits.size())),
              1);
    for (int j = 0; j + 1 < kMaxSliceBands; ++j)
        EXPECT_EQ(ends[j], 5 * j + 1) << j;
    EXPECT_EQ(starts[kMaxSliceBands - 1], 5 * (kMaxSliceBands - 1));
    EXPECT_EQ(ends[kMaxSliceBands - 1], 5 * 24 + 1); // the rest joined the last band
    EXPECT_EQ(starts[kMaxSliceBands], -1);
    EXPECT_EQ(ends[kMaxSliceBands], -1);
}

TEST(SliceRect, ZBufferLayerRectangle) {
    auto z = zbuftest::Frame(64, 40, 0.5, 0.5, 0.25, 30);
    zbuftest::Fill(z->m_pUpper.get(), 64, 5, 12, 3, 20, 8);   // 8 layers
    zbuftest::Fill(z->m_pUpper.get(), 64, 20, 25, 3, 40, 16); // 16 layers
    int32_t first = 0, right = 0;
    int32_t starts[kMaxSliceBands + 1] = {}, ends[kMaxSliceBands] = {};
    // Height 1.0 over layers of 0.25 is layer 4, which both blocks reach. The empty rows 13..19
    // between them exceed the gap of 1, giving two bands.
    ASSERT_TRUE(z->SliceRect(first, starts, right, ends, 1.0f, 1)); // layer 4
    EXPECT_EQ(first, 5);
    EXPECT_EQ(ends[0], 12);
    EXPECT_EQ(starts[1], 20);
    EXPECT_EQ(ends[1], 25);
    EXPECT_EQ(right, 48); // column 40 lies in byte 5
    // The previous call left 5 and 12 here. Kept as limits, they would end the scan at row 12,
    // before the block at row 20 that alone reaches layer 12.
    first = 0;
    ends[0] = 0;
    ASSERT_TRUE(z->SliceRect(first, starts, right, ends, 3.0f, 0)); // layer 12
    EXPECT_EQ(first, 20);
    EXPECT_FALSE(z->SliceRect(first, starts, right, ends, 5.0f, 0));  // above the material
    EXPECT_FALSE(z->SliceRect(first, starts, right, ends, 7.75f, 0)); // layer 31 > 30
}

// What a layer's rectangle gives, to compare two ways of finding it.
struct RectAnswer {
    bool found = false;
    int32_t first = 0, right = 0;
    std::vector<int32_t> starts, ends;
    // Compares the whole arrays, unused slots included, so two answers also differ if one of them
    // wrote a band too many.
    bool operator==(const RectAnswer&) const = default;
};

RectAnswer AskRect(const CZBuffer& z, float height, int gap, int32_t firstIn, int32_t lastIn) {
    RectAnswer a;
    a.first = firstIn;
    // A value no rectangle gives, so it shows whether a call that found nothing left the right
    // edge alone.
    a.right = -7;
    a.starts.assign(kMaxSliceBands + 1, -1);
    a.ends.assign(kMaxSliceBands, -1);
    a.ends[0] = lastIn;
    a.found = z.SliceRect(a.first, a.starts.data(), a.right, a.ends.data(), height, gap);
    return a;
}

// The rectangles read through the upper map's summary against those of the
// layer masks, on maps of scattered blocks, lone cells and empty rows, at
// every layer and below the bottom, with the scan bounded or not; and the
// column volumes through the summary against those of every cell. One map
// holds cells the masks read as negative heights.
TEST(SliceRect, ZBufferSummaryAgreesWithTheLayerMasks) {
    // A highCell of 40000 is above 32767, so read as a signed 16-bit number it is 40000 - 65536 =
    // -25536.
    struct MapCase {
        const char* name;
        int width, height, layers;
        uint16_t highCell; // a cell set this high (0: none)
    };
    const MapCase maps[] = {{"three_runs", 96, 50, 40, 0},
                            {"one_run", 32, 21, 12, 0},
                            {"many_bands", 160, 90, 60, 0},
                            {"signed_heights", 96, 40, 40, 40000}};
    // The fixed seed makes the maps repeatable. One generator serves all cases in turn, so adding
    // or reordering a case changes the maps after it.
    std::mt19937 random(7);
    for (const MapCase& m : maps) {
        SCOPED_TRACE(m.name);
        const double layer = 0.25;
        auto z = zbuftest::Frame(m.width, m.height, 0.5, 0.5, layer, m.layers);
        uint16_t* cells = z->m_pUpper.get();
        for (int k = 0; k < 14; ++k) {
            const int r0 = int(random() % unsigned(m.height)),
                      c0 = int(random() % unsigned(m.width));
            const int r1 = std::min(m.height - 1, r0 + int(random() % 6));
            const int c1 = std::min(m.width - 1, c0 + int(random() % 40));
            zbuftest::Fill(cells, m.width, r0, r1, c0, c1,
                           uint16_t(1 + random() % unsigned(m.layers)));
        }
        // Lone cells may be 0, unlike the blocks, so they can also punch holes into a block.
        for (int k = 0; k < 20; ++k)
            cells[random() % unsigned(m.width * m.height)] =
                uint16_t(random() % unsigned(m.layers + 1));
        // Set after the random cells so that none of them can overwrite it. The index means row 3,
        // column 40 only while the map is wider than 40.
        if (m.highCell)
            cells[std::size_t(m.width) * 3 + 40] = m.highCell;
        struct Ask {
            float height;
            int gap;
            int32_t firstIn, lastIn;
        };
        std::vector<Ask> asks;
        // Heights lie in the middle of a layer, (n + 0.5) * 0.25, so rounding cannot move them to
        // a neighbour: n = -1 gives -0.125, below the bottom. The row limits include negative ones
        // and a start just past the last row.
        for (int n = -2; n <= m.layers + 1; ++n)
            for (int gap : {0, 1, 3})
                for (auto [firstIn, lastIn] :
                     {std::pair{0, 0}, {9, 0}, {0, 17}, {5, 12}, {-3, 0}, {0, -1}, {m.height, 0}})
                    asks.push_back({float((n + 0.5) * layer), gap, firstIn, lastIn});
        // These answers must be taken before SummariseUpper, as later calls go through the summary
        // and would leave nothing to compare with.
        std::vector<RectAnswer> masks;
        for (const Ask& a : asks)
            masks.push_back(AskRect(*z, a.height, a.gap, a.firstIn, a.lastIn));
        // The column volumes between heights (0 to 0: whole) read every cell
        // without the summary and only its runs with it.
        const std::pair<double, double> slabs[] = {{0, 0},     {0, 2.5},   {1.0, 4.0}, {3.0, 3.0},
                                                   {5.0, 1.0}, {2.6, 100}, {-1, 0.3}};
        // The slabs include an empty one, a reversed one, and ones that start below the bottom,
        // reach past the top or cut through a layer (2.6 / 0.25 = 10.4).
        std::vector<double> volumes;
        for (auto [z0, z1] : slabs) {
            float out = -1;
            volumes.push_back(z->VolumeBetween(out, z0, z1));
        }
        z->SummariseUpper();
        for (std::size_t i = 0; i < std::size(slabs); ++i) {
            float out = -1;
            // Compared exactly, without a tolerance, so both ways have to arrive at the same
            // number. The -1 in out shows that the call really writes its 0.
            EXPECT_EQ(z->VolumeBetween(out, slabs[i].first, slabs[i].second), volumes[i])
                << "from " << slabs[i].first << " to " << slabs[i].second;
            EXPECT_EQ(out, 0);
        }
        // Guards against a comparison of nothing with nothing: the map has volume, and the summary
        // exists before the rectangles are asked for again.
        EXPECT_GT(volumes[0], 0);
        ASSERT_NE(z->UpperRunMax(), nullptr);
        int found = 0;
        for (std::size_t i = 0; i < asks.size(); ++i) {
            const Ask& a = asks[i];
            SCOPED_TRACE(testing::Message() << "z " << a.height << " gap " << a.gap << " rows "
                                            << a.firstIn << ".." << a.lastIn);
            EXPECT_TRUE(AskRect(*z, a.height, a.gap, a.firstIn, a.lastIn) == masks[i]);
            found += masks[i].found;
        }
        EXPECT_GT(found, int(asks.size()) / 4); // most layers hold something
    }
}

// A file that cannot be opened gives an empty vector, which the size checks of the callers then
// report.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Copies the bytes because header fields such as the one at offset 2 are not aligned. It does not
// check the range, so the file's size has to be asserted first.
uint32_t U32(const std::vector<uint8_t>& b, std::size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(ZBufBmp, SixteenBitMapWithBitFields) {
    fixtures::TempDir dir;
    setenv("TMPDIR", dir.Root().c_str(), 1);
    std::vector<uint16_t> map(32 * 3);
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] = uint16_t(i * 3);
    struct Case {
        int maxValue;
        uint32_t red, green, blue;
    };
    // For 300 the highest bit, 256, is red, the eight bits below it are green, and the upper one
    // of those is also blue; 0x8000 follows the same pattern. For 100 green takes bits 0..6, while
    // red and blue get bits that values up to 100 never set.
    const Case cases[] = {{300, 1u << 8, 0xFF, 1u << 7},
                          {0x8000, 1u << 15, 0x7F80, 1u << 14},
                          {100, 0x0F00, 0x7F, 0xF000},
                          {1, 0x0F00, 0x1, 0xF000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxValue);
        ASSERT_EQ(StoreZBufBmp("ZBuf.bmp", map.data(), 2, c.maxValue, 32, 3), 1);
        const std::vector<uint8_t> f = ReadAll(dir.Path("ZBuf.bmp"));
        // 14 bytes of file header, 40 of info header and 12 for the three masks make 66. Rows of
        // 64 bytes need no padding to a multiple of four.
        ASSERT_EQ(f.size(), 66u + 2 * 32 * 3);
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        EXPECT_EQ(U32(f, 2), f.size());
        EXPECT_EQ(U32(f, 10), 66u);
        EXPECT_EQ(U32(f, 14), 40u);
        EXPECT_EQ(U32(f, 18), 32u);
        EXPECT_EQ(U32(f, 22), 3u);
        EXPECT_EQ(f[28], 16);
        EXPECT_EQ(U32(f, 30), 3u); // bit fields
        EXPECT_EQ(U32(f, 34), 2u * 32 * 3);
        EXPECT_EQ(U32(f, 54), c.red);
        EXPECT_EQ(U32(f, 58), c.green);
        EXPECT_EQ(U32(f, 62), c.blue);
        // The cells are stored unscaled and in map order; only the masks depend on the highest
        // value.
        EXPECT_EQ(std::memcmp(f.data() + 66, map.data(), 2 * 32 * 3), 0);
    }
    unsetenv("TMPDIR");
}

TEST(ZBufBmp, EightBitImageWithItsPalette) {
    fixtures::TempDir dir;
    setenv("TMPDIR", dir.Root().c_str(), 1);
    std::vector<uint8_t> image(8 * 2, 7);
    ASSERT_EQ(StoreZBufBmp("levels.bmp", image.data(), 1, 10, 8, 2), 1);
    const std::vector<uint8_t> f = ReadAll(dir.Path("levels.bmp"));
    // 14 + 40 header bytes and 256 palette entries of 4 bytes make 1078.
    ASSERT_EQ(f.size(), 1078u + 16);
    EXPECT_EQ(U32(f, 10), 1078u);
    EXPECT_EQ(f[28], 8);
    EXPECT_EQ(U32(f, 30), 0u);
    auto entry = [&](int i) { return U32(f, 54 + 4 * i); };
    EXPECT_EQ(entry(0), 0u);
    // Blue, green, red, 0 with green 25 (i - 1) modulo 256 and red 255 - green.
    EXPECT_EQ(entry(1), 0x00FF0000u);
    // Entry 2 has green 25 = 0x19 and red 230 = 0xE6. Blue is the first byte in the file and so
    // the lowest one of the number.
    EXPECT_EQ(entry(2), 0x00E61900u);
    EXPECT_EQ(entry(12), 0x00EC1300u); // 275 wraps to 19
    // The last entry is black and outside the formula, which would give green 25 * 254 modulo 256
    // = 206.
    EXPECT_EQ(entry(255), 0u);
    EXPECT_EQ(f[1078], 7);
    // A name that leads out of the folder and an element size of 3 are both refused with 0, while
    // a highest value of 0 is accepted.
    EXPECT_EQ(StoreZBufBmp("../escape.bmp", image.data(), 1, 10, 8, 2), 0);
    EXPECT_EQ(StoreZBufBmp("x.bmp", image.data(), 3, 10, 8, 2), 0);
    EXPECT_EQ(StoreZBufBmp("zero.bmp", image.data(), 1, 0, 8, 2), 1);
    unsetenv("TMPDIR");
}

} // namespace

} // namespace z_buffer_rect_test
