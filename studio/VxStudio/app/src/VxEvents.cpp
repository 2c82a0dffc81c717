#include "VxEvents.h"

#include "MyPopupDlg.h"
#include "StudioApp.h"
#include "StudioDialogs.h"
#include "StudioTrayDoc.h"
#include "VarnoMainFrame.h"

#include "VxGen/VxColors.h"
#include "VxGen/VxModes.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"
#include "VxStudio/StudioMessages.h"
#include "qw3dview/CQRenderView.h"
#include "qwgenapp/CQRenderSceneTreeView.h"
#include "qxraster/QxRaster.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxScene.h"
#include "qxscene/QxUndo.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <strings.h>

namespace vx_events {

bool IsSlcModel(const QxNode* node) {
    if (IsSLC(node))
        return true;
    const std::string ext = std::filesystem::path(node->GetPropertyFileName()).extension().string();
    return strcasecmp(ext.c_str(), ".slc") == 0;
}

// Any of the turn's cells off the diagonal of the upper 3 x 3.
bool Turns(const QxMatrix& m) {
    for (const auto& [row, column] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 0},
                                      std::pair{1, 2}, std::pair{2, 0}, std::pair{2, 1}})
        if (std::fabs(m.Cell(row, column)) > 1e-8f)
            return true;
    return false;
}

// A model the selection colours: a shown object node of node type 1.
bool IsColouredModel(const QxNode* node) {
    return node && node->GetParentNode() && node->GetType() == QxNode::kTypeGroup &&
           bVxIsObjectNode(node, true);
}

bool IsSelectColour(const QxColor& c) {
    const QxColor select = VxColorOfInt(int(GetSelectColor()));
    return c.red == select.red && c.green == select.green && c.blue == select.blue;
}

// Whether the user chose in a window other than a tray's 3D view (the model
// tree).
bool ChosenOutsideViews() {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (dynamic_cast<CQRenderView*>(w))
            return false;
        if (dynamic_cast<CQRenderSceneTreeView*>(w))
            return true;
    }
    return false;
}

// The scene's changes of colour that only show the selection: neither
// recorded for undo nor told to the sinks (the tray is not changed).
class QuietEdit {
public:
    explicit QuietEdit(QxScene* scene) : m_Pause(scene), m_pScene(scene) {
        m_pScene->BeginSilent();
    }
    ~QuietEdit() { m_pScene->EndSilent(); }
    QuietEdit(const QuietEdit&) = delete;
    QuietEdit& operator=(const QuietEdit&) = delete;

private:
    QxUndoPause m_Pause;
    QxScene* m_pScene;
};

} // namespace vx_events

CVxEvents::CVxEvents(CVarnoStudioApp* app, CStudioTrayDoc* doc)
    : QxEvents(&doc->GetScene(), 1, 0), m_pApp(app), m_pDoc(doc) {}

void CVxEvents::OnOpenDocument() {
    // A tray opened forgets the models coloured in the one before.
    m_SelectedIds.clear();
    m_OwnColours.clear();
    QxNode* tray = pVxGetTrayNode(GetScene());
    if (!tray)
        return;
    {
        vx_events::QuietEdit quiet(GetScene());
        bVxModifyLockMode(tray, 0, kTrayLocks);
    }
    // Seen from below its top, the tray is left out of the views: the
    // models' undersides show through it.
    QxBBox box;
    if (tray->GetPropertyBoundingBox(box, 1) == QxErrorNone)
        tray->SetBackFacePlane(0, 0, 1, -box.maxZ);
}

void CVxEvents::OnSelectChanged() {
    // The colours of every model read the same settings.
    const CVxProfileReadScope reads;
    RestoreColours();
    QxScene* scene = GetScene();
    QxNode* active = scene->GetActiveSelectedNode();
    if (!active) {
        m_SelectedIds.clear();
        m_OwnColours.clear();
        m_pDoc->UpdateAllViews();
        return;
    }
    ColourSelection();
    // A choice in the model tree sets how the next choices select: inside an
    // assembly its parts, on an assembly the whole.
    if (vx_events::ChosenOutsideViews()) {
        if (bVxIsAssemblyChildNode(active, true)) {
            scene->SetSelectMode(QxScene::kSelectElements);
            eVxSetSelectMode(0);
        } else if (bVxIsAssemblyNode(active, false)) {
            scene->SetSelectMode(QxScene::kSelectGroups);
            eVxSetSelectMode(1);
        }
    }
    m_pDoc->UpdateAllViews();
}

