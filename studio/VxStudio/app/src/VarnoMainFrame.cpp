#include "VarnoMainFrame.h"

#include "CancelPane.h"
#include "MyPopupDlg.h"
#include "StudioApp.h"
#include "StudioCommands.h"
#include "StudioRibbon.h"
#include "StudioTrayDoc.h"
#include "VarnoTasksPane.h"

#include "VxJQClient/JobRosterClient.h"
#include "VxJQClient/LoclJQnClient.h"
#include "VxRibbonUi/MyRibbonBar.h"
#include "VxRibbonUi/RibbonCustomize.h"

#include "VxGen/VxColors.h"
#include "VxGen/VxModes.h"
#include "VxGen/VxProfile.h"
#include "VxRibbon/MaterialGroups.h"

#include "LayerSection/JobPreview.h"
#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "VxProperiesLink/VxProperiesLink.h"
#include "platform/Folders.h"

#include "VxJQClient/JobQueueClient.h"
#include "VxJobViewsUi/JQFrame.h"

#include "VxBuildProperies/MaterialExports.h"
#include "VxGen/VxNodes.h"
#include "VxPlaneAlignment/VxPlaneAlignment.h"
#include "qw3dview/CQRenderView.h"
#include "qwgenapp/CQCommandIds.h"
#include "qwgenapp/CQRenderChildFrame.h"
#include "qwgenapp/CQRenderSceneTreeView.h"
#include "qwgenapp/QxItemTemplate.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxUndo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <filesystem>

namespace varno_main_frame {

// The job manager's window answering the ribbon's job-view requests.
class JobViewLink : public IJobViewSource {
public:
    explicit JobViewLink(CJQFrame* frame) : m_pFrame(frame) {}
    void GetViewValue(int item, JobViewRequest& request) override {
        if (m_pFrame)
            m_pFrame->GetViewValue(item, request.text, request.first, request.second);
    }

private:
    QPointer<CJQFrame> m_pFrame;
};

// Where the chosen look is kept between runs (the user's own settings).
constexpr const char* kLookSection = "Workspace";
constexpr const char* kLookKey = "ApplicationLook";

// The recent files between runs: "File1" ... in the user's own settings.
constexpr const char* kRecentSection = "Recent File List";
constexpr int kRecentFirst = 57616, kRecentCount = 16;

// The mini tool bar's commands: in plane alignment, the six alignments;
// else for a selected model, in multi-material mode and otherwise.
constexpr int kMiniPlane[] = {40242, 40243, 40245, 40241, 40244, 40246};
constexpr int kMiniMulti[] = {40284, 40283, 40288, 30401, 30408, 40306, 40012, 40013};
constexpr int kMiniSingle[] = {40288, 40284, 40283, 30401, 30408, 40306};
// Commands whose windows the mini tool bar must not cover: it closes for
// them and comes back after.
constexpr int kMiniReopen[] = {30408, 40013, 40288};

// The models' context menu (131): the edit commands, then the selected
// models' own.
constexpr int kModelMenu[] = {57635, 57634, 57637, 40472, 0, 30408, 40306, 40288};
constexpr std::pair<int, const char*> kModelMenuTexts[] = {{studio_cmd::kHide, "Hide"},
                                                           {studio_cmd::kHideOthers, "Hide Others"},
                                                           {studio_cmd::kShowAll, "Show All"},
                                                           {studio_cmd::kShowGroup, "Show Group"},
                                                           {studio_cmd::kProperties, "Properties"}};

// The commands the customisation dialog offers first.
constexpr int kPopularCommands[] = {57600, 57601, 57603, 30061, 173, 174, 188, 40252, 40251, 40100};

} // namespace varno_main_frame

CVarnoMainFrame::CVarnoMainFrame(CVarnoStudioApp* app) : CQRenderMainFrame(app), m_pStudio(app) {
    setObjectName("VarnoMainFrame");
    setWindowTitle("Varno Studio");
    // The look chosen last only marks its menu item; the window keeps the
    // plain look until a look is chosen.
    m_nAppLook =
        CVxProfile().GetInt(varno_main_frame::kLookSection, varno_main_frame::kLookKey, kLookFirst);
    for (int n = 1; n <= varno_main_frame::kRecentCount; ++n) {
        const std::string key = "File" + std::to_string(n);
        const std::string path =
            CVxProfile().GetString(varno_main_frame::kRecentSection, key.c_str(), "");
        if (!path.empty())
            m_Recent.push_back(path);
    }
}

CVarnoMainFrame::~CVarnoMainFrame() {
    if (m_pTimer)
        m_pTimer->stop();
}

