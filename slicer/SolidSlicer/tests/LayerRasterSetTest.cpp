// The layer raster set: model bitmaps against the exact sections of meshes,
// support and second bitmaps against the per-pixel rules worked out by brute
// force on small hand-made Z-buffers, the outline ring against the grown
// square, and the reuse of one set over many layers.
#include "LayerRasterSet.h"
#include "MeshFixtures.h"
#include "SliceSegments.h"
#include "SolidSlicer/Database.h"
#include "TriangleZIndex.h"
#include "ZBuffer.h"
#include "ZBufferTestFrames.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace layer_raster_set_test {

namespace {

const double kPi = std::acos(-1.0);

int Padded(int width) {
    return (width + 31) & ~31;
}

bool Bit(const uint8_t* bits, int width, int row, int col) {
    return (bits[std::size_t(row) * (width / 8) + col / 8] >> (7 - col % 8)) & 1;
}
void SetBit(uint8_t* bits, int width, int row, int col) {
    bits[std::size_t(row) * (width / 8) + col / 8] |= uint8_t(0x80 >> (col % 8));
}

int CountBits(const uint8_t* bits, std::size_t bytes) {
    int n = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        n += __builtin_popcount(bits[i]);
    return n;
}

using Bits = std::vector<uint8_t>;

Bits Copy(const uint8_t* bits, const LayerRasterSet& set) {
    return bits ? Bits(bits, bits + set.Size()) : Bits(set.Size(), 0);
}

// An axis-parallel rectangle as a contour, counter-clockwise unless asked.
void AddRect(ContourList& list, double x0, double y0, double x1, double y1, bool ccw = true) {
    Contour* c = list.AppendContour();
    if (ccw) {
        c->Append(float(x0), float(y0));
        c->Append(float(x1), float(y0));
        c->Append(float(x1), float(y1));
        c->Append(float(x0), float(y1));
    } else {
        c->Append(float(x0), float(y0));
        c->Append(float(x0), float(y1));
        c->Append(float(x1), float(y1));
        c->Append(float(x1), float(y0));
    }
}

// The same rectangle as the unordered segments of a cut.
void AddRectSegments(SliceSegments& s, double x0, double y0, double x1, double y1) {
    s.AddSegment(float(x1), float(y0), float(x1), float(y1));
    s.AddSegment(float(x0), float(y1), float(x0), float(y0));
    s.AddSegment(float(x0), float(y0), float(x1), float(y0));
    s.AddSegment(float(x1), float(y1), float(x0), float(y1));
}

// The support rule, pixel by pixel.
Bits BruteSupport(const uint8_t* model, const uint16_t* cells, int width, int height,
                  int layerIndex) {
    const uint16_t h = uint16_t(layerIndex);
    Bits out(std::size_t(width) * height / 8, 0);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            auto column = [&](int k) { return cells[std::size_t(r) * width + k] > h; };
            auto isModel = [&](int k) { return Bit(model, width, r, k); };
            bool support = column(c) && !isModel(c);
            if (support && c > 0 && c < width - 1) {
                if (isModel(c - 1) && !column(c + 1))
                    support = false;
                if (isModel(c + 1) && !column(c - 1))
                    support = false;
            }
            if (support)
                SetBit(out.data(), width, r, c);
        }
    return out;
}

Bits And(const Bits& a, const Bits& b) {
    Bits r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        r[i] = a[i] & b[i];
    return r;
}
Bits AndNot(const Bits& a, const Bits& b) {
    Bits r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        r[i] = a[i] & ~b[i];
    return r;
}
bool IsEmpty(const Bits& a) {
    for (uint8_t v : a)
        if (v)
            return false;
    return true;
}

// Pixels that differ, as "row,col" text, for a readable failure.
std::string Diff(const Bits& got, const Bits& want, int width) {
    std::string s;
    int shown = 0;
    for (std::size_t i = 0; i < got.size() * 8 && shown < 12; ++i) {
        const int r = int(i / width), c = int(i % width);
        if (Bit(got.data(), width, r, c) != Bit(want.data(), width, r, c)) {
            s += std::to_string(r) + "," + std::to_string(c) + " ";
            ++shown;
        }
    }
    return s;
}

// ---------------------------------------------------------------------------
// Meshes cut and filled through the set against their exact sections.

struct Model {
    Database db;
    std::unique_ptr<TriangleZIndex> index;
    std::unique_ptr<CZBuffer> zbuf;
    double pixel = 0, layer = 0;
    int width = 0, height = 0, layers = 0;
};

// Prepared as the slicer does: lower corner at the origin, grid of half a
// pixel in x, a quarter in y, half a layer in z; an empty Z-buffer frame.
void Prepare(Model& m, const fixtures::Mesh& mesh, double pixel, double layer) {
    fixtures::Load(m.db, mesh);
    m.pixel = pixel;
    m.layer = layer;
    double minX, maxX, minY, maxY, minZ, maxZ;
    m.db.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
    m.db.m_dOriginX = minX;
    m.db.m_dOriginY = minY;
    m.db.QuantizeVertices(float(pixel / 2), float(pixel / 4), float(layer / 2), float(layer / 2));
    m.width = int(std::ceil((maxX - minX) / pixel)) + 2;
    m.height = int(std::ceil((maxY - minY) / pixel)) + 2;
    m.layers = int(std::trunc((maxZ + layer / 8) / layer));
    m.index = std::make_unique<TriangleZIndex>(&m.db);
    m.index->Build(layer, 0);
    m.zbuf = zbuftest::Frame(Padded(m.width), m.height, pixel, pixel, layer, m.layers + 1);
}

void Cut(Model& m, int layer, SliceSegments& segs) {
    const float z = float(std::max(layer, 1) * m.layer);
    m.index->Advance(z);
    segs.ReserveSegments(m.index->GetActiveCount());
    m.db.CutLayer(z, m.index->GetActiveCount(), m.index->GetActive(), &segs);
}

