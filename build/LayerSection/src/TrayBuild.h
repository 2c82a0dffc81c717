#pragma once
// A tray built to the printer: the tray is prepared, the link connects and
// sends the job header, and every tray layer is composed, packed and sent
// when the printer asks for it; the job ends when the printer confirms it.
// Status and progress reach the engine's update receiver as job status
// events (1034) with the layer.
//
// Thread rule: Build on one thread; Cancel from any thread.
#include "LayerSectionApp.h"

#include "LayerSection/PrinterLink.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class CBuildEstimate;

struct TrayBuildOptions {
    std::string address = "127.0.0.1";
    int port = 21;
    std::string jobName;
    int jobNumber = 0;
    PrinterLinkSettings link;
    // Called after each layer sent: the layer (from 1) and the layer count.
    std::function<void(int layer, int layers)> progress;
};

class CTrayBuild {
public:
    explicit CTrayBuild(CLayerSectionApp& app);
    // 1 when the printer confirmed the job's end; 0 with the engine's error
    // code and text set (status 6), or when cancelled (status 9).
    int Build(const std::string& trayPath, const TrayBuildOptions& options);
    // Stops the build at the next layer; the link is dropped.
    void Cancel();
    int LayersSent() const { return m_nSent; }
    // The job's estimate (time till a layer, end of material); null before
    // the tray is prepared.
    const CBuildEstimate* Estimate() const { return m_pEstimate.get(); }
    ~CTrayBuild();

private:
    int Fail(int code, const std::string& text);

    CLayerSectionApp& m_App;
    std::atomic<int> m_bCancel{0};
    std::atomic<CPrinterLink*> m_pLink{nullptr};
    int m_nSent = 0;
    std::unique_ptr<CBuildEstimate> m_pEstimate;
};
