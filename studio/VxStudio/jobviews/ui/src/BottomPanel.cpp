/*
 * Sets child windows side by side in two layers on a white ground, each as wide as its percentage
 * of the panel. Adding a window or resizing the panel lays both layers out again, the second after
 * the first so that its windows come out on top.
 */
#include "VxJobViewsUi/BottomPanel.h"

#include <QPainter>

CBottomPanel::CBottomPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("BottomPanel");
}

void CBottomPanel::AddWindow(QWidget* window, int percent, bool secondLayer) {
    if (!window)
        return;
    window->setParent(this);
    (secondLayer ? m_Second : m_First).push_back({window, percent});
    Layout();
    window->show();
}

void CBottomPanel::Layout() {
    LayOut(m_First, false);
    LayOut(m_Second, true);
}

void CBottomPanel::LayOut(const std::vector<Entry>& layer, bool raise) {
    // Each layer starts again at the left edge; the widths are whole pixels
    // of the client width, so a remainder stays empty.
    const int clientWidth = width(), clientHeight = height();
    int x = 0;
    for (const Entry& e : layer) {
        if (!e.window)
            continue;
        // The division rounds down: at 401 pixels, 34 and 66 percent give 136 and 264.
        const int w = clientWidth * e.percent / 100;
        e.window->setGeometry(x, 0, w, clientHeight);
        e.window->update();
        if (raise)
            e.window->raise();
        x += w;
    }
}

void CBottomPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void CBottomPanel::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Qt::white);
}
