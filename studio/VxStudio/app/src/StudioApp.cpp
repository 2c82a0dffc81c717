#include "StudioApp.h"
#include "AboutTabDlg.h"
#include "ClientNotices.h"

#include "ColorLegend.h"
#include "ModelFileDialogs.h"
#include "MyPopupDlg.h"
#include "RibonAutomate.h"
#include "ShadowMonitor.h"
#include "StudioCommands.h"
#include "StudioRibbon.h"
#include "StudioTrayDoc.h"
#include "StudioWindowState.h"
#include "VarnoMainFrame.h"

#include "VxJQClient/JobRosterClient.h"
#include "VxJQClient/LoclJQnClient.h"

#include "LayerSection/LayerSection.h"
#include "LayerSectionUi/TestFrame.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "VxGen/VxModes.h"
#include "VxGen/VxProfile.h"
#include "VxProperiesLink/VxProperiesLink.h"
#include "VxRibbon/TrayMaterials.h"
#include "VxRibbonUi/MyRibbonBar.h"
#include "VxStudio/StudioMessages.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "qw3dview/QxViewCommands.h"
#include "qwgenapp/CQCommandIds.h"
#include "qwgenapp/CQModelFileDialog.h"
#include "qwgenapp/CQRenderChildFrame.h"
#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxNode.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace studio_app {

CVarnoStudioApp* g_pApp = nullptr;

// A file filter as the settings write it ("Trays (*.vrntf)|*.vrntf|All
// Files (*.*)|*.*||": descriptions and patterns by turns) as the dialog's
// name filters; a text without "|" is taken as name filters apart by ";;".
QStringList NameFilters(const std::string& mask) {
    const QString text = QString::fromStdString(mask).trimmed();
    if (text.isEmpty())
        return {};
    if (!text.contains('|'))
        return text.split(";;", Qt::SkipEmptyParts);
    QStringList parts = text.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        const QString patterns =
            parts[i + 1].split(';', Qt::SkipEmptyParts).replaceInStrings(" ", "").join(' ');
        if (description.isEmpty() || patterns.isEmpty())
            continue;
        // The dialog takes the patterns from the last parentheses.
        if (description.endsWith(')') && description.contains('('))
            description = description.left(description.lastIndexOf('(')).trimmed();
        out << description + " (" + patterns + ")";
    }
    return out;
}

// A tray window maximised shows one view: the layout of several views goes
// (the active view stays), as a view of a layout brought to the whole area.
class CSingleViewOnMaximize : public QObject {
public:
    explicit CSingleViewOnMaximize(CQRenderChildFrame* frame)
        : QObject(frame), m_pFrame(frame), m_bMaximized(frame->isMaximized()) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_pFrame || event->type() != QEvent::WindowStateChange)
            return false;
        // Only the step to maximised counts: a maximised window also gets
        // state changes as it is activated, shown or hidden, which must
        // leave its layout as it is.
        const bool was = m_bMaximized;
        m_bMaximized = m_pFrame->isMaximized();
        if (!was && m_bMaximized && m_pFrame->isVisible() && m_pFrame->GetViews().size() > 1)
            // After the state change: the views go outside its handling.
            QTimer::singleShot(0, m_pFrame, [frame = m_pFrame] {
                if (frame->isMaximized() && frame->GetViews().size() > 1)
                    if (CQRenderDoc* doc = frame->GetDocument())
                        doc->LoadLayout("1View");
            });
        return false;
    }

private:
    CQRenderChildFrame* m_pFrame;
    bool m_bMaximized;
};

// A tray window: its views, with the zooms and standard views enabled only
// while the tray holds models.
CQrMDIChildWnd* MakeTrayFrame(CQRenderDoc* doc) {
    // VARNO_VIEW_RENDERER=software keeps the view off OpenGL (the test of
    // the OpenGL picture draws both).
    const bool software = qgetenv("VARNO_VIEW_RENDERER") == "software";
    auto* frame = new CQRenderChildFrame(doc, software ? CQRenderView::kRendererSoftware
                                                       : CQRenderView::kRendererAuto);
    auto run = [frame](int id) {
        if (CQRenderView* view = frame->GetActiveView())
            view->OnViewCommand(id);
    };
    // The tray is asked through the frame: a closed frame waiting for its
    // deferred delete has let go of its document, which is gone.
    auto hasModels = [frame](CQCmdUI& ui) {
        const auto* tray = dynamic_cast<const CStudioTrayDoc*>(frame->GetDocument());
        ui.Enable(tray && !tray->IsEmptyTray());
    };
    // In place of the frame's own mappings: the same commands, on only
    // while the tray holds models.
    CQCmdTarget* views = frame->GetViewTarget();
    views->RemapCommand(qxview::kZoomTray, run, hasModels, qxview::kZoomObject);
    // Zoom By Rectangle keeps its check while it waits for the drag.
    views->RemapCommand(qxview::kZoomRectangle, run, [frame, hasModels](CQCmdUI& ui) {
        hasModels(ui);
        CQRenderView* view = frame->GetActiveView();
        ui.SetCheck(view && view->IsCommandChecked(qxview::kZoomRectangle));
    });
    views->RemapCommand(qxview::kViewFirst, run, hasModels, qxview::kViewLast);
    views->MapCommand(studio_cmd::kDrawItems, run);
    frame->installEventFilter(new CSingleViewOnMaximize(frame));
    return frame;
}

