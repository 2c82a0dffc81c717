/*
 * Sends calls to one job queue program over the bus and turns each answer into a JQReply. A
 * blocking call runs from Call through Send to ReplyOf; an asynchronous one is carried by an
 * AsyncRun object that lives under the caller's context. Both follow the same course: find the
 * program, ask about a restart where the method wants it, send, and after a failure wait for an
 * owner of the name and send at most once more. They share the link's connection, its object flag
 * and its time-out cap. The functions at the end build on Call to queue a job, look one up and
 * fetch the trays.
 */
#include "BusLink.h"

#include "jq/QueueImage.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <memory>

namespace jqclient {

namespace {

// Stands for the daemon's bus name and its interface name alike, so AskOwner passes it twice.
constexpr const char* kBusService = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

// The restart check must stay off in this entry: Call runs CheckSafeReboot for methods that have
// it, and that calls this method, so the two would recurse without end.
const JQMethod kSafeReboot{"SafeReboot", JQRepeat::Read};

// Asks the bus daemon for the owner of the program's name; `then` runs
// with it (empty: none) unless `parent` is gone.
void AskOwner(BusLink& link, QObject* parent, std::function<void(const QString&)> then) {
    QDBusConnection c = link.Connect();
    // Without a connection `then` runs inside this call, before AskOwner returns; otherwise it
    // runs later from the event loop.
    if (!c.isConnected())
        return then(QString());
    QDBusMessage ask =
        QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, "GetNameOwner");
    ask.setArguments({link.Service()});
    auto* watcher = new QDBusPendingCallWatcher(c.asyncCall(ask, kJQOtherCallMs), parent);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, parent,
                     [then](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         const QDBusMessage r = w->reply();
                         // An error reply counts as no owner, whether the daemon knows no such
                         // name or did not answer in time.
                         then(r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty()
                                  ? r.arguments().first().toString()
                                  : QString());
                     });
}

// Calls `then(true)` once the name is owned by another than `notOwner`,
// `then(false)` after kJQOwnerWaitMs without; nothing when `parent` is gone.
void WaitOwnerAsync(BusLink& link, QObject* parent, const QString& notOwner,
                    std::function<void(bool)> then) {
    // Three sources can end the wait: the bus's notice, the timer and the owner query below. Each
    // holds its own copy of `end`, so the flag is shared between the copies and `then` runs once.
    auto fired = std::make_shared<bool>(false);
    auto* watcher = new QDBusServiceWatcher(link.Service(), link.Connect(),
                                            QDBusServiceWatcher::WatchForOwnerChange, parent);
    auto* timer = new QTimer(parent);
    auto end = [fired, watcher, timer, then](bool owned) {
        // A late source must stop here, before it touches the watcher and timer, which may be
        // deleted by then.
        if (*fired)
            return;
        *fired = true;
        watcher->deleteLater();
        timer->deleteLater();
        then(owned);
    };
    QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, parent,
                     [end, notOwner](const QString&, const QString&, const QString& owner) {
                         if (!owner.isEmpty() && owner != notOwner)
                             end(true);
                     });
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, parent, [end] { end(false); });
    timer->start(kJQOwnerWaitMs);
    // Asked only after the watcher is connected. In the other order, a program taking the name
    // between the answer and the connection would go unnoticed and the wait would run to its
    // time-out.
    AskOwner(link, parent, [end, notOwner](const QString& owner) {
        if (!owner.isEmpty() && owner != notOwner)
            end(true);
    });
}

// One asynchronous call through its repeat rule; deletes itself when done.
class AsyncRun : public QObject {
public:
    // A child of `context`: gone with it, so nothing of the call outlives
    // its caller.
    AsyncRun(BusLink& link, const JQMethod& method, const QList<QVariant>& args, QObject* context,
             JQDone done)
        : QObject(context), m_Link(link), m_Method(method), m_Args(args), m_pContext(context),
          m_Done(std::move(done)) {}

    void Start() {
        if (m_Link.HasObject())
            return AfterObject();
        // Creating the object is finding the name owned.
        AskOwner(m_Link, this, [this](const QString& owner) {
            // Ends the run without sending anything; noObject tells the caller that the program
            // was absent rather than that a call failed.
            if (owner.isEmpty()) {
                JQReply out;
                out.noObject = true;
                out.error = "the program is not on the bus";
                return Finish(out);
            }
            // Called for its side effect: it sets the link's object flag, so later calls skip this
            // search. It asks for the owner again with a blocking query, and the run goes on
            // whatever that finds.
            m_Link.IsAvailable();
            AfterObject();
        });
    }

private:
    void AfterObject() {
        if (!m_Method.rebootCheck)
            return Send();
        // The check is a second AsyncRun with this run as its context, so deleting this run also
        // drops the check and the send that would follow it.
        m_Link.CheckSafeRebootAsync(this, [this] { Send(); });
    }

