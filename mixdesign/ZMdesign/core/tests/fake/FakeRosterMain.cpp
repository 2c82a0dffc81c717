// A stand-in for the job queue server on the session bus, for the machine
// query's tests: answers GetBuildOptions, MashineName and MashineVar of
// org.varno.IJobRoster at "/JobRoster" with the machine given on its command
// line, and prints "ready PID" once it serves; with --fail every call
// answers the bus error org.freedesktop.DBus.Error.Failed with TEXT.
//   zmd_fake_roster NAME TYPE DPIX DPIY LAYER MATERIAL,...
//   zmd_fake_roster --fail TEXT
#include "jq/BuildOptions.h"
#include "jq/StationRecords.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QObject>
#include <QString>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

class FakeRoster : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varno.IJobRoster")

public:
    FakeRoster(std::string name, int type, float dpiX, float dpiY, float layer,
               std::vector<std::string> materials)
        : m_sName(std::move(name)), m_nType(type), m_fDpiX(dpiX), m_fDpiY(dpiY), m_fLayer(layer),
          m_Materials(std::move(materials)) {}

    void FailWith(std::string text) { m_sFailure = std::move(text); }

public slots:
    QByteArray GetBuildOptions() {
        if (Failed())
            return {};
        CBuildOptions options;
        options.pModelMaterials = std::make_unique<std::vector<std::string>>(m_Materials);
        options.pSupportMaterials =
            std::make_unique<std::vector<std::string>>(std::vector<std::string>{"Support A"});
        const std::string bytes = jq::BuildOptionsBytes(options, 0);
        return QByteArray(bytes.data(), int(bytes.size()));
    }
    QString MashineName(int) { return Failed() ? QString() : QString::fromStdString(m_sName); }
    QByteArray MashineVar(short mode) {
        if (Failed())
            return {};
        QByteArray record(553, '\0');
        auto put = [&](int at, const void* v) { std::memcpy(record.data() + at, v, 4); };
        // The mixing mode's record tells a finer layer.
        const float layer = mode == 3 ? m_fLayer / 2 : m_fLayer;
        put(204, &layer);
        put(208, &m_fDpiX);
        put(212, &m_fDpiY);
        put(220, &m_nType);
        return record;
    }

private:
    bool Failed() {
        if (m_sFailure.empty())
            return false;
        sendErrorReply(QDBusError::Failed, QString::fromStdString(m_sFailure));
        return true;
    }

    std::string m_sFailure;
    std::string m_sName;
    int m_nType;
    float m_fDpiX, m_fDpiY, m_fLayer;
    std::vector<std::string> m_Materials;
};

int main(int argc, char** argv) {
    const bool fail = argc == 3 && std::strcmp(argv[1], "--fail") == 0;
    if (argc != 7 && !fail) {
        std::fprintf(stderr, "usage: zmd_fake_roster NAME TYPE DPIX DPIY LAYER MATERIALS\n"
                             "       zmd_fake_roster --fail TEXT\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    // Qt took the user's locale: numbers keep their point in every text.
    std::setlocale(LC_NUMERIC, "C");
    std::vector<std::string> materials;
    if (!fail) {
        std::stringstream list(argv[6]);
        for (std::string item; std::getline(list, item, ',');)
            materials.push_back(item);
    }
    FakeRoster roster(fail ? "" : argv[1], fail ? 0 : std::atoi(argv[2]),
                      fail ? 0 : std::strtof(argv[3], nullptr),
                      fail ? 0 : std::strtof(argv[4], nullptr),
                      fail ? 0 : std::strtof(argv[5], nullptr), materials);
    if (fail)
        roster.FailWith(argv[2]);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject("/JobRoster", &roster, QDBusConnection::ExportAllSlots) ||
        !bus.registerService("org.varno.VarnoJQ")) {
        std::fprintf(stderr, "zmd_fake_roster: the bus refused the service\n");
        return 2;
    }
    std::printf("ready %d\n", int(QCoreApplication::applicationPid()));
    std::fflush(stdout);
    return app.exec();
}

#include "FakeRosterMain.moc"