int CVarnoMainFrame::OnCreate() {
    if (CQRenderMainFrame::OnCreate() != 0)
        return -1;
    // The views made from now on open on the background of the look.
    ApplyBackgroundColor();
    // The dialog library's windows are owned by this one.
    vxproperies_link::CallSetAppMainWnd(static_cast<QWidget*>(this));
    m_pStudioRibbon = std::make_unique<CStudioRibbon>(m_pStudio, m_Ribbon);
    m_pStudioRibbon->Create();
    m_Ribbon.ApplicationMenu().recentFiles = m_Recent;
    UpdateLoadedMaterialsText();
    m_pRibbonWidget = new CMyRibbonBar(m_Ribbon, this);
    setMenuWidget(m_pRibbonWidget);
    connect(m_pRibbonWidget, &CMyRibbonBar::CommandRequested, this,
            [this](int id) { ExecuteRibbonCommand(id); });
    connect(m_pRibbonWidget, &CMyRibbonBar::CustomizeRequested, this,
            [this] { OnRibbonCustomize(); });
    // Menus of the ribbon show the commands' states when they open.
    m_pRibbonWidget->SetCommandState([this](int id, bool& enabled, bool& checked) {
        CQCmdUI ui;
        ui.id = id;
        if (!UpdateCommand(ui))
            ui.enabled = ui.checked = false;
        enabled = ui.enabled;
        checked = ui.checked;
    });
    m_pRibbonWidget->SetCommandText([this](int id) { return OnToolTipText(id).toStdString(); });
    // The material combos' swatches and the object-material drop-down.
    m_pRibbonWidget->SetMaterialColors([](const std::string& m) -> std::optional<QColor> {
        QxColor c;
        if (!bVxGetMaterialColor(m.c_str(), c, 2, true))
            return std::nullopt;
        return QColor(c.red, c.green, c.blue);
    });
    m_pRibbonWidget->SetLoadedMaterialsText(
        [this] { return CurrentlyLoadedText(LoadedMaterials()); });
    m_pRibbonWidget->SetMaterialDescriptions([](const std::string& m) {
        std::string text;
        bVxGetMaterialDescription(m.c_str(), text);
        return text;
    });
    m_pRibbonWidget->SetMaterialDropDown([this](CVxRibbonElement& e, CVxRibbonMenuItem& menu) {
        const VxMaterialDropDown d = OpenMaterialDropDown(
            e, m_pStudioRibbon->TrayMaterialsAlone(m_pStudio->GetStudioDoc(false)));
        menu = d.menu;
        return d.twoLevel;
    });
    // The large pictures of tool tips: a recent tray's preview beside it.
    m_pRibbonWidget->SetTipImage([this](int command) {
        const VxTipImage tip = m_pStudioRibbon->Layout().GetTipImage(m_Ribbon, command);
        if (tip.kind != VxTipImage::File)
            return QImage();
        return QImage::fromData(tip.bytes.data(), int(tip.bytes.size()));
    });
    m_pRibbonWidget->SetPalettePicture([this] {
        CStudioTrayDoc* doc = m_pStudio->GetStudioDoc(false);
        std::string path;
        if (!doc || IsSelectFromPalette() == 0 || !GetZMPalettPath(doc->GetTrayMaterials(), path))
            return QImage();
        return QImage(QString::fromStdString(path), "PNG");
    });
    connect(m_pRibbonWidget, &CMyRibbonBar::CategoryActivated, this, [this](int index) {
        // Through the frame's activation: the tab row follows the category.
        if (const CVxRibbonCategory* c = m_Ribbon.GetCategory(index))
            OnCategoryChosen(c->data);
    });
    m_pProgress = new QProgressBar(this);
    m_pProgress->setRange(0, 100);
    m_pProgress->setFixedWidth(200);
    m_pProgress->hide();
    statusBar()->insertWidget(kPaneProgress, m_pProgress);
    m_pCancelPane = new CCancelPane(this);
    m_pCancelPane->SetOnDoubleClick([this] { OnStopBuild(); });
    statusBar()->addPermanentWidget(m_pCancelPane);
    // The tray pane: the scene tree in its group of the task pane (the
    // framework's own dock of it goes).
    if (CQRenderSceneTreeView* tree = GetSceneTree()) {
        // The drawings the program keeps in the scene (the plane marker,
        // the boxes and their lines) are not the user's models: rows of
        // them would be nameless lines among the models.
        tree->SetRowFilter([](const QxNode* node) { return !bVxIsSlaveNode(node); });
        QWidget* oldDock = tree->parentWidget();
        m_pTasksPane = new CVarnoTasksPane("Model Tree",
                                           platform::folders::IniFolder() + "/VxStudio.ini", this);
        m_pTasksPane->AddGroup("Model Tree", tree);
        addDockWidget(Qt::LeftDockWidgetArea, m_pTasksPane);
        if (auto* dock = qobject_cast<QDockWidget*>(oldDock)) {
            removeDockWidget(dock);
            dock->deleteLater();
        }
    }
    MapFrameCommands();
    // The models' context menu in the views and the scene tree.
    QMenu* models = MakeModelMenu(this);
    for (const char* name : {"qxiModelList", "qxiGeometryList", "qxiDisplayList"})
        if (QxItemTemplate* t = QxItemTemplate::Find(name))
            t->SetMenu(models);
    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(200);
    connect(m_pTimer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_pTimer->start();
    m_PrinterChanged.Start([this](int, int) { OnPrinterChanged(); });
    qApp->installEventFilter(this);
    // The states and texts are right from the first look.
    UpdateRibbon();
    return 0;
}

void CVarnoMainFrame::MapFrameCommands() {
    using namespace studio_cmd;
    MapCommand(kImportPackedJob, [this](int) { OnImportPackedJob(); });
    MapCommand(kStopBuild, [this](int) { OnStopBuild(); });
    MapCommand(
        kLookFirst, [this](int id) { OnApplicationLook(id); },
        [this](CQCmdUI& ui) { ui.SetCheck(ui.id == m_nAppLook); }, kLookLast);
    MapCommand(kSimpleLook, [this](int) { OnSimpleLook(); });
    MapMenuCommands();
    MapWindowCommands();
    MapCommand(
        varno_main_frame::kRecentFirst,
        [this](int id) {
            const std::size_t n = std::size_t(id - varno_main_frame::kRecentFirst);
            if (n < m_Recent.size())
                m_pStudio->OpenDocumentFile(m_Recent[n].c_str());
        },
        [this](CQCmdUI& ui) {
            ui.Enable(std::size_t(ui.id - varno_main_frame::kRecentFirst) < m_Recent.size());
        },
        varno_main_frame::kRecentFirst + varno_main_frame::kRecentCount - 1);
    MapCommand(kRefreshAllViews, [this](int) {
        if (CQRenderDoc* doc = GetActiveDocument())
            doc->UpdateAllViews(nullptr, CVarnoStudioDoc::kHintRefresh);
    });
    // The tray materials, the build modes and single or multiple materials.
    const auto material = [this](int id) { m_pStudioRibbon->Materials().OnMaterialCommand(id); };
    MapCommand(
        kMaterial1, material,
        [this](CQCmdUI& ui) {
            CStudioTrayDoc* doc = m_pStudio->GetStudioDoc(true);
            const int slotCount = doc ? doc->Station().modelSlots : 0;
            ui.Enable(doc && (ui.id == kMaterial1 || ui.id == kSupportMaterial ||
                              (ui.id == kMaterial2 && slotCount > 1) ||
                              (ui.id == kMaterial3 && slotCount > 2)));
        },
        kSupportMaterial);
    const auto modeUpdate = [this](CQCmdUI& ui) {
        VxCmdUI rule;
        rule.id = ui.id;
        m_pStudioRibbon->Materials().OnUpdate(rule);
        ui.Enable(rule.enabled && m_pStudio->GetStudioDoc(true));
        ui.SetCheck(rule.checked);
    };
    MapCommand(CVxTrayMaterials::kFirstMode, material, modeUpdate,
               CVxTrayMaterials::kFirstMode + 8);
    MapCommand(CVxTrayMaterials::kSingle, material, modeUpdate, CVxTrayMaterials::kMulti);
    // The ribbon built again from scratch; its images drawn again.
    MapCommand(40447, [this](int) {
        m_pStudioRibbon->Create();
        m_Ribbon.ApplicationMenu().recentFiles = m_Recent;
        UpdateLoadedMaterialsText();
        m_sFilledFor.clear();
        FillMaterialCombos();
        PrepareTrayView();
        UpdateRibbon();
    });
    MapCommand(40445, [this](int) { m_pStudioRibbon->Layout().ClearImages(m_Ribbon); });
    MapCommand(40446, [this](int) { m_pStudioRibbon->Layout().ResetImages(m_Ribbon); });
    // The object-material drop-down's material items.
    MapCommand(
        kMaterialItemFirst, [this](int id) { m_pStudioRibbon->OnObjectMaterialItem(id); }, {},
        kMaterialItemLast);
    // A typed size, and whether typing scales all three axes.
    MapCommand(
        40006, [this](int id) { m_pStudioRibbon->OnDimension(m_pStudio->GetStudioDoc(true), id); },
        [this](CQCmdUI& ui) {
            ui.Enable(m_pStudioRibbon->OnUpdateDimension(m_pStudio->GetStudioDoc(true), ui.id));
        },
        40008);
    MapCommand(
        40009,
        [this](int) { m_pStudioRibbon->m_bUniformScale = !m_pStudioRibbon->m_bUniformScale; },
        [this](CQCmdUI& ui) { ui.SetCheck(m_pStudioRibbon->m_bUniformScale); });
    // The estimate elements: their update follows the tray's figures.
    MapCommand(
        40000, [](int) {}, [](CQCmdUI&) {}, 40005);
}

void CVarnoMainFrame::OnTimer() {
    FollowWaitCursor();
    FollowPreparation();
    // The server's presence every second while it is missing (a cheap name
    // look-up on the bus), so that Build comes back when it starts.
    if (++m_nTicks % 5 == 0 && !m_pStudio->IsServerAvailable()) {
        if (m_pStudio->LookUpServer()) {
            SetMessageText("Ready");
            m_pStudioRibbon->ReloadMaterialCombos();
        }
    }
    CheckServerRestart();
    FollowEditRefusal();
    UpdateRibbon();
}

void CVarnoMainFrame::FollowEditRefusal() {
    CStudioTrayDoc* doc = m_pStudio->GetStudioDoc(false);
    if (IsJobManagerActive() || !doc || !doc->IsEditing() || !doc->TakeEditRefusal())
        return;
    // The printer's server is followed by its restart check instead.
    auto* local = dynamic_cast<CLoclJQnClient*>(m_pStudio->JobServer());
    if (!local)
        return;
    const JQReply connected = local->IsConnected();
    if (connected.reached && connected.Int() == 0) {
        // The next keep-alive, a period later, asks again.
        m_pStudio->OnConnectPrinter();
        return;
    }
    // The job is no longer this program's to return: editing ends without
    // a confirmation, and the window closes.
    doc->DropEdit();
    m_pStudio->m_bEditJob = false;
    m_pStudio->m_nEditJobID = 0;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void CVarnoMainFrame::CheckServerRestart() {
    // Only the printer's server restarts itself; the station's client
    // program keeps its name. The job manager and a document operation in
    // progress make their own calls, each checked before it is sent.
    auto* server = dynamic_cast<CJobRosterClient*>(m_pStudio->JobServer());
    if (!server || m_bRestartCheck || !m_pStudio->IsServerAvailable() || IsJobManagerActive() ||
        m_pStudio->m_bBusy || !m_pStudio->GetStudioDoc(false))
        return;
    // The answer (and a restarting server's successor) is awaited on the
    // event loop: the window stays live, and one check runs at a time.
    m_bRestartCheck = true;
    server->CheckSafeRebootAsync(this, [this] {
        m_bRestartCheck = false;
        // A server that went and did not come back disables Build until the
        // presence look-up finds one again.
        if (!m_pStudio->LookUpServer())
            ShowServerState();
    });
}

void CVarnoMainFrame::UpdateRibbon() {
    CStudioTrayDoc* doc = m_pStudio->GetStudioDoc(false);
    {
        const CStudioRibbon::UpdatePass pass(*m_pStudioRibbon);
        m_Ribbon.RunUpdatePass([&](VxCmdUI& ui) {
            // Without a tray nothing is edited: the button builds.
            if (ui.id == studio_cmd::kBuild) {
                ui.setText = true;
                ui.text = doc ? doc->BuildText() : "Build";
            }
            if (ui.id == studio_cmd::kCoatWith && doc)
                ui.setText = doc->CoatText(ui.text);
            CQCmdUI q;
            q.id = ui.id;
            // A command nobody handles is disabled, as its reason says.
            if (!UpdateCommand(q))
                return false;
            ui.enabled = q.enabled;
            ui.checked = q.checked;
            return true;
        });
    }
    m_pStudioRibbon->UpdateEstimates(m_pStudio->GetStudioDoc(true));
    // While a model is dragged its size changes with every step: the
    // selection's fields follow at the drop, not with each pass (each new
    // size builds the ribbon again).
    auto* child = dynamic_cast<CQRenderChildFrame*>(GetMdiArea()->activeSubWindow());
    const CQRenderView* view = child ? child->GetActiveView() : nullptr;
    if (!view || !view->IsChanging())
        m_pStudioRibbon->UpdateSelection(doc);
    m_Ribbon.Notify(CVxRibbonBar::Change::State);
    SetPaneText(kPaneModels, doc ? QString::fromStdString(doc->ModelsPaneText()) : QString());
    // The last tray closed: its figures go with it.
    // A tray saved under another name: its windows carry the new name.
    for (QMdiSubWindow* sub : GetMdiArea()->subWindowList())
        if (auto* child = dynamic_cast<CQrMDIChildWnd*>(sub); child && child->GetDocument()) {
            const QString title = QString::fromStdString(child->GetDocument()->GetTitle());
            if (child->windowTitle() != title) {
                // The main window took the tray's name when the tray became
                // active; it follows the new name now, not at the next
                // activation (which would show the name before the save).
                if (windowTitle() == child->windowTitle())
                    setWindowTitle(title);
                child->setWindowTitle(title);
            }
        }
    const bool trayShown = m_pStudio->GetStudioDoc(true) != nullptr;
    if (m_bTrayShown && !trayShown)
        ResetTrayTexts(false);
    m_bTrayShown = trayShown;
    EmphasizeStatusPane(doc && doc->IsTrayWeightExceeded());
    if (doc && m_sFilledFor != FilledKey(doc))
        FillMaterialCombos();
    // A tray that lies in a file (not a new one) heads the recent files. A
    // queued job's tray taken for editing is the server's, not one the user
    // opens again from the list: it is passed over while edited and after
    // it went back.
    if (doc && (m_pStudio->m_bEditJob || doc->IsEditing()))
        m_sNotedPath = doc->GetPathName();
    else if (doc && !doc->GetPathName().empty() && doc->GetPathName() != m_sNotedPath &&
             std::filesystem::is_regular_file(doc->GetPathName()))
        NoteRecentFile(doc->GetPathName());
}

void CVarnoMainFrame::NoteRecentFile(const std::string& path) {
    m_sNotedPath = path;
    std::erase(m_Recent, path);
    m_Recent.insert(m_Recent.begin(), path);
    if (m_Recent.size() > std::size_t(varno_main_frame::kRecentCount))
        m_Recent.resize(std::size_t(varno_main_frame::kRecentCount));
    for (std::size_t n = 0; n < m_Recent.size(); ++n) {
        const std::string key = "File" + std::to_string(n + 1);
        CVxProfile().SetString(varno_main_frame::kRecentSection, key.c_str(), m_Recent[n].c_str());
    }
    m_Ribbon.ApplicationMenu().recentFiles = m_Recent;
    if (m_pRibbonWidget)
        m_pRibbonWidget->UpdateApplicationMenu();
}

void CVarnoMainFrame::ExecuteRibbonCommand(int id) {
    // The windows of these commands open where the mini tool bar stands
    // over the views (it stays on top): given from the ribbon or the
    // keyboard while it is up, it goes for the command and comes back after
    // at the same click. (Pressed on the tool bar itself, the tool bar is
    // closed already and brings itself back.)
    const bool hideMini = m_pMiniToolBar && m_pMiniToolBar->isWindow() &&
                          m_pMiniToolBar->isVisible() &&
                          std::find(std::begin(varno_main_frame::kMiniReopen),
                                    std::end(varno_main_frame::kMiniReopen),
                                    id) != std::end(varno_main_frame::kMiniReopen);
    if (hideMini)
        m_pMiniToolBar->close();
    // The cancel pane's command is the window's own, before any document's
    // (903 is also the model count's pane).
    if (id == studio_cmd::kModelsPane)
        OnStopBuild();
    else
        RouteCommand(id);
    UpdateRibbon();
    if (hideMini && m_pClickView)
        ShowMiniToolBar(m_pClickView, QPoint(0, 0));
}

bool CVarnoMainFrame::ActivateCategoryByData(int data) {
    const int index = m_Ribbon.FindCategoryByData(data);
    if (index == 0 || !m_pStudioRibbon->Layout().SetActiveCategory(m_Ribbon, index))
        return false;
    ShowPaneSet(data);
    return true;
}

void CVarnoMainFrame::OnCategoryChosen(int data) {
    if (ActivateCategoryByData(data))
        emit CategoryChosen(data);
}

void CVarnoMainFrame::ShowPaneSet(int data) {
    QMdiArea* area = GetMdiArea();
    if (data == 0) {
        DropJobManager();
        for (QMdiSubWindow* w : area->subWindowList())
            w->setVisible(false);
        if (QDockWidget* pane = TreePane())
            pane->setVisible(false);
        return;
    }
    const bool jobs = data == studio_cmd::kJobManagerCategory;
    if (!jobs)
        DropJobManager();
    if (jobs && !m_pJobManager)
        m_pJobManager = MakeJobManagerFrame();
    // Only windows whose state changes are touched: showing a shown window
    // again tells it of a state change, which a tray window takes as the
    // user's maximising (it leaves one view).
    for (QMdiSubWindow* w : area->subWindowList()) {
        const bool isJobManager = w == m_pJobManager;
        if (w->isVisible() != (isJobManager == jobs))
            w->setVisible(isJobManager == jobs);
    }
    // The model tree belongs to the trays' set.
    if (QDockWidget* pane = TreePane())
        pane->setVisible(!jobs);
    if (!jobs)
        NewTrayIfNone();
    if (jobs) {
        area->setActiveSubWindow(m_pJobManager);
        m_pJobManager->showMaximized();
    } else if (!area->subWindowList().isEmpty())
        for (QMdiSubWindow* w : area->subWindowList())
            if (w != m_pJobManager) {
                area->setActiveSubWindow(w);
                if (!w->isMaximized())
                    w->showMaximized();
                break;
            }
}

void CVarnoMainFrame::NewTrayIfNone() {
    // The trays' windows shown without a tray (the last one was closed):
    // a new tray is made once the switch is over, as New makes it. Not
    // before the start-up has opened its own tray, nor while a queued job
    // is edited (its tray is the server's to give).
    if (!m_pStudio->m_bStarted || m_pStudio->m_bEditJob || m_pStudio->GetStudioDoc(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!IsJobManagerActive() && !m_pStudio->m_bEditJob && !m_pStudio->GetStudioDoc(true))
                ExecuteRibbonCommand(qxcmd::kFileNew);
        },
        Qt::QueuedConnection);
}

void CVarnoMainFrame::DropJobManager() {
    auto* jobs = qobject_cast<CJQFrame*>(m_pJobManager.data());
    if (!jobs)
        return;
    // A hidden job manager would go on asking the job queue server every
    // few seconds, put its job's progress and waiting words into the
    // trays' status bar and tell of a lost server over the user's tray
    // work: it goes with its category and is made anew when that comes
    // back, reading the queue afresh.
    jobs->SetClosing();
    // It is deleted once the loop is back; a new one may be active by then.
    jobs->onActive = nullptr;
    jobs->onProgress = nullptr;
    SetJobViewSource(nullptr);
    ShowJobWaiting(std::string());
    m_pJobManager = nullptr;
    GetMdiArea()->removeSubWindow(jobs);
    jobs->hide();
    jobs->deleteLater();
}

QMdiSubWindow* CVarnoMainFrame::MakeJobManagerFrame() {
    auto* frame = new CJQFrame(ReadJobStation(), m_pStudio->Options().sessionBus, ReadUseLocal());
    m_pJobViewLink = std::make_unique<varno_main_frame::JobViewLink>(frame);
    // Its answers count while it is the active child.
    frame->onActive = [this](CJQFrame* active) {
        SetJobViewSource(active ? m_pJobViewLink.get() : nullptr);
    };
    // Edit: the tray the server gave opens editing the job.
    frame->onOpenTray = [this](int job, const std::string& path) {
        m_pStudio->OpenJobForEdit(job, path);
    };
    // The job toolbars' buttons are the ribbon's.
    frame->ribbonButton = [this](int id) {
        RibbonButtonLook look;
        if (m_pRibbonWidget)
            for (QWidget* w : m_pRibbonWidget->WidgetsOf(id))
                if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                    look.text = button->text();
                    look.icon = button->icon();
                    break;
                }
        return look;
    };
    // A status with another number of containers: the station's material
    // applied again, and the containers follow the station as it then is.
    frame->Manager().onReapplyResin = [this](int jobMode, JobStation& station) {
        m_pStudioRibbon->SetCurrentResin({}, jobMode);
        station = ReadJobStation();
    };
    frame->onAbout = [this] { m_pStudio->OnAppAbout(); };
    frame->onProgress = [this](const StatusProgress& progress) {
        EnableProgress(progress.shown, false);
        if (progress.shown)
            SetProgress(progress.percent, progress.text);
        // A job being prepared speaks for itself; otherwise the head job
        // that waits for the printer says so.
        ShowJobWaiting(progress.shown ? std::string() : progress.waiting);
    };
    GetMdiArea()->addSubWindow(frame);
    frame->StartRefresh();
    MapJobManagerCommands();
    return frame;
}

