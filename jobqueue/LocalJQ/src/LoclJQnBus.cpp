/*
 * Runs a Qt event loop on a thread of its own that serves the automation object and its window
 * adaptor on the session bus. Calls that need the client core are posted to the task queue and
 * answered from there with a delayed reply, while a few read the core's latest snapshot at once.
 * Calls that need a window have the bus start the window program first, then reach it by signals.
 * Other threads send signals or hand over work through the state in Shared, whose mutex guards the
 * pointers that are set while the loop runs. Start must succeed before any of that has an effect,
 * and Stop ends the loop and joins the thread.
 */
#include "LoclJQnBus.h"

#include "ClientCore.h"
#include "LoclJQnObject.h"
#include "TaskQueue.h"

#include "VxBuildProperies/ReportInfo.h"
#include "jq/StationRecords.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <clocale>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace locljqn_bus {

constexpr const char* kBusName = "org.varno.LocalJQ";
constexpr const char* kObjectPath = "/LoclJQn";
constexpr const char* kWindowInterface = "org.varno.ILoclJQnWindow";
// The window program's bus name: the bus starts it from its activation file.
constexpr const char* kWindowProgram = "org.varno.LocalJQUi";
constexpr const char* kNoWindow = "org.varno.Error.NoWindow";
constexpr const char* kNoWindowText =
    "The job queue window (LocalJQUi) cannot be started; it needs a display of the user's "
    "desktop session: ";
// The longest a Connect waits for the user's printer choice.
constexpr int kChoiceLimitMs = 3600 * 1000;
// How long the window program may take to come up.
constexpr int kWindowStartMs = 60000;
// The job preview service, asked at start-up for its window with the
// station's trays loaded, so that the jobs the user looks at open at once.
constexpr const char* kPreviewService = "org.varno.Scene3dServer";
constexpr int kPreviewRetryMs = 1000;

// GetMainWnd(1) of the preview service, without holding up the bus thread.
// A station without the service gives up at once; any other failure is
// tried once more a second later.
void PreparePreview(QDBusConnection bus, QObject* context, bool again) {
    QDBusMessage call = QDBusMessage::createMethodCall(kPreviewService, "/TrdViewCom",
                                                       "org.varno.ITrdViewCom", "GetMainWnd");
    call << 1;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kWindowStartMs), context);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, context,
        [bus, context, again](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            if (!done->isError() || !again || done->error().type() == QDBusError::ServiceUnknown)
                return;
            // The retry passes false for again, so a second failure ends the matter. The timer is
            // bound to the context object and does not fire once that object is gone.
            QTimer::singleShot(kPreviewRetryMs, context,
                               [bus, context] { PreparePreview(bus, context, false); });
        });
}
// The dialogs a window opens for ShowDialog: the notifications dialog, the
// machine status, and the choice of a printer.
constexpr int kDialogNotifications = 5;
constexpr int kDialogMachineStatus = 6;
constexpr int kDialogSetPrinter = 7;
// How long an alert that comes and goes stays.
constexpr int kAlertMs = 5000;
constexpr const char* kConfigChanged =
    "Server configuration has been changed. The Varno Studio should  be restarted in order the "
    "configuration changes will take effect.";

// Composite materials are asked for at most eight base materials (a tray
// holds no more); a listing takes at most this many names.
constexpr int kMaxBases = 8;
constexpr std::size_t kMaxListNames = 256;

