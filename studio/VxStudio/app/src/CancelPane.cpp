/*
 * Draws a small cancel picture in code and shows or hides it as a status bar pane, handing a left
 * double click to the stored callback while the picture is set.
 */
#include "CancelPane.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace {

// A red disc with a white cross, 16 pixels square: the pane's whole width.
QPixmap CancelPicture() {
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 30, 30));
    // The half-pixel inset keeps the smoothed edge inside the 16 pixel square: the disc spans 0.5
    // to 15.5.
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setPen(QPen(Qt::white, 2.0));
    p.drawLine(QPointF(5, 5), QPointF(11, 11));
    p.drawLine(QPointF(11, 5), QPointF(5, 11));
    return picture;
}

} // namespace

CCancelPane::CCancelPane(QWidget* parent) : QLabel(parent) {
    setObjectName("cancelPane");
    setFixedWidth(16);
    hide();
}

void CCancelPane::ShowCancel(bool show) {
    if (show) {
        setPixmap(CancelPicture());
        setToolTip("Cancel");
    } else {
        clear();
        setToolTip(QString());
    }
    setVisible(show);
}

void CCancelPane::mouseDoubleClickEvent(QMouseEvent* event) {
    // Without a picture or a callback the click falls through to QLabel's own handling.
    if (event->button() == Qt::LeftButton && !pixmap().isNull() && m_OnDoubleClick) {
        m_OnDoubleClick();
        event->accept();
        return;
    }
    QLabel::mouseDoubleClickEvent(event);
}