    void Send() {
        QDBusConnection c = m_Link.Connect();
        // A missing connection is turned into an error message so that it goes through the same
        // repeat rule as an error from the bus.
        if (!c.isConnected())
            return OnReply(QDBusMessage::createError("org.freedesktop.DBus.Error.Disconnected",
                                                     "the bus cannot be reached"));
        auto* watcher = new QDBusPendingCallWatcher(
            c.asyncCall(m_Link.Message(m_Method, m_Args), m_Link.TimeoutOf(m_Method)), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    OnReply(w->reply());
                });
    }

    void OnReply(const QDBusMessage& reply) {
        JQReply out = ReplyOf(reply);
        if (out.reached)
            return Finish(out);
        const bool never = NeverDelivered(reply);
        // Only the first failure can lead to a repeat. A Once method answered by ServiceUnknown is
        // sent again, since nobody received it; a Once method that timed out is not. A Read method
        // is repeated in both cases, a Direct one in neither.
        const bool again = m_nAttempt == 0 && m_Method.repeat != JQRepeat::Direct &&
                           (never || m_Method.repeat == JQRepeat::Read);
        if (!again) {
            out.mayHaveArrived = !never;
            return Finish(out);
        }
        ++m_nAttempt;
        // An empty notOwner accepts any owner, so a program that still holds its name is called
        // again without delay. The repeat goes to Send and not AfterObject, so the restart
        // question is not asked twice.
        WaitOwnerAsync(m_Link, this, QString(), [this, out](bool owned) {
            if (owned)
                return Send();
            Finish(out);
        });
    }

private:
    void Finish(const JQReply& out) {
        // A null QPointer may mean that the context was deleted or that none was given. The flag
        // tells them apart: a run started without a context still delivers its answer.
        if (m_pContext || !m_bHadContext)
            m_Done(out);
        deleteLater();
    }

    // Held by reference, so the link has to outlive every run started on it.
    BusLink& m_Link;
    // Method and arguments are copies because the run starts from the event loop, after the
    // caller's own objects, such as the local method in ConnectAsync, are gone.
    JQMethod m_Method;
    QList<QVariant> m_Args;
    QPointer<QObject> m_pContext;
    // Initialised from m_pContext, so it must stay declared after it.
    bool m_bHadContext = !m_pContext.isNull();
    JQDone m_Done;
    int m_nAttempt = 0;
};

} // namespace

// Decides whether a Once call may be repeated, so a name belongs here only if it proves that no
// program got the message. A time-out is not listed: the program may have acted and answered too
// late.
bool NeverDelivered(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    const QString name = reply.errorName();
    return name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
           name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
           name == "org.freedesktop.DBus.Error.Disconnected" ||
           name.startsWith("org.freedesktop.DBus.Error.Spawn.");
}

// The receiver knows the values by position and type alone, so neither may change here without the
// program. Four weights come first: 12 grams of a model resin travel as 12000.
QList<QVariant> FigureArguments(const JobFigures& f) {
    // The queue keeps a job's consumptions in milligrams (its lists and the
    // printer's tanks show them divided by 1000).
    return {f.modelGrams[0] * 1000,
            f.modelGrams[1] * 1000,
            f.modelGrams[2] * 1000,
            f.supportGrams * 1000,
            f.timeS,
            f.heightMm,
            f.slices,
            f.jobType,
            QString::fromStdString(f.resins),
            QString::fromStdString(f.support)};
}

// `reached` means that a program answered, even with an empty reply, whose value then stays unset.
// Refusals by the program's own logic also arrive as reached, with their meaning in the value.
JQReply ReplyOf(const QDBusMessage& reply) {
    JQReply out;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        out.error = reply.errorMessage().isEmpty() ? std::string("server unavailable")
                                                   : reply.errorMessage().toStdString();
        return out;
    }
    out.reached = true;
    // For a received message this is the sender's unique bus name; the restart check compares it
    // to tell the old server from its successor.
    out.owner = reply.service();
    if (!reply.arguments().isEmpty()) {
        out.value = reply.arguments().first();
        // A property arrives inside a variant.
        if (out.value.canConvert<QDBusVariant>())
            out.value = out.value.value<QDBusVariant>().variant();
    }
    return out;
}

BusLink::BusLink(BusKind bus, const char* service, const char* path, const char* interface,
                 const char* connectionName)
    : m_Bus(bus), m_sService(service), m_sPath(path), m_sInterface(interface),
      m_sConnection(connectionName) {}

