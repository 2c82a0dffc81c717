#pragma once
// The job manager's window: an MDI child that always shows maximised, with
// the queue list, the head job's details and the history list stacked in a
// splitter and the side pane docked beside them. Every 4 s it reads the
// chosen job queue program (CRefreshCycle); its commands are routed to it
// as the active child and run as the library's steps, the questions as
// message boxes. Its commands are a target of their own: the owner routes
// them to it while its window is the one shown.
// Thread rule: main thread.
#include "VxJobViews/JobCommands.h"
#include "VxJobViews/JobStepRunner.h"
#include "VxJobViews/RefreshCycle.h"
#include "VxJobViewsUi/PreviewWnd.h"

#include "qwgenapp/CQCmdTarget.h"

#include "VarnoJQUi/JobRosterView.h"

#include "VxJobViewsUi/BottomPanel.h"
#include "VxJobViewsUi/JobToolbar.h"

#include <QDockWidget>
#include <QMdiSubWindow>
#include <QPointer>
#include <QString>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <memory>

class QLabel;
class QMainWindow;
class QProgressBar;
class QSplitter;
class QToolButton;
class QVBoxLayout;

// The lists' odd rows.
inline constexpr QRgb kJobListOddRow = qRgb(243, 246, 253);

// A job list: the rows of the manager's queue or history, each carrying its
// job id; the columns share the width as the manager's rule says. A row
// dragged to the other list carries its job id; the drop is accepted by the
// manager's rule and handed to `drop`.
class CJobListView : public CListCtrlEx {
    Q_OBJECT
public:
    CJobListView(CJobManager& manager, bool history, QWidget* parent = nullptr);
    // Rows again from the manager, its selection and the horizontal scroll
    // kept.
    void Fill();
    // The job id of a row (0 when none).
    int JobIdAt(int row) const;
    // A click (left or right) on a row, after the row was selected: the
    // job toolbar's place.
    std::function<void(int row, const QPoint& globalPos, bool right)> onRowClick;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SizeColumns();
    CJobManager& m_Manager;
    bool m_bHistory;
    bool m_bFilling = false;
};

class CJobRosterForm : public CJobListView {
    Q_OBJECT
public:
    CJobRosterForm(CJobManager& m, QWidget* parent = nullptr) : CJobListView(m, false, parent) {}
};

class CHistoryFormView : public CJobListView {
    Q_OBJECT
public:
    CHistoryFormView(CJobManager& m, QWidget* parent = nullptr) : CJobListView(m, true, parent) {}
};

// A panel of labelled texts by control id.
class CJobTextPanel : public QWidget {
public:
    using QWidget::QWidget;
    QLabel* Text(int id) const;
    // Each control's text from the manager's head panels.
    void Show(const std::map<int, std::string>& texts);

protected:
    std::map<int, QLabel*> m_Texts;
};

// The time panel of the head job: start, finish, time left, slices and
// their progress.
class CDataFormView : public CJobTextPanel {
    Q_OBJECT
public:
    explicit CDataFormView(QWidget* parent = nullptr);
    QProgressBar* Progress() const { return m_pProgress; }
    void ShowHead(const CHeadJobPanels& panels);

private:
    QProgressBar* m_pProgress;
};

// The consumption panel: each material's estimated, actual and required
// grams of the head job; its values hide while the queue is empty.
class CDataPanel2 : public CJobTextPanel {
    Q_OBJECT
public:
    explicit CDataPanel2(QWidget* parent = nullptr);
    void SetValuesShown(bool shown);
    // Each text as wide as it needs, and the panel as wide as its texts.
    void KeepTextsWhole();
};

// The containers of one status control drawn from the library's cells.
class CResinStatusWnd : public QWidget {
    Q_OBJECT
public:
    // `waste`: the tip tells the grams used.
    CResinStatusWnd(CResinStatusCtrl& ctrl, bool waste, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Layout();
    CResinStatusCtrl& m_Ctrl;
    bool m_bWaste;
};

// The side pane: the containers, the consumption panel and the waste, in
// groups the user may fold.
class CJQRightTaskPane : public QDockWidget {
    Q_OBJECT
public:
    CJQRightTaskPane(CJobManager& manager, QWidget* parent = nullptr);
    // The controls again from the manager's pane (after a status read).
    void Refresh();
    CResinStatusWnd* Models() const { return m_pModels; }
    CResinStatusWnd* Waste() const { return m_pWaste; }
    CDataPanel2* Consumption() const { return m_pConsumption; }
    CPreviewWnd* Preview() const { return m_pPreview; }
    // The picture of a job's preview (the path the job queue program
    // answered); one that names no picture drops the picture shown.
    void SetPreviewPicture(const QString& path);
    // The preview was clicked while it showed a picture.
    std::function<void()> onPreviewClicked;
    // The strips of the containers (all the width) and of the tray preview
    // (the waste at the left, a third of the width).
    CBottomPanel* StripModels() const { return m_pStripModels; }
    CBottomPanel* StripPreview() const { return m_pStripPreview; }
    // A group's fold button by its title.
    QToolButton* Group(const QString& title) const;

private:
    QWidget* AddGroup(QVBoxLayout* layout, const QString& title, QWidget* content);
    CJobManager& m_Manager;
    CResinStatusWnd* m_pModels;
    CResinStatusWnd* m_pWaste;
    CBottomPanel* m_pStripModels;
    CBottomPanel* m_pStripPreview;
    CDataPanel2* m_pConsumption;
    CPreviewWnd* m_pPreview;
    std::map<QString, QToolButton*> m_Groups;
};

class CJQFrame : public QMdiSubWindow, public CQCmdTarget {
    Q_OBJECT
public:
    // The job commands the frame takes.
    static const std::vector<int>& Commands();

