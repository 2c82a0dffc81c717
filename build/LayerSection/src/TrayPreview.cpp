// A preview run: the send loop's walk through the tray's layers with no
// printer, each composed layer handed to the player that shows it.
#include "TrayBuild.h"

#include "LayerSection/JobStatus.h"
#include "platform/Format.h"

#include <algorithm>
#include <chrono>

using platform::format::Format;

void CTrayBuild::SetPreviewPlay(bool play) {
    m_bPreviewPlay = play;
    std::lock_guard<std::mutex> lock(m_PreviewMutex);
    m_PreviewWake.notify_all();
}

int CTrayBuild::Preview(const std::string& trayPath, const TrayPreviewOptions& options) {
    m_nSent = 0;
    if (!m_bArmed.exchange(0))
        Arm();
    const int step = std::max(options.step, 1);
    const int first = std::max(options.fromSlice, 0);
    if (options.shownTray || IsPreparedTray(trayPath)) {
        m_App.PostJobStatus(kJobPreparing, true);
    } else if (!Prepare(trayPath)) {
        return 0;
    }
    if (m_bStop) {
        // Stopped while the models were prepared: the tray stays for showing.
        m_bStop = 0;
        m_App.PostJobStatus(kJobPreparedForShowing, true);
        return 1;
    }
    const int slices = m_App.NumberOfSlices();
    m_App.Log().WriteLogStr(Format("Preview from slice # %d", first), 1);
    StartCarpetAt(first);
    m_App.SetCurrentSlice(first);
    m_App.PostJobStatus(kJobPrinting, true);
    // No printer: the monitor is told every layer while the operator follows.
    m_App.RestartMonitorPeriod();
    m_App.StartFirstLayer();
    m_App.SetOffline(true);
    struct OnlineAtEnd {
        CLayerSectionApp& app;
        ~OnlineAtEnd() { app.SetOffline(false); }
    } onlineAtEnd{m_App};
    for (int s = first; s < slices && !m_bStop; s += step) {
        m_App.SetCurrentSlice(s);
        if (m_App.AssemblyTray() != 1) {
            if (m_App.GetStatus() == kJobError)
                return 0;
            continue; // no model reaches this layer
        }
        if (options.shown) {
            const CLayerPlanes& planes = m_App.Planes();
            SliceLayer layer;
            for (int i = 0; i < 5 && i < planes.Count(); ++i)
                layer.planes[std::size_t(i)] = planes.Plane(i);
            layer.widthPx = planes.Width();
            layer.rows = planes.Height();
            options.shown(s, slices, layer);
        }
        ++m_nSent;
        // The player holds the run after the layer it shows; a stop ends
        // the wait at once.
        std::unique_lock<std::mutex> lock(m_PreviewMutex);
        m_PreviewWake.wait(lock, [this] { return m_bStop || m_bPreviewPlay; });
        if (options.delayMs > 0)
            m_PreviewWake.wait_for(lock, std::chrono::milliseconds(options.delayMs),
                                   [this] { return bool(m_bStop); });
    }
    m_bStop = 0;
    m_App.PostJobStatus(kJobPreparedForShowing, true);
    return 1;
}
