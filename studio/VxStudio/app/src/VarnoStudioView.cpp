#include "VarnoStudioView.h"

#include "StudioApp.h"
#include "StudioCommands.h"
#include "StudioTrayDoc.h"
#include "VarnoMainFrame.h"

#include "VxGen/VxProfile.h"
#include "VxPlaneAlignment/VxPlaneAlignment.h"
#include "qw3dview/QxViewCommands.h"
#include "qwgenapp/CQRenderChildFrame.h"
#include "qwgenapp/CThreadWaitStatusText.h"

#include <optional>

namespace varno_studio_view {
// What the status bar says while a view draws in the draw-wait mode.
constexpr const char* kDrawWaitText = "Ready";
} // namespace varno_studio_view

using varno_studio_view::kDrawWaitText;

CVarnoStudioView::CVarnoStudioView(CVarnoStudioApp* app, QxScene* scene, Renderer renderer,
                                   QWidget* parent)
    : CQRenderView(scene, renderer, parent), m_pApp(app) {
    // The mini tool bar offers the commands of a model another view showed:
    // a new view (a tray made or opened, another layout) starts without it.
    if (CVarnoMainFrame* frame = m_pApp->Frame())
        if (QWidget* bar = frame->MiniToolBar())
            bar->close();
}

CStudioTrayDoc* CVarnoStudioView::Document() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* frame = dynamic_cast<CQrMDIChildWnd*>(w))
            return dynamic_cast<CStudioTrayDoc*>(frame->GetDocument());
    return nullptr;
}

bool CVarnoStudioView::OnViewCommand(int command) {
    // A command given to the view ends the waiting display of long draws:
    // the user is working with the view again.
    VxSetProfileInt("VxOptions", "DrawWaitMode", 1);
    if (command == studio_cmd::kDrawItems) {
        // The items drawn again from the scene, whatever the view kept.
        m_bDrawItems = !m_bDrawItems;
        Invalidate();
        return true;
    }
    if (command == studio_cmd::kZoomWorkArea) {
        OnViewZoomWorkArea();
        return true;
    }
    // A zoom of its own ends a zoom by rectangle still waiting for its
    // drag: the next drag selects again.
    if ((command == studio_cmd::kZoomTray || command == studio_cmd::kZoomObject) &&
        IsCommandChecked(qxview::kZoomRectangle))
        CQRenderView::OnViewCommand(qxview::kZoomRectangle);
    if (!CQRenderView::OnViewCommand(command))
        return false;
    // A standard view with auto zoom looks at the models' work area.
    CStudioTrayDoc* doc = Document();
    if (command >= qxview::kViewFirst && command <= qxview::kViewLast && doc && doc->IsAutoZoom()) {
        doc->FitWorkArea();
        ZoomWorkArea();
    }
    return true;
}

bool CVarnoStudioView::IsDrawHeld() const {
    if (m_pApp->m_bBusy)
        return true;
    const CStudioTrayDoc* doc = Document();
    return doc && doc->IsInsertionDone();
}

void CVarnoStudioView::OnViewZoomWorkArea() {
    CStudioTrayDoc* doc = Document();
    if (doc)
        doc->FitWorkArea();
    ZoomWorkArea();
    if (!doc || !doc->IsInsertionDone())
        return;
    // The insertion ends here: the inserted models are selected, and their
    // commands come up over the middle of the view with the models' menu.
    m_pApp->m_bBusy = false;
    doc->SetInsertionDone(false);
    Invalidate();
    if (CVarnoMainFrame* frame = m_pApp->Frame())
        frame->ShowMiniToolBar(this, QPoint(width() / 2, height() / 2), true);
}

void CVarnoStudioView::ApplyStandardView() {
    // The camera's direction again, framed on everything (a view that never
    // had a standard view keeps its direction).
    if (!GetStandardView().empty())
        SetStandardView(std::string(GetStandardView()).c_str());
}

void CVarnoStudioView::OnUpdate(CQRenderView* sender, long hint, void* object) {
    CStudioTrayDoc* doc = Document();
    switch (hint) {
    case CVarnoStudioDoc::kHintManipulateOff:
        OnManipulateOff();
        CQRenderView::OnUpdate(sender, hint, object);
        return;
    case CVarnoStudioDoc::kHintRefresh:
        if (!doc)
            break;
        // Without auto zoom (or while planes are picked) the camera stays
        // where the user left it.
        if (!doc->IsAutoZoom() || VxGetPlaneAlignmentMode(static_cast<CDocument*>(doc))) {
            doc->FitWorkArea();
            // Only an insertion's end frees the program: a refresh that
            // comes while another operation runs leaves it busy.
            if (doc->IsInsertionDone()) {
                doc->SetInsertionDone(false);
                m_pApp->m_bBusy = false;
            }
        } else {
            if (m_bStandardViewForced) {
                doc->FitWorkArea();
                ApplyStandardView();
                m_bStandardViewForced = false;
            }
            OnViewZoomWorkArea();
        }
        break;
    case CVarnoStudioDoc::kHintStandardView:
        m_bStandardViewForced = true;
        ApplyStandardView();
        ZoomWorkArea();
        CQRenderView::OnUpdate(sender, hint, object);
        return;
    case CVarnoStudioDoc::kHintRedrawNow: {
        CQRenderView::OnUpdate(sender, hint, object);
        // Drawn before the caller goes on (a long step may follow); with
        // the draw-wait mode 2 the wait text shows while it draws.
        std::optional<CThreadWaitStatusText> wait;
        if (VxGetProfileInt("VxOptions", "DrawWaitMode", 1) == 2)
            wait.emplace(QString::fromUtf8(kDrawWaitText), 3000, 1000);
        repaint();
        return;
    }
    default:
        CQRenderView::OnUpdate(sender, hint, object);
        return;
    }
    Invalidate();
}