// The bytes are copied, so the result may outlive the vector, which is often a temporary.
QByteArray Array(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A path as the automation callers read it: the text and its terminating
// zero byte; nothing at all for none.
QByteArray PathBytes(const std::string& path) {
    if (path.empty())
        return {};
    // The size counts the added zero: "/a" becomes three bytes. An empty path has already left as
    // an empty array, so a caller can tell "no path" by the length alone.
    QByteArray bytes(path.data(), qsizetype(path.size()));
    bytes.append('\0');
    return bytes;
}

// Gathers the figures that AddJob and ConfirmEditedJob receive alike. The doubles of the bus call
// are narrowed to the request's floats. Title, keepFile and choiceOffered are left at their
// defaults for the caller to set.
AddJobRequest Figures(const QString& path, double m1, double m2, double m3, double support,
                      int time, double height, int slices, int mode, const QString& resin,
                      const QString& supportName) {
    AddJobRequest request;
    request.path = path.toStdString();
    request.modelCmptn[0] = float(m1);
    request.modelCmptn[1] = float(m2);
    request.modelCmptn[2] = float(m3);
    request.spprtCmptn = float(support);
    request.time = time;
    request.height = float(height);
    request.numSlices = slices;
    request.mode = mode;
    request.resin = resin.toStdString();
    request.support = supportName.toStdString();
    return request;
}

// Has the bus start the window program (its activation file); the answer
// comes when it owns its name, or an error when it cannot start.
QDBusPendingCall StartWindowProgram(QDBusConnection& bus) {
    QDBusMessage start =
        QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "StartServiceByName");
    start << QString(kWindowProgram) << 0u;
    return bus.asyncCall(start, kWindowStartMs);
}

} // namespace locljqn_bus

// State shared by the bus thread and the threads that use CLoclJQnBus. done, ok and error carry
// the result of the start back to Start. app, bus and object are filled in after registration and
// cleared when the loop ends, so a value found set under the mutex can be used for as long as the
// mutex is held.
struct CLoclJQnBus::Shared {
    Shared(CClientCore& c, CTaskQueue& t, bool h) : core(c), tasks(t), hideGui(h) {}
    CClientCore& core;
    CTaskQueue& tasks;
    bool hideGui;
    std::mutex mutex;
    std::condition_variable started;
    // The condition Start waits for: it covers a result that arrives before the wait begins and a
    // wake-up without cause.
    bool done = false;
    bool ok = false;
    std::string error;
    QCoreApplication* app = nullptr;
    std::optional<QDBusConnection> bus;
    LoclJQnObject* object = nullptr;
    // The window program owns its name on the bus: it shows the alerts.
    std::atomic<bool> windowOnBus{false};
};

