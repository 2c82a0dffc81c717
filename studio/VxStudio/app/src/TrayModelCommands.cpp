// The commands on the selected models that hand their work to the dialog
// library: the finish (Glossy, Matte) and the coating; the tray's colours;
// and the model accuracy of the station's materials.
#include "SetColorsDlg.h"
#include "StudioApp.h"
#include "StudioCommands.h"
#include "StudioRibbon.h"
#include "StudioTrayDoc.h"
#include "VarnoMainFrame.h"
#include "VxTreeEvents.h"

#include "VxBuildProperies/MainFrame_Var.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "VxGen/VxBoxes.h"
#include "VxGen/VxColors.h"
#include "VxGen/VxNodes.h"
#include "VxJQClient/JQClientBase.h"
#include "VxProperiesLink/VxProperiesLink.h"
#include "jq/StationRecords.h"
#include "qw3dview/CQRenderView.h"
#include "qwgenapp/CQRenderChildFrame.h"
#include "qxscene/QxNode.h"

#include <cstdlib>
#include <map>

namespace tray_model_commands {

int NodeInt(const QxNode& node, const char* key, int fallback) {
    std::string value;
    node.GetPropertyUserData(key, value);
    return value.empty() ? fallback : std::atoi(value.c_str());
}

int SceneInt(const QxScene& scene, const std::string& section, const char* key, int fallback) {
    std::string value;
    scene.GetUserData(section.c_str(), key, value);
    return value.empty() ? fallback : std::atoi(value.c_str());
}

// -2 takes the value, another value than the one held makes -1.
void Merge(int& state, int value) {
    state = state == -2 ? value : (state == value ? state : -1);
}

bool IsModelOfType1(const QxNode* node) {
    return node && bVxIsObjectNode(node) && node->IsModel();
}

// A model that cannot be coated (hollow, or an SLC model) is put right:
// no coating.
void ClearCoating(QxNode& node, bool material) {
    node.SetPropertyUserData("Do Coating", "0");
    if (material)
        node.SetPropertyUserData("Coating Material", "");
}

} // namespace tray_model_commands

void CStudioTrayDoc::CheckCoating(CoatingCheck& check, bool putRight) {
    using namespace tray_model_commands;
    // Coating belongs to trays of several materials; elsewhere it stays
    // unknown (and the command disabled).
    if (!bVxGetMultiMaterialMode())
        return;
    MainFrame_Var current{};
    GetMainFrameVar(&current, nullptr);
    QxScene& scene = GetScene();
    // The printer's answer per material, asked once for the whole selection:
    // a server that cannot be reached is otherwise asked again for every
    // selected model at every refresh of the window.
    std::map<std::string, int> hollowOf;
    const auto hollowFlag = [&](const std::string& material) {
        const auto known = hollowOf.find(material);
        return known != hollowOf.end() ? known->second
                                       : (hollowOf[material] = TrayResinHollowFlag(material));
    };
    for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n)) {
        if (!IsModelOfType1(n))
            continue;
        Merge(check.style, GetNodeStyle(n));
        const std::string material = sVxGetMaterial(n, false);
        if (!material.empty()) {
            if (check.material.empty())
                check.material = material;
            else if (check.material != material)
                check.material = studio_cmd::kDifferentModels;
        }
        if (IsSLC(n) || NodeInt(*n, "Do Hollow", 0) != 0) {
            check.coat = -1;
            if (putRight)
                ClearCoating(*n, !IsSLC(n));
            continue;
        }
        // A model of the tray's first or second material that does not say
        // whether it is hollow is as the printer builds that material.
        std::string own;
        if (n->GetPropertyUserData("Do Hollow", own) != QxErrorNone)
            if (const int hollow = hollowFlag(material); hollow >= 0) {
                if (putRight)
                    n->SetPropertyUserData("Do Hollow", std::to_string(hollow).c_str());
                if (hollow != 0) {
                    check.coat = -1;
                    if (putRight)
                        ClearCoating(*n, true);
                    continue;
                }
            }
        Merge(check.coat, NodeInt(*n, "Do Coating", current.iCoating));
        // A material that is itself a coated or hollow mix is not coated
        // again.
        if (SceneInt(scene, material, "Do Coating", 0) >= 1 ||
            SceneInt(scene, material, "Do Hollow", 0) >= 2)
            check.coat = -1;
        if (check.coat == -1 && putRight)
            ClearCoating(*n, true);
    }
}

