/*
 * Turns a VRML geometry node into a triangle mesh in its own coordinates, and a Transform node
 * into the matrix that places it. GeometryTriangles clears the mesh and picks a builder by node
 * type; the builders add points and then triangles that name them by index, so winding depends on
 * the order in which the points were laid out. Face sets and extrusion caps go through
 * TriangulatePolygon, and extrusions take one frame per spine point from SweepFrames. No state is
 * kept between calls.
 */
#include "VrmlGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace amflink {

// With column vectors A * B applies B first, then A, so the order of factors matters to callers.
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

// Treats p as a point with a fourth coordinate of 1, so the translation in m[3], m[7] and m[11] is
// added; the bottom row is ignored.
std::array<double, 3> Matrix4::Apply(const std::array<double, 3>& p) const {
    std::array<double, 3> r{};
    for (std::size_t i = 0; i < 3; ++i)
        r[i] = m[i * 4] * p[0] + m[i * 4 + 1] * p[1] + m[i * 4 + 2] * p[2] + m[i * 4 + 3];
    return r;
}

// Expansion along the first row; a scale of (-1, 1, 1) gives -1, and translation has no effect.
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
    // Rodrigues' formula on the unit axis. For (0, 0, 1) and a quarter turn c = 0, s = 1, t = 1,
    // so the rows start (0, -1, 0) and (1, 0, 0): +X turns onto +Y.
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

// The result has exactly `count` values, so callers index it unchecked. Missing numbers become 0,
// not the fallback: a scale given as 2 3 ends as 2 3 0.
std::vector<double> VrmlFieldOf(const VrmlNode& node, const char* name,
                                std::vector<double> fallback, std::size_t count) {
    std::vector<double> values = node.Numbers(name, std::move(fallback));
    values.resize(count, 0.0);
    return values;
}

} // namespace

// Read from right to left: the centre moves to the origin, the point is turned into the scale
// axes, scaled, turned back, rotated, then moved out again. With center (1, 0, 0) and scale (2, 2,
// 2), x = 3 becomes 2, then 4, then 5.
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
    // Positive for a counter-clockwise turn: (0, 0), (1, 0), (0, 1) gives 1. Zero means the points
    // lie on one line.
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Expects a, b, c counter-clockwise. Points on an edge or equal to a corner count as inside, so an
// ear that merely touches another corner is not cut.
bool InsideEar(const std::array<double, 2>& p, const std::array<double, 2>& a,
               const std::array<double, 2>& b, const std::array<double, 2>& c) {
    return EarCross(a, b, p) >= 0 && EarCross(b, c, p) >= 0 && EarCross(c, a, p) >= 0;
}

} // namespace

// Appends to `triangles` and keeps the polygon's winding. A polygon of n corners yields n - 2
// triangles, fewer than three corners none. The indices must be valid for `points`; FaceSetMesh
// checks them first.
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
    // Summing over every edge keeps a reflex corner from deciding the direction. The
    // counter-clockwise unit square in the XY plane gives (0, 0, 2), twice its area along +Z.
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
    // Cyclic order keeps u and v right-handed: dropping Y leaves (Z, X), not (X, Z). For a
    // negative normal v is negated, which gives EarCross and InsideEar the counter-clockwise
    // outline they expect.
    const std::size_t u = (drop + 1) % 3, v = (drop + 2) % 3;
    const double sign = normal[drop] < 0 ? -1.0 : 1.0;
    std::vector<std::array<double, 2>> flat(n);
    for (std::size_t i = 0; i < n; ++i)
        flat[i] = {points[polygon[i]][u], sign * points[polygon[i]][v]};
    // Holds positions in `polygon`, not point indices, so that `flat` and `polygon` are read with
    // the same number.
    std::vector<std::size_t> left(n);
    for (std::size_t i = 0; i < n; ++i)
        left[i] = i;
    std::size_t guard = 0;
    while (left.size() > 3 && guard < left.size()) {
        const std::size_t m = left.size();
        bool clipped = false;
        // Each pass cuts the first left-turning corner whose triangle holds no other remaining
        // corner. For (0, 0), (4, 0), (1, 1), (0, 4) corner 0 fails because (1, 1) lies inside;
        // corner 1 is cut as (0, 1, 2), which leaves (0, 2, 3).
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
    // After regular clipping three corners are left and this adds the last triangle; after an
    // early stop it fans what remains, so the count is still n - 2.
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
        // u, v and axis are cyclic, so corners 0 to 3 run counter-clockwise seen from the positive
        // side; the opposite face reverses them to look outward. Faces share no points: 24 points,
        // 12 triangles.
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

// With cosine on x and sine on z the angle grows from +X towards +Z (j = 16 is a quarter turn),
// clockwise seen from +Y. The windings of the round primitives rest on this.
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

// Rings run from the top pole down, joined by quads, with triangles at the poles: 2 * 64 + 30 * 64
// * 2 = 3968 triangles.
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
        // The caps are fans around ring point 0. Segments 0 and 63 touch that point and would have
        // no area, so 62 triangles remain. The top reverses the ring's order to look up.
        if (bottom && j > 0 && j + 1 < n)
            mesh.triangles.push_back({low[0], low[a], low[b]});
        if (top && topRadius > 0 && j > 0 && j + 1 < n)
            mesh.triangles.push_back({high[0], high[b], high[a]});
    }
}