void InitFor(LayerRasterSet& set, const Model& m, int layer, double interfaceWidth, bool assemble) {
    set.Init(m.width, m.height, m.pixel, m.pixel, m.db.m_dOriginX, m.db.m_dOriginY, layer,
             interfaceWidth, 0, 1, 0, assemble);
}

TEST(LayerRasterSet, MeshLayersMatchTheExactSection) {
    struct Row {
        const char* name;
        fixtures::Mesh mesh;
        double pixel, layer;
        bool assemble;
    } rows[] = {
        {"box", fixtures::MakeBox(0, 0, 0, 7.3, 4.1, 2), 0.0423, 0.028, true},
        {"box_unassembled", fixtures::MakeBox(0, 0, 0, 7.3, 4.1, 2), 0.0423, 0.028, false},
        {"sphere", fixtures::MakeSphere(0, 0, 6, 6, 96, 48), 0.0423, 0.1, true},
        {"tube", fixtures::MakeTube(0, 0, 5, 3, 0, 4, 40), 0.0423, 0.05, true},
        {"tube_unassembled", fixtures::MakeTube(0, 0, 5, 3, 0, 4, 40), 0.0423, 0.05, false},
        {"ellipsoid", fixtures::MakeEllipsoid(0, 0, 5, 25, 15, 5, 128, 48), 0.0847, 0.08, true},
    };
    for (Row& row : rows) {
        Model m;
        Prepare(m, row.mesh, row.pixel, row.layer);
        // One set for all layers, as a layer loop uses it.
        LayerRasterSet set(nullptr);
        for (int layer = 1; layer < m.layers; layer += std::max(1, m.layers / 17)) {
            SliceSegments segs;
            Cut(m, layer, segs);
            const int segments = segs.SegmentCount();
            InitFor(set, m, layer, 0, row.assemble);
            set.RasterizeLayer(segs, *m.zbuf, 1, 1);
            const double z = std::max(layer, 1) * m.layer - 0.25 * m.db.m_dGridStepZ;
            const double exact = fixtures::SectionArea(row.mesh, z);
            const double perimeter = 2 * std::sqrt(kPi * std::max(exact, 0.0)) * 4;
            EXPECT_NEAR(CountBits(set.ModelBits(), set.Size()) * m.pixel * m.pixel, exact,
                        perimeter * m.pixel + 1e-6)
                << row.name << " layer " << layer;
            if (row.assemble) {
                EXPECT_EQ(segs.Segments(), nullptr) << row.name << ": released once filled";
                EXPECT_TRUE(segs.m_pContours->HasArray()) << row.name;
            } else {
                EXPECT_EQ(segs.SegmentCount(), segments) << row.name << ": segments stay";
                EXPECT_FALSE(segs.m_pContours->HasArray()) << row.name << ": no contours";
            }
            // Mode 1: nothing but the model.
            EXPECT_TRUE(IsEmpty(Copy(set.SecondBits(), set))) << row.name;
            EXPECT_TRUE(IsEmpty(Copy(set.Support(), set))) << row.name;
        }
    }
}

// A pillar carrying a wide slab: below the slab the support is the slab's
// footprint less the pillar's section.
TEST(LayerRasterSet, SupportUnderAnOverhangMatchesTheFootprint) {
    fixtures::Mesh mesh = fixtures::MakeBox(10, 10, 0, 14, 14, 5);
    fixtures::Append(mesh, fixtures::MakeBox(4, 4, 5, 20, 20, 6));
    Model m;
    Prepare(m, mesh, 0.1, 0.1);
    m.zbuf->FillUpper(m.db, m.zbuf->m_Width, m.zbuf->m_Height, m.db.m_dOriginX, m.db.m_dOriginY,
                      m.pixel, m.pixel, m.zbuf->m_pUpper.get());
    struct Row {
        int layer;
        int mode;
        double model, support, second; // mm^2
    } rows[] = {
        {5, 3, 16, 256 - 16, 0},  {20, 3, 16, 256 - 16, 0}, {45, 3, 16, 256 - 16, 0},
        {20, 2, 16, 0, 256 - 16}, {20, 1, 16, 0, 0},        {55, 3, 256, 0, 0},
    };
    LayerRasterSet set(nullptr);
    for (const Row& row : rows) {
        SliceSegments segs;
        m.index->Reset();
        Cut(m, row.layer, segs);
        InitFor(set, m, row.layer, 0, true);
        set.RasterizeLayer(segs, *m.zbuf, row.mode, 1);
        set.DiscardSupport();
        const uint8_t* support = set.GetSupport(segs, *m.zbuf, row.mode);
        const double a = m.pixel * m.pixel, tol = 80 * m.pixel;
        const std::string name =
            "layer " + std::to_string(row.layer) + " mode " + std::to_string(row.mode);
        EXPECT_NEAR(CountBits(set.ModelBits(), set.Size()) * a, row.model, tol) << name;
        EXPECT_NEAR(CountBits(support, set.Size()) * a, row.support, tol) << name;
        EXPECT_NEAR(CountBits(set.SecondBits(), set.Size()) * a, row.second, tol) << name;
        EXPECT_TRUE(IsEmpty(And(Copy(support, set), Copy(set.ModelBits(), set)))) << name;
    }
}

// ---------------------------------------------------------------------------
// The support rule on hand-made Z-buffers.

