#include "qxraster/QxRaster.h"

#include "qxscene/QxBandPool.h"

#include "platform/Cpu.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

using platform::image::RgbImage;

struct QxRaster::Item {
    bool bFill = false;
    bool bLine = false;               // `owned` holds the line's points
    std::span<const float> corners;   // triangles: nine floats each, or the vertices of `indices`
    std::span<const int32_t> indices; // three vertices a triangle; empty: `corners` are corners
    std::vector<float> owned;         // the floats `corners` shows, when kept here
    std::shared_ptr<const void> keep; // what `indices` shows, when kept here
    std::vector<double> edges;        // a fill: six doubles an edge
    double normal[3] = {0, 0, 1};
    double tolerance = 0;
    uint32_t color = kDefaultColor;
    bool bSelected = false;
};

struct QxRaster::Framing {
    double scale = 1, offsetX = 0, offsetY = 0;
};

namespace {

using QxRgb = std::array<uint8_t, 3>;

// Lit from above, a little from the right and the front, so that the top,
// the front and the side of a box differ.
struct QxLight {
    double v[3];
    QxLight() : v{0.3, -0.5, 1} {
        const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        v[0] /= n, v[1] /= n, v[2] /= n;
    }
};
const QxLight kQxLightDirection;
const double* const kQxLight = kQxLightDirection.v;

// The normal as three values, not an array: a triangle's normal then stays
// in registers, where the sanitizer build would give an array a guarded
// place on the stack for every triangle.
QxRgb QxRasterShade(uint32_t color, double nx, double ny, double nz) {
    double light = 0.3 + 0.7 * std::fabs(nx * kQxLight[0] + ny * kQxLight[1] + nz * kQxLight[2]);
    // A degenerate face has no normal (NaN or infinite): it gets the ambient
    // light only, never an undefined colour.
    if (!std::isfinite(light))
        light = 0.3;
    light = std::min(light, 1.0);
    return {uint8_t((color & 0xFF) * light), uint8_t(((color >> 8) & 0xFF) * light),
            uint8_t(((color >> 16) & 0xFF) * light)};
}

QxRgb QxRasterShade(uint32_t color, const double n[3]) {
    return QxRasterShade(color, n[0], n[1], n[2]);
}

uint32_t QxRasterTint(uint32_t color, bool selected) {
    return QxRaster::TintColor(color, selected, QxRaster::kSelectionTint);
}

// Where a primitive's triangles find their corners (tray mm): nine floats a
// triangle, or three vertex indices into three floats a vertex.
struct QxCorners {
    const float* floats;
    std::size_t floatCount;
    const int32_t* indices; // null: `floats` holds the corners

    std::size_t Count(std::size_t indexCount) const {
        return indices ? indexCount / 3 : floatCount / 9;
    }
    // Asks the cache for triangle `t`'s corners (its indices, and the
    // vertices of the one asked for before): the bands read a chunk's
    // triangles far apart.
    void Prefetch(std::size_t t, std::size_t before) const {
        if (!indices) {
            __builtin_prefetch(floats + 9 * t);
            __builtin_prefetch(floats + 9 * t + 8);
            return;
        }
        __builtin_prefetch(indices + 3 * t);
        const std::size_t vertices = floatCount / 3;
        for (int k = 0; k < 3; ++k)
            if (const auto v = std::size_t(uint32_t(indices[3 * before + std::size_t(k)]));
                v < vertices)
                __builtin_prefetch(floats + 3 * v);
    }
    // False for an index outside the vertices (the triangle draws nothing).
    [[gnu::always_inline]] bool Get(std::size_t t, const float* out[3]) const {
        if (!indices) {
            const float* c = floats + 9 * t;
            out[0] = c, out[1] = c + 3, out[2] = c + 6;
            return true;
        }
        const std::size_t vertices = floatCount / 3;
        for (int k = 0; k < 3; ++k) {
            const auto v = std::size_t(uint32_t(indices[3 * t + std::size_t(k)]));
            if (v >= vertices)
                return false;
            out[k] = floats + 3 * v;
        }
        return true;
    }
};

// A triangle on the screen, in pixels, with what its pixels need.
struct QxScreenTriangle {
    double x[3], y[3], depth[3], invDepth[3];
    double area;
    uint32_t index;     // its primitive's triangle, for the clip planes
    int x0, x1, y0, y1; // the pixel box, inclusive
    QxRgb rgb;
};

// A contour edge on the screen.
struct QxScreenEdge {
    double ax, ay, bx, by, depthA, depthB;
    const double* world; // six doubles: its ends in the tray
};

// Where a row of pixel centres crosses a contour edge.
struct QxCrossing {
    int row;
    double x, depth;
    int edge;
    double s; // along the edge, for its point in the tray
};

// A line's point on the screen.
struct QxScreenPoint {
    double x, y, depth, invDepth;
    const float* world; // its three floats in the tray
    bool bDrawn;        // false: not finite or behind the eye
};

// What one band draws from, built once before the bands run.
struct QxPrepared {
    bool bFill = false;
    bool bLine = false;
    std::vector<QxScreenPoint> points; // a line's
    double lineBias = 0;               // depth a line is drawn nearer by
    QxCorners corners{};               // triangles'
    std::size_t triangleCount = 0;
    std::vector<QxScreenEdge> edges;
    QxRgb rgb{};
    double tolerance = 0;
};

// What the pixel loops write, as plain pointers: the sanitizer build calls
// a vector's operator and iterators for every pixel, where a pointer is one
// instruction.
struct QxTarget {
    QxTarget(RgbImage& image, std::vector<double>& depth, const std::vector<QxPlane>& planes)
        : image(image), pDepth(depth.data()), pRgb(image.rgb.data()), pPlanes(planes.data()),
          nPlanes(planes.size()) {}

