#include "VarnoJQUi/JLFrame.h"
#include "VarnoJQUi/BusQueueSource.h"
#include "VarnoJQUi/EstimateWindow.h"
#include "VarnoJQUi/TrayPreview.h"

#include "VarnoJQUi/SlicePlayer.h"
#include "VarnoJQUi/WholeFile.h"

#include "VarnoJQUi/JobRows.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "_QxScene/QZip.h"
#include "jq/JobStates.h"
#include "jq/SliceDump.h"
#include "platform/Profile.h"

#include "jq/OperatorQuestion.h"
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace jq;
using namespace jqcmd;

namespace {

constexpr const char* kAppName = "Zuz Erevevu";
constexpr const char* kReplaceHeadQuestion =
    "You have an uncompleted job in the head of queue!\nPress <OK> if you want to remove "
    "uncompleted job from queue and  start new job building.";

constexpr const char* kExportBusy = "The job's tray is not packed while a job is being "
                                    "built.\nExport it when the printer is idle.";

constexpr const char* kImportError =
    "Import Bitmaps error.\nThe job description contain invalid parameter(s).";

// Shown, never enabled: the composite material command does nothing.
constexpr int kUnavailable[] = {kCompositeMaterial};

bool IsProgram(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), X_OK) == 0 &&
           std::filesystem::is_regular_file(path);
}

struct MenuItem {
    int id; // 0: separator
    const char* text;
};
struct Popup {
    const char* title;
    std::vector<MenuItem> items;
};

const std::vector<Popup>& Menu(bool restricted) {
    static const std::vector<Popup> full{{"3D &Printer",
                                          {{kNewJob, "&New Job..."},
                                           {kAddJob, "&Add Job..."},
                                           {32778, "Machine P&roperties..."},
                                           {32808, "Set Printer..."},
                                           {32805, "&Material Consumptions..."},
                                           {32804, "Tools..."},
                                           {32809, "Report Log Files..."},
                                           {40287, "Define Composite &Material..."},
                                           {32813, "Debug"},
                                           {32814, "Import bitmaps..."},
                                           {kHide, "&Hide"}}},
                                         {"&Job",
                                          {{kRestart, "Res&tart Job"},
                                           {kPause, "P&ause..."},
                                           {kStop, "&Stop..."},
                                           {kResume, "R&esume"},
                                           {kDelete, "&Delete Job..."},
                                           {32796, "Edit Job..."},
                                           {32810, "&Scheduler"},
                                           {32794, "Preview Slices..."},
                                           {kReview, "Review Job..."},
                                           {kJobInfo, "Job Info..."},
                                           {kExport, "&Export ..."}}},
                                         {"&View",
                                          {{kToolbar, "&Toolbar"},
                                           {kStatusBar, "Status Bar"},
                                           {32776, "Show &Outgoing Slices"},
                                           {32777, "Show &3D Progress"}}},
                                         {"&Help",
                                          {{57667, "&Contents and Index"},
                                           {40277, "&TroubleShooting"},
                                           {40283, "Tip of the Day"},
                                           {40285, "Check for Updates"},
                                           {kAbout, "&About..."}}}};
    static const std::vector<Popup> restrictedMenu{
        {"3D &Printer",
         {{kNewJob, "&New Job..."},
          {32778, "Machine P&roperties..."},
          {32808, "Set Printer..."},
          {32805, "&Material Consumptions..."},
          {32804, "Preferences..."},
          {kHide, "&Hide"}}},
        {"&Job",
         {{kRestart, "Res&tart Job"},
          {kPause, "P&ause..."},
          {kStop, "&Stop..."},
          {kResume, "R&esume"},
          {kDelete, "&Delete Job..."},
          {32794, "Preview Slices..."},
          {kReview, "Review Job..."},
          {kJobInfo, "Job Info..."}}},
        {"&View",
         {{kToolbar, "&Toolbar"},
          {kStatusBar, "&Status Bar"},
          {kRefreshStatus, "Re&fresh Status"},
          {32776, "Show &Outgoing Slices"},
          {32777, "Show &3D Progress"}}},
        {"&Help", {{57667, "&Help Topics"}, {kAbout, "&About..."}}}};
    return restricted ? restrictedMenu : full;
}

const std::vector<int>& Toolbar(bool restricted) {
    static const std::vector<int> full{
        kNewJob, kAddJob, 0, kNextJob, kStepUp, kStepDown, kLastJob, 0,     kRestart, kStop,
        kPause,  kResume, 0, kDelete,  0,       kReview,   kJobInfo, 32796, kAbout};
    static const std::vector<int> restrictedBar{kNewJob, 0, kRestart, kStop,    kPause, kResume,
                                                kDelete, 0, kReview,  kJobInfo, kAbout};
    return restricted ? restrictedBar : full;
}

// The prompts of the commands that have their own: the status bar's text
// while the command is pointed at, then the button's tip. Other commands tip
// with their menu text.
struct CommandPrompt {
    int id;
    const char* status;
    const char* tip;
};
constexpr CommandPrompt kPrompts[] = {
    {kNextJob, "Next Job", "Next Job"},
    {kMarkReady, "Mark a job as ready for building", "Mark ready"},
    {kEditJob, "Open the Job with Varno Studio for editing", "Edit Job"},
};

// Tooltips of the buttons that have no menu item.
const char* ButtonText(int id) {
    switch (id) {
    case kNextJob:
        return "Next Job";
    case kLastJob:
        return "Last Job";
    case kStepUp:
        return "Step Up";
    case kStepDown:
        return "Step Down";
    default:
        return nullptr;
    }
}

std::string Grams(const char* label, int grams) {
    return std::string(label) + std::to_string(grams < 0 ? 0 : grams) + " g";
}

std::string At(const char* label, int64_t t) {
    return std::string(label) + jqui::DateText(t) + " at " + jqui::TimeText(t);
}

std::string ModeName(int mode) {
    std::string name;
    return GetModeName(mode, name, true) ? name : std::string();
}

// A converted slice as the player shows it: the bitmap's bottom row (the
// first) at the bottom, a set pixel in the model's colour, shrunk by one
// integer scale until neither side passes the player's limit (a pixel is set
// when any it covers is).
PreviewFrame SliceFrame(const jq::SliceDumpSlice& slice, int slices) {
    PreviewFrame frame;
    frame.layer = slice.number - 1;
    frame.layers = slices;
    const int scale = std::max((slice.width + kMaxPreviewSide - 1) / kMaxPreviewSide,
                               (slice.height + kMaxPreviewSide - 1) / kMaxPreviewSide);
    frame.width = (slice.width + scale - 1) / scale;
    frame.height = (slice.height + scale - 1) / scale;
    frame.pixels.assign(std::size_t(frame.width) * std::size_t(frame.height), 0);
    for (int y = 0; y < slice.height; ++y) {
        const uint8_t* row = slice.pixels.data() + std::size_t(y) * std::size_t(slice.width);
        uint8_t* out = frame.pixels.data() +
                       std::size_t((slice.height - 1 - y) / scale) * std::size_t(frame.width);
        for (int x = 0; x < slice.width; ++x)
            if (row[x] != 0)
                out[x / scale] = 1;
    }
    return frame;
}

bool TakenExtension(const std::string& path) {
    const QString ext = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    return ext == "vtf" || ext == "vzf" || ext == "vrntf" || ext == "vrnzf";
}

} // namespace

CJLFrame::CJLFrame(IQueueSource& source, bool restricted, JLFrameOptions options, QWidget* parent)
    : QMainWindow(parent), CJFrame(nullptr), m_Source(source), m_bRestricted(restricted),
      m_Options(std::move(options)), m_Launch(DetachedLauncher()) {
    SetPrompts(nullptr);
    setWindowTitle(kAppName);
    setAcceptDrops(true);
    if (m_bRestricted)
        setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowMaximizeButtonHint);
    BuildMenus();
    BuildToolbar();
    BuildViews();
    BuildStatusBar();
    BuildTrayIcon();
    UpdateCommands();
    connect(&m_Timer, &QTimer::timeout, this, [this] { Tick(); });
    m_Timer.start(1000);
    connect(&m_SliceTimer, &QTimer::timeout, this, [this] { NextSliceOfFile(); });
    m_Source.WatchReview([this](int key, const std::string& trayPath, double readyMm) {
        ReviewRequested(key, trayPath, readyMm);
    });
    m_Source.WatchProgressWindow(
        [this](const std::string& trayPath, const std::string& title, double readyMm) {
            // The server names the job's own tray, a file of its job folders;
            // anything else is not handed to the preview.
            const QFileInfo tray(QString::fromStdString(trayPath));
            if (!trayPath.empty() && (!tray.isAbsolute() || !tray.isFile()))
                return;
            Preview().Progress(trayPath, title, readyMm);
        });
    m_Source.WatchDialogs([this](int key, int kind) { DialogRequested(key, kind); });
    m_Source.WatchShow([this](int kind) { return ShowRequested(kind); });
    m_Source.WatchQuestions(
        [this](const std::string& text, int buttons) { return QuestionAsked(text, buttons); });
    // The engine's material window; its "Notifications..." are the report
    // settings, which the server then reads again.
    m_pEstimateWindow = std::make_unique<CEstimateWindow>(
        m_Source,
        [this] {
            m_pPrompts->ReportSettings();
            m_Source.Refresh();
        },
        this);
    m_Source.WatchEstimateDialog(
        [this](uint32_t id, int64_t w, int64_t l, const CEstimateFigures& figures) {
            m_pEstimateWindow->OnEvent(id, w, l, figures);
        });
}