// One row of pixels drawn as text: the model ('M'), the cells ('#' a column
// reaching above the layer, '.' none) and the support expected.
TEST(LayerRasterSet, NeighbourRuleCases) {
    struct Row {
        const char* name;
        const char* model;
        const char* columns;
        const char* support;
    } rows[] = {
        {"open_right_of_model", "..........M.....", "...........#....", "................"},
        {"column_right_of_model", "..........M.....", "...........##...", "...........##..."},
        {"open_left_of_model", "...........M....", "..........#.....", "................"},
        {"column_left_of_model", "...........M....", ".........##.....", ".........##....."},
        {"between_two_model_pixels", "..........M.M...", "..........###...", "...........#...."},
        {"between_model_and_open", "..........M.M...", "...........##...", "................"},
        {"across_a_byte", ".......M........", "........#.......", "................"},
        {"across_a_byte_with_column", ".......M........", "........##......", "........##......"},
        {"across_a_word", "...............................M................................",
         "................................#...............................",
         "................................................................"},
        {"across_a_word_leftwards",
         "................................M...............................",
         "...............................#................................",
         "................................................................"},
        {"across_a_word_with_column",
         "...............................M................................",
         "................................##..............................",
         "................................##.............................."},
        {"first_pixel_skips_the_tests", ".M..............", "#...............", "#..............."},
        {"last_pixel_skips_the_tests",
         "..............................................................M.",
         "...............................................................#",
         "...............................................................#"},
        {"model_pixel_is_never_support", "....MMMM........", "..##########....",
         "..##....####...."},
    };
    for (const Row& row : rows) {
        const int width = 64, height = 3, layer = 4;
        // Beyond its text a picture row is '.'.
        auto at = [](const char* text, int c) {
            return c < int(std::strlen(text)) ? text[c] : '.';
        };
        auto z = zbuftest::Frame(width, height, 1, 1, 1, 100);
        SliceSegments segs;
        int wanted = 0;
        for (int c = 0; c < width; ++c) {
            if (at(row.model, c) == 'M')
                AddRect(*segs.m_pContours, c, 1, c + 1, 2);
            // A cell equal to the layer index has no column above the layer.
            z->m_pUpper[std::size_t(width) + c] = at(row.columns, c) == '#' ? layer + 1 + c % 3
                                                  : c % 2                   ? layer
                                                                            : 0;
            wanted += at(row.support, c) == '#';
        }
        LayerRasterSet set(nullptr);
        set.Init(width, height, 1, 1, 0, 0, layer, 0, 0, 1, 0, 1);
        set.RasterizeLayer(segs, *z, 3, 0);
        for (int c = 0; c < width; ++c)
            EXPECT_EQ(Bit(set.Support(), width, 1, c), at(row.support, c) == '#')
                << row.name << " column " << c;
        EXPECT_EQ(CountBits(set.Support(), set.Size()), wanted) << row.name;
    }
}

// Random cells around the layer index (with values above 32767, compared
// unsigned) and a model of many small rectangles, against the rule.
// Frames of random cells, and frames whose 32-cell runs mostly hold one value
// (as real height maps do, where the summary of the runs settles them), each
// with and without that summary.
TEST(LayerRasterSet, SupportMatchesTheRuleOnRandomFrames) {
    struct Row {
        const char* name;
        int width, height, layerIndex;
        bool uniformRuns, summarised;
    } rows[] = {
        {"small", 40, 12, 5, false, false},
        {"three_words", 96, 30, 200, false, false},
        {"padded", 70, 25, 0, false, false},
        {"index_above_16_bits", 64, 20, 65536 + 9, false, false},
        {"high_cells", 64, 20, 40000, false, false},
        {"summarised", 96, 30, 200, false, true},
        {"summarised_index_above_16_bits", 64, 20, 65536 + 9, false, true},
        {"uniform_runs", 160, 40, 300, true, false},
        {"uniform_runs_summarised", 160, 40, 300, true, true},
        {"uniform_runs_summarised_layer_0", 130, 40, 0, true, true},
    };
    std::mt19937 rng(12345);
    for (const Row& row : rows) {
        const int width = Padded(row.width);
        auto z = zbuftest::Frame(width, row.height, 1, 1, 1, 70000);
        const uint16_t h = uint16_t(row.layerIndex);
        const uint16_t values[] = {
            0, uint16_t(h - 1), h, uint16_t(h + 1), uint16_t(h + 7), 40000, 65535};
        for (std::size_t run = 0; run < std::size_t(width) * row.height / 32; ++run) {
            const bool mixed = !row.uniformRuns || rng() % 4 == 0;
            const uint16_t value = values[rng() % 7];
            for (std::size_t i = 32 * run; i < 32 * run + 32; ++i)
                z->m_pUpper[i] = mixed ? values[rng() % 7] : value;
        }
        if (row.summarised)
            z->SummariseUpper();
        ASSERT_EQ(z->UpperRunMin() != nullptr, row.summarised) << row.name;
        SliceSegments segs;
        for (int k = 0; k < row.width * row.height / 12; ++k) {
            const int c = int(rng() % row.width), r = int(rng() % row.height);
            AddRect(*segs.m_pContours, c, r, c + 1 + rng() % 3, r + 1 + rng() % 2, rng() % 2);
        }
        LayerRasterSet set(nullptr);
        set.Init(row.width, row.height, 1, 1, 0, 0, row.layerIndex, 0, 0, 1, 0, 0);
        set.RasterizeLayer(segs, *z, 3, 0);
        const Bits want =
            BruteSupport(set.ModelBits(), z->m_pUpper.get(), width, row.height, row.layerIndex);
        const Bits got = Copy(set.Support(), set);
        EXPECT_EQ(got, want) << row.name << ": " << Diff(got, want, width);
        EXPECT_GT(CountBits(set.ModelBits(), set.Size()), 0) << row.name;
        EXPECT_TRUE(IsEmpty(Copy(set.SecondBits(), set))) << row.name;
        // BuildSupport alone writes the same.
        std::memset(set.Support(), 0xA5, set.Size());
        EXPECT_TRUE(set.BuildSupport(*z));
        EXPECT_EQ(Copy(set.Support(), set), want) << row.name;
    }
}