    RgbImage& image;
    double* pDepth;
    uint8_t* pRgb;
    const QxPlane* pPlanes;
    std::size_t nPlanes;
};

[[gnu::always_inline]] inline bool QxRasterKept(const QxTarget& t, double x, double y, double z,
                                                double tolerance) {
    for (const QxPlane* p = t.pPlanes; p != t.pPlanes + t.nPlanes; ++p)
        if (p->Distance(x, y, z) < -tolerance)
            return false;
    return true;
}

// Keeps the nearer of a drawn pixel and what the pixel shows; on equal depth
// the one drawn first stays.
[[gnu::always_inline]] inline void QxRasterPlot(int px, int py, double d, const uint8_t* rgb,
                                                QxTarget& t) {
    const std::size_t at = std::size_t(py) * t.image.width + px;
    double& nearest = t.pDepth[at];
    if (d >= nearest)
        return;
    nearest = d;
    uint8_t* out = t.pRgb + at * 3;
    out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2];
}

// Screen placement: tray mm (or view tangents) to pixels.
struct QxPlacement {
    double scale, offsetX, offsetY;
};

// What projecting one primitive's triangles reads, copied out of the camera
// once: the loop then keeps it in registers, where stores to the projected
// triangles could otherwise alias the camera's arrays.
struct QxProjector {
    const QxCamera* camera;
    bool perspective;
    double right[3], up[3], forward[3];
    QxPlacement f;
    int width, height;
    uint32_t color;
};

QxProjector QxRasterProjector(const QxCamera& camera, const QxPlacement& f, int width, int height,
                              uint32_t color) {
    QxProjector p{&camera, camera.IsPerspective(), {}, {}, {}, f, width, height, color};
    std::copy(camera.Right(), camera.Right() + 3, p.right);
    std::copy(camera.Up(), camera.Up() + 3, p.up);
    std::copy(camera.Forward(), camera.Forward() + 3, p.forward);
    return p;
}

// A corner on the screen: pixels, and its depth along the view.
struct QxScreenCorner {
    double x, y, depth, invDepth;
};

// False when the corner lies behind the eye (a perspective).
[[gnu::always_inline]] inline bool QxRasterPerspectiveCorner(const QxProjector& pr, const float* q,
                                                             QxScreenCorner& s) {
    const QxCamera::Projected p = pr.camera->Project(q[0], q[1], q[2]);
    if (!(p.depth > 1e-6))
        return false;
    s.x = pr.f.offsetX + pr.f.scale * p.sx;
    s.y = pr.f.offsetY - pr.f.scale * p.sy;
    s.depth = p.depth;
    s.invDepth = 1 / p.depth;
    return true;
}

// The parallel projection's own sums (the camera's, term for term): the
// depth waits until the triangle is known to draw, as most of a fine mesh's
// triangles do not.
[[gnu::always_inline]] inline void QxRasterParallelCorner(const QxProjector& pr, const float* q,
                                                          QxScreenCorner& s) {
    const double* r = pr.right;
    const double* u = pr.up;
    s.x = pr.f.offsetX + pr.f.scale * (r[0] * q[0] + r[1] * q[1] + r[2] * q[2]);
    s.y = pr.f.offsetY - pr.f.scale * (u[0] * q[0] + u[1] * q[1] + u[2] * q[2]);
}

[[gnu::always_inline]] inline void QxRasterParallelDepth(const QxProjector& pr, const float* q,
                                                         QxScreenCorner& s) {
    const double* fw = pr.forward;
    s.depth = fw[0] * q[0] + fw[1] * q[1] + fw[2] * q[2];
    s.invDepth = 1;
}

[[gnu::always_inline]] inline double QxMin3(double a, double b, double c) {
    const double ab = b < a ? b : a;
    return c < ab ? c : ab;
}

[[gnu::always_inline]] inline double QxMax3(double a, double b, double c) {
    const double ab = a < b ? b : a;
    return ab < c ? c : ab;
}

