// The slice manager from loading to a prepared model: placement against exact
// boxes and admesh, the failure and cancel contract, second set-ups, the
// queries of sizes and volumes, and models prepared at once on two threads.
#include "SliceMgr.h"
#include "SlicerRecord.h"

#include "MeshFixtures.h"
#include "PixelOffsetter.h"
#include "PrepProgress.h"
#include "SlcWriter.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/HeldMeshes.h"
#include "SolidSlicer/ProcessState.h"
#include "ZBuffer.h"
#include "platform/Debug.h"

#include "PixOffset/PixOffset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace slice_mgr_test {

namespace {

// Root the model rows append their paths to. Each row starts with its own slash, so this constant
// must not end in one.
const std::string kOpenScad = "/usr/share/openscad";
// The default frame in mm: pixels of 25.4 / 600 = 0.0423 in x and 25.4 / 300 = 0.0847 in y, layers
// of 0.028. The pixel is twice as long in y as in x, so a mix-up of the axes shows in the expected
// sizes.
constexpr double kPx = 25.4 / 600, kPy = 25.4 / 300, kT = 0.028;

// Tests that call this without arguments are tied to kPx, kPy and kT; those that pass their own
// steps usually want coarse pixels to keep the height maps small.
SliceProperties Props(double px = kPx, double py = kPy, double t = kT) {
    return fixtures::Props(px, py, t);
}

// The caller's matrix (column-major): scale, then translation.
std::array<float, 16> Matrix(double tx = 0, double ty = 0, double tz = 0) {
    // With the defaults this is the identity. The diagonal stays 1: a test that wants scaling sets
    // ScaleX, ScaleY and ScaleZ in the record, not here.
    std::array<float, 16> m{};
    m[0] = m[5] = m[10] = m[15] = 1;
    m[12] = float(tx), m[13] = float(ty), m[14] = float(tz);
    return m;
}

// Column-major: turned about x by `turnX` degrees, then about z by `turnZ`,
// mirrored in x where asked, moved by (tx, ty, tz).
std::array<float, 16> TurnedMatrix(double turnZ, double turnX, bool mirror, double tx, double ty,
                                   double tz) {
    const double a = turnZ * M_PI / 180, b = turnX * M_PI / 180;
    // Both tables are written row by row for column vectors. The product rz * rx therefore turns a
    // point about x first and about z second.
    const double rz[3][3] = {
        {std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}};
    const double rx[3][3] = {
        {1, 0, 0}, {0, std::cos(b), -std::sin(b)}, {0, std::sin(b), std::cos(b)}};
    // Takes the translation and the closing 1 from Matrix; the loops below overwrite only the 3 x
    // 3 part.
    std::array<float, 16> m = Matrix(tx, ty, tz);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += rz[i][k] * rx[k][j];
            // Row i of column j lies at 4 * j + i. Negating column 0 flips the mesh's own x before
            // the turns and the move. Without turns and with tx = 30, a sphere spanning x 3 to 21
            // lands on 30 - 21 = 9 to 30 - 3 = 27.
            m[std::size_t(4 * j + i)] = float(j == 0 && mirror ? -sum : sum);
        }
    return m;
}

// Wraps an in-memory mesh in a database without going through a file. The caller owns the result
// and hands it to PrepareModel, so each preparation needs a database of its own.
std::unique_ptr<Database> Db(const fixtures::Mesh& mesh) {
    auto db = std::make_unique<Database>(1);
    fixtures::Load(*db, mesh);
    return db;
}

// A 10 x 6 x 4 mm box placed at (5, 5, 0), fully prepared.
int PrepareBox(CSliceMgr& mgr, SliceProperties& p, int& layers) {
    // The box lands on x 5 to 15, y 5 to 11 and z 0 to 4. The caller's record is passed by pointer
    // and gets the slicing rectangle written into it.
    return mgr.PrepareModel(Db(fixtures::MakeBox(0, 0, 0, 10, 6, 4)), layers,
                            Matrix(5, 5, 0).data(), &p, 100, 0, 0, 200, true, false, false, 0, 0,
                            0);
}

// Lower and upper bound in pairs: x, x, y, y, z, z. The bounds of axis k are at 2 * k and 2 * k +
// 1.
struct Bounds6 {
    double v[6];
};

// The order of the six arguments fixes the order in Bounds6, on which the indices of every bounds
// check here depend.
Bounds6 BoundsOf(CSliceMgr& mgr) {
    Bounds6 b;
    mgr.GetModelBounds(b.v[0], b.v[1], b.v[2], b.v[3], b.v[4], b.v[5]);
    return b;
}

using fixtures::RunAdmesh;

// The cancel flag and the source of held meshes belong to the process, not to a manager. The reset
// runs on both sides of a test because one may end with such state still set, as the cancel test
// does with its flag. GoogleTest makes a new fixture for each test, so m_Dir is not shared between
// them.
class SliceMgrTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProcessStateForTests(); }
    void TearDown() override { ResetProcessStateForTests(); }
    fixtures::TempDir m_Dir;
};

} // namespace

// Pins the values a manager has before any model is given to it, and that the queries answer with
// zero or null instead of needing a model.
TEST_F(SliceMgrTest, FreshManagerHoldsTheConstructorState) {
    CSliceMgr mgr;
    EXPECT_EQ(mgr.GetLastSliceType(), -1);
    EXPECT_EQ(mgr.m_SliceMode, 3);
    EXPECT_TRUE(mgr.m_Rebuild);
    EXPECT_EQ(mgr.m_CurLayer, -5);
    // The indices divisible by 5 are 0, 5, 10 and 15, the diagonal: a new manager holds the
    // identity.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(mgr.GetMatrix()[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    EXPECT_EQ(mgr.GetNumTriangles(), 0);
    EXPECT_EQ(mgr.GetZBuffer(), nullptr);
    EXPECT_EQ(mgr.GetCoatBuffer(0), nullptr);
    const Bounds6 b = BoundsOf(mgr);
    for (double v : b.v)
        EXPECT_EQ(v, 0.0);
}

// Boxes placed by a matrix and the record's scale: the bounds, layer count and
// slicing rectangle follow from the geometry alone.
TEST_F(SliceMgrTest, PlacedBoxesHaveTheirExactBoundsAndRectangle) {
    struct Row {
        const char* name;
        double x0, y0, z0, x1, y1, z1; // the mesh
        double tx, ty, tz;             // caller matrix translation
        double sx, sy, sz;             // record scale
        bool full;
        double thicken;
        double expectMinZ; // placed bottom
    };
    // Worked rows: the scaled box keeps its corner (2, 3, 1) and grows to x 22 and z 1 + 5 * 0.5 =
    // 3.5. The preview box would span z -3 to 1 and is lifted to span 1 to 5; only a preview is
    // treated this way, a full preparation below the tray is refused in other tests.
    const Row rows[] = {
        {"unit cube", 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, true, 0, 0},
        {"moved box", 0, 0, 0, 10, 5, 3, 10, 20, 5, 1, 1, 1, true, 0, 5},
        {"scaled about its corner", 2, 3, 1, 12, 8, 6, 0, 0, 0, 2, 1, 0.5, true, 0, 1},
        {"preview below the tray is lifted", 0, 0, 0, 4, 4, 4, 0, 0, -3, 1, 1, 1, false, 0, 1},
        {"thickened frame", 0, 0, 0, 6, 6, 2, 1, 1, 0, 1, 1, 1, true, 0.5, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SliceProperties p = Props();
        p.ScaleX = r.sx, p.ScaleY = r.sy, p.ScaleZ = r.sz;
        p.ThickenModelX = p.ThickenModelY = float(r.thicken);
        // The matrix is kept in a named variable because only a bare pointer to it is passed on.
        const auto m = Matrix(r.tx, r.ty, r.tz);
        CSliceMgr mgr;
        int layers = 0;
        ASSERT_EQ(mgr.PrepareModel(Db(fixtures::MakeBox(r.x0, r.y0, r.z0, r.x1, r.y1, r.z1)),
                                   layers, m.data(), &p, 100, 0, 0, 200, r.full, false, false, 0, 0,
                                   0),
                  1)
            << mgr.Reason();
        // The scale does not touch the lower corner: scaling is about the mesh's own corner, so
        // the translation alone moves it.
        const double minX = r.x0 + r.tx, minY = r.y0 + r.ty;
        const double ex = (r.x1 - r.x0) * r.sx, ey = (r.y1 - r.y0) * r.sy,
                     ez = (r.z1 - r.z0) * r.sz;
        const double want[6] = {minX, minX + ex, minY, minY + ey, r.expectMinZ, r.expectMinZ + ez};
        // Half of each snapping step: kPx in x, kPy / 2 in y and kT in z. Rounding to the nearest
        // grid point moves a bound by no more than that; the 1e-6 below leaves room for floating
        // point error.
        const double tol[6] = {kPx / 2, kPx / 2, kPy / 4, kPy / 4, kT / 2, kT / 2};
        const Bounds6 b = BoundsOf(mgr);
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(b.v[k], want[k], tol[k] + 1e-6) << "bound " << k;
        // Layers count from the tray, not from the bottom of the model. The moved box has its top
        // near 8 mm: 8 / 0.028 = 285.7, plus 1.49 and cut to an integer gives 287, though the box
        // itself is only 3 mm high.
        EXPECT_EQ(layers, int(b.v[5] / kT + 1.49));
        // The margin is the thickening rounded to whole pixels. For 0.5 mm that is int(11.81 +
        // 0.5) = 12 pixels in x and int(5.91 + 0.5) = 6 in y, both 0.508 mm.
        const double ax = kPx * int(r.thicken / kPx + 0.5), ay = kPy * int(r.thicken / kPy + 0.5);
        EXPECT_NEAR(p.OriginX, b.v[0] - ax, 1e-9);
        EXPECT_NEAR(p.OriginY, b.v[2] - ay, 1e-9);
        // The caller's record gets the width the geometry needs, with the margin on both sides and
        // not rounded up to a word.
        EXPECT_EQ(p.Width, int(std::ceil((b.v[1] - b.v[0] + 2 * ax) / kPx)));
        EXPECT_EQ(p.Height, int(std::ceil((b.v[3] - b.v[2] + 2 * ay) / kPy)));
        EXPECT_EQ(mgr.GetWidth(), p.Width);
        // The manager's own record is the padded one: the unit cube needs about 24 pixels, and its
        // row is kept at a multiple of 32. Code that steps through rows of a buffer must use this
        // width, not GetWidth().
        EXPECT_EQ(mgr.Props().Width % 32, 0);
        EXPECT_FLOAT_EQ(mgr.GetThickening(), float(r.thicken));
        EXPECT_EQ(mgr.GetNumSlices(), layers);
        // Volume of the placed box, exact up to the grid snapping.
        EXPECT_NEAR(mgr.GetModelVolume(), ex * ey * ez,
                    2 * (ey * ez * kPx + ex * ez * kPy / 2 + ex * ey * kT));
    }
}

// Real files, moved onto the tray: bounds and volume agree with admesh.
TEST_F(SliceMgrTest, RealModelsAgreeWithAdmesh) {
    struct Row {
        const char* model;
        double volumeTolerance; // relative
    };
    // The tolerance is relative to the volume admesh reports; the models differ in how much of
    // them the grid rounds away.
    const Row rows[] = {
        {"/testdata/manual/issue214/cube2.stl", 0.01},
        {"/testdata/scad/3D/features/import.stl", 0.02},
        {"/regression/stlexport/stl-export-expected.stl", 0.02},
        {"/testdata/stl/adns2610_dev_circuit_inv.stl", 0.02},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.model);
        const std::string path = kOpenScad + r.model;
        // A missing model ends the test here, so that it is not mistaken for a failure to load.
        ASSERT_TRUE(std::filesystem::exists(path));
        const fixtures::AdmeshReport a = RunAdmesh(path);
        // A negative volume would make the relative tolerance below negative, and no result could
        // pass it.
        ASSERT_GE(a.volume, 0);
        // Moves the lower corner of the model to (5, 7, 0), wherever the file has it, so a full
        // preparation finds it on the tray.
        const double shift[3] = {5 - a.min[0], 7 - a.min[1], -a.min[2]};
        const auto m = Matrix(shift[0], shift[1], shift[2]);
        SliceProperties p = Props();
        CSliceMgr mgr;
        int layers = 0;
        ASSERT_EQ(mgr.LoadMeshModel(path.c_str(), layers, m.data(), &p, true, 200), 1)
            << mgr.Reason();
        const Bounds6 b = BoundsOf(mgr);
        // Half a snapping step for each axis, as for the boxes, plus 1e-4 mm of slack because the
        // expected values come from another program's report.
        const double tol[3] = {kPx / 2 + 1e-4, kPy / 4 + 1e-4, kT / 2 + 1e-4};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(b.v[2 * k], a.min[k] + shift[k], tol[k]) << "axis " << k;
            EXPECT_NEAR(b.v[2 * k + 1], a.max[k] + shift[k], tol[k]) << "axis " << k;
        }
        EXPECT_NEAR(mgr.GetModelVolume(), a.volume, r.volumeTolerance * a.volume);
        ASSERT_NE(mgr.GetZBuffer(), nullptr);
    }
}