bool EndsWithNoCase(const std::string& s, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

} // namespace studio_app

CVarnoStudioApp* GetStudioApp() {
    return studio_app::g_pApp;
}

void CVxCommandLineInfo::ParseParam(const char* param, bool isFlag, bool) {
    if (m_bJobIDNext) {
        m_bJobIDNext = false;
        // The word after the switch is the job number, wherever the switch
        // stands; a switch in its place leaves the number 0 and counts as
        // itself.
        if (!isFlag) {
            // Read whole: "12x" or a number past an int is no job number,
            // and the command line is refused rather than a wrong job
            // edited.
            char* end = nullptr;
            errno = 0;
            const long job = std::strtol(param, &end, 10);
            if (end == param || *end != '\0' || errno == ERANGE || job < INT_MIN || job > INT_MAX)
                m_bInvalid = true;
            else
                m_nJobID = int(job);
            return;
        }
    }
    m_bJobIDNext = isFlag && strcasecmp(param, "jobID") == 0;
    if (!m_bEdit)
        m_bEdit = isFlag && strcasecmp(param, "edit") == 0;
    if (isFlag && strcasecmp(param, "slc") == 0)
        m_bSlc = true;
    if (!isFlag && m_strFileName.empty())
        m_strFileName = param;
}

CVarnoStudioApp::CVarnoStudioApp(StudioOptions options) : m_Options(std::move(options)) {
    studio_app::g_pApp = this;
    auto dialogs = std::make_unique<CStudioDialogs>([this]() -> QWidget* { return m_pFrame.get(); },
                                                    [this](int percent, const std::string& text) {
                                                        if (m_pFrame)
                                                            m_pFrame->SetProgress(percent, text);
                                                    });
    m_pDialogs = dialogs.get();
    // The core's material alerts come up under the tray's first material
    // combo, like the ribbon's own.
    dialogs->SetAlert([this](int id) {
        if (id == studio::msg::kMaterialsNotTogether && m_bMakingTray)
            m_bMaterialWarning = true;
        if (!m_pFrame || !CMyPopupDlg::AlertLines(id).text)
            return false;
        m_pFrame->ShowPopupMessage(id, m_pFrame->ElementCorner(CVxTrayMaterials::kSingle),
                                   CVarnoMainFrame::kWarningCaption);
        return true;
    });
    // The ribbon's build-mode group follows the printer's parameters: one
    // mode for the material alone offers no choice. Another machine type
    // starts the program again.
    dialogs->SetMachineHooks(
        [this](bool oneMode) {
            if (m_pFrame && m_pFrame->StudioRibbon())
                m_pFrame->StudioRibbon()->Layout().UpdateModeGroup(m_pFrame->Ribbon(), oneMode);
        },
        [this](int, int) {
            if (!m_bStarted)
                return false;
            RestartForMachineChange();
            return true;
        });
    // The imported object whose materials the tray's do not match offers
    // the help on what can be done with it.
    dialogs->SetHelp([this](int id, bool open) {
        if (id != studio::msg::kPackageMaterialsMismatch)
            return false;
        if (open)
            OpenHelpFile(QCoreApplication::applicationDirPath() +
                         "/Varno Studio Help/Material Mismatch.html");
        return true;
    });
    // The framework's prompts are the same boxes; the application keeps
    // them, this object uses them.
    struct Forward : ICQPrompts {
        CStudioDialogs* d;
        explicit Forward(CStudioDialogs* dialogs) : d(dialogs) {}
        Answer AskSaveChanges(const std::string& t) override { return d->AskSaveChanges(t); }
        std::string SaveFileName(const std::string& p) override { return d->SaveFileName(p); }
        void Report(const std::string& text) override { d->Report(text); }
    };
    SetPrompts(std::make_unique<Forward>(dialogs.get()));
    m_pOwnedDialogs = std::move(dialogs);
}

CVarnoStudioApp::~CVarnoStudioApp() {
    if (studio_app::g_pApp == this)
        studio_app::g_pApp = nullptr;
}

IJobServer* CVarnoStudioApp::JobServer() {
    return m_pServer.get();
}

bool CVarnoStudioApp::LookUpServer() {
    m_bServerAvailable = m_pServer && m_pServer->IsAvailable();
    return m_bServerAvailable;
}