// Splits coordIndex at negative values and triangulates each polygon in the order listed; the ccw
// field is applied later by VrmlWalker's Shape. Without points or indices the mesh stays empty,
// which is no error.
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
    // Runs one step past the end so that a last polygon without a closing -1 is cut too. After a
    // closing -1 the extra step passes an empty polygon, which adds nothing.
    for (std::size_t i = 0; i <= values.size(); ++i) {
        if (i == values.size() || values[i] < 0) {
            TriangulatePolygon(mesh.points, polygon, convex, mesh.triangles);
            polygon.clear();
            continue;
        }
        // Checked before the conversion to uint32_t. Fractions are refused, and so is NaN, as it
        // differs from its own floor.
        if (values[i] >= double(count) || values[i] != std::floor(values[i])) {
            error = "an IndexedFaceSet names the point " + std::to_string(values[i]) + " of its " +
                    std::to_string(count) + " points";
            return false;
        }
        polygon.push_back(uint32_t(values[i]));
    }
    return true;
}

// One geometry node may make at most this many triangles; the fields'
// sizes multiply (spine by cross-section), so a few numbers could otherwise
// ask for any amount of memory.
constexpr double kMaxGeometryTriangles = 20'000'000;

bool GeometryFail(std::string& error, std::string reason) {
    error = std::move(reason);
    return false;
}

// A whole, non-negative count field (xDimension ...); -1 when it is not one.
long long VrmlCountOf(const VrmlNode& node, const char* name) {
    const double value = VrmlFieldOf(node, name, {0}, 1)[0];
    if (!(value >= 0 && value <= 1e9) || value != std::floor(value))
        return -1;
    return (long long)value;
}

// The grid's quads between (i, j), (i+1, j), (i+1, j+1) and (i, j+1), at
// x = i * xSpacing, z = j * zSpacing and the height of point i + j * xDimension;
// each cut along its first diagonal and wound so the faces look up (+Y).
bool ElevationGridMesh(const VrmlNode& grid, LocalMesh& mesh, std::string& error) {
    const long long nx = VrmlCountOf(grid, "xDimension");
    const long long nz = VrmlCountOf(grid, "zDimension");
    if (nx < 0 || nz < 0)
        return GeometryFail(error, "an ElevationGrid with a dimension that is no count");
    if (nx < 2 || nz < 2)
        return true; // no quad
    const double dx = VrmlFieldOf(grid, "xSpacing", {1}, 1)[0];
    const double dz = VrmlFieldOf(grid, "zSpacing", {1}, 1)[0];
    const VrmlField* heights = grid.Field("height");
    const std::size_t given = heights ? heights->numbers.size() : 0;
    // Compared as doubles, so the product cannot overflow. Both dimensions are at least 2 here, so
    // a match also proves that `heights` is not null.
    if (double(nx) * double(nz) != double(given))
        return GeometryFail(error, "an ElevationGrid of " + std::to_string(nx) + " x " +
                                       std::to_string(nz) + " points has " + std::to_string(given) +
                                       " heights");
    mesh.points.reserve(given);
    for (long long j = 0; j < nz; ++j)
        for (long long i = 0; i < nx; ++i)
            AddMeshPoint(mesh, double(i) * dx, heights->numbers[std::size_t(i + j * nx)],
                         double(j) * dz);
    for (long long j = 0; j + 1 < nz; ++j)
        for (long long i = 0; i + 1 < nx; ++i) {
            // Points lie row by row along x. In a grid 3 points wide the first quad is 0, 3, 4, 1:
            // +Z before +X looks up for positive spacings.
            const auto at = [nx](long long a, long long b) { return uint32_t(a + b * nx); };
            AddMeshQuad(mesh, at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j));
        }
    return true;
}

Vec3 SweepSub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

Vec3 SweepCross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double SweepDot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// On false v is left unchanged; SweepFrames uses the result to tell a usable direction from a
// zero, infinite or NaN one.
bool SweepUnit(Vec3& v) {
    const double length = std::sqrt(SweepDot(v, v));
    if (!(length > 0) || !std::isfinite(length))
        return false;
    for (double& c : v)
        c /= length;
    return true;
}

