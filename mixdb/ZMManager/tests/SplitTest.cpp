// Splitting model slices into material planes, against a per-pixel reference
// that reads the unit's cells directly.
#include "MixPlanes.h"
#include "TestSupport.h"
#include "ZMManager/IZMManager.h"

#include <cmath>
#include <thread>

namespace split_test {

using namespace test;

namespace {

// One bit per pixel, the leftmost pixel in the highest bit of a byte, with rows padded to whole
// 32-bit words. A width of 33 gives 2 words, so 8 bytes a row and 64 columns.
struct Bitmap {
    int width = 0, rows = 0, words = 0;
    std::vector<uint8_t> bytes;
    Bitmap(int w, int h)
        : width(w), rows(h), words((w + 31) / 32), bytes(std::size_t(words) * 4 * h) {}
    // Every bit of the row words counts, padding included: splitting works on whole words.
    int Columns() const { return words * 32; }
    // Pixel x = 10 of row 0 is in byte 1, shifted right by 7 - 2 = 5. There is no range check: x
    // must be below Columns() and y below rows.
    bool Get(int x, int y) const {
        return bytes[std::size_t(y) * words * 4 + x / 8] >> (7 - x % 8) & 1;
    }
    void Set(int x, int y) {
        bytes[std::size_t(y) * words * 4 + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    // Counts padding bits as well, so totals compare with other whole-word counts and not with
    // width * rows.
    long Count() const {
        long n = 0;
        for (uint8_t b : bytes)
            n += __builtin_popcount(b);
        return n;
    }
};

// A model of random pixels (about `fill` of them set), seeded.
Bitmap RandomModel(int w, int h, double fill, uint32_t seed) {
    Bitmap b(w, h);
    platform::random::Random15 r(seed);
    // The padding columns are filled too, so the tests also see what splitting does there. Pixels
    // are drawn row by row from one generator, which makes the bitmap repeatable for the same
    // arguments.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < b.Columns(); ++x)
            if (r.Next() < fill * 32768)
                b.Set(x, y);
    return b;
}

// A remainder that is never negative for a positive m: -1 mod 4 gives (-1 + 4) % 4 = 3, where
// plain % would give -1 and index before the cells.
int EuclidMod(long a, long m) {
    return int(((a % m) + m) % m);
}

// Gives each test a manager with the fixed seed 1234 and a way to store mixes on disk. Tests store
// their units first, then set the job parameters, then split.
class Split : public FreshFolders {
protected:
    void SetUp() override {
        FreshFolders::SetUp();
        m_pZM = MakeZMManager(1234);
    }
    // Writes a unit into the folder of its own materials (or `set` when given).
    void Store(const std::string& name, const ZMUnitRecord& u, const std::vector<uint8_t>& cells,
               std::vector<std::string> set = {}) {
        // Only the first materialCount entries are names in use. An explicit set lets a unit lie
        // in a folder that differs from its own material list.
        if (set.empty())
            set.assign(u.materials.begin(), u.materials.begin() + u.materialCount);
        WriteUnit(Materials() / zm_JoinedName(set) / (name + ".zmu"), u, cells);
    }
    // Builds the folder name from the sorted names, so {"Beta", "Alpha"} and {"Alpha", "Beta"}
    // both give Alpha_+_Beta. A single material is doubled: Alpha_+_Alpha. The argument is a copy,
    // so sorting does not disturb the caller's order.
    static std::string zm_JoinedName(std::vector<std::string> names) {
        if (names.size() == 1)
            names.push_back(names[0]);
        std::sort(names.begin(), names.end());
        std::string s;
        for (std::size_t i = 0; i < names.size(); ++i)
            s += (i ? "_+_" : "") + names[i];
        return s;
    }
    std::unique_ptr<IZMManager> m_pZM;
};

// Unit sizes and slices against the reference: narrow, word-wide and odd
// units, a layer past the unit's height, and layers below the first.
struct UnitCase {
    int sx, sy, sz;
    int width, rows;
    float z; // in layers of 0.03 mm
};

class SplitUnits : public Split, public ::testing::WithParamInterface<UnitCase> {};

} // namespace

// Splits one slice and works out each pixel again straight from the cell array. The reference
// walks Columns() and not the width, so the padding bits must follow the unit as well.
TEST_P(SplitUnits, EveryPixelTakesItsUnitCell) {
    const UnitCase c = GetParam();
    const float pz = 0.03f;
    const float z = c.z * pz;
    std::vector<uint8_t> cells;
    ZMUnitRecord u = PatternUnit({"Alpha", "Beta", "Gamma"}, c.sx, c.sy, c.sz, cells);
    // Scramble the pattern so neighbouring columns and rows differ irregularly.
    platform::random::Random15 r(c.sx * 7 + c.sy);
    // With three materials the values 0 to 2 are materials, 3 is support and 4 is air, which goes
    // to no plane.
    for (uint8_t& cell : cells)
        cell = uint8_t(r.Next() % 5);
    Store("Mix", u, cells);
    std::vector<std::string> basics{"Alpha", "Beta", "Gamma"};
    ASSERT_EQ(m_pZM->SetJobParametersEx(basics, 0.04f, 0.08f, pz), kZMOk);

    const Bitmap model = RandomModel(c.width, c.rows, 0.7, 99);
    // The first plane has two roles: it brings the model in and leaves holding only the first
    // material. The other planes and the support are only added to, which the bits set beforehand
    // check.
    Bitmap m0 = model, m1(c.width, c.rows), m2(c.width, c.rows), support(c.width, c.rows);
    // Bits already in the planes stay.
    m1.Set(0, 0);
    support.Set(c.width - 1, c.rows - 1);
    const Bitmap m1Before = m1, supportBefore = support;
    uint8_t* planes[3] = {m0.bytes.data(), m1.bytes.data(), m2.bytes.data()};
    ASSERT_EQ(m_pZM->ProcessModelSliceEx("Mix", c.width, c.rows, z, planes, support.bytes.data()),
              kZMOk);

    // Layer 1 uses slice 0, hence the minus one. Below the first layer the index wraps to the last
    // slice: z = 0.5 layers with 4 slices gives layer 0, then -1 mod 4 = 3.
    const int layer = int(std::floor(z / pz));
    const int s = EuclidMod(layer - 1, c.sz);
    Bitmap* targets[3] = {&m0, &m1, &m2};
    for (int y = 0; y < c.rows; ++y)
        for (int x = 0; x < model.Columns(); ++x) {
            // Cells run by column, then row, then slice. In a unit of 5 x 7 cells per slice, pixel
            // (33, 8) in slice 2 reads 3 + 5 * (1 + 7 * 2) = 78. Pixels outside the model get -1,
            // which matches no plane and no support.
            const int v = model.Get(x, y)
                              ? cells[std::size_t(x % c.sx) +
                                      std::size_t(c.sx) * (y % c.sy + std::size_t(c.sy) * s)]
                              : -1;
            for (int t = 0; t < 3; ++t) {
                const bool before = t == 1 && m1Before.Get(x, y);
                // For plane 0 this also proves that model pixels belonging to another material,
                // support or air were cleared.
                ASSERT_EQ(targets[t]->Get(x, y), v == t || before)
                    << x << "," << y << " plane " << t;
            }
            ASSERT_EQ(support.Get(x, y), v == 3 || supportBefore.Get(x, y)) << x << "," << y;
        }
}

// Widths such as 5 and 7 share no factor with 32, so the pattern starts at a different unit column
// in each following word. The 100-wide unit is wider than its whole 32-column row, so only its
// first columns are used.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SplitUnits,
    ::testing::Values(UnitCase{32, 3, 2, 100, 7, 1}, UnitCase{50, 4, 3, 130, 9, 2},
                      UnitCase{1, 1, 1, 33, 3, 1}, UnitCase{5, 7, 4, 64, 11, 7},
                      UnitCase{40, 2, 5, 257, 5, 12}, UnitCase{64, 3, 2, 200, 4, 3},
                      UnitCase{100, 9, 3, 31, 20, 4}, UnitCase{33, 2, 3, 6000, 3, 5},
                      UnitCase{7, 3, 4, 90, 6, 0.5f}, UnitCase{7, 3, 4, 90, 6, 0}));

TEST(SplitSlices, LayersCycleThroughTheUnitFromItsFirstSlice) {
    struct Row {
        // For z = -1 and pz = 0.03 the ratio is -33.3, which floors to layer -34, and -35 mod 5 is
        // slice 0. Ratios that are not finite (division by zero, overflow, NaN) must give the last
        // slice, as layer 0 does.
        float z, pz;
        int sizeZ, slice;
    } rows[] = {
        {0.03f, 0.03f, 5, 0}, {0.06f, 0.03f, 5, 1},  {0.18f, 0.03f, 5, 0}, // sizeZ + 1 layers
        {0.01f, 0.03f, 5, 4}, {0.0f, 0.03f, 5, 4},   {-1.0f, 0.03f, 5, 0},
        {0.5f, 0.0f, 5, 4},   {1e30f, 1e-30f, 5, 4}, {0.5f, NAN, 3, 2},
    };
    for (const Row& row : rows)
        EXPECT_EQ(zm::UnitSliceIndex(row.z, row.pz, row.sizeZ), row.slice)
            << row.z << " " << row.pz;
    // A unit 32 cells wide tiles a 100-pixel row as 0-31, 0-31, 0-31, 0-3;
    // one 50 wide gives pixel 64 the unit column 14: both are in the table above.
}

TEST_F(Split, TwoMaterialsTakeTheirPlanesByTheSortedOrder) {
    // The job gives its materials unsorted; the mixes store them either way.
    // aModel1 always takes the first sorted material, Alpha.
    ASSERT_EQ(m_pZM->SetJobParameters("Beta", "Alpha", 0.04f, 0.08f, 0.03f), kZMOk);
    struct Row {
        const char* mix;
        std::vector<std::string> stored;
        // The cell value that stands for Alpha in the stored unit, which is its position in the
        // stored list; Beta then has 1 - alphaValue.
        int alphaValue;
    } rows[] = {{"StoredBetaAlpha", {"Beta", "Alpha"}, 1},
                {"StoredAlphaBeta", {"Alpha", "Beta"}, 0}};
    for (const Row& row : rows) {
        std::vector<uint8_t> cells;
        ZMUnitRecord u = PatternUnit(row.stored, 13, 5, 3, cells);
        Store(row.mix, u, cells, {"Alpha", "Beta"});
        const int w = 77, h = 9;
        const Bitmap model = RandomModel(w, h, 0.8, 5);
        Bitmap m1 = model, m2(w, h), support(w, h);
        ASSERT_EQ(m_pZM->ProcessModelSlice(row.mix, w, h, 0.03f * 2, m1.bytes.data(),
                                           m2.bytes.data(), support.bytes.data()),
                  kZMOk);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < model.Columns(); ++x) {
                // The call passes z = 2 layers, so the slice is 1 and the offset is 5 rows times
                // 1. Value 2 is support here because the unit has two materials.
                const int v =
                    model.Get(x, y) ? cells[std::size_t(x % 13) + 13 * (y % 5 + 5 * 1)] : -1;
                ASSERT_EQ(m1.Get(x, y), v == row.alphaValue) << row.mix << " " << x << "," << y;
                ASSERT_EQ(m2.Get(x, y), v == 1 - row.alphaValue) << row.mix << " " << x << "," << y;
                ASSERT_EQ(support.Get(x, y), v == 2) << row.mix << " " << x << "," << y;
            }
    }
}

TEST_F(Split, AnUnknownMixLeavesEveryBitmapAsItWas) {
    std::vector<std::string> basics{"Alpha", "Beta"};
    ASSERT_EQ(m_pZM->SetJobParametersEx(basics, 1, 1, 1), kZMOk);
    // Both planes start with random bits, so that clearing as well as setting would show.
    Bitmap m0 = RandomModel(40, 4, 0.5, 3), m1 = RandomModel(40, 4, 0.5, 4), s(40, 4);
    const Bitmap before0 = m0, before1 = m1;
    uint8_t* planes[2] = {m0.bytes.data(), m1.bytes.data()};
    EXPECT_EQ(m_pZM->ProcessModelSliceEx("Nothing", 40, 4, 1, planes, s.bytes.data()), kZMFalse);
    EXPECT_EQ(m_pZM->ProcessModelSlice("Nothing", 40, 4, 1, m0.bytes.data(), m1.bytes.data(),
                                       s.bytes.data()),
              kZMFalse);
    EXPECT_EQ(m0.bytes, before0.bytes);
    EXPECT_EQ(m1.bytes, before1.bytes);
    EXPECT_EQ(s.Count(), 0);
    // The mix is unknown here too, yet the result is kZMInvalidArg and not kZMFalse: bad arguments
    // take precedence over a failed lookup.
    EXPECT_EQ(m_pZM->ProcessModelSliceEx("Nothing", 40, 4, 1, nullptr, s.bytes.data()),
              kZMInvalidArg);
    EXPECT_EQ(m_pZM->ProcessModelSliceEx("Nothing", -1, 4, 1, planes, s.bytes.data()),
              kZMInvalidArg);
}

TEST_F(Split, GenericAndUnknownMaterialsFallToTheFirstJobMaterial) {
    // A unit of three materials in the pair's folder: its third has no job material.
    std::vector<uint8_t> cells;
    ZMUnitRecord u = PatternUnit({"Alpha", "Beta", "Gamma"}, 4, 1, 1, cells);
    cells = {0, 1, 2, 3}; // Alpha, Beta, Gamma, support
    // The cells were replaced after PatternUnit made the record, so the distribution is counted
    // again to match them.
    u.distribution = CountCells(cells.data(), cells.size());
    Store("Three", u, cells, {"Alpha", "Beta"});
    ZMUnitRecord g = PatternUnit({"Generic", "Beta"}, 4, 1, 1, cells);
    // Support is numbered right after the materials and air after that. With two materials, 2 is
    // support and 3 is air, whereas in the three-material unit above 3 is support.
    cells = {0, 1, 3, 2}; // Generic, Beta, air, support
    // No set is given, so this goes to Beta_+_Generic. The job's materials are Alpha and Beta, and
    // the mix must still be found.
    Store("Gen", g, cells);
    // Beta comes first on purpose: ProcessModelSliceEx takes its planes in the order given here,
    // not sorted, so the fallback plane is Beta's.
    std::vector<std::string> basics{"Beta", "Alpha"};
    ASSERT_EQ(m_pZM->SetJobParametersEx(basics, 1, 1, 1), kZMOk);
    for (const char* mix : {"Three", "Gen"}) {
        // A width of 4 still allocates one whole word, which is all that the 32-pixel call below
        // needs.
        Bitmap m0(4, 1), m1(4, 1), s(4, 1);
        for (int x = 0; x < 32; ++x)
            m0.Set(x, 0);
        uint8_t* planes[2] = {m0.bytes.data(), m1.bytes.data()}; // Beta, Alpha
        ASSERT_EQ(m_pZM->ProcessModelSliceEx(mix, 32, 1, 1, planes, s.bytes.data()), kZMOk) << mix;
        for (int x = 0; x < 32; ++x) {
            const int col = x % 4;
            if (std::string(mix) == "Three") {
                EXPECT_EQ(m1.Get(x, 0), col == 0) << x;             // Alpha
                EXPECT_EQ(m0.Get(x, 0), col == 1 || col == 2) << x; // Beta, and Gamma kept
                EXPECT_EQ(s.Get(x, 0), col == 3) << x;
            } else {
                EXPECT_EQ(m0.Get(x, 0), col == 0 || col == 1) << x; // Generic to the first
                EXPECT_FALSE(m1.Get(x, 0)) << x;
                EXPECT_EQ(s.Get(x, 0), col == 3) << x;
            }
        }
    }
}

TEST_F(Split, RandomMixesKeepTheirSharesAndTheSameSeedDrawsTheSamePlanes) {
    Store("Smudge", RandomUnit({"Alpha", "Beta", "Gamma"}, {0.2f, 0.3f, 0.4f}, 0.1f), {});
    std::vector<std::string> basics{"Gamma", "Alpha", "Beta"};
    ASSERT_EQ(m_pZM->SetJobParametersEx(basics, 1, 1, 0.03f), kZMOk);
    const int w = 1000, h = 400;
    const Bitmap model = RandomModel(w, h, 0.6, 8);
    // The plane pointers point into the bitmaps of out, so they are taken only after out has been
    // filled. Each run starts from a fresh model and empty planes.
    auto run = [&](IZMManager& zm, float z, std::vector<Bitmap>& out) {
        out = {model, Bitmap(w, h), Bitmap(w, h), Bitmap(w, h)};
        uint8_t* planes[3] = {out[0].bytes.data(), out[1].bytes.data(), out[2].bytes.data()};
        return zm.ProcessModelSliceEx("Smudge", w, h, z, planes, out[3].bytes.data());
    };
    std::vector<Bitmap> a;
    ASSERT_EQ(run(*m_pZM, 0.3f, a), kZMOk);
    const double n = double(model.Count());
    // The shares are stored as Alpha 0.2, Beta 0.3, Gamma 0.4 and are listed here in the job's
    // order, with support last.
    const double shares[4] = {0.4, 0.2, 0.3, 0.1}; // Gamma, Alpha, Beta, support
    long total = 0;
    for (int i = 0; i < 4; ++i) {
        // Each pixel is an independent draw, so a count has the binomial deviation. With 1024
        // columns, 400 rows and a fill of 0.6, n is about 245760; Gamma then expects about 98304
        // with sigma 243, so the limit is about 1214 pixels.
        const double sigma = std::sqrt(n * shares[i] * (1 - shares[i]));
        EXPECT_NEAR(a[i].Count(), n * shares[i], 5 * sigma) << i;
        total += a[i].Count();
        for (std::size_t k = 0; k < model.bytes.size(); ++k)
            ASSERT_EQ(a[i].bytes[k] & ~model.bytes[k], 0) << "outside the model";
    }
    EXPECT_LE(total, long(n)); // the few draws of 32767 fall to air
    EXPECT_GT(total, long(n * 0.999));

    // Same seed, same layer: the same planes, on another thread and another object.
    std::vector<Bitmap> b;
    // Draws must depend on seed and layer, not on the thread or on earlier calls. The thread is
    // joined at once, so b is complete before it is compared.
    std::thread([&] {
        auto other = MakeZMManager(1234);
        std::vector<std::string> again{"Gamma", "Alpha", "Beta"};
        other->SetJobParametersEx(again, 1, 1, 0.03f);
        run(*other, 0.3f, b);
    }).join();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a[i].bytes, b[i].bytes) << i;
    // Another layer or another seed draws differently.
    ASSERT_EQ(run(*m_pZM, 0.33f, b), kZMOk);
    EXPECT_NE(a[0].bytes, b[0].bytes);
    auto seeded = MakeZMManager(99);
    std::vector<std::string> again{"Gamma", "Alpha", "Beta"};
    seeded->SetJobParametersEx(again, 1, 1, 0.03f);
    ASSERT_EQ(run(*seeded, 0.3f, b), kZMOk);
    EXPECT_NE(a[0].bytes, b[0].bytes);
}

