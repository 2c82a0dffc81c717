#pragma once
// Where a picture of the tray is seen from: one of seven views, drawn as a
// parallel (orthographic) or a perspective projection.
//
//   top     looks down -z, y up        bottom  looks up +z, -y up
//   front   looks along +y, z up       back    looks along -y, z up
//   left    looks along +x, z up       right   looks along -x, z up
//   iso     from above the tray's front-right corner (+x, -y, +z)
//
// Screen x grows to the right, screen y upwards; depth grows away from the
// eye. A perspective camera needs its eye placed (Aim) before it projects.
// Thread rule: a plain value.
#include "qxraster/QxRasterExport.h"

class QXRASTER_API QxCamera {
public:
    enum View { kTop, kBottom, kFront, kBack, kLeft, kRight, kIso };

    struct Projected {
        double sx, sy, depth;
    };

    explicit QxCamera(View view = kIso, bool perspective = false);

    // The view of a name ("top", "bottom", "front", "back", "left", "right",
    // "iso"); false for another name.
    static bool ParseView(const char* name, View& out);

    View GetView() const { return m_View; }
    bool IsPerspective() const { return m_bPerspective; }
    // A perspective eye `distance` mm back from `centre` along the view.
    void Aim(const double centre[3], double distance);
    // Any other direction (a view turned by the user): the viewing direction
    // and a screen up not along it, both made unit and square to each other;
    // screen right is forward x up. False, camera unchanged, for a zero or
    // parallel pair.
    bool SetAxes(const double forward[3], const double up[3]);
    const double* Eye() const { return m_Eye; }

    // Parallel: screen mm; perspective: the tangents of the angles off the
    // view's axis. `depth` is mm along the view from the eye's plane.
    Projected Project(double x, double y, double z) const;

    const double* Right() const { return m_Right; }
    const double* Up() const { return m_Up; }
    const double* Forward() const { return m_Forward; }

private:
    View m_View;
    bool m_bPerspective;
    double m_Right[3], m_Up[3], m_Forward[3];
    double m_Eye[3] = {0, 0, 0};
};