void CVarnoMainFrame::MapJobManagerCommands() {
    // Mapped with the first job manager and kept: each later one is reached
    // through m_pJobManager.
    if (m_bJobCommandsMapped)
        return;
    m_bJobCommandsMapped = true;
    // Its commands while its category shows it.
    for (int id : CJQFrame::Commands())
        MapCommand(
            id,
            [this](int command) {
                if (auto* jobs = qobject_cast<CJQFrame*>(m_pJobManager.data()))
                    if (IsJobManagerActive())
                        jobs->OnCmdMsg(command);
            },
            [this](CQCmdUI& ui) {
                auto* jobs = qobject_cast<CJQFrame*>(m_pJobManager.data());
                if (jobs && IsJobManagerActive())
                    jobs->UpdateCommand(ui);
                else
                    ui.Enable(false);
            });
    // About while the job manager shows: the printer's server's own about
    // window when the window reaches that server, else the program's about
    // box, which it is in every other category too.
    MapCommand(studio_cmd::kAppAbout, [this](int command) {
        auto* jobs = qobject_cast<CJQFrame*>(m_pJobManager.data());
        if (jobs && IsJobManagerActive())
            jobs->OnCmdMsg(command);
        else
            m_pStudio->OnAppAbout();
    });
}

QDockWidget* CVarnoMainFrame::TreePane() const {
    return m_pTasksPane;
}

