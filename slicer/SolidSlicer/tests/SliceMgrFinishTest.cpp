// The finishing passes of a model layer, each against a per-pixel reference
// written here from the rules of the pass: the dither, the less-density band,
// the outline in Z, the two offset engines, and the flow of FinishSlice.
// Bitmaps and height maps are small text pictures or seeded noise.
#include "SliceMgr.h"

#include "Contour.h"
#include "ContourList.h"
#include "PixelOffsetter.h"
#include "SliceSegments.h"
#include "ZBuffer.h"

#include "PixOffset/PixOffset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bitmap = std::vector<uint8_t>;

// The draws the layer passes were tuned with: 0..32767, as the C library of
// the original platform gave them.
struct ReferenceRand {
    uint32_t state;
    int operator()() {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    }
};

bool Get(const Bitmap& b, int w, int x, int y) {
    const std::size_t i = std::size_t(y) * w + x;
    return (b[i / 8] >> (7 - i % 8)) & 1;
}

void Set(Bitmap& b, int w, int x, int y, bool on) {
    const std::size_t i = std::size_t(y) * w + x;
    const uint8_t m = uint8_t(0x80 >> (i % 8));
    b[i / 8] = on ? uint8_t(b[i / 8] | m) : uint8_t(b[i / 8] & ~m);
}

// A bitmap w x h from a predicate on (x, y).
Bitmap Draw(int w, int h, const std::function<bool(int, int)>& on) {
    Bitmap b(std::size_t(w) * h / 8, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            Set(b, w, x, y, on(x, y));
    return b;
}

// Row y of the picture is row y of the bitmap; '#' is a set pixel; columns
// beyond the text are clear.
Bitmap Picture(int w, const std::vector<std::string>& rows) {
    return Draw(w, int(rows.size()),
                [&](int x, int y) { return x < int(rows[y].size()) && rows[y][x] == '#'; });
}

Bitmap Noise(int w, int h, uint32_t seed, double share) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0, 1);
    return Draw(w, h, [&](int, int) { return u(gen) < share; });
}

Bitmap And(const Bitmap& a, const Bitmap& b) {
    Bitmap r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        r[i] = a[i] & b[i];
    return r;
}

Bitmap Or(const Bitmap& a, const Bitmap& b) {
    Bitmap r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        r[i] = a[i] | b[i];
    return r;
}

Bitmap AndNot(const Bitmap& a, const Bitmap& b) {
    Bitmap r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        r[i] = uint8_t(a[i] & ~b[i]);
    return r;
}

int Count(const Bitmap& b) {
    int n = 0;
    for (uint8_t v : b)
        n += __builtin_popcount(v);
    return n;
}

SliceProperties Record(int w, int h, double px = 0.1, double py = 0.1, double t = 0.1) {
    SliceProperties p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.Width = w;
    p.Height = h;
    p.PixelSizeX = px;
    p.PixelSizeY = py;
    p.LayerThickness = t;
    p.ScaleX = p.ScaleY = p.ScaleZ = 1;
    p.SliceMode = 3;
    p.SubSampleX = p.SubSampleY = 1;
    return p;
}

