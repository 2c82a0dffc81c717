/*
 * Builds small shell jobs and synthetic layer stacks, runs the shell models on them and compares
 * what comes out with fixed numbers or with shells worked out independently. The first tests look
 * at the tables and stacks set up after PrepareSlice; the next feed slices by hand to pin down
 * which put and shell calls are accepted in which order. The remaining ones mostly go through
 * RunModel, whose result is indexed by slice and then by shell. ExpectedShells turns the same job
 * into reference bitmaps through ShellOracle.h, so a job and its stacks must agree on which
 * material index is which. Apart from constants, tests share no state: each makes its own manager
 * and models.
 */
#include "SimpleShellModel.h"
#include "ModelFixtures.h"
#include "ShellCore/ShellManager.h"
#include "ShellCore/ShellModel.h"
#include "SliceQueue.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace simple_shell_model_test {

using namespace ShellLib;
using namespace ShellTest;

namespace {

// The thickness is in mm per axis. With one entry and no override, a job from here measures
// material 0 against its own outside.
ShellJob OneShell(Point3D<float> t) {
    ShellJob job;
    job.m_nCount = 1;
    job.m_Entries[0].m_nShellCount = 1;
    job.m_Entries[0].m_Layers[0].m_Thickness = t;
    return job;
}

// Shells 0..n-1 of entry 0, each with its own thickness (not cumulative).
ShellJob Shells(std::vector<Point3D<float>> ts) {
    // The list must fit in m_Layers, as its length becomes the shell count unchecked. Thicknesses
    // add up from shell to shell: two shells of 0.05 mm depth reach 0.05 mm and 0.1 mm.
    ShellJob job;
    job.m_nCount = 1;
    job.m_Entries[0].m_nShellCount = int(ts.size());
    for (std::size_t i = 0; i < ts.size(); ++i)
        job.m_Entries[0].m_Layers[i].m_Thickness = ts[i];
    return job;
}

// Appends to the two parallel arrays of the shell, so the count serves as the index of both and
// may rise only after both are written. The shell must already exist in the job, and there must be
// room for one more override.
void AddOverride(ShellJob& job, int entry, int shell, int material, Point3D<float> t) {
    ShellJobLayer& layer = job.m_Entries[entry].m_Layers[shell];
    layer.m_nOverrideMaterials[layer.m_nOverrideCount] = material;
    layer.m_OverrideThickness[layer.m_nOverrideCount] = t;
    ++layer.m_nOverrideCount;
}

// ---------------------------------------------------------------------------
// Set-up of the stacks and tables

TEST(SimpleShellModelTest, OneShellSetUp) {
    // At 600 dpi a pixel is 0.0423 mm and at 1200 dpi a layer is 0.0212 mm; the numbers expected
    // below follow from these two.
    ShellManager manager(600, 600, 1200);
    SimpleShellModel model(&manager, OneShell({0.3f, 0.3f, 0.1f}), 64, 32, 50, nullptr);
    model.PrepareSlice(0);
    const auto& layer = model.GetShellLayer(0, 0, 0);
    EXPECT_TRUE(layer.m_bSignificant);
    // 0.1 mm / 0.0212 mm = 4.72 layers, which rounds to 5.
    EXPECT_EQ(layer.m_nZPixels, 5);
    const auto& list = model.GetStackList(0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].m_nStepX, 1);
    EXPECT_EQ(list[0].m_nStepY, 1);
    EXPECT_EQ(list[0].m_nStepZ, 1);
    EXPECT_EQ(list[0].m_Method, ZStackMethod::Z16);
    EXPECT_EQ(list[0].m_nReach, 5);
    const auto* table = model.GetRadiusTable(0, 0, 0);
    ASSERT_NE(table, nullptr);
    // 0.3 mm / 0.0423 mm = 7.09 pixels, rounded to 7.
    EXPECT_EQ(table->m_Rows[0].m_nRx, 7);
    EXPECT_EQ(table->m_Rows[0].m_nRy, 7);
    EXPECT_GT(table->m_Rows[4].m_nRx, 0) << "four rows of radii";
    // Layer 5 lies 0.106 mm away, just beyond the 0.1 mm thickness, so its radius is 0 although
    // the depth rounds up to 5 layers.
    EXPECT_EQ(table->m_Rows[5].m_nRx, 0);
    EXPECT_EQ(model.GetZLookupHeight(), 5);
    EXPECT_EQ(model.GetSliceQueue(), nullptr);
    const int* active = nullptr;
    ASSERT_EQ(model.GetActiveMaterials(active), 1);
    EXPECT_EQ(active[0], 0);
    // Coating resolution falls back to the smallest of the manager's.
    EXPECT_EQ(model.GetCoatingResolution()[0], 600.0f);
    EXPECT_EQ(model.GetCoatingResolution()[2], 600.0f);
}