// The spine-aligned cross-section planes of an extrusion: per spine point its
// X, Y and Z axes as the standard defines them. Y follows the spine (the
// neighbours' difference), Z is the normal of the spine's bend, carried over
// where the spine runs straight and flipped where it would turn over; a
// spine straight throughout takes the rotation of +Y onto its direction.
struct SweepFrame {
    Vec3 x, y, z;
};

// Needs at least two spine points, which ExtrusionMesh ensures. Raw Y and Z come first, then
// unusable Y axes are replaced, then Z is carried along and X derived.
std::vector<SweepFrame> SweepFrames(const std::vector<Vec3>& spine) {
    const std::size_t n = spine.size();
    const bool closed = spine.front() == spine.back();
    std::vector<Vec3> ys(n), zs(n);
    std::vector<bool> zSet(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const bool end = i == 0 || i + 1 == n;
        // The last point of a closed spine repeats the first, so both ends take spine[1] and
        // spine[n - 2] as neighbours and get the same raw axes.
        if (closed && end && n > 2) {
            ys[i] = SweepSub(spine[1], spine[n - 2]);
            zs[i] = SweepCross(SweepSub(spine[1], spine[0]), SweepSub(spine[n - 2], spine[0]));
        } else if (i == 0) {
            ys[i] = SweepSub(spine[1], spine[0]);
        } else if (i + 1 == n) {
            ys[i] = SweepSub(spine[i], spine[i - 1]);
        } else {
            ys[i] = SweepSub(spine[i + 1], spine[i - 1]);
            // For the spine (0, 0, 0), (0, 1, 0), (1, 1, 0) the middle point gets Z = (1, 0, 0) x
            // (0, -1, 0) = (0, 0, -1).
            zs[i] = SweepCross(SweepSub(spine[i + 1], spine[i]), SweepSub(spine[i - 1], spine[i]));
        }
        // Points in a line give a zero cross product, so SweepUnit fails and the point has no Z of
        // its own. The ends of an open spine have no bend.
        zSet[i] = (!end || closed) && SweepUnit(zs[i]);
    }
    // A Y of coincident points takes its neighbour's; +Y when there is none.
    Vec3 lastY{0, 1, 0};
    for (std::size_t i = 0; i < n; ++i)
        if (!SweepUnit(ys[i]))
            ys[i] = lastY;
        else
            lastY = ys[i];
    const auto firstZ = std::find(zSet.begin(), zSet.end(), true);
    std::vector<SweepFrame> frames(n);
    if (firstZ == zSet.end()) {
        // Straight: the rotation taking +Y onto the spine's direction.
        const Vec3 d = ys.front();
        Vec3 axis = SweepCross({0, 1, 0}, d);
        // Rounding can push a unit vector's component slightly past 1, where acos would return
        // NaN.
        const double angle = std::acos(std::clamp(d[1], -1.0, 1.0));
        if (!SweepUnit(axis))
            axis = {1, 0, 0}; // along +Y (no turn) or -Y (half a turn)
        const Matrix4 turn = RotationMatrix(axis[0], axis[1], axis[2], angle);
        const auto turned = [&turn](double x, double y, double z) {
            const auto p = turn.Apply({x, y, z});
            const auto o = turn.Apply({0, 0, 0});
            return Vec3{p[0] - o[0], p[1] - o[1], p[2] - o[2]};
        };
        for (std::size_t i = 0; i < n; ++i)
            frames[i] = {turned(1, 0, 0), ys[i], turned(0, 0, 1)};
        return frames;
    }
    Vec3 z = zs[std::size_t(firstZ - zSet.begin())];
    for (std::size_t i = 0; i < n; ++i) {
        if (zSet[i]) {
            // Opposite bends give opposite normals; without the flip the cross-section would turn
            // by half a circle between two spine points.
            if (i > 0 && SweepDot(zs[i], z) < 0)
                for (double& c : zs[i])
                    c = -c;
            z = zs[i];
        }
        // X = Y x Z makes the frame right-handed. A carried Z need not be perpendicular to this Y,
        // so the product is normalised.
        Vec3 x = SweepCross(ys[i], z);
        SweepUnit(x);
        frames[i] = {x, ys[i], z};
    }
    return frames;
}

std::vector<Vec3> SweepTriples(const VrmlNode& node, const char* name,
                               std::vector<double> fallback) {
    const std::vector<double> values = node.Numbers(name, std::move(fallback));
    std::vector<Vec3> out;
    for (std::size_t i = 0; i + 2 < values.size(); i += 3)
        out.push_back({values[i], values[i + 1], values[i + 2]});
    return out;
}

