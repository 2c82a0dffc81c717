/*
 * Exports the running program on the D-Bus session bus through two adaptors, one for the ribbon's
 * elements and one that lets a driver steer documents, dialogs and views. Reads and simulated
 * input act at once on the main frame and its widgets. Commands and document work instead go
 * through RunWhenFree into one queue, which DrainPending empties in order from the event loop
 * while no modal window or engine job stands in the way. The driver's document calls answer late,
 * through Later, once their work has run. Dialog calls stay out of the queue, since an open modal
 * window is exactly what holds it up.
 */
#include "RibonAutomate.h"

#include "MyPopupDlg.h"
#include "RibonAutomateAdaptors.h"
#include "StudioApp.h"
#include "StudioCommands.h"
#include "StudioTrayDoc.h"
#include "VarnoMainFrame.h"

#include "VxRibbonUi/MyRibbonBar.h"
#include "qw3dview/CQRenderView.h"
#include "qwgenapp/CQRenderChildFrame.h"
#include "qxscene/QxNode.h"

#include "LayerSection/LayerSection.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/StationExports.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>

#include <unistd.h>

namespace ribon_automate {

// A command string's two halves: the description before "\n", the tooltip
// after it.
void SplitCommandString(const QString& s, QString& description, QString& tooltip) {
    // Only the first newline splits: "Save the tray\nSave" has it at 13, so the description is the
    // 13 characters before it and the tooltip is "Save". A string without a newline is all
    // description, and the tooltip comes back empty, not null-checked by callers but simply shown
    // as no text.
    const int nl = s.indexOf('\n');
    description = nl < 0 ? s : s.left(nl);
    tooltip = nl < 0 ? QString() : s.mid(nl + 1);
}

// Runs `work` from the event loop once no modal window is open, no engine
// job runs and no earlier call from outside is still under way, in the order
// the calls came: a command or a driver's call from outside never runs inside
// another command's question, long operation or closing steps (where it could
// close the tray that command works on, or show its result before the
// earlier command's).
struct PendingCall {
    // Watches the object the work depends on. It turns null when that object is destroyed, and
    // DrainPending then drops the entry without running it.
    QPointer<QObject> context;
    std::function<void()> work;
};
// Shared by both adaptors, so a ribbon command and a driver's call keep their common order of
// arrival. There is no lock: push and drain both belong to the GUI thread.
std::deque<PendingCall> g_Pending;
// True while an entry's work is on the stack. That work may spin a nested event loop, in which the
// timers set here still fire.
bool g_bCallRunning = false;

// Takes entries from the front until the queue is empty or something blocks it. Several timers may
// be due at once; a surplus one finds an empty queue and ends without effect.
void DrainPending() {
    if (g_bCallRunning)
        return; // the call under way drains the rest when it ends
    while (!g_Pending.empty()) {
        // Tested again before each entry, not once per drain, because the entry just run may have
        // started an engine job. While blocked, the function polls every 20 ms, as nothing here
        // signals the end of a modal window or a job.
        if (QApplication::activeModalWidget() || CStudioTrayDoc::EngineJobRunning()) {
            QTimer::singleShot(20, qApp, DrainPending);
            return;
        }
        // Moved out and popped before it runs: the work can enter a nested event loop where
        // RunWhenFree appends to the same queue, and the entry must already be gone from it by
        // then.
        PendingCall call = std::move(g_Pending.front());
        g_Pending.pop_front();
        if (!call.context)
            continue;
        g_bCallRunning = true;
        call.work();
        g_bCallRunning = false;
    }
}

void RunWhenFree(QObject* context, std::function<void()> work) {
    g_Pending.push_back({context, std::move(work)});
    // Even with an idle program the work waits for the next turn of the event loop, so the D-Bus
    // slot that queued it can return to its caller first.
    QTimer::singleShot(0, qApp, DrainPending);
}

// The first shown window titled `title`.
QWidget* ShownWindow(const QString& title) {
    // Hidden windows are skipped, since a closed window may still exist with the same title. With
    // several matches the first in Qt's list counts, an order that callers can't choose.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    return nullptr;
}

// The field or slider named `name` in the modal window, else in a shown
// window: typed into (its editing then finished) or moved to `value`.
bool SetNamedField(const QString& name, const QString& value) {
    QList<QWidget*> windows;
    // The modal window goes first so that its field wins over one of the same name elsewhere. It
    // turns up again in the loop below, which costs only a second search.
    if (QWidget* modal = QApplication::activeModalWidget())
        windows << modal;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            windows << w;
    for (QWidget* w : windows) {
        if (auto* edit = w->findChild<QLineEdit*>(name)) {
            edit->setText(value);
            // setText alone doesn't emit editingFinished, so handlers that take over the value
            // when the user leaves the field would not run without this.
            Q_EMIT edit->editingFinished();
            return true;
        }
        if (auto* slider = w->findChild<QAbstractSlider*>(name)) {
            // Text that is no whole number becomes 0, and the slider itself clamps the value to
            // its range: 150 on a slider from 0 to 100 ends at 100.
            slider->setValue(value.toInt());
            return true;
        }
    }
    return false;
}

} // namespace ribon_automate