// A file whose mesh the application holds is placed straight from that mesh
// onto the slicing grid; the preparation of a copy of it (the database a
// read gives, moved, turned and snapped step by step) is the oracle. Both
// must leave the same record, matrix, grid points, triangles with their
// normals and upper map, or fail alike: turned, mirrored, lifted, scaled and
// shifted placements, a mesh whose small triangles the grid collapses, and
// placements the steps refuse.
TEST_F(SliceMgrTest, HeldMeshIsPlacedAsItsCopyIs) {
    // One placement: the mesh, the grid it is snapped to, the matrix as turns, mirror and shift,
    // and the scale and shift of the record. The matrix and the record are kept apart because both
    // roads must apply them in the same order to agree bit for bit.
    struct Row {
        const char* name;
        fixtures::Mesh mesh;
        double px, py, t;
        bool full;
        double turnZ, turnX; // degrees
        bool mirror;
        double tx, ty, tz;
        double scaleX, scaleY, scaleZ; // the record's
        bool baseShift;
        bool collapses; // the grid collapses some of the triangles
    };
    // Radius 9 about (12, 12, 12), so z runs from 3 to 21: a tz of -3 sets it on the tray and one
    // of -40 puts it wholly below. Its facets shrink towards the poles, where a grid step can
    // swallow them.
    const fixtures::Mesh sphere = fixtures::MakeSphere(12, 12, 12, 9, 160, 80);
    const fixtures::Mesh box = fixtures::MakeBox(0, 0, 0, 10, 6, 4);
    // A box with a triangle of no area along its bottom edge, which the grid
    // keeps: its normal is the degenerate mark, turned as any other (a
    // preview keeps the normals as placed; a full preparation reuses their
    // words).
    fixtures::Mesh sliver = box;
    // The three new points lie on one line and get their own indices, even where they fall on a
    // box corner. The triangle goes in last, so the check at the end of the loop finds it as the
    // last one of the database.
    const int first = int(sliver.vertices.size());
    sliver.vertices.insert(sliver.vertices.end(), {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}});
    sliver.triangles.push_back({first, first + 1, first + 2});
    // Three rows must be refused: 10 mm on a 1e-4 mm grid needs 100,000 steps, a full preparation
    // does not lift a sphere at z -37 to -19, and pixels of size 0 give no grid. Their collapses
    // flag is false because a refused mesh has lost no triangles.
    const Row rows[] = {
        {"box_moved", box, kPx, kPy, kT, true, 0, 0, false, 5, 5, 0, 1, 1, 1, false, false},
        {"sphere_fine_pixels", sphere, kPx, kPy, kT, true, 0, 0, false, 3, 4, -3, 1, 1, 1, false,
         true},
        {"sphere_coarse_pixels_turned", sphere, 0.6, 0.45, 0.3, true, 33, 0, false, 20, 2, -2.5, 1,
         1, 1, false, true},
        {"sphere_tilted_preview", sphere, 0.5, 0.5, 0.2, false, 10, 25, false, 1, 1, -4, 1, 1, 1,
         false, true},
        {"sphere_mirrored", sphere, 0.4, 0.3, 0.1, true, 0, 0, true, 30, 1, -3, 1, 1, 1, false,
         true},
        {"preview_lifted_off_below_the_tray", sphere, 0.5, 0.5, 0.2, false, 0, 0, false, 0, 0, -40,
         1, 1, 1, false, true},
        {"record_scaled", sphere, 0.35, 0.35, 0.15, true, 15, 0, false, 2, 3, -3, 1.3, 0.7, 1.1,
         false, true},
        {"record_base_shift", box, 0.3, 0.3, 0.1, true, 0, 0, false, 5, 5, 0, 1.2, 1.2, 1.2, true,
         false},
        {"box_on_a_grid_too_fine", box, 1e-4, 1e-4, 1e-4, true, 0, 0, false, 5, 5, 0, 1, 1, 1,
         false, false},
        {"full_below_the_tray", sphere, 0.5, 0.5, 0.2, true, 0, 0, false, 0, 0, -40, 1, 1, 1, false,
         false},
        {"sliver_preview", sliver, 0.2, 0.2, 0.1, false, 20, 0, false, 8, 5, 0, 1, 1, 1, false,
         false},
        {"record_without_pixels", box, 0, 0, 0.1, true, 0, 0, false, 5, 5, 0, 1, 1, 1, false,
         false},
    };
    // What a preparation leaves behind, copied out of the manager. The defaults matter: when both
    // roads refuse a model, the fields that are not filled compare as equal.
    struct Outcome {
        int result = 0, layers = 0;
        std::string reason;
        SliceProperties record;
        std::vector<float> transform;
        int32_t vertices = 0, triangles = 0, capacity = 0;
        std::string grid, faces;
        double frame[5] = {0, 0, 0, 0, 0};
        std::vector<uint16_t> upper;
    };
    const auto outcome = [](CSliceMgr& mgr, int result, int layers, const SliceProperties& p) {
        Outcome o;
        o.result = result, o.layers = layers, o.reason = mgr.Reason(), o.record = p;
        o.transform.assign(mgr.GetTansformMatrix(), mgr.GetTansformMatrix() + 16);
        // A failed load may leave no database at all, so the pointer is tested before the counts
        // are read.
        if (const Database* db = mgr.GetDatabase()) {
            // A refused model keeps its mesh as read.
            EXPECT_FALSE(db->HasDeferredTake());
            o.vertices = db->m_nVertices, o.triangles = db->m_nTriangles;
        }
        // The arrays are read only after a success, when the mesh exists in grid form alone and
        // the float vertices are gone.
        if (const Database* db = mgr.GetDatabase(); result == 1 && db) {
            EXPECT_TRUE(db->m_pGridVertices && !db->m_pVertices);
            o.capacity = db->m_nTriangleCapacity;
            // Copied as raw bytes, so that equality means the same bits in every point and, below,
            // in every triangle with its normal.
            o.grid.assign(reinterpret_cast<const char*>(db->m_pGridVertices.get()),
                          sizeof(GridVertex) * std::size_t(db->m_nVertices));
            o.faces.assign(reinterpret_cast<const char*>(db->m_pTriangles.get()),
                           sizeof(Triangle) * std::size_t(db->m_nTriangles));
            // Origin and steps belong to the comparison: equal grid points on different steps
            // would be different geometry.
            const double frame[5] = {db->m_dOriginX, db->m_dOriginY, db->m_dGridStepX,
                                     db->m_dGridStepY, db->m_dGridStepZ};
            std::copy_n(frame, 5, o.frame);
        }
        // Previews are among the rows, so the upper map is copied only where one exists; elsewhere
        // the vector stays empty.
        if (const CZBuffer* z = mgr.GetZBuf(); result == 1 && z && z->m_pUpper)
            o.upper.assign(z->m_pUpper.get(),
                           z->m_pUpper.get() + std::size_t(z->m_Width) * std::size_t(z->m_Height));
        return o;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = m_Dir.Path(std::string(r.name) + ".stl");
        // The file holds the same mesh as the arrays below, under the path the source answers for.
        fixtures::WriteFile(path, fixtures::BinaryStl(r.mesh));
        // The held form is two flat arrays, x y z for each point and three indices for each
        // triangle. HeldMesh only points into them, so they must live until both roads are done.
        std::vector<float> points;
        for (const Vertex& v : r.mesh.vertices)
            points.insert(points.end(), {v.x, v.y, v.z});
        std::vector<int32_t> corners;
        for (const auto& t : r.mesh.triangles)
            corners.insert(corners.end(), t.begin(), t.end());
        // Stands in for the application. From here until the source is cleared, any read of this
        // path can be answered from the arrays; returning false for other paths says that no mesh
        // is held for them.
        SetHeldMeshSource([&](const std::string& asked, HeldMesh& mesh) {
            if (asked != path)
                return false;
            mesh.vertices = points.data();
            mesh.vertexCount = int32_t(r.mesh.vertices.size());
            mesh.corners = corners.data();
            mesh.facetCount = int32_t(r.mesh.triangles.size());
            return true;
        });
        std::array<float, 16> m = TurnedMatrix(r.turnZ, r.turnX, r.mirror, r.tx, r.ty, r.tz);
        SliceProperties record = Props(r.px, r.py, r.t);
        record.ScaleX = r.scaleX, record.ScaleY = r.scaleY, record.ScaleZ = r.scaleZ;
        // Set after the scale so that one row has both: its box is scaled by 1.2 and also shifted
        // by the record.
        if (r.baseShift) {
            record.BaseShift = 1;
            record.BaseShiftX = 0.4f, record.BaseShiftY = -0.3f, record.BaseShiftZ = 0.2f;
        }
        // The preparation writes into the record it is given. Each road needs its own copy of the
        // same start, or the second would begin from the first one's results.
        SliceProperties held = record, copied = record;
        CSliceMgr road, copy;
        int heldLayers = 0, copiedLayers = 0;
        // The road under test: the load finds the held mesh by its path and places it without a
        // database copy made first.
        const int heldResult =
            road.LoadMeshModel(path.c_str(), heldLayers, m.data(), &held, r.full, 200);
        auto db = std::make_unique<Database>(1);
        // The oracle: the same path read into a database of its own, then prepared step by step.
        // It has to run while the source is still set, since the count checked next is that of the
        // held mesh.
        ASSERT_EQ(db->ReadModelMesh(path.c_str()), Database::kRead);
        ASSERT_EQ(db->m_nTriangles, int32_t(r.mesh.triangles.size())) << "the held mesh, copied";
        const int copiedResult =
            copy.PrepareModel(std::move(db), copiedLayers, m.data(), &copied, 100.0f, 0, 0, 200,
                              r.full, false, false, 0, 0, 0);
        // The source captures this round's arrays and path by reference, so it is removed before
        // they go out of scope.
        SetHeldMeshSource({});
        const Outcome o = outcome(road, heldResult, heldLayers, held);
        const Outcome c = outcome(copy, copiedResult, copiedLayers, copied);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.reason, c.reason);
        EXPECT_EQ(o.layers, c.layers);
        // Compares the whole record byte by byte, including whatever fields the preparation wrote
        // back, so a new field is covered without a change here.
        EXPECT_EQ(std::memcmp(&o.record, &c.record, sizeof(SliceProperties)), 0);
        EXPECT_EQ(o.transform, c.transform);
        EXPECT_EQ(o.vertices, c.vertices);
        EXPECT_EQ(o.triangles, c.triangles);
        EXPECT_TRUE(o.grid == c.grid) << "grid points";
        EXPECT_TRUE(o.faces == c.faces) << "triangles and their normals";
        // Compares the bits, not the values: a step that differs in its last place would fail.
        EXPECT_EQ(std::memcmp(o.frame, c.frame, sizeof o.frame), 0);
        EXPECT_TRUE(o.upper == c.upper) << "upper map";
        if (std::string(r.name) == "sliver_preview") {
            ASSERT_EQ(o.triangles, int32_t(r.mesh.triangles.size()));
            const Triangle& last = road.GetDatabase()->m_pTriangles[o.triangles - 1];
            // A unit normal has components of at most 1, so the sum could not pass about 1.41. The
            // turn of 20 degrees about z spreads the huge mark over x and y, hence the sum of
            // both.
            EXPECT_GT(std::fabs(last.nx) + std::fabs(last.ny), 1e9) << "the mark, turned";
        }
        if (r.collapses) {
            // The dropped triangles are never copied: no room is kept for them.
            EXPECT_LT(o.triangles, int32_t(r.mesh.triangles.size()));
            EXPECT_EQ(o.capacity, o.triangles);
        }
        // The expected result is read from the row's name: "full_below", "too_fine" and
        // "without_pixels" must fail, the others must succeed. Renaming a row can change what is
        // expected of it.
        EXPECT_EQ(o.result, std::string(r.name).starts_with("full_below") ||
                                    std::string(r.name).ends_with("too_fine") ||
                                    std::string(r.name).ends_with("without_pixels")
                                ? 0
                                : 1);
    }
}

