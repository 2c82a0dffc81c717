// The layers of one prepared model cut in ranges by copies of the slicer, on
// several threads at once, against the single walk from the bottom.
#include "SolidSlicer/SolidSlicer.h"

#include "EntryGate.h"
#include "FreshSlicerTest.h"
#include "MeshFixtures.h"
#include "PrepProgress.h"
#include "SlicerRecord.h"
#include "SolidSlicer/ProcessState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace layer_ranges_test {

namespace {

using Planes = std::array<std::vector<unsigned char>, 3>;

// Layers first..last-1 of a prepared slicer, bottom up: all three planes.
std::vector<Planes> SliceRange(CSolidSlicer& s, const SliceProperties& p, int first, int last) {
    int bytes = 0, width = 0, height = 0;
    // The frame size comes from the slicer itself, so a copy that reported another size than the
    // slicer it came from would yield planes that differ from the reference in length and fail the
    // comparison.
    s.GetSliceSize(bytes, width, height);
    std::vector<Planes> out;
    Planes buffers;
    for (auto& b : buffers)
        b.assign(std::size_t(bytes), 0);
    for (int n = first; n < last; ++n) {
        // The buffers serve the whole range. Clearing them before each cut keeps marks of the
        // layer below from passing for output of this one.
        for (auto& b : buffers)
            std::fill(b.begin(), b.end(), 0);
        unsigned char* planes[3] = {buffers[0].data(), buffers[1].data(), buffers[2].data()};
        // The height is the middle of the layer, half a layer from either border, so rounding to
        // float cannot tip it into a neighbour. With a thickness of 0.1, layer 3 is cut at BottomZ
        // + 0.35.
        const float z = float(p.BottomZ + (n + 0.5) * p.LayerThickness);
        // A negative result ends the range early, so the returned list can be shorter than last -
        // first. Callers must check its size.
        if (s.GetSlice(z, &planes[0], &planes[1], &planes[2], -1) < 0)
            break;
        out.push_back(buffers);
    }
    return out;
}

class LayerRangesTest : public FreshSlicerTest {};

// The prepared slicer is only ever copied from here. One copy walks all layers for the reference,
// then for each thread count every thread cuts a range with its own copy, and the joined ranges
// must equal the reference byte for byte.
TEST_F(LayerRangesTest, RangesOnManyThreadsGiveTheLayersOfOneWalk) {
    // A few small parts far apart in a tray-sized frame, one with an
    // overhang so that support runs through the ranges' borders.
    fixtures::Mesh tray = fixtures::MakeBox(0, 0, 0, 6, 4, 2);
    fixtures::Append(tray, fixtures::MakeSphere(60, 10, 3, 2.5, 24, 12));
    fixtures::Append(tray, fixtures::MakeTube(30, 40, 4, 2, 0.5, 3, 32));
    // The underside is at 1.5 mm and layers are 0.1 mm, so about 15 layers below this box can hold
    // only support at that place.
    fixtures::Append(tray, fixtures::MakeBox(80, 45, 1.5, 86, 50, 3.5));
    const std::string path = fixtures::WriteFile(m_Dir.Path("tray.stl"), fixtures::BinaryStl(tray));
    SliceProperties p = fixtures::Props(0.2, 0.2, 0.1);
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CSolidSlicer prepared;
    ASSERT_NE(prepared.Init(path.c_str(), "", m, &p, 200, false, true), 0);
    const int layers = prepared.GetNumSlices();
    // More than 20 layers also means that with eight threads every range has at least two: 21 * 1
    // / 8 is 2.
    ASSERT_GT(layers, 20);

    CSolidSlicer walker;
    ASSERT_NE(walker.Copy(prepared), 0);
    // Two layers past the reported count are asked for, so the end of the model is compared too.
    // The walk may stop before them, which is why the ranges below are split by the reference's
    // size and not by this count.
    const std::vector<Planes> reference = SliceRange(walker, p, 0, layers + 2);
    ASSERT_GE(int(reference.size()), layers);
    // Support under the floating box crosses the ranges' borders.
    long model = 0, support = 0;
    for (const Planes& layer : reference) {
        // These are counts of nonzero bytes, not pixels. They only prove that the planes are not
        // blank, since blank layers would match each other whatever the ranges did.
        model += std::count_if(layer[0].begin(), layer[0].end(), [](auto b) { return b != 0; });
        support += std::count_if(layer[1].begin(), layer[1].end(), [](auto b) { return b != 0; });
    }
    EXPECT_GT(model, 0);
    EXPECT_GT(support, 0);

    for (int threads : {2, 3, 8}) {
        SCOPED_TRACE(threads);
        // All elements exist before the first thread starts, and each thread assigns only its own,
        // so the vector never reallocates under them and needs no lock.
        std::vector<std::vector<Planes>> parts(static_cast<std::size_t>(threads));
        std::vector<std::thread> running;
        const int total = int(reference.size());
        for (int k = 0; k < threads; ++k)
            running.emplace_back([&, k] {
                // The copy is made inside the thread, so the copying from the one prepared slicer
                // runs concurrently as well as the cutting.
                CSolidSlicer copy;
                // A failed copy leaves this part empty. The test then fails below, through shifted
                // layers or the final count.
                if (!copy.Copy(prepared))
                    return;
                // Each range ends where the next begins, with no gap or overlap even when the
                // division is uneven: 50 layers on 3 threads give 0-16, 16-33 and 33-50, the end
                // excluded.
                parts[std::size_t(k)] =
                    SliceRange(copy, p, total * k / threads, total * (k + 1) / threads);
            });
        for (auto& t : running)
            t.join();
        // The parts are in order from the bottom, so a running count across them is the layer's
        // index in the reference.
        int n = 0;
        for (const auto& part : parts)
            for (const Planes& layer : part) {
                ASSERT_LT(n, total);
                for (int plane = 0; plane < 3; ++plane)
                    ASSERT_TRUE(layer[plane] == reference[std::size_t(n)][plane])
                        << "layer " << n << " plane " << plane;
                ++n;
            }
        // The loop checks only layers that were delivered; this catches ranges that came back
        // short at the top.
        EXPECT_EQ(n, total);
    }
}

// A copy takes the prepared maps of the model it copies instead of preparing
// them again; what it cuts must be what a second, separate preparation of
// the same model and record cuts, whatever the record's passes.
struct SharedPreparationCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    std::function<void(SliceProperties&)> record;
};

