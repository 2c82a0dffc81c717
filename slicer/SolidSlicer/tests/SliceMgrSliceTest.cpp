// Layers produced height by height: model bitmaps against the exact sections
// of the mesh, support only where the model hangs over, the slice type of
// every kind of height, the layer window (a walk up, a walk down and a repeat
// give the same layers) and determinism across managers and threads.
#include "SliceMgr.h"
#include "SlicerRecord.h"

#include "LayerRasterSet.h"
#include "MeshFixtures.h"
#include "PrepProgress.h"
#include "SlcWriter.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/ProcessState.h"
#include "ZBuffer.h"

#include "ShellCore/ShellManager.h"

#include <gtest/gtest.h>
#include <limits>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace slice_mgr_slice_test {

namespace {

constexpr double kPx = 25.4 / 600, kPy = 25.4 / 300, kT = 0.1;

SliceProperties Props() {
    return fixtures::Props(kPx, kPy, kT);
}

std::unique_ptr<CSliceMgr> Prepare(const fixtures::Mesh& mesh, SliceProperties p,
                                   std::shared_ptr<ShellLib::ShellManager> shells = nullptr) {
    auto db = std::make_unique<Database>(1);
    fixtures::Load(*db, mesh);
    auto mgr = std::make_unique<CSliceMgr>();
    if (shells)
        mgr->SetShellManager(std::move(shells));
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int layers = 0;
    const int ok = mgr->PrepareModel(std::move(db), layers, m, &p, 100, 0, 0, 200, true, false,
                                     false, 0, 0, 0);
    EXPECT_EQ(ok, 1) << mgr->Reason();
    return ok == 1 ? std::move(mgr) : nullptr;
}

using Bits = std::vector<uint8_t>;

struct Layer {
    int result = 0;
    Bits model, support, third;
    bool operator==(const Layer&) const = default;
};

int64_t Count(const Bits& b) {
    int64_t n = 0;
    for (uint8_t v : b)
        n += std::popcount(v);
    return n;
}

std::size_t LayerBytes(CSliceMgr& mgr) {
    int bytes = 0, w = 0, h = 0;
    mgr.GetBufferSize(bytes, w, h);
    return std::size_t(bytes);
}

Layer Make(CSliceMgr& mgr, double z, int type = -1, uint8_t fill = 0) {
    const std::size_t n = LayerBytes(mgr);
    Layer l;
    l.model.assign(n, fill);
    l.support.assign(n, fill);
    l.third.assign(n, fill);
    l.result = mgr.MakeSlice(float(z), l.model.data(), l.support.data(), l.third.data(), type);
    return l;
}

// The caller's usual walk: one height per layer from 0 to above the top.
std::vector<Layer> Walk(CSliceMgr& mgr, const std::vector<int>& order) {
    std::vector<Layer> layers(order.size());
    for (int k : order)
        layers[std::size_t(k)] = Make(mgr, k * kT);
    return layers;
}

std::vector<int> Up(int n) {
    std::vector<int> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[std::size_t(i)] = i;
    return v;
}

double PixelArea() {
    return kPx * kPy;
}

// The height a layer of the walk is cut at.
double CutHeight(const CSliceMgr& mgr, double z) {
    const double bottom = mgr.Props().BottomZ;
    const double o = std::trunc((z - bottom + kT / 8) / kT);
    return std::max(bottom + o * kT, bottom + kT);
}

fixtures::Mesh Pyramid(double x0, double y0, double side, double height) {
    fixtures::Mesh m;
    m.vertices = {{float(x0), float(y0), 0},
                  {float(x0 + side), float(y0), 0},
                  {float(x0 + side), float(y0 + side), 0},
                  {float(x0), float(y0 + side), 0},
                  {float(x0 + side / 2), float(y0 + side / 2), float(height)}};
    m.triangles = {{0, 2, 1}, {0, 3, 2}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
    return m;
}

class SliceMgrSliceTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProcessStateForTests(); }
    void TearDown() override { ResetProcessStateForTests(); }
};

} // namespace

