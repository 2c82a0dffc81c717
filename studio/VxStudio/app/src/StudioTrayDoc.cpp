#include "StudioTrayDoc.h"
#include "EngineInputGate.h"

#include "ColsnDlg.h"
#include "ModelFileDialogs.h"
#include "StudioApp.h"
#include "StudioCommands.h"
#include "StudioRibbon.h"
#include "StudioWindowState.h"
#include "TrayPaneEvents.h"
#include "VarnoMainFrame.h"
#include "VarnoStudioView.h"
#include "VxEvents.h"

#include "VxStudio/StudioMessages.h"

#include "LayerSection/LayerSection.h"
#include "VxBuildProperies/DialogProvider.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxDraw/VxDraw.h"
#include "VxGen/VxModes.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"
#include "VxPlaceValidation/VxPlaceValidation.h"
#include "VxProperiesLink/VxProperiesLink.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "qwgenapp/CQCommandIds.h"
#include "qwgenapp/CQRenderChildFrame.h"
#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxNode.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <QUrl>
#include <malloc.h>

#include <cctype>
#include <filesystem>
#include <strings.h>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace studio_tray_doc {

// One engine job at a time in the program (the window thread's flag).
bool g_bEngineJobRunning = false;
// The user's stop of the current long command (the window thread's flag).
bool g_bEngineStopRequested = false;
// A further model file type a model may be written as.
constexpr int kFileModelWritable = 27;
// Long enough for the views' first paint of new models.
constexpr int kTrimAfterDrawMs = 1000;
// The engine thread's niceness (0 normal, 19 lowest).
constexpr int kEngineNice = 4;
// After the engine's work the window goes on serving for this long before
// the caller's next step: what came while it painted the last change is
// answered now, not after that step.
constexpr int kSettleMs = 2;

bool IsObjectModel(const QxNode* node) {
    return node && bVxIsObjectNode(node) && node->IsModel();
}

// The folder of a model file shown by the desktop's file manager with the
// file selected, else the folder opened by whatever the desktop opens
// folders with.
void ShowInFolder(const std::string& file) {
    const QString url = QUrl::fromLocalFile(QString::fromStdString(file)).toString();
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                                       "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{url} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return;
    const std::string folder = std::filesystem::path(file).parent_path().string();
    QProcess::startDetached("xdg-open", {QString::fromStdString(folder)});
}

// Whether the support material's file ("<config folder of the machine
// ini's printer model>/Support/<support>.vmt") turns the advanced
// properties off ([Update Info] "DisableAdvancedIcon" nonzero).
bool SupportDisablesAdvanced(const std::string& support) {
    if (support.empty())
        return false;
    platform::profile::Document machine;
    machine.Load(platform::folders::DataFolder() + "/Config/varno.ini");
    std::string folder;
    if (!GetConfigFolder(folder, machine.GetInt("Machine Settings", "Machine Type", 2)))
        return false;
    platform::profile::Document material;
    return material.Load(folder + "Support/" + support + ".vmt") &&
           material.GetInt("Update Info", "DisableAdvancedIcon", 0) != 0;
}

} // namespace studio_tray_doc

CStudioTrayDoc::CStudioTrayDoc(CVarnoStudioApp* app)
    : CQRenderDoc(app), CVarnoStudioDoc(app->Dialogs(), app->JobServer()), m_pStudio(app),
      m_pPaneEvents(std::make_unique<CTrayPaneEvents>(app, this)),
      m_pVxEvents(std::make_unique<CVxEvents>(app, this)) {
    MapTrayCommands();
    // The options' way of loading large models (Tools/Options, "Load
    // Partial (reduced)") is the toolkit's for this tray's models.
    eVxSetLoadingMode(VxGetProfileInt("VxOptions", "LoadingMode", 0));
    // The engine's placement, checks and estimates work on a copy of the
    // tray of their own: the user's file changes only when the user saves.
    UseEngineCopy();
    // The user is asked at open about a tray prepared with other materials
    // than the loaded ones.
    AskLoadedMaterialsAtOpen();
    // The dialog library works on the newest tray and closes a dialog on
    // models whose selection changed.
    vxproperies_link::CallSetSceneDocument(static_cast<CDocument*>(this));
    vxproperies_link::CallCreateMatrixEvents();
}

CStudioTrayDoc::~CStudioTrayDoc() {
    // A queued job taken for editing goes back to the queue when its tray
    // closes without a build, as the edit found it; the printer's server
    // learns that the tray is gone.
    if (IsEditing())
        EndEdit();
    if (IJobServer* server = m_pStudio->JobServer();
        server && server->IsGlobal() && m_pStudio->IsServerAvailable())
        server->OnCloseDoc();
    // A dialog still open on this tray's models ends, cancelled.
    vxproperies_link::CallDeleteMatrixEvents();
    vxproperies_link::CallOnSelChanged();
}

void CStudioTrayDoc::OnEditEnded(int jobId) {
    m_pStudio->EditEnded(jobId);
}

bool CStudioTrayDoc::OnNewDocument() {
    // A new tray has no file until the user saves it; its title numbers it
    // after the trays made before, and its first save offers the data
    // folder's "Trays" under that name (a name no tray there has).
    const std::filesystem::path folder =
        std::filesystem::path(platform::folders::DataFolder()) / "Trays";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    static int lastNumber = 0;
    int number = lastNumber + 1;
    while (std::filesystem::exists(folder / ("Tray" + std::to_string(number) + ".vrntf"), ec))
        ++number;
    m_pStudio->m_bMaterialWarning = false;
    m_pStudio->m_bMakingTray = true;
    const bool made = NewTray(nullptr);
    m_pStudio->m_bMakingTray = false;
    if (!made) {
        SetLastError(GetError());
        return false;
    }
    lastNumber = number;
    const std::string title = "Tray" + std::to_string(number);
    SetTitle(title.c_str());
    SetProposedPath((folder / (title + ".vrntf")).string());
    ColourByMaterial();
    GetScene().Undo().Clear();
    MarkSaved();
    return true;
}

