/*
 * Runs the tray document: it ties menu commands to their actions and their enabled and checked
 * state, and handles opening, saving, building and closing. The constructor reads the display
 * options from the profile, maps the commands and then creates the event handlers that act while
 * models are moved. Scene changes made by commands are mostly grouped in a QxBatchCommands, whose
 * scope ends before a message or a save follows. Opening and the memory check share
 * m_bLoadDeclined, and the modified flag decides whether a save writes anything.
 */
#include "JobGlanceUi/VxStudioDoc.h"

#include "JobGlanceUi/GlanceServices.h"
#include "JobGlanceUi/VxEvents.h"

#include "qw3dview/CQRenderView.h"
#include "qwgenapp/CQRenderMainFrame.h"
#include "qwgenapp/CQRenderWinApp.h"
#include "qwgenapp/QxMenuCommand.h"

#include "VxDraw/VxDraw.h"
#include "VxGen/VxBoxes.h"
#include "VxGen/VxModes.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"
#include "VxHorzSectionUi/VxHorzSectionUi.h"
#include "VxPlaceValidation/VxPlaceValidation.h"
#include "VxPlaceValidationUi/VxPlaceValidationUi.h"
#include "VxPlaneAlignment/VxPlaneAlignment.h"
#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxScene.h"

#include "platform/Folders.h"
#include "platform/Profile.h"

#include <QColorDialog>
#include <QMetaObject>

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>

namespace {

// Indexed by command id minus kLayoutFirst, so the order must follow the ids: kLayoutFirst + 2
// loads "3Views".
constexpr const char* kVxStudioDocLayouts[] = {"1View", "2Views", "3Views", "4Views"};
// The batch names of the align commands, by axis; the last three have none.
constexpr const char* kVxStudioDocAlignNames[] = {
    "Align to Bottom", "Align to Top", "Automatic Orientation", "", "", ""};
// Units per metre. MicrometresPerUnit turns them into the whole numbers that nodes store.
constexpr double kVxStudioDocMillimetres = 1000, kVxStudioDocInches = 39.37;

// "LockMode" bits that keep a model's size, units included.
constexpr unsigned kVxStudioDocUnitLocks = 0x70;

// A model whose units may change: shown, of the tray, and neither it nor a
// node above it locked.
bool VxStudioDocMayChangeUnits(const QxNode* node) {
    if (!node || !node->GetParentNode() || node->GetType() != QxNode::kTypeGroup ||
        !bVxIsObjectNode(node, true))
        return false;
    // The walk starts at the node itself, so its own lock counts as much as an ancestor's. The
    // mask covers 16, 32 and 64: a stored "64" blocks the change, "15" does not. Text that is
    // missing or not a number counts as unlocked.
    for (const QxNode* n = node; n; n = n->GetParentNode()) {
        std::string text;
        // The lock is read as a decimal number, as the tray application stores it.
        if (n->GetSysData("LockMode", text) == QxErrorNone &&
            (std::strtoul(text.c_str(), nullptr, 10) & kVxStudioDocUnitLocks) != 0)
            return false;
    }
    return true;
}

bool VxStudioDocHasParent(const QxNode* node) {
    return node && node->GetParentNode();
}

} // namespace

