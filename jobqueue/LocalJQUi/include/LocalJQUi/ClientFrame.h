#pragma once
// The job queue client's main window. It shows the server's queue and the
// user's history as the client daemon mirrors them (read again at every
// poll and whenever the daemon signals a change), the link's state and the
// server's failure in the status bar, and sends the job commands to the
// daemon, which hands them to the server. Closing the window hides it.
// Thread rule: main thread.
#include "LocalJQUi/ClientBus.h"
#include "LocalJQUi/DwnloadProgressDlg.h"
#include "LocalJQUi/LocalJQUiExport.h"
#include "LocalJQUi/MachineStatusDlg.h"
#include "VarnoJQUi/JFrame.h"
#include "VarnoJQUi/JobRosterView.h"
#include "VarnoJQUi/JqDialogs.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QLabel;
class QSystemTrayIcon;
class QToolBar;

namespace clientcmd {
constexpr int kPause = 32768;
constexpr int kContinue = 32769;
constexpr int kStop = 32770;
constexpr int kDelete = 32771;
constexpr int kProperties = 32772;
constexpr int kRefresh = 32773;
constexpr int kNotifications = 32776;
constexpr int kView = 32777;
constexpr int kMachineStatus = 32778;
constexpr int kOpen = 32806;
constexpr int kStopClient = 32807;
constexpr int kEdit = 32779;
constexpr int kHelp = 32780;
constexpr int kSetPrinter = 32808;
constexpr int kTroubleshooting = 40277;
constexpr int kTipOfTheDay = 40283;
constexpr int kNewJob = 57600;
constexpr int kAbout = 57664;
constexpr int kHide = 57665;
constexpr int kToolbar = 59392;
constexpr int kStatusBar = 59393;
} // namespace clientcmd

// The dialogs the daemon asks for (ShowDialog).
namespace clientdlg {
constexpr int kNotifications = 5;
constexpr int kMachineStatus = 6;
constexpr int kSetPrinter = 7;
} // namespace clientdlg

struct ClientFrameOptions {
    std::string userName;  // the login name: the user's own jobs
    bool showAll = false;  // [JobManager] Show All: others' jobs may be commanded too
    bool hideGui = false;  // [JobManager] Hide GUI: never shown by the tray icon
    int materials = 1;     // model materials the printer supports
    bool showModes = true; // the printer's build modes are shown (column 6)
    std::string model;     // the printer's model name
    std::string version;   // shown by the about box
    int pollMs = 4000;
    // The folder of the station's programs (the tray application, the tip
    // of the day, the help pages); empty: this program's own folder.
    std::string programFolder;
};

class LOCALJQUI_API CClientFrame : public QMainWindow, public CJFrame {
public:
    CClientFrame(CClientBus& bus, IJqPrompts& prompts, ClientFrameOptions options,
                 QWidget* parent = nullptr);
    ~CClientFrame() override;

    // Reads the lists and the link's state and updates every display;
    // false when the daemon cannot be reached (status pane 2 says why).
    bool Sync();
    // Runs a command as its menu item or button does: nothing when it is
    // disabled (false).
    bool RunCommand(int id);
    bool IsCommandEnabled(int id);
    QAction* Action(int id) const;
    // A dialog the daemon asked for: 5 notifications, 6 machine status,
    // 7 the printer's choice.
    void OpenDialog(int winID);
    // A file dropped on the window: handed to the daemon, which copies it;
    // the window goes on while it is sent.
    void AddJobFile(const std::string& path);
    // The daemon's answer to the last file handed over (the job's number, 0
    // held, -1 refused or cancelled); -2 while none came.
    int LastFileAnswer() const { return m_nFileAnswer; }
    // How many Edit commands the daemon has answered.
    int EditsAnswered() const { return m_nEditsAnswered; }
    // The transfer's progress dialog while a job is sent.
    CDwnloadProgressDlg* ProgressDialog() const { return m_pProgress; }
    std::vector<int> ToolbarCommands() const;

