#pragma once
// The footprint hull's test window: the hull edges of a prepared model drawn
// to fit the window, the current edge in red; a left click steps the current
// edge through the hull (wrapping at the end). The title gives the edge
// count, the vertex count and the tray-fit angle in degrees.
//
// Loading this library registers ShowHullWindow with the slicer, so that
// CSolidSlicer::TestConvexHull opens this window.
//
// Thread rule: main thread.
#include "SolidSlicer/HullWindowProvider.h"
#include "SolidSlicerUi/SolidSlicerUiExport.h"

#include <QDialog>
#include <vector>

class SOLIDSLICERUI_API CHullTestFrame : public QDialog {
public:
    explicit CHullTestFrame(const HullWindowData& data, QWidget* parent = nullptr);

    int CurrentEdge() const { return m_nCurrent; }
    int EdgeCount() const { return int(m_Edges.size() / 4); }
    // Window point of a footprint point (mm), as drawn.
    QPointF ToWindow(float x, float y) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::vector<float> m_Edges;
    int m_nCurrent = 0;
};

// Shows the window modally; nothing without a Qt application.
extern "C" SOLIDSLICERUI_API void ShowHullWindow(const HullWindowData* data);
// Registers ShowHullWindow with the slicer (done when the library loads).
extern "C" SOLIDSLICERUI_API void RegisterHullWindow();
