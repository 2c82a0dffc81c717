#pragma once
// The job queue server's main window. It observes the server's core through
// an IQueueSource (the automation object on D-Bus): once a second it reads
// the queue and the history and brings its rows, progress view, title and
// status bar up to date; every command asks what the operator must confirm
// and then asks the core, which carries it out and writes the queue file.
//
// Full mode: toolbar 210, the queue list ("Print queue"), the progress view
// and the history list ("Print History") one above the other. Restricted
// mode: toolbar 211 and the progress view alone; the queue list exists but
// is never seen and its head row is the selected job.
//
// Thread rule: main thread.
#include "VarnoJQUi/JFrame.h"
#include "VarnoJQUi/JobRosterView.h"
#include "VarnoJQUi/JqDialogs.h"
#include "VarnoJQUi/QueueSource.h"
#include "VarnoJQUi/RestrView.h"
#include "VarnoJQUi/VarnoJQUiExport.h"

#include <QMainWindow>
#include <QTimer>

#include <map>
#include <memory>
#include <string>

class CTrayPreview;

class QLabel;
class QSystemTrayIcon;
class QToolBar;

namespace jqcmd {
constexpr int kRestart = 32768;
constexpr int kResume = 32769;
constexpr int kPause = 32770;
constexpr int kStop = 32771;
constexpr int kDelete = 32772;
constexpr int kReview = 32773;
constexpr int kJobInfo = 32774;
constexpr int kNextJob = 32780;
constexpr int kLastJob = 32781;
constexpr int kStepUp = 32782;
constexpr int kStepDown = 32783;
constexpr int kReportSettings = 32804;
constexpr int kShow = 32806;
constexpr int kScheduler = 32810;
constexpr int kHelp = 57667;
constexpr int kStopJobManager = 32807;
constexpr int kRefreshStatus = 33375;
constexpr int kExport = 30045;
constexpr int kCancelPreparation = 40244;
constexpr int kNewJob = 57600;
constexpr int kAddJob = 57601;
constexpr int kAbout = 57664;
constexpr int kHide = 57665;
constexpr int kToolbar = 59392;
constexpr int kStatusBar = 59393;
constexpr int kMachineProperties = 32778;
constexpr int kSetPrinter = 32808;
constexpr int kMaterialConsumptions = 32805;
constexpr int kReportLogFiles = 32809;
constexpr int kCompositeMaterial = 40287;
constexpr int kDebug = 32813;
constexpr int kImportBitmaps = 32814;
constexpr int kEditJob = 32796;
constexpr int kPreviewSlices = 32794;
constexpr int kOutgoingSlices = 32776;
constexpr int k3dProgress = 32777;
constexpr int kViewSliceFile = 32811; // no menu item or button
constexpr int kMarkReady = 32795;     // no menu item or button
constexpr int kEstimate = 32800;      // no menu item or button
constexpr int kTroubleshooting = 40277;
constexpr int kTipOfTheDay = 40283;
constexpr int kCheckForUpdates = 40285;
} // namespace jqcmd

struct JLFrameOptions {
    std::string iniFile;     // the station's "VxStudio.ini" (QR_ROOT of [Env])
    std::string version;     // shown by the about box
    int materials = 1;       // model materials the printer supports
    bool hideGui = false;    // [JobManager] Hide GUI: no tray icon, never shown by it
    bool useTrayIcon = true; // when the desktop has a notification area
    // The folder of the station's programs (the tray application, the tip of
    // the day, the help pages); empty: this program's own folder.
    std::string programFolder;
    // The machine ini ("varno.ini"); empty: the properties library's.
    std::string machineIni;
    // The server's preview runs: layers a step and the time between two.
    int previewStep = 1;
    int previewDelayMs = 200;
    // The about box offers the installed updates.
    bool showUpdates = false;
    // The printer's model name; empty: the station's, as the properties
    // library names it.
    std::string printerModel;
};

class VARNOJQUI_API CJLFrame : public QMainWindow, public CJFrame {
public:
    CJLFrame(IQueueSource& source, bool restricted, JLFrameOptions options,
             QWidget* parent = nullptr);
    ~CJLFrame() override;

