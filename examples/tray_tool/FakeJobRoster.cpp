// fake_jobroster [--add-job N] [--lose-add-job] [--restricted] [--edit-path PATH] [--trays FILE]
//                [--restart-when FILE] [--local] [--machine FILE] [--complex FILE] [--resin FILE]
//                [--fail METHOD] [--connected N] [--connect-after MS] [--drop-edit]
//                [--error TEXT]
//
// A stand-in of the job queue server's automation object for the tests: it
// owns org.varno.VarnoJQ on the session bus, answers the tray application's
// calls with the values the options give and prints each call, its
// arguments tab-separated, on a line of its own ("ready" first, once the
// name is owned). AddJob answers N (default 1), or with --lose-add-job the
// error a lost reply gives (the call arrived, its answer never came back);
// IsRestricted 1 with --restricted, GetEditCommand the path given (else "not
// given"), GetTraysData the bytes of FILE (unknown without it). SafeReboot
// answers 0, or, once the FILE of --restart-when exists, 1: the stand-in then
// leaves the bus as a restarting server does. MashineVar answers the bytes
// of the FILE of --machine (an empty array without it: no record),
// GetResinParams the bytes of the FILE of --resin for every material (an
// empty array without it: the material unknown), GetComplexResinParams
// the bytes of the FILE of --complex (an empty array without it: the mix
// unknown).
// The METHOD of --fail answers an error as a failed call does (a string list
// argument is printed comma-separated). With --local it stands
// in for the station's job queue client program (org.varno.LocalJQ
// /LoclJQn, interface org.varno.ILoclJQn) instead. With --connected N it
// answers IsConnected 1 N times and 0 after (a link that went), IsDemoMode
// 0 and Connect at once (with --connect-after MS only after MS milliseconds,
// as when the user takes that long to choose a printer, printing "Connect
// answered" then; the stand-in answers other calls meanwhile); without it those calls get no answer
// of its own. With --drop-edit SetContEdited answers 0: the server no longer holds the edit.
// As the client program (--local) it answers ShowJobRoster, and its Error
// property the TEXT of --error (empty without it), printed as "Error".
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct FakeOptions {
    int addJob = 1;
    bool loseAddJob = false;
    std::string restartWhen;
    bool restricted = false;
    std::string editPath;
    std::string trays;
    std::string machine;
    std::string complex;
    std::string resin;
    std::string fail;
    bool local = false;
    int connected = -1;
    int connectAfterMs = 0;
    bool dropEdit = false;
    std::string error;
};

// The bytes of a file as a call's answer.
bool FileBytes(const std::string& path, QVariant& answer) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    answer = file.readAll();
    return true;
}

