// Coat shells of the slice manager: the wall-coat records read into a job,
// the ShellModel each set-up builds (or leaves out), the coats of prepared
// models checked against a ShellModel built here straight from ShellCore on
// the same layer stack, and the per-layer coat steps on small bitmaps.
#include "SliceMgr.h"

#include "MeshFixtures.h"
#include "PrepProgress.h"
#include "SlcWriter.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/ProcessState.h"
#include "TrayShellManager.h"

#include "ShellCore/ShellManager.h"
#include "ShellCore/ShellModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// 0.1 mm pixels and layers: 254 dots per inch in x, y and z.
constexpr double kPix = 0.1;
constexpr float kDpi = float(25.4 / kPix);

SliceProperties Props() {
    SliceProperties p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.PixelSizeX = kPix;
    p.PixelSizeY = kPix;
    p.LayerThickness = kPix;
    p.ScaleX = p.ScaleY = p.ScaleZ = 1;
    p.SliceMode = 3;
    p.ModelId = 1;
    p.SubSampleX = p.SubSampleY = 1;
    return p;
}

std::array<float, 16> Identity() {
    std::array<float, 16> m{};
    m[0] = m[5] = m[10] = m[15] = 1;
    return m;
}

std::unique_ptr<Database> Db(const fixtures::Mesh& mesh) {
    auto db = std::make_unique<Database>(1);
    fixtures::Load(*db, mesh);
    return db;
}

int Prepare(CSliceMgr& mgr, const fixtures::Mesh& mesh, SliceProperties p) {
    int layers = 0;
    return mgr.PrepareModel(Db(mesh), layers, Identity().data(), &p, 100, 0, 0, 200, true, false,
                            false, 0, 0, 0);
}

// ---- Wall-coat records written byte by byte as the record lays them out ----

struct Level {
    float start, end;
    int matte;
    std::array<float, 3> glossy, matteSide;
};

void PutFloat(uint8_t* at, float v) {
    std::memcpy(at, &v, 4);
}

// Record k: entry count at +4, 36-byte entries from +8.
// The entry count written when a case does not give its own.
constexpr int kAsGiven = std::numeric_limits<int>::min();

void WriteRecord(SliceProperties& p, int k, const std::vector<Level>& levels,
                 int count = kAsGiven) {
    auto* base = reinterpret_cast<uint8_t*>(&p) + offsetof(SliceProperties, WallCoats) + 404 * k;
    std::memset(base, 0, 404);
    const int32_t n = count != kAsGiven ? count : int32_t(levels.size());
    std::memcpy(base + 4, &n, 4);
    for (std::size_t i = 0; i < levels.size() && i < 11; ++i) {
        uint8_t* e = base + 8 + 36 * i;
        const Level& l = levels[i];
        PutFloat(e, l.start);
        PutFloat(e + 4, l.end);
        std::memcpy(e + 8, &l.matte, 4);
        for (int c = 0; c < 3; ++c) {
            PutFloat(e + 12 + 4 * c, l.glossy[c]);
            PutFloat(e + 24 + 4 * c, l.matteSide[c]);
        }
    }
}

Level L(float start, float end, float g, int matte = 0, float m = 0) {
    return {start, end, matte, {g, g, g / 2}, {m, m, m / 2}};
}

struct WallCase {
    std::string name;
    int coatCount;
    int wallCount;
    std::vector<std::vector<Level>> records;
    std::vector<int> entryCounts; // none: the number of levels given
    bool valid;
    int levelCount;
    std::vector<float> bounds;
};

void PrintTo(const WallCase& c, std::ostream* os) {
    *os << c.name;
}

class WallCoatRecords : public ::testing::TestWithParam<WallCase> {};