// A footprint's placement of a held mesh leaves the triangles' normals to
// their first reader: the fills that choose triangles by facing, the volumes,
// a move, a copy of the model. Each sees the very words a copy of the mesh
// placed the usual way holds, and the held arrays stay alive while the
// normals wait for them, even once the host has let go of its mesh.
TEST_F(SliceMgrTest, FootprintNormalsWaitForTheirFirstReader) {
    // The ways the waiting normals can be asked for first. Each row takes one, because after the
    // first reader they are written and a second would prove nothing.
    enum class Reader { kVolume, kBands, kMove, kCopy };
    struct Row {
        const char* name;
        // A plain function pointer, so the lambdas in the rows may capture nothing.
        void (*edit)(SliceProperties&);
        bool mirror;
        Reader first;
        bool waits; // nothing in the preparation itself reads them
    };
    const auto none = [](SliceProperties&) {};
    // Widths for both bands GetBandVolumes answers for, each different, so that a mix-up of up,
    // down and side would change the volumes.
    const auto bands = [](SliceProperties& p) {
        p.InterfWidthX = 0.1f, p.InterfWidthZUp = 0.05f, p.InterfWidthZDown = 0.07f;
        p.FineOutlineXY = 0.04f, p.FineOutlineZ = 0.03f;
    };
    // The band widths alone leave the normals waiting. Limits on the face angles and style 1 make
    // the preparation itself choose triangles by facing, so in those rows the normals are already
    // written when it returns.
    const Row rows[] = {
        {"volume", none, false, Reader::kVolume, true},
        {"bands_mirrored", bands, true, Reader::kBands, true},
        {"moved", none, false, Reader::kMove, true},
        {"copied_mirrored", none, true, Reader::kCopy, true},
        {"support_thickened_under_overhangs",
         [](SliceProperties& p) {
             p.ThickenSupportX = p.ThickenSupportY = 0.3f;
             p.MaxVertAngle = 60;
         },
         false, Reader::kVolume, false},
        {"vertical_walls_thickened_mirrored",
         [](SliceProperties& p) {
             p.ThickenModelX = p.ThickenModelY = 0.2f;
             p.MinVertAngle = 30;
         },
         true, Reader::kVolume, false},
        {"style_1",
         [](SliceProperties& p) {
             p.Style = 1;
             p.ThickenModelX = p.ThickenModelY = 0.2f;
             p.InterfWidthX = 0.1f, p.InterfWidthZUp = 0.05f, p.InterfWidthZDown = 0.07f;
         },
         false, Reader::kBands, false},
    };
    const fixtures::Mesh sphere = fixtures::MakeSphere(12, 12, 12, 9, 96, 48);
    const double exact = fixtures::Volume(sphere);
    // Both arrays in one object, so that a single shared pointer keeps them alive together.
    struct Arrays {
        std::vector<float> points;
        std::vector<int32_t> corners;
    };
    // Reads the triangle memory directly, which does not write waiting normals. Call it only after
    // a reader or WriteNormals has done so.
    const auto faces = [](const CSliceMgr& mgr) {
        const Database& db = *mgr.GetDatabase();
        return std::string(reinterpret_cast<const char*>(db.m_pTriangles.get()),
                           sizeof(Triangle) * std::size_t(db.m_nTriangles));
    };
    // Takes a copy of the map, so it can be compared after the manager has changed; a manager
    // without a map gives an empty vector.
    const auto upper = [](const CSliceMgr& mgr) {
        const CZBuffer* z = mgr.GetZBuf();
        if (!z || !z->m_pUpper)
            return std::vector<uint16_t>();
        return std::vector<uint16_t>(z->m_pUpper.get(),
                                     z->m_pUpper.get() +
                                         std::size_t(z->m_Width) * std::size_t(z->m_Height));
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = m_Dir.Path(std::string(r.name) + ".stl");
        fixtures::WriteFile(path, fixtures::BinaryStl(sphere));
        // Shared with the database through mesh.keep below; in the test above the arrays simply
        // outlive the preparation instead.
        auto arrays = std::make_shared<Arrays>();
        for (const Vertex& v : sphere.vertices)
            arrays->points.insert(arrays->points.end(), {v.x, v.y, v.z});
        for (const auto& t : sphere.triangles)
            arrays->corners.insert(arrays->corners.end(), t.begin(), t.end());
        // Captures the pointer by reference, so the source sees when the host has dropped its
        // arrays and then answers that it holds nothing.
        SetHeldMeshSource([&](const std::string& asked, HeldMesh& mesh) {
            if (asked != path || !arrays)
                return false;
            mesh.vertices = arrays->points.data();
            mesh.vertexCount = int32_t(sphere.vertices.size());
            mesh.corners = arrays->corners.data();
            mesh.facetCount = int32_t(sphere.triangles.size());
            // Hands over a share in the arrays. Without it the waiting normals would later be
            // computed from freed memory, once the host has let go.
            mesh.keep = arrays;
            return true;
        });
        // Turned about z and x (normals turned by a full matrix), mirrored in
        // x where asked, lifted onto the tray.
        std::array<float, 16> m = TurnedMatrix(20, 15, r.mirror, r.mirror ? 40 : 4, 3, 0);
        SliceProperties record = Props(0.1, 0.1, 0.05);
        r.edit(record);
        SliceProperties held = record, copied = record;
        CSliceMgr road, usual;
        // Has to be set before the preparation, on both managers: the comparison is between two
        // footprint preparations and not between a footprint and a full one.
        road.SetFootprintOnly(true);
        usual.SetFootprintOnly(true);
        int heldLayers = 0, copiedLayers = 0;
        ASSERT_EQ(road.LoadMeshModel(path.c_str(), heldLayers, m.data(), &held, true, 200), 1)
            << road.Reason();
        auto db = std::make_unique<Database>(1);
        // The usual road reads the held mesh into a database of its own, which has its normals at
        // once; that is why nothing is pending on this side below.
        ASSERT_EQ(db->ReadModelMesh(path.c_str()), Database::kRead);
        ASSERT_EQ(usual.PrepareModel(std::move(db), copiedLayers, m.data(), &copied, 100.0f, 0, 0,
                                     200, true, false, false, 0, 0, 0),
                  1)
            << usual.Reason();
        // The host lets go: what still waits holds the arrays alone.
        SetHeldMeshSource({});
        // Drops the test's own share. From now on only a database whose normals still wait can
        // keep the arrays alive, so a reader that relied on the host would use freed memory here.
        arrays.reset();
        // Checked before any query, as the first one that needs the normals would write them.
        EXPECT_EQ(road.GetDatabase()->NormalsPending(), r.waits);
        EXPECT_FALSE(usual.GetDatabase()->NormalsPending());
        EXPECT_EQ(heldLayers, copiedLayers);
        EXPECT_EQ(std::memcmp(&held, &copied, sizeof held), 0) << "the record written back";
        EXPECT_TRUE(upper(road) == upper(usual)) << "the height map";
        // One reader runs on both managers. The results are compared with EXPECT_EQ, without a
        // tolerance, because equal words summed in the same order give the same bits.
        switch (r.first) {
        case Reader::kVolume: {
            const double v = road.GetModelVolume();
            EXPECT_EQ(v, usual.GetModelVolume());
            EXPECT_NEAR(v, exact, 0.01 * exact);
            break;
        }
        case Reader::kBands: {
            double fine = 0, usualFine = 0;
            // The interface volume is returned and the fine outline comes back through the first
            // argument. The range 0 to 30 mm covers the whole turned sphere, whose top is near
            // 23.7 mm.
            const double interface = road.GetBandVolumes(fine, 0, 30);
            EXPECT_EQ(interface, usual.GetBandVolumes(usualFine, 0, 30));
            EXPECT_EQ(fine, usualFine);
            // Keeps the equality above from passing with two zeros.
            EXPECT_GT(interface, 0.0);
            break;
        }
        case Reader::kMove: {
            // A plain translation in place of the turned placement, so the facing has to be worked
            // out again after the normals were still waiting.
            const std::array<float, 16> moved = Matrix(9, 8, 1);
            ASSERT_EQ(road.ApplyMatrix(moved.data()), 1) << road.Reason();
            ASSERT_EQ(usual.ApplyMatrix(moved.data()), 1) << usual.Reason();
            break;
        }
        case Reader::kCopy: {
            // The copy is the first reader of its source: the check after the switch expects the
            // source's normals to be written too, not only those of the copy.
            CSliceMgr roadCopy, usualCopy;
            ASSERT_EQ(roadCopy.CopyModel(road), 1) << roadCopy.Reason();
            ASSERT_EQ(usualCopy.CopyModel(usual), 1) << usualCopy.Reason();
            EXPECT_TRUE(faces(roadCopy) == faces(usualCopy)) << "the copy's triangles";
            EXPECT_TRUE(upper(roadCopy) == upper(usualCopy)) << "the copy's height map";
            EXPECT_EQ(roadCopy.GetModelVolume(), usualCopy.GetModelVolume());
            break;
        }
        }
        EXPECT_FALSE(road.GetDatabase()->NormalsPending()) << "written by the first reader";
        // The byte comparison reads the triangles directly. EXPECT does not stop the test, so this
        // makes the comparison meaningful even if the check before it has failed.
        road.GetDatabase()->WriteNormals();
        EXPECT_TRUE(faces(road) == faces(usual)) << "triangles and their normals";
    }
}