class CopySharesThePreparation : public LayerRangesTest,
                                 public ::testing::WithParamInterface<SharedPreparationCase> {};

TEST_P(CopySharesThePreparation, AndCutsTheLayersOfASeparatePreparation) {
    // A standing part, a floating box over it (support, insertion from its
    // underside) and a thin wall.
    fixtures::Mesh parts = fixtures::MakeBox(0, 0, 0, 6, 4, 1.5);
    fixtures::Append(parts, fixtures::MakeBox(1, 0.5, 2.5, 5, 3.5, 3.5));
    fixtures::Append(parts, fixtures::MakeSphere(10, 2, 2, 1.8, 20, 10));
    // The wall is 0.3 mm thick: three pixels of 0.1, or six of 0.05 in ThickenedThinWalls, where
    // it lies below the MinModelThinWall of 0.4.
    fixtures::Append(parts, fixtures::MakeBox(0, 6, 0, 6, 6.3, 2.5));
    const std::string path =
        fixtures::WriteFile(m_Dir.Path("parts.stl"), fixtures::BinaryStl(parts));
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The record is rebuilt from the defaults before the case edits it, so both slicers start from
    // equal but separate records.
    auto prepare = [&](CSolidSlicer& s, SliceProperties& p) {
        p = fixtures::Props(0.1, 0.1, 0.1);
        GetParam().record(p);
        return s.Init(path.c_str(), "", m, &p, 200, false, true);
    };
    SliceProperties pa, pf;
    // Held by pointer so that it can be destroyed halfway through the test while its copies live
    // on.
    auto original = std::make_unique<CSolidSlicer>();
    CSolidSlicer fresh;
    ASSERT_NE(prepare(*original, pa), 0);
    ASSERT_NE(prepare(fresh, pf), 0);
    int bytes = 0, width = 0, height = 0;
    fresh.GetSliceSize(bytes, width, height);
    const std::size_t cells = std::size_t(width) * std::size_t(height);
    // The map of the separately prepared slicer is the yardstick. Nothing in this test removes its
    // carpet, so it must stay that way.
    auto sameMap = [&](const CSolidSlicer& s) {
        return s.GetZBuffer() &&
               std::memcmp(s.GetZBuffer(), fresh.GetZBuffer(), cells * sizeof(uint16_t)) == 0;
    };

    CSolidSlicer copy;
    ASSERT_EQ(copy.Copy(*original), 1);
    EXPECT_EQ(copy.GetZBuffer(), original->GetZBuffer()); // held once
    ASSERT_EQ(copy.GetNumSlices(), fresh.GetNumSlices());
    const int layers = fresh.GetNumSlices() + 2;
    const std::vector<Planes> reference = SliceRange(fresh, pf, 0, layers);
    ASSERT_GT(reference.size(), 20u);

    // The original changes its map and then goes: the copy keeps the map of
    // the preparation, and can take its own carpet out the same way.
    original->RemoveCarpetGrid();
    // The values are copied out because the original, and its hold on the map, goes away a few
    // lines below.
    const std::vector<uint16_t> removed(original->GetZBuffer(), original->GetZBuffer() + cells);
    CSolidSlicer later;
    ASSERT_EQ(later.Copy(*original), 1);
    original.reset();
    EXPECT_TRUE(sameMap(copy));
    EXPECT_TRUE(sameMap(later)); // a copy of a changed map prepares again

    for (CSolidSlicer* s : {&copy, &later}) {
        const std::vector<Planes> cut = SliceRange(*s, pf, 0, layers);
        ASSERT_EQ(cut.size(), reference.size());
        for (std::size_t n = 0; n < cut.size(); ++n)
            for (int plane = 0; plane < 3; ++plane)
                ASSERT_TRUE(cut[n][plane] == reference[n][plane])
                    << "layer " << n << " plane " << plane;
    }
    // This must follow the cuts above, which are compared with layers of the unchanged map.
    copy.RemoveCarpetGrid();
    EXPECT_TRUE(std::equal(removed.begin(), removed.end(), copy.GetZBuffer()));
    // Changing the map of one copy must not show in the other.
    EXPECT_TRUE(sameMap(later));
}