class FakeJobRoster : public QDBusVirtualObject {
public:
    explicit FakeJobRoster(const FakeOptions& options) : m_Options(options) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // The client program's last error, read as its property.
        if (m_Options.local && message.interface() == "org.freedesktop.DBus.Properties" &&
            message.member() == "Get" && message.arguments().size() == 2 &&
            message.arguments()[1].toString() == "Error") {
            std::printf("Error\n");
            std::fflush(stdout);
            connection.send(message.createReply(
                QVariant::fromValue(QDBusVariant(QString::fromStdString(m_Options.error)))));
            return true;
        }
        if (message.interface() !=
            (m_Options.local ? "org.varno.ILoclJQn" : "org.varno.IJobRoster"))
            return false;
        const QString method = message.member();
        QStringList fields{method};
        for (const QVariant& arg : message.arguments())
            fields << (arg.metaType() == QMetaType::fromType<QStringList>()
                           ? arg.toStringList().join(',')
                           : arg.toString());
        std::printf("%s\n", qPrintable(fields.join('\t')));
        std::fflush(stdout);
        QVariant answer;
        if (method.toStdString() == m_Options.fail) {
            connection.send(message.createErrorReply("org.freedesktop.DBus.Error.Failed",
                                                     "the stand-in fails this call"));
            return true;
        }
        if (method == "AddJob" && m_Options.loseAddJob) {
            connection.send(message.createErrorReply(
                "org.freedesktop.DBus.Error.NoReply",
                "Did not receive a reply: the reply timeout expired or the connection broke"));
            return true;
        }
        if (method == "SafeReboot" && !m_Options.restartWhen.empty() &&
            QFile::exists(QString::fromStdString(m_Options.restartWhen))) {
            connection.send(message.createReply(1));
            // The name goes after the answer (the bus keeps their order);
            // the process ends as a restarting server's does.
            QDBusConnection(connection).unregisterService("org.varno.VarnoJQ");
            QCoreApplication::exit(0);
            return true;
        }
        if (method == "AddJob")
            answer = m_Options.addJob;
        else if (method == "SafeReboot")
            answer = 0;
        else if (method == "IsRestricted")
            answer = m_Options.restricted ? 1 : 0;
        else if (method == "GetJobQueue")
            answer = QByteArray();
        else if (method == "GetEditCommand" && m_Options.local)
            // The client program answers the bare path.
            answer = m_Options.editPath.empty()
                         ? QByteArray()
                         : QByteArray(m_Options.editPath.c_str()) + QByteArray(1, '\0');
        else if (method == "GetEditCommand")
            answer = m_Options.editPath.empty()
                         ? QByteArray(1, '\0')
                         : QByteArray(1, '\1') + QByteArray(m_Options.editPath.c_str()) +
                               QByteArray(1, '\0');
        else if (method == "GetTraysData" && !m_Options.trays.empty()) {
            if (!FileBytes(m_Options.trays, answer))
                return false;
        } else if (method == "MashineVar" && !m_Options.machine.empty()) {
            if (!FileBytes(m_Options.machine, answer))
                return false;
        } else if (method == "GetResinParams" && !m_Options.resin.empty()) {
            if (!FileBytes(m_Options.resin, answer))
                return false;
        } else if (method == "GetComplexResinParams" && !m_Options.complex.empty()) {
            if (!FileBytes(m_Options.complex, answer))
                return false;
        } else if (method == "MashineVar" || method == "GetResinParams" ||
                   method == "GetComplexResinParams")
            answer = QByteArray();
        else if (method == "IsConnected" && m_Options.connected >= 0)
            answer = m_Options.connected > 0 ? (--m_Options.connected, 1) : 0;
        else if (method == "IsDemoMode" && m_Options.connected >= 0)
            answer = 0;
        else if (method == "Connect" && m_Options.connected >= 0) {
            if (m_Options.connectAfterMs <= 0) {
                connection.send(message.createReply());
                return true;
            }
            message.setDelayedReply(true);
            QTimer::singleShot(m_Options.connectAfterMs,
                               [connection, reply = message.createReply()]() mutable {
                                   connection.send(reply);
                                   std::printf("Connect answered\n");
                                   std::fflush(stdout);
                               });
            return true;
        } else if (method == "SetContEdited" && m_Options.dropEdit)
            answer = 0;
        else if (method == "ShowJobRoster" && m_Options.local) {
            connection.send(message.createReply());
            return true;
        } else if (method == "ConfirmEditedJob" || method == "CancelEditedJob" ||
                   method == "SetContEdited")
            answer = 1;
        else
            return false;
        connection.send(message.createReply(answer));
        return true;
    }

private:
    FakeOptions m_Options;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Qt took the user's locale: numbers keep their point in every text.
    std::setlocale(LC_NUMERIC, "C");
    FakeOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--add-job") == 0 && i + 1 < argc)
            options.addJob = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--lose-add-job") == 0)
            options.loseAddJob = true;
        else if (std::strcmp(argv[i], "--restart-when") == 0 && i + 1 < argc)
            options.restartWhen = argv[++i];
        else if (std::strcmp(argv[i], "--restricted") == 0)
            options.restricted = true;
        else if (std::strcmp(argv[i], "--edit-path") == 0 && i + 1 < argc)
            options.editPath = argv[++i];
        else if (std::strcmp(argv[i], "--trays") == 0 && i + 1 < argc)
            options.trays = argv[++i];
        else if (std::strcmp(argv[i], "--machine") == 0 && i + 1 < argc)
            options.machine = argv[++i];
        else if (std::strcmp(argv[i], "--complex") == 0 && i + 1 < argc)
            options.complex = argv[++i];
        else if (std::strcmp(argv[i], "--resin") == 0 && i + 1 < argc)
            options.resin = argv[++i];
        else if (std::strcmp(argv[i], "--fail") == 0 && i + 1 < argc)
            options.fail = argv[++i];
        else if (std::strcmp(argv[i], "--connected") == 0 && i + 1 < argc)
            options.connected = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--connect-after") == 0 && i + 1 < argc)
            options.connectAfterMs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--drop-edit") == 0)
            options.dropEdit = true;
        else if (std::strcmp(argv[i], "--error") == 0 && i + 1 < argc)
            options.error = argv[++i];
        else if (std::strcmp(argv[i], "--local") == 0)
            options.local = true;
        else
            return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeJobRoster roster(options);
    if (!bus.registerVirtualObject(options.local ? "/LoclJQn" : "/JobRoster", &roster) ||
        !bus.registerService(options.local ? "org.varno.LocalJQ" : "org.varno.VarnoJQ")) {
        std::fprintf(stderr, "fake_jobroster: the session bus refused the name\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