// False when the triangle draws nothing; `out` is then left as it was.
// Sorting it into bands (`kSort`) fills only its rows (y0, y1) and colour;
// drawing it fills the rest, its colour the one the sort gave it.
// Every triangle passes here: its values are scalars, never arrays, which
// the sanitizer build would place and guard on the stack for every call,
// and a parallel view's kernel is apart from a perspective's, whose
// camera's answers take such a place.
template <bool kSort, bool kPerspective>
bool QxRasterProjectAs(const float* const c[3], uint32_t index, const QxProjector& pr,
                       QxScreenTriangle& out) {
    QxScreenCorner s0, s1, s2;
    if constexpr (kPerspective) {
        if (!QxRasterPerspectiveCorner(pr, c[0], s0) || !QxRasterPerspectiveCorner(pr, c[1], s1) ||
            !QxRasterPerspectiveCorner(pr, c[2], s2))
            return false;
    } else {
        QxRasterParallelCorner(pr, c[0], s0);
        QxRasterParallelCorner(pr, c[1], s1);
        QxRasterParallelCorner(pr, c[2], s2);
    }
    const double area = (s1.x - s0.x) * (s2.y - s0.y) - (s2.x - s0.x) * (s1.y - s0.y);
    // A model file may hold any float: nothing that is not finite is drawn,
    // and the pixel range is bounded before it becomes an integer.
    if (!std::isfinite(area) || std::fabs(area) < 1e-12)
        return false;
    const int width = pr.width, height = pr.height;
    // The first of equals wins, as in std::min and std::max.
    const double lowX = QxMin3(s0.x, s1.x, s2.x), highX = QxMax3(s0.x, s1.x, s2.x);
    const double lowY = QxMin3(s0.y, s1.y, s2.y), highY = QxMax3(s0.y, s1.y, s2.y);
    if (highX < 0 || highY < 0 || lowX > width || lowY > height)
        return false;
    // The pixels whose centres lie in the box: a triangle whose box holds
    // none draws nothing (most of a fine mesh's triangles are such, and they
    // skip the shading and the bands), and the pixels of the others outside
    // it are never tried. The margin keeps any centre a rounding might let
    // in.
    constexpr double kMargin = 0.01;
    const int x0 = std::max(int(std::floor(std::max(lowX, 0.0))),
                            int(std::ceil(std::max(lowX, -1.0) - 0.5 - kMargin)));
    const int x1 = std::min(int(std::min(std::ceil(highX), double(width - 1))),
                            int(std::floor(std::min(highX, width + 1.0) - 0.5 + kMargin)));
    const int y0 = std::max(int(std::floor(std::max(lowY, 0.0))),
                            int(std::ceil(std::max(lowY, -1.0) - 0.5 - kMargin)));
    const int y1 = std::min(int(std::min(std::ceil(highY), double(height - 1))),
                            int(std::floor(std::min(highY, height + 1.0) - 0.5 + kMargin)));
    if (x0 > x1 || y0 > y1)
        return false;
    out.index = index;
    out.y0 = y0, out.y1 = y1;
    if constexpr (kSort) {
        const float* a = c[0];
        const float* b = c[1];
        const float* d = c[2];
        const double ux = double(b[0]) - double(a[0]), uy = double(b[1]) - double(a[1]),
                     uz = double(b[2]) - double(a[2]);
        const double vx = double(d[0]) - double(a[0]), vy = double(d[1]) - double(a[1]),
                     vz = double(d[2]) - double(a[2]);
        double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (len > 0)
            nx /= len, ny /= len, nz /= len;
        out.rgb = QxRasterShade(pr.color, nx, ny, nz);
        return true;
    }
    if constexpr (!kPerspective) {
        QxRasterParallelDepth(pr, c[0], s0);
        QxRasterParallelDepth(pr, c[1], s1);
        QxRasterParallelDepth(pr, c[2], s2);
    }
    out.x[0] = s0.x, out.x[1] = s1.x, out.x[2] = s2.x;
    out.y[0] = s0.y, out.y[1] = s1.y, out.y[2] = s2.y;
    out.depth[0] = s0.depth, out.depth[1] = s1.depth, out.depth[2] = s2.depth;
    out.invDepth[0] = s0.invDepth, out.invDepth[1] = s1.invDepth, out.invDepth[2] = s2.invDepth;
    out.area = area;
    out.x0 = x0, out.x1 = x1;
    return true;
}

template <bool kSort>
[[gnu::always_inline]] inline bool QxRasterProject(const float* const c[3], uint32_t index,
                                                   const QxProjector& pr, QxScreenTriangle& out) {
    return pr.perspective ? QxRasterProjectAs<kSort, true>(c, index, pr, out)
                          : QxRasterProjectAs<kSort, false>(c, index, pr, out);
}

// The pixels of rows [rowLow, rowHigh] whose centres the triangle covers.
// Two kernels: one without clip planes never looks up the corners (most
// pictures have no plane, and most triangles of a fine mesh cover a pixel
// or none).
template <bool kClipped>
void QxRasterTriangleRows(const QxScreenTriangle& t, const float* const c[3], bool perspective,
                          int rowLow, int rowHigh, QxTarget& target) {
    // The corners once, out of the loop: the sanitizer build would read
    // each of them again, checked, for every pixel.
    const double x0 = t.x[0], x1 = t.x[1], x2 = t.x[2];
    const double y0 = t.y[0], y1 = t.y[1], y2 = t.y[2];
    const double d0 = t.depth[0], d1 = t.depth[1], d2 = t.depth[2];
    const double i0 = t.invDepth[0], i1 = t.invDepth[1], i2 = t.invDepth[2];
    const uint8_t* rgb = t.rgb.data();
    // A weight is negative exactly when its numerator's sign is the area's
    // opposite, unless the quotient underflows to zero, which takes an area
    // beyond 1e100 square pixels: most pixels of a small triangle's box are
    // outside it, and so skip the divisions.
    const double area = t.area;
    const bool bySign = std::fabs(area) < 1e100;
    const bool positive = area > 0;
    const int rowFirst = std::max(t.y0, rowLow), rowLast = std::min(t.y1, rowHigh);
    const int columnFirst = t.x0, columnLast = t.x1;
    for (int py = rowFirst; py <= rowLast; ++py)
        for (int px = columnFirst; px <= columnLast; ++px) {
            const double cx = px + 0.5, cy = py + 0.5;
            // Barycentric weights of the pixel centre.
            const double n0 = (x1 - cx) * (y2 - cy) - (x2 - cx) * (y1 - cy);
            const double n1 = (x2 - cx) * (y0 - cy) - (x0 - cx) * (y2 - cy);
            if (bySign && (positive ? (n0 < 0 || n1 < 0) : (n0 > 0 || n1 > 0)))
                continue;
            double w0 = n0 / area;
            double w1 = n1 / area;
            double w2 = 1 - w0 - w1;
            if (w0 < 0 || w1 < 0 || w2 < 0)
                continue;
            if (perspective) {
                // Weights of the face itself: the screen ones over depth.
                const double p0 = w0 * i0, p1 = w1 * i1, p2 = w2 * i2, sum = p0 + p1 + p2;
                w0 = p0 / sum, w1 = p1 / sum, w2 = p2 / sum;
            }
            if constexpr (kClipped)
                if (!QxRasterKept(
                        target, w0 * c[0][0] + w1 * c[1][0] + w2 * c[2][0],
                        w0 * c[0][1] + w1 * c[1][1] + w2 * c[2][1],
                        w0 * double(c[0][2]) + w1 * double(c[1][2]) + w2 * double(c[2][2]), 0))
                    continue;
            QxRasterPlot(px, py, w0 * d0 + w1 * d1 + w2 * d2, rgb, target);
        }
}