CRibonAutomate::CRibonAutomate(CVarnoStudioApp* app) : m_pApp(app) {
    // Both adaptors are children of this object, which makes Qt delete them with it and lets
    // ExportAdaptors find them. They have to exist before Register exports the object.
    new CRibonAutomateAdaptor(this);
    new CStudioDriverAdaptor(this);
}

CRibonAutomate::~CRibonAutomate() {
    // Takes back what Register set up. The check covers the case that there was no session bus to
    // register on.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.unregisterObject(kPath);
        bus.unregisterService(kService);
    }
}

bool CRibonAutomate::Register() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The object is exported before the name is claimed, so a client that waits for the service
    // name finds the object as soon as the name appears. False means no session bus, or that the
    // name could not be had.
    bus.registerObject(kPath, this, QDBusConnection::ExportAdaptors);
    return bus.registerService(kService);
}

// --- org.varno.IRibonAutomate ---

CRibonAutomateAdaptor::CRibonAutomateAdaptor(CRibonAutomate* parent)
    : QDBusAbstractAdaptor(parent), m_pApp(parent->App()) {}

// Qt fills in the call's context on the exported object, not on its adaptor, so message,
// connection and error replies are reached through the parent. The cast holds because the
// constructor accepts no other parent type.
QDBusContext& CRibonAutomateAdaptor::Call() const {
    return *static_cast<CRibonAutomate*>(parent());
}

// Once an error reply is sent, Qt ignores the slot's return value and output parameters, so
// callers return any placeholder after it. A direct C++ call has no message to answer, and there
// the placeholder is all the caller gets.
void CRibonAutomateAdaptor::Fail(const char* error, const QString& text) {
    if (Call().calledFromDBus())
        Call().sendErrorReply(error, text);
}

// Null stands both for a missing main frame and for an unknown element; each caller decides
// whether that is an error or has a fallback. Category -1 is passed by callers that don't tie the
// id to one category.
CVxRibbonElement* CRibonAutomateAdaptor::Find(short category, int id) {
    CVarnoMainFrame* frame = m_pApp->Frame();
    if (!frame)
        return nullptr;
    return frame->Ribbon().FindElement(category, id);
}

short CRibonAutomateAdaptor::GetActiveCategory() {
    return short(m_pApp->Frame()->Ribbon().GetActiveCategory());
}

// Categories count from 1 here: with 5 categories, 1 to 5 pass and 0 or 6 is an invalid argument.
// A category that exists but is hidden gets an error of its own, so the caller can tell the two
// apart.
void CRibonAutomateAdaptor::SetActiveCategory(short category) {
    CVxRibbonBar& bar = m_pApp->Frame()->Ribbon();
    if (category < 1 || category > bar.GetCategoryCount())
        return Fail(ribon_error::kInvalidArg, "no such category");
    const CVxRibbonCategory* c = bar.GetCategory(category);
    if (!c)
        return Fail(ribon_error::kNotImplemented, "no such category");
    if (!c->visible)
        return Fail(ribon_error::kAborted, "the category is hidden");
    // The frame wants the category's data value, not the position the caller gave.
    m_pApp->Frame()->OnCategoryChosen(c->data);
}

int CRibonAutomateAdaptor::GetElementState(short category, int id) {
    // For every category the command's update handler runs first.
    if (category == -1)
        m_pApp->Frame()->UpdateRibbon();
    // An unknown element answers -1 as an ordinary value, with no D-Bus error, so a client can
    // probe for elements.
    const CVxRibbonElement* e = Find(category, id);
    return e ? e->GetState() : -1;
}

void CRibonAutomateAdaptor::SetElementState(short, int, int) {
    Fail(ribon_error::kNotImplemented, "element states are set by the program");
}

QString CRibonAutomateAdaptor::GetElementText(short category, int id) {
    const CVxRibbonElement* e = Find(category, id);
    if (!e)
        return {};
    // What counts as the text depends on the kind: the selected item for a combo, the typed
    // content for an edit field, the label for the rest.
    if (e->kind == RibbonKind::Combo)
        return QString::fromStdString(e->SelectedText());
    if (e->kind == RibbonKind::Edit)
        return QString::fromStdString(e->editText);
    return QString::fromStdString(e->text);
}

// For a combo or an edit field this acts like a user's entry: the value is stored, the bar is
// notified, and then the element's command is queued to work on it. For other kinds only the label
// changes and no command runs.
void CRibonAutomateAdaptor::SetElementText(short category, int id, const QString& text) {
    CVxRibbonElement* e = Find(category, id);
    if (!e)
        return Fail(ribon_error::kInvalidArg, "no such element");
    if (e->kind == RibbonKind::Combo) {
        // The text has to select one of the combo's items. If it doesn't, the call ends here with
        // an error, and neither the notification nor the command follows.
        if (!e->SelectText(text.toStdString()))
            return Fail(ribon_error::kInvalidArg, "no such item");
    } else if (e->kind == RibbonKind::Edit) {
        e->editText = text.toStdString();
    } else {
        e->text = text.toStdString();
        m_pApp->Frame()->Ribbon().Notify(CVxRibbonBar::Change::State);
        return;
    }
    m_pApp->Frame()->Ribbon().Notify(CVxRibbonBar::Change::State);
    CVarnoMainFrame* frame = m_pApp->Frame();
    // The caller has its reply before the command runs, so the reply means the text was set, not
    // that the command has finished. The frame is the context: if it goes first, the command is
    // dropped.
    ribon_automate::RunWhenFree(frame, [frame, id] { frame->ExecuteRibbonCommand(id); });
}

