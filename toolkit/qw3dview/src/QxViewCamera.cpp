/*
 * Holds how a 3D view looks at the tray, in two layers: a renderer camera gives direction and
 * projection, and a scale with an offset turns the camera's flat coordinates into widget pixels.
 * Zooming, panning and resizing change only the second layer. Changes of direction or projection
 * replace or turn the camera and then aim it again, because a perspective eye depends on the
 * shared pivot and eye distance. Fit sets both layers from boxes. Project and Ray are inverses
 * over the same scale and offset, so a change to one needs the same change in the other.
 */
#include "qw3dview/QxViewCamera.h"

#include "qw3dview/QxViewCommands.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <strings.h>

namespace {

// The vectors give directions only and need not have unit length, as in the diagonal views.
struct QxViewDirection {
    const char* name;
    double forward[3]; // from the eye into the tray
    double up[3];
};

// The views bar in command order (30454 the right side, 30455 the left;
// 30457-30460 from the south-west, south-east, north-west and north-east,
// the front being south). The isometric views look down (or up) a diagonal
// of the tray; "Iso" is the renderer's own iso view.
constexpr QxViewDirection kQxViewDirections[] = {
    {"Top", {0, 0, -1}, {0, 1, 0}},
    {"Bottom", {0, 0, 1}, {0, -1, 0}},
    {"Front", {0, 1, 0}, {0, 0, 1}},
    {"Back", {0, -1, 0}, {0, 0, 1}},
    {"Right", {-1, 0, 0}, {0, 0, 1}},
    {"Left", {1, 0, 0}, {0, 0, 1}},
    {"Axo", {-1, 2, -1}, {0, 0, 1}},
    {"IsoFrontLeft", {1, 1, -1}, {0, 0, 1}},
    {"Iso", {-1, 1, -1}, {0, 0, 1}},
    {"IsoBackLeft", {1, -1, -1}, {0, 0, 1}},
    {"IsoBackRight", {-1, -1, -1}, {0, 0, 1}},
    {"IsoBelowFrontRight", {-1, 1, 1}, {0, 0, 1}},
    {"IsoBelowFrontLeft", {1, 1, 1}, {0, 0, 1}},
    {"IsoBelowBackRight", {-1, -1, 1}, {0, 0, 1}},
    {"IsoBelowBackLeft", {1, -1, 1}, {0, 0, 1}},
};
// Commands index the table by their distance from kViewFirst. This catches a missing or extra row
// but not two rows swapped.
static_assert(std::size(kQxViewDirections) == qxview::kViewLast - qxview::kViewFirst + 1);

double QxViewDot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// v turned by `angle` radians about the unit axis k (Rodrigues).
void QxViewTurn(double* v, const double* k, double angle) {
    const double c = std::cos(angle), s = std::sin(angle), d = QxViewDot(k, v);
    // The cross product and the dot product are taken before the loop, which overwrites v. With k
    // = z, a quarter turn takes (1, 0, 0) to (0, 1, 0).
    const double cross[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2],
                             k[0] * v[1] - k[1] * v[0]};
    for (int i = 0; i < 3; ++i)
        v[i] = v[i] * c + cross[i] * s + k[i] * d * (1 - c);
}

} // namespace

namespace qxview {

const char* ViewName(int command) {
    if (command < kViewFirst || command > kViewLast)
        return nullptr;
    return kQxViewDirections[command - kViewFirst].name;
}

// Case is ignored. A null or unknown name gives 0, which SetStandardView takes as no view.
int ViewCommand(const char* name) {
    for (int c = kViewFirst; c <= kViewLast; ++c)
        if (name && strcasecmp(name, ViewName(c)) == 0)
            return c;
    return 0;
}

} // namespace qxview

CQViewCamera::CQViewCamera() : m_Camera(QxCamera::kIso) {}

bool CQViewCamera::SetStandardView(const char* name) {
    const int command = qxview::ViewCommand(name);
    if (command == qxview::ViewCommand("Iso")) {
        // The renderer's own iso axes, so its pictures and ours agree.
        const bool perspective = IsPerspective();
        // A new camera knows neither the pivot nor the eye distance, so Aim has to follow.
        m_Camera = QxCamera(QxCamera::kIso, perspective);
        Aim();
        return true;
    }
    if (!command)
        return false;
    const QxViewDirection& d = kQxViewDirections[command - qxview::kViewFirst];
    // Scale and offset stay as they are; framing the tray again takes a Fit.
    SetDirection(d.forward, d.up);
    return true;
}

