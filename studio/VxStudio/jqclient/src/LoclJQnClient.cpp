#include "VxJQClient/LoclJQnClient.h"
#include "VxJQClient/JobRosterClient.h"

#include "BusLink.h"

#include "platform/Folders.h"
#include "platform/Profile.h"

#include <vector>

struct CLoclJQnClient::Impl {
    explicit Impl(Bus bus)
        : link(jqclient::Kind(bus == Bus::Session), "org.varno.LocalJQ", "/LoclJQn",
               "org.varno.ILoclJQn", "varno-studio-locljqn") {}
    jqclient::BusLink link;
    // The package of each job taken for editing: its confirmation names it.
    std::vector<std::pair<int, std::string>> edits;
};

CLoclJQnClient::CLoclJQnClient(Bus bus) : m(std::make_unique<Impl>(bus)) {}

CLoclJQnClient::~CLoclJQnClient() = default;

bool CLoclJQnClient::IsAvailable() {
    return m->link.IsAvailable();
}

JobServerReply CLoclJQnClient::AddJob(const std::string& package, const std::string& title,
                                      int /*autoDelete*/, const JobFigures& figures) {
    QList<QVariant> args{QString::fromStdString(package), QString::fromStdString(title)};
    args += jqclient::FigureArguments(figures);
    return jqclient::AddJobOnce(m->link, args, package, CJobRosterClient::kQueueCallMs,
                                CJobRosterClient::kOtherCallMs);
}

JobServerReply CLoclJQnClient::GetIsRestricted() {
    JobServerReply out;
    out.reached = IsAvailable();
    return out;
}

JobServerReply CLoclJQnClient::GetEditCommand(int jobId, std::string& trayPath) {
    trayPath.clear();
    JobServerReply out;
    QByteArray bytes;
    if (!jqclient::BusLink::Bytes(
            m->link.Send("GetEditCommand", {jobId}, CJobRosterClient::kOtherCallMs), out, bytes))
        return out;
    const qsizetype end = bytes.indexOf('\0');
    trayPath.assign(bytes.constData(), std::size_t(end < 0 ? bytes.size() : end));
    out.value = trayPath.empty() ? 0 : 1;
    if (out.value)
        m->edits.emplace_back(jobId, trayPath);
    return out;
}

JobServerReply CLoclJQnClient::ConfirmEditedJob(int jobId, const JobFigures& figures) {
    std::string tray;
    for (const auto& [id, path] : m->edits)
        if (id == jobId)
            tray = path;
    // The package the tray document made beside the edited tray.
    QList<QVariant> args{jobId, QString::fromStdString(tray.empty() ? tray : tray + ".vrnzf")};
    args += jqclient::FigureArguments(figures);
    return jqclient::BusLink::Int(
        m->link.Send("ConfirmEditedJob", args, CJobRosterClient::kQueueCallMs));
}

JobServerReply CLoclJQnClient::CancelEditedJob(int /*jobId*/) {
    JobServerReply out;
    out.reached = IsAvailable();
    out.error = "the job queue client gives an edited job back at the server's time-out";
    return out;
}

JobServerReply CLoclJQnClient::SetContEdited(int jobId) {
    return jqclient::BusLink::Int(
        m->link.Ask("SetContEdited", {jobId}, CJobRosterClient::kOtherCallMs));
}

JobServerReply CLoclJQnClient::FindJobByPackage(const std::string& package) {
    return jqclient::FindJobByPackage(m->link, package, CJobRosterClient::kOtherCallMs);
}

JobServerReply CLoclJQnClient::GetTraysData(std::vector<uint8_t>& bytes) {
    return jqclient::GetTraysData(m->link, bytes, CJobRosterClient::kOtherCallMs);
}

std::unique_ptr<IJobServer> ChooseJobServer(bool sessionBus) {
    const bool useLocal =
        platform::profile::GetInt(platform::folders::IniFolder() + "/VxStudio.ini", "JobManager",
                                  "UseLocal", 0) != 0;
    auto local = std::make_unique<CLoclJQnClient>(sessionBus ? CLoclJQnClient::Bus::Session
                                                             : CLoclJQnClient::Bus::System);
    if (useLocal)
        return local;
    auto global = std::make_unique<CJobRosterClient>(sessionBus ? CJobRosterClient::Bus::Session
                                                                : CJobRosterClient::Bus::System);
    if (!global->IsAvailable() && local->IsAvailable())
        return local;
    return global;
}