// Checks the table against itself instead of fixed numbers. m_nEndEqualX is the first later row
// with another radius, and the rows from there up to m_nEndLessX have a radius exactly one
// smaller. With these thicknesses ShellShape's formula gives x radii 7, 7, 7, 7, 6, 6, 5, 5, 4, 2,
// 0: row 0 has its equal run end at row 4 and the run of 6 end at row 6.
TEST(SimpleShellModelTest, RadiusTableRunEnds) {
    ShellManager manager(600, 600, 1200);
    SimpleShellModel model(&manager, OneShell({0.3f, 0.15f, 0.2f}), 32, 8, 50, nullptr);
    model.PrepareSlice(0);
    const auto* table = model.GetRadiusTable(0, 0, 0);
    ASSERT_NE(table, nullptr);
    const auto& rows = table->m_Rows;
    for (int r = 0; r < 256; ++r) {
        // Radii never grow; the run ends point where they change.
        if (r > 0) {
            EXPECT_LE(rows[r].m_nRx, rows[r - 1].m_nRx);
        }
        const int end = rows[r].m_nEndEqualX;
        for (int q = r + 1; q < end; ++q)
            EXPECT_EQ(rows[q].m_nRx, rows[r].m_nRx);
        // The last run has no row after it and ends at 256, which must not be used as an index.
        if (end < 256) {
            EXPECT_NE(rows[end].m_nRx, rows[r].m_nRx);
        }
        // Where the radius drops by more than one, as from 4 to 2, this loop must find nothing to
        // do, so m_nEndLessX may not go past the equal run's end.
        for (int q = end; q < rows[r].m_nEndLessX; ++q)
            EXPECT_EQ(rows[q].m_nRx, rows[r].m_nRx - 1);
    }
}

// The steps depend on the depth, on the number of pairs and on the uniform step passed in. The
// uniform step is not a lower bound: a depth of 5 with {2, 2, 2} still expects steps of 1. At
// depth 15 a second pair raises the x step from 1 to 2.
TEST(SimpleShellModelTest, LookupStepsAndMethods) {
    struct Row {
        const char* name;
        int a, pairs;
        int uniform[3];
        Point3D<int> steps;
        ZStackMethod method;
    } rows[] = {
        {"shallow", 5, 3, {2, 2, 2}, {1, 1, 1}, ZStackMethod::Z16},
        {"middle_one_pair", 15, 1, {1, 1, 1}, {1, 1, 1}, ZStackMethod::Z32},
        {"middle_two_pairs", 15, 2, {1, 1, 1}, {2, 1, 1}, ZStackMethod::Z32},
        {"middle_two_pairs_coarse", 15, 2, {2, 1, 1}, {2, 1, 1}, ZStackMethod::Z32},
        {"deep_z_step", 25, 1, {1, 1, 3}, {1, 1, 3}, ZStackMethod::Z16},
        {"z_pixels_30_uniform_112", 30, 1, {1, 1, 2}, {2, 1, 2}, ZStackMethod::Z32},
        {"z_pixels_106", 106, 1, {1, 1, 1}, {2, 2, 3}, ZStackMethod::Z64},
    };
    for (const Row& row : rows) {
        const Point3D<int> s = SimpleShellModel::LookupStep(row.a, row.pairs, row.uniform);
        EXPECT_EQ(s.x, row.steps.x) << row.name;
        EXPECT_EQ(s.y, row.steps.y) << row.name;
        EXPECT_EQ(s.z, row.steps.z) << row.name;
        // The method is asked for with the z step just computed, because a coarser step makes a
        // deep shell cheaper to hold: depth 25 with step 3 expects Z16, while depth 15 with step 1
        // already expects Z32.
        EXPECT_EQ(SimpleShellModel::CalcZStackMethod(row.a, s.z), row.method) << row.name;
    }
}

// When two shells of one material use the same steps, a single stack reaching as deep as the
// deeper one can serve both.
TEST(SimpleShellModelTest, ShallowShellSharesTheDeeperShellsStack) {
    ShellManager manager(600, 600, 1200);
    // Cumulative z: 0.05 mm (2 layers) and 0.1 mm (5 layers), same steps.
    SimpleShellModel model(&manager, Shells({{0.1f, 0.1f, 0.05f}, {0.1f, 0.1f, 0.05f}}), 32, 8, 50,
                           nullptr);
    model.PrepareSlice(0);
    const auto& list = model.GetStackList(0);
    ASSERT_EQ(list.size(), 2u);
    // The unused stack stays in the list as a disabled entry, so stack indices do not shift; both
    // shells point to entry 1.
    EXPECT_TRUE(list[0].m_bDisabled);
    EXPECT_FALSE(list[1].m_bDisabled);
    EXPECT_EQ(model.GetShellLayer(0, 0, 0).m_nStackIndex, 1);
    EXPECT_EQ(model.GetShellLayer(0, 1, 0).m_nStackIndex, 1);
}

// ---------------------------------------------------------------------------
// Order of puts

struct OrderFixture {
    // Declared before the model, which is given its address, so that it is destroyed after the
    // model.
    ShellManager manager{600, 600, 1200};
    ShellJob job;
    Bitmap layer{64, 8};
    std::unique_ptr<ShellModel> model;

    OrderFixture() {
        // z = 3 layers (0.0635 mm at 1200 dpi); material 1 named, so active.
        job = OneShell({0.1f, 0.1f, 0.0635f});
        AddOverride(job, 0, 0, 1, {0.1f, 0.1f, 0.0635f});
        model = std::make_unique<ShellModel>(&manager, job, 64, 8, 40, false);
    }
    // Hands over the same bitmap for whatever slice and material: the order tests look only at
    // whether a call is accepted, not at the shell drawn.
    bool Put(int t, int m) { return model->PutModelSlice(t, m, layer.Words()); }
};