TEST_F(Split, TwoMaterialRandomSplitsHonourTheOrderAndTheSupportShare) {
    // Shares stored for (Beta, Alpha): Beta 0.25; job sorted (Alpha, Beta),
    // given unsorted: aModel1 still takes Alpha's pixels whichever way the
    // mix stores its materials.
    Store("Quarter", RandomUnit({"Beta", "Alpha"}, {0.25f, 0.75f}, 0), {}, {"Alpha", "Beta"});
    Store("Supported", RandomUnit({"Alpha", "Beta"}, {0.25f, 0.5f}, 0.25f), {});
    ASSERT_EQ(m_pZM->SetJobParameters("Beta", "Alpha", 1, 1, 0.03f), kZMOk);
    const int w = 640, h = 300;
    const Bitmap model = RandomModel(w, h, 0.9, 21);
    const double n = double(model.Count());
    struct Row {
        const char* mix;
        // Expected shares by material name. The Quarter mix stores Beta first, so its first stored
        // share, 0.25, belongs to the second plane.
        double alpha, beta, support;
    } rows[] = {{"Quarter", 0.75, 0.25, 0}, {"Supported", 0.25, 0.5, 0.25}};
    for (const Row& row : rows) {
        Bitmap m1 = model, m2(w, h), s(w, h);
        ASSERT_EQ(m_pZM->ProcessModelSlice(row.mix, w, h, 0.6f, m1.bytes.data(), m2.bytes.data(),
                                           s.bytes.data()),
                  kZMOk);
        const double got[3] = {double(m1.Count()), double(m2.Count()), double(s.Count())};
        const double want[3] = {row.alpha, row.beta, row.support};
        // sqrt(n * 0.25) is the largest binomial deviation, reached at a share of 0.5, so one
        // limit serves all rows. For n near 172800 it allows about 1040 pixels.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], n * want[i], 5 * std::sqrt(n * 0.25) + 1) << row.mix << " " << i;
    }
}