// The corners only where a clip plane asks for the pixel's point. Apart
// from the caller: their array would otherwise take a guarded place on the
// stack for every triangle in the sanitizer build, clip planes or not.
[[gnu::noinline]] void QxRasterClippedTriangle(const QxScreenTriangle& t, const QxCorners& corners,
                                               bool perspective, int rowLow, int rowHigh,
                                               QxTarget& target) {
    const float* c[3] = {nullptr, nullptr, nullptr};
    if (corners.Get(t.index, c))
        QxRasterTriangleRows<true>(t, c, perspective, rowLow, rowHigh, target);
}

void QxRasterTriangle(const QxScreenTriangle& t, const QxCorners& corners, bool perspective,
                      int rowLow, int rowHigh, QxTarget& target) {
    if (target.nPlanes == 0)
        QxRasterTriangleRows<false>(t, nullptr, perspective, rowLow, rowHigh, target);
    else
        QxRasterClippedTriangle(t, corners, perspective, rowLow, rowHigh, target);
}

// The fill's rows in [rowLow, rowHigh], filled between pairs of crossings.
void QxRasterFill(const QxPrepared& fill, int rowLow, int rowHigh, QxTarget& target,
                  std::vector<QxCrossing>& crossings) {
    crossings.clear();
    const int height = target.image.height, width = target.image.width;
    for (std::size_t e = 0; e < fill.edges.size(); ++e) {
        const QxScreenEdge& edge = fill.edges[e];
        const double lowY = std::min(edge.ay, edge.by), highY = std::max(edge.ay, edge.by);
        if (highY < 0 || lowY > height)
            continue;
        // Rows whose centre lies in [lowY, highY): each crossing counted once
        // where two edges meet.
        const int r0 = std::max({0, int(std::ceil(lowY - 0.5)), rowLow});
        const int r1 = std::min({height - 1, int(std::ceil(highY - 0.5)) - 1, rowHigh});
        for (int r = r0; r <= r1; ++r) {
            const double s = (r + 0.5 - edge.ay) / (edge.by - edge.ay);
            crossings.push_back({r, edge.ax + s * (edge.bx - edge.ax),
                                 edge.depthA + s * (edge.depthB - edge.depthA), int(e), s});
        }
    }
    // The edge breaks ties, so every band pairs crossings the same way.
    std::sort(crossings.begin(), crossings.end(), [](const QxCrossing& p, const QxCrossing& q) {
        if (p.row != q.row)
            return p.row < q.row;
        return p.x != q.x ? p.x < q.x : p.edge < q.edge;
    });
    auto pointOf = [&](const QxCrossing& c, double* out) {
        const double* w = fill.edges[std::size_t(c.edge)].world;
        for (int k = 0; k < 3; ++k)
            out[k] = w[k] + c.s * (w[3 + k] - w[k]);
    };
    for (std::size_t i = 0; i + 1 < crossings.size();) {
        const QxCrossing& a = crossings[i];
        const QxCrossing& b = crossings[i + 1];
        if (a.row != b.row) { // an odd count on a row: a contour left open
            ++i;
            continue;
        }
        i += 2;
        double pa[3], pb[3];
        pointOf(a, pa);
        pointOf(b, pb);
        const double span = b.x - a.x;
        const int x0 = std::max(0, int(std::ceil(a.x - 0.5)));
        const int x1 = std::min(width - 1, int(std::ceil(b.x - 0.5)) - 1);
        for (int px = x0; px <= x1; ++px) {
            const double s = span > 0 ? (px + 0.5 - a.x) / span : 0;
            if (target.nPlanes != 0 &&
                !QxRasterKept(target, pa[0] + s * (pb[0] - pa[0]), pa[1] + s * (pb[1] - pa[1]),
                              pa[2] + s * (pb[2] - pa[2]), fill.tolerance))
                continue;
            QxRasterPlot(px, a.row, a.depth + s * (b.depth - a.depth), fill.rgb.data(), target);
        }
    }
}