TEST(ShellModelOrderTest, WindowPutsFollowTheRules) {
    OrderFixture f;
    ASSERT_EQ(f.model->GetZLookupHeight(), 3);
    // With a lookup height of 3 the window of slice 10 runs from 7 to 13.
    f.model->PrepareSlice(10);
    const int* active = nullptr;
    ASSERT_EQ(f.model->GetActiveMaterials(active), 2);
    // The steps build on each other, so their order is part of the test. While the window fills,
    // slices must come upwards from 7 without gaps or repeats, and within a slice material 0
    // before material 1. Once it is full only slice 10 itself is taken again, its materials in
    // either order; material 2 is refused because it is not active.
    struct Step {
        int t, m;
        bool accepted;
    } steps[] = {
        {7, 1, false}, {8, 0, false}, {7, 0, true},   {7, 0, false},  {7, 1, true},
        {9, 0, false}, {8, 0, true},  {8, 1, true},   {9, 0, true},   {9, 1, true},
        {10, 0, true}, {10, 1, true}, {11, 0, true},  {11, 1, true},  {12, 0, true},
        {12, 1, true}, {13, 0, true}, {13, 1, true}, // ready
        {10, 1, true}, {10, 0, true}, {11, 0, false}, {14, 0, false}, {10, 2, false},
    };
    for (const Step& s : steps)
        EXPECT_EQ(f.Put(s.t, s.m), s.accepted) << "slice " << s.t << " material " << s.m;

    // Shelling only the prepared slice; a refusal leaves the bitmaps as they are.
    Bitmap shell(64, 8);
    shell.Set(5, 5);
    uint32_t* out[] = {shell.Words()};
    EXPECT_FALSE(f.model->ShellSlice(9, out));
    EXPECT_TRUE(shell.Get(5, 5));
    EXPECT_EQ(shell.Count(), 1);
    EXPECT_TRUE(f.model->ShellSlice(10, out));
    EXPECT_TRUE(f.model->ShellSlice(10, out)) << "any number of times";

    // Within the run the only new slice is c + z.
    f.model->PrepareSlice(11);
    // The window 8 to 14 still lacks slice 14, so shelling is refused. The put of slice 11 below
    // is refused for the same reason: a slice's own bitmaps are taken again only when its window
    // is complete.
    EXPECT_FALSE(f.model->ShellSlice(11, out));
    EXPECT_FALSE(f.Put(11, 0));
    EXPECT_TRUE(f.Put(14, 0));
    EXPECT_TRUE(f.Put(14, 1));
    // Ready, but the slice's own bitmaps were not put again since preparing.
    EXPECT_FALSE(f.model->ShellSlice(11, out));
    EXPECT_TRUE(f.Put(11, 0));
    EXPECT_TRUE(f.Put(11, 1));
    EXPECT_TRUE(f.model->ShellSlice(11, out));

    // A slice that does not follow starts a new run from its window's bottom.
    f.model->PrepareSlice(20);
    // Inside a run c + z would be the one slice asked for, but 20 does not follow 11, so the whole
    // window 17 to 23 is needed and 17 has to come first.
    EXPECT_FALSE(f.Put(23, 0));
    EXPECT_TRUE(f.Put(17, 0));
}

// For the last z slices c + z lies above the model and no new slice exists. The slice's own put is
// then all that is needed before shelling.
TEST(ShellModelOrderTest, TopOfTheModelTakesTheSliceItself) {
    OrderFixture f;
    f.model->PrepareSlice(35); // n = 40, z = 3: window 32 .. 38
    for (int t = 32; t <= 38; ++t)
        for (int m : {0, 1})
            ASSERT_TRUE(f.Put(t, m)) << t;
    // Slice 35 was never shelled, yet the run goes on: preparing the next slice is enough, and 36
    // + 3 = 39 is the last real slice.
    f.model->PrepareSlice(36);
    EXPECT_TRUE(f.Put(39, 0));
    EXPECT_TRUE(f.Put(39, 1));
    f.model->PrepareSlice(37); // 37 + 3 >= 40
    EXPECT_FALSE(f.Put(40, 0));
    EXPECT_TRUE(f.Put(37, 0));
    EXPECT_TRUE(f.Put(37, 1));
    Bitmap shell(64, 8);
    uint32_t* out[] = {shell.Words()};
    EXPECT_TRUE(f.model->ShellSlice(37, out));
}

