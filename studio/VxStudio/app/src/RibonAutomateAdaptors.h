#pragma once
// The two interfaces of /RibonAutomate (see RibonAutomate.h).
// Thread rule: main thread.
#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QStringList>

class CRibonAutomate;
class CVarnoStudioApp;
struct CVxRibbonElement;

// Errors as the interface names them.
namespace ribon_error {
inline constexpr const char* kInvalidArg = "org.varno.Error.InvalidArg";
inline constexpr const char* kNotImplemented = "org.varno.Error.NotImplemented";
inline constexpr const char* kAborted = "org.varno.Error.Aborted";
inline constexpr const char* kNotSupported = "org.varno.Error.NotSupported";
inline constexpr const char* kAccessDenied = "org.varno.Error.AccessDenied";
} // namespace ribon_error

class CRibonAutomateAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varno.IRibonAutomate")
public:
    explicit CRibonAutomateAdaptor(CRibonAutomate* parent);

public slots:
    short GetActiveCategory();
    void SetActiveCategory(short category);
    int GetElementState(short category, int id);
    void SetElementState(short category, int id, int state);
    QString GetElementText(short category, int id);
    void SetElementText(short category, int id, const QString& text);
    short GetComboItemCount(short category, int id);
    void ExecuteCommand(int id, int param);
    QString GetComboItemText(short category, int id, short index);
    QString GetElementLabels(short category, int id, QString& tooltip);
    QString GetElementToolTip(short category, int id);
    QString GetElementDescription(short category, int id);
    QString GetStatusPaneText(short pane);
    QString GetPanelName(short category, short panel);
    QString GetMachineType();
    QString GetJobViewText(short item);
    double GetJobViewValue(short item);
    double GetJobViewValue2(short item);
    QString GetJobManagerCode(short flag);

private:
    // The call being answered: the bus gives it to the registered object.
    QDBusContext& Call() const;
    CVxRibbonElement* Find(short category, int id);
    void Fail(const char* error, const QString& text);
    // The job view's answer to item `item`; false (and the error sent)
    // while the job manager is not shown.
    bool JobView(short item, QString& text, double& first, double& second);
    CVarnoStudioApp* m_pApp;
};

class CStudioDriverAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varno.IStudioDriver")
public:
    explicit CStudioDriverAdaptor(CRibonAutomate* parent);