// One segment of a line, the pixels of rows [rowLow, rowHigh]: along its
// longer screen direction each pixel centre the segment spans plots the
// pixel the segment crosses there.
void QxRasterSegment(const QxScreenPoint& a, const QxScreenPoint& b, const QxPrepared& line,
                     bool perspective, int rowLow, int rowHigh, QxTarget& target) {
    const int width = target.image.width;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const bool alongX = std::fabs(dx) >= std::fabs(dy);
    const double da = alongX ? dx : dy;
    if (da == 0)
        return;
    // The range of s in [0, 1] whose points lie on the band's rows.
    double sLow = 0, sHigh = 1;
    if (dy != 0) {
        const double s0 = (rowLow - a.y) / dy, s1 = (rowHigh + 1 - a.y) / dy;
        sLow = std::max(sLow, std::min(s0, s1)), sHigh = std::min(sHigh, std::max(s0, s1));
    } else if (a.y < rowLow || a.y >= rowHigh + 1) {
        return;
    }
    if (sLow > sHigh)
        return;
    const double from = (alongX ? a.x : a.y) + da * (da > 0 ? sLow : sHigh);
    const double to = (alongX ? a.x : a.y) + da * (da > 0 ? sHigh : sLow);
    const int limit = alongX ? width - 1 : rowHigh;
    const int first = std::max(alongX ? 0 : rowLow, int(std::ceil(from - 0.5)));
    const int last = std::min(limit, int(std::floor(to - 0.5)));
    for (int major = first; major <= last; ++major) {
        const double s = (major + 0.5 - (alongX ? a.x : a.y)) / da;
        if (s < 0 || s > 1)
            continue;
        const double minor = alongX ? a.y + s * dy : a.x + s * dx;
        const int px = alongX ? major : int(std::floor(minor));
        const int py = alongX ? int(std::floor(minor)) : major;
        if (px < 0 || px >= width || py < rowLow || py > rowHigh)
            continue;
        // Along the line itself: screen steps over depth in a perspective.
        double w = s, depth = a.depth + s * (b.depth - a.depth);
        if (perspective) {
            const double inv = (1 - s) * a.invDepth + s * b.invDepth;
            w = s * b.invDepth / inv;
            depth = 1 / inv;
        }
        if (target.nPlanes != 0 &&
            !QxRasterKept(target, a.world[0] + w * (double(b.world[0]) - a.world[0]),
                          a.world[1] + w * (double(b.world[1]) - a.world[1]),
                          a.world[2] + w * (double(b.world[2]) - a.world[2]), 0))
            continue;
        const double bias = perspective ? line.lineBias * depth : line.lineBias;
        QxRasterPlot(px, py, depth - bias, line.rgb.data(), target);
    }
}

// Rows a band holds: small enough that the cores share the picture's busy
// parts, large enough that each band's pass over the primitives pays.
constexpr int kQxBandRows = 8;
// Triangles projected by one task.
constexpr std::size_t kQxProjectChunk = 4096;
// One task's chunk: a primitive's triangles [first, first + count); those
// that draw by the bands their rows meet, in their order: band b's are
// bins.triangles[bins.start[b] .. bins.start[b + 1]), their colours beside.
// Sorted by the task that projected the chunk, while its corners are in its
// cache. Only their numbers and colours are kept: each band projects its
// triangles again, so a picture keeps seven bytes a drawn triangle, not the
// hundred and more a projected one takes.
struct QxBins {
    std::vector<uint32_t> start, triangles;
    std::vector<QxRgb> colors;
};
struct QxChunk {
    uint32_t item;
    std::size_t first, count;
    bool bKept = false; // its bins number kept projections, not triangles
};
// Projected triangles a picture keeps for its bands: a view of a few models
// draws from these alone, as fast as if every one were kept; beyond them a
// band projects its triangles again.
constexpr std::size_t kQxKeptTriangles = 32768;

// A counting sort of a chunk's drawn triangles (their rows only) by the
// bands their rows meet, keeping their order within each band.
struct QxRows {
    uint32_t index;
    int y0, y1;
    QxRgb rgb;
};
void QxRasterBinChunk(const std::vector<QxRows>& drawn, int bands, QxBins& bins) {
    std::vector<uint32_t>& start = bins.start;
    start.assign(std::size_t(bands) + 1, 0);
    for (const QxRows& t : drawn)
        for (int b = t.y0 / kQxBandRows; b <= t.y1 / kQxBandRows; ++b)
            ++start[std::size_t(b) + 1];
    for (std::size_t b = 1; b < start.size(); ++b)
        start[b] += start[b - 1];
    bins.triangles.resize(start.back());
    bins.colors.resize(start.back());
    // Each band's next place moves up to where the band after it starts...
    for (const QxRows& t : drawn)
        for (int b = t.y0 / kQxBandRows; b <= t.y1 / kQxBandRows; ++b) {
            bins.colors[start[std::size_t(b)]] = t.rgb;
            bins.triangles[start[std::size_t(b)]++] = t.index;
        }
    // ...so one step back gives each band its start again.
    for (std::size_t b = start.size() - 1; b > 0; --b)
        start[b] = start[b - 1];
    start[0] = 0;
}

} // namespace

// What a picture is drawn from, kept between pictures: the depth buffer
// and the bands' lists are megabytes the system would otherwise hand out and
// clear again for every picture.
struct QxRaster::Scratch {
    std::vector<QxPrepared> prepared;
    std::vector<QxChunk> chunks; // every primitive's, in the order drawn
    // The triangle chunks a line or fill comes after: (chunks before it, its
    // index), in the order added.
    std::vector<std::pair<std::size_t, uint32_t>> others;
    std::vector<QxBins> bins; // by chunk
    // Left uninitialised until projected, and only pages written cost
    // memory: a picture of few drawn triangles never touches most of them.
    std::unique_ptr<QxScreenTriangle[]> kept;
    std::vector<double> depth;
};

