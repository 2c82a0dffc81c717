/*
 * Tests the lateral coats that walls get, first from WallShellModel alone and then through
 * ShellModel, which joins them with the z shells. Expected layers are built slowly, pixel by
 * pixel: find the border pixels around the model, draw an ellipse around each, and take out the
 * band of the coats before. The radii for this come from the model under test, so a separate test
 * pins them to worked numbers. A wall model has to be initialised before it processes a slice.
 * Further tests cover support filtering, a refused put and the diagnostic bitmap.
 */
#include "WallShellModel.h"
#include "ModelFixtures.h"
#include "ShellCore/Sector.h"
#include "ShellCore/ShellManager.h"
#include "ShellCore/ShellModel.h"

#include "PixOffset/BitmapFile.h"
#include "platform/Debug.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace wall_shell_model_test {

using namespace ShellLib;
using namespace ShellTest;

namespace {

TEST(WallShellModelTest, SectorsOfDirections) {
    struct Row {
        const char* name;
        float y, x;
        int sector;
    } rows[] = {
        {"right", 0, 1, 0},
        {"down_the_rows", 1, 0, 64},
        {"left", 0, -1, 128},
        {"up_the_rows", -1, 0, 192},
        {"none", 0, 0, 0},
        {"diagonal", 1, 1, 32},
        {"just_below_right", -0.001f, 1, 0},
        {"steep", 5, 1, 56},
    };
    for (const Row& row : rows)
        EXPECT_EQ(GetSector(row.y, row.x), row.sector) << row.name;
    // Each sector is the nearest 256th of the full turn.
    for (int k = 0; k < 360; ++k) {
        // The offset of 0.3 degrees keeps the angles off the limits between sectors, where
        // rounding to float could tip the result.
        const double a = (k + 0.3) * 3.14159265358979 / 180;
        // The modulus closes the circle: 359.3 degrees is 255.502 sectors, which rounds to 256 and
        // becomes 0.
        const int expected = int(std::floor(a / (2 * 3.14159265358979) * 256 + 0.5)) % 256;
        EXPECT_EQ(GetSector(float(std::sin(a)), float(std::cos(a))), expected) << k;
    }
}

// Builds a job with one coat for each glossy thickness in mm, the first checked of them
// wall-checked; z gets half the thickness of x and y. When matte is given it needs a value for
// each coat, since it is read by the same index.
WallCoatJob Coats(std::vector<float> glossy, int checked, std::vector<float> matte = {}) {
    WallCoatJob job;
    job.m_nCount = int(glossy.size());
    for (int i = 0; i < job.m_nCount; ++i) {
        WallCoatEntry& e = job.m_Entries[i];
        e.m_Sides[0].m_bCheckWall = i < checked;
        e.m_Sides[0].m_Thickness = {glossy[i], glossy[i], glossy[i] / 2};
        if (!matte.empty()) {
            e.m_bUseMatte = true;
            e.m_Sides[1].m_bCheckWall = i < checked;
            e.m_Sides[1].m_Thickness = {matte[i], matte[i], matte[i] / 2};
        }
    }
    return job;
}

// Border pixels: outside the model with one of their eight neighbours in it.
bool IsBorder(const Bitmap& model, int x, int y) {
    // Get answers false outside the bitmap, so pixels at the edge need no special case here.
    if (model.Get(x, y))
        return false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (model.Get(x + dx, y + dy))
                return true;
    return false;
}

// Model pixels within the ellipse of a border pixel; radii by the border's
// finish (support or not).
Bitmap BandAroundBorders(const Bitmap& model, const Bitmap* support, std::pair<int, int> glossy,
                         std::pair<int, int> matte) {
    Bitmap out(model.Width(), model.Height());
    for (int by = 0; by < model.Height(); ++by)
        for (int bx = 0; bx < model.PaddedWidth(); ++bx) {
            if (!IsBorder(model, bx, by))
                continue;
            // The finish belongs to the border pixel, not to the model pixel being coated. Where
            // glossy and matte borders meet, a model pixel is coated if either ellipse reaches it.
            const auto r = support && support->Get(bx, by) ? matte : glossy;
            // The box of plain radii holds the whole ellipse, which is enlarged by at most half a
            // pixel: radii 4 and 2 give half-axes of 4.5 and 2.25.
            for (int y = by - r.second; y <= by + r.second; ++y)
                for (int x = bx - r.first; x <= bx + r.first; ++x)
                    if (model.Get(x, y) && InEllipse(x - bx, y - by, r.first, r.second))
                        out.Set(x, y);
        }
    return out;
}

// Checks the result without stopping the test, so a caller can still look at the coats after a
// refusal.
std::vector<Bitmap> Process(WallShellModel& wall, const Bitmap& model, const Bitmap* support,
                            int coats, bool expectOk = true) {
    std::vector<Bitmap> out(coats, Bitmap(model.Width(), model.Height()));
    std::vector<uint32_t*> pointers;
    for (Bitmap& b : out) {
        b.Set(0, 0); // a wall model with its own map clears the coats first
        pointers.push_back(b.Words());
    }
    EXPECT_EQ(
        wall.ProcessSlice(model.Words(), support ? support->Words() : nullptr, pointers.data()),
        expectOk);
    return out;
}

// Two lobes joined at the bottom with a notch between them, so the border curves both ways. The
// empty margin keeps the border inside the bitmap and leaves (0, 0) outside the model, where the
// mark set by Process has to vanish.
const std::vector<std::string> kBlob = {
    "................................................................",
    "................................................................",
    "......########################..................................",
    ".....###########################.................######.........",
    "....##############################.............##########.......",
    "....################################.........#############......",
    "....#################################.......###############.....",
    "....##################################.....#################....",
    ".....##################.................##################......",
    ".....##################...........#######################.......",
    "......#################...........######################........",
    "......###################################################.......",
    ".......##################################################.......",
    "........###############################################.........",
    ".........###########################################............",
    "................................................................",
    "................................................................",
};

// Without level bounds every band cell is level 0: no thin-wall check, and
// each wall-checked coat is the union of its ellipses around the border.
TEST(WallShellModelTest, CoatsWithoutLevelsAreEllipsesAroundTheBorder) {
    // At 600 pixels an inch a pixel is 25.4 / 600 = 0.0423 mm, so a first coat of 0.05 mm reaches
    // 1 pixel and 0.05 + 0.08 mm reaches 3.
    ShellManager manager(600, 600, 1200);
    const Bitmap model = Bitmap::FromPicture(kBlob);
    Bitmap support(model.Width(), model.Height());
    // Support fills only the four lowest rows around the blob, so one outline has both matte and
    // glossy borders.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x)
            if (!model.Get(x, y))
                support.Set(x, y);
    struct Row {
        const char* name;
        WallCoatJob job;
        bool withSupport;
    } rows[] = {
        {"glossy_two_coats", Coats({0.05f, 0.08f}, 2), false},
        {"glossy_and_matte", Coats({0.05f, 0.08f}, 2, {0.09f, 0.02f}), true},
        {"thin_matte", Coats({0.1f}, 1, {0.03f}), true},
    };
    for (const Row& row : rows) {
        WallShellModel wall(&manager, row.job, 64, model.Height(), nullptr, "");
        wall.Initialise();
        const int coats = row.job.m_nCount;
        const auto out = Process(wall, model, row.withSupport ? &support : nullptr, coats);
        Bitmap previous(64, model.Height());
        for (int d = 0; d < coats; ++d) {
            // The radii already include the coats before, so this band is everything coated up to
            // coat d.
            const Bitmap band =
                BandAroundBorders(model, row.withSupport ? &support : nullptr,
                                  wall.GetLevelRadius(d, 0, 0), wall.GetLevelRadius(d, 1, 0));
            // Each band contains the one before it, so the exclusive or leaves just the ring of
            // this coat.
            const Bitmap ring = Xor(band, previous);
            EXPECT_EQ(out[d], ring) << row.name << " coat " << d << "\n"
                                    << out[d].Picture() << "\n"
                                    << ring.Picture();
            previous = band;
        }
    }
}

TEST(WallShellModelTest, RadiiAccumulateCoatByCoat) {
    // With 300 pixels an inch in y the radii differ between the axes. Thickness is summed first
    // and rounded once: 0.05 + 0.1 mm is 3.54 pixels in x and gives 4, where rounding each coat
    // would give 1 + 2 = 3.
    ShellManager manager(600, 300, 1200);
    WallCoatJob job = Coats({0.1f, 0.2f, 0.1f}, 2, {0.2f, 0.05f, 0.3f});
    // One bound makes two levels: level 0 takes m_LevelThickness[0], and the level past the last
    // bound takes the coat's full m_Thickness.
    job.m_nLevelCount = 1;
    job.m_fLevelBounds[0] = 0.5f;
    job.m_Entries[0].m_Sides[0].m_LevelThickness[0] = {0.05f, 0.05f, 0.05f};
    job.m_Entries[1].m_Sides[0].m_LevelThickness[0] = {0.1f, 0.1f, 0.1f};
    job.m_Entries[0].m_Sides[1].m_bCheckWall = false;
    job.m_Entries[1].m_Sides[1].m_bCheckWall = false;
    WallShellModel wall(&manager, job, 64, 8, nullptr, "");
    wall.Initialise();
    // x: 0.0423 mm a pixel, y: 0.0847 mm.
    EXPECT_EQ(wall.GetLevelRadius(0, 0, 0), std::make_pair(1, 1)); // 0.05
    EXPECT_EQ(wall.GetLevelRadius(0, 0, 1), std::make_pair(2, 1)); // 0.1
    EXPECT_EQ(wall.GetLevelRadius(1, 0, 0), std::make_pair(4, 2)); // 0.05 + 0.1
    EXPECT_EQ(wall.GetLevelRadius(1, 0, 1), std::make_pair(7, 4)); // 0.1 + 0.2
    // The matte side has no check-wall levels of its own here: its thickness
    // counts at every level.
    EXPECT_EQ(wall.GetLevelRadius(1, 1, 0), std::make_pair(6, 3)); // 0.2 + 0.05
    // Coat 2 is not wall-checked, so its radius starts anew instead of adding to the first two.
    EXPECT_EQ(wall.GetPlainRadius(2, 0), std::make_pair(2, 1));    // 0.1 from coat 2
    EXPECT_EQ(wall.GetPlainRadius(2, 1), std::make_pair(7, 4));    // 0.3
    EXPECT_EQ(wall.GetDirection(0), 1);                            // matte 0.2 > glossy 0.1
    EXPECT_EQ(wall.GetDirection(1), 0);                            // matte 0.25 < glossy 0.3
    EXPECT_EQ(wall.GetDirection(2), 1);
    EXPECT_EQ(wall.GetLevelBoundRadius(), std::make_pair(12, 6));
    // The level at an offset is the lowest whose ellipse holds it. Along x coat 1 reaches 4 pixels
    // at level 0 and 7 at level 1, so an offset of 6 gives level 1.
    EXPECT_EQ(wall.GetLevelAt(1, 0, 0, 0), 0);
    EXPECT_EQ(wall.GetLevelAt(1, 0, 6, 0), 1);
    EXPECT_EQ(wall.GetLevelAt(1, 0, 8, 0), 2) << "outside every level";
}

// A straight wall of w pixels between two borders. Coat 0 has levels of 2, 5
// and 9 pixels and bounds at 0.3 and 0.6 mm (7.1 and 14.2 pixels): a wall
// thinner than 0.3 mm keeps only level 0, one below 0.6 mm levels 0 and 1.
TEST(WallShellModelTest, ThinWallsKeepOnlyTheirLevels) {
    ShellManager manager(600, 600, 1200);
    // The full thickness of 0.4 mm is 9.4 pixels; the level thicknesses below, 0.1 and 0.22 mm,
    // are 2.4 and 5.2.
    WallCoatJob job = Coats({0.4f}, 1);
    job.m_nLevelCount = 2;
    job.m_fLevelBounds[0] = 0.3f;
    job.m_fLevelBounds[1] = 0.6f;
    job.m_Entries[0].m_Sides[0].m_LevelThickness[0] = {0.1f, 0.1f, 0.1f};
    job.m_Entries[0].m_Sides[0].m_LevelThickness[1] = {0.22f, 0.22f, 0.22f};
    struct Row {
        const char* name;
        // The widths stand on both sides of each change: 7 and 8, then 13 and 14.
        int width;
        int keep; // pixels from the nearer border that stay in the coat
    } rows[] = {
        {"very_thin_wall", 5, 2},  {"thin_wall_7", 7, 2},    {"middle_wall_8", 8, 5},
        {"middle_wall_13", 13, 5}, {"thick_wall_14", 14, 9}, {"thick_wall_30", 30, 9},
    };
    for (const Row& row : rows) {
        WallShellModel wall(&manager, job, 64, 24, nullptr, "");
        wall.Initialise();
        ASSERT_EQ(wall.GetLevelRadius(0, 0, 0).first, 2);
        ASSERT_EQ(wall.GetLevelRadius(0, 0, 1).first, 5);
        ASSERT_EQ(wall.GetLevelRadius(0, 0, 2).first, 9);
        ASSERT_EQ(wall.GetLevelBoundRadius().first, 14);
        const int x0 = 20;
        // The slab spans all 24 rows, so it has no border above or below and only its left and
        // right sides are walls. Box ranges are half-open.
        const Stack slab = Box(64, 24, 1, x0, x0 + row.width, 0, 24, 0, 1);
        const auto out = Process(wall, slab[0], nullptr, 1);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool inside = x >= x0 && x < x0 + row.width;
                // Distances count from the border pixels just outside the slab. With width 5 these
                // are 19 and 25, so x = 22 is 3 away from both and stays bare when keep is 2.
                const int nearer = std::min(x - (x0 - 1), x0 + row.width - x);
                ASSERT_EQ(out[0].Get(x, y), inside && nearer <= row.keep)
                    << row.name << " at " << x << "," << y << "\n"
                    << out[0].Picture();
            }
    }
}