// A sphere's prepared volume against the signed tetrahedra of its mesh, and
// the Z-buffer column against both.
TEST_F(SliceMgrTest, SphereVolumeAgreesWithSignedTetrahedra) {
    // Radius 10 about (20, 20, 10): it touches the tray at z = 0 and ends at 20, and a full
    // preparation accepts it without a move.
    const fixtures::Mesh sphere = fixtures::MakeSphere(20, 20, 10, 10, 64, 32);
    // The volume of the faceted mesh, a little less than the 4189 of a true sphere, so the
    // tolerance covers only the grid and not the facets.
    const double exact = fixtures::Volume(sphere);
    SliceProperties p = Props();
    CSliceMgr mgr;
    int layers = 0;
    ASSERT_EQ(mgr.PrepareModel(Db(sphere), layers, Matrix().data(), &p, 100, 0, 0, 200, true, false,
                               false, 0, 0, 0),
              1)
        << mgr.Reason();
    EXPECT_NEAR(mgr.GetModelVolume(), exact, 0.005 * exact);
    // A range wider than the model, 0 to 100 against a height of 20, must give the whole volume.
    EXPECT_NEAR(mgr.GetVolumeBetween(0, 100), exact, 0.005 * exact);
    float out = 0;
    // The column under the upper half of a sphere holds the sphere plus the
    // support under its lower half: between the sphere and its cylinder.
    const double column = mgr.GetSupportVolume(out, 0, 0);
    // For a true sphere the column is a half ball on a cylinder of height 10: 2094 + 3142 = 5236
    // cubic mm. The limits are the sphere, about 4189, and the full cylinder with 2 percent added,
    // about 6409.
    EXPECT_GT(column, exact);
    EXPECT_LT(column, M_PI * 100 * 20 * 1.02);
    // A range that lies wholly below the tray holds nothing.
    EXPECT_EQ(mgr.GetSupportVolume(out, -5, -1), 0.0);
}

// Every failure ends with 0 and a reason, and leaves a manager that can be
// deleted; nothing crashes or hangs.
TEST_F(SliceMgrTest, BadModelsAndRecordsFailWithAReason) {
    // One refusal. Exactly one of file and mesh is in use: the file decides whether LoadMeshModel
    // or PrepareModel is called.
    struct Row {
        const char* name;
        std::string file;               // empty: a mesh is handed over
        fixtures::Mesh mesh;            // used when file is empty
        void (*edit)(SliceProperties&); // changes to the record
        const char* reason;             // part of the reason
    };
    const std::string missing = m_Dir.Path("none.stl");
    const std::string garbage =
        fixtures::WriteFile(m_Dir.Path("garbage.stl"), std::string("solid x\nfacet oops\n"));
    fixtures::Mesh nanBox = fixtures::MakeBox(0, 0, 0, 1, 1, 1);
    // One bad coordinate in an otherwise good box is enough: the refusal must not depend on the
    // whole mesh being broken.
    nanBox.vertices[0].x = std::nanf("");
    auto none = [](SliceProperties&) {};
    // The empty reason of the empty file is found in any text, so that row asks only that some
    // reason is given. The oversized box needs 3000 / 0.0423, about 70,900 steps in x.
    const Row rows[] = {
        {"missing file", missing, {}, none, "read model file"},
        {"not an STL file", garbage, {}, none, "model file"},
        {"empty file", kOpenScad + "/testdata/stl/empty.stl", {}, none, ""},
        {"no layer thickness", "", fixtures::MakeBox(0, 0, 0, 1, 1, 1),
         [](SliceProperties& p) { p.LayerThickness = 0; }, "layer thickness"},
        {"larger than the grid", "", fixtures::MakeBox(0, 0, 0, 3000, 10, 10), none, "too large"},
        {"coordinates not finite", "", nanBox, none, "not finite"},
        {"hostile thickening", "", fixtures::MakeBox(0, 0, 0, 1, 1, 1),
         [](SliceProperties& p) { p.ThickenModelX = 1e7f; }, "too large"},
        {"below the tray", "", fixtures::MakeBox(0, 0, -5, 5, 5, -4), none, "below the tray"},
        // An outline band past the offsetter's limits: the model is refused
        // instead of being printed without its offsets.
        {"offsetter refuses its band", "", fixtures::MakeBox(0, 0, 0, 2, 2, 1),
         [](SliceProperties& p) {
             p.OffsetEdge0 = 50;
             p.OffsetEdge1 = 0.1f, p.OffsetEdge2 = 0.2f, p.OffsetEdge4 = 0.1f;
         },
         "offsetter"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SliceProperties p = Props();
        r.edit(p);
        // On the heap for each row, so its destructor runs straight after the refusal and a
        // half-built manager is also torn down.
        auto mgr = std::make_unique<CSliceMgr>();
        int layers = 7;
        const auto m = Matrix();
        const int result =
            r.file.empty() ? mgr->PrepareModel(Db(r.mesh), layers, m.data(), &p, 100, 0, 0, 200,
                                               true, false, false, 0, 0, 0)
                           : mgr->LoadMeshModel(r.file.c_str(), layers, m.data(), &p, true, 200);
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(mgr->Reason().empty());
        EXPECT_NE(mgr->Reason().find(r.reason), std::string::npos) << mgr->Reason();
        // No height map may be left after a failure, or a caller could slice a model that was
        // refused.
        EXPECT_EQ(mgr->GetZBuffer(), nullptr);
        // Only a load from a file is checked for this; nothing is said here of a mesh the caller
        // handed over.
        if (!r.file.empty()) {
            EXPECT_EQ(mgr->GetDatabase(), nullptr);
        }
    }
}

// Cancelling has two cases: a flag raised before the load, which must always end in 0, and one
// raised at an uncertain moment of a running preparation, where either outcome is correct.
TEST_F(SliceMgrTest, CancelBeforeAndDuringPreparationEndsWithZero) {
    const std::string path = fixtures::WriteFile(
        m_Dir.Path("box.stl"), fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 5, 5, 5)));
    SetCancel(true);
    {
        CSliceMgr mgr;
        SliceProperties p = Props();
        int layers = 0;
        EXPECT_EQ(mgr.LoadMeshModel(path.c_str(), layers, Matrix().data(), &p, true, 200), 0);
        // The first nine characters are the word itself; text after it may vary.
        EXPECT_EQ(mgr.Reason().substr(0, 9), "cancelled");
        EXPECT_EQ(mgr.GetDatabase(), nullptr);
    }
    // The flag stays up until someone lowers it; without this the second part would be cancelled
    // before it began.
    SetCancel(false);
    // A large model on a thread, cancelled while it prepares: it stops soon.
    const fixtures::Mesh big = fixtures::MakeSphere(100, 100, 50, 50, 400, 200);
    // Manager, record and result live outside the thread, which uses them by reference. Nothing
    // reads the manager before the join.
    CSliceMgr mgr;
    SliceProperties p = Props();
    std::atomic<int> result{-1};
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
        int layers = 0;
        result = mgr.PrepareModel(Db(big), layers, Matrix().data(), &p, 100, 0, 0, 200, true, false,
                                  false, 0, 0, 0);
    });
    // Long enough for the preparation to have begun on a usual machine, but nothing guarantees it,
    // hence the two branches at the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SetCancel(true);
    worker.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A loose limit against a hang, not a measure of speed. The time includes building the
    // database, as the clock starts before the thread.
    EXPECT_LT(seconds, 30.0);
    if (result == 0) {
        EXPECT_EQ(mgr.Reason().substr(0, 9), "cancelled");
    } else {
        EXPECT_EQ(result, 1); // finished before the flag was seen
    }
}

