#pragma once
// What the build monitor and its slice view need of the build engine. The
// engine owns the job, its layer planes and its flags; the windows only read
// them and call these operations on the window thread. Every operation has a
// neutral default (no job: one slice at height 0, nothing to draw, requests
// that do nothing), so the windows stand without an engine.
//
// Thread rule: called on the window thread only; an engine implementation
// guards whatever its worker threads share.
#include "LayerSectionUi/ModelFrame.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The tray layer of the current slice as the engine holds it.
struct TrayLayerView {
    const uint8_t* planes[5] =
        {}; // 0 first model material, 1 support grid, 2 support, 3 and 4 extra materials
    int planeCount = 0; // 3, or 3 + extra model materials; 0: nothing to draw
    int width = 0;      // plane width in pixels (rows padded to 32 pixels)
    int height = 0;     // plane rows
    float trayMinX = 0, trayMinY = 0, trayMaxX = 0, trayMaxY = 0; // tray box, mm
    double resolutionX = 0.0846667;                               // mm a pixel
    double resolutionY = 0.0423333;
    // The station draws the slices through the layer plotter (the machine
    // ini's [Preview] "UseDirectX"); see TrayPlaneColors. An engine that does
    // not say gets the plain drawing.
    bool useControl = false;
    bool gridByMaterial = false; // the station colours the grid by its material
    int gridMaterial = 0;        // see GridMaterial
    // Keeps the planes alive while the view is held, for an engine that
    // hands out planes it replaces from another thread; may be empty.
    std::shared_ptr<const void> owner;
};

// The job's estimate as the monitor's panes show it.
struct MonitorEstimate {
    float firstMaterialMg = 0;
    float secondMaterialMg = 0;
    float supportMg = 0;
    int32_t buildSeconds = 0;
};

class IMonitorEngine {
public:
    virtual ~IMonitorEngine() = default;

    // ---- State ----
    virtual std::string JobName() const { return {}; }
    virtual bool IsShowOnly() const { return false; }     // a preview without a printer
    virtual bool IsSlicePreview() const { return false; } // the operator follows the slices
    virtual bool IsOffline() const { return false; }
    virtual bool IsPreviewRun() const { return false; } // the player runs
    // The job preview's section follows the build (the monitor refreshes it
    // on its status reports).
    virtual bool IsFollowSection() const { return false; }
    virtual int JobStatus() const { return 2; }
    virtual int CalcNumOfSlices() { return 1; }
    // Height (mm) of 1-based slice n.
    virtual double GetSliceHeight(int) { return 0; }
    // Slices up to a height (mm).
    virtual int GetSliceCount(double) { return 0; }
    virtual TrayLayerView Layer() const { return {}; }
    virtual MonitorEstimate Estimate() const { return {}; }
    // The tray's models with their current layers, in the engine's order.
    virtual std::vector<ModelLayerView> Models() const { return {}; }

    // ---- Requests from the monitor's controls ----
    // Composes and shows one slice (a status report 1025 follows).
    virtual void PreviewSlice(int) {}
    // Plays the slices from `slice` without a printer.
    virtual void StartPreviewRun(int) {}
    virtual void RequestPause() {}
    virtual void Stop() {}
    virtual void Continue() {}
    virtual void OnMonitorClose() {}
    // The player's step and delay between slices.
    virtual int PreviewStep() const { return 1; }
    virtual int PreviewDelayMs() const { return 0; }
    virtual void SetPreviewPlayer(int /*step*/, int /*delayMs*/) {}

    // ---- Flags the monitor sets ----
    // While set, the composition gives no layer and a running player stops.
    virtual void SetMonitorClosing(bool) {}
    virtual bool IsMonitorClosing() const { return false; }
    // Set after every redraw: the player waits for it before the next slice.
    virtual void SetPreviewPlayed() {}
    // The monitor showed `slice` of a status report: an engine that tells
    // the monitor of its layers tells fewer while the monitor lags.
    virtual void SliceShown(int /*slice*/) {}
    // Models were excluded during the build: estimate again from the slice.
    virtual void ModelsExcluded(int) {}
};
