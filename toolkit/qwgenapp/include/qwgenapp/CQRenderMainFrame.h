#pragma once
// The main frame: a main window with an MDI area of child frames, a status
// bar of three panes, tool bars registered by name, docked panes (the scene
// tree among them) and the menu commands. A command goes to the active
// child frame's view, its document, the child frame, this frame and the
// application, the first that maps it handling it.
// Thread rule: main thread.
#include "qwgenapp/CQCmdTarget.h"
#include "qwgenapp/QwGenAppExport.h"

#include <QMainWindow>
#include <QPointer>

#include <map>
#include <string>
#include <vector>

class CQDocTemplate;
class CQRenderDoc;
class CQRenderSceneTreeView;
class CQRenderWinApp;
class CQrMDIChildWnd;
class QAction;
class QDockWidget;
class QLabel;
class QMdiArea;
class QToolBar;

class QWGENAPP_API CQRenderMainFrame : public QMainWindow, public CQCmdTarget {
    Q_OBJECT
public:
    static constexpr int kStatusPanes = 3;

    explicit CQRenderMainFrame(CQRenderWinApp* app, QWidget* parent = nullptr);
    ~CQRenderMainFrame() override;

    // Builds the frame: status bar, tool bars, the scene tree; -1 on failure.
    virtual int OnCreate();
    virtual bool CreateStatusBar();
    virtual bool CreateToolBars();

    // --- status bar ---
    QLabel* GetStatusPane(int pane) const;
    void SetPaneText(int pane, const QString& text);

    // --- tool bars and panes ---
    bool RegisterToolBar(QToolBar* pane, const char* name);
    QToolBar* GetToolBar(const char* name) const;
    // Shows or hides a tool bar; `delay` lets the layout settle later.
    void ShowToolBar(QToolBar* pane, bool show, bool delay);
    // The pane is deleted with the frame.
    void AddAutoDelete(QObject* pane);
    int GetUniqueToolBarID();
    QDockWidget* AddDockPane(QWidget* content, const QString& title, Qt::DockWidgetArea area);
    virtual void OnToolsCustomize();
    // The tool tip of a command: its text up to a line break.
    virtual QString OnToolTipText(int id) const;
    virtual void OnVisualStyleChanged();

    // --- child frames ---
    QMdiArea* GetMdiArea() const { return m_pMdi; }
    void AddChild(CQrMDIChildWnd* child);
    CQrMDIChildWnd* GetActiveChild() const;
    CQRenderDoc* GetActiveDocument() const;
    CQRenderSceneTreeView* GetSceneTree() const { return m_pTree; }
    void DocumentClosed(CQRenderDoc* doc);
    void ShowTemplateMenus(CQDocTemplate* docTemplate);

    // --- commands ---
    // A command's action (named for QxMenuCommand), triggered through the
    // routing.
    QAction* AddCommand(int id, const char* name, const QString& text);
    QAction* GetCommandAction(int id) const;
    int FindCommand(const std::string& name) const;
    void RemoveCommand(int id);
    // Routes a command; the handler's target name in `handler`. False when
    // no target maps it.
    bool RouteCommand(int id, std::string* handler = nullptr);
    bool UpdateCommand(CQCmdUI& ui, std::string* handler = nullptr);
    // Every action's enabled and checked state from the update handlers.
    void UpdateCommands();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::vector<CQCmdTarget*> Route() const;
    void ActiveChildChanged();

    CQRenderWinApp* m_pApp;
    QMdiArea* m_pMdi;
    std::vector<QLabel*> m_Panes;
    std::map<std::string, QPointer<QToolBar>> m_ToolBars;
    std::vector<QPointer<QObject>> m_AutoDelete;
    int m_nNextToolBarID = 0xE81B; // after the platform's fixed bars
    std::map<int, QAction*> m_Commands;
    std::map<std::string, int> m_CommandNames;
    CQRenderSceneTreeView* m_pTree = nullptr;
    QPointer<CQrMDIChildWnd> m_pLastActive;
};