public slots:
    bool OpenDocumentFile(const QString& path);
    bool SaveDocumentAs(const QString& path);
    int InsertFiles(const QStringList& paths, int copies);
    int ImportFile(const QString& kind, const QString& path);
    int PendingDialog(QString& title, QString& text, QStringList& buttons);
    bool AnswerDialog(const QString& button);
    // Types `text` into the text field of the modal window open now (its
    // first); false when none is open or it has no field. "name=value" sets
    // the field or slider of that object name in the modal or a shown window.
    bool TypeInDialog(const QString& text);
    // The same into its text field `index` (from 0, in the window's order
    // of its fields, spin boxes among them).
    bool TypeInDialogField(int index, const QString& text);
    // The desktop alert shown now (the newest): its id, caption, bold line
    // and second line; 0 and empty texts when none is shown.
    int DesktopAlert(QString& caption, QString& text, QString& second);
    // Every desktop alert shown since start, oldest first: "ID TEXT" with
    // its bold line (also those that have closed since).
    QStringList ShownAlerts();
    // PNG of that alert; false when none is shown.
    bool GrabDesktopAlert(const QString& path);
    // PNG of the main window, its commands' states brought up to date first
    // as the window does when idle.
    bool GrabWindow(const QString& path);
    // The tip a material list shows over item `index` (from 0) of the
    // ribbon's combo `id`; empty when there is no such item.
    QString ComboItemTip(int id, int index);
    // The tip the ribbon shows over the element of command `id` (its
    // first widget); empty when none shows it.
    QString ElementTip(int id);
    // The loaded materials' line at the right of the ribbon's top row.
    QString LoadedMaterialsLine();
    // The ribbon's buttons of `row` ("quick": the quick access toolbar,
    // "tabs": the tab row, "panels": the active category), each "ID TEXT"
    // with " picture" when it shows one; "menus": the items of the tab
    // row's menus and of the application menu, each "ID TEXT" (a sub-menu
    // "0 TEXT" before its items).
    QStringList RibbonButtons(const QString& row);
    // The material tip beside `item` of group `group` (empty: the first
    // level) in the drop-down of the ribbon's two-level combo `id`, and
    // that level's items; with `choose` the item is clicked, else the
    // drop-down is closed.
    QString MaterialMenuItem(int id, const QString& group, const QString& item, bool choose,
                             QStringList& items);
    // PNG of the shown window titled `title` (empty: the modal window open
    // now); false when none is.
    bool GrabDialog(const QString& title, const QString& path);
    // How many windows titled `title` are shown, and the rows of the first
    // one's list (else the texts of its tool buttons, then a menu's items).
    int WindowItems(const QString& title, QStringList& items);
    // Closes the first shown window titled `title` as its close box does;
    // false when none is shown.
    bool CloseWindow(const QString& title);
    // Clicks the enabled button whose text or tool tip is `button` in the
    // first shown window titled `title`, else chooses its tab of that text;
    // false when it has neither.
    bool PressWindowButton(const QString& title, const QString& button);
    // The texts of the labels of the first shown window titled `title`
    // (its status bar's panes among them); empty when none is shown.
    QStringList WindowTexts(const QString& title);
    // Whether the main window takes the user's input now.
    bool MainWindowEnabled();
    // The status bar's progress now (0 to 100), -1 while it is hidden.
    int ProgressPercent();
    // The texts the progress showed since the last call, oldest first (the
    // last 64), each after its percentage and a tab.
    QStringList ProgressTexts();
    // The cursor the mouse shows over the active tray's view, as a Qt
    // cursor shape (0 the arrow, 3 the wait cursor); -1 without a view.
    int TrayViewCursor();
    // The engine's next preparations held after `models` more models
    // (negative: no hold), so that a caller sees the work under way however
    // fast it runs; a stop lifts the hold.
    void HoldPreparation(int models);
    // A double click of the left button, as the mouse gives it, on the
    // status bar's pane `id` (903: the cancel pane); false while it is not
    // shown. Answered at once, also while the engine works.
    bool DoubleClickStatusPane(int id);
    // A double click of the left button, as the mouse gives it, at (x, y)
    // of the first shown window titled `title` (its own coordinates, as
    // GrabDialog pictures it); false when no such window is shown.
    bool DoubleClickWindow(const QString& title, int x, int y);
    // The main window activated as the window system does when the user
    // clicks it; false without one.
    bool ActivateMainWindow();
    // The title of the window that has the keyboard focus; empty for none.
    QString ActiveWindowTitle();
    // The command `id` as its update handler leaves it, menus' commands
    // among them: 1 enabled, 2 checked; -1 when nothing handles it.
    int CommandState(int id);
    // A left click (press and release) on the first selected model where
    // the active tray view shows it; false when it shows none.
    bool ClickModel();
    // Drags the first selected model with the active tray view's
    // manipulator (chosen before, by the commands 30470-30472) from where the
    // view shows it, `steps` mouse steps of 3 x 2 pixels, and drops it. For
    // each step the milliseconds of its handling (the move and what it left
    // waiting), then of drawing the frame it leaves; last the drop's. Empty
    // without a view, a shown selected model or a manipulator.
    QList<double> DragModel(int steps);
    // The active tray's work area, the box its views' Zoom Work Area shows:
    // minimum x, y, z, maximum x, y, z (mm); empty for the default work
    // area (the whole tray) or without a tray.
    QList<double> GetWorkArea();
    // Where the active tray view shows the work area (each model's box for
    // the default work area): the view's width and height, then the pixel
    // box (minimum x, y, maximum x, y) of their corners as the view's
    // camera projects them; empty without a view or models.
    QList<double> ViewExtent();
    // PNG of the picture the active tray view shows now (the scene as it
    // was drawn last, without handles); false without a view.
    bool GrabTrayView(const QString& path);
    // Clicks the job manager's queue row of job `jobId` (the right button
    // with `right`); the job toolbar's buttons it brought, each as
    // "ID TEXT", with " picture" when the button shows one.
    QStringList ClickJob(int jobId, bool right);
    // Presses button `id` of the job toolbar shown; false without one.
    bool PressJobToolbar(int id);
    // Sets control `name` of the modal window open now, found by its
    // object name or its text: a box checked by "1", a number, a list's
    // entry by its text; "files" chooses the file dialog's files (one path a
    // line). False when there is no such control.
    bool SetDialogControl(const QString& name, const QString& value);
    // The named controls of the modal window open now, each "NAME\tVALUE\tS"
    // with S 1 when shown, 0 when hidden (a list's VALUE its rows joined by
    // "|", a box's 1 or 0).
    QStringList DialogControls();
    // The active tray's scene as its tree shows it, a node a row in tree
    // order: "DEPTH\tNAME\tTEMPLATE\tV" (V 1 shown, 0 hidden); with "S"
    // appended when selected.
    QStringList SceneTreeItems();
    // Selects the rows `rows` (indices of SceneTreeItems) in the scene tree
    // as a user's clicks with Ctrl do; false without a tree or such rows.
    bool SelectTreeRows(const QList<int>& rows);
    // A key press (and release) as the keyboard sends it, "Ctrl+Z" for
    // instance, to the focus of the main window; with `target` "view" the
    // active tray view takes the focus first, with "tree" the model tree,
    // with "field" a text field of the ribbon. False for a key text that
    // names no key, or no such field.
    bool PressKey(const QString& keys, const QString& target);
    // The main window's place on the screen: left, top, width, height.
    QList<int> MainWindowRect();
    // The shown tray windows' places inside the main window's work area:
    // left, top, width, height of each, in the area's order.
    QList<int> TrayWindowRects();
    // The active tray window maximised as its maximise box does; false
    // without one.
    bool MaximizeTrayWindow();
    // Whether the main window is shown.
    bool MainWindowShown();
    // How many windows (trays, the job manager) the main window's work area
    // shows.
    int ShownWorkWindows();
    // The shown tray windows' titles, in the area's order.
    QStringList TrayWindowTitles();
    // The buttons of each shown tray window's title bar ("menu",
    // "minimize", "maximize", "close"), space-separated, one entry a window.
    QStringList TrayWindowButtons();
    // The job manager's lists and head job panels as the user reads them.
    QStringList JobManagerTexts();

private:
    QDBusContext& Call() const;
    // Answers the call later with what `work` returns, run from the event
    // loop, so that a modal window it opens can be answered meanwhile.
    template <typename Work> void Later(Work work);
    CVarnoStudioApp* m_pApp;
};