bool CVarnoMainFrame::IsJobManagerActive() const {
    const CVxRibbonCategory* c = m_Ribbon.GetCategory(m_Ribbon.GetActiveCategory());
    return c && c->data == studio_cmd::kJobManagerCategory;
}

void CVarnoMainFrame::GetJobViewValue(int item, JobViewRequest& request) const {
    if (m_pJobViews && m_pJobManager && GetMdiArea()->activeSubWindow() == m_pJobManager)
        m_pJobViews->GetViewValue(item, request);
}

void CVarnoMainFrame::OnApplicationLook(int id) {
    m_nAppLook = id;
    if (const RibbonLook* look = FindRibbonLook(id)) {
        VxSetProfileInt("Config", "VisualStyle", look->visualStyle);
        QApplication::setPalette(RibbonLookPalette(id));
    }
    CVxProfile().SetInt(varno_main_frame::kLookSection, varno_main_frame::kLookKey, m_nAppLook);
    OnVisualStyleChanged();
    UpdateRibbon();
}

void CVarnoMainFrame::OnSimpleLook() {
    // The plain look first: dialogs take its colour from then on.
    QApplication::setPalette(RibbonLookPalette(kSimpleLook));
    OnVisualStyleChanged();
}

void CVarnoMainFrame::OnVisualStyleChanged() {
    CQRenderMainFrame::OnVisualStyleChanged();
    ApplyBackgroundColor();
    // Every dialog of the station opens in the colour of the look
    // (0x00BBGGRR, as the dialogs read it).
    const QColor face = QApplication::palette().color(QPalette::Window);
    VxSetProfileInt(
        "Config", "DialogBck",
        int(uint32_t(face.red()) | uint32_t(face.green()) << 8 | uint32_t(face.blue()) << 16));
    // The tray's models take their colours again and the views the
    // background of the look. Showing the tray anew changes nothing in it:
    // no undo step, no question at close.
    if (CStudioTrayDoc* doc = m_pStudio->GetStudioDoc(false))
        if (QxNode* top = doc->GetScene().GetFirstTopNode()) {
            QxScene& scene = doc->GetScene();
            QxUndoPause pause(&scene);
            scene.BeginSilent();
            SetNodeDfltColor(top, true);
            scene.EndSilent();
            doc->UpdateAllViews();
        }
    CQRenderView::ResetAllViews(255);
}

