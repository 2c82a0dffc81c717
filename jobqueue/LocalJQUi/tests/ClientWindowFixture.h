#pragma once
// The client's window against the real client daemon on a private session
// bus, which hands the commands to a real job queue server on loopback that
// builds to the printer simulator; and the helpers of its tests.
#include "ChildProcess.h"
#include "LinkCutter.h"
#include "ServerOnLoopback.h"
#include "SessionBus.h"
#include "TrayFiles.h"
#include "WindowTestSupport.h"

#include "LocalJQUi/ClientFrame.h"
#include "VxBuildProperiesUi/DesktopAlert.h"
#include "jq/QueueFile.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <pwd.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace client_window_fixture {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string Login() {
    const passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_name : "";
}

// The printer simulator (slow acknowledgements keep a build running), a
// server building to it, the client daemon linked to the server, all on a
// private session bus; the window on a connection of its own.
class ClientWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/localjquiXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_Dir = dir;
        ASSERT_TRUE(m_SessionBus.Up());
        const std::string printerPort =
            StartPrinterSim(m_Printer, PRINTER_SIM, m_Dir, {"--ack-delay-ms", "40"});
        ASSERT_FALSE(printerPort.empty());
        WriteServerStation(m_Dir, printerPort);
        const int port = StartLinkServer(m_Server, VARNOJQ_PROGRAM, m_Dir, 0);
        ASSERT_GT(port, 0);
        m_nPort = port;
        // The client as a desktop user runs it: its window may be shown.
        fs::create_directories(m_Dir + "/clientini");
        std::ofstream(m_Dir + "/clientini/VxStudio.ini") << "[JobManager]\r\nHide GUI=0\r\n";
        m_Client = std::make_unique<ChildProcess>(std::vector<std::string>{
            LOCALJQ_PROGRAM, "--foreground", "--data", m_Dir + "/client", "--ini",
            m_Dir + "/clientini", "--server", "127.0.0.1:" + std::to_string(port)});
        std::string line;
        ASSERT_TRUE(m_Client->ReadLine(line, 20s));
        ASSERT_EQ(line, "ready");
        ASSERT_FALSE(WaitFor("link up").empty());
        // The daemon's start-up goes on after "link up" (the printer's
        // record, its materials), and a link lost in it has the daemon offer
        // the printer choice, a modal dialog in a test's window. A request of
        // the daemon's own queue is answered only after its start-up: a test
        // that ends the server does so after that.
        const QDBusMessage connected = Automation("IsConnected");
        ASSERT_FALSE(connected.arguments().isEmpty()) << connected.errorMessage().toStdString();
        ASSERT_EQ(connected.arguments()[0].toInt(), 1);
    }
    void TearDown() override {
        if (m_Client) {
            m_Client->Signal(SIGTERM);
            EXPECT_EQ(m_Client->Wait(10s), 0);
        }
        m_Client.reset();
        m_Server.reset();
        m_Printer.reset();
        QDBusConnection::disconnectFromBus("window");
        QDBusConnection::disconnectFromBus("caller");
        fs::remove_all(m_Dir);
    }
    // A line of the daemon that starts with `prefix`; empty when none comes.
    std::string WaitFor(const std::string& prefix) {
        std::string line;
        while (m_Client->ReadLine(line, 60s))
            if (line.rfind(prefix, 0) == 0)
                return line;
        return {};
    }
    // The window's connection owns the window program's bus name, as the
    // program does: the daemon signals it without starting one.
    QDBusConnection Connection(const char* name) {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QString::fromStdString(m_SessionBus.Address()), name);
        if (std::string(name) == "window")
            bus.registerService("org.varno.LocalJQUi");
        return bus;
    }
    // A call of the automation object, as the studio makes it.
    QDBusMessage Automation(const QString& method, const QList<QVariant>& args = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall("org.varno.LocalJQ", "/LoclJQn",
                                                           "org.varno.ILoclJQn", method);
        call.setArguments(args);
        return Connection("caller").call(call, QDBus::Block, 120000);
    }
    // A tray of one box `height` mm high handed to the daemon; the job's
    // number.
    int Submit(const std::string& title, float height = 1.5f) {
        trayfiles::BoxStl(m_Dir + "/tall.stl", 10, 8, height);
        trayfiles::TrayFile(m_Dir + "/tall.vtf", "tall.stl");
        const QDBusMessage reply = Automation(
            "AddJob", {QString::fromStdString(m_Dir + "/tall.vtf"), QString::fromStdString(title),
                       1500.0, 0.0, 0.0, 700.0, 60, double(height), 10, 0, QString(), QString()});
        return reply.arguments().isEmpty() ? -1 : reply.arguments()[0].toInt();
    }
    // Polls the window until the queue's first status starts with `text`.
    bool WaitStatus(CClientFrame& frame, const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < end) {
            if (!frame.Sync())
                return false;
            const auto status = RowTexts(frame.QueueView(), 1);
            if (!status.empty() && status[0].rfind(text, 0) == 0)
                return true;
            // Each look reads both lists over the bus: the states waited
            // for last far longer than a pause between looks.
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    int ServerState(int number) {
        const jq::LoadResult loaded = LoadQueue((m_Dir + "/server/state.cfg").c_str());
        if (loaded.queue)
            for (const auto& job : loaded.queue->Items())
                if (job->iJobNumber == number)
                    return job->iState;
        return -1;
    }

    // Ends the fixture's daemon and starts another linked to `server`.
    void RestartClient(const std::string& server) {
        m_Client->Signal(SIGTERM);
        ASSERT_EQ(m_Client->Wait(10s), 0);
        m_Client = std::make_unique<ChildProcess>(
            std::vector<std::string>{LOCALJQ_PROGRAM, "--foreground", "--data", m_Dir + "/client",
                                     "--ini", m_Dir + "/clientini", "--server", server});
        std::string line;
        ASSERT_TRUE(m_Client->ReadLine(line, 20s));
        ASSERT_EQ(line, "ready");
        ASSERT_FALSE(WaitFor("link up").empty());
    }
    // The server's jobs with `title`.
    std::vector<int> ServerJobs(const std::string& title) {
        std::vector<int> numbers;
        const jq::LoadResult loaded = LoadQueue((m_Dir + "/server/state.cfg").c_str());
        if (loaded.queue)
            for (const auto& job : loaded.queue->Items())
                if (job->sTitle == title)
                    numbers.push_back(job->iJobNumber);
        return numbers;
    }

    std::string m_Dir;
    int m_nPort = 0;
    SessionBus m_SessionBus;
    std::unique_ptr<ChildProcess> m_Printer;
    std::unique_ptr<ChildProcess> m_Server;
    std::unique_ptr<ChildProcess> m_Client;
};

