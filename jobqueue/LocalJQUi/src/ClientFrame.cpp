/*
 * Runs the client's main window: menus, toolbar, the two job lists, status panes, tray icon and
 * the dialogs opened from them. Data comes in through Sync, run by the timer, by the daemon's
 * queue signal and after commands that change something; it replaces both lists, reads the link's
 * state and works out the panes and the enabled actions anew. Commands from the menus, the tray
 * and the daemon's dialog requests go through RunCommand, which checks the rule table, copies the
 * job, lets the CJFrame base ask its question and sends the outcome to the daemon. Transfers
 * answer later, through callbacks that first check that the window still exists.
 */
#include "LocalJQUi/ClientFrame.h"
#include "jq/JobProperties.h"

#include "LocalJQUi/ClientIcons.h"
#include "LocalJQUi/ClientRows.h"
#include "VarnoJQUi/JobRows.h"
#include "VarnoJQUi/StationDialogs.h"
#include "VxBuildProperies/DialogProvider.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "VxBuildProperiesUi/DesktopAlert.h"
#include "jq/JobStates.h"
#include "jq/StationRecords.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace client_frame {

// Compares without regard to case, for owners and for the host "Unknown". The sizes are tested
// first because std::equal reads as many characters from b as a has. The casts matter for bytes
// above 127: as negative values they would be undefined input for tolower.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The model material the printer holds, from the server's build options
// (their model list and, last, the index of the current one); empty when
// they name none.
std::string LoadedMaterial(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> models, supports;
    // The size test protects the copy of the last four bytes below.
    if (bytes.size() < 4 || !jq::ParseBuildOptions(bytes, models, supports))
        return {};
    int32_t current = 0;
    // Copied rather than read through a pointer, since the end of the buffer need not be aligned
    // for an integer. With three models, index 2 gives the third name, while 3 or -1 gives an
    // empty one.
    std::memcpy(&current, bytes.data() + bytes.size() - 4, 4);
    return current >= 0 && std::size_t(current) < models.size() ? models[std::size_t(current)]
                                                                : std::string();
}

} // namespace client_frame

// Which job a command takes and when it may run. Owner: 0 any user's job,
// 1 the user's own unless "Show All", 2 always the user's own.
struct CClientFrame::Rule {
    // The command's number from clientcmd, by which the table is searched.
    int id;
    int owner;
    bool running; // without a selection the running job
    // The base class's test of the job's state. It takes no parameter: the job must be set with
    // SetJobUnderCommand before the call.
    bool (CJFrame::*base)() const;
};

namespace client_frame {

const std::vector<CClientFrame::Rule>& Rules();

} // namespace client_frame

// The order matters: the panes and lists must exist before the bus callbacks are installed,
// because a signal may lead straight to Sync, which writes to them. The constructor does not read
// the lists itself; they stay empty until the first Sync, from the caller, a signal or the timer.
CClientFrame::CClientFrame(CClientBus& bus, IJqPrompts& prompts, ClientFrameOptions options,
                           QWidget* parent)
    : QMainWindow(parent), CJFrame(&prompts), m_Bus(bus), m_Prompts(prompts),
      m_Options(std::move(options)), m_Launch(DetachedLauncher()) {
    // Stands until Sync learns the printer's model and puts "model on address" in its place.
    setWindowTitle("Zuz Erevevu");
    setWindowIcon(localjqui::ClientIcon(localjqui::kClientIcon));
    setAcceptDrops(true);
    // The default chooser, which SetPrinterChooser can replace. It takes the current address in
    // `address` and leaves it unchanged when the dialog is cancelled.
    m_ChoosePrinter = [this](std::string& address) {
        // The printer the station is linked to is offered and chosen, also
        // when the workstation has not installed its model.
        CSetPrinterDlg dlg(this, m_Link.type);
        dlg.AddressEdit()->setText(QString::fromStdString(address));
        if (dlg.exec() != QDialog::Accepted)
            return false;
        address = dlg.AddressEdit()->text().trimmed().toStdString();
        // The station's machine ini keeps the printer's own address: only a
        // change of model is recorded there; the address is the client's.
        dlg.AddressEdit()->clear();
        // If Apply fails or the box lists no model, the former model name stays in use; the chosen
        // address is returned all the same.
        if (dlg.Apply() && dlg.ModelBox()->count() > 0)
            m_Options.model = dlg.ModelBox()->currentText().toStdString();
        return true;
    };
    auto* splitter = new QSplitter(Qt::Vertical, this);
    m_pQueueView = new CJobRosterView("Print queue", jqui::ColumnHeaders(false), splitter);
    m_pHistoryView = new CJobRosterView("Print History", localjqui::HistoryHeaders(), splitter);
    // History rows are for reading only.
    m_pHistoryView->GetListCtrlEx()->setSelectionMode(QAbstractItemView::NoSelection);
    splitter->addWidget(m_pQueueView);
    splitter->addWidget(m_pHistoryView);
    splitter->setSizes({200, 200});
    setCentralWidget(splitter);
    for (int i = 0; i < 3; ++i)
        m_apPanes[i] = new QLabel(this);
    m_apPanes[0]->setText("Ready");
    // An ordinary status bar widget, which the menus' status tips may cover for a moment; the two
    // permanent panes stay visible beside them.
    statusBar()->addWidget(m_apPanes[0], 1);
    m_apPanes[1]->setMinimumWidth(100);
    m_apPanes[2]->setMinimumWidth(350);
    statusBar()->addPermanentWidget(m_apPanes[1]);
    statusBar()->addPermanentWidget(m_apPanes[2]);
    // Has to come before the tray icon, whose menu takes its two actions from the map filled here.
    BuildMenus();
    // Without a system tray, or with the GUI hidden, m_pTray stays null. The icon is made
    // invisible: SetTrayWanted shows it once the queue has jobs.
    if (QSystemTrayIcon::isSystemTrayAvailable() && !m_Options.hideGui) {
        m_pTray = new QSystemTrayIcon(localjqui::ClientIcon(localjqui::kClientIcon), this);
        m_pTray->setToolTip("Zuz Erevevu");
        auto* menu = new QMenu(this);
        menu->addAction(Action(clientcmd::kOpen));
        menu->addAction(Action(clientcmd::kStopClient));
        m_pTray->setContextMenu(menu);
        QObject::connect(m_pTray, &QSystemTrayIcon::activated, this,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             // A plain click opens the window; other activations are ignored here.
                             if (reason == QSystemTrayIcon::Trigger)
                                 RunCommand(clientcmd::kOpen);
                         });
    }
    // These callbacks hold a bare pointer to this window, so the destructor must clear each one; a
    // callback added here needs its line there too.
    m_Bus.showWindow = [this] { RunCommand(clientcmd::kOpen); };
    m_Bus.showDialog = [this](int winID) { OpenDialog(winID); };
    m_Bus.alert = [this](const std::string& text, int ms) { ShowAlert(text, ms); };
    m_Bus.alertGone = [this](const std::string& text) { AlertGone(text); };
    m_Bus.showError = [this](const std::string& text) { Message(text, true); };
    m_Bus.queueChanged = [this] { Sync(); };
    m_Bus.transfer = [this](const std::string& title, double done) { Transfer(title, done); };
    // Sync goes first because the status dialog is filled from the queue it has just read.
    QObject::connect(&m_Timer, &QTimer::timeout, this, [this] {
        Sync();
        RefreshStatusDialog();
    });
    m_Timer.start(m_Options.pollMs);
    resize(900, 500);
}

