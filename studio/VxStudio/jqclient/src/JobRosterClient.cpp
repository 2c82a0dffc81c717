#include "VxJQClient/JobRosterClient.h"

#include "jq/QueueImage.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariant>

#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr const char* kJobRosterService = "org.varno.VarnoJQ";
constexpr const char* kJobRosterPath = "/JobRoster";
constexpr const char* kJobRosterInterface = "org.varno.IJobRoster";
constexpr const char* kJobRosterBusName = "varno-studio-jobroster";

// The bus said nobody was there to take the call: it never reached a
// server, so sending it again cannot repeat its effect.
bool NeverDelivered(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    const QString name = reply.errorName();
    return name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
           name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
           name == "org.freedesktop.DBus.Error.Disconnected";
}

QList<QVariant> FigureArguments(const JobFigures& f) {
    return {f.modelGrams[0],
            f.modelGrams[1],
            f.modelGrams[2],
            f.supportGrams,
            f.timeS,
            f.heightMm,
            f.slices,
            f.jobType,
            QString::fromStdString(f.resins),
            QString::fromStdString(f.support)};
}

} // namespace

struct CJobRosterClient::Impl {
    // The edit's keep-alive calls from a thread of its own.
    std::recursive_mutex mutex;
    Bus bus;
    QDBusConnection connection{QString()};

    QDBusConnection Connect() {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (!connection.isConnected()) {
            QDBusConnection::disconnectFromBus(kJobRosterBusName);
            connection =
                bus == Bus::Session
                    ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, kJobRosterBusName)
                    : QDBusConnection::connectToBus(QDBusConnection::SystemBus, kJobRosterBusName);
        }
        return connection;
    }

    QDBusMessage Send(const char* method, const QList<QVariant>& args, int timeoutMs) {
        QDBusConnection c = Connect();
        if (!c.isConnected())
            return QDBusMessage::createError("org.freedesktop.DBus.Error.Disconnected",
                                             "the bus cannot be reached");
        QDBusMessage call = QDBusMessage::createMethodCall(kJobRosterService, kJobRosterPath,
                                                           kJobRosterInterface, method);
        call.setArguments(args);
        return c.call(call, QDBus::Block, timeoutMs);
    }

    // A call that changes nothing: after a failure to deliver it, one
    // reconnection and one more try.
    QDBusMessage Ask(const char* method, const QList<QVariant>& args) {
        QDBusMessage reply = Send(method, args, kOtherCallMs);
        if (NeverDelivered(reply) || reply.errorName() == "org.freedesktop.DBus.Error.NoReply") {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            QDBusConnection::disconnectFromBus(kJobRosterBusName);
            connection = QDBusConnection(QString());
            reply = Send(method, args, kOtherCallMs);
        }
        return reply;
    }

    // Whether a reply came with a value; the bytes of the value into `bytes`.
    static bool Bytes(const QDBusMessage& reply, JobServerReply& out, QByteArray& bytes) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            out.error = reply.errorMessage().toStdString();
            return false;
        }
        out.reached = true;
        bytes = reply.arguments().first().toByteArray();
        return true;
    }

    static JobServerReply Int(const QDBusMessage& reply) {
        JobServerReply out;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            out.error = reply.errorMessage().isEmpty() ? std::string("server unavailable")
                                                       : reply.errorMessage().toStdString();
            return out;
        }
        out.reached = true;
        out.value = reply.arguments().first().toInt();
        return out;
    }
};

CJobRosterClient::CJobRosterClient(Bus bus) : m(std::make_unique<Impl>()) {
    m->bus = bus;
}

CJobRosterClient::~CJobRosterClient() {
    m->connection = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(kJobRosterBusName);
}

bool CJobRosterClient::IsAvailable() {
    QDBusConnection c = m->Connect();
    if (!c.isConnected() || !c.interface())
        return false;
    return c.interface()->isServiceRegistered(kJobRosterService).value();
}

JobServerReply CJobRosterClient::AddJob(const std::string& package, const std::string& title,
                                        int autoDelete, const JobFigures& figures) {
    QList<QVariant> args{QString::fromStdString(package), QString::fromStdString(title),
                         autoDelete};
    args += FigureArguments(figures);
    const QDBusMessage reply = m->Send("AddJob", args, kQueueCallMs);
    JobServerReply out = Impl::Int(reply);
    if (out.reached || NeverDelivered(reply))
        return out;
    // The call may have reached the server and queued the job: it is never
    // sent again; the queue tells whether the package is there.
    JobServerReply found = FindJobByPackage(package);
    if (found.reached && found.value > 0)
        return found;
    return out;
}

JobServerReply CJobRosterClient::GetIsRestricted() {
    return Impl::Int(m->Ask("IsRestricted", {}));
}

JobServerReply CJobRosterClient::GetEditCommand(int jobId, std::string& trayPath) {
    trayPath.clear();
    // Taking a job for editing changes its state: sent once.
    JobServerReply out;
    QByteArray bytes;
    if (!Impl::Bytes(m->Send("GetEditCommand", {jobId}, kOtherCallMs), out, bytes) ||
        bytes.size() < 2 || bytes[0] != '\1')
        return out;
    const qsizetype end = bytes.indexOf('\0', 1);
    trayPath.assign(bytes.constData() + 1, std::size_t((end < 0 ? bytes.size() : end) - 1));
    out.value = trayPath.empty() ? 0 : 1;
    return out;
}

JobServerReply CJobRosterClient::ConfirmEditedJob(int jobId, const JobFigures& figures) {
    QList<QVariant> args{jobId};
    args += FigureArguments(figures);
    return Impl::Int(m->Send("ConfirmEditedJob", args, kQueueCallMs));
}

JobServerReply CJobRosterClient::CancelEditedJob(int jobId) {
    return Impl::Int(m->Send("CancelEditedJob", {jobId}, kOtherCallMs));
}

JobServerReply CJobRosterClient::SetContEdited(int jobId) {
    return Impl::Int(m->Ask("SetContEdited", {jobId}));
}

JobServerReply CJobRosterClient::FindJobByPackage(const std::string& package) {
    JobServerReply out;
    QByteArray bytes;
    if (!Impl::Bytes(m->Ask("GetJobQueue", {QVariant::fromValue(short(0))}), out, bytes))
        return out;
    const std::vector<uint8_t> image(bytes.begin(), bytes.end());
    int32_t ignored = 0;
    std::unique_ptr<CJobQueue> queue(GetQueueForVX(image, &ignored));
    if (!queue)
        return out;
    for (const auto& job : queue->Items())
        if (job && job->sPkgFilePath == package)
            out.value = job->iStartNumber;
    return out;
}

JobServerReply CJobRosterClient::GetTraysData(std::vector<uint8_t>& bytes) {
    bytes.clear();
    JobServerReply out;
    QByteArray data;
    if (!Impl::Bytes(m->Ask("GetTraysData", {}), out, data))
        return out;
    bytes.assign(data.begin(), data.end());
    out.value = int(bytes.size());
    return out;
}
