#include "MeshFixtures.h"
#include "SlcWriter.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/ProcessState.h"
#include "SolidSlicer/SLCDatabase.h"
#include "SolidSlicer/SliceProperties.h"
#include "ZBuffer.h"
#include "ZBufferTestFrames.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace z_buffer_support_test {

namespace {

using zbuftest::Fill;
using zbuftest::Frame;

// A frame with an upper map and an owned lower map, both zero.
std::unique_ptr<CZBuffer> SupportFrame(int w, int h, double pixel, double t, int layers) {
    auto z = Frame(w, h, pixel, pixel, t, layers);
    z->m_pLowerOwned = std::make_unique<uint16_t[]>(std::size_t(w) * h);
    z->m_pLower = z->m_pLowerOwned.get();
    return z;
}

std::vector<uint16_t> CopySupportDepths(const uint16_t* map, const CZBuffer& z) {
    return std::vector<uint16_t>(map, map + std::size_t(z.m_Width) * z.m_Height);
}

TEST(ZBufferSupport, StampProfiles) {
    EXPECT_EQ(CZBuffer::PlainProfile(7, 7), (std::vector<int>{0, 4, 5, 6, 6, 7, 7, 7}));
    EXPECT_EQ(CZBuffer::PlainProfile(6, 3), (std::vector<int>{0, 4, 6, 6}));
    EXPECT_EQ(CZBuffer::InnerEdgeProfile(1.0, 3), (std::vector<int>{2, 2, 3, 3}));
    EXPECT_EQ(CZBuffer::InnerEdgeProfile(2.0, 2), (std::vector<int>{3, 3, 4}));
}

TEST(ZBufferSupport, HeightListsHoldRimCellsInScanOrder) {
    auto z = Frame(32, 8, 1, 1, 1, 9);
    uint16_t* m = z->m_pUpper.get();
    Fill(m, 32, 1, 5, 2, 6, 4); // a 5 x 5 plateau of 4: its middle 3 x 3 are plateau cells
    m[3 * 32 + 20] = 9;
    m[4 * 32 + 21] = 12; // above the layer count: the table reaches it
    CZBuffer::HeightLists lists;
    int64_t total = 0;
    z->BuildHeightLists(m, lists, total, 1, 1);
    ASSERT_EQ(lists.size(), 13u);
    EXPECT_EQ(total, 16 + 1 + 1);
    ASSERT_TRUE(lists[12]);
    EXPECT_EQ((*lists[12])[0].col, 21);
    ASSERT_TRUE(lists[4]);
    ASSERT_EQ(lists[4]->Count(), 16);
    // Rows from the lowest up, each from its highest column down.
    EXPECT_EQ((*lists[4])[0].row, 1);
    EXPECT_EQ((*lists[4])[0].col, 6);
    EXPECT_EQ((*lists[4])[4].row, 1);
    EXPECT_EQ((*lists[4])[4].col, 2);
    EXPECT_EQ((*lists[4])[5].row, 2);
    EXPECT_EQ((*lists[4])[5].col, 6);
    EXPECT_EQ((*lists[4])[6].col, 2);
    EXPECT_FALSE(lists[3]);
    ASSERT_TRUE(lists[9]);
    EXPECT_EQ((*lists[9])[0].col, 20);
}

struct Block {
    int r0, r1, c0, c1;
    uint16_t value;
};

struct FilterCase {
    const char* name;
    Block block; // drawn first; keeps the neighbours it holds from being filtered themselves
    uint16_t centre;
    uint16_t neighbours[8]; // previous row left, centre, right; same row left, right; next row
                            // left, centre, right
    uint16_t expectedCentre;
};

TEST(ZBufferSupport, FilterFlattensPeaks) {
    const FilterCase cases[] = {
        {"isolated_peak", {}, 5, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"peak_over_a_plateau", {}, 5, {3, 3, 3, 3, 3, 3, 3, 3}, 3},
        {"lower_than_a_neighbour", {1, 6, 11, 20, 6}, 4, {3, 3, 6, 3, 6, 3, 3, 6}, 4},
        {"pair_drops_to_the_second", {}, 5, {2, 2, 2, 2, 5, 2, 2, 2}, 2},
        {"pair_over_nothing_stays", {}, 5, {0, 0, 0, 0, 5, 0, 0, 0}, 5},
        {"previous_row_left_never_looked_at", {1, 2, 1, 9, 9}, 5, {9, 3, 3, 3, 3, 3, 3, 3}, 3},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto z = SupportFrame(32, 8, 1, 1, 20);
        uint16_t* m = z->m_pLower;
        const int r = 3, col = 10;
        if (c.block.value)
            Fill(m, 32, c.block.r0, c.block.r1, c.block.c0, c.block.c1, c.block.value);
        const int at[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
        for (int k = 0; k < 8; ++k)
            m[(r + at[k][0]) * 32 + col + at[k][1]] = c.neighbours[k];
        m[r * 32 + col] = c.centre;
        z->FilterLower(1, 1);
        EXPECT_EQ(m[r * 32 + col], c.expectedCentre);
    }
}

// The filter straight from its definition: every iteration visits every cell.
void ReferenceFilter(std::vector<uint16_t>& m, int w, int h, int a, int b) {
    const int rows[7] = {-1, -1, 0, 0, 1, 1, 1}, cols[7] = {0, 1, -1, 1, -1, 0, 1};
    for (int iteration = 0; iteration < 26; ++iteration) {
        bool changed = false;
        for (int r = b; r < h - b; ++r)
            for (int c = a; c < w - a; ++c) {
                uint16_t& cell = m[r * w + c];
                if (!cell)
                    continue;
                uint16_t M = 0, S = 0;
                int at = 0;
                for (int k = 0; k < 7; ++k) {
                    const int n = (r + rows[k]) * w + c + cols[k];
                    if (m[n] >= M) {
                        S = M;
                        M = m[n];
                        at = n;
                    }
                }
                if (cell > M) {
                    cell = M;
                    changed = true;
                }
                if (cell == M && S > 0 && S < M) {
                    cell = S;
                    m[at] = S;
                    changed = true;
                }
            }
        if (!changed)
            break;
    }
}

TEST(ZBufferSupport, FilterMatchesAFullScanOnRandomMaps) {
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 16;
    };
    int filtered = 0; // trials where the filter had something to do
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        const int W = 160, H = 48; // three tiles of the filter's bookkeeping a row
        auto z = SupportFrame(W, H, 0.1, 0.1, 20);
        // Blobs of random heights, some overlapping, some single cells.
        for (int k = 0; k < 80; ++k) {
            const int r = int(next() % H), c = int(next() % W);
            const int rh = int(next() % 4), cw = int(next() % 4);
            Fill(z->m_pLower, W, r, std::min(r + rh, H - 1), c, std::min(c + cw, W - 1),
                 uint16_t(next() % 9));
        }
        std::vector<uint16_t> expected = CopySupportDepths(z->m_pLower, *z);
        ReferenceFilter(expected, W, H, 2, 3);
        filtered += expected != CopySupportDepths(z->m_pLower, *z);
        z->FilterLower(2, 3);
        ASSERT_EQ(CopySupportDepths(z->m_pLower, *z), expected);
    }
    EXPECT_GT(filtered, 20);
}

