// The exported slicer object from construction to destruction: preparation
// from STL and SLC files and from scene nodes, the queries, the refusals
// (missing files, cancel, no scene bridge), the entry gates under more
// threads than slots, the tray's shell manager and the build mode.
#include "SolidSlicer/SolidSlicer.h"

#include "EntryGate.h"
#include "FakeSceneNode.h"
#include "MeshFixtures.h"
#include "PrepProgress.h"
#include "SlcWriter.h"
#include "SliceMgr.h"
#include "SolidSlicer/ProcessState.h"
#include "SolidSlicer/SceneBinders.h"

#include "ShellCore/ShellManager.h"

#include "SlicerRecord.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace solid_slicer_test {

namespace {

using fixtures::Props;

// Returns a new array each time, because Init takes a writable pointer and a shared constant could
// not be handed to it. Elements 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix.
std::array<float, 16> Identity() {
    std::array<float, 16> m{};
    m[0] = m[5] = m[10] = m[15] = 1;
    return m;
}

// Rounds a pixel width up to a multiple of 32, the row length shared by the bitmaps and the height
// map: 33 gives 64, while 32 stays 32.
int RoundUp32(int w) {
    return (w + 31) / 32 * 32;
}

// The scene bridge's part, played by the fake nodes.
VxNode* FakeGetNode(void* handle) {
    // Each call makes a new wrapper around the model that the handle points to. The code that
    // asked for it deletes it; the model itself stays with the test.
    return new fakescene::Node(static_cast<fakescene::Model*>(handle));
}
// Starts at -1, which is neither flag value, so a bridge call that did not happen cannot pass for
// a 0 or a 1.
std::atomic<int> g_UseSceneGeometry{-1};
void FakeUseSceneGeometry(int flag) {
    g_UseSceneGeometry = flag;
}
// Has static lifetime, so the pointer registered in SetUp stays valid through every test. The
// middle entry is left null because these tests supply no function for it.
const SlicerSceneBinders kFakeBinders{&FakeGetNode, nullptr, &FakeUseSceneGeometry};

class SolidSlicerTest : public ::testing::Test {
protected:
    // Counters, cancel flag, gates and binders belong to the process and not to a slicer object,
    // so each test sets them up anew. Without this a test would depend on the ones run before it.
    void SetUp() override {
        ResetProcessStateForTests();
        // Passing 0 gives the gates their default size; the gate tests pass a slot count of their
        // own instead.
        ResetEntryGatesForTests(0);
        RegisterSceneBinders(&kFakeBinders);
    }
    void TearDown() override {
        // The hook goes first: the one set by the gate test captures that test's locals by
        // reference, and they are already gone when TearDown runs.
        SetEntryHookForTests(nullptr);
        ResetEntryGatesForTests(0);
        RegisterSceneBinders(nullptr);
        ResetProcessStateForTests();
    }
    fixtures::TempDir m_Dir;
};

TEST(SolidSlicerShape, IsNotCopyable) {
    // A copy would share the manager and free it twice.
    static_assert(!std::is_copy_constructible_v<CSolidSlicer>);
    static_assert(!std::is_copy_assignable_v<CSolidSlicer>);
    // Objects may be deleted through a pointer to the class from which others derive, so the
    // destructor has to stay virtual.
    static_assert(std::has_virtual_destructor_v<CSolidSlicer>);
}

// ---- Preparation from files and the queries ----

struct FileCase {
    const char* name;
    const char* file; // "text", "binary" or "slc"
    double px, py, t;
    // The model's box in mm (SLC: the contour rectangle and the layer span).
    double x0, y0, z0, x1, y1, z1;
    // A box has 12 triangles. The SLC row expects 50 here, which equals its 5 mm / 0.1 layers with
    // one rectangle in each.
    int triangles;
    // The 12 triangles of a box bring 36 corners, which weld to 8. The SLC row has 0, as no mesh
    // is built for it.
    int vertices; // after welding
};

class SolidSlicerFile : public SolidSlicerTest, public ::testing::WithParamInterface<FileCase> {};

// Writes the row's box in the format it names and returns the path. For SLC the box becomes a
// stack of equal rectangles, one for each layer thickness between z0 and z1.
std::string WriteModel(const fixtures::TempDir& dir, const FileCase& c) {
    const std::string kind = c.file;
    if (kind == "slc") {
        slcfixture::File f;
        f.table = {{0, float(c.t), 0, 0}};
        // Adding 0.5 before the cut to int keeps a quotient just under a whole number from losing
        // a layer: 5 / 0.1 + 0.5 = 50.5 gives 50.
        const int layers = int((c.z1 - c.z0) / c.t + 0.5);
        for (int i = 0; i < layers; ++i)
            f.layers.push_back(
                {float(c.z0 + i * c.t),
                 {slcfixture::Rectangle(float(c.x0), float(c.y0), float(c.x1), float(c.y1))}});
        return fixtures::WriteFile(dir.Path("model.slc"), slcfixture::Bytes(f));
    }
    const fixtures::Mesh box = fixtures::MakeBox(c.x0, c.y0, c.z0, c.x1, c.y1, c.z1);
    return fixtures::WriteFile(dir.Path("model.stl"),
                               kind == "text" ? fixtures::TextStl(box) : fixtures::BinaryStl(box));
}

TEST_P(SolidSlicerFile, PreparesAndAnswersQueries) {
    const FileCase& c = GetParam();
    const std::string path = WriteModel(m_Dir, c);
    const bool slc = std::string(c.file) == "slc";
    SliceProperties p = Props(c.px, c.py, c.t);
    auto m = Identity();
    {
        CSolidSlicer slicer;
        // Before any layer is requested the height holds this marker, which lies far below any
        // height these tests ask for.
        EXPECT_EQ(slicer.GetHeight(), -1000.0f);
        ASSERT_NE(slicer.Init(path.c_str(), "", m.data(), &p, 200, slc, true), 0);
        // The first counter goes up once for each preparation requested and stays up; the second
        // one is back at 0 as soon as Init has returned.
        EXPECT_EQ(Get2BePrepCount(), 1);
        EXPECT_EQ(GetInPrepCount(), 0);

        double b[6];
        slicer.GetBoundBox(b[0], b[1], b[2], b[3], b[4], b[5]);
        // Vertices snap to a grid of half a pixel and half a layer.
        const double tolXY = c.px, tolZ = c.t;
        EXPECT_NEAR(b[0], c.x0, tolXY);
        EXPECT_NEAR(b[1], c.x1, tolXY);
        EXPECT_NEAR(b[2], c.y0, tolXY);
        EXPECT_NEAR(b[3], c.y1, tolXY);
        // Only the height is compared, not where the bottom lies. An SLC model may be one layer
        // off as well: its 50 contours start at 0 and the last one lies at 4.9, not at 5.
        EXPECT_NEAR(b[5] - b[4], c.z1 - c.z0, tolZ + (slc ? c.t : 0));
        float sx, sy, sz;
        // Here 0 comes with filled sizes, the opposite of Init, where 0 is a refusal.
        EXPECT_EQ(slicer.GetModelSizes(sx, sy, sz), 0);
        EXPECT_FLOAT_EQ(sx, float(b[1] - b[0]));
        EXPECT_FLOAT_EQ(sy, float(b[3] - b[2]));
        EXPECT_FLOAT_EQ(sz, float(b[5] - b[4]));

        int bytes, width, height;
        slicer.GetSliceSize(bytes, width, height);
        // GetSliceSize reports the padded row length, while GetWidth below gives the record's own
        // width. A width of 120 would come back as 128 from the first and 120 from the second.
        EXPECT_EQ(width, RoundUp32(p.Width));
        EXPECT_EQ(height, int(p.Height));
        // One bit per pixel in rows of whole 32-bit words: a padded width of 128 takes 4 * 4 = 16
        // bytes per row.
        EXPECT_EQ(bytes, (width + 31) / 32 * 4 * height);
        EXPECT_GE(width, int((c.x1 - c.x0) / c.px));
        EXPECT_EQ(slicer.GetWidth(), int(p.Width));
        EXPECT_EQ(slicer.GetNumTriangles(), c.triangles);
        EXPECT_EQ(slicer.GetNumVertices(), c.vertices);
        // Strictly more than one below the quotient means at least the full count: 5 mm at 0.1
        // must give 50 slices or more.
        EXPECT_GT(slicer.GetNumSlices(), int((c.z1 - c.z0) / c.t) - 1);
        // The database size counts the mesh database; an SLC model has none.
        EXPECT_EQ(slicer.GetDBSize() > 0, c.vertices > 0);
        EXPECT_GT(slicer.GetBuffersSize(), 0);
        EXPECT_NE(slicer.GetZBuffer(), nullptr);

        // Scratch bitmaps: zeroed once, the same array afterwards.
        unsigned char* temp = slicer.GetTempArray(true);
        ASSERT_NE(temp, nullptr);
        const int layerBytes = RoundUp32(width) / 8 * height;
        for (int i = 0; i < layerBytes; ++i)
            ASSERT_EQ(temp[i], 0) << i;
        // A mark written by the test: if the next call cleared or replaced the array, the mark
        // would be lost.
        temp[0] = 0xAB;
        EXPECT_EQ(slicer.GetTempArray(true), temp);
        EXPECT_EQ(temp[0], 0xAB);
        // The flag selects between two separate arrays, so a caller may use both at the same time.
        EXPECT_NE(slicer.GetTempArray(false), temp);

        // No coats in the record: no coat bitmaps.
        EXPECT_EQ(slicer.GetCoatBuffer(0), nullptr);
        EXPECT_EQ(slicer.GetCoatBuffer(-1), nullptr);

        // Both start at 7, so the zeros checked below must have been written by IsValid.
        uint32_t a = 7, v = 7;
        EXPECT_NE(slicer.IsValid(a, v), 0);
        EXPECT_EQ(a, 0u);
        EXPECT_EQ(v, 0u);
    }
}

// BinaryBox uses different pixel sizes in x and y, so mixing up the axes would show in its bounds.
// LiftedBox starts at z = 2, which checks that the height is measured from the model's own bottom.
INSTANTIATE_TEST_SUITE_P(
    Models, SolidSlicerFile,
    ::testing::Values(
        FileCase{"TextBox", "text", 25.4 / 300, 25.4 / 300, 0.1, 1, 2, 0, 11, 7, 5, 12, 8},
        FileCase{"BinaryBox", "binary", 25.4 / 600, 25.4 / 300, 0.05, 0, 0, 0, 6, 3, 2, 12, 8},
        FileCase{"LiftedBox", "binary", 25.4 / 300, 25.4 / 300, 0.1, 3, 3, 2, 8, 9, 4, 12, 8},
        FileCase{"SlcRectangle", "slc", 25.4 / 300, 25.4 / 300, 0.1, 1, 2, 0, 11, 7, 5, 50, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SolidSlicerTest, ConstructorRunsInit) {
    const fixtures::Mesh box = fixtures::MakeBox(0, 0, 0, 4, 4, 2);
    const std::string path = fixtures::WriteFile(m_Dir.Path("b.stl"), fixtures::BinaryStl(box));
    SliceProperties p = Props(25.4 / 300, 25.4 / 300, 0.1);
    auto m = Identity();
    // A constructor has no return value, so the outcome of the preparation is kept in the object
    // and read with GetInitResult.
    CSolidSlicer ok(const_cast<char*>(path.c_str()), "", m.data(), &p, 200);
    EXPECT_NE(ok.GetInitResult(), 0);
    EXPECT_EQ(ok.GetNumTriangles(), 12);
    // A missing file still leaves a complete object; only its result says that the preparation
    // failed, and it is destroyed like any other.
    CSolidSlicer missing(m_Dir.Path("none.stl").c_str(), "", m.data(), &p, 200);
    EXPECT_EQ(missing.GetInitResult(), 0);
}

TEST_F(SolidSlicerTest, CopyIsDeepAndBothObjectsDieOnTheirOwn) {
    const fixtures::Mesh box = fixtures::MakeBox(0, 0, 0, 5, 4, 3);
    const std::string path = fixtures::WriteFile(m_Dir.Path("b.stl"), fixtures::BinaryStl(box));
    SliceProperties p = Props(25.4 / 300, 25.4 / 300, 0.1);
    auto m = Identity();
    // Held by pointer so that the test can destroy the original while the copy is still in use.
    auto original = std::make_unique<CSolidSlicer>();
    ASSERT_NE(original->Init(path.c_str(), "", m.data(), &p, 200, false, true), 0);
    CSolidSlicer copy;
    EXPECT_EQ(copy.Copy(*original), 1);
    // Two different managers are what lets each object free its own; a shared one would be gone
    // after the reset below.
    EXPECT_NE(copy.GetSliceMgr(), original->GetSliceMgr());
    EXPECT_EQ(copy.GetNumTriangles(), original->GetNumTriangles());
    EXPECT_EQ(copy.GetNumSlices(), original->GetNumSlices());
    int b1, w1, h1, b2, w2, h2;
    copy.GetSliceSize(b1, w1, h1);
    original->GetSliceSize(b2, w2, h2);
    EXPECT_EQ(b1, b2);
    // The original goes first; the copy must still answer from its own model.
    original.reset();
    EXPECT_EQ(copy.GetNumTriangles(), 12);
    EXPECT_NE(copy.GetZBuffer(), nullptr);
    CSolidSlicer empty, other;
    // Copying from a slicer that holds no model answers 0.
    EXPECT_EQ(other.Copy(empty), 0);
}

// A preparation for the footprint alone gives the whole preparation's
// bounds, frame, height map and type-4 layers (what a placement reads), for
// meshes and for an SLC file (prepared whole); a mesh's model layer it
// refuses with 0, where the whole preparation makes one.
TEST_F(SolidSlicerTest, AFootprintPreparationAnswersWhatAPlacementReads) {
    // A slab with a sphere of radius 2 centred at z = 4, so the sphere begins 1 mm above the slab
    // and the model has a real overhang, which the plain box lacks.
    fixtures::Mesh towers = fixtures::MakeBox(0, 0, 0, 9, 4, 1);
    fixtures::Append(towers, fixtures::MakeSphere(6, 2, 4, 2, 24, 12));
    slcfixture::File slc;
    slc.table = {{0, 0.1f, 0, 0}};
    for (int i = 0; i < 20; ++i)
        slc.layers.push_back({float(0.1 * i), {slcfixture::Rectangle(1, 1, 6, 3)}});
    struct Row {
        const char* name;
        std::string path;
        bool slc;
    } rows[] = {
        {"box",
         fixtures::WriteFile(m_Dir.Path("box.stl"),
                             fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 5, 4, 3))),
         false},
        {"towers", fixtures::WriteFile(m_Dir.Path("towers.stl"), fixtures::TextStl(towers)), false},
        {"contours", fixtures::WriteFile(m_Dir.Path("c.slc"), slcfixture::Bytes(slc)), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both records start out equal, so a difference after the two calls must have been written
        // by one of the preparations.
        SliceProperties pw = Props(0.5, 0.5, 0.1), pf = pw;
        auto mw = Identity(), mf = Identity();
        CSolidSlicer whole, footprint;
        ASSERT_NE(whole.Init(row.path.c_str(), "", mw.data(), &pw, 200, row.slc, true), 0);
        ASSERT_NE(footprint.InitFootprint(row.path.c_str(), mf.data(), &pf, 200, row.slc), 0);
        EXPECT_EQ(std::memcmp(&pw, &pf, sizeof pw), 0) << "the record written back";
        double bw[6], bf[6];
        whole.GetBoundBox(bw[0], bw[1], bw[2], bw[3], bw[4], bw[5]);
        footprint.GetBoundBox(bf[0], bf[1], bf[2], bf[3], bf[4], bf[5]);
        // Compared with no tolerance: both preparations must place the model identically, not just
        // within a pixel.
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(bf[k], bw[k]) << k;
        int bytes, width, height, fb, fw, fh;
        whole.GetSliceSize(bytes, width, height);
        footprint.GetSliceSize(fb, fw, fh);
        // These have to match before going on, because the height maps and bitmaps below are
        // compared using the sizes of the whole preparation.
        ASSERT_EQ(fb, bytes);
        ASSERT_EQ(fw, width);
        ASSERT_EQ(fh, height);
        EXPECT_EQ(footprint.GetNumSlices(), whole.GetNumSlices());
        ASSERT_NE(whole.GetZBuffer(), nullptr);
        ASSERT_NE(footprint.GetZBuffer(), nullptr);
        // The height map has one 16-bit cell per pixel, with rows padded to a multiple of 32, so
        // the comparison covers the padding cells too.
        EXPECT_EQ(
            std::memcmp(whole.GetZBuffer(), footprint.GetZBuffer(),
                        sizeof(uint16_t) * std::size_t(RoundUp32(width)) * std::size_t(height)),
            0)
            << "the height maps differ";
        // The first height is just above the tray; the other two lie in the middle of a 0.1 mm
        // layer.
        for (const float z : {0.0001f, 0.45f, 1.55f}) {
            std::vector<uint8_t> w[3], f[3];
            for (int k = 0; k < 3; ++k) {
                w[k].assign(std::size_t(bytes), 0);
                f[k].assign(std::size_t(bytes), 0);
            }
            unsigned char* wp[3] = {w[0].data(), w[1].data(), w[2].data()};
            unsigned char* fp[3] = {f[0].data(), f[1].data(), f[2].data()};
            // The answer of the whole preparation is the expected value, so the test asks for
            // agreement and not for a particular number.
            const int rw = whole.GetSlice(z, &wp[0], &wp[1], &wp[2], 4);
            EXPECT_EQ(footprint.GetSlice(z, &fp[0], &fp[1], &fp[2], 4), rw) << z;
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(w[k] == f[k]) << "type-4 layer at " << z << ", bitmap " << k;
        }
        const std::size_t n = static_cast<std::size_t>(bytes);
        std::vector<uint8_t> a(n), b(n), c(n);
        unsigned char *pa = a.data(), *pb = b.data(), *pc = c.data();
        // -1 asks for the model layer, unlike the type 4 above. The footprint call reuses the same
        // buffers without clearing them, as only the return values are checked.
        EXPECT_EQ(whole.GetSlice(0.55f, &pa, &pb, &pc, -1), 1);
        // An SLC file is prepared whole in either case, so the refusal is expected from meshes
        // alone.
        if (!row.slc)
            EXPECT_EQ(footprint.GetSlice(0.55f, &pa, &pb, &pc, -1), 0) << "a model layer";
    }
}

// ---- Refusals ----

struct RefusalCase {
    const char* name;
    bool cancel;
    bool missingFile;
    bool slc;
};

class SolidSlicerRefusal : public SolidSlicerTest,
                           public ::testing::WithParamInterface<RefusalCase> {};

// Covers the ways Init can answer 0 and then queries the refused object, which must behave like
// one without a model.
TEST_P(SolidSlicerRefusal, InitAnswersZero) {
    const RefusalCase& c = GetParam();
    const fixtures::Mesh box = fixtures::MakeBox(0, 0, 0, 4, 4, 2);
    // The reader is chosen by the slc flag passed to Init, so one file name without a known
    // extension serves the STL and the SLC case.
    std::string path = c.missingFile
                           ? m_Dir.Path("missing.model")
                           : fixtures::WriteFile(m_Dir.Path("b.stl"), fixtures::BinaryStl(box));
    SliceProperties p = Props(25.4 / 300, 25.4 / 300, 0.1);
    // Kept so that the cancelled cases can show, byte for byte, that Init did not write to the
    // record.
    const SliceProperties before = p;
    auto m = Identity();
    SetCancel(c.cancel);
    CSolidSlicer slicer;
    EXPECT_EQ(slicer.Init(path.c_str(), "", m.data(), &p, 200, c.slc, true), 0);
    // A refused preparation still counts as requested, even when cancelled, and leaves nothing
    // marked as in progress.
    EXPECT_EQ(Get2BePrepCount(), 1);
    EXPECT_EQ(GetInPrepCount(), 0);
    if (c.cancel) {
        // Turned away at the door: the file was not read, the record untouched.
        EXPECT_EQ(slicer.GetSliceMgr(), nullptr);
        EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
    }
    EXPECT_EQ(slicer.GetNumTriangles(), 0);
    EXPECT_EQ(slicer.GetWidth(), 0);
    unsigned char* model = nullptr;
    unsigned char* support = nullptr;
    unsigned char* third = nullptr;
    // Null pointers would normally make GetSlice allocate. On a refused object they must stay
    // null, so the caller has nothing to release.
    EXPECT_EQ(slicer.GetSlice(0.05f, &model, &support, &third, -1), 0);
    EXPECT_EQ(model, nullptr);
    EXPECT_EQ(support, nullptr);
    EXPECT_EQ(third, nullptr);
}

// StlReadAsSlc hands over an existing file in the wrong format, so its refusal has to come from
// reading it. CancelledSlc is missing as well as cancelled, and the cancel decides.
INSTANTIATE_TEST_SUITE_P(Cases, SolidSlicerRefusal,
                         ::testing::Values(RefusalCase{"MissingStl", false, true, false},
                                           RefusalCase{"MissingSlc", false, true, true},
                                           RefusalCase{"StlReadAsSlc", false, false, true},
                                           RefusalCase{"CancelledStl", true, false, false},
                                           RefusalCase{"CancelledSlc", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SolidSlicerTest, CancelDuringPreparationEndsWithZero) {
    // A model whose preparation takes a while; the cancel arrives as soon as
    // it has started, and the preparation must stop well before it would end.
    const fixtures::Mesh sphere = fixtures::MakeSphere(20, 20, 20, 18, 256, 128);
    const std::string path = fixtures::WriteFile(m_Dir.Path("s.stl"), fixtures::BinaryStl(sphere));
    // A 36 mm sphere at 0.016 mm makes about 2250 layers, enough work for the cancel to arrive in
    // the middle of it.
    SliceProperties p = Props(25.4 / 600, 25.4 / 600, 0.016);
    auto m = Identity();
    std::atomic<bool> stop{false};
    std::thread canceller([&] {
        // Waits until the preparation has been counted in, so that the cancel does not already
        // stop it at the door. The stop flag ends the wait if Init returns before this thread has
        // seen the count; without it the join could hang.
        while (!stop && GetInPrepCount() == 0)
            std::this_thread::yield();
        SetCancel(true);
    });
    CSolidSlicer slicer;
    const auto start = std::chrono::steady_clock::now();
    const int result = slicer.Init(path.c_str(), "", m.data(), &p, 200, false, true);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop = true;
    canceller.join();
    EXPECT_EQ(result, 0);
    // A generous limit, so that a slow machine does not fail the test while a cancel that is
    // ignored for long still does.
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(GetInPrepCount(), 0);
    EXPECT_EQ(Get2BePrepCount(), 1);
}

TEST_F(SolidSlicerTest, InitzBufAdoptsTheHeightMapAndClearsCoats) {
    SliceProperties p = Props(25.4 / 300, 25.4 / 300, 0.1);
    p.Width = 40;
    p.Height = 8;
    p.CoatCount = 2;
    // The map's rows are padded too: a width of 40 gives 64 cells per row, and 64 * 8 = 512 in
    // all.
    const int cells = RoundUp32(p.Width) * p.Height;
    // The slicer takes over the map and frees it, so it must come from new[] and the test must not
    // delete it.
    short* map = new short[cells]();
    // Raises a block of 4 rows by 16 columns to 10 and leaves the rest at 0, so the map holds both
    // a model and empty tray.
    for (int r = 2; r < 6; ++r)
        for (int k = 4; k < 20; ++k)
            map[r * RoundUp32(p.Width) + k] = 10;
    int count = 10;
    CSolidSlicer slicer;
    EXPECT_NE(slicer.InitzBuf(map, count, &p, true), 0);
    EXPECT_GT(count, 0);
    // The record asked for 2 coats; the call writes 0 back, so the caller must not count on the
    // old value.
    EXPECT_EQ(int(p.CoatCount), 0);
    ASSERT_NE(slicer.GetZBuffer(), nullptr);
    EXPECT_EQ(Get2BePrepCount(), 1);

    // Cancelled: refused at the door, the map still freed (ASan watches).
    SetCancel(true);
    int count2 = 10;
    CSolidSlicer refused;
    EXPECT_EQ(refused.InitzBuf(new short[cells](), count2, &p, true), 0);
    // The count is in and out: still 10 here, it shows that the refusal came before anything was
    // worked out.
    EXPECT_EQ(count2, 10);
    EXPECT_EQ(refused.GetSliceMgr(), nullptr);
}

TEST_F(SolidSlicerTest, QueriesWithoutAModelAnswerEmpty) {
    CSolidSlicer s;
    EXPECT_EQ(s.GetWidth(), 0);
    EXPECT_EQ(s.GetThickening(), 0.0f);
    EXPECT_EQ(s.GetNumSlices(), 0);
    EXPECT_EQ(s.GetMatrix(), nullptr);
    EXPECT_EQ(s.GetTempArray(true), nullptr);
    EXPECT_EQ(s.GetCoatBuffer(0), nullptr);
    // Set to 1 so that the zeros must come from the call; a slicer without a model still writes
    // the sizes.
    int bytes = 1, w = 1, h = 1;
    s.GetSliceSize(bytes, w, h);
    EXPECT_EQ(bytes + w + h, 0);
    EXPECT_EQ(s.FillOutlineXY(nullptr, nullptr, nullptr, false), 0);
    EXPECT_FALSE(s.DoVacancy(nullptr, nullptr, nullptr, 0));
    // Unlike the sizes, the volumes are left as they were, so a caller has to set them beforehand.
    float vm = -1, vt = -1, v3 = -1;
    s.CalculateVolumes(&vm, &vt, &v3, nullptr, nullptr, nullptr);
    EXPECT_EQ(vm, -1.0f);
    // The height is kept in the slicer object itself and can be set without a model.
    s.SetHeight(2.5f);
    EXPECT_EQ(s.GetHeight(), 2.5f);
}

// ---- Entry gates ----

struct GateCase {
    const char* name;
    EntryKind kind;
    int slots;
    int threads;
};

class SolidSlicerGate : public SolidSlicerTest, public ::testing::WithParamInterface<GateCase> {};

// Sends more threads than slots through one kind of entry and counts, from a hook that runs inside
// the gate, how many are there together. The highest count must equal the slots: more means the
// gate leaks, fewer that it holds callers back without need.
TEST_P(SolidSlicerGate, NeverAdmitsMoreThanItsSlots) {
    const GateCase& c = GetParam();
    ResetEntryGatesForTests(c.slots);
    std::atomic<int> inside{0}, peak{0}, passed{0};
    SetEntryHookForTests([&](EntryKind kind) {
        // The hook is called for every kind of entry, and only the one under test is counted.
        if (kind != c.kind)
            return;
        const int now = ++inside;
        int seen = peak.load();
        // Raises the peak without a lock. When another thread changes it first, the exchange fails
        // and reloads seen, and the loop ends once the recorded peak is at least now. With now = 2
        // and seen = 1, a rival's 3 stops it.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        // Each caller stays a while so that the entries overlap; if they left at once, the peak
        // might not reach the slot count.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        ++passed;
        --inside;
    });
    // The file does not exist, so a preparation is over soon after it has passed the gate and the
    // test measures little but the waiting.
    const std::string missing = m_Dir.Path("missing.stl");
    std::vector<std::thread> threads;
    for (int i = 0; i < c.threads; ++i)
        threads.emplace_back([&] {
            CSolidSlicer s;
            SliceProperties p = Props(0.1, 0.1, 0.1);
            auto m = Identity();
            unsigned char* bitmaps[3] = {nullptr, nullptr, nullptr};
            int count = 1;
            switch (c.kind) {
            case EntryKind::Preparation:
                s.Init(missing.c_str(), "", m.data(), &p, 200, false, true);
                break;
            case EntryKind::Slicing:
                // The slicer has no model, yet the call still goes through the gate, which is all
                // this case needs.
                s.GetSlice(0.1f, &bitmaps[0], &bitmaps[1], &bitmaps[2], -1);
                break;
            case EntryKind::ZBufPreparation:
                s.InitzBuf(nullptr, count, &p, false);
                break;
            }
        });
    for (auto& t : threads)
        t.join();
    // Every caller gets in eventually: a full gate makes them wait and does not turn them away.
    EXPECT_EQ(passed, c.threads);
    EXPECT_LE(peak, c.slots);
    // With more callers than slots and each staying a while, the gate fills.
    EXPECT_EQ(peak, c.slots);
    // The gate's own record is checked beside the hook's. After the joins nobody may be left
    // inside, which shows that each entry gave its slot back, failed calls included.
    EXPECT_LE(EntryGate(c.kind).PeakInside(), c.slots);
    EXPECT_EQ(EntryGate(c.kind).Inside(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SolidSlicerGate,
                         ::testing::Values(GateCase{"PreparationOne", EntryKind::Preparation, 1, 4},
                                           GateCase{"PreparationTwo", EntryKind::Preparation, 2, 8},
                                           GateCase{"SlicingThree", EntryKind::Slicing, 3, 10},
                                           GateCase{"ZBufTwo", EntryKind::ZBufPreparation, 2, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SolidSlicerTest, GatesAreSizedByTheProcessorCount) {
    ResetEntryGatesForTests(0);
    // hardware_concurrency may answer 0 when the number is unknown, so 1 is the least assumed
    // here.
    const int processors = int(std::max(1u, std::thread::hardware_concurrency()));
    for (EntryKind k : {EntryKind::Preparation, EntryKind::Slicing, EntryKind::ZBufPreparation}) {
        EXPECT_GE(EntryGate(k).Slots(), 1);
        EXPECT_LE(EntryGate(k).Slots(), processors);
    }
}

// ---- Scene nodes ----

TEST_F(SolidSlicerTest, InitFromNodeReadsTheNodeThroughTheBinders) {
    fakescene::Model model;
    model.parts.push_back(fixtures::MakeBox(1, 1, 0, 6, 4, 3));
    SliceProperties p = Props(25.4 / 300, 25.4 / 300, 0.1);
    auto m = Identity();
    CSolidSlicer s;
    ASSERT_EQ(
        s.InitFromNode(&model, "", m.data(), &p, 100, true, false, false, 0, 0, 0, false, 200), 1);
    EXPECT_EQ(s.GetNumTriangles(), 12);
    double b[6];
    s.GetBoundBox(b[0], b[1], b[2], b[3], b[4], b[5]);
    EXPECT_NEAR(b[1] - b[0], 5, 25.4 / 300);
    // The node's wrapper is deleted without giving up the node.
    EXPECT_EQ(model.deleteCalls, 0);
    // The static database serves to collect nodes with AddNode2DB; after InitFromNode it must not
    // be left pointing at the model just read.
    EXPECT_EQ(CSolidSlicer::m_pDB, nullptr);

    // Again on the same object: the model is replaced.
    fakescene::Model assembly;
    assembly.parts.push_back(fixtures::MakeBox(0, 0, 0, 2, 2, 2));
    assembly.parts.push_back(fixtures::MakeBox(4, 0, 0, 6, 2, 2));
    ASSERT_EQ(
        s.InitFromNode(&assembly, "", m.data(), &p, 100, true, false, false, 0, 0, 0, false, 200),
        1);
    // Two boxes of 12 triangles. A total of 36 would mean that the first model was still in there.
    EXPECT_EQ(s.GetNumTriangles(), 24);
}

// A cancel while a node's geometry is read ends both node calls with 0 and
// leaves no half-read database behind (the sanitizer build sees any leak).
TEST_F(SolidSlicerTest, CancelWhileReadingANodeAnswersZero) {
    fakescene::Model good, cancelled;
    good.parts.push_back(fixtures::MakeBox(0, 0, 0, 2, 2, 2));
    cancelled.parts.push_back(fixtures::MakeBox(4, 0, 0, 6, 2, 2));
    cancelled.cancelReading = true;
    SliceProperties p = Props(25.4 / 300, 25.4 / 300, 0.1);
    auto m = Identity();
    CSolidSlicer s;
    EXPECT_EQ(
        s.InitFromNode(&cancelled, "", m.data(), &p, 100, true, false, false, 0, 0, 0, false, 200),
        0);
    EXPECT_EQ(CSolidSlicer::m_pDB, nullptr);

    CSolidSlicer::m_pDB = nullptr;
    EXPECT_EQ(CSolidSlicer::AddNode2DB(&good), 1);
    // A cancelled node discards the whole collection, including the 12 triangles of the good node
    // before it, so the caller has to start over with its first node.
    EXPECT_EQ(CSolidSlicer::AddNode2DB(&cancelled), 0);
    EXPECT_EQ(CSolidSlicer::m_pDB, nullptr);
    // The next collection starts afresh.
    EXPECT_EQ(CSolidSlicer::AddNode2DB(&good), 1);
    ASSERT_NE(CSolidSlicer::m_pDB, nullptr);
    EXPECT_EQ(CSolidSlicer::m_pDB->m_nTriangles, 12);
    // Nothing has consumed this collection, so the test frees it and clears the static pointer for
    // the tests that follow.
    delete CSolidSlicer::m_pDB;
    CSolidSlicer::m_pDB = nullptr;
}

struct NodeRefusal {
    const char* name;
    bool registered;
    bool nullNode;
    bool noGeometry;
};

class SolidSlicerNodeRefusal : public SolidSlicerTest,
                               public ::testing::WithParamInterface<NodeRefusal> {};

TEST_P(SolidSlicerNodeRefusal, AnswersZeroAndKeepsNoManager) {
    const NodeRefusal& c = GetParam();
    // SetUp registers the binders for every test, so this case has to take them away again.
    if (!c.registered)
        RegisterSceneBinders(nullptr);
    fakescene::Model model;
    if (!c.noGeometry)
        model.parts.push_back(fixtures::MakeBox(0, 0, 0, 2, 2, 2));
    SliceProperties p = Props(25.4 / 300, 25.4 / 300, 0.1);
    auto m = Identity();
    CSolidSlicer s;
    EXPECT_EQ(s.InitFromNode(c.nullNode ? nullptr : &model, "", m.data(), &p, 100, true, false,
                             false, 0, 0, 0, false, 200),
              0);
    // Unlike a second call on a prepared object, which replaces the model, a refused first call
    // must leave no manager at all.
    EXPECT_EQ(s.GetSliceMgr(), nullptr);
    EXPECT_EQ(CSolidSlicer::m_pDB, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, SolidSlicerNodeRefusal,
                         ::testing::Values(NodeRefusal{"NoBinders", false, false, false},
                                           NodeRefusal{"NullNode", true, true, false},
                                           NodeRefusal{"NoGeometry", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SolidSlicerTest, AddNode2DBAppendsAndOrientMinSupportFreesTheDatabase) {
    fakescene::Model a, b;
    a.parts.push_back(fixtures::MakeBox(0, 0, 0, 2, 2, 2));
    b.parts.push_back(fixtures::MakeBox(4, 0, 0, 6, 2, 2));
    b.parts.push_back(fixtures::MakeBox(8, 0, 0, 9, 2, 2));
    CSolidSlicer::m_pDB = nullptr;
    EXPECT_EQ(CSolidSlicer::AddNode2DB(&a), 1);
    EXPECT_EQ(CSolidSlicer::AddNode2DB(&b), 1);
    ASSERT_NE(CSolidSlicer::m_pDB, nullptr);
    // One box from the first node and two from the second: 3 * 12 = 36 triangles in one database.
    EXPECT_EQ(CSolidSlicer::m_pDB->m_nTriangles, 36);
    // AddNode2DB gives up each node once it has been read, whereas InitFromNode leaves its node
    // alone.
    EXPECT_EQ(a.deleteCalls, 1);
    EXPECT_EQ(b.deleteCalls, 1);
    auto m = Identity();
    double ax = 0, ay = 0, az = 0;
    // The search uses up the collected database and clears the pointer, so the second call below
    // finds nothing to turn and answers 0.
    EXPECT_EQ(OrientMinSupport(0.0, ax, ay, az, m.data()), 1);
    EXPECT_EQ(CSolidSlicer::m_pDB, nullptr);
    EXPECT_EQ(OrientMinSupport(0.0, ax, ay, az, m.data()), 0);
}

// A cancelled search answers 0 with the matrix untouched, so that the caller
// gives up; the half-turned database is gone, and the next node collected
// starts a database of its own.
TEST_F(SolidSlicerTest, CancelledOrientationAnswersZeroAndDropsTheDatabase) {
    fakescene::Model plate, next;
    plate.parts.push_back(fixtures::MakeBox(0, 0, 0, 1, 20, 10)); // a plate on its edge
    next.parts.push_back(fixtures::MakeBox(0, 0, 0, 2, 2, 2));
    CSolidSlicer::m_pDB = nullptr;
    ASSERT_EQ(CSolidSlicer::AddNode2DB(&plate), 1);
    auto m = Identity();
    const auto before = m;
    double ax = 0, ay = 0, az = 0;
    // Set after the node has been collected, so it is the search that gets cancelled and not the
    // reading.
    SetCancel(true);
    EXPECT_EQ(OrientMinSupport(0.0, ax, ay, az, m.data()), 0);
    SetCancel(false);
    EXPECT_EQ(m, before);
    EXPECT_EQ(CSolidSlicer::m_pDB, nullptr);
    ASSERT_EQ(CSolidSlicer::AddNode2DB(&next), 1);
    // 12 and not 24: nothing of the cancelled plate is left in the new database.
    EXPECT_EQ(CSolidSlicer::m_pDB->m_nTriangles, 12);
    // Not cancelled, the plate is laid flat: the matrix changes.
    ASSERT_EQ(CSolidSlicer::AddNode2DB(&plate), 1);
    EXPECT_EQ(OrientMinSupport(0.0, ax, ay, az, m.data()), 1);
    EXPECT_NE(m, before);
}

TEST_F(SolidSlicerTest, BuildModeSwitchesTheSceneBridgeTheOtherWay) {
    // Only the low byte counts: 0x100 is mode 0, 0x7701 mode 1.
    const struct { int given, mode; } rows[] = {{1, 1}, {0, 0}, {1, 1}, {0x100, 0}, {0x7701, 1}};
    for (const auto& row : rows) {
        SetBuildMode(row.given);
        EXPECT_EQ(IsBuildMode(), row.mode) << row.given;
        // The flag given to the bridge is the reverse of the mode: build mode 1 sends 0, and mode
        // 0 sends 1.
        EXPECT_EQ(g_UseSceneGeometry, row.mode ? 0 : 1) << row.given;
    }
    // Without a bridge there is nobody to tell, but the mode itself must still be set.
    RegisterSceneBinders(nullptr);
    SetBuildMode(0);
    EXPECT_EQ(IsBuildMode(), 0);
    SetBuildMode(0);
}

TEST_F(SolidSlicerTest, TrayShellManagerIsHandedToEveryModelPreparedAfterIt) {
    const fixtures::Mesh box = fixtures::MakeBox(0, 0, 0, 2, 2, 1);
    const std::string path = fixtures::WriteFile(m_Dir.Path("b.stl"), fixtures::BinaryStl(box));
    SliceProperties p = Props(25.4 / 300, 25.4 / 300, 0.1);
    auto m = Identity();
    ShellLib::ShellManager* first = InitTrayforBuild(600, 300, 25.4f / 1000);
    ASSERT_NE(first, nullptr);
    CSolidSlicer a;
    ASSERT_NE(a.Init(path.c_str(), "", m.data(), &p, 200, false, true), 0);
    // A model takes the tray's manager that is current when it is prepared and keeps it, so a and
    // b end up with different ones.
    EXPECT_EQ(a.GetSliceMgr()->GetShellManager(), first);
    ShellLib::ShellManager* second = InitTrayforBuild(300, 300, 25.4f / 1000);
    ASSERT_NE(second, nullptr);
    CSolidSlicer b;
    ASSERT_NE(b.Init(path.c_str(), "", m.data(), &p, 200, false, true), 0);
    EXPECT_EQ(b.GetSliceMgr()->GetShellManager(), second);
    // The tray ends while a model still holds its manager: it stays alive.
    FreeTray();
    // Ending the tray a second time is allowed and changes nothing.
    FreeTray();
    EXPECT_EQ(a.GetSliceMgr()->GetShellManager(), first);
    CSolidSlicer c;
    ASSERT_NE(c.Init(path.c_str(), "", m.data(), &p, 200, false, true), 0);
    // After the tray has ended, a newly prepared model gets no shell manager, although Init still
    // succeeds.
    EXPECT_EQ(c.GetSliceMgr()->GetShellManager(), nullptr);
}

} // namespace

} // namespace solid_slicer_test
