// Layers through the exported slicer: a box and a tube sliced at every height
// against their exact cross-sections, the bitmaps the slicer allocates for a
// null model pointer, heights outside the model, and the same layers from
// one thread or from many slicer objects at once.
#include "SolidSlicer/SolidSlicer.h"

#include "SolidSlicer/Database.h"

#include "EntryGate.h"
#include "FreshSlicerTest.h"
#include "MeshFixtures.h"
#include "PrepProgress.h"
#include "SlcWriter.h"
#include "SolidSlicer/ProcessState.h"

#include "SlicerRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace solid_slicer_slice_test {

namespace {

using fixtures::Props;

// Counts set bits over the whole buffer, row padding included, so a stray bit outside the picture
// would show up in the areas. The tests turn the count into mm² by multiplying it by the area of
// one pixel.
long Ones(const std::vector<unsigned char>& bits) {
    long n = 0;
    for (unsigned char b : bits)
        n += std::popcount(unsigned(b));
    return n;
}

// Every layer's model bitmap, bottom first, through one slicer object.
struct Sliced {
    // Stays 0 when Init refuses, and then the sizes are 0 and layers is empty, so callers check
    // this field before they use the rest.
    int result = 0;
    int width = 0, height = 0, bytes = 0;
    // bottom is the BottomZ that the record holds after Init, not a value chosen by the test.
    // Together with t it places layer n at bottom + (n + 0.5) * t.
    double bottom = 0, t = 0;
    std::vector<std::vector<unsigned char>> layers;
};

// Builds a slicer of its own, prepares the file and asks for each layer in turn, keeping a copy of
// the model bitmap only. Everything it works on is local, so several threads can run it at once,
// as the last test of this fixture does.
Sliced SliceAll(const std::string& path, bool slc, double px, double py, double t,
                const float* placement = nullptr) {
    Sliced out;
    SliceProperties p = Props(px, py, t);
    // Init takes a writable matrix, so the caller's const placement is copied over this identity
    // instead of being passed on directly.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (placement)
        std::copy_n(placement, 16, m);
    CSolidSlicer s;
    out.result = s.Init(path.c_str(), "", m, &p, 200, slc, true);
    if (!out.result)
        return out;
    // The sizes are known only after a successful Init; the three bitmaps below are allocated from
    // this byte count.
    s.GetSliceSize(out.bytes, out.width, out.height);
    out.bottom = p.BottomZ;
    out.t = t;
    std::vector<unsigned char> a(out.bytes), b(out.bytes), c(out.bytes);
    for (int n = 0; n < s.GetNumSlices(); ++n) {
        // All three bitmaps are cleared before each layer, so a bit in the stored copy comes from
        // this call and not from the layer below.
        std::fill(a.begin(), a.end(), 0);
        std::fill(b.begin(), b.end(), 0);
        std::fill(c.begin(), c.end(), 0);
        // GetSlice takes the address of each pointer because it allocates a bitmap where it finds
        // null. These pointers are set, so the bits land in the vectors, and a can be stored
        // afterwards.
        unsigned char* planes[3] = {a.data(), b.data(), c.data()};
        // Cuts through the middle of the layer, away from faces that lie on whole layer heights.
        // With bottom 0 and t 0.1, layer 0 is cut at 0.05 and layer 7 at 0.75.
        const float z = float(out.bottom + (n + 0.5) * t);
        // Only a negative answer ends the run; a 0 still stores the layer. The list can therefore
        // be shorter than GetNumSlices, and callers go by layers.size().
        const int r = s.GetSlice(z, &planes[0], &planes[1], &planes[2], -1);
        if (r < 0)
            break;
        out.layers.push_back(a);
        // Exact equality is right here: the slicer reports the same float it was given, with no
        // snapping to a layer.
        EXPECT_EQ(s.GetHeight(), z);
    }
    return out;
}

// Adds no members, only a suite name of its own; m_Dir, which the tests write their models to,
// comes from the base fixture.
class SolidSlicerSliceTest : public FreshSlicerTest {};

struct SectionCase {
    const char* name;
    fixtures::Mesh mesh;
    double px, py, t;
    // Pixels of the section's boundary band allowed either way, per mm of
    // perimeter.
    double perimeterMm;
};

class SolidSlicerSections : public SolidSlicerSliceTest,
                            public ::testing::WithParamInterface<SectionCase> {};

// Checks the slicer twice against geometry computed from the mesh: layer by layer against the
// exact section, then all layers together against the exact volume. The second check also covers
// the first and last layer, which the first one leaves out.
TEST_P(SolidSlicerSections, EveryLayerMatchesTheExactSection) {
    const SectionCase& c = GetParam();
    const std::string path = fixtures::WriteFile(m_Dir.Path("m.stl"), fixtures::BinaryStl(c.mesh));
    const Sliced s = SliceAll(path, false, c.px, c.py, c.t);
    ASSERT_NE(s.result, 0);
    ASSERT_FALSE(s.layers.empty());
    double volume = 0;
    const double pixel = c.px * c.py;
    // Layers one thickness away from the top and bottom faces, where the cut
    // height is exact.
    for (std::size_t n = 1; n + 1 < s.layers.size(); ++n) {
        // The same mid-layer height that SliceAll asked for, recomputed from the stored bottom and
        // thickness. The two formulas must stay alike, or the bitmap and the exact section belong
        // to different heights.
        const double z = s.bottom + (double(n) + 0.5) * s.t;
        const double exact = fixtures::SectionArea(c.mesh, z);
        const double area = double(Ones(s.layers[n])) * pixel;
        // Allows a band one pixel wide along the whole outline plus four pixels. For the box that
        // is 16 * 0.0847 + 4 * 0.0072, about 1.38 mm² on a section of 5 x 3 = 15 mm².
        const double tolerance = c.perimeterMm * std::max(c.px, c.py) + 4 * pixel;
        EXPECT_NEAR(area, exact, tolerance) << "layer " << n;
    }
    // The largest layer area found bounds what one layer more or less at the top or bottom can do
    // to the volume.
    double largest = 0;
    for (const auto& layer : s.layers) {
        volume += double(Ones(layer)) * pixel * s.t;
        largest = std::max(largest, double(Ones(layer)) * pixel);
    }
    // Layers sample the model at whole layer heights: the top and bottom
    // faces may add or drop one layer's section, the edges a pixel band.
    const double exactVolume = fixtures::Volume(c.mesh);
    const double height = double(s.layers.size()) * s.t;
    // For the box, with 20 layers, the limit is about 15 * 0.1 for one layer and 2 * 1.35 for the
    // edges, so roughly 4.2 mm³ on a volume of 30 mm³.
    EXPECT_NEAR(volume, exactVolume,
                largest * s.t + height * (c.perimeterMm * std::max(c.px, c.py)));
}

// The perimeters follow from the shapes: the 5 x 3 box has 2 * (5 + 3) = 16 mm, and the tube has
// its outer and inner circle, 2 * pi * (4 + 2). A changed shape needs its perimeter changed too,
// since the tolerances are built from it.
INSTANTIATE_TEST_SUITE_P(Models, SolidSlicerSections,
                         ::testing::Values(SectionCase{"Box", fixtures::MakeBox(1, 1, 0, 6, 4, 2),
                                                       25.4 / 300, 25.4 / 300, 0.1, 16},
                                           SectionCase{
                                               "Tube", fixtures::MakeTube(5, 5, 4, 2, 0, 1.5, 48),
                                               25.4 / 300, 25.4 / 300, 0.1, 2 * 3.1416 * 6}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SolidSlicerSliceTest, RealModelsLayerVolumesAgreeWithAdmesh) {
    // Closed models shipped by a Debian package; the layers' volume is the sum
    // of model pixels times pixel area and layer thickness.
    struct Row {
        const char* model;
        // The tolerance is a fraction of the expected volume: 0.03 on 200 mm³ allows 6 mm³.
        double px, t, tolerance; // relative
    } rows[] = {
        {"/usr/share/openscad/testdata/manual/issue214/cube2.stl", 25.4 / 300, 0.1, 0.03},
        {"/usr/share/openscad/regression/stlexport/stl-export-expected.stl", 25.4 / 300, 0.1, 0.05},
        {"/usr/share/openscad/testdata/scad/bugs/issue945f.stl", 25.4 / 300, 0.1, 0.05},
        {"/usr/share/openscad/testdata/scad/3D/features/import.stl", 25.4 / 600, 0.05, 0.05},
    };
    for (const Row& row : rows) {
        const double expected = fixtures::RunAdmesh(row.model).volume;
        // With a relative tolerance, an expected volume of 0 would leave no room at all, so the
        // test stops here and names the model.
        ASSERT_GT(expected, 0) << row.model;
        // Laid on the tray: the lower corner of its box on the origin (the
        // placement is column-major, its translation in 12..14).
        Database mesh;
        // The mesh is read here only to learn its bounds; SliceAll has the slicer read the same
        // file again.
        ASSERT_EQ(mesh.ReadModelFile(row.model), Database::kRead) << row.model;
        double b[6];
        mesh.GetBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
        // GetBounds gives low and high in pairs, so the lower corner is in elements 0, 2 and 4. A
        // model reaching from x = -5 to 5 is moved by +5.
        const float lift[16] = {
            1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(-b[0]), float(-b[2]), float(-b[4]), 1};
        const Sliced s = SliceAll(row.model, false, row.px, row.px, row.t, lift);
        ASSERT_NE(s.result, 0) << row.model;
        double volume = 0;
        for (const auto& layer : s.layers)
            volume += double(Ones(layer)) * row.px * row.px * row.t;
        EXPECT_NEAR(volume, expected, row.tolerance * expected) << row.model;
    }
}

// Twenty contours from 0.0 to 1.9 mm each hold the same 5 x 3 rectangle, so every layer compared
// should show 15 mm². The tolerance is its 16 mm perimeter times one pixel.
TEST_F(SolidSlicerSliceTest, SlcRectangleGivesItsAreaOnEveryLayer) {
    slcfixture::File f;
    for (int i = 0; i < 20; ++i)
        f.layers.push_back({float(i) * 0.1f, {slcfixture::Rectangle(1, 2, 6, 5)}});
    const std::string path = fixtures::WriteFile(m_Dir.Path("m.slc"), slcfixture::Bytes(f));
    const double px = 25.4 / 300;
    const Sliced s = SliceAll(path, true, px, px, 0.1);
    ASSERT_NE(s.result, 0);
    // Makes sure that the loop below has layers to compare; it skips the first layer and the last
    // two.
    ASSERT_GT(s.layers.size(), 10u);
    for (std::size_t n = 1; n + 2 < s.layers.size(); ++n)
        EXPECT_NEAR(double(Ones(s.layers[n])) * px * px, 15.0, 16 * px) << "layer " << n;
}

TEST_F(SolidSlicerSliceTest, NullModelPointerGetsSlicerAllocatedBitmaps) {
    const fixtures::Mesh box = fixtures::MakeBox(0, 0, 0, 3, 2, 1);
    const std::string path = fixtures::WriteFile(m_Dir.Path("b.stl"), fixtures::BinaryStl(box));
    SliceProperties p = Props(25.4 / 300, 25.4 / 300, 0.1);
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CSolidSlicer s;
    ASSERT_NE(s.Init(path.c_str(), "", m, &p, 200, false, true), 0);
    int bytes, w, h;
    s.GetSliceSize(bytes, w, h);
    unsigned char* model = nullptr;
    unsigned char* support = nullptr;
    unsigned char* third = nullptr;
    // 0.55 above the bottom is the middle of the sixth layer, 5.5 * 0.1. All three bitmaps must
    // come back allocated, even though a plain box standing on the tray is asked for.
    ASSERT_EQ(s.GetSlice(float(p.BottomZ + 0.55), &model, &support, &third, -1), 1);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(support, nullptr);
    ASSERT_NE(third, nullptr);
    // Copied so that Ones can count it, using the byte count from GetSliceSize as the length. The
    // expected 6 mm² is the 3 x 2 section.
    std::vector<unsigned char> copy(model, model + bytes);
    EXPECT_NEAR(double(Ones(copy)) * p.PixelSizeX * p.PixelSizeY, 6.0, 12 * p.PixelSizeX);
    // Bitmaps that the slicer allocated belong to the caller and are released with delete[], each
    // one separately.
    delete[] model;
    delete[] support;
    delete[] third;
}

TEST_F(SolidSlicerSliceTest, HeightsAboveTheModelHaveNoModelPixels) {
    const fixtures::Mesh box = fixtures::MakeBox(0, 0, 0, 3, 2, 1);
    const std::string path = fixtures::WriteFile(m_Dir.Path("b.stl"), fixtures::BinaryStl(box));
    SliceProperties p = Props(25.4 / 300, 25.4 / 300, 0.1);
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CSolidSlicer s;
    ASSERT_NE(s.Init(path.c_str(), "", m, &p, 200, false, true), 0);
    int bytes, w, h;
    s.GetSliceSize(bytes, w, h);
    std::vector<unsigned char> a(bytes), b(bytes), c(bytes);
    unsigned char* planes[3] = {a.data(), b.data(), c.data()};
    // The box ends at 1 mm, far below 50. The model bitmap must stay as empty as it came in, while
    // the height asked for is still recorded.
    s.GetSlice(50.0f, &planes[0], &planes[1], &planes[2], -1);
    EXPECT_EQ(Ones(a), 0);
    EXPECT_EQ(s.GetHeight(), 50.0f);
}

// Slices three models one after another for reference, then the same models on six threads, and
// requires identical bitmaps. State shared between slicer objects would show as a differing layer.
TEST_F(SolidSlicerSliceTest, ManyObjectsOnManyThreadsGiveTheLayersOfOne) {
    const std::vector<fixtures::Mesh> meshes = {fixtures::MakeBox(1, 1, 0, 6, 4, 2),
                                                fixtures::MakeTube(5, 5, 4, 2, 0, 1.5, 32),
                                                fixtures::MakeSphere(4, 4, 3, 2.5, 24, 12)};
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        std::string name = "m";
        name += std::to_string(i);
        name += ".stl";
        paths.push_back(fixtures::WriteFile(m_Dir.Path(name), fixtures::BinaryStl(meshes[i])));
    }
    const double px = 25.4 / 300;
    std::vector<Sliced> alone;
    for (const auto& path : paths)
        alone.push_back(SliceAll(path, false, px, px, 0.1));
    // Reversed order, all at once, twice each.
    std::vector<Sliced> together(2 * paths.size());
    std::vector<std::thread> threads;
    // k is captured by value because the loop goes on changing it while the threads run; the rest
    // is captured by reference and lives until after the joins.
    for (std::size_t k = 0; k < together.size(); ++k)
        threads.emplace_back([&, k] {
            // With three paths, k from 0 to 5 picks 2, 1, 0, 2, 1, 0. The remainder is at most
            // size - 1, so the unsigned subtraction cannot wrap. The comparison below uses the
            // same formula to find its reference.
            together[k] = SliceAll(paths[paths.size() - 1 - k % paths.size()], false, px, px, 0.1);
        });
    for (auto& t : threads)
        t.join();
    for (std::size_t k = 0; k < together.size(); ++k) {
        const Sliced& one = alone[paths.size() - 1 - k % paths.size()];
        // The counts must agree before layers are compared, since the loop indexes both lists up
        // to the reference's size.
        ASSERT_EQ(together[k].layers.size(), one.layers.size()) << k;
        for (std::size_t n = 0; n < one.layers.size(); ++n)
            ASSERT_TRUE(together[k].layers[n] == one.layers[n]) << "model " << k << " layer " << n;
    }
}

} // namespace