// The coat after the last wall-checked one grows from the inner edge of its
// band: its ring is the plain band around border and band pixels.
TEST(WallShellModelTest, LaterCoatStartsAtTheInnerEdgeOfTheBand) {
    ShellManager manager(600, 600, 1200);
    const Bitmap model = Bitmap::FromPicture(kBlob);
    // 0.06 mm rounds to 1 pixel and 0.09 mm to 2, so the second coat ends 3 pixels in along a row.
    // A single radius for the summed 0.15 mm would be 4.
    const WallCoatJob job = Coats({0.06f, 0.09f}, 1);
    WallShellModel wall(&manager, job, 64, model.Height(), nullptr, "");
    wall.Initialise();
    const auto out = Process(wall, model, nullptr, 2);
    const auto r0 = wall.GetLevelRadius(0, 0, 0);
    const auto r1 = wall.GetPlainRadius(1, 0);
    ASSERT_EQ(r0.first, 1);
    ASSERT_EQ(r1.first, 2);
    const Bitmap band = BandAroundBorders(model, nullptr, r0, r0);
    Bitmap grown = band;
    for (int by = 0; by < model.Height(); ++by)
        for (int bx = 0; bx < 64; ++bx) {
            if (!IsBorder(model, bx, by) && !band.Get(bx, by))
                continue;
            for (int y = by - r1.second; y <= by + r1.second; ++y)
                for (int x = bx - r1.first; x <= bx + r1.first; ++x)
                    if (model.Get(x, y) && InEllipse(x - bx, y - by, r1.first, r1.second))
                        grown.Set(x, y);
        }
    EXPECT_EQ(out[0], band) << out[0].Picture();
    EXPECT_EQ(out[1], Xor(grown, band)) << out[1].Picture();
    for (int y = 0; y < model.Height(); ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_FALSE(out[0].Get(x, y) && out[1].Get(x, y));
}

TEST(WallShellModelTest, RefusesWhatItCannotCoat) {
    ShellManager manager(600, 600, 1200);
    const Bitmap model = Bitmap::FromPicture(kBlob);
    {
        WallShellModel wall(&manager, Coats({0.1f}, 1, {0.2f}), 64, model.Height(), nullptr, "");
        Process(wall, model, &model, 1, false); // not initialised
        wall.Initialise();
        // A job with a matte side needs the support slice to choose the finish. The mark at (0, 0)
        // must survive, so the refusal has to come before the coats are cleared.
        const auto out = Process(wall, model, nullptr, 1, false);
        EXPECT_TRUE(out[0].Get(0, 0)) << "matte job without support: coats untouched";
    }
    {
        WallShellModel wall(&manager, Coats({0.1f}, 0), 64, model.Height(), nullptr, "");
        wall.Initialise();
        Process(wall, model, nullptr, 1, false); // no wall-checked coat
    }
}

// ---------------------------------------------------------------------------
// Through ShellModel: the simple model draws the coats' z part on the shared
// map, the wall model the lateral part.

TEST(WallShellModelTest, ShellModelAddsLateralCoatsToTheZShells) {
    ShellManager manager(600, 600, 1200);
    const Resolution res{600, 600, 1200};
    WallCoatJob job = Coats({0.05f, 0.08f}, 2, {0.09f, 0.04f});
    const Stack model = Ellipsoid(64, 40, 24, 32, 22, 15, 16.5, 12.5, 11);
    // Support takes free pixels in the lower 12 layers and in rows below 20, so borders of both
    // finishes occur.
    const Stack support = MakeStack(64, 40, 24, [&](int x, int y, int l) {
        return !model[l].Get(x, y) && l < 12 && y < 20 && x > 10 && x < 54;
    });
    ShellModel shells(&manager, job, 64, 40, 24, false);
    ASSERT_TRUE(shells.HasWallModel());
    const auto result = RunModel(shells, {&model, &support}, 2);
    ASSERT_EQ(result.size(), 24u);
    ShellJob exported;
    job.ExportShellJob(exported);
    const WallShellModel* wall = shells.GetWallModel();
    for (int c = 0; c < 24; ++c) {
        Bitmap previous(64, 40);
        for (int d = 0; d < 2; ++d) {
            Bitmap cumulative(64, 40);
            // Side 0 is measured from the model itself and side 1 from the support; their union is
            // the z part of the coat.
            for (int k : {0, 1}) {
                Point3D<float> t;
                bool defined = false;
                ASSERT_TRUE(exported.GetShellThickness(0, d, k, t, defined));
                PassRules rules;
                rules.own = k == 0;
                rules.nearEnd = k == 1;
                // The sideways part is left out here because the band added after this loop stands
                // for the wall model's share.
                rules.lateral = false;
                if (rules.own) {
                    rules.borderX = manager.GetPixX(t.x);
                    rules.borderY = manager.GetPixY(t.y);
                }
                cumulative = Or(cumulative, ExpectedShell(model, k == 0 ? model : support, c,
                                                          ShellShape({t.x, t.y, t.z}, res), rules));
            }
            cumulative = Or(cumulative,
                            BandAroundBorders(model[c], &support[c], wall->GetLevelRadius(d, 0, 0),
                                              wall->GetLevelRadius(d, 1, 0)));
            ASSERT_EQ(result[c][d], Xor(cumulative, previous))
                << "slice " << c << " coat " << d << "\n"
                << result[c][d].Picture() << "\n"
                << Xor(cumulative, previous).Picture();
            previous = cumulative;
        }
    }
}

TEST(WallShellModelTest, FilteredSupportOnlyWhereSupportIsMeasured) {
    ShellManager manager(600, 600, 1200);
    // The plain job and its three variants differ in how they bring in the support: not at all, as
    // the first override material, as the second behind material 2, or through a second entry.
    ShellJob plain = ShellJob();
    plain.m_nCount = 1;
    plain.m_Entries[0].m_nShellCount = 1;
    plain.m_Entries[0].m_Layers[0].m_Thickness = {0.1f, 0.1f, 0.1f};
    ShellJob named = plain;
    named.m_Entries[0].m_Layers[0].m_nOverrideCount = 1;
    named.m_Entries[0].m_Layers[0].m_nOverrideMaterials[0] = 1;
    ShellJob namedSecond = plain;
    namedSecond.m_Entries[0].m_Layers[0].m_nOverrideCount = 2;
    namedSecond.m_Entries[0].m_Layers[0].m_nOverrideMaterials[0] = 2;
    namedSecond.m_Entries[0].m_Layers[0].m_nOverrideMaterials[1] = 1;
    ShellJob twoEntries = plain;
    twoEntries.m_nCount = 2;
    struct Row {
        const char* name;
        std::function<std::unique_ptr<ShellModel>(bool)> make;
        bool expected;
    } rows[] = {
        {"plain_job",
         [&](bool f) { return std::make_unique<ShellModel>(&manager, plain, 64, 8, 4, f); }, false},
        {"support_named_first",
         [&](bool f) { return std::make_unique<ShellModel>(&manager, named, 64, 8, 4, f); }, true},
        {"support_named_second",
         [&](bool f) { return std::make_unique<ShellModel>(&manager, namedSecond, 64, 8, 4, f); },
         false},
        {"two_entries",
         [&](bool f) { return std::make_unique<ShellModel>(&manager, twoEntries, 64, 8, 4, f); },
         true},
        {"coats_without_matte",
         [&](bool f) {
             return std::make_unique<ShellModel>(&manager, Coats({0.1f}, 1), 64, 8, 4, f);
         },
         false},
        {"coats_with_matte",
         [&](bool f) {
             return std::make_unique<ShellModel>(&manager, Coats({0.1f}, 1, {0.2f}), 64, 8, 4, f);
         },
         true},
    };
    for (const Row& row : rows) {
        // The flag only permits filtering; the job decides whether it is needed. A coat job needs
        // it when it has a matte side.
        EXPECT_EQ(row.make(true)->HasFilteredSupport(), row.expected) << row.name;
        EXPECT_FALSE(row.make(false)->HasFilteredSupport()) << row.name;
    }
    // A coat job without wall-checked coats gives plain shells, no wall model.
    ShellModel unchecked(&manager, Coats({0.1f, 0.1f}, 0), 64, 8, 4, false);
    EXPECT_FALSE(unchecked.HasWallModel());
}

// The support fed to the shells is the filtered one: a ragged support rim
// does not count towards the matte side.
TEST(WallShellModelTest, SupportIsFilteredBeforeItIsMeasured) {
    ShellManager manager(600, 600, 1200);
    ShellJob job;
    job.m_nCount = 1;
    job.m_Entries[0].m_nShellCount = 1;
    // The model's own thickness is zero, so away from the ends a shell can come only from the
    // override for material 1, which reaches 0.1 mm or 2 pixels sideways.
    job.m_Entries[0].m_Layers[0].m_Thickness = {0.0f, 0.0f, 0.0f};
    job.m_Entries[0].m_Layers[0].m_nOverrideCount = 1;
    job.m_Entries[0].m_Layers[0].m_nOverrideMaterials[0] = 1;
    job.m_Entries[0].m_Layers[0].m_OverrideThickness[0] = {0.1f, 0.1f, 0.0f};
    // The model ends at x = 39 and the support line stands at x = 41, just within reach. Column 40
    // between them is empty, so the filter finds enough empty pixels around each pixel of the
    // line.
    const Stack model = Box(64, 16, 1, 10, 40, 4, 12, 0, 1);
    // A one-pixel line of support beside the model: filtered away entirely.
    const Stack support = Box(64, 16, 1, 41, 42, 2, 14, 0, 1);
    for (bool filter : {false, true}) {
        ShellModel shells(&manager, job, 64, 16, 1, filter);
        const auto result = RunModel(shells, {&model, &support}, 1);
        ASSERT_EQ(result.size(), 1u);
        if (filter) {
            EXPECT_EQ(result[0][0].Count(), model[0].Count()) << "near-end: whole layer";
        }
    }
    // Away from the ends, the filtered support leaves no shell.
    const Stack model3 = Box(64, 16, 9, 10, 40, 4, 12, 0, 9);
    const Stack support3 = Box(64, 16, 9, 41, 42, 2, 14, 0, 9);
    for (bool filter : {false, true}) {
        ShellModel shells(&manager, job, 64, 16, 9, filter);
        const auto result = RunModel(shells, {&model3, &support3}, 1);
        ASSERT_EQ(result.size(), 9u);
        // Layer 4 is the middle of nine, clear of both ends. The run without the filter must leave
        // a shell there, which shows that the empty layer is the filter's doing.
        EXPECT_EQ(result[4][0].Count() == 0, filter) << "filter " << filter;
    }
}

// A put the model refuses must not touch the filtered support the prepared
// slice is still reading.
TEST(WallShellModelTest, RefusedSupportPutLeavesTheFilteredSupportAlone) {
    ShellManager manager(600, 600, 1200);
    // The support's own shell, which follows the filtered support.
    ShellJob job;
    // Entry 0 has no shell and entry 1 has one, so the output depends on the support slice alone.
    job.m_nCount = 2;
    job.m_Entries[1].m_nShellCount = 1;
    job.m_Entries[1].m_Layers[0].m_Thickness = {0.1f, 0.1f, 0.0f};
    const Stack support = Box(64, 16, 1, 30, 60, 0, 16, 0, 1);
    const Stack other = Box(64, 16, 1, 0, 9, 0, 16, 0, 1);
    // Runs the full order of calls on a new model: prepare, put, shell. The two runs differ only
    // in the refused put between the last two steps.
    auto shell = [&](bool intruder) {
        ShellModel shells(&manager, job, 64, 16, 1, true);
        EXPECT_TRUE(shells.HasFilteredSupport());
        shells.PrepareSlice(0);
        EXPECT_TRUE(shells.PutModelSlice(0, 1, support[0].Words()));
        if (intruder) {
            // Slice 5 lies outside a model of one layer. Its picture covers columns 0 to 8, away
            // from the real support, so any of it reaching the filtered bitmap would change the
            // result.
            EXPECT_FALSE(shells.PutModelSlice(5, 1, other[0].Words()));
        }
        Bitmap out(64, 16);
        uint32_t* list[] = {out.Words()};
        EXPECT_TRUE(shells.ShellSlice(0, list));
        return out;
    };
    const Bitmap alone = shell(false);
    // Two empty results would also be equal, so there has to be a shell to compare.
    EXPECT_GT(alone.Count(), 0);
    EXPECT_EQ(shell(true), alone);
}

// ---------------------------------------------------------------------------
// The developer's dump of each coated layer

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the X characters in place, so the name must be a writable array and not
        // a literal.
        char name[] = "/tmp/shellcoreXXXXXX";
        m_sPath = mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(m_sPath); }
    const std::string& Path() const { return m_sPath; }

