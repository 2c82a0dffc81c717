/*
 * Draws a calculated grid as a picture in a small modal window. The calculation fills one-bit
 * planes sized to the window, and the rendered result is kept so that painting only copies it.
 */
#include "LayerSectionUi/GridPreview.h"

#include "LayerSectionUi/LayerColors.h"
#include "LayerSectionUi/LayerImage.h"

#include <QPainter>
#include <vector>

CGridPreview::CGridPreview(QWidget* parent) : CVarnDialog(parent) {
    setWindowTitle("Grid Preview");
}

void CGridPreview::Calculate(const GridCalculation& calculation) {
    const int cw = std::max(1, width());
    const int ch = std::max(1, height());
    // Rows are padded to whole 32-bit words: a width of 33 takes 8 bytes, a width of 256 takes 32.
    const int rowBytes = (cw + 31) / 32 * 4;
    const int bytes = rowBytes * ch;
    std::vector<uint8_t> a(std::size_t(bytes), 0xFF), b(std::size_t(bytes), 0),
        c(std::size_t(bytes), 0);
    // Each buffer holds exactly the given number of bytes, which the calculation must not exceed.
    // Without a calculation the starting values are drawn.
    if (calculation)
        calculation(bytes, a.data(), b.data(), c.data());
    PlaneImageSource source{{a.data(), c.data()}, cw, ch, rowBytes};
    m_Picture = RenderPlanes(source, {kColorFirstMaterial, kColorSupportGrid}, 1, 1, true);
    update();
}

void CGridPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_Picture.isNull())
        painter.drawImage(0, 0, m_Picture);
}

void ShowGridPreview(QWidget* parent, const GridCalculation& calculation) {
    CGridPreview dialog(parent);
    dialog.resize(256, 256);
    if (parent) {
        const QRect frame = parent->frameGeometry();
        // QRect's right() is the last column inside the frame, so one more puts the dialog
        // directly beside it.
        dialog.move(frame.right() + 1, frame.top());
        parent->setEnabled(false);
    }
    dialog.show();
    dialog.Calculate(calculation);
    dialog.exec();
    if (parent)
        parent->setEnabled(true);
}

// The pointer must be null or come from a QWidget*, since the cast from void* checks nothing.
void ShowGridPreviewWindow(void* parent, const GridCalculation& calculation) {
    ShowGridPreview(static_cast<QWidget*>(parent), calculation);
}
