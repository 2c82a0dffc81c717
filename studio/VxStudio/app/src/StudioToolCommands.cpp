// The tray's tool commands: plane alignment, section, split, shells, the
// constraint settings and dynamic checking, the object properties, writing
// a node to a model file, and Tools/Options; and the scene's commands
// (visibility, selection, layouts, what the views draw, grouping, colour,
// lay-on, units, the pedestal grid). The window plug-ins that serve them are
// loaded by name when first used; a missing one is told and the command does
// nothing more.
#include "StudioApp.h"
#include "StudioCommands.h"
#include "StudioTrayDoc.h"
#include "VarnoMainFrame.h"

#include "VxBuildProperies/MaterialExports.h"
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
#include "qwgenapp/CQUnitsDialog.h"
#include "qwgenapp/QxMenuCommand.h"
#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxNode.h"

#include <QColorDialog>
#include <QMdiArea>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <utility>
#include <vector>

namespace studio_tools {

// The plug-ins by the names their callers know them by.
constexpr const char* kSplitPlugin = "VxSplit.dll";
constexpr const char* kShellsPlugin = "VxShells.dll";
constexpr const char* kSectionPlugin = "VxHorzSection.dll";
constexpr const char* kPlacementPlugin = "VxPlaceValidation.dll";
constexpr const char* kPropertyPagesPlugin = "VxPropertyPages.dll";
constexpr const char* kOptionsPlugin = "VxOptions.dll";
constexpr const char* kObjectDialogPlugin = "QxSampleObjectDlg.dll";
constexpr const char* kModelessSamplePlugin = "QxSampleObjModelessDlg.dll";

// The application menu's Options button.
constexpr int kApplicationOptions = 30067;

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

// The visibility rule of the show and hide commands: a model (an object
// node of type 1) takes `value`; with `query` nothing changes and the
// answer is whether it would.
bool Vis(QxNode* node, bool value, bool query) {
    if (!IsObjectOfType1(node))
        return false;
    if (query)
        return node->IsShown() != value;
    value ? node->Show() : node->Hide();
    return false;
}

// Every child of `parent` takes `value` (the kept node shows); without
// `query` the parent and its ancestors are shown afterwards.
bool Children(QxNode* parent, bool value, bool query, const QxNode* kept = nullptr) {
    if (!parent)
        return false;
    for (int i = 0; i < parent->GetChildCount(); ++i) {
        QxNode* c = parent->GetChild(i);
        if (Vis(c, value || c == kept, query) && query)
            return true;
    }
    if (!query)
        for (QxNode* n = parent; n; n = n->GetParentNode())
            if (!n->IsShown())
                n->Show();
    return false;
}

// Editable for a change of units: a model with a parent whose size no lock
// (of its own or an ancestor's) keeps.
bool UnitsEditable(const QxNode* node) {
    if (!node || !node->GetParentNode() || !IsObjectOfType1(node))
        return false;
    for (const QxNode* n = node; n; n = n->GetParentNode())
        if (unsigned(eVxGetLockMode(n)) & kSizeLocked)
            return false;
    return true;
}

// The toolkit's sample plug-ins by command.
struct Sample {
    int id;
    const char* library;
};
constexpr Sample kSamples[] = {{40300, "QxSample.dll"},
                               {40301, "QwxFlipNormals.dll"},
                               {40302, "QwxPolyReduction.dll"},
                               {40304, "QxSampleProgress3d.dll"},
                               {40305, "QxSampleHtmlDlg.dll"}};

} // namespace studio_tools

void CStudioTrayDoc::SetPlaneAlignmentMode(bool on) {
    CDocument* document = static_cast<CDocument*>(this);
    VxSetPlaneAlignmentMode(document, on ? 1 : 0);
    const bool mode = VxGetPlaneAlignmentMode(document) != 0;
    SetScanMaskFlag(kScanPlanePick, mode);
    // The selection frames and the thickening boxes give way to the marker.
    bool manipulating = false;
    for (CQrMDIChildWnd* f : GetFrames())
        if (auto* frame = dynamic_cast<CQRenderChildFrame*>(f))
            for (CQRenderView* view : frame->GetViews())
                manipulating =
                    manipulating || view->GetManipulator() != CQRenderView::kManipulateOff;
    if (manipulating)
        SetScanMaskFlag(kScanManipulation, !mode);
    if (VxGetProfileInt("VxOptions", "DrawThickeningBoxes", 0))
        SetScanMaskFlag(kScanThickeningBoxes, !mode);
    if (CVarnoMainFrame* frame = m_pStudio->Frame())
        frame->UpdateSelectModeButtons(mode);
    UpdateAllViews();
}

