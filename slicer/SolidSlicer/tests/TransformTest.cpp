#include "MeshFixtures.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/Matrix4x4.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace transform_test {

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The right-hand-rule normal of a triangle, from its vertices.
void GeometricNormal(const Database& db, const Triangle& t, double n[3]) {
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
    for (int32_t i = 0; i < db.m_nTriangles; ++i)
        EXPECT_EQ(db.m_pTriangles[i].nx, original.m_pTriangles[i].nx)
            << "normals ignore translation";
}

TEST(Transform, MirrorFlipKeepsNormalsOutward) {
    Database db;
    fixtures::Load(db, fixtures::MakeBox(0, 0, 0, 1, 2, 3));
    const float mirror[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_DOUBLE_EQ(double(Determinant4x4(mirror)), -1.0);
    db.FlipOrientation();
    db.Transform(mirror);
    float inverse[16];
    ASSERT_EQ(InvertMatrix4x4(mirror, inverse), 1);
    TransposeMatrix4x4(inverse);
    db.TransformNormals(inverse);
    for (int32_t i = 0; i < db.m_nTriangles; ++i) {
        const Triangle& t = db.m_pTriangles[i];
        double n[3];
        GeometricNormal(db, t, n);
        EXPECT_GT(n[0] * t.nx + n[1] * t.ny + n[2] * t.nz, 0) << "triangle " << i;
    }
}

TEST(Transform, GridFormReturnsToFloatForm) {
    Database db;
    fixtures::Load(db, fixtures::MakeBox(2, 3, 0, 4, 5, 1));
    db.m_dOriginX = 2;
    db.m_dOriginY = 3;
    db.QuantizeVertices(0.5f, 0.25f, 0.1f, 0.1f);
    ASSERT_TRUE(db.m_pGridVertices);
    std::vector<Vertex> expected;
    const float rotate[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 7, 0, 0, 0, 1};
    for (int32_t i = 0; i < db.m_nVertices; ++i) {
        const GridVertex& g = db.m_pGridVertices[i];
        const double x = g.ix * 0.5 + 2, y = g.iy * 0.25 + 3, z = g.iz * 0.1f;
        expected.push_back({float(-y), float(x), float(z + 7)});
    }
    db.Transform(rotate);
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
    empty.GetBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
    EXPECT_EQ(b[0], 1e16);
    EXPECT_EQ(b[1], -1e16);

    Database db;
    fixtures::Load(db, fixtures::MakeBox(-1, 2, 3, 4, 5, 6));
    db.GetBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
    const double box[6] = {-1, 4, 2, 5, 3, 6};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(b[k], box[k]) << k;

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

    db.m_dOriginX = -1;
    db.m_dOriginY = 2;
    db.QuantizeVertices(0.5f, 0.5f, 0.5f, 0.5f);
    db.GetBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(b[k], box[k], 1e-9) << "grid form " << k;
}

TEST(Matrix4x4, InverseIdentitiesAndSingularity) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-3, 3);
    for (int trial = 0; trial < 20; ++trial) {
        double m[16], inv[16];
        for (double& v : m)
            v = value(random);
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
    double nearlySingular[16] = {1e-9, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double out[16];
    EXPECT_EQ(InvertMatrix4x4d(nearlySingular, out), 0);
    EXPECT_EQ(out[0], 1.0) << "the adjugate is left behind";

    float a[16] = {1, 2, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    float b[16];
    ASSERT_EQ(InvertMatrix4x4(a, b), 1);
    MultiplyMatrix4x4(a, b);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], kIdentity[i], 1e-6);
}

TEST(Matrix4x4, SmallDeterminantsAndRays) {
    EXPECT_EQ(Determinant2x2(1, 2, 3, 4), -2);
    EXPECT_EQ(Determinant3x3(2, 0, 0, 0, 3, 0, 0, 0, 4), 24);
    EXPECT_EQ(Determinant3x3(1, 2, 3, 4, 5, 6, 7, 8, 9), 0);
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

} // namespace

} // namespace transform_test
