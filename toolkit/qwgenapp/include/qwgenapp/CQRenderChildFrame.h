#pragma once
// Child frames of the main frame's MDI area. CQrMDIChildWnd is the base: a
// sub-window of one document that takes commands. CQRenderChildFrame shows
// the document in one to four 3D views (the layouts "1View" .. "4Views"),
// one of them active, or in the layouts "cameras" and "lights". CQMDIChildMainFrameWnd holds a main
// window of its own (tool bars and docks inside the child). Thread rule: main thread.
#include "qwgenapp/CQCmdTarget.h"
#include "qwgenapp/QwGenAppExport.h"

#include "qw3dview/CQRenderView.h"

#include <QMainWindow>
#include <QMdiSubWindow>

#include <memory>
#include <vector>

class CQRenderDoc;
class QGridLayout;

class QWGENAPP_API CQrMDIChildWnd : public QMdiSubWindow, public CQCmdTarget {
    Q_OBJECT
public:
    CQrMDIChildWnd(CQRenderDoc* doc, QWidget* parent = nullptr);
    ~CQrMDIChildWnd() override;
    CQRenderDoc* GetDocument() const { return m_pDoc; }
    // The target of view commands (null without a view).
    virtual CQCmdTarget* GetViewTarget() { return nullptr; }
    // Forgets the document (it closes first).
    void DetachDocument();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CQRenderDoc* m_pDoc;
};

class QWGENAPP_API CQRenderChildFrame : public CQrMDIChildWnd {
    Q_OBJECT
public:
    CQRenderChildFrame(CQRenderDoc* doc, CQRenderView::Renderer renderer,
                       QWidget* parent = nullptr);
    ~CQRenderChildFrame() override;

    // One to four views; the first keeps its camera.
    void SetViewCount(int count);
    // A layout by name: "1View" .. "4Views" (SetViewCount); "cameras", four
    // views from the four upper corners of the tray, so that every side is
    // seen at once; "lights", the first view beside a view from the light,
    // which shows the faces the light falls on square brightest. False for
    // another name.
    bool LoadLayout(const char* name);
    const std::vector<CQRenderView*>& GetViews() const { return m_Views; }
    CQRenderView* GetActiveView() const { return m_pActive; }
    void SetActiveView(CQRenderView* view);
    CQCmdTarget* GetViewTarget() override { return &m_ViewTarget; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CQRenderView* MakeView();

    CQRenderView::Renderer m_nRenderer;
    QWidget* m_pPanel;
    QGridLayout* m_pGrid;
    std::vector<CQRenderView*> m_Views;
    CQRenderView* m_pActive = nullptr;
    CQCmdTarget m_ViewTarget{"view"};
};

class QWGENAPP_API CQMDIChildMainFrameWnd : public CQrMDIChildWnd {
    Q_OBJECT
public:
    CQMDIChildMainFrameWnd(CQRenderDoc* doc, QWidget* parent = nullptr);
    QMainWindow* GetInnerFrame() const { return m_pInner; }

private:
    QMainWindow* m_pInner;
};