TEST_P(WallCoatRecords, BecomeAJobOrAreRefused) {
    const WallCase& c = GetParam();
    SliceProperties p = Props();
    p.CoatCount = c.coatCount;
    p.WallCoatCount = c.wallCount;
    for (std::size_t k = 0; k < c.records.size(); ++k)
        WriteRecord(p, int(k), c.records[k],
                    k < c.entryCounts.size() ? c.entryCounts[k] : kAsGiven);
    CSliceMgr mgr;
    mgr.CopyProperties(&p);
    ShellLib::WallCoatJob job;
    job.m_nCount = 77; // a refusal leaves the job as it was
    ASSERT_EQ(mgr.CheckWallCoats(job), c.valid);
    if (!c.valid) {
        EXPECT_EQ(job.m_nCount, 77);
        return;
    }
    EXPECT_EQ(job.m_nCount, c.wallCount);
    ASSERT_EQ(job.m_nLevelCount, c.levelCount);
    for (int i = 0; i < c.levelCount; ++i)
        EXPECT_EQ(job.m_fLevelBounds[i], c.bounds[i]) << i;
    for (int k = 0; k < c.wallCount; ++k) {
        // The oracle: the record's levels sorted by start, read back from
        // the test's own level list.
        std::vector<Level> levels = c.records[k];
        std::stable_sort(levels.begin(), levels.end(),
                         [](const Level& a, const Level& b) { return a.start < b.start; });
        const ShellLib::WallCoatEntry& e = job.m_Entries[k];
        const bool matte =
            std::any_of(levels.begin(), levels.end(), [](const Level& l) { return l.matte != 0; });
        EXPECT_EQ(e.m_bUseMatte, matte) << k;
        for (int s = 0; s < (matte ? 2 : 1); ++s) {
            const ShellLib::WallCoatSide& side = e.m_Sides[s];
            auto of = [&](const Level& l) { return s == 0 ? l.glossy : l.matteSide; };
            EXPECT_EQ(side.m_bCheckWall, levels.size() > 1) << k;
            EXPECT_EQ(side.m_Thickness.x, of(levels.back())[0]) << k;
            EXPECT_EQ(side.m_Thickness.z, of(levels.back())[2]) << k;
            for (std::size_t i = 0; i + 1 < levels.size(); ++i)
                EXPECT_EQ(side.m_LevelThickness[i].y, of(levels[i])[1]) << k << " level " << i;
        }
    }
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    CoatShells, WallCoatRecords,
    ::testing::Values(
        WallCase{"NoWallCoats", 2, 0, {{L(0, 9, 0.2f)}}, {}, false, 0, {}},
        WallCase{"NegativeCount", 2, -3, {{L(0, 9, 0.2f)}}, {}, false, 0, {}},
        WallCase{"OneLevelEach", 2, 2, {{L(0, 9, 0.2f)}, {L(0, 9, 0.3f)}}, {}, true, 0, {}},
        WallCase{"LevelsSortedByStart",
                 2,
                 2,
                 {{L(1, 2, 0.2f), L(-1, 1, 0.1f), L(2, 50, 0.4f)},
                  {L(2, 50, 0.5f), L(1, 2, 0.3f), L(0, 1, 0.2f)}},
                 {},
                 true,
                 2,
                 {1, 2}},
        WallCase{"MatteLevelGivesAMatteSide",
                 2,
                 1,
                 {{L(0, 1, 0.1f, 0, 0.2f), L(1, 9, 0.3f, 1, 0.5f)}},
                 {},
                 true,
                 1,
                 {1}},
        WallCase{"OneLevelRecordBesideLevels",
                 3,
                 2,
                 {{L(0, 9, 0.2f)}, {L(0, 1, 0.1f), L(1, 9, 0.3f)}},
                 {},
                 true,
                 1,
                 {1}},
        WallCase{
            "SixLevelsFillTheJob",
            1,
            1,
            {{L(0, 1, .1f), L(1, 2, .2f), L(2, 3, .3f), L(3, 4, .4f), L(4, 5, .5f), L(5, 9, .6f)}},
            {},
            true,
            5,
            {1, 2, 3, 4, 5}},
        WallCase{"SecondRecordOtherEntryCount",
                 2,
                 2,
                 {{L(0, 1, 0.1f), L(1, 9, 0.3f)}, {L(0, 1, 0.1f), L(1, 2, 0.2f), L(2, 9, 0.3f)}},
                 {},
                 false,
                 0,
                 {}},
        WallCase{"GapBetweenLevels", 1, 1, {{L(0, 1, 0.1f), L(1.5f, 9, 0.3f)}}, {}, false, 0, {}},
        WallCase{
            "FirstStartAboveZero", 1, 1, {{L(0.5f, 1, 0.1f), L(1, 9, 0.3f)}}, {}, false, 0, {}},
        WallCase{"OtherStartsInSecondRecord",
                 2,
                 2,
                 {{L(0, 1, 0.1f), L(1, 9, 0.3f)}, {L(0, 2, 0.1f), L(2, 9, 0.3f)}},
                 {},
                 false,
                 0,
                 {}},
        WallCase{"SevenLevelsBeyondTheJob",
                 1,
                 1,
                 {{L(0, 1, .1f), L(1, 2, .2f), L(2, 3, .3f), L(3, 4, .4f), L(4, 5, .5f),
                   L(5, 6, .6f), L(6, 9, .7f)}},
                 {},
                 false,
                 0,
                 {}},
        WallCase{"EntryCountBeyondTheRecord", 1, 1, {{L(0, 9, 0.2f)}}, {12}, false, 0, {}},
        WallCase{"NoEntries", 1, 1, {{L(0, 9, 0.2f)}}, {0}, false, 0, {}},
        WallCase{"NegativeEntryCount", 1, 1, {{L(0, 9, 0.2f)}}, {-5}, false, 0, {}},
        WallCase{"StartNotANumber", 1, 1, {{L(0, 1, 0.1f), L(kNaN, 9, 0.3f)}}, {}, false, 0, {}},
        WallCase{"WallCountBeyondTen", 10, 11, {{L(0, 9, 0.2f)}}, {}, false, 0, {}},
        WallCase{
            "WallCountBeyondCoatCount", 1, 2, {{L(0, 9, 0.2f)}, {L(0, 9, 0.2f)}}, {}, false, 0, {}},
        WallCase{"CoatCountBeyondTenIsBounded",
                 1000,
                 2,
                 {{L(0, 9, 0.2f)}, {L(0, 9, 0.2f)}},
                 {},
                 true,
                 0,
                 {}}),
    [](const auto& info) { return info.param.name; });

// ---- The set-up: which ShellModel, which coat bitmaps, which Z depth ----