// A wide frame holding a few small parts far apart (one against each side of
// the frame, domes whose columns end at many heights, a part that floats over
// the model, a one-pixel column ending the rows whose next rows start with
// model), with the run summary: one set walked up the layers and back, as a
// slice loop reuses it, gives the rule's support and the plain whole-frame
// mode rules on every layer, whatever the layer before left in its bitmaps.
TEST(LayerRasterSet, SparseTrayFrameMatchesTheRuleOnEveryLayer) {
    const int width = 1024, height = 96, layers = 24;
    auto z = zbuftest::Frame(width, height, 1, 1, 1, 100);
    struct Part {
        int x0, y0, x1, y1, top;
    } parts[] = {{0, 10, 40, 30, 20},
                 {980, 50, 1024, 90, 12},
                 {300, 5, 333, 40, 23},
                 {500, 60, 700, 64, 6},
                 {101, 70, 180, 95, 17},
                 {1023, 40, 1024, 48, 20}, // one pixel wide, at the row's end
                 // One pixel wide at either end of a run of 32 columns, alone in it.
                 {736, 10, 737, 20, 20},
                 {767, 10, 768, 20, 20}};
    for (const Part& part : parts)
        for (int r = part.y0; r < part.y1; ++r)
            for (int c = part.x0; c < part.x1; ++c) {
                // A dome: lower towards the part's edges.
                const int edge =
                    std::min({c - part.x0, part.x1 - 1 - c, r - part.y0, part.y1 - 1 - r});
                z->m_pUpper[std::size_t(r) * width + c] =
                    uint16_t(std::max(part.top - 8 + edge, 1));
            }
    z->SummariseUpper();
    ASSERT_NE(z->UpperStretches(), nullptr);
    LayerRasterSet set(nullptr);
    std::vector<int> walk;
    for (int n = 0; n < layers; ++n)
        walk.push_back(n);
    for (int n = layers - 1; n >= 0; n -= 3)
        walk.push_back(n);
    for (int mode : {3, 2, 1}) {
        for (int n : walk) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " layer " + std::to_string(n));
            SliceSegments segs;
            // The model shrinks with height; one part has none on some layers.
            for (const Part& part : parts) {
                const int inset = n / 3;
                if (part.x1 - part.x0 > 2 * inset + 2 && part.y1 - part.y0 > 2 * inset + 2 &&
                    !(part.top == 12 && n % 5 == 0))
                    AddRect(*segs.m_pContours, part.x0 + inset, part.y0 + inset, part.x1 - inset,
                            part.y1 - inset);
            }
            AddRect(*segs.m_pContours, 420, 20, 460, 30); // floats: no column under it
            // Model at the start of the rows after those the thin part ends.
            AddRect(*segs.m_pContours, 0, 38, 6, 50);
            set.Init(width, height, 1, 1, 0, 0, n, 0, 0, 1, 0, 1);
            set.RasterizeLayer(segs, *z, mode, 0);
            const Bits rule = BruteSupport(set.ModelBits(), z->m_pUpper.get(), width, height, n);
            const Bits support = Copy(set.Support(), set), second = Copy(set.SecondBits(), set);
            if (mode == 1) {
                EXPECT_TRUE(IsEmpty(support));
                EXPECT_TRUE(IsEmpty(second));
            } else if (mode == 2) {
                EXPECT_TRUE(IsEmpty(support));
                EXPECT_EQ(second, rule) << Diff(second, rule, width);
            } else {
                EXPECT_EQ(support, rule) << Diff(support, rule, width);
                EXPECT_TRUE(IsEmpty(second));
            }
            set.DiscardSupport();
            const Bits settled = Copy(set.GetSupport(segs, *z, mode), set);
            EXPECT_EQ(settled, mode == 3 ? rule : Bits(rule.size(), 0));
        }
    }
    // The parts shrunk by a pixel every three layers (those too small left
    // out), and the rule's support from a set given the layer's model.
    auto addShrunk = [&](SliceSegments& segs, int layer) {
        for (const Part& part : parts) {
            const int inset = layer / 3;
            if (part.x1 - part.x0 > 2 * inset + 2 && part.y1 - part.y0 > 2 * inset + 2)
                AddRect(*segs.m_pContours, part.x0 + inset, part.y0 + inset, part.x1 - inset,
                        part.y1 - inset);
        }
    };
    auto expectTheRule = [&](LayerRasterSet& set, SliceSegments& segs, int layer) {
        set.Init(width, height, 1, 1, 0, 0, layer, 0, 0, 1, 0, 1);
        set.RasterizeLayer(segs, *z, 3, 0);
        const Bits rule = BruteSupport(set.ModelBits(), z->m_pUpper.get(), width, height, layer);
        const Bits support = Copy(set.Support(), set);
        EXPECT_EQ(support, rule) << Diff(support, rule, width);
    };
    // Two sets keeping the runs together, as a window's entering layer and
    // current layer do: one a layer above the other, up the layers and down.
    LayerRasterSet entering(nullptr), current(nullptr);
    current.ShareRunWords(entering);
    for (int n : walk) {
        for (int k : {1, 0}) {
            SCOPED_TRACE("shared, layer " + std::to_string(n + k));
            LayerRasterSet& shared = k ? entering : current;
            SliceSegments segs;
            addShrunk(segs, n + k);
            expectTheRule(shared, segs, n + k);
        }
    }
    // The entering layer's set keeps its rule's result for the current
    // layer's set, which takes it over only where the model bits the rule
    // reads are the same. On some layers the current one's model has a pixel
    // more just outside a run the layer cuts through, beside a one-pixel
    // column with open space on its other side: that pixel alone decides
    // whether the column is support.
    LayerRasterSet keeper(nullptr), taker(nullptr);
    taker.ShareRunWords(keeper);
    keeper.CarrySupportTo(taker);
    for (int n : walk) {
        for (int k : {1, 0}) {
            SCOPED_TRACE("carried, layer " + std::to_string(n + k) + (k ? " entering" : ""));
            LayerRasterSet& set = k ? keeper : taker;
            SliceSegments segs;
            addShrunk(segs, n + k);
            if (!k && n % 3 == 1)
                AddRect(*segs.m_pContours, 735, 12, 736, 13);
            if (!k && n % 3 == 2)
                AddRect(*segs.m_pContours, 768, 14, 769, 15);
            expectTheRule(set, segs, n + k);
        }
    }
    // The same model two layers apart (a jump of the walk): the result kept
    // for the lower layer is not the upper one's.
    for (int n : {4, 9, 14}) {
        for (int k : {0, 2}) {
            SCOPED_TRACE("same model, layer " + std::to_string(n + k));
            LayerRasterSet& set = k ? taker : keeper;
            SliceSegments segs;
            for (const Part& part : parts)
                if (part.x1 - part.x0 > 6 && part.y1 - part.y0 > 6)
                    AddRect(*segs.m_pContours, part.x0 + 2, part.y0 + 2, part.x1 - 2, part.y1 - 2);
            expectTheRule(set, segs, n + k);
        }
    }
    // The same model and layer over a height map changed in between (a new
    // summary): the kept result is of the old map.
    SliceSegments segs;
    AddRect(*segs.m_pContours, 40, 12, 60, 20);
    keeper.Init(width, height, 1, 1, 0, 0, 6, 0, 0, 1, 0, 1);
    keeper.RasterizeLayer(segs, *z, 3, 0);
    ASSERT_NE(keeper.Support(), nullptr);
    for (int r = 8; r < 24; ++r)
        for (int c = 30; c < 70; ++c)
            z->m_pUpper[std::size_t(r) * width + c] = 15;
    z->SummariseUpper();
    SliceSegments again;
    AddRect(*again.m_pContours, 40, 12, 60, 20);
    taker.Init(width, height, 1, 1, 0, 0, 6, 0, 0, 1, 0, 1);
    taker.RasterizeLayer(again, *z, 3, 0);
    const Bits rule = BruteSupport(taker.ModelBits(), z->m_pUpper.get(), width, height, 6);
    const Bits support = Copy(taker.Support(), taker);
    EXPECT_EQ(support, rule) << Diff(support, rule, width);
}