private:
    std::string m_sPath;
};

TEST(WallShellModelTest, DiagnosticDumpGoesToTheGivenFolder) {
    ShellManager manager(600, 600, 1200);
    const Bitmap model = Bitmap::FromPicture(kBlob);
    TempDir folder;
    // The folder is passed in directly, so this test does not depend on the debug switch.
    WallShellModel wall(&manager, Coats({0.1f}, 1), 64, model.Height(), nullptr, folder.Path());
    wall.Initialise();
    Process(wall, model, nullptr, 1);
    unsigned char* pixels = nullptr;
    BitmapInfoHeader header{};
    ASSERT_TRUE(ReadBitmap((folder.Path() + "/model.bmp").c_str(), &pixels, &header));
    // The pixel buffer now belongs to the caller and is released with delete[] when the test ends.
    std::unique_ptr<unsigned char[]> owned(pixels);
    EXPECT_EQ(header.width, 64);
    EXPECT_EQ(header.height, model.Height());
    // Compares full padded rows, 17 of 8 bytes, so the row and bit order read back must match the
    // layer's.
    EXPECT_EQ(std::memcmp(pixels, model.Bytes(), model.ByteCount()), 0);
}

// Names no dump folder, which leaves the choice of place to the library.
void CoatOneLayer() {
    ShellManager manager(600, 600, 1200);
    const Stack model = Box(64, 16, 1, 10, 40, 4, 12, 0, 1);
    ShellModel shells(&manager, Coats({0.1f}, 1), 64, 16, 1, false);
    RunModel(shells, {&model}, 1);
}