void CVarnoMainFrame::ApplyBackgroundColor() {
    // Each look keeps its own background: [VxBackground] "Style<look + 1>"
    // of "VxStudio.ini" ("r,g,b;r,g,b", the top and bottom colours), written
    // by Define Colors; a look without one keeps the background it has.
    const std::string key =
        "Style" + std::to_string(VxGetProfileInt("Config", "VisualStyle", 0) + 1);
    const std::string text = VxGetProfileString("VxBackground", key.c_str(), "");
    if (!text.empty())
        bVxSetBkColor(text.c_str());
}

void CVarnoMainFrame::OnRibbonCustomize() {
    // An element's name in the lists: the list rule over its caption and
    // its secondary text (its tool tip).
    auto entry = [this](int id) {
        RibbonCommandEntry e;
        e.id = id;
        const std::vector<CVxRibbonElement*> all = m_Ribbon.FindAll(id);
        if (!all.empty()) {
            e.name = RibbonListName(all.front()->text, all.front()->tooltip);
            // The name as it reads: no key tip after its line break.
            e.name = e.name.substr(0, e.name.find('\n'));
        } else
            e.name = OnToolTipText(id).toStdString();
        e.picture = m_pRibbonWidget->CopyPicture(id);
        return e;
    };
    RibbonCommandCategory popular{"Popular Commands", {}};
    for (int id : varno_main_frame::kPopularCommands)
        popular.commands.push_back(entry(id));
    RibbonCommandCategory hidden{"Commands not in the Ribbon", {}};
    for (int id : m_pRibbonWidget->HiddenCommands())
        hidden.commands.push_back(entry(id));
    std::vector<RibbonCommandEntry> toolbar;
    for (int id : m_pRibbonWidget->QuickAccessCommands())
        toolbar.push_back(entry(id));
    CMyRibbonCustomizePropertyPage dialog({popular, hidden}, toolbar, this);
    if (dialog.exec() == QDialog::Accepted)
        m_pRibbonWidget->SetQuickAccessCommands(dialog.GetToolbar());
}