// A copy counts the cover layers once and gets the same height maps.
TEST_F(SliceMgrTest, CopyModelCountsCoverLayersOnce) {
    SliceProperties p = Props();
    p.CoverLayers = 3;
    CSliceMgr a;
    int layers = 0;
    ASSERT_EQ(a.PrepareModel(Db(fixtures::MakeTube(10, 10, 6, 3, 0, 4, 48)), layers,
                             Matrix(2, 3, 0).data(), &p, 100, 0, 0, 200, true, false, false, 0, 0,
                             0),
              1);
    // The count PrepareModel gives leaves the cover layers out, while the manager's own includes
    // them. Adding them again in the copy would give layers + 6.
    EXPECT_EQ(a.GetNumSlices(), layers + 3);
    CSliceMgr b;
    ASSERT_EQ(b.CopyModel(a), 1) << b.Reason();
    EXPECT_EQ(b.GetNumSlices(), a.GetNumSlices());
    ASSERT_NE(b.GetZBuffer(), nullptr);
    const std::size_t cells = std::size_t(a.Props().Width) * a.Props().Height;
    // A cell is a 16-bit height, so the length in bytes is twice the number of cells.
    EXPECT_EQ(std::memcmp(a.GetZBuffer(), b.GetZBuffer(), cells * 2), 0);
    EXPECT_NEAR(b.GetModelVolume(), a.GetModelVolume(), 1e-9);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a.GetMatrix()[i], b.GetMatrix()[i]);
    // The target already holds a model here: copying from a manager without one has to fail with a
    // reason all the same.
    CSliceMgr empty;
    EXPECT_EQ(b.CopyModel(empty), 0);
    EXPECT_FALSE(b.Reason().empty());
}