// The model bitmap of every layer of a walk covers the exact section of the
// mesh at the layer's cut height, within the pixels along the outline.
TEST_F(SliceMgrSliceTest, ModelBitmapsMatchExactSections) {
    struct Row {
        const char* name;
        fixtures::Mesh mesh;
        double perimeter; // longest outline of a section, mm
    };
    const Row rows[] = {
        {"sphere", fixtures::MakeSphere(8, 8, 6, 6, 64, 32), 2 * M_PI * 6},
        {"tube", fixtures::MakeTube(8, 8, 6, 3, 0.5, 4, 48), 2 * M_PI * 9},
        {"raised box", fixtures::MakeBox(1, 2, 1.0, 7, 5, 3.0), 18},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto mgr = Prepare(r.mesh, Props());
        ASSERT_TRUE(mgr);
        const int top = mgr->GetNumSlices();
        const std::vector<Layer> layers = Walk(*mgr, Up(top + 3));
        const double bottom = mgr->Props().BottomZ;
        double topZ = bottom;
        for (const Vertex& v : r.mesh.vertices)
            topZ = std::max(topZ, double(v.z));
        int checked = 0;
        for (int k = 0; k < top + 3; ++k) {
            SCOPED_TRACE(k);
            const double z = k * kT;
            const Layer& l = layers[std::size_t(k)];
            EXPECT_EQ(l.result, 1);
            const double area = Count(l.model) * PixelArea();
            if (z < bottom + 0.375 * kT || k >= top) {
                EXPECT_EQ(Count(l.model), 0) << "no model below the bottom or above the top";
                continue;
            }
            const double cut = CutHeight(*mgr, z);
            // Sections within a layer of the poles and flat faces depend on the
            // mesh's quantised heights; they are checked only for presence.
            if (cut < bottom + 1.5 * kT || cut > topZ - 1.5 * kT) {
                EXPECT_GT(Count(l.model), 0);
                continue;
            }
            // The mesh slicer works on heights quantised to its grid: the
            // section lies between those a quarter layer either side.
            double lo = fixtures::SectionArea(r.mesh, cut), hi = lo;
            for (double dz : {-kT / 4, kT / 4}) {
                const double a = fixtures::SectionArea(r.mesh, cut + dz);
                lo = std::min(lo, a);
                hi = std::max(hi, a);
            }
            const double tol = 0.01 * hi + r.perimeter * kPy * 0.25;
            EXPECT_GE(area, lo - tol);
            EXPECT_LE(area, hi + tol);
            ++checked;
        }
        EXPECT_GT(checked, 10);
    }
}

// Support lies under the slab of a bridge between its pillars and nowhere
// under a pyramid, whose every layer stands on the one below.
TEST_F(SliceMgrSliceTest, SupportOnlyUnderOverhangs) {
    fixtures::Mesh bridge = fixtures::MakeBox(0, 0, 0, 2, 4, 3);
    fixtures::Append(bridge, fixtures::MakeBox(6, 0, 0, 8, 4, 3));
    fixtures::Append(bridge, fixtures::MakeBox(0, 0, 3, 8, 4, 4));
    const fixtures::Mesh pyramid = Pyramid(0, 0, 8, 4);

    auto b = Prepare(bridge, Props());
    auto p = Prepare(pyramid, Props());
    ASSERT_TRUE(b && p);
    const std::vector<Layer> bl = Walk(*b, Up(b->GetNumSlices()));
    const std::vector<Layer> pl = Walk(*p, Up(p->GetNumSlices()));
    // The outline pixels of a layer: a band one pixel wide either side.
    const double ring = 2 * (8 + 4) * 2 * std::max(kPx, kPy);
    for (int k = 2; k + 2 < int(bl.size()); ++k) {
        SCOPED_TRACE(k);
        const double under =
            (Count(bl[std::size_t(k)].support) + Count(bl[std::size_t(k)].third)) * PixelArea();
        if (k * kT < 3 - kT) {
            EXPECT_NEAR(under, 4 * 4, 0.3) << "the gap between the pillars";
        } else if (k * kT > 3 + kT) {
            EXPECT_LT(under, ring) << "nothing under the slab's own layers";
        }
    }
    for (int k = 1; k < int(pl.size()); ++k) {
        SCOPED_TRACE(k);
        const double under =
            (Count(pl[std::size_t(k)].support) + Count(pl[std::size_t(k)].third)) * PixelArea();
        const double side = 8.0 * (1 - k * kT / 4);
        EXPECT_LT(under, 4 * side * 2 * std::max(kPx, kPy) + 1e-9) << "at most the outline pixels";
    }
}

