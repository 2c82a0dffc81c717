// Coat shells of the slice manager: the wall-coat records read into a job,
// the ShellModel each set-up builds (or leaves out), the Z depth of the
// coats, and the tray's shell manager handed to the models.
#include "CoatFixtures.h"
#include "PrepProgress.h"
#include "SlcWriter.h"
#include "SolidSlicer/ProcessState.h"
#include "TrayShellManager.h"

#include "ShellCore/ShellManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace coat_shells_test {

namespace {

using namespace coatfixture;

// Gives slice records to a CSliceMgr and checks what its set-up makes of them. One sweep reads
// wall-coat records through CheckWallCoats and compares the job with levels sorted here; a second
// runs Prepare and looks at the resulting ShellModel, coat bitmaps and work area. Further tests
// turn coat thickness into a layer count, replace and free the tray's manager under a model that
// still holds it, and compare SLC input with a caller's Z-buffer. A shell manager has to be set
// before the set-up call, since that call decides whether a ShellModel is built.
struct WallCase {
    std::string name;
    int coatCount;
    int wallCount;
    // One list of levels for each wall coat. A case may give fewer lists than wallCount only if it
    // is refused, because an accepted case indexes records up to wallCount.
    std::vector<std::vector<Level>> records;
    std::vector<int> entryCounts; // none: the number of levels given
    bool valid;
    // The number of bounds between levels, one less than the levels of a record that has several;
    // 0 when every record has a single level.
    int levelCount;
    // Starts of the second and later levels once sorted: starts -1, 1 and 2 give the bounds 1 and
    // 2. The first start never appears here.
    std::vector<float> bounds;
};

void PrintTo(const WallCase& c, std::ostream* os) {
    *os << c.name;
}

class WallCoatRecords : public ::testing::TestWithParam<WallCase> {};

// The accepted path rebuilds the expected job from the test's own level lists rather than from the
// written record, so a mistake in reading the record cannot hide in both sides of the comparison.
TEST_P(WallCoatRecords, BecomeAJobOrAreRefused) {
    const WallCase& c = GetParam();
    SliceProperties p = Props();
    p.CoatCount = c.coatCount;
    p.WallCoatCount = c.wallCount;
    for (std::size_t k = 0; k < c.records.size(); ++k)
        WriteRecord(p, int(k), c.records[k],
                    k < c.entryCounts.size() ? c.entryCounts[k] : kAsGiven);
    // Copying the properties is enough for CheckWallCoats; no mesh is prepared, so only the
    // reading of the records is under test.
    CSliceMgr mgr;
    mgr.CopyProperties(&p);
    ShellLib::WallCoatJob job;
    job.m_nCount = 77; // a refusal leaves the job as it was
    ASSERT_EQ(mgr.CheckWallCoats(job), c.valid);
    // Refused cases stop here. The code below relies on it: it indexes c.records by wallCount and
    // sorts by start, and a NaN start has no place in an ordering.
    if (!c.valid) {
        EXPECT_EQ(job.m_nCount, 77);
        return;
    }
    EXPECT_EQ(job.m_nCount, c.wallCount);
    // This has to be an ASSERT, since the loop below reads c.bounds and m_fLevelBounds up to this
    // count.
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
        // One matte level is enough to give the whole entry a matte side, and that side then
        // covers the record's glossy levels too, each with its own matteSide thickness.
        const bool matte =
            std::any_of(levels.begin(), levels.end(), [](const Level& l) { return l.matte != 0; });
        EXPECT_EQ(e.m_bUseMatte, matte) << k;
        // Side 1 is compared only for a matte entry; without matte its contents are not part of
        // what is checked.
        for (int s = 0; s < (matte ? 2 : 1); ++s) {
            const ShellLib::WallCoatSide& side = e.m_Sides[s];
            auto of = [&](const Level& l) { return s == 0 ? l.glossy : l.matteSide; };
            // The flag follows the record, not the job: in OneLevelRecordBesideLevels the job has
            // one bound, yet the first entry, with its single level, must not check walls.
            EXPECT_EQ(side.m_bCheckWall, levels.size() > 1) << k;
            // The last level becomes the plain thickness and the earlier ones fill
            // m_LevelThickness in order. Sorted levels of 0.1, 0.2 and 0.4 give m_Thickness.x 0.4
            // and level thicknesses 0.1 and 0.2.
            EXPECT_EQ(side.m_Thickness.x, of(levels.back())[0]) << k;
            EXPECT_EQ(side.m_Thickness.z, of(levels.back())[2]) << k;
            for (std::size_t i = 0; i + 1 < levels.size(); ++i)
                EXPECT_EQ(side.m_LevelThickness[i].y, of(levels[i])[1]) << k << " level " << i;
        }
    }
}