struct SetUpCase {
    std::string name;
    std::function<void(SliceProperties&)> edit;
    bool manager;
    bool shellModel;
    bool wallModel;
    bool twoMaterials;
    int coatBlocks;
    bool workArea; // the Z-buffer coat band's work area
};

void PrintTo(const SetUpCase& c, std::ostream* os) {
    *os << c.name;
}

class CoatSetUp : public ::testing::TestWithParam<SetUpCase> {
protected:
    void SetUp() override { ResetProcessStateForTests(); }
    void TearDown() override { ResetProcessStateForTests(); }
};

void TwoCoats(SliceProperties& p) {
    p.CoatCount = 2;
    for (int i = 0; i < 2; ++i)
        p.CoatValue1[i] = p.CoatValue2[i] = p.CoatValue3[i] = 0.2f;
    p.Coat0Value4 = p.Coat0Value5 = p.Coat0Value6 = 0.2f;
    p.CoatShells = 1;
}

TEST_P(CoatSetUp, BuildsTheShellModelTheRecordAsksFor) {
    const SetUpCase& c = GetParam();
    SliceProperties p = Props();
    c.edit(p);
    CSliceMgr mgr;
    if (c.manager)
        mgr.SetShellManager(std::make_shared<ShellLib::ShellManager>(kDpi, kDpi, kDpi));
    ASSERT_EQ(Prepare(mgr, fixtures::MakeBox(0, 0, 0, 3, 3, 2), p), 1) << mgr.Reason();
    ShellLib::ShellModel* model = mgr.GetShellModel();
    EXPECT_EQ(model != nullptr, c.shellModel);
    if (model) {
        EXPECT_EQ(model->HasWallModel(), c.wallModel);
    }
    EXPECT_EQ(mgr.m_TwoMaterialShells, c.twoMaterials);
    EXPECT_EQ(mgr.m_nCoatBlocks, c.coatBlocks);
    EXPECT_EQ(mgr.m_pHeights != nullptr, c.workArea);
    const int coats = mgr.Props().ClampedCoatCount();
    for (int i = 0; i < coats; ++i)
        EXPECT_NE(mgr.GetCoatBuffer(i), nullptr) << i;
    EXPECT_EQ(mgr.GetCoatBuffer(coats), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    CoatShells, CoatSetUp,
    ::testing::Values(SetUpCase{"CoatShellsOffLeavesNoShellModel",
                                [](SliceProperties& p) {
                                    TwoCoats(p);
                                    p.CoatShells = 0;
                                },
                                true, false, false, false, 2, true},
                      SetUpCase{"NoTrayManagerFallsBackToTheCoatBand", TwoCoats, false, false,
                                false, false, 2, true},
                      SetUpCase{"PlainCoats", TwoCoats, true, true, false, false, 2, false},
                      SetUpCase{"SecondMaterialThickness",
                                [](SliceProperties& p) {
                                    TwoCoats(p);
                                    p.Coat0Value5 = 0.4f;
                                },
                                true, true, false, true, 2, false},
                      SetUpCase{"WallCoatsWithLevels",
                                [](SliceProperties& p) {
                                    TwoCoats(p);
                                    p.WallCoatCount = 2;
                                    WriteRecord(p, 0, {L(0, 1, 0.1f), L(1, 50, 0.2f)});
                                    WriteRecord(p, 1, {L(0, 1, 0.1f), L(1, 50, 0.2f)});
                                },
                                true, true, true, false, 2, false},
                      SetUpCase{"WallCoatsWithoutLevelsArePlainShells",
                                [](SliceProperties& p) {
                                    TwoCoats(p);
                                    p.WallCoatCount = 1;
                                    WriteRecord(p, 0, {L(0, 50, 0.2f, 1, 0.3f)});
                                },
                                true, true, false, true, 2, false},
                      SetUpCase{"InvalidWallCoatsFallBackToTheCoatValues",
                                [](SliceProperties& p) {
                                    TwoCoats(p);
                                    p.WallCoatCount = 2;
                                    WriteRecord(p, 0, {L(0, 1, 0.1f), L(1, 50, 0.2f)});
                                    WriteRecord(p, 1, {L(0, 50, 0.2f)}, 9);
                                },
                                true, true, false, false, 2, false},
                      SetUpCase{"CoatCountBeyondTenGivesTenCoats",
                                [](SliceProperties& p) {
                                    TwoCoats(p);
                                    p.CoatCount = 1 << 30;
                                    p.WallCoatCount = 1 << 30;
                                },
                                true, true, false, false, 10, false},
                      SetUpCase{"NoCoats", [](SliceProperties& p) { p.CoatShells = 1; }, true,
                                false, false, false, 0, false}),
    [](const auto& info) { return info.param.name; });

// The Z depth of the coats: valid wall-coat records give the deepest stack
// of their shells (matte sides measured against support), else the coat
// values do.
TEST(CoatShells, CoatLayersFollowTheWallCoatDepth) {
    struct Row {
        const char* name;
        std::vector<std::vector<Level>> records;
        double expectedMm;
    };
    // L(start, end, g, matte, m): z thickness g / 2 glossy, m / 2 matte.
    const Row rows[] = {
        {"glossy only", {{L(0, 50, 0.6f)}, {L(0, 50, 0.4f)}}, 0.3 + 0.2},
        {"matte deeper", {{L(0, 50, 0.6f, 1, 1.0f)}, {L(0, 50, 0.4f)}}, 0.5 + 0.2},
        {"levels: the last level", {{L(0, 1, 0.2f), L(1, 50, 0.8f)}}, 0.4},
        {"invalid: coat values", {{L(0, 1, 0.2f), L(2, 50, 0.8f)}}, 0.25 + 0.25},
    };
    for (const Row& r : rows) {
        SliceProperties p = Props();
        p.CoatCount = 2;
        p.CoatValue3[0] = p.CoatValue3[1] = 0.25f;
        p.Coat0Value6 = 0.25f;
        p.WallCoatCount = int32_t(r.records.size());
        for (std::size_t k = 0; k < r.records.size(); ++k)
            WriteRecord(p, int(k), r.records[k]);
        CSliceMgr mgr;
        ASSERT_EQ(Prepare(mgr, fixtures::MakeBox(0, 0, 0, 3, 3, 2), p), 1) << r.name;
        EXPECT_EQ(mgr.m_CoatLayers, int(r.expectedMm / kPix + 0.5)) << r.name;
    }
}

// ---- Coats of prepared models against ShellCore on the same stack ----

using Bitmap = std::vector<uint8_t>;

// Layer bitmaps of a solid given by a point test, over the manager's frame:
// pixel (k, r) of layer l at its centre.
std::vector<Bitmap> Stack(const SliceProperties& p, int layers,
                          const std::function<bool(double, double, double)>& inside) {
    const int w = p.Width, h = p.Height;
    std::vector<Bitmap> stack(layers, Bitmap(std::size_t(w / 8) * h, 0));
    for (int l = 0; l < layers; ++l)
        for (int r = 0; r < h; ++r)
            for (int k = 0; k < w; ++k) {
                const double x = p.OriginX + (k + 0.5) * kPix;
                const double y = p.OriginY + (r + 0.5) * kPix;
                const double z = p.BottomZ + (l + 0.5) * kPix;
                if (inside(x, y, z))
                    stack[l][std::size_t(r) * (w / 8) + k / 8] |= uint8_t(0x80 >> (k % 8));
            }
    return stack;
}

// Feeds slice s of a run that starts at 0 the way the shell library's order
// rules ask: all slices up to z ahead at the start, then one new slice each.
template <class Put> void FeedAhead(int s, int z, int n, Put put) {
    if (s == 0) {
        for (int j = 0; j <= std::min(n - 1, z); ++j)
            put(j);
    } else if (s + z < n) {
        put(s + z);
    }
}

struct Coats {
    std::vector<std::vector<Bitmap>> layers; // [layer][coat]
};

// The manager's coat pass on every layer of the stack.
Coats ManagerCoats(CSliceMgr& mgr, const std::vector<Bitmap>& stack) {
    ShellLib::ShellModel* model = mgr.GetShellModel();
    const int n = int(stack.size());
    const int z = model->GetZLookupHeight();
    const std::size_t bytes = stack[0].size();
    Bitmap support(bytes, 0), third(bytes, 0);
    std::vector<Bitmap> current(n);
    Coats out;
    const int coats = mgr.Props().ClampedCoatCount();
    for (int s = 0; s < n; ++s) {
        model->PrepareSlice(s);
        FeedAhead(s, z, n, [&](int j) {
            EXPECT_TRUE(mgr.PutShellSlice(j, 0, stack[j].data())) << j;
            if (mgr.m_TwoMaterialShells) {
                EXPECT_TRUE(mgr.PutShellSlice(j, 1, support.data())) << j;
            }
        });
        current[s] = stack[s];
        mgr.m_CurLayer = s;
        mgr.m_pModel = current[s].data();
        mgr.m_pSupport = support.data();
        mgr.m_pThird = third.data();
        mgr.SetSliceType(-1);
        EXPECT_EQ(mgr.CoatSlice(nullptr), 1) << s;
        std::vector<Bitmap> layer;
        for (int c = 0; c < coats; ++c)
            layer.emplace_back(mgr.GetCoatBuffer(c), mgr.GetCoatBuffer(c) + bytes);
        out.layers.push_back(std::move(layer));
        EXPECT_EQ(current[s], stack[s]) << "the model of layer " << s << " stays";
    }
    return out;
}

// The same stack through a ShellModel made here.
Coats DirectCoats(ShellLib::ShellModel& model, int coats, bool twoMaterials,
                  const std::vector<Bitmap>& stack) {
    const int n = int(stack.size());
    const int z = model.GetZLookupHeight();
    const std::size_t bytes = stack[0].size();
    Bitmap support(bytes, 0);
    auto words = [](const Bitmap& b) { return reinterpret_cast<const uint32_t*>(b.data()); };
    Coats out;
    for (int s = 0; s < n; ++s) {
        model.PrepareSlice(s);
        auto put = [&](int j) {
            model.PutModelSlice(j, 0, words(stack[j]));
            if (twoMaterials)
                model.PutModelSlice(j, 1, words(support));
        };
        FeedAhead(s, z, n, put);
        put(s);
        std::vector<Bitmap> layer(coats, Bitmap(bytes, 0));
        std::vector<uint32_t*> shells;
        for (Bitmap& b : layer)
            shells.push_back(reinterpret_cast<uint32_t*>(b.data()));
        EXPECT_TRUE(model.ShellSlice(s, shells.data())) << s;
        for (Bitmap& b : layer)
            for (std::size_t i = 0; i < bytes; ++i)
                b[i] &= stack[s][i];
        out.layers.push_back(std::move(layer));
    }
    return out;
}

std::size_t Count(const Bitmap& b) {
    std::size_t n = 0;
    for (uint8_t v : b)
        n += std::size_t(std::popcount(v));
    return n;
}

struct ModelCase {
    std::string name;
    fixtures::Mesh mesh;
    std::function<bool(double, double, double)> inside;
    bool wall;
    double ringArea; // coat 0 area of the middle layer (mm^2), 0: not checked
    double ringTolerance;
};

void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.name;
}