void CStudioTrayDoc::ColourByMaterial() {
    constexpr int kByMaterial = 40256;
    if (CVarnoMainFrame* frame = m_pStudio->Frame())
        if (CVxRibbonElement* gallery = frame->Ribbon().FindElement(1, kByMaterial))
            gallery->Show(0);
    OnCmdMsg(kByMaterial);
}

bool CStudioTrayDoc::OnOpenDocument(const char* path) {
    std::string givenTray;
    if (const int job = m_pStudio->TakePendingEdit(&givenTray)) {
        if (!(givenTray.empty() ? BeginEdit(job) : TakeEdit(job, givenTray))) {
            SetLastError("job " + std::to_string(job) + ": " + GetError());
            // A job taken but not opened goes back as it was.
            if (IsEditing())
                EndEdit();
            return false;
        }
    } else if (!OpenTray(path)) {
        // An open the user declined says nothing more.
        SetLastError(GetError().empty() ? std::string() : std::string(path) + ": " + GetError());
        return false;
    }
    ColourByMaterial();
    GetScene().Undo().Clear();
    MarkSaved();
    CountModels();
    // An opened tray's materials were made to agree with the station's.
    m_pStudio->m_bMaterialWarning = false;
    return true;
}

bool CStudioTrayDoc::OnSaveDocument(const char* path) {
    const int type = GetFileType(path);
    if (type == QxScene::kFileTray || type == QxScene::kFileTrayText) {
        if (!SaveTray(path)) {
            SetLastError(GetError());
            return false;
        }
        MarkSaved();
        return true;
    }
    // A model's name (or a package's) writes the model, not the tray; any
    // other name would give a file no reader of it expects.
    std::string ext = std::filesystem::path(path ? path : "").extension().string();
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (type != QxScene::kFileModel && type != studio_tray_doc::kFileModelWritable &&
        type != QxScene::kFileAssemblyPackage && ext != ".slc") {
        m_pStudio->Dialogs().Message(studio::msg::kNotSupported, studio::msg::kNotSupportedText);
        SetLastError({});
        return false;
    }
    return WriteModelFile(path);
}

bool CStudioTrayDoc::SaveModified() {
    const bool modified = IsModified();
    // A tray with no model left, nothing to build, closes without a word
    // (the engine's check would find it empty; the count says so without
    // preparing the tray).
    if (IsTrayFile() && CountModels() == 0) {
        SetModifiedFlag(modified);
        return true;
    }
    if (!modified)
        return true;
    if (m_pStudio->m_bEditJob || IsEditing())
        return m_pStudio->Dialogs().Question(studio::msg::kChangesLost,
                                             studio::msg::kChangesLostText,
                                             IStudioUi::kYesNo) == IStudioUi::kAnswerYes;
    platform::profile::Document machine;
    if (machine.Load(platform::folders::DataFolder() + "/Config/varno.ini") &&
        machine.GetInt("Machine Settings", "InsertDXD", 0) == 1)
        return true;
    return CQRenderDoc::SaveModified();
}

bool CStudioTrayDoc::WriteModelFile(const char* path) {
    QxScene& scene = GetScene();
    // The active model, else the first one selected, else every model.
    QxNode* node = scene.GetActiveNode();
    if (!node)
        node = scene.GetFirstSelectedNode();
    if (!node)
        node = scene.GetFirstTopNode();
    // The tray's plate is no part of the model for the time of the write.
    QxNode* tray = pVxGetTrayNode(&scene);
    const unsigned mask = tray ? tray->GetDrawMask() : 0;
    if (tray)
        tray->SetDrawMask(1);
    OnTraySaving(true);
    const bool written = node && node->WriteToFile(path) == QxErrorNone;
    OnTraySaving(false);
    if (tray)
        tray->SetDrawMask(mask);
    if (!written) {
        SetLastError(std::string(path) + ": " + scene.GetLastError());
        return false;
    }
    // The tray keeps its own file and its changes, which only the tray's
    // save keeps: the model written is no save of the tray.
    return true;
}

void CStudioTrayDoc::OnTraySaving(bool before) {
    // The models keep their own colours in the file, not the selection's.
    m_pVxEvents->ShowSelectionColour(!before);
}

bool CStudioTrayDoc::InsertModelFiles(const std::vector<std::string>& paths) {
    if (!paths.empty())
        return InsertFiles(paths, 1) > 0;
    // The tray's insert dialog: what the user sets there is what is
    // inserted.
    int autoOrient = IsAutoOrientMode();
    CVarnoModelFileInsertDialog dialog(this, IsMultiMaterialRun(), &autoOrient, m_pStudio->Frame());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const CVarnoModelFileInsertDialog::Request request = dialog.GetRequest();
    if (request.files.empty())
        return false;
    return InsertFiles(request.files, request.options) > 0;
}

int CStudioTrayDoc::InsertFiles(const std::vector<std::string>& paths, int copies) {
    InsertOptions options;
    options.copies = copies < 1 ? 1 : copies;
    return InsertFiles(paths, options);
}