CEstimateDlg* CJLFrame::EstimateDialog() const {
    return m_pEstimateWindow ? m_pEstimateWindow->Dialog() : nullptr;
}

// A client of the server asked for the window (or its machine properties):
// shown, raised and given the focus; the dialog opens once the server has
// its answer, so that the caller does not wait for the operator.
bool CJLFrame::ShowRequested(int kind) {
    if (kind == 2) {
        // A client's (re)connect: the window steps aside for the printer
        // choice, whose answer the server takes as the window's own.
        if (isMinimized())
            showNormal();
        hide();
        QTimer::singleShot(0, this, [this] {
            if (m_nCommandDepth == 0)
                RunCommand(kSetPrinter);
        });
        return true;
    }
    if (kind != 0 && kind != 1)
        return false;
    showNormal();
    raise();
    activateWindow();
    if (kind == 1)
        QTimer::singleShot(0, this, [this] {
            if (m_nCommandDepth == 0)
                RunCommand(kMachineProperties);
        });
    return true;
}

// The server asks the operator (its messages and the build engine's
// questions): a message box with the buttons the server offers, its answer
// numbered for the server.
int CJLFrame::QuestionAsked(const std::string& text, int buttons) {
    namespace q = jq::question;
    static const struct {
        int answer;
        QMessageBox::StandardButton button;
    } kButtons[] = {
        {q::kAnswerOk, QMessageBox::Ok},         {q::kAnswerCancel, QMessageBox::Cancel},
        {q::kAnswerAbort, QMessageBox::Abort},   {q::kAnswerRetry, QMessageBox::Retry},
        {q::kAnswerIgnore, QMessageBox::Ignore}, {q::kAnswerYes, QMessageBox::Yes},
        {q::kAnswerNo, QMessageBox::No},
    };
    QMessageBox::StandardButtons offered;
    for (const auto& b : kButtons)
        if (q::Offers(buttons, b.answer))
            offered |= b.button;
    if (!offered)
        return 0;
    const QMessageBox::Icon icon = buttons == q::kOk                 ? QMessageBox::Information
                                   : buttons == q::kAbortRetryIgnore ? QMessageBox::Critical
                                                                     : QMessageBox::Question;
    const int pressed = m_pPrompts->Message(text, icon, offered);
    for (const auto& b : kButtons)
        if (pressed == b.button && (offered & b.button))
            return b.answer;
    return 0;
}

void CJLFrame::DialogRequested(int key, int kind) {
    static constexpr int kCommands[] = {kAbout,          kScheduler, kExport,
                                        kReportLogFiles, kReview,    kReportSettings};
    if (kind < 0 || kind >= int(std::size(kCommands)) || m_nCommandDepth > 0)
        return;
    Sync();
    if (key != 0) {
        // The job's row, in the queue or else in the history.
        m_pQueueView->SelectRow(-1);
        if (m_pHistoryView)
            m_pHistoryView->SelectRow(-1);
        const int row = m_pQueueView->iFindID(key);
        if (row >= 0)
            m_pQueueView->SelectRow(row);
        else if (m_pHistoryView && m_pHistoryView->iFindID(key) >= 0)
            m_pHistoryView->SelectRow(m_pHistoryView->iFindID(key));
        else
            return;
    }
    RunCommand(kCommands[kind]);
}

