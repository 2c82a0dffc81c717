// A model that a placement does not keep is prepared for its footprint alone;
// what the placement reads of it (the footprint plane, its rectangle, the
// model's top, the content rectangles of every millimetre of height, the
// parts above a pocket) must be what the whole preparation of the same
// model gives. The whole preparation (a placement that keeps the models) is
// the oracle, row by row: Debian's own meshes where the system has them,
// meshes made here (one large enough that its preparation runs in parts on
// several threads), under plain, mirrored and scaled and turned placements,
// with and without thickening.
#include "pack/LayoutModels.h"

#include "MeshFixtures.h"
#include "TrayFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace footprint_preparation_test {

namespace {

struct MeshRow {
    std::string name;
    std::string path; // empty: made in the test
    fixtures::Mesh mesh;
    bool large = false; // in two of the rows only: its whole preparation is slow
};

struct PlacementRow {
    const char* name;
    float matrix[16]; // row vectors, as the tray gives it
};

// A placement standing the model in the middle of the tray: `m` then a move
// so that the model's box is at (40, 30) with its bottom on the floor.
void Stand(const std::string& path, float* matrix) {
    CModelBoxes boxes;
    ModelSource source;
    source.path = path;
    QxMatrix m;
    std::copy_n(matrix, 16, m.Data());
    double box[6];
    std::string error;
    ASSERT_TRUE(boxes.Box(source, m, box, error)) << error;
    matrix[12] += float(40 - box[0]);
    matrix[13] += float(30 - box[2]);
    matrix[14] += float(-box[4]);
}

void ExpectSame(const LayoutProjection& whole, const LayoutProjection& footprint,
                const std::string& row) {
    ASSERT_TRUE(whole.prepared) << row << ": " << whole.error;
    ASSERT_TRUE(footprint.prepared) << row << ": " << footprint.error;
    EXPECT_EQ(footprint.width, whole.width) << row;
    EXPECT_EQ(footprint.rows, whole.rows) << row;
    EXPECT_TRUE(footprint.plane == whole.plane) << row << ": the footprint planes differ";
    EXPECT_EQ(footprint.rect.left, whole.rect.left) << row;
    EXPECT_EQ(footprint.rect.top, whole.rect.top) << row;
    EXPECT_EQ(footprint.rect.right, whole.rect.right) << row;
    EXPECT_EQ(footprint.rect.bottom, whole.rect.bottom) << row;
    EXPECT_EQ(footprint.top, whole.top) << row;
    ASSERT_EQ(footprint.heights.size(), whole.heights.size()) << row;
    for (std::size_t mm = 0; mm < whole.heights.size(); ++mm) {
        const PixelRect &a = whole.heights[mm], &b = footprint.heights[mm];
        EXPECT_TRUE(a.left == b.left && a.top == b.top && a.right == b.right &&
                    a.bottom == b.bottom)
            << row << ": the content at " << mm << " mm differs";
    }
    EXPECT_EQ(footprint.high, whole.high) << row;
    EXPECT_TRUE(footprint.highPlane == whole.highPlane) << row << ": the parts above differ";
    // Something was drawn: a plane of zeros would pass any comparison.
    EXPECT_NE(std::count(whole.plane.begin(), whole.plane.end(), uint8_t(0)),
              std::ptrdiff_t(whole.plane.size()))
        << row << ": an empty footprint";
}

} // namespace

TEST(FootprintPreparation, PlacementReadsWhatTheWholePreparationGives) {
    fixtures::TempDir dir;
    std::vector<MeshRow> meshes;
    for (const char* path : {"/usr/share/doc/admesh/examples/block.stl",
                             "/usr/share/openscad/testdata/scad/misc/bad-stl-wing.stl",
                             "/usr/share/openscad/testdata/scad/misc/bad-stl-tardis.stl",
                             "/usr/share/openscad/testdata/scad/misc/bad-stl-pcbvicebar.stl",
                             "/usr/share/openscad/testdata/stl/adns2610_dev_circuit_inv.stl",
                             "/usr/share/openscad/testdata/scad/3D/features/import.stl"})
        if (std::filesystem::is_regular_file(path))
            meshes.push_back({std::filesystem::path(path).filename().string(), path, {}});
    // More than twice 65536 triangles: the preparation's loops run in parts.
    meshes.push_back({"sphere", "", fixtures::MakeSphere(0, 0, 0, 18, 270, 260), true});
    meshes.push_back({"tube", "", fixtures::MakeTube(0, 0, 12, 7, 0, 25, 48)});
    fixtures::Mesh towers = fixtures::MakeBox(0, 0, 0, 30, 6, 2);
    fixtures::Append(towers, fixtures::MakeBox(0, 0, 0, 4, 6, 14));
    fixtures::Append(towers, fixtures::MakeEllipsoid(22, 3, 8, 5, 3, 6, 40, 30));
    meshes.push_back({"towers", "", towers});
    for (MeshRow& m : meshes)
        if (m.path.empty()) {
            m.path = dir.Path(m.name + ".stl");
            fixtures::WriteFile(m.path, fixtures::BinaryStl(m.mesh));
        }
    ASSERT_GE(meshes.size(), 3u);

    const float c = std::cos(0.52f), s = std::sin(0.52f);
    const PlacementRow placements[] = {
        {"as it lies", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"mirrored", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"scaled and turned",
         {1.3f * c, 1.3f * s, 0, 0, -0.8f * s, 0.8f * c, 0, 0, 0, 0, 1.1f, 0, 0, 0, 0, 1}},
    };
    MainFrame_Var plain = LayoutRecord(trayfixtures::Record(), kDefaultLayoutDpi);
    MainFrame_Var thick = plain;
    for (int k = 0; k < 4; ++k) {
        thick.thickening_model[k] = 0.6f;
        thick.thickening_supp[k] = 1.2f;
    }
    const struct {
        const char* name;
        const MainFrame_Var* record;
    } records[] = {{"plain", &plain}, {"thickened", &thick}};

    int row = 0;
    for (const auto& r : records)
        for (const PlacementRow& p : placements) {
            const bool large = row++ % 3 == 0;
            std::vector<LayoutNode> nodes;
            std::vector<const MeshRow*> used;
            for (const MeshRow& m : meshes) {
                if (m.large && !large)
                    continue;
                used.push_back(&m);
                LayoutNode n;
                n.source.path = m.path;
                n.source.name = m.name;
                std::copy_n(p.matrix, 16, n.source.matrix);
                Stand(m.path, n.source.matrix);
                n.label = m.name;
                nodes.push_back(n);
            }
            const std::vector<char> prepare(nodes.size(), 1);
            std::vector<LayoutProjection> whole, footprint;
            std::vector<std::unique_ptr<CModel>> kept;
            // A pocket 2 mm high: the parts above it are rendered too.
            ASSERT_TRUE(PrepareProjections(nodes, prepare, *r.record, SliceComposeSettings{}, 200,
                                           2, 0, 0, true, {}, whole, &kept, 2.0f));
            ASSERT_TRUE(PrepareProjections(nodes, prepare, *r.record, SliceComposeSettings{}, 200,
                                           2, 0, 0, true, {}, footprint, nullptr, 2.0f));
            for (std::size_t i = 0; i < nodes.size(); ++i)
                ExpectSame(whole[i], footprint[i],
                           std::string(r.name) + ", " + p.name + ", " + used[i]->name);
        }
}

} // namespace footprint_preparation_test
