/*
 * Turns tray points into screen coordinates and a depth by means of three unit axes square to each
 * other: right, up and forward. The constructor takes the axes from a table of views, and SetAxes
 * replaces them. Project forms dot products with them, in perspective after subtracting the eye.
 * Aim sets the eye back along the forward axis of that moment, so a perspective camera must be
 * aimed again after SetAxes.
 */
#include "qxraster/QxCamera.h"

#include <cmath>
#include <cstring>

namespace {

// Rows follow the order of the View enum: the constructor indexes by view, and ParseView turns a
// row number back into a View.
struct QxCameraAxes {
    const char* name;
    double forward[3], up[3];
};

// Each view's viewing direction and screen up; screen right is forward x up.
// The iso view is set apart: its axes are the job preview's own.
constexpr QxCameraAxes kQxCameraViews[] = {
    {"top", {0, 0, -1}, {0, 1, 0}},  {"bottom", {0, 0, 1}, {0, -1, 0}},
    {"front", {0, 1, 0}, {0, 0, 1}}, {"back", {0, -1, 0}, {0, 0, 1}},
    {"left", {1, 0, 0}, {0, 0, 1}},  {"right", {-1, 0, 0}, {0, 0, 1}},
    {"iso", {-1, 1, -1}, {0, 0, 1}},
};

double QxCameraDot(const double* a, double x, double y, double z) {
    return a[0] * x + a[1] * y + a[2] * z;
}

void QxCameraCross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// A zero vector stays zero, which SetAxes relies on to refuse it.
void QxCameraUnit(double* a) {
    const double n = std::sqrt(QxCameraDot(a, a[0], a[1], a[2]));
    if (n > 0)
        a[0] /= n, a[1] /= n, a[2] /= n;
}

} // namespace

QxCamera::QxCamera(View view, bool perspective) : m_View(view), m_bPerspective(perspective) {
    const QxCameraAxes& axes = kQxCameraViews[int(view)];
    std::memcpy(m_Forward, axes.forward, sizeof m_Forward);
    QxCameraUnit(m_Forward);
    if (view == kIso) {
        // Screen right runs along the tray's front-right edge direction
        // (x = y), level; up is right x forward.
        m_Right[0] = 1, m_Right[1] = 1, m_Right[2] = 0;
        QxCameraUnit(m_Right);
        QxCameraCross(m_Right, m_Forward, m_Up);
        QxCameraUnit(m_Up);
        return;
    }
    std::memcpy(m_Up, axes.up, sizeof m_Up);
    // No scaling needed, as the table's pairs are unit and square: top gives (0, 0, -1) x (0, 1,
    // 0) = (1, 0, 0).
    QxCameraCross(m_Forward, m_Up, m_Right);
}

bool QxCamera::ParseView(const char* name, View& out) {
    for (int i = 0; i <= int(kIso); ++i)
        if (name && std::strcmp(name, kQxCameraViews[i].name) == 0) {
            out = View(i);
            return true;
        }
    return false;
}

// Top view, centre (0, 0, 5), distance 100: the eye's z is 5 - 100 * -1 = 105.
void QxCamera::Aim(const double centre[3], double distance) {
    for (int k = 0; k < 3; ++k)
        m_Eye[k] = centre[k] - distance * m_Forward[k];
}

QxCamera::Projected QxCamera::Project(double x, double y, double z) const {
    // The eye plays no part here: depth counts from the plane through the tray's origin and can be
    // negative.
    if (!m_bPerspective)
        return {QxCameraDot(m_Right, x, y, z), QxCameraDot(m_Up, x, y, z),
                QxCameraDot(m_Forward, x, y, z)};
    const double qx = x - m_Eye[0], qy = y - m_Eye[1], qz = z - m_Eye[2];
    const double depth = QxCameraDot(m_Forward, qx, qy, qz);
    // Behind the eye nothing is seen; the renderer drops such faces by depth.
    const double w = depth > 0 ? depth : 1;
    return {QxCameraDot(m_Right, qx, qy, qz) / w, QxCameraDot(m_Up, qx, qy, qz) / w, depth};
}

bool QxCamera::SetAxes(const double forward[3], const double up[3]) {
    double f[3] = {forward[0], forward[1], forward[2]};
    QxCameraUnit(f);
    // Removing up's share along forward leaves it square to forward.
    const double along = QxCameraDot(f, up[0], up[1], up[2]);
    double u[3] = {up[0] - along * f[0], up[1] - along * f[1], up[2] - along * f[2]};
    QxCameraUnit(u);
    const double fn = QxCameraDot(f, f[0], f[1], f[2]), un = QxCameraDot(u, u[0], u[1], u[2]);
    // Written as negated comparisons so that NaN fails too.
    if (!(std::fabs(fn - 1) < 1e-9) || !(std::fabs(un - 1) < 1e-9))
        return false;
    std::memcpy(m_Forward, f, sizeof m_Forward);
    std::memcpy(m_Up, u, sizeof m_Up);
    QxCameraCross(m_Forward, m_Up, m_Right);
    return true;
}
