/*
 * Provides the MDI child windows of a document: a base window that enters itself in the document's
 * frame list, a frame with a grid of one to four 3D views, and a window built round an inner main
 * window. Closing the last listed window of a document offers to save and then closes the document
 * as well. View commands are passed to the active view, which follows mouse presses and focus.
 */
#include "qwgenapp/CQRenderChildFrame.h"

#include "qwgenapp/CQRenderDoc.h"
#include "qwgenapp/CQRenderWinApp.h"

#include "qw3dview/QxViewCommands.h"

#include "qxraster/QxRaster.h"

#include <QCloseEvent>
#include <QGridLayout>

#include <strings.h>

CQrMDIChildWnd::CQrMDIChildWnd(CQRenderDoc* doc, QWidget* parent)
    : QMdiSubWindow(parent), CQCmdTarget("child frame"), m_pDoc(doc) {
    // Qt deletes the window after an accepted close, and the destructor then takes it off the
    // document's list.
    setAttribute(Qt::WA_DeleteOnClose);
    if (doc) {
        doc->AddFrame(this);
        setWindowTitle(QString::fromStdString(doc->GetTitle()));
    }
}

// After DetachDocument the pointer is null, so a document that was closed first is not called
// here.
CQrMDIChildWnd::~CQrMDIChildWnd() {
    if (m_pDoc)
        m_pDoc->RemoveFrame(this);
}

void CQrMDIChildWnd::DetachDocument() {
    m_pDoc = nullptr;
    // The frame's deferred delete may come after the document's scene is gone,
    // and a hidden frame still gets resize events until then.
    for (CQRenderView* view : findChildren<CQRenderView*>())
        view->DetachScene();
}

// With two frames on a document, closing one asks nothing and leaves the document open. With one
// frame left, a cancelled question or a failed save keeps the window.
void CQrMDIChildWnd::closeEvent(QCloseEvent* event) {
    // The document's last frame closes the document, after its question.
    if (m_pDoc && m_pDoc->GetFrames().size() == 1) {
        if (!m_pDoc->SaveModified()) {
            event->ignore();
            return;
        }
        // The local copy is needed because DetachDocument clears m_pDoc. The frame leaves the list
        // and lets go of the scene before CloseDocument runs, so closing the document does not
        // meet this frame again.
        CQRenderDoc* doc = m_pDoc;
        doc->RemoveFrame(this);
        DetachDocument();
        doc->GetApp()->CloseDocument(doc);
    }
    QMdiSubWindow::closeEvent(event);
}

CQRenderChildFrame::CQRenderChildFrame(CQRenderDoc* doc, CQRenderView::Renderer renderer,
                                       QWidget* parent)
    : CQrMDIChildWnd(doc, parent), m_nRenderer(renderer), m_pPanel(new QWidget(this)),
      m_pGrid(new QGridLayout(m_pPanel)) {
    m_pGrid->setContentsMargins(0, 0, 0, 0);
    m_pGrid->setSpacing(2);
    setWidget(m_pPanel);
    SetViewCount(1);
    // Both lambdas read m_pActive when a command arrives, so one mapping serves whichever view is
    // active at that moment.
    auto run = [this](int id) {
        if (m_pActive)
            m_pActive->OnViewCommand(id);
    };
    auto update = [this](CQCmdUI& ui) {
        ui.Enable(m_pActive != nullptr);
        ui.SetCheck(m_pActive && m_pActive->IsCommandChecked(ui.id));
    };
    // The last argument ends a range of ids, so everything from kZoomTray to kZoomObject goes
    // through the same two lambdas.
    m_ViewTarget.MapCommand(qxview::kZoomTray, run, update, qxview::kZoomObject);
    m_ViewTarget.MapCommand(qxview::kZoomRectangle, run, update);
    m_ViewTarget.MapCommand(qxview::kViewFirst, run, update, qxview::kViewLast);
    m_ViewTarget.MapCommand(qxview::kManipulateTranslate, run, update, qxview::kViewPerspective);
}

CQRenderChildFrame::~CQRenderChildFrame() = default;

