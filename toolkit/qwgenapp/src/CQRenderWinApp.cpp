/*
 * Runs the application around its documents: templates make documents and frames, commands open
 * them, and closing takes them apart again. OpenDocumentFile lets the first template make a
 * document, loads it, and only then stores it in m_Docs and gives the main frame a child window.
 * The event dispatcher's signals drive the idle work: awake notes that something happened,
 * AboutToBlock starts a round of passes, and RunIdle goes on through a zero timer while OnIdle
 * asks for more. InitInstance makes these connections, so no idle pass comes from the dispatcher
 * before it has run.
 */
#include "qwgenapp/CQRenderWinApp.h"

#include "qwgenapp/CQCommandIds.h"
#include "qwgenapp/CQModelFileDialog.h"
#include "qwgenapp/CQRenderChildFrame.h"
#include "qwgenapp/CQRenderDoc.h"
#include "qwgenapp/CQRenderMainFrame.h"
#include "qwgenapp/CQUnitsDialog.h"
#include "qwgenapp/QxItemTemplate.h"

#include "qxscene/QxNode.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMenu>
#include <QThread>
#include <QTimer>

#include <exception>
#include <malloc.h>

std::string CQrDocInfo::m_sNewDocumentTemplate;

namespace {

CQRenderWinApp* g_pQxRunningApp = nullptr;
int g_nQxWinAppLevel = 0;

} // namespace

CQDocTemplate::CQDocTemplate(int resourceId, DocFactory makeDoc, FrameFactory makeFrame)
    : m_nID(resourceId), m_MakeDoc(std::move(makeDoc)), m_MakeFrame(std::move(makeFrame)) {}

// The template owns its menus: code that takes one out of Menus() has to delete it too, as
// RemoveDocTemplateMenu does.
CQDocTemplate::~CQDocTemplate() {
    for (QMenu* m : m_Menus)
        delete m;
}

std::unique_ptr<CQRenderDoc> CQDocTemplate::CreateNewDocument(CQRenderWinApp* app) const {
    return m_MakeDoc ? m_MakeDoc(app) : std::make_unique<CQRenderDoc>(app);
}

CQrMDIChildWnd* CQDocTemplate::CreateNewFrame(CQRenderDoc* doc) const {
    return m_MakeFrame ? m_MakeFrame(doc)
                       : new CQRenderChildFrame(doc, CQRenderView::kRendererAuto);
}

CQRenderWinApp::CQRenderWinApp()
    : CQCmdTarget("application"), m_pPrompts(std::make_unique<CQHeadlessPrompts>()) {
    g_pQxRunningApp = this;
    MapCommand(qxcmd::kFileNew, [this](int) { OnFileNew(); });
    MapCommand(qxcmd::kFileOpen, [this](int) { OnFileOpen(); });
}

CQRenderWinApp::~CQRenderWinApp() {
    // Frames go before their documents.
    for (auto& doc : m_Docs)
        for (CQrMDIChildWnd* f : std::vector<CQrMDIChildWnd*>(doc->GetFrames()))
            f->DetachDocument();
    // If a second app was constructed after this one, the pointer is already that one's and has to
    // stay.
    if (g_pQxRunningApp == this)
        g_pQxRunningApp = nullptr;
}

CQRenderWinApp* CQRenderWinApp::GetApp() {
    return g_pQxRunningApp;
}

bool CQRenderWinApp::InitInstance() {
    // There is a dispatcher only once the Qt application object exists; called earlier, this
    // returns false with nothing connected.
    QAbstractEventDispatcher* dispatcher =
        QAbstractEventDispatcher::instance(QThread::currentThread());
    if (!dispatcher)
        return false;
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
            &CQRenderWinApp::AboutToBlock);
    connect(dispatcher, &QAbstractEventDispatcher::awake, this,
            [this] { m_bEventsSinceIdle = true; });
    m_pIdleTimer = new QTimer(this);
    m_pIdleTimer->setSingleShot(true);
    m_pIdleTimer->setInterval(0);
    connect(m_pIdleTimer, &QTimer::timeout, this, &CQRenderWinApp::RunIdle);
    // A model's units are asked of the user in the framework's dialog.
    QxNode::SetUnitsDialog(&CQUnitsDialog::Ask);
    return true;
}

