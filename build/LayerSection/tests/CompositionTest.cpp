// Tray layers composed by the engine against the models' own slices taken
// from the slicer directly and placed pixel by pixel.
#include "ComposeSliceProperties.h"
#include "CompositionFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "PlaneBytes.h"
#include "TrayFixtures.h"

#include "SolidSlicer/SolidSlicer.h"

#include <gtest/gtest.h>

#include <tuple>

#include <algorithm>
#include <bit>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace composition_test {

namespace {

using trayfixtures::Node;

using namespace composefixtures;

class Composition : public BlockAndArchTest {
protected:
    EngineSettings Settings(int threads, std::vector<std::string> materials = {}) {
        EngineSettings s;
        s.record = trayfixtures::Record();
        s.threads = threads;
        s.materials = std::move(materials);
        s.log.folder = m_Dir.Root();
        // A small tray keeps the per-pixel references quick.
        const float box[6] = {0, 100, 0, 80, 0, 50};
        std::copy(std::begin(box), std::end(box), s.trayBox);
        return s;
    }

    std::vector<Node> OneMaterial() {
        Node a{"block.stl"}, b{"block.stl"}, c{"arch.stl"};
        trayfixtures::Translate(a, 10, 10, 0);
        trayfixtures::Translate(b, 40.3f, 20.7f, 0);
        trayfixtures::StandUp(c, 70.1f, 50.5f, 0);
        return {a, b, c};
    }