void CVarnoMainFrame::SetMessageText(const std::string& text) {
    SetPaneText(kPaneMessage, QString::fromStdString(text));
}

void CVarnoMainFrame::EmphasizeStatusPane(bool on) {
    QLabel* pane = GetStatusPane(kPaneModels);
    if (!pane || pane->property("emphasized").toBool() == on)
        return;
    pane->setProperty("emphasized", on);
    pane->setStyleSheet(on ? "color: rgb(255, 0, 0);" : QString());
    pane->setMinimumWidth(on ? 150 : 100);
}

QString CVarnoMainFrame::GetStatusPaneText(int pane) const {
    QLabel* label = GetStatusPane(pane);
    return label ? label->text() : QString();
}

void CVarnoMainFrame::ShowServerState() {
    if (!m_pStudio->IsServerAvailable())
        SetMessageText(studio_cmd::kNoServerText);
    else if (m_pStudio->m_bDemoMode)
        SetMessageText(studio_cmd::kNoPrinterText);
}

void CVarnoMainFrame::ShowEstimate(const TrayEstimate& e) {
    VxEstimateFigures figures;
    figures.modelMg = float((e.modelGrams[0] + e.modelGrams[1] + e.modelGrams[2]) * 1000);
    figures.supportMg = float(e.supportGrams * 1000);
    figures.timeS = e.timeS;
    figures.sizeKb = e.sizeKb;
    figures.triangles = e.triangles;
    // The tray's size and triangles beside the estimate's summary (the
    // message pane keeps that).
    SetPaneText(kPaneProgress, QString::fromStdString(m_pStudioRibbon->ShowEstimate(
                                   m_pStudio->GetStudioDoc(true), figures)));
    const int minutes = (e.timeS + 59) / 60;
    SetMessageText(QString("Build time %1:%2  Model %3 g  Support %4 g")
                       .arg(minutes / 60)
                       .arg(minutes % 60, 2, 10, QChar('0'))
                       .arg(e.modelGrams[0] + e.modelGrams[1] + e.modelGrams[2], 0, 'f', 1)
                       .arg(e.supportGrams, 0, 'f', 1)
                       .toStdString());
}

void CVarnoMainFrame::ResetTrayTexts(bool opened) {
    SetPaneText(kPaneProgress, QString());
    if (opened && !m_bProgressShown) {
        SetMessageText("Ready");
        ShowServerState();
    }
}

void CVarnoMainFrame::UpdateSelectionInfo() {
    m_pStudioRibbon->UpdateSelection(m_pStudio->GetStudioDoc(false));
    m_Ribbon.Notify(CVxRibbonBar::Change::State);
}

std::string CVarnoMainFrame::FilledKey(const CStudioTrayDoc* doc) {
    // A tray without a file yet (a new one) is known by its title: each
    // new tray has a title of its own.
    return doc->GetPathName() + '\n' + doc->GetTitle();
}

void CVarnoMainFrame::FillMaterialCombos() {
    CStudioTrayDoc* doc = m_pStudio->GetStudioDoc(true);
    if (!doc)
        return;
    m_sFilledFor = FilledKey(doc);
    m_pStudioRibbon->FillMaterialCombos(doc);
}

void CVarnoMainFrame::PrepareTrayView() {
    QMdiSubWindow* active = GetMdiArea()->activeSubWindow();
    if (!active)
        return;
    // The tray's window fills the area for good: its title bar offers no
    // menu, no minimise, maximise or close (the tray goes by New, Open or
    // the File menu's Close, which ask about its changes).
    const Qt::WindowFlags bare = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (active->windowFlags() != bare) {
        active->setWindowFlags(bare);
        active->showMaximized();
    }
    m_pStudioRibbon->Layout().PrepareTrayView(m_Ribbon, eVxGetSelectMode());
    ShowPaneSet(CVxStudioRibbon::kTrayData);
}

void CVarnoMainFrame::UpdateSelectModeButtons(bool planeMode) {
    m_pStudioRibbon->Layout().UpdateSelectModeButtons(m_Ribbon, planeMode, eVxGetSelectMode());
}

void CVarnoMainFrame::UpdateLoadedMaterialsText() {
    setWindowTitle(QString::fromStdString(LoadedMaterialsCaption(LoadedMaterials())));
}