int CStudioTrayDoc::InsertFiles(const std::vector<std::string>& paths, InsertOptions options) {
    // A stop asked of earlier work is not this insertion's: the engine turns
    // and places its models.
    studio_tray_doc::g_bEngineStopRequested = false;
    options.copies = std::max(options.copies, 1);
    m_pStudio->m_bBusy = true;
    const int shown = m_pStudio->Dialogs().ShownCount();
    // One progress step a file, named by the count of files in (the copies
    // of a file and an assembly package's models with it).
    CVarnoMainFrame* frame = m_pStudio->Frame();
    const std::size_t total = paths.size();
    if (frame && total > 0) {
        frame->EnableProgress(true, false);
        options.fileDone = [frame, total](std::size_t file) {
            const std::size_t done = file + 1;
            frame->SetProgress(int(done * 100 / total), "Inserting File " + std::to_string(done));
        };
    }
    const std::vector<QxNode*> nodes = InsertModels(paths, options);
    m_pStudio->m_bBusy = false;
    // The views drew nothing meanwhile; a failed insertion has no end of
    // its own that redraws them.
    if (nodes.empty())
        UpdateViews(0);
    if (frame)
        frame->EnableProgress(false, false);
    // The import's own messages say why; the reason is told once.
    if (nodes.empty() && m_pStudio->Dialogs().ShownCount() == shown) {
        const std::string file = GetErrorFile().empty() ? std::string() : GetErrorFile() + ": ";
        m_pStudio->Dialogs().Report(file + GetError());
        return 0;
    }
    if (nodes.empty())
        return 0;
    AfterInsert(nodes);
    // The views upload and draw the new models at their next paint, and a
    // software OpenGL driver frees its working copies of a large mesh's
    // buffers then: those pieces go back to the system once the window has
    // drawn.
    QTimer::singleShot(studio_tray_doc::kTrimAfterDrawMs, qApp, [] { malloc_trim(0); });
    return int(nodes.size());
}

namespace studio_tray_doc {

// Why an import refuses a file chosen through "All Files": the kind the
// command imports and the kind the file's name says it is.
std::pair<int, std::string> ForeignFileMessage(const std::string& kind, const std::string& path) {
    namespace m = studio::msg;
    const std::pair<int, const char*> refusal =
        kind == "AMF"    ? std::pair{m::kAmfNotSupported, m::kAmfNotSupportedText}
        : kind == "VRML" ? std::pair{m::kVrmlNotSupported, m::kVrmlNotSupportedText}
        : kind == "DXD"  ? std::pair{m::kDxdNotSupported, m::kDxdNotSupportedText}
                         : std::pair{m::kFileNotSupported, m::kFileNotSupportedText};
    const std::filesystem::path file(path);
    std::string ext = file.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    for (char& c : ext)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // An extension another import knows is named by its kind ("WRZ" is
    // VRML).
    std::string known;
    for (const char* other : {"AMF", "VRML", "DXD"})
        if (CVarnoStudioDoc::IsImportOf(other, path))
            known = other;
    const std::string what = !known.empty() ? (known == "AMF" ? "an " : "a ") + known + " file"
                             : ext.empty()  ? "a file without an extension"
                                            : "a file of type " + ext;
    const std::string wanted = kind.empty() ? std::string("models") : kind + " files";
    return {refusal.first, std::string(refusal.second) + "\n\n" + file.filename().string() +
                               " is " + what + "; this command imports " + wanted + "."};
}

} // namespace studio_tray_doc

int CStudioTrayDoc::ImportFile(const std::string& kind, const std::string& path) {
    // The command's kind decides: a file of another kind (chosen through
    // "All Files") is refused, not inserted as some other model, and the
    // user is told which kinds met.
    if (!IsImportOf(kind, path)) {
        const auto [id, text] = studio_tray_doc::ForeignFileMessage(kind, path);
        m_pStudio->Dialogs().Message(id, text);
        return 0;
    }
    return InsertFiles({path}, 1);
}

void CStudioTrayDoc::AfterInsert(const std::vector<QxNode*>& nodes) {
    // The inserted models are selected (an assembly's part as its whole
    // assembly). The views end the insertion when the insertion's batch has
    // them refreshed (hint 1001): with auto zoom they zoom to the new work
    // area and offer the selected models' commands.
    // One change of the selection for a piece of models: the drawings,
    // colours, tree and ribbon that follow it look at each model once, not
    // once per model. Between the pieces the window answers and paints, as
    // while the engine works: the selection frames of a hundred models keep
    // it busy for tens of milliseconds.
    std::vector<QxNode*> selected;
    bool assemblies = false;
    for (QxNode* node : nodes) {
        QxNode* assembly = bVxIsPartofAssembly(node) ? pGetAssemblyNode(node) : nullptr;
        assemblies = assemblies || assembly;
        selected.push_back(assembly ? assembly : node);
    }
    // A new assembly follows a material from the start: its scale master is
    // chosen now, so the colouring by scale and the saved tray show it
    // without another "By Scale". Without the engine it is chosen at the
    // next build, as for any tray.
    if (assemblies)
        ComputeAssemblyScales();
    for (std::size_t at = 0; at < selected.size() || at == 0; at += kSelectedAtOnce) {
        if (selected.size() > kSelectedAtOnce)
            RunEngineWork([] {});
        const std::size_t end = std::min(selected.size(), at + kSelectedAtOnce);
        const CVxProfileReadScope reads;
        GetScene().SelectNodes(std::vector<QxNode*>(selected.begin() + std::ptrdiff_t(at),
                                                    selected.begin() + std::ptrdiff_t(end)),
                               at > 0 ? 1 : 0);
    }
    m_bInsertionDone = true;
    CountModels();
}

CQRenderView* CStudioTrayDoc::CreateView(int renderer, QWidget* parent) {
    return new CVarnoStudioView(m_pStudio, &GetScene(), CQRenderView::Renderer(renderer), parent);
}

void CStudioTrayDoc::UpdateViews(long hint) {
    UpdateAllViews(nullptr, hint);
}

void CStudioTrayDoc::SendViewCommand(int command) {
    if (CVarnoMainFrame* frame = m_pStudio->Frame())
        frame->RouteCommand(command);
}

void CStudioTrayDoc::RedrawTray() {
    VxUpdateTray();
}

int CStudioTrayDoc::ViewCount() const {
    for (CQrMDIChildWnd* f : GetFrames())
        if (auto* frame = dynamic_cast<CQRenderChildFrame*>(f))
            return int(frame->GetViews().size());
    return 0;
}

std::string CStudioTrayDoc::ProposedSaveName() const {
    if (GetPathName().empty() && !ProposedPath().empty())
        return ProposedPath();
    return CQRenderDoc::ProposedSaveName();
}

bool CStudioTrayDoc::SaveUnnamedTray() {
    // The framework's Save: the user names the file (the proposed one
    // offered) and the tray is saved there; a failed save is told there.
    return DoSave(false) && !GetPathName().empty();
}

