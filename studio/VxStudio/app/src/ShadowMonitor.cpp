#include "ShadowMonitor.h"

#include "LayerSectionApp.h"

#include "LayerSection/JobStatus.h"
#include "LayerSection/LayerSection.h"
#include "LayerSectionUi/LayerColors.h"
#include "LayerSectionUi/TestFrame.h"

#include <QTimer>

#include <algorithm>

namespace {

// How often the monitor looks for the end of the player's run.
constexpr int kRunWatchMs = 50;

} // namespace

CShadowMonitor::~CShadowMonitor() {
    // No run outlives its monitor.
    EndPreviewRun();
    if (m_pFrame) {
        TheApp().SetMonitorTarget({});
        delete m_pFrame;
    }
}

CTestFrame* CShadowMonitor::Open(const std::string& trayPath) {
    m_sTray = trayPath;
    if (!m_pFrame)
        m_pFrame = new CTestFrame(this, true);
    // The composition keeps the models' layers for their previews.
    TheApp().KeepModelLayers(true);
    TheApp().SetMonitorTarget(m_pFrame->Target());
    return m_pFrame;
}

void CShadowMonitor::Abandon() {
    if (!m_pFrame)
        return;
    if (m_pFrame->isVisible()) {
        m_pFrame->close();
        return;
    }
    TheApp().SetMonitorTarget({});
    TheApp().KeepModelLayers(false);
    m_pFrame->deleteLater();
    m_pFrame = nullptr;
}

bool CShadowMonitor::IsShowOnly() const {
    return TheApp().IsShowOnly();
}

bool CShadowMonitor::IsOffline() const {
    return TheApp().IsOffline();
}

int CShadowMonitor::JobStatus() const {
    return TheApp().GetStatus();
}

int CShadowMonitor::CalcNumOfSlices() {
    return std::max(TheApp().NumberOfSlices(), 1);
}

double CShadowMonitor::GetSliceHeight(int n) {
    return n > 0 ? double(TheApp().SliceHeight(n - 1)) : 0.0;
}

int CShadowMonitor::GetSliceCount(double h) {
    const double layer = TheApp().Settings().record.ResolutionZ;
    return layer > 0 ? int(h / layer + 0.5) : 0;
}

TrayLayerView CShadowMonitor::Layer() const {
    // The planes the engine composed last on this thread, unchanged until
    // the next slice is shown.
    TrayLayerView l;
    const SliceLayer e = TheApp().PreviewedLayer();
    if (!e.planes[0])
        return l;
    // The three planes of every tray, then one for each further model
    // material (an assembly's planes beyond them are not materials).
    const EngineSettings& settings = TheApp().Settings();
    const int planes = 3 + std::clamp(int(settings.materials.size()) - 1, 0, 2);
    for (int i = 0; i < planes && e.planes[std::size_t(i)]; ++i, ++l.planeCount)
        l.planes[i] = e.planes[std::size_t(i)];
    const MainFrame_Var& r = settings.record;
    l.width = e.widthPx;
    l.height = e.rows;
    l.resolutionX = r.ResolutionX;
    l.resolutionY = r.ResolutionY;
    l.trayMaxX = float(e.widthPx * l.resolutionX);
    l.trayMaxY = float(e.rows * l.resolutionY);
    // The station's way of drawing and the support grid's material on this
    // slice (the carpet layers may take another).
    const MainFrame_Var printed = TheApp().PrintedRecord();
    l.useControl = settings.previewUseControl;
    l.gridByMaterial = settings.gridColorByMaterial;
    l.gridMaterial = GridMaterial(printed.SendCarpet, printed.iCarpet_Resin, printed.Grid_Resin,
                                  TheApp().GetCurrSlice());
    return l;
}

std::vector<ModelLayerView> CShadowMonitor::Models() const {
    const CLayerSectionApp& app = TheApp();
    // Each view holds the copies it points into.
    auto layer = std::make_shared<const ModelLayersOfSlice>(app.ModelLayers(app.GetCurrSlice()));
    std::vector<ModelLayerView> views;
    if (layer->slice < 0)
        return views;
    const MainFrame_Var& r = app.Settings().record;
    for (const ModelLayerCopy& m : layer->models) {
        ModelLayerView& v = views.emplace_back();
        v.owner = layer;
        v.name = m.name;
        for (int i = 0; i < m.planeCount; ++i)
            v.planes[i] = m.planes[i].data();
        v.planeCount = m.planeCount;
        v.bufferWidth = m.trayRect.Width();
        v.bufferHeight = m.trayRect.Height();
        v.left = m.trayRect.left;
        v.top = m.trayRect.top;
        v.right = m.trayRect.right;
        v.bottom = m.trayRect.bottom;
        v.aspect = r.ResolutionX > 0 ? r.ResolutionY / r.ResolutionX : 1;
    }
    return views;
}

void CShadowMonitor::PreviewSlice(int slice) {
    CLayerSectionApp& app = TheApp();
    if (!m_bPreviewRun && app.GetStatus() == kJobPreparedForShowing)
        app.PreviewSlice(slice);
}

void CShadowMonitor::StartPreviewRun(int slice) {
    // Playing already: the run goes on. A run the show button stopped ends
    // before the next one starts.
    if (m_bPreviewRun && !m_bClosing)
        return;
    EndPreviewRun();
    // A new run is shown from its first slice on, whatever stopped the last.
    m_bClosing = false;
    m_bPreviewRun = TheApp().GetStatus() == kJobPreparedForShowing && !m_sTray.empty() &&
                    ::PreviewRun(m_sTray.c_str(), slice, m_nStep, m_nDelayMs) != 0;
    if (!m_bPreviewRun) {
        // Nothing plays: the bar offers the player again.
        if (m_pFrame)
            m_pFrame->EnableBrowsing(true);
        return;
    }
    if (!m_pRunWatch) {
        m_pRunWatch = std::make_unique<QTimer>();
        QObject::connect(m_pRunWatch.get(), &QTimer::timeout, [this] {
            if (WaitForJobThread(0))
                PreviewRunEnded();
        });
    }
    m_pRunWatch->start(kRunWatchMs);
}

void CShadowMonitor::PreviewRunEnded() {
    m_pRunWatch->stop();
    if (!m_bPreviewRun)
        return;
    m_bPreviewRun = false;
    if (m_pFrame && !m_bClosing)
        m_pFrame->EnableBrowsing(true);
}

void CShadowMonitor::EndPreviewRun() {
    if (!m_bPreviewRun)
        return;
    m_bClosing = true;
    ::Stop();
    // A run held after a slice goes on to see the stop.
    ::SetPreviewPlay(1);
    while (!WaitForJobThread(20))
        if (m_pFrame)
            m_pFrame->PumpEvents();
    PreviewRunEnded();
}

void CShadowMonitor::SetPreviewPlayer(int step, int delayMs) {
    m_nStep = std::max(step, 1);
    m_nDelayMs = std::max(delayMs, 0);
}

void CShadowMonitor::SetMonitorClosing(bool closing) {
    m_bClosing = closing;
    // The show button stops the player: the engine ends the run at its next
    // slice, and the bar stays as the button left it.
    if (closing && m_bPreviewRun) {
        ::Stop();
        ::SetPreviewPlay(1);
    }
}

void CShadowMonitor::OnMonitorClose() {
    // The run ends before the shown tray is given back.
    EndPreviewRun();
    // The engine's other work (estimates) copies no layers for windows.
    TheApp().KeepModelLayers(false);
    TheApp().OnMonitorClose();
}
