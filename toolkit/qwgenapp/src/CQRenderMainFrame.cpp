/*
 * Runs the main window: an MDI area for the document frames, status panes, tool bars, a docked
 * scene tree and a table of command actions. A triggered action sends its id along a route of
 * targets, from the active child's view to the application, until one takes it; the same route
 * decides whether an action is enabled and checked. The tree and the window title follow the
 * active child. OnCreate has to run after the constructor, since the panes, bars and tree are
 * built there.
 */
#include "qwgenapp/CQRenderMainFrame.h"

#include "qwgenapp/CQCommandIds.h"
#include "qwgenapp/CQRenderChildFrame.h"
#include "qwgenapp/CQRenderDoc.h"
#include "qwgenapp/CQRenderSceneTreeView.h"
#include "qwgenapp/CQRenderWinApp.h"

#include "qw3dview/QxViewCommands.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

CQRenderMainFrame::CQRenderMainFrame(CQRenderWinApp* app, QWidget* parent)
    : QMainWindow(parent), CQCmdTarget("main frame"), m_pApp(app), m_pMdi(new QMdiArea(this)) {
    setCentralWidget(m_pMdi);
    m_pMdi->setViewMode(QMdiArea::SubWindowView);
    connect(m_pMdi, &QMdiArea::subWindowActivated, this,
            [this](QMdiSubWindow*) { ActiveChildChanged(); });
    app->SetMainFrame(this);
}

CQRenderMainFrame::~CQRenderMainFrame() {
    // The MDI area tells of the sub-windows it loses while the widgets go,
    // when this frame is no longer a frame to be told.
    disconnect(m_pMdi, nullptr, this, nullptr);
    // An object that was deleted earlier has left a null pointer here, and deleting null does
    // nothing.
    for (QPointer<QObject>& p : m_AutoDelete)
        delete p.data();
    // The application's pointer is cleared only if it still names this frame, so a frame that took
    // its place stays registered.
    if (m_pApp->GetMainFrame() == this)
        m_pApp->SetMainFrame(nullptr);
}

// Returns 0 on success and -1 if the status bar or tool bars could not be made, in which case
// there is no scene tree.
int CQRenderMainFrame::OnCreate() {
    if (!CreateStatusBar() || !CreateToolBars())
        return -1;
    m_pTree = new CQRenderSceneTreeView(this);
    AddDockPane(m_pTree, tr("Scene"), Qt::LeftDockWidgetArea);
    return 0;
}

bool CQRenderMainFrame::CreateStatusBar() {
    for (int i = 0; i < kStatusPanes; ++i) {
        auto* pane = new QLabel(this);
        pane->setObjectName(QString("pane%1").arg(i));
        // Pane 0 stretches over the free width, while the others are permanent widgets kept at the
        // right end, which passing status messages do not cover.
        if (i == 0)
            statusBar()->addWidget(pane, 1);
        else
            statusBar()->addPermanentWidget(pane);
        m_Panes.push_back(pane);
    }
    return true;
}

