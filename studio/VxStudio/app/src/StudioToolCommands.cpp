// The tray's tool commands: plane alignment, section, split, shells, the
// constraint settings and dynamic checking, the object properties, writing
// a node to a model file, and Tools/Options. The window plug-ins that serve
// them are loaded by name when first used; a missing one is told and the
// command does nothing more.
#include "StudioApp.h"
#include "StudioCommands.h"
#include "StudioTrayDoc.h"
#include "VarnoMainFrame.h"

#include "VxDraw/VxDraw.h"
#include "VxGen/VxBoxes.h"
#include "VxGen/VxDynamic.h"
#include "VxGen/VxModes.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"
#include "VxPlaceValidation/VxPlaceValidation.h"
#include "VxPlaneAlignment/VxPlaneAlignment.h"
#include "VxPropertyPagesUi/VxPropertyPagesUi.h"
#include "qw3dview/CQRenderView.h"
#include "qwgenapp/CQCommandIds.h"
#include "qwgenapp/CQModelFileDialog.h"
#include "qwgenapp/CQObjectPropertyDialog.h"
#include "qwgenapp/CQOptionsDialog.h"
#include "qwgenapp/CQRenderChildFrame.h"
#include "qwgenapp/QxMenuCommand.h"
#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxNode.h"

#include <QMdiArea>

namespace studio_tools {

// The plug-ins by the names their callers know them by.
constexpr const char* kSplitPlugin = "VxSplit.dll";
constexpr const char* kShellsPlugin = "VxShells.dll";
constexpr const char* kSectionPlugin = "VxHorzSection.dll";
constexpr const char* kPlacementPlugin = "VxPlaceValidation.dll";
constexpr const char* kPropertyPagesPlugin = "VxPropertyPages.dll";
constexpr const char* kOptionsPlugin = "VxOptions.dll";
constexpr const char* kObjectDialogPlugin = "QxSampleObjectDlg.dll";

// Lock-mode bits that keep a node's size.
constexpr unsigned kSizeLocked = 0x380;

// The toolkit's picked plane faces out of the model: a face goes onto the
// tray when its normal is turned down (-z), to the top when turned up, to
// the front towards -y, to the left towards -x.
struct Align {
    int id;
    int target;
    const char* batch;
};
constexpr Align kAligns[] = {
    {studio_cmd::kAlignBottom, kAlignMinusZ, "Align to Bottom"},
    {studio_cmd::kAlignTop, kAlignPlusZ, "Align to Top"},
    {studio_cmd::kAlignFront, kAlignMinusY, "Align to Front"},
    {studio_cmd::kAlignBack, kAlignPlusY, "Align to Back"},
    {studio_cmd::kAlignLeft, kAlignMinusX, "Align to Left"},
    {studio_cmd::kAlignRight, kAlignPlusX, "Align to Right"},
};

bool IsObjectOfType1(const QxNode* node) {
    return node && bVxIsObjectNode(node) && node->GetType() == QxNode::kTypeGroup;
}

// The active node when it is alone in the selection or not selected at
// all: the node a one-model tool works on.
QxNode* SoleActiveNode(const QxScene& scene, bool objectsOfType1Only) {
    QxNode* active = scene.GetActiveNode();
    if (!active || !scene.IsSelectedNode(active))
        return active;
    for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n))
        if (n != active && (!objectsOfType1Only || IsObjectOfType1(n)))
            return nullptr;
    return active;
}

template <typename F> F* PluginEntry(const char* plugin, const char* name) {
    return reinterpret_cast<F*>(VxFindDynamicExport(plugin, name, 1));
}

} // namespace studio_tools

void CStudioTrayDoc::SetPlaneAlignmentMode(bool on) {
    CDocument* document = static_cast<CDocument*>(this);
    VxSetPlaneAlignmentMode(document, on ? 1 : 0);
    const bool mode = VxGetPlaneAlignmentMode(document) != 0;
    SetScanMaskFlag(kScanPlanePick, mode);
    UpdateAllViews();
}