bool CVarnoStudioApp::InitInstance() {
    m_bBusy = false;
    m_bStarted = false;
    if (!CQRenderWinApp::InitInstance() || !QxWinApp::InitInstance(9))
        return false;
    // The ribbon's tips show the commands' descriptions unless the station
    // turned them off.
    m_bShowTipDescription = VxGetProfileInt("Config", "Show ToolTip Description", 1) != 0;
    // The job queue: the printer's server, or the station's client program
    // when the station says so or only it answers. Start all the same when
    // none answers; trays can be prepared and Build waits for the server.
    m_pServer = ChooseJobServer(m_Options.sessionBus);
    LookUpServer();
    if (dynamic_cast<CLoclJQnClient*>(m_pServer.get()))
        m_pClientNotices = std::make_unique<CClientNotices>(
            QDBusConnection::sessionBus(),
            [this](int id, const std::string& text) { Dialogs().Message(id, text); });
    if (!ClientProgramReady())
        return false;
    m_nMachineType = ReadStationInfo().machineType;
    TakeStationMaterialMode();
    AddDocTemplates(kTrayTemplate, std::make_unique<CQDocTemplate>(
                                       kTrayTemplate,
                                       [this](CQRenderWinApp*) -> std::unique_ptr<CQRenderDoc> {
                                           return std::make_unique<CStudioTrayDoc>(this);
                                       },
                                       [](CQRenderDoc* doc) -> CQrMDIChildWnd* {
                                           return studio_app::MakeTrayFrame(doc);
                                       }));
    WriteModelTypeSwitches();
    eVxSetAutoLayoutMode(1);
    // Every run starts as its trays are shown: the model tree's icons by
    // material (the trays are coloured by material when they open, whatever
    // colour mode the last run ended in), and whole groups selected.
    VxSetProfileInt("VxOptions", "UseMaterialIcons", 2);
    eVxSetSelectMode(1);
    MapAppCommands();
    m_pFrame = std::make_unique<CVarnoMainFrame>(this);
    SetMainFrame(m_pFrame.get());
    if (m_pFrame->OnCreate() != 0 || !m_pFrame->InitFrame())
        return false;
    m_pFrame->resize(1200, 860);
    if (m_pFrame->RibbonWidget())
        m_pFrame->RibbonWidget()->SetShowTipDescriptions(m_bShowTipDescription);
    // The keys, the window's place from the last run and the work modes.
    (new CStudioWindowState(this))->ApplySavedPlacement();
    if (!StartAutomation())
        std::fprintf(stderr, "VxStudio: another instance owns %s: this one is not automated\n",
                     CRibonAutomate::kService);
    // After the automation, so that whoever drives the program answers
    // these boxes: the display's warning, a plug-in found missing, the
    // question whether to connect.
    WarnOfShallowDisplay();
    InitPlugins();
    if (!ConnectClientProgram())
        return false;
    m_pFrame->ActivateCategoryByData(studio_cmd::kTrayCategory);
    m_pFrame->ShowServerState();
    // A start for the automation object's caller ends here: the frame
    // exists, hidden, and no tray is made.
    if (m_Options.automation) {
        m_pFrame->UpdateRibbon();
        m_bStarted = true;
        return true;
    }
    if (!ProcessCommandLine())
        return false;
    // Connect is the client program's: with the printer's server there is
    // none to make.
    if (dynamic_cast<CJobRosterClient*>(m_pServer.get()))
        UnmapCommand(studio_cmd::kConnect);
    if (!CommandMapsSound())
        return false;
    if (m_Options.showWindow)
        m_pFrame->show();
    m_pFrame->UpdateRibbon();
    m_bStarted = true;
    return true;
}

void CVarnoStudioApp::WriteModelTypeSwitches() {
    // Which model file types the toolkit opens, saves, inserts and packs
    // (the advanced mode offers STL and the model packages); trays are
    // written as text, uncompressed.
    const int advanced = bVxGetAdvancedMode() != 0 ? 1 : 0;
    const CVxProfile types("${QR_ROOT}/Sysdef/QrModel.dat");
    const struct {
        const char* section;
        const char* key;
        int value;
    } switches[] = {
        {"VRNTF", "Binary", 0},        {"VRNTF", "Compress", 0},
        {"VTF", "Binary", 0},          {"VTF", "Compress", 0},
        {"VRNDF", "Binary", advanced}, {"VRNDF", "Compress", advanced},
        {"VRNDF", "Open", advanced},   {"STL", "Open", advanced},
        {"STL", "Save", advanced},     {"VRNCF", "Save", 0},
        {"VRNCF", "Insert", 0},        {"VCF", "Save", 0},
        {"VCF", "Insert", 0},          {"VGF", "Insert", VxGetProfileInt("Quintrel", "UseVGF", 0)},
    };
    for (const auto& s : switches)
        types.SetInt(s.section, s.key, s.value);
}

void CVarnoStudioApp::TakeStationMaterialMode() {
    // The mode is the station's, whatever an earlier run (or its Multi
    // Material command) left in the settings: a printer that mixes its
    // materials, or a station set up for several materials.
    m_bMultiMaterial = IsZMMachine(m_nMachineType, true) ||
                               VxGetProfileInt("Config", "Multi Material Mode", 0) != 0
                           ? 1
                           : 0;
    // The entity fields of the object properties show in multi-material
    // mode only.
    CVxProfile("${QR_ROOT}/Sysdef/Custom/VarnoStudio.cst")
        .SetInt("Entity:Fields", "Visible", m_bMultiMaterial ? 1 : -1);
    bVxSetMultiMaterialMode(m_bMultiMaterial);
}

