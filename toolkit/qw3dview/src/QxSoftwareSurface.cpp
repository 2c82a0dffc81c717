// The software surface: the renderer's picture of the view's list, drawn
// again only when the scene, the camera or the size changed.
//
// A picture of many triangles is placed and drawn on a thread of its own,
// from what the list held when it began (its meshes and placed vertices are
// shared, so a list built again meanwhile takes nothing from under it), and
// shown when whole: on a laptop's two cores a million triangles hold a
// thread some fifty milliseconds, which the window's thread spends serving
// its events. The list keeps the vertices placed for the next picture.
// Until then the view shows the picture before it; a picture of another
// size is not shown (the new size shows its background). A grab of the
// view, or of its window, draws at once.
#include "QxViewDrawList.h"
#include "QxViewSurface.h"

#include "qw3dview/CQRenderView.h"

#include "qxraster/QxRaster.h"
#include "qxscene/QxPolygonList.h"

#include <QBackingStore>
#include <QPainter>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A picture of more triangles than this is drawn beside the window's
// thread; one of fewer takes a few milliseconds and is drawn at once.
constexpr std::size_t kQxSoftWholeTriangles = 200000;

// What a picture is drawn from, copied out of the view when it begins.
struct QxSoftScene {
    int width = 0, height = 0;
    uint32_t top = 0, bottom = 0;
    QxCamera camera;
    double scale = 0, offsetX = 0, offsetY = 0;
    std::vector<QxPlane> planes;
    std::vector<CQViewDrawItem> items; // those the camera sees
    std::size_t triangles = 0;
};

QImage QxSoftDraw(QxRaster& raster, const QxSoftScene& s) {
    raster.Clear();
    raster.SetBackground(s.top, s.bottom);
    raster.SetCamera(s.camera);
    raster.SetPlacement(s.scale, s.offsetX, s.offsetY);
    raster.SetClipPlanes(s.planes);
    // The list's colours carry the tint already.
    for (const CQViewDrawItem& item : s.items) {
        if (!item.placed)
            continue;
        if (item.line)
            raster.AddPolyLine(*item.placed, item.color, false);
        else
            raster.AddIndexedTriangles(*item.placed, QxRaster::Indices(*item.mesh), item.color,
                                       false);
    }
    const platform::image::RgbImage image = raster.Render();
    // The renderer borrowed the scene's floats: it lets go of them with it.
    raster.Clear();
    return QImage(image.rgb.data(), image.width, image.height, image.width * 3,
                  QImage::Format_RGB888)
        .copy();
}