void CJLFrame::ReviewRequested(int key, const std::string& trayPath, double readyMm) {
    const bool asked = key == m_nReviewKey;
    m_nReviewKey = 0;
    // The server names the job's own tray, a file of its job folders.
    const QFileInfo tray(QString::fromStdString(trayPath));
    if (!tray.isAbsolute() || !tray.isFile()) {
        if (asked && m_pPrompts)
            m_pPrompts->Message("Cannot open the job's tray.\nThe file " + trayPath +
                                    " is not there.",
                                QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    // The job preview's window shows it, with the part printed so far (as
    // high as the server says); without the preview the desktop's viewer
    // opens it.
    std::string title = tray.fileName().toStdString();
    if (const myel* job = m_Snap.queue.GetJobFromId(key)) {
        title = job->sTitle;
    } else if (const myel* past = m_Snap.history.GetJobFromId(key)) {
        title = past->sTitle;
    }
    m_sMessage.clear();
    Preview().Show(trayPath, title, readyMm, [this, trayPath, asked](const std::string& why) {
        // The operator who asked hears why the preview did not show the
        // tray; the desktop's viewer is still offered it.
        if (asked && m_pPrompts)
            m_pPrompts->Message("Cannot open the job's tray.\n" + why, QMessageBox::Warning,
                                QMessageBox::Ok);
        if (!RunViewer(m_Options.iniFile, {trayPath}, m_Launch, ProgramFolder()))
            m_sMessage = "Cannot open the job's tray.";
        UpdateStatusBar();
    });
    UpdateStatusBar();
}

CTrayPreview& CJLFrame::Preview() {
    if (!m_pTrayPreview)
        m_pTrayPreview = new CTrayPreview(
            [this] {
                auto* bus = dynamic_cast<CBusQueueSource*>(&m_Source);
                return bus ? bus->DesktopBus() : QDBusConnection::sessionBus();
            }(),
            this);
    return *m_pTrayPreview;
}

CJLFrame::~CJLFrame() {
    m_Timer.stop();
    m_Source.WatchEstimateDialog({});
}

void CJLFrame::PreviewSlices(const myel& job) {
    if (!m_pPrompts->ServiceCode())
        return;
    const int result = m_Source.PreviewSlices(job.iStartNumber, 0, m_Options.previewStep,
                                              m_Options.previewDelayMs);
    if (result == -8) {
        m_pPrompts->Message(kImportError, QMessageBox::Critical, QMessageBox::Ok);
        return;
    }
    if (result != 1) {
        m_sMessage = "The job cannot be previewed now";
        return;
    }
    m_nPreviewKey = job.iStartNumber;
    EndSliceFile();
    Player().SetPlay([this](int play) { m_Source.SetPreviewPlay(play); });
    m_pPlayer->Start(job.sTitle);
    m_pPlayer->show();
    m_pPlayer->raise();
}

CSlicePlayer& CJLFrame::Player() {
    if (m_pPlayer)
        return *m_pPlayer;
    m_pPlayer = new CSlicePlayer([this](int play) { m_Source.SetPreviewPlay(play); }, this);
    m_Source.WatchPreview([this](const PreviewFrame& frame) {
        if ((m_pPlayer->IsRunning() || m_pPlayer->IsLateLayer(frame)) &&
            m_pPlayer->ShowLayer(frame))
            SaveShownSlice(frame.layer);
    });
    m_Source.WatchOutgoing([this](const PreviewFrame& frame) {
        if (m_pPlayer->IsOutgoing() && m_pPlayer->ShowLayer(frame))
            SaveShownSlice(frame.layer);
    });
    m_pPlayer->SetProperties([this] { PreviewProperties(); });
    // Closing the player ends what it plays: a preview run, or the outgoing
    // slices (which the server then stops sending).
    m_pPlayer->SetClosed([this] {
        if (m_pSliceFile)
            EndSliceFile();
        else if (m_pPlayer->IsRunning())
            m_Source.SetPreviewPlay(2);
        else if (m_pPlayer->IsOutgoing() && m_bPreview2D)
            ShowPreview2D(m_Source.ShowOutgoingSlices(0));
    });
    return *m_pPlayer;
}

// The player's properties: the preview runs' step and delay, and the
// automatic saving of the slices it shows, into files named after a file the
// operator chooses (its name up to the first dot, then the layer).
void CJLFrame::PreviewProperties() {
    int step = m_Options.previewStep;
    int delayMs = m_Options.previewDelayMs;
    bool save = !m_sSaveBase.empty();
    if (!m_pPrompts->PreviewProperties(step, delayMs, save))
        return;
    m_Options.previewStep = step;
    m_Options.previewDelayMs = delayMs;
    if (!save) {
        m_sSaveBase.clear();
        return;
    }
    if (!m_sSaveBase.empty())
        return;
    const std::string path =
        m_pPrompts->SaveFileName(QDir::homePath().toStdString() + "/Tray.bmp", "BMP Files (*.bmp)");
    if (path.empty())
        return; // cancelled: nothing is saved
    const QFileInfo chosen(QString::fromStdString(path));
    const QString name = chosen.fileName();
    const int dot = name.indexOf('.');
    m_sSaveBase = chosen.absoluteDir().filePath(dot < 0 ? name : name.left(dot)).toStdString();
}

void CJLFrame::SaveShownSlice(int layer) {
    if (m_sSaveBase.empty())
        return;
    const std::string file = m_sSaveBase + std::to_string(layer) + ".bmp";
    if (!m_pPlayer->Picture().save(QString::fromStdString(file), "BMP")) {
        m_sMessage = "Cannot save the slice as " + file;
        UpdateStatusBar();
    }
}

// The operator's outgoing slices: switched on only after the service code,
// as the slice preview of a print asks for it; the check mark follows what
// the server says.
void CJLFrame::ShowOutgoingSlices() {
    const bool on = !m_bPreview2D;
    if (on && !m_pPrompts->ServiceCode()) {
        ShowPreview2D(-1);
        return;
    }
    ShowPreview2D(m_Source.ShowOutgoingSlices(on ? 1 : 0));
    if (m_bPreview2D) {
        EndSliceFile();
        const myel* current = CurrentJob();
        Player().StartOutgoing(current ? current->sTitle : std::string());
        m_pPlayer->show();
        m_pPlayer->raise();
    } else if (m_pPlayer && m_pPlayer->IsOutgoing()) {
        m_pPlayer->hide();
    }
}

// The operator's 3D progress of the job being built: the server follows the
// build, and the job preview's window shows the job's tray, titled "Job
// Progress", its finished models in the ready colour (ProgressWindow).
void CJLFrame::ShowProgress3D() {
    myel* current = CurrentJob();
    // The job followed is the one being built: its row becomes the selection.
    if (!SelectedJob() && current)
        m_pQueueView->SelectRow(m_pQueueView->iFindID(current->iStartNumber));
    ShowPreview3D(m_Source.ShowProgress3D(m_bPreview3D ? 0 : 1));
    m_nProgressKey = m_bPreview3D && current ? current->iStartNumber : 0;
}

// Once a second while this window follows a job: the check mark goes when
// the server stopped following it (the job ended, or another window
// switched it off).
void CJLFrame::Follow3dProgress(const myel* current) {
    if (!m_nProgressKey)
        return;
    if (!current || current->iStartNumber != m_nProgressKey || m_Source.ShowProgress3D(-1) != 1) {
        m_nProgressKey = 0;
        ShowPreview3D(0);
    }
}

void CJLFrame::ShowPreview3D(int flag) {
    if (flag >= 0)
        m_bPreview3D = flag == 1;
    if (QAction* progress = Action(k3dProgress))
        progress->setChecked(m_bPreview3D);
}

// An unknown flag (the server did not answer) keeps the last one known.
void CJLFrame::ShowPreview2D(int flag) {
    if (flag >= 0)
        m_bPreview2D = flag == 1;
    if (QAction* outgoing = Action(kOutgoingSlices))
        outgoing->setChecked(m_bPreview2D);
}

void CJLFrame::SetPrompts(IJqPrompts* prompts) {
    if (!prompts) {
        if (!m_pOwnPrompts)
            m_pOwnPrompts = DialogPrompts(this);
        prompts = m_pOwnPrompts.get();
    }
    CJFrame::SetPrompts(prompts);
}

QAction* CJLFrame::MakeAction(int id, const char* text) {
    auto it = m_Actions.find(id);
    if (it != m_Actions.end())
        return it->second;
    auto* action = new QAction(QString(text), this);
    action->setData(id);
    for (const CommandPrompt& prompt : kPrompts)
        if (prompt.id == id) {
            action->setStatusTip(prompt.status);
            action->setToolTip(prompt.tip);
        }
    if (id == kToolbar || id == kStatusBar) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    m_Actions[id] = action;
    return action;
}

void CJLFrame::BuildMenus() {
    // The composite material item only where the machine asks for it.
    const bool composite =
        platform::profile::GetInt(MachineIni(), "General", "Show Complex Material GUI", 0) == 1;
    bool first = true;
    for (const Popup& popup : Menu(m_bRestricted)) {
        QMenu* menu = menuBar()->addMenu(popup.title);
        for (const MenuItem& item : popup.items)
            if (item.id != kCompositeMaterial || composite)
                menu->addAction(MakeAction(item.id, item.text));
        if (first) // the debug item's check mark follows the engine
            connect(menu, &QMenu::aboutToShow, this, [this] {
                if (m_Actions.count(kDebug))
                    ShowDebugMode(m_Source.DebugMode(false));
            });
        first = false;
    }
    if (QAction* debug = Action(kDebug))
        debug->setCheckable(true);
    if (QAction* outgoing = Action(kOutgoingSlices)) {
        outgoing->setCheckable(true);
        Action(k3dProgress)->setCheckable(true);
        // The check marks follow the server's flags.
        QMenu* view = menuBar()->actions()[2]->menu();
        connect(view, &QMenu::aboutToShow, this, [this] {
            ShowPreview2D(m_Source.ShowOutgoingSlices(-1));
            ShowPreview3D(m_Source.ShowProgress3D(-1));
        });
    }
    for (int id : {kNextJob, kLastJob, kStepUp, kStepDown, kCancelPreparation, kShow,
                   kStopJobManager, kRefreshStatus})
        MakeAction(id, ButtonText(id) ? ButtonText(id) : "");
    // The slice file viewer, a service tool with neither menu item nor button.
    addAction(MakeAction(kViewSliceFile, "View Slice File..."));
    addAction(MakeAction(kMarkReady, "Mark ready"));
    addAction(MakeAction(kEstimate, "Estimate"));
}

void CJLFrame::BuildToolbar() {
    m_pToolBar = addToolBar("Toolbar");
    m_pToolBar->setObjectName(m_bRestricted ? "211" : "210");
    m_pToolBar->setMovable(false);
    m_pToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_pToolBar->setAllowedAreas(Qt::TopToolBarArea);
    m_Toolbar = Toolbar(m_bRestricted);
    for (int id : m_Toolbar) {
        if (id == 0)
            m_pToolBar->addSeparator();
        else
            m_pToolBar->addAction(m_Actions.at(id));
    }
}

void CJLFrame::BuildViews() {
    m_pQueueView = new CJobRosterView("Print queue", jqui::ColumnHeaders(false));
    m_pProgressView = new CRestrView;
    // The material-mixing printers name several materials in a row: their
    // material column is wide enough to read them from the left.
    if (const std::string model = PrinterModel(); model == "MixoraL" || model == "MixoraS") {
        CListCtrlEx* list = m_pQueueView->GetListCtrlEx();
        list->setColumnWidth(7, 160);
        list->SetColumnAlignment(7, Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (m_bRestricted) {
        // The queue list keeps the rows (the head is the selected job) but is
        // never seen: the progress view is the whole window.
        m_pQueueView->setParent(this);
        m_pQueueView->setFixedSize(0, 0);
        m_pQueueView->hide();
        setCentralWidget(m_pProgressView);
    } else {
        m_pHistoryView = new CJobRosterView("Print History", jqui::ColumnHeaders(true));
        auto* splitter = new QSplitter(Qt::Vertical, this);
        splitter->addWidget(m_pQueueView);
        splitter->addWidget(m_pProgressView);
        splitter->addWidget(m_pHistoryView);
        setCentralWidget(splitter);
    }
    // The preparation's progress bar, docked at the bottom in place of the
    // status bar while it shows.
    m_pPrepBar = new QToolBar("Progress", this);
    m_pPrepBar->setMovable(false);
    m_pPrepBar->setFloatable(false);
    m_pPrepBar->setAllowedAreas(Qt::BottomToolBarArea);
    addToolBar(Qt::BottomToolBarArea, m_pPrepBar);
    auto* content = new QWidget(m_pPrepBar);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(4, 0, 4, 0);
    m_pPrepBar->addWidget(content);
    m_pPrepProgress = new QProgressBar(content);
    m_pPrepProgress->setRange(0, 100);
    m_pPrepText = new QLabel(content);
    auto* cancel = new QPushButton("Cancel", content);
    row->addWidget(m_pPrepProgress, 1);
    row->addWidget(m_pPrepText, 2);
    row->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, [this] { RunCommand(kCancelPreparation); });
    m_pPrepBar->hide();

    auto wire = [this](CJobRosterView* view, CJobRosterView* other) {
        CListCtrlEx* list = view->GetListCtrlEx();
        connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateCommands(); });
        connect(list, &QTreeWidget::itemPressed, this, [other] {
            if (other)
                other->SelectRow(-1);
        });
        connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { RunCommand(kReview); });
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
            // The second popup of the menu: the job commands.
            const auto menus = menuBar()->actions();
            if (menus.size() > 1 && menus[1]->menu())
                menus[1]->menu()->popup(list->viewport()->mapToGlobal(at));
        });
    };
    wire(m_pQueueView, m_pHistoryView);
    m_pQueueView->GetListCtrlEx()->accept = [this](int key) {
        return !m_Snap.queue.GetJobFromId(key) && m_Snap.history.GetJobFromId(key);
    };
    m_pQueueView->GetListCtrlEx()->drop = [this](int key) { DropOnQueue(key); };
    if (m_pHistoryView) {
        wire(m_pHistoryView, m_pQueueView);
        m_pHistoryView->GetListCtrlEx()->accept = [this](int key) {
            return !m_Snap.history.GetJobFromId(key) && m_Snap.queue.GetJobFromId(key);
        };
        m_pHistoryView->GetListCtrlEx()->drop = [this](int key) { DropOnHistory(key); };
    }
}

