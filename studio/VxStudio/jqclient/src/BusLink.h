#pragma once
// One automation object of a job queue program on the session or system
// bus, as the tray application's clients call it: every call with a
// time-out; a call that changes nothing sent once more after one
// reconnection when it was not delivered; replies read as a number or bytes.
// Thread rule: any thread; calls are serialised on the link's connection.
#include "VxStudio/JobServer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QVariant>

#include <mutex>
#include <string>
#include <vector>

namespace jqclient {

enum class BusKind { Session, System };
inline BusKind Kind(bool session) {
    return session ? BusKind::Session : BusKind::System;
}

// The bus said nobody was there to take the call: it never reached a
// server, so sending it again cannot repeat its effect.
bool NeverDelivered(const QDBusMessage& reply);
// The figures of a job as the queue programs' calls carry them, after the
// package and title (and the auto-delete flag).
QList<QVariant> FigureArguments(const JobFigures& f);

class BusLink {
public:
    BusLink(BusKind bus, const char* service, const char* path, const char* interface,
            const char* connectionName);
    ~BusLink();

    // Whether the program owns its name on the bus now.
    bool IsAvailable();
    QDBusMessage Send(const char* method, const QList<QVariant>& args, int timeoutMs);
    // A call that changes nothing: after a failure to deliver it, one
    // reconnection and one more try.
    QDBusMessage Ask(const char* method, const QList<QVariant>& args, int timeoutMs);

    // Whether a reply came with a value; the bytes of the value into `bytes`.
    static bool Bytes(const QDBusMessage& reply, JobServerReply& out, QByteArray& bytes);
    static JobServerReply Int(const QDBusMessage& reply);

private:
    QDBusConnection Connect();

    std::recursive_mutex m_Mutex;
    BusKind m_Bus;
    QString m_sService, m_sPath, m_sInterface, m_sConnection;
    QDBusConnection m_Connection{QString()};
};

// The number of the queued job whose package is `package` (0 when none),
// from the program's queue image ("GetJobQueue").
JobServerReply FindJobByPackage(BusLink& link, const std::string& package, int timeoutMs);
// Queues a job ("AddJob" with `args`): the call changes the queue, so it is
// never sent twice; when its reply is lost the queue tells whether the
// package arrived (its job number then).
JobServerReply AddJobOnce(BusLink& link, const QList<QVariant>& args, const std::string& package,
                          int timeoutMs, int queryTimeoutMs);
// The station's tray templates ("GetTraysData").
JobServerReply GetTraysData(BusLink& link, std::vector<uint8_t>& bytes, int timeoutMs);

} // namespace jqclient