// Every kind of height gets its slice type, and the types that produce
// nothing leave the caller's bitmaps as they were.
TEST_F(SliceMgrSliceTest, SliceTypesProducedWhereDueAndRefusedElsewhere) {
    struct Call {
        double z;
        int type;
        int result;
        int sliceType;
        // What the layer holds: 'm' model only; 'p' a pedestal (support, no
        // model); 'a' above the top (support or third, no model); 'z' third
        // only; 'c' a carpet (support, no model); 'u' untouched (result 0).
        char content;
    };
    struct Row {
        const char* name;
        double bottom;
        int carpet, carpetTop;
        std::vector<Call> calls;
    };
    const Row rows[] = {
        {"model layer", 1, 0, 0, {{2.0, -1, 1, -1, 'm'}, {2.1, 2, 1, 2, 'm'}}},
        {"pedestal below the bottom", 1, 0, 0, {{0.5, -1, 1, 5, 'p'}, {0, -1, 1, 5, 'p'}}},
        {"pedestal too near the bottom", 1, 0, 0, {{1.07, 5, 0, 5, 'u'}}},
        {"above the top", 1, 0, 0, {{3.5, -1, 1, -1, 'a'}, {3.6, 1, 1, 1, 'a'}}},
        {"z-buffer layer", 1, 0, 0, {{1.5, 4, 1, 4, 'z'}}},
        {"carpet at height 0",
         0,
         3,
         1,
         {{0, -1, 1, 6, 'c'}, {0, -1, 1, 7, 'c'}, {0, -1, 1, 6, 'c'}}},
        {"lower and upper carpet layers",
         0,
         3,
         1,
         {{0.1, -1, 1, 8, 'm'}, {0.3, -1, 1, 9, 'm'}, {1.0, 11, 1, 9, 'm'}}},
        {"repeat after a lower carpet layer",
         0,
         3,
         1,
         {{0.2, -1, 1, 8, 'm'}, {1.0, 11, 1, 8, 'm'}}},
        {"repeat of a pedestal near the bottom",
         1,
         0,
         0,
         {{0.5, -1, 1, 5, 'p'}, {1.07, 11, 0, 5, 'u'}}},
        {"repeat of a model layer below the model",
         1,
         0,
         0,
         {{2.0, -1, 1, -1, 'm'}, {-5, 11, -1, -1, 'u'}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SliceProperties props = Props();
        props.CarpetLayers = int16_t(r.carpet);
        props.CarpetTopLayers = r.carpetTop;
        auto mgr = Prepare(fixtures::MakeBox(1, 1, r.bottom, 5, 5, r.bottom + 2), props);
        ASSERT_TRUE(mgr);
        const std::size_t n = LayerBytes(*mgr);
        Bits footprint(n, 0);
        mgr->GetZBuf()->LayerMask(footprint.data(), 0);
        const int64_t foot = Count(footprint);
        ASSERT_GT(foot, 0);
        for (const Call& c : r.calls) {
            SCOPED_TRACE(c.z);
            const Layer l = Make(*mgr, c.z, c.type, 0xA5);
            EXPECT_EQ(l.result, c.result);
            EXPECT_EQ(mgr->GetLastSliceType(), c.sliceType);
            const int64_t m = Count(l.model), s = Count(l.support), t = Count(l.third);
            switch (c.content) {
            case 'm':
                EXPECT_GT(m, foot / 2);
                break;
            case 'p':
            case 'c':
                EXPECT_EQ(m, 0);
                EXPECT_GT(s + t, foot / 2);
                break;
            case 'a':
                EXPECT_EQ(m, 0);
                EXPECT_NEAR(double(s + t), double(foot), 0.05 * foot);
                break;
            case 'z':
                EXPECT_EQ(m + s, 0);
                EXPECT_EQ(t, foot);
                break;
            case 'u':
                for (const Bits* b : {&l.model, &l.support, &l.third})
                    EXPECT_EQ(Count(*b), int64_t(n) * 4) << "untouched";
                break;
            }
        }
    }
}

// The allocating form hands out three bitmaps only with a layer in them.
TEST_F(SliceMgrSliceTest, AllocatingFormGivesBitmapsOnlyForALayer) {
    auto mgr = Prepare(fixtures::MakeBox(1, 1, 1, 5, 5, 3), Props());
    ASSERT_TRUE(mgr);
    uint8_t *m = nullptr, *s = nullptr, *t = nullptr;
    EXPECT_EQ(mgr->MakeSliceAlloc(2.0f, &m, &s, &t, -1), 1);
    ASSERT_TRUE(m && s && t);
    const Layer ref = Make(*mgr, 2.0);
    const std::size_t n = LayerBytes(*mgr);
    EXPECT_EQ(Bits(m, m + n), ref.model);
    EXPECT_EQ(Bits(s, s + n), ref.support);
    // The caller frees the bitmaps; the manager keeps working with others.
    delete[] m;
    delete[] s;
    delete[] t;
    m = s = t = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(mgr->MakeSliceAlloc(1.07f, &m, &s, &t, 5), 0);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(Make(*mgr, 2.1).result, 1);
}

// A height that is no height of the model still hands the caller its three
// bitmaps (the caller frees them), and the manager keeps no pointer to them: freeing them
// and slicing on is safe.
TEST_F(SliceMgrSliceTest, AllocatingFormWithANegativeResultLeavesTheBitmapsToTheCaller) {
    auto mgr = Prepare(fixtures::MakeBox(1, 1, 1, 5, 5, 3), Props());
    ASSERT_TRUE(mgr);
    for (const float z :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(z);
        uint8_t *m = nullptr, *s = nullptr, *t = nullptr;
        const int result = mgr->MakeSliceAlloc(z, &m, &s, &t, 1);
        ASSERT_LT(result, 0);
        ASSERT_TRUE(m && s && t);
        const std::size_t n = LayerBytes(*mgr);
        EXPECT_EQ(Bits(m, m + n), Bits(n, 0));
        delete[] m;
        delete[] s;
        delete[] t;
        EXPECT_EQ(Make(*mgr, 2.1).result, 1);
    }
}

// The window's step path and its rebuilds give the same layers: a walk up,
// a walk down (every call a rebuild) and each height asked twice.
TEST_F(SliceMgrSliceTest, WalkUpWalkDownAndRepeatsAgree) {
    SliceProperties props = Props();
    props.InterfWidthZUp = 0.3f;
    props.InterfWidthZDown = 0.2f;
    props.InterfWidthX = 0.3f;
    const fixtures::Mesh mesh = fixtures::MakeSphere(8, 8, 5, 4.5, 48, 24);
    auto up = Prepare(mesh, props);
    auto down = Prepare(mesh, props);
    auto twice = Prepare(mesh, props);
    ASSERT_TRUE(up && down && twice);
    const int n = up->GetNumSlices() + 2;
    const std::vector<Layer> a = Walk(*up, Up(n));
    std::vector<int> reverse = Up(n);
    std::reverse(reverse.begin(), reverse.end());
    const std::vector<Layer> b = Walk(*down, reverse);
    int64_t thirdPixels = 0;
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(a[std::size_t(k)] == b[std::size_t(k)]);
        Make(*twice, k * kT);
        EXPECT_TRUE(Make(*twice, k * kT) == a[std::size_t(k)]);
        thirdPixels += Count(a[std::size_t(k)].third);
    }
    EXPECT_GT(thirdPixels, 0) << "the interface band reaches the third bitmap";
}

// The walk reuses its raster sets: their bitmaps stay where they were made.
TEST_F(SliceMgrSliceTest, WalkAllocatesNoLayerBitmaps) {
    auto mgr = Prepare(fixtures::MakeSphere(8, 8, 5, 4.5, 48, 24), Props());
    ASSERT_TRUE(mgr);
    const int n = mgr->GetNumSlices();
    // Below the bottom (0.5 mm) the layers are pedestal layers; the walk
    // reaches three model layers first.
    const int first = 9;
    for (int k = 0; k < first; ++k)
        Make(*mgr, k * kT);
    const uint8_t* before[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(mgr->m_pLayerRasters[i] || i == 1);
        before[i] = mgr->m_pLayerRasters[i] ? mgr->m_pLayerRasters[i]->ModelBits() : nullptr;
    }
    for (int k = first; k < n; ++k)
        Make(*mgr, k * kT);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(mgr->m_pLayerRasters[i] ? mgr->m_pLayerRasters[i]->ModelBits() : nullptr,
                  before[i]);
}

// The same models give bit-identical layers in any manager, on any thread.
TEST_F(SliceMgrSliceTest, LayersAreDeterministicAcrossManagersAndThreads) {
    SliceProperties props = Props();
    props.InterfWidthX = 0.2f;
    props.InterfWidthZUp = 0.2f;
    const fixtures::Mesh meshes[2] = {fixtures::MakeSphere(8, 8, 5, 4.5, 48, 24),
                                      fixtures::MakeTube(6, 6, 5, 2, 0, 3, 40)};
    std::vector<Layer> alone[2];
    for (int i = 0; i < 2; ++i) {
        auto mgr = Prepare(meshes[i], props);
        ASSERT_TRUE(mgr);
        alone[i] = Walk(*mgr, Up(mgr->GetNumSlices() + 1));
    }
    std::vector<Layer> threaded[2];
    std::unique_ptr<CSliceMgr> mgrs[2];
    for (int i = 0; i < 2; ++i) {
        mgrs[i] = Prepare(meshes[i], props);
        ASSERT_TRUE(mgrs[i]);
    }
    std::thread workers[2];
    for (int i = 0; i < 2; ++i)
        workers[i] =
            std::thread([&, i] { threaded[i] = Walk(*mgrs[i], Up(mgrs[i]->GetNumSlices() + 1)); });
    for (std::thread& w : workers)
        w.join();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(alone[i].size(), threaded[i].size());
        for (std::size_t k = 0; k < alone[i].size(); ++k)
            EXPECT_TRUE(alone[i][k] == threaded[i][k]) << "model " << i << " layer " << k;
    }
}