// A fully prepared mesh keeps other data in two words of every normal; a
// copy and a new frame prepare it again from its true facing. With support
// limited by the slope of the faces the height maps depend on it: a copy
// gives the first maps again, and a new frame gives what a fresh preparation
// with the new record gives, but for the few cells where the placed mesh's
// grid differs from the file's coordinates.
TEST_F(SliceMgrTest, CopiesAndNewFramesPrepareFromTheTrueFacing) {
    // The plain row has no limit on the angle and is the control. The others make the support, or
    // the thickened vertical walls, depend on the facing.
    struct Row {
        const char* name;
        float maxVertAngle, minVertAngle, thickenModel;
    } rows[] = {
        {"plain", 0, 0, 0},
        {"support_under_flat_faces_only", 30, 0, 0},
        {"steep_faces_in_the_vertical_map", 0, 40, 0.2f},
    };
    // The size comes from the manager's padded record, the width the rows are stored with.
    const auto heights = [](const CSliceMgr& mgr) {
        const std::size_t cells = std::size_t(mgr.Props().Width) * mgr.Props().Height;
        return std::vector<uint16_t>(mgr.GetZBuffer(), mgr.GetZBuffer() + cells);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SliceProperties p = Props(0.1, 0.1, 0.1);
        // The support is thickened in all rows, so that the choice of supported faces leaves a
        // wide trace in the height map.
        p.ThickenSupportX = p.ThickenSupportY = 0.6f;
        p.ThickenModelX = p.ThickenModelY = row.thickenModel;
        p.MaxVertAngle = row.maxVertAngle;
        p.MinVertAngle = row.minVertAngle;
        // Centred on the origin and moved by 8 each way, so it floats from z 2 to 14 and has
        // support below it.
        const fixtures::Mesh sphere = fixtures::MakeSphere(0, 0, 0, 6, 64, 32);
        const auto prepare = [&](CSliceMgr& mgr, SliceProperties& record) {
            int layers = 0;
            return mgr.PrepareModel(Db(sphere), layers, Matrix(8, 8, 8).data(), &record, 100, 0, 0,
                                    200, true, false, false, 0, 0, 0);
        };
        CSliceMgr a;
        // The preparation writes the frame into pa. The untouched p remains as the start for the
        // fresh preparation further down.
        SliceProperties pa = p;
        ASSERT_EQ(prepare(a, pa), 1) << a.Reason();

        CSliceMgr b;
        ASSERT_EQ(b.CopyModel(a), 1) << b.Reason();
        EXPECT_EQ(heights(b), heights(a));

        // The two start differently on purpose: wider carries the frame of the first preparation,
        // as a caller's record would, and fresh has none yet. The same support width must lead
        // both to the same frame.
        SliceProperties wider = pa, fresh = p;
        wider.ThickenSupportX = wider.ThickenSupportY = 1.2f;
        fresh.ThickenSupportX = fresh.ThickenSupportY = 1.2f;
        ASSERT_TRUE(a.ApplyProperties(&wider)) << a.Reason();
        CSliceMgr f;
        ASSERT_EQ(prepare(f, fresh), 1) << f.Reason();
        const std::vector<uint16_t> got = heights(a), want = heights(f);
        // Has to stop the test on failure, since the loop below indexes both maps with one size.
        ASSERT_EQ(got.size(), want.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            differ += got[i] != want[i];
        // Allows fewer than 1 cell in 200 to differ. The moved frame starts from points already
        // rounded to the grid, the fresh one from the file's coordinates, so a few edges may round
        // the other way.
        EXPECT_LT(differ, got.size() / 200) << differ << " of " << got.size();
    }
}

// A model moved by a new matrix keeps a true volume; the layers made for its
// old place are refused (not cut empty) until it is prepared again, and new
// frames or copies of it neither crash nor slice.
TEST_F(SliceMgrTest, MovedModelIsRefusedUntilPreparedAgain) {
    SliceProperties p = Props(0.1, 0.1, 0.1);
    CSliceMgr mgr;
    int layers = 0;
    ASSERT_EQ(PrepareBox(mgr, p, layers), 1) << mgr.Reason();
    int bytes = 0, w = 0, h = 0;
    // Gives the size of one layer's bit buffer; the three buffers for the slices are all allocated
    // with it.
    mgr.GetBufferSize(bytes, w, h);
    std::vector<uint8_t> a(static_cast<std::size_t>(bytes)), b(a.size()), c(a.size());
    // 2.05 mm is inside the box, which ends at 4. The success is needed as a baseline: it shows
    // that the refusals below come from the move and not from the call.
    ASSERT_EQ(mgr.MakeSlice(2.05f, a.data(), b.data(), c.data(), -1), 1);

    ASSERT_EQ(mgr.ApplyMatrix(Matrix(6, 5, 0).data()), 1) << mgr.Reason();
    // The box still holds 10 * 6 * 4 = 240 cubic mm; the volume comes from the mesh and does not
    // need the layers.
    EXPECT_NEAR(mgr.GetModelVolume(), 240, 240 * 0.01);
    EXPECT_EQ(mgr.MakeSlice(2.05f, a.data(), b.data(), c.data(), -1), 0);

    // Starts from the manager's current record, so the wider support is the only change and a new
    // frame is what it asks for.
    SliceProperties wider = mgr.Props();
    wider.ThickenSupportX = wider.ThickenSupportY = 1.0f;
    // The result is left unchecked: the call may succeed or fail, but the old layers must not
    // become sliceable through it.
    mgr.ApplyProperties(&wider); // a new frame for the moved mesh
    EXPECT_EQ(mgr.MakeSlice(2.05f, a.data(), b.data(), c.data(), -1), 0);
    CSliceMgr copy;
    EXPECT_EQ(copy.CopyModel(mgr), 0);
    EXPECT_FALSE(copy.Reason().empty());
}

// New records: a new scale reaches the geometry; an unchanged one keeps the
// window; a new frame sets slicing up again.
TEST_F(SliceMgrTest, NewPropertiesRescaleResizeOrCopy) {
    SliceProperties p = Props();
    p.OffsetEdge0 = 0.1f; // an outline band: the offsetter is needed
    p.OffsetEdge1 = 0.1f, p.OffsetEdge2 = 0.2f, p.OffsetEdge4 = 0.1f;
    CSliceMgr mgr;
    int layers = 0;
    ASSERT_EQ(PrepareBox(mgr, p, layers), 1) << mgr.Reason();
    // Taken before any new record, to tell a kept set-up from a rebuilt one: the number of window
    // slots and the address of the Z-buffer.
    const std::size_t windowSlots = mgr.m_Window.size();
    const CZBuffer* zbufBefore = mgr.GetZBuf();

    // A copy of the record as the preparation left it, frame included. Applying it must be
    // recognised as no change.
    SliceProperties same = p;
    ASSERT_TRUE(mgr.ApplyProperties(&same)) << mgr.Reason();
    EXPECT_EQ(mgr.GetZBuf(), zbufBefore); // nothing torn down
    EXPECT_EQ(mgr.m_Window.size(), windowSlots);

    SliceProperties wider = p;
    wider.ThickenSupportX = wider.ThickenSupportY = 1.0f;
    ASSERT_TRUE(mgr.ApplyProperties(&wider)) << mgr.Reason();
    // The support margin moves the origin out: the box starts at x = 5 and the margin of 1 mm puts
    // the frame near 4, to within a pixel.
    EXPECT_NEAR(wider.OriginX, 5 - 1.0, kPx);
    EXPECT_EQ(mgr.Props().Width, wider.Width);
    // Unlike a first preparation, which leaves the needed width in the caller's record, this call
    // writes back the padded one.
    EXPECT_EQ(wider.Width % 32, 0);
    ASSERT_NE(mgr.GetZBuffer(), nullptr);
    ASSERT_NE(mgr.m_pOffsetter, nullptr);
    EXPECT_TRUE(mgr.m_pOffsetter->IsReady());
    // The offsetter is made for one width. If a new frame kept the old one, its rows would no
    // longer match those of the layers.
    EXPECT_EQ(mgr.m_pOffsetter->Width(), wider.Width);

    // Builds on the wider record, so the scale is the only difference and the geometry itself has
    // to be made anew.
    SliceProperties doubled = wider;
    doubled.ScaleX = 2;
    ASSERT_TRUE(mgr.ApplyProperties(&doubled)) << mgr.Reason();
    const Bounds6 b = BoundsOf(mgr);
    EXPECT_NEAR(b.v[1] - b.v[0], 20, kPx);
    // Only x was doubled: 10 becomes 20, while y stays 6 and z stays 4.
    EXPECT_NEAR(b.v[3] - b.v[2], 6, kPy / 2);
    EXPECT_NEAR(b.v[5] - b.v[4], 4, kT);
    EXPECT_NEAR(mgr.GetModelVolume(), 20 * 6 * 4, 20 * 6 * 4 * 0.01);
    EXPECT_EQ(mgr.Props().Width % 32, 0);
    EXPECT_EQ(doubled.Width, mgr.Props().Width); // the caller's record says the same

    // Without a model there is nothing to apply the record to, and the call must say so.
    CSliceMgr empty;
    EXPECT_FALSE(empty.ApplyProperties(&p));
    EXPECT_FALSE(empty.Reason().empty());
}

// The band volumes answer the range and the widths they were asked with.
TEST_F(SliceMgrTest, BandVolumesFollowRangeAndRecord) {
    SliceProperties p = Props();
    p.InterfWidthX = 0.3f;
    p.InterfWidthZUp = p.InterfWidthZDown = 0.2f;
    p.FineOutlineXY = 0.1f;
    p.FineOutlineZ = 0.1f;
    p.LessOutlineXY = 0.5f;
    p.LessOutlineZ = 0.5f;
    // A fraction above 0 gives the model its shell band. The support's fraction stays 0, which is
    // what makes its shell volume 0 below.
    p.FillFractionModel = 0.5f;
    CSliceMgr mgr;
    int layers = 0;
    ASSERT_EQ(mgr.PrepareModel(Db(fixtures::MakeBox(0, 0, 0, 10, 10, 10)), layers, Matrix().data(),
                               &p, 100, 0, 0, 200, true, false, false, 0, 0, 0),
              1);
    // The database is the oracle: it is asked directly with the widths the manager should have
    // taken from the record.
    const Database& db = *mgr.GetDatabase();
    struct Row {
        double from, to;
    };
    // The range 0 to 0 comes first and again last, so a volume remembered from the range between
    // would be noticed.
    for (const Row& r : {Row{0, 0}, Row{0, 5}, Row{2, 8}, Row{0, 0}}) {
        double fine = 0;
        // Must come before the shell queries: those take no range and answer for the one given
        // here.
        const double interface = mgr.GetBandVolumes(fine, r.from, r.to);
        EXPECT_DOUBLE_EQ(interface, db.GetCoatVolume(r.from, r.to, 0.3f, 0.2f, 0.2f, false));
        EXPECT_DOUBLE_EQ(fine, db.GetCoatVolume(r.from, r.to, 0.1f, 0.1f, 0.1f, false));
        EXPECT_DOUBLE_EQ(mgr.GetModelShellVolume(),
                         db.GetCoatVolume(r.from, r.to, 0.5f, 0.5f, 0.5f, false));
        EXPECT_EQ(mgr.GetSupportShellVolume(), 0.0); // fill fraction 0: no band
    }
    // A new width reaches the volumes without a new preparation; only the fields for estimates are
    // copied.
    SliceProperties wider = p;
    wider.InterfWidthX = 0.6f;
    mgr.CopyEstimateFields(wider);
    double fine = 0;
    EXPECT_DOUBLE_EQ(mgr.GetBandVolumes(fine, 0, 0),
                     db.GetCoatVolume(0, 0, 0.6f, 0.2f, 0.2f, false));

    // Coat values come over only for the coats the new record has.
    SliceProperties coats = p;
    coats.CoatCount = 2;
    // Coat i gets the value i + 1, so the checks can tell which coats came over: index 1 must read
    // 2, and index 2, past the count of 2, must keep its old value.
    for (int i = 0; i < SliceProperties::kMaxCoats; ++i)
        coats.CoatValue1[i] = coats.CoatValue2[i] = coats.CoatValue3[i] = float(i + 1);
    coats.Coat0Value4 = coats.Coat0Value5 = coats.Coat0Value6 = 7.0f;
    mgr.CopyEstimateFields(coats);
    const SliceProperties& kept = mgr.Props();
    // Packed fields are read through copies: a reference to one may be misaligned.
    EXPECT_EQ(int32_t(kept.CoatCount), 2);
    EXPECT_EQ(float(kept.CoatValue3[1]), 2.0f);
    EXPECT_EQ(float(kept.CoatValue3[2]), float(p.CoatValue3[2]));
    EXPECT_EQ(float(kept.Coat0Value6), 7.0f);
    // With a count of 0 no coat value may be copied. The 9s are there to be noticed if one is: the
    // manager must still hold the 1 and the 7 from before.
    SliceProperties none = coats;
    none.CoatCount = 0;
    none.CoatValue1[0] = none.Coat0Value4 = 9.0f;
    mgr.CopyEstimateFields(none);
    EXPECT_EQ(float(mgr.Props().CoatValue1[0]), 1.0f);
    EXPECT_EQ(float(mgr.Props().Coat0Value4), 7.0f);
}

// Two models prepared at once on two threads give what each gives alone.
TEST_F(SliceMgrTest, TwoModelsPreparedAtOnceMatchEachAlone) {
    // Copies of what is compared, since each manager is gone when its preparation function
    // returns.
    struct Result {
        int result = 0, layers = 0;
        std::vector<uint16_t> zbuf;
        Bounds6 bounds{};
        double volume = 0;
        std::vector<GridVertex> grid;
        double steps[3] = {0, 0, 0};
    };
    // The record is taken by value and the manager is local, so two threads share only the mesh,
    // which they read.
    auto prepare = [](const fixtures::Mesh& mesh, SliceProperties p, Result& out) {
        CSliceMgr mgr;
        out.result = mgr.PrepareModel(Db(mesh), out.layers, Matrix(3, 4, 0).data(), &p, 100, 0, 0,
                                      200, true, false, false, 0, 0, 0);
        if (!out.result)
            return;
        const std::size_t cells = std::size_t(mgr.Props().Width) * mgr.Props().Height;
        out.zbuf.assign(mgr.GetZBuffer(), mgr.GetZBuffer() + cells);
        out.bounds = BoundsOf(mgr);
        out.volume = mgr.GetModelVolume();
        const Database& db = *mgr.GetDatabase();
        out.grid.assign(db.m_pGridVertices.get(), db.m_pGridVertices.get() + db.m_nVertices);
        out.steps[0] = db.m_dGridStepX, out.steps[1] = db.m_dGridStepY;
        out.steps[2] = db.m_dGridStepZ;
    };
    const fixtures::Mesh sphere = fixtures::MakeSphere(30, 30, 15, 15, 96, 48);
    const fixtures::Mesh tube = fixtures::MakeTube(20, 20, 12, 6, 0, 25, 80);
    // Pixels, layers and thickenings differ between the two, so any state shared by the managers
    // would spoil at least one result.
    SliceProperties fine = Props(), coarse = Props(25.4 / 300, 25.4 / 150, 0.05);
    fine.ThickenSupportX = fine.ThickenSupportY = 0.3f;
    coarse.ThickenModelX = coarse.ThickenModelY = 0.4f;
    Result aloneA, aloneB, atOnceA, atOnceB;
    // Run one after the other before any thread starts; these are the results the parallel runs
    // must repeat.
    prepare(sphere, fine, aloneA);
    prepare(tube, coarse, aloneB);
    ASSERT_EQ(aloneA.result, 1);
    ASSERT_EQ(aloneB.result, 1);
    // Each thread writes to its own Result, and nothing reads them before both joins, so no lock
    // is needed.
    std::thread a([&] { prepare(sphere, fine, atOnceA); });
    std::thread b([&] { prepare(tube, coarse, atOnceB); });
    a.join();
    b.join();
    for (auto [alone, atOnce] : {std::pair{&aloneA, &atOnceA}, std::pair{&aloneB, &atOnceB}}) {
        EXPECT_EQ(atOnce->result, 1);
        EXPECT_EQ(atOnce->layers, alone->layers);
        EXPECT_TRUE(atOnce->zbuf == alone->zbuf);
        // Compares bits, with no tolerance: a run beside another may not change even the last
        // place.
        EXPECT_EQ(std::memcmp(atOnce->bounds.v, alone->bounds.v, sizeof(alone->bounds.v)), 0);
        EXPECT_EQ(atOnce->volume, alone->volume);
        // The sizes must agree before the memory is compared, or the comparison could read past
        // the shorter one.
        ASSERT_EQ(atOnce->grid.size(), alone->grid.size());
        EXPECT_EQ(std::memcmp(atOnce->grid.data(), alone->grid.data(),
                              alone->grid.size() * sizeof(GridVertex)),
                  0);
        EXPECT_EQ(std::memcmp(atOnce->steps, alone->steps, sizeof(alone->steps)), 0);
    }
    // The two models really differ: each thread kept its own grid steps.
    EXPECT_NE(aloneA.steps[0], aloneB.steps[0]);
}

// Checks sizes by plain arithmetic, with a record and arrays filled by hand instead of a prepared
// model.
TEST_F(SliceMgrTest, SizesOfBuffersAndDatabases) {
    CSliceMgr mgr;
    SliceProperties p = Props();
    p.Width = 100;
    p.Height = 50;
    mgr.CopyProperties(&p);
    int bytes = 0, w = 0, h = 0;
    mgr.GetBufferSize(bytes, w, h);
    // One bit per pixel in rows of whole 32-bit words: 100 pixels take 128 bits or 16 bytes, times
    // 50 rows is 800. The width is still reported as 100.
    EXPECT_EQ(bytes, 800);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);

    struct Row {
        bool gridForm;
        int64_t expected;
    };
    // The triangles take 2000 * 24 = 48,000 bytes in both rows. The vertices add 1000 * 6 in grid
    // form and 1000 * 12 as floats.
    for (const Row& r : {Row{true, 54000}, Row{false, 60000}}) {
        auto db = std::make_unique<Database>(1);
        db->m_nVertices = 1000;
        db->m_nTriangles = 2000;
        if (r.gridForm)
            db->m_pGridVertices = std::make_unique<GridVertex[]>(1000);
        else
            db->m_pVertices = std::make_unique<Vertex[]>(1000);
        db->m_pTriangles = std::make_unique<Triangle[]>(2000);
        mgr.m_pDatabase = std::move(db);
        EXPECT_EQ(mgr.GetDatabaseBytes(), r.expected);
    }
}

