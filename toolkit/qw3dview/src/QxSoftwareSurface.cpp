// The software surface: the renderer's picture of the view's list, drawn
// again only when the scene, the camera or the size changed.
#include "QxViewDrawList.h"
#include "QxViewSurface.h"

#include "qw3dview/CQRenderView.h"

#include "qxraster/QxRaster.h"

#include <QPainter>

namespace {

class CQSoftwareSurface : public QWidget, public CQViewSurface {
public:
    explicit CQSoftwareSurface(CQRenderView* view) : QWidget(view), m_pView(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QWidget* Widget() override { return this; }
    bool IsOpenGL() const override { return false; }
    void Redraw() override {
        m_bStale = true;
        update();
    }
    QImage Grab() override {
        Render();
        return m_Picture;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        Render();
        QPainter painter(this);
        painter.drawImage(0, 0, m_Picture);
    }

private:
    void Render() {
        const CQViewCamera& camera = m_pView->Camera();
        if (!m_bStale && m_Picture.width() == camera.GetWidth() &&
            m_Picture.height() == camera.GetHeight())
            return;
        if (!m_Picture.isNull() && m_pView->IsDrawHeld())
            return;
        if (!m_pRaster || m_nWidth != camera.GetWidth() || m_nHeight != camera.GetHeight()) {
            m_nWidth = camera.GetWidth(), m_nHeight = camera.GetHeight();
            m_pRaster = std::make_unique<QxRaster>(m_nWidth, m_nHeight);
        }
        const CQViewDrawList& list = m_pView->DrawList(true);
        QxRaster& raster = *m_pRaster;
        raster.Clear();
        raster.SetBackground(m_pView->GetBackground(), m_pView->GetBackgroundBottom());
        raster.SetCamera(camera.GetCamera());
        raster.SetPlacement(camera.GetScale(), camera.GetOffsetX(), camera.GetOffsetY());
        raster.SetClipPlanes(list.ClipPlanes());
        // The list's colours carry the tint already.
        for (const CQViewDrawItem& item : list.Items()) {
            if (CQViewDrawList::IsSeenFromBehind(item, camera.GetCamera()))
                continue;
            if (item.line)
                raster.AddPolyLine(item.placed, item.color, false);
            else
                raster.AddIndexedTriangles(item.placed, QxRaster::Indices(*item.mesh), item.color,
                                           false);
        }
        const platform::image::RgbImage image = raster.Render();
        m_Picture = QImage(image.rgb.data(), image.width, image.height, image.width * 3,
                           QImage::Format_RGB888)
                        .copy();
        m_bStale = false;
    }

    CQRenderView* m_pView;
    std::unique_ptr<QxRaster> m_pRaster;
    int m_nWidth = 0, m_nHeight = 0;
    QImage m_Picture;
    bool m_bStale = true;
};

} // namespace

std::unique_ptr<CQViewSurface> CQViewSurface::MakeSoftware(CQRenderView* view) {
    return std::make_unique<CQSoftwareSurface>(view);
}