// NaN compares false with every number, so a start check that only looks for a wrong order would
// let it through; StartNotANumber expects a refusal.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Accepted records start at or below zero, follow on without gaps and share their bounds, except
// that a one-level record may stand beside levelled ones. The limits are tried from both sides:
// six levels fill the job's five bounds and seven are refused; a wall count of 11 is refused even
// with a coat count of 10, while a coat count of 1000 does no harm to two wall coats.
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
    // Applied to a fresh Props() record before Prepare, so a case states only how it differs from
    // the fixture's defaults.
    std::function<void(SliceProperties&)> edit;
    bool manager;
    bool shellModel;
    bool wallModel;
    // Expected when the support side has a thickness of its own, either from a Coat0 value or from
    // a matte wall-coat side.
    bool twoMaterials;
    // Number of coat bitmaps allocated, which follows the bounded coat count and not the number of
    // wall coats.
    int coatBlocks;
    bool workArea; // the Z-buffer coat band's work area
};

void PrintTo(const SetUpCase& c, std::ostream* os) {
    *os << c.name;
}

class CoatSetUp : public ::testing::TestWithParam<SetUpCase> {
protected:
    // Process-wide state is cleared before and after each case, so the result does not depend on
    // which cases ran earlier.
    void SetUp() override { ResetProcessStateForTests(); }
    void TearDown() override { ResetProcessStateForTests(); }
};

TEST_P(CoatSetUp, BuildsTheShellModelTheRecordAsksFor) {
    const SetUpCase& c = GetParam();
    SliceProperties p = Props();
    c.edit(p);
    CSliceMgr mgr;
    // Without this call the manager stays unset, which is how a case asks for the fallback to the
    // coat band.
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
    // The work area goes with the coat band alone: the cases expect none when a ShellModel does
    // the coats or when there are no coats.
    EXPECT_EQ(mgr.m_pHeights != nullptr, c.workArea);
    const int coats = mgr.Props().ClampedCoatCount();
    for (int i = 0; i < coats; ++i)
        EXPECT_NE(mgr.GetCoatBuffer(i), nullptr) << i;
    // One index past the last coat must give null. With no coats that is index 0, so not even the
    // first buffer exists.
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
                                    // Changing this one value is all that separates the case from
                                    // PlainCoats, and it turns the two-material flag on.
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
                                    // A single level leaves no bounds, so no wall model is needed;
                                    // its matte thickness still makes the shells two-material. One
                                    // wall coat beside two coats also shows that the bitmaps
                                    // follow CoatCount.
                                    WriteRecord(p, 0, {L(0, 50, 0.2f, 1, 0.3f)});
                                },
                                true, true, false, true, 2, false},
                      SetUpCase{"InvalidWallCoatsFallBackToTheCoatValues",
                                [](SliceProperties& p) {
                                    TwoCoats(p);
                                    p.WallCoatCount = 2;
                                    WriteRecord(p, 0, {L(0, 1, 0.1f), L(1, 50, 0.2f)});
                                    // The count of 9 contradicts the single level written. One bad
                                    // record discards the wall coats of both, and the shells are
                                    // then built from the coat values.
                                    WriteRecord(p, 1, {L(0, 50, 0.2f)}, 9);
                                },
                                true, true, false, false, 2, false},
                      SetUpCase{"CoatCountBeyondTenGivesTenCoats",
                                [](SliceProperties& p) {
                                    TwoCoats(p);
                                    // Both counts are far out of range: the coat count is bounded
                                    // to ten bitmaps, while the wall count is refused, so no wall
                                    // model is expected.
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
        // Depth of all coats together. In "matte deeper" the first coat counts with the larger of
        // 0.3 and 0.5 and the second with 0.2, giving 0.7 mm.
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
        // Fallback depths for the row whose levels leave a gap from 1 to 2: two coats of 0.25 mm
        // make 0.5 mm.
        p.CoatValue3[0] = p.CoatValue3[1] = 0.25f;
        p.Coat0Value6 = 0.25f;
        p.WallCoatCount = int32_t(r.records.size());
        for (std::size_t k = 0; k < r.records.size(); ++k)
            WriteRecord(p, int(k), r.records[k]);
        // No shell manager is set, so the depth has to come from the records even where no
        // ShellModel is built.
        CSliceMgr mgr;
        ASSERT_EQ(Prepare(mgr, fixtures::MakeBox(0, 0, 0, 3, 3, 2), p), 1) << r.name;
        // Adding 0.5 before the cast rounds to the nearest layer; plain truncation could lose a
        // layer when the quotient falls just below a whole number.
        EXPECT_EQ(mgr.m_CoatLayers, int(r.expectedMm / kPix + 0.5)) << r.name;
    }
}

