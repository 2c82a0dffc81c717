#pragma once
// The preview's main frame: made hidden (a caller shows it), with a status
// bar and the one "Views" tool bar of ten standard views, docked at the top.
// Until the preview exits, closing it only hides it and tells the closed
// handler; after SetExiting the close destroys it.
// Thread rule: main thread.
#include "JobGlanceUi/JobGlanceUiExport.h"

#include "qwgenapp/CQRenderMainFrame.h"

#include <cstdint>
#include <functional>
#include <optional>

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
    // What follows the document's title in the caption; empty: the
    // program's name.
    void SetFrameTitle(const QString& title) {
        m_sFrameTitle = title;
        OnUpdateFrameTitle();
    }
    // The station's background for the visual style ([Config] VisualStyle,
    // [VxBackground] StyleN of VxStudio.ini, "R,G,B[;R,G,B]"), kept in the
    // toolkit's user data and given to every view; called at creation and
    // when the visual style changes.
    void OnVisualStyleChanged() override;
    // The background the views take (0x00BBGGRR), none when the style has
    // no colour.
    const std::optional<uint32_t>& GetBackground() const { return m_Background; }
    void ApplyBackground(QWidget* within);
    void SetExiting() { m_bExiting = true; }
    void SetClosedHandler(std::function<void()> handler) { m_Closed = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_bExiting = false;
    QString m_sFrameTitle;
    std::optional<uint32_t> m_Background;
    std::function<void()> m_Closed;
};