// ---------------------------------------------------------------------------
// The modes.

struct ModeFrame {
    static constexpr int kWidth = 64, kHeight = 40, kLayer = 7;
    std::unique_ptr<CZBuffer> z = zbuftest::Frame(kWidth, kHeight, 1, 1, 1, 100);
    SliceSegments segs;
    ModeFrame() {
        // A column over most of the frame, lower than the layer in a notch
        // and at the model's right end.
        zbuftest::Fill(z->m_pUpper.get(), kWidth, 4, 35, 4, 59, kLayer + 3);
        zbuftest::Fill(z->m_pUpper.get(), kWidth, 4, 35, 41, 41, kLayer);
        zbuftest::Fill(z->m_pUpper.get(), kWidth, 30, 35, 10, 30, 2);
        AddRect(*segs.m_pContours, 20, 12, 41, 28);
    }
};

TEST(LayerRasterSet, ModesGiveTheirBitmaps) {
    struct Row {
        const char* name;
        int mode;
        bool withInterface;
        double interfaceWidth;
        bool workBuffer;
        // Expected, from S (the support rule) and B (the model's edge band).
        bool secondIsBandAndSupport, secondIsSupport;
        bool supportIsRule, supportLosesSecond;
        bool copyIsBand;
    } rows[] = {
        {"mode1", 1, true, 3, true, false, false, false, false, false},
        {"mode2", 2, true, 3, false, false, true, false, false, false},
        {"mode3_band", 3, true, 3, true, true, false, true, true, true},
        {"mode3_band_own_scratch", 3, true, 3, false, true, false, true, true, true},
        {"mode3_width0", 3, true, 0, true, false, false, true, false, false},
        {"mode3_no_interface", 3, false, 3, true, false, false, true, false, false},
        {"mode0_support_only", 0, true, 3, true, false, false, true, false, false},
    };
    for (const Row& row : rows) {
        ModeFrame f;
        const int w = ModeFrame::kWidth, h = ModeFrame::kHeight;
        std::vector<uint8_t> work(std::size_t(w) * h, 0xCC);
        LayerRasterSet set(row.workBuffer ? work.data() : nullptr);
        set.Init(w, h, 1, 1, 0, 0, ModeFrame::kLayer, row.interfaceWidth, 0, 1, 0, 1);
        Bits copy(set.Size(), 0x5A);
        set.m_pOutlineCopy = copy.data();
        set.RasterizeLayer(f.segs, *f.z, row.mode, row.withInterface);

        const Bits model = Copy(set.ModelBits(), set);
        ASSERT_EQ(CountBits(model.data(), model.size()), 21 * 16) << row.name;
        const Bits S = BruteSupport(model.data(), f.z->m_pUpper.get(), w, h, ModeFrame::kLayer);
        Bits B(set.Size(), 0);
        ASSERT_TRUE(f.z->EdgeBand(3, 3, model.data(), B.data(), nullptr));
        ASSERT_FALSE(IsEmpty(S));
        ASSERT_FALSE(IsEmpty(AndNot(S, B))) << "some support lies beyond the band";

        const Bits zero(set.Size(), 0);
        const Bits wantSecond = row.secondIsBandAndSupport ? And(B, S)
                                : row.secondIsSupport      ? S
                                                           : zero;
        const Bits second = Copy(set.SecondBits(), set);
        EXPECT_EQ(second, wantSecond) << row.name << ": " << Diff(second, wantSecond, w);
        // The copy is taken before the mode rule: the whole band, or nothing.
        EXPECT_EQ(copy, row.copyIsBand ? B : zero) << row.name;
        // The support the set built along the way (the cache).
        const Bits cached = Copy(set.Support(), set);
        EXPECT_EQ(cached, row.supportIsRule ? S : zero) << row.name;
        // The caller drops it and asks again: the mode rule applies.
        set.DiscardSupport();
        EXPECT_EQ(set.Support(), nullptr);
        const Bits support = Copy(set.GetSupport(f.segs, *f.z, row.mode), set);
        const Bits wantSupport = !row.supportIsRule       ? zero
                                 : row.supportLosesSecond ? AndNot(S, wantSecond)
                                                          : S;
        EXPECT_EQ(support, wantSupport) << row.name << ": " << Diff(support, wantSupport, w);
        // Settling the support a fresh rasterisation built gives the same.
        LayerRasterSet settled(row.workBuffer ? work.data() : nullptr);
        settled.Init(w, h, 1, 1, 0, 0, ModeFrame::kLayer, row.interfaceWidth, 0, 1, 0, 1);
        settled.RasterizeLayer(f.segs, *f.z, row.mode, row.withInterface);
        settled.SettleSupport(row.mode);
        EXPECT_EQ(Copy(settled.Support(), settled), wantSupport) << row.name;
        EXPECT_EQ(Copy(settled.SecondBits(), settled), wantSecond) << row.name;
        // Asked again, the cache answers.
        std::memset(set.Support(), 0x11, set.Size());
        EXPECT_EQ(set.GetSupport(f.segs, *f.z, row.mode)[0], 0x11) << row.name;
        EXPECT_EQ(Copy(set.ModelBits(), set), model) << row.name;
    }
}

