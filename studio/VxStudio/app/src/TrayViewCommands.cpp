// The tray's commands on how models show and move: orientation for minimal
// support, the colour modes (the models' colours and the tree's icons) and
// the scaling determinant, mailing an assembly, and the move manipulator.
#include "StudioApp.h"
#include "StudioDialogs.h"
#include "StudioTrayDoc.h"
#include "VarnoMainFrame.h"
#include "VxTreeEvents.h"

#include "LayerSection/Orientation.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/ReportDelivery.h"
#include "VxGen/VxColors.h"
#include "VxGen/VxModes.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"
#include "VxPlaceValidation/VxPlaceValidation.h"
#include "qw3dview/CQRenderView.h"
#include "qwgenapp/CQRenderChildFrame.h"
#include "qwgenapp/CQRenderSceneTreeView.h"
#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxScene.h"

#include <QDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace tray_view_commands {

// The commands' ids.
constexpr int kByMaterial = 40256, kOrientate = 40290, kBySurface = 40308, kByCoated = 40309,
              kByScale = 40310, kScaleMaster = 40473, kScaleDefault = 40474, kMove = 30401,
              kEmailAssembly = 40439;

// A null node gives false before its type is read, so callers can pass the result of a node lookup
// unchecked.
bool IsObjectOfType1(const QxNode* node) {
    return node && bVxIsObjectNode(node) && node->GetType() == QxNode::kTypeGroup;
}

// Copies the selection into a vector in the scene's order, so callers loop over a fixed list. With
// nothing selected the vector is empty.
std::vector<QxNode*> Selected(const QxScene& scene) {
    std::vector<QxNode*> out;
    for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n))
        out.push_back(n);
    return out;
}

// Every model of the tray takes its colour of the colour mode.
void RecolourModels(QxScene& scene) {
    // A scene without a top node has nothing to colour and is left alone.
    if (QxNode* top = scene.GetFirstTopNode())
        SetNodeDfltColor(top, true);
}

// Empty text stands for a null node, a failed read and a value stored empty alike; callers can't
// tell these apart.
std::string NodeData(const QxNode* node, const char* key) {
    std::string value;
    if (!node || node->GetPropertyUserData(key, value) != QxErrorNone)
        value.clear();
    return value;
}

} // namespace tray_view_commands

