// JobRoster [--session] [--timeout S] [exit | check | checkall | FILE]
//
// Hands one request to the job queue server's automation object: "exit"
// stops a running server, a file is added to the queue, anything else shows
// the queue. The workstation's client, LocalJQ, takes each of them in the
// server's place when [JobManager] UseLocal is set or no server answers. "check" and "checkall"
// wait until the named programs of the system have been closed in this user's login session
// (installers run it before they replace files), for at most --timeout S seconds (600). It prints
// what it does; it exits 1 when the server cannot be reached or refuses the request, 2 when the
// file does not exist (nothing is asked of the server), and 1 after "check" was cancelled.
#include "platform/CommandLine.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/Profile.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Whether a process runs whose program has one of the names (any case): a
// server of the session bus among this login session's processes only (a
// server of another login is on another bus), one of the system bus
// anywhere on the machine.
bool AnyRunning(const std::vector<std::string>& names, bool session) {
    return (session ? platform::process::FindRunningInSession(names)
                    : platform::process::FindRunning(names))
        .has_value();
}

class Server {
public:
    explicit Server(bool session)
        : m_Bus(session ? QDBusConnection::sessionBus() : QDBusConnection::systemBus()),
          m_bSession(session) {}

    // The reply, or an error message with the reason printed. `timeoutMs`
    // -1: the bus's own reply time.
    QDBusMessage Call(const char* method, const QList<QVariant>& args = {}, int timeoutMs = -1) {
        QDBusMessage reply = CallQuietly(method, args, timeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage)
            PrintUnreachable(reply);
        return reply;
    }
    // The reply without a word on a failure.
    QDBusMessage CallQuietly(const char* method, const QList<QVariant>& args = {},
                             int timeoutMs = -1) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, "/JobRoster", "org.varno.IJobRoster", method);
        call.setArguments(args);
        QDBusMessage reply = m_Bus.call(call, QDBus::Block, timeoutMs);
        // A server that starts itself again after a job is off the bus for a
        // moment while its process runs on, and a call that reaches it as it
        // leaves finds its object gone: the call waits for the next server.
        // Neither reply was delivered to the server's object, so asking again
        // is safe.
        for (int attempt = 0; attempt < kRetries && NotDelivered(reply) &&
                              AnyRunning({"VarnoJQ"}, m_bSession) && WaitForServer(reply.service());
             ++attempt)
            reply = m_Bus.call(call, QDBus::Block, timeoutMs);
        return reply;
    }
    static bool Ok(const QDBusMessage& reply) { return reply.type() == QDBusMessage::ReplyMessage; }
    static void PrintUnreachable(const QDBusMessage& reply) {
        std::fprintf(stderr, "JobRoster: the job queue server cannot be reached (%s)\n",
                     qPrintable(reply.errorMessage()));
    }
    // The reply never reached a server's object: nobody owns the name, or
    // its owner has no such object.
    static bool NotDelivered(const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ErrorMessage)
            return false;
        const QString error = reply.errorName();
        return error == "org.freedesktop.DBus.Error.ServiceUnknown" ||
               error == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
               error == "org.freedesktop.DBus.Error.UnknownObject";
    }

private:
    static constexpr const char* kService = "org.varno.VarnoJQ";
    // The longest a restarting server is waited for (it is back within a
    // second or two; a server process of another bus never comes).
    static constexpr int kRestartWaitMs = 10000;

    // Asking again after a restart is bounded: a server that keeps leaving
    // is not chased for ever.
    static constexpr int kRetries = 3;

    // True once the server's name has an owner other than `leaving` (the
    // connection that answered without its object; the bus itself when
    // nobody owned the name), within the wait.
    bool WaitForServer(const QString& leaving) {
        QDBusServiceWatcher watcher(kService, m_Bus, QDBusServiceWatcher::WatchForOwnerChange);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged, &loop,
                         [&](const QString&, const QString&, const QString& owner) {
                             if (!owner.isEmpty() && owner != leaving)
                                 loop.quit();
                         });
        QTimer::singleShot(kRestartWaitMs, &loop, &QEventLoop::quit);
        auto back = [&] {
            const QString owner = m_Bus.interface()->serviceOwner(kService).value();
            return !owner.isEmpty() && owner != leaving;
        };
        // It may have come back before the watcher was set up.
        if (!back()) {
            std::printf("the job queue server is away; waiting for it to come back\n");
            std::fflush(stdout);
            loop.exec();
        }
        return back();
    }

    QDBusConnection m_Bus;
    bool m_bSession;
};

// The workstation's client serves its automation object on the user's
// session bus, whichever bus the printer PC's server uses. Its Exit is a
// stop request: the client ends once it has answered.
QDBusMessage ExitLocalClient() {
    QDBusMessage call = QDBusMessage::createMethodCall("org.varno.LocalJQ", "/LoclJQn",
                                                       "org.varno.ILoclJQn", "Exit");
    return QDBusConnection::sessionBus().call(call);
}