// The bus is held by reference and may go on relaying signals after the window is gone; a callback
// left in place would then run on a destroyed object. The bus must therefore outlive the window.
CClientFrame::~CClientFrame() {
    m_Bus.showWindow = nullptr;
    m_Bus.showDialog = nullptr;
    m_Bus.alert = nullptr;
    m_Bus.alertGone = nullptr;
    m_Bus.showError = nullptr;
    m_Bus.queueChanged = nullptr;
    m_Bus.transfer = nullptr;
}

// Enters each action in m_Actions under its command number and ties it to RunCommand. The map thus
// decides which numbers exist: a command that has neither a rule nor an action counts as disabled.
void CClientFrame::BuildMenus() {
    auto add = [this](QMenu* menu, int id, const char* text, const char* tip) {
        auto* action = menu->addAction(text);
        action->setStatusTip(tip);
        // Numbers must be unique: a second action with the same one would take the first one's
        // place in the map and leave it without enabling updates.
        m_Actions[id] = action;
        QObject::connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
        return action;
    };
    QMenu* printer = menuBar()->addMenu("3D Printer");
    add(printer, clientcmd::kNewJob, "&New Job", "Create a new document");
    add(printer, clientcmd::kMachineStatus, "&Machine Status...", "Show Machine Status");
    add(printer, clientcmd::kSetPrinter, "Set Printer...", "Connect to 3D Printer");
    add(printer, clientcmd::kNotifications, "&Notifications ...", "Define Notifications");
    add(printer, clientcmd::kHide, "&Hide", "Hide the application; ");
    QMenu* job = menuBar()->addMenu("&Job");
    add(job, clientcmd::kPause, "&Pause", "Pause the Job");
    add(job, clientcmd::kContinue, "&Continue", "Continue the Job");
    add(job, clientcmd::kStop, "&Stop", "Stop the Job");
    add(job, clientcmd::kDelete, "&Delete...", "Delete the Job");
    add(job, clientcmd::kView, "View...", "View Job");
    add(job, clientcmd::kEdit, "Edit...", "Open the Job with Varno Studio for editing");
    add(job, clientcmd::kProperties, "P&roperties ...", "Show Job Info dialog");
    QMenu* view = menuBar()->addMenu("&View");
    add(view, clientcmd::kToolbar, "&Toolbar", "Show or hide the toolbar")->setCheckable(true);
    add(view, clientcmd::kStatusBar, "&Status Bar", "Show or hide the status bar")
        ->setCheckable(true);
    // setChecked emits toggled but not triggered, so these two lines set the marks without running
    // the commands.
    Action(clientcmd::kToolbar)->setChecked(true);
    Action(clientcmd::kStatusBar)->setChecked(true);
    add(view, clientcmd::kRefresh, "&Refresh", "Review Job");
    QMenu* help = menuBar()->addMenu("&Help");
    add(help, clientcmd::kHelp, "&Contents and Index", "List Help topics");
    add(help, clientcmd::kTroubleshooting, "&TroubleShooting", "Help on the messages");
    add(help, clientcmd::kTipOfTheDay, "Tip of the Day", "Show a tip");
    add(help, clientcmd::kAbout, "&About ...", "Display program information");
    // The tray icon's menu.
    auto* hidden = new QMenu(this);
    // This menu is not shown itself; it owns the two actions, which the constructor then puts into
    // the tray icon's menu.
    add(hidden, clientcmd::kOpen, "&Open Zuz Erevevu", "");
    add(hidden, clientcmd::kStopClient, "&Stop Zuz Erevevu", "");
    m_pToolBar = addToolBar("Toolbar");
    m_pToolBar->setIconSize(QSize(36, 36));
    // 0 stands for a separator. The other numbers must have their actions by now, since
    // m_Actions[id] below would insert a null pointer for an unknown one.
    m_Toolbar = {clientcmd::kNewJob,
                 0,
                 clientcmd::kSetPrinter,
                 clientcmd::kMachineStatus,
                 clientcmd::kNotifications,
                 0,
                 clientcmd::kDelete,
                 clientcmd::kView,
                 clientcmd::kProperties,
                 clientcmd::kEdit,
                 0,
                 clientcmd::kAbout};
    for (int id : m_Toolbar) {
        if (id == 0) {
            m_pToolBar->addSeparator();
            continue;
        }
        m_Actions[id]->setIcon(localjqui::ClientIcon(id));
        // The button shares the menu item's action, so enabling or disabling one does the same to
        // the other.
        m_pToolBar->addAction(m_Actions[id]);
    }
    // Job commands follow the selection and the lists.
    for (QMenu* menu : {printer, job})
        QObject::connect(menu, &QMenu::aboutToShow, this, [this] {
            // The selection can change between two polls without a Sync, so the states are worked
            // out again just before the menu opens.
            for (auto& [id, action] : m_Actions)
                action->setEnabled(IsCommandEnabled(id));
        });
}