bool CStudioTrayDoc::IsTrayFile() const {
    // A tray not yet saved is a tray all the same.
    if (GetPathName().empty())
        return true;
    const int type = GetFileType(GetPathName().c_str());
    return type == QxScene::kFileTray || type == QxScene::kFileTrayText ||
           type == QxScene::kFileAssemblyPackage;
}

const char* CStudioTrayDoc::BuildText() const {
    return IsEditing() || m_pStudio->m_bEditJob ? "Return to JQ" : "Build";
}

std::string CStudioTrayDoc::ModelsPaneText() {
    // Nothing while the engine prepares a tray.
    if (::GetStatus() == kJobPreparing)
        return {};
    if (IsTrayWeightExceeded()) {
        // A limit raised since (another material's record) ends the state
        // without a word.
        if (TrayWeight() <= double(MaxTrayWeight())) {
            SetTrayWeightExceeded(false);
        } else {
            std::string text = studio::msg::kTrayWeightPaneText;
            text.replace(text.find("%1"), 2, platform::format::Format("%.1f", TrayWeight() / 1000));
            return text;
        }
    }
    return "Models: " + std::to_string(CountModels());
}

bool CStudioTrayDoc::CanPlace() const {
    return IsTrayFile() && !m_bPlacementRunning && !IsEmptyTray() &&
           !m_pStudio->m_bMaterialWarning && !EngineJobRunning();
}

bool CStudioTrayDoc::CanEstimate() const {
    // Models loaded past the memory warning are shown, not estimated: the
    // engine would need that memory again.
    return IsTrayFile() && !IsEmptyTray() && !IsLoadedPastMemory() &&
           !m_pStudio->m_bMaterialWarning && !EngineJobRunning();
}

bool CStudioTrayDoc::EngineJobRunning() {
    return studio_tray_doc::g_bEngineJobRunning;
}

void CStudioTrayDoc::RequestEngineStop() {
    studio_tray_doc::g_bEngineStopRequested = true;
}

bool CStudioTrayDoc::EngineStopRequested() {
    return studio_tray_doc::g_bEngineStopRequested;
}

void CStudioTrayDoc::RunEngineWork(const std::function<void()>& work) {
    // One engine job at a time: a step asked for inside another's (none
    // does) runs where it is.
    if (studio_tray_doc::g_bEngineJobRunning) {
        work();
        return;
    }
    studio_tray_doc::g_bEngineJobRunning = true;
    CVarnoMainFrame* frame = m_pStudio->Frame();
    if (frame)
        frame->UpdateRibbon();
    {
        // The window's own loop goes on (a command from the bus waits for
        // the end, as it does for a modal box) and drops the user's input
        // but for the cancel pane; the engine works on its own reading of
        // the saved tray. The thread is joined once the engine has let go
        // of the tray, which a stop makes soon.
        const CEngineInputGate gate(frame ? frame->CancelPane() : nullptr);
        QEventLoop loop;
        std::thread worker([&work, &loop] {
            // The engine's work runs below the window's priority, and so do
            // the helper threads it starts: on a busy computer the window
            // and its bus connection are served first.
            setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), studio_tray_doc::kEngineNice);
            work();
            QMetaObject::invokeMethod(
                &loop,
                [&loop] {
                    QTimer::singleShot(studio_tray_doc::kSettleMs, &loop, &QEventLoop::quit);
                },
                Qt::QueuedConnection);
        });
        loop.exec();
        worker.join();
    }
    studio_tray_doc::g_bEngineJobRunning = false;
}

QxNode* CStudioTrayDoc::SelectionNode() const {
    const QxScene& scene = GetScene();
    QxNode* node = scene.GetActiveSelectedNode();
    return node ? node : scene.GetFirstSelectedNode();
}

