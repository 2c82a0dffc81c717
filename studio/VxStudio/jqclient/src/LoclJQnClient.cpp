/*
 * Forwards job queue operations to a separate client program over a message bus. Each call pairs a
 * constant method description with its positional arguments and hands both to the link the
 * constructor creates, either blocking through Call or through CallAsync with a completion
 * callback. Replies go back as they came, cut down to a path, or reduced to a JobServerReply. The
 * one state kept here between calls is m_Edits, which the blocking GetEditCommand fills and
 * ConfirmEditedJob reads, so for a given job the first has to run before the second.
 * ChooseJobServer decides whether callers get this client or CJobRosterClient.
 */
#include "VxJQClient/LoclJQnClient.h"
#include "VxJQClient/JobRosterClient.h"

#include "BusLink.h"

#include "platform/Folders.h"
#include "platform/Profile.h"

#include <vector>

namespace locl_jqn_client {

// The three builders differ in the repeat mode they store. Read and Direct fix the time limit and
// let the caller pick the kind; Once lets the caller pick the time limit and leaves the kind to
// JQMethod's own default.
constexpr JQMethod Read(const char* name, JQKind kind = JQKind::Method) {
    return {name, JQRepeat::Read, kJQOtherCallMs, kind};
}
constexpr JQMethod Once(const char* name, int timeoutMs = kJQOtherCallMs) {
    return {name, JQRepeat::Once, timeoutMs};
}
constexpr JQMethod Direct(const char* name, JQKind kind = JQKind::Method) {
    return {name, JQRepeat::Direct, kJQOtherCallMs, kind};
}

constexpr JQMethod kExit = Once("Exit");
// The two calls that carry job figures, this one and ConfirmEditedJob, get the queue time limit
// instead of the general one.
constexpr JQMethod kAddJob = Once("AddJob", kJQQueueCallMs);
constexpr JQMethod kShowJobRoster = Read("ShowJobRoster");
constexpr JQMethod kGetError = Read("Error", JQKind::Get);
constexpr JQMethod kShowBuildProperties = Read("ShowBuildProperties");
constexpr JQMethod kMashineVar = Read("MashineVar");
constexpr JQMethod kIsConnected = Read("IsConnected");
constexpr JQMethod kConnect = Read("Connect");
constexpr JQMethod kConfirmEditedJob = Once("ConfirmEditedJob", kJQQueueCallMs);
constexpr JQMethod kSetContEdited = Read("SetContEdited");
constexpr JQMethod kGetResinParams = Read("GetResinParams");
constexpr JQMethod kGetBuildOptions = Read("GetBuildOptions");
constexpr JQMethod kGetComplexResinParams = Read("GetComplexResinParams");
constexpr JQMethod kGetCommand = Once("GetCommand");
constexpr JQMethod kGetJobQueue = Read("GetJobQueue");
constexpr JQMethod kGetEditCommand = Once("GetEditCommand");
constexpr JQMethod kGetPreviewCommand = Direct("GetPreviewCommand");
constexpr JQMethod kGetResinsStatus = Direct("GetResinsStatus");
constexpr JQMethod kGetInUpdate = Direct("InUpdate", JQKind::Get);
constexpr JQMethod kShowJQWindow = Direct("ShowJQWindow");
constexpr JQMethod kRefresh = Direct("Refresh");
constexpr JQMethod kIsDemoMode = Direct("IsDemoMode");
constexpr JQMethod kSetAllert = Direct("SetAllert");

// The calls both objects have.
constexpr JQCommonMethods kCommon{kExit,           kMashineVar,      kConnect,
                                  kGetResinParams, kGetBuildOptions, kGetComplexResinParams,
                                  kGetJobQueue,    kGetResinsStatus, kRefresh,
                                  kSetContEdited};

// The variant has to hold an unsigned char, since its stored type decides the argument type that
// is sent; a plain int would go out as a different type. Values outside 0 to 255 wrap, so 257 is
// sent as 1.
QVariant CommandByte(int command) {
    return QVariant::fromValue(uchar(command));
}

} // namespace locl_jqn_client

// The first byte is a status and the path follows it: the bytes 1, '/', 'a', 0 give "/a". A zero
// status, or a reply with nothing after the status, gives an empty path. The size is tested first
// so that an empty reply is never indexed.
std::string StatusPath(const QByteArray& reply) {
    if (reply.size() < 2 || reply[0] == '\0')
        return {};
    return PlainPath(reply.mid(1));
}

