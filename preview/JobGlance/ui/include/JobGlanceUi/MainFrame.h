#pragma once
// The preview's main frame: made hidden (a caller shows it), with a status
// bar and the one "Views" tool bar of ten standard views, docked at the top.
// Until the preview exits, closing it only hides it and tells the closed
// handler; after SetExiting the close destroys it.
// Thread rule: main thread.
#include "JobGlanceUi/JobGlanceUiExport.h"

#include "qwgenapp/CQRenderMainFrame.h"

#include <functional>

class JOBGLANCEUI_API CMainFrame : public CQRenderMainFrame {
    Q_OBJECT
public:
    static constexpr int kViewsBarId = 250;
    // The Views bar's buttons, in their order.
    static constexpr int kViewsBarButtons[] = {30457, 30458, 30459, 30460, 30450,
                                               30455, 30454, 30452, 30453, 30451};

    explicit CMainFrame(CQRenderWinApp* app);

    int OnCreate() override;
    bool CreateToolBars() override;
    // The document's title in the child frame and the frame's caption.
    void OnUpdateFrameTitle();
    void SetExiting() { m_bExiting = true; }
    void SetClosedHandler(std::function<void()> handler) { m_Closed = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_bExiting = false;
    std::function<void()> m_Closed;
};