void CStudioTrayDoc::MapTrayCommands() {
    using namespace studio_cmd;
    MapCommand(
        kBuild, [this](int) { OnBuildTray(); },
        [this](CQCmdUI& ui) {
            ui.Enable(IsTrayFile() && !IsEmptyTray() && !m_bPlacementRunning &&
                      !EngineJobRunning() && !m_pStudio->m_bDemoMode &&
                      m_pStudio->IsServerAvailable());
        });
    MapCommand(
        kPlacementValidation, [this](int) { OnPlacementValidation(); },
        [this](CQCmdUI& ui) { ui.Enable(CanPlace()); });
    MapCommand(
        kAutomaticPlacement, [this](int) { OnAutomaticPlacement(); },
        [this](CQCmdUI& ui) { ui.Enable(CanPlace()); });
    for (int id : {kEstimate, kTimeEstimate})
        MapCommand(
            id, [this](int) { OnEstimate(); }, [this](CQCmdUI& ui) { ui.Enable(CanEstimate()); });
    MapCommand(
        kAssemblyMap, [this](int) { OnAssemblyMap(); },
        [this](CQCmdUI& ui) { ui.Enable(CanEstimate()); });
    // The layouts: one view (checked while the tray window shows one) or
    // four.
    MapCommand(
        kSingleView,
        [this](int) {
            LoadLayout("1View");
            // The one view left takes the whole area.
            for (CQrMDIChildWnd* frame : GetFrames())
                if (!frame->isMaximized())
                    frame->showMaximized();
        },
        [this](CQCmdUI& ui) {
            ui.Enable(!IsEmptyTray());
            ui.SetCheck(ViewCount() == 1);
        });
    MapCommand(
        kFourViews,
        [this](int) {
            // The four views of the whole window show the work area fitted
            // to the models anew.
            GetScene().SetWorkArea(QxBBox());
            for (CQrMDIChildWnd* frame : GetFrames())
                if (frame->isMaximized())
                    frame->showNormal();
            LoadLayout("4Views");
            FitWorkArea();
            UpdateAllViews();
        },
        [this](CQCmdUI& ui) { ui.Enable(!IsEmptyTray()); });
    MapCommand(
        kDisplayTray,
        [this](int) {
            if (QxNode* tray = pVxGetTrayNode(&GetScene()))
                tray->IsShown() ? tray->Hide() : tray->Show();
            UpdateAllViews();
        },
        [this](CQCmdUI& ui) {
            QxNode* tray = pVxGetTrayNode(&GetScene());
            ui.Enable(tray != nullptr);
            ui.SetCheck(tray && tray->IsShown());
        });
    MapCommand(
        kLockOrientation, [this](int) { OnLockOrientation(); },
        [this](CQCmdUI& ui) {
            const QxScene& scene = GetScene();
            bool any = false, all = true, assemblyPart = false;
            for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n)) {
                any = true;
                std::string lock;
                n->GetPropertyUserData("Lock Orientation", lock);
                all = all && lock == "1";
                // Parts turn with their assembly only in multi-material mode.
                assemblyPart = assemblyPart || (IsMultiMaterialRun() && bVxIsPartofAssembly(n));
            }
            // A part of an assembly keeps its assembly's orientation while
            // several materials are built.
            ui.Enable(any && !(assemblyPart && bVxGetMultiMaterialMode()));
            ui.SetCheck(any && all);
        });
    auto canDelete = [this](CQCmdUI& ui) {
        ui.Enable(studio_tray_doc::IsObjectModel(SelectionNode()));
    };
    for (int id : {kDelete, kDeleteObject})
        MapCommand(
            id,
            [this](int) {
                // Delete while a model's size is typed edits the text.
                if (CStudioWindowState::IsDimensionEditActive(m_pStudio->Frame()))
                    return;
                {
                    QxBatchCommands batch(&GetScene(), "Delete Model");
                    OnEditDelete();
                }
                CountModels();
                UpdateAllViews();
            },
            canDelete);
    MapCommand(kSelectAll, [this](int) {
        QxBatchCommands batch(&GetScene(), "Select All");
        GetScene().SelectAllNodes();
    });
    auto canSave = [this](CQCmdUI& ui) {
        ui.Enable(!m_pStudio->m_bEditJob && !IsEditing() && IsNotDentalCase());
    };
    // The tray's own Save, Save As and Insert take the place of the
    // framework's (Insert's id lies in the framework's range of layouts).
    RemapCommand(
        qxcmd::kFileSave,
        [this](int) {
            // A station set up for dental cases saves trays only under a
            // new name.
            platform::profile::Document machine;
            if (machine.Load(platform::folders::DataFolder() + "/Config/varno.ini") &&
                machine.GetInt("Machine Settings", "InsertDXD", 0) == 1) {
                m_pStudio->Dialogs().Message(studio::msg::kPermissionDenied,
                                             studio::msg::kPermissionDeniedText);
                return;
            }
            DoSave(false);
        },
        canSave);
    RemapCommand(
        qxcmd::kFileSaveAs, [this](int) { DoSave(true); }, canSave);
    MapCommand(
        kExportPackedJob, [this](int) { OnExportPackedJob(); }, canSave);
    auto canInsert = [this](CQCmdUI& ui) {
        ui.Enable(!m_pStudio->m_bMaterialWarning && !EngineJobRunning());
    };
    RemapCommand(
        kInsert, [this](int) { OnEditInsertModel(); }, canInsert);
    for (int id : {kImportVrml, kImportAmf, kImportDxd})
        MapCommand(
            id, [this](int command) { OnImport(command); }, canInsert);
    MapCommand(
        kFindFile, [this](int) { OnFindFile(); },
        [this](CQCmdUI& ui) {
            QxNode* n = GetScene().GetFirstSelectedNode();
            ui.Enable(n && !bVxIsAssemblyNode(n) && !n->GetPropertyFileName().empty());
        });
    MapCommand(
        kModelsPane, [](int) {}, [](CQCmdUI& ui) { ui.Enable(true); });
    MapPropertyCommands();
    MapModelCommands();
    MapToolCommands();
    MapMenuCommands();
    MapObjectCommands();
    // The material combos are the main frame's (the tray-material rules).
}

// The dialogs of the dialog library on this tray; without the library
// nothing happens.
void CStudioTrayDoc::MapPropertyCommands() {
    using namespace studio_cmd;
    MapCommand(kBuildProperties, [this](int) { OnBuildProperties(); });
    MapCommand(
        kAdvancedProperties,
        [this](int) {
            vxproperies_link::CallSetSceneDocument(static_cast<CDocument*>(this));
            if (vxproperies_link::CallShowAdvansedProp())
                SetModifiedFlag(true);
            UpdateAllViews();
        },
        [this](CQCmdUI& ui) {
            ui.Enable(studio_tray_doc::IsObjectModel(SelectionNode()) &&
                      !studio_tray_doc::SupportDisablesAdvanced(GetTraySupport()));
        });
    MapCommand(
        kTransform,
        [this](int) {
            vxproperies_link::CallSetSceneDocument(static_cast<CDocument*>(this));
            bool moved = false;
            {
                QxBatchCommands batch(&GetScene(), kTransformBatch);
                moved = vxproperies_link::CallShowRelativeDlg() != 0;
            }
            if (moved)
                SetModifiedFlag(true);
            UpdateAllViews();
        },
        [this](CQCmdUI& ui) {
            // A part of an assembly moves with its assembly.
            bool assemblyPart = false;
            if (bVxGetMultiMaterialMode()) {
                const QxScene& scene = GetScene();
                for (QxNode* n = scene.GetFirstSelectedNode(); n && !assemblyPart;
                     n = scene.GetNextSelectedNode(n))
                    assemblyPart = bVxIsPartofAssembly(n);
            }
            ui.Enable(studio_tray_doc::IsObjectModel(SelectionNode()) && !assemblyPart);
        });
    // The toolkit's object properties: offered while one view shows the
    // tray and no model is the active one of the selection (a model's
    // properties are the advanced ones); the tray's own rule replaces the
    // toolkit's.
    UnmapCommand(kProperties);
    MapCommand(
        kProperties, [](int) {},
        [this](CQCmdUI& ui) {
            ui.Enable(ViewCount() != 2 && GetScene().GetActiveSelectedNode() == nullptr);
        });
}