std::vector<std::array<double, 2>> SweepPairs(const VrmlNode& node, const char* name,
                                              std::vector<double> fallback) {
    const std::vector<double> values = node.Numbers(name, std::move(fallback));
    std::vector<std::array<double, 2>> out;
    for (std::size_t i = 0; i + 1 < values.size(); i += 2)
        out.push_back({values[i], values[i + 1]});
    return out;
}

// The cross-section scaled, turned by the orientation and placed in each
// spine point's plane; the sides join neighbouring sections, the caps close
// the first and last (not for a closed spine, whose ends meet).
bool ExtrusionMesh(const VrmlNode& sweep, LocalMesh& mesh, std::string& error) {
    const std::vector<Vec3> spine = SweepTriples(sweep, "spine", {0, 0, 0, 0, 1, 0});
    std::vector<std::array<double, 2>> section =
        SweepPairs(sweep, "crossSection", {1, 1, 1, -1, -1, -1, -1, 1, 1, 1});
    const std::vector<std::array<double, 2>> scales = SweepPairs(sweep, "scale", {1, 1});
    const std::vector<double> orientations = sweep.Numbers("orientation", {0, 0, 1, 0});
    // Too little input counts as an empty mesh. The checks also protect later indexing:
    // SweepFrames reads spine[1], and size() - 1 would wrap on an empty list.
    if (spine.size() < 2 || section.size() < 2 || scales.empty() || orientations.size() < 4)
        return true;
    const std::size_t n = spine.size(), m = section.size();
    // At most n * m quads of two triangles, computed in doubles and tested before memory is
    // reserved; 2000 by 5000 points just passes.
    if (2.0 * double(n) * double(m) > kMaxGeometryTriangles)
        return GeometryFail(error, "an Extrusion of " + std::to_string(n) + " spine and " +
                                       std::to_string(m) + " cross-section points is too large");
    const std::vector<SweepFrame> frames = SweepFrames(spine);
    mesh.points.reserve(n * m);
    for (std::size_t i = 0; i < n; ++i) {
        // The last scale or orientation is reused when the spine has more points. With 8
        // orientation numbers point 0 reads from index 0, later points from 4.
        const auto& s = scales[std::min(i, scales.size() - 1)];
        const std::size_t o = std::min(i, orientations.size() / 4 - 1) * 4;
        const Matrix4 turn = RotationMatrix(orientations[o], orientations[o + 1],
                                            orientations[o + 2], orientations[o + 3]);
        const SweepFrame& f = frames[i];
        for (const auto& c : section) {
            // A cross-section pair is (x, z) in the plane y = 0. It is scaled, then turned, then
            // expressed through the frame's axes from the spine point.
            const auto q = turn.Apply({c[0] * s[0], 0, c[1] * s[1]});
            Vec3 p = spine[i];
            for (std::size_t k = 0; k < 3; ++k)
                p[k] += f.x[k] * q[0] + f.y[k] * q[1] + f.z[k] * q[2];
            AddMeshPoint(mesh, p[0], p[1], p[2]);
        }
    }
    const auto at = [m](std::size_t i, std::size_t j) { return uint32_t(i * m + j); };
    for (std::size_t i = 0; i + 1 < n; ++i)
        for (std::size_t j = 0; j + 1 < m; ++j)
            AddMeshQuad(mesh, at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j));
    if (spine.front() == spine.back())
        return true;
    // A closed cross-section repeats its first point; the caps leave it out.
    const std::size_t corners = section.front() == section.back() ? m - 1 : m;
    const bool convex = sweep.Bool("convex", true);
    std::vector<uint32_t> cap(corners);
    // For a cross-section wound like the default one, the listed order faces along the spine:
    // outward at the end, inward at the start, hence the reversal here.
    if (sweep.Bool("beginCap", true)) {
        for (std::size_t j = 0; j < corners; ++j)
            cap[j] = at(0, corners - 1 - j);
        TriangulatePolygon(mesh.points, cap, convex, mesh.triangles);
    }
    if (sweep.Bool("endCap", true)) {
        for (std::size_t j = 0; j < corners; ++j)
            cap[j] = at(n - 1, j);
        TriangulatePolygon(mesh.points, cap, convex, mesh.triangles);
    }
    return true;
}

} // namespace

// A type not listed returns true with an empty mesh, so callers test for triangles. On false the
// mesh may already hold points and triangles.
bool GeometryTriangles(const VrmlNode& geometry, LocalMesh& mesh, std::string& error) {
    mesh = {};
    const std::string& type = geometry.type;
    if (type == "IndexedFaceSet")
        return FaceSetMesh(geometry, mesh, error);
    if (type == "ElevationGrid")
        return ElevationGridMesh(geometry, mesh, error);
    if (type == "Extrusion")
        return ExtrusionMesh(geometry, mesh, error);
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
