#include "VxEvents.h"

#include "MyPopupDlg.h"
#include "StudioApp.h"
#include "StudioDialogs.h"
#include "StudioTrayDoc.h"
#include "VarnoMainFrame.h"

#include "VxGen/VxNodes.h"
#include "VxStudio/StudioMessages.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxScene.h"

#include <QPointer>
#include <QTimer>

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

} // namespace vx_events

CVxEvents::CVxEvents(CVarnoStudioApp* app, CStudioTrayDoc* doc)
    : QxEvents(&doc->GetScene(), 1, 0), m_pApp(app), m_pDoc(doc) {}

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
