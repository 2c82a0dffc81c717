// The client's window is started on demand: a caller that asks the client
// daemon to show a window (the automation object's ShowJobRoster, the tray
// application's job views' Machine Status) has the bus start the window
// program from its activation file; without a display the call says so.
#include "ChildProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <thread>

namespace window_activation_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kWindowName = "org.varno.LocalJQUi";

// Environment variables changed for the programs a test starts, restored
// when the object goes.
class EnvChange {
public:
    void Set(const char* name, const char* value) {
        if (!m_Saved.count(name)) {
            const char* old = std::getenv(name);
            m_Saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvChange() {
        for (const auto& [name, value] : m_Saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> m_Saved;
};

// A session bus of the test's own whose activation folder holds the
// window's activation file as built, pointed at the built program.
std::unique_ptr<ChildProcess> StartBus(const std::string& dir, std::string& address) {
    const std::string services = dir + "/services";
    fs::create_directories(services);
    std::ifstream in(LOCALJQUI_SERVICE);
    std::string text, line;
    while (std::getline(in, line)) {
        if (line.rfind("Exec=", 0) == 0)
            line = "Exec=" + std::string(LOCALJQUI_PROGRAM);
        text += line + "\n";
    }
    std::ofstream(services + "/org.varno.LocalJQUi.service") << text;
    std::ofstream(dir + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
           "<servicedir>"
        << services
        << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
           "</busconfig>\n";
    auto daemon = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + dir + "/bus.conf",
                                 "--nofork", "--print-address=1"});
    if (!daemon->ReadLine(address, 10s))
        address.clear();
    return daemon;
}

// The client daemon without a printer on the bus at `address`.
std::unique_ptr<ChildProcess> StartClient(const std::string& dir, const std::string& address) {
    EnvChange env;
    env.Set("DBUS_SESSION_BUS_ADDRESS", address.c_str());
    auto client = std::make_unique<ChildProcess>(
        std::vector<std::string>{LOCALJQ_PROGRAM, "--foreground", "--data", dir + "/client",
                                 "--ini", dir + "/clientini", "--server", "Unknown"});
    std::string line;
    if (!client->ReadLine(line, 20s) || line != "ready")
        return nullptr;
    return client;
}

QDBusMessage CallClient(QDBusConnection& bus, const QString& method,
                        const QList<QVariant>& args = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.varno.LocalJQ", "/LoclJQn",
                                                       "org.varno.ILoclJQn", method);
    call.setArguments(args);
    return bus.call(call, QDBus::Block, 90000);
}

bool WaitForOwner(QDBusConnection& bus, bool owned) {
    for (int i = 0; i < 400; ++i) {
        if (bus.interface()->isServiceRegistered(kWindowName).value() == owned)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// The output of a short program run.
std::string Output(const std::vector<std::string>& args, int* code = nullptr) {
    ChildProcess p(args);
    std::string all, line;
    while (p.ReadLine(line, 60s))
        all += line + "\n";
    const int rc = p.Wait(10s);
    if (code)
        *code = rc;
    return all;
}

// On a real X server: whether a window titled `title` is mapped and shown.
bool Viewable(const std::string& title) {
    for (int i = 0; i < 200; ++i) {
        if (Output({"/usr/bin/xwininfo", "-name", title}).find("IsViewable") != std::string::npos)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

} // namespace

TEST(WindowActivationTest, TheBusStartsTheWindowWhenTheClientShowsOne) {
    char tmp[] = "/tmp/jquiactXXXXXX";
    ASSERT_NE(mkdtemp(tmp), nullptr);
    const std::string dir = tmp;
    // A desktop user's client: its window may be shown.
    fs::create_directories(dir + "/clientini");
    std::ofstream(dir + "/clientini/VxStudio.ini") << "[JobManager]\r\nHide GUI=0\r\n";
    // The station's own printer model, installed (named by its file).
    fs::create_directories(dir + "/client/Config");
    std::ofstream(dir + "/client/Config/varno.ini") << "[Machine Settings]\r\nMachine Type=12\r\n";
    std::ofstream(dir + "/client/Config/Varno VESK 415.default")
        << "[Machine Settings]\r\nMachine Type=12\r\n";
    // The window program the bus starts reads the same folders.
    EnvChange env;
    env.Set("VARNO_DATA_DIR", (dir + "/client").c_str());
    env.Set("VARNO_INI_DIR", (dir + "/clientini").c_str());
    std::string address;
    auto daemon = StartBus(dir, address);
    ASSERT_FALSE(address.empty());
    auto client = StartClient(dir, address);
    ASSERT_TRUE(client);
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), "act");
    ASSERT_TRUE(bus.isConnected());
    EXPECT_FALSE(bus.interface()->isServiceRegistered(kWindowName).value());
    const bool onX = QGuiApplication::platformName() == "xcb";

    // The automation object's ShowJobRoster, as the tray application calls
    // it after handing a job over: the window comes up and shows itself.
    const QDBusMessage shown = CallClient(bus, "ShowJobRoster");
    EXPECT_EQ(shown.type(), QDBusMessage::ReplyMessage) << shown.errorMessage().toStdString();
    EXPECT_TRUE(WaitForOwner(bus, true));
    if (onX) {
        // Titled by the printer and its server as the client read them: no
        // printer chosen, the station's own model.
        const QDBusMessage state =
            bus.call(QDBusMessage::createMethodCall("org.varno.LocalJQ", "/LoclJQn",
                                                    "org.varno.ILoclJQnWindow", "LinkState"),
                     QDBus::Block, 30000);
        ASSERT_EQ(state.arguments().size(), 7);
        EXPECT_EQ(state.arguments()[3].toString().toStdString(), "VESK 415");
        EXPECT_TRUE(Viewable("VESK 415 on UNKNOWN"));
        // The screen as the user sees it: the window's pixels are there. A
        // window can be mapped a moment before it is painted (longer on a
        // loaded machine): the screen is read again until it shows.
        QImage screen;
        int lit = 0;
        const auto end = std::chrono::steady_clock::now() + 30s;
        do {
            std::this_thread::sleep_for(200ms);
            screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            lit = 0;
            for (int y = 0; y < screen.height(); y += 4)
                for (int x = 0; x < screen.width(); x += 4)
                    lit += qGray(screen.pixel(x, y)) > 100;
        } while (lit <= 1000 && std::chrono::steady_clock::now() < end);
        const QString folder = QString(VARNO_SOURCE_DIR) + "/out/screenshots";
        QDir().mkpath(folder);
        screen.save(folder + "/" + qEnvironmentVariable("VARNO_SCREENSHOT_PREFIX") +
                    "LocalJQUi_activated.png");
        EXPECT_GT(lit, 1000);
    }

    // The window program goes; the job views' Machine Status (through the
    // tray application's job manager) has the bus start it again.
    QDBusReply<uint> pid = bus.interface()->servicePid(kWindowName);
    ASSERT_TRUE(pid.isValid());
    kill(pid_t(pid.value()), SIGTERM);
    EXPECT_TRUE(WaitForOwner(bus, false));
    {
        EnvChange toolEnv;
        toolEnv.Set("DBUS_SESSION_BUS_ADDRESS", address.c_str());
        int code = -1;
        const std::string out = Output({JOBMAN_TOOL, "--session", "--ini", dir + "/clientini",
                                        "--data", dir + "/client", "run", "40448"},
                                       &code);
        EXPECT_EQ(code, 0) << out;
        EXPECT_NE(out.find("server LocalJQ"), std::string::npos) << out;
        EXPECT_NE(out.find("ShowJQWindow 0 6"), std::string::npos) << out;
    }
    EXPECT_TRUE(WaitForOwner(bus, true));
    pid = bus.interface()->servicePid(kWindowName);
    if (pid.isValid())
        kill(pid_t(pid.value()), SIGTERM);
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(10s), 0);
    QDBusConnection::disconnectFromBus("act");

    // A bus without a display: the call says why no window came.
    {
        EnvChange headless;
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            headless.Set(name, nullptr);
        std::string bare;
        fs::remove_all(dir + "/services");
        daemon = StartBus(dir, bare);
        ASSERT_FALSE(bare.empty());
        address = bare;
    }
    client = StartClient(dir, address);
    ASSERT_TRUE(client);
    QDBusConnection headlessBus =
        QDBusConnection::connectToBus(QString::fromStdString(address), "headless");
    const QDBusMessage refused = CallClient(headlessBus, "ShowJobRoster");
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName().toStdString(), "org.varno.Error.NoWindow");
    EXPECT_NE(refused.errorMessage().toStdString().find("display"), std::string::npos)
        << refused.errorMessage().toStdString();
    EXPECT_FALSE(headlessBus.interface()->isServiceRegistered(kWindowName).value());
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(10s), 0);
    QDBusConnection::disconnectFromBus("headless");
    daemon.reset();
    fs::remove_all(dir);
}

} // namespace window_activation_test
