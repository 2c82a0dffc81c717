#include "VxJobViewsUi/PreviewWnd.h"

#include "VxJobViewsUi/JQFrame.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

CPreviewWnd::CPreviewWnd(QWidget* parent) : QAbstractButton(parent) {
    setObjectName("TrayPreview");
    setFocusPolicy(Qt::TabFocus);
    SetGlobal(false);
}

bool CPreviewWnd::LoadPicture(const QString& path) {
    QImage picture;
    // The path comes from the job queue program: only a plain file of a
    // sane size is read (a pipe or a device would hold the window), and its
    // picture only when its stated size is sane too.
    const QFileInfo file(path);
    if (!path.isEmpty() && file.isFile() && file.size() <= kMaxFileBytes) {
        QImageReader reader(path);
        const QSize size = reader.size();
        if (size.isValid() && size.width() <= kMaxSide && size.height() <= kMaxSide)
            picture = reader.read();
    }
    m_Picture = picture;
    m_sPath = picture.isNull() ? QString() : path;
    if (!picture.isNull())
        ++m_nLoaded;
    update();
    return !picture.isNull();
}

void CPreviewWnd::SetGlobal(bool global) {
    m_bGlobal = global;
    // With the client program the picture is only a picture: no tip, the
    // arrow.
    setCursor(global ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(global ? QStringLiteral("<b>Tray Preview</b><br>Click to magnify the Tray Preview "
                                       "pane and enable viewing the job from different angles")
                      : QString());
}

QSize CPreviewWnd::sizeHint() const {
    return {160, 100};
}

void CPreviewWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (m_Picture.isNull())
        return;
    // The whole picture, as large as the button lets it be, in the middle.
    QSize size = m_Picture.size();
    size.scale(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_Picture);
}

void CJQRightTaskPane::SetPreviewPicture(const QString& path) {
    m_pPreview->LoadPicture(path);
}
