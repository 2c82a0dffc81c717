// A stand-in for the job queue server on the session bus, for the machine
// query's tests: answers GetBuildOptions, MashineName and MashineVar of
// org.varno.IJobRoster at "/JobRoster" with the machine given on its command
// line, and prints "ready PID" once it serves.
//   zmd_fake_roster NAME TYPE DPIX DPIY LAYER MATERIAL,...
#include "jq/BuildOptions.h"
#include "jq/StationRecords.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

class FakeRoster : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varno.IJobRoster")

public:
    FakeRoster(std::string name, int type, float dpiX, float dpiY, float layer,
               std::vector<std::string> materials)
        : m_sName(std::move(name)), m_nType(type), m_fDpiX(dpiX), m_fDpiY(dpiY), m_fLayer(layer),
          m_Materials(std::move(materials)) {}

public slots:
    QByteArray GetBuildOptions() {
        CBuildOptions options;
        options.pModelMaterials = std::make_unique<std::vector<std::string>>(m_Materials);
        options.pSupportMaterials =
            std::make_unique<std::vector<std::string>>(std::vector<std::string>{"Support A"});
        const std::string bytes = jq::BuildOptionsBytes(options, 0);
        return QByteArray(bytes.data(), int(bytes.size()));
    }
    QString MashineName(int) { return QString::fromStdString(m_sName); }
    QByteArray MashineVar(short mode) {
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
    std::string m_sName;
    int m_nType;
    float m_fDpiX, m_fDpiY, m_fLayer;
    std::vector<std::string> m_Materials;
};

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: zmd_fake_roster NAME TYPE DPIX DPIY LAYER MATERIALS\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    std::vector<std::string> materials;
    std::stringstream list(argv[6]);
    for (std::string item; std::getline(list, item, ',');)
        materials.push_back(item);
    FakeRoster roster(argv[1], std::atoi(argv[2]), std::strtof(argv[3], nullptr),
                      std::strtof(argv[4], nullptr), std::strtof(argv[5], nullptr), materials);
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
