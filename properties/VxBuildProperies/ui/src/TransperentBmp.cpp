#include "VxBuildProperiesUi/TransperentBmp.h"

#include "VxBuildProperiesUi/AlphaBitmap.h"

#include <QBitmap>
#include <QPainter>
#include <QPixmap>

CTransperentBmp::CTransperentBmp(bool autoSize, QWidget* parent)
    : QAbstractButton(parent), m_bAutoSize(autoSize) {}

QImage* CTransperentBmp::SetBitmap(QImage* image) {
    if (!image)
        return nullptr;
    QImage* previous = m_pBitmap;
    m_pBitmap = image;
    if (m_bAutoSize)
        resize(image->size());
    m_bAlpha = ConvertBitmapusingAlpha(*image);
    update();
    return previous;
}

QSize CTransperentBmp::sizeHint() const {
    return m_pBitmap ? m_pBitmap->size() : QSize(16, 16);
}

void CTransperentBmp::paintEvent(QPaintEvent*) {
    if (!m_pBitmap || m_pBitmap->isNull())
        return;
    QPainter painter(this);
    const QRect target = rect();
    if (m_bAlpha) {
        painter.drawImage(target, *m_pBitmap);
        return;
    }
    // White pixels are holes: the dialog behind shows through them.
    QImage opaque = m_pBitmap->convertToFormat(QImage::Format_RGB32);
    // Formats without alpha may carry anything in the fourth byte; white is
    // judged on the colour alone.
    QPixmap picture = QPixmap::fromImage(opaque);
    picture.setMask(
        QBitmap::fromImage(opaque.createMaskFromColor(kTransparentColor, Qt::MaskInColor)));
    painter.drawPixmap(target, picture);
}
