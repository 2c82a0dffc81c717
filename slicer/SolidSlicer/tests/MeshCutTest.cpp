/*
 * Checks how triangle meshes become layer bitmaps. Vertices are loaded into a Database and snapped
 * to a grid, a TriangleZIndex tracks the triangles that reach the current height, CutLayer turns
 * those into directed segments, and CRaster fills them. The layer tests compare loops or pixel
 * counts with areas found independently of the cutter. The order matters: load, quantize, build
 * the index, then advance and cut for each height. Later tests drive the index, its triangle list
 * and the segment container directly.
 */
#include "GeomFixtures.h"
#include "MeshFixtures.h"
#include "Raster.h"
#include "SliceSegments.h"
#include "SolidSlicer/Database.h"
#include "TriangleZIndex.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace mesh_cut_test {

namespace {

// State of one sliced model between layers. The index keeps a pointer to db, so an instance must
// stay where it is once the index exists; db is declared first so that it outlives the index on
// destruction.
struct Sliced {
    Database db;
    std::unique_ptr<TriangleZIndex> index;
    double pixel = 0;
    int width = 0, height = 0;
};

// Places the mesh's lower corner at the origin and prepares it as the slicer
// does: grid steps of half a pixel in x, a quarter in y, half a layer in z.
void Prepare(Sliced& s, const fixtures::Mesh& mesh, double pixel, double layer, double shiftX = 0,
             double shiftY = 0) {
    fixtures::Load(s.db, mesh);
    s.pixel = pixel;
    s.db.m_dOriginX = shiftX;
    s.db.m_dOriginY = shiftY;
    double minX, maxX, minY, maxY, minZ, maxZ;
    s.db.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
    s.db.m_dOriginX = minX;
    s.db.m_dOriginY = minY;
    s.db.QuantizeVertices(float(pixel / 2), float(pixel / 4), float(layer / 2), float(layer / 2));
    s.width = int(std::ceil((maxX - minX) / pixel)) + 2;
    s.height = int(std::ceil((maxY - minY) / pixel)) + 2;
    s.index = std::make_unique<TriangleZIndex>(&s.db);
    s.index->Build(layer, 0);
}

// Cuts the model at one height and returns the filled bitmap, which shares the model's origin and
// pixel size. Pass keep to inspect the segments afterwards. Heights may go up or down between
// calls.
std::unique_ptr<CRaster> Layer(Sliced& s, float height, SliceSegments* keep = nullptr) {
    SliceSegments local;
    SliceSegments& segments = keep ? *keep : local;
    s.index->Advance(height);
    // A plane crosses a triangle in at most one segment, so the active count, which also includes
    // emptied slots, is room enough.
    segments.ReserveSegments(s.index->GetActiveCount());
    s.db.CutLayer(height, s.index->GetActiveCount(), s.index->GetActive(), &segments);
    auto r = std::make_unique<CRaster>();
    r->Init(s.width, s.height, s.pixel, s.pixel, s.db.m_dOriginX, s.db.m_dOriginY, 1, 0);
    std::vector<RasterEdge> edges(segments.Segments(),
                                  segments.Segments() + segments.SegmentCount());
    r->Rasterize(edges.data(), int(edges.size()));
    return r;
}

// Counts set bits over whole rows, one bit per pixel. Padding bits at the end of a row would count
// too, so the result is a pixel count only while the raster leaves them clear.
int CountPixels(const CRaster& r) {
    int n = 0;
    const std::size_t bytes = r.RowBytes() * r.Height();
    for (std::size_t i = 0; i < bytes; ++i)
        n += __builtin_popcount(r.Bits()[i]);
    return n;
}

// Chains segments head to tail (ends matched within a tolerance) and returns
// the signed area of every closed loop.
std::vector<double> LoopAreas(const SliceSegments& s) {
    // Marking each segment on its visit guarantees that every walk ends. A chain that never
    // returns to its start still yields an entry, so the tests check the number of loops before
    // the areas.
    std::vector<bool> used(s.SegmentCount(), false);
    std::vector<double> areas;
    for (int start = 0; start < s.SegmentCount(); ++start) {
        if (used[start])
            continue;
        double twice = 0;
        int current = start;
        for (;;) {
            used[current] = true;
            const RasterEdge& e = s.Segments()[current];
            // Shoelace term, positive for counter-clockwise travel. For a unit square at the
            // origin the four edges give 0, 1, 1 and 0, so twice is 2 and the area 1.
            twice += double(e.x0) * e.y1 - double(e.x1) * e.y0;
            int next = -1;
            for (int k = 0; k < s.SegmentCount() && next < 0; ++k)
                if (!used[k] &&
                    std::hypot(s.Segments()[k].x0 - e.x1, s.Segments()[k].y0 - e.y1) < 1e-4)
                    next = k;
            if (next < 0)
                break;
            current = next;
        }
        areas.push_back(twice / 2);
    }
    return areas;
}

// A plane at half height crosses only the four side walls, each made of two triangles, hence eight
// segments that must join into one loop.
TEST(MeshCut, CubeGivesACounterClockwiseSquare) {
    Sliced s;
    Prepare(s, fixtures::MakeBox(0, 0, 0, 1, 1, 1), 0.1, 0.1);
    SliceSegments segments;
    Layer(s, 0.5f, &segments);
    EXPECT_EQ(segments.SegmentCount(), 8);
    EXPECT_FLOAT_EQ(segments.m_fZ, 0.5f);
    const auto areas = LoopAreas(segments);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_NEAR(areas[0], 1.0, 1e-5);
}

TEST(MeshCut, HoleRunsClockwise) {
    Sliced s;
    Prepare(s, fixtures::MakeTube(0, 0, 4, 2, 0, 3, 24), 0.05, 0.05);
    SliceSegments segments;
    Layer(s, 1.5f, &segments);
    auto areas = LoopAreas(segments);
    ASSERT_EQ(areas.size(), 2u);
    std::sort(areas.begin(), areas.end());
    // Area of a regular 24-gon with unit radius, about 3.106. Scaled by the squared radii it gives
    // 12.42 for the hole and 49.69 for the outer wall; the sort has put the negative hole first.
    const double polygon = 0.5 * 24 * std::sin(2 * geomtest::kPi / 24);
    // Vertices snap by up to half a grid step: a perimeter's worth of area.
    const double snap = 0.05 / 4;
    EXPECT_NEAR(areas[0], -polygon * 4, 2 * geomtest::kPi * 2 * snap) << "hole";
    EXPECT_NEAR(areas[1], polygon * 16, 2 * geomtest::kPi * 4 * snap) << "outer";
}

TEST(MeshCut, PixelAreaMatchesTheExactSection) {
    struct Row {
        const char* name;
        fixtures::Mesh mesh;
        double pixel, layer;
    } rows[] = {
        {"box", fixtures::MakeBox(0, 0, 0, 7.3, 4.1, 2), 0.0423, 0.028},
        {"sphere", fixtures::MakeSphere(0, 0, 10, 10, 96, 48), 0.0423, 0.1},
        {"tube", fixtures::MakeTube(0, 0, 5, 3, 0, 4, 40), 0.0423, 0.05},
        {"coarse_sphere", fixtures::MakeSphere(0, 0, 3, 3, 12, 6), 0.02, 0.05},
    };
    for (const Row& row : rows) {
        Sliced s;
        Prepare(s, row.mesh, row.pixel, row.layer);
        double minX, maxX, minY, maxY, minZ, maxZ;
        s.db.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
        const int layers = int((maxZ - minZ) / row.layer);
        // Spreads roughly two dozen cuts over each model, leaving out the very bottom and top. The
        // box has 71 layers, so the step is 3 and layers 1, 4 and so on up to 70 are cut.
        for (int layer = 1; layer < layers; layer += std::max(1, layers / 23)) {
            const float h = float(layer * row.layer);
            auto r = Layer(s, h);
            // The cut plane lies a quarter grid step below the height.
            const double exact = fixtures::SectionArea(row.mesh, h - 0.25 * s.db.m_dGridStepZ);
            // Circumference of a circle with the same area, times four to cover longer outlines:
            // the box section of 29.93 square mm gives 19.4 against a true 22.8, and the tube has
            // two walls. The 1e-6 below keeps the tolerance above zero for an empty section.
            const double perimeter = 2 * std::sqrt(geomtest::kPi * std::max(exact, 0.0)) * 4;
            EXPECT_NEAR(CountPixels(*r) * row.pixel * row.pixel, exact,
                        perimeter * row.pixel + 1e-6)
                << row.name << " layer " << layer;
        }
    }
}

TEST(MeshCut, SphereSectionsFollowTheCircle) {
    const double r = 12, pixel = 0.0423;
    Sliced s;
    Prepare(s, fixtures::MakeSphere(0, 0, r, r, 256, 128), pixel, 0.028);
    for (double z : {0.5, 3.0, 6.0, 12.0, 17.0, 23.0}) {
        auto raster = Layer(s, float(z));
        // The sphere rests on z = 0 with its centre at r, so the section radius follows from the
        // distance z - r: the full 12 at z = 12, about 4.8 at z = 23.
        const double circle = geomtest::kPi * (r * r - (z - r) * (z - r));
        const double radius = std::sqrt(r * r - (z - r) * (z - r));
        // Chords of 256 sides and 128 rings lose under 0.1 %; pixels lose a perimeter's worth.
        EXPECT_NEAR(CountPixels(*raster) * pixel * pixel, circle,
                    2 * geomtest::kPi * radius * pixel + 2e-3 * circle)
            << "z " << z;
    }
}

TEST(MeshCut, TextAndBinaryFilesGiveTheSameLayers) {
    fixtures::TempDir dir;
    fixtures::Mesh mesh = fixtures::MakeSphere(5, 5, 5, 5, 40, 20);
    fixtures::Append(mesh, fixtures::MakeTube(15, 5, 4, 2, 0, 8, 30));
    // TextStl prints nine significant digits, which bring a float back exactly. Both files thus
    // describe identical vertices, and the bitmaps can be compared byte for byte.
    const std::string text = fixtures::WriteFile(dir.Path("t.stl"), fixtures::TextStl(mesh));
    const std::string binary = fixtures::WriteFile(dir.Path("b.stl"), fixtures::BinaryStl(mesh));
    Sliced a, b;
    for (auto [sliced, path] : {std::pair{&a, text}, std::pair{&b, binary}}) {
        ASSERT_EQ(sliced->db.ReadModelFile(path.c_str()), 1);
        double minX, maxX, minY, maxY, minZ, maxZ;
        sliced->db.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
        sliced->db.m_dOriginX = minX;
        sliced->db.m_dOriginY = minY;
        sliced->pixel = 0.0423;
        sliced->db.QuantizeVertices(0.0423f / 2, 0.0423f / 4, 0.014f, 0.014f);
        sliced->width = int((maxX - minX) / 0.0423) + 2;
        sliced->height = int((maxY - minY) / 0.0423) + 2;
        sliced->index = std::make_unique<TriangleZIndex>(&sliced->db);
        sliced->index->Build(0.028, 0);
    }
    for (int layer = 1; layer < 280; layer += 7) {
        auto ra = Layer(a, float(layer * 0.028)), rb = Layer(b, float(layer * 0.028));
        ASSERT_EQ(ra->RowBytes() * ra->Height(), rb->RowBytes() * rb->Height());
        EXPECT_EQ(std::memcmp(ra->Bits(), rb->Bits(), ra->RowBytes() * ra->Height()), 0) << layer;
    }
}

TEST(TriangleZIndex, ActiveSetFollowsTheLayers) {
    // Three stacked boxes: [0,1], [2,3], [4,5] mm.
    fixtures::Mesh mesh = fixtures::MakeBox(0, 0, 0, 1, 1, 1);
    fixtures::Append(mesh, fixtures::MakeBox(0, 0, 2, 1, 1, 3));
    fixtures::Append(mesh, fixtures::MakeBox(0, 0, 4, 1, 1, 5));
    Database db;
    fixtures::Load(db, mesh);
    db.QuantizeVertices(0.1f, 0.1f, 0.05f, 0.05f);
    TriangleZIndex index(&db);
    ASSERT_EQ(index.Build(0.1, 0), 1);
    auto listed = [&] {
        std::set<int> boxes;
        for (int i = 0; i < index.GetActiveCount(); ++i) {
            const int t = index.GetActive()[i];
            if (t < 0)
                continue;
            EXPECT_EQ(db.m_pTriangles[t].Slot(), i) << "slot word mirrors the list";
            const auto& tri = db.m_pTriangles[t];
            // Mean height of the corners in mm, from grid units of 0.05. A wall triangle of the
            // middle box at 40, 40 and 60 averages 2.33; halving and truncating gives box 1.
            const double z = (db.m_pGridVertices[tri.i0].iz + db.m_pGridVertices[tri.i1].iz +
                              db.m_pGridVertices[tri.i2].iz) *
                             0.05 / 3;
            boxes.insert(int(z / 2));
        }
        return boxes;
    };
    index.Advance(0.5f);
    EXPECT_EQ(listed(), std::set<int>({0}));
    index.Advance(2.5f);
    EXPECT_EQ(listed(), std::set<int>({1}));
    index.Advance(4.5f);
    EXPECT_EQ(listed(), std::set<int>({2}));
    const int before = index.GetActiveCount();
    index.Advance(4.52f); // same layer number: nothing changes
    EXPECT_EQ(index.GetActiveCount(), before);
    index.Advance(2.5f); // walking down again
    SliceSegments segments;
    segments.ReserveSegments(index.GetActiveCount());
    db.CutLayer(2.5f, index.GetActiveCount(), index.GetActive(), &segments);
    EXPECT_EQ(segments.SegmentCount(), 8) << "only the middle box is cut";
    // Reset must clear the slot words along with the list; the Advance further down then refills
    // the list without another Build.
    index.Reset();
    EXPECT_EQ(index.GetActiveCount(), 0);
    for (int i = 0; i < db.m_nTriangles; ++i)
        EXPECT_EQ(db.m_pTriangles[i].Slot(), -1);
    index.Advance(0.5f);
    EXPECT_EQ(listed(), std::set<int>({0}));

    Database empty;
    TriangleZIndex none(&empty);
    none.Build(0.1, 0);
    none.Advance(1.0f);
    EXPECT_EQ(none.GetActiveCount(), 0);
}

TEST(ActiveTriangleList, CompactionKeepsOrderAndReportsMoves) {
    ActiveTriangleList list;
    for (int t = 10; t < 20; ++t)
        EXPECT_EQ(list.Append(t), t - 10);
    // Remove only empties a slot: 3 and 7 still name triangles 13 and 17 after slot 2 is gone.
    // Compact closes the gaps later.
    EXPECT_EQ(list.Remove(2), 1);
    EXPECT_EQ(list.Remove(3), 1);
    EXPECT_EQ(list.Remove(7), 1);
    EXPECT_EQ(list.Remove(10), 0) << "slot past the used entries";
    EXPECT_EQ(list.Remove(-1), 0);
    std::map<int, int> moved;
    list.Compact([&](int t, int slot) { moved[t] = slot; });
    ASSERT_EQ(list.Count(), 7);
    const int expected[] = {10, 11, 14, 15, 16, 18, 19};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(list.Entries()[i], expected[i]);
    // Triangles 10 and 11 keep their slots and so are not reported; 18 moves from slot 8 to 5
    // because three holes lie before it.
    EXPECT_EQ(moved, (std::map<int, int>{{14, 2}, {15, 3}, {16, 4}, {18, 5}, {19, 6}}));
    EXPECT_EQ(list.Holes(), 0);
}

TEST(SliceSegments, StorageAndContourConversions) {
    SliceSegments s;
    s.ReserveSegments(10);
    EXPECT_EQ(s.SegmentCapacity(), 10);
    s.ReserveSegments(6);
    EXPECT_EQ(s.SegmentCapacity(), 10) << "more than half: kept";
    s.ReserveSegments(4);
    EXPECT_EQ(s.SegmentCapacity(), 4);
    for (int i = 0; i < 9; ++i)
        s.AddSegment(float(i), 0, float(i + 1), 0);
    EXPECT_EQ(s.SegmentCount(), 9);
    EXPECT_GE(s.SegmentCapacity(), 9);

    ContourList list;
    for (auto [x, y] : {std::pair{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}})
        list.AppendPoint(0, x, y);
    list.AppendPoint(1, 5, 5);
    list.AppendPoint(2, 7, 7);
    list.AppendPoint(2, 8, 8);
    // Replaces the nine earlier segments. A contour of n points gives n segments, the last one
    // closing it: 3 + 1 + 2 = 6.
    s.SegmentsFromContours(list);
    ASSERT_EQ(s.SegmentCount(), 6);
    EXPECT_EQ(s.SegmentCapacity(), 6);
    EXPECT_EQ(s.Segments()[2].x0, 1.0f);
    EXPECT_EQ(s.Segments()[2].x1, 0.0f) << "the closing edge";
    EXPECT_EQ(s.Segments()[3].x0, s.Segments()[3].x1) << "one point: zero length";
    EXPECT_EQ(s.Segments()[5].x0, 8.0f) << "two points: both directions";
    // Unlike the segments, edges accumulate over calls: six and six make twelve until
    // ResetOffsetContours drops them.
    s.EdgesFromContours(list);
    s.EdgesFromContours(list);
    EXPECT_EQ(s.EdgeCount(), 12);
    s.ResetOffsetContours();
    EXPECT_EQ(s.EdgeCount(), 0);
    ContourList none;
    s.SegmentsFromContours(none);
    EXPECT_EQ(s.SegmentCount(), 0);
}

} // namespace

} // namespace mesh_cut_test
