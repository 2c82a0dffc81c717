/*
 * Shows one model's layer in a window of its own, saves it as a bitmap, and finds which model lies
 * under a point of the tray picture. A redraw renders the planes into m_Picture, whose size then
 * drives the window fit, the status text and the pointer check. SetSliceText keeps the status that
 * later mouse moves show again through ShowPointer. Saving starts from the planes and not from the
 * picture, so the bitmap covers the whole buffer without the aspect scaling.
 */
#include "LayerSectionUi/ModelFrame.h"

#include "LayerSectionUi/LayerBitmapFile.h"
#include "LayerSectionUi/LayerColors.h"
#include "LayerSectionUi/LayerImage.h"
#include "platform/Folders.h"
#include "platform/Format.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QUrl>
#include <algorithm>
#include <limits>

// Where rectangles overlap, the one with the smallest sum of squared distances from the point to
// its four sides wins, which favors small models. At the centre of a 10 x 10 rectangle the sum is
// 4 * 25 = 100, against 10000 for 100 x 100. An equal sum keeps the earlier model, and -1 means no
// hit. k.u is a divisor and must not be zero.
int ChooseModel(const std::vector<ModelLayerView>& models, int px, int py, const ModelPick& k) {
    int chosen = -1;
    double best = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < models.size(); ++i) {
        const ModelLayerView& m = models[i];
        int left = int(m.left / k.u);
        int right = int((m.right - m.left) / k.u + m.left / k.u);
        // Model rows count upwards while screen rows count downwards, so the model's bottom gives
        // the screen top. With k.w = 100 and k.e = k.u = 1, rows 10 to 30 become screen rows 70 to
        // 90.
        int top = int((k.w - m.bottom * k.e) / k.u);
        int bottom = int((k.w - m.top * k.e) / k.u);
        if (k.pixelMap) {
            const int dy = int(k.w - k.trayBottom * k.e);
            left -= k.trayLeft;
            right -= k.trayLeft;
            top -= dy;
            bottom -= dy;
        }
        // The right and bottom edges are excluded, so a point on the border of two adjoining
        // rectangles hits just one.
        if (px < left || px >= right || py < top || py >= bottom)
            continue;
        const double d = double(py - top) * (py - top) + double(px - left) * (px - left) +
                         double(px - right) * (px - right) + double(py - bottom) * (py - bottom);
        if (d < best) {
            best = d;
            chosen = int(i);
        }
    }
    return chosen;
}

CModelFrame::CModelFrame(ModelLayerView model, QWidget* parent)
    : QMainWindow(parent), m_Model(std::move(model)), m_pScroll(new QScrollArea(this)),
      m_pCanvas(new QLabel) {
    setWindowTitle(QString::fromStdString(m_Model.name));
    m_pCanvas->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pScroll->setWidget(m_pCanvas);
    setCentralWidget(m_pScroll);
    // The first pane has no minimum but gets the stretch, so it takes the room left by the two
    // coordinate panes.
    const int widths[3] = {0, 50, 50};
    for (int i = 0; i < 3; ++i) {
        m_Panes[i] = new QLabel(this);
        m_Panes[i]->setMinimumWidth(widths[i]);
        statusBar()->addWidget(m_Panes[i], i == 0 ? 1 : 0);
    }
    // The pointer's position on the layer follows the mouse over the picture
    // and over the view's margin beside it.
    for (QWidget* w : {static_cast<QWidget*>(m_pCanvas), m_pScroll->viewport()}) {
        // Without tracking, Qt sends move events only while a mouse button is held.
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
    // Drawing comes last because it needs the canvas and, through FitToPicture, the status bar.
    RedrawModel();
}

QWidget* CModelFrame::Canvas() const {
    return m_pCanvas;
}

bool CModelFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        // Viewport positions ignore scrolling, so the offsets are added to get picture positions:
        // x = 10 with the bar at 30 is 40. Positions from the canvas already count from the
        // picture's corner.
        if (watched == m_pScroll->viewport())
            p += QPoint(m_pScroll->horizontalScrollBar()->value(),
                        m_pScroll->verticalScrollBar()->value());
        if (watched == m_pCanvas || watched == m_pScroll->viewport())
            ShowPointer(p, m_sStatus);
    }
    // Moves are passed on, so the watched widgets still handle them.
    return QMainWindow::eventFilter(watched, event);
}

