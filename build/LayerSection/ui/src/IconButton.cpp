/*
 * Paints a push button as the style's bare face with a centred icon of fixed size, leaving out any
 * text.
 */
#include "LayerSectionUi/IconButton.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

CIconButton::CIconButton(QWidget* parent) : QPushButton(parent) {
    setIconSize(QSize(kIconSize, kIconSize));
}

QPoint CIconButton::IconOrigin(QSize size) {
    return QPoint((size.width() - kIconSize) / 2, (size.height() - kIconSize) / 2);
}

void CIconButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton face;
    face.initFrom(this);
    face.features = QStyleOptionButton::None;
    // initFrom knows only general widget state, so pressed or checked has to be added by hand for
    // the face to look sunken.
    if (isDown() || isChecked())
        face.state |= QStyle::State_Sunken;
    else
        face.state |= QStyle::State_Raised;
    // The face alone: the text and the icon of the style are not drawn.
    painter.drawControl(QStyle::CE_PushButtonBevel, face);
    if (icon().isNull())
        return;
    const QPixmap picture =
        icon().pixmap(QSize(kIconSize, kIconSize), isEnabled() ? QIcon::Normal : QIcon::Disabled);
    // The fixed rectangle scales up a pixmap that the icon could supply only in a smaller size.
    painter.drawPixmap(QRect(IconOrigin(size()), QSize(kIconSize, kIconSize)), picture);
}
