#pragma once
// The build monitor: the tray layer of the current slice, a status bar (status
// text, pointer position, the job's estimate) and the control bar for
// browsing and playing the slices, plus the job's Stop, Pause and Continue.
//
// The engine's threads never touch the window: they post the monitor's
// events to Target() and the monitor handles them on its own thread:
//
//   1025 status: wParam 1 with the status text in `text` (0: no text),
//        lParam the slice
//   1026 pause request          1027 show for a new run
//   1028 estimate panes again   1029 a node to hide in the job preview
//   1030 estimate dialog (wParam the alert code)
//   1031 preview shown: `text` the title-like text, lParam the slice
//   1032 hide a window          1033 models were excluded (wParam count)
//   0x10001 browsing on (wParam 1) or off: the engine's preview run has
//        ended (its preview-run flag is clear by then), so the player shows
//        its play and show buttons again
//   0x10002 the slice preview turned on (wParam 1: the window shows) or off
//        (it hides); lParam 1 starts the section refresh count again
//
// While the window is active the desktop's screen saver is held off.
//
// Closing the window during a print job only hides it; in a preview
// (show-only), a preview run or while the monitor is closing, the window
// goes for good (it deletes itself: hold it in a QPointer).
//
// Thread rule: main thread; Target() may be handed to any thread.
#include "LayerSectionUi/LayerSectionUiExport.h"
#include "LayerSectionUi/MonitorEngine.h"
#include "platform/Events.h"

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>

class CPrevView;
class CProgresBar;
class QLabel;
class QPushButton;
class QTimer;

enum MonitorEvent : uint32_t {
    kMonitorStatus = 1025,
    kMonitorPause = 1026,
    kMonitorShowRun = 1027,
    kMonitorEstimate = 1028,
    kMonitorHideNode = 1029,
    kMonitorEstimateDialog = 1030,
    kMonitorSetPreview = 1031,
    kMonitorHideWindow = 1032,
    kMonitorModelsExcluded = 1033,
    kMonitorBrowsing = 0x10001,
    kMonitorShowPreview = 0x10002,
    kMonitorTakeFocus = 0x10003, // TwoDFocus: the window, when shown, takes the focus
};

class LAYERSECTIONUI_API CTestFrame : public QMainWindow {
public:
    explicit CTestFrame(IMonitorEngine* engine, bool titleMode = false, QWidget* parent = nullptr);
    ~CTestFrame() override;

    // Where the engine posts the monitor's events.
    platform::events::Target Target() const;
    // Handles queued events now (the window also does so on a timer).
    std::size_t PumpEvents();
    // Handles one event (on the window thread).
    int64_t HandleEvent(const platform::events::Event& event);

    // Slice browsing by the operator; the bar is read-only without it.
    void EnableBrowsing(bool browsing);
    bool IsBrowsing() const { return m_bBrowsing; }
    void ResetRefreshCount() { m_nRefreshCount = 0; }
    // The layer thickness for the 3D section refresh step (mm).
    void SetLayerThickness(double mm) { m_dLayerThickness = mm; }
    // The job preview's section refresh, while the engine follows the
    // section (IMonitorEngine::IsFollowSection).
    std::function<void()> onShowSection;
    // The job preview's hiding of a model excluded during the build (event
    // 1029 with the node's identifier in its text).
    std::function<void(const std::string& nodeId)> onHideNode;
    // The estimate dialog's display (event 1030).
    std::function<void(int)> onEstimateDialog;
    // Slices are saved as layer bitmaps base + n + ".bmp" while a base is set.
    void SetSaveSlicesBase(const std::string& base) { m_sSaveBase = base; }
    const std::string& SaveSlicesBase() const { return m_sSaveBase; }
    // Turns the saving of shown slices on (asking for the file the names
    // start from; cancelling leaves it off) or off.
    void SetSaveSlices(bool on);
    // The preview properties (a right click on the control bar while it may
    // be used).
    void PreviewProperties();
    // The file the saved slices' names start from; empty when cancelled.
    std::function<std::string()> askSaveFile;

    const QString& StatusText() const { return m_sStatus; }
    QString PaneText(int pane) const;
    int LastShownSlice() const { return m_nLastSlice; }
    int RefreshCount() const { return m_nRefreshCount; }
    int ViewMode() const { return m_nViewMode; }
    CProgresBar* Bar() const { return m_pBar; }
    CPrevView* View() const { return m_pView; }
    QPushButton* StopButton() const { return m_pStop; }
    QPushButton* PauseButton() const { return m_pPause; }
    QPushButton* ContinueButton() const { return m_pContinue; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StatusRefresh(const platform::events::Event& e);
    void ShowForNewRun();
    void RefreshEstimatePanes();
    void SetPreview(const platform::events::Event& e);
    void MoveSliceControls(int slice);
    // The slice the bar's edits choose (moving the controls to it); false
    // when they choose none.
    bool ChosenSlice(int& slice);
    void ShowButton();
    void PlayButton();
    // A point on the picture (scrolling included).
    void ShowPointer(QPoint picturePoint);
    void SetTitle();
    // kViewFit: the tray fitted to the window; kViewPixels: one screen pixel
    // per layer pixel, the window maximised.
    enum { kViewFit = 1, kViewPixels = 100 };
    void SetViewMode(int mode);
    // The control bar's legend in the colours the slice is drawn in.
    void UpdateLegend();
    // While the monitor is the active window the desktop's screen saver does
    // not start: the operator watches the build.
    void HoldScreenSaver(bool hold);

    IMonitorEngine* m_pEngine;
    std::shared_ptr<platform::events::Receiver> m_pReceiver;
    QTimer* m_pPump;
    CProgresBar* m_pBar;
    CPrevView* m_pView;
    QLabel* m_Panes[6] = {};
    QPushButton* m_pStop;
    QPushButton* m_pPause;
    QPushButton* m_pContinue;
    QString m_sStatus;
    std::string m_sSaveBase;
    bool m_bTitleMode;
    bool m_bBrowsing = false;
    int m_nViewMode = kViewFit;
    uint32_t m_nScreenSaverHold = 0; // the screen saver's cookie while held
    int m_nRefreshCount = 0;
    int m_nLastSlice = -1;
    double m_dLayerThickness = 0;
};