    std::vector<Node> TwoMaterials() {
        Node a{"block.stl"}, b{"arch.stl"};
        a.material = "VeroWhite";
        b.material = "VeroCyan";
        trayfixtures::Translate(a, 20, 30, 0);
        // The arch stands over part of the block's area: materials overlap.
        trayfixtures::StandUp(b, 25.5f, 45.2f, 0);
        return {a, b};
    }
};

TEST_F(Composition, FirstMaterialPlaneIsTheUnionOfTheModelsOwnSlicesPlacedUpsideDown) {
    CLayerSectionApp app;
    app.ApplySettings(Settings(4));
    const std::vector<Node> nodes = OneMaterial();
    ASSERT_EQ(app.PrepareTray(Tray("one.vtf", nodes), false), 1) << app.GetErrorText();
    const CLayerPlanes& planes = app.Planes();
    ASSERT_EQ(app.TrayRect().left, 0);
    ASSERT_EQ(app.TrayRect().top, 0);
    const MainFrame_Var r = trayfixtures::Record();
    std::vector<std::unique_ptr<DirectSlicer>> direct;
    for (const Node& n : nodes)
        direct.push_back(std::make_unique<DirectSlicer>(m_Dir.Path(n.file), n.matrix, r, true));
    // The second block is the first one's twin: it prints the first block's
    // slice at its own place.
    ASSERT_EQ(app.Models()[1]->CloneMaster(), app.Models()[0].get());
    for (int s : {0, 1, 100, 180, 250, app.NumberOfSlices() - 1}) {
        app.SetCurrentSlice(s);
        const float z = app.SliceHeight(s);
        ASSERT_EQ(app.AssemblyTray(), 1) << s << ": " << app.GetErrorText();
        Image expected(planes.Width(), planes.Height());
        const DirectSlice& master = direct[0]->At(z);
        PlaceFlipped(expected, master, 0);
        DirectSlice twin = master;
        const DirectSlice& own = direct[1]->At(z);
        twin.left = own.left;
        twin.top = own.top;
        PlaceFlipped(expected, twin, 0);
        PlaceFlipped(expected, direct[2]->At(z), 0);
        const Image got = FromPlane(planes.Plane(0), planes.Width(), planes.Height());
        int pixels = 0;
        for (uint8_t p : expected.px)
            pixels += p;
        EXPECT_GT(pixels, 0) << s;
        EXPECT_TRUE(got.px == expected.px) << "slice " << s;
    }
}

// The per-pixel rule of one extra material: the second material wins over
// the first, the model over support, support material over support grid.
TEST_F(Composition, TwoMaterialsAndSupportMatchAPerPixelReference) {
    CLayerSectionApp app;
    // Layers of 0.1 mm keep the direct slicers' walk short.
    EngineSettings settings = Settings(2, {"VeroWhite", "VeroCyan"});
    settings.record.ResolutionZ = 0.1f;
    app.ApplySettings(settings);
    const std::vector<Node> nodes = TwoMaterials();
    ASSERT_EQ(app.PrepareTray(Tray("two.vtf", nodes), false), 1) << app.GetErrorText();
    const CLayerPlanes& planes = app.Planes();
    ASSERT_EQ(planes.Count(), 6);
    const MainFrame_Var r = trayfixtures::Record(0.1f);
    DirectSlicer da(m_Dir.Path(nodes[0].file), nodes[0].matrix, r, false);
    DirectSlicer db(m_Dir.Path(nodes[1].file), nodes[1].matrix, r, false);
    int supportSeen = 0;
    for (int s : {0, 13, 40, 45, 60, 90}) {
        app.SetCurrentSlice(s);
        const float z = app.SliceHeight(s);
        ASSERT_EQ(app.AssemblyTray(), 1) << s << ": " << app.GetErrorText();
        const int w = planes.Width(), h = planes.Height();
        Image m0(w, h), m3(w, h), grid(w, h), supp(w, h);
        const DirectSlice& a = da.At(z);
        const DirectSlice& b = db.At(z);
        PlaceFlipped(m0, a, 0);
        PlaceFlipped(m3, b, 0);
        for (const DirectSlice* d : {&a, &b}) {
            PlaceFlipped(grid, *d, 1);
            PlaceFlipped(supp, *d, 2);
        }
        const auto [e0, e1, e2, e3] = ResolvePlanes(m0, m3, grid, supp);
        for (std::size_t i = 0; i < e1.px.size(); ++i)
            supportSeen += e1.px[i] + e2.px[i];
        EXPECT_TRUE(FromPlane(planes.Plane(0), w, h).px == e0.px) << "plane 0, slice " << s;
        {
            const Image g1 = FromPlane(planes.Plane(1), w, h);
            int only = 0, miss = 0, both = 0;
            for (std::size_t i = 0; i < g1.px.size(); ++i) {
                only += g1.px[i] && !e1.px[i];
                miss += !g1.px[i] && e1.px[i];
                both += g1.px[i] && e1.px[i];
            }
            EXPECT_TRUE(g1.px == e1.px) << "plane 1, slice " << s << " extra " << only
                                        << " missing " << miss << " both " << both;
        }
        EXPECT_TRUE(FromPlane(planes.Plane(2), w, h).px == e2.px) << "plane 2, slice " << s;
        EXPECT_TRUE(FromPlane(planes.Plane(3), w, h).px == e3.px) << "plane 3, slice " << s;
    }
    EXPECT_GT(supportSeen, 0) << "the arch is built on support";
}

// Interleaved Y: the models are sliced at 600 dpi in Y and each tray layer
// takes every second row of a model's slice, at 300 dpi, into planes half the
// tray's height. Which rows: the parity of (the tray's bottom row made odd +
// the overturn slices + the slice - the model's bottom row); the kept rows
// end where the slice ends. Walked layer by layer, so the layers composed
// ahead are checked too.
// With "Use Same Slice" the models are sliced two layers thick and each
// slicing serves two layers: the even layer takes its parity's rows, the odd
// layer after it the other rows of the same slicing.
class HalfYComposition : public Composition,
                         public ::testing::WithParamInterface<std::tuple<int, bool>> {};

// Keeps rows p, p + 2, ... of each plane of `s` (in place) and returns how
// many were kept.
int KeepRows(DirectSlice& s, int p) {
    const std::size_t row = std::size_t(((s.width + 31) & ~31) / 8);
    int kept = 0;
    for (int j = p; j < s.rows; j += 2, ++kept)
        for (auto& plane : s.planes)
            std::copy_n(plane.begin() + std::ptrdiff_t(j * row), row,
                        plane.begin() + std::ptrdiff_t(kept * row));
    for (auto& plane : s.planes)
        std::fill(plane.begin() + std::ptrdiff_t(kept * row), plane.end(), 0);
    return kept;
}

TEST_P(HalfYComposition, EachLayerTakesEverySecondRowOfTheModelsSlices) {
    const int overturn = std::get<0>(GetParam());
    const bool sameSlice = std::get<1>(GetParam());
    EngineSettings settings = Settings(4);
    settings.useSameSlice = sameSlice;
    // Walked on request once, so that the models' last slicing heights show
    // which layers were sliced.
    const bool onRequest = sameSlice && overturn == 1;
    settings.composeAhead = !onRequest;
    settings.record.ResolutionZ = 0.25f;
    settings.record.BuildResY = 600;
    settings.record.ResolutionY = 25.4f / 600;
    settings.compose.halfY = true;
    settings.overturnSlices = overturn;
    const float box[6] = {0, 60, 0, 45, 0, 50};
    std::copy(std::begin(box), std::end(box), settings.trayBox);
    const MainFrame_Var r = settings.record;
    fixtures::WriteFile(m_Dir.Path("odd.stl"),
                        fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 7, 5.03f, 3)));
    Node a{"block.stl"}, b{"block.stl"}, c{"arch.stl"}, d{"odd.stl"};
    trayfixtures::Translate(a, 5, 5, 0);
    trayfixtures::Translate(b, 20.3f, 25.77f, 0); // a's twin
    trayfixtures::StandUp(c, 33.1f, 30.45f, 0);
    trayfixtures::Translate(d, 45.2f, 3.31f, 0);
    const std::vector<Node> nodes = {a, b, c, d};
    CLayerSectionApp app;
    app.ApplySettings(settings);
    ASSERT_EQ(app.PrepareTray(Tray("half.vtf", nodes), false), 1) << app.GetErrorText();
    ASSERT_TRUE(app.HalfY());
    ASSERT_EQ(app.Models()[1]->CloneMaster(), app.Models()[0].get());

    // The tray rectangle is the box's, in 600 dpi rows; the planes hold half.
    const float rx = r.ResolutionX, ry = r.ResolutionY;
    const int trayTop = int(box[2] / ry), trayBottom = int(box[3] / ry);
    ASSERT_EQ(app.TrayRect().top, trayTop);
    ASSERT_EQ(app.TrayRect().bottom, trayBottom);
    const int lines = (trayBottom - trayTop + 1) / 2;
    const CLayerPlanes& planes = app.Planes();
    ASSERT_EQ(planes.Height(), lines);
    ASSERT_EQ(planes.Width(), int(box[1] / rx));

    SliceComposeSettings half;
    half.halfY = true;
    MainFrame_Var sliced = r;
    if (sameSlice)
        sliced.ResolutionZ *= 2;
    std::vector<std::unique_ptr<DirectSlicer>> direct;
    for (const Node& n : {a, c, d})
        direct.push_back(std::make_unique<DirectSlicer>(m_Dir.Path(n.file), n.matrix, sliced, true,
                                                        false, nullptr, half));
    const DirectSlice twin =
        DirectSlicer(m_Dir.Path(b.file), b.matrix, sliced, true, false, nullptr, half).Last();
    std::vector<DirectSlice> whole(direct.size());
    int oddModels = 0;
    for (const auto& ds : direct)
        oddModels += ds->Last().rows % 2;
    EXPECT_GT(oddModels, 0) << "a model of an odd row count";

    int keptSeen[2] = {0, 0};
    for (int s = 0; s < app.NumberOfSlices(); ++s) {
        app.SetCurrentSlice(s);
        const float z = app.SliceHeight(s);
        ASSERT_EQ(app.AssemblyTray(), 1) << s << ": " << app.GetErrorText();
        if (onRequest && s % 2 == 1 && app.Models()[0]->GetTopHeight() >= z)
            EXPECT_FLOAT_EQ(app.Models()[0]->m_fLastHeight, app.SliceHeight(s - 1))
                << "an odd layer takes the other rows of the layer below's slicing";
        Image expected[3] = {Image(planes.Width(), lines), Image(planes.Width(), lines),
                             Image(planes.Width(), lines)};
        for (std::size_t m = 0; m < direct.size(); ++m) {
            DirectSlice& slice = direct[m]->Last();
            if (sameSlice && s % 2 == 1) {
                slice = whole[m]; // the other rows of the layer below's slicing
            } else {
                direct[m]->At(z);
                whole[m] = slice;
            }
            // Rows pair up from an even row.
            const int top = slice.top & ~1;
            const int bottom = top + slice.rows;
            const int odd = trayBottom + (trayBottom + 1) % 2;
            const int p = ((odd + overturn + s - bottom) % 2 + 2) % 2;
            const int kept = KeepRows(slice, p);
            ++keptSeen[p];
            if (!r.bUseNewAlgorithms) {
                ASSERT_TRUE(direct[m]->Vacancy(kept));
            }
            // The block prints at its twin's place too, with the block's rows.
            std::vector<std::pair<int, int>> places = {{slice.left, top}};
            if (m == 0)
                places.emplace_back(twin.left, twin.top & ~1);
            // (Through plain pointers, passing over bytes without a pixel:
            // the test program is built unoptimised.)
            for (const auto& [left, t] : places) {
                const int y0 = (t - trayTop) / 2 + (slice.rows + 1) / 2 - kept;
                const int row = ((slice.width + 31) & ~31) / 8;
                for (int which = 0; which < 3; ++which) {
                    uint8_t* out = expected[which].px.data();
                    for (int k = 0; k < kept; ++k) {
                        const uint8_t* bits = slice.planes[which].data() + std::size_t(k * row);
                        for (int x = 0; x < slice.width; ++x) {
                            const uint8_t byte = bits[x / 8];
                            if (!byte) {
                                x |= 7;
                                continue;
                            }
                            if ((byte >> (7 - x % 8)) & 1) {
                                const int tx = left + x, ty = lines - 1 - (y0 + k);
                                ASSERT_TRUE(tx < planes.Width() && ty >= 0 && ty < lines);
                                out[std::size_t(ty) * planes.Width() + tx] = 1;
                            }
                        }
                    }
                }
            }
        }
        // The model wins over support, support material over the grid.
        uint8_t *model = expected[0].px.data(), *grid = expected[1].px.data(),
                *support = expected[2].px.data();
        for (std::size_t i = 0; i < expected[0].px.size(); ++i) {
            support[i] = support[i] && !model[i];
            grid[i] = grid[i] && !model[i] && !support[i];
        }
        for (int which = 0; which < 3; ++which) {
            const Image got = FromPlane(planes.Plane(which), planes.Width(), lines);
            ASSERT_TRUE(got.px == expected[which].px) << "plane " << which << ", slice " << s;
        }
    }
    EXPECT_GT(keptSeen[0], 0);
    EXPECT_GT(keptSeen[1], 0);
}