inline ClientFrameOptions Options() {
    ClientFrameOptions options;
    options.userName = Login();
    options.showModes = false;
    options.model = "Varno VESK 415";
    return options;
}

// What the window would start: each program with its arguments.
struct Launches {
    std::vector<std::vector<std::string>> started;
    bool starts = true;
    ProgramLauncher Launcher() {
        return [this](const std::string& program, const std::vector<std::string>& args) {
            std::vector<std::string> line{program};
            line.insert(line.end(), args.begin(), args.end());
            started.push_back(line);
            return starts;
        };
    }
};

inline void WriteFile(const std::string& path, const std::string& text, bool executable = false) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
    if (executable)
        ::chmod(path.c_str(), 0755);
}

// The window's options with the station's programs in `programFolder`.
inline ClientFrameOptions WithPrograms(const std::string& programFolder) {
    ClientFrameOptions options = Options();
    options.programFolder = programFolder;
    return options;
}

// A window on its own bus connection with scripted answers, the station's
// programs in `programs`, and the programs it starts recorded.
struct ProgramsWindow {
    ProgramsWindow(const QDBusConnection& connection, const std::string& programs)
        : bus(connection), frame(bus, prompts, WithPrograms(programs)) {
        frame.SetLauncher(launches.Launcher());
    }
    CClientBus bus;
    ScriptedPrompts prompts;
    CClientFrame frame;
    Launches launches;
};

// A search path for the length of a test.
class PathFor {
public:
    explicit PathFor(const std::string& path) : m_sOld(getenv("PATH") ? getenv("PATH") : "") {
        setenv("PATH", path.c_str(), 1);
    }
    ~PathFor() { setenv("PATH", m_sOld.c_str(), 1); }

private:
    std::string m_sOld;
};

// This process's station (the window's) in `folder` with desktop alerts
// switched on (or, `on` false, as shipped: off), for the length of a test.
class DesktopAlertsOn {
public:
    explicit DesktopAlertsOn(const std::string& folder, bool on = true) {
        for (const char* name : {"VARNO_INI_DIR", "VARNO_DATA_DIR"}) {
            const char* old = getenv(name);
            m_Old.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name, folder.c_str(), 1);
        }
        fs::create_directories(folder);
        if (on)
            platform::profile::WriteString(folder + "/VxStudio.ini", "View", "DesktopAlert", "1");
    }
    ~DesktopAlertsOn() {
        for (const auto& [name, old] : m_Old)
            old ? setenv(name.c_str(), old->c_str(), 1) : unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_Old;
};

// The texts of the desktop alerts the window shows.
inline std::vector<std::string> AlertTexts(const QWidget& window) {
    std::vector<std::string> texts;
    // The alert class has no meta-object of its own: findChildren would take
    // every frame for one.
    for (const QWidget* child : window.findChildren<QWidget*>())
        if (const auto* alert = dynamic_cast<const CDesktopAlert*>(child);
            alert && alert->isVisible())
            texts.push_back(alert->Text().toStdString());
    return texts;
}

// A job queue server on loopback as the client meets it before its first
// request: one that answers the version exchange with an old version, or
// one that takes the connection and never answers.
class FakeServer {
public:
    enum class Kind { OldVersion, Silent };
    explicit FakeServer(Kind kind) : m_Kind(kind) {
        m_nFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_nFd, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(m_nFd, 8) == 0 &&
            ::getsockname(m_nFd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_nPort = ntohs(a.sin_port);
        m_Thread = std::thread([this] { Serve(); });
    }
    ~FakeServer() {
        m_bStop = true;
        ::shutdown(m_nFd, SHUT_RDWR);
        m_Thread.join();
        ::close(m_nFd);
        for (int fd : m_Held)
            ::close(fd);
    }
    int Port() const { return m_nPort; }
    int Accepted() const { return m_nAccepted.load(); }

private:
    void Serve() {
        while (!m_bStop) {
            const int fd = ::accept4(m_nFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            ++m_nAccepted;
            if (m_Kind == Kind::Silent) {
                m_Held.push_back(fd);
                continue;
            }
            char request = 0;
            char version[20] = "8.0.0.1";
            if (::recv(fd, &request, 1, 0) == 1)
                ::send(fd, version, sizeof version, MSG_NOSIGNAL);
            ::close(fd);
        }
    }
    Kind m_Kind;
    int m_nFd = -1;
    int m_nPort = -1;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nAccepted{0};
    std::vector<int> m_Held;
    std::thread m_Thread;
};

inline void Drop(QWidget& window, const std::string& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    // A drop arrives after the drag has entered the window.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
}

inline std::string RandomBytes(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

} // namespace client_window_fixture
