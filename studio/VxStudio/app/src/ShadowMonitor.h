#pragma once
// The build monitor over the program's own engine, for the tray's shadow:
// the engine prepares the tray for showing only and tells the monitor to
// show itself ("Assembly Map"), which then asks the engine for each slice
// the operator browses to. Closing the monitor ends the showing: the engine
// holds the tray as a stopped job's, so that the idle work gives the main
// window back.
// Thread rule: main thread.
#include "LayerSectionUi/MonitorEngine.h"

#include <QPointer>

class CTestFrame;

class CShadowMonitor : public IMonitorEngine {
public:
    CShadowMonitor() = default;
    // The window goes with its engine.
    ~CShadowMonitor() override;
    CShadowMonitor(const CShadowMonitor&) = delete;
    CShadowMonitor& operator=(const CShadowMonitor&) = delete;

    // The monitor, made hidden when there is none, is the engine's: the
    // engine shows it once a tray is prepared for showing.
    CTestFrame* Open();
    // The tray could not be shown: a monitor shown already closes (as the
    // operator closes it), a hidden one goes.
    void Abandon();
    CTestFrame* Window() const { return m_pFrame; }

    // IMonitorEngine
    bool IsShowOnly() const override;
    int JobStatus() const override;
    int CalcNumOfSlices() override;
    double GetSliceHeight(int n) override;
    int GetSliceCount(double h) override;
    TrayLayerView Layer() const override;
    void PreviewSlice(int slice) override;
    void OnMonitorClose() override;

private:
    QPointer<CTestFrame> m_pFrame;
};
