// The offset passes of a model layer and the flow of FinishSlice: the
// digital offset step by step against the PixOffset library, the pixel
// offsetter's air gap against the distance to the contour, and the offsetter
// set up again for the frame it works in.
#include "SliceMgr.h"

#include "ContourList.h"
#include "FinishFixtures.h"
#include "PixelOffsetter.h"
#include "SliceSegments.h"

#include "PixOffset/PixOffset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace slice_mgr_finish_test {

namespace {

using namespace finish_fixtures;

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

} // namespace slice_mgr_finish_test
