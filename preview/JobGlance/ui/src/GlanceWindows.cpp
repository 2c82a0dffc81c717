// The preview library's windows: the application of the framework, its
// main frame and the one tray document of the preview.
#include "JobGlanceUi/GlanceServices.h"
#include "JobGlanceUi/JobGlanceUi.h"
#include "JobGlanceUi/MainFrame.h"
#include "JobGlanceUi/VxStudioDoc.h"

#include "JobGlance/JobGlanceWindows.h"

#include "qwgenapp/CQModelFileDialog.h"
#include "qwgenapp/CQPrompts.h"
#include "qwgenapp/CQRenderChildFrame.h"
#include "qwgenapp/CQRenderWinApp.h"
#include "qwgenapp/CThreadWaitStatusText.h"
#include "qwgenapp/QxItemTemplate.h"

#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"

#include <QApplication>
#include <QBackingStore>
#include <QBuffer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

constexpr int kGlanceTrayTemplate = 129;
// Posted by the first view of the process: one view, group selection.
constexpr int kGlanceOneView = 40222, kGlanceSelectGroup = 30081;

// The preview views' own behaviours: a double click opens the model
// properties of the outside dialog library; while a view draws, the
// status bar says so ([VxOptions] DrawWaitMode 1 or 2, read when the tray
// opens; the wait dialog of mode 2 cannot show while the one thread draws,
// so both show the text).
class CGlanceViewEvents final : public QObject {
public:
    void SetDrawWaitMode(int mode) { m_nDrawWaitMode = mode; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            qobject_cast<CQRenderView*>(watched) && InPreview(watched)) {
            if (jobglanceui::GetOutsideDialogs().showPropModal)
                jobglanceui::GetOutsideDialogs().showPropModal();
            return true;
        }
        // The right button does not turn the preview's view; its release
        // shows the models' context menu where it was.
        if ((event->type() == QEvent::MouseButtonPress ||
             event->type() == QEvent::MouseButtonRelease) &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton &&
            qobject_cast<CQRenderView*>(watched) && InPreview(watched)) {
            if (event->type() == QEvent::MouseButtonRelease)
                ShowContextMenu(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        }
        if (event->type() == QEvent::Paint && !m_bDrawing &&
            (m_nDrawWaitMode == 1 || m_nDrawWaitMode == 2) && watched->isWidgetType() &&
            qobject_cast<CQRenderView*>(watched->parent()) && InPreview(watched))
            return DrawWaiting(watched, event);
        return false;
    }

private:
    static bool InPreview(QObject* watched) {
        CMainFrame* frame = jobglanceui::GetMainFrame();
        return frame && frame->isAncestorOf(static_cast<QWidget*>(watched));
    }

    static void ShowContextMenu(const QPoint& at) {
        QxItemTemplate* list = QxItemTemplate::Find("qxiDisplayList");
        if (list && list->GetMenu())
            list->GetMenu()->popup(at);
    }

    bool DrawWaiting(QObject* watched, QEvent* event) {
        if (!jobglanceui::GetMainFrame()->GetStatusPane(0))
            return false;
        {
            const CThreadWaitStatusText wait(QObject::tr("Drawing"), 20, 1000);
            m_bDrawing = true;
            QCoreApplication::sendEvent(watched, event);
            m_bDrawing = false;
        }
        PostRepair();
        return true;
    }

    // The wait text is painted and put on the screen inside the view's
    // paint. When the window is painted whole (shown, a tray opened in a
    // new view), that inner step takes the screen update of the window's
    // other parts and of the text's own restoring with it: the window stays
    // an empty view without bars until something else repaints it. Once
    // the paint is over, the status pane is painted again and the window's
    // picture, complete by then, is put on the screen.
    void PostRepair() {
        if (m_bRepairPosted)
            return;
        m_bRepairPosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_bRepairPosted = false;
                CMainFrame* frame = jobglanceui::GetMainFrame();
                if (!frame || !frame->isVisible())
                    return;
                if (QWidget* pane = frame->GetStatusPane(0))
                    pane->repaint();
                if (QBackingStore* store = frame->backingStore(); store && frame->windowHandle())
                    store->flush(QRegion(frame->rect()), frame->windowHandle());
            },
            Qt::QueuedConnection);
    }

    int m_nDrawWaitMode = 1;
    bool m_bDrawing = false;
    bool m_bRepairPosted = false;
};

// The reports of the preview's framework and documents (a tray's unread
// models, placement that did not fit, a failed save) go to the windows.
class CGlancePrompts final : public ICQPrompts {
public:
    explicit CGlancePrompts(std::function<void(const std::string&)> report)
        : m_Report(std::move(report)) {}
    // The preview never asks: its documents save without asking.
    Answer AskSaveChanges(const std::string&) override { return kCancel; }
    std::string SaveFileName(const std::string&) override { return {}; }
    void Report(const std::string& text) override { m_Report(text); }

private:
    std::function<void(const std::string&)> m_Report;
};

class CGlanceWindows final : public jobglance::IGlanceWindows {
public:
    ~CGlanceWindows() override {
        // Only at the process's end, when the application may be gone and
        // its widgets can no longer be deleted: they go with the process.
        (void)m_pFrame.release();
        (void)m_pApp.release();
        (void)m_pViewEvents.release();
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
        if (m_pViewEvents)
            m_pViewEvents->SetDrawWaitMode(VxGetProfileInt("VxOptions", "DrawWaitMode", 1));
        if (jobglanceui::GetOutsideDialogs().setSceneDocument)
            jobglanceui::GetOutsideDialogs().setSceneDocument(doc);
        for (CQrMDIChildWnd* child : doc->GetFrames()) {
            child->showMaximized();
            m_pFrame->ApplyBackground(child);
            if (auto* render = dynamic_cast<CQRenderChildFrame*>(child))
                for (CQRenderView* view : render->GetViews())
                    FirstUpdate(view);
        }
        m_pFrame->OnUpdateFrameTitle();
    }