// A job or size that leaves nothing to shell does not fail in the constructor; the model exists
// but refuses each put and each shell call.
TEST(ShellModelOrderTest, ImpossibleCallsAreRefused) {
    ShellManager manager(600, 600, 1200);
    Bitmap layer(64, 8);
    Bitmap shell(64, 8);
    uint32_t* out[] = {shell.Words()};
    struct Row {
        const char* name;
        ShellJob job;
        int width, height, slices;
    } rows[] = {
        {"no_active_material", OneShell({0.0f, 0.0f, 0.0f}), 64, 8, 10},
        {"no_entries", ShellJob(), 64, 8, 10},
        {"zero_width", OneShell({0.3f, 0.3f, 0.1f}), 0, 8, 10},
        {"negative_height", OneShell({0.3f, 0.3f, 0.1f}), 64, -3, 10},
        {"no_slices", OneShell({0.3f, 0.3f, 0.1f}), 64, 8, 0},
    };
    for (const Row& row : rows) {
        ShellModel model(&manager, row.job, row.width, row.height, row.slices, true);
        EXPECT_FALSE(model.PutModelSlice(0, 0, layer.Words())) << row.name << ": before prepare";
        model.PrepareSlice(0);
        // Tries a range of slices so that the refusal does not depend on which one the window
        // would start with.
        for (int t = 0; t < 8; ++t)
            EXPECT_FALSE(model.PutModelSlice(t, 0, layer.Words())) << row.name;
        EXPECT_FALSE(model.ShellSlice(0, out)) << row.name;
    }
    // Null bitmaps and a null shell list.
    ShellModel model(&manager, OneShell({0.3f, 0.3f, 0.1f}), 64, 8, 1, false);
    model.PrepareSlice(0);
    EXPECT_FALSE(model.PutModelSlice(0, 0, nullptr));
    // The refused null put has not used up the slice: the same slice and material are accepted
    // right after it.
    EXPECT_TRUE(model.PutModelSlice(0, 0, layer.Words()));
    EXPECT_FALSE(model.ShellSlice(0, nullptr));
    // A different case from the null list above: the list exists but its one bitmap pointer is
    // null.
    uint32_t* missing[] = {nullptr};
    EXPECT_FALSE(model.ShellSlice(0, missing));
}

// Thicknesses and resolutions no printer has: refused or shelled, never a
// crash, an overrun or an endless loop.
TEST(ShellModelOrderTest, HostileJobsEndCleanly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* name;
        float dpi[3];
        Point3D<float> thickness;
    } rows[] = {
        {"not_a_number", {600, 600, 1200}, {nan, nan, nan}},
        {"infinite", {600, 600, 1200}, {inf, 0.1f, inf}},
        {"huge", {600, 600, 1200}, {1e30f, 1e30f, 1e30f}},
        {"wide_but_flat", {600, 600, 1200}, {1e30f, 0.1f, 0.0f}},
        {"negative", {600, 600, 1200}, {-0.3f, -0.3f, -0.1f}},
        {"zero_resolution", {0, 600, 1200}, {0.3f, 0.3f, 0.1f}},
        {"negative_resolution", {600, -600, 1200}, {0.3f, 0.3f, 0.1f}},
        {"resolution_not_a_number", {600, 600, nan}, {0.3f, 0.3f, 0.1f}},
    };
    const Stack box = Box(64, 12, 4, 8, 40, 2, 10, 0, 4);
    for (const Row& row : rows) {
        ShellManager manager(row.dpi[0], row.dpi[1], row.dpi[2]);
        ShellJob job = OneShell(row.thickness);
        AddOverride(job, 0, 0, 1, row.thickness);
        ShellModel model(&manager, job, 64, 12, 4, true);
        // The same thickness is also given to a model built from a wall coat job, so both ways of
        // constructing a ShellModel meet these values.
        WallCoatJob coats;
        coats.m_nCount = 1;
        coats.m_nLevelCount = 1;
        coats.m_fLevelBounds[0] = row.thickness.x;
        coats.m_Entries[0].m_Sides[0].m_bCheckWall = true;
        coats.m_Entries[0].m_Sides[0].m_Thickness = row.thickness;
        ShellModel wall(&manager, coats, 64, 12, 4, true);
        for (ShellModel* m : {&model, &wall}) {
            // Limited to the last slice index, 3, because the lookup height can exceed the stack
            // and box[t] below must stay within its four layers.
            const int z = std::min(m->GetZLookupHeight(), 3);
            for (int s = 0; s < 4; ++s) {
                m->PrepareSlice(s);
                const int* active = nullptr;
                const int count = m->GetActiveMaterials(active);
                // The first slice gets its whole window from 0 up; later ones get only slice s +
                // z, or slice 3 again near the top. Results of the puts are ignored, since a
                // refusal is a valid outcome here.
                for (int t = s == 0 ? 0 : std::min(3, s + z); t <= std::min(3, s + z); ++t)
                    for (int a = 0; a < count; ++a)
                        m->PutModelSlice(t, active[a], box[t].Words());
                for (int a = 0; a < count; ++a)
                    m->PutModelSlice(s, active[a], box[s].Words());
                Bitmap shell(64, 12);
                uint32_t* out[] = {shell.Words()};
                m->ShellSlice(s, out); // either result; no fault
            }
        }
        // Nothing is compared: getting here without a fault or a hang is what the row tests.
        SUCCEED() << row.name;
    }
    // A shell deeper than any coat (200 mm) is refused outright.
    ShellManager manager(600, 600, 1200);
    ShellModel deep(&manager, OneShell({0.3f, 0.3f, 200.0f}), 64, 12, 4, false);
    deep.PrepareSlice(0);
    EXPECT_FALSE(deep.PutModelSlice(0, 0, box[0].Words()));
}

// ---------------------------------------------------------------------------
// Shells against the brute-force oracle

Bitmap Blank(const Stack& s) {
    return Bitmap(s[0].Width(), s[0].Height());
}