INSTANTIATE_TEST_SUITE_P(OverturnSlices, HalfYComposition,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Bool()));

// A model excluded (or taken back) while the next layer is composed ahead:
// that layer is composed again, as if the model had been excluded from the
// start.
TEST_F(Composition, AnExclusionBetweenTwoLayersReachesTheLayerComposedAhead) {
    std::vector<Node> nodes = OneMaterial();
    const std::string walked = Tray("one.vtf", nodes);
    nodes[1].excluded = true; // the twin
    nodes[2].excluded = true; // the arch
    const std::string without = Tray("without.vtf", nodes);
    auto plane0 = [](const CLayerSectionApp& app) {
        const CLayerPlanes& p = app.Planes();
        return std::vector<uint8_t>(p.Plane(0), p.Plane(0) + p.PlaneBytes());
    };
    CLayerSectionApp reference;
    reference.ApplySettings(Settings(2));
    ASSERT_EQ(reference.PrepareTray(without, false), 1) << reference.GetErrorText();
    CLayerSectionApp app;
    app.ApplySettings(Settings(4));
    ASSERT_EQ(app.PrepareTray(walked, false), 1) << app.GetErrorText();
    ASSERT_EQ(app.Models().size(), 3u);
    for (int s = 0; s < 3; ++s) {
        app.SetCurrentSlice(s);
        ASSERT_EQ(app.AssemblyTray(), 1);
    }
    app.Models()[1]->m_bExcluded = 1;
    app.Models()[2]->m_bExcluded = 1;
    for (int s = 3; s < 5; ++s) {
        app.SetCurrentSlice(s);
        ASSERT_EQ(app.AssemblyTray(), 1) << app.GetErrorText();
        reference.SetCurrentSlice(s);
        ASSERT_EQ(reference.AssemblyTray(), 1) << reference.GetErrorText();
        EXPECT_TRUE(plane0(app) == plane0(reference)) << s;
    }
    // Taken back: the next layer holds the models again.
    app.Models()[2]->m_bExcluded = 0;
    app.SetCurrentSlice(5);
    ASSERT_EQ(app.AssemblyTray(), 1);
    reference.SetCurrentSlice(5);
    ASSERT_EQ(reference.AssemblyTray(), 1);
    EXPECT_FALSE(plane0(app) == plane0(reference)) << "the arch is back";
}

// Further model materials are never interleaved: the tray is built at the
// head's 300 dpi in Y.
TEST_F(Composition, ATwoMaterialTrayIsNotInterleaved) {
    EngineSettings settings = Settings(2, {"VeroWhite", "VeroCyan"});
    settings.record.BuildResY = 600;
    settings.record.ResolutionY = 25.4f / 600;
    settings.compose.halfY = true;
    CLayerSectionApp app;
    app.ApplySettings(settings);
    ASSERT_EQ(app.PrepareTray(Tray("two.vtf", TwoMaterials()), false), 1) << app.GetErrorText();
    EXPECT_FALSE(app.HalfY());
    EXPECT_FLOAT_EQ(app.Settings().record.BuildResY, 300);
    EXPECT_FLOAT_EQ(app.Settings().record.ResolutionY, 25.4f / 300);
    EXPECT_EQ(app.Planes().Height(), app.TrayRect().Height());
}

std::vector<std::vector<uint8_t>> AllLayers(CLayerSectionApp& app) {
    std::vector<std::vector<uint8_t>> layers;
    for (int s = 0; s < app.NumberOfSlices(); s += 3) {
        app.SetCurrentSlice(s);
        if (app.AssemblyTray() != 1)
            break;
        layers.push_back(planebytes::Layer(app.Planes()));
    }
    return layers;
}

TEST_F(Composition, OneAndEightWorkersComposeTheSameLayers) {
    const std::string tray = Tray("two.vtf", TwoMaterials());
    std::vector<std::vector<uint8_t>> results[2];
    for (int i = 0; i < 2; ++i) {
        CLayerSectionApp app;
        EngineSettings settings = Settings(i == 0 ? 1 : 8, {"VeroWhite", "VeroCyan"});
        settings.record.ResolutionZ = 0.1f;
        app.ApplySettings(settings);
        ASSERT_EQ(app.PrepareTray(tray, false), 1) << app.GetErrorText();
        results[i] = AllLayers(app);
    }
    ASSERT_GT(results[0].size(), 10u);
    EXPECT_TRUE(results[0] == results[1]);
}

TEST_F(Composition, AShowOnlyRunKeepsTheTrayTheRightWayUp) {
    const std::string tray = Tray("one.vtf", OneMaterial());
    std::vector<uint8_t> planes[2];
    int w = 0, h = 0;
    for (int showOnly = 0; showOnly < 2; ++showOnly) {
        CLayerSectionApp app;
        app.ApplySettings(Settings(2));
        ASSERT_EQ(app.PrepareTray(tray, showOnly), 1);
        app.SetCurrentSlice(20);
        ASSERT_EQ(app.AssemblyTray(), 1);
        w = app.Planes().Width();
        h = app.Planes().Height();
        const uint8_t* p = app.Planes().Plane(0);
        planes[showOnly].assign(p, p + app.Planes().PlaneBytes());
    }
    const int row = PlaneRowBytes(w);
    for (int y = 0; y < h; ++y)
        ASSERT_TRUE(std::equal(planes[0].begin() + y * row, planes[0].begin() + (y + 1) * row,
                               planes[1].begin() + (h - 1 - y) * row))
            << y;
}