void CJLFrame::BuildStatusBar() {
    for (int i = 0; i < 3; ++i) {
        m_pPanes[i] = new QLabel(this);
        statusBar()->addWidget(m_pPanes[i], i == 0 ? 1 : 0);
    }
    m_pPanes[1]->setMinimumWidth(350);
    m_pPanes[2]->setFixedWidth(16);
    m_pPanes[2]->installEventFilter(this);
    statusBar()->setMinimumHeight(20);
    UpdateStatusBar();
}

void CJLFrame::BuildTrayIcon() {
    if (m_Options.hideGui || !m_Options.useTrayIcon || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_pTray = new QSystemTrayIcon(windowIcon(), this);
    m_pTray->setToolTip(kAppName);
    auto* menu = new QMenu(this);
    menu->addAction("&Stop Zuz Erevevu", this, [this] { RunCommand(kStopJobManager); });
    m_pTray->setContextMenu(menu);
    connect(m_pTray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    ShowFrame();
            });
}

// The icon's tip tells how far the job being built is (its slices sent of
// its slices); a new job puts the program's name back.
void CJLFrame::UpdateTrayTip() {
    const myel* head = m_Snap.queue.GetHead();
    if (!head) {
        m_sTrayTip = kAppName;
    } else if (head->iStartNumber != m_nTipKey) {
        m_nTipKey = head->iStartNumber;
        m_sTrayTip = kAppName;
    }
    if (head && head->iNumSlices > 0 &&
        (head->iState == kStateBuilding || head->iState == kStatePaused ||
         head->iState == kStateStopping || head->iState == kStateCompleted))
        m_sTrayTip = QString::asprintf("%s - %d %% built ", kAppName,
                                       std::max(head->iCurSlice, 0) * 100 / head->iNumSlices)
                         .toStdString();
    if (m_pTray)
        m_pTray->setToolTip(QString::fromStdString(m_sTrayTip));
}

QWidget* CJLFrame::PreparationBar() const {
    return m_pPrepBar;
}

bool CJLFrame::IsTrayIconShown() const {
    return m_pTray && m_pTray->isVisible();
}

QAction* CJLFrame::Action(int id) const {
    auto it = m_Actions.find(id);
    return it == m_Actions.end() ? nullptr : it->second;
}

std::vector<std::string> CJLFrame::MenuTexts() const {
    std::vector<std::string> texts;
    for (QAction* popup : menuBar()->actions()) {
        texts.push_back(popup->text().toStdString());
        for (QAction* item : popup->menu()->actions())
            texts.push_back("  " + item->text().toStdString());
    }
    return texts;
}

std::vector<int> CJLFrame::ToolbarCommands() const {
    return m_Toolbar;
}

// ---------------------------------------------------------------------------
// Rows

namespace {
// Marks a command as running for its whole length.
class CommandScope {
public:
    explicit CommandScope(int& depth) : m_nDepth(depth) { ++m_nDepth; }
    ~CommandScope() { --m_nDepth; }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

private:
    int& m_nDepth;
};
} // namespace

void CJLFrame::Tick() {
    if (m_nCommandDepth == 0)
        Sync();
}

bool CJLFrame::Sync() {
    QueueSnapshot snap;
    if (!m_Source.Fetch(snap)) {
        m_bReached = false;
        m_sServerError = m_Source.Error();
        UpdateStatusBar();
        UpdateCommands();
        return false;
    }
    m_bReached = true;
    m_sServerError = snap.serverError;
    m_nClients = m_Source.ClientCount();
    m_Snap = std::move(snap);
    FollowRenumbered(m_pQueueView, m_Snap.queue);
    const int selected = m_pQueueView->GetSelId();
    const int selectedPast = m_pHistoryView ? m_pHistoryView->GetSelId() : -1;
    const bool hadRows = m_pQueueView->GetListCtrlEx()->GetItemCount() > 0;
    SyncList(m_pQueueView, m_Snap.queue, false);
    // The last job gone while nobody looks at the window: it lets go as a
    // closed window does.
    if (hadRows && m_Snap.queue.IsEmpty() && m_bHiddenFlag)
        LetGoOfWhatItShows();
    if (m_pHistoryView)
        SyncList(m_pHistoryView, m_Snap.history, true);
    // The selection follows its job wherever the job moved; in restricted
    // mode the head is always the selected job.
    if (m_bRestricted) {
        m_pQueueView->SelectRow(m_Snap.queue.IsEmpty() ? -1 : 0);
    } else {
        m_pQueueView->SelectRow(selected > 0 ? m_pQueueView->iFindID(selected) : -1);
        m_pHistoryView->SelectRow(selectedPast > 0 ? m_pHistoryView->iFindID(selectedPast) : -1);
    }
    myel* current = CurrentJob();
    if (m_pPlayer && m_pPlayer->IsRunning() && !m_pSliceFile) {
        // The preview has ended once its job has left its preparation.
        const myel* previewed = m_Snap.queue.GetJobFromId(m_nPreviewKey);
        if (!previewed ||
            (previewed->iState != kStatePreprocessing && previewed->iState != kStateBuilding))
            m_pPlayer->Ended();
    }
    if (m_pPlayer && m_pPlayer->IsOutgoing())
        m_pPlayer->SetOutgoingTitle(current ? current->sTitle : std::string());
    Follow3dProgress(current);
    myel* shown = current ? current : m_Snap.queue.GetHead();
    RefreshProgress(shown);
    RefreshMaterial(current);
    // Relabels the figures of both: after them.
    RefreshSecondMaterial(m_pProgressView->Text(219).empty() ? nullptr : shown);
    RefreshPreparation(current);
    UpdateTrayTip();
    if (m_pTray)
        m_pTray->setVisible(!m_Snap.queue.IsEmpty());
    UpdateStatusBar();
    UpdateCommands();
    return true;
}

// A confirmed edit gives the job new numbers where it stands: its row takes
// the new key and stays (with its selection), as the server's record of the
// job does.
void CJLFrame::FollowRenumbered(CJobRosterView* view, const CJobQueue& list) {
    CListCtrlEx* ctrl = view->GetListCtrlEx();
    int at = 0;
    for (const auto& job : list.Items()) {
        const int old = at < ctrl->GetItemCount() ? view->GetItemID(at) : -1;
        if (old > 0 && old != job->iStartNumber && !list.GetJobFromId(old) &&
            view->iFindID(job->iStartNumber) < 0 && ctrl->ItemText(at, 0) == job->sTitle)
            view->SetItemID(old, job->iStartNumber);
        ++at;
    }
}

void CJLFrame::SyncList(CJobRosterView* view, CJobQueue& list, bool history) {
    CListCtrlEx* ctrl = view->GetListCtrlEx();
    for (int row = ctrl->GetItemCount() - 1; row >= 0; --row)
        if (!list.GetJobFromId(view->GetItemID(row)))
            ctrl->DeleteItem(row);
    int row = 0;
    for (const auto& job : list.Items()) {
        const int key = job->iStartNumber;
        const int at = view->iFindID(key);
        if (at != row) {
            if (at >= 0) {
                QTreeWidgetItem* item = ctrl->takeTopLevelItem(at);
                ctrl->insertTopLevelItem(row, item);
            } else {
                ctrl->AddItem(row, job->sTitle, key);
                ctrl->SetItemText(row, 1, "Spooling");
                ctrl->SetItemText(row, 2, job->sOwner);
            }
        }
        RefreshRow(view, row, *job, history);
        ++row;
    }
}

