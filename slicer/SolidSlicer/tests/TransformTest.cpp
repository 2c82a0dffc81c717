/*
 * Checks moving, mirroring, boxing, snapping and welding of triangle meshes against plain loops
 * over the vertices, and the matrix routines against algebraic identities. Matrices are row-major
 * with the translation in elements 3, 7 and 11; vertices and stored normals are moved by separate
 * calls. A Database holds its vertices either as floats or, after QuantizeVertices, as grid points
 * counted from an origin that must be set first. Tests that need the untouched mesh load it a
 * second time or work out the expected values before the call that replaces them.
 */
#include "MeshFixtures.h"
#include "PointBounds.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/HeldMeshes.h"
#include "SolidSlicer/Matrix4x4.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace transform_test {

namespace {

// Serves as a transform that must change nothing and as the expected product of a matrix and its
// inverse.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The right-hand-rule normal of a triangle, from its vertices.
void GeometricNormal(const Database& db, const Triangle& t, double n[3]) {
    // The result is not normalised: its length is twice the triangle's area, and the caller uses
    // only the sign of a dot product. It reads the float vertices, so it cannot be used on a mesh
    // in grid form.
    const Vertex &a = db.m_pVertices[t.i0], &b = db.m_pVertices[t.i1], &c = db.m_pVertices[t.i2];
    const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, v[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
}

TEST(Transform, IdentityAndTranslation) {
    Database db, original;
    fixtures::Load(db, fixtures::MakeSphere(1, 2, 3, 4, 12, 6));
    fixtures::Load(original, fixtures::MakeSphere(1, 2, 3, 4, 12, 6));
    // Identity comes first and is compared exactly. As it leaves the vertices as loaded, the shift
    // that follows can be checked against the same original.
    db.Transform(kIdentity);
    db.TransformNormals(kIdentity);
    for (int32_t i = 0; i < db.m_nVertices; ++i) {
        EXPECT_EQ(db.m_pVertices[i].x, original.m_pVertices[i].x);
        EXPECT_EQ(db.m_pVertices[i].z, original.m_pVertices[i].z);
    }
    const float shift[16] = {1, 0, 0, 10, 0, 1, 0, -5, 0, 0, 1, 0.5f, 0, 0, 0, 1};
    db.Transform(shift);
    db.TransformNormals(shift);
    for (int32_t i = 0; i < db.m_nVertices; ++i) {
        EXPECT_FLOAT_EQ(db.m_pVertices[i].x, original.m_pVertices[i].x + 10);
        EXPECT_FLOAT_EQ(db.m_pVertices[i].y, original.m_pVertices[i].y - 5);
        EXPECT_FLOAT_EQ(db.m_pVertices[i].z, original.m_pVertices[i].z + 0.5f);
    }
    // Exact equality holds because the 3x3 part of the shift is the identity and the last column
    // must not enter a normal.
    for (int32_t i = 0; i < db.m_nTriangles; ++i)
        EXPECT_EQ(db.m_pTriangles[i].nx, original.m_pTriangles[i].nx)
            << "normals ignore translation";
}

TEST(Transform, MirrorFlipKeepsNormalsOutward) {
    Database db;
    fixtures::Load(db, fixtures::MakeBox(0, 0, 0, 1, 2, 3));
    const float mirror[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_DOUBLE_EQ(double(Determinant4x4(mirror)), -1.0);
    // A mirror has determinant -1 and reverses the turn of every triangle's corners. Flipping the
    // orientation cancels that; without it the normals worked out from the corners would point
    // against the stored ones.
    db.FlipOrientation();
    db.Transform(mirror);
    float inverse[16];
    // Normals go by the inverse transpose, which keeps them perpendicular to their faces under any
    // invertible matrix. This mirror is its own inverse and symmetric, so here the result equals
    // the mirror: (1, 0, 0) becomes (-1, 0, 0).
    ASSERT_EQ(InvertMatrix4x4(mirror, inverse), 1);
    TransposeMatrix4x4(inverse);
    db.TransformNormals(inverse);
    for (int32_t i = 0; i < db.m_nTriangles; ++i) {
        const Triangle& t = db.m_pTriangles[i];
        double n[3];
        GeometricNormal(db, t, n);
        // The strict comparison also rejects a stored normal that has become zero.
        EXPECT_GT(n[0] * t.nx + n[1] * t.ny + n[2] * t.nz, 0) << "triangle " << i;
    }
}

TEST(Transform, GridFormReturnsToFloatForm) {
    Database db;
    fixtures::Load(db, fixtures::MakeBox(2, 3, 0, 4, 5, 1));
    // The origin is the box's lowest corner in X and Y, so the grid indices start at 0 there. Z
    // has no origin and counts from height 0.
    db.m_dOriginX = 2;
    db.m_dOriginY = 3;
    db.QuantizeVertices(0.5f, 0.25f, 0.1f, 0.1f);
    ASSERT_TRUE(db.m_pGridVertices);
    // The expected positions are worked out from the grid points before Transform, because that
    // call drops the grid array.
    std::vector<Vertex> expected;
    const float rotate[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 7, 0, 0, 0, 1};
    for (int32_t i = 0; i < db.m_nVertices; ++i) {
        const GridVertex& g = db.m_pGridVertices[i];
        // The corner (4, 5, 1) has grid indices (4, 8, 10). They lead back to the same point, and
        // the quarter turn with its lift of 7 takes it to (-5, 4, 8).
        const double x = g.ix * 0.5 + 2, y = g.iy * 0.25 + 3, z = g.iz * 0.1f;
        expected.push_back({float(-y), float(x), float(z + 7)});
    }
    db.Transform(rotate);
    // Turned points need not lie on the old grid, so the mesh must come back in float form.
    ASSERT_FALSE(db.m_pGridVertices);
    ASSERT_TRUE(db.m_pVertices);
    for (int32_t i = 0; i < db.m_nVertices; ++i) {
        EXPECT_FLOAT_EQ(db.m_pVertices[i].x, expected[i].x);
        EXPECT_FLOAT_EQ(db.m_pVertices[i].y, expected[i].y);
        EXPECT_FLOAT_EQ(db.m_pVertices[i].z, expected[i].z);
    }
}

TEST(Transform, Bounds) {
    Database empty;
    double b[6];
    // Without vertices the box stays inside out, lowest 1e16 and highest -1e16, the values from
    // which a running minimum and maximum start.
    empty.GetBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
    EXPECT_EQ(b[0], 1e16);
    EXPECT_EQ(b[1], -1e16);

    Database db;
    fixtures::Load(db, fixtures::MakeBox(-1, 2, 3, 4, 5, 6));
    db.GetBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
    // MakeBox takes the low corner and then the high corner, whereas the bounds come in pairs of
    // lowest and highest for each axis.
    const double box[6] = {-1, 4, 2, 5, 3, 6};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(b[k], box[k]) << k;

    // The matrix gives x' = 2x + 1 and z' = -z, so x from -1 to 4 becomes -1 to 9. Heights 3 to 6
    // become -6 to -3, and the former bottom face ends on top.
    const float scale[16] = {2, 0, 0, 1, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    Vertex highest{};
    db.GetTransformedBounds(b[0], b[1], b[2], b[3], b[4], b[5], scale, &highest);
    const double moved[6] = {-1, 9, 2, 5, -6, -3};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(b[k], moved[k]) << k;
    EXPECT_EQ(highest.z, -3.0f);
    // The first vertex reaching the top is reported: the bottom face's first corner.
    EXPECT_EQ(highest.x, 2 * db.m_pVertices[0].x + 1);
    EXPECT_EQ(highest.y, db.m_pVertices[0].y);

    // The mesh itself was not moved by the call above, so the box in grid form must again be the
    // first one. Its corners are whole steps of 0.5 from the origin, hence the tight tolerance.
    db.m_dOriginX = -1;
    db.m_dOriginY = 2;
    db.QuantizeVertices(0.5f, 0.5f, 0.5f, 0.5f);
    db.GetBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(b[k], box[k], 1e-9) << "grid form " << k;
}

// Meshes of more than twice 65536 vertices and triangles are moved, boxed,
// snapped and welded in parts on several threads: each result must be what
// a plain loop over the mesh gives, computed here vertex by vertex. Two
// spheres of the same height stand side by side, so that the top is reached
// in both halves of the vertex array and the first vertex reaching it is
// the first sphere's.
TEST(Transform, LargeMeshInPartsGivesWhatOneLoopGives) {
    fixtures::Mesh mesh = fixtures::MakeSphere(10, 20, 30, 8, 200, 170);
    fixtures::Append(mesh, fixtures::MakeSphere(40, 20, 30, 8, 200, 170));
    Database db, original;
    fixtures::Load(db, mesh);
    fixtures::Load(original, mesh);
    // These two checks guard the premise: a smaller mesh could pass without the work being split
    // at all.
    ASSERT_GT(db.m_nVertices, 2 * 65536);
    ASSERT_GT(db.m_nTriangles, 2 * 65536);
    // The sums run in double and are rounded to float once at the end. Results are compared for
    // exact equality, so another order of additions or an earlier rounding would count as a
    // mismatch.
    auto apply = [](const float* m, const Vertex& v) {
        const double x = v.x, y = v.y, z = v.z;
        return Vertex{float(m[0] * x + m[1] * y + m[2] * z + m[3]),
                      float(m[4] * x + m[5] * y + m[6] * z + m[7]),
                      float(m[8] * x + m[9] * y + m[10] * z + m[11])};
    };
    struct Row {
        const char* name;
        float m[16];
    } rows[] = {
        {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"turned and moved", {0.6f, -0.8f, 0, 3, 0.8f, 0.6f, 0, -7, 0, 0, 1, 0.25f, 0, 0, 0, 1}},
        {"mirrored and scaled", {-1.5f, 0, 0, 0, 0, 0.5f, 0, 2, 0, 0, 2, 0, 0, 0, 0, 1}},
    };
    for (const Row& row : rows) {
        double lo[3] = {1e16, 1e16, 1e16}, hi[3] = {-1e16, -1e16, -1e16};
        Vertex top{0, 0, 0};
        for (int32_t i = 0; i < original.m_nVertices; ++i) {
            const Vertex t = apply(row.m, original.m_pVertices[i]);
            // The strict comparison keeps the first vertex at the top height, and it must run
            // before hi[2] is updated below. With >= the second sphere's top would win.
            if (t.z > hi[2])
                top = t;
            const double p[3] = {t.x, t.y, t.z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
        double b[6];
        Vertex highest{};
        original.GetTransformedBounds(b[0], b[1], b[2], b[3], b[4], b[5], row.m, &highest);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(b[2 * k], lo[k]) << row.name << " axis " << k;
            EXPECT_EQ(b[2 * k + 1], hi[k]) << row.name << " axis " << k;
        }
        EXPECT_EQ(highest.x, top.x) << row.name << ": not the first vertex at the top";
        EXPECT_EQ(highest.y, top.y) << row.name;
        EXPECT_EQ(highest.z, top.z) << row.name;

        // Transform changes the mesh in place, so every matrix gets a freshly loaded one.
        Database moved;
        fixtures::Load(moved, mesh);
        moved.Transform(row.m);
        moved.TransformNormals(row.m);
        double c[6];
        moved.GetBounds(c[0], c[1], c[2], c[3], c[4], c[5]);
        // Boxing under a matrix and moving first, then boxing, must agree to the last bit.
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(c[k], b[k]) << row.name << ": the moved mesh's box " << k;
        // Mismatches are counted and reported once per matrix, since a check per element could
        // print hundreds of thousands of lines.
        int wrong = 0;
        for (int32_t i = 0; i < moved.m_nVertices; ++i) {
            const Vertex e = apply(row.m, original.m_pVertices[i]);
            const Vertex& v = moved.m_pVertices[i];
            wrong += v.x != e.x || v.y != e.y || v.z != e.z;
        }
        for (int32_t i = 0; i < moved.m_nTriangles; ++i) {
            const Triangle &t = moved.m_pTriangles[i], &o = original.m_pTriangles[i];
            // The normal is multiplied by the 3x3 part of the very matrix passed in. It is neither
            // inverted nor brought back to length 1, so under the scaling row the stored normals
            // do not keep unit length.
            const double x = o.nx, y = o.ny, z = o.nz;
            const float* m = row.m;
            wrong += t.nx != float(m[0] * x + m[1] * y + m[2] * z) ||
                     t.ny != float(m[4] * x + m[5] * y + m[6] * z) ||
                     t.nz != float(m[8] * x + m[9] * y + m[10] * z);
        }
        EXPECT_EQ(wrong, 0) << row.name << ": vertices or normals moved otherwise";

        // Snapped and welded: every triangle keeps the grid points of its
        // corners, and the welded points are distinct and in (z, y, x) order.
        moved.m_dOriginX = c[0];
        moved.m_dOriginY = c[2];
        const double step = 0.05, stepZ = 0.02;
        // A triangle whose corners meet on one grid point collapses and goes.
        using Point = std::array<uint16_t, 3>;
        std::vector<Point> corners;
        for (int32_t i = 0; i < moved.m_nTriangles; ++i) {
            Point p[3];
            const int32_t index[3] = {moved.m_pTriangles[i].i0, moved.m_pTriangles[i].i1,
                                      moved.m_pTriangles[i].i2};
            for (int j = 0; j < 3; ++j) {
                const Vertex& v = moved.m_pVertices[index[j]];
                // Adding 0.5 and cutting off the fraction rounds to the nearest step: an offset of
                // 0.12 is 2.4 steps and gives 2. The step passes through float first because
                // QuantizeVertices receives it as a float, and 0.05 differs between the two types.
                // Z is held at 0 or above, since converting a negative double to an unsigned type
                // is undefined.
                p[j] = {uint16_t((v.x - c[0]) / double(float(step)) + 0.5),
                        uint16_t((v.y - c[2]) / double(float(step)) + 0.5),
                        uint16_t(std::max(0.0, v.z / double(float(stepZ)) + 0.5))};
            }
            // A triangle goes as soon as two of its corners coincide. The others are stored in
            // mesh order, so the comparison below also requires welding to keep the order of the
            // surviving triangles.
            if (p[0] != p[1] && p[1] != p[2] && p[2] != p[0])
                corners.insert(corners.end(), p, p + 3);
        }
        moved.QuantizeVertices(float(step), float(step), float(stepZ), float(stepZ));
        ASSERT_EQ(std::size_t(moved.m_nTriangles) * 3, corners.size()) << row.name;
        // A closed welded mesh has about half as many vertices as triangles, while an unwelded one
        // has three per triangle.
        ASSERT_LT(moved.m_nVertices, moved.m_nTriangles) << row.name << ": nothing was welded";
        for (int32_t i = 0; i + 1 < moved.m_nVertices; ++i) {
            const GridVertex &a = moved.m_pGridVertices[i], &n = moved.m_pGridVertices[i + 1];
            // A strict order between neighbours proves sorting and distinctness together, as two
            // equal points would fail it.
            ASSERT_LT(std::make_tuple(a.iz, a.iy, a.ix), std::make_tuple(n.iz, n.iy, n.ix))
                << row.name << " " << i;
        }
        wrong = 0;
        for (int32_t i = 0; i < moved.m_nTriangles; ++i) {
            const Triangle& t = moved.m_pTriangles[i];
            const int32_t index[3] = {t.i0, t.i1, t.i2};
            for (int j = 0; j < 3; ++j) {
                const GridVertex& g = moved.m_pGridVertices[index[j]];
                // Vertex numbers change in welding, so corners are compared by their grid
                // coordinates and not by index.
                const Point& e = corners[3 * std::size_t(i) + std::size_t(j)];
                wrong += g.ix != e[0] || g.iy != e[1] || g.iz != e[2];
            }
        }
        EXPECT_EQ(wrong, 0) << row.name << ": corners moved to other grid points";
    }
}

TEST(Matrix4x4, InverseIdentitiesAndSingularity) {
    // The fixed seed makes every run try the same matrices.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-3, 3);
    for (int trial = 0; trial < 20; ++trial) {
        double m[16], inv[16];
        for (double& v : m)
            v = value(random);
        // Close to a zero determinant the inverse grows large and rounding errors would exceed the
        // 1e-9 allowed below, so such a draw is passed over.
        if (std::fabs(Determinant4x4d(m)) < 1e-3)
            continue;
        ASSERT_EQ(InvertMatrix4x4d(m, inv), 1);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                double s = 0;
                for (int k = 0; k < 4; ++k)
                    s += m[4 * i + k] * inv[4 * k + j];
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-9);
            }
        // det(A) det(A^-1) = 1
        EXPECT_NEAR(Determinant4x4d(m) * Determinant4x4d(inv), 1.0, 1e-9);
    }
    // The determinant is 1e-9, which the routine treats as singular and answers with 0. A finished
    // inverse would hold 1e9 in element 0; the 1 found there is the cofactor before division.
    double nearlySingular[16] = {1e-9, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double out[16];
    EXPECT_EQ(InvertMatrix4x4d(nearlySingular, out), 0);
    EXPECT_EQ(out[0], 1.0) << "the adjugate is left behind";

    // An upper triangular matrix with ones on the diagonal has determinant 1, so the inverse stays
    // small and float precision is enough.
    float a[16] = {1, 2, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    float b[16];
    ASSERT_EQ(InvertMatrix4x4(a, b), 1);
    // The product replaces the first argument, which is why a and not b is compared with the
    // identity.
    MultiplyMatrix4x4(a, b);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], kIdentity[i], 1e-6);
}

TEST(Matrix4x4, SmallDeterminantsAndRays) {
    EXPECT_EQ(Determinant2x2(1, 2, 3, 4), -2);
    // The first matrix is diagonal, 2 * 3 * 4 = 24. The rows of the second are evenly spaced and
    // therefore dependent; with such small integers the 0 is exact.
    EXPECT_EQ(Determinant3x3(2, 0, 0, 0, 3, 0, 0, 0, 4), 24);
    EXPECT_EQ(Determinant3x3(1, 2, 3, 4, 5, 6, 7, 8, 9), 0);
    // The eight numbers are two points of one line, then two of the other. The first line goes on
    // past its second point: a crossing at x = 5 counts although that point is at x = 1, while one
    // at x = -5 lies behind the start and does not.
    struct Row {
        const char* name;
        double s[8];
        bool cross;
    } rows[] = {
        {"crossing", {0, 0, 1, 1, 0, 1, 1, 0}, true},
        {"beyond_ends_forward", {0, 0, 1, 0, 5, -1, 5, 1}, true},
        {"behind_first", {0, 0, 1, 0, -5, -1, -5, 1}, false},
        {"parallel", {0, 0, 1, 0, 0, 1, 1, 1}, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(RaysCross2D(r.s[0], r.s[1], r.s[2], r.s[3], r.s[4], r.s[5], r.s[6], r.s[7]),
                  r.cross)
            << r.name;
}

// The box of a mesh the host holds, asked for under one matrix after
// another as orienting and placing a model asks: first as it lies, then
// moved, turned by quarters, mirrored, scaled. Boxes under matrices whose
// rows are the rows of one asked before (moved, or the rows swapped and
// negated) come from the sums kept then; every box holds the very doubles
// of the point-by-point pass, the signs of zero faces included, and agrees
// in value with a plain loop over the points.
TEST(Transform, HeldBoxesUnderMovedAndTurnedMatricesAreThePointByPointOnes) {
    fixtures::Mesh mesh = fixtures::MakeSphere(2, 1.5, 1, 1, 40, 20);
    const fixtures::Mesh box = fixtures::MakeBox(0, 0, 0, 4, 3, 2);
    // The box's corner numbers start at 0 and must be raised by the number of sphere vertices
    // already in the list.
    const int base = int(mesh.vertices.size());
    for (const Vertex& v : box.vertices)
        mesh.vertices.push_back(v);
    for (const auto& t : box.triangles)
        mesh.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
    // Points on the zero faces with a negative zero, and two with tiny
    // coordinates that a tiny row takes to sums of either sign.
    mesh.vertices.push_back({-0.0f, 1, 1});
    mesh.vertices.push_back({1, -0.0f, -0.0f});
    mesh.vertices.push_back({1e-30f, 1, 1});
    mesh.vertices.push_back({-1e-30f, 1, 1});
    // Index of the first of the four extra points. The two triangles take them in because an STL
    // file stores triangles, so a point without one would not reach it.
    const int extra = int(mesh.vertices.size()) - 4;
    mesh.triangles.push_back({extra, extra + 1, extra + 2});
    mesh.triangles.push_back({extra + 1, extra + 2, extra + 3});
    fixtures::TempDir dir;
    const std::string path = fixtures::WriteFile(dir.Path("held.stl"), fixtures::BinaryStl(mesh));
    struct Arrays {
        std::vector<float> points;
        std::vector<int32_t> corners;
    };
    // The arrays are shared: the source hands out raw pointers into them together with a reference
    // in keep, which holds the memory for as long as the receiver has it.
    auto arrays = std::make_shared<Arrays>();
    for (const Vertex& v : mesh.vertices)
        arrays->points.insert(arrays->points.end(), {v.x, v.y, v.z});
    for (const auto& t : mesh.triangles)
        arrays->corners.insert(arrays->corners.end(), t.begin(), t.end());
    SetHeldMeshSource([&](const std::string& asked, HeldMesh& held) {
        // A path the source does not know is refused, so the mesh is served under this one name.
        if (asked != path)
            return false;
        held.vertices = arrays->points.data();
        held.vertexCount = int32_t(mesh.vertices.size());
        held.corners = arrays->corners.data();
        held.facetCount = int32_t(mesh.triangles.size());
        held.keep = arrays;
        return true;
    });
    // The order matters. A matrix comes before those that reuse its rows, as turned before
    // turned_moved and scaled before scaled_moved, so the later ones can be answered from kept
    // sums. In tiny_row, 1e-20 times 1e-30 is 1e-50, which a double holds but a float rounds to a
    // zero that keeps the sign.
    struct Row {
        const char* name;
        float m[12]; // row-major, translation in 3, 7, 11
    } rows[] = {
        {"as_it_lies", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}},
        {"lowered", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -5}},
        {"moved", {1, 0, 0, 0.165001f, 0, 1, 0, -0.129211f, 0, 0, 1, -5.01f}},
        {"top_on_zero", {1, 0, 0, -4, 0, 1, 0, -3, 0, 0, 1, -2}},
        {"quarter_turn", {0, -1, 0, 7.5f, 1, 0, 0, -0.25f, 0, 0, 1, -5}},
        {"half_turn", {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 3}},
        {"three_quarters", {0, 1, 0, 0, -1, 0, 0, 4, 0, 0, 1, -5}},
        {"mirrored", {-1, 0, 0, 2, 0, 1, 0, 0, 0, 0, 1, 0}},
        {"negative_zero_moves", {1, 0, 0, -0.0f, 0, 1, 0, -0.0f, 0, 0, 1, -0.0f}},
        {"tiny_row", {1e-20f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}},
        {"turned", {0.6f, -0.8f, 0, 3, 0.8f, 0.6f, 0, -7, 0, 0, 1, 0.25f}},
        {"turned_moved", {0.6f, -0.8f, 0, -1.5f, 0.8f, 0.6f, 0, 2, 0, 0, 1, -1}},
        {"scaled", {1.003f, 0, 0, 0, 0, 0.997651f, 0, 0, 0, 0, 1.002f, -5.01f}},
        {"scaled_moved",
         {1.003f, 0, 0, 0.165001f, 0, 0.997651f, 0, -0.129211f, 0, 0, 1.002f, -5.01f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        float m[16] = {};
        std::copy_n(row.m, 12, m);
        m[15] = 1;
        double held[6], pass[6];
        // A new Database asks for every row, so nothing carried over from an earlier row can be
        // stored in this object.
        ASSERT_TRUE(Database(-1).HeldTransformedBounds(path.c_str(), m, held));
        pointbounds::TransformedBox(arrays->points.data(), int64_t(mesh.vertices.size()), 1.0f, m,
                                    pass);
        // Comparing bytes tells -0.0 from 0.0, which == treats as equal.
        EXPECT_EQ(std::memcmp(held, pass, sizeof held), 0)
            << held[0] << " " << held[1] << " " << held[2] << " " << held[3] << " " << held[4]
            << " " << held[5];
        double lo[3] = {1e16, 1e16, 1e16}, hi[3] = {-1e16, -1e16, -1e16};
        for (const Vertex& v : mesh.vertices) {
            const double x = v.x, y = v.y, z = v.z;
            for (int k = 0; k < 3; ++k) {
                const float* r = m + 4 * k;
                // The sum is rounded to float before it enters the box, as for a moved vertex.
                // This loop settles the values alone, because EXPECT_EQ does not see the sign of a
                // zero.
                const double p = float(r[0] * x + r[1] * y + r[2] * z + r[3]);
                lo[k] = std::min(lo[k], p);
                hi[k] = std::max(hi[k], p);
            }
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(held[2 * k], lo[k]) << "axis " << k;
            EXPECT_EQ(held[2 * k + 1], hi[k]) << "axis " << k;
        }
    }
    // The source refers to local variables of this test, so it is replaced by an empty one while
    // they still exist.
    SetHeldMeshSource({});
    // The sums answer for moved and turned rows, and only for those.
    const float first[16] = {0.6f, -0.8f, 0, 3, 0.8f, 0.6f, 0, -7, 0, 0, 1, 0.25f, 0, 0, 0, 1};
    const pointbounds::RowSums sums = pointbounds::TransformedRowSums(
        arrays->points.data(), int64_t(mesh.vertices.size()), 1.0f, first);
    // Negating a row swaps the roles of its extremes: the lowest of -s is minus the highest of s.
    // In the second entry the rows are minus the old second, the old first and minus the old
    // third, so all can be answered. A row scaled by 1.5 is refused, although its direction is a
    // known one.
    const struct {
        const char* name;
        float m[12];
        bool answers;
    } asks[] = {
        {"moved", {0.6f, -0.8f, 0, 1, 0.8f, 0.6f, 0, 1, 0, 0, 1, 1}, true},
        {"rows_swapped_and_negated", {-0.8f, -0.6f, 0, 1, 0.6f, -0.8f, 0, 1, 0, 0, -1, 9}, true},
        {"a_row_scaled", {0.6f, -0.8f, 0, 1, 0.8f, 0.6f, 0, 1, 0, 0, 1.5f, 1}, false},
        {"a_row_turned_further", {0.8f, -0.6f, 0, 1, 0.8f, 0.6f, 0, 1, 0, 0, 1, 1}, false},
    };
    for (const auto& ask : asks) {
        SCOPED_TRACE(ask.name);
        float m[16] = {};
        std::copy_n(ask.m, 12, m);
        m[15] = 1;
        double b[6], pass[6];
        EXPECT_EQ(pointbounds::BoxFromRowSums(sums, m, b), ask.answers);
        pointbounds::TransformedBox(arrays->points.data(), int64_t(mesh.vertices.size()), 1.0f, m,
                                    pass);
        // The box is compared only when an answer was given; after a refusal b may hold nothing.
        if (ask.answers)
            EXPECT_EQ(std::memcmp(b, pass, sizeof b), 0);
    }
}

} // namespace

} // namespace transform_test