TEST(ZBufferSupport, ThicknessBelowAPixelDoesNothing) {
    auto z = SupportFrame(64, 64, 0.5, 0.1, 20);
    Fill(z->m_pUpper.get(), 64, 20, 40, 20, 40, 10);
    z->m_pLower[30 * 64 + 30] = 5; // a peak the filter would remove
    const std::vector<uint16_t> before = CopySupportDepths(z->m_pLower, *z);
    z->ThickenSupport(0.3, 0.3, true);
    z->ThickenThinSupport(0.3, 0.5, 1.0, 1.0, 200);
    EXPECT_EQ(CopySupportDepths(z->m_pLower, *z), before);
}

TEST(ZBufferSupport, StampRadiusInPixels) {
    // 0.3 mm with 0.042 mm pixels: 7 pixels.
    auto z = SupportFrame(96, 64, 0.042, 0.1, 20);
    Fill(z->m_pUpper.get(), 96, 20, 40, 20, 40, 10);
    Fill(z->m_pLower, 96, 20, 40, 20, 40, 5);
    z->ThickenSupport(0.3, 0.3, false);
    EXPECT_EQ(z->m_pLower[30 * 96 + 47], 5);
    EXPECT_EQ(z->m_pLower[30 * 96 + 48], 0);
    EXPECT_EQ(z->m_pLower[47 * 96 + 30], 5);
    EXPECT_EQ(z->m_pLower[48 * 96 + 30], 0);
    EXPECT_EQ(z->m_pLower[13 * 96 + 30], 5);
    EXPECT_EQ(z->m_pLower[12 * 96 + 30], 0);
}