LoclJQnObject::LoclJQnObject(CClientCore& core, CTaskQueue& tasks, bool hideGui,
                             const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_Bus(bus), m_Core(core), m_Tasks(tasks), m_bHideGui(hideGui) {}

// Answers a bus call with the result of work done on the task queue. The reply is marked as
// delayed, so Qt ignores the value returned here; the posted task runs the work and sends the true
// answer. The bus thread is free again as soon as the task is posted. Outside a bus call there is
// nobody to answer: the work is not run and the caller gets the fallback.
template <class T> T LoclJQnObject::Later(std::function<T(CClientCore&)> work, T fallback) {
    if (!calledFromDBus())
        return fallback;
    setDelayedReply(true);
    // Message and connection are valid only while Qt is inside the slot, so both are copied here
    // for the task that replies later.
    QDBusMessage call = message();
    QDBusConnection bus = connection();
    m_Tasks.Post([call, bus, work = std::move(work)](CClientCore& core) mutable {
        const T result = work(core);
        // Publishing comes before the reply, so a caller that acts on the answer at once does not
        // get ahead of the published state.
        core.Publish();
        bus.send(call.createReply(QVariant::fromValue(result)));
    });
    return fallback;
}

// Broadcasts a signal on the window interface. Work that was queued to this thread has no calling
// connection, so the session bus is used then.
void LoclJQnObject::SignalWindow(const char* name, const QList<QVariant>& args) {
    QDBusMessage signal =
        QDBusMessage::createSignal(locljqn_bus::kObjectPath, locljqn_bus::kWindowInterface, name);
    signal.setArguments(args);
    (calledFromDBus() ? connection() : QDBusConnection::sessionBus()).send(signal);
}

// Read from the snapshot and not through the task queue, so it is answered even while the main
// thread is busy with a long task.
QString LoclJQnObject::error() const {
    return QString::fromStdString(m_Core.Snap()->error);
}

void LoclJQnObject::Exit() {
    m_Tasks.Quit();
}

int LoclJQnObject::AddJob(const QString& sPkgFilePath, const QString& sTitle, double fModelCmptn,
                          double fModel2Cmptn, double fModel3Cmptn, double fSpprtCmptn, int iTime,
                          double fHeight, int iNumSlices, int iMode, const QString& sResin,
                          const QString& sSupport) {
    AddJobRequest request =
        locljqn_bus::Figures(sPkgFilePath, fModelCmptn, fModel2Cmptn, fModel3Cmptn, fSpprtCmptn,
                             iTime, fHeight, iNumSlices, iMode, sResin, sSupport);
    request.title = sTitle.toStdString();
    return Submit(request);
}

// Adds a job by one of two ways. With a printer chosen it is an ordinary delayed call. Without one
// the user is first offered the choice of a printer, and the job is posted to the core when that
// ends, so the caller's reply may take as long as the user does.
int LoclJQnObject::Submit(const AddJobRequest& request) {
    if (!calledFromDBus())
        return -1;
    if (!m_Core.Snap()->noPrinter)
        return Later<int>([request](CClientCore& core) { return core.AddJob(request); }, -1);
    // The choice comes first: a job refused while the user then picks a
    // printer would be lost.
    setDelayedReply(true);
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    CTaskQueue& tasks = m_Tasks;
    OfferChoice([call, bus, request, &tasks](bool answered, const QString&) mutable {
        tasks.Post([call, bus, request, answered](CClientCore& core) mutable {
            AddJobRequest chosen = request;
            // True when the window reported the choice as finished; false when the program could
            // not start, left the bus or let the time run out. The job goes to the core in either
            // case.
            chosen.choiceOffered = answered;
            const int result = core.AddJob(chosen);
            core.Publish();
            bus.send(call.createReply(QVariant::fromValue(result)));
        });
    });
    // Not what the caller receives: the reply was marked as delayed above, and the posted task
    // sends AddJob's result.
    return -1;
}

int LoclJQnObject::DeleteJob(int JobID) {
    return Later<int>([JobID](CClientCore& core) { return core.DeleteJob(JobID); });
}

// Sends the listed signals to the window program, starting it first if need be. If it already
// runs, the signals go out at once and the slot's own return value is the answer. If not, the
// reply is delayed and built from the reply list, so that list must match what the slot returns:
// {1} beside "return 1" in GetCommand, {0} in ShowJQWindow, nothing for a void slot.
void LoclJQnObject::WithWindow(const QList<std::pair<const char*, QList<QVariant>>>& shown,
                               const QList<QVariant>& reply) {
    auto send = [this, shown] {
        for (const auto& [name, args] : shown)
            SignalWindow(name, args);
    };
    if (!calledFromDBus())
        return send();
    QDBusConnection bus = connection();
    if (bus.interface()->isServiceRegistered(locljqn_bus::kWindowProgram))
        return send();
    // The bus thread goes on serving other callers while the window
    // program starts.
    setDelayedReply(true);
    const QDBusMessage call = message();
    auto* watcher = new QDBusPendingCallWatcher(locljqn_bus::StartWindowProgram(bus), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [bus, call, reply, shown](QDBusPendingCallWatcher* done) mutable {
                done->deleteLater();
                // The caller gets a D-Bus error in place of the reply list, with the bus's reason
                // after the fixed text.
                if (done->isError()) {
                    bus.send(call.createErrorReply(locljqn_bus::kNoWindow,
                                                   QString(locljqn_bus::kNoWindowText) +
                                                       done->error().message()));
                    return;
                }
                // The bus does not keep signals for a listener that comes later, so they are sent
                // only now that the program owns its name. They keep the order of the list:
                // ShowWindow goes ahead of ShowDialog.
                for (const auto& [name, args] : shown) {
                    QDBusMessage signal = QDBusMessage::createSignal(
                        locljqn_bus::kObjectPath, locljqn_bus::kWindowInterface, name);
                    signal.setArguments(args);
                    bus.send(signal);
                }
                bus.send(call.createReply(reply));
            });
}

void LoclJQnObject::ShowJobRoster() {
    if (!m_bHideGui)
        WithWindow({{"ShowWindow", {}}});
}

// Hide GUI suppresses the main window here but not the dialog, unlike ShowJobRoster, which then
// does nothing at all.
void LoclJQnObject::ShowBuildProperties() {
    if (m_bHideGui)
        WithWindow({{"ShowDialog", {locljqn_bus::kDialogMachineStatus}}});
    else
        WithWindow({{"ShowWindow", {}}, {"ShowDialog", {locljqn_bus::kDialogMachineStatus}}});
}

QByteArray LoclJQnObject::MashineVar(short /*iMode*/) {
    return Later<QByteArray>(
        [](CClientCore& core) { return locljqn_bus::Array(core.MachineVar()); });
}

int LoclJQnObject::IsConnected() {
    return Later<int>([](CClientCore& core) { return core.IsConnected() ? 1 : 0; });
}

// Connect returns when the user has finished with the printer choice in the
// window program: the tray application asks again only after that. A window
// program that cannot start answers the caller with the reason.
void LoclJQnObject::Connect() {
    // Without a bus caller the dialog is still offered, with an empty callback, since nobody waits
    // for the outcome.
    if (!calledFromDBus())
        return OfferChoice({});
    setDelayedReply(true);
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    OfferChoice([call, bus](bool answered, const QString& why) mutable {
        // A reason is present only when the window program could not start, and that alone becomes
        // an error. A window that left or a wait that ran out gives no reason, so Connect returns
        // normally, as it does after a finished choice.
        bus.send(answered || why.isEmpty() ? call.createReply()
                                           : call.createErrorReply(locljqn_bus::kNoWindow, why));
    });
}

// Opens the printer dialog once for however many callers ask during the same choice. The first
// entry in the list starts it; a second one finds the size at 2, returns and shares the outcome.
// EndChoice empties the list, so the next request opens the dialog anew. The list has no lock, so
// this must run on the bus thread.
void LoclJQnObject::OfferChoice(ChoiceDone done) {
    m_ChoiceWaiters.append(std::move(done));
    if (m_ChoiceWaiters.size() > 1)
        return;
    auto show = [this] {
        SignalWindow("ShowDialog", {locljqn_bus::kDialogSetPrinter});
        HoldChoice();
    };
    if (m_Bus.interface()->isServiceRegistered(locljqn_bus::kWindowProgram))
        return show();
    auto* watcher = new QDBusPendingCallWatcher(locljqn_bus::StartWindowProgram(m_Bus), this);
    // A failed start has to end the choice as well: otherwise the list would stay filled, and
    // later requests would join a dialog that never opened.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, show](QDBusPendingCallWatcher* started) {
                started->deleteLater();
                if (started->isError())
                    return EndChoice(false, QString(locljqn_bus::kNoWindowText) +
                                                started->error().message());
                show();
            });
}