    // Reads the queue and the history and updates every display; false when
    // the server cannot be reached (status pane 2 says why).
    bool Sync();
    // The once-a-second step: Sync, except while a command waits for the
    // operator (its job records must stay as they were when it began).
    void Tick();
    // Runs a command as its menu item or button does: nothing when its
    // update rule disables it (false).
    bool RunCommand(int id);
    bool IsCommandEnabled(int id);
    QAction* Action(int id) const;
    // The title of the menu popups and toolbar buttons, in order, as shown.
    std::vector<std::string> MenuTexts() const;
    std::vector<int> ToolbarCommands() const;

    // A tray file dropped on the window or chosen by "Add Job...".
    void AddJobFile(const std::string& path);
    // A row dragged from one list onto the other.
    bool DropOnQueue(int key);
    bool DropOnHistory(int key);

    CJobRosterView* QueueView() const { return m_pQueueView; }
    CJobRosterView* HistoryView() const { return m_pHistoryView; }
    CRestrView* ProgressView() const { return m_pProgressView; }
    QWidget* PreparationBar() const;
    bool IsRestricted() const { return m_bRestricted; }
    std::string StatusText(int pane) const;
    // The tooltip of a status pane (pane 2: the material alert).
    std::string StatusTip(int pane) const;
    const QueueSnapshot& Snapshot() const { return m_Snap; }
    QSystemTrayIcon* TrayIcon() const { return m_pTray; }
    // The notification-area icon's tip (kept also where the desktop has no
    // notification area).
    const std::string& TrayTip() const { return m_sTrayTip; }
    // The player of the server's preview runs; null before the first one.
    class CSlicePlayer* SlicePlayer() const {
        return m_pPlayer;
    }
    // The road to the job preview's window (reviews and the 3D progress);
    // null before the first use.
    CTrayPreview* TrayPreview() const { return m_pTrayPreview; }
    // The build engine's material window; null before the engine opened it.
    class CEstimateDlg* EstimateDialog() const;
    // Where the player's slices are saved (the chosen file's name up to its
    // first dot; the layer and ".bmp" follow); empty while they are not.
    const std::string& SliceSaveBase() const { return m_sSaveBase; }
    const JLFrameOptions& Options() const { return m_Options; }
    // The folder the last slice file's bitmaps went to (empty: none).
    const std::string& SliceFolder() const { return m_sSliceFolder; }
    bool IsTrayIconShown() const;

    // Null: the real dialogs.
    void SetPrompts(IJqPrompts* prompts);
    void SetLauncher(ProgramLauncher launch) { m_Launch = std::move(launch); }

    // The tray application: "VxStudio" in the programs' folder, else under
    // QR_ROOT of the station's "VxStudio.ini"; empty when neither runs.
    static std::string FindTrayProgram(const std::string& programFolder,
                                       const std::string& iniFile);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildMenus();
    void BuildToolbar();
    void BuildStatusBar();
    void BuildViews();
    void BuildTrayIcon();
    // A question of the server; the answer as the server numbers it (0:
    // none the question offers).
    int QuestionAsked(const std::string& text, int buttons);
    QAction* MakeAction(int id, const char* text);
    void UpdateCommands();
    void Execute(int id);

    void SyncList(CJobRosterView* view, CJobQueue& list, bool history);
    void FollowRenumbered(CJobRosterView* view, const CJobQueue& list);
    void RefreshRow(CJobRosterView* view, int row, const myel& job, bool history);
    void RefreshProgress(const myel* job);
    std::string FrameTitle(const myel* job) const;
    // The second model material's lines (estimated, actual, required and
    // left), each figure labelled with the printer's model material it
    // belongs to; shown only when the printer has two.
    void RefreshSecondMaterial(const myel* job);
    void RefreshMaterial(const myel* current);
    void RefreshPreparation(const myel* current);
    void UpdateStatusBar();

    myel* SelectedJob();
    int SelectedIndex();
    myel* HistorySelection();
    // The job the server is working on: the head while it is being prepared,
    // built, paused or stopped.
    myel* CurrentJob() const;
    bool ResumeRule(const myel* sel);
    bool MoveRule(int index, const myel* sel);

