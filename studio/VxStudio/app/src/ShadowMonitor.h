#pragma once
// The build monitor over the program's own engine, for the tray's shadow:
// the engine prepares the tray for showing only and tells the monitor to
// show itself ("Assembly Map"), which then asks the engine for each slice
// the operator browses to. Closing the monitor ends the showing: the engine
// holds the tray as a stopped job's, so that the idle work gives the main
// window back.
// The player plays the shown tray's slices on the engine's build thread,
// one after another, until the last one or until stopped; the engine hands
// each slice to the monitor and waits until it is drawn.
// Thread rule: main thread.
#include "LayerSectionUi/MonitorEngine.h"

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class CTestFrame;
class QTimer;

class CShadowMonitor : public IMonitorEngine {
public:
    CShadowMonitor() = default;
    // The window goes with its engine.
    ~CShadowMonitor() override;
    CShadowMonitor(const CShadowMonitor&) = delete;
    CShadowMonitor& operator=(const CShadowMonitor&) = delete;

    // The monitor, made hidden when there is none, is the engine's: the
    // engine shows it once a tray is prepared for showing.
    // trayPath: the saved tray the engine shows (the player plays it).
    CTestFrame* Open(const std::string& trayPath);
    // The tray could not be shown: a monitor shown already closes (as the
    // operator closes it), a hidden one goes.
    void Abandon();
    CTestFrame* Window() const { return m_pFrame; }

    // IMonitorEngine
    bool IsShowOnly() const override;
    bool IsOffline() const override;
    bool IsPreviewRun() const override { return m_bPreviewRun; }
    int JobStatus() const override;
    int CalcNumOfSlices() override;
    double GetSliceHeight(int n) override;
    int GetSliceCount(double h) override;
    TrayLayerView Layer() const override;
    // The models' layers of the slice shown: a double click on one opens
    // its preview.
    std::vector<ModelLayerView> Models() const override;
    void PreviewSlice(int slice) override;
    void StartPreviewRun(int slice) override;
    void OnMonitorClose() override;
    int PreviewStep() const override { return m_nStep; }
    int PreviewDelayMs() const override { return m_nDelayMs; }
    void SetPreviewPlayer(int step, int delayMs) override;
    void SetMonitorClosing(bool closing) override;
    bool IsMonitorClosing() const override { return m_bClosing; }

private:
    // The player's run has ended (the engine's build thread is done): the
    // monitor browses again unless it stopped the run itself.
    void PreviewRunEnded();
    // Stops a run of the player and waits for the build thread, answering
    // the monitor's events meanwhile (the engine waits for them).
    void EndPreviewRun();

    QPointer<CTestFrame> m_pFrame;
    std::string m_sTray;
    // Looks for the end of the player's run while it plays.
    std::unique_ptr<QTimer> m_pRunWatch;
    bool m_bPreviewRun = false;
    bool m_bClosing = false;
    // The player's settings (its dialog on the bar's right button).
    int m_nStep = 1;
    int m_nDelayMs = 100;
};