CVxStudioDoc::CVxStudioDoc(CQRenderWinApp* app) : CQRenderDoc(app) {
    // The options are read first because the scan flags set next depend on them.
    m_bDrawBoundingBoxes = VxGetProfileInt("VxOptions", "DrawBoundingBoxes", 0) != 0;
    m_bDrawThickeningBoxes = VxGetProfileInt("VxOptions", "DrawThickeningBoxes", 0) != 0;
    SetScanBBoxFlag(m_bDrawBoundingBoxes);
    SetScanMaskFlag(kScanThickeningBoxes, m_bDrawThickeningBoxes);
    SetScanMaskFlag(kScanManipulation, true);
    eVxSetLoadingMode(VxGetProfileInt("VxOptions", "LoadingMode", 0));
    MapDisplayCommands();
    MapPlacementCommands();
    MapAlignmentCommands();
    MapUnitCommands();
    MapCommand(kBuildTray, [this](int) { BuildTray(); });
    // The tray's behaviours while models are moved in the window: no model
    // leaves the tray or enters another, dropped models lie on the floor,
    // picked planes align, helper drawings follow.
    VxCreateCollisionEvents(this);
    VxCreateAutoLayOnEvents(this);
    VxCreateAutoLayoutEvents(this);
    VxCreatePlaneAlignEvents(this);
    VxCreateDrawEvents(this);
    // A click on a selection frame turns the view's manipulator: rotate at
    // a corner, else translate.
    VxSetManipulatorHook([](const char* command) { QxMenuCommand(command).Send(); });
    // The handler registers itself with the scene in its own constructor; holding it here is what
    // keeps it alive.
    m_pEvents = std::make_unique<CVxEvents>(this);
    if (jobglanceui::GetOutsideDialogs().createMatrixEvents)
        jobglanceui::GetOutsideDialogs().createMatrixEvents();
}

CVxStudioDoc::~CVxStudioDoc() {
    // The handler points at this document and its scene, so it is dropped while both still exist.
    m_pEvents.reset();
    if (jobglanceui::GetOutsideDialogs().deleteMatrixEvents)
        jobglanceui::GetOutsideDialogs().deleteMatrixEvents();
}

void CVxStudioDoc::MapDisplayCommands() {
    MapCommand(
        kDisplayBoundingBox,
        [this](int) {
            // The new state goes to the profile at once, so the next document constructed starts
            // with it.
            m_bDrawBoundingBoxes = !m_bDrawBoundingBoxes;
            VxSetProfileInt("VxOptions", "DrawBoundingBoxes", m_bDrawBoundingBoxes ? 1 : 0);
            SetScanBBoxFlag(m_bDrawBoundingBoxes);
        },
        [this](CQCmdUI& ui) { ui.SetCheck(m_bDrawBoundingBoxes); });
    MapCommand(
        kDisplayThickeningBox,
        [this](int) {
            m_bDrawThickeningBoxes = !m_bDrawThickeningBoxes;
            VxSetProfileInt("VxOptions", "DrawThickeningBoxes", m_bDrawThickeningBoxes ? 1 : 0);
            SetScanMaskFlag(kScanThickeningBoxes, m_bDrawThickeningBoxes);
        },
        [this](CQCmdUI& ui) {
            // Not offered during plane alignment, when OnPlanePickChanged keeps these boxes
            // hidden.
            ui.Enable(IsTrayFile() && !VxGetPlaneAlignmentMode(this));
            ui.SetCheck(m_bDrawThickeningBoxes);
        });
    // One handler serves the four ids up to kLayoutFirst + 3; a wider range would read past the
    // end of the layout table.
    MapCommand(
        kLayoutFirst, [this](int id) { LoadLayout(kVxStudioDocLayouts[id - kLayoutFirst]); }, {},
        kLayoutFirst + 3);
    // The toolkit's light and camera layouts; a toolkit without them keeps
    // the layout shown.
    MapCommand(kLayoutLights, [this](int) { LoadLayout("lights"); });
    MapCommand(kLayoutCamera, [this](int) { LoadLayout("cameras"); });
    MapCommand(
        kProperties,
        [](int) {
            if (jobglanceui::GetOutsideDialogs().objectProperties)
                jobglanceui::GetOutsideDialogs().objectProperties("");
        },
        [this](CQCmdUI& ui) { ui.Enable(VxStudioDocHasParent(GetScene().GetActiveNode())); });
    MapCommand(
        kFillColor, [this](int) { FillColor(); },
        [this](CQCmdUI& ui) {
            const QxNode* active = GetScene().GetActiveNode();
            ui.Enable(VxStudioDocHasParent(active) && active->GetType() == QxNode::kTypeGroup);
        });
    MapCommand(kSection, [this](int) { OpenSection(); });
}

