/*
 * Talks to the printer's server through its /JobRoster object, adding the calls particular to it
 * to those of the base client. The method table fixes for each call whether it may be repeated and
 * whether the restart question goes first; the member functions pack the arguments in the server's
 * order and pass them to the BusLink. Replies that hold a path or a window number are converted
 * before the caller sees them, in the blocking and the asynchronous forms alike.
 */
#include "VxJQClient/JobRosterClient.h"

#include "BusLink.h"

#include <QTimer>
#include <QVariant>

namespace job_roster_client {

// Every call but the restart question itself and the preview (which goes
// straight to the object) is preceded by the restart check.
constexpr JQMethod Read(const char* name, JQKind kind = JQKind::Method) {
    // "Read" means that a second send does no harm, not that the call only fetches something:
    // Show, Connect and the property's Set are built with it too.
    return {name, JQRepeat::Read, kJQOtherCallMs, kind, true};
}
// For calls whose effect must not happen twice: they are sent again only when the bus reports that
// nobody received the first one.
constexpr JQMethod Once(const char* name, int timeoutMs = kJQOtherCallMs) {
    return {name, JQRepeat::Once, timeoutMs, JQKind::Method, true};
}

constexpr JQMethod kShow = Read("Show");
constexpr JQMethod kExit = Once("Exit");
constexpr JQMethod kOnCloseDoc = Read("OnCloseDoc");
constexpr JQMethod kShowBuildProperties = Read("ShowBuildProperties");
constexpr JQMethod kMashineVar = Read("MashineVar");
constexpr JQMethod kConnect = Read("Connect");
constexpr JQMethod kConfirmEditedJob = Once("ConfirmEditedJob", kJQQueueCallMs);
constexpr JQMethod kCancelEditedJob = Once("CancelEditedJob");
constexpr JQMethod kSetContEdited = Read("SetContEdited");
constexpr JQMethod kIsRestricted = Read("IsRestricted");
constexpr JQMethod kGetResinParams = Read("GetResinParams");
constexpr JQMethod kGetBuildOptions = Read("GetBuildOptions");
constexpr JQMethod kGetComplexResinParams = Read("GetComplexResinParams");
constexpr JQMethod kGetCommand = Once("GetCommand");
constexpr JQMethod kGetJobQueue = Read("GetJobQueue");
// Not repeatable in spite of its name: after a lost reply the caller gets a failure with
// mayHaveArrived set, not a second request.
constexpr JQMethod kGetEditCommand = Once("GetEditCommand");
constexpr JQMethod kGetPreviewCommand{"GetPreviewCommand", JQRepeat::Direct};
constexpr JQMethod kGetResinsStatus = Read("GetResinsStatus");
constexpr JQMethod kSafeReboot{"SafeReboot", JQRepeat::Read};
constexpr JQMethod kShowJQWindow = Read("ShowJQWindow");
constexpr JQMethod kRefresh = Read("Refresh");
// Both entries name the same property; the kind alone decides whether BusLink::Message builds a
// Get or a Set.
constexpr JQMethod kGetShow3d = Read("Show3dProgress", JQKind::Get);
constexpr JQMethod kSetShow3d = Read("Show3dProgress", JQKind::Set);

// The calls both objects have.
constexpr JQCommonMethods kCommon{kExit,           kMashineVar,      kConnect,
                                  kGetResinParams, kGetBuildOptions, kGetComplexResinParams,
                                  kGetJobQueue,    kGetResinsStatus, kRefresh,
                                  kSetContEdited};

// A window number: the first four bytes of the reply, little-endian.
JQReply WithWindow(JQReply reply) {
    if (reply.reached) {
        const QByteArray bytes = reply.value.toByteArray();
        int32_t window = 0;
        // A reply shorter than four bytes counts its missing bytes as 0, so an empty one gives 0.
        // The bytes 10 02 00 00 (hex) give 16 + 2 * 256 = 528. The cast to uint8_t keeps a byte
        // from 80 (hex) up from turning negative and setting all higher bits.
        for (int i = 0; i < 4 && i < bytes.size(); ++i)
            window |= int32_t(uint8_t(bytes[i])) << (8 * i);
        reply.value = window;
    }
    return reply;
}

} // namespace job_roster_client