// The expected shells of layer c for every shell of job: per entry and shell
// the union of its significant passes, then rings.
std::vector<Bitmap> ExpectedShells(const ShellJob& job, const Resolution& res,
                                   const std::vector<const Stack*>& materials, int c) {
    // Fetches the thickness of entry i, shell j towards material k into t and tells whether that
    // pass is drawn at all. t is meaningful only when this returns true.
    auto significant = [&](int i, int j, int k, Point3D<float>& t) {
        bool defined = false;
        if (!job.GetShellThickness(i, j, k, t, defined) || !defined)
            return false;
        // One axis of at least half a pixel or half a layer is enough, because that is where
        // rounding gives 1. At 600 x 600 x 1200 dpi the limits are 0.0212 mm in x and y and 0.0106
        // mm in z.
        return t.x >= res.PixX() / 2 || t.y >= res.PixY() / 2 || t.z >= res.PixZ() / 2;
    };
    std::vector<Bitmap> out;
    // The result is one flat list, entry after entry and shell after shell, which is how the tests
    // index the shells of a slice.
    for (int i = 0; i < job.EntryCount(); ++i) {
        std::vector<Bitmap> cumulative;
        for (int j = 0; j < job.ShellCount(i); ++j) {
            Bitmap u = Blank(*materials[0]);
            Point3D<float> support;
            // Only the flag is used: it decides below which pass makes whole layers shell near the
            // ends of the stack.
            const bool supportPass = significant(0, j, 1, support);
            // k is the material measured against. materials must hold a stack for each k that
            // passes the test below, as materials[k] is read without a range check.
            for (int k = 0; k < 10; ++k) {
                Point3D<float> t;
                if (!significant(i, j, k, t))
                    continue;
                PassRules rules;
                // Against its own material the distance is taken to unmarked pixels, against
                // another material to marked ones.
                rules.own = k == i;
                // Only entry 0 gets whole layers near the ends, and from one pass per shell: the
                // one towards material 1 if there is one, otherwise its own. The depth of that
                // pass then sets how many layers are taken.
                rules.nearEnd = i == 0 && (k == 1 || (k == 0 && !supportPass));
                if (rules.own) {
                    // Beyond the bitmap counts as outside the material, so pixels within the x or
                    // y radius of an edge are shell: 0.3 mm at 600 dpi makes a border of 7 pixels.
                    // Passes against other materials keep a border of 0.
                    rules.borderX = int(std::floor(t.x / 25.4f * res.dpiX + 0.5f));
                    rules.borderY = int(std::floor(t.y / 25.4f * res.dpiY + 0.5f));
                }
                const ShellShape shape({t.x, t.y, t.z}, res);
                u = Or(u, ExpectedShell(*materials[i], *materials[k], c, shape, rules));
            }
            cumulative.push_back(std::move(u));
        }
        // Turns cumulative shells into rings. Xor gives the difference only as long as each
        // cumulative shell contains the one before it.
        for (int j = 0; j < int(cumulative.size()); ++j)
            out.push_back(j == 0 ? cumulative[0] : Xor(cumulative[j], cumulative[j - 1]));
    }
    return out;
}

// Job and stacks are functions, so they are built when the test reaches the row and not during
// static initialization.
struct OracleCase {
    const char* name;
    Resolution res;
    std::function<ShellJob()> job;
    std::function<std::vector<Stack>()> stacks;
};

Stack SphereOnTop(int layers) {
    // Spans the whole stack: the top and bottom layers hold its caps.
    return Ellipsoid(64, 48, layers, 32, 24, layers / 2.0, 14.5, 14.5, layers / 2.0);
}

const OracleCase kOracleCases[] = {
    {"sphere_one_shell",
     {600, 600, 1200},
     [] {
         return OneShell({0.3f, 0.3f, 0.1f});
     },
     [] { return std::vector<Stack>{SphereOnTop(40)}; }},
    {"sphere_two_shells_of_different_depth",
     {600, 600, 1200},
     [] {
         // The depths reach 0.05 mm and 0.15 mm, or 2 and 7 layers.
         return Shells({{0.1f, 0.1f, 0.05f}, {0.2f, 0.2f, 0.1f}});
     },
     [] { return std::vector<Stack>{SphereOnTop(44)}; }},
    {"box_anisotropic_resolution",
     {600, 300, 1200},
     [] {
         // Pixels are twice as long in y as in x (0.085 and 0.042 mm). Shell 0 spans 6 by 5 pixels
         // and 6 layers; both shells together span 8 by 8 pixels and 8 layers.
         return Shells({{0.25f, 0.4f, 0.12f}, {0.1f, 0.3f, 0.05f}});
     },
     [] { return std::vector<Stack>{Box(96, 40, 30, 10, 80, 6, 33, 3, 27)}; }},
    {"flat_shell_without_depth",
     {600, 600, 1200},
     [] {
         // With no depth ShellShape has only row 0, so the shell comes from the layer's own
         // outline. Layer 0 is the exception: it still meets c <= depth and is taken whole.
         return OneShell({0.2f, 0.15f, 0.0f});
     },
     [] { return std::vector<Stack>{Ellipsoid(64, 40, 12, 30, 20, 6, 20, 12, 8)}; }},
    {"thin_vertical_shell",
     {600, 600, 1200},
     [] {
         // 0.03 mm is 0.71 pixels and rounds up to 1 in x, while y stays 0 and the depth is 7
         // layers.
         return OneShell({0.03f, 0.0f, 0.15f});
     },
     [] { return std::vector<Stack>{SphereOnTop(36)}; }},
    {"sphere_on_support_block",
     {600, 600, 1200},
     [] {
         ShellJob job = Shells({{0.15f, 0.15f, 0.06f}, {0.1f, 0.1f, 0.04f}});
         // Towards material 1 shell 0 is 5 layers deep, against 3 in its own pass, so the two
         // passes differ and their union is tested.
         AddOverride(job, 0, 0, 1, {0.25f, 0.25f, 0.1f});
         return job;
     },
     [] {
         Stack model = Ellipsoid(64, 48, 36, 32, 24, 22, 12.5, 12.5, 14);
         Stack support = MakeStack(64, 48, 36, [&](int x, int y, int l) {
             // The ellipsoid starts at about layer 8 and the block ends below layer 10, so support
             // surrounds the bottom cap. Model pixels are left out to keep the two materials from
             // overlapping.
             return l < 10 && !model[l].Get(x, y) && x >= 12 && x < 52 && y >= 8 && y < 40;
         });
         return std::vector<Stack>{model, support};
     }},
    {"model_and_support_entries",
     {600, 600, 1200},
     [] {
         const int counts[] = {1, 1};
         const float t[] = {0.1f, 0.15f};
         ShellJob job(2, counts, t);
         // t holds single floats, so separate x, y and z values for the second entry have to be
         // set afterwards.
         job.m_Entries[1].m_Layers[0].m_Thickness = {0.15f, 0.1f, 0.08f};
         return job;
     },
     [] {
         Stack model = Box(64, 32, 24, 20, 44, 8, 24, 6, 24);
         Stack support = MakeStack(64, 32, 24, [&](int x, int y, int l) {
             return l < 6 && x >= 16 && x < 48 && y >= 4 && y < 28;
         });
         return std::vector<Stack>{model, support};
     }},
};