VxLoadedMaterials CVarnoMainFrame::LoadedMaterials() {
    const StationInfo station = ReadStationInfo();
    VxLoadedMaterials m;
    const auto loaded = [&](std::size_t i) {
        return i < station.loaded.size() ? m_pStudioRibbon->DisplayName(station.loaded[i])
                                         : std::string();
    };
    m.current = loaded(0);
    m.second = loaded(1);
    m.third = loaded(2);
    m.count = station.modelSlots;
    m.machineType = station.machineType;
    m.multiSupport = m_pStudioRibbon->Layout().Setup().multiSupport;
    m.support = station.support;
    m.printerModel = station.machineName;
    if (const CVxRibbonElement* support = m_Ribbon.FindElement(-1, 40104))
        m.supportEntry = support->SelectedText();
    return m;
}

std::string CVarnoMainFrame::AskImportFile(const std::string& kind) {
    const QString filter = kind == "AMF"   ? "AMF Files (*.amf);;All Files (*)"
                           : kind == "DXD" ? "DXD Files (*.sxd *.ortho);;All Files (*)"
                                           : "VRML Files (*.wrl *.wrz);;All Files (*)";
    QFileDialog dialog(this, QString("Import %1 Model").arg(QString::fromStdString(kind)), {},
                       filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    CStudioDialogs::MarkText(&dialog, dialog.nameFilters().join('\n'));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}

void CVarnoMainFrame::OnImportPackedJob() {
    // Both kinds of packed job the program writes, or any file (a package
    // renamed by hand is still read by its content).
    QFileDialog dialog(this, "Import Packed Job", {});
    dialog.setNameFilters({"Varno Packed Files (*.vrnzf *.vzf)", "All Files (*)"});
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    CStudioDialogs::MarkText(&dialog, dialog.nameFilters().join('\n'));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        m_pStudio->OpenDocumentFile(dialog.selectedFiles().front().toStdString().c_str());
}

void CVarnoMainFrame::OnPrinterChanged() {
    // Another machine type needs the program started again; new materials
    // only new combos. Nothing here waits: the notice comes after the
    // station's files were written.
    // The station's machine record as its files now say.
    ReloadMainFrmVar();
    // The tray takes the printer's parameters again, also while the job
    // manager hides it: back in its category it is the printer's as it is.
    if (CStudioTrayDoc* doc = m_pStudio->GetStudioDoc(true); doc && doc->IsTrayFile())
        doc->UpdateMachineParams(0);
    if (ReadStationInfo().machineType != m_pStudio->MachineType()) {
        m_pStudio->RestartForMachineChange();
        return;
    }
    FillMaterialCombos();
    if (auto* jobs = qobject_cast<CJQFrame*>(m_pJobManager.data()))
        jobs->UpdateResinControls(ReadJobStation());
}

QStringList CVarnoMainFrame::JobManagerTexts() const {
    auto* jobs = qobject_cast<CJQFrame*>(m_pJobManager.data());
    if (!jobs)
        return {};
    QStringList out;
    const std::pair<const char*, QTreeWidget*> lists[] = {{"queue", jobs->QueueForm()},
                                                          {"history", jobs->HistoryForm()}};
    for (const auto& [name, list] : lists) {
        for (int row = 0; list && row < list->topLevelItemCount(); ++row) {
            QStringList cells{QString(name)};
            const QTreeWidgetItem* item = list->topLevelItem(row);
            for (int c = 0; c < list->columnCount(); ++c)
                cells << item->text(c);
            out << cells.join('\t');
        }
    }
    const CJobTextPanel* panels[] = {jobs->DataForm(),
                                     jobs->TaskPane() ? jobs->TaskPane()->Consumption() : nullptr};
    for (const CJobTextPanel* panel : panels)
        for (int id = 0; panel && id <= 41000; ++id)
            if (const QLabel* label = panel->Text(id))
                out << QString("%1\t%2").arg(id).arg(label->text());
    return out;
}

QStringList CVarnoMainFrame::ClickJobRow(int jobId, bool right) {
    auto* jobs = qobject_cast<CJQFrame*>(m_pJobManager.data());
    if (!jobs)
        return {};
    CJobRosterForm* list = jobs->QueueForm();
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (list->JobIdAt(row) != jobId)
            continue;
        const QPoint at = list->visualItemRect(list->topLevelItem(row)).center();
        const Qt::MouseButton button = right ? Qt::RightButton : Qt::LeftButton;
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, list->viewport()->mapToGlobal(at), button,
                          type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(list->viewport(), &e);
        }
        break;
    }
    QStringList buttons;
    if (CMyMFCRibbonMiniToolBar* toolbar = jobs->JobToolbar())
        for (int id : toolbar->Commands())
            if (QToolButton* b = toolbar->Button(id))
                buttons << QString("%1 %2%3").arg(id).arg(b->text()).arg(
                    b->icon().isNull() ? "" : " picture");
    return buttons;
}

bool CVarnoMainFrame::PressJobToolbar(int id) {
    auto* jobs = qobject_cast<CJQFrame*>(m_pJobManager.data());
    CMyMFCRibbonMiniToolBar* toolbar = jobs ? jobs->JobToolbar() : nullptr;
    QToolButton* button = toolbar ? toolbar->Button(id) : nullptr;
    if (!button || !button->isEnabled())
        return false;
    button->click();
    return true;
}

void CVarnoMainFrame::OnRestarting() {
    if (auto* jobs = qobject_cast<CJQFrame*>(m_pJobManager.data()))
        jobs->SetRestarting(true);
}

void CVarnoMainFrame::closeEvent(QCloseEvent* event) {
    if (CStudioTrayDoc::EngineJobRunning()) {
        // The work is stopped, not waited for: the window closes as soon
        // as the engine has let go of its tray (its thread ends within a
        // model's step), and the command that started it leaves the tray
        // as it was.
        if (!CStudioTrayDoc::EngineStopRequested())
            OnStopBuild();
        event->ignore();
        QTimer::singleShot(50, this, [this] { close(); });
        return;
    }
    CQRenderMainFrame::closeEvent(event);
    if (event->isAccepted() && m_pTimer)
        m_pTimer->stop();
    // Nothing is read for the job manager once the window closes.
    if (event->isAccepted())
        if (auto* jobs = qobject_cast<CJQFrame*>(m_pJobManager.data()))
            jobs->SetClosing();
}

void CVarnoMainFrame::ShowPopupMessage(int dialog, const QPoint& at, const QString& caption) {
    if (!CMyPopupDlg::AlertLines(dialog).text)
        return;
    auto* alert = new CMyPopupDlg(dialog, caption, this);
    alert->ShowAt(at);
    m_pAlert = alert;
    m_ShownAlerts.append(QString::number(dialog) + ' ' + alert->Text());
}