// Pairs each command id with a handler that runs it and one that sets its enabled or checked
// state. The handlers capture this document, so they must not be called after it is gone. The
// local lambdas colourMode and byScale are copied into the handlers that share them, because they
// end with this method.
void CStudioTrayDoc::MapViewCommands() {
    using namespace tray_view_commands;
    // --- orientation for minimal support ---
    MapCommand(
        kOrientate,
        [this](int) {
            // Assemblies are left out and the other selected nodes go on: with one assembly and
            // two single models selected, the two models are orientated.
            std::vector<QxNode*> chosen;
            for (QxNode* n : Selected(GetScene()))
                if (!bVxIsAssemblyNode(n))
                    chosen.push_back(n);
            // A failure without an error text ends silently. The views are updated in either case.
            if (!OrientateSelection(chosen) && !GetError().empty())
                m_pStudio->Dialogs().Report(GetError());
            UpdateAllViews();
        },
        [this](CQCmdUI& ui) {
            const std::vector<QxNode*> chosen = Selected(GetScene());
            // An engine job under way disables the command. In a multi-material run, one assembly
            // or one part of an assembly in the selection is enough to disable it too.
            bool ok = !chosen.empty() && !EngineJobRunning();
            for (const QxNode* n : chosen) {
                if (IsMultiMaterialRun() && bVxIsAssemblyNode(n))
                    ok = false;
                if (IsMultiMaterialRun() && bVxIsPartofAssembly(n))
                    ok = false;
            }
            ui.Enable(ok);
        });

    // --- colour modes: the models' colours and the tree's icons ---
    const auto colourMode = [this](int id) {
        // The mode and the icon setting are both written before anything is redrawn: recolouring
        // reads the mode, and the rebuilt tree asks its templates for icons again. Refreshing
        // first would show the previous choice.
        switch (id) {
        case kByMaterial:
            VxSetMultiColorMode();
            VxSetProfileInt("VxOptions", "UseMaterialIcons", 2);
            break;
        case kBySurface:
            VxSetSurfaceColorMode();
            VxSetProfileInt("VxOptions", "UseMaterialIcons", 1);
            break;
        case kByCoated:
            VxSetCoatedColorMode();
            VxSetProfileInt("VxOptions", "UseMaterialIcons", 3);
            break;
        default:
            return;
        }
        RecolourModels(GetScene());
        RefreshTree();
        UpdateAllViews();
    };
    // The id is captured by value because the loop variable is gone by the time the update handler
    // runs.
    for (int id : {kByMaterial, kBySurface, kByCoated})
        MapCommand(id, colourMode, [id](CQCmdUI& ui) {
            if (id == kBySurface)
                ui.SetCheck(bVxGetSurfaceColorMode());
        });
    const auto byScale = [this]() {
        QxScene& scene = GetScene();
        // The flag is taken on entry and put back below, so switching the colours does not by
        // itself mark the tray as changed. The determinant commands edit their assembly before
        // they call this, so the flag kept is the one that stands after their edit.
        const bool modified = IsModified();
        QxBatchCommands batch(&scene, "By Scale");
        VxSetAsmScaleColorMode();
        VxSetProfileInt("VxOptions", "UseMaterialIcons", 4);
        // The scales are computed before the models are recoloured. If the machine parameters
        // can't be updated, the colours stay as they are, though the mode and icon setting have
        // already changed and the tree and views are still refreshed.
        if (UpdateMachineParams(0)) {
            ComputeAssemblyScales();
            SetNeutralModelColour();
            RecolourModels(scene);
        }
        SetModifiedFlag(modified);
        RefreshTree();
        UpdateAllViews();
    };
    MapCommand(
        kByScale, [byScale](int) { byScale(); },
        [](CQCmdUI& ui) { ui.SetCheck(bVxGetAsmScaleColorMode()); });
    // The scaling determinant of an assembly (assembly-scale colour mode).
    MapCommand(
        kScaleMaster,
        [this, byScale](int) {
            QxScene& scene = GetScene();
            QxNode* node = scene.GetActiveSelectedNode();
            if (!node)
                node = scene.GetFirstSelectedNode();
            // Without a node there is no assembly either, so the return below also guarantees that
            // node is valid when its number is read.
            QxNode* assembly = node ? pGetAssemblyNode(node) : nullptr;
            if (!assembly)
                return;
            // The choice is kept on the assembly, not on the part: picking the part numbered 7
            // stores the text "7" there. byScale then works out the scales and colours again.
            assembly->SetPropertyUserData("Assembly Color Master",
                                          std::to_string(node->GetNumber()).c_str());
            byScale();
        },
        [this](CQCmdUI& ui) {
            const QxScene& scene = GetScene();
            QxNode* node = scene.GetActiveSelectedNode();
            if (!node)
                node = scene.GetFirstSelectedNode();
            // A selection count of 0 passes this test too, so the null check in IsObjectOfType1
            // has to come before the node is asked about its assembly.
            ui.Enable(bVxGetAsmScaleColorMode() && scene.GetSelectedCount() <= 1 &&
                      IsObjectOfType1(node) && bVxIsPartofAssembly(node));
        });
    MapCommand(
        kScaleDefault,
        [this, byScale](int) {
            QxScene& scene = GetScene();
            QxNode* node = scene.GetActiveSelectedNode();
            if (!node)
                node = scene.GetFirstSelectedNode();
            // Only the assembly itself is accepted here; a selected part is not traced to its
            // assembly as it is when a determinant is set.
            if (!node || !bVxIsAssemblyNode(node))
                return;
            node->RemovePropertyUserData("Assembly Color Master");
            byScale();
        },
        [this](CQCmdUI& ui) {
            const QxScene& scene = GetScene();
            QxNode* node = scene.GetActiveSelectedNode();
            if (!node)
                node = scene.GetFirstSelectedNode();
            // Enabled only while a determinant is stored, so the command goes grey once it has
            // removed it.
            ui.Enable(bVxGetAsmScaleColorMode() && scene.GetSelectedCount() <= 1 && node &&
                      bVxIsAssemblyNode(node) && !NodeData(node, "Assembly Color Master").empty());
        });

    // --- an assembly (or model) mailed as a package ---
    MapCommand(
        kEmailAssembly,
        [this](int) {
            QxScene& scene = GetScene();
            // The active model alone when it is not selected itself, else
            // every selected model.
            QxNode* active = scene.GetActiveNode();
            const bool alone = active && !scene.IsSelectedNode(active);
            // Unless the active model goes alone, writing starts at the first top node and
            // kWriteSelected narrows it to the selection.
            QxNode* node = alone ? active : scene.GetFirstTopNode();
            if (!node)
                return;
            QTemporaryFile file(QDir::tempPath() + "/AssemblyXXXXXX.vrndf");
            // The package must outlive this object, so each path below that does not hand it over
            // removes it itself.
            file.setAutoRemove(false);
            if (!file.open())
                return;
            // The name is read after open(), which replaces the X's with unique characters. The
            // file is then closed so that WriteToFile can write to the path itself.
            const std::string path = file.fileName().toStdString();
            file.close();
            // The tray's plate is no part of what is mailed.
            QxNode* tray = pVxGetTrayNode(&scene);
            const unsigned mask = tray ? tray->GetDrawMask() : 0;
            if (tray)
                tray->SetDrawMask(1);
            const bool written =
                node->WriteToFile(path.c_str(), alone ? 0 : QxNode::kWriteSelected) == QxErrorNone;
            // Restored before the result is checked, so a failed write also leaves the plate's
            // mask as it was.
            if (tray)
                tray->SetDrawMask(mask);
            if (!written) {
                std::remove(path.c_str());
                m_pStudio->Dialogs().Report(path + ": " + scene.GetLastError());
                return;
            }
            std::vector<std::string> materials;
            std::string mixPart;
            std::string text = "Parent Marerials: ";
            // Read from the finished package, so this has to follow the write. Materials A and B
            // give "A, B"; if the read fails, the text keeps just its heading.
            if (PackageCommentMaterials(path, materials, mixPart)) {
                for (std::size_t i = 0; i < materials.size(); ++i)
                    text += (i ? ", " : "") + materials[i];
            }
            // A composer that took the package reads it once it attaches
            // it, after this call returned (it runs on its own): the
            // package stays for it. One that did not take it has nothing
            // to read: the package goes.
            if (!SendEmail(text.c_str(), "The Assambly sent by Varno Studio export", path.c_str(),
                           0))
                std::remove(path.c_str());
        },
        [this](CQCmdUI& ui) {
            QxNode* node = GetScene().GetActiveSelectedNode();
            ui.Enable(node && (bVxIsAssemblyNode(node) || bVxIsObjectNode(node)));
        });

    // --- Move: the views' translate manipulator ---
    MapCommand(
        kMove,
        [this](int) {
            // Child windows that are not render frames are skipped by the cast. While a view's
            // manipulator is on, the main frame's ShowMiniToolBar does not open over it.
            for (CQrMDIChildWnd* f : GetFrames())
                if (auto* frame = dynamic_cast<CQRenderChildFrame*>(f))
                    for (CQRenderView* view : frame->GetViews())
                        view->SetManipulator(view->GetManipulator() ==
                                                     CQRenderView::kManipulateTranslate
                                                 ? CQRenderView::kManipulateOff
                                                 : CQRenderView::kManipulateTranslate);
        },
        [this](CQCmdUI& ui) {
            const QxScene& scene = GetScene();
            // With a part selected but not its assembly, a multi-material run disables Move;
            // selecting both enables it.
            bool ok = scene.GetSelectedCount() > 0;
            // In multi-material mode a part moves only with its assembly.
            if (ok && IsMultiMaterialRun())
                for (QxNode* n : Selected(scene))
                    if (bVxIsPartofAssembly(n) && !scene.IsSelectedNode(pGetAssemblyNode(n)))
                        ok = false;
            ui.Enable(ok);
            // One view with the translate manipulator is enough to show the command as checked.
            bool on = false;
            for (CQrMDIChildWnd* f : GetFrames())
                if (auto* frame = dynamic_cast<CQRenderChildFrame*>(f))
                    for (CQRenderView* view : frame->GetViews())
                        on = on || view->GetManipulator() == CQRenderView::kManipulateTranslate;
            ui.SetCheck(on);
        });
}

// The main frame has one scene tree, so it is rebuilt only if it shows this document. Without a
// frame or a tree nothing happens.
void CStudioTrayDoc::RefreshTree() {
    // The tree asks the templates again when it is built anew.
    if (CVarnoMainFrame* frame = m_pStudio->Frame())
        if (CQRenderSceneTreeView* tree = frame->GetSceneTree();
            tree && tree->GetDocument() == this)
            tree->Rebuild();
}