void CQViewCamera::SetDirection(const double forward[3], const double up[3]) {
    m_Camera.SetAxes(forward, up);
    Aim();
}

void CQViewCamera::SetPerspective(bool perspective) {
    if (perspective == IsPerspective())
        return;
    // kTop is only a starting value; the old camera's axes replace it on the next line.
    QxCamera next(QxCamera::kTop, perspective);
    next.SetAxes(m_Camera.Forward(), m_Camera.Up());
    m_Camera = next;
    Aim();
}

void CQViewCamera::SetSize(int width, int height) {
    // The picture's centre stays at the widget's centre.
    const int w = std::max(width, 1), h = std::max(height, 1);
    // The shift needs the old size, so it comes before the new one is stored. Going from 800 to
    // 1000 wide moves the offset by 100 pixels.
    m_fOffsetX += (w - m_nWidth) / 2.0;
    m_fOffsetY += (h - m_nHeight) / 2.0;
    m_nWidth = w;
    m_nHeight = h;
}

void CQViewCamera::Aim() {
    if (IsPerspective())
        m_Camera.Aim(m_Pivot, m_fEyeDistance);
}

void CQViewCamera::Fit(const std::vector<QxBBox>& boxes) {
    if (boxes.empty())
        return;
    double lo[3] = {boxes[0].minX, boxes[0].minY, boxes[0].minZ};
    double hi[3] = {boxes[0].maxX, boxes[0].maxY, boxes[0].maxZ};
    for (const QxBBox& b : boxes) {
        const double bl[3] = {b.minX, b.minY, b.minZ}, bh[3] = {b.maxX, b.maxY, b.maxZ};
        for (int k = 0; k < 3; ++k)
            lo[k] = std::min(lo[k], bl[k]), hi[k] = std::max(hi[k], bh[k]);
    }
    // Negated so that a NaN bound from the first box is turned away along with inverted boxes.
    // Flat boxes pass.
    if (!(lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2]))
        return;
    for (int k = 0; k < 3; ++k)
        m_Pivot[k] = (lo[k] + hi[k]) / 2;
    // As the renderer aims a perspective eye at what it frames.
    m_fEyeDistance = std::max(2 * std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]), 1.0);
    // The eye must stand in its new place before the corners are projected, as a perspective
    // picture depends on it.
    Aim();
    double sLo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double sHi[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (const QxBBox& b : boxes)
        for (int i = 0; i < 8; ++i) {
            // The bits of i pick the corner: 5 is maxX, minY, maxZ.
            const QxCamera::Projected p = m_Camera.Project(
                (i & 1) ? b.maxX : b.minX, (i & 2) ? b.maxY : b.minY, (i & 4) ? b.maxZ : b.minZ);
            sLo[0] = std::min(sLo[0], p.sx), sHi[0] = std::max(sHi[0], p.sx);
            sLo[1] = std::min(sLo[1], p.sy), sHi[1] = std::max(sHi[1], p.sy);
        }
    // One infinite bound makes the whole sum infinite or NaN, so a single test covers all four.
    if (!std::isfinite(sLo[0] + sHi[0] + sLo[1] + sHi[1]))
        return;
    const double w = std::max(sHi[0] - sLo[0], 1e-6), h = std::max(sHi[1] - sLo[1], 1e-6);
    // The tighter side decides. A 100 by 100 picture in an 800 by 600 widget gets 0.9 * 6 = 5.4,
    // leaving 30 pixels above and below.
    m_fScale = 0.9 * std::min(m_nWidth / w, m_nHeight / h);
    m_fOffsetX = m_nWidth / 2.0 - m_fScale * (sLo[0] + sHi[0]) / 2;
    m_fOffsetY = m_nHeight / 2.0 + m_fScale * (sLo[1] + sHi[1]) / 2;
}

void CQViewCamera::Zoom(double factor, double x, double y) {
    if (!(factor > 0) || !std::isfinite(factor))
        return;
    // Far enough in or out that a float of the tray still maps to a pixel.
    const double scale = std::clamp(m_fScale * factor, 1e-6, 1e7);
    // The factor really applied, after the clamp; with the requested one the picture would slide
    // once the scale is at its limit.
    factor = scale / m_fScale;
    m_fScale = scale;
    // Keeps the point under (x, y) in place: with offset 100, x 300 and factor 2 the offset
    // becomes -100, and a point 200 pixels from the old offset is now 400 from the new one, again
    // at 300.
    m_fOffsetX = x - factor * (x - m_fOffsetX);
    m_fOffsetY = y - factor * (y - m_fOffsetY);
}