// The dump is for developers: only with debugging switched on, and never in
// the working folder.
TEST(WallShellModelTest, DiagnosticDumpOnlyWhenDebugging) {
    TempDir temp, work;
    const std::string oldWork = std::filesystem::current_path();
    const char* oldTemp = std::getenv("TMPDIR");
    // setenv may invalidate the string that getenv returned, so the text is copied first. Later
    // oldTemp only tells whether the variable was set.
    const std::string savedTemp = oldTemp ? oldTemp : "";
    setenv("TMPDIR", temp.Path().c_str(), 1);
    std::filesystem::current_path(work.Path());
    // A process started with debugging on cannot show the quiet case, so this half is skipped
    // then.
    if (!platform::debug::IsEnabled()) {
        CoatOneLayer();
        EXPECT_FALSE(std::filesystem::exists(temp.Path() + "/model.bmp"));
        EXPECT_FALSE(std::filesystem::exists(work.Path() + "/model.bmp"));
    }
    // With the switch on (read once per process, so in a fresh one).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Must come before the death test: the threadsafe style starts the test binary again, and the
    // child inherits the environment. The child runs this test from its beginning with folders of
    // its own, and skips the quiet half because the switch is on.
    setenv("VARNO_DEBUG", "1", 1);
    // The child answers through its exit code, 0 only for a dump in temp and none in work. It
    // removes its folders itself because std::exit does not run the destructors of local objects.
    EXPECT_EXIT(
        {
            CoatOneLayer();
            const bool inTemp = std::filesystem::exists(temp.Path() + "/model.bmp");
            const bool inWork = std::filesystem::exists(work.Path() + "/model.bmp");
            std::filesystem::remove_all(temp.Path());
            std::filesystem::remove_all(work.Path());
            std::exit(inTemp && !inWork ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv("VARNO_DEBUG");
    // Leave the work folder before its destructor removes it, or later tests would run in a folder
    // that no longer exists.
    std::filesystem::current_path(oldWork);
    if (oldTemp)
        setenv("TMPDIR", savedTemp.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

} // namespace

} // namespace wall_shell_model_test