CJobRosterClient::CJobRosterClient(Bus bus)
    : CJQClientBase(std::make_unique<jqclient::BusLink>(
                        jqclient::Kind(bus == Bus::Session), "org.varno.VarnoJQ", "/JobRoster",
                        "org.varno.IJobRoster", "varno-studio-jobroster"),
                    job_roster_client::kCommon) {}

CJobRosterClient::~CJobRosterClient() = default;

JobServerReply CJobRosterClient::AddJob(const std::string& package, const std::string& title,
                                        int autoDelete, const JobFigures& figures) {
    // Thirteen arguments in all: package, title and auto-delete flag, then the ten figures.
    QList<QVariant> args{QString::fromStdString(package), QString::fromStdString(title),
                         autoDelete};
    args += jqclient::FigureArguments(figures);
    return jqclient::AddJobOnce(*m_pLink, args, package, true);
}

JobServerReply CJobRosterClient::GetIsRestricted() {
    return jqclient::IntReply(m_pLink->Call(job_roster_client::kIsRestricted, {}));
}

JobServerReply CJobRosterClient::GetEditCommand(int jobId, std::string& trayPath) {
    const JQReply reply =
        jqclient::WithPath(m_pLink->Call(job_roster_client::kGetEditCommand, {jobId}), StatusPath);
    trayPath = reply.Text().toStdString();
    JobServerReply out = jqclient::IntReply(reply);
    // The reply's value is a path by now, so its integer form says nothing. It is replaced by 1
    // for a path and 0 for none; a reached reply with 0 means that the server gave no tray.
    out.value = trayPath.empty() ? 0 : 1;
    return out;
}

JobServerReply CJobRosterClient::ConfirmEditedJob(int jobId, const JobFigures& figures) {
    // The job number takes the place of package, title and flag, so the same ten figures start at
    // the second argument.
    QList<QVariant> args{jobId};
    args += jqclient::FigureArguments(figures);
    return jqclient::IntReply(m_pLink->Call(job_roster_client::kConfirmEditedJob, args));
}

JobServerReply CJobRosterClient::CancelEditedJob(int jobId) {
    return jqclient::IntReply(m_pLink->Call(job_roster_client::kCancelEditedJob, {jobId}));
}

JobServerReply CJobRosterClient::GetTraysData(std::vector<uint8_t>& bytes) {
    return jqclient::GetTraysData(*m_pLink, bytes, true);
}

JQReply CJobRosterClient::Show() {
    return m_pLink->Call(job_roster_client::kShow, {});
}

JQReply CJobRosterClient::AddJob(const QList<QVariant>& arguments) {
    // The first argument must be the package path: AddJobOnce searches the queue for it when the
    // reply is lost.
    const std::string package =
        arguments.isEmpty() ? std::string() : arguments.first().toString().toStdString();
    const JobServerReply r = jqclient::AddJobOnce(*m_pLink, arguments, package, true);
    JQReply out;
    out.reached = r.reached;
    // JobServerReply has no such flag, so it is worked out from the pair AddJobOnce leaves: not
    // reached and -2. A call that was never delivered comes back without it, and the caller may
    // queue the job again.
    out.mayHaveArrived = !r.reached && r.value == -2;
    out.value = r.value;
    out.error = r.error;
    return out;
}

JobServerReply CJobRosterClient::OnCloseDoc() {
    return jqclient::IntReply(m_pLink->Call(job_roster_client::kOnCloseDoc, {}));
}

JQReply CJobRosterClient::ShowBuildProperties() {
    // No window handle crosses programs: the server shows its own dialog.
    return m_pLink->Call(job_roster_client::kShowBuildProperties,
                         {QVariant::fromValue(qlonglong(0))});
}

JQReply CJobRosterClient::GetCommand(int command, int jobId, int slice) {
    return m_pLink->Call(job_roster_client::kGetCommand,
                         {QVariant::fromValue(short(command)), jobId, slice});
}