// Takes the bytes before the first NUL, or the whole reply when there is none. The length is
// passed explicitly, so the result does not depend on a terminator being present.
std::string PlainPath(const QByteArray& reply) {
    const qsizetype end = reply.indexOf('\0');
    return std::string(reply.constData(), std::size_t(end < 0 ? reply.size() : end));
}

// The job queue client is the user's own program: it serves the user's
// session bus only, whichever bus the printer PC's server is asked on (a
// workstation's tray application on the system bus would never find it).
CLoclJQnClient::CLoclJQnClient(Bus /*bus*/)
    : CJQClientBase(std::make_unique<jqclient::BusLink>(jqclient::Kind(true), "org.varno.LocalJQ",
                                                        "/LoclJQn", "org.varno.ILoclJQn",
                                                        "varno-studio-locljqn"),
                    locl_jqn_client::kCommon) {}

CLoclJQnClient::~CLoclJQnClient() = default;

JobServerReply CLoclJQnClient::AddJob(const std::string& package, const std::string& title,
                                      int /*autoDelete*/, const JobFigures& figures) {
    QList<QVariant> args{QString::fromStdString(package), QString::fromStdString(title)};
    args += jqclient::FigureArguments(figures);
    return jqclient::AddJobOnce(*m_pLink, args, package, false);
}

// Sends no restriction query: only `reached` is filled in, and the other fields keep their
// defaults.
JobServerReply CLoclJQnClient::GetIsRestricted() {
    JobServerReply out;
    out.reached = IsAvailable();
    return out;
}

// `trayPath` is overwritten whatever the outcome, so a caller cannot rely on its earlier content
// after a failed call.
JobServerReply CLoclJQnClient::GetEditCommand(int jobId, std::string& trayPath) {
    const JQReply reply =
        jqclient::WithPath(m_pLink->Call(locl_jqn_client::kGetEditCommand, {jobId}), PlainPath);
    trayPath = reply.Text().toStdString();
    JobServerReply out = jqclient::IntReply(reply);
    // Replaces the value IntReply took from the reply: here 1 means a path came back and 0 means
    // none did.
    out.value = trayPath.empty() ? 0 : 1;
    // Remembered because ConfirmEditedJob receives only the job id and must derive the package
    // name from this path.
    if (out.value)
        m_Edits.emplace_back(jobId, trayPath);
    return out;
}

// The search runs through the whole list without stopping, so the latest edit of a job wins: with
// "/a" and then "/b" recorded for job 7, "/b.vrnzf" is sent. A job with no recorded edit sends an
// empty path, not a bare extension. Entries stay in the list, so confirming again finds the same
// path.
JobServerReply CLoclJQnClient::ConfirmEditedJob(int jobId, const JobFigures& figures) {
    std::string tray;
    for (const auto& [id, path] : m_Edits)
        if (id == jobId)
            tray = path;
    // The package the tray document made beside the edited tray.
    QList<QVariant> args{jobId, QString::fromStdString(tray.empty() ? tray : tray + ".vrnzf")};
    args += jqclient::FigureArguments(figures);
    return jqclient::IntReply(m_pLink->Call(locl_jqn_client::kConfirmEditedJob, args));
}

// Sends nothing to the client. The error text is set even when `reached` is true, so `reached`
// alone does not mean the job was given back.
JobServerReply CLoclJQnClient::CancelEditedJob(int /*jobId*/) {
    JobServerReply out;
    out.reached = IsAvailable();
    out.error = "the job queue client gives an edited job back at the server's time-out";
    return out;
}

JobServerReply CLoclJQnClient::GetTraysData(std::vector<uint8_t>& bytes) {
    return jqclient::GetTraysData(*m_pLink, bytes, false);
}

JQReply CLoclJQnClient::ShowJobRoster() {
    return m_pLink->Call(locl_jqn_client::kShowJobRoster, {});
}

JQReply CLoclJQnClient::GetError() {
    return m_pLink->Call(locl_jqn_client::kGetError, {});
}

// Blocks like ShowJobRoster and drops its reply, so the caller does not learn of a failure.
void CLoclJQnClient::ShowQueueWindow() {
    ShowJobRoster();
}

std::string CLoclJQnClient::RefusalReason() {
    return GetError().Text().toStdString();
}