void CStudioTrayDoc::MapToolCommands() {
    using namespace studio_cmd;
    using namespace studio_tools;
    CDocument* document = static_cast<CDocument*>(this);
    VxCreatePlaneAlignEvents(document);
    // The tray's frame, the models' boxes and the selection frames, drawn
    // in the scene itself; the views show what their scan mask lets through.
    VxCreateDrawEvents(document);

    // Select Plane: nothing stays selected while a face is picked.
    MapCommand(
        kSelectPlane,
        [this, document](int) {
            GetScene().UnselectAllNodes();
            SetPlaneAlignmentMode(!VxGetPlaneAlignmentMode(document));
        },
        [this, document](CQCmdUI& ui) {
            ui.Enable(!IsEmptyTray());
            ui.SetCheck(VxGetPlaneAlignmentMode(document) != 0);
        });
    for (const Align& align : kAligns)
        MapCommand(
            align.id,
            [this, document, align](int) {
                bool turned = false;
                {
                    QxBatchCommands batch(&GetScene(), align.batch);
                    SetPlaneAlignmentMode(false);
                    turned = VxAlignToPlane(document, align.target) != 0;
                }
                if (turned)
                    SetModifiedFlag(true);
                UpdateAllViews();
            },
            [document](CQCmdUI& ui) {
                ui.Enable(VxGetPlaneAlignmentMode(document) && VxCanAlignToPlane(document));
            });

    // Section: the sheet over the tray, or over the models of another file.
    MapCommand(kSection, [this](int) {
        QxScene& scene = GetScene();
        // A tray without a tray node (a station without tray templates) is
        // cut over its models.
        QxBBox box;
        if (!IsTrayFile() || !bVxGetTrayBoundingBox(&scene, box, true))
            if (QxNode* top = scene.GetFirstTopNode();
                !top || top->GetPropertyBoundingBox(box, 0) != QxErrorNone)
                return;
        if (auto* open = studio_tools::PluginEntry<void(QxScene*, const QxBBox&)>(
                kSectionPlugin, "VxHorizontalSectionDlg"))
            open(&scene, box);
    });

    MapCommand(
        kSplit,
        [this](int) {
            QxScene& scene = GetScene();
            QxNode* node = SoleActiveNode(scene, true);
            if (!node)
                return;
            auto* split = studio_tools::PluginEntry<void(QxNode*)>(kSplitPlugin, "VxSplitNodeDlg");
            if (!split)
                return;
            const int before = scene.Undo().GetPosition();
            split(node);
            if (scene.Undo().GetPosition() != before) {
                SetModifiedFlag(true);
                CountModels();
            }
            UpdateAllViews();
        },
        [this](CQCmdUI& ui) {
            const QxNode* node = SoleActiveNode(GetScene(), true);
            ui.Enable(node && node->GetParentNode() && IsObjectOfType1(node) &&
                      !bVxIsAssemblyChildNode(node, false));
        });

    MapCommand(
        kSeparateShells,
        [this](int) {
            QxScene& scene = GetScene();
            QxNode* node = SoleActiveNode(scene, false);
            if (!node)
                return;
            auto* shells =
                studio_tools::PluginEntry<bool(QxNode*)>(kShellsPlugin, "VxShellsNodeDlg");
            if (!shells)
                return;
            const int before = scene.Undo().GetPosition();
            bool separated = false;
            {
                QxBatchCommands batch(&scene, "Separate to Shells");
                m_pStudio->m_bBusy = true;
                separated = shells(node);
                if (separated)
                    VxPlacementLayOnAll(&scene);
                m_pStudio->m_bBusy = false;
            }
            if (!separated) {
                if (scene.Undo().GetPosition() > before)
                    scene.Undo().Undo();
            } else {
                SetModifiedFlag(true);
                CountModels();
            }
            UpdateAllViews();
        },
        [this](CQCmdUI& ui) {
            const QxNode* node = SoleActiveNode(GetScene(), false);
            ui.Enable(node && node->GetParentNode() && bVxIsObjectNode(node) && node->IsModel() &&
                      (unsigned(eVxGetLockMode(node)) & kSizeLocked) == 0);
        });

    MapCommand(
        kConstraintsSettings,
        [](int) {
            if (auto* open =
                    studio_tools::PluginEntry<void()>(kPlacementPlugin, "VxPlacementValidationDlg"))
                open();
        },
        [this](CQCmdUI& ui) { ui.Enable(IsTrayFile()); });
    MapCommand(
        kDynamicChecking,
        [](int) {
            VxSetProfileInt("VxConstraints", "bDynamicCheck",
                            VxGetProfileInt("VxConstraints", "bDynamicCheck", 0) ? 0 : 1);
        },
        [](CQCmdUI& ui) {
            ui.Enable(eVxGetAutoLayOnMode() == 0);
            ui.SetCheck(VxGetProfileInt("VxConstraints", "bDynamicCheck", 0) != 0);
        });

    // The object properties: the toolkit's dialog, by name.
    MapCommand(
        kObjectProperties,
        [this](int) {
            QxScene& scene = GetScene();
            const int before = scene.Undo().GetPosition();
            VxCallDynamicDLL2(kObjectDialogPlugin, "", 1);
            if (scene.Undo().GetPosition() != before)
                SetModifiedFlag(true);
            UpdateAllViews();
        },
        [this](CQCmdUI& ui) {
            const QxNode* active = GetScene().GetActiveNode();
            ui.Enable(active && active->GetParentNode());
        });

    // Write Node: the active node when it is not selected, else the whole
    // tray, to a model file of the chosen type.
    MapCommand(kWriteNode, [this](int) {
        QxScene& scene = GetScene();
        CQModelFileDialog dialog(this, false, m_pStudio->Frame());
        dialog.setWindowTitle("Write Node");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setLabelText(QFileDialog::Accept, "Write");
        if (dialog.exec() != QDialog::Accepted)
            return;
        const std::string path = dialog.GetPathName();
        if (path.empty())
            return;
        QxNode* active = scene.GetActiveNode();
        QxNode* node = active && !scene.IsSelectedNode(active) ? active : scene.GetFirstTopNode();
        if (!node || node->WriteToFile(path.c_str()) != QxErrorNone)
            m_pStudio->Dialogs().Report(path + ": " + scene.GetLastError());
    });
}