void CStudioTrayDoc::MapSceneCommands() {
    using namespace studio_cmd;
    using namespace studio_tools;

    // --- visibility ---
    // Hide: the selection when the active node is selected, else the active
    // node.
    const auto hideWalk = [this](bool query) {
        QxScene& scene = GetScene();
        QxNode* active = scene.GetActiveNode();
        if (!active || !active->GetParentNode())
            return false;
        if (!scene.IsSelectedNode(active))
            return Vis(active, false, query);
        std::vector<QxNode*> nodes;
        for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n))
            nodes.push_back(n);
        for (QxNode* n : nodes)
            if (Vis(n, false, query) && query)
                return true;
        return false;
    };
    MapCommand(
        kHide,
        [this, hideWalk](int) {
            {
                QxBatchCommands batch(&GetScene(), "");
                hideWalk(false);
            }
            SetModifiedFlag(true);
            UpdateAllViews();
        },
        [hideWalk](CQCmdUI& ui) { ui.Enable(hideWalk(true)); });
    // Hide Others and Show All: the siblings of the selected models (the
    // active node kept), else of the active model, else the tray's models.
    const auto siblingsWalk = [this](bool value, bool query) {
        QxScene& scene = GetScene();
        QxNode* active = scene.GetActiveNode();
        std::vector<QxNode*> parents;
        if (active && scene.IsSelectedNode(active)) {
            for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n))
                if (IsObjectOfType1(n) && n->GetParentNode() &&
                    std::find(parents.begin(), parents.end(), n->GetParentNode()) == parents.end())
                    parents.push_back(n->GetParentNode());
        } else if (active && IsObjectOfType1(active) && active->GetParentNode()) {
            parents.push_back(active->GetParentNode());
        }
        if (parents.empty())
            parents.push_back(scene.GetFirstTopNode());
        for (QxNode* p : parents)
            if (Children(p, value, query, value ? nullptr : active) && query)
                return true;
        return false;
    };
    for (const auto& [id, value, name] :
         {std::tuple{kHideOthers, false, "Hide Others"}, std::tuple{kShowAll, true, "Show All"}})
        MapCommand(
            id,
            [this, siblingsWalk, value = value, name = name](int) {
                {
                    QxBatchCommands batch(&GetScene(), name);
                    siblingsWalk(value, false);
                }
                SetModifiedFlag(true);
                UpdateAllViews();
            },
            [siblingsWalk, value = value](CQCmdUI& ui) { ui.Enable(siblingsWalk(value, true)); });
    // Show Group: everything inside the selected groups (or the active one).
    const auto groupWalk = [this](bool query) {
        QxScene& scene = GetScene();
        QxNode* active = scene.GetActiveNode();
        if (!active)
            return false;
        if (!scene.IsSelectedNode(active))
            return Children(active, true, query);
        for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n))
            if (Children(n, true, query) && query)
                return true;
        return false;
    };
    MapCommand(
        kShowGroup,
        [this, groupWalk](int) {
            {
                QxBatchCommands batch(&GetScene(), "Show Group");
                groupWalk(false);
            }
            SetModifiedFlag(true);
            UpdateAllViews();
        },
        [groupWalk](CQCmdUI& ui) { ui.Enable(groupWalk(true)); });

    // --- selection ---
    // In the framework's range of layouts: this command's id is the tray's.
    RemapCommand(kInvertSelection, [this](int) {
        QxScene& scene = GetScene();
        QxBatchCommands batch(&scene, "Invert Selection");
        QxNode* top = scene.GetFirstTopNode();
        for (int i = 0; top && i < top->GetChildCount(); ++i) {
            QxNode* c = top->GetChild(i);
            if (!IsObjectOfType1(c))
                continue;
            scene.IsSelectedNode(c) ? scene.UnselectNode(c) : scene.SelectNode(c, 1);
        }
    });

    // --- layouts ---
    for (const auto& [id, layout] :
         {std::pair{kTwoViews, "2Views"}, std::pair{kThreeViews, "3Views"},
          std::pair{kLayoutLights, "lights"}, std::pair{kLayoutCameras, "cameras"}})
        MapCommand(id, [this, layout = layout](int) { LoadLayout(layout); });

    // --- what the views draw ---
    SetScanBBoxFlag(VxGetProfileInt("VxOptions", "DrawBoundingBoxes", 0) != 0);
    SetScanMaskFlag(kScanThickeningBoxes,
                    VxGetProfileInt("VxOptions", "DrawThickeningBoxes", 0) != 0);
    SetScanMaskFlag(kScanTrayBox, VxGetProfileInt("VxOptions", "DrawTrayBox", 1) != 0);
    MapCommand(
        kDisplayBoxes,
        [this](int) {
            const bool on = !GetScanBBoxFlag();
            VxSetProfileInt("VxOptions", "DrawBoundingBoxes", on ? 1 : 0);
            SetScanBBoxFlag(on);
        },
        [this](CQCmdUI& ui) { ui.SetCheck(GetScanBBoxFlag()); });
    MapCommand(
        kDisplayThickening,
        [this](int) {
            const bool on = !VxGetProfileInt("VxOptions", "DrawThickeningBoxes", 0);
            VxSetProfileInt("VxOptions", "DrawThickeningBoxes", on ? 1 : 0);
            SetScanMaskFlag(kScanThickeningBoxes, on);
            UpdateAllViews();
        },
        [this](CQCmdUI& ui) {
            ui.Enable(IsTrayFile() && !VxGetPlaneAlignmentMode(static_cast<CDocument*>(this)));
            ui.SetCheck(VxGetProfileInt("VxOptions", "DrawThickeningBoxes", 0) != 0);
        });
    MapCommand(
        kDisplayTrayBox,
        [this](int) {
            const bool on = !VxGetProfileInt("VxOptions", "DrawTrayBox", 1);
            VxSetProfileInt("VxOptions", "DrawTrayBox", on ? 1 : 0);
            SetScanMaskFlag(kScanTrayBox, on);
            UpdateAllViews();
        },
        [this](CQCmdUI& ui) {
            ui.Enable(IsTrayFile());
            ui.SetCheck(VxGetProfileInt("VxOptions", "DrawTrayBox", 1) != 0);
        });

    // --- models ---
    // Group to Assembly: the selected parts grouped as one assembly.
    MapCommand(
        kGroupToAssembly,
        [this](int) {
            QxScene& scene = GetScene();
            {
                QxBatchCommands batch(&scene, "Group to Assembly");
                OnEditGroup();
                if (QxNode* group = scene.GetActiveNode(); group && group->GetChildCount() > 0) {
                    bVxSetAssemblyNode(group);
                    for (int i = 0; i < group->GetChildCount(); ++i)
                        bVxSetAssemblyChildNode(group->GetChild(i));
                    MoveOriginToPivot(group);
                }
            }
            SetModifiedFlag(true);
            CountModels();
            UpdateAllViews();
        },
        [this](CQCmdUI& ui) {
            const QxScene& scene = GetScene();
            bool ok = scene.GetFirstSelectedNode() != nullptr;
            for (QxNode* n = scene.GetFirstSelectedNode(); n && ok;
                 n = scene.GetNextSelectedNode(n)) {
                int ancestors = 0;
                for (QxNode* a = n->GetParentNode(); a; a = a->GetParentNode())
                    ++ancestors;
                ok = IsObjectOfType1(n) && n->IsModel() && ancestors <= 2;
            }
            ui.Enable(ok);
        });
    MapCommand(
        kFillColor,
        [this](int) {
            QxScene& scene = GetScene();
            QxNode* active = scene.GetActiveNode();
            if (!active || !active->GetParentNode())
                return;
            QxColor now{255, 255, 255};
            active->GetPropertyColor(now);
            const QColor chosen = QColorDialog::getColor(QColor(now.red, now.green, now.blue),
                                                         m_pStudio->Frame(), "Fill Color");
            if (!chosen.isValid())
                return;
            const QxColor colour{uint8_t(chosen.red()), uint8_t(chosen.green()),
                                 uint8_t(chosen.blue())};
            {
                QxBatchCommands batch(&scene, "Set Object Fill Color");
                for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n))
                    if (IsObjectOfType1(n))
                        n->SetPropertyColor(colour);
            }
            SetModifiedFlag(true);
            UpdateAllViews();
        },
        [this](CQCmdUI& ui) {
            const QxNode* active = GetScene().GetActiveNode();
            ui.Enable(active && active->GetParentNode() && active->GetType() == QxNode::kTypeGroup);
        });
    MapCommand(
        kLayOn,
        [this](int) {
            QxScene& scene = GetScene();
            QxNode* active = scene.GetActiveNode();
            if (!active || !active->GetParentNode())
                return;
            {
                QxBatchCommands batch(&scene, "Lay On");
                if (scene.IsSelectedNode(active))
                    VxPlacementLayOnSelection(&scene);
                else
                    VxPlacementLayOn(active);
            }
            SetModifiedFlag(true);
            UpdateAllViews();
        },
        [this](CQCmdUI& ui) {
            const QxNode* active = GetScene().GetActiveNode();
            ui.Enable(active && active->GetParentNode());
        });
    // Units: millimetres or inches for the selected models (or the active
    // one).
    for (const auto& [id, factor, name] : {std::tuple{kUnitsMillimetre, 1000.0, "Dimensions (mm)"},
                                           std::tuple{kUnitsInch, 39.37, "Dimensions (Inch)"}})
        MapCommand(
            id,
            [this, factor = factor, name = name](int) {
                QxScene& scene = GetScene();
                QxNode* active = scene.GetActiveNode();
                if (!active || !active->GetParentNode())
                    return;
                std::vector<QxNode*> nodes;
                if (scene.IsSelectedNode(active)) {
                    for (QxNode* n = scene.GetFirstSelectedNode(); n;
                         n = scene.GetNextSelectedNode(n))
                        if (UnitsEditable(n))
                            nodes.push_back(n);
                } else if (UnitsEditable(active)) {
                    nodes.push_back(active);
                }
                if (nodes.empty())
                    return;
                {
                    QxBatchCommands batch(&scene, name);
                    for (QxNode* n : nodes)
                        n->SetNodeUnits(int(std::lround(1e6 / factor)));
                }
                SetModifiedFlag(true);
                UpdateAllViews();
            },
            [this, factor = factor](CQCmdUI& ui) {
                const QxScene& scene = GetScene();
                bool editable = UnitsEditable(scene.GetActiveNode()), all = true, any = false;
                for (QxNode* n = scene.GetFirstSelectedNode(); n;
                     n = scene.GetNextSelectedNode(n)) {
                    editable = editable || UnitsEditable(n);
                    any = true;
                    const double perMetre = 1e6 / double(n->GetNodeUnits());
                    all = all && std::abs(perMetre / factor - 1) < 0.0001;
                }
                ui.Enable(editable);
                ui.SetCheck(any && all);
            });

    // Select Group and Select Element: the plane pick ends, then the scene
    // selects whole groups or their elements.
    for (const auto& [id, mode] : {std::pair{kSelectGroup, int(QxScene::kSelectGroups)},
                                   std::pair{kSelectElement, int(QxScene::kSelectElements)}})
        MapCommand(
            id,
            [this, mode = mode](int) {
                // The select mode first: the menu buttons leaving the plane
                // pick show the mode chosen now.
                GetScene().SetSelectMode(mode);
                eVxSetSelectMode(mode == QxScene::kSelectGroups ? 1 : 0);
                SetPlaneAlignmentMode(false);
            },
            [this, mode = mode](CQCmdUI& ui) {
                ui.Enable(!IsEmptyTray());
                ui.SetCheck(GetScene().GetSelectMode() == mode);
            });
    // The toolkit's units dialog on the selected model.
    MapCommand(
        kChangeUnitsDialog,
        [this](int) {
            QxScene& scene = GetScene();
            QxNode* node =
                scene.GetActiveNode() ? scene.GetActiveNode() : scene.GetFirstSelectedNode();
            int units = node ? node->GetNodeUnits() : 0;
            if (!UnitsEditable(node) || !CQUnitsDialog::Ask(*node, units))
                return;
            {
                QxBatchCommands batch(&scene, "Change Units");
                node->SetNodeUnits(units);
            }
            SetModifiedFlag(true);
            UpdateAllViews();
        },
        [this](CQCmdUI& ui) {
            const QxScene& scene = GetScene();
            QxNode* node =
                scene.GetActiveNode() ? scene.GetActiveNode() : scene.GetFirstSelectedNode();
            bool assemblyPart = false;
            if (IsMultiMaterialRun())
                for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n))
                    assemblyPart = assemblyPart || bVxIsPartofAssembly(n);
            ui.Enable(IsObjectOfType1(node) && !assemblyPart);
        });
    // The pedestal's grid: default or reinforced, where the tray allows it.
    for (const auto& [id, value] : {std::pair{kGridDefault, "0"}, std::pair{kGridReinforced, "1"}})
        MapCommand(
            id,
            [this, value = value](int) {
                GetScene().SetUserData("Grid", "Do Reinforced Pedestal Grid", value);
                SetModifiedFlag(true);
            },
            [this](CQCmdUI& ui) {
                const QxScene& scene = GetScene();
                std::string can, chosen;
                scene.GetUserData("Grid", "Can Do Reinforced Pedestal Grid", can);
                scene.GetUserData("Grid", "Do Reinforced Pedestal Grid", chosen);
                ui.Enable(std::atoi(can.c_str()) != 0);
                ui.SetCheck(ui.id == kGridDefault + std::atoi(chosen.c_str()));
            });
    // Items kept enabled that do nothing of their own.
    MapCommand(kKeptItem, [](int) {});
    MapCommand(kMessagePane, [](int) {});

    // --- the toolkit's sample plug-ins ---
    for (const Sample& sample : kSamples)
        MapCommand(sample.id,
                   [library = sample.library](int) { VxCallDynamicDLL2(library, "", 1); });
}