short CRibonAutomateAdaptor::GetComboItemCount(short category, int id) {
    const CVxRibbonElement* e = Find(category, id);
    if (!e)
        return 0;
    if (e->kind != RibbonKind::Combo) {
        Fail(ribon_error::kInvalidArg, "the element is no combo");
        return 0;
    }
    // The number of items, not one more.
    return short(e->items.size());
}

void CRibonAutomateAdaptor::ExecuteCommand(int id, int param) {
    CVarnoMainFrame* frame = m_pApp->Frame();
    // A pop-up element with no parameter opens its pop-up.
    const CVxRibbonElement* e = Find(-1, id);
    // The parameter serves only this choice and isn't handed on to the command. If the pop-up
    // can't be shown, the call falls through and the element's command is queued like any other.
    if (e && param == 0 && e->kind == RibbonKind::Popup && frame->RibbonWidget() &&
        frame->RibbonWidget()->ShowPopup(id))
        return;
    // Queued: a command that opens a modal window never blocks the caller;
    // an id no element has reaches the frame's command handling all the
    // same.
    ribon_automate::RunWhenFree(frame, [frame, id] { frame->ExecuteRibbonCommand(id); });
}

QString CRibonAutomateAdaptor::GetComboItemText(short category, int id, short index) {
    // Items count from 1: with 3 items, index 1 gives the first and 3 the last, while 0 and 4 give
    // an empty text without an error. Only an unknown element or one that is no combo is answered
    // with an error.
    const CVxRibbonElement* e = Find(category, id);
    if (!e) {
        Fail(ribon_error::kInvalidArg, "no such element");
        return {};
    }
    if (e->kind != RibbonKind::Combo) {
        Fail(ribon_error::kNotSupported, "the element is no combo");
        return {};
    }
    // A negative index asks for the selected item itself.
    if (index < 0)
        return QString::fromStdString(e->SelectedText());
    if (index == 0 || index > short(e->items.size()))
        return {};
    return QString::fromStdString(e->items[std::size_t(index - 1)]);
}

QString CRibonAutomateAdaptor::GetElementLabels(short category, int id, QString& tooltip) {
    if (const CVxRibbonElement* e = Find(category, id)) {
        tooltip = QString::fromStdString(e->tooltip);
        return QString::fromStdString(e->text);
    }
    // Without an element: the command's own string, as the menus show it.
    QString description, tip;
    // For a command "Opens a file\nOpen" the caller receives "Open" as the result and "Opens a
    // file" in the output parameter: the short half takes the place of the label, the long one
    // that of the tooltip.
    ribon_automate::SplitCommandString(m_pApp->Frame()->OnToolTipText(id), description, tip);
    tooltip = description;
    return tip;
}

QString CRibonAutomateAdaptor::GetElementToolTip(short category, int id) {
    if (const CVxRibbonElement* e = Find(category, id))
        return QString::fromStdString(e->tooltip);
    QString description, tip;
    ribon_automate::SplitCommandString(m_pApp->Frame()->OnToolTipText(id), description, tip);
    return tip;
}

QString CRibonAutomateAdaptor::GetElementDescription(short category, int id) {
    if (const CVxRibbonElement* e = Find(category, id))
        return QString::fromStdString(e->description);
    QString description, tip;
    ribon_automate::SplitCommandString(m_pApp->Frame()->OnToolTipText(id), description, tip);
    return description;
}

QString CRibonAutomateAdaptor::GetStatusPaneText(short pane) {
    // The ribbon is brought up to date before reading, so the caller doesn't depend on when the
    // last idle update took place.
    m_pApp->Frame()->UpdateRibbon();
    return m_pApp->Frame()->GetStatusPaneText(pane);
}

QString CRibonAutomateAdaptor::GetPanelName(short category, short panel) {
    const CVxRibbonCategory* c = m_pApp->Frame()->Ribbon().GetCategory(category);
    // Panels count from 1, as categories and combo items do, so the index is lowered by one below.
    // An unknown category and a panel out of range give the same error.
    if (!c || panel < 1 || panel > short(c->panels.size())) {
        Fail(ribon_error::kInvalidArg, "no such panel");
        return {};
    }
    return QString::fromStdString(c->panels[std::size_t(panel - 1)].name);
}

QString CRibonAutomateAdaptor::GetMachineType() {
    // Without the engine's machine record, the station's machine.
    const int type = GetMashineVersion();
    // Zeroed so that the conversion below finds a terminated, empty string even if nothing is
    // written into it.
    char name[256] = {};
    GetMashineType(name, type > 0 ? type : ReadStationInfo().machineType, false, true);
    return QString::fromLocal8Bit(name);
}