QDBusMessage CallLocalClient(const char* method, const QList<QVariant>& args = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.varno.LocalJQ", "/LoclJQn",
                                                       "org.varno.ILoclJQn", method);
    call.setArguments(args);
    // Handing a job over may wait for the user's choice of a printer in the
    // client's window.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 15 * 60 * 1000);
}

std::string IniFile() {
    return platform::folders::IniFolder() + "/VxStudio.ini";
}

// The list shown, and `line` (a file, when not empty) added, by the
// workstation's client: the station uses it, or no server serves the queue.
int ShowOnLocalClient(const std::string& line) {
    const QDBusMessage shown = CallLocalClient("ShowJobRoster");
    if (!Server::Ok(shown)) {
        // A client without its window program still takes the file.
        if (shown.errorName() != "org.varno.Error.NoWindow") {
            std::fprintf(stderr,
                         "JobRoster: the job queue server cannot be reached, nor the job queue "
                         "client (%s)\n",
                         qPrintable(shown.errorMessage()));
            return 1;
        }
        std::printf("the job queue client runs; its window cannot be opened (%s)\n",
                    qPrintable(shown.errorMessage()));
    } else if (line.empty()) {
        // The station may keep the client's window from being shown at
        // all ([JobManager] Hide GUI, 1 unless set): the client then answers
        // without showing anything.
        if (platform::profile::GetInt(IniFile(), "JobManager", "Hide GUI", 1) != 0)
            std::printf("the job queue client runs; the station keeps its window hidden "
                        "([JobManager] Hide GUI=1)\n");
        else
            std::printf("the job queue client shows its list\n");
    }
    if (line.empty())
        return 0;
    // The client reads the figures from the tray as the server does.
    const QString path = QFileInfo(QString::fromStdString(line)).absoluteFilePath();
    const QDBusMessage reply =
        CallLocalClient("AddJob", {path, QFileInfo(path).completeBaseName(), 0.0, 0.0, 0.0, 0.0, 0,
                                   0.0, 0, 0, QString(), QString()});
    if (!Server::Ok(reply)) {
        std::fprintf(stderr, "JobRoster: the job queue client cannot be reached (%s)\n",
                     qPrintable(reply.errorMessage()));
        return 1;
    }
    const int number = reply.arguments().value(0).toInt();
    if (number <= 0) {
        // The client keeps its reason in its Error property.
        QDBusMessage why = QDBusMessage::createMethodCall("org.varno.LocalJQ", "/LoclJQn",
                                                          "org.freedesktop.DBus.Properties", "Get");
        why.setArguments({QString("org.varno.ILoclJQn"), QString("Error")});
        const QString reason = qvariant_cast<QDBusVariant>(
                                   QDBusConnection::sessionBus().call(why).arguments().value(0))
                                   .variant()
                                   .toString();
        std::fprintf(stderr, "JobRoster: the job queue client refused %s%s\n", qPrintable(path),
                     reason.isEmpty() ? "" : qPrintable(" (" + reason + ")"));
        return 1;
    }
    std::printf("added %s as job %d\n", qPrintable(path), number);
    return 0;
}

// The server may ask its operator before it answers a request (whether to
// stop the job that prints, whether a new job may take the place of the one
// it holds): its answer is waited for as long as the server waits for his.
constexpr int kOperatorWaitMs = 3600000;

// The server's refusals of a file, by the number it answers with (the
// message's number, negative); empty for any other.
std::string RefusalReason(int number) {
    switch (number) {
    case -103:
        return "Zuz Erevevu is building the previous job!";
    case -61448:
        return "the operator keeps the previous job";
    case -410:
        return "the printer holds other materials than the job's";
    default:
        return {};
    }
}

// How long "check" waits for the user to close the programs at most.
constexpr int kDefaultCheckLimitS = 600;

// The user's answer to the retry question, waited for until `deadline`:
// nothing when stdin ends, and `late` set when the time ran out first.
std::optional<std::string> Answer(std::chrono::steady_clock::time_point deadline, bool& late) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A line already read into the stream's buffer needs no wait.
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (std::cin.rdbuf()->in_avail() <= 0) {
        const int ready = left.count() > 0 ? poll(&in, 1, int(left.count())) : 0;
        late = ready == 0;
        if (ready <= 0)
            return std::nullopt;
    }
    std::string answer;
    if (!std::getline(std::cin, answer))
        return std::nullopt;
    return answer;
}