void LoclJQnObject::EndChoice(bool answered, const QString& why) {
    // The list is emptied before the callbacks run, so one that asks for a choice again begins a
    // new round and does not change the list being walked. Empty callbacks belong to requests with
    // nobody waiting.
    for (ChoiceDone& done : std::exchange(m_ChoiceWaiters, {}))
        if (done)
            done(answered, why);
    // The core is told of an unanswered choice once per round, however many callers waited, and
    // after their callbacks have run.
    if (!answered) {
        const std::string reason =
            why.isEmpty() ? std::string("the window did not answer") : why.toStdString();
        m_Tasks.Post([reason](CClientCore& core) { core.PrinterChoiceUnanswered(reason); });
    }
}

// Waits for the first of three ends without blocking the thread: the window program reports the
// choice done, it leaves the bus, or an hour (3600 * 1000 ms) passes. Only the report counts as
// answered.
void LoclJQnObject::HoldChoice() {
    // The window program that leaves the bus will not end the choice.
    auto* gone = new QDBusServiceWatcher(locljqn_bus::kWindowProgram, m_Bus,
                                         QDBusServiceWatcher::WatchForUnregistration, this);
    auto* limit = new QTimer(this);
    limit->setSingleShot(true);
    // Shared by the three handlers. deleteLater takes effect only back in the event loop, so a
    // second end could still arrive; without the flag it would end a newer round of waiters.
    auto over = std::make_shared<bool>(false);
    auto end = [this, gone, limit, over](bool answered) {
        if (std::exchange(*over, true))
            return;
        gone->deleteLater();
        limit->deleteLater();
        EndChoice(answered, {});
    };
    // Each connection goes with the timer, once the wait has ended.
    connect(gone, &QDBusServiceWatcher::serviceUnregistered, limit, [end] { end(false); });
    connect(limit, &QTimer::timeout, limit, [end] { end(false); });
    connect(this, &LoclJQnObject::ChoiceEnded, limit, [end] { end(true); });
    limit->start(locljqn_bus::kChoiceLimitMs);
}