// Layers shown one by one (the monitor's Show button) where a model stands
// in another's support: the operator is asked once per shown tray, and a
// refusal or an unattended station ends the run with the overlap error.
TEST_F(Composition, OverlappingModelsAreQuestionedOncePerShownTray) {
    EngineSettings settings = Settings(2);
    settings.record.ResolutionZ = 0.1f;
    std::vector<Node> nodes = TwoMaterials();
    for (Node& n : nodes)
        n.material.clear();
    const std::string tray = Tray("overlap.vtf", nodes);
    // The layers where the block's pixels meet the arch's support, from the
    // models' own slices.
    std::vector<int> overlapping;
    {
        CLayerSectionApp probe;
        probe.ApplySettings(settings);
        ASSERT_EQ(probe.PrepareTray(tray, true), 1) << probe.GetErrorText();
        const int w = probe.Planes().Width(), h = probe.Planes().Height();
        const MainFrame_Var r = trayfixtures::Record(0.1f);
        DirectSlicer block(m_Dir.Path(nodes[0].file), nodes[0].matrix, r, true);
        DirectSlicer arch(m_Dir.Path(nodes[1].file), nodes[1].matrix, r, true);
        for (int s = 0; s < probe.NumberOfSlices(); s += 5) {
            const float z = probe.SliceHeight(s);
            Image model(w, h), support(w, h);
            PlaceFlipped(model, block.At(z), 0);
            PlaceFlipped(support, arch.At(z), 1);
            PlaceFlipped(support, arch.At(z), 2);
            for (std::size_t i = 0; i < model.px.size(); ++i)
                if (model.px[i] && support.px[i]) {
                    overlapping.push_back(s);
                    break;
                }
        }
    }
    ASSERT_GE(overlapping.size(), 2u) << "the fixture must overlap on several layers";
    const struct {
        const char* name;
        bool suppressed, merge;
        int questions, error;
    } rows[] = {
        {"merged", false, true, 1, 0},
        {"refused", false, false, 1, kErrModelsOverlap},
        {"unattended", true, true, 0, kErrModelsOverlap},
    };
    for (const auto& row : rows) {
        CLayerSectionApp app;
        app.ApplySettings(settings);
        int questions = 0;
        app.SetQuestionHandler([&](const std::string& q) {
            ++questions;
            EXPECT_NE(q.find("merge images"), std::string::npos) << q;
            return row.merge;
        });
        app.SetNoShowMessages(row.suppressed ? 1 : 0);
        for (int run = 1; run <= 2; ++run) {
            ASSERT_EQ(app.PrepareTray(tray, true), 1) << row.name << ": " << app.GetErrorText();
            for (int s : overlapping) {
                ASSERT_EQ(app.PreviewSlice(s), 1) << row.name << " " << s;
                if (app.GetErrorCode() != 0)
                    break;
            }
            EXPECT_EQ(questions, row.questions * run) << row.name << ", run " << run;
            EXPECT_EQ(app.GetErrorCode(), row.error) << row.name;
            if (row.error) {
                EXPECT_EQ(app.GetErrorText(), "Overlap of images was detected") << row.name;
                EXPECT_EQ(app.GetStatus(), kJobError) << row.name;
            }
        }
    }
}

TEST_F(Composition, NoModelAtTheHeightStepsBackOneLayer) {
    CLayerSectionApp app;
    app.ApplySettings(Settings(2));
    Node a{"block.stl"};
    trayfixtures::Translate(a, 10, 10, 0);
    ASSERT_EQ(app.PrepareTray(Tray("one.vtf", {a}), false), 1);
    // The block's 5 mm are 167 layers of 0.03 mm.
    ASSERT_EQ(app.NumberOfSlices(), 167);
    app.SetCurrentSlice(170);
    EXPECT_EQ(app.AssemblyTray(), 0);
    EXPECT_EQ(app.GetErrorCode(), 0);
}

// A model whose slicer never answers in time: the layer fails with the
// time-out, and the model is freed only after its worker has ended.
class BlockingModel : public CModel {
public:
    using CModel::CModel;
    ~BlockingModel() override { destroyedWhileRendering = rendering.load(); }
    int RenderSlice(float z, int type) override {
        rendering = true;
        {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [] { return released; });
        }
        const int result = CModel::RenderSlice(z, type);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        rendering = false;
        return result;
    }
    static inline std::mutex mutex;
    static inline std::condition_variable cv;
    static inline bool released = false;
    static inline std::atomic<bool> rendering{false};
    static inline bool destroyedWhileRendering = true;
};

TEST_F(Composition, AWorkerThatNeverAnswersTimesOutAndTheTrayWaitsForIt) {
    BlockingModel::released = false;
    BlockingModel::destroyedWhileRendering = true;
    CLayerSectionApp app;
    app.ApplySettings(Settings(2));
    app.SetWorkerWait(std::chrono::milliseconds(10));
    app.SetModelFactory([](const ModelSource& s, const MainFrame_Var& r, const ModelContext& c) {
        return std::make_unique<BlockingModel>(s, r, c);
    });
    Node a{"block.stl"};
    trayfixtures::Translate(a, 10, 10, 0);
    ASSERT_EQ(app.PrepareTray(Tray("one.vtf", {a}), false), 1);
    app.SetCurrentSlice(3);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(app.AssemblyTray(), 0);
    // The first layer waits ten times the worker wait.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(app.GetErrorCode(), kErrComposeFailed);
    EXPECT_EQ(app.GetStatus(), kJobError);
    EXPECT_NE(app.GetErrorText().find("Slice creation process is too slow"), std::string::npos)
        << app.GetErrorText();
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> lock(BlockingModel::mutex);
        BlockingModel::released = true;
        BlockingModel::cv.notify_all();
    });
    app.FreeTrayResources();
    releaser.join();
    EXPECT_FALSE(BlockingModel::destroyedWhileRendering);
}

// Every layer of a walk through the tray, plane by plane.
std::vector<std::vector<uint8_t>> Walk(CLayerSectionApp& app, int last) {
    std::vector<std::vector<uint8_t>> layers;
    for (int s = 0; s <= last; ++s) {
        app.SetCurrentSlice(s);
        EXPECT_EQ(app.AssemblyTray(), 1) << s << ": " << app.GetErrorText();
        layers.push_back(planebytes::Layer(app.Planes()));
    }
    return layers;
}

struct AheadRow {
    const char* name;
    int threads;
    int ahead; // layers each model renders ahead; 0: on request
};