// The band lies along the model's edge on both sides: the outline copy holds
// both sides, the second bitmap the outer side where there is support.
TEST(LayerRasterSet, InterfaceBandFollowsTheModelEdge) {
    const int w = 64, h = 64;
    const double band = 4;
    auto z = zbuftest::Frame(w, h, 1, 1, 1, 100);
    zbuftest::Fill(z->m_pUpper.get(), w, 0, h - 1, 0, w - 1, 50);
    SliceSegments segs;
    AddRect(*segs.m_pContours, 22, 20, 42, 44);
    LayerRasterSet set(nullptr);
    set.Init(w, h, 1, 1, 0, 0, 3, band, 0, 1, 0, 1);
    Bits copy(set.Size(), 0);
    set.m_pOutlineCopy = copy.data();
    set.RasterizeLayer(segs, *z, 3, 1);
    // Distance from a pixel centre to the nearest centre of the other kind.
    auto distance = [&](int r, int c, bool toModel) {
        double best = 1e9;
        for (int rr = 0; rr < h; ++rr)
            for (int cc = 0; cc < w; ++cc)
                if (Bit(set.ModelBits(), w, rr, cc) == toModel)
                    best = std::min(best, std::hypot(rr - r, cc - c));
        return best;
    };
    int outside = 0, inside = 0;
    for (int r = 1; r < h - 1; ++r)
        for (int c = 1; c < w - 1; ++c) {
            const bool isModel = Bit(set.ModelBits(), w, r, c);
            const double d = distance(r, c, !isModel);
            const bool inCopy = Bit(copy.data(), w, r, c);
            const bool inSecond = Bit(set.SecondBits(), w, r, c);
            if (d <= band - 1) {
                EXPECT_TRUE(inCopy) << r << "," << c;
                EXPECT_EQ(inSecond, !isModel) << r << "," << c;
            }
            if (d > band + 1) {
                EXPECT_FALSE(inCopy) << r << "," << c;
                EXPECT_FALSE(inSecond) << r << "," << c;
            }
            outside += inSecond;
            inside += inCopy && isModel;
        }
    EXPECT_GT(outside, 4 * 20 * (band - 1));
    EXPECT_GT(inside, 4 * 16 * (band - 1));
}

TEST(LayerRasterSet, ZBufferOnAnotherGridLeavesNoSupportAndNoBand) {
    struct Row {
        const char* name;
        int zWidth, zHeight;
        bool upper;
    } rows[] = {
        {"narrower", 64, 40, true}, {"wider", 128, 40, true},        {"taller", 96, 41, true},
        {"shorter", 96, 12, true},  {"no_upper_map", 96, 40, false},
    };
    for (const Row& row : rows) {
        for (int mode : {2, 3}) {
            auto z = zbuftest::Frame(row.zWidth, row.zHeight, 1, 1, 1, 100);
            zbuftest::Fill(z->m_pUpper.get(), row.zWidth, 0, row.zHeight - 1, 0, row.zWidth - 1,
                           50);
            if (!row.upper)
                z->m_pUpper.reset();
            SliceSegments segs;
            AddRect(*segs.m_pContours, 20, 10, 40, 30);
            LayerRasterSet set(nullptr);
            set.Init(70, 40, 1, 1, 0, 0, 2, 3, 0, 1, 0, 1);
            set.RasterizeLayer(segs, *z, mode, 1);
            const std::string name = std::string(row.name) + " mode " + std::to_string(mode);
            EXPECT_EQ(CountBits(set.ModelBits(), set.Size()), 400) << name;
            EXPECT_TRUE(IsEmpty(Copy(set.Support(), set))) << name;
            EXPECT_TRUE(IsEmpty(Copy(set.SecondBits(), set))) << name;
            EXPECT_FALSE(set.BuildSupport(*z)) << name;
            set.DiscardSupport();
            EXPECT_TRUE(IsEmpty(Copy(set.GetSupport(segs, *z, mode), set))) << name;
        }
    }
}

// ---------------------------------------------------------------------------
// Contours and segments.

TEST(LayerRasterSet, ContoursAndSegmentsOfTheLayer) {
    struct Row {
        const char* name;
        bool assemble;
        bool asSegments; // a mesh cut (segments) or an SLC layer (contours)
        bool withHole;
        int pixels;
        bool segmentsAfter, contoursAfter;
    } rows[] = {
        {"cut_assembled", true, true, false, 12 * 8, false, true},
        {"cut_unassembled", false, true, false, 12 * 8, true, false},
        {"cut_with_hole_assembled", true, true, true, 12 * 8 - 4 * 2, false, true},
        {"cut_with_hole_unassembled", false, true, true, 12 * 8 - 4 * 2, true, false},
        {"slc_assembled", true, false, false, 12 * 8, false, true},
        {"slc_unassembled", false, false, false, 12 * 8, true, true},
        {"slc_with_hole", false, false, true, 12 * 8 - 4 * 2, true, true},
    };
    for (const Row& row : rows) {
        auto z = zbuftest::Frame(32, 20, 1, 1, 1, 100);
        SliceSegments segs;
        if (row.asSegments) {
            AddRectSegments(segs, 4, 5, 16, 13);
            if (row.withHole)
                AddRectSegments(segs, 12, 8, 8, 10); // x reversed: runs clockwise
        } else {
            AddRect(*segs.m_pContours, 4, 5, 16, 13);
            if (row.withHole)
                AddRect(*segs.m_pContours, 8, 8, 12, 10, false);
        }
        LayerRasterSet set(nullptr);
        set.Init(20, 20, 1, 1, 0, 0, 0, 0, 0, 1, 0, row.assemble);
        set.RasterizeLayer(segs, *z, 1, 1);
        EXPECT_EQ(CountBits(set.ModelBits(), set.Size()), row.pixels) << row.name;
        EXPECT_EQ(segs.Segments() != nullptr, row.segmentsAfter) << row.name;
        EXPECT_EQ(segs.m_pContours->HasArray(), row.contoursAfter) << row.name;
        if (row.asSegments && row.assemble) {
            ASSERT_EQ(segs.m_pContours->Count(), row.withHole ? 2 : 1) << row.name;
            EXPECT_EQ(segs.m_pContours->At(0)->m_nOrientation, 1) << row.name;
            if (row.withHole) {
                EXPECT_EQ(segs.m_pContours->At(1)->m_nOrientation, 0) << row.name;
            }
        }
        // The layer filled again (the same height asked twice) gives the same.
        const Bits first = Copy(set.ModelBits(), set);
        set.Init(20, 20, 1, 1, 0, 0, 0, 0, 0, 1, 0, row.assemble);
        set.RasterizeLayer(segs, *z, 1, 1);
        EXPECT_EQ(Copy(set.ModelBits(), set), first) << row.name;
    }
}