void CStudioTrayDoc::OnCoatWith() {
    using namespace tray_model_commands;
    CoatingCheck check;
    CheckCoating(check, true);
    // The button turns the coating over: a coated selection (the button
    // checked) is offered uncoated, an uncoated one coated. The dialog opens
    // on that state; OK keeps what it then shows as one undo step, Cancel
    // gives every model its own back.
    const int coat = check.coat > 0 ? 0 : 1;
    QxScene& scene = GetScene();
    std::vector<int> numbers;
    for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n))
        if (IsModelOfType1(n))
            numbers.push_back(n->GetNumber());
    const std::vector<CoatValues> before = ReadCoatValues(numbers);
    QxNode* active = scene.GetActiveSelectedNode();
    const int activeNumber = active ? active->GetNumber() : 0;
    bool chosen = false;
    std::vector<CoatValues> after;
    {
        // What the dialog shows and writes is settled below, as one step.
        QxUndoPause pause(&scene);
        for (int number : numbers)
            if (QxNode* n = scene.FindNode(number))
                n->SetPropertyUserData("Do Coating", std::to_string(coat).c_str());
        LoadModelMaterialParams(active);
        vxproperies_link::CallSetSceneDocument(static_cast<CDocument*>(this));
        chosen = vxproperies_link::CallShowCoatProp(check.material.c_str()) != 0;
        after = ReadCoatValues(numbers);
        WriteCoatValues(before);
    }
    if (chosen) {
        {
            QxBatchCommands batch(&scene, "Coat with");
            WriteCoatValues(after);
        }
        // The coating material chosen is built with its own records.
        LoadModelMaterialParams(scene.FindNode(activeNumber));
        SetModifiedFlag(true);
    }
    UpdateAllViews();
}

std::vector<CStudioTrayDoc::CoatValues>
CStudioTrayDoc::ReadCoatValues(const std::vector<int>& numbers) const {
    std::vector<CoatValues> out;
    for (int number : numbers) {
        QxNode* n = GetScene().FindNode(number);
        if (!n)
            continue;
        CoatValues v;
        v.number = number;
        v.hasCoat = n->GetPropertyUserData("Do Coating", v.coat) == QxErrorNone;
        v.hasMaterial = n->GetPropertyUserData("Coating Material", v.material) == QxErrorNone;
        out.push_back(v);
    }
    return out;
}

void CStudioTrayDoc::WriteCoatValues(const std::vector<CoatValues>& values) {
    for (const CoatValues& v : values) {
        QxNode* n = GetScene().FindNode(v.number);
        if (!n)
            continue;
        const auto put = [n](const char* key, bool has, const std::string& value) {
            std::string now;
            const bool had = n->GetPropertyUserData(key, now) == QxErrorNone;
            if (has && (!had || now != value))
                n->SetPropertyUserData(key, value.c_str());
            else if (!has && had)
                n->RemovePropertyUserData(key);
        };
        put("Do Coating", v.hasCoat, v.coat);
        put("Coating Material", v.hasMaterial, v.material);
    }
}

void CStudioTrayDoc::SyncFinishCombo() {
    // The palette follows the selection only where models take materials
    // of their own.
    if (!bVxGetMultiMaterialMode())
        return;
    QxScene& scene = GetScene();
    if (!scene.GetActiveSelectedNode()) {
        scene.UnselectAllNodes();
        return;
    }
    CoatingCheck check;
    CheckCoating(check, false);
    if (CVarnoMainFrame* frame = m_pStudio->Frame(); frame && frame->StudioRibbon())
        frame->StudioRibbon()->SyncPalette(this, check.material);
    UpdateAllViews();
}

bool CStudioTrayDoc::CoatText(std::string& text) {
    CoatingCheck check;
    if (QxNode* active = GetScene().GetActiveSelectedNode();
        active && bVxIsObjectNode(active) && !bVxIsAssemblyNode(active) && !IsSLC(active))
        CheckCoating(check, false);
    if (check.coat != 0 && check.material != studio_cmd::kDifferentModels) {
        QxNode* active = GetScene().GetActiveSelectedNode();
        if (!active)
            return false; // the button keeps its text
        std::string coat;
        active->GetPropertyUserData("Coating Material", coat);
        text = "Coated with " + coat;
        return true;
    }
    text = "Coat with";
    return true;
}

