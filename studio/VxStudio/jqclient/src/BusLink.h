#pragma once
// One automation object of a job queue program on the session or system
// bus, as the tray application's clients call it. Every call has a
// time-out and follows its method's repeat rule (JQCall.h); the printer's
// server may first be asked whether it restarts. Waiting for a name's owner
// never takes longer than kJQOwnerWaitMs.
// Thread rule: the blocking calls on any thread (serialised on the link's
// connection); the asynchronous calls on a thread with an event loop, their
// answer delivered there, never before CallAsync returned.
#include "VxJQClient/JQCall.h"
#include "VxStudio/JobServer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace jqclient {

enum class BusKind { Session, System };
inline BusKind Kind(bool session) {
    return session ? BusKind::Session : BusKind::System;
}

// The bus said nobody was there to take the call: it never reached a
// program, so sending it again cannot repeat its effect.
bool NeverDelivered(const QDBusMessage& reply);
// The figures of a job as the queue programs' calls carry them, after the
// package and title (and the auto-delete flag).
QList<QVariant> FigureArguments(const JobFigures& f);
// The reply of a call as a JQReply.
JQReply ReplyOf(const QDBusMessage& reply);

class BusLink {
public:
    BusLink(BusKind bus, const char* service, const char* path, const char* interface,
            const char* connectionName);
    ~BusLink();

    // Whether the program owns its name on the bus now; the object is held
    // from then on (calls without an object answer empty at once).
    bool IsAvailable();
    void CreateAsync(QObject* context, std::function<void(bool)> done);
    bool HasObject() const { return m_bObject; }
    void Release() { m_bObject = false; }

    JQReply Call(const JQMethod& method, const QList<QVariant>& args);
    // `done` runs on the caller's thread unless `context` is gone by then.
    void CallAsync(const JQMethod& method, const QList<QVariant>& args, QObject* context,
                   JQDone done);

    // The restart check: the server is asked (SafeReboot) whether it wants
    // to be reconnected; when it does, the wait for its name's new owner.
    void CheckSafeReboot();
    void CheckSafeRebootAsync(QObject* context, std::function<void()> done);

    // The unique name owning the program's name now, empty when none.
    QString Owner();
    // Caps every call's time-out (0: the methods' own).
    void SetTimeoutCap(int ms) { m_nTimeoutCap = ms; }
    int TimeoutOf(const JQMethod& method) const {
        return m_nTimeoutCap > 0 && m_nTimeoutCap < method.timeoutMs ? int(m_nTimeoutCap)
                                                                     : method.timeoutMs;
    }
    QDBusConnection Connect();
    QDBusMessage Message(const JQMethod& method, const QList<QVariant>& args) const;
    const QString& Service() const { return m_sService; }

private:
    QDBusMessage Send(const JQMethod& method, const QList<QVariant>& args);
    // Blocks until the name is owned by another than `notOwner`, at most
    // kJQOwnerWaitMs: whether it is.
    bool WaitOwner(const QString& notOwner);

    std::recursive_mutex m_Mutex;
    BusKind m_Bus;
    QString m_sService, m_sPath, m_sInterface, m_sConnection;
    QDBusConnection m_Connection{QString()};
    std::atomic<bool> m_bObject{false};
    std::atomic<int> m_nTimeoutCap{0};
};

// The number of the queued job whose tray file or package is `package` (0
// when none), from the program's queue image ("GetJobQueue").
JobServerReply FindJobByPackage(BusLink& link, const std::string& package);
// Queues a job ("AddJob" with `args`): never sent twice. When its reply is
// lost the queue tells whether the package arrived (its job number then),
// else -2: the caller keeps the package, the job may have been queued.
JobServerReply AddJobOnce(BusLink& link, const QList<QVariant>& args, const std::string& package,
                          bool rebootCheck);
// The station's tray templates ("GetTraysData").
JobServerReply GetTraysData(BusLink& link, std::vector<uint8_t>& bytes, bool rebootCheck);
// A reply whose bytes hold a path, with the path (read by `parse`) as its
// value; and the same for an asynchronous answer.
JQReply WithPath(JQReply reply, std::string (*parse)(const QByteArray&));
JQDone PathDone(JQDone done, std::string (*parse)(const QByteArray&));
// A JQReply as the tray core's reply.
JobServerReply IntReply(const JQReply& reply);

} // namespace jqclient
