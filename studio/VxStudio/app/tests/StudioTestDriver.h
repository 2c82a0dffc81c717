// The tray application as its tests and benchmarks drive it: VxStudio on a
// private session bus with a station folder of its own, its ribbon's
// automation object and its driver called over the bus. Each test derives
// its own program class for the calls only it makes.
#pragma once

#include "ChildProcess.h"
#include "SessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QVariant>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace studio_test {

using namespace std::chrono_literals;

inline constexpr const char* kService = "org.varno.VxStudio";
inline constexpr const char* kPath = "/RibonAutomate";
inline constexpr const char* kRibbon = "org.varno.IRibonAutomate";
inline constexpr const char* kDriver = "org.varno.IStudioDriver";
// The ribbon's Exit command.
inline constexpr int kExitCommand = 57665;

// Waits for `done`, asking every `poll` while the caller's own events are
// handled; false when the time ran out.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit,
                    std::chrono::milliseconds poll = 50ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(poll);
    }
    return true;
}

// A new folder under /tmp named after `stem`; empty when none was made.
inline std::string TempDir(const char* stem) {
    std::string pattern = std::string("/tmp/") + stem + "XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// A file's bytes; empty when it cannot be read.
inline std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Where window tests leave their pictures: out/screenshots of the tree.
inline std::string ScreenshotDir() {
    const std::string out = std::string(VARNO_SOURCE_DIR) + "/out/screenshots";
    std::filesystem::create_directories(out);
    return out;
}

// Whether the program draws on an X server (the pictures worth keeping).
inline bool OnXServer() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform && std::string(platform) == "xcb";
}

// The machine ini of a station of one model material whose printer of
// `machineType` listens on `printerPort`; `noPedestal` turns the supports'
// pedestal off.
inline std::string StationIni(int printerPort = 1, int machineType = 12, bool noPedestal = true) {
    return "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=" + std::to_string(printerPort) + "\r\n" +
           (noPedestal ? "[Improve support]\r\nDo Pedestal=0\r\n" : "") +
           "[Machine Settings]\r\nMachine Type=" + std::to_string(machineType) +
           "\r\n[Resin Type]\r\nColor=FullCure720\r\nSupport=FullCure705\r\n";
}

// Writes the machine ini `ini` and the printer's defaults into the station's
// data folder `data`.
inline void WriteStation(const std::string& data, const std::string& ini) {
    std::filesystem::create_directories(data + "/Config");
    std::ofstream(data + "/Config/varno.ini") << ini;
    std::ofstream(data + "/Config/Varno VESK 415.default")
        << "[Machine Settings]\r\nMachine Type=12\r\n";
}

// The button that says yes to a modal window: Yes, OK, or the Save of the
// file dialog in which Build asks for the name of a tray without a file
// (the name it proposes kept); else its first button.
inline QString YesButton(const QStringList& buttons) {
    for (const char* button : {"Yes", "OK", "Save"})
        if (buttons.contains(button))
            return button;
    return buttons.isEmpty() ? QString() : buttons.front();
}

// A call's answer: its values, or the error's name.
struct Answer {
    QList<QVariant> values;
    QString error;
    QVariant Value(int i = 0) const { return i < values.size() ? values[i] : QVariant(); }
};