// However far the models render ahead and on however many workers, every
// layer equals the layer composed on request on one worker.
TEST_F(Composition, LayersComposedAheadEqualLayersComposedOnRequestOnOne) {
    std::vector<Node> nodes = TwoMaterials();
    // A twin of the block, so that clones are placed ahead too.
    Node twin = nodes[0];
    trayfixtures::Translate(twin, 60, 20, 0);
    nodes.push_back(twin);
    const std::string tray = Tray("ahead.vtf", nodes);
    const std::vector<AheadRow> rows = {
        {"on request, 1 worker", 1, 0},
        // Workers placing their models at once, under the tray's row locks.
        {"on request, 8 workers", 8, 0},
        {"1 layer ahead, 8 workers", 8, 1},
        {"6 layers ahead, 8 workers", 8, 6},
        {"3 layers ahead, 1 worker", 1, 3},
        // Models further ahead than the layer asked for render two layers
        // in one go.
        {"4 layers ahead, 1 worker", 1, 4},
        {"5 layers ahead, 3 workers", 3, 5},
    };
    std::vector<std::vector<uint8_t>> reference;
    for (const AheadRow& row : rows) {
        CLayerSectionApp app;
        EngineSettings settings = Settings(row.threads, {"VeroWhite", "VeroCyan"});
        settings.record.ResolutionZ = 0.2f;
        settings.composeAhead = row.ahead > 0;
        settings.aheadLayers = row.ahead;
        app.ApplySettings(settings);
        ASSERT_EQ(app.PrepareTray(tray, false), 1) << app.GetErrorText();
        std::vector<std::vector<uint8_t>> layers = Walk(app, app.NumberOfSlices() - 1);
        if (reference.empty()) {
            reference = std::move(layers);
            ASSERT_GT(reference.size(), 40u);
            continue;
        }
        ASSERT_EQ(layers.size(), reference.size()) << row.name;
        for (std::size_t s = 0; s < layers.size(); ++s)
            EXPECT_TRUE(layers[s] == reference[s]) << row.name << ", slice " << s;
    }
}

// Each way a layer is composed says where its planes can hold pixels, and
// says enough: no pixel lies outside its plane's bound, and the packet read
// within the bounds is the one of every row, layer by layer up the tray.
TEST_F(Composition, EveryPixelComposedLiesWithinItsPlanesBound) {
    const std::string one = Tray("bounds_one.vtf", OneMaterial());
    const std::string two = Tray("bounds_two.vtf", TwoMaterials());
    const struct {
        const char* name;
        bool twoMaterials;
        std::function<void(EngineSettings&)> tune;
    } rows[] = {
        {"composed ahead", false, [](EngineSettings&) {}},
        {"on request", false, [](EngineSettings& s) { s.composeAhead = false; }},
        {"two materials composed ahead", true, [](EngineSettings&) {}},
        {"two materials on request", true, [](EngineSettings& s) { s.composeAhead = false; }},
        // Support becomes model beside the model's edges after the placement.
        {"x offset", false,
         [](EngineSettings& s) {
             s.xOffset = 4;
             s.headPpn = 2;
         }},
        {"pedestal", false,
         [](EngineSettings& s) {
             s.record.doPedestal = 1;
             s.record.PedestThick = 0.55f;
         }},
        {"carpet start", false,
         [](EngineSettings& s) {
             s.record.SendCarpet = 2;
             s.record.CarpetHeight = 0.4f;
             s.record.protector_Z = 0.2f;
             s.record.top_protector_Z = 0;
         }},
    };
    for (const auto& row : rows) {
        CLayerSectionApp app;
        EngineSettings settings =
            Settings(4, row.twoMaterials ? std::vector<std::string>{"VeroWhite", "VeroCyan"}
                                         : std::vector<std::string>{});
        settings.record.ResolutionZ = 0.2f;
        row.tune(settings);
        app.ApplySettings(settings);
        ASSERT_EQ(app.PrepareTray(row.twoMaterials ? two : one, false), 1)
            << row.name << ": " << app.GetErrorText();
        ASSERT_GT(app.NumberOfSlices(), 20) << row.name;
        for (int s = 0; s < app.NumberOfSlices(); ++s) {
            app.SetCurrentSlice(s);
            ASSERT_EQ(app.AssemblyTray(), 1) << row.name << ", slice " << s;
            ExpectPixelsWithinBounds(app.Planes(),
                                     std::string(row.name) + ", slice " + std::to_string(s));
        }
    }
}

// Models excluded and taken back during a walk: the layers composed ahead
// on many workers equal a walk on request on one worker with the same
// exclusions, layer by layer (a twin whose master is out is not printed).
TEST_F(Composition, ExclusionsDuringAWalkGiveTheLayersOfAWalkOnRequest) {
    const std::string tray = Tray("exclusions.vtf", OneMaterial());
    // Layer, model, excluded from that layer on.
    const struct {
        int slice;
        std::size_t model;
        bool excluded;
    } events[] = {{4, 1, true}, {7, 0, true}, {10, 1, false}, {13, 0, false}, {16, 2, true}};
    const std::vector<AheadRow> rows = {
        {"on request, 1 worker", 1, 0},
        {"on request, 3 workers", 3, 0},
        {"4 layers ahead, 8 workers", 8, 4},
        {"2 layers ahead, 3 workers", 3, 2},
    };
    std::vector<std::vector<uint8_t>> reference;
    for (const AheadRow& row : rows) {
        CLayerSectionApp app;
        EngineSettings settings = Settings(row.threads);
        settings.composeAhead = row.ahead > 0;
        settings.aheadLayers = std::max(1, row.ahead);
        app.ApplySettings(settings);
        ASSERT_EQ(app.PrepareTray(tray, false), 1) << app.GetErrorText();
        ASSERT_EQ(app.Models()[1]->CloneMaster(), app.Models()[0].get());
        const int last = std::min(app.NumberOfSlices() - 1, 20);
        std::vector<std::vector<uint8_t>> layers;
        for (int s = 0; s <= last; ++s) {
            for (const auto& e : events)
                if (e.slice == s)
                    app.Models()[e.model]->m_bExcluded = e.excluded ? 1 : 0;
            app.SetCurrentSlice(s);
            EXPECT_EQ(app.AssemblyTray(), 1) << s << ": " << app.GetErrorText();
            layers.push_back(planebytes::Layer(app.Planes()));
        }
        if (reference.empty()) {
            reference = std::move(layers);
            ASSERT_EQ(reference.size(), 21u);
            // The exclusions change the layers.
            EXPECT_FALSE(reference[3] == reference[4]);
            continue;
        }
        ASSERT_EQ(layers.size(), reference.size()) << row.name;
        for (std::size_t s = 0; s < layers.size(); ++s)
            EXPECT_TRUE(layers[s] == reference[s]) << row.name << ", slice " << s;
    }
}