TEST_F(Split, OneObjectSplitsOnSeveralThreadsAtOnceAsInTurn) {
    std::vector<uint8_t> cells;
    Store("Marble", PatternUnit({"Alpha", "Beta", "Gamma"}, 50, 7, 6, cells), cells);
    Store("Smudge", RandomUnit({"Alpha", "Beta", "Gamma"}, {0.3f, 0.3f, 0.3f}, 0.1f), {});
    std::vector<std::string> basics{"Alpha", "Beta", "Gamma"};
    ASSERT_EQ(m_pZM->SetJobParametersEx(basics, 1, 1, 0.03f), kZMOk);
    const int w = 300, h = 40, layers = 8;
    const Bitmap model = RandomModel(w, h, 0.7, 17);
    // Each call owns its bitmaps and shares only the manager and the read-only model. m_pZM is
    // looked up at call time, so the same lambda later uses the replaced manager. The four bitmaps
    // are joined into one vector for comparison.
    auto run = [&](const char* mix, int layer) {
        std::vector<Bitmap> out{model, Bitmap(w, h), Bitmap(w, h), Bitmap(w, h)};
        uint8_t* planes[3] = {out[0].bytes.data(), out[1].bytes.data(), out[2].bytes.data()};
        EXPECT_EQ(m_pZM->ProcessModelSliceEx(mix, w, h, 0.03f * layer, planes, out[3].bytes.data()),
                  kZMOk);
        std::vector<uint8_t> all;
        for (const Bitmap& b : out)
            all.insert(all.end(), b.bytes.begin(), b.bytes.end());
        return all;
    };
    // atOnce has its full size before any thread starts, so each thread assigns its own element
    // and the outer vector never grows meanwhile.
    std::vector<std::vector<uint8_t>> inTurn, atOnce(2 * layers);
    // Even numbers split Marble and odd ones Smudge, both on layer i / 2: i = 5 is Smudge on layer
    // 2. Neighbouring threads thus ask for different mixes on the same layer.
    for (int i = 0; i < 2 * layers; ++i)
        inTurn.push_back(run(i % 2 ? "Smudge" : "Marble", i / 2));
    // A fresh object prepares its mixes while the threads race for them.
    m_pZM = MakeZMManager(1234);
    // The names are set afresh, so the test does not rely on what the earlier call left in the
    // vector. The job is set before the threads start, and the seed must be the same 1234 or
    // Smudge would draw other planes.
    basics = {"Alpha", "Beta", "Gamma"};
    ASSERT_EQ(m_pZM->SetJobParametersEx(basics, 1, 1, 0.03f), kZMOk);
    std::vector<std::thread> threads;
    // i is captured by value because the loop changes it while the threads run.
    for (int i = 0; i < 2 * layers; ++i)
        threads.emplace_back([&, i] { atOnce[i] = run(i % 2 ? "Smudge" : "Marble", i / 2); });
    // All threads must have finished before their results are read below.
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 2 * layers; ++i)
        EXPECT_EQ(atOnce[i], inTurn[i]) << i;
}

} // namespace split_test
