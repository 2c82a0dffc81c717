#include "TrayPaneEvents.h"

#include "StudioApp.h"
#include "StudioCommands.h"
#include "StudioRibbon.h"
#include "StudioTrayDoc.h"
#include "VarnoMainFrame.h"

#include "VxBuildProperies/MaterialExports.h"
#include "VxGen/VxNodes.h"
#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxScene.h"

#include <QPointer>
#include <QTimer>

#include <cstring>

CTrayPaneEvents::CTrayPaneEvents(CVarnoStudioApp* app, CStudioTrayDoc* doc)
    : QxEvents(&doc->GetScene(), 1, 0), m_pApp(app), m_pDoc(doc) {}

void CTrayPaneEvents::SelectionInfo(QxNode* node) {
    CVarnoMainFrame* frame = m_pApp->Frame();
    if (frame && node && node == m_pDoc->GetScene().GetActiveSelectedNode())
        frame->UpdateSelectionInfo();
}

void CTrayPaneEvents::PostRefresh() {
    // Sent once the scene's own change is over, without an undo step.
    QPointer<CVarnoMainFrame> frame = m_pApp->Frame();
    QTimer::singleShot(0, frame, [frame] {
        if (frame)
            frame->RouteCommand(studio_cmd::kRefreshAllViews);
    });
}

void CTrayPaneEvents::OnNodeChangedMatrix(QxNode* node) {
    // Inside a batch the batch's end refreshes once.
    if (m_bInBatch || !node || !bVxIsObjectNode(node))
        return;
    // A drag's steps are drawn by the views themselves (their own sinks
    // hear every step); the drop refreshes the rest once.
    if (m_bDragging)
        return;
    SelectionInfo(node);
    PostRefresh();
}

int CTrayPaneEvents::OnNodeDrag(QxNode* /*node*/, const QxMatrix& /*m*/) {
    m_bDragging = true;
    return 1;
}

void CTrayPaneEvents::OnNodesDragEnd() {
    m_bDragging = false;
}

void CTrayPaneEvents::OnNodeChangedParent(QxNode* node) {
    SelectionInfo(node);
}

void CTrayPaneEvents::OnNodeReplaced(QxNode* node) {
    SelectionInfo(node);
}

void CTrayPaneEvents::OnNodeShown(QxNode* node) {
    SelectionInfo(node);
}

void CTrayPaneEvents::OnNodeHidden(QxNode* node) {
    SelectionInfo(node);
}

void CTrayPaneEvents::OnNodeUserDataChanged(QxNode* node, const char*, const char*) {
    SelectionInfo(node);
}

void CTrayPaneEvents::OnBatchStart(const char* name) {
    if (name && *name)
        m_bInBatch = true;
}

void CTrayPaneEvents::OnBatchEnd(const char* name) {
    if (!m_bInBatch)
        return;
    m_bInBatch = false;
    SelectionInfo(m_pDoc->GetScene().GetActiveSelectedNode());
    // The material commands update the views themselves.
    if (!name || std::strcmp(name, kSetTrayMaterial) != 0)
        PostRefresh();
}

void CTrayPaneEvents::OnUndoEnd(const char* name) {
    MaterialsUndone(name);
}

void CTrayPaneEvents::OnRedoEnd(const char* name) {
    MaterialsUndone(name);
}

void CTrayPaneEvents::MaterialsUndone(const char* name) {
    CVarnoMainFrame* frame = m_pApp->Frame();
    if (!frame || !frame->StudioRibbon())
        return;
    if (name && std::strcmp(name, kSetTrayMaterial) == 0) {
        // The job type the tray holds now, as the ribbon's modes know it,
        // then its materials selected in the combos; neither is a new step.
        QxUndoPause pause(&m_pDoc->GetScene());
        const int type = m_pDoc->GetJobType();
        const int ribbonType = bVxGetMultiMaterialMode() ? (type < 2 ? 1 : 3) : (type & 1);
        frame->StudioRibbon()->Materials().SetJobType(ribbonType, true);
        frame->StudioRibbon()->FillMaterialCombos(m_pDoc);
    }
    // A model's own material back or forth: the palette shows it.
    if (name && std::strcmp(name, bGetSetMaterialName()) == 0)
        m_pDoc->SyncFinishCombo();
    SelectionInfo(m_pDoc->GetScene().GetActiveSelectedNode());
    PostRefresh();
}