// Common source of the three job view getters. On false the error has been sent and the output
// parameters are untouched, which is why the callers initialise theirs.
bool CRibonAutomateAdaptor::JobView(short item, QString& text, double& first, double& second) {
    // The job manager's category is found by its data value, wherever it
    // stands among the categories.
    if (!m_pApp->Frame()->IsJobManagerActive()) {
        Fail(ribon_error::kNotImplemented, "the job manager is not shown");
        return false;
    }
    JobViewRequest request;
    m_pApp->Frame()->GetJobViewValue(item, request);
    text = request.text;
    first = request.first;
    second = request.second;
    return true;
}

QString CRibonAutomateAdaptor::GetJobViewText(short item) {
    QString text;
    double first = 0, second = 0;
    JobView(item, text, first, second);
    return text;
}

double CRibonAutomateAdaptor::GetJobViewValue(short item) {
    QString text;
    double first = 0, second = 0;
    // This getter hands out the second number of the pair and GetJobViewValue2 the first; clients
    // rely on that assignment, so don't swap them to match the names.
    return JobView(item, text, first, second) ? second : 0.0;
}

double CRibonAutomateAdaptor::GetJobViewValue2(short item) {
    QString text;
    double first = 0, second = 0;
    return JobView(item, text, first, second) ? first : 0.0;
}

QString CRibonAutomateAdaptor::GetJobManagerCode(short flag) {
    // The service code goes only to the user who runs this program, on the
    // session bus: a caller of another user, or any caller on a system bus,
    // is refused.
    const QDBusConnection bus = Call().connection();
    QDBusConnectionInterface* iface = bus.interface();
    const bool sessionBus = bus.name() == QDBusConnection::sessionBus().name();
    // The bus itself is asked which user owns the caller's connection, so the answer doesn't rest
    // on anything the caller states in its message.
    const QDBusReply<uint> uid =
        iface ? iface->serviceUid(Call().message().service()) : QDBusReply<uint>();
    // All three conditions have to hold: the call came over the session bus, the lookup succeeded,
    // and the user id equals this process's own. A failed lookup counts as a refusal.
    if (!sessionBus || !uid.isValid() || uid.value() != uint(getuid())) {
        Fail(ribon_error::kAccessDenied, "the code is given to the program's own user only");
        return {};
    }
    // Padded with zeros to at least three digits: 7 is given as "007".
    return QString::asprintf("%03d", GetJQPassword(flag != 0));
}

// --- org.varno.IStudioDriver ---

CStudioDriverAdaptor::CStudioDriverAdaptor(CRibonAutomate* parent)
    : QDBusAbstractAdaptor(parent), m_pApp(parent->App()) {}

QDBusContext& CStudioDriverAdaptor::Call() const {
    return *static_cast<CRibonAutomate*>(parent());
}

// Answers the current D-Bus call with the result of `work`, run later from the queue. The type
// `work` returns becomes the type of the reply, so it must be the slot's declared return type:
// bool for a bool slot, int for an int slot.
template <typename Work> void CStudioDriverAdaptor::Later(Work work) {
    // Tells Qt not to reply when the slot returns. The constants that the slots return after
    // calling Later therefore never reach a D-Bus client; they only satisfy the compiler.
    Call().setDelayedReply(true);
    // Message and connection are copied now because the call's context is valid only while the
    // slot is running, and the queued work starts after that.
    const QDBusMessage call = Call().message();
    const QDBusConnection bus = Call().connection();
    ribon_automate::RunWhenFree(this, [call, bus, work]() mutable {
        QDBusConnection(bus).send(call.createReply(QVariant::fromValue(work())));
    });
}

bool CStudioDriverAdaptor::OpenDocumentFile(const QString& path) {
    CVarnoStudioApp* app = m_pApp;
    Later([app, path] {
        // Success needs both a document and no failed load: a document may come back even though
        // reading the file failed.
        return app->OpenDocumentFile(path.toStdString().c_str()) != nullptr &&
               !app->LastOpenFailed();
    });
    return false;
}

bool CStudioDriverAdaptor::SaveDocumentAs(const QString& path) {
    CVarnoStudioApp* app = m_pApp;
    Later([app, path] {
        CStudioTrayDoc* doc = app->GetStudioDoc(true);
        if (!doc)
            return false;
        // The reply goes out only when this work returns, thus after a failure has been reported.
        // Until then the client can watch for a dialog with PendingDialog.
        if (doc->OnSaveDocument(path.toStdString().c_str()))
            return true;
        // A refusal that told the user itself leaves no reason.
        if (!doc->GetLastError().empty())
            app->Dialogs().Report(doc->GetLastError());
        return false;
    });
    return false;
}

int CStudioDriverAdaptor::InsertFiles(const QStringList& paths, int copies) {
    CVarnoStudioApp* app = m_pApp;
    Later([app, paths, copies] {
        CStudioTrayDoc* doc = app->GetStudioDoc(true);
        if (!doc)
            return 0;
        std::vector<std::string> files;
        for (const QString& p : paths)
            files.push_back(p.toStdString());
        const int inserted = doc->InsertFiles(files, copies);
        // Refreshed before the reply is sent, so a client that asks for element states right after
        // it sees them with the new models counted in.
        app->Frame()->UpdateRibbon();
        return inserted;
    });
    return 0;
}

