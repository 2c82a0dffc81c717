// The passes after slicing through the exported slicer: the free grid pass by
// slice type, the volume estimates of a prepared box against its exact
// volume, its coats and less-dense fill against its faces, and the compound
// split on an object without a model.
#include "SolidSlicer/SolidSlicer.h"

#include "EntryGate.h"
#include "FreshSlicerTest.h"
#include "MeshFixtures.h"
#include "PrepProgress.h"
#include "SolidSlicer/ProcessState.h"

#include "SlicerRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace solid_slicer_passes_test {

namespace {

using fixtures::Props;

// A frame of 64 x 16 pixels with a grid of 2-pixel bars and 2-pixel gaps.
SliceProperties GridRecord() {
    SliceProperties p = Props(0.1, 0.1, 0.1);
    p.Width = 64;
    p.Height = 16;
    p.BottomZ = 0;
    p.GridType = 0;
    return p;
}

std::vector<unsigned char> Pattern(std::size_t bytes, unsigned seed) {
    std::vector<unsigned char> v(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        v[i] = static_cast<unsigned char>((i * 37 + seed * 101) & 0xFF);
    return v;
}

struct GridCase {
    const char* name;
    int type;
    float z;
    bool unchanged;  // both bitmaps as they were
    bool complement; // target ends as the complement of the mask
};

class ApplyGridTypes : public ::testing::TestWithParam<GridCase> {};

TEST_P(ApplyGridTypes, ChangesOnlyWhatTheTypeAsks) {
    const GridCase& c = GetParam();
    SliceProperties p = GridRecord();
    const std::size_t bytes = 64 / 8 * 16;
    std::vector<unsigned char> target = Pattern(bytes, 1), mask = Pattern(bytes, 2);
    const auto target0 = target, mask0 = mask;
    ApplyGrid(c.z, &p, target.data(), mask.data(), c.type);
    if (c.unchanged) {
        EXPECT_EQ(target, target0);
        EXPECT_EQ(mask, mask0);
    }
    if (c.complement) {
        for (std::size_t i = 0; i < bytes; ++i) {
            ASSERT_EQ(target[i], static_cast<unsigned char>(~mask[i])) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, ApplyGridTypes,
                         ::testing::Values(GridCase{"CarpetAboveZero", 6, 0.1f, true, false},
                                           GridCase{"CarpetAtZero", 6, 0.0f, false, true},
                                           GridCase{"Seven", 7, 0.3f, true, false},
                                           GridCase{"Eleven", 11, 0.3f, true, false},
                                           GridCase{"Zero", 0, 0.3f, true, false},
                                           GridCase{"OutsideRange", 42, 0.3f, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ApplyGridRefusals, NullArgumentsChangeNothing) {
    SliceProperties p = GridRecord();
    std::vector<unsigned char> a(128, 0x5A);
    ApplyGrid(0, nullptr, a.data(), a.data(), -1);
    ApplyGrid(0, &p, nullptr, a.data(), -1);
    ApplyGrid(0, &p, a.data(), nullptr, 6);
    EXPECT_EQ(a, std::vector<unsigned char>(128, 0x5A));
}

class SolidSlicerPasses : public FreshSlicerTest {};

struct VolumeCase {
    const char* name;
    float fillModel, fillSupport; // at most 0.00001 means off
    double from, to;              // 0, 0: the whole model
    double expected;              // mm^3 of the model
    double tolerance;
};

class SolidSlicerVolumes : public SolidSlicerPasses,
                           public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(SolidSlicerVolumes, ModelVolumeOfABoxWithoutFill) {
    const VolumeCase& c = GetParam();
    const fixtures::Mesh box = fixtures::MakeBox(1, 1, 0, 6, 4, 2);
    const std::string path = fixtures::WriteFile(m_Dir.Path("b.stl"), fixtures::BinaryStl(box));
    SliceProperties p = Props(25.4 / 300, 25.4 / 300, 0.1);
    p.FillFractionModel = c.fillModel;
    p.FillFractionSupport = c.fillSupport;
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CSolidSlicer s;
    ASSERT_NE(s.Init(path.c_str(), "", m, &p, 200, false, true), 0);
    float vm = -1, vt = -1, v3 = -1;
    double vi = -1, vf = -1;
    if (c.from == 0 && c.to == 0)
        s.CalculateVolumes(&vm, &vt, &v3, &vi, &vf, nullptr);
    else
        s.CalculateVolumesFromHeight(&vm, &vt, &v3, c.from, c.to, &vi, &vf, nullptr);
    EXPECT_NEAR(vm, c.expected, c.tolerance);
    // The model never exceeds the column it stands in; no third material.
    EXPECT_LE(vm, vt + 1e-3);
    EXPECT_EQ(v3, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, SolidSlicerVolumes,
                         ::testing::Values(VolumeCase{"Whole", 0, 0, 0, 0, 30.0, 0.6},
                                           VolumeCase{"WholeFractionsAboveOne", 1.5f, 2.0f, 0, 0,
                                                      30.0, 0.6},
                                           VolumeCase{"LowerHalf", 0, 0, 0, 1, 15.0, 0.6},
                                           VolumeCase{"UpperHalf", 0, 0, 1, 2, 15.0, 0.6}),
                         [](const auto& info) { return std::string(info.param.name); });

// Coats and less-dense fill of a 20 mm cube standing on the tray, against
// its surface and volume: a coat or band of thickness w measures w times the
// faces it covers (2400 mm^2 of them), the fill keeps the band whole and the
// given share of the rest.
struct CoatFillCase {
    const char* name;
    std::vector<float> coats; // mm, the same in X, Y and Z
    float fillModel;          // with a 1 mm band
    bool fromHeight;          // CalculateVolumesFromHeight over the whole cube
    double model;             // mm^3
    std::vector<double> perCoat;
};

class SolidSlicerCoatFill : public SolidSlicerPasses,
                            public ::testing::WithParamInterface<CoatFillCase> {};

constexpr double kCubeFaces = 6 * 20 * 20, kCube = 20 * 20 * 20;

TEST_P(SolidSlicerCoatFill, VolumesFollowTheFacesAndTheShares) {
    const CoatFillCase& c = GetParam();
    const std::string path = fixtures::WriteFile(
        m_Dir.Path("cube.stl"), fixtures::BinaryStl(fixtures::MakeBox(1, 1, 0, 21, 21, 20)));
    SliceProperties p = Props(25.4 / 300, 25.4 / 300, 0.1);
    p.CoatCount = int32_t(c.coats.size());
    for (std::size_t i = 0; i < c.coats.size(); ++i)
        p.CoatValue1[i] = p.CoatValue2[i] = p.CoatValue3[i] = c.coats[i];
    p.FillFractionModel = c.fillModel;
    p.LessOutlineXY = p.LessOutlineZ = 1;
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CSolidSlicer s;
    ASSERT_NE(s.Init(path.c_str(), "", m, &p, 200, false, true), 0);
    float vm = -1, vt = -1, v3 = -1;
    double vi = -1, vf = -1, coats[SliceProperties::kMaxCoats];
    std::fill(std::begin(coats), std::end(coats), -1.0);
    if (c.fromHeight)
        s.CalculateVolumesFromHeight(&vm, &vt, &v3, 0, 20, &vi, &vf, coats);
    else
        s.CalculateVolumes(&vm, &vt, &v3, &vi, &vf, coats);
    EXPECT_NEAR(vm, c.model, c.model * 0.01);
    EXPECT_LE(vm, vt + 1e-3);
    for (std::size_t i = 0; i < c.perCoat.size(); ++i)
        EXPECT_NEAR(coats[i], c.perCoat[i], 0.01 * kCubeFaces + 1e-9) << "coat " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cube, SolidSlicerCoatFill,
    ::testing::Values(
        // Coats are measured together (coats 0..i) and handed out one by one.
        CoatFillCase{"TwoCoats", {1.0f, 0.5f}, 0, false, kCube, {kCubeFaces, 0.5 * kCubeFaces}},
        CoatFillCase{"ThreeCoats",
                     {0.5f, 1.0f, 1.5f},
                     0,
                     false,
                     kCube,
                     {0.5 * kCubeFaces, kCubeFaces, 1.5 * kCubeFaces}},
        CoatFillCase{"ThreeCoatsFromHeight",
                     {0.5f, 1.0f, 1.5f},
                     0,
                     true,
                     kCube,
                     {0.5 * kCubeFaces, kCubeFaces, 1.5 * kCubeFaces}},
        // Coats of a hundredth of a millimetre or less measure nothing.
        CoatFillCase{"TinyCoats", {0.005f, 0.004f}, 0, false, kCube, {0, 0}},
        CoatFillCase{"HalfFill", {}, 0.5f, false, kCubeFaces + 0.5 * (kCube - kCubeFaces), {}},
        CoatFillCase{
            "HalfFillFromHeight", {}, 0.5f, true, kCubeFaces + 0.5 * (kCube - kCubeFaces), {}},
        // A coated model is filled whole; between heights the fill applies
        // to a coated model too.
        CoatFillCase{"HalfFillUnderACoat", {1.0f}, 0.5f, false, kCube, {kCubeFaces}},
        CoatFillCase{"HalfFillUnderACoatFromHeight",
                     {1.0f},
                     0.5f,
                     true,
                     kCubeFaces + 0.5 * (kCube - kCubeFaces),
                     {kCubeFaces}}),
    [](const auto& info) { return std::string(info.param.name); });
// The carpet of a box prepared through the exported slicer, against the
// geometry of the box: every cell outside the box within the carpet distance
// of it stands at the carpet height, none farther out (a pixel and a half of
// slack each way), and taking the carpet out leaves the box alone. The cover
// layers raise the box's top (its height in layers, rounded up, and the
// cover count and one) above the slicer's layer count: its walls still start
// the carpet.
struct CarpetCase {
    const char* name;
    double heightMm;
    int16_t cover;
    int top; // the box's height in layers with its cover
};

class SolidSlicerCarpet : public SolidSlicerPasses,
                          public ::testing::WithParamInterface<CarpetCase> {};

TEST_P(SolidSlicerCarpet, BandReachesTheCarpetDistanceAroundTheModel) {
    const CarpetCase& c = GetParam();
    constexpr double kX0 = 1, kY0 = 1, kX1 = 4, kY1 = 3, kPixel = 0.1, kDistance = 0.5;
    const fixtures::Mesh box = fixtures::MakeBox(kX0, kY0, 0, kX1, kY1, c.heightMm);
    const std::string path = fixtures::WriteFile(m_Dir.Path("b.stl"), fixtures::BinaryStl(box));
    SliceProperties p = Props(kPixel, kPixel, 0.1);
    p.CoverLayers = c.cover;
    p.CarpetLayers = 4;
    p.BaseLayers = 1; // a carpet of 4 layers
    p.CarpetProtectorXY = 0.2f;
    p.CarpetThicken = 0.3f; // together kDistance
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CSolidSlicer s;
    ASSERT_NE(s.Init(path.c_str(), "", m, &p, 200, false, true), 0);
    int bytes = 0, width = 0, height = 0;
    s.GetSliceSize(bytes, width, height);
    const uint16_t* cells = s.GetZBuffer();
    ASSERT_NE(cells, nullptr);
    const std::vector<uint16_t> before(cells, cells + std::size_t(width) * height);

    int band = 0, top = 0, misplaced = 0;
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            const double x = p.OriginX + (col + 0.5) * kPixel, y = p.OriginY + (row + 0.5) * kPixel;
            const double dx = std::max({kX0 - x, 0.0, x - kX1}),
                         dy = std::max({kY0 - y, 0.0, y - kY1});
            const double d = std::hypot(dx, dy);
            const uint16_t v = before[std::size_t(row) * width + col];
            top = std::max<int>(top, v);
            if (d == 0)
                continue;
            band += v == 4;
            if (d < kDistance - 1.5 * kPixel)
                misplaced += v != 4;
            else if (d > kDistance + 1.5 * kPixel)
                misplaced += v != 0;
        }
    EXPECT_EQ(top, c.top) << "slices " << s.GetNumSlices();
    EXPECT_EQ(misplaced, 0);
    // The band's area: the box's outline times the distance and a disc of
    // the distance for the corners, in pixels.
    const double area = (2 * (kX1 - kX0 + kY1 - kY0) * kDistance + M_PI * kDistance * kDistance) /
                        (kPixel * kPixel);
    EXPECT_NEAR(band, area, 0.1 * area);

    s.RemoveCarpetGrid();
    const uint16_t* after = s.GetZBuffer();
    int left = 0, changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        left += before[i] == 4 && after[i] != 0;
        changed += after[i] != before[i] && before[i] != 4;
    }
    EXPECT_EQ(left, 0);
    EXPECT_EQ(changed, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SolidSlicerCarpet,
                         ::testing::Values(CarpetCase{"NoCover", 2.03, 0, 21},
                                           CarpetCase{"OneCoverLayer", 2.03, 1, 23},
                                           CarpetCase{"TwoCoverLayers", 2.03, 2, 24},
                                           CarpetCase{"TwoCoverLayersOnATallerBox", 2.47, 2, 28}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SolidSlicerPasses, CompoundSplitWithoutAModelKeepsNoManager) {
    SliceProperties p = GridRecord();
    const int bytes = 64 / 8 * 16;
    std::vector<unsigned char> model(bytes, 0xFF), out1(bytes, 0), out2(bytes, 0);
    CSolidSlicer s;
    s.CalcCompoundMat(bytes, 0, model.data(), out1.data(), out2.data(), &p);
    EXPECT_EQ(s.GetSliceMgr(), nullptr);
    s.CalcCompoundMat(bytes, 0, model.data(), out1.data(), out2.data(), nullptr);
    EXPECT_EQ(s.GetSliceMgr(), nullptr);
}

TEST_F(SolidSlicerPasses, PassesWithoutAModelDoNothing) {
    CSolidSlicer s;
    std::vector<unsigned char> a(64, 1), b(64, 2), c(64, 3);
    s.AfterGridProcessing(a.data(), b.data(), c.data());
    s.CalcOutlineZ(a.data(), b.data(), c.data());
    s.CalcHollowZ(c.data());
    s.RemoveCarpetGrid();
    s.SetFineGridBuff(a.data());
    s.SetOutlineBuff(b.data());
    EXPECT_EQ(a, std::vector<unsigned char>(64, 1));
    EXPECT_EQ(b, std::vector<unsigned char>(64, 2));
    EXPECT_EQ(c, std::vector<unsigned char>(64, 3));
}

} // namespace

} // namespace solid_slicer_passes_test
