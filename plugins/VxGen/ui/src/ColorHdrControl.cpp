#include "VxGenUi/ColorHdrControl.h"

#include <QPainter>
#include <QPalette>

#include <algorithm>

CColorHdrControl::CColorHdrControl(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent) {}

QColor CColorHdrControl::HeaderColor() const {
    return palette().color(QPalette::Button);
}

void CColorHdrControl::paintEvent(QPaintEvent* event) {
    QHeaderView::paintEvent(event);
    // The space past the last section is the header's too (the style drew
    // it in its own way).
    QPainter painter(viewport());
    const int used = length() - offset();
    QRect rest = viewport()->rect();
    if (orientation() == Qt::Horizontal)
        rest.setLeft(std::max(0, used));
    else
        rest.setTop(std::max(0, used));
    if (rest.isValid())
        painter.fillRect(rest, HeaderColor());
}

void CColorHdrControl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    // Each section in the header colour, its text as the model gives it.
    painter->save();
    painter->fillRect(rect, HeaderColor());
    painter->setPen(palette().color(QPalette::Mid));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    if (model()) {
        painter->setPen(palette().color(QPalette::ButtonText));
        const QString text = model()->headerData(logicalIndex, orientation()).toString();
        painter->drawText(rect.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
    painter->restore();
}