int CStudioDriverAdaptor::ImportFile(const QString& kind, const QString& path) {
    CVarnoStudioApp* app = m_pApp;
    Later([app, kind, path] {
        CStudioTrayDoc* doc = app->GetStudioDoc(true);
        // Without a document nothing is imported and the reply is 0, the same number as for an
        // import that inserted nothing.
        const int inserted = doc ? doc->ImportFile(kind.toStdString(), path.toStdString()) : 0;
        app->Frame()->UpdateRibbon();
        return inserted;
    });
    return 0;
}

int CStudioDriverAdaptor::PendingDialog(QString& title, QString& text, QStringList& buttons) {
    PendingDialogInfo info;
    // Asked directly and not through Later: a queued question would wait for the very dialog it
    // asks about to close. With no dialog pending, the outputs are cleared and the id is 0.
    if (!CStudioDialogs::Pending(info)) {
        title.clear();
        text.clear();
        buttons.clear();
        return 0;
    }
    title = info.title;
    text = info.text;
    buttons = info.buttons;
    return info.id;
}

bool CStudioDriverAdaptor::AnswerDialog(const QString& button) {
    return CStudioDialogs::PressButton(button);
}

bool CStudioDriverAdaptor::TypeInDialog(const QString& text) {
    // "name=value" sets the field or slider of that name in the modal window
    // or another shown one (a window of several fields, a modeless sheet).
    if (const int eq = text.indexOf('=');
        eq > 0 && ribon_automate::SetNamedField(text.left(eq), text.mid(eq + 1)))
        return true;
    QWidget* w = QApplication::activeModalWidget();
    QLineEdit* edit = w ? w->findChild<QLineEdit*>() : nullptr;
    if (!edit)
        return false;
    edit->setText(text);
    return true;
}

bool CStudioDriverAdaptor::TypeInDialogField(int index, const QString& text) {
    QWidget* w = QApplication::activeModalWidget();
    const QList<QLineEdit*> edits = w ? w->findChildren<QLineEdit*>() : QList<QLineEdit*>();
    // The index counts from 0 through the modal window's line edits in the order Qt finds them.
    // Without a modal window the list is empty, so every index is refused here.
    if (index < 0 || index >= edits.size())
        return false;
    edits[index]->setText(text);
    return true;
}

int CStudioDriverAdaptor::DesktopAlert(QString& caption, QString& text, QString& second) {
    const CVarnoMainFrame* frame = m_pApp->Frame();
    const CMyPopupDlg* alert = frame ? frame->ShownAlert() : nullptr;
    // The frame may still hold an alert that has been hidden; such a one counts as none, with 0 as
    // the result and cleared texts.
    if (!alert || !alert->isVisible()) {
        caption.clear();
        text.clear();
        second.clear();
        return 0;
    }
    caption = alert->Caption();
    text = alert->Text();
    second = alert->SecondText();
    return alert->Dialog();
}

QStringList CStudioDriverAdaptor::ShownAlerts() {
    const CVarnoMainFrame* frame = m_pApp->Frame();
    return frame ? frame->ShownAlerts() : QStringList();
}

bool CStudioDriverAdaptor::GrabDesktopAlert(const QString& path) {
    const CVarnoMainFrame* frame = m_pApp->Frame();
    CMyPopupDlg* alert = frame ? frame->ShownAlert() : nullptr;
    return alert && alert->isVisible() && alert->grab().save(path, "PNG");
}

QList<double> CStudioDriverAdaptor::GetWorkArea() {
    CStudioTrayDoc* doc = m_pApp->GetStudioDoc(false);
    if (!doc)
        return {};
    // An empty work area yields an empty list, so a client gets either six numbers, the minimum
    // corner before the maximum one, or none.
    const QxBBox& a = doc->GetScene().GetWorkArea();
    if (a.IsEmpty())
        return {};
    return {a.minX, a.minY, a.minZ, a.maxX, a.maxY, a.maxZ};
}