// The program (and, when asked, the job queue server) on a session bus of
// its own, the station's ini folder `dir` and its data folder "dir/data".
// The bus and the folders' variables are set up here; the station's files
// are the caller's, written before Start.
class Program {
public:
    // `name` names the test's connection to the bus (made unique here).
    Program(std::string dir, const std::string& name) : m_Dir(std::move(dir)) {
        m_pSession = std::make_unique<SessionBus>();
        if (!m_pSession->Up())
            return;
        setenv("VARNO_INI_DIR", m_Dir.c_str(), 1);
        setenv("VARNO_DATA_DIR", Data().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_Dir.c_str(), 1);
        static int connections = 0;
        m_sConnection = name + std::to_string(++connections);
        m_Bus.emplace(QDBusConnection::connectToBus(QString::fromStdString(m_pSession->Address()),
                                                    QString::fromStdString(m_sConnection)));
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    virtual ~Program() { End(); }

    bool BusUp() const { return m_Bus && m_Bus->isConnected(); }
    const std::string& Dir() const { return m_Dir; }
    std::string Data() const { return m_Dir + "/data"; }
    // Whether the program owns its name on the bus.
    bool Owned() { return BusUp() && m_Bus->interface()->isServiceRegistered(kService).value(); }

    // The program with `args`, once it owns its name on the bus.
    bool Start(std::vector<std::string> args = {}) {
        args.insert(args.begin(),
                    {VXSTUDIO_PROGRAM, "--session", "--data", Data(), "--ini", m_Dir});
        m_pStudio = std::make_unique<ChildProcess>(args);
        return WaitFor([this] { return Owned(); }, 60s, m_Poll);
    }
    // The program's exit code once it ends (kept after), -1 while it runs.
    int Exit(std::chrono::milliseconds wait) {
        if (!m_pStudio)
            return m_nExitCode;
        const int code = m_pStudio->Wait(wait);
        if (code >= 0) {
            m_nExitCode = code;
            m_pStudio.reset();
        }
        return code;
    }

#ifdef VARNOJQ_PROGRAM
    // The job queue server of the station whose data and ini folders are
    // given, ready for calls; its link on `linkPort` (0: any free one).
    bool StartServer(const std::string& data, const std::string& ini, int linkPort = 0) {
        m_pServer = std::make_unique<ChildProcess>(
            std::vector<std::string>{VARNOJQ_PROGRAM, "--foreground", "--data", data, "--ini", ini,
                                     "--link-port", std::to_string(linkPort)});
        std::string line;
        while (m_pServer->ReadLine(line, 30s))
            if (line == "ready")
                return true;
        return false;
    }
    // This station's own server.
    bool StartServer() {
        return StartServer(Data(), m_Dir);
    }
    // The server's exit code once it ends.
    int ServerExit(std::chrono::milliseconds wait) {
        return m_pServer->Wait(wait);
    }
#endif

    // The reply of a call, waited for at most `timeoutMs`.
    QDBusMessage Message(const char* iface, const char* method, const QList<QVariant>& args,
                         int timeoutMs) {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, iface, method);
        m.setArguments(args);
        return m_Bus->call(m, QDBus::Block, timeoutMs);
    }
    Answer Call(const char* iface, const char* method, const QList<QVariant>& args = {}) {
        const QDBusMessage reply = Message(iface, method, args, 60000);
        Answer a;
        if (reply.type() == QDBusMessage::ErrorMessage)
            a.error = reply.errorName();
        else
            a.values = reply.arguments();
        return a;
    }
    Answer Ribbon(const char* method, const QList<QVariant>& args = {}) {
        return Call(kRibbon, method, args);
    }
    Answer Driver(const char* method, const QList<QVariant>& args = {}) {
        return Call(kDriver, method, args);
    }
    // A status pane's text.
    QString Pane(int pane) {
        return Ribbon("GetStatusPaneText", {QVariant::fromValue<short>(short(pane))})
            .Value()
            .toString();
    }
    // The buttons of the modal window open now; none when no window is.
    QStringList PendingButtons() {
        return Driver("PendingDialog").Value(3).toStringList();
    }

    // A driver call that may open modal windows: `meanwhile` runs at every
    // look until the call returns (it answers the windows), at most `limit`.
    Answer DriveWhile(const char* method, const QList<QVariant>& args,
                      const std::function<void()>& meanwhile, std::chrono::milliseconds limit) {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kDriver, method);
        m.setArguments(args);
        QDBusPendingCall pending = m_Bus->asyncCall(m, int(limit.count()));
        const bool done = WaitFor(
            [&] {
                if (pending.isFinished())
                    return true;
                meanwhile();
                return false;
            },
            limit, m_Poll);
        Answer a;
        if (!done)
            a.error = "timeout";
        else if (pending.isError())
            a.error = pending.error().name();
        else
            a.values = pending.reply().arguments();
        return a;
    }

    // Exit through the ribbon, a changed tray not saved (every window
    // answered No, or its first button); the exit code.
    int Quit() {
        Ribbon("ExecuteCommand", {kExitCommand, 0});
        int code = -1;
        WaitFor(
            [&] {
                const QStringList buttons = PendingButtons();
                if (!buttons.isEmpty()) {
                    Driver("AnswerDialog", {buttons.contains("No") ? "No" : buttons.front()});
                    return false;
                }
                code = Exit(50ms);
                return code >= 0;
            },
            30s, m_Poll);
        return code;
    }

protected:
    // Ends the program and the server, then the bus; again is harmless.
    void End() {
        m_pStudio.reset();
        m_pServer.reset();
        if (m_Bus) {
            m_Bus.reset();
            QDBusConnection::disconnectFromBus(QString::fromStdString(m_sConnection));
        }
        m_pSession.reset();
    }

    // How often a wait asks the program.
    std::chrono::milliseconds m_Poll = 50ms;
    std::string m_Dir;
    std::unique_ptr<SessionBus> m_pSession;
    std::string m_sConnection;
    std::optional<QDBusConnection> m_Bus;
    std::unique_ptr<ChildProcess> m_pServer;
    std::unique_ptr<ChildProcess> m_pStudio;
    int m_nExitCode = -1;
};

// The program on a station folder of its own under /tmp named after
// `stem`, removed with it; Dir() is empty when none was made.
class TempProgram : public Program {
public:
    TempProgram(const char* stem, const std::string& name) : Program(TempDir(stem), name) {}
    ~TempProgram() override {
        End();
        if (!m_Dir.empty())
            std::filesystem::remove_all(m_Dir);
    }
};

} // namespace studio_test