void CStudioTrayDoc::OnBuildProperties() {
    const std::vector<std::string> tray = GetTrayMaterials();
    const std::vector<std::string>& loaded = Station().loaded;
    // Without materials on either side there is nothing to compare.
    if (tray.empty() || loaded.empty())
        return;
    vxproperies_link::CallSetSceneDocument(static_cast<CDocument*>(this));
    const bool changed = strcasecmp(tray.front().c_str(), loaded.front().c_str()) != 0;
    if (vxproperies_link::CallBuildPropModal(changed ? 1 : 0))
        SetModifiedFlag(true);
}

void CStudioTrayDoc::OnBuildTray() {
    studio_tray_doc::g_bEngineStopRequested = false;
    // The server may have come (or gone) since the frame last asked.
    if (!m_pStudio->LookUpServer()) {
        m_pStudio->Frame()->ShowServerState();
        m_pStudio->Dialogs().Message(studio_cmd::kNoServerId, studio_cmd::kNoServerText);
        return;
    }
    SubmitReport report;
    m_pStudio->Frame()->EnableProgress(true, true);
    // On a printer of several model materials the build estimates the tray
    // in every job type it could print in and the user chooses one in the
    // dialog library's window, which reads this tray.
    vxproperies_link::CallSetSceneDocument(static_cast<CDocument*>(this));
    const BuildResult result = OnBuild(report);
    m_pStudio->Frame()->EnableProgress(false, false);
    CountModels();
    UpdateAllViews();
    switch (result) {
    case BuildResult::Submitted:
        if (IsEditing()) {
            // The edited job goes back to the queue with its new tray.
            const int job = EditJobId();
            const JobServerReply reply = EndEdit();
            m_pStudio->m_bEditJob = false;
            if (!reply.reached || reply.value <= 0) {
                m_pStudio->Dialogs().Message(studio_cmd::kRefusedId, studio_cmd::kEditRefusedText);
                break;
            }
            m_pStudio->Frame()->SetMessageText("Job " + std::to_string(job) + " returned");
        } else {
            m_pStudio->Frame()->SetMessageText("Job " + std::to_string(report.job) + " sent");
        }
        // The tray went to the queue whole: its window closes and the job
        // manager shows the job. A follow-up tray of the models left out
        // stays for the user.
        if (report.extraTray.empty())
            CloseAfterBuild();
        break;
    case BuildResult::Refused:
        m_pStudio->Dialogs().Message(studio_cmd::kRefusedId, report.refusal);
        // The client program shows the refused job in its own window; the
        // tray, saved, closes as after a submission.
        if (report.refusedByClient)
            CloseAfterBuild();
        break;
    case BuildResult::NoServer:
        m_pStudio->LookUpServer();
        m_pStudio->Frame()->ShowServerState();
        m_pStudio->Dialogs().Message(studio_cmd::kNoServerId, studio_cmd::kNoServerText);
        break;
    case BuildResult::Failed:
        // An engine that failed says why itself, through idle work: once.
        if (!GetError().empty() && ::GetStatus() != kJobError)
            m_pStudio->Dialogs().Report(GetError());
        break;
    case BuildResult::Cancelled:
        break;
    }
}

void CStudioTrayDoc::CloseAfterBuild() {
    GetScene().UnselectAllNodes();
    SetModifiedFlag(false);
    // Closed once the command has returned; a tray closed meanwhile is
    // left alone.
    CVarnoStudioApp* app = m_pStudio;
    QTimer::singleShot(0, app->Frame(), [app, doc = static_cast<CQRenderDoc*>(this)] {
        for (const auto& d : app->GetDocuments())
            if (d.get() == doc) {
                if (!doc->IsModified())
                    app->CloseDocument(doc);
                break;
            }
        app->Frame()->ActivateCategoryByData(studio_cmd::kJobManagerCategory);
    });
}

void CStudioTrayDoc::EndStoppedCommand() {
    m_pStudio->Frame()->EnableProgress(false, false);
    m_pStudio->Frame()->SetMessageText("Canceled");
    // The engine ended the stopped work as cancelled: nobody is told more.
    if (::GetStatus() == kJobError)
        CancelJob();
}

void CStudioTrayDoc::OnPlacementValidation() {
    studio_tray_doc::g_bEngineStopRequested = false;
    if (ReportMissingModelFiles("checked"))
        return;
    IStudioUi& ui = m_pStudio->Dialogs();
    QxBatchCommands batch(&GetScene(), "Placement Validation");
    GetScene().UnselectAllNodes();
    if (QxNode* tray = pVxGetTrayNode(&GetScene()); tray && !tray->IsShown())
        tray->Show();
    // The window follows the cleared selection (its frames, fields and
    // rows go) and answers before the save the engine reads, as it does
    // while the engine works: one step at a time, each of them short.
    RunEngineWork([] {});
    const bool modified = IsModified();
    m_bPlacementRunning = true;
    m_pStudio->Frame()->EnableProgress(true, true);
    EngineRun run;
    int bits = -1;
    const bool began = BeginValidation(run);
    if (began) {
        RunEngineWork([&run] { RunEngine(run); });
        bits = EndValidation(run);
    }
    m_pStudio->Frame()->EnableProgress(false, false);
    m_bPlacementRunning = false;
    if (EngineStopRequested())
        return EndStoppedCommand();
    // A check changes nothing the user made: the tray is as changed as it
    // was before it.
    if (!began)
        return SetModifiedFlag(modified);
    if (bits < 0)
        return; // the core showed message 144
    if (bits)
        m_pStudio->Frame()->RouteCommand(studio_cmd::kZoomTray);
    if (bits & 0x20) {
        // A model the engine could not read, selected; else nothing inside
        // the tray could be tested.
        if (SelectErrorNode()) {
            ui.Message(studio::msg::kBadGeometry, studio::msg::kBadGeometryText);
        } else {
            ui.Message(studio::msg::kAllOutside, studio::msg::kAllOutsideText);
        }
        return;
    }
    SetModifiedFlag(modified);
    m_pStudio->Frame()->SetMessageText(bits ? "Validation Failed" : "Validation succeeded");
    if (bits & 0x01)
        return; // models outside the tray: the zoom shows them
    // The check weighs nothing: a tray found too heavy stays so until it is
    // estimated again.
    if (!(bits & 0x40))
        SetTrayWeightExceeded(false);
    if (bits & 0x08) {
        ui.Message(studio_cmd::kUnclosedNoticeId, studio_cmd::kUnclosedNoticeText);
    } else if (bits & 0x04) {
        ui.Message(studio_cmd::kNormalsNoticeId, studio_cmd::kNormalsNoticeText);
    } else if (bits & 0x02) {
        CColsnDlg notice(m_pStudio->Frame());
        notice.exec();
    }
}