// The dither of the less-density band, pixel by pixel as its rules say.
void ReferenceDither(Bitmap& bits, int w, int h, double x, const uint8_t* values, int b,
                     ReferenceRand& rand) {
    const int a = int(x * 32767);
    if (!values) {
        for (int y = 0; y < h; ++y)
            for (int k = 0; k < w; ++k) {
                const bool was = Get(bits, w, k, y);
                Set(bits, w, k, y, !was && rand() < a);
            }
        return;
    }
    const int c = int(x * 1000);
    for (int y = 0; y < h; ++y) {
        long long d = rand();
        for (int k = 0; k < w; ++k, d += c) {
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
    double expected; // share of set pixels afterwards, or -1 to skip
    double tolerance;
};

class DitherTest : public ::testing::TestWithParam<DitherCase> {};

TEST_P(DitherTest, MatchesThePixelRules) {
    const DitherCase& c = GetParam();
    const int w = 64, h = 48;
    CSliceMgr mgr;
    *mgr.m_pProps = Record(w, h);
    mgr.m_pProps->LessGradOutlineXY = float(c.gradMm);
    Bitmap bits = c.share >= 1 ? Bitmap(w * h / 8, 0xFF) : Noise(w, h, 7, c.share);
    std::vector<uint8_t> values(std::size_t(w) * h, 0);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = c.valueKind == 1 ? uint8_t(i % 8) : c.valueKind == 2 ? uint8_t(1 + i % 5) : 0;
    const uint8_t* v = c.valueKind ? values.data() : nullptr;

    Bitmap expected = bits;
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
    Bitmap Third() const {
        return AndNot(Draw(w, h, [](int x, int y) { return y >= 34 && x % 3 == 0; }), Support());
    }

    std::unique_ptr<CSliceMgr> Make() const {
        auto mgr = std::make_unique<CSliceMgr>();
        SliceProperties p = Record(w, h);
        p.LessOutlineZ = lessZ;
        p.LessOutlineXY = lessXY;
        p.LessGradOutlineXY = gradMm;
        p.FillFractionModel = fillModel;
        p.FillFractionSupport = fillSupport;
        const std::vector<uint16_t> cells = Cells();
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

struct Layer {
    Bitmap model, support, third;
};

Layer RunRandomFill(CSliceMgr& mgr, const BandSetUp& s, int layer) {
    Layer l{s.Model(), s.Support(), s.Third()};
    mgr.m_pModel = l.model.data();
    mgr.m_pSupport = l.support.data();
    mgr.m_pThird = l.third.data();
    mgr.m_CurLayer = layer;
    EXPECT_EQ(mgr.RandomFill(), 0);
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
    const Bitmap above = Draw(
        s.w, s.h, [&](int x, int y) { return cells[std::size_t(y) * s.w + x] > layer + shell; });
    M = Or(M, AndNot(Bitmap(M.size(), 0xFF), above));
    S = Or(S, AndNot(Bitmap(S.size(), 0xFF), above));
    const double g = s.gradMm / 0.1 + 0.5;
    std::vector<uint8_t> zero(std::size_t(s.w) * s.h, 0);
    // Distances exist only for a graded band of a pixel or more.
    const uint8_t* values = s.gradMm >= 0.1 ? holder.get() : zero.data();
    // One sequence from 0: the model's draws, then the support's.
    ReferenceRand rand{0};
    if (s.fillModel > 0.00001)
        ReferenceDither(M, s.w, s.h, 1.0 - s.fillModel, values, g >= 1 ? int(g) : 0, rand);
    else
        M.assign(M.size(), 0);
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
    BandSetUp a, b;
    b.fillModel = 0.2f;
    b.fillSupport = 0.7f;
    b.tallRight = 16;
    auto run = [](const BandSetUp& s) {
        auto mgr = s.Make();
        std::vector<Layer> layers;
        for (int k = 3; k < 17; ++k)
            layers.push_back(RunRandomFill(*mgr, s, k));
        return layers;
    };
    const auto aloneA = run(a), aloneB = run(b);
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
    auto zbuf = std::make_unique<uint16_t[]>(std::size_t(w) * h);
    std::fill_n(zbuf.get(), std::size_t(w) * h, uint16_t(0));
    ASSERT_EQ(mgr.SetUpZBufSlicing(std::move(zbuf), layers, &p, true), layers);

    auto layersOf = [](double mm) { return int(std::ceil(mm / 0.1 - 1e-9)); };
    const int outline = layersOf(c.fineZ);
    const int lookUp = layersOf(c.zDown) + outline, lookDown = layersOf(c.zUp) + outline;
    ASSERT_EQ(mgr.m_LookUp, lookUp);
    ASSERT_EQ(mgr.m_LookDown, lookDown);
    const int shortDepth = lookUp + lookDown - 2 * outline, longDepth = lookUp + lookDown;

    // Twelve layers into each map; a pixel counts while it was set in one of
    // the map's last `depth` layers.
    std::vector<Bitmap> fedShort, fedLong;
    for (int k = 0; k < 12; ++k) {
        fedShort.push_back(Noise(w, h, 100 + k, 0.08));
        fedLong.push_back(Noise(w, h, 200 + k, 0.08));
        mgr.m_pZBuf->UpdateLayerMaps(fedShort.back().data(), nullptr, true, uint16_t(shortDepth));
        if (longDepth > shortDepth)
            mgr.m_pZBuf->UpdateLayerMaps(fedLong.back().data(), nullptr, true, uint16_t(longDepth));
    }
    auto recent = [](const std::vector<Bitmap>& fed, int depth) {
        Bitmap r(fed[0].size(), 0);
        for (int k = std::max(int(fed.size()) - depth, 0); k < int(fed.size()); ++k)
            r = Or(r, fed[k]);
        return r;
    };

    Bitmap support = Noise(w, h, 1, 0.4), third = AndNot(Noise(w, h, 2, 0.3), support);
    const Bitmap supportBefore = support;
    Bitmap fine(w * h / 8, 0xA5);
    const Bitmap within = Or(support, third);
    Bitmap wantThird = third, wantOutline;
    const bool active = lookUp + lookDown > 0;
    if (active && outline < lookDown)
        wantThird = And(recent(fedShort, shortDepth), within);
    else if (active)
        wantThird = And(third, within);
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

// ---------------------------------------------------------------- offsets

// Two thin walls and a block.
const std::vector<std::string> kWalls = {
    "................................................................",
    "................................................................",
    "..######......########..........##########################.....",
    "..######......########..........##########################.....",
    "..######......########..........##########################.....",
    "..######......########..........##########################.....",
    "..######......########..........##########################.....",
    "..######......########..........##########################.....",
    "..######......########..........##########################.....",
    "..######......########..........##########################.....",
    "..######......########..........##########################.....",
    "..######......########..........##########################.....",
    "..######......########..........##########################.....",
    "..######......########..........##########################.....",
    "................................................................",
    "................................................................",
};

struct DigitalCase {
    const char* name;
    bool vacancy, airGap, airGapTables;
};

class DigitalOffsetTest : public ::testing::TestWithParam<DigitalCase> {};

// The record of the digital offset: an offset table of 1 to 3 pixels, an
// air-gap table of 1 pixel, vacancies for walls of 0.25 to 0.45 mm.
SliceProperties DigitalRecord(bool airGapTables) {
    SliceProperties p = Record(64, 16, 0.05, 0.05, 0.05);
    p.DigitalOffset = 1;
    const float keys[] = {0.2f, 0.5f, 1.0f}, values[] = {0.05f, 0.1f, 0.15f};
    for (int i = 0; i < 3; ++i) {
        p.OffsetLutXKeys[i] = p.OffsetLutYKeys[i] = keys[i];
        p.OffsetLutXValues[i] = p.OffsetLutYValues[i] = values[i];
    }
    if (airGapTables) {
        p.AirGapLutXKeys[0] = p.AirGapLutYKeys[0] = 0.2f;
        p.AirGapLutXValues[0] = p.AirGapLutYValues[0] = 0.05f;
    }
    p.VacancyDist[0] = 0.25;
    p.VacancyDist[1] = 0.45;
    p.VacancySize[0] = 0.1;
    p.VacancySize[1] = 0.1;
    return p;
}

std::unique_ptr<CSliceMgr> DigitalManager(bool airGapTables, int layer) {
    auto mgr = std::make_unique<CSliceMgr>();
    *mgr->m_pProps = DigitalRecord(airGapTables);
    mgr->SetUpPixOffset("walls");
    mgr->m_pTemp1 = std::make_unique<uint8_t[]>(64 * 16 / 8);
    // The vacancy model learns the layer before the pass (no layers above or
    // below: VacancyDepth 0).
    const Bitmap model = Picture(64, kWalls);
    mgr->m_pVacancyModel->PrepareSlice(layer);
    EXPECT_TRUE(mgr->m_pVacancyModel->PutModelSlice(layer, model.data()));
    mgr->m_CurLayer = layer;
    return mgr;
}

TEST_P(DigitalOffsetTest, MatchesTheLibraryStepByStep) {
    const DigitalCase& c = GetParam();
    const int w = 64, h = 16;
    const Bitmap model0 = Picture(w, kWalls);
    // The block meets support on its right; the walls face air along their
    // rows (vacancies need that) and third below them.
    const Bitmap support0 = AndNot(Draw(w, h, [](int x, int) { return x >= 58; }), model0);
    const Bitmap third0 =
        AndNot(AndNot(Draw(w, h, [](int, int y) { return y >= 14; }), model0), support0);

    auto mgr = DigitalManager(c.airGapTables, 4);
    Layer got{model0, support0, third0};
    EXPECT_TRUE(mgr->OffsetSlice(got.model.data(), got.support.data(), got.third.data(), c.vacancy,
                                 c.airGap));

    // The same steps on a twin's models, the bitmap operations pixel by pixel.
    auto twin = DigitalManager(c.airGapTables, 4);
    Layer want{model0, support0, third0};
    twin->m_pPixOffsetModel->SetJob_(*twin->m_pOffsetJob);
    want.third = Or(want.third, want.support);
    twin->m_pPixOffsetModel->ProcessSlice(want.model.data(), want.third.data(), want.model.data(),
                                          want.third.data());
    want.third = AndNot(want.third, want.support);
    if (c.vacancy) {
        want.third = Or(want.third, want.support);
        const int before = Count(want.model);
        EXPECT_TRUE(
            twin->m_pVacancyModel->ProcessSlice(want.model.data(), want.third.data(), nullptr));
        EXPECT_LT(Count(want.model), before) << "the walls got no vacancy";
        want.third = AndNot(want.third, want.support);
    }
    if (c.airGap) {
        if (twin->m_pAirGapJob) {
            twin->m_pPixOffsetModel->SetJob_(*twin->m_pAirGapJob);
            want.third = Or(want.third, want.support);
            twin->m_pPixOffsetModel->ProcessSlice(want.third.data(), want.model.data(),
                                                  want.third.data(), nullptr);
        }
        want.third = AndNot(want.third, want.support);
    }
    EXPECT_EQ(got.model, want.model);
    EXPECT_EQ(got.support, want.support);
    EXPECT_EQ(got.third, want.third);
    // The offset takes model pixels and hands them to third; support is never
    // written; third never overlaps support.
    EXPECT_LT(Count(got.model), Count(model0));
    EXPECT_EQ(got.support, support0);
    EXPECT_EQ(And(got.third, got.support), Bitmap(model0.size(), 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, DigitalOffsetTest,
                         ::testing::Values(DigitalCase{"OffsetOnly", false, false, true},
                                           DigitalCase{"WithVacancies", true, false, true},
                                           DigitalCase{"WithAirGap", false, true, true},
                                           DigitalCase{"AirGapWithoutItsJob", false, true, false},
                                           DigitalCase{"Everything", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- pixel offsetter

// A model rectangle of 1.8 x 1.2 mm in a frame of 96 x 64 pixels of 0.05 mm,
// the slicing origin at (10, 20) mm. Support to the left of column 48, third
// to its right, both all around the model.
struct ContourSetUp {
    static constexpr int w = 96, h = 64;
    static constexpr double px = 0.05, ox = 10, oy = 20;
    static constexpr double x0 = 1.5, x1 = 3.3, y0 = 1.0, y1 = 2.2; // relative to the origin
    double gap = 0.3;

    static double CentreX(int k) { return (k + 0.5) * px; }
    static double CentreY(int r) { return (r + 0.5) * px; }
    static bool InModel(int k, int r) {
        return CentreX(k) > x0 && CentreX(k) < x1 && CentreY(r) > y0 && CentreY(r) < y1;
    }
    Bitmap Model() const { return Draw(w, h, InModel); }
    Bitmap Support() const {
        return Draw(w, h, [](int k, int r) { return !InModel(k, r) && k < 48; });
    }
    Bitmap Third() const {
        return Draw(w, h, [](int k, int r) { return !InModel(k, r) && k >= 48; });
    }

    SliceProperties Props() const {
        SliceProperties p = Record(w, h, px, px, 0.05);
        p.OriginX = ox;
        p.OriginY = oy;
        p.AirGapSize = gap;
        p.MinRemainSupport = 0.1;
        p.OffsetEdge1 = p.OffsetEdge3 = 0.1f;
        p.OffsetEdge2 = p.OffsetEdge4 = 0.3f;
        return p;
    }

    // The manager with its pixel offsetter and the layer's contour: counter-
    // clockwise, in slicing coordinates.
    std::unique_ptr<CSliceMgr> Make(SliceSegments& segments) const {
        auto mgr = std::make_unique<CSliceMgr>();
        *mgr->m_pProps = Props();
        mgr->m_pOffsetter = std::make_unique<PixelOffsetter>();
        EXPECT_EQ(mgr->m_pOffsetter->Init(w, h, px, px, 0, 0.1, 0.3, 0.1, 0.3, 0.1, 0.1, gap,
                                          nullptr, nullptr, 0, 0, 1),
                  1);
        segments.m_pContours = std::make_unique<ContourList>();
        const double pts[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (const auto& q : pts)
            segments.m_pContours->AppendPoint(0, float(ox + q[0]), float(oy + q[1]));
        mgr->m_pCurContours = &segments;
        return mgr;
    }
};

// Non-model pixels beside an edge of the rectangle (not in its corner
// regions): cleared within the gap, kept beyond it, a pixel and a half of
// rounding either way.
void ExpectAirGap(const ContourSetUp& s, const Layer& before, const Layer& after, bool cleared) {
    const double tol = 1.5 * s.px;
    int inside = 0, outside = 0;
    for (int r = 0; r < s.h; ++r)
        for (int k = 0; k < s.w; ++k) {
            const double cx = s.CentreX(k), cy = s.CentreY(r);
            const bool besideX = cy > s.y0 && cy<s.y1, besideY = cx> s.x0 && cx < s.x1;
            if (s.InModel(k, r) || besideX == besideY)
                continue;
            const double d =
                besideX ? std::max(s.x0 - cx, cx - s.x1) : std::max(s.y0 - cy, cy - s.y1);
            const bool wasSet = Get(before.support, s.w, k, r) || Get(before.third, s.w, k, r);
            const bool isSet = Get(after.support, s.w, k, r) || Get(after.third, s.w, k, r);
            if (d < s.gap - tol && cleared) {
                EXPECT_FALSE(isSet) << "pixel " << k << "," << r << " lies in the air gap";
                ++inside;
            } else if (d > s.gap + tol || !cleared) {
                EXPECT_EQ(isSet, wasSet) << "pixel " << k << "," << r;
                ++outside;
            }
        }
    EXPECT_GT(outside, 0);
    if (cleared) {
        EXPECT_GT(inside, 100);
    }
}

TEST(PixelOffsetterPassTest, AirGapRingAroundTheContourInSupportAndThird) {
    ContourSetUp s;
    SliceSegments segments;
    auto mgr = s.Make(segments);
    const Layer before{s.Model(), s.Support(), s.Third()};
    Layer l = before;
    EXPECT_TRUE(mgr->OffsetSlice(l.model.data(), l.support.data(), l.third.data(), false, true));
    EXPECT_EQ(l.model, before.model);
    EXPECT_EQ(And(l.third, l.support), Bitmap(l.model.size(), 0));
    ExpectAirGap(s, before, l, true);
}

struct SupportCase {
    const char* name;
    int layer;
    bool airGap, contours;
    bool cleared;
};

class OffsetSupportTest : public ::testing::TestWithParam<SupportCase> {};

TEST_P(OffsetSupportTest, AirGapOnTheSupportPair) {
    const SupportCase& c = GetParam();
    ContourSetUp s;
    SliceSegments segments;
    auto mgr = s.Make(segments);
    if (!c.contours)
        mgr->m_pCurContours = nullptr;
    mgr->m_CurLayer = c.layer;
    const Layer before{s.Model(), s.Support(), s.Third()};
    Layer l = before;
    EXPECT_EQ(mgr->OffsetSupport(l.model.data(), l.support.data(), l.third.data(), c.airGap), 1);
    EXPECT_EQ(l.model, before.model);
    EXPECT_EQ(And(l.third, l.support), Bitmap(l.model.size(), 0));
    ExpectAirGap(s, before, l, c.cleared);
}

INSTANTIATE_TEST_SUITE_P(Cases, OffsetSupportTest,
                         ::testing::Values(SupportCase{"AirGap", 5, true, true, true},
                                           SupportCase{"NotAskedFor", 5, false, true, false},
                                           SupportCase{"LayerZero", 0, true, true, false},
                                           SupportCase{"NoContoursNothingHappens", 5, true, false,
                                                       false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- FinishSlice

struct FlowCase {
    const char* name;
    int layer, coats;
    int result;
    bool cleared;
};

class FinishSliceTest : public ::testing::TestWithParam<FlowCase> {};

// Layer 0 and below get only the insertion; with coats the coat pass, not
// FinishSlice, cuts the air gap.
TEST_P(FinishSliceTest, AirGapOnlyAboveLayerZeroAndWithoutCoats) {
    const FlowCase& c = GetParam();
    ContourSetUp s;
    SliceSegments segments;
    auto mgr = s.Make(segments);
    mgr->m_pProps->CoatCount = c.coats;
    mgr->m_SliceType = 0; // a type that takes neither coats nor the compound split
    mgr->m_CurLayer = c.layer;
    const Layer before{s.Model(), s.Support(), s.Third()};
    Layer l = before;
    mgr->m_pModel = l.model.data();
    mgr->m_pSupport = l.support.data();
    mgr->m_pThird = l.third.data();
    EXPECT_EQ(mgr->FinishSlice(), c.result);
    EXPECT_EQ(l.model, before.model);
    ExpectAirGap(s, before, l, c.cleared);
}

INSTANTIATE_TEST_SUITE_P(Cases, FinishSliceTest,
                         ::testing::Values(FlowCase{"ModelLayer", 5, 0, 0, true},
                                           FlowCase{"WithCoats", 5, 1, 0, false},
                                           FlowCase{"LayerZero", 0, 0, 0, false},
                                           FlowCase{"BeforeTheFirstLayer", -5, 0, -5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReinitCase {
    const char* name;
    bool subSampled;
    int sx, sy;
    int wantWidth, wantHeight; // of the offsetter set up again
};

class OffsetterReinitTest : public ::testing::TestWithParam<ReinitCase> {};

// With vacancies on, every layer sets the working offsetter up again for the
// frame it works in: the full frame, or the sub-sampled one rounded up to 32
// columns. The factor fields count only when sub-sampling is asked for.
TEST_P(OffsetterReinitTest, EveryLayerSetsTheOffsetterUpForItsFrame) {
    const ReinitCase& c = GetParam();
    ContourSetUp s; // 96 x 64 pixels
    SliceSegments segments;
    auto mgr = s.Make(segments);
    SliceProperties& p = *mgr->m_pProps;
    p.SubSampledOffset = c.subSampled;
    p.SubSampleX = c.sx;
    p.SubSampleY = c.sy;
    // Walls of 0.25 to 0.6 mm; the pair with size 0 ends the table.
    p.VacancyDist[0] = 0.25;
    p.VacancyDist[1] = 0.45;
    p.VacancyDist[2] = 0.6;
    p.VacancySize[0] = p.VacancySize[1] = 0.3;
    if (c.subSampled)
        mgr->m_pOffsetterLow = std::make_unique<PixelOffsetter>();
    PixelOffsetter& target = c.subSampled ? *mgr->m_pOffsetterLow : *mgr->m_pOffsetter;
    mgr->m_SliceType = 0;
    mgr->m_CurLayer = 0;
    const Layer before{s.Model(), s.Support(), s.Third()};
    Layer l = before;
    mgr->m_pModel = l.model.data();
    mgr->m_pSupport = l.support.data();
    mgr->m_pThird = l.third.data();
    EXPECT_EQ(mgr->FinishSlice(), 0);
    EXPECT_TRUE(target.IsReady()) << target.Reason();
    EXPECT_EQ(target.Width(), c.wantWidth);
    EXPECT_EQ(target.Height(), c.wantHeight);
    EXPECT_EQ(target.HasVacancyTable(), 1);
    int w = 0, h = 0;
    mgr->LowResolutionFrame(w, h);
    EXPECT_EQ(w, c.wantWidth);
    EXPECT_EQ(h, c.wantHeight);
}

INSTANTIATE_TEST_SUITE_P(Cases, OffsetterReinitTest,
                         ::testing::Values(ReinitCase{"FullFrame", false, 1, 1, 96, 64},
                                           ReinitCase{"FactorFieldsUnusedWithoutSubSampling", false,
                                                      0, 0, 96, 64},
                                           ReinitCase{"HalfY", true, 1, 2, 96, 32},
                                           ReinitCase{"ThirdXRoundedUpTo32", true, 3, 1, 32, 64},
                                           ReinitCase{"QuarterBoth", true, 4, 4, 32, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