class CoatLayers : public ::testing::TestWithParam<ModelCase> {
protected:
    void SetUp() override { ResetProcessStateForTests(); }
    void TearDown() override { ResetProcessStateForTests(); }
};

TEST_P(CoatLayers, MatchShellCoreOnTheSameStack) {
    const ModelCase& c = GetParam();
    auto manager = std::make_shared<ShellLib::ShellManager>(kDpi, kDpi, kDpi);
    SliceProperties p = Props();
    TwoCoats(p);
    p.CoatValue1[0] = p.CoatValue2[0] = 0.3f;
    p.CoatValue3[0] = 0.2f;
    p.Coat0Value4 = p.Coat0Value5 = 0.3f;
    p.Coat0Value6 = 0.2f;
    p.CoatValue1[1] = p.CoatValue2[1] = p.CoatValue3[1] = 0.2f;
    // The job made here from the same numbers, without the manager's reader.
    ShellLib::WallCoatJob wall;
    if (c.wall) {
        p.WallCoatCount = 2;
        WriteRecord(p, 0, {L(0, 1, 0.2f), L(1, 50, 0.4f)});
        WriteRecord(p, 1, {L(0, 1, 0.1f), L(1, 50, 0.2f)});
        wall.m_nLevelCount = 1;
        wall.m_fLevelBounds[0] = 1;
        wall.m_nCount = 2;
        const float g[2][2] = {{0.2f, 0.4f}, {0.1f, 0.2f}};
        for (int k = 0; k < 2; ++k) {
            ShellLib::WallCoatSide& side = wall.m_Entries[k].m_Sides[0];
            side.m_bCheckWall = true;
            side.m_LevelThickness[0] = {g[k][0], g[k][0], g[k][0] / 2};
            side.m_Thickness = {g[k][1], g[k][1], g[k][1] / 2};
        }
    }
    CSliceMgr mgr;
    mgr.SetShellManager(manager);
    ASSERT_EQ(Prepare(mgr, c.mesh, p), 1) << mgr.Reason();
    ASSERT_NE(mgr.GetShellModel(), nullptr);
    const SliceProperties& q = mgr.Props();
    const int n = mgr.GetNumSlices();
    const std::vector<Bitmap> stack = Stack(q, n, c.inside);

    std::unique_ptr<ShellLib::ShellModel> direct;
    if (c.wall) {
        direct =
            std::make_unique<ShellLib::ShellModel>(manager.get(), wall, q.Width, q.Height, n, true);
    } else {
        const int counts[1] = {2};
        ShellLib::ShellJob job(1, counts, nullptr);
        job.m_Entries[0].m_Layers[0].m_Thickness = {0.3f, 0.3f, 0.2f};
        job.m_Entries[0].m_Layers[1].m_Thickness = {0.2f, 0.2f, 0.2f};
        direct =
            std::make_unique<ShellLib::ShellModel>(manager.get(), job, q.Width, q.Height, n, true);
    }
    direct->SetCoatingResolution(kDpi, kDpi, kDpi);

    const Coats got = ManagerCoats(mgr, stack);
    const Coats want = DirectCoats(*direct, 2, false, stack);
    ASSERT_EQ(got.layers.size(), want.layers.size());
    std::size_t pixels = 0;
    for (std::size_t l = 0; l < got.layers.size(); ++l)
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(got.layers[l][k], want.layers[l][k]) << "layer " << l << " coat " << k;
            pixels += Count(got.layers[l][k]);
        }
    EXPECT_GT(pixels, 0u);
    if (c.ringArea > 0) {
        // Geometry: the outer coat of a middle layer is a ring of the coat's
        // thickness along the outline.
        const double area = double(Count(got.layers[n / 2][0])) * kPix * kPix;
        EXPECT_NEAR(area, c.ringArea, c.ringTolerance);
    }
}

