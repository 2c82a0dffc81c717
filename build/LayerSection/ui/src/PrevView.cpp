#include "LayerSectionUi/PrevView.h"

#include "LayerSectionUi/LayerBitmapFile.h"
#include "LayerSectionUi/LayerColors.h"
#include "LayerSectionUi/LayerImage.h"
#include "LayerSectionUi/ModelFrame.h"
#include "platform/Folders.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QUrl>
#include <algorithm>

CPrevView::CPrevView(IMonitorEngine* engine, QWidget* parent)
    : QScrollArea(parent), m_pEngine(engine), m_pCanvas(new QLabel) {
    m_pCanvas->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pCanvas->setAutoFillBackground(true);
    QPalette p = m_pCanvas->palette();
    p.setColor(QPalette::Window, Qt::white);
    m_pCanvas->setPalette(p);
    setWidget(m_pCanvas);
    setWidgetResizable(false);
    setBackgroundRole(QPalette::Base);
}

CPrevView::~CPrevView() {
    // A preview shows the engine's layers of a run that is over once the
    // monitor goes; it must not stay behind as a window of its own.
    for (auto& [index, frame] : m_ModelFrames)
        if (frame)
            frame->close();
}

QWidget* CPrevView::Canvas() const {
    return m_pCanvas;
}

double CPrevView::GetFitZoom() const {
    const TrayLayerView l = m_pEngine->Layer();
    const int viewWidth = viewport()->width();
    if (viewWidth <= 0 || l.resolutionX <= 0)
        return 1;
    const double widthZoom = int((l.trayMaxX - l.trayMinX) / l.resolutionX) / double(viewWidth);
    // A tray deeper than the view fits by its depth instead: the whole tray
    // is in sight.
    const int viewHeight = viewport()->height();
    if (viewHeight <= 0 || l.resolutionY <= 0)
        return widthZoom;
    const double depthRows = (l.trayMaxY - l.trayMinY) / l.resolutionX;
    return std::max(widthZoom, depthRows / viewHeight);
}

void CPrevView::RedrawSlice() {
    const TrayLayerView l = m_pEngine->Layer();
    if (l.planeCount < 3 || !l.planes[0] || !l.planes[1] || !l.planes[2]) {
        m_pEngine->SetPreviewPlayed();
        return;
    }
    PlaneImageSource source;
    source.planes.assign(l.planes, l.planes + std::min(l.planeCount, 5));
    source.width = l.width;
    source.height = l.height;
    source.rowBytes = (l.width + 31) / 32 * 4;
    const double aspect = m_bPixelMap || l.resolutionX <= 0 ? 1.0 : l.resolutionY / l.resolutionX;
    const double zoom = m_bPixelMap ? 1.0 : std::max(1.0, GetFitZoom());
    m_Picture = RenderPlanes(
        source, TrayPlaneColors(l.planeCount - 3, l.useControl, l.gridByMaterial, l.gridMaterial),
        zoom, aspect, true);
    m_pCanvas->setPixmap(QPixmap::fromImage(m_Picture));
    m_pCanvas->resize(m_Picture.size());
    m_pEngine->SetPreviewPlayed();
}

std::string CPrevView::SaveLayerBitmap(const std::string& path) {
    const TrayLayerView l = m_pEngine->Layer();
    LayerPlanes planes;
    planes.count = l.planeCount;
    std::copy(std::begin(l.planes), std::end(l.planes), planes.planes);
    planes.width = (l.width + 31) / 32 * 32;
    planes.height = l.height;
    const std::string target = path.empty() ? ViewerTempBitmapPath() : path;
    if (target.empty() || !WriteLayerBitmap(target, planes, l.gridMaterial))
        return {};
    return target;
}

bool CPrevView::SaveToFile() {
    const QString chosen = QFileDialog::getSaveFileName(
        window(), QString(), QString::fromStdString(platform::folders::TempFolder() + "/Tray.bmp"),
        "BMP Files (*.bmp)");
    if (chosen.isEmpty())
        return false;
    return !SaveLayerBitmap(WithBmpExtension(chosen.toStdString())).empty();
}

void CPrevView::OpenWithDefaultViewer() {
    const std::string path = SaveLayerBitmap({});
    if (!path.empty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

int CPrevView::OpenModelAt(QPoint p) {
    if (!m_bModelBrowsing && !m_pEngine->IsOffline())
        return -1;
    const TrayLayerView l = m_pEngine->Layer();
    std::vector<ModelLayerView> models = m_pEngine->Models();
    // The picture shows the planes' first row at its top, while the pick
    // counts a model's rows up from the tray's far edge: each rectangle is
    // turned over the layer's rows first, so that a double click finds the
    // model where the picture shows it.
    for (ModelLayerView& m : models) {
        const int top = m.top;
        m.top = l.height - m.bottom;
        m.bottom = l.height - top;
    }
    ModelPick pick;
    pick.pixelMap = m_bPixelMap;
    pick.e = m_bPixelMap || l.resolutionX <= 0 ? 1.0 : l.resolutionY / l.resolutionX;
    // Without the lower bound the drawing applies.
    pick.u = m_bPixelMap ? 1.0 : GetFitZoom();
    if (pick.u <= 0)
        pick.u = 1;
    pick.w = l.resolutionY > 0 ? int((l.trayMaxY - l.trayMinY) * pick.e / l.resolutionY) : 0;
    // The tray rectangle is the layer itself: the pixel map draws it from
    // the view's corner.
    pick.trayLeft = 0;
    pick.trayBottom = l.height;
    const int chosen = ChooseModel(models, p.x(), p.y(), pick);
    if (chosen < 0)
        return -1;
    QPointer<CModelFrame>& frame = m_ModelFrames[chosen];
    if (!frame) {
        frame = new CModelFrame(models[std::size_t(chosen)]);
        frame->setAttribute(Qt::WA_DeleteOnClose);
        frame->setWindowIcon(window()->windowIcon());
        // A new preview tells the layer's size, the monitor's status and the
        // pointer at the picture's corner until the mouse comes.
        frame->SetSliceText(m_sStatus);
        frame->ShowPointer(QPoint(0, 0), m_sStatus);
    }
    frame->show();
    frame->activateWindow();
    return chosen;
}

CModelFrame* CPrevView::ModelPreview(int i) const {
    const auto it = m_ModelFrames.find(i);
    return it == m_ModelFrames.end() ? nullptr : it->second.data();
}

void CPrevView::RedrawModels(const QString& text) {
    m_sStatus = text;
    if (!m_bModelBrowsing && !m_pEngine->IsOffline())
        return;
    const std::vector<ModelLayerView> models = m_pEngine->Models();
    for (auto& [index, frame] : m_ModelFrames) {
        if (!frame || index >= int(models.size()))
            continue;
        frame->SetModel(models[std::size_t(index)]);
        frame->SetSliceText(text);
    }
}

void CPrevView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint() +
                     QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    OpenModelAt(p);
    QScrollArea::mouseDoubleClickEvent(event);
}

void CPrevView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction("Save To File...", this, [this] { SaveToFile(); });
    menu.addSeparator();
    menu.addAction("Open with Default Viewer", this, [this] { OpenWithDefaultViewer(); });
    menu.exec(event->globalPos());
}