// Tells where the tray's content lies in the picture: view width and height, then left, top, right
// and bottom of the projected boxes. The list is empty without a document, an active render view
// or a box to measure.
QList<double> CStudioDriverAdaptor::ViewExtent() {
    CStudioTrayDoc* doc = m_pApp->GetStudioDoc(false);
    auto* sub = m_pApp->Frame() ? m_pApp->Frame()->GetMdiArea()->activeSubWindow() : nullptr;
    auto* frame = dynamic_cast<CQRenderChildFrame*>(sub);
    CQRenderView* view = frame ? frame->GetActiveView() : nullptr;
    if (!doc || !view)
        return {};
    // The work area, else each model's box (their common box would reach
    // corners no model has).
    std::vector<QxBBox> boxes;
    if (!doc->GetScene().GetWorkArea().IsEmpty())
        boxes.push_back(doc->GetScene().GetWorkArea());
    else
        for (QxNode* node : doc->Models()) {
            QxBBox box;
            if (node->GetPropertyBoundingBox(box, 0) == QxErrorNone && !box.IsEmpty())
                boxes.push_back(box);
        }
    if (boxes.empty())
        return {};
    // Start values beyond any real coordinate, so the first projected corner replaces all four.
    // The check for empty `boxes` above ensures there is at least one box.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const QxBBox& a : boxes)
        for (int i = 0; i < 8; ++i) {
            // The three bits of i choose the corner: i = 5 is binary 101 and gives maxX, minY,
            // maxZ. All eight are projected because a turned camera can put any of them at the
            // edge of the picture.
            const double p[3] = {(i & 1) ? a.maxX : a.minX, (i & 2) ? a.maxY : a.minY,
                                 (i & 4) ? a.maxZ : a.minZ};
            double x = 0, y = 0, depth = 0;
            view->Camera().Project(p, x, y, depth);
            x0 = std::min(x0, x), y0 = std::min(y0, y);
            x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    return {double(view->Camera().GetWidth()), double(view->Camera().GetHeight()), x0, y0, x1, y1};
}

bool CStudioDriverAdaptor::GrabTrayView(const QString& path) {
    auto* sub = m_pApp->Frame() ? m_pApp->Frame()->GetMdiArea()->activeSubWindow() : nullptr;
    // The cast gives null when the active window is no render view's frame, or when there is none,
    // and the result is then false, as it is when the file can't be written.
    auto* frame = dynamic_cast<CQRenderChildFrame*>(sub);
    CQRenderView* view = frame ? frame->GetActiveView() : nullptr;
    return view && view->GrabPicture().save(path, "PNG");
}

QString CStudioDriverAdaptor::ComboItemTip(int id, int index) {
    const CVarnoMainFrame* frame = m_pApp->Frame();
    if (!frame || !frame->RibbonWidget())
        return QString();
    // One command id can stand behind several widgets, so the search goes on to the first combo
    // that has the index. Here the index counts from 0, as in the widget, unlike in
    // GetComboItemText.
    for (QWidget* w : frame->RibbonWidget()->WidgetsOf(id))
        if (auto* combo = qobject_cast<QComboBox*>(w);
            combo && index >= 0 && index < combo->count())
            return combo->itemData(index, Qt::ToolTipRole).toString();
    return QString();
}

QString CStudioDriverAdaptor::ElementTip(int id) {
    const CVarnoMainFrame* frame = m_pApp->Frame();
    if (!frame || !frame->RibbonWidget())
        return QString();
    return frame->RibbonWidget()->ShownTip(id);
}

QString CStudioDriverAdaptor::LoadedMaterialsLine() {
    const CVarnoMainFrame* frame = m_pApp->Frame();
    const CMyRibbonBar* ribbon = frame ? frame->RibbonWidget() : nullptr;
    return ribbon && ribbon->LoadedMaterialsButton() ? ribbon->LoadedMaterialsButton()->Text()
                                                     : QString();
}

QStringList CStudioDriverAdaptor::RibbonButtons(const QString& row) {
    const CVarnoMainFrame* frame = m_pApp->Frame();
    const CMyRibbonBar* ribbon = frame ? frame->RibbonWidget() : nullptr;
    if (!ribbon)
        return {};
    // A row name other than "quick", "tabs" or "menus" means the panels, including an empty or
    // misspelt one; there is no error for it.
    return ribbon->ShownButtons(row == "quick"   ? CMyRibbonBar::ButtonRow::QuickAccess
                                : row == "tabs"  ? CMyRibbonBar::ButtonRow::TabRow
                                : row == "menus" ? CMyRibbonBar::ButtonRow::Menus
                                                 : CMyRibbonBar::ButtonRow::Panels);
}

QString CStudioDriverAdaptor::MaterialMenuItem(int id, const QString& group, const QString& item,
                                               bool choose, QStringList& items) {
    const CVarnoMainFrame* frame = m_pApp->Frame();
    CMyRibbonBar* ribbon = frame ? frame->RibbonWidget() : nullptr;
    // Cleared first so that a client never gets stale entries, also when there is no ribbon to
    // ask.
    items.clear();
    return ribbon ? ribbon->MaterialMenuItem(id, group, item, choose, items) : QString();
}

QStringList CStudioDriverAdaptor::ClickJob(int jobId, bool right) {
    CVarnoMainFrame* frame = m_pApp->Frame();
    return frame ? frame->ClickJobRow(jobId, right) : QStringList();
}

QStringList CStudioDriverAdaptor::JobManagerTexts() {
    CVarnoMainFrame* frame = m_pApp->Frame();
    return frame ? frame->JobManagerTexts() : QStringList();
}

bool CStudioDriverAdaptor::PressJobToolbar(int id) {
    CVarnoMainFrame* frame = m_pApp->Frame();
    return frame && frame->PressJobToolbar(id);
}

bool CStudioDriverAdaptor::GrabWindow(const QString& path) {
    CVarnoMainFrame* frame = m_pApp->Frame();
    if (!frame)
        return false;
    // The window as it stands once it has run out of events: the tool bar's
    // and the ribbon's states follow a change when the window goes idle (or
    // at the ribbon's next tick). A call that came while the window still
    // had events to serve (a busy computer) would otherwise find the states
    // of the step before: a deleted model's commands still on.
    frame->UpdateCommands();
    frame->UpdateRibbon();
    return frame->grab().save(path, "PNG");
}

bool CStudioDriverAdaptor::GrabDialog(const QString& title, const QString& path) {
    // An empty title asks for the active modal window. With a title, the loop takes the first
    // shown window that bears it; `!w` keeps a later match from replacing it.
    QWidget* w = title.isEmpty() ? QApplication::activeModalWidget() : nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!w && top->isVisible() && top->windowTitle() == title)
            w = top;
    return w && w->grab().save(path, "PNG");
}