// An SLC model's layers are its own contours: a wide block under a narrow
// one, each layer's model bitmap the rectangle of the SLC layer it is cut in.
TEST_F(SliceMgrSliceTest, SlcLayersAreTheFileContours) {
    fixtures::TempDir dir;
    slcfixture::File f;
    for (int i = 0; i < 40; ++i) {
        const slcfixture::Polygon rect =
            i < 20 ? slcfixture::Rectangle(1, 2, 11, 7) : slcfixture::Rectangle(3, 3, 8, 6);
        f.layers.push_back({float(i) * 0.1f, {rect}});
    }
    const std::string path = fixtures::WriteFile(dir.Path("step.slc"), slcfixture::Bytes(f));
    SliceProperties p = Props();
    CSliceMgr mgr;
    int layers = 0;
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_EQ(mgr.LoadSlcModel(path.c_str(), layers, m, &p, true, 200), 1) << mgr.Reason();
    const double wide = 10 * 5, narrow = 5 * 3;
    const double bottom = mgr.Props().BottomZ;
    for (int k = 0; k < mgr.GetNumSlices(); ++k) {
        SCOPED_TRACE(k);
        const Layer l = Make(mgr, k * kT);
        ASSERT_EQ(l.result, 1);
        const double area = Count(l.model) * PixelArea();
        const double cut = CutHeight(mgr, k * kT);
        if (k * kT < bottom + 0.375 * kT) {
            EXPECT_EQ(Count(l.model), 0);
        } else if (cut < 1.95) {
            EXPECT_NEAR(area, wide, 0.02 * wide);
        } else if (cut > 2.05 && cut < 3.95) {
            EXPECT_NEAR(area, narrow, 0.03 * narrow);
        }
    }
}