void CJLFrame::RefreshRow(CJobRosterView* view, int row, const myel& job, bool history) {
    // A printer of the Sorel family prints in one way only: its jobs' rows
    // name no printing mode (but for its model 2010, which has them).
    const int machine = GetMashineVer();
    const bool modes = !IsSorel(machine) || machine == 2010;
    auto texts = jqui::ColumnTexts(job, history, m_Options.materials,
                                   modes ? ModeName(job.iMode) : std::string());
    if (!modes)
        texts[6] = view->GetListCtrlEx()->ItemText(row, 6);
    for (int c = 0; c < int(texts.size()); ++c)
        view->GetListCtrlEx()->SetItemText(row, c, texts[c]);
}

namespace {

// "Model:    12 g" relabelled "VeroClear: 12 g": the text up to its first
// ":" becomes the name (which carries its own ":"), unless it starts with it.
std::string RelabelledLine(const std::string& text, const std::string& name) {
    if (text.rfind(name, 0) == 0)
        return text;
    const std::size_t colon = text.find(':');
    return colon == std::string::npos ? text : name + text.substr(colon + 1);
}

} // namespace

void CJLFrame::RefreshSecondMaterial(const myel* job) {
    const std::string ini = MachineIni();
    std::string name1 = platform::profile::GetString(ini, "Resin Type", "Color", "");
    std::string name2 = platform::profile::GetString(ini, "Resin Type", "Resin2", "");
    CRestrView* v = m_pProgressView;
    const bool shown = !name2.empty() && strcasecmp(name1.c_str(), name2.c_str()) != 0;
    for (int id : {206, 232, 229, 212})
        v->ShowText(id, shown);
    if (!shown)
        return;
    name1 += ":";
    name2 += ":";
    const std::size_t width = std::max(name1.size(), name2.size());
    name1.resize(width, ' ');
    name2.resize(width, ' ');
    if (!job || v->Text(204).empty()) {
        v->SetText(206, {});
    } else {
        v->SetText(204, RelabelledLine(v->Text(204), name1));
        v->SetText(
            206,
            RelabelledLine(Grams("Model:    ", jqui::EstimatedGrams(job->afModelCmptn[1])), name2));
    }
    if (!job || v->Text(230).empty()) {
        v->SetText(232, {});
    } else {
        v->SetText(230, RelabelledLine(v->Text(230), name1));
        v->SetText(232, RelabelledLine(
                            Grams("Model:    ", int(std::lround(job->afActModelCmptn[1]))), name2));
    }
    // The second material's grams still required and left, from the engine.
    int required = 0, left = 0;
    const bool known = m_Source.Liquid2Values(1, required, left);
    if (!known || !job || v->Text(204).empty()) {
        v->SetText(229, {});
    } else {
        v->SetText(227, RelabelledLine(v->Text(227), name1));
        v->SetText(229, RelabelledLine(Grams("Model:    ", required), name2));
    }
    if (!known || v->Text(209).empty()) {
        v->SetText(212, {});
    } else {
        v->SetText(209, RelabelledLine(v->Text(209), name1));
        v->SetText(212, RelabelledLine(Grams("Model:    ", left), name2));
    }
}

void CJLFrame::RefreshProgress(const myel* job) {
    CRestrView* v = m_pProgressView;
    if (!job) {
        v->ClearJob();
        m_nTimesKey = 0;
        setWindowTitle(QString::fromStdString(FrameTitle(nullptr)));
        m_sStateText.clear();
        return;
    }
    const int state = job->iState;
    if (job->iStartNumber != m_nTimesKey) {
        // The lines below are written in some states only: a job that
        // follows at the head (a waiting one behind which the completed job
        // still stands) must not show the times of the one before.
        v->SetText(210, {});
        v->SetText(203, {});
        m_nTimesKey = job->iStartNumber;
    }
    v->SetText(219, job->sTitle);
    v->SetCaption(215, "Estimated Job Material Consumption");
    v->SetCaption(218, "Actual Job Material Consumption");
    v->SetCaption(216, "Required Material To Complete Job");
    if (state == kStatePreprocessing) {
        v->SetText(204, {});
        v->SetText(205, {});
    } else {
        v->SetText(204, Grams("Model:    ", jqui::EstimatedGrams(job->afModelCmptn[0])));
        v->SetText(205, Grams("Support:  ", jqui::EstimatedGrams(job->fSpprtCmptn)));
    }
    v->SetText(230, Grams("Model:    ", int(job->afActModelCmptn[0])));
    v->SetText(231, Grams("Support:  ", int(job->fActSpprtCmptn)));
    if (job->afModelCmptn[0] > 0 || job->iContSlice < job->iCurSlice || state == kStateBuilding ||
        state == kStatePaused) {
        const int remaining = job->iTime - m_Snap.timeTillSlice;
        v->SetText(207, "Time Remaining (HH:MM) :    " + jqui::SecondsToHM(remaining));
        const char* start = job->iContSlice < 1 ? "Job Start:  " : "Job Resume: ";
        if (state == kStateBuilding || state == kStatePaused) {
            v->SetText(210, At(start, job->tStart));
            v->SetText(203, At("Job Finish: ", int64_t(std::time(nullptr)) + remaining));
        } else if (state == kStateCompleted) {
            v->SetText(210, At(start, job->tStart));
            v->SetText(203, At("Job Finished ", job->tEnd));
        } else if (state == kStateEstimated) {
            v->SetText(203, {});
        } else if (job->iCurSlice < job->iNumSlices && job->tEnd > 0 &&
                   state != kStatePreprocessing && state != kStateSpooling &&
                   state != kStateWaiting) {
            // A job that never ran has no stop time to show.
            v->SetText(203, At("Job Stopped: ", job->tEnd));
        }
    }
    QProgressBar* bar = v->Progress();
    const int last = std::max(job->iNumSlices - 1, 0);
    if (state == kStateBuilding || state == kStateStopped || state == kStateError) {
        const int at = job->iCurSlice == -1 ? job->iContSlice : job->iCurSlice;
        bar->setRange(0, last);
        bar->setValue(std::clamp(at, 0, last));
        const char* form =
            state == kStateBuilding ? "Send %1 of %2 slices" : "Built %1 of %2 slices";
        v->SetText(202, QString(form).arg(at).arg(job->iNumSlices).toStdString());
    } else if (state == kStatePreprocessing || state == kStatePreviewing) {
        bar->setValue(0);
        v->SetText(202, {});
    } else if (state == kStateCompleted) {
        for (int id : {227, 228, 207})
            v->SetText(id, {});
        bar->setRange(0, last);
        bar->setValue(last);
        v->SetText(202, "Built " + std::to_string(job->iNumSlices) + " slices");
    } else {
        // A job that is not running has no progress of its own: the bar must
        // not go on showing the job that was at the head before.
        bar->setRange(0, 100);
        bar->setValue(0);
        v->SetText(202, {});
    }
    setWindowTitle(QString::fromStdString(FrameTitle(job)));
    m_sStateText = StateText(state);
}

// "Zuz Erevevu: MODEL (MATERIALS )", the station's printer as the server
// names it, then " - " and the job's title; a server that does not name its
// printer leaves the program's name alone.
std::string CJLFrame::FrameTitle(const myel* job) const {
    std::string title = kAppName;
    if (!m_Snap.printerModel.empty() || !m_Snap.printerResins.empty())
        title += ": " + m_Snap.printerModel + " (" + m_Snap.printerResins + " )";
    if (job)
        title += " - " + job->sTitle;
    return title;
}

// The material figures the build engine reported to the server: what the
// current job still needs, what the cartridges hold, and the alert pane.
void CJLFrame::RefreshMaterial(const myel* current) {
    const CMaterialFigures& f = m_Snap.figures;
    CRestrView* v = m_pProgressView;
    if (current && current->iState != kStateCompleted && f.requiredKnown) {
        v->SetText(227, Grams("Model:    ", std::max(f.requiredModel, 0)));
        v->SetText(228, Grams("Support:  ", std::max(f.requiredSupport, 0)));
    } else if (!current) {
        v->SetText(227, {});
        v->SetText(228, {});
    }
    v->SetText(209, f.leftKnown ? Grams("Model:    ", f.leftModel) : std::string());
    v->SetText(211, f.leftKnown ? Grams("Support:  ", f.leftSupport) : std::string());
    const uint8_t alert = f.available ? f.alertBits : 0;
    QLabel* pane = m_pPanes[2];
    if (alert >= 2) {
        pane->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
        pane->setToolTip("Reminder Alert!");
    } else if (alert == 1) {
        pane->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(16, 16));
        pane->setToolTip("Insufficient Material in Tank!");
    } else {
        pane->clear();
        pane->setToolTip({});
    }
}