void CVxEvents::RestoreColours() {
    // Nothing coloured: no quiet edit, whose end has every view draw the
    // scene again (a tray saved for the engine with nothing selected would
    // redraw a large model for nothing).
    if (m_SelectedIds.empty())
        return;
    QxScene* scene = GetScene();
    vx_events::QuietEdit quiet(scene);
    for (const std::string& id : m_SelectedIds) {
        QxNode* node = scene->FindNode(QxItemID(id.c_str()));
        if (!node)
            continue;
        // Its colour of the mode, also while it is still the active one
        // (before a save): the file keeps the model's own colour.
        SetNodeModeColor(node, true);
        for (QxNode* n = node; n; n = n->GetNextInTree(node)) {
            const auto own = m_OwnColours.find(n->GetItemID().GetString());
            QxColor now{};
            if (own != m_OwnColours.end() && n->GetPropertyColor(now) == QxErrorNone &&
                vx_events::IsSelectColour(now))
                n->SetPropertyColor(own->second);
        }
    }
}

void CVxEvents::ColourSelection() {
    QxScene* scene = GetScene();
    if (!scene->GetFirstSelectedNode())
        return; // nothing to colour, nothing to redraw
    vx_events::QuietEdit quiet(scene);
    for (QxNode* n = scene->GetFirstSelectedNode(); n; n = scene->GetNextSelectedNode(n)) {
        if (!vx_events::IsColouredModel(n))
            continue;
        const std::string id = n->GetItemID().GetString();
        // The colours as the views show them, kept once (an earlier entry
        // of the list already holds the model's own).
        for (QxNode* m = n; m; m = m->GetNextInTree(n)) {
            const uint32_t shown = QxRaster::NodeColor(*m); // 0x00BBGGRR
            m_OwnColours.emplace(m->GetItemID().GetString(),
                                 QxColor{uint8_t(shown & 0xFF), uint8_t((shown >> 8) & 0xFF),
                                         uint8_t((shown >> 16) & 0xFF)});
        }
        SetNodeSelectColor(n);
        if (std::find(m_SelectedIds.begin(), m_SelectedIds.end(), id) == m_SelectedIds.end())
            m_SelectedIds.push_back(id);
    }
}

void CVxEvents::ShowSelectionColour(bool on) {
    if (on)
        ColourSelection();
    else
        RestoreColours();
}

int CVxEvents::OnNodeChangingMatrix(QxNode* node, const QxMatrix& newMatrix) {
    // An assembly moves as its first part would.
    if (node && node->GetType() == QxNode::kTypeGroup && !node->IsModel())
        node = node->GetFirstChild();
    if (!node || !node->IsModel() || !vx_events::IsSlcModel(node) || !vx_events::Turns(newMatrix))
        return 1;
    if (!*m_pRefusalPending) {
        *m_pRefusalPending = true;
        QPointer<CVarnoMainFrame> frame = m_pApp->Frame();
        CVarnoStudioApp* app = m_pApp;
        std::shared_ptr<bool> pending = m_pRefusalPending;
        QTimer::singleShot(0, frame, [app, pending] {
            *pending = false;
            app->Dialogs().Message(studio::msg::kCannotRotate, studio::msg::kCannotRotateText);
        });
    }
    return 0;
}

void CVxEvents::OnNodeChangedMatrix(QxNode*) {
    // The placement the engine found no longer holds.
    QxScene& scene = m_pDoc->GetScene();
    std::string status;
    if (scene.GetUserData("Auto Placement", "Status", status) == QxErrorNone)
        scene.RemoveUserData("Auto Placement", "Status");
}

void CVxEvents::OnNodeDeleteStart(QxNode* node) {
    // The top of what goes, while it still stands at its place in the tray
    // (the nodes below it go with it).
    m_pDoc->EngineNodeDeleting(node);
}