void CVarnoStudioApp::WarnOfShallowDisplay() {
    // An ordinary X display has 24 bits of colour (its 32-bit visuals only
    // add alpha); fewer show the materials' colours banded.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && screen->depth() < kDisplayBits)
        Dialogs().Message(studio_cmd::kShallowDisplayId, studio_cmd::kShallowDisplayText);
}

bool CVarnoStudioApp::ClientProgramReady() {
    auto* local = dynamic_cast<CLoclJQnClient*>(m_pServer.get());
    if (!local || !m_bServerAvailable)
        return true;
    const JQReply update = local->GetInUpdate();
    return !update.reached || update.Int() == 0;
}

bool CVarnoStudioApp::ConnectClientProgram() {
    auto* local = dynamic_cast<CLoclJQnClient*>(m_pServer.get());
    if (!local || !m_bServerAvailable)
        return true;
    const auto connected = [local] {
        const JQReply reply = local->IsConnected();
        // A client that does not answer is not asked again and again.
        return !reply.reached || reply.Int() != 0;
    };
    while (!connected()) {
        local->Connect();
        if (connected())
            break;
        // A workstation without its printer has nothing to prepare trays
        // for: No ends the start.
        if (Dialogs().Question(studio_cmd::kConnectQuestionId, studio_cmd::kConnectQuestionText,
                               IStudioUi::kYesNo) != IStudioUi::kAnswerYes)
            return false;
    }
    const JQReply demo = local->IsDemoMode();
    m_bDemoMode = demo.reached && demo.Int() != 0;
    return true;
}

void CVarnoStudioApp::ConnectWithTray() {
    auto* local = dynamic_cast<CLoclJQnClient*>(m_pServer.get());
    if (!local || !GetStudioDoc(true))
        return;
    const JQReply reply = local->IsConnected();
    if (reply.reached && reply.Int() == 0)
        OnConnectPrinter();
}

void CVarnoStudioApp::OnConnectPrinter() {
    auto* client = dynamic_cast<CJQClientBase*>(m_pServer.get());
    // One choice at a time: a second request while the first waits would
    // ask the user twice.
    if (!client || !m_pFrame || m_bConnecting)
        return;
    // The user chooses in the job queue program's window, however long
    // that takes: this one goes on painting and answering, without taking
    // input meanwhile. The printer's mode is read once the choice is made.
    m_bConnecting = true;
    m_pFrame->setEnabled(false);
    client->ConnectAsync(m_pFrame.get(), [this](const JQReply&) {
        m_bConnecting = false;
        if (m_pClientNotices)
            m_pClientNotices->Rearm();
        if (auto* local = dynamic_cast<CLoclJQnClient*>(m_pServer.get())) {
            const JQReply demo = local->IsDemoMode();
            m_bDemoMode = demo.reached && demo.Int() != 0;
        }
        m_pFrame->setEnabled(true);
        m_pFrame->ShowServerState();
        m_pFrame->UpdateRibbon();
    });
}

bool CVarnoStudioApp::CommandMapsSound() const {
    // A command mapped twice on one target would have one handler win
    // silently: the program does not start with such a fault.
    std::vector<const CQCmdTarget*> targets{this, m_pFrame.get()};
    if (CStudioTrayDoc* doc = const_cast<CVarnoStudioApp*>(this)->GetStudioDoc(false)) {
        targets.push_back(doc);
        for (CQrMDIChildWnd* frame : doc->GetFrames()) {
            targets.push_back(frame);
            if (auto* child = dynamic_cast<CQRenderChildFrame*>(frame))
                targets.push_back(child->GetViewTarget());
        }
    }
    bool sound = true;
    for (const CQCmdTarget* target : targets)
        for (int id : target ? target->MappedTwice() : std::vector<int>{}) {
            std::fprintf(stderr, "VxStudio: command %d is mapped twice on %s\n", id,
                         target->GetTargetName().c_str());
            sound = false;
        }
    return sound;
}

bool CVarnoStudioApp::StartAutomation() {
    m_pAutomate = std::make_unique<CRibonAutomate>(this);
    m_bOwnsBusName = m_pAutomate->Register();
    return m_bOwnsBusName;
}