uint32_t QxRaster::BackgroundRow(uint32_t top, uint32_t bottom, int row, int height) {
    if (top == bottom || height < 2)
        return top;
    const uint32_t span = uint32_t(height - 1), down = uint32_t(row), up = span - down;
    uint32_t color = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t t = (top >> shift) & 0xFF, b = (bottom >> shift) & 0xFF;
        color |= ((t * up + b * down + span / 2) / span) << shift;
    }
    return color;
}

QxRaster::QxRaster(int width, int height)
    : m_nWidth(std::max(width, 1)), m_nHeight(std::max(height, 1)),
      m_pScratch(std::make_unique<Scratch>()) {}

QxRaster::~QxRaster() = default;

const double* QxRaster::LightDirection() {
    return kQxLight;
}

uint32_t QxRaster::TintColor(uint32_t color, bool selected) {
    return QxRasterTint(color, selected);
}

void QxRaster::SetClipPlanes(std::vector<QxPlane> planes) {
    m_ClipPlanes = std::move(planes);
}

void QxRaster::AddClipPlane(const QxPlane& plane) {
    m_ClipPlanes.push_back(plane);
}

void QxRaster::AddFitBox(const float box[6]) {
    m_FitBoxes.insert(m_FitBoxes.end(), box, box + 6);
}

void QxRaster::AddTriangles(std::span<const float> corners, uint32_t color, bool selected) {
    auto item = std::make_unique<Item>();
    item->corners = corners;
    item->color = color;
    item->bSelected = selected;
    m_Items.push_back(std::move(item));
}

void QxRaster::AddIndexedTriangles(std::span<const float> vertices,
                                   std::span<const int32_t> indices, uint32_t color,
                                   bool selected) {
    auto item = std::make_unique<Item>();
    item->corners = vertices;
    item->indices = indices.first(indices.size() / 3 * 3);
    item->color = color;
    item->bSelected = selected;
    // No triangle at all must not read as a soup of the vertices.
    if (item->indices.empty())
        item->corners = {};
    m_Items.push_back(std::move(item));
}

void QxRaster::AddOwnedIndexedTriangles(std::vector<float> vertices,
                                        std::span<const int32_t> indices,
                                        std::shared_ptr<const void> keep, uint32_t color,
                                        bool selected) {
    auto item = std::make_unique<Item>();
    item->owned = std::move(vertices);
    item->corners = item->owned;
    item->indices = indices.first(indices.size() / 3 * 3);
    item->keep = std::move(keep);
    item->color = color;
    item->bSelected = selected;
    if (item->indices.empty())
        item->corners = {};
    m_Items.push_back(std::move(item));
}

void QxRaster::AddOwnedTriangles(std::vector<float> corners, uint32_t color, bool selected) {
    auto item = std::make_unique<Item>();
    item->owned = std::move(corners);
    item->corners = item->owned;
    item->color = color;
    item->bSelected = selected;
    m_Items.push_back(std::move(item));
}

void QxRaster::AddPolyLine(std::vector<float> points, uint32_t color, bool selected) {
    auto item = std::make_unique<Item>();
    item->bLine = true;
    item->owned = std::move(points);
    item->color = color;
    item->bSelected = selected;
    m_Items.push_back(std::move(item));
}

void QxRaster::AddContourFill(std::vector<double> edges, const double normal[3], uint32_t color,
                              double clipToleranceMm) {
    auto item = std::make_unique<Item>();
    item->bFill = true;
    item->edges = std::move(edges);
    std::copy(normal, normal + 3, item->normal);
    item->color = color;
    item->tolerance = clipToleranceMm;
    m_Items.push_back(std::move(item));
}

void QxRaster::Clear() {
    m_Items.clear();
    m_FitBoxes.clear();
    m_ClipPlanes.clear();
}