TEST(ZBufferSupport, OnlyOverhangEdgesAreStamped) {
    // A 3 x 3 underside at height 5 inside a model that reaches 5 all round.
    auto closed = SupportFrame(32, 32, 0.1, 0.1, 20);
    Fill(closed->m_pUpper.get(), 32, 5, 25, 5, 25, 5);
    Fill(closed->m_pLower, 32, 14, 16, 14, 16, 5);
    const std::vector<uint16_t> before = CopySupportDepths(closed->m_pLower, *closed);
    closed->ThickenSupport(0.3, 0.3, false);
    EXPECT_EQ(CopySupportDepths(closed->m_pLower, *closed), before);
    // The same with one upper cell of height 4 beside the underside.
    auto open = SupportFrame(32, 32, 0.1, 0.1, 20);
    Fill(open->m_pUpper.get(), 32, 5, 25, 5, 25, 5);
    open->m_pUpper[15 * 32 + 17] = 4;
    Fill(open->m_pLower, 32, 14, 16, 14, 16, 5);
    open->ThickenSupport(0.3, 0.3, false);
    std::vector<uint16_t> expected = before;
    expected[15 * 32 + 17] = 5;
    EXPECT_EQ(CopySupportDepths(open->m_pLower, *open), expected);
}

// The plain stamp shape, written out here from its definition.
bool InEllipse(int dr, int dc, int rx, int ry) {
    if (std::abs(dr) > ry)
        return false;
    const int k = ry - std::abs(dr);
    const int half = int(double(rx) / ry * std::sqrt(double(k) * (2 * ry - k)) + 0.5);
    return std::abs(dc) <= half;
}

TEST(ZBufferSupport, ShelfSupportGrowsByTheThicknessAroundItsRim) {
    // A shelf (top at 12, underside at 6) on a column standing from the bottom.
    const int W = 64, H = 64, P = 6, r = 6;
    auto z = SupportFrame(W, H, 0.05, 0.1, 20);
    Fill(z->m_pUpper.get(), W, 20, 35, 15, 45, 12);
    Fill(z->m_pLower, W, 20, 35, 15, 45, P);
    Fill(z->m_pLower, W, 25, 30, 25, 35, 0);
    const std::vector<uint16_t> upper = CopySupportDepths(z->m_pUpper.get(), *z);
    std::vector<uint16_t> expected = CopySupportDepths(z->m_pLower, *z);
    const std::vector<uint16_t> lower = expected;
    for (int row = 1; row < H - 1; ++row)
        for (int col = 1; col < W - 1; ++col) {
            if (lower[row * W + col] != P)
                continue;
            bool rim = false;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    rim = rim || upper[(row + dr) * W + col + dc] < P;
            if (!rim)
                continue;
            for (int dr = -r; dr <= r; ++dr)
                for (int dc = -r; dc <= r; ++dc) {
                    const int rr = row + dr, cc = col + dc;
                    if (rr >= 0 && rr < H && cc >= 0 && cc < W && InEllipse(dr, dc, r, r) &&
                        upper[rr * W + cc] < P)
                        expected[rr * W + cc] = P;
                }
        }
    z->ThickenSupport(0.3, 0.3, false);
    const std::vector<uint16_t> got = CopySupportDepths(z->m_pLower, *z);
    for (int i = 0; i < W * H; ++i)
        ASSERT_EQ(got[i], expected[i]) << "row " << i / W << " column " << i % W;
}

TEST(ZBufferSupport, BorderOfOneLayerAroundTheFootprint) {
    const int W = 64, H = 64, r = 6;
    auto z = SupportFrame(W, H, 0.05, 0.1, 20);
    Fill(z->m_pUpper.get(), W, 20, 30, 20, 30, 8);
    const std::vector<uint16_t> upper = CopySupportDepths(z->m_pUpper.get(), *z);
    std::vector<bool> expected(W * H, false);
    for (int row = 0; row < H; ++row)
        for (int col = 0; col < W; ++col) {
            if (!upper[row * W + col])
                continue;
            bool rim = false;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    rim = rim || !upper[(row + dr) * W + col + dc];
            for (int dr = -r; rim && dr <= r; ++dr)
                for (int dc = -r; dc <= r; ++dc)
                    if (InEllipse(dr, dc, r, r))
                        expected[(row + dr) * W + col + dc] = true;
        }
    z->ThickenSupport(0.3, 0.3, true);
    for (int i = 0; i < W * H; ++i) {
        if (upper[i])
            continue; // inside the footprint the model covers the border anyway
        ASSERT_EQ(z->m_pLower[i], expected[i] ? 1 : 0) << "row " << i / W << " column " << i % W;
    }
}