bool CVarnoStudioApp::OpenJobForEdit(int jobId, const std::string& path) {
    const bool wasEditing = m_bEditJob;
    m_bEditJob = true;
    m_nPendingEditJob = jobId;
    m_sPendingEditTray = path;
    CStudioTrayDoc* doc = dynamic_cast<CStudioTrayDoc*>(OpenDocumentFile(path.c_str()));
    const bool taken = m_nPendingEditJob == 0;
    m_nPendingEditJob = 0;
    m_sPendingEditTray.clear();
    if (doc && doc->IsEditing() && doc->EditJobId() == jobId) {
        // (A tray of an earlier edit, closed for this one, ended its own.)
        m_bEditJob = true;
        m_nEditJobID = jobId;
        doc->UpdateViews(CVarnoStudioDoc::kHintRedrawNow);
        // The tray's category, the job's tray shown.
        m_pFrame->PrepareTrayView();
        return true;
    }
    // Editing goes on only while an earlier edit's tray is still open.
    m_bEditJob = wasEditing && m_nEditJobID != 0;
    // No tray took the job (the user kept another tray open, or none was
    // made): it goes back to the server as it was; a tray that failed gave
    // it back itself.
    if (!taken)
        if (IJobServer* server = JobServer()) {
            // Confirmed without a new tray: back as it was (a cancel would
            // delete it).
            JobFigures unchanged;
            unchanged.jobType = 255;
            server->ConfirmEditedJob(jobId, unchanged);
        }
    return false;
}

void CVarnoStudioApp::EditEnded(int jobId) {
    if (m_nEditJobID != 0 && m_nEditJobID != jobId)
        return;
    m_bEditJob = false;
    m_nEditJobID = 0;
}

bool CVarnoStudioApp::ProcessCommandLine() {
    const CVxCommandLineInfo& cmd = m_Options.command;
    if (cmd.m_bEdit && cmd.m_nJobID > 0) {
        // The queued job is taken from the server and its tray opened.
        m_bEditJob = true;
        m_nPendingEditJob = cmd.m_nJobID;
        CQRenderDoc* doc = OpenDocumentFile(cmd.m_strFileName.c_str());
        m_nPendingEditJob = 0;
        if (!doc)
            m_bEditJob = false;
        else
            m_nEditJobID = cmd.m_nJobID;
        ConnectWithTray();
        return doc != nullptr;
    }
    if (cmd.m_bSlc) {
        OnFileNew();
        CStudioTrayDoc* doc = GetStudioDoc(true);
        ConnectWithTray();
        if (doc &&
            (QxScene::GetFileType(cmd.m_strFileName.c_str()) == QxScene::kFileModel ||
             studio_app::EndsWithNoCase(cmd.m_strFileName, ".slc")) &&
            doc->InsertFiles({cmd.m_strFileName}, 1) > 0)
            m_pFrame->ExecuteRibbonCommand(studio_cmd::kAutomaticPlacement);
        return doc != nullptr;
    }
    if (!cmd.m_strFileName.empty()) {
        if (!OpenDocumentFile(cmd.m_strFileName.c_str()))
            return false;
    } else {
        OnFileNew();
        if (!GetStudioDoc(true))
            return false;
    }
    ConnectWithTray();
    return true;
}

void CVarnoStudioApp::MapAppCommands() {
    // The application's New and Open take the place of the framework's.
    RemapCommand(qxcmd::kFileNew, [this](int) { OnFileNew(); });
    RemapCommand(qxcmd::kFileOpen, [this](int) { OnFileOpen(); });
    MapCommand(studio_cmd::kAppAbout, [this](int) { OnAppAbout(); });
    MapCommand(studio_cmd::kHelpTopics, [this](int) { OnHelpTopics(); });
    MapCommand(studio_cmd::kExitJobManager, [this](int) { OnExitJobManager(); });
    MapCommand(studio_cmd::kDefaultProperties, [this](int) { OnDefaultProperties(); });
    MapCommand(studio_cmd::kModelAccuracy, [this](int) { OnModelAccuracy(); });
    MapCommand(studio_cmd::kConnectPrinter, [this](int) { OnConnectPrinter(); });
    MapCommand(studio_cmd::kColorLegend, [this](int) { OnColorLegend(); });
    MapCommand(qxcmd::kAppExit, [this](int) {
        if (!m_pFrame)
            return;
        // A window never shown ends the program itself when it closes.
        const bool shown = m_pFrame->isVisible();
        if (m_pFrame->close() && !shown)
            QCoreApplication::quit();
    });
    MapStudioAppCommands();
}

CStudioTrayDoc* CVarnoStudioApp::GetStudioDoc(bool fallBack) {
    if (!m_pFrame)
        return nullptr;
    if (m_pFrame->IsJobManagerActive() && !fallBack)
        return nullptr;
    if (auto* doc = dynamic_cast<CStudioTrayDoc*>(m_pFrame->GetActiveDocument()))
        return doc;
    if (!fallBack)
        return nullptr;
    for (const auto& d : GetDocuments())
        if (auto* doc = dynamic_cast<CStudioTrayDoc*>(d.get()))
            return doc;
    return nullptr;
}