void LoclJQnWindowAdaptor::PrinterChoiceDone() {
    m_pObject->PrinterChoiceDone();
}

QByteArray LoclJQnObject::GetBuildOptions() {
    return Later<QByteArray>(
        [](CClientCore& core) { return locljqn_bus::Array(core.BuildOptions()); });
}

// Commands 34 and 35 concern the user's screen and are turned into dialogs here; the others go to
// the core. The 1 stands both in the reply list and in the return, because either may be the
// answer, depending on whether the window program had to be started.
int LoclJQnObject::GetCommand(uchar command, int JobID, int iSlice) {
    switch (command) {
    case 34:
        WithWindow({{"ShowDialog", {locljqn_bus::kDialogNotifications}}}, {1});
        return 1;
    case 35:
        WithWindow({{"ShowDialog", {locljqn_bus::kDialogMachineStatus}}}, {1});
        return 1;
    default:
        return Later<int>([command, JobID, iSlice](
                              CClientCore& core) { return core.Command(command, JobID, iSlice); },
                          1);
    }
}

QByteArray LoclJQnObject::GetJobQueue(short iMode) {
    const auto snap = m_Core.Snap();
    // The reference points into the snapshot, so snap must stay held until the bytes are copied. A
    // zero mode gives the queue, any other the history.
    const std::string& image = iMode != 0 ? snap->historyImage : snap->queueImage;
    return QByteArray(image.data(), qsizetype(image.size()));
}

QByteArray LoclJQnObject::GetResinsStatus() {
    return Later<QByteArray>(
        [](CClientCore& core) { return locljqn_bus::Array(core.ResinsStatus()); });
}

// The dialog number is passed on unchecked; 6, for one, is the machine status. Asking for the
// printer dialog this way does not wait for the choice, as Connect does.
int LoclJQnObject::ShowJQWindow(int winID) {
    WithWindow({{"ShowDialog", {winID}}}, {0});
    return 0;
}

int LoclJQnObject::IsDemoMode() {
    return m_Core.Snap()->demoOnly ? 1 : 0;
}

// Starts no window program, unlike the calls that show a window: with none on the bus the text is
// not seen.
void LoclJQnObject::SetAllert() {
    SignalWindow("Alert", {QString::fromUtf8(locljqn_bus::kConfigChanged), locljqn_bus::kAlertMs});
}

int LoclJQnObject::ConfirmEditedJob(int JobID, const QString& sJobFilePath, double fModelCmptn,
                                    double fModel2Cmptn, double fModel3Cmptn, double fSpprtCmptn,
                                    int iTime, double fHeight, int iNumSlices, int iMode,
                                    const QString& sResin, const QString& sSupport) {
    const AddJobRequest request =
        locljqn_bus::Figures(sJobFilePath, fModelCmptn, fModel2Cmptn, fModel3Cmptn, fSpprtCmptn,
                             iTime, fHeight, iNumSlices, iMode, sResin, sSupport);
    return Later<int>(
        [JobID, request](CClientCore& core) { return core.ConfirmEditedJob(JobID, request); });
}

int LoclJQnObject::SetContEdited(int iJobID) {
    return Later<int>([iJobID](CClientCore& core) { return core.SetContEdited(iJobID); });
}

QByteArray LoclJQnObject::GetResinParams(const QString& resin, const QString& support,
                                         short iMode) {
    // The two names travel as one text joined by a comma: "A" and "B" become "A,B", and without a
    // support it is just "A".
    std::string text = resin.toStdString();
    if (!support.isEmpty())
        text += "," + support.toStdString();
    // Only the low byte of the mode is kept, so 257 becomes 1.
    const uint8_t mode = uint8_t(iMode);
    return Later<QByteArray>([text, mode](CClientCore& core) {
        return locljqn_bus::Array(core.ResinParams(text, mode));
    });
}

QByteArray LoclJQnObject::GetTraysData() {
    return Later<QByteArray>(
        [](CClientCore& core) { return locljqn_bus::Array(core.TraysData()); });
}

