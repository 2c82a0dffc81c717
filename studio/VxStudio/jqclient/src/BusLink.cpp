#include "BusLink.h"

#include "jq/QueueImage.h"

#include <QDBusConnectionInterface>

#include <memory>

namespace jqclient {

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

BusLink::BusLink(BusKind bus, const char* service, const char* path, const char* interface,
                 const char* connectionName)
    : m_Bus(bus), m_sService(service), m_sPath(path), m_sInterface(interface),
      m_sConnection(connectionName) {}

BusLink::~BusLink() {
    m_Connection = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(m_sConnection);
}

QDBusConnection BusLink::Connect() {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!m_Connection.isConnected()) {
        QDBusConnection::disconnectFromBus(m_sConnection);
        m_Connection =
            m_Bus == BusKind::Session
                ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_sConnection)
                : QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_sConnection);
    }
    return m_Connection;
}

bool BusLink::IsAvailable() {
    QDBusConnection c = Connect();
    if (!c.isConnected() || !c.interface())
        return false;
    return c.interface()->isServiceRegistered(m_sService).value();
}

QDBusMessage BusLink::Send(const char* method, const QList<QVariant>& args, int timeoutMs) {
    QDBusConnection c = Connect();
    if (!c.isConnected())
        return QDBusMessage::createError("org.freedesktop.DBus.Error.Disconnected",
                                         "the bus cannot be reached");
    QDBusMessage call = QDBusMessage::createMethodCall(m_sService, m_sPath, m_sInterface, method);
    call.setArguments(args);
    return c.call(call, QDBus::Block, timeoutMs);
}

QDBusMessage BusLink::Ask(const char* method, const QList<QVariant>& args, int timeoutMs) {
    QDBusMessage reply = Send(method, args, timeoutMs);
    if (NeverDelivered(reply) || reply.errorName() == "org.freedesktop.DBus.Error.NoReply") {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        QDBusConnection::disconnectFromBus(m_sConnection);
        m_Connection = QDBusConnection(QString());
        reply = Send(method, args, timeoutMs);
    }
    return reply;
}

bool BusLink::Bytes(const QDBusMessage& reply, JobServerReply& out, QByteArray& bytes) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        out.error = reply.errorMessage().toStdString();
        return false;
    }
    out.reached = true;
    bytes = reply.arguments().first().toByteArray();
    return true;
}

JobServerReply BusLink::Int(const QDBusMessage& reply) {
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

JobServerReply FindJobByPackage(BusLink& link, const std::string& package, int timeoutMs) {
    JobServerReply out;
    QByteArray bytes;
    if (!BusLink::Bytes(link.Ask("GetJobQueue", {QVariant::fromValue(short(0))}, timeoutMs), out,
                        bytes))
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

JobServerReply AddJobOnce(BusLink& link, const QList<QVariant>& args, const std::string& package,
                          int timeoutMs, int queryTimeoutMs) {
    const QDBusMessage reply = link.Send("AddJob", args, timeoutMs);
    JobServerReply out = BusLink::Int(reply);
    if (out.reached || NeverDelivered(reply))
        return out;
    JobServerReply found = FindJobByPackage(link, package, queryTimeoutMs);
    if (found.reached && found.value > 0)
        return found;
    return out;
}

JobServerReply GetTraysData(BusLink& link, std::vector<uint8_t>& bytes, int timeoutMs) {
    bytes.clear();
    JobServerReply out;
    QByteArray data;
    if (!BusLink::Bytes(link.Ask("GetTraysData", {}, timeoutMs), out, data))
        return out;
    bytes.assign(data.begin(), data.end());
    out.value = int(bytes.size());
    return out;
}

} // namespace jqclient