bool InBox(double x, double y, double z) {
    return x > 0 && x < 4 && y > 0 && y < 3 && z > 0 && z < 2;
}

bool InSphere(double x, double y, double z) {
    return (x - 3) * (x - 3) + (y - 3) * (y - 3) + (z - 1.5) * (z - 1.5) < 1.5 * 1.5;
}

// Box 4 x 3, coat 0.3 mm: 12 - 3.4 x 2.4 = 3.84 mm^2, give or take half a
// pixel along the 14 mm outline.
INSTANTIATE_TEST_SUITE_P(
    CoatShells, CoatLayers,
    ::testing::Values(
        ModelCase{"Box", fixtures::MakeBox(0, 0, 0, 4, 3, 2), InBox, false, 3.84, 14 * kPix / 2},
        ModelCase{"Sphere", fixtures::MakeSphere(3, 3, 1.5, 1.5, 48, 24), InSphere, false, 0, 0},
        ModelCase{"BoxWallCoats", fixtures::MakeBox(0, 0, 0, 4, 3, 2), InBox, true, 12 - 3.2 * 2.2,
                  14 * kPix / 2},
        ModelCase{"SphereWallCoats", fixtures::MakeSphere(3, 3, 1.5, 1.5, 48, 24), InSphere, true,
                  0, 0}),
    [](const auto& info) { return info.param.name; });