// Null for an unknown number; find, unlike the index operator, does not add an entry.
QAction* CClientFrame::Action(int id) const {
    const auto it = m_Actions.find(id);
    return it == m_Actions.end() ? nullptr : it->second;
}

// Reads into local lists first: when the daemon does not answer, the rows on screen and the stored
// lists stay as they were, and the panes alone tell of the failure.
bool CClientFrame::Sync() {
    CJobQueue queue;
    CJobQueue history;
    if (!m_Bus.Fetch(queue, history)) {
        // Without the daemon nothing is known of the link or of a build:
        // the panes say so rather than keep what they said last.
        m_Link = ClientLinkState();
        m_apPanes[0]->setText("Ready");
        m_apPanes[1]->setText("");
        m_apPanes[2]->setText(QString::fromStdString(m_Bus.Error()));
        return false;
    }
    // Pointers obtained earlier from QueueJob, SelectedJob or RunningJob may dangle from here on.
    // Code that holds a job across a Sync needs its own copy.
    m_Queue = std::move(queue);
    m_History = std::move(history);
    ShowJobs(m_Queue, false);
    ShowJobs(m_History, true);
    // If this call alone fails, the link pane and the title keep their last text and the rest goes
    // on with the previous link state.
    if (m_Bus.LinkState(m_Link)) {
        // Cuts at the last colon: "lab:21" gives "lab". Without a colon rfind returns npos and
        // substr keeps the whole text.
        const std::string host = m_Link.server.substr(0, m_Link.server.rfind(':'));
        std::string text = client_frame::SameName(host, "Unknown")
                               ? std::string("No printer chosen")
                               : (m_Link.up ? "Connected to " : "No link to ") + m_Link.server;
        if (!m_Link.error.empty())
            text += ": " + m_Link.error;
        m_apPanes[2]->setText(QString::fromStdString(text));
        // The daemon reads the printer's record at its start and after a
        // printer is chosen: the title names that printer and its server.
        if (!m_Link.model.empty()) {
            std::string address = m_Link.server;
            // Drops port 21 from the title: "lab:21" has six characters, the comparison starts at
            // the third index, and "lab" remains. "lab:2121" ends in "121" and is kept whole. The
            // size test also guards the subtraction against running below zero.
            if (address.size() > 3 && address.compare(address.size() - 3, 3, ":21") == 0)
                address.resize(address.size() - 3);
            if (client_frame::SameName(address, "Unknown"))
                address = "UNKNOWN";
            const QString title = QString::fromStdString(m_Link.model + " on " + address);
            // Sync runs at each poll, so the title is set only when it has changed.
            if (windowTitle() != title)
                setWindowTitle(title);
        }
    }
    // Looked up after the lists were replaced, so the pointer belongs to the new queue and is good
    // for the rest of this method.
    const myel* running = RunningJob();
    if (!running)
        m_apPanes[1]->setText("Idle");
    else if (running->iState == jq::kStateBuilding)
        m_apPanes[1]->setText("Building");
    else if (running->iState == jq::kStatePreprocessing)
        m_apPanes[1]->setText("Preprocessing");
    else if (running->iState == jq::kStatePaused)
        m_apPanes[1]->setText("Paused");
    else
        m_apPanes[1]->setText("Idle");
    // While the running job is built (or paused) the message pane tells the
    // server's word on it: how much is built and when it will be finished.
    const bool building =
        running && m_Link.up && !m_Link.status.empty() &&
        (running->iState == jq::kStateBuilding || running->iState == jq::kStatePaused);
    // Connecting takes precedence over the build's text, and "Ready" is what is left when neither
    // applies.
    m_apPanes[0]->setText(m_Link.connecting ? QString("Connecting to server...")
                          : building        ? QString::fromStdString(m_Link.status)
                                            : QString("Ready"));
    // Comes last because the enabling rules read the queue, the selection and the link state,
    // which were renewed above.
    for (auto& [id, action] : m_Actions)
        action->setEnabled(IsCommandEnabled(id));
    return true;
}