void CVxStudioDoc::MapPlacementCommands() {
    MapCommand(kPlacementValidation, [this](int) {
        QxBatchCommands batch(&GetScene(), "Placement Validation");
        VxPlacementValidation(&GetScene());
    });
    MapCommand(kAutomaticPlacement, [this](int) { AutomaticPlacement(); });
    MapCommand(kConstraintsSettings, [](int) { VxPlacementValidationDlg(); });
    MapCommand(
        kLayOn, [this](int) { LayOn(); },
        [this](CQCmdUI& ui) { ui.Enable(VxStudioDocHasParent(GetScene().GetActiveNode())); });
    // This state lives only in the profile, not in a member, so both the toggle and the check mark
    // read it afresh.
    MapCommand(
        kDynamicCheck,
        [](int) {
            VxSetProfileInt("VxConstraints", "bDynamicCheck",
                            VxGetProfileInt("VxConstraints", "bDynamicCheck", 0) != 0 ? 0 : 1);
        },
        [](CQCmdUI& ui) {
            // Enable must come before SetCheck, which reads ui.enabled: while an automatic lay-on
            // mode is active the command shows unchecked, even if the profile has it on.
            ui.Enable(eVxGetAutoLayOnMode() == 0);
            ui.SetCheck(ui.enabled && VxGetProfileInt("VxConstraints", "bDynamicCheck", 0) != 0);
        });
}

void CVxStudioDoc::MapAlignmentCommands() {
    MapCommand(
        kSelectPlane, [this](int) { SetPlaneAlignmentMode(!VxGetPlaneAlignmentMode(this)); },
        [this](CQCmdUI& ui) { ui.SetCheck(VxGetPlaneAlignmentMode(this) != 0); });
    // The six ids become axes 0 to 5, the same order as the batch names.
    MapCommand(
        kAlignFirst, [this](int id) { Align(id - kAlignFirst); }, {}, kAlignFirst + 5);
}

void CVxStudioDoc::MapUnitCommands() {
    MapCommand(
        kUnitsMillimetre, [this](int) { ChangeUnits(kVxStudioDocMillimetres); },
        [this](CQCmdUI& ui) { UpdateUnits(ui, kVxStudioDocMillimetres); });
    MapCommand(
        kUnitsInch, [this](int) { ChangeUnits(kVxStudioDocInches); },
        [this](CQCmdUI& ui) { UpdateUnits(ui, kVxStudioDocInches); });
}

bool CVxStudioDoc::IsTrayFile() const {
    const int type = GetFileType(GetPathName().c_str());
    return type == QxScene::kFileTray || type == 33;
}

void CVxStudioDoc::SetPlaneAlignmentMode(bool on) {
    VxSetPlaneAlignmentMode(this, on ? 1 : 0);
    // The flag is taken from the mode read back, not from the argument, so the scan mask follows
    // the mode that is really in force.
    SetScanMaskFlag(kScanPlanePick, VxGetPlaneAlignmentMode(this) != 0);
}

// Manipulation and the thickening boxes give way while a plane is being picked. They return
// afterwards only if they were wanted: m_bManipulation and m_bDrawThickeningBoxes keep the wish
// and are not changed here.
void CVxStudioDoc::OnPlanePickChanged(bool on) {
    SetScanMaskFlag(kScanManipulation, m_bManipulation && !on);
    if (m_bDrawThickeningBoxes)
        SetScanMaskFlag(kScanThickeningBoxes, !on);
}

// The mode is noted even during a plane pick, so that OnPlanePickChanged can bring manipulation
// back when the pick ends. The base class is not told until then, as it would act on the mode
// while picking has precedence.
void CVxStudioDoc::OnManipulationModeChanged(int mode) {
    m_bManipulation = mode != CQRenderView::kManipulateOff;
    if (!(GetScanMask() & kScanPlanePick))
        CQRenderDoc::OnManipulationModeChanged(mode);
}