// A model that tells the highest layer it rendered and, from a height on,
// waits for the test before it renders.
class GatedModel : public CModel {
public:
    using CModel::CModel;
    ~GatedModel() override { destroyedWhileRendering = destroyedWhileRendering || rendering; }
    int RenderSlice(float z, int type) override {
        std::unique_lock<std::mutex> lock(mutex);
        rendering = true;
        cv.wait(lock, [&] { return z < gateFrom || open; });
        lock.unlock();
        const int result = CModel::RenderSlice(z, type);
        lock.lock();
        rendering = false;
        highest = std::max(highest, z);
        cv.notify_all();
        return result;
    }
    static void Reset(float from) {
        std::lock_guard<std::mutex> lock(mutex);
        gateFrom = from;
        open = false;
        highest = -1;
        destroyedWhileRendering = false;
    }
    static void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
    // Waits (bounded) until layer `z` was rendered.
    static bool WaitRendered(float z) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return highest >= z; });
    }
    static float Highest() {
        std::lock_guard<std::mutex> lock(mutex);
        return highest;
    }
    static inline std::mutex mutex;
    static inline std::condition_variable cv;
    static inline float gateFrom = 1e9f;
    static inline bool open = false;
    static inline bool rendering = false;
    static inline float highest = -1;
    static inline bool destroyedWhileRendering = false;
};

// The models render no further ahead than asked while the caller holds a
// layer, stop rendering ahead when the job is stopped, and the layers asked
// for after the stop are still the right ones.
TEST_F(Composition, LayersComposedAheadStayWithinTheirDepthAndEndWithAStop) {
    constexpr int kAhead = 3;
    GatedModel::Reset(1e9f);
    EngineSettings settings = Settings(2);
    settings.aheadLayers = kAhead;
    CLayerSectionApp app;
    app.ApplySettings(settings);
    app.SetModelFactory([](const ModelSource& s, const MainFrame_Var& r, const ModelContext& c) {
        return std::make_unique<GatedModel>(s, r, c);
    });
    Node a{"block.stl"};
    trayfixtures::Translate(a, 10, 10, 0);
    const std::string tray = Tray("ring.vtf", {a});
    ASSERT_EQ(app.PrepareTray(tray, false), 1);
    CLayerSectionApp reference;
    reference.ApplySettings(Settings(1));
    ASSERT_EQ(reference.PrepareTray(tray, false), 1);
    auto same = [&](int s) {
        reference.SetCurrentSlice(s);
        EXPECT_EQ(reference.AssemblyTray(), 1);
        const CLayerPlanes& p = app.Planes();
        const CLayerPlanes& q = reference.Planes();
        return std::equal(p.Plane(0), p.Plane(0) + p.PlaneBytes(), q.Plane(0));
    };
    for (int s = 0; s <= 4; ++s) {
        app.SetCurrentSlice(s);
        ASSERT_EQ(app.AssemblyTray(), 1) << s << ": " << app.GetErrorText();
        EXPECT_TRUE(same(s)) << s;
    }
    // Holding layer 4, the model renders up to layer 4 + kAhead and waits.
    ASSERT_TRUE(GatedModel::WaitRendered(app.SliceHeight(4 + kAhead)));
    app.m_bStop = 1;
    for (int s = 5; s <= 9; ++s) {
        app.SetCurrentSlice(s);
        ASSERT_EQ(app.AssemblyTray(), 1) << s << ": " << app.GetErrorText();
        EXPECT_TRUE(same(s)) << s;
    }
    app.FreeTrayResources();
    // Nothing was rendered ahead of layer 9 once the job had stopped.
    EXPECT_FLOAT_EQ(GatedModel::Highest(), app.SliceHeight(9));
}

// Left to the engine, the depth follows the workers, from 4 to 8 layers.
// Holding a layer, the model renders no further than that many past it;
// past half its ring it renders the rest in one go, so it may stop up to
// half a ring short.
TEST_F(Composition, TheDefaultDepthAheadFollowsTheWorkers) {
    const struct {
        int threads, ahead; // ahead 0: the engine's choice
        int least, most;    // layers rendered past the one held
    } rows[] = {{1, 0, 3, 4}, {6, 0, 4, 6}, {12, 0, 5, 8}, {12, 3, 3, 3}};
    Node a{"block.stl"};
    trayfixtures::Translate(a, 10, 10, 0);
    const std::string tray = Tray("depth.vtf", {a});
    constexpr int kHeld = 10;
    for (const auto& row : rows) {
        GatedModel::Reset(1e9f);
        CLayerSectionApp app;
        EngineSettings settings = Settings(row.threads);
        if (row.ahead > 0)
            settings.aheadLayers = row.ahead;
        app.ApplySettings(settings);
        app.SetModelFactory(
            [](const ModelSource& s, const MainFrame_Var& r, const ModelContext& c) {
                return std::make_unique<GatedModel>(s, r, c);
            });
        ASSERT_EQ(app.PrepareTray(tray, false), 1);
        ASSERT_GT(app.NumberOfSlices(), kHeld + 8 + 1);
        for (int s = 0; s <= kHeld; ++s) {
            app.SetCurrentSlice(s);
            ASSERT_EQ(app.AssemblyTray(), 1) << row.threads << " workers, " << s;
        }
        ASSERT_TRUE(GatedModel::WaitRendered(app.SliceHeight(kHeld + row.least)))
            << row.threads << " workers, " << row.ahead << " ahead";
        // A deeper ring would go on at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_LE(GatedModel::Highest(), app.SliceHeight(kHeld + row.most))
            << row.threads << " workers, " << row.ahead << " ahead";
        app.FreeTrayResources();
    }
}

// A model whose worker never answers while it renders ahead: the layer it
// holds up fails with the time-out when asked for, and the tray is freed
// only after the worker has ended.
TEST_F(Composition, AWorkerRenderingAheadThatNeverAnswersTimesOutWhenItsLayerIsAskedFor) {
    CLayerSectionApp app;
    EngineSettings settings = Settings(2);
    settings.aheadLayers = 4;
    app.ApplySettings(settings);
    app.SetModelFactory([](const ModelSource& s, const MainFrame_Var& r, const ModelContext& c) {
        return std::make_unique<GatedModel>(s, r, c);
    });
    Node a{"block.stl"}, b{"arch.stl"};
    trayfixtures::Translate(a, 10, 10, 0);
    trayfixtures::StandUp(b, 50, 40, 0);
    ASSERT_EQ(app.PrepareTray(Tray("gate.vtf", {a, b}), false), 1);
    // Layers from 6 on wait for the test.
    GatedModel::Reset(app.SliceHeight(6) - 0.001f);
    for (int s = 0; s <= 5; ++s) {
        app.SetCurrentSlice(s);
        ASSERT_EQ(app.AssemblyTray(), 1) << s << ": " << app.GetErrorText();
    }
    // A short wait only for the gated layer: a busy machine may take longer
    // than it for the open ones.
    app.SetWorkerWait(std::chrono::milliseconds(20));
    app.SetCurrentSlice(6);
    EXPECT_EQ(app.AssemblyTray(), 0);
    EXPECT_EQ(app.GetErrorCode(), kErrComposeFailed);
    EXPECT_EQ(app.GetStatus(), kJobError);
    EXPECT_NE(app.GetErrorText().find("Slice creation process is too slow"), std::string::npos)
        << app.GetErrorText();
    // No new layer while a late worker still holds its model.
    app.SetCurrentSlice(7);
    EXPECT_EQ(app.AssemblyTray(), 0);
    std::thread opener([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        GatedModel::Open();
    });
    app.FreeTrayResources();
    opener.join();
    EXPECT_FALSE(GatedModel::destroyedWhileRendering);
}