TEST(SimpleShellModelTest, ShellsMatchTheBruteForceOracle) {
    for (const OracleCase& row : kOracleCases) {
        ShellManager manager(row.res.dpiX, row.res.dpiY, row.res.dpiZ);
        const ShellJob job = row.job();
        const std::vector<Stack> stacks = row.stacks();
        std::vector<const Stack*> materials;
        for (const Stack& s : stacks)
            materials.push_back(&s);
        ShellModel model(&manager, job, stacks[0][0].Width(), stacks[0][0].Height(),
                         int(stacks[0].size()), false);
        const auto result = RunModel(model, materials, job.GetTotalShellNum());
        ASSERT_EQ(result.size(), stacks[0].size()) << row.name;
        // Counts expected shell pixels, since two empty results would also be equal and the row
        // would pass without testing anything.
        int compared = 0;
        for (int c = 0; c < int(result.size()); ++c) {
            const std::vector<Bitmap> expected = ExpectedShells(job, row.res, materials, c);
            for (std::size_t s = 0; s < expected.size(); ++s) {
                ASSERT_EQ(result[c][s], expected[s])
                    << row.name << " slice " << c << " shell " << s << "\ngot:\n"
                    << result[c][s].Picture() << "expected:\n"
                    << expected[s].Picture();
                compared += expected[s].Count();
            }
        }
        EXPECT_GT(compared, 0) << row.name << ": some shell at all";
    }
}

// Near the top the slice itself stands for the empty layer above the model:
// the stacks of every depth must move on over it. Shell 0 (2 layers) shares
// its stack with shell 1 (7 layers); without moving on it would keep the
// distances of 7 layers below the top for the last layers of the sphere.
TEST(SimpleShellModelTest, TopLayersMoveTheStacksOnOverEmptyLayers) {
    const Resolution res{600, 600, 1200};
    ShellManager manager(res.dpiX, res.dpiY, res.dpiZ);
    const ShellJob job = Shells({{0.1f, 0.1f, 0.05f}, {0.2f, 0.2f, 0.1f}});
    const Stack sphere = SphereOnTop(44);
    ShellModel model(&manager, job, 64, 48, 44, false);
    ASSERT_EQ(model.GetZLookupHeight(), 7);
    const auto result = RunModel(model, {&sphere}, 2);
    ASSERT_EQ(result.size(), 44u);
    // From slice 37 on, c + 7 is past the last slice, 43, so these are the slices for which no new
    // layer arrives.
    for (int c = 44 - 7; c < 44; ++c) {
        const std::vector<Bitmap> expected = ExpectedShells(job, res, {&sphere}, c);
        for (int s = 0; s < 2; ++s) {
            ASSERT_EQ(result[c][s], expected[s]) << "slice " << c << " shell " << s;
        }
    }
}

// The bitmaps' rows are padded to 32 pixels whatever width the model is
// given: a width of 50 works on the same 64-pixel rows.
TEST(SimpleShellModelTest, WidthIsTakenAsItsPaddedRows) {
    ShellManager manager(600, 600, 1200);
    const ShellJob job = OneShell({0.1f, 0.1f, 0.05f});
    const Stack box = Box(50, 20, 12, 6, 44, 4, 16, 2, 10);
    ShellModel narrow(&manager, job, 50, 20, 12, false);
    ShellModel padded(&manager, job, 64, 20, 12, false);
    const auto a = RunModel(narrow, {&box}, 1);
    const auto b = RunModel(padded, {&box}, 1);
    ASSERT_EQ(a.size(), 12u);
    for (int c = 0; c < 12; ++c) {
        ASSERT_EQ(a[c][0], b[c][0]) << c;
    }
}

