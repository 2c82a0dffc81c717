/*
 * Polls the job server on a timer and hands its answers to the job manager. Tick chooses a client,
 * then the queue, the history and the resin status are read in turn, each request being sent from
 * the reply to the one before. The paths end in Finish, which frees the cycle for the next tick
 * and reports the shared m_Report.
 */
#include "VxJobViews/RefreshCycle.h"

#include "VxJQClient/JobRosterClient.h"
#include "VxJQClient/LoclJQnClient.h"

#include <ctime>

namespace refresh_cycle {

std::vector<uint8_t> Bytes(const JQReply& reply) {
    const QByteArray bytes = reply.Bytes();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

} // namespace refresh_cycle

CJobQueueChooser::CJobQueueChooser(bool sessionBus, bool useLocal) : m_bUseLocal(useLocal) {
    m_Clients.global = std::make_unique<CJobRosterClient>(
        sessionBus ? CJobRosterClient::Bus::Session : CJobRosterClient::Bus::System);
    m_Clients.local = std::make_unique<CLoclJQnClient>(sessionBus ? CLoclJQnClient::Bus::Session
                                                                  : CLoclJQnClient::Bus::System);
}

CJobQueueChooser::~CJobQueueChooser() = default;

IJobQueueClient& CJobQueueChooser::Global() {
    return *m_Clients.global;
}

IJobQueueClient& CJobQueueChooser::Local() {
    return *m_Clients.local;
}

// Tries the global client and turns to the local one only if that cannot be made; m_bUseLocal
// skips the global attempt. done receives null when the local one fails as well.
void CJobQueueChooser::Choose(QObject* context, std::function<void(IJobQueueClient*)> done) {
    auto local = [this, context, done] {
        m_Clients.local->CreateDispatchAsync(
            context, [this, done](bool made) { done(made ? m_Clients.local.get() : nullptr); });
    };
    if (m_bUseLocal)
        return local();
    m_Clients.global->CreateDispatchAsync(context, [this, done, local](bool made) {
        if (made)
            return done(m_Clients.global.get());
        local();
    });
}

CRefreshCycle::CRefreshCycle(CJobManager& manager, IJobQueueChooser& chooser, QObject* parent)
    : QObject(parent), m_Manager(manager), m_Chooser(chooser) {
    connect(&m_Timer, &QTimer::timeout, this, [this] { Tick(); });
}

void CRefreshCycle::Start(int periodMs) {
    // The timer first fires after a whole period, so the first cycle is started by hand.
    Tick();
    m_Timer.start(periodMs);
}

// Only the timer ends; a cycle already waiting for replies still runs to Finish.
void CRefreshCycle::Stop() {
    m_Timer.stop();
}

bool CRefreshCycle::Tick() {
    // One cycle at a time: ticks that come while replies are due are dropped, so slow answers do
    // not pile up and m_Report belongs to a single cycle.
    if (m_bRunning || m_Manager.m_bClosing || m_Manager.m_bRestarting)
        return false;
    m_bRunning = true;
    m_Report = {};
    m_Chooser.Choose(this, [this](IJobQueueClient* client) {
        if (!client) {
            m_Report.reached = false;
            return Finish();
        }
        // Set before the lists are loaded, so the manager already knows which kind of server they
        // come from.
        m_Manager.m_bGlobalServer = client->IsGlobal();
        ReadList(*client, false);
    });
    return true;
}

void CRefreshCycle::ReadList(IJobQueueClient& client, bool history) {
    client.GetJobQueueAsync(history ? 1 : 0, this, [this, &client, history](const JQReply& reply) {
        const ListOutcome outcome = m_Manager.LoadServerList(
            history, reply.reached, refresh_cycle::Bytes(reply), std::time(nullptr));
        (history ? m_Report.history : m_Report.queue) = outcome;
        // A failed list ends the cycle at once; the history or resin request after it is not sent.
        if (outcome == ListOutcome::Failed)
            return Finish();
        // The history is read from the same client that gave the queue, never from a newly chosen
        // one.
        if (!history)
            return ReadList(client, true);
        ReadResins(client);
    });
}

void CRefreshCycle::ReadResins(IJobQueueClient& client) {
    client.GetResinsStatusAsync(this, [this, &client](const JQReply& reply) {
        m_Report.resins = m_Manager.LoadResinsStatus(reply.reached, refresh_cycle::Bytes(reply));
        // A preview is considered only after the resin status was loaded, the last read of the
        // cycle; job number 0 means there is none to ask for.
        if (m_Report.resins && onPreview) {
            const CJobManager::PreviewRequest next = m_Manager.NextPreview();
            if (next.jobId)
                onPreview(next, client);
        }
        Finish();
    });
}

void CRefreshCycle::Finish() {
    // Cleared before the callbacks and before the closing check, so that no way out leaves later
    // ticks blocked.
    m_bRunning = false;
    if (m_Manager.m_bClosing)
        return;
    const bool ok = m_Report.queue != ListOutcome::Failed &&
                    m_Report.history != ListOutcome::Failed && m_Report.resins;
    // Neither the server nor the client program could be reached: there
    // was nothing to ask, and the lists keep their last content.
    if (ok) {
        // Only a fully good cycle arms the notice again: failures in a row are told once, and a
        // failure after a good cycle is told anew.
        m_bOutageTold = false;
    } else if (m_Report.reached && !m_bOutageTold) {
        m_bOutageTold = true;
        if (onOutage)
            onOutage();
    }
    if (onCycle)
        onCycle(m_Report);
}
