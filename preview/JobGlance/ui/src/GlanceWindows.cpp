// The preview library's windows: the application of the framework, its
// main frame and the one tray document of the preview.
#include "JobGlanceUi/JobGlanceUi.h"
#include "JobGlanceUi/MainFrame.h"
#include "JobGlanceUi/VxStudioDoc.h"

#include "JobGlance/JobGlanceWindows.h"

#include "qwgenapp/CQRenderChildFrame.h"
#include "qwgenapp/CQRenderWinApp.h"

#include <QApplication>

#include <memory>
#include <vector>

namespace {

constexpr int kGlanceTrayTemplate = 129;

class CGlanceWindows final : public jobglance::IGlanceWindows {
public:
    ~CGlanceWindows() override {
        // Only at the process's end, when the application may be gone and
        // its widgets can no longer be deleted: they go with the process.
        (void)m_pFrame.release();
        (void)m_pApp.release();
    }

    int MainWindow() override {
        if (m_bExited)
            return 0;
        if (!m_pFrame && !Make())
            return 0;
        return int(m_nHandle);
    }

    void Opened(const std::string& path, const std::string& title) override {
        if (!m_pFrame)
            return;
        ClosedAll();
        CQRenderDoc* doc = m_pApp->OpenDocumentFile(path.c_str());
        if (!doc)
            return;
        doc->SetTitle(title.c_str());
        for (CQrMDIChildWnd* child : doc->GetFrames())
            child->showMaximized();
        m_pFrame->OnUpdateFrameTitle();
    }

    void ClosedAll() override {
        if (!m_pApp)
            return;
        std::vector<CQRenderDoc*> docs;
        for (const auto& d : m_pApp->GetDocuments())
            docs.push_back(d.get());
        for (CQRenderDoc* doc : docs) {
            // A failed save is reported by the save itself; the close goes on.
            if (auto* vx = dynamic_cast<CVxStudioDoc*>(doc))
                vx->SaveBeforeClose();
            m_pApp->CloseDocument(doc);
        }
        if (m_pFrame)
            m_pFrame->OnUpdateFrameTitle();
    }

    void RedrawAll() override {
        if (!m_pApp)
            return;
        for (const auto& d : m_pApp->GetDocuments())
            d->UpdateAllViews();
    }

    int Run() override { return QApplication::instance() ? QApplication::exec() : 0; }

    void Exit() override {
        m_bExited = true;
        if (!m_pFrame)
            return;
        ClosedAll();
        m_pFrame->SetExiting();
        m_pFrame->close();
        m_pFrame.reset();
        m_pApp->ExitInstance();
        QxWinApp::ExitInstance();
    }

    bool Show(bool show) override {
        if (!m_pFrame)
            return false;
        if (show) {
            m_pFrame->setWindowFlag(Qt::WindowStaysOnTopHint, true);
            m_pFrame->showNormal();
        } else {
            m_pFrame->hide();
        }
        m_pFrame->raise();
        m_pFrame->activateWindow();
        return true;
    }

    void SetClosedHandler(std::function<void()> handler) override { m_Closed = std::move(handler); }

    CMainFrame* Frame() const { return m_pFrame.get(); }

private:
    bool Make() {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return false;
        if (!m_pApp) {
            m_pApp = std::make_unique<CQRenderWinApp>();
            if (!m_pApp->InitInstance())
                return false;
            QxWinApp::InitInstance(9);
            m_pApp->AddDocTemplates(
                kGlanceTrayTemplate,
                std::make_unique<CQDocTemplate>(
                    kGlanceTrayTemplate,
                    [](CQRenderWinApp* app) { return std::make_unique<CVxStudioDoc>(app); },
                    [](CQRenderDoc* d) {
                        return new CQRenderChildFrame(d, CQRenderView::kRendererAuto);
                    }));
        }
        auto frame = std::make_unique<CMainFrame>(m_pApp.get());
        if (frame->OnCreate() != 0)
            return false;
        frame->SetClosedHandler([this] {
            if (m_Closed)
                m_Closed();
        });
        m_pFrame = std::move(frame);
        // The handle callers keep: the native window's identifier where the
        // platform has one, else any number that is not 0.
        m_nHandle = m_pFrame->winId() & 0x7fffffff;
        if (m_nHandle == 0)
            m_nHandle = 1;
        return true;
    }

    std::unique_ptr<CQRenderWinApp> m_pApp;
    std::unique_ptr<CMainFrame> m_pFrame;
    std::function<void()> m_Closed;
    WId m_nHandle = 0;
    bool m_bExited = false;
};

CGlanceWindows& GlanceWindows() {
    static CGlanceWindows windows;
    return windows;
}

} // namespace

namespace jobglanceui {

bool RegisterWindows() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    jobglance::SetWindows(&GlanceWindows());
    return true;
}

CMainFrame* GetMainFrame() {
    return GlanceWindows().Frame();
}

} // namespace jobglanceui