// The preparation bar shows while the server prepares the current job; the
// server keeps the figures in the job's progress fields.
void CJLFrame::RefreshPreparation(const myel* current) {
    const bool preparing =
        current &&
        (current->iState == kStatePreprocessing ||
         (current->iState == kStateBuilding && current->iCurSlice == current->iContSlice));
    if (preparing) {
        m_pPrepProgress->setValue(current->bProgress);
        m_pPrepText->setText(QString::fromStdString(current->sText3));
        if (!m_pPrepBar->isVisibleTo(this)) {
            statusBar()->hide();
            m_pPrepBar->show();
        }
    } else if (m_pPrepBar->isVisibleTo(this)) {
        m_pPrepBar->hide();
        if (m_Actions.at(kStatusBar)->isChecked())
            statusBar()->show();
    }
}

void CJLFrame::UpdateStatusBar() {
    if (m_bRestricted)
        m_pPanes[0]->setText(QString::fromStdString(m_sStateText));
    else
        m_pPanes[0]->setText(QString("Connected: %1").arg(m_nClients));
    m_pPanes[1]->setText(QString::fromStdString(m_sMessage.empty() ? m_sServerError : m_sMessage));
}

std::string CJLFrame::StatusTip(int pane) const {
    return pane >= 0 && pane < 3 ? m_pPanes[pane]->toolTip().toStdString() : std::string();
}

std::string CJLFrame::StatusText(int pane) const {
    return pane >= 0 && pane < 3 ? m_pPanes[pane]->text().toStdString() : std::string();
}

// ---------------------------------------------------------------------------
// Commands

myel* CJLFrame::SelectedJob() {
    const int key = m_pQueueView->GetSelId();
    return key > 0 ? m_Snap.queue.GetJobFromId(key) : nullptr;
}

int CJLFrame::SelectedIndex() {
    return SelectedJob() ? m_pQueueView->iSelItem() : -1;
}

myel* CJLFrame::HistorySelection() {
    if (m_bRestricted || !m_pHistoryView)
        return nullptr;
    const int key = m_pHistoryView->GetSelId();
    return key > 0 ? m_Snap.history.GetJobFromId(key) : nullptr;
}

myel* CJLFrame::CurrentJob() const {
    myel* head = m_Snap.queue.GetHead();
    if (!head)
        return nullptr;
    switch (head->iState) {
    case kStateBuilding:
    case kStatePreprocessing:
    case kStateStopping:
    case kStatePaused:
        return head;
    default:
        return nullptr;
    }
}

bool CJLFrame::ResumeRule(const myel* sel) {
    const myel* current = CurrentJob();
    if (current && current != sel &&
        (current->iState == kStateBuilding || current->iState == kStatePaused))
        return false;
    SetJobUnderCommand(sel);
    return OnUpdateDocumentResume();
}

bool CJLFrame::MoveRule(int index, const myel* sel) {
    return index > 0 && index < int(m_Snap.queue.GetCount()) - 1 && sel && sel != CurrentJob();
}

bool CJLFrame::IsCommandEnabled(int id) {
    if (!m_Actions.count(id)) // not a command of this mode's menus
        return false;
    for (int unavailable : kUnavailable)
        if (id == unavailable)
            return false;
    myel* sel = SelectedJob();
    const int index = SelectedIndex();
    myel* past = HistorySelection();
    myel* current = CurrentJob();
    switch (id) {
    case kRestart:
        if (!sel)
            return past != nullptr;
        if (current && current != sel)
            return false;
        SetJobUnderCommand(sel);
        return OnUpdateDocumentRestart();
    case kResume:
        return sel && ResumeRule(sel);
    case kScheduler:
        return sel && sel->iState != kStateBuilding && sel->iState != kStatePaused;
    case kReportSettings:
    case kHelp:
    case kMachineProperties:
    case kSetPrinter:
    case kReportLogFiles:
    case kDebug:
    case kImportBitmaps:
    case kTroubleshooting:
    case kOutgoingSlices:
        return true;
    case kMaterialConsumptions:
        return m_Snap.figures.available;
    case k3dProgress:
        return current && (current->iState == kStateBuilding || current->iState == kStatePaused);
    case kMarkReady:
        return sel && (sel->iState == kStateStopped || sel->iState == kStateError);
    case kEstimate:
        // Not while a job is being prepared or built (a head that ended
        // Stopped or in Error is not current here: the server lets it go).
        return sel && sel->iState != kStateEditing && sel->iState != kStateStopping && !current;
    case kEditJob:
        SetJobUnderCommand(sel);
        return sel && OnUpdateDocumentEdit();
    case kPreviewSlices:
        // The restart rule, for queue jobs only.
        if (!sel || (current && current != sel))
            return false;
        SetJobUnderCommand(sel);
        return OnUpdateDocumentRestart();
    case kTipOfTheDay:
        return IsProgram(ProgramFolder() + "/tipoftheday");
    case kCheckForUpdates:
        return !platform::profile::GetString(MachineIni(), "General", "Check4Updates", "", 257)
                    .empty();
    case kPause:
        SetJobUnderCommand(sel ? sel : current);
        return OnUpdateDocumentPause();
    case kStop:
        SetJobUnderCommand(sel ? sel : current);
        return OnUpdateDocumentStop();
    case kDelete:
        if (!sel)
            return past != nullptr;
        SetJobUnderCommand(sel);
        return OnUpdateDocumentCancel();
    case kReview:
    case kExport:
        return sel || past;
    case kJobInfo:
        if (!sel && !current)
            return past != nullptr;
        SetJobUnderCommand(sel ? sel : current);
        return OnUpdateDocumentProperties();
    case kNextJob:
        return index > 0 && ResumeRule(sel);
    case kLastJob:
    case kStepDown:
        return MoveRule(index, sel);
    case kStepUp:
        return index == 1 ? ResumeRule(sel) : index > 0;
    case kCancelPreparation:
        return current != nullptr;
    default:
        return m_Actions.count(id) != 0;
    }
}

void CJLFrame::UpdateCommands() {
    for (auto& [id, action] : m_Actions)
        action->setEnabled(IsCommandEnabled(id));
}

bool CJLFrame::RunCommand(int id) {
    if (!IsCommandEnabled(id))
        return false;
    m_sMessage.clear();
    {
        CommandScope scope(m_nCommandDepth);
        Execute(id);
    }
    if (!m_bClosing)
        Sync();
    return true;
}