// ---- Coats of prepared models against ShellCore on the same stack ----

// ---- The tray's manager ----

TEST(CoatShells, TrayManagerIsHandedOnAndOutlivesItsTray) {
    // The tray's manager is process-wide, so the test first drops whatever an earlier one may have
    // left.
    FreeTrayShellManager();
    EXPECT_EQ(GetTrayShellManager(), nullptr);
    ShellLib::ShellManager* first = CreateTrayShellManager(kDpi, kDpi, kDpi);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetTrayShellManager().get(), first);
    EXPECT_EQ(first->GetResolutionZ(), kDpi);

    SliceProperties p = Props();
    TwoCoats(p);
    CSliceMgr mgr;
    // The model takes a shared pointer here, and this share alone keeps the first manager alive
    // once the tray lets go of it.
    mgr.SetShellManager(GetTrayShellManager());
    ASSERT_EQ(Prepare(mgr, fixtures::MakeBox(0, 0, 0, 4, 3, 2), p), 1);
    // A new tray and the end of it: the model set up with the first manager
    // still shells with it.
    ShellLib::ShellManager* second = CreateTrayShellManager(300, 300, 300);
    // Comparing addresses is sound because the first manager still exists, held by mgr, so the
    // second cannot have been given the same memory.
    EXPECT_NE(GetTrayShellManager().get(), first);
    EXPECT_EQ(GetTrayShellManager().get(), second);
    FreeTrayShellManager();
    EXPECT_EQ(GetTrayShellManager(), nullptr);
    EXPECT_EQ(mgr.GetShellManager(), first);
    // Shelling after both trays are gone uses the first manager for real instead of only comparing
    // its pointer; coat 0 of layer 5 must have pixels.
    const Coats coats = ManagerCoats(mgr, Stack(mgr.Props(), mgr.GetNumSlices(), InBox));
    EXPECT_GT(Count(coats.layers[5][0]), 0u);
}

// An engine that lives as a static frees its tray while the program exits,
// possibly after the holder of the tray's manager was first used: made at
// start-up, this object goes after it.
struct FreesTrayAtExit {
    // Statics are destroyed in reverse order of construction, so this runs after the destructor of
    // any static first built inside a test. FreeTrayShellManager has to cope with being called
    // that late.
    ~FreesTrayAtExit() { FreeTrayShellManager(); }
} g_FreesTrayAtExit;

TEST(CoatShells, ATrayStillHeldAtExitIsFreedOnce) {
    ASSERT_NE(CreateTrayShellManager(kDpi, kDpi, kDpi), nullptr);
    // Left held: the object above frees it after the test's end (a sanitizer
    // build stops on a manager freed twice or through a holder gone).
}

// The SLC set-up shells its model like a mesh; a caller's Z-buffer has no
// model to shell and keeps the coat band.
TEST(CoatShells, SlcModelsAreShelledCallerZBuffersAreNot) {
    // This test has no fixture class, so it resets the process state itself, here and at its end.
    ResetProcessStateForTests();
    fixtures::TempDir dir;
    slcfixture::File f;
    // Twenty equal rectangles at heights 0 to 1.9 mm, 0.1 mm apart, make a simple box.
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
    // Width times height has to equal the number of cells handed over below, 64 * 32 = 2048.
    z.Width = 64;
    z.Height = 32;
    CSliceMgr zbuf;
    zbuf.SetShellManager(manager);
    auto cells = std::make_unique<uint16_t[]>(64 * 32);
    std::fill_n(cells.get(), 64 * 32, uint16_t(10));
    // The cells are moved in, so the slice manager owns them from here on. The set-up succeeds
    // with coats and a manager present, and still builds no ShellModel.
    EXPECT_GT(zbuf.SetUpZBufSlicing(std::move(cells), 10, &z, true), 0) << zbuf.Reason();
    EXPECT_EQ(zbuf.GetShellModel(), nullptr);
    ResetProcessStateForTests();
}

} // namespace

} // namespace coat_shells_test
