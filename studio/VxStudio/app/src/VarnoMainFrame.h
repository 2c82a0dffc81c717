#pragma once
// The main window of the tray application: the ribbon above the MDI area of
// tray windows (and the job manager's window), the scene tree beside it and
// the status bar (message, progress, "Models: %1"). Its 200 ms timer keeps
// the ribbon's states and the job queue server's presence current.
// Thread rule: main thread.
#include "MyPopupDlg.h"

#include "qwgenapp/CQRenderMainFrame.h"

#include "VxJobViewsUi/JobToolbar.h"
#include "VxRibbon/RibbonBar.h"
#include "VxRibbon/TrayMaterials.h"

#include "platform/Notify.h"

#include <QPointer>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class CVarnoStudioApp;
class CStudioRibbon;
class CStudioTrayDoc;
class CVarnoTasksPane;
class CQRenderView;
class CMyRibbonBar;
class QDockWidget;
class QMenu;
class QMdiSubWindow;
class QProgressBar;
class QTimer;
struct TrayEstimate;

// A job-view request: the job manager's window fills the text and the two
// figures of an item (102 to 105); untouched, the figures stay 1 and 0.
struct JobViewRequest {
    QString text;
    double first = 1.0;
    double second = 0.0;
};

// What the job manager's window answers job-view requests with; it
// registers itself with the main frame while it is the active child.
class IJobViewSource {
public:
    virtual ~IJobViewSource() = default;
    virtual void GetViewValue(int item, JobViewRequest& request) = 0;
};

class CVarnoMainFrame : public CQRenderMainFrame {
    Q_OBJECT
signals:
    // The user chose the ribbon's category with this data value.
    void CategoryChosen(int data);

public:
    // The status bar's panes: 0 messages, 1 progress, 2 the model count.
    static constexpr int kPaneMessage = 0, kPaneProgress = 1, kPaneModels = 2;

    explicit CVarnoMainFrame(CVarnoStudioApp* app);
    ~CVarnoMainFrame() override;

    int OnCreate() override;
    bool InitFrame() { return true; }

    CVxRibbonBar& Ribbon() { return m_Ribbon; }
    // The ribbon's construction and rules over the active tray.
    CStudioRibbon* StudioRibbon() const { return m_pStudioRibbon.get(); }
    CMyRibbonBar* RibbonWidget() const { return m_pRibbonWidget; }
    // Every element's state, text and the status panes from the command
    // routing (the update handlers).
    void UpdateRibbon();
    // Runs a ribbon element's command the way a click does.
    void ExecuteRibbonCommand(int id);
    // Shows the category with this data value and its set of windows.
    bool ActivateCategoryByData(int data);
    // The windows of a category: 5 the trays, 6 the job manager; 0 none
    // (the report history's set, which holds no window).
    void ShowPaneSet(int data);
    // The category with this data value chosen by the user on the ribbon:
    // shown, and the work mode follows (CategoryChosen).
    void OnCategoryChosen(int data);
    bool IsJobManagerActive() const;
    // The job views' answers: the job manager's window registers (null
    // unregisters) while it is the active child.
    void SetJobViewSource(IJobViewSource* source) { m_pJobViews = source; }
    // Asks the registered job view when the job manager is the active
    // child; the request keeps its defaults otherwise.
    void GetJobViewValue(int item, JobViewRequest& request) const;

    // --- looks and customisation ---
    int GetAppLook() const { return m_nAppLook; }
    void OnApplicationLook(int id);
    void OnSimpleLook();
    // After a change of look: the framework's step, the look's background,
    // the dialogs' colour ("VxStudio.ini" [Config] "DialogBck").
    void OnVisualStyleChanged() override;
    // The toolkit's view background from the look's own ([VxBackground]
    // "Style%d" with [Config] "VisualStyle" + 1), when it has one.
    void ApplyBackgroundColor();
    // The customisation dialog "Options" for the quick access toolbar.
    void OnRibbonCustomize();
    // The recent trays of the application menu, newest first.
    const std::vector<std::string>& RecentFiles() const { return m_Recent; }