void CStudioTrayDoc::OnAutomaticPlacement() {
    studio_tray_doc::g_bEngineStopRequested = false;
    int placed = 0, outside = 0;
    m_bPlacementRunning = true;
    m_pStudio->Frame()->EnableProgress(true, true);
    EngineRun run;
    int result = -2;
    {
        // The models laid on the tray and placed: one step to undo.
        QxBatchCommands batch(&GetScene(), "Automatic Placement");
        GetScene().UnselectAllNodes();
        if (QxNode* tray = pVxGetTrayNode(&GetScene()); tray && !tray->IsShown())
            tray->Show();
        if (BeginPlacement(run)) {
            RunEngineWork([&run] { RunEngine(run); });
            result = EndPlacement(run, placed);
        }
    }
    m_pStudio->Frame()->EnableProgress(false, false);
    m_bPlacementRunning = false;
    if (EngineStopRequested()) {
        UpdateAllViews();
        return EndStoppedCommand();
    }
    result = ReportPlacement(result, run.models, placed, outside);
    UpdateAllViews();
    if (result < 0)
        return; // the core showed 117 or 143
    if (result != 0) {
        m_pStudio->Frame()->SetMessageText("Placeement succeeded");
        FitWorkArea();
        m_pStudio->Frame()->RouteCommand(studio_cmd::kZoomWorkArea);
    } else {
        m_pStudio->Frame()->RouteCommand(studio_cmd::kZoomTray);
    }
}

void CStudioTrayDoc::OnEstimate() {
    if (ReportMissingModelFiles("estimated"))
        return;
    // The round is started here and finished by the application's idle
    // work, which follows the engine's status. What a stopped round puts
    // back is kept first.
    m_bModifiedBeforeEstimate = IsModified();
    m_EstimateKept.clear();
    for (const char* section : {"Estimations", "Estimations HQ", "Estimations HS",
                                "Estimations HQ_DJ", "Estimations HS_DJ"})
        for (const char* key :
             {"Model Consumtion", "Second Model Consumtion", "Third Model Consumtion",
              "Support Consumtion", "Building Time", "x", "y", "z"}) {
            KeptValue kept{section, key, false, {}};
            kept.present = GetScene().GetUserData(section, key, kept.value) == QxErrorNone;
            m_EstimateKept.push_back(kept);
        }
    {
        KeptValue type{"Job Properties", "Job Type", false, {}};
        type.present = GetScene().GetUserData(type.section.c_str(), type.key.c_str(), type.value) ==
                       QxErrorNone;
        m_EstimateKept.push_back(type);
    }
    // The count below makes the tray's model materials the job's.
    for (const char* key :
         {"Color", "Resin2", "Resin3", "Resin4", "Resin5", "Resin6", "Resin7", "Resin8"}) {
        KeptValue kept{"Resin Type", key, false, {}};
        kept.present = GetScene().GetUserData("Resin Type", key, kept.value) == QxErrorNone;
        m_EstimateKept.push_back(kept);
    }
    for (const char* key :
         {"Model Consumtion", "Second Model Consumtion", "Support Consumtion", "Building Time"})
        GetScene().RemoveUserData("Estimations", key);
    UpdateMaterialCount();
    GetScene().UnselectAllNodes();
    m_pStudio->RequestPlacement();
}

void CStudioTrayDoc::OnAssemblyMap() {
    studio_tray_doc::g_bEngineStopRequested = false;
    // The map is for technical support: their code of the day first.
    if (!CheckPassword(1))
        return;
    int materials = 1;
    m_pStudio->Frame()->EnableProgress(true, true);
    bool ready = CheckAssemblyMap(materials);
    bool told = false;
    if (ready && IsZMMachine(m_pStudio->MachineType(), false)) {
        ready = EstimateMixingModes();
        // A material that prints only in mixes has said so itself, and an
        // engine that failed says why through idle work.
        told = !ready && (GetError() == studio::msg::kMultipleMaterialsOnlyText ||
                          ::GetStatus() == kJobError);
    }
    m_pStudio->Frame()->EnableProgress(false, false);
    if (EngineStopRequested())
        return EndStoppedCommand();
    if (!ready) {
        if (!told && !GetError().empty())
            m_pStudio->Dialogs().Report(GetError());
        return;
    }
    // The build monitor shows the tray's shadow; the main window waits for
    // it.
    m_pStudio->ClearSelection();
    // A job of one material in multi-material mode: the ribbon's materials
    // are the tray's, and the engine has the records of each.
    if (bVxGetMultiMaterialMode() && materials == 1) {
        m_pStudio->StoreTrayResins();
        LoadTrayMaterialParams(0);
    }
}