BusLink::~BusLink() {
    // The link's own handle is dropped first, because Qt closes a named connection fully only when
    // no handle to it remains.
    m_Connection = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(m_sConnection);
}

// Opens the connection on first use and again after it was lost. The lock covers the test and the
// replacement; callers work on the handle they get back.
QDBusConnection BusLink::Connect() {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!m_Connection.isConnected()) {
        // connectToBus returns the existing connection when the name is known, so the dead one
        // must be removed before a new one can be opened.
        QDBusConnection::disconnectFromBus(m_sConnection);
        m_Connection =
            m_Bus == BusKind::Session
                ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_sConnection)
                : QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_sConnection);
    }
    return m_Connection;
}

QString BusLink::Owner() {
    QDBusConnection c = Connect();
    if (!c.isConnected() || !c.interface())
        return {};
    const QDBusReply<QString> owner = c.interface()->serviceOwner(m_sService);
    return owner.isValid() ? owner.value() : QString();
}

// Also clears the flag when the owner is gone, so asking can take the object away as well as
// create it.
bool BusLink::IsAvailable() {
    m_bObject = !Owner().isEmpty();
    return m_bObject;
}

QDBusMessage BusLink::Message(const JQMethod& method, const QList<QVariant>& args) const {
    if (method.kind == JQKind::Method) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(m_sService, m_sPath, m_sInterface, method.name);
        call.setArguments(args);
        return call;
    }
    // Properties are reached through the standard Properties interface, with the object's own
    // interface and the property name as the first two arguments.
    QDBusMessage call =
        QDBusMessage::createMethodCall(m_sService, m_sPath, "org.freedesktop.DBus.Properties",
                                       method.kind == JQKind::Get ? "Get" : "Set");
    QList<QVariant> all{m_sInterface, QString::fromLatin1(method.name)};
    // Set takes its value inside a variant; a bare value would not match the signature the
    // interface expects.
    if (method.kind == JQKind::Set && !args.isEmpty())
        all << QVariant::fromValue(QDBusVariant(args.first()));
    call.setArguments(all);
    return call;
}

QDBusMessage BusLink::Send(const JQMethod& method, const QList<QVariant>& args) {
    QDBusConnection c = Connect();
    if (!c.isConnected())
        return QDBusMessage::createError("org.freedesktop.DBus.Error.Disconnected",
                                         "the bus cannot be reached");
    return c.call(Message(method, args), QDBus::Block, TimeoutOf(method));
}

bool BusLink::WaitOwner(const QString& notOwner) {
    // The blocking form serves programs without a window; a window uses
    // CallAsync, which waits on the bus's own notice.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Looks before it tests the clock, so at least one query is made, then about every 50 ms.
        // An empty notOwner accepts any owner.
        const QString owner = Owner();
        if (!owner.isEmpty() && owner != notOwner)
            return true;
        if (clock.elapsed() >= kJQOwnerWaitMs)
            return false;
        QThread::msleep(50);
    }
}

JQReply BusLink::Call(const JQMethod& method, const QList<QVariant>& args) {
    // The flag is trusted once set. If the program has left since, the send fails with a bus error
    // and the repeat rule below deals with it.
    if (!m_bObject && !IsAvailable()) {
        JQReply out;
        out.noObject = true;
        out.error = "the program is not on the bus";
        return out;
    }
    if (method.rebootCheck)
        CheckSafeReboot();
    QDBusMessage reply = Send(method, args);
    JQReply out = ReplyOf(reply);
    if (out.reached)
        return out;
    const bool never = NeverDelivered(reply);
    // A Once call that timed out ends here with mayHaveArrived set, while one answered by
    // NameHasNoOwner goes on to the wait and the second send.
    if (method.repeat == JQRepeat::Direct || (method.repeat == JQRepeat::Once && !never)) {
        out.mayHaveArrived = !never;
        return out;
    }
    if (!WaitOwner(QString()))
        return out;
    reply = Send(method, args);
    out = ReplyOf(reply);
    // The second send can be lost too. If the first try found no owner and the second timed out,
    // the flag becomes true, and AddJobOnce then searches the queue.
    if (!out.reached)
        out.mayHaveArrived = method.repeat == JQRepeat::Once && !NeverDelivered(reply);
    return out;
}

void BusLink::CallAsync(const JQMethod& method, const QList<QVariant>& args, QObject* context,
                        JQDone done) {
    // The run becomes a child of `context`, which must therefore live on the calling thread.
    auto* run = new AsyncRun(*this, method, args, context, std::move(done));
    // Started from the event loop, so the answer never arrives inside the
    // caller's own call.
    QTimer::singleShot(0, run, [run] { run->Start(); });
}