CQRenderView* CQRenderChildFrame::MakeView() {
    CQRenderView* view = GetDocument()->CreateView(m_nRenderer, m_pPanel);
    view->SetGrid(true);
    // Lets eventFilter see the presses and focus changes that make this view the active one.
    view->installEventFilter(this);
    CQRenderDoc* doc = GetDocument();
    // The document is asked for when the signal comes, since the frame may have been detached by
    // then.
    connect(view, &CQRenderView::ManipulationModeChanged, this, [this](int mode) {
        if (CQRenderDoc* d = GetDocument())
            d->OnManipulationModeChanged(mode);
    });
    connect(view, &CQRenderView::ContextMenuRequested, this, [doc](QxNode* node, const QPoint& at) {
        if (doc)
            doc->GetApp()->ShowNodeMenu(doc, node, at);
    });
    return view;
}

// Views are taken away from the back and added at the back, so the first view survives each change
// of count. Counts outside 1 to 4 are clamped, which also means there is a first view for
// m_pActive to fall back on.
void CQRenderChildFrame::SetViewCount(int count) {
    count = std::clamp(count, 1, 4);
    while (int(m_Views.size()) > count) {
        CQRenderView* v = m_Views.back();
        m_Views.pop_back();
        // Must come before the delete, or m_pActive would be left pointing at a destroyed view.
        if (m_pActive == v)
            m_pActive = m_Views.front();
        delete v;
    }
    // The extra views look from the front, the side and above.
    static const char* const kExtraViews[] = {"Front", "Right", "Top"};
    while (int(m_Views.size()) < count) {
        // The size before the push picks the direction: the second view is made when the size is 1
        // and takes entry 0, "Front". The first view gets no standard view here.
        CQRenderView* v = MakeView();
        if (!m_Views.empty())
            v->Camera().SetStandardView(kExtraViews[m_Views.size() - 1]);
        m_Views.push_back(v);
    }
    // The grid has two columns, so view 2 goes to row 1, column 0 and view 3 to row 1, column 1.
    for (int i = 0; i < count; ++i)
        m_pGrid->addWidget(m_Views[std::size_t(i)], i / 2, i % 2);
    if (!m_pActive)
        m_pActive = m_Views.front();
}

// Names are compared without regard to case. A null or unknown name returns false and leaves the
// views as they are.
bool CQRenderChildFrame::LoadLayout(const char* name) {
    static const char* const kCounted[] = {"1View", "2Views", "3Views", "4Views"};
    if (!name)
        return false;
    for (int i = 0; i < 4; ++i)
        if (strcasecmp(name, kCounted[i]) == 0) {
            SetViewCount(i + 1);
            return true;
        }
    if (strcasecmp(name, "cameras") == 0) {
        SetViewCount(4);
        static const char* const kCorners[] = {"IsoFrontLeft", "Iso", "IsoBackLeft",
                                               "IsoBackRight"};
        // All four views are set, which replaces the directions SetViewCount gave to the ones it
        // added.
        for (int i = 0; i < 4; ++i)
            m_Views[std::size_t(i)]->SetStandardView(kCorners[i]);
        return true;
    }
    if (strcasecmp(name, "lights") == 0) {
        SetViewCount(2);
        // Looking along the light onto the tray; up is the tray's y axis
        // turned into the picture (the light comes mostly from above).
        const double* light = QxRaster::LightDirection();
        const double forward[3] = {-light[0], -light[1], -light[2]}, up[3] = {0, 1, 0};
        m_Views[1]->Camera().SetDirection(forward, up);
        m_Views[1]->FullView();
        return true;
    }
    return false;
}

void CQRenderChildFrame::SetActiveView(CQRenderView* view) {
    m_pActive = view;
}

// Only watches: the event is passed on to the base, so the click that activates a view still
// reaches it.
bool CQRenderChildFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn)
        for (CQRenderView* v : m_Views)
            if (v == watched)
                m_pActive = v;
    return CQrMDIChildWnd::eventFilter(watched, event);
}

CQMDIChildMainFrameWnd::CQMDIChildMainFrameWnd(CQRenderDoc* doc, QWidget* parent)
    : CQrMDIChildWnd(doc, parent), m_pInner(new QMainWindow(this)) {
    // A QMainWindow is a top-level window by default; the plain widget flag lets it sit inside the
    // sub-window.
    m_pInner->setWindowFlags(Qt::Widget);
    setWidget(m_pInner);
}