// A manager over a caller's Z-buffer alone: a column 10 layers tall.
TEST_F(SliceMgrSliceTest, ZBufferOnlyLayers) {
    SliceProperties p = Props();
    p.Width = 64;
    p.Height = 16;
    auto zbuf = std::make_unique<uint16_t[]>(64 * 16);
    int64_t foot = 0;
    for (int r = 4; r < 12; ++r)
        for (int c = 16; c < 48; ++c, ++foot)
            zbuf[std::size_t(r) * 64 + c] = 10;
    CSliceMgr mgr;
    ASSERT_EQ(mgr.SetUpZBufSlicing(std::move(zbuf), 12, &p, true), 12);
    const std::size_t n = LayerBytes(mgr);
    struct Row {
        const char* name;
        double z;
        int type;
        int result;
        int64_t model, support, third;
    };
    const Row rows[] = {
        {"inside the column", 0.5, -1, 1, 0, foot, 0},
        {"above the column", 1.05, -1, 1, 0, 0, 0},
        {"above the top", 1.3, -1, 1, 0, 0, -1},
        {"z-buffer layer", 0.5, 4, 1, 0, 0, foot},
        {"carpet type asked for", 0.5, 6, 1, 0, 0, foot},
        {"height 0 of a model at 0 is a pedestal", 0.0, 6, 1, 0, foot, 0},
        {"carpet repeat asked for", 0.5, 7, 1, 0, foot, 0},
        {"pedestal too high", 0.07, 5, 0, -2, -2, -2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bits m(n, 0), s(n, 0xFF), t(n, 0xFF);
        if (r.result == 0)
            m.assign(n, 0xFF);
        EXPECT_EQ(mgr.MakeZBufSlice(float(r.z), m.data(), s.data(), t.data(), r.type), r.result);
        const int64_t all = int64_t(n) * 8;
        const int64_t want[3] = {r.model, r.support, r.third};
        const Bits* got[3] = {&m, &s, &t};
        for (int i = 0; i < 3; ++i) {
            if (want[i] == -2) {
                EXPECT_EQ(Count(*got[i]), all) << i << " untouched";
            } else if (want[i] >= 0) {
                EXPECT_EQ(Count(*got[i]), want[i]) << i;
            }
        }
    }
}

// The passes the window feeds, one configuration a row: every layer is
// produced, no pixel is both model and support, and a second manager on
// another thread gives the same layers.
TEST_F(SliceMgrSliceTest, WindowFeedsEveryPassDeterministically) {
    struct Row {
        const char* name;
        void (*edit)(SliceProperties&);
        bool shellManager;
        // The pass the row is about is really in force.
        bool (*inForce)(const CSliceMgr&);
    };
    const Row rows[] = {
        {"support grid",
         [](SliceProperties& p) {
             p.GridType = 1;
             p.GridSpaceX = p.GridSpaceY = 0.3;
             p.GridWidthX = p.GridWidthY = 0.2;
             p.GridSpaceZ = 0;
             p.GridWidthZ = 0.1;
         },
         false, [](const CSliceMgr& m) { return m.Props().GridType == 1; }},
        {"stripe grid",
         [](SliceProperties& p) {
             p.GridType = 4;
             p.GridCycleLayers = 5;
             p.GridSpaceX = p.GridSpaceY = 0.3;
             p.GridWidthX = p.GridWidthY = 0.2;
             p.GridSpaceZ = 0.2;
             p.GridWidthZ = 0.6;
         },
         false, [](const CSliceMgr& m) { return m.Props().GridType == 4; }},
        {"fine outline in z and xy",
         [](SliceProperties& p) {
             p.FineOutlineZ = 0.3f;
             p.FineOutlineXY = 0.2f;
             p.InterfWidthX = 0.1f;
             p.FineGridSpaceX = p.FineGridSpaceY = 0.2f;
             p.FineGridWidthX = p.FineGridWidthY = 0.1f;
         },
         false, [](const CSliceMgr& m) { return m.m_OutlineDepth >= 3; }},
        {"less-density band",
         [](SliceProperties& p) {
             p.LessOutlineZ = 0.3f;
             p.LessOutlineXY = 0.2f;
             p.FillFractionModel = 0.5f;
             p.InterfWidthZUp = 0.2f;
         },
         false, [](const CSliceMgr& m) { return m.m_ShellDepth >= 3; }},
        {"coats through the z-buffer",
         [](SliceProperties& p) {
             p.CoatCount = 1;
             p.CoatValue1[0] = p.CoatValue2[0] = p.CoatValue3[0] = 0.2f;
             p.HollowOutlineXY = 0.2f;
         },
         false, [](const CSliceMgr& m) { return m.m_CoatLayers == 2 && !m.GetShellModel(); }},
        {"coat shells",
         [](SliceProperties& p) {
             p.CoatCount = 2;
             for (int i = 0; i < 2; ++i)
                 p.CoatValue1[i] = p.CoatValue2[i] = p.CoatValue3[i] = 0.2f;
             p.Coat0Value4 = p.Coat0Value5 = p.Coat0Value6 = 0.2f;
             p.CoatShells = 1;
         },
         true, [](const CSliceMgr& m) { return m.GetShellModel() != nullptr; }},
        {"digital offset with vacancies",
         [](SliceProperties& p) {
             p.DigitalOffset = 1;
             p.VacancyDepth = 0.2f;
             p.VacancyDist[0] = 0.5;
             p.VacancySize[0] = 0.1;
         },
         false, [](const CSliceMgr& m) { return m.m_pVacancyModel && m.m_VacancyLayers == 2; }},
    };
    const fixtures::Mesh mesh = fixtures::MakeTube(6, 6, 5, 2, 0.3, 2.5, 40);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SliceProperties props = Props();
        r.edit(props);
        const auto shells = [&] {
            return r.shellManager ? std::make_shared<ShellLib::ShellManager>(600.f, 300.f, 254.f)
                                  : nullptr;
        };
        auto a = Prepare(mesh, props, shells());
        auto b = Prepare(mesh, props, shells());
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(r.inForce(*a));
        const int n = a->GetNumSlices() + 2;
        std::vector<Layer> first, second;
        std::thread worker([&] { second = Walk(*b, Up(n)); });
        first = Walk(*a, Up(n));
        worker.join();
        int64_t model = 0;
        for (int k = 0; k < n; ++k) {
            SCOPED_TRACE(k);
            const Layer& l = first[std::size_t(k)];
            EXPECT_EQ(l.result, 1);
            EXPECT_TRUE(l == second[std::size_t(k)]);
            for (std::size_t i = 0; i < l.model.size(); ++i)
                ASSERT_EQ(l.model[i] & l.support[i], 0) << "byte " << i;
            model += Count(l.model);
        }
        EXPECT_GT(model, 0);
    }
}