// Waits until none of the named programs of this user's login session runs
// (a program of another login is not this user's to close), asking after
// every look, for at most limitS seconds.
int Check(bool all, int limitS) {
    std::vector<std::string> names{"VxStudio"};
    if (all) {
        names.push_back("VarnoJQ");
        names.push_back("LocalJQ");
    }
    platform::profile::WriteString(IniFile(), "Setup", "Cancel", "0");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitS);
    while (platform::process::FindRunningInSession(names)) {
        std::printf("Varno Studio Setup: Close %s and click Retry.\n",
                    all ? "Zuz Erevevu" : "Varno Studio");
        std::printf("[r]etry or [c]ancel? ");
        std::fflush(stdout);
        bool late = false;
        const std::optional<std::string> answer = Answer(deadline, late);
        if (!answer || Lower(*answer).rfind("c", 0) == 0) {
            std::printf("\n%s\n",
                        late ? "cancelled: they still run after the time limit" : "cancelled");
            platform::profile::WriteString(IniFile(), "Setup", "Cancel", "1");
            return 1;
        }
    }
    std::printf("none of them runs\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage =
        "usage: JobRoster [--session] [--timeout S] [exit | check | checkall | FILE]\n";
    if (platform::cmdline::AsksForHelp(argc, argv))
        return platform::cmdline::ShowUsage(kUsage, true);
    bool session = false;
    int checkLimitS = kDefaultCheckLimitS;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--session")
            session = true;
        else if (a == "--timeout") {
            if (i + 1 >= argc || !platform::cmdline::ParseInt(argv[++i], 0, 86400, checkLimitS))
                return platform::cmdline::ShowUsage(kUsage);
        } else if (words.empty() && a.size() > 1 && a[0] == '-')
            return platform::cmdline::ShowUsage(kUsage); // "./-name" names such a file
        else
            words.push_back(a);
    }
    // The whole command line is the word: a path may hold spaces.
    std::string line;
    for (const auto& w : words)
        line += (line.empty() ? "" : " ") + w;
    const std::string word = Lower(line);
    if (word == "check" || word == "checkall")
        return Check(word == "checkall", checkLimitS);

    const bool exit = word == "exit";
    // A file that is not there is refused here: queued, it would only fail
    // when its turn comes.
    if (!exit && !line.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(line, ec)) {
            std::fprintf(stderr, "JobRoster: %s: %s\n", line.c_str(),
                         std::filesystem::exists(line, ec) ? "not a file" : "no such file");
            return 2;
        }
    }
    if (exit && !AnyRunning({"VarnoJQ", "LocalJQ"}, session)) {
        std::printf("no job queue server runs\n");
        return 0;
    }
    QCoreApplication app(argc, argv);
    // Qt took the user's locale: numbers keep their point in every text.
    std::setlocale(LC_NUMERIC, "C");
    Server server(session);
    // The station's choice of its local client, else the server; a server
    // that nobody serves on the bus leaves the local client.
    const bool useLocal = platform::profile::GetInt(IniFile(), "JobManager", "UseLocal", 0) != 0;
    if (exit) {
        if (!useLocal) {
            const QDBusMessage reply = server.CallQuietly("Exit", {}, kOperatorWaitMs);
            if (Server::Ok(reply)) {
                // (A server that says nothing more ends now.)
                switch (reply.arguments().isEmpty() ? 1 : reply.arguments().value(0).toInt()) {
                case 0:
                    std::printf("the job queue server runs on: its operator keeps the job "
                                "printing\n");
                    return 1;
                case 2:
                    std::printf("the job queue server stops once the job it prints is over (no "
                                "operator at the server to ask whether to stop it)\n");
                    return 0;
                case 3:
                    std::printf("the job queue server's operator is being asked already whether "
                                "to stop the job it prints\n");
                    return 0;
                default:
                    std::printf("the job queue server is stopping\n");
                    return 0;
                }
            }
            if (!Server::NotDelivered(reply)) {
                Server::PrintUnreachable(reply);
                return 1;
            }
        }
        const QDBusMessage local = ExitLocalClient();
        if (!Server::Ok(local)) {
            std::fprintf(stderr,
                         "JobRoster: the job queue server cannot be reached, nor the job queue "
                         "client (%s)\n",
                         qPrintable(local.errorMessage()));
            return 1;
        }
        std::printf("the job queue client is stopping\n");
        return 0;
    }
    if (useLocal)
        return ShowOnLocalClient(line);
    const QDBusMessage shown = server.CallQuietly("Show");
    if (!Server::Ok(shown)) {
        if (Server::NotDelivered(shown))
            return ShowOnLocalClient(line);
        Server::PrintUnreachable(shown);
        return 1;
    }
    if (line.empty()) {
        // The server has no window of its own: its window program shows the
        // queue when one runs in a desktop session.
        if (shown.arguments().value(0).toInt() == 1)
            std::printf("the job queue is shown\n");
        else
            std::printf("the job queue server runs; no window of it is open (start VarnoJQUi)\n");
        return 0;
    }
    // Every argument the server takes: the title is the file's name; the
    // user's file is kept when the job is deleted; the figures are left for
    // the server to read from the tray.
    const QString path = QFileInfo(QString::fromStdString(line)).absoluteFilePath();
    const QDBusMessage reply = server.Call("AddJob",
                                           {path, QFileInfo(path).completeBaseName(), 0, 0.0, 0.0,
                                            0.0, 0.0, 0, 0.0, 0, 0, QString(), QString()},
                                           kOperatorWaitMs);
    if (!Server::Ok(reply))
        return 1;
    const int number = reply.arguments().value(0).toInt();
    if (number <= 0) {
        const std::string reason = RefusalReason(number);
        std::fprintf(stderr, "JobRoster: the job queue refused %s%s\n", qPrintable(path),
                     reason.empty() ? "" : (": " + reason).c_str());
        return 1;
    }
    std::printf("added %s as job %d\n", qPrintable(path), number);
    return 0;
}
