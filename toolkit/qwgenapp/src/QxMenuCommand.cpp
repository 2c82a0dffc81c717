/*
 * Lets code name a main frame command by number or by name and then check, enable, remove or send
 * it. Only the id is stored; each call looks up the application, its frame and the action afresh,
 * so a missing one makes the call do nothing or return null or false.
 */
#include "qwgenapp/QxMenuCommand.h"

#include "qwgenapp/CQRenderMainFrame.h"
#include "qwgenapp/CQRenderWinApp.h"

#include <QAction>

QxMenuCommand::QxMenuCommand(int id) : m_nID(id) {}

QxMenuCommand::QxMenuCommand(const char* name) {
    if (CQRenderWinApp* app = CQRenderWinApp::GetApp())
        if (CQRenderMainFrame* frame = app->GetMainFrame())
            m_nID = frame->FindCommand(name ? name : "");
}

QAction* QxMenuCommand::GetAction() const {
    CQRenderWinApp* app = CQRenderWinApp::GetApp();
    CQRenderMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    return frame ? frame->GetCommandAction(m_nID) : nullptr;
}

void QxMenuCommand::Check(bool checked) {
    if (QAction* a = GetAction()) {
        // Qt shows no check mark on an action that is not checkable, so this comes first.
        a->setCheckable(true);
        a->setChecked(checked);
    }
}

void QxMenuCommand::Enable(bool enabled) {
    if (QAction* a = GetAction())
        a->setEnabled(enabled);
}

void QxMenuCommand::Remove() {
    CQRenderWinApp* app = CQRenderWinApp::GetApp();
    if (CQRenderMainFrame* frame = app ? app->GetMainFrame() : nullptr)
        frame->RemoveCommand(m_nID);
}

// The action is tested before routing, so an id whose action is gone returns false without
// reaching a handler.
bool QxMenuCommand::Send() {
    CQRenderWinApp* app = CQRenderWinApp::GetApp();
    CQRenderMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    return frame && frame->GetCommandAction(m_nID) && frame->RouteCommand(m_nID);
}