void CVxStudioDoc::Align(int axis) {
    // The axis indexes the name table unchecked and must be 0 to 5.
    QxBatchCommands batch(&GetScene(), kVxStudioDocAlignNames[axis]);
    SetPlaneAlignmentMode(false);
    VxAlignToPlane(this, axis);
    // The toolkit keeps no sticky pick mode: the plane pick ends with the
    // alignment, as a non-sticky document's does.
}

void CVxStudioDoc::AutomaticPlacement() {
    // Kept outside the block so that the batch is closed before the user is told. Validation runs
    // in the same batch whether or not the models fitted.
    bool fitted = false;
    {
        QxBatchCommands batch(&GetScene(), "Automatic Placement");
        QxBBox everywhere;
        fitted = VxPlacementAutoLayout(&GetScene(), &everywhere) != 0;
        VxPlacementValidation(&GetScene());
    }
    if (!fitted)
        GetApp()->Prompts().Report(
            "There is not enough room for all objects on the tray!\nSome models are outside "
            "tray limits.\n While proceeding to \u2018Build\u2019, extra remaining models will be "
            "arranged in a new tray.");
}

void CVxStudioDoc::LayOn() {
    QxScene& scene = GetScene();
    QxNode* active = scene.GetActiveNode();
    if (!VxStudioDocHasParent(active))
        return;
    QxBatchCommands batch(&scene, "Lay On");
    // An active node that is part of the selection stands for the whole selection; otherwise the
    // command applies to that node alone. ChangeUnits and UpdateUnits follow the same rule.
    if (scene.IsSelectedNode(active))
        VxPlacementLayOnSelection(&scene);
    else
        VxPlacementLayOn(active);
}

void CVxStudioDoc::FillColor() {
    QxScene& scene = GetScene();
    QxNode* active = scene.GetActiveNode();
    if (!VxStudioDocHasParent(active))
        return;
    // The active node only supplies the colour the dialog starts with, white if none is read; the
    // chosen one goes to the selected object groups.
    QxColor start{255, 255, 255};
    active->GetPropertyColor(start);
    const QColor chosen = QColorDialog::getColor(QColor(start.red, start.green, start.blue),
                                                 GetApp()->GetMainFrame());
    // QColorDialog returns an invalid colour on cancel. The batch is opened only after this test,
    // so cancelling records nothing.
    if (!chosen.isValid())
        return;
    const QxColor colour{uint8_t(chosen.red()), uint8_t(chosen.green()), uint8_t(chosen.blue())};
    QxBatchCommands batch(&scene, "Set Object Fill Color");
    for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n))
        if (n->GetType() == QxNode::kTypeGroup && bVxIsObjectNode(n))
            n->SetPropertyColor(colour);
}

// Rounding hides that 39.37 inches per metre is itself rounded: 1e6 / 39.37 is about 25400.05 and
// gives 25400. Millimetres give exactly 1000.
int CVxStudioDoc::MicrometresPerUnit(double unitsPerMetre) {
    return int(std::lround(1e6 / unitsPerMetre));
}

void CVxStudioDoc::ChangeUnits(double unitsPerMetre) {
    QxScene& scene = GetScene();
    QxNode* active = scene.GetActiveNode();
    if (!active)
        return;
    QxBatchCommands batch(&scene, "Change Units");
    const int units = MicrometresPerUnit(unitsPerMetre);
    // Locked nodes are passed over silently, so in a mixed selection only those that may change
    // get the new units.
    if (!scene.IsSelectedNode(active)) {
        if (VxStudioDocMayChangeUnits(active))
            active->SetNodeUnits(units);
        return;
    }
    for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n))
        if (VxStudioDocMayChangeUnits(n))
            n->SetNodeUnits(units);
}

