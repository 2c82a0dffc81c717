/*
 * Turns hull data from the slicer into a modal picture. The slicer reaches ShowHullWindow through
 * the registered provider; it builds a frame on the stack, and the frame copies the edges and
 * paints from that copy. Painting maps points through ToWindow, and clicks only change the current
 * index and ask for a repaint. A static object ties the registration to the library's load and
 * unload.
 */
#include "SolidSlicerUi/HullTestFrame.h"

#include "platform/Format.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <numbers>

CHullTestFrame::CHullTestFrame(const HullWindowData& data, QWidget* parent)
    : QDialog(parent), m_Edges(data.edges, data.edges + 4 * std::max(data.edgeCount, 0)) {
    // The angle arrives in radians: pi / 2 shows as 90.000000.
    setWindowTitle(QString::fromStdString(
        platform::format::Format("Convex Hull - N points - %d from %d, OBB %f", int(data.edgeCount),
                                 int(data.vertexCount), data.angle * 180 / std::numbers::pi)));
    resize(600, 600);
}

QPointF CHullTestFrame::ToWindow(float x, float y) const {
    float minX = 0, maxX = 1, minY = 0, maxY = 1;
    // Without edges the box stays the unit square, so the mapping is still defined.
    if (!m_Edges.empty()) {
        minX = maxX = m_Edges[0];
        minY = maxY = m_Edges[1];
        for (std::size_t i = 0; i < m_Edges.size(); i += 2) {
            minX = std::min(minX, m_Edges[i]);
            maxX = std::max(maxX, m_Edges[i]);
            minY = std::min(minY, m_Edges[i + 1]);
            maxY = std::max(maxY, m_Edges[i + 1]);
        }
    }
    const double margin = 20;
    // One scale serves both axes, so angles keep their shape; the floor of 1e-6 avoids dividing by
    // zero when all points coincide. A 40 x 20 footprint in a 600 x 600 window gives 560 / 40 = 14
    // pixels per mm, so (20, 0) lands at (300, 580).
    const double span = std::max({double(maxX - minX), double(maxY - minY), 1e-6});
    const double scale = std::min(width() - 2 * margin, height() - 2 * margin) / span;
    // Y up, as on the tray.
    return {margin + (x - minX) * scale, height() - margin - (y - minY) * scale};
}

void CHullTestFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    for (int i = 0; i < EdgeCount(); ++i) {
        const float* e = &m_Edges[std::size_t(i) * 4];
        painter.setPen(QPen(i == m_nCurrent ? Qt::red : Qt::black, i == m_nCurrent ? 3 : 1));
        painter.drawLine(ToWindow(e[0], e[1]), ToWindow(e[2], e[3]));
    }
}

void CHullTestFrame::mousePressEvent(QMouseEvent* event) {
    // The count check also keeps the modulo below from dividing by zero.
    if (event->button() == Qt::LeftButton && EdgeCount() > 0) {
        m_nCurrent = (m_nCurrent + 1) % EdgeCount();
        update();
    }
    QDialog::mousePressEvent(event);
}

void ShowHullWindow(const HullWindowData* data) {
    if (!data || !QApplication::instance())
        return;
    CHullTestFrame frame(*data);
    // Blocks in its own event loop until the dialog closes.
    frame.exec();
}

void RegisterHullWindow() {
    const HullWindowProvider provider{&ShowHullWindow};
    RegisterHullWindowProvider(&provider);
}

namespace {

// Loading the library makes the slicer's test window this one; unloading it
// withdraws the window before its code goes.
struct Registration {
    Registration() { RegisterHullWindow(); }
    ~Registration() { RegisterHullWindowProvider(nullptr); }
} g_Registration;

} // namespace
