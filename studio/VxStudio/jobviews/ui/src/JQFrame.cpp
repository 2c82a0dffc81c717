#include "VxJobViewsUi/JQFrame.h"

#include "VarnoJQUi/JqDialogs.h"
#include "VarnoJQUi/WholeFile.h"

#include "VxJQClient/JobRosterClient.h"

#include "VxBuildProperies/DialogProvider.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QUrl>

#include <algorithm>
#include <ctime>
#include <filesystem>

namespace jq_frame {

// The questions of the commands as dialogs over the frame.
class BoxPrompt : public IJobPrompt {
public:
    explicit BoxPrompt(QWidget* owner) : m_pOwner(owner) {}
    bool Confirm(int stringId) override {
        switch (stringId) {
        // The job queue's own confirmations.
        case jobcmd::kDeleteDialog:
            return CDeleteDlg(m_pOwner).exec() == QDialog::Accepted;
        case jobcmd::kStopDialog:
            return CStopDlg(m_pOwner).exec() == QDialog::Accepted;
        case jobcmd::kAskRestartHead:
            return QMessageBox::warning(m_pOwner, "Restart Alert",
                                        "Warning!\nYou are about to restart the current print "
                                        "job. Clear the tray before proceeding.\nContinue?",
                                        QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        case jobcmd::kAskMoveToHead:
            return QMessageBox::warning(
                       m_pOwner, "Zuz Erevevu",
                       "You have an uncompleted job in the head of queue!\nPress <OK> if you want "
                       "to remove uncompleted job from queue and  start new job building.",
                       QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
        default:
            // No other question is asked: nothing unknown is confirmed.
            return false;
        }
    }
    std::optional<int> AskSlice(int proposal, int maximum) override {
        CContDlg dlg(unsigned(std::max(proposal, 0)), unsigned(std::max(maximum, 0)), m_pOwner);
        if (dlg.exec() != QDialog::Accepted)
            return std::nullopt;
        return int(dlg.Slice());
    }
    std::optional<std::string> AskSavePath(const std::string& defaultName) override {
        // Owned by the main window; a name without ".zip" gets it.
        QFileDialog dialog(m_pOwner->window(), "Save As", QString(), "ZIP Files (*.zip)");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("zip");
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.selectFile(QString::fromStdString(defaultName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().front().toStdString();
    }
    void ReportSettings(bool global) override {
        // The station's notification settings, with the low-material
        // reminders when the printer's server is this station's.
        BuildReportModal(nullptr, global ? 1 : 0);
    }

private:
    QWidget* m_pOwner;
};

// The commands' names where no ribbon element gives one.
const char* CommandName(int id) {
    switch (id) {
    case jobcmd::kRestart:
        return "Restart";
    case jobcmd::kStop:
        return "Stop";
    case jobcmd::kResume:
        return "Resume";
    case jobcmd::kDelete:
        return "Delete Job";
    case jobcmd::kView:
        return "View";
    case jobcmd::kEdit:
        return "Edit";
    case jobcmd::kScheduler:
        return "Schedule";
    case jobcmd::kExport:
        return "Export Packed Job";
    default:
        return "";
    }
}

// The job lists' context menu: its items and their texts.
struct MenuItem {
    int id;
    const char* text;
};
constexpr MenuItem kContextMenu[] = {{jobcmd::kRestart, "Res&tart Job"},
                                     {jobcmd::kStop, "&Stop..."},
                                     {jobcmd::kResume, "R&esume"},
                                     {jobcmd::kDelete, "&Delete Job..."},
                                     {jobcmd::kEdit, "Edit Job..."},
                                     {jobcmd::kScheduler, "&Scheduler"},
                                     {jobcmd::kShow3d, "Show 3dProgress"},
                                     {jobcmd::kExport, "&Export ..."},
                                     {jobcmd::kReportLogs, "&Report Log Files..."},
                                     {jobcmd::kMachineStatus, "Machine Status"}};

} // namespace jq_frame

const std::vector<int>& CJQFrame::Commands() {
    static const std::vector<int> ids = {
        jobcmd::kRestart, jobcmd::kStop,       jobcmd::kResume,        jobcmd::kDelete,
        jobcmd::kView,    jobcmd::kEdit,       jobcmd::kTop,           jobcmd::kUp,
        jobcmd::kDown,    jobcmd::kBottom,     jobcmd::kScheduler,     jobcmd::kShow3d,
        jobcmd::kExport,  jobcmd::kReportLogs, jobcmd::kMachineStatus, jobcmd::kNotifications,
        jobcmd::kPause,   jobcmd::kMenuDelete, jobcmd::kMenuView,      jobcmd::kMenuEdit,
        jobcmd::kSidePane};
    return ids;
}

CJQFrame::CJQFrame(JobStation station, bool sessionBus, bool useLocal, QWidget* parent)
    : QMdiSubWindow(parent), CQCmdTarget("job manager"), m_Manager(std::move(station)),
      m_Chooser(sessionBus, useLocal), m_Cycle(m_Manager, m_Chooser), m_bUseLocal(useLocal),
      m_bSessionBus(sessionBus) {
    setObjectName("JobManagerFrame");
    setWindowTitle("Zuz Erevevu");
    // The window is never minimised or closed on its own: the category
    // shows and hides it.
    setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_pBoxes = std::make_unique<jq_frame::BoxPrompt>(this);
    m_pInner = new QMainWindow(this);
    m_pInner->setWindowFlags(Qt::Widget);
    setWidget(m_pInner);
    QMainWindow* inner = m_pInner;
    m_pSplitter = new QSplitter(Qt::Vertical, inner);
    m_pQueueForm = new CJobRosterForm(m_Manager, m_pSplitter);
    m_pDataForm = new CDataFormView(m_pSplitter);
    m_pHistoryForm = new CHistoryFormView(m_Manager, m_pSplitter);
    m_pSplitter->setSizes({215, 215, 215});
    inner->setCentralWidget(m_pSplitter);
    m_pTaskPane = new CJQRightTaskPane(m_Manager, inner);
    inner->addDockWidget(Qt::RightDockWidgetArea, m_pTaskPane);
    // The pane starts 400 wide, as its strips and the consumption table
    // were laid out for.
    inner->resizeDocks({m_pTaskPane}, {400}, Qt::Horizontal);

    // Selecting in one list clears the other's.
    connect(m_pQueueForm, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (m_Manager.QueueSelection() >= 0)
            m_pHistoryForm->clearSelection();
    });
    connect(m_pHistoryForm, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (m_Manager.HistorySelection() >= 0)
            m_pQueueForm->clearSelection();
    });

    // A job dropped on the history is deleted, on the queue built again.
    for (CJobListView* list :
         {static_cast<CJobListView*>(m_pQueueForm), static_cast<CJobListView*>(m_pHistoryForm)}) {
        const bool onHistory = list == m_pHistoryForm;
        list->drop = [this, onHistory](int jobId) {
            IJobPrompt& prompt = m_pPrompt ? *m_pPrompt : *m_pBoxes;
            RunSteps(0, PlanDrop(m_Manager, jobId, onHistory, prompt));
        };
    }

    // A click on a row brings its job toolbar.
    m_pQueueForm->onRowClick = [this](int row, const QPoint& at, bool right) {
        ShowJobToolbar(false, row, at, right);
    };
    m_pHistoryForm->onRowClick = [this](int row, const QPoint& at, bool right) {
        ShowJobToolbar(true, row, at, right);
    };

    for (int id : Commands())
        MapCommand(
            id, [this](int cmd) { RunCommand(cmd); }, [this](CQCmdUI& ui) { UpdateCommand(ui); });
    // About is the application's command as much as the job manager's: the
    // host routes it here only while this window shows.
    MapCommand(
        jobcmd::kAbout, [this](int cmd) { RunCommand(cmd); },
        [this](CQCmdUI& ui) { UpdateCommand(ui); });
    m_pTaskPane->onPreviewClicked = [this] { RequestTrayWindow(); };

    m_Cycle.onCycle = [this](const CycleReport& r) {
        if (r.queue != ListOutcome::Failed)
            m_bOutageShown = false;
        ShowViews();
        if (onCycle)
            onCycle(r);
    };
    m_Cycle.onOutage = [this] { ServerUnreachable(); };
    // A job that failed on its way to the printer or on it: the user hears of
    // it here, with the server's text, whichever window is in front.
    m_Manager.onJobFailed = [this](const myel& job) {
        const std::string text =
            std::string(40, ' ') + "\r\nJob " + job.sTitle + " stopped by error " + job.sText3;
        SetDesktopAlert(this, text.c_str(), "Zuz Erevevu", "dialog-error", -1);
    };
    m_Cycle.onPreview = [this](const CJobManager::PreviewRequest& request,
                               IJobQueueClient& server) {
        const int job = request.jobId;
        RequestPreview(server, job, false, request.show3d, this,
                       [this, job](const JQReply& reply) { ShowPreview(job, reply); });
    };
    connect(this, &QMdiSubWindow::windowStateChanged, this,
            [this](Qt::WindowStates, Qt::WindowStates now) {
                const bool active = now.testFlag(Qt::WindowActive);
                if (active == m_bActive)
                    return;
                m_bActive = active;
                if (onActive)
                    onActive(active ? this : nullptr);
            });
}

CJQFrame::~CJQFrame() {
    m_Manager.m_bClosing = true;
    m_Cycle.Stop();
    if (m_bActive && onActive)
        onActive(nullptr);
}

void CJQFrame::StartRefresh(int periodMs) {
    m_Cycle.Start(periodMs);
}

void CJQFrame::ShowViews() {
    m_pQueueForm->Fill();
    m_pHistoryForm->Fill();
    m_pDataForm->ShowHead(m_Manager.HeadPanels());
    m_pTaskPane->Refresh();
    m_pTaskPane->Preview()->SetGlobal(m_Manager.m_bGlobalServer);
    if (onProgress)
        onProgress(m_Manager.Progress());
}

void CJQFrame::ServerUnreachable() {
    // One notice per outage, never modal: the refresh and the user's work
    // go on behind it.
    if (m_bOutageShown)
        return;
    m_bOutageShown = true;
    Notice("Can't connect to Zuz Erevevu\r\nPress OK to resume");
}

void CJQFrame::Notice(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, "Zuz Erevevu", text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void CJQFrame::UpdateResinControls(JobStation station) {
    m_Manager.UpdateResinControls(std::move(station));
    m_pTaskPane->Refresh();
}

RibbonButtonLook CJQFrame::ButtonLook(int id) const {
    RibbonButtonLook look;
    if (ribbonButton)
        look = ribbonButton(id);
    if (look.text.isEmpty())
        look.text = jq_frame::CommandName(id);
    return look;
}

void CJQFrame::ShowJobToolbar(bool history, int row, const QPoint& globalPos, bool right) {
    // The row clicked is the selected one; the other list's selection goes.
    if (history) {
        m_Manager.SelectHistoryRow(row);
        m_pQueueForm->clearSelection();
    } else {
        m_Manager.SelectQueueRow(row);
        m_pHistoryForm->clearSelection();
    }
    const std::vector<int> commands =
        history ? HistoryToolbarCommands(m_Manager, row) : QueueToolbarCommands(m_Manager, row);
    // The history's toolbar is the printer's server's only, and comes alone.
    if (commands.empty())
        return;
    if (m_pToolbar)
        m_pToolbar->close();
    auto* toolbar = new CMyMFCRibbonMiniToolBar(
        commands, [this](int id) { return ButtonLook(id); },
        [this](int id) { return CanRunCommand(id); },
        [frame = QPointer<CJQFrame>(this)](int id) {
            if (frame)
                frame->RunCommand(id);
        });
    m_pToolbar = toolbar;
    if (!right || history) {
        toolbar->Show(globalPos);
        return;
    }
    auto* menu = new QMenu(m_pQueueForm);
    menu->setObjectName("JobContextMenu");
    for (const jq_frame::MenuItem& item : jq_frame::kContextMenu) {
        QAction* action = menu->addAction(item.text);
        action->setData(item.id);
        action->setEnabled(CanRunCommand(item.id));
        if (item.id == jobcmd::kShow3d) {
            action->setCheckable(true);
            action->setChecked(m_Manager.m_bShow3dProgress);
        }
        connect(action, &QAction::triggered, this, [this, id = item.id] { RunCommand(id); });
    }
    toolbar->ShowWithMenu(globalPos, menu);
}

void CJQFrame::PackLogs(const std::string& path, std::function<void(bool)> done) {
    auto file = std::make_shared<CWholeFile>(path);
    const int fd = file->Open();
    if (fd < 0)
        return done(false);
    QDBusConnection bus =
        m_bSessionBus ? QDBusConnection::sessionBus() : QDBusConnection::systemBus();
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRosterServer", "PackServiceData");
    call << QVariant::fromValue(QDBusUnixFileDescriptor(fd));
    // Packing reads every log of the station: a long call.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 300000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, file, done](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<int> reply = *w;
                const bool made = file->Finish(!reply.isError() && reply.value() == 1);
                if (made) {
                    const std::string folder =
                        std::filesystem::path(file->Path()).parent_path().string();
                    if (onShowFolder)
                        onShowFolder(folder);
                    else
                        QDesktopServices::openUrl(
                            QUrl::fromLocalFile(QString::fromStdString(folder)));
                }
                done(made);
            });
}

bool CJQFrame::CanRunCommand(int id) {
    return IsCommandEnabled(m_Manager, id);
}

void CJQFrame::UpdateCommand(CQCmdUI& ui) {
    ui.Enable(CanRunCommand(ui.id));
    // Closed by its own close box or by the command: the mark follows the
    // pane, not the frame's being shown.
    if (ui.id == jobcmd::kSidePane)
        ui.SetCheck(!m_pTaskPane->isHidden());
    if (ui.id == jobcmd::kShow3d) {
        ui.SetCheck(m_Manager.m_bShow3dProgress);
        FollowServerShow3d();
    }
}

void CJQFrame::FollowServerShow3d() {
    // Only the printer's server follows a build in 3D.
    if (m_bUseLocal) {
        m_Manager.m_bShow3dProgress = false;
        return;
    }
    if (m_bShow3dRead)
        return;
    m_bShow3dRead = true;
    const int toggles = m_nShow3dToggles;
    static_cast<CJobRosterClient&>(m_Chooser.Global())
        .GetShow3dProgressAsync(this, [this, toggles](const JQReply& reply) {
            m_bShow3dRead = false;
            // A toggle since the read was sent: the server may not have had
            // it yet.
            if (toggles != m_nShow3dToggles || m_Manager.m_bClosing)
                return;
            m_Manager.m_bShow3dProgress = reply.reached && reply.value.toBool();
        });
}

void CJQFrame::ShowPreview(int job, const JQReply& reply) {
    if (m_Manager.m_bClosing)
        return;
    if (!reply.reached && !reply.noObject)
        ServerUnreachable();
    // A failed request leaves no picture, as a path without one does.
    m_pTaskPane->SetPreviewPicture(reply.Text());
    if (onPreview)
        onPreview(job, m_pTaskPane->Preview()->HasPicture());
}

bool CJQFrame::RequestTrayWindow() {
    const int job = m_Manager.TrayWindowJob();
    if (!job)
        return false;
    const bool show3d = m_Manager.m_bShow3dProgress;
    m_Chooser.Choose(this, [this, job, show3d](IJobQueueClient* server) {
        if (!server)
            return ServerUnreachable();
        // The server shows the job in its own window: no window of another
        // program is handed over, so the answer carries none.
        RequestPreview(*server, job, true, show3d, this, [this, job](const JQReply& reply) {
            if (!reply.reached && !reply.noObject)
                ServerUnreachable();
            if (onTrayWindow)
                onTrayWindow(job, reply);
        });
    });
    return true;
}

void CJQFrame::RunCommand(int id) {
    // The user's toggle outdates any read of the server's 3D progress under
    // way, and so does every read until the toggle's calls are through.
    if (id == jobcmd::kShow3d)
        ++m_nShow3dToggles;
    if (id == jobcmd::kSidePane)
        return ToggleTaskPane();
    IJobPrompt& prompt = m_pPrompt ? *m_pPrompt : *m_pBoxes;
    RunSteps(id, PlanCommand(m_Manager, id, prompt));
}

void CJQFrame::ToggleTaskPane() {
    // The pane's close box hides it: this brings it back where it was
    // docked or floating, in front and taking the keyboard.
    if (m_pTaskPane->isHidden()) {
        m_pTaskPane->show();
        m_pTaskPane->raise();
        m_pTaskPane->activateWindow();
        m_pTaskPane->setFocus();
    } else {
        m_pTaskPane->hide();
    }
    if (onCommandDone)
        onCommandDone(jobcmd::kSidePane, true);
}

void CJQFrame::RunSteps(int id, std::vector<JobStep> steps) {
    // The program's about box needs no server: it shows when none answers.
    const bool ownAbout = steps.size() == 1 && steps.front().kind == JobStep::Kind::AppAbout;
    if (ownAbout && onAbout)
        onAbout();
    if (steps.empty() || ownAbout) {
        if (onCommandDone)
            onCommandDone(id, true);
        return;
    }
    m_Chooser.Choose(this, [this, id, steps = std::move(steps)](IJobQueueClient* server) {
        if (!server) {
            ServerUnreachable();
            if (onCommandDone)
                onCommandDone(id, false);
            return;
        }
        m_pRunner = std::make_unique<CJobStepRunner>(*server, m_Chooser.Local());
        m_pRunner->onOpen = [this](int job, const std::string& path) {
            if (onOpenTray)
                onOpenTray(job, path);
        };
        m_pRunner->onReload = [this] { RefreshAll(); };
        m_pRunner->onPreview = [this](int job, const JQReply& reply) { ShowPreview(job, reply); };
        m_pRunner->onAppAbout = [this] {
            if (onAbout)
                onAbout();
        };
        m_pRunner->onPackLogs = [this](const std::string& path, std::function<void(bool)> done) {
            PackLogs(path, std::move(done));
        };
        // A window of the station's client program is asked of that
        // program, whichever server answers the rest: a failure names it.
        const bool local = std::any_of(steps.begin(), steps.end(), [](const JobStep& s) {
            return s.kind == JobStep::Kind::LocalWindow;
        });
        m_pRunner->onDone = [this, id, local](bool ok, const JQReply&) {
            if (id == jobcmd::kShow3d)
                ++m_nShow3dToggles;
            if (!ok && id == jobcmd::kReportLogs)
                Notice("The service archive could not be made.");
            else if (!ok && local)
                Notice("Can't connect to LocalJQ, the station's job queue client.\r\n"
                       "Start it to see the machine status.");
            else if (!ok)
                ServerUnreachable();
            if (onCommandDone)
                onCommandDone(id, ok);
        };
        m_pRunner->Run(steps);
    });
}

void CJQFrame::GetViewValue(int item, QString& text, double& capacity, double& amount) const {
    std::string name;
    float a = 0, c = 0;
    if (m_Manager.JobViewValue(item, name, a, c)) {
        capacity = c;
        amount = a;
    }
    if (item >= 102 && item <= 105)
        text = QString::fromStdString(name);
}