// Prepared as a preview, which is enough here: the coat volumes come from the mesh and the record,
// not from the height maps.
TEST_F(SliceMgrTest, CoatVolumesFromTheCoatValues) {
    SliceProperties p = Props();
    CSliceMgr mgr;
    int layers = 0;
    ASSERT_EQ(mgr.PrepareModel(Db(fixtures::MakeBox(0, 0, 0, 8, 8, 8)), layers, Matrix().data(), &p,
                               100, 0, 0, 200, false, false, false, 0, 0, 0),
              1);
    EXPECT_EQ(mgr.GetCoatVolume(2, 0, 0), 0.0); // every coat value 0
    SliceProperties z = mgr.Props();
    // Two coats of 0.1 and 0.2 mm. Index 1 asks for both together, so their thicknesses add up to
    // 0.3 before the volume is taken.
    z.CoatCount = 2;
    z.CoatValue3[0] = 0.1f;
    z.CoatValue3[1] = 0.2f;
    mgr.CopyProperties(&z);
    const Database& db = *mgr.GetDatabase();
    // Only Z thicknesses: the side becomes one pixel.
    EXPECT_DOUBLE_EQ(mgr.GetCoatVolume(1, 0, 0),
                     db.GetCoatVolume(0, 0, kPx, double(0.1f + 0.2f), double(0.1f + 0.2f), false));
    // The coats of a box: about surface x thickness.
    z.CoatValue1[0] = z.CoatValue2[0] = 0.5f;
    mgr.CopyProperties(&z);
    // Index 0 asks for the first coat alone: 0.5 mm on the sides and 0.1 above and below. On 6 *
    // 64 square mm the result must lie between the thinner and the thicker value all round; four
    // sides and two faces give about 128 + 12.8.
    const double v = mgr.GetCoatVolume(0, 0, 0);
    EXPECT_GT(v, 6 * 64 * 0.1 * 0.9);
    EXPECT_LT(v, 6 * 64 * 0.5 * 1.1);
}

// Without a record the outline may only fill its own masks: the model's bits stay, the three masks
// do not overlap, and the band stays within its width.
TEST_F(SliceMgrTest, FillOutlineWithoutRecordKeepsTheModel) {
    SliceProperties p = Props();
    p.InterfWidthX = 0.2f;
    CSliceMgr mgr;
    int layers = 0;
    ASSERT_EQ(mgr.PrepareModel(Db(fixtures::MakeBox(0, 0, 0, 4, 4, 2)), layers, Matrix().data(), &p,
                               100, 0, 0, 200, true, false, false, 0, 0, 0),
              1);
    // One bit per pixel, and the padded width is a multiple of 32, so dividing by 8 is exact.
    const std::size_t n = std::size_t(mgr.Props().Width) / 8 * mgr.Props().Height;
    // The third mask starts with all bits set, so the overlap check below fails unless the call
    // writes it.
    std::vector<uint8_t> model(n), support(n), third(n, 0xFF);
    ASSERT_TRUE(mgr.GetZBuf()->LayerMask(model.data(), 0));
    const std::vector<uint8_t> before = model;
    ASSERT_TRUE(mgr.FillOutline(model.data(), support.data(), third.data(), false));
    EXPECT_EQ(model, before);
    std::size_t band = 0;
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(support[i] & model[i], 0);
        EXPECT_EQ(third[i] & (model[i] | support[i]), 0);
        band += std::popcount(unsigned(support[i]));
    }
    // The band lies outside the square and within 0.2 mm of it: at most the
    // ring of that width (brute force over the frame's pixel centres).
    const SliceProperties& f = mgr.Props();
    std::size_t ring = 0;
    // Counts the pixel centres outside the 4 x 4 square and no further from it than the band's
    // width. One kPy is added because a pixel on the edge may be counted either way.
    for (int r = 0; r < f.Height; ++r)
        for (int c = 0; c < f.Width; ++c) {
            const double x = f.OriginX + (c + 0.5) * kPx, y = f.OriginY + (r + 0.5) * kPy;
            // The distance to the square on each axis, 0 inside it: x = 4.1 gives max(0, -4.1,
            // 0.1) = 0.1. Together they give the true distance at the corners too.
            const double dx = std::max({0.0, -x, x - 4}), dy = std::max({0.0, -y, y - 4});
            ring += (dx > 0 || dy > 0) && std::hypot(dx, dy) <= 0.2 + kPy;
        }
    // The band must exist, or the checks for overlap would pass on empty masks.
    EXPECT_GT(band, 0u);
    EXPECT_LE(band, ring);
}

// Slicing from a height map the caller supplies, with no mesh behind it.
TEST_F(SliceMgrTest, CallerZBufferSetUp) {
    SliceProperties p = Props();
    p.Width = 40; // rounded up to 64
    p.Height = 10;
    p.CoverLayers = 2;
    // The buffer is laid out with the rounded width of 64, not the 40 in the record; the manager
    // takes it over as it is.
    const std::size_t cells = 64 * 10;
    auto zbuf = std::make_unique<uint16_t[]>(cells);
    for (std::size_t i = 0; i < cells; ++i)
        zbuf[i] = uint16_t(i % 7);
    CSliceMgr mgr;
    // 30 layers from the caller and 2 cover layers from the record make 32.
    EXPECT_EQ(mgr.SetUpZBufSlicing(std::move(zbuf), 30, &p, true), 32);
    EXPECT_EQ(mgr.Props().Width, 64);
    ASSERT_NE(mgr.GetZBuffer(), nullptr);
    EXPECT_EQ(mgr.GetDatabase(), nullptr);
    // Without a mesh there is no geometry to measure, so bounds and volume answer 0 and do not
    // fail.
    const Bounds6 b = BoundsOf(mgr);
    EXPECT_EQ(b.v[5], 0.0);
    EXPECT_EQ(mgr.GetModelVolume(), 0.0);
    SliceProperties bad = Props();
    // A frame of no width is refused by its size before the one-cell buffer could be read as a
    // map.
    bad.Width = 0;
    CSliceMgr refused;
    EXPECT_EQ(refused.SetUpZBufSlicing(std::make_unique<uint16_t[]>(1), 10, &bad, true), 0);
    EXPECT_FALSE(refused.Reason().empty());
}

// With digital offset the set-up builds the PixOffset objects; the air-gap
// job exists only while the air gap is in force.
TEST_F(SliceMgrTest, DigitalOffsetSetUpBuildsTheJobs) {
    struct Row {
        const char* name;
        bool airGap;
    };
    for (const Row& r : {Row{"offset only", false}, Row{"with air gap", true}}) {
        SCOPED_TRACE(r.name);
        SliceProperties p = Props();
        p.DigitalOffset = 1;
        // Three extents and the offset for each; the same table serves x and y. The memcpy fills
        // just the first entries of the record's arrays, which hold floats as well.
        const float keys[] = {0.2f, 0.5f, 1.0f}, values[] = {0.05f, 0.1f, 0.15f};
        std::memcpy(p.OffsetLutXKeys, keys, sizeof(keys));
        std::memcpy(p.OffsetLutXValues, values, sizeof(values));
        std::memcpy(p.OffsetLutYKeys, keys, sizeof(keys));
        std::memcpy(p.OffsetLutYValues, values, sizeof(values));
        // Filling the air-gap tables is the only difference between the two rows, and it is what
        // decides whether the second job exists.
        if (r.airGap) {
            std::memcpy(p.AirGapLutXKeys, keys, sizeof(keys));
            std::memcpy(p.AirGapLutXValues, values, sizeof(values));
        }
        CSliceMgr mgr;
        int layers = 0;
        ASSERT_EQ(mgr.PrepareModel(Db(fixtures::MakeBox(0, 0, 0, 3, 3, 1)), layers, Matrix().data(),
                                   &p, 100, 0, 0, 200, true, false, false, 0, 0, 0),
                  1)
            << mgr.Reason();
        ASSERT_NE(mgr.m_pOffsetJob, nullptr);
        EXPECT_EQ(mgr.m_pOffsetJob->comp_options, 15);
        // The job works in the padded frame, so its rows match those of the layers.
        EXPECT_EQ(mgr.m_pOffsetJob->dim_x, mgr.Props().Width);
        EXPECT_TRUE(mgr.m_pOffsetJob->CheckJob());
        // The tables of the record go to the matte side; the glossy one is left without entries.
        EXPECT_GT(mgr.m_pOffsetJob->matte_lut_x.count, 0);
        EXPECT_EQ(mgr.m_pOffsetJob->glossy_lut_x.count, 0);
        EXPECT_NE(mgr.m_pPixOffsetModel, nullptr);
        EXPECT_NE(mgr.m_pVacancyModel, nullptr);
        EXPECT_EQ(mgr.m_pAirGapJob != nullptr, r.airGap);
        if (r.airGap) {
            EXPECT_EQ(mgr.m_pAirGapJob->comp_options, 7);
        }
        // The digital offset takes the place of the ordinary offsetter; the two are not set up
        // together.
        EXPECT_EQ(mgr.m_pOffsetter, nullptr);
    }
}