// Bytes that are not a name list get an error, not a guess.
QByteArray LoclJQnObject::GetComplexResinList(const QByteArray& prntResins) {
    std::vector<std::string> bases;
    std::string error;
    const auto* data = reinterpret_cast<const uint8_t*>(prntResins.constData());
    // The list is parsed here and not in the task, because sendErrorReply needs the call that is
    // still being served. Once it has sent the error, Qt ignores the value the slot returns.
    if (!jq::ParseStringArray({data, std::size_t(prntResins.size())}, bases,
                              locljqn_bus::kMaxListNames, error)) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs,
                           QString::fromStdString("not a material list: " + error));
        return {};
    }
    return Later<QByteArray>([bases](CClientCore& core) {
        std::vector<std::string> out;
        // A failure in the core is answered with an empty array, not with a bus error.
        if (!core.ComplexResins(bases, out))
            return QByteArray();
        const std::string bytes = jq::StringArrayBytes(out);
        return QByteArray(bytes.data(), qsizetype(bytes.size()));
    });
}

// The first eight base materials count; an empty list is no argument.
QByteArray LoclJQnObject::GetComplexResinParams(const QStringList& prntResins,
                                                const QString& cmplxResin, short iMode,
                                                int /*bLight*/) {
    if (prntResins.isEmpty()) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, "no base materials");
        return {};
    }
    std::vector<std::string> bases;
    for (int i = 0; i < prntResins.size() && i < locljqn_bus::kMaxBases; ++i)
        bases.push_back(prntResins[i].toStdString());
    const std::string name = cmplxResin.toStdString();
    const uint8_t mode = uint8_t(iMode);
    return Later<QByteArray>([bases, name, mode](CClientCore& core) {
        return locljqn_bus::Array(core.ComplexResinParams(bases, name, mode));
    });
}

QByteArray LoclJQnObject::GetEditCommand(int JobID) {
    return Later<QByteArray>(
        [JobID](CClientCore& core) { return locljqn_bus::PathBytes(core.GetEditCommand(JobID)); });
}

QByteArray LoclJQnObject::GetPreviewCommand(int JobID) {
    return Later<QByteArray>([JobID](CClientCore& core) {
        return locljqn_bus::PathBytes(core.GetPreviewCommand(JobID));
    });
}

// The report settings the client's sounds follow are kept by the properties
// library once read: another program changed them, so they are read again
// (on the main thread, where the sounds are played).
void LoclJQnObject::Refresh() {
    // Posted without a delayed reply: the caller is answered at once, perhaps before the settings
    // have been read again.
    m_Tasks.Post([](CClientCore&) { LoadRepParams(); });
}

// Qt exports an adaptor through its parent and keeps the context of a call on that parent. The
// adaptor's slots therefore use m_pObject->Later, which finds the caller there.
LoclJQnWindowAdaptor::LoclJQnWindowAdaptor(LoclJQnObject* parent)
    : QDBusAbstractAdaptor(parent), m_pObject(parent) {}

// Fills its outputs without going through the task queue, so the window can show the state during
// a long task. Host "pc" with port 21 reads "pc:21". The return value is the link itself, 1 when
// connected.
int LoclJQnWindowAdaptor::LinkState(QString& server, QString& error, QString& model,
                                    QString& status, int& type, int& connecting) {
    const auto snap = m_pObject->Core().Snap();
    const ClientSettings& settings = m_pObject->Core().Settings();
    server = QString::fromStdString(settings.serverHost + ":" + std::to_string(settings.linkPort));
    // The client's own failure first; else the server's word on its printer.
    error = QString::fromStdString(snap->error.empty() ? snap->serverError : snap->error);
    model = QString::fromStdString(snap->model);
    status = QString::fromStdString(snap->serverStatus);
    type = snap->printerType;
    connecting = snap->connecting ? 1 : 0;
    return snap->connected ? 1 : 0;
}

// Passes each command straight to the core; here 34 and 35 are not turned into dialogs as
// GetCommand does.
int LoclJQnWindowAdaptor::JobCommand(uchar command, int JobID, int iSlice) {
    return m_pObject->Later<int>(
        [command, JobID, iSlice](CClientCore& core) {
            return core.Command(command, JobID, iSlice);
        },
        1);
}