void CModelFrame::FitToPicture() {
    // Fitting only when the picture's size changes lets a size set by the user last through
    // redraws of equally large slices.
    if (m_Picture.isNull() || m_Picture.size() == m_FittedSize)
        return;
    m_FittedSize = m_Picture.size();
    // Room for the picture and for scroll bars, should the screen be too
    // small for it; the frame shrinks as well as grows.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int frame = 2 * m_pScroll->frameWidth();
    QSize want(m_FittedSize.width() + frame + bar + 1,
               m_FittedSize.height() + frame + bar + 5 + statusBar()->sizeHint().height());
    if (const QScreen* screen = this->screen())
        want = want.boundedTo(screen->availableGeometry().size());
    // The minimum is applied after the screen limit, so it wins if the two conflict.
    resize(want.expandedTo(minimumSizeHint()));
}

QString CModelFrame::PaneText(int pane) const {
    return pane >= 0 && pane < 3 ? m_Panes[pane]->text() : QString();
}

void CModelFrame::RedrawModel() {
    const ModelLayerView& m = m_Model;
    const int w = m.right - m.left;
    const int h = m.bottom - m.top;
    // The first three planes are required. A refused model leaves a null picture, which
    // SetSliceText reports as 0 x 0.
    if (m.planeCount < 3 || w <= 0 || h <= 0 || !m.planes[0] || !m.planes[1] || !m.planes[2]) {
        m_Picture = QImage();
        m_pCanvas->clear();
        return;
    }
    PlaneImageSource source;
    source.planes.assign(m.planes, m.planes + std::min(m.planeCount, 5));
    // The drawn area is cut to the buffer, so a model rectangle larger than it does not read past
    // the planes.
    source.width = std::min(w, m.bufferWidth);
    source.height = std::min(h, m.bufferHeight);
    // Plane rows are padded to 32 bits: a width of 33 takes 8 bytes.
    source.rowBytes = (m.bufferWidth + 31) / 32 * 4;
    // The model view draws the first row at the bottom, without shrinking.
    m_Picture = RenderPlanes(source, ScreenPlaneColors(m.planeCount - 3, false, m.gridMaterial), 1,
                             m.aspect, false);
    m_pCanvas->setPixmap(QPixmap::fromImage(m_Picture));
    m_pCanvas->resize(m_Picture.size());
    FitToPicture();
}

void CModelFrame::SetSliceText(const QString& text) {
    m_sStatus = text;
    // The redraw must precede the text, which prints the new picture's size.
    RedrawModel();
    const QSize s = m_Picture.size();
    std::string pane = text.isEmpty()
                           ? platform::format::Format("%d x %d", s.width(), s.height())
                           : platform::format::Format("%d x %d - %s", s.width(), s.height(),
                                                      text.toStdString().c_str());
    m_Panes[0]->setText(QString::fromStdString(pane));
}

void CModelFrame::ShowPointer(QPoint p, const QString& status) {
    const QSize s = m_Picture.size();
    // A point beyond the picture leaves the last coordinates and status in place.
    if (p.x() > s.width() || p.y() > s.height())
        return;
    using platform::format::Format;
    m_Panes[1]->setText(QString::fromStdString(Format("X: %d", p.x())));
    m_Panes[2]->setText(QString::fromStdString(Format("Y: %d", p.y())));
    m_Panes[0]->setText(QString::fromStdString(
        Format("%d x %d - %s", s.width(), s.height(), status.toStdString().c_str())));
}

// An empty path selects the shared temporary bitmap. The result is the path written, or empty on
// failure.
std::string CModelFrame::SaveModelBitmap(const std::string& path) {
    LayerPlanes planes;
    planes.count = m_Model.planeCount;
    std::copy(std::begin(m_Model.planes), std::end(m_Model.planes), planes.planes);
    // LayerBitmapBytes accepts only multiples of 32. Rounding 70 up to 96 matches the 12 bytes
    // that each padded plane row occupies.
    planes.width = (m_Model.bufferWidth + 31) / 32 * 32;
    planes.height = m_Model.bufferHeight;
    const std::string target = path.empty() ? ViewerTempBitmapPath() : path;
    if (target.empty() || !WriteLayerBitmap(target, planes, m_Model.gridMaterial))
        return {};
    return target;
}

void CModelFrame::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction("Save To File...", this, [this] {
        const QString chosen = QFileDialog::getSaveFileName(
            this, QString(),
            QString::fromStdString(platform::folders::TempFolder() + "/" + m_Model.name),
            "BMP Files (*.bmp)");
        if (!chosen.isEmpty())
            SaveModelBitmap(WithBmpExtension(chosen.toStdString()));
    });
    menu.addSeparator();
    menu.addAction("Open with Default Viewer", this, [this] {
        const std::string path = SaveModelBitmap({});
        if (!path.empty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    });
    // exec returns only once the menu closes, so the local menu outlives its use.
    menu.exec(event->globalPos());
}