void CQViewCamera::ZoomToRect(double x0, double y0, double x1, double y1) {
    const double w = std::fabs(x1 - x0), h = std::fabs(y1 - y0);
    if (w < 1 || h < 1)
        return;
    // The rectangle's centre goes to the widget's centre first, which the zoom then holds still.
    // In the other order the pan would have to be multiplied by the zoom factor.
    Pan(m_nWidth / 2.0 - (x0 + x1) / 2, m_nHeight / 2.0 - (y0 + y1) / 2);
    Zoom(std::min(m_nWidth / w, m_nHeight / h), m_nWidth / 2.0, m_nHeight / 2.0);
}

void CQViewCamera::Pan(double dx, double dy) {
    m_fOffsetX += dx;
    m_fOffsetY += dy;
}

void CQViewCamera::Orbit(double dx, double dy, const double pivot[3]) {
    double px, py, depth;
    // Remembers the pivot's pixel before anything turns, so the last step can put it back there.
    Project(pivot, px, py, depth);
    // Half a degree per pixel: a drag of 180 pixels turns the view by 90 degrees.
    const double step = 0.5 * M_PI / 180;
    double forward[3] = {m_Camera.Forward()[0], m_Camera.Forward()[1], m_Camera.Forward()[2]};
    double up[3] = {m_Camera.Up()[0], m_Camera.Up()[1], m_Camera.Up()[2]};
    const double z[3] = {0, 0, 1};
    QxViewTurn(forward, z, -dx * step);
    QxViewTurn(up, z, -dx * step);
    // Taken after the turn about z, so the tilt is about the view's current right axis. It has
    // unit length, as QxViewTurn needs, while forward and up are perpendicular unit vectors.
    double right[3] = {forward[1] * up[2] - forward[2] * up[1],
                       forward[2] * up[0] - forward[0] * up[2],
                       forward[0] * up[1] - forward[1] * up[0]};
    QxViewTurn(forward, right, -dy * step);
    QxViewTurn(up, right, -dy * step);
    if (IsPerspective()) {
        // The eye circles the pivot: the pivot becomes what it looks at.
        std::copy(pivot, pivot + 3, m_Pivot);
    }
    // Aims as well, so the pivot has to be set before this call.
    SetDirection(forward, up);
    double qx, qy, qd;
    Project(pivot, qx, qy, qd);
    Pan(px - qx, py - qy);
}

void CQViewCamera::Project(const double p[3], double& x, double& y, double& depth) const {
    const QxCamera::Projected q = m_Camera.Project(p[0], p[1], p[2]);
    x = m_fOffsetX + m_fScale * q.sx;
    // Widget y runs down while the camera's sy runs up, hence the minus.
    y = m_fOffsetY - m_fScale * q.sy;
    depth = q.depth;
}

// Undoes Project for a pixel and gives a unit direction. In perspective the ray starts at the eye
// and reachMm is not used; in a parallel view it starts reachMm behind the plane through the
// tray's origin, so reachMm must be large enough to begin in front of whatever is to be hit.
void CQViewCamera::Ray(double x, double y, float origin[3], float direction[3],
                       double reachMm) const {
    const double sx = (x - m_fOffsetX) / m_fScale, sy = (m_fOffsetY - y) / m_fScale;
    const double* r = m_Camera.Right();
    const double* u = m_Camera.Up();
    const double* f = m_Camera.Forward();
    if (IsPerspective()) {
        const double* eye = m_Camera.Eye();
        double d[3];
        // Here sx and sy are sideways steps for one step forward, so they add straight onto the
        // forward axis.
        for (int k = 0; k < 3; ++k)
            d[k] = f[k] + sx * r[k] + sy * u[k];
        const double n = std::sqrt(QxViewDot(d, d));
        for (int k = 0; k < 3; ++k) {
            origin[k] = float(eye[k]);
            direction[k] = float(d[k] / n);
        }
        return;
    }
    for (int k = 0; k < 3; ++k) {
        origin[k] = float(sx * r[k] + sy * u[k] - reachMm * f[k]);
        direction[k] = float(f[k]);
    }
}

double CQViewCamera::MmPerPixel(double depth) const {
    // Parallel scale is pixels per mm, so depth plays no part; in perspective a pixel covers more
    // with distance: scale 800 at depth 400 gives 0.5 mm. The floor keeps the result positive for
    // depths at or behind the eye.
    return IsPerspective() ? std::max(depth, 1e-6) / m_fScale : 1 / m_fScale;
}