namespace {

TEST(SolidSlicerRect, RowsAndWidthOfALayerFromTheHeightMap) {
    // A plain TEST has no fixture behind it, so the process-wide state is reset here and the
    // temporary directory is a local.
    ResetProcessStateForTests();
    fixtures::TempDir dir;
    const fixtures::Mesh box = fixtures::MakeBox(1, 1, 0, 6, 4, 2);
    const std::string path = fixtures::WriteFile(dir.Path("b.stl"), fixtures::BinaryStl(box));
    const double px = 25.4 / 300;
    SliceProperties p = Props(px, px, 0.1);
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CSolidSlicer s;
    ASSERT_NE(s.Init(path.c_str(), "", m, &p, 200, false, true), 0);
    int32_t firstRow = 0, rightExtent = 0;
    int32_t starts[18] = {}, ends[17] = {};
    // Asks at half the height of the 2 mm box, well away from both of its faces.
    ASSERT_NE(s.GetSliceRect(firstRow, starts, rightExtent, ends, 1.0f, 0), 0);
    // 3 mm of rows and 5 mm of width (rounded up to whole bytes).
    EXPECT_NEAR(double(ends[0] - firstRow + 1) * px, 3.0, 2 * px);
    // 5 mm is about 59.1 pixels; rounded up to whole bytes that makes 64 pixels, or 5.42 mm. The
    // upper limit therefore adds eight pixels to the two allowed for the edge.
    EXPECT_GE(double(rightExtent) * px, 5.0 - 2 * px);
    EXPECT_LE(double(rightExtent) * px, 5.0 + 2 * px + 8 * px);

    // A slicer that was never prepared refuses with 0 instead of reaching for a height map.
    CSolidSlicer empty;
    EXPECT_EQ(empty.GetSliceRect(firstRow, starts, rightExtent, ends, 1.0f, 0), 0);
}

} // namespace

