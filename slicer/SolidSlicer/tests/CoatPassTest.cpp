// The coat pass of the slice manager: coats of prepared models checked
// against a ShellModel built here straight from ShellCore on the same layer
// stack, models sharing the tray's manager on threads, and the per-layer coat
// steps on small bitmaps.
#include "CoatFixtures.h"
#include "PrepProgress.h"
#include "SolidSlicer/ProcessState.h"

#include "ShellCore/ShellManager.h"
#include "ShellCore/ShellModel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace coat_pass_test {

namespace {

using namespace coatfixture;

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

} // namespace

} // namespace coat_pass_test