    // --- status bar ---
    // The progress bar (0 %) shown, with the cancel pane when `withCancel`,
    // or both hidden; nothing when the bar already is as asked.
    void EnableProgress(bool show, bool withCancel);
    void SetProgress(int percent, const std::string& text);
    // The progress shown now (0 to 100), -1 while the bar is hidden.
    int ProgressPercent() const;
    // The steps the progress named since the last call (percentage and
    // text, the last 64), for the program's driver.
    std::vector<std::pair<int, std::string>> TakeProgressTexts() {
        return std::exchange(m_ProgressTexts, {});
    }
    // The cancel pane (command 903) and command 59137: the build engine is
    // asked to stop the work it does for the window, and the message pane
    // says "Canceled".
    void OnStopBuild();
    // The cancel pane (shown or not).
    QWidget* CancelPane() const;
    void SetMessageText(const std::string& text);
    // The job manager's word on the job at the head of the queue (why it
    // waits) in the message pane; empty: the pane goes back to "Ready" when
    // it still shows the last one.
    void ShowJobWaiting(const std::string& text);
    // The model count's pane in red and wider (the tray is too heavy), or
    // as usual.
    void EmphasizeStatusPane(bool on);
    QString GetStatusPaneText(int pane) const;
    // The job queue server's absence in the message pane.
    void ShowServerState();
    void ShowEstimate(const TrayEstimate& e);
    // Another tray shown (`opened`) or the last one closed: the estimate's
    // pane no longer speaks of it, and an opened tray starts at "Ready".
    void ResetTrayTexts(bool opened);

    // The selected model's information (the model category) now.
    void UpdateSelectionInfo();
    // The material combos from the active tray and the station.
    void FillMaterialCombos();
    // A tray opened: its category active with the galleries' first items.
    void PrepareTrayView();
    // The select-mode menu buttons of the tray and model categories follow
    // the plane pick: its item while it runs, the scene's select mode after.
    void UpdateSelectModeButtons(bool planeMode);
    // The caption names the printer and the materials loaded in it.
    void UpdateLoadedMaterialsText();
    // What the caption and the loaded materials' line are made of now.
    VxLoadedMaterials LoadedMaterials();
    // The import's file dialog; empty when cancelled.
    std::string AskImportFile(const std::string& kind);

    // The station's printer or materials changed (another program said so).
    void OnPrinterChanged();
    // The program restarts for another machine: the job manager idles.
    void OnRestarting();
    // A click on that row as the mouse gives it; the job toolbar's buttons
    // ("ID TEXT", " picture" when one shows).
    QStringList ClickJobRow(int jobId, bool right);
    // What the job manager shows: each row of the queue and the history
    // ("queue" or "history", then its cells, tab-separated), then each text
    // of the head job's panels ("ID" then the text).
    QStringList JobManagerTexts() const;
    bool PressJobToolbar(int id);

    // --- desktop alerts ---
    static constexpr const char* kWarningCaption = "Warning";
    // Alert `dialog` (237, 248, 3005, 3008) under `caption`, its lower
    // right corner beside `at` (global coordinates); it closes by itself.
    void ShowPopupMessage(int dialog, const QPoint& at, const QString& caption);
    // The upper-left corner of element `id` in the active ribbon category
    // (global coordinates); the ribbon's lower right without one.
    QPoint ElementCorner(int id) const;
    // The newest alert still shown; null when none.
    CMyPopupDlg* ShownAlert() const { return m_pAlert; }
    // Every desktop alert shown since start, oldest first: "ID TEXT" with
    // the alert's bold line. An alert closes by itself after a few seconds,
    // so a caller that looks late still learns it came.
    const QStringList& ShownAlerts() const { return m_ShownAlerts; }