// A model whose slicer fails from a given height on.
class FailingModel : public CModel {
public:
    using CModel::CModel;
    int RenderSlice(float z, int type) override {
        return z > failFrom ? 0 : CModel::RenderSlice(z, type);
    }
    static inline float failFrom = 0;
};

TEST_F(Composition, AFailureOfTheLayerComposedAheadCountsOnlyWhenThatLayerIsAskedFor) {
    CLayerSectionApp app;
    app.ApplySettings(Settings(2));
    FailingModel::failFrom = 0.1f; // slices 0 to 2 of 0.03 mm
    app.SetModelFactory([](const ModelSource& s, const MainFrame_Var& r, const ModelContext& c) {
        return std::make_unique<FailingModel>(s, r, c);
    });
    Node a{"block.stl"};
    trayfixtures::Translate(a, 10, 10, 0);
    ASSERT_EQ(app.PrepareTray(Tray("fail.vtf", {a}), false), 1);
    for (int s = 0; s < 3; ++s) {
        app.SetCurrentSlice(s);
        ASSERT_EQ(app.AssemblyTray(), 1) << s << ": " << app.GetErrorText();
        // Slice 3 is being composed ahead and fails, unseen so far.
        EXPECT_EQ(app.GetErrorCode(), kErrNone) << s;
        EXPECT_NE(app.GetStatus(), kJobError) << s;
    }
    app.SetCurrentSlice(3);
    EXPECT_EQ(app.AssemblyTray(), 0);
    EXPECT_EQ(app.GetErrorCode(), kErrComposeFailed);
    EXPECT_EQ(app.GetStatus(), kJobError);
    EXPECT_NE(app.GetErrorText().find("block"), std::string::npos) << app.GetErrorText();
}

struct TwinRow {
    const char* name;
    Node other;
    bool twin;
    bool coated = false; // the first model has one coat in VeroCyan
};