// With vacancies and sub-sampled offsets the set-up makes the second
// offsetter for the frame every layer works in: whatever the factors, its
// width is whole 32-pixel words within the layer's, and the model is never
// refused for a factor that does not divide the frame.
TEST_F(SliceMgrTest, SubSampledOffsetterIsSetUpForTheLayersFrame) {
    struct Row {
        const char* name;
        int sx, sy;
        double boxX; // mm; at 600 dpi 2 mm is 48 pixels, a frame of 64
    };
    // The factors 3, 5 and 7 do not divide a frame of 32-pixel words evenly, and boxes of several
    // sizes give frames of different widths.
    const Row rows[] = {
        {"no reduction", 1, 1, 2},        {"half x", 2, 1, 2},        {"third x", 3, 1, 2},
        {"fifth x, wide frame", 5, 1, 9}, {"third x and y", 3, 3, 5}, {"seventh x", 7, 2, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SliceProperties p = Props();
        p.SubSampledOffset = 1;
        p.SubSampleX = r.sx;
        p.SubSampleY = r.sy;
        p.OffsetEdge0 = -0.2f;
        p.OffsetEdge1 = 0.05f;
        p.OffsetEdge2 = 0.1f;
        p.OffsetEdge3 = 0.0f;
        p.OffsetEdge4 = 0.1f;
        // The vacancies are needed as well as SubSampledOffset: together they call for the second
        // offsetter.
        p.VacancyDist[0] = 0.4;
        p.VacancyDist[1] = 0.8;
        p.VacancySize[0] = 0.3;
        p.VacancySize[1] = 0.1;
        CSliceMgr mgr;
        int layers = 0;
        ASSERT_EQ(mgr.PrepareModel(Db(fixtures::MakeBox(0, 0, 0, r.boxX, 3, 1)), layers,
                                   Matrix().data(), &p, 100, 0, 0, 200, true, false, false, 0, 0,
                                   0),
                  1)
            << mgr.Reason();
        ASSERT_NE(mgr.m_pOffsetterLow, nullptr);
        EXPECT_TRUE(mgr.m_pOffsetterLow->IsReady()) << mgr.m_pOffsetterLow->Reason();
        const int W = mgr.Props().Width, H = mgr.Props().Height;
        // Divide rounding up, then round up to a whole word. A frame of 64 by a factor of 3 gives
        // (64 + 2) / 3 = 22 pixels, which become 32; a factor of 1 keeps the 64.
        const int wantW = std::min(W, ((W + r.sx - 1) / r.sx + 31) / 32 * 32);
        // The height is only divided, rounding up: rows need no padding to whole words.
        const int wantH = std::min(H, (H + r.sy - 1) / r.sy);
        EXPECT_EQ(mgr.m_pOffsetterLow->Width(), wantW) << "frame " << W;
        EXPECT_EQ(mgr.m_pOffsetterLow->Height(), wantH);
    }
}

// The table log is a developer's file: written to the temporary folder only
// while debugging is on, one block per table and set-up.
TEST_F(SliceMgrTest, LutLogOnlyWhileDebugging) {
    // Points the temporary folder at this test's own directory. It must be set before the first
    // DumpLut, which looks for the folder.
    setenv("TMPDIR", m_Dir.Root().c_str(), 1);
    const float extents[] = {0.1f, 0.5f}, offsets[] = {0.05f, 0.1f};
    const int table[] = {3, 9};
    DumpLut("m", "Offset X LUT", 600, 2, extents, offsets, 2, table, "ok");
    DumpLut("m", "Offset Y LUT", 300, 2, extents, offsets, 2, table, "ok");
    const std::string path = m_Dir.Path("Lut.txt");
    // Whether debugging is on depends on how the tests are run, so both cases are checked: no file
    // at all, or the full text.
    if (!platform::debug::IsEnabled()) {
        EXPECT_FALSE(std::filesystem::exists(path));
    } else {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string text(4096, '\0');
        // The string is made large enough for the short log and then cut to what was read.
        text.resize(std::fread(text.data(), 1, text.size(), f));
        std::fclose(f);
        const std::string head =
            "\nModel - m\nOffset X LUT Resolution: 600.000000\nOriginal Lut:\n";
        EXPECT_EQ(text.substr(0, head.size()), head);
        // An entry is printed as its value plus 1, then its position plus 1: the table 3, 9 gives
        // "4 = 1" and "10 = 2".
        EXPECT_NE(text.find("4 = 1\n10 = 2\n"), std::string::npos);
        // The second table follows the first in the same file: a later call adds to the log and
        // does not replace it.
        EXPECT_NE(text.find("Offset Y LUT"), std::string::npos);
    }
    // Removed so that later tests in this process do not look for their temporary files in this
    // test's folder.
    unsetenv("TMPDIR");
}

// A model made of contours instead of triangles goes through the same placement and set-up, and a
// broken file is refused the same way.
TEST_F(SliceMgrTest, SlcModelIsPlacedAndSetUp) {
    slcfixture::File f;
    // Fifty layers from z 0 to 4.9, each a rectangle of 10 x 5 mm. The last one is 0.1 thick as
    // well, which makes the model 5.0 high.
    for (int i = 0; i < 50; ++i)
        f.layers.push_back({float(i) * 0.1f, {slcfixture::Rectangle(1, 2, 11, 7)}});
    const std::string path = fixtures::WriteFile(m_Dir.Path("box.slc"), slcfixture::Bytes(f));
    SliceProperties p = Props(25.4 / 300, 25.4 / 300, 0.1);
    CSliceMgr mgr;
    int layers = 0;
    ASSERT_EQ(mgr.LoadSlcModel(path.c_str(), layers, Matrix(5, 0, 0).data(), &p, true, 200), 1)
        << mgr.Reason();
    const Bounds6 b = BoundsOf(mgr);
    EXPECT_NEAR(b.v[0], 6, 1e-4);
    EXPECT_NEAR(b.v[1], 16, 1e-4);
    EXPECT_NEAR(b.v[5] - b.v[4], 5.0, 1e-3);
    // With the top at 5 mm this is int(50 + 1.5) = 51. The rounding term is 1.5 here, not the 1.49
    // used for meshes.
    EXPECT_EQ(layers, int(b.v[5] / 0.1 + 1.5));
    // For a contour model this query gives the number of contour layers.
    EXPECT_EQ(mgr.GetNumTriangles(), 50);
    ASSERT_NE(mgr.GetZBuffer(), nullptr);
    ASSERT_NE(mgr.m_pOffsetter, nullptr); // SLC models always get the offsetter
    // 10 * 5 * 5 = 250 cubic mm, within 5 percent.
    EXPECT_NEAR(mgr.GetModelVolume(), 10 * 5 * 5, 10 * 5 * 5 * 0.05);

    CSliceMgr broken;
    const std::string bad = fixtures::WriteFile(m_Dir.Path("bad.slc"), "not an slc file");
    EXPECT_EQ(broken.LoadSlcModel(bad.c_str(), layers, Matrix().data(), &p, true, 200), 0);
    EXPECT_FALSE(broken.Reason().empty());
    EXPECT_EQ(broken.GetSlcDatabase(), nullptr);
}

// Buffers the slicing steps work in are made once and then reused, so a pointer to one stays good
// between calls.
TEST_F(SliceMgrTest, ScratchAndCoatBuffersStayTheSame) {
    SliceProperties p = Props();
    p.CoatCount = 2;
    p.CoatValue1[0] = p.CoatValue2[0] = p.CoatValue3[0] = 0.1f;
    p.CoatValue1[1] = p.CoatValue2[1] = p.CoatValue3[1] = 0.1f;
    CSliceMgr mgr;
    int layers = 0;
    ASSERT_EQ(mgr.PrepareModel(Db(fixtures::MakeBox(0, 0, 0, 3, 3, 3)), layers, Matrix().data(), &p,
                               100, 0, 0, 200, true, false, false, 0, 0, 0),
              1)
        << mgr.Reason();
    uint8_t* t2 = mgr.GetTempArray(false);
    ASSERT_NE(t2, nullptr);
    // The second request must return the same memory; a new allocation each time would leave the
    // first pointer dangling or leak it.
    EXPECT_EQ(mgr.GetTempArray(false), t2);
    EXPECT_NE(mgr.GetTempArray(true), nullptr);
    EXPECT_NE(mgr.GetCoatBuffer(0), nullptr);
    EXPECT_NE(mgr.GetCoatBuffer(1), nullptr);
    EXPECT_EQ(mgr.GetCoatBuffer(2), nullptr); // index equal to the coat count
    // The thicknesses of both coats are added before rounding: 0.2 / 0.028 = 7.14, which gives 7
    // layers. Rounding each coat alone would give 4 + 4 = 8.
    EXPECT_EQ(mgr.m_CoatLayers, int((0.1f + 0.1f) / kT + 0.5));
    EXPECT_NE(mgr.m_pHeights, nullptr);
    EXPECT_GT(mgr.GetBufferBytes(), 0);
    // The queue has to hold at least a whole window of layers.
    EXPECT_GE(mgr.GetQueueSize(), mgr.m_WindowSize);
}

} // namespace slice_mgr_test