QPoint CVarnoMainFrame::ElementCorner(int id) const {
    if (!m_pRibbonWidget)
        return mapToGlobal(QPoint(width(), 0));
    for (QWidget* w : m_pRibbonWidget->WidgetsOf(id))
        if (w->isVisibleTo(m_pRibbonWidget))
            return w->mapToGlobal(QPoint(0, 0));
    return m_pRibbonWidget->mapToGlobal(
        QPoint(m_pRibbonWidget->width(), m_pRibbonWidget->height()));
}

void CVarnoMainFrame::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_pStudio &&
        m_pStudio->IsMainWindowDisabled())
        TwoDFocus();
    CQRenderMainFrame::changeEvent(event);
}

bool CVarnoMainFrame::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    auto* view = qobject_cast<CQRenderView*>(watched);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (!view || mouse->button() != Qt::LeftButton || view->window() != this)
        return false;
    // A new click takes the old tool bar away; its release, once the view
    // has picked, brings the new one.
    if (type == QEvent::MouseButtonPress) {
        if (m_pMiniToolBar)
            m_pMiniToolBar->close();
        return false;
    }
    const QPoint point = mouse->position().toPoint();
    QTimer::singleShot(0, view, [this, view, point] { ShowMiniToolBar(view, point); });
    return false;
}

void CVarnoMainFrame::ShowMiniToolBar(CQRenderView* view, const QPoint& point, bool withMenu) {
    CStudioTrayDoc* doc = m_pStudio->GetStudioDoc(false);
    if (!doc || !view || view->GetManipulator() != CQRenderView::kManipulateOff)
        return;
    m_pClickView = view;
    if (point != QPoint(0, 0))
        m_LastClick = point;
    std::vector<int> ids;
    if (VxGetPlaneAlignmentMode(static_cast<CDocument*>(doc))) {
        ids.assign(std::begin(varno_main_frame::kMiniPlane),
                   std::end(varno_main_frame::kMiniPlane));
    } else {
        const QxScene& scene = doc->GetScene();
        QxNode* node = scene.GetActiveSelectedNode();
        if (!node)
            node = scene.GetFirstSelectedNode();
        if (!node || !bVxIsObjectNode(node, true))
            return;
        if (bVxGetMultiMaterialMode())
            ids.assign(std::begin(varno_main_frame::kMiniMulti),
                       std::end(varno_main_frame::kMiniMulti));
        else
            ids.assign(std::begin(varno_main_frame::kMiniSingle),
                       std::end(varno_main_frame::kMiniSingle));
    }
    auto look = [this](int id) { return CommandLook(id); };
    auto state = [this](int id) {
        CQCmdUI ui;
        ui.id = id;
        if (!UpdateCommand(ui))
            ui.enabled = ui.checked = false;
        return ui;
    };
    if (m_pMiniToolBar)
        m_pMiniToolBar->close();
    m_pMiniToolBar = new CMyMFCRibbonMiniToolBar(
        ids, look, [&state](int id) { return state(id).enabled; },
        [this](int id) {
            const bool reopen = std::find(std::begin(varno_main_frame::kMiniReopen),
                                          std::end(varno_main_frame::kMiniReopen),
                                          id) != std::end(varno_main_frame::kMiniReopen);
            ExecuteRibbonCommand(id);
            if (reopen && m_pClickView)
                ShowMiniToolBar(m_pClickView, QPoint(0, 0));
        },
        [&state](int id) { return state(id).checked; });
    if (withMenu) {
        QMenu* menu = MakeModelMenu(this);
        // The popup carries the tool bar: it is found by the tool bar's title.
        menu->setWindowTitle(CMyMFCRibbonMiniToolBar::kTitle);
        m_pMiniToolBar->ShowWithMenu(view->mapToGlobal(m_LastClick), menu);
        return;
    }
    m_pMiniToolBar->ShowOver(this, view->mapToGlobal(m_LastClick));
}

RibbonButtonLook CVarnoMainFrame::CommandLook(int id) {
    RibbonButtonLook l;
    const std::vector<CVxRibbonElement*> elements = m_Ribbon.FindAll(id);
    l.text = elements.empty() || elements.front()->text.empty()
                 ? OnToolTipText(id)
                 : QString::fromStdString(elements.front()->text);
    // A material combo without a label shows its material.
    if (l.text.isEmpty() && !elements.empty())
        l.text = QString::fromStdString(elements.front()->SelectedText());
    if (l.text.isEmpty() && id == 40012)
        l.text = "Select Material";
    return l;
}

QMenu* CVarnoMainFrame::MakeModelMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    std::vector<int> ids(std::begin(varno_main_frame::kModelMenu),
                         std::end(varno_main_frame::kModelMenu));
    // Hiding and showing models belongs to the multi-material mode; the
    // toolkit's object properties to stations set up with samples.
    if (bVxGetMultiMaterialMode())
        ids.insert(ids.end(), {0, studio_cmd::kHide, studio_cmd::kHideOthers, studio_cmd::kShowAll,
                               studio_cmd::kShowGroup});
    if (VxGetProfileInt("Quintrel", "WithSamples", 0) != 0)
        ids.insert(ids.end(), {0, studio_cmd::kProperties});
    for (int id : ids) {
        if (id == 0) {
            menu->addSeparator();
            continue;
        }
        // The element's text without its key tip line; the models' own
        // menu names those no element shows.
        QString text = CommandLook(id).text.section('\n', 0, 0);
        if (text.isEmpty())
            for (const auto& [known, name] : varno_main_frame::kModelMenuTexts)
                if (known == id)
                    text = name;
        QAction* action = menu->addAction(text);
        action->setData(id);
        // The command runs once the menu is gone: its questions are windows
        // of their own.
        connect(action, &QAction::triggered, this, [this, id] {
            QTimer::singleShot(0, this, [this, id] { ExecuteRibbonCommand(id); });
        });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* action : menu->actions())
            if (const int id = action->data().toInt()) {
                CQCmdUI ui;
                ui.id = id;
                action->setEnabled(UpdateCommand(ui) && ui.enabled);
            }
    });
    return menu;
}