// The result is the number of shown windows with that title, while the items come from the first
// one alone: two equal sheets give 2 and the entries of one. That lets a client notice a window
// opened twice.
int CStudioDriverAdaptor::WindowItems(const QString& title, QStringList& items) {
    items.clear();
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->windowTitle() != title)
            continue;
        if (shown++ != 0)
            continue;
        // A list widget's rows take precedence; the tool buttons are collected only in a window
        // without one.
        if (auto* list = w->findChild<QListWidget*>())
            for (int i = 0; i < list->count(); ++i)
                items << list->item(i)->text();
        else
            for (QToolButton* b : w->findChildren<QToolButton*>())
                items << b->text();
        // A menu keeps its entries as actions, not as child widgets, so they are read separately.
        // Separators have no text and are left out.
        if (auto* menu = qobject_cast<QMenu*>(w))
            for (QAction* a : menu->actions())
                if (!a->text().isEmpty())
                    items << a->text();
    }
    return shown;
}

bool CStudioDriverAdaptor::CloseWindow(const QString& title) {
    QWidget* w = ribon_automate::ShownWindow(title);
    // True means that a window of that title was found and asked to close. Whether it did is up to
    // the window, which can refuse; a client has to look again to be sure.
    return w && (w->close() || true);
}

bool CStudioDriverAdaptor::PressWindowButton(const QString& title, const QString& button) {
    QWidget* w = ribon_automate::ShownWindow(title);
    if (!w)
        return false;
    // Hidden and disabled buttons are passed over, so a client can't press what a user couldn't.
    // The tooltip serves as a second name for buttons that show only an icon.
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->isEnabled() && (b->text() == button || b->toolTip() == button)) {
            b->click();
            // Leaves at once, without another look at the list: the click may have closed the
            // window and deleted its buttons.
            return true;
        }
    // A tab of a tabbed window is pressed the same way.
    for (QTabBar* tabs : w->findChildren<QTabBar*>())
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isVisible() && tabs->isTabEnabled(i) && tabs->tabText(i) == button) {
                tabs->setCurrentIndex(i);
                return true;
            }
    return false;
}

QStringList CStudioDriverAdaptor::WindowTexts(const QString& title) {
    QStringList texts;
    if (QWidget* w = ribon_automate::ShownWindow(title))
        for (const QLabel* label : w->findChildren<QLabel*>())
            texts << label->text();
    return texts;
}

bool CStudioDriverAdaptor::MainWindowEnabled() {
    const CVarnoMainFrame* frame = m_pApp->Frame();
    return frame && frame->isEnabled();
}

int CStudioDriverAdaptor::ProgressPercent() {
    const CVarnoMainFrame* frame = m_pApp->Frame();
    return frame ? frame->ProgressPercent() : -1;
}

QStringList CStudioDriverAdaptor::ProgressTexts() {
    CVarnoMainFrame* frame = m_pApp->Frame();
    QStringList out;
    if (frame)
        for (const auto& [percent, text] : frame->TakeProgressTexts())
            out << QString::number(percent) + '\t' + QString::fromStdString(text);
    return out;
}

int CStudioDriverAdaptor::TrayViewCursor() {
    CVarnoMainFrame* frame = m_pApp->Frame();
    auto* child =
        frame ? dynamic_cast<CQRenderChildFrame*>(frame->GetMdiArea()->activeSubWindow()) : nullptr;
    const CQRenderView* view = child ? child->GetActiveView() : nullptr;
    // A widget without a cursor of its own shows its parent's.
    return view ? int(view->cursor().shape()) : -1;
}

// The leading :: in the body picks the free function of the same name; without it the method would
// call itself without end.
void CStudioDriverAdaptor::HoldPreparation(int models) {
    ::HoldPreparation(models);
}

bool CStudioDriverAdaptor::DoubleClickStatusPane(int id) {
    const CVarnoMainFrame* frame = m_pApp->Frame();
    // Only the models pane is supported, and any other id gives false. The pointer is guarded
    // because a handler of the events sent below may delete the pane.
    QPointer<QWidget> pane = frame && id == studio_cmd::kModelsPane ? frame->CancelPane() : nullptr;
    if (!pane || !pane->isVisible())
        return false;
    // The events a double click brings, in their order, through the
    // application as the window system's are.
    const QPointF at(pane->width() / 2.0, pane->height() / 2.0);
    const QPointF global = pane->mapToGlobal(at);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        // The button state is the one after the event: the left button is held for a press or
        // double click and no longer for a release.
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent event(type, at, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(pane, &event);
        // If a handler has deleted the pane, the rest of the sequence has no receiver. The result
        // is still true, since the click took effect.
        if (!pane)
            break;
    }
    return true;
}

