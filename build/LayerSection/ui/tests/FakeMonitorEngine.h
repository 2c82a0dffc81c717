/*
 * Answers the monitor windows from public fields and notes their requests in counters and lists. A
 * test sets the fields, drives a window and then reads what was noted. Only StartPreviewRun and
 * SetMonitorClosing change what a getter returns later; after a pause, stop or continue the test
 * has to set the new state itself.
 */
#pragma once
// An engine for the monitor tests: a 64 x 8 pixel tray with a few set pixels
// in each plane, and a record of every request the windows made.
#include "LayerSectionUi/MonitorEngine.h"

#include <QCursor>
#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <vector>

class FakeMonitorEngine : public IMonitorEngine {
public:
    // One bit per pixel: 64 pixels take 8 bytes a row, and 8 rows make 64 bytes a plane. A test
    // that changes width or height must resize the planes to match.
    FakeMonitorEngine() {
        for (auto& p : planes)
            p.assign(8 * 8, 0);
        // Row 0: pixels 0-7 first material, 8-15 support grid, 16-23 support.
        planes[0][0] = 0xFF;
        planes[1][1] = 0xFF;
        planes[2][2] = 0xFF;
    }
    std::string JobName() const override { return "tray.vtf"; }
    bool IsShowOnly() const override { return showOnly; }
    bool IsSlicePreview() const override { return slicePreview; }
    bool IsOffline() const override { return offline; }
    bool IsPreviewRun() const override { return previewRun; }
    bool IsFollowSection() const override { return followSection; }
    int CalcNumOfSlices() override { return 100; }
    double GetSliceHeight(int n) override { return n * 0.03; }
    // Adding 0.5 rounds to the nearest slice. A height such as 3 * 0.03 may divide to just under
    // 3, and plain truncation would then lose a slice.
    int GetSliceCount(double h) override { return int(h / 0.03 + 0.5); }
    TrayLayerView Layer() const override {
        TrayLayerView l;
        l.planeCount = int(std::min<std::size_t>(planes.size(), 5));
        // The view borrows the plane buffers, so it is valid only until planes is changed or the
        // engine is destroyed.
        for (int i = 0; i < l.planeCount; ++i)
            l.planes[i] = planes[std::size_t(i)].data();
        l.useControl = useControl;
        l.gridByMaterial = gridByMaterial;
        l.gridMaterial = gridMaterial;
        l.width = width;
        l.height = height;
        // The tray size is pixels times the resolution below, here 32 x 4; both must use the same
        // 0.5.
        l.trayMaxX = float(width * 0.5);
        l.trayMaxY = float(height * 0.5);
        l.resolutionX = 0.5;
        l.resolutionY = 0.5;
        return l;
    }
    MonitorEstimate Estimate() const override { return estimate; }
    std::vector<ModelLayerView> Models() const override { return models; }
    // Both lists grow by one per call, so the same index in each describes the same slice. The
    // cursor has to be sampled here, while the window is still waiting.
    void PreviewSlice(int s) override {
        previewed.push_back(s);
        const QCursor* cursor = QGuiApplication::overrideCursor();
        waitCursor.push_back(cursor && cursor->shape() == Qt::WaitCursor);
    }
    // Nothing in this class clears previewRun again; a test that needs the run to end resets it.
    void StartPreviewRun(int s) override {
        played.push_back(s);
        previewRun = true;
    }
    void RequestPause() override { ++pauses; }
    void Stop() override { ++stops; }
    void Continue() override { ++continues; }
    void OnMonitorClose() override { ++closes; }
    void SetMonitorClosing(bool c) override { closing = c; }
    bool IsMonitorClosing() const override { return closing; }
    void SetPreviewPlayed() override { ++playedFlags; }
    void SliceShown(int s) override { shown.push_back(s); }
    // Keeps the latest number, not a sum.
    void ModelsExcluded(int n) override { excluded = n; }

    // Three empty planes that the constructor fills; Layer() passes on five at most.
    std::vector<std::vector<uint8_t>> planes{3};
    int width = 64, height = 8;
    bool showOnly = false, slicePreview = true, offline = false, previewRun = false;
    bool closing = false;
    bool followSection = true;
    bool useControl = false, gridByMaterial = false;
    int gridMaterial = 0;
    MonitorEstimate estimate;
    std::vector<ModelLayerView> models;
    std::vector<int> previewed, played, shown;
    std::vector<bool> waitCursor; // the wait cursor showed while each slice was composed
    int pauses = 0, stops = 0, continues = 0, closes = 0, playedFlags = 0, excluded = 0;
};
