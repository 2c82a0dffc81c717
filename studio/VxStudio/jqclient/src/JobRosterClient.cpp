#include "VxJQClient/JobRosterClient.h"

#include "BusLink.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariant>

#include <memory>
#include <mutex>
#include <vector>

struct CJobRosterClient::Impl {
    explicit Impl(Bus bus)
        : link(jqclient::Kind(bus == Bus::Session), "org.varno.VarnoJQ", "/JobRoster",
               "org.varno.IJobRoster", "varno-studio-jobroster") {}
    QDBusMessage Send(const char* method, const QList<QVariant>& args, int timeoutMs) {
        return link.Send(method, args, timeoutMs);
    }
    QDBusMessage Ask(const char* method, const QList<QVariant>& args) {
        return link.Ask(method, args, kOtherCallMs);
    }
    static bool Bytes(const QDBusMessage& reply, JobServerReply& out, QByteArray& bytes) {
        return jqclient::BusLink::Bytes(reply, out, bytes);
    }
    static JobServerReply Int(const QDBusMessage& reply) { return jqclient::BusLink::Int(reply); }

    jqclient::BusLink link;
};

CJobRosterClient::CJobRosterClient(Bus bus) : m(std::make_unique<Impl>(bus)) {}

CJobRosterClient::~CJobRosterClient() = default;

bool CJobRosterClient::IsAvailable() {
    return m->link.IsAvailable();
}

JobServerReply CJobRosterClient::AddJob(const std::string& package, const std::string& title,
                                        int autoDelete, const JobFigures& figures) {
    QList<QVariant> args{QString::fromStdString(package), QString::fromStdString(title),
                         autoDelete};
    args += jqclient::FigureArguments(figures);
    return jqclient::AddJobOnce(m->link, args, package, CJobRosterClient::kQueueCallMs,
                                CJobRosterClient::kOtherCallMs);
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
    args += jqclient::FigureArguments(figures);
    return Impl::Int(m->Send("ConfirmEditedJob", args, kQueueCallMs));
}

JobServerReply CJobRosterClient::CancelEditedJob(int jobId) {
    return Impl::Int(m->Send("CancelEditedJob", {jobId}, kOtherCallMs));
}

JobServerReply CJobRosterClient::SetContEdited(int jobId) {
    return Impl::Int(m->Ask("SetContEdited", {jobId}));
}

JobServerReply CJobRosterClient::FindJobByPackage(const std::string& package) {
    return jqclient::FindJobByPackage(m->link, package, CJobRosterClient::kOtherCallMs);
}

JobServerReply CJobRosterClient::GetTraysData(std::vector<uint8_t>& bytes) {
    return jqclient::GetTraysData(m->link, bytes, CJobRosterClient::kOtherCallMs);
}
