#pragma once
// The tray application: its start-up (the job queue server chosen by bus,
// the templates, the main frame, the command line, the window shown), its
// commands that belong to no document (new, open, about, help, exit of the
// job queue program), opening files, idle work and exit with the restart.
//
// The job queue server need not answer at start: trays can be prepared
// without it; Build stays disabled, with the reason in the status bar, until
// the server is found again (looked up again by the frame's timer and by
// Build itself).
// Thread rule: main thread.
#include "StudioDialogs.h"

#include "VxStudio/JobServer.h"

#include "qwgenapp/CQRenderWinApp.h"

#include <QPointer>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class CStudioTrayDoc;
struct MainFrame_Var;
class CVarnoMainFrame;
class CRibonAutomate;
class CColorLegend;
class CShadowMonitor;
class CClientNotices;

// The program's command line: the switches "edit", "jobID" and "slc"
// after "-" (a "/" starts a path on Linux); the first other word is the file.
class CVxCommandLineInfo {
public:
    void ParseParam(const char* param, bool isFlag, bool isLast);
    std::string m_strFileName;
    int m_nJobID = 0;
    bool m_bJobIDNext = false;
    bool m_bEdit = false;
    bool m_bSlc = false;
    // A job number that is not a whole number was given.
    bool m_bInvalid = false;
};

struct StudioOptions {
    std::vector<std::string> args; // the whole command line, for a restart
    CVxCommandLineInfo command;
    bool sessionBus = false; // the job queue server's bus (default system)
    bool showWindow = true;
    // Started for a caller of the automation object: the window stays
    // hidden and the command line makes no tray.
    bool automation = false;
};

class CVarnoStudioApp : public CQRenderWinApp {
    Q_OBJECT
public:
    // The tray document template's and the job manager's resource ids.
    static constexpr int kTrayTemplate = 129, kJobManagerTemplate = 1241;

    explicit CVarnoStudioApp(StudioOptions options);
    ~CVarnoStudioApp() override;

    const StudioOptions& Options() const { return m_Options; }
    bool InitInstance() override;
    int ExitInstance() override;
    CQRenderDoc* OpenDocumentFile(const char* path) override;
    // Whether the last open failed (a new tray may stand in its place).
    bool LastOpenFailed() const { return m_bOpenFailed; }
    void OnFileNew() override;
    void OnFileOpen() override;
    // The document-type settings ("VxDocTypes" of "VxStudio.ini", keys
    // "<type>.<name>": "NewTemplate", "FileOpenMask"); the type is "Tray",
    // none while the job manager is shown (empty then).
    std::string GetDocTypeSetting(const char* name) const;

    // The tray document of the active child (with `fallBack`, the last tray
    // document while the job manager is shown).
    CStudioTrayDoc* GetStudioDoc(bool fallBack);
    CVarnoMainFrame* Frame() const { return m_pFrame.get(); }
    CStudioDialogs& Dialogs() { return *m_pDialogs; }
    IJobServer* JobServer();
    // Whether the job queue server answered when last asked.
    bool IsServerAvailable() const { return m_bServerAvailable; }
    // Asks the bus again; true when the server answers now.
    bool LookUpServer();
    // With the workstation's client program as the job queue: false when it
    // installs an update (the start-up ends).
    bool ClientProgramReady();
    // With the client program: asks for a printer while it has no link to
    // one; false (the start-up ends) when the user declines. Takes its
    // no-printer mode.
    bool ConnectClientProgram();
    // With a tray open: a client program that has lost its printer's link
    // since the start asks for a printer again.
    void ConnectWithTray();
    bool OwnsBusName() const { return m_bOwnsBusName; }

    // Help as HTML beside the program, through the desktop.
    void OnHelpTopics();
    // The help file of the connected printer's model, else of its
    // platform, else the general one ("Varno Studio Help/" beside the
    // program).
    QString HelpFilePath() const;
    // Opens a help file through the desktop; one that cannot be opened is
    // told (61703).
    void OpenHelpFile(const QString& path);
    void OnAppAbout();
    void OnExitJobManager();
    void OnDefaultProperties();
    // The printer's default records in job type `mode` from the job queue
    // server into `frame`; false (said when no server answered) without
    // them.
    bool QueryDefaultParams(int mode, MainFrame_Var& frame);
    // The shrink compensation of the materials the server names.
    void OnModelAccuracy();
    // Set Printer...: the job queue program's printer choice; the client
    // program's no-printer mode is read again afterwards.
    void OnConnectPrinter();
    // False, each clash told on stderr, when a command target mapped an id
    // twice.
    bool CommandMapsSound() const;
    // The colour legend: the open one comes to the front, else a new one.
    void OnColorLegend();
    // The printer became another machine type: says so, closes and starts
    // again.
    void RestartForMachineChange();
    // The station's machine type when the program started.
    int MachineType() const { return m_nMachineType; }