bool CQRenderMainFrame::CreateToolBars() {
    // The views bar: zooms and standard views.
    auto* bar = new QToolBar(tr("Views"), this);
    struct Item {
        int id;
        const char* name;
        const char* text;
    };
    const Item items[] = {
        {qxview::kZoomTray, "ZoomTray", "Zoom Tray"},
        {qxview::kZoomWorkArea, "ViewZoomWorkArea", "Zoom Work Area"},
        {qxview::kZoomObject, "ZoomObject", "Zoom Object"},
        {qxview::kZoomRectangle, "ZoomByRectangle", "Zoom By Rectangle"},
        {qxview::kManipulateTranslate, "ManipulateTranslate", "Translate"},
        {qxview::kManipulateRotate, "ManipulateRotate", "Rotate"},
        {qxview::kManipulateScale, "ManipulateScale", "Scale"},
        {qxview::kManipulateOff, "ManipulateOff", "Select"},
        {qxview::kViewPerspective, "ViewPerspective", "Perspective"},
    };
    // AddCommand makes the action and also records the name, so each command here can be found by
    // FindCommand.
    for (const Item& i : items)
        bar->addAction(AddCommand(i.id, i.name, tr(i.text)));
    // Every standard view gets a command, but only the first eight, kViewFirst to kViewFirst + 7,
    // get a button on the bar.
    for (int id = qxview::kViewFirst; id <= qxview::kViewLast; ++id) {
        const char* name = qxview::ViewName(id);
        QAction* a = AddCommand(id, name, QString::fromLatin1(name));
        if (id <= qxview::kViewFirst + 7)
            bar->addAction(a);
    }
    const Item edits[] = {
        {qxcmd::kFileNew, "FileNew", "&New"},
        {qxcmd::kFileOpen, "FileOpen", "&Open..."},
        {qxcmd::kFileSave, "FileSave", "&Save"},
        {qxcmd::kFileSaveAs, "FileSaveAs", "Save &As..."},
        {qxcmd::kFileClose, "FileClose", "&Close"},
        {qxcmd::kFilePack, "FilePack", "&Pack"},
        {qxcmd::kEditUndo, "EditUndo", "&Undo"},
        {qxcmd::kEditRedo, "EditRedo", "&Redo"},
        {qxcmd::kEditCut, "EditCut", "Cu&t"},
        {qxcmd::kEditCopy, "EditCopy", "&Copy"},
        {qxcmd::kEditPaste, "EditPaste", "&Paste"},
        {qxcmd::kEditClear, "EditDelete", "&Delete"},
        {qxcmd::kGroup, "Group", "&Group"},
        {qxcmd::kInsertModel, "InsertModel", "&Insert Model..."},
        {qxcmd::kToolsOptions, "Options", "&Options..."},
        {qxcmd::kProperties, "Properties", "P&roperties..."},
        {qxcmd::kToolsCustomize, "Customize", "&Customize..."},
        {qxcmd::kLayout1View, "1View", "1 View"},
        {qxcmd::kLayout1View + 1, "2Views", "2 Views"},
        {qxcmd::kLayout1View + 2, "3Views", "3 Views"},
        {qxcmd::kLayout1View + 3, "4Views", "4 Views"},
        {qxcmd::kLayoutCameras, "cameras", "&Cameras"},
        {qxcmd::kLayoutLights, "lights", "&Lights"},
    };
    auto* file = new QToolBar(tr("Standard"), this);
    // All of these become commands, but only ids from kFileNew to kEditRedo go on the bar. The
    // test relies on the numeric order of the ids, so renumbering them changes which buttons
    // appear.
    for (const Item& i : edits) {
        QAction* a = AddCommand(i.id, i.name, tr(i.text));
        if (i.id >= qxcmd::kFileNew && i.id <= qxcmd::kEditRedo)
            file->addAction(a);
    }
    MapCommand(qxcmd::kToolsCustomize, [this](int) { OnToolsCustomize(); });
    addToolBar(file);
    addToolBar(bar);
    RegisterToolBar(file, "Standard");
    RegisterToolBar(bar, "Views");
    return true;
}

QLabel* CQRenderMainFrame::GetStatusPane(int pane) const {
    return pane >= 0 && pane < int(m_Panes.size()) ? m_Panes[std::size_t(pane)] : nullptr;
}

void CQRenderMainFrame::SetPaneText(int pane, const QString& text) {
    if (QLabel* p = GetStatusPane(pane))
        p->setText(text);
}

// A bar is refused if it or its name is null, or if the name is taken; the bar registered first
// keeps the name. Qt also uses the object name set here to tell bars apart when it saves and
// restores a window's state.
bool CQRenderMainFrame::RegisterToolBar(QToolBar* pane, const char* name) {
    if (!pane || !name || m_ToolBars.count(name))
        return false;
    pane->setObjectName(QString::fromUtf8(name));
    m_ToolBars[name] = pane;
    return true;
}

// An unknown name gives null, and so does a bar that was deleted after it was registered.
QToolBar* CQRenderMainFrame::GetToolBar(const char* name) const {
    auto it = m_ToolBars.find(name ? name : "");
    return it == m_ToolBars.end() ? nullptr : it->second.data();
}