class CQSoftwareSurface : public QWidget, public CQViewSurface {
public:
    explicit CQSoftwareSurface(CQRenderView* view) : QWidget(view), m_pView(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    ~CQSoftwareSurface() override {
        // The job's end is posted to this widget: it goes with it.
        if (m_pJob)
            m_pJob->thread.join();
    }
    QWidget* Widget() override { return this; }
    bool IsOpenGL() const override { return false; }
    void Redraw() override {
        m_bStale = true;
        ++m_nChange;
        update();
    }
    QImage Grab() override {
        Render(true);
        return m_Picture;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Painted into the window's backing store the picture may follow;
        // painted anywhere else (a grab of the view or its window) it is
        // whole and current.
        QBackingStore* store = backingStore();
        const bool onScreen = store && redirected(nullptr) == store->paintDevice();
        Render(!onScreen);
        QPainter painter(this);
        if (m_Picture.size() ==
            QSize(m_pView->Camera().GetWidth(), m_pView->Camera().GetHeight())) {
            painter.drawImage(0, 0, m_Picture);
            return;
        }
        // The background in the picture's colours, row by row.
        const uint32_t top = m_pView->GetBackground(), bottom = m_pView->GetBackgroundBottom();
        const int h = height();
        for (int row = 0; row < h;) {
            const uint32_t c = QxRaster::BackgroundRow(top, bottom, row, h);
            int end = row + 1;
            while (end < h && QxRaster::BackgroundRow(top, bottom, end, h) == c)
                ++end;
            painter.fillRect(0, row, width(), end - row,
                             QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
            row = end;
        }
    }

private:
    // A picture under way beside the window's thread; it owns the renderer
    // until it ends.
    struct Job {
        QxSoftScene scene;
        std::unique_ptr<QxRaster> raster;
        QImage picture;
        unsigned change = 0; // the view's change it draws
        unsigned serial = 0; // which job of the surface's
        std::thread thread;
    };

    bool IsCurrent() const {
        const CQViewCamera& camera = m_pView->Camera();
        return !m_bStale && m_Picture.width() == camera.GetWidth() &&
               m_Picture.height() == camera.GetHeight();
    }

    // Makes the picture current: at once with `atOnce` or when it is small,
    // else on the job's thread (this returns before it is whole).
    void Render(bool atOnce) {
        if (m_pJob && atOnce)
            EndJob();
        if (IsCurrent())
            return;
        if (!m_Picture.isNull() && m_pView->IsDrawHeld())
            return;
        if (m_pJob)
            return; // its end draws the picture again
        const unsigned change = m_nChange;
        QxSoftScene scene = TakeScene();
        if (!m_pRaster || m_nWidth != scene.width || m_nHeight != scene.height) {
            m_nWidth = scene.width, m_nHeight = scene.height;
            m_pRaster = std::make_unique<QxRaster>(m_nWidth, m_nHeight);
        }
        if (atOnce || scene.triangles <= kQxSoftWholeTriangles) {
            CQViewDrawList::Place(scene.items);
            m_Picture = QxSoftDraw(*m_pRaster, scene);
            m_pView->KeepPlaced(scene.items);
            m_bStale = false;
            return;
        }
        m_pJob = std::make_unique<Job>();
        Job* job = m_pJob.get();
        job->scene = std::move(scene);
        job->raster = std::move(m_pRaster);
        job->change = change;
        job->serial = ++m_nJobs;
        job->thread = std::thread([this, job] {
            CQViewDrawList::Place(job->scene.items);
            job->picture = QxSoftDraw(*job->raster, job->scene);
            // A grab may have ended it (and begun another) by then.
            QMetaObject::invokeMethod(
                this,
                [this, serial = job->serial] {
                    if (m_pJob && m_pJob->serial == serial)
                        EndJob();
                },
                Qt::QueuedConnection);
        });
    }

    // Waits for the job and takes its picture when it is of the view's size
    // (a picture of the scene as it stood when the job began); a change
    // since then draws again.
    void EndJob() {
        if (!m_pJob)
            return;
        std::unique_ptr<Job> job = std::move(m_pJob);
        job->thread.join();
        // The next picture finds the meshes placed.
        m_pView->KeepPlaced(job->scene.items);
        if (!m_pRaster)
            m_pRaster = std::move(job->raster);
        const CQViewCamera& camera = m_pView->Camera();
        if (job->scene.width == camera.GetWidth() && job->scene.height == camera.GetHeight()) {
            m_Picture = std::move(job->picture);
            m_bStale = m_nChange != job->change;
        }
        update();
    }

    QxSoftScene TakeScene() {
        const CQViewCamera& camera = m_pView->Camera();
        const CQViewDrawList& list = m_pView->DrawList();
        QxSoftScene s;
        s.width = camera.GetWidth(), s.height = camera.GetHeight();
        s.top = m_pView->GetBackground(), s.bottom = m_pView->GetBackgroundBottom();
        s.camera = camera.GetCamera();
        s.scale = camera.GetScale(), s.offsetX = camera.GetOffsetX(),
        s.offsetY = camera.GetOffsetY();
        s.planes = list.ClipPlanes();
        for (const CQViewDrawItem& item : list.Items()) {
            if (CQViewDrawList::IsSeenFromBehind(item, s.camera))
                continue;
            s.items.push_back(item);
            if (item.mesh)
                s.triangles += item.mesh->Triangles().size();
        }
        return s;
    }

    CQRenderView* m_pView;
    std::unique_ptr<QxRaster> m_pRaster;
    int m_nWidth = 0, m_nHeight = 0;
    QImage m_Picture;
    bool m_bStale = true;
    unsigned m_nChange = 0; // counts Redraw's calls
    unsigned m_nJobs = 0;
    std::unique_ptr<Job> m_pJob;
};

} // namespace

std::unique_ptr<CQViewSurface> CQViewSurface::MakeSoftware(CQRenderView* view) {
    return std::make_unique<CQSoftwareSurface>(view);
}
