#pragma once
// A tray's 3D view in the program: the toolkit's view that answers the
// tray's update hints (see CVarnoStudioDoc::ViewHint) and whose Zoom Work
// Area fits the work area to the models first and, after an insertion,
// offers the inserted models' commands at its centre.
// Thread rule: main thread.
#include "qw3dview/CQRenderView.h"

class CStudioTrayDoc;
class CVarnoStudioApp;

class CVarnoStudioView : public CQRenderView {
    Q_OBJECT
public:
    CVarnoStudioView(CVarnoStudioApp* app, QxScene* scene, Renderer renderer, QWidget* parent);

    bool OnViewCommand(int command) override;
    void OnUpdate(CQRenderView* sender, long hint, void* object) override;
    // Nothing new is drawn while the program is busy or an insertion has not
    // been ended by the views: half-made scenes are never shown.
    bool IsDrawHeld() const override;
    // Zoom Work Area (30022).
    void OnViewZoomWorkArea();
    // Set by hint 1002 until the next refresh shows the standard view again.
    bool IsStandardViewForced() const { return m_bStandardViewForced; }

private:
    // The tray this view shows; null once its window let go of it.
    CStudioTrayDoc* Document() const;
    void ApplyStandardView();

    CVarnoStudioApp* m_pApp;
    bool m_bStandardViewForced = false;
    bool m_bDrawItems = false; // toggled by Draw Items (30038)
};
