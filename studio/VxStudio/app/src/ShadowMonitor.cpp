#include "ShadowMonitor.h"

#include "LayerSectionApp.h"

#include "LayerSection/JobStatus.h"
#include "LayerSectionUi/TestFrame.h"

#include <algorithm>

CShadowMonitor::~CShadowMonitor() {
    if (m_pFrame) {
        TheApp().SetMonitorTarget({});
        delete m_pFrame;
    }
}

CTestFrame* CShadowMonitor::Open() {
    if (!m_pFrame)
        m_pFrame = new CTestFrame(this, true);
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
    m_pFrame->deleteLater();
    m_pFrame = nullptr;
}

bool CShadowMonitor::IsShowOnly() const {
    return TheApp().IsShowOnly();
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
    return l;
}

void CShadowMonitor::PreviewSlice(int slice) {
    CLayerSectionApp& app = TheApp();
    if (app.GetStatus() == kJobPreparedForShowing)
        app.PreviewSlice(slice);
}

void CShadowMonitor::OnMonitorClose() {
    TheApp().OnMonitorClose();
}
