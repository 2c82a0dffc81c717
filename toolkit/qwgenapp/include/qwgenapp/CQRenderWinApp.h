#pragma once
// The application of the framework: its document templates, its documents
// (each shown in child frames of the main frame), the file commands, the
// idle processing and the prompts.
//
// Idle processing: when the event loop has handled what arrived and is about
// to wait, OnIdle(0) runs; while OnIdle answers true it runs again (1, 2, ...)
// from a zero timer; then nothing runs until new events arrive. Nothing polls.
// Thread rule: main thread.
#include "qwgenapp/CQCmdTarget.h"
#include "qwgenapp/CQPrompts.h"
#include "qwgenapp/QwGenAppExport.h"

#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CQRenderDoc;
class CQRenderMainFrame;
class CQRenderWinApp;
class CQrMDIChildWnd;
class QMenu;
class QTimer;
class QxNode;

// What new documents are made from.
struct QWGENAPP_API CQrDocInfo {
    // A tray file a new document opens as its content; empty: an empty tray.
    static std::string m_sNewDocumentTemplate;
};

class QWGENAPP_API CQDocTemplate {
public:
    using DocFactory = std::function<std::unique_ptr<CQRenderDoc>(CQRenderWinApp*)>;
    using FrameFactory = std::function<CQrMDIChildWnd*(CQRenderDoc*)>;
    CQDocTemplate(int resourceId, DocFactory makeDoc, FrameFactory makeFrame);
    ~CQDocTemplate();

    int GetResourceID() const { return m_nID; }
    std::unique_ptr<CQRenderDoc> CreateNewDocument(CQRenderWinApp* app) const;
    CQrMDIChildWnd* CreateNewFrame(CQRenderDoc* doc) const;
    // The menus shown while one of its documents is active.
    std::vector<QMenu*>& Menus() { return m_Menus; }

private:
    int m_nID;
    DocFactory m_MakeDoc;
    FrameFactory m_MakeFrame;
    std::vector<QMenu*> m_Menus; // owned
};

class QWGENAPP_API CQRenderWinApp : public QObject, public CQCmdTarget {
    Q_OBJECT
public:
    CQRenderWinApp();
    ~CQRenderWinApp() override;
    // The running application (the last made), for the toolkit's commands.
    static CQRenderWinApp* GetApp();

    // Starts the idle processing; false on failure.
    virtual bool InitInstance();
    virtual int ExitInstance();

    void AddDocTemplates(int resourceId, std::unique_ptr<CQDocTemplate> docTemplate);
    CQDocTemplate* GetDocTemplate(int resourceId = 0) const;
    // Removes menu `menu` (or item `sub` of it) of the template's menus.
    void RemoveDocTemplateMenu(int menu, int resourceId);
    void RemoveDocTemplateSubMenu(int menu, int sub, int resourceId);

    // A document of the first template in a new child frame: `path` opened,
    // or (null) a new tray from CQrDocInfo::m_sNewDocumentTemplate. Null on
    // failure, reported through the prompts; nothing else changes then.
    virtual CQRenderDoc* OpenDocumentFile(const char* path);
    virtual void OnFileNew();
    // Asks for a model file (the open dialog) and opens it.
    virtual void OnFileOpen();
    // What the insert dialog chose: files, copies of each, the files' units
    // (micrometres a unit). No files when it was cancelled.
    struct InsertRequest {
        std::vector<std::string> files;
        int copies = 1;
        int units = 1000;
    };
    // The insert dialog by default.
    virtual InsertRequest AskInsert(CQRenderDoc* doc);
    // The files of AskInsert.
    std::vector<std::string> AskInsertFiles(CQRenderDoc* doc) { return AskInsert(doc).files; }
    // The node's item template's context menu at a global position.
    virtual void ShowNodeMenu(CQRenderDoc* doc, QxNode* node, const QPoint& at);
    void CloseDocument(CQRenderDoc* doc);
    const std::vector<std::unique_ptr<CQRenderDoc>>& GetDocuments() const { return m_Docs; }

    // Idle work: true asks for more idle time.
    virtual bool OnIdle(long count);
    bool IsIdleTimerActive() const;

    CQRenderMainFrame* GetMainFrame() const { return m_pMainFrame; }
    void SetMainFrame(CQRenderMainFrame* frame) { m_pMainFrame = frame; }
    ICQPrompts& Prompts() { return *m_pPrompts; }
    // The application keeps `prompts` (null: the headless ones).
    void SetPrompts(std::unique_ptr<ICQPrompts> prompts);

private:
    void AboutToBlock();
    void RunIdle();

    std::vector<std::unique_ptr<CQDocTemplate>> m_Templates;
    std::vector<std::unique_ptr<CQRenderDoc>> m_Docs;
    CQRenderMainFrame* m_pMainFrame = nullptr;
    std::unique_ptr<ICQPrompts> m_pPrompts;
    QTimer* m_pIdleTimer = nullptr;
    long m_nIdleCount = 0;
    bool m_bEventsSinceIdle = true;
    bool m_bInIdle = false;
};

// The toolkit's application services (item templates, reader plug-ins).
class QWGENAPP_API QxWinApp {
public:
    // Levels 1 to 9; 0 for another level.
    static int InitInstance(int level);
    static int ExitInstance();
    static int GetLevel();
};