    void ReplaceHead(int key, bool ask);
    void DeleteAsking(myel* job);
    void Export(const myel& job);
    void StopJobManager();
    void ShowFrame();
    void EditJob(const myel& job);
    void ImportBitmaps();
    void ReportLogFiles();
    void PreviewSlices(const myel& job);
    // The player's properties (CPlayerPrevProp) and the saving of what it shows.
    void PreviewProperties();
    void SaveShownSlice(int layer);
    // A client asked the server for one of the window's dialogs.
    void DialogRequested(int key, int kind);
    bool ShowRequested(int kind);
    // A client asked the server for a job's review: its tray is shown.
    void ReviewRequested(int key, const std::string& trayPath, double readyMm);
    // The job preview's window, reached on first use.
    CTrayPreview& Preview();
    // The player, made and wired on first use.
    class CSlicePlayer& Player();
    void ShowOutgoingSlices();
    void ShowPreview2D(int flag);
    void ShowProgress3D();
    void ShowPreview3D(int flag);
    void Follow3dProgress(const myel* current);
    void ViewSliceFile();
    void NextSliceOfFile();
    void EndSliceFile();
    void ShowDebugMode(int mode);
    std::string ProgramFolder() const;
    std::string MachineIni() const;
    std::string PrinterModel() const;
    // The tray application that edits jobs; empty when there is none.
    std::string TrayProgram() const;
    std::string MaterialAlertText() const;

    IQueueSource& m_Source;
    const bool m_bRestricted;
    JLFrameOptions m_Options;
    std::unique_ptr<IJqPrompts> m_pOwnPrompts;
    ProgramLauncher m_Launch;
    // The job preview's window of a reviewed job (a child of the frame).
    CTrayPreview* m_pTrayPreview = nullptr;
    QueueSnapshot m_Snap;
    bool m_bReached = false;
    int m_nClients = 0;
    std::string m_sServerError;
    std::string m_sStateText;
    // The job whose start and finish the progress view's time lines show:
    // another job shown there has its own, or none.
    int m_nTimesKey = 0;
    std::string m_sMessage; // the status message of the last command ("Canceled")
    // The job whose review the operator asked for in this window: a failure
    // to show it is told in a box (a client's review only in the status bar).
    int m_nReviewKey = 0;

    CJobRosterView* m_pQueueView = nullptr;
    CJobRosterView* m_pHistoryView = nullptr;
    CRestrView* m_pProgressView = nullptr;
    QToolBar* m_pPrepBar = nullptr;
    class QProgressBar* m_pPrepProgress = nullptr;
    QLabel* m_pPrepText = nullptr;
    QToolBar* m_pToolBar = nullptr;
    QLabel* m_pPanes[3] = {};
    QSystemTrayIcon* m_pTray = nullptr;
    std::string m_sTrayTip = "Zuz Erevevu";
    int m_nTipKey = -1; // the job the tip tells of
    void UpdateTrayTip();
    std::map<int, QAction*> m_Actions;
    std::vector<int> m_Toolbar;
    QTimer m_Timer;
    bool m_bClosing = false;
    // Set while the window has not been shown since it was made or closed.
    bool m_bHiddenFlag = true;
    // What goes with the window when it closes (or, hidden, when the queue
    // empties): the build it had the server show, and its open dialogs.
    void LetGoOfWhatItShows();
    int m_nCommandDepth = 0; // commands running (a modal question spins the event loop)
    int m_nDebugMode = 0;    // the engine's debug mode as last reported
    class CSlicePlayer* m_pPlayer = nullptr;
    int m_nPreviewKey = -1; // the job whose preview the player plays
    std::string m_sSliceFolder;
    // The slices shown are saved as this followed by the layer and ".bmp";
    // empty: not saved.
    std::string m_sSaveBase;
    bool m_bPreview2D = false; // the server shows the outgoing slices
    bool m_bPreview3D = false; // the server follows the build in 3D
    int m_nProgressKey = 0;    // the job this window switched it on for
    // The printer slice dump being shown and converted, one slice a tick.
    struct SliceFile;
    std::unique_ptr<SliceFile> m_pSliceFile;
    QTimer m_SliceTimer;
    std::unique_ptr<class CEstimateWindow> m_pEstimateWindow;
};