CQRenderDoc* CVarnoStudioApp::OpenDocumentFile(const char* path) {
    if (!m_bEditJob && m_pFrame)
        m_pFrame->ActivateCategoryByData(studio_cmd::kTrayCategory);
    // The user's changes are asked about first; the trays shown now close
    // only once what replaces them has been read, so a file that cannot be
    // opened leaves them as they were.
    std::vector<CQRenderDoc*> shown;
    for (const auto& d : GetDocuments())
        shown.push_back(d.get());
    for (CQRenderDoc* old : shown)
        if (!old->SaveModified())
            return nullptr;
    m_bBusy = true;
    // A new tray comes from the tray's template setting when it names one.
    const std::string kept = CQrDocInfo::m_sNewDocumentTemplate;
    if (const std::string newTemplate = GetDocTypeSetting("NewTemplate"); !newTemplate.empty())
        CQrDocInfo::m_sNewDocumentTemplate = newTemplate;
    CQRenderDoc* doc = CQRenderWinApp::OpenDocumentFile(path);
    m_bOpenFailed = doc == nullptr;
    // Without any tray left, a failed open after start-up leaves a new
    // empty one.
    if (!doc && shown.empty() && m_bStarted && path && *path)
        doc = CQRenderWinApp::OpenDocumentFile(nullptr);
    CQrDocInfo::m_sNewDocumentTemplate = kept;
    if (doc)
        for (CQRenderDoc* old : shown)
            if (old != doc)
                CloseDocument(old);
    m_bBusy = false;
    if (doc && m_pFrame) {
        m_pFrame->ResetTrayTexts(true);
        for (CQrMDIChildWnd* f : doc->GetFrames())
            f->showMaximized();
        if (!m_bEditJob)
            m_pFrame->PrepareTrayView();
        m_pFrame->FillMaterialCombos();
        m_pFrame->UpdateRibbon();
    }
    return doc;
}

void CVarnoStudioApp::OnFileNew() {
    OpenDocumentFile(nullptr);
    // The ribbon's build mode is the new tray's: a tray of the station's
    // different loaded materials is a multi-material job, its combos each
    // showing its slot's material; any other a job of the first material.
    CStudioTrayDoc* doc = GetStudioDoc(true);
    if (!doc || !m_pFrame || !m_pFrame->StudioRibbon() || !bVxGetMultiMaterialMode())
        return;
    const bool modified = doc->IsModified();
    {
        // The tray is as it was made: nothing for the user to undo or save.
        QxUndoPause pause(&doc->GetScene());
        m_pFrame->StudioRibbon()->Materials().SetJobType(doc->GetJobType() < 2 ? 1 : 3, true);
    }
    m_pFrame->FillMaterialCombos();
    doc->SetModifiedFlag(modified);
    m_pFrame->UpdateRibbon();
}

void CVarnoStudioApp::OnFileOpen() {
    if (m_pFrame)
        m_pFrame->ActivateCategoryByData(studio_cmd::kTrayCategory);
    // The open dialog without extents for trays; a filter text of the
    // settings' own form ("Desc|*.a|...||") replaces its filters.
    CVxModelFileOpenDialog dialog(m_pFrame.get());
    if (const std::string mask = GetDocTypeSetting("FileOpenMask");
        mask.find('|') != std::string::npos)
        if (const QStringList filters = studio_app::NameFilters(mask); !filters.isEmpty())
            dialog.setNameFilters(filters);
    CStudioDialogs::MarkText(&dialog, dialog.nameFilters().join('\n'));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const std::string path = dialog.GetPathName();
    if (!path.empty())
        OpenDocumentFile(path.c_str());
}

std::string CVarnoStudioApp::GetDocTypeSetting(const char* name) const {
    if (m_pFrame && m_pFrame->IsJobManagerActive())
        return {};
    return VxGetProfileString("VxDocTypes", (std::string("Tray.") + name).c_str(), "");
}

QString CVarnoStudioApp::HelpFilePath() const {
    // The help of the connected printer's model, else of its platform (a
    // family of models shares one), else the general help.
    char type[256] = {};
    const int machine = GetMashineVersion();
    GetMashineType(type, machine, false, true);
    const QString folder = QCoreApplication::applicationDirPath() + "/Varno Studio Help/";
    QString path = folder + "VarnoStudioHelp_" + QString::fromLocal8Bit(type) + ".html";
    if (QFileInfo::exists(path))
        return path;
    if (const int platform = GetPlatformType(machine); platform != -1) {
        std::string name;
        GetPlatformName(name, platform, true);
        const QString byPlatform =
            folder + "VarnoStudioHelp_" + QString::fromStdString(name) + ".html";
        if (!name.empty() && QFileInfo::exists(byPlatform))
            return byPlatform;
    }
    return folder + "VarnoStudioHelp.html";
}

void CVarnoStudioApp::OpenHelpFile(const QString& path) {
    if (!QFileInfo::exists(path) || !QProcess::startDetached("xdg-open", {path}))
        Dialogs().Message(studio_cmd::kHelpFailedId, studio_cmd::kHelpFailedText);
}

void CVarnoStudioApp::OnHelpTopics() {
    OpenHelpFile(HelpFilePath());
}

void CVarnoStudioApp::OnColorLegend() {
    if (m_pLegendWnd) {
        m_pLegendWnd->raise();
        m_pLegendWnd->activateWindow();
        return;
    }
    // It closes (and goes) by itself; the pointer then forgets it.
    m_pLegendWnd = new CColorLegend(m_pFrame.get());
    m_pLegendWnd->show();
}