// With a support grid the bridge's gap is shared between support and third:
// nothing is lost, and both hold part of it.
TEST_F(SliceMgrSliceTest, SupportGridSharesTheGap) {
    fixtures::Mesh bridge = fixtures::MakeBox(0, 0, 0, 2, 4, 3);
    fixtures::Append(bridge, fixtures::MakeBox(6, 0, 0, 8, 4, 3));
    fixtures::Append(bridge, fixtures::MakeBox(0, 0, 3, 8, 4, 4));
    SliceProperties props = Props();
    props.GridType = 1;
    props.GridSpaceX = props.GridSpaceY = 0.4;
    props.GridWidthX = props.GridWidthY = 0.2;
    props.GridWidthZ = 0.1;
    auto plain = Prepare(bridge, Props());
    auto grid = Prepare(bridge, props);
    ASSERT_TRUE(plain && grid);
    for (int k = 5; k < 25; ++k) {
        SCOPED_TRACE(k);
        const Layer a = Make(*plain, k * kT), b = Make(*grid, k * kT);
        EXPECT_EQ(a.model, b.model);
        EXPECT_EQ(Count(a.support) + Count(a.third), Count(b.support) + Count(b.third));
        EXPECT_GT(Count(b.support), 0);
        EXPECT_GT(Count(b.third), Count(a.third));
    }
}