// Models of one tray share the tray's manager on several threads: each gives
// the coats it gives alone.
TEST(CoatShells, ModelsSharingTheTrayManagerOnThreadsMatchEachAlone) {
    auto manager = std::make_shared<ShellLib::ShellManager>(kDpi, kDpi, kDpi);
    SliceProperties p = Props();
    TwoCoats(p);
    const fixtures::Mesh mesh = fixtures::MakeSphere(3, 3, 1.5, 1.5, 48, 24);
    auto run = [&](Coats& out) {
        CSliceMgr mgr;
        mgr.SetShellManager(manager);
        if (Prepare(mgr, mesh, p) != 1)
            return;
        out = ManagerCoats(mgr, Stack(mgr.Props(), mgr.GetNumSlices(), InSphere));
    };
    Coats alone, a, b;
    run(alone);
    ASSERT_FALSE(alone.layers.empty());
    std::thread ta([&] { run(a); });
    std::thread tb([&] { run(b); });
    ta.join();
    tb.join();
    EXPECT_EQ(a.layers, alone.layers);
    EXPECT_EQ(b.layers, alone.layers);
}

// ---- The tray's manager ----

TEST(CoatShells, TrayManagerIsHandedOnAndOutlivesItsTray) {
    FreeTrayShellManager();
    EXPECT_EQ(GetTrayShellManager(), nullptr);
    ShellLib::ShellManager* first = CreateTrayShellManager(kDpi, kDpi, kDpi);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetTrayShellManager().get(), first);
    EXPECT_EQ(first->GetResolutionZ(), kDpi);

    SliceProperties p = Props();
    TwoCoats(p);
    CSliceMgr mgr;
    mgr.SetShellManager(GetTrayShellManager());
    ASSERT_EQ(Prepare(mgr, fixtures::MakeBox(0, 0, 0, 4, 3, 2), p), 1);
    // A new tray and the end of it: the model set up with the first manager
    // still shells with it.
    ShellLib::ShellManager* second = CreateTrayShellManager(300, 300, 300);
    EXPECT_NE(GetTrayShellManager().get(), first);
    EXPECT_EQ(GetTrayShellManager().get(), second);
    FreeTrayShellManager();
    EXPECT_EQ(GetTrayShellManager(), nullptr);
    EXPECT_EQ(mgr.GetShellManager(), first);
    const Coats coats = ManagerCoats(mgr, Stack(mgr.Props(), mgr.GetNumSlices(), InBox));
    EXPECT_GT(Count(coats.layers[5][0]), 0u);
}

// ---- Coat steps on small bitmaps ----

// A manager whose frame is one row of 32 pixels (4 bytes) with the given
// coat bitmaps; the bitmaps are written as 32-bit numbers, leftmost pixel in
// the top bit.
struct Tiny {
    CSliceMgr mgr;
    explicit Tiny(std::vector<uint32_t> coats, int coatCount) {
        SliceProperties p = Props();
        p.Width = 32;
        p.Height = 1;
        p.CoatCount = coatCount;
        mgr.CopyProperties(&p);
        mgr.m_nCoatBlocks = int(coats.size());
        mgr.m_pCoats = std::make_unique<uint8_t[]>(std::max<std::size_t>(coats.size() * 4, 1));
        for (std::size_t i = 0; i < coats.size(); ++i)
            Put(mgr.m_pCoats.get() + 4 * i, coats[i]);
    }
    static void Put(uint8_t* at, uint32_t v) {
        for (int b = 0; b < 4; ++b)
            at[b] = uint8_t(v >> (24 - 8 * b));
    }
    static uint32_t Get(const uint8_t* at) {
        return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
    }
};

