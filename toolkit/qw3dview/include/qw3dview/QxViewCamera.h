#pragma once
// Where a 3D view looks from and how its picture lies on the widget: the
// renderer's camera (a direction, parallel or perspective) and the placement
// of its picture (pixels a millimetre, or a view tangent, and the pixel of
// the camera's origin). Zoom, pan and orbit change only these, so the OpenGL
// and the software view of one camera show the same picture.
//
//   pixel x = offsetX + scale * (p . right)      (parallel)
//   pixel y = offsetY - scale * (p . up)
// A perspective camera divides by the depth from its eye first.
// Thread rule: a plain value.
#include "qw3dview/Qw3dViewExport.h"

#include "qxraster/QxCamera.h"

#include "_QxScene/QxBBox.h"

#include <vector>

class QW3DVIEW_API CQViewCamera {
public:
    CQViewCamera();

    // The standard views: "top", "bottom", "front", "back", "left", "right",
    // "iso" and the views bar's commands (see QxViewCommands.h). False for an
    // unknown name. The placement stays until a fit.
    bool SetStandardView(const char* name);
    void SetDirection(const double forward[3], const double up[3]);
    void SetPerspective(bool perspective);
    bool IsPerspective() const { return m_Camera.IsPerspective(); }
    void SetSize(int width, int height);
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }

    // Shows the boxes (tray mm) whole, their projected corners spanning 90 %
    // of the tighter direction, centred: the framing the renderer gives a
    // picture on its own. A perspective eye looks at their common centre.
    void Fit(const std::vector<QxBBox>& boxes);
    void Fit(const QxBBox& box) { Fit(std::vector<QxBBox>{box}); }
    // Pixels by `factor` about the pixel (x, y), which stays where it is.
    void Zoom(double factor, double x, double y);
    // The rectangle of pixels fills the view, its centre to the centre.
    void ZoomToRect(double x0, double y0, double x1, double y1);
    void Pan(double dx, double dy);
    // Turns the view about `pivot` (tray mm): dx pixels about the tray's z
    // axis, dy about the screen's right, half a degree a pixel; the pivot
    // keeps its pixel.
    void Orbit(double dx, double dy, const double pivot[3]);

    // The pixel (x to the right, y down, fractions allowed) of a tray point,
    // and its depth along the view.
    void Project(const double p[3], double& x, double& y, double& depth) const;
    // The pick ray through a pixel position: a start in front of everything
    // of the tray (within `reachMm`) and a unit direction.
    void Ray(double x, double y, float origin[3], float direction[3], double reachMm = 1e5) const;
    // Millimetres of the tray one pixel spans at `depth` (parallel: 1/scale).
    double MmPerPixel(double depth) const;

    const QxCamera& GetCamera() const { return m_Camera; }
    double GetScale() const { return m_fScale; }
    double GetOffsetX() const { return m_fOffsetX; }
    double GetOffsetY() const { return m_fOffsetY; }
    const double* GetPivot() const { return m_Pivot; }
    double GetEyeDistance() const { return m_fEyeDistance; }

private:
    void Aim();

    QxCamera m_Camera;
    int m_nWidth = 640, m_nHeight = 400;
    double m_fScale = 1, m_fOffsetX = 320, m_fOffsetY = 200;
    // A perspective eye looks at the pivot from this far back.
    double m_Pivot[3] = {0, 0, 0};
    double m_fEyeDistance = 1000;
};