// A cancel during the window's rebuild leaves the manager as it was: the
// next call builds the window again and gives the layer a fresh manager gives.
TEST_F(SliceMgrSliceTest, CancelDuringRebuildIsRepeatedCleanly) {
    SliceProperties props = Props();
    props.InterfWidthZUp = 0.3f;
    const fixtures::Mesh mesh = fixtures::MakeSphere(8, 8, 5, 4.5, 48, 24);
    auto mgr = Prepare(mesh, props);
    auto fresh = Prepare(mesh, props);
    ASSERT_TRUE(mgr && fresh);
    Make(*mgr, 3.0);
    SetCancel(true);
    bool cancelled = false;
    try {
        Make(*mgr, 5.0); // a jump: the window is rebuilt
    } catch (const char* text) {
        cancelled = std::string(text) == "Cancel";
    }
    SetCancel(false);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(Make(*mgr, 5.0) == Make(*fresh, 5.0));
    EXPECT_TRUE(Make(*mgr, 5.1) == Make(*fresh, 5.1));
}

// The erosion of the carpet protector on rectangles: whole bytes, a shift of
// the end bytes along rows, whole rows in y.
TEST_F(SliceMgrSliceTest, ShrinkSliceErodesRectangles) {
    auto mgr = Prepare(fixtures::MakeBox(0, 0, 0, 6, 6, 1), Props());
    ASSERT_TRUE(mgr);
    const int W = mgr->Props().Width, H = mgr->Props().Height;
    const std::size_t rowBytes = std::size_t(W) / 8, n = LayerBytes(*mgr);
    ASSERT_GE(rowBytes, 12u);
    ASSERT_GE(H, 30);
    const auto pixel = [&](const Bits& b, int c, int r) {
        return (b[std::size_t(r) * rowBytes + std::size_t(c / 8)] >> (7 - c % 8)) & 1;
    };
    struct Row {
        const char* name;
        double dPixels;     // erosion in pixels of x
        int c0, c1, r0, r1; // the rectangle, pixels [c0, c1) x rows [r0, r1)
        bool result;
        int e0, e1, f0, f1; // the expected rectangle
    };
    const double ratio = kPx / kPy; // rows per pixel of x
    const Row rows[] = {
        {"whole bytes", 8, 16, 80, 5, 25, true, 24, 72, 5 + int(8 * ratio + 0.49),
         25 - int(8 * ratio + 0.49)},
        {"half bytes", 4, 16, 80, 5, 25, true, 20, 76, 5 + int(4 * ratio + 0.49),
         25 - int(4 * ratio + 0.49)},
        {"nothing to erode by", 0.2, 16, 80, 5, 25, true, 16, 80, 5, 25},
        {"one row", 8, 16, 80, 7, 8, false, 16, 80, 7, 8},
        {"too narrow", 8, 16, 24, 5, 25, true, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bits b(n, 0);
        for (int y = r.r0; y < r.r1; ++y)
            for (int c = r.c0; c < r.c1; ++c)
                b[std::size_t(y) * rowBytes + std::size_t(c / 8)] |= uint8_t(0x80 >> (c % 8));
        EXPECT_EQ(mgr->ShrinkSlice(b.data(), float(r.dPixels * kPx)), r.result);
        for (int y = 0; y < H; ++y)
            for (int c = 0; c < W; ++c) {
                const bool want = c >= r.e0 && c < r.e1 && y >= r.f0 && y < r.f1;
                ASSERT_EQ(pixel(b, c, y), want ? 1 : 0) << c << "," << y;
            }
    }
}

// Pedestal layers asked for between the model layers of a walk move the mesh
// slicer back to the first layer; the walk's model layers stay those of a
// plain walk, and the pedestal's third holds the first layer's model.
TEST_F(SliceMgrSliceTest, PedestalCutsBetweenModelLayersKeepTheWalk) {
    SliceProperties props = Props();
    props.PedestalGap = 0.5;
    props.InterfWidthZUp = 0.2f;
    const fixtures::Mesh mesh = fixtures::MakeSphere(8, 8, 5, 4, 48, 24); // bottom at 1 mm
    auto plain = Prepare(mesh, props);
    auto mixed = Prepare(mesh, props);
    ASSERT_TRUE(plain && mixed);
    const Layer first = Make(*plain, 1.0 + kT);
    for (int k = 11; k < plain->GetNumSlices(); ++k) {
        SCOPED_TRACE(k);
        const Layer pedestal = Make(*mixed, 0.8, 5);
        ASSERT_EQ(pedestal.result, 1);
        EXPECT_EQ(Count(pedestal.model), 0);
        if (k == 11) {
            EXPECT_GT(Count(pedestal.third), 0);
            for (std::size_t i = 0; i < first.model.size(); ++i)
                ASSERT_EQ(first.model[i] & ~pedestal.third[i], 0) << "byte " << i;
        }
        const Layer a = Make(*plain, k * kT), b = Make(*mixed, k * kT);
        EXPECT_TRUE(a == b);
    }
}

// A manager without a model, and heights that are no numbers, produce
// nothing and write nothing.
TEST_F(SliceMgrSliceTest, NothingWithoutAModelOrAHeight) {
    CSliceMgr empty;
    uint8_t bits[3][8] = {};
    EXPECT_EQ(empty.MakeSlice(1.0f, bits[0], bits[1], bits[2], -1), 0);
    EXPECT_EQ(empty.MakeZBufSlice(1.0f, bits[0], bits[1], bits[2], -1), 0);
    uint8_t *m = nullptr, *s = nullptr, *t = nullptr;
    EXPECT_EQ(empty.MakeSliceAlloc(1.0f, &m, &s, &t, -1), 0);
    EXPECT_TRUE(!m && !s && !t);
    auto mgr = Prepare(fixtures::MakeBox(1, 1, 1, 5, 5, 3), Props());
    ASSERT_TRUE(mgr);
    for (float z : {std::nanf(""), INFINITY, -INFINITY}) {
        const Layer l = Make(*mgr, z, -1, 0x5A);
        EXPECT_EQ(l.result, -1);
        EXPECT_EQ(Count(l.model), int64_t(l.model.size()) * 4);
    }
    EXPECT_EQ(Make(*mgr, 2.0).result, 1);
}

} // namespace slice_mgr_slice_test