namespace {

struct SupportCase {
    const char* name;
    fixtures::Mesh mesh;
    double z;           // probe height (mm)
    double modelArea;   // exact section (mm^2)
    double supportArea; // exact area under the overhangs above z
};

// Two piers, each 2 x 5 mm and 3 mm high, carry a 10 x 5 deck. Below the deck the model covers 2 *
// 10 = 20 mm² and the open span is 6 x 5 = 30 mm²; inside the deck it is 50 mm² with nothing
// above.
fixtures::Mesh Bridge() {
    fixtures::Mesh m = fixtures::MakeBox(0, 0, 0, 2, 5, 3);
    fixtures::Append(m, fixtures::MakeBox(8, 0, 0, 10, 5, 3));
    fixtures::Append(m, fixtures::MakeBox(0, 0, 3, 10, 5, 4));
    return m;
}

// Each step is smaller than the one below it, 10 x 10, 6 x 6 and 2 x 2, so nothing overhangs and
// no height should need support.
fixtures::Mesh SteppedPyramid() {
    fixtures::Mesh m = fixtures::MakeBox(0, 0, 0, 10, 10, 1);
    fixtures::Append(m, fixtures::MakeBox(2, 2, 1, 8, 8, 2));
    fixtures::Append(m, fixtures::MakeBox(4, 4, 2, 6, 6, 3));
    return m;
}

class SolidSlicerSupport : public SolidSlicerSliceTest,
                           public ::testing::WithParamInterface<SupportCase> {};

TEST_P(SolidSlicerSupport, SupportFillsOnlyWhatLiesUnderOverhangs) {
    const SupportCase& c = GetParam();
    const std::string path = fixtures::WriteFile(m_Dir.Path("m.stl"), fixtures::BinaryStl(c.mesh));
    const double px = 25.4 / 300;
    SliceProperties p = Props(px, px, 0.1);
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CSolidSlicer s;
    ASSERT_NE(s.Init(path.c_str(), "", m, &p, 200, false, true), 0);
    int bytes, w, h;
    s.GetSliceSize(bytes, w, h);
    std::vector<unsigned char> a(bytes), b(bytes), t(bytes);
    unsigned char* planes[3] = {a.data(), b.data(), t.data()};
    ASSERT_EQ(s.GetSlice(float(c.z), &planes[0], &planes[1], &planes[2], -1), 1);
    // 40 mm is the outline of the largest section, the 10 x 10 base, so the limit is a band one
    // pixel wide around it, about 3.4 mm².
    const double pixel = px * px, edge = 40 * px;
    EXPECT_NEAR(double(Ones(a)) * pixel, c.modelArea, edge);
    // Support may be spread over the second and third bitmaps, so both are counted together; a
    // pixel set in both would count twice.
    EXPECT_NEAR(double(Ones(b) + Ones(t)) * pixel, c.supportArea, edge);
    // Model and support never share a pixel.
    for (int i = 0; i < bytes; ++i)
        ASSERT_EQ(a[i] & (b[i] | t[i]), 0) << i;
}

// The probe heights lie in the middle of a 0.1 mm layer, as 1.55 does between 1.5 and 1.6, so that
// no case cuts along a face.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SolidSlicerSupport,
    ::testing::Values(SupportCase{"BridgeUnderTheSpan", Bridge(), 1.55, 20.0, 30.0},
                      SupportCase{"BridgeAboveTheSpan", Bridge(), 3.55, 50.0, 0.0},
                      SupportCase{"PyramidBase", SteppedPyramid(), 0.55, 100.0, 0.0},
                      SupportCase{"PyramidTop", SteppedPyramid(), 2.55, 4.0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace solid_slicer_slice_test