    std::string AskOpenPath() override {
        if (!m_pFrame)
            return {};
        CQModelFileOpenDialog dialog(m_pFrame.get());
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.GetPathName();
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
        if (m_pFrame) {
            m_pFrame->OnUpdateFrameTitle();
            // The framework names the frame by the tray left active once the
            // closed trays' frames are gone, from the event loop: a tray
            // opened in the same call (the next job) would then be captioned
            // without the text that follows its title.
            CMainFrame* frame = m_pFrame.get();
            QTimer::singleShot(0, frame, [frame] { frame->OnUpdateFrameTitle(); });
        }
        // What was to be told of the closed trays is theirs.
        m_Pending.clear();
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
        if (show) {
            const std::vector<std::string> pending = std::move(m_Pending);
            m_Pending.clear();
            for (const std::string& text : pending)
                ShowReport(text);
        }
        return true;
    }

    bool IsShown() const override { return m_pFrame && m_pFrame->isVisible(); }

    void ShowMessage(const std::string& text) override {
        auto* box = new QMessageBox(QMessageBox::Information, QCoreApplication::applicationName(),
                                    QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
        box->show();
        box->raise();
        box->activateWindow();
    }

    void SetClosedHandler(std::function<void()> handler) override { m_Closed = std::move(handler); }

    void SetFrameTitle(const std::string& title) override {
        m_sFrameTitle = QString::fromLocal8Bit(title.c_str());
        if (m_pFrame)
            m_pFrame->SetFrameTitle(m_sFrameTitle);
    }

    std::string Caption() const override {
        return m_pFrame ? m_pFrame->windowTitle().toLocal8Bit().toStdString() : std::string();
    }

    std::string Picture() const override {
        if (!m_pFrame)
            return {};
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        m_pFrame->grab().toImage().save(&buffer, "PNG");
        return png.toStdString();
    }

    // The models right under the tray's top whose tops the build has passed.
    void ShowReady(float heightMm, uint32_t colour) override {
        if (!m_pApp)
            return;
        const QxColor ready{uint8_t(colour & 0xFF), uint8_t((colour >> 8) & 0xFF),
                            uint8_t((colour >> 16) & 0xFF)};
        for (const auto& d : m_pApp->GetDocuments()) {
            QxNode* top = d->GetScene().GetFirstTopNode();
            for (int i = 0; top && i < top->GetChildCount(); ++i) {
                QxNode* model = top->GetChild(i);
                QxBBox box;
                if (model && bVxIsObjectNode(model) &&
                    model->GetPropertyBoundingBox(box, 0) == QxErrorNone && heightMm > box.maxZ)
                    model->SetPropertyColor(ready);
            }
            d->UpdateAllViews();
        }
    }

    CMainFrame* Frame() const { return m_pFrame.get(); }

    // A report shows beside the window while it is on the screen; one made
    // while the window is hidden (a tray opened before the caller shows
    // it) waits until the window shows. The box asks nothing, so the
    // caller of the preview is never held up by it.
    void Report(const std::string& text) {
        if (m_pFrame && m_pFrame->isVisible())
            ShowReport(text);
        else
            m_Pending.push_back(text);
    }

    void UseReports() {
        if (m_pApp)
            m_pApp->SetPrompts(std::make_unique<CGlancePrompts>(
                [this](const std::string& text) { Report(text); }));
    }

private:
    void ShowReport(const std::string& text) {
        if (!m_pFrame)
            return;
        auto* box =
            new QMessageBox(QMessageBox::Warning, QCoreApplication::applicationName(),
                            QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok, m_pFrame.get());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
    }

    // The view's first update: manipulation off and, for the first view of
    // the process only, the one-view layout and group selection, posted.
    void FirstUpdate(CQRenderView* view) {
        view->OnManipulateOff();
        if (m_bFirstViewMade)
            return;
        m_bFirstViewMade = true;
        QMetaObject::invokeMethod(
            m_pFrame.get(),
            [frame = m_pFrame.get()] {
                frame->RouteCommand(kGlanceOneView);
                frame->RouteCommand(kGlanceSelectGroup);
            },
            Qt::QueuedConnection);
    }

    bool Make() {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return false;
        if (!m_pApp) {
            m_pApp = std::make_unique<CQRenderWinApp>();
            if (!m_pApp->InitInstance())
                return false;
            UseReports();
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
        if (!m_pViewEvents) {
            m_pViewEvents = std::make_unique<CGlanceViewEvents>();
            qApp->installEventFilter(m_pViewEvents.get());
        }
        auto frame = std::make_unique<CMainFrame>(m_pApp.get());
        if (frame->OnCreate() != 0)
            return false;
        // A caption asked for before the window was made.
        if (!m_sFrameTitle.isEmpty())
            frame->SetFrameTitle(m_sFrameTitle);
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
    QString m_sFrameTitle;
    std::unique_ptr<CGlanceViewEvents> m_pViewEvents;
    std::vector<std::string> m_Pending;
    WId m_nHandle = 0;
    bool m_bExited = false;
    bool m_bFirstViewMade = false;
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

void UseWindowReports() {
    GlanceWindows().UseReports();
}

} // namespace jobglanceui
