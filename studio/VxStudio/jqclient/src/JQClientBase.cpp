/*
 * Implements the calls that the queue programs have in common by passing each to the BusLink with
 * its entry from the method table the derived client supplies. The table, not this code, thus
 * decides name, repeat rule, time-out and restart check. Blocking forms with a byte vector wrap
 * the JQReply forms and copy the bytes out, while asynchronous forms hand the JQReply on as it
 * came.
 */
#include "VxJQClient/JQClientBase.h"

#include "BusLink.h"

CJQClientBase::CJQClientBase(std::unique_ptr<jqclient::BusLink> link,
                             const JQCommonMethods& methods)
    : m_pLink(std::move(link)), m_Methods(methods) {}

// Defined where BusLink.h is included, because destroying m_pLink needs the complete type.
CJQClientBase::~CJQClientBase() = default;

bool CJQClientBase::IsAvailable() {
    return m_pLink->IsAvailable();
}

JobServerReply CJQClientBase::FindJobByPackage(const std::string& package) {
    return jqclient::FindJobByPackage(*m_pLink, package);
}

// Does the same as IsAvailable: both ask the bus and set or clear the object flag.
bool CJQClientBase::CreateDispatch() {
    return m_pLink->IsAvailable();
}

void CJQClientBase::CreateDispatchAsync(QObject* context, std::function<void(bool)> done) {
    m_pLink->CreateAsync(context, std::move(done));
}

// Only the flag is cleared; the bus connection stays open. The next call looks for the program
// again by itself, so a release does not block later calls.
void CJQClientBase::ReleaseDispatch() {
    m_pLink->Release();
}

bool CJQClientBase::HasObject() const {
    return m_pLink->HasObject();
}

// The cap is read when a call is sent, so it also affects asynchronous calls already started but
// not yet sent. Waits for an owner keep their own limit.
void CJQClientBase::SetCallTimeoutCap(int ms) {
    m_pLink->SetTimeoutCap(ms);
}

JQReply CJQClientBase::Exit() {
    return m_pLink->Call(m_Methods.exit, {});
}

// fromValue keeps the argument a 16-bit integer on the bus. A bare short would become an int in
// the QVariant and change the call's signature; the same holds for each `mode` below.
JQReply CJQClientBase::GetMashineVar(short mode) {
    return m_pLink->Call(m_Methods.mashineVar, {QVariant::fromValue(mode)});
}

namespace jq_client_base {

// A byte-array reply as the core takes it.
JobServerReply BytesReply(const JQReply& reply, std::vector<uint8_t>& out) {
    JobServerReply r;
    r.reached = reply.reached;
    r.error = reply.error;
    // The vector is replaced whatever the outcome, so nothing of its former content remains. The
    // value becomes the number of bytes, and `reached` tells an empty answer from a failed call.
    const QByteArray bytes = reply.Bytes();
    out.assign(bytes.begin(), bytes.end());
    r.value = int(out.size());
    return r;
}

} // namespace jq_client_base

// The mode is narrowed to 16 bits, so it has to lie between -32768 and 32767.
JobServerReply CJQClientBase::GetMashineVar(int mode, std::vector<uint8_t>& record) {
    return jq_client_base::BytesReply(GetMashineVar(short(mode)), record);
}

JobServerReply CJQClientBase::GetResinParams(const std::string& resin, const std::string& support,
                                             int mode, std::vector<uint8_t>& records) {
    return jq_client_base::BytesReply(
        GetResinParams(QString::fromStdString(resin), QString::fromStdString(support), short(mode)),
        records);
}

JQReply CJQClientBase::Connect() {
    return m_pLink->Call(m_Methods.connect, {});
}

void CJQClientBase::ConnectAsync(QObject* context, JQDone done) {
    constexpr int kChoiceMs = 3600 * 1000;
    // A copy is changed, so the blocking Connect keeps the table's rule. Here the call may take an
    // hour (3600 * 1000 ms) and is never sent twice, even if it was not delivered. A smaller
    // time-out cap still wins: with a cap of 5000 it ends after 5 seconds.
    JQMethod once = m_Methods.connect;
    once.repeat = JQRepeat::Direct;
    once.timeoutMs = kChoiceMs;
    m_pLink->CallAsync(once, {}, context, std::move(done));
}

JQReply CJQClientBase::GetResinParams(const QString& resin, const QString& support, short mode) {
    return m_pLink->Call(m_Methods.resinParams, {resin, support, QVariant::fromValue(mode)});
}

JQReply CJQClientBase::GetBuildOptions() {
    return m_pLink->Call(m_Methods.buildOptions, {});
}

JobServerReply CJQClientBase::GetBuildOptions(std::vector<uint8_t>& reply) {
    return jq_client_base::BytesReply(GetBuildOptions(), reply);
}

JQReply CJQClientBase::GetComplexResinParams(const QStringList& basic, const QString& complexResin,
                                             short mode, bool light) {
    // `light` travels as the integer 1 or 0, not as a bus boolean.
    return m_pLink->Call(m_Methods.complexResinParams,
                         {basic, complexResin, QVariant::fromValue(mode), light ? 1 : 0});
}

JobServerReply CJQClientBase::GetComplexResinParams(const std::vector<std::string>& bases,
                                                    const std::string& mix, int mode, bool light,
                                                    std::vector<uint8_t>& record) {
    QStringList names;
    for (const std::string& base : bases)
        names << QString::fromStdString(base);
    return jq_client_base::BytesReply(
        GetComplexResinParams(names, QString::fromStdString(mix), short(mode), light), record);
}

JQReply CJQClientBase::GetJobQueue(short mode) {
    return m_pLink->Call(m_Methods.jobQueue, {QVariant::fromValue(mode)});
}

JQReply CJQClientBase::GetResinsStatus() {
    return m_pLink->Call(m_Methods.resinsStatus, {});
}

JQReply CJQClientBase::Refresh() {
    return m_pLink->Call(m_Methods.refresh, {});
}

JobServerReply CJQClientBase::SetContEdited(int jobId) {
    return jqclient::IntReply(m_pLink->Call(m_Methods.setContEdited, {jobId}));
}

void CJQClientBase::GetJobQueueAsync(short mode, QObject* context, JQDone done) {
    m_pLink->CallAsync(m_Methods.jobQueue, {QVariant::fromValue(mode)}, context, std::move(done));
}

void CJQClientBase::GetResinsStatusAsync(QObject* context, JQDone done) {
    m_pLink->CallAsync(m_Methods.resinsStatus, {}, context, std::move(done));
}

void CJQClientBase::RefreshAsync(QObject* context, JQDone done) {
    m_pLink->CallAsync(m_Methods.refresh, {}, context, std::move(done));
}

void CJQClientBase::GetMashineVarAsync(short mode, QObject* context, JQDone done) {
    m_pLink->CallAsync(m_Methods.mashineVar, {QVariant::fromValue(mode)}, context, std::move(done));
}

void CJQClientBase::ExitAsync(QObject* context, JQDone done) {
    m_pLink->CallAsync(m_Methods.exit, {}, context, std::move(done));
}