void CStudioTrayDoc::MapToolCommands() {
    using namespace studio_cmd;
    using namespace studio_tools;
    CDocument* document = static_cast<CDocument*>(this);
    VxCreatePlaneAlignEvents(document);
    // The tray's frame, the models' boxes and the selection frames, drawn
    // in the scene itself; the views show what their scan mask lets through.
    VxCreateDrawEvents(document);
    MapSceneCommands();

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

    // Write Node: the active node when it is not selected, else the
    // selection, to a model file of the chosen type.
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
        const bool alone = active && !scene.IsSelectedNode(active);
        QxNode* node = alone ? active : scene.GetFirstTopNode();
        if (!node ||
            node->WriteToFile(path.c_str(), alone ? 0 : QxNode::kWriteSelected) != QxErrorNone)
            m_pStudio->Dialogs().Report(path + ": " + scene.GetLastError());
    });
}

void CVarnoStudioApp::InitPlugins() {
    // A plug-in that cannot be found is told the way the program tells its
    // own messages.
    VxSetDynamicReport([this](int id, const std::string& text) { Dialogs().Message(id, text); });
    // The application's pages of Tools/Options.
    VxCallDynamicDLL2(studio_tools::kOptionsPlugin, "", 1);
    // A station set up with samples has the toolkit's modeless sample too.
    if (VxGetProfileInt("Quintrel", "WithSamples", 0) == 1)
        VxCallDynamicDLL2(studio_tools::kModelessSamplePlugin, "", 1);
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
    // Tools/Options, also the application menu's Options button.
    const auto options = [this](int) {
        CQOptionsDialog dialog(Frame());
        if (dialog.exec() == QDialog::Accepted)
            if (CVarnoMainFrame* frame = Frame())
                frame->UpdateRibbon();
    };
    MapCommand(qxcmd::kToolsOptions, options);
    MapCommand(studio_tools::kApplicationOptions, options);
    MapMachineSettings();
}

