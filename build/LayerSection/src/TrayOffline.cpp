// A tray job of a station without a printer: the job runs as a printed one
// does (header, records, statistics, its end), but its layers are only
// composed and told, one after the other, with nothing sent.
#include "OfflinePrinter.h"
#include "TrayBuild.h"

#include "LayerSection/JobStatus.h"
#include "platform/Format.h"

#include <chrono>
#include <mutex>

using platform::format::Format;

void CTrayBuild::BeginOffline(CPrinterLink& link) {
    link.SetOffline(true);
    // The printer is taken to be the station's own: its machine type and
    // the defaults of its records; it holds whatever material the tray asks.
    MainFrame_Var process = m_App.Settings().record;
    StationOfflineDefaults(m_Machine, process);
    CPrinterVersion station;
    station.machineType = m_Machine.PrinterType;
    link.State().version = station;
}

int CTrayBuild::StepOffline(CPrinterLink& link, const TrayBuildOptions& options, int first,
                            int slices) {
    // Every end writes the job's statistics, as a printed job's does.
    StatisticsAtEnd writeAtEnd{*this, link};
    m_App.RestartMonitorPeriod();
    m_App.StartFirstLayer();
    int last = first - 1;
    bool failed = false;
    for (int s = first; s < slices && !m_bStop; ++s) {
        m_App.SetCurrentSlice(s);
        if (m_App.AssemblyTray() != 1) {
            if (m_App.GetStatus() == kJobError) {
                failed = true;
                break;
            }
            continue; // no model reaches this layer
        }
        last = s;
        m_nLastPrinted = s;
        ++m_nSent;
        m_App.ReportSlice(s + 1);
        m_App.PostJobStatus(kJobReportAgain, true);
        if (options.progress)
            options.progress(s + 1, slices);
        // A player that shows the layers holds the job after the layer it
        // shows; a stop ends the waits at once.
        std::unique_lock<std::mutex> lock(m_PreviewMutex);
        m_PreviewWake.wait(lock, [this] { return m_bStop || m_bPreviewPlay; });
        if (options.offlineDelayMs > 0)
            m_PreviewWake.wait_for(lock, std::chrono::milliseconds(options.offlineDelayMs),
                                   [this] { return bool(m_bStop); });
    }
    StampStatistics(&TrayBuildStatistics::lastActivity);
    if (failed) {
        // The composition recorded its error.
        const std::string text = m_App.GetErrorText();
        const int code = m_App.GetErrorCode();
        link.Drop();
        return Fail(code, text);
    }
    if (m_bStop)
        return StopSequence(link, last);
    m_App.PostJobStatus(kJobEnding, true);
    link.SetJobEnding(true);
    link.SendControlPackage('P');
    link.WaitForJobEnd();
    m_App.Log().WriteLogTimed("End Job...", 0);
    m_App.Log().WriteLogStr(
        Format("Last printed slice: #%d, total height: %f.", last, double(TopOf(last))), 0);
    m_App.SetCurrentSlice(last);
    m_App.ReportSlice(last);
    m_App.PostJobStatus(kJobDone, true);
    return 1;
}