// Rebuilds the view from nothing with each call and then puts back the selection and the
// horizontal scroll position, which the user would otherwise lose at every poll.
void CClientFrame::ShowJobs(const CJobQueue& list, bool history) {
    CJobRosterView* view = history ? m_pHistoryView : m_pQueueView;
    CListCtrlEx* ctrl = view->GetListCtrlEx();
    // The selection is remembered by job number, not by row, because rows move when jobs come and
    // go. A negative value means that nothing is selected.
    const int selected = view->GetSelId();
    const int scroll = ctrl->horizontalScrollBar()->value();
    while (ctrl->GetItemCount() > 0)
        ctrl->DeleteItem(0);
    for (const auto& job : list.Items()) {
        std::string mode;
        // With the modes hidden the name stays empty, and RowTexts gets an empty text for that
        // column.
        if (m_Options.showModes)
            GetModeName(job->iMode, mode, true);
        const auto texts = localjqui::RowTexts(*job, history, m_Options.materials, mode);
        // The job's number is stored with the row; it is what GetSelId hands back and what
        // SelectedJob looks up in the queue.
        const int row = ctrl->AddItem(ctrl->GetItemCount(), texts[0], job->iJobNumber);
        // Starts at 1 because AddItem has already set column 0.
        for (int c = 1; c < int(texts.size()); ++c)
            ctrl->SetItemText(row, c, texts[std::size_t(c)]);
    }
    // The history has no say in the tray icon: finished jobs alone do not bring it up.
    if (!history)
        SetTrayWanted(ctrl->GetItemCount() > 0 && !m_Options.hideGui);
    if (selected >= 0)
        view->SelectRow(view->iFindID(selected));
    ctrl->horizontalScrollBar()->setValue(scroll);
}

void CClientFrame::SetTrayWanted(bool wanted) {
    // Recorded even when there is no tray icon, so TrayIconWanted gives the same answer on a
    // desktop without a system tray.
    m_bTrayWanted = wanted;
    if (m_pTray)
        m_pTray->setVisible(wanted);
}

// Searches the queue, not the history. The pointer belongs to m_Queue and holds until the next
// Sync; null means that the job is no longer queued.
const myel* CClientFrame::QueueJob(int number) const {
    for (const auto& job : m_Queue.Items())
        if (job->iJobNumber == number)
            return job.get();
    return nullptr;
}

// The history view allows no selection, so the queue view alone is asked. A selected number that
// has left the queue gives null, just like no selection.
const myel* CClientFrame::SelectedJob() const {
    const int id = m_pQueueView->GetSelId();
    return id < 0 ? nullptr : QueueJob(id);
}

// The job the printer works on: building, preparing, paused or stopping.
const myel* CClientFrame::RunningJob() const {
    // The first match in the queue's order is taken.
    for (const auto& job : m_Queue.Items())
        if (job->iState == jq::kStateBuilding || job->iState == jq::kStatePreprocessing ||
            job->iState == jq::kStatePaused || job->iState == jq::kStateStopping)
            return job.get();
    return nullptr;
}

bool CClientFrame::Own(const myel& job) const {
    return client_frame::SameName(job.sOwner, m_Options.userName);
}

namespace client_frame {

// Every command that works on a job needs an entry here. Without one, IsCommandEnabled would allow
// it with no job selected, and RunCommand would then dereference a null pointer in its branch.
const std::vector<CClientFrame::Rule>& Rules() {
    static const std::vector<CClientFrame::Rule> rules = {
        {clientcmd::kPause, 1, false, &CJFrame::OnUpdateDocumentPause},
        {clientcmd::kContinue, 1, true, &CJFrame::OnUpdateDocumentResume},
        {clientcmd::kStop, 1, true, &CJFrame::OnUpdateDocumentStop},
        {clientcmd::kDelete, 2, false, &CJFrame::OnUpdateDocumentCancel},
        {clientcmd::kProperties, 1, false, &CJFrame::OnUpdateDocumentProperties},
        {clientcmd::kView, 1, false, &CJFrame::OnUpdateDocumentProperties},
        {clientcmd::kEdit, 2, false, &CJFrame::OnUpdateDocumentEdit},
    };
    return rules;
}

} // namespace client_frame

const myel* CClientFrame::CommandJob(int id) const {
    const myel* job = SelectedJob();
    for (const Rule& rule : client_frame::Rules())
        if (rule.id == id && !job && rule.running)
            job = RunningJob();
    return job;
}

