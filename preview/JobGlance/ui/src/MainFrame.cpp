#include "JobGlanceUi/MainFrame.h"

#include "qwgenapp/CQRenderChildFrame.h"
#include "qwgenapp/CQRenderDoc.h"
#include "qwgenapp/CQRenderWinApp.h"
#include "qwgenapp/QxItemTemplate.h"

#include "qw3dview/CQRenderView.h"
#include "qw3dview/QxViewCommands.h"

#include "VxGen/VxColors.h"
#include "VxGen/VxProfile.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <algorithm>
#include <cstdio>
#include <iterator>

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

// The tray document's commands, in its "View" and "Tools" menus (texts of
// the document's menu; the unit commands and the fill colour have none
// there: these are their context-menu words).
constexpr MainFrameButton kMainFrameViewCommands[] = {
    {40220, "Display &Bounding Box"},
    {40221, "Display &Thickening Box"},
    {40222, "&1 View"},
    {40223, "&2 Views"},
    {40224, "&3 Views"},
    {40225, "&4 Views"},
    {40227, "&Camera"},
    {40226, "&Lights"},
    {40253, "S&ection"},
};
constexpr MainFrameButton kMainFrameToolCommands[] = {
    {40200, "Build Tray..."},
    {40250, "&Constraints Settings..."},
    {40251, "Placement &Validation"},
    {40252, "&Automatic Placement"},
    {40254, "&Dynamic Checking"},
    {40232, "&Lay On"},
    {40240, "Select &Plane"},
    {40241, "Align &Bottom"},
    {40242, "Align &Top"},
    {40243, "Align &Front"},
    {40244, "Align &Back"},
    {40245, "Align &Left"},
    {40246, "Align &Right"},
    {40230, "Proper&ties"},
    {40231, "Fill &Color..."},
    {40233, "&Millimeters"},
    {40234, "&Inches"},
};
constexpr int kMainFrameContextCommands[] = {40230, 40231, 40232, 40233, 40234};
constexpr int kMainFrameCheckable[] = {40220, 40221, 40240, 40254, 40233, 40234};

} // namespace

CMainFrame::CMainFrame(CQRenderWinApp* app) : CQRenderMainFrame(app) {
    // After the framework's own step, which names the frame by the document.
    connect(GetMdiArea(), &QMdiArea::subWindowActivated, this, [this] { OnUpdateFrameTitle(); });
}

int CMainFrame::OnCreate() {
    if (!CreateStatusBar() || !CreateToolBars())
        return -1;
    setWindowTitle(QCoreApplication::applicationName());
    OnVisualStyleChanged();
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
    // Commands the tray plug-ins send by name (a click on a selection frame
    // turns the manipulator), on no bar or menu.
    const MainFrameButton named[] = {{qxview::kManipulateTranslate, "ManipulateTranslate"},
                                     {qxview::kManipulateRotate, "ManipulateRotate"},
                                     {qxview::kManipulateOff, "ManipulateOff"},
                                     {qxview::kZoomWorkArea, "ViewZoomWorkArea"}};
    for (const MainFrameButton& c : named)
        AddCommand(c.id, c.text, tr(c.text));
    const auto addMenu = [this](const QString& title, const auto& commands) {
        QMenu* menu = menuBar()->addMenu(title);
        for (const MainFrameButton& c : commands) {
            QAction* a = AddCommand(c.id, "", tr(c.text));
            a->setCheckable(std::find(std::begin(kMainFrameCheckable),
                                      std::end(kMainFrameCheckable),
                                      c.id) != std::end(kMainFrameCheckable));
            menu->addAction(a);
        }
    };
    addMenu(tr("&View"), kMainFrameViewCommands);
    addMenu(tr("&Tools"), kMainFrameToolCommands);
    // The models' context menu in the view (the display list's template).
    auto* context = new QMenu(this);
    for (int id : kMainFrameContextCommands)
        context->addAction(GetCommandAction(id));
    if (QxItemTemplate* list = QxItemTemplate::Find("qxiDisplayList"))
        list->SetMenu(context);
    return true;
}

void CMainFrame::OnUpdateFrameTitle() {
    const QString app =
        m_sFrameTitle.isEmpty() ? QCoreApplication::applicationName() : m_sFrameTitle;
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

void CMainFrame::OnVisualStyleChanged() {
    CQRenderMainFrame::OnVisualStyleChanged();
    char key[32];
    std::snprintf(key, sizeof key, "Style%d", VxGetProfileInt("Config", "VisualStyle", 0) + 1);
    const std::string text = VxGetProfileString("VxBackground", key, "");
    if (text.empty())
        return;
    // The toolkit's user data holds the views' background.
    bVxSetBkColor(text.c_str());
    constexpr uint32_t kUnread = ~0u; // no colour has bits above blue
    uint32_t colours[2] = {kUnread, kUnread};
    GetBkColor(colours);
    if (colours[0] != kUnread)
        m_Background = colours[0];
    ApplyBackground(this);
}

void CMainFrame::ApplyBackground(QWidget* within) {
    if (!m_Background || !within)
        return;
    for (CQRenderView* view : within->findChildren<CQRenderView*>())
        view->SetBackground(*m_Background);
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