// Which second model reuses the first one's slices.
TEST_F(Composition, TwinsOfAModelPrintItsSlicesAndOthersGetSlicersOfTheirOwn) {
    fixtures::WriteFile(m_Dir.Path("block2.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    Node first{"block.stl"};
    first.material = "VeroWhite";
    trayfixtures::Translate(first, 10, 10, 0);
    auto moved = [&](Node n) {
        trayfixtures::Translate(n, 40, 30, n.matrix[14]);
        return n;
    };
    Node same = moved(first), file = moved(first), turned = moved(first), lifted = moved(first),
         material = moved(first);
    file.file = "block2.stl";
    // A quarter turn about Z.
    turned.matrix[0] = 0, turned.matrix[1] = 1, turned.matrix[4] = -1, turned.matrix[5] = 0;
    turned.matrix[12] = 60;
    lifted.matrix[14] = 2;
    material.material = "VeroCyan";
    Node coated = first;
    coated.coat = "VeroCyan";
    Node sameCoat = moved(coated), otherCoat = moved(coated);
    otherCoat.coat = "VeroMagenta";
    const std::vector<TwinRow> rows = {
        {"the same model with the same coat", sameCoat, true, true},
        {"the same model with a coat of another material", otherCoat, false, true},
        {"the same model elsewhere", same, true},
        {"another file of the same shape", file, false},
        {"the same model turned", turned, false},
        {"the same model lifted", lifted, false},
        {"the same model in another material", material, false},
    };
    for (const TwinRow& row : rows) {
        CLayerSectionApp app;
        EngineSettings settings = Settings(2, {"VeroWhite", "VeroCyan"});
        if (row.coated) {
            settings.record.iCoating = 1;
            settings.record.coatPhaseThick[0][0] = settings.record.coatPhaseThick[0][1] = 0.3f;
            settings.record.coatPhaseThick[0][2] = 0.1f;
        }
        app.ApplySettings(settings);
        ASSERT_EQ(
            app.PrepareTray(Tray("twins.vtf", {row.coated ? coated : first, row.other}), false), 1)
            << row.name << ": " << app.GetErrorText();
        ASSERT_EQ(app.Models().size(), 2u);
        const CModel& a = *app.Models()[0];
        const CModel& b = *app.Models()[1];
        EXPECT_EQ(b.CloneMaster() == &a, row.twin) << row.name;
        // The twin's rectangle is the first one's moved by the placement.
        if (row.twin) {
            const MainFrame_Var& r = app.Settings().record;
            const PixelRect ra = a.GetSliceRect(r.ResolutionX, r.ResolutionY);
            const PixelRect rb = b.GetSliceRect(r.ResolutionX, r.ResolutionY);
            EXPECT_EQ(rb.Width(), ra.Width()) << row.name;
            EXPECT_EQ(rb.Height(), ra.Height()) << row.name;
            EXPECT_NEAR(rb.left - ra.left, 30 / r.ResolutionX, 8) << row.name;
            EXPECT_NEAR(rb.top - ra.top, 20 / r.ResolutionY, 1) << row.name;
            EXPECT_EQ(b.GetTopHeight(), a.GetTopHeight()) << row.name;
        }
    }
}

struct CheckRow {
    const char* name;
    std::vector<Node> nodes;
    int result;
    int error;
    int status;
    const char* text = ""; // how the error text begins
};

TEST_F(Composition, TrayChecksGiveTheirCodes) {
    fixtures::WriteFile(m_Dir.Path("garbage.stl"), "solid x\nfacet normal 1 2\n");
    Node inside{"block.stl"}, outside{"block.stl"}, missing{"gone.stl"}, broken{"garbage.stl"};
    trayfixtures::Translate(inside, 10, 10, 0);
    trayfixtures::Translate(outside, 250, 10, 0);
    trayfixtures::Translate(missing, 50, 10, 0);
    trayfixtures::Translate(broken, 50, 10, 0);
    Node excluded = inside;
    excluded.excluded = true;
    const std::vector<CheckRow> rows = {
        {"one model inside", {inside}, 1, kErrNone, kJobStopped},
        {"a model beyond the tray's edge", {inside, outside}, 0, kErrModelOutsideTray, kJobError},
        {"a model file that is gone",
         {inside, missing},
         0,
         kErrModelNotPrepared,
         kJobError,
         "Failed to insert model gone"},
        {"a model file that is not a model",
         {broken},
         0,
         kErrModelNotPrepared,
         kJobError,
         "Failed to insert model garbage"},
        {"only excluded models", {excluded}, 1, kErrNone, kJobDone},
    };
    for (const CheckRow& row : rows) {
        CLayerSectionApp app;
        app.ApplySettings(Settings(2));
        EXPECT_EQ(app.PrepareTray(Tray("check.vtf", row.nodes), false), row.result) << row.name;
        EXPECT_EQ(app.GetErrorCode(), row.error) << row.name << ": " << app.GetErrorText();
        EXPECT_EQ(app.GetStatus(), row.status) << row.name;
        EXPECT_EQ(app.GetErrorText().rfind(row.text, 0), 0u)
            << row.name << ": " << app.GetErrorText();
    }
    CLayerSectionApp app;
    app.ApplySettings(Settings(2));
    fixtures::WriteFile(m_Dir.Path("torn.vtf"), "not a tray");
    EXPECT_EQ(app.PrepareTray(m_Dir.Path("torn.vtf"), false), 0);
    EXPECT_EQ(app.GetErrorCode(), kErrPreparationFailed);
}

TEST_F(Composition, AnUnknownCoatMaterialFailsTheLayerInsteadOfPrintingTheFirstMaterial) {
    // A coat only reaches the planes through the slicer's coat buffers; the
    // model's own rule is checked on a model with one coat.
    EngineSettings s = Settings(1, {"VeroWhite", "VeroCyan"});
    s.record.iCoating = 1;
    s.record.coatPhaseThick[0][0] = s.record.coatPhaseThick[0][1] = 0.3f;
    s.record.coatPhaseThick[0][2] = 0.1f;
    CLayerSectionApp app;
    app.ApplySettings(s);
    app.SetModelFactory([](const ModelSource& src, const MainFrame_Var& r, const ModelContext& c) {
        ModelSource coated = src;
        coated.coats[0] = "VeroMagenta";
        return std::make_unique<CModel>(coated, r, c);
    });
    Node a{"block.stl"};
    a.material = "VeroWhite";
    trayfixtures::Translate(a, 10, 10, 0);
    ASSERT_EQ(app.PrepareTray(Tray("coat.vtf", {a}), false), 1) << app.GetErrorText();
    ASSERT_EQ(app.Models().size(), 1u) << app.GetStatus() << " " << app.GetErrorText();
    app.SetCurrentSlice(60);
    const int composed = app.AssemblyTray();
    if (app.Models().front()->Slicer().GetCoatBuffer(0)) {
        EXPECT_EQ(composed, 0);
        EXPECT_EQ(app.GetErrorCode(), kErrComposeFailed);
        EXPECT_NE(app.GetErrorText().find("Unknown material VeroMagenta"), std::string::npos)
            << app.GetErrorText();
    } else {
        GTEST_SKIP() << "the slicer made no coat buffer for this record";
    }
}

// A model of the second material keeps its coats where their materials
// print: the coat in the first material in plane 0, the coat in its own
// material with the model's inside in its own plane, and no pixel of its
// cross-section lost or doubled.
TEST_F(Composition, CoatsOfASecondMaterialModelStayInTheirMaterialsPlanes) {
    EngineSettings s = Settings(1, {"VeroWhite", "VeroCyan"});
    s.record.iCoating = 2;
    for (int i = 0; i < 2; ++i) {
        s.record.coatPhaseThick[i][0] = s.record.coatPhaseThick[i][1] = 0.3f;
        s.record.coatPhaseThick[i][2] = 0.1f;
    }
    CLayerSectionApp app;
    app.ApplySettings(s);
    app.SetModelFactory([](const ModelSource& src, const MainFrame_Var& r, const ModelContext& c) {
        ModelSource coated = src;
        coated.coats[0] = "VeroWhite";
        coated.coats[1] = "VeroCyan";
        return std::make_unique<CModel>(coated, r, c);
    });
    Node a{"block.stl"};
    a.material = "VeroCyan";
    trayfixtures::Translate(a, 10, 10, 0);
    ASSERT_EQ(app.PrepareTray(Tray("coats.vtf", {a}), false), 1) << app.GetErrorText();
    ASSERT_EQ(app.Models().size(), 1u) << app.GetStatus() << " " << app.GetErrorText();
    CModel& model = *app.Models().front();
    ASSERT_EQ(model.m_nMaterialIndex, 1);
    const int slice = 60;
    app.SetCurrentSlice(slice);
    ASSERT_EQ(app.AssemblyTray(), 1) << app.GetErrorText();
    const uint8_t* outer = model.Slicer().GetCoatBuffer(0);
    const uint8_t* inner = model.Slicer().GetCoatBuffer(1);
    if (!outer || !inner)
        GTEST_SKIP() << "the slicer made no coat buffers for this record";
    // The model's cross-section without coats, from the slicer alone.
    MainFrame_Var plain = trayfixtures::Record();
    DirectSlicer direct(m_Dir.Path(a.file), a.matrix, plain, true);
    const DirectSlice& d = direct.At(app.SliceHeight(slice));
    std::size_t area = 0;
    for (uint8_t b : d.planes[0])
        area += std::size_t(std::popcount(unsigned(b)));
    ASSERT_GT(area, 0u);

    const uint8_t* first = model.MaterialPlane(0);
    const uint8_t* own = model.MaterialPlane(1);
    ASSERT_TRUE(first && own);
    const std::size_t bytes = d.planes[0].size();
    std::size_t firstCoat = 0, ownCoat = 0, inFirst = 0, inOwn = 0;
    std::size_t firstMisplaced = 0, ownMisplaced = 0;
    for (std::size_t b = 0; b < bytes; ++b) {
        // The later coat takes the pixels the two share.
        const uint8_t o = uint8_t(outer[b] & ~inner[b]), n = inner[b];
        firstCoat += std::size_t(std::popcount(unsigned(o)));
        ownCoat += std::size_t(std::popcount(unsigned(n)));
        inFirst += std::size_t(std::popcount(unsigned(first[b])));
        inOwn += std::size_t(std::popcount(unsigned(own[b])));
        firstMisplaced += std::size_t(std::popcount(unsigned(o & ~first[b] & 0xFF)));
        ownMisplaced += std::size_t(std::popcount(unsigned(n & ~own[b] & 0xFF)));
        EXPECT_EQ(first[b] & own[b], 0) << "byte " << b;
    }
    ASSERT_GT(firstCoat, 0u);
    ASSERT_GT(ownCoat, 0u);
    EXPECT_EQ(firstMisplaced, 0u);
    EXPECT_EQ(ownMisplaced, 0u);
    // The first material holds the outer coat alone.
    EXPECT_EQ(inFirst, firstCoat);
    EXPECT_EQ(inFirst + inOwn, area);
    EXPECT_GT(inOwn, ownCoat);
    // The tray's planes hold the same counts.
    const CLayerPlanes& planes = app.Planes();
    auto count = [&](int k) {
        const Image img = FromPlane(planes.Plane(k), planes.Width(), planes.Height());
        return std::size_t(std::count(img.px.begin(), img.px.end(), uint8_t(1)));
    };
    EXPECT_EQ(count(0), inFirst);
    EXPECT_EQ(count(3), inOwn);
}

} // namespace

} // namespace composition_test