    // The tray application: "VxStudio" in the programs' folder, else on the
    // PATH; empty when there is none.
    static std::string FindStudio(const std::string& programFolder);
    // How programs start (tests see what would start).
    void SetLauncher(ProgramLauncher launch) { m_Launch = std::move(launch); }
    // The printer's choice: shown with the current address ("HOST" or
    // "HOST:PORT"), false when cancelled, else the chosen address.
    using PrinterChooser = std::function<bool(std::string& address)>;
    void SetPrinterChooser(PrinterChooser choose) { m_ChoosePrinter = std::move(choose); }

    CJobRosterView* QueueView() const { return m_pQueueView; }
    CJobRosterView* HistoryView() const { return m_pHistoryView; }
    // Pane 0 the message, 1 the running job's state, 2 the link and failure.
    std::string StatusText(int pane) const;
    CMachineStatusDlg* StatusDialog() const { return m_pStatusDlg; }
    // The last tray picture window opened by "View...".
    QWidget* PictureWindow() const { return m_pPicture; }
    // The tray icon is wanted while the queue has jobs (and the GUI is not hidden).
    bool TrayIconWanted() const { return m_bTrayWanted; }
    const CJobQueue& Queue() const { return m_Queue; }

    // One enabling rule of a job command (defined with the table).
    struct Rule;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildMenus();
    void ShowJobs(const CJobQueue& list, bool history);
    const myel* QueueJob(int number) const;
    const myel* SelectedJob() const;
    const myel* RunningJob() const;
    const myel* CommandJob(int id) const;
    bool Own(const myel& job) const;
    void Send(int command, const myel& job, int slice);
    void RefreshStatusDialog();
    void ViewJob(const myel& job);
    void Message(const std::string& text, bool error);
    // The daemon's desktop alerts: shown for `ms` milliseconds (negative:
    // until AlertGone takes it away), never a box to answer.
    void ShowAlert(const std::string& text, int ms);
    void AlertGone(const std::string& text);
    void SetTrayWanted(bool wanted);
    void EditJob(const myel& job);
    // The daemon's answers to Edit and View.
    void StartEdit(int number, const std::string& program, const std::string& tray);
    void ShowPicture(int number, const std::string& title, const std::vector<uint8_t>& bytes);
    void NewJob();
    void SetPrinter();
    void OpenHelp(const char* file);
    void TipOfTheDay();
    void Transfer(const std::string& title, double done);
    std::string ProgramFolder() const;

    CClientBus& m_Bus;
    IJqPrompts& m_Prompts;
    ClientFrameOptions m_Options;
    CJobQueue m_Queue;
    CJobQueue m_History;
    ClientLinkState m_Link;
    CJobRosterView* m_pQueueView;
    CJobRosterView* m_pHistoryView;
    QLabel* m_apPanes[3];
    QTimer m_Timer;
    std::map<int, QAction*> m_Actions;
    QPointer<CMachineStatusDlg> m_pStatusDlg;
    QPointer<QWidget> m_pPicture;
    QSystemTrayIcon* m_pTray = nullptr;
    QToolBar* m_pToolBar = nullptr;
    std::vector<int> m_Toolbar;
    ProgramLauncher m_Launch;
    PrinterChooser m_ChoosePrinter;
    QPointer<CDwnloadProgressDlg> m_pProgress;
    int m_nFileAnswer = -2;
    // The box on screen and the messages that came while it was open: one
    // box at a time, the same text never twice in a row.
    bool m_bMessageOpen = false;
    // The alerts that stay until their cause is over, by their text.
    std::map<std::string, QPointer<QWidget>> m_LastingAlerts;
    std::string m_sMessageShown;
    std::deque<std::pair<std::string, bool>> m_PendingMessages;
    int m_nEditsAnswered = 0;
    bool m_bCancelled = false; // the user cancelled the last transfer
    bool m_bTrayWanted = false;
    bool m_bExit = false;
    std::string m_sLastShownError;
    // The model material the printer holds, read when the status opens.
    std::string m_sLoadedMaterial;
};