    // The station's materials and names; the job queue program on the
    // session bus or the system bus, the printer's unless `useLocal`.
    CJQFrame(JobStation station, bool sessionBus, bool useLocal, QWidget* parent = nullptr);
    ~CJQFrame() override;

    // The first cycle at once, then one every `periodMs`.
    void StartRefresh(int periodMs = CRefreshCycle::kPeriodMs);
    // A cycle now (the lists after a command), unless one runs or the
    // application closes or restarts; whether one started.
    bool RefreshAll() { return m_Cycle.Tick(); }
    bool IsRefreshing() const { return m_Cycle.Running(); }
    // The application closes or restarts: nothing more is read.
    void SetClosing() { m_Manager.m_bClosing = true; }
    void SetRestarting(bool on) { m_Manager.m_bRestarting = on; }

    CJobManager& Manager() { return m_Manager; }
    CJobRosterForm* QueueForm() const { return m_pQueueForm; }
    CDataFormView* DataForm() const { return m_pDataForm; }
    CHistoryFormView* HistoryForm() const { return m_pHistoryForm; }
    CJQRightTaskPane* TaskPane() const { return m_pTaskPane; }
    QMainWindow* GetInnerFrame() const { return m_pInner; }

    // Questions go to `prompt` instead of message boxes (null: the boxes).
    void SetPrompt(IJobPrompt* prompt) { m_pPrompt = prompt; }
    // A job command as the ribbon or a list sends it.
    void RunCommand(int id);
    bool CanRunCommand(int id);
    // A command's state: enabled, for the side pane its check mark while it
    // shows, and for the 3D progress its check mark, which follows the
    // printer's server (asked anew, without waiting).
    void UpdateCommand(CQCmdUI& ui);

    // A click on the preview: the server is asked to show the job of the
    // selected row (or the head) large in its own window. False when there
    // is no such job.
    bool RequestTrayWindow();

    // The printer or its materials changed: the containers again from the
    // station as it now stands.
    void UpdateResinControls(JobStation station);

    // A job-view request 102-105: the container's name, capacity and amount
    // in grams; unknown items or containers leave the figures and empty the
    // text.
    void GetViewValue(int item, QString& text, double& capacity, double& amount) const;

    // The frame became (this) or stopped being (null) the active child.
    std::function<void(CJQFrame*)> onActive;
    // After every refresh cycle.
    std::function<void(const CycleReport&)> onCycle;
    // The status bar's progress of a job being prepared.
    std::function<void(const StatusProgress&)> onProgress;
    // An edit's tray came back: the application opens it.
    std::function<void(int job, const std::string& path)> onOpenTray;
    // The application's about box.
    std::function<void()> onAbout;
    // After every command's last step (true when all went through; id 0 for
    // a drop).
    std::function<void(int id, bool ok)> onCommandDone;
    // A job's preview came back and the side pane took it (`shown`: a
    // picture shows).
    std::function<void(int job, bool shown)> onPreview;
    // The server answered a request to show a job large.
    std::function<void(int job, const JQReply& reply)> onTrayWindow;
    // The ribbon's element of a command: the job toolbars' buttons (without
    // it the buttons carry the commands' names).
    std::function<RibbonButtonLook(int id)> ribbonButton;
    // The folder of a log archive just written is shown (without it, the
    // desktop's file manager).
    std::function<void(const std::string& folder)> onShowFolder;
    // The job toolbar shown last (null once it closed).
    CMyMFCRibbonMiniToolBar* JobToolbar() const { return m_pToolbar; }

private:
    void ShowViews();
    void RunSteps(int id, std::vector<JobStep> steps);
    // The side pane shown when hidden, hidden when shown.
    void ToggleTaskPane();
    void ServerUnreachable();
    void ShowPreview(int job, const JQReply& reply);
    void FollowServerShow3d();
    void Notice(const QString& text);
    // The job toolbar over a clicked row; with `right` inside the list's
    // context menu.
    void ShowJobToolbar(bool history, int row, const QPoint& globalPos, bool right);
    RibbonButtonLook ButtonLook(int id) const;
    // The server writes its log archive into a new file beside `path`,
    // renamed into place when whole.
    void PackLogs(const std::string& path, std::function<void(bool)> done);

    CJobManager m_Manager;
    CJobQueueChooser m_Chooser;
    CRefreshCycle m_Cycle;
    std::unique_ptr<CJobStepRunner> m_pRunner;
    std::unique_ptr<IJobPrompt> m_pBoxes;
    IJobPrompt* m_pPrompt = nullptr;
    QMainWindow* m_pInner;
    QSplitter* m_pSplitter;
    CJobRosterForm* m_pQueueForm;
    CDataFormView* m_pDataForm;
    CHistoryFormView* m_pHistoryForm;
    CJQRightTaskPane* m_pTaskPane;
    bool m_bActive = false;
    bool m_bOutageShown = false;
    bool m_bUseLocal;
    // A read of the server's 3D progress is under way; the user's toggles so
    // far (a read sent before the last one is stale).
    bool m_bShow3dRead = false;
    int m_nShow3dToggles = 0;
    bool m_bSessionBus;
    QPointer<CMyMFCRibbonMiniToolBar> m_pToolbar;
};