// ---------------------------------------------------------------------------
// The outline ring.

struct OutlineRow {
    const char* name;
    bool asSegments, assemble;
    bool dropSupport; // no support bitmap when the outline is added
    double interfaceWidth;
};

// A 10 mm square grown by 3 mm: the ring between it and the model less the
// band, where there is support; the cut keeps what it needs to be filled again.
void CheckOutline(const OutlineRow& row) {
    const double pixel = 0.5, d = 3;
    const int w = 96, h = 100;
    auto z = zbuftest::Frame(w, h, pixel, pixel, 0.1, 100);
    zbuftest::Fill(z->m_pUpper.get(), w, 0, h - 1, 0, w - 1, 40);
    zbuftest::Fill(z->m_pUpper.get(), w, 0, h - 1, 0, 40, 3); // low on the left: no support
    SliceSegments segs;
    if (row.asSegments)
        AddRectSegments(segs, 20, 20, 30, 30);
    else
        AddRect(*segs.m_pContours, 20, 20, 30, 30);
    LayerRasterSet set(nullptr);
    set.Init(w, h, pixel, pixel, 0, 0, 5, row.interfaceWidth, 0, 1, 0, row.assemble);
    set.RasterizeLayer(segs, *z, 3, 1);
    const Bits modelBefore = Copy(set.ModelBits(), set);
    set.DiscardSupport();
    set.GetSupport(segs, *z, 3);
    if (row.dropSupport)
        set.DiscardSupport();
    const Bits model = Copy(set.ModelBits(), set), second = Copy(set.SecondBits(), set);
    const Bits support = Copy(set.Support(), set);
    Bits out(set.Size(), 0);
    SetBit(out.data(), w, 2, 3); // bits already there stay
    const Bits outBefore = out;
    set.AddOutlineSupport(pixel, pixel, 0, 0, 1, segs, out.data(), float(d));

    Bits grown(set.Size(), 0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const double x = (c + 0.5) * pixel, y = (r + 0.5) * pixel;
            if (x > 20 - d && x <= 30 + d && y > 20 - d && y <= 30 + d)
                SetBit(grown.data(), w, r, c);
        }
    Bits mask = AndNot(AndNot(grown, model), second);
    if (!row.dropSupport)
        mask = And(mask, support);
    Bits wantOut = outBefore;
    for (std::size_t i = 0; i < wantOut.size(); ++i)
        wantOut[i] |= mask[i];
    EXPECT_EQ(out, wantOut) << row.name << ": " << Diff(out, wantOut, w);
    EXPECT_GT(CountBits(mask.data(), mask.size()), 100) << row.name;
    if (!row.dropSupport) {
        EXPECT_EQ(Copy(set.Support(), set), AndNot(support, mask)) << row.name;
    } else {
        EXPECT_EQ(set.Support(), nullptr) << row.name;
    }
    EXPECT_EQ(segs.Segments(), nullptr) << row.name;
    EXPECT_EQ(segs.SegmentCount(), 0) << row.name;
    EXPECT_EQ(segs.EdgeCount(), 0) << row.name;
    EXPECT_EQ(segs.m_pOffsetContours->Count(), 0) << row.name;
    ASSERT_TRUE(segs.m_pContours->HasArray()) << row.name;
    // The layer can still be filled again from what the cut kept.
    LayerRasterSet again(nullptr);
    again.Init(w, h, pixel, pixel, 0, 0, 5, row.interfaceWidth, 0, 1, 0, row.assemble);
    again.RasterizeLayer(segs, *z, 3, 1);
    EXPECT_EQ(Copy(again.ModelBits(), again), modelBefore) << row.name;
}

TEST(LayerRasterSet, OutlineSupportIsTheGrownSquareLessModelAndBand) {
    const OutlineRow rows[] = {
        {"contours", false, true, false, 1},
        {"assembled_cut", true, true, false, 1},
        {"no_support_bitmap", false, true, true, 1},
        {"no_band", false, true, false, 0},
    };
    for (const OutlineRow& row : rows)
        CheckOutline(row);
}

// A cut filled without assembly has no contours of its own: the outline is
// still made from its segments, and after the outline has released them the
// layer can still be filled from the contours.
TEST(LayerRasterSet, UnassembledCutGetsItsOutlineAndCanBeFilledAgain) {
    CheckOutline({"unassembled_cut", true, false, false, 1});
}

// ---------------------------------------------------------------------------
// One set over many layers.