INSTANTIATE_TEST_SUITE_P(
    Records, CopySharesThePreparation,
    ::testing::Values(SharedPreparationCase{"Plain", [](SliceProperties&) {}},
                      SharedPreparationCase{"CarpetAndCoverLayers",
                                            [](SliceProperties& p) {
                                                p.CarpetLayers = 3;
                                                p.CarpetProtectorXY = 0.3f;
                                                p.CarpetThicken = 0.2f;
                                                p.CoverLayers = 2;
                                            }},
                      SharedPreparationCase{"HollowInsertion",
                                            [](SliceProperties& p) {
                                                p.Insertion = 1;
                                                p.HollowInsertion = 1;
                                                p.InsertDist = 0.3f;
                                                p.HollowInsertWidth = 0.2f;
                                                p.HollowGridStep = 1.0;
                                                p.HollowGridWall = 0.2;
                                                p.InsertBottomThick =
                                                    3.0; // the grid rule up to the floating box
                                                p.OutlineThickness = 0.2;
                                                p.SlopeAngle = 60;
                                            }},
                      SharedPreparationCase{"ThickenedThinWalls",
                                            [](SliceProperties& p) {
                                                p.PixelSizeX = p.PixelSizeY = 0.05;
                                                p.ThickenModelX = p.ThickenModelY = 0.1f;
                                                p.ThickenSupportX = p.ThickenSupportY = 0.2f;
                                                p.Style = 1;
                                                p.MinModelThinWall = 0.4f;
                                                p.MinSupThinWall0 = 0.2f;
                                                p.MinSupThinWall200 = 0.4f;
                                                p.CarpetLayers = 2;
                                                p.CarpetProtectorXY = 0.2f;
                                            }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace layer_ranges_test