JQReply CJobRosterClient::GetPreviewCommand(int jobId, bool realTrayPath) {
    const JQReply reply =
        m_pLink->Call(job_roster_client::kGetPreviewCommand, {jobId, realTrayPath ? 1 : 0});
    // The flag changes what the server sends back: with it the bytes hold a window number, without
    // it a path. The reply must be read by the same flag that was sent.
    return realTrayPath ? job_roster_client::WithWindow(reply)
                        : jqclient::WithPath(reply, StatusPath);
}

// Returns the server's bare answer and does not wait for a successor, as CheckSafeReboot does.
JQReply CJobRosterClient::SafeReboot() {
    return m_pLink->Call(job_roster_client::kSafeReboot, {});
}

JQReply CJobRosterClient::ShowJQWindow(int jobId, int winId) {
    return m_pLink->Call(job_roster_client::kShowJQWindow, {jobId, winId});
}

JQReply CJobRosterClient::GetShow3dProgress() {
    return m_pLink->Call(job_roster_client::kGetShow3d, {});
}

// BusLink::Message puts the value into the variant. A property's Set returns no value, so
// `reached` is the only sign of success.
JQReply CJobRosterClient::SetShow3dProgress(bool on) {
    return m_pLink->Call(job_roster_client::kSetShow3d, {on});
}

void CJobRosterClient::CheckSafeReboot() {
    // Looks for the server first if no object is held, so an absent one is not asked.
    if (m_pLink->HasObject() || m_pLink->IsAvailable())
        m_pLink->CheckSafeReboot();
}

void CJobRosterClient::CheckSafeRebootAsync(QObject* context, std::function<void()> done) {
    // Unlike the blocking form, this one does not look for the server when no object is held:
    // there is nothing to ask and `done` simply follows.
    if (!m_pLink->HasObject()) {
        // Queued rather than called, so `done` runs after this function has returned, as it does
        // on the other path. It is dropped if the context is deleted first.
        QTimer::singleShot(0, context, std::move(done));
        return;
    }
    m_pLink->CheckSafeRebootAsync(context, std::move(done));
}

void CJobRosterClient::GetCommandAsync(int command, int jobId, int slice, QObject* context,
                                       JQDone done) {
    m_pLink->CallAsync(job_roster_client::kGetCommand,
                       {QVariant::fromValue(short(command)), jobId, slice}, context,
                       std::move(done));
}

void CJobRosterClient::GetEditCommandAsync(int jobId, QObject* context, JQDone done) {
    // The answer's value is the tray path as text; the 1 or 0 of the blocking form is not made
    // here, so the caller has to test for an empty path.
    m_pLink->CallAsync(job_roster_client::kGetEditCommand, {jobId}, context,
                       jqclient::PathDone(std::move(done), StatusPath));
}

void CJobRosterClient::GetPreviewCommandAsync(int jobId, bool realTrayPath, QObject* context,
                                              JQDone done) {
    // The reply is wrapped before the call starts, since the flag is not part of the answer. Only
    // the chosen branch is evaluated, so moving `done` in one does not empty it for the other.
    JQDone shaped =
        realTrayPath ? JQDone([done](const JQReply& r) { done(job_roster_client::WithWindow(r)); })
                     : jqclient::PathDone(std::move(done), StatusPath);
    m_pLink->CallAsync(job_roster_client::kGetPreviewCommand, {jobId, realTrayPath ? 1 : 0},
                       context, std::move(shaped));
}

void CJobRosterClient::ShowJQWindowAsync(int jobId, int winId, QObject* context, JQDone done) {
    m_pLink->CallAsync(job_roster_client::kShowJQWindow, {jobId, winId}, context, std::move(done));
}

void CJobRosterClient::SetShow3dProgressAsync(bool on, QObject* context, JQDone done) {
    // Carries the restart check like the blocking form, so the answer can also take the time of
    // the wait for a new server.
    m_pLink->CallAsync(job_roster_client::kSetShow3d, {on}, context, std::move(done));
}

void CJobRosterClient::GetShow3dProgressAsync(QObject* context, JQDone done) {
    m_pLink->CallAsync(job_roster_client::kGetShow3d, {}, context, std::move(done));
}