    // --- the mini tool bar ---
    // After a left click at `point` (the view's coordinates): the commands
    // for the selected model beside it; nothing while a manipulator is on.
    // `withMenu`: at the top of the models' context menu.
    void ShowMiniToolBar(CQRenderView* view, const QPoint& point, bool withMenu = false);
    CMyMFCRibbonMiniToolBar* MiniToolBar() const { return m_pMiniToolBar; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // A left click in a tray view brings up the mini tool bar.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Activated while the engine's window keeps it disabled: the focus goes
    // on to that window (TwoDFocus).
    void changeEvent(QEvent* event) override;

private:
    void OnTimer();
    // The engine's preparation followed every tick: the bar by the
    // preparation's figures while the engine works for the window.
    void FollowPreparation();
    // The wait cursor over the window while the engine prepares a tray.
    void FollowWaitCursor();
    // Asks the printer's server whether it restarts, without waiting on it.
    void CheckServerRestart();
    // A keep-alive of the edited queued job that the station's client
    // program refused: a lost link to the printer is connected again, an
    // edit the server dropped ends the program that was editing it.
    void FollowEditRefusal();
    void MapFrameCommands();
    // Language and the object material's way of choosing.
    void MapMenuCommands();
    // Cascade and Tile of the tray windows, the loaded materials' line.
    void MapWindowCommands();
    void OnImportPackedJob();
    // Puts a tray just opened or saved at the head of the recent files.
    void NoteRecentFile(const std::string& path);
    // The dock that holds the scene tree.
    QDockWidget* TreePane() const;
    // The job manager's window, refreshing from the job queue server.
    QMdiSubWindow* MakeJobManagerFrame();
    // A new tray when the trays' windows are shown without one.
    void NewTrayIfNone();
    // The job manager's window closed with its category (none: nothing).
    void DropJobManager();
    void MapJobManagerCommands();
    // How a command's ribbon element looks (its text, else its tip).
    RibbonButtonLook CommandLook(int id);
    // The models' context menu, its items' states read when it opens.
    QMenu* MakeModelMenu(QWidget* parent);

    CVarnoStudioApp* m_pStudio;
    CVxRibbonBar m_Ribbon;
    std::unique_ptr<CStudioRibbon> m_pStudioRibbon;
    CMyRibbonBar* m_pRibbonWidget = nullptr;
    IJobViewSource* m_pJobViews = nullptr;
    // The job manager's window's answers, registered while it is active.
    std::unique_ptr<IJobViewSource> m_pJobViewLink;
    int m_nAppLook = 40420;
    std::vector<std::string> m_Recent;
    std::string m_sNotedPath; // the tray last put into the recent files
    CVarnoTasksPane* m_pTasksPane = nullptr;
    QProgressBar* m_pProgress = nullptr;
    class CCancelPane* m_pCancelPane = nullptr;
    bool m_bProgressShown = false;
    bool m_bWaitCursor = false;
    int m_nProgressDrawn = -1; // the bar's last start or end the window was drawn for
    // The step the bar last named in the message pane: the pane goes back
    // to "Ready" when the bar goes and that text is still shown.
    std::string m_sProgressText;
    std::vector<std::pair<int, std::string>> m_ProgressTexts;
    // The job manager's last word on a waiting job in the message pane.
    std::string m_sJobWaiting;
    // Whether a tray was shown at the last update (its texts go with it).
    bool m_bTrayShown = false;
    QTimer* m_pTimer = nullptr;
    QPointer<QMdiSubWindow> m_pJobManager;
    bool m_bJobCommandsMapped = false;
    QPointer<CMyPopupDlg> m_pAlert;
    QStringList m_ShownAlerts;
    QPointer<CMyMFCRibbonMiniToolBar> m_pMiniToolBar;
    QPointer<CQRenderView> m_pClickView; // where the mini tool bar was asked for
    QPoint m_LastClick;
    int m_nTicks = 0;
    bool m_bRestartCheck = false; // a restart check awaits its answer
    std::string m_sFilledFor;     // the tray the combos were filled for
    static std::string FilledKey(const CStudioTrayDoc* doc);
    platform::notify::PrinterChangedListener m_PrinterChanged;
};