void CVxStudioDoc::UpdateUnits(CQCmdUI& ui, double unitsPerMetre) {
    const QxScene& scene = GetScene();
    const QxNode* active = scene.GetActiveNode();
    const auto isUnit = [unitsPerMetre](const QxNode* n) {
        // Compares with a relative tolerance because the stored units are rounded. For 25400 the
        // ratio is about 1.000002 and still counts as inches. Stored units of 0 give infinity,
        // which matches neither unit.
        return std::fabs(1e6 / n->GetNodeUnits() / unitsPerMetre - 1) < 0.0001;
    };
    // Off is the starting state, so the command stays disabled and unchecked when there is no
    // active node.
    ui.Enable(false);
    ui.SetCheck(false);
    if (!active)
        return;
    if (!scene.IsSelectedNode(active)) {
        ui.Enable(VxStudioDocMayChangeUnits(active));
        ui.SetCheck(isUnit(active));
        return;
    }
    // One changeable node is enough to enable the command, but the check mark needs every selected
    // node to have this unit.
    bool any = false, all = true;
    for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n)) {
        any = any || VxStudioDocMayChangeUnits(n);
        all = all && isUnit(n);
    }
    ui.Enable(any);
    ui.SetCheck(all);
}

// A tray file is sectioned over the tray's box, other files over the box of their first top node.
// In a scene without nodes the dialog gets the box as default-constructed.
void CVxStudioDoc::OpenSection() {
    QxScene& scene = GetScene();
    QxBBox box;
    if (IsTrayFile())
        bVxGetTrayBoundingBox(&scene, box, true);
    else if (const QxNode* root = scene.GetFirstTopNode())
        root->GetPropertyBoundingBox(box, 0);
    VxHorizontalSectionDlg(&scene, box);
}

void CVxStudioDoc::BuildTray() {
    CQRenderMainFrame* frame = GetApp()->GetMainFrame();
    // The close is queued, so it runs from the event loop after this command has returned, not in
    // the middle of it. CMainFrame then hides the window unless the program is exiting.
    const auto closeWindow = [frame] {
        if (frame)
            QMetaObject::invokeMethod(frame, "close", Qt::QueuedConnection);
    };
    {
        // The block ends the batch before the save below, and the early returns end it as well.
        QxBatchCommands batch(&GetScene(), "Build");
        if (!VxPlacementValidation(&GetScene())) {
            switch (jobglanceui::Ask("The object's arrangement on tray doesn't meet the "
                                     "constrain setting!\nDo you want to proceed anyway?",
                                     jobglanceui::kYesNoCancel)) {
            case jobglanceui::kAnswerYes:
                break;
            case jobglanceui::kAnswerNo:
                // No gives up the changes: with the flag cleared, SaveBeforeClose has nothing to
                // save and the window can close. Any answer other than yes or no leaves the window
                // open and the document still modified.
                SetModifiedFlag(false);
                closeWindow();
                return;
            default:
                return;
            }
        }
    }
    DoSave(false);
    const std::string path = GetPathName();
    // Without a path after DoSave the document has no file, so nothing is reported and the window
    // stays open.
    if (!path.empty()) {
        // A flag still set here means the changes did not reach the file, so the job is not marked
        // in the profile. A document that was unmodified from the start passes, as its file is
        // already right.
        if (!IsModified()) {
            VxSetProfileString("Build", "FName", path.c_str());
            VxSetProfileString("Build", "JobStatus", "1");
        }
        closeWindow();
    }
}

bool CVxStudioDoc::OnOpenDocument(const char* path) {
    // Reset before the base class loads, because CheckLoadMemory can set it during the load and
    // UnreadModels reads it afterwards.
    m_bLoadDeclined = false;
    if (!CQRenderDoc::OnOpenDocument(path))
        return false;
    // Whatever loading did to the flag, the document starts unmodified, so OnSaveDocument leaves
    // the file alone until something changes.
    SetModifiedFlag(false);
    const std::string unread = UnreadModels();
    if (!unread.empty())
        GetApp()->Prompts().Report(std::string(kUnreadModelsText) + unread);
    return true;
}