void CQRenderMainFrame::ShowToolBar(QToolBar* pane, bool show, bool delay) {
    if (!pane)
        return;
    if (!delay) {
        pane->setVisible(show);
        return;
    }
    // The delayed change runs when control returns to the event loop. The guard covers a bar
    // deleted before then.
    QPointer<QToolBar> guard(pane);
    QTimer::singleShot(0, this, [guard, show] {
        if (guard)
            guard->setVisible(show);
    });
}

// The object is deleted with the frame. It is held by a guarded pointer, so it may also be deleted
// earlier by someone else.
void CQRenderMainFrame::AddAutoDelete(QObject* pane) {
    m_AutoDelete.emplace_back(pane);
}

int CQRenderMainFrame::GetUniqueToolBarID() {
    return m_nNextToolBarID++;
}

QDockWidget* CQRenderMainFrame::AddDockPane(QWidget* content, const QString& title,
                                            Qt::DockWidgetArea area) {
    auto* dock = new QDockWidget(title, this);
    dock->setObjectName(title);
    dock->setWidget(content);
    addDockWidget(area, dock);
    return dock;
}

void CQRenderMainFrame::OnToolsCustomize() {
    // Tool bars can be shown and hidden from the frame's own context menu.
    if (QMenu* menu = createPopupMenu()) {
        menu->popup(mapToGlobal(rect().center()));
        // popup() returns at once while the menu is still open, so the menu is left to delete
        // itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
    }
}

QString CQRenderMainFrame::OnToolTipText(int id) const {
    QAction* a = GetCommandAction(id);
    if (!a)
        return {};
    // The ampersands mark keyboard mnemonics and have no place in a tip, so "Save &As..." becomes
    // "Save As...". Of a text with several lines only the first is used.
    QString text = a->text().remove('&');
    return text.section('\n', 0, 0);
}

void CQRenderMainFrame::OnVisualStyleChanged() {
    for (CQrMDIChildWnd* c : findChildren<CQrMDIChildWnd*>())
        c->update();
}

void CQRenderMainFrame::AddChild(CQrMDIChildWnd* child) {
    if (!child)
        return;
    m_pMdi->addSubWindow(child);
    child->showMaximized();
    m_pMdi->setActiveSubWindow(child);
    // Called here as well as from the area's signal, so the tree and title are brought up to date
    // even if no signal comes.
    ActiveChildChanged();
}

// The fallback is a guarded pointer, so it gives null once the last active child has been deleted.
CQrMDIChildWnd* CQRenderMainFrame::GetActiveChild() const {
    if (auto* c = qobject_cast<CQrMDIChildWnd*>(m_pMdi->activeSubWindow()))
        return c;
    // Without focus (offscreen, before show) the last activated one counts.
    return m_pLastActive.data();
}

CQRenderDoc* CQRenderMainFrame::GetActiveDocument() const {
    CQrMDIChildWnd* c = GetActiveChild();
    return c ? c->GetDocument() : nullptr;
}

void CQRenderMainFrame::ActiveChildChanged() {
    // The last active child is noted before GetActiveDocument is asked. If no sub-window is active
    // the old one is kept.
    if (auto* c = qobject_cast<CQrMDIChildWnd*>(m_pMdi->activeSubWindow()))
        m_pLastActive = c;
    if (m_pTree)
        m_pTree->SetDocument(GetActiveDocument());
    // With no active document the title is left as it was, whereas the tree is handed null.
    CQRenderDoc* doc = GetActiveDocument();
    if (doc)
        setWindowTitle(QString::fromStdString(doc->GetTitle()));
}

void CQRenderMainFrame::DocumentClosed(CQRenderDoc* doc) {
    // The tree lets go of the document at once, while the document still exists. The look for a
    // new active child waits for the event loop, so windows closing along with the document have
    // time to go first.
    if (m_pTree && m_pTree->GetDocument() == doc)
        m_pTree->SetDocument(nullptr);
    QTimer::singleShot(0, this, [this] { ActiveChildChanged(); });
}