bool CStudioTrayDoc::EstimateMixingModes() {
    CStudioRibbon* ribbon = m_pStudio->Frame()->StudioRibbon();
    // The tray's job type as the ribbon's modes know it.
    const auto setJobType = [ribbon](int type) {
        if (ribbon)
            ribbon->Materials().SetJobType(type, true);
    };
    // The figures and the job types the estimate sets are no edit of the
    // user's: nothing to undo.
    QxUndoPause pause(&GetScene());
    TrayEstimate e;
    std::vector<ModeFigures> stored;
    // Half-millimetre pixels: the other types' figures quickly.
    if (!EstimateAllModes(e, stored, 50.8f, false)) {
        // The job type the user's mode switch stands for, whatever the
        // estimate had set; the map is not shown.
        setJobType(ribbon && ribbon->Materials().IsSingleMaterialJob() ? 1 : 3);
        return false;
    }
    if (GetJobType() == 5)
        setJobType(3);
    // The engine's parameters of the type the tray keeps, and no estimate
    // of it left prepared: the map prepares the tray for itself.
    if (!RefreshMachineParams())
        return false;
    CancelJob();
    return true;
}

bool CStudioTrayDoc::RequestModeEstimates() const {
    return bVxGetMultiMaterialMode() != 0 || !ComplexResin().empty();
}

void CStudioTrayDoc::FinishEstimateRound() {
    studio_tray_doc::g_bEngineStopRequested = false;
    VxPlacementLayOnAll(&GetScene());
    // The tray carries the station's build parameters it is estimated with.
    if (!RefreshTrayParams()) {
        m_pStudio->Dialogs().Report(GetError());
        return;
    }
    TrayEstimate e;
    bool ok = false;
    m_pStudio->Frame()->EnableProgress(true, true);
    if (RequestModeEstimates()) {
        // Every job type the tray could print in is estimated and kept in
        // the tray, for the build's choice of type; nobody is asked now.
        // The figures are no edit of the user's: nothing to undo.
        QxUndoPause pause(&GetScene());
        std::vector<ModeFigures> stored;
        ok = EstimateAllModes(e, stored, 0, false);
        // A material that prints only in mixes has said so itself.
        if (!ok && GetError() == studio::msg::kMultipleMaterialsOnlyText) {
            m_pStudio->Frame()->EnableProgress(false, false);
            return;
        }
    } else {
        EngineRun run;
        ok = BeginEstimate(run);
        if (ok) {
            // The engine keeps the tray prepared for the next estimate,
            // following the models the user deletes meanwhile (it goes with
            // the document).
            run.freeAfter = false;
            RunEngineWork([&run] { RunEngine(run); });
            ok = EndEstimate(run, e);
        }
    }
    m_pStudio->Frame()->EnableProgress(false, false);
    if (EngineStopRequested()) {
        // The tray as the round found it: its figures and job type, saved
        // as they were.
        {
            // The round took some of the figures out: all of them go back
            // in their order, so that the saved tray reads as before; the
            // other values are put right only where they changed.
            QxScene& scene = GetScene();
            QxUndoPause pause(&scene);
            for (const KeptValue& kept : m_EstimateKept)
                if (kept.section == "Estimations")
                    scene.RemoveUserData(kept.section.c_str(), kept.key.c_str());
            for (const KeptValue& kept : m_EstimateKept) {
                std::string now;
                const bool present =
                    scene.GetUserData(kept.section.c_str(), kept.key.c_str(), now) == QxErrorNone;
                if (present == kept.present && now == kept.value)
                    continue;
                if (kept.present)
                    scene.SetUserData(kept.section.c_str(), kept.key.c_str(), kept.value.c_str());
                else
                    scene.RemoveUserData(kept.section.c_str(), kept.key.c_str());
            }
        }
        if (SaveForEngine() && !m_bModifiedBeforeEstimate) {
            SetModifiedFlag(false);
            MarkSaved();
        }
        if (CStudioRibbon* ribbon = m_pStudio->Frame()->StudioRibbon())
            ribbon->UpdateEstimates(this);
        return EndStoppedCommand();
    }
    if (!ok) {
        // An engine that failed says why itself, through idle work.
        if (::GetStatus() != kJobError)
            m_pStudio->Dialogs().Report(GetError());
        return;
    }
    CheckTrayWeight(e);
    m_pStudio->Frame()->ShowEstimate(e);
}

void CStudioTrayDoc::OnLockOrientation() {
    QxScene& scene = GetScene();
    bool all = true;
    for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n)) {
        std::string lock;
        n->GetPropertyUserData("Lock Orientation", lock);
        all = all && lock == "1";
    }
    for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n))
        n->SetPropertyUserData("Lock Orientation", all ? "0" : "1");
}

void CStudioTrayDoc::OnFindFile() {
    // A station set up for dental cases keeps its model files to itself.
    platform::profile::Document machine;
    if (machine.Load(platform::folders::DataFolder() + "/Config/varno.ini") &&
        machine.GetInt("Machine Settings", "InsertDXD", 0) == 1)
        return;
    QxNode* n = GetScene().GetFirstSelectedNode();
    if (!n)
        return;
    std::filesystem::path file = n->GetPropertyFileName();
    if (file.is_relative() && !GetPathName().empty())
        file = std::filesystem::path(GetPathName()).parent_path() / file;
    std::error_code ec;
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
        m_pStudio->Dialogs().Message(studio::msg::kCantFindFile,
                                     std::string(studio::msg::kCantFindFileText) + file.string());
        return;
    }
    studio_tray_doc::ShowInFolder(std::filesystem::absolute(file, ec).string());
}

void CStudioTrayDoc::OnExportPackedJob() {
    const bool modified = IsModified();
    OnFilePack();
    if (!modified)
        MarkSaved();
}

void CStudioTrayDoc::OnImport(int id) {
    const std::string kind = id == studio_cmd::kImportAmf   ? "AMF"
                             : id == studio_cmd::kImportDxd ? "DXD"
                                                            : "VRML";
    const std::string path = m_pStudio->Frame()->AskImportFile(kind);
    if (!path.empty())
        ImportFile(kind, path);
}

bool CStudioTrayDoc::IsMultiMaterialRun() const {
    return m_pStudio->m_bMultiMaterial != 0;
}