// For a job command the tests go from the job's presence over its owner and the printer's
// occupation to the job's state; the first that fails decides. Other commands need no job.
bool CClientFrame::IsCommandEnabled(int id) {
    for (const Rule& rule : client_frame::Rules()) {
        if (rule.id != id)
            continue;
        const myel* job = CommandJob(id);
        if (!job)
            return false;
        // With rule 2 (Delete, Edit) another user's job is refused even under "Show All"; with
        // rule 1 (Pause, Stop and the others) "Show All" lifts the restriction.
        if ((rule.owner == 2 || (rule.owner == 1 && !m_Options.showAll)) && !Own(*job))
            return false;
        // Continuing waits while another job has the printer.
        const myel* running = RunningJob();
        // Both pointers come from m_Queue, so comparing addresses tells whether they are the same
        // job: a paused job does not block its own continuation. A job that is preparing or
        // stopping does not block either.
        if (id == clientcmd::kContinue && running && running != job &&
            (running->iState == jq::kStateBuilding || running->iState == jq::kStatePaused))
            return false;
        // The base class's tests read the job from here. It is taken away again after the test so
        // that no pointer into m_Queue is kept.
        SetJobUnderCommand(job);
        const bool enabled = (this->*rule.base)();
        SetJobUnderCommand(nullptr);
        return enabled;
    }
    if (id == clientcmd::kMachineStatus) {
        // The status can be read only over a working link to a chosen printer; "Unknown" as host
        // means that none was chosen.
        const std::string host = m_Link.server.substr(0, m_Link.server.rfind(':'));
        return m_Link.up && !host.empty() && !client_frame::SameName(host, "Unknown");
    }
    // A command without a rule is available as soon as BuildMenus has made an action for it.
    return Action(id) != nullptr;
}

bool CClientFrame::RunCommand(int id) {
    // Checked again here because the tray icon, the daemon's signals and direct callers do not
    // pass through a greyed-out menu item.
    if (!IsCommandEnabled(id))
        return false;
    // The lists may be read again while a question is open: the command
    // works on its own copy of the job.
    std::unique_ptr<myel> job;
    if (const myel* chosen = CommandJob(id))
        job = std::make_unique<myel>(*chosen);
    SetJobUnderCommand(job.get());
    // The poll pauses while the command runs. A daemon signal can still bring a Sync during an
    // open question, so the copy above is needed all the same.
    m_Timer.stop();
    switch (id) {
    case clientcmd::kPause:
        if (doDocumentPause() == 1)
            Send(7, *job, -1);
        break;
    case clientcmd::kContinue:
        // The result is the slice sent with the command. 0 is a valid one, so a negative number is
        // what holds the command back.
        if (const int slice = doDocumentResume(); slice >= 0)
            Send(6, *job, slice);
        break;
    case clientcmd::kStop:
        if (doDocumentStop() == 1)
            Send(4, *job, -1);
        break;
    case clientcmd::kDelete:
        // Deleting has its own daemon call instead of a command number in Send. The lists are read
        // again whether or not it succeeded.
        if (doDocumentCancel(1)) {
            if (m_Bus.DeleteJob(job->iJobNumber) < 0)
                Message(m_Bus.Error(), true);
            Sync();
        }
        break;
    case clientcmd::kProperties: {
        // The tray's models as the server reads them, with the job's record;
        // the record alone when the server has none to give.
        CJobProperties props;
        // An answer without models is treated like a failed call: the dialog gets a null pointer
        // and shows the job's record alone.
        const bool tray = m_Bus.JobProperties(job->iJobNumber, props) && !props.models.empty();
        m_Prompts.ShowJobInfo(*job, tray ? &props : nullptr);
        break;
    }
    case clientcmd::kView:
        ViewJob(*job);
        break;
    case clientcmd::kRefresh:
        Sync();
        break;
    case clientcmd::kNotifications:
        m_Prompts.ReportSettings();
        break;
    case clientcmd::kMachineStatus:
        // The pointer turns null once a closed dialog is deleted, so the record and the build
        // options are read once per opening and not at each refresh.
        if (!m_pStatusDlg) {
            const std::string host = m_Link.server.substr(0, m_Link.server.rfind(':'));
            // The printer's record names its model and its waste container,
            // its build options the material it holds.
            const std::vector<uint8_t> record = m_Bus.MachineRecord();
            std::string model = m_Options.model;
            int waste = 0;
            // A longer record is accepted and its tail ignored. A shorter one, such as the empty
            // buffer of a failed call, leaves the configured model name and a waste capacity of 0.
            if (record.size() >= sizeof(Machine_Var)) {
                Machine_Var machine;
                std::memcpy(&machine, record.data(), sizeof machine);
                char name[256] = {};
                GetMashineType(name, machine.PrinterType, false, false);
                // An empty name for the printer type keeps the configured model.
                if (name[0])
                    model = name;
                const float full = machine.fWasteFullWeight; // a packed field
                // Cuts to whole grams: 7400.9 becomes 7400. Zero, a negative value or not-a-number
                // fails the comparison and gives 0.
                waste = full > 0 ? int(full) : 0;
            }
            // Must be set before the refresh below, which shows it unless a job is running.
            m_sLoadedMaterial = client_frame::LoadedMaterial(m_Bus.BuildOptions());
            m_pStatusDlg = new CMachineStatusDlg(model, host, this);
            m_pStatusDlg->SetWasteCapacity(waste);
            m_pStatusDlg->setAttribute(Qt::WA_DeleteOnClose);
        }
        RefreshStatusDialog();
        if (m_pStatusDlg) {
            m_pStatusDlg->show();
            m_pStatusDlg->raise();
        }
        break;
    case clientcmd::kAbout:
        m_Prompts.About(m_Options.version, false);
        break;
    case clientcmd::kHide:
        hide();
        break;
    case clientcmd::kOpen:
        // With the GUI hidden the window stays away, yet the command still counts as run.
        if (!m_Options.hideGui) {
            showNormal();
            raise();
            activateWindow();
        }
        break;
    case clientcmd::kStopClient:
        hide();
        // Set before close(), because closeEvent would otherwise hide the window and ignore the
        // event. It also keeps the timer from being started again at the end of this method.
        m_bExit = true;
        m_Bus.ExitDaemon();
        close();
        QApplication::quit();
        break;
    case clientcmd::kEdit:
        EditJob(*job);
        break;
    case clientcmd::kNewJob:
        NewJob();
        break;
    case clientcmd::kSetPrinter:
        SetPrinter();
        break;
    case clientcmd::kHelp:
        OpenHelp("JOBMANAGER.htm");
        break;
    case clientcmd::kTroubleshooting:
        OpenHelp("Error_messages.htm");
        break;
    case clientcmd::kTipOfTheDay:
        TipOfTheDay();
        break;
    case clientcmd::kToolbar:
        // A click has already flipped the mark when the command runs, so isChecked gives the new
        // state. A direct call of RunCommand does not flip it and merely applies the present state
        // again.
        m_pToolBar->setVisible(Action(id)->isChecked());
        break;
    case clientcmd::kStatusBar:
        statusBar()->setVisible(Action(id)->isChecked());
        break;
    default:
        break;
    }
    // The copy of the job dies when this method returns, so the base class must not keep its
    // address.
    SetJobUnderCommand(nullptr);
    // Starts a full interval anew, so the next poll comes pollMs after the end of the command.
    if (!m_bExit)
        m_Timer.start(m_Options.pollMs);
    return true;
}