bool CStudioDriverAdaptor::DoubleClickWindow(const QString& title, int x, int y) {
    QWidget* w = ribon_automate::ShownWindow(title);
    if (!w)
        return false;
    QWidget* child = w->childAt(x, y);
    // The event goes to the innermost child under the point, as real mouse input does, or to the
    // window itself where no child lies. The point is given in window coordinates and mapped to
    // the target's own below.
    QPointer<QWidget> target = child ? child : w;
    const QPointF at = target->mapFrom(w, QPointF(x, y));
    const QPointF global = target->mapToGlobal(at);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent event(type, at, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        if (!target)
            break;
    }
    return true;
}

bool CStudioDriverAdaptor::ActivateMainWindow() {
    CVarnoMainFrame* frame = m_pApp->Frame();
    if (!frame)
        return false;
    frame->activateWindow();
    return true;
}

QString CStudioDriverAdaptor::ActiveWindowTitle() {
    const QWidget* w = QApplication::activeWindow();
    return w ? w->windowTitle() : QString();
}

int CStudioDriverAdaptor::CommandState(int id) {
    CVarnoMainFrame* frame = m_pApp->Frame();
    CQCmdUI ui;
    ui.id = id;
    if (!frame || !frame->UpdateCommand(ui))
        return -1;
    // Bit 0 says enabled and bit 1 checked: 3 is both, 0 a disabled, unchecked command. -1 is kept
    // apart for a command that no handler updated, or a missing frame.
    return (ui.enabled ? 0x01 : 0) | (ui.checked ? 0x02 : 0);
}

bool CStudioDriverAdaptor::ClickModel() {
    CStudioTrayDoc* doc = m_pApp->GetStudioDoc(false);
    auto* sub = m_pApp->Frame() ? m_pApp->Frame()->GetMdiArea()->activeSubWindow() : nullptr;
    auto* frame = dynamic_cast<CQRenderChildFrame*>(sub);
    CQRenderView* view = frame ? frame->GetActiveView() : nullptr;
    QxNode* node = doc ? doc->GetScene().GetFirstSelectedNode() : nullptr;
    int x = 0, y = 0;
    // The first selected model is clicked at a point the view finds for it; a model with no such
    // point on screen gives false. True tells that the events were sent, not what they changed.
    if (!view || !node || !view->FindScreenPoint(node, x, y))
        return false;
    const QPointF at(x, y);
    const QPointF global = view->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QApplication::sendEvent(view, &release);
    return true;
}

// Drags the selected model by mouse events and times it, for measuring how fluid a move is. The
// result holds two numbers in milliseconds for each step, handling and drawing, and one last
// number for the release: 10 steps give 21 numbers.
QList<double> CStudioDriverAdaptor::DragModel(int steps) {
    CStudioTrayDoc* doc = m_pApp->GetStudioDoc(false);
    auto* sub = m_pApp->Frame() ? m_pApp->Frame()->GetMdiArea()->activeSubWindow() : nullptr;
    auto* frame = dynamic_cast<CQRenderChildFrame*>(sub);
    CQRenderView* view = frame ? frame->GetActiveView() : nullptr;
    QxNode* node = doc ? doc->GetScene().GetFirstSelectedNode() : nullptr;
    // Without a view the mode counts as off, so the check below also guards every later use of
    // `view`.
    const CQRenderView::Manipulator mode =
        view ? view->GetManipulator() : CQRenderView::kManipulateOff;
    if (!node || mode == CQRenderView::kManipulateOff || steps < 1)
        return {};
    // Where a click would pick the model: looked for as without the
    // manipulator, whose handles and the selection frame's grips are
    // picked before it.
    view->SetManipulator(CQRenderView::kManipulateOff);
    int x = 0, y = 0;
    const bool shown = view->FindScreenPoint(node, x, y);
    // Restored before the result is looked at, so the early return doesn't leave the user's
    // manipulator switched off.
    view->SetManipulator(mode);
    if (!shown)
        return {};
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    const auto send = [view](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    send(QEvent::MouseButtonPress, QPointF(x, y), Qt::LeftButton);
    // Drawing and events caused by the press are dealt with before the clock starts, otherwise the
    // first step would carry their cost.
    view->repaint();
    QCoreApplication::processEvents();
    QList<double> times;
    QPointF at(x, y);
    for (int i = 0; i < steps; ++i) {
        // Each step moves 3 pixels right and 2 down from the last point, so 10 steps end 30 right
        // and 20 below the start.
        at += QPointF(3, 2);
        const Clock::time_point start = Clock::now();
        send(QEvent::MouseMove, at, Qt::LeftButton);
        const Clock::time_point moved = Clock::now();
        // repaint draws before it returns, whereas update would only ask for a later paint, and
        // the drawing time could not be told from the event handling.
        view->repaint();
        const Clock::time_point drawn = Clock::now();
        QCoreApplication::processEvents();
        // The first number adds the time for the move event and that for the events it left
        // behind, leaving out the repaint between them; the second is that repaint alone.
        times << ms(moved - start) + ms(Clock::now() - drawn) << ms(drawn - moved);
    }
    const Clock::time_point start = Clock::now();
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    QCoreApplication::processEvents();
    times << ms(Clock::now() - start);
    return times;
}