TEST(ZBufferSupport, ThinSupportLeavesALoneSmallOverhang) {
    // Two cells of underside at 6 under a two-cell model: the plain pass widens
    // them; the thin-support pass finds no support of that height near them.
    auto build = [] {
        auto z = SupportFrame(64, 64, 0.05, 0.1, 20);
        Fill(z->m_pUpper.get(), 64, 30, 30, 30, 31, 8);
        Fill(z->m_pLower, 64, 30, 30, 30, 31, 6);
        return z;
    };
    auto thin = build();
    const std::vector<uint16_t> before = CopySupportDepths(thin->m_pLower, *thin);
    thin->ThickenThinSupport(0.2, 0.3, 0.6, 1.0, 200);
    EXPECT_EQ(CopySupportDepths(thin->m_pLower, *thin), before);
    auto plain = build();
    plain->ThickenSupport(0.2, 0.2, false);
    EXPECT_EQ(plain->m_pLower[30 * 64 + 35], 6);
}

TEST(ZBufferSupport, ThinSupportWallsAreWidened) {
    // A support wall two pixels (0.1 mm) thick, 4 mm high, under a fin. The
    // width needed at that height is 1.0 mm = 20 pixels.
    const int W = 96, H = 64, P = 40;
    auto build = [&] {
        auto z = SupportFrame(W, H, 0.05, 0.1, 60);
        Fill(z->m_pUpper.get(), W, 10, 50, 47, 48, 45);
        Fill(z->m_pLower, W, 10, 50, 47, 48, P);
        return z;
    };
    auto widthAt = [&](const CZBuffer& z, int row) {
        int n = 0;
        for (int col = 0; col < W; ++col)
            n += z.m_pLower[row * W + col] >= P;
        return n;
    };
    auto thin = build();
    thin->ThickenThinSupport(0.2, 0.5, 1.0, 1.0, 4.0);
    auto plain = build();
    plain->ThickenSupport(0.2, 0.2, false);
    EXPECT_EQ(widthAt(*plain, 30), 2 + 2 * 4);
    // Cells are measured against the map as widened so far; a wall stops
    // growing once what it misses (from edge to edge) is within the plain radius.
    EXPECT_GE(widthAt(*thin, 30), 20 - 4 - 1);
    EXPECT_LE(widthAt(*thin, 30), 2 + 2 * 20);
}

TEST(ZBufferSupport, DilateOneRaisesTheEightNeighbours) {
    auto z = Frame(32, 8, 1, 1, 1, 10);
    z->m_pUpper[3 * 32 + 5] = 4;
    z->m_pUpper[0 * 32 + 0] = 2; // a corner cell raises only what lies inside
    z->Dilate1(z->m_pUpper.get());
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 32; ++c) {
            uint16_t expected = 0;
            if (r >= 2 && r <= 4 && c >= 4 && c <= 6)
                expected = 4;
            else if (r <= 1 && c <= 1)
                expected = 2;
            ASSERT_EQ(z->m_pUpper[r * 32 + c], expected) << r << "," << c;
        }
}

TEST(ZBufferSupport, CancelStopsThickeningAndKeepsTheObject) {
    struct Guard {
        ~Guard() { SetCancel(false); }
    } guard;
    auto z = SupportFrame(64, 64, 0.05, 0.1, 20);
    Fill(z->m_pUpper.get(), 64, 20, 30, 20, 30, 8);
    Fill(z->m_pLower, 64, 20, 30, 20, 30, 4);
    SetCancel(true);
    for (int variant = 0; variant < 2; ++variant) {
        try {
            if (variant == 0)
                z->ThickenSupport(0.3, 0.3, true);
            else
                z->ThickenThinSupport(0.3, 0.5, 1.0, 1.0, 200);
            ADD_FAILURE() << "no cancel";
        } catch (const char* text) {
            EXPECT_STREQ(text, "Cancel");
        }
    }
    SetCancel(false);
    z->ThickenSupport(0.3, 0.3, true); // still usable
    EXPECT_EQ(z->m_pLower[25 * 64 + 34], 4);
}

// ---- Preparations ----

SliceProperties Props(int width, int height, double pixel, double t) {
    SliceProperties p;
    p.Width = width;
    p.Height = height;
    p.PixelSizeX = p.PixelSizeY = pixel;
    p.LayerThickness = t;
    p.ModelId = 4;
    return p;
}