JQReply CLoclJQnClient::ShowBuildProperties() {
    return m_pLink->Call(locl_jqn_client::kShowBuildProperties, {});
}

JQReply CLoclJQnClient::IsConnected() {
    return m_pLink->Call(locl_jqn_client::kIsConnected, {});
}

JQReply CLoclJQnClient::GetCommand(int command, int jobId, int slice) {
    return m_pLink->Call(locl_jqn_client::kGetCommand,
                         {locl_jqn_client::CommandByte(command), jobId, slice});
}

JQReply CLoclJQnClient::GetPreviewCommand(int jobId) {
    return jqclient::WithPath(m_pLink->Call(locl_jqn_client::kGetPreviewCommand, {jobId}),
                              PlainPath);
}

JQReply CLoclJQnClient::GetInUpdate() {
    return m_pLink->Call(locl_jqn_client::kGetInUpdate, {});
}

JQReply CLoclJQnClient::ShowJQWindow(int winId) {
    return m_pLink->Call(locl_jqn_client::kShowJQWindow, {winId});
}

JQReply CLoclJQnClient::IsDemoMode() {
    return m_pLink->Call(locl_jqn_client::kIsDemoMode, {});
}

JobServerReply CLoclJQnClient::SetAllert() {
    return jqclient::IntReply(m_pLink->Call(locl_jqn_client::kSetAllert, {}));
}

void CLoclJQnClient::GetCommandAsync(int command, int jobId, int slice, QObject* context,
                                     JQDone done) {
    m_pLink->CallAsync(locl_jqn_client::kGetCommand,
                       {locl_jqn_client::CommandByte(command), jobId, slice}, context,
                       std::move(done));
}

// PathDone applies the same cut at the first NUL as the blocking version, so `done` receives a
// plain path.
void CLoclJQnClient::GetEditCommandAsync(int jobId, QObject* context, JQDone done) {
    m_pLink->CallAsync(locl_jqn_client::kGetEditCommand, {jobId}, context,
                       jqclient::PathDone(std::move(done), PlainPath));
}

// `realTrayPath` has no effect here; both settings send the same request.
void CLoclJQnClient::GetPreviewCommandAsync(int jobId, bool /*realTrayPath*/, QObject* context,
                                            JQDone done) {
    m_pLink->CallAsync(locl_jqn_client::kGetPreviewCommand, {jobId}, context,
                       jqclient::PathDone(std::move(done), PlainPath));
}

// Only the window id is sent; the job id is ignored.
void CLoclJQnClient::ShowJQWindowAsync(int /*jobId*/, int winId, QObject* context, JQDone done) {
    m_pLink->CallAsync(locl_jqn_client::kShowJQWindow, {winId}, context, std::move(done));
}

void CLoclJQnClient::GetErrorAsync(QObject* context, JQDone done) {
    m_pLink->CallAsync(locl_jqn_client::kGetError, {}, context, std::move(done));
}

void CLoclJQnClient::GetInUpdateAsync(QObject* context, JQDone done) {
    m_pLink->CallAsync(locl_jqn_client::kGetInUpdate, {}, context, std::move(done));
}

// Any nonzero number counts as true, -1 included. The file is read again on each call, with
// nothing cached here.
bool ReadUseLocal() {
    return platform::profile::GetInt(platform::folders::IniFolder() + "/VxStudio.ini", "JobManager",
                                     "UseLocal", 0) != 0;
}

// Never returns null. With the setting on, the local client is returned without checking that it
// answers. Otherwise the local one is returned only when the global one is unavailable and the
// local one is available; if neither is, the global one is returned. `sessionBus` matters only for
// the global client, as the local constructor ignores its bus.
std::unique_ptr<IJobServer> ChooseJobServer(bool sessionBus) {
    const bool useLocal = ReadUseLocal();
    auto local = std::make_unique<CLoclJQnClient>(sessionBus ? CLoclJQnClient::Bus::Session
                                                             : CLoclJQnClient::Bus::System);
    if (useLocal)
        return local;
    auto global = std::make_unique<CJobRosterClient>(sessionBus ? CJobRosterClient::Bus::Session
                                                                : CJobRosterClient::Bus::System);
    // The local client is asked only after the global one has failed to answer, so a working
    // global server costs no second check.
    if (!global->IsAvailable() && local->IsAvailable())
        return local;
    return global;
}