void CVarnoStudioApp::OnAppAbout() {
    char type[256] = {};
    const int machine = GetMashineVersion();
    GetMashineType(type, machine > 0 ? machine : m_nMachineType, false, true);
    CAboutTabDlg sheet(QString::fromLocal8Bit(type), m_pFrame.get());
    CStudioDialogs::MarkDialog(&sheet, studio_cmd::kAppAbout);
    CStudioDialogs::MarkText(&sheet, sheet.PagesText());
    sheet.exec();
}

bool CVarnoStudioApp::QueryDefaultParams(int mode, MainFrame_Var& frame) {
    // The support is the ribbon's on a printer of several supports (its
    // entry reads "Support " and the material), else none.
    std::string support;
    if (IsMultiSupportPrinter() != 0 && m_pFrame && m_pFrame->StudioRibbon())
        if (const CVxRibbonElement* combo =
                m_pFrame->StudioRibbon()->Materials().Combo(CVxTrayMaterials::kSupport)) {
            const std::string text = combo->SelectedText();
            const std::size_t blank = text.find(' ');
            if (blank != std::string::npos)
                support = m_pFrame->StudioRibbon()->InternalName(text.substr(blank + 1));
        }
    std::vector<uint8_t> records;
    const JobServerReply reply =
        m_pServer ? m_pServer->GetResinParams("", support, mode, records) : JobServerReply{};
    if (!reply.reached) {
        Dialogs().Message(studio::msg::kResinParamsFailed, studio::msg::kResinParamsFailedText);
        return false;
    }
    // A reply of another size holds no record: never read short.
    if (records.size() != sizeof(MainFrame_Var) + sizeof(Machine_Var))
        return false;
    std::memcpy(&frame, records.data(), sizeof frame);
    return true;
}

void CVarnoStudioApp::OnDefaultProperties() {
    // The dialog edits the printer's default parameters as its job queue
    // server holds them (a workstation's client asks the printer's), never
    // this station's own copy: without an answer there is nothing to edit.
    const int mode = bVxGetMultiMaterialMode() ? 3 : 255;
    MainFrame_Var local{};
    if (!QueryDefaultParams(mode, local))
        return;
    if (!vxproperies_link::CallDefaultPropModal(&local))
        return;
    platform::profile::Document ini;
    ini.Load(platform::folders::DataFolder() + "/Config/varno.ini");
    CStudioTrayDoc* tray = GetStudioDoc(false);
    if (ini.GetInt("Grid", "Use Support Grid Style", 1) != 0) {
        // The grid style follows the support material: apply it again.
        if (tray)
            tray->SetSupportMaterial(tray->GetTraySupport());
    } else if (MainFrame_Var* current = GetMainFrmVar()) {
        current->Grid_style = local.Grid_style;
    }
    if (!tray)
        return;
    // Every model of the tray takes the current grid style.
    MainFrame_Var current{};
    GetMainFrameVar(&current, nullptr);
    const std::string grid = std::to_string(current.Grid_style);
    for (QxNode* model : tray->Models())
        model->SetPropertyUserData("Grid Style", grid.c_str());
    if (!tray->Models().empty())
        tray->SetModifiedFlag(true);
    // The first material of the ribbon is applied again: the engine takes
    // its records as the new defaults make them.
    if (m_pFrame && m_pFrame->StudioRibbon())
        if (const CVxRibbonElement* first =
                m_pFrame->StudioRibbon()->Materials().Combo(CVxTrayMaterials::kModel1);
            first && !first->SelectedText().empty())
            tray->SetCurrentResin(m_pFrame->StudioRibbon()->InternalName(first->SelectedText()),
                                  mode);
}

void CVarnoStudioApp::RequestPlacement() {
    m_bPlacementPending = true;
    // Any event wakes the loop; idle work runs once it has handled it.
    QTimer::singleShot(0, this, [] {});
}

void CVarnoStudioApp::ClearSelection() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_bPlacementPending = false;
    if (CStudioTrayDoc* doc = GetStudioDoc(false)) {
        // The engine is given the monitor before it prepares the tray: it
        // shows it once the tray is ready.
        if (!m_pShadow)
            m_pShadow = std::make_unique<CShadowMonitor>();
        m_pShadow->Open(doc->EnginePath());
        if (!doc->ShowShadow())
            m_pShadow->Abandon();
        doc->UpdateAllViews();
    }
    QApplication::restoreOverrideCursor();
}

void CVarnoStudioApp::StoreTrayResins() {
    CStudioTrayDoc* doc = GetStudioDoc(true);
    if (bVxGetMultiMaterialMode() && doc && m_pFrame && m_pFrame->StudioRibbon())
        m_pFrame->StudioRibbon()->StoreTrayResins(doc);
}