void CJLFrame::Execute(int id) {
    myel* sel = SelectedJob();
    const int index = SelectedIndex();
    myel* past = HistorySelection();
    myel* current = CurrentJob();
    switch (id) {
    case kRestart:
        if (!sel)
            m_Source.JobCommand(past->iStartNumber, 5, 0);
        else if (index > 0)
            ReplaceHead(sel->iStartNumber, true);
        else
            m_Source.JobCommand(sel->iStartNumber, 5, 0);
        break;
    case kResume:
        if (index > 0) {
            // An estimated job is made ready to print before it goes first.
            if (sel->iState == kStateEstimated)
                m_Source.SetWaiting(sel->iStartNumber);
            ReplaceHead(sel->iStartNumber, true);
        } else {
            SetJobUnderCommand(sel);
            const int slice = doDocumentResume();
            if (slice >= 0)
                m_Source.JobCommand(sel->iStartNumber, 6, slice);
        }
        break;
    case kPause:
    case kStop: {
        myel* job = sel ? sel : current;
        SetJobUnderCommand(job);
        if (id == kPause ? doDocumentPause() : doDocumentStop())
            m_Source.JobCommand(job->iStartNumber, id == kPause ? 7 : 4, 0);
        break;
    }
    case kDelete:
        if (!sel)
            m_Source.DeleteJob(past->iStartNumber); // a history job goes without a question
        else
            DeleteAsking(sel);
        break;
    case kReview: {
        // The 3D progress ends; the job's tray opens in the job preview,
        // as a client's review request opens it.
        const myel* job = sel ? sel : past;
        if (m_bPreview3D)
            ShowPreview3D(m_Source.ShowProgress3D(0));
        m_nReviewKey = job->iStartNumber;
        if (!m_Source.ReviewJob(job->iStartNumber)) {
            m_nReviewKey = 0;
            m_pPrompts->Message("Cannot open the job's tray.", QMessageBox::Warning,
                                QMessageBox::Ok);
        }
        break;
    }
    case kJobInfo: {
        const myel& job = sel ? *sel : past ? *past : *current;
        // The models come from the job's tray, which the server reads.
        CJobProperties tray;
        const bool read = m_Source.JobProperties(job.iStartNumber, tray);
        // While another job is being built the server leaves the other trays
        // alone (the engine's scene is that job's): no models does not mean
        // an empty tray.
        std::string note;
        if (read && tray.models.empty() && current && current->iStartNumber != job.iStartNumber)
            note = job.iTime > 0 ? "The tray's models are read when no job is being built."
                                 : "The tray's models and estimate are read when no job is "
                                   "being built.";
        m_pPrompts->ShowJobInfoWithNote(job, read ? &tray : nullptr, note);
        break;
    }
    case kNextJob:
        ReplaceHead(sel->iStartNumber, true);
        break;
    case kLastJob:
        m_Source.JobCommand(sel->iStartNumber, 27, 0);
        break;
    case kStepUp:
        if (index == 1)
            ReplaceHead(sel->iStartNumber, true);
        else
            m_Source.JobCommand(sel->iStartNumber, 28, 0);
        break;
    case kStepDown:
        m_Source.JobCommand(sel->iStartNumber, 29, 0);
        break;
    case kExport:
        Export(sel ? *sel : *past);
        break;
    case kAddJob: {
        const std::string path =
            m_pPrompts->OpenFileName("Tray Files (*.vtf *.vzf *.vrntf *.vrnzf)");
        if (!path.empty())
            AddJobFile(path);
        break;
    }
    case kNewJob:
        if (!RunViewer(m_Options.iniFile, {}, m_Launch, ProgramFolder()))
            m_pPrompts->Message("Cannot start the tray application: VxStudio was found neither "
                                "under QR_ROOT of [Env] in VxStudio.ini nor beside this program.",
                                QMessageBox::Warning, QMessageBox::Ok);
        break;
    case kAbout:
        m_pPrompts->About(m_Options.version, m_Options.showUpdates);
        break;
    case kHide:
        hide();
        break;
    case kShow:
        ShowFrame();
        break;
    case kStopJobManager:
        StopJobManager();
        break;
    case kRefreshStatus:
        m_Source.Refresh();
        // The operator looks at the selected job's tray as the server has
        // it after the refresh; a job that cannot be shown is told in the
        // status bar only, as a refresh asks no question.
        if (const myel* job = sel ? sel : past)
            m_Source.ReviewJob(job->iStartNumber);
        break;
    case kToolbar:
        m_pToolBar->setVisible(m_Actions.at(kToolbar)->isChecked());
        break;
    case kStatusBar:
        statusBar()->setVisible(m_Actions.at(kStatusBar)->isChecked());
        break;
    case kCancelPreparation:
        m_Source.JobCommand(current->iStartNumber, 4, 0);
        m_sMessage = "Canceled";
        break;
    case kScheduler: {
        int64_t start = 0;
        if (m_pPrompts->Schedule(sel->tStart, sel->iState == kStateOnSchedule, start))
            m_Source.ScheduleJob(sel->iStartNumber, start);
        break;
    }
    case kReportSettings:
        m_pPrompts->ReportSettings();
        m_Source.Refresh(); // the server reads the settings again
        break;
    case kHelp:
        m_pPrompts->Help();
        break;
    case kEditJob:
        EditJob(*sel);
        break;
    case kPreviewSlices:
        PreviewSlices(*sel);
        break;
    case kOutgoingSlices:
        ShowOutgoingSlices();
        break;
    case kViewSliceFile:
        ViewSliceFile();
        break;
    case k3dProgress:
        ShowProgress3D();
        break;
    case kMarkReady:
        // The server lets the job go first when it is the one that ended.
        m_Source.SetWaiting(sel->iStartNumber);
        break;
    case kEstimate: {
        const int result = m_Source.EstimateJob(sel->iStartNumber);
        if (result < 0)
            m_sMessage = "The job is still being estimated";
        else if (result == 0)
            m_pPrompts->Message("The job cannot be estimated now.", QMessageBox::Warning,
                                QMessageBox::Ok);
        break;
    }
    case kImportBitmaps:
        ImportBitmaps();
        break;
    case kMachineProperties:
        m_pPrompts->MachineProperties();
        m_Source.Refresh(); // the server takes the settings again
        break;
    case kSetPrinter:
        m_Source.Connect(); // the server's last error goes with the old choice
        if (m_pPrompts->SetPrinter())
            m_Source.Refresh();
        break;
    case kMaterialConsumptions:
        m_Source.ShowEstimateDialog();
        break;
    case kReportLogFiles:
        ReportLogFiles();
        break;
    case kDebug:
        ShowDebugMode(m_Source.DebugMode(true));
        break;
    case kTroubleshooting:
        m_pPrompts->HelpPage(ProgramFolder() + "/Varno Studio Help/Error_messages.htm");
        break;
    case kTipOfTheDay:
        if (!m_Launch(ProgramFolder() + "/tipoftheday", {}))
            m_sMessage = "The tip of the day did not start";
        break;
    case kCheckForUpdates:
        m_pPrompts->CheckForUpdates();
        break;
    default:
        break;
    }
}

struct CJLFrame::SliceFile {
    std::ifstream in;
    jq::CSliceDumpReader reader;
    std::string folder;
    int slices = 0; // in the file
    int written = 0;
};