// RunCommand passes 4 to stop, 6 to continue and 7 to pause; `slice` is -1 except for continuing.
// The error is shown before Sync because a successful fetch clears its text. Message ignores an
// empty text, so a negative answer without a reason opens no box.
void CClientFrame::Send(int command, const myel& job, int slice) {
    if (m_Bus.JobCommand(command, job.iJobNumber, slice) < 0)
        Message(m_Bus.Error(), true);
    Sync();
}

// A failed read closes the dialog: what it showed is no longer known.
void CClientFrame::RefreshStatusDialog() {
    // Called at every tick of the timer, mostly with no dialog open.
    if (!m_pStatusDlg)
        return;
    jq::PrinterStatusRecord status;
    if (!jq::ReadPrinterStatus(m_Bus.MachineStatus(), status)) {
        m_pStatusDlg->close();
        Message("Can't connect to 3d Printer", true);
        return;
    }
    // The material read when the dialog opened applies while the printer is idle; a running job's
    // own resin replaces it.
    std::string material = m_sLoadedMaterial;
    if (const myel* running = RunningJob())
        material = running->sResin;
    m_pStatusDlg->ShowStatus(status, m_Queue, material);
}

void CClientFrame::ViewJob(const myel& job) {
    // An earlier cancelled transfer must not silence a failure of this one: ShowPicture reads this
    // flag.
    m_bCancelled = false;
    // The answer may come after the window is gone; the guarded pointer is then null and the
    // picture is dropped.
    QPointer<CClientFrame> self(this);
    // Number and title are copied because `job` is RunCommand's own copy, which is destroyed long
    // before the answer can arrive.
    const int number = job.iJobNumber;
    const std::string title = job.sTitle;
    m_Bus.TrayPicture(number, [self, number, title](const std::vector<uint8_t>& bytes) {
        if (self)
            self->ShowPicture(number, title, bytes);
    });
}

void CClientFrame::ShowPicture(int number, const std::string& title,
                               const std::vector<uint8_t>& bytes) {
    QPixmap picture;
    // No bytes and bytes that do not decode as an image count alike. The user is told, unless the
    // picture is missing because of their own Cancel.
    if (bytes.empty() || !picture.loadFromData(bytes.data(), uint(bytes.size()))) {
        if (!m_bCancelled)
            Message("The Job's picture could not be read from the server", true);
        return;
    }
    // The job may have left the queue during the transfer; its picture is then not opened.
    if (!QueueJob(number))
        return;
    // Made without a parent, so it is a separate window that deletes itself on closing. Pictures
    // opened before stay on screen, while m_pPicture follows the latest.
    auto* window = new QLabel;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowIcon(localjqui::ClientIcon(localjqui::kClientIcon));
    window->setWindowTitle(QString::fromStdString("Job Review - [" + title + "]"));
    window->setPixmap(picture);
    window->resize(picture.size());
    window->show();
    m_pPicture = window;
}

void CClientFrame::OpenDialog(int winID) {
    if (winID == clientdlg::kNotifications)
        RunCommand(clientcmd::kNotifications);
    else if (winID == clientdlg::kMachineStatus) {
        // Asked for by another program (the studio): the link's state is
        // read afresh, and a printer that cannot be reached is told, since
        // the user's click there opens nothing.
        Sync();
        // False here means that the link is down or that no printer was chosen. The first case
        // gets a message below, with the link's own error if there is one; the second opens
        // nothing.
        if (RunCommand(clientcmd::kMachineStatus))
            return;
        const std::string host = m_Link.server.substr(0, m_Link.server.rfind(':'));
        if (!m_Link.up && !host.empty() && !client_frame::SameName(host, "Unknown"))
            Message(m_Link.error.empty() ? std::string("Can't connect to 3d Printer")
                                         : m_Link.error,
                    true);
    } else if (winID == clientdlg::kSetPrinter) {
        RunCommand(clientcmd::kSetPrinter);
        // Sent once the chooser has closed, whether an address was chosen or not.
        m_Bus.PrinterChoiceDone();
    }
}