struct NormaliseCase {
    const char* name;
    double pixel;
    float modelX, supportX, supportY;
    double vertAngle;
    uint8_t style;
    bool slc;
    bool supportKept, modelKept;
};

TEST(ZBufferPrepare, ThickeningSettingsAreNormalised) {
    const NormaliseCase cases[] = {
        {"coarse_support_not_wider", 0.2, 0.3f, 0.2f, 0.2f, 0, 0, false, false, true},
        {"coarse_support_wider_in_x", 0.2, 0.3f, 0.4f, 0.2f, 0, 0, false, true, true},
        {"style_2_keeps_support", 0.2, 0.3f, 0.4f, 0.4f, 0, 2, false, true, false},
        {"fine_pixels", 0.05, 0.3f, 0.2f, 0.2f, 0, 0, false, true, true},
        {"steep_overhang_angle", 0.2, 0.3f, 0.2f, 0.2f, 45, 0, false, true, true},
        {"style_1", 0.2, 0.3f, 0.2f, 0.2f, 0, 1, false, true, true},
        {"slc_ignores_the_angle", 0.2, 0.3f, 0.2f, 0.2f, 45, 0, true, false, true},
        {"slc_style_2", 0.2, 0.3f, 0.4f, 0.4f, 0, 2, true, true, false},
    };
    fixtures::TempDir dir;
    slcfixture::File file;
    file.table = {{0, 0.5f, 0, 0}};
    for (int i = 0; i < 4; ++i)
        file.layers.push_back({0.5f * i, {slcfixture::Rectangle(1, 1, 3, 3)}});
    const std::string slcPath = fixtures::WriteFile(dir.Path("m.slc"), slcfixture::Bytes(file));
    for (const NormaliseCase& c : cases) {
        SCOPED_TRACE(c.name);
        SliceProperties p = Props(32, 24, c.pixel, 0.5);
        p.ThickenModelX = p.ThickenModelY = c.modelX;
        p.ThickenSupportX = c.supportX;
        p.ThickenSupportY = c.supportY;
        p.MinVertAngle = c.vertAngle;
        p.Style = c.style;
        CZBuffer z(p);
        if (c.slc) {
            SLCDatabase slc(-1);
            ASSERT_TRUE(slc.ReadSlcFile(slcPath.c_str()));
            z.PrepareFromSlc(slc, p, 10, 200);
        } else {
            Database db;
            fixtures::Load(db, fixtures::MakeBox(1, 1, 0, 3, 3, 2));
            z.PrepareModel(db, p, 10, 200);
        }
        EXPECT_EQ(p.ThickenSupportX != 0, c.supportKept);
        EXPECT_EQ(p.ThickenModelX != 0, c.modelKept);
        EXPECT_EQ(z.m_pLower, nullptr);
        EXPECT_FALSE(z.m_pVertical);
    }
}

TEST(ZBufferPrepare, ModelOutsideTheFrameLeavesAnEmptyMap) {
    SliceProperties p = Props(32, 24, 0.25, 0.5);
    p.ThickenSupportX = p.ThickenSupportY = 0.5f;
    p.CoverLayers = 3;
    Database db;
    fixtures::Load(db, fixtures::MakeBox(50, 50, 0, 53, 53, 2));
    CZBuffer z(p);
    z.PrepareModel(db, p, 10, 200);
    for (int i = 0; i < 32 * 24; ++i)
        ASSERT_EQ(z.m_pUpper[i], 0) << i;
    EXPECT_EQ(z.m_LayerCount, 10);
}

TEST(ZBufferPrepare, CoverLayers) {
    // A mesh gains the cover count plus one; a caller's map the cover count.
    SliceProperties p = Props(32, 24, 0.25, 0.125);
    p.CoverLayers = 2;
    Database db;
    fixtures::Load(db, fixtures::MakeBox(1.1, 1.1, 0, 3.9, 3.9, 3.0));
    CZBuffer mesh(p);
    mesh.PrepareModel(db, p, 30, 200);
    EXPECT_EQ(mesh.m_pUpper[8 * 32 + 8], 24 + 3);
    EXPECT_EQ(mesh.m_pUpper[20 * 32 + 20], 0);

    auto cells = std::make_unique<uint16_t[]>(32 * 24);
    cells[8 * 32 + 8] = 24;
    CZBuffer buffer(p);
    buffer.PrepareFromBuffer(std::move(cells), p, 30);
    EXPECT_EQ(buffer.m_pUpper[8 * 32 + 8], 24 + 2);
    EXPECT_EQ(buffer.m_pUpper[8 * 32 + 9], 0);
}