int CQRenderWinApp::ExitInstance() {
    if (m_pIdleTimer)
        m_pIdleTimer->stop();
    // The callback is global to QxNode and would otherwise outlast the app that set it.
    QxNode::SetUnitsDialog({});
    return 0;
}

void CQRenderWinApp::AboutToBlock() {
    // Only after something happened: an idle pass that asked for nothing more
    // waits for the next event.
    if (!m_bEventsSinceIdle || m_bInIdle || (m_pIdleTimer && m_pIdleTimer->isActive()))
        return;
    m_nIdleCount = 0;
    RunIdle();
}

void CQRenderWinApp::RunIdle() {
    m_bEventsSinceIdle = false;
    m_bInIdle = true;
    // The count runs 0, 1, 2 within one round, as AboutToBlock sets it back to 0. Meanwhile
    // m_bInIdle keeps an event loop run inside OnIdle from starting a second round through
    // AboutToBlock.
    const bool more = OnIdle(m_nIdleCount++);
    m_bInIdle = false;
    if (more && m_pIdleTimer)
        m_pIdleTimer->start();
    // The timer's own wake-up is not a new event.
    m_bEventsSinceIdle = false;
}

bool CQRenderWinApp::IsIdleTimerActive() const {
    return m_pIdleTimer && m_pIdleTimer->isActive();
}

bool CQRenderWinApp::OnIdle(long count) {
    // Commands are refreshed on the first pass of a round; returning false ends the round there,
    // so the timer is not started.
    if (count == 0 && m_pMainFrame)
        m_pMainFrame->UpdateCommands();
    return false;
}

void CQRenderWinApp::AddDocTemplates(int resourceId, std::unique_ptr<CQDocTemplate> t) {
    // GetDocTemplate reads 0 as "the first template", so a template numbered 0 could not be asked
    // for by its own number. It is dropped here and destroyed with t.
    if (t && t->GetResourceID() == 0)
        return;
    (void)resourceId;
    m_Templates.push_back(std::move(t));
}

CQDocTemplate* CQRenderWinApp::GetDocTemplate(int resourceId) const {
    for (const auto& t : m_Templates)
        if (resourceId == 0 || t->GetResourceID() == resourceId)
            return t.get();
    return nullptr;
}

void CQRenderWinApp::RemoveDocTemplateMenu(int menu, int resourceId) {
    CQDocTemplate* t = GetDocTemplate(resourceId);
    if (!t || menu < 0 || menu >= int(t->Menus().size()))
        return;
    delete t->Menus()[std::size_t(menu)];
    // The deleted pointer leaves the list before the main frame shows the menus again. Later menus
    // move down by one: after removing menu 1, the former menu 2 is menu 1.
    t->Menus().erase(t->Menus().begin() + menu);
    if (m_pMainFrame)
        m_pMainFrame->ShowTemplateMenus(t);
}

void CQRenderWinApp::RemoveDocTemplateSubMenu(int menu, int sub, int resourceId) {
    CQDocTemplate* t = GetDocTemplate(resourceId);
    if (!t || menu < 0 || menu >= int(t->Menus().size()))
        return;
    QMenu* m = t->Menus()[std::size_t(menu)];
    const QList<QAction*> actions = m->actions();
    if (sub >= 0 && sub < actions.size()) {
        // Positions count the actions as they are now, separators included, and those behind the
        // removed one move down by one.
        m->removeAction(actions[sub]);
        delete actions[sub];
    }
}