TEST(SimpleShellModelTest, RingsDoNotOverlap) {
    ShellManager manager(600, 600, 1200);
    const ShellJob job = Shells({{0.1f, 0.1f, 0.05f}, {0.1f, 0.1f, 0.05f}, {0.1f, 0.1f, 0.05f}});
    const Stack sphere = SphereOnTop(30);
    ShellModel model(&manager, job, 64, 48, 30, false);
    const auto result = RunModel(model, {&sphere}, 3);
    for (int c = 0; c < 30; ++c)
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                // Each Get adds 0 or 1, so the sum is the number of rings that hold the pixel.
                const int inRings =
                    result[c][0].Get(x, y) + result[c][1].Get(x, y) + result[c][2].Get(x, y);
                ASSERT_LE(inRings, 1) << c << ": " << x << "," << y;
                if (inRings) {
                    ASSERT_TRUE(sphere[c].Get(x, y));
                }
            }
}

// Against the true ellipsoidal distance: pixels well inside the ellipsoid
// around the outside must be shell, pixels well beyond it must not; the rim
// of a pixel and a layer between is where rounding decides.
TEST(SimpleShellModelTest, ShellsFollowTheEllipsoidalDistance) {
    struct Row {
        const char* name;
        Resolution res;
        Thickness t;
        double slackXY, slackZ; // pixels, layers
        Stack stack;
    } rows[] = {
        {"sphere",
         {600, 600, 1200},
         {0.3f, 0.3f, 0.1f},
         1.0,
         1.0,
         Ellipsoid(64, 48, 44, 32, 24, 22, 14.5, 14.5, 16)},
        {"box",
         {600, 300, 1200},
         {0.25f, 0.35f, 0.12f},
         1.0,
         1.0,
         Box(96, 40, 30, 10, 80, 6, 33, 4, 26)},
        {"coarse_stack_sphere",
         {600, 600, 1800},
         {0.3f, 0.3f, 0.4f},
         2.0,
         3.0,
         Ellipsoid(64, 48, 110, 32, 24, 55, 16.5, 16.5, 45)},
    };
    for (const Row& row : rows) {
        ShellManager manager(row.res.dpiX, row.res.dpiY, row.res.dpiZ);
        const ShellJob job = OneShell({row.t.x, row.t.y, row.t.z});
        ShellModel model(&manager, job, row.stack[0].Width(), row.stack[0].Height(),
                         int(row.stack.size()), false);
        const auto result = RunModel(model, {&row.stack}, 1);
        ASSERT_EQ(result.size(), row.stack.size());
        // Two ellipsoids bracket the shell. For the sphere row the inner one is 0.258 mm wide and
        // 0.079 mm deep, the outer one 0.363 mm and 0.132 mm, around a nominal 0.3 mm and 0.1 mm.
        const Thickness inner{row.t.x - float(row.slackXY * row.res.PixX()),
                              row.t.y - float(row.slackXY * row.res.PixY()),
                              row.t.z - float(row.slackZ * row.res.PixZ())};
        const Thickness outer{row.t.x + float((row.slackXY + 0.5) * row.res.PixX()),
                              row.t.y + float((row.slackXY + 0.5) * row.res.PixY()),
                              row.t.z + float((row.slackZ + 0.5) * row.res.PixZ())};
        // The search must cover the outer ellipsoid, or a voxel inside it would be missed and a
        // correct shell pixel reported as wrong. The x reach also serves y, which suffices as long
        // as y pixels are not finer relative to the thickness: in the box row 9 pixels cover the
        // 5.6 needed in y.
        const int reachXY = int(outer.x / row.res.PixX()) + 2;
        const int reachZ = int(outer.z / row.res.PixZ()) + 2;
        int checked = 0;
        for (int c = 0; c < int(row.stack.size()); ++c) {
            const int w = row.stack[c].PaddedWidth();
            const auto in = EllipsoidalDistances(row.stack, true, c, inner, row.res, reachXY,
                                                 reachZ, row.stack[c]);
            const auto out = EllipsoidalDistances(row.stack, true, c, outer, row.res, reachXY,
                                                  reachZ, row.stack[c]);
            for (int y = 0; y < row.stack[c].Height(); ++y)
                for (int x = 0; x < row.stack[c].Width(); ++x) {
                    if (!row.stack[c].Get(x, y))
                        continue;
                    const bool got = result[c][0].Get(x, y);
                    const std::size_t i = std::size_t(y) * w + x;
                    // A norm of at most 1 means that an outside voxel lies within the ellipsoid
                    // around this pixel. Pixels that meet neither this test nor the next are left
                    // open.
                    if (in[i] <= 1.0) {
                        ASSERT_TRUE(got) << row.name << " slice " << c << " " << x << "," << y;
                    }
                    if (out[i] > 1.0) {
                        ASSERT_FALSE(got) << row.name << " slice " << c << " " << x << "," << y;
                    }
                    ++checked;
                }
        }
        EXPECT_GT(checked, 1000) << row.name;
    }
}