QByteArray LoclJQnWindowAdaptor::MachineStatus() {
    return m_pObject->Later<QByteArray>(
        [](CClientCore& core) { return locljqn_bus::Array(core.MachineStatus()); });
}

QByteArray LoclJQnWindowAdaptor::TrayPicture(int JobID) {
    return m_pObject->Later<QByteArray>(
        [JobID](CClientCore& core) { return locljqn_bus::Array(core.TrayPicture(JobID)); });
}

QByteArray LoclJQnWindowAdaptor::JobProperties(int JobID) {
    return m_pObject->Later<QByteArray>(
        [JobID](CClientCore& core) { return locljqn_bus::Array(core.JobProperties(JobID)); });
}

int LoclJQnWindowAdaptor::SetPrinter(const QString& address) {
    const std::string text = address.toStdString();
    return m_pObject->Later<int>([text](CClientCore& core) { return core.SetPrinter(text); }, -1);
}

// Sends just the path and the wish to keep the file; the figures stay at the request's defaults.
// Going through Submit gives it the same offer of a printer as AddJob.
int LoclJQnWindowAdaptor::AddFile(const QString& path) {
    AddJobRequest request;
    request.path = path.toStdString();
    request.keepFile = true;
    return m_pObject->Submit(request);
}

// The main thread is inside the transfer: the flag is set from here.
void LoclJQnWindowAdaptor::CancelTransfer() {
    m_pObject->Core().CancelTransfer();
}

CLoclJQnBus::CLoclJQnBus(CClientCore& core, CTaskQueue& tasks, bool hideGui)
    : m_pShared(std::make_shared<Shared>(core, tasks, hideGui)) {}

// A std::thread destroyed while joinable ends the process, so the thread is stopped here if the
// owner has not done so. A second Stop finds nothing to join and returns.
CLoclJQnBus::~CLoclJQnBus() {
    Stop();
}

// Starts the thread and blocks until Run has reported through finish. On failure the error is kept
// and the thread joined here, so nothing is left for Stop to do.
bool CLoclJQnBus::Start() {
    m_Thread = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> lock(m_pShared->mutex);
    m_pShared->started.wait(lock, [&] { return m_pShared->done; });
    if (!m_pShared->ok) {
        m_sError = m_pShared->error;
        lock.unlock();
        m_Thread.join();
        return false;
    }
    return true;
}

void CLoclJQnBus::Stop() {
    if (!m_Thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_pShared->mutex);
        // The mutex keeps Run from clearing the pointer and destroying the application during this
        // call. The quit is queued because the loop may not have begun yet, and a direct quit
        // before exec would be lost.
        if (m_pShared->app)
            QMetaObject::invokeMethod(m_pShared->app, "quit", Qt::QueuedConnection);
    }
    // Joined after the mutex is released: Run takes it once more when the loop ends, and holding
    // it here would block both threads for good.
    m_Thread.join();
}

// May be called from any thread. Before the start and after the loop has ended there is no
// connection and the signal is dropped. A null text sends the signal without arguments.
void CLoclJQnBus::SignalWindow(const char* name, const std::string* text) {
    std::lock_guard<std::mutex> lock(m_pShared->mutex);
    if (!m_pShared->bus)
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(locljqn_bus::kObjectPath, locljqn_bus::kWindowInterface, name);
    if (text)
        signal << QString::fromStdString(*text);
    m_pShared->bus->send(signal);
}

void CLoclJQnBus::SignalAlert(const std::string& text, int ms) {
    std::lock_guard<std::mutex> lock(m_pShared->mutex);
    if (!m_pShared->bus)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(locljqn_bus::kObjectPath,
                                                     locljqn_bus::kWindowInterface, "Alert");
    signal << QString::fromStdString(text) << ms;
    m_pShared->bus->send(signal);
}

// An atomic read without the mutex, kept up to date by the service watcher in Run.
bool CLoclJQnBus::WindowOnBus() const {
    return m_pShared->windowOnBus.load();
}