CQRenderDoc* CQRenderWinApp::OpenDocumentFile(const char* path) {
    CQDocTemplate* t = GetDocTemplate();
    if (!t)
        return nullptr;
    std::unique_ptr<CQRenderDoc> doc;
    bool ok = false;
    try {
        doc = t->CreateNewDocument(this);
        // A null and an empty path both mean a new document: opened from the template file if one
        // is set, blank otherwise.
        if (path && *path)
            ok = doc->OnOpenDocument(path);
        else if (!CQrDocInfo::m_sNewDocumentTemplate.empty()) {
            ok = doc->OnOpenDocument(CQrDocInfo::m_sNewDocumentTemplate.c_str());
            if (ok) {
                // A new tray made from the template is not the template.
                doc->SetPathName("");
                doc->SetTitle("New.vtf");
            }
        } else
            ok = doc->OnNewDocument();
    } catch (const std::exception& e) {
        ok = false;
        m_pPrompts->Report(std::string(path ? path : "New") + ": " + e.what());
        return nullptr;
    }
    if (!ok) {
        // An open the user declined has nothing more to say.
        if (!doc->GetLastError().empty())
            m_pPrompts->Report(doc->GetLastError());
        return nullptr;
    }
    CQRenderDoc* out = doc.get();
    // Until here the local pointer owns the document, so a failed open destroys it on return. From
    // now on m_Docs owns it, and the returned pointer is good until CloseDocument.
    m_Docs.push_back(std::move(doc));
    if (m_pMainFrame)
        m_pMainFrame->AddChild(t->CreateNewFrame(out));
    return out;
}

void CQRenderWinApp::OnFileNew() {
    OpenDocumentFile(nullptr);
}

void CQRenderWinApp::OnFileOpen() {
    CQModelFileOpenDialog dialog(m_pMainFrame);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const std::string path = dialog.GetPathName();
    if (!path.empty())
        OpenDocumentFile(path.c_str());
}

CQRenderWinApp::InsertRequest CQRenderWinApp::AskInsert(CQRenderDoc* doc) {
    CQModelFileInsertDialog dialog(doc, m_pMainFrame);
    // Cancel gives back a value-initialized request, whose file list the caller finds empty.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return {dialog.GetFiles(), dialog.GetCount(), dialog.GetUnits()};
}

void CQRenderWinApp::ShowNodeMenu(CQRenderDoc*, QxNode* node, const QPoint& at) {
    QxItemTemplate* t = QxItemTemplate::ForNode(node);
    // popup returns at once, before the user has chosen anything. A null node has no template and
    // so gets no menu.
    if (t && t->GetMenu())
        t->GetMenu()->popup(at);
}

void CQRenderWinApp::CloseDocument(CQRenderDoc* doc) {
    for (auto it = m_Docs.begin(); it != m_Docs.end(); ++it)
        if (it->get() == doc) {
            // The loop walks a copy of the list, since RemoveFrame changes the document's own.
            // Each frame lets go of the document before it is closed.
            for (CQrMDIChildWnd* f : std::vector<CQrMDIChildWnd*>(doc->GetFrames())) {
                f->DetachDocument();
                doc->RemoveFrame(f);
                f->close();
            }
            doc->OnCloseDocument();
            // The document leaves m_Docs first but stays alive until the main frame has been told,
            // because DocumentClosed is handed its pointer. The erase makes the iterator invalid,
            // which is why the function returns instead of looping on.
            std::unique_ptr<CQRenderDoc> gone = std::move(*it);
            m_Docs.erase(it);
            if (m_pMainFrame)
                m_pMainFrame->DocumentClosed(gone.get());
            gone.reset();
            // The tray's meshes, the views' buffers and the work of its
            // threads were freed in pieces the C library keeps for the
            // next use; a closed tray gives them back to the system once
            // its windows are gone too (deleted from the event loop).
            QTimer::singleShot(0, qApp,
                               [] { QTimer::singleShot(0, qApp, [] { malloc_trim(0); }); });
            return;
        }
}

void CQRenderWinApp::SetPrompts(std::unique_ptr<ICQPrompts> prompts) {
    // m_pPrompts is never left null, so OpenDocumentFile can report without a check; passing null
    // brings the headless prompts back.
    m_pPrompts = prompts ? std::move(prompts) : std::make_unique<CQHeadlessPrompts>();
}

int QxWinApp::InitInstance(int level) {
    // Levels 1 to 9 are accepted; 0 or 10 returns 0 and leaves the stored level and the templates
    // as they were.
    if (level < 1 || level > 9)
        return 0;
    g_nQxWinAppLevel = level;
    QxItemTemplate::RegisterBases();
    return 1;
}

int QxWinApp::ExitInstance() {
    QxItemTemplate::RemoveAll();
    g_nQxWinAppLevel = 0;
    return 1;
}

int QxWinApp::GetLevel() {
    return g_nQxWinAppLevel;
}
