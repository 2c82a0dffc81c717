// The tray's commands on what the tree and the views show and on the
// selection: hiding and showing models, inverting the selection, the
// models' units, the display switches, grouping into an assembly, the fill
// colour, lay-on, orientation, the pedestal grid, the colour modes and the
// scaling determinant, the selection modes and the move manipulator.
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

#include <QColorDialog>
#include <QDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace tray_view_commands {

// The commands' ids.
constexpr int kGroupToAssembly = 40210, kHide = 40211, kHideOthers = 40212, kShowAll = 40213,
              kShowGroup = 40214, kDisplayBoxes = 40220, kDisplayThickening = 40221,
              kDisplayTrayBox = 40222, kFillColor = 40231, kLayOn = 40232, kUnitsMm = 40233,
              kUnitsInch = 40234, kByMaterial = 40256, kOrientate = 40290, kBySurface = 40308,
              kByCoated = 40309, kByScale = 40310, kGridDefault = 40501, kGridReinforced = 40502,
              kScaleMaster = 40473, kScaleDefault = 40474, kInvertSelection = 30062,
              kSelectGroup = 30081, kSelectElement = 30082, kMove = 30401, kEmailAssembly = 40439;

// Micrometres a unit of the two unit commands.
constexpr int kMillimetre = 1000, kInch = 25400;

bool IsObjectOfType1(const QxNode* node) {
    return node && bVxIsObjectNode(node) && node->GetType() == QxNode::kTypeGroup;
}

std::vector<QxNode*> Selected(const QxScene& scene) {
    std::vector<QxNode*> out;
    for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n))
        out.push_back(n);
    return out;
}

// The nodes a command on "the selection" works on: every selected node when
// the active node is selected, else the active node alone.
std::vector<QxNode*> Targets(const QxScene& scene) {
    QxNode* active = scene.GetActiveSelectedNode();
    if (!active)
        return Selected(scene);
    if (scene.IsSelectedNode(active))
        return Selected(scene);
    return {active};
}

// Vis: a node's visibility set to `value` (query: whether it differs).
bool Vis(QxNode* node, bool value, bool query) {
    if (!IsObjectOfType1(node))
        return false;
    if (query)
        return (node->GetVisibleFlag() != 0) != value;
    node->SetVisibleFlag(value ? 1 : 0);
    return false;
}

// Children: every child of `parent` to `value`, the kept one shown; the
// parent and its ancestors shown afterwards.
bool Children(QxNode* parent, bool value, bool query, const QxNode* kept = nullptr) {
    if (!parent)
        return false;
    for (int i = 0; i < parent->GetChildCount(); ++i) {
        QxNode* child = parent->GetChild(i);
        if (Vis(child, value || child == kept, query) && query)
            return true;
    }
    if (!query)
        for (QxNode* n = parent; n; n = n->GetParentNode())
            if (!n->GetVisibleFlag())
                n->SetVisibleFlag(1);
    return false;
}

// The parents Hide Others and Show All work under.
std::vector<QxNode*> OthersParents(const QxScene& scene) {
    QxNode* active = scene.GetActiveSelectedNode();
    std::vector<QxNode*> parents;
    if (active && scene.IsSelectedNode(active)) {
        for (QxNode* n : Selected(scene))
            if (IsObjectOfType1(n) && n->GetParentNode() &&
                std::find(parents.begin(), parents.end(), n->GetParentNode()) == parents.end())
                parents.push_back(n->GetParentNode());
    } else if (active && IsObjectOfType1(active) && active->GetParentNode()) {
        parents.push_back(active->GetParentNode());
    }
    if (parents.empty())
        parents.push_back(scene.GetFirstTopNode());
    return parents;
}

// Editable for a change of units: a model of the tray, not locked.
bool UnitsEditable(const QxNode* node) {
    if (!node || !node->GetParentNode() || !IsObjectOfType1(node))
        return false;
    for (const QxNode* n = node; n; n = n->GetParentNode())
        if (eVxGetLockMode(n) & 0x380)
            return false;
    return true;
}