std::string CVxStudioDoc::UnreadModels() const {
    // A model whose file is gone or unreadable stays in the tray without
    // geometry, the others show; the user hears of it by its file.
    std::string listed;
    // The walk covers everything below the first top node; an empty scene gives an empty list and
    // so no message.
    const QxNode* root = GetScene().GetFirstTopNode();
    for (QxNode* node = root ? root->GetFirstChild() : nullptr; node;
         node = node->GetNextInTree(root)) {
        if (!node->IsModel() || node->IsGeometryChild() || bVxIsTrayNode(node))
            continue;
        const std::string file = node->GetPropertyFileName();
        if (file.empty())
            continue;
        // Relative names are resolved against the tray file's folder, not the working directory:
        // "models/a.stl" beside a tray in /jobs becomes /jobs/models/a.stl.
        std::filesystem::path shown(file);
        if (shown.is_relative())
            shown = std::filesystem::path(GetPathName()).parent_path() / shown;
        std::error_code ec;
        std::string extension = shown.extension().string();
        // tolower is undefined for negative values, which bytes of a non-ASCII name can have where
        // char is signed; hence the cast.
        for (char& c : extension)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // With an error code exists does not throw, so a path that cannot be examined is listed as
        // not found. Only .stl files, in upper or lower case, are judged by their missing mesh. A
        // single declined load silences "cannot be read" for all models, as the flag belongs to
        // the whole document.
        if (!std::filesystem::exists(shown, ec))
            listed += "\n" + shown.string() + " (not found)";
        else if (extension == ".stl" && !node->GetModelMesh() && !m_bLoadDeclined)
            listed += "\n" + shown.string() + " (cannot be read)";
    }
    return listed;
}

bool CVxStudioDoc::OnSaveDocument(const char* path) {
    // An unmodified document counts as saved: the job's tray file is left
    // exactly as the queue wrote it.
    if (!IsModified())
        return true;
    return CQRenderDoc::OnSaveDocument(path);
}

// Asks nothing unless the profile turns the check on, which it does not by default.
int CVxStudioDoc::CheckLoadMemory(long long kilobytes) {
    if (VxGetProfileInt("LoadModelCheckMemory", "Check", 0) == 0)
        return jobglanceui::kAnswerYes;
    // The profile gives a fixed part and a factor, both applied in kilobytes, and the product with
    // 1024 is in bytes. With the defaults 0 and 1, 2048 kilobytes need 2097152 bytes.
    const double needed =
        (VxGetProfileFloat("LoadModelCheckMemory", "SizeThershold", 0) +
         VxGetProfileFloat("LoadModelCheckMemory", "SizeFactor", 1) * double(kilobytes)) *
        1024;
    if (needed == 0)
        return 1;
    // Available pages times page size gives bytes, the same measure as the need. The product is
    // formed in double, so it cannot overflow an integer.
    const double free = double(sysconf(_SC_AVPHYS_PAGES)) * double(sysconf(_SC_PAGESIZE));
    const double available = VxGetProfileFloat("LoadModelCheckMemory", "AvailPhys", 1) * free;
    // An AvailPhys factor of 0 makes this zero and so switches the limit off.
    if (available == 0 || available >= needed)
        return 1;
    const int answer =
        jobglanceui::Ask("Estimated needed memory exceeds the available memory.\nWould you "
                         "like to continue loading?",
                         jobglanceui::kYesNo);
    // A model the user chose not to load is not reported as unreadable.
    if (answer != jobglanceui::kAnswerYes)
        m_bLoadDeclined = true;
    return answer;
}

bool CVxStudioDoc::SaveBeforeClose() {
    // An unmodified document or a tray file closes without a save; a tray's changes are written by
    // BuildTray instead. For other types the result of DoSave is passed on.
    if (!IsModified() || GetFileType(GetPathName().c_str()) == QxScene::kFileTray)
        return true;
    return DoSave(false);
}