// The old menus leave the bar first, and a null template leaves it empty.
void CQRenderMainFrame::ShowTemplateMenus(CQDocTemplate* docTemplate) {
    menuBar()->clear();
    if (docTemplate)
        for (QMenu* m : docTemplate->Menus())
            menuBar()->addMenu(m);
}

QAction* CQRenderMainFrame::AddCommand(int id, const char* name, const QString& text) {
    // Taken by reference, so a new id gets an empty slot that is filled below. A second call with
    // a known id returns the same action and ignores the new text, but can still add another name
    // for it.
    QAction*& a = m_Commands[id];
    if (!a) {
        a = new QAction(text, this);
        // The action carries only its id; who handles it is worked out at each trigger, from the
        // child active at that time.
        connect(a, &QAction::triggered, this, [this, id] { RouteCommand(id); });
    }
    if (name)
        m_CommandNames[name] = id;
    return a;
}

QAction* CQRenderMainFrame::GetCommandAction(int id) const {
    auto it = m_Commands.find(id);
    return it == m_Commands.end() ? nullptr : it->second;
}

// Zero stands for an unknown name.
int CQRenderMainFrame::FindCommand(const std::string& name) const {
    auto it = m_CommandNames.find(name);
    return it == m_CommandNames.end() ? 0 : it->second;
}

void CQRenderMainFrame::RemoveCommand(int id) {
    auto it = m_Commands.find(id);
    if (it == m_Commands.end())
        return;
    delete it->second; // leaves every menu and tool bar
    m_Commands.erase(it);
}

// The order decides who wins, as callers stop at the first target that takes the command: view,
// document, child frame, main frame, application. Without an active child only the last two are
// asked.
std::vector<CQCmdTarget*> CQRenderMainFrame::Route() const {
    std::vector<CQCmdTarget*> route;
    if (CQrMDIChildWnd* child = GetActiveChild()) {
        if (CQCmdTarget* view = child->GetViewTarget())
            route.push_back(view);
        if (CQRenderDoc* doc = child->GetDocument())
            route.push_back(doc);
        route.push_back(child);
    }
    // The targets are called through non-const pointers, while this method is const, hence the
    // cast.
    route.push_back(const_cast<CQRenderMainFrame*>(this));
    route.push_back(m_pApp);
    return route;
}

// Returns false if no target took the command. The optional handler string receives the name of
// the one that did and is otherwise left alone.
bool CQRenderMainFrame::RouteCommand(int id, std::string* handler) {
    for (CQCmdTarget* t : Route())
        if (t->OnCmdMsg(id)) {
            if (handler)
                *handler = t->GetTargetName();
            return true;
        }
    return false;
}

bool CQRenderMainFrame::UpdateCommand(CQCmdUI& ui, std::string* handler) {
    for (CQCmdTarget* t : Route())
        if (t->OnUpdateCmdUI(ui)) {
            if (handler)
                *handler = t->GetTargetName();
            return true;
        }
    // Nobody maps it: a menu item without a handler is disabled.
    ui.enabled = false;
    ui.checked = false;
    return false;
}

void CQRenderMainFrame::UpdateCommands() {
    for (auto& [id, action] : m_Commands) {
        CQCmdUI ui;
        ui.id = id;
        // The result can be ignored, because UpdateCommand itself marks the command disabled and
        // unchecked when nobody maps it.
        UpdateCommand(ui);
        action->setEnabled(ui.enabled);
        // Qt ignores setChecked(true) on an action that is not checkable, so this comes first. An
        // action that was checked once stays checkable.
        action->setCheckable(ui.checked || action->isCheckable());
        action->setChecked(ui.checked);
    }
}

void CQRenderMainFrame::closeEvent(QCloseEvent* event) {
    // The documents are copied to a list of plain pointers first, so the loop does not walk the
    // application's own container while questions are being answered. One cancelled question or
    // failed save keeps the window open, though documents saved before it stay saved.
    for (CQRenderDoc* doc : [this] {
             std::vector<CQRenderDoc*> docs;
             for (const auto& d : m_pApp->GetDocuments())
                 docs.push_back(d.get());
             return docs;
         }())
        if (!doc->SaveModified()) {
            event->ignore();
            return;
        }
    QMainWindow::closeEvent(event);
}