TEST(CoatShells, CompoundModelPrintsOuterCoatAsModelAndSecondWithThird) {
    struct Row {
        const char* name;
        std::vector<uint32_t> coats;
        uint32_t model, third; // after the split
        bool thirdGiven;
        uint32_t wantModel, wantThird;
    };
    const uint32_t c0 = 0xF000000F, c1 = 0x0F0000F0;
    const Row rows[] = {
        // Set algebra: model = (model - c1) + c0, third = (third + c1) - c0.
        {"two coats",
         {c0, c1},
         0x00FFFF00 | c1,
         0xF0000000,
         true,
         ((0x00FFFF00 | c1) & ~c1) | c0,
         (0xF0000000 | c1) & ~c0},
        {"one coat", {c0}, 0x00FFFF00, 0x0000000F, true, 0x00FFFF00 | c0, 0},
        {"no third bitmap", {c0, c1}, 0x00FFFF00, 0, false, 0x00FFFF00 | c0, 0},
    };
    for (const Row& r : rows) {
        Tiny t(r.coats, int(r.coats.size()));
        uint8_t model[4], third[4];
        Tiny::Put(model, 0xFFFFFFFF);
        t.mgr.RemoveCoatsFromModel(model);
        uint32_t all = 0;
        for (uint32_t c : r.coats)
            all |= c;
        EXPECT_EQ(Tiny::Get(model), ~all) << r.name;
        Tiny::Put(model, r.model);
        Tiny::Put(third, r.third);
        t.mgr.RestoreCompoundCoats(model, r.thirdGiven ? third : nullptr);
        EXPECT_EQ(Tiny::Get(model), r.wantModel) << r.name;
        if (r.thirdGiven) {
            EXPECT_EQ(Tiny::Get(third), r.wantThird) << r.name;
        }
    }
}

// Without a phase cycle every layer lies in CompositeC's band and coat 0 goes
// whole to its first target.
TEST(CoatShells, CoatPhaseGridSendsCoatToTheBandsTarget) {
    struct Row {
        const char* name;
        uint8_t selector;
        bool dataGiven;
        int target; // 0 model, 1 third, 2 data
    };
    const Row rows[] = {
        {"model", 0, true, 0},
        {"caller's bitmap", 4, true, 2},
        {"caller's bitmap missing: model", 4, false, 0},
        {"third", 2, true, 1},
    };
    const uint32_t coat = 0x00F0F000;
    for (const Row& r : rows) {
        Tiny t({coat}, 1);
        SliceProperties p = t.mgr.Props();
        p.CompositeC.Material1 = r.selector;
        p.CompositeC.PhaseZ = 0;
        p.CompositeD.PhaseZ = 0;
        t.mgr.CopyProperties(&p);
        uint8_t model[4], third[4], data[4];
        Tiny::Put(model, 0x80000001);
        Tiny::Put(third, 0);
        Tiny::Put(data, 0);
        t.mgr.m_pModel = model;
        t.mgr.m_pThird = third;
        t.mgr.m_CurLayer = 7;
        t.mgr.CoatPhaseGrid(r.dataGiven ? data : nullptr);
        const uint32_t want[3] = {r.target == 0 ? 0x80000001 | coat : 0x80000001,
                                  r.target == 1 ? coat : 0, r.target == 2 ? coat : 0};
        EXPECT_EQ(Tiny::Get(model), want[0]) << r.name;
        EXPECT_EQ(Tiny::Get(third), want[1]) << r.name;
        EXPECT_EQ(Tiny::Get(data), want[2]) << r.name;
    }
}

TEST(CoatShells, ALayerThatCannotBeShelledHasNoCoats) {
    SliceProperties p = Props();
    TwoCoats(p);
    CSliceMgr mgr;
    mgr.SetShellManager(std::make_shared<ShellLib::ShellManager>(kDpi, kDpi, kDpi));
    ASSERT_EQ(Prepare(mgr, fixtures::MakeBox(0, 0, 0, 4, 3, 2), p), 1);
    const std::size_t bytes = std::size_t(mgr.Props().Width / 8) * mgr.Props().Height;
    for (int c = 0; c < 2; ++c)
        std::memset(mgr.GetCoatBuffer(c), 0xFF, bytes);
    Bitmap model(bytes, 0xFF), support(bytes, 0), third(bytes, 0);
    mgr.m_pModel = model.data();
    mgr.m_pSupport = support.data();
    mgr.m_pThird = third.data();
    mgr.m_CurLayer = 5;
    mgr.SetSliceType(-1);
    // Layer 5 was never prepared nor were the layers around it put.
    EXPECT_FALSE(mgr.ShellCoatLayer());
    EXPECT_EQ(mgr.CoatSlice(nullptr), 1);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(Count(Bitmap(mgr.GetCoatBuffer(c), mgr.GetCoatBuffer(c) + bytes)), 0u) << c;
}