void CVarnoStudioApp::InitPlugins() {
    // A plug-in that cannot be found is told the way the program tells its
    // own messages.
    VxSetDynamicReport([this](int id, const std::string& text) { Dialogs().Message(id, text); });
    // The application's pages of Tools/Options.
    VxCallDynamicDLL2(studio_tools::kOptionsPlugin, "", 1);
    // The general page of the object property dialog.
    if (auto* make = reinterpret_cast<GVxEntityGenPage* (*)(QxScene*)>(
            VxFindDynamicExport(studio_tools::kPropertyPagesPlugin, "VxCreateGenPage", 0)))
        CQObjectPropertyDialog::SetGeneralPage([make](QxScene* scene, QWidget* parent) {
            QWidget* page = make(scene);
            if (page)
                page->setParent(parent);
            return page;
        });
    // A selection frame picked near a corner turns the model, elsewhere
    // moves it: the choice switches a manipulator that is on, and never
    // starts one (a click selects).
    VxSetManipulatorHook([this](const char* command) {
        CVarnoMainFrame* frame = Frame();
        auto* child =
            frame ? dynamic_cast<CQRenderChildFrame*>(frame->GetMdiArea()->activeSubWindow())
                  : nullptr;
        CQRenderView* view = child ? child->GetActiveView() : nullptr;
        if (view && view->GetManipulator() != CQRenderView::kManipulateOff)
            QxMenuCommand(command).Send();
    });
    MapCommand(qxcmd::kToolsOptions, [this](int) {
        CQOptionsDialog dialog(Frame());
        if (dialog.exec() == QDialog::Accepted)
            if (CVarnoMainFrame* frame = Frame())
                frame->UpdateRibbon();
    });
}
