#include "VrmlGeometry.h"

#include <cmath>
#include <numbers>

namespace amflink {

Matrix4 Matrix4::operator*(const Matrix4& o) const {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += m[std::size_t(i * 4 + k)] * o.m[std::size_t(k * 4 + j)];
            r.m[std::size_t(i * 4 + j)] = sum;
        }
    return r;
}

std::array<double, 3> Matrix4::Apply(const std::array<double, 3>& p) const {
    std::array<double, 3> r{};
    for (std::size_t i = 0; i < 3; ++i)
        r[i] = m[i * 4] * p[0] + m[i * 4 + 1] * p[1] + m[i * 4 + 2] * p[2] + m[i * 4 + 3];
    return r;
}

double Matrix4::Determinant3() const {
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

namespace {

Matrix4 TranslationMatrix(double x, double y, double z) {
    Matrix4 r;
    r.m[3] = x;
    r.m[7] = y;
    r.m[11] = z;
    return r;
}

Matrix4 ScalingMatrix(double x, double y, double z) {
    Matrix4 r;
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
}

// RotationMatrix by `angle` (radians) about the axis (x, y, z); identity for a
// zero axis.
Matrix4 RotationMatrix(double x, double y, double z, double angle) {
    const double length = std::sqrt(x * x + y * y + z * z);
    Matrix4 r;
    if (!(length > 0))
        return r;
    x /= length;
    y /= length;
    z /= length;
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    r.m = {t * x * x + c,
           t * x * y - s * z,
           t * x * z + s * y,
           0,
           t * x * y + s * z,
           t * y * y + c,
           t * y * z - s * x,
           0,
           t * x * z - s * y,
           t * y * z + s * x,
           t * z * z + c,
           0,
           0,
           0,
           0,
           1};
    return r;
}

std::vector<double> VrmlFieldOf(const VrmlNode& node, const char* name,
                                std::vector<double> fallback, std::size_t count) {
    std::vector<double> values = node.Numbers(name, std::move(fallback));
    values.resize(count, 0.0);
    return values;
}

} // namespace

Matrix4 TransformMatrix(const VrmlNode& transform) {
    const auto t = VrmlFieldOf(transform, "translation", {0, 0, 0}, 3);
    const auto c = VrmlFieldOf(transform, "center", {0, 0, 0}, 3);
    const auto r = VrmlFieldOf(transform, "rotation", {0, 0, 1, 0}, 4);
    const auto s = VrmlFieldOf(transform, "scale", {1, 1, 1}, 3);
    const auto so = VrmlFieldOf(transform, "scaleOrientation", {0, 0, 1, 0}, 4);
    return TranslationMatrix(t[0], t[1], t[2]) * TranslationMatrix(c[0], c[1], c[2]) *
           RotationMatrix(r[0], r[1], r[2], r[3]) * RotationMatrix(so[0], so[1], so[2], so[3]) *
           ScalingMatrix(s[0], s[1], s[2]) * RotationMatrix(so[0], so[1], so[2], -so[3]) *
           TranslationMatrix(-c[0], -c[1], -c[2]);
}

using Vec3 = std::array<double, 3>;

namespace {

// Twice the signed area of the projected triangle (a, b, c).
double EarCross(const std::array<double, 2>& a, const std::array<double, 2>& b,
                const std::array<double, 2>& c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

bool InsideEar(const std::array<double, 2>& p, const std::array<double, 2>& a,
               const std::array<double, 2>& b, const std::array<double, 2>& c) {
    return EarCross(a, b, p) >= 0 && EarCross(b, c, p) >= 0 && EarCross(c, a, p) >= 0;
}

} // namespace

void TriangulatePolygon(const std::vector<Vec3>& points, const std::vector<uint32_t>& polygon,
                        bool convex, std::vector<std::array<uint32_t, 3>>& triangles) {
    const std::size_t n = polygon.size();
    if (n < 3)
        return;
    if (convex || n == 3) {
        for (std::size_t i = 1; i + 1 < n; ++i)
            triangles.push_back({polygon[0], polygon[i], polygon[i + 1]});
        return;
    }
    // The polygon's plane by Newell's normal; the corners projected onto the
    // two axes the normal leans on least, turned so the polygon runs
    // counter-clockwise.
    Vec3 normal{0, 0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& a = points[polygon[i]];
        const Vec3& b = points[polygon[(i + 1) % n]];
        normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
        normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
        normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    std::size_t drop = 0;
    for (std::size_t k = 1; k < 3; ++k)
        if (std::fabs(normal[k]) > std::fabs(normal[drop]))
            drop = k;
    const std::size_t u = (drop + 1) % 3, v = (drop + 2) % 3;
    const double sign = normal[drop] < 0 ? -1.0 : 1.0;
    std::vector<std::array<double, 2>> flat(n);
    for (std::size_t i = 0; i < n; ++i)
        flat[i] = {points[polygon[i]][u], sign * points[polygon[i]][v]};
    std::vector<std::size_t> left(n);
    for (std::size_t i = 0; i < n; ++i)
        left[i] = i;
    std::size_t guard = 0;
    while (left.size() > 3 && guard < left.size()) {
        const std::size_t m = left.size();
        bool clipped = false;
        for (std::size_t i = 0; i < m && !clipped; ++i) {
            const std::size_t ia = left[(i + m - 1) % m], ib = left[i], ic = left[(i + 1) % m];
            if (EarCross(flat[ia], flat[ib], flat[ic]) <= 0)
                continue; // a reflex or flat corner is no ear
            bool empty = true;
            for (std::size_t j = 0; j < m && empty; ++j) {
                const std::size_t ip = left[j];
                if (ip == ia || ip == ib || ip == ic)
                    continue;
                empty = !InsideEar(flat[ip], flat[ia], flat[ib], flat[ic]);
            }
            if (!empty)
                continue;
            triangles.push_back({polygon[ia], polygon[ib], polygon[ic]});
            left.erase(left.begin() + std::ptrdiff_t(i));
            clipped = true;
        }
        guard = clipped ? 0 : guard + 1;
        if (!clipped)
            break; // degenerate or self-crossing: the rest as a fan below
    }
    for (std::size_t i = 1; i + 1 < left.size(); ++i)
        triangles.push_back({polygon[left[0]], polygon[left[i]], polygon[left[i + 1]]});
}

namespace {

// Segments around the round primitives; their inscribed meshes keep the
// volume within 0.5 % of the true one.
constexpr int kRoundSegments = 64;
constexpr int kSphereRings = 32;

uint32_t AddMeshPoint(LocalMesh& mesh, double x, double y, double z) {
    mesh.points.push_back({x, y, z});
    return uint32_t(mesh.points.size() - 1);
}

// A quad whose corners run counter-clockwise seen from outside.
void AddMeshQuad(LocalMesh& mesh, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    mesh.triangles.push_back({a, b, c});
    mesh.triangles.push_back({a, c, d});
}

void BoxMesh(const VrmlNode& box, LocalMesh& mesh) {
    const auto size = VrmlFieldOf(box, "size", {2, 2, 2}, 3);
    const double h[3] = {size[0] / 2, size[1] / 2, size[2] / 2};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const std::size_t u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (const double side : {1.0, -1.0}) {
            uint32_t corner[4];
            const double us[4] = {-1, 1, 1, -1}, vs[4] = {-1, -1, 1, 1};
            for (int k = 0; k < 4; ++k) {
                Vec3 p{};
                p[axis] = side * h[axis];
                p[u] = us[k] * h[u];
                p[v] = vs[k] * h[v];
                corner[k] = AddMeshPoint(mesh, p[0], p[1], p[2]);
            }
            if (side > 0)
                AddMeshQuad(mesh, corner[0], corner[1], corner[2], corner[3]);
            else
                AddMeshQuad(mesh, corner[0], corner[3], corner[2], corner[1]);
        }
    }
}

double RoundAngle(int j) {
    return 2 * std::numbers::pi * j / kRoundSegments;
}

// A ring of points at height y around the Y axis.
std::vector<uint32_t> RoundRing(LocalMesh& mesh, double radius, double y) {
    std::vector<uint32_t> ring;
    for (int j = 0; j < kRoundSegments; ++j)
        ring.push_back(AddMeshPoint(mesh, radius * std::cos(RoundAngle(j)), y,
                                    radius * std::sin(RoundAngle(j))));
    return ring;
}

void SphereMesh(const VrmlNode& sphere, LocalMesh& mesh) {
    const double r = VrmlFieldOf(sphere, "radius", {1}, 1)[0];
    const uint32_t top = AddMeshPoint(mesh, 0, r, 0);
    std::vector<std::vector<uint32_t>> rings;
    for (int i = 1; i < kSphereRings; ++i) {
        const double theta = std::numbers::pi * i / kSphereRings;
        rings.push_back(RoundRing(mesh, r * std::sin(theta), r * std::cos(theta)));
    }
    const uint32_t bottom = AddMeshPoint(mesh, 0, -r, 0);
    const int n = kRoundSegments;
    for (int j = 0; j < n; ++j) {
        const int k = (j + 1) % n;
        mesh.triangles.push_back(
            {top, rings.front()[std::size_t(k)], rings.front()[std::size_t(j)]});
        for (std::size_t i = 0; i + 1 < rings.size(); ++i)
            AddMeshQuad(mesh, rings[i][std::size_t(j)], rings[i][std::size_t(k)],
                        rings[i + 1][std::size_t(k)], rings[i + 1][std::size_t(j)]);
        mesh.triangles.push_back(
            {bottom, rings.back()[std::size_t(j)], rings.back()[std::size_t(k)]});
    }
}

// A cylinder (topRadius > 0) or a cone (topRadius 0) around the Y axis.
void RoundMesh(double bottomRadius, double topRadius, double height, bool side, bool top,
               bool bottom, LocalMesh& mesh) {
    const int n = kRoundSegments;
    const std::vector<uint32_t> low = RoundRing(mesh, bottomRadius, -height / 2);
    const std::vector<uint32_t> high =
        topRadius > 0 ? RoundRing(mesh, topRadius, height / 2) : std::vector<uint32_t>{};
    const uint32_t apex = topRadius > 0 ? 0 : AddMeshPoint(mesh, 0, height / 2, 0);
    for (int j = 0; j < n; ++j) {
        const std::size_t a = std::size_t(j), b = std::size_t((j + 1) % n);
        if (side) {
            if (topRadius > 0)
                AddMeshQuad(mesh, high[a], high[b], low[b], low[a]);
            else
                mesh.triangles.push_back({apex, low[b], low[a]});
        }
        if (bottom && j > 0 && j + 1 < n)
            mesh.triangles.push_back({low[0], low[a], low[b]});
        if (top && topRadius > 0 && j > 0 && j + 1 < n)
            mesh.triangles.push_back({high[0], high[b], high[a]});
    }
}

bool FaceSetMesh(const VrmlNode& faces, LocalMesh& mesh, std::string& error) {
    const VrmlNode* coordinate = faces.NodeOf("coord");
    const VrmlField* point = coordinate ? coordinate->Field("point") : nullptr;
    const VrmlField* index = faces.Field("coordIndex");
    if (!point || !index)
        return true;
    const std::size_t count = point->numbers.size() / 3;
    mesh.points.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        mesh.points.push_back(
            {point->numbers[3 * i], point->numbers[3 * i + 1], point->numbers[3 * i + 2]});
    const bool convex = faces.Bool("convex", true);
    std::vector<uint32_t> polygon;
    const auto& values = index->numbers;
    for (std::size_t i = 0; i <= values.size(); ++i) {
        if (i == values.size() || values[i] < 0) {
            TriangulatePolygon(mesh.points, polygon, convex, mesh.triangles);
            polygon.clear();
            continue;
        }
        if (values[i] >= double(count) || values[i] != std::floor(values[i])) {
            error = "an IndexedFaceSet names the point " + std::to_string(values[i]) + " of its " +
                    std::to_string(count) + " points";
            return false;
        }
        polygon.push_back(uint32_t(values[i]));
    }
    return true;
}

} // namespace

bool GeometryTriangles(const VrmlNode& geometry, LocalMesh& mesh, std::string& error) {
    mesh = {};
    const std::string& type = geometry.type;
    if (type == "IndexedFaceSet")
        return FaceSetMesh(geometry, mesh, error);
    if (type == "Box")
        BoxMesh(geometry, mesh);
    else if (type == "Sphere")
        SphereMesh(geometry, mesh);
    else if (type == "Cylinder")
        RoundMesh(VrmlFieldOf(geometry, "radius", {1}, 1)[0],
                  VrmlFieldOf(geometry, "radius", {1}, 1)[0],
                  VrmlFieldOf(geometry, "height", {2}, 1)[0], geometry.Bool("side", true),
                  geometry.Bool("top", true), geometry.Bool("bottom", true), mesh);
    else if (type == "Cone")
        RoundMesh(VrmlFieldOf(geometry, "bottomRadius", {1}, 1)[0], 0,
                  VrmlFieldOf(geometry, "height", {2}, 1)[0], geometry.Bool("side", true), false,
                  geometry.Bool("bottom", true), mesh);
    return true;
}

} // namespace amflink
