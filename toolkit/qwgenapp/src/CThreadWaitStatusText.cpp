/*
 * Shows a text in the main frame's first status pane for as long as the object lives, then puts
 * the former text back; without an app, frame or pane it does nothing.
 */
#include "qwgenapp/CThreadWaitStatusText.h"

#include "qwgenapp/CQRenderMainFrame.h"
#include "qwgenapp/CQRenderWinApp.h"

CThreadWaitStatusText::CThreadWaitStatusText(const QString& text, int, int) {
    CQRenderWinApp* app = CQRenderWinApp::GetApp();
    CQRenderMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    m_pPane = frame ? frame->GetStatusPane(0) : nullptr;
    if (!m_pPane)
        return;
    m_sBefore = m_pPane->text();
    m_pPane->setText(text);
    // Painted now: the draw that follows holds the window thread.
    m_pPane->repaint();
}

CThreadWaitStatusText::~CThreadWaitStatusText() {
    if (m_pPane)
        m_pPane->setText(m_sBefore);
}