// The display switches: their "VxOptions" key, default and scan mask value
// (0: the bounding boxes' own flag).
struct DisplaySwitch {
    int id;
    const char* key;
    int fallback;
    unsigned mask;
};
constexpr DisplaySwitch kSwitches[] = {
    {kDisplayBoxes, "DrawBoundingBoxes", 0, 0},
    {kDisplayThickening, "DrawThickeningBoxes", 0, CQRenderDoc::kScanThickeningBoxes},
    {kDisplayTrayBox, "DrawTrayBox", 1, CQRenderDoc::kScanTrayBox},
};

// Every model of the tray takes its colour of the colour mode.
void RecolourModels(QxScene& scene) {
    if (QxNode* top = scene.GetFirstTopNode())
        SetNodeDfltColor(top, true);
}

std::string NodeData(const QxNode* node, const char* key) {
    std::string value;
    if (!node || node->GetPropertyUserData(key, value) != QxErrorNone)
        value.clear();
    return value;
}

} // namespace tray_view_commands

void CStudioTrayDoc::MapViewCommands() {
    using namespace tray_view_commands;
    // The display switches as the station stored them.
    for (const DisplaySwitch& s : kSwitches) {
        const bool on = VxGetProfileInt("VxOptions", s.key, s.fallback) != 0;
        if (s.mask == 0)
            SetScanBBoxFlag(on);
        else
            SetScanMaskFlag(s.mask, on);
    }

    // --- visibility (multi-material mode only) ---
    if (bVxGetMultiMaterialMode()) {
        MapCommand(
            kHide,
            [this](int) {
                QxScene& scene = GetScene();
                QxNode* active = scene.GetActiveSelectedNode();
                if (!active || !active->GetParentNode())
                    return;
                QxBatchCommands batch(&scene, "Hide");
                for (QxNode* n : Targets(scene))
                    Vis(n, false, false);
                UpdateAllViews();
            },
            [this](CQCmdUI& ui) {
                bool any = false;
                for (QxNode* n : Targets(GetScene()))
                    any = any || Vis(n, false, true);
                ui.Enable(any);
            });
        const auto others = [this](bool value, bool query) {
            QxScene& scene = GetScene();
            bool any = false;
            for (QxNode* parent : OthersParents(scene))
                any = Children(parent, value, query,
                               value ? nullptr : scene.GetActiveSelectedNode()) ||
                      any;
            return any;
        };
        MapCommand(
            kHideOthers,
            [this, others](int) {
                QxBatchCommands batch(&GetScene(), "Hide Others");
                others(false, false);
                UpdateAllViews();
            },
            [others](CQCmdUI& ui) { ui.Enable(others(false, true)); });
        MapCommand(
            kShowAll,
            [this, others](int) {
                QxBatchCommands batch(&GetScene(), "Show All");
                others(true, false);
                UpdateAllViews();
            },
            [others](CQCmdUI& ui) { ui.Enable(others(true, true)); });
        MapCommand(
            kShowGroup,
            [this](int) {
                QxScene& scene = GetScene();
                QxBatchCommands batch(&scene, "Show Group");
                for (QxNode* n : Targets(scene))
                    Children(n, true, false);
                UpdateAllViews();
            },
            [this](CQCmdUI& ui) {
                bool any = false;
                for (QxNode* n : Targets(GetScene()))
                    any = Children(n, true, true) || any;
                ui.Enable(any);
            });
        // Group to Assembly: the grouping marks its group as an assembly, as
        // one undo step.
        MapCommand(
            kGroupToAssembly,
            [this](int) {
                {
                    CVxGroupAssembly sink(&GetScene());
                    OnEditGroup();
                }
                SetModifiedFlag(true);
                UpdateAllViews();
            },
            [this](CQCmdUI& ui) {
                const std::vector<QxNode*> chosen = Selected(GetScene());
                bool ok = !chosen.empty();
                for (const QxNode* n : chosen) {
                    int ancestors = 0;
                    for (const QxNode* p = n->GetParentNode(); p; p = p->GetParentNode())
                        ++ancestors;
                    ok = ok && IsObjectOfType1(n) && n->IsModel() && ancestors <= 2;
                }
                ui.Enable(ok);
            });
    }

    // --- selection ---
    MapCommand(kInvertSelection, [this](int) {
        QxScene& scene = GetScene();
        QxNode* top = scene.GetFirstTopNode();
        if (!top)
            return;
        QxBatchCommands batch(&scene, "Invert Selection");
        std::vector<QxNode*> turnOn, turnOff;
        for (int i = 0; i < top->GetChildCount(); ++i) {
            QxNode* child = top->GetChild(i);
            if (!IsObjectOfType1(child) || bVxIsTrayNode(child))
                continue;
            (scene.IsSelectedNode(child) ? turnOff : turnOn).push_back(child);
        }
        for (QxNode* n : turnOff)
            scene.UnselectNode(n);
        for (QxNode* n : turnOn)
            scene.SelectNode(n, 1);
        UpdateAllViews();
    });
    const auto selectMode = [this](int id) {
        SetScanMaskFlag(kScanPlanePick, false);
        const int mode = id == kSelectElement ? QxScene::kSelectElements : QxScene::kSelectGroups;
        eVxSetSelectMode(mode);
        GetScene().SetSelectMode(mode);
    };
    const auto selectRule = [this](CQCmdUI& ui) {
        ui.Enable(!IsEmptyTray());
        ui.SetCheck(GetScene().GetSelectMode() ==
                    (ui.id == kSelectElement ? QxScene::kSelectElements : QxScene::kSelectGroups));
    };
    MapCommand(kSelectGroup, selectMode, selectRule);
    MapCommand(kSelectElement, selectMode, selectRule);

    // --- units of the selected models ---
    const auto units = [this](int id) {
        QxScene& scene = GetScene();
        QxNode* active = scene.GetActiveSelectedNode();
        if (!active || !active->GetParentNode())
            return;
        const int wanted = id == kUnitsInch ? kInch : kMillimetre;
        QxBatchCommands batch(&scene, id == kUnitsInch ? "Dimensions (Inch)" : "Dimensions (mm)");
        for (QxNode* n : Targets(scene))
            if (UnitsEditable(n))
                n->SetNodeUnits(wanted);
        SetModifiedFlag(true);
        UpdateAllViews();
    };
    const auto unitsRule = [this](CQCmdUI& ui) {
        const int wanted = ui.id == kUnitsInch ? kInch : kMillimetre;
        bool any = false, all = true;
        for (QxNode* n : Targets(GetScene())) {
            if (!UnitsEditable(n))
                continue;
            any = true;
            all = all && std::fabs(double(n->GetNodeUnits()) / wanted - 1) < 0.0001;
        }
        ui.Enable(any);
        ui.SetCheck(any && all);
    };
    MapCommand(kUnitsMm, units, unitsRule);
    MapCommand(kUnitsInch, units, unitsRule);

    // --- display switches ---
    for (const DisplaySwitch& s : kSwitches)
        MapCommand(
            s.id,
            [this, s](int) {
                const bool on = VxGetProfileInt("VxOptions", s.key, s.fallback) == 0;
                VxSetProfileInt("VxOptions", s.key, on ? 1 : 0);
                if (s.mask == 0)
                    SetScanBBoxFlag(on);
                else
                    SetScanMaskFlag(s.mask, on);
                UpdateAllViews();
            },
            [this, s](CQCmdUI& ui) {
                if (s.id == kDisplayThickening)
                    ui.Enable(IsTrayFile() && !(GetScanMask() & kScanPlanePick));
                else if (s.id == kDisplayTrayBox)
                    ui.Enable(IsTrayFile());
                ui.SetCheck(VxGetProfileInt("VxOptions", s.key, s.fallback) != 0);
            });

    // --- the active model's fill colour and lay-on ---
    MapCommand(
        kFillColor,
        [this](int) {
            QxScene& scene = GetScene();
            QxNode* active = scene.GetActiveSelectedNode();
            if (!active || !active->GetParentNode())
                return;
            QxColor start{255, 255, 255};
            active->GetPropertyColor(start);
            QColorDialog dialog(QColor(start.red, start.green, start.blue), m_pStudio->Frame());
            dialog.setOption(QColorDialog::DontUseNativeDialog);
            CStudioDialogs::MarkDialog(&dialog, kFillColor);
            if (dialog.exec() != QDialog::Accepted)
                return;
            const QColor chosen = dialog.currentColor();
            const QxColor colour{uint8_t(chosen.red()), uint8_t(chosen.green()),
                                 uint8_t(chosen.blue())};
            QxBatchCommands batch(&scene, "Set Object Fill Color");
            for (QxNode* n : Selected(scene))
                if (IsObjectOfType1(n))
                    n->SetPropertyColor(colour);
            SetModifiedFlag(true);
            UpdateAllViews();
        },
        [this](CQCmdUI& ui) {
            QxNode* active = GetScene().GetActiveSelectedNode();
            ui.Enable(active && active->GetParentNode() && active->GetType() == QxNode::kTypeGroup);
        });
    MapCommand(
        kLayOn,
        [this](int) {
            QxScene& scene = GetScene();
            QxNode* active = scene.GetActiveSelectedNode();
            if (!active || !active->GetParentNode())
                return;
            QxBatchCommands batch(&scene, "Lay On");
            if (scene.IsSelectedNode(active))
                VxPlacementLayOnSelection(&scene);
            else
                VxPlacementLayOn(active);
            SetModifiedFlag(true);
            UpdateAllViews();
        },
        [this](CQCmdUI& ui) {
            QxNode* active = GetScene().GetActiveSelectedNode();
            ui.Enable(active && active->GetParentNode());
        });

    // --- orientation for minimal support ---
    MapCommand(
        kOrientate,
        [this](int) {
            std::vector<QxNode*> chosen;
            for (QxNode* n : Selected(GetScene()))
                if (!bVxIsAssemblyNode(n))
                    chosen.push_back(n);
            if (!OrientateSelection(chosen) && !GetError().empty())
                m_pStudio->Dialogs().Report(GetError());
            UpdateAllViews();
        },
        [this](CQCmdUI& ui) {
            const std::vector<QxNode*> chosen = Selected(GetScene());
            bool ok = !chosen.empty() && !EngineJobRunning();
            for (const QxNode* n : chosen) {
                if (bVxGetMultiMaterialMode() && bVxIsAssemblyNode(n))
                    ok = false;
                if (bVxGetMultiMaterialMode() && bVxIsPartofAssembly(n))
                    ok = false;
            }
            ui.Enable(ok);
        });

    // --- pedestal grid ---
    const auto grid = [this](int id) {
        GetScene().SetUserData("Grid", "Do Reinforced Pedestal Grid",
                               id == kGridReinforced ? "1" : "0");
        SetModifiedFlag(true);
    };
    const auto gridRule = [this](CQCmdUI& ui) {
        std::string can, value;
        GetScene().GetUserData("Grid", "Can Do Reinforced Pedestal Grid", can);
        GetScene().GetUserData("Grid", "Do Reinforced Pedestal Grid", value);
        ui.Enable(std::atoi(can.c_str()) != 0);
        ui.SetCheck(ui.id == kGridDefault + std::atoi(value.c_str()));
    };
    MapCommand(kGridDefault, grid, gridRule);
    MapCommand(kGridReinforced, grid, gridRule);

    // --- colour modes: the models' colours and the tree's icons ---
    const auto colourMode = [this](int id) {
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
    for (int id : {kByMaterial, kBySurface, kByCoated})
        MapCommand(id, colourMode, [id](CQCmdUI& ui) {
            if (id == kBySurface)
                ui.SetCheck(bVxGetSurfaceColorMode());
        });
    const auto byScale = [this]() {
        QxScene& scene = GetScene();
        const bool modified = IsModified();
        QxBatchCommands batch(&scene, "By Scale");
        VxSetAsmScaleColorMode();
        VxSetProfileInt("VxOptions", "UseMaterialIcons", 4);
        if (UpdateMachineParams(0)) {
            CalcAssemblyScales(static_cast<CDocument*>(this));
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
            QxNode* assembly = node ? pGetAssemblyNode(node) : nullptr;
            if (!assembly)
                return;
            assembly->SetPropertyUserData("Assembly Color Master",
                                          std::to_string(node->GetNumber()).c_str());
            byScale();
        },
        [this](CQCmdUI& ui) {
            const QxScene& scene = GetScene();
            QxNode* node = scene.GetActiveSelectedNode();
            if (!node)
                node = scene.GetFirstSelectedNode();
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
            ui.Enable(bVxGetAsmScaleColorMode() && scene.GetSelectedCount() <= 1 && node &&
                      bVxIsAssemblyNode(node) && !NodeData(node, "Assembly Color Master").empty());
        });

    // --- an assembly (or model) mailed as a package ---
    MapCommand(
        kEmailAssembly,
        [this](int) {
            QxScene& scene = GetScene();
            QxNode* node = scene.GetActiveSelectedNode();
            if (!node)
                node = scene.GetFirstSelectedNode();
            if (!node)
                return;
            // The package stays where the mail composer can still read it
            // once it attaches it (the composer runs on its own).
            QTemporaryFile file(QDir::tempPath() + "/AssemblyXXXXXX.vrndf");
            file.setAutoRemove(false);
            if (!file.open())
                return;
            const std::string path = file.fileName().toStdString();
            file.close();
            if (node->WriteToFile(path.c_str()) != QxErrorNone) {
                m_pStudio->Dialogs().Report(path + ": " + scene.GetLastError());
                return;
            }
            std::vector<std::string> materials;
            std::string mixPart;
            std::string text = "Parent Marerials: ";
            if (PackageCommentMaterials(path, materials, mixPart)) {
                for (std::size_t i = 0; i < materials.size(); ++i)
                    text += (i ? ", " : "") + materials[i];
            }
            SendEmail(text.c_str(), "The Assambly sent by Varno Studio export", path.c_str(), 0);
        },
        [this](CQCmdUI& ui) {
            QxNode* node = GetScene().GetActiveSelectedNode();
            ui.Enable(node && (bVxIsAssemblyNode(node) || bVxIsObjectNode(node)));
        });

    // --- Move: the views' translate manipulator ---
    MapCommand(
        kMove,
        [this](int) {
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
            bool ok = scene.GetSelectedCount() > 0;
            // In multi-material mode a part moves only with its assembly.
            if (ok && bVxGetMultiMaterialMode())
                for (QxNode* n : Selected(scene))
                    if (bVxIsPartofAssembly(n) && !scene.IsSelectedNode(pGetAssemblyNode(n)))
                        ok = false;
            ui.Enable(ok);
            bool on = false;
            for (CQrMDIChildWnd* f : GetFrames())
                if (auto* frame = dynamic_cast<CQRenderChildFrame*>(f))
                    for (CQRenderView* view : frame->GetViews())
                        on = on || view->GetManipulator() == CQRenderView::kManipulateTranslate;
            ui.SetCheck(on);
        });
}

void CStudioTrayDoc::RefreshTree() {
    // The tree asks the templates again when it is built anew.
    if (CVarnoMainFrame* frame = m_pStudio->Frame())
        if (CQRenderSceneTreeView* tree = frame->GetSceneTree();
            tree && tree->GetDocument() == this)
            tree->Rebuild();
}