std::vector<int> CClientFrame::ToolbarCommands() const {
    return m_Toolbar;
}

std::string CClientFrame::ProgramFolder() const {
    // A configured folder is used as it stands, without checking that it exists.
    if (!m_Options.programFolder.empty())
        return m_Options.programFolder;
    return QCoreApplication::applicationDirPath().toStdString();
}

std::string CClientFrame::FindStudio(const std::string& programFolder) {
    const std::string beside = programFolder + "/VxStudio";
    // access also grants execute permission on a directory that may be searched, so a folder named
    // VxStudio has to be ruled out separately.
    if (::access(beside.c_str(), X_OK) == 0 && !std::filesystem::is_directory(beside))
        return beside;
    // Gives an empty string when the PATH has no such program, which callers take as "not found".
    return QStandardPaths::findExecutable("VxStudio").toStdString();
}

// The job is taken from the server for editing only when the tray
// application is there to edit it: otherwise it would wait in Editing
// for the server's time-out.
void CClientFrame::EditJob(const myel& job) {
    const std::string program = FindStudio(ProgramFolder());
    if (program.empty()) {
        Message("Cannot edit the job: the tray application VxStudio was found neither beside "
                "this program nor on the PATH.",
                true);
        return;
    }
    // The download shows its progress and may be cancelled meanwhile.
    m_bCancelled = false;
    // The callback keeps copies of the number and of the program's path: the job's reference is
    // dead by then, and the program started is the one that was found before the job was
    // requested.
    const int number = job.iJobNumber;
    QPointer<CClientFrame> self(this);
    m_Bus.EditJob(number, [self, number, program](const std::string& tray) {
        if (self)
            self->StartEdit(number, program, tray);
    });
}

// Runs when the daemon has answered with the path of the tray to edit, or with an empty one on
// failure. The tray application gets the file and the job's number as arguments, for job 12
// "-edit", the path, "-jobID" and "12".
void CClientFrame::StartEdit(int number, const std::string& program, const std::string& tray) {
    if (tray.empty()) {
        // The daemon shows its own reason; a bus failure is the window's.
        if (!m_Bus.Error().empty() && !m_bCancelled)
            Message(m_Bus.Error(), true);
    } else if (!m_Launch(program, {"-edit", tray, "-jobID", std::to_string(number)})) {
        Message("The tray application did not start: " + program, true);
        // Nothing edits the job: it goes back to the queue as it was.
        m_Bus.DiscardEdit(number);
    }
    // Counts failed and cancelled edits as well as started ones.
    ++m_nEditsAnswered;
    Sync();
}

// Starts the tray application without arguments; the daemon is not involved, so no Sync follows.
void CClientFrame::NewJob() {
    const std::string program = FindStudio(ProgramFolder());
    if (program.empty())
        Message("Cannot start the tray application: VxStudio was found neither beside this "
                "program nor on the PATH.",
                true);
    else if (!m_Launch(program, {}))
        Message("The tray application did not start: " + program, true);
}

// The printer's choice names the server of the printer PC; the daemon
// takes it (and writes it to the station's settings).
void CClientFrame::SetPrinter() {
    // The dialog shows the address without the port when that is 21, and an empty field instead of
    // "Unknown". "lab:21" is offered as "lab", whereas "lab:2100" stays whole.
    std::string address = m_Link.server;
    if (address.size() > 3 && address.compare(address.size() - 3, 3, ":21") == 0)
        address.resize(address.size() - 3);
    if (client_frame::SameName(address.substr(0, address.rfind(':')), "Unknown"))
        address.clear();
    // The chooser changes `address` in place. False means cancelled, and nothing is sent to the
    // daemon.
    if (!m_ChoosePrinter || !m_ChoosePrinter(address))
        return;
    if (m_Bus.SetPrinter(address) < 0 && !m_Bus.Error().empty())
        Message(m_Bus.Error(), true);
    Sync();
}

// The station's help pages are HTML, opened by the desktop's own viewer.
void CClientFrame::OpenHelp(const char* file) {
    const std::string page = ProgramFolder() + "/Varno Studio Help/" + file;
    // Tested first so that a missing page is named to the user instead of being passed to the
    // desktop's opener.
    if (!std::filesystem::is_regular_file(page)) {
        Message("The help page is not installed: " + page, true);
        return;
    }
    if (!m_Launch("xdg-open", {page}))
        Message("No program opened the help page: " + page, true);
}

void CClientFrame::TipOfTheDay() {
    const std::string program = ProgramFolder() + "/tipoftheday";
    // The program is started only if it can be executed; either failure ends in the same message.
    if (::access(program.c_str(), X_OK) != 0 || !m_Launch(program, {}))
        Message("The tips of the day are not installed: " + program, true);
}

