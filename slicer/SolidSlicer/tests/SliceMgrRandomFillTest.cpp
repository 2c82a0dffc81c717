// The less-density band and the outline in Z, each against a per-pixel
// reference written here from the rules of the pass, with hand-made height
// maps and distance maps; the dither's seed and its independence of threads.
#include "SliceMgr.h"

#include "FinishFixtures.h"
#include "ZBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace slice_mgr_random_fill_test {

namespace {

using namespace finish_fixtures;

// The dither of the less-density band, pixel by pixel as its rules say.
void ReferenceDither(Bitmap& bits, int w, int h, double x, const uint8_t* values, int b,
                     ReferenceRand& rand) {
    // The chance x becomes a threshold on the random draw: x = 0.5 gives 16383, and x = 0 gives 0.
    const int a = int(x * 32767);
    // Without distances each clear pixel gets a draw of its own. The && skips the draw for a set
    // pixel, so the number of draws consumed depends on the bitmap, and an implementation that
    // also drew for set pixels would run out of step.
    if (!values) {
        for (int y = 0; y < h; ++y)
            for (int k = 0; k < w; ++k) {
                const bool was = Get(bits, w, k, y);
                Set(bits, w, k, y, !was && rand() < a);
            }
        return;
    }
    // The row pattern counts in thousandths, cut rather than rounded: a fill of 0.3f leaves x just
    // under 0.7, which gives 699.
    const int c = int(x * 1000);
    for (int y = 0; y < h; ++y) {
        // One draw per row sets the phase of its pattern, and d advances by c at every column, set
        // pixels included. With c = 400 and a start of 0 the remainders run 0, 400, 800, 200, 600,
        // so two pixels in five fall below c.
        long long d = rand();
        for (int k = 0; k < w; ++k, d += c) {
            // Between 0 and b the chance grows with the distance, roughly x * v / b: for x = 0.6
            // and b = 5, a is 19660 and v = 1 gives a threshold of 3932. Beyond b it rises above
            // a. Distances of 0 and of exactly b take the row pattern, as does everything when b
            // is 0, which also keeps the division away from zero.
            const int v = values[std::size_t(y) * w + k];
            if (Get(bits, w, k, y))
                Set(bits, w, k, y, false);
            else if (b > 0 && v != 0 && v != b)
                Set(bits, w, k, y, rand() < a - a * (b - v) / b);
            else
                Set(bits, w, k, y, d % 1000 < c);
        }
    }
}

// Starts a fresh sequence for a single dither. The overload above takes its source by reference,
// so that several dithers can draw from one sequence in turn.
void ReferenceDither(Bitmap& bits, int w, int h, double x, const uint8_t* values, int b,
                     uint32_t seed) {
    ReferenceRand rand{seed};
    ReferenceDither(bits, w, h, x, values, b, rand);
}

// ---------------------------------------------------------------- dither

struct DitherCase {
    const char* name;
    double share;    // the bitmap's share of set pixels (0 empty, 1 full)
    double x;        // share of clear pixels to set
    int valueKind;   // 0 none, 1 ramp of distances 0..7, 2 all non-zero
    double gradMm;   // LessGradOutlineXY
    // For example, half the pixels set and x = 0.5: the set half is cleared and half of the clear
    // half gets set, which leaves 0.25.
    double expected; // share of set pixels afterwards, or -1 to skip
    double tolerance;
};

class DitherTest : public ::testing::TestWithParam<DitherCase> {};

// The bit-for-bit match needs the same draws in the same order. The share check below is
// independent of the reference, so a mistake made in both places can still show.
TEST_P(DitherTest, MatchesThePixelRules) {
    const DitherCase& c = GetParam();
    const int w = 64, h = 48;
    CSliceMgr mgr;
    *mgr.m_pProps = Record(w, h);
    mgr.m_pProps->LessGradOutlineXY = float(c.gradMm);
    // The full picture is filled directly: a single clear pixel could be set by the dither and
    // break the tolerance of 0.
    Bitmap bits = c.share >= 1 ? Bitmap(w * h / 8, 0xFF) : Noise(w, h, 7, c.share);
    std::vector<uint8_t> values(std::size_t(w) * h, 0);
    // The ramp includes 0 and reaches past the 5-pixel band of GradedRamp, so every branch of the
    // rules is met. Kind 2 runs from 1 to 5 and never gives 0, so only the missing band width can
    // send its pixels to the row pattern.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = c.valueKind == 1 ? uint8_t(i % 8) : c.valueKind == 2 ? uint8_t(1 + i % 5) : 0;
    const uint8_t* v = c.valueKind ? values.data() : nullptr;

    Bitmap expected = bits;
    // The band width in pixels, rounded to nearest: 0.5 mm gives 5.5 and is cut to 5, while 0.04
    // mm gives 0.9, which is below 1 and counts as no band.
    const double g = c.gradMm / 0.1 + 0.5;
    ReferenceDither(expected, w, h, c.x, v, g >= 1 ? int(g) : 0, 12345);
    mgr.SetRandomSeed(12345);
    mgr.DitherBits(bits.data(), c.x, v);
    EXPECT_EQ(bits, expected);
    if (c.expected >= 0) {
        EXPECT_NEAR(Count(bits) / double(w * h), c.expected, c.tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DitherTest,
    ::testing::Values(DitherCase{"FullBitmapClears", 1.0, 0.7, 0, 0, 0.0, 0},
                      DitherCase{"FullBitmapWithValuesClears", 1.0, 0.7, 1, 0.3, 0.0, 0},
                      DitherCase{"EmptyStaysEmptyAtZero", 0.0, 0.0, 0, 0, 0.0, 0},
                      DitherCase{"HalfOfTheClearPixels", 0.0, 0.5, 0, 0, 0.5, 0.03},
                      DitherCase{"SetPixelsBecomeClear", 0.5, 0.5, 0, 0, 0.25, 0.03},
                      DitherCase{"GradedRamp", 0.2, 0.6, 1, 0.5, -1, 0},
                      // A graded band narrower than half a pixel has no ramp to divide
                      // along: the row pattern takes every clear pixel, at share x.
                      DitherCase{"NoGradedBandDoesNotDivideByZero", 0.0, 0.4, 2, 0.0, 0.4, 0.01},
                      DitherCase{"NarrowGradedBand", 0.0, 0.4, 2, 0.04, 0.4, 0.01}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DitherSeedTest, SameSeedSameDitherOtherSeedOther) {
    const int w = 64, h = 32;
    // Each run has its own manager and an empty bitmap, so the seed is the only thing that
    // differs.
    auto run = [&](uint32_t seed) {
        CSliceMgr mgr;
        *mgr.m_pProps = Record(w, h);
        Bitmap bits(w * h / 8, 0);
        mgr.SetRandomSeed(seed);
        mgr.DitherBits(bits.data(), 0.5, nullptr);
        return bits;
    };
    EXPECT_EQ(run(3), run(3));
    EXPECT_NE(run(3), run(4));
}

// ---------------------------------------------------------------- less-density band

// A manager over a hand-made height map: columns 0..31 stand `tallLeft`
// layers high, the rest `tallRight`, inside a border of empty cells.
struct BandSetUp {
    int w = 64, h = 40, layers = 20;
    int tallLeft = 20, tallRight = 12;
    // A lessZ of 0.29 mm comes out as an m_ShellDepth of 3 layers, which the band test asserts
    // before relying on it.
    float fillModel = 0.5f, fillSupport = 0.5f, gradMm = 0.3f, lessXY = 0.3f, lessZ = 0.29f;

    std::vector<uint16_t> Cells() const {
        std::vector<uint16_t> cells(std::size_t(w) * h, 0);
        for (int y = 4; y < h - 4; ++y)
            for (int x = 4; x < w - 4; ++x)
                cells[std::size_t(y) * w + x] = uint16_t(x < 32 ? tallLeft : tallRight);
        return cells;
    }
    Bitmap Model() const {
        return Draw(w, h, [](int x, int y) { return x >= 10 && x < 54 && y >= 8 && y < 32; });
    }
    Bitmap Support() const {
        return AndNot(Draw(w, h, [](int, int y) { return y < 36; }), Model());
    }
    // Support already covers the rows below 36 outside the model, so third is left with rows 36 to
    // 39.
    Bitmap Third() const {
        return AndNot(Draw(w, h, [](int x, int y) { return y >= 34 && x % 3 == 0; }), Support());
    }

    // Builds both the manager under test and the twin of the reference, so the layer maps of the
    // two start out alike. The expectations in here cannot be ASSERTs, since those need a function
    // returning void.
    std::unique_ptr<CSliceMgr> Make() const {
        auto mgr = std::make_unique<CSliceMgr>();
        SliceProperties p = Record(w, h);
        p.LessOutlineZ = lessZ;
        p.LessOutlineXY = lessXY;
        p.LessGradOutlineXY = gradMm;
        p.FillFractionModel = fillModel;
        p.FillFractionSupport = fillSupport;
        const std::vector<uint16_t> cells = Cells();
        // The height map is handed over with its ownership, hence a copy in a new array for each
        // manager.
        auto zbuf = std::make_unique<uint16_t[]>(cells.size());
        std::copy(cells.begin(), cells.end(), zbuf.get());
        EXPECT_EQ(mgr->SetUpZBufSlicing(std::move(zbuf), layers, &p, true), layers);
        // The coat maps remember the model of the layers below.
        const Bitmap model = Model();
        for (int k = 0; k < 4; ++k)
            mgr->m_pZBuf->UpdateLayerMaps(model.data(), nullptr, true,
                                          uint16_t(mgr->m_pZBuf->m_CoatDepth));
        return mgr;
    }
};

Layer RunRandomFill(CSliceMgr& mgr, const BandSetUp& s, int layer) {
    // Every call starts from fresh pictures, so running several layers on one manager never
    // accumulates removed pixels.
    Layer l{s.Model(), s.Support(), s.Third()};
    mgr.m_pModel = l.model.data();
    mgr.m_pSupport = l.support.data();
    mgr.m_pThird = l.third.data();
    mgr.m_CurLayer = layer;
    EXPECT_EQ(mgr.RandomFill(), 0);
    // The manager holds bare pointers into this function's local layer, so they are dropped before
    // it returns.
    mgr.m_pModel = mgr.m_pSupport = mgr.m_pThird = nullptr;
    return l;
}

// The band pass pixel by pixel: the band masks of a twin Z-buffer, the
// footprint of the layer m_ShellDepth above straight from the height
// picture, the reference dither seeded with 0.
Layer ReferenceRandomFill(const BandSetUp& s, int layer) {
    auto twin = s.Make();
    const int shell = twin->m_ShellDepth;
    Layer l{s.Model(), s.Support(), s.Third()};
    Bitmap M = l.model, S(l.model.size(), 0);
    std::unique_ptr<uint8_t[]> holder;
    EXPECT_TRUE(
        twin->m_pZBuf->BandMasks(M.data(), S.data(), holder, nullptr, s.lessXY, s.gradMm, 0, true));
    const std::vector<uint16_t> cells = s.Cells();
    // Cells with more than m_ShellDepth layers still above. At layer 10 the limit is 13: the left
    // half (20) passes and the right half (12) does not. At layer 8 the limit is 11 and both
    // halves pass.
    const Bitmap above = Draw(
        s.w, s.h, [&](int x, int y) { return cells[std::size_t(y) * s.w + x] > layer + shell; });
    // Setting a mask bit protects its pixel: the dither turns set bits clear, and only bits set
    // after the dither are taken out of the layer. So everything outside the footprint above stays
    // whole.
    M = Or(M, AndNot(Bitmap(M.size(), 0xFF), above));
    S = Or(S, AndNot(Bitmap(S.size(), 0xFF), above));
    const double g = s.gradMm / 0.1 + 0.5;
    // Zeros rather than a null pointer: null would select one draw per pixel, while zero distances
    // select the row pattern with one draw per row.
    std::vector<uint8_t> zero(std::size_t(s.w) * s.h, 0);
    // Distances exist only for a graded band of a pixel or more.
    const uint8_t* values = s.gradMm >= 0.1 ? holder.get() : zero.data();
    // One sequence from 0: the model's draws, then the support's.
    ReferenceRand rand{0};
    // A fill of 0 means the part is left alone, not emptied. Dithering it with a share of 1 would
    // remove its whole interior, so the mask is cleared instead and no draws are used up.
    if (s.fillModel > 0.00001)
        ReferenceDither(M, s.w, s.h, 1.0 - s.fillModel, values, g >= 1 ? int(g) : 0, rand);
    else
        M.assign(M.size(), 0);
    // Support has no distances and so takes a draw per clear pixel. Third is cut with the same
    // mask further down.
    if (s.fillSupport > 0.00001)
        ReferenceDither(S, s.w, s.h, 1.0 - s.fillSupport, nullptr, 0, rand);
    else
        S.assign(S.size(), 0);
    l.model = AndNot(l.model, M);
    l.support = AndNot(l.support, S);
    l.third = AndNot(l.third, S);
    return l;
}

struct BandCase {
    const char* name;
    float fillModel, fillSupport, gradMm;
    int layer;
};

class RandomFillTest : public ::testing::TestWithParam<BandCase> {};

// Besides the match with the reference, checks rules that hold whatever the dither draws. The last
// one fails if the pass does nothing at all.
TEST_P(RandomFillTest, MatchesThePixelReference) {
    const BandCase& c = GetParam();
    BandSetUp s;
    s.fillModel = c.fillModel;
    s.fillSupport = c.fillSupport;
    s.gradMm = c.gradMm;
    auto mgr = s.Make();
    ASSERT_EQ(mgr->m_ShellDepth, 3);
    const Layer got = RunRandomFill(*mgr, s, c.layer);
    const Layer want = ReferenceRandomFill(s, c.layer);
    EXPECT_EQ(got.model, want.model);
    EXPECT_EQ(got.support, want.support);
    EXPECT_EQ(got.third, want.third);
    // The pass only takes pixels away, and none within m_ShellDepth layers
    // of the top surface.
    EXPECT_EQ(AndNot(got.model, s.Model()), Bitmap(got.model.size(), 0));
    EXPECT_EQ(AndNot(got.support, s.Support()), Bitmap(got.model.size(), 0));
    const std::vector<uint16_t> cells = s.Cells();
    const Bitmap nearTop = Draw(s.w, s.h, [&](int x, int y) {
        return cells[std::size_t(y) * s.w + x] <= c.layer + mgr->m_ShellDepth;
    });
    EXPECT_EQ(And(got.model, nearTop), And(s.Model(), nearTop));
    EXPECT_LT(Count(got.model), Count(s.Model())) << "the band lost nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, RandomFillTest,
                         ::testing::Values(BandCase{"ModelAndSupport", 0.5f, 0.5f, 0.3f, 10},
                                           BandCase{"ModelOnly", 0.3f, 0.0f, 0.3f, 10},
                                           BandCase{"NarrowGradedBand", 0.5f, 0.5f, 0.04f, 10},
                                           BandCase{"NoGradedBand", 0.5f, 0.2f, 0.0f, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// At the bottom the height map alone would not protect the layer: at layer 0 both halves are
// taller than 3, so the pass has to skip the first m_ShellDepth layers by number. Layer 3 is the
// first one to lose pixels.
TEST(RandomFillEdgeTest, FirstAndLastShellLayersStayWhole) {
    BandSetUp s;
    auto mgr = s.Make();
    const int shell = mgr->m_ShellDepth;
    for (int layer : {0, 1, shell - 1, s.layers - shell + 1, s.layers - 1}) {
        const Layer l = RunRandomFill(*mgr, s, layer);
        EXPECT_EQ(l.model, s.Model()) << "layer " << layer;
        EXPECT_EQ(l.support, s.Support()) << "layer " << layer;
        EXPECT_EQ(l.third, s.Third()) << "layer " << layer;
    }
    EXPECT_NE(RunRandomFill(*mgr, s, shell).model, s.Model());
}

// The pass has to restart its random source for each layer. Otherwise the seed set here, or the
// draws of layer 9, would change layer 8, and the result would depend on the order of the layers.
TEST(RandomFillEdgeTest, EveryLayerDrawsTheSameSequence) {
    BandSetUp s;
    auto mgr = s.Make();
    const Layer first = RunRandomFill(*mgr, s, 8);
    mgr->SetRandomSeed(999); // whatever the source held before
    RunRandomFill(*mgr, s, 9);
    const Layer again = RunRandomFill(*mgr, s, 8);
    EXPECT_EQ(first.model, again.model);
    EXPECT_EQ(first.support, again.support);
}

// Models finished at once on two threads give what each gives alone.
TEST(RandomFillEdgeTest, TwoManagersOnTwoThreadsMatchEachAlone) {
    // The two set-ups differ in fill and height, so state shared between the managers would show
    // up as a mismatch.
    BandSetUp a, b;
    b.fillModel = 0.2f;
    b.fillSupport = 0.7f;
    b.tallRight = 16;
    auto run = [](const BandSetUp& s) {
        auto mgr = s.Make();
        std::vector<Layer> layers;
        // Layers 3 to 16 are the ones with something to remove: at 16 the left half (20) still
        // exceeds 16 + 3, at 17 nothing does.
        for (int k = 3; k < 17; ++k)
            layers.push_back(RunRandomFill(*mgr, s, k));
        return layers;
    };
    const auto aloneA = run(a), aloneB = run(b);
    // The threads interleave differently from round to round, so repeating gives a clash more
    // chances to appear.
    for (int round = 0; round < 4; ++round) {
        std::vector<Layer> gotA, gotB;
        std::thread ta([&] { gotA = run(a); });
        std::thread tb([&] { gotB = run(b); });
        ta.join();
        tb.join();
        ASSERT_EQ(gotA.size(), aloneA.size());
        for (std::size_t i = 0; i < gotA.size(); ++i) {
            EXPECT_EQ(gotA[i].model, aloneA[i].model);
            EXPECT_EQ(gotA[i].support, aloneA[i].support);
            EXPECT_EQ(gotB[i].model, aloneB[i].model);
            EXPECT_EQ(gotB[i].third, aloneB[i].third);
        }
    }
}

// ---------------------------------------------------------------- outline in Z

struct OutlineCase {
    const char* name;
    float zUp, zDown, fineZ; // InterfWidthZUp, InterfWidthZDown, FineOutlineZ (mm, t = 0.1)
    bool fineGrid;
};

class UnionOutlineZTest : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(UnionOutlineZTest, MasksOfTheRecentLayersWithinSupportAndThird) {
    const OutlineCase& c = GetParam();
    const int w = 64, h = 24, layers = 30;
    SliceProperties p = Record(w, h);
    p.InterfWidthZUp = c.zUp;
    p.InterfWidthZDown = c.zDown;
    p.FineOutlineZ = c.fineZ;
    CSliceMgr mgr;
    // The height map stays empty, because the layer maps are fed by hand below.
    auto zbuf = std::make_unique<uint16_t[]>(std::size_t(w) * h);
    std::fill_n(zbuf.get(), std::size_t(w) * h, uint16_t(0));
    ASSERT_EQ(mgr.SetUpZBufSlicing(std::move(zbuf), layers, &p, true), layers);

    // Rounds up to whole layers, with a small margin for division error. 0.29 mm gives 3, but 0.3f
    // is stored above 0.3 by more than the margin and gives 4.
    auto layersOf = [](double mm) { return int(std::ceil(mm / 0.1 - 1e-9)); };
    const int outline = layersOf(c.fineZ);
    // The widths cross over: looking up uses the downward width and looking down the upward one.
    // In ShortAndLongMaps the depths are 3 up, 1 down and 1 for the outline, so lookUp is 2 and
    // lookDown 4. The short map then spans 4 layers and the long one 6.
    const int lookUp = layersOf(c.zDown) + outline, lookDown = layersOf(c.zUp) + outline;
    ASSERT_EQ(mgr.m_LookUp, lookUp);
    ASSERT_EQ(mgr.m_LookDown, lookDown);
    const int shortDepth = lookUp + lookDown - 2 * outline, longDepth = lookUp + lookDown;

    // Twelve layers into each map; a pixel counts while it was set in one of
    // the map's last `depth` layers.
    std::vector<Bitmap> fedShort, fedLong;
    for (int k = 0; k < 12; ++k) {
        // The two maps get unrelated pictures, so a result read from the wrong one cannot match.
        fedShort.push_back(Noise(w, h, 100 + k, 0.08));
        fedLong.push_back(Noise(w, h, 200 + k, 0.08));
        mgr.m_pZBuf->UpdateLayerMaps(fedShort.back().data(), nullptr, true, uint16_t(shortDepth));
        // Without an outline both depths are equal, and only the first set of pictures is fed.
        if (longDepth > shortDepth)
            mgr.m_pZBuf->UpdateLayerMaps(fedLong.back().data(), nullptr, true, uint16_t(longDepth));
    }
    // The union of the last `depth` pictures, or of all of them when fewer were fed.
    auto recent = [](const std::vector<Bitmap>& fed, int depth) {
        Bitmap r(fed[0].size(), 0);
        for (int k = std::max(int(fed.size()) - depth, 0); k < int(fed.size()); ++k)
            r = Or(r, fed[k]);
        return r;
    };

    Bitmap support = Noise(w, h, 1, 0.4), third = AndNot(Noise(w, h, 2, 0.3), support);
    const Bitmap supportBefore = support;
    // Prefilled with a non-zero pattern, so bytes the pass leaves unwritten or merely adds to
    // would show in the comparison.
    Bitmap fine(w * h / 8, 0xA5);
    const Bitmap within = Or(support, third);
    Bitmap wantThird = third, wantOutline;
    const bool active = lookUp + lookDown > 0;
    // The outline depth is below lookDown exactly when the upward width is at least one layer.
    // Third is then replaced by the recent layers rather than merged with them, cut to the old
    // support and third.
    if (active && outline < lookDown)
        wantThird = And(recent(fedShort, shortDepth), within);
    else if (active)
        wantThird = And(third, within);
    // Left empty when no outline is due, which the check below takes as a null m_pOutlineZ.
    if (active && outline > 0)
        wantOutline = And(recent(fedLong, longDepth), within);

    mgr.m_pSupport = support.data();
    mgr.m_pThird = third.data();
    if (c.fineGrid)
        mgr.SetFineGridBuff(fine.data());
    EXPECT_EQ(mgr.UnionOutlineZ(), active ? 1 : 0);
    EXPECT_EQ(third, wantThird);
    if (wantOutline.empty()) {
        EXPECT_EQ(mgr.m_pOutlineZ, nullptr);
    } else {
        ASSERT_NE(mgr.m_pOutlineZ, nullptr);
        EXPECT_EQ(Bitmap(mgr.m_pOutlineZ, mgr.m_pOutlineZ + w * h / 8), wantOutline);
        // The address matters as well as the content: with a fine grid set, the outline has to be
        // written into the caller's buffer itself, and otherwise somewhere else.
        EXPECT_EQ(mgr.m_pOutlineZ == fine.data(), c.fineGrid);
    }
    EXPECT_EQ(support, supportBefore) << "support is only read";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnionOutlineZTest,
    ::testing::Values(OutlineCase{"ShortAndLongMaps", 0.29f, 0.09f, 0.09f, false},
                      OutlineCase{"IntoTheCallersFineGrid", 0.3f, 0.1f, 0.2f, true},
                      OutlineCase{"NoOutlineDepth", 0.19f, 0.09f, 0.0f, false},
                      OutlineCase{"NothingToLookAt", 0.0f, 0.0f, 0.0f, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace slice_mgr_random_fill_test