bool CVarnoStudioApp::OnIdle(long count) {
    // The job manager's view, an engine job under way (its own steps end
    // it) or a model shown as a document: only the framework's idle work.
    CStudioTrayDoc* doc = GetStudioDoc(true);
    if (!m_pFrame || m_pFrame->IsJobManagerActive() || CStudioTrayDoc::EngineJobRunning() ||
        (doc && !doc->IsTrayFile()) || count > 0)
        return CQRenderWinApp::OnIdle(count);
    const bool unmodified = !doc || !doc->IsModified();
    FollowEngineStatus(GetStatus(), doc);
    // Idle work never leaves a saved tray marked as changed.
    if (unmodified && doc && GetStudioDoc(true) == doc && doc->IsModified())
        doc->SetModifiedFlag(false);
    return CQRenderWinApp::OnIdle(count);
}

void CVarnoStudioApp::FollowEngineStatus(int status, CStudioTrayDoc* doc) {
    switch (status) {
    case kJobStopped:
        EnableMainWindow();
        [[fallthrough]];
    case kJobPreparedForEstimate:
    case kJobDone:
    case kJobNone:
        if (m_bPlacementPending) {
            m_bPlacementPending = false;
            if (doc)
                doc->FinishEstimateRound();
        }
        if (status != kJobPreparedForEstimate)
            EnableMainWindow();
        break;
    case kJobError: {
        EnableMainWindow();
        const char* error = ::GetError();
        // The engine's own words; nothing for an empty text, nor for the
        // work the user stopped (the window said "Canceled").
        if (error && *error &&
            !(CStudioTrayDoc::EngineStopRequested() &&
              ::GetErrorCode() == kErrPreparationCancelled)) {
            // A model off the tray is the tray's own message, which the
            // user knows by its number.
            if (::GetErrorCode() == kErrModelOutsideTray)
                Dialogs().Message(studio::msg::kOutsideLimits, error);
            else
                Dialogs().Report(error);
        }
        CancelJob();
        m_bPlacementPending = false;
        break;
    }
    case kJobPreparedForShowing:
        if (!m_bWindowDisabled) {
            m_bWindowDisabled = true;
            m_pFrame->setEnabled(false);
            // While the engine shows the tray, the tray's job type is the
            // one the ribbon's switch stands for.
            if (bVxGetMultiMaterialMode() && doc && m_pFrame->StudioRibbon()) {
                CVxTrayMaterials& materials = m_pFrame->StudioRibbon()->Materials();
                materials.SetJobType(materials.IsSingleMaterialJob() ? 1 : 3, true);
            }
        }
        break;
    default:
        break;
    }
}

void CVarnoStudioApp::EnableMainWindow() {
    if (!m_bWindowDisabled)
        return;
    m_bWindowDisabled = false;
    m_pFrame->setEnabled(true);
    m_pFrame->activateWindow();
}

void CVarnoStudioApp::OnExitJobManager() {
    m_bExitJobManager = true;
    m_bRestartOnExit = true;
    if (m_pFrame)
        m_pFrame->close();
}

void CVarnoStudioApp::RestartForMachineChange() {
    // Nothing is read for the job manager from here on, also while the
    // message waits for the user.
    m_bRestartOnExit = true;
    if (m_pFrame)
        m_pFrame->OnRestarting();
    Dialogs().Message(studio_cmd::kMachineChangedId, studio_cmd::kMachineChangedText);
    if (m_pFrame)
        QMetaObject::invokeMethod(m_pFrame.get(), &QWidget::close, Qt::QueuedConnection);
}

int CVarnoStudioApp::ExitInstance() {
    m_pClientNotices.reset();
    m_pAutomate.reset();
    m_pShadow.reset();
    if (m_bExitJobManager) {
        // The program that serves the job queue here: the workstation's
        // client program (the user's session bus) or the printer's server.
        const bool local = dynamic_cast<CLoclJQnClient*>(m_pServer.get()) != nullptr;
        QDBusConnection bus = local || m_Options.sessionBus ? QDBusConnection::sessionBus()
                                                            : QDBusConnection::systemBus();
        bus.call(local ? QDBusMessage::createMethodCall("org.varno.LocalJQ", "/LoclJQn",
                                                        "org.varno.ILoclJQn", "Exit")
                       : QDBusMessage::createMethodCall("org.varno.VarnoJQ", "/JobRoster",
                                                        "org.varno.IJobRoster", "Exit"),
                 QDBus::Block, 20000);
    }
    // The trays close while the job queue's client is there: an edited
    // job goes back to the queue, and the server learns the trays are gone.
    while (!GetDocuments().empty())
        CloseDocument(GetDocuments().front().get());
    // The tray windows go before the documents they show.
    m_pFrame.reset();
    SetMainFrame(nullptr);
    const int code = CQRenderWinApp::ExitInstance();
    QxWinApp::ExitInstance();
    // Started again with its own arguments once its window is gone.
    if (m_bRestartOnExit && !m_Options.args.empty()) {
        QStringList args;
        for (std::size_t i = 1; i < m_Options.args.size(); ++i)
            args << QString::fromStdString(m_Options.args[i]);
        QProcess::startDetached(QCoreApplication::applicationFilePath(), args);
    }
    return code;
}