void CStudioTrayDoc::MoveOriginToPivot(QxNode* group) {
    // The assembly turns and scales about the middle of its floor, not about
    // the tray's origin: its origin moves there, and its parts take the
    // opposite move, so nothing moves on the tray.
    QxBBox box;
    if (!group || group->GetPropertyBoundingBox(box, 1) != QxErrorNone)
        return;
    float x = 0, y = 0, z = 0;
    box.GetPivot(QxBBox::kPivotPaste, x, y, z);
    if (x == 0 && y == 0 && z == 0)
        return;
    // Nothing drops onto the tray while the matrices change one by one.
    const int layOn = eVxSetAutoLayOnMode(0);
    QxMatrix toPivot;
    toPivot.Translate(x, y, z);
    QxMatrix own;
    group->GetPropertyMatrix(own);
    QxMatrix moved = toPivot;
    moved *= own;
    group->SetPropertyMatrix(moved);
    for (int i = 0; i < group->GetChildCount(); ++i) {
        QxNode* child = group->GetChild(i);
        QxMatrix m;
        if (child->IsGeometryChild() || child->GetPropertyMatrix(m) != QxErrorNone)
            continue;
        child->SetPropertyMatrix(m / toPivot);
    }
    eVxSetAutoLayOnMode(layOn);
}