    // Idle work: follows the engine's status (the window disabled while the
    // engine prepares a tray for showing, its error shown, a pending
    // placement and estimate round finished), in the order the engine's
    // statuses ask; a tray left unmodified stays unmodified.
    bool OnIdle(long count) override;
    // An estimate round for idle work to finish; the loop wakes for it.
    void RequestPlacement();
    bool IsPlacementPending() const { return m_bPlacementPending; }
    // The assembly map: no estimate round waits any more, the tray's models
    // are unselected and the engine shows the tray's shadow in the build
    // monitor ("Assembly Map"); the main window waits while it shows.
    void ClearSelection();
    // In multi-material mode the ribbon's materials become the active
    // tray's (see CStudioRibbon::StoreTrayResins); otherwise nothing.
    void StoreTrayResins();
    // The build monitor of the tray's shadow while it is open.
    CShadowMonitor* ShadowMonitor() const { return m_pShadow.get(); }
    // The main window is disabled while the engine shows its own window.
    bool IsMainWindowDisabled() const { return m_bWindowDisabled; }

    // The queued job the next opened tray takes for editing (0 none), with
    // its tray when the server already gave it (empty: the tray asks).
    int TakePendingEdit(std::string* givenTray = nullptr) {
        if (givenTray)
            *givenTray = std::exchange(m_sPendingEditTray, {});
        return std::exchange(m_nPendingEditJob, 0);
    }
    // The job manager's edit: the server gave job `jobId` for editing with
    // its tray at `path`; the tray opens as a document editing the job, or,
    // when it cannot, the job goes back to the server unchanged.
    bool OpenJobForEdit(int jobId, const std::string& path);
    // The tray editing job `jobId` ended its edit (returned, closed, given
    // up, dropped by the server): unless another job's edit has taken its
    // place, the program edits nothing any more, and the trays that follow
    // save, build and ask about their changes as ordinary trays.
    void EditEnded(int jobId);

    bool m_bEditJob = false;
    int m_nEditJobID = 0;
    bool m_bDemoMode = false;
    // The multi-material mode this run started in (the station's): the
    // Multi Material command changes the setting, not this.
    int m_bMultiMaterial = 1;
    // A printer choice is waited for (Set Printer, Connect).
    bool m_bConnecting = false;
    bool m_bExitJobManager = false;
    bool m_bRestartOnExit = false;
    bool m_bStarted = false;
    // [Config] "Show ToolTip Description" at start: the ribbon's tips show
    // the commands' descriptions.
    bool m_bShowTipDescription = true;
    bool m_bBusy = false;
    // Set when a new tray's loaded materials cannot make a job together
    // (alert 3008): inserting and the engine's commands wait until a
    // material choice gives the tray one it can build with.
    bool m_bMaterialWarning = false;
    bool m_bMakingTray = false;          // a new tray is being made
    QPointer<CColorLegend> m_pLegendWnd; // the colour legend while it is open

private:
    void MapAppCommands();
    // The modes, sample trays, printer, tips, updates, troubleshooting and
    // calibration commands.
    void MapStudioAppCommands();
    // The plug-ins loaded at start: the options pages, the object property
    // dialog's general page; Tools/Options.
    void InitPlugins();
    // Machine Settings: the options dialog on its settings page.
    void MapMachineSettings();
    bool StartAutomation();
    // The toolkit's model-type switches ("QrModel.dat") for this run's
    // advanced mode.
    void WriteModelTypeSwitches();
    // The multi-material mode from the station's printer and settings, for
    // this run and the object properties' entity fields ("VarnoStudio.cst").
    void TakeStationMaterialMode();
    // Fewer colour bits than an ordinary display are told (141); the start
    // goes on.
    void WarnOfShallowDisplay();
    static constexpr int kDisplayBits = 24;
    bool ProcessCommandLine();
    // Idle work's step for the engine's status `status`.
    void FollowEngineStatus(int status, CStudioTrayDoc* doc);
    void EnableMainWindow();

    StudioOptions m_Options;
    CStudioDialogs* m_pDialogs = nullptr;
    std::unique_ptr<CStudioDialogs> m_pOwnedDialogs;
    std::unique_ptr<IJobServer> m_pServer;
    bool m_bServerAvailable = false;
    std::unique_ptr<CVarnoMainFrame> m_pFrame;
    std::unique_ptr<CRibonAutomate> m_pAutomate;
    std::unique_ptr<CShadowMonitor> m_pShadow;
    // The station's client program's notices for the trays (client only).
    std::unique_ptr<CClientNotices> m_pClientNotices;
    bool m_bOwnsBusName = false;
    int m_nPendingEditJob = 0;
    std::string m_sPendingEditTray;
    int m_nMachineType = 0;
    bool m_bOpenFailed = false;
    bool m_bPlacementPending = false; // an estimate round waits for idle work
    bool m_bWindowDisabled = false;   // disabled while the engine prepares a tray
};

CVarnoStudioApp* GetStudioApp();