// Needs a context: with a null one `done` is never called, unlike in CallAsync.
void BusLink::CreateAsync(QObject* context, std::function<void(bool)> done) {
    QPointer<QObject> alive(context);
    AskOwner(*this, context, [this, alive, done](const QString& owner) {
        m_bObject = !owner.isEmpty();
        if (alive)
            done(m_bObject);
    });
}

void BusLink::CheckSafeReboot() {
    JQMethod check = kSafeReboot;
    const JQReply reboot = Call(check, {});
    // The leaving server may still own its name, so waiting for just any owner could end at once
    // with the old one. If :1.42 answered, the wait ends when another name, say :1.57, takes over.
    // Its outcome is ignored: the caller's call is sent either way.
    if (reboot.Int() != 0)
        // The server leaves the bus to restart: wait for its successor.
        WaitOwner(reboot.owner);
}

void BusLink::CheckSafeRebootAsync(QObject* context, std::function<void()> done) {
    CallAsync(kSafeReboot, {}, context, [this, context, done](const JQReply& reboot) {
        if (reboot.Int() == 0)
            return done();
        // The server leaves the bus to restart: wait for its successor.
        WaitOwnerAsync(*this, context, reboot.owner, [done](bool) { done(); });
    });
}

JQReply WithPath(JQReply reply, std::string (*parse)(const QByteArray&)) {
    // A failed reply passes through untouched, so its error and flags survive.
    if (reply.reached)
        reply.value = QString::fromStdString(parse(reply.value.toByteArray()));
    return reply;
}

JQDone PathDone(JQDone done, std::string (*parse)(const QByteArray&)) {
    return [done, parse](const JQReply& reply) { done(WithPath(reply, parse)); };
}

JobServerReply IntReply(const JQReply& reply) {
    JobServerReply out;
    out.reached = reply.reached;
    out.value = reply.Int();
    out.error = reply.error;
    return out;
}

JobServerReply FindJobByPackage(BusLink& link, const std::string& package) {
    JobServerReply out;
    const JQReply reply =
        link.Call({"GetJobQueue", JQRepeat::Read}, {QVariant::fromValue(short(0))});
    if (!reply.reached) {
        out.error = reply.error;
        return out;
    }
    out.reached = true;
    const QByteArray bytes = reply.Bytes();
    const std::vector<uint8_t> image(bytes.begin(), bytes.end());
    int32_t ignored = 0;
    // Takes ownership of the decoded queue. When the bytes give none, the answer is still reached
    // but carries no job number.
    std::unique_ptr<CJobQueue> queue(GetQueueForVX(image, &ignored));
    if (!queue)
        return out;
    // There is no early exit, so of several jobs with the same package the last one counts. A
    // start number other than 0 goes before the job number: 12 and 17 give 12, 0 and 17 give 17.
    for (const auto& job : queue->Items())
        if (job && (job->sPkgFilePath == package || job->sSecondPath == package))
            out.value = job->iStartNumber ? job->iStartNumber : job->iJobNumber;
    return out;
}

JobServerReply AddJobOnce(BusLink& link, const QList<QVariant>& args, const std::string& package,
                          bool rebootCheck) {
    const JQReply reply =
        link.Call({"AddJob", JQRepeat::Once, kJQQueueCallMs, JQKind::Method, rebootCheck}, args);
    JobServerReply out = IntReply(reply);
    // An answer of the program is final, a refusal included. A call that was never delivered also
    // returns here, since the queue cannot hold the job.
    if (out.reached || !reply.mayHaveArrived)
        return out;
    JobServerReply found = FindJobByPackage(link, package);
    if (found.reached && found.value > 0)
        return found;
    // `reached` stays false next to the -2; CJobRosterClient::AddJob relies on this pair to set
    // mayHaveArrived again.
    out.value = -2;
    out.error = "the job may have been queued: no reply came";
    return out;
}

JobServerReply GetTraysData(BusLink& link, std::vector<uint8_t>& bytes, bool rebootCheck) {
    // Cleared first, so a failed call does not leave an earlier answer's bytes with the caller. On
    // success the value is the byte count.
    bytes.clear();
    const JQReply reply = link.Call(
        {"GetTraysData", JQRepeat::Read, kJQOtherCallMs, JQKind::Method, rebootCheck}, {});
    JobServerReply out;
    out.error = reply.error;
    if (!reply.reached)
        return out;
    out.reached = true;
    const QByteArray data = reply.Bytes();
    bytes.assign(data.begin(), data.end());
    out.value = int(bytes.size());
    return out;
}

} // namespace jqclient