// A printer slice dump: each slice with a pixel set becomes "Slice<n>.bmp"
// (n its place in the file) in a new folder of the temporary folder, and
// plays in the slice player as it is converted.
void CJLFrame::ViewSliceFile() {
    const std::string path = m_pPrompts->OpenFileName("Bin Files (*.bin)");
    if (path.empty())
        return;
    EndSliceFile();
    auto file = std::make_unique<SliceFile>();
    file->in.open(path, std::ios::binary);
    if (!file->in) {
        m_sMessage = "Cannot open " + path;
        return;
    }
    if (!file->reader.Open(file->in)) {
        m_pPrompts->Message(file->reader.Error() + "\n" + path, QMessageBox::Warning,
                            QMessageBox::Ok);
        return;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    const auto slice = uint64_t(file->reader.RowBytes()) * uint64_t(file->reader.Rows());
    file->slices = ec ? 0 : int((size - jq::kSliceDumpHeaderBytes) / slice);
    // The bitmaps' names are fixed: a folder of our own keeps them apart
    // from anybody else's files in the shared temporary folder.
    std::string folder = (std::filesystem::temp_directory_path(ec) / "VarnoSlices-XXXXXX").string();
    if (ec || !::mkdtemp(folder.data())) {
        m_pPrompts->Message("No folder for the slice bitmaps in the temporary folder.",
                            QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    file->folder = folder;
    m_pSliceFile = std::move(file);
    m_sSliceFolder = folder;
    Player().SetPlay([this](int play) {
        if (play == 2)
            EndSliceFile();
        else if (play == 0)
            m_SliceTimer.stop();
        else
            m_SliceTimer.start(std::max(m_Options.previewDelayMs, 0));
    });
    m_pPlayer->Start(std::filesystem::path(path).filename().string(), "Slice File");
    m_pPlayer->show();
    m_pPlayer->raise();
    m_SliceTimer.start(std::max(m_Options.previewDelayMs, 0));
}

void CJLFrame::NextSliceOfFile() {
    SliceFile* file = m_pSliceFile.get();
    if (!file) {
        m_SliceTimer.stop();
        return;
    }
    jq::SliceDumpSlice slice;
    if (!file->reader.Next(slice)) {
        const std::string error = file->reader.Error();
        EndSliceFile();
        if (!error.empty())
            m_pPrompts->Message(error, QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    const std::string name = file->folder + "/Slice" + std::to_string(slice.number) + ".bmp";
    const std::vector<uint8_t> bytes = jq::SliceBitmapBytes(slice);
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (out.flush())
        ++file->written;
    m_pPlayer->ShowLayer(SliceFrame(slice, file->slices));
}

void CJLFrame::EndSliceFile() {
    m_SliceTimer.stop();
    if (!m_pSliceFile)
        return;
    const std::unique_ptr<SliceFile> file = std::move(m_pSliceFile);
    if (m_pPlayer)
        m_pPlayer->Ended();
    std::error_code ec;
    if (file->written == 0) {
        std::filesystem::remove_all(file->folder, ec);
        m_sSliceFolder.clear();
        m_sMessage = "The slice file has no slice to show";
    } else {
        m_sMessage = std::to_string(file->written) + " slice bitmaps in " + file->folder;
    }
    UpdateStatusBar();
}

std::string CJLFrame::ProgramFolder() const {
    if (!m_Options.programFolder.empty())
        return m_Options.programFolder;
    return QCoreApplication::applicationDirPath().toStdString();
}

std::string CJLFrame::PrinterModel() const {
    if (!m_Options.printerModel.empty())
        return m_Options.printerModel;
    char name[256] = {};
    GetMashineType(name, -1, false, false);
    return name;
}

std::string CJLFrame::MachineIni() const {
    if (!m_Options.machineIni.empty())
        return m_Options.machineIni;
    const GlobalProp* global = GetGlobalProp();
    return global ? global->sIniPath.str() : std::string();
}

std::string CJLFrame::FindTrayProgram(const std::string& programFolder,
                                      const std::string& iniFile) {
    if (IsProgram(programFolder + "/VxStudio"))
        return programFolder + "/VxStudio";
    const std::string root = platform::profile::GetString(iniFile, "Env", "QR_ROOT", "");
    if (!root.empty() && IsProgram(root + "/bin/VxStudio"))
        return root + "/bin/VxStudio";
    return {};
}

std::string CJLFrame::TrayProgram() const {
    return FindTrayProgram(ProgramFolder(), m_Options.iniFile);
}

// The job goes to the tray application: the server takes it for editing
// (unpacked, let go by the engine, Editing), then the application opens it.
// Without the application the job is not taken: it would only wait for the
// editing time-out.
void CJLFrame::EditJob(const myel& job) {
    const std::string program = TrayProgram();
    if (program.empty()) {
        m_pPrompts->Message("Cannot edit the job: the tray application VxStudio was not found.",
                            QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    std::string tray;
    if (!m_Source.TakeForEditing(job.iStartNumber, tray)) {
        m_sMessage = "The job cannot be taken for editing";
        return;
    }
    if (!m_Launch(program, {"-edit", tray, "-jobID", std::to_string(job.iStartNumber)}))
        m_sMessage = "The tray application did not start";
}

void CJLFrame::ImportBitmaps() {
    const std::string path = m_pPrompts->OpenFileName("Bitmap Jobs (*.zip *.txt)");
    if (path.empty())
        return;
    if (QFileInfo(QString::fromStdString(path)).suffix().toLower() == "zip") {
        // The description lies in the zip; the series is read where it lies.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const std::string folder = std::filesystem::path(path).parent_path().string();
        QZip().bUnZip(path.c_str(), folder.c_str(), "*.txt", 0);
        QGuiApplication::restoreOverrideCursor();
    }
    const int result = m_Source.ImportBitmaps(path);
    if (result == -8)
        m_pPrompts->Message(kImportError, QMessageBox::Critical, QMessageBox::Ok);
    else if (result == -10)
        m_pPrompts->Message("error", QMessageBox::Critical, QMessageBox::Ok);
    else if (result == 0)
        m_sMessage = "Not a bitmap job: " + path;
}

// The server writes the archive into a file this window opened: a new file
// beside the chosen one, put in its place only when whole.
void CJLFrame::ReportLogFiles() {
    const std::string path = m_pPrompts->SaveFileName("Report_logfile.zip", "ZIP Files (*.zip)");
    if (path.empty())
        return;
    CWholeFile file(path);
    const int fd = file.Open();
    const bool made = fd >= 0 && file.Finish(m_Source.PackServiceData(fd));
    if (!made) {
        m_pPrompts->Message("The service archive could not be made:\n" + path, QMessageBox::Warning,
                            QMessageBox::Ok);
        return;
    }
    m_Launch("xdg-open", {std::filesystem::path(path).parent_path().string()});
}

// An unknown mode (the server did not answer) keeps the last one known: the
// menu's own toggle must not pretend the switch happened.
void CJLFrame::ShowDebugMode(int mode) {
    if (mode >= 0)
        m_nDebugMode = mode;
    if (QAction* debug = Action(kDebug))
        debug->setChecked(m_nDebugMode != 0);
}

std::string CJLFrame::MaterialAlertText() const {
    return m_pPanes[2]->toolTip().toStdString();
}

// A click on the material alert opens the material figures.
bool CJLFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pPanes[2] && event->type() == QEvent::MouseButtonPress) {
        const CMaterialFigures& f = m_Snap.figures;
        if (f.available && f.alertBits != 0)
            RunCommand(kMaterialConsumptions);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void CJLFrame::ReplaceHead(int key, bool ask) {
    if (ask && m_pPrompts->Message(kReplaceHeadQuestion, QMessageBox::Warning,
                                   QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    m_Source.JobCommand(key, 26, 0);
}

void CJLFrame::DeleteAsking(myel* job) {
    if (job->iState == kStateEditing)
        return;
    SetJobUnderCommand(job);
    if (!doDocumentCancel(1) || !m_Source.DeleteJob(job->iStartNumber))
        return;
    // The selection goes to the head, so that the next command of the
    // toolbar has a job to act on rather than none.
    Sync();
    if (m_pQueueView->GetListCtrlEx()->GetItemCount() > 0)
        m_pQueueView->SelectRow(0);
}

// The server writes the job as a packed tray (a packed job's package as it
// is, any other job's tray packed by its scene libraries) into a file this
// window opened: a new file beside the chosen one, put in its place only
// when whole.
void CJLFrame::Export(const myel& job) {
    const int exportable = m_Source.ExportJob(job.iStartNumber, -1);
    if (exportable == -2) {
        m_pPrompts->Message(" Not supported for KMF jobs.", QMessageBox::Critical, QMessageBox::Ok);
        return;
    }
    if (exportable == -1) {
        m_pPrompts->Message(kExportBusy, QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    std::string name = job.sTitle.substr(0, job.sTitle.find('.')) + ".vrnzf";
    const std::string path = m_pPrompts->SaveFileName(name, "VZF Files (*.vrnzf *.vzf)");
    if (path.empty())
        return;
    CWholeFile file(path);
    const int fd = file.Open();
    // (A job may have started between the question and the file.)
    const int result = fd >= 0 ? m_Source.ExportJob(job.iStartNumber, fd) : 0;
    if (!file.Finish(result == 1))
        m_sMessage = result == -1 ? "The job's tray is not packed while a job is being built"
                                  : "The job was not exported to " + path;
}

void CJLFrame::AddJobFile(const std::string& path) {
    CommandScope scope(m_nCommandDepth);
    if (!TakenExtension(path)) {
        m_pPrompts->Message("This file format is not supported!", QMessageBox::Warning,
                            QMessageBox::Ok);
        return;
    }
    if (m_Source.AddJobFile(path) <= 0)
        m_sMessage = "The server refused " + path;
    Sync();
}

bool CJLFrame::DropOnQueue(int key) {
    CommandScope scope(m_nCommandDepth);
    if (m_Snap.queue.GetJobFromId(key) || !m_Snap.history.GetJobFromId(key))
        return false;
    m_Source.JobCommand(key, 5, 0); // back into the queue as Waiting
    Sync();
    return true;
}

bool CJLFrame::DropOnHistory(int key) {
    CommandScope scope(m_nCommandDepth);
    myel* job = m_Snap.queue.GetJobFromId(key);
    if (!job || m_Snap.history.GetJobFromId(key))
        return false;
    DeleteAsking(job);
    Sync();
    return true;
}

void CJLFrame::StopJobManager() {
    if (myel* current = CurrentJob();
        current && (current->iState == kStateBuilding || current->iState == kStatePaused)) {
        SetJobUnderCommand(current);
        if (!doDocumentStop())
            return;
        m_Source.JobCommand(current->iStartNumber, 4, 0);
    }
    m_Source.ExitServer();
    m_bClosing = true;
    close();
}

void CJLFrame::ShowFrame() {
    if (m_Options.hideGui)
        return;
    showNormal();
    raise();
    activateWindow();
}

// Closing only hides the window while its icon stays in the notification
// area; without one the window program ends (the server runs on). Either
// way the server stops showing the build for it: the outgoing slices and the
// 3D progress it switched on are switched off, so that nothing goes on
// sending layers or following the build for a window nobody sees.
void CJLFrame::closeEvent(QCloseEvent* event) {
    m_bHiddenFlag = true;
    LetGoOfWhatItShows();
    if (!m_bClosing && IsTrayIconShown()) {
        hide();
        event->ignore();
        return;
    }
    m_Timer.stop();
    if (m_pTray)
        m_pTray->hide();
    event->accept();
}

void CJLFrame::LetGoOfWhatItShows() {
    if (m_bPreview2D) {
        ShowPreview2D(m_Source.ShowOutgoingSlices(0));
        if (m_pPlayer && m_pPlayer->IsOutgoing())
            m_pPlayer->hide();
    }
    if (m_bPreview3D) {
        ShowPreview3D(m_Source.ShowProgress3D(0));
        m_nProgressKey = 0;
    }
    // Open dialogs and message boxes close as if cancelled: nobody would
    // see them behind a window that is gone.
    for (QDialog* dialog : findChildren<QDialog*>())
        if (dialog->isVisible())
            dialog->reject();
}

void CJLFrame::showEvent(QShowEvent* event) {
    m_bHiddenFlag = false;
    // The restricted window has no sizing border: it keeps the size it is
    // first shown with.
    if (m_bRestricted && minimumSize() != maximumSize())
        setFixedSize(size());
    QMainWindow::showEvent(event);
}

void CJLFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CJLFrame::dropEvent(QDropEvent* event) {
    const auto urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile())
        return;
    event->acceptProposedAction();
    // Only the first dropped file is queued, its path cut at 260 characters as the
    // queue's record and the clients' buffers take it.
    AddJobFile(urls.front().toLocalFile().left(260).toStdString());
}
