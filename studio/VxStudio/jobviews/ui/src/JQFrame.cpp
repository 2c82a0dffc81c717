#include "VxJobViewsUi/JQFrame.h"

#include "VarnoJQUi/JqDialogs.h"

#include "VxJQClient/JobRosterClient.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>

#include <algorithm>
#include <ctime>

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
        const QString path = QFileDialog::getSaveFileName(m_pOwner, "Report Log Files",
                                                          QString::fromStdString(defaultName));
        return path.isEmpty() ? std::nullopt : std::optional<std::string>(path.toStdString());
    }

private:
    QWidget* m_pOwner;
};

} // namespace jq_frame

const std::vector<int>& CJQFrame::Commands() {
    static const std::vector<int> ids = {
        jobcmd::kRestart,    jobcmd::kStop,          jobcmd::kResume,       jobcmd::kDelete,
        jobcmd::kView,       jobcmd::kTop,           jobcmd::kUp,           jobcmd::kDown,
        jobcmd::kBottom,     jobcmd::kScheduler,     jobcmd::kShow3d,       jobcmd::kExport,
        jobcmd::kReportLogs, jobcmd::kMachineStatus, jobcmd::kNotifications};
    return ids;
}

CJQFrame::CJQFrame(JobStation station, bool sessionBus, bool useLocal, QWidget* parent)
    : QMdiSubWindow(parent), CQCmdTarget("job manager"), m_Manager(std::move(station)),
      m_Chooser(sessionBus, useLocal), m_Cycle(m_Manager, m_Chooser), m_bUseLocal(useLocal) {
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

    for (int id : Commands())
        MapCommand(
            id, [this](int cmd) { RunCommand(cmd); }, [this](CQCmdUI& ui) { UpdateCommand(ui); });
    m_pTaskPane->onPreviewClicked = [this] { RequestTrayWindow(); };

    m_Cycle.onCycle = [this](const CycleReport& r) {
        if (r.queue != ListOutcome::Failed)
            m_bOutageShown = false;
        ShowViews();
        if (onCycle)
            onCycle(r);
    };
    m_Cycle.onOutage = [this] { ServerUnreachable(); };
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
    auto* box = new QMessageBox(QMessageBox::Warning, "Zuz Erevevu",
                                "Can't connect to Zuz Erevevu\r\nPress OK to resume",
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

bool CJQFrame::CanRunCommand(int id) {
    return IsCommandEnabled(m_Manager, id);
}

void CJQFrame::UpdateCommand(CQCmdUI& ui) {
    ui.Enable(CanRunCommand(ui.id));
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
    IJobPrompt& prompt = m_pPrompt ? *m_pPrompt : *m_pBoxes;
    RunSteps(id, PlanCommand(m_Manager, id, prompt));
}

void CJQFrame::RunSteps(int id, std::vector<JobStep> steps) {
    if (steps.empty()) {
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
        m_pRunner->onReload = [this] { m_Cycle.Tick(); };
        m_pRunner->onPreview = [this](int job, const JQReply& reply) { ShowPreview(job, reply); };
        m_pRunner->onAppAbout = [this] {
            if (onAbout)
                onAbout();
        };
        m_pRunner->onDone = [this, id](bool ok, const JQReply&) {
            if (id == jobcmd::kShow3d)
                ++m_nShow3dToggles;
            if (!ok)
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
