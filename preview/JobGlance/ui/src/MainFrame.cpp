#include "JobGlanceUi/MainFrame.h"

#include "qwgenapp/CQRenderChildFrame.h"
#include "qwgenapp/CQRenderDoc.h"
#include "qwgenapp/CQRenderWinApp.h"

#include "qw3dview/QxViewCommands.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMenuBar>
#include <QToolBar>

namespace {

struct MainFrameButton {
    int id;
    const char* text;
};

// The Views bar, in the order of CMainFrame::kViewsBarButtons.
constexpr MainFrameButton kMainFrameViews[] = {
    {30457, "South West Isometric"},
    {30458, "South East Isometric"},
    {30459, "North West Isometric"},
    {30460, "North East Isometric"},
    {30450, "Top"},
    {30455, "Left"},
    {30454, "Right"},
    {30452, "Front"},
    {30453, "Back"},
    {30451, "Bottom"},
};

// The tray document's display and placement commands, in its "View" menu.
constexpr MainFrameButton kMainFrameDocCommands[] = {
    {40220, "Display &Bounding Box"},
    {40222, "&1 View"},
    {40223, "&2 Views"},
    {40224, "&3 Views"},
    {40225, "&4 Views"},
    {40251, "Placement &Validation"},
    {40252, "&Automatic Placement"},
    {40254, "&Dynamic Checking"},
};

} // namespace

CMainFrame::CMainFrame(CQRenderWinApp* app) : CQRenderMainFrame(app) {
    // After the framework's own step, which names the frame by the document.
    connect(GetMdiArea(), &QMdiArea::subWindowActivated, this, [this] { OnUpdateFrameTitle(); });
}

int CMainFrame::OnCreate() {
    if (!CreateStatusBar() || !CreateToolBars())
        return -1;
    setWindowTitle(QCoreApplication::applicationName());
    // Made hidden: the preview's caller shows it (ShowTray) or never does.
    setGeometry(100, 100, 500, 400);
    hide();
    return 0;
}

bool CMainFrame::CreateToolBars() {
    // Only the Views bar; the toolkit's own bars are not made.
    auto* bar = new QToolBar(tr("Views"), this);
    bar->setIconSize(QSize(16, 16));
    bar->setAllowedAreas(Qt::TopToolBarArea);
    bar->setProperty("barId", kViewsBarId);
    for (const MainFrameButton& b : kMainFrameViews) {
        const char* name = qxview::ViewName(b.id);
        QAction* a = AddCommand(b.id, name ? name : "", tr(b.text));
        a->setToolTip(tr(b.text));
        bar->addAction(a);
    }
    addToolBar(Qt::TopToolBarArea, bar);
    RegisterToolBar(bar, "Views");
    QMenu* view = menuBar()->addMenu(tr("&View"));
    for (const MainFrameButton& c : kMainFrameDocCommands) {
        QAction* a = AddCommand(c.id, "", tr(c.text));
        a->setCheckable(c.id == 40220 || c.id == 40254);
        view->addAction(a);
    }
    return true;
}

void CMainFrame::OnUpdateFrameTitle() {
    const QString app = QCoreApplication::applicationName();
    CQrMDIChildWnd* child = GetActiveChild();
    CQRenderDoc* doc = child ? child->GetDocument() : nullptr;
    if (!doc) {
        setWindowTitle(app);
        return;
    }
    const QString title = QString::fromLocal8Bit(doc->GetTitle().c_str());
    child->setWindowTitle(title);
    setWindowTitle(app.isEmpty() ? title : title + " - " + app);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (m_bExiting) {
        CQRenderMainFrame::closeEvent(event);
        return;
    }
    // Before the preview exits its frame lives on: closing hides it.
    event->ignore();
    hide();
    if (m_Closed)
        m_Closed();
}