TEST(CoatShells, CoatPassRunsOnlyWhereItApplies) {
    struct Row {
        const char* name;
        int coatCount;
        int sliceType;
        int layer;
        int result;
        bool coatsTouched;
    };
    // Without a shell manager the coats come from the Z-buffer's coat band;
    // its first and last m_CoatLayers layers only get the vacancy pass.
    const Row rows[] = {
        {"no coats", 0, -1, 10, 0, false},
        {"other slice type", 2, 2, 10, 0, false},
        {"bottom layers: vacancy pass only", 2, -1, 1, 1, false},
        {"top layers: vacancy pass only", 2, 8, 19, 1, false},
    };
    for (const Row& r : rows) {
        SliceProperties p = Props();
        if (r.coatCount)
            TwoCoats(p);
        CSliceMgr mgr;
        ASSERT_EQ(Prepare(mgr, fixtures::MakeBox(0, 0, 0, 4, 3, 2), p), 1) << r.name;
        ASSERT_EQ(mgr.GetShellModel(), nullptr);
        const std::size_t bytes = std::size_t(mgr.Props().Width / 8) * mgr.Props().Height;
        Bitmap model(bytes, 0x3C), support(bytes, 0), third(bytes, 0);
        for (int c = 0; c < mgr.m_nCoatBlocks; ++c)
            std::memset(mgr.m_pCoats.get() + c * bytes, 0x5A, bytes);
        mgr.m_pModel = model.data();
        mgr.m_pSupport = support.data();
        mgr.m_pThird = third.data();
        mgr.m_CurLayer = r.layer;
        mgr.SetSliceType(r.sliceType);
        EXPECT_EQ(mgr.CoatSlice(nullptr), r.result) << r.name;
        EXPECT_EQ(model, Bitmap(bytes, 0x3C)) << r.name;
        EXPECT_EQ(third, Bitmap(bytes, 0)) << r.name;
        if (mgr.m_pCoats) {
            EXPECT_EQ(Bitmap(mgr.m_pCoats.get(), mgr.m_pCoats.get() + bytes), Bitmap(bytes, 0x5A))
                << r.name;
        }
    }
}

// The Z-buffer's coat band shares the layer out without losing or doubling a
// pixel: whatever the band, every model pixel ends in the model or in third,
// and coat 0 lies within the model as it was.
TEST(CoatShells, CoatBandKeepsEveryModelPixelOnce) {
    struct Row {
        const char* name;
        uint8_t stay; // CompositeC's Material1: where coat 0 is printed
    };
    const Row rows[] = {{"coat printed as model", 0}, {"coat printed as third", 2}};
    for (const Row& r : rows) {
        SliceProperties p = Props();
        TwoCoats(p);
        p.CoatValue1[0] = p.CoatValue2[0] = 0.3f;
        p.HollowOutlineXY = 0.3f;
        p.CompositeC.Material1 = r.stay;
        CSliceMgr mgr; // no tray manager: the coat band
        ASSERT_EQ(Prepare(mgr, fixtures::MakeBox(0, 0, 0, 4, 3, 2), p), 1) << r.name;
        ASSERT_EQ(mgr.GetShellModel(), nullptr);
        const SliceProperties& q = mgr.Props();
        const std::vector<Bitmap> stack = Stack(q, mgr.GetNumSlices(), InBox);
        const Bitmap& before = stack[10];
        const std::size_t bytes = before.size();
        Bitmap model = before, support(bytes, 0), third(bytes, 0);
        mgr.m_pModel = model.data();
        mgr.m_pSupport = support.data();
        mgr.m_pThird = third.data();
        mgr.m_CurLayer = 10;
        mgr.SetSliceType(-1);
        EXPECT_EQ(mgr.CoatSlice(nullptr), 1) << r.name;
        const uint8_t* coat = mgr.GetCoatBuffer(0);
        for (std::size_t i = 0; i < bytes; ++i) {
            ASSERT_EQ(model[i] | third[i], before[i]) << r.name << " byte " << i;
            ASSERT_EQ(model[i] & third[i], 0) << r.name << " byte " << i;
            ASSERT_EQ(coat[i] & ~before[i], 0) << r.name << " byte " << i;
            if (r.stay == 2) {
                ASSERT_EQ(coat[i] & ~third[i], 0) << r.name << " byte " << i;
            }
        }
    }
}

// The SLC set-up shells its model like a mesh; a caller's Z-buffer has no
// model to shell and keeps the coat band.
TEST(CoatShells, SlcModelsAreShelledCallerZBuffersAreNot) {
    ResetProcessStateForTests();
    fixtures::TempDir dir;
    slcfixture::File f;
    for (int i = 0; i < 20; ++i)
        f.layers.push_back({float(i) * 0.1f, {slcfixture::Rectangle(1, 2, 5, 5)}});
    const std::string path = fixtures::WriteFile(dir.Path("box.slc"), slcfixture::Bytes(f));
    SliceProperties p = Props();
    TwoCoats(p);
    auto manager = std::make_shared<ShellLib::ShellManager>(kDpi, kDpi, kDpi);

    CSliceMgr slc;
    slc.SetShellManager(manager);
    int layers = 0;
    ASSERT_EQ(slc.LoadSlcModel(path.c_str(), layers, Identity().data(), &p, true, 200), 1)
        << slc.Reason();
    EXPECT_NE(slc.GetShellModel(), nullptr);
    EXPECT_EQ(slc.m_nCoatBlocks, 2);

    SliceProperties z = Props();
    TwoCoats(z);
    z.Width = 64;
    z.Height = 32;
    CSliceMgr zbuf;
    zbuf.SetShellManager(manager);
    auto cells = std::make_unique<uint16_t[]>(64 * 32);
    std::fill_n(cells.get(), 64 * 32, uint16_t(10));
    EXPECT_GT(zbuf.SetUpZBufSlicing(std::move(cells), 10, &z, true), 0) << zbuf.Reason();
    EXPECT_EQ(zbuf.GetShellModel(), nullptr);
    ResetProcessStateForTests();
}

} // namespace