void CClientFrame::AddJobFile(const std::string& path) {
    if (path.empty())
        return;
    // Back to "no answer yet", so that the answer to an earlier file is not taken for this one's.
    m_nFileAnswer = -2;
    QPointer<CClientFrame> self(this);
    m_Bus.AddFile(path, [self](int answer) {
        if (!self)
            return;
        // A refusal is only recorded here and opens no box.
        self->m_nFileAnswer = answer;
        self->Sync();
    });
}

// The daemon's transfer: one progress dialog while it runs; its Cancel ends
// the transfer at once.
void CClientFrame::Transfer(const std::string& caption, double done) {
    // A negative share is the sign that the transfer is over; other values are the part done, from
    // 0 to 1.
    if (done < 0) {
        if (m_pProgress)
            m_pProgress->deleteLater();
        // Cleared at once, while the dialog itself lives on until the event loop deletes it. A
        // transfer that starts in between gets a new dialog.
        m_pProgress = nullptr;
        return;
    }
    // The caption is used when the dialog is made; a different one in a later signal of the same
    // transfer does not change it.
    if (!m_pProgress)
        m_pProgress = new CDwnloadProgressDlg(
            caption,
            [this] {
                // Set before the daemon is told, so that ShowPicture and StartEdit take the
                // missing result for the user's wish and stay silent.
                m_bCancelled = true;
                m_Bus.CancelTransfer();
            },
            this);
    m_pProgress->SetProgress(done);
}

void CClientFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Any dragged link is accepted at this point; whether it is a local file is decided at the
    // drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Only the first dropped file is sent.
void CClientFrame::dropEvent(QDropEvent* event) {
    const auto urls = event->mimeData()->urls();
    // The first entry alone decides: if it is not a local file the drop is ignored, even if local
    // files follow.
    if (urls.isEmpty() || !urls.front().isLocalFile())
        return;
    event->acceptProposedAction();
    AddJobFile(urls.front().toLocalFile().toStdString());
}

void CClientFrame::Message(const std::string& text, bool error) {
    if (text.empty())
        return;
    // A box keeps the window's events going: the daemon's signals and the
    // timer may bring the same failure again, or another, while it is open.
    // They wait for it instead of stacking boxes over it.
    if (m_bMessageOpen) {
        // A text that is on screen or already waiting is dropped. While A is shown, the arrivals
        // B, A, B leave a single B in the queue.
        const bool known = text == m_sMessageShown ||
                           std::any_of(m_PendingMessages.begin(), m_PendingMessages.end(),
                                       [&](const auto& m) { return m.first == text; });
        if (!known)
            m_PendingMessages.emplace_back(text, error);
        return;
    }
    m_bMessageOpen = true;
    m_PendingMessages.emplace_back(text, error);
    // Texts that arrive while a box is open are added to the queue from within the call below, so
    // the loop goes on until no new one has come.
    while (!m_PendingMessages.empty()) {
        // The binding holds a copy of the entry, which pop_front destroys in the next line.
        const auto [next, warning] = m_PendingMessages.front();
        m_PendingMessages.pop_front();
        m_sMessageShown = next;
        m_Prompts.Message(next, warning ? QMessageBox::Warning : QMessageBox::Information,
                          QMessageBox::Ok);
    }
    // Once forgotten, the same text may open a box again the next time it comes.
    m_sMessageShown.clear();
    m_bMessageOpen = false;
}

void CClientFrame::ShowAlert(const std::string& text, int ms) {
    if (text.empty())
        return;
    void* shown = SetDesktopAlert(this, text.c_str(), "", ms < 0 ? "dialog-error" : nullptr, ms);
    // A timed alert disappears by itself and needs no record; only lasting ones are kept for
    // AlertGone.
    if (!shown || ms >= 0)
        return;
    // Only a window of this frame is kept: the station's road may have
    // shown the alert elsewhere.
    for (QWidget* child : findChildren<QWidget*>())
        if (auto* alert = dynamic_cast<CDesktopAlert*>(child); alert && alert == shown) {
            // The index operator adds an empty entry for a new text. An older alert with the same
            // text is closed so that one window remains per cause; the second comparison spares it
            // if it is the very window just shown.
            if (QPointer<QWidget>& before = m_LastingAlerts[text]; before && before != alert)
                before->close();
            m_LastingAlerts[text] = alert;
        }
}

// The text is the key, so it must equal the one the alert was shown with, character for character.
// An unknown text is ignored.
void CClientFrame::AlertGone(const std::string& text) {
    const auto it = m_LastingAlerts.find(text);
    if (it == m_LastingAlerts.end())
        return;
    // Null if the window is already gone, for instance because the user closed it; the entry is
    // removed in either case.
    if (it->second)
        it->second->close();
    m_LastingAlerts.erase(it);
}

std::string CClientFrame::StatusText(int pane) const {
    // A pane number outside 0 to 2 gives an empty text.
    return pane >= 0 && pane < 3 ? m_apPanes[pane]->text().toStdString() : std::string();
}

// Closing the window never ends the client: only "Stop Zuz Erevevu" does.
void CClientFrame::closeEvent(QCloseEvent* event) {
    // Set by the stop command alone, just before it calls close().
    if (m_bExit) {
        m_Timer.stop();
        event->accept();
        return;
    }
    hide();
    // Ignoring the event keeps the window and its timer alive: the lists go on being read while it
    // is hidden, and the tray icon or the daemon can bring it back.
    event->ignore();
}