TEST(LayerRasterSet, InitAgainReusesTheBitmapsAndRestartsTheFillRule) {
    fixtures::TempDir tmp;
    setenv("TMPDIR", tmp.Root().c_str(), 1);
    auto z = zbuftest::Frame(32, 24, 1, 1, 1, 100);
    zbuftest::Fill(z->m_pUpper.get(), 32, 0, 23, 0, 31, 9);
    // Two nested squares running the same way: solid under the smart rule, a
    // hole under even-odd.
    auto nested = [](SliceSegments& s) {
        AddRect(*s.m_pContours, 2, 2, 22, 22);
        AddRect(*s.m_pContours, 8, 8, 14, 14);
    };
    LayerRasterSet set(nullptr);
    set.Init(30, 24, 1, 1, 0, 0, 4, 0, 0, 1, 0, 0);
    const uint8_t* model = set.ModelBits();
    const uint8_t* support = set.Support();
    {
        SliceSegments outside; // fills nothing: the model raster falls back
        AddRect(*outside.m_pContours, 100, 100, 120, 120);
        set.RasterizeLayer(outside, *z, 3, 0);
        EXPECT_EQ(set.ModelSmart(), 0);
        EXPECT_EQ(CountBits(set.Support(), set.Size()), 32 * 24);
    }
    {
        // Within the same layer's set the fallback stays.
        SliceSegments s;
        nested(s);
        set.RasterizeLayer(s, *z, 3, 0);
        EXPECT_EQ(CountBits(set.ModelBits(), set.Size()), 20 * 20 - 6 * 6);
    }
    {
        // The next layer starts afresh, on the same bitmaps.
        set.Init(30, 24, 1, 1, 0, 0, 12, 0, 0, 1, 0, 0);
        EXPECT_EQ(set.ModelSmart(), 1);
        EXPECT_EQ(set.ModelBits(), model);
        EXPECT_EQ(set.Support(), support);
        EXPECT_TRUE(IsEmpty(Copy(set.ModelBits(), set)));
        EXPECT_TRUE(IsEmpty(Copy(set.Support(), set)));
        SliceSegments s;
        nested(s);
        set.RasterizeLayer(s, *z, 3, 0);
        EXPECT_EQ(CountBits(set.ModelBits(), set.Size()), 20 * 20);
        EXPECT_TRUE(IsEmpty(Copy(set.Support(), set))) << "layer 12 is above every column";
    }
    {
        // A discarded support is back after Init.
        set.DiscardSupport();
        set.Init(30, 24, 1, 1, 0, 0, 4, 0, 0, 1, 0, 0);
        ASSERT_NE(set.Support(), nullptr);
        EXPECT_TRUE(IsEmpty(Copy(set.Support(), set)));
    }
    {
        // Another frame size gets bitmaps of its own size.
        set.Init(70, 30, 1, 1, 0, 0, 4, 0, 0, 1, 0, 0);
        EXPECT_EQ(set.Width(), 96);
        EXPECT_EQ(set.Size(), 96 * 30 / 8);
        SliceSegments s;
        nested(s);
        auto wide = zbuftest::Frame(96, 30, 1, 1, 1, 100);
        zbuftest::Fill(wide->m_pUpper.get(), 96, 0, 29, 0, 95, 9);
        set.RasterizeLayer(s, *wide, 3, 0);
        EXPECT_EQ(CountBits(set.ModelBits(), set.Size()), 20 * 20);
        EXPECT_EQ(CountBits(set.Support(), set.Size()), 96 * 30 - 20 * 20);
    }
    unsetenv("TMPDIR");
}

// A mesh walked layer by layer through one reused set gives exactly what a
// fresh set per layer gives.
TEST(LayerRasterSet, ReusedSetMatchesFreshSets) {
    fixtures::Mesh mesh = fixtures::MakeSphere(4, 4, 4, 4, 48, 24);
    Model m;
    Prepare(m, mesh, 0.05, 0.1);
    m.zbuf->FillUpper(m.db, m.zbuf->m_Width, m.zbuf->m_Height, m.db.m_dOriginX, m.db.m_dOriginY,
                      m.pixel, m.pixel, m.zbuf->m_pUpper.get());
    std::vector<uint8_t> work(std::size_t(m.zbuf->m_Width) * m.height);
    LayerRasterSet reused(work.data());
    for (int layer = 0; layer < m.layers; layer += 3) {
        SliceSegments a, b;
        Cut(m, layer, a);
        Cut(m, layer, b);
        InitFor(reused, m, layer, 0.2, true);
        reused.RasterizeLayer(a, *m.zbuf, 3, 1);
        reused.DiscardSupport();
        reused.GetSupport(a, *m.zbuf, 3);
        LayerRasterSet fresh(nullptr);
        InitFor(fresh, m, layer, 0.2, true);
        fresh.RasterizeLayer(b, *m.zbuf, 3, 1);
        fresh.DiscardSupport();
        fresh.GetSupport(b, *m.zbuf, 3);
        EXPECT_EQ(Copy(reused.ModelBits(), reused), Copy(fresh.ModelBits(), fresh)) << layer;
        EXPECT_EQ(Copy(reused.SecondBits(), reused), Copy(fresh.SecondBits(), fresh)) << layer;
        EXPECT_EQ(Copy(reused.Support(), reused), Copy(fresh.Support(), fresh)) << layer;
    }
}

TEST(LayerRasterSet, FramesTooLargeToHoldThrowOutOfMemory) {
    struct Row {
        const char* name;
        int width, height;
    } rows[] = {
        {"both_huge", 1 << 30, 1 << 30},
        {"width_near_the_limit", 0x7FFFFFF0, 16},
        {"tall", 64, 0x7FFFFFFF},
    };
    for (const Row& row : rows) {
        LayerRasterSet set(nullptr);
        EXPECT_THROW(set.Init(row.width, row.height, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1), std::bad_alloc)
            << row.name;
        EXPECT_EQ(set.Size(), 0) << row.name;
        // What is left is an empty set that fills nothing and stays whole.
        auto z = zbuftest::Frame(32, 4, 1, 1, 1, 10);
        SliceSegments segs;
        AddRect(*segs.m_pContours, 1, 1, 3, 3);
        set.RasterizeLayer(segs, *z, 3, 1);
        EXPECT_FALSE(set.BuildSupport(*z)) << row.name;
    }
    // Negative sizes make an empty frame.
    LayerRasterSet empty(nullptr);
    empty.Init(-5, -5, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1);
    EXPECT_EQ(empty.Size(), 0);
}

} // namespace

} // namespace layer_raster_set_test