void CStudioTrayDoc::MapModelCommands() {
    using namespace studio_cmd;
    // The tree's listener lives with the tray, its commands beside these.
    m_pTreeEvents = std::make_unique<CVxTreeEvents>(&GetScene());
    MapViewCommands();
    using tray_model_commands::IsModelOfType1;
    // The finish: every selected model built glossy (style 2) or matte (0).
    const auto finish = [this](int id) {
        vxproperies_link::CallSetSceneDocument(static_cast<CDocument*>(this));
        if (vxproperies_link::CallSetStyle(id == kGlossy ? 2 : 0) > 0)
            SetModifiedFlag(true);
        SyncFinishCombo();
        UpdateAllViews();
    };
    // Checked while the active model and every selected one have the
    // button's style.
    const auto finishRule = [this](CQCmdUI& ui) {
        const QxScene& scene = GetScene();
        QxNode* active = scene.GetActiveSelectedNode();
        ui.Enable(IsModelOfType1(active));
        if (!ui.enabled)
            return;
        const int style = GetNodeStyle(active);
        bool same = style == (ui.id == kGlossy ? 2 : 0);
        for (QxNode* n = scene.GetFirstSelectedNode(); n && same; n = scene.GetNextSelectedNode(n))
            same = !IsModelOfType1(n) || GetNodeStyle(n) == style;
        ui.SetCheck(same);
    };
    MapCommand(kGlossy, finish, finishRule);
    MapCommand(kMatte, finish, finishRule);
    MapCommand(kDefineColors, [this](int) {
        uint32_t background = CQRenderView::kDefaultBackground;
        for (CQrMDIChildWnd* f : GetFrames())
            if (auto* frame = dynamic_cast<CQRenderChildFrame*>(f);
                frame && !frame->GetViews().empty())
                background = frame->GetViews().front()->GetBackground();
        CSetColorsDlg dialog(&GetScene(), background, m_pStudio->Frame());
        if (dialog.exec() != QDialog::Accepted)
            return;
        // Every model takes its colour in the mode chosen.
        if (QxNode* top = GetScene().GetFirstTopNode())
            SetNodeDfltColor(top, true);
        // The views take the colours kept: the background at once.
        UpdateAllViews(nullptr, kHintRedrawNow);
        CQRenderView::ResetAllViews(255);
    });
    MapCommand(
        kCoatWith, [this](int) { OnCoatWith(); },
        [this](CQCmdUI& ui) {
            CoatingCheck check;
            if (QxNode* active = GetScene().GetActiveSelectedNode();
                active && bVxIsObjectNode(active) && !bVxIsAssemblyNode(active) && !IsSLC(active))
                CheckCoating(check, false);
            ui.Enable(check.coat >= 0 && check.material != kDifferentModels);
            ui.SetCheck(check.coat > 0);
        });
    // The object-material combo's choice goes to every selected model and
    // assembly, as one undo step; a combo without a choice changes nothing.
    MapCommand(
        studio_cmd::kObjectMaterial,
        [this](int) {
            CVarnoMainFrame* frame = m_pStudio->Frame();
            const CVxRibbonElement* combo =
                frame ? frame->Ribbon().FindElement(-1, studio_cmd::kObjectMaterial) : nullptr;
            if (!combo || combo->selected < 0 || !frame->StudioRibbon())
                return;
            const std::string material = frame->StudioRibbon()->InternalName(combo->SelectedText());
            QxScene& scene = GetScene();
            std::vector<QxNode*> chosen;
            for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n))
                if (IsModelOfType1(n) || bVxIsAssemblyNode(n))
                    chosen.push_back(n);
            if (material.empty() || chosen.empty())
                return;
            {
                QxBatchCommands batch(&scene, bGetSetMaterialName());
                for (QxNode* n : chosen)
                    bVxSetMaterial(n, material.c_str());
            }
            SetModifiedFlag(true);
            UpdateAllViews();
        },
        // Open while the tray's materials agree.
        [this](CQCmdUI& ui) {
            CVarnoMainFrame* frame = m_pStudio->Frame();
            ui.Enable(frame && frame->StudioRibbon() &&
                      !frame->StudioRibbon()->Materials().IsMaterialConflict());
        });
}

void CVarnoStudioApp::OnModelAccuracy() {
    // The server names the materials; without one the dialog shows none.
    std::vector<std::string> models, supports;
    if (auto* client = dynamic_cast<CJQClientBase*>(JobServer())) {
        const QByteArray bytes = client->GetBuildOptions().Bytes();
        if (!jq::ParseBuildOptions(std::span(reinterpret_cast<const uint8_t*>(bytes.data()),
                                             std::size_t(bytes.size())),
                                   models, supports))
            models.clear();
    }
    vxproperies_link::CallModelAccModal(&models);
}