QxRaster::Framing QxRaster::Frame(const QxCamera& camera) const {
    double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double hi[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (std::size_t b = 0; b + 6 <= m_FitBoxes.size(); b += 6) {
        const float* box = &m_FitBoxes[b];
        for (int i = 0; i < 8; ++i) {
            const QxCamera::Projected p =
                camera.Project(box[(i & 1) ? 1 : 0], box[(i & 2) ? 3 : 2], box[(i & 4) ? 5 : 4]);
            lo[0] = std::min(lo[0], p.sx), hi[0] = std::max(hi[0], p.sx);
            lo[1] = std::min(lo[1], p.sy), hi[1] = std::max(hi[1], p.sy);
        }
    }
    Framing f;
    if (!(lo[0] <= hi[0]) || !std::isfinite(lo[0] + hi[0] + lo[1] + hi[1]))
        return f;
    const double margin = 0.9;
    const double w = std::max(hi[0] - lo[0], 1e-6), h = std::max(hi[1] - lo[1], 1e-6);
    f.scale = margin * std::min(m_nWidth / w, m_nHeight / h);
    f.offsetX = m_nWidth / 2.0 - f.scale * (lo[0] + hi[0]) / 2;
    f.offsetY = m_nHeight / 2.0 + f.scale * (lo[1] + hi[1]) / 2;
    return f;
}

RgbImage QxRaster::Render() {
    const int threads = m_nThreads > 0 ? m_nThreads : platform::cpu::LogicalProcessorCount();
    if (!m_pPool || m_pPool->GetThreadCount() != threads)
        m_pPool = std::make_unique<QxBandPool>(threads);
    QxCamera camera = m_Camera;
    const bool placed = m_Placement.scale > 0;
    if (camera.IsPerspective() && !placed)
        AimAtFitBoxes(camera);
    const Framing framing =
        placed ? Framing{m_Placement.scale, m_Placement.offsetX, m_Placement.offsetY}
               : Frame(camera);
    const QxPlacement f{framing.scale, framing.offsetX, framing.offsetY};

    // Project every line and fill once, results by index; triangles by
    // chunks (a primitive's index and range) in passes below.
    Scratch& scratch = *m_pScratch;
    std::vector<QxPrepared>& prepared = scratch.prepared;
    prepared.resize(m_Items.size());
    std::vector<QxChunk>& chunks = scratch.chunks;
    chunks.clear();
    std::vector<std::pair<std::size_t, uint32_t>>& others = scratch.others;
    others.clear();
    for (std::size_t i = 0; i < m_Items.size(); ++i) {
        const Item& item = *m_Items[i];
        QxPrepared& out = prepared[i];
        out.bFill = false;
        out.bLine = false;
        out.edges.clear();
        out.points.clear();
        out.triangleCount = 0;
        const uint32_t color = QxRasterTint(item.color, item.bSelected);
        if (item.bLine) {
            out.bLine = true;
            out.rgb = {uint8_t(color & 0xFF), uint8_t((color >> 8) & 0xFF),
                       uint8_t((color >> 16) & 0xFF)};
            // Two pixels' depth (a pixel's size grows with depth in a
            // perspective): a line on a face, or on a face seen at a slant,
            // stays in front of it.
            out.lineBias = 2 / f.scale;
            for (std::size_t k = 0; k + 3 <= item.owned.size(); k += 3) {
                const float* w = &item.owned[k];
                const QxCamera::Projected p = camera.Project(w[0], w[1], w[2]);
                QxScreenPoint point{f.offsetX + f.scale * p.sx,
                                    f.offsetY - f.scale * p.sy,
                                    p.depth,
                                    camera.IsPerspective() ? 1 / p.depth : 1,
                                    w,
                                    true};
                point.bDrawn = std::isfinite(point.x) && std::isfinite(point.y) &&
                               std::isfinite(point.depth) &&
                               (!camera.IsPerspective() || p.depth > 1e-6);
                out.points.push_back(point);
            }
            others.push_back({chunks.size(), uint32_t(i)});
            continue;
        }
        if (item.bFill) {
            out.bFill = true;
            out.rgb = QxRasterShade(color, item.normal);
            out.tolerance = item.tolerance;
            for (std::size_t e = 0; e + 6 <= item.edges.size(); e += 6) {
                const double* w = &item.edges[e];
                const QxCamera::Projected pa = camera.Project(w[0], w[1], w[2]);
                const QxCamera::Projected pb = camera.Project(w[3], w[4], w[5]);
                const QxScreenEdge edge{f.offsetX + f.scale * pa.sx,
                                        f.offsetY - f.scale * pa.sy,
                                        f.offsetX + f.scale * pb.sx,
                                        f.offsetY - f.scale * pb.sy,
                                        pa.depth,
                                        pb.depth,
                                        w};
                if (!std::isfinite(edge.ax) || !std::isfinite(edge.ay) || !std::isfinite(edge.bx) ||
                    !std::isfinite(edge.by) || edge.ay == edge.by)
                    continue;
                if (camera.IsPerspective() && !(pa.depth > 1e-6 && pb.depth > 1e-6))
                    continue;
                out.edges.push_back(edge);
            }
            others.push_back({chunks.size(), uint32_t(i)});
            continue;
        }
        out.corners = {item.corners.data(), item.corners.size(),
                       item.indices.empty() ? nullptr : item.indices.data()};
        out.triangleCount = out.corners.Count(item.indices.size());
        for (std::size_t first = 0; first < out.triangleCount; first += kQxProjectChunk)
            chunks.push_back(
                {uint32_t(i), first, std::min(kQxProjectChunk, out.triangleCount - first)});
    }

    // Every primitive's chunks in one run: a tray of many models would
    // otherwise wait for the slowest thread once a model.
    const int bands = (m_nHeight + kQxBandRows - 1) / kQxBandRows;
    if (scratch.bins.size() < chunks.size())
        scratch.bins.resize(chunks.size());
    if (!scratch.kept && !chunks.empty())
        scratch.kept.reset(new QxScreenTriangle[kQxKeptTriangles]);
    QxScreenTriangle* const kept = scratch.kept.get();
    std::atomic<std::size_t> keptCount{0};
    m_pPool->Run(int(chunks.size()), [&](int task) {
        QxChunk& chunk = chunks[std::size_t(task)];
        const Item& item = *m_Items[chunk.item];
        const QxCorners& corners = prepared[chunk.item].corners;
        const QxProjector projector = QxRasterProjector(camera, f, m_nWidth, m_nHeight,
                                                        QxRasterTint(item.color, item.bSelected));
        thread_local std::vector<QxRows> drawn;
        drawn.clear();
        QxScreenTriangle triangle;
        const float* c[3];
        for (std::size_t t = chunk.first; t < chunk.first + chunk.count; ++t)
            if (corners.Get(t, c) && QxRasterProject<true>(c, uint32_t(t), projector, triangle))
                drawn.push_back({triangle.index, triangle.y0, triangle.y1, triangle.rgb});
        // Kept whole when there is room, projected now while the corners are
        // in the cache.
        const std::size_t at = keptCount.fetch_add(drawn.size());
        chunk.bKept = at + drawn.size() <= kQxKeptTriangles;
        if (chunk.bKept)
            for (std::size_t i = 0; i < drawn.size(); ++i) {
                QxScreenTriangle& out = kept[at + i];
                // The same sums as the sort's: it draws. Were it not to, it
                // would cover no row rather than leave the slot as it was.
                if (!corners.Get(drawn[i].index, c) ||
                    !QxRasterProject<false>(c, drawn[i].index, projector, out))
                    out.y0 = 1, out.y1 = 0;
                out.rgb = drawn[i].rgb;
                drawn[i].index = uint32_t(at + i);
            }
        QxRasterBinChunk(drawn, bands, scratch.bins[std::size_t(task)]);
    });

    RgbImage image;
    image.width = m_nWidth;
    image.height = m_nHeight;
    image.rgb.resize(std::size_t(m_nWidth) * m_nHeight * 3);
    std::vector<double>& depth = scratch.depth;
    depth.resize(std::size_t(m_nWidth) * m_nHeight);
    const bool perspective = camera.IsPerspective();
    m_pPool->Run(bands, [&](int band) {
        const int rowLow = band * kQxBandRows;
        const int rowHigh = std::min(m_nHeight, rowLow + kQxBandRows) - 1;
        // The band clears its own rows: the thread that draws them next
        // finds them in its cache.
        const std::size_t pixel0 = std::size_t(rowLow) * m_nWidth;
        const std::size_t pixel1 = std::size_t(rowHigh + 1) * m_nWidth;
        std::fill(depth.begin() + std::ptrdiff_t(pixel0), depth.begin() + std::ptrdiff_t(pixel1),
                  std::numeric_limits<double>::max());
        for (int row = rowLow; row <= rowHigh; ++row) {
            const uint32_t c = BackgroundRow(m_nBackground, m_nBackgroundBottom, row, m_nHeight);
            const QxRgb background = {uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF),
                                      uint8_t((c >> 16) & 0xFF)};
            const std::size_t end = std::size_t(row + 1) * m_nWidth;
            for (std::size_t px = std::size_t(row) * m_nWidth; px < end; ++px)
                std::copy(background.begin(), background.end(), &image.rgb[px * 3]);
        }
        QxTarget target{image, depth, m_ClipPlanes};
        std::vector<QxCrossing> crossings;
        auto other = others.begin();
        // The lines and fills that come before chunk `chunk`.
        auto drawOthersBefore = [&](std::size_t chunk) {
            for (; other != others.end() && other->first <= chunk; ++other) {
                const QxPrepared& p = prepared[other->second];
                if (p.bFill) {
                    QxRasterFill(p, rowLow, rowHigh, target, crossings);
                    continue;
                }
                for (std::size_t k = 1; k < p.points.size(); ++k)
                    if (p.points[k - 1].bDrawn && p.points[k].bDrawn)
                        QxRasterSegment(p.points[k - 1], p.points[k], p, perspective, rowLow,
                                        rowHigh, target);
            }
        };
        uint32_t projectorItem = ~0u;
        QxProjector projector{};
        QxScreenTriangle triangle;
        const float* c[3];
        for (std::size_t k = 0; k < chunks.size(); ++k) {
            drawOthersBefore(k);
            const QxBins& bins = scratch.bins[k];
            const uint32_t from = bins.start[std::size_t(band)],
                           to = bins.start[std::size_t(band) + 1];
            if (from == to)
                continue;
            const uint32_t index = chunks[k].item;
            const QxCorners& corners = prepared[index].corners;
            if (chunks[k].bKept) {
                for (uint32_t b = from; b < to; ++b)
                    QxRasterTriangle(kept[bins.triangles[b]], corners, perspective, rowLow, rowHigh,
                                     target);
                continue;
            }
            if (index != projectorItem) {
                const Item& item = *m_Items[index];
                projector = QxRasterProjector(camera, f, m_nWidth, m_nHeight,
                                              QxRasterTint(item.color, item.bSelected));
                projectorItem = index;
            }
            // The same sums as when the chunk was sorted: the triangle draws.
            constexpr uint32_t kAhead = 16;
            for (uint32_t b = from; b < to; ++b) {
                if (b + kAhead < to)
                    corners.Prefetch(bins.triangles[b + kAhead], bins.triangles[b + kAhead / 2]);
                if (corners.Get(bins.triangles[b], c) &&
                    QxRasterProject<false>(c, bins.triangles[b], projector, triangle)) {
                    triangle.rgb = bins.colors[b];
                    QxRasterTriangle(triangle, corners, perspective, rowLow, rowHigh, target);
                }
            }
        }
        drawOthersBefore(chunks.size());
    });
    return image;
}

void QxRaster::AimAtFitBoxes(QxCamera& camera) const {
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (std::size_t b = 0; b + 6 <= m_FitBoxes.size(); b += 6)
        for (int k = 0; k < 3; ++k) {
            const double low = m_FitBoxes[b + 2 * k], high = m_FitBoxes[b + 2 * k + 1];
            lo[k] = b == 0 ? low : std::min(lo[k], low);
            hi[k] = b == 0 ? high : std::max(hi[k], high);
        }
    const double centre[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    const double diagonal = std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
    // Far enough that the whole box lies in front of the eye, near enough
    // that the perspective shows.
    camera.Aim(centre, std::max(2 * diagonal, 1.0));
}