// Queued to the bus thread, which alone touches the list of waiters. The empty callback means that
// no caller waits for the result.
void CLoclJQnBus::OfferPrinterChoice() {
    std::lock_guard<std::mutex> lock(m_pShared->mutex);
    if (LoclJQnObject* object = m_pShared->object)
        QMetaObject::invokeMethod(
            object, [object] { object->OfferChoice({}); }, Qt::QueuedConnection);
}

// Runs the work on the bus thread, in the event loop. Without a running loop the work is dropped,
// so callers must not rely on it being done.
void CLoclJQnBus::Post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(m_pShared->mutex);
    if (LoclJQnObject* object = m_pShared->object)
        QMetaObject::invokeMethod(object, std::move(work), Qt::QueuedConnection);
}

void CLoclJQnBus::SignalDialog(int winID) {
    std::lock_guard<std::mutex> lock(m_pShared->mutex);
    if (!m_pShared->bus)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(locljqn_bus::kObjectPath,
                                                     locljqn_bus::kWindowInterface, "ShowDialog");
    signal << winID;
    m_pShared->bus->send(signal);
}

void CLoclJQnBus::SignalTransfer(const std::string& title, double done) {
    std::lock_guard<std::mutex> lock(m_pShared->mutex);
    if (!m_pShared->bus)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(locljqn_bus::kObjectPath,
                                                     locljqn_bus::kWindowInterface, "Transfer");
    signal << QString::fromStdString(title) << done;
    m_pShared->bus->send(signal);
}

// Body of the bus thread: sets up Qt and the bus, reports the result, runs the loop and takes
// everything down again. The Qt objects live on this stack, so none outlives the thread. Each way
// out before the loop must call finish, or Start would wait forever.
void CLoclJQnBus::Run() {
    Shared& shared = *m_pShared;
    auto finish = [&](bool ok, std::string error) {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.ok = ok;
        shared.error = std::move(error);
        shared.done = true;
        shared.started.notify_all();
    };
    // QCoreApplication keeps referring to argc and argv, so they are declared before it and live
    // longer.
    int argc = 1;
    char name[] = "LocalJQ";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Qt took the user's locale: numbers keep their point in every text.
    std::setlocale(LC_NUMERIC, "C");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        finish(false, "no D-Bus connection: " + bus.lastError().message().toStdString());
        return;
    }
    LoclJQnObject object(shared.core, shared.tasks, shared.hideGui, bus);
    QDBusServiceWatcher window(locljqn_bus::kWindowProgram, bus,
                               QDBusServiceWatcher::WatchForRegistration |
                                   QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&window, &QDBusServiceWatcher::serviceRegistered,
                     [&shared] { shared.windowOnBus = true; });
    QObject::connect(&window, &QDBusServiceWatcher::serviceUnregistered,
                     [&shared] { shared.windowOnBus = false; });
    // Asked after the watcher is connected, so a window program that appears in between is not
    // missed: its event is handled once the loop runs.
    shared.windowOnBus = bus.interface()->isServiceRegistered(locljqn_bus::kWindowProgram);
    new LoclJQnWindowAdaptor(&object); // owned by the object
    // The object is registered before the name is taken, so a caller that sees the name on the bus
    // finds the object behind it.
    if (!bus.registerObject(locljqn_bus::kObjectPath, &object,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                QDBusConnection::ExportAdaptors)) {
        finish(false, "the object cannot be registered on the bus");
        return;
    }
    if (!bus.registerService(locljqn_bus::kBusName)) {
        finish(false, std::string("the bus name ") + locljqn_bus::kBusName +
                          " is taken: " + bus.lastError().message().toStdString());
        return;
    }
    {
        // Filled in before finish reports success, so signals and posted work are accepted from
        // the moment Start returns.
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.app = &app;
        shared.bus = bus;
        shared.object = &object;
    }
    finish(true, {});
    locljqn_bus::PreparePreview(bus, &object, true);
    app.exec();
    {
        // Cleared under the mutex before the object and the application are destroyed at the end
        // of this function; other threads then find nothing set and drop their work.
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.app = nullptr;
        shared.bus.reset();
        shared.object = nullptr;
    }
    // Taken down in the reverse order: the name goes first, so it is never owned without the
    // object.
    bus.unregisterService(locljqn_bus::kBusName);
    bus.unregisterObject(locljqn_bus::kObjectPath);
}