TEST(ZBufferPrepare, FootprintOnlyModeStopsAfterTheFirstFill) {
    fixtures::Mesh t = fixtures::MakeBox(2, 2, 0, 3, 3, 2);
    fixtures::Append(t, fixtures::MakeBox(1, 1, 2, 4, 4, 3));
    for (uint8_t quick : {0, 1}) {
        SCOPED_TRACE(int(quick));
        SliceProperties p = Props(96, 80, 0.0625, 0.125);
        p.ThickenSupportX = p.ThickenSupportY = 0.25f;
        p.ZBufQuickMode = quick;
        p.CoverLayers = 1;
        Database db;
        fixtures::Load(db, t);
        CZBuffer z(p);
        z.PrepareModel(db, p, 40, 200);
        // 0.2 mm beside the shelf: support of the shelf's underside (16
        // layers) only after the full preparation.
        // The cover layers go on the model's columns before support joins them.
        const uint16_t beside = z.m_pUpper[40 * 96 + std::size_t(4.2 / 0.0625)];
        EXPECT_EQ(beside, quick ? 0 : 16);
        EXPECT_EQ(z.m_pUpper[40 * 96 + std::size_t(4.4 / 0.0625)], 0); // beyond 0.25 mm
        EXPECT_EQ(z.m_pUpper[40 * 96 + 40], quick ? 24 : 24 + 2);
    }
}

TEST(ZBufferPrepare, ThinSupportWidthGrowsFromTheBottomWidthToTheReferenceWidth) {
    // A fin 0.1 mm (2 pixels) thick floating 4 mm up: its support wall must be
    // as wide as the width asked for at the reference height (4 mm here), 1.0
    // mm, not the 0.5 mm asked for at height 0.
    SliceProperties p = Props(96, 80, 0.05, 0.1);
    p.ThickenSupportX = p.ThickenSupportY = 0.2f;
    p.MinSupThinWall0 = 0.5f;
    p.MinSupThinWall200 = 1.0f;
    Database db;
    fixtures::Load(db, fixtures::MakeBox(2.0, 1.0, 4.0, 2.1, 3.0, 4.2));
    CZBuffer z(p);
    z.PrepareModel(db, p, 50, 4.0);
    int width = 0;
    for (int c = 0; c < 96; ++c)
        width += z.m_pUpper[40 * 96 + c] >= 40;
    // Widening stops once the missing width is within the plain radius (4).
    EXPECT_GE(width, 20 - 4 - 1);
    EXPECT_LE(width, 2 + 2 * 20);
}

TEST(ZBufferPrepare, SlcCoverLayersSpareThinModelColumns) {
    // A plate from index 1 to 7 over a column; with support thickening on, only
    // columns taller than the thin-wall height above their underside grow.
    slcfixture::File file;
    file.table = {{0, 0.5f, 0, 0}};
    for (int i = 0; i <= 7; ++i)
        file.layers.push_back(
            {0.5f * i,
             {i < 6 ? slcfixture::Rectangle(2, 2, 3, 3) : slcfixture::Rectangle(1, 1, 6, 4)}});
    fixtures::TempDir dir;
    SLCDatabase slc(-1);
    ASSERT_TRUE(
        slc.ReadSlcFile(fixtures::WriteFile(dir.Path("m.slc"), slcfixture::Bytes(file)).c_str()));
    SliceProperties p = Props(32, 24, 0.25, 0.5);
    p.ThickenSupportX = p.ThickenSupportY = 0.3f;
    p.CoverLayers = 2;
    p.MinModelThinWall = 1.6f; // 3 layers
    CZBuffer z(p);
    z.PrepareFromSlc(slc, p, 20, 200);
    // Over the column: upper 6, lower 0 -> grows. Under the plate alone: upper
    // 6, lower 6 -> spared.
    EXPECT_EQ(z.m_pUpper[std::size_t(2.5 / 0.25) * 32 + std::size_t(2.5 / 0.25)], 6 + 2);
    EXPECT_EQ(z.m_pUpper[std::size_t(2.5 / 0.25) * 32 + std::size_t(5.0 / 0.25)], 6);
    EXPECT_EQ(z.m_pLower, nullptr);
    EXPECT_DOUBLE_EQ(+slc.m_ZStep, 0.5);
}

} // namespace

} // namespace z_buffer_support_test