// A stack whose shallow shell shares the model with a deep one: the shallow
// shell's stack sees only 8 layers ahead and takes the later slices from the
// queue; its shells must be those it gets when fed directly.
TEST(SimpleShellModelTest, QueuedSlicesGiveTheShellsOfDirectFeeding) {
    ShellManager manager(600, 600, 1200);
    // Shell 0 is 5 layers deep and shell 1 ends at 0.7 mm, 33 layers, so slices arrive long before
    // the stack of shell 0 can use them.
    const ShellJob deep = Shells({{0.15f, 0.15f, 0.1f}, {0.1f, 0.1f, 0.6f}});
    const ShellJob shallow = Shells({{0.15f, 0.15f, 0.1f}});
    const Stack sphere = Ellipsoid(64, 48, 90, 32, 24, 45, 15.5, 15.5, 40);
    ShellModel withQueue(&manager, deep, 64, 48, 90, false);
    ShellModel direct(&manager, shallow, 64, 48, 90, false);
    withQueue.PrepareSlice(0);
    ASSERT_NE(withQueue.GetSimpleModel()->GetSliceQueue(), nullptr);
    EXPECT_EQ(withQueue.GetSimpleModel()->GetStackList(0)[0].m_nReach, 8);
    const auto a = RunModel(withQueue, {&sphere}, 2);
    // Only shell 0 exists in both jobs, with the same thickness, so it alone is compared.
    const auto b = RunModel(direct, {&sphere}, 1);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t c = 0; c < a.size(); ++c)
        ASSERT_EQ(a[c][0], b[c][0]) << "slice " << c;
}

// A slice the pool cannot keep is not silently lost: the put is refused, the
// slice does not shell, and putting it again once memory is back works.
TEST(SimpleShellModelTest, SliceThePoolCannotKeepIsReported) {
    ShellManager manager(600, 600, 1200);
    const ShellJob deep = Shells({{0.15f, 0.15f, 0.1f}, {0.1f, 0.1f, 0.6f}});
    // A fixed seed gives the same slices on every run, so the refusal comes at the same point each
    // time.
    std::mt19937 random(5);
    Stack noise;
    for (int l = 0; l < 80; ++l) {
        Bitmap b(64, 48);
        for (std::size_t i = 0; i < b.ByteCount(); ++i)
            b.MutableBytes()[i] = uint8_t(random());
        noise.push_back(std::move(b));
    }
    ShellModel model(&manager, deep, 64, 48, 80, false);
    model.PrepareSlice(0);
    SliceQueue* queue = model.GetSimpleModel()->GetSliceQueue();
    ASSERT_NE(queue, nullptr);
    // Freezes the pool at its present size, so it can no longer grow to hold further slices.
    queue->SetCapacityLimit(queue->Capacity());
    const int z = model.GetZLookupHeight();
    int refused = -1;
    for (int t = 0; t <= z && refused < 0; ++t)
        if (!model.PutModelSlice(t, 0, noise[t].Words()))
            refused = t;
    // Slices 0 to 8 are within the shallow stack's reach of 8 and need no keeping. The check also
    // fails when nothing was refused, as refused is then still -1.
    ASSERT_GE(refused, 9) << "slices beyond the shallow stack's reach are kept";
    Bitmap s0(64, 48), s1(64, 48);
    uint32_t* out[] = {s0.Words(), s1.Words()};
    EXPECT_FALSE(model.ShellSlice(0, out));
    EXPECT_FALSE(model.PutModelSlice(refused + 1, 0, noise[refused + 1].Words()))
        << "no gap in the window";
    queue->SetCapacityLimit(INT32_MAX);
    // Feeding resumes at the refused slice itself; the ones accepted before it are still held and
    // are not put again.
    for (int t = refused; t <= z; ++t)
        ASSERT_TRUE(model.PutModelSlice(t, 0, noise[t].Words())) << t;
    // The window is complete now, but slice 0 must be put once more before it can be shelled.
    ASSERT_TRUE(model.PutModelSlice(0, 0, noise[0].Words()));
    EXPECT_TRUE(model.ShellSlice(0, out));
}

TEST(SimpleShellModelTest, NearTheEndsTheSupportPassTakesTheWholeLayer) {
    ShellManager manager(600, 600, 1200);
    ShellJob job = OneShell({0.05f, 0.05f, 0.02f});
    AddOverride(job, 0, 0, 1, {0.05f, 0.05f, 0.0635f}); // 3 layers towards support
    const Stack model = Box(64, 16, 12, 4, 60, 2, 14, 0, 12);
    // With no support pixel anywhere the pass towards material 1 finds no distance to measure, so
    // it can add shell only through the whole-layer rule.
    const Stack support = Empty(64, 16, 12);
    ShellModel shells(&manager, job, 64, 16, 12, false);
    // The rule takes c <= 3 and 12 - c <= 3, that is slices 0 to 3 and 9 to 11. The material's own
    // pass is 1 layer deep and could not fill slice 3 or 9 by itself.
    const auto result = RunModel(shells, {&model, &support}, 1);
    for (int c : {0, 3, 9, 11})
        EXPECT_EQ(result[c][0], model[c]) << "slice " << c;
    // Slice 5 is out of range of both ends, so its middle stays free and only the rim is shell.
    EXPECT_NE(result[5][0], model[5]);
}

} // namespace

} // namespace simple_shell_model_test
